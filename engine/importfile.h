// The import of a file where the walk leaves the target (AppendImportFile, and AppendGraphic of a
// file): plain text, an HTML file, a file an editor import filter converts, or a .CD file.
#pragma once

#include <cstdint>

#include "store/hostapi.h"

struct AlterContext_Info;

// The first text is the file, the second the filter hint (may be empty). A hint beginning "Tavlo"
// (any case) whose part from its last '.' is ".txt" imports the file as text with the hint's
// "LineLength="; one ending ".htm" imports it as HTML with the hint as the import options. Otherwise an editor import
// filter found by the hint (by name) or by the file's extension converts the file into a .CD file,
// which is copied in and deleted; with the fourth number set and an "AltText=" value in the call's
// options, the copy is bracketed as a picture with that alternative text. Without a filter, a hint or a
// file ending ".CD" is copied in directly. Anything else gives 1028 and writes nothing. A failure
// leaves the chunk's error number 20014 when it has none.
RTStatus ImportFileAtEnd(AlterContext_Info* context);

// The kinds of HTML AppendHTML imports (its first number), as the HTML import's hook takes them.
constexpr uint16_t kImportHTMLFile = 1;
constexpr uint16_t kImportHTMLText = 3;
constexpr uint16_t kImportHTMLField = 4;

// AppendHTML where the walk leaves the target: the first number is the kind, the first text the file
// or the HTML text, the second the import options. A text whose web images are refused leaves 14409
// as the chunk's error number; another failure leaves 20014 when the chunk has none. The item is
// marked modified on success and whenever the chunk then has an error number.
RTStatus ImportHTMLAtEnd(AlterContext_Info* context);

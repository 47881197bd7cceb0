// The import of a file where the walk leaves the target (AppendImportFile, and AppendGraphic of a
// file): plain text, an HTML file, a file an editor import filter converts, or a .CD file.
#pragma once

#include "store/hostapi.h"

struct AlterContext_Info;

// The first text is the file, the second the filter hint (may be empty). A hint beginning "Tavlo"
// (any case) whose part from its last '.' is ".txt" imports the file as text with the hint's
// "LineLength="; one ending ".htm" imports it as HTML (not built yet: 1299). Otherwise an editor import
// filter found by the hint (by name) or by the file's extension converts the file into a .CD file,
// which is copied in and deleted; with the fourth number set and an "AltText=" value in the call's
// options, the copy is bracketed as a picture with that alternative text. Without a filter, a hint or a
// file ending ".CD" is copied in directly. Anything else gives 1028 and writes nothing. A failure
// leaves the chunk's error number 20014 when it has none.
RTStatus ImportFileAtEnd(AlterContext_Info* context);

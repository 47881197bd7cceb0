// The element builders: whole new elements (tables, layers, pictures, file attachments) written into
// the rich text being built from a property string and the walk context of one command-engine call,
// and the rich-text copy (builders/richtextcopy.h). Every record goes through AppendCDRecord and its
// emitters (store/appender.h) into the context's output stream, which keeps the table depth, numbers
// paragraph definitions and checks the nesting.
//
// The builders stop at the first record the appender refuses and return its status; records already
// appended stay. Texts taken from the property string (cell texts, URLs, alternative texts, captions,
// resource names, HTML attributes) go into records of their own length, up to the appender's largest
// record (kMaxAppendRecord); a record that would be longer is refused with kRTBadArgument before it is
// written.
#pragma once

#include <cstdint>

#include "builders/fields.h"
#include "builders/hotspots.h"
#include "builders/links.h"
#include "builders/richtextcopy.h"
#include "builders/section.h"
#include "store/hostapi.h"

// Fit-to-window flag of the table being appended: set by AppendTable (and by the HTML import's
// table writer), read by the table builder, which then gives cells proportional widths.
extern uint32_t TableFitsWindow;

struct AlterContext_Info;
struct EditorFilter_Info;

// Most columns and rows a new table takes: the cell record holds both in one byte, and the column
// layout has 64 slots.
constexpr uint16_t kMaxBuiltTableColumns = 64;
constexpr uint16_t kMaxBuiltTableRows = 255;

// Appends a whole table of columns x rows cells. The table's property string is the context's text1
// (may be null); the column layout is the session state's TableBaseWidth, ColumnWidths,
// ColumnWidths2 (fixed-width columns) and CellProperties (a property string per column, "Text=" its
// cell text), as AppendTable leaves them; TableFitsWindow gives the cells proportional widths.
// 0 on success; kRTBadArgument, before anything is written, for a missing context, 0 or more than 64
// columns, 0 or more than 255 rows, or a margin, spacing, row height or table width beyond 65,535
// twips; kRTNoMemory when the scratch block cannot be had; else the first failing append's status.
RTStatus EmitTable(uint16_t columns, uint16_t rows, AlterContext_Info* context);

// Appends a positioned layer: z-index, property string (may be null) and geometry text (may be null:
// up to four CSS lengths joined by semicolons, top;left;width;height, which the keys override). The
// layer's paragraph takes the context's nextPABID + 1 and the context's pabChanges; a hide-when formula
// compiled into the session's TextBuffer (TextLength non-zero) hides it. 0 on success, else the first
// failing append's status (kRTBadArgument for a missing context or an over-long record).
RTStatus EmitLayer(uint16_t zIndex, AlterContext_Info* context, const char* properties, const char* geometry);

// Appends a picture that shows the image resource `name` (cut at its last '?', else its last '!'),
// of the given resource type and class (only class 19, an image resource, is built: any other class
// writes nothing and answers 0). With `background` set it writes a table cell's background image
// (two records, no bracket). Width and height 0 take the defaults; altText, wrap, hspace, vspace and
// border may be null. A picture copied inline ("MakeInLine=Yes") is handed to AppendRichTextSource.
// 0 on success, else the first failing append's status.
RTStatus EmitGraphic(uint16_t resourceType, uint16_t resourceClass, const char* name, const char* properties,
                     int background, AlterContext_Info* context, uint16_t width, uint16_t height,
                     const char* altText, const char* wrap, const char* hspace, const char* vspace,
                     const char* border);

// Appends a picture whose data lies at a URL (kind 2) or in an attachment (any other kind): an empty
// text run, then the picture's records with a storage link naming the URL. 0 on success, else the
// first failing append's status.
RTStatus EmitURLImage(uint16_t kind, const char* url, const char* properties, AlterContext_Info* context);
// Whether an address of that many (LMBCS) bytes fits the storage link of a URL picture.
bool URLImageFits(size_t urlLength);

// Appends text as pass-through HTML (length 0: the whole text), opening a pass-through region when
// none is open; the region stays open for later text. The status of the text run.
RTStatus EmitPassthruText(const char* text, uint16_t length, AlterContext_Info* context);

// Converts the file at path with the editor import filter and copies the records of the .CD file it
// wrote into the context's output (CopyCompositeBuffer), with the item's ImportNativeImages and
// import-export file name; the .CD file is deleted after a good copy, and always when it was made in
// the temporary folder. 0, the filter's status, or the copy's.
RTStatus CopyFilteredFile(const char* path, const EditorFilter_Info& filter, AlterContext_Info* context);

// Attaches the file at `path` to the context's note as "$FILE" under `attachmentName` (unless the
// properties say "AlreadyAttached=Yes") and appends a file hotspot naming it, with the file's icon
// captioned with the display name (null: the last part of the path after '/' or '\'), then
// "UseText=". `large` chooses the large icon. When the hotspot cannot be written the new attachment
// is taken back. 0 on success, else the failing status.
RTStatus EmitFileAttachment(const char* path, const char* attachmentName, const char* displayName, int large,
                            const char* properties, AlterContext_Info* context);

// The editor's import and export filters and plain-text import: how rich text is exchanged with other
// file formats through .CD files (the raw CD records of an item in a file).
//
// A filter is a loadable module listed in the settings: "EDITIMP%d" (import) and "EDITEXP%d" (export),
// numbered 1 to 99, each a comma-separated list whose third field is the module's name, whose fourth is
// the text handed to the filter, and which names somewhere the file extensions (upper case, with the
// dot) or the filter name that select it. Module names come from the settings only.
//
// The .CD files a filter reads or writes are made in the engine's temporary directory under unique
// names (a bare name, like the item's "default.cd", never lands in the current folder) and deleted
// after use; a path a caller gave stays as given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/modules.h"
#include "store/hostapi.h"
#include "store/signatures.h"  // kImageTypeGIF, kImageTypeJPEG

class LSXLsiSession;
class TavloRTChunk;
struct AlterContext_Info;

constexpr int kEditorFilterEntries = 99;             // "EDITIMP1" .. "EDITIMP99"
constexpr uint16_t kChunkErrorCannotOpenFile = 20032;  // a file to import cannot be opened
constexpr uint16_t kDefaultImportLineLength = 132;
constexpr uint16_t kMaxImportLineLength = 32000;
constexpr uint32_t kImageSegmentData = 10240;        // bytes of picture data in one image segment

// The filter a settings entry names.
struct EditorFilter_Info {
  char Module[plat::kFilterFileNameSize * 3];  // the module's name (third field)
  char Text[1024];                             // the text handed to the filter (fourth field)
};

// Finds the filter for a name: with byName the name is searched as it is, otherwise the extension of
// the path (from the last '.' of its file name, upper-cased; a name without one finds nothing). The
// entries "EDITIMP%d" (import) or "EDITEXP%d" are read in turn, each into the session's WorkText; the
// first whose value holds the text (case ignored) and has a fourth field followed by a comma fills
// filter. 1 when found, else 0. An entry whose module name or text does not fit filter is passed over
// (a cut name would load another module).
int FindEditorFilter(LSXLsiSession* session, const char* name, EditorFilter_Info* filter, bool import, bool byName);

// One run of a filter.
struct FilterRun_Info {
  const char* Path = nullptr;        // import: the file to convert; export: the file to write
  const char* CDName = nullptr;      // import: the proposed .CD name; export: the .CD file the item is in
  const EditorFilter_Info* Filter = nullptr;
  bool RewrapImages = false;         // import: put a GIF or JPEG back in place of the filter's bitmap
  char CDPath[plat::kFilterFileNameSize] = {};  // import, out: the .CD file to append, to delete after
  bool Temporary = false;            // import, out: CDPath is a file this run made in the temporary folder
};

// Runs an import filter: the module converts run->Path into a .CD file, whose name comes back in
// run->CDPath. With RewrapImages and a module whose name holds "IJPEG" or "IGIF" (any case), the
// source image replaces the filter's bitmap (WrapImageAsCDFile) and the filter's file is deleted.
//   0      converted
//   1028   no module, a module without the entry, a proposed name that does not fit the 100-byte
//          field, or a filter that left no terminated name
//   the module's own status when it fails (its text is shown through the host's message routine)
RTStatus RunImportFilter(LSXLsiSession* session, FilterRun_Info* run);

// Runs an export filter: the module converts the .CD file run->CDName into run->Path. A failure shows
// "ORVEL: " and the module's text for its status, and returns that status.
RTStatus RunExportFilter(LSXLsiSession* session, FilterRun_Info* run);

// Writes outPath as a .CD file that holds the image file itself in place of the filter's bitmap: the
// filter file's first word, its picture record (version 2), an image header of the type (1 GIF, 2
// JPEG) with the bitmap header's width and height, and the image in segments of 10,240 bytes (an odd
// last segment padded, its length counting the pad). 1028 when a file cannot be opened or written, the
// image is empty, or the filter's picture record or bitmap header are not where they must be (checked
// by signature and length); outPath is then removed.
RTStatus WrapImageAsCDFile(const char* imagePath, const char* filterCDPath, const char* outPath, uint16_t imageType);

// Appends a UTF-8 text file through the context's writer: each line, cut into pieces of at most
// lineLength - 1 characters (whole characters, at least one), becomes a text run in the item's
// template font, followed by a paragraph record and the current paragraph reference unless the file
// ends there. 259 (and the chunk's error number 20032) when the file cannot be opened; a failing
// append's status.
RTStatus ImportTextFile(const char* path, uint16_t lineLength, AlterContext_Info* context);

// The line length of a "LineLength=" option: 1 .. 32,000, else 132.
uint16_t ImportLineLength(const char* options);

// A unique file in the engine's temporary directory for a bare name (its own name kept at the end);
// a name with '/' is copied as it is. The file is created empty, so the name stays taken. 0, or 1028
// when the result does not fit out (cap bytes); 259 when the file cannot be created. temporary (may
// be null) tells whether the file was made here and must be removed after use.
RTStatus MakeExchangeFileName(const char* name, char* out, size_t cap, bool* temporary);

// A chunk's callbacks bound to procedures of a loaded module, for hosts that keep their event
// routines in a module of their own. Nothing in the engine calls these yet.
// Clears the chunk's ActOnText and QueryLinkData callbacks.
void ClearChunkCallbacks(TavloRTChunk* chunk);
// Binds the callback named "ActOnText" or "QueryLinkData" (any case) to the module's procedure of
// that name (procedure null or empty) or of the name given. 0; 1028 for a null chunk, another
// callback name, or a module without the procedure (the callback is then left as it was).
RTStatus BindChunkCallback(TavloRTChunk* chunk, plat::ModuleHandle module, const char* callback, const char* procedure);

// Generation entry points: the calls that start one rendering of a chunk or an item to HTML 4.01,
// XHTML 1.0 or plain text.
//
// GenerateXML is the rendering itself: it fills the generation context the chunk holds (the
// options, htmlgen/xmlgen.h), writes the document prologue (htmlgen/prologue.h), runs the render walk
// of the command engine (action 2419), which hands every target of the chunk to the HTML writer, and
// writes the closing texts. The entry points around it own the context:
//   GenerateHTML        the rendering as text in a session pool block;
//   GenerateHTMLToMime  into the caller's buffer, an export file, or (when the text does not fit) a
//                       spill file attached to the note: the MIME builder's entry;
//   SaveAsHTMLInternal  the item's rendering to a file, to a new rich-text item filled through the
//                       events, or to a rich-text item holding the text as one record; ConvertToHTML
//                       and ExportToHTML are its two public forms.
//
// Line ends. The writers put a single line feed where the options ask for one, and the output stage
// gives every output its own line end when it cuts the text into lines: files written here (HTML
// exports, and the MIME builder's export files) are opened in binary mode and get LF line ends, the
// platform's own; MIME body parts held in a note or a buffer get CR LF, as RFC 2045 wants; text for
// a rich-text item gets the zero byte Notes text uses. Nothing relies on a text-mode stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "htmlgen/xmlgen.h"
#include "store/chunkevents.h"
#include "store/hostapi.h"

class TavloRTChunk;
class TavloRTItem;

// The item's error number for every failure of SaveAsHTMLInternal.
constexpr uint16_t kErrorRenderingFailed = 20014;
// Room SaveAsHTMLInternal gives the rendering: in a caller's buffer (behind 8 bytes of it for an item
// target), and in its own memory block behind 16 bytes.
constexpr uint32_t kCallerBufferRoom = 65394;
constexpr uint32_t kItemTargetOffset = 8;
constexpr uint32_t kMemoryBlockOffset = 16;
constexpr uint32_t kMemoryBlockRoom = kGenerationBufferSize - kMemoryBlockOffset;

// Renders the chunk into the generation context that the entry point has put (zero-filled) on the
// chunk's state, with the arguments of one generation. Stores both callbacks in the chunk's state.
// Results: the chunk's Status and ErrorNumber (0 on success; 263 when the pool fails or the output
// does not fit; 20017 in ErrorNumber when the image database of the options cannot be opened, the
// walk is then skipped), the context's output (ResultLength bytes in OutputBuffer, the rest already
// with the file, spill file or events) and the session's result length word (TextLength).
// Nothing is rendered, and the Status is 1028, when the chunk holds no context.
void GenerateXML(TavloRTChunk* chunk, const GenerationArgs& args);

// Renders the chunk and returns the text in a session pool block of 65,406 bytes, zero-terminated
// (valid until the session ends); *length (may be null) receives its byte length, which counts any
// zero bytes the options put in as line ends. Given callbacks replace the stored ones, absent ones
// keep them; ActOnText is forgotten afterwards, QueryLinkData stays. An options length of 0 takes
// the whole options text. The outcome is in the chunk's Status and ErrorNumber; null when the chunk
// cannot render, the generation fails (a text that overran the block among them) or the pool fails.
char* GenerateHTML(TavloRTChunk* chunk, const char* extraDefinition, const char* generationMode,
                   const char* options, uint16_t optionsLength, ActOnTextFn actOnText, QueryLinkDataFn queryLinkData,
                   uint32_t* length = nullptr);

// Renders the chunk for the MIME builder.
//   first            passed on unread; mimeSwitch non-zero for MIME mode
//   generationMode   writer format: "HTML", "Plain Text", ...
//   options          generation options; optionsLength 0 means no options
//   output           where the text goes (may be null: a pool buffer); *outputLength in: bytes of room
//                    there, out: bytes written
//   partNumber       1 text/plain alternative, 2 HTML part, 3 plain text of the item
//   spillName        out: the "$FILE" name that received text that did not fit; its first four bytes
//                    are zero when nothing was spilled (spillNameCap bytes of room)
//   outputFile       the export file (the text goes there), or none
//   fileName         the target name
//   iconFlags        in and out: document, view, database and anchor link icons the text refers to
//   collapseFlag     in and out: the twisty icon
// The table-tab icon flag is in and out through the chunk's state (UsedTabIcon): the flags above are
// the exported method's, which the add-in's host knows.
// Returns the chunk's status after the call (kRTBadArgument for a missing chunk).
RTStatus GenerateHTMLToMime(TavloRTChunk* chunk, int32_t first, int32_t mimeSwitch, const char* generationMode,
                            const char* options, uint16_t optionsLength, char* output, uint32_t* outputLength,
                            uint16_t partNumber, char* spillName, size_t spillNameCap, FILE* outputFile,
                            const char* fileName, ActOnTextFn actOnText, QueryLinkDataFn queryLinkData,
                            uint32_t iconFlags[4], uint32_t* collapseFlag);

// Renders the whole item (its default chunk "Everything").
//   target          the file or item name; empty: "export.htm" for a file, else the item itself
//   outputBuffer    the caller's buffer for the text (may be null), outputCapacity bytes of it
//   toFile          non-zero: write the file `target`; else replace the rich-text item `target`
//   actOnText       the caller's event for a file target
// An item target needs "Overwrite=Yes" when it exists. By default it becomes a new rich-text item
// that receives the text the rendering hands to the events ("OutputToEvent="); with "CreateRTItem=No"
// it becomes one text record holding the whole rendering, framed as pass-through HTML unless
// "PassthruHTML=" is absent or "No". The item is replaced only once the rendering has succeeded; a
// failure after that puts the former item back.
// Failures go to the item's LastStatus and ErrorNumber: 263/20014 when the records cannot be loaded,
// 546 (ErrorNumber) for a file that cannot be opened, 260/20014 for an existing item target without
// "Overwrite=Yes", and the failing status with 20014 for a failed rendering, item or write.
void SaveAsHTMLInternal(TavloRTItem* item, const char* target, const char* generationMode, const char* options,
                        uint16_t optionsLength, char* outputBuffer, size_t outputCapacity, int32_t toFile,
                        ActOnTextFn actOnText, QueryLinkDataFn queryLinkData);

// The item rendered into the item `itemName` of its note (the item itself when empty).
void ConvertToHTML(TavloRTItem* item, const char* itemName, const char* generationMode, const char* options,
                   uint16_t optionsLength, QueryLinkDataFn queryLinkData);
// The item rendered into the file `fileName` ("export.htm" when empty).
void ExportToHTML(TavloRTItem* item, const char* fileName, const char* generationMode, const char* options,
                  uint16_t optionsLength, QueryLinkDataFn queryLinkData);

// The event that fills the new item of SaveAsHTMLInternal: appends the text and a new line to the
// session's output chunk when there is one. Always 0 (it has the form of an ActOnText callback).
uint16_t CollectHTMLOutput(TavloRTChunk* chunk, const char* text, uint16_t length);

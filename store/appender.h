// The record appender: the one road by which a new CD record enters rich text. Every record that the
// command engine re-emits, that a builder, the image code or the rich-text copy writes, and that the
// HTML import converts passes through AppendCDRecord, which works on a private copy of the record,
// numbers paragraph definitions and references, keeps a model of the tables being written, refuses
// records that would break table and hotspot nesting, drops a few records, and appends the record
// as a new node of the item's output record list (or hands it to a running import instead).
//
// Around it: small emitters for common records, the replay of a walk's pending wrapper records
// around a text run, and AttachBufferAsFile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/cdrecord.h"
#include "store/color.h"
#include "store/hostapi.h"
#include "store/outputstream.h"

struct AlterContext_Info;
struct CDRecordList_Info;

// The largest record the appender takes (the size of the session's RecordScratch).
constexpr uint32_t kMaxAppendRecord = 65406;
// RTErrorNumber of a refused record.
constexpr uint16_t kErrorNumberRefused = 20025;
// Text runs are joined only while the result stays below this length.
constexpr uint32_t kMergeLimit = 16300;
// Label bytes of a table label record (the text, its NUL and padding).
constexpr size_t kNameRecordLabel = 128;
constexpr uint32_t kNameRecordSize = 140;

// The six refusals.
extern const char* const kMsgInvalidTableFormat;
extern const char* const kMsgCellOutsideTable;
extern const char* const kMsgLayoutInTable;
extern const char* const kMsgTableWithoutCell;
extern const char* const kMsgTableEndOutsideTable;
extern const char* const kMsgNonNestableFileHotspot;

// The signature of the last record AppendCDRecord appended, in any stream of any session; 0 at load.
extern uint16_t LastAppendedSignature;

// Appends one record (host form, header first; `length` counts the header, 2 .. 65,406) to the
// stream. 0 on success and for a record silently dropped; 1027 for a refused record (message shown,
// the stream's ErrorNumber 20025); 263 when memory runs out; the status of a failing segment
// roll-over or import hook; 1028 for a missing record or stream, a length out of range, a stream
// with no item or session, or an ImportContext without a hook. The caller's record is never
// changed.
//
// Entries of the session's SavedPABDefinitions are session pool memory (AllocatePoolMemory); the
// appender frees an entry with FreePoolMemory when it uses or drops it.
RTStatus AppendCDRecord(const void* record, CDRecordSignature signature, uint32_t length, OutputStream_Info* stream);
// Whether a record shows something in the paragraph it stands in (a paragraph's definitions, its id,
// a cell's colour or label say how it looks).
bool ShowsInParagraph(CDRecordSignature signature);
// Links a copy of the record into the list behind `after` (a record going in where a paragraph began
// rather than at the end); null when memory ran out.
CDRecordNode* LinkNodeBehind(CDRecordList_Info* list, CDRecordNode* after, const uint8_t* record,
                             CDRecordSignature signature, uint32_t length);

// The body written so far, when it is a blank item's: its font table and paragraph definitions, then
// one paragraph that holds nothing (a paragraph record, its reference, empty text runs). Writing
// that goes on with a paragraph of its own (an HTML import whose first block begins one) takes that
// paragraph's place: its records after the definitions leave the stream's output list, so that the
// body begins with the new paragraph. 1 when they went; 0, and nothing changed, for any other body
// (a word, a picture or a table written, two paragraphs, a table or text wrapper open).
int DropBlankFirstParagraph(OutputStream_Info* stream);

// A text run 0xFF85: the first 8 bytes of the font template (or the FONTID face 1, attributes 0,
// colour 0, 10 points) with signature and length written in, then the text.
RTStatus AppendTextRecord(const char* text, int textLength, const uint8_t* fontTemplate, OutputStream_Info* stream);
// 6-byte BEGIN (0xDD) and END (0xDE) wrappers: version, wrapped signature.
RTStatus AppendBeginRecord(uint16_t wrappedSignature, uint16_t version, OutputStream_Info* stream);
RTStatus AppendEndRecord(uint16_t wrappedSignature, uint16_t version, OutputStream_Info* stream);
// An 8-byte colour record: signature, 8, flags | 1, red, green, blue, 0.
RTStatus AppendColorRecord(uint8_t signature, ColorValue color, uint16_t flags, OutputStream_Info* stream);
// An 18-byte scope record: signature, 18, WORD 2, WORD 131, DWORD 0, the two values.
RTStatus AppendCellScopeRecord(uint8_t signature, uint32_t firstValue, uint32_t secondValue, OutputStream_Info* stream);
// A 140-byte table label 0xFFE3: the first 127 bytes of the text at most, NUL-ended and zero-padded
// to 128 bytes, 6 zero bytes, the flags.
RTStatus AppendNameRecord(uint16_t flags, const char* text, uint16_t textLength, OutputStream_Info* stream);

// Replays the walk's PendingWrapperList around a new text run: the records ahead of the replaced run,
// the new run, and (when a BEGIN was replayed) the records behind it up to and with the next END.
// Stops at the first failing append and returns its status (a half-written wrapper would otherwise
// be reported as written).
RTStatus AppendTextWithPending(const char* text, int textLength, const uint8_t* fontTemplate,
                               AlterContext_Info* context);
// The same with the pending list's own text run in place of a new one.
RTStatus ReplayPendingRecords(const void* unused, AlterContext_Info* context);

// Stores the data as a "$FILE" attachment of the note under the file name. 0, or the failing host
// status (its low 14 bits); on a failure neither a database object nor an item is left behind.
// 1028 for a missing file name or missing data of a non-zero size.
RTStatus AttachBufferAsFile(uint32_t database, uint32_t note, const char* fileName, const void* data, uint32_t size);

// Copying rich text from elsewhere into the rich text being built (a chunk, an item, a design
// element's body, a .CD file), with the fix-ups that make its references valid in the target:
// paragraph-definition ids, font faces, "$Links" index links, OLE objects and attached files, form
// fields and table cells; and the clean-up of the OLE objects and "$FILE" attachments that removed
// or replaced rich text named. AppendRow without the cell contents keeps the row's skeleton, and a
// copied form field is rebuilt by the field builder under a name of its own in the target note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/hostapi.h"
#include "store/outputstream.h"

class LSXLsiSession;
class TavloRTItem;
class TavloRTChunk;
struct AlterContext_Info;

// Pairs of source and target paragraph-definition ids met by one AppendRichTextSource run, indexed
// by the source id, so that every definition of a source has room for its own pair and a look-up
// costs no scan. A pair belongs to the run numbered in its Run entry; a new run starts by counting
// up (nothing to clear). Count: pairs held by the current run; Highest: the highest target id the
// current run gave, so that a caller copying several sources into one walk can start the next above it.
constexpr size_t kPabIdSlots = 65536;
struct PabIdRemapTable_Info {
  uint16_t Count;
  uint16_t Highest;
  uint32_t CurrentRun;
  uint32_t Run[kPabIdSlots];
  uint16_t TargetIds[kPabIdSlots];
};
extern PabIdRemapTable_Info PabIdRemapTable;

// Appends rich text of another source through the context's record appender, chosen by the context's
// actionCode: 2356 the other chunk's records (AppendRTChunk), 2357 the item the method opened
// (AppendRTItem), 2386 the item named by text1 in the note the session state holds, 2355 / 2396 the
// record range resultFirst .. resultLast of the chunk's own item (AppendRow, SortByRow), 2424 the
// image resource named by text1 (with the context's CopyProperties), 2808 / 2809 / 2358 the body of
// the form, page or subform named by text1. Fonts are merged and paragraph ids shifted by base + 1
// (base: the target's highest paragraph id; 0 shifts nothing). Moves the context's recordCounter and
// currentNode, which the caller puts back.
//   0          copied, or an action code that copies nothing
//   257        a row with merged or spanning cells (AppendRow: writer.ErrorNumber 20017)
//   1028       no chunk
//   any other status of the source's opening or of the first failing append
RTStatus AppendRichTextSource(TavloRTChunk* chunk, AlterContext_Info* context, uint16_t base);

// One source record of an AppendRichTextSource run, in host form (it may be changed in place): counted,
// kept to the range, its ids shifted, its links made inline, its objects re-attached, its fields
// rebuilt, then appended (or its replacement). 546 for a record past the range's end.
RTStatus CopySourceRecord(uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context);

// Copies the records of the .CD file at path through the context's record appender, starting from the
// default paragraph definition: its font table is merged into the target item's fonts (not written),
// text faces follow the merge, paragraph ids are raised by the target's highest id + 125. A file that
// cannot be read, or whose records do not hold together, writes nothing and sets the chunk's
// ErrorNumber 20032; the status is 259 (unreadable) or 1028 (not a .CD file, corrupt records).
RTStatus CopyCompositeBuffer(const char* path, AlterContext_Info* context);

// One record of a .CD file for CopyCompositeBuffer (host form; not changed).
RTStatus CopyCompositeRecord(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context);

// The state of one CopyRichTextItem call.
struct ItemCopy_Info {
  LSXLsiSession* Session;
  OutputStream_Info Stream;  // unchecked: records go in as they come
  TavloRTItem* Source;
  TavloRTItem* Target;
  uint16_t SameNote;         // source and target are one note of one database
  uint16_t Spare;
};

// Copies every instance of the source item into the target item: "$Links" index links become inline
// links, and (between two notes) the OLE objects and "$FILE" attachments the records name are copied
// to the target note. The copy is written first; then the target's former instances are deleted, and
// the objects they named that the copy does not name. sameNote: both items are in one note of one
// database; spare is 0.
//   0      copied
//   257    an instance that is not rich text (the source item's ErrorNumber 20029); the target is unchanged
//   any other status of the first failing read, append, attachment or write
RTStatus CopyRichTextItem(TavloRTItem* source, TavloRTItem* target, int sameNote, int spare);

// One record of a CopyRichTextItem walk (host form).
RTStatus CopyItemRecord(const uint8_t* record, uint16_t signature, uint32_t length, ItemCopy_Info* copy);

// Deletes the OLE objects and "$FILE" attachments named by the records resultFirst .. resultLast of
// the chunk's item (numbered from 1 over all its instances; resultFirst 0: every record). Call it
// after the removal is committed: deleting first would leave a failed removal naming deleted objects.
// 0, or the status of the first failing deletion; 257 for an instance that is not rich text.
RTStatus DeleteRemovedObjects(TavloRTChunk* chunk, AlterContext_Info* context);

// The names of the OLE objects and "$FILE" attachments that DeleteRemovedObjects would delete, read
// from the item as the note holds it now. A removal collects them before it commits (the committed
// item no longer holds the removed records) and deletes them after (DeleteCollectedObjects).
struct RemovedObjects {
  std::vector<std::string> OleObjects;
  std::vector<std::string> Attachments;
};
RTStatus CollectRemovedObjects(TavloRTChunk* chunk, AlterContext_Info* context, RemovedObjects* out);
// Deletes what CollectRemovedObjects found; an object already gone is no failure. 0, or the status of
// the first failing deletion.
RTStatus DeleteCollectedObjects(uint32_t note, const RemovedObjects& objects);

// Deletes the OLE objects and "$FILE" attachments named by every record of the item (an item whose
// first instance holds at most 120 bytes is left alone). Statuses as DeleteRemovedObjects.
RTStatus DeleteItemObjects(TavloRTItem* item);

// One record of a clean-up walk: an OLE object begin deletes its object, a file hotspot its "$FILE"
// attachment, when the record lies in the context's range. The context's SourceNote is the note.
RTStatus DeleteRecordObject(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context);

// Deletes the note's first "$FILE" attachment whose stored name equals fileName (whole names, without
// regard to case). 0 deleted, 546 when the note has none of the name, else the host's status.
RTStatus DeleteAttachmentByName(uint32_t note, const char* fileName);

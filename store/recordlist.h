// The record list: the rich text of one item held in memory as a chain of CD records, one node per
// record, each with its own copy of the record (or, for an item that borrows, the record where the
// locked stored value holds it), with segment descriptors that remember which records
// came from which stored instance. The command engine walks it, the record appender builds a second
// (output) list, and an item writes its list back as new instances.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/notesdb.h"
#include "store/arena.h"
#include "store/cdrecord.h"
#include "store/hostapi.h"
#include "store/signatures.h"

class LSXLsiSession;
class TavloRTItem;
struct CDLoadContext;
struct CDRecordList_Info;
struct OutputStream_Info;

// Node flags.
constexpr uint16_t kNodeTouched = 0x0001;        // set by the record appender and the command engine
constexpr uint16_t kNodeOwnsData = 0x0002;       // Data is a separate allocation owned by the node
constexpr uint16_t kNodeMarkedAppended = 0x0004; // added while the session marks appended records
constexpr uint16_t kNodeOwnsText = 0x0008;       // the text run's extra block owns a translated text
// The node, its extra block and (unless kNodeOwnsData) its record lie in its list's arena, which
// frees them with the list: freeing the node frees only what it owns besides.
constexpr uint16_t kNodeInArena = 0x0010;
// The record is not the list's: Data points into the stored instance the list holds locked (see
// RTItemState::BorrowStoredRecords).
constexpr uint16_t kNodeBorrowed = 0x0020;
// Set by the command engine for one removal: the record lies in one of the removal's targets (a walk
// ahead of the removal marks them), and the record of a target that the removal keeps all the same
// (a table's own records and the cells of rows that stay).
constexpr uint16_t kNodeInTarget = 0x0040;
constexpr uint16_t kNodeKept = 0x0080;
// ... and a record the removal writes changed (a renumbered cell), from a copy of its own.
constexpr uint16_t kNodeRewritten = 0x0100;
// Set by the command engine on a record a walk wrote for one of its targets, while a call keeps its
// selection across its walks: the next walk's selection is read from these records.
constexpr uint16_t kNodeWrittenInTarget = 0x0200;

// Record kinds the list treats specially.

// Size of the fixed part of a text run (header and FONTID) ahead of its text.
constexpr size_t kTextRunFixedSize = 8;
// Tables nest at most this deep in the loaded model; deeper tables take the deepest level's place.
constexpr uint32_t kMaxLoadTableDepth = 10;
// Write-back: one instance buffer, and the fill level at which a new instance begins.
constexpr uint32_t kWriteBufferSize = 65406;
constexpr uint32_t kInstanceFillLimit = kWriteBufferSize - 16384;  // 49,022

struct CDRecordNode {
  CDRecordSignature Signature = 0;
  uint32_t Length = 0;      // as stored, header included, without padding
  uint32_t Sequence = 0;
  uint16_t Flags = 0;
  uint8_t* Data = nullptr;  // the record; one zero byte more when its length is odd
  void* Extra = nullptr;    // per-kind extra block (below), always owned
  CDRecordNode* Next = nullptr;
  CDRecordNode* Prev = nullptr;

  CDRecordNode() = default;
  CDRecordNode(const CDRecordNode&) = delete;
  CDRecordNode& operator=(const CDRecordNode&) = delete;

  // Links node in directly behind this one.
  void InsertAfter(CDRecordNode* node);
  // Prepares a scratch node whose data lies in the same allocation right behind the node (the
  // allocation holds sizeof(CDRecordNode) + dataSize bytes): one more Sequence, the signature and
  // length, flags 2, Data behind the node, dataSize bytes zeroed. Such a node belongs to its caller
  // and never goes to FreeCDRecordNodes.
  void InitInline(CDRecordSignature signature, uint32_t length, size_t dataSize);
};

// A text run with its fixed part: a record whose text can be read behind kTextRunFixedSize.
inline bool IsReadableTextRun(const CDRecordNode* node) {
  return node != nullptr && node->Signature == kSigTextRun && node->Data != nullptr && node->Length >= kTextRunFixedSize;
}

// Nodes are made by NewCDRecordNode (or in a list's arena by the loader and the record appender) and
// freed by FreeCDRecordNode. An owned Data buffer, the extra block of a node outside an arena and a
// translated text come from plat::HeapAllocate.
CDRecordNode* NewCDRecordNode();
// A node in the list's arena holding a copy of the record (length bytes, a zero pad byte when the
// length is odd; left uncopied for a null record), flag kNodeInArena, not linked. Null without memory.
CDRecordNode* NewArenaRecordNode(CDRecordList_Info* list, const uint8_t* record, uint32_t length);
// Frees the node's translated text (flag 8), its extra block, its data (flag 2) and the node; of a
// node in an arena (flag 0x10) only the translated text and owned data: the rest goes with the arena.
void FreeCDRecordNode(CDRecordNode* node);

// Extra blocks, by the node's signature.
struct TextRunExtra {        // 0xFF85: a translated text (owned, flag 8), or a view of the record's text
  char* Text;
  uint16_t Length;
  uint32_t Reserved;
};
struct TableExtra {          // 0x00A3, 0x00CF
  uint16_t Rows;
  uint16_t Columns;
};
struct CellExtra {           // 0x00A4, 0x00D0 inside a table
  CDRecordNode* PreTable;    // the 0xFFFB node ahead of the table, or null
  CDRecordNode* Table;       // the table-begin node
};
struct GraphicExtra {        // 0x0099: where the graphic's data begins; 0x0095: where the record is
  uint32_t Offset;
  uint16_t Instance;
};

TextRunExtra* TextRunExtraOf(const CDRecordNode* node);
TableExtra* TableExtraOf(const CDRecordNode* node);
CellExtra* CellExtraOf(const CDRecordNode* node);
GraphicExtra* GraphicExtraOf(const CDRecordNode* node);

// One item instance of a loaded list, or one output buffer of an output list.
struct CDSegment_Info {
  uint8_t* Start;
  uint8_t* Cursor;
  uint32_t Length;          // instance length; for output, capacity until closed, then bytes used
  uint16_t Instance;
  uint32_t FirstSequence;
  uint32_t LastSequence;
  CDSegment_Info* Next;
  // The stored value whose records the nodes borrow, locked until the list is freed; kNullBlockId
  // when the records are copies.
  plat::BlockId Locked;
};

struct CDRecordList_Info {
  uint32_t Note = 0;
  const char* ItemName = nullptr;  // not owned
  plat::BlockId ValueBlock = plat::kNullBlockId;
  plat::BlockId ItemBlock = plat::kNullBlockId;
  plat::BlockId PreviousItemBlock = plat::kNullBlockId;
  uint32_t ValueLength = 0;
  uint16_t DataType = 0;
  uint8_t* ReadPosition = nullptr;
  uint8_t* ValueCopy = nullptr;
  // Where ValueCopy's first byte lies in the value: 2 when a value read in place is its data alone,
  // without the data-type word (LockValueData), 0 otherwise.
  uint32_t ValueCopyOffset = 0;
  uint32_t RecordLength = 0;
  uint16_t RecordSignature = 0;
  uint32_t Remaining = 0;
  uint32_t IsOutputList = 0;
  CDRecordNode* LastNode = nullptr;
  CDSegment_Info* FirstSegment = nullptr;
  CDSegment_Info* LastSegment = nullptr;
  CDRecordNode* FirstNode = nullptr;
  // Loading stopped inside an instance at bytes that are no record (a zero or impossible length):
  // what follows them is not in the list, so the list must not replace the item.
  uint32_t Truncated = 0;
  // The HTML parser's reading place when it reads the list's text (its record-list input): the
  // current record, and the offset of the next byte in that record's text (kNoReadTextOffset: none).
  CDRecordNode* ReadNode = nullptr;
  uint32_t ReadTextOffset = 0xFFFFFFFFu;
  // The nodes, records and extra blocks the loader and the record appender made for this list:
  // freed at once with its nodes.
  Arena Records;
  // A list read in steps (LoadCDRecordListInSteps): the load's state while records of the item are
  // still unread, null once the list holds them all (or the load stopped). Freed with the nodes.
  CDLoadContext* Pending = nullptr;
  // The status of a step that failed: the list ends where it stopped, short of the item.
  RTStatus StepFailure = kRTOk;
};
constexpr uint32_t kNoReadTextOffset = 0xFFFFFFFFu;

// Working state of one load.
struct CDLoadContext {
  LSXLsiSession* Session = nullptr;
  TavloRTItem* Item = nullptr;
  uint32_t Sequence = 0;
  int SkipWrappers = 0;
  int TextView = 0;
  int TranslatedText = 0;
  // The records stay in the stored values (RTItemState::BorrowStoredRecords).
  bool Borrow = false;
  // The records are copied straight from the stored value, which stays locked while its records are
  // read (a load in steps: a walk that stops early copies no more of the value than it reads).
  bool InPlace = false;
  CDRecordList_Info* List = nullptr;
  CDRecordNode* LastNode = nullptr;
  uint32_t TableDepth = 0;
  CDRecordNode* OpenTable[kMaxLoadTableDepth + 1] = {};
  CDRecordNode* OpenPreTable[kMaxLoadTableDepth + 1] = {};
  CDRecordNode* PendingPreTable = nullptr;
  // Where the load stands between steps: the item read, and the stage it has reached.
  uint32_t Note = 0;
  const char* ItemName = nullptr;
  uint8_t Stage = 0;
  uint64_t ItemBytes = 0;  // of every value of the item, for a load in steps
};

// Loads every instance of the item into a list. A null list makes a new head that the caller owns
// (delete it after FreeCDRecordList); a given list is emptied first. A null note means the item's
// own note and item name. Null for a null item, when no note is given or held, and for an absent or
// empty item name. The list is returned even when loading stopped early; `status` (may be null)
// receives 0 or the reason it stopped (263 out of memory, or a failing host status).
CDRecordList_Info* LoadCDRecordList(TavloRTItem* item, int skipWrappers, CDRecordList_Info* list, int textView,
                                    int translatedText, uint32_t note, const char* itemName,
                                    RTStatus* status = nullptr);

// LoadCDRecordList of the item's own note and name into a new head, read only as far as a walk
// needs: the first `records` records now (and a margin read ahead), the rest as LoadMoreRecords asks for them (the list is
// Pending until then). A walk that stops early thus never reads, copies or converts the records
// behind it. Null as LoadCDRecordList; `status` receives the first step's status.
CDRecordList_Info* LoadCDRecordListInSteps(TavloRTItem* item, uint32_t records, RTStatus* status = nullptr);
// Reads up to `records` more records of a pending list behind its last node: 0, or the status of a
// step that failed (kept in StepFailure; the list then stays short). A list not pending is left alone.
RTStatus LoadMoreRecords(CDRecordList_Info* list, uint32_t records);
inline bool RecordsPending(const CDRecordList_Info* list) { return list != nullptr && list->Pending != nullptr; }
// The records the list holds, or for a pending list a generous guess of the records the item holds (a
// quarter of its bytes): the size to make arrays by record number at once; 0 for none.
uint32_t ExpectedRecordCount(const CDRecordList_Info* list);
// The node behind `node` in a list that may be pending: records are read ahead a step at a time, so
// that a walk standing on a record always has a few hundred more behind it that it may look at.
CDRecordNode* NextLoadingRecord(CDRecordList_Info* list, CDRecordNode* node);
// The records the loader has read into lists, process-wide (a cost counter for tests), and the step
// a list read in steps takes (0 restores the default; a test seam).
uint64_t RecordsLoaded();
void SetRecordLoadStep(uint32_t records);
uint32_t RecordLoadStep();

// Adds the record at `record` (length bytes, header included; the list's ReadPosition and the value
// copy tell where it lies in its instance) behind the last node, with its extra block.
RTStatus AddLoadedRecord(CDLoadContext* context, const uint8_t* record, CDRecordSignature signature,
                         uint32_t length);

// Loads the records of one instance value (data-type word first) that the list holds in ValueCopy
// (ValueLength bytes) into the list's current (last) segment.
RTStatus LoadCDRecordInstance(CDLoadContext* context);

// Frees every node with its data and extra block, then every segment with its buffer. Returns 0.
RTStatus FreeCDRecordNodes(LSXLsiSession* session, CDRecordList_Info* list);
// FreeCDRecordNodes and the value copy; the head stays with its owner. A null list is ignored.
void FreeCDRecordList(LSXLsiSession* session, CDRecordList_Info* list);
// Frees the list's records and its head (made with new) and empties the pointer; a null list is
// left alone.
void FreeListAndHead(LSXLsiSession* session, CDRecordList_Info*& list);

// Appends the list's records to its note as instances of its item, a new instance whenever the next
// record would take the instance past 49,022 bytes. All or nothing: the first failing append stops
// the write, the instances written by this call are removed again and its status is returned. A
// failing host call answers its own status, as everywhere: the write buffer the host cannot give is
// kErrNoMemory (7), not kRTNoMemory. Neither deletes the existing item nor updates the note.
RTStatus WriteCDRecordList(CDRecordList_Info* list);

// The instance values WriteCDRecordList writes, built without touching the note: calls `sink` with
// each value (data-type word first) in order; a non-zero status of the sink stops and is returned.
using InstanceSink = RTStatus (*)(const uint8_t* value, uint32_t length, void* context);
RTStatus BuildCDRecordInstances(const CDRecordList_Info* list, InstanceSink sink, void* context);

// Output segments of the record appender.
RTStatus OpenOutputSegment(OutputStream_Info* stream);
RTStatus CloseOutputSegment(OutputStream_Info* stream);
RTStatus FreeOutputHandles(OutputStream_Info* stream, uint16_t firstIndex);

CDRecordNode* NextCDRecord(const CDRecordList_Info* list, const CDRecordNode* node);
CDRecordNode* PreviousCDRecord(const CDRecordList_Info* list, const CDRecordNode* node);

// Offset within the segment's instance of the byte just behind the node's record.
uint16_t GetRecordItemOffset(const TavloRTItem* item, const CDSegment_Info* segment, const CDRecordNode* node);

// The last offset GetRecordItemOffset counted with a memo: the node it was counted from, the first
// sequence of the segment it was counted in, and the offset before it was cut to 16 bits. Zeroed it
// remembers nothing.
struct RecordOffsetMemo {
  const CDRecordNode* Node;
  uint32_t FirstSequence;
  uint32_t Offset;
};

// GetRecordItemOffset carried along a walk: a count that reaches the node the memo was counted from
// takes the rest from the memo, so counting the pictures of a list front to back visits each record
// once rather than walking back to the first record for each. The memo must have been counted on the
// list as it stands. *steps (when given) grows by the records visited.
uint16_t GetRecordItemOffset(const CDSegment_Info* segment, const CDRecordNode* node, RecordOffsetMemo* memo,
                             uint64_t* steps);

// Where a walk back from a record stopped: the record it started from and the first record it did
// not pass (null: it passed the first record of the list). Zeroed it remembers nothing.
struct RecordWalkMemo {
  const CDRecordNode* From;
  const CDRecordNode* Stop;
};

// Walks back from `from` (itself included) while `passes` holds; returns the first record that does
// not pass, or null. A walk that reaches the record the memo's walk started from stops there with
// that walk's answer, so the walks of one kind made from one record after another visit each record
// once. Every walk that shares a memo must use the same `passes` on the list as it stands. *steps
// grows by the records visited.
template <class Passes>
const CDRecordNode* WalkBackWhile(const CDRecordNode* from, Passes passes, RecordWalkMemo* memo, uint64_t* steps) {
  const CDRecordNode* n = from;
  for (; n != nullptr; n = n->Prev) {
    if (n == memo->From) {
      n = memo->Stop;
      break;
    }
    ++*steps;
    if (!passes(n)) break;
  }
  *memo = RecordWalkMemo{from, n};
  return n;
}

// Walks forward from `from` (itself included) while `passes` holds; returns the first record that
// does not pass, or null. The memo keeps a stretch of passing records and the record behind it: a
// walk from inside that stretch (a walk back from `from` over passing records reaches its start)
// answers with the record behind it, so the walks of one kind made from one record after another
// visit each record a bounded number of times. The same conditions as WalkBackWhile's hold.
template <class Passes>
const CDRecordNode* WalkForwardWhile(const CDRecordNode* from, Passes passes, RecordWalkMemo* memo,
                                     uint64_t* steps) {
  if (memo->From != nullptr) {
    for (const CDRecordNode* n = from; n != nullptr; n = n->Prev) {
      ++*steps;
      if (!passes(n)) break;
      if (n == memo->From) {
        memo->From = from;
        return memo->Stop;
      }
    }
  }
  const CDRecordNode* n = from;
  for (; n != nullptr && passes(n); n = n->Next) ++*steps;
  *memo = RecordWalkMemo{from, n};
  return n;
}

// Padded length of a record as stored.
constexpr uint32_t PaddedRecordLength(uint32_t length) { return length + (length & 1u); }

#include "store/recordlist.h"

#include <algorithm>
#include <atomic>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "store/outputstream.h"
#include "store/pool.h"
#include "store/signatures.h"

namespace {

constexpr const char* kModule = PoolSourceName(__FILE__);

void Trace(const char* text) {
  if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, text);
}

long AddressAsLong(const void* p) { return static_cast<long>(reinterpret_cast<intptr_t>(p)); }

// A node's extra block: in the arena with a node that lies there, else from the heap.
template <typename T>
T* NewExtra(CDRecordList_Info* list, const CDRecordNode* node) {
  void* mem = (node->Flags & kNodeInArena) != 0 ? ArenaAllocate(&list->Records, sizeof(T)) : plat::HeapAllocate(sizeof(T));
  return mem == nullptr ? nullptr : new (mem) T{};
}

// Where a record copied from the list's current value lies in it; false for a record held elsewhere.
bool OffsetInValue(const CDRecordList_Info* list, const uint8_t* record, uint32_t* offset) {
  if (list->ValueCopy == nullptr || record < list->ValueCopy ||
      record >= list->ValueCopy + (list->ValueLength - list->ValueCopyOffset))
    return false;
  *offset = list->ValueCopyOffset + static_cast<uint32_t>(record - list->ValueCopy);
  return true;
}

CDSegment_Info* AppendSegment(LSXLsiSession* session, CDRecordList_Info* list) {
  void* mem = AllocatePoolMemory(session, POOL_HERE, sizeof(CDSegment_Info), 1);
  if (mem == nullptr) return nullptr;
  auto* segment = new (mem) CDSegment_Info{};
  if (list->LastSegment != nullptr) {
    segment->Instance = static_cast<uint16_t>(list->LastSegment->Instance + 1);
    list->LastSegment->Next = segment;
  } else {
    list->FirstSegment = segment;
  }
  list->LastSegment = segment;
  return segment;
}

void LinkLoadedNode(CDLoadContext* context, CDRecordNode* node) {
  CDRecordList_Info* list = context->List;
  if (context->LastNode == nullptr) {
    node->Sequence = 1;
    list->FirstNode = node;
  } else {
    node->Sequence = context->LastNode->Sequence + 1;
    context->LastNode->InsertAfter(node);
  }
  context->LastNode = node;
}

// The text of a text run with every multi-byte character written as a numeric character reference
// of its Unicode value, for the HTML import. Null (no extra block) when the text has none.
RTStatus TranslateTextRun(CDRecordList_Info* list, CDRecordNode* node) {
  const uint8_t* text = node->Data + kTextRunFixedSize;
  const size_t textLength = node->Length > kTextRunFixedSize ? node->Length - kTextRunFixedSize : 0;
  size_t capacity = 0;
  for (size_t i = 0; i < textLength;) {
    const size_t n = plat::LmbcsCharLength(text + i, textLength - i);
    if (n == 0) break;
    capacity += n == 1 ? 1 : 9;
    i += n;
  }
  if (capacity <= textLength) return kRTOk;
  // The extra block counts its text in 16 bits.
  if (capacity > UINT16_MAX) capacity = UINT16_MAX;
  auto* out = static_cast<char*>(plat::HeapAllocate(capacity + 1));
  auto* extra = NewExtra<TextRunExtra>(list, node);
  if (out == nullptr || extra == nullptr) {
    plat::HeapFree(out);
    if ((node->Flags & kNodeInArena) == 0) plat::HeapFree(extra);
    ServerLog("Out of memory at CDR4270", kRTNoMemory);
    return kRTNoMemory;
  }
  size_t used = 0;
  for (size_t i = 0; i < textLength;) {
    size_t n = plat::LmbcsCharLength(text + i, textLength - i);
    if (n == 0) break;
    char piece[16];
    size_t pieceLength = 0;
    // Two Unicode-group characters that form a surrogate pair are one character beyond the Basic
    // Multilingual Plane: one reference (no half translates alone).
    if (n == 3 && text[i] == 0x14 && textLength - i >= 6 && text[i + 3] == 0x14) {
      const char16_t high = plat::LmbcsUnicodeUnit(text + i);
      const char16_t low = plat::LmbcsUnicodeUnit(text + i + 3);
      if (high >= 0xD800 && high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
        const unsigned code = 0x10000 + ((high - 0xD800u) << 10) + (low - 0xDC00u);
        pieceLength = static_cast<size_t>(std::snprintf(piece, sizeof piece, "&#%u;", code));
        n = 6;
      }
    }
    if (n > 1 && pieceLength == 0) {
      char unicode[4];
      size_t unicodeLength = 0;
      if (plat::TranslateText(plat::kCharsetLmbcs, plat::kCharsetUnicode, reinterpret_cast<const char*>(text + i), n,
                              unicode, sizeof unicode, &unicodeLength) == plat::kOK &&
          unicodeLength == 2) {
        const unsigned code = plat::GetU16(unicode);
        pieceLength = static_cast<size_t>(std::snprintf(piece, sizeof piece, "&#%u;", code));
      }
    }
    if (pieceLength == 0) {
      std::memcpy(piece, text + i, n);
      pieceLength = n;
    }
    if (used + pieceLength > capacity) break;
    std::memcpy(out + used, piece, pieceLength);
    used += pieceLength;
    i += n;
  }
  out[used] = '\0';
  extra->Text = out;
  extra->Length = static_cast<uint16_t>(used);
  node->Extra = extra;
  node->Flags |= kNodeOwnsText;
  return kRTOk;
}

RTStatus AttachExtraBlock(CDLoadContext* context, CDRecordNode* node, const uint8_t* record) {
  CDRecordList_Info* list = context->List;
  const CDRecordSignature sig = node->Signature;
  const uint32_t length = node->Length;

  if (sig == kSigTextRun && context->TranslatedText) return TranslateTextRun(list, node);
  if (sig == kSigTextRun && context->TextView) {
    auto* extra = NewExtra<TextRunExtra>(list, node);
    if (extra == nullptr) {
      ServerLog("Out of memory at %d in %s", kRTNoMemory, __LINE__, kModule);
      return kRTNoMemory;
    }
    if (length >= kTextRunFixedSize) {
      extra->Text = reinterpret_cast<char*>(node->Data + kTextRunFixedSize);
      extra->Length = static_cast<uint16_t>(length - kTextRunFixedSize);
    }
    node->Extra = extra;
    return kRTOk;
  }
  if (sig == kSigGraphic) {
    auto* extra = NewExtra<GraphicExtra>(list, node);
    if (extra == nullptr) {
      ServerLog("Out of memory at CDR4342", kRTNoMemory);
      return kRTNoMemory;
    }
    const uint16_t instance = list->LastSegment != nullptr ? list->LastSegment->Instance : 0;
    uint32_t at = 0;
    const bool inValue = OffsetInValue(list, record, &at);
    if (inValue && (at + length == list->ValueLength || at + PaddedRecordLength(length) == list->ValueLength)) {
      // The graphic's data continues in the next instance, right behind its data-type word and
      // the graphic record's fixed part.
      const uint32_t hostSize = PaddedRecordLength(
          context->Item != nullptr ? context->Item->NonCanonicalLength(kSigGraphic, 0) : 0);
      extra->Offset = 2 + hostSize;
      extra->Instance = static_cast<uint16_t>(instance + 1);
    } else {
      extra->Offset = GetRecordItemOffset(context->Item, list->LastSegment, node);
      extra->Instance = instance;
    }
    node->Extra = extra;
    return kRTOk;
  }
  if (sig == kSigBitmapHeader) {
    auto* extra = NewExtra<GraphicExtra>(list, node);
    if (extra == nullptr) {
      ServerLog("Out of memory at CDR4380", kRTNoMemory);
      return kRTNoMemory;
    }
    uint32_t at = 0;
    if (OffsetInValue(list, record, &at)) extra->Offset = at;
    extra->Instance = list->LastSegment != nullptr ? list->LastSegment->Instance : 0;
    node->Extra = extra;
    return kRTOk;
  }
  CDRecordNode* openTable = context->OpenTable[context->TableDepth];
  if (IsTableCell(sig) && context->TableDepth > 0 && openTable != nullptr) {
    auto* extra = NewExtra<CellExtra>(list, node);
    if (extra == nullptr) {
      ServerLog("Out of memory at %d in %s", kRTNoMemory, __LINE__, kModule);
      return kRTNoMemory;
    }
    extra->PreTable = context->OpenPreTable[context->TableDepth];
    extra->Table = openTable;
    node->Extra = extra;
    // Row and column are counted only from a cell that holds them.
    TableExtra* table = TableExtraOf(openTable);
    if (table != nullptr && length >= 4) {
      table->Rows = static_cast<uint16_t>(node->Data[2] + 1);
      const uint16_t columns = static_cast<uint16_t>(node->Data[3] + 1);
      if (columns > table->Columns) table->Columns = columns;
    }
    return kRTOk;
  }
  if (sig == kSigPreTableBegin) {
    context->PendingPreTable = node;
    return kRTOk;
  }
  if (IsTableBegin(sig)) {
    auto* extra = NewExtra<TableExtra>(list, node);
    if (extra == nullptr) {
      ServerLog("Out of memory at %d in %s", kRTNoMemory, __LINE__, kModule);
      return kRTNoMemory;
    }
    node->Extra = extra;
    // Past the deepest level a table takes the place of the one open there.
    if (context->TableDepth < kMaxLoadTableDepth) ++context->TableDepth;
    context->OpenTable[context->TableDepth] = node;
    context->OpenPreTable[context->TableDepth] = context->PendingPreTable;
    context->PendingPreTable = nullptr;
    return kRTOk;
  }
  if (IsTableEnd(sig)) {
    if (context->TableDepth > 0) {
      context->OpenTable[context->TableDepth] = nullptr;
      context->OpenPreTable[context->TableDepth] = nullptr;
      context->PendingPreTable = nullptr;
      --context->TableDepth;
    }
    return kRTOk;
  }
  if (IsTableCell(sig)) node->Signature = kSigTableCell;  // a cell with no table open
  return kRTOk;
}

// A non-rich-text item is loaded as one text run holding its value as text.
RTStatus LoadTextItem(CDLoadContext* context, uint32_t note, const char* itemName) {
  LSXLsiSession* session = context->Session;
  CDRecordList_Info* list = context->List;
  if (session == nullptr) return kRTBadArgument;
  size_t textLength = 0;
  const plat::Status st =
      plat::ItemToText(note, itemName, ';', session->TextBuffer, sizeof session->TextBuffer, &textLength);
  if (st != plat::kOK) return st;
  const uint32_t length = static_cast<uint32_t>(textLength + kTextRunFixedSize);

  CDSegment_Info* segment = AppendSegment(session, list);
  if (segment == nullptr) return kRTNoMemory;
  segment->Length = length;
  segment->FirstSequence = 1;
  segment->LastSequence = 1;

  CDRecordNode* node = NewArenaRecordNode(list, nullptr, length);
  if (node == nullptr) {
    ServerLog("Out of memory at CDR4150", kRTNoMemory);
    return kRTNoMemory;
  }
  static constexpr uint8_t kDefaultTemplate[kTextRunFixedSize] = {0x85, 0xFF, 8, 0, 1, 0, 0, 10};
  const uint8_t* templ =
      (context->Item != nullptr && context->Item->State != nullptr) ? context->Item->State->TextTemplate : kDefaultTemplate;
  std::memcpy(node->Data, templ, kTextRunFixedSize);
  plat::PutU16(node->Data, kSigTextRun);
  plat::PutU16(node->Data + 2, static_cast<uint16_t>(length));
  std::memcpy(node->Data + kTextRunFixedSize, session->TextBuffer, textLength);
  node->Signature = kSigTextRun;
  context->Sequence = 1;
  LinkLoadedNode(context, node);
  list->LastNode = node;
  return kRTOk;
}

// Takes the value at the list's current value position and makes its segment: a copy in a pool block,
// or, when the load borrows or reads in place, the stored value itself, locked until the list is
// freed (borrowed) or its records are read (in place).
RTStatus TakeInstance(CDLoadContext* context) {
  CDRecordList_Info* list = context->List;
  LSXLsiSession* session = context->Session;
  // Only borrowed records may be changed where they lie: every other load reads the value as it lies
  // (a value the note refers to, such as a mapped file's bytes, is not copied into the note for it).
  uint32_t dataLength = 0;
  const uint8_t* data = nullptr;
  uint8_t* start = nullptr;
  if (context->Borrow) {
    start = plat::LockValue(list->ValueBlock);
    if (start == nullptr) return plat::kErrBadHandle;
  } else {
    data = plat::LockValueData(list->ValueBlock, &dataLength);
    if (data == nullptr) return plat::kErrBadHandle;
    list->ValueLength = 2 + dataLength;
  }
  const bool locked = context->Borrow || context->InPlace;
  if (!locked) {
    start = static_cast<uint8_t*>(AllocatePoolMemory(session, POOL_HERE, 2 + dataLength, 0));
    if (start != nullptr) {
      plat::PutU16(start, list->DataType);
      std::memcpy(start + 2, data, dataLength);
    }
    plat::UnlockValue(list->ValueBlock);
    if (start == nullptr) return kRTNoMemory;
  } else if (!context->Borrow) {
    // Read in place: the records are copied out of the value one by one, never written there.
    start = const_cast<uint8_t*>(data);
  }
  const bool first = list->FirstSegment == nullptr;
  CDSegment_Info* segment = AppendSegment(session, list);
  if (segment == nullptr) {
    if (locked)
      plat::UnlockValue(list->ValueBlock);
    else
      FreePoolMemory(session, start);
    return kRTNoMemory;
  }
  if (locked) segment->Locked = list->ValueBlock;
  list->ValueCopy = start;
  list->ValueCopyOffset = data != nullptr && locked ? 2 : 0;
  segment->Start = start;
  segment->Cursor = start;
  if (first) segment->FirstSequence = 1;
  if (data != nullptr && locked) {
    // The data alone, without the data-type word.
    segment->Length = dataLength;
    list->Remaining = dataLength;
    list->ReadPosition = start;
    return kRTOk;
  }
  segment->Length = list->ValueLength;
  // Past the value's data-type word.
  list->Remaining = list->ValueLength >= 2 ? list->ValueLength - 2 : 0;
  list->ReadPosition = start + (list->ValueLength >= 2 ? 2 : list->ValueLength);
  return kRTOk;
}

// Every record of the instance has its own copy (or points into the locked value) now: a value copy
// goes back to the pool, where the next instance takes it again, so that the list never holds a
// second copy of the whole item; a value read in place is unlocked.
void ReleaseInstanceCopy(const CDLoadContext* context) {
  CDRecordList_Info* list = context->List;
  CDSegment_Info* segment = list->LastSegment;
  if (segment == nullptr || segment->Start == nullptr || segment->Start != list->ValueCopy) return;
  if (plat::IsNullBlockId(segment->Locked)) {
    FreePoolMemory(context->Session, segment->Start);
  } else if (!context->Borrow) {
    plat::UnlockValue(segment->Locked);
    segment->Locked = plat::kNullBlockId;
  }
  segment->Start = nullptr;
  segment->Cursor = nullptr;
  list->ValueCopy = nullptr;
  list->ValueCopyOffset = 0;
  list->ReadPosition = nullptr;
}

void TakeItemInfo(CDRecordList_Info* list, const plat::ItemInfo& info) {
  list->ItemBlock = info.Item;
  list->ValueBlock = info.Value;
  list->PreviousItemBlock = info.Item;
  list->DataType = info.DataType;
  list->ValueLength = info.ValueLength;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Nodes

void CDRecordNode::InsertAfter(CDRecordNode* node) {
  if (node == nullptr) return;
  node->Prev = this;
  node->Next = Next;
  if (Next != nullptr) Next->Prev = node;
  Next = node;
}

void CDRecordNode::InitInline(CDRecordSignature signature, uint32_t length, size_t dataSize) {
  ++Sequence;
  Signature = signature;
  Length = length;
  Flags = kNodeOwnsData;
  Data = reinterpret_cast<uint8_t*>(this) + sizeof(CDRecordNode);
  if (dataSize > 0) std::memset(Data, 0, dataSize);
}

CDRecordNode* NewCDRecordNode() {
  if (plat::ShouldFail(plat::FaultPoint::RecordAllocate)) return nullptr;
  return new (std::nothrow) CDRecordNode;
}

void FreeCDRecordNode(CDRecordNode* node) {
  if (node == nullptr) return;
  if ((node->Flags & kNodeOwnsText) != 0 && node->Signature == kSigTextRun && node->Extra != nullptr)
    plat::HeapFree(static_cast<TextRunExtra*>(node->Extra)->Text);
  if ((node->Flags & kNodeOwnsData) != 0) plat::HeapFree(node->Data);
  if ((node->Flags & kNodeInArena) != 0) {
    node->~CDRecordNode();
    return;
  }
  plat::HeapFree(node->Extra);
  delete node;
}

CDRecordNode* NewArenaRecordNode(CDRecordList_Info* list, const uint8_t* record, uint32_t length) {
  if (list == nullptr || plat::ShouldFail(plat::FaultPoint::RecordAllocate)) return nullptr;
  // The node and its record in one piece: the record right behind the node.
  constexpr size_t kNodeSize = (sizeof(CDRecordNode) + 7) / 8 * 8;
  void* mem = ArenaAllocate(&list->Records, kNodeSize + PaddedRecordLength(length));
  if (mem == nullptr) return nullptr;
  auto* node = new (mem) CDRecordNode;
  node->Data = static_cast<uint8_t*>(mem) + kNodeSize;
  if (record != nullptr && length > 0) std::memcpy(node->Data, record, length);
  if (length & 1u) node->Data[length] = 0;
  node->Length = length;
  node->Flags = kNodeInArena;
  return node;
}

TextRunExtra* TextRunExtraOf(const CDRecordNode* node) {
  return (node != nullptr && node->Signature == kSigTextRun) ? static_cast<TextRunExtra*>(node->Extra) : nullptr;
}
TableExtra* TableExtraOf(const CDRecordNode* node) {
  return (node != nullptr && IsTableBegin(node->Signature)) ? static_cast<TableExtra*>(node->Extra) : nullptr;
}
CellExtra* CellExtraOf(const CDRecordNode* node) {
  return (node != nullptr && IsTableCell(node->Signature)) ? static_cast<CellExtra*>(node->Extra) : nullptr;
}
GraphicExtra* GraphicExtraOf(const CDRecordNode* node) {
  return (node != nullptr && (node->Signature == kSigGraphic || node->Signature == kSigBitmapHeader))
             ? static_cast<GraphicExtra*>(node->Extra)
             : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// A record of the current value can be used where it lies when the byte that pads an odd length is
// there and zero, as in a node's own copy.
bool CanBorrow(const CDRecordList_Info* list, const uint8_t* record, uint32_t length) {
  uint32_t at = 0;
  if (!OffsetInValue(list, record, &at)) return false;
  if ((length & 1u) == 0) return true;
  return at + length < list->ValueLength && record[length] == 0;
}

// A node in the list's arena whose Data is the record where it lies (flags kNodeInArena, kNodeBorrowed).
CDRecordNode* NewBorrowedRecordNode(CDRecordList_Info* list, const uint8_t* record, uint32_t length) {
  if (plat::ShouldFail(plat::FaultPoint::RecordAllocate)) return nullptr;
  void* mem = ArenaAllocate(&list->Records, sizeof(CDRecordNode));
  if (mem == nullptr) return nullptr;
  auto* node = new (mem) CDRecordNode;
  node->Data = const_cast<uint8_t*>(record);
  node->Length = length;
  node->Flags = kNodeInArena | kNodeBorrowed;
  return node;
}

}  // namespace

RTStatus AddLoadedRecord(CDLoadContext* context, const uint8_t* record, CDRecordSignature signature,
                         uint32_t length) {
  if (context == nullptr || context->List == nullptr || record == nullptr) return kRTBadArgument;
  CDRecordList_Info* list = context->List;
  CDSegment_Info* segment = list->LastSegment;

  ++context->Sequence;
  if (segment != nullptr) {
    if (segment->FirstSequence == 0) segment->FirstSequence = context->Sequence;
    segment->LastSequence = context->Sequence;
  }

  if (context->SkipWrappers) {
    const bool textWrapper =
        (signature == kSigBegin || signature == kSigEnd) && length >= 6 && plat::GetU16(record + 4) == kSigTextRun;
    if (textWrapper || signature == kSigColor) {
      Trace("SBR_1 - Step 3");
      return kRTOk;
    }
  }

  CDRecordNode* node = context->Borrow && CanBorrow(list, record, length) ? NewBorrowedRecordNode(list, record, length)
                                                                          : NewArenaRecordNode(list, record, length);
  if (node == nullptr) {
    ServerLog(context->LastNode == nullptr ? "Out of memory at CDR4150" : "Out of memory at CDR4164", kRTNoMemory);
    return kRTNoMemory;
  }
  node->Signature = signature;
  LinkLoadedNode(context, node);
  return AttachExtraBlock(context, node, record);
}

namespace {

std::atomic<uint64_t> g_recordsLoaded{0};
// Records a step of a list read in steps takes, and how many a walk keeps read ahead of the record it
// stands on. The walk's look-ups ahead (the record a BEGIN wraps, the next text run, the paragraph
// reference behind a run of definitions) have no bound: they step with NextLoadingRecord too.
constexpr uint32_t kDefaultLoadStep = 256;
constexpr uint32_t kLoadAhead = 256;
std::atomic<uint32_t> g_loadStep{kDefaultLoadStep};

// Reads the records of the current instance until `*budget` (one a record) runs out; *ended tells
// whether the instance has no more.
RTStatus LoadInstanceRecords(CDLoadContext* context, uint32_t* budget, bool* ended) {
  CDRecordList_Info* list = context->List;
  *ended = false;
  uint64_t loaded = 0;
  RTStatus st = kRTOk;
  while (list->Remaining >= 2) {
    if (*budget == 0) break;
    const uint8_t* at = list->ReadPosition;
    // Zero padding to the end (an empty record header) is how an instance normally ends; only a
    // record that does not fit the value truncates it.
    if (std::all_of(at, at + list->Remaining, [](uint8_t b) { return b == 0; })) {
      list->ReadPosition += list->Remaining;
      list->Remaining = 0;
      break;
    }
    uint32_t length = 0;
    CDRecordSignature signature = 0;
    if (ReadCDRecordHeader(at, list->Remaining, &length, &signature) != kRTOk) {
      list->Truncated = 1;
      *ended = true;
      break;
    }
    list->RecordLength = length;
    list->RecordSignature = signature;
    // A length that cannot be the record's ends the instance as an empty header does.
    if (length < HeaderSizeOf(HeaderFormOf(at[1])) || length > list->Remaining) {
      if (EngineTraceLevel > 2)
        ServerLog("GSBR - Error: record_length=%ld record_type=%ld data_=%ld", kRTOk, static_cast<long>(length),
                  static_cast<long>(signature), AddressAsLong(at));
      list->Truncated = 1;
      *ended = true;
      break;
    }
    st = AddLoadedRecord(context, at, signature, length);
    if (st != kRTOk) break;
    ++loaded;
    --*budget;
    const uint32_t step = PaddedRecordLength(length);
    if (step >= list->Remaining) {
      list->ReadPosition += list->Remaining;
      list->Remaining = 0;
    } else {
      list->ReadPosition += step;
      list->Remaining -= step;
      if (list->Remaining < 2) list->Remaining = 0;
    }
  }
  if (list->Remaining < 2) *ended = true;
  g_recordsLoaded.fetch_add(loaded, std::memory_order_relaxed);
  return st;
}

// The stages of a load: the item's first value to find, a value to take, its records to read, done.
constexpr uint8_t kLoadFirstValue = 0;
constexpr uint8_t kLoadTakeValue = 1;
constexpr uint8_t kLoadRecords = 2;
constexpr uint8_t kLoadDone = 3;

// Reads the item's records into the context's list, value after value, until `budget` records are
// read or the item ends (the stage is then kLoadDone): 0, or the status that stopped the load (done).
RTStatus LoadSteps(CDLoadContext* context, uint32_t budget) {
  CDRecordList_Info* list = context->List;
  RTStatus st = kRTOk;
  while (context->Stage != kLoadDone && (budget > 0 || context->Stage != kLoadRecords)) {
    if (context->Stage == kLoadFirstValue) {
      plat::ItemInfo info{};
      if (plat::ItemInfoFirst(context->Note, context->ItemName, &info) != plat::kOK) {
        context->Stage = kLoadDone;
        break;
      }
      TakeItemInfo(list, info);
      if (EngineTraceLevel > 2)
        ServerLog("SBR - Step 2: Remaining length=%ld", kRTOk,
                  static_cast<long>(info.ValueLength >= 2 ? info.ValueLength - 2 : 0));
      Trace("SIAR - Step 2");
      if (info.DataType != plat::kTypeRichText) {
        st = LoadTextItem(context, context->Note, context->ItemName);
        context->Stage = kLoadDone;
        break;
      }
      Trace("SIAR - Step 3");
      context->Stage = kLoadTakeValue;
    } else if (context->Stage == kLoadTakeValue) {
      st = TakeInstance(context);
      if (st != kRTOk) {
        ReleaseInstanceCopy(context);
        context->Stage = kLoadDone;
        break;
      }
      context->Stage = kLoadRecords;
    } else {
      bool ended = false;
      st = LoadInstanceRecords(context, &budget, &ended);
      if (st == kRTOk && !ended) break;  // the budget is spent
      ReleaseInstanceCopy(context);
      if (st != kRTOk) {
        context->Stage = kLoadDone;
        break;
      }
      plat::ItemInfo info{};
      const plat::Status next = plat::ItemInfoNext(context->Note, list->PreviousItemBlock, context->ItemName, &info);
      if (next != plat::kOK) {
        if (next != plat::kErrNoSuchItem) st = next;
        context->Stage = kLoadDone;
        break;
      }
      TakeItemInfo(list, info);
      context->Stage = kLoadTakeValue;
    }
  }
  list->LastNode = context->LastNode;
  return st;
}

// A new head for a load, or the given list emptied; null without memory.
CDRecordList_Info* PrepareListHead(LSXLsiSession* session, CDRecordList_Info* list, RTStatus* status) {
  if (list == nullptr) {
    list = new (std::nothrow) CDRecordList_Info{};
    if (list == nullptr) {
      ServerLog("Out of memory at %d in %s", kRTNoMemory, __LINE__, kModule);
      if (status != nullptr) *status = kRTNoMemory;
    }
    return list;
  }
  FreeCDRecordList(session, list);
  *list = CDRecordList_Info{};
  return list;
}

void StartLoad(CDLoadContext* context, TavloRTItem* item, CDRecordList_Info* list, uint32_t note,
               const char* itemName) {
  context->Session = item->Session;
  context->Item = item;
  context->Borrow = item->State != nullptr && item->State->BorrowStoredRecords != 0;
  context->List = list;
  context->Note = note;
  context->ItemName = itemName;
  context->Stage = kLoadFirstValue;
  list->Note = note;
  list->ItemName = itemName;
}

}  // namespace

RTStatus LoadCDRecordInstance(CDLoadContext* context) {
  if (context == nullptr || context->List == nullptr) return kRTBadArgument;
  uint32_t budget = UINT32_MAX;
  bool ended = false;
  return LoadInstanceRecords(context, &budget, &ended);
}

uint64_t RecordsLoaded() { return g_recordsLoaded.load(std::memory_order_relaxed); }
void SetRecordLoadStep(uint32_t records) {
  g_loadStep.store(records != 0 ? records : kDefaultLoadStep, std::memory_order_relaxed);
}
uint32_t RecordLoadStep() { return g_loadStep.load(std::memory_order_relaxed); }

CDRecordList_Info* LoadCDRecordList(TavloRTItem* item, int skipWrappers, CDRecordList_Info* list, int textView,
                                    int translatedText, uint32_t note, const char* itemName, RTStatus* status) {
  if (status != nullptr) *status = kRTOk;
  if (item == nullptr) return nullptr;
  Trace("SIAR - IN");
  if (note == 0) {
    note = item->NoteHandle;
    itemName = item->ItemName;
  }
  if (note == 0 || itemName == nullptr || itemName[0] == '\0') {
    Trace("SIAR - OUT");
    return nullptr;
  }
  LSXLsiSession* session = item->Session;
  // A list made here goes back with its nodes when the load is left by an exception (an allocation
  // that throws), so that nothing of it outlives the call that failed.
  struct MadeHere {
    LSXLsiSession* Session;
    CDRecordList_Info* List = nullptr;
    ~MadeHere() {
      if (List != nullptr) {
        FreeCDRecordList(Session, List);
        delete List;
      }
    }
  } madeHere{session};
  const bool made = list == nullptr;
  list = PrepareListHead(session, list, status);
  if (list == nullptr) return nullptr;
  if (made) madeHere.List = list;

  CDLoadContext context;
  StartLoad(&context, item, list, note, itemName);
  context.SkipWrappers = skipWrappers;
  context.TextView = textView;
  context.TranslatedText = translatedText;
  Trace("SIAR - Step 1");
  const RTStatus st = LoadSteps(&context, UINT32_MAX);
  Trace("SIAR - Step 4");
  if (EngineTraceLevel > 2)
    ServerLog("SBR - Step 35 (Oot): Remaining length=%ld record_length=%ld record_type=%ld data_=%ld", kRTOk,
              static_cast<long>(list->Remaining), static_cast<long>(list->RecordLength),
              static_cast<long>(list->RecordSignature), AddressAsLong(list->ReadPosition));
  Trace("SIAR - OUT");
  if (status != nullptr) *status = st;
  madeHere.List = nullptr;
  return list;
}

CDRecordList_Info* LoadCDRecordListInSteps(TavloRTItem* item, uint32_t records, RTStatus* status) {
  if (status != nullptr) *status = kRTOk;
  if (item == nullptr || item->NoteHandle == 0 || item->ItemName == nullptr || item->ItemName[0] == '\0')
    return nullptr;
  LSXLsiSession* session = item->Session;
  CDRecordList_Info* list = PrepareListHead(session, nullptr, status);
  if (list == nullptr) return nullptr;
  auto* context = new (std::nothrow) CDLoadContext;
  if (context == nullptr) {
    delete list;
    if (status != nullptr) *status = kRTNoMemory;
    return nullptr;
  }
  StartLoad(context, item, list, item->NoteHandle, item->ItemName);
  context->InPlace = true;
  plat::ItemInfo info{};
  for (plat::Status found = plat::ItemInfoFirst(context->Note, context->ItemName, &info); found == plat::kOK;
       found = plat::ItemInfoNext(context->Note, info.Item, context->ItemName, &info))
    context->ItemBytes += info.ValueLength;
  list->Pending = context;
  const RTStatus st = LoadMoreRecords(list, records > UINT32_MAX - kLoadAhead ? UINT32_MAX : records + kLoadAhead);
  if (status != nullptr) *status = st;
  return list;
}

RTStatus LoadMoreRecords(CDRecordList_Info* list, uint32_t records) {
  if (list == nullptr || list->Pending == nullptr) return kRTOk;
  CDLoadContext* context = list->Pending;
  const RTStatus st = LoadSteps(context, records);
  if (context->Stage == kLoadDone) {
    list->Pending = nullptr;
    delete context;
  }
  if (st != kRTOk) list->StepFailure = st;
  return st;
}

uint32_t ExpectedRecordCount(const CDRecordList_Info* list) {
  if (list == nullptr) return 0;
  const uint64_t held = list->LastNode != nullptr ? list->LastNode->Sequence : 0;
  if (list->Pending == nullptr) return static_cast<uint32_t>(held);
  // The shortest record takes 2 bytes with its header, the common ones 4 or more.
  const uint64_t most = held + list->Pending->ItemBytes / 4;
  return static_cast<uint32_t>(std::min<uint64_t>(most, UINT32_MAX));
}

CDRecordNode* NextLoadingRecord(CDRecordList_Info* list, CDRecordNode* node) {
  if (node == nullptr) return nullptr;
  if (RecordsPending(list) && list->StepFailure == kRTOk) {
    const uint32_t ahead = list->LastNode != nullptr && node->Next != nullptr ? list->LastNode->Sequence - node->Sequence : 0;
    if (ahead < kLoadAhead) LoadMoreRecords(list, kLoadAhead - ahead + RecordLoadStep());
  }
  return node->Next;
}

// ---------------------------------------------------------------------------------------------
// Freeing

RTStatus FreeCDRecordNodes(LSXLsiSession* session, CDRecordList_Info* list) {
  if (list == nullptr) return kRTOk;
  for (CDRecordNode* node = list->FirstNode; node != nullptr;) {
    CDRecordNode* next = node->Next;
    FreeCDRecordNode(node);
    node = next;
  }
  list->FirstNode = nullptr;
  list->LastNode = nullptr;
  for (CDSegment_Info* segment = list->FirstSegment; segment != nullptr;) {
    CDSegment_Info* next = segment->Next;
    if (!plat::IsNullBlockId(segment->Locked)) {
      // Borrowed: the value is the note's. Its locks end with the list.
      if (list->ValueCopy == segment->Start) list->ValueCopy = nullptr;
      plat::UnlockValue(segment->Locked);
    } else if (segment->Start != nullptr) {
      // The head's value copy and read position may lie in this buffer: it is freed once.
      const uint8_t* start = segment->Start;
      if (list->ValueCopy == start) list->ValueCopy = nullptr;
      if (list->ReadPosition >= start && list->ReadPosition <= start + segment->Length) list->ReadPosition = nullptr;
      FreePoolMemory(session, segment->Start);
    }
    FreePoolMemory(session, segment);
    segment = next;
  }
  list->FirstSegment = nullptr;
  list->LastSegment = nullptr;
  ArenaRelease(&list->Records);
  delete list->Pending;
  list->Pending = nullptr;
  return kRTOk;
}

void FreeCDRecordList(LSXLsiSession* session, CDRecordList_Info* list) {
  if (list == nullptr) return;
  FreeCDRecordNodes(session, list);
  if (list->ValueCopy != nullptr) FreePoolMemory(session, list->ValueCopy);
  list->ValueCopy = nullptr;
  list->ReadPosition = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Writing back

namespace {

RTStatus FillInstances(const CDRecordList_Info* list, uint8_t* buffer, uint32_t capacity, InstanceSink sink,
                       void* context) {
  uint32_t used = 2;
  plat::PutU16(buffer, plat::kTypeRichText);
  for (const CDRecordNode* node = list->FirstNode; node != nullptr; node = node->Next) {
    const uint32_t padded = PaddedRecordLength(node->Length);
    // A record no instance can hold, or a node without its record, cannot be written. The length is
    // tested before its padding too: the padded form of the largest 32-bit length wraps to 0.
    if (node->Length > capacity - 2 || padded > capacity - 2 || (node->Data == nullptr && node->Length > 0))
      return kRTNoMemory;
    if (used > 2 && used + node->Length > kInstanceFillLimit) {
      const RTStatus st = sink(buffer, used, context);
      if (st != kRTOk) return st;
      used = 2;
    }
    if (node->Length > 0) std::memcpy(buffer + used, node->Data, node->Length);
    if (node->Length & 1u) buffer[used + node->Length] = 0;
    used += padded;
  }
  if (used > 2) return sink(buffer, used, context);
  return kRTOk;
}

struct InstanceWriter {
  uint32_t Note;
  const char* ItemName;
  std::vector<plat::BlockId> Written;
};

RTStatus AppendInstance(const uint8_t* value, uint32_t length, void* context) {
  auto* writer = static_cast<InstanceWriter*>(context);
  plat::BlockId at = plat::kNullBlockId;
  const plat::Status st =
      plat::ItemAppend(writer->Note, 0, writer->ItemName, plat::kTypeRichText, value + 2, length - 2, &at);
  if (st != plat::kOK) return st;
  writer->Written.push_back(at);
  return kRTOk;
}

}  // namespace

RTStatus BuildCDRecordInstances(const CDRecordList_Info* list, InstanceSink sink, void* context) {
  if (list == nullptr || sink == nullptr) return kRTBadArgument;
  plat::MemHandle handle = plat::kNullHandle;
  const plat::Status st = plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, kWriteBufferSize, &handle);
  if (st != plat::kOK) return st;
  auto* buffer = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, handle));
  if (buffer == nullptr) {
    plat::MemFree(plat::MemFamily::Block, handle);
    return kRTNoMemory;
  }
  const RTStatus result = FillInstances(list, buffer, kWriteBufferSize, sink, context);
  plat::MemUnlock(plat::MemFamily::Block, handle);
  plat::MemFree(plat::MemFamily::Block, handle);
  return result;
}

RTStatus WriteCDRecordList(CDRecordList_Info* list) {
  if (list == nullptr || list->Note == 0 || list->ItemName == nullptr || list->ItemName[0] == '\0')
    return kRTBadArgument;
  InstanceWriter writer{list->Note, list->ItemName, {}};
  const RTStatus st = BuildCDRecordInstances(list, &AppendInstance, &writer);
  if (st != kRTOk) {
    // A write that stops half-way would leave a cut item: take back what this call appended.
    for (auto it = writer.Written.rbegin(); it != writer.Written.rend(); ++it) plat::ItemDeleteAt(list->Note, *it);
  }
  return st;
}

// ---------------------------------------------------------------------------------------------
// Output segments

RTStatus OpenOutputSegment(OutputStream_Info* stream) {
  if (stream == nullptr || stream->Item == nullptr || stream->Item->State == nullptr) return kRTBadArgument;
  TavloRTItem* item = stream->Item;
  LSXLsiSession* session = stream->Session != nullptr ? stream->Session : item->Session;
  stream->SegmentCapacity = kOutputSegmentCapacity;
  CDRecordList_Info*& list = item->State->OutputList;
  if (list == nullptr) {
    list = new (std::nothrow) CDRecordList_Info{};
    if (list == nullptr) return kRTNoMemory;
    list->Note = item->NoteHandle;
    list->ItemName = item->ItemName;
    list->IsOutputList = 1;
  }
  auto* buffer = static_cast<uint8_t*>(AllocatePoolMemory(session, POOL_HERE, kOutputSegmentCapacity, 0));
  if (buffer == nullptr) return kRTNoMemory;
  list->ReadPosition = buffer;
  list->ValueCopy = buffer;
  list->ValueLength = kOutputSegmentCapacity;
  stream->SegmentStart = buffer;
  stream->SegmentCursor = buffer;
  CDSegment_Info* previous = list->LastSegment;
  CDSegment_Info* segment = AppendSegment(session, list);
  if (segment == nullptr) return kRTNoMemory;
  if (previous == nullptr) {
    segment->FirstSequence = 1;
    segment->LastSequence = 1;
  } else {
    segment->FirstSequence = previous->LastSequence + 1;
    segment->LastSequence = segment->FirstSequence;
  }
  segment->Length = kOutputSegmentCapacity;
  segment->Start = buffer;
  segment->Cursor = buffer;
  return kRTOk;
}

RTStatus CloseOutputSegment(OutputStream_Info* stream) {
  if (stream == nullptr || stream->Item == nullptr || stream->Item->State == nullptr) return kRTBadArgument;
  CDRecordList_Info* list = stream->Item->State->OutputList;
  if (list == nullptr || list->LastSegment == nullptr) return kRTOk;
  list->LastSegment->Length = static_cast<uint32_t>(stream->SegmentCursor - stream->SegmentStart);
  if (list->LastNode != nullptr) list->LastSegment->LastSequence = list->LastNode->Sequence;
  return kRTOk;
}

RTStatus FreeOutputHandles(OutputStream_Info* stream, uint16_t firstIndex) {
  if (stream == nullptr) return kRTOk;
  const uint16_t count =
      stream->SavedOutputCount > kMaxSavedOutputHandles ? kMaxSavedOutputHandles : stream->SavedOutputCount;
  for (uint16_t i = firstIndex; i < count; ++i) {
    if (stream->SavedOutputHandles[i] != plat::kNullHandle) {
      plat::MemFree(plat::MemFamily::Block, stream->SavedOutputHandles[i]);
      stream->SavedOutputHandles[i] = plat::kNullHandle;
    }
  }
  stream->SavedOutputCount = 0;
  if (stream->MainOutputHandle != plat::kNullHandle) {
    plat::MemUnlock(plat::MemFamily::Block, stream->MainOutputHandle);
    plat::MemFree(plat::MemFamily::Block, stream->MainOutputHandle);
    stream->MainOutputHandle = plat::kNullHandle;
  }
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// Walking

CDRecordNode* NextCDRecord(const CDRecordList_Info* list, const CDRecordNode* node) {
  if (list == nullptr) return nullptr;
  return node == nullptr ? list->FirstNode : node->Next;
}

CDRecordNode* PreviousCDRecord(const CDRecordList_Info* list, const CDRecordNode* node) {
  if (list == nullptr || node == nullptr) return nullptr;
  return node->Prev;
}

uint16_t GetRecordItemOffset(const TavloRTItem* /*item*/, const CDSegment_Info* segment, const CDRecordNode* node) {
  RecordOffsetMemo none{};
  uint64_t steps = 0;
  return GetRecordItemOffset(segment, node, &none, &steps);
}

uint16_t GetRecordItemOffset(const CDSegment_Info* segment, const CDRecordNode* node, RecordOffsetMemo* memo,
                             uint64_t* steps) {
  uint32_t offset = 2;
  const uint32_t first = segment != nullptr ? segment->FirstSequence : 0;
  const bool remembered = memo->Node != nullptr && memo->FirstSequence == first;
  for (const CDRecordNode* n = node; n != nullptr; n = n->Prev) {
    if (remembered && n == memo->Node) {
      // The memo's count began here with the same data-type word: take its rest.
      offset += memo->Offset - 2;
      break;
    }
    if (steps != nullptr) ++*steps;
    offset += PaddedRecordLength(n->Length);
    if (n->Sequence <= first) break;
  }
  *memo = RecordOffsetMemo{node, first, offset};
  return static_cast<uint16_t>(offset);
}

void FreeListAndHead(LSXLsiSession* session, CDRecordList_Info*& list) {
  if (list == nullptr) return;
  FreeCDRecordList(session, list);
  delete list;
  list = nullptr;
}

// The pending record list: every record a conversion produces waits here, so that the converter can
// still put records in the middle of what it wrote (a table's cells are filled after its skeleton),
// until the conversion driver replays the list through the appender.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "htmlimport/htmlimport.h"
#include "htmlimport/tables.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/memory.h"
#include "store/arena.h"
#include "store/fontspec.h"
#include "store/signatures.h"

namespace {

constexpr const char* kModule = "html";
constexpr uint32_t kWrapperSize = 6;
// What a run counts in ParagraphBytes beyond its text: its record header and the run break.
constexpr uint32_t kRunOverhead = 20;
constexpr uint8_t kDefaultTextPoints = 12;

RTStatus NoMemory(int line) {
  ServerLog("Out of memory at %d in %s", kRTNoMemory, line, kModule);
  return kRTNoMemory;
}

// A node with room for dataSize bytes of record right behind it, in one piece of the import's arena
// (flag kNodeInArena: freeing it leaves the memory to the arena, released with the pending list), or
// on the heap without an arena (flag kNodeOwnsData). The record bytes are not cleared. Null without
// memory; the node and its record answer to the same injected failures as the heap blocks they
// replace.
CDRecordNode* NewPendingNode(Arena* arena, uint32_t dataSize) {
  if (arena == nullptr) {
    CDRecordNode* node = NewCDRecordNode();
    if (node == nullptr) return nullptr;
    node->Data = static_cast<uint8_t*>(plat::HeapAllocate(dataSize));
    if (node->Data == nullptr) {
      delete node;
      return nullptr;
    }
    node->Flags = kNodeOwnsData;
    return node;
  }
  if (plat::ShouldFail(plat::FaultPoint::RecordAllocate) || plat::ShouldFail(plat::FaultPoint::HeapAllocate))
    return nullptr;
  constexpr size_t kNodeSize = (sizeof(CDRecordNode) + 7) / 8 * 8;
  void* memory = ArenaAllocate(arena, kNodeSize + dataSize);
  if (memory == nullptr) return nullptr;
  auto* node = new (memory) CDRecordNode;
  node->Data = static_cast<uint8_t*>(memory) + kNodeSize;
  node->Flags = kNodeInArena;
  return node;
}

// A node holding an even-sized, zero-padded copy of the record; null without memory.
CDRecordNode* CopyRecord(Arena* arena, const uint8_t* record, uint16_t signature, uint32_t length) {
  const uint32_t padded = PaddedRecordLength(length);
  CDRecordNode* node = NewPendingNode(arena, padded > 0 ? padded : 2);
  if (node == nullptr) return nullptr;
  if (length > 0 && record != nullptr) {
    std::memcpy(node->Data, record, length);
    std::memset(node->Data + length, 0, (padded > 0 ? padded : 2) - length);
  } else {
    std::memset(node->Data, 0, padded > 0 ? padded : 2);
  }
  node->Signature = signature;
  node->Length = length;
  return node;
}

// Links a new node where the context says: after the insertion point (which advances to it), else at
// the end; the tail is kept at the true end and the head at the true start.
void LinkPendingNode(HTMLImport_Info* import, CDRecordNode* node) {
  CDRecordNode* head = import->HeadInsertion;
  import->HeadInsertion = nullptr;
  if (import->InsertionPoint == nullptr && head != nullptr && head == import->PendingHead) {
    // Records go on where the removed first node stood: ahead of the present head.
    node->Next = head;
    head->Prev = node;
    import->PendingHead = node;
    import->InsertionPoint = node;
  } else if (import->InsertionPoint != nullptr) {
    import->InsertionPoint->InsertAfter(node);
    import->InsertionPoint = node;
    if (import->PendingTail != nullptr) {
      while (import->PendingTail->Next != nullptr) import->PendingTail = import->PendingTail->Next;
    } else {
      import->PendingTail = import->PendingHead = node;
      while (import->PendingHead->Prev != nullptr) import->PendingHead = import->PendingHead->Prev;
      while (import->PendingTail->Next != nullptr) import->PendingTail = import->PendingTail->Next;
    }
  } else if (import->PendingTail != nullptr) {
    while (import->PendingTail->Next != nullptr) import->PendingTail = import->PendingTail->Next;
    import->PendingTail->InsertAfter(node);
    import->PendingTail = node;
  } else {
    import->PendingHead = import->PendingTail = node;
  }
  import->LastAppended = node;
}

RTStatus AppendWrapper(uint8_t kind, uint16_t signature, uint16_t version, HTMLImport_Info* import) {
  uint8_t record[kWrapperSize] = {kind, static_cast<uint8_t>(kWrapperSize)};
  plat::PutU16(record + 2, version);
  plat::PutU16(record + 4, signature);
  return AppendPendingRecord(record, kind, kWrapperSize, import);
}

}  // namespace

RTStatus AppendPendingRecord(const uint8_t* record, uint16_t signature, uint32_t length, HTMLImport_Info* import) {
  if (import == nullptr || (record == nullptr && length > 0)) return kRTBadArgument;
  CDRecordNode* node = CopyRecord(&import->PendingArena, record, signature, length);
  if (node == nullptr) {
    import->RecordLost = 1;
    return NoMemory(__LINE__);
  }
  LinkPendingNode(import, node);
  return kRTOk;
}

namespace {

CDRecordNode* MakeTextRecordIn(Arena* arena, const char* text, uint16_t length, const uint8_t* fontTemplate,
                               bool rightToLeft) {
  if (text == nullptr) length = 0;
  const uint32_t size = kTextRunFixedSize + length;
  // Even-sized and zero-padded, as every pending node: the list is replayed by padded lengths.
  const uint32_t padded = PaddedRecordLength(size);
  CDRecordNode* node = NewPendingNode(arena, padded);
  if (node == nullptr) {
    NoMemory(__LINE__);
    return nullptr;
  }
  uint8_t* data = node->Data;
  data[padded - 1] = 0;
  if (fontTemplate != nullptr) {
    std::memcpy(data, fontTemplate, kTextRunFixedSize);
  } else {
    std::memset(data, 0, kTextRunFixedSize);
    data[4 + kFontIDFace] = 1;
    data[4 + kFontIDPointSize] = kDefaultTextPoints;
  }
  const uint16_t signature = rightToLeft ? kSigBidiTextRun : kSigTextRun;
  plat::PutU16(data, signature);
  plat::PutU16(data + 2, static_cast<uint16_t>(size));
  if (length > 0) std::memcpy(data + kTextRunFixedSize, text, length);
  node->Signature = signature;
  node->Length = size;
  node->Sequence = 1;
  return node;
}

}  // namespace

CDRecordNode* MakeTextRecord(const char* text, uint16_t length, const uint8_t* fontTemplate, bool rightToLeft) {
  return MakeTextRecordIn(nullptr, text, length, fontTemplate, rightToLeft);
}

RTStatus AppendPendingText(const char* text, uint16_t length, const uint8_t* fontTemplate, HTMLImport_Info* import) {
  if (import == nullptr) return kRTBadArgument;
  import->ParagraphBytes += length + kRunOverhead;
  CDRecordNode* node = MakeTextRecordIn(&import->PendingArena, text, length, fontTemplate, import->RightToLeft != 0);
  // Nothing linked without memory: a failure, never a silent success.
  if (node == nullptr) {
    import->RecordLost = 1;
    return kRTNoMemory;
  }
  LinkPendingNode(import, node);
  return kRTOk;
}

RTStatus AppendPendingBegin(uint16_t signature, uint16_t version, HTMLImport_Info* import) {
  return AppendWrapper(static_cast<uint8_t>(kSigBegin), signature, version, import);
}

RTStatus AppendPendingEnd(uint16_t signature, uint16_t version, HTMLImport_Info* import) {
  return AppendWrapper(static_cast<uint8_t>(kSigEnd), signature, version, import);
}

RTStatus AppendRecordToList(const uint8_t* record, uint16_t signature, uint32_t length, CDRecordList_Info* list) {
  if (list == nullptr || (record == nullptr && length > 0)) return kRTBadArgument;
  CDRecordNode* node = CopyRecord(nullptr, record, signature, length);
  if (node == nullptr) return NoMemory(__LINE__);
  if (list->LastNode != nullptr) {
    list->LastNode->InsertAfter(node);
  } else {
    list->FirstNode = node;
  }
  list->LastNode = node;
  return kRTOk;
}

CDRecordNode* DeletePendingNode(HTMLImport_Info* import, CDRecordNode* node) {
  if (import == nullptr || node == nullptr) return nullptr;
  CDRecordNode* next = node->Next;
  CDRecordNode* prev = node->Prev;
  if (prev != nullptr) prev->Next = next;
  if (next != nullptr) next->Prev = prev;
  if (import->PendingHead == node) import->PendingHead = next;
  if (import->PendingTail == node) import->PendingTail = prev;
  // Records go on where the removed one stood; the last appended is the one before it. A removed
  // first node leaves no node to go after: the next record goes ahead of the new head.
  if (import->InsertionPoint == node) {
    import->InsertionPoint = prev;
    if (prev == nullptr) import->HeadInsertion = next;
  }
  if (import->HeadInsertion == node) import->HeadInsertion = next;
  if (import->LastAppended == node) import->LastAppended = prev;
  for (CDRecordNode*& definition : import->ListDefinitions)
    if (definition == node) definition = nullptr;
  if (IsTableCell(node->Signature) || IsTableEnd(node->Signature)) ForgetTableRecord(import, node);
  node->Next = node->Prev = nullptr;
  FreeCDRecordNode(node);
  return next;
}

void FreePendingList(HTMLImport_Info* import) {
  if (import == nullptr) return;
  CDRecordNode* node = import->PendingHead;
  if (node == nullptr) node = import->PendingTail;
  while (node != nullptr && node->Prev != nullptr) node = node->Prev;
  while (node != nullptr) {
    CDRecordNode* next = node->Next;
    FreeCDRecordNode(node);
    node = next;
  }
  import->PendingHead = import->PendingTail = import->InsertionPoint = import->LastAppended = nullptr;
  import->HeadInsertion = nullptr;
  for (CDRecordNode*& definition : import->ListDefinitions) definition = nullptr;
  for (HTMLNode_Info*& table : import->IndexedTables) table = nullptr;
  ArenaRelease(&import->PendingArena);
}

CDRecordNode* FirstPendingRecord(const HTMLImport_Info* import) {
  if (import == nullptr) return nullptr;
  CDRecordNode* first = import->PendingTail != nullptr ? import->PendingTail : import->PendingHead;
  while (first != nullptr && first->Prev != nullptr) first = first->Prev;
  return first;
}

RTStatus ReplayPendingList(HTMLImport_Info* import, RTStatus (*replay)(const CDRecordNode* node, void* context),
                           void* context) {
  if (import == nullptr || replay == nullptr) return kRTBadArgument;
  CDRecordNode* first = FirstPendingRecord(import);
  uint32_t sequence = 0;
  for (CDRecordNode* node = first; node != nullptr; node = node->Next) node->Sequence = ++sequence;

  // The records still to hand over in each block of the arena. Without the memory to count them the
  // blocks all go back at the end instead.
  std::vector<ArenaBlockSpan> blocks;
  std::vector<uint32_t> waiting;
  try {
    blocks = ArenaBlockSpans(&import->PendingArena);
    waiting.assign(blocks.size(), 0);
  } catch (const std::bad_alloc&) {
    blocks.clear();
    waiting.clear();
  }
  const auto blockOf = [&](const CDRecordNode* node) -> size_t {
    if ((node->Flags & kNodeInArena) == 0 || blocks.empty()) return blocks.size();
    const auto* at = reinterpret_cast<const uint8_t*>(node);
    auto it = std::upper_bound(blocks.begin(), blocks.end(), at, [](const uint8_t* p, const ArenaBlockSpan& span) {
      return std::less<>()(p, span.Begin);
    });
    if (it == blocks.begin()) return blocks.size();
    --it;
    return std::less<>()(at, it->End) ? static_cast<size_t>(it - blocks.begin()) : blocks.size();
  };
  for (CDRecordNode* node = first; node != nullptr; node = node->Next)
    if (const size_t b = blockOf(node); b < blocks.size()) ++waiting[b];

  // Nothing points into the list but its head while it is handed over, and a record leaves the list
  // before it goes: should replay throw, the list still holds exactly what was not handed over.
  import->InsertionPoint = import->LastAppended = import->HeadInsertion = nullptr;
  for (CDRecordNode*& definition : import->ListDefinitions) definition = nullptr;
  for (HTMLNode_Info*& table : import->IndexedTables) table = nullptr;
  import->PendingHead = first;
  RTStatus result = kRTOk;
  for (CDRecordNode* node = first; node != nullptr;) {
    CDRecordNode* next = node->Next;
    import->PendingHead = next;
    if (next != nullptr) {
      next->Prev = nullptr;
    } else {
      import->PendingTail = nullptr;
    }
    node->Next = nullptr;
    const size_t b = blockOf(node);
    {
      struct Handed {
        CDRecordNode* node;
        ~Handed() { FreeCDRecordNode(node); }
      } handed{node};
      const RTStatus st = replay(node, context);
      if (st != kRTOk && result == kRTOk) result = st;
    }
    if (b < blocks.size() && --waiting[b] == 0) {
      ArenaReleaseBlock(&import->PendingArena, blocks[b].Block);
      blocks[b].Block = nullptr;
    }
    node = next;
  }
  import->PendingHead = import->PendingTail = nullptr;
  ArenaRelease(&import->PendingArena);
  return result;
}

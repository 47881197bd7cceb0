/*
 * Works on a rich-text item's paragraph definitions, table cells and record nodes, with an
 * AlterContext_Info carrying the question in and the answer out. Paragraph work runs over the
 * item's cached record list: a definition is copied out by id, the highest id is noted, or
 * definitions that may share one output are paired into the XMLGen_Info. The cell search reads the
 * stored item values instead, feeding their records to a callback that counts them and reports
 * through number1 to number4. A missing list counts as nothing to do, not as an error.
 */
#include "engine/pabhelpers.h"

#include <algorithm>
#include <cstring>

#include "store/altercontext.h"
#include "htmlgen/xmlgen.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/ods.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

// Also the threshold and neutral value in ExtensionsDiffer, so changing it alters which
// definitions are paired as well as the default definition.
constexpr uint16_t kDefaultMargin = 1440;
constexpr uint16_t kDefaultFirstTab = 720;
// Sizes a stack array; definitions after the 256th in the list take no part in the pairing.
constexpr size_t kMaxCollectedPABs = 256;

// The chunk's item wins over the writer's whenever a chunk is set; the result may be null.
TavloRTItem* ItemOf(const AlterContext_Info* context) {
  if (context->chunk != nullptr) return context->chunk->Item;
  return context->writer.Item;
}

// Null when there is no item, no state or no cached list, so callers need just one test.
CDRecordList_Info* WorkingList(const AlterContext_Info* context) {
  const TavloRTItem* item = ItemOf(context);
  return item != nullptr && item->State != nullptr ? item->State->CachedRecords : nullptr;
}

// A word of a record, 0 when the record is too short to hold it.
uint16_t WordAt(const uint8_t* data, uint32_t length, size_t offset) {
  return data != nullptr && offset + 2 <= length ? plat::GetU16(data + offset) : 0;
}

uint16_t PABIdOf(const CDRecordNode* node) { return WordAt(node->Data, node->Length, kPABIdOffset); }

// The data test matters because OfferDefinition copies from Data without checking it again.
bool IsDefinition(const CDRecordNode* node) { return node->Signature == kSigPABDefinition && node->Data != nullptr; }

// Takes the node into selectedPAB when it is a definition of the asked id not below the one held.
// True when it was taken.
bool OfferDefinition(AlterContext_Info* context, const CDRecordNode* node) {
  if (!IsDefinition(node)) return false;
  const uint16_t id = PABIdOf(node);
  if (context->selectPABID != kSelectAnyPABID && context->selectPABID != id) return false;
  // The held record starts with id 0, so the first match is accepted. An equal id is accepted too,
  // so among definitions of one id the last one visited wins.
  if (id < plat::GetU16(context->selectedPAB + kPABIdOffset)) return false;
  // Clearing first keeps the tail of a longer earlier record, or the defaults, from showing behind
  // a shorter one; a record longer than the buffer is cut.
  std::memset(context->selectedPAB, 0, sizeof context->selectedPAB);
  std::memcpy(context->selectedPAB, node->Data, std::min<size_t>(node->Length, sizeof context->selectedPAB));
  return true;
}

// One stored paragraph definition as the pairing reads it.
struct StoredPAB {
  // Points into the list node's data without owning it, so the list must stay unchanged while the
  // pairing runs.
  const uint8_t* Data;
  uint32_t Length;
  uint16_t Word(size_t offset) const { return WordAt(Data, Length, offset); }
};

// Extension word at offset, 70-based, by L's second flag word: true when the pair is refused.
bool ExtensionsDiffer(const StoredPAB& e, const StoredPAB& l) {
  // L's flags can speak for both records because RenderAlike has already refused pairs whose
  // 0x00FC bits differ.
  const uint16_t flags2 = l.Word(kPABFlags2Offset);
  const auto differ = [&](size_t offset) { return e.Word(offset) != l.Word(offset); };
  if ((flags2 & 0x0004) != 0 && differ(70)) {
    // Unequal words still pass when both are below 1440 and the 0x0100 bits agree: 1000 against
    // 1200 passes, 1000 against 1440 is refused.
    const bool bothSmall = e.Word(70) < kDefaultMargin && l.Word(70) < kDefaultMargin;
    const bool sameKeep = (e.Word(kPABFlags2Offset) & 0x0100) == (flags2 & 0x0100);
    if (!(bothSmall && sameKeep)) return true;
  }
  if ((flags2 & 0x0008) != 0 && differ(72) && (e.Word(72) > 0 || l.Word(72) > 0)) return true;
  // 0 and 1440 count as the same here, so that pair passes while 0 against 720 is refused.
  const auto unusual74 = [](uint16_t w) { return w != 0 && w != kDefaultMargin; };
  if ((flags2 & 0x0010) != 0 && differ(74) && (unusual74(e.Word(74)) || unusual74(l.Word(74)))) return true;
  if ((flags2 & 0x0020) != 0 && differ(76) && (e.Word(76) > 0 || l.Word(76) > 0)) return true;
  if ((flags2 & 0x0040) != 0 && differ(78) && (e.Word(78) > 0 || l.Word(78) > 0)) return true;
  // Only 1 to 99 counts as a percentage: 0 against 100 passes, 50 against 100 is refused.
  const auto percent = [](uint16_t w) { return w >= 1 && w <= 99; };
  if ((flags2 & 0x0080) != 0 && differ(80) && (percent(e.Word(80)) || percent(l.Word(80)))) return true;
  return false;
}

// True when the later definition L may stand for the earlier E in the output.
bool RenderAlike(const StoredPAB& e, const StoredPAB& l, bool respectHidden) {
  // Equal ids are refused since mapping an id to itself would say nothing.
  if (e.Word(kPABIdOffset) == l.Word(kPABIdOffset) || e.Length != l.Length) return false;
  const uint16_t eFlags = e.Word(kPABFlagsOffset);
  const uint16_t lFlags = l.Word(kPABFlagsOffset);
  const uint16_t eFlags2 = e.Word(kPABFlags2Offset);
  const uint16_t lFlags2 = l.Word(kPABFlags2Offset);
  // These bits must agree before anything else is read, which lets the later tests look at L's
  // flags alone to decide which words count.
  if (((eFlags2 ^ lFlags2) & 0x00FC) != 0 || ((eFlags2 ^ lFlags2) & 0x3802) != 0) return false;
  if (((eFlags ^ lFlags) & 0x1400) != 0) return false;
  const auto differ = [&](size_t offset) { return e.Word(offset) != l.Word(offset); };
  if ((lFlags2 & 0x00FC) != 0 &&
      (differ(kPABLeftMarginOffset) || differ(kPABRightMarginOffset) || differ(kPABFirstLineOffset)))
    return false;
  if ((lFlags & 0x1400) == 0 &&
      (differ(kPABLineSpacingOffset) || differ(kPABSpacingBeforeOffset) || differ(kPABSpacingAfterOffset)))
    return false;
  // Two definitions that both carry 0x0800 agree in the first test, so the second is needed to
  // refuse them.
  if (respectHidden && (((eFlags ^ lFlags) & 0xEA70) != 0 || ((eFlags | lFlags) & 0x0800) != 0)) return false;
  if (differ(kPABJustifyOffset)) return false;
  if (l.Length > kPABExtensionOffset && ExtensionsDiffer(e, l)) return false;
  return true;
}

// Walks the records of one stored rich-text value (data-type word first) through the cell
// locator. 257 when the locator stopped; 0 at the end of the value or at a record that cannot be
// read.
RTStatus WalkValueRecords(const uint8_t* value, uint32_t valueLength, AlterContext_Info* context) {
  // Skips the data-type word, so the first record header is read at offset 2.
  uint32_t at = 2;
  while (at < valueLength) {
    uint32_t length = 0;
    CDRecordSignature signature = 0;
    if (ReadCDRecordHeader(value + at, valueLength - at, &length, &signature) != kRTOk) break;
    // A record claiming more bytes than remain would let the callback read past the value; the
    // walk of this value ends here with success.
    if (length > valueLength - at) break;
    const RTStatus st = LocateTargetCellCallback(value + at, signature, length, context);
    if (st != kRTOk) return st;
    // Steps by the padded length, which may land beyond the end after the last record; the loop
    // test allows for that.
    at += PaddedRecordLength(length);
  }
  return kRTOk;
}

}  // namespace

// Fills selectedPAB with a default definition, then lets matching list records replace it, so the
// caller has a usable record even when nothing matches. With kSelectAnyPABID the highest id
// visited wins. If neither direction flag is set, the default stays.
RTStatus SelectCurrentPABDefinition(uint16_t pabID, uint16_t flags, AlterContext_Info* context) {
  if (context == nullptr) return kRTOk;
  context->selectPABID = pabID;
  uint8_t* pab = context->selectedPAB;
  std::memset(pab, 0, sizeof context->selectedPAB);
  plat::PutU16(pab, kSigPABDefinition);
  plat::PutU16(pab + 2, plat::OdsLength(kOdsPABDefinition));
  plat::PutU16(pab + kPABLeftMarginOffset, kDefaultMargin);
  plat::PutU16(pab + kPABFirstLineOffset, kDefaultMargin);
  plat::PutU16(pab + kPABFirstTabOffset, kDefaultFirstTab);

  const CDRecordList_Info* list = WorkingList(context);
  if (list == nullptr) return kRTOk;
  const bool fromCurrent = (flags & kSelectFromCurrent) != 0;
  const bool firstOnly = (flags & kSelectFirstFound) != 0;
  bool found = false;
  if ((flags & kSelectBackward) != 0) {
    for (const CDRecordNode* node = fromCurrent ? context->currentNode : list->LastNode; node != nullptr;
         node = node->Prev) {
      if (OfferDefinition(context, node)) {
        found = true;
        if (firstOnly) break;
      }
    }
  }
  // A backward hit ends the search under kSelectFirstFound; otherwise the forward walk goes on
  // competing with what is already held.
  if ((flags & kSelectForward) != 0 && !(found && firstOnly)) {
    for (const CDRecordNode* node = fromCurrent ? context->currentNode : list->FirstNode; node != nullptr;
         node = node->Next) {
      if (OfferDefinition(context, node) && firstOnly) break;
    }
  }
  return kRTOk;
}

// Only raises nextPABID, which ends as the highest id seen rather than one above it, and keeps its
// value when the list holds no definitions.
void FindHighestPABID(AlterContext_Info* context) {
  if (context == nullptr) return;
  const CDRecordList_Info* list = WorkingList(context);
  if (list == nullptr) return;
  for (const CDRecordNode* node = list->FirstNode; node != nullptr; node = node->Next) {
    if (IsDefinition(node)) context->nextPABID = std::max(context->nextPABID, PABIdOf(node));
  }
}

// Finds the spanning cell that covers the cell at record number targetRecord. On success number1
// and number2 hold that cell's row and column, counted from 1, and number3 and number4 the
// target's own; number1 left at 0 means no spanning cell was found. Records are numbered from 1
// through all instances of the item, so the counter is reset here and not per value.
RTStatus LocateTargetCell(uint16_t targetRecord, AlterContext_Info* context) {
  if (context == nullptr) return kRTBadArgument;
  TavloRTItem* item = ItemOf(context);
  if (item == nullptr) return kRTBadArgument;
  context->dbHandle = item->Database;
  context->scanNoteHandle = item->NoteHandle;
  context->recordCounter = 0;
  context->lastRecordNumber = targetRecord;
  context->number1 = context->number2 = context->number3 = context->number4 = 0;
  // Must be cleared: a zero ErrorNumber is what later tells the callback's deliberate stop from a
  // real error.
  context->writer.ErrorNumber = 0;
  if (item->ItemName == nullptr) return kRTBadArgument;

  plat::ItemInfo info{};
  RTStatus st = plat::ItemInfoFirst(context->scanNoteHandle, item->ItemName, &info);
  bool first = true;
  while (st == kRTOk && (first || context->number1 == 0)) {
    first = false;
    if (info.DataType != plat::kTypeRichText) {
      context->writer.ErrorNumber = kErrorNotRichText;
      st = kRTErrorNumberSet;
      break;
    }
    {
      // The inner block ends this lock's lifetime before the next instance is fetched.
      const plat::LockedValue value(info.Value);
      if (value.Data() == nullptr) {
        st = plat::kErrBadHandle;
        break;
      }
      st = WalkValueRecords(value.Data(), info.ValueLength, context);
    }
    // Past the target's table the answer is final: later instances hold other tables.
    if (st != kRTOk) break;
    st = plat::ItemInfoNext(context->scanNoteHandle, info.Item, item->ItemName, &info);
  }
  // Running out of instances and the callback's stop both count as success; kErrorNotRichText
  // keeps its status because ErrorNumber is then nonzero.
  if (st == kRTNotFound || (st == kRTErrorNumberSet && context->writer.ErrorNumber == 0)) return kRTOk;
  return st;
}

// Counts every record it is given, whatever the signature, since the target is named by its
// position among all of them. kRTErrorNumberSet serves as the stop signal, both when a covering
// cell is found and when the table ends.
RTStatus LocateTargetCellCallback(const uint8_t* record, CDRecordSignature signature, uint32_t length,
                                  AlterContext_Info* context) {
  ++context->recordCounter;
  const uint32_t number = context->recordCounter;
  if ((signature == kSigTableCell || signature == kSigLayoutTableCell) && number >= context->lastRecordNumber &&
      length > kTableCellColumnSpanAt) {
    const int row = record[kTableCellRowAt];
    const int column = record[kTableCellColumnAt];
    const int rowSpan = record[kTableCellRowSpanAt];
    const int columnSpan = record[kTableCellColumnSpanAt];
    if (number == context->lastRecordNumber) {
      context->number3 = static_cast<uint16_t>(row + 1);
      context->number4 = static_cast<uint16_t>(column + 1);
    }
    // A spanning cell covers the target only once the target has shown itself as a cell.
    if ((rowSpan > 1 || columnSpan > 1) && context->number3 != 0) {
      const int targetRow = context->number3;
      const int targetColumn = context->number4;
      // The recorded position is taken as the last row and column covered, with the span reaching
      // back from it. A cell with stored row 4 and rowSpan 3 covers rows 3 to 5 counted from 1. A
      // target that itself spans, with neither span 0, matches at once.
      if (targetRow >= row + 2 - rowSpan && targetRow <= row + 1 && targetColumn >= column + 2 - columnSpan &&
          targetColumn <= column + 1) {
        context->number1 = static_cast<uint16_t>(row + 1);
        context->number2 = static_cast<uint16_t>(column + 1);
        return kRTErrorNumberSet;
      }
    }
    return kRTOk;
  }
  // The first table end after the target settles the search, leaving number1 at 0.
  if ((signature == kSigTableEnd || signature == kSigLayoutTableEnd) && number > context->lastRecordNumber)
    return kRTErrorNumberSet;
  return kRTOk;
}

// Lists pairs in which a later definition (From) can be replaced by an earlier one (To). The count
// is reset even without a list, so old pairs do not linger.
RTStatus FindDuplicatePABDefinitions(AlterContext_Info* context, XMLGen_Info* gen) {
  if (gen == nullptr) return kRTOk;
  gen->ConsolidatedPABIDCount = 0;
  const CDRecordList_Info* list = context != nullptr ? WorkingList(context) : nullptr;
  if (list == nullptr) return kRTOk;
  StoredPAB pabs[kMaxCollectedPABs];
  size_t count = 0;
  for (const CDRecordNode* node = list->FirstNode; node != nullptr && count < kMaxCollectedPABs; node = node->Next) {
    if (IsDefinition(node)) pabs[count++] = {node->Data, node->Length};
  }
  const bool respectHidden = (gen->StyleFlags & StyleFlags::RespectHiddenFormulas) != 0;
  for (size_t e = 0; e < count; ++e) {
    // A later id can be listed more than once: if A, B and C are alike, the entries are B to A, C
    // to A, C to B. The first entry for an id names the earliest match. Pairs beyond the slot
    // limit are dropped.
    for (size_t l = e + 1; l < count && gen->ConsolidatedPABIDCount < kConsolidatedPABIDSlots; ++l) {
      if (!RenderAlike(pabs[e], pabs[l], respectHidden)) continue;
      gen->ConsolidatedPABIDFrom[gen->ConsolidatedPABIDCount] = pabs[l].Word(kPABIdOffset);
      gen->ConsolidatedPABIDTo[gen->ConsolidatedPABIDCount] = pabs[e].Word(kPABIdOffset);
      ++gen->ConsolidatedPABIDCount;
    }
  }
  return kRTOk;
}

// Four signatures open a hotspot and three close one, so the two sets do not match one to one.
int IsHotspotBeginSignature(CDRecordSignature signature) {
  return signature == 0xFF74 || signature == 0xFF7E || signature == 0xFFA9 || signature == 0xFFAD ? 1 : 0;
}

int IsHotspotEndSignature(CDRecordSignature signature) {
  return signature == 0x007F || signature == 0x00AA || signature == 0x00AE ? 1 : 0;
}

int IsHotspotSignature(CDRecordSignature signature) {
  return IsHotspotBeginSignature(signature) != 0 || IsHotspotEndSignature(signature) != 0 ? 1 : 0;
}

// Unlinks and frees the node, returning its successor so that a walk can go on. With a null list
// the neighbours are still joined, but no list ends are updated. Pointers held elsewhere, such as
// a context's currentNode, are not adjusted.
CDRecordNode* DeleteRecordNode(CDRecordList_Info* list, CDRecordNode* node) {
  if (node == nullptr) return nullptr;
  CDRecordNode* next = node->Next;
  CDRecordNode* prev = node->Prev;
  if (prev != nullptr) prev->Next = next;
  if (next != nullptr) next->Prev = prev;
  if (list != nullptr) {
    if (list->FirstNode == node) list->FirstNode = next;
    if (list->LastNode == node) list->LastNode = prev;
  }
  node->Next = node->Prev = nullptr;
  // A bidirectional run's translated text is the node's too; the plain free knows only plain runs'.
  if (node->Signature == kSigBidiTextRun && (node->Flags & kNodeOwnsText) != 0 && node->Extra != nullptr) {
    auto* extra = static_cast<TextRunExtra*>(node->Extra);
    plat::HeapFree(extra->Text);
    // Cleared so that the text just freed cannot be reached again through Extra when the node is
    // freed.
    extra->Text = nullptr;
  }
  FreeCDRecordNode(node);
  return next;
}

// The unsigned factor widens the product: 65535 gives 131070 instead of wrapping at 16 bits.
uint32_t DoubleWord(uint16_t value) { return 2u * value; }

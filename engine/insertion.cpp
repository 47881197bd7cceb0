#include "engine/insertion.h"

#include <cstdio>

#include "builders/hotspots.h"
#include "builders/links.h"
#include "builders/richtextcopy.h"
#include "store/altercontext.h"
#include "engine/actions.h"
#include "engine/alterwalk.h"
#include "engine/appends.h"
#include "engine/importfile.h"
#include "engine/pabhelpers.h"
#include "engine/paragraphs.h"
#include "engine/render.h"
#include "engine/tables.h"
#include "platform/bytes.h"
#include "store/appender.h"
#include "store/elementkind.h"
#include "store/rtchunk.h"
#include "store/session.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

constexpr uint16_t kNodeCheckedFlag = 0x0004;

constexpr uint16_t kCodeWrapInSection = 2404;
constexpr uint16_t kCodeSetHTMLValue = 2422;

constexpr uint16_t kCodeRowKey = 2;
constexpr uint16_t kCodeDocLink = 2387;
constexpr uint16_t kCodeDocLinkAlt = 2388;
constexpr uint16_t kCodeHideFormulaSet = 25;
constexpr uint16_t kCodeMargins = 36;
constexpr uint16_t kCodeRowLabelSet = 42;
constexpr uint16_t kCodeCellColorSet = 2394;
constexpr uint16_t kCodeCellIsMerged = 2601;
constexpr uint16_t kCodeTargetColumn = 2602;
constexpr uint16_t kCodeTargetRow = 2603;
constexpr uint8_t kCellMergedRight = 0x04;
constexpr uint8_t kCellMergedBelow = 0x08;
constexpr size_t kCellFlagsAt = 11;
constexpr uint32_t kPassThroughSize = 8;


// The PassthruHTML getter: whether a pass-through begin comes before any pass-through end from the
// target's first record on.
RTStatus AnswerPassThru(AlterContext_Info* context) {
  const char* answer = "FALSE";
  for (const CDRecordNode* node = context->currentNode; node != nullptr; node = node->Next) {
    if (node->Signature == kSigHTMLBegin) {
      answer = "TRUE";
      break;
    }
    if (node->Signature == kSigHTMLEnd) break;
  }
  LSXLsiSession* session = context->session;
  std::snprintf(session->WorkText, sizeof session->WorkText, "%s", answer);
  return kRTNotFound;
}

RTStatus WritePassThrough(uint16_t signature, AlterContext_Info* context) {
  uint8_t marker[kPassThroughSize] = {};
  plat::PutU16(marker, signature);
  plat::PutU16(marker + 2, static_cast<uint16_t>(kPassThroughSize));
  MarkModified(context);
  return AppendCDRecord(marker, signature, kPassThroughSize, &context->writer);
}

RTStatus StartPassThrough(uint16_t signature, AlterContext_Info* context) {
  if (context->number1 == 0) {
    if (context->writer.passThruOpen == 0 || signature == kSigHTMLEnd) return kRTOk;
    context->passThruClosedAtStart = 1;
    return WritePassThrough(kSigHTMLEnd, context);
  }
  if (context->writer.passThruOpen != 0 || signature == kSigHTMLBegin) return kRTOk;
  return WritePassThrough(kSigHTMLBegin, context);
}

RTStatus EndPassThrough(uint16_t signature, AlterContext_Info* context) {
  if (context->number1 == 0)
    return context->passThruClosedAtStart != 0 && signature != kSigHTMLBegin ? WritePassThrough(kSigHTMLBegin, context)
                                                                             : kRTOk;
  return signature != kSigHTMLEnd ? WritePassThrough(kSigHTMLEnd, context) : kRTOk;
}

// SortByRow: the next row in key order takes the place of the row whose target starts here.
RTStatus PlaceSortedRow(AlterContext_Info* context) {
  if (context->rowKeys == nullptr || context->rowKeyCursor >= context->rowKeyCount) return kRTOk;
  const RowKey_Info& key = context->rowKeys[context->rowKeyCursor];
  context->resultFirst = key.FirstRecord;
  context->resultLast = key.LastRecord;
  const uint32_t counter = context->recordCounter;
  CDRecordNode* node = context->currentNode;
  const RTStatus status = AppendRichTextSource(context->otherChunk, context, 0);
  context->recordCounter = counter;
  context->currentNode = node;
  ++context->rowKeyCursor;
  if (status == kRTOk) MarkModified(context);
  return status;
}

// The cell getters: merged, column and row of the cell that starts the target.
RTStatus AnswerCell(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context) {
  if (!IsTableCell(signature) || length <= kTableCellColumnSpanAt) return kRTOk;
  LSXLsiSession* session = context->session;
  char* out = session->PropertyText;
  const size_t cap = sizeof session->PropertyText;
  const uint8_t flags = record[kCellFlagsAt];
  const bool merged = (flags & (kCellMergedRight | kCellMergedBelow)) != 0;
  if (context->actionCode == kCodeCellIsMerged) {
    const bool spans = record[kTableCellRowSpanAt] > 1 || record[kTableCellColumnSpanAt] > 1;
    std::snprintf(out, cap, "%s", merged || spans ? "TRUE" : "FALSE");
    return kRTOk;
  }
  const bool column = context->actionCode == kCodeTargetColumn;
  if (column ? !merged : (flags & kCellMergedBelow) == 0) {
    std::snprintf(out, cap, "%d", (column ? record[kTableCellColumnAt] : record[kTableCellRowAt]) + 1);
    return kRTOk;
  }
  const uint32_t counter = context->recordCounter;
  CDRecordNode* node = context->currentNode;
  const uint16_t n1 = context->number1, n2 = context->number2, n3 = context->number3, n4 = context->number4;
  const RTStatus status = LocateTargetCell(counter, context);
  // The covering cell when one spans the target's, else the target's own.
  const uint16_t row = context->number1 != 0 ? context->number1 : context->number3;
  const uint16_t col = context->number2 != 0 ? context->number2 : context->number4;
  context->number1 = n1, context->number2 = n2, context->number3 = n3, context->number4 = n4;
  context->recordCounter = counter;
  context->currentNode = node;
  if (status == kRTOk) std::snprintf(out, cap, "%d", column ? col : row);
  return status;
}

// Whether nothing but the records an item's text begins with (definitions, the font table) lies in
// front of the node: a target that starts there takes the item's first paragraph.
bool TargetAtItemStart(const CDRecordNode* node) {
  for (const CDRecordNode* p = node != nullptr ? node->Prev : nullptr; p != nullptr; p = p->Prev)
    if (p->Signature != kSigPABDefinition && p->Signature != kSigFontTable && p->Signature != kSigStyleName)
      return false;
  return node != nullptr;
}

// Remove: the paragraph the removal cut open is closed again before the record that follows it.
RTStatus RepairParagraph(uint16_t signature, AlterContext_Info* context) {
  OutputStream_Info* w = &context->writer;
  const bool dropped = context->droppedParagraphMark != 0;
  context->droppedParagraphMark = 0;
  // The target took no paragraph record or reference with it: the text around it is one paragraph
  // still, in the paragraph state it had.
  if (!dropped) return kRTOk;
  // A cell or a table's end closes the paragraph of the cell before it; a record that goes too (the
  // end of a table whose last row went) leaves the repair to what follows it.
  if ((IsTableCell(signature) || IsTableEnd(signature)) && w->OutputTableDepth > 0) return kRTOk;
  CDRecordNode* next = context->currentNode;
  // The first record behind the target: the one the target closed at, or the one after it when the
  // target took that record too (an element that ends with its own record).
  CDRecordNode* follow = next != nullptr && next == context->lastRemovedNode ? next->Next : next;
  // The target ran to the item's end: nothing behind it is left to repair.
  if (follow == nullptr) return kRTOk;
  if (next == follow && (next->Flags & kNodeTouched) != 0) return kRTOk;
  // A paragraph that states its own definition follows: a reference written in front of it would
  // change the paragraph before the target, which the removal leaves as it was.
  if (follow->Signature == kSigParagraph) {
    const CDRecordNode* after = follow->Next;
    while (after != nullptr && after->Signature == kSigPABDefinition) after = after->Next;
    const bool ownReference = after != nullptr && after->Signature == kSigPABReference;
    // The target took the item's first paragraph: the break behind it goes too, so that the next
    // paragraph is the first (the first paragraph has no paragraph record).
    if (context->removalAtItemStart != 0) {
      follow->Flags |= kNodeTouched;
      return ownReference ? kRTOk
                          : AppendCDRecord(context->currentPABRef, kSigPABReference, sizeof context->currentPABRef, w);
    }
    if (ownReference) return kRTOk;
  }
  // The target ended with the end of a table that stays: the records behind it are as they were.
  if (IsTableEnd(next->Signature) && (next->Flags & kNodeKept) != 0)
    return kRTOk;
  if (signature == kSigTableBegin || signature == kSigHotspotBegin) {
    // A reference behind what the paragraph before shows would begin an empty paragraph of its own in
    // front of the table: the paragraph record alone ends that paragraph, in the look in force.
    const bool shown = w->ParagraphShown != 0;
    RTStatus status =
        shown ? kRTOk : AppendCDRecord(context->currentPABRef, kSigPABReference, sizeof context->currentPABRef, w);
    if (status == kRTOk) status = AppendCDRecord(context->paragraphRecord, kSigParagraph, 2, w);
    return status;
  }
  bool sectionEnd = false;
  bool hotspotEnd = false;
  if (signature == kSigHotspotEnd) {
    hotspotEnd = true;
    for (const CDRecordNode* p = context->currentNode != nullptr ? context->currentNode->Prev : nullptr; p != nullptr;
         p = p->Prev) {
      if (p->Signature == kSigHotspotBegin || p->Signature == kSigV4HotspotBegin || p->Signature == kSigV5HotspotBegin)
        break;
      if (p->Signature == kSigSectionBar) {
        sectionEnd = true;
        hotspotEnd = false;
        break;
      }
    }
  }
  RTStatus status = kRTOk;
  if (signature == kSigTableEnd || signature == kSigTableBegin || signature == kSigLayoutTableEnd ||
      signature == kSigLayoutTableBegin || signature == kSigHotspotBegin || sectionEnd)
    status = AppendCDRecord(context->paragraphRecord, kSigParagraph, 2, w);
  if (status == kRTOk && !IsTableCell(signature) && signature != kSigGraphic && !hotspotEnd)
    status = AppendCDRecord(context->currentPABRef, kSigPABReference, sizeof context->currentPABRef, w);
  return status;
}

}  // namespace

RTStatus AlterCommandAtStart(const uint8_t* record, uint16_t signature, uint32_t length,
                             AlterContext_Info* context) {
  if (record == nullptr || context == nullptr || context->session == nullptr) return kRTBadArgument;
  context->atTargetStart = 1;

  RTStatus status = kRTOk;
  if (context->modifies && context->pendingStart != 0 && context->pendingStart < context->recordCounter)
    status = WritePendingRecords(context, context->recordCounter, 0);
  if (status != kRTOk) return status;

  RTSessionState* state = context->session->State;
  switch (context->actionCode) {
    case kActionRemove:
      context->removalAtItemStart = TargetAtItemStart(context->currentNode) ? 1 : 0;
      return kRTOk;
    case 1:
      if (context->number1 == kPresenceExists && context->chunk != nullptr) context->chunk->Status = kRTNothingToSave;
      if (context->number1 == kPresenceProbe) state->QueryLastTarget = context->recordCounter;
      return kRTOk;
    case 47:
      return AnswerPassThru(context);
    case 54:
      if (context->currentNode != nullptr)
        context->currentNode->Flags = static_cast<uint16_t>(context->currentNode->Flags & ~kNodeCheckedFlag);
      return kRTOk;
    case 2330:
      state->QueryRecordType = signature;
      return kRTOk;
    case 2615:
      if (context->hotspotDepth > 0) ++state->QueryValue;
      return kRTOk;
    case kCodeRowKey:
      return AddRowKey(context);
    case kCodeHideFormulaSet:
      return StartHideFormula(record, signature, context);
    case kCodeRowLabelSet:
      context->targetTableDepth = context->openTables;
      return kRTOk;
    case kActionSetPassthruHTML:
      return StartPassThrough(signature, context);
    case kActionAppendRow:
      // The table the target starts in, or (a table target) the table it starts: openTables counts the
      // table from its first record on, and its end is met with one table fewer open.
      context->targetTableDepth = context->openTables;
      context->targetFirstRecord = context->recordCounter;
      return kRTOk;
    case kActionChangeParagraph:
      return StartParagraphChange(record, signature, context);
    case kCodeCellColorSet:
      context->answered = 0;
      return kRTOk;
    case kActionSortRows:
      return PlaceSortedRow(context);
    case kCodeDocLink:
    case kCodeDocLinkAlt:
      MarkModified(context);
      return EmitDocLink(context->text1, context->number1, context, 0, 1);
    case kCodeCellIsMerged:
    case kCodeTargetColumn:
    case kCodeTargetRow:
      return AnswerCell(record, signature, length, context);
    case kCodeWrapInSection:
      return StartCollapsibleSection(context);
    case kCodeSetHTMLValue:
      return StartHTMLValueBracket(signature, context);
    default:
      return kRTOk;
  }
}

bool InsertsAtTargetEnd(uint16_t actionCode) {
  switch (actionCode) {
    case kActionAppendText:
    case kActionAppendNewLines:
    case kActionAppendTabs:
    case kActionAppendPageBreak:
    case kActionAppendAnchor:
    case kActionAppendLink:
    case kActionAppendTable:
      return true;
    default:
      return false;
  }
}

RTStatus AlterCommandAtEnd(const uint8_t* record, uint16_t signature, uint32_t /*length*/,
                           AlterContext_Info* context) {
  if (record == nullptr || context == nullptr) return kRTBadArgument;
  switch (context->actionCode) {
    case kActionRender:
      return RenderTargetToHTML(context);
    case kActionAppendGraphicFile:
      return ImportFileAtEnd(context);
    case kCodeRowKey:
      if (context->rowKeyCount > 0) context->rowKeys[context->rowKeyCount - 1].LastRecord = context->recordCounter;
      return kRTOk;
    case kCodeMargins:
      return EndMarginAnswer(context);
    case kActionChangeParagraph:
    case kCodeHideFormulaSet:
      return EndParagraphChange(context);
    case kCodeRowLabelSet:
      if (context->answered) return kRTOk;
      context->answered = 1;
      return WriteRowLabel(context);
    case kActionSetPassthruHTML:
      return EndPassThrough(signature, context);
    case kActionAppendRow: {
      if (context->answered) return kRTOk;
      // Rows: one new row, behind the last of the chunk's rows (the row the template was taken from).
      if (context->chunk != nullptr && context->chunk->LastTargetType == kKindRow && context->number1 != 0 &&
          context->targetFirstRecord != context->number1)
        return kRTOk;
      const bool atEnd = IsTableEnd(signature) && context->targetTableDepth == context->openTables + 1;
      const bool elsewhere = !IsTableEnd(signature) && context->targetTableDepth == context->openTables;
      return atEnd || elsewhere ? AppendRowCopy(context) : kRTOk;
    }
    case kActionRemove:
      return RepairParagraph(signature, context);
    case kCodeCellColorSet:
      if (context->answered) return kRTOk;
      context->answered = 1;
      return WriteFinalCellColor(context);
    case kCodeDocLink:
    case kCodeDocLinkAlt:
      return EmitHotspotEnd(context, kSigV4HotspotEnd, 0);
    case kActionAppendHTML:
      return ImportHTMLAtEnd(context);
    case kActionSetImageHotspot: {
      if (context->answered) return kRTOk;
      context->answered = 1;
      RTSessionState* state = context->session->State;
      MarkModified(context);
      return EmitImageMapHotspot(state->HotspotType, state->HotspotFlags, context->text2, context->text1,
                                 context->number3, context);
    }
    default: {
      bool handled = false;
      const RTStatus status = AppendAtTargetEnd(signature, context, &handled);
      return handled ? status : kRTOk;
    }
  }
}

#include "engine/alterwalk.h"

#include <cstring>

#include "engine/actions.h"
#include "store/altercontext.h"
#include "engine/pabhelpers.h"
#include "engine/paragraphs.h"
#include "engine/removal.h"
#include "engine/routing.h"
#include "store/signatures.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/chunkdef.h"
#include "platform/bytes.h"
#include "store/appender.h"
#include "store/recordlist.h"

uint16_t LastAlterSignature = 0;

namespace {

constexpr int32_t kMaxBeginDepth = 50;

AlterRouteEntry gRoute = RouteAlterRecord;

// The signature a BEGIN or END record wraps; 0 for any other record or one too short to say.
uint16_t WrappedOf(const uint8_t* record, uint16_t signature, uint32_t length) {
  if ((signature != kSigBegin && signature != kSigEnd) || length < kBeginEndWrappedAt + 2) return 0;
  return plat::GetU16(record + kBeginEndWrappedAt);
}

uint16_t WrappedOf(const CDRecordNode* node) {
  return node == nullptr || node->Data == nullptr ? 0 : WrappedOf(node->Data, node->Signature, node->Length);
}

bool IsBeginOf(const CDRecordNode* node, uint16_t wrapped) {
  return node != nullptr && node->Signature == kSigBegin && WrappedOf(node) == wrapped;
}
bool IsEndOf(const CDRecordNode* node, uint16_t wrapped) {
  return node != nullptr && node->Signature == kSigEnd && WrappedOf(node) == wrapped;
}
bool IsEmptyRun(const CDRecordNode* node) {
  return node != nullptr && node->Signature == kSigTextRun && node->Length == kTextRunFixedSize;
}

size_t CellDepth(const AlterContext_Info* context) {
  const uint32_t depth = context->writer.OutputTableDepth;
  return depth < kOutputTableDepths ? depth : kOutputTableDepths - 1;
}

// The innermost BEGIN still open wraps a hotspot begin: a hotspot record inside it is the bracket's
// own and does not nest once more.
bool InsideHotspotBracket(const AlterContext_Info* context) {
  return context->beginDepth > 0 && context->beginStack[context->beginDepth] == kSigV4HotspotBegin;
}

// The records that can move a nesting counter; every other record leaves them as they are.
bool MovesNesting(uint16_t signature) {
  switch (signature) {
    case kSigBegin:
    case kSigEnd:
    case kSigPreTableBegin:
    case kSigTableBegin:
    case kSigLayoutTableBegin:
    case kSigTableCell:
    case kSigLayoutTableCell:
    case kSigTableEnd:
    case kSigLayoutTableEnd:
    case kSigHotspotBegin:
    case kSigV4HotspotBegin:
    case kSigHotspotEnd:
    case kSigV4HotspotEnd:
    case kSigLargeParagraph:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TrackNestingCounters(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context) {
  if (!MovesNesting(signature)) return;
  const uint16_t wrapped = WrappedOf(record, signature, length);

  // Tables: a pre-table record opens the table that its table begin then does not open again.
  if (signature == kSigBegin && wrapped == kSigPreTableBegin) {
    context->preTableOpen = 1;
    ++context->openTables;
  } else if (signature == kSigPreTableBegin && !context->preTableOpen) {
    context->preTableOpen = 1;
    ++context->openTables;
  } else if (IsTableBegin(signature) && !context->preTableOpen) {
    ++context->openTables;
  } else if (IsTableCell(signature)) {
    context->preTableOpen = 0;
  } else if (IsTableEnd(signature)) {
    --context->openTables;
  }

  if (signature == kSigBegin) {
    if (context->beginDepth < kMaxBeginDepth) {
      ++context->beginDepth;
      context->beginStack[context->beginDepth] = wrapped;
    }
  } else if (signature == kSigEnd && context->beginDepth >= 1) {
    --context->beginDepth;
  }

  // The first rule that applies.
  if ((signature == kSigV4HotspotBegin ||
       (signature == kSigHotspotBegin && context->prevSignature != kSigV4HotspotBegin)) &&
      !InsideHotspotBracket(context)) {
    ++context->hotspotDepth;
  } else if (signature == kSigBegin &&
             (wrapped == kSigV4HotspotBegin || wrapped == kSigHotspotBegin || wrapped == kSigV5HotspotBegin)) {
    ++context->hotspotDepth;
  } else if ((signature == kSigHotspotEnd || signature == kSigV4HotspotEnd) && !InsideHotspotBracket(context)) {
    --context->hotspotDepth;
  } else if (signature == kSigEnd && (wrapped == kSigV4HotspotEnd || wrapped == kSigHotspotEnd ||
                                       wrapped == kSigV5HotspotEnd || wrapped == kSigV4HotspotBegin ||
                                       wrapped == kSigHotspotBegin || wrapped == kSigV5HotspotBegin)) {
    // A hotspot's bracket closes with an END naming its end record or the begin record its BEGIN named.
    --context->hotspotDepth;
  } else if (signature == kSigBegin && wrapped == kSigLayer) {
    ++context->layerDepth;
  } else if (signature == kSigEnd && wrapped == kSigLayer) {
    --context->layerDepth;
  } else if (signature == kSigLargeParagraph && length >= kLargeParagraphFlagsAt + 2) {
    const uint16_t flags = plat::GetU16(record + kLargeParagraphFlagsAt);
    if ((flags & 0x0001) != 0 && !context->insideTarget)
      context->inFF68Stretch = 1;
    else if ((flags & 0x0002) != 0)
      context->inFF68Stretch = 0;
  }
}

void TrackNesting(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context) {
  TrackNestingCounters(record, signature, length, context);
  // The paragraph state: no record that moves a counter changes it.
  if (signature == kSigTextRun) {
    if (length >= kTextRunFixedSize && context->writer.Item != nullptr && context->writer.Item->State != nullptr) {
      std::memcpy(context->writer.Item->State->TextTemplate, record, kTextRunFixedSize);
      // The template is a text-run head whatever the run's own header says.
      plat::PutU16(context->writer.Item->State->TextTemplate, kSigTextRun);
      plat::PutU16(context->writer.Item->State->TextTemplate + 2, kTextRunFixedSize);
    }
  } else if (signature == kSigPABDefinition) {
    if (!context->writer.cellReplaced[CellDepth(context)]) {
      // The image holds 90 bytes: a longer definition keeps its first 90 and says so.
      const uint32_t n = length < kWalkPABImageSize ? length : kWalkPABImageSize;
      std::memset(context->currentPAB, 0, sizeof context->currentPAB);
      std::memcpy(context->currentPAB, record, n);
      if (n >= 4) plat::PutU16(context->currentPAB + 2, static_cast<uint16_t>(n));
      context->haveCurrentPAB = 1;
    }
  } else if (signature == kSigPABReference) {
    if (!context->writer.cellReplaced[CellDepth(context)] && length >= kPABReferenceIDAt + 2)
      plat::PutU16(context->currentPABRef + kPABReferenceIDAt, plat::GetU16(record + kPABReferenceIDAt));
  }
}

namespace {

// The saved definition of a PAB id, copied out (the appender frees the saved entry once it writes
// a definition of that id). Its length is 0 when there is none.
uint32_t TakeSavedDefinition(const LSXLsiSession* session, uint16_t id, uint8_t (&out)[kWalkPABImageSize]) {
  const RTSessionState* state = session->State;
  const uint32_t count = state->SavedPABCount < kMaxSavedPABDefinitions ? state->SavedPABCount
                                                                        : static_cast<uint32_t>(kMaxSavedPABDefinitions);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = state->SavedPABDefinitions[i];
    if (entry == nullptr || plat::GetU16(entry + 4) != id) continue;
    std::memcpy(out, entry, sizeof out);
    uint32_t length = plat::GetU16(out + 2);
    if (length > sizeof out) length = sizeof out;
    if (length < 6) return 0;
    plat::PutU16(out + 2, static_cast<uint16_t>(length));
    return length;
  }
  return 0;
}

}  // namespace

void SetAlterRouteEntry(AlterRouteEntry entry) { gRoute = entry != nullptr ? entry : RouteAlterRecord; }

CDRecordList_Info* WorkingRecordList(const AlterContext_Info* context) {
  if (context == nullptr || context->writer.Item == nullptr || context->writer.Item->State == nullptr) return nullptr;
  return context->writer.Item->State->CachedRecords;
}

CDRecordNode* WalkAhead(const AlterContext_Info& context, const CDRecordNode* node) {
  if (node == nullptr) return nullptr;
  CDRecordList_Info* list = WorkingRecordList(&context);
  // The loader only appends behind the last node: the node itself is not changed.
  return RecordsPending(list) ? NextLoadingRecord(list, const_cast<CDRecordNode*>(node)) : node->Next;
}

RTStatus ProcessAlterRecord(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context) {
  if (record == nullptr || context == nullptr || context->writer.Item == nullptr ||
      context->writer.Item->State == nullptr)
    return kRTBadArgument;
  context->recordConsumed = 0;
  context->skipAction = 0;
  ++context->recordCounter;
  context->lastRecordNumber = context->recordCounter;
  context->prevSignature = context->recordCounter == 1 ? 0 : LastAlterSignature;
  LastAlterSignature = signature;

  TrackNesting(record, signature, length, context);

  RTStatus status = kRTOk;
  if (!context->routingDone) status = gRoute(record, signature, length, context);

  if (IsTableBegin(signature)) context->preTableOpen = 0;
  context->prevSignature = signature;
  if (context->insideTarget != 0 || context->recordConsumed != 0) context->targetsBegun = 1;
  if (status != kRTOk) return status;
  if (context->recordConsumed) return kRTOk;
  if (context->insideTarget && !context->skipAction) return ApplyAlterAction(record, signature, length, context);
  if (context->paragraphChangePending == kParagraphReferenceOwed) {
    if (context->pendingStart == 0 && (signature == kSigPABDefinition || signature == kSigPABReference ||
                                      signature == kSigPABHide || signature == kSigPABFormRef)) {
      status = ApplyAlterAction(record, signature, length, context);
      if (status == kRTOk && signature == kSigPABReference) status = EndParagraphChange(context);
      return status;
    }
    context->paragraphChangePending = 0;
  }
  if (context->modifies && length > 0 && context->pendingStart == 0) context->pendingStart = context->recordCounter;
  return kRTOk;
}

void NoteOutputWritten(AlterContext_Info* context, bool forTarget) {
  if (context == nullptr || context->marksTargetOutput == 0) return;
  CDRecordList_Info* output = context->writer.Item->State->OutputList;
  if (output == nullptr || output->FirstNode == nullptr) return;
  CDRecordNode* node = context->outputNoted != nullptr ? context->outputNoted->Next : output->FirstNode;
  if (node == nullptr) return;
  for (; node != nullptr; node = node->Next) {
    if (forTarget)
      node->Flags |= kNodeWrittenInTarget;
    else
      node->Flags &= static_cast<uint16_t>(~kNodeWrittenInTarget);
    context->outputNoted = node;
  }
  // A run of the targets joined to one outside them (or the other way round) would take words into
  // the selection, or out of it.
  context->writer.MergeCandidate = nullptr;
}

RTStatus WritePendingRecords(AlterContext_Info* context, uint32_t stopBefore, int releaseSavedPABs) {
  CDRecordList_Info* list = WorkingRecordList(context);
  if (list == nullptr) return kRTOk;
  // What the walk wrote before these unchanged records was written for a target.
  NoteOutputWritten(context, true);
  CDRecordNode* const heldNode = context->currentNode;
  const uint32_t heldCounter = context->recordCounter;
  RTStatus status = kRTOk;
  CDRecordNode* node = list->FirstNode;
  uint32_t number = 1;
  // The records before pendingStart are only counted: a later call goes on from where this one stops.
  if (context->pendingCursor != nullptr && context->pendingCursorNumber <= context->pendingStart) {
    node = context->pendingCursor;
    number = context->pendingCursorNumber;
    if (number > 1) context->prevSignature = context->pendingCursorPrevSignature;
  }
  bool wroteOne = false;  // a record of this stretch outside the targets was written
  for (; node != nullptr && node->Length > 0; node = node->Next, ++number) {
    if (stopBefore != 0 && number >= stopBefore) break;
    context->currentNode = node;
    context->recordCounter = number;
    const bool write = number >= context->pendingStart && (node->Flags & kNodeTouched) == 0 && node->Data != nullptr;
    if (write && releaseSavedPABs && node->Signature == kSigPABReference && node->Length >= kPABReferenceIDAt + 2) {
      uint8_t saved[kWalkPABImageSize];
      const uint32_t savedLength = TakeSavedDefinition(context->session, plat::GetU16(node->Data + kPABReferenceIDAt), saved);
      if (savedLength > 0) status = AppendCDRecord(saved, kSigPABDefinition, savedLength, &context->writer);
      if (status != kRTOk) break;
    }
    if (write) {
      // Runs of one font are joined only around the change: two that both lie outside it stay two,
      // so that the runs a later "Text k" names are the ones the caller counted.
      if (wroteOne) context->writer.MergeCandidate = nullptr;
      wroteOne = true;
      const uint8_t* rewritten = RewrittenRecordOf(context, node);
      status = AppendCDRecord(rewritten != nullptr ? rewritten : node->Data, node->Signature, node->Length,
                              &context->writer);
    }
    if (status != kRTOk) break;
    context->prevSignature = node->Signature;
  }
  context->pendingCursor = node;
  context->pendingCursorNumber = number;
  context->pendingCursorPrevSignature = node != nullptr && node->Prev != nullptr ? node->Prev->Signature : 0;
  context->currentNode = heldNode;
  context->recordCounter = heldCounter;
  NoteOutputWritten(context, false);
  if (status == kRTOk) context->pendingStart = 0;
  return status;
}

void CleanUpPassThrough(AlterContext_Info* context) {
  CDRecordList_Info* list = WorkingRecordList(context);
  if (list == nullptr) return;
  const bool autoMerge = context->writer.Item->AutoMergeText != 0;
  context->writer.passThruOpen = 0;
  bool open = false;
  for (CDRecordNode* node = list->FirstNode; node != nullptr;) {
    CDRecordNode* next = node->Next;
    if (IsBeginOf(node, kSigTextRun) && autoMerge) {
      // A wrapper around an empty run between text: the wrapper and what it holds go.
      CDRecordNode* run = node->Next;
      if (IsEmptyRun(run) && run->Next != nullptr && run->Next->Signature != kSigTextRun) {
        const CDRecordNode* before = node->Prev;
        const CDRecordNode* fourth = node;
        for (int i = 0; i < 4 && fourth != nullptr; ++i) fourth = fourth->Next;
        const bool textBefore = before != nullptr && (before->Signature == kSigTextRun || IsEndOf(before, kSigTextRun));
        const bool textAfter = fourth != nullptr && (fourth->Signature == kSigTextRun || IsBeginOf(fourth, kSigTextRun));
        CDRecordNode* end = run->Next;
        while (end != nullptr && end->Signature != kSigEnd) end = end->Next;
        // Without an END nothing is taken: the rest of the item is never cut away.
        if ((textBefore || textAfter) && end != nullptr) {
          CDRecordNode* stop = end->Next;
          for (CDRecordNode* n = node; n != nullptr && n != stop;) n = DeleteRecordNode(list, n);
          next = stop;
        }
      }
    } else if (node->Signature == kSigTextRun && next != nullptr && next->Signature == kSigTextRun) {
      if (IsEmptyRun(node))
        next = DeleteRecordNode(list, node);
      else if (IsEmptyRun(next))
        next = DeleteRecordNode(list, next);
    } else if (node->Signature == kSigHTMLBegin) {
      if (open || next == nullptr) {
        next = DeleteRecordNode(list, node);
      } else if (next->Signature == kSigHTMLEnd) {
        DeleteRecordNode(list, node);
        next = DeleteRecordNode(list, next);
      } else if (IsEmptyRun(next) && next->Next == nullptr) {
        DeleteRecordNode(list, node);
      } else if (IsEmptyRun(next) && next->Next->Signature == kSigHTMLEnd) {
        DeleteRecordNode(list, next->Next);
        DeleteRecordNode(list, node);
      } else {
        open = true;
      }
    } else if (node->Signature == kSigHTMLEnd) {
      if (!open) next = DeleteRecordNode(list, node);
      open = false;
    }
    node = next;
  }
  context->writer.passThruOpen = 0;
  context->currentNode = list->FirstNode;
}

// Removal and pass-through: Remove drops the whole target, RemoveHotspots, RemoveLinks,
// RemoveSections and RemoveFields drop the records that make hotspots, links, sections or fields
// and keep the text they held, and the PassthruHTML setter takes the pass-through markers out of the
// target. A removal that starts at one record reaches its closing records by marking their nodes
// (kNodeTouched), which the dispatcher then drops when the walk gets there.
#include "engine/removal.h"

#include <cstring>

#include "engine/actionfamilies.h"
#include "engine/pabhelpers.h"
#include "engine/paragraphs.h"
#include "platform/bytes.h"
#include "store/altercontext.h"
#include "store/chunkdef.h"
#include "store/elementkind.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/session.h"
#include "store/signatures.h"
#include "store/textsearch.h"

namespace {

// Hotspot begin types.
constexpr uint16_t kHotspotURL = 11;
constexpr uint16_t kHotspotSection = 12;
constexpr uint16_t kHotspotSectionAlt = 13;
constexpr uint16_t kHotspotResourceLink = 32;
constexpr uint32_t kHotspotURLText = 0x1000;
// Resource record types.
constexpr uint16_t kResourceURL = 1;
constexpr uint16_t kResourceNoteLink = 2;
constexpr uint16_t kResourceAction = 5;
// CDFIELD: the lengths of its default-value, input-translation and input-validation formulas and of
// its name; the formulas and then the name follow the fixed part.
constexpr size_t kFieldDefaultLengthAt = 22;
constexpr size_t kFieldTranslationLengthAt = 24;
constexpr size_t kFieldValidationLengthAt = 28;
constexpr size_t kFieldNameLengthAt = 30;
constexpr size_t kFieldFixed = 36;

constexpr uint16_t kActionRemoveFieldsCode = 2430;
constexpr uint16_t kActionPassthruSet = 48;

uint16_t Wrapped(const CDRecordNode* node) {
  return node->Length >= kBeginEndWrappedAt + 2 ? plat::GetU16(node->Data + kBeginEndWrappedAt) : 0;
}
bool IsBeginOf(const CDRecordNode* node, bool (*test)(uint16_t)) {
  return node != nullptr && node->Signature == kSigBegin && test(Wrapped(node));
}
bool IsEndOf(const CDRecordNode* node, bool (*test)(uint16_t)) {
  return node != nullptr && node->Signature == kSigEnd && test(Wrapped(node));
}

bool HotspotBegin(uint16_t s) { return IsHotspotBeginSignature(s) != 0; }
bool HotspotEnd(uint16_t s) { return IsHotspotEndSignature(s) != 0; }
bool HotspotRecord(uint16_t s) { return IsHotspotSignature(s) != 0; }
bool NoteLink(uint16_t s) { return s == kSigLink2 || s == kSigLinkExport2; }
bool BarOrNoteLink(uint16_t s) { return s == kSigSectionBar || NoteLink(s); }
bool HotspotOrNoteLink(uint16_t s) { return HotspotBegin(s) || NoteLink(s); }
bool SectionBar(uint16_t s) { return s == kSigSectionBar; }
bool FieldRecord(uint16_t s) { return s == kSigField || s == kSigExtField || s == kSigEmbeddedControl || s == kSigExt2Field; }
bool IsResource(uint16_t s) {
  return s == kSigResource || s == kSigCellBackground || s == kSigHref2 || s == kSigTableCellHref;
}

uint16_t HotspotType(const CDRecordNode* node) {
  return node->Length >= kHotspotTypeAt + 2 ? plat::GetU16(node->Data + kHotspotTypeAt) : 0;
}
uint32_t HotspotFlags(const CDRecordNode* node) {
  return node->Length >= kHotspotFlagsAt + 4 ? plat::GetU32(node->Data + kHotspotFlagsAt) : 0;
}
uint16_t ResourceType(const CDRecordNode* node) {
  return node->Length >= kResourceTypeAt + 2 ? plat::GetU16(node->Data + kResourceTypeAt) : 0;
}

void Mark(CDRecordNode* node) { node->Flags |= kNodeTouched; }

// Marks the nodes from `from` up to and including the next END bracket (or the list's end).
CDRecordNode* MarkThroughEnd(CDRecordNode* from) {
  CDRecordNode* node = from;
  for (; node != nullptr; node = node->Next) {
    Mark(node);
    if (node->Signature == kSigEnd) break;
  }
  return node;
}

CDRecordNode* FindForward(CDRecordNode* from, bool (*test)(uint16_t)) {
  for (CDRecordNode* node = from; node != nullptr; node = node->Next)
    if (test(node->Signature)) return node;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Remove

RTStatus RemoveRecord(AlterActionStep* step, AlterContext_Info* context) {
  if (step->Signature == kSigPABDefinition) {
    SavePABDefinition(context, step->Record, step->Length, kDeletedPABMessage);
    // A cell that the writer rebuilds keeps its column's definition.
    OutputStream_Info& w = context->writer;
    const size_t depth = w.OutputTableDepth < kMaxOutputTableDepth ? w.OutputTableDepth : kMaxOutputTableDepth;
    const uint16_t column = w.CellColumn[depth];
    if (w.cellReplaced[depth] != 0 && w.InTable[depth] != 0 && column < kColumnPABSlots) {
      uint8_t* slot = w.ColumnPABs[depth] + kColumnPABsHead + column * kPABDefinitionMax;
      std::memset(slot, 0, kPABDefinitionMax);
      std::memcpy(slot, step->Record, step->Length < kPABDefinitionMax ? step->Length : kPABDefinitionMax);
    }
  }
  const chunkdef_info* clause = context->firstClause;
  if (clause != nullptr && clause->Relation == kRelationInside) {
    const ElementKind_Info* kind = ElementKindRow(clause->TargetType);
    constexpr size_t kSlots = sizeof kind->MemberSignatures / sizeof kind->MemberSignatures[0];
    if (kind != nullptr && SignatureListHas(kind->MemberSignatures, kSlots, step->Signature)) return kRTOk;
  }
  return DropRecord(step);
}

// ---------------------------------------------------------------------------------------------
// RemoveHotspots

bool NearestBeginWrapsHotspot(const CDRecordNode* node) {
  for (const CDRecordNode* p = node != nullptr ? node->Prev : nullptr; p != nullptr; p = p->Prev)
    if (p->Signature == kSigBegin) return HotspotOrNoteLink(Wrapped(p));
  return false;
}

RTStatus RemoveHotspots(AlterActionStep* step, AlterContext_Info* context) {
  CDRecordNode* node = context->currentNode;
  const uint16_t s = step->Signature;
  if (HotspotRecord(s) || NoteLink(s) || s == kSigButton || s == kSigSectionBar) return DropRecord(step);
  if (IsResource(s)) {
    const uint16_t type = node != nullptr ? ResourceType(node) : 0;
    return type == kResourceURL || type == kResourceNoteLink || type == kResourceAction ? DropRecord(step) : kRTOk;
  }
  if (IsBeginOf(node, HotspotBegin)) return DropRecord(step);
  if (IsBeginOf(node, BarOrNoteLink)) {
    if (node->Next != nullptr) MarkThroughEnd(node->Next);
    return DropRecord(step);
  }
  if (IsEndOf(node, HotspotRecord) || IsEndOf(node, NoteLink)) return DropRecord(step);
  if ((s == kSigHTMLAttributes || s == kSigCellHTMLAttributes || s == kSigTarget) && NearestBeginWrapsHotspot(node))
    return DropRecord(step);
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// RemoveLinks

// Whether the hotspot from `from` up to its first end record is a link that goes.
bool CountsAsLink(const CDRecordNode* from, bool keepURLText) {
  for (const CDRecordNode* node = from; node != nullptr; node = node->Next) {
    const uint16_t s = node->Signature;
    if (HotspotEnd(s)) break;
    if (HotspotBegin(s)) {
      const uint16_t type = HotspotType(node);
      if (type != kHotspotURL && type != kHotspotResourceLink) return false;
      if (keepURLText && type == kHotspotURL && (HotspotFlags(node) & kHotspotURLText) != 0) return false;
    } else if (IsResource(s)) {
      const uint16_t type = ResourceType(node);
      if (type != kResourceURL && type != kResourceNoteLink) return false;
      if (keepURLText && type == kResourceURL) return false;
    }
  }
  return true;
}

// Skips a bracket that opens at `node` to its END (or the list's end).
CDRecordNode* StepOverBracket(CDRecordNode* node) {
  for (CDRecordNode* p = node->Next; p != nullptr; p = p->Next)
    if (p->Signature == kSigEnd) return p;
  return nullptr;
}

RTStatus RemoveLinks(AlterActionStep* step, AlterContext_Info* context) {
  CDRecordNode* node = context->currentNode;
  const uint16_t s = step->Signature;
  const bool atBracket = IsBeginOf(node, HotspotBegin);
  if (HotspotBegin(s) || atBracket) {
    CDRecordNode* begin = FindForward(node, HotspotBegin);
    if (begin == nullptr) return kRTOk;
    if (!CountsAsLink(node, context->number1 != 0)) return kRTOk;
    if (begin != node)
      for (CDRecordNode* p = node->Next; p != nullptr && p != begin; p = p->Next) Mark(p);
    for (CDRecordNode* p = node->Next; p != nullptr; p = p->Next) {
      const uint16_t ps = p->Signature;
      if (HotspotEnd(ps)) {
        Mark(p);
        if (!atBracket) return DropRecord(step);
        continue;
      }
      if (IsBeginOf(p, NoteLink)) {
        CDRecordNode* end = MarkThroughEnd(p);
        if (end == nullptr) break;
        p = end;
        continue;
      }
      if (ps == kSigBegin) {
        CDRecordNode* end = StepOverBracket(p);
        if (end == nullptr) break;
        p = end;
        continue;
      }
      if (IsEndOf(p, HotspotRecord)) {
        Mark(p);
        return DropRecord(step);
      }
      if (HotspotBegin(ps) || ps == kSigTarget || ps == kSigHTMLAttributes || ps == kSigCellHTMLAttributes ||
          IsResource(ps) || NoteLink(ps))
        Mark(p);
    }
    return DropRecord(step);
  }
  if (IsBeginOf(node, NoteLink)) {
    if (node->Next != nullptr) MarkThroughEnd(node->Next);
    return DropRecord(step);
  }
  if (NoteLink(s)) return DropRecord(step);
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// RemoveSections

bool SectionBegin(const CDRecordNode* node) {
  const uint16_t s = node->Signature;
  if (s != kSigV5HotspotBegin && s != kSigV4HotspotBegin && s != kSigHotspotBegin) return false;
  const uint16_t type = HotspotType(node);
  return type == kHotspotSection || type == kHotspotSectionAlt;
}
bool SectionBeginSignature(uint16_t s) { return s == kSigV5HotspotBegin || s == kSigV4HotspotBegin || s == kSigHotspotBegin; }

RTStatus RemoveSections(AlterActionStep* step, AlterContext_Info* context) {
  CDRecordNode* node = context->currentNode;
  const uint16_t s = step->Signature;
  const bool atBracket = IsBeginOf(node, HotspotBegin);
  if (HotspotBegin(s) || atBracket) {
    const CDRecordNode* begin = FindForward(node, SectionBeginSignature);
    if (begin == nullptr || !SectionBegin(begin)) return kRTOk;
    int depth = 1;
    for (CDRecordNode* p = node->Next; p != nullptr; p = p->Next) {
      const uint16_t ps = p->Signature;
      if (HotspotEnd(ps)) {
        --depth;
        Mark(p);
        if (depth <= 0 && !atBracket) break;
      } else if (HotspotBegin(ps)) {
        if (SectionBegin(p)) {
          if (p != begin) ++depth;
          Mark(p);
        } else {
          CDRecordNode* end = FindForward(p, HotspotEnd);
          if (end == nullptr) break;
          p = end;
        }
      } else if (IsBeginOf(p, HotspotBegin)) {
        if (p->Next != nullptr && SectionBegin(p->Next)) {
          Mark(p);
        } else {
          CDRecordNode* end = FindForward(p, HotspotEnd);
          if (end == nullptr) break;
          if (end->Next != nullptr && IsEndOf(end->Next, HotspotRecord)) end = end->Next;
          p = end;
        }
      } else if (IsEndOf(p, HotspotRecord)) {
        Mark(p);
        if (depth <= 0) break;
      } else if (ps == kSigSectionBar) {
        Mark(p);
      } else if (IsBeginOf(p, SectionBar)) {
        CDRecordNode* end = MarkThroughEnd(p);
        if (end == nullptr) break;
        p = end;
      }
    }
    return DropRecord(step);
  }
  if (s == kSigSectionBar) return DropRecord(step);
  if (IsBeginOf(node, SectionBar)) {
    if (node->Next != nullptr) MarkThroughEnd(node->Next);
    return DropRecord(step);
  }
  if (IsEndOf(node, SectionBar)) return DropRecord(step);
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// RemoveFields

// The name of a CDFIELD, bounded by the record: its length word, after the three formulas.
bool FieldName(const CDRecordNode* field, const char** name, uint32_t* length) {
  if (field->Length < kFieldFixed) return false;
  const uint8_t* r = field->Data;
  const uint32_t formulas = static_cast<uint32_t>(plat::GetU16(r + kFieldDefaultLengthAt)) +
                            plat::GetU16(r + kFieldTranslationLengthAt) + plat::GetU16(r + kFieldValidationLengthAt);
  const uint32_t declared = plat::GetU16(r + kFieldNameLengthAt);
  const uint32_t at = kFieldFixed + formulas;
  if (at > field->Length) return false;
  *name = reinterpret_cast<const char*>(r + at);
  *length = declared < field->Length - at ? declared : field->Length - at;
  return true;
}

RTStatus RemoveFields(AlterActionStep* step, AlterContext_Info* context) {
  CDRecordNode* node = context->currentNode;
  const bool atBracket = IsBeginOf(node, FieldRecord);
  if (!FieldRecord(step->Signature) && !atBracket) return kRTOk;
  CDRecordNode* field = FindForward(node, [](uint16_t s) { return s == kSigField; });
  if (field == nullptr) return kRTOk;
  if (context->number1 != 0) {
    const char* name = nullptr;
    uint32_t nameLength = 0;
    if (!FieldName(field, &name, &nameLength)) return kRTOk;
    LSXLsiSession* session = context->session;
    // The name is matched where it lies; scratch1 keeps a copy cut to its size.
    CopyBoundedText(session->WorkText, sizeof session->WorkText, reinterpret_cast<const uint8_t*>(name), nameLength);
    if (nameLength > 0xFFFF || context->text1 == nullptr) return kRTOk;
    const uint16_t patternLength = static_cast<uint16_t>(strnlen(context->text1, context->number1));
    uint16_t matchLength = 0;
    const int at = FindTextMatch(name, static_cast<uint16_t>(nameLength), context->text1, patternLength, 1, 0, 0, 0, 0,
                                 &matchLength, session->State->CharsetInfo);
    if (at != 0 || matchLength != nameLength) return kRTOk;
  }
  if (atBracket || field != node) {
    for (CDRecordNode* p = node->Next; p != nullptr; p = p->Next) {
      Mark(p);
      if (atBracket ? IsEndOf(p, FieldRecord) : p == field) break;
    }
  }
  return DropRecord(step);
}

// ---------------------------------------------------------------------------------------------
// PassthruHTML set

RTStatus SetPassThrough(AlterActionStep* step, AlterContext_Info* context) {
  const CDRecordNode* node = context->currentNode;
  if (context->number1 == 0) {
    if (step->Signature == kSigHTMLBegin) {
      context->passThruClosedAtStart = 1;
      return DropRecord(step);
    }
    if (step->Signature == kSigHTMLEnd) {
      context->passThruClosedAtStart = 0;
      return DropRecord(step);
    }
    return kRTOk;
  }
  if (step->Signature == kSigHTMLBegin && (node == nullptr || node->Sequence != 1)) return DropRecord(step);
  if (step->Signature == kSigHTMLEnd && (node == nullptr || node->Next != nullptr)) return DropRecord(step);
  return kRTOk;
}

}  // namespace

RTStatus ApplyRemovalAction(AlterActionStep* step, AlterContext_Info* context) {
  switch (context->actionCode) {
    case kActionRemove:
      return RemoveRecord(step, context);
    case kActionRemoveHotspots:
      return RemoveHotspots(step, context);
    case kActionRemoveLinks:
      return RemoveLinks(step, context);
    case kActionRemoveSections:
      return RemoveSections(step, context);
    case kActionRemoveFieldsCode:
      return RemoveFields(step, context);
    case kActionPassthruSet:
      return SetPassThrough(step, context);
    default:
      return kRTOk;
  }
}

void ClearRemovalMarks(CDRecordList_Info* list) {
  for (CDRecordNode* node = list != nullptr ? list->FirstNode : nullptr; node != nullptr; node = node->Next)
    node->Flags = static_cast<uint16_t>(node->Flags & ~kNodeTouched);
}

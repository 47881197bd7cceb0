#include "engine/paragraphs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/actionfamilies.h"
#include "engine/chunkindex.h"
#include "engine/pabhelpers.h"
#include "platform/bytes.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/elementkind.h"
#include "store/pabdef.h"
#include "store/pool.h"
#include "store/appender.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

const char kDeletedPABMessage[] = "ORVEL: Unable to save additional deleted PAB definitions.";
const char kObsoletedPABMessage[] = "ORVEL: Unable to save additional obsoleted PAB definitions.";

namespace {

constexpr uint16_t kCodeParagraphStyle = 14;
constexpr uint16_t kCodeHideFormulaGet = 24;
constexpr uint16_t kCodeHideFormulaSet = 25;
constexpr uint16_t kCodePABIDGet = 26;
constexpr uint16_t kCodeStyleNameGet = 27;
constexpr uint16_t kCodeMargins = 36;
constexpr uint16_t kCodeExpand = 69;
constexpr uint16_t kPropertyMaxRightMargin = 2604;

constexpr size_t kStyleNamePABIDAt = 6;
constexpr size_t kStyleNameTextAt = 8;
constexpr size_t kPABHideFixed = 14;
constexpr size_t kCellLeftMarginAt = 4;
constexpr size_t kCellRightMarginAt = 6;
constexpr uint16_t kExpandedFlag2 = 0x8000;
constexpr size_t kFullFormTailAt = 82;

bool Typed(const AlterContext_Info* context) { return context->chunk != nullptr && context->chunk->LastTargetType != 0; }

// A new paragraph id for this walk: above every id of the item and every id given before in it.
// Past the last id the call fails (263), and the host hears why, once.
uint16_t GiveNewPABID(AlterContext_Info* context) {
  const uint32_t id = static_cast<uint32_t>(context->nextPABID) + 2 + context->pabIdsGiven;
  ++context->pabIdsGiven;
  if (id <= 0xFFFF) return static_cast<uint16_t>(id);
  if (id == 0x10000 || context->pabIdsGiven == 1)
    ShowHostMessage("Orvel: the change needs more paragraph definitions than an item can number (65,535); "
                    "nothing was changed");
  return 0;
}

bool RemapBefore(const PABRemap_Info& entry, uint16_t id) { return entry.From < id; }

// The id a reference of the target takes when its definition was renumbered in this walk (the first
// renumbering of that id); 0 when not.
uint16_t RemappedID(const AlterContext_Info* context, uint16_t id) {
  const PABRemap_Info* end = context->pabRemap + context->pabRemapCount;
  const PABRemap_Info* found = std::lower_bound(context->pabRemap, end, id, RemapBefore);
  return found != end && found->From == id ? found->To : 0;
}

// Whether the walk may give one more definition of the target an id of its own. Past kPABRemapSlots
// the host hears so, and the definition is changed under the id it has: the paragraphs outside the
// target that share it change with it.
bool RoomToRenumber(AlterContext_Info* context) {
  if (context->pabRemapCount < kPABRemapSlots) return true;
  ShowHostMessage(kObsoletedPABMessage);
  return false;
}

// Kept in the order of the old ids (a later renumbering of the same id after the earlier ones), so
// that a reference finds its entry by halves, not by a walk over every entry.
void NoteRemap(AlterContext_Info* context, uint16_t from, uint16_t to) {
  PABRemap_Info* end = context->pabRemap + context->pabRemapCount;
  PABRemap_Info* at = std::upper_bound(context->pabRemap, end, from,
                                       [](uint16_t id, const PABRemap_Info& entry) { return id < entry.From; });
  std::move_backward(at, end, end + 1);
  *at = PABRemap_Info{from, to};
  ++context->pabRemapCount;
}

RTStatus WriteDefinition(const _CDPABDEFEXT& def, AlterContext_Info* context) {
  uint8_t image[kPABDefinitionMax];
  const RTStatus status = WritePABDefinition(def, image, sizeof image);
  if (status != kRTOk) return status;
  return AppendCDRecord(image, kSigPABDefinition, def.Length, &context->writer);
}

// A definition the walk changes for the target only takes a new id; the old one stays where it was
// for the paragraphs outside the target. The caller has made sure of the room (RoomToRenumber).
RTStatus RenumberForTarget(AlterContext_Info* context, _CDPABDEFEXT* def) {
  const uint16_t id = GiveNewPABID(context);
  if (id == 0) return kRTNoMemory;
  NoteRemap(context, def->PABID, id);
  def->PABID = id;
  context->newPABID = id;
  return kRTOk;
}

// The definition in force for a reference: the walk's current one when its id matches, else the
// definition of that id found before the reference.
bool DefinitionOfReference(AlterContext_Info* context, uint16_t id, _CDPABDEFEXT* def) {
  const uint8_t* image = context->currentPAB;
  if (plat::GetU16(image + kPABIdOffset) != id) {
    SelectCurrentPABDefinition(id, kSelectBackward | kSelectFromCurrent | kSelectFirstFound, context);
    image = context->selectedPAB;
  }
  const size_t depth = OutputDepth(context);
  if (context->writer.cellReplaced[depth] != 0) {
    const uint16_t column = context->writer.CellColumn[depth];
    if (column < kColumnPABSlots) {
      const uint8_t* slot = context->writer.ColumnPABs[depth] + kColumnPABsHead + column * kPABDefinitionMax;
      if (plat::GetU16(slot) == kSigPABDefinition) image = slot;
    }
  }
  _CDPABDEFEXT read;
  if (ReadPABDefinition(image, kPABDefinitionMax, &read) != kRTOk) return false;
  *def = read;
  return true;
}

// Whether the walk's changes leave the definition as it is.
bool ChangedAlready(AlterContext_Info* context, const _CDPABDEFEXT& def) {
  _CDPABDEFEXT changed = def;
  changed.Length = ApplyParagraphChanges(changed, context->pabChanges, context->setImpliedProperties, 0);
  uint8_t before[kPABDefinitionMax] = {};
  uint8_t after[kPABDefinitionMax] = {};
  return WritePABDefinition(def, before, sizeof before) == kRTOk &&
         WritePABDefinition(changed, after, sizeof after) == kRTOk && std::memcmp(before, after, sizeof before) == 0;
}

// ---------------------------------------------------------------------------------------------
// ChangeParagraph (2364)

bool FormulaGiven(const AlterContext_Info* context);
void MarkHidden(_CDPABDEFEXT* def, bool hidden);

// The hide-when record for definition `id` with the walk's formula, in pool memory the caller frees;
// nullptr with the status when it cannot be made.
uint8_t* MakeHideRecord(AlterContext_Info* context, uint16_t id, uint32_t* length, RTStatus* status) {
  LSXLsiSession* session = context->session;
  uint32_t n = static_cast<uint32_t>(kPABHideFixed) + session->TextLength;
  if (n & 1u) ++n;
  *status = kRTBadArgument;
  if (n > kMaxAppendRecord) return nullptr;
  auto* record = static_cast<uint8_t*>(AllocatePoolMemory(session, POOL_HERE, n, 1));
  *status = kRTNoMemory;
  if (record == nullptr) return nullptr;
  plat::PutU16(record, kSigPABHide);
  plat::PutU16(record + 2, static_cast<uint16_t>(n));
  plat::PutU16(record + 4, id);
  std::memcpy(record + kPABHideFixed, session->TextBuffer, session->TextLength);
  *length = n;
  *status = kRTOk;
  return record;
}

// The copy of the definition in force that the paragraph a target begins inside of takes: changed
// under a new id for a paragraph change; hidden as the formula says for a hide-when formula, under a
// new id while there is room (the old one stays for the paragraphs outside).
RTStatus CopyForTarget(AlterContext_Info* context, _CDPABDEFEXT* def) {
  if (context->actionCode == kCodeHideFormulaSet) {
    if (RoomToRenumber(context)) {
      const RTStatus renumbered = RenumberForTarget(context, def);
      if (renumbered != kRTOk) return renumbered;
    }
    MarkHidden(def, FormulaGiven(context));
    return kRTOk;
  }
  const uint16_t oldID = def->PABID;
  const uint16_t newID = GiveNewPABID(context);
  if (newID == 0) return kRTNoMemory;
  def->PABID = newID;
  context->newPABID = newID;
  // The next paragraph of this definition that a target begins inside of, or that the targets take
  // whole, takes the same copy: the items of a list keep one definition and stay one list.
  if (context->pabRemapCount < kPABRemapSlots && RemappedID(context, oldID) == 0) NoteRemap(context, oldID, newID);
  if (MatchParagraphDefinition(*def, context->pabChanges))
    def->Length = ApplyParagraphChanges(*def, context->pabChanges, context->setImpliedProperties, 0);
  return kRTOk;
}

// A hide-when formula given to the definition placed behind `definition`: the formula's record for the
// walk's first hidden definition, a form reference to it after a reference of any later one.
RTStatus PlaceFormula(AlterContext_Info* context, CDRecordList_Info* list, CDRecordNode* definition,
                      CDRecordNode* reference, uint16_t id) {
  if (context->actionCode != kCodeHideFormulaSet || !FormulaGiven(context)) return kRTOk;
  if (!context->PABHideWritten) {
    uint32_t length = 0;
    RTStatus status = kRTOk;
    uint8_t* record = MakeHideRecord(context, id, &length, &status);
    if (record == nullptr) return status;
    const CDRecordNode* placed = LinkNodeBehind(list, definition, record, kSigPABHide, length);
    FreePoolMemory(context->session, record);
    if (placed == nullptr) return kRTNoMemory;
    context->LastPABHideID = id;
    context->PABHideWritten = 1;
    return kRTOk;
  }
  if (id == context->LastPABHideID) return kRTOk;
  uint8_t formRef[6] = {static_cast<uint8_t>(kSigPABFormRef), 6};
  plat::PutU16(formRef + 2, context->LastPABHideID);
  plat::PutU16(formRef + 4, id);
  return LinkNodeBehind(list, reference, formRef, kSigPABFormRef, sizeof formRef) != nullptr ? kRTOk : kRTNoMemory;
}

// The paragraph being written, which a target begins inside of, takes a changed copy of the
// definition in force under a new id where it begins: its own reference takes the id (the definition
// going in ahead of it), or one is given it behind the record it began after. Further targets in it
// find it changed.
RTStatus ChangeParagraphWhereItBegins(AlterContext_Info* context) {
  OutputStream_Info& writer = context->writer;
  CDRecordNode* own = writer.ParagraphReference;
  CDRecordList_Info* list = writer.Item != nullptr ? writer.Item->State->OutputList : nullptr;
  if (list == nullptr || (own != nullptr && own == context->changedParagraphReference)) return kRTOk;
  // A paragraph with no place to begin its reference keeps its look.
  CDRecordNode* before = own != nullptr ? own->Prev : writer.ParagraphAnchor;
  if (before == nullptr || (own != nullptr && own->Length < kPABReferenceIDAt + 2)) return kRTOk;
  _CDPABDEFEXT def;
  if (ReadPABDefinition(context->currentPAB, sizeof context->currentPAB, &def) != kRTOk) return kRTOk;
  // The definition in force is the one the paragraph's reference names, not the last one the walk
  // read (the editor writes every definition at the body's head): a copy of another would lose the
  // paragraph's list, margins and spacing. An id the walk gave is in force already.
  const uint16_t named = own != nullptr ? plat::GetU16(own->Data + kPABReferenceIDAt)
                                        : plat::GetU16(context->currentPABRef + kPABReferenceIDAt);
  if (named != 0 && named != def.PABID && named <= context->nextPABID) {
    _CDPABDEFEXT referenced;
    if (DefinitionOfReference(context, named, &referenced)) def = referenced;
  }
  // A paragraph of a definition the walk has changed already (an earlier item of the same list) takes
  // that changed copy: one id a list, or the list would be cut into lists of one item each; and many
  // paragraphs would otherwise run out of ids (65,535 an item) and fill the item with definitions.
  const uint16_t source = def.PABID;
  uint16_t newID = context->actionCode == kActionChangeParagraph ? RemappedID(context, source) : 0;
  CDRecordNode* definition = before;
  if (newID == 0) {
    const RTStatus copied = CopyForTarget(context, &def);
    if (copied != kRTOk) return copied;
    newID = def.PABID;
    uint8_t image[kPABDefinitionMax];
    const RTStatus written = WritePABDefinition(def, image, sizeof image);
    if (written != kRTOk) return written;
    definition = LinkNodeBehind(list, before, image, kSigPABDefinition, def.Length);
    if (definition == nullptr) return kRTNoMemory;
    if (context->actionCode == kActionChangeParagraph && context->pabRemapCount < kPABRemapSlots &&
        RemappedID(context, source) == 0)
      NoteRemap(context, source, newID);
  }
  if (own != nullptr) {
    plat::PutU16(own->Data + kPABReferenceIDAt, newID);
  } else {
    uint8_t reference[4];
    std::memcpy(reference, context->currentPABRef, sizeof reference);
    plat::PutU16(reference + kPABReferenceIDAt, newID);
    own = LinkNodeBehind(list, definition, reference, kSigPABReference, sizeof reference);
    if (own == nullptr) return kRTNoMemory;
    writer.ParagraphReference = own;
  }
  const RTStatus placed = PlaceFormula(context, list, definition, own, newID);
  if (placed != kRTOk) return placed;
  if (list->LastNode == own) writer.LastReferenceID = newID;
  context->changedParagraphReference = own;
  MarkModified(context);
  return kRTOk;
}

// A table begins right behind `node`: behind nothing but its head's records (its ID record, its
// pre-table records and their brackets).
bool TableBeginsBehind(const CDRecordNode* node) {
  for (node = node != nullptr ? node->Next : nullptr; node != nullptr && node->Length > 0; node = node->Next) {
    const uint16_t s = node->Signature;
    if (IsTableBegin(s)) return true;
    if (s != kSigBegin && s != kSigEnd && s != kSigPreTableBegin && s != kSigHTMLAttributes && s != kSigBorderInfo)
      return false;
  }
  return false;
}

RTStatus ChangeParagraph(AlterActionStep* step, AlterContext_Info* context) {
  const uint16_t s = step->Signature;
  // A target's paragraph still waiting for its reference: the reference changes it as any other; what
  // the paragraph shows first means none comes.
  if (context->paragraphChangePending != 0) {
    if (s == kSigPABReference) {
      context->paragraphChangePending = 0;
    } else if (ShowsInParagraph(s)) {
      context->paragraphChangePending = 0;
      const RTStatus changed = ChangeParagraphWhereItBegins(context);
      if (changed != kRTOk) return changed;
    }
  }
  if (IsTableCell(s)) {
    const size_t depth = OutputDepth(context);
    if (step->Length >= kTableCellColumnAt + 1) {
      context->writer.CellRow[depth] = step->Record[kTableCellRowAt];
      context->writer.CellColumn[depth] = step->Record[kTableCellColumnAt];
    }
    context->changedPABID = 0;
    return kRTOk;
  }
  if (s == kSigPABDefinition) {
    _CDPABDEFEXT def;
    if (ReadPABDefinition(step->Record, step->Length, &def) != kRTOk) return kRTOk;
    if (MatchParagraphDefinition(def, context->pabChanges)) {
      if (Typed(context) && RoomToRenumber(context)) {
        // The old definition stays for the paragraphs outside the target.
        const RTStatus kept = AppendCDRecord(step->Record, s, step->Length, &context->writer);
        if (kept != kRTOk) return kept;
        const RTStatus renumbered = RenumberForTarget(context, &def);
        if (renumbered != kRTOk) return renumbered;
      }
      def.Length = ApplyParagraphChanges(def, context->pabChanges, context->setImpliedProperties, 0);
      context->changedPABID = def.PABID;
      MarkModified(context);
    }
    WritePABDefinition(def, context->currentPAB, sizeof context->currentPAB);
    const RTStatus status = WriteDefinition(def, context);
    if (status != kRTOk) return status;
    return DropRecord(step);
  }
  if (s == kSigPABReference && Typed(context) && step->Length >= kPABReferenceIDAt + 2) {
    // The reference of a paragraph that only stands around a table: the paragraph shows nothing but
    // the table, which is none of its, and a changed look would open a block of it around the table
    // (a right-aligned paragraph moves the table); it keeps the reference it has.
    if (TableBeginsBehind(context->currentNode)) return kRTOk;
    const uint16_t id = plat::GetU16(step->Record + kPABReferenceIDAt);
    uint8_t reference[4];
    std::memcpy(reference, step->Record, sizeof reference);
    const uint16_t mapped = RemappedID(context, id);
    if (mapped != 0) {
      plat::PutU16(reference + kPABReferenceIDAt, mapped);
      context->changedPABID = mapped;
    } else {
      _CDPABDEFEXT def;
      if (!DefinitionOfReference(context, id, &def)) return kRTOk;
      if (!MatchParagraphDefinition(def, context->pabChanges)) return kRTOk;
      def.PABID = id;
      // A definition changed under its own id (no room was left to renumber it) is in force as the
      // change wants it: its paragraphs pass as they are.
      if (context->pabRemapCount >= kPABRemapSlots && ChangedAlready(context, def)) return kRTOk;
      if (RoomToRenumber(context)) {
        const RTStatus renumbered = RenumberForTarget(context, &def);
        if (renumbered != kRTOk) return renumbered;
      }
      def.Length = ApplyParagraphChanges(def, context->pabChanges, context->setImpliedProperties, 0);
      context->changedPABID = def.PABID;
      const RTStatus status = WriteDefinition(def, context);
      if (status != kRTOk) return status;
      plat::PutU16(reference + kPABReferenceIDAt, def.PABID);
    }
    MarkModified(context);
    const RTStatus status = AppendCDRecord(reference, kSigPABReference, sizeof reference, &context->writer);
    if (status != kRTOk) return status;
    return DropRecord(step);
  }
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// HideFormula set (25)

constexpr uint16_t kHiddenByFormula = 0x0800;
constexpr size_t kFormRefSize = 6;

bool FormulaGiven(const AlterContext_Info* context) { return context->session->TextLength > 0; }

void MarkHidden(_CDPABDEFEXT* def, bool hidden) {
  def->Flags = hidden ? static_cast<uint16_t>(def->Flags | kHiddenByFormula) : static_cast<uint16_t>(def->Flags & ~kHiddenByFormula);
}

}  // namespace

RTStatus WriteHideRecord(AlterContext_Info* context, uint16_t id) {
  uint32_t length = 0;
  RTStatus status = kRTOk;
  uint8_t* record = MakeHideRecord(context, id, &length, &status);
  if (record == nullptr) return status;
  status = AppendCDRecord(record, kSigPABHide, length, &context->writer);
  FreePoolMemory(context->session, record);
  if (status == kRTOk) {
    context->LastPABHideID = id;
    context->PABHideWritten = 1;
  }
  return status;
}

namespace {

RTStatus WriteFormReference(AlterContext_Info* context, uint16_t user) {
  uint8_t reference[kFormRefSize] = {static_cast<uint8_t>(kSigPABFormRef), static_cast<uint8_t>(kFormRefSize)};
  plat::PutU16(reference + 2, context->LastPABHideID);
  plat::PutU16(reference + 4, user);
  return AppendCDRecord(reference, kSigPABFormRef, sizeof reference, &context->writer);
}

// A definition of the target with its hidden flag following the formula, under a new id when asked
// (the old one stays for the paragraphs outside), and the hide-when record for the first one.
RTStatus WriteHiddenDefinition(AlterContext_Info* context, _CDPABDEFEXT* def, bool renumber) {
  const bool formula = FormulaGiven(context);
  if (renumber) {
    const RTStatus renumbered = RenumberForTarget(context, def);
    if (renumbered != kRTOk) return renumbered;
  }
  MarkHidden(def, formula);
  RTStatus status = WriteDefinition(*def, context);
  if (status == kRTOk && formula && !context->PABHideWritten) status = WriteHideRecord(context, def->PABID);
  MarkModified(context);
  return status;
}

RTStatus SetHideFormula(AlterActionStep* step, AlterContext_Info* context) {
  const uint16_t s = step->Signature;
  // As for a paragraph change: the target's paragraph still waiting for its reference is hidden by it,
  // or where it begins when it shows something first.
  if (context->paragraphChangePending != 0) {
    if (s == kSigPABReference) {
      context->paragraphChangePending = 0;
    } else if (ShowsInParagraph(s)) {
      context->paragraphChangePending = 0;
      const RTStatus hidden = ChangeParagraphWhereItBegins(context);
      if (hidden != kRTOk) return hidden;
    }
  }
  if (s == kSigPABHide || s == kSigPABFormRef) return DropRecord(step);
  if (s == kSigPABDefinition) {
    _CDPABDEFEXT def;
    if (ReadPABDefinition(step->Record, step->Length, &def) != kRTOk) return kRTOk;
    const bool renumber = Typed(context) && RoomToRenumber(context);
    if (renumber) {
      const RTStatus kept = AppendCDRecord(step->Record, s, step->Length, &context->writer);
      if (kept != kRTOk) return kept;
    }
    const RTStatus status = WriteHiddenDefinition(context, &def, renumber);
    if (status != kRTOk) return status;
    return DropRecord(step);
  }
  if (s != kSigPABReference || step->Length < kPABReferenceIDAt + 2) return kRTOk;
  uint8_t reference[4];
  std::memcpy(reference, step->Record, sizeof reference);
  const uint16_t id = plat::GetU16(reference + kPABReferenceIDAt);
  // A paragraph that only stands around a table is not hidden, as it is not changed: the table is
  // none of its.
  if (Typed(context) && TableBeginsBehind(context->currentNode)) return kRTOk;
  if (Typed(context)) {
    uint16_t mapped = RemappedID(context, id);
    if (mapped == 0) {
      _CDPABDEFEXT def;
      if (!DefinitionOfReference(context, id, &def)) return kRTOk;
      if (!context->PABHideWritten) context->restorePABID = id;
      const RTStatus status = WriteHiddenDefinition(context, &def, RoomToRenumber(context));
      if (status != kRTOk) return status;
      mapped = def.PABID;
    }
    plat::PutU16(reference + kPABReferenceIDAt, mapped);
  }
  RTStatus status = AppendCDRecord(reference, kSigPABReference, sizeof reference, &context->writer);
  const uint16_t user = plat::GetU16(reference + kPABReferenceIDAt);
  if (status == kRTOk && FormulaGiven(context) && context->PABHideWritten && user != context->LastPABHideID)
    status = WriteFormReference(context, user);
  if (status != kRTOk) return status;
  MarkModified(context);
  return DropRecord(step);
}

// ---------------------------------------------------------------------------------------------
// Getters

RTStatus DescribeStyle(const AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered) return kRTOk;
  _CDPABDEFEXT def;
  if (step->Signature == kSigPABDefinition) {
    if (ReadPABDefinition(step->Record, step->Length, &def) != kRTOk) return kRTOk;
  } else if (step->Signature == kSigPABReference && step->Length >= kPABReferenceIDAt + 2) {
    const uint16_t id = plat::GetU16(step->Record + kPABReferenceIDAt);
    CDRecordNode* found = nullptr;
    for (CDRecordNode* node = context->currentNode; node != nullptr; node = node->Prev)
      if (node->Signature == kSigPABDefinition && node->Length >= kPABIdOffset + 2 &&
          plat::GetU16(node->Data + kPABIdOffset) == id) {
        found = node;
        break;
      }
    if (found != nullptr) {
      std::memset(context->currentPAB, 0, sizeof context->currentPAB);
      std::memcpy(context->currentPAB, found->Data,
                  found->Length < sizeof context->currentPAB ? found->Length : sizeof context->currentPAB);
    }
    if (ReadPABDefinition(context->currentPAB, sizeof context->currentPAB, &def) != kRTOk) return kRTOk;
  } else {
    return kRTOk;
  }
  LSXLsiSession* session = context->session;
  session->PropertyText[0] = '\0';
  DescribeParagraphDefinition(context->number2, def, session->PropertyText, sizeof session->PropertyText, 0);
  context->answered = 1;
  return kRTOk;
}

RTStatus AnswerPABID(const AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered) return kRTOk;
  size_t at = 0;
  if (step->Signature == kSigPABDefinition) at = kPABIdOffset;
  else if (step->Signature == kSigPABReference) at = kPABReferenceIDAt;
  else if (step->Signature == kSigStyleName) at = kStyleNamePABIDAt;
  else return kRTOk;
  if (step->Length < at + 2) return kRTOk;
  context->session->State->AppendPABID = plat::GetU16(step->Record + at);
  context->answered = 1;
  return kRTOk;
}

RTStatus AnswerStyleName(const AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered || step->Signature != kSigStyleName) return kRTOk;
  LSXLsiSession* session = context->session;
  const uint32_t n = step->Length > kStyleNameTextAt ? step->Length - kStyleNameTextAt : 0;
  const uint8_t* name = step->Record + kStyleNameTextAt;
  CopyBoundedText(session->WorkText, sizeof session->WorkText, name, strnlen(reinterpret_cast<const char*>(name), n));
  context->answered = 1;
  return kRTOk;
}

RTStatus AnswerHideFormula(const AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered || step->Signature != kSigPABHide) return kRTOk;
  LSXLsiSession* session = context->session;
  uint32_t n = step->Length > kPABHideFixed ? step->Length - kPABHideFixed : 0;
  if (n > sizeof session->TextBuffer - 1) n = sizeof session->TextBuffer - 1;
  std::memcpy(session->TextBuffer, step->Record + kPABHideFixed, n);
  session->TextBuffer[n] = '\0';
  session->TextLength = static_cast<uint16_t>(n);
  context->answered = 1;
  return kRTOk;
}

void OfferMargins(AlterContext_Info* context, uint16_t left, uint16_t right) {
  if (right > context->maxRightMargin) context->maxRightMargin = right;
  if (context->marginsSeen == 0 || left < context->minLeftMargin) context->minLeftMargin = left;
  context->marginsSeen = 1;
}

RTStatus CollectMargins(const AlterActionStep* step, AlterContext_Info* context) {
  if (IsTableCell(step->Signature) && step->Length >= kCellRightMarginAt + 2)
    OfferMargins(context, plat::GetU16(step->Record + kCellLeftMarginAt), plat::GetU16(step->Record + kCellRightMarginAt));
  else if (step->Signature == kSigPABDefinition && step->Length >= kPABRightMarginOffset + 2)
    OfferMargins(context, plat::GetU16(step->Record + kPABLeftMarginOffset),
                 plat::GetU16(step->Record + kPABRightMarginOffset));
  return kRTOk;
}

RTStatus ExpandDefinition(AlterActionStep* step, AlterContext_Info* context) {
  if (step->Signature != kSigPABDefinition || step->Length >= kPABDefinitionMax) return kRTOk;
  uint8_t* full = context->currentPAB;
  std::memset(full, 0, kPABDefinitionMax);
  std::memcpy(full, step->Record, step->Length);
  plat::PutU16(full + 2, static_cast<uint16_t>(kPABDefinitionMax));
  plat::PutU16(full + kPABFlags2Offset, static_cast<uint16_t>(plat::GetU16(full + kPABFlags2Offset) | kExpandedFlag2));
  plat::PutU32(full + kFullFormTailAt, 1);
  plat::PutU32(full + kFullFormTailAt + 4, 4);
  step->EmitRecord = full;
  step->EmitLength = kPABDefinitionMax;
  MarkModified(context);
  return kRTOk;
}

}  // namespace

bool SavePABDefinition(AlterContext_Info* context, const uint8_t* record, uint32_t length, const char* message) {
  LSXLsiSession* session = context->session;
  RTSessionState* state = session->State;
  if (state->SavedPABCount >= kMaxSavedPABDefinitions) {
    ShowHostMessage(message);
    return false;
  }
  auto* copy = static_cast<uint8_t*>(AllocatePoolMemory(session, POOL_HERE, kPABDefinitionMax, 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, record, length < kPABDefinitionMax ? length : kPABDefinitionMax);
  if (length > kPABDefinitionMax) plat::PutU16(copy + 2, static_cast<uint16_t>(kPABDefinitionMax));
  state->SavedPABDefinitions[state->SavedPABCount++] = copy;
  return true;
}

RTStatus ApplyParagraphAction(AlterActionStep* step, AlterContext_Info* context) {
  switch (context->actionCode) {
    case kCodeParagraphStyle:
      return DescribeStyle(step, context);
    case kCodePABIDGet:
      return AnswerPABID(step, context);
    case kCodeStyleNameGet:
      return AnswerStyleName(step, context);
    case kCodeHideFormulaGet:
      return AnswerHideFormula(step, context);
    case kCodeHideFormulaSet:
      return SetHideFormula(step, context);
    case kCodeMargins:
      return CollectMargins(step, context);
    case kCodeExpand:
      return ExpandDefinition(step, context);
    case kActionChangeParagraph:
      return ChangeParagraph(step, context);
    default:
      return kRTOk;
  }
}

RTStatus StartParagraphChange(const uint8_t* /*record*/, uint16_t signature, AlterContext_Info* context) {
  if (IsTableCell(signature)) {
    const size_t depth = OutputDepth(context);
    const CDRecordNode* node = context->currentNode;
    if (node != nullptr && node->Length >= kTableCellColumnAt + 1) {
      context->writer.CellRow[depth] = node->Data[kTableCellRowAt];
      context->writer.CellColumn[depth] = node->Data[kTableCellColumnAt];
    }
  }
  if (!Typed(context)) return kRTOk;
  // The paragraphs of this target are its own to change: none waits to be given back its id.
  context->writer.RestorePABID = 0;
  context->writer.RestoreArmed = 0;
  if (signature == kSigPABDefinition || signature == kSigPABReference || IsTableCell(signature)) return kRTOk;
  // A paragraph that goes on behind a layer, a section or a table it holds was changed where it
  // began, and a table its paragraphs take is no paragraph: a definition written here would begin a
  // paragraph of its own.
  if (context->selection != nullptr &&
      (SelectionMarks(*context->selection, context->recordCounter) & kSelectedResumes) != 0)
    return kRTOk;
  // The paragraphs of a table, a layer or a section are their own, and carry their references; the
  // paragraph that holds the element is none of its.
  const uint16_t kind = context->chunk != nullptr ? context->chunk->LastTargetType : 0;
  if (signature == kSigPreTableBegin || IsTableBegin(signature) || kind == kKindTable || kind == kKindLayer ||
      kind == kKindSection)
    return kRTOk;
  // The target begins inside a paragraph (a picture, a hotspot, a run after others): the paragraph
  // that holds it is changed where it begins, so that it stays one paragraph. A paragraph whose own
  // reference is still to come is changed by that reference; one that has none, where it begins.
  if (signature != kSigParagraph && context->writer.ParagraphReference != nullptr)
    return ChangeParagraphWhereItBegins(context);
  context->paragraphChangePending = 1;
  return kRTOk;
}

namespace {

// The paragraph's own reference comes next, behind nothing but definitions and hide-when records. The
// walk is at the target's last record when that record ended it, else at the first record behind it.
bool OwnReferenceFollows(const AlterContext_Info* context) {
  const CDRecordNode* node = context->currentNode;
  if (node != nullptr && context->recordConsumed != 0) node = node->Next;
  for (; node != nullptr && node->Length > 0; node = node->Next) {
    if (node->Signature == kSigPABReference) return true;
    if (node->Signature != kSigPABDefinition && node->Signature != kSigPABHide && node->Signature != kSigPABFormRef)
      return false;
  }
  return false;
}

// A table begins right behind the target: behind nothing but its head's records (its ID record, its
// pre-table records and their brackets). The walk stands as for OwnReferenceFollows.
bool TableFollows(const AlterContext_Info* context) {
  const CDRecordNode* node = context->currentNode;
  if (node != nullptr && context->recordConsumed != 0) node = node->Next;
  for (; node != nullptr && node->Length > 0; node = node->Next) {
    const uint16_t s = node->Signature;
    if (IsTableBegin(s)) return true;
    if (s != kSigBegin && s != kSigEnd && s != kSigPreTableBegin && s != kSigHTMLAttributes && s != kSigBorderInfo)
      return false;
  }
  return false;
}

}  // namespace

// At a target's end: the paragraphs after it that have no reference of their own are given the id the
// body has in force there, rather than the changed one the target's paragraph took.
RTStatus EndParagraphChange(AlterContext_Info* context) {
  if (!Typed(context)) return kRTOk;
  const uint16_t inForce = plat::GetU16(context->currentPABRef + kPABReferenceIDAt);
  // A paragraph of the target that showed nothing in it (one around a table) and has no reference of
  // its own is changed where it begins all the same.
  if (context->paragraphChangePending != 0) {
    context->paragraphChangePending = 0;
    // A target that ends before its paragraph's own reference (the paragraph record alone) leaves the
    // change to that reference: a reference given here as well would begin a paragraph of its own.
    if (OwnReferenceFollows(context)) {
      context->paragraphChangePending = kParagraphReferenceOwed;
      return kRTOk;
    }
    // One that only stands around a table shows nothing but the table, which is none of its: a
    // reference given it would open a block of the changed look around the table (a right-aligned
    // paragraph would move the table), so it keeps the one in force.
    if (!TableFollows(context)) {
      const RTStatus changed = ChangeParagraphWhereItBegins(context);
      if (changed != kRTOk) return changed;
    }
  }
  const CDRecordNode* own = context->writer.ParagraphReference;
  const uint16_t written = own != nullptr && own->Length >= kPABReferenceIDAt + 2
                               ? plat::GetU16(own->Data + kPABReferenceIDAt)
                               : context->writer.LastReferenceID;
  // The target ends in a paragraph that only stands around the table behind it and has no reference
  // of its own (a range that takes it with the paragraph before it): it takes the one the body had in
  // force there, where it begins, as it would behind a target of the paragraph before it alone.
  CDRecordList_Info* list = context->writer.Item != nullptr ? context->writer.Item->State->OutputList : nullptr;
  if (own == nullptr && inForce != 0 && written != 0 && written != inForce && context->writer.ParagraphAnchor != nullptr &&
      list != nullptr && TableFollows(context)) {
    uint8_t reference[4];
    std::memcpy(reference, context->currentPABRef, sizeof reference);
    plat::PutU16(reference + kPABReferenceIDAt, inForce);
    CDRecordNode* restored =
        LinkNodeBehind(list, context->writer.ParagraphAnchor, reference, kSigPABReference, sizeof reference);
    if (restored == nullptr) return kRTNoMemory;
    context->writer.ParagraphReference = restored;
    if (list->LastNode == restored) context->writer.LastReferenceID = inForce;
    return kRTOk;
  }
  if (inForce != 0 && written != 0 && written != inForce) {
    context->writer.RestorePABID = inForce;
    context->writer.RestoreArmed = 0;
  }
  return kRTOk;
}

RTStatus StartHideFormula(const uint8_t* /*record*/, uint16_t signature, AlterContext_Info* context) {
  if (signature == kSigPABHide || signature == kSigPABFormRef) return kRTOk;
  // The paragraph a target begins inside of is hidden whole, where it begins, as a paragraph change
  // changes it: a definition written ahead of the target would split it in two.
  return StartParagraphChange(nullptr, signature, context);
}

RTStatus EndMarginAnswer(AlterContext_Info* context) {
  LSXLsiSession* session = context->session;
  const uint16_t twips = context->number1 == kPropertyMaxRightMargin ? context->maxRightMargin : context->minLeftMargin;
  std::snprintf(session->PropertyText, sizeof session->PropertyText, "%5.3f", twips / 1440.0);
  return kRTOk;
}

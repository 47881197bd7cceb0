// Removal and pass-through: Remove drops the whole target, RemoveHotspots, RemoveLinks,
// RemoveSections and RemoveFields drop the records that make hotspots, links, sections or fields
// and keep the text they held, and the PassthruHTML setter takes the pass-through markers out of the
// target. A removal that starts at one record reaches its closing records by marking their nodes
// (kNodeTouched), which the dispatcher then drops when the walk gets there.
#include "engine/removal.h"

#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine/actionfamilies.h"
#include "engine/alterwalk.h"
#include "engine/pabhelpers.h"
#include "engine/paragraphs.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/hostapi.h"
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
  // A table's own records and the cells of a row that stays keep the table a table.
  CDRecordNode* node = context->currentNode;
  context->lastRemovedNode = node;
  if (node != nullptr && (node->Flags & kNodeKept) != 0) {
    if (const uint8_t* rewritten = RewrittenRecordOf(context, node)) step->EmitRecord = rewritten;
    return kRTOk;
  }
  if (step->Signature == kSigParagraph || step->Signature == kSigPABReference) context->droppedParagraphMark = 1;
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
// Tables under a removal

// A removal keeps every table a table: a row all of whose records lie in the targets goes whole,
// and the rows behind it move up (their cells renumbered, the pre-table row count and the spans of
// merged cells over it made smaller); a cell of a row that stays keeps its place, emptied; a table's
// begin, head and end stay while any of its rows stays, and go with the last of them. The marks
// its selection set in the working list (kNodeInTarget) tell which records lie in the targets.

struct PlanRow {
  uint8_t Row = 0;
  bool Whole = true;
  std::vector<CDRecordNode*> Cells;
};

struct PlanTable {
  CDRecordNode* Begin = nullptr;
  bool AllInTarget = true;  // every record from the begin to the end lies in the targets
  std::vector<PlanRow> Rows;
};

bool InTarget(const CDRecordNode* node) { return (node->Flags & kNodeInTarget) != 0; }

// The first of the records in front of a table begin that are the table's own: the pre-table
// record with its bracket and what the bracket holds, and the table's HTML attributes.
constexpr int kPreTableBracketMost = 16;

CDRecordNode* TableHead(CDRecordNode* begin) {
  CDRecordNode* head = begin;
  for (CDRecordNode* p = begin->Prev; p != nullptr; p = head->Prev) {
    if (p->Signature == kSigEnd && Wrapped(p) == kSigPreTableBegin) {
      // The bracket holds the pre-table record and a few of its kind: its BEGIN is looked for that
      // far only, so that no table's search walks back over the tables before it.
      CDRecordNode* open = p->Prev;
      for (int steps = 0; open != nullptr && steps < kPreTableBracketMost; ++steps, open = open->Prev)
        if (open->Signature == kSigBegin && Wrapped(open) == kSigPreTableBegin) break;
      if (open == nullptr || open->Signature != kSigBegin || Wrapped(open) != kSigPreTableBegin) break;
      head = open;
    } else if (p->Signature == kSigPreTableBegin || p->Signature == kSigHTMLAttributes) {
      head = p;
    } else {
      break;
    }
  }
  return head;
}

}  // namespace

struct RecordRewrites_Info {
  // The records the removal writes in place of the working list's own (kNodeRewritten), each a
  // heap copy it owns.
  std::unordered_map<const CDRecordNode*, uint8_t*> Rewrites;
};

namespace {

// The record the removal writes for the node: a copy of the node's (or of its rewrite so far) with
// one byte changed. The working list keeps its record: the walk selects by what it holds.
bool RewriteByte(RecordRewrites_Info* plan, CDRecordNode* node, size_t at, uint8_t value) {
  if (node->Data == nullptr || node->Length <= at) return true;
  uint8_t*& copy = plan->Rewrites[node];
  if (copy == nullptr) {
    if (node->Data[at] == value) {
      plan->Rewrites.erase(node);
      return true;
    }
    copy = static_cast<uint8_t*>(plat::HeapAllocate(PaddedRecordLength(node->Length)));
    if (copy == nullptr) {
      plan->Rewrites.erase(node);
      return false;
    }
    std::memcpy(copy, node->Data, PaddedRecordLength(node->Length));
    node->Flags |= kNodeRewritten;
  }
  copy[at] = value;
  return true;
}

constexpr size_t kPreTableRowCountAt = 8;
constexpr char kMsgMergedAcrossRemoval[] =
    "ORVEL: A merged cell spans rows that are removed and rows that stay.  Operation failed!";

RTStatus PlanOneTable(const PlanTable& table, CDRecordNode* end, bool keepRows, RecordRewrites_Info* plan,
                   OutputStream_Info* writer) {
  if (table.Rows.empty()) return kRTOk;
  // The rows that go, by row number, and how many go up to each row.
  bool goes[256] = {};
  size_t going = 0;
  for (const PlanRow& row : table.Rows)
    if (!keepRows && row.Whole) {
      goes[row.Row] = true;
      ++going;
    }
  CDRecordNode* head = TableHead(table.Begin);
  // The table's own records: its head, its begin and what lies between the begin and the first cell.
  CDRecordNode* const firstCell = table.Rows.front().Cells.front();

  if (going == table.Rows.size() || table.AllInTarget) {
    // No row stays, or the table lies whole in the targets (a table in a cell of a column that is
    // emptied): the table goes, its head and end with it (the cells go as the targets' records).
    for (CDRecordNode* n = head; n != nullptr && n != firstCell; n = n->Next) Mark(n);
    Mark(end);
    return kRTOk;
  }

  // The table stays: its own records are kept where the targets hold them.
  for (CDRecordNode* n = head; n != nullptr && n != firstCell; n = n->Next)
    if (InTarget(n)) n->Flags |= kNodeKept;
  if (InTarget(end)) end->Flags |= kNodeKept;
  uint16_t before[257] = {};
  for (size_t r = 0; r < 256; ++r) before[r + 1] = static_cast<uint16_t>(before[r] + (goes[r] ? 1 : 0));
  // Rows gone in [first, last] of the row numbers.
  auto goneWithin = [&](int first, int last) {
    if (first < 0) first = 0;
    if (last > 255) last = 255;
    return first > last ? 0 : before[last + 1] - before[first];
  };
  for (const PlanRow& row : table.Rows) {
    const bool rowGoes = goes[row.Row] && !keepRows && row.Whole;
    for (CDRecordNode* cell : row.Cells) {
      const uint8_t span = cell->Length > kTableCellRowSpanAt ? cell->Data[kTableCellRowSpanAt] : 1;
      const int top = static_cast<int>(row.Row) - (span > 0 ? span : 1) + 1;
      const int gone = goneWithin(top, row.Row - 1);
      if (rowGoes) {
        // A merged cell whose row goes takes the cells it covers in the rows that stay with it.
        if (span > 1 && gone < row.Row - (top < 0 ? 0 : top)) {
          ShowHostMessage(kMsgMergedAcrossRemoval);
          writer->ErrorNumber = kErrorNumberRefused;
          return kRTNestingError;
        }
        continue;
      }
      if (InTarget(cell)) cell->Flags |= kNodeKept;
      const int moved = before[row.Row];
      const uint8_t newSpan = static_cast<uint8_t>(span > gone ? span - gone : span);
      if (moved > 0 && !RewriteByte(plan, cell, kTableCellRowAt,
                                    static_cast<uint8_t>(row.Row - (moved < row.Row ? moved : row.Row))))
        return kRTNoMemory;
      if (newSpan != span && !RewriteByte(plan, cell, kTableCellRowSpanAt, newSpan)) return kRTNoMemory;
    }
  }
  if (going > 0)
    for (CDRecordNode* n = head; n != nullptr && n != table.Begin; n = n->Next)
      if (n->Signature == kSigPreTableBegin && n->Length > kPreTableRowCountAt) {
        const uint8_t rows = n->Data[kPreTableRowCountAt];
        if (!RewriteByte(plan, n, kPreTableRowCountAt, static_cast<uint8_t>(rows > going ? rows - going : 0)))
          return kRTNoMemory;
      }
  return kRTOk;
}

// A pass-through block runs from a begin to the next end, whatever paragraphs lie between (a begin
// while one is open adds nothing, an end with none open closes nothing). A removal that takes one of
// its ends and not the other keeps that end's record: a begin left without its end would make the rest
// of the body pass-through (its tables, runs and paragraphs written as raw markup, its letters in
// another character set), and an end kept where its begin stays closes the block where it closed. A
// removal that takes both ends takes the block's markers with it.
void KeepLoneEndsOfPassThrough(CDRecordList_Info* list) {
  CDRecordNode* begin = nullptr;
  for (CDRecordNode* node = list->FirstNode; node != nullptr; node = node->Next) {
    if (node->Signature == kSigHTMLBegin) {
      if (begin == nullptr) begin = node;
    } else if (node->Signature == kSigHTMLEnd && begin != nullptr) {
      if (InTarget(begin) != InTarget(node)) (InTarget(begin) ? begin : node)->Flags |= kNodeKept;
      begin = nullptr;
    }
  }
}

}  // namespace

RTStatus PlanRemoval(AlterContext_Info* context) try {
  CDRecordList_Info* list = WorkingRecordList(context);
  if (list == nullptr) return kRTOk;
  KeepLoneEndsOfPassThrough(list);
  // Removing what lies inside a container keeps the container's own records (cells too): rows stay.
  const chunkdef_info* first = context->firstClause;
  if (first != nullptr && first->Relation == kRelationInside) return kRTOk;
  const chunkdef_info* last = first;
  while (last != nullptr && last->chainNext != nullptr) last = last->chainNext;
  // The cells of a column are emptied: a column takes no row with it.
  const bool keepRows = last != nullptr && last->TargetType == kKindColumn;

  if (context->recordRewrites == nullptr) {
    context->recordRewrites = new (std::nothrow) RecordRewrites_Info{};
    if (context->recordRewrites == nullptr) return kRTNoMemory;
  }
  std::vector<PlanTable> open;
  for (CDRecordNode* node = list->FirstNode; node != nullptr; node = node->Next) {
    const uint16_t s = node->Signature;
    const bool in = InTarget(node);
    if (!open.empty() && !in) open.back().AllInTarget = false;
    if (IsTableBegin(s)) {
      open.push_back({});
      open.back().Begin = node;
      open.back().AllInTarget = in;
    } else if (IsTableCell(s) && !open.empty()) {
      PlanTable& t = open.back();
      const uint8_t row = node->Length > kTableCellRowAt ? node->Data[kTableCellRowAt] : 0;
      if (t.Rows.empty() || t.Rows.back().Row != row) {
        t.Rows.push_back({});
        t.Rows.back().Row = row;
      }
      t.Rows.back().Cells.push_back(node);
      if (!in) t.Rows.back().Whole = false;
    } else if (IsTableEnd(s) && !open.empty()) {
      PlanTable done = std::move(open.back());
      open.pop_back();
      const RTStatus status = PlanOneTable(done, node, keepRows, context->recordRewrites, &context->writer);
      if (status != kRTOk) return status;
      if (!open.empty()) {
        if (!done.AllInTarget) open.back().AllInTarget = false;
        if (!open.back().Rows.empty() && !done.AllInTarget) open.back().Rows.back().Whole = false;
      }
    } else if (!open.empty() && !in && !open.back().Rows.empty()) {
      open.back().Rows.back().Whole = false;
    }
  }
  return kRTOk;
} catch (const std::bad_alloc&) {
  // The caller takes the marks off again: a plan half made is no plan.
  return kRTNoMemory;
}

RTStatus RewriteRecordByte(AlterContext_Info* context, CDRecordNode* node, size_t at, uint8_t value) try {
  if (context == nullptr || node == nullptr) return kRTBadArgument;
  if (context->recordRewrites == nullptr) {
    context->recordRewrites = new (std::nothrow) RecordRewrites_Info{};
    if (context->recordRewrites == nullptr) return kRTNoMemory;
  }
  return RewriteByte(context->recordRewrites, node, at, value) ? kRTOk : kRTNoMemory;
} catch (const std::bad_alloc&) {
  return kRTNoMemory;
}

CDRecordNode* TableHeadOf(CDRecordNode* begin) { return begin != nullptr ? TableHead(begin) : nullptr; }

const uint8_t* RewrittenRecordOf(const AlterContext_Info* context, const CDRecordNode* node) {
  if (context == nullptr || context->recordRewrites == nullptr || node == nullptr ||
      (node->Flags & kNodeRewritten) == 0)
    return nullptr;
  const auto found = context->recordRewrites->Rewrites.find(node);
  return found != context->recordRewrites->Rewrites.end() ? found->second : nullptr;
}

void ReleaseRecordRewrites(AlterContext_Info* context) {
  if (context == nullptr || context->recordRewrites == nullptr) return;
  for (auto& [node, copy] : context->recordRewrites->Rewrites) plat::HeapFree(copy);
  delete context->recordRewrites;
  context->recordRewrites = nullptr;
}

namespace {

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
    node->Flags = static_cast<uint16_t>(node->Flags & ~(kNodeTouched | kNodeInTarget | kNodeKept | kNodeRewritten));
}

#include "engine/chunkindex.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/alterwalk.h"
#include "engine/elementmatch.h"
#include "store/altercontext.h"
#include "store/chunkdef.h"
#include "store/elementkind.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

constexpr size_t kMostMorePieces = (size_t{1} << 31) - 1;  // an instance's pieces after its first, in all
constexpr size_t kMostTables = (size_t{1} << 28) - 1;       // tables a selection tells apart

// Records first..last, both counted from 1.
struct Piece {
  uint32_t First = 0;
  uint32_t Last = 0;
};

using PieceSpan = std::span<const Piece>;

std::vector<Piece> Intersect(const std::vector<Piece>& pieces, const std::vector<Piece>& within);

// One instance of a kind: the records it holds, in order. Only a paragraph that holds a layer, a
// section or a table has more than one piece: the nested element's paragraphs are paragraphs of
// their own, and its closing records are the holding paragraph's again. The pieces after the first
// are chained in its scan's pool, so that an instance is one flat entry of its list (12 bytes: a body
// of many small instances lists them all).
struct Instance {
  Piece Head;  // its first piece
  // Its second piece in the scan's pool, counted from 1; 0 when it has one. A pool of 2^31 pieces
  // is refused as memory running out.
  uint32_t More : 31 = 0;
  uint32_t OwnEnd : 1 = 0;  // its last record closes it (else it ends before the record after it)
  uint32_t First() const { return Head.First; }
};
static_assert(sizeof(Instance) == 12);

// A piece of an instance after its first, and the one after it (counted from 1; 0 for none). The
// instance's second piece keeps its last one, where the next piece joins.
struct MorePiece {
  Piece Records;
  uint32_t Next = 0;
  uint32_t Tail = 0;
};

bool Supported(ChunkTargetType t) {
  switch (t) {
    case kKindParagraph:
    case kKindParagraphList:
    case kKindTable:
    case kKindLayer:
    case kKindSection:
    case kKindHotspot:
    case kKindButton:
    case kKindFile:
    case kKindDoclink:
    case kKindHyperlink:
    case kKindActionHotspot:
    case kKindPopup:
    case kKindURLLink:
    case kKindText:
    case kKindGraphic:
    case kKindRow:
    case kKindColumn:
    case kKindStylizedText:
    case kKindRawText:
    case kKindRecord:
    case kKindNonBlankText:
    case kKindField:
    case kKindAnchor:
    // The rarely written kinds: each is found by its own start and end tests as the others are.
    case kKindOleObject:
    case kKindEvent:
    case kKindXML:
    case kKindSubform:
    case kKindComputedText:
    case kKindHTML:
    case kKindXHTML:
    case kKindHR:
    case kKindPassthruHTML:
    case kKindLayoutRegion:
    case kKindImageMap:
    case kKindGraphicHotspot:
    case kKindIgnored:
    case kKindDelimitedHTML:
    // Everything, a clause among others: the whole of its context.
    case kKindEverything:
      return true;
    default:
      return false;
  }
}

// Kinds whose instances are hotspots, closed by whichever hotspot end matches their begin.
bool IsHotspotFamily(ChunkTargetType t) {
  switch (t) {
    case kKindHotspot:
    case kKindButton:
    case kKindSection:
    case kKindFile:
    case kKindHyperlink:
    case kKindActionHotspot:
    case kKindPopup:
    case kKindURLLink:
    case kKindSubform:
    case kKindComputedText:
      return true;
    default:
      return false;
  }
}

// Kinds whose instances may hold instances of their own kind.
bool Nests(ChunkTargetType t) { return IsHotspotFamily(t) || t == kKindTable || t == kKindLayer; }

// A paragraph list's instances are the paragraphs, counted as a reader counts them.
bool IsParagraph(ChunkTargetType t) { return t == kKindParagraph || t == kKindParagraphList; }

bool IsTableStructure(uint16_t s) {
  return IsTableBegin(s) || IsTableCell(s) || IsTableEnd(s) || s == kSigPreTableBegin;
}

bool NamesIdOrName(const chunkdef_info& c) {
  return c.MatchText != nullptr && (c.MatchMode == kMatchID || c.MatchMode == kMatchName);
}

// The records that open a paragraph: its record, its definition and the reference to it.
bool OpensParagraph(uint16_t s) {
  return s == kSigParagraph || s == kSigPABReference || s == kSigPABDefinition || s == kSigPABFormRef ||
         s == kSigPABHide;
}

// The signature a bracket record wraps; 0 for one too short to say.
uint16_t WrappedSignature(const CDRecordNode& node) {
  return node.Length >= kBeginEndWrappedAt + 2
             ? static_cast<uint16_t>(node.Data[kBeginEndWrappedAt] | (node.Data[kBeginEndWrappedAt + 1] << 8))
             : 0;
}

// A record of the element's own frame: one of its kind's own records, its ID and name record, or a
// bracket around one of them.
bool FrameRecord(const ElementKind_Info& row, const CDRecordNode& node) {
  uint16_t s = node.Signature;
  if (s == kSigBegin || s == kSigEnd) s = WrappedSignature(node);
  return s == kSigHTMLAttributes || SignatureListHas(row.MemberSignatures, std::size(row.MemberSignatures), s);
}

// Whether the ID record at `r` is a table's: in front of the table's begin or among its pre-table
// records (and their brackets), within records up to `last`.
bool InTableHead(const std::vector<const CDRecordNode*>& nodes, uint32_t r, uint32_t last) {
  const auto head = [](uint16_t s) { return s == kSigBegin || s == kSigEnd || s == kSigPreTableBegin; };
  for (uint32_t b = r; b > 1 && head(nodes[b - 1]->Signature);) {
    --b;
    if (nodes[b]->Signature == kSigPreTableBegin) return true;
  }
  for (uint32_t a = r + 1; a <= last; ++a) {
    if (IsTableBegin(nodes[a]->Signature)) return true;
    if (!head(nodes[a]->Signature) && nodes[a]->Signature != kSigBorderInfo) return false;
  }
  return false;
}

// An element's own ID and name record, or null. A table's stands in its head: right in front of its
// begin, or among its pre-table records, before its first cell. A paragraph's stands among the records
// that open it. Any other element's is the first among its records that no element nested in it holds
// (not deeper than right after its first record): a link's before its end, a layer's behind its
// layer record. The ID of the element after it, or of one nested in it, is never its own.
const CDRecordNode* OwnIdRecord(ChunkTargetType kind, const Instance& instance,
                                const std::vector<const CDRecordNode*>& nodes, const std::vector<int32_t>& depths) {
  const uint32_t first = instance.First();
  const uint32_t last = instance.Head.Last;
  if (kind == kKindTable) {
    if (first > 1 && nodes[first - 1]->Signature == kSigHTMLAttributes) return nodes[first - 1];
    for (uint32_t r = first; r <= last && !IsTableCell(nodes[r]->Signature); ++r)
      if (nodes[r]->Signature == kSigHTMLAttributes) return nodes[r];
    return nullptr;
  }
  if (kind == kKindParagraph || kind == kKindParagraphList) {
    for (uint32_t r = first; r <= last; ++r) {
      if (nodes[r]->Signature == kSigHTMLAttributes) return nodes[r];
      if (!OpensParagraph(nodes[r]->Signature)) break;
    }
    return nullptr;
  }
  // At its own level an element holds the paragraphs and tables of its content too (a section's),
  // whose IDs are theirs: a paragraph's stands among the records that open it, a table's in its head.
  for (uint32_t r = first; r <= last; ++r) {
    if (nodes[r]->Signature != kSigHTMLAttributes || depths[r] > depths[first]) continue;
    if (r > first && (OpensParagraph(nodes[r - 1]->Signature) || InTableHead(nodes, r, last))) continue;
    return nodes[r];
  }
  return nullptr;
}

// What lies inside an element (`own`, its records): what its frame opens, up to where it closes it.
// The frame at its start is the element's own records there and what a bracket of one of them holds
// (a section's title bar); at its end, its own closing records. What nests in it stays whole.
std::vector<Piece> InsideOf(ChunkTargetType kind, const std::vector<Piece>& own,
                            const std::vector<const CDRecordNode*>& nodes) {
  const ElementKind_Info* row = ElementKindRow(kind);
  if (row == nullptr || own.empty()) return {};
  uint32_t from = own.front().First;
  const uint32_t last = own.back().Last;
  int bars = 0;  // brackets of the frame's own records opened at the start and not yet closed
  for (; from <= last; ++from) {
    const CDRecordNode& node = *nodes[from];
    const bool frame = FrameRecord(*row, node);
    if (!frame && bars == 0) break;
    if (!frame) continue;
    const uint16_t wrapped = node.Length >= kBeginEndWrappedAt + 2 ? static_cast<uint16_t>(
                                 node.Data[kBeginEndWrappedAt] | (node.Data[kBeginEndWrappedAt + 1] << 8))
                                                                   : 0;
    const bool opensElement =
        SignatureListHas(row->BeginSignatures, std::size(row->BeginSignatures), wrapped);
    if (node.Signature == kSigBegin && !opensElement) ++bars;
    if (node.Signature == kSigEnd && bars > 0) --bars;
  }
  uint32_t to = last;
  while (to >= from && to > 0 && FrameRecord(*row, *nodes[to])) --to;
  if (from > to) return {};
  return Intersect({{from, to}}, own);
}

// The lists of one clause's kind, found in the one walk.
struct KindScan {
  chunkdef_info Clause{};              // the clause's kind and match text, every instance named
  std::vector<Instance> List;          // in the order they begin
  std::vector<size_t> Open;            // instances begun and not yet ended, innermost last
  std::vector<int32_t> OpenDepth;      // the hotspot depth each open hotspot closes back to, or -1
  // Paragraphs: the one the records belong to now, and the ones that hold the open containers.
  long Current = -1;
  std::vector<long> Holders;
  std::vector<uint8_t> Kept;    // whether a filtering clause keeps each instance judged so far
  std::vector<MorePiece> More;  // the instances' pieces after their first
  // Paragraphs named by a match text: each one's first run with text, which the text is tested
  // against (0 for none), by the instance's place in List as the walk lists them.
  bool NeedsRuns = false;
  std::vector<uint32_t> RunRecords;
  // Instances marked as the walk closed them and let go, all before List's first (MarksAsWalked).
  uint32_t LetGo = 0;
  // The kind's ways, read once: paired as hotspots, holding its own kind, paragraphs, cells (which
  // the walk does not list: their tables' cells are the index's).
  bool Paired = false;
  bool Nesting = false;
  bool Paragraphs = false;
  bool CellKind = false;

  void Add(long at, uint32_t record) {
    if (at < 0) return;
    Instance& instance = List[static_cast<size_t>(at)];
    const uint32_t tail = TailOf(instance);
    Piece& last = tail == 0 ? instance.Head : More[tail - 1].Records;
    if (last.Last + 1 == record) {
      last.Last = record;
      return;
    }
    if (More.size() >= kMostMorePieces) throw std::bad_alloc();
    More.push_back({{record, record}, 0, 0});
    const uint32_t added = static_cast<uint32_t>(More.size());
    if (tail == 0)
      instance.More = added;
    else
      More[tail - 1].Next = added;
    More[instance.More - 1].Tail = added;
  }

  // The instance's last piece in the pool (0: its first is its only one).
  uint32_t TailOf(const Instance& instance) const {
    return instance.More == 0 ? 0 : More[instance.More - 1].Tail;
  }

  // A record the current paragraph took that turns out to be a table's own once the table begins
  // right behind it (the table's ID record in front of its begin) is no paragraph's.
  void GiveBack(uint32_t record) {
    if (Current < 0) return;
    Instance& instance = List[static_cast<size_t>(Current)];
    const uint32_t tail = TailOf(instance);
    Piece& last = tail == 0 ? instance.Head : More[tail - 1].Records;
    if (last.Last == record && last.First < record) --last.Last;
  }

  void Begin(uint32_t record) {
    Instance instance;
    instance.Head = {record, record};
    List.push_back(instance);
  }

  // The instance's last record.
  uint32_t LastRecord(const Instance& instance) const {
    const uint32_t tail = TailOf(instance);
    return tail == 0 ? instance.Head.Last : More[tail - 1].Records.Last;
  }

  // The instance's pieces, in order: its first alone, or all of them gathered in `scratch`.
  PieceSpan PiecesOf(const Instance& instance, std::vector<Piece>* scratch) const {
    if (instance.More == 0) return PieceSpan(&instance.Head, 1);
    scratch->assign(1, instance.Head);
    for (uint32_t at = instance.More; at != 0; at = More[at - 1].Next) scratch->push_back(More[at - 1].Records);
    return *scratch;
  }

  // A paragraph begins where a reader sees one begin; every record belongs to the paragraph begun
  // last at its own level of nesting, or, before one begins there, to the paragraph that holds the
  // container (a container's opening and closing records are the holder's). Table records belong to
  // no paragraph.
  // `tableOwn`: the record is one of a table's own (its head, its cells, its end).
  void ParagraphStep(const uint8_t* record, uint16_t s, uint32_t length, uint16_t prev, uint32_t n, int depthChange,
                     bool tableOwn, AlterContext_Info* probe) {
    int32_t single = 0;
    if (MatchElementStart(&Clause, record, s, length, prev, &single, probe) != 0) {
      Begin(n);
      Current = static_cast<long>(List.size()) - 1;
      if (depthChange > 0) Holders.push_back(Current);
      return;
    }
    if (depthChange < 0 && !Holders.empty()) {
      Current = Holders.back();
      Holders.pop_back();
    }
    // A cell ends the paragraph of the cell before it; what stands in front of the cell's first
    // paragraph (its colour, its tab's label) is the cell's own, as the cell record is.
    if (IsTableCell(s)) Current = -1;
    if (!tableOwn) Add(Current, n);
    if (NeedsRuns && Current >= 0 && s == kSigTextRun && length > kTextRunFixedSize) {
      if (RunRecords.size() <= static_cast<size_t>(Current)) RunRecords.resize(static_cast<size_t>(Current) + 1, 0);
      if (RunRecords[static_cast<size_t>(Current)] == 0) RunRecords[static_cast<size_t>(Current)] = n;
    }
    if (depthChange > 0) Holders.push_back(Current);
  }

  // The instances no later record changes, counted from the first: one still open, or a paragraph
  // that later records may still join, ends the count. SIZE_MAX while a container holds a paragraph
  // (it goes on behind the container), which the walk does not look behind for the oldest.
  size_t FinalPrefix() const {
    if (IsParagraph(Clause.TargetType)) {
      if (!Holders.empty()) return SIZE_MAX;
      return Current >= 0 ? static_cast<size_t>(Current) : List.size();
    }
    return Open.empty() ? List.size() : Open.front();
  }

  // A hotspot of any kind closes the hotspot opened last: a button's end inside a section is the
  // button's, not the section's. `hotspotsBefore` is the walk's hotspot depth before this record.
  void Step(const uint8_t* record, uint16_t s, uint32_t length, uint16_t prev, uint32_t n, int32_t hotspotsBefore,
            AlterContext_Info* probe) {
    const bool paired = Paired;
    if (!Open.empty() && paired && OpenDepth.back() >= 0) {
      if (probe->hotspotDepth <= OpenDepth.back() && hotspotsBefore > OpenDepth.back()) {
        Instance& closed = List[Open.back()];
        Open.pop_back();
        OpenDepth.pop_back();
        closed.Head.Last = n;
        closed.OwnEnd = true;
      }
    } else if (!Open.empty()) {
      int32_t before = 0;
      Clause.matchCount = 1;
      if (MatchElementEnd(&Clause, record, s, length, prev, 0, &before, probe) != 0) {
        Instance& closed = List[Open.back()];
        Open.pop_back();
        OpenDepth.pop_back();
        closed.Head.Last = before != 0 ? n - 1 : n;
        closed.OwnEnd = before == 0;
      }
    }
    int32_t single = 0;
    if (MatchElementStart(&Clause, record, s, length, prev, &single, probe) == 0) return;
    // Only containers nest: a run, a picture or a record begins where the one before it has ended
    // (a highlighted word's bracket begins a run of its own style, and the run before ends there).
    if (!Nesting) {
      for (size_t at : Open) {
        List[at].Head.Last = n - 1;
        List[at].OwnEnd = false;
      }
      Open.clear();
      OpenDepth.clear();
    }
    Begin(n);
    if (single != 0) {
      List.back().OwnEnd = true;
      return;
    }
    int32_t before = 0;
    Clause.matchCount = 1;
    if (MatchElementEnd(&Clause, record, s, length, prev, 1, &before, probe) != 0 && before == 0) {
      List.back().OwnEnd = true;
      return;
    }
    Open.push_back(List.size() - 1);
    // A hotspot the walk's depth does not count (one without the records that open a level) ends as
    // its end test says.
    OpenDepth.push_back(paired && probe->hotspotDepth > hotspotsBefore ? hotspotsBefore : -1);
  }

  // Instances still open at the item's end end with it.
  void Finish(uint32_t last) {
    for (size_t at : Open) List[at].Head.Last = last;
    Open.clear();
    OpenDepth.clear();
  }
};

// The cells of each table, at its own level: a cell runs from its record to the next cell of its
// table or the table's end, which are not part of it.
struct CellTables {
  struct Cell {
    uint8_t Row = 0;
    uint8_t Column = 0;
    Piece Records;
  };
  struct Table {
    uint32_t First = 0;
    uint32_t Last = 0;  // its end record
    std::vector<Cell> Cells;
    bool CellOpen = false;
    bool IdInFront = false;  // its ID and name record stands right in front of its begin
  };
  std::vector<Table> Tables;
  std::vector<size_t> Open;

  void CloseCell(uint32_t n) {
    Table& t = Tables[Open.back()];
    if (t.CellOpen) t.Cells.back().Records.Last = n - 1;
    t.CellOpen = false;
  }
  void Step(const uint8_t* record, uint16_t s, uint32_t length, uint32_t n, int32_t tablesBefore, int32_t tablesAfter) {
    if (tablesAfter > tablesBefore) {
      Tables.push_back({n, n, {}, false, false});
      Open.push_back(Tables.size() - 1);
    }
    if (Open.empty()) return;
    if (IsTableCell(s)) {
      CloseCell(n);
      Cell cell;
      if (length > kTableCellColumnAt) {
        cell.Row = record[kTableCellRowAt];
        cell.Column = record[kTableCellColumnAt];
      }
      cell.Records = {n, n};
      Tables[Open.back()].Cells.push_back(cell);
      Tables[Open.back()].CellOpen = true;
    } else if (IsTableEnd(s) && tablesAfter < tablesBefore) {
      CloseCell(n);
      Tables[Open.back()].Last = n;
      Open.pop_back();
    } else if (Tables[Open.back()].CellOpen) {
      Tables[Open.back()].Cells.back().Records.Last = n;
    }
  }
  void Finish(uint32_t last) {
    for (size_t at : Open) {
      if (Tables[at].CellOpen) Tables[at].Cells.back().Records.Last = last;
      Tables[at].Last = last;
    }
  }
  // The walk is in a table's head: the table is open and has no cell yet.
  bool InHead() const { return !Open.empty() && Tables[Open.back()].Cells.empty(); }
};

// A record a reader sees nothing of by itself: one that closes what an earlier one opened, a bracket
// around a run, a property of the cell it stands in (its colour, its tab's label, which the cell
// shows wherever its records lie).
bool ShowsNothing(uint16_t s) {
  switch (s) {
    case kSigEnd:
    case kSigBegin:
    case kSigHotspotEnd:
    case kSigV4HotspotEnd:
    case kSigV5HotspotEnd:
    case kSigLayoutEnd:
    case kSigSpanEnd:
    case kSigAlternateEnd:
    case kSigHTMLEnd:
    case kSigDDEEnd:
    case kSigOLEEnd:
    case kSigRegionEnd:
    case kSigColor:
    case kSigTableCellColor:
    case kSigTableLabel:
    case kSigCellHTMLAttributes:
    case kSigCellDataFlags:
      return true;
    default:
      return false;
  }
}

int32_t ContainerDepth(const AlterContext_Info& c) { return c.openTables + c.layerDepth + c.hotspotDepth; }

// Appends the records of `pieces` that lie in `within` (both sorted) to `out`, which holds neither.
void IntersectInto(PieceSpan pieces, PieceSpan within, std::vector<Piece>* out) {
  if (pieces.empty() || within.empty()) return;  // a table of empty cells has no content
  auto w = std::lower_bound(within.begin(), within.end(), pieces.front().First,
                            [](const Piece& p, uint32_t r) { return p.Last < r; });
  for (const Piece& p : pieces) {
    while (w != within.end() && w->Last < p.First) ++w;
    for (auto v = w; v != within.end() && v->First <= p.Last; ++v) {
      const uint32_t first = std::max(p.First, v->First);
      const uint32_t last = std::min(p.Last, v->Last);
      if (first <= last) out->push_back({first, last});
    }
  }
}

std::vector<Piece> Intersect(const std::vector<Piece>& pieces, const std::vector<Piece>& within) {
  std::vector<Piece> out;
  IntersectInto(pieces, within, &out);
  return out;
}

// Pieces that touch made one: those of `pieces` from `from` on (sorted).
void JoinFrom(std::vector<Piece>* pieces, size_t from) {
  size_t kept = from;
  for (size_t i = from; i < pieces->size(); ++i) {
    if (kept > from && (*pieces)[kept - 1].Last + 1 >= (*pieces)[i].First)
      (*pieces)[kept - 1].Last = std::max((*pieces)[kept - 1].Last, (*pieces)[i].Last);
    else
      (*pieces)[kept++] = (*pieces)[i];
  }
  pieces->resize(kept);
}

// Appends the records of `pieces` that are not in `taken` (both sorted) to `out`, which holds neither.
void SubtractInto(PieceSpan pieces, PieceSpan taken, std::vector<Piece>* out) {
  size_t t = 0;
  for (Piece p : pieces) {
    while (t < taken.size() && taken[t].Last < p.First) ++t;
    for (size_t u = t; u < taken.size() && taken[u].First <= p.Last && p.First <= p.Last; ++u) {
      if (taken[u].First > p.First) out->push_back({p.First, taken[u].First - 1});
      p.First = taken[u].Last + 1;
    }
    if (p.First <= p.Last) out->push_back(p);
  }
}

}  // namespace

namespace {
std::atomic<uint64_t> g_recordsIndexed{0};
}  // namespace

namespace {
bool Answerable(const chunkdef_info& c) {
  const bool related = c.Relation == kRelationEverything || c.Relation == kRelationContains ||
                       c.Relation == kRelationBefore ||
                       c.Relation == kRelationAfter || c.Relation == kRelationStartsWith ||
                       c.Relation == kRelationEndsWith || c.Relation == kRelationOutside ||
                       c.Relation == kRelationInside;
  return related && Supported(c.TargetType);
}
}  // namespace

// A row is looked for in a table a plain or an Inside clause names, a column in such a table or in
// such a row.
bool CellsHaveTheirTable(const chunkdef_info& c, const chunkdef_info* before) {
  if (c.TargetType != kKindRow && c.TargetType != kKindColumn) return true;
  // Everything after a clause is that clause's instance.
  while (before != nullptr && before->TargetType == kKindEverything && before->chainPrev != nullptr)
    before = before->chainPrev;
  if (before == nullptr || (before->Relation != kRelationContains && before->Relation != kRelationInside))
    return false;
  return before->TargetType == kKindTable || (c.TargetType == kKindColumn && before->TargetType == kKindRow);
}

bool IndexAnswers(const chunkdef_info* first) {
  if (first == nullptr) return false;
  for (const chunkdef_info* c = first; c != nullptr; c = c->chainNext)
    if (!Answerable(*c) || !CellsHaveTheirTable(*c, c->chainPrev)) return false;
  return true;
}

bool IndexAnswersClauses(const chunkdef_info* first) {
  if (first == nullptr) return false;
  const chunkdef_info* before = nullptr;
  // Everything among other clauses is the body before them and the instance after one: the count of
  // what it holds is the count without it. Everything counted itself has no instances of its own.
  for (const chunkdef_info* c = first; c != nullptr; before = c, c = c->Next)
    if (!Answerable(*c) || !CellsHaveTheirTable(*c, before) || (c->Relation == kRelationEverything && c->Next == nullptr))
      return false;
  return true;
}

void ReleaseSelection(ChunkSelection_Info* selection) { delete selection; }

uint32_t SelectedInstanceCount(const ChunkSelection_Info& selection) { return selection.Selected; }
uint32_t LastSelectedRecord(const ChunkSelection_Info& selection) { return selection.LastMarked; }

uint64_t RecordsIndexed() { return g_recordsIndexed.load(std::memory_order_relaxed); }

namespace {

// A piece of a target, as it is marked.
struct TargetSpan {
  Piece P;
  bool OwnEnd;
  bool GoesOn;
  bool Resumes;
  bool Joined;  // a table the chosen paragraphs took whole: no instance of the clause's own
};

// Marks a piece of a target, the pieces taken in the order they begin (a longer one first): a target
// begins where its piece begins outside the ones before it. `covered` is the last record marked so far.
// A table the chosen paragraphs took whole is one target for the walk, yet an insertion belongs
// behind each of its paragraphs, as behind each alone, and not behind the table, which none of them
// holds: its paragraphs end as instances nested in it, and its own end takes no insertion.
inline void MarkSpan(uint8_t* marks, const TargetSpan& s, uint32_t* covered) {
  if (s.P.First > *covered) marks[s.P.First] |= kSelectedStart | (s.Resumes ? kSelectedResumes : 0);
  for (uint32_t r = std::max(s.P.First, *covered + 1); r <= s.P.Last; ++r) marks[r] |= kSelectedRecord;
  if (s.P.Last >= *covered) {
    if (s.OwnEnd) marks[s.P.Last] |= kSelectedOwnEnd;
    if (s.GoesOn || s.Joined) marks[s.P.Last] |= kSelectedGoesOn;
    *covered = s.P.Last;
  } else if (!s.Joined && (s.OwnEnd || !s.GoesOn)) {
    marks[s.P.Last] |= kSelectedInnerEnd;
  }
}

// The bits set in a word, counted in a few steps (a build for any x86-64 has no instruction for it,
// and the library's call costs more than this).
constexpr uint32_t BitsSet(uint64_t w) {
  w = w - ((w >> 1) & 0x5555555555555555u);
  w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
  w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<uint32_t>((w * 0x0101010101010101u) >> 56);
}
static_assert(BitsSet(0) == 0 && BitsSet(~uint64_t{0}) == 64 && BitsSet(0x8000000000000101u) == 3);

// How many of the records up to each one show a reader something: a bit a record and the count
// before each word of 64 (under two bits a record), so that a piece asks two look-ups.
class ShownRecords {
 public:
  void Reserve(size_t records) {
    bits_.reserve(records / 64 + 1);
    before_.reserve(records / 64 + 1);
  }
  // The next record, counted from 1 (record 0 shows nothing).
  void Add(bool shows) {
    ++count_;
    const size_t word = count_ / 64;
    if (word == bits_.size()) {
      before_.push_back(before_.back() + BitsSet(bits_.back()));
      bits_.push_back(0);
    }
    if (shows) bits_[word] |= uint64_t{1} << (count_ % 64);
  }
  // Of records 1..`record` (at most the last added), the ones that show something.
  uint32_t UpTo(uint32_t record) const {
    const size_t word = record / 64;
    const unsigned bit = record % 64;
    const uint64_t upTo = bit == 63 ? ~uint64_t{0} : (uint64_t{1} << (bit + 1)) - 1;
    return before_[word] + BitsSet(bits_[word] & upTo);
  }
  // Whether any of records first..last (1 <= first <= last, at most the last added) shows something.
  bool AnyIn(uint32_t first, uint32_t last) const {
    if (first == last) return ((bits_[first / 64] >> (first % 64)) & 1) != 0;
    if (first / 64 == last / 64) {
      const uint64_t fromFirst = ~uint64_t{0} << (first % 64);
      const uint64_t upToLast = last % 64 == 63 ? ~uint64_t{0} : (uint64_t{1} << (last % 64 + 1)) - 1;
      return (bits_[first / 64] & fromFirst & upToLast) != 0;
    }
    return UpTo(last) > UpTo(first - 1);
  }

 private:
  std::vector<uint64_t> bits_{0};
  std::vector<uint32_t> before_{0};
  uint32_t count_ = 0;
};

// What the index walk read: the records by number (from 1) and each clause's instances.
struct BodyIndex {
  // Kept only for a clause that reads an instance's own records after the walk (NeedsRecords).
  std::vector<const CDRecordNode*> Nodes{nullptr};
  ShownRecords Shown;
  std::vector<int32_t> Depths{0};     // the walk's container depth after each record, when an ID is named
  std::vector<KindScan> Scans;        // one a clause, in the chain's order
  CellTables Cells;
  std::unordered_map<uint32_t, size_t> TableAt;  // a table's cells by the table's first record
  uint32_t Count = 0;                            // the records read
  // The selection the walk marks the first clause's instances into as it closes them (MarksAsWalked),
  // and the last record marked so far; null when the clauses choose after the walk.
  ChunkSelection_Info* Streamed = nullptr;
  uint32_t Covered = 0;
  uint16_t Signature(uint32_t r) const { return Nodes[r]->Signature; }
};

// Whether the chain is one clause that takes every instance of a kind that does not nest, each whole,
// from the whole body: one closes before the next begins, so the walk marks each as it closes it, in
// the order they begin, as MarkWholeInstances would, and keeps no list of them.
bool MarksAsWalked(const std::vector<const chunkdef_info*>& clauses) {
  if (clauses.size() != 1) return false;
  const chunkdef_info& c = *clauses.front();
  return c.Relation == kRelationContains && c.IndexCount == 0 && !Nests(c.TargetType) && !IsParagraph(c.TargetType) &&
         !NamesIdOrName(c) && c.TargetType != kKindEverything && c.TargetType != kKindRow &&
         c.TargetType != kKindColumn;
}

// Instances the walk lists before it marks the closed ones (MarkClosed) and lets them go.
constexpr size_t kMarkedInBatches = 256;

// Marks the instances the walk has closed, every one but the one still open, that show something, and
// lets them go. The records up to the last one read are in Shown.
void MarkClosed(BodyIndex* index) {
  KindScan& scan = index->Scans.front();
  const size_t closed = scan.Open.empty() ? scan.List.size() : scan.Open.front();
  if (closed == 0) return;
  std::vector<uint8_t>& marks = index->Streamed->Marks;
  for (size_t i = 0; i < closed; ++i) {
    const Piece records = scan.List[i].Head;
    if (!index->Shown.AnyIn(records.First, records.Last)) continue;
    // Grown by half at least, so that a body of many short instances zeroes each mark once.
    if (marks.size() < size_t{records.Last} + 2) marks.resize(std::max(size_t{records.Last} + 2, marks.size() * 3 / 2));
    ++index->Streamed->Selected;
    MarkSpan(marks.data(), {records, scan.List[i].OwnEnd != 0, false, false, false}, &index->Covered);
  }
  scan.LetGo += static_cast<uint32_t>(closed);
  if (closed == scan.List.size()) {
    scan.List.clear();
    return;
  }
  scan.List.erase(scan.List.begin(), scan.List.begin() + static_cast<std::ptrdiff_t>(closed));
  for (size_t& at : scan.Open) at -= closed;
}

// Whether a clause reads records of its instances after the walk: its ID or name, a paragraph's match
// text, what lies inside an instance.
bool NeedsRecords(const chunkdef_info& clause) {
  return NamesIdOrName(clause) || (IsParagraph(clause.TargetType) && clause.MatchText != nullptr) ||
         clause.Relation == kRelationInside;
}

// Whether a clause keeps only some of the instances the walk lists: a paragraph's match text, and any
// element's ID or name, is tested on the instance's own records once the walk has listed them.
bool Filters(const chunkdef_info& clause) {
  return NamesIdOrName(clause) ||
         (IsParagraph(clause.TargetType) && clause.MatchText != nullptr && clause.MatchMode != kMatchNone);
}

// Whether a filtering clause keeps instance `i` of its scan: an element named by its ID or name when
// its own ID and name record holds it (NamedBy); a paragraph when its first run with text passes the
// match text, tested within the paragraph (one without such a run passes none).
bool Passes(const chunkdef_info& clause, const KindScan& scan, size_t i, const BodyIndex& index) {
  const Instance& instance = scan.List[i];
  if (NamesIdOrName(clause)) {
    const CDRecordNode* record = OwnIdRecord(scan.Clause.TargetType, instance, index.Nodes, index.Depths);
    return record != nullptr && IdNameRecordMatches(clause, record->Data, record->Length);
  }
  const uint32_t runRecord = i < scan.RunRecords.size() ? scan.RunRecords[i] : 0;
  if (runRecord == 0) return false;
  const CDRecordNode* run = index.Nodes[runRecord];
  return RunMatchesText(clause, run->Data, run->Length);
}

// Judges the scan's instances before `upTo` not judged yet.
void JudgeUpTo(const chunkdef_info& clause, KindScan* scan, size_t upTo, const BodyIndex& index) {
  while (scan->Kept.size() < upTo) scan->Kept.push_back(Passes(clause, *scan, scan->Kept.size(), index) ? 1 : 0);
}

// Where the walk may stop: once the first clause's instances up to the highest number it names are
// listed, and neither they nor what a later clause finds in them can change behind the record read.
// Only a first clause that selects within its instances or before them stops early; a count that
// notes the instances a walk would name reads the whole body.
struct EarlyStop {
  bool Enabled = false;
  uint32_t Highest = 0;  // the highest number the first clause names
  size_t Looked = 0;     // the first scan's final instances looked at
  uint32_t Kept = 0;     // of them, the ones the first clause keeps, up to Highest
  uint32_t Reach = 0;    // the last record of those

  EarlyStop(const chunkdef_info& first, bool noted) {
    const uint16_t r = first.Relation;
    if (noted || first.IndexCount == 0 ||
        !(r == kRelationContains || r == kRelationBefore || r == kRelationInside || r == kRelationEndsWith))
      return;
    const size_t count = std::min<size_t>(first.IndexCount, kMaxClauseIndexes);
    for (size_t i = 0; i < count; ++i)
      Highest = std::max<uint32_t>(Highest, std::max(first.IndexStart[i], first.IndexEnd[i]));
    Enabled = Highest > 0;
  }

  // Whether nothing read after record `n` can change the selection.
  bool Reached(const std::vector<const chunkdef_info*>& clauses, BodyIndex* index, uint32_t n) {
    if (!Enabled) return false;
    KindScan& scan = index->Scans.front();
    const size_t final = scan.FinalPrefix();
    if (final == SIZE_MAX) return false;
    const bool filters = Filters(*clauses.front());
    if (filters) JudgeUpTo(*clauses.front(), &scan, final, *index);
    for (; Looked < final && Kept < Highest; ++Looked) {
      if (filters && scan.Kept[Looked] == 0) continue;
      ++Kept;
      Reach = std::max(Reach, scan.LastRecord(scan.List[Looked]));
    }
    // Records after Reach may still close an instance that began in it, which ends it after them.
    if (Kept < Highest || n <= Reach) return false;
    // A later clause's filter reads an instance's own records, a row or a column its table's cells.
    for (size_t i = 1; i < clauses.size(); ++i) {
      if (!Filters(*clauses[i])) continue;
      const KindScan& later = index->Scans[i];
      const size_t open = later.FinalPrefix();
      if (open == SIZE_MAX || (open < later.List.size() && later.List[open].First() <= Reach)) return false;
    }
    const CellTables& cells = index->Cells;
    return cells.Open.empty() || cells.Tables[cells.Open.front()].First > Reach;
  }
};

// The scans of the clauses' kinds: each lists every instance its walk test finds; a match text the
// instance's own records answer is tested after (Filters). A scan's clause names no numbers: the
// lists number the instances, and the start test's own count of them is never read.
std::vector<KindScan> ScansFor(const std::vector<const chunkdef_info*>& clauses) {
  std::vector<KindScan> scans(clauses.size());
  for (size_t i = 0; i < clauses.size(); ++i) {
    chunkdef_info& k = scans[i].Clause;
    k.Relation = kRelationContains;
    k.TargetType = clauses[i]->TargetType;
    const bool later = IsParagraph(k.TargetType) || NamesIdOrName(*clauses[i]);
    k.MatchText = later ? nullptr : clauses[i]->MatchText;
    k.MatchMode = later ? ChunkMatchMode{kMatchNone} : clauses[i]->MatchMode;
    scans[i].NeedsRuns = IsParagraph(k.TargetType) && clauses[i]->MatchText != nullptr;
    scans[i].Paired = IsHotspotFamily(k.TargetType);
    scans[i].Nesting = Nests(k.TargetType);
    scans[i].Paragraphs = IsParagraph(k.TargetType);
    scans[i].CellKind = k.TargetType == kKindRow || k.TargetType == kKindColumn;
  }
  return scans;
}

// Lists the instances in one walk over the list in reader order, taking the walk's nesting counters'
// steps, up to where `stop` says nothing after can change the selection; a clause that MarksAsWalked
// is marked on the way. False when memory ran out.
bool WalkBody(AlterContext_Info* context, CDRecordList_Info* list, CDRecordNode* firstNode,
              const std::vector<const chunkdef_info*>& clauses, EarlyStop* stop, BodyIndex* index) {
  std::unique_ptr<AlterContext_Info> probe(new (std::nothrow) AlterContext_Info(*context));
  if (probe == nullptr) return false;
  probe->insideTarget = 0;
  probe->recordCounter = 0;
  bool named = false;
  bool records = false;
  bool paragraphs = false;  // the container depth is read only for paragraphs and IDs
  for (const chunkdef_info* c : clauses) {
    named = named || NamesIdOrName(*c);
    records = records || NeedsRecords(*c);
    paragraphs = paragraphs || IsParagraph(c->TargetType);
  }
  // The loader numbers the records: the arrays by record number are made once at their size (the pages
  // a walk that stops early never reaches are never touched). A walk that may stop early makes them at
  // the records read so far and lets them grow: made at the body's size, they would come from the
  // heap's top and go back to the system at the end of every call that reads a few hundred records.
  const uint32_t expected = !stop->Enabled                                 ? ExpectedRecordCount(list)
                            : list != nullptr && list->LastNode != nullptr ? list->LastNode->Sequence
                                                                           : 0;
  if (expected > 0 && expected < (1u << 22)) {
    index->Shown.Reserve(size_t{expected} + 1);
    if (index->Streamed != nullptr) index->Streamed->Marks.reserve(size_t{expected} + 2);
    for (KindScan& scan : index->Scans)
      if (index->Streamed == nullptr) scan.List.reserve(expected);
    if (records) index->Nodes.reserve(size_t{expected} + 1);
    if (named) index->Depths.reserve(size_t{expected} + 1);
  }
  uint16_t prev = 0;
  uint32_t n = 0;
  // A list read in steps is read on as far as the walk goes, a step once the walk has reached the
  // last record read (its look-ups ahead read on for themselves).
  for (CDRecordNode* node = firstNode; node != nullptr && node->Length > 0 && node->Data != nullptr;
       node = node->Next != nullptr || !RecordsPending(list) ? node->Next : NextLoadingRecord(list, node)) {
    ++n;
    probe->currentNode = node;
    probe->recordCounter = n;
    probe->prevSignature = prev;
    const uint16_t s = node->Signature;
    const int32_t depth = paragraphs ? ContainerDepth(*probe) : 0;
    const int32_t tables = probe->openTables;
    const int32_t hotspots = probe->hotspotDepth;
    TrackNestingCounters(node->Data, s, node->Length, probe.get());
    index->Cells.Step(node->Data, s, node->Length, n, tables, probe->openTables);
    if (probe->openTables > tables && prev == kSigHTMLAttributes) {
      index->Cells.Tables.back().IdInFront = true;
      for (KindScan& scan : index->Scans)
        if (scan.Paragraphs) scan.GiveBack(n - 1);
    }
    for (KindScan& scan : index->Scans) {
      if (scan.CellKind) continue;
      if (scan.Paragraphs)
        scan.ParagraphStep(node->Data, s, node->Length, prev, n, ContainerDepth(*probe) - depth,
                           IsTableStructure(s) || index->Cells.InHead(), probe.get());
      else
        scan.Step(node->Data, s, node->Length, prev, n, hotspots, probe.get());
    }
    if (IsTableBegin(s)) probe->preTableOpen = 0;
    index->Shown.Add(!ShowsNothing(s));
    if (index->Streamed != nullptr && index->Scans.front().List.size() >= kMarkedInBatches) MarkClosed(index);
    if (records) index->Nodes.push_back(node);
    if (named) index->Depths.push_back(ContainerDepth(*probe));
    prev = s;
    index->Count = n;
    if (stop->Reached(clauses, index, n)) break;
  }
  g_recordsIndexed.fetch_add(n, std::memory_order_relaxed);
  for (KindScan& scan : index->Scans) scan.Finish(n);
  if (index->Streamed != nullptr) MarkClosed(index);
  index->Cells.Finish(n);
  if (index->Cells.Tables.size() > kMostTables) throw std::bad_alloc();
  for (size_t t = 0; t < index->Cells.Tables.size(); ++t) index->TableAt.emplace(index->Cells.Tables[t].First, t);
  return true;
}

// Drops the instances a filtering clause does not keep. Every paragraph, matched or not, stays in
// `allParagraphs`: a table is taken whole only where every paragraph of it is.
void KeepFiltered(const std::vector<const chunkdef_info*>& clauses, BodyIndex* index,
                  std::vector<std::vector<Instance>>* allParagraphs) {
  allParagraphs->resize(clauses.size());
  for (size_t i = 0; i < clauses.size(); ++i) {
    KindScan& scan = index->Scans[i];
    if (IsParagraph(clauses[i]->TargetType) && clauses[i]->MatchText != nullptr) (*allParagraphs)[i] = scan.List;
    if (!Filters(*clauses[i])) continue;
    JudgeUpTo(*clauses[i], &scan, scan.List.size(), *index);
    size_t kept = 0;
    for (size_t j = 0; j < scan.List.size(); ++j)
      if (scan.Kept[j] != 0) scan.List[kept++] = scan.List[j];
    scan.List.resize(kept);
    scan.RunRecords = {};  // judged: the runs were read by the list's places before it kept some
  }
}

// A context of the next clause, or a target of the last: the records it holds, pieces From.. of the
// pool of its stage (Choices).
struct Chosen {
  // Single: its one piece, held here (most instances have one, and a clause may choose one per
  // record); else its pieces in the pool: First the first of them, Last their count.
  Piece Records;
  // The cells of the table it is or lies in (a table, a row, a column), -1 for none; the index tells
  // kMostTables apart (more is refused as memory running out), so that an entry takes 12 bytes.
  int32_t Table : 29 = -1;
  uint32_t OwnEnd : 1 = 0;
  uint32_t Single : 1 = 0;
  uint32_t WholeTable : 1 = 0;  // a table the chosen paragraphs took whole
};
static_assert(sizeof(Chosen) == 12);

// What one clause chose, with the pieces of all of it in one pool.
struct Choices {
  std::vector<Chosen> Items;
  std::vector<Piece> Pool;
  PieceSpan PiecesOf(const Chosen& c) const {
    return c.Single ? PieceSpan(&c.Records, 1) : PieceSpan(Pool.data() + c.Records.First, c.Records.Last);
  }
  // Adds `c`, whose pieces are the pool's from `from` on; one piece moves into the entry.
  void Close(Chosen c, size_t from) {
    const size_t count = Pool.size() - from;
    c.Single = count == 1;
    if (c.Single) {
      c.Records = Pool.back();
      Pool.pop_back();
    } else {
      if (Pool.size() > UINT32_MAX) throw std::bad_alloc();  // numbered by 32 bits, as the records are
      c.Records = {static_cast<uint32_t>(from), static_cast<uint32_t>(count)};
    }
    Items.push_back(c);
  }
};

// Each table whose cells' content the chosen pieces hold whole, innermost first (a table nested in a
// cell is part of that cell's content), is added as a piece of its own.
void TakeWholeTables(const BodyIndex& index, const KindScan& scan, const std::vector<Instance>& paragraphs,
                     Choices* chosen) {
  if (index.Cells.Tables.empty()) return;
  // 1: a paragraph holds the record; 2: the chosen pieces hold it too (or the table it is part of).
  std::vector<uint8_t> taken(static_cast<size_t>(index.Count) + 2, 0);
  std::vector<Piece> scratch;
  for (const Instance& paragraph : paragraphs)
    for (const Piece& p : scan.PiecesOf(paragraph, &scratch))
      std::fill(taken.begin() + p.First, taken.begin() + p.Last + 1, 1);
  for (const Chosen& c : chosen->Items)
    for (const Piece& p : chosen->PiecesOf(c))
      for (uint32_t r = p.First; r <= p.Last; ++r) taken[r] = taken[r] != 0 ? 2 : 0;
  const std::vector<CellTables::Table>& tables = index.Cells.Tables;
  for (size_t t = tables.size(); t-- > 0;) {
    const CellTables::Table& table = tables[t];
    bool whole = true;
    bool holdsAny = false;
    for (const CellTables::Cell& cell : table.Cells)
      for (uint32_t r = cell.Records.First + 1; r <= cell.Records.Last && whole; ++r) {
        whole = taken[r] != 1;
        holdsAny = holdsAny || taken[r] == 2;
      }
    if (!whole || !holdsAny) continue;
    // The table's ID and name record in front of its begin is its head's.
    const uint32_t head = table.IdInFront ? table.First - 1 : table.First;
    std::fill(taken.begin() + head, taken.begin() + table.Last + 1, 2);
    Chosen c;
    const size_t from = chosen->Pool.size();
    chosen->Pool.push_back({head, table.Last});
    c.OwnEnd = true;
    c.WholeTable = true;
    c.Table = static_cast<int32_t>(t);
    chosen->Close(c, from);
  }
}

// Appends what lies inside a chosen instance of the clause's kind (`own`, its records cut to the
// context) to `out`.
void InsidePieces(const BodyIndex& index, ChunkTargetType kind, const Chosen& chosen, PieceSpan own,
                  PieceSpan span, std::vector<Piece>* out) {
  if (IsParagraph(kind)) {
    // A paragraph's content: its records after the ones that open it (a paragraph has none that
    // close it); what nests in it is its own already.
    uint32_t opened = own.front().First;
    while (opened <= own.front().Last && OpensParagraph(index.Signature(opened))) ++opened;
    if (opened <= own.front().Last) out->push_back({opened, own.front().Last});
    out->insert(out->end(), own.begin() + 1, own.end());
  } else if (kind == kKindTable && chosen.Table >= 0) {
    // A table's content is its cells' content, never a cell record.
    std::vector<Piece> cells;
    for (const CellTables::Cell& cell : index.Cells.Tables[static_cast<size_t>(chosen.Table)].Cells)
      if (cell.Records.First < cell.Records.Last) cells.push_back({cell.Records.First + 1, cell.Records.Last});
    IntersectInto(cells, span, out);
  } else if (kind == kKindRow || kind == kKindColumn) {
    for (const Piece& q : own)
      if (!IsTableCell(index.Signature(q.First)))
        out->push_back(q);
      else if (q.First < q.Last)
        out->push_back({q.First + 1, q.Last});
  } else if (const ElementKind_Info* single = ElementKindRow(kind); single == nullptr || single->SingleRecord == 0) {
    const std::vector<Piece> inside = InsideOf(kind, std::vector<Piece>(own.begin(), own.end()), index.Nodes);
    out->insert(out->end(), inside.begin(), inside.end());
  }
}

// Appends to `out` the records of a context that a clause's relation to one instance in it selects:
// the context cut at the element (before it, after it, from it, up to it, all but it, inside it;
// nothing where nothing lies there), or the instance itself (`own`, cut to the context). `span` is the
// context as the relation reads it.
void Relate(const BodyIndex& index, const chunkdef_info& clause, bool contextOwnEnd, PieceSpan span, PieceSpan own,
            bool ownEnd, Chosen* chosen, std::vector<Piece>* out) {
  const bool cellKind = clause.TargetType == kKindRow || clause.TargetType == kKindColumn;
  const uint32_t from = span.front().First;
  const uint32_t to = span.back().Last;
  const uint32_t first = own.front().First;
  const uint32_t end = own.back().Last;
  const Piece upToIt[1] = {{from, first - 1}};
  const Piece fromIt[1] = {{first, to}};
  switch (clause.Relation) {
    case kRelationBefore:
      if (first > from) IntersectInto(upToIt, span, out);
      break;
    case kRelationAfter: {
      // What follows its beginning and is not its own: the paragraphs of a layer it holds too.
      std::vector<Piece> following;
      IntersectInto(fromIt, span, &following);
      SubtractInto(following, own, out);
      break;
    }
    case kRelationInside:
      InsidePieces(index, clause.TargetType, *chosen, own, span, out);
      break;
    case kRelationStartsWith:
      IntersectInto(fromIt, span, out);
      chosen->OwnEnd = contextOwnEnd && !cellKind;
      break;
    case kRelationEndsWith:
      // What precedes it, and it. It ends before the record after the element, as a paragraph does:
      // a removal that took a row whole repairs nothing inside the table.
      if (first > from) IntersectInto(upToIt, span, out);
      out->insert(out->end(), own.begin(), own.end());
      break;
    case kRelationOutside:
      SubtractInto(span, own, out);
      chosen->OwnEnd = end < to && contextOwnEnd && !cellKind;
      break;
    default:
      out->insert(out->end(), own.begin(), own.end());
      chosen->OwnEnd = ownEnd;
      break;
  }
}

// One clause over the contexts the clauses before it chose: each context instance holds the
// instances of the clause's kind that begin among its records, numbered from 1 in it; what they hold
// is cut to the context's records. The targets of the last clause are counted into `selection`.
class ClauseChooser {
 public:
  ClauseChooser(const BodyIndex& index, ChunkSelection_Info* selection, InstanceNotes_Info* notes)
      : index_(index), selection_(selection), notes_(notes) {}

  Choices Choose(const chunkdef_info& clause, const KindScan& scan, bool last, const Choices& contexts) {
    Choices next;
    // One context chooses each instance once at most: what it chooses is made once at its size.
    if (contexts.Items.size() == 1 && clause.Relation == kRelationContains) {
      next.Items.reserve(scan.List.size());
    }
    counted_.assign(last ? scan.List.size() : 0, false);
    for (const Chosen& x : contexts.Items) ChooseIn(clause, scan, last, x, contexts.PiecesOf(x), &next);
    return next;
  }

 private:
  struct Context {
    const Chosen& X;
    PieceSpan Span;  // its pieces as the relation reads them
    uint32_t Most = 0;
    bool Named = false;
  };

  void ChooseIn(const chunkdef_info& clause, const KindScan& scan, bool last, const Chosen& x, PieceSpan pieces,
                Choices* next) {
    Context context{x, pieces};
    // A relation in a table, a row or a column cuts the table's cells, never its own records.
    std::vector<Piece> cellSpan;
    if (clause.Relation != kRelationContains && x.Table >= 0 &&
        !index_.Cells.Tables[static_cast<size_t>(x.Table)].Cells.empty()) {
      const auto& all = index_.Cells.Tables[static_cast<size_t>(x.Table)].Cells;
      const Piece cells[1] = {{all.front().Records.First, all.back().Records.Last}};
      IntersectInto(cells, pieces, &cellSpan);
      if (cellSpan.empty()) return;
      context.Span = cellSpan;
    }
    if (clause.TargetType == kKindEverything) {
      // Everything is the one instance of its context, the whole of it.
      own_.assign(pieces.begin(), pieces.end());
      Consider(clause, last, 1, x.OwnEnd, 0, &context, next);
    } else if (clause.TargetType == kKindRow || clause.TargetType == kKindColumn) {
      ChooseCells(clause, last, pieces, &context, next);
    } else
      ChooseInstances(clause, scan, last, pieces, &context, next);
    // What runs up to an element its instance lacks runs to the instance's end.
    if (clause.Relation == kRelationEndsWith && !context.Named) {
      const size_t from = next->Pool.size();
      next->Pool.insert(next->Pool.end(), pieces.begin(), pieces.end());
      next->Close(x, from);
    }
    if (last) selection_->MostInAContext = std::max(selection_->MostInAContext, context.Most);
  }

  // The instances that begin among the context's records, counted in order.
  void ChooseInstances(const chunkdef_info& clause, const KindScan& scan, bool last, PieceSpan pieces,
                       Context* context, Choices* next) {
    const std::vector<Instance>& instances = scan.List;
    uint32_t number = 0;
    for (const Piece& p : pieces) {
      auto at = std::lower_bound(instances.begin(), instances.end(), p.First,
                                 [](const Instance& a, uint32_t r) { return a.First() < r; });
      for (; at != instances.end() && at->First() <= p.Last; ++at) {
        ++number;
        const PieceSpan whole = scan.PiecesOf(*at, &instance_);
        own_.clear();
        if (whole.front().First >= p.First && whole.back().Last <= p.Last)
          own_.assign(whole.begin(), whole.end());  // it lies in this piece of the context whole
        else
          IntersectInto(whole, pieces, &own_);
        if (own_.empty()) continue;
        const bool ownEnd = at->OwnEnd && own_.back().Last == whole.back().Last;
        Consider(clause, last, number, ownEnd, static_cast<size_t>(at - instances.begin()), context, next);
      }
    }
  }

  // The rows or columns of the context's table, numbered by their cells' numbers. Only the cells that
  // lie in the context are looked at, found by halves in the table's cells (in the order they begin):
  // a row of a table of many rows reads its own cells, not the table's.
  void ChooseCells(const chunkdef_info& clause, bool last, PieceSpan pieces, Context* context, Choices* next) {
    if (context->X.Table < 0 || pieces.empty()) return;
    const auto& cells = index_.Cells.Tables[static_cast<size_t>(context->X.Table)].Cells;
    std::vector<Piece> within = CellsWithin(clause, context->X, pieces);
    byNumber_.clear();
    for (const Piece& w : within) {
      auto at = std::lower_bound(cells.begin(), cells.end(), w.First,
                                 [](const CellTables::Cell& c, uint32_t r) { return c.Records.Last < r; });
      for (; at != cells.end() && at->Records.First <= w.Last; ++at) {
        const size_t place = static_cast<size_t>(at - cells.begin());
        // A cell that two pieces of the context reach is looked at once.
        if (!byNumber_.empty() && byNumber_.back().Place == place) continue;
        byNumber_.push_back({static_cast<uint32_t>(clause.TargetType == kKindRow ? at->Row : at->Column) + 1,
                             static_cast<uint32_t>(place)});
      }
    }
    std::stable_sort(byNumber_.begin(), byNumber_.end(),
                     [](const CellAt& a, const CellAt& b) { return a.Number < b.Number; });
    for (size_t i = 0; i < byNumber_.size();) {
      const uint32_t number = byNumber_[i].Number;
      instance_.clear();
      for (; i < byNumber_.size() && byNumber_[i].Number == number; ++i)
        instance_.push_back(cells[byNumber_[i].Place].Records);  // in the order they begin: the sort is stable
      own_.clear();
      IntersectInto(instance_, within, &own_);
      if (!own_.empty()) Consider(clause, last, number, false, number, context, next);
    }
  }

  // The records in which the rows or columns of a context are looked for. The content of cells (what
  // Inside a table or a row selects) holds its rows and columns whole, as the table or the row itself
  // does: every cell's record, and the cells that hold nothing but their record, at the content's
  // start and end too. A context an earlier clause cut holds the cells from its first one's record on.
  std::vector<Piece> CellsWithin(const chunkdef_info& clause, const Chosen& x, PieceSpan pieces) const {
    const chunkdef_info* holder = clause.chainPrev;
    while (holder != nullptr && holder->TargetType == kKindEverything && holder->chainPrev != nullptr)
      holder = holder->chainPrev;
    if (holder != nullptr && holder->Relation == kRelationInside) {
      // The row an Inside Row context is: the row of the cell its first record lies in (0: the
      // context is a table's inside).
      const auto& tableCells = index_.Cells.Tables[static_cast<size_t>(x.Table)].Cells;
      uint32_t row = 0;
      if (holder->TargetType == kKindRow) {
        const uint32_t first = pieces.front().First;
        auto at = std::upper_bound(tableCells.begin(), tableCells.end(), first,
                                   [](uint32_t r, const CellTables::Cell& c) { return r < c.Records.First; });
        if (at != tableCells.begin() && first <= (at - 1)->Records.Last) row = (at - 1)->Row + 1u;
        if (row == 0) return std::vector<Piece>(pieces.begin(), pieces.end());
      }
      std::vector<Piece> cells;
      std::vector<Piece> held;
      bool whole = true;
      for (const CellTables::Cell& cell : tableCells) {
        if (row != 0 && cell.Row + 1u != row) continue;
        cells.push_back(cell.Records);
        if (cell.Records.First == cell.Records.Last) continue;
        const Piece content[1] = {{cell.Records.First + 1, cell.Records.Last}};
        held.clear();
        IntersectInto(content, pieces, &held);
        uint32_t records = 0;
        for (const Piece& h : held) records += h.Last - h.First + 1;
        whole = whole && records == content[0].Last - content[0].First + 1;
      }
      if (whole && !cells.empty()) return cells;
    }
    std::vector<Piece> within(pieces.begin(), pieces.end());
    const uint32_t head = pieces.front().First;
    if (head > 1 && head < index_.Nodes.size() && IsTableCell(index_.Signature(head - 1)) &&
        !IsTableCell(index_.Signature(head)))
      within = {{head - 1, pieces.back().Last}};
    return within;
  }

  // One instance numbered `number` in its context, holding `own_` of it.
  void Consider(const chunkdef_info& clause, bool last, uint32_t number, bool ownEnd, size_t index, Context* context,
                Choices* next) {
    const bool cellKind = clause.TargetType == kKindRow || clause.TargetType == kKindColumn;
    const bool noting = notes_ != nullptr && last && clause.Relation != kRelationContains;
    context->Most = std::max(context->Most, number);
    const bool inRanges = InstanceInRanges(clause, number);
    if (!inRanges && !noting) return;
    context->Named = context->Named || inRanges;
    Chosen chosen;
    chosen.Table = context->X.Table;
    if (clause.TargetType == kKindTable) {
      const auto found = index_.TableAt.find(own_.front().First);
      chosen.Table = found != index_.TableAt.end() ? static_cast<int32_t>(found->second) : -1;
    }
    std::vector<Piece>& pool = next->Pool;
    const size_t from = pool.size();
    Relate(index_, clause, context->X.OwnEnd, context->Span, own_, ownEnd, &chosen, &pool);
    // Where only records that show nothing lie (after a hotspot's last run its end, after a cell's
    // last run the cell's colour) nothing lies: nothing is selected, nothing taken.
    bool seen = false;
    for (size_t q = from; q < pool.size(); ++q)
      seen = seen || index_.Shown.AnyIn(pool[q].First, pool[q].Last);
    if (seen) {
      JoinFrom(&pool, from);
      // A count's one walk names no instance: it is told which ones a walk naming them finds.
      if (noting) NoteInstanceBit(notes_->Found, number);
    }
    if (!seen || !inRanges) {
      pool.resize(from);
      return;
    }
    const bool eachCounted = cellKind || clause.TargetType == kKindEverything;  // no instance list
    if (last && (eachCounted || !counted_[index])) {
      if (!eachCounted) counted_[index] = true;
      ++selection_->Selected;
    }
    next->Close(chosen, from);
  }

  const BodyIndex& index_;
  ChunkSelection_Info* selection_;
  InstanceNotes_Info* notes_;
  std::vector<bool> counted_;     // the last clause's instances counted once
  std::vector<Piece> instance_;   // the pieces of the instance looked at
  struct CellAt {
    uint32_t Number;  // its row's or column's number
    uint32_t Place;   // in its table's cells
  };
  std::vector<CellAt> byNumber_;  // the cells of a context, by number
  std::vector<Piece> own_;        // of them, the ones in the context
};

// The marks: a target begins where a chosen piece begins outside the ones before it, and ends before
// the first record after it, or with its own last record. The pieces are read in the order they
// begin, a longer one first; chosen in that order (as a clause over the body chooses them), they
// are marked as they come, in one pass; else the marks are made again from a sorted copy. `eachTarget(take)` hands each target to
// take(pieces, ownEnd, wholeTable), in the order chosen, the same each time it is asked; with
// `count` the targets are counted into the selection as well.
template <typename EachTarget>
void MarkTargets(const EachTarget& eachTarget, bool count, ChunkSelection_Info* selection) {
  using Span = TargetSpan;
  const auto before = [](const Piece& a, const Piece& b) {
    return a.First != b.First ? a.First < b.First : a.Last > b.Last;
  };
  const auto spanOf = [](PieceSpan pieces, size_t j, bool ownEnd, bool wholeTable) {
    return Span{pieces[j], ownEnd && j + 1 == pieces.size(), j + 1 < pieces.size(), j > 0 || wholeTable, wholeTable};
  };
  uint8_t* marks = selection->Marks.data();
  uint32_t covered = 0;  // the last record marked so far
  const auto mark = [marks, &covered](const Span& s) { MarkSpan(marks, s, &covered); };
  bool ordered = true;
  Piece last{0, UINT32_MAX};
  eachTarget([&](PieceSpan pieces, bool ownEnd, bool wholeTable) {
    if (count) ++selection->Selected;
    for (size_t j = 0; j < pieces.size() && ordered; ++j) {
      const Span s = spanOf(pieces, j, ownEnd, wholeTable);
      ordered = !before(s.P, last);
      last = s.P;
      if (ordered) mark(s);
    }
  });
  if (!ordered) {
    std::fill(selection->Marks.begin(), selection->Marks.end(), uint8_t{0});
    covered = 0;
    std::vector<Span> spans;
    eachTarget([&](PieceSpan pieces, bool ownEnd, bool wholeTable) {
      for (size_t j = 0; j < pieces.size(); ++j) spans.push_back(spanOf(pieces, j, ownEnd, wholeTable));
    });
    std::sort(spans.begin(), spans.end(), [&before](const Span& a, const Span& b) { return before(a.P, b.P); });
    for (const Span& s : spans) mark(s);
  }
  selection->LastMarked = covered;
}

void MarkChosen(const Choices& targets, ChunkSelection_Info* selection) {
  MarkTargets(
      [&targets](auto&& take) {
        for (const Chosen& c : targets.Items) take(targets.PiecesOf(c), c.OwnEnd, c.WholeTable);
      },
      false, selection);
}

// Whether the chain is one clause that takes instances of its kind from the whole body, each whole
// (no paragraphs that may take a table with them): its targets are the instances it names, and they
// are marked from the kind's list with no choice built in between.
bool TakesWholeInstances(const std::vector<const chunkdef_info*>& clauses, const BodyIndex& index) {
  if (clauses.size() != 1) return false;
  const chunkdef_info& c = *clauses.front();
  return c.Relation == kRelationContains && c.TargetType != kKindEverything && c.TargetType != kKindRow &&
         c.TargetType != kKindColumn && !(IsParagraph(c.TargetType) && !index.Cells.Tables.empty());
}

// The targets of such a clause, as the chooser would choose them in the one context of every record:
// the instances in its ranges that show something, each counted once.
void MarkWholeInstances(const chunkdef_info& clause, const BodyIndex& index, ChunkSelection_Info* selection) {
  const KindScan& scan = index.Scans.front();
  std::vector<Piece> scratch;
  std::vector<Piece> joined;
  const auto eachTarget = [&](auto&& take) {
    uint32_t number = 0;
    for (const Instance& instance : scan.List) {
      ++number;
      if (clause.IndexCount != 0 && !InstanceInRanges(clause, number)) continue;
      const PieceSpan whole = scan.PiecesOf(instance, &scratch);
      bool seen = false;
      for (const Piece& p : whole) seen = seen || index.Shown.AnyIn(p.First, p.Last);
      if (!seen) continue;
      if (whole.size() == 1) {
        take(whole, instance.OwnEnd != 0, false);
        continue;
      }
      joined.assign(whole.begin(), whole.end());
      JoinFrom(&joined, 0);
      take(PieceSpan(joined), instance.OwnEnd != 0, false);
    }
  };
  selection->MostInAContext = static_cast<uint32_t>(scan.List.size());
  MarkTargets(eachTarget, true, selection);
}

ChunkSelection_Info* Select(AlterContext_Info* context, CDRecordList_Info* list, CDRecordNode* firstNode) {
  std::vector<const chunkdef_info*> clauses;
  for (const chunkdef_info* c = context->firstClause; c != nullptr; c = c->chainNext) clauses.push_back(c);
  const RTSessionState* state = context->session != nullptr ? context->session->State : nullptr;
  InstanceNotes_Info* notes =
      state != nullptr && state->NotedClause == clauses.back() ? state->NotedInstances : nullptr;

  // The index is let go once the clauses have chosen: the marks and the walk need only the choice.
  std::unique_ptr<ChunkSelection_Info> selection(new (std::nothrow) ChunkSelection_Info());
  if (selection == nullptr) return nullptr;
  auto index = std::make_unique<BodyIndex>();
  index->Scans = ScansFor(clauses);
  if (MarksAsWalked(clauses)) index->Streamed = selection.get();
  EarlyStop stop(*clauses.front(), notes != nullptr);
  if (!WalkBody(context, list, firstNode, clauses, &stop, index.get())) return nullptr;
  std::vector<std::vector<Instance>> allParagraphs;
  KeepFiltered(clauses, index.get(), &allParagraphs);

  const uint32_t count = index->Count;
  if (count == 0) {
    selection->Marks.assign(2, 0);
    return selection.release();
  }

  if (index->Streamed != nullptr) {
    selection->Marks.resize(static_cast<size_t>(count) + 2, 0);
    selection->LastMarked = index->Covered;
    selection->MostInAContext = index->Scans.front().LetGo;
  } else if (TakesWholeInstances(clauses, *index)) {
    selection->Marks.assign(static_cast<size_t>(count) + 2, 0);
    MarkWholeInstances(*clauses.front(), *index, selection.get());
  } else {
    Choices contexts;
    contexts.Pool.push_back({1, count});
    contexts.Close(Chosen{}, 0);
    ClauseChooser chooser(*index, selection.get(), notes);
    for (size_t i = 0; i < clauses.size(); ++i) {
      const chunkdef_info& clause = *clauses[i];
      Choices next = chooser.Choose(clause, index->Scans[i], i + 1 == clauses.size(), contexts);
      // Paragraphs that take every paragraph of a table take the table: its own records (its head,
      // cells and end) belong to no paragraph, yet a reader who took all it holds took the table.
      if (IsParagraph(clause.TargetType) && clause.Relation == kRelationContains && !next.Items.empty())
        TakeWholeTables(*index, index->Scans[i],
                        clause.MatchText != nullptr ? allParagraphs[i] : index->Scans[i].List, &next);
      contexts = std::move(next);
    }
    index.reset();
    allParagraphs = {};
    selection->Marks.assign(static_cast<size_t>(count) + 2, 0);
    MarkChosen(contexts, selection.get());
  }
  // A count's one walk names no instance of its last clause: it is told which numbers a clause of that
  // kind can name.
  if (notes != nullptr)
    for (uint32_t k = 1; k <= selection->MostInAContext && k <= kHighestClauseIndex; ++k)
      NoteInstanceBit(notes->Reached, k);
  return selection.release();
}

}  // namespace

ChunkSelection_Info* SelectByIndex(AlterContext_Info* context) {
  if (context == nullptr || !IndexAnswers(context->firstClause)) return nullptr;
  // The walk's list, or, for a walk over records of its own, the records from its current one on.
  CDRecordList_Info* list = WorkingRecordList(context);
  CDRecordNode* const firstNode = list != nullptr ? list->FirstNode : context->currentNode;
  try {
    return Select(context, list, firstNode);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the walk answers that memory ran out
  }
}

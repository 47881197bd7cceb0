#include "engine/routing.h"

#include "engine/actions.h"
#include "engine/alterwalk.h"
#include "engine/chunkindex.h"
#include "store/altercontext.h"
#include "engine/elementmatch.h"
#include "engine/insertion.h"
#include "engine/pabhelpers.h"
#include "store/signatures.h"
#include "store/chunkdef.h"
#include "store/elementkind.h"
#include "store/rtchunk.h"
#include "platform/bytes.h"
#include "store/recordlist.h"
#include "store/session.h"

namespace {

RouteEntryPoints_Info g_entries = {AlterCommandAtStart, ApplyAlterAction, AlterCommandAtEnd};

// The action entry points, or, in a walk that only routes, the note that a target begins here.
RTStatus EnterTarget(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* ctx) {
  if (ctx->routeOnly != 0) {
    ctx->routeOnlyFound = 1;
    return kRTOk;
  }
  return g_entries.AtStart(record, signature, length, ctx);
}
RTStatus ApplyInTarget(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* ctx) {
  return ctx->routeOnly != 0 ? kRTOk : g_entries.Apply(record, signature, length, ctx);
}
RTStatus LeaveTarget(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* ctx) {
  return ctx->routeOnly != 0 ? kRTOk : g_entries.AtEnd(record, signature, length, ctx);
}

// Table depths at which a nested instance of the target is followed (one bit each).
constexpr int32_t kNestedTargetDepths = 32;

// How deep the walk is in elements that instances of the kind nest in: tables in tables, layers in
// layers, sections in hotspots; -1 for kinds not followed so.
int32_t NestingDepth(ChunkTargetType t, const AlterContext_Info& ctx) {
  switch (t) {
    case kKindTable: return ctx.openTables;
    case kKindLayer: return ctx.layerDepth;
    case kKindSection: return ctx.hotspotDepth;
    default: return -1;
  }
}
int32_t SnapshotDepth(const chunkdef_info& k) {
  switch (k.TargetType) {
    case kKindTable: return k.snapOpenTables;
    case kKindLayer: return k.snapLayerDepth;
    case kKindSection: return k.snapHotspotDepth;
    default: return -1;
  }
}
// The record may begin an instance of the kind (the start test decides).
bool MayBeginNested(ChunkTargetType t, uint16_t s) {
  switch (t) {
    case kKindTable: return IsTableBegin(s) || s == kSigBegin || s == kSigPreTableBegin;
    case kKindLayer: return s == kSigBegin;
    case kKindSection: return s == kSigBegin || IsHotspotBeginSignature(s) != 0;
    default: return false;
  }
}
// The record closes one level of the kind's nesting (the walk's depth is already the level below).
bool ClosesNestingLevel(ChunkTargetType t, const uint8_t* record, uint16_t s, uint32_t length,
                        const AlterContext_Info& ctx) {
  const uint16_t wrapped = (s == kSigEnd && record != nullptr && length >= 6) ? plat::GetU16(record + 4) : 0;
  switch (t) {
    case kKindTable: return IsTableEnd(s);
    case kKindLayer: return s == kSigEnd && wrapped == kSigLayer;
    case kKindSection: {
      if (s == kSigEnd)
        return IsHotspotEndSignature(wrapped) != 0 || wrapped == kSigV4HotspotBegin || wrapped == kSigHotspotBegin ||
               wrapped == kSigV5HotspotBegin;
      // A bare end record closes its hotspot unless a bracket around it does.
      const bool bracketed = ctx.beginDepth > 0 && ctx.beginDepth < static_cast<int32_t>(kBeginStackSlots) &&
                             ctx.beginStack[ctx.beginDepth] == kSigV4HotspotBegin;
      return (s == kSigHotspotEnd || s == kSigV4HotspotEnd) && !bracketed;
    }
    default: return false;
  }
}

bool IsCellKind(ChunkTargetType t) { return t == kKindRow || t == kKindColumn; }
bool IsParagraphKind(ChunkTargetType t) { return t == kKindParagraph || t == kKindParagraphList; }
bool IsContainment(ChunkRelation r) { return r == kRelationContains || r == kRelationInside; }

uint16_t FirstRangeStart(const chunkdef_info& k) { return k.IndexCount > 0 ? k.IndexStart[0] : 0; }

bool SimpleDefinition(const AlterContext_Info& ctx) {
  if (ctx.chunk == nullptr || ctx.chunk->State == nullptr || ctx.chunk->State->SimpleDefinition == 0) return false;
  // A column is all its cells, one in each row: its target closes and opens again row by row.
  const chunkdef_info* last = ctx.firstClause;
  while (last != nullptr && last->chainNext != nullptr) last = last->chainNext;
  return last == nullptr || last->TargetType != kKindColumn;
}

void TakeSnapshots(chunkdef_info* k, const AlterContext_Info& ctx) {
  k->snapHotspotDepth = ctx.hotspotDepth;
  k->snapLayerDepth = ctx.layerDepth;
  k->snapOpenTables = ctx.openTables;
  k->snapFF68Stretch = ctx.inFF68Stretch;
  k->snapBeginDepth = ctx.beginDepth;
}

enum class PassKind {
  Full,          // snapshots, element state cleared, the next clause's count reset
  KeepNextCount, // the same, but the next clause's count runs on (all instances)
  NoSnapshots,   // a Row or Column clause passed along with the clause before it
  SnapshotsOnly, // the forward re-match
};

// The clause's element has been met: what follows lies in it, and the next clause is to be
// satisfied.
void PassClause(chunkdef_info* k, AlterContext_Info* ctx, PassKind kind) {
  ctx->anchorClause = k;
  ctx->currentClause = k->chainNext;
  // A new instance of this clause's element: what the next clause finds in it is its own (an element
  // that ended, or was not there, in the instance before).
  if (k->chainNext != nullptr) {
    k->chainNext->anchorAbsent = 0;
    k->chainNext->ended = 0;
  }
  if (kind != PassKind::SnapshotsOnly) {
    k->ended = 0;
    k->insideStarted = 0;
  }
  if (kind != PassKind::NoSnapshots) TakeSnapshots(k, *ctx);
  // A row or a column is numbered within its table: its count starts again in every table.
  const bool rowsOfNewTable =
      kind == PassKind::KeepNextCount && k->chainNext != nullptr && IsCellKind(k->chainNext->TargetType);
  if ((kind == PassKind::Full || kind == PassKind::NoSnapshots || rowsOfNewTable) && k->chainNext != nullptr)
    k->chainNext->matchCount = 0;
}

// Closes the open target at this record, which is not part of it.
RTStatus CloseTarget(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* ctx) {
  const RTStatus st = LeaveTarget(record, signature, length, ctx);
  ctx->insideTarget = 0;
  if (SimpleDefinition(*ctx)) ctx->routingDone = 1;
  return st;
}

// The record lies at the anchor's own nesting level (or is the record that opens or closes a level
// right inside it). False: the record belongs to something nested deeper or is outside.
bool AtAnchorLevel(const chunkdef_info& a, const uint8_t* record, uint16_t s, uint32_t length,
                   const AlterContext_Info& ctx) {
  uint16_t wrapped = 0;
  if ((s == kSigBegin || s == kSigEnd) && record != nullptr && length >= 6) wrapped = plat::GetU16(record + 4);

  bool tableTestsOnly = false;
  if (IsHotspotBeginSignature(s) != 0) {
    if (a.snapHotspotDepth != ctx.hotspotDepth - 1) return false;
    tableTestsOnly = true;
  } else if (a.TargetType != kKindGraphic) {
    const bool hotspotEnd = (IsHotspotEndSignature(s) != 0 && a.snapBeginDepth == ctx.beginDepth) ||
                            (s == kSigEnd && (wrapped == kSigV4HotspotEnd || IsHotspotBeginSignature(wrapped) != 0));
    if (hotspotEnd) {
      if (a.snapHotspotDepth - 1 != ctx.hotspotDepth) return false;
      tableTestsOnly = true;
    }
  }
  if (!tableTestsOnly && a.TargetType != kKindGraphic) {
    if (a.snapHotspotDepth != ctx.hotspotDepth) return false;
    if (s == kSigBegin && wrapped == kSigLayer) {
      if (a.snapLayerDepth != ctx.layerDepth - 1) return false;
    } else if (s == kSigEnd && wrapped == kSigLayer) {
      if (a.snapLayerDepth == ctx.layerDepth) return false;
    } else if (a.snapLayerDepth < ctx.layerDepth) {
      return false;
    }
  }

  if (IsTableBegin(s)) return a.snapOpenTables == ctx.openTables - 1;
  if (IsTableEnd(s) || (s == kSigEnd && IsTableEnd(wrapped))) return a.snapOpenTables - 1 == ctx.openTables;
  if (IsParagraphKind(a.TargetType)) return true;
  return a.snapOpenTables == ctx.openTables;
}

// ---------------------------------------------------------------------------------------------
// The one walk of a count or a last-target search names no instance of its clause, the chain's last.
// At each record where that clause decides, a walk naming the instance last counted may decide
// otherwise; every other walk decides as this one. The notes keep what such a walk would find.

enum class Decision { Stay, Pass, Arm };  // the clause is not passed, is passed here, at the next record

InstanceNotes_Info* NotesFor(const chunkdef_info* k, const AlterContext_Info& ctx) {
  const RTSessionState* state = ctx.session != nullptr ? ctx.session->State : nullptr;
  if (state == nullptr || state->NotedInstances == nullptr || state->NotedClause != k || k->chainNext != nullptr)
    return nullptr;
  return state->NotedInstances;
}

// The end test as a walk naming `instance` alone makes it (the test reads the clause, never writes it).
int EndTestFor(chunkdef_info* k, uint32_t instance, const uint8_t* record, uint16_t s, uint32_t length, uint16_t prev,
               int startMatched, int32_t* closeBefore, AlterContext_Info* ctx) {
  const uint16_t count = k->IndexCount;
  const uint16_t start = k->IndexStart[0];
  const uint16_t end = k->IndexEnd[0];
  k->IndexCount = 1;
  k->IndexStart[0] = static_cast<uint16_t>(instance);
  k->IndexEnd[0] = 0;
  const int ends = MatchElementEnd(k, record, s, length, prev, startMatched, closeBefore, ctx);
  k->IndexCount = count;
  k->IndexStart[0] = start;
  k->IndexEnd[0] = end;
  return ends;
}

// The start test of this record reached the instance last counted.
bool StartReachedLast(const InstanceNotes_Info& notes, const chunkdef_info& k) {
  return notes.StartInstance != 0 && notes.StartInstance == k.matchCount;
}

// Where the walk naming the instance decides `own` and this one `walked`: passed here, the other walk
// finds its target; passed at the next record, it finds it there while the clause is still the one
// to satisfy; anything else is left to a walk naming that instance.
void NoteDecision(InstanceNotes_Info* notes, uint32_t instance, Decision walked, Decision own, uint32_t record,
                  bool wholeElement = false) {
  if (instance == 0 || instance > kHighestClauseIndex || own == walked) return;
  if (walked == Decision::Stay && own == Decision::Pass) {
    NoteInstanceBit(notes->Found, instance);
  } else if (walked == Decision::Stay && own == Decision::Arm && notes->PendingRecord == 0) {
    notes->PendingRecord = record + 1;
    notes->PendingInstance = instance;
    notes->PendingSingle = wholeElement ? 1 : 0;
  } else {
    NoteInstanceBit(notes->Unsure, instance);
  }
}

// The walk over a selection read from the index: a target begins at a marked record after an
// unmarked one (or where the marks say one begins), ends before the first record after it or with
// its own last record; an instance nested in an open target takes an insertion at its end too.
RTStatus RouteBySelection(const ChunkSelection_Info& selection, const uint8_t* record, uint16_t s, uint32_t length,
                          AlterContext_Info& ctx) {
  const uint32_t n = ctx.recordCounter;
  const uint8_t marks = SelectionMarks(selection, n);
  const bool inserts = InsertsAtTargetEnd(ctx.actionCode);
  RTStatus st = kRTOk;
  if (ctx.insideTarget != 0 && ((marks & kSelectedRecord) == 0 || (marks & kSelectedStart) != 0)) {
    // A paragraph that goes on behind a layer it holds takes its insertion where it ends at last.
    const bool goesOn = n > 1 && (SelectionMarks(selection, n - 1) & kSelectedGoesOn) != 0;
    if (!(goesOn && inserts)) st = LeaveTarget(record, s, length, &ctx);
    ctx.insideTarget = 0;
    if (st != kRTOk) return st;
  }
  if ((marks & kSelectedRecord) == 0) return kRTOk;
  if (ctx.insideTarget == 0) {
    ctx.insideTarget = 1;
    st = EnterTarget(record, s, length, &ctx);
    if (st != kRTOk) return st;
  }
  if ((marks & kSelectedOwnEnd) != 0) {
    st = ApplyInTarget(record, s, length, &ctx);
    ctx.recordConsumed = 1;
    if (st == kRTOk && !((marks & kSelectedGoesOn) != 0 && inserts)) st = LeaveTarget(record, s, length, &ctx);
    ctx.insideTarget = 0;
    return st;
  }
  if ((marks & kSelectedInnerEnd) != 0 && inserts) {
    st = ApplyInTarget(record, s, length, &ctx);
    ctx.recordConsumed = 1;
    if (st == kRTOk) st = LeaveTarget(record, s, length, &ctx);
  }
  return st;
}

}  // namespace

bool NothingLiesBefore(const chunkdef_info& k) {
  return k.Relation == kRelationBefore && (k.TargetType == kKindRecord || IsParagraphKind(k.TargetType)) &&
         k.IndexCount > 0 && k.IndexStart[0] == 1;
}

void SetRouteEntryPoints(const RouteEntryPoints_Info* entries) {
  g_entries.AtStart = entries != nullptr && entries->AtStart != nullptr ? entries->AtStart : AlterCommandAtStart;
  g_entries.Apply = entries != nullptr && entries->Apply != nullptr ? entries->Apply : ApplyAlterAction;
  g_entries.AtEnd = entries != nullptr && entries->AtEnd != nullptr ? entries->AtEnd : AlterCommandAtEnd;
}

RTStatus RouteAlterRecord(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context) {
  if (context == nullptr) return kRTBadArgument;
  AlterContext_Info& ctx = *context;
  if (ctx.selection != nullptr) return RouteBySelection(*ctx.selection, record, signature, length, ctx);
  const uint16_t s = signature;
  const uint16_t prev = ctx.prevSignature;
  bool advanced = false;
  bool endedMark = false;
  bool singleTarget = false;
  bool startMatched = false;   // the last start test of this record matched
  int32_t closeBefore = 0;     // the last end test of this record asked to close before it
  bool closedBefore = false;   // an element the backward pass ended closed before this record

  // 1. A clause armed on the record before is passed here.
  chunkdef_info* k = ctx.currentClause;
  if (InstanceNotes_Info* notes = ctx.session != nullptr && ctx.session->State != nullptr
                                      ? ctx.session->State->NotedInstances
                                      : nullptr;
      notes != nullptr && notes->PendingRecord != 0 && notes->PendingRecord == ctx.recordCounter) {
    if (k != nullptr && k == ctx.session->State->NotedClause) NoteInstanceBit(notes->Found, notes->PendingInstance);
    notes->PendingRecord = 0;
  }
  if (k != nullptr && k->armedAt != 0 && k->armedAt == ctx.recordCounter) {
    k->armedAt = 0;
    PassClause(k, &ctx, PassKind::Full);
    advanced = true;
  }

  // 2. The item's first paragraph begins with the item, whatever its first record: it is paragraph 1
  // (a clause passed here at once never tests this record).
  k = ctx.currentClause;
  if (k != nullptr && IsParagraphKind(k->TargetType) &&
      (k->Relation == kRelationBefore || k->Relation == kRelationEndsWith) && ctx.currentNode != nullptr &&
      ctx.currentNode->Sequence == 1)
    k->matchCount = 1;

  // The start and end tests of a clause's element at this record: true when the element ends here (a
  // single-record element ends where it starts). The instance running so far is tested first, on its
  // own count: the record that begins the next instance (a paragraph's record, a touching graphic)
  // ends it before itself.
  auto ElementEndsHere = [&](chunkdef_info* clause) {
    closeBefore = 0;
    startMatched = false;
    const ElementKind_Info* row = ElementKindRow(clause->TargetType);
    if (clause->matchCount != 0 && row != nullptr && row->SingleRecord == 0 &&
        MatchElementEnd(clause, record, s, length, prev, 0, &closeBefore, &ctx) != 0)
      return true;
    int32_t single = 0;
    const int m = MatchElementStart(clause, record, s, length, prev, &single, &ctx);
    startMatched = m != 0;
    if (m != 0 && single != 0) singleTarget = true;
    closeBefore = 0;
    if (singleTarget) return true;
    // A cell that begins a row or a column is no end of it.
    if (m != 0 && IsCellKind(clause->TargetType)) return false;
    return MatchElementEnd(clause, record, s, length, prev, m, &closeBefore, &ctx) != 0;
  };

  // A clause is looked for only within its context's element: not at the record before which that
  // element closes (the next paragraph's record, the next cell). The backward pass ends the context
  // there first; the re-match then decides whether a new instance of it begins here.
  auto ContextClosesBefore = [&](const chunkdef_info* clause) {
    chunkdef_info* a = clause->chainPrev;
    if (a == nullptr || a != ctx.anchorClause || !IsContainment(a->Relation)) return false;
    if (!AtAnchorLevel(*a, record, s, length, ctx)) return false;
    int32_t before = 0;
    return MatchElementEnd(a, record, s, length, prev, 0, &before, &ctx) != 0 && before != 0;
  };

  // 3. Forward pass: satisfy as many clauses as this record allows.
  bool stop = false;
  while (!stop && (k = ctx.currentClause) != nullptr && k->ended == 0) {
    if (!advanced && ContextClosesBefore(k)) break;
    switch (k->Relation) {
      case kRelationEverything:
      case kRelationEndsWith:
      case kRelationBefore: {
        // What lies before or up to a row or a column of a table begins at the table's first cell: the
        // table's own records before it are not its rows'.
        if (k->Relation != kRelationEverything && IsCellKind(k->TargetType) && !IsTableCell(s)) {
          stop = true;
          break;
        }
        if (NothingLiesBefore(*k)) return kRTOk;
        // A paragraph that begins with the context the clause was passed into at this record is the
        // context's first: counted here, as the item's first is (the tests at this record are over).
        if (advanced && k->Relation == kRelationEndsWith && IsParagraphKind(k->TargetType) && k->matchCount == 0) {
          int32_t single = 0;
          MatchElementStart(k, record, s, length, prev, &single, &ctx);
        }
        // Nothing lies before an element that is not there: the clause is not passed within the
        // element that holds it. (The one walk behind a count or a last-target search names no instance
        // on purpose and goes on as ever.)
        if (k->Relation == kRelationBefore) {
          const RTSessionState* state = ctx.session != nullptr ? ctx.session->State : nullptr;
          if (k->anchorAbsent == 0 && ctx.routeOnly == 0 && (state == nullptr || state->NotedInstances == nullptr) &&
              !AnchorFollows(ctx, k))
            k->anchorAbsent = 1;
          if (k->anchorAbsent != 0) {
            stop = true;
            break;
          }
        }
        PassClause(k, &ctx, PassKind::Full);
        chunkdef_info* n = ctx.currentClause;
        if (n != nullptr && IsCellKind(n->TargetType)) PassClause(n, &ctx, PassKind::NoSnapshots);
        advanced = true;
        break;
      }
      case kRelationAfter: {
        InstanceNotes_Info* notes = NotesFor(k, ctx);
        if (notes != nullptr) notes->StartInstance = 0;
        const uint32_t running = k->matchCount;
        const bool ends = ElementEndsHere(k);
        if (notes != nullptr && running != 0 && running != k->matchCount) {
          // A walk naming the instance that ran up to here ends it before the one begun here.
          const ElementKind_Info* row = ElementKindRow(k->TargetType);
          const uint32_t counted = k->matchCount;
          k->matchCount = running;
          int32_t ownClose = 0;
          const int ownEnds = row != nullptr && row->SingleRecord == 0
                                  ? EndTestFor(k, running, record, s, length, prev, 0, &ownClose, &ctx)
                                  : 0;
          k->matchCount = counted;
          if (ownEnds != 0)
            NoteDecision(notes, running, !ends ? Decision::Stay : closeBefore != 0 ? Decision::Pass : Decision::Arm,
                         ownClose != 0 ? Decision::Pass : Decision::Arm, ctx.recordCounter);
        }
        if (notes != nullptr) {
          const uint32_t c = k->matchCount;
          const bool reached = StartReachedLast(*notes, *k);
          const bool whole = reached && notes->StartSingle != 0;
          Decision own = Decision::Arm;
          if (!whole) {
            int32_t ownClose = 0;
            const int ownEnds = EndTestFor(k, c, record, s, length, prev, reached ? 1 : 0, &ownClose, &ctx);
            own = ownEnds == 0 ? Decision::Stay : ownClose != 0 ? Decision::Pass : Decision::Arm;
          }
          NoteDecision(notes, c, !ends ? Decision::Stay : closeBefore != 0 ? Decision::Pass : Decision::Arm, own,
                       ctx.recordCounter, whole);
        }
        if (!ends) {
          stop = true;
          break;
        }
        if (closeBefore != 0) {
          PassClause(k, &ctx, PassKind::Full);
          advanced = true;
        } else {
          k->armedAt = ctx.recordCounter + 1;
          stop = true;
        }
        break;
      }
      case kRelationContains:
      case kRelationInside: {
        int32_t single = 0;
        const int m = MatchElementStart(k, record, s, length, prev, &single, &ctx);
        startMatched = m != 0;
        if (m == 0) {
          const chunkdef_info* a = ctx.anchorClause;
          if (IsTableCell(s) && IsCellKind(k->TargetType) && a != nullptr && IsCellKind(a->TargetType)) {
            ctx.currentClause = k->chainPrev;
            ctx.anchorClause = k->chainPrev != nullptr ? k->chainPrev->chainPrev : nullptr;
          }
          stop = true;
          break;
        }
        if (single != 0 && k->chainNext == nullptr && ctx.insideTarget == 0) {
          // The whole target is this one record.
          ctx.insideTarget = 1;
          RTStatus st = EnterTarget(record, s, length, &ctx);
          if (st == kRTOk) st = ApplyInTarget(record, s, length, &ctx);
          if (st == kRTOk) {
            st = LeaveTarget(record, s, length, &ctx);
            ctx.recordConsumed = 1;
          }
          ctx.insideTarget = 0;
          if (SimpleDefinition(ctx)) ctx.routingDone = 1;
          return st;
        }
        PassClause(k, &ctx, FirstRangeStart(*k) == 0 ? PassKind::KeepNextCount : PassKind::Full);
        advanced = true;
        break;
      }
      case kRelationOutside: {
        // Outside a row or a column lies what the table holds from its first cell on.
        if (IsCellKind(k->TargetType) && !IsTableCell(s)) {
          stop = true;
          break;
        }
        if (k->insideStarted != 0) {
          // The excluded instance runs: what follows it is outside again once it has ended. The record
          // that ends it before itself may begin another excluded instance.
          int32_t before = 0;
          if (MatchElementEnd(k, record, s, length, prev, 0, &before, &ctx) == 0) {
            stop = true;
            break;
          }
          k->insideStarted = 0;
          if (before == 0) {
            k->armedAt = ctx.recordCounter + 1;
            stop = true;
            break;
          }
        }
        InstanceNotes_Info* notes = NotesFor(k, ctx);
        if (notes != nullptr) notes->StartInstance = 0;
        int32_t single = 0;
        const int m = MatchElementStart(k, record, s, length, prev, &single, &ctx);
        startMatched = m != 0;
        if (notes != nullptr) {
          const bool reached = StartReachedLast(*notes, *k);
          const Decision own = !reached ? Decision::Pass : notes->StartSingle != 0 ? Decision::Arm : Decision::Stay;
          NoteDecision(notes, k->matchCount, m != 0 ? (single != 0 ? Decision::Arm : Decision::Stay) : Decision::Pass,
                       own, ctx.recordCounter);
        }
        if (m != 0 && single == 0) {
          // An excluded instance begins here: the target stays closed until it ends.
          k->insideStarted = 1;
          stop = true;
          break;
        }
        if (m != 0 && single != 0) {
          k->armedAt = ctx.recordCounter + 1;
          stop = true;
        } else {
          PassClause(k, &ctx, PassKind::Full);
          advanced = true;
        }
        break;
      }
      case kRelationStartsWith: {
        int32_t single = 0;
        const int m = MatchElementStart(k, record, s, length, prev, &single, &ctx);
        startMatched = m != 0;
        if (m == 0) {
          stop = true;
        } else {
          PassClause(k, &ctx, PassKind::Full);
          advanced = true;
        }
        break;
      }
      default:
        stop = true;
        break;
    }
  }

  // 4. Every clause is satisfied: this record is the target's first.
  if (ctx.currentClause == nullptr && ctx.insideTarget == 0) {
    ctx.insideTarget = 1;
    return EnterTarget(record, s, length, &ctx);
  }
  if (advanced) return kRTOk;

  // A table nested in an open target of tables is an instance of its own, and so is a layer in a layer
  // or a section in a section: it is counted, so that the instances after it keep their numbers, and
  // an insertion at the target's end is made at its end too.
  const chunkdef_info* nestedOf = ctx.anchorClause;
  const int32_t depth = nestedOf != nullptr ? NestingDepth(nestedOf->TargetType, ctx) : -1;
  if (chunkdef_info* t = ctx.anchorClause; ctx.insideTarget != 0 && ctx.currentClause == nullptr && t != nullptr &&
                                           t->chainNext == nullptr && t->Relation == kRelationContains &&
                                           depth >= 0 && depth > SnapshotDepth(*t)) {
    if (MayBeginNested(t->TargetType, s)) {
      const uint32_t open = t->matchCount;
      int32_t single = 0;
      const int m = MatchElementStart(t, record, s, length, prev, &single, &ctx);
      if (t->matchCount != open && ctx.targetInstance == 0) ctx.targetInstance = open;
      if (m != 0 && depth < kNestedTargetDepths) ctx.nestedTargetTables |= 1u << depth;
    }
  } else if (ctx.insideTarget != 0 && ctx.currentClause == nullptr && nestedOf != nullptr && depth >= 0 &&
             depth + 1 < kNestedTargetDepths && (ctx.nestedTargetTables & (1u << (depth + 1))) != 0 &&
             ClosesNestingLevel(nestedOf->TargetType, record, s, length, ctx)) {
    ctx.nestedTargetTables &= ~(1u << (depth + 1));
    if (InsertsAtTargetEnd(ctx.actionCode)) {
      RTStatus st = ApplyInTarget(record, s, length, &ctx);
      ctx.recordConsumed = 1;
      if (st == kRTOk) st = LeaveTarget(record, s, length, &ctx);
      return st;
    }
    return kRTOk;
  }

  // 6. Only records at the anchor's own nesting level can end its element.
  const chunkdef_info* anchor = ctx.anchorClause;
  if (anchor != nullptr && IsContainment(anchor->Relation) && !AtAnchorLevel(*anchor, record, s, length, ctx))
    return kRTOk;

  // 7. Backward pass: the elements this record ends.
  int endedCount = 0;
  RTStatus st = kRTOk;
  stop = false;
  k = ctx.anchorClause;
  while (k != nullptr && !stop) {
    switch (k->Relation) {
      case kRelationEverything:
      case kRelationAfter:
      case kRelationStartsWith:
        k = k->chainPrev;
        break;
      case kRelationOutside:
      case kRelationBefore: {
        int32_t single = 0;
        const int m = MatchElementStart(k, record, s, length, prev, &single, &ctx);
        startMatched = m != 0;
        if (m == 0) {
          // The element that holds the clause's may end here all the same (the table's end closes what
          // lies outside a row of it).
          k = k->chainPrev;
          if (k != nullptr && IsContainment(k->Relation) && !AtAnchorLevel(*k, record, s, length, ctx)) stop = true;
          break;
        }
        ctx.currentClause = k;
        ctx.anchorClause = k->chainPrev;
        ++endedCount;
        // An excluded instance of more than this record runs until its end.
        if (k->Relation == kRelationOutside && single == 0) k->insideStarted = 1;
        if (k->Relation == kRelationBefore) {
          k->ended = 1;
          if (k->chainPrev != nullptr) k->chainPrev->ended = 1;
        }
        k = k->chainPrev;
        endedMark = true;
        break;
      }
      case kRelationContains:
      case kRelationInside: {
        closeBefore = 0;
        // The instance the target is ends, whatever instances nested in it were counted since.
        const uint32_t counted = k->matchCount;
        const bool ownsTarget = ctx.targetInstance != 0 && k->chainNext == nullptr;
        if (ownsTarget) k->matchCount = ctx.targetInstance;
        const int ends = MatchElementEnd(k, record, s, length, prev, 0, &closeBefore, &ctx);
        k->matchCount = counted;
        if (ends == 0) {
          // A context of one record was over with it: the element that holds it may end here.
          const ElementKind_Info* row = ElementKindRow(k->TargetType);
          if (row != nullptr && row->SingleRecord != 0 && k->chainNext != nullptr && ctx.currentClause == k->chainNext) {
            k = k->chainPrev;
            if (k == nullptr || !IsContainment(k->Relation) || !AtAnchorLevel(*k, record, s, length, ctx)) stop = true;
            break;
          }
          stop = true;
          break;
        }
        if (ownsTarget) {
          ctx.targetInstance = 0;
          ctx.nestedTargetTables = 0;
        }
        // Its element has ended: the clause waits for its next instance (a Before or Ends With clause in it
        // had stopped it meanwhile).
        k->ended = 0;
        ctx.currentClause = k;
        ctx.anchorClause = k->chainPrev;
        ++endedCount;
        k = k->chainPrev;
        if (IsTableCell(s) && k != nullptr && k->TargetType == kKindRow && k->chainNext != nullptr &&
            k->chainNext->TargetType == kKindColumn) {
          ctx.currentClause = k;
          ctx.anchorClause = k->chainPrev;
          k = k->chainPrev;
        }
        endedMark = true;
        if (closeBefore != 0) closedBefore = true;
        if (closeBefore != 0 && ctx.insideTarget != 0) {
          st = CloseTarget(record, s, length, &ctx);
          if (st != kRTOk) return st;
        }
        const chunkdef_info* c = ctx.currentClause;
        const chunkdef_info* a = ctx.anchorClause;
        if ((c != nullptr && a != nullptr && c->TargetType == a->TargetType && c->Relation == kRelationContains &&
             a->Relation == kRelationInside) ||
            (c != nullptr && c->TargetType == kKindTable && IsTableEnd(s)))
          stop = true;
        break;
      }
      case kRelationEndsWith: {
        const bool ends = ElementEndsHere(k);
        // A walk that took this record as a whole element of its last clause ends this element here
        // too: where this walk does not, the two part, and that walk is not told by this one.
        InstanceNotes_Info* notes =
            ctx.session != nullptr && ctx.session->State != nullptr ? ctx.session->State->NotedInstances : nullptr;
        if (notes != nullptr && !ends && notes->PendingSingle != 0 && notes->PendingRecord == ctx.recordCounter + 1) {
          NoteInstanceBit(notes->Unsure, notes->PendingInstance);
          notes->PendingRecord = 0;
        }
        if (!ends) {
          // The element that holds the clause's may end here all the same: what runs up to an element
          // its instance does not hold ends with that instance.
          k = k->chainPrev;
          if (k == nullptr || !IsContainment(k->Relation) || !AtAnchorLevel(*k, record, s, length, ctx)) stop = true;
          break;
        }
        ctx.currentClause = k;
        ctx.anchorClause = k->chainPrev;
        ++endedCount;
        k->ended = 1;
        k->insideStarted = 0;
        if (k->chainPrev != nullptr) k->chainPrev->ended = 1;
        k = k->chainPrev;
        endedMark = true;
        // The element ended before this record: so does the target that ends with it.
        if (closeBefore != 0 && ctx.insideTarget != 0) {
          st = CloseTarget(record, s, length, &ctx);
          if (st != kRTOk) return st;
        }
        break;
      }
      default:
        stop = true;
        break;
    }
  }

  // 8. The target ends at this record.
  const chunkdef_info* c = ctx.currentClause;
  if (c != nullptr && ctx.insideTarget != 0) {
    if (IsTableEnd(s) && endedCount > 1) {
      // The table's end closed the clauses within it; the target runs on.
    } else if (c->Relation == kRelationInside || c->Relation == kRelationBefore || c->Relation == kRelationOutside) {
      st = CloseTarget(record, s, length, &ctx);
    } else if (IsTableCell(s) || (s == kSigTextRun && c->TargetType == kKindStylizedText)) {
      // A new cell or a new styled run: the re-match below decides.
    } else {
      bool part = true;
      if (c->TargetType == kKindGraphic) {
        if (s >= 0x0095 && s <= 0x00A0)
          part = s != kSigGraphic || startMatched;
        else
          part = s == kSigEnd && closeBefore == 0;
      }
      if (part) {
        const bool paragraphStructure =
            IsParagraphKind(c->TargetType) &&
            (s == kSigParagraph || IsTableBegin(s) || IsTableCell(s) || IsTableEnd(s) || s == kSigPreTableBegin);
        // A target of rows or columns ends where the table ends; the table's end is the table's own.
        const bool tableOwnEnd = c->TargetType == kKindTable && IsTableEnd(s) && c->chainNext != nullptr &&
                                 IsCellKind(c->chainNext->TargetType);
        if (!paragraphStructure && !tableOwnEnd) {
          st = ApplyInTarget(record, s, length, &ctx);
          ctx.recordConsumed = 1;
        }
        if (st == kRTOk && ctx.insideTarget != 0) st = CloseTarget(record, s, length, &ctx);
      }
    }
    if (st != kRTOk) return st;
  }

  // 9. A record before which the ended element closed may begin the next instance at once: a new
  // cell, a new styled run, the paragraph record of the next paragraph, the next of touching graphics.
  if (!endedMark) return kRTOk;
  c = ctx.currentClause;
  if (!IsTableCell(s) && !(s == kSigTextRun && c != nullptr && c->TargetType == kKindStylizedText) && !closedBefore)
    return kRTOk;

  // 10. Forward re-match.
  stop = false;
  while (!stop && (k = ctx.currentClause) != nullptr) {
    switch (k->Relation) {
      case kRelationEverything:
        PassClause(k, &ctx, PassKind::SnapshotsOnly);
        break;
      case kRelationOutside:
        // The instance that ended the target here is excluded: the forward pass reopens it behind it.
        stop = true;
        break;
      case kRelationEndsWith: {
        // The context began again here: what runs up to its Nth paragraph begins with it, and its first
        // paragraph is the one this record begins.
        if (!IsParagraphKind(k->TargetType) || k->chainPrev == nullptr || ctx.anchorClause != k->chainPrev) {
          stop = true;
          break;
        }
        int32_t single = 0;
        if (k->matchCount == 0) MatchElementStart(k, record, s, length, prev, &single, &ctx);
        PassClause(k, &ctx, PassKind::Full);
        break;
      }
      case kRelationAfter: {
        InstanceNotes_Info* notes = NotesFor(k, ctx);
        if (notes != nullptr) notes->StartInstance = 0;
        int32_t single = 0;
        const int m = MatchElementStart(k, record, s, length, prev, &single, &ctx);
        int32_t before = 0;
        const int ends = MatchElementEnd(k, record, s, length, prev, m, &before, &ctx);
        if (notes != nullptr) {
          const bool reached = StartReachedLast(*notes, *k);
          int32_t ownBefore = 0;
          const int ownEnds = EndTestFor(k, k->matchCount, record, s, length, prev, reached ? 1 : 0, &ownBefore, &ctx);
          NoteDecision(notes, k->matchCount, ends != 0 ? Decision::Pass : Decision::Stay,
                       ownEnds != 0 ? Decision::Pass : Decision::Stay, ctx.recordCounter);
        }
        if (ends == 0) {
          stop = true;
          break;
        }
        PassClause(k, &ctx, PassKind::SnapshotsOnly);
        break;
      }
      case kRelationContains:
      case kRelationInside:
      case kRelationStartsWith: {
        int32_t single = 0;
        if (MatchElementStart(k, record, s, length, prev, &single, &ctx) == 0) {
          stop = true;
          break;
        }
        chunkdef_info* n = k->chainNext;
        if (IsTableCell(s) && k->TargetType == kKindRow && n != nullptr && n->TargetType == kKindColumn) {
          int32_t nSingle = 0;
          if (MatchElementStart(n, record, s, length, prev, &nSingle, &ctx) == 0) {
            stop = true;
            break;
          }
        }
        PassClause(k, &ctx, PassKind::SnapshotsOnly);
        // A new instance of a named one (not of "*", whose next clause counts on through all of them):
        // what the next clause finds in it is numbered from 1 again.
        if (n != nullptr && !IsCellKind(n->TargetType) && FirstRangeStart(*k) != 0) n->matchCount = 0;
        ctx.recordConsumed = 0;
        break;
      }
      default:
        stop = true;
        break;
    }
  }

  // 11. The re-match satisfied the chain: a new target begins here.
  if (ctx.currentClause == nullptr && ctx.insideTarget == 0) {
    ctx.insideTarget = 1;
    return EnterTarget(record, s, length, &ctx);
  }
  return kRTOk;
}

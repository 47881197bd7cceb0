#include "engine/routing.h"

#include "engine/actions.h"
#include "engine/chunkindex.h"
#include "engine/insertion.h"
#include "store/altercontext.h"
#include "store/chunkdef.h"
#include "store/elementkind.h"
#include "store/rtchunk.h"

namespace {

RouteEntryPoints_Info g_entries = {AlterCommandAtStart, ApplyAlterAction, AlterCommandAtEnd};

RTStatus EnterTarget(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* ctx) {
  return g_entries.AtStart(record, signature, length, ctx);
}
RTStatus ApplyInTarget(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* ctx) {
  return g_entries.Apply(record, signature, length, ctx);
}
RTStatus LeaveTarget(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* ctx) {
  return g_entries.AtEnd(record, signature, length, ctx);
}

bool IsParagraphKind(ChunkTargetType t) { return t == kKindParagraph || t == kKindParagraphList; }

// A definition of one instance: once its last selected record is behind the walk, nothing is left
// to route.
bool SimpleDefinition(const AlterContext_Info& ctx) {
  return ctx.chunk != nullptr && ctx.chunk->State != nullptr && ctx.chunk->State->SimpleDefinition != 0;
}

// A target was left at record n: a walk of one instance is done with routing once no selected record
// lies after it.
void NoteTargetLeft(const ChunkSelection_Info& selection, uint32_t n, AlterContext_Info& ctx) {
  if (SimpleDefinition(ctx) && LastSelectedRecord(selection) <= n) ctx.routingDone = 1;
}

// A target begins at a marked record after an unmarked one (or where the marks say one begins), ends
// before the first record after it or with its own last record; an instance nested in an open target
// takes an insertion at its end too.
RTStatus RouteBySelection(const ChunkSelection_Info& selection, const uint8_t* record, uint16_t s, uint32_t length,
                          AlterContext_Info& ctx) {
  const uint32_t n = ctx.recordCounter;
  const uint8_t marks = SelectionMarks(selection, n);
  // Asked only where a mark says a target goes on or an inner instance ends: most records need not.
  const auto inserts = [&ctx] { return InsertsAtTargetEnd(ctx.actionCode); };
  RTStatus st = kRTOk;
  if (ctx.insideTarget != 0 && ((marks & kSelectedRecord) == 0 || (marks & kSelectedStart) != 0)) {
    // A paragraph that goes on behind a layer it holds takes its insertion where it ends at last.
    const bool goesOn = n > 1 && (SelectionMarks(selection, n - 1) & kSelectedGoesOn) != 0;
    if (!(goesOn && inserts())) st = LeaveTarget(record, s, length, &ctx);
    ctx.insideTarget = 0;
    if (st != kRTOk) return st;
    NoteTargetLeft(selection, n, ctx);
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
    if (st == kRTOk && !((marks & kSelectedGoesOn) != 0 && inserts())) st = LeaveTarget(record, s, length, &ctx);
    ctx.insideTarget = 0;
    if (st == kRTOk) NoteTargetLeft(selection, n, ctx);
    return st;
  }
  if ((marks & kSelectedInnerEnd) != 0 && inserts()) {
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
  // Without clauses the whole item is the target: it begins with the first record and ends with the walk.
  if (ctx.firstClause == nullptr) {
    if (ctx.insideTarget != 0) return kRTOk;
    ctx.insideTarget = 1;
    return EnterTarget(record, signature, length, &ctx);
  }
  // A walk that did not come with its selection reads it from the index at its first record.
  if (ctx.selection == nullptr && ctx.recordCounter <= 1) ctx.selection = SelectByIndex(&ctx);
  if (ctx.selection == nullptr) return kRTNoMemory;
  return RouteBySelection(*ctx.selection, record, signature, length, ctx);
}

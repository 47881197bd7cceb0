// Chunk routing over a tree of records: which records the router hands to the start of a target,
// to the actions inside it and to its end, for each relation and kind of definition.
#include "engine/routing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/chunkindex.h"
#include "store/altercontext.h"
#include "store/chunkdef.h"
#include "store/rtchunk.h"
#include "platform/bytes.h"
#include "store/cdrecord.h"
#include "store/recordlist.h"
#include "support/records_fixture.h"
#include "support/tree_fixture.h"
#include "store/signatures.h"

namespace {

using testsupport::FontId;
using testsupport::Records;

// A record list held by the test: one node per record, data owned by the test.
class NodeList {
 public:
  // Copies the records out and links a node for each in order. A header that can't be read fails
  // the test through EXPECT but doesn't stop the build of the list.
  explicit NodeList(const Records& records) {
    CDRecordNode* prev = nullptr;
    for (size_t i = 0; i < records.Count(); ++i) {
      // Growing data_ moves the inner vectors, and a moved vector keeps its heap buffer, so the
      // Data pointers taken below stay valid as more records are added.
      data_.push_back(records.RecordBytes(i));
      auto node = std::make_unique<CDRecordNode>();
      uint32_t length = 0;
      CDRecordSignature signature = 0;
      EXPECT_EQ(kRTOk, ReadCDRecordHeader(data_.back().data(), data_.back().size(), &length, &signature));
      node->Signature = signature;
      node->Length = length;
      // Counts from 1, in step with the recordCounter that Process raises before it looks at a
      // record.
      node->Sequence = static_cast<uint16_t>(i + 1);
      node->Data = data_.back().data();
      node->Prev = prev;
      if (prev != nullptr) prev->Next = node.get();
      prev = node.get();
      nodes_.push_back(std::move(node));
    }
  }
  CDRecordNode* First() const { return nodes_.empty() ? nullptr : nodes_.front().get(); }

 private:
  std::vector<std::vector<uint8_t>> data_;
  std::vector<std::unique_ptr<CDRecordNode>> nodes_;
};

// What the entry points saw, as "S8", "A8", "E9" (record numbers); "E*" is the end of the item.
std::vector<std::string>* g_events = nullptr;
// The statuses the entry points answer with. The harness constructor sets both back to kRTOk, so a
// test that wants a failure must set them after it has made its harness.
RTStatus g_startStatus = kRTOk;
RTStatus g_applyStatus = kRTOk;

// Takes the record number from the context, not from the record, so an event shows where the walk
// stood when the router called.
void Note(char kind, const AlterContext_Info* ctx) {
  if (g_events != nullptr) g_events->push_back(std::string(1, kind) + std::to_string(ctx->recordCounter));
}
RTStatus RecordStart(const uint8_t*, uint16_t, uint32_t, AlterContext_Info* ctx) {
  Note('S', ctx);
  return g_startStatus;
}
RTStatus RecordApply(const uint8_t*, uint16_t, uint32_t, AlterContext_Info* ctx) {
  Note('A', ctx);
  return g_applyStatus;
}
RTStatus RecordEnd(const uint8_t*, uint16_t, uint32_t, AlterContext_Info* ctx) {
  Note('E', ctx);
  return kRTOk;
}

// Runs of applied records are written as ranges: "A9 A10 A11" reads "A9-11".
std::string Compact(const std::vector<std::string>& events) {
  std::string out;
  size_t i = 0;
  while (i < events.size()) {
    // i is the start of a run and j its last event. Only 'A' events join, and only when the next
    // number is one higher: for A9 A10 A11, j moves from 0 to 2 and the output is "A9" plus "-11".
    // "E*" never reaches stoi, because the first letter is tested before the number is read.
    size_t j = i;
    if (events[i][0] == 'A') {
      while (j + 1 < events.size() && events[j + 1][0] == 'A' &&
             std::stoi(events[j + 1].substr(1)) == std::stoi(events[j].substr(1)) + 1)
        ++j;
    }
    if (!out.empty()) out += ' ';
    out += events[i];
    if (j > i) out += "-" + events[j].substr(1);
    i = j + 1;
  }
  return out;
}

// StoppedAt stays 0 when no record failed. A definition that doesn't parse returns these defaults,
// with kRTOk as the status, so the EXPECT in Walk is what reports it.
struct WalkResult {
  std::string Events;
  RTStatus Status = kRTOk;
  int32_t RoutingDone = 0;
  uint16_t StoppedAt = 0;
};

// Walks the records as the engine's walk does: keeps the nesting counters, routes each record and
// hands the records of the target to the actions.
class RouteHarness {
 public:
  // Points the global hooks at this harness. The table is static because the router is given its
  // address and uses it after the constructor has returned.
  RouteHarness() {
    static const RouteEntryPoints_Info entries{RecordStart, RecordApply, RecordEnd};
    SetRouteEntryPoints(&entries);
    g_events = &events_;
    g_startStatus = kRTOk;
    g_applyStatus = kRTOk;
  }
  // Unhooks the recorder, since g_events points into this object and would dangle once it is gone.
  ~RouteHarness() {
    SetRouteEntryPoints(nullptr);
    g_events = nullptr;
  }

  // Parses the definition, hangs its clauses on a chunk, then feeds the records one by one to
  // Process until the list ends or a status other than kRTOk comes back. events_ is not emptied
  // between calls, so each walk needs a harness of its own.
  WalkResult Walk(const Records& records, const char* definition) {
    WalkResult result;
    uint32_t simple = 0;
    RTStatus st = kRTOk;
    chunkdef_info* clauses = ParseChunkDefinition(nullptr, nullptr, definition, &simple, &st);
    EXPECT_NE(nullptr, clauses) << definition;
    if (clauses == nullptr) return result;
    TavloRTChunk chunk(nullptr, nullptr);
    chunk.State->Clauses = clauses;
    chunk.State->SimpleDefinition = simple;
    chunkdef_info* prev = nullptr;
    // Sets the second pair of links to the same order as Next; the first clause has no chainPrev
    // and the last no chainNext.
    for (chunkdef_info* c = clauses; c != nullptr; c = c->Next) {
      c->chainPrev = prev;
      c->chainNext = c->Next;
      prev = c;
    }

    auto ctx = std::make_unique<AlterContext_Info>();
    ctx->chunk = &chunk;
    ctx->firstClause = ctx->currentClause = clauses;
    NodeList list(records);
    uint16_t lastSignature = 0;
    for (CDRecordNode* node = list.First(); node != nullptr; node = node->Next) {
      ctx->currentNode = node;
      st = Process(node, lastSignature, ctx.get());
      lastSignature = node->Signature;
      if (st != kRTOk) {
        result.StoppedAt = ctx->recordCounter;
        break;
      }
    }
    // A target still open after the last record has no record to close it, so the walk adds the
    // end itself: "Everything" gives S1 A1-38 E*. After a failure nothing is added, even if the
    // target was open.
    if (st == kRTOk && ctx->insideTarget != 0) events_.push_back("E*");
    // The selection the router read at the first record is the walk's to release.
    ReleaseSelection(ctx->selection);
    result.Events = Compact(events_);
    result.Status = st;
    result.RoutingDone = ctx->routingDone;
    return result;
  }

 private:
  // Brings the nesting counters up to date, then routes the record, then applies the action. The
  // router reads the counters from the context, so they must already include this record.
  static RTStatus Process(CDRecordNode* node, uint16_t lastSignature, AlterContext_Info* ctx) {
    const uint16_t s = node->Signature;
    const uint8_t* data = node->Data;
    // Both flags are answers about a single record; left over from the last one, they would
    // suppress the action below.
    ctx->recordConsumed = 0;
    ctx->skipAction = 0;
    ++ctx->recordCounter;
    ctx->prevSignature = ctx->recordCounter == 1 ? 0 : lastSignature;
    // The wrapped signature is the two bytes at offset 4, so a bracket shorter than 6 bytes has
    // none and reads as 0.
    const uint16_t wrapped = (s == kSigBegin || s == kSigEnd) && node->Length >= 6 ? plat::GetU16(data + 4) : 0;
    const bool tableBegin = s == kSigTableBegin || s == kSigLayoutTableBegin;
    // A table may be announced by a bracket, a pre-table record and its begin record, yet must
    // raise openTables once. Whichever comes first raises it and sets preTableOpen, and the later
    // ones then find the flag set: for PreTable, TableBegin the count goes 0, 1, 1.
    if (s == kSigBegin && wrapped == kSigPreTableBegin) {
      ctx->preTableOpen = 1;
      ++ctx->openTables;
    } else if (s == kSigPreTableBegin && ctx->preTableOpen == 0) {
      ctx->preTableOpen = 1;
      ++ctx->openTables;
    } else if (tableBegin && ctx->preTableOpen == 0) {
      ++ctx->openTables;
    } else if (s == kSigTableCell || s == kSigLayoutTableCell) {
      ctx->preTableOpen = 0;
    } else if (s == kSigTableEnd || s == kSigLayoutTableEnd) {
      // Lowered before routing, so at a table's end record the router sees the count without that
      // table.
      --ctx->openTables;
    }
    // The depth is raised first, so the outermost bracket sits at index 1 and depth 0 means no
    // bracket. Brackets past a depth of 50 are not stored.
    if (s == kSigBegin && ctx->beginDepth < 50) ctx->beginStack[++ctx->beginDepth] = wrapped;
    if (s == kSigEnd && ctx->beginDepth >= 1) --ctx->beginDepth;
    // At a begin record this is the bracket just opened; at an end record it is the one around the
    // bracket just closed.
    const uint16_t innermost = ctx->beginDepth > 0 ? ctx->beginStack[ctx->beginDepth] : 0;
    // A hotspot counts once however it is written. Inside a 0xFFAD bracket the bracket has already
    // counted it, and a 0xFFA9 straight after a 0xFFAD belongs to the same one. prevSignature
    // still holds the previous record here.
    if ((s == 0xFFAD || (s == 0xFFA9 && ctx->prevSignature != 0xFFAD)) && innermost != 0xFFAD) {
      ++ctx->hotspotDepth;
    } else if (s == kSigBegin && (wrapped == 0xFFAD || wrapped == 0xFFA9 || wrapped == 0xFF7E)) {
      ++ctx->hotspotDepth;
    } else if ((s == 0xAA || s == 0xAE) && innermost != 0xFFAD) {
      --ctx->hotspotDepth;
    } else if (s == kSigEnd && (wrapped == 0xAE || wrapped == 0xAA || wrapped == 0x7F)) {
      --ctx->hotspotDepth;
    } else if (s == kSigBegin && wrapped == 0x6C) {
      ++ctx->layerDepth;
    } else if (s == kSigEnd && wrapped == 0x6C) {
      --ctx->layerDepth;
    }
    RTStatus st = kRTOk;
    if (ctx->routingDone == 0) st = RouteAlterRecord(data, s, node->Length, ctx);
    // Cleared after routing, so the router still sees the flag at the table's begin record, while
    // a table nested further in is counted anew.
    if (tableBegin) ctx->preTableOpen = 0;
    ctx->prevSignature = s;
    if (st != kRTOk) return st;
    // The router has dealt with this record itself; applying it here would log its action twice.
    if (ctx->recordConsumed != 0) return kRTOk;
    if (ctx->insideTarget != 0 && ctx->skipAction == 0) return RecordApply(data, s, node->Length, ctx);
    return kRTOk;
  }

  std::vector<std::string> events_;
};

// The record numbers in the cases are places in this tree of 38 records, so adding or removing a
// record shifts the ones behind it.
Records Tree() { return testsupport::SelectionTree(); }

struct RouteCase {
  const char* Definition;
  const char* Events;
};

class RouteTreeTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTreeTest, MarksTheTarget) {
  RouteHarness harness;
  const WalkResult result = harness.Walk(Tree(), GetParam().Definition);
  EXPECT_EQ(kRTOk, result.Status);
  EXPECT_EQ(GetParam().Events, result.Events) << GetParam().Definition;
}

// An E on the last applied record means the target's own last record closed it, as in "Table 1"
// (A8-23 E23). An E one further on means the next record did, as in "Graphic 1" (A33-34 E35). An
// empty string means no target was found.
INSTANTIATE_TEST_SUITE_P(
    Definitions, RouteTreeTest,
    ::testing::Values(
        // Counted kinds, with the nested table counted in document order.
        RouteCase{"Table 1", "S8 A8-23 E23"}, RouteCase{"Table 2", "S16 A16-21 E21"},
        RouteCase{"Graphic 1", "S33 A33-34 E35"}, RouteCase{"Graphic 2", "S37 A37 E38"},
        RouteCase{"Graphic *", "S33 A33-34 E35 S37 A37 E38"},
        // Single-record kinds: start, action and end on the same record.
        RouteCase{"Text 1", "S3 A3 E3"}, RouteCase{"Text 'abc' 1", "S4 A4 E4"},
        RouteCase{"Text 'ABC'", "S4 A4 E4"}, RouteCase{"Text Starts 'mo'", "S5 A5 E5"},
        RouteCase{"Record 3", "S3 A3 E3"}, RouteCase{"Record 2-4", "S2 A2 E2 S3 A3 E3 S4 A4 E4"},
        // Rows and columns: by the cell's own indexes; cells of the nested table are not rows of
        // the outer one.
        RouteCase{"Inside Table 1; Row 2", "S13 A13-22 E23"}, RouteCase{"Inside Table 1; Row 1", "S9 A9-12 E13"},
        RouteCase{"Inside Table 1; Column 1", "S9 A9-10 E11 S13 A13-14 E15"},
        RouteCase{"Table 1; Row 2; Column 1", "S13 A13-14 E15"},
        RouteCase{"Table 1; Row *; Column 2", "S11 A11-12 E13 S15 A15-22 E23"},
        RouteCase{"Table 1; Row *", "S9 A9-12 E13 S13 A13-22 E23"},
        RouteCase{"Table 2; Row 2", "S19 A19-20 E21"},
        // Hotspot kinds: by the hotspot type; Inside leaves out the hotspot's own records.
        RouteCase{"ActionHotspot 1", "S25 A25-27 E27"}, RouteCase{"Section 1", "S29 A29-31 E31"},
        RouteCase{"Button 1", ""}, RouteCase{"Inside Hotspot 1", "S26 A26 E27"},
        // Paragraphs: the item's first paragraph has no paragraph record.
        RouteCase{"Paragraph 2", "S6 A6-7 E8"}, RouteCase{"Before Paragraph 1", ""},
        RouteCase{"Before Paragraph 2", "S1 A1-5 E6"},
        // Styled runs end where the font changes.
        RouteCase{"StylizedText 1", "S3 A3 E4"}, RouteCase{"StylizedText 2-3", "S4 A4 E5 S5 A5 E6"},
        // The other relations.
        RouteCase{"Everything", "S1 A1-38 E*"}, RouteCase{"Before Table 1", "S1 A1-7 E8"},
        RouteCase{"After Table 2", "S22 A22-38 E*"}, RouteCase{"After Graphic 1", "S35 A35-38 E*"},
        RouteCase{"Outside Text 'abc' 1", "S1 A1-3 E4 S5 A5-38 E*"},
        // What runs up to an element ends before the record after it, as a paragraph does.
        RouteCase{"Starts With Table 1", "S8 A8-38 E*"}, RouteCase{"Ends With Table 2", "S1 A1-21 E22"},
        RouteCase{"Ends With Graphic 1", "S1 A1-34 E35"}, RouteCase{"Ends With Text 'abc' 1", "S1 A1-4 E5"}));

TEST(RouteAlterRecord, SimpleDefinitionSwitchesRoutingOffAtTheFirstClose) {
  RouteHarness harness;
  EXPECT_EQ(1, harness.Walk(Tree(), "Graphic 1").RoutingDone);
}

TEST(RouteAlterRecord, OtherDefinitionsKeepRouting) {
  RouteHarness a;
  EXPECT_EQ(0, a.Walk(Tree(), "Graphic *").RoutingDone);
  // Making b turns the global event pointer away from a, which is harmless because a has finished
  // its walk.
  RouteHarness b;
  EXPECT_EQ(0, b.Walk(Tree(), "Inside Hotspot 1").RoutingDone);
}

// Nothing after record 2 belongs to the graphic, so the text at record 3 closes it.
TEST(RouteAlterRecord, ALoneGraphicRecordIsTheWholeTarget) {
  Records r;
  r.Text("x").Graphic().Text("y");
  RouteHarness harness;
  const WalkResult result = harness.Walk(r, "Graphic 1");
  EXPECT_EQ("S2 A2 E3", result.Events);
  EXPECT_EQ(1, result.RoutingDone);
}

// The first table takes records 2 to 6. If its pre-table record and its begin counted separately,
// "Table 2" would fall inside it and not at record 8.
TEST(RouteAlterRecord, TableBehindAPreTableRecordIsOneInstance) {
  Records r;
  r.Text("x").PreTable().TableBegin().Cell(0, 0).Text("a").TableEnd().Text("y").Table(1, 1);
  RouteHarness harness;
  EXPECT_EQ("S8 A8-11 E11", harness.Walk(r, "Table 2").Events);
}

TEST(RouteAlterRecord, LayoutTablesRouteLikeTables) {
  Records r;
  r.Text("x").TableBegin(0, true).Cell(0, 0, true).Text("a").Cell(1, 0, true).Text("b").TableEnd(true).Text("y");
  RouteHarness harness;
  EXPECT_EQ("S5 A5-6 E7", harness.Walk(r, "Table 1; Row 2").Events);
}

// The start is logged before it fails, and Process returns the status before it gets to the
// action, so there is no A8.
TEST(RouteAlterRecord, AStartFailureStopsAtTheFirstRecordOfTheTarget) {
  RouteHarness harness;
  g_startStatus = kRTNoMemory;
  const WalkResult result = harness.Walk(Tree(), "Table 1");
  EXPECT_EQ(kRTNoMemory, result.Status);
  EXPECT_EQ(8, result.StoppedAt);
  EXPECT_EQ("S8", result.Events);
}

// Start, action and end of a single-record target come from one router call, so the router itself
// must stop at the failed action; otherwise E4 would follow.
TEST(RouteAlterRecord, AnActionFailureOnASingleRecordTargetSkipsItsEnd) {
  RouteHarness harness;
  g_applyStatus = kRTNestingError;
  const WalkResult result = harness.Walk(Tree(), "Text 'abc' 1");
  EXPECT_EQ(kRTNestingError, result.Status);
  EXPECT_EQ(4, result.StoppedAt);
  EXPECT_EQ("S4 A4", result.Events);
}

// Calls the router directly, without Walk, so the test sets the node and the counter that Process
// would have set. The harness still supplies the event list and unhooks the entry points at the
// end.
TEST(RouteAlterRecord, WithoutClausesTheTargetIsTheWholeItem) {
  RouteHarness harness;
  static const RouteEntryPoints_Info entries{RecordStart, RecordApply, RecordEnd};
  SetRouteEntryPoints(&entries);
  auto ctx = std::make_unique<AlterContext_Info>();
  Records r;
  r.Text("a").Par();
  NodeList list(r);
  ctx->currentNode = list.First();
  ctx->recordCounter = 1;
  EXPECT_EQ(kRTOk, RouteAlterRecord(list.First()->Data, list.First()->Signature, list.First()->Length, ctx.get()));
  EXPECT_EQ(1, ctx->insideTarget);
  EXPECT_EQ(kRTBadArgument, RouteAlterRecord(nullptr, 0, 0, nullptr));
}

}  // namespace

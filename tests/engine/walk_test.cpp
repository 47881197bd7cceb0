// The AlterRichText walk over a real item: presence answers and counts through the routing, the
// rebuild of an item that a modifying call leaves unchanged, refusals of corrupt record lists, the
// preparations of single codes and the status rules.
#include "engine/alterrichtext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/altercontext.h"
#include "engine/alterwalk.h"
#include "engine/routing.h"
#include "htmlgen/xmlgen.h"
#include "store/chunkdef.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "store/elementkind.h"
#include "platform/notesdb.h"
#include "store/pool.h"
#include "store/recordlist.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::FontId;
using testsupport::Records;

constexpr const char* kPath = "walk/doc.nsf";
constexpr const char* kBody = "Body";

// An action that rebuilds the item but has no work inside a target: every record goes through as it is.
constexpr uint16_t kPlainModifyingCode = 4;
constexpr uint16_t kCodeRemoveEmptyText = 49;

std::vector<uint8_t> HotspotBegin(uint16_t type) {
  std::vector<uint8_t> p(8, 0);
  plat::PutU16(p.data(), type);
  return p;
}

std::vector<uint8_t> BarPayload(const std::string& title) {
  std::vector<uint8_t> p(10, 0);
  p[0] = 0x12;  // flags that a rebuilt bar must keep
  p[4] = 0x04;
  p.insert(p.end(), title.begin(), title.end());
  p.push_back(0);
  return p;
}

// Paragraphs, runs in several fonts, a 2x2 table with a table nested in its third cell, a link
// hotspot, a section and a graphic. Record numbers in the comments.
Records TreeBody() {
  Records r;
  r.PabDef(1).PabRef(1).Text("Hello ").Text("World", FontId{4, 1, 2, 12}).Par();                  // 1-5
  r.PabRef(1).TableBegin().Cell(0, 0).Text("A").Cell(0, 1).Text("B");                              // 6-11
  r.Cell(1, 0).TableBegin().Cell(0, 0).Text("n").TableEnd().Cell(1, 1).Text("D").TableEnd();       // 12-19
  r.Par().PabRef(1).Record(0xFFAD, HotspotBegin(11)).Text("link", FontId{1, 4, 4, 10}).Record(0x00AE);  // 20-24
  r.Par().PabRef(1).Record(0xFFAD, HotspotBegin(12)).Record(0xFFAC, BarPayload("Intro"));          // 25-28
  r.Text("inside").Record(0x00AA).Par().PabRef(1).Graphic().Text("after");                        // 29-34
  return r;
}

// The records' bytes as one value per instance, without the data-type words.
std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& values) {
  std::vector<uint8_t> out;
  for (const auto& v : values)
    if (v.size() > 2) out.insert(out.end(), v.begin() + 2, v.end());
  return out;
}

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    SetAlterRouteEntry(nullptr);
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>(kPath);
  }
  void TearDown() override {
    SetAlterRouteEntry(nullptr);
    plat::ClearFaults();
    session.reset();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }

  // A document whose Body holds the records (or the raw instance values), connected to an item.
  void Open(const Records& body) {
    plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, kBody, body); });
    Connect(id);
  }
  void OpenRaw(const std::vector<std::vector<uint8_t>>& instances) {
    plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) {
      for (const auto& records : instances) testsupport::AddRichText(n, kBody, records);
    });
    Connect(id);
  }
  void Connect(plat::NoteId id) {
    if (note != 0) plat::NoteClose(note);
    note = db->Open(id);
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
  }

  TavloRTChunk* Chunk(const char* definition) {
    TavloRTChunk* chunk = item->DefineChunk(definition);
    EXPECT_NE(nullptr, chunk) << definition;
    return chunk;
  }

  RTStatus Run(TavloRTChunk* chunk, uint16_t code, uint16_t n1 = 0, uint16_t n2 = 0, const char* t1 = nullptr,
               const char* t2 = nullptr, chunkdef_info* extra = nullptr) {
    return AlterRichTextInternal(chunk, note, kBody, code, n1, n2, 0, 0, t1, t2, nullptr, extra, nullptr);
  }

  std::vector<uint8_t> Stored() const { return Joined(testsupport::InstanceValues(note, kBody)); }

  RTSessionState* State() const { return session->State; }

  struct PresenceCase {
    const char* Definition;
    uint32_t First;
    uint32_t Last;
  };
  // Locates each case's targets in the open item: the first and the last record of them, and a walk
  // that leaves nothing to save.
  void ExpectLocated(std::initializer_list<PresenceCase> cases) {
    for (const PresenceCase& c : cases) {
      SCOPED_TRACE(c.Definition);
      TavloRTChunk* chunk = Chunk(c.Definition);
      State()->QueryResult = State()->QueryResult2 = 0;
      EXPECT_EQ(kRTOk, Run(chunk, kActionPresence, kPresenceLocate));
      EXPECT_EQ(c.First, State()->QueryResult);
      EXPECT_EQ(c.Last, State()->QueryResult2);
      EXPECT_EQ(kRTNothingToSave, chunk->Status);
      delete chunk;
    }
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Presence and counts through the routing

TEST_F(WalkTest, LocateLeavesTheFirstAndLastRecordOfTheTargets) {
  Open(TreeBody());
  ExpectLocated({
      {"Graphic 1", 33, 33},
      {"Table 1", 7, 19},
      {"Graphic 2", 0, 0},
      {"Everything", 1, 34},
  });
}

TEST_F(WalkTest, ExistsStopsAtTheFirstRecordOfTheFirstTarget) {
  Open(TreeBody());
  TavloRTChunk* chunk = Chunk("Table 1");
  State()->QueryResult = State()->QueryResult2 = 0;
  int routed = 0;
  static int* counter = nullptr;
  counter = &routed;
  SetAlterRouteEntry([](const uint8_t* r, uint16_t s, uint32_t l, AlterContext_Info* c) {
    ++*counter;
    return RouteAlterRecord(r, s, l, c);
  });
  EXPECT_EQ(kRTOk, Run(chunk, kActionPresence, kPresenceExists));
  EXPECT_EQ(7, State()->QueryResult);
  EXPECT_EQ(0, State()->QueryResult2);
  EXPECT_EQ(7, routed);  // nothing behind the answer is walked
  EXPECT_EQ(kRTNothingToSave, chunk->Status);

  // Through the gateway the answer is a plain success that saves nothing.
  State()->QueryResult = 0;
  chunk->AlterRichText(kActionPresence, kPresenceExists, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(kRTOk, chunk->Status);
  EXPECT_EQ(7, State()->QueryResult);
}

TEST_F(WalkTest, AnExtraDefinitionNarrowsTheTargetForOneCall) {
  Open(TreeBody());
  TavloRTChunk* chunk = Chunk("Table 1");
  State()->QueryResult = State()->QueryResult2 = 0;
  chunk->AlterRichText(kActionPresence, kPresenceLocate, 0, 0, 0, nullptr, nullptr, "Row 2", nullptr);
  EXPECT_EQ(kRTOk, chunk->Status);
  EXPECT_EQ(12, State()->QueryResult);
  EXPECT_EQ(18, State()->QueryResult2);
  EXPECT_EQ(nullptr, chunk->State->Clauses->chainNext);
  // The chunk itself is as it was.
  State()->QueryResult = State()->QueryResult2 = 0;
  EXPECT_EQ(kRTOk, Run(chunk, kActionPresence, kPresenceLocate));
  EXPECT_EQ(7, State()->QueryResult);
  EXPECT_EQ(19, State()->QueryResult2);
  delete chunk;
}

struct CountCase {
  const char* Definition;
  uint16_t Code;
  uint16_t Count;
};

TEST_F(WalkTest, ContainsTestsCountOnceAndStop) {
  Records body;
  body.PabDef(1).PabRef(1).Text("").Par().PabRef(1).Graphic().Par().Text("x");
  Open(body);
  const CountCase cases[] = {
      {"Everything", 2304, 1}, {"Everything", 2305, 1}, {"Graphic 1", 2304, 1},
      {"Graphic 1", 2305, 0},  {"Paragraph 1", 2304, 0}, {"Paragraph 1", 2305, 0},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(std::string(c.Definition) + " " + std::to_string(c.Code));
    TavloRTChunk* chunk = Chunk(c.Definition);
    State()->QueryValue = 0;
    EXPECT_EQ(kRTOk, Run(chunk, c.Code));
    EXPECT_EQ(c.Count, State()->QueryValue);
    delete chunk;
  }
}

// ---------------------------------------------------------------------------------------------
// Rebuilding

TEST_F(WalkTest, AModifyingWalkThatChangesNothingKeepsTheItemByteForByte) {
  const Records body = TreeBody();
  Open(body);
  const std::vector<uint8_t> before = Stored();
  ASSERT_EQ(body.Bytes(), before);
  for (const char* definition : {"Everything", "Graphic 1", "Table 1", "Inside Table 1; Row 2", "Section 1"}) {
    SCOPED_TRACE(definition);
    TavloRTChunk* chunk = Chunk(definition);
    EXPECT_EQ(kRTOk, Run(chunk, kPlainModifyingCode));
    EXPECT_EQ(kRTOk, chunk->ErrorNumber);
    EXPECT_EQ(before, Stored());
    // The working list was written back and let go.
    EXPECT_EQ(nullptr, item->State->CachedRecords);
    EXPECT_EQ(nullptr, item->State->OutputList);
    delete chunk;
  }
}

TEST_F(WalkTest, WithCachedRecordsTheNewListStaysUnwritten) {
  Open(TreeBody());
  const std::vector<uint8_t> before = Stored();
  item->CacheRecords = 1;
  TavloRTChunk* chunk = Chunk("Everything");
  ASSERT_EQ(kRTOk, Run(chunk, kPlainModifyingCode));
  ASSERT_NE(nullptr, item->State->CachedRecords);
  size_t n = 0;
  for (CDRecordNode* node = item->State->CachedRecords->FirstNode; node != nullptr; node = node->Next) ++n;
  EXPECT_EQ(34u, n);
  EXPECT_EQ(before, Stored());
  EXPECT_EQ(kRTOk, item->Commit());
  EXPECT_EQ(before, Stored());
  delete chunk;
}

TEST_F(WalkTest, AnEmptyItemIsRebuiltAsOneEmptyRunInTheTemplateFont) {
  OpenRaw({{}});
  TavloRTChunk* chunk = Chunk("Everything");
  ASSERT_EQ(kRTOk, Run(chunk, kPlainModifyingCode));
  EXPECT_EQ((std::vector<uint8_t>{0x85, 0xFF, 8, 0, 1, 0, 0, 10}), Stored());
  delete chunk;
}

RTStatus AnswerAtFive(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context) {
  if (context->recordCounter == 5) return kRTNotFound;
  return RouteAlterRecord(record, signature, length, context);
}

TEST_F(WalkTest, AnAnswerThatStopsARebuildKeepsTheRestOfTheItem) {
  Open(TreeBody());
  const std::vector<uint8_t> before = Stored();
  // A walk stopped before its target began found nothing to change, and says so.
  const std::pair<const char*, RTStatus> cases[] = {
      {"Everything", kRTOk}, {"Before Graphic 1", kRTOk}, {"Table 1", kRTNotFound}};
  for (const auto& [definition, expected] : cases) {
    SCOPED_TRACE(definition);
    TavloRTChunk* chunk = Chunk(definition);
    SetAlterRouteEntry(AnswerAtFive);
    EXPECT_EQ(expected, Run(chunk, kPlainModifyingCode));
    EXPECT_EQ(before, Stored());
    delete chunk;
  }
}

// ---------------------------------------------------------------------------------------------
// Corrupt record lists

struct CorruptCase {
  const char* Name;
  std::vector<uint8_t> Tail;  // bytes behind two good records in the instance
};

TEST_F(WalkTest, ARebuildOverACorruptListIsRefusedAndTheItemStays) {
  const CorruptCase cases[] = {
      {"zero-length record", {0x85, 0xFF, 0x00, 0x00, 0x41, 0x42, 0x43, 0x44}},
      {"record longer than its instance", {0x85, 0xFF, 0x40, 0x00, 1, 0, 0, 10, 0x41, 0x42}},
      {"zero signature", {0x00, 0x00, 0x06, 0x00, 0x00, 0x00}},
  };
  for (const CorruptCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Records body;
    body.Text("good").Par().Raw(c.Tail).Text("lost");
    OpenRaw({body.Bytes()});
    const std::vector<uint8_t> before = Stored();
    TavloRTChunk* chunk = Chunk("Everything");
    EXPECT_EQ(kRTErrorNumberSet, Run(chunk, kPlainModifyingCode));
    EXPECT_EQ(before, Stored());
    EXPECT_EQ(nullptr, item->State->OutputList);
    // A walk that only reads answers for what could be read.
    State()->QueryValue = 0;
    EXPECT_EQ(kRTOk, Run(chunk, 2305));
    EXPECT_EQ(1, State()->QueryValue);
    // The gateway reports the refusal and saves nothing.
    chunk->AlterRichText(kPlainModifyingCode, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(kRTErrorNumberSet, chunk->Status);
    EXPECT_EQ(before, Stored());
    delete chunk;
    delete item;
    item = nullptr;
  }
}

// Zero padding at the end of an instance is how it normally ends: the item can be edited.
TEST_F(WalkTest, AnItemEndingInZeroPaddingCanBeEdited) {
  const std::vector<std::vector<uint8_t>> bodies = {{0x81, 0x02, 0x00, 0x00},
                                                    {0x85, 0xFF, 0x0A, 0x00, 1, 0, 0, 10, 'o', 'k', 0, 0, 0, 0}};
  for (const std::vector<uint8_t>& bytes : bodies) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    OpenRaw({bytes});
    TavloRTChunk* chunk = Chunk("Everything");
    EXPECT_EQ(kRTOk, Run(chunk, kPlainModifyingCode));
    EXPECT_EQ(kRTOk, chunk->ErrorNumber);
    delete chunk;
    delete item;
    item = nullptr;
  }
}

TEST_F(WalkTest, AZeroLengthNodeEndsTheWalkAndARebuildRefusesIt) {
  Records body;
  body.Text("one").Par().Text("two").Par().Text("three");
  Open(body);
  const std::vector<uint8_t> before = Stored();
  item->State->CachedRecords = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr);
  ASSERT_NE(nullptr, item->State->CachedRecords);
  CDRecordNode* third = item->State->CachedRecords->FirstNode->Next->Next;
  const uint32_t length = third->Length;
  third->Length = 0;

  TavloRTChunk* chunk = Chunk("Everything");
  State()->QueryResult = State()->QueryResult2 = 0;
  EXPECT_EQ(kRTOk, Run(chunk, kActionPresence, kPresenceLocate));
  EXPECT_EQ(1, State()->QueryResult);
  EXPECT_EQ(2, State()->QueryResult2);  // the walk ended where the list seemed to end

  EXPECT_EQ(kRTErrorNumberSet, Run(chunk, kPlainModifyingCode));
  EXPECT_EQ(before, Stored());
  third->Length = length;
  delete chunk;
}

TEST_F(WalkTest, RecordsNoRebuildMayWriteAreRefused) {
  Records body;
  body.Text("one").Record(0x0057, {1, 2}).Text("two");
  Open(body);
  const std::vector<uint8_t> before = Stored();
  TavloRTChunk* chunk = Chunk("Everything");
  testsupport::LogCapture log;
  EXPECT_EQ(kRTErrorNumberSet, Run(chunk, kPlainModifyingCode));
  EXPECT_EQ(before, Stored());
  EXPECT_EQ(nullptr, item->State->OutputList);
  // The log says which record stood in the way.
  ASSERT_EQ(1u, log.Lines().size());
  EXPECT_NE(std::string::npos, log.Lines()[0].find("record 2 (signature 0x0057, 4 bytes) cannot be written back"))
      << log.Lines()[0];
  // Reading walks go over it.
  State()->QueryResult = State()->QueryResult2 = 0;
  EXPECT_EQ(kRTOk, Run(chunk, kActionPresence, kPresenceLocate));
  EXPECT_EQ(3, State()->QueryResult2);
  delete chunk;
}

// A header cell's data flags, as the HTML import writes them for every <th>, lie below the lowest
// signature a rebuilding walk writes: they are written back as they are, and the change is made.
TEST_F(WalkTest, AHeaderCellsDataFlagsAreWrittenBack) {
  Records body;
  body.PabDef(1).PabRef(1).TableBegin().Cell(0, 0).DataFlags(0x0057, 131, {1, 2555771}).Text("Item");
  body.Cell(1, 0).Text("tea").TableEnd().Par().PabRef(1).Text("after");
  Open(body);
  const std::vector<uint8_t> before = Stored();
  TavloRTChunk* chunk = Chunk("Everything");
  testsupport::LogCapture log;
  EXPECT_EQ(kRTOk, Run(chunk, kPlainModifyingCode));
  EXPECT_EQ(before, Stored());
  EXPECT_TRUE(log.Lines().empty());
  delete chunk;
}

TEST_F(WalkTest, AFailedLoadIsReturnedAndCommitsNothing) {
  Open(TreeBody());
  const std::vector<uint8_t> before = Stored();
  TavloRTChunk* chunk = Chunk("Everything");
  testsupport::LogCapture log;
  plat::FailNth(plat::FaultPoint::RecordAllocate, 10);
  EXPECT_EQ(kRTNoMemory, Run(chunk, kPlainModifyingCode));
  plat::ClearFaults();
  EXPECT_EQ(before, Stored());
  EXPECT_EQ(nullptr, item->State->CachedRecords);
  EXPECT_EQ(nullptr, item->State->OutputList);
  // The next call loads the item as it is.
  EXPECT_EQ(kRTOk, Run(chunk, kPlainModifyingCode));
  EXPECT_EQ(before, Stored());
  delete chunk;
}

TEST_F(WalkTest, ACommitThatFailsLeavesTheStoredItem) {
  Open(TreeBody());
  const std::vector<uint8_t> before = Stored();
  TavloRTChunk* chunk = Chunk("Everything");
  plat::FailNth(plat::FaultPoint::ItemAppend, 1);
  EXPECT_NE(kRTOk, Run(chunk, kPlainModifyingCode));
  plat::ClearFaults();
  EXPECT_EQ(before, Stored());
  // The records written for it are let go; the next call reads the stored item again.
  EXPECT_EQ(nullptr, item->State->CachedRecords);
  EXPECT_EQ(nullptr, item->State->OutputList);
  EXPECT_EQ(kRTOk, Run(chunk, kPlainModifyingCode));
  EXPECT_EQ(before, Stored());
  delete chunk;
}

// ---------------------------------------------------------------------------------------------
// Status rules

TEST_F(WalkTest, ACallThatChangesNothingAnswers1298InTheChunk) {
  Open(TreeBody());
  TavloRTChunk* chunk = Chunk("Graphic 1");
  // Success: 0 returned, 1298 in the chunk, and the gateway turns it into 0 without saving.
  chunk->Status = 0;
  EXPECT_EQ(kRTOk, Run(chunk, 62));
  EXPECT_EQ(kRTNothingToSave, chunk->Status);
  // A failure with the status word still 0: the failure is returned, 1298 left in the chunk. The
  // property answer fails when the text buffer holds no room for it.
  TavloRTChunk* table = Chunk("Table 1");
  auto failing = [&] {
    std::memset(session->TextBuffer, 'x', sizeof session->TextBuffer - 1);
    session->TextBuffer[sizeof session->TextBuffer - 1] = '\0';
    return Run(table, kActionGetTargetProperties, 0, kKindTable);
  };
  table->Status = 0;
  EXPECT_EQ(kRTNoMemory, failing());
  EXPECT_EQ(kRTNothingToSave, table->Status);
  // A failure with the status word set: the word stays.
  table->Status = 4711;
  EXPECT_EQ(kRTNoMemory, failing());
  EXPECT_EQ(4711, table->Status);
  delete table;
  // A modifying call leaves the word alone.
  chunk->Status = 0;
  EXPECT_EQ(kRTOk, Run(chunk, kPlainModifyingCode));
  EXPECT_EQ(0, chunk->Status);
  // Keyword matching walks without rebuilding.
  chunk->Status = 0;
  EXPECT_EQ(kRTOk, Run(Chunk("Graphic 2"), kActionLinkMatching, kLinkMatchKeyword));
  delete chunk;
}

TEST_F(WalkTest, TheFirstFailureOutlivesTheFinish) {
  Open(TreeBody());
  TavloRTChunk* chunk = Chunk("Table 1");
  // A render with an extra definition finishes the HTML whatever the walk returned; a walk that failed
  // keeps its own status.
  auto gen = std::make_unique<XMLGen_Info>();
  std::memset(gen.get(), 0, sizeof *gen);
  gen->CharsetNum = 32;  // a known set: the finish runs the writer, which has no buffer and fails
  chunk->State->GenContext = gen.get();
  uint32_t simple = 0;
  chunkdef_info* extra = ParseChunkDefinition(session.get(), chunk->State->Clauses, "Row 1", &simple);
  ASSERT_NE(nullptr, extra);
  // The target's render fails first (the writer has no buffer); the finish keeps that failure.
  EXPECT_EQ(kRTBadArgument, Run(chunk, kActionRender, 0, 0, nullptr, nullptr, extra));
  // With nothing failed before, the finish's own status is the call's (the writer has no buffer).
  chunkdef_info* none = ParseChunkDefinition(session.get(), chunk->State->Clauses, "Row 9", &simple);
  ASSERT_NE(nullptr, none);
  EXPECT_EQ(kRTBadArgument, Run(chunk, kActionRender, 0, 0, nullptr, nullptr, none));
  FreeChunkClauses(none);
  EXPECT_EQ(nullptr, chunk->State->Clauses->chainNext);  // the extra clauses are let go
  chunk->State->GenContext = nullptr;
  FreeChunkClauses(extra);

  // The cell-border test without an answer fails with 257, unless something failed first.
  EXPECT_EQ(kRTErrorNumberSet, Run(Chunk("Graphic 2"), 2405));
  SetAlterRouteEntry([](const uint8_t*, uint16_t, uint32_t, AlterContext_Info*) -> RTStatus { return kRTNotAvailable; });
  EXPECT_EQ(kRTNotAvailable, Run(chunk, 2405));
  SetAlterRouteEntry(nullptr);
  delete chunk;
}

TEST_F(WalkTest, RenderTablesListDefinitionsAndStyleNames) {
  Records body;
  body.PabDef(3).PabRef(3).Record(0x00A6, {1, 0, 'S', 0}).Text("x").PabDef(4).Graphic();
  Open(body);
  TavloRTChunk* chunk = Chunk("Graphic 1");
  auto gen = std::make_unique<XMLGen_Info>();
  std::memset(gen.get(), 0, sizeof *gen);
  chunk->State->GenContext = gen.get();
  Run(chunk, kActionRender);
  ASSERT_EQ(3, gen->PABDefinitionCount);
  EXPECT_EQ(nullptr, gen->PABDefinitionNodes[0]);
  ASSERT_NE(nullptr, gen->PABDefinitionNodes[1]);
  EXPECT_EQ(3, plat::GetU16(gen->PABDefinitionNodes[1]->Data + 4));
  EXPECT_EQ(4, plat::GetU16(gen->PABDefinitionNodes[2]->Data + 4));
  EXPECT_EQ(nullptr, gen->StyleNameNodes[0]);
  ASSERT_NE(nullptr, gen->StyleNameNodes[1]);
  EXPECT_EQ(0x00A6, gen->StyleNameNodes[1]->Signature);
  EXPECT_EQ(nullptr, gen->StyleNameNodes[2]);
  EXPECT_EQ(kKindGraphic, gen->WalkWord);
  chunk->State->GenContext = nullptr;
  delete chunk;
}

// ---------------------------------------------------------------------------------------------
// Work at the start and end of a target

TEST_F(WalkTest, AnswersTakenAtTheTargetsFirstRecord) {
  Records body;
  body.Text("a").Par().Record(0xFFAD, HotspotBegin(11)).Text("in").Record(0x00AE);
  body.Record(0xFFCC, {0, 0, 0, 0}).Text("<b>").Record(0xFFCD, {0, 0, 0, 0}).Graphic();
  Open(body);
  struct Case {
    const char* Definition;
    uint16_t Code;
    const char* WorkText;   // null: not looked at
    uint16_t RecordType;
    uint16_t Count;
  };
  const Case cases[] = {
      {"Everything", 47, "TRUE", 0, 0},       // a pass-through begin follows
      {"Graphic 1", 47, "FALSE", 0, 0},       // none follows
      {"Text 2", 47, "TRUE", 0, 0},
      {"Graphic 1", 2330, nullptr, 0x0099, 0},
      {"Hotspot 1", 2330, nullptr, 0xFFAD, 0},
      {"Inside Hotspot 1", 2615, nullptr, 0, 1},
      {"Text 1", 2615, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Definition) + " " + std::to_string(c.Code));
    TavloRTChunk* chunk = Chunk(c.Definition);
    session->WorkText[0] = '\0';
    State()->QueryRecordType = 0;
    State()->QueryValue = 0;
    EXPECT_EQ(kRTOk, Run(chunk, c.Code));
    if (c.WorkText != nullptr) {
      EXPECT_STREQ(c.WorkText, session->WorkText);
    }
    EXPECT_EQ(c.RecordType, State()->QueryRecordType);
    EXPECT_EQ(c.Count, State()->QueryValue);
    delete chunk;
  }
}

// ---------------------------------------------------------------------------------------------
// Preparations

TEST_F(WalkTest, PrepareInsertionFindsTheHighestParagraphId) {
  Records with;
  with.PabDef(1).PabRef(1).Text("a").PabDef(7).PabRef(7).Text("b").PabDef(3).PabRef(3).Text("c");
  Open(with);
  TavloRTChunk* chunk = Chunk("Everything");
  chunk->Status = 77;
  EXPECT_EQ(kRTOk, Run(chunk, kActionPrepareInsertion, 3));
  EXPECT_EQ(7, State()->AppendPABID);
  EXPECT_EQ(77, chunk->Status);  // answered before any walk: the status word is left alone
  delete chunk;
  delete item;

  Records without;
  without.Text("plain");
  Open(without);
  chunk = Chunk("Everything");
  EXPECT_EQ(kRTOk, Run(chunk, kActionPrepareInsertion, 3));
  EXPECT_EQ(50, State()->AppendPABID);
  delete chunk;
}

struct WikiCase {
  const char* Options;
  const char* Open;
  const char* Close;
};

AlterContext_Info g_seen;
RTStatus Capture(const uint8_t*, uint16_t, uint32_t, AlterContext_Info* context) {
  std::memcpy(g_seen.wikiOpen, context->wikiOpen, sizeof g_seen.wikiOpen);
  std::memcpy(g_seen.wikiClose, context->wikiClose, sizeof g_seen.wikiClose);
  g_seen.textWildcards = context->textWildcards;
  g_seen.modifies = context->modifies;
  g_seen.writer.KeepCellMargins = context->writer.KeepCellMargins;
  return kRTNotFound;
}

TEST_F(WalkTest, WikiDelimitersComeFromTheOptionsWhenTheyAreFourCharacters) {
  Open(TreeBody());
  TavloRTChunk* chunk = Chunk("Everything");
  SetAlterRouteEntry(Capture);
  const WikiCase cases[] = {
      {"WikiDelimiters=[[]]", "[[", "]]"},
      {"Other=1 WikiDelimiters='{{}}'", "{{", "}}"},
      {"WikiDelimiters=[]", "((", "))"},
      {"WikiDelimiters=[[]]]", "((", "))"},
      {nullptr, "((", "))"},
  };
  for (const WikiCase& c : cases) {
    SCOPED_TRACE(c.Options != nullptr ? c.Options : "(none)");
    char options[64] = {};
    if (c.Options != nullptr) std::strncpy(options, c.Options, sizeof options - 1);
    State()->OptionsText = c.Options != nullptr ? options : nullptr;
    EXPECT_EQ(kRTOk, Run(chunk, 62));
    EXPECT_STREQ(c.Open, g_seen.wikiOpen);
    EXPECT_STREQ(c.Close, g_seen.wikiClose);
  }
  State()->OptionsText = nullptr;
  delete chunk;
}

TEST_F(WalkTest, WildcardsAreDroppedForASearchTextWithoutThem) {
  Open(TreeBody());
  TavloRTChunk* chunk = Chunk("Everything");
  chunk->TextWildcards = 1;
  SetAlterRouteEntry(Capture);
  Run(chunk, kActionReplaceText, 0, 0, "new", "old");
  EXPECT_EQ(0, g_seen.textWildcards);
  Run(chunk, kActionReplaceText, 0, 0, "new", "o*d");
  EXPECT_EQ(1, g_seen.textWildcards);
  Run(chunk, kActionHighlightText, 0, 0, nullptr, "o?d");
  EXPECT_EQ(1, g_seen.textWildcards);
  Run(chunk, 2368, 0, 0, "BOLD", "old");  // only the search codes lose them
  EXPECT_EQ(1, g_seen.textWildcards);
  // Margins of rebuilt cells are kept except when rich text of another item or chunk comes in.
  Run(chunk, kActionAppendText, 0, 1, "x");
  EXPECT_EQ(1u, g_seen.writer.KeepCellMargins);
  Run(chunk, kActionAppendRTChunk);
  EXPECT_EQ(0u, g_seen.writer.KeepCellMargins);
  delete chunk;
}

TEST_F(WalkTest, SortingNeedsTwoKeysWithText) {
  Open(TreeBody());
  TavloRTChunk* chunk = Chunk("Table 1");
  auto* keys = static_cast<RowKey_Info*>(AllocatePoolMemory(session.get(), POOL_HERE, 2 * sizeof(RowKey_Info), 1));
  ASSERT_NE(nullptr, keys);
  chunk->State->RowKeys = keys;
  chunk->State->RowKeyCount = 2;  // two keys, no text
  EXPECT_EQ(kRTBadTarget, Run(chunk, kActionSortRows));
  EXPECT_EQ(nullptr, chunk->State->RowKeys);
  EXPECT_EQ(0, chunk->State->RowKeyCount);
  EXPECT_EQ(kRTBadTarget, Run(chunk, kActionSortRows));  // none at all
  delete chunk;
}

TEST_F(WalkTest, EventBlocksOfAnUnusedInsertionAreFreed) {
  Open(TreeBody());
  TavloRTChunk* chunk = Chunk("Graphic 1");
  const size_t live = plat::MemLiveCount(plat::MemFamily::Block);
  // A rebuild walk that fails after its five blocks were made leaves them to the next call.
  plat::FailNth(plat::FaultPoint::MemAllocate, kChunkEventBlocks + 1);
  const RTStatus rebuilt = Run(chunk, 2416);
  plat::ClearFaults();
  ASSERT_NE(kRTOk, rebuilt);
  for (size_t i = 0; i < kChunkEventBlocks; ++i) EXPECT_NE(nullptr, chunk->State->EventBlocks[i]) << i;
  EXPECT_EQ(live + kChunkEventBlocks, plat::MemLiveCount(plat::MemFamily::Block));
  // The next call of another kind lets all five go.
  EXPECT_EQ(kRTOk, Run(chunk, 62));
  for (size_t i = 0; i < kChunkEventBlocks; ++i) EXPECT_EQ(plat::kNullHandle, chunk->State->EventBlockHandles[i]);
  EXPECT_EQ(live, plat::MemLiveCount(plat::MemFamily::Block));
  delete chunk;
}

TEST_F(WalkTest, EventBlocksGoWithTheirChunk) {
  Open(TreeBody());
  TavloRTChunk* chunk = Chunk("Graphic 1");
  const size_t live = plat::MemLiveCount(plat::MemFamily::Block);
  plat::FailNth(plat::FaultPoint::MemAllocate, kChunkEventBlocks + 1);
  ASSERT_NE(kRTOk, Run(chunk, 2416));
  plat::ClearFaults();
  EXPECT_EQ(live + kChunkEventBlocks, plat::MemLiveCount(plat::MemFamily::Block));
  delete chunk;
  EXPECT_EQ(live, plat::MemLiveCount(plat::MemFamily::Block));
}

// ---------------------------------------------------------------------------------------------
// The pass-through clean-up of action 49

struct CleanUpCase {
  const char* Name;
  uint16_t AutoMerge;
  Records Input;
  Records Expected;
};

Records Seq() { return Records(); }

TEST_F(WalkTest, PassThroughCleanUpBeforeTheWalk) {
  std::vector<CleanUpCase> cases;
  {
    CleanUpCase c{"empty wrapped run, merging", 1, Seq(), Seq()};
    c.Input.Text("a").Begin(0xFF85).Text("").End(0xFF85).Par().Text("b");
    c.Expected.Text("a").Par().Text("b");
    cases.push_back(c);
  }
  {
    CleanUpCase c{"empty wrapped run, not merging", 0, Seq(), Seq()};
    c.Input.Text("a").Begin(0xFF85).Text("").End(0xFF85).Par().Text("b");
    c.Expected.Text("a").Begin(0xFF85).Text("").End(0xFF85).Par().Text("b");
    cases.push_back(c);
  }
  {
    CleanUpCase c{"begin and end together", 1, Seq(), Seq()};
    c.Input.Text("a").Record(0xFFCC, {0, 0, 0, 0}).Record(0xFFCD, {0, 0, 0, 0}).Text("b");
    c.Expected.Text("ab");  // the runs now touch, and the writer joins runs of one font
    cases.push_back(c);
  }
  {
    CleanUpCase c{"a lone end", 1, Seq(), Seq()};
    c.Input.Text("a").Record(0xFFCD, {0, 0, 0, 0}).Par();
    c.Expected.Text("a").Par();
    cases.push_back(c);
  }
  {
    CleanUpCase c{"begin, text, end", 1, Seq(), Seq()};
    c.Input.Par().Record(0xFFCC, {0, 0, 0, 0}).Text("<b>").Record(0xFFCD, {0, 0, 0, 0}).Par();
    c.Expected = c.Input;
    cases.push_back(c);
  }
  {
    CleanUpCase c{"begin, empty run, end", 1, Seq(), Seq()};
    c.Input.Par().Record(0xFFCC, {0, 0, 0, 0}).Text("").Record(0xFFCD, {0, 0, 0, 0}).Par();
    c.Expected.Par().Text("").Par();
    cases.push_back(c);
  }
  {
    CleanUpCase c{"empty runs beside text", 1, Seq(), Seq()};
    c.Input.Text("").Text("a").Text("").Par();
    c.Expected.Text("a").Par();
    cases.push_back(c);
  }
  {
    CleanUpCase c{"a wrapper without its end stays", 1, Seq(), Seq()};
    c.Input.Text("a").Begin(0xFF85).Text("").Par().Par();
    c.Expected = c.Input;
    cases.push_back(c);
  }
  for (const CleanUpCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Open(c.Input);
    item->AutoMergeText = c.AutoMerge;
    TavloRTChunk* chunk = Chunk("Everything");
    EXPECT_EQ(kRTOk, Run(chunk, kCodeRemoveEmptyText));
    EXPECT_EQ(c.Expected.Bytes(), Stored());
    delete chunk;
    delete item;
    item = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// The tail pass

RTStatus SaveDefinitionOfFive(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context) {
  // An action that made definition 5 obsolete holds it back for the next reference to id 5.
  RTSessionState* state = context->session->State;
  if (context->recordCounter == 1) {
    auto* saved = static_cast<uint8_t*>(AllocatePoolMemory(context->session, POOL_HERE, 90, 1));
    Records def;
    def.PabDef(5, 2880);
    std::memcpy(saved, def.Bytes().data(), def.Bytes().size());
    state->SavedPABDefinitions[0] = saved;
    state->SavedPABCount = 1;
  }
  return RouteAlterRecord(record, signature, length, context);
}

TEST_F(WalkTest, TheTailPassPutsAHeldBackDefinitionAheadOfItsReference) {
  Records body;
  body.Text("a").Par().PabRef(5).Text("b");
  Open(body);
  TavloRTChunk* chunk = Chunk("Paragraph 1");  // "a": what follows it is tail
  SetAlterRouteEntry(SaveDefinitionOfFive);
  EXPECT_EQ(kRTOk, Run(chunk, kPlainModifyingCode));
  Records expected;
  expected.Text("a").Par().PabDef(5, 2880).PabRef(5).Text("b");
  EXPECT_EQ(expected.Bytes(), Stored());
  EXPECT_EQ(0u, State()->SavedPABCount);
  delete chunk;
}


// ---------------------------------------------------------------------------------------------
// Items of more records than a 16-bit number counts

constexpr uint32_t kLongRuns = 70000;
// Record numbers of the long body: its runs are records 3 .. 70,002.
constexpr uint32_t kLongTableBegin = 70005, kLongTableEnd = 70010, kLongGraphic = 70013, kLongLast = 70014;

// Runs in two fonts by turns, which the write-back keeps apart.
void AddLongRuns(Records* r) {
  for (uint32_t i = 0; i < kLongRuns; ++i) r->Text("w", i % 2 == 0 ? FontId{} : FontId{4, 1, 2, 12});
}

// One paragraph of 70,000 one-letter runs, then a paragraph with a table and one with a graphic and
// the closing words.
Records LongBody() {
  Records r;
  r.PabDef(1).PabRef(1);
  AddLongRuns(&r);
  r.Par().PabRef(1).Table(1, 2);                              // 70,003 - 70,010
  r.Par().PabRef(1).Graphic().Text("the last words");         // 70,011 - 70,014
  return r;
}

TEST_F(WalkTest, AWalkSeesEveryRecordOfALongItem) {
  Open(LongBody());
  ExpectLocated({
      {"Graphic 1", kLongGraphic, kLongGraphic},
      {"Table 1", kLongTableBegin, kLongTableEnd},
      {"Everything", 1, kLongLast},
  });

  // Counts and steps at record 70,000 and beyond.
  TavloRTChunk* table = Chunk("Table 1");
  EXPECT_EQ(1, table->GetCount("Row"));
  EXPECT_EQ(2, table->GetCount("Column"));
  delete table;
  TavloRTChunk* everything = Chunk("Everything");
  EXPECT_EQ(1, everything->GetCount("Graphic"));
  EXPECT_EQ(1, everything->GetCount("Table"));
  delete everything;
  TavloRTChunk* graphic = Chunk("Graphic 1");
  EXPECT_EQ(1, graphic->GetLastTarget(0));
  EXPECT_STREQ("Graphic 1", graphic->Definition);
  EXPECT_EQ(kLongGraphic, State()->QueryResult);
  delete graphic;
}

TEST_F(WalkTest, ARebuildingWalkKeepsEveryRecordOfALongItem) {
  // A walk once stopped at record 65,535; a rebuilding one refused the item.
  const Records body = LongBody();
  Open(body);
  TavloRTChunk* chunk = Chunk("Before Graphic 1");
  EXPECT_EQ(kRTOk, Run(chunk, kPlainModifyingCode));
  EXPECT_EQ(body.Bytes(), Stored());
  delete chunk;

  // A removal behind record 65,535 takes exactly its record.
  TavloRTChunk* graphic = Chunk("Graphic 1");
  EXPECT_EQ(kRTOk, graphic->Remove());
  Records expected;
  expected.PabDef(1).PabRef(1);
  AddLongRuns(&expected);
  expected.Par().PabRef(1).Table(1, 2).Par().PabRef(1).Text("the last words");
  EXPECT_EQ(expected.Bytes(), Stored());
  delete graphic;
}

TEST_F(WalkTest, ANumberTooLargeForA16BitAnswerIsRefused) {
  Records body;
  body.PabDef(1).PabRef(1);
  AddLongRuns(&body);
  body.Text("end");
  Open(body);
  TavloRTChunk* everything = Chunk("Everything");
  // 70,001 text runs: instance 70,001 is past what the finder answers.
  everything->Status = kRTOk;
  EXPECT_EQ(0, everything->FindTextChunk(1, "end", 3, "EXACT", nullptr));
  EXPECT_EQ(kRTBadTarget, everything->Status);
  everything->Status = kRTOk;
  EXPECT_EQ(1, everything->FindTextChunk(1, "w", 1, "EXACT", nullptr));
  EXPECT_EQ(kRTOk, everything->Status);
  // More runs than a signed 16-bit count holds: an answer that does not fit.
  everything->Status = kRTOk;
  EXPECT_EQ(-1, everything->GetCount("Text"));
  EXPECT_EQ(kRTNoMemory, everything->Status);
  delete everything;
}

}  // namespace

// Chunk navigation and search: first against an engine stand-in that answers presence tests from a
// model of the body (how many tables, rows and graphics it holds), then through the real walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/alterrichtext.h"
#include "store/chunkdef.h"
#include "objects/chunkmethods.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/notesdb.h"
#include "store/elementkind.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;

constexpr const char* kPath = "navigation/doc.nsf";
constexpr const char* kBody = "Body";

// ---------------------------------------------------------------------------------------------
// The stand-in: a body of so many tables, rows (per table) and graphics. A target exists when every
// clause names an index its kind has. Record numbers are First and Last.

struct Model {
  int Tables = 0;
  int Rows = 0;
  int Graphics = 0;
  uint16_t First = 10;
  uint16_t Last = 20;
};
Model gModel;

struct Probe {
  uint16_t SubCode;
  std::string Chain;  // the clauses the engine walks, printed
};
std::vector<Probe> gProbes;
int gOtherCalls = 0;

std::string Print(const chunkdef_info* clauses) {
  char buffer[kSessionTextSize];
  TavloRTChunk::CalculateDefinition(clauses, buffer, sizeof buffer);
  return buffer;
}

bool ModelHas(const chunkdef_info* clauses) {
  for (const chunkdef_info* c = clauses; c != nullptr; c = c->Next) {
    if (c->Relation == kRelationEverything) continue;
    const int count = c->TargetType == kKindTable ? gModel.Tables
                      : c->TargetType == kKindRow ? gModel.Rows
                      : c->TargetType == kKindGraphic ? gModel.Graphics
                                                      : 0;
    if (c->IndexCount == 0) {
      if (count == 0) return false;
      continue;
    }
    if (c->IndexStart[0] == 0 || c->IndexStart[0] > count) return false;
  }
  return true;
}

RTStatus ModelEngine(TavloRTChunk* chunk, uint32_t, const char*, RTAction code, uint16_t n1, uint16_t, uint16_t,
                     uint16_t, const char*, const char*, const char*, chunkdef_info* extra, TavloRTChunk*) {
  if (code != kActionPresence) {
    ++gOtherCalls;
    return kRTNothingToSave;
  }
  RTSessionState* st = chunk->Session->State;
  EXPECT_EQ(0, st->QueryResult);  // every presence test starts from nothing found
  EXPECT_EQ(0, st->QueryResult2);
  const chunkdef_info* own = GetChunkClauseList(chunk);
  std::string chain = Print(own);
  if (extra != nullptr) chain += " + " + Print(extra);
  gProbes.push_back({n1, chain});
  // A walk that notes the instances its counted clause reaches: every index the model has there.
  if (st->NotedClause != nullptr && st->NotedInstances != nullptr) {
    auto* noted = const_cast<chunkdef_info*>(st->NotedClause);
    const uint16_t start = noted->IndexStart[0];
    for (uint16_t i = 1; i < 1000; ++i) {
      noted->IndexStart[0] = i;
      if (ModelHas(own) && ModelHas(extra)) NoteInstanceBit(st->NotedInstances->Reached, i);
    }
    noted->IndexStart[0] = start;
  }
  if (ModelHas(own) && ModelHas(extra)) {
    st->QueryResult = gModel.First;
    if (n1 != kPresenceExists && n1 != kPresenceFirstRecord) st->QueryResult2 = gModel.Last;
  }
  return kRTNothingToSave;
}

class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>(kPath);
    Records body;
    body.PabDef(1).PabRef(1).Text("Hello world").Par().Text("Goodbye").Par().Text("Hello again");
    id = db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, kBody, body); });
    note = db->Open(id);
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    gModel = {};
    gProbes.clear();
    gOtherCalls = 0;
    SetAlterRichTextEntry(ModelEngine);
  }
  void TearDown() override {
    SetAlterRichTextEntry(nullptr);
    session.reset();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }
  TavloRTChunk* Define(const char* definition) {
    TavloRTChunk* c = item->DefineChunk(definition);
    EXPECT_NE(nullptr, c) << definition;
    return c;
  }
  std::vector<std::string> ProbedChains() const {
    std::vector<std::string> out;
    for (const Probe& p : gProbes) out.push_back(std::to_string(p.SubCode) + " " + p.Chain);
    return out;
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteId id = 0;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
};

TEST_F(NavigationTest, StepsThroughThreeGraphics) {
  gModel.Graphics = 3;
  TavloRTChunk* chunk = Define("Graphic 1");
  chunk->Status = 99;
  EXPECT_EQ(1, chunk->Exists());
  EXPECT_EQ(kRTOk, chunk->Status);
  EXPECT_EQ(1, chunk->GetNextTarget(0));
  EXPECT_EQ(1, chunk->GetNextTarget(0));
  EXPECT_EQ(0, chunk->GetNextTarget(0));
  EXPECT_STREQ("Graphic 4", chunk->Definition);
  EXPECT_EQ(1, chunk->GetPreviousTarget(0));
  EXPECT_STREQ("Graphic 3", chunk->Definition);
  EXPECT_EQ((std::vector<std::string>{"2315 Graphic 1", "2315 Graphic 2", "2315 Graphic 3", "2315 Graphic 4",
                                      "2315 Graphic 3"}),
            ProbedChains());
  EXPECT_EQ(gModel.First, session->State->QueryResult);
  EXPECT_EQ(0, session->State->QueryResult2);
}

TEST_F(NavigationTest, StepsMoveEveryIndexOfTheLastClause) {
  struct StepCase {
    const char* Definition;
    bool Next;
    const char* After;
    int Answer;
  };
  gModel = {5, 5, 5};
  const StepCase cases[] = {
      {"Table 2-3", true, "Table 3-4", 1},
      {"Table 2-3", false, "Table 1-2", 1},
      {"Table 1,3", true, "Table 2,4", 1},
      {"Table 1,3-4", false, "Table 0,2-3", 0},  // no element has position 0
      {"Graphic 1", false, "Graphic 0", 0},
      {"Table 1; Row 2", true, "Table 1; Row 3", 1},
      {"Inside Table 1; Graphic 5", true, "Inside Table 1; Graphic 6", 0},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(std::string(c.Definition) + (c.Next ? " next" : " previous"));
    TavloRTChunk* chunk = Define(c.Definition);
    EXPECT_EQ(c.Answer, c.Next ? chunk->GetNextTarget(0) : chunk->GetPreviousTarget(0));
    EXPECT_STREQ(c.After, chunk->Definition);
    delete chunk;
  }
}

TEST_F(NavigationTest, NothingToStepLeavesTheChunkAlone) {
  gModel.Graphics = 3;
  for (const char* definition : {"Table *", "Everything", "Graphic 65535"}) {
    SCOPED_TRACE(definition);
    TavloRTChunk* chunk = Define(definition);
    const std::string before = chunk->Definition;
    EXPECT_EQ(0, chunk->GetNextTarget(0));
    EXPECT_EQ(before, chunk->Definition);
    if (std::string(definition) != "Graphic 65535") {
      EXPECT_EQ(0, chunk->GetPreviousTarget(0));
      EXPECT_EQ(0, chunk->GetLastTarget(0));
      EXPECT_EQ(before, chunk->Definition);
    }
    delete chunk;
  }
  EXPECT_TRUE(gProbes.empty());
}

TEST_F(NavigationTest, GetLastTargetEndsOnTheLastInstance) {
  struct LastCase {
    const char* Definition;
    int Graphics;
    int Answer;
    const char* After;
    size_t Probes;
  };
  const LastCase cases[] = {
      // One walk notes the instances; the walk of the instance found leaves its answer in the session.
      {"Graphic 1", 3, 1, "Graphic 3", 2},
      {"Graphic 1", 0, 0, "Graphic 0", 1},
      {"Graphic 5", 3, 1, "Graphic 3", 2},
      {"Graphic 3", 3, 1, "Graphic 3", 2},
  };
  for (const LastCase& c : cases) {
    SCOPED_TRACE(std::string(c.Definition) + " of " + std::to_string(c.Graphics));
    gModel.Graphics = c.Graphics;
    gProbes.clear();
    TavloRTChunk* chunk = Define(c.Definition);
    EXPECT_EQ(c.Answer, chunk->GetLastTarget(0));
    EXPECT_STREQ(c.After, chunk->Definition);
    EXPECT_EQ(c.Probes, gProbes.size());
    delete chunk;
  }
}

TEST_F(NavigationTest, GetCountCountsWithinTheTargetAndPutsTheChunkBack) {
  struct CountCase {
    const char* Definition;
    const char* Kind;
    Model Body;
    int16_t Count;
    std::vector<std::string> Probes;
  };
  const CountCase cases[] = {
      // One walk, in which the counted clause's index (0) finds nothing and its instances are noted.
      // A count of rows is asked of the index of instances first (2429), which the model does not answer.
      {"Table 1", "Row", {1, 3, 0}, 3, {"2429 Table 1; Row *", "2315 Table 1; Row 0"}},
      // Everything before the counted clause is the body: the index is asked first here too.
      {"Everything", "Table", {0, 0, 0}, 0, {"2429 Everything; Table *", "2315 Everything; Table 0"}},
      {"Everything", "Graphic", {0, 0, 2}, 2, {"2429 Everything; Graphic *", "2315 Everything; Graphic 0"}},
      {"Table 1", "Widget", {1, 3, 0}, -1, {}},
      {"Table 1", "Everything", {1, 3, 0}, 0, {}},
      {"Graphic 1", "", {0, 0, 1}, -1, {}},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(std::string(c.Definition) + " / " + c.Kind);
    gModel = c.Body;
    gProbes.clear();
    TavloRTChunk* chunk = Define(c.Definition);
    const uint16_t type = chunk->LastTargetType;
    const uint32_t simple = chunk->State->SimpleDefinition;
    EXPECT_EQ(c.Count, chunk->GetCount(c.Kind));
    EXPECT_EQ(c.Probes, ProbedChains());
    EXPECT_STREQ(c.Definition, chunk->Definition);
    EXPECT_EQ(c.Definition, Print(chunk->State->Clauses));
    EXPECT_EQ(type, chunk->LastTargetType);
    EXPECT_EQ(simple, chunk->State->SimpleDefinition);
    delete chunk;
  }
  TavloRTChunk* chunk = Define("Table 1");
  EXPECT_EQ(-1, chunk->GetCount(nullptr));
}

// ---------------------------------------------------------------------------------------------
// Finding by name and by text

TEST_F(NavigationTest, FindersNeedADefinitionTheyCanSearchFrom) {
  struct DefinitionCase {
    const char* Definition;
    bool Searchable;
  };
  const DefinitionCase cases[] = {
      {"Everything", true},         {"Table 1; Row 2", true},         {"Inside Table 1; Text 1", true},
      {"After Table 1", true},      {"Everything; Text 2", true},     {"Inside Table 1", false},
      {"Table 1-2", true},          {"Table 1,2", false},             {"Before Table 1", false},
      {"Table *", false},           {"Outside Table 1; Text 1", false}, {"Ends With Table 1", false},
  };
  gModel = {0, 0, 0};  // nothing found: the finders stop after the locate step
  for (const DefinitionCase& c : cases) {
    SCOPED_TRACE(c.Definition);
    TavloRTChunk* chunk = Define(c.Definition);
    for (int finder = 0; finder < 2; ++finder) {
      gProbes.clear();
      chunk->Status = 0;
      const uint16_t found = finder == 0 ? chunk->FindNamedChunk(1, "Table", "x", 1, "EXACT", nullptr)
                                         : chunk->FindTextChunk(1, "x", 1, "EXACT", "");
      EXPECT_EQ(0, found);
      if (c.Searchable) {
        EXPECT_EQ(kRTOk, chunk->Status);
        ASSERT_EQ(1u, gProbes.size());
        EXPECT_EQ(kPresenceLocate, gProbes[0].SubCode);
      } else {
        EXPECT_EQ(kChunkErrorArgument, chunk->Status);
        EXPECT_TRUE(gProbes.empty());
      }
    }
    delete chunk;
  }
}

TEST_F(NavigationTest, FindTextChunkTakesTheModeWord) {
  struct TextCase {
    const char* Text;
    const char* Mode;
    const char* Font;
    uint16_t Found;
  };
  const TextCase cases[] = {
      {"Hello", "EXACT", "", 0},         {"Goodbye", "Exactly", "", 2},  {"Goodbye", "entirely", "", 2},
      {"Good", "STARTS", "", 2},         {"again", "Ends", "", 3},       {"world", "SUBSTRING", "", 1},
      {"zzz", "SUBSTR", "", 0},          {"zzz", "EVENT", "", 1},        {"zzz", "whatever", "", 1},
      {"zzz", nullptr, "", 1},           {"again", "ENDS", nullptr, 3},  {"Hello", "STARTS", "BOLD", 0},
      {"ENTI", "ENTI", "", 1},  // four letters are no mode word: every run matches
  };
  gModel.First = 1;
  gModel.Last = 1000;
  TavloRTChunk* chunk = Define("Everything");
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " " + (c.Mode != nullptr ? c.Mode : "(null)"));
    EXPECT_EQ(c.Found,
              chunk->FindTextChunk(1, c.Text, static_cast<uint16_t>(std::strlen(c.Text)), c.Mode, c.Font));
  }
  // After the target: only what follows its last record counts.
  gModel.Last = 3;
  EXPECT_EQ(3, chunk->FindTextChunk(0, "Hello", 5, "STARTS", ""));
}

TEST_F(NavigationTest, FindNamedChunkComparesTheNamesOfTables) {
  // Two tables named by the HTML id of the attribute record in their pre-table group.
  auto named = [](Records& r, const std::string& id) {
    std::vector<uint8_t> attributes(22, 0);
    attributes[0] = static_cast<uint8_t>(id.size());
    attributes.insert(attributes.end(), id.begin(), id.end());
    r.Begin(0xFFFB).PreTable().Record(0xFF7A, attributes).End(0xFFFB).Table(1, 1);
  };
  Records body;
  body.PabDef(1).PabRef(1).Text("x").Par();
  named(body, "main");
  named(body, "side");
  ASSERT_EQ(plat::kOK, plat::ItemDelete(note, kBody));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstances(note, kBody, body));
  struct NameCase {
    const char* Kind;
    const char* Name;
    const char* Mode;
    uint16_t Found;
  };
  const NameCase cases[] = {
      {"Table", "side", "EXACT", 2}, {"Table", "ma", "STARTS", 1}, {"Table", "ide", "ENDS", 2},
      {"Table", "ma", "EXACT", 0},   {"Table", "q", "EVENT", 1},   {"Section", "main", "EXACT", 0},
      {"Widget", "main", "EXACT", 0},
  };
  gModel.First = 1;
  gModel.Last = 1000;
  TavloRTChunk* chunk = Define("Everything");
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string(c.Kind) + " " + c.Name + " " + c.Mode);
    EXPECT_EQ(c.Found, chunk->FindNamedChunk(1, c.Kind, c.Name, static_cast<uint16_t>(std::strlen(c.Name)), c.Mode,
                                             "unused"));
  }
  // A target that does not exist finds nothing.
  gModel.First = 0;
  gProbes.clear();
  EXPECT_EQ(0, chunk->FindNamedChunk(1, "Table", "main", 4, "EXACT", nullptr));
  EXPECT_EQ(1u, gProbes.size());
}

// ---------------------------------------------------------------------------------------------
// Through the real walk

class RealWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    SetAlterRichTextEntry(nullptr);
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>(kPath);
  }
  void TearDown() override {
    session.reset();
    for (plat::NoteHandle n : notes) plat::NoteClose(n);
    db.reset();
    testsupport::ResetPlatform();
  }
  TavloRTItem* Connect(const Records& body) {
    const plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, kBody, body); });
    const plat::NoteHandle n = db->Open(id);
    notes.push_back(n);
    auto* item = new TavloRTItem(session.get());
    EXPECT_EQ(kRTOk, item->ConnectBackend(n, kBody, 0));
    return item;
  }
  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  std::vector<plat::NoteHandle> notes;
};

TEST_F(RealWalkTest, GraphicsAreSteppedAndCounted) {
  Records three;
  three.PabDef(1).PabRef(1).Text("a").Par().Graphic().Par().Graphic().Par().Text("b").Graphic().Par();
  TavloRTItem* item = Connect(three);
  TavloRTChunk* chunk = item->DefineChunk("Graphic 1");
  ASSERT_NE(nullptr, chunk);
  EXPECT_EQ(1, chunk->Exists());
  EXPECT_EQ(kRTOk, chunk->Status);
  EXPECT_NE(0, session->State->QueryResult);
  EXPECT_EQ(1, chunk->GetNextTarget(0));
  EXPECT_EQ(1, chunk->GetNextTarget(0));
  EXPECT_EQ(0, chunk->GetNextTarget(0));
  EXPECT_STREQ("Graphic 4", chunk->Definition);
  EXPECT_EQ(1, chunk->GetPreviousTarget(0));
  EXPECT_STREQ("Graphic 3", chunk->Definition);

  TavloRTChunk* last = item->DefineChunk("Graphic 1");
  EXPECT_EQ(1, last->GetLastTarget(0));
  EXPECT_STREQ("Graphic 3", last->Definition);
  TavloRTChunk* everything = item->DefineChunk("Everything");
  EXPECT_EQ(3, everything->GetCount("Graphic"));
  EXPECT_STREQ("Everything", everything->Definition);

  Records none;
  none.PabDef(1).PabRef(1).Text("no pictures").Par();
  TavloRTItem* empty = Connect(none);
  TavloRTChunk* missing = empty->DefineChunk("Graphic 1");
  EXPECT_EQ(0, missing->Exists());
  EXPECT_EQ(kRTOk, missing->Status);
  EXPECT_EQ(0, missing->GetLastTarget(0));
  EXPECT_STREQ("Graphic 0", missing->Definition);
  TavloRTChunk* all = empty->DefineChunk("Everything");
  EXPECT_EQ(0, all->GetCount("Graphic"));
}

// Counting and the last instance take one walk; they answer as a presence test per index would.
TEST_F(RealWalkTest, OneWalkCountsAsAPresenceTestPerIndex) {
  Records body;
  body.PabDef(1).PabRef(1).Text("a").Par().PabRef(1).Text("b").Par();
  body.PreTable().TableBegin().Cell(0, 0).PabRef(1).Text("c").Par().Text("d").Cell(0, 1);
  body.TableBegin(0, true).Cell(0, 0, true).Text("n").Par().Text("m").TableEnd(true);
  body.Cell(1, 0).Text("e").Cell(1, 1).Text("f").TableEnd().Par().PabRef(1).Text("g").Par().Text("h");
  TavloRTItem* item = Connect(body);
  for (const char* kind : {"Paragraph", "Table", "Text", "Graphic"}) {
    SCOPED_TRACE(kind);
    // The instances that exist, one presence test per index, within Everything and alone.
    auto stepped = [&](const std::string& prefix) {
      int n = 0;
      for (; n < 100; ++n) {
        TavloRTChunk* probe = item->DefineChunk((prefix + kind + " " + std::to_string(n + 1)).c_str());
        if (probe == nullptr || probe->Exists() == 0) break;
      }
      return n;
    };
    const int within = stepped("Everything; ");
    const int alone = stepped("");
    if (std::string(kind) != "Graphic") {
      EXPECT_GT(within, 0);
    }
    TavloRTChunk* everything = item->DefineChunk("Everything");
    EXPECT_EQ(within, everything->GetCount(kind));
    TavloRTChunk* last = item->DefineChunk((std::string(kind) + " 1").c_str());
    EXPECT_EQ(alone > 0 ? 1 : 0, last->GetLastTarget(0));
    EXPECT_EQ(std::string(kind) + " " + std::to_string(alone), std::string(last->Definition));
  }
  // Within a table: its rows and columns.
  for (const char* kind : {"Row", "Column"}) {
    SCOPED_TRACE(kind);
    int stepped = 0;
    for (; stepped < 100; ++stepped) {
      const std::string definition = "Table 1; " + std::string(kind) + " " + std::to_string(stepped + 1);
      TavloRTChunk* probe = item->DefineChunk(definition.c_str());
      if (probe == nullptr || probe->Exists() == 0) break;
    }
    EXPECT_GT(stepped, 0);
    TavloRTChunk* table = item->DefineChunk("Table 1");
    EXPECT_EQ(stepped, table->GetCount(kind));
  }
}

// An index list as a definition prints it: ranges "from-to" where the end lies above the start.
std::string IndexList(const std::vector<std::pair<int, int>>& ranges) {
  std::string out;
  for (const auto& [from, to] : ranges) {
    if (!out.empty()) out += ",";
    out += std::to_string(from);
    if (to > from) out += "-" + std::to_string(to);
  }
  return out;
}

// The last target of a clause with an index list, found as the navigation defines it with one
// presence test per step: every start up (ends stay) while the list names an instance that exists,
// then down until it names one again, or a start reaches 0.
std::string SteppedLast(TavloRTItem* item, const std::string& kind, std::vector<std::pair<int, int>> ranges) {
  auto exists = [&]() {
    TavloRTChunk* probe = item->DefineChunk((kind + " " + IndexList(ranges)).c_str());
    return probe != nullptr && probe->Exists() != 0;
  };
  for (;;) {
    for (auto& r : ranges) ++r.first;
    if (!exists()) break;
  }
  for (;;) {
    for (auto& r : ranges)
      if (r.first > 0) --r.first;
    if (ranges[0].first == 0) return kind + " " + IndexList(ranges);
    if (exists()) return kind + " " + IndexList(ranges);
  }
}

// A clause with several indexes, or a range, steps to its last target in one walk (and one more that
// leaves the session state of the target found), answering as one presence test per step would.
TEST_F(RealWalkTest, IndexListsStepToTheirLastTargetInOneWalk) {
  Records body;
  body.PabDef(1).PabRef(1).Text("a").Par().PabRef(1).Text("b").Par().Text("c").Par().Text("d").Graphic().Par();
  body.PreTable().TableBegin().Cell(0, 0).PabRef(1).Text("e").Par().Text("f").Cell(0, 1).TableEnd().Par();
  body.Text("g").Par().Text("h");
  TavloRTItem* item = Connect(body);
  struct Case {
    const char* Kind;
    std::vector<std::pair<int, int>> Ranges;
  };
  const Case cases[] = {
      {"Paragraph", {{1, 0}, {3, 0}}},
      {"Paragraph", {{2, 3}}},
      {"Paragraph", {{1, 2}, {4, 0}, {6, 0}}},
      {"Text", {{1, 0}, {2, 5}}},
      {"Graphic", {{1, 0}, {2, 0}}},
      {"Table", {{2, 0}, {5, 0}}},
  };
  for (const Case& c : cases) {
    const std::string definition = std::string(c.Kind) + " " + IndexList(c.Ranges);
    SCOPED_TRACE(definition);
    const std::string expected = SteppedLast(item, c.Kind, c.Ranges);
    TavloRTChunk* chunk = item->DefineChunk(definition.c_str());
    ASSERT_NE(nullptr, chunk);
    const uint32_t before = AlterWalksBegun();
    const int found = chunk->GetLastTarget(0);
    EXPECT_LE(AlterWalksBegun() - before, 2u);
    EXPECT_EQ(expected, std::string(chunk->Definition));
    TavloRTChunk* again = item->DefineChunk(expected.c_str());
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(again->Exists(), found);
  }
}

// A body with a section holding a section, a table holding a table, pictures and text, and a table
// as the body's last element.
Records NestedBody() {
  std::vector<uint8_t> section(10, 0);
  section[0] = 12;  // the hotspot type of a section
  std::vector<uint8_t> bar(10, 0);
  for (char c : std::string("Title")) bar.push_back(static_cast<uint8_t>(c));
  bar.push_back(0);
  Records body;
  body.PabDef(1).PabRef(1).Text("a").Par();
  body.Record(0xFFAD, section).Record(0xFFAC, bar).Text("outer").Par().Graphic();
  body.Record(0xFFAD, section).Record(0xFFAC, bar).Text("inner").Record(0x00AE);
  body.Text("after").Par().Record(0x00AE).Text("b").Par();
  body.PreTable().TableBegin().Cell(0, 0).Text("c").Table(1, 2).Cell(0, 1).Text("d");
  body.Cell(1, 0).Text("e").Par().Text("f").Cell(1, 1).Graphic().TableEnd();
  body.Par().Text("g").Par().Graphic().Par().Text("h").Par();
  body.Table(2, 2);
  return body;
}

// Presence as the navigation asks it, one walk per index list. Indexes above kBeyond name no
// instance of the body (it holds fewer): such a list walks as any other that names none, so one walk
// answers them all.
class SteppedPresence {
 public:
  static constexpr int kBeyond = 64;
  SteppedPresence(TavloRTItem* item, std::string prefix) : item_(item), prefix_(std::move(prefix)) {}
  bool Exists(const std::vector<std::pair<int, int>>& ranges) {
    int lowest = 65535;
    for (const auto& r : ranges) lowest = std::min(lowest, r.first);
    if (lowest > kBeyond) {
      if (beyond_ < 0) beyond_ = Walk(prefix_ + " 65535") ? 1 : 0;
      return beyond_ != 0;
    }
    return Walk(prefix_ + " " + IndexList(ranges));
  }

 private:
  bool Walk(const std::string& definition) {
    TavloRTChunk* probe = item_->DefineChunk(definition.c_str());
    EXPECT_NE(nullptr, probe) << definition;
    const bool found = probe != nullptr && probe->Exists() != 0;
    delete probe;
    return found;
  }
  TavloRTItem* item_;
  std::string prefix_;
  int beyond_ = -1;
};

// The last target as the navigation defines it with a presence test per step (starts up while the
// list finds a target, an index at 65535 going no higher, then down until it finds one again or the
// first start reaches 0), printed as the definition it leaves.
std::string SteppedLastTarget(SteppedPresence* presence, const std::string& prefix,
                              std::vector<std::pair<int, int>> ranges, int* found) {
  *found = 0;
  for (;;) {
    bool top = false;
    for (const auto& r : ranges) top = top || r.first == 65535;
    if (top) break;
    for (auto& r : ranges) ++r.first;
    if (!presence->Exists(ranges)) break;
  }
  for (;;) {
    for (auto& r : ranges)
      if (r.first > 0) --r.first;
    if (ranges[0].first == 0) break;
    if (presence->Exists(ranges)) {
      *found = 1;
      break;
    }
  }
  return prefix + " " + IndexList(ranges);
}

// The count as the navigation defines it: every start up from the list the kind text gives while the
// list finds a target, the count the first start of the last list that found one; -1 past what 16
// bits hold.
int SteppedCount(SteppedPresence* presence, std::vector<std::pair<int, int>> ranges) {
  int count = 0;
  for (;;) {
    if (!presence->Exists(ranges)) return count;
    count = ranges[0].first;
    if (count > INT16_MAX) return -1;
    for (const auto& r : ranges)
      if (r.first == 65535) return count;
    for (auto& r : ranges) ++r.first;
  }
}

// GetLastTarget answers and leaves the definition as the stepped search does, in at most so many walks.
void ExpectLastAsStepped(TavloRTItem* item, const std::string& prefix, const std::vector<std::pair<int, int>>& ranges,
                         uint32_t walks) {
  const std::string definition = prefix + " " + IndexList(ranges);
  SCOPED_TRACE(definition);
  SteppedPresence presence(item, prefix);
  int expectedFound = 0;
  const std::string expected = SteppedLastTarget(&presence, prefix, ranges, &expectedFound);
  TavloRTChunk* chunk = item->DefineChunk(definition.c_str());
  ASSERT_NE(nullptr, chunk);
  const uint32_t before = AlterWalksBegun();
  EXPECT_EQ(expectedFound, chunk->GetLastTarget(0));
  EXPECT_LE(AlterWalksBegun() - before, walks);
  EXPECT_EQ(expected, std::string(chunk->Definition));
  delete chunk;
}

// GetCount of the kind text on the definition answers as the stepped count of the counted clause
// (the kind text without its indexes, from the index list the kind text and " 1" give), in at most
// so many walks, and leaves the definition alone. On "Everything" it answers as the body without a
// definition does: Everything among the clauses counts as the count without it.
void ExpectCountAsStepped(TavloRTItem* item, const char* definition, const char* kind, const char* clause,
                          const std::vector<std::pair<int, int>>& ranges, uint32_t walks) {
  SCOPED_TRACE(std::string(definition) + " / " + kind);
  SteppedPresence presence(item, std::string(definition) + "; " + clause);
  const int expected = std::string(definition) == "Everything" ? item->DefaultChunk->GetCount(kind)
                                                               : SteppedCount(&presence, ranges);
  TavloRTChunk* chunk = item->DefineChunk(definition);
  ASSERT_NE(nullptr, chunk);
  chunk->Status = kRTOk;
  const uint32_t before = AlterWalksBegun();
  EXPECT_EQ(expected, chunk->GetCount(kind));
  EXPECT_LE(AlterWalksBegun() - before, walks);
  EXPECT_EQ(expected < 0 ? kRTNoMemory : kRTOk, chunk->Status);
  EXPECT_STREQ(definition, chunk->Definition);
  delete chunk;
}

// Before, After and Outside clauses step to their last target, and count, in one walk (and one more
// that leaves the session state of the target found), answering as one presence test per step would:
// in nested sections and tables, and after the body's last element.
TEST_F(RealWalkTest, BeforeAfterOutsideAnswerInOneWalk) {
  TavloRTItem* item = Connect(NestedBody());
  struct LastCase {
    const char* Prefix;
    std::vector<std::pair<int, int>> Ranges;
  };
  const LastCase lasts[] = {
      {"After Table", {{1, 0}}},          {"After Table", {{2, 0}, {4, 0}}}, {"After Table", {{1, 3}}},
      {"After Section", {{1, 0}}},        {"After Text", {{2, 0}}},          {"After Paragraph", {{1, 0}, {3, 0}}},
      {"After Graphic", {{1, 2}}},        {"Table 1; After Text", {{1, 0}}}, {"Before Table", {{1, 0}}},
      {"Before Paragraph", {{1, 0}}},     {"Before Paragraph", {{2, 0}, {1, 0}}}, {"Outside Table", {{1, 0}}},
      {"Outside Section", {{2, 0}, {1, 0}}}, {"Outside Text", {{1, 2}}},
  };
  for (const LastCase& c : lasts) ExpectLastAsStepped(item, c.Prefix, c.Ranges, 2);

  struct CountCase {
    const char* Definition;
    const char* Kind;
    const char* Clause;                       // the counted clause without its indexes
    std::vector<std::pair<int, int>> Ranges;  // the index list the kind text and " 1" give it
  };
  const CountCase counts[] = {
      {"Everything", "After Table", "After Table", {{1, 0}}},
      {"Everything", "After Section", "After Section", {{1, 0}}},
      {"Everything", "After Text", "After Text", {{1, 0}}},
      {"Everything", "After Graphic", "After Graphic", {{1, 0}}},
      {"Everything", "After Paragraph", "After Paragraph", {{1, 0}}},
      {"Table 1", "After Text", "After Text", {{1, 0}}},
      {"Everything", "Before Table", "Before Table", {{1, 0}}},
      {"Everything", "Before Paragraph", "Before Paragraph", {{1, 0}}},
      {"Everything", "Outside Table", "Outside Table", {{1, 0}}},
      {"Everything", "Outside Section", "Outside Section", {{1, 0}}},
      {"Table 1", "After Row", "After Row", {{1, 0}}},
      {"Everything", "Graphic 2,", "Graphic", {{2, 0}, {1, 0}}},
      {"Everything", "Text 3-5,", "Text", {{3, 5}, {1, 0}}},
      {"Everything", "After Text 4,", "After Text", {{4, 0}, {1, 0}}},
  };
  for (const CountCase& c : counts) ExpectCountAsStepped(item, c.Definition, c.Kind, c.Clause, c.Ranges, 2);
}

// Where a walk naming one instance would decide at the record where the one walk finds its target (an
// element of one record that the body begins with), or where the whole-record element would end an
// Ends With clause's element too, the notes do not tell and that instance's walk answers.
TEST_F(RealWalkTest, WhatTheNotesDoNotTellAWalkAnswers) {
  Records body;
  body.Text("first").Par().PabDef(1).PabRef(1).Text("a").Par().Text("b").Graphic().Par().Text("c");
  TavloRTItem* item = Connect(body);
  struct Case {
    const char* Prefix;
    std::vector<std::pair<int, int>> Ranges;
    uint32_t Walks;  // at most: two, and one for each instance the notes leave untold
  };
  const Case cases[] = {
      {"Outside Text", {{1, 0}}, 2},
      {"Outside Text", {{2, 0}, {1, 0}}, 2},
      {"Ends With Paragraph 2; After Text", {{1, 0}}, 3},
      {"Ends With Paragraph 3; After Text", {{2, 0}}, 4},
      {"Everything; Outside Text", {{1, 0}}, 2},
  };
  for (const Case& c : cases) ExpectLastAsStepped(item, c.Prefix, c.Ranges, c.Walks);
  for (const char* kind : {"Outside Text", "After Text", "Outside Paragraph"})
    ExpectCountAsStepped(item, "Ends With Paragraph 2", kind, kind, {{1, 0}}, 2);
}

TEST_F(RealWalkTest, RowsOfATableAreCounted) {
  for (uint8_t rows : {1, 4}) {
    SCOPED_TRACE(static_cast<int>(rows));
    Records body;
    body.PabDef(1).PabRef(1).Text("t").Par().Table(rows, 2).Par().Text("after");
    TavloRTItem* item = Connect(body);
    TavloRTChunk* table = item->DefineChunk("Table 1");
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(1, table->Exists());
    EXPECT_EQ(rows, table->GetCount("Row"));
    EXPECT_STREQ("Table 1", table->Definition);
    TavloRTChunk* everything = item->DefineChunk("Everything");
    EXPECT_EQ(1, everything->GetCount("Table"));
    TavloRTChunk* row = item->DefineChunk("Table 1; Row 1");
    EXPECT_EQ(1, row->GetLastTarget(0));
    EXPECT_EQ("Table 1; Row " + std::to_string(rows), std::string(row->Definition));
    TavloRTChunk* second = item->DefineChunk("Table 2");
    EXPECT_EQ(0, second->Exists());
  }
}

}  // namespace

// The kinds a body rarely holds (OLE objects, image maps, rules, pass-through HTML, events, subforms,
// computed text, HTML text), Everything among other clauses, the rows and columns of what lies inside
// a table, and the row AppendRow copies: each judged from outside, by what a removal takes of the
// stored records and what GetText reads. The singles of a kind take records of their own, a range, a
// list and "*" take their singles together, and a context keeps the next clause inside its instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "objects/cdfile.h"
#include "platform/notesdb.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"
#include "support/tree_fixture.h"
#include "support/bodymakers.h"

namespace {

using bodymakers::kBody;

using Rec = testsupport::StoredRecord;
using bodymakers::BodyMaker;
using bodymakers::Fixture;
using bodymakers::Sample;

std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

// Two of each rarely written kind, each in a paragraph of its own, with words between them.
testsupport::Records RareKindsBody() {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("intro");
  for (const char* n : {"1", "2"}) {
    const std::string k = n;
    r.Par().PabRef(1).Text("ole" + k).Word(0xFFA7, Zeros(12)).Text("embedded" + k).Word(0xFFA8, {});
    r.Par().PabRef(1).Text("rule" + k).HRule(0, 100, 10, 0).Text("ruled" + k);
    r.Par().PabRef(1).Text("pass" + k).PassthruBegin().Text("<b>raw" + k + "</b>").PassthruEnd();
    r.Par().PabRef(1).Text("map" + k).Word(0xFFF4, Zeros(12)).Text("mapped" + k);
    r.Par().PabRef(1).Text("event" + k).Word(0xFFF9, Zeros(12)).Text("evented" + k);
    r.Par().PabRef(1).Word(0xFFAD, testsupport::HotspotPayload(14, 0)).Text("subform" + k).Byte(0xAE);
    r.Par().PabRef(1).Word(0xFFAD, testsupport::HotspotPayload(1, 0x00040000)).Text("computed" + k).Byte(0xAE);
    // A run of another font after it: the two runs are not joined when the body is written again.
    r.Par().PabRef(1).Text("<html><p>page" + k).Text("tail" + k + "</html>", testsupport::FontId{1, 1, 0, 10});
  }
  r.Par().PabRef(1).Text("last words");
  return r;
}

// The indexes of the records of `before` that `after` lacks: a longest common subsequence of the two,
// records compared byte for byte (what a removal writes in their place, a repaired paragraph, is
// only in `after`).
std::set<size_t> Missing(const std::vector<Rec>& before, const std::vector<Rec>& after) {
  const size_t n = before.size(), m = after.size();
  std::vector<std::vector<uint16_t>> common(n + 1, std::vector<uint16_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      common[i][j] = before[i].Bytes == after[j].Bytes ? static_cast<uint16_t>(common[i + 1][j + 1] + 1)
                                                       : std::max(common[i + 1][j], common[i][j + 1]);
  std::set<size_t> out;
  size_t i = 0, j = 0;
  while (i < n) {
    if (j < m && before[i].Bytes == after[j].Bytes) {
      ++i;
      ++j;
    } else if (j < m && common[i][j + 1] >= common[i + 1][j]) {
      ++j;
    } else {
      out.insert(i++);
    }
  }
  return out;
}

class ChunkKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    db = std::make_unique<testsupport::NotesDb>("kinds/mail.nsf");
  }
  void TearDown() override {
    db.reset();
    testsupport::ResetPlatform();
  }

  // A fresh body, the method on a chunk of the definition, the stored records read back; the status.
  // With `read`, GetText of that definition on the body then stored goes to `text`.
  std::vector<Rec> Run(const BodyMaker& body, const char* definition,
                       const std::function<RTStatus(TavloRTChunk*)>& method, RTStatus* status = nullptr,
                       const char* read = nullptr, std::string* text = nullptr) {
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    body(note);
    if (definition != nullptr) {
      auto* item = new TavloRTItem(&session);
      EXPECT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
      TavloRTChunk* chunk = item->DefineChunk(definition);
      EXPECT_NE(nullptr, chunk) << definition;
      const RTStatus st = chunk != nullptr ? method(chunk) : kRTBadArgument;
      if (status != nullptr) *status = st;
      EXPECT_EQ(kRTOk, item->Save());
    }
    if (read != nullptr && text != nullptr) *text = TextOf(&session, note, read);
    std::vector<Rec> records = testsupport::StoredRecords(note, kBody);
    plat::NoteClose(note);
    return records;
  }

  // The records a removal of the definition takes.
  std::set<size_t> Reach(const BodyMaker& body, const std::string& definition) {
    const std::vector<Rec> before = Run(body, nullptr, nullptr);
    RTStatus status = kRTOk;
    const std::vector<Rec> after =
        Run(body, definition.c_str(), [](TavloRTChunk* c) { return c->Remove(); }, &status);
    EXPECT_TRUE(status == kRTOk || status == kRTNotFound) << definition << ": " << status;
    return Missing(before, after);
  }

  static std::string TextOf(LSXLsiSession* session, plat::NoteHandle note, const std::string& definition) {
    auto* item = new TavloRTItem(session);
    EXPECT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    TavloRTChunk* chunk = item->DefineChunk(definition.c_str());
    EXPECT_NE(nullptr, chunk) << definition;
    std::string text;
    if (chunk != nullptr) {
      std::vector<char> buffer(70000, '\0');
      chunk->GetText(nullptr, buffer.data(), buffer.size(), 1, "|");
      text = buffer.data();
    }
    return text;
  }

  std::string Text(const BodyMaker& body, const std::string& definition) {
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    body(note);
    const std::string text = TextOf(&session, note, definition);
    plat::NoteClose(note);
    return text;
  }

  int Count(const BodyMaker& body, const std::string& definition, const char* kind) {
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    body(note);
    auto* item = new TavloRTItem(&session);
    EXPECT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    TavloRTChunk* chunk = item->DefineChunk(definition.c_str());
    const int count = chunk != nullptr ? chunk->GetCount(kind) : -2;
    plat::NoteClose(note);
    return count;
  }

  std::unique_ptr<testsupport::NotesDb> db;
};

const auto kBold = [](TavloRTChunk* c) { return c->ChangeFont("+Bold", "", 0); };

bool Includes(const std::set<size_t>& outer, const std::set<size_t>& inner) {
  return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
}

std::set<size_t> Union(const std::set<size_t>& a, const std::set<size_t>& b) {
  std::set<size_t> out = a;
  out.insert(b.begin(), b.end());
  return out;
}

struct KindCase {
  const char* Kind;
  const char* First;   // GetText of the first instance
  const char* Second;  // and of the second
};

TEST_F(ChunkKindsTest, EachRareKindIsTheReadersNthAndListsAreTheirSingles) {
  const BodyMaker body = Fixture(RareKindsBody());
  const KindCase cases[] = {
      {"OleObject", "embedded1", "embedded2"},
      {"HR", "", ""},
      {"PassthruHTML", "<b>raw1</b>", "<b>raw2</b>"},
      {"ImageMap", "", ""},
      {"Event", "", ""},
      {"Subform", "subform1", "subform2"},
      {"ComputedText", "computed1", "computed2"},
      {"HTML", "<html><p>page1|tail1</html>", "<html><p>page2|tail2</html>"},
  };
  for (const KindCase& c : cases) {
    const std::string kind = c.Kind;
    SCOPED_TRACE(kind);
    EXPECT_EQ(2, Count(body, "Everything", c.Kind));
    EXPECT_EQ(c.First, Text(body, kind + " 1"));
    EXPECT_EQ(c.Second, Text(body, kind + " 2"));
    const std::set<size_t> one = Reach(body, kind + " 1");
    const std::set<size_t> two = Reach(body, kind + " 2");
    EXPECT_FALSE(one.empty());
    EXPECT_FALSE(two.empty());
    std::vector<size_t> both;
    std::set_intersection(one.begin(), one.end(), two.begin(), two.end(), std::back_inserter(both));
    EXPECT_TRUE(both.empty()) << "the singles share records";
    EXPECT_EQ(Union(one, two), Reach(body, kind + " *"));
    EXPECT_EQ(Union(one, two), Reach(body, kind + " 1-2"));
    EXPECT_EQ(Union(one, two), Reach(body, kind + " 2,1"));
    EXPECT_TRUE(Reach(body, kind + " 3").empty());
    EXPECT_EQ(std::string(c.First) + (std::string(c.First).empty() ? "" : "|") + c.Second,
              Text(body, kind + " *"));
    // A context keeps the clauses after it in its instance.
    for (const char* inner : {"; Text *", "; Record 1-2", "; Everything"})
      EXPECT_TRUE(Includes(one, Reach(body, kind + " 1" + inner))) << inner;
    EXPECT_TRUE(Includes(one, Reach(body, "Inside " + kind + " 1")));
    // Before and after an instance, within the paragraph that holds it.
    const std::set<size_t> paragraph = Reach(body, "Paragraph 3; " + kind + " 1");
    EXPECT_TRUE(Includes(Reach(body, "Paragraph 3"), paragraph));
  }
}

// Each rare kind's element as a reader finds it, record by record: where a removal of the first
// instance cuts the body, read as the texts that are left.
TEST_F(ChunkKindsTest, ARemovalOfARareKindTakesItsOwnRecords) {
  const BodyMaker body = Fixture(RareKindsBody());
  struct Case {
    const char* Definition;
    const char* Left;  // GetText of paragraphs 2-9 after the removal
  };
  const Case cases[] = {
      {"OleObject 1", "ole1|rule1|ruled1|pass1|<b>raw1</b>|map1|mapped1|event1|evented1|subform1|computed1|"
                      "<html><p>page1|tail1</html>"},
      {"Inside OleObject 1", "ole1|rule1|ruled1|pass1|<b>raw1</b>|map1|mapped1|event1|evented1|subform1|computed1|"
                             "<html><p>page1|tail1</html>"},
      {"Subform 1", "ole1|embedded1|rule1|ruled1|pass1|<b>raw1</b>|map1|mapped1|event1|evented1|computed1|"
                    "<html><p>page1|tail1</html>"},
      {"HTML 1", "ole1|embedded1|rule1|ruled1|pass1|<b>raw1</b>|map1|mapped1|event1|evented1|subform1|computed1"},
      {"PassthruHTML 1", "ole1|embedded1|rule1|ruled1|pass1|map1|mapped1|event1|evented1|subform1|computed1|"
                         "<html><p>page1|tail1</html>"},
      {"After HR 1", "ole1|embedded1|rule1|pass1|<b>raw1</b>|map1|mapped1|event1|evented1|subform1|computed1|"
                     "<html><p>page1|tail1</html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    // "Paragraph 3; After HR 1": the rule's paragraph is the third.
    const std::string definition =
        std::string(c.Definition).rfind("After", 0) == 0 ? std::string("Paragraph 3; ") + c.Definition : c.Definition;
    std::string left;
    Run(body, definition.c_str(), [](TavloRTChunk* k) { return k->Remove(); }, nullptr, "Paragraph 2-9", &left);
    EXPECT_EQ(c.Left, left);
  }
}

// Everything among other clauses is the whole of its context: after a clause, that clause's instance;
// before one, the body.
TEST_F(ChunkKindsTest, EverythingAmongClausesIsItsWholeContext) {
  for (const BodyMaker& body : {Sample("tables.cd"), Sample("navigation.cd"), Fixture(RareKindsBody())}) {
    for (const char* element : {"Table 1", "Paragraph 2", "Text 3", "Hotspot 1", "Paragraph 2; Text 1"}) {
      SCOPED_TRACE(element);
      const std::string e = element;
      EXPECT_EQ(Text(body, e), Text(body, e + "; Everything"));
      EXPECT_EQ(Text(body, e), Text(body, "Everything; " + e));
      EXPECT_EQ(Reach(body, e), Reach(body, e + "; Everything"));
      EXPECT_EQ(Reach(body, e), Reach(body, "Everything; " + e));
    }
    EXPECT_EQ(Text(body, "Everything"), Text(body, "Everything; Everything"));
  }
}

// Two tables of three rows and columns whose first and last cells hold nothing: the first's hold no
// record at all, the second's only the reference of an empty paragraph.
testsupport::Records EmptyEdgeCellsBody() {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("before").Par().PabRef(1);
  r.TableBegin().Cell(0, 0).Cell(0, 1).PabRef(1).Text("b1").Cell(0, 2).PabRef(1).Text("c1");
  r.Cell(1, 0).PabRef(1).Text("a2").Cell(1, 1).PabRef(1).Text("b2").Cell(1, 2).PabRef(1).Text("c2");
  r.Cell(2, 0).PabRef(1).Text("a3").Cell(2, 1).PabRef(1).Text("b3").Cell(2, 2).TableEnd();
  r.Par().PabRef(1).Text("between").Par().PabRef(1);
  r.TableBegin().Cell(0, 0).PabRef(1).Cell(0, 1).PabRef(1).Text("e1").Cell(0, 2).PabRef(1).Text("f1");
  r.Cell(1, 0).PabRef(1).Text("d2").Cell(1, 1).PabRef(1).Text("e2").Cell(1, 2).PabRef(1).Text("f2");
  r.Cell(2, 0).PabRef(1).Text("d3").Cell(2, 1).PabRef(1).Text("e3").Cell(2, 2).PabRef(1).TableEnd();
  r.Par().PabRef(1).Text("after");
  return r;
}

// The rows and columns of what lies inside a table are the table's rows and columns, cell records
// too: the same records as those of the table itself.
TEST_F(ChunkKindsTest, RowsAndColumnsInsideATableAreTheTablesOwn) {
  const BodyMaker tables = Sample("tables.cd");
  EXPECT_EQ("Article|A-100|A-210|B-015|C-302", Text(tables, "Inside Table 1; Column 1"));
  EXPECT_EQ(5, Count(tables, "Inside Table 1", "Row"));
  // Inside a row its cells are the row's alone.
  EXPECT_EQ("A-100", Text(tables, "Table 1; Inside Row 2; Column 1"));
  EXPECT_EQ("A-100", Text(tables, "Inside Table 1; Inside Row 2; Column 1"));
  // Each definition of rows or columns against the same inside a table (and, for what lies inside a
  // row, inside the table's own row).
  const auto variants = [](const std::string& table, const std::string& cells) {
    std::vector<std::pair<std::string, std::string>> out = {{table + "; " + cells, "Inside " + table + "; " + cells}};
    if (cells.rfind("Inside ", 0) == 0) out.push_back({table + "; " + cells.substr(7), table + "; " + cells});
    return out;
  };
  for (const BodyMaker& body : {Fixture(EmptyEdgeCellsBody()), tables, Sample("navigation.cd"), Sample("layout.cd")}) {
    for (const char* cells : {"Row 1", "Row 2", "Row 3", "Row *", "Row 1-2", "Column 1", "Column 2", "Column 3",
                              "Column *", "Row 1; Column 1", "Row 2; Column 1", "Row 3; Column 3", "Row *; Column 2",
                              "Inside Row 2; Column 1",
                              "Inside Row 1; Column 1", "Inside Row 3; Column 3"}) {
      for (const char* table : {"Table 1", "Table 2"}) {
        for (const auto& [plain, inside] : variants(table, cells)) {
          SCOPED_TRACE(inside);
          EXPECT_EQ(Text(body, plain), Text(body, inside));
          EXPECT_EQ(Count(body, plain, "Text"), Count(body, inside, "Text"));
          const std::vector<Rec> bold = Run(body, plain.c_str(), kBold);
          const std::vector<Rec> insideBold = Run(body, inside.c_str(), kBold);
          EXPECT_TRUE(bold.size() == insideBold.size() &&
                      std::equal(bold.begin(), bold.end(), insideBold.begin(),
                                 [](const Rec& a, const Rec& b) { return a.Bytes == b.Bytes; }));
          // An insertion behind the row or column lands where it does behind the table's own.
          std::string appended, insideAppended;
          const auto append = [](TavloRTChunk* c) { return c->AppendText("zz", 2, ""); };
          Run(body, plain.c_str(), append, nullptr, table, &appended);
          Run(body, inside.c_str(), append, nullptr, table, &insideAppended);
          EXPECT_EQ(appended, insideAppended);
          // A removal inside a table keeps the cell records by its own rule (its rows stay, emptied), so
          // what it leaves is compared as text.
          std::string left, insideLeft;
          const auto remove = [](TavloRTChunk* c) { return c->Remove(); };
          Run(body, plain.c_str(), remove, nullptr, "Everything", &left);
          Run(body, inside.c_str(), remove, nullptr, "Everything", &insideLeft);
          EXPECT_EQ(left, insideLeft);
        }
      }
    }
  }
}

// AppendRow copies the row the chunk names, whichever clause names its table.
TEST_F(ChunkKindsTest, AppendRowCopiesTheNamedRowInsideATableToo) {
  const BodyMaker tables = Sample("tables.cd");
  const char* texts[] = {"n1", "n2"};
  auto append = [&](const char* definition) {
    RTStatus status = kRTBadArgument;
    std::string table;
    Run(tables, definition, [&](TavloRTChunk* c) { return c->AppendRow(0, 0, texts, 2); }, &status, "Table 2", &table);
    EXPECT_EQ(kRTOk, status) << definition;
    return table;
  };
  const std::string row2 = append("Table 2; Row 2");
  EXPECT_EQ("Weekday|Hours|Monday to Friday|8:00 - 18:00|n1|n2|Saturday|9:00 - 13:00", row2);
  EXPECT_EQ(row2, append("Inside Table 2; Row 2"));
  EXPECT_EQ(append("Table 2; Row *"), append("Inside Table 2; Row *"));
}

}  // namespace

namespace {

// Inside a table lies its cells' content, a run's bracket too; the table's own records (its begin,
// its cells, its end) are not: a removal of what lies inside keeps them and takes all the rest.
TEST_F(ChunkKindsTest, InsideATableIsItsCellsContent) {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("before").Par().PabRef(1);
  r.TableBegin().Cell(0, 0).PabRef(1).Text("a").Begin(0xFF85).Text("b").End(0xFF85);
  r.Cell(0, 1).PabRef(1).Text("c").TableEnd();
  r.Par().PabRef(1).Text("after");
  const BodyMaker body = Fixture(r);
  EXPECT_EQ("a|b|c", Text(body, "Inside Table 1"));
  std::string left;
  Run(body, "Inside Table 1", [](TavloRTChunk* c) { return c->Remove(); }, nullptr, "Everything", &left);
  EXPECT_EQ("before|after", left);
  // Of the table's records only its own are left: its begin, its two cells and its end.
  std::vector<uint16_t> table;
  for (const Rec& record : Run(body, "Inside Table 1", [](TavloRTChunk* c) { return c->Remove(); }))
    if (record.Signature == 0xA3 || record.Signature == 0xA4 || record.Signature == 0xA5 || record.Signature == 0xDD ||
        record.Signature == 0xDE)
      table.push_back(record.Signature);
  EXPECT_EQ((std::vector<uint16_t>{0xA3, 0xA4, 0xA4, 0xA5}), table);
}

// A table whose cells hold nothing: nothing lies inside it, nor inside its rows, and asking so is no
// fault (the selection of its content is empty, never read past).
TEST_F(ChunkKindsTest, InsideATableOfEmptyCellsLiesNothing) {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("before").Par().PabRef(1);
  r.TableBegin().Cell(0, 0).Cell(0, 1).Cell(1, 0).Cell(1, 1).TableEnd();
  r.Par().PabRef(1).Text("after");
  const BodyMaker body = Fixture(r);
  for (const char* definition : {"Inside Table 1", "Inside Table 1; Row 2", "Inside Table 1; Column *"}) {
    SCOPED_TRACE(definition);
    EXPECT_EQ("", Text(body, definition));
    EXPECT_EQ(0, Count(body, definition, "Text"));
  }
  EXPECT_EQ("before|after", Text(body, "Outside Table 1"));
}

}  // namespace

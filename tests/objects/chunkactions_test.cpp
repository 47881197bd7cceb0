// Chunk actions on real bodies, through the public methods: what a method changes is read back from
// the stored item's records by a reader of its own (paragraph texts, and per table its rows of cell
// texts), apart from the engine's walk and counters.
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "objects/cdfile.h"
#include "platform/notesdb.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/textsearch.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;

constexpr const char* kPath = "chunkactions/doc.nsf";
constexpr const char* kBody = "Body";

// ---------------------------------------------------------------------------------------------
// The reader: the stored records of the item, read in their three header forms, as a line of
// blocks: a paragraph is its text in quotes (paragraphs apart by " | "), a table is
// "T[c11,c12/c21,c22]" (rows apart by "/", cells by ","); a table inside a cell nests in its cell.

using RawRecord = testsupport::StoredRecord;


std::string Reading(const std::vector<RawRecord>& records) {
  struct Level {
    std::string Out;   // what the level holds so far
    std::string Cell;  // the open cell's text (tables)
    int Row = -1;
    bool InCell = false;
  };
  std::vector<Level> levels(1);
  std::string paragraph;
  bool paragraphOpen = false;
  auto flushParagraph = [&]() {
    Level& l = levels.back();
    if (levels.size() == 1) {
      if (paragraphOpen || !paragraph.empty()) {
        if (!l.Out.empty()) l.Out += " | ";
        l.Out += "\"" + paragraph + "\"";
      }
    } else {
      l.Cell += paragraph;
    }
    paragraph.clear();
    paragraphOpen = false;
  };
  int preTableRows = -1;
  for (const RawRecord& r : records) {
    const uint16_t s = r.Signature;
    if (s == 0xFFFF) return levels.front().Out + " <corrupt>";
    if (s == 0xFFFB && r.Bytes.size() > 8) preTableRows = r.Bytes[8];
    if (s == 0xFF85) {
      if (r.Bytes.size() > 8) paragraph.append(r.Bytes.begin() + 8, r.Bytes.end());
      paragraphOpen = true;
    } else if (s == 0x81) {
      if (levels.size() == 1) flushParagraph();
      else if (!levels.back().Cell.empty() || !paragraph.empty()) paragraph += "\\n";  // a break inside a cell
      paragraphOpen = levels.size() == 1;
    } else if (s == 0xA3 || s == 0xCF) {
      if (levels.size() == 1) {
        // The text before the table is a paragraph of its own; the paragraph record that holds the
        // table is none.
        if (!paragraph.empty()) flushParagraph();
        paragraphOpen = false;
      } else {
        levels.back().Cell += paragraph;
        paragraph.clear();
      }
      levels.push_back({});
      // A table with a pre-table record shows the row count it states.
      levels.back().Out = preTableRows >= 0 ? "T{" + std::to_string(preTableRows) + "}[" : "T[";
      preTableRows = -1;
    } else if (s == 0xA4 || s == 0xD0) {
      Level& l = levels.back();
      if (levels.size() == 1) {
        levels.front().Out += " <cell outside a table>";
        continue;
      }
      l.Cell += paragraph;
      paragraph.clear();
      const int row = r.Bytes.size() > 2 ? r.Bytes[2] : 0;
      if (l.InCell) l.Out += l.Cell;
      l.Cell.clear();
      if (l.Row >= 0) l.Out += row != l.Row ? "/" : ",";
      // Rows are numbered from 0 without gaps; a cell that says otherwise shows its number, and a
      // merged cell its row span.
      if (row != l.Row && row != l.Row + 1) l.Out += "#" + std::to_string(row) + ":";
      if (r.Bytes.size() > 14 && r.Bytes[14] > 1) l.Out += "^" + std::to_string(r.Bytes[14]) + ":";
      l.Row = row;
      l.InCell = true;
    } else if (s == 0xA5 || s == 0xD1) {
      if (levels.size() == 1) {
        levels.front().Out += " <end outside a table>";
        continue;
      }
      Level done = levels.back();
      done.Cell += paragraph;
      paragraph.clear();
      paragraphOpen = false;
      if (done.InCell) done.Out += done.Cell;
      done.Out += "]";
      levels.pop_back();
      Level& outer = levels.back();
      if (levels.size() == 1) {
        if (!outer.Out.empty()) outer.Out += " | ";
        outer.Out += done.Out;
      } else {
        outer.Cell += done.Out;
      }
    }
  }
  while (levels.size() > 1) {
    Level done = levels.back();
    levels.pop_back();
    levels.back().Out += done.Out + done.Cell + " <open table>";
  }
  flushParagraph();
  return levels.front().Out;
}

class ChunkActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>(kPath);
  }
  void TearDown() override {
    session.reset();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }

  void Open(const Records& body) {
    if (note != 0) plat::NoteClose(note);
    const plat::NoteId id =
        db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, kBody, body); });
    note = db->Open(id);
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
  }

  // A sample of the project's (samples/NAME.cd) as the note's body.
  void OpenSample(const char* name) {
    if (note != 0) plat::NoteClose(note);
    const plat::NoteId id = db->AddDocument();
    note = db->Open(id);
    CDFileLoad_Info info;
    ASSERT_EQ(kRTOk, LoadCDFileIntoNote((SamplesFolder() + name + ".cd").c_str(), note, kBody, &info)) << name;
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
  }
  static std::string SamplesFolder() {
    if (const char* data = std::getenv("TAVLO_TEST_DATA")) return std::string(data) + "/../../samples/";
    // Run by hand: beside the sources, found from this file's name (relative to the build folder).
    const std::string file = __FILE__;
    std::string here = file.substr(0, file.find_last_of('/') + 1);
    if (!here.empty() && here[0] != '/') {
      char program[4096];
      const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
      if (n > 0) {
        const std::string path(program, static_cast<size_t>(n));
        here = path.substr(0, path.find_last_of('/') + 1) + here;
      }
    }
    return here + "../../samples/";
  }

  std::vector<RawRecord> Stored() const { return testsupport::StoredRecords(note, kBody); }
  std::string Read() const { return Reading(Stored()); }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;  // the session's
};

// A paragraph, a 3x3 table of cells c11..c33 as the editor writes them, a paragraph after it.
Records TableBody() {
  Records r;
  r.PabDef(1).PabRef(1).Text("before").Par().PabRef(1).TableBegin();
  for (uint8_t row = 0; row < 3; ++row)
    for (uint8_t column = 0; column < 3; ++column)
      r.Cell(row, column).PabRef(1).Text("c" + std::to_string(row + 1) + std::to_string(column + 1));
  r.TableEnd().Par().PabRef(1).Text("after");
  return r;
}

// The records other than text: a paragraph's structure.
std::vector<uint16_t> Structure(const std::vector<RawRecord>& records) {
  std::vector<uint16_t> out;
  for (const RawRecord& r : records)
    if (r.Signature != 0xFF85) out.push_back(r.Signature);
  return out;
}

// A merged cell over rows 2 and 3 of column 1 (the editor keeps it in its last position, row 3, and
// flags the position above as covered), in a 4x2 table.
Records MergedBody() {
  Records r;
  r.PabDef(1).PabRef(1).Text("before").Par().PabRef(1).TableBegin();
  const char* texts[4][2] = {{"a1", "b1"}, {"", "b2"}, {"m", "b3"}, {"a4", "b4"}};
  for (uint8_t row = 0; row < 4; ++row)
    for (uint8_t column = 0; column < 2; ++column) {
      testsupport::CellSpec cell{.Row = row, .Column = column};
      if (row == 1 && column == 0) cell.Flags = 0x08;
      if (row == 2 && column == 0) cell.RowSpan = 2;
      r.Cell(cell).PabRef(1).Text(texts[row][column]);
    }
  r.TableEnd().Par().PabRef(1).Text("after");
  return r;
}

struct RemoveCase {
  const char* Definition;
  Records (*Body)();
  const char* Expected;  // the reading after the removal
  RTStatus Status;
};

TEST_F(ChunkActionsTest, RemoveKeepsATableATable) {
  const RemoveCase cases[] = {
      // Whole rows go; the rows behind them move up.
      {"Table 1; Row 2", TableBody, "\"before\" | T[c11,c12,c13/c31,c32,c33] | \"after\"", kRTOk},
      {"Table 1; Row 1", TableBody, "\"before\" | T[c21,c22,c23/c31,c32,c33] | \"after\"", kRTOk},
      // The last rows: nothing of them stays in the cell before (no paragraph of its own there).
      {"Table 1; Row 3", TableBody, "\"before\" | T[c11,c12,c13/c21,c22,c23] | \"after\"", kRTOk},
      {"Table 1; Row 2-3", TableBody, "\"before\" | T[c11,c12,c13] | \"after\"", kRTOk},
      // Every row: the table goes; the paragraph that held it stays.
      {"Table 1; Row *", TableBody, "\"before\" | \"\" | \"after\"", kRTOk},
      // A column's cells keep their places, emptied.
      {"Table 1; Column *", TableBody, "\"before\" | T[,,/,,/,,] | \"after\"", kRTOk},
      {"Table 1; Row 2; Column 2", TableBody, "\"before\" | T[c11,c12,c13/c21,,c23/c31,c32,c33] | \"after\"", kRTOk},
      {"Table 1; Row 3; Column 3", TableBody, "\"before\" | T[c11,c12,c13/c21,c22,c23/c31,c32,] | \"after\"", kRTOk},
      {"Table 1; Row 1; Column 1", TableBody, "\"before\" | T[,c12,c13/c21,c22,c23/c31,c32,c33] | \"after\"", kRTOk},
      // Inside a container its own records stay (cells too).
      {"Inside Table 1; Row 2", TableBody, "\"before\" | T[c11,c12,c13/,,/c31,c32,c33] | \"after\"", kRTOk},
      // A merged cell loses the row it covers that goes; a merged cell whose own row goes while a row
      // it covers stays is refused, and nothing changes.
      {"Table 1; Row 2", MergedBody, "\"before\" | T[a1,b1/m,b3/a4,b4] | \"after\"", kRTOk},
      {"Table 1; Row 4", MergedBody, "\"before\" | T[a1,b1/,b2/^2:m,b3] | \"after\"", kRTOk},
      {"Table 1; Row 3", MergedBody, "\"before\" | T[a1,b1/,b2/^2:m,b3/a4,b4] | \"after\"", kRTNestingError},
  };
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.Definition);
    Open(c.Body());
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk(c.Definition));
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(c.Status, chunk->Remove());
    EXPECT_EQ(c.Expected, Read());
  }
}

TEST_F(ChunkActionsTest, RemovingARunKeepsItsParagraphWhole) {
  Records body;
  body.PabDef(1).PabRef(1).Text("abc ").Text("de", {.Attributes = 1}).Text(" f ghi").Par().PabRef(1).Text("next");
  Open(body);
  const std::vector<uint16_t> before = Structure(Stored());
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Text 'de'"));
  ASSERT_NE(nullptr, chunk);
  EXPECT_EQ(kRTOk, chunk->Remove());
  EXPECT_EQ("\"abc  f ghi\" | \"next\"", Read());
  EXPECT_EQ(before, Structure(Stored()));
}

// A change of a reading: the span from the first `From` (at or after the previous change) up to the
// next `To` behind it becomes `With`.
struct Change {
  const char* From;
  const char* To;
  const char* With;
};

std::string Changed(std::string reading, const std::vector<Change>& changes) {
  size_t at = 0;
  for (const Change& c : changes) {
    const size_t from = reading.find(c.From, at);
    EXPECT_NE(std::string::npos, from) << c.From;
    if (from == std::string::npos) return reading;
    const size_t to = reading.find(c.To, from + 1);
    EXPECT_NE(std::string::npos, to) << c.To;
    if (to == std::string::npos) return reading;
    reading.replace(from, to - from, c.With);
    at = from + std::strlen(c.With);
  }
  return reading;
}

struct SampleCase {
  const char* Definition;
  std::vector<Change> Changes;  // of the sample's reading
  RTStatus Status;
};

// samples/tables.cd: a price list with a pre-table record (five rows, paragraphs and their definitions
// in the cells), the opening hours (three rows), and a timetable with a merged cell over its second
// and third rows ("Monday"), a table in a cell of its third row and a last row of one cell over three
// columns.
TEST_F(ChunkActionsTest, RemoveKeepsTheSampleTablesTables) {
  OpenSample("tables");
  const std::string sample = Read();
  ASSERT_NE(std::string::npos, sample.find("T[Day,Course,Room/,Drawing,Studio <2> & hall/^2:Monday,Pottery,T[Kiln,Yard]/"
                                           ",,Bring an apron to every course.]"))
      << sample;
  const SampleCase cases[] = {
      {"Table 1; Row 3", {{"T{5}[", "Article", "T{4}["}, {"/A-210", "/B-015", ""}}, kRTOk},
      {"Table 2; Row *", {{"T{3}[", " | \"\" | \"Prices", "\"\""}}, kRTOk},
      // The row the merged cell covers goes: the cell spans its own row only.
      {"Table 3; Row 2", {{"/,Drawing", "/^2:Monday", ""}, {"^2:", "Monday", ""}}, kRTOk},
      // The merged cell's own row would go and leave the row it covers: refused, nothing changes.
      {"Table 3; Row 3", {}, kRTNestingError},
      {"Table 3; Row 4", {{"/,,Bring", "] | \"Your", ""}}, kRTOk},
      {"Table 3; Row 1", {{"Day,Course,Room/", ",Drawing", ""}}, kRTOk},
      // The table in a cell goes whole with the cell's content; the cell stays.
      {"Table 3; Row 3; Column 3", {{"T[Kiln,Yard]", "/,,Bring", ""}}, kRTOk},
      {"Table 4", {{"T[Kiln,Yard]", "/,,Bring", ""}}, kRTOk},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.Definition);
    OpenSample("tables");
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk(c.Definition));
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(c.Status, chunk->Remove());
    EXPECT_EQ(Changed(sample, c.Changes), Read());
  }
}

// The paragraphs of a body without tables, each as its text and the id of the paragraph definition
// it is in ("one@1"); a reference that comes after text inside a paragraph shows as "!id" there.
std::string Paragraphs(const std::vector<RawRecord>& records) {
  std::string out;
  std::string text;
  std::string marks;
  uint16_t id = 0;
  bool first = true;
  auto flush = [&]() {
    if (!first) out += " | ";
    out += text + "@" + std::to_string(id) + marks;
    text.clear();
    marks.clear();
    first = false;
  };
  for (const RawRecord& r : records) {
    if (r.Signature == 0x81) {
      flush();
    } else if (r.Signature == 0x83 && r.Bytes.size() >= 4) {
      const uint16_t ref = plat::GetU16(r.Bytes.data() + 2);
      if (!text.empty()) marks += "!" + std::to_string(ref);
      else id = ref;
    } else if (r.Signature == 0xFF85 && r.Bytes.size() > 8) {
      text.append(r.Bytes.begin() + 8, r.Bytes.end());
    }
  }
  flush();
  return out;
}

struct ParagraphCase {
  const char* Definition;
  const char* Expected;
};

TEST_F(ChunkActionsTest, RemovingAParagraphLeavesTheOthersAsTheyWere) {
  const ParagraphCase cases[] = {
      {"Paragraph 1", "two@2 | three@1 | four@2"},
      {"Paragraph 2", "one@1 | three@1 | four@2"},
      {"Paragraph 3", "one@1 | two@2 | four@2"},
      {"Paragraph 4", "one@1 | two@2 | three@1"},
      {"Before Paragraph 3", "three@1 | four@2"},
      {"Text 'two'", "one@1 | @2 | three@1 | four@2"},
  };
  for (const ParagraphCase& c : cases) {
    SCOPED_TRACE(c.Definition);
    // The editor writes a definition behind the paragraph record that first uses it.
    Records body;
    body.PabDef(1).PabRef(1).Text("one").Par().PabDef(2).PabRef(2).Text("two").Par().PabRef(1).Text("three");
    body.Par().PabRef(2).Text("four");
    Open(body);
    ASSERT_EQ("one@1 | two@2 | three@1 | four@2", Paragraphs(Stored()));
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk(c.Definition));
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(kRTOk, chunk->Remove());
    EXPECT_EQ(c.Expected, Paragraphs(Stored()));
  }
}

// samples/layout.cd: a layer (its BEGIN, the layer's records, a paragraph of its own with a
// definition of its own, its END) between two paragraphs. The layer's END is the target's own last
// record; no reference to the layer's definition is left in the paragraph before it.
TEST_F(ChunkActionsTest, RemovingALayerLeavesTheParagraphsAroundItAsTheyWere) {
  OpenSample("layout");
  ASSERT_EQ("@0 | Harbour festival@2 | The festival opens on Saturday at the old harbour.@1 | "
            "Free entry for children under 12!@7 | "
            "Boats, music and food stalls line the quay from noon until midnight.@1 | "
            "The map shows where the stages are.@1 | See you there!@1",
            Paragraphs(Stored()));
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Layer 1"));
  ASSERT_NE(nullptr, chunk);
  EXPECT_EQ(kRTOk, chunk->Remove());
  EXPECT_EQ("@0 | Harbour festival@2 | The festival opens on Saturday at the old harbour.@1 | "
            "Boats, music and food stalls line the quay from noon until midnight.@1 | "
            "The map shows where the stages are.@1 | See you there!@1",
            Paragraphs(Stored()));
}

// Tables as no editor writes them: a removal neither crashes nor writes what cannot be read back,
// and it fails (leaving the item as it was) or keeps the rows that stay.
TEST_F(ChunkActionsTest, RemoveCopesWithTablesNoEditorWrites) {
  auto cell = [](Records& r, uint8_t row, uint8_t column, uint8_t rowSpan = 1) {
    r.Cell(testsupport::CellSpec{.Row = row, .Column = column, .RowSpan = rowSpan}).Text("x");
  };
  std::vector<Records> bodies(5);
  // No end.
  bodies[0].PabDef(1).PabRef(1).Text("a").Par().TableBegin();
  cell(bodies[0], 0, 0);
  cell(bodies[0], 1, 0);
  // Cells too short to hold a row.
  bodies[1].PabDef(1).PabRef(1).Text("a").Par().TableBegin().Record(0xA4, {0}).Text("x").Record(0xA4, {1}).TableEnd();
  // Rows numbered out of order, and twice.
  bodies[2].PabDef(1).PabRef(1).Text("a").Par().TableBegin();
  for (uint8_t row : {5, 5, 9, 2}) cell(bodies[2], row, 0);
  bodies[2].TableEnd();
  // A merged cell in the first row that says it spans 255 rows.
  bodies[3].PabDef(1).PabRef(1).Text("a").Par().TableBegin();
  cell(bodies[3], 0, 0, 255);
  cell(bodies[3], 1, 0);
  bodies[3].TableEnd();
  // An end before any begin, a begin without cells.
  bodies[4].PabDef(1).PabRef(1).Text("a").TableEnd().Par().TableBegin().TableEnd().Par().Text("b");
  for (size_t b = 0; b < bodies.size(); ++b) {
    for (const char* definition : {"Table 1; Row 1", "Table 1; Row 2", "Table 1; Row *", "Table 1; Column 1", "Table 1"}) {
      SCOPED_TRACE(std::to_string(b) + " " + definition);
      Open(bodies[b]);
      const std::vector<std::vector<uint8_t>> before = testsupport::InstanceValues(note, kBody);
      std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk(definition));
      ASSERT_NE(nullptr, chunk);
      const RTStatus status = chunk->Remove();
      if (status != kRTOk) {
        EXPECT_EQ(before, testsupport::InstanceValues(note, kBody)) << status;
      }
      EXPECT_EQ(std::string::npos, Read().find("<corrupt>"));
    }
  }
}

struct NothingCase {
  const char* Name;
  const char* Definition;
  RTStatus (*Run)(TavloRTChunk*);
};

TEST_F(ChunkActionsTest, ASelectionThatFindsNothingChangesNothing) {
  const NothingCase cases[] = {
      {"ChangeFont", "Table 1", [](TavloRTChunk* c) { return c->ChangeFont("+Bold", nullptr, 0); }},
      {"Remove", "Graphic 1", [](TavloRTChunk* c) { return c->Remove(); }},
      {"Remove", "Text 'zzz'", [](TavloRTChunk* c) { return c->Remove(); }},
      {"AppendText", "Table 2", [](TavloRTChunk* c) { return c->AppendText("x", 1, nullptr); }},
      {"Highlight", "Paragraph 0", [](TavloRTChunk* c) { return c->Highlight(0); }},
      {"ChangeParagraph", "Paragraph 3", [](TavloRTChunk* c) { return c->ChangeParagraph("Justify=Center", nullptr, 0); }},
  };
  for (const NothingCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.Definition);
    // Empty runs behind a run of the same font, and two empty runs in a row, as an editor leaves them.
    Records body;
    body.PabDef(1).PabRef(1).Text("a").Text("").Text("").Par().PabRef(1).Text("").Text("b");
    Open(body);
    const std::vector<std::vector<uint8_t>> before = testsupport::InstanceValues(note, kBody);
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk(c.Definition));
    ASSERT_NE(nullptr, chunk);
    // The call says it did nothing.
    EXPECT_EQ(kRTNotFound, c.Run(chunk.get()));
    EXPECT_EQ(before, testsupport::InstanceValues(note, kBody));
  }
}

// The keys of a property string ("Key=value Key=value ..."), in order.
std::vector<std::string> PropertyKeys(const std::string& properties) {
  std::vector<std::string> keys;
  for (size_t at = 0; at < properties.size();) {
    const size_t end = std::min(properties.find(' ', at), properties.size());
    const std::string word = properties.substr(at, end - at);
    if (const size_t equals = word.find('='); equals != std::string::npos && equals > 0)
      keys.push_back(word.substr(0, equals));
    at = end + 1;
  }
  return keys;
}

// GetTableProperties and GetTargetProperties of a Table read the same records of one table and answer
// the same keys: of a tabbed table (its tab record ahead of the table begin) and of the samples' tables
// (one holds a table in a cell).
TEST_F(ChunkActionsTest, BothTablePropertyQueriesAnswerTheSameKeys) {
  Records body;
  body.PabDef(1).PabRef(1).Text("Prices");
  Open(body);
  {
    std::unique_ptr<TavloRTChunk> all(item->DefineChunk("Everything"));
    ASSERT_EQ(kRTOk, all->AppendTable(2, 2, 0, "TabsEqual=Yes TabIndent=0.5", nullptr, 0));
  }
  std::unique_ptr<TavloRTChunk> tabbed(item->DefineChunk("Table 1"));
  const std::vector<std::string> tableKeys = PropertyKeys(tabbed->GetTableProperties(""));
  EXPECT_NE(tableKeys.end(), std::find(tableKeys.begin(), tableKeys.end(), "TabsEqual"));
  EXPECT_EQ(tableKeys, PropertyKeys(tabbed->GetTargetProperties("Table", "")));
  OpenSample("tables");
  for (const char* definition : {"Table 1", "Table 2", "Table 3", "Table 4"}) {
    SCOPED_TRACE(definition);
    std::unique_ptr<TavloRTChunk> table(item->DefineChunk(definition));
    const std::vector<std::string> keys = PropertyKeys(table->GetTableProperties(""));
    EXPECT_FALSE(keys.empty());
    EXPECT_EQ(keys, PropertyKeys(table->GetTargetProperties("Table", "")));
  }
}

struct AppendRowCase {
  const char* Definition;
  uint16_t Row;  // the template row of a table chunk
  const char* Expected;
};

TEST_F(ChunkActionsTest, AppendRowAddsOneRowWhereTheChunkEnds) {
  const AppendRowCase cases[] = {
      // A table: behind its last row, the template row given.
      {"Table 1", 1, "\"before\" | T[c11,c12,c13/c21,c22,c23/c31,c32,c33/n1,n2,n3] | \"after\""},
      // A row: behind it.
      {"Table 1; Row 2", 0, "\"before\" | T[c11,c12,c13/c21,c22,c23/n1,n2,n3/c31,c32,c33] | \"after\""},
      // Several rows: one row, behind the last of them.
      {"Table 1; Row *", 0, "\"before\" | T[c11,c12,c13/c21,c22,c23/c31,c32,c33/n1,n2,n3] | \"after\""},
      {"Table 1; Row 1-2", 0, "\"before\" | T[c11,c12,c13/c21,c22,c23/n1,n2,n3/c31,c32,c33] | \"after\""},
  };
  const char* texts[] = {"n1", "n2", "n3"};
  for (const AppendRowCase& c : cases) {
    SCOPED_TRACE(c.Definition);
    Open(TableBody());
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk(c.Definition));
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(kRTOk, chunk->AppendRow(0, c.Row, texts, 3));
    EXPECT_EQ(c.Expected, Read());
  }
}

// samples/tables.cd: the opening hours, a table of three rows with a pre-table record that counts them.
TEST_F(ChunkActionsTest, AppendRowCountsTheNewRowInThePreTableRecord) {
  OpenSample("tables");
  const std::string sample = Read();
  const SampleCase cases[] = {
      {"Table 2", {{"T{3}[", "Weekday", "T{4}["}, {"9:00 - 13:00", "]", "9:00 - 13:00/n1,n2"}}, kRTOk},
      {"Table 2; Row 2", {{"T{3}[", "Weekday", "T{4}["}, {"8:00 - 18:00", "/Saturday", "8:00 - 18:00/n1,n2"}}, kRTOk},
      {"Table 2; Row 3", {{"T{3}[", "Weekday", "T{4}["}, {"9:00 - 13:00", "]", "9:00 - 13:00/n1,n2"}}, kRTOk},
  };
  const char* texts[] = {"n1", "n2"};
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.Definition);
    OpenSample("tables");
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk(c.Definition));
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(c.Status, chunk->AppendRow(0, 2, texts, 2));
    EXPECT_EQ(Changed(sample, c.Changes), Read());
  }
}

// A table of as many one-column rows as its pre-table record counts: the count is a byte, so a table of
// 255 rows that gets one more keeps saying 255 (never 0), by a table chunk and by a chunk of its rows.
TEST_F(ChunkActionsTest, AppendRowOnATableOf255RowsKeepsTheCountAt255) {
  struct Case {
    int Rows;
    const char* Definition;
    uint16_t Row;  // the template row of a table chunk
  };
  const Case cases[] = {{254, "Table 1", 1}, {255, "Table 1", 1}, {254, "Table 1; Row 254", 0},
                        {255, "Table 1; Row 255", 0}, {255, "Table 1; Row 2-255", 0}};
  const char* texts[] = {"new"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rows) + " rows, " + c.Definition);
    std::vector<uint8_t> preTable(44, 0);
    plat::PutU16(preTable.data(), 0xFFFB);
    plat::PutU16(preTable.data() + 2, 44);
    preTable[8] = static_cast<uint8_t>(c.Rows);
    Records body;
    body.PabDef(1).PabRef(1).Text("before").Par().PabRef(1).Raw(preTable).TableBegin();
    std::string rows;
    for (int row = 0; row < c.Rows; ++row) {
      body.Cell(static_cast<uint8_t>(row), 0).PabRef(1).Text("r" + std::to_string(row + 1));
      rows += "r" + std::to_string(row + 1) + "/";
    }
    body.TableEnd().Par().PabRef(1).Text("after");
    Open(body);
    ASSERT_EQ("\"before\" | T{" + std::to_string(c.Rows) + "}[" + rows.substr(0, rows.size() - 1) + "] | \"after\"",
              Read());
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk(c.Definition));
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(kRTOk, chunk->AppendRow(0, c.Row, texts, 1));
    EXPECT_EQ("\"before\" | T{255}[" + rows + "new] | \"after\"", Read());
  }
}

struct FindCase {
  const char* Text;
  const char* Mode;
  uint16_t Expected;  // the run found (0: none)
};

TEST_F(ChunkActionsTest, FindTextChunkFindsAMatchAtTheRunsEnd) {
  Records body;
  body.PabDef(1).PabRef(1).Text("abc").Par().PabRef(1).Text("xfoox").Par().PabRef(1).Text("the cat sat");
  Open(body);
  const FindCase cases[] = {
      {"x", "Ends", 2},    {"oox", "Ends", 2}, {"sat", "Ends", 3}, {"at", "Ends", 3},
      {"c", "Ends", 1},    {"q", "Ends", 0},   {"x", "Starts", 2}, {"cat", "Substr", 3},
      {"XFOOX", "Exact", 2},
  };
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
  ASSERT_NE(nullptr, chunk);
  for (const FindCase& c : cases) {
    SCOPED_TRACE(std::string(c.Mode) + " " + c.Text);
    EXPECT_EQ(c.Expected, chunk->FindTextChunk(1, c.Text, static_cast<uint16_t>(std::strlen(c.Text)), c.Mode, nullptr));
  }
}

// FindTextChunk's Ends with wildcards: the run whose last match ends it is found, and a run whose first
// match ends early is searched once, not once from each later start (8 times the run at most 10 times the
// characters examined).
TEST_F(ChunkActionsTest, FindTextChunkEndsWithWildcardsIsLinearInTheRun) {
  auto search = [&](size_t as, uint64_t* examined) {
    Records body;
    body.PabDef(1).PabRef(1).Text("abc").Par().PabRef(1).Text(std::string(as, 'a') + "bxb");
    body.Par().PabRef(1).Text(std::string(as, 'a') + "bab");
    Open(body);
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
    EXPECT_NE(nullptr, chunk);
    if (chunk == nullptr) return uint16_t{0};
    chunk->TextWildcards = 1;
    const uint64_t before = TextCharactersExamined();
    const uint16_t found = chunk->FindTextChunk(1, "a*b", 3, "Ends", nullptr);
    *examined = TextCharactersExamined() - before;
    return found;
  };
  uint64_t small = 0, large = 0;
  EXPECT_EQ(3, search(2000, &small));
  EXPECT_EQ(3, search(16000, &large));
  EXPECT_LE(large, 10u * small);
}

}  // namespace

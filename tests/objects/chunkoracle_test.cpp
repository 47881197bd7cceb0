// What a chunk selects, judged from outside the router: bodies a reader knows (imported pages, the
// engine's samples, an editor-shaped body) are changed through the public chunk API and read back
// from their records. A range, a list or "*" must act as its single indexes applied together; the
// singles of a kind must each take exactly the reader's Nth element; the relations must take what
// lies before, after, outside or up to the single.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/alterwalk.h"
#include "objects/cdfile.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/notesdb.h"
#include "store/fontspec.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

constexpr const char* kBody = "Body";

using Rec = testsupport::StoredRecord;

// The body as a reader sees it, one line per paragraph: its text, bold runs between '*'; table
// structure as lines of their own ("<table>", "<cell r,c>", "</table>"), a picture as "[pic]".
// Paragraphs are told apart as the renderer does: a paragraph record, or a paragraph reference not
// right after one (definitions between them belong to the paragraph that follows).
std::vector<std::string> View(const std::vector<Rec>& records) {
  std::vector<std::string> lines;
  bool open = false;       // a paragraph line is open
  bool afterMarker = false;  // the last structural record was a paragraph record (definitions skipped)
  bool sawContent = false;   // a record other than a definition has passed
  auto newLine = [&] {
    lines.emplace_back();
    open = true;
  };
  for (size_t i = 0; i < records.size(); ++i) {
    const Rec& r = records[i];
    const uint16_t s = r.Signature;
    if (s == 0x81) {
      newLine();
      afterMarker = true;
      sawContent = true;
      continue;
    }
    if (s == 0xFF82 || s == 0xFFBB || s == 0xA6) continue;
    if (s == 0x83) {
      if ((!afterMarker && sawContent) || !open) newLine();
      afterMarker = false;
      sawContent = true;
      continue;
    }
    sawContent = true;
    afterMarker = false;
    if (s == 0xA3 || s == 0xCF) {
      lines.push_back("<table>");
      open = false;
    } else if (s == 0xA4 || s == 0xD0) {
      lines.push_back("<cell " + std::to_string(r.Bytes[2] + 1) + "," + std::to_string(r.Bytes[3] + 1) + ">");
      open = false;
    } else if (s == 0xA5 || s == 0xD1) {
      lines.push_back("</table>");
      open = false;
    } else if (s == 0xFF85) {
      if (!open) newLine();
      const std::string text = plat::LmbcsToUtf8(std::string(r.Bytes.begin() + 8, r.Bytes.end()));
      if (text.empty()) continue;
      const bool bold = (r.Bytes[5] & kAttrBold) != 0;
      lines.back() += bold ? "*" + text + "*" : text;
    } else if (s == 0x99) {
      if (!open) newLine();
      lines.back() += "[pic]";
    }
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + " / ";
  return out;
}

using Method = std::function<RTStatus(TavloRTChunk*)>;
using BodyMaker = std::function<void(plat::NoteHandle note, LSXLsiSession* session)>;

BodyMaker Html(std::string html) {
  return [html](plat::NoteHandle note, LSXLsiSession* session) {
    auto* item = new TavloRTItem(session);
    ASSERT_EQ(kRTOk, item->CreateBackend(note, kBody, 1));
    ASSERT_EQ(kRTOk, item->DefaultChunk->AppendHTML("IN", html.c_str(), ""));
    ASSERT_EQ(kRTOk, item->Save());
  };
}

BodyMaker Sample(std::string name) {
  return [name](plat::NoteHandle note, LSXLsiSession*) {
    const std::string path = std::string(TAVLO_SAMPLES_DIR) + "/" + name;
    ASSERT_EQ(kRTOk, LoadCDFileIntoNote(path.c_str(), note, kBody, nullptr)) << path;
  };
}

BodyMaker Fixture(testsupport::Records records) {
  return [records](plat::NoteHandle note, LSXLsiSession*) {
    ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstances(note, kBody, records));
  };
}

std::string Divs(int n) {
  std::string html = "<html><body>";
  for (int i = 0; i < n; ++i) html += "<div>line" + std::to_string(i) + "</div>";
  return html + "</body></html>";
}

const Method kBold = [](TavloRTChunk* c) { return c->ChangeFont("+Bold", "", 0); };
const Method kRemove = [](TavloRTChunk* c) { return c->Remove(); };

class ChunkOracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    db = std::make_unique<testsupport::NotesDb>("oracle/mail.nsf");
  }
  void TearDown() override {
    db.reset();
    testsupport::ResetPlatform();
  }
  struct Outcome {
    RTStatus Status = 0;
    std::vector<std::string> Lines;
  };
  // A fresh body, the definition, the method, the body read back.
  Outcome Run(const BodyMaker& body, const char* definition, const Method& method) {
    Outcome out;
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    body(note, &session);
    if (definition != nullptr) {
      auto* item = new TavloRTItem(&session);
      EXPECT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
      TavloRTChunk* chunk = item->DefineChunk(definition);
      EXPECT_NE(nullptr, chunk) << definition;
      if (chunk != nullptr) out.Status = method(chunk);
      EXPECT_EQ(kRTOk, item->Save());
    }
    out.Lines = View(testsupport::StoredRecords(note, kBody));
    plat::NoteClose(note);
    return out;
  }

  // GetCount of the kind on a chunk of the definition.
  int Count(const BodyMaker& body, const char* definition, const char* kind) {
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    body(note, &session);
    auto* item = new TavloRTItem(&session);
    EXPECT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    TavloRTChunk* chunk = item->DefineChunk(definition);
    const int count = chunk != nullptr ? chunk->GetCount(kind) : -2;
    plat::NoteClose(note);
    return count;
  }

  void ExpectNothingSelected(const BodyMaker& body, const std::vector<std::string>& before, const std::string& trace,
                             const char* definition);

  std::unique_ptr<testsupport::NotesDb> db;
};

// ---------------------------------------------------------------------------------------------
// The oracle: what a definition must do, from the body as read before the call.

// A line's text without the marks of bold runs.
std::string Plain(const std::string& line) {
  std::string out;
  for (char c : line)
    if (c != '*') out += c;
  return out;
}

// The line as ChangeFont "+Bold" leaves it: all its text bold (a line without text stays as it is).
std::string Bolden(const std::string& line) {
  if (line.empty() || line[0] == '<') return line;
  return "*" + Plain(line) + "*";
}

// Bold runs that touch read as one.
std::string Merged(const std::string& line) {
  std::string out = line;
  for (size_t at; (at = out.find("**")) != std::string::npos;) out.erase(at, 2);
  return out;
}

std::vector<std::string> MergedLines(std::vector<std::string> lines) {
  for (std::string& l : lines) l = Merged(l);
  return lines;
}

// The paragraph lines of a view (table structure left out), numbered from 1 as a reader counts.
std::vector<size_t> ParagraphLines(const std::vector<std::string>& lines) {
  std::vector<size_t> out;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].empty() || lines[i][0] != '<') out.push_back(i);
  return out;
}

// The texts a reader still sees, in order (empty paragraphs left out).
std::vector<std::string> Texts(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (!Plain(l).empty() && l[0] != '<') out.push_back(Plain(l));
  return out;
}

// What ChangeFont and Remove must leave when they act on the paragraphs of `chosen` (1-based reader
// numbers).
std::vector<std::string> BoldenParagraphs(const std::vector<std::string>& lines, const std::set<size_t>& chosen) {
  std::vector<std::string> out = lines;
  const std::vector<size_t> paragraphs = ParagraphLines(lines);
  for (size_t n : chosen)
    if (n >= 1 && n <= paragraphs.size()) out[paragraphs[n - 1]] = Bolden(lines[paragraphs[n - 1]]);
  return MergedLines(out);
}

std::vector<std::string> RemoveParagraphs(const std::vector<std::string>& lines, const std::set<size_t>& chosen) {
  std::vector<std::string> kept;
  const std::vector<size_t> paragraphs = ParagraphLines(lines);
  for (size_t n = 1; n <= paragraphs.size(); ++n)
    if (chosen.count(n) == 0) kept.push_back(lines[paragraphs[n - 1]]);
  return Texts(kept);
}

std::set<size_t> Span(size_t from, size_t to) {
  std::set<size_t> out;
  for (size_t n = from; n <= to; ++n) out.insert(n);
  return out;
}

struct BodyCase {
  const char* Name;
  BodyMaker Make;
};

// Bodies without tables, as the import, the engine's sample writer and the editor write them.
std::vector<BodyCase> ParagraphBodies() {
  testsupport::Records editor;
  // The editor writes a paragraph's definition right after its paragraph record.
  editor.PabDef(1).PabRef(1).Text("e0").Par().PabDef(testsupport::PabSpec{.Id = 2, .Justify = 3}).PabRef(2);
  editor.Text("e1").Par().PabRef(1).Text("e2").Par().PabDef(testsupport::PabSpec{.Id = 3, .Justify = 1}).PabRef(3);
  editor.Text("e3").Text(" and more").Par().PabRef(2).Text("e4");
  return {
      {"divs", Html(Divs(8))},
      {"paragraphs", Html("<html><body><p>p0</p><p>p1</p><p>p2</p><p>p3</p><p>p4</p><p>p5</p></body></html>")},
      {"lines", Html("<html><body><p>b0<br>b1</p><p>b2<br>b3<br>b4</p><p>b5</p><div>b6<br>b7</div></body></html>")},
      {"list", Html("<html><body><p>head</p><ul><li>i0</li><li>i1</li><li>i2</li></ul><p>tail</p></body></html>")},
      {"letter.cd", Sample("letter.cd")},
      {"fonts.cd", Sample("fonts.cd")},
      {"editor", Fixture(editor)},
  };
}

std::string Describe(const std::vector<std::string>& lines) { return Joined(lines); }

// "Paragraph N" (and "ParagraphList N") takes the reader's Nth paragraph and nothing else, for every N
// the body has; one past the last takes nothing. ChangeFont and Remove alike.
TEST_F(ChunkOracleTest, EachParagraphIsTheReadersNth) {
  for (const BodyCase& body : ParagraphBodies()) {
    const std::vector<std::string> before = Run(body.Make, nullptr, kBold).Lines;
    const size_t count = ParagraphLines(before).size();
    ASSERT_GE(count, 3u) << body.Name;
    EXPECT_EQ(static_cast<int>(count), Count(body.Make, "Everything", "Paragraph")) << body.Name << Describe(before);
    for (size_t k = 0; k < 2 * (count + 1); ++k) {
      const size_t n = k % (count + 1) + 1;
      const std::string definition = (k <= count ? "Paragraph " : "ParagraphList ") + std::to_string(n);
      SCOPED_TRACE(std::string(body.Name) + ": " + definition + "; before: " + Describe(before));
      const Outcome bold = Run(body.Make, definition.c_str(), kBold);
      EXPECT_EQ(kRTOk, bold.Status);
      EXPECT_EQ(BoldenParagraphs(before, {n}), MergedLines(bold.Lines));
      const Outcome removed = Run(body.Make, definition.c_str(), kRemove);
      EXPECT_EQ(kRTOk, removed.Status);
      EXPECT_EQ(RemoveParagraphs(before, {n}), Texts(removed.Lines));
    }
  }
}

// A range, a list and "*" act as their single indexes applied together; the relations act on what
// lies after, before, up to or outside the single paragraph.
TEST_F(ChunkOracleTest, ListsAndRelationsActAsTheirSingles) {
  struct Case {
    const char* Definition;
    std::function<std::set<size_t>(size_t count)> Chosen;
  };
  const Case cases[] = {
      {"Paragraph 2-3", [](size_t) { return Span(2, 3); }},
      {"Paragraph 3,5", [](size_t) { return std::set<size_t>{3, 5}; }},
      {"Paragraph 1,4-5", [](size_t) { return std::set<size_t>{1, 4, 5}; }},
      {"Paragraph *", [](size_t count) { return Span(1, count); }},
      {"Paragraph 3-6", [](size_t) { return Span(3, 6); }},
      {"Paragraph 2-40", [](size_t count) { return Span(2, count); }},
      {"After Paragraph 3", [](size_t count) { return Span(4, count); }},
      {"After Paragraph 1", [](size_t count) { return Span(2, count); }},
      {"Ends With Paragraph 3", [](size_t) { return Span(1, 3); }},
      {"Ends With Paragraph 1", [](size_t) { return Span(1, 1); }},
      {"Before Paragraph 3", [](size_t count) { return count >= 3 ? Span(1, 2) : std::set<size_t>{}; }},
      {"Before Paragraph 20", [](size_t) { return std::set<size_t>{}; }},
      {"Outside Paragraph 3", [](size_t count) {
         std::set<size_t> all = Span(1, count);
         all.erase(3);
         return all;
       }},
      {"Outside Paragraph 1", [](size_t count) { return Span(2, count); }},
      {"Starts With Paragraph 3", [](size_t count) { return Span(3, count); }},
  };
  for (const BodyCase& body : ParagraphBodies()) {
    const std::vector<std::string> before = Run(body.Make, nullptr, kBold).Lines;
    const size_t count = ParagraphLines(before).size();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(body.Name) + ": " + c.Definition + "; before: " + Describe(before));
      const std::set<size_t> chosen = c.Chosen(count);
      const Outcome bold = Run(body.Make, c.Definition, kBold);
      EXPECT_EQ(kRTOk, bold.Status);
      EXPECT_EQ(BoldenParagraphs(before, chosen), MergedLines(bold.Lines));
      const Outcome removed = Run(body.Make, c.Definition, kRemove);
      EXPECT_EQ(kRTOk, removed.Status);
      EXPECT_EQ(RemoveParagraphs(before, chosen), Texts(removed.Lines));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Tables: a 3x3 table of cells c11 .. c33 with a paragraph after it. What a definition must take is
// named by the cells' own texts.

std::set<std::string> BoldTexts(const std::vector<std::string>& lines) {
  std::set<std::string> out;
  for (const std::string& l : lines)
    if (!l.empty() && l[0] == '*') out.insert(Plain(l));
  return out;
}

TEST_F(ChunkOracleTest, RowsAndColumnsTakeTheirCells) {
  std::string html = "<html><body><table>";
  for (int r = 1; r <= 3; ++r) {
    html += "<tr>";
    for (int c = 1; c <= 3; ++c) html += "<td>c" + std::to_string(r) + std::to_string(c) + "</td>";
    html += "</tr>";
  }
  html += "</table><p>after</p></body></html>";
  const BodyMaker table = Html(html);
  struct Case {
    const char* Definition;
    std::set<std::string> Cells;
  };
  const Case cases[] = {
      {"Table 1; Row 2; Column 2", {"c22"}},
      {"Table 1; Column 2", {"c12", "c22", "c32"}},
      {"Table 1; Column 2-3", {"c12", "c13", "c22", "c23", "c32", "c33"}},
      {"Table 1; Row 2; After Column 1", {"c22", "c23"}},
      {"Table 1; After Row 1", {"c21", "c22", "c23", "c31", "c32", "c33"}},
      {"Table 1; Row 2; Ends With Column 2", {"c21", "c22"}},
      {"Table 1; Starts With Row 2", {"c21", "c22", "c23", "c31", "c32", "c33"}},
      {"Table 1; Ends With Row 2", {"c11", "c12", "c13", "c21", "c22", "c23"}},
      {"Table 1; Inside Row 2", {"c21", "c22", "c23"}},
      {"Table 1; Before Row 2", {"c11", "c12", "c13"}},
      {"Table 1; Before Row 7", {}},
      {"Table 1; Row 2; Outside Column 2", {"c21", "c23"}},
      {"Table 1; Outside Row 2", {"c11", "c12", "c13", "c31", "c32", "c33"}},
      {"Table 1; Row *", {"c11", "c12", "c13", "c21", "c22", "c23", "c31", "c32", "c33"}},
      {"Table 1; Column *", {"c11", "c12", "c13", "c21", "c22", "c23", "c31", "c32", "c33"}},
      {"Before Table 1", {}},
      {"After Table 1", {"after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    const Outcome bold = Run(table, c.Definition, kBold);
    EXPECT_EQ(kRTOk, bold.Status);
    EXPECT_EQ(c.Cells, BoldTexts(bold.Lines)) << Joined(bold.Lines);
    // Remove takes nothing outside the selection, the table's end least of all.
    const Outcome removed = Run(table, c.Definition, kRemove);
    const std::vector<std::string> left = Texts(removed.Lines);
    for (const std::string& text : Texts(Run(table, nullptr, kBold).Lines)) {
      if (c.Cells.count(text) == 0) {
        EXPECT_NE(left.end(), std::find(left.begin(), left.end(), text)) << text;
      }
    }
    if (std::string(c.Definition) == "Table 1; Row *") {
      // Every row goes, and with them the table (no table is left without rows); what follows stays.
      EXPECT_EQ(removed.Lines.end(), std::find(removed.Lines.begin(), removed.Lines.end(), "</table>"))
          << Joined(removed.Lines);
      EXPECT_EQ("after", removed.Lines.back()) << Joined(removed.Lines);
    } else if (c.Cells.count("after") == 0) {
      ASSERT_GE(removed.Lines.size(), 2u);
      EXPECT_EQ("after", removed.Lines.back()) << Joined(removed.Lines);
      EXPECT_EQ("</table>", removed.Lines[removed.Lines.size() - 2]) << Joined(removed.Lines);
    }
  }
}

// A table nested in a cell of another is an instance of its own: the tables after it keep their
// numbers, and "Table *" appends after each of the four tables of the sample as its singles do.
TEST_F(ChunkOracleTest, NestedTablesAreInstancesOfTheirOwn) {
  const BodyMaker nested = Html(
      "<html><body><table><tr><td>a1<table><tr><td>b1</td></tr></table></td><td>a2</td></tr></table>"
      "<p>between</p><table><tr><td>c1</td></tr></table><p>end</p></body></html>");
  struct Case {
    const char* Definition;
    std::set<std::string> Bold;
  };
  const Case cases[] = {
      {"Table 1", {"a1", "b1", "a2"}}, {"Table 2", {"b1"}}, {"Table 3", {"c1"}},
      {"Table 1,3", {"a1", "b1", "a2", "c1"}}, {"Table 2-3", {"b1", "c1"}}, {"Table *", {"a1", "b1", "a2", "c1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    const Outcome bold = Run(nested, c.Definition, kBold);
    EXPECT_EQ(c.Bold, BoldTexts(bold.Lines)) << Joined(bold.Lines);
  }

  // Where AppendText puts its text: after which line of the body as it was.
  const BodyMaker tables = Sample("tables.cd");
  const std::vector<std::string> before = Run(tables, nullptr, kBold).Lines;
  const Method append = [](TavloRTChunk* chunk) { return chunk->AppendText("XX", 2, ""); };
  auto places = [&](const std::vector<std::string>& after) {
    std::vector<size_t> out;
    size_t inserted = 0;
    for (size_t i = 0; i < after.size(); ++i)
      if (after[i] == "XX") out.push_back(i - inserted++);
    return out;
  };
  std::vector<size_t> singles;
  for (int n = 1; n <= 4; ++n) {
    const Outcome one = Run(tables, ("Table " + std::to_string(n)).c_str(), append);
    EXPECT_EQ(kRTOk, one.Status);
    const std::vector<size_t> at = places(one.Lines);
    ASSERT_EQ(1u, at.size()) << n << ": " << Joined(one.Lines);
    singles.push_back(at[0]);
  }
  std::sort(singles.begin(), singles.end());
  const Outcome all = Run(tables, "Table *", append);
  EXPECT_EQ(kRTOk, all.Status);
  EXPECT_EQ(singles, places(all.Lines)) << Joined(all.Lines);
}

// A relation to a row is judged table by table: before a row that one table has and another has not,
// nothing of the table without it; each table has its own rows up to, after and before the one named.
TEST_F(ChunkOracleTest, RelationsToARowAreJudgedTableByTable) {
  const BodyMaker tables = Html(
      "<html><body><table><tr><td>a11</td><td>a12</td></tr><tr><td>a21</td><td>a22</td></tr></table>"
      "<p>between</p><table><tr><td>b1</td></tr><tr><td>b2</td></tr><tr><td>b3</td></tr><tr><td>b4</td></tr>"
      "</table><p>end</p></body></html>");
  struct Case {
    const char* Definition;
    std::set<std::string> Bold;
  };
  const Case cases[] = {
      {"Table *; Before Row 3", {"b1", "b2"}},
      {"Table *; Before Row 2", {"a11", "a12", "b1"}},
      {"Table 1; Before Row 3", {}},
      {"Table 2; Before Row 3", {"b1", "b2"}},
      {"Table *; Before Row 9", {}},
      {"Table *; Ends With Row 2", {"a11", "a12", "a21", "a22", "b1", "b2"}},
      {"Table *; After Row 1", {"a21", "a22", "b2", "b3", "b4"}},
      {"Table 2; After Row 1", {"b2", "b3", "b4"}},
      {"Table *; Row 2", {"a21", "a22", "b2"}},
      {"Table *; Outside Row 1", {"a21", "a22", "b2", "b3", "b4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    const Outcome bold = Run(tables, c.Definition, kBold);
    EXPECT_EQ(kRTOk, bold.Status);
    EXPECT_EQ(c.Bold, BoldTexts(bold.Lines)) << Joined(bold.Lines);
  }
}

// Looking ahead for the element a Before clause names costs the records up to it, or to the end of the
// table that holds the clause's, once per table: linear in the tables.
TEST_F(ChunkOracleTest, LookingAheadForABeforeElementGrowsWithTheBody) {
  auto lookAhead = [&](int tables, const char* definition) {
    std::string html = "<html><body>";
    for (int t = 0; t < tables; ++t)
      html += "<table><tr><td>x</td></tr><tr><td>y</td></tr><tr><td>z</td></tr></table><p>p</p>";
    html += "</body></html>";
    const uint64_t before = RecordsRoutedAhead();
    const Outcome bold = Run(Html(html), definition, kBold);
    EXPECT_EQ(kRTOk, bold.Status);
    return RecordsRoutedAhead() - before;
  };
  for (const char* definition : {"Table *; Before Row 2", "Table *; Before Row 9", "Before Table 40", "Before Table 900"}) {
    SCOPED_TRACE(definition);
    const uint64_t few = lookAhead(20, definition);
    const uint64_t many = lookAhead(200, definition);
    EXPECT_GT(few, 0u);
    EXPECT_LE(many, 11 * few);
  }
}

// ---------------------------------------------------------------------------------------------
// Graphics that touch: a pair, one alone, a triple.

TEST_F(ChunkOracleTest, TouchingGraphicsAreEachAnInstance) {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("a").Graphic().Graphic().Text("b").Par().PabRef(1).Graphic().Par().PabRef(1);
  r.Graphic().Graphic().Graphic().Text("c");
  const BodyMaker body = Fixture(r);
  auto pictures = [](const std::vector<std::string>& lines) {
    size_t n = 0;
    for (const std::string& l : lines)
      for (size_t at = l.find("[pic]"); at != std::string::npos; at = l.find("[pic]", at + 1)) ++n;
    return n;
  };
  ASSERT_EQ(6u, pictures(Run(body, nullptr, kBold).Lines));
  struct Case {
    const char* Definition;
    size_t Left;
  };
  const Case cases[] = {{"Graphic *", 0},
                        {"Graphic 2", 5},
                        {"Graphic 1-2", 4},
                        {"Graphic 4-6", 3},
                        {"Graphic 2,5", 4},
                        {"Graphic 5", 5},
                        {"Graphic 9", 6},
                        // Counted within their paragraph: a pair, one, a triple.
                        {"Paragraph 1; Graphic 2", 5},
                        {"Paragraph 2; Graphic 1", 5},
                        {"Paragraph 2; Graphic 2", 6},
                        {"Paragraph 3; Graphic 2-3", 4},
                        {"Paragraph 3; Graphic 4", 6},
                        {"Paragraph 1-2; Graphic *", 3},
                        {"Paragraph *; Graphic *", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    const Outcome removed = Run(body, c.Definition, kRemove);
    EXPECT_EQ(kRTOk, removed.Status);
    EXPECT_EQ(c.Left, pictures(removed.Lines)) << Joined(removed.Lines);
    // Every text stays (where the removal's repair puts paragraph breaks is the removal's own matter).
    std::string text;
    for (const std::string& t : Texts(removed.Lines)) text += t;
    for (size_t at; (at = text.find("[pic]")) != std::string::npos;) text.erase(at, 5);
    EXPECT_EQ("abc", text) << Joined(removed.Lines);
  }
}

// Outside the one picture of the gallery sample lies everything else.
TEST_F(ChunkOracleTest, OutsideTheGraphicIsAllButIt) {
  const BodyMaker gallery = Sample("gallery.cd");
  const std::vector<std::string> before = Run(gallery, nullptr, kBold).Lines;
  const Outcome removed = Run(gallery, "Outside Graphic 1", kRemove);
  EXPECT_EQ(kRTOk, removed.Status);
  EXPECT_EQ((std::vector<std::string>{"[pic]"}), Texts(removed.Lines)) << Joined(removed.Lines);
  const Outcome bold = Run(gallery, "Outside Graphic 1", kBold);
  std::vector<std::string> expected;
  for (const std::string& line : before) expected.push_back(line == "[pic]" ? line : Bolden(line));
  EXPECT_EQ(MergedLines(expected), MergedLines(bold.Lines));
}

// ---------------------------------------------------------------------------------------------
// Before an element the body does not hold: nothing is selected.

TEST_F(ChunkOracleTest, NothingLiesBeforeWhatIsNotThere) {
  for (const BodyCase& body : {BodyCase{"divs", Html(Divs(6))}, BodyCase{"letter.cd", Sample("letter.cd")}}) {
    const std::vector<std::string> before = Run(body.Make, nullptr, kBold).Lines;
    for (const char* definition : {"Before Paragraph 19", "Before Table 1", "Before Graphic 2"})
      ExpectNothingSelected(body.Make, before, std::string(body.Name) + ": " + definition, definition);
  }
}

void ChunkOracleTest::ExpectNothingSelected(const BodyMaker& body, const std::vector<std::string>& before,
                                            const std::string& trace, const char* definition) {
  SCOPED_TRACE(trace);
  EXPECT_EQ(before, Run(body, definition, kRemove).Lines);
  EXPECT_EQ(before, Run(body, definition, kBold).Lines);
  LSXLsiSession session;
  plat::NoteHandle note = db->Open(db->AddDocument());
  body(note, &session);
  auto* item = new TavloRTItem(&session);
  ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
  TavloRTChunk* chunk = item->DefineChunk(definition);
  ASSERT_NE(nullptr, chunk);
  EXPECT_EQ(0, chunk->Exists());
  // Stepping on finds no later one either.
  EXPECT_EQ(0, chunk->GetNextTarget(0));
  EXPECT_EQ(0, chunk->GetNextTarget(0));
  plat::NoteClose(note);
}

// ---------------------------------------------------------------------------------------------
// A clause is found only within its context: a paragraph holds one paragraph, its own; a cell of one
// paragraph holds no second one. The next paragraph, before whose record the context closed, is not
// in it.
TEST_F(ChunkOracleTest, NestedClausesStayInTheirContext) {
  struct Case {
    const char* Definition;
    std::function<std::set<size_t>(size_t count)> Chosen;
  };
  const Case cases[] = {
      {"Paragraph 2; Paragraph 2", [](size_t) { return std::set<size_t>{}; }},
      {"Paragraph 3; Paragraph 2", [](size_t) { return std::set<size_t>{}; }},
      {"Paragraph 3; Paragraph 1", [](size_t) { return std::set<size_t>{3}; }},
      {"Paragraph 2-3; Paragraph 1", [](size_t) { return Span(2, 3); }},
      {"Paragraph 2-4; Paragraph 2", [](size_t) { return std::set<size_t>{}; }},
      {"Paragraph 3,5; Paragraph 1", [](size_t) { return std::set<size_t>{3, 5}; }},
      // Up to an element of the context: its paragraph; up to one it does not hold: the context's end.
      {"Paragraph 3; Ends With Paragraph 1", [](size_t) { return std::set<size_t>{3}; }},
      {"Paragraph 3; Ends With Paragraph 2", [](size_t) { return std::set<size_t>{3}; }},
      {"Paragraph 3-4; Ends With Paragraph 1", [](size_t) { return Span(3, 4); }},
      {"Paragraph 3,5; Ends With Paragraph 1", [](size_t) { return std::set<size_t>{3, 5}; }},
  };
  for (const BodyCase& body : ParagraphBodies()) {
    const std::vector<std::string> before = Run(body.Make, nullptr, kBold).Lines;
    const size_t count = ParagraphLines(before).size();
    // Each paragraph holds one paragraph; all of them together hold as many as the body.
    EXPECT_EQ(1, Count(body.Make, "Paragraph 2", "Paragraph")) << body.Name;
    EXPECT_EQ(static_cast<int>(count), Count(body.Make, "Paragraph *", "Paragraph")) << body.Name;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(body.Name) + ": " + c.Definition + "; before: " + Describe(before));
      const std::set<size_t> chosen = c.Chosen(count);
      const Outcome bold = Run(body.Make, c.Definition, kBold);
      EXPECT_EQ(BoldenParagraphs(before, chosen), MergedLines(bold.Lines));
      const Outcome removed = Run(body.Make, c.Definition, kRemove);
      EXPECT_EQ(RemoveParagraphs(before, chosen), Texts(removed.Lines));
    }
  }

  // A text run is over with its record: the runs a paragraph's runs hold are its own, no more. The
  // import writes each div's paragraph as an empty run and the line's.
  const BodyMaker divs = Html(Divs(8));
  const std::vector<std::string> lines = Run(divs, nullptr, kBold).Lines;
  EXPECT_EQ(2, Count(divs, "Paragraph 3", "Text"));
  EXPECT_EQ(2, Count(divs, "Paragraph 3; Text *", "Text"));
  for (const char* definition : {"Paragraph 3; Text *; Text 3", "Paragraph 3; Text *; Text 4"}) {
    SCOPED_TRACE(definition);
    EXPECT_EQ(lines, Run(divs, definition, kBold).Lines);
    EXPECT_EQ(lines, Run(divs, definition, kRemove).Lines);
  }

  std::string html = "<html><body><table>";
  for (int r = 1; r <= 3; ++r) {
    html += "<tr>";
    for (int c = 1; c <= 2; ++c) html += "<td>c" + std::to_string(r) + std::to_string(c) + "</td>";
    html += "</tr>";
  }
  html += "</table><p>after</p></body></html>";
  const BodyMaker table = Html(html);
  struct CellCase {
    const char* Definition;
    std::set<std::string> Cells;
  };
  const CellCase cells[] = {
      {"Table 1; Row 2; Column 1; Paragraph 2", {}},
      {"Table 1; Row 2; Column 1; Paragraph 1", {"c21"}},
      {"Table 1; Row 2; Paragraph 2", {"c22"}},
      {"Table 1; Row 2; Paragraph 3", {}},
      {"Table 1; Row 2; Column 1; Ends With Paragraph 2", {"c21"}},
      {"Table 1; Row 2; Column 1; Ends With Paragraph 1", {"c21"}},
  };
  for (const CellCase& c : cells) {
    SCOPED_TRACE(c.Definition);
    const Outcome bold = Run(table, c.Definition, kBold);
    EXPECT_EQ(c.Cells, BoldTexts(bold.Lines)) << Joined(bold.Lines);
  }
}

// A hotspot ends where its bracket's END closes it, whether the END names the hotspot's end record or
// the begin record its BEGIN named (the sample's first link is written the second way): removing it
// takes its own text and nothing after it.
TEST_F(ChunkOracleTest, AHotspotEndsWhereItsBracketCloses) {
  const BodyMaker links = Sample("links.cd");
  const std::vector<std::string> before = Texts(Run(links, nullptr, kBold).Lines);
  struct Case {
    const char* Definition;
    std::vector<std::string> Taken;
  };
  const Case cases[] = {
      {"Hotspot 1", {"Q3 report & plan"}},
      {"Hotspot 2", {"intranet"}},
      {"Hotspot *", {"Q3 report & plan", "intranet"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    std::vector<std::string> expected = before;
    for (const std::string& taken : c.Taken) {
      for (std::string& line : expected) {
        const size_t at = line.find(taken);
        if (at != std::string::npos) line.erase(at, taken.size());
      }
    }
    const Outcome removed = Run(links, c.Definition, kRemove);
    EXPECT_EQ(kRTOk, removed.Status);
    EXPECT_EQ(expected, Texts(removed.Lines)) << Joined(removed.Lines);
  }
  EXPECT_EQ(2, Count(links, "Everything", "Hotspot"));
}

// A layer in a layer, a section in a section: the nested one is an instance of its own, counted where
// it begins, so the ones after it keep the numbers their singles have.
TEST_F(ChunkOracleTest, NestedLayersAndSectionsAreInstancesOfTheirOwn) {
  auto layer = [](testsupport::Records& r) -> testsupport::Records& {
    return r.Begin(0x006C).Record(0x006C, std::vector<uint8_t>(20, 0));
  };
  // Each text a paragraph of its own.
  testsupport::Records layers;
  auto line = [&](const char* text) -> testsupport::Records& { return layers.Par().PabRef(1).Text(text); };
  layers.PabDef(1).PabRef(1).Text("head");
  layer(layers);
  line("a1");
  layer(layers);
  line("b1").End(0x006C);
  line("a2").End(0x006C);
  line("mid");
  layer(layers);
  line("c1").End(0x006C);
  line("end");
  const BodyMaker body = Fixture(layers);

  // What each single takes, read back from the records.
  std::vector<std::set<std::string>> singles;
  for (int n = 1; n <= 3; ++n) {
    const Outcome one = Run(body, ("Layer " + std::to_string(n)).c_str(), kBold);
    EXPECT_EQ(kRTOk, one.Status);
    singles.push_back(BoldTexts(one.Lines));
  }
  ASSERT_EQ((std::set<std::string>{"b1"}), singles[1]);
  ASSERT_EQ((std::set<std::string>{"c1"}), singles[2]);
  struct Case {
    const char* Definition;
    std::vector<int> Singles;
  };
  const Case cases[] = {{"Layer 1,3", {1, 3}}, {"Layer 2-3", {2, 3}}, {"Layer *", {1, 2, 3}}, {"Layer 1-2", {1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    std::set<std::string> expected;
    for (int n : c.Singles) expected.insert(singles[n - 1].begin(), singles[n - 1].end());
    const Outcome bold = Run(body, c.Definition, kBold);
    EXPECT_EQ(kRTOk, bold.Status);
    EXPECT_EQ(expected, BoldTexts(bold.Lines)) << Joined(bold.Lines);
  }
  EXPECT_EQ(3, Count(body, "Everything", "Layer"));

  // Sections, bracketed as the editor writes them: the inner one's END names its begin record, the
  // others' their end record.
  testsupport::Records sections;
  auto text = [&](const char* t) -> testsupport::Records& { return sections.Par().PabRef(1).Text(t); };
  auto open = [&]() -> testsupport::Records& {
    return sections.Begin(0xFFAD).Record(0xFFAD, {12, 0, 0, 0, 0, 0, 0, 0});
  };
  sections.PabDef(1).PabRef(1).Text("head");
  open();
  text("a1");
  open();
  text("b1").Byte(0xAE).End(0xFFAD);
  text("a2").Byte(0xAE).End(0x00AE);
  text("mid");
  open();
  text("c1").Byte(0xAE).End(0x00AE);
  text("end");
  const BodyMaker sectioned = Fixture(sections);
  struct SectionCase {
    const char* Definition;
    std::set<std::string> Taken;
  };
  const SectionCase sectionCases[] = {
      {"Section 1", {"a1", "b1", "a2"}}, {"Section 2", {"b1"}},      {"Section 3", {"c1"}},
      {"Section 1,3", {"a1", "b1", "a2", "c1"}}, {"Section 2-3", {"b1", "c1"}}, {"Section *", {"a1", "b1", "a2", "c1"}},
  };
  for (const SectionCase& c : sectionCases) {
    SCOPED_TRACE(c.Definition);
    const Outcome bold = Run(sectioned, c.Definition, kBold);
    EXPECT_EQ(kRTOk, bold.Status);
    EXPECT_EQ(c.Taken, BoldTexts(bold.Lines)) << Joined(bold.Lines);
  }
  EXPECT_EQ(3, Count(sectioned, "Everything", "Section"));
}

}  // namespace

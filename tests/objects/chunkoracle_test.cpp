// What a chunk selects, judged from outside the router: bodies a reader knows (imported pages, the
// engine's samples, an editor-shaped body) are changed through the public chunk API and read back
// from their records. A range, a list or "*" must act as its single indexes applied together; the
// singles of a kind must each take exactly the reader's Nth element; the relations must take what
// lies before, after, outside or up to the single.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/alterwalk.h"
#include "engine/chunkindex.h"
#include "objects/cdfile.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/notesdb.h"
#include "store/fontspec.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/signatures.h"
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

// The characters of the text runs in order, blanks left out (a removal may join touching runs), and
// the font attributes of each.
std::vector<std::string> RunWords(const std::vector<Rec>& records, std::vector<uint8_t>* attributes) {
  std::vector<std::string> out;
  for (const Rec& r : records) {
    // A button's label is read among the text runs, where the button stands.
    if (r.Signature == 0xFFAB && r.Bytes.size() > 16) {
      for (auto at = r.Bytes.begin() + 16; at != r.Bytes.end() && *at != 0; ++at) {
        if (*at == ' ') continue;
        out.emplace_back(1, static_cast<char>(*at));
        attributes->push_back(0);
      }
      continue;
    }
    if (r.Signature != 0xFF85 || r.Bytes.size() < 8) continue;
    for (char c : plat::LmbcsToUtf8(std::string(r.Bytes.begin() + 8, r.Bytes.end()))) {
      if (c == ' ') continue;
      out.emplace_back(1, c);
      attributes->push_back(r.Bytes[5]);
    }
  }
  return out;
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
const Method kRightAligned = [](TavloRTChunk* c) { return c->ChangeParagraph("Justify=Right", "", 0); };
const Method kRemove = [](TavloRTChunk* c) { return c->Remove(); };

struct BodyCase;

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
    std::vector<std::string> Words;  // the characters of the text runs in order (RunWords)
    std::vector<uint8_t> Attributes;  // the font attributes of each of them
    size_t Pictures = 0;
  };
  // The characters a definition reaches on a fresh body (where a strikethrough lands, the words
  // unchanged), checked against a removal that takes those words and no others and leaves tables
  // whole; and the pictures the removal takes.
  std::pair<std::set<size_t>, size_t> Reach(const BodyCase& body, const Outcome& original, const std::string& definition);

  // A fresh body, the definition, the method, the body's records read back; the method's status in
  // `status`, kRTNotFound (a selection that finds nothing) as kRTOk: the records say it changed nothing.
  std::vector<Rec> Records(const BodyMaker& body, const char* definition, const Method& method, RTStatus* status) {
    *status = 0;
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    body(note, &session);
    if (definition != nullptr) {
      auto* item = new TavloRTItem(&session);
      EXPECT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
      TavloRTChunk* chunk = item->DefineChunk(definition);
      EXPECT_NE(nullptr, chunk) << definition;
      if (chunk != nullptr) *status = method(chunk);
      if (*status == kRTNotFound) *status = kRTOk;
      EXPECT_EQ(kRTOk, item->Save());
    }
    std::vector<Rec> records = testsupport::StoredRecords(note, kBody);
    plat::NoteClose(note);
    return records;
  }

  // A fresh body, the definition, the method, the body read back.
  Outcome Run(const BodyMaker& body, const char* definition, const Method& method) {
    Outcome out;
    const std::vector<Rec> records = Records(body, definition, method, &out.Status);
    out.Lines = View(records);
    out.Words = RunWords(records, &out.Attributes);
    out.Pictures = static_cast<size_t>(
        std::count_if(records.begin(), records.end(), [](const Rec& r) { return r.Signature == 0x99; }));
    return out;
  }

  // f(item, chunk) with a chunk of the definition (null when none is made) on a fresh body that an
  // item of its own connects to; what f returns.
  template <typename F>
  auto WithChunk(const BodyMaker& body, const char* definition, F&& f) {
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    body(note, &session);
    auto* item = new TavloRTItem(&session);
    EXPECT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    TavloRTChunk* chunk = item->DefineChunk(definition);
    auto result = f(item, chunk);
    plat::NoteClose(note);
    return result;
  }

  // The paragraphs "Paragraph *" counts, in the same item, after the method on a chunk of the definition
  // (the item's own reading of the changed body, not one read back from the note); the method's status
  // in `status`.
  int ParagraphsAfter(const BodyMaker& body, const char* definition, const Method& method, RTStatus* status) {
    *status = 0;
    return WithChunk(body, definition, [&](TavloRTItem* item, TavloRTChunk* chunk) {
      EXPECT_NE(nullptr, chunk) << definition;
      if (chunk != nullptr) *status = method(chunk);
      TavloRTChunk* every = item->DefineChunk("Paragraph *");
      return every != nullptr ? every->GetCount("Paragraph") : -2;
    });
  }

  // GetCount of the kind on a chunk of the definition.
  int Count(const BodyMaker& body, const char* definition, const char* kind) {
    return WithChunk(body, definition,
                     [&](TavloRTItem*, TavloRTChunk* chunk) { return chunk != nullptr ? chunk->GetCount(kind) : -2; });
  }

  // Exists on a chunk of the definition.
  int Exists(const BodyMaker& body, const char* definition) {
    return WithChunk(body, definition,
                     [](TavloRTItem*, TavloRTChunk* chunk) { return chunk != nullptr ? chunk->Exists() : -2; });
  }

  // GetText of a chunk of the definition, the runs parted by `separator`; the status the chunk keeps.
  std::string Text(const BodyMaker& body, const char* definition, const char* separator = "|",
                   RTStatus* status = nullptr) {
    return WithChunk(body, definition, [&](TavloRTItem*, TavloRTChunk* chunk) {
      EXPECT_NE(nullptr, chunk) << definition;
      std::string text;
      if (chunk == nullptr) return text;
      std::vector<char> buffer(70000, '\0');
      chunk->GetText(nullptr, buffer.data(), buffer.size(), 1, separator);
      text = buffer.data();
      if (status != nullptr) *status = chunk->Status;
      return text;
    });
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

// Rows and columns are numbered by their cells' own numbers, not counted: a cell written after a
// merged one that covers the next column is the column after that, and a table nested in a cell has
// rows and columns of its own, none of the table around it.
TEST_F(ChunkOracleTest, RowsAndColumnsAreTheCellsOwnNumbers) {
  testsupport::Records cells;
  cells.PabDef(1).PabRef(1).Text("before").Par().PabRef(1).TableBegin();
  cells.Cell(0, 0).PabRef(1).Text("m12").Cell(0, 2).PabRef(1).Text("x3");
  cells.Cell(1, 0).PabRef(1).Text("y1").Cell(1, 1).PabRef(1).Text("y2").Cell(1, 2).PabRef(1).Text("y3");
  cells.TableEnd().Par().PabRef(1).Text("after");
  const BodyMaker merged = Fixture(cells);
  const BodyMaker nested = Html(
      "<html><body><table><tr><td>a1<table><tr><td>b1</td></tr><tr><td>b2</td></tr></table></td>"
      "<td>a2</td></tr></table><p>after</p></body></html>");
  struct Case {
    const BodyMaker* Body;
    const char* Definition;
    std::set<std::string> Cells;
  };
  const Case cases[] = {
      {&merged, "Table 1; Column 1", {"m12", "y1"}},
      {&merged, "Table 1; Column 2", {"y2"}},
      {&merged, "Table 1; Column 3", {"x3", "y3"}},
      {&merged, "Table 1; Row 1; Column 3", {"x3"}},
      {&merged, "Table 1; Row 2", {"y1", "y2", "y3"}},
      {&nested, "Table 1; Row 1", {"a1", "b1", "b2", "a2"}},
      {&nested, "Table 1; Row 2", {}},
      {&nested, "Table 1; Column 1", {"a1", "b1", "b2"}},
      {&nested, "Table 1; Column 2", {"a2"}},
      {&nested, "Table 2; Row 2", {"b2"}},
      {&nested, "Table 2; Row 1", {"b1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    const Outcome bold = Run(*c.Body, c.Definition, kBold);
    EXPECT_EQ(c.Cells, BoldTexts(bold.Lines)) << Joined(bold.Lines);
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

// A Before clause of tables or rows is answered from the index of instances, which looks ahead at
// nothing: after Everything it selects what it selects without it, on a body of few tables and of many.
TEST_F(ChunkOracleTest, LookingAheadForABeforeElementGrowsWithTheBody) {
  auto bolded = [&](int tables, const char* definition) {
    std::string html = "<html><body>";
    for (int t = 0; t < tables; ++t)
      html += "<table><tr><td>x</td></tr><tr><td>y</td></tr><tr><td>z</td></tr></table><p>p</p>";
    html += "</body></html>";
    const Outcome bold = Run(Html(html), definition, kBold);
    EXPECT_EQ(kRTOk, bold.Status);
    return bold.Attributes;
  };
  for (int tables : {20, 200}) {
    SCOPED_TRACE(tables);
    for (const char* definition : {"Before Table 40", "Before Table 900", "Table *; Before Row 2"}) {
      SCOPED_TRACE(definition);
      const std::vector<uint8_t> plain = bolded(tables, definition);
      EXPECT_EQ(plain, bolded(tables, (std::string("Everything; ") + definition).c_str()));
      // Before a table the body lacks nothing is bold; before the 40th of 200, the 39 tables' words.
      const size_t bold = static_cast<size_t>(std::count_if(plain.begin(), plain.end(),
                                                            [](uint8_t a) { return (a & kAttrBold) != 0; }));
      if (std::string(definition) == "Before Table 40") {
        EXPECT_EQ(tables >= 40 ? 39u * 4u : 0u, bold);
      } else if (std::string(definition) == "Before Table 900") {
        EXPECT_EQ(0u, bold);
      }
    }
  }
}

// A call that names the first instances reads the body only as far as its selection ends, and no
// later clause can need more: the records the index reads do not grow with what follows. A call that
// names every instance, or what lies after one, reads the whole body.
TEST_F(ChunkOracleTest, TheIndexReadsTheBodyOnlyAsFarAsTheSelectionEnds) {
  // The characters the definition made bold on a body of `units` paragraphs of two runs, each
  // followed by a table of two rows; the records the index read for it.
  auto made = [&](int units, const char* definition, std::string* bold) {
    std::string html = "<html><body>";
    for (int u = 0; u < units; ++u)
      html += "<p>p" + std::to_string(u) + " <i>i" + std::to_string(u) +
              "</i></p><table><tr><td>x</td><td>y</td></tr><tr><td>z</td><td>w</td></tr></table>";
    html += "</body></html>";
    const Outcome plain = Run(Html(html), nullptr, kBold);
    const uint64_t before = RecordsIndexed();
    const Outcome outcome = Run(Html(html), definition, kBold);
    const uint64_t read = RecordsIndexed() - before;
    EXPECT_EQ(kRTOk, outcome.Status);
    EXPECT_EQ(plain.Words, outcome.Words);
    bold->clear();
    for (size_t i = 0; i < outcome.Words.size() && i < plain.Attributes.size(); ++i)
      if (outcome.Attributes[i] != plain.Attributes[i]) *bold += outcome.Words[i];
    return read;
  };
  struct Case {
    const char* Definition;
    bool Stops;
    const char* Bold;  // on the shorter body
  };
  const Case cases[] = {
      // The import opens the first paragraph with an empty run, and ends it with an empty paragraph.
      {"Text 1-2", true, "p0"},
      {"Text 3", true, "i0"},
      {"Paragraph 1", true, "p0i0"},
      {"Paragraph 1; Text 3", true, "i0"},
      {"Paragraph 3", true, "x"},
      {"Table 1; Row 2", true, "zw"},
      {"Table 2; Row 1; Column 2", true, "y"},
      {"Paragraph 'z' 1", true, "z"},
      {"Before Paragraph 3", true, "p0i0"},
      {"Text *", false, ""},
      {"After Paragraph 2", false, ""},
      {"Paragraph 'nowhere' 1", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    std::string fewBold;
    std::string manyBold;
    const uint64_t few = made(5, c.Definition, &fewBold);
    const uint64_t many = made(50, c.Definition, &manyBold);
    EXPECT_GT(few, 0u);
    if (c.Stops) {
      EXPECT_EQ(few, many);
      EXPECT_EQ(c.Bold, fewBold);
      EXPECT_EQ(fewBold, manyBold);
    } else {
      EXPECT_GT(many, 5 * few);
    }
  }
}

// A removal reads the body's instances once: the records its index reads are those a change of the
// same definition reads, and what it takes is what that change changes (the rows and tables the
// selection holds whole go, the cells of a row it cuts stay, emptied).
TEST_F(ChunkOracleTest, ARemovalReadsItsSelectionOnce) {
  std::string html = "<html><body>";
  for (int u = 0; u < 3; ++u)
    html += "<p>p" + std::to_string(u) + " <i>i" + std::to_string(u) +
            "</i></p><table><tr><td>x</td><td>y</td></tr><tr><td>z</td><td>w</td></tr></table>";
  html += "</body></html>";
  const BodyMaker body = Html(html);
  struct Case {
    const char* Definition;
    const char* Left;  // the characters of the runs the removal leaves
  };
  const Case cases[] = {
      {"Paragraph *", ""},
      {"Table 2", "p0i0xyzwp1i1p2i2xyzw"},
      {"Table 1; Row 2", "p0i0xyp1i1xyzwp2i2xyzw"},
      {"Table 3; Column 1", "p0i0xyzwp1i1xyzwp2i2yw"},
      {"Text 3", "p0xyzwp1i1xyzwp2i2xyzw"},
      {"Paragraph 2-3", "p0i0yzwp1i1xyzwp2i2xyzw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    uint64_t before = RecordsIndexed();
    Run(body, c.Definition, kBold);
    const uint64_t changing = RecordsIndexed() - before;
    before = RecordsIndexed();
    const Outcome removed = Run(body, c.Definition, kRemove);
    const uint64_t removing = RecordsIndexed() - before;
    EXPECT_EQ(kRTOk, removed.Status);
    EXPECT_GT(changing, 0u);
    EXPECT_EQ(changing, removing);
    std::string left;
    for (const std::string& word : removed.Words) left += word;
    EXPECT_EQ(c.Left, left);
  }
}

// A text answer reads the body's records from the note only as far as its walk needs them: the
// records loaded for a call that names the first instances do not grow with what follows, and what
// it answers is what a whole body answers.
TEST_F(ChunkOracleTest, ATextAnswerLoadsTheBodyOnlyAsFarAsItsSelection) {
  // Small steps; both bodies are longer than the records a walk keeps read ahead.
  SetRecordLoadStep(4);
  auto body = [](int units) {
    std::string html = "<html><body>";
    for (int u = 0; u < units; ++u)
      html += "<p>p" + std::to_string(u) + " <i>i" + std::to_string(u) +
              "</i></p><table><tr><td>x</td><td>y</td></tr><tr><td>z</td><td>w</td></tr></table>";
    return Html(html + "</body></html>");
  };
  auto loaded = [&](int units, const char* definition, std::string* text) {
    const BodyMaker made = body(units);
    const uint64_t before = RecordsLoaded();
    *text = Text(made, definition);
    return RecordsLoaded() - before;
  };
  struct Case {
    const char* Definition;
    bool Stops;
    const char* Answer;  // on the shorter body
  };
  const Case cases[] = {
      {"Text 1-2", true, "p0 "},
      {"Paragraph 1", true, "p0 |i0"},
      {"Table 1; Row 2", true, "z|w"},
      {"Paragraph 'z' 1", true, "z"},
      {"Text *", false, ""},
      {"After Paragraph 2", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    std::string few;
    std::string many;
    const uint64_t fewRecords = loaded(20, c.Definition, &few);
    const uint64_t manyRecords = loaded(200, c.Definition, &many);
    EXPECT_GT(fewRecords, 0u);
    if (c.Stops) {
      EXPECT_EQ(fewRecords, manyRecords);
      EXPECT_EQ(c.Answer, few);
      EXPECT_EQ(few, many);
    } else {
      EXPECT_GT(manyRecords, 5 * fewRecords);
    }
  }
  SetRecordLoadStep(0);
}

// Read a record at a time, every answer and status is the one of the body read whole, on bodies with
// tables, sections, hotspots, fields and links, and on one long enough to be read in many steps.
TEST_F(ChunkOracleTest, ATextAnswerReadInStepsIsTheWholeBodysAnswer) {
  std::string html = "<html><body>";
  for (int u = 0; u < 40; ++u)
    html += "<p>p" + std::to_string(u) + " <b>b</b> <a href=\"http://example.com/" + std::to_string(u) +
            "\">the link</a></p><table><tr><td>x<br>y</td><td><i>z</i></td></tr></table><ul><li>the item</li></ul>";
  html += "</body></html>";
  std::vector<std::pair<std::string, BodyMaker>> bodies = {{"imported", Html(html)}};
  // Elements far longer than the records a step reads ahead: a cell, a link and a quote of hundreds.
  std::string large = "<html><body><p>lead</p><table><tr><td>";
  for (int u = 0; u < 400; ++u) large += "<p>c" + std::to_string(u) + " <b>b</b></p>";
  large += "</td><td>z</td></tr></table><p><a href=\"http://example.com/\">";
  for (int u = 0; u < 400; ++u) large += "<b>l" + std::to_string(u) + "</b> <i>i</i> ";
  large += "</a> tail</p><blockquote>";
  for (int u = 0; u < 300; ++u) large += "<div>q" + std::to_string(u) + "</div>";
  large += "</blockquote><p>end</p></body></html>";
  bodies.emplace_back("large elements", Html(large));
  // Look-aheads far longer than the records a step reads ahead: empty runs between the halves of a
  // searched word, definitions before a paragraph's reference, records between a BEGIN and the run it
  // wraps, and records before the next run with text.
  testsupport::Records far;
  far.PabDef(1).PabRef(1).Text("lead").Par().PabRef(1).Text("t");
  for (int u = 0; u < 400; ++u) far.Text("");
  far.Text("he word").Par();
  for (uint16_t id = 2; id < 402; ++id) far.PabDef(id);
  far.PabRef(1).Text("after the definitions").Par().PabRef(1).Begin(kSigTextRun);
  for (int u = 0; u < 400; ++u) far.Color(1, 2, 3);
  far.Text("wrapped").End(kSigTextRun).Par().PabRef(1);
  for (int u = 0; u < 400; ++u) far.Color(1, 2, 3).Text("");
  far.Text("the last").Par();
  bodies.emplace_back("far look-aheads", Fixture(far));
  for (const char* sample : {"tables.cd", "navigation.cd", "editor.cd", "controls.cd", "edited.cd", "links.cd"})
    bodies.emplace_back(sample, Sample(sample));
  const char* const definitions[] = {"NonBlankText 2", "NonBlankText 4", "Paragraph 'the word' 1",
                                     "Text 1",       "Text 3",         "Text *",          "Paragraph 2",
                                     "Paragraph 3-4", "Table 1",       "Table 1; Row 2",  "Table 2; Row 1; Column 2",
                                     "Section 1",     "Inside Section 1", "Hotspot 1",    "Before Paragraph 3",
                                     "Paragraph 'the' 1", "Text 0",     "Paragraph 900", "Paragraph 30",
                                     "Table 25; Row 1; Column 2", "Text 200",  "Hotspot 30",
                                     "Table 1; Row 1; Column 2", "Inside Hotspot 1"};
  for (const auto& [name, body] : bodies) {
    SCOPED_TRACE(name);
    for (const char* definition : definitions) {
      SCOPED_TRACE(definition);
      RTStatus wholeStatus = 0;
      RTStatus stepStatus = 0;
      SetRecordLoadStep(UINT32_MAX);
      const std::string whole = Text(body, definition, "|", &wholeStatus);
      SetRecordLoadStep(1);
      const std::string steps = Text(body, definition, "|", &stepStatus);
      SetRecordLoadStep(0);
      EXPECT_EQ(whole, steps);
      EXPECT_EQ(wholeStatus, stepStatus);
    }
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

// "*" of a kind whose instances follow each other is marked while the walk closes them, a batch at a
// time: on a body of more instances than a batch, with runs that show nothing between them, "*" takes
// what the range of all of them takes, and every instance once.
TEST_F(ChunkOracleTest, EveryInstanceIsTheRangeOfAllOfThem) {
  testsupport::Records r;
  r.PabDef(1).PabRef(1);
  const testsupport::FontId bold{1, 1, 0, 10};
  for (int i = 0; i < 400; ++i) {
    r.Text(i % 3 == 0 ? "a" : "b").Text("c", bold).Graphic();
    if (i % 7 == 0) r.Begin(0xFF85).End(0xFF85);  // a bracket with no run in it
    if (i % 50 == 49) r.Par().PabRef(1);
  }
  const BodyMaker body = Fixture(r);
  struct Case {
    const char* Every;
    const char* Range;
    const char* Kind;
    int Count;
  };
  const Case cases[] = {{"Text *", "Text 1-2000", "Text", 800},
                        {"Graphic *", "Graphic 1-2000", "Graphic", 400},
                        {"StylizedText *", "StylizedText 1-2000", "StylizedText", 800},
                        {"Text 'a' *", "Text 'a' 1-2000", "Text", 134},
                        {"Record *", "Record 1-9000", "Record", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Every);
    EXPECT_EQ(Text(body, c.Range), Text(body, c.Every));
    const int count = Count(body, c.Every, c.Kind);
    EXPECT_EQ(Count(body, c.Range, c.Kind), count);
    if (c.Count > 0) {
      EXPECT_EQ(c.Count, count);
    }
    const Outcome bold = Run(body, c.Every, kBold);
    EXPECT_EQ(Run(body, c.Range, kBold).Lines, bold.Lines);
    const Outcome removed = Run(body, c.Every, kRemove);
    const Outcome rangeRemoved = Run(body, c.Range, kRemove);
    EXPECT_EQ(rangeRemoved.Lines, removed.Lines);
    EXPECT_EQ(rangeRemoved.Pictures, removed.Pictures);
  }
  std::string runs = Text(body, "Text *", "|");
  EXPECT_EQ(800u, static_cast<size_t>(std::count(runs.begin(), runs.end(), '|')) + 1);
  EXPECT_EQ(0u, Run(body, "Graphic *", kRemove).Pictures);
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


// ---------------------------------------------------------------------------------------------
// Bodies where elements nest: the singles of a kind cover the body without overlap (paragraphs) or
// each take their own element; a range, a list and "*" take what their singles take together; a
// context takes nothing outside its instance. Judged by the words a removal takes, read back from the
// stored records.

// The characters a change of font reached: where the attributes differ (the text stays as it was).
std::set<size_t> Reached(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  std::set<size_t> out;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i)
    if (before[i] != after[i]) out.insert(i);
  return out;
}

// Whether `after` is `before` with some characters taken out.
bool IsTakenFrom(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  size_t j = 0;
  for (size_t i = 0; i < before.size() && j < after.size(); ++i)
    if (before[i] == after[j]) ++j;
  return j == after.size();
}

const Method kStrike = [](TavloRTChunk* c) { return c->ChangeFont("+Strikethrough", "", 0); };

size_t Tags(const std::vector<std::string>& lines, const char* tag) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), std::string(tag)));
}

std::pair<std::set<size_t>, size_t> ChunkOracleTest::Reach(const BodyCase& body, const Outcome& original,
                                                           const std::string& definition) {
  SCOPED_TRACE(std::string(body.Name) + ": " + definition);
  const Outcome struck = Run(body.Make, definition.c_str(), kStrike);
  EXPECT_EQ(kRTOk, struck.Status);
  EXPECT_EQ(original.Words, struck.Words);
  const std::set<size_t> chosen = Reached(original.Attributes, struck.Attributes);
  const Outcome removed = Run(body.Make, definition.c_str(), kRemove);
  EXPECT_EQ(kRTOk, removed.Status);
  EXPECT_EQ(Tags(removed.Lines, "<table>"), Tags(removed.Lines, "</table>")) << Joined(removed.Lines);
  EXPECT_TRUE(IsTakenFrom(original.Words, removed.Words)) << Joined(removed.Lines);
  EXPECT_EQ(original.Words.size() - chosen.size(), removed.Words.size()) << Joined(removed.Lines);
  return {chosen, original.Pictures - removed.Pictures};
}

// An editor-shaped body where elements nest: a paragraph holding a table, a layer and a section, a
// hotspot in a hotspot, definitions right after each paragraph marker.
testsupport::Records NestedEditorBody() {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("title");
  r.Par().PabDef(2).PabRef(2).Text("holder one");
  r.PreTable().TableBegin().Cell(0, 0).PabRef(1).Text("cellA").Cell(0, 1).PabRef(1).Text("cellB");
  r.Cell(1, 0).PabRef(1).Text("cellC").Cell(1, 1).PabRef(1).Text("cellD").TableEnd();
  r.Par().PabRef(1).Text("after table");
  r.Par().PabRef(1).Text("holder two");
  r.Begin(0x006C).Record(0x006C, std::vector<uint8_t>(20, 0));
  r.Par().PabDef(3).PabRef(3).Text("layered").End(0x006C);
  r.Par().PabRef(1).Text("holder three");
  r.Begin(0xFFAD).Record(0xFFAD, {12, 0, 0, 0, 0, 0, 0, 0});
  r.Par().PabRef(1).Text("sectioned");
  r.Par().PabRef(1).Text("more sectioned").Byte(0xAE).End(0x00AE);
  r.Par().PabRef(1).Text("outer");
  r.Begin(0xFFAD).Record(0xFFAD, {12, 0, 0, 0, 0, 0, 0, 0}).Text("hot");
  r.Begin(0xFFAD).Record(0xFFAD, {12, 0, 0, 0, 0, 0, 0, 0}).Text("inner").Byte(0xAE).End(0x00AE);
  r.Text("spot").Byte(0xAE).End(0x00AE);
  r.Par().PabRef(1).Text("last words");
  return r;
}

// A collapsible section as the editor writes it (its head paragraph, the bracketed section hotspot
// with its title bar), holding a paragraph, a table of buttons and a closing paragraph.
void AddSectionOfButtons(testsupport::Records& r, const std::string& name) {
  r.Par().PabDef(2).PabRef(2).Text("");
  r.Begin(0xFFAD).Record(0xFFAD, {12, 0, 0, 0, 0, 0, 0, 0});
  r.Begin(0xFFAC).SectionBar(0, {}, name + " title").Color(0, 0, 0).End(0xFFAC).Text("");
  r.Par().PabRef(1).Text(name + " opens");
  r.Par().PabRef(1).PreTable().TableBegin();
  for (uint8_t cell = 0; cell < 4; ++cell) {
    const std::string label = name + " button " + std::to_string(cell + 1);
    r.Cell(cell / 2, cell % 2).PabRef(1).Text("press ");
    r.Begin(0xFFAD).Record(0xFFAD, {3, 0, 0, 0, 0, 0, 0, 0}).Text(label).Byte(0xAE).End(0x00AE);
  }
  r.TableEnd();
  r.Par().PabRef(1).Text(name + " closes").Byte(0xAE).End(0x00AE);
}

// An editor-written body of two sections, each holding a table of buttons, and text between them.
testsupport::Records SectionsOfButtonsBody() {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("heading");
  AddSectionOfButtons(r, "one");
  r.Par().PabRef(1).Text("between");
  AddSectionOfButtons(r, "two");
  r.Par().PabRef(1).Text("the end");
  return r;
}

std::vector<BodyCase> NestedBodies() {
  return {{"gallery.cd", Sample("gallery.cd")},
          {"layout.cd", Sample("layout.cd")},
          {"navigation.cd", Sample("navigation.cd")},
          {"tables.cd", Sample("tables.cd")},
          {"edited.cd", Sample("edited.cd")},
          {"nested editor", Fixture(NestedEditorBody())},
          {"sections of buttons", Fixture(SectionsOfButtonsBody())}};
}

// For every kind and body: the characters each single reaches (a change of font, read back from the
// records); "*", ranges and lists drawn by a seeded generator reach exactly their singles' together;
// the paragraphs' singles reach every character once; a context reaches only what its instance does;
// a removal takes exactly as many characters (and pictures) as its selection holds and leaves every
// table whole.
TEST_F(ChunkOracleTest, OnNestedBodiesListsAreTheirSinglesAndSinglesCoverTheBody) {
  const char* const kinds[] = {"Paragraph", "Table", "Layer", "Section", "Hotspot", "Text", "Graphic"};
  std::mt19937 random(71);
  for (const BodyCase& body : NestedBodies()) {
    const Outcome original = Run(body.Make, nullptr, kBold);
    const std::vector<std::string>& lines = original.Lines;
    auto reached = [&](const std::string& definition) {
      return Reach(body, original, definition);
    };
    for (const char* kind : kinds) {
      const int count = Count(body.Make, (std::string(kind) + " *").c_str(), kind);
      SCOPED_TRACE(std::string(body.Name) + ": " + kind + " count " + std::to_string(count) + "; " + Joined(lines));
      ASSERT_GE(count, 0);
      const int singlesTried = std::min(count, 12);
      std::vector<std::set<size_t>> singles(1);
      for (int n = 1; n <= singlesTried; ++n) singles.push_back(reached(std::string(kind) + " " + std::to_string(n)).first);
      const auto past = reached(std::string(kind) + " " + std::to_string(count + 1));
      EXPECT_TRUE(past.first.empty());
      EXPECT_EQ(0u, past.second);
      if (std::string(kind) == "Paragraph" && count <= 12) {
        size_t total = 0;
        for (const std::set<size_t>& one : singles) total += one.size();
        EXPECT_EQ(original.Words.size(), total) << "the singles reach some characters twice or some never";
        const auto all = reached("Paragraph *");
        EXPECT_EQ(original.Words.size(), all.first.size());
        EXPECT_EQ(original.Pictures, all.second);
      }
      if (std::string(kind) == "Graphic") {
        EXPECT_EQ(original.Pictures, reached("Graphic *").second);
      }
      if (count == 0 || count > 12) continue;
      auto together = [&](const std::vector<int>& numbers) {
        std::set<size_t> out;
        for (int n : numbers) out.insert(singles[n].begin(), singles[n].end());
        return out;
      };
      std::vector<int> all;
      for (int n = 1; n <= count; ++n) all.push_back(n);
      EXPECT_EQ(together(all), reached(std::string(kind) + " *").first);
      for (int draw = 0; draw < 3; ++draw) {
        const int a = 1 + static_cast<int>(random() % count);
        const int b = 1 + static_cast<int>(random() % count);
        const int from = std::min(a, b), to = std::max(a, b);
        std::vector<int> range;
        for (int n = from; n <= to; ++n) range.push_back(n);
        const std::string text = from == to ? std::to_string(from) : std::to_string(from) + "-" + std::to_string(to);
        EXPECT_EQ(together(range), reached(std::string(kind) + " " + text).first);
        if (a != b) {
          EXPECT_EQ(together({a, b}), reached(std::string(kind) + " " + std::to_string(a) + "," + std::to_string(b)).first);
        }
      }
      // A context keeps the next clause inside its instance.
      if (std::string(kind) != "Paragraph" && std::string(kind) != "Text") {
        for (int n = 1; n <= std::min(count, 3); ++n) {
          const std::string context = std::string(kind) + " " + std::to_string(n) + "; ";
          for (const char* inner : {"Paragraph *", "Text *", "Paragraph 1-2"}) {
            const std::set<size_t> within = reached(context + inner).first;
            EXPECT_TRUE(std::includes(singles[n].begin(), singles[n].end(), within.begin(), within.end()))
                << context << inner;
          }
        }
      }
    }
  }
}

// The faults as a caller met them, with `tavlo chunk` on the samples.
TEST_F(ChunkOracleTest, NestedParagraphsAreCountedWhereTheyBegin) {
  struct Case {
    const char* Sample;
    const char* Definition;
    std::vector<std::string> Left;  // the texts the removal leaves
  };
  const Case cases[] = {
      {"gallery.cd", "Paragraph 3,5",
       {"Gallery of the harbour", "The flags, framed:", "Opening hours: 10 to 18", "Enjoy the pictures!"}},
      {"layout.cd", "Paragraph 2-3",
       {"Harbour festival", "[pic]Boats, music and food stalls line the quay from noon until midnight.",
        "[pic]The map shows where the stages are.", "See you there!"}},
      {"layout.cd", "Layer 1; Paragraph *",
       {"Harbour festival", "The festival opens on Saturday at the old harbour.",
        "[pic]Boats, music and food stalls line the quay from noon until midnight.",
        "[pic]The map shows where the stages are.", "See you there!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Sample) + ": " + c.Definition);
    const Outcome removed = Run(Sample(c.Sample), c.Definition, kRemove);
    EXPECT_EQ(kRTOk, removed.Status);
    EXPECT_EQ(c.Left, Texts(removed.Lines)) << Joined(removed.Lines);
  }
  // A section's paragraphs end where the section does: what follows it stays.
  const Outcome section = Run(Sample("navigation.cd"), "Section 1; Paragraph *", kRemove);
  const std::vector<std::string> left = Texts(section.Lines);
  for (const char* kept : {"Thanks, the dates work for me.", "Rooms by weekday:", "Kind regards, Ana"})
    EXPECT_NE(left.end(), std::find(left.begin(), left.end(), kept)) << kept << ": " << Joined(section.Lines);
  for (const char* gone : {"Kick-off on 3 March, review on 28 April.", "Dates may move by a week."})
    EXPECT_EQ(left.end(), std::find(left.begin(), left.end(), gone)) << gone << ": " << Joined(section.Lines);

  // Every hotspot takes the text appended to it, the one inside another too.
  const Outcome appended =
      Run(Sample("navigation.cd"), "Hotspot *", [](TavloRTChunk* c) { return c->AppendText("zz", 2, ""); });
  size_t marks = 0;
  for (const std::string& line : appended.Lines)
    for (size_t at = line.find("zz"); at != std::string::npos; at = line.find("zz", at + 2)) ++marks;
  EXPECT_EQ(7u, marks) << Joined(appended.Lines);
  EXPECT_EQ(7, Count(Sample("navigation.cd"), "Hotspot *", "Hotspot"));
}

// A range and a list count over all their instances, as "*" does; after "*" or a range a sub-clause is
// numbered from 1 in each instance.
TEST_F(ChunkOracleTest, CountsRunOverEveryInstanceOfARange) {
  EXPECT_EQ(6, Count(Sample("gallery.cd"), "Paragraph 1-6", "Paragraph"));
  EXPECT_EQ(6, Count(Sample("gallery.cd"), "Paragraph 1-65535", "Paragraph"));
  EXPECT_EQ(3, Count(Sample("gallery.cd"), "Paragraph 1,3,5", "Paragraph"));
  EXPECT_EQ(6, Count(Sample("gallery.cd"), "Paragraph *", "Paragraph"));
  const BodyMaker paragraphs = Html("<html><body><p>a1 <b>a2</b></p><p>b1 <b>b2</b></p><p>c1</p></body></html>");
  // The import writes an empty run first in each paragraph: the second run is the first word.
  const Outcome star = Run(paragraphs, "Paragraph *; Text 2", kRemove);
  const Outcome range = Run(paragraphs, "Paragraph 1-99; Text 2", kRemove);
  EXPECT_EQ(range.Lines, star.Lines);
  EXPECT_EQ((std::vector<std::string>{"a2", "b2"}), Texts(star.Lines)) << Joined(star.Lines);
}

// Table 3 of tables.cd holds a table in a cell; its paragraphs are every one of the table's, the text
// after the nested table included.
TEST_F(ChunkOracleTest, TheParagraphsOfATableHoldingATableAreAllOfThem) {
  const Outcome bold = Run(Sample("tables.cd"), "Table 3; Paragraph *", kBold);
  const std::set<std::string> texts = BoldTexts(bold.Lines);
  EXPECT_EQ(1u, texts.count("Bring an apron to every course.")) << Joined(bold.Lines);
  EXPECT_EQ(1u, texts.count("Yard")) << Joined(bold.Lines);
}

// A relation selects nothing where nothing lies, and Exists answers 0 then: after the last run of a
// paragraph, inside a text run (a found fault: Remove moved "three" into the cell or glued "two" to
// "one"). After a paragraph that holds a section lie the section's paragraphs.
TEST_F(ChunkOracleTest, RelationsSelectNothingWhereNothingLies) {
  const BodyMaker page = Html("<p>one</p><table border=\"1\"><tr><td>two</td></tr></table><p>three</p>");
  struct Case {
    BodyMaker Body;
    const char* Definition;
  };
  const Case cases[] = {{Sample("letter.cd"), "Paragraph 4; After Text 1"},
                        {page, "Inside Text 2"},
                        {page, "Inside Text 5"},
                        {page, "Inside Text *"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    EXPECT_EQ(0, Exists(c.Body, c.Definition));
    const std::vector<std::string> before = Run(c.Body, nullptr, kBold).Lines;
    const Outcome removed = Run(c.Body, c.Definition, kRemove);
    EXPECT_EQ(kRTOk, removed.Status);
    EXPECT_EQ(before, removed.Lines);
  }
  // A list finds a target exactly where one of its singles does.
  for (const char* inner : {"Before Text 2", "After Text 1", "Text 2"}) {
    const std::string list = std::string("Paragraph 3-4; ") + inner;
    const int any = std::max(Exists(page, (std::string("Paragraph 3; ") + inner).c_str()),
                             Exists(page, (std::string("Paragraph 4; ") + inner).c_str()));
    EXPECT_EQ(any, Exists(page, list.c_str())) << list;
  }
  const Outcome after = Run(Sample("navigation.cd"), "After Paragraph 3", kRemove);
  const std::vector<std::string> left = Texts(after.Lines);
  EXPECT_NE(left.end(), std::find(left.begin(), left.end(), "Project links")) << Joined(after.Lines);
  EXPECT_EQ(left.end(), std::find(left.begin(), left.end(), "Kick-off on 3 March, review on 28 April."))
      << Joined(after.Lines);
}

// Relations to rows and columns cut the table's cells: before the first row, after the last row or
// column nothing lies (the text after the table, or after a nested table in a cell, stays), and Ends
// With a row of a one-column table takes the rows up to it.
TEST_F(ChunkOracleTest, NothingLiesBeyondATablesFirstAndLastRow) {
  const BodyMaker plain = Html(
      "<p>before</p><table border=\"1\"><tr><td>a1</td><td>a2</td><td>a3</td></tr><tr><td>b1</td><td>b2</td>"
      "<td>b3</td></tr><tr><td>c1</td><td>c2</td><td>c3</td></tr></table><p>after</p>");
  const BodyMaker column = Html("<table border=\"1\"><tr><td>r1</td></tr><tr><td>r2</td></tr><tr><td>r3</td></tr></table>");
  struct Case {
    BodyMaker Body;
    const char* Definition;
    std::set<std::string> Bold;  // the texts a change of font reaches
  };
  const Case cases[] = {
      {plain, "Table 1; After Row 3", {}},
      {plain, "Table 1; Before Row 1", {}},
      {plain, "Table 1; Row 2; After Column 3", {}},
      {plain, "Table 1; After Row 2", {"c1", "c2", "c3"}},
      {plain, "Table 1; Row 2; After Column 1", {"b2", "b3"}},
      {column, "Table 1; Ends With Row 1", {"r1"}},
      {Sample("tables.cd"), "Table 4; After Row 1", {}},
      {Sample("tables.cd"), "Table 1; Before Row 1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    EXPECT_EQ(c.Bold.empty() ? 0 : 1, Exists(c.Body, c.Definition));
    const Outcome bold = Run(c.Body, c.Definition, kBold);
    EXPECT_EQ(kRTOk, bold.Status);
    const std::set<std::string> reached = BoldTexts(bold.Lines);
    std::set<std::string> changed;
    const std::vector<std::string> before = Run(c.Body, nullptr, kBold).Lines;
    const std::set<std::string> wasBold = BoldTexts(before);
    for (const std::string& t : reached)
      if (wasBold.count(t) == 0) changed.insert(t);
    EXPECT_EQ(c.Bold, changed) << Joined(bold.Lines);
    if (c.Bold.empty()) {
      const Outcome removed = Run(c.Body, c.Definition, kRemove);
      EXPECT_EQ(before, removed.Lines);
    }
  }
}

// A property over generated bodies (paragraphs of runs, a table, pictures; seeded, so every run tries
// the same) and random definitions over the grammar: a range, a list or "*" reaches exactly what its
// singles reach together, with or without a relation or a context, and a removal takes as many
// characters as the selection reaches and leaves every table whole.
TEST_F(ChunkOracleTest, GeneratedBodiesAndDefinitionsKeepListsTheirSingles) {
  std::mt19937 random(7101);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const relations[] = {"", "", "Before ", "After ", "Starts With ", "Ends With ", "Outside "};
  const char* const kinds[] = {"Paragraph", "Text", "Graphic", "Table"};
  int word = 0;
  for (int body = 0; body < 8; ++body) {
    testsupport::Records r;
    r.PabDef(1).PabRef(1).Text("w" + std::to_string(word++));
    const int paragraphs = 2 + pick(4);
    const int tableAt = pick(paragraphs + 1);
    for (int p = 0; p < paragraphs; ++p) {
      if (p == tableAt) {
        r.Par().PabRef(1).TableBegin();
        const int rows = 1 + pick(3), columns = 1 + pick(3);
        for (int row = 0; row < rows; ++row)
          for (int column = 0; column < columns; ++column)
            r.Cell(static_cast<uint8_t>(row), static_cast<uint8_t>(column)).PabRef(1).Text("w" + std::to_string(word++));
        r.TableEnd();
      }
      r.Par().PabRef(1);
      for (int run = 1 + pick(3); run > 0; --run) {
        if (pick(4) == 0) r.Graphic();
        r.Text("w" + std::to_string(word++) + " ");
      }
    }
    const BodyMaker made = Fixture(r);
    const Outcome original = Run(made, nullptr, kBold);
    auto reached = [&](const std::string& definition) {
      SCOPED_TRACE(definition + " on " + Joined(original.Lines));
      const Outcome struck = Run(made, definition.c_str(), kStrike);
      EXPECT_EQ(kRTOk, struck.Status);
      const std::set<size_t> chosen = Reached(original.Attributes, struck.Attributes);
      const Outcome removed = Run(made, definition.c_str(), kRemove);
      EXPECT_EQ(kRTOk, removed.Status);
      EXPECT_EQ(Tags(removed.Lines, "<table>"), Tags(removed.Lines, "</table>")) << Joined(removed.Lines);
      EXPECT_TRUE(IsTakenFrom(original.Words, removed.Words)) << Joined(removed.Lines);
      EXPECT_EQ(original.Words.size() - chosen.size(), removed.Words.size()) << Joined(removed.Lines);
      return chosen;
    };
    for (int d = 0; d < 6; ++d) {
      const char* kind = kinds[pick(4)];
      const std::string relation = relations[pick(7)];
      std::string context;
      switch (pick(5)) {
        case 1: context = "Paragraph " + std::to_string(1 + pick(paragraphs + 1)) + "; "; break;
        case 2: context = "Table 1; "; break;
        case 3: context = "Paragraph *; "; break;
        case 4: context = "Table 1; Row " + std::to_string(1 + pick(2)) + "; "; break;
        default: break;
      }
      const int count = 4;
      const int a = 1 + pick(count), b = 1 + pick(count);
      std::vector<int> numbers;
      std::string list;
      switch (pick(3)) {
        case 0:
          for (int n = std::min(a, b); n <= std::max(a, b); ++n) numbers.push_back(n);
          list = std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b));
          break;
        case 1:
          numbers = {a, b};
          list = std::to_string(a) + "," + std::to_string(b);
          break;
        default:
          for (int n = 1; n <= 6; ++n) numbers.push_back(n);
          list = "1-6";
          break;
      }
      std::set<size_t> together;
      for (int n : numbers) {
        const std::set<size_t> one = reached(context + relation + kind + " " + std::to_string(n));
        together.insert(one.begin(), one.end());
      }
      EXPECT_EQ(together, reached(context + relation + kind + " " + list)) << context + relation + kind + " " + list;
    }
  }
}

// Every edge relation of every table and paragraph of the nested bodies reaches nothing: before the
// first row and after the last row or column of each table, before the first and after the last run
// of each paragraph.
TEST_F(ChunkOracleTest, OnNestedBodiesEveryEdgeRelationReachesNothing) {
  for (const BodyCase& body : NestedBodies()) {
    const Outcome original = Run(body.Make, nullptr, kBold);
    // After a paragraph's last run its own closing records may lie (a section's hotspot end, a layout
    // region's end), or its cell's colour or tab label: a reader sees nothing there, so nothing exists
    // there either.
    auto expectNothing = [&](const std::string& definition) {
      SCOPED_TRACE(std::string(body.Name) + ": " + definition);
      EXPECT_EQ(0, Exists(body.Make, definition.c_str()));
      const Outcome struck = Run(body.Make, definition.c_str(), kStrike);
      EXPECT_EQ(kRTOk, struck.Status);
      EXPECT_EQ(original.Attributes, struck.Attributes);
      const Outcome removed = Run(body.Make, definition.c_str(), kRemove);
      EXPECT_EQ(kRTOk, removed.Status);
      EXPECT_EQ(original.Words, removed.Words);
      EXPECT_EQ(original.Pictures, removed.Pictures);
    };
    const int tables = Count(body.Make, "Table *", "Table");
    for (int t = 1; t <= tables; ++t) {
      const std::string table = "Table " + std::to_string(t);
      const int rows = Count(body.Make, table.c_str(), "Row");
      ASSERT_GT(rows, 0) << body.Name << " " << table;
      expectNothing(table + "; Before Row 1");
      expectNothing(table + "; After Row " + std::to_string(rows));
      const std::string row = table + "; Row " + std::to_string(rows);
      const int columns = Count(body.Make, row.c_str(), "Column");
      if (columns > 0) expectNothing(row + "; After Column " + std::to_string(columns));
    }
    const int paragraphs = Count(body.Make, "Paragraph *", "Paragraph");
    for (int p = 1; p <= paragraphs; ++p) {
      const std::string paragraph = "Paragraph " + std::to_string(p);
      const int runs = Count(body.Make, paragraph.c_str(), "Text");
      if (runs == 0) continue;
      // What a reader sees after the last run: a field behind its label, the frame of a layer or the
      // twisty of a section the paragraph holds (whose paragraphs are ones of their own).
      const std::string after = paragraph + "; After Text " + std::to_string(runs);
      const std::string name = body.Name;
      const bool seen = (name == "tables.cd" && p == 47) || (name == "layout.cd" && p == 2) ||
                        (name == "nested editor" && (p == 8 || p == 10));
      if (seen) {
        EXPECT_EQ(1, Exists(body.Make, after.c_str())) << body.Name << ": " << after;
      } else {
        expectNothing(after);
      }
    }
  }
}

// After the last run of a paragraph that only records showing nothing follow (a hotspot's end, a
// section's end, pass-through HTML's end, the cell's colour or tab label) nothing lies: Exists 0,
// GetText empty, and Remove changes no byte and says it selected nothing (a found fault: Exists
// answered 1 and Remove took the cell's colour).
TEST_F(ChunkOracleTest, OnlyClosingRecordsAfterTheLastRunAreNothing) {
  struct Case {
    BodyMaker Body;
    const char* Paragraph;
    const char* LastRun;  // its last run, "Text N", and the run's text
    const char* LastText;
  };
  const Case cases[] = {{Fixture(NestedEditorBody()), "Paragraph 13", "Text 4", "spot"},
                        {Fixture(NestedEditorBody()), "Paragraph 12", "Text 1", "more sectioned"},
                        {Sample("tables.cd"), "Paragraph 4", "Text 1", "Article"},
                        {Sample("tables.cd"), "Paragraph 48", "Text 1", "<b>Pass-through</b> markup, <i>as written</i>."},
                        {Sample("navigation.cd"), "Paragraph 16", "Text 1", "Pottery in the studio"}};
  for (const Case& c : cases) {
    const std::string last = std::string(c.Paragraph) + "; " + c.LastRun;
    const std::string after = std::string(c.Paragraph) + "; After " + c.LastRun;
    SCOPED_TRACE(after);
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    c.Body(note, &session);
    const std::vector<Rec> before = testsupport::StoredRecords(note, kBody);
    auto* item = new TavloRTItem(&session);
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    char text[128] = "x";
    TavloRTChunk* paragraph = item->DefineChunk(c.Paragraph);
    ASSERT_NE(nullptr, paragraph);
    EXPECT_EQ(std::atoi(c.LastRun + 5), paragraph->GetCount("Text"));
    TavloRTChunk* run = item->DefineChunk(last.c_str());
    ASSERT_NE(nullptr, run);
    run->GetText(nullptr, text, sizeof text, 1, "");
    EXPECT_STREQ(c.LastText, text);
    TavloRTChunk* chunk = item->DefineChunk(after.c_str());
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(0, chunk->Exists());
    EXPECT_EQ(0, chunk->GetText(nullptr, text, sizeof text, 1, " "));
    EXPECT_STREQ("", text);
    EXPECT_EQ(kRTNotFound, chunk->Remove());
    EXPECT_EQ(kRTOk, item->Save());
    const std::vector<Rec> stored = testsupport::StoredRecords(note, kBody);
    ASSERT_EQ(before.size(), stored.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].Bytes, stored[i].Bytes) << i;
    plat::NoteClose(note);
  }
}

// The kinds and relations beyond plain paragraphs, tables and runs, judged as those are: on the nested
// bodies the singles of each kind never reach a character twice, "*", a range and a list reach
// exactly their singles together, a context keeps the clause inside its instance, "Inside X" reaches
// only what X does, and "Everything" all of it (found faults, when the record-by-record router chose
// them: a paragraph list's instance, a run of one style and "Inside Paragraph 3" of a paragraph that
// holds a layer or a section took that element's paragraphs too, and "Section 1; StylizedText *" ran
// past the section).
TEST_F(ChunkOracleTest, RoutedKindsAndRelationsKeepTheSameRules) {
  const char* const kinds[] = {"StylizedText", "RawText", "Record", "NonBlankText", "Field", "Anchor", "ParagraphList"};
  for (const BodyCase& body : NestedBodies()) {
    const Outcome original = Run(body.Make, nullptr, kBold);
    auto reached = [&](const std::string& definition) {
      return Reach(body, original, definition).first;
    };
    auto includes = [](const std::set<size_t>& outer, const std::set<size_t>& inner) {
      return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
    };
    EXPECT_EQ(original.Words.size(), reached("Everything").size()) << body.Name;
    for (const char* kind : kinds) {
      const int count = Count(body.Make, (std::string(kind) + " *").c_str(), kind);
      SCOPED_TRACE(std::string(body.Name) + ": " + kind + " count " + std::to_string(count));
      ASSERT_GE(count, 0);
      const int tried = std::min(count, 6);
      std::vector<std::set<size_t>> singles(1);
      std::set<size_t> together;
      for (int n = 1; n <= tried; ++n) {
        singles.push_back(reached(std::string(kind) + " " + std::to_string(n)));
        for (size_t c : singles.back()) EXPECT_EQ(0u, together.count(c)) << kind << " " << n << " reaches " << c << " again";
        together.insert(singles.back().begin(), singles.back().end());
      }
      EXPECT_TRUE(reached(std::string(kind) + " " + std::to_string(count + 1)).empty());
      if (count == 0) continue;
      if (count <= 6) {
        EXPECT_EQ(together, reached(std::string(kind) + " *"));
      }
      if (tried >= 2) {
        std::set<size_t> two = singles[1];
        two.insert(singles[2].begin(), singles[2].end());
        EXPECT_EQ(two, reached(std::string(kind) + " 1-2"));
        std::set<size_t> ends = singles[1];
        ends.insert(singles[tried].begin(), singles[tried].end());
        EXPECT_EQ(ends, reached(std::string(kind) + " 1," + std::to_string(tried)));
      }
    }
    // A context keeps a routed clause in its instance; Inside an element reaches only what it does.
    for (const char* kind : {"Paragraph", "Table", "Layer", "Section", "Hotspot"}) {
      const int all = Count(body.Make, (std::string(kind) + " *").c_str(), kind);
      const int count = std::min(all, 3);
      std::set<size_t> insides;
      for (int n = 1; n <= count; ++n) {
        const std::string element = std::string(kind) + " " + std::to_string(n);
        const std::set<size_t> whole = reached(element);
        const std::set<size_t> inside = reached("Inside " + element);
        EXPECT_TRUE(includes(whole, inside)) << body.Name << ": Inside " << element;
        insides.insert(inside.begin(), inside.end());
        for (const char* inner : {"NonBlankText *", "Record 1-3", "StylizedText *"})
          EXPECT_TRUE(includes(whole, reached(element + "; " + inner))) << body.Name << ": " << element << "; " << inner;
      }
      if (all >= 1 && all <= 3) {
        EXPECT_EQ(insides, reached("Inside " + std::string(kind) + " *")) << body.Name << ": Inside " << kind << " *";
      }
    }
  }
}

// A paragraph clause with a match text takes the paragraphs whose first run with text holds it, in
// order: its Nth single reaches what "Paragraph K" does, K the Nth such paragraph as GetText of its
// first NonBlankText reads them; a range and "*" reach their singles together, and a paragraph of a
// nested element is one of its own (a found fault: the router tested a paragraph without text by
// the next paragraph's run, and counted a layer's paragraph into the one holding it).
TEST_F(ChunkOracleTest, MatchedParagraphsAreTheMatchingSingles) {
  struct Case {
    BodyCase Body;
    const char* Words;  // the match text
  };
  const Case cases[] = {{{"gallery.cd", Sample("gallery.cd")}, "o"},
                        {{"layout.cd", Sample("layout.cd")}, "the"},
                        {{"navigation.cd", Sample("navigation.cd")}, "e"},
                        {{"nested editor", Fixture(NestedEditorBody())}, "e"}};
  for (const Case& c : cases) {
    const BodyMaker& body = c.Body.Make;
    const Outcome original = Run(body, nullptr, kBold);
    auto reached = [&](const std::string& definition) {
      SCOPED_TRACE(std::string(c.Body.Name) + ": " + definition);
      const Outcome struck = Run(body, definition.c_str(), kStrike);
      EXPECT_EQ(kRTOk, struck.Status);
      return Reached(original.Attributes, struck.Attributes);
    };
    // The paragraphs' first texts as GetText reads them, one chunk each.
    std::vector<int> matching;
    {
      LSXLsiSession session;
      plat::NoteHandle note = db->Open(db->AddDocument());
      body(note, &session);
      auto* item = new TavloRTItem(&session);
      ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
      TavloRTChunk* all = item->DefineChunk("Paragraph *");
      ASSERT_NE(nullptr, all);
      const int count = all->GetCount("Paragraph");
      for (int k = 1; k <= count; ++k) {
        TavloRTChunk* one = item->DefineChunk(("Paragraph " + std::to_string(k) + "; NonBlankText 1").c_str());
        ASSERT_NE(nullptr, one);
        char text[512] = "";
        one->GetText(nullptr, text, sizeof text, 1, "");
        if (std::string(text).find(c.Words) != std::string::npos) matching.push_back(k);
      }
      plat::NoteClose(note);
    }
    SCOPED_TRACE(std::string(c.Body.Name) + ": " + std::to_string(matching.size()) + " paragraphs hold \"" + c.Words + "\"");
    ASSERT_GE(matching.size(), 2u);
    const std::string clause = std::string("Paragraph Substring '") + c.Words + "' ";
    EXPECT_EQ(static_cast<int>(matching.size()), Count(body, (clause + "*").c_str(), "Paragraph"));
    std::set<size_t> together;
    const size_t tried = std::min<size_t>(matching.size(), 4);
    for (size_t n = 1; n <= tried; ++n) {
      const std::set<size_t> single = reached(clause + std::to_string(n));
      EXPECT_EQ(reached("Paragraph " + std::to_string(matching[n - 1])), single) << clause << n;
      together.insert(single.begin(), single.end());
    }
    EXPECT_EQ(together, reached(clause + "1-" + std::to_string(tried)));
    EXPECT_TRUE(reached(clause + std::to_string(matching.size() + 1)).empty());
  }
}

// ---------------------------------------------------------------------------------------------
// Faults met by callers, each as it was met.

// A section that holds a table of buttons is the whole section: its text is what lies inside it, and
// its removal takes every word of it and nothing else (a found fault: the first button's end closed
// the section, which then read the first button's label alone and left the rest in the body).
TEST_F(ChunkOracleTest, ASectionHoldingATableIsWhole) {
  const BodyMaker body = Fixture(SectionsOfButtonsBody());
  struct Case {
    const char* Definition;
    const char* Name;
    std::vector<std::string> Left;  // the texts a removal leaves
  };
  const Case cases[] = {
      {"Section 1", "one",
       {"heading", "between", "two opens", "press two button 1", "press two button 2", "press two button 3",
        "press two button 4", "two closes", "the end"}},
      {"Section 2", "two",
       {"heading", "one opens", "press one button 1", "press one button 2", "press one button 3",
        "press one button 4", "one closes", "between", "the end"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    const std::string name = c.Name;
    const std::string whole = Text(body, c.Definition);
    EXPECT_EQ(Text(body, ("Inside " + std::string(c.Definition)).c_str()), whole);
    for (const std::string& word : {name + " opens", name + " button 1", name + " button 4", name + " closes"})
      EXPECT_NE(std::string::npos, whole.find(word)) << whole;
    EXPECT_EQ(std::string::npos, whole.find("between")) << whole;
    EXPECT_EQ(4, Count(body, c.Definition, "Button"));
    EXPECT_EQ(1, Count(body, c.Definition, "Table"));
    const Outcome removed = Run(body, c.Definition, kRemove);
    EXPECT_EQ(kRTOk, removed.Status);
    EXPECT_EQ(c.Left, Texts(removed.Lines)) << Joined(removed.Lines);
  }
}

// Elements that carry an HTML id or name, each where the editor and the import write it: a paragraph's
// among the records that open it, a link's and a section's before their end, a layer's behind its
// layer record, a table's in front of its begin or among its pre-table records.
testsupport::Records NamedElementsBody() {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("plain paragraph");
  r.Par().PabRef(1).HtmlAttributes({.Id = "para"}).Text("named paragraph");
  r.Par().PabRef(1).Begin(0xFFAD).Record(0xFFAD, {11, 0, 0, 0, 0, 0, 0, 0}).Text("first link");
  r.HtmlAttributes({.Id = "l1"}).Byte(0xAE).End(0x00AE);
  r.Text(" and ").Begin(0xFFAD).Record(0xFFAD, {11, 0, 0, 0, 0, 0, 0, 0}).Text("second link");
  r.HtmlAttributes({.Id = "l2"}).Byte(0xAE).End(0x00AE);
  r.Par().PabRef(1).PreTable().TableBegin().Cell(0, 0).PabRef(1).Text("table one").TableEnd();
  r.Par().PabRef(1).HtmlAttributes({.Id = "tb"}).TableBegin().Cell(0, 0).PabRef(1).Text("table two").TableEnd();
  r.Par().PabRef(1).Begin(0xFFFB).PreTable().HtmlAttributes({.Id = "tc"}).End(0xFFFB).TableBegin();
  r.Cell(0, 0).PabRef(1).Text("table three").TableEnd();
  r.Par().PabRef(1).Begin(0xFFAD).Record(0xFFAD, {12, 0, 0, 0, 0, 0, 0, 0}).HtmlAttributes({.Name = "sec"});
  r.Text("in the section").Byte(0xAE).End(0x00AE);
  r.Par().PabRef(1).Begin(0x006C).Record(0x006C, std::vector<uint8_t>(20, 0)).HtmlAttributes({.Id = "lay"});
  r.Par().PabRef(1).Text("in the layer").End(0x006C);
  r.Par().PabRef(1).Text("last");
  return r;
}

// An ID or a name selects the element that carries it, of every kind, and nothing when no element of
// the kind carries it (a found fault: "Table ID 'timetable' 1" of tables.cd took table 2, whose
// records the id's search ran on from into table 3's head; Remove deleted the wrong table).
TEST_F(ChunkOracleTest, AnIdOrANameSelectsTheElementThatCarriesIt) {
  struct Case {
    BodyMaker Body;
    const char* Named;
    const char* Numbered;  // the same element by its number; null: nothing is selected
  };
  const BodyMaker named = Fixture(NamedElementsBody());
  const Case cases[] = {{Sample("tables.cd"), "Table ID 'timetable' 1", "Table 3"},
                        {Sample("tables.cd"), "Table ID 'timetable' *", "Table 3"},
                        {named, "Table ID 'tb' 1", "Table 2"},
                        {named, "Table ID 'tc' 1", "Table 3"},
                        {named, "Table ID 'TB' 1", nullptr},
                        {named, "Table ID 'l1' 1", nullptr},
                        {named, "Hotspot ID 'l1' 1", "Hotspot 1"},
                        {named, "Hotspot ID 'l2' 1", "Hotspot 2"},
                        {named, "Section Name 'sec' 1", "Section 1"},
                        {named, "Section ID 'sec' 1", nullptr},
                        {named, "Layer ID 'lay' 1", "Layer 1"},
                        {named, "Paragraph ID 'para' 1", "Paragraph 2"},
                        {named, "Paragraph ID 'l1' 1", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Named);
    const Outcome removed = Run(c.Body, c.Named, kRemove);
    if (c.Numbered == nullptr) {
      EXPECT_EQ(0, Exists(c.Body, c.Named));
      EXPECT_EQ(Run(c.Body, nullptr, kRemove).Lines, removed.Lines);
      continue;
    }
    const std::string text = Text(c.Body, c.Named);
    EXPECT_NE("", text);
    EXPECT_EQ(Text(c.Body, c.Numbered), text);
    EXPECT_EQ(Run(c.Body, c.Numbered, kRemove).Lines, removed.Lines) << Joined(removed.Lines);
  }
}

// Inside an element lies what its frame holds and nothing after it: the text of "Inside X k" is part of
// the text of "X k", and its removal takes exactly those characters and keeps the element (a found
// fault: "Inside Hotspot 2" of editor-written bodies read thousands of characters past the hotspot,
// which Remove deleted).
// Hotspots that hold no text (an attachment's, a link around nothing), as the editor writes them, in
// its bracketed form and in the bare one, with words after them.
testsupport::Records EmptyHotspotsBody() {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("one ").Begin(0xFFAD).Record(0xFFAD, {11, 0, 0, 0, 0, 0, 0, 0}).Text("link");
  r.Byte(0xAE).End(0x00AE).Text(" two ");
  r.Begin(0xFFAD).Record(0xFFAD, {4, 0, 0, 0, 0, 0, 0, 0}).Byte(0xAE).End(0x00AE).Text(" three ");
  r.Record(0xFFA9, {4, 0, 0, 0, 0, 0, 0, 0}).Byte(0xAA).Text(" four");
  r.Par().PabRef(1).Text("more words after");
  return r;
}

TEST_F(ChunkOracleTest, InsideAnElementIsWhatItsFrameHolds) {
  std::vector<BodyCase> bodies = NestedBodies();
  bodies.push_back({"empty hotspots", Fixture(EmptyHotspotsBody())});
  for (const char* sample : {"editor.cd", "controls.cd", "links.cd", "forward.cd", "pictures.cd"})
    bodies.push_back({sample, Sample(sample)});
  auto characters = [](const std::string& lmbcs) {
    size_t n = 0;
    for (char c : plat::LmbcsToUtf8(lmbcs)) n += c != ' ' ? 1 : 0;
    return n;
  };
  for (const BodyCase& body : bodies) {
    const Outcome original = Run(body.Make, nullptr, kBold);
    for (const char* kind : {"Hotspot", "Section", "Button", "Layer", "Table", "Field"}) {
      const int count = Count(body.Make, (std::string(kind) + " *").c_str(), kind);
      for (int n = 1; n <= std::min(count, 6); ++n) {
        const std::string element = std::string(kind) + " " + std::to_string(n);
        const std::string inside = "Inside " + element;
        SCOPED_TRACE(std::string(body.Name) + ": " + inside);
        const std::string text = Text(body.Make, inside.c_str(), "");
        EXPECT_NE(std::string::npos, Text(body.Make, element.c_str(), "").find(text));
        const Outcome removed = Run(body.Make, inside.c_str(), kRemove);
        EXPECT_TRUE(IsTakenFrom(original.Words, removed.Words)) << Joined(removed.Lines);
        EXPECT_EQ(original.Words.size() - characters(text), removed.Words.size()) << Joined(removed.Lines);
        // What nests inside stays whole, and a table keeps its cells.
        EXPECT_EQ(Tags(removed.Lines, "<table>"), Tags(removed.Lines, "</table>")) << Joined(removed.Lines);
        if (std::string(kind) == "Table") {
          auto cells = [](const std::vector<std::string>& lines) {
            return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("<cell ", 0) == 0; });
          };
          EXPECT_EQ(cells(original.Lines), cells(removed.Lines)) << Joined(removed.Lines);
        }
      }
    }
  }
}

// What a paragraph holds: its own records and what nests in it that is no paragraph's, never a
// table's own records (its head, cells and end), which belong to no paragraph. Paragraphs that take all
// of a table's paragraphs take the table: "Paragraph *" copies and removes every table, and a paragraph
// that only stands around a table answers no table, reads no cell and neither copies nor removes one
// (found faults: "Paragraph 3" of tables.cd counted table 1 that its copy and removal left, and the
// copy of "Paragraph *" brought no table).
TEST_F(ChunkOracleTest, ParagraphsTakeTheTablesWhoseParagraphsTheyAllTake) {
  struct Case {
    BodyMaker Body;
    const char* Definition;
    int Tables;  // GetCount Table of the chunk, the tables its copy brings and its removal takes
  };
  const Case cases[] = {{Sample("tables.cd"), "Paragraph *", 4},
                        {Sample("tables.cd"), "Paragraph 3", 0},
                        {Sample("tables.cd"), "Paragraph 2-3", 0},
                        {Sample("navigation.cd"), "Paragraph *", 1},
                        {Sample("layout.cd"), "Paragraph *", Count(Sample("layout.cd"), "Table *", "Table")},
                        {Fixture(SectionsOfButtonsBody()), "Paragraph *", 2},
                        {Fixture(NestedEditorBody()), "Paragraph *", 1},
                        {Fixture(NestedEditorBody()), "Paragraph 2", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    EXPECT_EQ(c.Tables, Count(c.Body, c.Definition, "Table"));
    const int all = Count(c.Body, "Table *", "Table");
    // The removal takes the tables whole: none is left with empty cells.
    const Outcome removed = Run(c.Body, c.Definition, kRemove);
    EXPECT_EQ(static_cast<size_t>(all - c.Tables), Tags(removed.Lines, "<table>")) << Joined(removed.Lines);
    EXPECT_EQ(Tags(removed.Lines, "<table>"), Tags(removed.Lines, "</table>")) << Joined(removed.Lines);
    // The copy brings the same tables and every word the chunk reads.
    LSXLsiSession session;
    const plat::NoteId source = db->AddDocument([&](plat::NoteHandle n) { c.Body(n, &session); });
    plat::NoteHandle note = db->Open(db->AddDocument());
    auto* item = new TavloRTItem(&session);
    ASSERT_EQ(kRTOk, item->CreateBackend(note, kBody, 1));
    ASSERT_EQ(kRTOk, item->DefaultChunk->AppendText("Letter.", 7, ""));
    ASSERT_EQ(kRTOk, item->DefaultChunk->AppendRTChunk("", "oracle/mail.nsf", source, kBody, c.Definition, 0));
    ASSERT_EQ(kRTOk, item->Save());
    const std::vector<Rec> copied = testsupport::StoredRecords(note, kBody);
    EXPECT_EQ(static_cast<size_t>(c.Tables), Tags(View(copied), "<table>")) << Joined(View(copied));
    std::vector<uint8_t> attributes;
    EXPECT_EQ(RunWords(copied, &attributes).size(),
              std::string("Letter.").size() + [&] {
                size_t k = 0;
                for (char ch : plat::LmbcsToUtf8(Text(c.Body, c.Definition, ""))) k += ch != ' ' ? 1 : 0;
                return k;
              }());
    plat::NoteClose(note);
  }
}

// A paragraph change acts on the paragraph's own definition: each single of every nested body keeps
// the body's paragraphs and words, and so do "*" and a range (found faults: the change of a paragraph
// in a cell right-aligned the next cell and added a paragraph; of one holding a table, moved it).
TEST_F(ChunkOracleTest, AParagraphChangeAddsNoParagraph) {
  std::vector<BodyCase> bodies = NestedBodies();
  for (const BodyCase& body : bodies) {
    const Outcome original = Run(body.Make, nullptr, kBold);
    const int count = Count(body.Make, "Paragraph *", "Paragraph");
    std::vector<std::string> definitions = {"Paragraph *", "Paragraph 1-" + std::to_string(std::max(count / 2, 1))};
    for (int n = 1; n <= std::min(count, 24); ++n) definitions.push_back("Paragraph " + std::to_string(n));
    for (const std::string& definition : definitions) {
      SCOPED_TRACE(std::string(body.Name) + ": " + definition);
      const Outcome changed = Run(body.Make, definition.c_str(), kRightAligned);
      EXPECT_EQ(kRTOk, changed.Status);
      EXPECT_EQ(original.Lines, changed.Lines);
      EXPECT_EQ(original.Words, changed.Words);
      EXPECT_EQ(original.Attributes, changed.Attributes);
      RTStatus status = 0;
      EXPECT_EQ(count, ParagraphsAfter(body.Make, definition.c_str(), kRightAligned, &status));
      EXPECT_EQ(kRTOk, status);
    }
  }
}


// "Record k" that is one record of a paragraph (its paragraph record alone, its reference, a run)
// changes the paragraph it lies in and adds none, for every k of the body (found fault: a paragraph
// record alone was given a definition and a reference of its own, and the paragraph's own reference
// followed them, so that the body gained a paragraph).
TEST_F(ChunkOracleTest, AParagraphChangeOfOneRecordAddsNoParagraph) {
  for (const BodyCase& body : ParagraphBodies()) {
    const Outcome original = Run(body.Make, nullptr, kBold);
    const int count = Count(body.Make, "Paragraph *", "Paragraph");
    const int records = Count(body.Make, "Record *", "Record");
    ASSERT_GT(records, 3) << body.Name;
    for (int k = 1; k <= records; ++k) {
      const std::string definition = "Record " + std::to_string(k);
      SCOPED_TRACE(std::string(body.Name) + ": " + definition);
      const Outcome changed = Run(body.Make, definition.c_str(), kRightAligned);
      EXPECT_EQ(kRTOk, changed.Status);
      EXPECT_EQ(original.Words, changed.Words);
      RTStatus status = 0;
      EXPECT_EQ(count, ParagraphsAfter(body.Make, definition.c_str(), kRightAligned, &status));
      EXPECT_TRUE(status == kRTOk || status == kRTNotFound) << status;
    }
  }
}

// A table whose ID record stands right in front of its begin, in the paragraph that stands around it
// (as the import writes a table with an id, a caption or a summary), keeps that record in front of
// its begin whatever a call does to the paragraph: the record is the table's, not the paragraph's
// (found faults: the paragraph took the record as its own, so that removing "Inside Paragraph 2" dropped
// it, and removing "Paragraph 2" or appending text to it put a paragraph between it and the table,
// which lost its id, caption and summary, and the body gained a paragraph; "Paragraph ID" matched it).
testsupport::Records TableWithIdInFrontBody() {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("before");
  r.Par().HtmlAttributes({.Id = "tt"}).TableBegin().Cell(0, 0).PabRef(1).Text("cell one");
  r.Cell(0, 1).PabRef(1).Text("cell two").TableEnd();
  r.Par().PabRef(1).Text("after");
  return r;
}

TEST_F(ChunkOracleTest, ATablesIdInFrontOfItsBeginStaysItsOwn) {
  const BodyMaker fixture = Fixture(TableWithIdInFrontBody());
  const BodyMaker tables = Sample("tables.cd");
  const Method append = [](TavloRTChunk* c) { return c->AppendText("X", 1, ""); };
  struct Case {
    const BodyMaker* Body;
    const char* Id;
    const char* Definition;
    const Method* Change;
    // The paragraphs the call adds as a reader counts them: text appended to a paragraph that only
    // stands around a table goes into it, as it does where the table's pre-table records follow it.
    int AddedParagraphs;
  };
  const Case cases[] = {
      {&fixture, "tt", "Paragraph 2", &kRemove, 0},
      {&fixture, "tt", "Inside Paragraph 2", &kRemove, 0},
      {&fixture, "tt", "Paragraph 1-2", &kRemove, -1},
      {&fixture, "tt", "Paragraph 2,5", &kRemove, -1},
      {&fixture, "tt", "Paragraph 2", &append, 0},
      {&fixture, "tt", "Paragraph 2", &kBold, 0},
      {&tables, "timetable", "Paragraph 32", &kRemove, 0},
      {&tables, "timetable", "Inside Paragraph 32", &kRemove, 0},
      {&tables, "timetable", "Paragraph 32", &append, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    const std::string id = std::string("Table ID '") + c.Id + "' 1";
    const std::string table = Text(*c.Body, id.c_str());
    ASSERT_NE("", table);
    EXPECT_EQ(0, Exists(*c.Body, (std::string("Paragraph ID '") + c.Id + "' 1").c_str()));
    const int paragraphs = Count(*c.Body, "Paragraph *", "Paragraph");
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    (*c.Body)(note, &session);
    auto* item = new TavloRTItem(&session);
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    TavloRTChunk* chunk = item->DefineChunk(c.Definition);
    ASSERT_NE(nullptr, chunk);
    const RTStatus status = (*c.Change)(chunk);
    EXPECT_TRUE(status == kRTOk || status == kRTNotFound) << status;
    TavloRTChunk* named = item->DefineChunk(id.c_str());
    ASSERT_NE(nullptr, named);
    EXPECT_EQ(1, named->Exists());
    std::vector<char> buffer(70000, '\0');
    named->GetText(nullptr, buffer.data(), buffer.size(), 1, "|");
    EXPECT_EQ(table, buffer.data());
    TavloRTChunk* every = item->DefineChunk("Paragraph *");
    ASSERT_NE(nullptr, every);
    EXPECT_EQ(paragraphs + c.AddedParagraphs, every->GetCount("Paragraph"));
    plat::NoteClose(note);
  }
}

// The justification of each paragraph, told apart as View tells them, by the definition its
// reference names (a paragraph without a reference of its own: 0xFFFF).
std::vector<uint16_t> Justifications(const std::vector<Rec>& records) {
  std::map<uint16_t, uint16_t> justify;
  std::vector<uint16_t> out;
  bool afterMarker = false, sawContent = false;
  for (const Rec& r : records) {
    const uint16_t s = r.Signature;
    if (s == 0xFF82 && r.Bytes.size() >= 8) {
      justify[static_cast<uint16_t>(r.Bytes[4] | r.Bytes[5] << 8)] = static_cast<uint16_t>(r.Bytes[6] | r.Bytes[7] << 8);
      continue;
    }
    if (s == 0xFFBB || s == 0xA6) continue;
    if (s == 0x81) {
      out.push_back(0xFFFF);
      afterMarker = sawContent = true;
      continue;
    }
    if (s == 0x83 && r.Bytes.size() >= 4) {
      if ((!afterMarker && sawContent) || out.empty()) out.push_back(0xFFFF);
      const auto found = justify.find(static_cast<uint16_t>(r.Bytes[2] | r.Bytes[3] << 8));
      out.back() = found != justify.end() ? found->second : 0xFFFF;
      afterMarker = false;
      sawContent = true;
      continue;
    }
    afterMarker = false;
    sawContent = true;
  }
  return out;
}

// The characters of the text runs alone, in order, blanks left out.
std::string RunCharacters(const std::vector<Rec>& records) {
  std::string out;
  for (const Rec& r : records)
    if (r.Signature == 0xFF85 && r.Bytes.size() > 8)
      for (char c : plat::LmbcsToUtf8(std::string(r.Bytes.begin() + 8, r.Bytes.end())))
        if (c != ' ') out += c;
  return out;
}

// On every nested body and every kind, a paragraph change and a copy of "*" act as the singles
// together: the paragraphs "K *" right-aligns are those its singles right-align, none is added, and
// the copy of "K *" brings the characters its singles reach, in order.
TEST_F(ChunkOracleTest, ParagraphChangesAndCopiesOfEveryKindAreTheirSinglesTogether) {
  const char* const kinds[] = {"Paragraph", "Table", "Layer", "Section", "Hotspot", "Button", "Field",
                               "Graphic", "Text", "StylizedText", "NonBlankText", "Anchor"};
  // The paragraphs' alignments after "Justify=Right" on a definition (none: the body as made).
  auto justified = [&](const BodyMaker& body, const char* definition) {
    RTStatus status = 0;
    const std::vector<uint16_t> out = Justifications(Records(body, definition, kRightAligned, &status));
    EXPECT_EQ(kRTOk, status) << (definition != nullptr ? definition : "");
    return out;
  };
  for (const BodyCase& body : NestedBodies()) {
    const Outcome original = Run(body.Make, nullptr, kBold);
    const std::vector<uint16_t> before = justified(body.Make, nullptr);
    for (const char* kind : kinds) {
      const int count = Count(body.Make, (std::string(kind) + " *").c_str(), kind);
      SCOPED_TRACE(std::string(body.Name) + ": " + kind + " count " + std::to_string(count));
      if (count <= 0 || count > 6) continue;
      auto changed = [&](const std::string& definition) {
        const std::vector<uint16_t> after = justified(body.Make, definition.c_str());
        std::set<size_t> out;
        EXPECT_EQ(before.size(), after.size()) << definition;
        for (size_t p = 0; p < before.size() && p < after.size(); ++p)
          if (before[p] != after[p]) out.insert(p);
        return out;
      };
      std::set<size_t> paragraphs, characters;
      for (int n = 1; n <= count; ++n) {
        const std::string single = std::string(kind) + " " + std::to_string(n);
        const std::set<size_t> one = changed(single);
        paragraphs.insert(one.begin(), one.end());
        const std::set<size_t> reached = Reached(original.Attributes, Run(body.Make, single.c_str(), kStrike).Attributes);
        characters.insert(reached.begin(), reached.end());
      }
      const std::string every = std::string(kind) + " *";
      EXPECT_EQ(paragraphs, changed(every));
      // The copy, behind a paragraph of the target's own.
      LSXLsiSession session;
      const plat::NoteId source = db->AddDocument([&](plat::NoteHandle n) { body.Make(n, &session); });
      plat::NoteHandle note = db->Open(db->AddDocument());
      auto* item = new TavloRTItem(&session);
      ASSERT_EQ(kRTOk, item->CreateBackend(note, kBody, 1));
      ASSERT_EQ(kRTOk, item->DefaultChunk->AppendText("Letter.", 7, ""));
      ASSERT_EQ(kRTOk, item->DefaultChunk->AppendRTChunk("", "oracle/mail.nsf", source, kBody, every.c_str(), 0));
      ASSERT_EQ(kRTOk, item->Save());
      std::string want = "Letter.";
      for (size_t c : characters) want += original.Words[c];
      EXPECT_EQ(want, RunCharacters(testsupport::StoredRecords(note, kBody)));
      plat::NoteClose(note);
    }
  }
}

}  // namespace

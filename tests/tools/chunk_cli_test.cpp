// `tavlo chunk` as a user runs it: each method on a chunk of a body the test writes, its answer read
// from standard output, or the body it writes rendered by `tavlo html` and read back as a browser
// reads the page (page_blocks.py, html5lib): the change is where the definition says, and nowhere
// else. Wrong methods, arguments and definitions give one line and a non-zero exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scratch_cli.h"
#include "support/command.h"
#include "support/records_fixture.h"

namespace {

using testsupport::FontId;
using testsupport::Records;
using testsupport::ShellQuoted;

// This folder, where the build found check_html.py.
const std::string kHere = std::string(TAVLO_CHECK_HTML).substr(0, std::string(TAVLO_CHECK_HTML).find_last_of('/'));

constexpr uint8_t kBold = 0x01;

// Three paragraphs (the first in bold) and a table of two rows of two cells.
Records Letter() {
  Records r;
  r.PabDef(1).PabRef(1).Text("Dear team,", FontId{1, kBold, 0, 10});
  r.Par().PabRef(1).Text("The cat sat on the mat.");
  r.Par().PabRef(1).Text("Kind regards");
  r.Par().PabRef(1).TableBegin();
  r.Cell(0, 0).Text("north").Cell(0, 1).Text("east");
  r.Cell(1, 0).Text("south").Cell(1, 1).Text("west").TableEnd();
  return r;
}

// The blocks of the letter as page_blocks.py reads them, before any change.
const std::vector<std::string> kLetterBlocks = {
    "block\t-\tDear team,\t[Dear team,]", "block\t-\tThe cat sat on the mat.\t", "block\t-\tKind regards\t",
    "block\t-\tnorth\t",                  "block\t-\teast\t",                    "block\t-\tsouth\t",
    "block\t-\twest\t"};

class ChunkCliTest : public clitest::ScratchCliTest {
 protected:
  void SetUp() override {
    clitest::ScratchCliTest::SetUp();
    const Records r = Letter();
    Write("letter.cd", std::string("\x01\x00", 2) + std::string(r.Bytes().begin(), r.Bytes().end()));
  }
  // `tavlo chunk letter.cd DEFINITION ARGS...`, every word quoted for the shell.
  testsupport::CommandRunApart Chunk(const std::vector<std::string>& words) {
    std::string line = "chunk letter.cd";
    for (const std::string& word : words) line += " " + ShellQuoted(word);
    return Tavlo(line);
  }
  // `tavlo chunk letter.cd WORDS... -o out.cd` of a method that changes the body: quiet, exit 0; the
  // blocks of out.cd (empty when the command failed).
  std::vector<std::string> Changed(const std::vector<std::string>& words) {
    std::vector<std::string> all = words;
    all.insert(all.end(), {"-o", "out.cd"});
    const testsupport::CommandRunApart run = Chunk(all);
    EXPECT_EQ(0, run.Exit) << run.Err;
    EXPECT_EQ("", run.Out);
    EXPECT_EQ("", run.Err);
    if (run.Exit != 0) return {};
    return Blocks("out.cd");
  }
  // The blocks of the page `tavlo html` renders of the .CD file.
  std::vector<std::string> Blocks(const std::string& cd) {
    const testsupport::CommandRunApart html = Tavlo("html " + ShellQuoted(cd) + " -o page.html");
    EXPECT_EQ(0, html.Exit) << html.Err;
    const testsupport::CommandRunApart read =
        testsupport::RunCommandApart("/usr/bin/python3 '" + kHere + "/page_blocks.py' '" + dir_ + "/page.html'");
    EXPECT_EQ(0, read.Exit) << read.Err;
    return Lines(read.Out);
  }
};

// The reader's view of the letter is what the test wrote: the oracle of the cases below.
TEST_F(ChunkCliTest, TheLetterReadsAsWritten) { EXPECT_EQ(kLetterBlocks, Blocks("letter.cd")); }

// Every method that changes the body writes it to -o, changed only where the definition says: the
// rendered page's blocks are the letter's with the expected ones replaced.
TEST_F(ChunkCliTest, EveryChangingMethodWritesTheChangedBody) {
  struct Case {
    std::vector<std::string> Words;  // DEFINITION METHOD ARGS
    std::vector<std::pair<size_t, std::string>> Changed;  // block index, the block now ("" gone)
  };
  const Case cases[] = {
      {{"Paragraph 2", "ChangeFont", "+Bold"}, {{1, "block\t-\tThe cat sat on the mat.\t[The cat sat on the mat.]"}}},
      {{"Paragraph 1", "ChangeFont", "-Bold"}, {{0, "block\t-\tDear team,\t"}}},
      {{"Paragraph 2", "ChangeParagraph", "Justify=Center"}, {{1, "block\tcenter\tThe cat sat on the mat.\t"}}},
      {{"Paragraph 2", "Remove"}, {{1, ""}}},
      {{"Paragraph 2", "HighlightText", "cat"}, {{1, "block\t-\tThe cat sat on the mat.\t[cat]"}}},
      {{"Paragraph 3", "Highlight"}, {{2, "block\t-\tKind regards\t[Kind regards]"}}},
      {{"Paragraph 2", "ReplaceText", "cat", "dog"}, {{1, "block\t-\tThe dog sat on the mat.\t"}}},
      {{"Table 1; Row 2; Column 2", "AppendText", "!"}, {{6, "block\t-\twest!\t"}}},
      {{"Table 1; Row 2; Column 1", "ReplaceText", "south", "sud"}, {{5, "block\t-\tsud\t"}}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& word : c.Words) name += word + " ";
    SCOPED_TRACE(name);
    std::vector<std::string> expected = kLetterBlocks;
    for (auto it = c.Changed.rbegin(); it != c.Changed.rend(); ++it) {
      if (it->second.empty())
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(it->first));
      else
        expected[it->first] = it->second;
    }
    EXPECT_EQ(expected, Changed(c.Words));
  }
  // The input stays as it was.
  EXPECT_EQ(kLetterBlocks, Blocks("letter.cd"));
}

// AppendRow takes its numbers and the cell texts as the method does: the new row goes behind the table
// chunk's last row (from the row named), or behind the row of a row chunk, each cell with the text
// given for its column, or with the template row's contents when the texts are skipped.
TEST_F(ChunkCliTest, AppendRowAddsOneRowWhereTheChunkEnds) {
  struct Case {
    std::vector<std::string> Words;  // DEFINITION METHOD ARGS
    size_t At;                       // the block index the new row's cells take
    std::vector<std::string> Cells;  // their blocks
  };
  const Case cases[] = {
      {{"Table 1", "AppendRow", "0", "1", "n2", "e2"}, 7, {"block\t-\tn2\t", "block\t-\te2\t"}},
      {{"Table 1; Row 1", "AppendRow", "0", "0", "mid", "dle"}, 5, {"block\t-\tmid\t", "block\t-\tdle\t"}},
      {{"Table 1; Row 2", "AppendRow", "0", "2", "-x-", "-y-"}, 7, {"block\t-\t-x-\t", "block\t-\t-y-\t"}},
      {{"Table 1", "AppendRow", "1", "1", "unused"}, 7, {"block\t-\tnorth\t", "block\t-\teast\t"}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& word : c.Words) name += word + " ";
    SCOPED_TRACE(name);
    std::vector<std::string> expected = kLetterBlocks;
    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(c.At), c.Cells.begin(), c.Cells.end());
    EXPECT_EQ(expected, Changed(c.Words));
    EXPECT_EQ("3\n", Tavlo("chunk out.cd 'Table 1' GetCount Row").Out);
  }
  EXPECT_EQ(kLetterBlocks, Blocks("letter.cd"));
}

// -o naming the input writes the change in place; without -o nothing is written.
TEST_F(ChunkCliTest, AChangeGoesInPlaceOnlyWhenAsked) {
  const std::string before = Read("letter.cd");
  const testsupport::CommandRunApart refused = Chunk({"Paragraph 2", "Remove"});
  EXPECT_EQ(2, refused.Exit);
  EXPECT_EQ("tavlo: Remove changes the body: give -o OUT.cd (-o letter.cd writes it in place)\n", refused.Err);
  EXPECT_EQ(before, Read("letter.cd"));
  const testsupport::CommandRunApart inPlace = Chunk({"Paragraph 2", "Remove", "-o", "letter.cd"});
  ASSERT_EQ(0, inPlace.Exit) << inPlace.Err;
  std::vector<std::string> expected = kLetterBlocks;
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(expected, Blocks("letter.cd"));
}

// Every query prints its answer, one line, and writes nothing.
TEST_F(ChunkCliTest, EveryQueryPrintsItsAnswer) {
  struct Case {
    std::vector<std::string> Words;
    const char* Answer;
  };
  const Case cases[] = {
      {{"Paragraph 2", "GetText"}, "The cat sat on the mat.\n"},
      {{"Table 1; Row 2; Column 2", "GetText"}, "west\n"},
      {{"Table 1", "GetText", "|"}, "north|east|south|west\n"},
      {{"Paragraph 3", "Exists"}, "1\n"},
      {{"Table 2", "Exists"}, "0\n"},
      {{"Table 1", "GetCount", "Row"}, "2\n"},
      {{"Everything", "GetCount", "Table"}, "1\n"},
      {{"Paragraph 1", "FontInUse", "+Bold"}, "1\n"},
      {{"Paragraph 2", "FontInUse", "+Bold"}, "0\n"},
      {{"Table 1", "GetTableProperties", "Rows"}, nullptr},
      {{"Table 1", "GetTargetProperties", "Table"}, nullptr},
      {{"Table 1; Row 1; Column 1", "GetCellBorder", "Left"}, nullptr},
      {{"Paragraph 2", "GetHTMLValue", "ID"}, "\n"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& word : c.Words) name += word + " ";
    SCOPED_TRACE(name);
    const testsupport::CommandRunApart run = Chunk(c.Words);
    ASSERT_EQ(0, run.Exit) << run.Err;
    EXPECT_EQ("", run.Err);
    if (c.Answer != nullptr)
      EXPECT_EQ(c.Answer, run.Out);
    else
      EXPECT_TRUE(Lines(run.Out).size() == 1 && run.Out.back() == '\n') << run.Out;  // one line
  }
  const std::vector<std::string> files = Lines(testsupport::RunCommand("ls -A '" + dir_ + "'").Output);
  EXPECT_EQ((std::vector<std::string>{"letter.cd"}), files);
}

// What the user must mend gives one line that says what, and exit 2; a method that fails gives one
// line with its status and exit 1; nothing is written either way.
TEST_F(ChunkCliTest, WrongCallsGiveOneLine) {
  struct Case {
    std::vector<std::string> Words;
    int Exit;
    std::string Error;
  };
  const Case cases[] = {
      {{"Paragraph 2", "Frobnicate", "-o", "out.cd"}, 2, "tavlo: unknown chunk method 'Frobnicate' ("},
      {{"Graphic", "Exists"}, 2, "tavlo: letter.cd: the definition \"Graphic\" does not parse: status 1028"},
      {{"Row 2", "Remove", "-o", "out.cd"}, 2, "tavlo: letter.cd: the definition \"Row 2\" does not parse: status 1028"},
      {{"Paragraph 2", "Remove", "now", "-o", "out.cd"}, 2, "tavlo: Remove takes nothing (1 given)"},
      {{"Paragraph 2", "ReplaceText", "cat", "-o", "out.cd"}, 2, "tavlo: ReplaceText takes FIND REPLACEMENT [SCOPE] (1 given)"},
      {{"Paragraph 2", "GetText", "-o", "out.cd"}, 2, "tavlo: GetText changes nothing and prints its answer"},
      {{"Paragraph 2"}, 2, "tavlo: chunk needs IN.cd, a DEFINITION and a METHOD"},
      {{"Text '" + std::string(5000, 'x') + "' 1; Row 2", "Exists"}, 2,
       "tavlo: letter.cd: the definition \"Text '" + std::string(114, 'x') + "...\" does not parse"},
      {{"Table 1", "AppendRow", "0", "-o", "out.cd"}, 2, "tavlo: AppendRow takes SKIP-TEXTS ROW [CELL-TEXT]... (1 given)"},
      {{"Table 1", "AppendRow", "0", "x", "-o", "out.cd"}, 2,
       "tavlo: AppendRow takes SKIP-TEXTS ROW [CELL-TEXT]...: 'x' is no number from 0 to 65535"},
      {{"Table 1", "AppendRow", "65536", "1", "-o", "out.cd"}, 2,
       "tavlo: AppendRow takes SKIP-TEXTS ROW [CELL-TEXT]...: '65536' is no number from 0 to 65535"},
      {{"Table 1", "AppendRow", "0", "1", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
        "p", "q", "r", "s", "t", "u", "-o", "out.cd"},
       2, "tavlo: AppendRow takes SKIP-TEXTS ROW [CELL-TEXT]... (23 given)"},
      {{"Paragraph 2", "AppendRow", "0", "1", "-o", "out.cd"}, 1,
       "tavlo: letter.cd: AppendRow on \"Paragraph 2\" failed: status 20016"},
      {{"Paragraph 2", "GetCount", "Bogus"}, 1,
       "tavlo: letter.cd: GetCount on \"Paragraph 2\" failed: status 1028 (bad argument or definition)"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& word : c.Words) name += word + " ";
    SCOPED_TRACE(name.substr(0, 80));
    const testsupport::CommandRunApart run = Chunk(c.Words);
    EXPECT_EQ(c.Exit, run.Exit);
    EXPECT_EQ("", run.Out);
    EXPECT_EQ(0u, run.Err.find(c.Error)) << run.Err;
    EXPECT_TRUE(Lines(run.Err).size() == 1 && run.Err.back() == '\n') << run.Err;  // one line
  }
  const testsupport::CommandRunApart missing = Tavlo("chunk none.cd Everything Exists");
  EXPECT_EQ(1, missing.Exit);
  EXPECT_EQ(0u, missing.Err.find("tavlo: none.cd: ")) << missing.Err;
  EXPECT_TRUE(Lines(missing.Err).size() == 1 && missing.Err.back() == '\n') << missing.Err;
  const std::vector<std::string> files = Lines(testsupport::RunCommand("ls -A '" + dir_ + "'").Output);
  EXPECT_EQ((std::vector<std::string>{"letter.cd"}), files);
}

// A definition that says nothing clear is refused as one that does not parse: one line, exit 2, and
// nothing read or written; the same words never select something else.
TEST_F(ChunkCliTest, DefinitionsThatSayNothingClearAreRefused) {
  const char* definitions[] = {"Paragraph *-3", "Paragraph **",  "Paragraph 5-3", "Table 1; Row 5-3",
                               "Paragraph 2 3", "Paragraph 1.5", "Paragraph 1-",  "Paragraph -",
                               "Table 1; Column 2; Row 1",     "Text 'abc",     "Paragraph x 2",
                               "Everything 2",                 "Paragraph 1;",  "Table 1;;Row 2"};
  for (const char* definition : definitions) {
    SCOPED_TRACE(definition);
    const testsupport::CommandRunApart run = Chunk({definition, "Remove", "-o", "out.cd"});
    EXPECT_EQ(2, run.Exit);
    EXPECT_EQ("", run.Out);
    EXPECT_EQ("tavlo: letter.cd: the definition \"" + std::string(definition) +
                  "\" does not parse: status 1028 (bad argument or definition)\n",
              run.Err);
  }
  const std::vector<std::string> files = Lines(testsupport::RunCommand("ls -A '" + dir_ + "'").Output);
  EXPECT_EQ((std::vector<std::string>{"letter.cd"}), files);
}

// A change whose definition selects nothing (index 0, past the last instance) changes nothing and
// says so: status 546, exit 1, nothing written.
TEST_F(ChunkCliTest, AChangeThatSelectsNothingSaysSo) {
  const std::vector<std::vector<std::string>> calls = {
      {"Paragraph 0", "Remove"},         {"Paragraph 9", "ChangeFont", "+Bold"}, {"Table 1; Row 0", "Remove"},
      {"Table 1; Row 3", "AppendText", "x"}, {"Table 2", "Highlight"},           {"Paragraph 0", "ReplaceText", "a", "b"},
  };
  for (const std::vector<std::string>& call : calls) {
    SCOPED_TRACE(call[0] + " " + call[1]);
    std::vector<std::string> words = call;
    words.insert(words.end(), {"-o", "out.cd"});
    const testsupport::CommandRunApart run = Chunk(words);
    EXPECT_EQ(1, run.Exit);
    EXPECT_EQ("", run.Out);
    EXPECT_EQ("tavlo: letter.cd: " + call[1] + " on \"" + call[0] +
                  "\" changed nothing: the definition selects nothing (status 546)\n",
              run.Err);
  }
  const std::vector<std::string> files = Lines(testsupport::RunCommand("ls -A '" + dir_ + "'").Output);
  EXPECT_EQ((std::vector<std::string>{"letter.cd"}), files);
}

// AppendRow on a row or a table that is not there fails and says which; nothing is written.
TEST_F(ChunkCliTest, AppendRowOnARowThatIsNotThereFails) {
  const struct {
    std::vector<std::string> Words;
    const char* Error;
  } cases[] = {
      {{"Table 1", "AppendRow", "0", "3", "a", "b"},
       "tavlo: letter.cd: AppendRow on \"Table 1\" failed: status 546 (not found): Orvel: AppendRow: the chunk "
       "selects no table with a row 3\n"},
      {{"Table 2", "AppendRow", "0", "1", "a"},
       "tavlo: letter.cd: AppendRow on \"Table 2\" failed: status 546 (not found): Orvel: AppendRow: the chunk "
       "selects no table with a row 1\n"},
      {{"Table 1; Row 4", "AppendRow", "0", "0", "a"},
       "tavlo: letter.cd: AppendRow on \"Table 1; Row 4\" failed: status 546 (not found): Orvel: AppendRow: the "
       "chunk selects no row\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Words[0]);
    std::vector<std::string> words = c.Words;
    words.insert(words.end(), {"-o", "out.cd"});
    const testsupport::CommandRunApart run = Chunk(words);
    EXPECT_EQ(1, run.Exit);
    EXPECT_EQ(c.Error, run.Err);
  }
  const std::vector<std::string> files = Lines(testsupport::RunCommand("ls -A '" + dir_ + "'").Output);
  EXPECT_EQ((std::vector<std::string>{"letter.cd"}), files);
}

// A row modelled on a row whose first cell spans two columns (its content and span in the span's last
// position, the first position covered, as the editor writes a merge): the texts go to the cells a
// reader sees, in order.
TEST_F(ChunkCliTest, AppendRowGivesItsTextsToTheCellsAReaderSees) {
  Records r;
  r.PabDef(1).PabRef(1).Text("Before").Par().PabRef(1).TableBegin();
  r.Cell(testsupport::CellSpec{.Row = 0, .Column = 0, .Flags = 0x04}).PabRef(1).Text("");
  r.Cell(testsupport::CellSpec{.Row = 0, .Column = 1, .ColumnSpan = 2}).PabRef(1).Text("wide");
  r.Cell(testsupport::CellSpec{.Row = 0, .Column = 2}).PabRef(1).Text("right");
  r.TableEnd();
  Write("merged.cd", std::string("\x01\x00", 2) + std::string(r.Bytes().begin(), r.Bytes().end()));
  const std::vector<std::string> before = Blocks("merged.cd");
  ASSERT_EQ((std::vector<std::string>{"block\t-\tBefore\t", "block\t-\twide\t", "block\t-\tright\t"}), before);
  const testsupport::CommandRunApart run = Tavlo("chunk merged.cd 'Table 1' AppendRow 0 1 x1 x2 -o out.cd");
  ASSERT_EQ(0, run.Exit) << run.Err;
  std::vector<std::string> expected = before;
  expected.insert(expected.end(), {"block\t-\tx1\t", "block\t-\tx2\t"});
  EXPECT_EQ(expected, Blocks("out.cd"));
}

// GetText answers the whole text or says it was cut: 20,000 paragraphs of "cat wN" are longer than a
// text answer holds, and the command fails rather than print a text cut inside a word. A line break
// inside a paragraph reads as a line feed, which the command prints escaped.
TEST_F(ChunkCliTest, GetTextIsWholeOrSaysItWasCut) {
  Records r;
  r.PabDef(1).PabRef(1).Text("cat w0");
  for (int i = 1; i < 20000; ++i) r.Par().PabRef(1).Text("cat w" + std::to_string(i));
  Write("long.cd", std::string("\x01\x00", 2) + std::string(r.Bytes().begin(), r.Bytes().end()));
  const testsupport::CommandRunApart cut = Tavlo("chunk long.cd 'Paragraph *' GetText /");
  EXPECT_EQ(1, cut.Exit);
  EXPECT_EQ("", cut.Out);
  EXPECT_EQ("tavlo: long.cd: GetText on \"Paragraph *\" failed: the text is longer than a text answer holds "
            "(status 263); it was cut\n",
            cut.Err);
  const testsupport::CommandRunApart whole = Tavlo("chunk long.cd 'Paragraph 1-2000' GetText /");
  ASSERT_EQ(0, whole.Exit) << whole.Err;
  ASSERT_GE(whole.Out.size(), 10u);
  EXPECT_EQ("cat w1999\n", whole.Out.substr(whole.Out.size() - 10));

  Records lines;
  lines.PabDef(1).PabRef(1).Text(std::string("one\0two", 7));
  Write("lines.cd", std::string("\x01\x00", 2) + std::string(lines.Bytes().begin(), lines.Bytes().end()));
  EXPECT_EQ("one\\x0Atwo\n", Tavlo("chunk lines.cd 'Paragraph 1' GetText").Out);
}

// AppendText behind a paragraph writes a paragraph of its own, behind the body's last paragraph and a
// cell's last one too, as behind any other.
TEST_F(ChunkCliTest, AppendTextBehindAParagraphIsAParagraphOfItsOwn) {
  Records plain;
  plain.PabDef(1).PabRef(1).Text("one").Par().PabRef(1).Text("two");
  Records table;
  table.PabDef(1).PabRef(1).Text("one").Par().PabRef(1).TableBegin();
  table.Cell(0, 0).PabRef(1).Text("a").Cell(0, 1).PabRef(1).Text("b").TableEnd();
  const struct {
    const Records& Body;
    const char* Definition;
    std::vector<std::string> Blocks;  // the page after the call
  } cases[] = {
      {plain, "Paragraph 1", {"one", "QZ", "two"}},
      {plain, "Paragraph 2", {"one", "two", "QZ"}},
      {table, "Table 1; Row 1; Column 1; Paragraph 1", {"one", "a", "QZ", "b"}},
      {table, "Table 1; Row 1; Column 2; Paragraph 1", {"one", "a", "b", "QZ"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Definition);
    Write("in.cd", std::string("\x01\x00", 2) + std::string(c.Body.Bytes().begin(), c.Body.Bytes().end()));
    const testsupport::CommandRunApart run = Tavlo(std::string("chunk in.cd '") + c.Definition + "' AppendText QZ -o out.cd");
    ASSERT_EQ(0, run.Exit) << run.Err;
    std::vector<std::string> expected;
    for (const std::string& text : c.Blocks) expected.push_back("block\t-\t" + text + "\t");
    EXPECT_EQ(expected, Blocks("out.cd"));
  }
}

// GetTableProperties answers for a table chunk, and for a chunk of a table's rows, which holds none of
// the table's property records, fails rather than answer an empty text.
TEST_F(ChunkCliTest, TablePropertiesAnswerForATable) {
  const testsupport::CommandRunApart table = Chunk({"Table 1", "GetTableProperties"});
  ASSERT_EQ(0, table.Exit) << table.Err;
  EXPECT_NE("\n", table.Out);
  EXPECT_EQ(table.Out, Chunk({"Table 1", "GetTargetProperties", "Table"}).Out);
  const testsupport::CommandRunApart row = Chunk({"Table 1; Row 1", "GetTableProperties"});
  EXPECT_EQ(1, row.Exit);
  EXPECT_EQ("", row.Out);
  EXPECT_EQ("tavlo: letter.cd: GetTableProperties on \"Table 1; Row 1\" failed: status 1026 (bad target)\n", row.Err);
}

// GetCellBorder answers the borders the page draws for a cell. In a table written as the editor
// writes one (the paragraph definition behind each cell record, row spans 0) whose first row is one
// merged cell, the merged cell's borders stand in its last position and the covered first position
// keeps older ones; the page draws the merged cell's, and so does GetCellBorder at either position.
TEST_F(ChunkCliTest, CellBordersAreTheOnesThePageDraws) {
  Records r;
  r.PabDef(1).PabRef(1).Text("Rooms").Par().PabRef(1).TableBegin();
  r.Cell(testsupport::CellSpec{.Row = 0, .Column = 0, .Border = 0x20, .Flags = 0x04, .RowSpan = 0});
  r.PabDef(7).PabRef(7).Text("");
  r.Cell(testsupport::CellSpec{.Row = 0, .Column = 1, .Flags = 0x02, .BorderWord = 0x1222, .RowSpan = 0, .ColumnSpan = 2});
  r.PabDef(7).PabRef(7).Text("both");
  r.Cell(testsupport::CellSpec{.Row = 1, .Column = 0, .Border = 0x55, .RowSpan = 0}).PabDef(8).PabRef(8).Text("left");
  r.Cell(testsupport::CellSpec{.Row = 1, .Column = 1, .Border = 0x55, .RowSpan = 0}).PabDef(8).PabRef(8).Text("right");
  r.TableEnd();
  Write("editor.cd", std::string("\x01\x00", 2) + std::string(r.Bytes().begin(), r.Bytes().end()));
  // The page: each cell's text and its border widths (top right bottom left) as html5lib reads them.
  ASSERT_EQ(0, Tavlo("html editor.cd -o editor.html").Exit);
  const testsupport::CommandRunApart page = testsupport::RunCommandApart(
      "/usr/bin/python3 '" + kHere + "/cell_borders.py' '" + dir_ + "/editor.html'");
  ASSERT_EQ(0, page.Exit) << page.Err;
  EXPECT_EQ("both 2,2,2,1\nleft 1,1,1,1\nright 1,1,1,1\n", page.Out);
  const struct {
    const char* Definition;
    const char* Borders;  // left, right, top, bottom
  } cases[] = {
      {"Table 1; Row 1; Column 1", "2,2,2,1\n"},
      {"Table 1; Row 1; Column 2", "2,2,2,1\n"},
      {"Table 1; Row 2; Column 1", "1,1,1,1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Definition);
    const testsupport::CommandRunApart run = Tavlo(std::string("chunk editor.cd '") + c.Definition + "' GetCellBorder ''");
    ASSERT_EQ(0, run.Exit) << run.Err;
    EXPECT_EQ(c.Borders, run.Out);
  }
}

// `tavlo chunk --help` shows the chunk job's usage, not the whole command's.
TEST_F(ChunkCliTest, ChunkHelpShowsTheChunkUsage) {
  const testsupport::CommandRunApart help = Tavlo("chunk --help");
  EXPECT_EQ(0, help.Exit);
  EXPECT_EQ(0u, help.Out.find("usage: tavlo chunk IN.cd DEFINITION METHOD [ARGS]... [-o OUT.cd]\n")) << help.Out;
  EXPECT_NE(std::string::npos, help.Out.find("GetText [SEPARATOR]"));
  EXPECT_NE(std::string::npos, help.Out.find("A definition is one clause or more"));
  EXPECT_EQ(std::string::npos, help.Out.find("tavlo html"));
  EXPECT_EQ(std::string::npos, help.Out.find("--xhtml"));
  EXPECT_NE(std::string::npos, Tavlo("--help").Out.find("tavlo html IN.cd"));
}

// A text that begins with '-' is the method's, not an option.
TEST_F(ChunkCliTest, TextsMayBeginWithADash) {
  const testsupport::CommandRunApart run = Chunk({"Paragraph 2", "ReplaceText", "cat", "-cat-", "-o", "out.cd"});
  ASSERT_EQ(0, run.Exit) << run.Err;
  const testsupport::CommandRunApart text = Tavlo("chunk out.cd 'Paragraph 2' GetText");
  EXPECT_EQ("The -cat- sat on the mat.\n", text.Out);
}

// A page of one paragraph of 16,400 "cat" (65,600 bytes): the import cuts its text into two records,
// inside a word, and HighlightText and ReplaceText still find every one.
TEST_F(ChunkCliTest, AnImportedParagraphIsSearchedAsOneText) {
  constexpr int kCats = 16400;
  std::string page = "<html><body><p>";
  for (int i = 0; i < kCats; ++i) page += "cat ";
  page += "</p></body></html>";
  Write("cats.html", page);
  ASSERT_EQ(0, Tavlo("import cats.html -o cats.cd").Exit);
  const testsupport::CommandRunApart highlight = Tavlo("chunk cats.cd Everything HighlightText cat -o marked.cd");
  ASSERT_EQ(0, highlight.Exit) << highlight.Err;
  size_t marked = 0, blocks = 0;
  for (const std::string& line : Blocks("marked.cd")) {
    ++blocks;
    for (size_t at = line.find("[cat]"); at != std::string::npos; at = line.find("[cat]", at + 1)) ++marked;
  }
  EXPECT_EQ(1u, blocks);
  EXPECT_EQ(static_cast<size_t>(kCats), marked);
  const testsupport::CommandRunApart replace = Tavlo("chunk cats.cd Everything ReplaceText cat dog -o dogs.cd");
  ASSERT_EQ(0, replace.Exit) << replace.Err;
  const std::vector<std::string> dogs = Blocks("dogs.cd");
  ASSERT_EQ(1u, dogs.size());
  // The block's text, word by word: every word a "dog" (a failure says how many of what).
  size_t dogWords = 0;
  std::string others;
  const std::string text = dogs[0].substr(dogs[0].find('\t', 6) + 1);
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find_first_of(" \t", at), text.size());
    const std::string word = text.substr(at, end - at);
    if (word == "dog")
      ++dogWords;
    else if (!word.empty() && others.size() < 200)
      others += word + " ";
    at = end + 1;
  }
  EXPECT_EQ(static_cast<size_t>(kCats), dogWords);
  EXPECT_EQ("", others);
}

}  // namespace

namespace {

// A count past what the 16-bit answer holds fails with the status of an answer that does not fit and
// says why; one at that bound is answered (a found fault: the count failed as a bad target).
TEST_F(ChunkCliTest, ACountPastTheAnswersBoundSaysSo) {
  struct Case {
    int Runs;
    int Exit;
    std::string Out;
    std::string Err;
  };
  const Case cases[] = {
      {32767, 0, "32767\n", ""},
      {34000, 1, "",
       "tavlo: runs.cd: GetCount on \"Paragraph 1\" failed: status 263 (out of memory or an output buffer is full): "
       "Orvel: GetCount: the count is past 32,767, more than the answer holds\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Runs);
    Records r;
    r.PabDef(1).PabRef(1);
    for (int i = 0; i < c.Runs; ++i) r.Text(i % 2 == 0 ? "a" : "b", FontId{1, static_cast<uint8_t>(i % 2), 0, 10});
    Write("runs.cd", std::string("\x01\x00", 2) + std::string(r.Bytes().begin(), r.Bytes().end()));
    const testsupport::CommandRunApart run = Tavlo("chunk runs.cd 'Paragraph 1' GetCount Text");
    EXPECT_EQ(c.Exit, run.Exit);
    EXPECT_EQ(c.Out, run.Out);
    EXPECT_EQ(c.Err, run.Err);
  }
}

}  // namespace

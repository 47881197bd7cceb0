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

// The tree builder on hostile input: nesting bombs (div, b, table, lists, headings split by blocks,
// conditional sections), many unclosed fonts across many paragraphs, and mutated pages. Every run
// must end, leave a tree whose links agree, keep the tree's depth under the parsers' cap, hold parser
// memory within a fixed multiple of the input, and free every block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz.h"
#include "htmlparser/htmlparser.h"
#include "platform/memory.h"

namespace {

using robust::Rng;

// Each test is held to the heap level measured after the tables are built, so the tables
// themselves never count as a leak. The tests also pass baseline_ to BuildAndCheck, which reports
// memory relative to it.
class HtmlTreeRobust : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseHTMLParserTables();
    ParserOptions = HTMLParserOptions_Info{};
    ASSERT_EQ(PrepareHTMLParser(1), kRTOk);
    // Runs before the baseline is read, because the declaration it makes for "o:p" stays
    // allocated.
    DeriveDependentOptions();
    baseline_ = plat::HeapLiveBytes();
  }
  void TearDown() override {
    // Compared before the tables are released: they were live when the baseline was taken, so
    // freeing them first would make the two figures disagree.
    EXPECT_EQ(plat::HeapLiveBytes(), baseline_);
    ReleaseHTMLParserTables();
    ParserOptions = HTMLParserOptions_Info{};
  }
  size_t baseline_ = 0;
};

// Counts edges from the root to the deepest node, so a root without children gives 0. The walk
// follows parent links instead of recursing, so a very deep tree cannot exhaust the stack.
size_t TreeDepth(const HTMLNode_Info* root) {
  size_t depth = 0;
  size_t deepest = 0;
  const HTMLNode_Info* node = root;
  while (node != nullptr) {
    if (node->firstChild != nullptr) {
      node = node->firstChild;
      deepest = std::max(deepest, ++depth);
      continue;
    }
    // Climbs to the nearest ancestor with a next sibling, one level off depth per step. With root
    // > A > B and C after A, it goes from B at 2 to A at 1, then across to C, still at 1.
    while (node != nullptr && node != root && node->nextSibling == nullptr) {
      node = node->parent;
      --depth;
    }
    // Stopping at root keeps the walk out of root's own siblings; it also ends the walk for a
    // childless root.
    if (node == nullptr || node == root) break;
    node = node->nextSibling;
  }
  return deepest;
}

// The two figures come from different moments: liveBytes right after the build, depth after all
// the passes.
struct Outcome {
  size_t depth = 0;
  size_t liveBytes = 0;
};

// Builds the tree of the text, runs every pass and the cleaner on it, and checks it.
Outcome BuildAndCheck(const std::string& html, bool clean, size_t baseline) {
  PrepareHTMLParser(0);
  // Both options are assigned in either case, so nothing carries over from the previous run, and
  // before DeriveDependentOptions so that it sees them.
  ParserOptions.clean = clean ? 1 : 0;
  ParserOptions.dropFontTags = clean ? 1 : 0;
  DeriveDependentOptions();
  // The writable copy outlives the lexer and the input. For an empty page the length is 0, which
  // asks for zero-terminated text, and the string's own terminator provides it.
  std::string copy = html;
  HTMLInput_Info* in = OpenMemoryInput(copy.data(), static_cast<uint32_t>(copy.size()));
  HTMLLexer_Info* lexer = CreateHTMLLexer(in);
  in->lexer = lexer;
  HTMLNode_Info* root = BuildHTMLTree(lexer);
  Outcome out;
  EXPECT_NE(root, nullptr);
  if (root == nullptr) return out;
  EXPECT_TRUE(VerifyTreeLinks(root));
  out.liveBytes = plat::HeapLiveBytes() - baseline;
  // The passes run in this order whatever clean says, each on the tree the one before left. The
  // same root pointer is checked and freed afterwards, so a pass may rearrange what lies below
  // root but must not free root.
  MergeNestedEmphasis(root);
  UnwrapBareDivParagraph(root);
  ConvertImplicitListToBlockquote(root);
  ConvertBlockquoteToDiv(root);
  PruneConditionalSections(lexer, root);
  CleanOfficeMarkup(lexer, root);
  UnwrapRowGroups(root);
  DropRedundantBreaks(lexer, root);
  RepairRowSpans(lexer, root);
  RemoveFormElements(lexer, root);
  ConvertToLogicalEmphasis(root);
  ReplacePresentationalMarkup(lexer, root);
  EXPECT_TRUE(VerifyTreeLinks(root));
  out.depth = TreeDepth(root);
  FreeNodeChain(root);
  DestroyHTMLLexer(lexer);
  FreeParserMemory(in);
  return out;
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(HtmlTreeRobust, NestingBombs) {
  const size_t n = 20000;
  const std::vector<std::string> bombs = {
      Repeat("<div>", n) + "x",
      Repeat("<b>", n) + "x",
      Repeat("<table><tr><td>", n) + "x",
      Repeat("<ul><li>", n) + "x",
      Repeat("<blockquote>", n) + "x",
      "<h1>" + Repeat("<center>", n) + "x",
      "<h1>a" + Repeat("<div>b", n),
      Repeat("<dl><dt>a<hr>", n),
      Repeat("<![if x]>", n) + "x" + Repeat("<![endif]>", n),
      Repeat("<object>", n) + "x",
      Repeat("<pre><table>", n),
      Repeat("<ul><option>", n),
      Repeat("<frameset><frame></frameset><frame>", n),
      Repeat("<select><optgroup>", n),
  };
  for (const std::string& bomb : bombs) {
    SCOPED_TRACE(bomb.substr(0, 40));
    const Outcome o = BuildAndCheck(bomb, false, baseline_);
    EXPECT_LE(o.depth, static_cast<size_t>(kMaxParseDepth) + 16);
    // For the div bomb of 100,001 bytes the limit is 20,000,200 + 4,194,304 = 24,194,504 bytes.
    EXPECT_LE(o.liveBytes, 200 * bomb.size() + (4u << 20));
  }
}

// n unclosed fonts with long attributes, then m paragraphs: the copies stay within a multiple of
// the input instead of n x m.
TEST_F(HtmlTreeRobust, FontsAcrossParagraphs) {
  const std::string font = "<font face=\"" + std::string(300, 'f') + "\" color=red>";
  // The page has 60 x 324 + 20,000 x 4 = 99,440 bytes, so the limit is 8,171,904. Copying every
  // font into every paragraph would make 1,200,000 copies, 360 MB for the face values alone.
  const std::string page = Repeat(font, 60) + Repeat("<p>x", 20000);
  const Outcome o = BuildAndCheck(page, false, baseline_);
  EXPECT_LE(o.liveBytes, 40 * page.size() + (4u << 20));
}

TEST_F(HtmlTreeRobust, MutatedPages) {
  // The rowspan does not fit in 32 bits, so the row span pass meets an overflowing number as well
  // as misnested tags.
  const std::string page =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"
      "<html xmlns:o=\"urn:o\"><head><title>T</title><style>p{}</style><meta name=a content=b></head>"
      "<body bgcolor=white link=blue><center><font size=+2 face=x>big</font></center>"
      "<p class=MsoListBullet>one<p class=MsoListBullet>two<p class=Code>a&nbsp;b<p class=Code>c"
      "<h1>head<div>split</div><hr>rest</h1><dl><dt>t<hr>u<dd>d<center>c</center></dl>"
      "<ul>t<li>a<ul><li>b</ul><li>c<br></ul><ol><li><ul><li>x</ul></ol><dir><li>d</dir>"
      "<table border><caption>c</caption><colgroup><col></colgroup><thead><tr><th>h</thead>"
      "<tbody><tr><td rowspan=99999999999>a<td><b>b<td><li>l</tbody>text<tr><td>x<br></table>"
      "<pre>p<p>q<table><tr><td>r</table>s</pre><listing>l</listing><form><input name=i>"
      "<select><optgroup><optgroup><option>o</select><textarea>t</textarea></form>"
      "<b><i>x<p>y</b>z</i><a href=1>a<a href=2>b</a><a name=n>c<a>d</a><u>e<u>f</u>"
      "<![if !vml]>v<![endif]><![if gte mso 9]>w<![if x]>x<![endif]><![endif]>"
      "<noframes>n</noframes><frameset><frame></frameset><frame>"
      "<object><param name=p><b>o</b></object><map><area></map><span> s </span> <font>f</font>"
      "</p></body>after</html>";
  Rng rng(robust::Seed(0x5452'4545));
  const int rounds = robust::Rounds(300);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    std::string s = page;
    for (int edits = static_cast<int>(rng.Range(1, 10)); edits > 0; --edits) {
      // The position may equal s.size(), where insert and erase are still valid but an overwrite
      // is not, hence the check in case 0.
      const size_t at = rng.Below(static_cast<uint32_t>(s.size() + 1));
      switch (rng.Below(5)) {
        case 0: if (at < s.size()) s[at] = static_cast<char>(rng.Byte()); break;
        case 1: s.insert(at, 1, rng.Pick({'<', '"', '\'', '&', '>', '-', '/', '\xC3', '\xA0'})); break;
        case 2: s.erase(at, rng.Range(1, 30)); break;
        // Ten edits of up to 30 erased bytes cannot empty this page, so Below gets a nonzero bound
        // here; substr cuts the length at the end of the text.
        case 3: s.insert(at, s.substr(rng.Below(static_cast<uint32_t>(s.size())), rng.Range(1, 80))); break;
        default: s.insert(at, rng.Pick({"<table>", "</td>", "<li>", "</b>", "<p>", "<frame>", "<option>", "</ul>"})); break;
      }
    }
    const Outcome o = BuildAndCheck(s, rng.OneIn(2), baseline_);
    EXPECT_LE(o.depth, static_cast<size_t>(kMaxParseDepth) + 16);
  }
}

// A text handed back while inline copies were due used to replace the current token: the copy was
// read twice and linked into the tree twice.
TEST_F(HtmlTreeRobust, TextHandedBackDuringAReopen) {
  // The returned figures are ignored: a node linked twice shows up in the link checks or in the
  // heap comparison at teardown.
  for (const char* page : {"<font/l><ul><", "<b>x<ul>y", "<i>a<table><tr><td>b<ul>c"}) {
    SCOPED_TRACE(page);
    BuildAndCheck(page, false, baseline_);
  }
}

TEST_F(HtmlTreeRobust, EveryPrefixOfAPage) {
  const std::string page =
      "<html><head><title>t</title></head><body><table><tr><td><b>a<p>b</td></tr></table>"
      "<ul><li>x<li>y</ul><pre>z</pre><h2>h<div>d</div></h2></body></html>";
  // Runs from the empty text to the whole page, with cleaning on for even lengths and off for odd
  // ones.
  for (size_t n = 0; n <= page.size(); ++n) {
    SCOPED_TRACE(n);
    BuildAndCheck(page.substr(0, n), n % 2 == 0, baseline_);
  }
}

}  // namespace

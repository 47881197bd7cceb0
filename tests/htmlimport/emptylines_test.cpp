// The pass after the walk that takes out the paragraphs a browser draws no line for: each shape's
// paragraphs as the pass leaves them, one text each from its paragraph record on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmlimport/internal.h"
#include "htmlimport/walk_records_fixture.h"

namespace {

class EmptyLinesTest : public WalkRecordsTest {
 protected:
  // Walks the page, runs the pass, and reads each paragraph (a paragraph record, or a reference behind
  // what a paragraph holds) as its text: a line break "/", a table's begin "[", its cells "|", its end "]".
  // `drawn` reads as the writers draw: also each reference behind another as a paragraph, a border
  // record "#" and an HTML-attributes record (the bars around the paragraph) "=".
  std::string Lines(std::string_view html, bool drawn = false) {
    Import(html);
    DropUndrawnParagraphs(import_.get());
    std::vector<std::string> out(1);
    bool holds = false;
    bool referenced = false;
    for (const WalkRecord& r : Records()) {
      if (r.Signature == kSigParagraph ||
          (r.Signature == kSigPABReference && (holds || (drawn && referenced)))) {
        out.emplace_back();
        holds = false;
        referenced = r.Signature == kSigPABReference;
      } else if (r.Signature == kSigPABReference) {
        referenced = true;
      } else if (r.IsRun()) {
        for (const char c : r.RunText()) out.back() += c == '\0' ? '/' : c;
        holds = holds || r.RunText().size() > 0;
      } else if (r.Signature == kSigTableBegin || r.Signature == kSigLayoutTableBegin) {
        out.back() += "[";
        holds = true;
      } else if (r.Signature == kSigTableCell || r.Signature == kSigLayoutTableCell) {
        out.back() += "|";
        holds = true;
      } else if (r.Signature == kSigTableEnd || r.Signature == kSigLayoutTableEnd) {
        out.back() += "]";
        holds = true;
      } else if (drawn && r.Signature == kSigBorderInfo) {
        out.back() += "#";
      } else if (drawn && r.Signature == kSigHTMLAttributes) {
        out.back() += "=";
      }
    }
    std::string text;
    for (const std::string& line : out) text += (text.empty() ? "" : " ") + ("(" + line + ")");
    return text;
  }
};

TEST_F(EmptyLinesTest, NoParagraphIsLeftEmptyWhereABrowserDrawsNoLine) {
  struct Case {
    const char* html;
    const char* lines;
  };
  const Case cases[] = {
      // A cell beginning with a table or a pre: its first paragraph is the table's or the pre's.
      {"<table><tr><td><table><tr><td>in</td></tr></table>after</td></tr></table>",
       "() ([|) ([|) (in]) (after]) ()"},
      {"<table><tr><td><pre>code</pre>after</td></tr></table>", "() ([|) (code) (after]) ()"},
      // A styled wrapper around a list, and a quote closing inside a quote.
      {"<div style=\"text-align:right\"><ul><li>item</li></ul></div><p>out</p>", "() (item) (out)"},
      {"<blockquote>outer<blockquote>inner</blockquote>after</blockquote><p>end</p>",
       "(outer) (inner) (after) (end)"},
      // A page that ends in a table keeps one empty paragraph behind it, which no writer shows.
      {"<p>a</p><table><tr><td>x</td></tr></table>", "(a) ([|) (x]) ()"},
      // The sender's own empty lines stay: a line break alone in its block, an empty p of a file.
      {"<div>a</div><div><br></div><div>b</div>", "(a) () (b)"},
      {"<p>a</p><p>&nbsp;</p><p>b</p>", "(a) () (b)"},
      {"<p>a<br><br>b</p>", "(a//b)"},
      // A list item that holds only a line break keeps its mark and its line.
      {"<ul><li>a</li><li><br></li><li>b</li></ul>", "() (a) (/) (b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(Lines(c.html), c.lines);
  }
}

TEST_F(EmptyLinesTest, EmptyLinesBesideABarAndBeforeText) {
  struct Case {
    const char* html;
    const char* lines;
  };
  const Case cases[] = {
      // The sender's empty line in a quote drawn with a bar keeps its paragraph and its border.
      {"<blockquote style=\"border-left:2px solid #ccc\"><div>a</div><div><br></div><div>b</div></blockquote>",
       "(#a) (#) (#b) ()"},
      // The outer quote's paragraph before the inner one's, which draws the outer bar as well, goes.
      {"<blockquote style=\"border-left:2px solid #ccc\"><blockquote style=\"border-left:2px solid #00c\">a"
       "</blockquote></blockquote>", "() (=#a) ()"},
      // A bordered wrapper's paragraph before its first paragraph, which has the same border, goes.
      {"<div style=\"border:none;border-top:solid #E1E1E1 1.0pt\"><p>From</p></div><p>x</p>", "(#From) (x)"},
      // ... also where the first paragraph's has the room of the wrapper's padding below it too.
      {"<p>a</p><div style=\"border:1px solid #ccc;padding:10px\"><p class=\"c\">From</p></div><p>x</p>",
       "(a) (=#From) (x)"},
      // A bordered block that holds nothing, whose border nothing after it draws, stays.
      {"<p>a</p><div style=\"border-top:1px solid #000\"><span></span></div><p>x</p>", "(a) (#) (x)"},
      // A line break that begins its block before text draws an empty line above it.
      {"<div>a</div><div><br>text</div>", "(a) (/text)"},
      {"<div>a</div><div><br><br>text</div>", "(a) (//text)"},
      {"<div>a</div><div><span><br>text</span></div>", "(a) (/text)"},
      {"<div>a</div><div><br><br></div><div>b</div>", "(a) (//) (b)"},
      // A quote closing inside a quote at the page's end leaves one empty paragraph, not two (the
      // inner quote's paragraph says its top margin).
      {"<blockquote><div>a</div><blockquote>b</blockquote></blockquote>", "(a) (=b) ()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(Lines(c.html, true), c.lines);
  }
}

// An empty block between words ends the line of the words before it (a line break), and draws no line
// of its own.
TEST_F(EmptyLinesTest, AnEmptyBlockBetweenWordsEndsTheLine) {
  struct Case {
    const char* html;
    const char* lines;
  };
  const Case cases[] = {
      {"x<div></div>y", "(x/y)"},
      {"x<p></p>y", "(x/y)"},
      {"x<div> </div>y", "(x/y)"},
      {"x<table></table>y", "(x/y)"},
      {"x<ul></ul>y", "(x/y)"},
      {"x<center></center>y", "(x/y)"},
      {"x<blockquote></blockquote>y", "(x/y)"},
      {"x<h2></h2>y", "(x/y)"},
      {"x<pre></pre>y", "(x/y)"},
      {"<span>x<div></div>y</span>", "(x/y)"},
      {"<b>x</b><div></div><i>y</i>", "(x/y)"},
      {"x<div></div><div></div>y", "(x/y)"},
      // A line break of the sender after it draws the empty line it draws in a browser.
      {"x<div></div><br>y", "(x//y)"},
      // First or last in its parent, or beside another block, it adds nothing.
      {"x<div></div>", "(x)"},
      {"<div></div>y", "(y)"},
      {"<p>a</p><div></div><p>b</p>", "(a) (b)"},
      {"<div>a<div></div></div><div>b</div>", "(a) (b)"},
      {"x<div></div><p>b</p>", "(x) (b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(Lines(c.html, true), c.lines);
  }
}

// A block between words that holds nothing a reader sees (an empty span or font alone in it, which the
// parser keeps, a comment, blanks, a block of the same) ends the line as an empty one does; one that
// holds what has a look of its own draws what it draws.
TEST_F(EmptyLinesTest, AnUnseenBlockBetweenWordsEndsTheLine) {
  struct Case {
    const char* html;
    const char* lines;
  };
  const Case cases[] = {
      {"x<div><span></span></div>y", "(x/y)"},
      {"x<div><font color=\"red\"></font></div>y", "(x/y)"},
      {"x<div><!-- c --><span></span> </div>y", "(x/y)"},
      {"x<div><div><span></span></div></div>y", "(x/y)"},
      {"x<p><span style=\"color:red\"></span></p>y", "(x/y)"},
      {"<b>x</b><div><span></span></div><i>y</i>", "(x/y)"},
      // Last in its parent it adds nothing.
      {"x<div><span></span></div>", "(x)"},
      // What is seen stays: a line break, a picture's place is the import's, an anchor's name.
      {"x<div><span><br></span></div>y", "(x) () (y)"},
      {"x<div><a name=\"t\"></a></div>y", "(x) () (y)"},
      {"x<div><span id=\"t\"></span></div>y", "(x) () (y)"},
      {"x<div><span style=\"border:1px solid red\"></span></div>y", "(x) () (y)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(Lines(c.html, true), c.lines);
  }
}

}  // namespace

// A blank or line end that ends a block's text goes with it: the word after the block is imported
// whole, each shape's words as the sender wrote them.
TEST_F(EmptyLinesTest, AWordAfterABlockThatEndsInABlankStaysWhole) {
  struct Case {
    const char* html;
    const char* lines;
  };
  const Case cases[] = {
      {"<div>Hello\n</div>Thanks a lot", "(Hello) (Thanks a lot)"},
      {"<p>See you\n</p> Ana", "(See you) (Ana)"},
      {"<blockquote>q </blockquote>after", "(q) (after)"},
      {"<h2>Title </h2>next", "() (Title) (next)"},
      {"<ul><li>item </li></ul>last", "() (item) (last)"},
      {"<ol><li>one <ul><li>two </li></ul>three </li></ol>", "() (one ) (two) (three)"},
      {"<div>Hello\n</div>\n<!-- c -->\nThanks", "(Hello) (Thanks)"},
      {"<div>Hello <b>x </b></div>world", "(Hello x) (world)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(Lines(c.html), c.lines);
  }
}

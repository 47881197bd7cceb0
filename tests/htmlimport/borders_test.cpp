// Border sets: a table of elements with their HTML border attributes and CSS and the border entries
// they give (widths, drop shadow, colour, style, an image's outer margins, padding from enclosing
// blocks), values that hold quotes wrapped in another quote and dropped when they hold all three,
// entries kept whole in a buffer too small for all of them, a style sheet read after a first look-up,
// and deeply nested blocks with and without a border above them. Then the cell border keys a table
// collects from its rows and cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmlimport/import_fixture.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/walk.h"
#include "platform/bytes.h"
#include "platform/nocase.h"
#include "store/elemprops.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

class BorderTest : public ImportTest {
 protected:
  std::string Borders(HTMLNode_Info* node, int suppressZero, size_t capacity = 1024) {
    std::string out(capacity, 'x');
    CalcBorderSetFromHTML(import_.get(), node, out.data(), capacity, suppressZero);
    return std::string(out.c_str());
  }
  std::string CellKeys(HTMLNode_Info* node, int* answer, std::string start = "") {
    std::string text = start;
    text.resize(512, '\0');
    *answer = BuildCellBorderProperties(import_.get(), node, text.data(), text.size());
    return std::string(text.c_str());
  }
};

TEST_F(BorderTest, ElementsGiveTheirBorderEntries) {
  struct Case {
    const char* html;
    const char* element;
    int suppressZero;
    const char* expected;
  };
  const Case cases[] = {
      {"<table border=\"0\"><tr><td>x</td></tr></table>", "table", 0,
       " BorderThicknessBottom='0' BorderThicknessTop='0' BorderThicknessLeft='0' BorderThicknessRight='0'"
       " BorderStyle='SOLID'"},
      {"<table border=\"0\"><tr><td>x</td></tr></table>", "table", 1, ""},
      {"<table border><tr><td>x</td></tr></table>", "table", 1,
       " BorderThicknessBottom='1' BorderThicknessTop='1' BorderThicknessLeft='1' BorderThicknessRight='1'"
       " BorderStyle='SOLID'"},
      {"<table border=\"1234567890123456789\"><tr><td>x</td></tr></table>", "table", 1,
       " BorderThicknessBottom='123456789012345' BorderThicknessTop='123456789012345'"
       " BorderThicknessLeft='123456789012345' BorderThicknessRight='123456789012345' BorderStyle='SOLID'"},
      {"<table style=\"border-bottom-width: 12px; border-right-width: 12px\" border=\"2\"><tr><td>x</td></tr></table>",
       "table", 0, " BorderEffects='DROP_SHADOW' BorderStyle='none'"},
      {"<table style=\"border: 2px solid #000\"><tr><td>x</td></tr></table>", "table", 1,
       " BorderThicknessBottom='2px' BorderThicknessTop='2px' BorderThicknessLeft='2px' BorderThicknessRight='2px'"
       " BorderColor='#000' BorderStyle='solid'"},
      {"<p><img src=\"a.gif\" hspace=\"10\"></p>", "img", 1, " OuterLeft='10' OuterRight='10'"},
      {"<p><img src=\"a.gif\" vspace=\"4\" style=\"margin-bottom: 30px\"></p>", "img", 1,
       " OuterTop='4' OuterBottom='4'"},
      {"<p><img src=\"a.gif\" style=\"margin-left: 3px; margin-right: 5px; margin-top: 0\"></p>", "img", 1,
       " OuterLeft='3' OuterRight='5'"},
      {"<div style=\"border-top: 2px dashed #f00\">x</div>", "div", 1,
       " BorderThicknessTop='2px' BorderColor='#f00' BorderStyle='dashed'"},
      {"<div style=\"border: 1px hidden #123; padding-left: 30px\">x</div>", "div", 1,
       " BorderThicknessBottom='1px' BorderThicknessTop='1px' BorderThicknessLeft='1px' BorderThicknessRight='1px'"
       " BorderColor='#123' BorderStyle='none'"},
      // A colour's name is a colour as a hex one is, in a side's shorthand and the whole border's, in
      // any order of the words; a style's keyword is never taken for one.
      {"<div style=\"border-left: 2px solid red\">x</div>", "div", 1,
       " BorderThicknessLeft='2px' BorderColor='red' BorderStyle='solid'"},
      {"<div style=\"border: none; border-left: solid Navy 1.5pt\">x</div>", "div", 1,
       " BorderThicknessBottom='none' BorderThicknessTop='none' BorderThicknessLeft='2' BorderThicknessRight='none'"
       " BorderColor='Navy' BorderStyle='solid'"},
      {"<div style=\"border: 1px dotted silver\">x</div>", "div", 1,
       " BorderThicknessBottom='1px' BorderThicknessTop='1px' BorderThicknessLeft='1px' BorderThicknessRight='1px'"
       " BorderColor='silver' BorderStyle='dotted'"},
      // Colour and widths climb through the enclosing blocks.
      {"<div style=\"border-color: #00f\"><p style=\"border-top: 3px solid\">x</p></div>", "p", 1,
       " BorderThicknessTop='3px' BorderColor='#00f' BorderStyle='solid'"},
      {"<div style=\"border-bottom: 4px solid #0f0\"><p style=\"border-top: 3px dotted #00f\">x</p></div>", "p", 1,
       " BorderThicknessBottom='4px' BorderThicknessTop='3px' BorderColor='#00f' BorderStyle='dotted'"},
      {"<div style=\"border-bottom: 4px solid #0f0\"><p><img src=\"a.gif\" border=\"0\"></p></div>", "img", 0,
       " BorderThicknessBottom='0' BorderThicknessTop='0' BorderThicknessLeft='0' BorderThicknessRight='0'"
       " BorderStyle='SOLID'"},
      // Padding: the element's own, else an enclosing block's, not past the first with a left margin.
      {"<div style=\"margin-left: 5px; padding-left: 30px\"><p style=\"border-top: 2px solid #abc\">x</p></div>", "p",
       1, " BorderThicknessTop='2px' BorderColor='#abc' BorderStyle='solid' PaddingLeft='30'"},
      {"<div style=\"padding-left: 30px\"><div style=\"margin-left: 5px\"><p style=\"border-top: 2px solid #abc\">x"
       "</p></div></div>",
       "p", 1, " BorderThicknessTop='2px' BorderColor='#abc' BorderStyle='solid'"},
      {"<p style=\"padding-left: 45px; border-top: 2px solid #abc\">x</p>", "p", 1,
       " BorderThicknessTop='2px' BorderColor='#abc' BorderStyle='solid' PaddingLeft='45'"},
      {"<p>x</p>", "p", 1, ""},
      // Outside text stays one value: another quote wraps it, and a value holding all three is dropped.
      {"<table border=\"1' Evil='x\"><tr><td>x</td></tr></table>", "table", 1,
       " BorderThicknessBottom=\"1' Evil='x\" BorderThicknessTop=\"1' Evil='x\" BorderThicknessLeft=\"1' Evil='x\""
       " BorderThicknessRight=\"1' Evil='x\" BorderStyle='SOLID'"},
      {"<table border='1\" Evil=\"x'><tr><td>x</td></tr></table>", "table", 1,
       " BorderThicknessBottom='1\" Evil=\"x' BorderThicknessTop='1\" Evil=\"x' BorderThicknessLeft='1\" Evil=\"x'"
       " BorderThicknessRight='1\" Evil=\"x' BorderStyle='SOLID'"},
      {"<table border=\"1' 2&quot; 3|\"><tr><td>x</td></tr></table>", "table", 1, ""},
      {"<div style=\"border-top: 1px solid #a'b\">x</div>", "div", 1,
       " BorderThicknessTop='1px' BorderColor=\"#a'b\" BorderStyle='solid'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Parse(c.html);
    HTMLNode_Info* node = Find(c.element);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Borders(node, c.suppressZero), c.expected);
  }
}

// A width is drawn in the whole pixels a browser gives it: the border record holds those, not the
// whole number of the width's own unit.
TEST_F(BorderTest, WidthsAreTheWholePixelsABrowserDraws) {
  struct Case {
    const char* style;
    const char* entry;  // the left width's entry
    uint16_t pixels;    // the record's left width
  };
  const Case cases[] = {
      {"border:none;border-left:solid #1010ff 1.5pt", " BorderThicknessLeft='2'", 2},
      {"border-left:3pt solid red", " BorderThicknessLeft='4'", 4},
      {"border-left:solid red 0.5pt", " BorderThicknessLeft='1'", 1},
      {"border-left:0.4px solid red", " BorderThicknessLeft='1'", 1},
      {"border-left:2.9px solid red", " BorderThicknessLeft='2.9px'", 2},
      {"border-left:0.1in solid red", " BorderThicknessLeft='9'", 9},
      {"border-left:1pt solid red", " BorderThicknessLeft='1pt'", 1},
      {"border-left:2px solid red", " BorderThicknessLeft='2px'", 2},
      {"border-left:thin solid red", " BorderThicknessLeft='thin'", 2},
      {"border-left:solid red 99999pt", " BorderThicknessLeft='65535'", 65535},
  };
  LSXLsiSession session;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Parse(std::string("<div style=\"") + c.style + "\">x</div>");
    HTMLNode_Info* node = Find("div");
    ASSERT_NE(node, nullptr);
    const std::string entries = Borders(node, 1);
    EXPECT_NE(entries.find(c.entry), std::string::npos) << entries;
    uint8_t record[kBorderRecordSize] = {};
    plat::PutU16(record, kSigBorderInfo);
    plat::PutU16(record + 2, kBorderRecordSize);
    ASSERT_EQ(kRTOk, ReadBorderProperties(&session, kSigBorderInfo, record, sizeof record, entries.c_str(), 1));
    EXPECT_EQ(plat::GetU16(record + 12), c.pixels);
  }
}

TEST_F(BorderTest, EntriesGoInWholeOrNotAtAll) {
  Parse("<table border=\"1\"><tr><td>x</td></tr></table>");
  HTMLNode_Info* table = Find("table");
  const std::string bottom = " BorderThicknessBottom='1'";
  const std::string top = " BorderThicknessTop='1'";
  const std::string solid = " BorderStyle='SOLID'";
  // An entry that does not fit is left out whole; a shorter one after it may still go in.
  EXPECT_EQ(Borders(table, 1, solid.size()), "");
  EXPECT_EQ(Borders(table, 1, bottom.size()), top);
  EXPECT_EQ(Borders(table, 1, bottom.size() + 1), bottom);
  EXPECT_EQ(Borders(table, 1, bottom.size() + top.size()), bottom + solid);
  EXPECT_EQ(Borders(table, 1, bottom.size() + top.size() + 1), bottom + top);
  // No room at all leaves the buffer alone.
  char untouched = 'x';
  CalcBorderSetFromHTML(import_.get(), table, &untouched, 0, 1);
  EXPECT_EQ(untouched, 'x');
}

TEST_F(BorderTest, StyleSheetReadAfterALookUpCounts) {
  Parse("<div class=\"framed\"><div><p>x</p></div></div>");
  HTMLNode_Info* p = Find("p");
  EXPECT_EQ(Borders(p, 1), "");
  Sheet("div.framed { border-top: 4px solid #f00; }");
  EXPECT_EQ(Borders(p, 1), " BorderThicknessTop='4px' BorderColor='#f00' BorderStyle='solid'");
}

// Each block of a deeply nested page asks once, as the walk does; the answers stay those of a climb.
TEST_F(BorderTest, DeeplyNestedBlocks) {
  for (const bool framed : {false, true}) {
    SCOPED_TRACE(framed);
    const int depth = framed ? 300 : 4000;
    std::string html = framed ? "<div style=\"border-left: 2px solid #0f0\">" : "<div>";
    for (int i = 1; i < depth; ++i) html += "<div>";
    html += "<p style=\"border-top: 1px solid #00f\">x</p>";
    for (int i = 0; i < depth; ++i) html += "</div>";
    Parse(html);
    int blocks = 0;
    for (HTMLNode_Info* node = Find("div"); node != nullptr; node = node->firstChild) {
      if (node->elementName == nullptr) break;
      const std::string entries = Borders(node, 1);
      if (plat::TextEqualNoCase(node->elementName, "p")) {
        EXPECT_EQ(entries, framed ? " BorderThicknessTop='1px' BorderThicknessLeft='2px' BorderColor='#00f'"
                                    " BorderStyle='solid'"
                                  : " BorderThicknessTop='1px' BorderColor='#00f' BorderStyle='solid'");
      } else {
        ASSERT_EQ(entries, framed ? " BorderThicknessLeft='2px' BorderColor='#0f0' BorderStyle='solid'" : "");
        ++blocks;
      }
    }
    EXPECT_GT(blocks, framed ? 299 : 500);
  }
}

// Blocks below a chain of quotes, each asked once in document order as the walk asks: a reply chain
// of framed quotes, and one framed quote around plain blocks. Every element's style is read a few
// times in all, however deep the chain, and each block still takes the frame and the padding of the
// quote above it.
TEST_F(BorderTest, BlocksBelowQuotesReadEachElementAFewTimes) {
  constexpr int kDepth = 200, kLines = 300;
  const std::string framed = "<blockquote style=\"margin:0 0 0 .8ex;border-left:1px solid #ccc;padding-left:1ex\">";
  for (const bool everyQuoteFramed : {true, false}) {
    SCOPED_TRACE(everyQuoteFramed);
    std::string html = framed;
    for (int i = 1; i < kDepth; ++i) html += everyQuoteFramed ? framed : "<div>";
    for (int i = 0; i < kLines; ++i) html += "<div>line</div>";
    for (int i = 1; i < kDepth; ++i) html += everyQuoteFramed ? "</blockquote>" : "</div>";
    Parse(html + "</blockquote>");
    std::vector<HTMLNode_Info*> blocks;
    for (HTMLNode_Info* node = Find("blockquote"); blocks.size() < kDepth; node = node->firstChild) {
      ASSERT_NE(node, nullptr);
      blocks.push_back(node);
    }
    for (HTMLNode_Info* line = blocks.back()->firstChild; line != nullptr; line = line->nextSibling) blocks.push_back(line);
    ASSERT_EQ(blocks.size(), static_cast<size_t>(kDepth + kLines));
    const uint64_t before = StyleValuesRead();
    for (HTMLNode_Info* block : blocks)
      ASSERT_EQ(Borders(block, 1), " BorderThicknessLeft='1px' BorderColor='#ccc' BorderStyle='solid' PaddingLeft='7'");
    // A climb per look-up reads some ten properties of a hundred elements on average for every block.
    EXPECT_LT(StyleValuesRead() - before, 40u * blocks.size());
  }
}

TEST_F(BorderTest, CellBorderKeys) {
  struct Case {
    const char* html;
    const char* start;
    int answer;
    const char* expected;
  };
  // A row asks itself first: a row without any border style gives "solid" before its cells speak.
  const Case cases[] = {
      {"<table><tr><td style=\"border-color: rgb(255, 0, 0) solid\">x</td></tr></table>", "", 1,
       " CellBorderStyle='solid' CellBorderColor='rgb(255, 0, 0)'"},
      {"<table><tr><td style=\"border-color: #ff0000 thick\">x</td></tr></table>", "", 1,
       " CellBorderStyle='solid' CellBorderColor='#ff0000'"},
      {"<table><tr><td style=\"border-color: dark rgb(1,2,3) x\">x</td></tr></table>", "", 1,
       " CellBorderStyle='solid' CellBorderColor='rgb(1,2,3)'"},
      {"<table><tr><td style=\"border-color: dark #123 x\">x</td></tr></table>", "", 1,
       " CellBorderStyle='solid' CellBorderColor='#123'"},
      {"<table><tr style=\"border-style: groove\"><td style=\"border-color: #00f\">x</td></tr></table>", "", 1,
       " CellBorderColor='groove' CellBorderStyle='emboss'"},
      {"<table><tr style=\"border-top: 1px OUTSET #123\"><td>x</td></tr></table>", "", 1,
       " CellBorderColor='#123' CellBorderStyle='extrude'"},
      {"<table><tr style=\"border-width: 0\"><td style=\"border-color: red\">x</td></tr></table>", "", 1,
       " CellBorderStyle='none' CellBorderColor='red'"},
      {"<table><tr style=\"border-top: 1px hidden #123\"><td>x</td></tr></table>", "", 1,
       " CellBorderColor='#123' CellBorderStyle='none'"},
      {"<table><tr style=\"border-style: double; border-color: #111\"><td>x</td></tr></table>", "", 1,
       " CellBorderColor='#111' CellBorderStyle='solid'"},
      {"<table><tr><td>x</td></tr></table>", "", 0, " CellBorderStyle='solid'"},
      {"<table><tr style=\"border-style: inset; border-color: red\"><td style=\"border-color: blue\">x</td></tr>"
       "</table>",
       "", 1, " CellBorderColor='red' CellBorderStyle='emboss'"},
      {"<table><tr><td>x</td><td style=\"border-color: red\">y</td></tr></table>", "", 1,
       " CellBorderStyle='solid' CellBorderColor='red'"},
      {"<table><tr><td style=\"border-color: #a'b\">x</td></tr></table>", "", 1,
       " CellBorderStyle='solid' CellBorderColor=\"#a'b\""},
      {"<table><tr><td style=\"border-color: red\">x</td></tr></table>", " CellBorderColor='blue'", 1,
       " CellBorderColor='blue' CellBorderStyle='solid'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Parse(c.html);
    int answer = -1;
    EXPECT_EQ(CellKeys(Find("table"), &answer, c.start), c.expected);
    EXPECT_EQ(answer, c.answer);
  }
}

}  // namespace

// The computed style per element: each property of the table answers as the text look-up does (inline
// style first, then the rules, the shorthands taken apart, a text node reading the rules of the element
// around it), made once per element and read from then on; a sheet read later is seen; the text's size
// resolves against the parent's at any depth; and a walk over nested styled blocks reads each
// element's style once, not once per question.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "htmlimport/computedstyle.h"
#include "htmlimport/walk.h"
#include "htmlimport/walk_records_fixture.h"
#include "import_fixture.h"

namespace {

class ComputedStyleTest : public ImportTest {
 protected:
  std::string Computed(HTMLNode_Info* node, const char* property) {
    const CSSProperty p = CSSPropertyByName(property);
    EXPECT_NE(p, CSSProperty::Count) << property;
    const char* text = ComputedText(import_.get(), node, p);
    return text != nullptr ? std::string(text) : std::string("(null)");
  }
};

TEST_F(ComputedStyleTest, TheTableNamesEachPropertyOnceAndFindsItsName) {
  for (size_t i = 0; i < kCSSPropertyCount; ++i) {
    const CSSPropertyDef& def = kCSSProperties[i];
    EXPECT_EQ(CSSPropertyByName(def.Name), static_cast<CSSProperty>(i)) << def.Name;
    EXPECT_EQ(CSSPropertyByName(std::string(def.Name) == "color" ? "COLOR" : def.Name), static_cast<CSSProperty>(i));
  }
  EXPECT_EQ(CSSPropertyByName("cursor"), CSSProperty::Count);
  // Every name upper-cased, and names one letter off (shorter, longer, changed): only the table's own.
  for (size_t i = 0; i < kCSSPropertyCount; ++i) {
    std::string name(kCSSProperties[i].Name);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(CSSPropertyByName(upper), static_cast<CSSProperty>(i)) << upper;
    for (const std::string& off : {name.substr(0, name.size() - 1), name + "s", "x" + name.substr(1), name + "-"}) {
      const CSSProperty found = CSSPropertyByName(off);
      EXPECT_TRUE(found == CSSProperty::Count || kCSSProperties[static_cast<size_t>(found)].Name == off) << off;
    }
  }
  EXPECT_EQ(CSSPropertyByName(""), CSSProperty::Count);
  EXPECT_EQ(CSSPropertyByName(std::string(300, 'a')), CSSProperty::Count);
  EXPECT_TRUE(kCSSProperties[static_cast<size_t>(CSSProperty::Color)].Inherited);
  EXPECT_FALSE(kCSSProperties[static_cast<size_t>(CSSProperty::MarginTop)].Inherited);
  EXPECT_EQ(kCSSProperties[static_cast<size_t>(CSSProperty::FontSize)].Basis, CSSLengthBasis::ParentFont);
}

// Every property of the table, on elements and text nodes of pages with inline styles, shorthands and
// rules of every weight: the computed style's text is the look-up's.
TEST_F(ComputedStyleTest, EveryPropertyAnswersAsTheLookUp) {
  const char* pages[] = {
      "<div style=\"margin:1px 2px 3px;padding:4px;border:1px solid red;border-left:3px dotted #00f\">a<p>b</p></div>",
      "<p class=k id=i style=\"color:green\">t<span class=s>u</span></p>",
      "<table style=\"border-width:2px 3px;border-style:solid;border-color:red blue\"><tr><td "
      "style=\"background:#fff url(x.gif) no-repeat;font:bold 12px Arial\">c</td></tr></table>",
      "<div style=\"bord:1px solid red;MARGIN-TOP:5pt;Text-Align:center\">x</div>",
      "<ul style=\"list-style:square inside;text-indent:2em;line-height:1.5;letter-spacing:1px\"><li>i</li></ul>",
      "<div style=\"position:absolute;left:4px;TOP:5px;z-index:2;bottom:auto\">a<table class=t style=\"border:1px solid;"
      "border-spacing:2px 3px\"><tr><td>c</td></tr></table></div>",
  };
  const char* sheet =
      "p{margin:2em 0;font-size:14px} .k{color:red;border-bottom:2px dashed} #i{padding:1px 2px} "
      "span.s{text-decoration:underline;vertical-align:super} td{white-space:nowrap;direction:rtl} "
      "div p{display:block;width:50%;height:10px} .t{border-collapse:collapse;right:1em;z-index:7}";
  for (const char* page : pages) {
    for (bool withSheet : {false, true}) {
      Parse(page);
      if (withSheet) Sheet(sheet);
      int checked = 0;
      for (HTMLNode_Info* node = import_->Root; node != nullptr;) {
        if (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLText) {
          for (size_t i = 0; i < kCSSPropertyCount; ++i) {
            const char* name = kCSSProperties[i].Name.data();
            EXPECT_EQ(Computed(node, name), Style(node, name)) << page << " " << name << " sheet " << withSheet;
            // Asked again: the same kept answer.
            EXPECT_EQ(Computed(node, name), Style(node, name)) << page << " " << name;
          }
          ++checked;
        }
        if (node->firstChild != nullptr) {
          node = node->firstChild;
          continue;
        }
        while (node != nullptr && node->nextSibling == nullptr) node = node->parent;
        if (node != nullptr) node = node->nextSibling;
      }
      EXPECT_GT(checked, 3) << page;
    }
  }
}

TEST_F(ComputedStyleTest, MadeOncePerElementAndMadeAgainAfterASheet) {
  Parse("<div style=\"margin-top:4px\"><p>x</p></div>");
  HTMLNode_Info* p = Find("p");
  ASSERT_NE(p, nullptr);
  const uint64_t before = ComputedStylesMade();
  EXPECT_EQ(Computed(p, "margin-top"), "(null)");
  EXPECT_EQ(Computed(p, "color"), "(null)");
  EXPECT_EQ(Computed(Find("div"), "margin-top"), "4px");
  EXPECT_EQ(ComputedStylesMade() - before, 2u);
  // A sheet read during the walk gives the p a margin it did not have.
  Sheet("p{margin-top:9px}");
  EXPECT_EQ(Computed(p, "margin-top"), "9px");
  EXPECT_EQ(Computed(p, "margin-top"), "9px");
  EXPECT_EQ(ComputedStylesMade() - before, 3u);
}

// The text's size resolves against the parent's computed size, however deep the element stands.
TEST_F(ComputedStyleTest, TextSizeResolvesAgainstTheParentAtAnyDepth) {
  std::string page = "<div style=\"font-size:20px\">";
  for (int i = 0; i < 40; ++i) page += "<div>";
  page += "<p style=\"font-size:150%\">x</p><h1>T</h1><p style=\"font-size:larger\"><span style=\"font-size:2em\">y</span></p>";
  Parse(page);
  EXPECT_DOUBLE_EQ(ComputedTextPixels(import_.get(), Find("div", 40)), 20);
  EXPECT_DOUBLE_EQ(ComputedTextPixels(import_.get(), Find("p")), 30);
  EXPECT_DOUBLE_EQ(ComputedTextPixels(import_.get(), Find("h1")), 40);
  EXPECT_DOUBLE_EQ(ComputedTextPixels(import_.get(), Find("span")), 48);
  EXPECT_DOUBLE_EQ(ComputedTextPixels(import_.get(), Find("body")), 16);
}

TEST_F(ComputedStyleTest, LengthsAreReadOnceAsTheBlockSpacingReadsThem) {
  Parse("<div style=\"margin-top: 1.5em ;margin-bottom:12;padding-top:0;padding-bottom:3furlongs;"
        "margin-left:2pt;margin-right:0x10px\">x</div>");
  HTMLNode_Info* div = Find("div");
  struct Case {
    CSSProperty property;
    bool number;
    double pixels;  // em 10, otherwise -1
  };
  const Case cases[] = {
      {CSSProperty::MarginTop, true, 15},  {CSSProperty::MarginBottom, true, -1}, {CSSProperty::PaddingTop, true, 0},
      {CSSProperty::PaddingBottom, true, -1}, {CSSProperty::MarginLeft, true, 8.0 / 3}, {CSSProperty::MarginRight, true, 16},
      {CSSProperty::Width, false, -1},
  };
  for (const Case& c : cases) {
    const CSSLength length = ComputedLength(import_.get(), div, c.property);
    EXPECT_EQ(length.Number, c.number) << static_cast<int>(c.property);
    EXPECT_DOUBLE_EQ(CSSLengthPixels(length, 10, -1), c.pixels) << static_cast<int>(c.property);
  }
}

// A walk over nested blocks with margins, padding and a border reads each element's style once: no
// question of the block spacing, the borders or the paragraphs looks a property up as text again.
TEST_F(ComputedStyleTest, NestedStyledBlocksAreReadOncePerElement) {
  std::string page = "<body>";
  constexpr int kDepth = 64;
  for (int i = 0; i < kDepth; ++i) page += "<div style=\"margin:4px 0 6px;padding:2px 3px;border:1px solid #ccc\">x";
  page += "</body>";
  Parse(page);
  const uint64_t before = StyleValuesRead();
  const uint64_t made = ComputedStylesMade();
  for (int i = 0; i < kDepth; ++i) {
    HTMLNode_Info* div = Find("div", i);
    ASSERT_NE(div, nullptr);
    (void)DivParagraphSpaceText(import_.get(), div, true);
    (void)PaddedDivSpaceText(import_.get(), div);
    (void)BorderPaddingOf(import_.get(), div);
    (void)AfterDivSpaceText(import_.get(), div);
  }
  // Each element's style made once (the body's and the html's with them); no text look-up through
  // FindStyleValue for a property of the table.
  EXPECT_LE(ComputedStylesMade() - made, static_cast<uint64_t>(kDepth + 2));
  EXPECT_EQ(StyleValuesRead() - before, 0u);
}

}  // namespace

namespace {

class ComputedStyleWalkTest : public WalkRecordsTest {};

// The whole walk of a page that asks for a layer's place, lists' indents, a font element's face, a
// table's collapsed borders and spacing and nested borders reads every property from the computed
// styles: none is looked up as text again.
TEST_F(ComputedStyleWalkTest, NoStepLooksAPropertyUpAsText) {
  const uint64_t before = StyleValuesRead();
  Import("<html><head><style>ul.x{padding-left:10px} table.c{border-collapse:collapse} .z{z-index:4}</style></head>"
         "<body><div style=\"position:absolute;left:4px;top:5px;z-index:2\">layer</div>"
         "<div class=\"z\">layer two</div>"
         "<ul class=\"x\" style=\"margin-left:8px\"><li>one<ul><li>two</li></ul></li></ul>"
         "<p><font face=\"Arial\" style=\"font-family:Verdana\">f</font></p>"
         "<table class=\"c\" style=\"border-spacing:3px\"><tr><td style=\"padding:2px\">c</td></tr></table>"
         "<div style=\"border:1px solid red;padding:4px\"><div style=\"border:1px solid blue\"><p>a</p><p>b</p></div>"
         "</div></body></html>");
  EXPECT_FALSE(Records().empty());
  EXPECT_EQ(StyleValuesRead() - before, 0u);
}

}  // namespace

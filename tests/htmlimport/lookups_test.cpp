// The tree look-ups: attribute values, inherited attributes, sibling-first searches, text below a
// node and a text node's text in LMBCS (from UTF-8, Latin-1 and raw pages; a text that does not
// translate left out, with its status); and every walk over a tree far deeper than any call stack
// would take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_fixture.h"
#include "platform/lmbcs.h"
#include "store/charset.h"

namespace {

std::string Name(const HTMLNode_Info* node) {
  if (node == nullptr) return "(null)";
  const HTMLAttr_Info* id = FindAttribute(node, "id");
  return std::string(node->elementName) + (id != nullptr && id->value != nullptr ? "#" + std::string(id->value) : "");
}

TEST_F(ImportTest, AttributeValues) {
  Parse("<table valign=top><tr><td NOWRAP Align=left>x</td></tr></table>");
  HTMLNode_Info* td = Find("td");
  EXPECT_EQ(Text(GetAttributeValue(td, "align")), "left");
  EXPECT_EQ(Text(GetAttributeValue(td, "nowrap")), "");  // written without a value: empty, not null
  EXPECT_EQ(Text(GetAttributeValue(td, "width")), "(null)");
  EXPECT_EQ(Text(GetAttributeValue(nullptr, "align")), "(null)");
  EXPECT_NE(FindAttribute(td, "ALIGN"), nullptr);
  EXPECT_EQ(Text(GetInheritedAttribute(td, "valign", "tr", "table")), "top");
  EXPECT_EQ(Text(GetInheritedAttribute(td, "valign", "tr", nullptr)), "(null)");
  EXPECT_EQ(Text(GetInheritedAttribute(td, "align", "tr", "table")), "left");
  EXPECT_EQ(Text(GetInheritedAttribute(td, "valign", "ul", "table")), "(null)");
  EXPECT_EQ(Text(GetInheritedAttribute(td, "valign", nullptr, nullptr)), "(null)");
}

// Element names compare case-insensitively and whole, whether the name is a literal or a text.
TEST_F(ImportTest, ElementNamesCompareWhole) {
  Parse("<div><blockquote>q</blockquote><b>x</b></div>");
  struct Case {
    const char* element;
    const char* name;
    bool same;
  };
  const Case cases[] = {
      {"blockquote", "blockquote", true}, {"blockquote", "BlockQuote", true}, {"blockquote", "block", false},
      {"blockquote", "blockquotes", false}, {"b", "b", true}, {"b", "B", true},
      {"b", "br", false}, {"b", "", false}, {"div", "div", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " ~ " + c.name);
    const HTMLNode_Info* node = Find(c.element);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(ElementNameIsText(node, c.name), c.same);
    EXPECT_EQ(ElementNameIs(node, c.name), c.same);
  }
  EXPECT_FALSE(ElementNameIsText(Find("b"), nullptr));
  EXPECT_FALSE(ElementNameIsText(nullptr, "b"));
  EXPECT_FALSE(ElementNameIsText(Find("b")->firstChild, "b"));  // a text node has no name
}

TEST_F(ImportTest, SearchesGoALevelsSiblingsFirst) {
  Parse("<body><div id=a><p id=deep>1</p></div><p id=b>2</p><div id=c><img src=\"cid:_a_tabletab\" id=i>"
        "<img alt=TableTab id=j></div></body>");
  HTMLNode_Info* first = Find("div", 0);
  // A later sibling wins over a match nested inside an earlier one.
  EXPECT_EQ(Name(FindNextElement(first, "p", nullptr, nullptr, nullptr)), "p#b");
  EXPECT_EQ(Name(FindNextElement(first, "span", "img", nullptr, nullptr)), "img#i");
  bool passed = false;
  EXPECT_EQ(Name(FindNextElement(first, "p", nullptr, Find("p", 1), &passed)), "p#deep");
  EXPECT_TRUE(passed);
  passed = false;
  EXPECT_EQ(Name(FindNextElement(first, "p", nullptr, Find("div", 1), &passed)), "p#deep");
  passed = false;
  EXPECT_EQ(Name(FindNextElement(first, "p", nullptr, Find("img"), &passed)), "(null)");  // no match after it
  EXPECT_TRUE(passed);
  passed = false;
  EXPECT_EQ(Name(FindNextElement(first, "p", nullptr, Find("body"), &passed)), "(null)");  // after never met
  EXPECT_FALSE(passed);
  EXPECT_EQ(Name(FindDescendantWithAttribute(first, "img", "src", "cid:_a_tabletab")), "img#i");
  EXPECT_EQ(Name(FindDescendantWithAttribute(first, "img", "alt", "TableTab")), "img#j");
  EXPECT_EQ(Name(FindDescendantWithAttribute(first, "img", "alt", "tabletab")), "(null)");
}

TEST_F(ImportTest, TextBelowANode) {
  Parse("<body><div><span></span><b>one</b><i>two</i></div><p>only</p></body>");
  HTMLNode_Info* div = Find("div");
  HTMLNode_Info* one = Find("b")->firstChild;
  HTMLNode_Info* two = Find("i")->firstChild;
  EXPECT_EQ(FindTextNodeAfter(div, nullptr, 0), one);
  EXPECT_EQ(FindTextNodeAfter(div, one, 0), two);
  EXPECT_EQ(FindTextNodeAfter(div, nullptr, one->textEnd), two);
  EXPECT_EQ(FindTextNodeAfter(div, nullptr, two->textEnd), nullptr);
  HTMLNode_Info* p = Find("p");
  EXPECT_EQ(FindTextNodeAfter(p, p->firstChild, 0), nullptr);  // its only text is the skip node
  EXPECT_EQ(FindTextNodeAfter(Find("span"), nullptr, 0), nullptr);  // its sibling's text is not below it
}

TEST_F(ImportTest, ListAncestors) {
  Parse("<ul><li><ol><li><ul><li id=x>deep</li></ul></li></ol></li></ul>");
  HTMLNode_Info* li = Find("li", 2);
  EXPECT_EQ(CountListAncestors(li, "ol", "ul"), 3);
  EXPECT_EQ(CountListAncestors(li, "ol", nullptr), 1);
  EXPECT_EQ(CountListAncestors(li, "", "ul"), 0);
  EXPECT_EQ(CountListAncestors(nullptr, "ol", "ul"), 0);
  EXPECT_EQ(FindAncestorOf(li, "ol", "ul"), Find("ul", 1));
  EXPECT_EQ(FindAncestorOf(li, "ol", nullptr), Find("ol"));
  EXPECT_EQ(FindAncestorOf(li, "table", nullptr), nullptr);
}

std::string Utf8(const char* lmbcs, size_t n) { return plat::LmbcsToUtf8(std::string_view(lmbcs, n)); }

TEST_F(ImportTest, TextNodesComeOutInLMBCSWhateverThePageWasReadIn) {
  struct EncodingCase {
    std::string page;
    int32_t encoding;
    uint16_t charset;  // the declared set
  };
  const EncodingCase cases[] = {
      {"<p>Gr\xC3\xBC\xC3\x9F \xCE\xB1\xCE\xB2</p>", kEncodingUtf8, 0},
      {"<p>Gr\xC3\xBC\xC3\x9F \xCE\xB1\xCE\xB2</p>", kEncodingUtf8, 32},  // a wrong declaration does not matter
      {"<p>Gr\xFC\xDF</p>", kEncodingLatin1, 32},  // the lexer keeps UTF-8
      {"<p>Gr\xFC\xDF</p>", kEncodingRaw, 32},     // raw keeps the bytes, in the declared set
      // raw LMBCS, as the mail reader leaves it
      {"<p>" + plat::Utf8ToLmbcs("Grüß") + "</p>", kEncodingRaw, plat::kCharsetLmbcs},
  };
  const std::string expected[] = {"Grüß αβ", "Grüß αβ", "Grüß", "Grüß", "Grüß"};
  for (size_t k = 0; k < std::size(cases); ++k) {
    Parse(cases[k].page, cases[k].encoding);
    import_->CharsetID = cases[k].charset;
    import_->RawText = cases[k].encoding != kEncodingRaw                ? 0
                       : cases[k].charset == plat::kCharsetLmbcs ? kRawLmbcs
                                                                 : kRawDeclared;
    char buffer[64];
    const size_t n = CopyTextNodeText(import_.get(), Find("p")->firstChild, buffer, sizeof buffer, nullptr);
    EXPECT_EQ(Utf8(buffer, n), expected[k]) << k;
    EXPECT_EQ(buffer[n], '\0');
  }
}

TEST_F(ImportTest, TextNodeCopiesKeepToTheBuffer) {
  Parse("<p>\xCE\xB1\xCE\xB2\xCE\xB3</p><div>x</div>");
  HTMLNode_Info* text = Find("p")->firstChild;
  char buffer[16];
  // Each Greek letter is two LMBCS bytes: four bytes with the NUL take one letter and no part of the next.
  const size_t n = CopyTextNodeText(import_.get(), text, buffer, 4, nullptr);
  EXPECT_EQ(Utf8(buffer, n), "α");
  EXPECT_EQ(CopyTextNodeText(import_.get(), Find("div"), buffer, sizeof buffer, "No subject"), 10u);
  EXPECT_STREQ(buffer, "No subject");
  EXPECT_EQ(CopyTextNodeText(import_.get(), nullptr, buffer, 4, "No subject"), 3u);
  EXPECT_STREQ(buffer, "No ");
  EXPECT_EQ(CopyTextNodeText(import_.get(), nullptr, buffer, sizeof buffer, nullptr), 0u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(CopyTextNodeText(import_.get(), text, buffer, 0, nullptr), 0u);
}

// A text that does not translate into LMBCS is left out and the import notes why, the first status
// kept; its bytes never stand in for it, where they would read as code page 850. "VISCII" (3314) is
// a set the host names that no converter serves.
TEST_F(ImportTest, TextThatDoesNotTranslateIsLeftOutWithItsStatus) {
  Parse("<p>Vi\xF2t</p><div>\xE1</div>", kEncodingRaw);
  import_->RawText = kRawDeclared;
  import_->CharsetID = CharsetNameToID("VISCII", plat::kCharsetUtf8);
  ASSERT_EQ(import_->CharsetID, 3314);
  char buffer[16] = "stale";
  EXPECT_EQ(CopyTextNodeText(import_.get(), Find("p")->firstChild, buffer, sizeof buffer, "fallback"), 0u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(import_->TextNotTranslated, plat::kErrBadCharset);
  import_->TextNotTranslated = plat::kErrTranslate;
  EXPECT_EQ(ImportTextToLmbcs(import_.get(), NodeText(import_->Lexer, Find("div")->firstChild)), "");
  EXPECT_EQ(import_->TextNotTranslated, plat::kErrTranslate);
  // Text in a set that translates notes nothing.
  import_->TextNotTranslated = kRTOk;
  import_->CharsetID = 33;
  EXPECT_EQ(Utf8(buffer, CopyTextNodeText(import_.get(), Find("p")->firstChild, buffer, sizeof buffer, nullptr)),
            "Vi\xC5\x88t");
  EXPECT_EQ(import_->TextNotTranslated, kRTOk);
}

// A chain of nested div elements, deeper than the parser would build and than any call stack would
// take, with a p and its text at the bottom; freed from the bottom up.
class DeepTree {
 public:
  explicit DeepTree(size_t depth, HTMLLexer_Info* lexer) {
    root_ = MakeElement("div");
    HTMLNode_Info* at = root_;
    for (size_t i = 1; i < depth; ++i) {
      HTMLNode_Info* child = MakeElement(i % 2 == 0 ? "div" : "td");
      if (i == depth / 2) AddNodeAttribute(child, "style", "margin-left: 1in");
      AppendChild(at, child);
      at = child;
    }
    leaf_ = MakeElement("p");
    AppendChild(at, leaf_);
    text_ = CreateNode();
    text_->nodeType = kHTMLText;
    text_->textStart = 0;
    text_->textEnd = lexer->textLength;
    AppendChild(leaf_, text_);
  }
  ~DeepTree() {
    HTMLNode_Info* n = text_;
    while (n != nullptr) {
      HTMLNode_Info* up = n->parent;
      if (up != nullptr) up->firstChild = up->lastChild = nullptr;
      n->parent = nullptr;
      FreeNodeChain(n);
      n = up;
    }
  }
  HTMLNode_Info* root_;
  HTMLNode_Info* leaf_;
  HTMLNode_Info* text_;

 private:
  static HTMLNode_Info* MakeElement(const char* name) {
    HTMLNode_Info* node = CreateNode();
    node->nodeType = kHTMLStartTag;
    node->elementName = DuplicateParserString(name);
    return node;
  }
};

TEST_F(ImportTest, WalksHoldOnAVeryDeepTree) {
  Parse("<p>text</p>");
  const DeepTree tree(200000, import_->Lexer);
  EXPECT_EQ(FindNextElement(tree.root_, "p", nullptr, nullptr, nullptr), tree.leaf_);
  EXPECT_EQ(FindNextElement(tree.root_, "span", nullptr, nullptr, nullptr), nullptr);
  HTMLNode_Info* styled = FindDescendantWithAttribute(tree.root_, "div", "style", "margin-left: 1in");
  ASSERT_NE(styled, nullptr);
  EXPECT_EQ(FindAncestorOf(styled, "td", nullptr), styled->parent);
  EXPECT_EQ(FindTextNodeAfter(tree.root_, nullptr, 0), tree.text_);
  EXPECT_EQ(CountListAncestors(tree.leaf_, "td", nullptr), 65535);  // 100,000 of them: the count saturates
  Sheet(std::string("div > p{color:red}"));
  EXPECT_EQ(Style(tree.leaf_, "color"), "(null)");  // the p's parent is a td
  FreeCSSRuleList(&import_->RuleListA);
  Sheet(std::string("div p{color:red} span p{color:blue} span div p{color:green}"));
  EXPECT_EQ(Style(tree.leaf_, "color"), "red");  // a div far above; no span at all
  FreeCSSRuleList(&import_->RuleListA);
  Sheet(std::string("td div td p{color:red}"));
  EXPECT_EQ(Style(tree.leaf_, "color"), "red");
  StyleAttrQuery query;
  query.Property = "color";
  query.Climb = true;
  EXPECT_EQ(Text(StyleAttrElem(tree.text_, query, nullptr, nullptr, nullptr)), "(null)");
  EXPECT_NEAR(SumAncestorSpacing(import_.get(), tree.leaf_, "margin-left", SpacingDepth::All, false), 1.0, 1e-9);
}

}  // namespace

// The style look-up: declarations in, the value a property gets out, through the shorthands; the
// order of inline style and rules; values climbed through blocks and table parts; lengths in inches
// and pixels; spacing summed over ancestors; HTML font sizes; and the linked style-sheet file, read
// only from inside the import's base directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "import_fixture.h"
#include "platform/faults.h"
#include "platform/memory.h"

namespace {

// A declaration list in the given order (the reader's own lists keep names sorted and once; a list
// built by hand shows what the derivation does with any order and with repeats).
struct DeclList {
  StyleProp_Info* head = nullptr;
  DeclList(std::initializer_list<std::pair<const char*, const char*>> decls) {
    StyleProp_Info** tail = &head;
    for (const auto& [name, value] : decls) {
      auto* p = static_cast<StyleProp_Info*>(AllocParserMemory(sizeof(StyleProp_Info)));
      p->name = DuplicateParserString(name);
      p->value = DuplicateParserString(value);
      p->next = nullptr;
      p->position = 0;  // the list's own order
      *tail = p;
      tail = &p->next;
    }
  }
  ~DeclList() { FreeStylePropList(head); }
};

struct ShorthandCase {
  std::initializer_list<std::pair<const char*, const char*>> decls;
  const char* property;
  const char* value;
};

TEST(Shorthands, PropertiesAreTakenFromTheirShorthand) {
  const ShorthandCase cases[] = {
      {{{"color", "red"}}, "color", "red"},
      {{{"COLOR", "red"}}, "color", "red"},
      {{{"color", "red"}}, "font-size", "(null)"},
      {{{"color", "red"}}, "size", "(null)"},
      {{{"border", "1px solid #ff0000"}}, "border-width", "1px"},
      {{{"border", "1px solid #ff0000"}}, "border-style", "solid"},
      {{{"border", "1px solid #ff0000"}}, "border-color", "#ff0000"},
      // A colour's name is a colour word as a hex colour is.
      {{{"border", "1px solid red"}}, "border-color", "red"},
      {{{"border", "none"}}, "border-width", "0px"},
      {{{"border", "solid"}}, "border-width", "1px"},
      {{{"border", "solid thick red"}}, "border-width", ""},
      {{{"border", "solid 2px red"}}, "border-width", "2px"},
      {{{"border", "none"}}, "border-style", "(null)"},
      {{{"border", "none red"}}, "border-style", "none"},
      {{{"border", "none bogus"}}, "border-style", "bogus"},  // any word not a colour or number is a style word
      {{{"border", "none #f00"}}, "border-style", "none"},
      {{{"border", "1px solid"}}, "border-color", "(null)"},
      {{{"border", "solid 1px 2pt"}}, "border-color", "1px"},
      {{{"border", "1px solid"}}, "border-left", "(null)"},
      {{{"border-left", "3px dashed #00f"}}, "border-color", "#00f"},
      {{{"border-width", "1px 2px"}}, "border-left", "2px"},
      {{{"border-width", "1px 2px"}}, "border-bottom", "1px"},
      {{{"border-width", "1px 2px"}}, "border-style", ""},
      {{{"border-top-color", "red"}}, "border-color", "red"},
      {{{"border-right-width", "4px"}}, "border-width", "4px"},
      {{{"border-right-width", "4px"}, {"border-top", "x"}}, "border-width", "1px"},
      {{{"margin", "10px 20px"}}, "margin-left", "20px"},
      {{{"margin", "10px 20px"}}, "margin-bottom", "10px"},
      {{{"margin", "10px 20px"}}, "margin-foo", "0in"},
      {{{"margin", "1px 2px 3px"}}, "margin-left", "2px"},
      {{{"margin", "1px 2px 3px 4px"}}, "margin-left", "4px"},
      {{{"padding", "5px"}}, "padding-right", "5px"},
      {{{"color", "red"}}, "margin-top", "(null)"},
      {{{"margin", ""}}, "margin-top", "(null)"},
      {{{"margin", "1px"}, {"margin", "2px"}}, "margin-top", "2px"},
      {{{"background", "#fff url(x.gif) no-repeat"}}, "background-color", "#fff"},
      {{{"background", "red url(x.gif)"}}, "background-repeat", "url(x.gif)"},
      {{{"background", "red"}}, "background-attachment", "0in"},
      {{{"color", "red"}}, "background-color", "(null)"},
      {{{"border-left", "2px dotted #00ff00"}}, "border-left-width", "2px"},
      {{{"border-left", "2px dotted #00ff00"}}, "border-left-style", "dotted"},
      {{{"border-left", "2px dotted #00ff00"}}, "border-left-color", "#00ff00"},
      {{{"border-left", "thick"}}, "border-left-width", "thick"},
      {{{"border-left", "thin solid red"}}, "border-left-width", "thin"},
      {{{"border-left", "rgb(1, 2, 3) 4px solid"}}, "border-left-width", "4px"},
      {{{"border-left", "solid rgb(1, 2, 3)"}}, "border-left-color", "rgb(1, 2, 3)"},
      {{{"border-left", "solid blue"}}, "border-left-color", "blue"},
      {{{"border", "1px solid red"}}, "border-top-width", "1px"},
      {{{"border", "solid red"}}, "border-right-width", "red"},
      {{{"border", "solid red"}}, "border-right-color", "red"},
      {{{"border-width", "1px 2px 3px"}}, "border-left-width", "2px"},
      {{{"border-style", "dotted"}}, "border-top-style", "dotted"},
      {{{"color", "red"}}, "border-top-width", "(null)"},
      {{{"margin", "1px"}}, "margin-top-width", "(null)"},
      {{{"border-left", "2px solid"}}, "border-left-radius", "(null)"},
      // The last of the declarations that set a side gives it: Outlook's quote bar after "border:none".
      {{{"border", "none"}, {"border-left", "solid #1010ff 1.5pt"}}, "border-left-width", "1.5pt"},
      {{{"border", "none"}, {"border-left", "solid #1010ff 1.5pt"}}, "border-left-style", "solid"},
      {{{"border", "none"}, {"border-left", "solid #1010ff 1.5pt"}}, "border-left-color", "#1010ff"},
      {{{"border", "none"}, {"border-left", "solid #1010ff 1.5pt"}}, "border-top-width", "none"},
      {{{"border-left", "2px solid"}, {"border", "none"}}, "border-left-width", "none"},
      {{{"border", "none"}, {"border-top-width", "2px"}}, "border-top-width", "2px"},
      {{{"border-top-width", "2px"}, {"border-top", "none"}}, "border-top-width", "none"},
      {{{"border", "1px solid red"}, {"border-style", "none"}}, "border-style", "none"},
      {{{"border-left", "solid #1010ff 1.5pt"}}, "border-left-style", "solid"},
  };
  for (const ShorthandCase& c : cases) {
    const DeclList list(c.decls);
    EXPECT_EQ(Text(FindStyleValueInternal(list.head, c.property)), c.value)
        << c.property << " of " << c.decls.begin()->first << ": " << c.decls.begin()->second;
  }
}

// The reader keeps names sorted and the place each had in the text: the cascade follows the text.
TEST(Shorthands, TheLastDeclarationOfTheTextSetsASide) {
  struct Case {
    const char* text;
    const char* property;
    const char* value;
  };
  const Case cases[] = {
      {"border:none;border-left:solid #1010ff 1.5pt", "border-left-width", "1.5pt"},
      {"border-left:2px solid;border:none", "border-left-width", "none"},
      {"border-top:solid #E1E1E1 1.0pt;border:none", "border-top-style", "(null)"},
      {"border:none;border-top:solid #E1E1E1 1.0pt", "border-top-style", "solid"},
  };
  for (const Case& c : cases) {
    StyleProp_Info* list = ParseStyleDeclarations(nullptr, c.text);
    EXPECT_EQ(Text(FindStyleValueInternal(list, c.property)), c.value) << c.text << " " << c.property;
    FreeStylePropList(list);
  }
}

TEST(Shorthands, NamesAndWordsAreCut) {
  const std::string longName(200, 'n');
  const std::string name119(119, 'n');
  const DeclList list{{name119.c_str(), "v"}, {"border", "1px solid #0123456789abcdef0123456789abcdef"}};
  EXPECT_EQ(Text(FindStyleValueInternal(list.head, longName.c_str())), "v");
  EXPECT_EQ(Text(FindStyleValueInternal(list.head, "border-color")), "#0123456789abcdef0123456789abcd");
  const DeclList sides{{"margin", "0123456789abcdefghij"}};
  EXPECT_EQ(Text(FindStyleValueInternal(sides.head, "margin-top")), "0123456789abcde");
}

TEST_F(ImportTest, InlineStyleWinsThenTheCascade) {
  Parse("<p style=\"color: red\">a</p><p>b</p><p class=x>c</p><p class=y>d</p>");
  Sheet("p{color:blue; padding:3px} p{color:green; margin:1px} p.x{size:9}");
  EXPECT_EQ(Style(Find("p", 0), "color"), "red");
  EXPECT_EQ(Style(Find("p", 1), "color"), "green");     // the later of equal weight
  EXPECT_EQ(Style(Find("p", 1), "margin-top"), "1px");
  EXPECT_EQ(Style(Find("p", 1), "padding-left"), "3px");  // an earlier rule that alone gives it
  EXPECT_EQ(Style(Find("p", 2), "size"), "9");
  EXPECT_EQ(Style(Find("p", 3), "size"), "(null)");
  EXPECT_EQ(Style(Find("p", 2), "color"), "green");     // the element's rules when no class rule gives it
  // A text node is styled by its element's rules, not by its inline style.
  EXPECT_EQ(Style(Find("p", 0)->firstChild, "color"), "green");
  EXPECT_EQ(Text(FindStyleValue(Find("p", 1), "color", nullptr, nullptr)), "(null)");
  EXPECT_EQ(Style(nullptr, "color"), "(null)");
  EXPECT_EQ(Style(Find("p", 1), ""), "(null)");
}

TEST_F(ImportTest, InlineStyleIsParsedOnceAndKept) {
  Parse("<p style=\"color: red; margin: 2px\">a</p>");
  HTMLNode_Info* p = Find("p");
  EXPECT_EQ(Style(p, "color"), "red");
  const StyleProp_Info* kept = p->styleList;
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Style(p, "margin-left"), "2px");
  EXPECT_EQ(p->styleList, kept);
}

// An element without a style attribute is read once; one added to it later counts.
TEST_F(ImportTest, AStyleAttributeAddedAfterALookUpCounts) {
  Parse("<p>a</p>");
  HTMLNode_Info* p = Find("p");
  EXPECT_EQ(Style(p, "color"), "(null)");
  EXPECT_EQ(Style(p, "color"), "(null)");
  ASSERT_NE(AddNodeAttribute(p, "style", "color: teal"), nullptr);
  EXPECT_EQ(Style(p, "color"), "teal");
}

// Whether anything can give an element a property: its own declarations, else a rule that matches it.
TEST_F(ImportTest, DeclaresNoStyleOnlyWhenNothingCanGiveAProperty) {
  Parse("<div><p>a</p><p style=\"color: red\">b</p><p style=\"\">c</p><p class=\"k\">d</p><span>e</span></div>");
  struct Case {
    const char* element;
    int n;
    bool withoutRules;
    bool withRules;
  };
  const Case cases[] = {
      {"p", 0, true, true},   {"p", 1, false, false}, {"p", 2, true, true},
      {"p", 3, true, false},  {"span", 0, true, false}, {"div", 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + std::to_string(c.n));
    EXPECT_EQ(DeclaresNoStyle(Find(c.element, c.n), import_->RuleListA, import_->RuleListB), c.withoutRules);
  }
  Sheet(".k { color: blue } span { margin: 1px } td { color: green }");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + std::to_string(c.n) + " with rules");
    EXPECT_EQ(DeclaresNoStyle(Find(c.element, c.n), import_->RuleListA, import_->RuleListB), c.withRules);
  }
  // A text node asks its element.
  EXPECT_FALSE(DeclaresNoStyle(Find("span")->firstChild, import_->RuleListA, import_->RuleListB));
  EXPECT_TRUE(DeclaresNoStyle(nullptr, nullptr, nullptr));
}

TEST_F(ImportTest, StyleAttrElemClimbsBlocksAndTableParts) {
  Parse("<body><table border=2><tr><td><p>x</p></td></tr></table>"
        "<div style=\"text-align:center\"><div><p>y</p></div></div>"
        "<ul><li><span>z</span></li></ul></body>");
  StyleAttrKind kind;
  StyleAttrQuery border;
  border.Attribute = "border";
  border.Climb = true;
  EXPECT_EQ(Text(StyleAttrElem(Find("td"), border, &kind, nullptr, nullptr)), "2");
  EXPECT_EQ(kind, kStyleFoundAttribute);
  // A block's climb stops at an element that is no block.
  EXPECT_EQ(Text(StyleAttrElem(Find("p", 0), border, &kind, nullptr, nullptr)), "(null)");
  EXPECT_EQ(kind, kStyleFoundNothing);
  StyleAttrQuery align;
  align.Property = "text-align";
  align.Attribute = "align";
  align.Climb = true;
  EXPECT_EQ(Text(StyleAttrElem(Find("p", 1), align, &kind, nullptr, nullptr)), "center");
  EXPECT_EQ(kind, kStyleFoundCSS);
  align.Climb = false;
  EXPECT_EQ(Text(StyleAttrElem(Find("p", 1), align, &kind, nullptr, nullptr)), "(null)");
  // Any other start climbs freely, and a stop name ends the climb with that name.
  StyleAttrQuery stop;
  stop.Property = "color";
  stop.Stop[0] = "ol";
  stop.Stop[1] = "ul";
  stop.Climb = true;
  EXPECT_EQ(Text(StyleAttrElem(Find("span"), stop, &kind, nullptr, nullptr)), "ul");
  EXPECT_EQ(kind, kStyleFoundStop2);
  stop.Stop[1] = nullptr;
  EXPECT_EQ(Text(StyleAttrElem(Find("span"), stop, &kind, nullptr, nullptr)), "(null)");
  EXPECT_EQ(kind, kStyleFoundNothing);
}

TEST_F(ImportTest, IntegersTakeTheFallbackWithoutANumber) {
  Parse("<div style=\"z-index: 5\">a</div><div style=\"z-index: auto\">b</div><div>c</div>");
  EXPECT_EQ(GetStyleInteger(Find("div", 0), "z-index", nullptr, nullptr, 999), 5);
  EXPECT_EQ(GetStyleInteger(Find("div", 1), "z-index", nullptr, nullptr, 999), 999);
  EXPECT_EQ(GetStyleInteger(Find("div", 2), "z-index", nullptr, nullptr, 999), 999);
}

TEST_F(ImportTest, LengthsInInchesAndPixels) {
  struct LengthCase {
    const char* text;
    double inches;
    int32_t pixels;
  };
  const LengthCase cases[] = {
      {"72pt", 1.0, 96},     {"96px", 1.0, 96},   {"2em", 0.3, 28},     {"2ex", 0.15, 28},
      {"1in", 1.0, 96},      {"2.54cm", 1.0, 96}, {"25.4mm", 1.0, 96},  {"96", 1.0, 96},
      {"inherit", 0.0, 0},   {"0", -1.0, -1},     {"auto", -1.0, -1},   {"12.9px", 0.125, 12},
      {"10 in", -1.0, 10 * 96},  // the unit counts only in the first word for inches
      {"3e9px", 3e9 * 15 / 1440, 2147483647},  // held to the range of the result
  };
  for (const LengthCase& c : cases) {
    EXPECT_NEAR(CSSLengthToInches(import_.get(), c.text, -1.0), c.inches, 1e-5) << c.text;
    EXPECT_EQ(CSSLengthToPixels(import_.get(), c.text, -1), c.pixels) << c.text;
  }
  import_->AllowZeroSize = 1;
  EXPECT_EQ(CSSLengthToInches(import_.get(), "0", -1.0), 0.0);
  EXPECT_EQ(CSSLengthToPixels(import_.get(), "0", -1), 0);
  import_->PixelMultiplier = 20;
  EXPECT_NEAR(CSSLengthToInches(import_.get(), "72px", -1.0), 1.0, 1e-6);
  EXPECT_EQ(CSSLengthToPixels(import_.get(), "1in", -1), 72);
}

TEST_F(ImportTest, SpacingIsSummedOverAncestors) {
  Parse("<body><div style=\"margin-left: 1in\"><div style=\"margin-left: 0.5in\"><p style=\"margin-left: 10%\">"
        "x</p><p>y</p></div></div>"
        "<table><tr><td style=\"margin-left: 1in\"><div><p>z</p></div></td></tr></table></body>");
  const HTMLImport_Info* im = import_.get();
  HTMLNode_Info* p0 = Find("p", 0);
  HTMLNode_Info* p1 = Find("p", 1);
  HTMLNode_Info* p2 = Find("p", 2);
  EXPECT_NEAR(SumAncestorSpacing(im, p0, "margin-left", SpacingDepth::Nearest, false), 0.75, 1e-9);
  EXPECT_NEAR(SumAncestorSpacing(im, p1, "margin-left", SpacingDepth::Nearest, false), 0.5, 1e-9);
  EXPECT_NEAR(SumAncestorSpacing(im, p0, "margin-left", SpacingDepth::AboveNearest, false), 1.5, 1e-9);
  EXPECT_NEAR(SumAncestorSpacing(im, p0, "margin-left", SpacingDepth::All, false), 2.25, 1e-9);
  // At a cell: the nearest search ends with 0 at a cell without value; here the cell has one.
  EXPECT_NEAR(SumAncestorSpacing(im, p2, "margin-left", SpacingDepth::Nearest, false), 1.0, 1e-9);
  EXPECT_NEAR(SumAncestorSpacing(im, p2, "margin-left", SpacingDepth::All, true), 1.0, 1e-9);
  EXPECT_NEAR(SumAncestorSpacing(im, p2, "padding-left", SpacingDepth::Nearest, false), 0.0, 1e-9);
  EXPECT_EQ(SumAncestorSpacing(im, nullptr, "margin-left", SpacingDepth::All, false), 0.0);
}

TEST_F(ImportTest, HTMLFontSizesMapToPoints) {
  const HTMLImport_Info* im = import_.get();
  EXPECT_EQ(MapHTMLFontSize(im, 3, 0, 10), 12);
  EXPECT_EQ(MapHTMLFontSize(im, 2, '+', 12), 18);
  EXPECT_EQ(MapHTMLFontSize(im, 5, '-', 12), 8);
  EXPECT_EQ(MapHTMLFontSize(im, 9, '+', 12), 32);
  EXPECT_EQ(MapHTMLFontSize(im, 1, '+', 6), 10);
  EXPECT_EQ(MapHTMLFontSize(im, 8, 0, 12), 10);
  EXPECT_EQ(MapHTMLFontSize(im, 0, 0, 12), 10);
  import_->FontSizes[3] = 13;
  EXPECT_EQ(MapHTMLFontSize(im, 3, 0, 10), 13);
}

class ExternalSheetTest : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("tavlo-css-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "css");
    std::ofstream(dir_ / "css" / "site.css") << "/* site */\n h1,\n\th2 { color:\tred }\n/* a\n b */ p{x:1}\n";
    std::ofstream(dir_.parent_path() / ("tavlo-outside-" + std::to_string(::getpid()) + ".css")) << "p{y:2}";
    const std::string base = dir_.string() + "/";
    std::snprintf(import_->BasePathname, sizeof import_->BasePathname, "%s", base.c_str());
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::remove(dir_.parent_path() / ("tavlo-outside-" + std::to_string(::getpid()) + ".css"));
    ImportTest::TearDown();
  }
  RTStatus Load(const std::string& link) {
    Parse("<head>" + link + "</head>");
    return LoadExternalStyleSheet(import_.get(), Find("link"));
  }
  std::filesystem::path dir_;
};

TEST_F(ExternalSheetTest, ARelativeNameIsReadFromTheBaseDirectory) {
  EXPECT_EQ(Load("<link rel=stylesheet href=\"css/site.css\">"), kRTOk);
  ASSERT_NE(import_->RuleListA, nullptr);
  EXPECT_STREQ(import_->RuleListA->Selector->Element, "h1");
  EXPECT_STREQ(import_->RuleListA->Declarations->Text, " color: red ");
  EXPECT_STREQ(import_->RuleListA->Next->Selector->Element, "h2");
  EXPECT_STREQ(import_->RuleListA->Next->Next->Selector->Element, "p");
  FreeCSSRuleList(&import_->RuleListA);
  EXPECT_EQ(Load("<link rel=StyleSheet href=\"css\\site.css\">"), kRTOk);
  EXPECT_NE(import_->RuleListA, nullptr);
}

TEST_F(ExternalSheetTest, NothingOutsideTheBaseIsRead) {
  const std::string outside = "tavlo-outside-" + std::to_string(::getpid()) + ".css";
  const std::string refused[] = {
      "../" + outside,
      "css/../../" + outside,
      dir_.parent_path().string() + "/" + outside,
      "file:///" + dir_.parent_path().string() + "/" + outside,
      "http://example.invalid/" + outside,
      "c:" + outside,
      "css/missing.css",
  };
  for (const std::string& href : refused) {
    EXPECT_EQ(Load("<link rel=stylesheet href=\"" + href + "\">"), kRTFileOpenFailed) << href;
    EXPECT_EQ(import_->RuleListA, nullptr) << href;
  }
  // A link inside the base that points out of it, and a sheet past the size cap, are not read.
  std::filesystem::create_symlink(dir_.parent_path() / outside, dir_ / "css" / "link.css");
  EXPECT_EQ(Load("<link rel=stylesheet href=\"css/link.css\">"), kRTFileOpenFailed);
  EXPECT_EQ(import_->RuleListA, nullptr);
  std::ofstream(dir_ / "css" / "big.css") << "p{x:1}" << std::string(kExternalStyleSheetMax, ' ');
  EXPECT_EQ(Load("<link rel=stylesheet href=\"css/big.css\">"), kRTFileOpenFailed);
  EXPECT_EQ(import_->RuleListA, nullptr);
  EXPECT_EQ(Load("<link rel=icon href=\"css/site.css\">"), kRTOk);
  EXPECT_EQ(import_->RuleListA, nullptr);
  import_->BasePathname[0] = '\0';
  EXPECT_EQ(Load("<link rel=stylesheet href=\"css/site.css\">"), kRTFileOpenFailed);
}

}  // namespace

// The cascade over the properties the import reads: which rule gives each element its value.
struct CascadeCase {
  const char* sheet;
  const char* element;
  int index;
  const char* property;
  const char* value;
};

TEST_F(ImportTest, TheCascadeWeighsIdsClassesAndElementsThenOrder) {
  Parse("<body><div class=\"bodyContent main\"><table><tr><td><div id=lead class=intro>a</div></td>"
        "<td class=amount>b</td></tr></table><p class=footer>c</p></div><p>d</p>"
        "<div class=\"footer\"><p>e</p></div></body>");
  const CascadeCase cases[] = {
      // A blank is any ancestor: the div two tables deep inside .bodyContent.
      {".bodyContent div{font-family:Arial}", "div", 1, "font-family", "Arial"},
      {"div{font-family:Times} .bodyContent div{font-family:Arial}", "div", 1, "font-family", "Arial"},
      // Weight, not order: the id beats the class, the class the element, whatever comes later.
      {"#lead{color:#111} .intro{color:#222} div{color:#333}", "div", 1, "color", "#111"},
      {".intro{font-size:20px} div div{font-size:9px}", "div", 1, "font-size", "20px"},
      {"div.intro{text-align:center} .intro{text-align:left}", "div", 1, "text-align", "center"},
      // Equal weight: the later rule.
      {".intro{margin-left:1px} .bodyContent{margin-left:3px} .intro{margin-left:2px}", "div", 1, "margin-left", "2px"},
      // An earlier p{} no longer beats a later, weightier .footer p{}.
      {"p{color:black} .footer p{color:gray}", "p", 2, "color", "gray"},
      {"p{color:black} .footer p{color:gray}", "p", 1, "color", "black"},
      {"p{color:black} .footer{color:gray}", "p", 0, "color", "gray"},
      // Any of the element's classes.
      {".main{background-color:#eee}", "div", 0, "background-color", "#eee"},
      {".amount{text-align:right}", "td", 1, "text-align", "right"},
      {"td.amount{text-align:right} td{text-align:left}", "td", 0, "text-align", "left"},
      // Child and grouped selectors; a shorthand gives its part.
      {"body > div{margin:0 4px}", "div", 0, "margin-left", "4px"},
      {"body > div{margin:0 4px}", "div", 1, "margin-left", "(null)"},
      {"h1, td > div, p{background:#abc}", "div", 1, "background-color", "#abc"},
      // A selector outside the subset spoils only itself.
      {"div:hover{color:red} div{color:blue}", "div", 1, "color", "blue"},
  };
  for (const CascadeCase& c : cases) {
    FreeCSSRuleList(&import_->RuleListA);
    Sheet(c.sheet);
    HTMLNode_Info* node = Find(c.element, c.index);
    ASSERT_NE(node, nullptr) << c.element << c.index;
    EXPECT_EQ(Style(node, c.property), c.value) << c.sheet << " on " << c.element << "#" << c.index;
  }
  // The inline style beats the id.
  FreeCSSRuleList(&import_->RuleListA);
  Parse("<div id=a style=\"color:red\">x</div>");
  Sheet("#a{color:blue}");
  EXPECT_EQ(Style(Find("div"), "color"), "red");
}

// The rule index: an element meets only the rules its id, classes and name can match, once, however
// many rules the sheet holds and however often it is asked.
TEST_F(ImportTest, AnElementTriesOnlyTheRulesItsKeysName) {
  std::string sheet;
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    sheet += ".c" + n + "{color:#" + std::string(6 - std::min<size_t>(6, n.size()), '0') + n + "} #i" + n +
             "{margin-left:" + n + "px} ";
  }
  sheet += "p{font-size:9pt}";
  Parse("<p class=\"c42 c7\" id=i9>x</p><span>y</span>");
  Sheet(sheet);
  HTMLNode_Info* p = Find("p");
  EXPECT_EQ(Style(p, "color"), "#000042");  // the later of the two equal classes
  EXPECT_EQ(Style(p, "margin-left"), "9px");
  EXPECT_EQ(Style(p, "font-size"), "9pt");
  for (int i = 0; i < 100; ++i) Style(p, "color");
  EXPECT_EQ(Style(Find("span"), "color"), "(null)");
  // The p's id, its two classes and its name: four candidates, tried once; the span none.
  EXPECT_EQ(CSSMatchSteps(import_->RuleListA), 4u);
  // A rule read later is seen: the elements' matches are made again.
  Sheet(".c42{color:red}");
  EXPECT_EQ(Style(p, "color"), "red");
  EXPECT_EQ(CSSMatchSteps(import_->RuleListA), 9u);
}

// An element of many classes, each named by a rule of its own (on the element, or on an ancestor
// for a descendant rule): the element's classes are split once, however many rules name them, so the
// words read grow with the classes, not with their square. Eight times the classes read eight times
// the words; the strongest rule (the last, of equal weight) gives the colour.
TEST_F(ImportTest, AnElementsClassesAreSplitOnceForAllTheRulesThatNameThem) {
  struct Case {
    const char* After;   // what follows the class in each rule's selector
    const char* Markup;  // the element that carries the classes (at %), and the p
  };
  const Case cases[] = {{"", "<p class=\"%\">x</p>"}, {" p", "<div class=\"%\"><p>x</p></div>"}};
  for (const Case& c : cases) {
    for (const int classes : {1200, 9600}) {
      SCOPED_TRACE(std::string(c.Markup) + " " + std::to_string(classes));
      std::string list, sheet;
      for (int i = 0; i < classes; ++i) {
        const std::string n = std::to_string(i);
        list += (i == 0 ? "k" : " k") + n;
        sheet += ".k" + n + c.After + "{color:#" + std::string(6 - n.size(), '0') + n + "} ";
      }
      std::string markup = c.Markup;
      markup.replace(markup.find('%'), 1, list);
      FreeCSSRuleList(&import_->RuleListA);
      Parse(markup);
      Sheet(sheet);
      const uint64_t before = ClassWordsRead();
      EXPECT_EQ(Style(Find("p"), "color"), "#00" + std::to_string(classes - 1));
      EXPECT_LE(ClassWordsRead() - before, static_cast<uint64_t>(classes) + 16);
    }
  }
}

// Rules filed under an element name (div.cN p): the filter of the element's ancestors passes over the
// many whose left part no ancestor carries, without matching them.
TEST_F(ImportTest, TheAncestorFilterPassesOverRulesNoAncestorCanMatch) {
  std::string sheet;
  for (int i = 0; i < 2000; ++i) sheet += "div.c" + std::to_string(i) + " p{margin-left:" + std::to_string(i) + "px} ";
  Parse("<body><div class=c1234><table><tr><td><p>x</p></td></tr></table></div></body>");
  Sheet(sheet);
  EXPECT_EQ(Style(Find("p"), "margin-left"), "1234px");
  EXPECT_GE(CSSMatchSteps(import_->RuleListA), 1u);
  EXPECT_LE(CSSMatchSteps(import_->RuleListA), 20u);  // of 2,000 rules for p
}

// The rules, selectors and declaration texts of a large sheet come from a few large blocks, not an
// allocation or more per rule, and go back whole with the list; a rule made elsewhere and linked
// after them lives and goes as before.
TEST_F(ImportTest, ASheetOfManyRulesTakesItsMemoryInFewBlocks) {
  std::string sheet;
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    sheet += ".c" + n + " p, #i" + n + "{margin-left:" + n + "px} ";
  }
  Parse("<body><div class=c1234><p>x</p><p id=i7>y</p></div></body>");
  const size_t before = plat::HeapLiveBytes();
  plat::FailNth(plat::FaultPoint::HeapAllocate, 1u << 30);  // far away: counts the calls, fails none
  Sheet(sheet);
  const unsigned calls = plat::FaultCalls(plat::FaultPoint::HeapAllocate);
  plat::ClearFaults();
  EXPECT_LT(calls, 40u) << "4,000 rules";
  EXPECT_EQ(Style(Find("p", 0), "margin-left"), "1234px");
  EXPECT_EQ(Style(Find("p", 1), "margin-left"), "7px");  // the id outweighs the class

  CSSSelector_Info* made = InitCSSSelector("p", "", 0);
  ASSERT_NE(made, nullptr);
  auto* rule = static_cast<CSSRule_Info*>(plat::HeapAllocate(sizeof(CSSRule_Info)));
  ASSERT_NE(rule, nullptr);
  ClearCSSRule(rule);
  rule->Selector = made;
  ASSERT_TRUE(SetRuleDeclarations(rule, "color:teal", 10));
  AppendCSSRule(&import_->RuleListA, rule);
  EXPECT_EQ(Style(Find("p", 1), "color"), "teal");
  FreeCSSRuleList(&import_->RuleListA);
  EXPECT_EQ(plat::HeapLiveBytes(), before);
}

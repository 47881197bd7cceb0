// The style-sheet reader and the selector match: sheet texts in, the rules they give out (each
// written as its selectors from left to right and its declaration text, "{-}" for none), which
// elements of a small page a rule matches with and without classes, and the work the rule index saves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "import_fixture.h"
#include "store/signatures.h"
#include "platform/log.h"
#include "store/session.h"

namespace {

// Walks from the rightmost selector, the one that must match the element itself, along Left to the
// outermost ancestor, so each part is put in front of the text so far. For "div > p" the first
// pass gives " > p" and the second puts "div" before it. The link sign comes from the Combinator
// of the right-hand part, which says how that part relates to its Left. Element and Class are read
// without a null check, Id may be null, and a null selector gives the empty string.
std::string DescribeSelector(const CSSSelector_Info* s) {
  std::string out;
  for (; s != nullptr; s = s->Left) {
    std::string part = s->Element;
    if (s->Id != nullptr && s->Id[0] != '\0') part += "#" + std::string(s->Id);
    // Class holds the names in one string, parted by single blanks. For "b c" the first pass takes
    // "b" and steps over the blank. The second finds no further blank, takes the end of the string
    // as its limit and leaves c on the terminator, which ends the loop.
    for (const char* c = s->Class; *c != '\0';) {
      const char* end = std::strchr(c, ' ');
      if (end == nullptr) end = c + std::strlen(c);
      part += "." + std::string(c, end);
      c = *end == ' ' ? end + 1 : end;
    }
    // Set before the link sign is added, since a part with no element, id or class would otherwise
    // show as a bare " > " or blank.
    if (part.empty()) part = "*";
    if (s->Left != nullptr) part = ((s->Combinator & kCSSLeftIsParent) != 0 ? " > " : " ") + part;
    out = part + out;
  }
  return out;
}

// Writes the list in the order of its Next links, so a comparison with the result checks order and
// number of rules as well as their content. The declaration text is copied as stored, blanks
// included: "h1{ color: blue }" keeps the blank on either side.
std::string DescribeRules(const CSSRule_Info* rule) {
  std::string out;
  for (; rule != nullptr; rule = rule->Next) {
    if (!out.empty()) out += " | ";
    out += DescribeSelector(rule->Selector);
    // A rule may lack declarations and still be in the list, as with an empty or an overlong
    // block. Both a missing block and a block without text are written "-".
    const bool hasText = rule->Declarations != nullptr && rule->Declarations->Text != nullptr;
    out += "{" + (hasText ? std::string(rule->Declarations->Text) : std::string("-")) + "}";
  }
  return out;
}

struct SheetCase {
  // Also becomes the last part of the test's name through the lambda given to the instantiation,
  // so it must be unique in the table and consist of letters, digits and underscores only.
  const char* name;
  std::string sheet;
  // The expected result in the notation of DescribeRules; an empty string means that the sheet
  // gives no rule.
  std::string rules;
};

class SheetTest : public ImportTest, public ::testing::WithParamInterface<SheetCase> {};

// Rules from a sheet must land in RuleListA alone, so RuleListB is checked to be still null in
// each case.
TEST_P(SheetTest, GivesTheRules) {
  Sheet(GetParam().sheet);
  EXPECT_EQ(DescribeRules(import_->RuleListA), GetParam().rules);
  EXPECT_EQ(import_->RuleListB, nullptr);
}

// Several cases pin a limit. A declaration block may have 4096 characters; with 5000 the rule
// stays but has no declarations, hence "p{-}". A name of 200 characters is cut to 127. A selector
// of 4200 letters, 4200 blanks and "b" is dropped together with its block, and reading goes on at
// "p{y:2}". In a selector list an unsupported member drops only itself, so "a:hover, p" still
// gives the rule for p. A block or @-rule left open at the end of the sheet gives no rule.
INSTANTIATE_TEST_SUITE_P(
    Sheets, SheetTest,
    ::testing::Values(
        SheetCase{"Type", "p{color:red}", "p{color:red}"},
        SheetCase{"ElementAndClass", "p.note{margin:0}", "p.note{margin:0}"},
        SheetCase{"ClassAlone", ".x{a:b}", ".x{a:b}"},
        SheetCase{"ListGivesARuleEach", "h1, h2 { color: blue }", "h1{ color: blue } | h2{ color: blue }"},
        SheetCase{"ListOverLines", "h1,\nh2\n{x:1}", "h1{x:1} | h2{x:1}"},
        SheetCase{"Chain", "div p{x:1}", "div p{x:1}"},
        SheetCase{"OutsideTheSubset", "a:hover{x:1} a+b{x:5} a~b{x:6} [t]{x:4} a::before{x:7}", ""},
        SheetCase{"ChildAndIds", "div > p{x:2} p#x{x:3} #a.b.c{x:4}", "div > p{x:2} | p#x{x:3} | #a.b.c{x:4}"},
        SheetCase{"NamesOfMailTemplates", ".bodyContent div, .gmail_quote,td.btn-primary{x:1}",
                  ".bodyContent div{x:1} | .gmail_quote{x:1} | td.btn-primary{x:1}"},
        SheetCase{"UnsupportedOneOfAList", "a:hover, p{x:1}", "p{x:1}"},
        SheetCase{"LinkPseudoClass", "a:link{color:blue}", "a{color:blue}"},
        SheetCase{"IdBeforeAType", "#main p{x:1}", "#main p{x:1}"},
        SheetCase{"Universal", "* {x:1} p{y:2}", "*{x:1} | p{y:2}"},
        SheetCase{"Hyphenated", "my-class{x:1} p{y:2}", "my-class{x:1} | p{y:2}"},
        SheetCase{"Comments", "/* c */ p{x:1} /* d{y:2} */", "p{x:1}"},
        SheetCase{"MediaWithANestedBlock", "@media screen { p { color: red } } h1{x:1}", "h1{x:1}"},
        // An @-rule goes with its whole block, the rules nested in it counted: none of them applies.
        SheetCase{"MediaBlockSkippedWhole",
                  "@media only screen and (max-width:480px){ h1{font-size:24px} #pre{display:none} "
                  "p{font-size:30px} } p.after{color:red}",
                  "p.after{color:red}"},
        SheetCase{"NestedAtRulesSkippedWhole",
                  "@supports (display:grid){ @media print{ p{x:1} } div{y:2} } @keyframes k{from{a:1} to{a:2}} "
                  "@page :first{margin:1in} @-webkit-keyframes w{0%{b:1} 100%{b:2}} @font-face{src:url(f.woff)} "
                  "@unknown x{ y{z:1} } h1{z:3}",
                  "h1{z:3}"},
        SheetCase{"AtRuleBracesInStrings", "@font-face{font-family:\"a}b\"; src:url('x{.woff')} p{e:1}", "p{e:1}"},
        SheetCase{"AtRuleNeverClosed", "@media print{ p{x:1} h1{y:2}", ""},
        SheetCase{"AtRuleBracesInComments", "@media print{ /* } */ p{x:1} } h1{y:2}", "h1{y:2}"},
        SheetCase{"CommentInsideASelector", "p /* lead */ {x:1}", "p{x:1}"},
        SheetCase{"BraceInACommentOfABlock", "p{a:1 /* } */; b:2} h1{c:3}", "p{a:1 /* } */; b:2} | h1{c:3}"},
        SheetCase{"BraceInAStringOfABlock", "p{content:\"}\"; b:2} h1{c:3}", "p{content:\"}\"; b:2} | h1{c:3}"},
        SheetCase{"AddressInAnAtRule", "@font-face{src:url(http://x.example/*f.woff)} p{e:1}", "p{e:1}"},
        SheetCase{"AtRulesWithoutBlock", "@import url(x.css); @charset \"utf-8\"; p{x:1}", "p{x:1}"},
        SheetCase{"AtRuleWithoutKeyword", "@;p{x:1}", "p{x:1}"},
        SheetCase{"HTMLCommentMarkers", "<!-- p{color:red} -->", "p{color:red}"},
        SheetCase{"MarkersAsTheLexerLeavesThem", "< p{color:red} >", "p{color:red}"},
        SheetCase{"EmptyBlock", "p{}", "p{-}"},
        SheetCase{"BlockTooLong", "p{" + std::string(5000, 'a') + "}", "p{-}"},
        SheetCase{"LongestBlock", "p{" + std::string(4096, 'a') + "}", "p{" + std::string(4096, 'a') + "}"},
        SheetCase{"Unclosed", "p{x:1", ""},
        SheetCase{"BlockWithoutSelector", "{x:1} p{y:2}", "p{y:2}"},
        SheetCase{"NamesCut", std::string(200, 'a') + "{x:1}", std::string(127, 'a') + "{x:1}"},
        SheetCase{"SelectorTooLong", std::string(4200, 'a') + std::string(4200, ' ') + "b{x:1} p{y:2}", "p{y:2}"}),
    [](const auto& info) { return std::string(info.param.name); });

// A second sheet is appended to the rules of the first and does not replace them.
TEST_F(ImportTest, RulesAccumulateInDocumentOrderAcrossSheets) {
  Sheet("p{a:1}");
  Sheet("div{b:2}");
  EXPECT_EQ(DescribeRules(import_->RuleListA), "p{a:1} | div{b:2}");
}

TEST_F(ImportTest, ALongListCostsItsTextOnly) {
  // Thirty thousand selectors share the one block after them: read once, held once.
  std::string sheet;
  // Each "a," adds one selector and the final "b" one more, so the list has 30000 + 1 = 30001
  // rules.
  for (int i = 0; i < 30000; ++i) sheet += "a,";
  sheet += "b{" + std::string(4000, 'x') + "}";
  Sheet(sheet);
  size_t rules = 0;
  const CSSDeclarations_Info* shared = import_->RuleListA->Declarations;
  // Comparing the pointers, not the texts, is what proves that the block is held once: 30001
  // separate copies of the 4000 characters would have equal text too.
  for (const CSSRule_Info* r = import_->RuleListA; r != nullptr; r = r->Next, ++rules) {
    EXPECT_EQ(r->Declarations, shared);
  }
  EXPECT_EQ(rules, 30001u);
  // The count has one reference for each rule that points to the block, so the block can outlive
  // the release of any single rule.
  EXPECT_EQ(shared->References, 30001u);
}

// Kept at namespace scope because CaptureMessage is installed as a plain function and has no
// object to store into. A test that uses it has to empty it first. Each entry is the text, a slash
// and the code, as in "... for now/6".
std::vector<std::string> Messages;
void CaptureMessage(const char* text, int code) { Messages.push_back(std::string(text) + "/" + std::to_string(code)); }

TEST_F(ImportTest, AtRulesItNamesAreReported) {
  Messages.clear();
  plat::InstallMessageRoutine(CaptureMessage);
  // The keyword is matched without regard to case and reported in lower case: "@MEDIA" gives the
  // message for @media. "@page" is skipped without a message, so five @-rules give four entries.
  Sheet("@import url(a.css); @MEDIA print { p{x:1} } @charset \"x\"; @font-face { a:b } @page { c:d } p{y:2}");
  // Taken out before the checks, so that messages from later code no longer reach Messages.
  plat::InstallMessageRoutine(nullptr);
  const std::string product = GeneratorText;
  EXPECT_EQ(Messages, (std::vector<std::string>{product + ": Ignoring @import rules for now/6",
                                                product + ": Ignoring @media rules for now/6",
                                                product + ": Ignoring @charset rules for now/6",
                                                product + ": Ignoring @font-face rules for now/6"}));
  EXPECT_EQ(DescribeRules(import_->RuleListA), "p{y:2}");
}

// A comment is a blank wherever it stands, in a sheet and in a style attribute: the declarations
// around it keep their values.
struct CommentCase {
  const char* name;
  // Empty where the declarations under test come from the style attribute alone.
  const char* sheet;
  const char* style;  // the p element's style attribute, or null
  const char* property;
  const char* value;
};

class CommentTest : public ImportTest, public ::testing::WithParamInterface<CommentCase> {};

// The sheet is read before the page is parsed, and its rules still apply to the page's p element.
// The paragraph has class a so that "p.a" in kEditable matches it; plain "p" rules match it as
// well.
TEST_P(CommentTest, DeclarationsAroundCommentsKeepTheirValues) {
  const CommentCase& c = GetParam();
  Sheet(c.sheet);
  std::string page = "<html><body><p class=a";
  // With a null style the attribute is left out altogether, which is not the same as an empty one.
  if (c.style != nullptr) page += std::string(" style=\"") + c.style + "\"";
  Parse(page + ">Text</p></body></html>");
  EXPECT_EQ(Style(Find("p"), c.property), c.value);
}

constexpr const char* kEditable = "p.a { /*@editable*/ color:#ff0000; /*@editable*/ font-family:Arial; }";

// In "InsideAName" the comment splits "font-size" in two, and the point is that the damaged
// declaration does not take the following color with it. In "HoldingSeparators" the comment
// contains ':', ';' and '}'; were any of them taken as syntax, font-size after it would be lost. A
// comment left open runs to the end of the attribute, and the declaration before it still counts.
INSTANTIATE_TEST_SUITE_P(
    Comments, CommentTest,
    ::testing::Values(
        CommentCase{"EditableMarksBeforeTheFirst", kEditable, nullptr, "color", "#ff0000"},
        CommentCase{"EditableMarksBeforeTheSecond", kEditable, nullptr, "font-family", "Arial"},
        CommentCase{"BeforeTheSemicolon", "p{font-family:Arial /* note */;}", nullptr, "font-family", "Arial"},
        CommentCase{"InsideAName", "p{font-/**/size:9pt; color/* c */:navy}", nullptr, "color", "navy"},
        CommentCase{"HoldingSeparators", "p{color:blue; /* a: b; c } d */ font-size:9pt}", nullptr, "font-size", "9pt"},
        CommentCase{"InAStyleAttribute", "", "/* note */ color:red", "color", "red"},
        CommentCase{"InAStyleAttributeHoldingSeparators", "", "color:blue; /* a: b; c */ font-size:9pt", "font-size",
                    "9pt"},
        CommentCase{"LeftOpenInAStyleAttribute", "", "color:red; /* open", "color", "red"},
        // Inside a string or an unquoted address "/*" is text.
        CommentCase{"InAnAddress", "p{background-image:url(http://x.example/a/*b.png); color:navy}", nullptr,
                    "background-image", "url(http://x.example/a/*b.png)"},
        CommentCase{"AfterAnAddress", "p{background-image:url(http://x.example/a/*b.png); color:navy}", nullptr,
                    "color", "navy"},
        CommentCase{"InAString", "p{font-family:'/*x'; color:teal}", nullptr, "font-family", "'/*x'"}),
    [](const auto& info) { return std::string(info.param.name); });

// A mobile-only block holds the rules that would hide a preheader: they apply nowhere, the rules after
// the block do, and every word of the page is kept.
class AtRuleWalkTest : public WalkTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    OpenWalk("htmlimport/atrules.nsf");
    // A fatal assertion in OpenWalk leaves only OpenWalk itself, so SetUp has to stop here before
    // it uses walk_.
    if (HasFatalFailure()) return;
    UseParagraphRecord();
    import_->BasePABID = 1;
    SetDiversion(walk_.get(), import_.get());
  }
  // Joins the text of the pending text-run records in list order. The text starts eight bytes into
  // the record, and a record with nothing after those bytes is passed over. Since '|' ends every
  // run, a phrase is found only if it lies whole within one run.
  std::string Words() const {
    std::string out;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next)
      if ((n->Signature == kSigTextRun || n->Signature == kSigBidiTextRun) && n->Length > 8)
        out.append(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8) += '|';
    return out;
  }
};

TEST_F(AtRuleWalkTest, AMobileOnlyBlockHidesNothing) {
  // The @media block would hide the div and enlarge h1 and p if its rules leaked out. The ".gone"
  // rule stands after the block to show that reading resumes there and that hiding does work in
  // this page.
  const std::string page =
      "<html><head><style>@media only screen and (max-width:480px){ h1{font-size:24px} #pre{display:none} "
      "p{font-size:30px} } .gone{display:none}</style></head><body><div id=pre>Trouble reading? View it in your "
      "browser</div><h1>Spring sale</h1><p>Everything half price</p><p class=gone>Hidden by a later rule</p>"
      "</body></html>";
  Parse(page);
  // Empties the pending list first, so that Words sees only what the following walk produces.
  FreePendingList(import_.get());
  WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1);
  const std::string words = Words();
  for (const char* shown : {"Trouble reading? View it in your browser", "Spring sale", "Everything half price"})
    EXPECT_NE(words.find(shown), std::string::npos) << shown << " in " << words;
  EXPECT_EQ(words.find("Hidden by a later rule"), std::string::npos) << words;
  // The rules the walk read from the page's style element.
  EXPECT_EQ(Style(Find("div"), "display"), "(null)");
  EXPECT_EQ(Style(Find("p"), "font-size"), "(null)");
  EXPECT_EQ(Style(Find("h1"), "font-size"), "(null)");
  EXPECT_EQ(Style(Find("p", 1), "display"), "none");
}

struct MatchCase {
  const char* sheet;
  const char* element;
  // Counts elements of that name from 0 in document order. In the test's page, p 0 is the "note"
  // paragraph, 1 is "u", 2 is "v" with class x, 3 is "w" inside the blockquote, and 4 is "k" with
  // two classes and an id.
  int index;
  // Passed on to RuleMatchesNode: when true, a selector that names a class or an id does not
  // match, even on an element that has them.
  bool elementOnly;
  int matches;
};

TEST_F(ImportTest, SelectorsMatchByNameClassAndParent) {
  Parse("<body><div class=x><p class=note>t</p><p>u</p></div><p class=x>v</p>"
        "<blockquote><div><p>w</p></div></blockquote><p class=\"b  a\" id=k>k</p></body>");
  const MatchCase cases[] = {
      {"p{}", "p", 1, false, 1},          // no class: matches the selector without class
      {"p{}", "p", 0, false, 1},          // a class the selector does not name does not matter
      {"p{}", "p", 0, true, 1},           // by element alone
      {"p.note{}", "p", 0, false, 1},
      {"p.note{}", "p", 0, true, 0},      // a class never matches by element alone
      {"p.note{}", "p", 1, false, 0},
      {".x{}", "div", 0, false, 1},
      {".x{}", "p", 2, false, 1},
      {"div p{}", "p", 3, false, 1},      // the parent is a div
      {"div p{}", "p", 1, false, 1},      // the parent's class does not matter
      {"div p{}", "p", 2, false, 0},      // no div above
      {"blockquote p{}", "p", 3, false, 1},  // a blank means any ancestor
      {"blockquote > p{}", "p", 3, false, 0},  // '>' means the parent
      {"div > p{}", "p", 3, false, 1},
      {"blockquote > div > p{}", "p", 3, false, 1},
      {"body > div p{}", "p", 3, false, 0},     // the div under blockquote is no child of body ...
      {"body > div p{}", "p", 0, false, 1},     // ... the first one is
      {"div.x p.note{}", "p", 0, false, 1},
      {"div.y p.note{}", "p", 0, false, 0},
      {"blockquote div p{}", "p", 3, false, 1},
      {"html p{}", "p", 2, false, 1},
      {"P{}", "p", 1, false, 1},          // element names without regard to case
      {"p.X{}", "p", 2, false, 0},        // class values exactly
      {".a{}", "p", 4, false, 1},         // any of the element's classes
      {".b.a{}", "p", 4, false, 1},       // every class the selector names
      {".a.c{}", "p", 4, false, 0},
      {"#k{}", "p", 4, false, 1},
      {"p#k.b{}", "p", 4, false, 1},
      {"#k{}", "p", 4, true, 0},          // an id never matches by element alone
      {"#K{}", "p", 4, false, 0},         // ids exactly
      {"*{}", "p", 4, false, 1},
      {"* > p{}", "p", 3, false, 1},
  };
  for (const MatchCase& c : cases) {
    // Sheet appends, and the match below looks at the head of the list. Without emptying it, each
    // case would test the rule of the first one again.
    FreeCSSRuleList(&import_->RuleListA);
    Sheet(c.sheet);
    // An empty block "{}" still gives a rule, so a null list means that the selector itself was
    // refused.
    ASSERT_NE(import_->RuleListA, nullptr) << c.sheet;
    HTMLNode_Info* node = Find(c.element, c.index);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(RuleMatchesNode(import_->RuleListA, node, c.elementOnly), c.matches)
        << c.sheet << " on " << c.element << "#" << c.index << (c.elementOnly ? " by element" : "");
  }
  // Only elements are styled: a text node matches no rule, a rule without selector every element.
  HTMLNode_Info* text = Find("p", 1)->firstChild;
  EXPECT_EQ(RuleMatchesNode(import_->RuleListA, text, false), 0);
  // Value-initialised, so its Selector is null; it stays on the stack and is never linked into a
  // list.
  CSSRule_Info bare{};
  EXPECT_EQ(RuleMatchesNode(&bare, Find("p", 1), false), 1);
  EXPECT_EQ(RuleMatchesNode(&bare, text, false), 0);
}

// Builds "blockquote p" by hand, so the match is tested apart from the sheet reader. The first p
// has a div as parent and the blockquote one level higher, so it matches only if the search goes
// on past the parent. The second p has no blockquote above it and must fail.
TEST_F(ImportTest, AnAncestorLinkTriesEveryAncestor) {
  Parse("<body><blockquote><div><p>w</p></div></blockquote><p>z</p></body>");
  CSSSelector_Info* left = InitCSSSelector("blockquote", "", kCSSLeftIsParent);
  CSSSelector_Info* subject = InitCSSSelector("p", "", kCSSLeftIsAncestor);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(subject, nullptr);
  subject->Left = left;
  auto* rule = static_cast<CSSRule_Info*>(plat::HeapAllocate(sizeof(CSSRule_Info)));
  // Clearing comes before Selector is set, because the memory is fresh from the heap and the other
  // fields need a defined state.
  ClearCSSRule(rule);
  rule->Selector = subject;
  AppendCSSRule(&import_->RuleListA, rule);
  EXPECT_EQ(RuleMatchesNode(rule, Find("p", 0), false), 1);
  EXPECT_EQ(RuleMatchesNode(rule, Find("p", 1), false), 0);
  // Neither flag: the left selector is not asked.
  subject->Combinator = 0;
  // The paragraph refused two checks earlier now matches: with Combinator 0 only "p" itself is
  // compared, although Left is still set.
  EXPECT_EQ(RuleMatchesNode(rule, Find("p", 1), false), 1);
}

TEST(CSSHelpers, IdentifiersFillerAndDeclarationSkips) {
  const std::string text = "abc123-x  \n\n;y";
  char buffer[4];
  // The result is the position after the identifier in the text, not the length stored: "abc123"
  // ends at 6, while the four-byte buffer holds three characters and the terminator. The '-' at 6
  // ends the identifier.
  EXPECT_EQ(ReadCSSIdentifier(0, text.data(), text.size(), buffer, sizeof buffer), 6u);
  EXPECT_STREQ(buffer, "abc");  // cut to the capacity
  // Starting on a character that cannot begin an identifier returns the same position and an empty
  // string, so a caller that loops has to advance by itself.
  EXPECT_EQ(ReadCSSIdentifier(6, text.data(), text.size(), buffer, sizeof buffer), 6u);
  EXPECT_STREQ(buffer, "");
  // The two blanks at 8 and 9 and the two line ends at 10 and 11 are skipped, which leaves the
  // position on the ';' at 12.
  EXPECT_EQ(SkipCSSFiller(8, text.data(), text.size()), 12u);
  const std::string decl = "@x a;b{c;d}e";
  // From 0 the skip ends just after the ';' at 4. From 5 it meets '{' first, so the ';' at 8
  // inside the block does not count and it ends after the '}' at 10. From 11 neither follows, and
  // the result is the length, 12.
  EXPECT_EQ(SkipCSSDeclaration(0, decl.data(), decl.size()), 5u);
  EXPECT_EQ(SkipCSSDeclaration(5, decl.data(), decl.size()), 11u);
  EXPECT_EQ(SkipCSSDeclaration(11, decl.data(), decl.size()), decl.size());
  // A block is skipped to the brace that closes it, nested blocks counted, braces in strings not.
  const std::string nested = "@m x{a{b}c{d{e}}'}'}f;g";
  // The block opens at 4. The braces at 6 to 15 pair up among themselves, the one at 17 is inside
  // quotes, and the one at 19 closes the block, hence 20.
  EXPECT_EQ(SkipCSSDeclaration(1, nested.data(), nested.size()), 20u);
  EXPECT_EQ(SkipCSSDeclaration(1, nested.data(), 10), 10u);  // never closed: the length
}

// A null text, a length of 0 and a length of 4097 are each refused, and the rule's Declarations
// stay null.
TEST(CSSHelpers, RuleDeclarationsAreRefusedOutsideTheirBounds) {
  CSSRule_Info rule{};
  EXPECT_FALSE(SetRuleDeclarations(&rule, nullptr, 3));
  EXPECT_FALSE(SetRuleDeclarations(&rule, "abc", 0));
  const std::string big(4097, 'a');
  EXPECT_FALSE(SetRuleDeclarations(&rule, big.data(), big.size()));
  EXPECT_EQ(rule.Declarations, nullptr);
  // The length decides what is copied, not the end of the string: 9 characters of "color:red;xyz"
  // give "color:red", with a terminator added.
  EXPECT_TRUE(SetRuleDeclarations(&rule, "color:red;xyz", 9));
  EXPECT_STREQ(rule.Declarations->Text, "color:red");
  // The rule already has declarations here; a second successful call replaces them. The 4096
  // characters are the longest text accepted.
  EXPECT_TRUE(SetRuleDeclarations(&rule, big.data(), 4096));
  EXPECT_EQ(std::string(rule.Declarations->Text).size(), 4096u);
  // DestroyCSSRule is given a rule from the platform heap, as the local one is on the stack. The
  // copy takes over the Declarations pointer, so the local rule must not be used once the copy is
  // destroyed.
  auto* owned = static_cast<CSSRule_Info*>(plat::HeapAllocate(sizeof(CSSRule_Info)));
  *owned = rule;
  DestroyCSSRule(owned);
}

}  // namespace

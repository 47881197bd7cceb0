// Doctypes: the version a declaration names, and the repair of the declaration on trees built by
// hand (root, doctype, html, head) with the lexer's versions set as a parse would leave them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "parser_fixture.h"

namespace {

// Checks doctype handling at three levels: the lexer's reading of a declaration, the repair of a
// tree, and a plain function from declaration text to layout mode. The repair tests call Build
// first, since it creates the lexer, then set versions or isXHTML on that lexer, apply a doctype
// and read the result through DoctypeText. ParserOptions may change between two calls on the same
// tree, and some tests rely on each call starting from the doctype the previous one left. The
// layout mode test at the end uses neither lexer nor tree.
struct GivenCase {
  const char* declaration;
  uint32_t version;
  uint32_t warnings;
  int32_t bad;
};

class DoctypeTest : public ParserTest {
 protected:
  // A root holding the doctype (when given) and an html element with a head.
  void Build(const char* declaration) {
    // With null the lexer gets empty input and doctype_ stays null, so html becomes the root's
    // first child.
    if (declaration != nullptr) {
      const std::string html = std::string("<!DOCTYPE ") + declaration + ">";
      run_ = std::make_unique<LexerRun>(html);
      doctype_ = ReadNextToken(run_->lexer, kReadIgnoreWhitespace);
    } else {
      run_ = std::make_unique<LexerRun>("");
    }
    // Borrowed from run_, which owns the lexer; it is valid only until run_ is reset.
    lexer_ = run_->lexer;
    root_ = CreateNode();
    root_->nodeType = kHTMLRoot;
    // Appended before html, because a doctype has to precede the root element.
    if (doctype_ != nullptr) AppendChild(root_, doctype_);
    html_ = CreateImpliedElement(lexer_, "html");
    AppendChild(root_, html_);
    AppendChild(html_, CreateImpliedElement(lexer_, "head"));
  }
  void TearDown() override {
    // The tree goes first, while its lexer still exists, and the base class comes last. Tests that
    // never call Build arrive here with root_ null, so FreeNodeChain has to accept null.
    FreeNodeChain(root_);
    run_.reset();
    ParserTest::TearDown();
  }
  std::string DoctypeText() {
    const HTMLNode_Info* node = GetDoctypeNode(root_);
    // The marker keeps a missing doctype apart from one whose text is empty.
    return node == nullptr ? "(none)" : std::string(NodeText(lexer_, node));
  }
  std::unique_ptr<LexerRun> run_;
  HTMLLexer_Info* lexer_ = nullptr;
  HTMLNode_Info* root_ = nullptr;
  HTMLNode_Info* doctype_ = nullptr;
  HTMLNode_Info* html_ = nullptr;
};

TEST_F(DoctypeTest, GivenVersions) {
  // Version 0 means that no version was recognized. A lower-case "public" still yields 3.2 but
  // costs one warning, while an identifier with no keyword before it yields 3.2 with no warning
  // and sets bad to 1.
  const GivenCase cases[] = {
      {"html PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"", kVersionHTML40Loose, 0, 0},
      {"HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"", 0, 0, 0},  // row 1 is no W3C name here
      {"html PUBLIC \"-//IETF//DTD HTML 4.01//EN\"", kVersionHTML40Strict, 0, 0},
      {"html public \"-//W3C//DTD HTML 3.2//EN\"", kVersionHTML32, 1, 0},
      {"html PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\"", kVersionHTML40Frames, 0, 0},
      {"html SYSTEM \"about:legacy-compat\"", 0, 0, 0},
      {"html \"-//W3C//DTD HTML 3.2//EN\"", kVersionHTML32, 0, 1},
      {"html", 0, 0, 0},
      {"svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"", 0, 0, 0},
  };
  for (const GivenCase& c : cases) {
    // A new lexer for each row keeps warnings and flags from adding up across rows.
    LexerRun run(std::string("<!DOCTYPE ") + c.declaration + ">");
    HTMLNode_Info* node = ReadNextToken(run.lexer, kReadIgnoreWhitespace);
    ASSERT_NE(node, nullptr) << c.declaration;
    EXPECT_EQ(run.lexer->doctypeVersion, c.version) << c.declaration;
    EXPECT_EQ(run.lexer->warningCount, c.warnings) << c.declaration;
    EXPECT_EQ(run.lexer->badDoctype, c.bad) << c.declaration;
    FreeNodeChain(node);
  }
}

TEST_F(DoctypeTest, MisCasedKeyword) {
  // The last argument is the text's length, 13 here. The result is true only when the keyword is
  // present in the wrong case; an exact match and a missing keyword both give false.
  EXPECT_TRUE(FindMisCasedKeyword("PUBLIC", "html public x", 13));
  EXPECT_FALSE(FindMisCasedKeyword("PUBLIC", "html PUBLIC x", 13));
  EXPECT_FALSE(FindMisCasedKeyword("PUBLIC", "html", 4));
}

TEST_F(DoctypeTest, AutoKeepsAFittingDoctype) {
  Build("html PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"");
  // No doctypeMode is set, so this and the other tests that leave it alone run in the fixture's
  // default mode.
  EXPECT_TRUE(ApplyHTMLDoctype(lexer_, root_));
  EXPECT_EQ(DoctypeText(), "html PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"");
  // Names come from the first row with the bit.
  EXPECT_STREQ(DetectedVersionName(lexer_), "HTML 4.01 Transitional");
}

TEST_F(DoctypeTest, AutoLeavesASystemDoctype) {
  Build("html SYSTEM \"x.dtd\"");
  // False goes with an untouched declaration here.
  EXPECT_FALSE(ApplyHTMLDoctype(lexer_, root_));
  EXPECT_EQ(DoctypeText(), "html SYSTEM \"x.dtd\"");
}

TEST_F(DoctypeTest, AutoReplacesAnUnfittingDoctype) {
  Build("html PUBLIC \"-//W3C//DTD HTML 3.2//EN\"");
  // Keeps three bits of the mask. The declared 3.2 is no longer among them, so the declaration is
  // replaced by the strict one.
  lexer_->versions &= 0x1C;  // an abbr element was read
  EXPECT_TRUE(ApplyHTMLDoctype(lexer_, root_));
  EXPECT_EQ(DoctypeText(), "html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"");
  // Taken after the repair, so that only the report made by ApparentHTMLVersion itself is counted:
  // asking for the version can raise the warning count.
  const uint32_t before = lexer_->warningCount;
  EXPECT_EQ(ApparentHTMLVersion(lexer_), kVersionHTML40Strict);
  EXPECT_EQ(lexer_->warningCount, before + 1);  // the doctype does not match the content
}

TEST_F(DoctypeTest, StrictAddsADoctype) {
  ParserOptions.doctypeMode = kDoctypeStrict;
  Build(nullptr);
  EXPECT_TRUE(ApplyHTMLDoctype(lexer_, root_));
  // The new doctype has to stand in front of html, not after it.
  EXPECT_EQ(root_->firstChild->nodeType, kHTMLDoctype);
  EXPECT_EQ(DoctypeText(), "html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"");
}

TEST_F(DoctypeTest, Html20AndUserAndOmit) {
  Build(nullptr);
  // Two versions remain possible, and the older one, 2.0, is chosen.
  lexer_->versions = kVersionHTML20 | kVersionHTML32;
  EXPECT_TRUE(ApplyHTMLDoctype(lexer_, root_));
  EXPECT_EQ(DoctypeText(), "html PUBLIC \"-//IETF//DTD HTML 2.0//EN\"");
  ParserOptions.doctypeMode = kDoctypeUser;
  // The option carries its own quotes; the repair puts "html PUBLIC " in front of it and replaces
  // the 2.0 doctype from the step before.
  ParserOptions.doctypeText = DuplicateParserString("\"-//ACME//DTD//EN\"");
  EXPECT_TRUE(ApplyHTMLDoctype(lexer_, root_));
  EXPECT_EQ(DoctypeText(), "html PUBLIC \"-//ACME//DTD//EN\"");
  ParserOptions.doctypeMode = kDoctypeOmit;
  // Removing the doctype also returns true, so true does not mean that one is present.
  EXPECT_TRUE(ApplyHTMLDoctype(lexer_, root_));
  EXPECT_EQ(DoctypeText(), "(none)");
}

TEST_F(DoctypeTest, NoVersionLeft) {
  Build(nullptr);
  // With only proprietary bits left no doctype fits: nothing is inserted, and the version has no
  // name.
  lexer_->versions = kVersionsProprietary;
  EXPECT_FALSE(ApplyHTMLDoctype(lexer_, root_));
  EXPECT_EQ(DoctypeText(), "(none)");
  EXPECT_EQ(DetectedVersionName(lexer_), nullptr);
}

TEST_F(DoctypeTest, XhtmlInputGetsTheNamespaceInsteadOfADoctype) {
  Build("html PUBLIC \"-//W3C//DTD HTML 3.2//EN\"");
  // Set by hand, as Build reads an HTML 3.2 declaration. The flag makes the repair drop that
  // doctype and put xmlns on html.
  lexer_->isXHTML = 1;
  lexer_->versions = kVersionHTML40Strict;
  EXPECT_TRUE(ApplyHTMLDoctype(lexer_, root_));
  EXPECT_EQ(DoctypeText(), "(none)");
  ASSERT_NE(html_->attributes, nullptr);
  EXPECT_STREQ(html_->attributes->name, "xmlns");
  EXPECT_STREQ(html_->attributes->value, kXhtmlNamespace);
}

TEST_F(DoctypeTest, XhtmlDoctypeWrapsTheSystemIdentifier) {
  Build(nullptr);
  // Both bits are set and strict wins; with loose alone, further down, the transitional
  // identifiers are used.
  lexer_->versions = kVersionHTML40Strict | kVersionHTML40Loose;
  // False comes back although the doctype has been written, so the result is no sign of failure.
  EXPECT_FALSE(ApplyXHTMLDoctype(lexer_, root_));
  EXPECT_EQ(DoctypeText(),
            "html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"\n"
            "    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"");
  EXPECT_STREQ(FindNodeAttributeByName(html_, "xmlns")->value, "http://www.w3.org/1999/xhtml");
  lexer_->versions = kVersionHTML40Loose;
  // The quoted system identifier is 57 characters long and cannot fit into 40 columns, so it loses
  // the four-space indent that the first call gave it.
  ParserOptions.wrap = 40;
  EXPECT_FALSE(ApplyXHTMLDoctype(lexer_, root_));
  EXPECT_EQ(DoctypeText(),
            "html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"");
}

TEST_F(DoctypeTest, NamespaceMismatchIsReplaced) {
  Build(nullptr);
  AddNodeAttribute(html_, "xmlns", "urn:other");
  SetHtmlNamespace(lexer_, root_, kXhtmlNamespace);
  EXPECT_STREQ(FindNodeAttributeByName(html_, "xmlns")->value, kXhtmlNamespace);
  // Replacing the foreign namespace is reported exactly once.
  EXPECT_EQ(lexer_->warningCount, 1u);
}

TEST_F(DoctypeTest, XmlDeclarationAndGeneratorMeta) {
  Build(nullptr);
  // False on the call that inserts the declaration, true once it is there. AddGeneratorMeta works
  // the other way round: true when it adds the meta, false when one exists.
  EXPECT_FALSE(EnsureXMLDeclaration(lexer_, root_));
  EXPECT_EQ(root_->firstChild->nodeType, kHTMLProcInstr);
  EXPECT_EQ(NodeText(lexer_, root_->firstChild), "xml version=\"1.0\"");
  EXPECT_TRUE(EnsureXMLDeclaration(lexer_, root_));
  EXPECT_TRUE(AddGeneratorMeta(lexer_, root_));
  EXPECT_FALSE(AddGeneratorMeta(lexer_, root_));
  // Build leaves the head empty, so the generator meta is its first child.
  const HTMLNode_Info* meta = FindHeadElement(root_)->firstChild;
  EXPECT_EQ(meta->tagDef, TagMeta);
  EXPECT_EQ(meta->implied, 1);
}

TEST_F(DoctypeTest, VersionTable) {
  // The row order matters, since version names are taken from the first row with a matching bit; a
  // row added or moved shifts the indexes checked here.
  EXPECT_EQ(std::size(DoctypeVersions), 8u);
  EXPECT_STREQ(DoctypeVersions[6].htmlName, "HTML 3.2");
  EXPECT_STREQ(DoctypeVersions[6].xhtmlName, "XHTML 1.0 Transitional");
  EXPECT_STREQ(DoctypeVersions[2].xhtmlSystemId, "http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd");
  EXPECT_EQ(DoctypeVersions[7].version, kVersionHTML20);
}

// The mode a browser lays a page out in, by its declaration's text after the keyword.
TEST(DocumentModeTest, ModeOfDeclaration) {
  struct Case {
    const char* declaration;
    DocumentMode mode;
  };
  // Case is ignored and single quotes are accepted, as the lower-case frameset row shows. The name
  // must match as a whole, so "html5" gives quirks. The IBM system identifier forces quirks even
  // beside a public identifier that otherwise gives limited quirks, and text after the last
  // identifier, such as the stray x, turns a no-quirks declaration into quirks.
  static constexpr Case kCases[] = {
      {"html", kModeNoQuirks},
      {"HTML", kModeNoQuirks},
      {"html ", kModeNoQuirks},
      {"html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"", kModeNoQuirks},
      {"html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"", kModeNoQuirks},
      {"html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"",
       kModeNoQuirks},
      {"html SYSTEM \"about:legacy-compat\"", kModeNoQuirks},
      // Limited quirks: XHTML 1.0 Transitional and Frameset; HTML 4.01's loose ones with a system identifier.
      {"html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"",
       kModeLimitedQuirks},
      {"html public '-//w3c//dtd xhtml 1.0 frameset//en'", kModeLimitedQuirks},
      {"HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\"",
       kModeLimitedQuirks},
      {"HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\"\n\"http://www.w3.org/TR/html4/frameset.dtd\"",
       kModeLimitedQuirks},
      // Quirks: the loose HTML 4.01 ones without a system identifier, older ones, other names, broken ones.
      {"HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"", kModeQuirks},
      {"HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\"", kModeQuirks},
      {"HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\" \"http://www.w3.org/TR/REC-html40/loose.dtd\"",
       kModeQuirks},
      {"HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\"", kModeQuirks},
      {"HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\"", kModeQuirks},
      {"html PUBLIC \"html\"", kModeQuirks},
      {"html PUBLIC \"-//W3O//DTD W3 HTML Strict 3.0//EN//\"", kModeQuirks},
      {"html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
       "\"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\"",
       kModeQuirks},
      {"", kModeQuirks},
      {"svg", kModeQuirks},
      {"html5", kModeQuirks},
      {"html PUBLIC", kModeQuirks},
      {"html PUBLIC \"-//W3C//DTD HTML 4.01//EN", kModeQuirks},
      {"html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" x", kModeQuirks},
      {"html SYSTEM", kModeQuirks},
      {"html other", kModeQuirks},
  };
  // The declaration is added to the message because all rows share one test and a failure would
  // not show which row it came from.
  for (const Case& c : kCases) EXPECT_EQ(DoctypeDocumentMode(c.declaration), c.mode) << c.declaration;
}

}  // namespace

// The attribute checks that run as each start tag is read: versions narrowed, reports counted,
// values repaired. Each case is one tag read by the lexer; the results are the tag as it came out,
// the warnings and the lexer's flags and versions.
#include <gtest/gtest.h>

#include <string>

#include "parser_fixture.h"

namespace {

// Feeds one start tag at a time to a fresh lexer and compares what comes back with a table row.
// The parameterized test makes a single ReadNextToken call per row, then reads the dumped tag and
// three lexer fields, so the numbers belong to that tag alone. The remaining tests set
// ParserOptions before calling TokenDump, because the repairs happen while the tag is read. The
// last one needs no lexer and works on the attribute list of a node made by hand.
struct CheckCase {
  // Becomes the suffix of the test name, so it must be unique and hold only letters, digits and
  // underscores; googletest rejects other names.
  const char* name;
  const char* html;
  // Attributes come out in reverse reading order: src=a alt=b is dumped as alt=b src=a. One that a
  // check adds stands last, as type=text/css does on the link row.
  const char* tag;      // the tag as the lexer gives it (DumpToken)
  uint32_t warnings;    // all reports
  // A bit mask that attributes narrow: width on img turns 0x1F into 0x1E, and width on td gives
  // 0x1A, which lacks bits 0x01 and 0x04. Zero means no version is left, as with align=absmiddle.
  uint32_t versions;    // the lexer's versions after the tag
  // One bit per kind of finding: 1 for img without alt, 2 for the bare area, 4 for table without
  // summary.
  uint32_t access;      // the lexer's access flags
};

const CheckCase kCheckCases[] = {
    {"ImageWithoutAlt", "<img src=a.gif>", "<img src=a.gif>", 1, 0x1F, 1},
    {"ImageWithAlt", "<img src=a.gif alt=x>", "<img alt=x src=a.gif>", 0, 0x1F, 0},
    {"ImageServerMap", "<img src=a alt=b ismap>", "<img ismap alt=b src=a>", 1, 0x1F, 0},
    {"ImageWidthDropsHtml20", "<img src=a alt=b width=3>", "<img width=3 alt=b src=a>", 0, 0x1E, 0},
    {"ImageWithoutSource", "<img alt=b>", "<img alt=b>", 1, 0x1F, 0},
    {"AnchorTitleKeepsStandardBits", "<a href=x title=y>", "<a title=y href=x>", 0, 0x1F, 0},
    {"ParagraphTitleNarrows", "<p title=y>", "<p title=y>", 0, 0x1C, 0},
    {"BackslashesBecomeSlashes", "<img alt=a src=\"c:\\x\\y.gif\">", "<img src=c:/x/y.gif alt=a>", 0, 0x1F, 0},
    {"CellWidthDropsStrict", "<td width=3>", "<td width=3>", 0, 0x1A, 0},
    {"CaptionAlignLeft", "<caption align=left>", "<caption align=left>", 0, 0x18, 0},
    {"CaptionAlignOdd", "<caption align=odd>", "<caption align=odd>", 1, 0x1E, 0},
    {"ScriptJScriptGetsType", "<script language=JScript></script>", "<script language=JScript type=text/javascript>",
     0, 0x1E, 0},
    {"ScriptVbscriptGetsNone", "<script language=vbscript></script>", "<script language=vbscript>", 0, 0x1E, 0},
    {"StyleGetsType", "<style></style>", "<style type=text/css>", 1, 0x1E, 0},
    {"StylesheetLinkGetsType", "<link rel=stylesheet href=a.css>", "<link href=a.css rel=stylesheet type=text/css>", 1,
     0x1F, 0},
    {"UnknownAttributeOnProprietaryTag", "<blink zork=1>", "<blink zork=1>", 0, 0x1C0, 0},
    {"UnknownAttributeOnParagraph", "<p zork=1>", "<p zork=1>", 1, 0x1F, 0},
    {"XmlAttributeInHtml", "<p xml:lang=en>", "<p xml:lang=en>", 1, 0x1F, 0},
    {"RuleWithSource", "<hr src=a>", "<hr src=a>", 1, 0x1F, 0},
    {"RepeatedAttributeCountedByEachCheck", "<img src=a src=b alt=c>", "<img alt=c src=b src=a>", 3, 0x1F, 0},
    {"RepeatedOnParagraph", "<p class=a CLASS=b>", "<p class=b class=a>", 1, 0x1C, 0},
    {"TableWithoutSummary", "<table>", "<table>", 1, 0x1E, 4},
    {"AreaWithoutAltAndHref", "<area>", "<area>", 2, 0x1F, 2},
    {"AlignOnImageIsVertical", "<img src=a alt=b align=absmiddle>", "<img align=absmiddle alt=b src=a>", 1, 0x0, 0},
    {"AlignBadValue", "<p align=middle>", "<p align=middle>", 1, 0x1F, 0},
    {"UrlWithoutValue", "<a href>", "<a href>", 0, 0x1F, 0},
    {"UrlWithoutValueChecked", "<img src alt=a>", "<img alt=a src>", 1, 0x1F, 0},
    {"AnchorNameIdMismatch", "<a name=x id=y>", "<a id=y name=x>", 1, 0x1F, 0},
    {"HtmlNamespaceMarksXhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\">",
     "<html xmlns=http://www.w3.org/1999/xhtml>", 0, 0x1F, 0},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from ParserTest.
class CheckCases : public ParserTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckCases, Tag) {
  const CheckCase& c = GetParam();
  LexerRun run(c.html);
  HTMLNode_Info* tag = ReadNextToken(run.lexer, kReadMixedContent);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(DumpToken(run.lexer, tag), c.tag);
  EXPECT_EQ(run.lexer->warningCount, c.warnings);
  EXPECT_EQ(run.lexer->versions, c.versions);
  EXPECT_EQ(run.lexer->accessFlags, c.access);
  // The token hangs in no tree, so the test frees it, and only after the dump has read it.
  FreeNodeChain(tag);
}

INSTANTIATE_TEST_SUITE_P(Checks, CheckCases, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

using ChecksTest = ParserTest;

TEST_F(ChecksTest, AltTextOptionAddsAlt) {
  // Without this option the same kind of tag keeps no alt, as the ImageWithoutAlt row shows.
  ParserOptions.altText = DuplicateParserString("picture");
  EXPECT_EQ(TokenDump("<img src=a>"), "<img src=a alt=picture>");
}

TEST_F(ChecksTest, FixBackslashOffKeepsBackslashes) {
  ParserOptions.fixBackslash = 0;
  EXPECT_EQ(TokenDump("<a href=\"a\\b\">"), "<a href=a\\b>");
  // <a> checks no single values: its backslashes stay even with the repair on.
  ParserOptions.fixBackslash = 1;
  EXPECT_EQ(TokenDump("<a href=\"a\\b\">"), "<a href=a\\b>");
  EXPECT_EQ(TokenDump("<base href=\"a\\b\">"), "<base href=a/b>");
}

TEST_F(ChecksTest, XmlOutputGivesBorderAValueAndAnchorsAnId) {
  ParserOptions.outputXml = 1;
  // XML allows no attribute without a value, so the bare border gets 1.
  EXPECT_EQ(TokenDump("<table border summary=s>"), "<table summary=s border=1>");
  EXPECT_EQ(TokenDump("<a name=top>"), "<a name=top id=top>");
}

TEST_F(ChecksTest, NodeAttributeHelpers) {
  HTMLNode_Info* node = CreateNode();
  AddNodeAttribute(node, "a", "1");
  AddNodeAttribute(node, "b", nullptr);
  HTMLAttr_Info* c = AddNodeAttribute(node, "c", "3");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->quoteChar, '"');
  EXPECT_EQ(FindNodeAttributeByName(node, "b")->value, nullptr);
  // The lookup is case-sensitive: "b" is found, "B" is not.
  EXPECT_EQ(FindNodeAttributeByName(node, "B"), nullptr);
  RemoveNodeAttribute(node, FindNodeAttributeByName(node, "b"));
  RemoveNodeAttribute(node, FindNodeAttributeByName(node, "a"));
  // With a and b gone, c must be the head and have nothing after it, so both removals have to
  // relink the list properly.
  ASSERT_EQ(node->attributes, c);
  EXPECT_EQ(c->next, nullptr);
  FreeNodeChain(node);
}

}  // namespace

// The parser's options: option lines and their value parsers, the implications between options, the
// per-parse reset, and the report counts (errors stop at 7).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "parser_fixture.h"

namespace {

using OptionsTest = ParserTest;

// All lines go through one call, so the checks also show that no line disturbs the ones after it:
// the comment, the unknown option and the continued tag list all stand before "wrap: 0", which
// must still arrive.
TEST_F(OptionsTest, OptionLinesSetTheirVariables) {
  ReadOptionText(
      "// a comment line\n"
      "tab-size: 8\n"
      "markup: no\n"
      "indent: auto\n"
      "char-encoding: Latin1\n"
      "alt-text: \"a picture\"\n"
      "slide-style: plain\n"
      "doctype: strict\n"
      "new-inline-tags: foo, Bar\n"
      "  baz\n"
      "unknown-thing: 3\n"
      "wrap: 0\n");
  EXPECT_EQ(ParserOptions.tabSize, 8);
  // "markup" is stored inverted: "no" sets onlyErrors to 1, and "yes" sets it to 0 in the value
  // rows below.
  EXPECT_EQ(ParserOptions.onlyErrors, 1);
  // The one value "auto" writes two variables, indent and smartIndent.
  EXPECT_EQ(ParserOptions.indent, 1);
  EXPECT_EQ(ParserOptions.smartIndent, 1);
  EXPECT_EQ(ParserOptions.charEncoding, kEncodingLatin1);
  EXPECT_STREQ(ParserOptions.altText, "a picture");
  EXPECT_STREQ(ParserOptions.slideStyle, "plain");
  EXPECT_EQ(ParserOptions.doctypeMode, kDoctypeStrict);
  EXPECT_EQ(ParserOptions.wrap, 0);
  // The list is split at the comma and at the indented line that continues it. "Bar" must be found
  // as "bar", because tag look-ups are exact and the declaration has to lower-case the name.
  for (const char* name : {"foo", "bar", "baz"}) {
    const TagDef_Info* def = FindTagDef(name);
    ASSERT_NE(def, nullptr) << name;
    EXPECT_EQ(def->model, 0x140010u);
  }
  // An unknown option name is passed over without being counted, unlike a bad value of a known
  // option.
  EXPECT_EQ(ParserTotals.optionErrors, 0u);
}

struct ValueCase {
  const char* line;
  const int32_t* variable;
  int32_t value;
  uint32_t errors;
};

TEST_F(OptionsTest, ValueParsers) {
  const HTMLParserOptions_Info& o = ParserOptions;
  // The rows run in order on one option set, and some lean on the row before. "ebcdic" still
  // expects kEncodingMac because a refused encoding leaves the earlier value, while "wrap: x"
  // writes 0 over the 72 and "markup: ?" reads as no, so onlyErrors goes from 0 to 1. A number too
  // large for int32 is held at 0x7FFFFFFF and counts no error.
  const ValueCase cases[] = {
      {"wrap: 72\n", &o.wrap, 72, 0},
      {"wrap: x\n", &o.wrap, 0, 1},
      {"clean: yes\n", &o.clean, 1, 0},
      {"clean: maybe\n", &o.clean, 0, 1},
      {"markup: yes\n", &o.onlyErrors, 0, 0},
      {"markup: ?\n", &o.onlyErrors, 1, 1},
      {"char-encoding: utf-8\n", &o.charEncoding, kEncodingUtf8, 0},
      {"char-encoding: MAC\n", &o.charEncoding, kEncodingMac, 0},
      {"char-encoding: ebcdic\n", &o.charEncoding, kEncodingMac, 1},
      {"doctype: transitional\n", &o.doctypeMode, kDoctypeLoose, 0},
      {"doctype: whatever\n", &o.doctypeMode, kDoctypeAuto, 0},
      {"doctype: omit\n", &o.doctypeMode, kDoctypeOmit, 0},
      {"indent: no\n", &o.indent, 0, 0},
      {"indent: sometimes\n", &o.indent, 0, 1},
      {"tab-size: 99999999999999\n", &o.tabSize, 0x7FFFFFFF, 0},
  };
  for (const ValueCase& c : cases) {
    // optionErrors adds up over the rows, so the growth caused by this line is compared, not the
    // total.
    const uint32_t before = ParserTotals.optionErrors;
    ReadOptionText(c.line);
    EXPECT_EQ(*c.variable, c.value) << c.line;
    EXPECT_EQ(ParserTotals.optionErrors - before, c.errors) << c.line;
  }
}

TEST_F(OptionsTest, UserDoctypeAndLimits) {
  // The quotes make this a user document type. An unquoted word that names no mode, such as
  // "whatever" above, gives kDoctypeAuto instead.
  ReadOptionText("doctype: \"-//ACME//DTD X//EN\"\n");
  EXPECT_EQ(ParserOptions.doctypeMode, kDoctypeUser);
  EXPECT_STREQ(ParserOptions.doctypeText, "-//ACME//DTD X//EN");
  // A name of more than 254 characters is refused; a text is cut at 8190.
  ReadOptionText("slide-style: " + std::string(300, 'n') + "\n");
  EXPECT_EQ(ParserOptions.slideStyle, nullptr);
  ReadOptionText("alt-text: " + std::string(9000, 't') + "\n");
  EXPECT_EQ(std::string(ParserOptions.altText), std::string(8190, 't'));
  // An option name longer than 60 characters names no option.
  ReadOptionText(std::string(61, 'w') + ": 1\ntab-size: 3\n");
  // The tab size stands on the line after the overlong name, so it arrives only if the reader
  // drops that line alone and goes on.
  EXPECT_EQ(ParserOptions.tabSize, 3);
  // A tag name longer than 1022 characters is refused.
  const uint32_t before = ParserTotals.optionErrors;
  ReadOptionText("new-empty-tags: " + std::string(1100, 'e') + " ok\n");
  // The 1100 letters cost one error, and reading resumes at the next name in the same list, "ok".
  EXPECT_EQ(ParserTotals.optionErrors - before, 1u);
  EXPECT_NE(FindTagDef("ok"), nullptr);
}

// The line end and the indent fold into one blank. The value ends at "tab-size" because that line
// starts in the first column.
TEST_F(OptionsTest, StringValueContinuesOnIndentedLines) {
  ReadOptionText("alt-text: one\n  two\ntab-size: 6\n");
  EXPECT_STREQ(ParserOptions.altText, "one two");
  EXPECT_EQ(ParserOptions.tabSize, 6);
}

TEST_F(OptionsTest, OptionFile) {
  // mkstemp writes the chosen name over the six X's, so the path has to be a writable array and
  // not a pointer to a literal.
  char path[] = "/tmp/tavlo_optionsXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  std::fputs("tab-size: 8\n", f);
  // Closing flushes the buffered line and also closes fd, which the stream took over. Without it
  // the reader could find an empty file.
  std::fclose(f);
  EXPECT_TRUE(ReadOptionFile(path));
  EXPECT_EQ(ParserOptions.tabSize, 8);
  std::remove(path);
  EXPECT_FALSE(ReadOptionFile(path));
}

TEST_F(OptionsTest, Implications) {
  ParserOptions.inputXml = 1;
  // hideEndtags and quoteAmpersand start with the values XML does not allow, so the checks show
  // that the derivation overrides what was set.
  ParserOptions.hideEndtags = 1;
  ParserOptions.quoteAmpersand = 0;
  ParserOptions.encloseBlockText = 1;
  ParserOptions.wrap = 0;
  DeriveDependentOptions();
  EXPECT_EQ(ParserOptions.outputXml, 1);
  EXPECT_EQ(ParserOptions.assumeXmlProcins, 1);
  EXPECT_EQ(ParserOptions.quoteAmpersand, 1);
  EXPECT_EQ(ParserOptions.hideEndtags, 0);
  EXPECT_EQ(ParserOptions.encloseText, 1);
  // Zero asks for no wrapping and becomes the largest int32. The first test reads back a plain 0
  // because it never calls DeriveDependentOptions.
  EXPECT_EQ(ParserOptions.wrap, 0x7FFFFFFF);
  ParserOptions.outputXhtml = 1;
  ParserOptions.uppercaseTags = 1;
  DeriveDependentOptions();
  EXPECT_EQ(ParserOptions.uppercaseTags, 0);
}

TEST_F(OptionsTest, ResetClearsWhatAParseMustNotInherit) {
  ParserOptions.clean = 1;
  ParserOptions.indent = 1;
  ParserOptions.inputXml = 1;
  // Deriving spreads inputXml into outputXml and assumeXmlProcins. The reset has to clear these as
  // well, or an HTML parse after an XML one would still write XML; indent is a setting that
  // survives it.
  DeriveDependentOptions();
  ParserOptions.charEncoding = kEncodingLatin1;
  ParserTotals.warnings = 5;
  PrepareHTMLParser(0);
  EXPECT_EQ(ParserOptions.clean, 0);
  EXPECT_EQ(ParserOptions.indent, 1);
  EXPECT_EQ(ParserOptions.inputXml, 0);
  EXPECT_EQ(ParserOptions.outputXml, 0);
  EXPECT_EQ(ParserOptions.assumeXmlProcins, 0);
  EXPECT_EQ(ParserOptions.encloseText, 0);
  EXPECT_EQ(ParserOptions.charEncoding, kEncodingUtf8);
  EXPECT_EQ(ParserTotals.warnings, 0u);
  EXPECT_EQ(ParserOptions.wrap, 68);
}

// After an XML parse, a Word-style namespace instruction ends at its own ">" again.
TEST_F(OptionsTest, XmlParseLeavesNoProcessingInstructionModeBehind) {
  ParserOptions.inputXml = 1;
  DeriveDependentOptions();
  EXPECT_EQ(TokenDump("<?xml:namespace prefix=o />x?>"), "<?xml:namespace prefix=o />x?" "?>");
  PrepareHTMLParser(0);
  DeriveDependentOptions();
  EXPECT_EQ(TokenDump("<?xml:namespace prefix=o />x?>"), "<?xml:namespace prefix=o /?>|'x?>'");
}

TEST_F(OptionsTest, ErrorCountStopsAtSeven) {
  std::string html;
  // In these eight tags a "<" comes before the closing ">", which counts one error per tag. The
  // error count must stay at 7 while the warnings go on.
  for (int i = 0; i < 8; ++i) html += "<img src=a alt=b<p>";
  LexerRun run(html);
  DumpTokens(run.lexer);
  EXPECT_EQ(run.lexer->errorCount, 7u);
  EXPECT_GE(run.lexer->warningCount, 8u);
}

// The first fault that counts an error is kept with the byte of the source where it lies (from 0): a
// "<" inside a tag, or the opening quote of a value that ran to the end of the input; later faults
// leave it. Faults that count no error keep none.
TEST_F(OptionsTest, TheFirstCountedErrorIsKeptWithItsPlace) {
  struct Case {
    const char* html;
    int32_t report;
    int32_t code;
    uint64_t offset;
    const char* text;
    uint32_t errors;
  };
  // "<p>one</p>" fills bytes 0 to 9. In the first row the img tag with its trailing blank takes 13
  // more, so the "<" lies at 23; in the third the opening quote follows nine bytes of "<p title=",
  // giving 19. The second row has two faults and keeps the place of the first. The last counts no
  // error, so its fields stay zero.
  const Case cases[] = {
      {"<p>one</p><img src=\"a\" <p>two</p>", kFirstErrorAttribute, kAttrUnexpectedGt, 23,
       "a '<' inside a tag: missing '>' for end of tag", 1},
      {"<p>one</p><a href=x<b>y</a><img src=a <p>", kFirstErrorAttribute, kAttrUnexpectedGt, 19,
       "a '<' inside a tag: missing '>' for end of tag", 2},
      {"<p>one</p><p title=\"x>>>>>>>>>>>>>>", kFirstErrorReport, kErrorMissingQuotemark, 19,
       "missing quotemark for attribute value", 1},
      {"<img alt=\">>>>>>>>>>> Shop <<<<<<<<<<<\"> &foo; <blah>", 0, 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    LexerRun run(c.html);
    DumpTokens(run.lexer);
    EXPECT_EQ(run.lexer->firstErrorReport, c.report);
    EXPECT_EQ(run.lexer->firstErrorCode, c.code);
    EXPECT_EQ(run.lexer->firstErrorOffset, c.offset);
    EXPECT_EQ(FirstErrorText(run.lexer), c.text);
    EXPECT_EQ(run.lexer->errorCount, c.errors);
  }
}

TEST_F(OptionsTest, OnlyUnknownNamesAndEntitiesCountNoError) {
  LexerRun run("<blah zork=1>&foo; & <p bar=2>");
  DumpTokens(run.lexer);
  EXPECT_EQ(run.lexer->errorCount, 0u);
  EXPECT_EQ(run.lexer->warningCount, 4u);
}

}  // namespace

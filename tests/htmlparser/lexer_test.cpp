// The lexer and the tag attribute reader: markup in, tokens out, with the warning and error counts a
// parse would show. Each case names what it shows; the token notation is DumpToken's (attributes in
// list order, which is the reverse of the source order).
#include <gtest/gtest.h>

#include <string>

#include "parser_fixture.h"

namespace {

struct LexCase {
  const char* name;
  const char* html;
  int32_t mode;
  const char* tokens;
  uint32_t warnings;  // reports that count a warning only
  uint32_t errors;    // reports that count an error (and a warning)
};

const LexCase kLexCases[] = {
    // Text and white space.
    {"LineEndSeparatesWords", "a\nb", kReadMixedContent, "'a b'", 0, 0},
    {"BlankBeforeLineEndSeparates", "a \nb", kReadMixedContent, "'a b'", 0, 0},
    {"CrLfFolded", "a\r\nb", kReadMixedContent, "'a b'", 0, 0},
    {"BlankAndLineEndGiveOneBlank", "a \r\n b", kReadMixedContent, "'a b'", 0, 0},
    {"PreformattedKeepsLineEnd", "a\r\nb", kReadPreformatted, "'a\nb'", 0, 0},
    {"Mode0DropsLeadingAndFinalBlank", "  a   b  ", kReadIgnoreWhitespace, "'a b'", 0, 0},
    {"Mode1CollapsesTabs", "a\t\tb", kReadMixedContent, "'a b'", 0, 0},
    {"Mode2KeepsWhiteSpace", "a  b", kReadPreformatted, "'a  b'", 0, 0},
    {"Mode3OnlyEndTags", "<b>x&amp;</b>", kReadIgnoreMarkup, "'<b>x&amp;'|</b>", 0, 0},
    // References.
    {"NbspBlanksAreNotCollapsed", "x &nbsp;&nbsp; y", kReadMixedContent, "'x    y'", 0, 0},
    {"AmpWithoutSemicolon", "&amp x", kReadMixedContent, "'& x'", 1, 0},
    {"UnknownEntityKept", "&foo;", kReadMixedContent, "'&foo;'", 1, 0},
    {"LoneAmpersandKept", "a & b", kReadMixedContent, "'a & b'", 1, 0},
    {"HexReference", "&#x41;", kReadMixedContent, "'A'", 0, 0},
    {"CapitalXIsNoHexReference", "&#X41;", kReadMixedContent, "'&#X41;'", 1, 0},
    {"DecimalReferenceToUtf8", "&#233;", kReadMixedContent, "'\xC3\xA9'", 0, 0},
    // A number that names no character stands for U+FFFD, as a browser shows it.
    {"ZeroReferenceIsReplacement", "&#0;", kReadMixedContent, "'\xEF\xBF\xBD'", 0, 0},
    {"SurrogateReferenceIsReplacement", "&#xD800;", kReadMixedContent, "'\xEF\xBF\xBD'", 0, 0},
    {"LowSurrogateReferenceIsReplacement", "a&#57343;b", kReadMixedContent, "'a\xEF\xBF\xBD" "b'", 0, 0},
    {"PastUnicodeReferenceIsReplacement", "&#x110000;", kReadMixedContent, "'\xEF\xBF\xBD'", 0, 0},
    {"HugeReferenceIsReplacement", "&#99999999999;", kReadMixedContent, "'\xEF\xBF\xBD'", 0, 0},
    {"LastCharacterReference", "&#x10FFFF;", kReadMixedContent, "'\xF4\x8F\xBF\xBF'", 0, 0},
    // Tags.
    {"AttributesInReverseOrder", "<a href=\"x\" title=y>", kReadMixedContent, "<a title=y href=x>", 0, 0},
    {"NamesLowerCasedValuesKept", "<P CLASS=X>", kReadMixedContent, "<p class=X>", 0, 0},
    {"OfficeTagFound", "<V:ImageData src=a>", kReadMixedContent, "<v:imagedata src=a>", 0, 0},
    {"StartTagSwallowsLineEnd", "<p>\nword", kReadMixedContent, "<p>|'word'", 0, 0},
    {"PreStartTagSwallowsLineEnd", "<pre>\nword", kReadPreformatted, "<pre>|'word'", 0, 0},
    {"LineEndAfterInlineStartTagSeparatesWords", "z<i>\nw</i>", kReadMixedContent, "'z'|<i>|' w'|</i>", 0, 0},
    {"CrLfAfterSpanSeparatesWords", "<span>\r\nAlexander", kReadMixedContent, "<span>|' Alexander'", 0, 0},
    {"EndTagCutByEndOfInput", "x</p", kReadMixedContent, "'x'", 0, 0},
    {"EmptyElementWithUnquotedValue", "<br clear=all/>", kReadMixedContent, "<br clear=all/>", 0, 0},
    {"UrlValueKeepsSlash", "<a href=/x/>", kReadMixedContent, "<a href=/x/>", 0, 0},
    {"SlashEndsAttributeName", "<input disabled/>", kReadMixedContent, "<input disabled/>", 0, 0},
    {"StrayQuote", "<p class=\"c\"'>", kReadMixedContent, "<p class=c>", 1, 0},
    {"QuotedValueLosesLineEnd", "<p title=\"a\nb\">", kReadMixedContent, "<p title=ab>", 0, 0},
    {"QuotedValueCollapsesBlanks", "<p title=\"a \n  b\">", kReadMixedContent, "<p title=a b>", 0, 0},
    {"TagOpenerInsideTag", "<img src=\"a.gif\" alt=\"\"<b>x", kReadMixedContent, "<img alt= src=a.gif>|'b>x'", 0, 1},
    {"InvalidNameDropped", "<td 1=x>", kReadMixedContent, "<td>", 1, 0},
    {"AspInTag", "<p <%= a %>>", kReadMixedContent, "<p {= a }>", 0, 0},
    {"ValueWithoutQuoteMark", "<p title=\"<<<<<<>>>>>>x>", kReadMixedContent, "<p title=<<<<<<>>>>>>x>>", 1, 1},
    {"ScriptAttributeMayHoldAngles", "<p onclick=\"<<<<<<>>>>>>x>", kReadMixedContent, "<p onclick=<<<<<<>>>>>>x>>", 1, 0},
    // A value its own quote closes is one value, however many angles it holds, as a browser reads it.
    {"ArrowsInClosedAlternateText", "<img alt=\">>>>>>>>>>> Shop now <<<<<<<<<<<\" src=a>x", kReadMixedContent,
     "<img src=a alt=>>>>>>>>>>> Shop now <<<<<<<<<<<>|'x'", 0, 0},
    {"MarkupInClosedTitle", "<a title=\"<b>bold</b> <i>it</i> <u>u</u>\" href=x>y</a>", kReadMixedContent,
     "<a href=x title=<b>bold</b> <i>it</i> <u>u</u>>|'y'|</a>", 0, 0},
    {"SnippetInClosedDataAttribute", "<div data-card='<p class=\"a\">1</p><p>2</p><p>3</p>'>z</div>", kReadMixedContent,
     "<div data-card=<p class=\"a\">1</p><p>2</p><p>3</p>>|'z'|</div>", 1, 0},
    {"UnknownElement", "<blah>", kReadMixedContent, "<blah>", 1, 0},
    // Comments and declarations.
    {"Comment", "<!--a b-->c", kReadMixedContent, "<!--a b---->|'c'", 0, 0},
    {"LineEndAfterCommentSeparatesWords", "<!--a-->\nc", kReadMixedContent, "<!--a---->|' c'", 0, 0},
    {"CrLfAfterCommentSeparatesWords", "<!--a-->\r\nc", kReadMixedContent, "<!--a---->|' c'", 0, 0},
    {"DoubleHyphenInComment", "<!--a -- b-->", kReadMixedContent, "<!--a == b---->", 1, 0},
    {"ElementDeclarationLeavesNothing", "x<!ELEMENT foo>y", kReadMixedContent, "'xy'", 0, 0},
    {"Doctype", "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">", kReadMixedContent,
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">", 0, 0},
    {"CData", "<![CDATA[a]]b]]>", kReadMixedContent, "<![CDATA[a]]b]]>", 0, 0},
    {"MarkedSection", "<![if !IE]>x<![endif]>", kReadMixedContent, "<![if !IE]>|'x'|<![endif]>", 0, 0},
    {"ProcessingInstructionEndsAtFirstGt", "<?xml:namespace prefix=o />x", kReadMixedContent,
     "<?xml:namespace prefix=o /?>|'x'", 0, 0},
    {"Asp", "<%= x %>", kReadMixedContent, "<%= x %>", 0, 0},
    {"Jste", "<# x #>", kReadMixedContent, "<# x #>", 0, 0},
    {"Php", "<?php echo 1; ?>", kReadMixedContent, "<?php echo 1; ?>", 0, 0},
    // End of the input inside a token: what was collected comes back, with warning 31.
    {"CommentCutByEnd", "a<!--b", kReadMixedContent, "'a'|<!--b-->", 1, 0},
    {"InstructionCutByEnd", "<?pi", kReadMixedContent, "<?pi?>", 1, 0},
    {"CDataCutByEnd", "<![CDATA[x", kReadMixedContent, "<![CDATA[x]]>", 1, 0},
    {"LessThanAtEnd", "a<", kReadMixedContent, "'a<'", 1, 0},
    // Script and style content.
    {"StyleCommentReduced", "<style><!--\nb{x:y}\n--></style>", kReadMixedContent,
     "<style type=text/css>|'<\nb{x:y}\n>'", 1, 0},
    {"ScriptEndTagOfAnotherElement", "<script>a='</b>';</script>", kReadMixedContent,
     "<script type=text/javascript>|'a='<\\/b>';'", 2, 0},
    {"ScriptEndTagWithBlank", "<script>x</script >y", kReadMixedContent, "<script type=text/javascript>|'x'|'y'", 0, 0},
    {"ScriptWithoutEndTag", "<script>x", kReadMixedContent, "<script type=text/javascript>|'x'", 1, 0},
};

class LexerCases : public ParserTest, public ::testing::WithParamInterface<LexCase> {};

TEST_P(LexerCases, Tokens) {
  const LexCase& c = GetParam();
  LexerRun run(c.html);
  ASSERT_NE(run.lexer, nullptr);
  EXPECT_EQ(DumpTokens(run.lexer, c.mode), c.tokens);
  EXPECT_EQ(run.lexer->warningCount, c.warnings + c.errors);
  EXPECT_EQ(run.lexer->errorCount, c.errors);
  EXPECT_EQ(GetParserFault().status, kRTOk);
}

INSTANTIATE_TEST_SUITE_P(Lexer, LexerCases, ::testing::ValuesIn(kLexCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A numeric reference holds digits only (hexadecimal ones after "&#x"); whatever follows them stays
// text, in content and in attribute values alike, as a browser shows it. Each case with one warning
// reports the reference without ";" or the malformed one.
const LexCase kNumericReferenceCases[] = {
    {"LetterAfterDecimal", "caf&#233t", kReadMixedContent, "'caf\xC3\xA9t'", 1, 0},
    {"SchemeAfterDecimal", "&#106avascript:alert(1)", kReadMixedContent, "'javascript:alert(1)'", 1, 0},
    {"HexTakesHexLetters", "&#x6Aavascript", kReadMixedContent, "'\xDA\xAAvascript'", 1, 0},
    {"LetterAfterHex", "&#x41g", kReadMixedContent, "'Ag'", 1, 0},
    {"CapitalHexDigits", "&#x4A;x", kReadMixedContent, "'Jx'", 0, 0},
    {"HexMarkWithoutDigits", "&#xZ", kReadMixedContent, "'&#xZ'", 1, 0},
    {"HexMarkAndSemicolon", "&#x;y", kReadMixedContent, "'&#x;y'", 1, 0},
    {"HashAlone", "&#", kReadMixedContent, "'&#'", 1, 0},
    {"HashAndSemicolon", "&#;", kReadMixedContent, "'&#;'", 1, 0},
    {"HashAndLetter", "a&#b", kReadMixedContent, "'a&#b'", 1, 0},
    {"SemicolonEndsAndNextLetterStays", "&#65;B", kReadMixedContent, "'AB'", 0, 0},
    {"TwoReferencesWithoutSemicolons", "&#65&#66c", kReadMixedContent, "'ABc'", 2, 0},
    {"LeadingZeros", "&#000000000000000000065t", kReadMixedContent, "'At'", 1, 0},
    {"LeadingZerosHex", "&#x00000000000000041t", kReadMixedContent, "'At'", 1, 0},
    {"OverlongDecimalIsReplacementBeforeTheLetter", "&#99999999999999999999t", kReadMixedContent,
     "'\xEF\xBF\xBDt'", 1, 0},
    {"OverlongHexIsReplacementBeforeTheLetter", "&#x110000g", kReadMixedContent, "'\xEF\xBF\xBDg'", 1, 0},
    {"ReplacementInAttributeValue", "<p title=\"a&#0;b\">", kReadMixedContent, "<p title=a\xEF\xBF\xBD" "b>", 0, 0},
    {"PreformattedToo", "caf&#233t", kReadPreformatted, "'caf\xC3\xA9t'", 1, 0},
    {"AttributeValue", "<a href=\"&#106avascript:x\" title=caf&#233t>", kReadMixedContent,
     "<a title=caf\xC3\xA9t href=javascript:x>", 2, 0},
    {"NamedReferenceUnchanged", "&ampx &amp;y", kReadMixedContent, "'&ampx &y'", 1, 0},
};

INSTANTIATE_TEST_SUITE_P(NumericReferences, LexerCases, ::testing::ValuesIn(kNumericReferenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

using LexerTest = ParserTest;

// A reader of mail keeps a sender's non-breaking spaces: "&nbsp;", "&#160;", "&#xa0;" and the
// character itself give U+00A0 in every mode, in text and in attribute values. Without it the lexer
// gives blanks as before (the import of a page and `tavlo parse --tokens` rely on it).
TEST_F(LexerTest, NonBreakingSpacesKeptForMail) {
  struct Case {
    const char* Html;
    int32_t Mode;
    const char* Kept;
    const char* Blanks;
  } cases[] = {
      {"a&nbsp;&nbsp;b", kReadMixedContent, "'a\xC2\xA0\xC2\xA0" "b'", "'a  b'"},
      {"a&nbsp;&#160;&#xa0;\xC2\xA0" "b", kReadPreformatted, "'a\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0" "b'", "'a   \xC2\xA0" "b'"},
      {"<p>&nbsp;</p>", kReadIgnoreWhitespace, "<p>|'\xC2\xA0" "'|</p>", "<p>|' '|</p>"},
      {"x &#160; y", kReadMixedContent, "'x \xC2\xA0" " y'", "'x \xC2\xA0" " y'"},
      {"&nbsp<b>", kReadMixedContent, "'\xC2\xA0" "'|<b>", "' '|<b>"},
      {"&#32;x", kReadMixedContent, "' x'", "' x'"},
      {"<td title=\"a&nbsp;b\">", kReadMixedContent, "<td title=a\xC2\xA0" "b>", "<td title=a b>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Html);
    for (const bool keep : {true, false}) {
      LexerRun run(c.Html);
      ASSERT_NE(run.lexer, nullptr);
      run.lexer->keepNbsp = keep ? 1 : 0;
      EXPECT_EQ(keep ? c.Kept : c.Blanks, DumpTokens(run.lexer, c.Mode));
    }
  }
}

// A reader of mail reads what a browser reads as text as text: after the start tag of a title, a
// textarea, an xmp, an iframe, a noembed or a noframes, the next tokens are its text up to its own end
// tag (any case, any attributes, "/>" or not) and that end tag; after a plaintext, the rest of the
// input. The text of a title and a textarea has its references read. Without it, markup there is
// markup as before; script and style are their parser's in both.
TEST_F(LexerTest, TextABrowserReadsAsTextIsTextForMail) {
  struct Case {
    const char* Html;
    const char* Mail;
    const char* Page;
  } cases[] = {
      {"<title>a <b>&amp;</title>x", "<title>|'a <b>&'|</title>|'x'", "<title>|'a '|<b>|'&'|</title>|'x'"},
      {"<textarea><img src=a></textarea>", "<textarea>|'<img src=a>'|</textarea>", "<textarea>|<img src=a>|</textarea>"},
      {"<xmp>&amp;<i>\r\n</x></XMP class=\"a>b\">y", "<xmp>|'&amp;<i>\n</x>'|</xmp>|'y'", "<xmp>|'&'|<i>|'\n'|</x>|</xmp>|'b\">y'"},
      {"<iframe src=f><p></iframe >", "<iframe src=f>|'<p>'|</iframe>", "<iframe src=f>|<p>|</iframe>"},
      {"<noembed><img></noembed/>", "<noembed>|'<img>'|</noembed>", "<noembed>|<img>|</noembed>"},
      {"<noframes>a</noframesx></noframes>", "<noframes>|'a</noframesx>'|</noframes>", "<noframes>|'a'|</noframesx>|</noframes>"},
      {"<title/><img></title>", "<title>|'<img>'|</title>", "<title/>|<img>|</title>"},
      {"<plaintext><img></plaintext>", "<plaintext>|'<img></plaintext>'", "<plaintext>|<img>|</plaintext>"},
      {"<xmp></xmp><img>", "<xmp>|</xmp>|<img>", "<xmp>|</xmp>|<img>"},
      {"<xmp>a<img", "<xmp>|'a<img'", "<xmp>|'a'|<img>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Html);
    for (const bool mail : {true, false}) {
      LexerRun run(c.Html);
      ASSERT_NE(run.lexer, nullptr);
      run.lexer->browserRawText = mail ? 1 : 0;
      EXPECT_EQ(mail ? c.Mail : c.Page, DumpTokens(run.lexer, kReadPreformatted));
    }
  }
}

// A reader of mail passes over a template and all it holds, as a browser keeps it inert: the next
// token is the one after the template's own end tag (templates inside it counted; what a browser
// reads as text, a script's content and comments there end nothing), and the reader of tags is told
// of no tag inside it. Without it a template's tags are tags.
TEST_F(LexerTest, AReaderOfMailPassesOverATemplate) {
  struct Case {
    const char* Html;
    const char* Mail;
    const char* Told;  // the start tags the reader of tags was told of, for mail
  } cases[] = {
      {"a<template><p>x</p><img src=y></template>b", "'a'|'b'", ""},
      {"<TEMPLATE id=t><img src=y></Template><img src=z>", "<img src=z>", "img;"},
      {"<template><template><img src=y></template><img src=w></template><i>", "<i>", "i;"},
      {"<template><textarea></template></textarea><script>t='</template>'</script><!--</template>-->"
       "<img src=y></template><b>",
       "<b>", "b;"},
      {"<template/><img src=z>", "<img src=z>", "img;"},
      {"<p><template><img src=y>", "<p>", "p;"},
      {"</template><img src=z>", "</template>|<img src=z>", "img;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Html);
    LexerRun run(c.Html);
    ASSERT_NE(run.lexer, nullptr);
    run.lexer->browserRawText = 1;
    std::string told;
    run.lexer->tagRead = [](void* context, const HTMLNode_Info* tag) {
      *static_cast<std::string*>(context) += std::string(tag->elementName) + ";";
    };
    run.lexer->tagReadContext = &told;
    EXPECT_EQ(c.Mail, DumpTokens(run.lexer, kReadPreformatted));
    EXPECT_EQ(c.Told, told);
    EXPECT_EQ(0u, run.lexer->templateDepth);
  }
  // Templates one after another are passed over one by one, however many.
  std::string many;
  for (int i = 0; i < 200000; ++i) many += "<template><img src=y></template>";
  LexerRun run(many + "<b>");
  run.lexer->browserRawText = 1;
  EXPECT_EQ("<b>", DumpTokens(run.lexer, kReadPreformatted));
  LexerRun page("a<template><img src=y></template>b");
  EXPECT_EQ("'a'|<template>|<img src=y>|</template>|'b'", DumpTokens(page.lexer, kReadPreformatted));
}

// The line end the lexer drops after a start tag (a block's, a br's) is marked on the tag, for a
// reader that keeps preformatted text as it was written; an inline tag keeps its line end as text.
TEST_F(LexerTest, ALineEndDroppedAfterATagIsMarked) {
  LexerRun run("<pre>\nx<br>\r\ny<br/>\nz<div>w<b>\nv</b><br>u<p>\f");
  ASSERT_NE(run.lexer, nullptr);
  std::string marks;
  while (HTMLNode_Info* t = ReadNextToken(run.lexer, kReadPreformatted)) {
    marks += DumpToken(run.lexer, t) + (t->lineBreakAfter ? "+" : "") + "|";
    FreeNodeChain(t);
  }
  EXPECT_EQ("<pre>+|'x'|<br>+|'y'|<br/>+|'z'|<div>|'w'|<b>|'\nv'|</b>|<br>|'u'|<p>|", marks);
}

TEST_F(LexerTest, CommentFixOffTurnsOnlyTheSecondHyphen) {
  ParserOptions.fixBadComments = 0;
  EXPECT_EQ(TokenDump("<!--a -- b-->"), "<!--a -= b---->");
}

TEST_F(LexerTest, TokenPositionsAreLineAndColumnOfTheirStart) {
  LexerRun run("ab\n  <p>");
  HTMLNode_Info* text = ReadNextToken(run.lexer, kReadMixedContent);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(run.lexer->line, 1);
  EXPECT_EQ(run.lexer->column, 1);
  FreeNodeChain(text);
  HTMLNode_Info* tag = ReadNextToken(run.lexer, kReadMixedContent);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->nodeType, kHTMLStartTag);
  FreeNodeChain(tag);
}

// Every token with the line and column where it starts, and the input's position after it.
std::string TokensWithPositions(HTMLLexer_Info* lexer, int32_t mode) {
  std::string out;
  while (HTMLNode_Info* t = ReadNextToken(lexer, mode)) {
    out += DumpToken(lexer, t) + "@" + std::to_string(lexer->line) + ":" + std::to_string(lexer->column) + "/" +
           std::to_string(lexer->input->line) + ":" + std::to_string(lexer->input->column) + "|";
    if (t->nodeType == kHTMLStartTag && t->tagDef != nullptr && t->tagDef->parseContent == ParseScriptContent) {
      if (HTMLNode_Info* content = ReadScriptContent(lexer, t)) {
        out += DumpToken(lexer, content) + "|";
        FreeNodeChain(content);
      }
    }
    FreeNodeChain(t);
  }
  return out + std::to_string(lexer->warningCount) + "," + std::to_string(lexer->input->byteOffset);
}

// A memory text is read in runs of plain characters; a file character by character. Both give the
// same tokens, positions, reports and offsets in every read mode.
TEST_F(LexerTest, RunsOfPlainTextReadAsCharacterByCharacter) {
  const std::string texts[] = {
      "plain words  with   blanks and a very-long_word.{x}[y]!",
      "  leading and trailing  ",
      "a<b>bold</b> &amp; &nbsp; x &foo; <i>i</i>\n  next line\ttab",
      "<p title=\"x y\" class=a>text</p><!-- c -- d --><?pi x?>tail",
      "<pre>\n  keep   these\n blanks</pre><script>if (a<b) x='</b>';</script>after",
      "caf\xC3\xA9 \x93q\x94 words\r\nmore <br/>end",
      std::string(10000, 'w') + " " + std::string(5000, ' ') + "<b>",
  };
  for (const std::string& text : texts) {
    for (int32_t mode : {kReadIgnoreWhitespace, kReadMixedContent, kReadPreformatted, kReadIgnoreMarkup}) {
      SCOPED_TRACE(text.substr(0, 30) + " mode " + std::to_string(mode));
      const std::string& bytes = text;
      std::string inMemory;
      {
        LexerRun run(bytes);
        inMemory = TokensWithPositions(run.lexer, mode);
      }
      std::string copy = bytes;
      FILE* file = fmemopen(copy.data(), copy.size(), "rb");
      ASSERT_NE(file, nullptr);
      HTMLInput_Info* in = OpenFileInput(file);
      HTMLLexer_Info* lexer = CreateHTMLLexer(in);
      in->lexer = lexer;
      const std::string fromFile = TokensWithPositions(lexer, mode);
      DestroyHTMLLexer(lexer);
      FreeParserMemory(in);
      std::fclose(file);
      EXPECT_EQ(inMemory, fromFile);
      EXPECT_EQ(GetParserFault().status, kRTOk);
    }
  }
}

TEST_F(LexerTest, DoctypeNamesItsVersion) {
  LexerRun run("<!DOCTYPE html public \"-//W3C//DTD HTML 3.2//EN\">");
  HTMLNode_Info* node = ReadNextToken(run.lexer, kReadIgnoreWhitespace);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(NodeText(run.lexer, node), "html PUBLIC \"-//W3C//DTD HTML 3.2//EN\"");
  EXPECT_EQ(run.lexer->doctypeVersion, kVersionHTML32);
  EXPECT_EQ(run.lexer->warningCount, 1u);  // the keyword in small letters
  FreeNodeChain(node);
}

TEST_F(LexerTest, VersionsNarrowByTagsAndAttributes) {
  LexerRun run("<abbr>x</abbr><a href=x title=t>");
  EXPECT_FALSE(DumpTokens(run.lexer).empty());
  EXPECT_EQ(run.lexer->versions, 0x1Cu);
}

TEST_F(LexerTest, ProprietaryNobrWarnsUnlessClean) {
  EXPECT_EQ(TokenDump("<nobr>"), "<nobr>");
  {
    LexerRun run("<nobr>");
    DumpTokens(run.lexer);
    EXPECT_EQ(run.lexer->warningCount, 1u);
    EXPECT_EQ(run.lexer->versions, kVersionsProprietary);
  }
  ParserOptions.clean = 1;
  LexerRun run("<nobr>");
  DumpTokens(run.lexer);
  EXPECT_EQ(run.lexer->warningCount, 0u);
}

TEST_F(LexerTest, BufferGrowthKeepsEarlierSpans) {
  std::string html = "<p title=x>";
  html += std::string(5000, 'a') + "<b>" + std::string(5000, 'c') + "</b>";
  LexerRun run(html);
  HTMLNode_Info* tokens[5] = {};
  for (auto& t : tokens) t = ReadNextToken(run.lexer, kReadPreformatted);
  ASSERT_NE(tokens[1], nullptr);
  ASSERT_NE(tokens[3], nullptr);
  EXPECT_GT(run.lexer->bufferCapacity, 8192u);
  EXPECT_EQ(NodeText(run.lexer, tokens[1]), std::string(5000, 'a'));
  EXPECT_EQ(NodeText(run.lexer, tokens[3]), std::string(5000, 'c'));
  for (auto* t : tokens) FreeNodeChain(t);
}

TEST_F(LexerTest, XmlInputKeepsCaseAndGetsTheGenericTag) {
  ParserOptions.inputXml = 1;
  LexerRun run("<Item Key='V'/>");
  HTMLNode_Info* node = ReadNextToken(run.lexer, kReadMixedContent);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(DumpToken(run.lexer, node), "<Item Key=V/>");
  EXPECT_EQ(node->tagDef, TagXmlGeneric);
  FreeNodeChain(node);
}

TEST_F(LexerTest, PushedBackTokenComesAgain) {
  LexerRun run("<p>x");
  HTMLNode_Info* first = ReadNextToken(run.lexer, kReadMixedContent);
  PushBackToken(run.lexer);
  EXPECT_EQ(ReadNextToken(run.lexer, kReadMixedContent), first);
  FreeNodeChain(first);
}

TEST_F(LexerTest, ManyAttributesAreCountedInLinearTime) {
  std::string html = "<p";
  for (int i = 0; i < 100000; ++i) html += " a" + std::to_string(i) + "=v";
  html += " a0=w>";
  LexerRun run(html);
  HTMLNode_Info* node = ReadNextToken(run.lexer, kReadMixedContent);
  ASSERT_NE(node, nullptr);
  size_t n = 0;
  for (const HTMLAttr_Info* a = node->attributes; a != nullptr; a = a->next) ++n;
  EXPECT_EQ(n, 100001u);
  // Each name is unknown (100,001 reports) and a0 stands twice (one repeat report).
  EXPECT_EQ(run.lexer->warningCount, 100002u);
  FreeNodeChain(node);
}

}  // namespace

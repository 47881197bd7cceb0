// The HTML lexer on hostile input: random bytes and mutated pages in buffers of exactly their size
// (so that a read past the end meets the sanitizer), in every encoding and read mode; every prefix of
// a page; a tag with 100,000 attributes; 10 MB values and comments. Every run must end, keep every
// token's text inside the buffer, and leave no heap block behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fuzz.h"
#include "htmlparser/htmlparser.h"
#include "platform/memory.h"

namespace {

using robust::Rng;

const char kPage[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
    "<html><head><title>T &amp; U</title><style><!--\np{x:y}\n--></style>\n"
    "<script language=javascript>if (a<b) x='</b>';</script></head>\n"
    "<body bgcolor=white><!-- note -- here --><p class=\"a\" CLASS='b'>Hi&nbsp;there &foo; &#x41; &#233"
    "<img src=a.gif ismap><br clear=all/><a href=\"x\\y\" title=t name=n id=m>link</a>"
    "<![CDATA[x]]y]]><![if !IE]>z<![endif]><?php echo 1 ?><% asp %><# jste #><?xml x?>"
    "<td width=3 <%= a %> <?php b ?>><input disabled/><caption align=left><table border>"
    "<font size=+1 face='a\tb'>caf\xC3\xA9 \x93q\x94 \xFF</font></body></html>";

class HtmlRobust : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseHTMLParserTables();
    ParserOptions = HTMLParserOptions_Info{};
    ASSERT_EQ(PrepareHTMLParser(1), kRTOk);
    DeriveDependentOptions();  // "o:p" is declared once and stays
    baseline_ = plat::HeapLiveBytes();
  }
  void TearDown() override {
    EXPECT_EQ(plat::HeapLiveBytes(), baseline_);
    ReleaseHTMLParserTables();
    ParserOptions = HTMLParserOptions_Info{};
  }
  size_t baseline_ = 0;
};

// Lexes bytes held in a heap block of exactly their size; returns the tokens read.
size_t Lex(const uint8_t* bytes, size_t size, int32_t encoding, int32_t mode) {
  PrepareHTMLParser(0);
  ParserOptions.charEncoding = encoding;
  DeriveDependentOptions();
  auto* exact = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
  // Length 0 asks for a zero-terminated text: the empty input is one zero byte.
  if (size > 0) {
    std::memcpy(exact, bytes, size);
  } else {
    exact[0] = '\0';
  }
  HTMLInput_Info* in = OpenMemoryInput(exact, static_cast<uint32_t>(size));
  HTMLLexer_Info* lexer = CreateHTMLLexer(in);
  in->lexer = lexer;
  size_t tokens = 0;
  while (HTMLNode_Info* t = ReadNextToken(lexer, mode)) {
    ++tokens;
    EXPECT_LE(t->textStart, t->textEnd);
    EXPECT_LE(t->textEnd, lexer->textLength);
    if (t->nodeType == kHTMLStartTag && t->tagDef != nullptr && t->tagDef->parseContent == ParseScriptContent) {
      FreeNodeChain(ReadScriptContent(lexer, t));
    }
    FreeNodeChain(t);
    if (tokens > 10 * size + 100) {
      ADD_FAILURE() << "the lexer does not come to an end";
      break;
    }
  }
  EXPECT_LE(lexer->errorCount, 7u);
  EXPECT_EQ(GetParserFault().status, kRTOk);
  DestroyHTMLLexer(lexer);
  FreeParserMemory(in);
  std::free(exact);
  return tokens;
}

size_t Lex(const std::string& s, int32_t encoding, int32_t mode) {
  return Lex(reinterpret_cast<const uint8_t*>(s.data()), s.size(), encoding, mode);
}

TEST_F(HtmlRobust, RandomBytesInEveryEncodingAndMode) {
  Rng rng(robust::Seed(0x4854'4D4C));
  const int rounds = robust::Rounds(600);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    robust::Bytes bytes = robust::RandomBytes(rng, rng.Range(0, 300));
    // Markup characters often enough that every state is reached.
    for (auto& b : bytes) {
      if (rng.OneIn(3)) b = static_cast<uint8_t>(rng.Pick({'<', '>', '&', '"', '\'', '/', '!', '-', '?', '%', '#', '[', ']', '=', ' ', ';', 'a'}));
    }
    Lex(bytes.data(), bytes.size(), static_cast<int32_t>(rng.Below(6)), static_cast<int32_t>(rng.Below(4)));
  }
}

TEST_F(HtmlRobust, MutatedPages) {
  Rng rng(robust::Seed(0x5041'4745));
  const std::string page = kPage;
  const int rounds = robust::Rounds(400);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    std::string s = page;
    for (int edits = static_cast<int>(rng.Range(1, 8)); edits > 0; --edits) {
      const size_t at = rng.Below(static_cast<uint32_t>(s.size() + 1));
      switch (rng.Below(5)) {
        case 0: if (at < s.size()) s[at] = static_cast<char>(rng.Byte()); break;
        case 1: s.insert(at, 1, rng.Pick({'<', '"', '\'', '&', '>', '-', '/', '\xC3', '\xFF'})); break;
        case 2: s.erase(at, rng.Range(1, 20)); break;
        case 3: s.insert(at, s.substr(rng.Below(static_cast<uint32_t>(s.size())), rng.Range(1, 40))); break;
        default: s.resize(at); break;
      }
    }
    Lex(s, rng.OneIn(2) ? kEncodingUtf8 : static_cast<int32_t>(rng.Below(6)), static_cast<int32_t>(rng.Below(4)));
  }
}

TEST_F(HtmlRobust, EveryPrefixOfThePage) {
  const std::string page = kPage;
  for (size_t n = 0; n <= page.size(); ++n) {
    SCOPED_TRACE(n);
    Lex(page.substr(0, n), kEncodingUtf8, kReadMixedContent);
  }
}

TEST_F(HtmlRobust, HugeValuesAndComments) {
  const std::string big(10 * 1024 * 1024, 'v');
  EXPECT_EQ(Lex("<p title=\"" + big + "\">x", kEncodingUtf8, kReadMixedContent), 2u);
  EXPECT_EQ(Lex("<!--" + big + "-->", kEncodingLatin1, kReadMixedContent), 1u);
  EXPECT_EQ(Lex("<p title=\"" + big, kEncodingUtf8, kReadMixedContent), 1u);  // no closing quote
  std::string refs;
  for (int i = 0; i < 100000; ++i) refs += "&#x41;&nbsp;&bogus ";
  EXPECT_EQ(Lex(refs, kEncodingUtf8, kReadPreformatted), 1u);
}

TEST_F(HtmlRobust, HundredThousandAttributes) {
  std::string html = "<img";
  for (int i = 0; i < 100000; ++i) html += (i % 2 ? " src=a" : " x" + std::to_string(i) + "='v'");
  html += ">";
  EXPECT_EQ(Lex(html, kEncodingUtf8, kReadMixedContent), 1u);
}

TEST_F(HtmlRobust, DeepAndLongMarkupRuns) {
  std::string tags;
  for (int i = 0; i < 50000; ++i) tags += "<b><i>";
  EXPECT_EQ(Lex(tags, kEncodingUtf8, kReadMixedContent), 100000u);
  EXPECT_EQ(Lex(std::string(200000, '<'), kEncodingUtf8, kReadMixedContent), 1u);
  EXPECT_EQ(Lex(std::string(200000, '&'), kEncodingUtf8, kReadMixedContent), 1u);
}

}  // namespace

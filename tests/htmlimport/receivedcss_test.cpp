// The CSS of a received message's page, read as a browser reads it: the tokens of CSS texts (escapes,
// comments, strings cut or left open, url tokens and functions, the preprocessing of CR, FF and NUL),
// every token written back and read again as the same token (a table and a sweep of random texts),
// what the page keeps of sheets and style attributes (byte for byte: only the at-rule or declaration
// that loads from outside goes, whatever escapes, comments or strings stand around it), and the page
// itself with the attacks that hid an outside address from the old check of the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "htmlimport/csstokens.h"
#include "htmlimport/htmlimport.h"
#include "htmlimport/receivedcss.h"
#include "mime/utf8page.h"
#include "platform/notesdb.h"
#include "support/notes_fixture.h"

namespace {

using css::Token;
using css::TokenType;

std::string Describe(const Token& t) {
  switch (t.type) {
    case TokenType::kIdent: return "ident[" + t.value + "]";
    case TokenType::kFunction: return "function[" + t.value + "]";
    case TokenType::kAtKeyword: return "at[" + t.value + "]";
    case TokenType::kHash: return (t.idHash ? "id-hash[" : "hash[") + t.value + "]";
    case TokenType::kString: return "string[" + t.value + "]";
    case TokenType::kBadString: return "bad-string";
    case TokenType::kUrl: return "url[" + t.value + "]";
    case TokenType::kBadUrl: return "bad-url";
    case TokenType::kDelim: return "delim[" + t.value + "]";
    case TokenType::kNumber: return "number[" + t.value + "]";
    case TokenType::kPercentage: return "percentage[" + t.value + "]";
    case TokenType::kDimension: return "dimension[" + t.value + "," + t.unit + "]";
    case TokenType::kWhitespace: return "ws";
    case TokenType::kCdo: return "cdo";
    case TokenType::kCdc: return "cdc";
    case TokenType::kColon: return ":";
    case TokenType::kSemicolon: return ";";
    case TokenType::kComma: return ",";
    case TokenType::kOpenSquare: return "[";
    case TokenType::kCloseSquare: return "]";
    case TokenType::kOpenParen: return "(";
    case TokenType::kCloseParen: return ")";
    case TokenType::kOpenCurly: return "{";
    case TokenType::kCloseCurly: return "}";
    case TokenType::kEnd: return "end";
  }
  return "?";
}

std::vector<Token> Tokens(std::string_view text) {
  std::vector<Token> tokens;
  css::Tokenizer tokenizer(text);
  Token token;
  while (tokenizer.Next(&token)) tokens.push_back(token);
  return tokens;
}

// The tokens of a text, one after another; a run of whitespace tokens (kept apart by comments) is one.
std::string DescribeTokens(std::string_view text) {
  std::string out;
  for (const Token& t : Tokens(text)) {
    const std::string one = Describe(t);
    if (one == "ws" && out.size() >= 2 && out.compare(out.size() - 2, 2, "ws") == 0) continue;
    if (!out.empty()) out += ' ';
    out += one;
  }
  return out;
}

std::string Written(std::string_view text) {
  std::string out;
  css::WrittenEnd end;
  for (const Token& t : Tokens(text)) EXPECT_TRUE(css::AppendToken(&out, &end, t)) << Describe(t);
  return out;
}

// ---- Tokens ----------------------------------------------------------------------------------------

TEST(CssTokensTest, TextsReadAsABrowserReadsThem) {
  const struct {
    const char* Css;
    const char* Tokens;
  } cases[] = {
      {"p{color:red}", "ident[p] { ident[color] : ident[red] }"},
      // A comment inside a string is the string's text; outside, it is no token at all.
      {"a:\"/*\";b:url(x);c:\"*/\"", "ident[a] : string[/*] ; ident[b] : url[x] ; ident[c] : string[*/]"},
      {"a/**/b", "ident[a] ident[b]"},
      {"a/* open", "ident[a]"},
      // An escaped '/' is a name: no comment starts after it.
      {"x:\\/*;y", "ident[x] : ident[/] delim[*] ; ident[y]"},
      // Escapes in names: "url" however it is written, a url token when no quote follows its '('.
      {"\\75 rl(http://e.example/a)", "url[http://e.example/a]"},
      {"u\\rl(x)", "url[x]"},
      {"\\55\\52\\4c(x)", "url[x]"},
      {"URL(  x  )", "url[x]"},
      {"url(  \"x\" )", "function[url] ws string[x] ws )"},
      {"url('c\\69 d:a')", "function[url] string[cid:a] )"},
      {"url(a b)", "bad-url"},
      {"url(a\"b) c", "bad-url ws ident[c]"},
      {"url(a\\)b) c", "url[a)b] ws ident[c]"},
      {"url(a(b\\)c) d", "bad-url ws ident[d]"},
      {"url(x", "url[x]"},
      {"src(\"x\")", "function[src] string[x] )"},
      // Strings: escapes, a line continued, a string cut by a line end, one left open at the end.
      {"\"a\\\"b\\\\c\\41 d\"", "string[a\"b\\cAd]"},
      {"'a\\\nb'", "string[ab]"},
      {"\"ab\ncd\"", "bad-string ws ident[cd] string[]"},
      {"\"open", "string[open]"},
      {"\"a\\", "string[a]"},
      // Escapes: six digits at most, the blank after them taken, code 0 and past U+10FFFF replaced.
      {"\\000041x", "ident[Ax]"},
      {"\\41  x", "ident[A] ws ident[x]"},
      {"\\0 a", "ident[\xEF\xBF\xBD" "a]"},
      {"\\110000", "ident[\xEF\xBF\xBD]"},
      {"\\e9 t\\E9", "ident[\xC3\xA9t\xC3\xA9]"},
      // The largest code point is kept; one blank after an escape is its end, a second one a blank.
      {"a\\10FFFF", "ident[a\xF4\x8F\xBF\xBF]"},
      {"\\10fffF b", "ident[\xF4\x8F\xBF\xBF" "b]"},
      {"a\\2d  b", "ident[a-] ws ident[b]"},
      {"a\\2d\tb", "ident[a-b]"},
      {"a\\", "ident[a\xEF\xBF\xBD]"},
      {"\\\nx", "delim[\\] ws ident[x]"},
      // The input as a browser preprocesses it.
      {"a\r\nb\rc\fd", "ident[a] ws ident[b] ws ident[c] ws ident[d]"},
      // At-keywords, hashes, numbers.
      {"@import @\\69mport @-x @1 @", "at[import] ws at[import] ws at[-x] ws delim[@] number[1] ws delim[@]"},
      {"#fff #036 #-1 #\\31 #", "id-hash[fff] ws hash[036] ws hash[-1] ws id-hash[1] delim[#]"},
      {"1 +.5 -2e3 1e 1e+ 5% 10px 1\\65 3 -x 1-x", "number[1] ws number[+.5] ws number[-2e3] ws dimension[1,e] ws "
                                                   "dimension[1,e] delim[+] ws percentage[5] ws dimension[10,px] ws "
                                                   "dimension[1,e3] ws ident[-x] ws dimension[1,-x]"},
      {"<!-- --> <a -", "cdo ws cdc ws delim[<] ident[a] ws delim[-]"},
      {"[a~=b]", "[ ident[a] delim[~] delim[=] ident[b] ]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Tokens, DescribeTokens(c.Css)) << c.Css;
  // NUL is the replacement character (a name character) wherever it stands.
  EXPECT_EQ("ident[r\xEF\xBF\xBD" "d]", DescribeTokens(std::string_view("r\0d", 3)));
}

// Each token written in its plain form reads back as the same token, whatever comments kept the
// source's tokens apart; the plain form holds no '<'.
TEST(CssTokensTest, WrittenTokensReadBackAsTheSame) {
  const struct {
    const char* Css;
    const char* Written;
  } cases[] = {
      {"p{color:red}", "p{color:red}"},
      {"a/**/b 1/**/px 1/**/2 -/**/1 #/**/a @/**/a +/**/1 ./**/5 a/**/(", "a/**/b 1/**/px 1/**/2 -/**/1 #/**/a @/**/a +/**/1 ./**/5 a/**/("},
      {"a/**/-->", "a/**/-->"},
      {"-/**/-->", "-/**/-->"},
      {"1/**/-->", "1/**/-->"},
      {"//**/*", "//**/*"},
      {"[a~/**/=b] [a~=b]", "[a~/**/=b] [a~=b]"},
      {"a/**/.b/**/>c/**/+1", "a.b>c+1"},
      {"U+0025-00FF", "U+0025-00FF"},
      {".\\31 23 .\\-1 .\\- .-\\31 .a\\:b .\\<", ".\\31 23 .-\\31  .\\- .-\\31 .a\\:b .\\3c "},
      {"\"</style>\" '\\'' \"a\\\nb\" \"\\a\"", "\"\\3c /style>\" \"'\" \"ab\" \"\\a \""},
      {"url(cid:a\\)b) url( \"x\" ) url(\\3c)", "url(cid:a\\)b) url( \"x\" ) url(\\3c )"},
      {"1\\65 3 1\\65m 1\\31 1\\2d  1\\65-0 1\\65-x", "1\\65 3 1em 1\\31 1- 1\\65 -0 1e-x"},
      {"#\\31 a #1a #-", "#\\31 a #1a #-"},
      {"@\\31 x", "@\\31 x"},
      {"\\\x01", "\\1 "},
      {"a\\10FFFF b \"\\10FFFF\" url(\\10FFFF)", "a\\10ffff b \"\\10ffff \" url(\\10ffff )"},
      {"\"open", "\"open\""},
      {"-\\-> --x>", "-\\-> --x>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Written, Written(c.Css)) << c.Css;
    EXPECT_EQ(DescribeTokens(c.Css), DescribeTokens(Written(c.Css))) << c.Css;
  }
  // A sweep of random texts of the characters that make tokens run into each other.
  const std::string alphabet = "a1-+.e\\/*#@%()\"' \nurl<!>{};:~=|0f_\xC3\xA9\t";
  uint32_t seed = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int length = 1 + static_cast<int>(seed % 20);
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += alphabet[(seed >> 16) % alphabet.size()];
    }
    std::string written;
    css::WrittenEnd end;
    bool plain = true;
    for (const Token& t : Tokens(text)) plain = plain && css::AppendToken(&written, &end, t);
    if (!plain) continue;  // a token without a plain form: the keeping drops what holds it
    ASSERT_EQ(DescribeTokens(text), DescribeTokens(written)) << "[" << text << "] written [" << written << "]";
    ASSERT_EQ(std::string::npos, written.find('<')) << text;
  }
}

// ---- What the page keeps -----------------------------------------------------------------------------

struct KeepCase {
  const char* Css;
  const char* Kept;
};

void ExpectKept(CssPlace place, const std::vector<KeepCase>& cases) {
  for (const KeepCase& c : cases) {
    const std::string kept = KeptCss(c.Css, place);
    EXPECT_EQ(c.Kept, kept) << c.Css;
    // What is kept is kept as it is: keeping it again changes nothing.
    EXPECT_EQ(kept, KeptCss(kept, place)) << c.Css;
  }
}

TEST(ReceivedCssTest, ASheetLosesOnlyTheAtRuleOrDeclarationThatLoads) {
  ExpectKept(CssPlace::kSheet, {
      {"p{color:red}", "p{color:red}"},
      // The issue's attacks: a string, an escape or a second at-rule hid the address from a check of
      // the text with its comments cut out.
      {"p{font-family:\"/*\";background:url(http://evil.example/t);font-family:\"*/\"}",
       "p{font-family:\"/*\";font-family:\"*/\"}"},
      {"@x \"/*\";@import url(http://evil.example/s.css);@x \"*/\";p{color:red}", "@x \"/*\";@x \"*/\";p{color:red}"},
      {"@font-face{font-family:X;src:url(http://evil.example/f.woff) format(\"woff\")}p{font-family:X}",
       "@font-face{font-family:X;}p{font-family:X}"},
      {"@font-face{font-family:\"/*\";src:url(http://evil.example/f.woff);font-family:\"*/\"}",
       "@font-face{font-family:\"/*\";font-family:\"*/\"}"},
      {"a{x:\\/*;background:url(http://evil.example/u);y:*/}", "a{x:\\/*;y:*/}"},
      // A newsletter's web font goes, its look stays.
      {"@import url(https://fonts.example.com/css?family=Roboto);\nbody{font-family:Roboto,Arial;color:#333}\n"
       ".btn{padding:8px 16px;background-color:#036}",
       "\nbody{font-family:Roboto,Arial;color:#333}\n.btn{padding:8px 16px;background-color:#036}"},
      // @media keeps its rules and the declarations of them that load nothing.
      {"@media screen and (max-width:600px){.col{width:100%!important;background:url(http://evil.example/m.png)}"
       "h1{font-size:20px}}p{margin:0}",
       "@media screen and (max-width:600px){.col{width:100%!important;}h1{font-size:20px}}p{margin:0}"},
      {"@media print{@import url(x);@supports (display:grid){p{background:url(http://e.example/g);color:red}}}",
       "@media print{@supports (display:grid){p{color:red}}}"},
      // Every way to write an address from outside.
      {"p{background:\\75 rl(http://evil.example/e);color:red}", "p{color:red}"},
      {"p{background:u\\rl(http://evil.example/e);color:red}", "p{color:red}"},
      {"p{background:URL( \"http://evil.example/q\" );color:red}", "p{color:red}"},
      {"p{background:url(ht\\74p://evil.example/w);color:red}", "p{color:red}"},
      {"p{background:url(//evil.example/w);color:red}", "p{color:red}"},
      {"p{background:src(\"http://evil.example/s\");color:red}", "p{color:red}"},
      {"p{background:image(\"http://evil.example/i.png\");color:red}", "p{color:red}"},
      {"p{background:-webkit-image-set(\"http://evil.example/i.png\" 1x);color:red}", "p{color:red}"},
      {"p{background:image-set(url(cid:a) 1x);color:red}", "p{color:red}"},
      {"p{background:cross-fade(url(cid:a),url(cid:b));color:red}", "p{color:red}"},
      {"p{background:-moz-element(#x);color:red}", "p{color:red}"},
      {"p{--u:url(http://evil.example/v);color:red}", "p{color:red}"},
      {"p{list-style:url(http://evil.example/l) disc;cursor:url(http://evil.example/c),auto;color:red}",
       "p{color:red}"},
      {"@IMPORT \"http://evil.example/s.css\";@\\69mport url(cid:s);@import 'x' screen;p{color:red}", "p{color:red}"},
      {"@namespace svg url(http://www.w3.org/2000/svg);p{color:red}", "p{color:red}"},
      // What runs.
      {"p{width:expression(alert(1));color:red}", "p{color:red}"},
      {"p{width:expr\\65ssion(alert(1));color:red}", "p{color:red}"},
      {"p{behavior:url(#default#x);-moz-binding:none;b\\65havior:x;color:red}", "p{color:red}"},
      // Addresses of the message stay, written plainly.
      {"td{background:url(cid:bg@x)}", "td{background:url(cid:bg@x)}"},
      {"td{background:url( \"CID:bg@x\" ) no-repeat;list-style:src('cid:a')}",
       "td{background:url( \"CID:bg@x\" ) no-repeat;list-style:src(\"cid:a\")}"},
      {"td{background:url(cid\\:x)}", "td{background:url(cid:x)}"},
      // A prelude that loads takes its block with it, however deep it is nested.
      {"@font-face url(http://evil.example/f){src:x;{a{b}}[}]} p{color:red}", " p{color:red}"},
      {"a[href=url(http://evil.example/a)]{color:red}p{color:red}", "p{color:red}"},
      // Nested rules and blocks in a rule.
      {"p{color:red; &:hover{color:blue;background:url(http://evil.example/h)} a:hover{x:y} }",
       "p{color:red; &:hover{color:blue;} a:hover{x:y} }"},
      {"p{--x:{a:url(cid:x)};--y:{b:url(http://e.example/y)};color:red}", "p{--x:{a:url(cid:x)};color:red}"},
      {"p{a:f( } );color:red}", "p{a:f( } );color:red}"},
      // Comments go; where they kept two tokens apart, a plain comment stays.
      {"/* head */p/**/{color:/* c */red}a/**/b{}", "p{color:red}a/**/b{}"},
      // What the end of the text leaves open is closed.
      {"p{color:red", "p{color:red}"},
      {"p{font-family:\"abc", "p{font-family:\"abc\"}"},
      {"p{color:red/* open", "p{color:red}"},
      {"p{background:url(cid:x", "p{background:url(cid:x)}"},
      {"p{margin:calc(1px + (2px", "p{margin:calc(1px + (2px))}"},
      {"@media print{p{color:red", "@media print{p{color:red}}"},
      {"p", ""},
      // A string cut by a line end runs on (as a browser reads it) and goes.
      {"p{font-family:\"a\nb\";color:red}", "p{}"},
      {"p{a:b;c:url(a b);d:e}", "p{a:b;d:e}"},
      // A sheet never holds '<': in names and strings it is escaped, what can only be written with it goes.
      {"p::after{content:\"</style><script>\"}", "p::after{content:\"\\3c /style>\\3c script>\"}"},
      {".\\3c x{color:red}", ".\\3c x{color:red}"},
      {"@media (width < 600px){p{color:red}}p{margin:0}", "p{margin:0}"},
      {"p{a:b;c:x<y;d:e}", "p{a:b;d:e}"},
      {"<!--\np{color:red}\n-->", "\np{color:red}\n"},
      {"p{<!--a:b;c:d}", "p{c:d}"},
      // CR, FF and NUL as a browser reads them.
      {"p{\r\ncolor:red;\fmargin:0}", "p{\ncolor:red;\nmargin:0}"},
  });
  EXPECT_EQ("p{color:r\xEF\xBF\xBD" "d}", KeptCss(std::string_view("p{color:r\0d}", 12), CssPlace::kSheet));
}

TEST(ReceivedCssTest, AStyleAttributeLosesOnlyTheDeclarationThatLoads) {
  ExpectKept(CssPlace::kStyleAttribute, {
      // The shorthand that loads goes whole, its colour with it.
      {"background:#036 url(https://x.example/bg.jpg);color:#fff", "color:#fff"},
      {"font-family:\"/*\";background:url(http://evil.example/t);font-family:\"*/\"",
       "font-family:\"/*\";font-family:\"*/\""},
      {"x:\\/*;background:url(http://evil.example/u);y:*/", "x:\\/*;y:*/"},
      {"color:red;b\\65havior:url(x.htc)", "color:red;"},
      {"color: red ; background-image : url( cid:a@b ) ", "color: red ; background-image : url(cid:a@b) "},
      {"width:100px;background:url(http://x.example/a);height:2px", "width:100px;height:2px"},
      {"background:url(http://x.example/a)", ""},
      {"color:red;@import url(x);margin:0", "color:red;margin:0"},
      {"color:red;p{background:url(http://x.example/a)}margin:0", "color:red;p{}margin:0"},
      {"color:red;junk;margin:0", "color:red;margin:0"},
  });
}

// The first of the tokens that would load (by the names the sweeps below use), or "".
std::string Loading(const std::vector<Token>& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    const std::string d = Describe(t);
    if ((t.type == TokenType::kUrl && t.value.rfind("cid:", 0) != 0) || d == "at[import]" || d == "function[image-set]")
      return d;
    if (d == "function[url]" || d == "function[src]") {
      size_t a = i + 1;
      while (a < tokens.size() && tokens[a].type == TokenType::kWhitespace) ++a;
      if (a == tokens.size() || tokens[a].type != TokenType::kString || tokens[a].value.rfind("cid:", 0) != 0) return d;
    }
  }
  return "";
}
std::string Loading(std::string_view text) { return Loading(Tokens(text)); }

// A text of 1 to `most` of the pieces, drawn by the seed, which moves on.
template <size_t N>
std::string RandomText(const char* const (&pieces)[N], int most, uint32_t* seed) {
  std::string text;
  const int length = 1 + static_cast<int>(*seed % static_cast<uint32_t>(most));
  for (int i = 0; i < length; ++i) {
    *seed = *seed * 1103515245u + 12345u;
    text += pieces[(*seed >> 16) % N];
  }
  return text;
}

// Random texts of CSS's structure and of what loads: what is kept holds nothing that loads, reads back
// as written (keeping it again changes nothing), and never holds '<'.
TEST(ReceivedCssTest, WhatIsKeptOfAnyTextLoadsNothing) {
  const char* const pieces[] = {"p", "{", "}", ";", ":", "(", ")", "[", "]", "\"", "'", "/*", "*/", " ", "\n", "\\",
                                "url(", "u\\rl(", "src(", "cid:", "http://e/", "@import", "@media", "@font-face", "x",
                                "-->", "<!--", "<", "color", "--v", "image-set(", "1", "e", "-", "#", ","};
  uint32_t seed = 2024;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomText(pieces, 16, &seed);
    for (const CssPlace place : {CssPlace::kSheet, CssPlace::kStyleAttribute}) {
      const std::string kept = KeptCss(text, place);
      ASSERT_EQ("", Loading(kept)) << text << " kept " << kept;
      ASSERT_EQ(std::string::npos, kept.find('<')) << text << " kept " << kept;
      ASSERT_EQ(kept, KeptCss(kept, place)) << text;
    }
  }
}

// How a tokenizer of the older drafts of CSS (or CSS 2.1's grammar) cuts a unicode-range token at
// the start of "u+...": the offset after it.
enum class OlderRule { kDraft, kGrammar };
size_t OlderRangeEnd(std::string_view text, size_t at, OlderRule rule) {
  const auto hex = [&](size_t i) { return i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); };
  const auto mark = [&](size_t i) { return i < text.size() && text[i] == '?'; };
  size_t i = at + 2;
  bool marks = false;
  if (rule == OlderRule::kDraft) {
    while (i - at - 2 < 6 && hex(i)) ++i;
    while (i - at - 2 < 6 && mark(i)) (++i, marks = true);
  } else {
    while (i - at - 2 < 6 && (hex(i) || mark(i))) ++i;
  }
  if ((rule == OlderRule::kGrammar || !marks) && i < text.size() && text[i] == '-' && hex(i + 1)) {
    const size_t first = ++i;
    while (i - first < 6 && hex(i)) ++i;
  }
  return i;
}

// The tokens of a text (without CR, FF or NUL) as an older tokenizer reads them: ours, but where a
// token would start with "u+" or "U+" and a hex digit or '?', a unicode-range token (a delim here,
// "U+" and its text).
std::vector<Token> OlderTokens(std::string_view text, OlderRule rule) {
  std::vector<Token> tokens;
  for (size_t at = 0; at < text.size();) {
    while (text.substr(at, 2) == "/*") at = std::min(text.size(), text.find("*/", at + 2) + 2);
    if (at + 2 < text.size() && (text[at] | 0x20) == 'u' && text[at + 1] == '+' &&
        (std::isxdigit(static_cast<unsigned char>(text[at + 2])) || text[at + 2] == '?')) {
      const size_t end = OlderRangeEnd(text, at, rule);
      Token range;
      range.type = TokenType::kDelim;
      range.value = "U" + std::string(text.substr(at + 1, end - at - 1));
      tokens.push_back(range);
      at = end;
      continue;
    }
    css::Tokenizer one(text.substr(at));
    Token token;
    if (!one.Next(&token)) break;
    tokens.push_back(token);
    at += one.TokenEnd();
  }
  return tokens;
}

// A tokenizer that still makes unicode-range tokens reads "u+a" where ours reads the name "u", a
// delim and a name going on: what ours reads as a string it reads as an address. What is kept reads
// alike by both (a comment keeps the "u" apart where they would part); a range both read alike stays.
TEST(ReceivedCssTest, AnOlderTokenizerReadsWhatIsKeptAlike) {
  ExpectKept(CssPlace::kSheet, {
      {"p{x:u+aurl(a\"b);background:url(http://evil.example/x)}",
       "p{x:u/**/+aurl(a\"b);background:url(http://evil.example/x)}\")}"},
      {"p{x:U+abcdefurl(a\"b);background:url(http://evil.example/x)}",
       "p{x:U/**/+abcdefurl(a\"b);background:url(http://evil.example/x)}\")}"},
      {"p{x:u+1-2url(a\"b)}", "p{x:u/**/+1-2url(a\"b)}\")}"},
      {"p{x:u+?aurl(a\"b)}", "p{x:u/**/+?aurl(a\"b)}\")}"},
      {"p{x:u+?-aurl(a\"b)}", "p{x:u/**/+?-aurl(a\"b)}\")}"},
      // Ranges as fonts give them stay as they are.
      {"@font-face{font-family:X;unicode-range:U+0025-00FF, u+4??, U+0-7F;src:url(cid:f)}",
       "@font-face{font-family:X;unicode-range:U+0025-00FF, u+4??, U+0-7F;src:url(cid:f)}"},
  });
  ExpectKept(CssPlace::kStyleAttribute, {
      {"color:red;x:u+aurl(a\"b);background:url(http://evil.example/x)",
       "color:red;x:u/**/+aurl(a\"b);background:url(http://evil.example/x)\")"},
  });
  for (const OlderRule rule : {OlderRule::kDraft, OlderRule::kGrammar}) {
    const std::string attack = "p{x:u+aurl(a\"b);background:url(http://evil.example/x)}";
    EXPECT_EQ("url[http://evil.example/x]", Loading(OlderTokens(attack, rule)));
    EXPECT_EQ("", Loading(OlderTokens(KeptCss(attack, CssPlace::kSheet), rule)));
  }
  // Random texts of ranges, names and addresses: nothing an older tokenizer reads in what is kept loads.
  const char* const pieces[] = {"u+a", "u+1", "U+?", "u", "+", "-", "a", "?", "url(", "\"", "http://e/", ")", ";", " "};
  uint32_t seed = 77;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomText(pieces, 12, &seed);
    for (const CssPlace place : {CssPlace::kSheet, CssPlace::kStyleAttribute}) {
      const std::string kept = KeptCss(text, place);
      for (const OlderRule rule : {OlderRule::kDraft, OlderRule::kGrammar})
        ASSERT_EQ("", Loading(OlderTokens(kept, rule))) << text << " kept " << kept;
      ASSERT_EQ(kept, KeptCss(kept, place)) << text;
    }
  }
}

// Fonts' unicode ranges and ranges that would part the two readings, in sheets and a style
// attribute, settled as the sheet is written: byte for byte what settling the written sheet afterwards
// gave (a comment after a "u" only where an older tokenizer's range would end inside a token).
TEST(ReceivedCssTest, UnicodeRangesAreSettledAsTheSheetIsWritten) {
  ExpectKept(CssPlace::kSheet, {
      {"@font-face{font-family:Emoji;src:url(cid:e);unicode-range:U+1F300-1F5FF,U+1F600-1F64F,u+2600-26ff}",
       "@font-face{font-family:Emoji;src:url(cid:e);unicode-range:U+1F300-1F5FF,U+1F600-1F64F,u+2600-26ff}"},
      {"@font-face{unicode-range:u+0-7f,U+0100-024F,u+1e??,U+20A0-20AB;font-family:Y}p{margin:0 u+1 u+2}",
       "@font-face{unicode-range:u+0-7f,U+0100-024F,u+1e??,U+20A0-20AB;font-family:Y}p{margin:0 u+1 u+2}"},
      {"@media screen{@font-face{font-family:Z;unicode-range:U+00??,U+0131,U+0152-0153}}u+a{color:red}",
       "@media screen{@font-face{font-family:Z;unicode-range:U+00??,U+0131,U+0152-0153}}u+a{color:red}"},
      // A declaration that goes takes nothing of the ranges around it; a range past six digits, or
      // ending in a '-' without digits, parts the readings.
      {"p{x:u+ab;background:url(http://e/)}a{y:u+?-a;z:U+1e-;w:u+123456789}",
       "p{x:u+ab;}a{y:u+?-a;z:U/**/+1e-;w:u/**/+123456789}"},
      // Ranges of full length, fifteen characters from the "u", stay; a seventh digit parts the readings
      // (a seventh '?' is a delim of its own in both).
      {"a{w:u+123456-abcdef;x:U+??????;y:u+10ffff-10FFFF}", "a{w:u+123456-abcdef;x:U+??????;y:u+10ffff-10FFFF}"},
      {"a{w:u+123456-abcdef0;x:U+???????;y:u+1234567-8}", "a{w:u/**/+123456-abcdef0;x:U+???????;y:u/**/+1234567-8}"},
      {"@font-face{unicode-range:u+000000-10ffff,U+1234??}", "@font-face{unicode-range:u+000000-10ffff,U+1234??}"},
      // An escaped comma runs on into the name that ends the range; an escaped '+' starts none; a
      // comment between "u" and "+" that both readings read alike goes.
      {"@font-face{unicode-range:U+0025-00FF\\2c u+4??}b{c:U\\+1}d{e:u/**/+1f}",
       "@font-face{unicode-range:U/**/+0025-00FF\\,u+4??}b{c:U\\+1}d{e:u+1f}"},
  });
  ExpectKept(CssPlace::kStyleAttribute, {
      {"unicode-range:U+0-7F;x:u+1e-;y:u+aurl(a\"b);font-family:u+f",
       "unicode-range:U+0-7F;x:u/**/+1e-;y:u/**/+aurl(a\"b);font-family:u+f\")"},
  });
}

// The written text before its ranges were settled: the writer itself never puts a comment between a
// name and a '+', so each "u/**/+" is one the settling put in.
std::string Unsettled(std::string text) {
  for (size_t at = 0; (at = text.find("/**/+", at)) != std::string::npos;) {
    if (at > 0 && (text[at - 1] | 0x20) == 'u') text.erase(at, 4);
    else ++at;
  }
  return text;
}

// Settling a whole written text afterwards, as a reader of its tokens does: a comment after each name
// "u" from which an older tokenizer's range (by either rule) ends where no token of ours ends.
std::string SettledAfterwards(const std::string& text) {
  std::vector<size_t> ends;
  std::vector<size_t> names;
  css::Tokenizer tokens(text);
  Token token;
  while (tokens.Next(&token)) {
    ends.push_back(tokens.TokenEnd());
    if (token.type == TokenType::kIdent && tokens.TokenEnd() - tokens.TokenBegin() == 1) names.push_back(tokens.TokenBegin());
  }
  std::string settled;
  size_t copied = 0;
  for (const size_t at : names) {
    if (at + 2 >= text.size() || (text[at] | 0x20) != 'u' || text[at + 1] != '+' ||
        !(std::isxdigit(static_cast<unsigned char>(text[at + 2])) || text[at + 2] == '?'))
      continue;
    const auto ends_at = [&](size_t end) { return std::find(ends.begin(), ends.end(), end) != ends.end(); };
    if (ends_at(OlderRangeEnd(text, at, OlderRule::kDraft)) && ends_at(OlderRangeEnd(text, at, OlderRule::kGrammar)))
      continue;
    settled.append(text, copied, at + 1 - copied);
    settled += "/**/";
    copied = at + 1;
  }
  settled.append(text, copied);
  return settled;
}

// Random texts of ranges, names, addresses and CSS's structure: what is kept is settled as settling
// it afterwards settles it, byte for byte.
TEST(ReceivedCssTest, RangesSettledInTheWritingAreThoseSettledAfterwards) {
  const char* const pieces[] = {"u+a", "u+1", "U+?", "u", "U", "+", "-", "a", "f", "0", "?", "url(", "\"", ")", ";",
                                " ", "{", "}", "p", ":", "@media", "@font-face", "unicode-range", "U+0025-00FF",
                                "u+4??", ",", "\\", "\\75", "/*", "*/", "(", "e", "1e", "#", "http://e/", "x"};
  uint32_t seed = 4242;
  size_t settledSome = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomText(pieces, 30, &seed);
    for (const CssPlace place : {CssPlace::kSheet, CssPlace::kStyleAttribute}) {
      const std::string kept = KeptCss(text, place);
      const std::string unsettled = Unsettled(kept);
      ASSERT_EQ(SettledAfterwards(unsettled), kept) << text;
      settledSome += unsettled != kept ? 1 : 0;
    }
  }
  EXPECT_GT(settledSome, 1000u);
}

// The sheet a page keeps is read twice, token by token: once as the sender wrote it, once as it was
// written anew (the check that it loads nothing). The ranges are settled in the writing, not in a
// third reading; a sheet of many rules, and one rule of many selectors, with fonts' ranges among them.
TEST(ReceivedCssTest, AKeptSheetIsReadTwice) {
  const auto tokensOf = [](const std::string& text) {
    uint64_t n = 0;
    css::Tokenizer tokens(text);
    Token token;
    while (tokens.Next(&token)) ++n;
    return n;
  };
  std::string rules;
  std::string selectors;
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    rules += i % 10 == 0 ? "@font-face{font-family:F" + n + ";unicode-range:U+0-7F,u+4??;src:url(cid:f" + n + ")}\n"
                         : ".c" + n + " p.d" + n + "{color:#1a2b3c;margin-left:" + n + "px}\n";
    selectors += ".s" + n + " p,";
  }
  selectors += "p{color:#336699;unicode-range:u+1e??}";
  for (const std::string* sheet : {&rules, &selectors}) {
    const uint64_t tokens = tokensOf(*sheet);
    const uint64_t before = css::TokensRead();
    const std::string kept = KeptCss(*sheet, CssPlace::kSheet);
    const uint64_t read = css::TokensRead() - before;
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(tokens + tokensOf(kept), read);
    EXPECT_LE(read, 2 * tokens + 2);
  }
}

// ---- The page --------------------------------------------------------------------------------------

class ReceivedCssPageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(plat::kOK, plat::NoteCreate(db_.Handle(), &note_)); }
  void TearDown() override { plat::NoteClose(note_); }

  std::string Page(std::string_view html) {
    std::string page;
    EXPECT_EQ(kRTOk, WriteReceivedPage(html, note_, [&](std::string_view piece) {
                page += piece;
                return true;
              }));
    return page;
  }

  testsupport::NotesDb db_{"htmlimport/receivedcss.nsf"};
  plat::NoteHandle note_ = 0;
};

// A list numbered down keeps "reversed" (a browser counts its items down from its start or its item
// count); the attribute is written bare, whatever value the sender gave it, and only on a numbered list.
TEST_F(ReceivedCssPageTest, ANumberedListCountingDownKeepsReversed) {
  const std::string declared(kUtf8PageDeclaration);
  const struct {
    std::string Html;
    std::string Page;
  } cases[] = {
      {"<ol reversed><li>three<li>two<li>one</ol>", declared + "<ol reversed><li>three<li>two<li>one</ol>"},
      {"<ol reversed start=10><li>ten<li>nine</ol>", declared + "<ol reversed start=\"10\"><li>ten<li>nine</ol>"},
      {"<OL REVERSED=REVERSED start=3><li>c</OL>", declared + "<ol reversed start=\"3\"><li>c</ol>"},
      {"<ol reversed='\"><script>alert(1)</script>'><li>x</ol>", declared + "<ol reversed><li>x</ol>"},
      {"<ul reversed><li>x</ul>", declared + "<ul><li>x</ul>"},
      {"<ol reversed reversed=no><li>x</ol>", declared + "<ol reversed><li>x</ol>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Html);
    EXPECT_EQ(Page(c.Html), c.Page);
  }
}

// Each of the attacks loaded from outside through the old check of the text; the page keeps the rest
// of the sheet and of the style attribute.
TEST_F(ReceivedCssPageTest, NoAttackLoadsFromOutsideAndTheRestStays) {
  const std::string attack = "font-family:\"/*\";background:url(http://evil.example/t);font-family:\"*/\"";
  const std::string head = "<html><head>" + std::string(kUtf8PageDeclaration);
  const struct {
    std::string Html;
    std::string Page;
  } cases[] = {
      {"<p style='" + attack + "'>x</p>",
       std::string(kUtf8PageDeclaration) + "<p style=\"font-family:&quot;/*&quot;;font-family:&quot;*/&quot;\">x</p>"},
      {"<html><head><style>p{" + attack + "}</style></head></html>",
       head + "<style>p{font-family:\"/*\";font-family:\"*/\"}</style></head></html>"},
      {"<html><head><style>@x \"/*\";@import url(http://evil.example/s.css);@x \"*/\";p{color:red}</style></head></html>",
       head + "<style>@x \"/*\";@x \"*/\";p{color:red}</style></head></html>"},
      {"<html><head><style>@font-face{font-family:E;src:url(http://evil.example/f.woff)}p{font-family:E}</style>"
       "</head></html>",
       head + "<style>@font-face{font-family:E;}p{font-family:E}</style></head></html>"},
      {"<html><head><style>@font-face{font-family:\"/*\";src:url(http://evil.example/f.woff);font-family:\"*/\"}"
       "</style></head></html>",
       head + "<style>@font-face{font-family:\"/*\";font-family:\"*/\"}</style></head></html>"},
      {"<p style='x:\\/*;background:url(http://evil.example/u);y:*/'>x</p>",
       std::string(kUtf8PageDeclaration) + "<p style=\"x:\\/*;y:*/\">x</p>"},
      {"<html><head><style>a{x:\\/*;background:url(http://evil.example/u);y:*/}</style></head></html>",
       head + "<style>a{x:\\/*;y:*/}</style></head></html>"},
      // One outside address took the whole sheet or style attribute with it.
      {"<html><head><style><!--\n@import url(https://fonts.example.com/css?family=Roboto);\n"
       "body{font-family:Roboto,Arial}\n@media (max-width:600px){td{padding:4px}}\n--></style></head></html>",
       head + "<style>\nbody{font-family:Roboto,Arial}\n@media (max-width:600px){td{padding:4px}}\n</style></head></html>"},
      {"<div style=\"background:#036 url(https://x.example/bg.jpg);color:#fff\">x</div>",
       std::string(kUtf8PageDeclaration) + "<div style=\"color:#fff\">x</div>"},
  };
  for (const auto& c : cases) {
    const std::string page = Page(c.Html);
    EXPECT_EQ(c.Page, page) << c.Html;
    EXPECT_EQ(std::string::npos, page.find("example/")) << page;
  }
}

// Escapes in a message's CSS read as a browser reads them: the largest code point stays (written as an
// escape, since a page may not hold it raw), and the blank after an escape ends it while a second one
// parts two values, in a sheet and in a style attribute alike, a line end among them.
TEST_F(ReceivedCssPageTest, EscapesKeepTheirCodeAndTheBlanksAfterThem) {
  const std::string head = "<html><head>" + std::string(kUtf8PageDeclaration);
  const struct {
    std::string Html;
    std::string Page;
  } cases[] = {
      {"<p style='font-family: q\\10FFFF'>x</p>",
       std::string(kUtf8PageDeclaration) + "<p style=\"font-family: q\\10ffff \">x</p>"},
      {"<p style='font-family: \"\\10FFFF\"'>x</p>",
       std::string(kUtf8PageDeclaration) + "<p style=\"font-family: &quot;\\10ffff &quot;\">x</p>"},
      {"<html><head><style>p{font-family:a\\10FFFF}</style></head></html>",
       head + "<style>p{font-family:a\\10ffff }</style></head></html>"},
      {"<p style='margin: a\\2d  b'>x</p>", std::string(kUtf8PageDeclaration) + "<p style=\"margin: a- b\">x</p>"},
      {"<p style='margin: a\\2d \nb'>x</p>", std::string(kUtf8PageDeclaration) + "<p style=\"margin: a- b\">x</p>"},
      {"<p style='margin: 0\n10px'>x</p>", std::string(kUtf8PageDeclaration) + "<p style=\"margin: 0 10px\">x</p>"},
      {"<html><head><style>p{margin: a\\2d  b}</style></head></html>",
       head + "<style>p{margin: a- b}</style></head></html>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Page, Page(c.Html)) << c.Html;
}

// The page of a message keeps the sheet as both kinds of tokenizer read it alike.
TEST_F(ReceivedCssPageTest, ASheetReadsAlikeByAnOlderTokenizer) {
  const std::string page =
      Page("<html><head><style>p{x:u+aurl(a\"b);background:url(http://evil.example/x)}</style></head></html>");
  EXPECT_EQ("<html><head>" + std::string(kUtf8PageDeclaration) +
                "<style>p{x:u/**/+aurl(a\"b);background:url(http://evil.example/x)}\")}</style></head></html>",
            page);
}

}  // namespace

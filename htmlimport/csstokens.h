// CSS read as a browser reads it, token by token (the tokenizer of CSS Syntax Level 3): strings with
// their escapes, unterminated strings and bad strings, escapes in names, comments (only outside
// strings and url tokens), url tokens and bad urls, functions, at-keywords, numbers with their units,
// and the preprocessing of the input (CR LF, CR and FF are line feeds, NUL is U+FFFD). And the way back:
// each token written in one plain form that the same reading turns into the same token, with a comment
// between two tokens wherever their texts would run together.
//
// Whoever decides on CSS decides on these tokens, never on the text: an escape, a comment or a string
// cannot hide a name or a function from the tokens as it can from a search of the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace css {

enum class TokenType : uint8_t {
  kIdent,
  kFunction,   // a name and '(' (the '(' is not in the value)
  kAtKeyword,  // '@' and a name (the '@' is not in the value)
  kHash,       // '#' and a name (the '#' is not in the value)
  kString,
  kBadString,  // a string cut by a line end
  kUrl,        // url( with an address not in quotes
  kBadUrl,
  kDelim,
  kNumber,
  kPercentage,
  kDimension,
  kWhitespace,
  kCdo,  // "<!--"
  kCdc,  // "-->"
  kColon,
  kSemicolon,
  kComma,
  kOpenSquare,
  kCloseSquare,
  kOpenParen,
  kCloseParen,
  kOpenCurly,
  kCloseCurly,
  kEnd,
};

struct Token {
  TokenType type = TokenType::kEnd;
  // Ident, function, at-keyword, hash, string, url: the value with its escapes resolved, in UTF-8.
  // Delim: its one character. Number, percentage, dimension: the number as written. Whitespace: its
  // characters. Else empty.
  std::string value;
  std::string unit;            // a dimension's unit, escapes resolved
  bool idHash = false;         // a hash whose name would start an identifier (a browser's "id" type)
  bool commentBefore = false;  // a comment stood right before the token
};

// Reads the tokens of a text, one at a time. The text must outlive the tokenizer (which keeps a
// preprocessed copy only where the text has CR, FF or NUL).
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view css);
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;
  // The next token into *token; false (and a kEnd token) at the end of the text.
  bool Next(Token* token);
  // The text the tokens are read from (the text given, preprocessed where it needed it), and where in
  // it the last token read begins and ends (a comment before it is not part of it).
  std::string_view Text() const { return text_; }
  size_t TokenBegin() const { return start_; }
  size_t TokenEnd() const { return at_; }

 private:
  unsigned char At(size_t offset) const;
  bool ValidEscape(size_t offset) const;
  bool StartsIdentifier(size_t offset) const;
  bool StartsNumber(size_t offset) const;
  void AppendEscape(std::string* out);
  void ReadName(std::string* out);
  void ReadNumber(Token* token);
  void ReadIdentLike(Token* token);
  void ReadUrl(Token* token);
  void ReadString(Token* token, char quote);
  void SkipComments(Token* token);
  void ReadWhitespace(Token* token);
  bool ReadStartedBy(Token* token, unsigned char c);

  std::string own_;  // the preprocessed copy, where the text needed one
  std::string_view text_;
  size_t at_ = 0;
  size_t start_ = 0;  // where the last token read begins
};

// The end of what a writer has written so far, all that decides whether the next token needs a
// comment before it.
struct WrittenEnd {
  TokenType type = TokenType::kWhitespace;
  char delim = 0;
};

// Appends the token to *out in its plain form (after a comment "/**/" when the text before, whose
// end is *end, would otherwise run into it) and moves *end past it. The plain form never holds '<'
// (a name, string or address writes it as "\3c "), a NUL or a line end but in whitespace. A token
// that has no plain form (a bad string or url, a lone "\" or '<', "<!--") is not written: false.
bool AppendToken(std::string* out, WrittenEnd* end, const Token& token);

// A tokenizer of the older drafts of CSS (and the engines that still follow them) reads "u+" or "U+"
// and a hex digit or '?' at the start of a token as one unicode-range token: the "u", up to six hex
// digits or '?', and a '-' with up to six hex digits after them. The tokens above read the name "u"
// and then what follows. Where such a range would end inside one of the tokens above, the two readings
// part there, and a string or an address of one is other text to the other. Answers the text (as
// Tokenizer::Text gives it) with a comment after each such "u", so that both read the same tokens; a
// range that ends where the tokens end, such as "U+0025-00FF", stays as it is.
std::string SettleUnicodeRanges(std::string_view css);

}  // namespace css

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
#include <vector>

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
  ~Tokenizer();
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
  uint64_t read_ = 0;  // tokens read, added to TokensRead as the tokenizer ends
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
// part there, and a string or an address of one is other text to the other.
//
// RangeSettler settles them while a text is written token by token with AppendToken: told of each
// token written, it puts a comment after each such "u" as soon as the text after it decides the
// range, so that both read the same tokens; a range that ends where the tokens end, such as
// "U+0025-00FF", stays as it is. It keeps only the "u"s still open and the token ends after the first
// of them (a range is at most 15 characters long): the text is neither read again nor copied.
class RangeSettler {
 public:
  // The token has just been appended to *text (AppendToken answered true).
  void Wrote(std::string* text, const Token& token);
  // The text ends here, or what follows it cannot go on a range (no hex digit, '?' or '-'): every
  // "u" still open is settled.
  void Flush(std::string* text);
  // The text was dropped: its open "u"s are forgotten.
  void Reset();

 private:
  void Settle(std::string* text, bool all);
  size_t Open() const { return open_.size() - first_; }
  std::vector<size_t> open_;  // where the open "u"s stand, ascending (from first_ on)
  size_t first_ = 0;
  std::vector<size_t> ends_;  // the token ends from the first open "u" on, ascending
};

// The tokens the tokenizers of this process have read so far (each counted as it is read): what a
// caller's cost test divides by the bytes it gave them.
uint64_t TokensRead();

}  // namespace css

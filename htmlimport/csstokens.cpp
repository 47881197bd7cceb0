// The tokens of CSS as a browser reads them, and each token written back in one plain form.
#include "htmlimport/csstokens.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>
#include <vector>

#include "htmlparser/xmltext.h"
namespace css {
namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool IsLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
// Every character beyond ASCII may stand in a name: a byte of its UTF-8 form is one of them.
bool IsNameStart(unsigned char c) { return IsLetter(c) || c >= 0x80 || c == '_'; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || IsDigit(c) || c == '-'; }
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsNonPrintable(unsigned char c) { return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F; }

void AppendUtf8(std::string* out, uint32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

unsigned char At(std::string_view text, size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; }

constexpr uint32_t kReplacement = 0xFFFD;

// CR LF, CR and FF become a line feed, NUL the replacement character.
std::string Preprocess(std::string_view css) {
  std::string text;
  text.reserve(css.size());
  for (size_t i = 0; i < css.size(); ++i) {
    const char c = css[i];
    if (c == '\r') {
      text.push_back('\n');
      if (i + 1 < css.size() && css[i + 1] == '\n') ++i;
    } else if (c == '\f') {
      text.push_back('\n');
    } else if (c == '\0') {
      AppendUtf8(&text, kReplacement);
    } else {
      text.push_back(c);
    }
  }
  return text;
}

// "\" and the character's code in hex, ended by a blank (which the reading takes with the escape).
void AppendHexEscape(std::string* out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out->push_back('\\');
  if (c >= 0x10) out->push_back(kDigits[c >> 4]);
  out->push_back(kDigits[c & 0xF]);
  out->push_back(' ');
}

// "\" and a code point in hex, ended by a blank.
void AppendCodeEscape(std::string* out, uint32_t code) {
  char digits[12];
  std::snprintf(digits, sizeof digits, "\\%x ", static_cast<unsigned>(code));
  *out += digits;
}

// The length of the UTF-8 sequence at text[i] when it is a whole one of a character a page may not hold
// as it is (a C1 control, a noncharacter such as U+10FFFF), its code in *code; else 0. CSS keeps such a
// character: written as an escape, it reads back as the same.
size_t UnsafeSequenceAt(std::string_view text, size_t i, uint32_t* code) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  uint32_t value = lead & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (IsPageChar(value)) return 0;
  *code = value;
  return n;
}

// A name written so that it reads back as one name and the same: what may not stand in a name as it
// is is escaped, '<', line ends and control characters in hex. As an identifier (not the bare name of
// a hash) a first digit, a digit after a first '-' and a lone '-' are escaped too, and so is the second
// '-' of "--", which a '>' after it would make "-->".
void AppendName(std::string* out, std::string_view name, bool identifier) {
  if (identifier && name == "--") {
    *out += "-\\-";
    return;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    uint32_t code = 0;
    if (const size_t n = UnsafeSequenceAt(name, i, &code); n != 0) {
      AppendCodeEscape(out, code);
      i += n - 1;
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == '<' || (identifier && IsDigit(c) && (i == 0 || (i == 1 && name[0] == '-'))))
      AppendHexEscape(out, c);
    else if (identifier && c == '-' && name.size() == 1)
      *out += "\\-";
    else if (IsNameChar(c))
      out->push_back(static_cast<char>(c));
    else
      (out->push_back('\\'), out->push_back(static_cast<char>(c)));
  }
}

void AppendString(std::string* out, std::string_view value) {
  out->push_back('"');
  for (size_t i = 0; i < value.size(); ++i) {
    const char ch = value[i];
    const auto c = static_cast<unsigned char>(ch);
    uint32_t code = 0;
    if (const size_t n = UnsafeSequenceAt(value, i, &code); n != 0) {
      AppendCodeEscape(out, code);
      i += n - 1;
      continue;
    }
    if (c == '"' || c == '\\')
      (out->push_back('\\'), out->push_back(ch));
    else if (c < 0x20 || c == 0x7F || c == '<')
      AppendHexEscape(out, c);
    else
      out->push_back(ch);
  }
  out->push_back('"');
}

void AppendUrl(std::string* out, std::string_view address) {
  *out += "url(";
  for (size_t i = 0; i < address.size(); ++i) {
    const char ch = address[i];
    const auto c = static_cast<unsigned char>(ch);
    uint32_t code = 0;
    if (const size_t n = UnsafeSequenceAt(address, i, &code); n != 0) {
      AppendCodeEscape(out, code);
      i += n - 1;
      continue;
    }
    if (c == '"' || c == '\'' || c == '(' || c == ')' || c == '\\')
      (out->push_back('\\'), out->push_back(ch));
    else if (c <= 0x20 || c == 0x7F || c == '<')
      AppendHexEscape(out, c);
    else
      out->push_back(ch);
  }
  out->push_back(')');
}

// Whether the text written before, whose end is `end`, and the token text `next` would be read as
// other tokens than the two: a name that would go on into the next text, a number that would take
// digits, a unit or a '%', a delim that would start a name, a number, a comment or "-->" with it.
bool NeedsSeparator(const WrittenEnd& end, const Token& token, std::string_view next) {
  const auto at = [&](size_t i) -> unsigned char { return i < next.size() ? static_cast<unsigned char>(next[i]) : 0; };
  const auto escape = [&](size_t i) { return at(i) == '\\' && at(i + 1) != '\n' && at(i + 1) != 0; };
  const bool name = IsNameChar(at(0)) || escape(0);
  const bool identifier =
      IsNameStart(at(0)) || escape(0) || (at(0) == '-' && (IsNameStart(at(1)) || at(1) == '-' || escape(1)));
  const bool number = IsDigit(at(0)) || (at(0) == '.' && IsDigit(at(1)));
  switch (end.type) {
    case TokenType::kIdent: return name || at(0) == '(';
    case TokenType::kAtKeyword:
    case TokenType::kHash:
    case TokenType::kDimension: return name;
    case TokenType::kNumber: return identifier || number || at(0) == '%';
    case TokenType::kDelim:
      switch (end.delim) {
        case '#': return name;
        case '@': return identifier;
        case '-': return name || number;
        case '+': return number;
        case '.': return IsDigit(at(0));
        case '/': return at(0) == '*';
        // Some browsers read "~=", "|=", "^=", "$=", "*=" and "||" as tokens of their own: two delims
        // a comment kept apart stay apart.
        default: return token.type == TokenType::kDelim && token.commentBefore;
      }
    default: return false;
  }
}

// The token of one character that stands for itself; kEnd for any other character.
TokenType PunctuationOf(unsigned char c) {
  switch (c) {
    case ':': return TokenType::kColon;
    case ';': return TokenType::kSemicolon;
    case ',': return TokenType::kComma;
    case '[': return TokenType::kOpenSquare;
    case ']': return TokenType::kCloseSquare;
    case '(': return TokenType::kOpenParen;
    case ')': return TokenType::kCloseParen;
    case '{': return TokenType::kOpenCurly;
    case '}': return TokenType::kCloseCurly;
    default: return TokenType::kEnd;
  }
}

}  // namespace

Tokenizer::Tokenizer(std::string_view css) : text_(css) {
  // Most CSS holds nothing to preprocess: then the tokens are read from the text as it is.
  if (std::any_of(css.begin(), css.end(), [](char c) { return c == '\r' || c == '\f' || c == '\0'; })) {
    own_ = Preprocess(css);
    text_ = own_;
  }
}

unsigned char Tokenizer::At(size_t offset) const {
  return at_ + offset < text_.size() ? static_cast<unsigned char>(text_[at_ + offset]) : 0;
}

bool Tokenizer::ValidEscape(size_t offset) const {
  // A "\" at the very end is an escape too (of the replacement character).
  return At(offset) == '\\' && At(offset + 1) != '\n';
}

bool Tokenizer::StartsIdentifier(size_t offset) const {
  const unsigned char c = At(offset);
  if (c == '-') return IsNameStart(At(offset + 1)) || At(offset + 1) == '-' || ValidEscape(offset + 1);
  return IsNameStart(c) || ValidEscape(offset);
}

bool Tokenizer::StartsNumber(size_t offset) const {
  if (At(offset) == '+' || At(offset) == '-') ++offset;
  if (At(offset) == '.') ++offset;
  return IsDigit(At(offset));
}

// After the "\": up to six hex digits and one blank after them, or the one character escaped.
void Tokenizer::AppendEscape(std::string* out) {
  if (at_ >= text_.size()) {
    AppendUtf8(out, kReplacement);
    return;
  }
  if (IsHex(At(0))) {
    uint32_t code = 0;
    for (int digits = 0; digits < 6 && IsHex(At(0)); ++digits, ++at_) {
      const unsigned char h = At(0);
      code = code * 16 + (IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    if (IsBlank(At(0))) ++at_;
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = kReplacement;
    AppendUtf8(out, code);
    return;
  }
  // One character, with the rest of its UTF-8 form.
  out->push_back(text_[at_++]);
  if (static_cast<unsigned char>(out->back()) >= 0xC0)
    while (at_ < text_.size() && (At(0) & 0xC0) == 0x80) out->push_back(text_[at_++]);
}

void Tokenizer::ReadName(std::string* out) {
  while (at_ < text_.size()) {
    if (IsNameChar(At(0))) {
      const size_t start = at_;
      while (IsNameChar(At(0))) ++at_;
      out->append(text_.substr(start, at_ - start));
    } else if (ValidEscape(0)) {
      ++at_;
      AppendEscape(out);
    } else {
      return;
    }
  }
}

void Tokenizer::ReadNumber(Token* token) {
  const size_t start = at_;
  if (At(0) == '+' || At(0) == '-') ++at_;
  while (IsDigit(At(0))) ++at_;
  if (At(0) == '.' && IsDigit(At(1))) {
    at_ += 2;
    while (IsDigit(At(0))) ++at_;
  }
  if ((At(0) | 0x20) == 'e' && (IsDigit(At(1)) || ((At(1) == '+' || At(1) == '-') && IsDigit(At(2))))) {
    at_ += IsDigit(At(1)) ? 1 : 2;
    while (IsDigit(At(0))) ++at_;
  }
  token->value.assign(text_.substr(start, at_ - start));
  if (StartsIdentifier(0)) {
    token->type = TokenType::kDimension;
    ReadName(&token->unit);
  } else if (At(0) == '%') {
    ++at_;
    token->type = TokenType::kPercentage;
  } else {
    token->type = TokenType::kNumber;
  }
}

void Tokenizer::ReadIdentLike(Token* token) {
  ReadName(&token->value);
  const std::string& v = token->value;
  if (At(0) != '(') {
    token->type = TokenType::kIdent;
    return;
  }
  ++at_;
  token->type = TokenType::kFunction;
  if (v.size() != 3 || (v[0] | 0x20) != 'u' || (v[1] | 0x20) != 'r' || (v[2] | 0x20) != 'l') return;
  // url( is a function when a quote follows (after blanks, of which one is left for a whitespace
  // token); else the address up to ')' is a url token.
  while (IsBlank(At(0)) && IsBlank(At(1))) ++at_;
  if (At(0) == '"' || At(0) == '\'' || (IsBlank(At(0)) && (At(1) == '"' || At(1) == '\''))) return;
  token->value.clear();
  ReadUrl(token);
}

void Tokenizer::ReadUrl(Token* token) {
  token->type = TokenType::kUrl;
  while (IsBlank(At(0))) ++at_;
  while (at_ < text_.size()) {
    const unsigned char c = At(0);
    if (c == ')') {
      ++at_;
      return;
    }
    if (IsBlank(c)) {
      while (IsBlank(At(0))) ++at_;
      if (at_ >= text_.size()) return;
      if (At(0) == ')') {
        ++at_;
        return;
      }
    } else if (c == '\\' && ValidEscape(0)) {
      ++at_;
      AppendEscape(&token->value);
      continue;
    } else if (c != '"' && c != '\'' && c != '(' && c != '\\' && !IsNonPrintable(c)) {
      token->value.push_back(static_cast<char>(c));
      ++at_;
      continue;
    }
    // The rest of a bad url, up to its ')' (an escaped one does not end it).
    token->type = TokenType::kBadUrl;
    token->value.clear();
    while (at_ < text_.size()) {
      if (At(0) == ')') {
        ++at_;
        return;
      }
      if (ValidEscape(0)) {
        ++at_;
        std::string ignored;
        AppendEscape(&ignored);
      } else {
        ++at_;
      }
    }
    return;
  }
}

void Tokenizer::ReadString(Token* token, char quote) {
  token->type = TokenType::kString;
  while (at_ < text_.size()) {
    const char c = text_[at_];
    if (c == quote) {
      ++at_;
      return;
    }
    if (c == '\n') {  // left for the whitespace token after the bad string
      token->type = TokenType::kBadString;
      return;
    }
    ++at_;
    if (c != '\\') {
      token->value.push_back(c);
    } else if (at_ >= text_.size()) {
      return;
    } else if (text_[at_] == '\n') {
      ++at_;  // a line continued
    } else {
      AppendEscape(&token->value);
    }
  }
}

// Comments are no tokens: they only keep the tokens on their two sides apart.
void Tokenizer::SkipComments(Token* token) {
  while (At(0) == '/' && At(1) == '*') {
    const size_t close = text_.find("*/", at_ + 2);
    at_ = close == std::string_view::npos ? text_.size() : close + 2;
    token->commentBefore = true;
  }
}

void Tokenizer::ReadWhitespace(Token* token) {
  const size_t start = at_;
  while (IsBlank(At(0))) ++at_;
  token->type = TokenType::kWhitespace;
  token->value.assign(text_.substr(start, at_ - start));
}

// The token that a character starts only when what follows it fits: '#' a hash, '+' and '.' a
// number, '-' a number, "-->" or a name, '<' "<!--", '@' an at-keyword, '\' a name. False (nothing
// read) where the character is a delim of its own.
bool Tokenizer::ReadStartedBy(Token* token, unsigned char c) {
  switch (c) {
    case '#':
      if (!IsNameChar(At(1)) && !ValidEscape(1)) return false;
      ++at_;
      token->type = TokenType::kHash;
      token->idHash = StartsIdentifier(0);
      ReadName(&token->value);
      return true;
    case '+':
    case '.':
      if (!StartsNumber(0)) return false;
      ReadNumber(token);
      return true;
    case '-':
      if (StartsNumber(0)) {
        ReadNumber(token);
      } else if (At(1) == '-' && At(2) == '>') {
        at_ += 3;
        token->type = TokenType::kCdc;
      } else if (StartsIdentifier(0)) {
        ReadIdentLike(token);
      } else {
        return false;
      }
      return true;
    case '<':
      if (At(1) != '!' || At(2) != '-' || At(3) != '-') return false;
      at_ += 4;
      token->type = TokenType::kCdo;
      return true;
    case '@':
      if (!StartsIdentifier(1)) return false;
      ++at_;
      token->type = TokenType::kAtKeyword;
      ReadName(&token->value);
      return true;
    case '\\':
      if (!ValidEscape(0)) return false;
      ReadIdentLike(token);
      return true;
    default: return false;
  }
}

bool Tokenizer::Next(Token* token) {
  // The token's texts are emptied, not made anew: their storage serves the next token.
  token->type = TokenType::kEnd;
  token->value.clear();
  token->unit.clear();
  token->idHash = token->commentBefore = false;
  SkipComments(token);
  if (at_ >= text_.size()) return false;
  start_ = at_;
  const unsigned char c = At(0);
  if (IsBlank(c)) {
    ReadWhitespace(token);
  } else if (c == '"' || c == '\'') {
    ++at_;
    ReadString(token, static_cast<char>(c));
  } else if (IsDigit(c)) {
    ReadNumber(token);
  } else if (IsNameStart(c)) {
    ReadIdentLike(token);
  } else if (const TokenType single = PunctuationOf(c); single != TokenType::kEnd) {
    ++at_;
    token->type = single;
  } else if (!ReadStartedBy(token, c)) {
    token->type = TokenType::kDelim;
    token->value.assign(1, static_cast<char>(c));
    ++at_;
  }
  ++read_;
  return true;
}

bool AppendToken(std::string* out, WrittenEnd* end, const Token& token) {
  // One buffer for every token's text: a token costs no allocation of its own.
  thread_local std::string text;
  text.clear();
  switch (token.type) {
    case TokenType::kIdent: AppendName(&text, token.value, true); break;
    case TokenType::kFunction:
      AppendName(&text, token.value, true);
      text += '(';
      break;
    case TokenType::kAtKeyword:
      text += '@';
      AppendName(&text, token.value, true);
      break;
    case TokenType::kHash:
      text += '#';
      AppendName(&text, token.value, token.idHash);
      break;
    case TokenType::kString: AppendString(&text, token.value); break;
    case TokenType::kUrl: AppendUrl(&text, token.value); break;
    case TokenType::kDelim:
      if (token.value == "<" || token.value == "\\") return false;
      text += token.value;
      break;
    case TokenType::kNumber:
    case TokenType::kWhitespace: text += token.value; break;
    case TokenType::kPercentage: (text += token.value) += '%'; break;
    case TokenType::kDimension:
      text += token.value;
      // A unit of "e" and a digit, or "e-" and a digit, would be read as the number's exponent.
      if ((token.unit[0] | 0x20) == 'e' &&
          (IsDigit(At(token.unit, 1)) || (At(token.unit, 1) == '-' && IsDigit(At(token.unit, 2))))) {
        AppendHexEscape(&text, static_cast<unsigned char>(token.unit[0]));
        AppendName(&text, std::string_view(token.unit).substr(1), false);
      } else {
        AppendName(&text, token.unit, true);
      }
      break;
    case TokenType::kCdc: text += "-->"; break;
    case TokenType::kColon: text += ':'; break;
    case TokenType::kSemicolon: text += ';'; break;
    case TokenType::kComma: text += ','; break;
    case TokenType::kOpenSquare: text += '['; break;
    case TokenType::kCloseSquare: text += ']'; break;
    case TokenType::kOpenParen: text += '('; break;
    case TokenType::kCloseParen: text += ')'; break;
    case TokenType::kOpenCurly: text += '{'; break;
    case TokenType::kCloseCurly: text += '}'; break;
    case TokenType::kBadString:
    case TokenType::kBadUrl:
    case TokenType::kCdo:
    case TokenType::kEnd: return false;
  }
  if (NeedsSeparator(*end, token, text)) *out += "/**/";
  *out += text;
  end->type = token.type;
  end->delim = token.type == TokenType::kDelim ? token.value[0] : 0;
  return true;
}

namespace {

// Whether an older tokenizer reads a unicode-range token from the "u" at `at`.
bool StartsOlderRange(std::string_view text, size_t at) {
  return (At(text, at) | 0x20) == 'u' && At(text, at + 1) == '+' &&
         (IsHex(At(text, at + 2)) || At(text, at + 2) == '?');
}

// Where the range an older tokenizer reads from the "u" at `at` ends, by the two rules such tokenizers
// have followed: up to six hex digits, then '?' up to six characters in all, and without a '?' a '-'
// and up to six hex digits (the drafts of CSS Syntax); or up to six hex digits and '?' in any order,
// then a '-' and up to six hex digits (CSS 2.1's grammar).
std::pair<size_t, size_t> OlderRangeEnds(std::string_view text, size_t at) {
  const auto hexRun = [&](size_t i) {
    for (size_t n = 0; n < 6 && IsHex(At(text, i)); ++n) ++i;
    return i;
  };
  const auto upperRange = [&](size_t i) { return At(text, i) == '-' && IsHex(At(text, i + 1)) ? hexRun(i + 1) : i; };
  const size_t first = at + 2;
  size_t draft = hexRun(first);
  const size_t digits = draft;
  while (draft - first < 6 && At(text, draft) == '?') ++draft;
  if (draft == digits) draft = upperRange(draft);
  size_t grammar = first;
  while (grammar - first < 6 && (IsHex(At(text, grammar)) || At(text, grammar) == '?')) ++grammar;
  return {draft, upperRange(grammar)};
}

}  // namespace

void RangeSettler::Wrote(std::string* text, const Token& token) {
  const size_t end = text->size();
  if (Open() != 0) ends_.push_back(end);
  // A name "u" of one character is written as the letter itself, never as an escape.
  if (token.type == TokenType::kIdent && token.value.size() == 1 && (token.value[0] | 0x20) == 'u') {
    if (Open() == 0) {
      open_.clear();
      first_ = 0;
      ends_.clear();
      ends_.push_back(end);
    }
    open_.push_back(end - 1);
  }
  Settle(text, false);
}

void RangeSettler::Flush(std::string* text) { Settle(text, true); }

void RangeSettler::Reset() {
  open_.clear();
  first_ = 0;
  ends_.clear();
}

void RangeSettler::Settle(std::string* text, bool all) {
  // A range reads no further than 15 characters from its "u".
  constexpr size_t kReach = 15;
  while (Open() != 0 && (all || text->size() >= open_[first_] + kReach)) {
    const size_t at = open_[first_++];
    if (!StartsOlderRange(*text, at)) continue;
    const auto [draft, grammar] = OlderRangeEnds(*text, at);
    if (std::binary_search(ends_.begin(), ends_.end(), draft) && std::binary_search(ends_.begin(), ends_.end(), grammar))
      continue;
    text->insert(at + 1, "/**/");
    for (size_t i = first_; i < open_.size(); ++i) open_[i] += 4;
    for (size_t& e : ends_)
      if (e > at) e += 4;
  }
  if (Open() == 0) {
    Reset();
  } else {
    // The ends before the first open "u" decide nothing more.
    ends_.erase(ends_.begin(), std::lower_bound(ends_.begin(), ends_.end(), open_[first_]));
  }
}

namespace {
std::atomic<uint64_t> g_tokensRead{0};
}  // namespace

Tokenizer::~Tokenizer() { g_tokensRead.fetch_add(read_, std::memory_order_relaxed); }

uint64_t TokensRead() { return g_tokensRead.load(std::memory_order_relaxed); }

}  // namespace css

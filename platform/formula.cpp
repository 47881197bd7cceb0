#include "platform/formula.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/lmbcs.h"
#include "platform/timedate.h"
#include "platform/nocase.h"

namespace plat {
namespace {

// ---------------------------------------------------------------------------------------------
// Tokens

enum class Tok : uint8_t { Number, Text, Name, Reserved, Function, Keyword, Op, LParen, RParen, Semicolon, End };

// For a text constant, Text holds the decoded characters while Offset and Length still span the
// source with its quotes, so errors point at what the user typed.
struct Token {
  Tok Kind = Tok::End;
  uint32_t Offset = 0;  // in the text that was lexed
  uint32_t Length = 0;
  std::string Text;     // number literal, decoded text constant, name, keyword, operator
};

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiUpperText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

constexpr std::string_view kReservedWords[] = {"REM", "SELECT", "FIELD", "DEFAULT", "ENVIRONMENT"};

bool IsReserved(std::string_view name) {
  for (auto w : kReservedWords)
    if (plat::EqualNoCase(name, w)) return true;
  return false;
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Names begin with a letter, '_', '$' or any character beyond ASCII; digits may follow.
bool IsNameStart(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80 ||
         LmbcsIsLeadByte(c);
}
bool IsNameChar(uint8_t c) { return IsNameStart(c) || IsDigit(c); }

// Two-character operators first: the lexer takes the longest match.
constexpr std::string_view kOperators[] = {":=", "!=", "<>", "><", "<=", ">=", "+", "-", "*",
                                           "/",  ":",  "=",  "<",  ">",  "&",  "|", "!"};

class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}

  // Appends tokens until the source is used up or a character cannot start one. On success the
  // list ends with an End token, which Parser needs because its look-ahead stops there. On failure
  // the unfinished token is not appended, but its Offset and Length are what *error reports.
  Status Run(std::vector<Token>* out, FormulaError* error) {
    const auto* s = reinterpret_cast<const uint8_t*>(src_.data());
    const size_t n = src_.size();
    size_t i = 0;
    while (true) {
      while (i < n && IsBlank(s[i])) ++i;
      Token t;
      t.Offset = static_cast<uint32_t>(i);
      if (i >= n) {
        t.Kind = Tok::End;
        out->push_back(std::move(t));
        return kOK;
      }
      const uint8_t c = s[i];
      Status st = kOK;
      // A dot starts a number only when a digit follows: ".5" is one token, while a lone "." falls
      // through to the operators and is refused there.
      if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(s[i + 1]))) {
        i = Number(i, &t);
      } else if (c == '"') {
        st = Quoted(&i, &t);
      } else if (c == '{') {
        st = Braced(&i, &t);
      } else if (c == '[') {
        st = Bracketed(&i, &t);
      } else if (c == '@') {
        // The name is taken whether or not the function is known. Parser looks it up later, so an
        // unknown function still compiles and is refused on evaluation.
        size_t j = i + 1;
        if (j >= n || !IsNameStart(s[j])) {
          st = kErrFormulaUnexpected;
          t.Length = 1;
        } else {
          j = NameEnd(j);
          t.Kind = Tok::Function;
          t.Text.assign(src_.substr(i, j - i));
          i = j;
        }
      } else if (IsNameStart(c)) {
        const size_t j = NameEnd(i);
        t.Text.assign(src_.substr(i, j - i));
        t.Kind = IsReserved(t.Text) ? Tok::Reserved : Tok::Name;
        // Upper case here lets Parser compare with "REM" or "SELECT" directly, and it is also the
        // spelling Normalise writes.
        if (t.Kind == Tok::Reserved) t.Text = AsciiUpperText(t.Text);
        i = j;
      } else if (c == '(' || c == ')' || c == ';') {
        t.Kind = c == '(' ? Tok::LParen : (c == ')' ? Tok::RParen : Tok::Semicolon);
        t.Text.assign(1, static_cast<char>(c));
        ++i;
      } else {
        bool found = false;
        for (auto op : kOperators) {
          if (src_.substr(i, op.size()) == op) {
            t.Kind = Tok::Op;
            t.Text.assign(op);
            i += op.size();
            found = true;
            break;
          }
        }
        if (!found) {
          st = kErrFormulaUnexpected;
          // The reported length covers the whole character, so a multi-byte one is not cut in
          // half; at least one byte is reported.
          t.Length = static_cast<uint32_t>(std::max<size_t>(1, LmbcsCharLength(s + i, n - i)));
        }
      }
      if (st != kOK) {
        if (error != nullptr) *error = {t.Offset, t.Length};
        return st;
      }
      t.Length = static_cast<uint32_t>(i - t.Offset);
      out->push_back(std::move(t));
    }
  }

 private:
  // A length of 0 counts as 1, so the loops that step by this value move on even over bytes that
  // form no character.
  size_t CharLength(size_t i) const {
    const size_t len = LmbcsCharLength(reinterpret_cast<const uint8_t*>(src_.data()) + i, src_.size() - i);
    return len == 0 ? 1 : len;
  }

  size_t NameEnd(size_t i) const {
    const auto* s = reinterpret_cast<const uint8_t*>(src_.data());
    while (i < src_.size() && IsNameChar(s[i])) i += CharLength(i);
    return std::min(i, src_.size());
  }

  // Returns the index after the literal and leaves conversion to Parser. A dot or an exponent is
  // taken only with a digit behind it: "1.5e+3" is one number, "2em" is the number 2 followed by
  // the name em.
  size_t Number(size_t i, Token* t) const {
    const auto* s = reinterpret_cast<const uint8_t*>(src_.data());
    const size_t n = src_.size();
    const size_t start = i;
    while (i < n && IsDigit(s[i])) ++i;
    if (i + 1 < n && s[i] == '.' && IsDigit(s[i + 1])) {
      ++i;
      while (i < n && IsDigit(s[i])) ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
      // j looks ahead past the optional sign; i moves up to it only once a digit is found, so a
      // stray "e" stays for the next token.
      size_t j = i + 1;
      if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
      if (j < n && IsDigit(s[j])) {
        while (j < n && IsDigit(s[j])) ++j;
        i = j;
      }
    }
    t->Kind = Tok::Number;
    t->Text.assign(src_.substr(start, i - start));
    return i;
  }

  // "text": a backslash takes the next character as it is.
  Status Quoted(size_t* pos, Token* t) const {
    // *pos stays on the opening quote until the closing one is found, so the unterminated case can
    // measure its length from there to the end of the source.
    size_t i = *pos + 1;
    while (i < src_.size()) {
      const char c = src_[i];
      if (c == '"') {
        *pos = i + 1;
        t->Kind = Tok::Text;
        return kOK;
      }
      // The character after the backslash is appended without being tested, so "a\"b" in the
      // source gives a"b. A backslash as the last byte leaves the loop and counts as unterminated.
      if (c == '\\') {
        ++i;
        if (i >= src_.size()) break;
      }
      // Stepping by whole characters keeps a trailing byte that happens to equal '"' or '\\' from
      // being read as one.
      const size_t len = CharLength(i);
      t->Text.append(src_.substr(i, len));
      i += len;
    }
    t->Length = static_cast<uint32_t>(src_.size() - *pos);
    return kErrFormulaUnterminated;
  }

  // {text}: no escapes, ends at the first '}'.
  Status Braced(size_t* pos, Token* t) const {
    size_t i = *pos + 1;
    while (i < src_.size()) {
      if (src_[i] == '}') {
        *pos = i + 1;
        t->Kind = Tok::Text;
        return kOK;
      }
      const size_t len = CharLength(i);
      t->Text.append(src_.substr(i, len));
      i += len;
    }
    t->Length = static_cast<uint32_t>(src_.size() - *pos);
    return kErrFormulaUnterminated;
  }

  // [keyword]: a non-empty word without line breaks.
  Status Bracketed(size_t* pos, Token* t) const {
    size_t i = *pos + 1;
    while (i < src_.size() && src_[i] != ']' && src_[i] != '\n' && src_[i] != '\r') i += CharLength(i);
    // The span reported stops before the line break: for "[abc" at the end of a line it is 4.
    if (i >= src_.size() || src_[i] != ']') {
      t->Length = static_cast<uint32_t>(std::min(i, src_.size()) - *pos);
      return kErrFormulaUnterminated;
    }
    // "[]" closes properly but names nothing, so it is an unexpected token of length 2 and not an
    // unterminated one.
    if (i == *pos + 1) {
      t->Length = 2;
      return kErrFormulaUnexpected;
    }
    t->Kind = Tok::Keyword;
    t->Text.assign(src_.substr(*pos + 1, i - *pos - 1));
    *pos = i + 1;
    return kOK;
  }

  std::string_view src_;
};

// ---------------------------------------------------------------------------------------------
// The @functions the stand-in knows: their spelling, the argument counts the compiler checks, and
// whether evaluation covers them. @If takes an odd count of at least three.

enum class Fn : uint8_t {
  If, Text, Trim, UpperCase, LowerCase, Left, Right, Now, Today, IsDocBeingModified, All, True, False,
  Yes, No, Elements, Command
};

struct FnRow {
  std::string_view Name;
  Fn Id;
  uint8_t MinArgs;
  uint8_t MaxArgs;  // 255: any
};

constexpr FnRow kFunctions[] = {
    {"@If", Fn::If, 3, 255},
    {"@Text", Fn::Text, 1, 2},
    {"@Trim", Fn::Trim, 1, 1},
    {"@UpperCase", Fn::UpperCase, 1, 1},
    {"@LowerCase", Fn::LowerCase, 1, 1},
    {"@Left", Fn::Left, 2, 2},
    {"@Right", Fn::Right, 2, 2},
    {"@Now", Fn::Now, 0, 2},
    {"@Today", Fn::Today, 0, 0},
    {"@IsDocBeingModified", Fn::IsDocBeingModified, 0, 0},
    {"@All", Fn::All, 0, 0},
    {"@True", Fn::True, 0, 0},
    {"@False", Fn::False, 0, 0},
    {"@Yes", Fn::Yes, 0, 0},
    {"@No", Fn::No, 0, 0},
    {"@Elements", Fn::Elements, 1, 1},
    {"@Command", Fn::Command, 1, 255},
};

// Matches without regard to case and answers null for an unknown name. Callers treat null
// differently: Normalise keeps the spelling as typed, and Call skips the argument-count check when
// compiling but refuses the function when evaluating.
const FnRow* FindFunction(std::string_view name) {
  for (const auto& row : kFunctions)
    if (plat::EqualNoCase(row.Name, name)) return &row;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Normalised text

bool EndsOperand(const Token& t) {
  return t.Kind == Tok::Number || t.Kind == Tok::Text || t.Kind == Tok::Name || t.Kind == Tok::Function ||
         t.Kind == Tok::Keyword || t.Kind == Tok::RParen;
}

// A binary operator written with a blank on each side (':' is written tight, '!' is never binary,
// '+' and '-' are binary only after an operand).
bool IsSpacedBinary(const std::vector<Token>& toks, size_t j) {
  const Token& t = toks[j];
  if (t.Kind != Tok::Op || t.Text == ":" || t.Text == "!") return false;
  // In "a - -1" the first minus follows a name and is binary, the second follows an operator and
  // is a sign, so the text comes out as "a - -1" with the sign kept tight.
  if (t.Text == "+" || t.Text == "-") return j > 0 && EndsOperand(toks[j - 1]);
  return true;
}

// Writes a text constant so that Quoted reads back the same characters. Constants typed in braces
// come out in quotes too: {a"b} becomes "a\"b".
void AppendQuoted(std::string* out, std::string_view text) {
  out->push_back('"');
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    size_t len = LmbcsCharLength(s + i, text.size() - i);
    if (len == 0) len = 1;
    // Only a character of one byte is escaped; a backslash put inside a multi-byte character would
    // break it.
    if (len == 1 && (text[i] == '"' || text[i] == '\\')) out->push_back('\\');
    out->append(text.substr(i, len));
    i += len;
  }
  out->push_back('"');
}

// Rebuilds the formula from its tokens in one spelling and spacing. The result is what gets stored
// and lexed again at evaluation, so a change here must still yield the same tokens when it is read
// back.
std::string Normalise(const std::vector<Token>& toks) {
  std::string out;
  const size_t n = toks.size();  // the End token is not written
  for (size_t i = 0; i < n && toks[i].Kind != Tok::End; ++i) {
    const Token& t = toks[i];
    switch (t.Kind) {
      case Tok::Text:
        AppendQuoted(&out, t.Text);
        break;
      case Tok::Keyword:
        out.push_back('[');
        out.append(t.Text);
        out.push_back(']');
        break;
      case Tok::Function: {
        const FnRow* row = FindFunction(t.Text);
        // A known function gets the table's spelling, so "@uppercase" is stored as "@UpperCase".
        out.append(row != nullptr ? row->Name : std::string_view(t.Text));
        break;
      }
      default:
        out.append(t.Text);
        break;
    }
    if (i + 1 >= n || toks[i + 1].Kind == Tok::End) break;
    // A blank goes between two tokens when either side asks for it: "a+b" becomes "a + b", where
    // the first blank comes from the look ahead at i + 1 and the second from the operator itself.
    if (t.Kind == Tok::Semicolon || t.Kind == Tok::Reserved || IsSpacedBinary(toks, i) ||
        IsSpacedBinary(toks, i + 1))
      out.push_back(' ');
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Values

enum class Kind : uint8_t { Text, Number, Time };

// A value is a list of one kind with at least one entry.
struct Value {
  Kind K = Kind::Text;
  // A fresh Value is one empty text, the same as an item that is missing, and OfText relies on
  // this entry being there. The vectors of the other kinds stay empty, because Concatenate and
  // @Text walk them without looking at the kind.
  std::vector<std::string> Texts{std::string()};
  std::vector<double> Numbers;
  std::vector<TimeDate> Times;

  size_t Count() const {
    return K == Kind::Text ? Texts.size() : (K == Kind::Number ? Numbers.size() : Times.size());
  }
  // Bytes of the value as a result (data-type word included).
  size_t ByteSize() const {
    // Must agree with the layout EncodeResult writes, as the block is allocated to this size. A
    // single text "ab" takes 2 + 2 = 4 bytes, the list "ab", "c" takes 4 + 4 + 3 = 11, and three
    // numbers take 6 + 24 = 30.
    if (K == Kind::Text) {
      size_t size = Texts.size() == 1 ? 2 : 4 + 2 * Texts.size();
      for (const auto& t : Texts) size += t.size();
      return size;
    }
    return (Count() == 1 ? 2 : 6) + 8 * Count();
  }

  static Value OfText(std::string text) {
    Value v;
    v.Texts[0] = std::move(text);
    return v;
  }
  static Value OfNumber(double d) {
    Value v;
    v.K = Kind::Number;
    v.Texts.clear();
    v.Numbers.push_back(d);
    return v;
  }
  static Value OfTime(const TimeDate& td) {
    Value v;
    v.K = Kind::Time;
    v.Texts.clear();
    v.Times.push_back(td);
    return v;
  }
  // The result has no entry yet, so the caller must add at least one before the value is used: At
  // subtracts 1 from the list's size.
  static Value Empty(Kind k) {
    Value v;
    v.K = k;
    v.Texts.clear();
    return v;
  }
};

// Called where a result can outgrow its inputs, such as joined lists and joined texts, so that
// repeated joining is stopped early and not first at EncodeResult.
Status CheckSize(const Value& v) { return v.ByteSize() > kMaxItemValue ? kErrItemTooLarge : kOK; }

// A list is true when any of its numbers is not zero: 0:0:3 is true, 0:0 is false. Text and times
// have no truth value and give kErrFormulaDataType.
Status Truth(const Value& v, bool* out) {
  if (v.K != Kind::Number) return kErrFormulaDataType;
  *out = std::any_of(v.Numbers.begin(), v.Numbers.end(), [](double d) { return d != 0; });
  return kOK;
}

// An item value (data-type word first) as a formula value.
Status ValueOfItem(const std::vector<uint8_t>& bytes, Value* out) {
  if (bytes.size() < 2) return kErrBadArgument;
  const uint16_t type = GetU16(bytes.data());
  const uint8_t* data = bytes.data() + 2;
  const size_t size = bytes.size() - 2;
  switch (type) {
    case kTypeText:
      *out = Value::OfText(std::string(reinterpret_cast<const char*>(data), size));
      return kOK;
    case kTypeTextList: {
      std::vector<std::string_view> entries;
      // The entries are views into bytes; assigning them to Texts below makes the copies that the
      // Value keeps.
      if (Status st = TextValueEntries(bytes.data(), bytes.size(), &entries)) return st;
      Value v = Value::Empty(Kind::Text);
      v.Texts.assign(entries.begin(), entries.end());
      // An empty list becomes one empty text, which keeps the rule that a value has at least one
      // entry.
      if (v.Texts.empty()) v.Texts.emplace_back();
      *out = std::move(v);
      return kOK;
    }
    case kTypeNumber:
    case kTypeTime:
      // One number or time needs 8 bytes after the type word; whatever follows them is ignored.
      if (size < 8) return kErrBadArgument;
      *out = type == kTypeNumber ? Value::OfNumber(GetF64(data))
                                 : Value::OfTime(TimeDate{{GetU32(data), GetU32(data + 4)}});
      return kOK;
    case kTypeNumberRange:
    case kTypeTimeRange: {
      if (size < 4) return kErrBadArgument;
      const uint16_t count = GetU16(data);
      // Ranges (pairs) are outside the subset; an empty list has nothing to give either.
      if (GetU16(data + 2) != 0 || count == 0) return kErrFormulaCannotEvaluate;
      // The count comes from the stored bytes, so it is held against the real size before the loop
      // reads. With count 3 the data must be at least 4 + 24 = 28 bytes.
      if (4 + static_cast<size_t>(count) * 8 > size) return kErrBadArgument;
      Value v = Value::Empty(type == kTypeNumberRange ? Kind::Number : Kind::Time);
      for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* p = data + 4 + static_cast<size_t>(i) * 8;
        if (type == kTypeNumberRange)
          v.Numbers.push_back(GetF64(p));
        else
          v.Times.push_back(TimeDate{{GetU32(p), GetU32(p + 4)}});
      }
      *out = std::move(v);
      return kOK;
    }
    default:
      return kErrFormulaCannotEvaluate;
  }
}

// The first item of the name on the note; a missing item (or no note) reads as an empty text.
Status ReadItem(NoteHandle note, std::string_view name, Value* out) {
  // Compiling passes note 0, and a caller may evaluate without a note. Since the answer is a text,
  // adding 1 to a missing item fails with kErrFormulaDataType and does not count from zero.
  if (note == 0) {
    *out = Value::OfText({});
    return kOK;
  }
  ItemInfo info{};
  Status st = ItemInfoFirst(note, name, &info);
  if (st == kErrNoSuchItem) {
    *out = Value::OfText({});
    return kOK;
  }
  if (st != kOK) return st;
  const uint8_t* p = LockValue(info.Value);
  if (p == nullptr) return kErrBadHandle;
  // Copied while the value is locked, so decoding, with its several ways out, runs after the
  // unlock and cannot leave the lock held.
  std::vector<uint8_t> bytes(p, p + info.ValueLength);
  UnlockValue(info.Value);
  return ValueOfItem(bytes, out);
}

// Writes the value into a new movable block in the item format that ValueOfItem reads. *result and
// *resultLength are set as the last step, so the caller owns a block only when kOK comes back; a
// failed lock frees it here.
Status EncodeResult(const Value& v, MemHandle* result, uint32_t* resultLength) {
  const size_t size = v.ByteSize();
  if (size > kMaxItemValue) return kErrItemTooLarge;
  MemHandle h = kNullHandle;
  if (Status st = MemAllocate(MemFamily::Block, kMemTypeMovable, static_cast<uint32_t>(size), &h)) return st;
  auto* p = static_cast<uint8_t*>(MemLock(MemFamily::Block, h));
  if (p == nullptr) {
    MemFree(MemFamily::Block, h);
    return kErrNoMemory;
  }
  const size_t count = v.Count();
  if (v.K == Kind::Text && count == 1) {
    PutU16(p, kTypeText);
    std::memcpy(p + 2, v.Texts[0].data(), v.Texts[0].size());
  } else if (v.K == Kind::Text) {
    PutU16(p, kTypeTextList);
    PutU16(p + 2, static_cast<uint16_t>(count));
    // Text bytes follow the table of length words. For "ab", "c" the lengths sit at 4 and 6, the
    // text starts at 8, and the block ends at 11, as ByteSize said.
    size_t at = 4 + 2 * count;
    for (size_t i = 0; i < count; ++i) {
      PutU16(p + 4 + 2 * i, static_cast<uint16_t>(v.Texts[i].size()));
      std::memcpy(p + at, v.Texts[i].data(), v.Texts[i].size());
      at += v.Texts[i].size();
    }
  } else {
    const bool number = v.K == Kind::Number;
    size_t at = 2;
    if (count == 1) {
      PutU16(p, number ? kTypeNumber : kTypeTime);
    } else {
      PutU16(p, number ? kTypeNumberRange : kTypeTimeRange);
      PutU16(p + 2, static_cast<uint16_t>(count));
      // The second count, of pairs, is zero; ValueOfItem refuses a list where it is not.
      PutU16(p + 4, 0);
      at = 6;
    }
    for (size_t i = 0; i < count; ++i, at += 8) {
      if (number) {
        PutF64(p + at, v.Numbers[i]);
      } else {
        PutU32(p + at, v.Times[i].Innards[0]);
        PutU32(p + at + 4, v.Times[i].Innards[1]);
      }
    }
  }
  MemUnlock(MemFamily::Block, h);
  *result = h;
  *resultLength = static_cast<uint32_t>(size);
  return kOK;
}

// ---------------------------------------------------------------------------------------------
// Operators and @functions on values

// Entry i of a list that is paired with a longer one: the last entry stands in for the missing ones.
template <typename T>
const T& At(const std::vector<T>& v, size_t i) {
  // Needs a list that is not empty, since size() - 1 would wrap around at 0. With it, 1:2:3 +
  // 10:20 gives 11:22:23, the 20 being used twice.
  return v[std::min(i, v.size() - 1)];
}

// Works entry by entry, with the shorter list filled up by At. Callers pass the same object as a
// and out, so the result is built in a local value and moved to *out only after both inputs have
// been read.
Status Arithmetic(const std::string& op, const Value& a, const Value& b, Value* out) {
  if (a.K == Kind::Time || b.K == Kind::Time) return kErrFormulaCannotEvaluate;  // date arithmetic is outside the subset
  if (a.K != b.K) return kErrFormulaDataType;
  const size_t n = std::max(a.Count(), b.Count());
  if (a.K == Kind::Text) {
    if (op != "+") return kErrFormulaDataType;
    Value v = Value::Empty(Kind::Text);
    for (size_t i = 0; i < n; ++i) v.Texts.push_back(At(a.Texts, i) + At(b.Texts, i));
    *out = std::move(v);
    // Pairing can make many long texts out of one long text and a long list, hence the check. The
    // number branch needs none, as its result has no more entries than its longer input.
    return CheckSize(*out);
  }
  Value v = Value::Empty(Kind::Number);
  for (size_t i = 0; i < n; ++i) {
    const double x = At(a.Numbers, i);
    const double y = At(b.Numbers, i);
    double r = 0;
    if (op == "+") {
      r = x + y;
    } else if (op == "-") {
      r = x - y;
    } else if (op == "*") {
      r = x * y;
    } else {
      // One zero divisor among the pairs fails the whole operation; no partial list is returned.
      if (y == 0) return kErrFormulaDivideByZero;
      r = x / y;
    }
    v.Numbers.push_back(r);
  }
  *out = std::move(v);
  return kOK;
}

// Comparisons pair the entries of both lists and are true when any pair satisfies the operator.
Status Compare(const std::string& op, const Value& a, const Value& b, Value* out) {
  if (a.K != b.K) return kErrFormulaDataType;
  const size_t n = std::max(a.Count(), b.Count());
  bool any = false;
  // Stops at the first pair that fits. As one pair is enough, = and != can both hold for the same
  // lists: 1:2 = 1:3 is true through the first pair and 1:2 != 1:3 through the second.
  for (size_t i = 0; i < n && !any; ++i) {
    int c = 0;
    if (a.K == Kind::Text) {
      c = LmbcsCompareText(At(a.Texts, i), At(b.Texts, i), 0);
    } else if (a.K == Kind::Number) {
      const double x = At(a.Numbers, i);
      const double y = At(b.Numbers, i);
      // Reducing the three kinds to a sign in c lets one chain of operators below serve them all.
      // Its last branch stands for ">=", the one operator left of those Comparison lets through.
      c = x < y ? -1 : (x > y ? 1 : 0);
    } else {
      c = CompareTimeDate(At(a.Times, i), At(b.Times, i));
    }
    if (op == "=")
      any = c == 0;
    else if (op == "!=" || op == "<>" || op == "><")
      any = c != 0;
    else if (op == "<")
      any = c < 0;
    else if (op == ">")
      any = c > 0;
    else if (op == "<=")
      any = c <= 0;
    else
      any = c >= 0;
  }
  *out = Value::OfNumber(any ? 1 : 0);
  return kOK;
}

Status Concatenate(const Value& a, const Value& b, Value* out) {
  if (a.K != b.K) return kErrFormulaDataType;
  // Starting from a copy keeps this right when out is also a. The kinds are equal, so just one of
  // the three inserts adds anything.
  Value v = a;
  v.Texts.insert(v.Texts.end(), b.Texts.begin(), b.Texts.end());
  v.Numbers.insert(v.Numbers.end(), b.Numbers.begin(), b.Numbers.end());
  v.Times.insert(v.Times.end(), b.Times.begin(), b.Times.end());
  *out = std::move(v);
  return CheckSize(*out);
}

std::string TrimText(std::string_view s) {
  std::string out;
  bool pendingBlank = false;
  for (char c : s) {
    if (c == ' ') {
      // A blank is only remembered, and written once a further character arrives. Leading ones
      // find out empty, runs collapse to one, and trailing ones are never written: "  a  b " gives
      // "a b".
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out.push_back(' ');
    pendingBlank = false;
    out.push_back(c);
  }
  return out;
}

// Goes through code points because bytes beyond ASCII cannot be changed one at a time. The encoded
// result may differ in length from s, which is why Apply checks the size afterwards.
std::string ChangeCase(std::string_view s, bool upper) {
  std::u32string chars = LmbcsDecode(s);
  for (char32_t& c : chars) c = upper ? CharToUpper(c) : CharToLower(c);
  return LmbcsEncode(chars);
}

// Byte offset of the first occurrence of what in s that begins on a character boundary; npos if none.
size_t FindAtCharacter(std::string_view s, std::string_view what) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  size_t i = 0;
  while (i + what.size() <= s.size()) {
    // An empty what matches at once at offset 0, so @Left then gives an empty text and @Right the
    // whole one.
    if (s.compare(i, what.size(), what) == 0) return i;
    const size_t len = LmbcsCharLength(p + i, s.size() - i);
    if (len == 0) break;
    i += len;
  }
  return std::string_view::npos;
}

// @Left and @Right: a number of characters, or the text before / after the first occurrence of a text.
Status LeftRight(bool left, const Value& text, const Value& which, Value* out) {
  if (text.K != Kind::Text) return kErrFormulaDataType;
  Value v = Value::Empty(Kind::Text);
  for (const auto& s : text.Texts) {
    if (which.K == Kind::Number) {
      // Only the first entry of the second argument counts, here as for a search text below; the
      // first argument is worked through entry by entry.
      const double d = which.Numbers[0];
      const size_t total = LmbcsCharCount(s.data(), s.size());
      // Counts characters, not bytes. For a text of five characters, -1 becomes 0, 9 becomes 5,
      // and 2.7 is cut down to 2.
      const size_t want = d <= 0 ? 0 : (d >= static_cast<double>(total) ? total : static_cast<size_t>(d));
      if (left) {
        v.Texts.push_back(s.substr(0, LmbcsPrefixLength(s.data(), s.size(), want)));
      } else {
        // The right part is found by skipping from the front: for "abcde" and 2, total - want is
        // 3, which leaves "de".
        const size_t skip = LmbcsPrefixLength(s.data(), s.size(), total - want);
        v.Texts.push_back(s.substr(skip));
      }
    } else if (which.K == Kind::Text) {
      const std::string& what = which.Texts[0];
      // With "a-b-c" and "-", @Left gives "a" and @Right gives "b-c", since both look for the
      // first occurrence. A text that does not contain it yields an empty entry, so the result
      // list keeps its length.
      const size_t at = FindAtCharacter(s, what);
      if (at == std::string_view::npos)
        v.Texts.emplace_back();
      else
        v.Texts.push_back(left ? s.substr(0, at) : s.substr(at + what.size()));
    } else {
      return kErrFormulaDataType;
    }
  }
  *out = std::move(v);
  return kOK;
}

Status TodayValue(Value* out) {
  TimeFields f{};
  if (Status st = TimeDateToFields(Now(), &f)) return st;
  // Only the time of day is cleared; the other fields go back into the conversion as Now gave
  // them.
  f.hour = f.minute = f.second = f.hundredth = 0;
  TimeDate td{};
  if (Status st = TimeDateFromFields(f, &td)) return st;
  *out = Value::OfTime(td);
  return kOK;
}

// Runs a function on evaluated arguments. Call has already checked their number against
// kFunctions, so args[0] and args[1] are read without a further test; a row whose MinArgs is
// lowered needs one here.
Status Apply(Fn fn, const std::vector<Value>& args, Value* out) {
  switch (fn) {
    case Fn::Text: {
      if (args.size() != 1) return kErrFormulaCannotEvaluate;  // format arguments are outside the subset
      const Value& a = args[0];
      Value v = Value::Empty(Kind::Text);
      // A Value fills the vector of its own kind alone, so just one of this copy and the two loops
      // adds entries.
      if (a.K == Kind::Text) v = a;
      for (double d : a.Numbers) v.Texts.push_back(NumberText(d));
      for (const auto& t : a.Times) v.Texts.push_back(TimeDateText(t));
      *out = std::move(v);
      return CheckSize(*out);
    }
    case Fn::Trim: {
      if (args[0].K != Kind::Text) return kErrFormulaDataType;
      Value v = Value::Empty(Kind::Text);
      for (const auto& s : args[0].Texts) {
        std::string t = TrimText(s);
        // Entries that trim to nothing are dropped from a list, but a single text stays even when
        // empty, because the value must keep one entry.
        if (!t.empty() || args[0].Texts.size() == 1) v.Texts.push_back(std::move(t));
      }
      if (v.Texts.empty()) v.Texts.emplace_back();
      *out = std::move(v);
      return kOK;
    }
    case Fn::UpperCase:
    case Fn::LowerCase: {
      if (args[0].K != Kind::Text) return kErrFormulaDataType;
      Value v = Value::Empty(Kind::Text);
      for (const auto& s : args[0].Texts) v.Texts.push_back(ChangeCase(s, fn == Fn::UpperCase));
      *out = std::move(v);
      return CheckSize(*out);
    }
    case Fn::Left:
    case Fn::Right:
      return LeftRight(fn == Fn::Left, args[0], args[1], out);
    case Fn::Now:
      if (!args.empty()) return kErrFormulaCannotEvaluate;  // server times are outside the subset
      *out = Value::OfTime(Now());
      return kOK;
    case Fn::Today:
      return TodayValue(out);
    case Fn::IsDocBeingModified:  // the stand-in has no editor: no document is ever being edited
    case Fn::False:
    case Fn::No:
      *out = Value::OfNumber(0);
      return kOK;
    case Fn::All:
    case Fn::True:
    case Fn::Yes:
      *out = Value::OfNumber(1);
      return kOK;
    case Fn::Elements: {
      const Value& a = args[0];
      // A single empty text is what a missing item reads as, so it counts as 0 elements. A list of
      // two empty texts still counts as 2.
      const bool empty = a.K == Kind::Text && a.Texts.size() == 1 && a.Texts[0].empty();
      *out = Value::OfNumber(empty ? 0 : static_cast<double>(a.Count()));
      return kOK;
    }
    // @If is settled inside Call, which must choose what to evaluate, and @Command is refused
    // there, so neither normally arrives here.
    case Fn::If:
    case Fn::Command:
      break;
  }
  return kErrFormulaCannotEvaluate;
}

// ---------------------------------------------------------------------------------------------
// Parser. One pass over the tokens both checks the syntax (compiling: nothing is active) and
// evaluates (active parts only), so @If evaluates only the branch it takes and the recursion goes no
// deeper than the nesting of the formula.

class Parser {
 public:
  Parser(const std::vector<Token>& toks, NoteHandle note) : toks_(toks), note_(note) {}

  // The whole formula; the value of its last expression (or SELECT) goes to *result when evaluating.
  Status Formula(bool evaluate, Value* result) {
    *result = Value::OfText({});
    if (Peek().Kind == Tok::End) return kOK;
    while (true) {
      // Statements that are not plain expressions leave *result alone: "1; x := 5" yields 1, and
      // "x := 5" by itself yields the empty text set above.
      if (Status st = Statement(evaluate, result)) return st;
      if (Peek().Kind == Tok::Semicolon) {
        ++pos_;
        // A semicolon may end the formula, but two in a row are an error, since Statement then
        // meets one where an expression must start.
        if (Peek().Kind == Tok::End) return kOK;
        continue;
      }
      if (Peek().Kind == Tok::End) return kOK;
      return Fail(kErrFormulaUnexpected);
    }
  }

  const Token& ErrorToken() const { return toks_[std::min(errorAt_, toks_.size() - 1)]; }

 private:
  // Looking past the end gives the End token again. This needs a list that Lexer has completed; an
  // empty one would make size() - 1 wrap around.
  const Token& Peek(size_t ahead = 0) const { return toks_[std::min(pos_ + ahead, toks_.size() - 1)]; }
  bool PeekOp(std::string_view op, size_t ahead = 0) const {
    return Peek(ahead).Kind == Tok::Op && Peek(ahead).Text == op;
  }
  // A syntax error at the current token; the end of the text means the formula is incomplete.
  Status Fail(Status st) {
    errorAt_ = pos_;
    // "1 +" stops at the End token and is reported as incomplete, while "1 + )" stops at the
    // bracket and stays unexpected.
    if (Peek().Kind == Tok::End && st == kErrFormulaUnexpected) return kErrFormulaIncomplete;
    return st;
  }

  Status Statement(bool active, Value* result) {
    const Token& t = Peek();
    if (t.Kind == Tok::Reserved) {
      ++pos_;
      if (t.Text == "REM") {
        if (Peek().Kind != Tok::Text) return Fail(kErrFormulaUnexpected);
        ++pos_;
        return kOK;
      }
      if (t.Text == "SELECT") return Expr(active, result);
      // FIELD, DEFAULT, ENVIRONMENT: name := value. They change the note or the environment.
      if (Peek().Kind != Tok::Name) return Fail(kErrFormulaUnexpected);
      ++pos_;
      if (!PeekOp(":=")) return Fail(kErrFormulaUnexpected);
      ++pos_;
      // Compiling goes on to check the expression after ":=", so such formulas can be stored;
      // evaluating them stops here, before the note is touched.
      if (active) return kErrFormulaCannotEvaluate;
      Value ignored;
      return Expr(false, &ignored);
    }
    // A name alone could also begin an expression, so the token after it decides. In "x = 1" that
    // token is "=", and the statement is a comparison.
    if (t.Kind == Tok::Name && PeekOp(":=", 1)) {
      const std::string name = AsciiUpperText(t.Text);
      pos_ += 2;
      Value v;
      if (Status st = Expr(active, &v)) return st;
      // Stored only after the right side has been evaluated. "x := x + 1" thus reads x from the
      // note the first time, and later uses of x find the variable. The upper-case key makes X and
      // x the same variable.
      if (active) variables_[name] = std::move(v);
      return kOK;
    }
    return Expr(active, result);
  }

  // & and |, left to right.
  Status Expr(bool active, Value* v) {
    if (Status st = NotLevel(active, v)) return st;
    // Both operators share one level, so 1 | 0 & 0 is (1 | 0) & 0, which is 0. Both sides are
    // evaluated even when the left one settles the answer: 0 & 1/0 fails with a division by zero.
    while (PeekOp("&") || PeekOp("|")) {
      const bool isAnd = Peek().Text == "&";
      ++pos_;
      Value right;
      if (Status st = NotLevel(active, &right)) return st;
      if (!active) continue;
      bool a = false;
      bool b = false;
      if (Status st = Truth(*v, &a)) return st;
      if (Status st = Truth(right, &b)) return st;
      *v = Value::OfNumber((isAnd ? (a && b) : (a || b)) ? 1 : 0);
    }
    return kOK;
  }

  Status NotLevel(bool active, Value* v) {
    // A leading "!" covers the whole comparison after it: "!a = b" means !(a = b). Counting them
    // in a loop avoids recursion on long runs. An even number leaves the value as it is, so "!!5"
    // stays 5.
    size_t nots = 0;
    while (PeekOp("!")) {
      ++nots;
      ++pos_;
    }
    if (Status st = Comparison(active, v)) return st;
    if (nots % 2 == 1 && active) return Negate(v);
    if (nots > 0 && active) {
      bool ignored = false;
      return Truth(*v, &ignored);  // "!!x" still wants a number
    }
    return kOK;
  }

  static Status Negate(Value* v) {
    if (v->K != Kind::Number) return kErrFormulaDataType;
    // Entries are turned over one by one: !(0:5) gives 1:0 and not a single number.
    for (double& d : v->Numbers) d = d == 0 ? 1 : 0;
    return kOK;
  }

  Status Comparison(bool active, Value* v) {
    if (Status st = Additive(active, v)) return st;
    // Comparisons chain from left to right on the 0 or 1 of the previous one: 3 > 2 > 1 becomes 1
    // > 1, which is 0.
    while (true) {
      const Token& t = Peek();
      if (t.Kind != Tok::Op ||
          (t.Text != "=" && t.Text != "!=" && t.Text != "<>" && t.Text != "><" && t.Text != "<" && t.Text != ">" &&
           t.Text != "<=" && t.Text != ">="))
        return kOK;
      const std::string op = t.Text;
      ++pos_;
      Value right;
      if (Status st = Additive(active, &right)) return st;
      if (active) {
        if (Status st = Compare(op, *v, right, v)) return st;
      }
    }
  }

  Status Additive(bool active, Value* v) {
    if (Status st = Multiplicative(active, v)) return st;
    while (PeekOp("+") || PeekOp("-")) {
      const std::string op = Peek().Text;
      ++pos_;
      Value right;
      if (Status st = Multiplicative(active, &right)) return st;
      if (active) {
        if (Status st = Arithmetic(op, *v, right, v)) return st;
      }
    }
    return kOK;
  }

  Status Multiplicative(bool active, Value* v) {
    if (Status st = ListLevel(active, v)) return st;
    while (PeekOp("*") || PeekOp("/")) {
      const std::string op = Peek().Text;
      ++pos_;
      Value right;
      if (Status st = ListLevel(active, &right)) return st;
      if (active) {
        if (Status st = Arithmetic(op, *v, right, v)) return st;
      }
    }
    return kOK;
  }

  // ':' binds tightest; each list element may carry signs and '!'.
  Status ListLevel(bool active, Value* v) {
    if (Status st = Signed(active, v)) return st;
    while (PeekOp(":")) {
      ++pos_;
      Value right;
      if (Status st = Signed(active, &right)) return st;
      if (active) {
        // *v is both input and output here; Concatenate works on a copy and so permits it.
        if (Status st = Concatenate(*v, right, v)) return st;
      }
    }
    return kOK;
  }

  // Handles signs directly before an operand, which includes a "!" that NotLevel could not take
  // because something stood before it, as in "1 + !x". They apply before ':' joins the list, so
  // -1:2 is (-1):2.
  Status Signed(bool active, Value* v) {
    std::string signs;
    while (PeekOp("-") || PeekOp("+") || PeekOp("!")) {
      signs.push_back(Peek().Text[0]);
      ++pos_;
    }
    if (Status st = Primary(active, v)) return st;
    if (!active) return kOK;
    // The sign nearest the operand acts first, hence the reverse order: "-!0" turns 0 into 1 and
    // then into -1.
    for (auto it = signs.rbegin(); it != signs.rend(); ++it) {
      if (*it == '!') {
        if (Status st = Negate(v)) return st;
        continue;
      }
      if (v->K != Kind::Number) return kErrFormulaDataType;
      if (*it == '-')
        for (double& d : v->Numbers) d = -d;
    }
    return kOK;
  }

  Status Primary(bool active, Value* v) {
    const Token& t = Peek();
    switch (t.Kind) {
      case Tok::Number: {
        ++pos_;
        // The literal is converted only when evaluating. One too large for a double, such as
        // 1e999, therefore compiles and gives kErrFormulaDataType when its part of the formula is
        // evaluated.
        if (active) {
          double d = 0;
          const auto r = std::from_chars(t.Text.data(), t.Text.data() + t.Text.size(), d);
          if (r.ec != std::errc() || r.ptr != t.Text.data() + t.Text.size()) return kErrFormulaDataType;
          *v = Value::OfNumber(d);
        }
        return kOK;
      }
      case Tok::Text:
        ++pos_;
        if (active) *v = Value::OfText(t.Text);
        return kOK;
      case Tok::Name: {
        ++pos_;
        if (!active) return kOK;
        // Variables come before items, so an assignment hides an item of the same name for the
        // rest of this evaluation without changing the note.
        const auto found = variables_.find(AsciiUpperText(t.Text));
        if (found != variables_.end()) {
          *v = found->second;
          return kOK;
        }
        return ReadItem(note_, t.Text, v);
      }
      case Tok::Keyword:
        ++pos_;
        return active ? kErrFormulaCannotEvaluate : kOK;  // keywords only mean something to @Command
      case Tok::Function:
        ++pos_;
        return Call(active, pos_ - 1, v);
      case Tok::LParen: {
        // Parentheses here and argument lists in Call are the two places where parsing goes back
        // into Expr, and they share this counter. It limits how deep the native stack can grow.
        if (++depth_ > kMaxFormulaNesting) return Fail(kErrFormulaTooComplex);
        ++pos_;
        if (Status st = Expr(active, v)) return st;
        if (Peek().Kind != Tok::RParen) return Peek().Kind == Tok::End ? Fail(kErrFormulaMissingParen)
                                                                        : Fail(kErrFormulaUnexpected);
        ++pos_;
        --depth_;
        return kOK;
      }
      default:
        return Fail(kErrFormulaUnexpected);
    }
  }

  // Parses the argument list after the name at fnAt and, when active, runs the function. A name
  // without brackets counts as a call with none, so "@True" and "@True()" are alike. The arguments
  // are parsed even when inactive, since the tokens must be consumed and checked.
  Status Call(bool active, size_t fnAt, Value* v) {
    const FnRow* row = FindFunction(toks_[fnAt].Text);
    // Outside the subset: nothing to evaluate, and its arguments need not be either.
    if (active && (row == nullptr || row->Id == Fn::Command)) return kErrFormulaCannotEvaluate;
    std::vector<Value> args;
    size_t count = 0;
    // @If evaluates its conditions in turn and only the branch taken.
    bool decided = false;
    bool taking = false;
    Value chosen;
    const bool isIf = row != nullptr && row->Id == Fn::If;
    if (Peek().Kind == Tok::LParen) {
      if (++depth_ > kMaxFormulaNesting) return Fail(kErrFormulaTooComplex);
      ++pos_;
      if (Peek().Kind == Tok::RParen) {
        ++pos_;
      } else {
        while (true) {
          const bool even = count % 2 == 0;
          // In @If, even positions are conditions or the final default, evaluated until a branch
          // is decided; odd positions are branches, evaluated only after a true condition. In
          // @If(0; "a"; 1; "b"; "c"), positions 0, 2 and 3 are active and "b" is chosen.
          const bool argActive = active && (!isIf || (even ? !decided : taking));
          Value arg;
          if (Status st = Expr(argActive, &arg)) return st;
          ++count;
          const bool more = Peek().Kind == Tok::Semicolon;
          if (isIf && argActive) {
            // An even position followed by a semicolon is a condition. Without one it is the
            // default: @If(0; "a"; "c") gets to position 2 undecided and takes "c".
            if (even && more) {
              bool truth = false;
              if (Status st = Truth(arg, &truth)) return st;
              taking = truth;
            } else {
              chosen = std::move(arg);
              decided = true;
              // Without this reset, the next odd argument would count as the branch taken and
              // replace chosen.
              taking = false;
            }
          } else if (argActive) {
            args.push_back(std::move(arg));
          }
          if (more) {
            ++pos_;
            continue;
          }
          if (Peek().Kind == Tok::RParen) break;
          return Peek().Kind == Tok::End ? Fail(kErrFormulaMissingParen) : Fail(kErrFormulaUnexpected);
        }
        ++pos_;
      }
      --depth_;
    }
    if (row != nullptr) {
      const bool countOk = count >= row->MinArgs && (row->MaxArgs == 255 || count <= row->MaxArgs) &&
                           (!isIf || count % 2 == 1);
      if (!countOk) {
        // Points the error at the function's name, as the parser already stands behind the closing
        // bracket.
        errorAt_ = fnAt;
        return kErrFormulaArgumentCount;
      }
    }
    if (!active) return kOK;
    if (isIf) {
      *v = std::move(chosen);
      return kOK;
    }
    // row is not null here: an active call to an unknown function was refused before its arguments
    // were parsed.
    return Apply(row->Id, args, v);
  }

  const std::vector<Token>& toks_;
  NoteHandle note_;
  size_t pos_ = 0;
  size_t errorAt_ = 0;
  unsigned depth_ = 0;
  std::map<std::string, Value> variables_;
};

// ---------------------------------------------------------------------------------------------
// Compiled forms

// The normalised text of a compiled form, checked to be a valid formula.
Status ReadCompiled(const void* formula, size_t formulaLength, std::string_view* text,
                    std::vector<Token>* toks) {
  // Checks the bytes of a compiled form and lexes them again. *text is a view into formula, so it
  // lasts only as long as the caller's bytes, while the tokens own their strings. An error found
  // in the text itself comes back as kErrFormulaDamaged.
  if (formula == nullptr) return kErrBadArgument;
  uint16_t length = 0;
  if (Status st = FormulaLength(formula, formulaLength, &length)) return st;
  const auto* p = static_cast<const uint8_t*>(formula);
  *text = std::string_view(reinterpret_cast<const char*>(p + kFormulaHeaderSize), length - kFormulaHeaderSize);
  if (Lexer(*text).Run(toks, nullptr) != kOK) return kErrFormulaDamaged;
  Value ignored;
  // This inactive pass means that a later active one meets no syntax error halfway, after part of
  // the formula has been evaluated.
  if (Parser(*toks, 0).Formula(false, &ignored) != kOK) return kErrFormulaDamaged;
  return kOK;
}

// Open holds copies of compiled forms, so the caller may release its own block once ComputeStart
// returns. Mutex guards the map and Next.
struct Computations {
  std::mutex Mutex;
  std::map<ComputeHandle, std::vector<uint8_t>> Open;
  ComputeHandle Next = 1;
};

Computations& TheComputations() {
  static Computations c;
  return c;
}

}  // namespace

Status FormulaCompile(const char* text, size_t textLength, MemHandle* formula, uint16_t* formulaLength,
                      FormulaError* error) {
  if (error != nullptr) *error = {0, 0};
  if (formula == nullptr || formulaLength == nullptr || (text == nullptr && textLength != 0)) return kErrBadArgument;
  *formula = kNullHandle;
  *formulaLength = 0;
  if (ShouldFail(FaultPoint::FormulaCompile)) return kErrInjected;
  if (textLength > kMaxFormulaSource) {
    if (error != nullptr) *error = {static_cast<uint32_t>(kMaxFormulaSource), 0};
    return kErrFormulaTooComplex;
  }
  const std::string_view src(text != nullptr ? text : "", textLength);
  std::vector<Token> toks;
  if (Status st = Lexer(src).Run(&toks, error)) return st;
  Parser parser(toks, 0);
  Value ignored;
  // The pass is inactive: it checks syntax and argument counts, reads no item and needs no note.
  if (Status st = parser.Formula(false, &ignored)) {
    if (error != nullptr) *error = {parser.ErrorToken().Offset, parser.ErrorToken().Length};
    return st;
  }
  const std::string normal = Normalise(toks);
  // Checked apart from the source length because normalising can lengthen the text: "a+b" has 3
  // characters, "a + b" has 5.
  if (normal.size() > kMaxFormulaText) {
    if (error != nullptr) *error = {static_cast<uint32_t>(textLength), 0};
    return kErrFormulaTooComplex;
  }
  const uint32_t size = static_cast<uint32_t>(kFormulaHeaderSize + normal.size());
  MemHandle h = kNullHandle;
  if (Status st = MemAllocate(MemFamily::Block, kMemTypeMovable, size, &h)) return st;
  auto* p = static_cast<uint8_t*>(MemLock(MemFamily::Block, h));
  if (p == nullptr) {
    MemFree(MemFamily::Block, h);
    return kErrNoMemory;
  }
  // FormulaLength tests these same bytes: the magic at 0, the version at 2, a zero at 3, and at 4
  // the length of the text without the header. A change of layout must be made in both.
  PutU16(p, kFormulaMagic);
  p[2] = kFormulaVersion;
  p[3] = 0;
  PutU16(p + 4, static_cast<uint16_t>(normal.size()));
  std::memcpy(p + kFormulaHeaderSize, normal.data(), normal.size());
  MemUnlock(MemFamily::Block, h);
  *formula = h;
  *formulaLength = static_cast<uint16_t>(size);
  return kOK;
}

Status FormulaLength(const void* formula, size_t available, uint16_t* length) {
  if (formula == nullptr || length == nullptr) return kErrBadArgument;
  *length = 0;
  const auto* p = static_cast<const uint8_t*>(formula);
  // The available size is tested first, so the fields of the header are read only when the buffer
  // holds all of it.
  if (available < kFormulaHeaderSize || GetU16(p) != kFormulaMagic || p[2] != kFormulaVersion || p[3] != 0)
    return kErrFormulaDamaged;
  const size_t total = kFormulaHeaderSize + GetU16(p + 4);
  // The stored length is not taken on trust: a form cut short gives kErrFormulaDamaged. Bytes
  // beyond total are allowed and do not count in *length.
  if (total > available || total > kFormulaHeaderSize + kMaxFormulaText) return kErrFormulaDamaged;
  *length = static_cast<uint16_t>(total);
  return kOK;
}

Status FormulaDecompile(const void* formula, size_t formulaLength, char* buf, size_t cap, size_t* textLength) {
  if (textLength != nullptr) *textLength = 0;
  if (buf == nullptr || cap == 0) return kErrBadArgument;
  // Set before the form is read, so the buffer holds an empty string after any later failure.
  buf[0] = '\0';
  std::string_view text;
  std::vector<Token> toks;
  if (Status st = ReadCompiled(formula, formulaLength, &text, &toks)) return st;
  // The terminating NUL needs room too: a text of 9 characters takes a buffer of 10. One too small
  // gets no partial text.
  if (text.size() + 1 > cap) return kErrBufferTooSmall;
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  if (textLength != nullptr) *textLength = text.size();
  return kOK;
}

Status FormulaEvaluate(const void* formula, size_t formulaLength, NoteHandle note, MemHandle* result,
                       uint32_t* resultLength, bool* selected) {
  if (result == nullptr || resultLength == nullptr) return kErrBadArgument;
  *result = kNullHandle;
  *resultLength = 0;
  if (selected != nullptr) *selected = false;
  if (ShouldFail(FaultPoint::FormulaEvaluate)) return kErrInjected;
  std::string_view text;
  std::vector<Token> toks;
  if (Status st = ReadCompiled(formula, formulaLength, &text, &toks)) return st;
  Value value;
  // The parser is a temporary, so variables assigned in the formula last for one evaluation and do
  // not carry over to the next note.
  if (Status st = Parser(toks, note).Formula(true, &value)) return st;
  if (Status st = EncodeResult(value, result, resultLength)) return st;
  // Only a numeric result can select. A text result leaves *selected false and the call still
  // succeeds, which also covers the empty text of a formula without an expression.
  if (selected != nullptr && value.K == Kind::Number) {
    bool truth = false;
    Truth(value, &truth);
    *selected = truth;
  }
  return kOK;
}

Status ComputeStart(const void* formula, size_t formulaLength, ComputeHandle* compute) {
  if (compute == nullptr) return kErrBadArgument;
  *compute = 0;
  std::string_view text;
  std::vector<Token> toks;
  if (Status st = ReadCompiled(formula, formulaLength, &text, &toks)) return st;
  const auto* p = static_cast<const uint8_t*>(formula);
  Computations& c = TheComputations();
  std::lock_guard lock(c.Mutex);
  const ComputeHandle h = c.Next++;
  // The size comes from the checked text, so surplus bytes behind the form in the caller's buffer
  // are not kept.
  c.Open.emplace(h, std::vector<uint8_t>(p, p + kFormulaHeaderSize + text.size()));
  *compute = h;
  return kOK;
}

Status ComputeEvaluate(ComputeHandle compute, NoteHandle note, MemHandle* result, uint32_t* resultLength,
                       bool* selected) {
  std::vector<uint8_t> copy;
  {
    Computations& c = TheComputations();
    std::lock_guard lock(c.Mutex);
    const auto it = c.Open.find(compute);
    if (it == c.Open.end()) {
      if (result != nullptr) *result = kNullHandle;
      if (resultLength != nullptr) *resultLength = 0;
      return kErrFormulaBadCompute;
    }
    // Evaluating on a copy lets the mutex go first. Other computations can then run meanwhile, and
    // a ComputeStop on this handle cannot free the bytes in use.
    copy = it->second;
  }
  return FormulaEvaluate(copy.data(), copy.size(), note, result, resultLength, selected);
}

Status ComputeStop(ComputeHandle compute) {
  Computations& c = TheComputations();
  std::lock_guard lock(c.Mutex);
  // erase answers how many entries it removed, so stopping an unknown handle, or the same one
  // twice, gives kErrFormulaBadCompute.
  return c.Open.erase(compute) == 1 ? kOK : kErrFormulaBadCompute;
}

size_t OpenComputeCount() {
  Computations& c = TheComputations();
  std::lock_guard lock(c.Mutex);
  return c.Open.size();
}

}  // namespace plat

#include "store/propstr.h"

#include <cstring>
#include <string_view>

#include "platform/lmbcs.h"
#include "platform/nocase.h"

namespace {

// Only ASCII letters fold: bytes above 127 are LMBCS and compare as they stand.
inline unsigned char Fold(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

inline bool IsAlnum(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

inline bool IsQuote(char c) { return c == '\'' || c == '"' || c == '|' || c == '~'; }

void CopyValue(std::string_view v, char* buf, size_t cap) {
  if (buf == nullptr || cap == 0) return;
  size_t n = plat::LmbcsFitLength(v.data(), v.size(), cap - 1);
  std::memmove(buf, v.data(), n);  // the buffer may lie inside the property string itself
  buf[n] = '\0';
}

// Whether at lies inside a quoted value of the text: from the quote right after a "=" through its
// closing quote (to the end when it has none). Values often hold outside text (a page's class or
// alignment, a picture's caption): a "Key=" written inside one is part of that value, never a key.
bool InsideQuotedValue(const char* text, const char* at) {
  for (const char* p = text; p < at && *p != '\0'; ++p) {
    if (*p != '=' || !IsQuote(p[1])) continue;
    const char* close = std::strchr(p + 2, p[1]);
    if (at > p + 1 && (close == nullptr || at <= close)) return true;
    if (close == nullptr) return false;
    p = close;
  }
  return false;
}

// First occurrence of key at or after from that is not glued to a preceding word and does not lie
// inside a quoted value. A key right after a quote opens a quoted value, so the readers skip it;
// removal does not.
const char* FindKey(const char* text, const char* from, const char* key, bool quoteRejects) {
  for (const char* p = FindNoCase(from, key); p != nullptr; p = FindNoCase(p + 1, key)) {
    if (p == text) return p;
    char before = p[-1];
    if (IsAlnum(before) || (quoteRejects && IsQuote(before))) continue;
    if (InsideQuotedValue(text, p)) continue;
    return p;
  }
  return nullptr;
}

// The value that starts right after a key's "=" (after points at that byte).
std::string_view ValueAfterKey(const char* after) {
  char c = *after;
  if (IsQuote(c)) {
    const char* start = after + 1;
    if (*start == c || *start == '\0') return {start, 0};
    const char* close = std::strchr(start, c);
    return {start, close != nullptr ? static_cast<size_t>(close - start) : std::strlen(start)};
  }
  if (c == ' ' || c == '\0') return {after, 0};
  const char* end = std::strchr(after, ' ');
  return {after, end != nullptr ? static_cast<size_t>(end - after) : std::strlen(after)};
}

// Finds the key's value, copies it into the buffer and hands back the whole value.
bool LookUp(const char* props, const char* key, char* value, size_t cap, std::string_view* out) {
  if (props == nullptr || key == nullptr) return false;
  const char* at = FindKey(props, props, key, true);
  if (at == nullptr) return false;
  std::string_view v = ValueAfterKey(at + std::strlen(key));
  CopyValue(v, value, cap);
  *out = v;
  return true;
}

template <typename Flags>
Flags FlagWords(const char* props, const char* key, char* value, size_t cap, Flags mask, Flags flags,
                const char* yesWord, const char* noWord) {
  std::string_view v;
  if (!LookUp(props, key, value, cap, &v)) return flags;
  if (plat::EqualNoCase(v, yesWord != nullptr ? yesWord : "Yes")) return static_cast<Flags>(flags | mask);
  bool clears = noWord == nullptr ? !v.empty() : plat::EqualNoCase(v, noWord);
  return clears ? static_cast<Flags>(flags & ~mask) : flags;
}

}  // namespace

const char* FindNoCase(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  for (const char* p = text; *p != '\0'; ++p) {
    size_t i = 0;
    // A NUL in the text never folds equal to a pattern byte, so this stops at the text's end.
    while (pattern[i] != '\0' && Fold(p[i]) == Fold(pattern[i])) ++i;
    if (pattern[i] == '\0') return p;
  }
  return nullptr;
}

int GetOptionValue(const char* props, const char* key, char* value, size_t cap) {
  std::string_view v;
  return LookUp(props, key, value, cap, &v) ? 1 : 0;
}

int GetOptionValueIgnoring(const char* props, uint32_t /*ignored*/, const char* key, char* value, size_t cap) {
  return GetOptionValue(props, key, value, cap);
}

int GetYesNoOption(const char* props, const char* key, char* value, size_t cap, int defaultValue) {
  std::string_view v;
  if (!LookUp(props, key, value, cap, &v) || v.empty()) return defaultValue;
  if (defaultValue != 0) return plat::EqualNoCase(v, "No") ? 0 : defaultValue;
  return plat::EqualNoCase(v, "Yes") ? 1 : defaultValue;
}

uint32_t GetOptionFlag(const char* props, const char* key, char* value, size_t cap, uint32_t mask,
                       uint32_t flags) {
  return FlagWords<uint32_t>(props, key, value, cap, mask, flags, "Yes", "No");
}

uint16_t GetOptionFlag16(const char* props, const char* key, char* value, size_t cap, uint16_t mask,
                         uint16_t flags) {
  return FlagWords<uint16_t>(props, key, value, cap, mask, flags, "Yes", "No");
}

uint32_t GetOptionFlagWords(const char* props, const char* key, char* value, size_t cap, uint32_t mask,
                            uint32_t flags, const char* yesWord, const char* noWord) {
  return FlagWords<uint32_t>(props, key, value, cap, mask, flags, yesWord, noWord);
}

uint16_t GetOptionFlagWords16(const char* props, const char* key, char* value, size_t cap, uint16_t mask,
                              uint16_t flags, const char* yesWord, const char* noWord) {
  return FlagWords<uint16_t>(props, key, value, cap, mask, flags, yesWord, noWord);
}

int RemoveOption(char* props, const char* key) {
  if (props == nullptr || key == nullptr) return 0;
  const char* found = FindKey(props, props, key, false);
  if (found == nullptr) return 0;
  char* at = props + (found - props);
  size_t keyLen = std::strlen(key);
  char* after = at + keyLen;
  char c = *after;

  if (IsQuote(c)) {
    // Blanking rather than moving keeps the rest of the text where it was.
    char* close = std::strchr(after + 1, c);
    std::memset(at, ' ', close != nullptr ? static_cast<size_t>(close - at) + 1 : keyLen);
  } else if (c == ' ' || c == '\0') {
    std::memset(at, ' ', keyLen);
  } else if (char* blank = std::strchr(after, ' '); blank != nullptr) {
    size_t oldLen = std::strlen(props);
    size_t removed = static_cast<size_t>(blank + 1 - at);
    std::memmove(at, blank + 1, std::strlen(blank + 1) + 1);
    std::memset(props + oldLen - removed, '\0', removed);
  } else {
    // The pair ends the text: cut there and leave no stale bytes behind the NUL.
    std::memset(at, '\0', std::strlen(at));
  }

  for (size_t len = std::strlen(props); len > 0 && (props[len - 1] == ' ' || props[len - 1] == '\n'); --len) {
    props[len - 1] = '\0';
  }
  return 1;
}

char* GetOptionValueInPlace(char* props, const char* key, char* saved) {
  char unused = '\0';
  if (saved == nullptr) saved = &unused;
  *saved = '\0';
  const char* found = FindNoCase(props, key);
  if (found == nullptr) return nullptr;
  char* after = props + (found - props) + std::strlen(key);
  char c = *after;
  if (IsQuote(c)) {
    char* start = after + 1;
    if (char* close = std::strchr(start, c); close != nullptr) {
      *saved = c;
      *close = '\0';
    }
    return start;
  }
  if (char* blank = std::strchr(after, ' '); blank != nullptr) {
    *saved = ' ';
    *blank = '\0';
  }
  return after;
}

int FindOptionWithPrefix(const char* props, const char* key, const char* prefix, const char* suffix,
                         char* value, size_t cap) {
  if (props == nullptr || key == nullptr) return 0;
  size_t keyLen = std::strlen(key);
  const char* from = props;
  while (const char* at = FindKey(props, from, key, true)) {
    std::string_view v = ValueAfterKey(at + keyLen);
    CopyValue(v, value, cap);
    if (prefix == nullptr || *prefix == '\0') return 1;
    if (plat::StartsWithNoCase(v, prefix)) {
      if (suffix == nullptr || *suffix == '\0') return 1;
      if (plat::StartsWithNoCase(v.substr(std::strlen(prefix)), suffix)) return 1;
    }
    // Go on past this value; the step of at least one byte keeps an empty key from looping.
    const char* end = v.data() + v.size();
    from = end > at ? end : at + 1;
  }
  return 0;
}

const char* FindWholeWord(const char* text, const char* word) {
  if (text == nullptr || word == nullptr) return nullptr;
  size_t wordLen = std::strlen(word);
  for (const char* p = FindNoCase(text, word); p != nullptr; p = FindNoCase(p + 1, word)) {
    if (p == text) return p;
    if (IsAlnum(p[-1]) || p[-1] == '_') continue;
    char next = p[wordLen];
    if (next == '\0' || !IsAlnum(next)) return p;
  }
  return nullptr;
}

char PickQuoteChar(const char* text, int length) {
  bool apostrophe = false, doubleQuote = false, bar = false;
  for (int i = 0; text != nullptr && i < length; ++i) {
    switch (text[i]) {
      case '\'': apostrophe = true; break;
      case '"': doubleQuote = true; break;
      case '|': bar = true; break;
      default: break;
    }
  }
  if (!apostrophe) return '\'';
  if (!doubleQuote) return '"';
  if (!bar) return '|';
  return '~';
}

int OptionFamilyNoop() { return 0; }

namespace {

inline bool IsLetter(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// Whether text at p begins with the pattern, letters compared without regard to case.
inline bool StartsWithFolded(const char* p, const char* pattern) {
  size_t i = 0;
  while (pattern[i] != '\0' && Fold(p[i]) == Fold(pattern[i])) ++i;
  return pattern[i] == '\0';
}

}  // namespace

PropertyIndex::PropertyIndex(const char* text) : text_(text) {
  if (text == nullptr) return;
  // The quoted values, as InsideQuotedValue finds them: from the quote after a "=" through its
  // closing quote (to the end without one).
  const char* quotedFrom = nullptr;
  const char* quotedTo = nullptr;  // the closing quote; null: to the end
  const char* p = text;
  for (; *p != '\0'; ++p) {
    if (static_cast<size_t>(p - text) > 0xFFFF) return;
    if (quotedFrom != nullptr && p > quotedTo && quotedTo != nullptr) quotedFrom = nullptr;
    const bool inside = quotedFrom != nullptr && p >= quotedFrom;
    if (IsLetter(*p) && (p == text || !IsAlnum(p[-1]))) {
      if (count_ == kMaxStarts) return;
      starts_[count_] = static_cast<uint16_t>(p - text);
      keyStart_[count_] = p == text || (!IsQuote(p[-1]) && !inside);
      ++count_;
    }
    if (*p == '=' && IsQuote(p[1]) && (quotedFrom == nullptr || (quotedTo != nullptr && p > quotedTo))) {
      quotedFrom = p + 2;
      quotedTo = std::strchr(p + 2, p[1]);  // null: the value runs to the end of the text
    }
  }
  indexed_ = true;
}

int PropertyIndex::GetOptionValue(const char* key, char* value, size_t cap) const {
  if (!indexed_ || key == nullptr || !IsLetter(key[0])) return ::GetOptionValue(text_, key, value, cap);
  for (uint8_t i = 0; i < count_; ++i) {
    if (!keyStart_[i]) continue;
    const char* at = text_ + starts_[i];
    if (!StartsWithFolded(at, key)) continue;
    CopyValue(ValueAfterKey(at + std::strlen(key)), value, cap);
    return 1;
  }
  return 0;
}

const char* PropertyIndex::FindWholeWord(const char* word) const {
  if (!indexed_ || word == nullptr || !IsLetter(word[0])) return ::FindWholeWord(text_, word);
  const size_t wordLen = std::strlen(word);
  for (uint8_t i = 0; i < count_; ++i) {
    const char* at = text_ + starts_[i];
    if (at != text_ && at[-1] == '_') continue;
    if (!StartsWithFolded(at, word)) continue;
    if (at == text_ || at[wordLen] == '\0' || !IsAlnum(at[wordLen])) return at;
  }
  return nullptr;
}

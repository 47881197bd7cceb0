// Comparing texts without regard to case: names, keys, tags and option words. Only the ASCII letters
// fold; every other byte (LMBCS above 127) compares as it stands.
#pragma once

#include <cstddef>
#include <string_view>

namespace plat {

inline unsigned char FoldAscii(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

// The two texts are equal, case ignored.
inline bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// The whole of prefix begins text, case ignored (an empty prefix begins every text).
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// The same for texts that may be missing: a null text equals nothing and begins with nothing.
inline bool TextEqualNoCase(const char* a, const char* b) {
  return a != nullptr && b != nullptr && EqualNoCase(a, b);
}
inline bool TextStartsWithNoCase(const char* text, const char* prefix) {
  return text != nullptr && prefix != nullptr && StartsWithNoCase(text, prefix);
}

// Where part first stands in text at or after from, case ignored; npos when nowhere (or part is empty).
inline size_t FindNoCaseIn(std::string_view text, std::string_view part, size_t from = 0) {
  if (part.empty() || text.size() < part.size()) return std::string_view::npos;
  for (size_t i = from; i + part.size() <= text.size(); ++i)
    if (EqualNoCase(text.substr(i, part.size()), part)) return i;
  return std::string_view::npos;
}
inline bool HoldsNoCase(std::string_view text, std::string_view part) {
  return FindNoCaseIn(text, part) != std::string_view::npos;
}

}  // namespace plat

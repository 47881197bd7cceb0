// Texts that the rich text objects copy: heap copies they own (released with delete[]) and cuts
// that never end inside a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/lmbcs.h"

// A zero-terminated copy of the text; null when the memory cannot be had.
inline char* CopyText(std::string_view text) {
  char* copy = new (std::nothrow) char[text.size() + 1];
  if (copy == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

inline void FreeText(char*& text) {
  delete[] text;
  text = nullptr;
}

// The byte length of the longest prefix of text (length bytes) that is at most `limit` bytes and
// ends on a character boundary.
inline size_t WholeCharsWithin(const char* text, size_t length, size_t limit) {
  if (text == nullptr) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  size_t used = 0;
  while (used < length) {
    const size_t n = plat::LmbcsCharLength(p + used, length - used);
    if (n == 0 || used + n > limit) break;
    used += n;
  }
  return used;
}

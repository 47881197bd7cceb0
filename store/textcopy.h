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


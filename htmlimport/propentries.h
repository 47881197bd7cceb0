// Property-string entries built from outside values: an entry goes into its buffer whole or not at
// all (a reader meeting half an entry would take a cut value, or a key without its closing quote), and
// a value is wrapped in the quote ChoosePropertyQuote picks, so that no value can end early and let
// its rest pass as keys of its own.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "htmlimport/walk.h"

// Appends entry to the NUL-terminated text in out (capacity bytes with the NUL) when all of it fits;
// false, and out unchanged, when it does not.
inline bool AppendWholeEntry(char* out, size_t capacity, std::string_view entry) {
  if (out == nullptr || capacity == 0) return false;
  const size_t used = std::strlen(out);
  if (used + entry.size() + 1 > capacity) return false;
  std::memcpy(out + used, entry.data(), entry.size());
  out[used + entry.size()] = '\0';
  return true;
}

// prefix, the value in its quote, then suffix: " BorderColor='red'". Empty when the value holds all
// three quotes (such a value cannot be carried and is dropped).
inline std::string QuotedEntry(std::string_view prefix, const char* value, std::string_view suffix) {
  const char quote = ChoosePropertyQuote(value);
  if (quote == 0) return std::string();
  std::string entry(prefix);
  entry += quote;
  if (value != nullptr) entry += value;
  entry += quote;
  entry += suffix;
  return entry;
}

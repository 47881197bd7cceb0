// Character-set names as HTML and MIME write them, turned into Notes character-set numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// One rule of the name table: a whole name compared without regard to case, or (contains) a
// run of characters that may stand anywhere in the name.
struct CharsetRule {
  const char* name;
  uint16_t number;
  bool contains;
};

// The rules in the order they are tried.
std::span<const CharsetRule> CharsetRules();

// The number of the first rule the name meets; defaultNumber for an unknown, null or empty name.
uint16_t CharsetNameToID(const char* name, uint16_t defaultNumber);

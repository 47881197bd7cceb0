// Collation of texts for sorting: the order a reader expects of words (accents and case as the
// caller asks), not code point order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// Collation flags (any combination).
constexpr uint32_t kCollateAccents = 0x1;  // accented letters sort apart from their base letters
constexpr uint32_t kCollateCase = 0x2;     // upper and lower case sort apart

// Compares two LMBCS texts of the given lengths (no terminating zero needed) in the root collation
// order: <0, 0 or >0. Without kCollateAccents only base letters count; with it accents count too;
// kCollateCase adds the case level (lower case first). Texts that are equal under the collation but
// differ in bytes compare equal. Safe for any bytes: a broken character collates as U+FFFD.
int CollateLmbcs(const char* a, size_t aLength, const char* b, size_t bLength, uint32_t flags);

}  // namespace plat

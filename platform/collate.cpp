/*
 * Orders two LMBCS texts by decoding both to UTF-16 and handing them to an ICU collator chosen by
 * the flags. Without a usable collator the same decoded texts are compared by code point, so a
 * caller gets an order either way, though the fallback takes no account of the flags.
 */
#include "platform/collate.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/utf16.h>

#include "platform/icu.h"
#include "platform/lmbcs.h"

namespace plat {

namespace {

// One collator per flag combination, made on first use and kept for the process (a collator is
// costly to open; the engine runs one thread at a time).
UCollator* CollatorFor(uint32_t flags) {
  const IcuCollation* icu = IcuCollator();
  if (icu == nullptr) return nullptr;
  static UCollator* collators[4] = {};
  // Only the low two flag bits pick the slot, so higher bits cannot index past the four entries.
  UCollator*& slot = collators[flags & 3u];
  if (slot == nullptr) {
    UErrorCode err = U_ZERO_ERROR;
    UCollator* made = icu->ucol_open("", &err);  // the root collation
    if (U_FAILURE(err) || made == nullptr) {
      if (made != nullptr) icu->ucol_close(made);
      return nullptr;
    }
    // Primary strength with the case level on tells case apart while still ignoring accents, which
    // is why the two flags can be set independently.
    icu->ucol_setStrength(made, (flags & kCollateAccents) != 0 ? UCOL_SECONDARY : UCOL_PRIMARY);
    icu->ucol_setAttribute(made, UCOL_CASE_LEVEL, (flags & kCollateCase) != 0 ? UCOL_ON : UCOL_OFF, &err);
    icu->ucol_setAttribute(made, UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
    // ICU leaves a failed status in place through later calls, so one test covers both attributes.
    // The slot is filled only after it, and a failure is tried again on the next call.
    if (U_FAILURE(err)) {
      icu->ucol_close(made);
      return nullptr;
    }
    slot = made;
  }
  return slot;
}

std::u16string Decode(const char* text, size_t length) {
  const std::u32string chars = LmbcsDecode(std::string_view(text != nullptr ? text : "", text != nullptr ? length : 0));
  std::u16string out;
  out.reserve(chars.size());
  for (const char32_t c : chars) {
    // U+1F600 becomes the pair D83D DE00.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    } else {
      out.push_back(static_cast<char16_t>(c <= 0xFFFF ? c : 0xFFFD));
    }
  }
  return out;
}

// Code point order of two UTF-16 texts (a supplementary character after every BMP one).
int CompareCodePoints(const std::u16string& a, const std::u16string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    UChar32 x, y;
    U16_NEXT(a.data(), i, a.size(), x);
    U16_NEXT(b.data(), j, b.size(), y);
    if (x != y) return x < y ? -1 : 1;
  }
  // Reached when one text is a prefix of the other: the shorter sorts first, and 0 means both
  // ended together.
  return (i < a.size()) - (j < b.size());
}

}  // namespace

int CollateLmbcs(const char* a, size_t aLength, const char* b, size_t bLength, uint32_t flags) {
  const std::u16string left = Decode(a, aLength);
  const std::u16string right = Decode(b, bLength);
  UCollator* collator = CollatorFor(flags);
  if (collator == nullptr || left.size() > INT32_MAX || right.size() > INT32_MAX) return CompareCodePoints(left, right);
  const UCollationResult result = IcuCollator()->ucol_strcoll(collator, left.data(), static_cast<int32_t>(left.size()),
                                                              right.data(), static_cast<int32_t>(right.size()));
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace plat

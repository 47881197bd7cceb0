#include "platform/collate.h"

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/lmbcs.h"

namespace plat {

namespace {

// One collator per flag combination, made on first use and kept for the process (a collator is
// costly to open; the engine runs one thread at a time).
icu::Collator* CollatorFor(uint32_t flags) {
  static std::unique_ptr<icu::Collator> collators[4];
  std::unique_ptr<icu::Collator>& slot = collators[flags & 3u];
  if (slot == nullptr) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), err));
    if (U_FAILURE(err) || made == nullptr) return nullptr;
    made->setStrength((flags & kCollateAccents) != 0 ? icu::Collator::SECONDARY : icu::Collator::PRIMARY);
    made->setAttribute(UCOL_CASE_LEVEL, (flags & kCollateCase) != 0 ? UCOL_ON : UCOL_OFF, err);
    made->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, err);
    if (U_FAILURE(err)) return nullptr;
    slot = std::move(made);
  }
  return slot.get();
}

icu::UnicodeString Decode(const char* text, size_t length) {
  const std::u32string chars = LmbcsDecode(std::string_view(text != nullptr ? text : "", text != nullptr ? length : 0));
  icu::UnicodeString out;
  for (const char32_t c : chars) out.append(static_cast<UChar32>(c));
  return out;
}

}  // namespace

int CollateLmbcs(const char* a, size_t aLength, const char* b, size_t bLength, uint32_t flags) {
  const icu::UnicodeString left = Decode(a, aLength);
  const icu::UnicodeString right = Decode(b, bLength);
  icu::Collator* collator = CollatorFor(flags);
  if (collator == nullptr) return left.compareCodePointOrder(right);
  UErrorCode err = U_ZERO_ERROR;
  const UCollationResult result = collator->compare(left, right, err);
  if (U_FAILURE(err)) return left.compareCodePointOrder(right);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace plat

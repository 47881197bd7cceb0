/*
 * Orders the row keys that an earlier walk left in the context, by text or by number. SortRowKeys
 * reads the options, sets the global collation flags and picks one of four comparators for qsort;
 * all four come down to CompareText or CompareNumber with a direction of 1 or -1. Title rows are
 * settled first, then the keys, then the rows' places, so qsort, which is not stable itself, still
 * gives one definite order.
 */
#include "engine/rowsort.h"

#include <cstdlib>
#include <cstring>

#include "engine/actionfamilies.h"
#include "platform/collate.h"
#include "platform/nocase.h"
#include "store/altercontext.h"
#include "store/rtchunk.h"
#include "store/session.h"

uint32_t RowKeyCollationFlags = 0;

namespace {

const RowKey_Info& Key(const void* p) { return *static_cast<const RowKey_Info*>(p); }

int ByPlace(const RowKey_Info& a, const RowKey_Info& b) {
  return a.FirstRecord < b.FirstRecord ? -1 : a.FirstRecord > b.FirstRecord ? 1 : 0;
}

// Title rows first, in table order; 2 when neither is a title row.
int TitleOrder(const RowKey_Info& a, const RowKey_Info& b) {
  if (a.TitleRow != 0 && b.TitleRow != 0) return ByPlace(a, b);
  if (a.TitleRow != 0) return -1;
  if (b.TitleRow != 0) return 1;
  return 2;
}

// The direction turns the key order alone: with -1, title rows still come first and equal keys
// still keep their table order.
int CompareText(const void* pa, const void* pb, int direction) {
  const RowKey_Info& a = Key(pa);
  const RowKey_Info& b = Key(pb);
  const int title = TitleOrder(a, b);
  if (title != 2) return title;
  const int order = plat::CollateLmbcs(a.KeyText, a.KeyLength, b.KeyText, b.KeyLength, RowKeyCollationFlags);
  return order != 0 ? direction * order : ByPlace(a, b);
}

int CompareNumber(const void* pa, const void* pb, int direction) {
  const RowKey_Info& a = Key(pa);
  const RowKey_Info& b = Key(pb);
  const int title = TitleOrder(a, b);
  if (title != 2) return title;
  const double x = RowKeyNumber(a.KeyText, a.KeyLength);
  const double y = RowKeyNumber(b.KeyText, b.KeyLength);
  const int order = x < y ? -1 : x > y ? 1 : 0;
  return order != 0 ? direction * order : ByPlace(a, b);
}

}  // namespace

// The number is copied out first because the key text is taken by length, and strtod needs a
// terminated string. " -12.5kg" gives -12.5 and ".5" gives 0.5, while "-" and "kg 7" have no
// leading digits and give 0.
double RowKeyNumber(const char* text, uint16_t length) {
  if (text == nullptr) return 0;
  size_t i = 0;
  while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Only a plain decimal number counts: "nan", "inf" or hexadecimal would break the order.
  char number[64];
  size_t n = 0;
  if (i < length && (text[i] == '-' || text[i] == '+')) number[n++] = text[i++];
  bool digits = false;
  while (i < length && n + 1 < sizeof number && text[i] >= '0' && text[i] <= '9') {
    number[n++] = text[i++];
    digits = true;
  }
  if (i < length && n + 1 < sizeof number && text[i] == '.') {
    number[n++] = text[i++];
    while (i < length && n + 1 < sizeof number && text[i] >= '0' && text[i] <= '9') {
      number[n++] = text[i++];
      digits = true;
    }
  }
  if (!digits) return 0;
  number[n] = '\0';
  return std::strtod(number, nullptr);
}

int CompareRowKeys(const void* a, const void* b) { return CompareText(a, b, 1); }
int CompareRowKeysReverse(const void* a, const void* b) { return CompareText(a, b, -1); }
int CompareRowKeysNumeric(const void* a, const void* b) { return CompareNumber(a, b, 1); }
int CompareRowKeysNumericReverse(const void* a, const void* b) { return CompareNumber(a, b, -1); }

RTStatus SortRowKeys(AlterContext_Info* context) {
  if (context == nullptr || context->session == nullptr || context->chunk == nullptr) return kRTBadArgument;
  // One row or none cannot be ordered, so fewer than two keys are refused as a bad target.
  if (context->rowKeyCount < 2 || context->rowKeys == nullptr) return kRTBadTarget;
  LSXLsiSession* session = context->session;
  char* options = session->WorkText;
  options[0] = '\0';
  if (context->text1 != nullptr) {
    std::strncpy(options, context->text1, sizeof session->WorkText - 1);
    options[sizeof session->WorkText - 1] = '\0';
  }
  // Upper case lets strstr find an option however the caller spelled it; "numeric;reverse" picks
  // CompareRowKeysNumericReverse.
  for (char* p = options; *p != '\0'; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  const TavloRTChunk* chunk = context->chunk;
  // qsort passes its comparator no context, hence the global.
  RowKeyCollationFlags = (chunk->AccentSensitive != 0 ? plat::kCollateAccents : 0u) |
                         (chunk->CaseSensitive != 0 ? plat::kCollateCase : 0u);
  const bool numeric = std::strstr(options, "NUMERIC") != nullptr;
  const bool reverse = std::strstr(options, "REVERSE") != nullptr;
  int (*compare)(const void*, const void*) = numeric ? (reverse ? CompareRowKeysNumericReverse : CompareRowKeysNumeric)
                                                     : (reverse ? CompareRowKeysReverse : CompareRowKeys);
  std::qsort(context->rowKeys, context->rowKeyCount, sizeof(RowKey_Info), compare);
  context->rowKeyCursor = 0;
  return kRTOk;
}

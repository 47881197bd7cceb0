/*
 * Converts CSS lengths between a packed 12-byte record, a CSSLength_Info and CSS text. Parsing
 * takes the number from the front of the text, then looks for flags and a unit; formatting appends
 * the text to what the buffer already holds. Inches are kept as twips, 1440 to the inch, so
 * parsing multiplies and formatting divides by the same factor. The functions share no state, but
 * parsing can leave parts of the passed-in length unchanged, so its earlier contents matter.
 */
#include "store/csslength.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/bytes.h"
#include "store/propstr.h"

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A length's number as an integer, the fraction dropped; kept within 32 bits so that any stored
// double prints as a number.
long WholePart(double v) {
  // NaN fails every comparison below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  double t = std::trunc(v);
  if (t >= 2147483647.0) return 2147483647L;
  if (t <= -2147483648.0) return -2147483647L - 1;
  return static_cast<long>(t);
}

}  // namespace

bool ReadCSSLength(const uint8_t* bytes, size_t avail, CSSLength_Info* out) {
  if (bytes == nullptr || out == nullptr || avail < kCSSLengthSize) return false;
  out->Flags = plat::GetU16(bytes);
  // The double starts at offset 2 in the record, unlike in the padded struct, so the fields are
  // moved one by one.
  out->Length = plat::GetF64(bytes + 2);
  out->Units = bytes[10];
  out->Reserved = bytes[11];
  return true;
}

bool WriteCSSLength(const CSSLength_Info& length, uint8_t* bytes, size_t cap) {
  if (bytes == nullptr || cap < kCSSLengthSize) return false;
  plat::PutU16(bytes, length.Flags);
  plat::PutF64(bytes + 2, length.Length);
  bytes[10] = length.Units;
  bytes[11] = length.Reserved;
  return true;
}

double LeadingDecimalNumber(const char* text) {
  if (text == nullptr) return 0.0;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  const char* start = p;
  size_t digits = 0;
  while (IsDigit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) ++p, ++digits;
  }
  // Digits on either side of the point count, so "5." and ".5" are numbers and a lone "." is not.
  if (digits == 0) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    // An 'e' belongs to the number only when digits follow: "2em" stays 2 with its unit, "1e3px"
    // is 1000.
    if (IsDigit(*q)) {
      while (IsDigit(*q)) ++q;
      p = q;
    }
  }
  double value = 0.0;
  auto [end, ec] = std::from_chars(start, p, value, std::chars_format::general);
  if (ec != std::errc() || end != p) return 0.0;
  return negative ? -value : value;
}

void ParseCSSLength(CSSLength_Info* length, const char* text, int keepUnit) {
  if (length == nullptr || text == nullptr) return;
  const size_t textLength = std::strlen(text);
  // The flags come from this text alone: a record that was "auto" before takes a plain length.
  length->Flags = 0;
  if (FindNoCase(text, "auto") != nullptr) {
    length->Flags |= kCSSAuto;
    // A bare "auto" leaves Length and Units as they were; with keepUnit set they become 0 and no
    // unit.
    if (textLength == 4 && keepUnit == 0) return;
  }
  if (FindNoCase(text, "inherit") != nullptr) {
    length->Flags |= kCSSInherit;
    if (textLength == 7 && keepUnit == 0) return;
  }
  length->Length = LeadingDecimalNumber(text);
  if (keepUnit == 0) length->Units = kCSSUnitPixels;
  // Returning here also keeps the "in" inside "inherit" from being taken for inches.
  if (length->Flags != 0) {
    length->Units = kCSSUnitNone;
    return;
  }
  struct UnitName {
    const char* text;
    uint8_t unit;
  };
  static constexpr UnitName kUnits[] = {
      {"px", kCSSUnitPixels}, {"%", kCSSUnitPercent}, {"in", kCSSUnitTwips},
      {"ch", kCSSUnitCh},     {"em", kCSSUnitEm},     {"ex", kCSSUnitEx},
  };
  for (const auto& u : kUnits) {
    if (FindNoCase(text, u.text) == nullptr) continue;
    length->Units = u.unit;
    // "2in" is stored as 2880 twips.
    if (u.unit == kCSSUnitTwips) length->Length *= 1440.0;
    return;
  }
}

RTStatus FormatCSSLength(const CSSLength_Info& length, char* buffer, size_t cap) {
  if (buffer == nullptr || cap == 0) return kRTBadArgument;
  const void* nul = std::memchr(buffer, '\0', cap);
  if (nul == nullptr) return kRTBadArgument;
  size_t used = static_cast<size_t>(static_cast<const char*>(nul) - buffer);

  // Room for "auto inherit " and any double printed with %f (at most 309 integer digits).
  char piece[400];
  int n = 0;
  if (length.Flags & kCSSAuto) n += std::snprintf(piece + n, sizeof piece - n, "auto ");
  if (length.Flags & kCSSInherit) n += std::snprintf(piece + n, sizeof piece - n, "inherit ");
  const long whole = WholePart(length.Length);
  switch (length.Units) {
    case kCSSUnitTwips: {
      double inches = length.Length / 1440.0;
      if (!std::isfinite(inches)) inches = 0.0;
      n += std::snprintf(piece + n, sizeof piece - n, "%fin", inches);
      break;
    }
    case kCSSUnitPixels: n += std::snprintf(piece + n, sizeof piece - n, "%dpx", static_cast<int>(whole)); break;
    case kCSSUnitPercent: n += std::snprintf(piece + n, sizeof piece - n, "%d%%", static_cast<int>(whole)); break;
    case kCSSUnitEm: n += std::snprintf(piece + n, sizeof piece - n, "%ldem", whole); break;
    case kCSSUnitEx: n += std::snprintf(piece + n, sizeof piece - n, "%ldex", whole); break;
    case kCSSUnitCh: n += std::snprintf(piece + n, sizeof piece - n, "%ldch", whole); break;
    default: break;
  }
  size_t pieceLength = static_cast<size_t>(n);
  RTStatus status = kRTOk;
  // Cannot wrap: the NUL was found within cap, so used is at most cap - 1.
  size_t room = cap - 1 - used;
  if (pieceLength > room) {
    pieceLength = room;
    status = kRTNoMemory;
  }
  std::memcpy(buffer + used, piece, pieceLength);
  used += pieceLength;
  buffer[used] = '\0';
  // Each flag word ends in a blank for a number to follow; without a unit none does, so "auto "
  // becomes "auto".
  if (length.Flags != 0 && used > 0 && buffer[used - 1] == ' ') buffer[--used] = '\0';
  return status;
}

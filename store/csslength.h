// CSS lengths: the 12-byte length value that layer position and size records carry, read from
// and written back to CSS length texts ("auto", "2in", "50%", "12px" ...).
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/hostapi.h"

constexpr size_t kCSSLengthSize = 12;

constexpr uint16_t kCSSAuto = 0x0001;
constexpr uint16_t kCSSInherit = 0x0002;

constexpr uint8_t kCSSUnitNone = 0;
constexpr uint8_t kCSSUnitTwips = 1;  // written and read as inches
constexpr uint8_t kCSSUnitPixels = 2;
constexpr uint8_t kCSSUnitPercent = 3;
constexpr uint8_t kCSSUnitEm = 4;
constexpr uint8_t kCSSUnitEx = 5;
constexpr uint8_t kCSSUnitCh = 6;

struct CSSLength_Info {
  uint16_t Flags = 0;     // kCSSAuto, kCSSInherit; 0 for a plain length
  double Length = 0.0;    // for twips, the number of twips
  uint8_t Units = kCSSUnitNone;
  uint8_t Reserved = 0;
};

// The record form: Flags (WORD), Length (IEEE double), Units (BYTE), Reserved (BYTE), little-endian.
// Read needs 12 readable bytes and Write room for 12; false (nothing done) otherwise.
bool ReadCSSLength(const uint8_t* bytes, size_t avail, CSSLength_Info* out);
bool WriteCSSLength(const CSSLength_Info& length, uint8_t* bytes, size_t cap);

// The leading decimal number of a text: blanks, then a sign, digits, a point and an exponent; the
// text after it is ignored. 0 when the text does not begin with a number or the number is beyond
// the range of a double. Read the same way whatever the process locale.
double LeadingDecimalNumber(const char* text);

// Fills the length from a CSS length text. With keepUnit 0 a text that names no unit means pixels;
// with keepUnit non-zero the record's unit is kept then. A null record or text changes nothing.
void ParseCSSLength(CSSLength_Info* length, const char* text, int keepUnit);

// Appends the length's text to the NUL-terminated text in buffer (cap bytes including the NUL).
// 0 when it fitted; 263 when the buffer is full (what fitted is kept, NUL-terminated); 1028 when
// the buffer is null or holds no NUL within cap.
RTStatus FormatCSSLength(const CSSLength_Info& length, char* buffer, size_t cap);

/*
 * Checks CSS lengths in their three shapes: text, the CSSLength_Info structure and a packed
 * 12-byte record. ParseCSSLength fills a structure from text, taking its number in the way
 * LeadingDecimalNumber reads one, and FormatCSSLength appends the text of a structure to a string
 * already in the buffer. Inches are held as twips, 1440 to the inch, so "2in" is stored as 2880.
 * ReadCSSLength and WriteCSSLength convert between the structure and the record.
 */
#include "store/csslength.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

struct ParseCase {
  const char* text;
  int keepUnit;
  // The starting contents matter because the parser updates the structure in place and leaves some
  // fields alone on certain paths.
  CSSLength_Info before;
  uint16_t flags;
  double length;
  uint8_t units;
};

TEST(ParseCSSLength, FillsFlagsLengthAndUnit) {
  const CSSLength_Info fresh{};
  const CSSLength_Info used{0, 7.0, kCSSUnitEx, 0};
  const CSSLength_Info wasAuto{kCSSAuto, 0.0, kCSSUnitNone, 0};
  // Flags are rebuilt from the text on each call, but length and unit survive when the text is
  // exactly "auto" or "inherit" and keepUnit is 0. With keepUnit set, a number without a known
  // unit keeps the earlier unit instead of becoming pixels. In "5in%" the percent sign is found
  // before "in", so the 5 is not multiplied by 1440.
  const ParseCase cases[] = {
      {"auto", 0, used, kCSSAuto, 7.0, kCSSUnitEx},         // length and unit untouched
      {"AUTO", 0, used, kCSSAuto, 7.0, kCSSUnitEx},
      {"inherit", 0, used, kCSSInherit, 7.0, kCSSUnitEx},
      {"2in", 0, fresh, 0, 2880.0, kCSSUnitTwips},
      {"1.5IN", 0, fresh, 0, 2160.0, kCSSUnitTwips},
      {"50%", 0, fresh, 0, 50.0, kCSSUnitPercent},
      {"12", 0, used, 0, 12.0, kCSSUnitPixels},             // no unit: pixels
      {"12px", 0, fresh, 0, 12.0, kCSSUnitPixels},
      {"1.5em", 0, fresh, 0, 1.5, kCSSUnitEm},
      {"2ex", 0, fresh, 0, 2.0, kCSSUnitEx},
      {"3ch", 0, fresh, 0, 3.0, kCSSUnitCh},
      {"-3.5e1px", 0, fresh, 0, -35.0, kCSSUnitPixels},
      {"auto 5px", 0, used, kCSSAuto, 0.0, kCSSUnitNone},   // longer than "auto": read on, unit none
      {"auto", 1, used, kCSSAuto, 0.0, kCSSUnitNone},       // keep-unit does not stop at "auto"
      {"12", 1, fresh, 0, 12.0, kCSSUnitNone},              // keep-unit: a bare number keeps unit 0
      {"12", 1, used, 0, 12.0, kCSSUnitEx},
      {"12pt", 1, used, 0, 12.0, kCSSUnitEx},               // an unknown unit is no unit
      {"wide", 0, used, 0, 0.0, kCSSUnitPixels},            // no number reads as 0
      {"1e999px", 0, fresh, 0, 0.0, kCSSUnitPixels},        // beyond a double reads as 0
      {"12px", 0, wasAuto, 0, 12.0, kCSSUnitPixels},        // the flags come from this text alone
      {"5in%", 0, fresh, 0, 5.0, kCSSUnitPercent},          // units are looked for in a fixed order
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " keep=" + std::to_string(c.keepUnit));
    CSSLength_Info len = c.before;
    ParseCSSLength(&len, c.text, c.keepUnit);
    EXPECT_EQ(len.Flags, c.flags);
    EXPECT_DOUBLE_EQ(len.Length, c.length);
    EXPECT_EQ(len.Units, c.units);
  }
}

TEST(ParseCSSLength, NullArgumentsChangeNothing) {
  // The inherit flag is set beforehand so that clearing Flags ahead of the null check would show
  // up as a failure.
  CSSLength_Info len{kCSSInherit, 3.0, kCSSUnitEm, 0};
  ParseCSSLength(&len, nullptr, 0);
  EXPECT_EQ(len.Flags, kCSSInherit);
  EXPECT_DOUBLE_EQ(len.Length, 3.0);
  EXPECT_EQ(len.Units, kCSSUnitEm);
  ParseCSSLength(nullptr, "12px", 0);  // must not crash
}

struct FormatCase {
  CSSLength_Info length;
  const char* prefix;
  const char* text;
};

TEST(FormatCSSLength, AppendsTheLengthText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Twips are divided by 1440 and printed with six decimals, so 2160 gives "1.500000in"; the other
  // units print a whole number. Each flag word is followed by a blank that separates it from a
  // length, as in "auto 12px", and is dropped when nothing follows. Huge values and NaN need
  // handling before the conversion to an integer, which C++ leaves undefined for them.
  const FormatCase cases[] = {
      {{0, 2880.0, kCSSUnitTwips, 0}, "", "2.000000in"},
      {{0, 2160.0, kCSSUnitTwips, 0}, "", "1.500000in"},
      {{kCSSAuto, 0.0, kCSSUnitNone, 0}, "", "auto"},        // the blank removed
      {{kCSSInherit, 0.0, kCSSUnitNone, 0}, "", "inherit"},
      {{kCSSAuto | kCSSInherit, 0.0, kCSSUnitNone, 0}, "", "auto inherit"},
      {{0, 12.7, kCSSUnitPixels, 0}, "", "12px"},
      {{0, -12.7, kCSSUnitPixels, 0}, "", "-12px"},           // the fraction dropped toward zero
      {{0, 50.9, kCSSUnitPercent, 0}, "", "50%"},
      {{0, 2.5, kCSSUnitEm, 0}, "", "2em"},
      {{0, 3.0, kCSSUnitEx, 0}, "", "3ex"},
      {{0, 4.0, kCSSUnitCh, 0}, "", "4ch"},
      {{0, 5.0, kCSSUnitNone, 0}, "", ""},
      {{0, 5.0, 9, 0}, "", ""},                               // an unknown unit writes nothing
      {{kCSSAuto, 12.0, kCSSUnitPixels, 0}, "", "auto 12px"},
      {{0, 12.0, kCSSUnitPixels, 0}, "Top='", "Top='12px"},   // appended to what is there
      {{kCSSAuto, 0.0, kCSSUnitNone, 0}, "Left='", "Left='auto"},
      {{0, 1e300, kCSSUnitPixels, 0}, "", "2147483647px"},    // kept within 32 bits
      {{0, nan, kCSSUnitPixels, 0}, "", "0px"},
  };
  for (const auto& c : cases) {
    char buf[64];
    std::strcpy(buf, c.prefix);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatCSSLength(c.length, buf, sizeof buf), kRTOk);
    EXPECT_STREQ(buf, c.text);
  }
}

TEST(FormatCSSLength, KeepsWithinTheCapacity) {
  // "Top=" and the terminator take five of the eight bytes, so three digits fit. The cut text
  // stays in the buffer and the status reports the loss.
  char buf[8] = "Top=";
  EXPECT_EQ(FormatCSSLength({0, 12345.0, kCSSUnitPixels, 0}, buf, sizeof buf), kRTNoMemory);
  EXPECT_STREQ(buf, "Top=123");

  char exact[5] = "";
  EXPECT_EQ(FormatCSSLength({0, 12.0, kCSSUnitPixels, 0}, exact, sizeof exact), kRTOk);
  EXPECT_STREQ(exact, "12px");

  // With no terminator inside the capacity there is no place to append, so the call is refused and
  // the buffer left alone. The check uses memcmp because a string compare would read past the
  // array.
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(FormatCSSLength({0, 1.0, kCSSUnitPixels, 0}, unterminated, sizeof unterminated), kRTBadArgument);
  EXPECT_EQ(std::memcmp(unterminated, "abcd", 4), 0);
  EXPECT_EQ(FormatCSSLength({0, 1.0, kCSSUnitPixels, 0}, nullptr, 10), kRTBadArgument);
}

TEST(FormatCSSLength, ParsesBackWhatItWrites) {
  // These lengths are whole numbers, or whole inches for twips, because the formatter drops
  // fractions: 2.5em would come back as 2em.
  const CSSLength_Info lengths[] = {
      {0, 2880.0, kCSSUnitTwips, 0}, {0, 12.0, kCSSUnitPixels, 0}, {0, 50.0, kCSSUnitPercent, 0},
      {0, 2.0, kCSSUnitEm, 0},       {0, 3.0, kCSSUnitEx, 0},      {0, 4.0, kCSSUnitCh, 0},
      {kCSSAuto, 0.0, kCSSUnitNone, 0},
  };
  for (const auto& original : lengths) {
    char buf[64] = "";
    ASSERT_EQ(FormatCSSLength(original, buf, sizeof buf), kRTOk);
    SCOPED_TRACE(buf);
    // Parsing "auto" leaves length and unit as they were, so the zeroed start is what makes them
    // match the original.
    CSSLength_Info back{};
    ParseCSSLength(&back, buf, 0);
    EXPECT_EQ(back.Flags, original.Flags);
    EXPECT_DOUBLE_EQ(back.Length, original.Length);
    EXPECT_EQ(back.Units, original.Units);
  }
}

TEST(CSSLengthRecord, ReadsAndWritesTheTwelveBytes) {
  // Flags 1, Length 1.5 (0x3FF8000000000000), Units 2, Reserved 0.
  const uint8_t bytes[kCSSLengthSize] = {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x02, 0x00};
  CSSLength_Info len{};
  ASSERT_TRUE(ReadCSSLength(bytes, sizeof bytes, &len));
  EXPECT_EQ(len.Flags, kCSSAuto);
  EXPECT_DOUBLE_EQ(len.Length, 1.5);
  EXPECT_EQ(len.Units, kCSSUnitPixels);
  EXPECT_EQ(len.Reserved, 0);

  uint8_t out[kCSSLengthSize + 1];
  std::memset(out, 0xAA, sizeof out);
  ASSERT_TRUE(WriteCSSLength(len, out, kCSSLengthSize));
  EXPECT_EQ(std::memcmp(out, bytes, kCSSLengthSize), 0);
  EXPECT_EQ(out[kCSSLengthSize], 0xAA);  // nothing past the record

  EXPECT_FALSE(ReadCSSLength(bytes, kCSSLengthSize - 1, &len));
  EXPECT_FALSE(WriteCSSLength(len, out, kCSSLengthSize - 1));
  EXPECT_FALSE(ReadCSSLength(nullptr, kCSSLengthSize, &len));
}

struct NumberCase {
  const char* text;
  double value;
};

TEST(LeadingDecimalNumber, ReadsSignDigitsPointAndExponent) {
  // An exponent counts only when digits follow it, so "2e+" is 2. Words such as "inf" and hex
  // notation, which strtod accepts, give 0 here; "0x10" stops at the x. A number too large for a
  // double gives 0, not infinity.
  const NumberCase cases[] = {
      {"1.5", 1.5},    {"1.5cm", 1.5}, {"-0.25", -0.25}, {"+2", 2.0},   {".5in", 0.5}, {"3.", 3.0},
      {"2e2px", 200},  {"2e", 2.0},    {"2e+", 2.0},     {"1E-1", 0.1}, {"  7", 7.0},  {"x1", 0.0},
      {"-", 0.0},      {".", 0.0},     {"", 0.0},        {"inf", 0.0},  {"nan", 0.0},  {"0x10", 0.0},
      {"1e999", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(LeadingDecimalNumber(c.text), c.value);
  }
  EXPECT_DOUBLE_EQ(LeadingDecimalNumber(nullptr), 0.0);
}

}  // namespace

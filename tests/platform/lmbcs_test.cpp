#include "platform/lmbcs.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using plat::Status;

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// How many bytes ICU's LMBCS-1 decoder takes for the first character of the text: the source offset
// of the second UTF-16 unit it writes (the text ends in plain letters, so there always is one).
size_t IcuFirstCharLength(const std::string& text) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open("LMBCS-1", &err);
  EXPECT_TRUE(U_SUCCESS(err));
  UChar out[32];
  int32_t offsets[32];
  UChar* target = out;
  const char* source = text.data();
  ucnv_toUnicode(cnv, &target, out + 32, &source, text.data() + text.size(), offsets, true, &err);
  ucnv_close(cnv);
  EXPECT_TRUE(U_SUCCESS(err));
  EXPECT_GE(target - out, 2);
  return static_cast<size_t>(offsets[1]);
}

// --- Structure ---------------------------------------------------------------------------------

TEST(LmbcsStructure, CharLengthAgreesWithIcuForEveryLeadByte) {
  const int follows[] = {0x00, 0x01, 0x14, 0x20, 0x41, 0x7F, 0x80, 0x82, 0xA4, 0xD8, 0xF6, 0xFF};
  for (int lead = 0; lead < 256; ++lead) {
    for (int second : follows) {
      for (int third : {0x41, 0x86, 0x00}) {
        const std::string text = Bytes({lead, second, third, 'Z', 'Z', 'Z'});
        const size_t icu = IcuFirstCharLength(text);
        EXPECT_EQ(plat::LmbcsCharLength(U8(text), text.size()), icu) << Hex(text);
        EXPECT_EQ(plat::LmbcsIsLeadByte(static_cast<uint8_t>(lead)), icu > 1) << Hex(text);
      }
    }
  }
}

TEST(LmbcsStructure, CharLengthByLeadByte) {
  struct Case {
    int lead;
    size_t length;
  };
  const Case cases[] = {
      {0x00, 1}, {0x01, 2}, {0x02, 2}, {0x06, 2}, {0x07, 1}, {0x08, 2}, {0x09, 1}, {0x0A, 1},
      {0x0B, 2}, {0x0C, 1}, {0x0D, 1}, {0x0E, 1}, {0x0F, 2}, {0x10, 3}, {0x11, 3}, {0x12, 3},
      {0x13, 3}, {0x14, 3}, {0x15, 1}, {0x19, 1}, {0x1F, 1}, {0x20, 1}, {0x41, 1}, {0x7F, 1},
      {0x80, 1}, {0x82, 1}, {0xFF, 1},
  };
  for (const Case& c : cases) {
    const std::string text = Bytes({c.lead, 0x82, 0x82, 0x82});
    EXPECT_EQ(plat::LmbcsCharLength(U8(text), text.size()), c.length) << std::hex << c.lead;
  }
}

TEST(LmbcsStructure, CharLengthNeverPassesTheText) {
  const std::string euro = Bytes({0x14, 0x20, 0xAC});
  EXPECT_EQ(plat::LmbcsCharLength(U8(euro), 3), 3u);
  EXPECT_EQ(plat::LmbcsCharLength(U8(euro), 2), 2u);
  EXPECT_EQ(plat::LmbcsCharLength(U8(euro), 1), 1u);
  EXPECT_EQ(plat::LmbcsCharLength(U8(euro), 0), 0u);
  EXPECT_EQ(plat::LmbcsCharLength(nullptr, 5), 0u);
}

TEST(LmbcsStructure, CharCountAndPrefixLength) {
  struct Case {
    std::string text;
    size_t count;
    size_t firstTwo;  // bytes of the first two characters
  };
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 3, 2},
      {Bytes({'c', 'a', 'f', 0x82}), 4, 2},
      {Bytes({0x14, 0x20, 0xAC, 0x03, 0x80, 'x'}), 3, 5},
      {Bytes({0x01, 0x07, 0x10, 0x92, 0x86, 0x11, 0xB0, 0xA1, 0x00, 0x0D, 0x0A}), 6, 5},
      {Bytes({'a', 0x14, 0x20}), 2, 3},  // cut short at the end
      {Bytes({0x07, 0x1A, 0x19}), 3, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::LmbcsCharCount(c.text.data(), c.text.size()), c.count) << Hex(c.text);
    EXPECT_EQ(plat::LmbcsPrefixLength(c.text.data(), c.text.size(), 2), c.firstTwo) << Hex(c.text);
    EXPECT_EQ(plat::LmbcsPrefixLength(c.text.data(), c.text.size(), 100), c.text.size());
  }
  EXPECT_EQ(plat::LmbcsCharCount(nullptr, 4), 0u);
}

// --- Decoding ----------------------------------------------------------------------------------

TEST(LmbcsDecode, EveryGroupForm) {
  struct Case {
    std::string bytes;
    char32_t expected;
  };
  const Case cases[] = {
      {Bytes({0x14, 0x20, 0xAC}), 0x20AC},  // euro, Unicode group
      {Bytes({0x03, 0x80}), 0x20AC},        // euro, group 3
      {Bytes({0x01, 0x07}), 0x2022},        // bullet
      {Bytes({0x01, 0x28}), 0x2026},        // horizontal ellipsis
      {Bytes({0x01, 0x76}), 0x2122},        // trade mark
      {Bytes({0x82}), 0x00E9},              // e acute, code page 850
      {Bytes({0x9F}), 0x0192},              // f hook
      {Bytes({0xFF}), 0x00A0},              // no-break space
      {Bytes({0x14, 0x00, 0xE9}), 0x00E9},  // e acute, Unicode group
      {Bytes({0x14, 0xF6, 0x20}), 0x2000},  // Unicode group with the zero low byte moved first
      {Bytes({0x02, 0xA4}), 0x0391},        // Greek capital alpha
      {Bytes({0x05, 0xC0}), 0x0410},        // Cyrillic capital A
      {Bytes({0x06, 0xA4}), 0x0104},        // A ogonek
      {Bytes({0x08, 0xF0}), 0x011F},        // g breve
      {Bytes({0x0B, 0xA1}), 0x0E01},        // Thai ko kai
      {Bytes({0x04, 0xC7}), 0x0627},        // Arabic alef
      {Bytes({0x0F, 0x21}), 0x0001},        // a control character
      {Bytes({0x10, 0x92, 0x86}), 0x4E2D},  // Japanese group
      {Bytes({0x10, 0x10, 0xA4}), 0xFF64},  // Japanese group, single-byte character
      {Bytes({0x11, 0xB0, 0xA1}), 0xAC00},  // Korean group
      {Bytes({0x13, 0xD6, 0xD0}), 0x4E2D},  // simplified Chinese group
      {Bytes({'A'}), 'A'},
      {Bytes({0x09}), 0x09},
      {Bytes({0x00}), 0x00},
      {Bytes({0x07}), 0xFFFD},              // stands for nothing
      {Bytes({0x14, 0x20}), 0xFFFD},        // cut short
  };
  for (const Case& c : cases) {
    size_t used = 99;
    EXPECT_EQ(plat::LmbcsDecodeChar(U8(c.bytes), c.bytes.size(), &used), c.expected) << Hex(c.bytes);
    EXPECT_EQ(used, c.bytes.size()) << Hex(c.bytes);
    EXPECT_EQ(plat::LmbcsDecode(c.bytes), std::u32string(1, c.expected)) << Hex(c.bytes);
  }
  size_t used = 99;
  EXPECT_EQ(plat::LmbcsDecodeChar(U8(cases[0].bytes), 0, &used), 0u);
  EXPECT_EQ(used, 0u);
}

TEST(LmbcsDecode, DecodeCharReadsOnlyItsOwnBytes) {
  const std::string text = Bytes({0x03, 0x80, 'x'});
  size_t used = 0;
  EXPECT_EQ(plat::LmbcsDecodeChar(U8(text), text.size(), &used), 0x20ACu);
  EXPECT_EQ(used, 2u);
  EXPECT_EQ(plat::LmbcsDecodeChar(U8(text) + used, text.size() - used, &used), U'x');
}

TEST(LmbcsDecode, SurrogatePairJoinsInTextDecoding) {
  const std::string text = Bytes({0x14, 0xD8, 0x3D, 0x14, 0xDE, 0x00, 'a'});
  EXPECT_EQ(plat::LmbcsDecode(text), std::u32string(U"\U0001F600a"));
  EXPECT_EQ(plat::LmbcsCharCount(text.data(), text.size()), 3u);
}

// A bounded copy takes whole characters: a character beyond the basic plane is its two surrogate
// halves, kept or left together, in either form of the low half (a zero low byte written F6). A half
// without its partner is a character of its own.
TEST(LmbcsStructure, FitLengthKeepsASurrogatePairWhole) {
  const std::string pair = Bytes({0x14, 0xD8, 0x3D, 0x14, 0xDE, 0x00});   // U+1F600
  const std::string f6 = Bytes({0x14, 0xD8, 0x3D, 0x14, 0xF6, 0xDE});     // U+1F600, the zero-byte form
  const std::string other = Bytes({0x14, 0xD8, 0x3C, 0x14, 0xDF, 0x89});  // U+1F389
  const std::string lone = Bytes({0x14, 0xD8, 0x3D});                     // a high half alone
  struct Case {
    std::string text;
    size_t limit;
    size_t fit;
  };
  const Case cases[] = {
      {"ab" + pair, 4, 2},           {"ab" + pair, 7, 2},         {"ab" + pair, 8, 8},
      {"ab" + f6 + "c", 7, 2},       {"ab" + f6 + "c", 8, 8},     {"ab" + f6 + "c", 9, 9},
      {other + other, 11, 6},        {other + other, 12, 12},     {lone + "a", 3, 3},
      {lone + lone + pair, 7, 6},    {lone + lone + pair, 12, 12}, {pair, 5, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::LmbcsFitLength(c.text.data(), c.text.size(), c.limit), c.fit) << Hex(c.text) << " " << c.limit;
  // 4,092 letters and U+1F600 (as the UTF-8 of a page becomes LMBCS) cut to 4,095 bytes: the letters.
  const std::string text = plat::Utf8ToLmbcs(std::string(4092, 'a') + "\xF0\x9F\x98\x80");
  ASSERT_EQ(text.size(), 4098u);
  EXPECT_EQ(plat::LmbcsFitLength(text.data(), text.size(), 4095), 4092u);
  EXPECT_EQ(plat::LmbcsFitLength(text.data(), text.size(), 4098), 4098u);
}

// The converter writes a Unicode-group unit whose low byte is zero as F6 and its high byte (no zero
// byte, which ends host text, stands in text): every reader of the group reads that unit, so the
// characters beyond the BMP whose low surrogate ends in 00 come back as they went in.
TEST(LmbcsDecode, UnitsWithAZeroLowByteAreReadAsTheConverterWritesThem) {
  const struct {
    char32_t Char;
    const char* Utf8;
    char16_t High, Low;
  } cases[] = {
      {0x10000, "\xF0\x90\x80\x80", 0xD800, 0xDC00},  {0x1F600, "\xF0\x9F\x98\x80", 0xD83D, 0xDE00},
      {0x20000, "\xF0\xA0\x80\x80", 0xD840, 0xDC00},  {0x10FC00, "\xF4\x8F\xB0\x80", 0xDBFF, 0xDC00},
      {0x1F389, "\xF0\x9F\x8E\x89", 0xD83C, 0xDF89},  {0x1F60A, "\xF0\x9F\x98\x8A", 0xD83D, 0xDE0A},
      {0x1F44D, "\xF0\x9F\x91\x8D", 0xD83D, 0xDC4D},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.Utf8));
    const std::string lmbcs = plat::Utf8ToLmbcs(std::string("a") + c.Utf8 + "b");
    ASSERT_EQ(8u, lmbcs.size()) << Hex(lmbcs);
    EXPECT_EQ(std::string::npos, lmbcs.find('\0')) << Hex(lmbcs);
    ASSERT_EQ(0x14, lmbcs[1]);
    ASSERT_EQ(0x14, lmbcs[4]);
    EXPECT_EQ(c.High, plat::LmbcsUnicodeUnit(U8(lmbcs) + 1));
    EXPECT_EQ(c.Low, plat::LmbcsUnicodeUnit(U8(lmbcs) + 4));
    EXPECT_EQ(char32_t{c.Low}, plat::LmbcsDecodeChar(U8(lmbcs) + 4, 3, nullptr));
    EXPECT_EQ(std::u32string({U'a', c.Char, U'b'}), plat::LmbcsDecode(lmbcs));
    EXPECT_EQ(std::string("a") + c.Utf8 + "b", plat::LmbcsToUtf8(lmbcs));
  }
  // The form with the zero byte reads the same.
  EXPECT_EQ(0xDE00, plat::LmbcsUnicodeUnit(U8(Bytes({0x14, 0xDE, 0x00}))));
  // A character of the Basic Multilingual Plane written so.
  EXPECT_EQ(U"\u4E00", plat::LmbcsDecode(Bytes({0x14, 0xF6, 0x4E})));
  EXPECT_EQ(0x4E00u, plat::LmbcsDecodeChar(U8(Bytes({0x14, 0xF6, 0x4E})), 3, nullptr));
}

TEST(LmbcsDecode, EncodedTextDecodesToTheSameCharacters) {
  const std::u32string texts[] = {
      U"",
      U"Plain ASCII, tabs\tand\r\nline ends.",
      U"caf\u00E9 \u00FC\u00DF \u00A9 \u00BD",
      U"price 12\u20AC \u2022 \u2026 \u2122",
      U"\u0391\u03B2\u03B3 \u0416\u0438\u0437\u043D\u044C \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627",
      U"\u4E2D\u6587 \u65E5\u672C\u8A9E\u3042 \uD55C\uAE00 \uFF64",
      U"mixed A\u00E9\u20AC\u0391\u0416\u4E2D\U0001F600\u0E01 end",
      U"controls \x01\x07\x1B\x7F and \u0080\u009F",
  };
  for (const std::u32string& text : texts) {
    const std::string lmbcs = plat::LmbcsEncode(text);
    EXPECT_EQ(plat::LmbcsDecode(lmbcs), text);
    std::u32string stepwise;
    for (size_t i = 0; i < lmbcs.size();) {
      size_t used = 0;
      stepwise.push_back(plat::LmbcsDecodeChar(U8(lmbcs) + i, lmbcs.size() - i, &used));
      ASSERT_GT(used, 0u);
      i += used;
    }
    EXPECT_EQ(plat::LmbcsCharCount(lmbcs.data(), lmbcs.size()), stepwise.size());
    EXPECT_EQ(plat::LmbcsDecode(plat::Utf8ToLmbcs(plat::LmbcsToUtf8(lmbcs))), text);
  }
}

TEST(LmbcsDecode, EncodingPicksItsOwnGroups) {
  EXPECT_EQ(plat::LmbcsEncode(U"\u20AC"), Bytes({0x03, 0x80}));
  EXPECT_EQ(plat::LmbcsEncode(U"\u00E9"), Bytes({0x82}));
  EXPECT_EQ(plat::LmbcsEncode(U"\u2022"), Bytes({0x03, 0x95}));
  EXPECT_EQ(plat::LmbcsEncode(U"\u20A1"), Bytes({0x14, 0x20, 0xA1}));
  EXPECT_EQ(plat::Utf8ToLmbcs("a\xE2\x82\xAC"), Bytes({'a', 0x03, 0x80}));
}

// --- Word characters ---------------------------------------------------------------------------

TEST(LmbcsWordChar, LettersAndDigitsOfAnyScript) {
  struct Case {
    std::string bytes;
    bool word;
  };
  const Case cases[] = {
      {"a", true},
      {"Z", true},
      {"7", true},
      {Bytes({0x82}), true},              // e acute
      {Bytes({0x02, 0xA4}), true},        // Greek alpha
      {Bytes({0x05, 0xC0}), true},        // Cyrillic A
      {Bytes({0x10, 0x92, 0x86}), true},  // CJK ideograph
      {Bytes({0x14, 0x03, 0x01}), true},  // combining acute
      {"_", false},
      {" ", false},
      {"-", false},
      {".", false},
      {Bytes({0x00}), false},
      {Bytes({0x09}), false},
      {Bytes({0x03, 0x80}), false},  // euro
      {Bytes({0x01, 0x07}), false},  // bullet
      {Bytes({0xFF}), false},        // no-break space
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::LmbcsIsWordChar(U8(c.bytes), c.bytes.size()), c.word) << Hex(c.bytes);
}

// --- Comparison --------------------------------------------------------------------------------

constexpr unsigned kNone = 0;
constexpr unsigned kCase = plat::kCompareCaseInsensitive;
constexpr unsigned kAccent = plat::kCompareAccentInsensitive;
constexpr unsigned kBoth = kCase | kAccent;

TEST(LmbcsCompare, CharactersInAnyGroupForm) {
  struct Case {
    std::string a;
    std::string b;
    unsigned flags;
    int expected;  // sign
  };
  const std::string eAcute850 = Bytes({0x82});
  const std::string eAcuteUni = Bytes({0x14, 0x00, 0xE9});
  const std::string capEAcute = Bytes({0x90});  // E acute in code page 850
  const Case cases[] = {
      {Bytes({0x14, 0x20, 0xAC}), Bytes({0x03, 0x80}), kNone, 0},
      {eAcute850, eAcuteUni, kNone, 0},
      {"E", eAcute850, kNone, -1},
      {"E", eAcute850, kCase, -1},
      {"E", eAcute850, kAccent, -1},  // E against e
      {"E", eAcute850, kBoth, 0},
      {"E", eAcuteUni, kBoth, 0},
      {"e", eAcuteUni, kAccent, 0},
      {capEAcute, eAcuteUni, kCase, 0},
      {capEAcute, eAcuteUni, kNone, -1},
      {capEAcute, "e", kBoth, 0},
      {"a", "B", kNone, 1},
      {"a", "B", kCase, -1},
      {"A", "a", kCase, 0},
      {Bytes({0x02, 0xA4}), Bytes({0x02, 0xD6}), kCase, 0},  // Alpha, alpha
      {Bytes({0x05, 0xC0}), Bytes({0x05, 0xE0}), kCase, 0},  // Cyrillic A, a
      {Bytes({0x05, 0xC0}), Bytes({0x05, 0xE0}), kNone, -1},
      {Bytes({0x06, 0xA4}), "a", kBoth, 0},                  // A ogonek
      {Bytes({0x11, 0xB0, 0xA1}), Bytes({0x14, 0xAC, 0x00}), kBoth, 0},  // Hangul stays itself
      {Bytes({0x14, 0x03, 0x01}), Bytes({0x14, 0x03, 0x00}), kAccent, 0},  // lone accents
      {Bytes({0x14, 0x03, 0x01}), Bytes({0x14, 0x03, 0x00}), kNone, 1},
      {"x", "", kNone, 1},
      {"", "x", kBoth, -1},
      {"", "", kNone, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::LmbcsCompareChar(U8(c.a), c.a.size(), U8(c.b), c.b.size(), c.flags), c.expected)
        << Hex(c.a) << "vs " << Hex(c.b) << "flags " << c.flags;
    EXPECT_EQ(plat::LmbcsCompareChar(U8(c.b), c.b.size(), U8(c.a), c.a.size(), c.flags), -c.expected)
        << Hex(c.b) << "vs " << Hex(c.a) << "flags " << c.flags;
  }
}

TEST(LmbcsCompare, CharCompareLooksAtOneCharacterOnly) {
  const std::string a = Bytes({0x82, 'x'});
  const std::string b = Bytes({0x14, 0x00, 0xE9, 'y'});
  EXPECT_EQ(plat::LmbcsCompareChar(U8(a), a.size(), U8(b), b.size(), kNone), 0);
}

TEST(LmbcsCompare, Texts) {
  struct Case {
    std::string a;
    std::string b;
    unsigned flags;
    bool equal;
  };
  const Case cases[] = {
      {"", "", kNone, true},
      {"Hello", "Hello", kNone, true},
      {"Hello", "hello", kNone, false},
      {"Hello", "hELLO", kCase, true},
      {"Hello", "Hell", kBoth, false},
      {Bytes({'c', 'a', 'f', 0x82}), Bytes({'c', 'a', 'f', 0x14, 0x00, 0xE9}), kNone, true},
      {Bytes({'C', 'A', 'F', 0x90}), "cafe", kBoth, true},
      {Bytes({'C', 'A', 'F', 0x90}), "cafe", kCase, false},
      {Bytes({'c', 'a', 'f', 0x82}), "cafe", kAccent, true},
      {Bytes({'c', 'a', 'f', 'e', 0x14, 0x03, 0x01}), Bytes({'c', 'a', 'f', 0x82}), kAccent, true},
      {Bytes({'c', 'a', 'f', 'e', 0x14, 0x03, 0x01}), Bytes({'c', 'a', 'f', 0x82}), kNone, false},
      {Bytes({'1', 0x14, 0x20, 0xAC}), Bytes({'1', 0x03, 0x80}), kNone, true},
      {Bytes({'S', 'T', 'R', 0x05, 0xC0}), Bytes({'s', 't', 'r', 0x05, 0xE0}), kCase, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::LmbcsTextEqual(c.a, c.b, c.flags), c.equal) << Hex(c.a) << "vs " << Hex(c.b);
    EXPECT_EQ(plat::LmbcsCompareText(c.a, c.b, c.flags) == 0, c.equal) << Hex(c.a) << "vs " << Hex(c.b);
  }
  EXPECT_LT(plat::LmbcsCompareText("abc", "abd", kNone), 0);
  EXPECT_GT(plat::LmbcsCompareText("abc", "ab", kNone), 0);
  EXPECT_LT(plat::LmbcsCompareText("ABC", "abd", kCase), 0);
}

// --- Translation -------------------------------------------------------------------------------

std::string Translate(uint16_t from, uint16_t to, const std::string& src, Status expected = plat::kOK) {
  char buf[256];
  std::memset(buf, 0x5A, sizeof buf);
  size_t len = 999;
  EXPECT_EQ(plat::TranslateText(from, to, src.data(), src.size(), buf, sizeof buf, &len), expected) << Hex(src);
  EXPECT_LE(len, sizeof buf);
  return std::string(buf, len);
}

TEST(LmbcsTranslate, BetweenCharacterSets) {
  struct Case {
    uint16_t from;
    uint16_t to;
    std::string src;
    std::string expected;
  };
  const Case cases[] = {
      {256, 171, Bytes({'c', 'a', 'f', 0x82}), "caf\xC3\xA9"},
      {256, 171, Bytes({0x14, 0x20, 0xAC, 0x03, 0x80}), "\xE2\x82\xAC\xE2\x82\xAC"},
      {256, 32, Bytes({'c', 'a', 'f', 0x82}), "caf\xE9"},
      {256, 32, Bytes({'1', 0x14, 0x20, 0xAC}), "1?"},  // no euro in ISO-8859-1
      {256, 31, Bytes({'a', 0x82}), "a?"},
      {256, 160, Bytes({'c', 0x82, 0x14, 0x20, 0xAC}), Bytes({'c', 0, 0xE9, 0, 0xAC, 0x20})},
      {256, 82, Bytes({0x03, 0x80, 0x82}), Bytes({0x80, 0xE9})},
      {256, 81, Bytes({0x05, 0xC0}), Bytes({0xC0})},
      {256, 3308, Bytes({0x05, 0xC0}), Bytes({0xE1})},  // KOI8-R
      {256, 36, Bytes({0x05, 0xC0}), Bytes({0xB0})},    // ISO-8859-5
      {256, 38, Bytes({0x02, 0xA4}), Bytes({0xC1})},    // ISO-8859-7
      {256, 28, Bytes({0x10, 0x92, 0x86}), Bytes({0x92, 0x86})},  // Shift_JIS
      {256, 3303, Bytes({0x11, 0xB0, 0xA1}), Bytes({0xB0, 0xA1})},  // EUC-KR
      {256, 144, Bytes({0x0B, 0xA1}), Bytes({0xA1})},   // Thai
      {256, 64, "A1", Bytes({0xC1, 0xF1})},             // EBCDIC
      {256, 256, Bytes({0x14, 0x20, 0xAC}), Bytes({0x03, 0x80})},
      {171, 256, "caf\xC3\xA9", Bytes({'c', 'a', 'f', 0x82})},
      {32, 256, "caf\xE9", Bytes({'c', 'a', 'f', 0x82})},
      {160, 256, Bytes({'c', 0, 0xE9, 0, 0xAC, 0x20}), Bytes({'c', 0x82, 0x03, 0x80})},
      {82, 256, Bytes({0x80}), Bytes({0x03, 0x80})},
      {170, 171, "+AOk-", "\xC3\xA9"},                // UTF-7
      {171, 170, "\xC3\xA9", "+AOk-"},
      {171, 32, "a\xFF" "b", "a?b"},                  // undecodable input is replaced
      {256, 171, "", ""},
      {256, 171, Bytes({'a', 0x00, 'b'}), Bytes({'a', 0x00, 'b'})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Translate(c.from, c.to, c.src), c.expected) << c.from << " -> " << c.to << ": " << Hex(c.src);
    std::string viaString;
    EXPECT_EQ(plat::TranslateString(c.from, c.to, c.src, &viaString), plat::kOK);
    EXPECT_EQ(viaString, c.expected);
  }
}

TEST(LmbcsTranslate, EveryKnownCharsetRoundTripsPlainText) {
  const uint16_t numbers[] = {256, 257, 258, 171, 170, 160, 32, 31, 80,   81,   82,   33,   34,   35,
                              36,  37,  38,  39,  40,  3303, 26, 27, 28,  23,   3276, 3301, 3302, 3304,
                              3306, 3307, 3308, 3309, 3310, 3311, 3356, 3357, 3072, 144, 64};
  const std::string text = "Hello, World 123";
  for (uint16_t number : numbers) {
    ASSERT_NE(plat::CharsetConverterName(number), nullptr) << number;
    std::string there, back;
    ASSERT_EQ(plat::TranslateString(plat::kCharsetLmbcs, number, text, &there), plat::kOK) << number;
    ASSERT_EQ(plat::TranslateString(number, plat::kCharsetLmbcs, there, &back), plat::kOK) << number;
    EXPECT_EQ(back, text) << number;
  }
}

TEST(LmbcsTranslate, MixedTextRoundTripsThroughUnicodeForms) {
  const std::string lmbcs = plat::LmbcsEncode(U"A\u00E9\u20AC\u0391\u0416\u4E2D\U0001F600\uD55C z");
  for (uint16_t number : {plat::kCharsetUtf8, plat::kCharsetUtf7, plat::kCharsetUnicode}) {
    std::string there, back;
    ASSERT_EQ(plat::TranslateString(plat::kCharsetLmbcs, number, lmbcs, &there), plat::kOK);
    ASSERT_EQ(plat::TranslateString(number, plat::kCharsetLmbcs, there, &back), plat::kOK);
    EXPECT_EQ(back, lmbcs) << number;
  }
}

TEST(LmbcsTranslate, UnknownCharsetAndBadArguments) {
  char buf[8];
  size_t len = 7;
  EXPECT_EQ(plat::TranslateText(9999, 171, "a", 1, buf, sizeof buf, &len), plat::kErrBadCharset);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(plat::TranslateText(256, 0, "a", 1, buf, sizeof buf, &len), plat::kErrBadCharset);
  EXPECT_EQ(plat::TranslateText(256, 3299, "a", 1, buf, sizeof buf, &len), plat::kErrBadCharset);  // base64
  EXPECT_EQ(plat::TranslateText(256, 171, nullptr, 1, buf, sizeof buf, &len), plat::kErrBadArgument);
  EXPECT_EQ(plat::TranslateText(256, 171, "a", 1, nullptr, 4, &len), plat::kErrBadArgument);
  EXPECT_EQ(plat::TranslateText(256, 171, nullptr, 0, buf, sizeof buf, &len), plat::kOK);
  EXPECT_EQ(len, 0u);
  std::string out = "old";
  EXPECT_EQ(plat::TranslateString(1, 171, "a", &out), plat::kErrBadCharset);
  EXPECT_EQ(out, "");
  EXPECT_EQ(plat::TranslateString(256, 171, "a", nullptr), plat::kErrBadArgument);
  EXPECT_EQ(plat::CharsetConverterName(9999), nullptr);
  EXPECT_STREQ(plat::CharsetConverterName(256), "LMBCS-1");
}

TEST(LmbcsTranslate, TooSmallWritesWholeCharactersOnly) {
  struct Case {
    uint16_t from;
    uint16_t to;
    std::string src;
    size_t cap;
    std::string written;
  };
  const Case cases[] = {
      {256, 171, Bytes({'a', 'b', 0x14, 0x20, 0xAC}), 4, "ab"},  // the euro needs three bytes
      {256, 171, Bytes({'a', 'b', 0x14, 0x20, 0xAC}), 5, "ab\xE2\x82\xAC"},
      {256, 171, "abc", 0, ""},
      {256, 160, Bytes({'a', 'b'}), 3, Bytes({'a', 0})},
      {256, 160, Bytes({0x14, 0xD8, 0x3D, 0x14, 0xDE, 0x00}), 3, ""},  // a surrogate pair stays whole
      {171, 256, "\xE2\x82\xAC\xE2\x82\xAC", 3, Bytes({0x03, 0x80})},
      {171, 256, "ab\xE4\xB8\xAD", 4, "ab"},
      // A stateful set ends in its initial state even when cut.
      {171, 3276, "\xE6\x97\xA5\xE6\x9C\xAC" "abc", 9, Bytes({0x1B, '$', 'B', 0x46, 0x7C, 0x1B, '(', 'B'})},
      {171, 3276, "\xE6\x97\xA5\xE6\x9C\xAC" "abc", 12,
       Bytes({0x1B, '$', 'B', 0x46, 0x7C, 0x4B, 0x5C, 0x1B, '(', 'B', 'a', 'b'})},
  };
  for (const Case& c : cases) {
    std::vector<char> buf(c.cap + 4, 'Z');
    size_t len = 999;
    const Status status = plat::TranslateText(c.from, c.to, c.src.data(), c.src.size(), buf.data(), c.cap, &len);
    std::string full;
    plat::TranslateString(c.from, c.to, c.src, &full);
    EXPECT_EQ(status, full.size() <= c.cap ? plat::kOK : plat::kErrBufferTooSmall) << Hex(c.src) << c.cap;
    EXPECT_EQ(std::string(buf.data(), len), c.written) << Hex(c.src) << c.cap;
    for (size_t i = c.cap; i < buf.size(); ++i) EXPECT_EQ(buf[i], 'Z') << "overrun at " << i;
  }
  size_t len = 999;
  EXPECT_EQ(plat::TranslateText(256, 171, "abc", 3, nullptr, 0, &len), plat::kErrBufferTooSmall);
  EXPECT_EQ(len, 0u);
}

// Words of two scripts side by side, repeated to lengths below and above 4 KB and past 64 KB. Into
// LMBCS and back every character comes through, by each road in: the strings, the bounded buffer (with
// room for all of it, and with room for half, which takes whole characters), and the characters.
TEST(LmbcsTranslate, MixedScriptsOfAnyLengthComeBack) {
  const struct {
    const char* Name;
    const char* Words;  // UTF-8, ending in a blank
  } mixes[] = {
      {"Cyrillic and Chinese", "Привет 你好 "},
      {"Greek and Chinese", "Καλημέρα 世界 "},
      {"Cyrillic and Korean", "Здравствуйте 안녕하세요 "},
      {"Greek and Japanese", "Ελλάδα こんにちは 日本語 "},
      {"Latin and Chinese", "Grüße 你好 "},
      {"Hebrew and Japanese", "שלום カタカナ "},
      {"Thai and Cyrillic", "สวัสดี Мир "},
      {"Chinese and emoji", "中文 \xF0\x9F\x98\x80 "},
  };
  for (const auto& mix : mixes) {
    for (const size_t bytes : {2000u, 4300u, 9000u, 70000u}) {
      const std::string words = mix.Words;
      std::string utf8;
      while (utf8.size() < bytes) utf8 += words;
      SCOPED_TRACE(std::string(mix.Name) + ", " + std::to_string(utf8.size()) + " bytes");
      std::string lmbcs = "stale", back = "stale";
      ASSERT_EQ(plat::TranslateString(plat::kCharsetUtf8, plat::kCharsetLmbcs, utf8, &lmbcs), plat::kOK);
      ASSERT_EQ(plat::TranslateString(plat::kCharsetLmbcs, plat::kCharsetUtf8, lmbcs, &back), plat::kOK);
      EXPECT_TRUE(back == utf8);
      EXPECT_TRUE(plat::Utf8ToLmbcs(utf8) == lmbcs);
      EXPECT_TRUE(plat::LmbcsToUtf8(plat::LmbcsEncode(plat::LmbcsDecode(lmbcs))) == utf8);

      std::vector<char> room(lmbcs.size() + 1, 'Z');
      size_t length = 0;
      EXPECT_EQ(plat::TranslateText(plat::kCharsetUtf8, plat::kCharsetLmbcs, utf8.data(), utf8.size(), room.data(),
                                    lmbcs.size(), &length),
                plat::kOK);
      EXPECT_EQ(room[lmbcs.size()], 'Z');
      EXPECT_TRUE(plat::LmbcsToUtf8(std::string(room.data(), length)) == utf8);

      const size_t half = lmbcs.size() / 2;
      EXPECT_EQ(plat::TranslateText(plat::kCharsetUtf8, plat::kCharsetLmbcs, utf8.data(), utf8.size(), room.data(),
                                    half, &length),
                plat::kErrBufferTooSmall);
      ASSERT_LE(length, half);
      EXPECT_GT(length, half - 7);  // at most one character of two Unicode-group halves short
      const std::string taken = plat::LmbcsToUtf8(std::string(room.data(), length));
      EXPECT_FALSE(taken.empty());
      EXPECT_TRUE(utf8.compare(0, taken.size(), taken) == 0);
    }
  }
}

}  // namespace

namespace {

// Plain ASCII between UTF-8 and LMBCS: the bytes the converters give, whole or cut to a capacity,
// and text with any other byte still goes through them.
TEST(LmbcsTranslate, PlainAsciiKeepsItsBytesBetweenUtf8AndLmbcs) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* lmbcs = ucnv_open("LMBCS-1", &error);
  ASSERT_TRUE(U_SUCCESS(error));
  auto throughIcu = [&](const std::string& ascii) {
    std::u16string units(ascii.begin(), ascii.end());
    std::string out(ascii.size() * 3 + 4, '\0');
    UErrorCode e = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(lmbcs, out.data(), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), &e);
    out.resize(U_SUCCESS(e) ? static_cast<size_t>(n) : 0);
    return out;
  };
  std::string every;
  for (int c = 0x20; c < 0x7F; ++c) every.push_back(static_cast<char>(c));
  for (const std::string& text : {std::string(), every, std::string("line one\r\n\tline two\n")}) {
    for (uint16_t lmbcsNumber : {uint16_t{256}, uint16_t{257}, uint16_t{258}}) {
      std::string out = "stale";
      EXPECT_EQ(plat::TranslateString(plat::kCharsetUtf8, lmbcsNumber, text, &out), plat::kOK);
      EXPECT_EQ(out, throughIcu(text));
      EXPECT_EQ(out, text);
      EXPECT_EQ(plat::TranslateString(lmbcsNumber, plat::kCharsetUtf8, text, &out), plat::kOK);
      EXPECT_EQ(out, text);
    }
    std::vector<char> buffer(text.size() + 1, 'Z');
    size_t length = 99;
    const size_t cap = text.size() / 2;
    EXPECT_EQ(plat::TranslateText(plat::kCharsetUtf8, plat::kCharsetLmbcs, text.data(), text.size(), buffer.data(), cap,
                                  &length),
              text.size() <= cap ? plat::kOK : plat::kErrBufferTooSmall);
    EXPECT_EQ(std::string(buffer.data(), length), text.substr(0, cap));
    EXPECT_EQ(buffer[cap], 'Z');
  }
  // A control character, DEL or a byte above ASCII: the converters' own forms.
  std::string out;
  EXPECT_EQ(plat::TranslateString(plat::kCharsetUtf8, plat::kCharsetLmbcs, "a\x01" "b", &out), plat::kOK);
  EXPECT_EQ(out, Bytes({'a', 0x0F, 0x21, 'b'}));
  EXPECT_EQ(plat::TranslateString(plat::kCharsetUtf8, plat::kCharsetLmbcs, "a\xC3\xA9", &out), plat::kOK);
  EXPECT_EQ(out, throughIcu("a") + Bytes({0x82}));
  EXPECT_EQ(plat::TranslateString(plat::kCharsetLmbcs, plat::kCharsetUtf8, Bytes({'a', 0x82}), &out), plat::kOK);
  EXPECT_EQ(out, "a\xC3\xA9");
  ucnv_close(lmbcs);
}

}  // namespace

namespace {

// LMBCS to UTF-8 as ICU's two converters give it (LMBCS-1 to UTF-16, UTF-16 to UTF-8 with "?" for
// what UTF-8 cannot hold): what every translation to UTF-8 must give, however it is made.
std::string LmbcsToUtf8ThroughIcu(const std::string& lmbcs) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* from = ucnv_open("LMBCS-1", &error);
  UConverter* to = ucnv_open("UTF-8", &error);
  static const UChar kQuestion[] = {u'?'};
  ucnv_setSubstString(to, kQuestion, 1, &error);
  std::vector<UChar> units(lmbcs.size() * 2 + 2);
  const int32_t n = ucnv_toUChars(from, units.data(), static_cast<int32_t>(units.size()), lmbcs.data(),
                                  static_cast<int32_t>(lmbcs.size()), &error);
  std::string out(static_cast<size_t>(n) * 3 + 4, '\0');
  const int32_t m = ucnv_fromUChars(to, out.data(), static_cast<int32_t>(out.size()), units.data(), n, &error);
  ucnv_close(from);
  ucnv_close(to);
  EXPECT_TRUE(U_SUCCESS(error)) << Hex(lmbcs);
  out.resize(U_SUCCESS(error) ? static_cast<size_t>(m) : 0);
  return out;
}

// Every single byte, every Unicode-group form (surrogates alone, in pairs and cut short) and the other
// groups, alone and among plain letters: the translation to UTF-8 is ICU's, whole and cut to every
// capacity (whole characters only, never a byte past the capacity).
TEST(LmbcsTranslate, ToUtf8GivesWhatTheConvertersGive) {
  std::vector<std::string> texts;
  for (int b = 0; b < 256; ++b) {
    texts.push_back(Bytes({'a', b, 'z'}));
    texts.push_back(Bytes({b}));
  }
  const std::vector<std::string> groups = {
      Bytes({0x14, 0x20, 0xAC}),                    // the euro in the Unicode group
      Bytes({0x14, 0x00, 0x41}),                    // an ASCII letter in the Unicode group
      Bytes({0x14, 0x4E, 0x2D, 0x14, 0x65, 0x87}),  // two CJK characters
      Bytes({0x14, 0xD8, 0x3D, 0x14, 0xDE, 0x00}),  // a surrogate pair
      Bytes({0x14, 0xD8, 0x3D}),                    // a lead surrogate alone
      Bytes({0x14, 0xDE, 0x00, 'x'}),               // a trail surrogate alone
      Bytes({0x14, 0xFF, 0xFE}),                    // a noncharacter
      Bytes({0x14, 0xF6, 0x20}),                    // a zero low byte moved first
      Bytes({0x14, 0xFF, 0xFF}),
      Bytes({0x14, 0x20}),                          // cut short
      Bytes({0x14}),
      Bytes({0x02, 0xA4, 0x82}),                    // Greek group, then a single byte
      Bytes({0x10, 0x92, 0x86, 0x82}),              // a double-byte group
      Bytes({0x03, 0x80, 0x14, 0x20, 0xAC}),        // the euro in two forms
      Bytes({0x82, 0x07, 0x85}),                    // a byte that stands for nothing
      Bytes({'c', 'a', 'f', 0x82, ' ', 0x14, 0x20, 0x14, 0x80, 0x9C}),
  };
  texts.insert(texts.end(), groups.begin(), groups.end());
  for (const std::string& text : texts) {
    const std::string expected = LmbcsToUtf8ThroughIcu(text);
    std::string viaString = "stale";
    EXPECT_EQ(plat::TranslateString(plat::kCharsetLmbcs, plat::kCharsetUtf8, text, &viaString), plat::kOK) << Hex(text);
    EXPECT_EQ(viaString, expected) << Hex(text);
    for (size_t cap = 0; cap <= expected.size(); ++cap) {
      std::vector<char> buffer(cap + 1, 'Z');
      size_t length = 99;
      const Status status =
          plat::TranslateText(plat::kCharsetLmbcs, plat::kCharsetUtf8, text.data(), text.size(), buffer.data(), cap, &length);
      ASSERT_EQ(status, cap >= expected.size() ? plat::kOK : plat::kErrBufferTooSmall) << Hex(text) << " cap " << cap;
      ASSERT_LE(length, cap);
      EXPECT_EQ(buffer[cap], 'Z');
      const std::string got(buffer.data(), length);
      EXPECT_EQ(got, expected.substr(0, length)) << Hex(text) << " cap " << cap;
      EXPECT_TRUE(plat::IsValidUtf8(got)) << Hex(text) << " cap " << cap;
      // The longest whole-character prefix: the next character of the expected text would not fit.
      if (length < expected.size()) {
        size_t next = length + 1;
        while (next < expected.size() && (static_cast<uint8_t>(expected[next]) & 0xC0) == 0x80) ++next;
        EXPECT_GT(next, cap) << Hex(text) << " cap " << cap;
      }
    }
  }
}

// Only a well-formed character has a length; a byte that begins none has none.
TEST(Utf8CharLength, WellFormedCharactersOnly) {
  const struct {
    std::string Text;
    size_t Length;
  } cases[] = {
      {"a\x80", 1}, {"\xC3\xA9", 2}, {"\xE2\x82\xAC", 3}, {"\xF0\x9F\x98\x80", 4}, {"\xF4\x8F\xBF\xBF", 4},
      {"\xE2\x82", 0}, {"\xE2\x82" "a", 0}, {"\x80", 0}, {"\xC0\xAF", 0}, {"\xED\xA0\x80", 0}, {"\xF4\x90\x80\x80", 0},
      {"\xFF", 0}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Length, plat::Utf8CharLength(U8(c.Text), c.Text.size())) << Hex(c.Text);
  EXPECT_EQ(0u, plat::Utf8CharLength(nullptr, 4));
}

// UTF-8 is stepped through character by character as its decoder reads it: a whole character, or
// the ill-formed start it replaces as one.
TEST(CharsetStepper, Utf8StepsByCharacterAndMaximalSubpart) {
  const struct {
    std::string Text;
    std::vector<size_t> Steps;
  } cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b", {1, 2, 3, 4, 1}},
      {"\xE2\x82" "a", {2, 1}},        // cut short before a letter
      {"\xE2\x82", {2}},                // cut short by the end
      {"\xC0\xAF", {1, 1}},             // overlong: no valid start
      {"\xED\xA0\x80", {1, 1, 1}},      // a surrogate
      {"\xF4\x90\x80\x80", {1, 1, 1, 1}},  // above U+10FFFF
      {"\x80" "a", {1, 1}},
  };
  for (const auto& c : cases) {
    plat::CharsetStepper stepper(plat::kCharsetUtf8);
    const auto* p = reinterpret_cast<const uint8_t*>(c.Text.data());
    std::vector<size_t> steps;
    for (size_t at = 0; at < c.Text.size();) {
      const size_t n = stepper.Next(p + at, c.Text.size() - at);
      ASSERT_GE(n, 1u);
      steps.push_back(n);
      at += n;
    }
    EXPECT_EQ(steps, c.Steps) << Hex(c.Text);
    EXPECT_EQ(0u, stepper.Next(p, 0));
  }
  // The same as ICU's decoder steps.
  UErrorCode error = U_ZERO_ERROR;
  UConverter* utf8 = ucnv_open("UTF-8", &error);
  ASSERT_TRUE(U_SUCCESS(error));
  for (const auto& c : cases) {
    plat::CharsetStepper stepper(plat::kCharsetUtf8);
    ucnv_reset(utf8);
    const char* at = c.Text.data();
    const char* end = at + c.Text.size();
    while (at < end) {
      const char* icuAt = at;
      UErrorCode e = U_ZERO_ERROR;
      ucnv_getNextUChar(utf8, &icuAt, end, &e);
      EXPECT_EQ(static_cast<size_t>(icuAt - at),
                stepper.Next(reinterpret_cast<const uint8_t*>(at), static_cast<size_t>(end - at)))
          << Hex(c.Text);
      at = icuAt > at ? icuAt : at + 1;
    }
  }
  ucnv_close(utf8);
}

// A stepper tells whether printable ASCII may be taken without asking it; a set is looked at once,
// and later steppers of it answer and step the same.
TEST(CharsetStepper, AsciiStandsAloneOutsideSetsOfSeveralBytes) {
  const struct {
    uint16_t Charset;
    bool Alone;
  } cases[] = {{plat::kCharsetLmbcs, true}, {plat::kCharsetUtf8, true}, {plat::kCharsetIso88591, true},
               {plat::kCharsetAscii, true}, {28, false}, {3276, false}, {9999, true}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      plat::CharsetStepper stepper(c.Charset);
      EXPECT_EQ(c.Alone, stepper.AsciiAlone()) << c.Charset << " round " << round;
    }
    plat::CharsetStepper shiftJis(28);
    EXPECT_EQ(2u, shiftJis.Next(reinterpret_cast<const uint8_t*>("\x82\xA0"), 2)) << "round " << round;
    plat::CharsetStepper latin1(plat::kCharsetIso88591);
    EXPECT_EQ(1u, latin1.Next(reinterpret_cast<const uint8_t*>("\xFC\xDF"), 2)) << "round " << round;
  }
}

}  // namespace

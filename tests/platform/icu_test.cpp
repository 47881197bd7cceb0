// ICU is loaded when text first needs it (platform/icu.h): the character sets mail is written in
// convert through the loaded library, and without the library every text service answers with a clear
// status or its documented fallback, never a crash. The run without the library is a child process of
// its own (a death test that re-executes the program), in which nothing has loaded ICU yet.
#include "platform/icu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/collate.h"
#include "platform/lmbcs.h"
#include "platform/log.h"
#include "platform/status.h"

namespace {

struct LabelCase {
  const char* Label;
  const char* Bytes;
  const char* Utf8;
};

// A word in each of the sets East European and East Asian mail comes in, and the same word in UTF-8.
const LabelCase kLabelCases[] = {
    {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"gb2312", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"iso-2022-jp", "\x1B\x24\x42\x46\x7C\x4B\x5C\x38\x6C\x1B\x28\x42", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
};

TEST(IcuLoad, MailCharsetsConvertThroughTheLoadedLibrary) {
  for (const LabelCase& c : kLabelCases) {
    std::string utf8;
    bool known = false;
    ASSERT_EQ(plat::kOK, plat::LabelledTextToUtf8(c.Label, c.Bytes, &utf8, &known)) << c.Label;
    EXPECT_TRUE(known) << c.Label;
    EXPECT_EQ(c.Utf8, utf8) << c.Label;
    EXPECT_EQ(plat::LabelKind::Other, plat::ClassifyCharsetLabel(c.Label)) << c.Label;
  }
  // The same sets by their Notes numbers, there and back through LMBCS.
  const struct {
    uint16_t Charset;
    const char* Bytes;
  } numbered[] = {{3308, kLabelCases[0].Bytes}, {3304, kLabelCases[1].Bytes}, {3276, kLabelCases[2].Bytes}};
  for (size_t i = 0; i < 3; ++i) {
    std::string lmbcs, back, utf8;
    ASSERT_EQ(plat::kOK, plat::TranslateString(numbered[i].Charset, plat::kCharsetLmbcs, numbered[i].Bytes, &lmbcs));
    EXPECT_EQ(kLabelCases[i].Utf8, plat::LmbcsToUtf8(lmbcs)) << numbered[i].Charset;
    ASSERT_EQ(plat::kOK, plat::TranslateString(plat::kCharsetLmbcs, numbered[i].Charset, lmbcs, &back));
    EXPECT_EQ(numbered[i].Bytes, back) << numbered[i].Charset;
  }
  EXPECT_TRUE(plat::IcuLoaded());
  ASSERT_NE(nullptr, plat::Icu());
  EXPECT_EQ(plat::Icu(), plat::Icu());  // looked up once
  EXPECT_FALSE(plat::SetIcuLibraryNames("libicuuc.so.0", "libicui18n.so.0"));  // too late once loaded
  EXPECT_NE(nullptr, plat::IcuCollator());
}

// UTF-8 and ASCII labels read their text as it is; invalid UTF-8 still goes through the converter,
// which replaces what does not decode.
TEST(IcuLoad, Utf8AndAsciiLabelsReadTheirTextAsItIs) {
  const struct {
    const char* Label;
    std::string Bytes;
    std::string Utf8;
  } cases[] = {
      {"UTF-8", "caf\xC3\xA9 \xEF\xBB\xBF\xF0\x9F\x98\x80", "caf\xC3\xA9 \xEF\xBB\xBF\xF0\x9F\x98\x80"},
      {"utf8", "a", "a"},
      {"utf-8", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"us-ascii", "plain", "plain"},
      {"US-ASCII", "a\xE9", "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string utf8;
    bool known = false;
    ASSERT_EQ(plat::kOK, plat::LabelledTextToUtf8(c.Label, c.Bytes, &utf8, &known)) << c.Label;
    EXPECT_TRUE(known);
    EXPECT_EQ(c.Utf8, utf8) << c.Label;
  }
  EXPECT_EQ(plat::LabelKind::Utf8, plat::ClassifyCharsetLabel(" UTF-8 "));
  EXPECT_EQ(plat::LabelKind::Ascii, plat::ClassifyCharsetLabel("us-ascii"));
}

// A large text is read in pieces: a shifting set keeps its state, and a character made of two
// UTF-16 units keeps both, across every piece; windows-1252 reads every byte, its five undefined ones
// as the C1 controls; the sets of wide units say so.
TEST(IcuLoad, LargeTextsReadWholeAcrossPieces) {
  const struct {
    const char* Label;
    std::string Unit;  // bytes of one repeated piece
    std::string Utf8;
  } cases[] = {
      {"iso-2022-jp", "\x1B$BF|K\\\x1B(Ba", "\xE6\x97\xA5\xE6\x9C\xAC" "a"},
      {"gb18030", "\x94\x39\xFC\x36", "\xF0\x9F\x98\x80"},  // U+1F600, two UTF-16 units
      {"utf-16le", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
      {"koi8-r", "\xF0\xD2", "\xD0\x9F\xD1\x80"},
  };
  for (const auto& c : cases) {
    std::string bytes, expected;
    for (int i = 0; i < 40000; ++i) {
      bytes += c.Unit;
      expected += c.Utf8;
    }
    std::string utf8;
    ASSERT_EQ(plat::kOK, plat::LabelledTextToUtf8(c.Label, bytes, &utf8, nullptr)) << c.Label;
    EXPECT_TRUE(utf8 == expected) << c.Label << ": " << utf8.size() << " bytes, " << expected.size() << " expected";
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string icu, ours = plat::Windows1252ToUtf8(all);
  EXPECT_EQ(ours.size(), plat::Windows1252Utf8Length(all));
  ASSERT_EQ(plat::kOK, plat::LabelledTextToUtf8("iso-8859-1", all, &icu, nullptr));
  EXPECT_EQ(ours, icu);
  EXPECT_EQ(std::string("\0\x7F\xE2\x82\xAC\xC2\x81\xC5\xB8\xC2\xA0\xC3\xBF", 13),
            plat::Windows1252ToUtf8(std::string("\0\x7F\x80\x81\x9F\xA0\xFF", 7)));
  std::string name;
  EXPECT_EQ(2u, plat::CharsetUnitSize("utf-16", &name));
  EXPECT_EQ(2u, plat::CharsetUnitSize("UTF-16BE", &name));
  EXPECT_EQ("UTF-16BE", name);
  EXPECT_EQ(4u, plat::CharsetUnitSize("utf-32le", &name));
  EXPECT_EQ(1u, plat::CharsetUnitSize("koi8-r", &name));
  EXPECT_EQ(1u, plat::CharsetUnitSize("no-such-set", &name));
  EXPECT_EQ("", name);
}

// Everything the services are asked without the library, each answer written down; the child exits
// with 0 and "all answers as documented" when each is as it should be, else it names the first that is not.
[[noreturn]] void AskWithoutTheLibrary() {
  std::vector<std::string> log;
  plat::SetLogSink([&log](std::string_view line) { log.emplace_back(line); });
  std::string wrong;
  auto check = [&wrong](bool ok, const char* what) {
    if (!ok && wrong.empty()) wrong = what;
  };
  check(plat::SetIcuLibraryNames("libtavlo-no-such-icu.so.0", "libtavlo-no-such-icu-i18n.so.0"), "names taken");
  char out[64];
  size_t length = 99;
  check(plat::TranslateText(plat::kCharsetUtf8, plat::kCharsetLmbcs, "caf\xC3\xA9", 5, out, sizeof out, &length) ==
            plat::kErrNoCharsetLibrary,
        "translation status");
  check(length == 0, "nothing written");
  check(plat::TranslateText(plat::kCharsetUtf8, plat::kCharsetLmbcs, "plain", 5, out, sizeof out, &length) ==
                plat::kOK &&
            length == 5 && std::string(out, 5) == "plain",
        "plain text needs no library");
  std::string text = "x";
  check(plat::TranslateString(plat::kCharsetLmbcs, 3308, "a", &text) == plat::kErrNoCharsetLibrary && text.empty(),
        "translation into a string");
  check(plat::TranslateText(9999, plat::kCharsetLmbcs, "a", 1, out, sizeof out, &length) == plat::kErrBadCharset,
        "an unknown number is still unknown");
  bool known = true;
  check(plat::LabelledTextToUtf8("koi8-r", kLabelCases[0].Bytes, &text, &known) == plat::kErrNoCharsetLibrary,
        "labelled text");
  check(plat::LabelledTextToUtf8("utf-8", "caf\xC3\xA9", &text, &known) == plat::kOK && text == "caf\xC3\xA9",
        "UTF-8 needs no library");
  check(plat::ClassifyCharsetLabel("utf-8") == plat::LabelKind::Utf8, "UTF-8 label");
  check(plat::ClassifyCharsetLabel("koi8-r") == plat::LabelKind::Unknown, "other labels");
  check(plat::LmbcsToUtf8("caf\x82").empty(), "LMBCS to UTF-8 is empty");
  check(plat::LmbcsToUtf8("cafe") == "cafe", "plain LMBCS");
  const uint8_t alpha[] = {0x02, 0xA4};  // Greek capital alpha in its group
  check(plat::LmbcsDecodeChar(alpha, 2, nullptr) == 0xFFFD, "a grouped character decodes as U+FFFD");
  check(plat::LmbcsIsWordChar(reinterpret_cast<const uint8_t*>("k"), 1), "ASCII letters are word characters");
  check(plat::CharToUpper(U'q') == U'Q' && plat::CharToLower(U'Q') == U'q', "ASCII case");
  check(plat::LmbcsTextEqual("Abc", "aBC", plat::kCompareCaseInsensitive) &&
            !plat::LmbcsTextEqual("abc", "abd", plat::kCompareCaseInsensitive) && !plat::LmbcsTextEqual("Abc", "aBC", 0),
        "ASCII case folding");
  check(plat::LmbcsDecode(std::string("a\x14\x20\xAC" "b", 5)) == U"a\u20ACb", "the Unicode group decodes");
  check(plat::CollateLmbcs("b", 1, "a", 1, 0) > 0 && plat::CollateLmbcs("a", 1, "a", 1, 0) == 0,
        "collation falls back to code point order");
  char lowered[8];
  check(plat::LowerCaseText("ABC", 3, lowered, sizeof lowered, &length) == plat::kOK && std::string(lowered) == "abc",
        "lowered ASCII");
  {
    plat::CharsetStepper stepper(3276);
    check(stepper.Next(reinterpret_cast<const uint8_t*>("\x1B\x24\x42"), 3) == 1, "stepping byte by byte");
  }
  check(plat::Icu() == nullptr && plat::IcuCollator() == nullptr && !plat::IcuLoaded(), "nothing loaded");
  char statusText[plat::kStatusTextMax];
  plat::StatusText(plat::kErrNoCharsetLibrary, statusText, sizeof statusText);
  check(std::string(statusText) == "The character-set library (ICU) could not be loaded", "status text");
  check(!log.empty() && log[0].find("libtavlo-no-such-icu.so.0") != std::string::npos &&
            log[0].find("could not be loaded") != std::string::npos,
        "one log line names the library");
  size_t loadLines = 0;
  for (const std::string& line : log) loadLines += line.find("libtavlo-no-such-icu.so.0") != std::string::npos;
  check(loadLines == 1, "the load is tried once");
  plat::SetLogSink({});
  if (!wrong.empty()) {
    std::fprintf(stderr, "wrong: %s\n", wrong.c_str());
    std::exit(1);
  }
  std::fprintf(stderr, "all answers as documented\n");
  std::exit(0);
}

TEST(IcuLoadDeathTest, WithoutTheLibraryEveryServiceAnswersAsDocumented) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(AskWithoutTheLibrary(), ::testing::ExitedWithCode(0), "all answers as documented");
}

}  // namespace

/*
 * Checks the functions that look up, copy, cut and remove options in property texts such as "A=1
 * Caption='x y'". Most tests walk a table whose rows give a text, a key and the expected result,
 * and prefill the output buffer so that an untouched buffer can be told from an empty value. The
 * bounded readers must judge the whole value even when the copy in the buffer is cut short. The
 * in-place functions are checked for what they leave behind in the text itself, and the index is
 * compared with the plain readers, which serve as its reference.
 */
#include "store/propstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Copied into the buffer before a read. Finding it there afterwards shows that a missing key wrote
// nothing, whereas a key with an empty value leaves an empty string.
constexpr char kSentinel[] = "untouched";

// Offset of a found position within its text, or -1 for null, so failures print readably.
long OffsetIn(const char* text, const char* found) { return found == nullptr ? -1 : found - text; }

// Also used for the whole-word search further down; an offset of -1 stands for a null result.
struct FindCase {
  const char* text;
  const char* pattern;
  long offset;
};

TEST(FindNoCase, MatchesWholePatternIgnoringAsciiCase) {
  const FindCase cases[] = {
      {"Hello World", "WORLD", 6},
      {"TableWidth=5", "width=", 5},
      {"abcabc", "CA", 2},
      {"ab", "abc", -1},         // the pattern runs past the text's end
      {"abc", "", 0},            // an empty pattern matches at the start
      {"", "", -1},              // ... but nothing matches in an empty text
      {"", "a", -1},
      {"\xC4rger", "\xE4rger", -1},  // bytes above 127 do not fold
      {nullptr, "a", -1},
      {"a", nullptr, -1},
  };
  for (const auto& c : cases) {
    // A std::string must not be built from a null pointer, so null rows get a printable label
    // instead.
    SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " / " + (c.pattern ? c.pattern : "(null)"));
    EXPECT_EQ(OffsetIn(c.text, FindNoCase(c.text, c.pattern)), c.offset);
  }
}

struct ValueCase {
  const char* props;
  const char* key;
  int found;
  const char* value;  // expected buffer content; the sentinel when absent
};

// An unquoted value ends only at a space, so tabs and line breaks stay in it. A quoted value runs
// to the next matching quote or to the end of the text, and a doubled quote is no escape: 'it''s'
// reads as "it". Before a key a letter or digit rejects the match but an underscore does not, so
// "X=1 2Width=3 _Width=4" gives 4. An apostrophe inside an unquoted value, as in "don't", opens no
// quoted part.
TEST(GetOptionValue, ReadsKeysAndValues) {
  const ValueCase cases[] = {
      {"a=1 B=2", "b=", 1, "2"},
      {"a=1 B=2", "A=", 1, "1"},
      {"TableWidth=5 Width=7", "Width=", 1, "7"},
      {"TableWidth=5", "Width=", 0, kSentinel},
      {"Caption='Width=5'", "Width=", 0, kSentinel},
      // A key inside a quoted value is part of that value: outside text cannot add keys.
      {"Caption='a Width=5'", "Width=", 0, kSentinel},
      {"Caption='a Width=5 b' Width=7", "Width=", 1, "7"},
      {"Caption=|x' Width=5 'y| Width=7", "Width=", 1, "7"},
      {"Caption='open Width=5", "Width=", 0, kSentinel},
      {"Text=don't Width=5", "Width=", 1, "5"},
      {"Name='a b' X=1", "Name=", 1, "a b"},
      {"Name='a b", "Name=", 1, "a b"},
      {"Name='' X=1", "Name=", 1, ""},
      {"Name= X=1", "Name=", 1, ""},
      {"Name=", "Name=", 1, ""},
      {"Name='", "Name=", 1, ""},
      {"Name='it''s'", "Name=", 1, "it"},
      {"K=first K=second", "K=", 1, "first"},
      {"K=a\tb\nc\rd e", "K=", 1, "a\tb\nc\rd"},
      {"T=\"x y\" U=1", "T=", 1, "x y"},
      {"T=|x 'y'| U=1", "T=", 1, "x 'y'"},
      {"T=~a\"b~", "T=", 1, "a\"b"},
      {"X=1 2Width=3 _Width=4", "Width=", 1, "4"},
      {"", "A=", 0, kSentinel},
      {nullptr, "A=", 0, kSentinel},
      {"A=1", nullptr, 0, kSentinel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.props ? c.props : "(null)") + " / " + (c.key ? c.key : "(null)"));
    char buf[64];
    std::strcpy(buf, kSentinel);
    EXPECT_EQ(GetOptionValue(c.props, c.key, buf), c.found);
    EXPECT_STREQ(buf, c.value);

    std::strcpy(buf, kSentinel);
    // With all bits set in its extra argument, this variant must agree with the plain read on each
    // row.
    EXPECT_EQ(GetOptionValueIgnoring(c.props, 0xFFFFFFFFu, c.key, buf, sizeof buf), c.found);
    EXPECT_STREQ(buf, c.value);
  }
}

struct CutCase {
  const char* props;
  size_t cap;
  const char* value;
};

// The capacity counts the NUL, and a character that does not fit whole is dropped. For "ab" plus a
// 3-byte character, capacity 5 leaves 4 bytes of text, two short of nothing but one short of the
// whole character, so only "ab" is kept; capacity 6 takes it all.
TEST(GetOptionValue, CutsLongValuesAtTheCapacity) {
  // LMBCS: 0x10 opens a 3-byte character, 0x02 a 2-byte one; tab, 07 and 1A are plain bytes.
  const CutCase cases[] = {
      {"K=abcdefgh", 9, "abcdefgh"},  // exactly the value and its NUL
      {"K=abcdefgh", 8, "abcdefg"},
      {"K=abcdefgh", 4, "abc"},
      {"K=abcdefgh", 1, ""},
      {"K='a b c d'", 4, "a b"},
      {"K=ab\x10\x81\x82" "cd", 4, "ab"},
      {"K=ab\x10\x81\x82" "cd", 5, "ab"},
      {"K=ab\x10\x81\x82" "cd", 6, "ab\x10\x81\x82"},
      {"K=a\x02\xC4" "b", 3, "a"},
      {"K=a\x02\xC4" "b", 4, "a\x02\xC4"},
      {"K=a\tb", 3, "a\t"},
      {"K=a\x07" "b", 3, "a\x07"},  // 07 stands for nothing but is one byte, not a group byte
      {"K=a\x1A" "b", 3, "a\x1A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.props) + " cap " + std::to_string(c.cap));
    char buf[32];
    std::memset(buf, 'Z', sizeof buf);
    // The result stays 1 however much is cut: it says that the key was found, not that the value
    // fitted.
    EXPECT_EQ(GetOptionValue(c.props, "K=", buf, c.cap), 1);
    EXPECT_STREQ(buf, c.value);
    // Bytes from the capacity onward must keep their fill, which proves that nothing is written
    // past the limit.
    for (size_t i = c.cap; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 'Z') << "byte " << i << " written";
  }
}

// The capacity comes from the array type: 4 bytes hold "A l" and the NUL. A plain pointer needs
// the overload with an explicit size.
TEST(GetOptionValue, ArrayOverloadBoundsByArraySize) {
  char buf[4];
  EXPECT_EQ(GetOptionValue("Caption='A long picture caption'", "Caption=", buf), 1);
  EXPECT_STREQ(buf, "A l");
}

// Not even a NUL is written at capacity 0, so a null buffer is accepted and the call serves as a
// pure test for the key.
TEST(GetOptionValue, CapacityZeroWritesNothing) {
  char buf[8];
  std::strcpy(buf, "keep");
  EXPECT_EQ(GetOptionValue("K=value", "K=", buf, 0), 1);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(GetOptionValue("K=value", "K=", nullptr, 0), 1);
  EXPECT_EQ(GetOptionValue("K=value", "J=", nullptr, 0), 0);
}

// After "ab" there are 6 bytes left, which take "cdefg" and the NUL. The capacity passed must
// shrink along with the cursor.
TEST(GetOptionValue, WritesThroughAnOutputCursor) {
  char big[8];
  std::memcpy(big, "ab", 2);
  EXPECT_EQ(GetOptionValue("K=cdefghijk", "K=", big + 2, sizeof big - 2), 1);
  EXPECT_STREQ(big, "abcdefg");
}

struct YesNoCase {
  const char* props;
  int defaultValue;
  int expected;
};

// Only the word opposing the default changes the result. With a nonzero default, "no" gives 0 and
// anything else returns the default itself, so "X=Yes" with 5 gives 5, not 1. With a zero default,
// only "yes" gives 1. A missing key or null text returns the default.
TEST(GetYesNoOption, AppliesTheWordAgainstTheDefault) {
  const YesNoCase cases[] = {
      {"X=no", 1, 0},    {"X=YES", 1, 1},  {"X=maybe", 1, 1}, {"X=yes", 0, 1},
      {"X=No", 0, 0},    {"Y=Yes", 0, 0},  {"Y=No", 1, 1},    {"X=", 1, 1},
      {"X=''", 0, 0},    {"X='Yes'", 0, 1}, {"X=Y", 0, 0},    {"X=1", 0, 0},
      {"X=True", 0, 0},  {"X=Yes", 5, 5},  {"X=No", 5, 0},    {"X=Nope", 1, 1},
      {nullptr, 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.props ? c.props : "(null)") + " default " + std::to_string(c.defaultValue));
    char buf[16];
    EXPECT_EQ(GetYesNoOption(c.props, "X=", buf, c.defaultValue), c.expected);
  }
}

// "No" and "Nonsense" both leave "N" in a 2-byte buffer, yet give 0 and 1, so the buffer cannot be
// used to repeat the decision.
TEST(GetYesNoOption, DecidesOnTheWholeValueNotTheCutOne) {
  char buf[2];
  EXPECT_EQ(GetYesNoOption("X=No", "X=", buf, 1), 0);
  EXPECT_STREQ(buf, "N");
  EXPECT_EQ(GetYesNoOption("X=Nonsense", "X=", buf, 1), 1);
  EXPECT_EQ(GetYesNoOption("X=yes", "X=", nullptr, 0, 0), 1);
}

// The mask covers one bit already set in the start value (0x0010) and one that is clear (0x0100),
// so both setting and clearing show a change. Bit 0x1000 lies outside the mask and must survive:
// 0x1010 becomes 0x1110 when set and 0x1000 when cleared.
constexpr uint32_t kStart = 0x1010;
constexpr uint32_t kMask = 0x0110;
constexpr uint32_t kSet = 0x1110;
constexpr uint32_t kCleared = 0x1000;

struct FlagCase {
  const char* props;
  uint32_t expected;
};

TEST(GetOptionFlag, SetsOnYesClearsOnNo) {
  const FlagCase cases[] = {
      {"W=Yes", kSet}, {"W=yes", kSet},    {"W=NO", kCleared},  {"W=", kStart},
      {"W=''", kStart}, {"W=maybe", kStart}, {"V=Yes", kStart}, {"", kStart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.props);
    char buf[16];
    EXPECT_EQ(GetOptionFlag(c.props, "W=", buf, kMask, kStart), c.expected);
    // The constants all fit in 16 bits, so the narrow variant must give the same result with
    // nothing lost in the casts.
    EXPECT_EQ(GetOptionFlag16(c.props, "W=", buf, uint16_t{kMask}, uint16_t{kStart}), uint16_t(c.expected));
  }
}

struct WordsCase {
  const char* props;
  const char* yesWord;
  const char* noWord;
  uint32_t expected;
};

// Without a no word, any nonempty value other than the yes word clears the bits; with one, unknown
// words leave them alone. An empty value or a missing key changes nothing in either mode.
TEST(GetOptionFlagWords, UsesTheGivenWords) {
  const WordsCase cases[] = {
      // One yes word, every other value clears.
      {"G=Fragment", "Fragment", nullptr, kSet},
      {"G=fragment", "Fragment", nullptr, kSet},
      {"G=Full", "Fragment", nullptr, kCleared},
      {"G=", "Fragment", nullptr, kStart},
      {"", "Fragment", nullptr, kStart},
      // Reversed words: "No" sets, "Yes" clears, anything else leaves.
      {"G=No", "No", "Yes", kSet},
      {"G=yes", "No", "Yes", kCleared},
      {"G=maybe", "No", "Yes", kStart},
      {"G=", "No", "Yes", kStart},
      // A null yes word means "Yes".
      {"G=YES", nullptr, nullptr, kSet},
      {"G=Other", nullptr, nullptr, kCleared},
      {"G=Other", nullptr, "No", kStart},
      {"G=no", nullptr, "No", kCleared},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.props) + " yes " + (c.yesWord ? c.yesWord : "(null)") + " no " +
                 (c.noWord ? c.noWord : "(null)"));
    char buf[16];
    EXPECT_EQ(GetOptionFlagWords(c.props, "G=", buf, kMask, kStart, c.yesWord, c.noWord), c.expected);
    EXPECT_EQ(GetOptionFlagWords16(c.props, "G=", buf, uint16_t{kMask}, uint16_t{kStart}, c.yesWord, c.noWord),
              uint16_t(c.expected));
  }
}

// "Frag" is only the start of "Fragment" and so counts as another value, which clears the bits.
TEST(GetOptionFlag, DecidesOnTheWholeValueNotTheCutOne) {
  char buf[2];
  EXPECT_EQ(GetOptionFlag("W=Yes", "W=", buf, kMask, kStart), kSet);
  EXPECT_STREQ(buf, "Y");
  EXPECT_EQ(GetOptionFlagWords("G=Fragment", "G=", nullptr, 0, kMask, kStart, "Fragment", nullptr), kSet);
  EXPECT_EQ(GetOptionFlagWords("G=Frag", "G=", nullptr, 0, kMask, kStart, "Fragment", nullptr), kCleared);
}

struct RemoveCase {
  const char* props;
  const char* key;
  int removed;
  const char* after;
};

// An unquoted value is cut out and the rest moves up. A quoted or empty value is overwritten with
// blanks instead, so what follows keeps its offset: "A='x y' B=2" becomes eight blanks and "B=2".
// Blanks left at the end of the text are then stripped, which is why "B=2 A=" ends as "B=2".
TEST(RemoveOption, RemovesTheFirstAcceptedOccurrence) {
  const RemoveCase cases[] = {
      {"A=1 B=2 C=3", "B=", 1, "A=1 C=3"},
      {"A=1 B=2 C=3", "C=", 1, "A=1 B=2"},
      {"A=1 B=2 C=3", "a=", 1, "B=2 C=3"},
      {"A='x y' B=2", "A=", 1, "        B=2"},
      {"A='x y", "A=", 1, "  'x y"},       // no closing quote: only the key goes
      {"A= B=2", "A=", 1, "   B=2"},
      {"B=2 A=", "A=", 1, "B=2"},
      {"A=1 B=2\n \n", "B=", 1, "A=1"},   // trailing blanks and line feeds are stripped
      {"TableWidth=5 Width=7", "Width=", 1, "TableWidth=5"},
      {"X='Width=5'", "Width=", 0, "X='Width=5'"},  // a key inside a quoted value is that value's text
      {"K=1 K=2", "K=", 1, "K=2"},
      {"A=1 B=2", "D=", 0, "A=1 B=2"},
      {"TableWidth=5", "Width=", 0, "TableWidth=5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.props) + " / " + c.key);
    char buf[64] = {};
    std::strcpy(buf, c.props);
    EXPECT_EQ(RemoveOption(buf, c.key), c.removed);
    EXPECT_STREQ(buf, c.after);
    // The buffer starts zeroed, so a nonzero byte past the new end would be a leftover of the
    // removed text.
    for (size_t i = std::strlen(buf); i < sizeof buf; ++i) ASSERT_EQ(buf[i], '\0') << "byte " << i;
  }
  EXPECT_EQ(RemoveOption(nullptr, "A="), 0);
  char text[] = "A=1";
  EXPECT_EQ(RemoveOption(text, nullptr), 0);
  EXPECT_STREQ(text, "A=1");
}

struct InPlaceCase {
  const char* props;
  const char* key;
  const char* value;  // null when absent
  char saved;
};

// The value is returned as a pointer into the caller's text, ended by a NUL written over the
// closing quote or the space. A saved byte of NUL means either that the value ran to the end of
// the text or that there was no match, so the returned pointer has to tell these apart.
TEST(GetOptionValueInPlace, CutsTheTextAndSavesTheByte) {
  const InPlaceCase cases[] = {
      {"A='x y' B=2", "A=", "x y", '\''},
      {"A=|x| B=2", "A=", "x", '|'},
      {"A='xy", "A=", "xy", '\0'},
      {"A='' B", "A=", "", '\''},
      {"A=1 B=2", "a=", "1", ' '},
      {"A=1", "A=", "1", '\0'},
      {"A= B=2", "A=", "", ' '},
      {"TableWidth=5", "Width=", "5", '\0'},  // no word-boundary test here
      {"A=1", "B=", nullptr, '\0'},
      {"A=1", nullptr, nullptr, '\0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.props) + " / " + (c.key ? c.key : "(null)"));
    char buf[64] = {};
    std::strcpy(buf, c.props);
    // Starts as a byte no row expects, so a NUL found later proves that the function stored it,
    // even when the key is missing.
    char saved = 'Z';
    char* value = GetOptionValueInPlace(buf, c.key, &saved);
    EXPECT_EQ(saved, c.saved);
    if (c.value == nullptr) {
      EXPECT_EQ(value, nullptr);
      EXPECT_STREQ(buf, c.props);
      continue;
    }
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, c.value);
    // The length of the cut value is the index of the NUL that was written, which is where the
    // saved byte belongs. The caller must do this before reading later options from the same text.
    value[std::strlen(value)] = saved;  // putting the byte back restores the text
    EXPECT_STREQ(buf, c.props);
  }
  char saved = 'Z';
  EXPECT_EQ(GetOptionValueInPlace(nullptr, "A=", &saved), nullptr);
  EXPECT_EQ(saved, '\0');
}

struct PrefixCase {
  const char* props;
  const char* prefix;
  const char* suffix;
  int found;
  const char* value;
};

// A null or empty prefix accepts the first value. In "F='k F=zz' F=zz2" the first value, "k F=zz",
// does not start with "zz", and the search goes on behind its closing quote, giving "zz2". Since a
// failed search leaves the last value it looked at in the buffer, callers must go by the result.
TEST(FindOptionWithPrefix, WalksOccurrencesUntilOneQualifies) {
  const PrefixCase cases[] = {
      {"F=abc F=xyz", nullptr, nullptr, 1, "abc"},
      {"F=abc F=xyz", "", "", 1, "abc"},
      {"F=abc F=xyz", "XY", nullptr, 1, "xyz"},
      {"F=abc F=xyz", "q", nullptr, 0, "xyz"},  // the last value examined stays
      {"F=image/gif F=image/png", "IMAGE/", "png", 1, "image/png"},
      {"F=image/gif F=image/png", "image/", "", 1, "image/gif"},
      {"F=image/gif", "image/", "png", 0, "image/gif"},
      {"F=ab", "abc", nullptr, 0, "ab"},
      {"F='k F=zz' F=zz2", "zz", nullptr, 1, "zz2"},  // resumes after the value, not inside it
      {"TableF=x", nullptr, nullptr, 0, kSentinel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.props) + " prefix " + (c.prefix ? c.prefix : "(null)"));
    char buf[32];
    std::strcpy(buf, kSentinel);
    EXPECT_EQ(FindOptionWithPrefix(c.props, "F=", c.prefix, c.suffix, buf), c.found);
    EXPECT_STREQ(buf, c.value);
  }
}

// Three characters cannot hold "image/", so the match must come from the text and not from the
// copy. With an empty key the search still has to move forward, or it would not end.
TEST(FindOptionWithPrefix, MatchesOnTheWholeValueAndCutsTheCopy) {
  char buf[4];
  EXPECT_EQ(FindOptionWithPrefix("F=image/png", "F=", "image/", "png", buf), 1);
  EXPECT_STREQ(buf, "ima");
  EXPECT_EQ(FindOptionWithPrefix(nullptr, "F=", nullptr, nullptr, buf), 0);
  EXPECT_EQ(FindOptionWithPrefix("", "", nullptr, nullptr, buf), 0);
  EXPECT_EQ(FindOptionWithPrefix(" ", "", "x", nullptr, buf), 0);  // an empty key still ends
}

// Before the word a letter or an underscore rejects the match and a hyphen does not. This is
// stricter than the option keys above, where "_Width=" is accepted. A rejected hit does not end
// the search: "asxml xml" passes over offset 2 and gives 6.
TEST(FindWholeWord, FindsOnlyWholeWords) {
  const FindCase cases[] = {
      {"asxml xml", "xml", 6},
      {"asxml", "xml", -1},
      {"a xmlfoo", "xml", -1},
      {"xmlfoo", "xml", 0},      // the start of the text is taken at once
      {"a_xml", "xml", -1},
      {"a-xml", "xml", 2},
      {"a xml_b", "xml", 2},     // only a letter or digit after the word rejects it
      {"a xml2", "xml", -1},
      {"a XML", "xml", 2},
      {"PAGINATE_BEFORE KEEP_WITH_NEXT", "keep_with_next", 16},
      {"LM_OFFSET=5", "LM_OFFSET", 0},
      {nullptr, "xml", -1},
      {"xml", nullptr, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " / " + (c.pattern ? c.pattern : "(null)"));
    EXPECT_EQ(OffsetIn(c.text, FindWholeWord(c.text, c.pattern)), c.offset);
  }
}

// The index answers every key and word as the plain reads do, on texts that put keys and words
// inside quoted values, glued to words, after quotes, at the start, and past the index's room.
TEST(PropertyIndex, AnswersAsThePlainReads) {
  // The keys and words asked for stand behind 120 filler words, so an index that dropped late
  // entries would answer differently from the plain reads.
  std::string many;
  for (int i = 0; i < 120; ++i) many += "w" + std::to_string(i) + " ";
  many += "Justify=center RTL";
  const std::string texts[] = {
      "LeftMargin='1.00in' LeftMarginOffset='1.00in' Justify='left' -RTL RightMarginPercent='100%'",
      "Justify='x Above=DOUBLE +KEEP_TOGETHER' Above='1.5'",  // a key inside a quoted value is no key
      "Justify='unterminated Above=2 RTL",                  // the quote runs to the end
      "XAbove=1 'Above=2 Above=3",                          // glued to a word, after a quote
      "Above=1 Above=2",
      "above=first BULLET",
      "Tabs= Justify=|a'b| RTLX _RTL a-RTL",
      "Justify=\"q\" Below=\"\" InterLine=DOUBLE",
      "a=\"b\" c='d=\"e' Above=4",
      "RTLword",
      "",
      many,
  };
  // The list includes a key that is the start of a longer one, a key in another case than the
  // text, and keys that begin with a quote or are a bare equals sign.
  const char* const keys[] = {"Above=", "Below=", "Justify=", "LeftMargin=", "LEFTMARGINOFFSET=",
                              "RightMarginPercent=", "InterLine=", "Tabs=", "c=", "=", "'Above="};
  const char* const words[] = {"RTL", "KEEP_TOGETHER", "BULLET", "in", "Above", "w119", "rtlword", "_RTL"};
  for (const std::string& text : texts) {
    const PropertyIndex index(text.c_str());
    for (const char* key : keys) {
      SCOPED_TRACE(text + " / " + key);
      // 16 bytes is less than some of the quoted values, so the cutting of long values is compared
      // as well.
      char plain[16] = "x", indexed[16] = "x";
      EXPECT_EQ(index.GetOptionValue(key, indexed, sizeof indexed), GetOptionValue(text.c_str(), key, plain));
      EXPECT_STREQ(indexed, plain);  // the same value, or both untouched
    }
    for (const char* word : words) {
      SCOPED_TRACE(text + " / " + word);
      // This compares addresses, not characters: the index must point into the very text it was
      // built from, which therefore has to outlive the results.
      EXPECT_EQ(index.FindWholeWord(word), FindWholeWord(text.c_str(), word));
    }
  }
}

struct QuoteCase {
  const char* text;
  int length;
  char quote;
};

// The candidates are tried in the order apostrophe, double quote, bar, tilde. The tilde is also
// the answer when the text holds all four. A count of zero or less looks at nothing and gives the
// apostrophe.
TEST(PickQuoteChar, PicksTheFirstQuoteTheTextLacks) {
  const QuoteCase cases[] = {
      {"plain", 5, '\''},
      {"it's", 4, '"'},
      {"it's \"q\"", 8, '|'},
      {"'\"|", 3, '~'},
      {"'\"|~", 4, '~'},
      {"~'\"", 3, '|'},
      {"a'", 1, '\''},   // only the counted bytes are looked at
      {"'", 0, '\''},
      {"'", -3, '\''},
      {"a\0'", 3, '"'},  // a NUL inside the count does not stop the scan
  };
  for (const auto& c : cases) {
    // A negative count turned into size_t would become huge and make the string constructor throw,
    // so the label uses 0 instead.
    SCOPED_TRACE(std::string(c.text, c.length > 0 ? static_cast<size_t>(c.length) : 0));
    EXPECT_EQ(PickQuoteChar(c.text, c.length), c.quote);
  }
}

TEST(OptionFamilyNoop, ReturnsZero) { EXPECT_EQ(OptionFamilyNoop(), 0); }

}  // namespace

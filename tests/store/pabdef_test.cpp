/*
 * Pins down how paragraph definitions are read and written as records, described as style strings,
 * and changed or tested by such strings. ParseParagraphString turns up to two texts into one
 * ParagraphChanges_Info: index 0 holds the changes for ApplyParagraphChanges, index 1 the criteria
 * for MatchParagraphDefinition. Most tests are tables whose rows start from a plain definition and
 * vary a few fields. The last test closes the circle by describing a definition, parsing the text
 * and comparing the result. Margins and tab stops are stored in units of 1/1440 inch, so 1.5
 * inches is 2160.
 */
#include "store/pabdef.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "store/session.h"
#include "support/capture.h"

// Readable failures: a definition prints as its record bytes.
void PrintTo(const _CDPABDEFEXT& def, std::ostream* os) {
  uint8_t bytes[kPABDefinitionMaxSize] = {};
  _CDPABDEFEXT d = def;
  // WritePABDefinition refuses a length outside 70 to 90, and a failing test may hold one, so the
  // copy is given the full size while the true length is printed apart. A 70-byte definition ends
  // before the two offsets, so the bytes alone would not show them; they are printed once more at
  // the end.
  if (d.Length < kPABDefinitionFixedSize || d.Length > kPABDefinitionMaxSize) d.Length = kPABDefinitionMaxSize;
  WritePABDefinition(d, bytes, sizeof bytes);
  *os << "len=" << def.Length << " [";
  for (size_t i = 0; i < d.Length; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    *os << (i ? " " : "") << hex;
  }
  *os << "] LMO=" << def.LeftMarginOffset << " FLMO=" << def.FirstLineLeftMarginOffset;
}

namespace {

// A plain paragraph: one-inch margins, full width, single spacing, no tab stops, no flags.
_CDPABDEFEXT Plain() {
  // Everything not set here, Length included, is the struct's default, so a test that needs the
  // longer record forms has to raise Length itself.
  _CDPABDEFEXT d;
  d.PABID = 1;
  d.LeftMargin = 1440;
  d.FirstLineLeftMargin = 1440;
  return d;
}

_CDPABDEFEXT Bullet() {
  _CDPABDEFEXT d = Plain();
  d.Flags = kPABBulletList;
  return d;
}

// Both flag words are replaced whole. Flags says bullet or numbered, and style bits in Flags2
// narrow the type: a bullet with 0x0002 is a checked list, a numbered list with 0x1802 a
// lower-alpha list.
_CDPABDEFEXT WithList(uint16_t flags, uint16_t flags2) {
  _CDPABDEFEXT d = Plain();
  d.Flags = flags;
  d.Flags2 = flags2;
  return d;
}

// A refused text is reported but does not end the test, because ASSERT cannot be used in a
// function that returns a value. The caller then goes on with whatever was filled in.
ParagraphChanges_Info Parse(const char* text1, const char* text2 = nullptr) {
  ParagraphChanges_Info c;
  EXPECT_EQ(ParseParagraphString(nullptr, text1, text2, &c), kRTOk);
  return c;
}

// The set columns of a given-key row, for readable comparisons.
std::string Columns(const int32_t (&row)[kPABGivenColumns]) {
  // A row with cells 0 and 10 set gives 0,10. The size of a cell's value is lost, so this checks
  // which keys were given and not what they hold.
  std::string s;
  for (size_t i = 0; i < kPABGivenColumns; ++i)
    if (row[i] != 0) s += (s.empty() ? "" : ",") + std::to_string(i);
  return s;
}

// Gives the expected columns the same form as the row version, which goes through the cells from 0
// upward, so they have to be listed in ascending order.
std::string Columns(std::initializer_list<int> columns) {
  std::string s;
  for (int c : columns) s += (s.empty() ? "" : ",") + std::to_string(c);
  return s;
}

// --- Record form --------------------------------------------------------------------------------

TEST(PABDefinitionRecord, ReadsAndWritesEveryField) {
  uint8_t bytes[kPABDefinitionMaxSize];
  // Each byte holds its own offset, so a little-endian word at offset n reads as (n + 1) x 256 +
  // n: PABID 0x0504 comes from offset 4, LeftMargin 0x0F0E from 14. A wrong value in a failure
  // therefore names the offset that was read.
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i);
  // The first four bytes have to be a valid header, signature 0xFF82 and length 90, or the read is
  // refused.
  bytes[0] = 0x82, bytes[1] = 0xFF, bytes[2] = 90, bytes[3] = 0;

  _CDPABDEFEXT d;
  ASSERT_EQ(ReadPABDefinition(bytes, sizeof bytes, &d), kRTOk);
  EXPECT_EQ(d.Signature, 0xFF82);
  EXPECT_EQ(d.Length, 90);
  EXPECT_EQ(d.PABID, 0x0504);
  EXPECT_EQ(d.JustifyMode, 0x0706);
  EXPECT_EQ(d.LeftMargin, 0x0F0E);
  EXPECT_EQ(d.FirstLineLeftMargin, 0x1312);
  EXPECT_EQ(d.Tabs, 0x1514);
  EXPECT_EQ(d.Tab[0], 0x1716);
  EXPECT_EQ(d.Tab[19], 0x3D3C);
  EXPECT_EQ(d.Flags, 0x3F3E);
  EXPECT_EQ(d.TabTypes, 0x43424140u);
  EXPECT_EQ(d.Flags2, 0x4544);
  EXPECT_EQ(d.LeftMarginOffset, 0x4746);
  // Offset 80 is the last word of the 82-byte form. Flags2 at 68 ends the 70-byte form, and the
  // marker at 82 and Flags3 at 86 fill the 90-byte one.
  EXPECT_EQ(d.RightMarginPercent, 0x5150);
  EXPECT_EQ(d.MoreFlagsMarker, 0x55545352u);
  EXPECT_EQ(d.Flags3, 0x59585756u);

  uint8_t out[kPABDefinitionMaxSize];
  ASSERT_EQ(WritePABDefinition(d, out, sizeof out), kRTOk);
  EXPECT_EQ(std::memcmp(out, bytes, sizeof out), 0);
}

TEST(PABDefinitionRecord, FieldsPastTheLengthAreAbsent) {
  uint8_t bytes[kPABDefinitionMaxSize];
  // With one byte repeated throughout, a word that was read comes out as 0x1111, so a 0 means that
  // the field was treated as absent.
  std::memset(bytes, 0x11, sizeof bytes);
  bytes[0] = 0x82, bytes[1] = 0xFF, bytes[2] = 70, bytes[3] = 0;
  _CDPABDEFEXT d;
  ASSERT_EQ(ReadPABDefinition(bytes, 70, &d), kRTOk);
  EXPECT_EQ(d.Length, 70);
  EXPECT_EQ(d.Flags2, 0x1111);
  EXPECT_EQ(d.LeftMarginOffset, 0);
  EXPECT_EQ(d.RightMarginPercent, 0);
  EXPECT_EQ(d.MoreFlagsMarker, 0u);
  EXPECT_EQ(d.Flags3, 0u);

  // Written into a definition area, the bytes past the length are zeros, whatever the struct holds.
  d.LeftMarginOffset = 99;
  d.Flags3 = 4;
  uint8_t area[kPABDefinitionMaxSize];
  std::memset(area, 0xAA, sizeof area);
  ASSERT_EQ(WritePABDefinition(d, area, sizeof area), kRTOk);
  EXPECT_EQ(std::memcmp(area, bytes, 70), 0);
  for (size_t i = 70; i < sizeof area; ++i) EXPECT_EQ(area[i], 0) << i;

  // A record with the margin extension only.
  bytes[2] = 82;
  ASSERT_EQ(ReadPABDefinition(bytes, 82, &d), kRTOk);
  EXPECT_EQ(d.RightMarginPercent, 0x1111);
  EXPECT_EQ(d.MoreFlagsMarker, 0u);
}

TEST(PABDefinitionRecord, RefusesWhatIsNoDefinition) {
  uint8_t bytes[100] = {};
  bytes[0] = 0x82, bytes[1] = 0xFF, bytes[2] = 90;
  _CDPABDEFEXT d;
  d.PABID = 7;
  EXPECT_EQ(ReadPABDefinition(bytes, 89, &d), kRTBadArgument);  // shorter than its length says
  EXPECT_EQ(ReadPABDefinition(bytes, 69, &d), kRTBadArgument);
  EXPECT_EQ(ReadPABDefinition(nullptr, 90, &d), kRTBadArgument);
  bytes[2] = 60;
  EXPECT_EQ(ReadPABDefinition(bytes, 90, &d), kRTBadArgument);  // shorter than the fixed part
  bytes[2] = 90, bytes[0] = 0x85;
  EXPECT_EQ(ReadPABDefinition(bytes, 90, &d), kRTBadArgument);  // another record kind
  EXPECT_EQ(d.PABID, 7);                                         // untouched by a refusal

  bytes[0] = 0x82, bytes[2] = 100;  // a longer record: what this engine knows of it
  ASSERT_EQ(ReadPABDefinition(bytes, sizeof bytes, &d), kRTOk);
  // Length is cut from 100 to 90, so the struct can be written again; a length of 91 is refused
  // below.
  EXPECT_EQ(d.Length, 90);

  uint8_t out[90];
  std::memset(out, 0xAA, sizeof out);
  d.Length = 82;
  // A valid length that does not fit the buffer is kRTNoMemory. A length outside 70 to 90 is
  // kRTBadArgument, even for 69, where the buffer has room.
  EXPECT_EQ(WritePABDefinition(d, out, 81), kRTNoMemory);
  EXPECT_EQ(out[0], 0xAA);  // nothing written
  EXPECT_EQ(WritePABDefinition(d, out, 82), kRTOk);
  d.Length = 91;
  EXPECT_EQ(WritePABDefinition(d, out, sizeof out), kRTBadArgument);
  d.Length = 69;
  EXPECT_EQ(WritePABDefinition(d, out, sizeof out), kRTBadArgument);
  EXPECT_EQ(WritePABDefinition(d, nullptr, 90), kRTBadArgument);
}

// --- Parsing ------------------------------------------------------------------------------------

struct FieldCase {
  const char* text;
  // A pointer to member lets one table check whichever field a key writes. The fields are unsigned
  // words, so -0.25 inch is expected as the 16-bit pattern of -360.
  uint16_t _CDPABDEFEXT::*field;
  uint16_t value;
  // Flags2 and the columns are compared in full, so a row also fails when its text sets a mode bit
  // or a column that is not listed.
  uint16_t flags2;
  std::initializer_list<int> columns;
};

TEST(ParseParagraphString, ReadsKeysIntoTheRecord) {
  // Inches times 1440 are cut to 16 bits: 50 gives 72,000 - 65,536 = 6,464. A margin offset or
  // percent also sets its mode bit in Flags2 and marks columns 10 and 11 beside its own. When both
  // kinds are given, the left margin ends in percent mode with the offset still stored, but the
  // first line stays in offset mode with its percent at 0.
  const FieldCase cases[] = {
      {"LEFTMARGIN=1.5", &_CDPABDEFEXT::LeftMargin, 2160, 0, {0}},
      {"LEFTMARGIN=1.5cm", &_CDPABDEFEXT::LeftMargin, 2160, 0, {0}},  // the unit is ignored
      {"LEFTMARGIN=-0.25", &_CDPABDEFEXT::LeftMargin, static_cast<uint16_t>(-360), 0, {0}},
      {"leftmargin='2'", &_CDPABDEFEXT::LeftMargin, 2880, 0, {0}},
      {"LEFTMARGIN=abc", &_CDPABDEFEXT::LeftMargin, 0, 0, {0}},
      {"LEFTMARGIN=50", &_CDPABDEFEXT::LeftMargin, 6464, 0, {0}},     // 72,000 keeps its low 16 bits
      {"LEFTMARGIN=1e99", &_CDPABDEFEXT::LeftMargin, 0, 0, {0}},
      {"RIGHTMARGIN=0.5", &_CDPABDEFEXT::RightMargin, 720, 0, {1}},
      {"LEFTMARGINFIRST=0.75", &_CDPABDEFEXT::FirstLineLeftMargin, 1080, 0, {2}},
      {"LEFTMARGINOFFSET=1", &_CDPABDEFEXT::LeftMarginOffset, 1440, 0x0004, {10, 11, 12}},
      {"LEFTMARGINPERCENT=25", &_CDPABDEFEXT::LeftMarginPercent, 25, 0x0008, {10, 11, 12}},
      {"LEFTMARGINOFFSET=1 LEFTMARGINPERCENT=25", &_CDPABDEFEXT::LeftMarginOffset, 1440, 0x0008, {10, 11, 12}},
      {"FirstLeftMarginOffset=0.5", &_CDPABDEFEXT::FirstLineLeftMarginOffset, 720, 0x0010, {10, 11, 14}},
      {"FirstLineLeftMarginOffset=0.5", &_CDPABDEFEXT::FirstLineLeftMarginOffset, 720, 0x0010, {10, 11, 14}},
      {"FirstLeftMarginPercent=30", &_CDPABDEFEXT::FirstLineLeftMarginPercent, 30, 0x0020, {10, 11, 14}},
      {"FirstLineLeftMarginPercent=30", &_CDPABDEFEXT::FirstLineLeftMarginPercent, 30, 0x0020, {10, 11, 14}},
      // An offset for the first line shuts the percent keys out.
      {"FirstLeftMarginOffset=0.5 FirstLeftMarginPercent=30", &_CDPABDEFEXT::FirstLineLeftMarginPercent, 0,
       0x0010, {10, 11, 14}},
      {"RightMarginOffset=1", &_CDPABDEFEXT::RightMarginOffset, 1440, 0x0040, {10, 11, 13}},
      {"RightMarginPercent=40", &_CDPABDEFEXT::RightMarginPercent, 40, 0x0080, {10, 11, 13}},
      {"RightMarginPercent=0", &_CDPABDEFEXT::RightMarginPercent, 100, 0x0080, {10, 11, 13}},
      {"RightMarginPercent=12.9", &_CDPABDEFEXT::RightMarginPercent, 12, 0x0080, {10, 11, 13}},
      {"Above=double", &_CDPABDEFEXT::ParagraphSpacingBefore, 2, 0, {3}},
      {"Above=1.5", &_CDPABDEFEXT::ParagraphSpacingBefore, 1, 0, {3}},
      {"Above=Single", &_CDPABDEFEXT::ParagraphSpacingBefore, 0, 0, {3}},
      {"Below=DOUBLE", &_CDPABDEFEXT::ParagraphSpacingAfter, 2, 0, {4}},
      {"InterLine=triple", &_CDPABDEFEXT::LineSpacing, 1, 0, {5}},
      {"Justify=centre", &_CDPABDEFEXT::JustifyMode, 0, 0, {8}},
      {"Justify=center", &_CDPABDEFEXT::JustifyMode, 3, 0, {8}},
      {"Justify=Right", &_CDPABDEFEXT::JustifyMode, 1, 0, {8}},
      {"Justify=FULL", &_CDPABDEFEXT::JustifyMode, 2, 0, {8}},
      {"Justify=none", &_CDPABDEFEXT::JustifyMode, 4, 0, {8}},
      {"TabInterval=0.25", &_CDPABDEFEXT::Tabs, 0, 0, {7}},
      {"HIDE_WEB", &_CDPABDEFEXT::Flags2, 0x0001, 0x0001, {9}},
      {"KEEP_TOGETHER hide_read", &_CDPABDEFEXT::Flags, 0x0014, 0, {9}},
      {"(HIDE_READ)", &_CDPABDEFEXT::Flags, 0x0010, 0, {9}},
      {"TABLE_FLAGS", &_CDPABDEFEXT::Flags, 0x0006, 0, {9}},
      {"HIDE_PREVIEW_READ", &_CDPABDEFEXT::Flags, 0x2000, 0, {9}},    // not HIDE_READ
      {"KEEP_TOGETHER NO_FLAGS", &_CDPABDEFEXT::Flags, 0, 0, {9}},
      {"xNO_FLAGSx", &_CDPABDEFEXT::Flags, 0, 0, {9}},                  // found anywhere
      {"XKEEP_TOGETHER KEEP_TOGETHERX _HIDE_READ", &_CDPABDEFEXT::Flags, 0, 0, {}},
      {"Width=5 Caption='x'", &_CDPABDEFEXT::Flags, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParagraphChanges_Info changes = Parse(c.text);
    EXPECT_EQ(changes.Records[0].*c.field, c.value);
    EXPECT_EQ(changes.Records[0].Flags2, c.flags2);
    EXPECT_EQ(Columns(changes.Given[0]), Columns(c.columns));
    // Without a second text the criteria row has to stay empty; a key written to the wrong row
    // would show here.
    EXPECT_EQ(Columns(changes.Given[1]), "");
  }
}

struct WordCase {
  const char* text;
  // What the words with a plus or a minus collect, for Flags, Flags2 and Flags3 in turn. A bare
  // word goes into the record's own flag word instead.
  uint16_t add, remove, add2, remove2, add3, remove3;
  uint32_t include, exclude;
  uint16_t flags, flags2;
  uint32_t flags3;
  std::initializer_list<int> columns;
};

TEST(ParseParagraphString, ReadsFlagAndListWords) {
  // A margin mode shuts out its opposite: LMF_PERCENT +RM_PERCENT sets 0x0020 in the record, adds
  // 0x0080, and removes 0x0010 and 0x0040, together 0x0050. With a minus, just the named bit goes.
  // List words fill a mask of types: +BULLET +NUMBERED_LIST gathers 0x006, but a bare list word
  // stands alone in the mask, so +BULLET UPPER_ROMAN_LIST gives 0x400.
  const WordCase cases[] = {
      {"+KEEP_TOGETHER -HIDE_READ", 0x0004, 0x0010, 0, 0, 0, 0, 0, 0, 0, 0, 0, {10, 11}},
      {"+TABLE_FLAGS", 0x0006, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {10}},
      {"LM_OFFSET", 0, 0, 0, 0x0008, 0, 0, 0, 0, 0, 0x0004, 0, {9, 11}},
      {"+LM_PERCENT", 0, 0, 0x0008, 0x0004, 0, 0, 0, 0, 0, 0, 0, {10, 11}},
      {"-RM_OFFSET", 0, 0, 0, 0x0040, 0, 0, 0, 0, 0, 0, 0, {11}},
      {"LMF_PERCENT +RM_PERCENT", 0, 0, 0x0080, 0x0050, 0, 0, 0, 0, 0, 0x0020, 0, {9, 10, 11}},
      {"HIDE_MOBILE +HIDE_EMBEDDED -LAYER_USES_RM", 0, 0, 0, 0, 0x0001, 0x0004, 0, 0, 0, 0, 0x2, {9, 10, 11}},
      {"+HIDE_WEB -RTL", 0, 0, 0x0001, 0x4000, 0, 0, 0, 0, 0, 0, 0, {10, 11}},
      {"RTL", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x4000, 0, {9}},
      {"UNCHECKED_LIST", 0, 0, 0, 0, 0, 0, 0x040, 0, 0, 0, 0, {19}},  // does not count as CHECKED_LIST
      {"BULLET NUMBERED_LIST", 0, 0, 0, 0, 0, 0, 0x004, 0, 0, 0, 0, {19}},
      {"+BULLET +NUMBERED_LIST", 0, 0, 0, 0, 0, 0, 0x006, 0, 0, 0, 0, {19}},
      {"+BULLET UPPER_ROMAN_LIST", 0, 0, 0, 0, 0, 0, 0x400, 0, 0, 0, 0, {19}},
      {"-LIST_TYPE", 0, 0, 0, 0, 0, 0, 0, 0x001, 0, 0, 0, {20}},
      {"-NUMBERED_LIST -BULLET", 0, 0, 0, 0, 0, 0, 0, 0x006, 0, 0, 0, {20}},
      {"+CIRCLE_LIST -SQUARE_LIST", 0, 0, 0, 0, 0, 0, 0x010, 0x020, 0, 0, 0, {19, 20}},
      // Only the first occurrence of a word counts.
      {"-HIDE_READ +HIDE_READ", 0, 0x0010, 0, 0, 0, 0, 0, 0, 0, 0, 0, {11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParagraphChanges_Info ch = Parse(c.text);
    EXPECT_EQ(ch.AddFlags, c.add);
    EXPECT_EQ(ch.RemoveFlags, c.remove);
    EXPECT_EQ(ch.AddFlags2, c.add2);
    EXPECT_EQ(ch.RemoveFlags2, c.remove2);
    EXPECT_EQ(ch.AddFlags3, c.add3);
    EXPECT_EQ(ch.RemoveFlags3, c.remove3);
    EXPECT_EQ(ch.IncludeLists[0], c.include);
    EXPECT_EQ(ch.ExcludeLists[0], c.exclude);
    EXPECT_EQ(ch.Records[0].Flags, c.flags);
    EXPECT_EQ(ch.Records[0].Flags2, c.flags2);
    EXPECT_EQ(ch.Records[0].Flags3, c.flags3);
    EXPECT_EQ(Columns(ch.Given[0]), Columns(c.columns));
  }
}

struct TabCase {
  const char* text;
  uint16_t tabs;
  std::initializer_list<int16_t> positions;
  uint32_t types;
};

TEST(ParseParagraphString, ReadsTabLists) {
  // Types take two bits per stop from the low end, with L 0, R 1, D 2 and C 3: L1 R2.5;C4 gives (1
  // << 2) + (3 << 4) = 0x34. The sixteenth stop uses bits 30 and 31, so a C there is 0xC0000000,
  // and the R of the seventeenth has no bits left. Of 25 stops the first 20 are kept.
  const TabCase cases[] = {
      {"Tabs='L1 R2.5;C4'", 3, {1440, 3600, 5760}, 0x34},
      {"Tabs='l1 r2.5;c4'", 3, {1440, 3600, 5760}, 0x34},
      {"Tabs=L1 R2.5;C4", 1, {1440}, 0},                       // unquoted, the value ends at the blank
      {"Tabs=1,2,x", 2, {1440, 2880}, 0},
      {"Tabs=D.5,-1", 1, {720}, 0x2},                          // a sign cannot begin an entry
      {"Tabs=R-1", 1, {-1440}, 0x1},                           // ... but may follow a type letter
      {"Tabs='1 ;, 2'", 2, {1440, 2880}, 0},                   // runs of separators are skipped
      {"Tabs='1,2,'", 2, {1440, 2880}, 0},
      {"Tabs='L;R1'", 1, {0}, 0},                              // nothing behind the letter: the list ends
      {"Tabs=1cm,2in", 2, {1440, 2880}, 0},
      {"Tabs=x", 0, {}, 0},
      // Only the first sixteen stops have type bits; later stops are left tabs.
      {"Tabs=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,C16,R17", 17,
       {1440, 2880, 4320, 5760, 7200, 8640, 10080, 11520, 12960, 14400, 15840, 17280, 18720, 20160, 21600,
        23040, 24480},
       0xC0000000},
      {"Tabs=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25", 20,
       {1440, 2880, 4320, 5760, 7200, 8640, 10080, 11520, 12960, 14400, 15840, 17280, 18720, 20160, 21600,
        23040, 24480, 25920, 27360, 28800},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParagraphChanges_Info ch;
    // The filling of 77 tells a slot that was written from one that was not; a filling of 0 would
    // hide a stray write of 0.
    for (auto& t : ch.Records[0].Tab) t = 77;
    ASSERT_EQ(ParseParagraphString(nullptr, c.text, nullptr, &ch), kRTOk);
    const _CDPABDEFEXT& r = ch.Records[0];
    EXPECT_EQ(r.Tabs, c.tabs);
    size_t n = 0;
    for (int16_t p : c.positions) EXPECT_EQ(r.Tab[n++], p) << "stop " << n - 1;
    for (; n < kPABMaxTabs; ++n) EXPECT_EQ(r.Tab[n], 77) << "slot " << n;  // slots past the list untouched
    EXPECT_EQ(r.TabTypes, c.types);
    EXPECT_EQ(Columns(ch.Given[0]), "6");
  }

  ParagraphChanges_Info ch;
  // With Tabs at 0, slot 0 holds the tab interval. An empty list and a TabInterval both set the
  // count to 0, but the first clears slot 0 and the second stores 0.25 x 1440 = 360 there. A list
  // with an unreadable first entry, such as Tabs=x above, leaves the slot as it was.
  ch.Records[0].Tab[0] = 999;
  ch.Records[0].Tabs = 4;
  ASSERT_EQ(ParseParagraphString(nullptr, "Tabs=", nullptr, &ch), kRTOk);  // an empty list
  EXPECT_EQ(ch.Records[0].Tab[0], 0);
  EXPECT_EQ(ch.Records[0].Tabs, 0);
  ch.Records[0].Tabs = 4;
  ASSERT_EQ(ParseParagraphString(nullptr, "TabInterval=0.25", nullptr, &ch), kRTOk);
  EXPECT_EQ(ch.Records[0].Tab[0], 360);
  EXPECT_EQ(ch.Records[0].Tabs, 0);
}

TEST(ParseParagraphString, ReadsShiftsFromTheFirstTextOnly) {
  // Offsets are inches times 1440 and keep their sign. Percents are whole numbers cut toward zero,
  // so -3.7 becomes -3.
  ParagraphChanges_Info ch = Parse("ShiftLeftOffset=-0.25in ShiftRightOffset=1 ShiftLeftPercent=-3.7 ShiftRightPercent=12");
  EXPECT_EQ(ch.ShiftLeftOffset, -360);
  EXPECT_EQ(ch.ShiftRightOffset, 1440);
  EXPECT_EQ(ch.ShiftLeftPercent, -3);
  EXPECT_EQ(ch.ShiftRightPercent, 12);
  EXPECT_EQ(Columns(ch.Given[0]), "15,16,17,18");

  ParagraphChanges_Info second;
  // The preset 5 survives and row 1 stays empty below: a shift is a change to make, and as a
  // criterion it is not read.
  second.ShiftLeftOffset = 5;
  ASSERT_EQ(ParseParagraphString(nullptr, "Justify=RIGHT", "ShiftLeftOffset=1", &second), kRTOk);
  EXPECT_EQ(second.ShiftLeftOffset, 5);
  EXPECT_EQ(Columns(second.Given[1]), "");

  // 100 x 1440 = 144,000 would not fit the 16 bits of a margin field.
  ParagraphChanges_Info big = Parse("ShiftLeftOffset=100");  // shifts are 32-bit
  EXPECT_EQ(big.ShiftLeftOffset, 144000);
}

TEST(ParseParagraphString, SecondTextGivesCriteriaAndSharesTheAddRemoveWords) {
  ParagraphChanges_Info ch;
  ch.AddFlags = 0x0086;  // callers preset the shared words; the parse only ORs into them
  ch.AddFlags3 = 0x0004;
  // Presets that the parse must overwrite stand beside ones it must keep. Flags and Flags2 are
  // zeroed for a text that is there, while Flags3 and the margin stay. The Given cells set to 1
  // are cleared in both rows before any column is marked.
  ch.Records[0].Flags = 0xFFFF;
  ch.Records[0].Flags2 = 0xFFFF;
  ch.Records[0].Flags3 = 0x2;
  ch.Records[0].LeftMargin = 123;
  ch.Records[1].Flags = 0xFFFF;
  for (auto& row : ch.Given)
    for (auto& cell : row) cell = 1;
  ASSERT_EQ(ParseParagraphString(nullptr, "Justify=RIGHT", "KEEP_TOGETHER +HIDE_READ -BULLET LEFTMARGIN=2", &ch),
            kRTOk);
  // The preset 0x0086 joined with 0x0010 for HIDE_READ gives 0x0096, although the word stands in
  // the second text. List masks are kept per text, so -BULLET appears in ExcludeLists[1] and not
  // in ExcludeLists[0].
  EXPECT_EQ(ch.AddFlags, 0x0096);
  EXPECT_EQ(ch.AddFlags3, 0x0004);
  EXPECT_EQ(ch.Records[0].Flags, 0);     // cleared for a text that is there
  EXPECT_EQ(ch.Records[0].Flags2, 0);
  EXPECT_EQ(ch.Records[0].Flags3, 0x2u);  // kept
  EXPECT_EQ(ch.Records[0].LeftMargin, 123);
  EXPECT_EQ(ch.Records[0].JustifyMode, kJustifyRight);
  EXPECT_EQ(ch.Records[1].Flags, kPABKeepTogether);
  EXPECT_EQ(ch.Records[1].LeftMargin, 2880);
  EXPECT_EQ(ch.ExcludeLists[1], kListBullet);
  EXPECT_EQ(ch.ExcludeLists[0], 0u);
  EXPECT_EQ(Columns(ch.Given[0]), "8");
  EXPECT_EQ(Columns(ch.Given[1]), "0,9,10,20");

  // An empty or missing second text leaves its record alone.
  ParagraphChanges_Info none;
  none.Records[1].Flags = 0x1234;
  ASSERT_EQ(ParseParagraphString(nullptr, "BULLET", "", &none), kRTOk);
  EXPECT_EQ(none.Records[1].Flags, 0x1234);
  EXPECT_EQ(none.IncludeLists[1], 0u);
}

TEST(ParseParagraphString, NullFirstTextTouchesNothing) {
  ParagraphChanges_Info ch;
  // These marks show that the refusal comes before anything is cleared, so a caller's set survives
  // a call without a first text.
  ch.Records[0].Flags = 0x1234;
  ch.Given[0][3] = 7;
  ch.AddFlags = 9;
  EXPECT_EQ(ParseParagraphString(nullptr, nullptr, "BULLET", &ch), kRTBadArgument);
  EXPECT_EQ(ch.Records[0].Flags, 0x1234);
  EXPECT_EQ(ch.Given[0][3], 7);
  EXPECT_EQ(ch.AddFlags, 9);
  EXPECT_EQ(ParseParagraphString(nullptr, "BULLET", nullptr, nullptr), kRTBadArgument);

  // The argument form of the item method: every output is needed.
  _CDPABDEFEXT records[2];
  // This form passes the six flag words, the list masks, the four shifts and the given table as
  // separate outputs. The first call lacks one flag word and must leave the list column unset; the
  // second is complete and succeeds.
  uint16_t w[6] = {};
  uint32_t include[2] = {}, exclude[2] = {};
  int32_t s[4] = {};
  int32_t given[2][kPABGivenColumns] = {};
  EXPECT_EQ(ParseParagraphString(nullptr, "BULLET", nullptr, &records, &w[0], &w[1], &w[2], &w[3], &w[4], nullptr,
                                 &include, &exclude, &s[0], &s[1], &s[2], &s[3], &given),
            kRTBadArgument);
  EXPECT_EQ(given[0][19], 0);
  EXPECT_EQ(ParseParagraphString(nullptr, "+BULLET", nullptr, &records, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5],
                                 &include, &exclude, &s[0], &s[1], &s[2], &s[3], &given),
            kRTOk);
  EXPECT_EQ(include[0], kListBullet);
  EXPECT_EQ(given[0][19], 1);
}

TEST(ParseParagraphString, ValuesPassThroughTheSessionOptionBuffer) {
  testsupport::ResetPlatform();
  // On the heap, so that it can be destroyed before the last platform reset. The value 2160 for
  // 1.5 inches is the same as in the tests that parse without a session.
  auto session = std::make_unique<LSXLsiSession>();
  ParagraphChanges_Info ch;
  ASSERT_EQ(ParseParagraphString(session.get(), "LEFTMARGIN=1.5 Justify='CENTER'", nullptr, &ch), kRTOk);
  EXPECT_EQ(ch.Records[0].LeftMargin, 2160);
  EXPECT_EQ(ch.Records[0].JustifyMode, kJustifyCenter);
  EXPECT_STREQ(session->OptionValue, "CENTER");  // the last value read
  session.reset();
  testsupport::ResetPlatform();
}

// --- Matching -----------------------------------------------------------------------------------

struct MatchCase {
  const char* criteria;
  _CDPABDEFEXT def;
  int matches;
};

// Stops at one and two inches and a mark of 555 in slot 2, which counts only when tabs is 3 or
// more. With tabs at 0, slot 0 makes this a one-inch tab interval.
_CDPABDEFEXT WithTabs(uint16_t tabs, uint32_t types) {
  _CDPABDEFEXT d = Plain();
  d.Tabs = tabs;
  d.Tab[0] = 1440, d.Tab[1] = 2880, d.Tab[2] = 555;
  d.TabTypes = types;
  return d;
}

_CDPABDEFEXT WithField(uint16_t _CDPABDEFEXT::*field, uint16_t value, uint16_t flags2 = 0) {
  _CDPABDEFEXT d = Plain();
  // Flags2 is set before the field, so a call that names Flags2 itself as the field keeps its
  // value instead of ending with the default 0.
  d.Flags2 = flags2;
  d.*field = value;
  return d;
}

TEST(MatchParagraphDefinition, TestsTheGivenCriteria) {
  const _CDPABDEFEXT plain = Plain(), bullet = Bullet();
  const _CDPABDEFEXT numbered = WithList(kPABNumberedList, 0);
  const _CDPABDEFEXT checked = WithList(kPABBulletList, 0x0002);
  const _CDPABDEFEXT lowerAlpha = WithList(kPABNumberedList, 0x1802);
  const _CDPABDEFEXT both = WithList(kPABBulletList | kPABNumberedList, 0);
  // Criteria that are not given are passed over, so an empty text matches. Included list types are
  // alternatives and one is enough, while a single excluded type that is present fails the match.
  // Margin offsets and percents have to agree in mode as well as value: 1440 under 0x0008 fails as
  // a left offset, and 0x00C0, with both right-margin modes on, fails as a right one.
  const MatchCase cases[] = {
      {"", plain, 1},
      {"", bullet, 1},
      {"-LIST_TYPE", plain, 1},
      {"-LIST_TYPE", bullet, 0},
      {"-LIST_TYPE", numbered, 0},
      {"-LIST_TYPE", lowerAlpha, 0},
      {"LIST_TYPE", numbered, 1},
      {"LIST_TYPE", plain, 0},
      {"BULLET", bullet, 1},
      {"BULLET", checked, 0},           // a style bit makes it another type
      {"BULLET", both, 0},              // both list bits: no type
      {"LIST_TYPE", both, 1},
      {"CHECKED_LIST", checked, 1},
      {"UNCHECKED_LIST", checked, 0},
      {"LOWER_ALPHA_LIST", lowerAlpha, 1},
      {"UPPER_ALPHA_LIST", lowerAlpha, 0},
      {"+BULLET +NUMBERED_LIST", numbered, 1},
      {"-BULLET", numbered, 1},
      {"-BULLET -NUMBERED_LIST", numbered, 0},
      {"LEFTMARGIN=1", plain, 1},
      {"LEFTMARGIN=2", plain, 0},
      {"RIGHTMARGIN=0", plain, 1},
      {"LEFTMARGINFIRST=1", plain, 1},
      {"LEFTMARGINFIRST=1.5", plain, 0},
      {"Justify=CENTER", WithField(&_CDPABDEFEXT::JustifyMode, kJustifyCenter), 1},
      {"Justify=CENTER", plain, 0},
      {"Above=DOUBLE", WithField(&_CDPABDEFEXT::ParagraphSpacingBefore, 2), 1},
      {"Below=DOUBLE", WithField(&_CDPABDEFEXT::ParagraphSpacingBefore, 2), 0},
      {"InterLine=1.5", WithField(&_CDPABDEFEXT::LineSpacing, 1), 1},
      {"KEEP_TOGETHER", WithField(&_CDPABDEFEXT::Flags, 0x0004), 1},
      {"KEEP_TOGETHER", WithField(&_CDPABDEFEXT::Flags, 0x0104), 0},   // all sixteen bits
      {"NO_FLAGS", plain, 1},
      {"NO_FLAGS", bullet, 0},
      {"HIDE_WEB", plain, 1},                                            // Flags2 words are not tested
      {"+KEEP_TOGETHER -HIDE_READ", WithField(&_CDPABDEFEXT::Flags, 0x0010), 1},  // nor add and remove
      {"ShiftLeftOffset=1", plain, 1},
      {"Tabs='L1 R2'", WithTabs(2, 0x4), 1},                             // slot 2 lies past the stops
      {"Tabs='L1 R2'", WithTabs(2, 0x0), 0},
      {"Tabs='L1 R2 L3'", WithTabs(2, 0x4), 0},
      {"TabInterval=1", WithTabs(0, 0), 1},
      {"TabInterval=1", WithTabs(1, 0), 0},                              // must have no stops
      {"LEFTMARGINOFFSET=1", WithField(&_CDPABDEFEXT::LeftMarginOffset, 1440, 0x0004), 1},
      {"LEFTMARGINOFFSET=1", WithField(&_CDPABDEFEXT::LeftMarginOffset, 1441, 0x0004), 0},
      {"LEFTMARGINOFFSET=1", WithField(&_CDPABDEFEXT::LeftMarginOffset, 1440, 0x0008), 0},  // other mode
      {"LEFTMARGINPERCENT=10", WithField(&_CDPABDEFEXT::LeftMarginPercent, 10, 0x0008), 1},
      {"RightMarginPercent=0", WithField(&_CDPABDEFEXT::RightMarginPercent, 100, 0x0080), 1},
      {"RightMarginOffset=1", WithField(&_CDPABDEFEXT::RightMarginOffset, 1440, 0x0040), 1},
      {"RightMarginOffset=1", WithField(&_CDPABDEFEXT::RightMarginOffset, 1440, 0x00C0), 0},
      {"FirstLeftMarginPercent=5", WithField(&_CDPABDEFEXT::FirstLineLeftMarginPercent, 5, 0x0020), 1},
      {"FirstLeftMarginPercent=5", WithField(&_CDPABDEFEXT::FirstLineLeftMarginPercent, 6, 0x0020), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.criteria);
    // The first text is empty and not null, because a null first text is refused and the criteria
    // would not be read.
    ParagraphChanges_Info ch = Parse("", c.criteria);
    EXPECT_EQ(MatchParagraphDefinition(c.def, ch), c.matches) << ::testing::PrintToString(c.def);
  }
}

// --- Applying -----------------------------------------------------------------------------------

struct ApplyCase {
  const char* name;
  const char* changes;
  // Lets a change bring in matching margins, offsets and modes. The next field is the switch that
  // turns on kPAB3LayerUsesRM.
  int implied;
  int moreFlags;
  // A function and not a value, so the helpers above and lambdas without captures can both serve
  // as a start.
  _CDPABDEFEXT (*start)();
  void (*expect)(_CDPABDEFEXT&);  // turns the start definition into the expected one
};

_CDPABDEFEXT Plain82() {
  _CDPABDEFEXT d = Plain();
  d.Length = 82;
  return d;
}

// The indent of a new list is a quarter inch on both left margins, 1440 + 360 = 1800. This is the
// expected result of adding a bullet and also the start of the case that removes it.
_CDPABDEFEXT AppliedBullet() {
  _CDPABDEFEXT d = Plain();
  d.LeftMargin = d.FirstLineLeftMargin = 1800;
  d.Flags = kPABTouched | kPABBulletList;
  d.Flags2 = 0x0480;
  return d;
}

_CDPABDEFEXT FiveTabs() {
  _CDPABDEFEXT d = Plain();
  d.Tabs = 5;
  // Stops at 100 to 500, all with type bits 3. The cases store other positions, so a slot left
  // over from the old list can be told from a new one.
  for (int16_t n = 0; n < 5; ++n) d.Tab[n] = static_cast<int16_t>(100 * (n + 1));
  d.TabTypes = 0x3FF;
  return d;
}

_CDPABDEFEXT Offset82() {
  _CDPABDEFEXT d = Plain82();
  // The bit 0x0004 turns the left-margin offset on while the offset itself is still 0, the state
  // in which a shift has to find a starting value.
  d.Flags2 = 0x0104;
  return d;
}

_CDPABDEFEXT Mobile90() {
  _CDPABDEFEXT d = Plain();
  d.Length = 90;
  d.Flags2 = 0x8000;
  d.MoreFlagsMarker = 1;
  // Two words are set, so that removing one of them must leave the other. Length 90, the 0x8000
  // bit and the marker go together with Flags3.
  d.Flags3 = kPAB3HideMobile | kPAB3LayerUsesRM;
  return d;
}

_CDPABDEFEXT CheckedList() { return WithList(kPABBulletList, 0x0002); }
_CDPABDEFEXT UpperAlpha() { return WithList(kPABNumberedList, 0x1800); }
_CDPABDEFEXT Numbered() { return WithList(kPABNumberedList, 0); }

TEST(ApplyParagraphChanges, ChangesTheDefinition) {
  // Rows that change an existing flag word, or no flags at all, gain kPABTouched. Bare flag words
  // replace the word whole and leave that bit out.
  const ApplyCase cases[] = {
      {"bullet implies an indent and the right-margin percent", "BULLET", 1, 0, Plain,
       [](_CDPABDEFEXT& d) { d = AppliedBullet(); }},
      {"removing the bullet takes the indent back", "-BULLET", 1, 0, AppliedBullet,
       [](_CDPABDEFEXT& d) {
         // Back from 1800 by the same 360. The right-margin percent bit that came with the bullet
         // stays in Flags2; just the indent and the list bit go.
         d.LeftMargin = d.FirstLineLeftMargin = 1440;
         d.Flags = kPABTouched;
       }},
      {"bullet without implied properties", "BULLET", 0, 0, Plain, [](_CDPABDEFEXT& d) { d.Flags = 0x0500; }},
      {"a list with margins of its own gets no indent", "BULLET LEFTMARGIN=1.5", 1, 0, Plain,
       [](_CDPABDEFEXT& d) {
         // The offsets lie past the 70-byte form, so storing them raises the length to 82.
         d.Length = 82;
         // 1.5 x 1440 = 2160 in all four places. A list indent on top of it would make 2520.
         d.LeftMargin = d.FirstLineLeftMargin = d.LeftMarginOffset = d.FirstLineLeftMarginOffset = 2160;
         d.Flags = 0x0500;
         // Made up of the left offset 0x0004, the first-line offset 0x0010, the right-margin
         // percent 0x0080 and the bit 0x0400.
         d.Flags2 = 0x0494;
       }},
      {"a paragraph that is a list already gets no indent", "BULLET", 1, 0, Numbered,
       [](_CDPABDEFEXT& d) {
         // The margins stay at 1440, since the start is a numbered list; a second indent would
         // push the paragraph to 1800 on a mere change of list type.
         d.Flags = 0x0500;
         d.Flags2 = 0x0480;
       }},
      {"a left margin implies the first line and both offsets", "LEFTMARGIN=2", 1, 0, Plain,
       [](_CDPABDEFEXT& d) {
         d.Length = 82;
         d.LeftMargin = d.FirstLineLeftMargin = d.LeftMarginOffset = d.FirstLineLeftMarginOffset = 2880;
         d.Flags = kPABTouched;
         d.Flags2 = 0x0494;
       }},
      {"a left margin alone", "LEFTMARGIN=2", 0, 0, Plain,
       [](_CDPABDEFEXT& d) {
         d.LeftMargin = 2880;
         d.Flags = kPABTouched;
       }},
      {"a left-margin percent is taken of the page width", "LEFTMARGINPERCENT=50", 1, 0, Plain,
       [](_CDPABDEFEXT& d) {
         d.Length = 82;
         // 6012 for 50 percent means a page width of 12,024 units. The percents are kept beside
         // the computed margins, with the modes 0x0008 and 0x0020 in place of the offset modes.
         d.LeftMargin = d.FirstLineLeftMargin = 6012;
         d.LeftMarginPercent = d.FirstLineLeftMarginPercent = 50;
         d.Flags = kPABTouched;
         d.Flags2 = 0x04A8;
       }},
      {"a first-line margin implies its offset", "LEFTMARGINFIRST=0.5", 1, 0, Plain,
       [](_CDPABDEFEXT& d) {
         d.Length = 82;
         // The plain left margin follows the first line to 720, but it gets no offset of its own
         // and no 0x0004 bit.
         d.LeftMargin = d.FirstLineLeftMargin = d.FirstLineLeftMarginOffset = 720;
         d.Flags = kPABTouched;
         d.Flags2 = 0x0490;
       }},
      {"a right margin implies its offset", "RIGHTMARGIN=1", 1, 0, Plain,
       [](_CDPABDEFEXT& d) {
         d.Length = 82;
         d.RightMargin = d.RightMarginOffset = 1440;
         d.Flags = kPABTouched;
         d.Flags2 = 0x0040;
       }},
      {"a full-width right margin implies 100 percent", "RIGHTMARGIN=0", 1, 0, Plain,
       [](_CDPABDEFEXT& d) {
         d.Length = 82;
         // A right margin of 0 stands for the full width, so it is carried over as 100 percent and
         // not as an offset of 0.
         d.RightMarginPercent = 100;
         d.Flags = kPABTouched;
         d.Flags2 = 0x0080;
       }},
      {"a right-margin percent of 0 is the full width", "RightMarginPercent=0", 0, 0, Plain,
       [](_CDPABDEFEXT& d) {
         d.Length = 82;
         d.RightMarginPercent = 100;
         d.Flags = kPABTouched;
         d.Flags2 = 0x0080;
       }},
      {"shifts move both left margins", "ShiftLeftOffset=0.5 ShiftRightOffset=0.25", 0, 0, Plain,
       [](_CDPABDEFEXT& d) {
         // Both left margins move, 1440 + 720, and the right one goes from 0 to 360. No offset
         // mode is on, so no offset is written and the length stays.
         d.LeftMargin = d.FirstLineLeftMargin = 2160;
         d.RightMargin = 360;
         d.Flags = kPABTouched;
       }},
      {"a shift starts an absent offset from one inch", "ShiftLeftOffset=0.5", 0, 0, Offset82,
       [](_CDPABDEFEXT& d) {
         d.LeftMargin = d.FirstLineLeftMargin = 2160;
         // One inch plus the shift, 1440 + 720. Counted from the stored 0 it would be 720 and
         // disagree with the plain margin.
         d.LeftMarginOffset = 2160;
         d.Flags = kPABTouched;
         d.Flags2 = 0x0004;
       }},
      {"justification alone keeps the length", "Justify=CENTER", 0, 0, Plain,
       [](_CDPABDEFEXT& d) {
         d.JustifyMode = kJustifyCenter;
         d.Flags = kPABTouched;
       }},
      {"spacing", "Above=DOUBLE Below=1.5 InterLine=SINGLE", 0, 0, Plain,
       [](_CDPABDEFEXT& d) {
         d.ParagraphSpacingBefore = 2;
         d.ParagraphSpacingAfter = 1;
         d.Flags = kPABTouched;
       }},
      {"tab stops replace the first stops and their types", "Tabs='L1 R2.5;C4'", 0, 0, FiveTabs,
       [](_CDPABDEFEXT& d) {
         // Slots 3 and 4 still hold 400 and 500, as they lie past the new count. The type bits are
         // replaced whole.
         d.Tabs = 3;
         d.Tab[0] = 1440, d.Tab[1] = 3600, d.Tab[2] = 5760;
         d.TabTypes = 0x34;
         d.Flags = kPABTouched;
       }},
      {"a tab interval removes the stops", "TabInterval=0.25", 0, 0, FiveTabs,
       [](_CDPABDEFEXT& d) {
         // With the count at 0, slot 0 is read as the interval. The old type bits and the other
         // slots stay as they were.
         d.Tabs = 0;
         d.Tab[0] = 360;
         d.Flags = kPABTouched;
       }},
      {"bare flag words are the whole flag word", "KEEP_TOGETHER HIDE_WEB", 0, 0, AppliedBullet,
       [](_CDPABDEFEXT& d) {
         // The bullet bit, kPABTouched and the right-margin bits all go, because a bare word gives
         // the complete flag word. The indent of 1800 remains, as implied changes are off.
         d.Flags = kPABKeepTogether;
         d.Flags2 = kPAB2HideWeb;
       }},
      {"flags added and removed", "+KEEP_TOGETHER -HIDE_READ", 0, 0,
       [] { return WithField(&_CDPABDEFEXT::Flags, kPABHideRead); },
       [](_CDPABDEFEXT& d) { d.Flags = kPABTouched | kPABKeepTogether; }},
      {"a numbered type replaces the bullet type", "LOWER_ROMAN_LIST", 0, 0, CheckedList,
       [](_CDPABDEFEXT& d) {
         // The bullet bit goes and the style bits are rewritten: 0x0002 meant checked under a
         // bullet, and 0x1002 means lower roman under a numbered list.
         d.Flags = kPABTouched | kPABNumberedList;
         d.Flags2 = 0x1002;
       }},
      {"any list means a bullet", "LIST_TYPE", 0, 0, Plain, [](_CDPABDEFEXT& d) { d.Flags = 0x0500; }},
      {"excluding any list clears the type", "-LIST_TYPE", 0, 0, UpperAlpha,
       [](_CDPABDEFEXT& d) {
         // The numbered bit and the style bits 0x1800 go together, so neither word keeps a trace
         // of the old type.
         d.Flags = kPABTouched;
         d.Flags2 = 0;
       }},
      {"excluding another type keeps it", "-BULLET", 0, 0, UpperAlpha,
       [](_CDPABDEFEXT& d) { d.Flags |= kPABTouched; }},
      {"a Flags3 word added makes the definition 90 bytes", "+HIDE_MOBILE", 0, 0, Plain,
       [](_CDPABDEFEXT& d) {
         d.Length = 90;
         d.Flags = kPABTouched;
         d.Flags2 = 0x8000;
         d.MoreFlagsMarker = 1;
         d.Flags3 = kPAB3HideMobile;
       }},
      {"a Flags3 word removed", "-HIDE_MOBILE", 0, 0, Mobile90,
       [](_CDPABDEFEXT& d) {
         // Flags3 still holds the other word, so the length of 90 and the marker stay.
         d.Flags = kPABTouched;
         d.Flags3 = kPAB3LayerUsesRM;
       }},
      {"more flags: a layer uses the right margin", "", 0, 1, Plain,
       [](_CDPABDEFEXT& d) {
         d.Length = 90;
         d.Flags = kPABTouched;
         d.Flags2 = 0x8000;
         d.MoreFlagsMarker = 1;
         d.Flags3 = kPAB3LayerUsesRM;
       }},
      {"the marker goes with a definition below 90 bytes", "", 0, 0,
       [] {
         _CDPABDEFEXT d = Plain82();
         d.Flags2 = 0x8004;
         d.MoreFlagsMarker = 3;
         return d;
       },
       [](_CDPABDEFEXT& d) {
         d.Flags = kPABTouched;
         d.Flags2 = 0x0004;
         // Just bit 0 of the marker is taken away, 3 to 2, along with 0x8000 in Flags2.
         d.MoreFlagsMarker = 2;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed anew for each row, since applying with implied changes on writes into the set.
    ParagraphChanges_Info ch = Parse(c.changes);
    _CDPABDEFEXT d = c.start();
    _CDPABDEFEXT expected = d;
    c.expect(expected);
    // The call answers with the length of the definition after the change, which grows when an
    // extension is needed.
    EXPECT_EQ(ApplyParagraphChanges(d, ch, c.implied, c.moreFlags), expected.Length);
    EXPECT_EQ(d, expected);
  }
}

TEST(ApplyParagraphChanges, ImpliedPropertiesCompleteTheChangeSet) {
  ParagraphChanges_Info ch = Parse("BULLET");
  _CDPABDEFEXT d = Plain();
  ApplyParagraphChanges(d, ch, 1, 0);
  // The list indent is for this definition only; the right-margin percent stays in the set.
  EXPECT_EQ(Columns(ch.Given[0]), "10,11,19");
  EXPECT_EQ(ch.Records[0].RightMarginPercent, 100);
  // A shift of 360 left in the set would also indent the later definitions that the same set is
  // applied to, lists included.
  EXPECT_EQ(ch.ShiftLeftOffset, 0);
  EXPECT_EQ(ch.AddFlags2, 0);  // the words are taken by value
  EXPECT_EQ(ch.RemoveFlags2, 0);

  ParagraphChanges_Info margin = Parse("LEFTMARGIN=2");
  _CDPABDEFEXT e = Plain();
  ApplyParagraphChanges(e, margin, 1, 0);
  // The parse gave column 0. Applying added 12 and 14 for the two offsets, and 10 and 11 for the
  // modes that go with them.
  EXPECT_EQ(Columns(margin.Given[0]), "0,10,11,12,14");
  EXPECT_EQ(margin.Records[0].LeftMarginOffset, 2880);
  EXPECT_EQ(margin.Records[0].FirstLineLeftMarginOffset, 2880);
  EXPECT_EQ(margin.Records[0].Flags2, 0x0014);

  // Without the implied switch nothing of the set changes.
  ParagraphChanges_Info plain = Parse("LEFTMARGIN=2");
  const ParagraphChanges_Info before = plain;
  _CDPABDEFEXT f = Plain();
  ApplyParagraphChanges(f, plain, 0, 0);
  EXPECT_EQ(plain.Records[0], before.Records[0]);
  EXPECT_EQ(Columns(plain.Given[0]), Columns(before.Given[0]));
}

TEST(ApplyParagraphChanges, AppliesASecondTimeLikeTheFirst) {
  // The engine applies one change set to every matching definition of an item.
  ParagraphChanges_Info ch = Parse("BULLET");
  // The first call leaves the right-margin percent in the set, so the second starts from a changed
  // set and must still add the indent of 360.
  _CDPABDEFEXT first = Plain(), second = Plain();
  ApplyParagraphChanges(first, ch, 1, 0);
  ApplyParagraphChanges(second, ch, 1, 0);
  EXPECT_EQ(first, AppliedBullet());
  EXPECT_EQ(second, AppliedBullet());
}

// --- Comparing ----------------------------------------------------------------------------------

struct SameCase {
  const char* name;
  void (*change)(_CDPABDEFEXT&);
  int compareLengths;
  int same;
};

TEST(SameParagraphDefinition, IgnoresIdsLengthsAndUnusedTabSlots) {
  // Two rules about length are tested. With compareLengths 0, a longer definition equals a shorter
  // one as long as its extra fields are 0. A field past the length is not looked at, so an offset
  // of 5 under the short length still compares as the same.
  const SameCase cases[] = {
      {"identical", [](_CDPABDEFEXT&) {}, 1, 1},
      {"another PAB id", [](_CDPABDEFEXT& d) { d.PABID = 99; }, 1, 1},
      {"a tab slot at Tabs", [](_CDPABDEFEXT& d) { d.Tab[2] = 1; }, 1, 1},
      {"the last tab slot", [](_CDPABDEFEXT& d) { d.Tab[19] = 1; }, 1, 1},
      {"a tab slot below Tabs", [](_CDPABDEFEXT& d) { d.Tab[1] = 1; }, 1, 0},
      {"a tab type", [](_CDPABDEFEXT& d) { d.TabTypes = 1; }, 1, 0},
      {"the flags", [](_CDPABDEFEXT& d) { d.Flags = kPABTouched; }, 1, 0},
      {"the left margin", [](_CDPABDEFEXT& d) { d.LeftMargin = 1; }, 1, 0},
      {"a zero extension, lengths not compared", [](_CDPABDEFEXT& d) { d.Length = 82; }, 0, 1},
      {"a zero extension, lengths compared", [](_CDPABDEFEXT& d) { d.Length = 82; }, 1, 0},
      {"an extension value", [](_CDPABDEFEXT& d) { d.Length = 82, d.LeftMarginOffset = 5; }, 0, 0},
      {"a value past the length", [](_CDPABDEFEXT& d) { d.LeftMarginOffset = 5; }, 1, 1},
  };
  testsupport::ResetPlatform();
  auto session = std::make_unique<LSXLsiSession>();
  _CDPABDEFEXT base = Plain();
  // With two stops, slots 0 and 1 take part in the comparison and slot 2 is the first that does
  // not.
  base.Tabs = 2;
  base.Tab[0] = 720, base.Tab[1] = 1440;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    _CDPABDEFEXT other = base;
    c.change(other);
    EXPECT_EQ(SameParagraphDefinition(session.get(), base, other, c.compareLengths), c.same);
    // The same pair the other way round and without a session: neither may change the answer.
    EXPECT_EQ(SameParagraphDefinition(nullptr, other, base, c.compareLengths), c.same);
  }
  session.reset();
  testsupport::ResetPlatform();
}

// --- Describing ---------------------------------------------------------------------------------

struct DescribeCase {
  const char* name;
  _CDPABDEFEXT (*def)();
  // 0 is the style string that ParseParagraphString reads back, 1 the attribute form.
  int form;
  // Leaves out the properties that have their default value. NO_FLAGS is still written, so a plain
  // definition does not end up as an empty text.
  int onlyDifferences;
  const char* text;
};

_CDPABDEFEXT Rich() {
  _CDPABDEFEXT d = Plain();
  d.Length = 82;
  // Both left margins are in offset mode and the right one in percent mode, so the description has
  // to show 2.00 and 100% and not the plain margins of 1440 and 0.
  d.LeftMarginOffset = d.FirstLineLeftMarginOffset = 2880;
  d.RightMarginPercent = 100;
  d.Flags2 = 0x0494;
  d.Flags = kPABTouched | kPABBulletList | kPABKeepTogether;
  d.Tabs = 3;
  d.Tab[0] = 1440, d.Tab[1] = 3600, d.Tab[2] = 5760;
  d.TabTypes = 0x34;
  d.JustifyMode = kJustifyCenter;
  d.ParagraphSpacingBefore = 2;
  d.ParagraphSpacingAfter = 1;
  return d;
}

TEST(DescribeParagraphDefinition, WritesTheStyleString) {
  // kPABTouched has no word of its own but still counts as a flag, so touched alone gives an empty
  // text where an untouched plain definition gives NO_FLAGS. With Flags at 0, HIDE_WEB is written
  // when it is the sole bit of Flags2, but 0x4001 gives NO_FLAGS.
  const DescribeCase cases[] = {
      {"defaults", Plain, 0, 0,
       "LeftMargin=\"1.00\" RightMargin=\"0.00\" LeftMarginFirst=\"1.00\" Above=\"SINGLE\" Below=\"SINGLE\" "
       "InterLine=\"SINGLE\" TabInterval=\"0.5\" Justify=\"LEFT\" NO_FLAGS"},
      {"defaults, only differences", Plain, 0, 1, "NO_FLAGS"},
      {"offsets, percent, stops and a list", Rich, 0, 0,
       "LeftMarginOffset=\"2.00\" RightMarginPercent=\"100%\" FirstLeftMarginOffset=\"2.00\" Above=\"DOUBLE\" "
       "Below=\"1.5\" InterLine=\"SINGLE\" Tabs=\"L1.00;R2.50;C4.00\" Justify=\"CENTER\" KEEP_TOGETHER Bullet"},
      {"offsets, percent, stops and a list, only differences", Rich, 0, 1,
       "LeftMarginOffset=\"2.00\" RightMarginPercent=\"100%\" FirstLeftMarginOffset=\"2.00\" Above=\"DOUBLE\" "
       "Below=\"1.5\" Tabs=\"L1.00;R2.50;C4.00\" Justify=\"CENTER\" KEEP_TOGETHER Bullet"},
      {"percent margins",
       [] {
         _CDPABDEFEXT d = Plain();
         // A first-line percent of 0 counts as the default and is left out, while the left margin
         // is written as 25%.
         d.Flags2 = 0x0028, d.LeftMarginPercent = 25, d.FirstLineLeftMarginPercent = 0;
         return d;
       },
       0, 1, "LeftMarginPercent=\"25%\" NO_FLAGS"},
      {"an offset mode with no offset shows the margin",
       [] {
         _CDPABDEFEXT d = Plain();
         // An offset of 0 is taken as not set, so the plain margin is written instead: 2160 / 1440
         // = 1.50. The first line stands at its default of one inch and is left out.
         d.Flags2 = 0x0014, d.LeftMargin = 2160;
         return d;
       },
       0, 1, "LeftMargin=\"1.50\" NO_FLAGS"},
      {"a right-margin offset is always written",
       [] {
         _CDPABDEFEXT d = Plain();
         // Unlike a left offset of 0, this one does not fall back to the plain margin.
         d.Flags2 = 0x0040;
         return d;
       },
       0, 1, "RightMarginOffset=\"0.00\" NO_FLAGS"},
      {"a tab interval", [] { return WithTabs(0, 0); }, 0, 0,
       "LeftMargin=\"1.00\" RightMargin=\"0.00\" LeftMarginFirst=\"1.00\" Above=\"SINGLE\" Below=\"SINGLE\" "
       "InterLine=\"SINGLE\" TabInterval=\"1.00\" Justify=\"LEFT\" NO_FLAGS"},
      {"the default tab interval, only differences",
       [] {
         _CDPABDEFEXT d = Plain();
         // 720 is half an inch, the default interval, so it is no difference to report.
         d.Tab[0] = 720;
         return d;
       },
       0, 1, "NO_FLAGS"},
      {"a negative tab stop",
       [] {
         _CDPABDEFEXT d = Plain();
         // -360 / 1440 = -0.25, and type bits of 2 stand for D.
         d.Tabs = 1, d.Tab[0] = -360, d.TabTypes = 2;
         return d;
       },
       0, 1, "Tabs=\"D-0.25\" NO_FLAGS"},
      {"stops beyond twenty are not read",
       [] {
         _CDPABDEFEXT d = Plain();
         // There are twenty slots, so the count has to be capped before the stops are read, or the
         // loop would run past the array.
         d.Tabs = 300;
         return d;
       },
       0, 1,
       "Tabs=\"L0.00;L0.00;L0.00;L0.00;L0.00;L0.00;L0.00;L0.00;L0.00;L0.00;L0.00;L0.00;L0.00;L0.00;L0.00;"
       "L0.00;L0.00;L0.00;L0.00;L0.00\" NO_FLAGS"},
      {"stops from the seventeenth on are left tabs",
       [] {
         _CDPABDEFEXT d = Plain();
         // With all 32 type bits set, stops 1 to 16 are C. Stops 17 and 18 have no bits and must
         // not take those of the first two again.
         d.Tabs = 18, d.TabTypes = 0xFFFFFFFF;
         return d;
       },
       0, 1,
       "Tabs=\"C0.00;C0.00;C0.00;C0.00;C0.00;C0.00;C0.00;C0.00;C0.00;C0.00;C0.00;C0.00;C0.00;C0.00;C0.00;"
       "C0.00;L0.00;L0.00\" NO_FLAGS"},
      {"an unknown justification", [] { return WithField(&_CDPABDEFEXT::JustifyMode, 9); }, 0, 1,
       "Justify=\"NONE\" NO_FLAGS"},
      {"every flag word in order", [] { return WithField(&_CDPABDEFEXT::Flags, 0xE2FF); }, 0, 1,
       "PAGINATE_BEFORE KEEP_WITH_NEXT KEEP_TOGETHER PROPAGATE HIDE_READ HIDE_PREVIEW_READ HIDE_EDIT "
       "HIDE_PREVIEW_EDIT HIDE_PRINT DISPLAY_RIGHT HIDE_COPY HIDE_NOTES"},
      {"hidden from the web only", [] { return WithField(&_CDPABDEFEXT::Flags2, kPAB2HideWeb); }, 0, 1,
       "HIDE_WEB"},
      {"no flags hides the other Flags2 words", [] { return WithField(&_CDPABDEFEXT::Flags2, 0x4001); }, 0, 1,
       "NO_FLAGS"},
      {"right to left", [] { return WithList(kPABHideRead, 0x4001); }, 0, 1, "HIDE_READ HIDE_WEB RTL"},
      {"touched only", [] { return WithField(&_CDPABDEFEXT::Flags, kPABTouched); }, 0, 1, ""},
      {"circle list", [] { return WithList(kPABBulletList, 0x0800); }, 0, 1, "Circle_List"},
      {"square list", [] { return WithList(kPABBulletList, 0x1000); }, 0, 1, "Square_List"},
      {"unchecked list", [] { return WithList(kPABBulletList, 0x2000); }, 0, 1, "Unchecked_List"},
      {"checked list", [] { return WithList(kPABBulletList, 0x2802); }, 0, 1, "Checked_List"},
      {"numbered list", Numbered, 0, 1, "Numbered_List"},
      {"lower roman list", [] { return WithList(kPABNumberedList, 0x1002); }, 0, 1, "Lower_Roman_List"},
      {"lower alpha list", [] { return WithList(kPABNumberedList, 0x1802); }, 0, 1, "Lower_Alpha_List"},
      {"upper alpha list", UpperAlpha, 0, 1, "Upper_Alpha_List"},
      {"upper roman list", [] { return WithList(kPABNumberedList, 0x0802); }, 0, 1, "Upper_Roman_List"},
      {"numbered with unknown style bits", [] { return WithList(kPABNumberedList, 0x2000); }, 0, 1,
       "Numbered_List"},
      {"attribute form", Plain, 1, 0,
       " leftmargin='1.00in' rightmargin='0.00in' firstlineleftmargin='1.00in'TabInterval=0.00 Justify=LEFT "
       "NO_FLAGS"},
      {"attribute form of a rich definition", Rich, 1, 1,
       " leftmargin='2.00in' rightmargin='100%' firstlineleftmargin='2.00in' spacebefore='2' spaceafter='1.5'"
       "Tabs=L1.000000in R2.500000in C4.000000in Justify=CENTER KEEP_TOGETHER Bullet"},
      {"attribute form of percents and RTL",
       [] {
         // 0x4028 is RTL with both percent modes. The attribute form pads percents to three
         // characters and leaves RTL out, where the style string writes it.
         _CDPABDEFEXT d = WithList(kPABHideRead, 0x4028);
         d.LeftMarginPercent = 5, d.LineSpacing = 2;
         return d;
       },
       1, 0,
       " leftmargin='  5%' rightmargin='0.00in' firstlineleftmargin='  0%' linespacing='2'TabInterval=0.00 "
       "Justify=LEFT HIDE_READ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char out[kSessionTextSize];
    // Old content shows that the description replaces the buffer and is not appended to it, also
    // in the case whose result is empty.
    std::strcpy(out, "stale");
    EXPECT_EQ(DescribeParagraphDefinition(c.form, c.def(), out, sizeof out, c.onlyDifferences), kRTOk);
    EXPECT_STREQ(out, c.text);
  }
}

TEST(DescribeParagraphDefinition, KeepsWithinTheCapacity) {
  const char* full = "LeftMargin=\"1.00\" RightMargin=\"0.00\" LeftMarginFirst=\"1.00\" Above=\"SINGLE\" "
                     "Below=\"SINGLE\" InterLine=\"SINGLE\" TabInterval=\"0.5\" Justify=\"LEFT\" NO_FLAGS";
  // The text and its NUL, the least capacity that holds the whole description.
  std::string exact(std::strlen(full) + 1, 'x');
  EXPECT_EQ(DescribeParagraphDefinition(0, Plain(), exact.data(), exact.size(), 0), kRTOk);
  EXPECT_STREQ(exact.c_str(), full);

  // Ten characters and a NUL. The text is cut there and still terminated, and kRTNoMemory tells
  // the caller that it is incomplete.
  char small[11];
  EXPECT_EQ(DescribeParagraphDefinition(0, Plain(), small, sizeof small, 0), kRTNoMemory);
  EXPECT_STREQ(small, "LeftMargin");

  // Room for the NUL alone gives an empty string. A capacity of 0 is a bad argument instead, since
  // not even the NUL could be stored.
  char one[1] = {'x'};
  EXPECT_EQ(DescribeParagraphDefinition(0, Plain(), one, sizeof one, 0), kRTNoMemory);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(DescribeParagraphDefinition(0, Plain(), nullptr, 10, 0), kRTBadArgument);
  EXPECT_EQ(DescribeParagraphDefinition(0, Plain(), one, 0, 0), kRTBadArgument);
}

TEST(DescribeParagraphDefinition, ParsesBackIntoTheSameDefinition) {
  _CDPABDEFEXT d = Plain();
  // The text carries two decimals, so the lengths have to be exact in hundredths of an inch: 2160,
  // 720 and 1800 are 1.50, 0.50 and 1.25. A margin of 2161 would come back as 2160.
  d.LeftMargin = 2160, d.RightMargin = 720, d.FirstLineLeftMargin = 1800;
  d.ParagraphSpacingBefore = 2, d.ParagraphSpacingAfter = 1, d.LineSpacing = 2;
  d.Tabs = 3;
  d.Tab[0] = 1440, d.Tab[1] = 3600, d.Tab[2] = 5760;
  d.TabTypes = 0x34;
  d.JustifyMode = kJustifyRight;
  // kPABTouched is left out on purpose of the comparison: bare flag words produce a flag word
  // without it, and all flags are compared.
  d.Flags = kPABKeepTogether | kPABHideRead | kPABBulletList;

  char text[kSessionTextSize];
  ASSERT_EQ(DescribeParagraphDefinition(0, d, text, sizeof text, 0), kRTOk);
  SCOPED_TRACE(text);
  ParagraphChanges_Info asChanges = Parse(text);
  // Not built from Plain(), so the margins have to come from the text. The id 42 differs from the
  // 1 of the original, which the comparison ignores.
  _CDPABDEFEXT rebuilt;
  rebuilt.PABID = 42;
  ApplyParagraphChanges(rebuilt, asChanges, 0, 0);
  EXPECT_EQ(SameParagraphDefinition(nullptr, d, rebuilt, 1), 1) << ::testing::PrintToString(rebuilt);

  // As criteria, bare flag words stand for the whole flag word, list bits included; a list word
  // tests the list type apart. So a paragraph without a list matches its own description.
  d.Flags = kPABKeepTogether | kPABHideRead;
  ASSERT_EQ(DescribeParagraphDefinition(0, d, text, sizeof text, 0), kRTOk);
  ParagraphChanges_Info asCriteria = Parse("", text);
  EXPECT_EQ(MatchParagraphDefinition(d, asCriteria), 1);
  // A single unit is enough to fail, 2161 against the 2160 that was read back from 1.50.
  d.LeftMargin = 2161;
  EXPECT_EQ(MatchParagraphDefinition(d, asCriteria), 0);
}

}  // namespace

/*
 * Checks colour handling against tables of expected results: the two colour tables, the word
 * searches, and the conversions between colour text, palette index and colour value. A value holds
 * red in its low byte, so "RGB(255,0,0)" parses to 0x0000FF. The parsers go from text to value,
 * with ParseColorName also giving an index and a status; the formatters go back to text in a
 * caller's buffer of stated size. Some names depend on the global ClientPreferenceFlag, so the
 * tests that use them set it before the call.
 */
#include "store/color.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each test chooses the client preference it needs and leaves the process-wide flag as it found it.
class ColorTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = ClientPreferenceFlag; }
  // The framework runs this after failed assertions too, so a test can assign the flag without
  // restoring it itself.
  void TearDown() override { ClientPreferenceFlag = saved_; }
  uint32_t saved_ = 0;
};

TEST_F(ColorTest, TablesHaveTheirRowsAndValues) {
  EXPECT_EQ(sizeof NotesPaletteTable / sizeof NotesPaletteTable[0], 240u);
  EXPECT_EQ(NotesPaletteTable[0], 0x000000u);
  EXPECT_EQ(NotesPaletteTable[2], 0x0000FFu);
  EXPECT_EQ(NotesPaletteTable[15], 0xC0C0C0u);
  EXPECT_EQ(NotesPaletteTable[20], 0xE0FFBFu);
  EXPECT_EQ(NotesPaletteTable[145], 0xFF0000u);
  EXPECT_EQ(NotesPaletteTable[208], 0xD0B1A1u);
  EXPECT_EQ(NotesPaletteTable[238], 0x813F62u);
  EXPECT_EQ(NotesPaletteTable[239], 0x000000u);

  // The table ends with a row whose Name is null, and this loop relies on that row to stop; 143
  // counts the rows before it.
  size_t rows = 0;
  while (NamedColorTable[rows].Name != nullptr) ++rows;
  EXPECT_EQ(rows, 143u);
  struct Row {
    size_t Index;
    const char* Name;
    const char* Hex;
  };
  // The sampled positions pin the row order, which is not alphabetical overall: AntiqueWhite sits
  // at 72, after LightSlateBlue at 37.
  const Row cases[] = {{0, "AliceBlue", "F0F8FF"},      {21, "Feldspar", "D19275"},
                       {37, "LightSlateBlue", "8470FF"}, {72, "AntiqueWhite", "FAEBD7"},
                       {86, "Darkorange", "FF8C00"},    {140, "VioletRed", "D02090"},
                       {142, "Yellow", "FFFF00"}};
  for (const Row& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_STREQ(NamedColorTable[c.Index].Name, c.Name);
    EXPECT_STREQ(NamedColorTable[c.Index].Hex, c.Hex);
    EXPECT_EQ(NamedColorTable[c.Index].ColorIndex, 0);
  }
  EXPECT_STREQ(NamedColorTable[0].RGBText, "RGB240,248,255");
  for (size_t i = 0; i < rows; ++i) EXPECT_EQ(IsHexText(NamedColorTable[i].Hex), 1) << NamedColorTable[i].Name;
}

TEST_F(ColorTest, IsHexText) {
  // Empty text passes because it holds no character that could fail, and a leading # is not
  // skipped, so a caller has to step past it first.
  EXPECT_EQ(IsHexText(""), 1);
  EXPECT_EQ(IsHexText("09afAF"), 1);
  EXPECT_EQ(IsHexText("0g"), 0);
  EXPECT_EQ(IsHexText("#ff"), 0);
}

TEST_F(ColorTest, WordSearches) {
  struct Case {
    const char* Text;
    const char* Word;
    int WholeAt;  // -1: null
    int StartAt;
  };
  // A whole word needs a non-letter or the end of the text on both sides, so the digit in
  // "RGB255,0,0" ends RGB; a word start needs this on the left alone, so STRIKE is found in
  // "Strikethrough". The first occurrence decides: in "xBlue Blue" the x rejects the match at 1,
  // and the good one at 6 is not tried.
  const Case cases[] = {
      {"AliceBlue", "blue", -1, -1},       {"Alice Blue", "BLUE", 6, 6},     {"Strikethrough", "STRIKE", -1, 0},
      {"xBlue Blue", "blue", -1, -1},      {"RGB255,0,0", "RGB", 0, 0},      {"+BOLD", "BOLD", 1, 1},
      {"Shadowed", "SHADOW", -1, 0},       {"red", "RED", 0, 0},             {"", "RED", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " / " + c.Word);
    const char* whole = FindWholeWordAlpha(c.Text, c.Word);
    const char* start = FindWordStart(c.Text, c.Word);
    EXPECT_EQ(whole == nullptr ? -1 : static_cast<int>(whole - c.Text), c.WholeAt);
    EXPECT_EQ(start == nullptr ? -1 : static_cast<int>(start - c.Text), c.StartAt);
  }
  EXPECT_EQ(FindWholeWordAlpha(nullptr, "RED"), nullptr);
  EXPECT_EQ(FindWordStart("RED", nullptr), nullptr);
}

TEST_F(ColorTest, ParseColorTextForms) {
  struct Case {
    const char* Text;
    ColorValue Value;
  };
  // Three hex digits are doubled, so #f0c becomes FF, 00, CC and the value 0xCC00FF, while four
  // digits give 0. A hex pair is read up to its first bad digit: "1g" counts as 1. A component
  // left out of RGB counts as 0. Unknown names also give 0, the same value as black, so callers
  // that must tell them apart need the status from ParseColorName.
  const Case cases[] = {
      {"RGB(255,0,0)", 0x0000FF},
      {"rgb(255, 0, 0)", 0x0000FF},
      {"#ff0000", 0x0000FF},
      {"#FF0000xyz", 0x0000FF},
      {"#f00", 0x0000FF},
      {"ff0000", 0x0000FF},
      {"RGB(1 ,2,3)", 0x000001},
      {"RGB(1,2", 0x000201},
      {"RGB 10,20,30", 0x1E140A},
      {"RGB(+7,-0,9)", 0x090007},
      {"#ff00", 0x000000},
      {"#f0c", 0xCC00FF},
      {"#1g2233", 0x332201},
      {"#zz0000", 0x000000},
      {"0000ff", 0xFF0000},
      {"AliceBlue", 0xFFF8F0},
      {"aliceblue", 0xFFF8F0},
      {"Navy", 0x800000},
      {"DarkCyan", 0x808000},
      {"bogus", 0x000000},
      {"", 0x000000},
  };
  // Running the whole table under both settings shows that these forms do not depend on the flag.
  for (uint32_t flag : {0u, 1u}) {
    ClientPreferenceFlag = flag;
    for (const Case& c : cases) EXPECT_EQ(ParseColorText(c.Text), c.Value) << c.Text << " flag " << flag;
    EXPECT_EQ(ParseColorText(nullptr), 0u);
  }
  // Only the word GREEN depends on the client.
  ClientPreferenceFlag = 1;
  EXPECT_EQ(ParseColorText("Green"), 0x00FF00u);
  ClientPreferenceFlag = 0;
  EXPECT_EQ(ParseColorText("Green"), 0x008000u);
}

// Components beyond a byte are clamped instead of spilling into the next colour.
TEST_F(ColorTest, RGBComponentsAreClamped) {
  struct Case {
    const char* Text;
    ColorValue Value;
  };
  // Negative components become 0 and large ones 255. The twenty-digit number does not fit in 64
  // bits, so it also checks that overflow while reading digits ends at 255 and does not wrap.
  const Case cases[] = {
      {"RGB(300,0,0)", 0x0000FF},
      {"RGB(0,256,0)", 0x00FF00},
      {"RGB(0,0,1000)", 0xFF0000},
      {"RGB(-5,10,20)", 0x140A00},
      {"RGB(99999999999999999999,1,1)", 0x0101FF},
      {"RGB(255,255,255)", 0xFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseColorText(c.Text), c.Value) << c.Text;
}

TEST_F(ColorTest, ParseColorNameWithBothPreferences) {
  struct Case {
    const char* Text;
    uint32_t Flag;
    uint16_t Incoming;
    RTStatus Status;
    uint16_t Index;
    ColorValue Value;
  };
  // The index can depend on the notation: "#ffffff" gives 1 but "RGB(255,255,255)" gives 31. A
  // colour without a matching index succeeds with index 0 and its value, as "#abc" does.
  // WINDOWTEXT keeps the incoming index, and an index past the 240 palette rows, such as 300 or
  // 500, is kept with value 0. Failure returns 1028 and clears both outputs, even an incoming
  // index of 7.
  const Case cases[] = {
      {"GREEN", 1, 0, 0, 3, 0x00FF00},
      {"GREEN", 0, 0, 0, 9, 0x008000},
      {"dark green", 1, 0, 0, 3, 0x00FF00},
      {"dark green", 0, 0, 0, 9, 0x008000},
      {"DarkGreen", 1, 0, 0, 9, 0x008000},
      {"Lime", 0, 0, 0, 3, 0x00FF00},
      {"COLOR20 BOLD", 0, 0, 0, 20, 0xE0FFBF},
      {"COLOR300 X", 0, 0, 0, 300, 0},
      {"AliceBlue", 1, 0, 0, 0, 0xFFF8F0},
      {"OrangeRed", 0, 0, 0, 0, 0x0045FF},
      {"Navy", 0, 0, 0, 10, 0x800000},
      {"DarkCyan", 1, 0, 0, 13, 0x808000},
      {"light blue", 0, 0, 0, 4, 0xFF0000},
      {"Silver", 0, 0, 0, 15, 0xC0C0C0},
      {"grey", 0, 0, 0, 14, 0x808080},
      {"WINDOWTEXT", 0, 4, 0, 4, 0xFF0000},
      {"WINDOWTEXT", 0, 500, 0, 500, 0},
      {"ff0000", 0, 0, 0, 2, 0x0000FF},
      {"#0000ff", 0, 0, 0, 4, 0xFF0000},
      {"#ffffff", 0, 0, 0, 1, 0xFFFFFF},
      {"#abc", 0, 0, 0, 0, 0xCCBBAA},
      {"RGB(255,255,255)", 0, 0, 0, 31, 0xFFFFFF},
      {"RGB(1,2,3)", 0, 0, 0, 0, 0x030201},
      {"bogus", 0, 7, 1028, 0, 0},
      {"two words", 0, 7, 1028, 0, 0},
      {"#ff00", 0, 0, 1028, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " flag " + std::to_string(c.Flag));
    ClientPreferenceFlag = c.Flag;
    uint16_t index = c.Incoming;
    // A starting value that no case expects shows that the function writes its output on every
    // path tried here, failures included.
    ColorValue value = 0xDEADBEEF;
    EXPECT_EQ(ParseColorName(c.Text, &index, &value), c.Status);
    EXPECT_EQ(index, c.Index);
    EXPECT_EQ(value, c.Value);
  }
}

TEST_F(ColorTest, ColorIndexToTextForms) {
  struct Case {
    uint16_t Index;
    int Form;
    uint32_t Flag;
    const char* Text;
  };
  // Form 0 gives a name or COLORn, form 1 gives hex, and 2 and 7 both give rgb(). The names mirror
  // ParseColorName: with the flag at 1, index 3 is Green and 9 is DarkGreen; at 0, 3 is Lime and 9
  // is Green.
  const Case cases[] = {
      {15, 1, 0, "#C0C0C0"},    {1, 1, 0, "#ffffff"},        {16, 0, 0, "COLOR16"},   {16, 0, 1, "COLOR16"},
      {3, 0, 1, "Green"},       {3, 0, 0, "Lime"},           {9, 0, 0, "Green"},      {9, 0, 1, "DarkGreen"},
      {15, 0, 1, "LightGray"},  {15, 0, 0, "Silver"},        {2, 2, 0, "rgb(255,0,0)"}, {2, 7, 0, "rgb(255,0,0)"},
      {16, 1, 0, "#000000"},    {239, 2, 1, "rgb(0,0,0)"},   {12, 0, 1, "DarkYellow"}, {12, 0, 0, "Olive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    ClientPreferenceFlag = c.Flag;
    char out[32];
    std::memset(out, 'x', sizeof out);
    ColorIndexToText(c.Index, out, sizeof out, c.Form);
    EXPECT_STREQ(out, c.Text);
  }
}

TEST_F(ColorTest, ColorIndexToTextKeepsToCapacity) {
  ClientPreferenceFlag = 0;
  char out[8];
  std::memset(out, 'x', sizeof out);
  // Capacity includes the terminator, so 4 leaves room for three letters of "Purple", and out[4]
  // is the first byte that must stay untouched.
  ColorIndexToText(11, out, 4, 0);
  EXPECT_STREQ(out, "Pur");
  EXPECT_EQ(out[4], 'x');
  ColorIndexToText(11, out, 0, 0);  // nothing written
  EXPECT_STREQ(out, "Pur");
}

TEST_F(ColorTest, ColorValueToTextOfRecords) {
  // signature, length byte, flags word, red, green, blue, 0, [flags word, gradient red, green, blue]
  struct Case {
    uint16_t Index;
    uint8_t Record[13];
    size_t RecordSize;  // 0: no record
    int Css;
    uint32_t Flag;
    const char* Text;
  };
  // Flag bit 0x01 makes the record's colour count and 0x10 adds the gradient, which also needs all
  // 13 bytes to be present. A name replaces the RGB text when an 8-byte record matches the index's
  // own colour: 255,0,0 is "Red" for index 2 but "RGB255,0,0" for index 5. Without a usable record
  // the index alone decides. For index 20 the CSS form is black, although its palette row is not.
  const Case cases[] = {
      {2, {0x9B, 8, 0x01, 0, 255, 0, 0, 0}, 8, 0, 1, "Red"},
      {2, {0x9B, 8, 0x01, 0, 254, 0, 0, 0}, 8, 0, 1, "RGB254,0,0"},
      {5, {0x9B, 8, 0x01, 0, 255, 0, 0, 0}, 8, 0, 1, "RGB255,0,0"},
      {2, {0x9B, 10, 0x01, 0, 255, 0, 0, 0}, 10, 0, 1, "RGB255,0,0"},
      {5, {0x9B, 8, 0x00, 0, 1, 2, 3, 0}, 8, 0, 1, "Magenta"},
      {5, {0x9B, 8, 0x00, 0, 1, 2, 3, 0}, 8, 0, 0, "Fuchsia"},
      {2, {0x9B, 13, 0x11, 0, 1, 2, 3, 0, 0, 0, 4, 5, 6}, 13, 0, 0, "RGB1,2,3 GRADIENT4,5,6"},
      {2, {0x9B, 13, 0x11, 0, 1, 2, 3, 0, 0, 0, 4, 5, 6}, 8, 0, 0, "RGB1,2,3"},
      {2, {0x9B, 13, 0x01, 0, 1, 2, 3, 0, 0, 0, 4, 5, 6}, 13, 0, 0, "RGB1,2,3"},
      {2, {0x9B, 8, 0x01, 0, 254, 0, 0, 0}, 8, 1, 0, "rgb(254,0,0)"},
      {7, {0x9B, 8, 0x00, 0, 254, 0, 0, 0}, 8, 1, 0, "rgb(0,255,255)"},
      {7, {}, 0, 1, 0, "rgb(0,255,255)"},
      {20, {}, 0, 1, 0, "rgb(0,0,0)"},
      {20, {}, 0, 0, 0, "COLOR20"},
      {2, {0x9B, 8, 0x01, 0, 254, 0, 0, 0}, 4, 0, 1, "Red"},  // too short to be a record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    ClientPreferenceFlag = c.Flag;
    char out[64];
    ColorValueToText(c.Index, c.RecordSize != 0 ? c.Record : nullptr, c.RecordSize, out, sizeof out, c.Css);
    EXPECT_STREQ(out, c.Text);
  }
}

TEST_F(ColorTest, ColorValueToTextKeepsToCapacity) {
  const uint8_t record[13] = {0x9B, 13, 0x11, 0, 100, 200, 250, 0, 0, 0, 4, 5, 6};
  char out[16];
  std::memset(out, 'x', sizeof out);
  // Twelve bytes hold the eleven characters "RGB100,200," and the terminator, so the text is cut
  // before the blue component.
  ColorValueToText(2, record, sizeof record, out, 12, 0);
  EXPECT_STREQ(out, "RGB100,200,");
  EXPECT_EQ(out[12], 'x');
  // Fifteen bytes fit the fourteen characters of the main colour exactly, leaving no room for any
  // of the gradient text.
  ColorValueToText(2, record, sizeof record, out, 15, 0);
  EXPECT_STREQ(out, "RGB100,200,250");
}

}  // namespace

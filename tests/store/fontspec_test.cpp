/*
 * Runs font texts such as "BLUE +UNDERLINE" through the parser, the apply and match functions and
 * the text writer, mostly from tables of cases. ParseFontSpec fills the fixture's specs and masks,
 * and the apply and match functions then use the first pair on a four-byte font. FontToText goes
 * the other way, and one test parses what it wrote. The masks matter because 0 is a real face,
 * style and colour index, not a sign of absence. Faces are looked up in the item's table and
 * written colour names depend on the global ClientPreferenceFlag, so the fixture prepares both.
 */
#include "store/fontspec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store/fonttable.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"

namespace {

// An item whose face table holds the built-ins and, behind them, Arial as face 5.
class FontSpecTest : public ::testing::Test {
 protected:
  // Arial is written straight into the slot behind the built-ins, with its id in byte 0 and its
  // name from byte 2. The slot is cleared first because the copy takes five letters without a
  // terminator.
  void SetUp() override {
    savedFlag_ = ClientPreferenceFlag;
    ClientPreferenceFlag = 1;
    WriteBuiltInFaces(item_.State);
    uint8_t* arial = item_.State->FaceTable[kBuiltInFaceCount];
    std::memset(arial, 0, kFaceSize);
    arial[0] = 5;
    std::memcpy(arial + 2, "Arial", 5);
    item_.State->FaceCount = kBuiltInFaceCount + 1;
  }
  // The flag is global and some tests change it, so the old value is put back for tests that run
  // later in the same process.
  void TearDown() override { ClientPreferenceFlag = savedFlag_; }

  // Parses one text; the second font text must stay empty.
  void Parse(const char* text, const TavloRTItem* item = nullptr) {
    ASSERT_EQ(ParseFontSpec(text, nullptr, item != nullptr ? item : &item_, specs_, masks_), kRTOk);
    // The whole struct is compared, so the parser has to leave the second spec zeroed even when no
    // second text is given.
    EXPECT_EQ(std::memcmp(&specs_[1], &kEmptySpec, sizeof kEmptySpec), 0);
  }

  static constexpr FontSpec_Info kEmptySpec{};
  LSXLsiSession session_;
  // Declared after session_ because it is built with the session's address and has to be destroyed
  // first.
  TavloRTItem item_{&session_};
  FontSpec_Info specs_[2];
  FontSpecMask_Info masks_[2];
  uint32_t savedFlag_ = 0;
};

// The first two bytes of ExtendedColor are a flag word, low byte first: 0x8000 for HighlightYellow
// is stored as 0x00, 0x80.
uint16_t ExtendedFlags(const FontSpec_Info& spec) { return plat::GetU16(spec.ExtendedColor); }

// Expected result of parsing one text: the given parts only; every other field and flag must be 0.
struct ParseCase {
  const char* Text;
  FontSpecMask_Info Mask;
  uint8_t Face, StyleSet, ColorIndex, PointSize, StyleAdd, StyleRemove;
  uint16_t ExtendedAdd, ExtendedRemove;
  // Red is in the lowest byte: "#112233" gives 0x332211.
  ColorValue Color;
  uint16_t ExtendedFlags;
};

// Mask fields in order: Face, Size, Color, StyleSet, StyleAdd, StyleRemove, HighlightSet, HighlightAdd,
// HighlightRemove.
const ParseCase kParseCases[] = {
    {"BLUE +UNDERLINE", {0, 0, 1, 0, 1, 0, 0, 0, 0}, 0, 0, 4, 0, 0x04, 0, 0, 0, 0xFF0000, 0},
    {"BOLD", {0, 0, 0, 1, 0, 0, 0, 0, 0}, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0},
    {"+BOLD -ITALIC", {0, 0, 0, 0, 1, 1, 0, 0, 0}, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0},
    {"Bold Italic Underline Strikethrough", {0, 0, 0, 1, 0, 0, 0, 0, 0}, 0, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0},
    {"12pt Arial", {1, 1, 0, 0, 0, 0, 0, 0, 0}, 5, 0, 0, 12, 0, 0, 0, 0, 0, 0},
    {"arial, sans-serif", {1, 0, 0, 0, 0, 0, 0, 0, 0}, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"Verdana, sans-serif", {1, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"cursive", {1, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"monospace", {1, 0, 0, 0, 0, 0, 0, 0, 0}, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"Courier 9pt", {1, 1, 0, 0, 0, 0, 0, 0, 0}, 4, 0, 0, 9, 0, 0, 0, 0, 0, 0},
    {"Default Sans Serif", {1, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"COLOR20 BOLD", {0, 0, 1, 1, 0, 0, 0, 0, 0}, 0, 0x01, 20, 0, 0, 0, 0, 0, 0xE0FFBF, 0},
    {"RGB255,0,0 Bold", {0, 0, 1, 1, 0, 0, 0, 0, 0}, 0, 0x01, 168, 0, 0, 0, 0, 0, 0x0000FF, 0},
    {"#112233 bold", {0, 0, 1, 1, 0, 0, 0, 0, 0}, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x332211, 0},
    // Digits after a decimal point belong to the number before them.
    {"10.5pt", {0, 1, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0},
    // Only 1 to 100 is a point size: 300 is not the byte 44, 0 and 101 are none.
    {"300", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"12 300", {0, 1, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0},
    {"0pt", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"101pt", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"100pt", {0, 1, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0},
    {"8pt 14pt", {0, 1, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 14, 0, 0, 0, 0, 0, 0},
    {"+SUPERSCRIPT", {0, 0, 0, 0, 1, 1, 0, 0, 0}, 0, 0, 0, 0, 0x10, 0x80, 0, 0, 0, 0},
    {"+SUBSCRIPT", {0, 0, 0, 0, 1, 1, 0, 0, 0}, 0, 0, 0, 0, 0x20, 0x80, 0, 0, 0, 0},
    {"Superscript Embossed", {0, 0, 0, 1, 0, 0, 0, 0, 0}, 0, 0x90, 0, 0, 0, 0, 0, 0, 0, 0},
    {"Subscript Extruded", {0, 0, 0, 1, 0, 0, 0, 0, 0}, 0, 0xA0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"Shadowed", {0, 0, 0, 1, 0, 0, 0, 0, 0}, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0},
    {"-EXTRUDE", {0, 0, 0, 0, 0, 1, 0, 0, 0}, 0, 0, 0, 0, 0, 0xA0, 0, 0, 0, 0},
    {"HighlightYellow", {0, 0, 0, 0, 0, 0, 1, 0, 0}, 0, 0, 0, 0, 0, 0, 0x8000, 0, 0, 0x8000},
    {"+HighlightPink", {0, 0, 0, 0, 0, 0, 0, 1, 0}, 0, 0, 0, 0, 0, 0, 0x4000, 0, 0, 0x4000},
    {"-HighlightBlue", {0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 0, 0, 0, 0, 0, 0, 0x2000, 0, 0},
    {"SystemColor", {0, 0, 0, 0, 0, 0, 1, 0, 0}, 0, 0, 0, 0, 0, 0, 9, 0, 0, 9},
    {"-SystemColor", {0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0},
    {"Plain", {0, 0, 0, 1, 0, 0, 1, 0, 1}, 0, 0, 0, 0, 0, 0, 0, 0xE000, 0, 0},
    {"Highlight", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Unsigned style words are gathered in StyleSet, signed ones in StyleAdd or StyleRemove. The bits
// are 0x01 bold, 0x02 italic, 0x04 underline, 0x08 strikethrough, 0x10 superscript and 0x20
// subscript; 0x80 is shadow when alone, emboss with 0x10 and extrude with 0x20. That is why
// +SUPERSCRIPT also removes 0x80, which would otherwise turn the result into emboss. A later size
// replaces an earlier one, so "8pt 14pt" gives 14.
TEST_F(FontSpecTest, ParsesEachPart) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.Text);
    Parse(c.Text);
    const FontSpecMask_Info& m = masks_[0];
    EXPECT_EQ(m.FaceGiven, c.Mask.FaceGiven);
    EXPECT_EQ(m.SizeGiven, c.Mask.SizeGiven);
    EXPECT_EQ(m.ColorGiven, c.Mask.ColorGiven);
    EXPECT_EQ(m.StyleSetGiven, c.Mask.StyleSetGiven);
    EXPECT_EQ(m.StyleAddGiven, c.Mask.StyleAddGiven);
    EXPECT_EQ(m.StyleRemoveGiven, c.Mask.StyleRemoveGiven);
    EXPECT_EQ(m.HighlightSetGiven, c.Mask.HighlightSetGiven);
    EXPECT_EQ(m.HighlightAddGiven, c.Mask.HighlightAddGiven);
    EXPECT_EQ(m.HighlightRemoveGiven, c.Mask.HighlightRemoveGiven);
    const FontSpec_Info& s = specs_[0];
    // Values are checked even where the mask says they were not given: "BOLD" after "BLUE
    // +UNDERLINE" has to bring ColorIndex back from 4 to 0.
    EXPECT_EQ(s.Face, c.Face);
    EXPECT_EQ(s.StyleSet, c.StyleSet);
    EXPECT_EQ(s.ColorIndex, c.ColorIndex);
    EXPECT_EQ(s.PointSize, c.PointSize);
    EXPECT_EQ(s.StyleAdd, c.StyleAdd);
    EXPECT_EQ(s.StyleRemove, c.StyleRemove);
    EXPECT_EQ(s.ExtendedAdd, c.ExtendedAdd);
    EXPECT_EQ(s.ExtendedRemove, c.ExtendedRemove);
    EXPECT_EQ(s.Color, c.Color);
    EXPECT_EQ(ExtendedFlags(s), c.ExtendedFlags);
  }
}

TEST_F(FontSpecTest, ParsesBothTextsAndRefusesANullFirst) {
  ASSERT_EQ(ParseFontSpec("BOLD", "14pt RED", &item_, specs_, masks_), kRTOk);
  EXPECT_EQ(specs_[0].StyleSet, 0x01);
  EXPECT_EQ(masks_[0].SizeGiven, 0u);
  EXPECT_EQ(specs_[1].PointSize, 14);
  EXPECT_EQ(specs_[1].ColorIndex, 2);
  EXPECT_EQ(masks_[1].StyleSetGiven, 0u);
  // A usable second text does not make up for a missing first one.
  EXPECT_EQ(ParseFontSpec(nullptr, "BOLD", &item_, specs_, masks_), kRTBadArgument);
  // Without an item only the generic families name a face.
  ASSERT_EQ(ParseFontSpec("12pt Arial", nullptr, nullptr, specs_, masks_), kRTOk);
  EXPECT_EQ(masks_[0].FaceGiven, 0u);
  EXPECT_EQ(specs_[0].PointSize, 12);
}

TEST_F(FontSpecTest, ReadsOnlyTheFirst99Characters) {
  // 95 blanks and the four letters of BOLD make exactly 99. A limit one lower would cut the word
  // and lose the style; reading the whole text would give 0x03.
  std::string text(95, ' ');
  text += "BOLD ITALIC";  // BOLD ends at character 99, ITALIC lies beyond
  Parse(text.c_str());
  EXPECT_EQ(specs_[0].StyleSet, 0x01);
}

// The font bytes are face, style bits, colour index and point size. An unsigned style replaces the
// style byte, while "+BOLD -ITALIC" on 0x06 sets 0x01 and clears 0x02, giving 0x05. Removal here
// works bit by bit: "-EXTRUDE" clears the bits of 0xA0 in 0x90 and leaves 0x10, where the extended
// form keeps 0x90.
TEST_F(FontSpecTest, ApplyFontSpecChangesTheGivenParts) {
  struct Case {
    const char* Text;
    uint8_t Before[4];
    uint8_t After[4];
    ColorValue Color;  // 0xFFFFFFFF: not handed out
    uint16_t Highlight;  // 0xFFFF: not handed out
  };
  const Case cases[] = {
      {"BLUE +UNDERLINE", {1, 0x01, 2, 10}, {1, 0x05, 4, 10}, 0xFF0000, 0xFFFF},
      {"BOLD", {1, 0x06, 2, 10}, {1, 0x01, 2, 10}, 0xFFFFFFFF, 0xFFFF},
      {"+BOLD -ITALIC", {1, 0x06, 2, 10}, {1, 0x05, 2, 10}, 0xFFFFFFFF, 0xFFFF},
      {"12pt Arial", {1, 0, 2, 10}, {5, 0, 2, 12}, 0xFFFFFFFF, 0xFFFF},
      {"+SUPERSCRIPT", {0, 0x90, 0, 10}, {0, 0x10, 0, 10}, 0xFFFFFFFF, 0xFFFF},
      {"-EXTRUDE", {0, 0x90, 0, 10}, {0, 0x10, 0, 10}, 0xFFFFFFFF, 0xFFFF},
      {"HighlightPink Plain", {0, 0x03, 0, 10}, {0, 0, 0, 10}, 0xFFFFFFFF, 0},
      {"HighlightPink", {0, 0x03, 0, 10}, {0, 0x03, 0, 10}, 0xFFFFFFFF, 0x4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Parse(c.Text);
    uint8_t font[4];
    std::memcpy(font, c.Before, 4);
    // Both outputs start with a value that no case hands out. A highlight of 0 is a real answer,
    // given by "HighlightPink Plain", and must differ from an untouched output.
    ColorValue color = 0xFFFFFFFF;
    uint16_t highlight = 0xFFFF;
    EXPECT_EQ(ApplyFontSpec(font, &color, &highlight, &specs_[0], &masks_[0]), kRTOk);
    EXPECT_EQ(std::memcmp(font, c.After, 4), 0)
        << int(font[0]) << " " << int(font[1]) << " " << int(font[2]) << " " << int(font[3]);
    EXPECT_EQ(color, c.Color);
    EXPECT_EQ(highlight, c.Highlight);
  }
}

// Removing an effect keeps the bits that the text's own effect shares with it.
TEST_F(FontSpecTest, ApplyFontSpecExtendedKeepsSharedEffectBits) {
  struct Case {
    uint8_t Attributes;
    const char* Text;
    uint8_t Result;
    int HasEffect;
  };
  // An effect is removed when the style byte shows exactly that effect: "-EMBOSS" turns 0x90 into
  // 0, but "-EXTRUDE" leaves 0x90 whole, since clearing the shared 0x80 would reduce emboss to
  // superscript. In the same way "-SUPERSCRIPT" may not take 0x10 out of an emboss. HasEffect is 1
  // when the resulting byte contains 0x80, so 0x81 without its bold still reports an effect.
  const Case cases[] = {
      {0x90, "+SUPERSCRIPT", 0x90, 1},  // emboss and shadow: 0x80 stays
      {0x90, "-EXTRUDE", 0x90, 1},
      {0x90, "-EMBOSS", 0x00, 0},
      {0xA0, "-EXTRUDE", 0x00, 0},
      {0x20, "-EXTRUDE", 0x20, 0},
      {0x10, "-EMBOSS", 0x10, 0},
      {0x80, "-EMBOSS", 0x80, 1},
      {0x80, "-EXTRUDE", 0x80, 1},
      {0x90, "-SUPERSCRIPT", 0x90, 1},
      {0x90, "-SHADOW", 0x90, 1},
      {0xA0, "-SUBSCRIPT", 0xA0, 1},
      {0xA0, "-SHADOW", 0xA0, 1},
      {0xA0, "-EMBOSS", 0xA0, 1},
      {0x81, "-BOLD", 0x80, 1},
      {0x80, "-SHADOW", 0x00, 0},
      {0x01, "Superscript Embossed", 0x90, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Attributes) + " " + c.Text);
    Parse(c.Text);
    uint8_t font[4] = {0, c.Attributes, 0, 10};
    // -1 is not an expected answer, so both outputs have to be written even when the result is 0.
    int needs = -1, effect = -1;
    EXPECT_EQ(ApplyFontSpecExtended(font, nullptr, &needs, &effect, &specs_[0], &masks_[0]), kRTOk);
    EXPECT_EQ(font[1], c.Result);
    EXPECT_EQ(effect, c.HasEffect);
    EXPECT_EQ(needs, 0);
  }
}

// A colour value is the flag word, then red, green, blue and one more byte. Flag 0x01 says that
// the colour bytes count. RED replaces the old flags 0x04 with it, while BLACK clears it and
// leaves the old 10, 20, 30 in place.
TEST_F(FontSpecTest, ApplyFontSpecExtendedSetsTheColourValue) {
  struct Case {
    const char* Text;
    bool HasValue;
    uint8_t Before[6];
    uint8_t After[6];  // the value, or the parsed ExtendedColor without a value
    uint8_t ColorIndex;
    // 1 when the resulting flag word is not 0: adding blue to 0x0001 gives 0x2001 and 1, removing
    // yellow from 0x8000 gives 0 and 0.
    int Needs;
  };
  // SystemColor sets 0x09, but its removal clears just 0x08: 0x09 becomes 0x01, so the colour 4,
  // 5, 6 still counts.
  const Case cases[] = {
      {"RED", true, {0x04, 0, 9, 9, 9, 9}, {0x01, 0, 255, 0, 0, 0}, 2, 1},
      {"RED", false, {}, {0x01, 0, 255, 0, 0, 0}, 2, 1},
      {"BOLD", false, {}, {0, 0, 0, 0, 0, 0}, 0, 0},
      {"HighlightYellow", false, {}, {0x00, 0x80, 0, 0, 0, 0}, 0, 1},
      {"-HighlightYellow", true, {0x00, 0x80, 1, 2, 3, 0}, {0, 0, 1, 2, 3, 0}, 0, 0},
      {"+HighlightBlue", true, {0x01, 0x00, 1, 2, 3, 0}, {0x01, 0x20, 1, 2, 3, 0}, 0, 1},
      {"BLACK", true, {0x01, 0x00, 10, 20, 30, 0}, {0, 0, 10, 20, 30, 0}, 0, 0},
      {"SystemColor", true, {0x00, 0x00, 0, 0, 0, 0}, {0x09, 0, 0, 0, 0, 0}, 0, 1},
      {"-SystemColor", true, {0x09, 0x00, 4, 5, 6, 0}, {0x01, 0, 4, 5, 6, 0}, 0, 1},
      // Alone, COLOR20 is only a number: the index without its palette value.
      {"COLOR20", true, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 20, 0},
      {"COLOR20 BOLD", true, {0, 0, 0, 0, 0, 0}, {0x01, 0, 0xBF, 0xFF, 0xE0, 0}, 20, 1},
      {"COLOR239", true, {0x01, 0x00, 7, 8, 9, 0}, {0x01, 0, 7, 8, 9, 0}, 239, 1},
      {"RED SystemColor", true, {0x00, 0x00, 0, 0, 0, 0}, {0x09, 0, 255, 0, 0, 0}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Parse(c.Text);
    uint8_t font[4] = {0, 0, 0, 10};
    uint8_t value[6];
    std::memcpy(value, c.Before, 6);
    int needs = -1, effect = -1;
    EXPECT_EQ(ApplyFontSpecExtended(font, c.HasValue ? value : nullptr, &needs, &effect, &specs_[0], &masks_[0]),
              kRTOk);
    const uint8_t* result = c.HasValue ? value : specs_[0].ExtendedColor;
    EXPECT_EQ(std::memcmp(result, c.After, 6), 0) << std::hex << plat::GetU16(result) << " " << int(result[2]) << " "
                                                  << int(result[3]) << " " << int(result[4]);
    EXPECT_EQ(font[2], c.ColorIndex);
    EXPECT_EQ(needs, c.Needs);
    EXPECT_EQ(effect, 0);
  }
}

// A font matches when it already has the given parts; parts absent from the mask are not compared.
// BOLD asks for the exact style byte, so 0x03 fails, while +BOLD asks for its bit and accepts
// 0x03. The plain form looks at the colour index but not at the colour value or highlights.
TEST_F(FontSpecTest, Matching) {
  struct Case {
    const char* Text;
    uint8_t Font[4];
    bool HasValue;
    uint8_t Value[6];
    int Plain;     // FontMatchesSpec
    // With flag 0x01 set in the value, the colour bytes have to agree too, so a red of 254 fails
    // against 255. With the flag clear, the matching index is enough. A wanted highlight needs its
    // bit in the value.
    int Extended;  // FontMatchesSpecExtended
  };
  const Case cases[] = {
      {"+BOLD", {1, 0x03, 0, 10}, false, {}, 1, 1},
      {"BOLD", {1, 0x03, 0, 10}, false, {}, 0, 0},
      {"BOLD", {1, 0x01, 0, 10}, false, {}, 1, 1},
      {"-ITALIC", {1, 0x02, 0, 10}, false, {}, 0, 0},
      {"12pt", {1, 0, 0, 12}, false, {}, 1, 1},
      {"12pt", {1, 0, 0, 10}, false, {}, 0, 0},
      {"Arial", {5, 0, 0, 10}, false, {}, 1, 1},
      {"Arial", {1, 0, 0, 10}, false, {}, 0, 0},
      // A parsed colour without a colour value of the text cannot be matched by the extended form.
      {"RED", {1, 0, 2, 10}, false, {}, 1, 0},
      {"RED", {1, 0, 2, 10}, true, {0x01, 0, 255, 0, 0, 0}, 1, 1},
      {"RED", {1, 0, 2, 10}, true, {0x01, 0, 254, 0, 0, 0}, 1, 0},
      {"RED", {1, 0, 2, 10}, true, {0x00, 0, 0, 0, 0, 0}, 1, 1},
      {"RED", {1, 0, 4, 10}, true, {0x01, 0, 255, 0, 0, 0}, 0, 0},
      {"HighlightYellow", {1, 0, 0, 10}, true, {0x00, 0x80, 0, 0, 0, 0}, 1, 1},
      {"HighlightYellow", {1, 0, 0, 10}, false, {}, 1, 0},
      {"+HighlightPink", {1, 0, 0, 10}, true, {0x01, 0x40, 0, 0, 0, 0}, 1, 1},
      {"+HighlightPink", {1, 0, 0, 10}, false, {}, 1, 0},
      {"-HighlightBlue", {1, 0, 0, 10}, true, {0x00, 0x20, 0, 0, 0, 0}, 1, 0},
      {"-HighlightBlue", {1, 0, 0, 10}, true, {0x00, 0x80, 0, 0, 0, 0}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Parse(c.Text);
    EXPECT_EQ(FontMatchesSpec(c.Font, &specs_[0], &masks_[0]), c.Plain);
    EXPECT_EQ(FontMatchesSpecExtended(c.Font, c.HasValue ? c.Value : nullptr, &specs_[0], &masks_[0]), c.Extended);
  }
}

// The full font is written as style, colour, size and face. A face id without a name, such as 77,
// is left out with no trailing blank. An unknown property gives an empty text and still returns
// kRTOk.
TEST_F(FontSpecTest, FontToTextWritesTheAskedPart) {
  struct Case {
    uint8_t Font[4];
    bool HasValue;
    uint8_t Value[6];
    uint16_t Property;
    uint32_t Flag;
    const char* Text;
  };
  // A colour value with flag 0x01 outranks the font's index: 10, 20, 30 is written as RGB10,20,30
  // although index 2 is Red. An index without a name is written as a number, such as COLOR30.
  const Case cases[] = {
      {{1, 0, 2, 10}, false, {}, kFontPropFont, 1, "Plain Red 10pt Default Sans Serif"},
      {{5, 0x03, 10, 14}, false, {}, kFontPropFont, 1, "Bold Italic DarkBlue 14pt Arial"},
      {{5, 0x03, 10, 14}, false, {}, kFontPropFont, 0, "Bold Italic Navy 14pt Arial"},
      {{4, 0x0F, 0, 8}, false, {}, kFontPropFont, 1, "Bold Italic Underline Strikethrough Black 8pt Default Monospace"},
      {{0, 0x90, 0, 10}, false, {}, kFontPropTextAttributes, 1, "Superscript Embossed"},
      {{0, 0xA0, 0, 10}, false, {}, kFontPropTextAttributes, 1, "Subscript Extruded"},
      {{0, 0x80, 0, 10}, false, {}, kFontPropTextAttributes, 1, "Shadowed"},
      {{0, 0, 0, 10}, true, {0x00, 0xE0, 0, 0, 0, 0}, kFontPropTextAttributes, 1,
       "HighlightYellow HighlightPink HighlightBlue"},
      {{0, 0, 0, 10}, true, {0x00, 0x0F, 0, 0, 0, 0}, kFontPropTextAttributes, 1, "Plain"},
      {{0, 0, 2, 10}, true, {0x01, 0, 10, 20, 30, 0}, kFontPropFontColor, 1, "RGB10,20,30"},
      {{0, 0, 2, 10}, true, {0x01, 0, 255, 0, 0, 0}, kFontPropFontColor, 1, "Red"},
      {{0, 0, 30, 10}, false, {}, kFontPropFontColor, 1, "COLOR30"},
      {{0, 0, 2, 10}, false, {}, kFontPropPointSize, 1, "10pt"},
      {{3, 0, 2, 10}, false, {}, kFontPropFontFace, 1, "Default User Interface"},
      {{77, 0, 2, 10}, false, {}, kFontPropFontFace, 1, ""},
      {{77, 0, 2, 10}, false, {}, kFontPropFont, 1, "Plain Red 10pt"},
      {{1, 0, 2, 10}, false, {}, 1234, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    ClientPreferenceFlag = c.Flag;
    char out[128];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(FontToText(c.Font, c.HasValue ? c.Value : nullptr, &item_, out, sizeof out, c.Property), kRTOk);
    EXPECT_STREQ(out, c.Text);
  }
}

TEST_F(FontSpecTest, FontToTextKeepsToCapacity) {
  const uint8_t font[4] = {1, 0, 2, 10};
  char out[16];
  std::memset(out, 'x', sizeof out);
  // A capacity of 8 holds seven characters and the terminator, so the text is cut inside the word
  // Red and the byte behind stays as it was.
  FontToText(font, nullptr, &item_, out, 8, kFontPropFont);
  EXPECT_STREQ(out, "Plain R");
  EXPECT_EQ(out[8], 'x');
}

// A font written as text and parsed again gives the same FONTID.
TEST_F(FontSpecTest, TextRoundTrip) {
  const uint8_t fonts[][4] = {{5, 0x03, 10, 14}, {4, 0x0C, 13, 8}, {1, 0x90, 2, 12}, {0, 0xA0, 9, 24}};
  // Index 10 is written as Navy or DarkBlue depending on the flag, and the parser has to turn both
  // back into 10.
  for (uint32_t flag : {0u, 1u}) {
    ClientPreferenceFlag = flag;
    for (const auto& font : fonts) {
      char text[128];
      FontToText(font, nullptr, &item_, text, sizeof text, kFontPropFont);
      SCOPED_TRACE(text);
      Parse(text);
      uint8_t back[4] = {0, 0, 0, 0};
      ApplyFontSpec(back, nullptr, nullptr, &specs_[0], &masks_[0]);
      EXPECT_EQ(std::memcmp(back, font, 4), 0);
    }
  }
}

TEST_F(FontSpecTest, FontToTextOfRecords) {
  // The font follows four header bytes, so this record carries face 1, bold, red and 10pt.
  const uint8_t record1[8] = {0x85, 0xFF, 8, 0, 1, 0x01, 2, 10};
  const uint8_t record2[8] = {0x85, 0xFF, 8, 0, 5, 0x00, 4, 12};
  char out[64];
  EXPECT_EQ(FontToTextOfRecord(record1, sizeof record1, &item_, out, sizeof out, kFontPropFont), kRTOk);
  EXPECT_STREQ(out, "Bold Red 10pt Default Sans Serif");
  // With two records the second one decides: the bold of the first does not show in the text.
  EXPECT_EQ(FontToTextOfRecords(record1, sizeof record1, record2, sizeof record2, nullptr, &item_, out, sizeof out,
                                kFontPropFont),
            kRTOk);
  EXPECT_STREQ(out, "Plain Blue 12pt Arial");
  EXPECT_EQ(FontToTextOfRecords(record1, sizeof record1, nullptr, 0, nullptr, &item_, out, sizeof out,
                                kFontPropPointSize),
            kRTOk);
  EXPECT_STREQ(out, "10pt");
  // Six bytes end in the middle of the font. The call refuses them and also empties the buffer,
  // which still held "10pt".
  EXPECT_EQ(FontToTextOfRecord(record1, 6, &item_, out, sizeof out, kFontPropFont), kRTBadArgument);
  EXPECT_STREQ(out, "");
}

}  // namespace

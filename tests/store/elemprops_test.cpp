/*
 * Checks both directions of the element property code: writers that turn binary records into
 * "Key=value " text, and readers that change a record from such text. The records are built by
 * hand at fixed byte offsets, so an offset in a helper here is the record layout that the tests
 * hold the code to. Writers append to a NUL-terminated output and mark each key in a shared
 * WrittenKeys_Info, which is how several records of one element avoid writing a key twice. Reader
 * tests compare the whole buffer with an expected copy, so a stray change to another byte fails as
 * well. The fixture supplies the session that readers need and sets the global
 * ClientPreferenceFlag for each test.
 */
#include "store/elemprops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/altercontext.h"
#include "store/fonttable.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "store/color.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A zeroed record of `size` bytes with its header in the form its signature gives: word form for
// 0xFFxx, byte form otherwise. `length` is the length the header claims (the size when 0).
Bytes Rec(uint16_t signature, size_t size, size_t length = 0) {
  // The buffer has `size` bytes whatever the header claims, so a test can make the two disagree,
  // as Rec(kSigPositioning, 72, 40) does. In the byte form the length is cut to its low 8 bits, so
  // records above 255 bytes need a signature with the word form.
  Bytes r(size, 0);
  if (length == 0) length = size;
  if ((signature & 0xFF00) == 0xFF00) {
    plat::PutU16(r.data(), signature);
    plat::PutU16(r.data() + 2, static_cast<uint16_t>(length));
  } else {
    r[0] = static_cast<uint8_t>(signature);
    r[1] = static_cast<uint8_t>(length);
  }
  return r;
}
// These helpers do not check bounds: the offset plus the width of the value must lie inside the
// record that Rec made.
void Put16(Bytes& r, size_t at, uint16_t v) { plat::PutU16(r.data() + at, v); }
void Put32(Bytes& r, size_t at, uint32_t v) { plat::PutU32(r.data() + at, v); }
// Copies the characters without a terminator and without setting a length word. The caller stores
// the length itself, which lets a test store a wrong one.
void PutText(Bytes& r, size_t at, const std::string& text) { std::memcpy(r.data() + at, text.data(), text.size()); }
// Stores the eight bytes of the double lowest first, by shifting its bit pattern, so the record
// comes out the same whatever the byte order of the machine that runs the test.
void PutDouble(Bytes& r, size_t at, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  for (int i = 0; i < 8; ++i) r[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}
// A CSS length as layer records hold it: flags, the length, the unit.
void PutLength(Bytes& r, size_t at, uint16_t flags, double length, uint8_t units) {
  // One length covers 11 bytes, from `at` to `at + 10`. The records here place their lengths 12
  // bytes apart, for example at 8 and 20, or at 2 and 14.
  Put16(r, at, flags);
  PutDouble(r, at + 2, length);
  r[at + 10] = units;
}

using Writer = RTStatus (*)(const uint8_t*, size_t, char*, size_t, uint16_t, WrittenKeys_Info*);

// Runs a writer on an empty output and hands back what it wrote.
std::string Write(Writer writer, const Bytes& record, uint16_t index, WrittenKeys_Info* written = nullptr,
                  RTStatus expected = kRTOk) {
  // The output must start as an empty string because writers append behind the text that is
  // already there. A null `written` means that no key counts as done, so calls without it do not
  // affect each other.
  char out[kSessionTextSize] = "";
  EXPECT_EQ(writer(record.data(), record.size(), out, sizeof out, index, written), expected);
  return out;
}

// Shared fixture. ClientPreferenceFlag is a global, so its value is kept in saved_ and put back
// after each test. Otherwise the order of the tests could change their results.
class ElemPropsTest : public ::testing::Test {
 protected:
  // A derived fixture that overrides this must call it, as TableTabsTest does. Without that call
  // TearDown would put back 0 instead of the value found before the test.
  void SetUp() override {
    saved_ = ClientPreferenceFlag;
    ClientPreferenceFlag = 1;
  }
  void TearDown() override { ClientPreferenceFlag = saved_; }

  LSXLsiSession session_;
  uint32_t saved_ = 0;
};

// --- Layers ----------------------------------------------------------------------------------------

Bytes LayerPosition() {
  // Holds values that show the conversions: 2880 in unit 1 is divided by 1440 and gives
  // 2.000000in, and 12.7 in unit 2 gives 12px. The offsets 10.7 and -3.2 come out as 10 and -3, so
  // they are cut towards zero, neither rounded nor floored.
  Bytes r = Rec(kSigPositioning, kLayerPositionSize);
  r[2] = 2;           // relative
  Put32(r, 4, 3);     // z-index
  PutLength(r, 8, 0, 2880.0, 1);
  PutLength(r, 20, 0, 12.7, 2);
  PutDouble(r, 56, 10.7);
  PutDouble(r, 64, -3.2);
  return r;
}

// Fixes the exact text, since the keys follow one set order that differs from the order of their
// fields in the record: the z-index at offset 4 comes before the scheme at offset 2.
TEST_F(ElemPropsTest, LayerWritesItsKeysInOrder) {
  WrittenKeys_Info written;
  EXPECT_EQ(Write(WriteLayerProperties, LayerPosition(), kLayerPropertyAll, &written),
            "ZIndex=3 Scheme=relative BrowserLeftOffset=10 BrowserRightOffset=-3 Top='2.000000in' Left='12px' ");
  // The flag is set for each of the six keys just written. The next call gets the same `written`
  // and therefore adds nothing to its output.
  for (uint16_t k : {0, 1, 8, 9, 10, 11}) EXPECT_EQ(written.Written[k], 1u) << k;
  // Written once per element.
  EXPECT_EQ(Write(WriteLayerProperties, LayerPosition(), kLayerPropertyAll, &written), "");

  // With one index the writer gives that key alone. The HTML base index is no key of this writer,
  // so it returns success with an empty output.
  EXPECT_EQ(Write(WriteLayerProperties, LayerPosition(), kLayerPropLeft), "Left='12px' ");
  EXPECT_EQ(Write(WriteLayerProperties, LayerPosition(), kLayerPropHTMLBase), "");

  // An unknown scheme such as 9 falls back to absolute, not to the static of value 0.
  const struct {
    uint8_t Scheme;
    const char* Text;
  } schemes[] = {{0, "Scheme=static "}, {1, "Scheme=absolute "}, {2, "Scheme=relative "}, {3, "Scheme=fixed "},
                 {9, "Scheme=absolute "}};
  for (const auto& s : schemes) {
    Bytes r = LayerPosition();
    r[2] = s.Scheme;
    EXPECT_EQ(Write(WriteLayerProperties, r, kLayerPropScheme), s.Text);
  }

  // The flag word decides before the number does: flag 1 gives 'auto' and the stored 0.0 is not
  // shown. Unit 3 is a percentage, so 50.0 becomes 50%.
  Bytes box = Rec(kSigBoxSize, kLayerBoxSize);
  PutLength(box, 2, 0, 50.0, 3);
  PutLength(box, 14, 1, 0.0, 0);
  EXPECT_EQ(Write(WriteLayerBoxProperties, box, kLayerPropertyAll), "Width='50%' Height='auto' ");
  EXPECT_EQ(Write(WriteLayerBoxProperties, box, kLayerPropHeight), "Height='auto' ");
}

// Separates two outcomes. A record of the right kind that is too short gives kRTBadArgument, while
// a record of another kind gives kRTOk and no text, so a caller can offer any record to a writer.
TEST_F(ElemPropsTest, WritersRefuseShortRecordsAndIgnoreOtherKinds) {
  EXPECT_EQ(Write(WriteLayerProperties, Rec(kSigPositioning, 40), kLayerPropertyAll, nullptr, kRTBadArgument), "");
  // A header claiming fewer bytes than the fixed part: the record holds only what its header says.
  EXPECT_EQ(Write(WriteLayerProperties, Rec(kSigPositioning, 72, 40), kLayerPropertyAll, nullptr, kRTBadArgument),
            "");
  EXPECT_EQ(Write(WriteTableProperties, Rec(kSigTableBegin, 14), kTablePropertyAll), "");
  EXPECT_EQ(Write(WriteImageMapProperties, Rec(kSigGraphic, 40), kImageMapPropertyAll), "");

  char out[8] = "";
  // A null record is refused before anything is appended, also when the output itself is usable.
  EXPECT_EQ(WriteRowCycleProperty(nullptr, 0, out, sizeof out, kTablePropertyAll, nullptr), kRTBadArgument);
  // An output without a NUL within its capacity is refused, not overrun.
  char full[4] = {'a', 'b', 'c', 'd'};
  // The record is valid, so the refusal can come only from the output. With no NUL in its 4 bytes
  // there is no end to append at, and the bytes must stay as they were.
  const Bytes timer = Rec(kSigTimerInfo, 14);
  EXPECT_EQ(WriteRowCycleProperty(timer.data(), timer.size(), full, sizeof full, kTablePropertyAll, nullptr),
            kRTBadArgument);
  EXPECT_EQ(std::string(full, 4), "abcd");
}

// --- Horizontal rules ------------------------------------------------------------------------------

struct RuleNodes {
  // A rule record wrapped in a list node, with an optional colour node behind it. RuleNode.Data
  // points into this struct's own Rule buffer, so the object has to be built and used in place; a
  // copy would still point into the first object.
  Bytes Rule = Rec(kSigHRule, kHRuleSize);
  Bytes Color;
  CDRecordNode RuleNode;
  CDRecordNode ColorNode;

  // Flags are a 32-bit value at 4. Width, height, colour index and gradient index follow as 16-bit
  // values at 8, 10, 12 and 14.
  RuleNodes(uint32_t flags, uint16_t width, uint16_t height, uint16_t color, uint16_t gradient) {
    Put32(Rule, 4, flags);
    Put16(Rule, 8, width);
    Put16(Rule, 10, height);
    Put16(Rule, 12, color);
    Put16(Rule, 14, gradient);
    RuleNode.Signature = kSigHRule;
    RuleNode.Length = kHRuleSize;
    RuleNode.Data = Rule.data();
  }
  // Puts a colour record 0x00D2 behind the rule.
  void AddColor(uint16_t flags, uint8_t red, uint8_t green, uint8_t blue) {
    // This record has the byte-form header: the signature byte 0xD2, then the length 8. The flag
    // word at 2 is filled in next, and the three colour bytes sit at 4, 5 and 6.
    Color = {0xD2, 8, 0, 0, red, green, blue, 0};
    Put16(Color, 2, flags);
    ColorNode.Signature = kSigColor;
    ColorNode.Length = 8;
    ColorNode.Data = Color.data();
    // The link is what makes the colour reachable: the writer gets the rule's node and no other
    // argument for the colour.
    RuleNode.Next = &ColorNode;
  }
  // Takes the colour node out of the list first. It is a member declared after RuleNode and so is
  // destroyed before it, and RuleNode would otherwise still point to it.
  ~RuleNodes() { RuleNode.Next = nullptr; }

  // Hides the free Write, since the rule writer takes a node instead of a byte buffer and may have
  // to look at the node that follows.
  std::string Write(uint16_t index, WrittenKeys_Info* written = nullptr) {
    char out[512] = "";
    EXPECT_EQ(WriteHRuleProperties(&RuleNode, out, sizeof out, index, written), kRTOk);
    return out;
  }
};

// Shows how flags steer the text when the rule stands alone. With all properties, FitToWindow,
// No3DShadow, Color and GradientColor appear only when their flag is set; asked for by index, they
// give 'No' or 'none' instead.
TEST_F(ElemPropsTest, RuleWithoutColourRecord) {
  struct Case {
    uint32_t Flags;
    uint16_t Width;
    uint16_t Index;
    const char* Text;
  };
  // Flag 0x4 also changes how the width is read: with it 100 is a percentage and gives '100%',
  // without it the value is divided by 1440, so 2160 gives '1.5'. Flags 0x1 and 0x2 switch on
  // colour and gradient, and 0x8 is No3DShadow. Index 5 is no rule property and gives nothing.
  const Case cases[] = {
      {0x4 | 0x1, 100, kHRPropertyAll, "FitToWindow='Yes' Color='Red' Width='100%' Height='0.1' "},
      {0x4, 100, kHRPropFitToWindow, "FitToWindow='Yes' "},
      {0x0, 1440, kHRPropFitToWindow, "FitToWindow='No' "},
      {0x0, 1440, kHRPropertyAll, "Width='1.0' Height='0.1' "},
      {0x8 | 0x2, 2160, kHRPropertyAll, "No3DShadow='Yes' GradientColor='Blue' Width='1.5' Height='0.1' "},
      {0x0, 0, kHRPropNo3DShadow, "No3DShadow='No' "},
      {0x0, 0, kHRPropColor, "Color='none' "},
      {0x0, 0, kHRPropGradientColor, "GradientColor='none' "},
      {0x4, 50, kHRPropWidth, "Width='50%' "},
      {0x0, 0, kHRPropHeight, "Height='0.1' "},
      {0x1, 0, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Height and both colour indexes are the same in each case, so a missing Color or
    // GradientColor comes from the flags and not from a missing index. The height of 144 gives
    // '0.1'.
    RuleNodes nodes(c.Flags, c.Width, 144, kColorRed, kColorBlue);
    EXPECT_EQ(nodes.Write(c.Index), c.Text);
  }

  // Colour and gradient take their flags also when the rule has none.
  RuleNodes plain(0, 1440, 144, 0xFFFF, 0xFFFF);
  // Asked for by index with no flags set, Color would give 'none'. Here it gives nothing, because
  // the pass over all properties has already marked it as done.
  WrittenKeys_Info written;
  plain.Write(kHRPropertyAll, &written);
  EXPECT_EQ(written.Written[kHRPropColor], 1u);
  EXPECT_EQ(written.Written[kHRPropGradientColor], 1u);
  EXPECT_EQ(plain.Write(kHRPropColor, &written), "");
}

// The rule's own index is Red throughout, so the output RGB1,2,3 proves that a colour record
// behind the rule wins over the index.
TEST_F(ElemPropsTest, RuleColourComesFromItsColourRecord) {
  // Flag 0x0001 makes the three bytes count, and bytes that match the indexed colour are written
  // by its name. Flags 0x0008 and 0x0004 give 'system' and 'none' and leave the bytes 1, 2, 3
  // unused.
  const struct {
    uint16_t Flags;
    uint8_t Red, Green, Blue;
    const char* Text;
  } cases[] = {
      {0x0001, 1, 2, 3, "Color='RGB1,2,3' "},
      {0x0001, 255, 0, 0, "Color='Red' "},  // the record holds the index's own colour
      {0x0008, 1, 2, 3, "Color='system' "},
      {0x0004, 1, 2, 3, "Color='none' "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    RuleNodes nodes(0x1, 0, 0, kColorRed, 0xFFFF);
    nodes.AddColor(c.Flags, c.Red, c.Green, c.Blue);
    EXPECT_EQ(nodes.Write(kHRPropColor), c.Text);
  }
  // Any other node is no rule.
  RuleNodes nodes(0x1, 0, 0, kColorRed, 0xFFFF);
  // ColorNode was not filled here, since AddColor was not called. The writer has to look at the
  // node's signature before it touches any rule field.
  char out[64] = "";
  EXPECT_EQ(WriteHRuleProperties(&nodes.ColorNode, out, sizeof out, kHRPropertyAll, nullptr), kRTOk);
  EXPECT_STREQ(out, "");
}

// --- Image maps ------------------------------------------------------------------------------------

TEST_F(ElemPropsTest, ImageMapAndAreas) {
  // The name's length is at 8 and its text starts at 34, so this 40-byte record has room for 6
  // name bytes. That is why the claimed length of 5000 further down yields exactly "abcdef".
  Bytes map = Rec(kSigMapElement, 40);
  Put16(map, 8, 3);
  PutText(map, 34, "map");
  EXPECT_EQ(Write(WriteImageMapProperties, map, kImageMapPropertyAll), "MapName='map' ");
  EXPECT_EQ(Write(WriteImageMapProperties, map, kImageMapPropName), "MapName='map' ");
  EXPECT_EQ(Write(WriteImageMapProperties, map, 2), "");
  // A name length beyond the record takes the bytes the record holds.
  Put16(map, 8, 5000);
  PutText(map, 34, "abcdef");
  EXPECT_EQ(Write(WriteImageMapProperties, map, kImageMapPropertyAll), "MapName='abcdef' ");

  // The shape is at 8 and the tab index at 10. An unknown shape such as 9 is written as rectangle,
  // the same as 1, and not as default, which has its own value 4.
  const struct {
    uint16_t Shape;
    const char* Text;
  } shapes[] = {{1, "Shape=rectangle TabIndex=7 "}, {2, "Shape=circle TabIndex=7 "},
                {3, "Shape=polygon TabIndex=7 "},   {4, "Shape=default TabIndex=7 "},
                {9, "Shape=rectangle TabIndex=7 "}};
  for (const auto& s : shapes) {
    Bytes area = Rec(kSigAreaElement, kMapAreaSize);
    Put16(area, 8, s.Shape);
    Put16(area, 10, 7);
    EXPECT_EQ(Write(WriteMapAreaProperties, area, kMapAreaPropertyAll), s.Text);
  }
  Bytes area = Rec(kSigAreaElement, kMapAreaSize);
  // The tab index is unsigned: 65535 has to appear as such and not as -1.
  Put16(area, 10, 65535);
  EXPECT_EQ(Write(WriteMapAreaProperties, area, kMapAreaPropTabIndex), "TabIndex=65535 ");
}

// --- Tables ----------------------------------------------------------------------------------------

Bytes PreTable(uint32_t flags, uint8_t kind) {
  // Builds a table record with its 32-bit flags at 4 and its row display kind, a single byte, at
  // 18. All other fields are zero, so their keys show the defaults.
  Bytes r = Rec(kSigPreTableBegin, kPreTableFixedSize);
  Put32(r, 4, flags);
  r[18] = kind;
  return r;
}

// The kind selects the row display, and the flags refine just some kinds: the side bits matter for
// kind 4, and 0x0080 for kind 5.
TEST_F(ElemPropsTest, PreTableRowDisplays) {
  // The side bits are tested left first: 0x0300 has both left (0x0100) and bottom (0x0200) set and
  // gives LEFT. With no side bit TabSide is left out. Kinds 0 and 7 both give BASIC, so an unknown
  // kind is no error.
  const struct {
    uint32_t Flags;
    uint8_t Kind;
    const char* Text;
    bool Transition;
  } cases[] = {
      {0x0100, 4, "RowDisplay=TABBED TabSide=LEFT ", false},
      {0x0300, 4, "RowDisplay=TABBED TabSide=LEFT ", false},
      {0x0200, 4, "RowDisplay=TABBED TabSide=BOTTOM ", false},
      {0x0400, 4, "RowDisplay=TABBED TabSide=RIGHT ", false},
      {0x0000, 4, "RowDisplay=TABBED ", false},
      {0x0000, 1, "RowDisplay=ANIMATED Transition=ADVANCE_ON_CLICK ", true},
      {0x0000, 2, "RowDisplay=ANIMATED Transition=CONTINUALLY ", true},
      {0x0000, 3, "RowDisplay=ANIMATED Transition=ONCE ", true},
      {0x0000, 6, "RowDisplay=ANIMATED Transition=ONCE_ON_CLICK ", true},
      {0x0080, 5, "RowDisplay=PROGRAMMABLE_TABBED ", false},
      {0x0000, 5, "RowDisplay=PROGRAMMABLE ", false},
      {0x0000, 8, "RowDisplay=CAPTIONS ", false},
      {0x0000, 0, "RowDisplay=BASIC ", false},
      {0x0000, 7, "RowDisplay=BASIC ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    WrittenKeys_Info written;
    // Asking for RowDisplay alone can write two keys. Kinds 1, 2, 3 and 6 append Transition and
    // must mark its flag too, or a later pass over the same element would write it again.
    EXPECT_EQ(Write(WriteTableProperties, PreTable(c.Flags, c.Kind), kTablePropRowDisplay, &written), c.Text);
    EXPECT_EQ(written.Written[kTablePropTransition], c.Transition ? 1u : 0u);
  }
}

TEST_F(ElemPropsTest, PreTableWritesItsKeys) {
  // Flags 0x0001 and 0x0040 together give FIT_TO_WINDOW, and 0x0004 gives the drop shadow. Kind 4
  // has no side bit here, so no TabSide follows TABBED.
  Bytes r = PreTable(0x0001 | 0x0040 | 0x0004, 4);
  Put32(r, 24, NotesPaletteTable[kColorRed]);
  // Red is the lowest byte of a 32-bit colour, so 0x030201 reads as RGB1,2,3. The cell border
  // colour is stored differently, as three single bytes from offset 34.
  Put32(r, 28, 0x030201);
  r[34] = 10, r[35] = 20, r[36] = 30;
  EXPECT_EQ(Write(WriteTableProperties, r, kTablePropertyAll),
            "TableWidth=FIT_TO_WINDOW RowDisplay=TABBED TableBodyColor=Red TableColor=RGB1,2,3 "
            "CellBorderColor=RGB10,20,30 BorderEffects=DROP_SHADOW ");

  // Bit 0x0040 has a meaning only together with 0x0001; alone it still gives FIXED.
  const struct {
    uint32_t Flags;
    const char* Text;
  } widths[] = {{0x0041, "TableWidth=FIT_TO_WINDOW "}, {0x0001, "TableWidth=FIT_WITH_MARGINS "},
                {0x0040, "TableWidth=FIXED "},          {0x0000, "TableWidth=FIXED "}};
  for (const auto& w : widths) EXPECT_EQ(Write(WriteTableProperties, PreTable(w.Flags, 0), kTablePropWidth), w.Text);

  // Colours: a palette colour by its name (index 17 has no name of its own), black and others as RGB.
  const struct {
    uint32_t Color;
    const char* Text;
  } colors[] = {{0x0000FF, "TableColor=Red "},
                {0xFFEFCE, "TableColor=COLOR17 "},
                {0x000000, "TableColor=RGB0,0,0 "},
                {0x030201, "TableColor=RGB1,2,3 "}};
  for (const auto& c : colors) {
    Bytes t = PreTable(0, 0);
    Put32(t, 28, c.Color);
    EXPECT_EQ(Write(WriteTableProperties, t, kTablePropColor), c.Text);
  }
  // The colour name does not depend on this flag. The value 1 is put back below because the rest
  // of the test runs with the fixture's setting.
  ClientPreferenceFlag = 0;
  Bytes t = PreTable(0, 0);
  Put32(t, 28, 0x0000FF);
  EXPECT_EQ(Write(WriteTableProperties, t, kTablePropColor), "TableColor=Red ");
  ClientPreferenceFlag = 1;

  // Without a drop shadow and a cell border colour, all properties leave those keys out ...
  EXPECT_EQ(Write(WriteTableProperties, PreTable(0, 0), kTablePropertyAll),
            "TableWidth=FIXED RowDisplay=BASIC TableBodyColor=RGB0,0,0 TableColor=RGB0,0,0 ");
  // ... and their own indexes write them.
  EXPECT_EQ(Write(WriteTableProperties, PreTable(0, 0), kTablePropCellBorderColor), "CellBorderColor=RGB0,0,0 ");
  EXPECT_EQ(Write(WriteTableProperties, PreTable(0, 0), kTablePropBorderEffects), "BorderEffects=NONE ");
  // BorderEffects is written whatever its flag holds.
  WrittenKeys_Info written;
  // Marks the key as done beforehand. Most keys would now be skipped, but this one still has to
  // appear.
  written.Written[kTablePropBorderEffects] = 1;
  EXPECT_EQ(Write(WriteTableProperties, PreTable(0x4, 0), kTablePropBorderEffects, &written),
            "BorderEffects=DROP_SHADOW ");
}

// Covers the writer for the table's begin record, whose flags are a 16-bit word at 12.
// CellBorderColor is written here even when it is black, unlike in the record before the table.
TEST_F(ElemPropsTest, TableBeginStyles) {
  // Cases with two bits set fix the order of the tests: 0x000C has both GROOVE and RIDGE and gives
  // GROOVE. For the colour style 0x0400 beats 0x0080, which beats 0x0200, then 0x2000, 0x4000 and
  // 0x0100. The value 0x6F80 is all seven style bits together and must be recognised as Solid
  // before any single bit is looked at.
  const struct {
    uint16_t Flags;
    uint16_t Index;
    const char* Text;
  } cases[] = {
      {0x0000, kTablePropertyAll, "TableWidth=FIXED RowDisplay=BASIC TableColorStyle=NONE CellBorderColor=RGB0,0,0 "},
      {0x0001 | 0x0004 | 0x0800, kTablePropertyAll,
       "TableWidth=FIT_WITH_MARGINS RowDisplay=BASIC TableColorStyle=Alternating_Rows CellBorderStyle=GROOVE "
       "CellBorderColor=RGB0,0,0 "},
      {0x0008, kTablePropCellBorderStyle, "CellBorderStyle=RIDGE "},
      {0x000C, kTablePropCellBorderStyle, "CellBorderStyle=GROOVE "},
      {0x0000, kTablePropCellBorderStyle, "CellBorderStyle=SOLID "},
      {0x0400 | 0x0080, kTablePropColorStyle, "TableColorStyle=Alternating_Columns "},
      {0x0080 | 0x0200, kTablePropColorStyle, "TableColorStyle=Left_Top "},
      {0x0200 | 0x2000, kTablePropColorStyle, "TableColorStyle=Left "},
      {0x2000 | 0x4000, kTablePropColorStyle, "TableColorStyle=Right_Top "},
      {0x4000 | 0x0100, kTablePropColorStyle, "TableColorStyle=Right "},
      {0x0100, kTablePropColorStyle, "TableColorStyle=Top "},
      {0x6F80, kTablePropColorStyle, "TableColorStyle=Solid "},
      {0x0001, kTablePropRowDisplay, "RowDisplay=BASIC "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Bytes r = Rec(kSigTableBegin, kTableBeginSize);
    Put16(r, 12, c.Flags);
    EXPECT_EQ(Write(WriteTableStyleProperties, r, c.Index), c.Text);
  }
  // The begin record of a nested layout table has another signature but the same fields, and the
  // writer accepts both.
  Bytes nested = Rec(kSigLayoutTableBegin, kTableBeginSize);
  EXPECT_EQ(Write(WriteTableStyleProperties, nested, kTablePropWidth), "TableWidth=FIXED ");
}

TEST_F(ElemPropsTest, TableKeysAreWrittenOncePerElement) {
  // The property-get walk hands every record of the table to its writer with one set of flags.
  WrittenKeys_Info written;
  char out[kSessionTextSize] = "";
  // The first record writes width, row display and both colours, and leaves out the cell border
  // colour because it has none. That key stays unmarked, so the begin record can still supply it,
  // while its own TableWidth and RowDisplay are dropped.
  const Bytes pre = PreTable(0x0001, 0);
  Bytes begin = Rec(kSigTableBegin, kTableBeginSize);
  Put16(begin, 12, 0x0001 | 0x0008 | 0x0100);
  Bytes timer = Rec(kSigTimerInfo, 14);
  Put32(timer, 2, 2500);
  ASSERT_EQ(WriteTableProperties(pre.data(), pre.size(), out, sizeof out, kTablePropertyAll, &written), kRTOk);
  ASSERT_EQ(WriteTableStyleProperties(begin.data(), begin.size(), out, sizeof out, kTablePropertyAll, &written), kRTOk);
  ASSERT_EQ(WriteRowCycleProperty(timer.data(), timer.size(), out, sizeof out, kTablePropertyAll, &written), kRTOk);
  // A second call with the same flags adds the key again: RowCycleMilliseconds does not heed its
  // flag, which is why the expected text holds it twice.
  ASSERT_EQ(WriteRowCycleProperty(timer.data(), timer.size(), out, sizeof out, kTablePropRowCycle, &written), kRTOk);
  EXPECT_STREQ(out,
               "TableWidth=FIT_WITH_MARGINS RowDisplay=BASIC TableBodyColor=RGB0,0,0 TableColor=RGB0,0,0 "
               "TableColorStyle=Top CellBorderStyle=RIDGE CellBorderColor=RGB0,0,0 "
               "RowCycleMilliseconds=2500 RowCycleMilliseconds=2500 ");
  EXPECT_EQ(Write(WriteRowCycleProperty, timer, 3), "");
  // The interval at offset 2 is taken as signed, so 0xFFFFFFFF is written as -1.
  Put32(timer, 2, 0xFFFFFFFF);
  EXPECT_EQ(Write(WriteRowCycleProperty, timer, kTablePropRowCycle), "RowCycleMilliseconds=-1 ");
}

// Tab settings contain a font, and its face is stored as a number. The writer therefore also needs
// an item whose state holds the names of the faces.
class TableTabsTest : public ElemPropsTest {
 protected:
  void SetUp() override {
    ElemPropsTest::SetUp();
    // Fills the face table before each test. Face 1 must be known by the name Default Sans Serif
    // for the expected TabFont texts to match.
    WriteBuiltInFaces(item_.State);
  }
  std::string Write(const Bytes& r, uint16_t index, WrittenKeys_Info* written = nullptr) {
    char out[512] = "";
    EXPECT_EQ(WriteTableTabProperties(r.data(), r.size(), &item_, out, sizeof out, index, written), kRTOk);
    return out;
  }
  // Built on the base class's session_, which exists before this member and outlives it.
  TavloRTItem item_{&session_};
};

// The record has the full size with or without a font; what differs is the word at 40. While that
// is zero, both writer and reader treat the record as having no tab font, whatever the bytes from
// 48 hold.
Bytes Tabs(uint16_t equal, uint16_t indent, bool font) {
  Bytes r = Rec(kSigTableTabs, kTableTabsFontSize);
  Put16(r, 12, equal);
  Put16(r, 14, indent);
  if (font) {
    Put16(r, 40, 14);
    r[48] = 1;            // Default Sans Serif
    r[49] = kAttrBold;
    r[50] = kColorRed;
    r[51] = 12;
  }
  return r;
}

// The indent is divided by 1440 and shown with two decimals, so 720 gives "0.50". It stands in
// double quotes, unlike the font text.
TEST_F(TableTabsTest, WritesIndentEqualAndFont) {
  WrittenKeys_Info written;
  EXPECT_EQ(Write(Tabs(1, 720, false), kTablePropertyAll, &written), "TabIndent=\"0.50\" TabsEqual=Yes ");
  EXPECT_EQ(written.Written[kTablePropTabFont], 1u);  // no font, but the key is done

  EXPECT_EQ(Write(Tabs(1, 720, true), kTablePropertyAll),
            "TabIndent=\"0.50\" TabsEqual=Yes TabFont='Bold Red 12pt Default Sans Serif' ");
  // With bit 0x0001 at 56 the colour bytes at 58 to 60 replace the name of the indexed colour. The
  // index is still Red here, yet the text says RGB1,2,3.
  Bytes rgb = Tabs(0, 0, true);
  Put16(rgb, 56, 0x0001);
  rgb[58] = 1, rgb[59] = 2, rgb[60] = 3;
  EXPECT_EQ(Write(rgb, kTablePropTabFont), "TabFont='Bold RGB1,2,3 12pt Default Sans Serif' ");

  // With all properties, an indent of 0 and unequal tabs are left out but still marked as done.
  // Asked for singly below, they are written as "0.00" and No.
  WrittenKeys_Info none;
  EXPECT_EQ(Write(Tabs(0, 0, false), kTablePropertyAll, &none), "");
  EXPECT_EQ(none.Written[kTablePropTabIndent], 1u);
  EXPECT_EQ(none.Written[kTablePropTabsEqual], 1u);
  EXPECT_EQ(Write(Tabs(0, 0, false), kTablePropTabIndent), "TabIndent=\"0.00\" ");
  EXPECT_EQ(Write(Tabs(0, 0, false), kTablePropTabsEqual), "TabsEqual=No ");

  // A record too short for its font leaves the font out.
  Bytes shortTabs = Tabs(0, 1440, true);
  // Both the buffer and the header length are shortened, so the two agree and the record counts as
  // valid. The font word at 40 is still set, which shows that the size is checked as well as that
  // word.
  shortTabs.resize(kTableTabsFixedSize);
  Put16(shortTabs, 2, kTableTabsFixedSize);
  EXPECT_EQ(Write(shortTabs, kTablePropertyAll), "TabIndent=\"1.00\" ");
}

// --- Graphics --------------------------------------------------------------------------------------

Bytes TextRecord(uint16_t signature, size_t fixed, const std::string& text, uint16_t length) {
  // The length word at 4 is a separate argument and not derived from the text, so a test can claim
  // more bytes than the record has.
  Bytes r = Rec(signature, fixed + text.size());
  Put16(r, 4, length);
  PutText(r, fixed, text);
  return r;
}

// The quotes are tried in the order ' then " then | then ~, and the first that does not occur in
// the text is used. For '"| three are taken, so the text is enclosed in ~.
TEST_F(ElemPropsTest, AltTextAndCaptionChooseTheirQuote) {
  const struct {
    const char* Text;
    const char* AltText;
  } cases[] = {
      {"A picture", "AltText='A picture' "},
      {"it's", "AltText=\"it's\" "},
      {"'\"", "AltText=|'\"| "},
      {"'\"|", "AltText=~'\"|~ "},
      {"", "AltText='' "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const Bytes r = TextRecord(kSigAltText, kAltTextFixedSize, c.Text, static_cast<uint16_t>(std::strlen(c.Text)));
    EXPECT_EQ(Write(WriteAltTextProperty, r, kGraphicPropertyAll), c.AltText);
    EXPECT_EQ(Write(WriteAltTextProperty, r, kGraphicPropAltText), c.AltText);
    EXPECT_EQ(Write(WriteAltTextProperty, r, kGraphicPropCaption), "");
  }
  // The two caption writers differ in the index they answer to: the plain one uses the graphic
  // caption index, the other uses 8. Each gives nothing for the other's index.
  const Bytes caption = TextRecord(kSigCaption, kCaptionFixedSize, "Fig. 1", 6);
  WrittenKeys_Info written;
  EXPECT_EQ(Write(WriteCaptionProperty, caption, kGraphicPropertyAll, &written), "Caption='Fig. 1' ");
  EXPECT_EQ(Write(WriteCaptionProperty, caption, kGraphicPropCaption, &written), "");
  EXPECT_EQ(Write(WriteCaptionProperty, caption, 8), "");
  EXPECT_EQ(Write(WriteCaptionPropertyAt8, caption, 8), "Caption='Fig. 1' ");
  EXPECT_EQ(Write(WriteCaptionPropertyAt8, caption, kGraphicPropCaption), "");
}

TEST_F(ElemPropsTest, HostileTextLengthsStayInsideTheRecord) {
  // A length word far beyond the record: only the bytes the record holds are taken.
  EXPECT_EQ(Write(WriteAltTextProperty, TextRecord(kSigAltText, kAltTextFixedSize, "abcde", 0xFFFF), 0),
            "AltText='abcde' ");
  // The header's own length bounds the text even when the buffer is longer.
  Bytes r = TextRecord(kSigCaption, kCaptionFixedSize, "abcdefgh", 8);
  // The text length says 8 and the buffer holds 8, but the header leaves 3 bytes behind the fixed
  // part, and the smallest bound wins.
  Put16(r, 2, kCaptionFixedSize + 3);
  EXPECT_EQ(Write(WriteCaptionProperty, r, kGraphicPropCaption), "Caption='abc' ");
  // A NUL inside the text ends it, as it would end the property string.
  EXPECT_EQ(Write(WriteCaptionProperty, TextRecord(kSigCaption, kCaptionFixedSize, std::string("ab\0cd", 5), 5), 1),
            "Caption='ab' ");
}

TEST_F(ElemPropsTest, OutputsNeverPassTheirCapacity) {
  // A 5,000-byte alternate text does not fit a 4,096-byte session text: nothing of it is written.
  const Bytes big = TextRecord(kSigAltText, kAltTextFixedSize, std::string(5000, 'x'), 5000);
  WrittenKeys_Info written;
  // A pair is appended whole or not at all. The flag stays clear on failure, so the key does not
  // count as written.
  EXPECT_EQ(Write(WriteAltTextProperty, big, kGraphicPropertyAll, &written, kRTNoMemory), "");
  EXPECT_EQ(written.Written[kGraphicPropAltText], 0u);

  // An output nearly full keeps what it has; pairs that fit before the first one that does not stay.
  std::vector<char> out(kSessionTextSize, '\0');
  // Leaves 20 bytes, the last one for the NUL. "ZIndex=3 " takes 9, and the 16 characters of
  // "Scheme=relative " no longer fit in the 10 that remain.
  std::memset(out.data(), 'y', kSessionTextSize - 20);
  // The temporary record lives until this whole expression has ended, so its data pointer is good
  // for the call. `written` can be reused because the failed call above marked nothing.
  EXPECT_EQ(WriteLayerProperties(LayerPosition().data(), kLayerPositionSize, out.data(), out.size(), kLayerPropertyAll,
                                 &written),
            kRTNoMemory);
  EXPECT_EQ(std::string(out.data() + kSessionTextSize - 20), "ZIndex=3 ");
  EXPECT_EQ(written.Written[kLayerPropZIndex], 1u);
  EXPECT_EQ(written.Written[kLayerPropScheme], 0u);

  // A text that just fits.
  const std::string fits(kSessionTextSize - 1 - std::strlen("AltText='' "), 'z');
  // The frame AltText='' and its trailing space take 11 characters, so the text has 4096 - 1 - 11
  // = 4084. Text, frame and NUL then fill the output to its last byte.
  EXPECT_EQ(Write(WriteAltTextProperty,
                  TextRecord(kSigAltText, kAltTextFixedSize, fits, static_cast<uint16_t>(fits.size())), 0),
            "AltText='" + fits + "' ");
}

// --- HTML attributes -------------------------------------------------------------------------------

// An HTML attribute record holding the six parts in order.
Bytes HTMLAttributes(const std::vector<std::string>& parts, uint16_t signature = kSigHTMLAttributes) {
  // The six 16-bit lengths are at 4 to 14 and the texts follow the fixed part without separators,
  // so each text is found by adding up the lengths before it. The order is Id, Class, Style,
  // Title, Other, Name; with fewer parts the remaining lengths stay zero.
  std::string texts;
  for (const auto& p : parts) texts += p;
  Bytes r = Rec(signature, kHTMLAttributesFixedSize + texts.size());
  for (size_t k = 0; k < parts.size(); ++k) Put16(r, 4 + 2 * k, static_cast<uint16_t>(parts[k].size()));
  PutText(r, kHTMLAttributesFixedSize, texts);
  return r;
}

// A key is the prefix, "HTML" and the name of the part, and its index is `base` plus the part's
// position. The index that means all properties differs between element kinds, so it is passed in
// too.
std::string WriteHTML(const Bytes& r, uint16_t index, const char* prefix, uint16_t base, uint16_t all,
                      WrittenKeys_Info* written = nullptr) {
  char out[512] = "";
  EXPECT_EQ(WriteHTMLAttributeProperties(r.data(), r.size(), out, sizeof out, index, written, prefix, base, all), kRTOk);
  return out;
}

// With all properties, empty parts are skipped and stay unmarked: the table's indexes start at 19,
// so 19 (Id) is set and 20 (Class) is not.
TEST_F(ElemPropsTest, HTMLAttributesByPrefixAndIndex) {
  const Bytes r = HTMLAttributes({"t1", "", "color:red", "", "", "n"});
  WrittenKeys_Info written;
  EXPECT_EQ(WriteHTML(r, kTablePropertyAll, "Table", kTablePropHTMLBase, kTablePropertyAll, &written),
            "TableHTMLId='t1' TableHTMLStyle='color:red' TableHTMLName='n' ");
  EXPECT_EQ(written.Written[19], 1u);
  EXPECT_EQ(written.Written[20], 0u);
  // Any of the six flags set: a later attribute record of the element adds nothing.
  EXPECT_EQ(WriteHTML(r, kTablePropertyAll, "Table", kTablePropHTMLBase, kTablePropertyAll, &written), "");

  // Asked for by its own index, an empty part is written as ''. The same record serves tables,
  // sections and graphics, with prefix and base making the difference.
  EXPECT_EQ(WriteHTML(r, 20, "Table", kTablePropHTMLBase, kTablePropertyAll), "TableHTMLClass='' ");
  EXPECT_EQ(WriteHTML(r, kSectionPropHTMLBase + 2, "Section", kSectionPropHTMLBase, kSectionPropertyAll),
            "SectionHTMLStyle='color:red' ");
  EXPECT_EQ(WriteHTML(r, kGraphicPropHTMLBase + 5, "Graphic", kGraphicPropHTMLBase, kGraphicPropertyAll),
            "GraphicHTMLName='n' ");
  EXPECT_EQ(WriteHTML(HTMLAttributes({"c"}, kSigCellHTMLAttributes), kLayerPropertyAll, "Layer", kLayerPropHTMLBase,
                      kLayerPropertyAll),
            "LayerHTMLId='c' ");
  EXPECT_EQ(WriteHTML(r, 0, "Layer", kLayerPropHTMLBase, kLayerPropertyAll), "");

  char out[16] = "";
  EXPECT_EQ(WriteHTMLAttributeProperties(r.data(), r.size(), out, sizeof out, 0, nullptr, "X", 27, 29),
            kRTBadArgument);
}

TEST_F(ElemPropsTest, HTMLAttributeLengthsBeyondTheRecord) {
  // Lengths that add up past the record: a part takes what is left, the parts after it nothing.
  Bytes r = HTMLAttributes({"abc", "defg"});
  // The record holds 7 text bytes and the id uses 3. The class claims 500 and gets the 4 that are
  // left. The style claims 7 and gets none, yet is still written as '' because its length is not
  // zero, unlike the parts whose length is zero.
  Put16(r, 6, 500);
  Put16(r, 8, 7);
  EXPECT_EQ(WriteHTML(r, kLayerPropertyAll, "Layer", kLayerPropHTMLBase, kLayerPropertyAll),
            "LayerHTMLId='abc' LayerHTMLClass='defg' LayerHTMLStyle='' ");
  EXPECT_EQ(WriteHTML(r, kLayerPropHTMLBase + 2, "Layer", kLayerPropHTMLBase, kLayerPropertyAll), "LayerHTMLStyle='' ");
}

// --- Readers: horizontal rules ----------------------------------------------------------------------

TEST_F(ElemPropsTest, ReadRule) {
  // Each case gives the flags and both colour indexes before and after reading, so a key that must
  // not change them can be checked as well.
  struct Case {
    const char* Props;
    uint32_t Flags;
    uint16_t Color, Gradient;  // in
    uint32_t FlagsOut;
    uint16_t ColorOut, GradientOut;
  };
  // A recognised colour sets its flag and index, 'none' clears the flag and stores 0xFFFF, and an
  // unknown name leaves both alone. Likewise FitToWindow=no takes 0x5 to 0x1, while "maybe" and an
  // empty value change nothing. Width and Height are not taken over by this reader.
  const Case cases[] = {
      {"FitToWindow=Yes No3DShadow='Yes'", 0, 0, 0, 0xC, 0, 0},
      {"FitToWindow=no", 0x5, 0, 0, 0x1, 0, 0},
      {"FitToWindow=maybe No3DShadow=", 0xF, 0, 0, 0xF, 0, 0},
      {"Color=none", 0x1, 2, 0, 0x0, 0xFFFF, 0},
      {"Color=Red", 0x0, 0xFFFF, 0, 0x1, 2, 0},
      {"Color=nonsense", 0x0, 7, 0, 0x0, 7, 0},
      {"GradientColor=Blue", 0x0, 0, 0xFFFF, 0x2, 0, 4},
      {"GradientColor=NONE Color=Yellow", 0x2, 0, 4, 0x1, 6, 0xFFFF},
      {"Width=5 Height=3", 0x0, 0, 0, 0x0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Props);
    Bytes r = Rec(kSigHRule, kHRuleSize);
    Put32(r, 4, c.Flags);
    Put16(r, 8, 100);
    Put16(r, 12, c.Color);
    Put16(r, 14, c.Gradient);
    // The expected record is copied before the call and differs in three fields at most, so the
    // width of 100 also has to survive.
    Bytes expected = r;
    Put32(expected, 4, c.FlagsOut);
    Put16(expected, 12, c.ColorOut);
    Put16(expected, 14, c.GradientOut);
    EXPECT_EQ(ReadHRuleProperties(&session_, r.data(), r.size(), c.Props), kRTOk);
    EXPECT_EQ(r, expected);
  }
  // The session keeps the index of the last colour parsed. This relies on the order of the cases:
  // Yellow is in the last one but one, and the last has no colour key.
  EXPECT_EQ(session_.State->ParsedColorIndex, kColorYellow);

  // A record of another kind is left untouched with kRTOk, while a short rule or a missing session
  // is an error.
  Bytes other = Rec(kSigBorderInfo, kBorderRecordSize);
  const Bytes before = other;
  EXPECT_EQ(ReadHRuleProperties(&session_, other.data(), other.size(), "Color=Red"), kRTOk);
  EXPECT_EQ(other, before);
  Bytes shortRule = Rec(kSigHRule, 10);
  EXPECT_EQ(ReadHRuleProperties(&session_, shortRule.data(), shortRule.size(), "Color=Red"), kRTBadArgument);
  EXPECT_EQ(ReadHRuleProperties(nullptr, other.data(), other.size(), "Color=Red"), kRTBadArgument);
}

// --- Readers: tables --------------------------------------------------------------------------------

TEST_F(ElemPropsTest, ReadTableBeginFlags) {
  // The flags of a begin record before and after. Bits that belong to other keys have to be kept.
  struct Case {
    const char* Props;
    uint16_t In, Out;
  };
  // TabSide alone implies tabs and sets 0x0040, but an explicit RowDisplay decides when both are
  // given. A single colour style adds its bit to those present, so Left takes 0x0800 to 0x0A00.
  // SOLID sets all seven style bits, none clears them, and an unknown style changes nothing.
  const Case cases[] = {
      {"TableWidth=FIT_TO_WINDOW", 0x0000, 0x0001},
      {"TableWidth=Fit_with_margins", 0x0000, 0x0001},
      {"TableWidth=FIXED", 0x0001, 0x0001},
      {"RowDisplay=BASIC", 0x0041, 0x0001},
      {"RowDisplay=TABBED", 0x0000, 0x0040},
      {"TabSide=Left", 0x0000, 0x0040},
      {"RowDisplay=basic TabSide=Left", 0x0040, 0x0000},
      {"CellBorderStyle=Emboss", 0x0000, 0x0004},
      {"CellBorderStyle=GROOVE", 0x0008, 0x0004},
      {"CellBorderStyle=Ridge", 0x0004, 0x0008},
      {"CellBorderStyle=Extruded", 0x0000, 0x0008},
      {"CellBorderStyle=Solid", 0x000C, 0x0000},
      {"TableColorStyle=SOLID", 0x0001, 0x6F81},
      {"TableColorStyle=none", 0x6F81, 0x0001},
      {"TableColorStyle=Left", 0x0800, 0x0A00},
      {"TableColorStyle=Alternating_Rows", 0x0000, 0x0800},
      {"TableColorStyle=Left_Top", 0x0000, 0x0080},
      {"TableColorStyle=RIGHT_TOP", 0x0000, 0x2000},
      {"TableColorStyle=Right", 0x0000, 0x4000},
      {"TableColorStyle=Top", 0x0000, 0x0100},
      {"TableColorStyle=Alternating_Columns", 0x0000, 0x0400},
      {"TableColorStyle=Stripes", 0x0800, 0x0800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Props);
    // Runs each case for the outer and the nested begin record, which must behave alike.
    for (CDRecordSignature signature : {kSigTableBegin, kSigLayoutTableBegin}) {
      Bytes r = Rec(signature, kTableBeginSize);
      Put16(r, 12, c.In);
      Bytes expected = r;
      Put16(expected, 12, c.Out);
      EXPECT_EQ(ReadTableProperties(&session_, nullptr, signature, r.data(), r.size(), c.Props, 0), kRTOk);
      EXPECT_EQ(r, expected);
    }
  }
}

TEST_F(ElemPropsTest, ReadPreTableRowDisplay) {
  // Initialise marks the record as new. The cases pair 0 and 1 on the same input, because the
  // value changes which old flag bits are removed.
  struct Case {
    const char* Props;
    uint32_t Flags;
    uint8_t Kind;
    int Initialise;
    uint32_t FlagsOut;
    uint8_t KindOut;
  };
  // On an existing record a key first drops the bits it replaces: TabSide=Right turns 0x0180 into
  // 0x0480. On a new record bits are added and none removed, which gives 0x0580. TabSide alone
  // turns kind 0 into 4 but leaves kind 5 as it is, and ANIMATED without a Transition takes kind
  // 1.
  const Case cases[] = {
      {"RowDisplay=TABBED TabSide=LEFT ", 0x0000, 0, 0, 0x0100, 4},
      {"RowDisplay=ANIMATED Transition=ONCE ", 0x0000, 0, 0, 0x0000, 3},
      {"RowDisplay=ANIMATED", 0x0080, 0, 0, 0x0000, 1},
      {"RowDisplay=ANIMATED", 0x0080, 0, 1, 0x0080, 1},
      {"RowDisplay=Animated Transition=continually", 0x0000, 0, 0, 0x0000, 2},
      {"RowDisplay=ANIMATED Transition=ADVANCE_ON_CLICK", 0x0000, 3, 0, 0x0000, 1},
      {"RowDisplay=ANIMATED Transition=ONCE_ON_CLICK", 0x0000, 0, 0, 0x0000, 6},
      {"RowDisplay=ANIMATED Transition=sometimes", 0x0000, 8, 0, 0x0000, 8},
      {"RowDisplay=TABBED_PROGRAMMABLE", 0x0000, 0, 0, 0x0088, 5},
      {"RowDisplay=PROGRAMMABLE", 0x0080, 0, 0, 0x0008, 5},
      {"RowDisplay=PROGRAMMABLE", 0x0080, 0, 1, 0x0088, 5},
      {"RowDisplay=PROGRAMMABLE_TABBED", 0x0080, 2, 0, 0x0080, 2},
      {"RowDisplay=BASIC", 0x0080, 4, 0, 0x0000, 0},
      {"RowDisplay=BASIC", 0x0080, 4, 1, 0x0080, 0},
      {"RowDisplay=CAPTIONS", 0x0080, 0, 0, 0x0000, 8},
      {"TabSide=Bottom", 0x0000, 0, 0, 0x0200, 4},
      {"TabSide=Bottom", 0x0080, 5, 0, 0x0280, 5},
      {"TabSide=Right", 0x0180, 5, 0, 0x0480, 5},
      {"TabSide=Right", 0x0180, 5, 1, 0x0580, 5},
      {"TabSide=Top", 0x0180, 5, 0, 0x0080, 5},
      {"TabSide=Top", 0x0180, 5, 1, 0x0180, 5},
      {"TabSide=Middle", 0x0180, 5, 0, 0x0180, 5},
      {"RowDisplay=BASIC TabSide=Left", 0x0000, 4, 0, 0x0000, 0},
      {"BorderEffects=DROP_SHADOW", 0x0000, 0, 0, 0x0004, 0},
      {"BorderEffects=bevel", 0x0004, 0, 0, 0x0000, 0},
      {"TableWidth=FIT_TO_WINDOW", 0x0000, 0, 0, 0x0041, 0},
      {"TableWidth=FIT_WITH_MARGINS", 0x0000, 0, 0, 0x0001, 0},
      {"TableWidth=FIXED", 0x0041, 0, 0, 0x0000, 0},
      {"TableWidth=FIXED", 0x0041, 0, 1, 0x0041, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Props + std::string(c.Initialise ? " (new)" : ""));
    Bytes r = PreTable(c.Flags, c.Kind);
    Put16(r, 32, 1);  // a cell border colour is in place, so only the keys under test change the record
    Bytes expected = r;
    Put32(expected, 4, c.FlagsOut);
    expected[18] = c.KindOut;
    EXPECT_EQ(ReadTableProperties(&session_, nullptr, kSigPreTableBegin, r.data(), r.size(), c.Props, c.Initialise), kRTOk);
    EXPECT_EQ(r, expected);
  }
}

TEST_F(ElemPropsTest, ReadPreTableColoursHeightAndName) {
  // Larger than the fixed part of 44 bytes, because the table name is stored behind it and the
  // reader needs the room.
  Bytes r(144, 0);
  {
    const Bytes pre = PreTable(0x0000, 0);
    std::copy(pre.begin(), pre.end(), r.begin());
  }
  ASSERT_EQ(ReadTableProperties(&session_, nullptr, kSigPreTableBegin, r.data(), r.size(),
                                "CellBorderColor=Red TableColor=#00ff00 TableBodyColor='RGB(1,2,3)' "
                                "MinRowHeight=0.5 TableName=abc",
                                0),
            kRTOk);
  Bytes expected(144, 0);
  // The name "abc" is padded to an even 4 bytes, so its length word at 38 is 4 and the header
  // length becomes 44 + 4 = 48. The height 0.5 is stored as 0.5 * 1440 = 720, and flag 0x0020 says
  // that the cell border colour is in use.
  plat::PutU16(expected.data(), kSigPreTableBegin);
  Put16(expected, 2, 48);
  Put32(expected, 4, 0x0020);
  Put16(expected, 20, 720);
  Put32(expected, 24, 0x030201);
  Put32(expected, 28, 0x00FF00);
  Put16(expected, 32, 0x0001);
  expected[34] = 0xFF;
  Put16(expected, 38, 4);
  PutText(expected, 44, "abc");
  EXPECT_EQ(r, expected);

  // A black cell border clears the use flag; the colour flags keep their bits.
  Put16(r, 32, 0x0100);
  // Bit 0x0100 was put into the colour flags beforehand. The result 0x0101 shows that the reader
  // adds its own bit and does not overwrite the word.
  ASSERT_EQ(ReadTableProperties(&session_, nullptr, kSigPreTableBegin, r.data(), r.size(), "CellBorderColor=Black", 0),
            kRTOk);
  EXPECT_EQ(plat::GetU32(r.data() + 4), 0u);
  EXPECT_EQ(plat::GetU16(r.data() + 32), 0x0101);
  EXPECT_EQ(r[34], 0);

  // A new record: default colours for a colour style, colour flags 1 without a cell border colour.
  Bytes fresh = PreTable(0, 0);
  ASSERT_EQ(ReadTableProperties(&session_, nullptr, kSigPreTableBegin, fresh.data(), fresh.size(),
                                "TableColorStyle=Alternating_Rows CellBorderColor=nothing", 1),
            kRTOk);
  EXPECT_EQ(plat::GetU32(fresh.data() + 24), 0x808080u);
  EXPECT_EQ(plat::GetU32(fresh.data() + 28), 0xC0C0C0u);
  EXPECT_EQ(plat::GetU16(fresh.data() + 32), 1);
  fresh = PreTable(0, 0);
  // With the style NONE no default colours are filled in, so the body colour stays 0. Blue is
  // stored as 0xFF0000 because red is the lowest byte.
  ASSERT_EQ(ReadTableProperties(&session_, nullptr, kSigPreTableBegin, fresh.data(), fresh.size(),
                                "TableColorStyle=NONE TableColor=Blue", 1),
            kRTOk);
  EXPECT_EQ(plat::GetU32(fresh.data() + 24), 0u);
  EXPECT_EQ(plat::GetU32(fresh.data() + 28), 0xFF0000u);

  // An even name takes no pad byte; an empty one leaves the fixed part alone.
  fresh = Bytes(64, 0);
  // Just the signature is set and the header length is still 0. The reader has to work from the
  // capacity it is given and store the length itself: 44 + 6 = 50.
  plat::PutU16(fresh.data(), kSigPreTableBegin);
  ASSERT_EQ(ReadTableProperties(&session_, nullptr, kSigPreTableBegin, fresh.data(), fresh.size(), "TableName='ab cd!'", 1),
            kRTOk);
  EXPECT_EQ(plat::GetU16(fresh.data() + 38), 6);
  EXPECT_EQ(plat::GetU16(fresh.data() + 2), 50);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fresh.data() + 44), 6), "ab cd!");
  // The record still holds the six-byte name, so this checks that both lengths go back when the
  // name is emptied.
  ASSERT_EQ(ReadTableProperties(&session_, nullptr, kSigPreTableBegin, fresh.data(), fresh.size(), "TableName=", 1), kRTOk);
  EXPECT_EQ(plat::GetU16(fresh.data() + 38), 0);
  EXPECT_EQ(plat::GetU16(fresh.data() + 2), 44);
}

TEST_F(ElemPropsTest, TableNameIsBoundedByTheRecordBuffer) {
  // A 200-byte name does not fit any of the capacities, and a valid key follows it to show that
  // reading goes on after the name was cut.
  const std::string props = "TableName=" + std::string(200, 'n') + " TableWidth=FIT";
  const struct {
    size_t Cap;
    uint16_t NameLength;
  } cases[] = {{144, 100}, {143, 98}, {44, 0}};
  // The name gets what lies behind the 44 fixed bytes, rounded down to an even number: 144 leaves
  // 100, 143 leaves 99 and so 98, and 44 leaves none. The status is kRTNoMemory each time,
  // although the record is changed and usable.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Cap);
    // One byte more than the capacity, to see that nothing is written behind it.
    Bytes r(c.Cap + 1, 0xEE);
    std::fill(r.begin(), r.begin() + kPreTableFixedSize, 0);
    plat::PutU16(r.data(), kSigPreTableBegin);
    EXPECT_EQ(ReadTableProperties(&session_, nullptr, kSigPreTableBegin, r.data(), c.Cap, props.c_str(), 0), kRTNoMemory);
    EXPECT_EQ(plat::GetU16(r.data() + 38), c.NameLength);
    EXPECT_EQ(plat::GetU16(r.data() + 2), kPreTableFixedSize + c.NameLength);
    EXPECT_EQ(r[c.Cap], 0xEE);
    EXPECT_EQ(plat::GetU32(r.data() + 4), 0x0001u);  // the keys after the name still apply
  }
  // A name is never cut inside a character: a three-byte LMBCS character that would straddle the end
  // stays out whole.
  Bytes r(50, 0);
  // Six bytes are free behind the fixed part. The four letters fit, but the next character needs
  // three bytes, so the name ends at 4 and the two bytes after it must still be zero.
  plat::PutU16(r.data(), kSigPreTableBegin);
  EXPECT_EQ(ReadTableProperties(&session_, nullptr, kSigPreTableBegin, r.data(), r.size(), "TableName=abcd\x10\x41\x42", 0),
            kRTNoMemory);
  EXPECT_EQ(plat::GetU16(r.data() + 38), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data() + 44), 6), std::string("abcd\0\0", 6));
  // Too small for the fixed part: refused untouched.
  Bytes small = PreTable(0, 0);
  // The buffer is really 44 bytes long; the capacity of 40 passed here is what counts.
  EXPECT_EQ(ReadTableProperties(&session_, nullptr, kSigPreTableBegin, small.data(), 40, "TableName=x", 0), kRTBadArgument);
  EXPECT_EQ(small, PreTable(0, 0));
}

TEST_F(ElemPropsTest, ReadTabSettings) {
  auto context = std::make_unique<AlterContext_Info>();
  Bytes r = Tabs(0, 0, false);
  Put16(r, 40, 14);
  // The font word at 40 was set while the font bytes are zero, so the values below come from the
  // string or from defaults. The face becomes 1 although the string names none.
  ASSERT_EQ(ReadTableProperties(&session_, context.get(), kSigTableTabs, r.data(), r.size(),
                                "TabIndent=0.5 TabsEqual=yes TabFont='12pt Red BOLD'", 1),
            kRTOk);
  Bytes expected = Tabs(1, 720, false);
  Put16(expected, 40, 14);
  expected[48] = 1, expected[49] = kAttrBold, expected[50] = kColorRed, expected[51] = 12;
  // The colour is stored twice: as an index at 50, and as three bytes from 58 with their use bit
  // at 56. The session's text colour and the context's font mask are updated as well.
  Put16(expected, 56, 1);
  expected[58] = 0xFF;
  EXPECT_EQ(r, expected);
  EXPECT_EQ(context->fontMask[0].SizeGiven, 1u);
  EXPECT_EQ(session_.State->TextColor, 0x0000FFu);

  // Without a colour in the font, the palette colour of the font's index; a size of 0 becomes 10.
  session_.State->TextColor = 0;
  r = Tabs(0, 0, true);
  // The earlier read left red in the session, so TextColor was reset to keep it out of this one.
  // Italic replaces the bold that Tabs had set. TabsEqual=Y leaves the field at 0, since it is not
  // the full word yes.
  r[50] = kColorBlue;
  r[51] = 0;
  ASSERT_EQ(ReadTableProperties(&session_, nullptr, kSigTableTabs, r.data(), r.size(), "TabFont=Italic TabsEqual=Y", 0),
            kRTOk);
  EXPECT_EQ(r[49], kAttrItalic);
  EXPECT_EQ(r[51], 10);
  EXPECT_EQ(plat::GetU16(r.data() + 56), 1);
  EXPECT_EQ(r[58], 0);
  EXPECT_EQ(r[60], 0xFF);
  EXPECT_EQ(plat::GetU16(r.data() + 12), 0);

  // No tab font in the record: TabFont is not read.
  r = Tabs(0, 0, false);
  ASSERT_EQ(ReadTableProperties(&session_, nullptr, kSigTableTabs, r.data(), r.size(), "TabFont=Bold", 1), kRTOk);
  EXPECT_EQ(r, Tabs(0, 0, false));
  // Other records change nothing.
  Bytes other = Rec(kSigHRule, kHRuleSize);
  ASSERT_EQ(ReadTableProperties(&session_, nullptr, kSigHRule, other.data(), other.size(), "TableWidth=FIT", 1), kRTOk);
  EXPECT_EQ(other, Rec(kSigHRule, kHRuleSize));
}

// --- Readers: borders -------------------------------------------------------------------------------

struct BorderFields {
  // Zero defaults let a case name only the fields that matter to it. Designated initialisers have
  // to follow the order of declaration, so a new field must go where the existing cases still keep
  // that order.
  uint16_t Style = 0, Top = 0, Left = 0, Bottom = 0, Right = 0, Flags = 0, Shadow = 0, Padding = 0;
  uint16_t OuterTop = 0, OuterLeft = 0, OuterBottom = 0, OuterRight = 0, ColorFlags = 0;
  uint8_t Red = 0, Green = 0, Blue = 0;
};

// Sides are stored as top, left, bottom, right, both for the thickness from 10 and for the outer
// widths from 34. Padding has one field here, at 28, and PaddingLeft is the key that sets it.
Bytes Border(const BorderFields& f) {
  Bytes r = Rec(kSigBorderInfo, kBorderRecordSize);
  Put16(r, 8, f.Style);
  Put16(r, 10, f.Top);
  Put16(r, 12, f.Left);
  Put16(r, 14, f.Bottom);
  Put16(r, 16, f.Right);
  Put16(r, 22, f.Flags);
  Put16(r, 24, f.Shadow);
  Put16(r, 28, f.Padding);
  Put16(r, 34, f.OuterTop);
  Put16(r, 36, f.OuterLeft);
  Put16(r, 38, f.OuterBottom);
  Put16(r, 40, f.OuterRight);
  Put16(r, 42, f.ColorFlags);
  r[44] = f.Red, r[45] = f.Green, r[46] = f.Blue;
  return r;
}

TEST_F(ElemPropsTest, ReadBorder) {
  struct Case {
    const char* Props;
    int Initialise;
    BorderFields In, Out;
  };
  // The starting record has a value in each thickness and in the shadow, so it is visible when a
  // default or a NONE resets them.
  const BorderFields thick{.Style = 1, .Top = 3, .Left = 3, .Bottom = 3, .Right = 3, .Shadow = 5};
  // The words thin, medium and thick stand for 2, 4 and 6, and a key for one side overrides the
  // common one. A new record first loses its old thicknesses and gets shadow 12, whereas an
  // existing one keeps what is not named. NONE as a style also clears the four sides; NONE as an
  // effect clears bit 1 of the flags, so 3 becomes 2, and sets the shadow to 0.
  const Case cases[] = {
      {"BorderThickness=thick BorderThicknessTop=1", 1, thick,
       {.Style = 1, .Top = 1, .Left = 6, .Bottom = 6, .Right = 6, .Shadow = 12}},
      {"BorderThicknessLeft=thin BorderThicknessRight=medium BorderThicknessBottom=-2", 0, thick,
       {.Style = 1, .Top = 3, .Left = 2, .Bottom = 0xFFFE, .Right = 4, .Shadow = 5}},
      {"", 1, thick, {.Style = 1, .Shadow = 12}},
      {"BorderStyle=double", 0, thick, {.Style = 2, .Top = 3, .Left = 3, .Bottom = 3, .Right = 3, .Shadow = 5}},
      {"BorderStyle=NONE", 0, thick, {.Style = 0, .Shadow = 5}},
      {"BorderStyle=image", 0, {}, {.Style = 10}},
      {"BorderStyle=wavy", 0, thick, thick},
      {"OuterTop=5 OuterLeft=6 OuterBottom=7 OuterRight=8 PaddingLeft=9", 0, {},
       {.Padding = 9, .OuterTop = 5, .OuterLeft = 6, .OuterBottom = 7, .OuterRight = 8}},
      {"BorderEffects=DROP_SHADOW BorderShadow=4", 0, thick,
       {.Style = 1, .Top = 3, .Left = 3, .Bottom = 3, .Right = 3, .Flags = 1, .Shadow = 4}},
      {"BorderEffects=drop_shadow", 0, thick,
       {.Style = 1, .Top = 3, .Left = 3, .Bottom = 3, .Right = 3, .Flags = 1, .Shadow = 5}},
      {"BorderEffects=DROP_SHADOW", 1, {}, {.Flags = 1, .Shadow = 12}},
      {"BorderEffects=NONE", 0, {.Flags = 3, .Shadow = 5}, {.Flags = 2, .Shadow = 0}},
      {"BorderColor=Blue", 0, {.ColorFlags = 0x10}, {.ColorFlags = 0x11, .Blue = 0xFF}},
      {"BorderColor=nothing", 0, {.ColorFlags = 0x10}, {.ColorFlags = 0x10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Props);
    Bytes r = Border(c.In);
    EXPECT_EQ(ReadBorderProperties(&session_, kSigBorderInfo, r.data(), r.size(), c.Props, c.Initialise), kRTOk);
    EXPECT_EQ(r, Border(c.Out));
    // The table reader hands border records on.
    Bytes viaTable = Border(c.In);
    // Starts again from the unchanged input, so the two readers are compared on equal terms and
    // not one on the result of the other.
    EXPECT_EQ(ReadTableProperties(&session_, nullptr, kSigBorderInfo, viaTable.data(), viaTable.size(), c.Props,
                                  c.Initialise),
              kRTOk);
    EXPECT_EQ(viaTable, Border(c.Out));
  }
  Bytes r = Border(thick);
  // No property string: only the defaults of a new record apply.
  EXPECT_EQ(ReadBorderProperties(&session_, kSigBorderInfo, r.data(), r.size(), nullptr, 1), kRTOk);
  EXPECT_EQ(r, Border({.Style = 1, .Shadow = 12}));
  r = Border(thick);
  // A foreign signature leaves the record unchanged even with Initialise set, so the defaults for
  // new records must not be applied before the kind is checked.
  EXPECT_EQ(ReadBorderProperties(&session_, kSigHRule, r.data(), r.size(), "BorderStyle=NONE", 1), kRTOk);
  EXPECT_EQ(r, Border(thick));
  EXPECT_EQ(ReadBorderProperties(&session_, kSigBorderInfo, r.data(), 40, "BorderStyle=NONE", 1), kRTBadArgument);
  EXPECT_EQ(r, Border(thick));
}

TEST_F(ElemPropsTest, PropertyStringInTheValueBufferIsReadWhole) {
  // Callers may pass a property string that they read into the session's option buffer.
  std::strcpy(session_.OptionValue, "BorderStyle=SOLID BorderThickness=4");
  // Two keys are needed for this test. If the reader put the value SOLID into the same buffer
  // while still scanning it, BorderThickness=4 would be lost and the four sides would stay 0.
  Bytes r = Border({});
  EXPECT_EQ(ReadBorderProperties(&session_, kSigBorderInfo, r.data(), r.size(), session_.OptionValue, 0), kRTOk);
  EXPECT_EQ(r, Border({.Style = 1, .Top = 4, .Left = 4, .Bottom = 4, .Right = 4}));
}

// --- Readers: HTML attributes -----------------------------------------------------------------------

// A record as the builders pass it: zeroed, the signature and length 26 in place, in a larger buffer.
Bytes EmptyAttributes(size_t cap, uint16_t signature = kSigHTMLAttributes) {
  Bytes r(cap, 0);
  plat::PutU16(r.data(), signature);
  plat::PutU16(r.data() + 2, kHTMLAttributesFixedSize);
  return r;
}

TEST_F(ElemPropsTest, ReadHTMLAttributes) {
  // Result is the reader's return value: 1 when at least one part got text, otherwise 0. It is
  // separate from the status, which is kRTOk in both situations.
  struct Case {
    const char* Prefix;
    const char* Props;
    int Result;
    std::vector<std::string> Parts;
  };
  // Keys match without regard to case and must carry the given prefix; a null prefix works like an
  // empty one. The short form such as CellName fills the name part, but CellHTMLName wins when
  // both are there, even though it comes second. An attribute with an empty value gives 0.
  const Case cases[] = {
      {"Table", "TableHTMLID=t1", 1, {"t1", "", "", "", "", ""}},
      {"Table", "TableWidth=FIT", 0, {"", "", "", "", "", ""}},
      {"Table", "tablehtmlclass=c TableHTMLStyle='color: red' TableHTMLTitle=T TableHTMLOther=o TableHTMLName=n", 1,
       {"", "c", "color: red", "T", "o", "n"}},
      {"Cell", "CellHTMLClass=c CellName=nm", 1, {"", "c", "", "", "", "nm"}},
      {"Cell", "CellName=nm CellHTMLName=hn", 1, {"", "", "", "", "", "hn"}},
      {"Layer", "LayerHTMLTitle=''", 0, {"", "", "", "", "", ""}},
      {"Hotspot", "HotspotHTMLId=h TableHTMLID=t", 1, {"h", "", "", "", "", ""}},
      {"", "HTMLStyle='a b' Name=x", 1, {"", "", "a b", "", "", "x"}},
      {"", "TableHTMLID=t", 0, {"", "", "", "", "", ""}},
      {nullptr, "HTMLOther=o", 1, {"", "", "", "", "o", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Props);
    Bytes r = EmptyAttributes(200);
    // Starts at a value the reader should not return, so that the check below proves the status
    // was really set, also when nothing was found.
    RTStatus status = 99;
    EXPECT_EQ(ReadHTMLAttributeProperties(&session_, r.data(), r.size(), c.Prefix, c.Props, &status), c.Result);
    EXPECT_EQ(status, kRTOk);
    // HTMLAttributes gives the exact record, with a header length of 26 plus the texts. It is
    // widened with zeros to the buffer's size so that the bytes behind the record are compared
    // too.
    Bytes expected = HTMLAttributes(c.Parts);
    expected.resize(200, 0);
    EXPECT_EQ(r, expected);
  }
}

TEST_F(ElemPropsTest, ReadHTMLAttributesRoundTrip) {
  Bytes r = EmptyAttributes(100);
  ASSERT_EQ(ReadHTMLAttributeProperties(&session_, r.data(), r.size(), "Layer",
                                        "LayerHTMLID=l1 LayerHTMLStyle='top: 0' LayerName=nm"),
            1);
  // Cuts the buffer to the length the reader stored in the header, so the writer sees the finished
  // record and not the spare room. LayerName comes back under its long key LayerHTMLName.
  r.resize(plat::GetU16(r.data() + 2));
  EXPECT_EQ(WriteHTML(r, kLayerPropertyAll, "Layer", kLayerPropHTMLBase, kLayerPropertyAll),
            "LayerHTMLId='l1' LayerHTMLStyle='top: 0' LayerHTMLName='nm' ");
}

TEST_F(ElemPropsTest, ReadHTMLAttributesBoundedByTheBuffer) {
  // Room for 4 text bytes: the id is cut, the class finds no room, stale lengths are reset.
  Bytes r = EmptyAttributes(31, kSigCellHTMLAttributes);
  r.resize(31);
  // Plants an old length in the name part. If the reader did not reset it, the record would claim
  // 300 bytes of text that it does not have.
  Put16(r, 14, 300);
  RTStatus status = 0;
  // The buffer has 31 bytes but a capacity of 30 is passed, so the last byte shows any write past
  // the end. 30 - 26 leaves 4 bytes, and "abcdefghij" is cut to "abcd". The result is still 1, as
  // some text was stored, and the status tells of the cut.
  EXPECT_EQ(ReadHTMLAttributeProperties(&session_, r.data(), 30, "Cell", "CellHTMLID=abcdefghij CellHTMLClass=k",
                                        &status),
            1);
  EXPECT_EQ(status, kRTNoMemory);
  Bytes expected = EmptyAttributes(31, kSigCellHTMLAttributes);
  Put16(expected, 2, 30);
  Put16(expected, 4, 4);
  PutText(expected, 26, "abcd");
  EXPECT_EQ(r, expected);

  // Cut between characters: a three-byte character that would straddle the end stays out.
  r = EmptyAttributes(30);
  // Again 4 bytes are free: "ab" fits, and the three-byte character would need 5 in all. Reading
  // the text stops there, so the z behind it is not moved up into the free space, and the header
  // length is 26 + 2 = 28.
  EXPECT_EQ(ReadHTMLAttributeProperties(&session_, r.data(), r.size(), "", "HTMLID=ab\x10\x41\x42z", &status), 1);
  EXPECT_EQ(plat::GetU16(r.data() + 4), 2);
  EXPECT_EQ(plat::GetU16(r.data() + 2), 28);

  Bytes tiny(20, 0);
  // With less room than the fixed part there is no valid record to fill, so the result is 0 and
  // the status gives the reason. The last call leaves the status out, which is optional.
  EXPECT_EQ(ReadHTMLAttributeProperties(&session_, tiny.data(), tiny.size(), "", "HTMLID=a", &status), 0);
  EXPECT_EQ(status, kRTBadArgument);
  EXPECT_EQ(ReadHTMLAttributeProperties(nullptr, r.data(), r.size(), "", "HTMLID=a"), 0);
}

}  // namespace

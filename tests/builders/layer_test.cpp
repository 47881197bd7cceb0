// The layer builder driven with a walk context and the real appender: the bracket and its records,
// geometry from the geometry text and the keys (read back through the layer property writers), the
// background, the paragraph with its hide-when formula, and the text.
#include <cstring>
#include <string>
#include <vector>

#include "builders/buildersigs.h"
#include "store/pabdef.h"
#include "store/csslength.h"
#include "store/elemprops.h"
#include "tests/builders/builder_fixture.h"

namespace {

using buildertest::BuilderTest;
using buildertest::Rec;

// Drives EmitLayer through the fixture's walk context and appender, then picks records out by
// signature and compares their fields at fixed byte offsets. Position and Box turn the positioning
// and box size records back into property text, so geometry is compared as a reader sees it and
// not as raw bytes. The table-driven tests call TearDown and SetUp for each case, because records
// and paragraph ids would otherwise carry over from the case before. The last test repeats one
// build that uses most kinds of key while allocations are made to fail.
class LayerTest : public BuilderTest {
 protected:
  std::string Position() const {
    const Rec r = Nth(kSigPositioning);
    // Zeroed first, so a writer that puts nothing here gives an empty string and the comparison
    // fails instead of reading stray bytes.
    char out[512] = {};
    WriteLayerProperties(r.Bytes.data(), r.Bytes.size(), out, sizeof out, kLayerPropertyAll, nullptr);
    return out;
  }
  std::string Box() const {
    const Rec r = Nth(kSigBoxSize);
    char out[512] = {};
    WriteLayerBoxProperties(r.Bytes.data(), r.Bytes.size(), out, sizeof out, kLayerPropertyAll, nullptr);
    return out;
  }
};

TEST_F(LayerTest, APlainLayer) {
  context->nextPABID = 7;
  ASSERT_EQ(kRTOk, EmitLayer(3, context.get(), nullptr, nullptr));
  EXPECT_EQ((std::vector<uint16_t>{kSigBegin, kSigLayer, kSigPositioning, kSigBoxSize, kSigParagraph,
                                   kSigPABDefinition, kSigPABReference, kSigTextRun, kSigEnd}),
            Signatures());
  // Both brackets carry the layer's signature at offset 4, which is how an end is matched to its
  // begin.
  const Rec begin = Nth(kSigBegin), end = Nth(kSigEnd);
  EXPECT_EQ(2, begin.U16(2));
  EXPECT_EQ(kSigLayer, begin.U16(4));
  EXPECT_EQ(kSigLayer, end.U16(4));
  EXPECT_EQ(18u, Nth(kSigLayer).Bytes.size());
  const Rec position = Nth(kSigPositioning);
  ASSERT_EQ(72u, position.Bytes.size());
  EXPECT_EQ(1, position.U8(2));
  EXPECT_EQ(3u, position.U32(4));
  // With neither geometry text nor keys, everything from the layer's number at 4 up to byte 56
  // stays zero. The offset is streamed so that a failure names the byte.
  for (size_t at = 8; at < 56; ++at) EXPECT_EQ(0, position.U8(at)) << at;
  EXPECT_EQ(90u, Nth(kSigBoxSize).Bytes.size());
  // 100px each way is the default size when no geometry is given.
  EXPECT_EQ("Width='100px' Height='100px' ", Box());
  // The layer's paragraph takes the next id, and the reference names it.
  EXPECT_EQ(8, Nth(kSigPABDefinition).U16(4));
  EXPECT_EQ(8, Nth(kSigPABReference).U16(2));
  EXPECT_EQ(8, context->nextPABID);
  EXPECT_EQ(1, item->Modified);
  // The run's text starts at byte 8, so a size of 8 means that the run is written even when it has
  // no text.
  EXPECT_EQ(8u, Nth(kSigTextRun).Bytes.size());
}

// The geometry text reads top;left;width;height, and missing parts keep their defaults. A key
// replaces only its own part: "top=1in width=50%" over 10px;20px;300px;200px leaves Left at 20px
// and Height at 200px. When Scheme and position are both given, Scheme decides.
TEST_F(LayerTest, GeometryAndKeys) {
  const struct {
    const char* Geometry;
    const char* Props;
    const char* Position;
    const char* Box;
  } cases[] = {
      {"10px;20px;300px;200px", nullptr, "Top='10px' Left='20px'", "Width='300px' Height='200px' "},
      {"10px;20px", nullptr, "Top='10px' Left='20px'", "Width='100px' Height='100px' "},
      {"10px;20px;300px;200px", "top=1in width=50%", "Top='1.000000in' Left='20px'", "Width='50%' Height='200px' "},
      {nullptr, "Scheme=ABSOLUTE", "Scheme=absolute", "Width='100px'"},
      {nullptr, "Scheme=relative", "Scheme=relative", "Width='100px'"},
      {nullptr, "position=fixed", "Scheme=fixed", "Width='100px'"},
      {nullptr, "Scheme=static position=fixed", "Scheme=static", "Width='100px'"},
      {nullptr, "BrowserLeftOffset=12 BrowserRightOffset=-4", "BrowserLeftOffset=12 BrowserRightOffset=-4",
       "Width='100px'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Geometry != nullptr ? c.Geometry : "-") + " " + (c.Props != nullptr ? c.Props : "-"));
    // GoogleTest has already run SetUp once and will run TearDown at the end, so tearing down
    // first keeps the pairs balanced.
    TearDown();
    SetUp();
    ASSERT_EQ(kRTOk, EmitLayer(1, context.get(), c.Props, c.Geometry));
    // A search and not an equality, since each case names only the part of the property text it is
    // about.
    EXPECT_NE(std::string::npos, Position().find(c.Position)) << Position();
    EXPECT_NE(std::string::npos, Box().find(c.Box)) << Box();
  }
}

TEST_F(LayerTest, BackgroundColourAndImage) {
  // Each repeat word maps to one mode byte; a word that is not known, here "other", gives 4.
  const struct {
    const char* Repeat;
    uint8_t Mode;
  } repeats[] = {{"centered", 6}, {"vertical", 2}, {"horizontal", 3}, {"once", 1}, {"size", 5}, {"other", 4}};
  for (const auto& c : repeats) {
    SCOPED_TRACE(c.Repeat);
    TearDown();
    SetUp();
    const std::string props = std::string("BackgroundColor=Yellow BackgroundImage=sky.gif BackgroundFilePath=img/sky.gif "
                                          "BackgroundReplica=85255E01001356A8 BackgroundRepeat=") +
                              c.Repeat;
    ASSERT_EQ(kRTOk, EmitLayer(1, context.get(), props.c_str(), nullptr));
    const std::vector<uint16_t> sigs = Signatures();
    // Records 0 to 3 are the layer's begin, layer, positioning and box size, so the background's
    // own bracket starts at index 4 and takes five records.
    const std::vector<uint16_t> middle(sigs.begin() + 4, sigs.begin() + 9);
    EXPECT_EQ((std::vector<uint16_t>{kSigBegin, kSigLayerColor, kSigResource,
                                     kSigBackgroundProperties, kSigEnd}),
              middle);
    const Rec color = Nth(kSigLayerColor);
    // Yellow as red, green and blue bytes: FF, FF, 00.
    EXPECT_EQ(0xFF, color.U8(4));
    EXPECT_EQ(0xFF, color.U8(5));
    EXPECT_EQ(0x00, color.U8(6));
    const Rec resource = Nth(kSigResource);
    EXPECT_EQ(0x000Cu, resource.U32(4));
    EXPECT_EQ(3, resource.U16(8));
    EXPECT_EQ(19, resource.U16(10));
    EXPECT_EQ(7, resource.U16(12));
    EXPECT_EQ(0, resource.U16(14));
    EXPECT_EQ(11, resource.U16(16));
    // The layout adds up as 26 fixed bytes, 11 of path, 8 of replica id and 7 of image name, 52 in
    // all. The fields after the path therefore move with its length: 26 + 11 = 37.
    EXPECT_EQ(34u + 11 + 7, resource.Bytes.size());
    EXPECT_EQ("img/sky.gif", resource.Text(26, 11));
    // The replica id is stored with its last eight digits first.
    EXPECT_EQ(0x001356A8u, resource.U32(37));
    EXPECT_EQ(0x85255E01u, resource.U32(41));
    EXPECT_EQ("sky.gif", resource.Text(45, 7));
    EXPECT_EQ(c.Mode, Nth(kSigBackgroundProperties).U8(2));
  }
  // A replica id of 15 characters is no replica id; "TempOption=" gives the flags.
  TearDown();
  SetUp();
  ASSERT_EQ(kRTOk, EmitLayer(1, context.get(), "BackgroundImage=a.gif BackgroundReplica=85255E01001356A TempOption=5",
                             nullptr));
  const Rec resource = Nth(kSigResource);
  EXPECT_EQ(5u, resource.U32(4));
  // No file path is given here, so the replica id follows the fixed part directly at 26.
  EXPECT_EQ(0u, resource.U32(26));
  EXPECT_EQ(0u, resource.U32(30));
  EXPECT_EQ(0u, CountOf(kSigLayerColor));
}

TEST_F(LayerTest, AHideWhenFormulaHidesTheLayersParagraph) {
  const char formula[] = "\x01\x02\x03\x04\x05";
  // EmitLayer has no parameter for the formula; it takes the bytes from the session's TextBuffer,
  // and TextLength says how many count.
  std::memcpy(session->TextBuffer, formula, 5);
  session->TextLength = 5;
  context->nextPABID = 20;
  ASSERT_EQ(kRTOk, EmitLayer(1, context.get(), nullptr, nullptr));
  const Rec def = Nth(kSigPABDefinition);
  EXPECT_EQ(21, def.U16(4));
  EXPECT_EQ(kPABHideIf, def.U16(62) & kPABHideIf);
  const Rec hide = Nth(kSigPABHide);
  ASSERT_EQ(20u, hide.Bytes.size());  // 14 + 5, raised to even
  EXPECT_EQ(20, hide.U16(2));
  // The hide record names the same paragraph id as the definition, 20 + 1, which ties the formula
  // to this paragraph.
  EXPECT_EQ(21, hide.U16(4));
  EXPECT_EQ(std::string(formula, 5), hide.Text(14, 5));
  EXPECT_EQ(21, context->LastPABHideID);
  EXPECT_EQ(1, context->PABHideWritten);
  const std::vector<uint16_t> sigs = Signatures();
  // The hide record must come between the definition and the reference.
  EXPECT_EQ((std::vector<uint16_t>{kSigParagraph, kSigPABDefinition, kSigPABHide, kSigPABReference}),
            std::vector<uint16_t>(sigs.begin() + 4, sigs.begin() + 8));
}

TEST_F(LayerTest, TextFontAndHTMLAttributes) {
  ASSERT_EQ(kRTOk, EmitLayer(2, context.get(), "Text='Opening hours' TextFont=Bold LayerHTMLClass=note", nullptr));
  const Rec text = Nth(kSigTextRun);
  // The quotes keep the blank inside the value and are not part of the text.
  EXPECT_EQ("Opening hours", text.Text(8, text.Bytes.size() - 8));
  EXPECT_EQ(kAttrBold, text.U8(5) & kAttrBold);
  const Rec html = Nth(kSigHTMLAttributes);
  ASSERT_FALSE(html.Bytes.empty());
  EXPECT_EQ(kSigLayer, Signatures()[1]);
  // The attributes follow the layer record directly, ahead of the positioning record that stands
  // there in a plain layer.
  EXPECT_EQ(kSigHTMLAttributes, Signatures()[2]);
  EXPECT_EQ(4, html.U16(6));  // class
  EXPECT_EQ("note", html.Text(26, 4));
}

TEST_F(LayerTest, TheFirstFailingAppendStopsTheLayer) {
  auto build = [&] {
    return EmitLayer(1, context.get(), "BackgroundColor=Red BackgroundImage=a.gif Text=Hello LayerHTMLID=x",
                     "1px;2px;3px;4px");
  };
  // One complete build gives the record count that each interrupted build must stay below.
  ASSERT_EQ(kRTOk, build());
  const size_t whole = Records().size();
  SweepAllocations(build, [&] { EXPECT_LT(Records().size(), whole); });
}

}  // namespace

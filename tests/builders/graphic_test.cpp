// The graphic builder driven with a walk context and the real appender: the resource picture and its
// records, the picture copied inline (handed to the copier, which answers 1299 until it is built),
// wrap words, the delimiter-quoted HTML attributes, a cell's background, pictures by URL and
// pass-through text. Alternative texts and captions read back through the property writers.
#include <cstring>
#include <string>
#include <vector>

#include "builders/buildersigs.h"
#include "store/elemprops.h"
#include "tests/builders/builder_fixture.h"

namespace {

using buildertest::BuilderTest;
using buildertest::Rec;

// Graphic fills in the arguments that stay the same for an ordinary resource picture: class 19 and
// 0 for "not a cell background". Its parameter order differs from EmitGraphic's: here the
// alternative text comes after the two spacings, there it comes before the wrap word. Positional
// callers must follow the order here.
class GraphicTest : public BuilderTest {
 protected:
  RTStatus Graphic(const char* name, const char* props, uint16_t width = 0, uint16_t height = 0,
                   const char* wrap = nullptr, const char* hspace = nullptr, const char* vspace = nullptr,
                   const char* alt = nullptr, const char* border = nullptr) {
    return EmitGraphic(3, 19, name, props, 0, context.get(), width, height, alt, wrap, hspace, vspace, border);
  }
};

TEST_F(GraphicTest, AResourcePictureNamesItsResource) {
  const char* name = "icons/fileatt.gif";
  ASSERT_EQ(kRTOk, Graphic(name, ""));
  // The begin record names the graphic record as the one it wraps, and the image header and the
  // resource link stay inside the bracket.
  EXPECT_EQ((std::vector<uint16_t>{kSigBegin, kSigGraphic, kSigImageHeader, kSigResource, kSigEnd}),
            Signatures());
  EXPECT_EQ(kSigGraphic, Nth(kSigBegin).U16(4));
  EXPECT_EQ(1, Nth(kSigBegin).U16(2));
  const Rec graphic = Nth(kSigGraphic);
  ASSERT_EQ(28u, graphic.Bytes.size());
  EXPECT_EQ(0, graphic.U16(6));
  EXPECT_EQ(0, graphic.U16(8));
  EXPECT_EQ(2, graphic.U8(24));
  EXPECT_EQ(0x01, graphic.U8(25));
  const Rec header = Nth(kSigImageHeader);
  ASSERT_EQ(28u, header.Bytes.size());
  EXPECT_EQ(1, header.U16(6));
  // Without a size key the header falls back to 100 by 100, while the graphic record keeps the
  // zeros of the arguments.
  EXPECT_EQ(100, header.U16(8));
  EXPECT_EQ(100, header.U16(10));
  const Rec resource = Nth(kSigResource);
  // 34 bytes in front of the name and 17 of the name. The odd length is kept in the record's own
  // length word too; padding is not counted.
  EXPECT_EQ(51u, resource.Bytes.size());
  EXPECT_EQ(51, resource.U16(2));
  EXPECT_EQ(3, resource.U16(8));
  EXPECT_EQ(19, resource.U16(10));
  EXPECT_EQ(17, resource.U16(12));
  EXPECT_EQ(name, resource.Text(34, 17));

  // Writing a class other than an image resource is not built: nothing, and no failure.
  TearDown();
  SetUp();
  EXPECT_EQ(kRTOk, EmitGraphic(3, 7, name, "", 0, context.get(), 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(Records().empty());
}

TEST_F(GraphicTest, SizesTypeAndNameCut) {
  const char name[] = "logo.gif?OpenImageResource";
  // The two sizes go to different records: the arguments 64 and 48 to the graphic record, the
  // keys' 40 and 30 to the image header. GraphicWidth and ImageHeight show that both prefixes are
  // accepted.
  ASSERT_EQ(kRTOk, Graphic(name, "ImageType=JPEG GraphicWidth=40 ImageHeight=30 FilePath=c:/pics/logo.jpg "
                                 "ReplicaID=85255E01001356A8",
                           64, 48));
  // The name is cut at the question mark for the record only; the caller's string must come back
  // whole.
  EXPECT_STREQ("logo.gif?OpenImageResource", name);
  EXPECT_EQ(64, Nth(kSigGraphic).U16(6));
  EXPECT_EQ(48, Nth(kSigGraphic).U16(8));
  const Rec header = Nth(kSigImageHeader);
  EXPECT_EQ(2, header.U16(6));
  EXPECT_EQ(40, header.U16(8));
  EXPECT_EQ(30, header.U16(10));
  const Rec resource = Nth(kSigResource);
  EXPECT_EQ(0x0008u, resource.U32(4));
  EXPECT_EQ(8, resource.U16(10));
  EXPECT_EQ(16, resource.U16(16));
  // After 26 fixed bytes come the path (16), the replica ID (8) and the name (8), 58 in all.
  // Without a path the name therefore starts at 34, as in the test above.
  EXPECT_EQ("c:/pics/logo.jpg", resource.Text(26, 16));
  // The 16 hex digits are written high half first, but the record stores the low half first.
  EXPECT_EQ(0x001356A8u, resource.U32(42));
  EXPECT_EQ(0x85255E01u, resource.U32(46));
  EXPECT_EQ("logo.gif", resource.Text(50, 8));
  EXPECT_EQ(58u, resource.Bytes.size());
}

TEST_F(GraphicTest, APictureCopiedInlineGoesToTheCopier) {
  // Only an address to compare after the call. It points at the context and not at a real node, so
  // nothing may be read through it.
  CDRecordNode* node = reinterpret_cast<CDRecordNode*>(context.get());
  context->currentNode = node;
  context->recordCounter = 12;
  // The context holds no chunk, which the copier refuses (kRTBadArgument) before writing anything.
  EXPECT_EQ(kRTBadArgument, Graphic("logo.gif", "MakeInLine=Yes ImageWidth=33", 20, 10));
  // The opening bracket goes out before the copier is called, so it is there even when the copier
  // refuses.
  EXPECT_EQ((std::vector<uint16_t>{kSigBegin}), Signatures());
  // The key's width 33 beats the argument 20; no height key is given, so the argument 10 stands.
  EXPECT_EQ(33, context->number3);
  EXPECT_EQ(10, context->number4);
  // The copy borrows fields of the context; the walk's position and counter must be as before even
  // after a refusal, or the engine would go on from the wrong record.
  EXPECT_EQ(node, context->currentNode);
  EXPECT_EQ(12, context->recordCounter);
  EXPECT_EQ(nullptr, context->CopyProperties);
}

TEST_F(GraphicTest, WrapWords) {
  // A word gives a float record or an alignment record, not both, and an unknown word gives
  // neither. Flag 0x02 goes with the floats, and also with WRAP_AROUND when it comes from the key;
  // the same word as an argument leaves it clear.
  const struct {
    const char* Wrap;   // the argument
    const char* Props;  // "WrapText=" and the like
    uint8_t GraphicFlags;
    uint16_t Float;  // 0xFFFF: none
    uint16_t Align;  // 0xFFFF: none
  } cases[] = {
      {nullptr, "WrapText=WRAP_AROUND", 0x03, 0xFFFF, 2},
      {"WRAP_AROUND", "", 0x01, 0xFFFF, 2},
      {"left", "", 0x03, 1, 0xFFFF},
      {"right", "", 0x03, 2, 0xFFFF},
      {nullptr, "WrapText=WRAP_FLOAT_RIGHT", 0x03, 2, 0xFFFF},
      {nullptr, "WrapText=WRAP_INLINE", 0x03, 0, 0xFFFF},
      {"middle", "", 0x01, 0xFFFF, 1},
      {"absbottom", "", 0x01, 0xFFFF, 5},
      {nullptr, "WrapText=ALIGN_CENTER", 0x01, 0xFFFF, 1},
      {nullptr, "WrapText=ALIGN_BASELINE", 0x01, 0xFFFF, 0},
      {"ignored", "", 0x01, 0xFFFF, 0xFFFF},
  };
  for (const auto& c : cases) {
    // A null wrap word is shown as "-", because a std::string cannot be made from a null pointer.
    SCOPED_TRACE(std::string(c.Wrap != nullptr ? c.Wrap : "-") + " " + c.Props);
    TearDown();
    SetUp();
    ASSERT_EQ(kRTOk, Graphic("a.gif", c.Props, 0, 0, c.Wrap));
    EXPECT_EQ(c.GraphicFlags, Nth(kSigGraphic).U8(25));
    // Any count other than one reads as 0xFFFF, so a doubled record fails the cases that expect a
    // value.
    EXPECT_EQ(c.Float, CountOf(kSigFloat) == 1 ? Nth(kSigFloat).U16(2) : 0xFFFF);
    EXPECT_EQ(c.Align, CountOf(kSigVerticalAlign) == 1 ? Nth(kSigVerticalAlign).U16(2) : 0xFFFF);
  }
}

TEST_F(GraphicTest, AltTextBorderAndCaption) {
  const std::string alt(5000, 'a');  // longer than a session text: kept whole
  const std::string props =
      "AltText='" + alt + "' Caption='Our office' CaptionPosition=Center CaptionFont='Red 12pt'";
  ASSERT_EQ(kRTOk, Graphic("a.gif", props.c_str(), 0, 0, nullptr, nullptr, nullptr, nullptr, "3"));
  const Rec altText = Nth(kSigAltText);
  EXPECT_EQ(12u + 5000, altText.Bytes.size());
  EXPECT_EQ(5000, altText.U16(4));
  const Rec border = Nth(kSigBorderInfo);
  ASSERT_EQ(58u, border.Bytes.size());
  EXPECT_EQ(1, border.U16(8));
  // The single border argument is repeated for all four sides, as words at 10, 12, 14 and 16.
  for (size_t at = 10; at <= 16; at += 2) EXPECT_EQ(3, border.U16(at));
  const Rec caption = Nth(kSigCaption);
  // 28 fixed bytes and the 10 characters of "Our office".
  ASSERT_EQ(28u + 10, caption.Bytes.size());
  EXPECT_EQ(1, caption.U8(6));
  EXPECT_EQ(12, caption.U8(10));  // point size
  EXPECT_EQ(1, caption.U16(11));
  EXPECT_EQ(0xFF, caption.U8(13));
  char out[256] = {};
  // Reading the record back through the property writer shows that both sides agree on its layout,
  // which the byte checks alone cannot.
  ASSERT_EQ(kRTOk, WriteCaptionProperty(caption.Bytes.data(), caption.Bytes.size(), out, sizeof out, 1, nullptr));
  EXPECT_NE(nullptr, std::strstr(out, "Our office")) << out;
  // The alternative-text argument wins over the key.
  TearDown();
  SetUp();
  ASSERT_EQ(kRTOk, Graphic("a.gif", "AltText=key", 0, 0, nullptr, nullptr, nullptr, "argument"));
  const Rec argument = Nth(kSigAltText);
  EXPECT_EQ("argument", argument.Text(12, 8));
  EXPECT_EQ(0u, CountOf(kSigCaption));
}

TEST_F(GraphicTest, HTMLAttributesAreDelimiterQuoted) {
  // The first character of a value is its delimiter, whatever it is, and the value runs to the
  // next one: |a b| gives "a b". A value that is never closed counts as empty. The spacing
  // arguments become attributes in the "other" part, but only when ImageHTMLOther is not given. A
  // spacing that contains a quote is dropped, since it would end its attribute early, and the
  // other spacing is still written.
  const struct {
    const char* Props;
    const char* Hspace;
    const char* Vspace;
    std::vector<std::string> Parts;  // id, class, style, title, other, name
  } cases[] = {
      {"ImageHTMLID=|a b| ImageHTMLClass='pic'", nullptr, nullptr, {"a b", "pic", "", "", "", ""}},
      {"ImageHTMLID='' ImageHTMLName=\"n\"", nullptr, nullptr, {"", "", "", "", "", "n"}},
      {"ImageHTMLTitle=|open", nullptr, nullptr, {"", "", "", "", "", ""}},
      {"", "4", "2", {"", "", "", "", "hspace='4' vspace='2' ", ""}},
      {"ImageHTMLOther=~border=0~", "4", nullptr, {"", "", "", "", "border=0", ""}},
      {"", "1' onload='x", "2", {"", "", "", "", "vspace='2' ", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Props);
    TearDown();
    SetUp();
    ASSERT_EQ(kRTOk, Graphic("a.gif", c.Props, 0, 0, nullptr, c.Hspace, c.Vspace));
    const Rec html = Nth(kSigHTMLAttributes);
    // The record is expected even when all six parts are empty, as with the unclosed title.
    ASSERT_FALSE(html.Bytes.empty());
    // Six length words start at 4, and the texts follow from 26 without separators, so each part
    // is found only by adding up the lengths before it.
    size_t at = 26;
    std::vector<std::string> parts;
    for (size_t i = 0; i < 6; ++i) {
      parts.push_back(html.Text(at, html.U16(4 + 2 * i)));
      at += html.U16(4 + 2 * i);
    }
    EXPECT_EQ(c.Parts, parts);
    // The last part must end exactly at the end of the record; a wrong length or stray bytes would
    // show here.
    EXPECT_EQ(at, html.Bytes.size());
  }
}

TEST_F(GraphicTest, ACellBackground) {
  // The fifth argument 1 asks for a cell background, which is written as two records without a
  // bracket around them.
  ASSERT_EQ(kRTOk, EmitGraphic(3, 19, "paper.gif", "Repeat=SIZE_TO_FIT", 1, context.get(), 0, 0, nullptr, nullptr,
                               nullptr, nullptr, nullptr));
  EXPECT_EQ((std::vector<uint16_t>{kSigCellBackground, kSigCellBackgroundData}), Signatures());
  const Rec resource = Nth(kSigCellBackground);
  EXPECT_EQ(34u + 9, resource.Bytes.size());
  EXPECT_EQ("paper.gif", resource.Text(34, 9));
  const Rec data = Nth(kSigCellBackgroundData);
  ASSERT_EQ(10u, data.Bytes.size());
  EXPECT_EQ(5, data.U8(4));

  TearDown();
  SetUp();
  // With BackgroundStorage the 8 bytes of the replica ID are left out, so the name moves from 34
  // to 26.
  ASSERT_EQ(kRTOk, EmitGraphic(3, 19, "paper.gif", "BackgroundStorage=1 Repeat=odd", 1, context.get(), 0, 0, nullptr,
                               nullptr, nullptr, nullptr, nullptr));
  const Rec stored = Nth(kSigCellBackground);
  EXPECT_EQ(6, stored.U16(8));
  EXPECT_EQ(8, stored.U16(10));
  EXPECT_EQ(26u + 9, stored.Bytes.size());
  EXPECT_EQ("paper.gif", stored.Text(26, 9));
  EXPECT_EQ(4, Nth(kSigCellBackgroundData).U8(4));
}

TEST_F(GraphicTest, APictureByURL) {
  // The address has a question mark, an ampersand and angle brackets to show that it is stored as
  // given: not cut as a resource name is, and not escaped.
  const std::string url = "https://example.com/images/map.png?zoom=3&x=<1>";
  ASSERT_EQ(kRTOk, EmitURLImage(2, url.c_str(), "ImageWidth=320 AltText='Map of the area' WrapText=WRAP_FLOAT_LEFT",
                                context.get()));
  // Unlike a resource picture, one by URL has a text run in front of its bracket, and a link and a
  // bitmap header in place of the image header and resource.
  EXPECT_EQ((std::vector<uint16_t>{kSigTextRun, kSigBegin, kSigGraphic, kSigStorageLink, kSigBitmapHeader,
                                   kSigAltText, kSigFloat, kSigEnd}),
            Signatures());
  EXPECT_EQ(0x02, Nth(kSigGraphic).U8(25));
  const Rec link = Nth(kSigStorageLink);
  // The first argument decides this word: 2 gives 4 here, 1 gives 1 in the cases below.
  EXPECT_EQ(4, link.U16(4));
  EXPECT_EQ(0, link.U16(6));
  EXPECT_EQ(url.size(), link.U16(10));
  EXPECT_EQ(url, link.Text(24, url.size()));
  const Rec bitmap = Nth(kSigBitmapHeader);
  ASSERT_EQ(38u, bitmap.Bytes.size());
  EXPECT_EQ(320, bitmap.U16(22));
  // No height is given, so the default of 100 stands beside the width of 320.
  EXPECT_EQ(100, bitmap.U16(24));
  EXPECT_EQ(1, Nth(kSigFloat).U16(2));
  char out[256] = {};
  const Rec alt = Nth(kSigAltText);
  ASSERT_EQ(kRTOk, WriteAltTextProperty(alt.Bytes.data(), alt.Bytes.size(), out, sizeof out, 0, nullptr));
  EXPECT_NE(nullptr, std::strstr(out, "Map of the area")) << out;

  // Load types, and plain words that only resource pictures read.
  const struct {
    const char* Props;
    uint16_t Load;
    size_t Aligns;
  } cases[] = {{"LoadType=Deferred", 1, 0}, {"LoadType=Now", 2, 0}, {"WrapText=top", 0, 0}, {"WrapText=ALIGN_TOP", 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Props);
    TearDown();
    SetUp();
    ASSERT_EQ(kRTOk, EmitURLImage(1, "a.gif", c.Props, context.get()));
    EXPECT_EQ(1, Nth(kSigStorageLink).U16(4));
    // The word stays 0 when no LoadType is given, as in the two wrap cases.
    EXPECT_EQ(c.Load, Nth(kSigStorageLink).U16(6));
    EXPECT_EQ(c.Aligns, CountOf(kSigVerticalAlign));
  }
}

TEST_F(GraphicTest, PassThroughTextOpensOneRegion) {
  // Length 0 means the whole string; the next call passes 8 and so takes "bold</b>" and leaves
  // "xyz" out.
  ASSERT_EQ(kRTOk, EmitPassthruText("<b>", 0, context.get()));
  ASSERT_EQ(kRTOk, EmitPassthruText("bold</b>xyz", 8, context.get()));
  EXPECT_EQ(1u, CountOf(kSigHTMLBegin));
  // The writer remembers the open region, which is why the second call writes no begin record of
  // its own.
  EXPECT_EQ(1u, context->writer.InHTMLBlock);
  const Rec text = Nth(kSigTextRun);
  // The run's header is 8 bytes, the rest is text.
  EXPECT_EQ("<b>bold</b>", text.Text(8, text.Bytes.size() - 8));  // joined by the appender
}

}  // namespace

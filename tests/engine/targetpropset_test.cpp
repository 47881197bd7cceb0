// The target-property setter on pictures, paragraphs and rules: what it writes is read back through
// GetTargetProperties where that answers for the kind, and from the records where it does not; a
// second call changes the records the first one wrote instead of adding more.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "edit_fixture.h"
#include "engine/targetprops.h"
#include "store/elementkind.h"
#include "store/elemprops.h"

namespace edittest {
namespace {

using testsupport::HtmlAttributesSpec;

class TargetPropertySetTest : public EditTest {
 protected:
  std::string Properties(const char* definition, uint16_t kind, uint16_t all) {
    session->TextBuffer[0] = '\0';
    session->TextLength = 0;
    EXPECT_EQ(kRTOk, Run(definition, kActionGetTargetProperties, all, kind));
    return std::string(session->TextBuffer, session->TextLength);
  }
  // A picture as the editor writes a GIF: graphic, image header, one segment.
  static Records& Picture(Records& r) {
    std::vector<uint8_t> header(22, 0);
    plat::PutU16(header.data(), 1);
    plat::PutU16(header.data() + 2, 16);
    plat::PutU16(header.data() + 4, 8);
    plat::PutU32(header.data() + 6, 12);
    plat::PutU32(header.data() + 10, 1);
    std::vector<uint8_t> segment(4, 0);
    plat::PutU16(segment.data(), 12);
    plat::PutU16(segment.data() + 2, 12);
    for (const char c : std::string("GIF89a-bytes")) segment.push_back(static_cast<uint8_t>(c));
    return r.Graphic().Long(kSigImageHeader, header).Long(kSigImageSegment, segment);
  }
  // The wrapped signatures of the BEGIN and END records, in order.
  static std::vector<uint16_t> Brackets(const std::vector<Rec>& records) {
    std::vector<uint16_t> out;
    for (const Rec& r : records)
      if (r.Signature == kSigBegin || r.Signature == kSigEnd) out.push_back(r.Signature == kSigBegin ? r.Word(4) : 0);
    return out;
  }
};

TEST_F(TargetPropertySetTest, APictureTakesItsTextsAndBorderAndKeepsOneOfEach) {
  Records body;
  body.PabDef(1).PabRef(1).Text("before");
  Picture(body).Text("after");
  Open(body);
  ASSERT_EQ(kRTOk, Run("Graphic 1", 2437, kKindGraphic, 0,
                       "AltText='A logo' Caption='Our logo' GraphicHTMLClass=pic GraphicHTMLTitle=Logo "
                       "BorderStyle=DOUBLE BorderThickness=3"));
  std::vector<Rec> now = Now();
  // The picture is wrapped once, with its texts and border behind it.
  EXPECT_EQ((std::vector<uint16_t>{kSigGraphic, 0}), Brackets(now)) << Show(now);
  for (const uint16_t s : {kSigGraphic, kSigAltText, kSigCaption, kSigHTMLAttributes, kSigBorderInfo})
    EXPECT_EQ(1u, Count(now, s)) << std::hex << s << ": " << Show(now);
  const Rec border = Only(now, kSigBorderInfo)[0];
  EXPECT_EQ(2, border.Word(8));  // double
  for (size_t at = 10; at <= 16; at += 2) EXPECT_EQ(3, border.Word(at)) << at;
  EXPECT_EQ("beforeafter", AllText(now));
  EXPECT_EQ("AltText='A logo' Caption='Our logo' GraphicHTMLClass='pic' GraphicHTMLTitle='Logo' ",
            Properties("Graphic 1", kKindGraphic, kGraphicPropertyAll));

  // Again: the records are changed in place, no second wrapper or record.
  ASSERT_EQ(kRTOk, Run("Graphic 1", 2437, kKindGraphic, 0,
                       "AltText='The logo, larger' Caption=Logo GraphicHTMLClass=wide BorderStyle=DOTTED"));
  now = Now();
  EXPECT_EQ((std::vector<uint16_t>{kSigGraphic, 0}), Brackets(now)) << Show(now);
  for (const uint16_t s : {kSigGraphic, kSigAltText, kSigCaption, kSigHTMLAttributes, kSigBorderInfo})
    EXPECT_EQ(1u, Count(now, s)) << std::hex << s << ": " << Show(now);
  EXPECT_EQ(7, Only(now, kSigBorderInfo)[0].Word(8));  // dotted
  EXPECT_EQ("AltText='The logo, larger' Caption='Logo' GraphicHTMLClass='wide' GraphicHTMLTitle='Logo' ",
            Properties("Graphic 1", kKindGraphic, kGraphicPropertyAll));
}

TEST_F(TargetPropertySetTest, AParagraphGetsOneBorderRecord) {
  Records body;
  body.PabDef(1).PabRef(1).Text("first").Par().PabRef(1).Text("second");
  Open(body);
  ASSERT_EQ(kRTOk, Run("Paragraph 1", 2437, kKindParagraph, 0,
                       "BorderStyle=SOLID BorderThicknessTop=1 BorderThicknessBottom=5 BorderColor=RED"));
  std::vector<Rec> now = Now();
  ASSERT_EQ(1u, Count(now, kSigBorderInfo)) << Show(now);
  // Right behind the first paragraph's reference, ahead of its text.
  size_t at = 0;
  while (at < now.size() && now[at].Signature != kSigBorderInfo) ++at;
  ASSERT_GT(at, 0u);
  EXPECT_EQ(kSigPABReference, now[at - 1].Signature) << Show(now);
  ASSERT_LT(at + 1, now.size());
  EXPECT_EQ("first", now[at + 1].Text());
  Rec border = now[at];
  EXPECT_EQ(1, border.Word(8));
  EXPECT_EQ(1, border.Word(10));
  EXPECT_EQ(5, border.Word(14));
  EXPECT_EQ(1, border.Word(42) & 1);  // a colour given
  EXPECT_EQ(std::vector<uint8_t>({255, 0, 0}), std::vector<uint8_t>(border.Bytes.begin() + 44, border.Bytes.begin() + 47));

  // The second call changes that record.
  ASSERT_EQ(kRTOk, Run("Paragraph 1", 2437, kKindParagraph, 0, "BorderStyle=GROOVE BorderThickness=2"));
  now = Now();
  ASSERT_EQ(1u, Count(now, kSigBorderInfo)) << Show(now);
  border = Only(now, kSigBorderInfo)[0];
  EXPECT_EQ(6, border.Word(8));
  for (size_t at2 = 10; at2 <= 16; at2 += 2) EXPECT_EQ(2, border.Word(at2)) << at2;
  EXPECT_EQ("firstsecond", AllText(now));
}

TEST_F(TargetPropertySetTest, ARuleTakesItsPropertiesAndAttributes) {
  Records body;
  body.PabDef(1).PabRef(1).Text("above").Par().Begin(kSigHRule).HRule(0, 100, 144, 0);
  body.HtmlAttributes(HtmlAttributesSpec{.Class = "old", .Name = "rule"}).End(kSigHRule);
  body.Par().Text("below");
  Open(body);
  ASSERT_EQ(kRTOk, Run("HR 1", 2437, kKindHR, 0,
                       "Color=RED GradientColor=BLUE FitToWindow=Yes No3DShadow=Yes HRHTMLClass=thin HRHTMLID=r1"));
  const std::vector<Rec> now = Now();
  const std::vector<Rec> rules = Only(now, kSigHRule);
  ASSERT_EQ(1u, rules.size()) << Show(now);
  const uint32_t flags = plat::GetU32(rules[0].Bytes.data() + 4);
  EXPECT_EQ(0xFu, flags & 0xFu);  // colour, gradient, fit to window, no shadow
  std::string_view texts[kHTMLAttributeSlots];
  const std::vector<Rec> attributes = Only(now, kSigHTMLAttributes);
  ASSERT_EQ(1u, attributes.size());
  ASSERT_TRUE(ReadHTMLAttributeTexts(attributes[0].Bytes.data(), static_cast<uint32_t>(attributes[0].Bytes.size()), texts));
  EXPECT_EQ("thin", texts[kSlotClass]);
  EXPECT_EQ("r1", texts[kSlotID]);
  EXPECT_EQ("rule", texts[kSlotName]);
  const std::string props = Properties("HR 1", kKindHR, kHRPropertyAll);
  EXPECT_NE(std::string::npos, props.find("FitToWindow='Yes'")) << props;
  EXPECT_NE(std::string::npos, props.find("No3DShadow='Yes'")) << props;
  EXPECT_NE(std::string::npos, props.find("Color='Red'")) << props;
  EXPECT_NE(std::string::npos, props.find("GradientColor='Blue'")) << props;
  EXPECT_EQ("abovebelow", AllText(now));
}

}  // namespace
}  // namespace edittest

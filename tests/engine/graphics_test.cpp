// Graphic actions on pictures as the editor stores them: sizes in twips or pixels, the image
// header's own size when the picture is not resized, the format and the ratio, where the picture
// lives, and size changes that stay.
#include "edit_fixture.h"

namespace edittest {
namespace {

using GraphicTest = EditTest;

// A graphic record's bytes behind its 6-byte header.
std::vector<uint8_t> GraphicPayload(uint16_t width, uint16_t height, uint16_t resize, uint8_t flags) {
  std::vector<uint8_t> p(22, 0);
  plat::PutU16(p.data(), width);
  plat::PutU16(p.data() + 2, height);
  plat::PutU16(p.data() + 16, resize);
  p[19] = flags;
  return p;
}
// An image header: type, width, height, data size, segment count.
std::vector<uint8_t> ImageHeader(uint16_t type, uint16_t width, uint16_t height, uint32_t segments) {
  std::vector<uint8_t> p(22, 0);
  plat::PutU16(p.data(), type);
  plat::PutU16(p.data() + 2, width);
  plat::PutU16(p.data() + 4, height);
  plat::PutU32(p.data() + 10, segments);
  return p;
}

Records Picture(uint16_t resize, uint8_t flags, uint16_t type = 1) {
  Records r;
  r.PabDef(1).PabRef(1).Text("before");
  r.Long(0x0099, GraphicPayload(2880, 1440, resize, flags));
  r.Long(0x007D, ImageHeader(type, 200, 100, 1));
  r.Long(0x007C, std::vector<uint8_t>(8, 0));
  r.Text("after");
  return r;
}

TEST_F(GraphicTest, AnswersOfAPicture) {
  struct Case {
    uint16_t Resize;
    uint8_t Flags;
    uint16_t Type;
    uint16_t Code;
    const char* Expected;
    bool Scratch3;
  };
  const Case cases[] = {
      {1, 0, 1, 29, "1.000", true},     // resized: the destination height in inches
      {0, 0, 1, 29, "100", true},       // native size: the image header's pixels
      {1, 1, 1, 29, "1440", true},      // sizes in pixels
      {1, 0, 1, 31, "2.000", true},
      {1, 0, 1, 52, "2.0000", true},    // 200 by 100
      {1, 0, 1, 53, "inches", false},
      {1, 1, 1, 53, "pixels", false},
      {1, 0, 1, 50, "GIF", false},
      {1, 0, 2, 50, "JPEG", false},
      {1, 0, 1, 67, "Inline", false},
      {1, 1, 1, 39, "TRUE", false},
  };
  for (const Case& c : cases) {
    Open(Picture(c.Resize, c.Flags, c.Type));
    session->PropertyText[0] = session->WorkText[0] = '\0';
    ASSERT_EQ(kRTOk, Run("Graphic 1", c.Code));
    EXPECT_STREQ(c.Expected, c.Scratch3 ? session->PropertyText : session->WorkText) << c.Code;
  }
}

TEST_F(GraphicTest, SizeSetStays) {
  Open(Picture(0, 1));
  ASSERT_EQ(kRTOk, Run("Graphic 1", 30, 0, 720));
  ASSERT_EQ(kRTOk, Run("Graphic 1", 29));
  EXPECT_STREQ("0.500", session->PropertyText);
  EXPECT_EQ("beforeafter", AllText(Now()));
}

}  // namespace
}  // namespace edittest

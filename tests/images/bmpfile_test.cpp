// BMP files to GIF pictures: every form the bitmap converter reads comes back, decoded by PIL, with its
// size and the colour of every pixel (PIL reads each BMP written for the test too, so that the writer
// and the reader cannot share a misreading); a BMP file embedded as a picture is a GIF graphic in its
// wrapper; a file the converter refuses writes nothing and tells the host why.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "images/images.h"
#include "platform/bitmapconv.h"
#include "support/bmp_fixture.h"
#include "support/capture.h"
#include "walk_fixture.h"

using namespace imagetest;
using testsupport::BmpForm;
using testsupport::BmpPicture;

namespace {

// For each file: "format width height", then one "r,g,b,a" line per pixel ("*,*,*,0" when clear).
constexpr const char* kPixels = R"(
import sys
from PIL import Image
for path in sys.argv[1:]:
    im = Image.open(path)
    print(im.format, *im.size)
    for p in im.convert('RGBA').getdata():
        print('*,*,*,0' if p[3] == 0 else '%d,%d,%d,%d' % p)
)";

std::string Expected(const char* format, const BmpPicture& p) {
  std::string out = std::string(format) + " " + std::to_string(p.Width) + " " + std::to_string(p.Height) + "\n";
  for (uint8_t index : p.Pixels) {
    const testsupport::Rgba& c = p.Colors[index];
    char line[32];
    if (c[3] == 0)
      std::snprintf(line, sizeof line, "*,*,*,0\n");
    else
      std::snprintf(line, sizeof line, "%d,%d,%d,255\n", c[0], c[1], c[2]);
    out += line;
  }
  return out;
}

struct FormCase {
  const char* Name;
  BmpForm Form;
  BmpPicture Picture;
};

std::vector<FormCase> Forms() {
  // A drawing with a clear colour, for the form that carries alpha.
  const BmpPicture clear = BmpPicture::Draw({"..##..", ".#XX#.", "..##.."},
                                            {{'.', {0, 0, 0, 0}}, {'#', {200, 16, 32, 255}}, {'X', {0, 0, 255, 255}}});
  return {
      {"1 bit", {.Bits = 1}, BmpPicture::Sample(21, 6, 2)},
      {"4 bits", {.Bits = 4}, BmpPicture::Sample(11, 7, 16)},
      {"8 bits", {.Bits = 8}, BmpPicture::Sample(17, 9, 70)},
      {"8 bits, top-down", {.Bits = 8, .TopDown = true}, BmpPicture::Sample(17, 9, 70)},
      {"8 bits, core header", {.Bits = 8, .CoreHeader = true}, BmpPicture::Sample(10, 4, 12)},
      {"24 bits", {.Bits = 24}, BmpPicture::Sample(13, 5, 40)},
      {"24 bits, top-down", {.Bits = 24, .TopDown = true}, BmpPicture::Sample(13, 5, 40)},
      {"32 bits", {.Bits = 32}, BmpPicture::Sample(9, 8, 30)},
      {"32 bits, masks with alpha", {.Bits = 32, .BitFields = true}, clear},
  };
}

class BmpFileTest : public WalkTest {};

TEST_F(BmpFileTest, EveryFormKeepsEveryPixel) {
  const std::vector<FormCase> forms = Forms();
  std::vector<std::string> paths;
  std::string expected;
  for (const FormCase& c : forms) {
    SCOPED_TRACE(c.Name);
    const std::string stem = "picture" + std::to_string(paths.size() / 2);
    const std::string bmp = TempPath(stem + ".bmp");
    const std::vector<uint8_t> file = testsupport::WriteBmp(c.Picture, c.Form);
    WriteFile(bmp, std::string(file.begin(), file.end()));
    std::vector<uint8_t> gif;
    ASSERT_EQ(kRTOk, ConvertBmpFileToGIF(session.get(), bmp.c_str(), &gif));
    const std::string out = TempPath(stem + ".gif");
    WriteFile(out, std::string(gif.begin(), gif.end()));
    paths.push_back(bmp);
    paths.push_back(out);
    expected += Expected("BMP", c.Picture) + Expected("GIF", c.Picture);
  }
  // One reader run for all the files: Debian's interpreter, which has PIL (dev.sh installs it).
  const std::string script = TempPath("pixels.py");
  WriteFile(script, kPixels);
  std::string command = "/usr/bin/python3 '" + script + "'";
  for (const std::string& p : paths) command += " '" + p + "'";
  const CommandResult r = RunCommand(command);
  std::remove(script.c_str());
  EXPECT_EQ(0, r.Exit) << r.Output;
  EXPECT_EQ(expected, r.Output);
  for (const std::string& p : paths) std::remove(p.c_str());
  EXPECT_EQ(0u, plat::BitmapConverterCount());
}

// Embedded as a picture, the file is a GIF graphic of the picture's size, in the wrapper its alternate
// text asks for; the GIF the segments carry is the converter's.
TEST_F(BmpFileTest, AnEmbeddedBmpIsItsGif) {
  const BmpPicture picture = BmpPicture::Sample(13, 5, 40);
  const std::string bmp = TempPath("embedded.bmp");
  const std::vector<uint8_t> file = testsupport::WriteBmp(picture, {.Bits = 24});
  WriteFile(bmp, std::string(file.begin(), file.end()));
  std::vector<uint8_t> converted;
  ASSERT_EQ(kRTOk, ConvertBmpFileToGIF(session.get(), bmp.c_str(), &converted));

  ASSERT_EQ(kRTOk, EmbedImageFile(bmp.c_str(), kImageTypeBMP, context.get(), 0, 0, "logo", nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
  const std::vector<CDRecordSignature> expected = {kSigBegin, kSigGraphic, kSigImageHeader, kSigImageSegment, kSigAltText, kSigEnd};
  EXPECT_EQ(expected, OutputSignatures());
  const std::vector<RecordImage> out = Output();
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(kImageTypeGIF, plat::GetU16(out[2].Data.data() + 6));
  EXPECT_EQ(13, plat::GetU16(out[2].Data.data() + 8));
  EXPECT_EQ(5, plat::GetU16(out[2].Data.data() + 10));
  EXPECT_EQ(converted, SegmentData());
  std::remove(bmp.c_str());
}

// A file the converter refuses, or none at all, writes nothing; a refusal is shown to the host.
TEST_F(BmpFileTest, ARefusedFileWritesNothing) {
  testsupport::MessageCapture messages;
  const std::string bmp = TempPath("packed.bmp");
  const std::vector<uint8_t> file = testsupport::WriteBmp(BmpPicture::Sample(8, 4, 4), {.Bits = 8, .Compression = 1});
  WriteFile(bmp, std::string(file.begin(), file.end()));
  EXPECT_EQ(plat::kErrBitmapCompressed, EmbedImageFile(bmp.c_str(), kImageTypeBMP, context.get(), 0, 0, "alt", nullptr,
                                                       nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(Output().empty());
  ASSERT_EQ(1u, messages.Messages().size());
  EXPECT_EQ("ORVEL: BMP file is compressed: only uncompressed BMP files can be converted", messages.Messages()[0]);
  std::remove(bmp.c_str());

  messages.Clear();
  EXPECT_EQ(kRTFileOpenFailed, EmbedImageFile(TempPath("missing.bmp").c_str(), kImageTypeBMP, context.get(), 0, 0,
                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(Output().empty());
  EXPECT_TRUE(messages.Messages().empty());
  EXPECT_EQ(0u, plat::BitmapConverterCount());
}

TEST(PictureFileTypeTest, ExtensionsNameTheirType) {
  const struct {
    const char* Path;
    uint16_t Type;
  } cases[] = {{"a.gif", 1}, {"dir.bmp/a.JPG", 2}, {"a.jpeg", 2}, {"c:\\pics\\a.BMP", kImageTypeBMP},
               {"a.bmp.txt", 0}, {"a.tif", 0}, {"bmp", 0}};
  for (const auto& c : cases) EXPECT_EQ(c.Type, PictureFileType(c.Path)) << c.Path;
}

}  // namespace

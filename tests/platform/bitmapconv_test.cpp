// The bitmap converter's GIF: a Notes bitmap comes out with its own colour table as the palette, entry
// for entry (its transparent entry the GIF's transparent index), and a BMP file with its own colours
// while they fit a palette; read back by PIL (an independent decoder), every pixel is the colour the
// picture gave it. Writing the GIF needs no picture library in the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bitmapconv.h"
#include "platform/bytes.h"
#include "platform/status.h"
#include "support/bitmap_fixture.h"
#include "support/bmp_fixture.h"
#include "support/gif_reader.h"

namespace {

using testsupport::BmpForm;
using testsupport::BmpPicture;
using testsupport::NotesBitmap;
using testsupport::Records;

plat::Status KeepGif(void* user, const uint8_t* gif, uint32_t length, void*) {
  static_cast<std::vector<uint8_t>*>(user)->assign(gif, gif + length);
  return plat::kOK;
}

// Feeds the bitmap's records one by one, as the engine does, runs the converter and frees the context.
plat::Status ConvertRecords(const NotesBitmap& bitmap, std::vector<uint8_t>* gif) {
  Records records;
  testsupport::AppendBitmapRecords(records, bitmap);
  plat::BitmapConverter context = 0;
  plat::Status status = plat::kOK;
  for (size_t n = 0; n < records.Count() && status == plat::kOK; ++n) {
    const std::vector<uint8_t> record = records.RecordBytes(n);
    status = plat::BitmapConverterFeed(&context, plat::GetU16(record.data()), record.data(),
                                       static_cast<uint32_t>(record.size()));
  }
  if (status == plat::kOK) status = plat::BitmapConverterRun(context, 0, 0, KeepGif, gif);
  if (context != 0) {
    EXPECT_EQ(plat::kOK, plat::BitmapConverterFree(&context));
  }
  return status;
}

plat::Status ConvertFile(const std::vector<uint8_t>& file, std::vector<uint8_t>* gif) {
  plat::BitmapConverter context = 0;
  plat::Status status = plat::BitmapConverterFeedFile(&context, file.data(), static_cast<uint32_t>(file.size()));
  if (status == plat::kOK) status = plat::BitmapConverterRun(context, 0, 0, KeepGif, gif);
  if (context != 0) {
    EXPECT_EQ(plat::kOK, plat::BitmapConverterFree(&context));
  }
  return status;
}

// What a reader must see: each pixel's colour, nothing of a transparent one (as the reader reports it).
std::vector<uint8_t> Expected(const NotesBitmap& b) {
  std::vector<uint8_t> out;
  for (const uint8_t index : b.Pixels) {
    if (!b.Transparent.empty() && b.Transparent[0] == index) {
      out.insert(out.end(), {0, 0, 0, 0});
      continue;
    }
    const testsupport::Rgb& c = b.Colors[index];
    out.insert(out.end(), {c[0], c[1], c[2], 255});
  }
  return out;
}

std::vector<uint8_t> Expected(const BmpPicture& p, bool alpha) {
  std::vector<uint8_t> out;
  for (const uint8_t index : p.Pixels) {
    const testsupport::Rgba& c = p.Colors[index];
    if (alpha && c[3] < 128)
      out.insert(out.end(), {0, 0, 0, 0});
    else
      out.insert(out.end(), {c[0], c[1], c[2], 255});
  }
  return out;
}

// A bitmap of 256 colours, every one of them used, one of them transparent.
NotesBitmap FullPalette() {
  NotesBitmap b;
  b.Width = 64;
  b.Height = 24;
  for (int i = 0; i < 256; ++i)
    b.Colors.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i * 73 + 11), static_cast<uint8_t>(255 - i)});
  for (int p = 0; p < b.Width * b.Height; ++p) b.Pixels.push_back(static_cast<uint8_t>(p * 7 % 256));
  b.Transparent = {200};
  return b;
}

bool Mapped(const char* name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

TEST(BitmapConverterGif, ANotesBitmapKeepsItsOwnPalette) {
  NotesBitmap transparent = NotesBitmap::Sample(40, 21);
  transparent.Transparent = {3};
  NotesBitmap patterned = NotesBitmap::Sample(130, 9);
  patterned.Patterns = {{{2, 2, 2}}, {{0, 0, 0}}};
  // A colour table larger than the picture uses: the unused entries stay in the palette.
  NotesBitmap spare = NotesBitmap::Draw({"abab", "bbaa"}, {{'x', {{9, 9, 9}}}, {'a', {{250, 128, 0}}}, {'y', {{1, 2, 3}}},
                                                         {'b', {{0, 64, 200}}}, {'z', {{7, 7, 7}}}});
  struct Case {
    const char* Name;
    NotesBitmap Bitmap;
  } cases[] = {
      {"four colours", NotesBitmap::Sample(40, 21)},
      {"a transparent entry", transparent},
      {"pattern runs", patterned},
      {"unused entries", spare},
      {"256 colours, one transparent", FullPalette()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const NotesBitmap& b = c.Bitmap;
    std::vector<uint8_t> gif;
    ASSERT_EQ(plat::kOK, ConvertRecords(b, &gif));
    const testsupport::DecodedGif d = testsupport::ReadGifWithPil(gif);
    ASSERT_EQ(d.Format, "GIF") << d.Error;
    EXPECT_EQ(d.Width, b.Width);
    EXPECT_EQ(d.Height, b.Height);
    EXPECT_TRUE(d.Rgba == Expected(b));
    // The colour table as it is, in its order: no entry dropped, merged or moved.
    std::vector<uint8_t> table;
    for (const testsupport::Rgb& rgb : b.Colors) table.insert(table.end(), rgb.begin(), rgb.end());
    ASSERT_GE(d.Palette.size(), table.size());
    EXPECT_TRUE(std::equal(table.begin(), table.end(), d.Palette.begin()));
    EXPECT_EQ(d.Transparent, b.Transparent.empty() ? -1 : b.Transparent[0]);
  }
  EXPECT_EQ(0u, plat::BitmapConverterCount());
}

TEST(BitmapConverterGif, ABmpFileKeepsItsColours) {
  BmpPicture clear = BmpPicture::Draw({"..##..", ".#XX#.", "..##.."},
                                      {{'.', {{255, 255, 255, 0}}}, {'#', {{200, 16, 32, 255}}}, {'X', {{0, 0, 255, 200}}}});
  struct Case {
    const char* Name;
    BmpPicture Picture;
    BmpForm Form;
    bool Alpha;
  } cases[] = {
      {"8 bits, 256 colours", BmpPicture::Sample(96, 40, 256), {.Bits = 8}, false},
      {"24 bits, 256 colours", BmpPicture::Sample(96, 40, 256), {.Bits = 24}, false},
      {"4 bits, top-down", BmpPicture::Sample(13, 5, 16), {.Bits = 4, .TopDown = true}, false},
      {"1 bit", BmpPicture::Sample(13, 5, 2), {.Bits = 1}, false},
      {"32 bits with an alpha mask", clear, {.Bits = 32, .BitFields = true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> gif;
    ASSERT_EQ(plat::kOK, ConvertFile(testsupport::WriteBmp(c.Picture, c.Form), &gif));
    const testsupport::DecodedGif d = testsupport::ReadGifWithPil(gif);
    ASSERT_EQ(d.Format, "GIF") << d.Error;
    EXPECT_EQ(d.Width, c.Picture.Width);
    EXPECT_EQ(d.Height, c.Picture.Height);
    EXPECT_TRUE(d.Rgba == Expected(c.Picture, c.Alpha));
  }
  EXPECT_EQ(0u, plat::BitmapConverterCount());
}

// The converter writes its GIF itself: converting pictures brings no picture library into the process.
TEST(BitmapConverterGif, NeedsNoPictureLibrary) {
  ASSERT_TRUE(Mapped("libtavlo_platform"));  // the maps are read
  std::vector<uint8_t> gif;
  ASSERT_EQ(plat::kOK, ConvertRecords(NotesBitmap::Sample(), &gif));
  ASSERT_EQ(plat::kOK, ConvertFile(testsupport::WriteBmp(BmpPicture::Sample(13, 5, 4), {.Bits = 24}), &gif));
  EXPECT_FALSE(Mapped("libMagickCore"));
}

}  // namespace

// The bitmap converter's GIF: a Notes bitmap comes out with its own colour table as the palette, entry
// for entry (its transparent entry the GIF's transparent index), and a BMP file with its own colours
// while they fit a palette; read back by PIL (an independent decoder), every pixel is the colour the
// picture gave it. Writing the GIF needs no picture library in the process. The run-length codes are
// read as the editor writes them: each segment on its own gives exactly its lines' pixels, unpadded,
// with runs across line ends; every other shape of data is refused as damaged, never drawn.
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

// Feeds the records one by one, as the engine does, runs the converter and frees the context.
plat::Status ConvertRaw(const Records& records, std::vector<uint8_t>* gif) {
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

plat::Status ConvertRecords(const NotesBitmap& bitmap, std::vector<uint8_t>* gif) {
  Records records;
  testsupport::AppendBitmapRecords(records, bitmap);
  return ConvertRaw(records, gif);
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
  patterned.Patterns = {{{2, 2, 2, 2, 2, 2, 2, 2}}, {{0, 0, 0, 0, 0, 0, 0, 0}}, {{0, 3, 0, 3, 0, 3, 0, 3}}};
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

// ---------------------------------------------------------------------------------------------
// The run-length codes, from bytes written by hand

using Bytes = std::vector<uint8_t>;

// Four colours, far apart, so that a pixel's colour names its index.
const std::vector<testsupport::Rgb> kFourColours = {{{255, 255, 255}}, {{200, 16, 32}}, {{0, 128, 64}}, {{10, 20, 250}}};
const testsupport::BitmapPattern kBlank = {0, 0, 0, 0, 0, 0, 0, 0};
const testsupport::BitmapPattern kTriple = {1, 2, 3, 1, 2, 3, 1, 2};

// A bitmap's records as the editor stores them, each field given: the header (its pattern count),
// the colour table, the pattern table (24-byte entries, the last 16 bytes leftovers) and the segments,
// each with its scan-line count and data.
struct RawBitmap {
  uint16_t Width = 0, Height = 0;
  std::vector<testsupport::Rgb> Colors = kFourColours;
  std::vector<testsupport::BitmapPattern> Patterns = {kBlank, kTriple};
  int PatternCount = -1;  // the header's count; -1: the table's
  std::vector<std::pair<uint16_t, Bytes>> Segments;
  int ColorCount = -1;  // the header's count; -1: the table's
};

Records RawRecords(const RawBitmap& b) {
  Records r;
  Bytes header(32, 0);
  plat::PutU16(header.data() + 22 - 6, b.Width);
  plat::PutU16(header.data() + 24 - 6, b.Height);
  plat::PutU16(header.data() + 26 - 6, 8);
  plat::PutU16(header.data() + 28 - 6, 1);
  plat::PutU16(header.data() + 30 - 6, 8);
  plat::PutU16(header.data() + 32 - 6, static_cast<uint16_t>(b.Segments.size()));
  plat::PutU16(header.data() + 34 - 6, static_cast<uint16_t>(b.ColorCount < 0 ? b.Colors.size() : b.ColorCount));
  plat::PutU16(header.data() + 36 - 6, static_cast<uint16_t>(b.PatternCount < 0 ? b.Patterns.size() : b.PatternCount));
  r.Long(0x0095, header);
  Bytes colors;
  for (const testsupport::Rgb& c : b.Colors) colors.insert(colors.end(), c.begin(), c.end());
  r.Long(0x0097, colors);
  Bytes patterns;
  for (const testsupport::BitmapPattern& p : b.Patterns) {
    patterns.insert(patterns.end(), p.begin(), p.end());
    for (uint8_t k = 0; k < 16; ++k) patterns.push_back(static_cast<uint8_t>(0x37 + k));  // leftovers
  }
  r.Long(0x0098, patterns);
  for (const auto& [lines, data] : b.Segments) {
    Bytes segment(12, 0);  // reserved (8), scan lines, data size; then the data
    plat::PutU16(segment.data() + 8, lines);
    plat::PutU16(segment.data() + 10, static_cast<uint16_t>(data.size()));
    segment.insert(segment.end(), data.begin(), data.end());
    r.Long(0x0096, segment);
  }
  return r;
}

// The RGBA a reader sees for colour indexes of kFourColours.
Bytes Colours(const Bytes& indexes) {
  Bytes out;
  for (const uint8_t index : indexes) {
    const testsupport::Rgb& c = kFourColours[index];
    out.insert(out.end(), {c[0], c[1], c[2], 255});
  }
  return out;
}

// The editor's picture of 11 x 3 pixels in one segment of 21 bytes: a pattern run that covers most of
// line 0, a repeat that ends it, literals and a second pattern run inside line 1 (starting with the
// pattern's first index at column 3), a repeat and literals in line 2.
const Bytes kElevenByThree = {0x40, 0x01, 0x01, 0xC3, 0x00, 0x03, 0x03, 0x02, 0x01, 0x40, 0x01,
                              0x01, 0xC5, 0x03, 0x06, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01};
const Bytes kElevenByThreePixels = {1, 2, 3, 1, 2, 3, 1, 2, 0, 0, 0,   //
                                    3, 2, 1, 1, 2, 3, 1, 2, 3, 1, 2,   //
                                    3, 3, 3, 3, 3, 0, 1, 2, 3, 0, 1};

TEST(BitmapConverterRuns, TheEditorsCodesGiveEveryPixel) {
  struct Case {
    const char* Name;
    RawBitmap Bitmap;
    Bytes Pixels;
  } cases[] = {
      {"the editor's 11 x 3 picture", {11, 3, kFourColours, {kBlank, kTriple}, -1, {{3, kElevenByThree}}},
       kElevenByThreePixels},
      {"literals", {3, 1, kFourColours, {}, -1, {{1, {0x03, 0x02, 0x00, 0x01}}}}, {2, 0, 1}},
      {"a repeat across a line end", {3, 2, kFourColours, {}, -1, {{2, {0xC4, 0x02, 0x02, 0x01, 0x03}}}},
       {2, 2, 2, 2, 1, 3}},
      {"a pattern run from an odd column, across a line end",
       {5, 2, kFourColours, {kBlank, kTriple}, -1, {{2, {0x02, 0x03, 0x03, 0x40, 0x01, 0x01}}}},
       {3, 3, 1, 2, 3, 1, 2, 3, 1, 2}},
      {"a pattern run's count, high byte first", {64, 32, kFourColours, {kTriple, kBlank}, -1, {{32, {0x41, 0x00, 0x01}}}},
       Bytes(2048, 0)},
      {"a long repeat", {5, 2, kFourColours, {}, -1, {{2, {0x80, 0x0A, 0x02}}}}, Bytes(10, 2)},
      {"a long repeat's count, high byte first", {16, 17, kFourColours, {}, -1, {{17, {0x81, 0x00, 0x01, 0x80, 0x10, 0x03}}}},
       [] {
         Bytes b(256, 1);
         b.insert(b.end(), 16, 3);
         return b;
       }()},
      {"segments of their own lines", {3, 3, kFourColours, {}, -1, {{1, {0xC3, 0x01}}, {2, {0x06, 0, 1, 2, 3, 2, 1}}}},
       {1, 1, 1, 0, 1, 2, 3, 2, 1}},
      {"a segment of no lines", {2, 1, kFourColours, {}, -1, {{0, {}}, {1, {0xC2, 0x03}}}}, {3, 3}},
      // The header admits three of the table's four colours: the pixels use those three.
      {"a header's colour count below the table's",
       {5, 1, kFourColours, {kBlank, kTriple}, -1, {{1, {0x03, 0x02, 0x00, 0x01, 0xC2, 0x02}}}, 3},
       {2, 0, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> gif;
    ASSERT_EQ(plat::kOK, ConvertRaw(RawRecords(c.Bitmap), &gif));
    const testsupport::DecodedGif d = testsupport::ReadGifWithPil(gif);
    ASSERT_EQ(d.Format, "GIF") << d.Error;
    EXPECT_EQ(d.Width, c.Bitmap.Width);
    EXPECT_EQ(d.Height, c.Bitmap.Height);
    EXPECT_TRUE(d.Rgba == Colours(c.Pixels));
  }
  EXPECT_EQ(0u, plat::BitmapConverterCount());
}

// Data that does not give exactly the picture is damaged: refused, never drawn, never read past.
TEST(BitmapConverterRuns, AnyOtherShapeIsDamaged) {
  const auto with = [](uint16_t width, uint16_t height, std::vector<std::pair<uint16_t, Bytes>> segments) {
    RawBitmap b;
    b.Width = width;
    b.Height = height;
    b.Segments = std::move(segments);
    return b;
  };
  RawBitmap headerCount = with(8, 1, {{1, {0x40, 0x01, 0x01}}});
  headerCount.PatternCount = 1;  // the table holds two, the header admits one
  // The table holds four colours, the header admits three: index 3 is in the table, not in the
  // header's count, whether a literal, a repeat or a pattern (kTriple's 3) gives it.
  const auto fewerColours = [&with](uint16_t width, Bytes data) {
    RawBitmap b = with(width, 1, {{1, std::move(data)}});
    b.ColorCount = 3;
    return b;
  };
  struct Case {
    const char* Name;
    RawBitmap Bitmap;
  } cases[] = {
      {"one pixel short", with(4, 1, {{1, {0xC3, 0x01}}})},
      {"a run past the segment's pixels", with(4, 1, {{1, {0xC5, 0x01}}})},
      {"a pattern run past the segment's pixels", with(4, 1, {{1, {0x40, 0x01, 0x00}}})},
      {"a long repeat past the segment's pixels", with(4, 1, {{1, {0x80, 0x05, 0x00}}})},
      {"bytes after the last pixel", with(4, 1, {{1, {0xC4, 0x01, 0x00}}})},
      {"a code after the last pixel", with(4, 1, {{1, {0xC4, 0x01, 0xC1, 0x01}}})},
      {"an index past the colour table", with(3, 1, {{1, {0x03, 0x00, 0x04, 0x01}}})},
      {"a repeat of an index past the colour table", with(3, 1, {{1, {0xC3, 0x09}}})},
      {"a pattern past the table", with(8, 1, {{1, {0x40, 0x01, 0x02}}})},
      {"a pattern past the header's count", headerCount},
      {"an index past the header's colour count", fewerColours(3, {0x03, 0x00, 0x03, 0x01})},
      {"a repeat of an index past the header's colour count", fewerColours(3, {0xC3, 0x03})},
      {"a long repeat of an index past the header's colour count", fewerColours(3, {0x80, 0x03, 0x03})},
      {"a pattern holding an index past the header's colour count", fewerColours(8, {0x40, 0x01, 0x01})},
      {"lines short of the height", with(2, 3, {{2, {0xC4, 0x01}}})},
      {"lines past the height", with(2, 1, {{1, {0xC2, 0x01}}, {1, {0xC2, 0x01}}})},
      {"a segment's lines short of its data", with(2, 2, {{1, {0xC4, 0x01}}, {1, {}}})},
      {"a literal cut short", with(3, 1, {{1, {0x03, 0x00, 0x01}}})},
      {"a repeat cut short", with(3, 1, {{1, {0xC3}}})},
      {"a pattern run cut short", with(8, 1, {{1, {0x40, 0x01}}})},
      {"a long repeat cut short", with(3, 1, {{1, {0x80, 0x03}}})},
      // Lines kept on 16-bit boundaries are no form of the editor's: the pad bytes are pixels too many.
      {"padded lines", with(3, 2, {{2, {0x04, 0x01, 0x02, 0x03, 0x00, 0x04, 0x01, 0x02, 0x03, 0x00}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> gif;
    EXPECT_EQ(plat::kErrBitmapDamaged, ConvertRaw(RawRecords(c.Bitmap), &gif));
    EXPECT_TRUE(gif.empty());
  }

  // A data size past the record's end is refused as the segment is fed.
  Records records = RawRecords(with(3, 1, {{1, {0xC3, 0x01}}}));
  std::vector<uint8_t> segment = records.RecordBytes(records.Count() - 1);
  plat::PutU16(segment.data() + 16, 3);
  plat::BitmapConverter context = 0;
  EXPECT_EQ(plat::kErrBitmapDamaged,
            plat::BitmapConverterFeed(&context, 0x0096, segment.data(), static_cast<uint32_t>(segment.size())));
  EXPECT_EQ(plat::kOK, plat::BitmapConverterFree(&context));
  EXPECT_EQ(0u, plat::BitmapConverterCount());
}

// The shared fixture writes the editor's form: the 11 x 3 picture comes out as the editor's own bytes,
// and pictures of odd widths, several segments and pattern runs come back pixel for pixel.
TEST(BitmapConverterRuns, TheFixtureWritesTheEditorsForm) {
  NotesBitmap eleven;
  eleven.Width = 11;
  eleven.Height = 3;
  eleven.Pixels = kElevenByThreePixels;
  eleven.Colors = kFourColours;
  eleven.Patterns = {kBlank, kTriple};
  eleven.LinesPerSegment = 3;
  Records records;
  testsupport::AppendBitmapRecords(records, eleven);
  ASSERT_EQ(4u, records.Count());  // header, colours, patterns, one segment
  const std::vector<uint8_t> patterns = records.RecordBytes(2);
  EXPECT_EQ(6u + 2 * 24, patterns.size());
  EXPECT_EQ(Bytes(kTriple.begin(), kTriple.end()), Bytes(patterns.begin() + 6 + 24, patterns.begin() + 6 + 32));
  const std::vector<uint8_t> segment = records.RecordBytes(3);
  EXPECT_EQ(3, plat::GetU16(segment.data() + 14));
  EXPECT_EQ(21, plat::GetU16(segment.data() + 16));
  EXPECT_EQ(kElevenByThree, Bytes(segment.begin() + 18, segment.end()));

  NotesBitmap odd = NotesBitmap::Sample(37, 19);
  odd.LinesPerSegment = 5;
  odd.Patterns = {{{0, 3, 0, 3, 0, 3, 0, 3}}, kBlank};
  for (const NotesBitmap& b : {eleven, odd}) {
    std::vector<uint8_t> gif;
    ASSERT_EQ(plat::kOK, ConvertRecords(b, &gif));
    const testsupport::DecodedGif d = testsupport::ReadGifWithPil(gif);
    ASSERT_EQ(d.Format, "GIF") << d.Error;
    EXPECT_EQ(d.Width, b.Width);
    EXPECT_TRUE(d.Rgba == Expected(b));
  }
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

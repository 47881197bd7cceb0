// The GIF writer of the bitmap converter and the captioned icons: pictures of known pixels written and
// read back by PIL (an independent decoder), pixel for pixel: few colours with transparency, a picture
// long enough for the code table to fill and clear several times, a full palette of 256 colours, one
// of more colours than a palette holds (mapped onto the fixed palette, each pixel within a step of the
// cube or the greys), and what is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gifwriter.h"
#include "support/gif_reader.h"

using plat::GifColour;
using plat::WriteIndexedGif;
using plat::WriteRgbaAsGif;

namespace {

using Decoded = testsupport::DecodedGif;

Decoded Decode(const std::vector<uint8_t>& gif) {
  Decoded d = testsupport::ReadGifWithPil(gif);
  EXPECT_EQ(d.Error, "");
  return d;
}

// What the reader must see for the pixels written: the colour of each opaque pixel, nothing of a
// transparent one (alpha below 128).
std::vector<uint8_t> Expected(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out(rgba);
  for (size_t p = 0; p < out.size(); p += 4) {
    if (out[p + 3] < 128) {
      out[p] = out[p + 1] = out[p + 2] = out[p + 3] = 0;
    } else {
      out[p + 3] = 255;
    }
  }
  return out;
}

std::vector<uint8_t> Picture(uint32_t width, uint32_t height, uint32_t colours, bool holes) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  uint32_t seed = 7;
  for (size_t p = 0; p < rgba.size() / 4; ++p) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t c = (seed >> 16) % colours;
    rgba[p * 4] = static_cast<uint8_t>(c * 37);
    rgba[p * 4 + 1] = static_cast<uint8_t>(c * 91 + 5);
    rgba[p * 4 + 2] = static_cast<uint8_t>(c / 3 * 11);
    rgba[p * 4 + 3] = holes && (seed >> 8) % 5 == 0 ? static_cast<uint8_t>((seed >> 4) % 128) : 255;
  }
  return rgba;
}

TEST(GifWriter, PicturesOfTheirOwnColoursReadBackExactly) {
  struct Case {
    const char* Name;
    uint32_t Width, Height, Colours;
    bool Holes;
  } cases[] = {
      {"one pixel", 1, 1, 1, false},
      {"two colours", 7, 3, 2, false},
      {"an icon with transparent pixels", 38, 16, 5, true},
      {"a caption's greys", 97, 46, 120, true},
      {"the whole palette", 64, 64, 255, true},
      // 256 colours fill the palette when no pixel needs the transparent entry.
      {"256 colours, none transparent", 64, 64, 256, false},
      // 45,000 pixels of 16 colours: the code table fills and is cleared many times.
      {"a long picture", 300, 150, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> rgba = Picture(c.Width, c.Height, c.Colours, c.Holes);
    std::vector<uint8_t> gif;
    ASSERT_TRUE(WriteRgbaAsGif(rgba.data(), rgba.size(), c.Width, c.Height, &gif));
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    EXPECT_EQ(gif.back(), 0x3B);
    const Decoded d = Decode(gif);
    EXPECT_EQ(d.Format, "GIF");
    EXPECT_EQ(d.Width, static_cast<int>(c.Width));
    EXPECT_EQ(d.Height, static_cast<int>(c.Height));
    EXPECT_TRUE(d.Rgba == Expected(rgba));
  }
}

TEST(GifWriter, MoreColoursThanAPaletteTakeTheFixedOne) {
  // 32 x 32 pixels, each of a colour of its own.
  std::vector<uint8_t> own;
  for (uint32_t p = 0; p < 1024; ++p)
    for (uint8_t v : {static_cast<uint8_t>(p * 7), static_cast<uint8_t>(p / 4), static_cast<uint8_t>(255 - p % 251),
                      static_cast<uint8_t>(p % 9 == 0 ? 0 : 255)})
      own.push_back(v);
  struct Case {
    const char* Name;
    uint32_t Width, Height;
    std::vector<uint8_t> Rgba;
  } cases[] = {
      {"a colour per pixel", 32, 32, own},
      // 256 colours and transparent pixels: the transparent entry would be the 257th.
      {"256 colours and transparency", 64, 64, Picture(64, 64, 256, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t>& rgba = c.Rgba;
    std::vector<uint8_t> gif;
    ASSERT_TRUE(WriteRgbaAsGif(rgba.data(), rgba.size(), c.Width, c.Height, &gif));
    const Decoded d = Decode(gif);
    ASSERT_EQ(d.Rgba.size(), rgba.size());
    EXPECT_LE(d.Palette.size(), 256u * 3);
    for (size_t p = 0; p < rgba.size(); p += 4) {
      if (rgba[p + 3] < 128) {
        EXPECT_EQ(d.Rgba[p + 3], 0) << p / 4;
        continue;
      }
      EXPECT_EQ(d.Rgba[p + 3], 255) << p / 4;
      // A cube step is 51: no channel is more than half a step off.
      for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(d.Rgba[p + k] - rgba[p + k]), 26) << p / 4 << " channel " << k;
    }
  }
}

TEST(GifWriter, RefusesWhatNoGifHolds) {
  const std::vector<uint8_t> rgba(16, 255);
  std::vector<uint8_t> gif = {1, 2, 3};
  EXPECT_FALSE(WriteRgbaAsGif(rgba.data(), rgba.size(), 0, 4, &gif));
  EXPECT_FALSE(WriteRgbaAsGif(rgba.data(), rgba.size(), 4, 0, &gif));
  EXPECT_FALSE(WriteRgbaAsGif(rgba.data(), rgba.size(), 3, 2, &gif));  // 6 pixels, 4 given
  EXPECT_FALSE(WriteRgbaAsGif(nullptr, 0, 1, 1, &gif));
  EXPECT_FALSE(WriteRgbaAsGif(rgba.data(), rgba.size(), 70000, 1, &gif));
  EXPECT_FALSE(WriteIndexedGif(2, 2, {}, -1, {0, 0, 0, 0}, &gif));
  EXPECT_FALSE(WriteIndexedGif(2, 2, {{1, 2, 3}}, -1, {0, 0, 1, 0}, &gif));  // an index past the palette
  EXPECT_FALSE(WriteIndexedGif(2, 2, std::vector<GifColour>(257), -1, {0, 0, 0, 0}, &gif));
  EXPECT_EQ(gif, (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_TRUE(WriteRgbaAsGif(rgba.data(), rgba.size(), 2, 2, &gif));
  EXPECT_EQ(Decode(gif).Rgba, Expected(rgba));
}

}  // namespace

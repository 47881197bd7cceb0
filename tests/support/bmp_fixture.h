// BMP files built byte for byte from a readable drawing, in the forms the bitmap converter reads:
//
//   BmpPicture p = BmpPicture::Draw({"..#",
//                                    ".#."},
//                                   {{'.', {255, 255, 255, 255}}, {'#', {200, 16, 32, 255}}});
//   std::vector<uint8_t> file = WriteBmp(p, BmpForm{.Bits = 4, .TopDown = true});
//
// The file: "BM" and the 14-byte file header, the 40-byte info header (or the 12-byte core header, or
// a 124-byte header with bit-field masks), the palette of the picture's colours in the order the
// palette names them (for 1, 4 and 8 bits), then the rows padded to 4 bytes, bottom row first unless
// TopDown. 24-bit pixels are B, G, R; 32-bit ones B, G, R and 0 (or the alpha under BitFields).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

using Rgba = std::array<uint8_t, 4>;

struct BmpPicture {
  uint16_t Width = 0;
  uint16_t Height = 0;
  std::vector<uint8_t> Pixels;  // Width x Height indexes into Colors, top line first
  std::vector<Rgba> Colors;

  // Each row a scan line, each character a pixel of the palette entry it names. A character the
  // palette lacks, or rows of unequal length, leave the picture empty.
  static BmpPicture Draw(std::initializer_list<std::string_view> rows,
                         std::initializer_list<std::pair<char, Rgba>> palette);
  // A picture of the given size in `colors` colours (at most 256), in bands, stripes and single pixels.
  static BmpPicture Sample(uint16_t width, uint16_t height, uint16_t colors);
};

struct BmpForm {
  uint16_t Bits = 24;         // 1, 4, 8, 24 or 32; any other is stated in the header, its rows left zero
  bool TopDown = false;       // a negative height
  bool CoreHeader = false;    // the 12-byte header with 3-byte palette entries
  bool BitFields = false;     // 32 bits: a 124-byte header with red, green, blue and alpha masks
  uint32_t Compression = 0;   // written as given (BitFields writes 3)
};

std::vector<uint8_t> WriteBmp(const BmpPicture& picture, const BmpForm& form);

// Field offsets of the files WriteBmp writes, for tests that damage them.
constexpr size_t kBmpPixelsOffsetAt = 10;   // DWORD
constexpr size_t kBmpHeaderSizeAt = 14;     // DWORD
constexpr size_t kBmpWidthAt = 18;          // LONG (info header)
constexpr size_t kBmpHeightAt = 22;         // LONG (info header)
constexpr size_t kBmpPlanesAt = 26;         // WORD (info header)
constexpr size_t kBmpBitsAt = 28;           // WORD (info header)
constexpr size_t kBmpCompressionAt = 30;    // DWORD (info header)
constexpr size_t kBmpColorsUsedAt = 46;     // DWORD (info header)

}  // namespace testsupport

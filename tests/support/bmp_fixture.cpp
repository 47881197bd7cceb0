/*
 * Turns small pictures held as palette indexes into complete BMP byte streams in memory. Draw and
 * Sample build a picture whose pixels index its own colour list, and WriteBmp relies on that when
 * it looks up a pixel's colour. WriteBmp works out the sizes first, allocates one zeroed buffer,
 * then fills header, palette and rows in place, so whatever it does not write reads as zero.
 */
#include "support/bmp_fixture.h"

#include "platform/bytes.h"

namespace testsupport {

namespace {

constexpr uint32_t kFileHeader = 14;
constexpr uint32_t kCoreHeader = 12;
constexpr uint32_t kInfoHeader = 40;
constexpr uint32_t kMaskHeader = 124;

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) { plat::PutU16(b.data() + at, static_cast<uint16_t>(v)); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { plat::PutU32(b.data() + at, v); }

}  // namespace

BmpPicture BmpPicture::Draw(std::initializer_list<std::string_view> rows,
                            std::initializer_list<std::pair<char, Rgba>> palette) {
  BmpPicture p;
  for (const auto& entry : palette) p.Colors.push_back(entry.second);
  const size_t width = rows.size() == 0 ? 0 : rows.begin()->size();
  for (std::string_view row : rows) {
    if (row.size() != width) return BmpPicture{};
    for (char c : row) {
      size_t index = 0;
      // The first match wins, so a character listed twice takes its earlier entry; an index that
      // reaches the palette's size means the character was not found.
      for (const auto& entry : palette) {
        if (entry.first == c) break;
        ++index;
      }
      if (index == palette.size()) return BmpPicture{};
      p.Pixels.push_back(static_cast<uint8_t>(index));
    }
  }
  p.Width = static_cast<uint16_t>(width);
  p.Height = static_cast<uint16_t>(rows.size());
  return p;
}

BmpPicture BmpPicture::Sample(uint16_t width, uint16_t height, uint16_t colors) {
  BmpPicture p;
  p.Width = width;
  p.Height = height;
  // The casts wrap modulo 256: entry 7 has red 259, stored as 3. As 37 is odd, red differs for all
  // 256 possible entries, so no two colours are equal.
  for (uint16_t i = 0; i < colors && i < 256; ++i)
    p.Colors.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11), static_cast<uint8_t>(i * 5), 255});
  // A picture with pixels needs at least one colour, since the remainder divides by the colour
  // count. With 4 colours, x = 4 and y = 2 give 1 + 14 + 0 = 15, index 3.
  for (uint16_t y = 0; y < height; ++y)
    for (uint16_t x = 0; x < width; ++x)
      p.Pixels.push_back(static_cast<uint8_t>(((x / 3) + y * 7 + (x == y ? 1 : 0)) % p.Colors.size()));
  return p;
}

std::vector<uint8_t> WriteBmp(const BmpPicture& picture, const BmpForm& form) {
  const bool indexed = form.Bits <= 8;
  const uint32_t header = form.CoreHeader ? kCoreHeader : form.BitFields ? kMaskHeader : kInfoHeader;
  const uint32_t entry = form.CoreHeader ? 3 : 4;
  const uint32_t paletteSize = indexed ? static_cast<uint32_t>(picture.Colors.size()) * entry : 0;
  // Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, 16 bytes.
  const uint32_t stride = (picture.Width * form.Bits + 31) / 32 * 4;
  const uint32_t pixelsAt = kFileHeader + header + paletteSize;
  // The zero fill matters: row padding is not written later, and the 1-bit and 4-bit cases OR into
  // their bytes.
  std::vector<uint8_t> b(pixelsAt + stride * picture.Height, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, pixelsAt);
  Put32(b, 14, header);
  if (form.CoreHeader) {
    Put16(b, 18, picture.Width);
    Put16(b, 20, picture.Height);
    Put16(b, 22, 1);
    Put16(b, 24, form.Bits);
  } else {
    Put32(b, 18, picture.Width);
    // Two's complement carries the sign: a top-down height of 2 is stored as 0xFFFFFFFE.
    Put32(b, 22, form.TopDown ? static_cast<uint32_t>(-static_cast<int32_t>(picture.Height)) : picture.Height);
    Put16(b, 26, 1);
    Put16(b, 28, form.Bits);
    Put32(b, 30, form.BitFields ? 3 : form.Compression);
    Put32(b, 34, stride * picture.Height);
    Put32(b, 46, indexed ? static_cast<uint32_t>(picture.Colors.size()) : 0);
    if (form.BitFields) {
      Put32(b, 54, 0x00FF0000);
      Put32(b, 58, 0x0000FF00);
      Put32(b, 62, 0x000000FF);
      Put32(b, 66, 0xFF000000);
    }
  }
  for (size_t i = 0; indexed && i < picture.Colors.size(); ++i) {
    const Rgba& c = picture.Colors[i];
    const size_t at = kFileHeader + header + i * entry;
    b[at] = c[2];
    b[at + 1] = c[1];
    b[at + 2] = c[0];
  }
  for (uint32_t y = 0; y < picture.Height; ++y) {
    const uint32_t line = form.TopDown && !form.CoreHeader ? y : picture.Height - 1 - y;
    uint8_t* row = b.data() + pixelsAt + static_cast<size_t>(line) * stride;
    for (uint32_t x = 0; x < picture.Width; ++x) {
      const uint8_t index = picture.Pixels[static_cast<size_t>(y) * picture.Width + x];
      const Rgba& c = picture.Colors[index];
      switch (form.Bits) {
        // The leftmost pixel takes the highest bit: x = 10 goes to byte 1, shifted by 5. Only the
        // index's low bit survives, so index 2 is written as 0.
        case 1: row[x / 8] |= static_cast<uint8_t>((index & 1u) << (7 - x % 8)); break;
        case 4: row[x / 2] |= static_cast<uint8_t>((index & 0x0Fu) << (x % 2 == 0 ? 4 : 0)); break;
        case 8: row[x] = index; break;
        case 24:
          row[x * 3] = c[2];
          row[x * 3 + 1] = c[1];
          row[x * 3 + 2] = c[0];
          break;
        case 32:
          row[x * 4] = c[2];
          row[x * 4 + 1] = c[1];
          row[x * 4 + 2] = c[0];
          row[x * 4 + 3] = form.BitFields ? c[3] : 0;
          break;
        default:  // a depth the reader refuses: its rows stay zero
          break;
      }
    }
  }
  return b;
}

}  // namespace testsupport

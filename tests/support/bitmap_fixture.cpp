/*
 * Builds small test pictures in memory and writes them as the records of a rich text item. A
 * picture is either parsed from rows of characters or computed by formula; both ways yield one
 * colour index per pixel. The writers then turn its fields into fixed-offset payloads appended to
 * the caller's record list, which they return so that calls can be chained. Header counts come
 * from the same fields that drive the tables and the segment loop, so they have to agree.
 */
#include "support/bitmap_fixture.h"

#include "platform/bytes.h"

namespace testsupport {

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps only the low 16 bits of v, and b must already hold at least at + 2 bytes.
void PutWord(Bytes& b, size_t at, uint32_t v) { plat::PutU16(b.data() + at, static_cast<uint16_t>(v)); }

constexpr uint32_t kTwipsPerPixel = 15;  // 1440 twips an inch at 96 pixels an inch

}  // namespace

NotesBitmap NotesBitmap::Draw(std::initializer_list<std::string_view> rows,
                              std::initializer_list<std::pair<char, Rgb>> palette) {
  NotesBitmap b;
  // The whole palette goes in first, used or not, so a character's position in the palette is also
  // its index in Colors.
  for (const auto& entry : palette) b.Colors.push_back(entry.second);
  const size_t width = rows.size() == 0 ? 0 : rows.begin()->size();
  for (std::string_view row : rows) {
    if (row.size() != width) return NotesBitmap{};
    for (char c : row) {
      size_t index = 0;
      for (const auto& entry : palette) {
        // The first entry wins when a character is listed twice.
        if (entry.first == c) break;
        ++index;
      }
      if (index == palette.size()) return NotesBitmap{};
      b.Pixels.push_back(static_cast<uint8_t>(index));
    }
  }
  b.Width = static_cast<uint16_t>(width);
  b.Height = static_cast<uint16_t>(rows.size());
  return b;
}

NotesBitmap NotesBitmap::Sample(uint16_t width, uint16_t height) {
  NotesBitmap b;
  b.Width = width;
  b.Height = height;
  b.Colors = {{{255, 255, 255}}, {{200, 16, 32}}, {{0, 128, 64}}, {{10, 20, 250}}};
  // The first test that holds decides: at x = 12, y = 9 the sum 21 divides by 7 and gives index 3,
  // while x = 32, y = 5 falls through to the last case and gives 0.
  for (uint16_t y = 0; y < height; ++y)
    for (uint16_t x = 0; x < width; ++x)
      b.Pixels.push_back(static_cast<uint8_t>(y < 4                ? 0
                                              : x < 10             ? 1
                                              : (x + y) % 7 == 0   ? 3
                                              : x < 30             ? 2
                                                                   : (x % 2) * 3));
  return b;
}

Records& AppendBitmapRecords(Records& r, const NotesBitmap& b) {
  // A zero would divide by zero in the segment count and keep the loop below from advancing.
  const uint16_t perSegment = b.LinesPerSegment == 0 ? 1 : b.LinesPerSegment;
  Bytes header(32, 0);  // the fields after the 6-byte long-form header
  PutWord(header, 22 - 6, b.Width);
  PutWord(header, 24 - 6, b.Height);
  PutWord(header, 26 - 6, 8);  // bits per pixel
  PutWord(header, 28 - 6, 1);  // samples per pixel
  PutWord(header, 30 - 6, 8);  // bits per sample
  // Rounded up: 21 lines at 8 a segment give 28 / 8 = 3 segments, the last with 5 lines.
  PutWord(header, 32 - 6, (b.Height + perSegment - 1) / perSegment);
  PutWord(header, 34 - 6, b.Colors.size());
  PutWord(header, 36 - 6, b.Patterns.size());
  r.Long(0x0095, header);
  Bytes colors;
  for (const Rgb& c : b.Colors) colors.insert(colors.end(), c.begin(), c.end());
  r.Long(0x0097, colors);
  if (!b.Patterns.empty()) {
    // Each entry's last 16 bytes hold leftovers, as the editor's files have them.
    Bytes patterns;
    for (const BitmapPattern& p : b.Patterns) {
      patterns.insert(patterns.end(), p.begin(), p.end());
      // Gives the values 0xA0 to 0xAF once each, so the leftovers are never zero.
      for (uint8_t k = 0; k < 16; ++k) patterns.push_back(static_cast<uint8_t>(0xA5 ^ k));
    }
    r.Long(0x0098, patterns);
  }
  if (!b.Transparent.empty()) {
    Bytes table;
    // Low byte first: 0x0102 is stored as 02 01.
    for (uint16_t t : b.Transparent) table.insert(table.end(), {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8)});
    r.Long(0x00C5, table);
  }
  // A segment's lines one after the other, unpadded, coded as one stream.
  for (uint32_t line = 0; line < b.Height; line += perSegment) {
    const uint32_t lines = b.Height - line < perSegment ? b.Height - line : perSegment;
    const Bytes runs = EncodeBitmapRuns(b.Pixels.data() + static_cast<size_t>(line) * b.Width,
                                        static_cast<size_t>(lines) * b.Width, b.Patterns);
    Bytes segment(12, 0);  // reserved (8), scan lines, data size; then the data
    PutWord(segment, 8, lines);
    PutWord(segment, 10, runs.size());
    segment.insert(segment.end(), runs.begin(), runs.end());
    r.Long(0x0096, segment);
  }
  return r;
}

Records& AppendNotesBitmap(Records& r, const NotesBitmap& b) {
  Bytes graphic(22, 0);  // the fields after the 6-byte long-form header
  // A width of 40 pixels becomes 600 twips.
  PutWord(graphic, 0, b.Width * kTwipsPerPixel);   // display size
  PutWord(graphic, 2, b.Height * kTwipsPerPixel);
  graphic[18] = 2;                                  // version 3
  r.Long(0x0099, graphic);
  return AppendBitmapRecords(r, b);
}

}  // namespace testsupport

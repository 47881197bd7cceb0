#include "support/bitmap_fixture.h"

#include "platform/bytes.h"

namespace testsupport {

namespace {

using Bytes = std::vector<uint8_t>;

void PutWord(Bytes& b, size_t at, uint32_t v) { plat::PutU16(b.data() + at, static_cast<uint16_t>(v)); }

constexpr uint32_t kTwipsPerPixel = 15;  // 1440 twips an inch at 96 pixels an inch

}  // namespace

NotesBitmap NotesBitmap::Draw(std::initializer_list<std::string_view> rows,
                              std::initializer_list<std::pair<char, Rgb>> palette) {
  NotesBitmap b;
  for (const auto& entry : palette) b.Colors.push_back(entry.second);
  const size_t width = rows.size() == 0 ? 0 : rows.begin()->size();
  for (std::string_view row : rows) {
    if (row.size() != width) return NotesBitmap{};
    for (char c : row) {
      size_t index = 0;
      for (const auto& entry : palette) {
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
  for (uint16_t y = 0; y < height; ++y)
    for (uint16_t x = 0; x < width; ++x)
      b.Pixels.push_back(static_cast<uint8_t>(y < 4                ? 0
                                              : x < 10             ? 1
                                              : (x + y) % 7 == 0   ? 3
                                              : x < 30             ? 2
                                                                   : (x % 2) * 3));
  return b;
}

// Repeats for runs of 3 or more (long repeats from 128, pattern runs of 64 to 127 where a pattern entry
// starts with the value), literals of up to 63 for the rest.
std::vector<uint8_t> EncodeBitmapRuns(const uint8_t* p, size_t n, const std::vector<Rgb>& patterns) {
  Bytes out;
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && p[i + run] == p[i]) ++run;
    if (run >= 3) {
      int pattern = -1;
      for (size_t k = 0; k < patterns.size(); ++k)
        if (patterns[k][0] == p[i]) pattern = static_cast<int>(k);
      size_t count;
      if (run >= 128) {
        // A long repeat's count is the code byte (top bits 10) and the next byte's low 6 bits.
        const size_t m = run < 0x3FFF ? run : 0x3FFF;
        count = (m & ~static_cast<size_t>(0xFF)) | 0xBF;
        if (count > m) count = (m >> 8) == 0 ? (m < 0xBF ? m : 0xBF) : (((m >> 8) - 1) << 8) | 0xBF;
        out.insert(out.end(), {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), p[i]});
      } else if (run >= 64 && pattern >= 0) {
        count = run;
        out.insert(out.end(), {static_cast<uint8_t>(count), 0, static_cast<uint8_t>(pattern)});
      } else {
        count = run < 63 ? run : 63;
        out.insert(out.end(), {static_cast<uint8_t>(0xC0 | count), p[i]});
      }
      i += count;
      continue;
    }
    const size_t start = i;
    size_t len = 0;
    while (i < n && len < 63) {
      size_t r = 1;
      while (i + r < n && p[i + r] == p[i]) ++r;
      if (r >= 3) break;
      ++i;
      ++len;
    }
    out.push_back(static_cast<uint8_t>(len));
    out.insert(out.end(), p + start, p + start + len);
  }
  return out;
}

Records& AppendBitmapRecords(Records& r, const NotesBitmap& b) {
  const uint16_t perSegment = b.LinesPerSegment == 0 ? 1 : b.LinesPerSegment;
  Bytes header(32, 0);  // the fields after the 6-byte long-form header
  PutWord(header, 22 - 6, b.Width);
  PutWord(header, 24 - 6, b.Height);
  PutWord(header, 26 - 6, 8);  // bits per pixel
  PutWord(header, 28 - 6, 1);  // samples per pixel
  PutWord(header, 30 - 6, 8);  // bits per sample
  PutWord(header, 32 - 6, (b.Height + perSegment - 1) / perSegment);
  PutWord(header, 34 - 6, b.Colors.size());
  PutWord(header, 36 - 6, b.Patterns.size());
  r.Long(0x0095, header);
  Bytes colors;
  for (const Rgb& c : b.Colors) colors.insert(colors.end(), c.begin(), c.end());
  r.Long(0x0097, colors);
  if (!b.Patterns.empty()) {
    Bytes patterns;
    for (const Rgb& p : b.Patterns) patterns.insert(patterns.end(), p.begin(), p.end());
    r.Long(0x0098, patterns);
  }
  if (!b.Transparent.empty()) {
    Bytes table;
    for (uint16_t t : b.Transparent) table.insert(table.end(), {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8)});
    r.Long(0x00C5, table);
  }
  // Each scan line on a 16-bit boundary: a line of an odd width ends with a pad byte (0).
  const size_t stride = b.Width + (b.Width & 1u);
  for (uint32_t line = 0; line < b.Height; line += perSegment) {
    const uint32_t lines = b.Height - line < perSegment ? b.Height - line : perSegment;
    Bytes indexes;
    for (uint32_t y = line; y < line + lines; ++y) {
      const uint8_t* row = b.Pixels.data() + static_cast<size_t>(y) * b.Width;
      indexes.insert(indexes.end(), row, row + b.Width);
      indexes.resize(indexes.size() + stride - b.Width, 0);
    }
    const Bytes runs = EncodeBitmapRuns(indexes.data(), indexes.size(), b.Patterns);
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
  PutWord(graphic, 0, b.Width * kTwipsPerPixel);   // display size
  PutWord(graphic, 2, b.Height * kTwipsPerPixel);
  graphic[18] = 2;                                  // version 3
  r.Long(0x0099, graphic);
  return AppendBitmapRecords(r, b);
}

}  // namespace testsupport

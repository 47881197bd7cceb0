// A Notes bitmap as the editor stores a pasted picture, built from a readable drawing:
//
//   NotesBitmap b = NotesBitmap::Draw({"..##..",
//                                      ".#XX#.",
//                                      "..##.."},
//                                     {{'.', {255, 255, 255}}, {'#', {200, 16, 32}}, {'X', {0, 0, 255}}});
//   Records r;
//   r.Text("before").Par();
//   AppendNotesBitmap(r, b);         // graphic, bitmap header, colour table, segments
//
// The records, in the editor's order: the graphic record (0x0099, its display size in twips at 96
// pixels an inch, version 3), the bitmap header (0x0095: 8-bit colour indexes, one sample of 8 bits,
// the segment, colour and pattern counts), the colour table (0x0097, RGB triples), the pattern table
// (0x0098, 24-byte entries: the pattern's eight colour indexes, then 16 leftover bytes) and the
// transparency table (0x00C5) when the picture has them, then one segment (0x0096) per LinesPerSegment
// scan lines, its data size counting the data alone. A segment's lines follow each other unpadded and
// its codes run across their ends, as the samples' encoder writes them (tools/bitmapruns.h).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "support/records_fixture.h"
#include "tools/bitmapruns.h"

namespace testsupport {

using Rgb = std::array<uint8_t, 3>;
using samplebitmaps::BitmapPattern;
using samplebitmaps::EncodeBitmapRuns;

struct NotesBitmap {
  uint16_t Width = 0;
  uint16_t Height = 0;
  std::vector<uint8_t> Pixels;     // Width x Height colour indexes, line after line
  std::vector<Rgb> Colors;         // the colour table
  std::vector<uint16_t> Transparent;  // transparency table entries (none: no table); the first is transparent
  std::vector<BitmapPattern> Patterns;  // pattern table (none: no table)
  uint16_t LinesPerSegment = 8;

  // Each row a scan line, each character a pixel; a character's colour is its entry in `palette`,
  // whose order is the colour table's. A character the palette lacks, or rows of unequal length, leave
  // the bitmap empty (Width and Height 0).
  static NotesBitmap Draw(std::initializer_list<std::string_view> rows,
                          std::initializer_list<std::pair<char, Rgb>> palette);
  // A picture of the given size with flat areas, stripes and single pixels in four colours.
  static NotesBitmap Sample(uint16_t width = 40, uint16_t height = 21);
};

// The bitmap's own records (header, tables, segments), without the graphic record.
Records& AppendBitmapRecords(Records& records, const NotesBitmap& bitmap);
// The graphic record and the bitmap's records, as the editor writes a pasted picture.
Records& AppendNotesBitmap(Records& records, const NotesBitmap& bitmap);

}  // namespace testsupport

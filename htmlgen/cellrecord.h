// The fields of table records that the HTML writers read (the style sheet's border rules and the
// table writer), read through bounds-checked accessors: a field beyond a record's length reads as 0,
// so a cut record never makes a writer read past its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "htmlgen/xmlgen.h"
#include "platform/bytes.h"
#include "store/recordlist.h"
#include "store/signatures.h"

// A field of a record node, 0 when the record is too short to hold it.
inline uint8_t NodeU8(const CDRecordNode* node, size_t at) {
  return node != nullptr && node->Data != nullptr && node->Length > at ? node->Data[at] : 0;
}
inline uint16_t NodeU16(const CDRecordNode* node, size_t at) {
  return node != nullptr && node->Data != nullptr && node->Length >= at + 2 ? plat::GetU16(node->Data + at) : 0;
}
inline uint32_t NodeU32(const CDRecordNode* node, size_t at) {
  return node != nullptr && node->Data != nullptr && node->Length >= at + 4 ? plat::GetU32(node->Data + at) : 0;
}

// Cell record (0xA4, 0xD0) fields.
constexpr size_t kCellLeftMarginAt = 4;
constexpr size_t kCellRightMarginAt = 6;
constexpr size_t kCellBorderByteAt = 10;
constexpr size_t kCellFlagsAt = 11;
constexpr size_t kCellBorderWordAt = 12;
constexpr size_t kCellBackgroundIndexAt = 16;
constexpr uint8_t kCellWideBorders = 0x02;      // the border word holds the widths
constexpr uint8_t kCellCoveredByColumns = 0x04;  // the position belongs to another cell's column span
constexpr uint8_t kCellCoveredByRows = 0x08;     // the position belongs to another cell's row span
constexpr uint8_t kCellMiddle = 0x20;
constexpr uint8_t kCellBottom = 0x80;

struct CellFields {
  uint8_t Row = 0;
  uint8_t Column = 0;
  uint16_t LeftMargin = 0;   // twips from the table's left edge
  uint16_t RightMargin = 0;
  uint8_t Flags = 0;
  uint8_t RowSpan = 1;       // at least 1
  uint8_t ColumnSpan = 1;
  uint16_t BackgroundIndex = 0;
  // Border widths in pixels.
  unsigned Top = 0, Right = 0, Bottom = 0, Left = 0;
};

inline CellFields ReadCellFields(const CDRecordNode* cell) {
  CellFields f;
  f.Row = NodeU8(cell, kTableCellRowAt);
  f.Column = NodeU8(cell, kTableCellColumnAt);
  f.LeftMargin = NodeU16(cell, kCellLeftMarginAt);
  f.RightMargin = NodeU16(cell, kCellRightMarginAt);
  f.Flags = NodeU8(cell, kCellFlagsAt);
  const uint8_t rows = NodeU8(cell, kTableCellRowSpanAt), columns = NodeU8(cell, kTableCellColumnSpanAt);
  f.RowSpan = rows != 0 ? rows : 1;
  f.ColumnSpan = columns != 0 ? columns : 1;
  f.BackgroundIndex = NodeU16(cell, kCellBackgroundIndexAt);
  if ((f.Flags & kCellWideBorders) != 0) {
    const uint16_t w = NodeU16(cell, kCellBorderWordAt);
    f.Left = w & 0xF;
    f.Right = (w >> 4) & 0xF;
    f.Top = (w >> 8) & 0xF;
    f.Bottom = (w >> 12) & 0xF;
  } else {
    const uint8_t b = NodeU8(cell, kCellBorderByteAt);
    f.Left = b & 0x3;
    f.Right = (b >> 2) & 0x3;
    f.Top = (b >> 4) & 0x3;
    f.Bottom = (b >> 6) & 0x3;
  }
  return f;
}

// The border class key of four widths (top, right, bottom, left): one digit each while all are
// below 10, else the numbers joined by "-", so that no two width sets share a key.
inline void BorderClassKey(const CellFields& f, char (&key)[kBorderClassKeySize]) {
  const bool wide = f.Top > 9 || f.Right > 9 || f.Bottom > 9 || f.Left > 9;
  std::snprintf(key, sizeof key, wide ? "%u-%u-%u-%u" : "%u%u%u%u", f.Top & 0xF, f.Right & 0xF, f.Bottom & 0xF,
                f.Left & 0xF);
}

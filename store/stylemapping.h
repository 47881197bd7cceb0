// Style mappings of an item: HTML that replaces text of a given font when the item is rendered. An
// item keeps two lists; the HTML writer fills list 1 with the markup it made for each font and
// reuses it for later runs of that font; nothing adds to list 0.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kStyleOpenTextSize = 128;   // at most 127 bytes and a terminator
constexpr size_t kStyleCloseTextSize = 32;   // at most 31 bytes and a terminator
constexpr uint16_t kStyleMappingByCaller = 0x0004;
constexpr uint16_t kStyleMappingInternal = 0x0010;

// One node of a style-mapping list; the item owns its nodes (made with new).
struct _StyleMapping_Info {
  uint32_t FontID = 0;  // the four FONTID bytes read as a little-endian word
  char OpenText[kStyleOpenTextSize] = {};
  char CloseText[kStyleCloseTextSize] = {};
  uint16_t Flags = 0;
  _StyleMapping_Info* Next = nullptr;
};

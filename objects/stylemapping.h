// Style mappings of an item: HTML that replaces text of a given font when the item is rendered.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kStyleOpenTextSize = 128;   // at most 127 bytes and a terminator
constexpr size_t kStyleCloseTextSize = 32;   // at most 31 bytes and a terminator
constexpr uint16_t kStyleMappingByCaller = 0x0004;
constexpr uint16_t kStyleMappingInternal = 0x0010;

// One node of a style-mapping list; the item owns its nodes (made with new).
struct _StyleMapping_Info {
  uint32_t FontID = 0;
  char OpenText[kStyleOpenTextSize] = {};
  char CloseText[kStyleCloseTextSize] = {};
  uint16_t Flags = 0;
  _StyleMapping_Info* Next = nullptr;
};

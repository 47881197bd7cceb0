// Little-endian field access on byte buffers: on-disk forms are packed and little-endian, and
// record fields are never read through unaligned pointer casts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plat {

inline uint16_t GetU16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t GetU32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline void PutU16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}
// An IEEE double, as number items hold it.
inline double GetF64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  const uint64_t bits = static_cast<uint64_t>(GetU32(b)) | (static_cast<uint64_t>(GetU32(b + 4)) << 32);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline void PutF64(void* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  auto* b = static_cast<uint8_t*>(p);
  PutU32(b, static_cast<uint32_t>(bits));
  PutU32(b + 4, static_cast<uint32_t>(bits >> 32));
}

}  // namespace plat

// On-disk structure conversion. The on-disk form of every structure is its packed little-endian
// layout; the host form of this port is the same bytes, so a conversion copies the bytes the two
// layouts share and zero-fills the rest. Each type's canonical length comes from one table, which
// tests can override to reach the paths where the host size and the canonical length differ.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

constexpr uint16_t kOdsWord = 0;    // a 16-bit word (also the data-type word of an item value)
constexpr uint16_t kOdsDword = 1;   // a 32-bit word

// Canonical length of an on-disk type; 0 when the platform does not know the type.
uint16_t OdsLength(uint16_t type);
// Reads one structure of the type from its canonical bytes (srcAvail bytes readable) into a host
// structure of dstSize bytes. Returns the canonical bytes consumed; 0 when the type is unknown or the
// source holds fewer bytes than its canonical length (dst is then left untouched).
size_t OdsRead(const void* src, size_t srcAvail, uint16_t type, void* dst, size_t dstSize);
// Writes one host structure of srcSize bytes as the type's canonical bytes into dst (dstCap bytes of
// room). Returns the canonical bytes written; 0 when the type is unknown or dst has too little room.
size_t OdsWrite(const void* src, size_t srcSize, uint16_t type, void* dst, size_t dstCap);

// Test helpers: give a type another canonical length, and undo all such changes.
void OdsOverrideLength(uint16_t type, uint16_t length);
void OdsClearOverrides();

}  // namespace plat

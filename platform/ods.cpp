/*
 * Copies records between their on-disk bytes and host structures whose sizes may differ. Reading
 * and writing both ask OdsLength for the canonical length of the type, copy the bytes the two
 * sides share and zero whatever is left of the destination. An override set at run time, kept in a
 * mutex-guarded map, wins over the constant table. A result of 0 means that nothing was copied.
 */
#include "platform/ods.h"

#include <cstring>
#include <map>
#include <mutex>

namespace plat {
namespace {

struct OdsRow {
  uint16_t type;
  uint16_t length;
};

// Canonical lengths of the on-disk types the engine converts. Record types: the fixed part of the
// record, header included. Types 115 and 116 have no host structure; their canonical part is taken
// as a word-form record header.
constexpr OdsRow kOdsLengths[] = {
    {0, 2},     {1, 4},     {15, 8},    {33, 40},   {58, 36},   {68, 12},   {72, 6},    {97, 44},
    {109, 2},   {110, 70},  {111, 4},   {112, 34},  {113, 8},   {114, 24},  {115, 4},
    {116, 4},   {117, 43},  {118, 36},  {119, 6},   {162, 38},  {163, 18},  {164, 6},
    {165, 6},   {166, 28},  {167, 22},  {168, 22},  {169, 16},  {170, 16},  {171, 10},
    {172, 10},  {173, 10},  {174, 288}, {175, 8},   {176, 14},  {177, 18},  {178, 6},
    {188, 44},  {218, 18},  {219, 8},   {230, 12},  {231, 2},   {237, 16},  {308, 12},
    {340, 22},  {342, 20},  {343, 28},  {344, 42},  {345, 18},  {346, 42},  {350, 50},
    {358, 14},  {359, 6},   {360, 28},  {379, 48},  {407, 42},  {466, 42},  {482, 12},
    {492, 6},   {493, 6},   {508, 8},   {515, 24},  {541, 10},  {554, 16},  {555, 6},
    {556, 8},   {559, 10},  {560, 16},  {561, 12},  {564, 8},   {565, 8},   {566, 12},
    {577, 6},   {578, 6},   {579, 4},   {580, 4},   {581, 14},  {582, 4},   {583, 140},
    {610, 14},  {611, 62},  {615, 32},  {620, 270}, {621, 46},  {622, 42},  {623, 10},
    {626, 24},  {627, 50},  {628, 36},  {629, 12},  {631, 26},  {632, 34},  {633, 30},
    {636, 36},  {637, 32},  {639, 20},  {640, 44},  {645, 8},   {646, 58},  {672, 80},
    {674, 116}, {675, 14},
    {695, 18},  {705, 28},  {706, 10},  {708, 26},  {719, 108}, {722, 42},  {728, 28},
    {742, 14},  {756, 26},  {765, 6},   {766, 6},   {767, 28},  {808, 18},  {809, 72},
    {810, 90},  {816, 64},  {818, 158}, {822, 44},  {833, 156}, {834, 10},  {835, 24},
    {836, 18},  {847, 16},  {848, 28},  {849, 62},  {857, 48},  {909, 16},  {912, 32},
};

// A function-local static is built on first use, so a call made during another file's static
// initialization still finds a live mutex.
std::mutex& OverrideLock() {
  static std::mutex m;
  return m;
}
std::map<uint16_t, uint16_t>& Overrides() {
  static std::map<uint16_t, uint16_t> o;
  return o;
}

}  // namespace

uint16_t OdsLength(uint16_t type) {
  {
    // The lock covers the map alone; the table below is constant and can be read without it.
    std::lock_guard<std::mutex> g(OverrideLock());
    const auto it = Overrides().find(type);
    if (it != Overrides().end()) return it->second;
  }
  // A linear scan, so rows need no order; were a type listed twice, the first row would win.
  for (const auto& row : kOdsLengths)
    if (row.type == type) return row.length;
  return 0;
}

size_t OdsRead(const void* src, size_t srcAvail, uint16_t type, void* dst, size_t dstSize) {
  const size_t canonical = OdsLength(type);
  if (canonical == 0 || src == nullptr || dst == nullptr || srcAvail < canonical) return 0;
  // For type 33 (40 bytes), a 48-byte destination gets 40 bytes and 8 zeros, while a 32-byte one
  // gets the first 32.
  const size_t shared = canonical < dstSize ? canonical : dstSize;
  std::memmove(dst, src, shared);
  if (dstSize > shared) std::memset(static_cast<uint8_t*>(dst) + shared, 0, dstSize - shared);
  // The canonical length is returned even when dst took fewer bytes, so it measures the record in
  // src, not the bytes stored.
  return canonical;
}

size_t OdsWrite(const void* src, size_t srcSize, uint16_t type, void* dst, size_t dstCap) {
  const size_t canonical = OdsLength(type);
  if (canonical == 0 || src == nullptr || dst == nullptr || dstCap < canonical) return 0;
  const size_t shared = canonical < srcSize ? canonical : srcSize;
  std::memmove(dst, src, shared);
  // A source shorter than the record must not leave old bytes in dst: for type 33, a 36-byte
  // source is followed by 4 zeros.
  if (canonical > shared) std::memset(static_cast<uint8_t*>(dst) + shared, 0, canonical - shared);
  return canonical;
}

// Replaces any earlier override of the type. A length of 0 makes OdsRead and OdsWrite refuse the
// type, even one in the table.
void OdsOverrideLength(uint16_t type, uint16_t length) {
  std::lock_guard<std::mutex> g(OverrideLock());
  Overrides()[type] = length;
}

void OdsClearOverrides() {
  std::lock_guard<std::mutex> g(OverrideLock());
  Overrides().clear();
}

}  // namespace plat

// A test export filter: writes the text of a .CD file as lines of plain text, one line per
// paragraph. Loaded by the engine through the platform's module loader, as an editor filter is.
//
// The filter text selects a failing mode: "fail" answers the filter's own status 0x4101 (with its
// own text), and a .CD file that cannot be read answers 0x4102.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/modules.h"

namespace {

constexpr uint16_t kAskedToFail = 0x4101;
constexpr uint16_t kCannotRead = 0x4102;
constexpr uint16_t kCannotWrite = 0x4103;

uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t piece[4096];
  size_t n = 0;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) bytes->insert(bytes->end(), piece, piece + n);
  std::fclose(f);
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) uint16_t TavloFilterEntry(plat::FilterContext* context,
                                                                            uint16_t function, uint32_t,
                                                                            const char* filterText, const char* path) {
  if (context == nullptr || function != plat::kFilterConvert || path == nullptr) return kCannotRead;
  if (filterText != nullptr && std::strstr(filterText, "fail") != nullptr) return kAskedToFail;
  std::vector<uint8_t> cd;
  if (memchr(context->FileName, 0, sizeof context->FileName) == nullptr || !ReadFile(context->FileName, &cd) ||
      cd.size() < 2 || Word(cd, 0) != 1)
    return kCannotRead;

  std::string text;
  bool lineOpen = false;
  size_t at = 2;
  while (at + 2 <= cd.size()) {
    const uint8_t high = cd[at + 1];
    uint16_t signature = 0;
    size_t length = 0;
    size_t header = 0;
    if (high == 0xFF) {  // word form
      if (at + 4 > cd.size()) return kCannotRead;
      signature = Word(cd, at);
      length = Word(cd, at + 2);
      header = 4;
    } else if (high == 0x00) {  // long form
      if (at + 6 > cd.size()) return kCannotRead;
      signature = Word(cd, at);
      length = Word(cd, at + 2) | (static_cast<size_t>(Word(cd, at + 4)) << 16);
      header = 6;
    } else {  // byte form
      signature = cd[at];
      length = high;
      header = 2;
    }
    if (length < header || at + length > cd.size()) return kCannotRead;
    if (signature == 0xFF85 && length >= 8) {
      text.append(reinterpret_cast<const char*>(cd.data() + at + 8), length - 8);
      lineOpen = true;
    } else if (signature == 0x81) {
      text.push_back('\n');
      lineOpen = false;
    }
    at += length + (length & 1u);
  }
  if (lineOpen) text.push_back('\n');

  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return kCannotWrite;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && written ? 0 : kCannotWrite;
}

extern "C" __attribute__((visibility("default"))) size_t TavloFilterStatusText(uint16_t status, char* buffer,
                                                                               size_t capacity) {
  const char* text = nullptr;
  switch (status) {
    case kAskedToFail: text = "The text export filter was asked to fail"; break;
    case kCannotRead: text = "The text export filter cannot read the .CD file"; break;
    case kCannotWrite: text = "The text export filter cannot write the text file"; break;
    default: return 0;
  }
  const int n = std::snprintf(buffer, capacity, "%s", text);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

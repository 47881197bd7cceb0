// A test import filter for GIF pictures (its module name holds "IGIF", as the editor's GIF filter's
// does): writes a .CD file that holds the data-type word, a picture record and a bitmap header with
// the GIF's width and height, into the file the context names, and leaves that name in the context.
// Loaded by the engine through the platform's module loader.
//
// The filter text selects a failing mode: "fail" answers the filter's own status 0x4201 (with its
// own text); "unterminated" succeeds but leaves a name field without a terminator; "badgraphic"
// writes a picture record of the wrong length. A file that is not a GIF answers 0x4202.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/modules.h"

namespace {

constexpr uint16_t kAskedToFail = 0x4201;
constexpr uint16_t kNotGif = 0x4202;
constexpr uint16_t kCannotWrite = 0x4203;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) uint16_t TavloFilterEntry(plat::FilterContext* context,
                                                                            uint16_t function, uint32_t,
                                                                            const char* filterText, const char* path) {
  if (context == nullptr || function != plat::kFilterConvert || path == nullptr) return kNotGif;
  const char* mode = filterText != nullptr ? filterText : "";
  if (std::strstr(mode, "fail") != nullptr) return kAskedToFail;

  uint8_t gif[10] = {};
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return kNotGif;
  const size_t got = std::fread(gif, 1, sizeof gif, in);
  std::fclose(in);
  if (got < sizeof gif || std::memcmp(gif, "GIF8", 4) != 0) return kNotGif;

  uint8_t cd[2 + 28 + 38] = {};
  Put16(cd, 1);
  uint8_t* graphic = cd + 2;  // long form: signature word, length double word
  Put16(graphic, 0x0099);
  Put16(graphic + 2, std::strstr(mode, "badgraphic") != nullptr ? 20 : 28);
  graphic[24] = 1;  // version
  uint8_t* bitmap = graphic + 28;
  Put16(bitmap, 0x0095);
  Put16(bitmap + 2, 38);
  std::memcpy(bitmap + 22, gif + 6, 2);  // width
  std::memcpy(bitmap + 24, gif + 8, 2);  // height
  Put16(bitmap + 26, 8);
  Put16(bitmap + 28, 1);
  Put16(bitmap + 30, 8);

  if (std::memchr(context->FileName, 0, sizeof context->FileName) == nullptr) return kCannotWrite;
  std::FILE* out = std::fopen(context->FileName, "wb");
  if (out == nullptr) return kCannotWrite;
  const bool written = std::fwrite(cd, 1, sizeof cd, out) == sizeof cd;
  if (std::fclose(out) != 0 || !written) return kCannotWrite;
  if (std::strstr(mode, "unterminated") != nullptr) std::memset(context->FileName, 'x', sizeof context->FileName);
  return 0;
}

extern "C" __attribute__((visibility("default"))) size_t TavloFilterStatusText(uint16_t status, char* buffer,
                                                                               size_t capacity) {
  const char* text = nullptr;
  switch (status) {
    case kAskedToFail: text = "The GIF import filter was asked to fail"; break;
    case kNotGif: text = "The GIF import filter found no GIF picture"; break;
    case kCannotWrite: text = "The GIF import filter cannot write the .CD file"; break;
    default: return 0;
  }
  const int n = std::snprintf(buffer, capacity, "%s", text);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

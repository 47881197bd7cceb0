#include "store/partimages.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "store/base64.h"

namespace {

// The icons are our own small GIF89a pictures (a palette of up to four colours, the first white and
// transparent), kept as base64 text so that a part can be written without encoding anything.
constexpr const char* kCollapseGif[] = {
    "R0lGODlhEAAQAIEAAP///wAAAAAAoAAAACH5BAEAAAAALAAAAAAQABAAAAIchI+py80C3YFR0tou",
    "XnqnLmSaM5KUBJzoyrZAAQA7",
};
constexpr const char* kTabletabGif[] = {
    "R0lGODlhCgAJAIEAAP///wAAAAAAoICAgCH5BAEAAAAALAAAAAAKAAkAAAIRjI8xy2vdHnRqDjkx",
    "1BH4DxYAOw==",
};
constexpr const char* kCheckedGif[] = {
    "R0lGODlhBwAHAIEAAP///wAAAAAAoAAAACH5BAEAAAAALAAAAAAHAAcAAAIOjG8CKwaq3FsOgrQe",
    "QgUAOw==",
};
constexpr const char* kUncheckedGif[] = {
    "R0lGODlhBwAHAIEAAP///wAAAAAAAAAAACH5BAEAAAAALAAAAAAHAAcAAAIMjG+gmgu9IAvuoVMA",
    "ADs=",
};
constexpr const char* kDoclinkGif[] = {
    "R0lGODlhDAAOAIEAAP///wAAAAAAoAAAACH5BAEAAAAALAAAAAAMAA4AAAIejI8Hy20NwRO0Uhmi",
    "y9ZizUzd9YDfSGZmCbJaAhsFADs=",
};
constexpr const char* kViewlinkGif[] = {
    "R0lGODlhDAAOAIEAAP///wAAAAAAoAAAACH5BAEAAAAALAAAAAAMAA4AAAIijI8Hy20tGnii2joD",
    "lI9Fp11XtoElQ4lYt3yo5nGw9CZ2AQA7",
};
constexpr const char* kDblinkGif[] = {
    "R0lGODlhDAAOAIEAAP///wAAAAAAoAAAACH5BAEAAAAALAAAAAAMAA4AAAIejI8Hy20NwRO0UhmA",
    "tTi67C3Tdo1kF6KhualeAhsFADs=",
};
constexpr const char* kAnchorlinkGif[] = {
    "R0lGODlhDAAOAIEAAP///wAAAAAAoAAAACH5BAEAAAAALAAAAAAMAA4AAAIhjI8Hy20NhAtMWLte",
    "k0zXCXEZtYFlR37ocrWAB43xlNQFADs=",
};

#define TAVLO_ICON_LINES(table) table, std::size(table)

// Rows in the order of BuiltInIcon.
constexpr BuiltInIcon_Info kBuiltInIcons[kBuiltInIconCount] = {
    {"collapse.gif", "<_a_collapse>", 16, 16, TAVLO_ICON_LINES(kCollapseGif)},
    {"tabletab.gif", "<_a_tabletab>", 10, 9, TAVLO_ICON_LINES(kTabletabGif)},
    {"checked.gif", "<_a_checked>", 7, 7, TAVLO_ICON_LINES(kCheckedGif)},
    {"unchecked.gif", "<_a_unchecked>", 7, 7, TAVLO_ICON_LINES(kUncheckedGif)},
    {"doclink.gif", "<_a_doclink>", 12, 14, TAVLO_ICON_LINES(kDoclinkGif)},
    {"viewlink.gif", "<_a_viewlink>", 12, 14, TAVLO_ICON_LINES(kViewlinkGif)},
    {"dblink.gif", "<_a_dblink>", 12, 14, TAVLO_ICON_LINES(kDblinkGif)},
    {"anchorlink.gif", "<_an_anchorlink>", 12, 14, TAVLO_ICON_LINES(kAnchorlinkGif)},
};

#undef TAVLO_ICON_LINES

}  // namespace

const BuiltInIcon_Info* GetBuiltInIcon(uint16_t icon) {
  return icon < kBuiltInIconCount ? &kBuiltInIcons[icon] : nullptr;
}

std::string BuiltInIconBase64(uint16_t icon, std::string_view lineEnd) {
  const BuiltInIcon_Info* row = GetBuiltInIcon(icon);
  std::string text;
  if (row == nullptr) return text;
  for (size_t i = 0; i < row->LineCount; ++i) {
    text += row->Base64Lines[i];
    text += lineEnd;
  }
  return text;
}

std::vector<uint8_t> BuiltInIconBytes(uint16_t icon) {
  const std::string text = BuiltInIconBase64(icon, {});
  std::vector<uint8_t> bytes(Base64DecodedCapacity(static_cast<uint32_t>(text.size())));
  const uint32_t n = Base64Decode(text.data(), bytes.data(), bytes.size(), static_cast<uint32_t>(text.size()));
  bytes.resize(n);
  return bytes;
}

size_t FormatPictureContentId(char* out, size_t cap, bool jpeg, uint16_t instance, uint32_t offset,
                              const char* boundaryKey) {
  if (out == nullptr || cap == 0) return 0;
  out[0] = '\0';
  if (boundaryKey == nullptr) return 0;
  const int n = std::snprintf(out, cap, "_%d_%.6u%.6lx%.16s", jpeg ? 2 : 1, static_cast<unsigned>(instance),
                              static_cast<unsigned long>(offset), boundaryKey);
  if (n < 0 || static_cast<size_t>(n) >= cap) {
    out[0] = '\0';
    return 0;
  }
  for (int i = 0; i < n; ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
  return static_cast<size_t>(n);
}

std::string CleanImageResourceName(std::string_view name) {
  std::string clean;
  for (char c : name) {
    if (c == '|') break;
    if (c == '\r' || c == '\n' || c == '\0') continue;
    clean += c == '\\' || c == '/' ? '_' : c;
  }
  return clean;
}

std::string StoredPictureContentId(std::string_view attachmentName, const char* boundaryKey) {
  if (boundaryKey == nullptr || boundaryKey[0] == '\0') return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id = "_f_";
  for (const char c : attachmentName) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z') {
      id += static_cast<char>(b - 'A' + 'a');
    } else if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == '-') {
      id += c;
    } else {
      id += '_';
      id += kHex[b >> 4];
      id += kHex[b & 15];
    }
  }
  id += '_';
  id.append(boundaryKey, strnlen(boundaryKey, 16));
  return id;
}

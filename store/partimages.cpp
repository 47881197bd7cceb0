/*
 * Keeps small icons as base64 text, forms the identifiers that pictures are named by, and works
 * out which embedded pictures of a record list hold the same bytes. PictureParts_Info::Build walks
 * the graphics, finds each one's header with EmbeddedPictureHeader, hashes the segments behind it
 * through PictureBytes and confirms equal hashes byte by byte. What remains is a list of repeats
 * sorted by place, which Find searches for CarrierOf and Repeats. Build also drops the shown
 * marks, so it has to run before MarkShown and Shown are used.
 */
#include "store/partimages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <random>
#include <string_view>

#include "platform/bytes.h"
#include "platform/lmbcs.h"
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

// Gives the two initialisers Base64Lines and LineCount from one name, so the count follows the
// table when lines are added. std::size needs the array itself and would not compile for a plain
// pointer.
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

// Because lineEnd also follows the last line, an empty lineEnd yields the unbroken text that
// BuiltInIconBytes decodes.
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

// The vector is first sized to the decoder's capacity and then cut to the count really decoded, so
// padding leaves no stray bytes at the end.
std::vector<uint8_t> BuiltInIconBytes(uint16_t icon) {
  const std::string text = BuiltInIconBase64(icon, {});
  std::vector<uint8_t> bytes(Base64DecodedCapacity(static_cast<uint32_t>(text.size())));
  const uint32_t n = Base64Decode(text.data(), bytes.data(), bytes.size(), static_cast<uint32_t>(text.size()));
  bytes.resize(n);
  return bytes;
}

// For a JPEG with instance 3, offset 0x1A2B and key "0123456789abcdef" the text is
// "_2_000003001A2B0123456789ABCDEF", 31 characters, so cap must be at least 32. Six digits are a
// minimum: an offset above 0xFFFFFF takes up to eight, which makes 33 characters the longest
// result.
size_t FormatPictureContentId(char* out, size_t cap, bool jpeg, uint16_t instance, uint32_t offset,
                              const char* boundaryKey) {
  if (out == nullptr || cap == 0) return 0;
  out[0] = '\0';
  if (boundaryKey == nullptr) return 0;
  const int n = std::snprintf(out, cap, "_%d_%.6u%.6lx%.16s", jpeg ? 2 : 1, static_cast<unsigned>(instance),
                              static_cast<unsigned long>(offset), boundaryKey);
  // snprintf returns the length the whole text needs, so n equal to cap already means that the
  // last character was lost to the NUL. A cut identifier would match no part, so the buffer is
  // emptied instead.
  if (n < 0 || static_cast<size_t>(n) >= cap) {
    out[0] = '\0';
    return 0;
  }
  // The cast to unsigned char matters: toupper is undefined for a negative char value.
  for (int i = 0; i < n; ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
  return static_cast<size_t>(n);
}

// For example, "a\b/c.gif|x" becomes "a_b_c.gif". Separators are replaced byte by byte, and a name
// that starts with '|' gives an empty result.
std::string CleanImageResourceName(std::string_view name) {
  std::string clean;
  for (char c : name) {
    if (c == '|') break;
    if (c == '\r' || c == '\n' || c == '\0') continue;
    clean += c == '\\' || c == '/' ? '_' : c;
  }
  return clean;
}

// With the key "0123456789ABCDEF", "My Pic.GIF" becomes "_f_my_20pic.gif_0123456789ABCDEF":
// letters are lowered and the space, 0x20, is written as "_20".
std::string StoredPictureContentId(std::string_view attachmentName, const char* boundaryKey) {
  if (boundaryKey == nullptr || boundaryKey[0] == '\0') return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id = "_f_";
  // A byte of a character of two or three bytes (a Shift-JIS trail byte, say) is written in hex, never
  // as a letter: two names that the note tells apart never meet in one identifier.
  size_t within = 0;  // bytes of the current character still to come
  for (size_t at = 0; at < attachmentName.size(); ++at) {
    const char c = attachmentName[at];
    const auto b = static_cast<unsigned char>(c);
    if (within == 0) within = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(attachmentName.data()) + at,
                                                    attachmentName.size() - at);
    const bool alone = within == 1;
    --within;
    if (!alone) {
      id += '_';
      id += kHex[b >> 4];
      id += kHex[b & 15];
    } else if (b >= 'A' && b <= 'Z') {
      id += static_cast<char>(b - 'A' + 'a');
    } else if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == '-') {
      id += c;
    } else {
      // An underscore in the name comes here as well and turns into "_5F", so it cannot be taken
      // for the start of an escape.
      id += '_';
      id += kHex[b >> 4];
      id += kHex[b & 15];
    }
  }
  id += '_';
  // strnlen takes at most 16 characters and stops at the NUL of a shorter key, so nothing behind
  // the key is read.
  id.append(boundaryKey, strnlen(boundaryKey, 16));
  return id;
}

// ---------------------------------------------------------------------------------------------
// Pictures carried once

namespace {

// Puts the instance in the high half, so that places sort by instance and then by offset: instance
// 2 with offset 0x10 gives 0x0000000200000010. The cast has to come before the shift, since a
// 16-bit value promoted to int cannot be shifted by 32. CarrierOf takes the two halves apart
// again.
uint64_t PlaceKey(uint16_t instance, uint32_t offset) { return static_cast<uint64_t>(instance) << 32 | offset; }

// One picture a graphic embeds, as the index reads it.
struct IndexedPicture {
  uint64_t Place;
  // Points into the record list and is not owned; it is needed only while Build runs.
  const CDRecordNode* Header;
  uint64_t Hash;
  uint64_t Size;  // bytes of the picture
  bool Jpeg;
};

// The bytes of a picture, segment by segment.
class PictureBytes {
 public:
  // Reading starts at the record right behind the header. The first record that is not an image
  // segment ends the picture.
  explicit PictureBytes(const CDRecordNode* header) : node_(header->Next) { Settle(); }
  // The bytes of the current segment not read yet; empty at the end.
  std::string_view Piece() const {
    // Settle has already passed over used-up and empty segments, so an empty piece can only mean
    // the end, and callers use it as their stop sign.
    if (node_ == nullptr) return {};
    return {reinterpret_cast<const char*>(node_->Data) + kImageSegmentDataAt + used_,
            ImageSegmentDataSize(node_) - used_};
  }
  // n may not exceed the size of the current piece, because used_ counts within one segment and is
  // not carried over into the next.
  void Skip(size_t n) {
    used_ += static_cast<uint32_t>(n);
    Settle();
  }

 private:
  // On a segment with bytes left, or at the end (no node).
  void Settle() {
    // A loop rather than a single step, because several segments without data may follow one
    // another. used_ starts again at 0 for each segment.
    while (node_ != nullptr && node_->Signature == kSigImageSegment && used_ >= ImageSegmentDataSize(node_)) {
      node_ = node_->Next;
      used_ = 0;
    }
    if (node_ != nullptr && node_->Signature != kSigImageSegment) node_ = nullptr;
  }
  const CDRecordNode* node_;
  uint32_t used_ = 0;
};

// A seed of the process's own: a sender who would make many pictures meet in one hash cannot know it.
uint64_t HashSeed() {
  // Drawn once, at the first call, and the same from then on, so hashes can be compared within one
  // process. They differ between runs and must not be stored.
  static const uint64_t seed = [] {
    uint64_t drawn = reinterpret_cast<uintptr_t>(&drawn);  // where no device is there, the stack's place
    try {
      std::random_device device;
      drawn = static_cast<uint64_t>(device()) << 32 | device();
    } catch (...) {
    }
    return drawn ^ 0xCBF29CE484222325ull;
  }();
  return seed;
}

// Folds the bytes in one after another in FNV-1a fashion, without regard to where segments end, so
// a picture split differently gets the same hash. Size stays 0 when no segment holds data, which
// Build uses to leave the picture out.
void HashPicture(IndexedPicture* picture) {
  uint64_t hash = HashSeed();
  uint64_t size = 0;
  for (PictureBytes bytes(picture->Header);;) {
    const std::string_view piece = bytes.Piece();
    if (piece.empty()) break;
    for (const char c : piece) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    size += piece.size();
    bytes.Skip(piece.size());
  }
  picture->Hash = hash;
  picture->Size = size;
}

// The two pictures may be split differently, so each round compares only the shorter of the two
// pieces. With first segments of 100 and 60 bytes it compares 60, then sets the remaining 40
// against the other picture's next segment. They are equal only if both end in the same round.
bool SameBytes(const CDRecordNode* a, const CDRecordNode* b) {
  PictureBytes left(a), right(b);
  for (;;) {
    const std::string_view x = left.Piece(), y = right.Piece();
    if (x.empty() || y.empty()) return x.empty() && y.empty();
    const size_t n = std::min(x.size(), y.size());
    if (std::memcmp(x.data(), y.data(), n) != 0) return false;
    left.Skip(n);
    right.Skip(n);
  }
}

}  // namespace

uint64_t SeededBytesHash(std::string_view bytes) {
  uint64_t hash = HashSeed();
  for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
  return hash;
}

const CDRecordNode* EmbeddedPictureHeader(const CDRecordList_Info* list, const CDRecordNode* graphic) {
  const CDRecordNode* header = nullptr;
  for (const CDRecordNode* node = NextCDRecord(list, graphic); node != nullptr; node = NextCDRecord(list, node)) {
    if (node->Signature == kSigEnd || node->Signature == kSigTextRun || node->Signature == kSigBidiTextRun ||
        node->Signature == kSigGraphic)
      break;
    // Does not stop at the first header, since a later one replaces it. If the last header turns
    // out unusable, the result is null and no earlier one is tried.
    if (node->Signature == kSigImageHeader) header = node;
  }
  // The length is checked before the four bytes of the data size are read, so a short header
  // record is not read past its end.
  if (header == nullptr || header->Data == nullptr || header->Length < kImageHeaderDataSize + 4 ||
      plat::GetU32(header->Data + kImageHeaderDataSize) == 0)
    return nullptr;
  return header;
}

// May be called again for another list, as both the repeats and the shown marks start empty. A
// null list counts as one without pictures. When memory runs out the repeats are cleared, so each
// graphic then carries its own picture.
RTStatus PictureParts_Info::Build(const CDRecordList_Info* list) {
  repeats_.clear();
  shown_.clear();
  if (list == nullptr) return kRTOk;
  try {
    std::vector<IndexedPicture> pictures;
    for (const CDRecordNode* node = NextCDRecord(list, nullptr); node != nullptr; node = NextCDRecord(list, node)) {
      if (node->Signature != kSigGraphic) continue;
      // A graphic without the extra block has no place to name, so it is left out of the index.
      const GraphicExtra* extra = GraphicExtraOf(node);
      const CDRecordNode* header = extra != nullptr ? EmbeddedPictureHeader(list, node) : nullptr;
      if (header == nullptr) continue;
      IndexedPicture picture{PlaceKey(extra->Instance, extra->Offset), header, 0, 0,
                             header->Length >= kImageHeaderType + 2 &&
                                 plat::GetU16(header->Data + kImageHeaderType) == kImageTypeJPEG};
      HashPicture(&picture);
      // A header without bytes makes no part to carry.
      if (picture.Size != 0) pictures.push_back(picture);
    }
    // Open addressing over the distinct pictures, at most half full; a slot holds the first picture
    // of its bytes.
    size_t capacity = 16;
    while (capacity < 2 * pictures.size()) capacity *= 2;
    // Marks a free slot and cannot be mistaken for a picture's index. The capacity is a power of
    // two, so masking with capacity - 1 replaces the modulo; 9 pictures, for example, need 18
    // slots and get 32. As free slots always remain, the probe below ends.
    constexpr uint32_t kEmpty = UINT32_MAX;
    std::vector<uint32_t> slots(capacity, kEmpty);
    for (uint32_t i = 0; i < pictures.size(); ++i) {
      const IndexedPicture& picture = pictures[i];
      // Probes slot by slot and wraps at the end of the table. Only a picture that matches none
      // before it takes a slot, so a carrier is never itself a repeat and a single lookup finds
      // it.
      for (size_t at = picture.Hash & (capacity - 1);; at = (at + 1) & (capacity - 1)) {
        if (slots[at] == kEmpty) {
          slots[at] = i;
          break;
        }
        const IndexedPicture& first = pictures[slots[at]];
        // The cheap comparisons come first and SameBytes decides, so two different pictures with
        // one hash stay apart. Equal bytes with different type flags also stay apart, because the
        // type is part of the identifier.
        if (first.Hash == picture.Hash && first.Size == picture.Size && first.Jpeg == picture.Jpeg &&
            SameBytes(first.Header, picture.Header)) {
          // A graphic may be indexed at a place of its own only once.
          if (first.Place != picture.Place) repeats_.push_back({picture.Place, first.Place});
          break;
        }
      }
    }
    // Find searches by halves and depends on this order.
    std::sort(repeats_.begin(), repeats_.end(), [](const Repeat& a, const Repeat& b) { return a.Place < b.Place; });
  } catch (const std::bad_alloc&) {
    repeats_.clear();
    return kRTNoMemory;
  }
  return kRTOk;
}

// The pointer returned leads into repeats_ and is valid only until the next Build.
const PictureParts_Info::Repeat* PictureParts_Info::Find(uint64_t place) const {
  const auto at = std::lower_bound(repeats_.begin(), repeats_.end(), place,
                                   [](const Repeat& r, uint64_t p) { return r.Place < p; });
  return at != repeats_.end() && at->Place == place ? &*at : nullptr;
}

// Both outputs are written in either case, so the caller need not preset them.
void PictureParts_Info::CarrierOf(uint16_t instance, uint32_t offset, uint16_t* carrierInstance,
                                  uint32_t* carrierOffset) const {
  const Repeat* repeat = Find(PlaceKey(instance, offset));
  *carrierInstance = repeat != nullptr ? static_cast<uint16_t>(repeat->Carrier >> 32) : instance;
  *carrierOffset = repeat != nullptr ? static_cast<uint32_t>(repeat->Carrier) : offset;
}

// A graphic without an extra block is never a repeat, since Build did not index it.
bool PictureParts_Info::Repeats(const CDRecordNode* graphic) const {
  const GraphicExtra* extra = GraphicExtraOf(graphic);
  return extra != nullptr && Find(PlaceKey(extra->Instance, extra->Offset)) != nullptr;
}

// Marking a place twice has no further effect. The place should come from CarrierOf, because Shown
// looks up a graphic by its own place and a mark on a repeat would not reach its carrier.
void PictureParts_Info::MarkShown(uint16_t instance, uint32_t offset) {
  try {
    shown_.insert(PlaceKey(instance, offset));
  } catch (const std::bad_alloc&) {
    // A place not marked leaves its part out; the rendering of the place is unchanged.
  }
}

bool PictureParts_Info::Shown(const CDRecordNode* graphic) const {
  const GraphicExtra* extra = GraphicExtraOf(graphic);
  return extra != nullptr && shown_.count(PlaceKey(extra->Instance, extra->Offset)) != 0;
}

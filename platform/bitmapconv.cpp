#include "platform/bitmapconv.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/bytes.h"
#include "platform/gifwriter.h"

namespace plat {
namespace {

constexpr uint16_t kHeader = 0x0095;
constexpr uint16_t kSegment = 0x0096;
constexpr uint16_t kColors = 0x0097;
constexpr uint16_t kPatterns = 0x0098;
constexpr uint16_t kTransparency = 0x00C5;
constexpr uint32_t kHeaderSize = 38;
constexpr uint32_t kSegmentLinesAt = 14;
constexpr uint32_t kSegmentSizeAt = 16;
constexpr uint32_t kSegmentDataAt = 18;
constexpr uint32_t kTableAt = 6;
constexpr uint32_t kPatternEntrySize = 24;
constexpr size_t kPatternPixels = 8;

// A pattern's colour indexes at 8 bits a pixel: the first 8 bytes of its 24-byte entry (the other 16
// hold leftovers in the editor's files and mean nothing here).
using Pattern = std::array<uint8_t, kPatternPixels>;

// One segment: its scan lines and where its run-length data lies in Context::Runs.
struct Segment {
  uint16_t Lines = 0;
  size_t At = 0;
  size_t Size = 0;
};

struct Context {
  bool HaveHeader = false;
  uint32_t Width = 0, Height = 0;
  uint16_t ColorCount = 0;
  uint16_t PatternCount = 0;
  std::vector<uint8_t> Runs;      // the segments' run-length data, in the order fed
  std::vector<Segment> Segments;
  std::vector<uint8_t> Colors;    // RGB triples
  std::vector<Pattern> Patterns;
  int Transparent = -1;
  // A BMP file is decoded when it is fed: its pixels wait here as RGBA, ready for the GIF writer (an
  // alpha below 128 where the file's alpha mask makes the pixel transparent, 255 everywhere else).
  bool FromFile = false;
  bool FedRecords = false;
  std::vector<uint8_t> Rgba;
};

std::mutex gLock;
std::map<BitmapConverter, std::unique_ptr<Context>> gContexts;
BitmapConverter gNextId = 1;

Context* Find(BitmapConverter id) {
  auto it = gContexts.find(id);
  return it == gContexts.end() ? nullptr : it->second.get();
}

Status FeedInto(Context* c, uint16_t signature, const uint8_t* r, uint32_t length) {
  switch (signature) {
    case kHeader:
      if (length < kHeaderSize) return kErrBitmapDamaged;
      if (GetU16(r + 26) != 8 || GetU16(r + 28) != 1 || GetU16(r + 30) != 8) return kErrNotSupported;
      c->HaveHeader = true;
      c->Width = GetU16(r + 22);
      c->Height = GetU16(r + 24);
      c->ColorCount = GetU16(r + 34);
      c->PatternCount = GetU16(r + 36);
      if (c->Width == 0 || c->Height == 0 || c->ColorCount > 256) return kErrBitmapDamaged;
      return kOK;
    case kSegment: {
      // The data size counts the data alone, not the 18 bytes before it.
      if (length < kSegmentDataAt) return kErrBitmapDamaged;
      const uint16_t size = GetU16(r + kSegmentSizeAt);
      if (size > length - kSegmentDataAt) return kErrBitmapDamaged;
      c->Segments.push_back({GetU16(r + kSegmentLinesAt), c->Runs.size(), size});
      c->Runs.insert(c->Runs.end(), r + kSegmentDataAt, r + kSegmentDataAt + size);
      return kOK;
    }
    case kColors: {
      if (length < kTableAt) return kErrBitmapDamaged;
      const uint32_t n = (length - kTableAt) / 3 * 3;
      c->Colors.assign(r + kTableAt, r + kTableAt + n);
      return kOK;
    }
    case kPatterns: {
      if (length < kTableAt) return kErrBitmapDamaged;
      c->Patterns.clear();
      for (uint32_t at = kTableAt; length - at >= kPatternEntrySize; at += kPatternEntrySize) {
        Pattern p;
        std::copy_n(r + at, p.size(), p.begin());
        c->Patterns.push_back(p);
      }
      return kOK;
    }
    case kTransparency: {
      if (length < kTableAt + 2) return kErrBitmapDamaged;
      c->Transparent = GetU16(r + kTableAt);
      return (length - kTableAt) / 2 > 1 ? kErrBitmapTransparency : kOK;
    }
    default:
      return kErrBadArgument;
  }
}

// ---------------------------------------------------------------------------------------------
// BMP files: the 14-byte file header ("BM", the pixels' offset at 10), then the core header (12 bytes:
// 16-bit width and height, planes, bits per pixel; 3-byte palette entries) or an info header of 40
// bytes or more (32-bit signed width and height, planes at 26, bits per pixel at 28, compression at
// 30, colours used at 46; 4-byte palette entries). With bit fields the red, green and blue masks lie
// at file offset 54 (behind a 40-byte header, or inside a longer one), the alpha mask at 66 in a header
// of 56 bytes or more. Rows are padded to 4 bytes, bottom-up unless the height is negative.

constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpCoreHeaderSize = 12;
constexpr uint32_t kBmpInfoHeaderSize = 40;
constexpr uint32_t kBmpAlphaMaskHeaderSize = 56;
constexpr uint32_t kBmpMasksAt = 54;
constexpr uint32_t kBmpAlphaMaskAt = 66;
constexpr uint32_t kBmpCompressionNone = 0;
constexpr uint32_t kBmpCompressionBitFields = 3;
constexpr int64_t kBmpMaxSide = 0xFFFF;  // the picture's sides are 16-bit words in the rich text

// One colour channel of a bit-field pixel, scaled to 8 bits; an empty mask gives `absent`.
struct Channel {
  uint32_t Mask = 0;
  int Shift = 0;
  uint32_t Max = 0;
  uint8_t Take(uint32_t pixel, uint8_t absent) const {
    if (Mask == 0) return absent;
    return static_cast<uint8_t>(uint64_t{(pixel & Mask) >> Shift} * 255u / Max);
  }
};

Channel ChannelOf(uint32_t mask) {
  Channel c;
  if (mask == 0) return c;
  c.Mask = mask;
  while (((mask >> c.Shift) & 1u) == 0) ++c.Shift;
  c.Max = mask >> c.Shift;
  return c;
}

// Decodes a BMP file's bytes into the context's RGBA pixels. Every offset and length the file states
// is checked against the bytes given before it is read.
Status DecodeBmpFile(const uint8_t* f, uint32_t n, Context* c) {
  if (n < kBmpFileHeaderSize + kBmpCoreHeaderSize || f[0] != 'B' || f[1] != 'M') return kErrBitmapDamaged;
  const uint32_t pixelsAt = GetU32(f + 10);
  const uint32_t headerSize = GetU32(f + kBmpFileHeaderSize);
  if (headerSize > n - kBmpFileHeaderSize) return kErrBitmapDamaged;
  const uint8_t* h = f + kBmpFileHeaderSize;
  int64_t width = 0, height = 0;
  uint16_t planes = 0, bits = 0;
  uint32_t compression = kBmpCompressionNone, colorsUsed = 0, entrySize = 4;
  if (headerSize == kBmpCoreHeaderSize) {
    width = GetU16(h + 4);
    height = GetU16(h + 6);
    planes = GetU16(h + 8);
    bits = GetU16(h + 10);
    entrySize = 3;
  } else if (headerSize >= kBmpInfoHeaderSize) {
    width = static_cast<int32_t>(GetU32(h + 4));
    height = static_cast<int32_t>(GetU32(h + 8));
    planes = GetU16(h + 12);
    bits = GetU16(h + 14);
    compression = GetU32(h + 16);
    colorsUsed = GetU32(h + 32);
  } else {
    return kErrNotSupported;
  }
  if (compression != kBmpCompressionNone && compression != kBmpCompressionBitFields) return kErrBitmapCompressed;
  if (bits == 16) return kErrNotSupported;
  if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) return kErrBitmapDamaged;
  if (compression == kBmpCompressionBitFields && bits != 32) return kErrBitmapDamaged;
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > kBmpMaxSide || height > kBmpMaxSide ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kBitmapMaxPixels)
    return kErrBitmapDamaged;

  // The palette (up to 8 bits a pixel) or the bit-field masks.
  uint64_t paletteAt = kBmpFileHeaderSize + uint64_t{headerSize};
  Channel red = ChannelOf(0x00FF0000), green = ChannelOf(0x0000FF00), blue = ChannelOf(0x000000FF), alpha;
  if (compression == kBmpCompressionBitFields) {
    if (kBmpMasksAt + 12 > n) return kErrBitmapDamaged;
    red = ChannelOf(GetU32(f + kBmpMasksAt));
    green = ChannelOf(GetU32(f + kBmpMasksAt + 4));
    blue = ChannelOf(GetU32(f + kBmpMasksAt + 8));
    if (headerSize >= kBmpAlphaMaskHeaderSize) alpha = ChannelOf(GetU32(f + kBmpAlphaMaskAt));
    if (headerSize == kBmpInfoHeaderSize) paletteAt += 12;
  }
  const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  if (pixelsAt < paletteAt || pixelsAt + stride * static_cast<uint64_t>(height) > n) return kErrBitmapDamaged;
  uint32_t paletteCount = 0;
  if (bits <= 8) {
    // The core header states no count: its palette is what lies between the header and the pixels.
    const uint64_t between = (pixelsAt - paletteAt) / entrySize;
    paletteCount = headerSize == kBmpCoreHeaderSize ? static_cast<uint32_t>(std::min<uint64_t>(between, 1u << bits))
                   : colorsUsed != 0                ? colorsUsed
                                                    : 1u << bits;
    if (paletteCount > 1u << bits || paletteAt + uint64_t{paletteCount} * entrySize > n) return kErrBitmapDamaged;
  }

  const auto w = static_cast<uint32_t>(width);
  const auto lines = static_cast<uint32_t>(height);
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * lines * 4);
  bool anyAlpha = false;
  for (uint32_t y = 0; y < lines; ++y) {
    const uint8_t* row = f + pixelsAt + stride * (topDown ? y : lines - 1 - y);
    uint8_t* out = rgba.data() + static_cast<size_t>(y) * w * 4;
    for (uint32_t x = 0; x < w; ++x, out += 4) {
      out[3] = 255;
      if (bits <= 8) {
        uint32_t index = 0;
        if (bits == 8) index = row[x];
        else if (bits == 4) index = (row[x / 2] >> ((x & 1u) != 0 ? 0 : 4)) & 0x0Fu;
        else index = (row[x / 8] >> (7 - (x & 7u))) & 0x01u;
        if (index >= paletteCount) return kErrBitmapDamaged;
        const uint8_t* entry = f + paletteAt + uint64_t{index} * entrySize;
        out[0] = entry[2];
        out[1] = entry[1];
        out[2] = entry[0];
      } else if (bits == 24) {
        out[0] = row[x * 3 + 2];
        out[1] = row[x * 3 + 1];
        out[2] = row[x * 3];
      } else {
        const uint32_t pixel = GetU32(row + x * 4);
        out[0] = red.Take(pixel, 0);
        out[1] = green.Take(pixel, 0);
        out[2] = blue.Take(pixel, 0);
        out[3] = alpha.Take(pixel, 255);
        anyAlpha = anyAlpha || out[3] != 0;
      }
    }
  }
  // Writers that leave the alpha bits at 0 mean an opaque picture, not an invisible one.
  if (alpha.Mask != 0 && !anyAlpha)
    for (size_t p = 3; p < rgba.size(); p += 4) rgba[p] = 255;
  c->Width = w;
  c->Height = lines;
  c->Rgba = std::move(rgba);
  c->FromFile = true;
  return kOK;
}

// One segment's run-length codes, appended to *pixels: exactly `count` colour indexes, the code that
// gives the last of them ending on the data's last byte. A run may cross the end of a scan line (lines
// are `width` indexes, never padded, and no code marks their ends); a run that would pass the
// segment's pixels, a code after its last pixel or cut short by the data's end, or a pattern the table
// lacks is a damaged bitmap, never an overrun.
bool DecodeSegment(const uint8_t* d, size_t size, size_t count, const std::vector<Pattern>& patterns,
                   std::vector<uint8_t>* pixels) {
  const size_t end = pixels->size() + count;
  size_t i = 0;
  while (i < size) {
    if (pixels->size() == end) return false;  // codes past the segment's last pixel
    const uint8_t code = d[i];
    const size_t low = code & 0x3Fu;
    switch (code >> 6) {
      case 0:  // literal: `low` indexes follow
        if (low > size - i - 1 || low > end - pixels->size()) return false;
        pixels->insert(pixels->end(), d + i + 1, d + i + 1 + low);
        i += 1 + low;
        break;
      case 3:  // short repeat: the next byte, `low` times
        if (size - i < 2 || low > end - pixels->size()) return false;
        pixels->insert(pixels->end(), low, d[i + 1]);
        i += 2;
        break;
      default: {  // 01 pattern run, 10 long repeat: a 14-bit big-endian count and a third byte
        if (size - i < 3) return false;
        const size_t n = low << 8 | d[i + 1];
        const uint8_t third = d[i + 2];
        i += 3;
        if ((code >> 6) == 2) {
          if (n > end - pixels->size()) return false;
          pixels->insert(pixels->end(), n, third);
          break;
        }
        // 8 x n pixels of the pattern's eight indexes, from its first at the run's first pixel.
        if (third >= patterns.size() || n * kPatternPixels > end - pixels->size()) return false;
        const Pattern& p = patterns[third];
        for (size_t k = 0; k < n; ++k) pixels->insert(pixels->end(), p.begin(), p.end());
        break;
      }
    }
  }
  return pixels->size() == end;
}

// The colour indexes of the picture; false unless every segment gives exactly its lines' pixels and
// the segments' lines add up to the height.
bool Decode(const Context& c, std::vector<uint8_t>* pixels) {
  uint64_t lines = 0;
  for (const Segment& s : c.Segments) lines += s.Lines;
  if (lines != c.Height) return false;
  // A pattern index is good when both the header's count and the table hold it.
  const std::vector<Pattern> patterns(c.Patterns.begin(),
                                      c.Patterns.begin() + std::min<size_t>(c.PatternCount, c.Patterns.size()));
  pixels->reserve(static_cast<size_t>(c.Width) * c.Height);
  for (const Segment& s : c.Segments)
    if (!DecodeSegment(c.Runs.data() + s.At, s.Size, static_cast<size_t>(s.Lines) * c.Width, patterns, pixels))
      return false;
  return true;
}

// The GIF of the decoded colour indexes. The bitmap's colour table is the palette as it is (at most
// 256 entries, so nothing is reduced or searched for), and its transparent entry stays transparent. An
// index past the table is a damaged bitmap.
Status EncodeIndexes(const Context& c, const std::vector<uint8_t>& indexes, std::vector<uint8_t>* gif) {
  const size_t entries = std::min<size_t>(c.ColorCount, c.Colors.size() / 3);
  for (const uint8_t index : indexes)
    if (index >= entries) return kErrBitmapDamaged;
  std::vector<GifColour> palette(entries);
  for (size_t e = 0; e < entries; ++e) palette[e] = {c.Colors[e * 3], c.Colors[e * 3 + 1], c.Colors[e * 3 + 2]};
  return WriteIndexedGif(c.Width, c.Height, palette, c.Transparent, indexes, gif) ? kOK : kErrBitmapDamaged;
}

// The context *place names, or a new one when it is 0 (the lock is held).
Context* FindOrCreate(BitmapConverter* place) {
  if (*place != 0) return Find(*place);
  auto fresh = std::make_unique<Context>();
  Context* c = fresh.get();
  gContexts.emplace(gNextId, std::move(fresh));
  *place = gNextId++;
  return c;
}

}  // namespace

Status BitmapConverterFeed(BitmapConverter* place, uint16_t signature, const uint8_t* record, uint32_t length) {
  if (place == nullptr || record == nullptr) return kErrBadArgument;
  std::lock_guard<std::mutex> lock(gLock);
  Context* c = FindOrCreate(place);
  if (c == nullptr) return kErrBadHandle;
  if (c->FromFile) return kErrBadArgument;
  c->FedRecords = true;
  return FeedInto(c, signature, record, length);
}

Status BitmapConverterFeedFile(BitmapConverter* place, const uint8_t* file, uint32_t length) {
  if (place == nullptr || file == nullptr) return kErrBadArgument;
  std::lock_guard<std::mutex> lock(gLock);
  Context* c = FindOrCreate(place);
  if (c == nullptr) return kErrBadHandle;
  if (c->FromFile || c->FedRecords) return kErrBadArgument;
  return DecodeBmpFile(file, length, c);
}

Status BitmapConverterRun(BitmapConverter context, uint32_t, uint32_t, BitmapOutputRoutine routine, void* user) {
  if (routine == nullptr) return kErrBadArgument;
  std::vector<uint8_t> gif;
  {
    std::lock_guard<std::mutex> lock(gLock);
    const Context* c = Find(context);
    if (c == nullptr) return kErrBadHandle;
    if (c->FromFile) {
      if (!WriteRgbaAsGif(c->Rgba.data(), c->Rgba.size(), c->Width, c->Height, &gif)) return kErrBitmapDamaged;
    } else {
      if (!c->HaveHeader || static_cast<uint64_t>(c->Width) * c->Height > kBitmapMaxPixels) return kErrBitmapDamaged;
      std::vector<uint8_t> indexes;
      if (!Decode(*c, &indexes)) return kErrBitmapDamaged;
      if (Status st = EncodeIndexes(*c, indexes, &gif)) return st;
    }
  }
  return routine(user, gif.data(), static_cast<uint32_t>(gif.size()), nullptr);
}

Status BitmapConverterFree(BitmapConverter* place) {
  if (place == nullptr) return kErrBadArgument;
  std::lock_guard<std::mutex> lock(gLock);
  if (gContexts.erase(*place) == 0) return kErrBadHandle;
  *place = 0;
  return kOK;
}

size_t BitmapConverterCount() {
  std::lock_guard<std::mutex> lock(gLock);
  return gContexts.size();
}

}  // namespace plat

#include "platform/bitmapconv.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/bytes.h"
#include "platform/magick.h"

namespace plat {
namespace {

constexpr uint16_t kHeader = 0x0095;
constexpr uint16_t kSegment = 0x0096;
constexpr uint16_t kColors = 0x0097;
constexpr uint16_t kPatterns = 0x0098;
constexpr uint16_t kTransparency = 0x00C5;
constexpr uint32_t kHeaderSize = 38;
constexpr uint32_t kSegmentDataAt = 18;
constexpr uint32_t kTableAt = 6;
constexpr uint32_t kMaxPixels = 16u * 1024u * 1024u;

struct Context {
  bool HaveHeader = false;
  uint32_t Width = 0, Height = 0;
  uint16_t ColorCount = 0;
  std::vector<uint8_t> Runs;      // the segments' run-length data, in order
  std::vector<uint8_t> Colors;    // RGB triples
  std::vector<uint8_t> Patterns;  // 3-byte entries
  int Transparent = -1;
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
      if (c->Width == 0 || c->Height == 0 || c->ColorCount > 256) return kErrBitmapDamaged;
      return kOK;
    case kSegment: {
      if (length < kSegmentDataAt) return kErrBitmapDamaged;
      const uint16_t size = GetU16(r + 16);
      if (size > length - kSegmentDataAt) return kErrBitmapDamaged;
      c->Runs.insert(c->Runs.end(), r + kSegmentDataAt, r + kSegmentDataAt + size);
      return kOK;
    }
    case kColors:
    case kPatterns: {
      if (length < kTableAt) return kErrBitmapDamaged;
      std::vector<uint8_t>& table = signature == kColors ? c->Colors : c->Patterns;
      const uint32_t n = (length - kTableAt) / 3 * 3;
      table.assign(r + kTableAt, r + kTableAt + n);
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

// The colour indexes of the picture; false when the runs do not give exactly its pixels.
bool Decode(const Context& c, std::vector<uint8_t>* pixels) {
  const size_t total = static_cast<size_t>(c.Width) * c.Height;
  pixels->reserve(total);
  const std::vector<uint8_t>& d = c.Runs;
  size_t i = 0;
  while (i < d.size()) {
    const uint8_t code = d[i];
    const unsigned form = code >> 6;
    size_t count;
    uint8_t fill = 0;
    if (form == 0) {
      count = code & 0x3F;
      if (i + 1 + count > d.size() || pixels->size() + count > total) return false;
      pixels->insert(pixels->end(), d.begin() + static_cast<long>(i) + 1, d.begin() + static_cast<long>(i + 1 + count));
      i += 1 + count;
      continue;
    }
    if (form == 3) {
      if (i + 2 > d.size()) return false;
      count = code & 0x3F;
      fill = d[i + 1];
      i += 2;
    } else {
      if (i + 3 > d.size()) return false;
      count = static_cast<size_t>(code) | (static_cast<size_t>(d[i + 1] & 0x3F) << 8);
      fill = d[i + 2];
      if (form == 1) {
        if (static_cast<size_t>(fill) * 3 + 3 > c.Patterns.size()) return false;
        fill = c.Patterns[static_cast<size_t>(fill) * 3];
      }
      i += 3;
    }
    if (pixels->size() + count > total) return false;
    pixels->insert(pixels->end(), count, fill);
  }
  return pixels->size() == total;
}

// The GIF of the decoded picture, encoded by MagickCore.
Status Encode(const Context& c, const std::vector<uint8_t>& indexes, std::vector<uint8_t>* gif) {
  std::vector<uint8_t> rgba(indexes.size() * 4);
  for (size_t p = 0; p < indexes.size(); ++p) {
    const size_t e = indexes[p];
    if (e >= c.ColorCount || e * 3 + 3 > c.Colors.size()) return kErrBitmapDamaged;
    rgba[p * 4] = c.Colors[e * 3];
    rgba[p * 4 + 1] = c.Colors[e * 3 + 1];
    rgba[p * 4 + 2] = c.Colors[e * 3 + 2];
    rgba[p * 4 + 3] = static_cast<int>(e) == c.Transparent ? 0 : 255;
  }
  Status status = kErrBitmapDamaged;
  // Loaded and set up once per process, on the first picture, and never torn down here: the
  // library's other users in the process may be drawing at this moment.
  const MagickApi* m = Magick();
  if (m == nullptr) return kErrNotSupported;
  ExceptionInfo* exception = m->AcquireExceptionInfo();
  Image* image = m->ConstituteImage(c.Width, c.Height, "RGBA", CharPixel, rgba.data(), exception);
  if (image != nullptr) {
    if (c.Transparent < 0) m->SetImageAlphaChannel(image, DeactivateAlphaChannel);
    ImageInfo* info = m->CloneImageInfo(nullptr);
    m->CopyMagickString(info->magick, "GIF", MaxTextExtent);
    m->CopyMagickString(image->magick, "GIF", MaxTextExtent);
    m->CopyMagickString(image->filename, "bitmap.gif", MaxTextExtent);
    size_t length = 0;
    auto* bytes = static_cast<uint8_t*>(m->ImageToBlob(info, image, &length, exception));
    if (bytes != nullptr && length > 0) {
      gif->assign(bytes, bytes + length);
      status = kOK;
    }
    if (bytes != nullptr) m->RelinquishMagickMemory(bytes);
    m->DestroyImageInfo(info);
    m->DestroyImage(image);
  }
  m->DestroyExceptionInfo(exception);
  return status;
}

}  // namespace

Status BitmapConverterFeed(BitmapConverter* place, uint16_t signature, const uint8_t* record, uint32_t length) {
  if (place == nullptr || record == nullptr) return kErrBadArgument;
  std::lock_guard<std::mutex> lock(gLock);
  Context* c = nullptr;
  if (*place == 0) {
    auto fresh = std::make_unique<Context>();
    c = fresh.get();
    *place = gNextId++;
    gContexts.emplace(*place, std::move(fresh));
  } else {
    c = Find(*place);
    if (c == nullptr) return kErrBadHandle;
  }
  return FeedInto(c, signature, record, length);
}

Status BitmapConverterRun(BitmapConverter context, uint32_t, uint32_t, BitmapOutputRoutine routine, void* user) {
  if (routine == nullptr) return kErrBadArgument;
  std::vector<uint8_t> gif;
  {
    std::lock_guard<std::mutex> lock(gLock);
    const Context* c = Find(context);
    if (c == nullptr) return kErrBadHandle;
    if (!c->HaveHeader || static_cast<uint64_t>(c->Width) * c->Height > kMaxPixels) return kErrBitmapDamaged;
    std::vector<uint8_t> indexes;
    if (!Decode(*c, &indexes)) return kErrBitmapDamaged;
    if (Status st = Encode(*c, indexes, &gif)) return st;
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

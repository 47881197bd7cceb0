// Captioned file-type icons: a built-in (or the caller's) icon, its canvas enlarged for the caption,
// the caption drawn from glyphs the font engine keeps (platform/captionfont.h; by MagickCore where
// that cannot be had), delivered as GIF bytes. MagickCore is loaded and set up once per process, on
// first use (EnsureMagickCore), and each icon of the table decoded once; each call holds the library
// lock.
#include <cstdio>
#include <map>
#include <cstring>
#include <strings.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "images/images.h"
#include "platform/bytes.h"
#include "platform/captionfont.h"
#include "platform/gifwriter.h"
#include "platform/magick.h"
#include "store/base64.h"
#include "store/librarylock.h"

namespace {

constexpr size_t kMaxIconPath = 256;
constexpr const char* kLargeBackground = "rgba(255,255,255,0)";
constexpr const char* kSmallBackground = "rgba(239,239,239,0)";
constexpr int kAnnotateGifFontSize = 10;
// Families that the callers ask for are often not installed; these are, with fonts-liberation or the
// library's own default set.
constexpr const char* kFallbackFamilies[] = {"Liberation Sans", "DejaVu Sans"};

// The first entry of the set (from `first` to its null slot) whose name is the extension; null when
// none is (an empty extension matches nothing).
const char* FindIcon(size_t first, std::string_view ext) {
  if (ext.empty()) return nullptr;
  for (size_t i = first + 1; i < kFileIconSlots && FileIconTable[i] != nullptr; ++i)
    if (strncasecmp(FileIconTable[i], ext.data(), ext.size()) == 0 && FileIconTable[i][ext.size()] == ',') return FileIconTable[i];
  return nullptr;
}

// The part of the caption after its last '.', empty when it has none.
std::string_view CaptionExtension(const char* caption) {
  const char* dot = std::strrchr(caption, '.');
  return dot == nullptr ? std::string_view() : std::string_view(dot + 1);
}

// Inline icon text from outside reaches the library only when its bytes are a GIF, PNG or JPEG
// picture: the inline reader would otherwise hand them to whatever coder their bytes name.
bool InlinePictureIsSafe(const char* text) {
  const char* comma = std::strchr(text, ',');
  if (comma == nullptr) return false;
  char head[16] = {};
  uint8_t bytes[12] = {};
  std::strncpy(head, comma + 1, sizeof head - 1);
  const uint32_t n = Base64Decode(head, bytes, sizeof bytes, static_cast<uint32_t>(std::strlen(head)));
  if (n >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0)) return true;
  if (n >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) return true;
  return n >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// The icons of the table as the library decoded them, one copy each, kept while this library is
// loaded and freed with it: a host that loads and unloads the library loses nothing. Every caller
// holds the library lock, which guards the table.
class DecodedIcons {
 public:
  DecodedIcons() = default;
  DecodedIcons(const DecodedIcons&) = delete;
  DecodedIcons& operator=(const DecodedIcons&) = delete;
  ~DecodedIcons() {
    for (const auto& [text, image] : images_) api_->DestroyImage(image);
  }
  const Image* Find(const char* text) const {
    const auto found = images_.find(text);
    return found != images_.end() ? found->second : nullptr;
  }
  // Takes the copy; a copy that cannot be kept is freed.
  void Keep(const plat::MagickApi* api, const char* text, Image* image) {
    try {
      images_.emplace(text, image);
    } catch (...) {
      api->DestroyImage(image);
      throw;
    }
    api_ = api;
  }

 private:
  const plat::MagickApi* api_ = nullptr;
  std::map<const char*, Image*> images_;
};

DecodedIcons& Decoded() {
  static DecodedIcons icons;
  return icons;
}

// One call's library state, released in reverse order whatever path the call takes.
class MagickCall {
 public:
  // Without the library every call fails (MissingDelegateError) and touches nothing.
  MagickCall() : api_(EnsureMagickCore()) {
    if (api_ == nullptr) return;
    exception_ = api_->AcquireExceptionInfo();
    info_ = api_->CloneImageInfo(nullptr);
    api_->CopyMagickString(info_->filename, "default.gif", MaxTextExtent);
  }
  ~MagickCall() {
    if (api_ == nullptr) return;
    if (image_ != nullptr) api_->DestroyImage(image_);
    api_->DestroyImageInfo(info_);
    api_->DestroyExceptionInfo(exception_);
  }
  MagickCall(const MagickCall&) = delete;
  MagickCall& operator=(const MagickCall&) = delete;

  // Reads an icon text; true when a picture came back. A failed read leaves no exception behind when
  // a later one succeeds.
  bool Read(const char* text) {
    if (api_ == nullptr || text == nullptr) return false;
    Image* image = api_->ReadInlineImage(info_, text, exception_);
    if (image == nullptr) return false;
    api_->ClearMagickException(exception_);
    image_ = image;
    return true;
  }

  // Reads an icon of the table: each is decoded once and copied for every caption after that.
  bool ReadTableIcon(const char* text) {
    if (api_ == nullptr || text == nullptr) return false;
    const Image* decoded = Decoded().Find(text);
    if (decoded == nullptr) {
      if (!Read(text)) return false;
      Image* kept = api_->CloneImage(image_, 0, 0, MagickTrue, exception_);
      if (kept != nullptr) Decoded().Keep(api_, text, kept);
      return true;
    }
    Image* image = api_->CloneImage(decoded, 0, 0, MagickTrue, exception_);
    if (image == nullptr) return false;
    image_ = image;
    return true;
  }

  int Error() const {
    if (api_ == nullptr) return static_cast<int>(MissingDelegateError);
    return exception_->severity >= ErrorException ? static_cast<int>(exception_->severity) : 0;
  }

  // The family to draw with: the asked one when the library knows it, else an installed one.
  // The library answers an unknown family with another one ("fixed"), which then draws nothing.
  // The fonts the library knows do not change while the process runs: each family asked for is looked
  // up once (every caller holds the library lock, which guards the table).
  std::string DrawableFamily(const char* wanted) const {
    static std::map<std::string, std::string, std::less<>> chosen;
    const std::string_view key = wanted != nullptr ? wanted : "";
    if (const auto found = chosen.find(key); found != chosen.end()) return found->second;
    std::string family = LookUpFamily(wanted);
    chosen.emplace(key, family);
    return family;
  }

  std::string LookUpFamily(const char* wanted) const {
    const auto known = [this](const char* family) {
      const TypeInfo* type = api_->GetTypeInfoByFamily(family, AnyStyle, AnyStretch, 0, exception_);
      return type != nullptr && type->family != nullptr && api_->LocaleCompare(type->family, family) == 0;
    };
    if (wanted != nullptr && known(wanted)) return wanted;
    for (const char* family : kFallbackFamilies)
      if (known(family)) return family;
    return {};
  }

  // The font file the library draws the family with; empty when it names none. Looked up once a
  // family, as the family is.
  std::string FontFile(const std::string& family) const {
    static std::map<std::string, std::string, std::less<>> files;
    if (const auto found = files.find(family); found != files.end()) return found->second;
    const TypeInfo* type =
        family.empty() ? nullptr : api_->GetTypeInfoByFamily(family.c_str(), AnyStyle, AnyStretch, 0, exception_);
    std::string file = type != nullptr && type->glyphs != nullptr ? type->glyphs : "";
    files.emplace(family, file);
    return file;
  }

  // The caption drawn by the font engine itself, blended into the picture's pixels as they are
  // written: its mask and the place of the mask's top left corner.
  void Keep(plat::CaptionMask mask, ssize_t x, ssize_t y) {
    mask_ = std::move(mask);
    maskX_ = x;
    maskY_ = y;
  }

  // Width and height of the caption in whole pixels; false when the library cannot measure it.
  bool Measure(const char* caption, const std::string& family, int fontSize, size_t* width, size_t* height) {
    DrawInfo* draw = api_->CloneDrawInfo(info_, nullptr);
    api_->CloneString(&draw->text, caption);
    if (!family.empty()) api_->CloneString(&draw->family, family.c_str());
    draw->pointsize = fontSize;
    TypeMetric metrics{};
    const bool ok = api_->GetTypeMetrics(image_, draw, &metrics) != MagickFalse;
    api_->DestroyDrawInfo(draw);
    *width = metrics.width > 0 ? static_cast<size_t>(metrics.width) : 0;
    *height = metrics.height > 0 ? static_cast<size_t>(metrics.height) : 0;
    return ok;
  }

  void SetBackground(const char* colour) {
    PixelPacket pixel{};
    if (api_->QueryColorDatabase(colour, &pixel, exception_) == MagickFalse) return;
    info_->background_color = pixel;
    image_->background_color = pixel;
  }

  // Adds columns (width) or rows (height) at x / y; false when the splice failed.
  bool Splice(size_t width, size_t height, ssize_t x, ssize_t y) {
    if (width == 0 && height == 0) return true;
    RectangleInfo geometry{width, height, x, y};
    Image* spliced = api_->SpliceImage(image_, &geometry, exception_);
    if (spliced == nullptr) return false;
    api_->InheritException(exception_, &spliced->exception);
    api_->DestroyImage(image_);
    image_ = spliced;
    return true;
  }

  // Draws an MVG primitive with settings that carry nothing else (text in the settings leaks).
  bool Draw(const std::string& primitive) {
    DrawInfo* draw = api_->CloneDrawInfo(info_, nullptr);
    api_->CloneString(&draw->primitive, primitive.c_str());
    api_->DrawImage(image_, draw);
    api_->DestroyDrawInfo(draw);
    api_->InheritException(exception_, &image_->exception);
    return Error() == 0;
  }

  // The picture as GIF bytes. Its colours are those of the icon, the caption's ink and the background:
  // they are the palette as they are, read from the pixels, never searched for by the library's
  // quantiser (whose colour cache is cleared for every picture it writes: 128 MB of memory each time).
  bool Gif(std::vector<uint8_t>* gif) {
    const size_t width = image_->columns;
    const size_t height = image_->rows;
    if (width == 0 || height == 0 || width > 65535 || height > 65535) return false;
    std::vector<uint8_t> rgba(width * height * 4);
    if (api_->ExportImagePixels(image_, 0, 0, width, height, "RGBA", CharPixel, rgba.data(), exception_) == MagickFalse)
      return false;
    BlendCaption(&rgba, width, height);
    return plat::WriteRgbaAsGif(rgba.data(), rgba.size(), static_cast<uint32_t>(width), static_cast<uint32_t>(height), gif);
  }

  // Black ink of the kept mask over the pixels: each pixel's coverage laid over what is there.
  void BlendCaption(std::vector<uint8_t>* rgba, size_t width, size_t height) const {
    for (int my = 0; my < mask_.Height; ++my) {
      const ssize_t y = maskY_ + my;
      if (y < 0 || static_cast<size_t>(y) >= height) continue;
      for (int mx = 0; mx < mask_.Width; ++mx) {
        const ssize_t x = maskX_ + mx;
        const unsigned c = mask_.Coverage[static_cast<size_t>(my) * mask_.Width + mx];
        if (c == 0 || x < 0 || static_cast<size_t>(x) >= width) continue;
        uint8_t* px = rgba->data() + (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4;
        const unsigned below = px[3] * (255 - c) / 255;  // what shows of the pixel under the ink
        const unsigned alpha = c + below;
        for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(alpha == 0 ? 0 : (px[i] * below + alpha / 2) / alpha);
        px[3] = static_cast<uint8_t>(alpha);
      }
    }
  }

  const plat::MagickApi* Api() const { return api_; }
  ImageInfo* Info() { return info_; }
  Image* Picture() { return image_; }

 private:
  const plat::MagickApi* api_;
  ExceptionInfo* exception_ = nullptr;
  ImageInfo* info_ = nullptr;
  Image* image_ = nullptr;
  plat::CaptionMask mask_;
  ssize_t maskX_ = 0;
  ssize_t maskY_ = 0;
};

// The caption between MVG single quotes, quotes and backslashes escaped. Drawn text is not expanded
// by the library ('%' escapes and '@' files stay literal), so nothing else needs escaping.
std::string QuotedCaption(const char* caption) {
  std::string out = "'";
  for (const char* p = caption; *p != '\0'; ++p) {
    if (*p == '\'' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "'";
}

struct CaptionRequest {
  const char* Caption;
  bool Large;
  int FontSize;
  const char* Family;      // asked for; replaced by an installed one when unknown
  const char* Background;  // null: the set's own
};

// Steps 4 to 7 of both functions on a read icon: measure, enlarge, draw. The library's error number,
// or 0.
int CaptionIcon(MagickCall* call, const CaptionRequest& r) {
  if (call->Error() != 0) return call->Error();
  Image* image = call->Picture();
  const size_t w = image->columns;
  const size_t h = image->rows;
  const std::string family = call->DrawableFamily(r.Family);
  size_t tw = 0, th = 0;
  // The font engine draws the caption from glyphs it keeps; the library draws it only where the
  // engine cannot be had.
  plat::CaptionMask mask;
  const std::string font = call->FontFile(family);
  const bool own = !font.empty() && plat::RenderCaption(font.c_str(), r.FontSize, r.Caption, &mask);
  if (own) {
    tw = static_cast<size_t>(mask.Width);
    th = static_cast<size_t>(mask.Height);
  } else {
    call->Measure(r.Caption, family, r.FontSize, &tw, &th);
  }
  call->Api()->SetImageOption(call->Info(), "gravity", r.Large ? "South" : "East");
  if (r.Large) {
    call->SetBackground(kLargeBackground);
    if (w < tw + 6) {
      const size_t total = tw + 6 - w;
      const size_t right = total >> 1;
      if (!call->Splice(right, 0, static_cast<ssize_t>(w), 0) || !call->Splice(total - right, 0, 0, 0))
        return call->Error() != 0 ? call->Error() : static_cast<int>(ResourceLimitError);
    }
    if (r.Background != nullptr) call->SetBackground(r.Background);
    if (!call->Splice(0, r.Background != nullptr ? th : th + 2, 0, static_cast<ssize_t>(h)))
      return call->Error() != 0 ? call->Error() : static_cast<int>(ResourceLimitError);
  } else {
    call->SetBackground(r.Background != nullptr ? r.Background : kSmallBackground);
    if (!call->Splice(tw + 3, 0, static_cast<ssize_t>(w), 0))
      return call->Error() != 0 ? call->Error() : static_cast<int>(ResourceLimitError);
  }
  if (own) {
    // Where the library's gravity would put it: beside the icon, centred on its height (small); under
    // it, centred on the canvas (large).
    const auto columns = static_cast<ssize_t>(call->Picture()->columns);
    const auto rows = static_cast<ssize_t>(call->Picture()->rows);
    const auto width = static_cast<ssize_t>(tw), height = static_cast<ssize_t>(th);
    const ssize_t x = r.Large ? (columns - width) / 2 + 1 : static_cast<ssize_t>(w) + 3;
    const ssize_t y = r.Large ? rows - height - (r.Background != nullptr ? 0 : 1) : (rows - height) / 2 - 1;
    call->Keep(std::move(mask), x, y);
    return call->Error();
  }
  char head[160];
  std::snprintf(head, sizeof head, "gravity %s font-family '%s' font-size %d text %u,-1 ", r.Large ? "South" : "West",
                family.c_str(), r.FontSize, static_cast<unsigned>(r.Large ? 1 : w + 3));
  call->Draw(head + QuotedCaption(r.Caption));
  return call->Error();
}

int AnnotateGifInternal(const char* path, const char* caption, char* outPath, int large) {
  if (path == nullptr || std::strlen(path) >= kMaxIconPath || caption == nullptr || caption[0] == '\0' ||
      outPath == nullptr)
    return -1;
  MagickCall call;
  const size_t set = large != 0 ? kFileIconLargeSet : 0;
  if (!call.ReadTableIcon(FindIcon(set, CaptionExtension(caption))) && !call.ReadTableIcon(FileIconTable[set]))
    return call.Error();
  const int drawn = CaptionIcon(&call, {caption, large != 0, kAnnotateGifFontSize, "comic sans ms", nullptr});

  // "_" goes before the extension of the file name, never before a dot of a folder.
  std::string out = path;
  const size_t slash = out.find_last_of("/\\");
  const size_t dot = out.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    out += '_';
  else
    out.insert(dot, "_");
  std::memcpy(outPath, out.c_str(), out.size() + 1);
  if (drawn != 0) return drawn;

  // The bytes are written by us: a path handed to the library could name a coder or a command.
  std::vector<uint8_t> gif;
  int result = call.Error();
  if (call.Gif(&gif)) {
    FILE* f = std::fopen(out.c_str(), "wb");
    const bool written = f != nullptr && std::fwrite(gif.data(), 1, gif.size(), f) == gif.size();
    if (f != nullptr && std::fclose(f) != 0) result = result != 0 ? result : static_cast<int>(FileOpenError);
    if (!written && result == 0) result = static_cast<int>(FileOpenError);
  } else if (result == 0) {
    result = static_cast<int>(CoderError);
  }
  return result;
}

int AnnotateGifToBufferInternal(const char* inlineImage, const char* caption, unsigned char* out,
                                unsigned int* outLength, int large, int fontSize, const char* extension,
                                const char* background) {
  const unsigned int capacity = outLength != nullptr && *outLength != 0 ? *outLength : kAnnotateBufferSize;
  if (outLength != nullptr) *outLength = 0;
  if (caption == nullptr) caption = "";
  MagickCall call;
  const size_t set = large != 0 ? kFileIconLargeSet : 0;
  bool read = false;
  if (inlineImage != nullptr) {
    read = InlinePictureIsSafe(inlineImage) && call.Read(inlineImage);
  } else {
    const std::string_view ext =
        extension != nullptr ? std::string_view(extension[0] == '.' ? extension + 1 : extension) : CaptionExtension(caption);
    read = call.ReadTableIcon(FindIcon(set, ext)) ||
           (large == 0 && call.ReadTableIcon(FindIcon(kFileIconLargeSet, ext)));
  }
  if (!read && !call.ReadTableIcon(FileIconTable[set])) return call.Error();
  const int drawn = CaptionIcon(&call, {caption, large != 0, fontSize, "Arial", background});
  if (drawn != 0) return drawn;
  std::vector<uint8_t> gif;
  if (call.Gif(&gif) && !gif.empty() && gif.size() < kAnnotateBufferSize && gif.size() <= capacity && out != nullptr) {
    std::memcpy(out, gif.data(), gif.size());
    if (outLength != nullptr) *outLength = static_cast<unsigned int>(gif.size());
  }
  return call.Error();
}

}  // namespace

// Nothing leaves into the caller: a call that runs out of memory answers the library's resource
// error (and no bytes), with a log line.
extern "C" {

int AnnotateGif(const char* path, const char* caption, char* outPath, int large) {
  const LibraryGuard guard;
  try {
    return AnnotateGifInternal(path, caption, outPath, large);
  } catch (...) {
    LogStoppedEntry("AnnotateGif");
    return static_cast<int>(ResourceLimitError);
  }
}

int AnnotateGifToBuffer(const char* inlineImage, const char* caption, unsigned char* out, unsigned int* outLength,
                        int large, int fontSize, const char* extension, const char* background) {
  const LibraryGuard guard;
  try {
    return AnnotateGifToBufferInternal(inlineImage, caption, out, outLength, large, fontSize, extension, background);
  } catch (...) {
    LogStoppedEntry("AnnotateGifToBuffer");
    if (outLength != nullptr) *outLength = 0;
    return static_cast<int>(ResourceLimitError);
  }
}

}  // extern "C"

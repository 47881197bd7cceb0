// The GIF writer of the bitmap converter and the captioned icons: the palette from the pixels, then the LZW code stream in
// the variable-length form every GIF reader takes (codes grow a bit when the next free code needs it,
// a clear code when the table is full).
#include "platform/gifwriter.h"

#include <array>
#include <cstring>
#include <memory>

namespace plat {
namespace {

constexpr uint32_t kGifSideMax = 65535;
constexpr uint32_t kLzwMaxCode = 4095;
constexpr uint32_t kLzwMaxBits = 12;

// The codes of the stream, packed low bit first into data sub-blocks of at most 255 bytes.
class CodeWriter {
 public:
  explicit CodeWriter(std::vector<uint8_t>* out) : out_(out) {}

  void Put(uint32_t code, uint32_t bits) {
    accumulator_ |= code << filled_;
    filled_ += bits;
    while (filled_ >= 8) {
      Byte(static_cast<uint8_t>(accumulator_ & 0xFF));
      accumulator_ >>= 8;
      filled_ -= 8;
    }
  }

  // The last partial byte, the last sub-block and the block terminator.
  void Finish() {
    if (filled_ > 0) Byte(static_cast<uint8_t>(accumulator_ & 0xFF));
    accumulator_ = 0;
    filled_ = 0;
    FlushBlock();
    out_->push_back(0);
  }

 private:
  void Byte(uint8_t b) {
    block_[used_++] = b;
    if (used_ == 255) FlushBlock();
  }
  void FlushBlock() {
    if (used_ == 0) return;
    out_->push_back(static_cast<uint8_t>(used_));
    out_->insert(out_->end(), block_.begin(), block_.begin() + used_);
    used_ = 0;
  }

  std::vector<uint8_t>* out_;
  std::array<uint8_t, 255> block_{};
  size_t used_ = 0;
  uint32_t accumulator_ = 0;
  uint32_t filled_ = 0;
};

// The string table of the encoder: (prefix code, next index) to code, open addressing at most half
// full, cleared with the stream's clear code.
class LzwTable {
 public:
  LzwTable() { Clear(); }
  void Clear() { keys_.fill(-1); }
  // The code of the string, or -1.
  int32_t Find(uint32_t prefix, uint8_t index, size_t* slot) const {
    const int32_t key = static_cast<int32_t>(prefix << 8 | index);
    size_t i = (static_cast<size_t>(key) * 2654435761u >> 7) & (kSize - 1);
    while (keys_[i] != -1) {
      if (keys_[i] == key) return codes_[i];
      i = (i + 1) & (kSize - 1);
    }
    *slot = i;
    return -1;
  }
  void Insert(size_t slot, uint32_t prefix, uint8_t index, uint32_t code) {
    keys_[slot] = static_cast<int32_t>(prefix << 8 | index);
    codes_[slot] = static_cast<uint16_t>(code);
  }

 private:
  static constexpr size_t kSize = 8192;
  std::array<int32_t, kSize> keys_;
  std::array<uint16_t, kSize> codes_{};
};

void PutWord(std::vector<uint8_t>* out, uint32_t value) {
  out->push_back(static_cast<uint8_t>(value & 0xFF));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

// The index of the fixed palette nearest to the colour: the nearest of the cube and the nearest of
// the greys, whichever is nearer.
uint8_t FixedPaletteIndex(uint8_t r, uint8_t g, uint8_t b) {
  auto level = [](uint8_t v) { return static_cast<uint32_t>((v * 5 + 127) / 255); };
  const uint32_t lr = level(r), lg = level(g), lb = level(b);
  auto square = [](int v) { return static_cast<uint32_t>(v * v); };
  const uint32_t cubeDistance = square(r - static_cast<int>(lr * 51)) + square(g - static_cast<int>(lg * 51)) +
                                square(b - static_cast<int>(lb * 51));
  const uint32_t mean = (static_cast<uint32_t>(r) + g + b) / 3;
  const uint32_t step = (mean * 40 + 127) / 255;  // greys k * 255 / 40, k from 1 to 39
  const uint32_t k = step < 1 ? 1 : (step > 39 ? 39 : step);
  const int grey = static_cast<int>(k * 255 / 40);
  const uint32_t greyDistance = square(r - grey) + square(g - grey) + square(b - grey);
  if (greyDistance < cubeDistance) return static_cast<uint8_t>(216 + k - 1);
  return static_cast<uint8_t>(lr * 36 + lg * 6 + lb);
}

std::vector<GifColour> FixedPalette() {
  std::vector<GifColour> palette;
  palette.reserve(kGifFixedColours);
  for (uint32_t r = 0; r < 6; ++r)
    for (uint32_t g = 0; g < 6; ++g)
      for (uint32_t b = 0; b < 6; ++b)
        palette.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51)});
  for (uint32_t k = 1; k < 40; ++k) {
    const auto v = static_cast<uint8_t>(k * 255 / 40);
    palette.push_back({v, v, v});
  }
  return palette;
}

}  // namespace

bool WriteIndexedGif(uint32_t width, uint32_t height, const std::vector<GifColour>& palette, int transparent,
                     const std::vector<uint8_t>& indexes, std::vector<uint8_t>* out) {
  if (out == nullptr || width == 0 || height == 0 || width > kGifSideMax || height > kGifSideMax ||
      palette.empty() || palette.size() > kGifPaletteMax)
    return false;
  const size_t pixels = static_cast<size_t>(width) * height;
  if (indexes.size() < pixels) return false;
  for (size_t i = 0; i < pixels; ++i)
    if (indexes[i] >= palette.size()) return false;
  if (transparent >= static_cast<int>(palette.size())) transparent = -1;

  // The table holds 2^bits entries; the code stream starts at one bit more (two at least).
  uint32_t tableBits = 1;
  while ((size_t{1} << tableBits) < palette.size()) ++tableBits;
  const uint32_t minimumBits = tableBits < 2 ? 2 : tableBits;

  std::vector<uint8_t> gif;
  gif.reserve(64 + 3 * (size_t{1} << tableBits) + pixels / 2);
  for (const char c : {'G', 'I', 'F', '8', '9', 'a'}) gif.push_back(static_cast<uint8_t>(c));
  PutWord(&gif, width);
  PutWord(&gif, height);
  gif.push_back(static_cast<uint8_t>(0x80 | (tableBits - 1) << 4 | (tableBits - 1)));  // global table
  gif.push_back(static_cast<uint8_t>(transparent >= 0 ? transparent : 0));                // background
  gif.push_back(0);                                                                        // aspect
  for (size_t i = 0; i < (size_t{1} << tableBits); ++i) {
    const GifColour c = i < palette.size() ? palette[i] : GifColour{0, 0, 0};
    gif.push_back(c.Red);
    gif.push_back(c.Green);
    gif.push_back(c.Blue);
  }
  if (transparent >= 0) {
    const uint8_t control[] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, static_cast<uint8_t>(transparent), 0x00};
    gif.insert(gif.end(), control, control + sizeof control);
  }
  gif.push_back(0x2C);
  PutWord(&gif, 0);
  PutWord(&gif, 0);
  PutWord(&gif, width);
  PutWord(&gif, height);
  gif.push_back(0);
  gif.push_back(static_cast<uint8_t>(minimumBits));

  const uint32_t clear = 1u << minimumBits;
  const uint32_t end = clear + 1;
  uint32_t bits = minimumBits + 1;
  uint32_t next = end + 1;
  CodeWriter codes(&gif);
  // A reader widens its codes once the next code it would assign needs another bit.
  auto emit = [&](uint32_t code) {
    codes.Put(code, bits);
    if (next >= (1u << bits) && bits < kLzwMaxBits) ++bits;
  };
  auto table = std::make_unique<LzwTable>();
  codes.Put(clear, bits);
  uint32_t prefix = indexes[0];
  for (size_t i = 1; i < pixels; ++i) {
    const uint8_t index = indexes[i];
    size_t slot = 0;
    const int32_t found = table->Find(prefix, index, &slot);
    if (found >= 0) {
      prefix = static_cast<uint32_t>(found);
      continue;
    }
    emit(prefix);
    if (next >= kLzwMaxCode) {
      codes.Put(clear, bits);
      table->Clear();
      bits = minimumBits + 1;
      next = end + 1;
    } else {
      table->Insert(slot, prefix, index, next++);
    }
    prefix = index;
  }
  emit(prefix);
  codes.Put(end, bits);
  codes.Finish();
  gif.push_back(0x3B);
  out->swap(gif);
  return true;
}

bool WriteRgbaAsGif(const uint8_t* rgba, size_t rgbaLength, uint32_t width, uint32_t height,
                    std::vector<uint8_t>* out) {
  if (rgba == nullptr || width == 0 || height == 0 || width > kGifSideMax || height > kGifSideMax) return false;
  const size_t pixels = static_cast<size_t>(width) * height;
  if (rgbaLength / 4 < pixels) return false;

  // The picture's own colours, in the order met, while they fit a palette: a small open-addressed set
  // of 0xRRGGBB keys. The transparent entry takes a slot of its own once a pixel needs it.
  constexpr size_t kSetSize = 1024;
  std::array<int32_t, kSetSize> keys;
  std::array<uint8_t, kSetSize> slots{};
  keys.fill(-1);
  std::vector<GifColour> palette;
  palette.reserve(kGifPaletteMax);
  std::vector<uint8_t> indexes(pixels);
  size_t firstClear = pixels;  // the first transparent pixel, whose colour the transparent entry takes
  bool fixed = false;
  for (size_t p = 0; p < pixels; ++p) {
    const uint8_t* px = rgba + p * 4;
    if (px[3] < 128) {
      if (firstClear == pixels) firstClear = p;
      continue;
    }
    if (fixed) continue;
    const int32_t key = px[0] << 16 | px[1] << 8 | px[2];
    size_t i = (static_cast<uint32_t>(key) * 2654435761u >> 8) & (kSetSize - 1);
    while (keys[i] != -1 && keys[i] != key) i = (i + 1) & (kSetSize - 1);
    if (keys[i] == -1) {
      if (palette.size() == kGifPaletteMax) {
        fixed = true;
        continue;
      }
      keys[i] = key;
      slots[i] = static_cast<uint8_t>(palette.size());
      palette.push_back({px[0], px[1], px[2]});
    }
    indexes[p] = slots[i];
  }
  // A full palette leaves no slot for the transparent entry.
  if (firstClear < pixels && palette.size() == kGifPaletteMax) fixed = true;
  if (fixed) {
    palette = FixedPalette();
    for (size_t p = 0; p < pixels; ++p) {
      const uint8_t* px = rgba + p * 4;
      if (px[3] >= 128) indexes[p] = FixedPaletteIndex(px[0], px[1], px[2]);
    }
  }
  int transparent = -1;
  if (firstClear < pixels) {
    transparent = static_cast<int>(palette.size());
    const uint8_t* px = rgba + firstClear * 4;
    palette.push_back({px[0], px[1], px[2]});
    for (size_t p = firstClear; p < pixels; ++p)
      if (rgba[p * 4 + 3] < 128) indexes[p] = static_cast<uint8_t>(transparent);
  }
  return WriteIndexedGif(width, height, palette, transparent, indexes, out);
}

}  // namespace plat

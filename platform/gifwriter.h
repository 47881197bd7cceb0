// GIF bytes written from a picture's pixels without reducing its colours by search. The pictures the
// system writes know their colours: a Notes bitmap carries its own palette, a captioned icon holds the
// few colours of its icon, the caption's ink and the background. Those colours are the palette as they
// are; only a picture of more than a palette holds (a photograph as a custom icon or a BMP file) is
// mapped onto a fixed palette, by arithmetic. One pass over the pixels and a small LZW table: the cost
// follows the picture's size and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

// The most colours a GIF palette holds.
constexpr size_t kGifPaletteMax = 256;

// The fixed palette of pictures of more colours than a palette holds: a 6 x 6 x 6 colour cube, then
// 39 greys between its own; 255 colours (the 256th slot is the transparent one).
constexpr size_t kGifFixedColours = 255;

// One palette entry.
struct GifColour {
  uint8_t Red, Green, Blue;
};

// Writes a GIF89a picture of width x height pixels, each an index into the palette (at most 256
// entries; indexes past its end are not allowed), one image, no interlace. transparent: the index
// that shows nothing, or -1. False (out untouched) for a width or height of 0 or above 65,535, an
// empty or too large palette, fewer indexes than pixels, or an index outside the palette.
bool WriteIndexedGif(uint32_t width, uint32_t height, const std::vector<GifColour>& palette, int transparent,
                     const std::vector<uint8_t>& indexes, std::vector<uint8_t>* out);

// Writes the picture of width x height RGBA pixels (8 bits each, not premultiplied) as a GIF89a: a
// pixel whose alpha is below 128 is transparent, any other opaque in its own colour. The distinct colours
// become the palette as they are while they fit beside the transparent entry (256 of a picture without
// transparent pixels, 255 of one with them); more are mapped onto the fixed palette. False as for
// WriteIndexedGif, or when rgba holds fewer than width x height x 4 bytes.
bool WriteRgbaAsGif(const uint8_t* rgba, size_t rgbaLength, uint32_t width, uint32_t height,
                    std::vector<uint8_t>* out);

}  // namespace plat

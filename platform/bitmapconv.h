// The host's converter of Notes bitmaps to GIF: the records of one bitmap are fed in, a run decodes
// them and hands the whole GIF to an output routine in one call, and the context is freed.
//
// What the converter reads (all little-endian, offsets with the record header):
//   0x95 header    width at 22, height at 24, bits per pixel at 26, samples per pixel at 28, bits per
//                  sample at 30, colour count at 34, pattern count at 36. Only 8-bit colour indexes
//                  (8, 1, 8) are decoded.
//   0x96 segment   scan-line count at 14, data size at 16 (the data alone, not the 18 bytes before
//                  it), run-length data at 18. Each code byte's top two bits choose: 00 literal (low 6
//                  bits = n, n indexes follow), 11 repeat (the next byte n times), 01 pattern run and
//                  10 long repeat, three bytes c m x with N = (c & 0x3F) x 256 + m: 8 x N pixels of
//                  pattern x's eight indexes cycled from its first, respectively N pixels of index x.
//   0x97 colours   3-byte RGB entries behind the 6-byte header.
//   0x98 patterns  24-byte entries behind the 6-byte header; at 8 bits a pixel the first 8 bytes are the
//                  pattern's colour indexes and the other 16 are ignored.
//   0xC5 transparency  16-bit colour indexes behind the 6-byte header; the first is transparent, and a
//                  table of more than one gives kErrBitmapTransparency (the first still applies).
// Each segment decodes on its own to exactly its scan lines x width indexes, its last code ending on
// its data's last byte; lines are width indexes, never padded, and runs may cross their ends. The
// segments' lines add up to the height, every index is one of the colour table's, every pattern one of
// the pattern table's (and below the header's count): anything else is kErrBitmapDamaged, never a
// picture.
//
// A BMP file is fed whole instead (BitmapConverterFeedFile): uncompressed, 1, 4, 8, 24 or 32 bits a
// pixel (32 also with bit-field masks, an alpha mask's values kept as transparency), bottom-up or
// top-down, sides of at most 65,535 pixels. Every offset and length it states is checked against the
// bytes given: a file that passes its end, a colour index outside its palette or a malformed header is
// kErrBitmapDamaged; RLE or other compressed pixels kErrBitmapCompressed; 16-bit pixels and header
// forms other than the 12-byte core and 40-byte-or-longer info headers kErrNotSupported. A core
// header's palette is the entries between the header and the pixels.
#pragma once

#include <cstdint>

#include "platform/status.h"

namespace plat {

using BitmapConverter = uint32_t;  // 0: none yet

// The most pixels one picture may have (a Notes bitmap or a BMP file); a larger one is kErrBitmapDamaged.
constexpr uint32_t kBitmapMaxPixels = 16u * 1024u * 1024u;

// Feeds one record (header included); the first feed creates the context in *place.
Status BitmapConverterFeed(BitmapConverter* place, uint16_t signature, const uint8_t* record, uint32_t length);

// Decodes a BMP file's bytes into a new context (*place 0) or an empty one; one file per context.
// kErrBadArgument for a context that has records or a file already.
Status BitmapConverterFeedFile(BitmapConverter* place, const uint8_t* file, uint32_t length);

using BitmapOutputRoutine = Status (*)(void* user, const uint8_t* gif, uint32_t length, void* unused);
// Decodes what was fed and calls the routine once with the GIF; its status is the result.
Status BitmapConverterRun(BitmapConverter context, uint32_t reserved1, uint32_t reserved2,
                          BitmapOutputRoutine routine, void* user);
// Frees the context and clears *place; kErrBadHandle for a context that names nothing.
Status BitmapConverterFree(BitmapConverter* place);
// Contexts alive (tests).
size_t BitmapConverterCount();

}  // namespace plat

// The host's converter of Notes bitmaps to GIF: the records of one bitmap are fed in, a run decodes
// them and hands the whole GIF to an output routine in one call, and the context is freed.
//
// What the converter reads (all little-endian, offsets with the record header):
//   0x95 header    width at 22, height at 24, bits per pixel at 26, samples per pixel at 28, bits per
//                  sample at 30, colour count at 34, pattern count at 36. Only 8-bit colour indexes
//                  (8, 1, 8) are decoded.
//   0x96 segment   run-length data: its size at 16, the data at 18, one code byte per run; the top two
//                  bits choose literal (00, count = low 6 bits, the count bytes follow), short repeat
//                  (11, count = low 6 bits, one fill byte), long repeat (10) and pattern run (01), whose
//                  count is the code byte and the next byte's low 6 bits as a little-endian word, and
//                  whose third byte is the fill or the pattern index (the entry's first byte fills).
//   0x97 colours   3-byte RGB entries behind the 6-byte header.
//   0x98 patterns  3-byte entries behind the 6-byte header.
//   0xC5 transparency  16-bit colour indexes behind the 6-byte header; the first is transparent, and a
//                  table of more than one gives kErrBitmapTransparency (the first still applies).
// Segments are decoded in the order fed, scan line after scan line, and must give exactly width x
// height indexes of colours in the table, or lines kept on 16-bit boundaries as the editor writes them
// (each line of an odd width then ends with one pad byte, which is no pixel): anything else is
// kErrBitmapDamaged, never a picture.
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

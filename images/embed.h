// Embedding pictures: GIF and JPEG bytes written into the rich text being built as a graphic record,
// an image header and the image segments that carry the bytes.
#pragma once

#include <cstdint>

#include "store/hostapi.h"

struct AlterContext_Info;

// Writes the graphic record (flag 0x02 for the alignment "left" or "right"), the image header (the
// given width and height when not 0, else the picture's own) and the segments copied from the bytes,
// through the context's record appender. imageType: 1 GIF, 2 JPEG. Returns the status of the last
// record. Answers kRTNotAvailable, writing nothing, until picture embedding is built.
RTStatus EmbedImageData(const uint8_t* data, uint32_t length, uint16_t imageType, AlterContext_Info* context,
                        uint16_t width, uint16_t height, const char* alignment);

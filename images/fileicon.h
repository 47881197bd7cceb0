// Captioned file-type icons: the icon for a file's type with the file name drawn as its caption,
// delivered as a GIF.
#pragma once

#include <cstdint>

// The output buffer must hold this many bytes; a larger GIF is not delivered.
constexpr uint32_t kFileIconBufferSize = 64000;

// Draws the icon (inlineImage, when given, is "NAME,base64" and replaces the built-in look-up; else the
// extension, beginning with its '.', or the caption's last '.' chooses it) with the caption below it
// (large set) or beside it (small set) and writes the GIF into output, its byte count into *lengthOut.
// 0 on success, else the error number of the drawing. Answers kRTNotAvailable (1299), writing nothing
// and setting *lengthOut to 0, until icon drawing is built.
int AnnotateGifToBuffer(const char* inlineImage, const char* caption, uint8_t* output, uint32_t* lengthOut, int large,
                        int fontSize, const char* extension, const char* background);

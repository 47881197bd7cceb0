// GIF bytes read back by an independent decoder: PIL (Debian's python3-pil), run as a child process on
// a temporary copy of the bytes. A missing interpreter or PIL, or bytes PIL refuses, leave Format empty
// and Error holding what the reader said: a test that needs the reader fails, nothing is skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct DecodedGif {
  std::string Format;            // "GIF" for a GIF, else what PIL took the bytes for
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgba;     // each pixel as RGBA, a transparent one (alpha 0) as 0, 0, 0, 0
  std::vector<uint8_t> Palette;  // the picture's colour table as RGB triples, as the file holds it
  int Transparent = -1;          // the palette index that shows nothing, or -1
  std::string Error;             // the reader's output when it failed
};

DecodedGif ReadGifWithPil(const std::vector<uint8_t>& gif);

}  // namespace testsupport

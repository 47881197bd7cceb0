// Caption text drawn with FreeType, the font engine behind MagickCore: each font file is opened once
// a process at each size, and each glyph rendered once, so that a caption costs the copying of its
// glyphs and nothing else (the picture library opens the font file afresh, and renders every glyph
// again, for each text it measures or draws). Loaded when the first caption needs it, as the picture
// library is.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace plat {

// A caption's coverage mask: one byte a pixel (0 nothing, 255 full ink), Width x Height, a row after
// the other; the text's baseline lies Ascent rows below the top.
struct CaptionMask {
  int Width = 0;
  int Height = 0;
  int Ascent = 0;
  std::vector<uint8_t> Coverage;
};

// Lays out the UTF-8 text in the font file at the point size (72 pixels an inch) and renders it: its
// width is the pen's advance (kerning applied), its height the font's line height. False when FreeType
// or the font cannot be had. Not thread-safe: the callers hold the library lock.
bool RenderCaption(const char* fontPath, int pointSize, std::string_view utf8, CaptionMask* out);

}  // namespace plat

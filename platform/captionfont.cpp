// FreeType loaded when the first caption needs it (it is the font engine the picture library has
// loaded already); each face kept for the process, each glyph's bitmap kept with its face.
#include "platform/captionfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/lazylibrary.h"

#ifndef TAVLO_FREETYPE_SONAME
#error "the build names the FreeType library to load (TAVLO_FREETYPE_SONAME)"
#endif

namespace plat {
namespace {

#define TAVLO_FREETYPE_ENTRIES(X)                                                                 \
  X(FT_Init_FreeType) X(FT_New_Face) X(FT_Set_Char_Size) X(FT_Get_Char_Index) X(FT_Load_Glyph) \
  X(FT_Render_Glyph) X(FT_Get_Kerning)

struct FreeTypeApi {
#define TAVLO_FREETYPE_FIELD(name) decltype(&::name) name;
  TAVLO_FREETYPE_ENTRIES(TAVLO_FREETYPE_FIELD)
#undef TAVLO_FREETYPE_FIELD
};

constexpr const char* kNames[] = {TAVLO_FREETYPE_SONAME};
constexpr const char* kSymbols[] = {TAVLO_FREETYPE_ENTRIES(TAVLO_ENTRY_NAME)};
constexpr LibraryLog kLog{};

FreeTypeApi gApi;
constinit LazyLibrary<FreeTypeApi> gLoad;
FT_Library gLibrary = nullptr;  // kept for the process, as the library is

const FreeTypeApi* FreeType() {
  return gLoad.Get([]() -> const FreeTypeApi* {
    if (!OpenLibraryInto(kNames, kSymbols, kLog, &gApi)) return nullptr;
    if (gApi.FT_Init_FreeType(&gLibrary) != 0) return nullptr;
    return &gApi;
  });
}

// A glyph as rendered: its coverage rows and where they stand against the pen.
struct Glyph {
  int Left = 0, Top = 0, Width = 0, Rows = 0;
  FT_Pos Advance = 0;  // 26.6 pixels
  std::vector<uint8_t> Coverage;
};

// One font file at one size, with the glyphs rendered so far.
struct Face {
  FT_Face Handle = nullptr;
  std::map<FT_UInt, Glyph> Glyphs;
};

// Faces by font file and size; a file that would not open is remembered as such. Kept for the
// process, as the library is: never destroyed, so that nothing of the faces is lost at exit.
using FaceTable = std::map<std::pair<std::string, int>, std::unique_ptr<Face>>;
FaceTable& Faces() {
  static auto* faces = new FaceTable;
  return *faces;
}

Face* OpenFace(const FreeTypeApi& api, const char* path, int pointSize) {
  FaceTable& faces = Faces();
  auto key = std::make_pair(std::string(path), pointSize);
  if (auto found = faces.find(key); found != faces.end()) return found->second.get();
  auto face = std::make_unique<Face>();
  if (api.FT_New_Face(gLibrary, path, 0, &face->Handle) != 0 ||
      api.FT_Set_Char_Size(face->Handle, pointSize * 64, pointSize * 64, 72, 72) != 0)
    face.reset();  // a face that opened but took no size stays open: it is never used
  Face* kept = face.get();
  faces.emplace(std::move(key), std::move(face));
  return kept;
}

const Glyph* GlyphOf(const FreeTypeApi& api, Face* face, FT_UInt index) {
  if (auto found = face->Glyphs.find(index); found != face->Glyphs.end()) return &found->second;
  Glyph glyph;
  if (api.FT_Load_Glyph(face->Handle, index, FT_LOAD_DEFAULT) == 0) {
    FT_GlyphSlot slot = face->Handle->glyph;
    glyph.Advance = slot->advance.x;
    if (api.FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      const FT_Bitmap& bitmap = slot->bitmap;
      glyph.Left = slot->bitmap_left;
      glyph.Top = slot->bitmap_top;
      glyph.Width = static_cast<int>(bitmap.width);
      glyph.Rows = static_cast<int>(bitmap.rows);
      glyph.Coverage.resize(static_cast<size_t>(glyph.Width) * static_cast<size_t>(glyph.Rows));
      for (int y = 0; y < glyph.Rows; ++y)
        std::copy_n(bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch, glyph.Width,
                    glyph.Coverage.begin() + static_cast<ptrdiff_t>(y) * glyph.Width);
    }
  }
  return &face->Glyphs.emplace(index, std::move(glyph)).first->second;
}

// The next code point of the UTF-8 text; a byte that starts no character stands for U+FFFD.
char32_t NextCodePoint(std::string_view text, size_t* at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(*at);
  size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || *at + n > text.size()) {
    ++*at;
    return 0xFFFD;
  }
  char32_t c = n == 1 ? lead : lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((byte(*at + i) & 0xC0) != 0x80) {
      ++*at;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(*at + i) & 0x3F);
  }
  *at += n;
  return c;
}

}  // namespace

bool RenderCaption(const char* fontPath, int pointSize, std::string_view utf8, CaptionMask* out) {
  *out = CaptionMask{};
  const FreeTypeApi* api = FreeType();
  if (api == nullptr || fontPath == nullptr || fontPath[0] == '\0' || pointSize <= 0) return false;
  Face* face = OpenFace(*api, fontPath, pointSize);
  if (face == nullptr) return false;
  const FT_Size_Metrics& metrics = face->Handle->size->metrics;
  struct Placed {
    const Glyph* Shape;
    FT_Pos Pen;
  };
  std::vector<Placed> placed;
  FT_Pos pen = 0;
  FT_UInt previous = 0;
  const bool kerning = FT_HAS_KERNING(face->Handle);
  for (size_t at = 0; at < utf8.size();) {
    const FT_UInt index = api->FT_Get_Char_Index(face->Handle, NextCodePoint(utf8, &at));
    if (kerning && previous != 0 && index != 0) {
      FT_Vector delta{};
      if (api->FT_Get_Kerning(face->Handle, previous, index, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x;
    }
    const Glyph* glyph = GlyphOf(*api, face, index);
    placed.push_back({glyph, pen});
    pen += glyph->Advance;
    previous = index;
  }
  out->Ascent = static_cast<int>((metrics.ascender + 63) >> 6);
  out->Height = static_cast<int>((metrics.height + 63) >> 6);
  out->Width = static_cast<int>((pen + 63) >> 6);
  if (out->Width <= 0 || out->Height <= 0) {
    out->Width = std::max(out->Width, 0);
    return true;
  }
  out->Coverage.assign(static_cast<size_t>(out->Width) * static_cast<size_t>(out->Height), 0);
  for (const Placed& p : placed) {
    const int x0 = static_cast<int>((p.Pen + 32) >> 6) + p.Shape->Left;
    const int y0 = out->Ascent - p.Shape->Top;
    for (int y = 0; y < p.Shape->Rows; ++y) {
      const int row = y0 + y;
      if (row < 0 || row >= out->Height) continue;
      for (int x = 0; x < p.Shape->Width; ++x) {
        const int column = x0 + x;
        if (column < 0 || column >= out->Width) continue;
        uint8_t& cell = out->Coverage[static_cast<size_t>(row) * out->Width + column];
        cell = std::max(cell, p.Shape->Coverage[static_cast<size_t>(y) * p.Shape->Width + x]);
      }
    }
  }
  return true;
}

}  // namespace plat

// Font and emphasis markup of a text run: the font of the run (a FONTID with an optional colour value
// and a right-to-left mark) becomes either a font element (or the base-font element) with emphasis
// tags, or a span with an inline style followed by emphasis tags. Markup is written only where the
// run's font differs from the document's base font and from the run written before it; every tag
// opened here has its closing tag pushed on the main open-tag stack, from which the writers close it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "htmlgen/xmlgen.h"
#include "store/hostapi.h"

// The markup is built in the session's WorkText (this many bytes), where build-only callers read it.
constexpr size_t kFontMarkupSize = 4096;

// Highlighter backgrounds, by the colour value's highlight flags.
constexpr char kHighlightYellowBackground[] = "#ffffc2;";
constexpr char kHighlightPinkBackground[] = "#ffe0e6;";
constexpr char kHighlightBlueBackground[] = "#e0ffff;";

// Builds the opening markup of a run and, unless buildOnly is set, appends it at OutputCursor.
//   fontID      face, attributes, colour index, point size
//   colorValue  null, or a colour value: 16-bit flags (0x8000, 0x4000, 0x2000 the highlighters), red,
//               green, blue
//   forceSize   write the size even where it equals the base font's
//   rightToLeft the run is right-to-left text
// Font markup with "StandardFontTags=" or "HybridFontTags=", span markup otherwise; "SuppressFonts="
// leaves out what it names. The closing tags are pushed also in build-only mode, and an open span
// that the run ends is always closed at OutputCursor. The run's FONTID becomes LastFont.
// 0; 263 when the markup does not fit the output (nothing of it is written and the tags it would
// have pushed are not kept) or a stack entry cannot be allocated; 1028 for a missing context,
// session or FONTID.
RTStatus WriteFontTags(const uint8_t* fontID, const uint8_t* colorValue, XMLGen_Info* ctx, int buildOnly,
                       int forceSize, int rightToLeft);

// What a text run's markup says beside its FONTID.
struct RunFontLook {
  bool ForceSize = false;    // write the size even where it equals the base font's
  bool RightToLeft = false;  // the run is right-to-left text
  uint8_t SizePixels = 0;    // the size in pixels, over the FONTID's points (0: none); span markup only
  int16_t LetterSpacing = 0;  // the room after each letter, in tenths of a pixel (0: none); span markup only
};

// WriteFontTags of a text run, written at OutputCursor, with what its look says. A span that shows
// a size in pixels is never taken on by a run that says none, and the other way round.
RTStatus WriteRunFontTags(const uint8_t* fontID, const uint8_t* colorValue, XMLGen_Info* ctx, const RunFontLook& look);

// The markup that the last WriteFontTags of the context built (an empty text when it built none).
const char* FontTagsText(const XMLGen_Info* ctx);

// The face name to write for a face id: the item's face name, or the font-family list that replaces
// it when it is one of the default faces ("Default Serif" and so on, compared without regard to
// case). 1 and the name in out (cap bytes with the NUL), or 0 when the item does not know the id.
int FontFaceText(const XMLGen_Info* ctx, uint8_t faceID, char* out, size_t cap);

// The value of a CSS font-family declaration for a face id: a face name of the item as a quoted CSS
// string, or the font-family list that replaces a default face with each name that is not a plain
// word quoted. Every character that could end the string, the declaration or the attribute around it
// (quotes, backslash, ";", "<", "&", controls) and every non-ASCII one is written as a CSS escape,
// so the text is ASCII and goes into a style attribute as it is. 1 and the value in out (cap bytes
// with the NUL), or 0 when the item does not know the id or the value does not fit.
int FontFamilyValue(const XMLGen_Info* ctx, uint8_t faceID, char* out, size_t cap);
// (Room for any FontFamilyValue: kFontFamilyValueSize, htmlgen/xmlgen.h.)

// Empties the context's font-family values (a depth-0 rendering does so as it starts and ends).
void ForgetFontFamilies(XMLGen_Info* ctx);

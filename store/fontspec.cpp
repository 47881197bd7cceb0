// Font texts: parsing, applying to a FONTID and its colour value, matching, writing back.
#include "store/fontspec.h"

#include <cstring>
#include <string>

#include "store/fonttable.h"
#include "store/rtitem.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "store/color.h"
#include "store/signatures.h"

namespace {

// A colour value starts with its flags as a 16-bit word. Bytes 2, 3 and 4 hold red, green and
// blue, and byte 5 is written as 0.
uint16_t Flags(const uint8_t* colorValue) { return plat::GetU16(colorValue); }
void SetFlags(uint8_t* colorValue, uint16_t flags) { plat::PutU16(colorValue, flags); }

// Copies at most maxBytes bytes of text, never cutting an LMBCS character, and upper-cases the ASCII
// letters of single-byte characters only (a byte inside a multi-byte character is left alone).
size_t CopyUpper(const char* text, size_t textLength, size_t maxBytes, char* out, bool upper) {
  size_t at = 0;
  while (at < textLength) {
    const size_t n = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(text + at), textLength - at);
    // A character that would pass maxBytes ends the copy whole. The terminator goes behind the
    // copied bytes, so out must have room for maxBytes + 1.
    if (n == 0 || at + n > maxBytes) break;
    for (size_t k = 0; k < n; ++k) {
      char c = text[at + k];
      if (upper && n == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      out[at + k] = c;
    }
    at += n;
  }
  out[at] = '\0';
  return at;
}

// Start serves the stems of words that FontToText writes longer: SHADOW for "Shadowed", EMBOSS for
// "Embossed", STRIKE for "Strikethrough".
enum class WordSearch { Whole, Start };

// One row type for both tables. Attribute words carry bits of the FONTID's one-byte attributes,
// which ParseWords narrows to uint8_t; highlight words carry bits of the 16-bit flags of a colour
// value.
struct SpecWord {
  const char* Word;
  WordSearch Search;
  uint16_t Bits;
};

constexpr SpecWord kAttributeWords[] = {
    {"BOLD", WordSearch::Whole, kAttrBold},          {"ITALIC", WordSearch::Start, kAttrItalic},
    {"UNDERLINE", WordSearch::Start, kAttrUnderline}, {"STRIKE", WordSearch::Start, kAttrStrikethrough},
    {"SUPERSCRIPT", WordSearch::Whole, kAttrSuperscript}, {"SUBSCRIPT", WordSearch::Whole, kAttrSubscript},
    {"EMBOSS", WordSearch::Start, kAttrEmboss},      {"EXTRUDE", WordSearch::Start, kAttrExtrude},
    {"SHADOW", WordSearch::Start, kAttrShadow},
};

constexpr SpecWord kHighlightWords[] = {
    {"HIGHLIGHTYELLOW", WordSearch::Start, kHighlightYellow},
    {"HIGHLIGHTPINK", WordSearch::Start, kHighlightPink},
    {"HIGHLIGHTBLUE", WordSearch::Start, kHighlightBlue},
};

const char* FindSpecWord(const char* text, const SpecWord& w) {
  return w.Search == WordSearch::Whole ? FindWholeWordAlpha(text, w.Word) : FindWordStart(text, w.Word);
}

// How a word is meant: the character right before it.
enum class WordUse { Set, Add, Remove };
WordUse UseOf(const char* text, const char* at) {
  // Only the byte touching the word counts: "+BOLD" adds, while "+ BOLD" has a space in between
  // and sets. A word at the very start has no byte before it to read.
  if (at == text) return WordUse::Set;
  if (at[-1] == '+') return WordUse::Add;
  if (at[-1] == '-') return WordUse::Remove;
  return WordUse::Set;
}

bool HasPrefixBefore(const char* text, size_t at, const char* word) {
  const size_t n = std::strlen(word);
  // The length test comes first, so that the comparison cannot begin before the text.
  return at >= n && std::memcmp(text + at - n, word, n) == 0;
}

// Takes each run of digits and decides by what stands right before it whether it is a colour
// component, a fraction, a colour index or a point size. In "COLOR4 12PT" the 4 becomes the colour
// index and the 12 the size. Of several valid sizes the last one stays.
void ParseNumbers(const char* upper, size_t length, FontSpec_Info* spec, FontSpecMask_Info* mask) {
  size_t at = 0;
  while (at < length) {
    const size_t n = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(upper + at), length - at);
    // A digit counts only as a character of its own, not as a byte within a multi-byte one. When
    // no length can be told, the walk still moves on by one byte, or it would not end.
    if (n != 1 || upper[at] < '0' || upper[at] > '9') {
      at += n == 0 ? 1 : n;
      continue;
    }
    const size_t start = at;
    uint32_t value = 0;
    while (at < length && upper[at] >= '0' && upper[at] <= '9') {
      // Further digits are consumed but no longer added, so the value stays below 1,000,000 and
      // cannot wrap. 4294967308 would wrap to 12 in 32 bits and pass as a size; here it stops at
      // 429496 and is out of range.
      if (value < 100000u) value = value * 10 + static_cast<uint32_t>(upper[at] - '0');
      ++at;
    }
    const char before = start > 0 ? upper[start - 1] : '\0';
    if (HasPrefixBefore(upper, start, "RGB") || before == ',' || before == '#') continue;
    // Digits after a decimal point are a fraction of the number before: «10.5pt» is size 10.
    if (before == '.') continue;
    // Sets the index alone and leaves Color as it is. ParseOne looks for a colour name afterwards,
    // and one that is found replaces this index. The continue keeps the number from being read as
    // a size too.
    if (HasPrefixBefore(upper, start, "COLOR")) {
      spec->ColorIndex = static_cast<uint8_t>(value);
      mask->ColorGiven = 1;
      continue;
    }
    // Only a number that is itself a point size counts; 300 is not the size 44.
    if (value >= 1 && value <= 100) {
      spec->PointSize = static_cast<uint8_t>(value);
      mask->SizeGiven = 1;
    }
  }
}

// Looks for generic family names in the text as written, so these match in lower case only, and
// then for the item's own face names in the upper-cased text, so these match in either case of
// ASCII letters. A face found in the item's table replaces the generic choice.
void ParseFaces(const char* text, const char* upper, const TavloRTItem* item, FontSpec_Info* spec,
                FontSpecMask_Info* mask) {
  // Must be tested before "serif", which is a part of it.
  if (std::strstr(text, "sans-serif") != nullptr) {
    spec->Face = 1;
    mask->FaceGiven = 1;
  } else if (std::strstr(text, "serif") != nullptr || std::strstr(text, "cursive") != nullptr ||
             std::strstr(text, "fantasy") != nullptr) {
    spec->Face = 0;
    mask->FaceGiven = 1;
  } else if (std::strstr(text, "monospace") != nullptr) {
    spec->Face = 4;
    mask->FaceGiven = 1;
  }
  if (item == nullptr || item->State == nullptr) return;
  const RTItemState* state = item->State;
  // The count is held to the table's slots, so that a larger FaceCount does not lead the loop past
  // its end.
  const size_t count = state->FaceCount < kFaceTableSlots ? state->FaceCount : kFaceTableSlots;
  size_t bestLength = 0;
  for (size_t i = 0; i < count; ++i) {
    // Byte 0 of an entry is the face's ID and its name starts at byte 2. The name's length is
    // measured with a bound, since it may fill its field without a terminator.
    const uint8_t* face = state->FaceTable[i];
    const char* name = reinterpret_cast<const char*>(face + 2);
    const size_t nameLength = strnlen(name, kFaceNameMax);
    char upperName[kFaceNameSize];
    const size_t length = CopyUpper(name, nameLength, kFaceNameMax, upperName, true);
    // The longest name found wins, whatever the table's order: for "Arial Black 12pt" both "Arial"
    // (5) and "Arial Black" (11) occur, and the second is taken. An empty name is passed over
    // because strstr finds it in every text.
    if (length == 0 || length <= bestLength) continue;
    if (std::strstr(upper, upperName) != nullptr) {
      bestLength = length;
      spec->Face = face[0];
      mask->FaceGiven = 1;
    }
  }
}

// Sorts each word into a set, add or remove group and notes in the mask which groups were given.
// The apply and match functions look at the mask first, so bits without their mask entry have no
// effect on attributes.
void ParseWords(const char* upper, FontSpec_Info* spec, FontSpecMask_Info* mask) {
  for (const SpecWord& w : kAttributeWords) {
    const char* at = FindSpecWord(upper, w);
    if (at == nullptr) continue;
    const auto bits = static_cast<uint8_t>(w.Bits);
    switch (UseOf(upper, at)) {
      case WordUse::Add:
        spec->StyleAdd |= bits;
        mask->StyleAddGiven = 1;
        // Raising or lowering the text ends an effect, which shares these bits.
        if (bits == kAttrSuperscript || bits == kAttrSubscript) {
          spec->StyleRemove |= kAttrEffect;
          mask->StyleRemoveGiven = 1;
        }
        break;
      case WordUse::Remove:
        spec->StyleRemove |= bits;
        mask->StyleRemoveGiven = 1;
        break;
      case WordUse::Set:
        spec->StyleSet |= bits;
        mask->StyleSetGiven = 1;
        break;
    }
  }

  // Worked on as a copy and written back once at the end, after the highlight words, SYSTEMCOLOR
  // and PLAIN have all had their turn.
  uint16_t extendedFlags = Flags(spec->ExtendedColor);
  // Set and add record the same bits and differ only in the mask entry. The bits cleared on
  // removal are passed apart, because SYSTEMCOLOR clears other flags than it records.
  auto mark = [&](const char* at, uint16_t bits, uint16_t clearOnRemove) {
    const WordUse use = UseOf(upper, at);
    if (use == WordUse::Remove) {
      spec->ExtendedRemove |= bits;
      extendedFlags &= static_cast<uint16_t>(~clearOnRemove);
      mask->HighlightRemoveGiven = 1;
      return;
    }
    spec->ExtendedAdd |= bits;
    extendedFlags |= bits;
    if (use == WordUse::Add)
      mask->HighlightAddGiven = 1;
    else
      mask->HighlightSetGiven = 1;
  };
  for (const SpecWord& w : kHighlightWords)
    if (const char* at = FindSpecWord(upper, w)) mark(at, w.Bits, w.Bits);
  if (const char* at = FindWordStart(upper, "SYSTEMCOLOR")) mark(at, kTextColorSystemMark, kTextColorSystem);
  // Handled last, so it overrides plain words wherever it stands: "Bold Plain" ends with StyleSet
  // 0. Added words survive, as they are applied after the set: "Plain +Bold" gives bold.
  if (FindWholeWordAlpha(upper, "PLAIN") != nullptr) {
    spec->StyleSet = 0;
    mask->StyleSetGiven = 1;
    constexpr uint16_t kHighlights = kHighlightYellow | kHighlightPink | kHighlightBlue;
    extendedFlags &= static_cast<uint16_t>(~kHighlights);
    // ApplyFontSpecExtended merges set highlights into those present, so clearing the flags alone
    // would leave old highlights standing. Listing them for removal as well takes them off.
    spec->ExtendedRemove |= kHighlights;
    mask->HighlightSetGiven = 1;
    mask->HighlightRemoveGiven = 1;
  }
  SetFlags(spec->ExtendedColor, extendedFlags);
}

void ParseOne(const char* text, const TavloRTItem* item, FontSpec_Info* spec, FontSpecMask_Info* mask) {
  char copy[kFontSpecTextMax + 1];
  char upper[kFontSpecTextMax + 1];
  // Upper-casing changes letters in place without moving a byte, so the length measured on this
  // copy holds for the upper-cased one too.
  const size_t length = CopyUpper(text, std::strlen(text), kFontSpecTextMax, copy, false);
  CopyUpper(copy, length, kFontSpecTextMax, upper, true);

  ParseFaces(copy, upper, item, spec, mask);
  ParseNumbers(upper, length, spec, mask);

  uint16_t index = 0;
  ColorValue value = 0;
  // Runs after ParseNumbers, so a known colour name replaces an index from "COLOR<n>" and brings
  // its colour value with it.
  if (ParseColorName(upper, &index, &value) == kRTOk) {
    spec->ColorIndex = static_cast<uint8_t>(index);
    spec->Color = value;
    mask->ColorGiven = 1;
  }
  ParseWords(upper, spec, mask);
}

// The bits of a removed effect that the text's present effect shares and so keeps.
uint8_t EffectBitsKept(uint8_t a, uint8_t r) {
  // The effects share bits: 0x10 alone is superscript, 0x20 alone subscript, 0x80 alone shadow,
  // 0x80 with 0x10 emboss, 0x80 with 0x20 extrude. Taking emboss (0x90) from extruded text (0xA0)
  // would clear 0x80 and leave a subscript. For that pair 0x90 is returned, nothing is cleared and
  // the text stays extruded. When the removed effect is the present one, the result is 0 and it
  // goes entirely.
  const bool subscriptOnly = (a & 0xA0) == 0x20, superscriptOnly = (a & 0x90) == 0x10;
  const bool shadow = (a & 0xB0) == 0x80, emboss = (a & 0x90) == 0x90, extrude = (a & 0xA0) == 0xA0;
  const bool removeExtrude = (r & 0xA0) == 0xA0, removeEmboss = (r & 0x90) == 0x90;
  const bool removeSuperscriptOnly = (r & 0x90) == 0x10, removeSubscriptOnly = (r & 0xA0) == 0x20;
  const bool removeShadow = (r & 0xB0) == 0x80;
  if (subscriptOnly && removeExtrude) return 0xA0;
  if (superscriptOnly && removeEmboss) return 0x90;
  if (shadow && removeEmboss) return 0x90;
  if (shadow && removeExtrude) return 0xA0;
  if (emboss && removeSuperscriptOnly) return 0x10;
  if (emboss && removeShadow) return 0x80;
  if (emboss && removeExtrude) return 0xA0;
  if (extrude && removeSubscriptOnly) return 0x20;
  if (extrude && removeShadow) return 0x80;
  if (extrude && removeEmboss) return 0x90;
  return 0;
}

// Red is the lowest byte of a ColorValue: 0x332211 has red 0x11, green 0x22 and blue 0x33.
uint8_t Red(ColorValue c) { return static_cast<uint8_t>(c); }
uint8_t Green(ColorValue c) { return static_cast<uint8_t>(c >> 8); }
uint8_t Blue(ColorValue c) { return static_cast<uint8_t>(c >> 16); }

// Parts the mask does not name are not compared, so an empty mask fits every font.
bool BasicPartsMatch(const uint8_t* fontID, const FontSpec_Info* spec, const FontSpecMask_Info* mask) {
  if (mask->FaceGiven && fontID[kFontIDFace] != spec->Face) return false;
  if (mask->SizeGiven && fontID[kFontIDPointSize] != spec->PointSize) return false;
  if (mask->ColorGiven && fontID[kFontIDColor] != spec->ColorIndex) return false;
  return true;
}

// The three groups ask for different things: a set must equal the whole attribute byte, an add is
// met by any one of its bits, and a remove needs all its bits absent. With StyleAdd 0x03,
// attributes of 0x01 match.
bool AttributesMatch(const uint8_t* fontID, const FontSpec_Info* spec, const FontSpecMask_Info* mask) {
  const uint8_t a = fontID[kFontIDAttributes];
  if (mask->StyleSetGiven && a != spec->StyleSet) return false;
  if (mask->StyleAddGiven && (a & spec->StyleAdd) == 0) return false;
  if (mask->StyleRemoveGiven && (a & spec->StyleRemove) != 0) return false;
  return true;
}

// Output built whole, then cut to the caller's capacity at a character boundary.
void CopyOut(const std::string& text, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return;
  size_t length = 0;
  while (length < text.size()) {
    const size_t n =
        plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(text.data() + length), text.size() - length);
    // One byte of cap is kept for the terminator: with cap 5, "Bold 12pt" becomes "Bold".
    if (n == 0 || length + n > cap - 1) break;
    length += n;
  }
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// The text-run record: signature word, length word, then the FONTID.

}  // namespace

// The two texts are parsed apart into their own spec and mask. A null or empty text2 leaves its
// mask empty, so applying that pair changes nothing. Unknown words are no error; the caller learns
// from the masks what was recognised.
RTStatus ParseFontSpec(const char* text1, const char* text2, const TavloRTItem* item, FontSpec_Info specs[2],
                       FontSpecMask_Info masks[2]) {
  if (text1 == nullptr) return kRTBadArgument;
  if (specs == nullptr || masks == nullptr) return kRTBadArgument;
  specs[0] = specs[1] = FontSpec_Info{};
  masks[0] = masks[1] = FontSpecMask_Info{};
  const char* texts[2] = {text1, text2};
  for (int i = 0; i < 2; ++i)
    if (texts[i] != nullptr && texts[i][0] != '\0') ParseOne(texts[i], item, &specs[i], &masks[i]);
  return kRTOk;
}

// Changes just the parts the mask names. Style bits go in the order set, add, remove, so a bit
// both added and removed ends up clear. color and highlight may be null, and a given highlight
// replaces the old one instead of joining it.
RTStatus ApplyFontSpec(uint8_t fontID[kFontIDSize], ColorValue* color, uint16_t* highlight,
                       const FontSpec_Info* spec, const FontSpecMask_Info* mask) {
  if (fontID == nullptr || spec == nullptr || mask == nullptr) return kRTBadArgument;
  if (mask->FaceGiven) fontID[kFontIDFace] = spec->Face;
  if (mask->SizeGiven) fontID[kFontIDPointSize] = spec->PointSize;
  if (mask->ColorGiven) {
    fontID[kFontIDColor] = spec->ColorIndex;
    if (color != nullptr) *color = spec->Color;
  }
  if (mask->HighlightSetGiven && highlight != nullptr) *highlight = Flags(spec->ExtendedColor) & kHighlightMask;
  if (mask->StyleSetGiven) fontID[kFontIDAttributes] = spec->StyleSet;
  if (mask->StyleAddGiven) fontID[kFontIDAttributes] |= spec->StyleAdd;
  if (mask->StyleRemoveGiven) fontID[kFontIDAttributes] &= static_cast<uint8_t>(~spec->StyleRemove);
  return kRTOk;
}

// Applies the spec to the FONTID and, when there is one, to the text's colour value in place.
// Without one it reports through needsColorValue that the text needs one, and for an RGB colour
// prepares it in spec->ExtendedColor, which is why spec is not const.
RTStatus ApplyFontSpecExtended(uint8_t fontID[kFontIDSize], uint8_t* colorValue, int* needsColorValue, int* hasEffect,
                               FontSpec_Info* spec, const FontSpecMask_Info* mask) {
  // Outputs the caller does not want go to local variables, so the code below can write them
  // without further tests.
  int needsScratch = 0, effectScratch = 0;
  if (needsColorValue == nullptr) needsColorValue = &needsScratch;
  if (hasEffect == nullptr) hasEffect = &effectScratch;
  *needsColorValue = 0;
  *hasEffect = 0;
  if (fontID == nullptr || spec == nullptr || mask == nullptr) return kRTBadArgument;
  if (mask->FaceGiven) fontID[kFontIDFace] = spec->Face;
  if (mask->SizeGiven) fontID[kFontIDPointSize] = spec->PointSize;

  const uint16_t extendedFlags = Flags(spec->ExtendedColor);
  if (colorValue != nullptr) {
    uint16_t v = Flags(colorValue);
    if (mask->HighlightSetGiven) {
      v |= extendedFlags & kHighlightMask;
      if (extendedFlags & kTextColorSystem) v |= kTextColorSystemMark;
    }
    if (mask->HighlightAddGiven) {
      v |= spec->ExtendedAdd & kHighlightMask;
      if (spec->ExtendedAdd & kTextColorSystem) v |= kTextColorSystemMark;
    }
    // Removal comes after set and add, so a highlight named in both ways ends up off.
    if (mask->HighlightRemoveGiven) {
      v &= static_cast<uint16_t>(~(spec->ExtendedRemove & kHighlightMask));
      if (spec->ExtendedRemove & kTextColorSystem) v &= static_cast<uint16_t>(~kTextColorSystem);
    }
    SetFlags(colorValue, v);
  }

  if (mask->ColorGiven) {
    fontID[kFontIDColor] = spec->ColorIndex;
    // A nonzero index with colour 0 is an index without an RGB value, as "COLOR<n>" gives; the
    // colour value is then left alone and the FONTID's index carries the colour.
    if (colorValue != nullptr && (spec->ColorIndex == 0 || spec->Color != 0)) {
      uint16_t v = Flags(colorValue);
      const bool systemWanted = ((spec->ExtendedAdd | extendedFlags) & kTextColorSystem) != 0;
      // Index 0 with colour 0, on text without the system flag, needs no colour bytes: dropping
      // the RGB flag is enough. In the other cases the bytes are rewritten, and the system flag
      // goes unless the spec asks for it.
      if (spec->ColorIndex != 0 || spec->Color != 0 || (v & kTextColorSystem) != 0) {
        if (spec->Color != 0 || systemWanted) {
          v |= kTextColorRGB;
          v &= static_cast<uint16_t>(~kTextColorNone);
        }
        if (!systemWanted) v &= static_cast<uint16_t>(~kTextColorSystem);
        colorValue[2] = Red(spec->Color);
        colorValue[3] = Green(spec->Color);
        colorValue[4] = Blue(spec->Color);
        colorValue[5] = 0;
      } else {
        v &= static_cast<uint16_t>(~kTextColorRGB);
      }
      SetFlags(colorValue, v);
    }
  }

  // With a colour value at hand its final flags decide, so a removal that cleared the last flag
  // reports that none is needed. Without one, the flags the spec would leave after its removals
  // decide, or a nonzero colour.
  if (colorValue != nullptr) {
    *needsColorValue = Flags(colorValue) != 0 ? 1 : 0;
  } else {
    if (((extendedFlags | spec->ExtendedAdd) & static_cast<uint16_t>(~spec->ExtendedRemove)) != 0)
      *needsColorValue = 1;
    if (spec->Color != 0) {
      *needsColorValue = 1;
      SetFlags(spec->ExtendedColor, kTextColorRGB);
      spec->ExtendedColor[2] = Red(spec->Color);
      spec->ExtendedColor[3] = Green(spec->Color);
      spec->ExtendedColor[4] = Blue(spec->Color);
      spec->ExtendedColor[5] = 0;
    }
  }

  uint8_t a = fontID[kFontIDAttributes];
  if (mask->StyleSetGiven) a = spec->StyleSet;
  if (mask->StyleAddGiven) a |= spec->StyleAdd;
  if (mask->StyleRemoveGiven) {
    // Judged on the attributes after set and add, so an effect just added counts as the present
    // one. Only shared effect bits are spared: removing 0x91 from 0xA1 keeps 0x80 and clears 0x01,
    // which leaves 0xA0.
    const uint8_t cleared = spec->StyleRemove & static_cast<uint8_t>(~EffectBitsKept(a, spec->StyleRemove));
    a &= static_cast<uint8_t>(~cleared);
  }
  fontID[kFontIDAttributes] = a;
  *hasEffect = (a & kAttrEffect) != 0 ? 1 : 0;
  return kRTOk;
}

int FontMatchesSpec(const uint8_t fontID[kFontIDSize], const FontSpec_Info* spec, const FontSpecMask_Info* mask) {
  if (fontID == nullptr || spec == nullptr || mask == nullptr) return 0;
  return BasicPartsMatch(fontID, spec, mask) && AttributesMatch(fontID, spec, mask) ? 1 : 0;
}

// Compares as FontMatchesSpec does and also checks the colour value and highlights. A null colour
// value is allowed and means the text has none; a missing font, spec or mask is no match.
int FontMatchesSpecExtended(const uint8_t fontID[kFontIDSize], const uint8_t* colorValue, const FontSpec_Info* spec,
                            const FontSpecMask_Info* mask) {
  if (fontID == nullptr || spec == nullptr || mask == nullptr) return 0;
  if (!BasicPartsMatch(fontID, spec, mask)) return 0;
  const uint16_t extendedFlags = Flags(spec->ExtendedColor);
  if (mask->ColorGiven) {
    // The index already agreed in BasicPartsMatch. A closer look is needed when the spec has a
    // colour but the text no colour value, or when just one of the two is flagged as RGB.
    const bool needsCheck =
        (colorValue == nullptr && spec->Color != 0) ||
        (colorValue != nullptr && (Flags(colorValue) & kTextColorRGB) != (extendedFlags & kTextColorRGB));
    if (needsCheck) {
      if (colorValue == nullptr) return 0;
      const bool sameRGB = (Flags(colorValue) & kTextColorRGB) != 0 && colorValue[2] == Red(spec->Color) &&
                           colorValue[3] == Green(spec->Color) && colorValue[4] == Blue(spec->Color);
      bool paletteColor = false;
      const ColorValue rgb = static_cast<ColorValue>(colorValue[2]) | (static_cast<ColorValue>(colorValue[3]) << 8) |
                             (static_cast<ColorValue>(colorValue[4]) << 16);
      // An RGB colour also fits when it is the palette's colour for the wanted index. The search
      // stops at the first equal entry, so of two entries with one colour the earlier index
      // counts.
      for (size_t i = 0; i < kStandardColorCount; ++i) {
        if (NotesPaletteTable[i] == rgb) {
          paletteColor = (i == spec->ColorIndex);
          break;
        }
      }
      if (!sameRGB && !paletteColor) return 0;
    }
  }
  if (!AttributesMatch(fontID, spec, mask)) return 0;
  // Without a colour value the flags count as 0, so a spec that sets a highlight cannot match.
  const uint16_t v = colorValue != nullptr ? Flags(colorValue) : 0;
  if (mask->HighlightSetGiven && (v & kHighlightMask) != (extendedFlags & kHighlightMask)) return 0;
  if (mask->HighlightAddGiven) {
    if (colorValue != nullptr ? (v & spec->ExtendedAdd) == 0 : spec->ExtendedAdd != 0) return 0;
  }
  if (mask->HighlightRemoveGiven) {
    if (colorValue != nullptr ? (v & spec->ExtendedRemove) != 0 : spec->ExtendedRemove != 0) return 0;
  }
  return 1;
}

// Builds the text in a fixed order: attributes, colour, size, face; propertyId picks one of them
// or all. out is emptied first, so it reads as empty on a bad argument. A text too long for cap is
// cut and the status is still kRTOk.
RTStatus FontToText(const uint8_t fontID[kFontIDSize], const uint8_t* colorValue, TavloRTItem* item, char* out,
                    size_t cap, uint16_t propertyId) {
  if (out != nullptr && cap > 0) out[0] = '\0';
  if (fontID == nullptr) return kRTBadArgument;
  const bool all = propertyId == kFontPropFont;
  std::string text;
  const uint8_t a = fontID[kFontIDAttributes];
  const uint16_t v = colorValue != nullptr ? Flags(colorValue) : 0;

  if (all || propertyId == kFontPropTextAttributes) {
    if (a != 0 || v > 4095) {
      if (a & kAttrBold) text += "Bold ";
      if (a & kAttrItalic) text += "Italic ";
      if (a & kAttrUnderline) text += "Underline ";
      if (a & kAttrStrikethrough) text += "Strikethrough ";
      if (a & kAttrSuperscript) text += "Superscript ";
      if (a & kAttrSubscript) text += "Subscript ";
      if (v & kHighlightYellow) text += "HighlightYellow ";
      if (v & kHighlightPink) text += "HighlightPink ";
      if (v & kHighlightBlue) text += "HighlightBlue ";
      // 0x80 means shadow only while 0x10 and 0x20 are clear, so 0x90 gives "Embossed" and not
      // "Shadowed" as well.
      if ((a & 0xB0) == 0x80) text += "Shadowed ";
      if ((a & 0x90) == 0x90) text += "Embossed ";
      if ((a & 0xA0) == 0xA0) text += "Extruded ";
    } else {
      text += "Plain ";
    }
  }
  if (all || propertyId == kFontPropFontColor) {
    // The colour routine reads a colour record: a two-byte header before the colour value.
    uint8_t record[kColorRecordSize] = {0, static_cast<uint8_t>(kColorRecordSize)};
    if (colorValue != nullptr) std::memcpy(record + 2, colorValue, kTextColorValueSize);
    char color[64];
    ColorValueToText(fontID[kFontIDColor], colorValue != nullptr ? record : nullptr, sizeof record, color,
                     sizeof color, 0);
    text += color;
    text += ' ';
  }
  if (all || propertyId == kFontPropPointSize) {
    text += std::to_string(fontID[kFontIDPointSize]);
    text += "pt ";
  }
  if ((all || propertyId == kFontPropFontFace) && item != nullptr) {
    char name[kFaceNameSize];
    // A face that is not found is left out without an error.
    if (FindFaceByID(item, fontID[kFontIDFace], name, sizeof name) == 1) text += name;
  }
  // Each part but the face ends with a space. When no face follows, "12pt " would keep its own, so
  // it is dropped here.
  if (!text.empty() && text.back() == ' ') text.pop_back();
  CopyOut(text, out, cap);
  return kRTOk;
}

RTStatus FontToTextOfRecord(const uint8_t* record, size_t recordSize, TavloRTItem* item, char* out, size_t cap,
                            uint16_t propertyId) {
  // The size is checked before the FONTID is read from its place in the record, so a short record
  // is refused and not read past its end.
  if (record == nullptr || recordSize < kTextRunFontIDAt + kFontIDSize) {
    if (out != nullptr && cap > 0) out[0] = '\0';
    return kRTBadArgument;
  }
  // No colour value is passed, so the colour comes from the FONTID's index and no highlights are
  // written.
  return FontToText(record + kTextRunFontIDAt, nullptr, item, out, cap, propertyId);
}

RTStatus FontToTextOfRecords(const uint8_t* record1, size_t recordSize1, const uint8_t* record2, size_t recordSize2,
                             const uint8_t* colorValue, TavloRTItem* item, char* out, size_t cap,
                             uint16_t propertyId) {
  // The second record wins whenever it is given, with its own size. If it is too short the call
  // fails; it does not fall back to the first.
  const uint8_t* record = record2 != nullptr ? record2 : record1;
  const size_t size = record2 != nullptr ? recordSize2 : recordSize1;
  if (record == nullptr || size < kTextRunFontIDAt + kFontIDSize) {
    if (out != nullptr && cap > 0) out[0] = '\0';
    return kRTBadArgument;
  }
  return FontToText(record + kTextRunFontIDAt, colorValue, item, out, cap, propertyId);
}

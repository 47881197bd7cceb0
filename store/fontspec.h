// Font texts: short texts such as "BLUE +UNDERLINE" or «12pt Arial +ITALIC -BOLD» that fix a
// face, a size and a colour, set, add or remove text attributes, and set or remove the highlight and
// system-colour marks. They are parsed, applied to a FONTID and its text colour value, matched
// against one, and a FONTID is written back as such a text.
//
// A FONTID is 4 bytes: face id, attributes, colour index, point size. A text colour value is 6 bytes:
// flags word (little-endian), red, green, blue, spare.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/color.h"
#include "store/hostapi.h"

class TavloRTItem;

constexpr size_t kFontIDSize = 4;
constexpr size_t kFontIDFace = 0;
constexpr size_t kFontIDAttributes = 1;
constexpr size_t kFontIDColor = 2;
constexpr size_t kFontIDPointSize = 3;
constexpr size_t kTextColorValueSize = 6;

// Attribute bits of a FONTID.
constexpr uint8_t kAttrBold = 0x01;
constexpr uint8_t kAttrItalic = 0x02;
constexpr uint8_t kAttrUnderline = 0x04;
constexpr uint8_t kAttrStrikethrough = 0x08;
constexpr uint8_t kAttrSuperscript = 0x10;
constexpr uint8_t kAttrSubscript = 0x20;
constexpr uint8_t kAttrEffect = 0x80;
constexpr uint8_t kAttrShadow = 0x80;
constexpr uint8_t kAttrEmboss = 0x90;
constexpr uint8_t kAttrExtrude = 0xA0;

// Flags of a text colour value.
constexpr uint16_t kTextColorRGB = 0x0001;
constexpr uint16_t kTextColorNone = 0x0004;
constexpr uint16_t kTextColorSystem = 0x0008;
constexpr uint16_t kTextColorSystemMark = 0x0009;  // RGB and system colour, as font texts set it
constexpr uint16_t kHighlightYellow = 0x8000;
constexpr uint16_t kHighlightPink = 0x4000;
constexpr uint16_t kHighlightBlue = 0x2000;
constexpr uint16_t kHighlightMask = 0xF000;

// Property ids that FontToText answers.
constexpr uint16_t kFontPropFont = 2317;
constexpr uint16_t kFontPropFontColor = 2318;
constexpr uint16_t kFontPropFontFace = 2319;
constexpr uint16_t kFontPropPointSize = 2328;
constexpr uint16_t kFontPropTextAttributes = 2333;

constexpr size_t kFontSpecTextMax = 99;  // characters of a font text that are read

struct FontSpec_Info {
  uint8_t Face;
  uint8_t StyleSet;
  uint8_t ColorIndex;
  uint8_t PointSize;
  uint8_t StyleAdd;
  uint8_t StyleRemove;
  uint16_t ExtendedAdd;
  uint16_t ExtendedRemove;
  ColorValue Color;
  uint8_t ExtendedColor[kTextColorValueSize];  // a text colour value; its flags hold the marks to set
  uint8_t Spare[6];
};

struct FontSpecMask_Info {
  uint32_t FaceGiven;
  uint32_t SizeGiven;
  uint32_t ColorGiven;
  uint32_t StyleSetGiven;
  uint32_t StyleAddGiven;
  uint32_t StyleRemoveGiven;
  uint32_t HighlightSetGiven;
  uint32_t HighlightAddGiven;
  uint32_t HighlightRemoveGiven;
};

// Parses text1 into specs[0]/masks[0] and text2 (may be null) into specs[1]/masks[1]. Face names come
// from the item's face table (none without an item). 0, or 1028 when text1 is null.
RTStatus ParseFontSpec(const char* text1, const char* text2, const TavloRTItem* item, FontSpec_Info specs[2],
                       FontSpecMask_Info masks[2]);

// Changes the given parts of the FONTID. With a colour given, *color receives the parsed colour; with
// highlights set, *highlight their bits. Outputs not given are left alone (each may be null). Returns 0.
RTStatus ApplyFontSpec(uint8_t fontID[kFontIDSize], ColorValue* color, uint16_t* highlight,
                       const FontSpec_Info* spec, const FontSpecMask_Info* mask);

// Changes the FONTID and the text colour value (null when the text has none). *needsColorValue: the
// text needs a colour value (without one, spec->ExtendedColor then holds the value to write);
// *hasEffect: the result has an effect. Returns 0.
RTStatus ApplyFontSpecExtended(uint8_t fontID[kFontIDSize], uint8_t* colorValue, int* needsColorValue, int* hasEffect,
                               FontSpec_Info* spec, const FontSpecMask_Info* mask);

// 1 when the FONTID matches every given part, else 0.
int FontMatchesSpec(const uint8_t fontID[kFontIDSize], const FontSpec_Info* spec, const FontSpecMask_Info* mask);
// The same, also testing the text colour value (null when the text has none).
int FontMatchesSpecExtended(const uint8_t fontID[kFontIDSize], const uint8_t* colorValue, const FontSpec_Info* spec,
                            const FontSpecMask_Info* mask);

// Writes the part of the font that the property id asks for into out (at most cap bytes with the
// NUL); an unknown id writes an empty text. Returns 0.
RTStatus FontToText(const uint8_t fontID[kFontIDSize], const uint8_t* colorValue, TavloRTItem* item, char* out,
                    size_t cap, uint16_t propertyId);
// The FONTID of a text-run record of recordSize bytes; an empty text when the record is too short.
RTStatus FontToTextOfRecord(const uint8_t* record, size_t recordSize, TavloRTItem* item, char* out, size_t cap,
                            uint16_t propertyId);
// The FONTID of the second text-run record when it is given, else of the first, with a colour value.
RTStatus FontToTextOfRecords(const uint8_t* record1, size_t recordSize1, const uint8_t* record2, size_t recordSize2,
                             const uint8_t* colorValue, TavloRTItem* item, char* out, size_t cap,
                             uint16_t propertyId);

// Colours: the Notes palette, the web colour names, and the texts that name a colour in property
// strings, font texts and HTML ("RGB(255,0,0)", "#ff0000", "ff0000", "Red", "COLOR12").
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/hostapi.h"

// 0x00BBGGRR: red in the low byte, then green, then blue.
using ColorValue = uint32_t;

constexpr size_t kNotesPaletteSize = 240;
constexpr size_t kStandardColorCount = 16;
constexpr size_t kNamedColorRows = 143;

// Notes colour indexes 0-15 are the standard colours.
constexpr uint16_t kColorBlack = 0;
constexpr uint16_t kColorWhite = 1;
constexpr uint16_t kColorRed = 2;
constexpr uint16_t kColorGreen = 3;
constexpr uint16_t kColorBlue = 4;
constexpr uint16_t kColorMagenta = 5;
constexpr uint16_t kColorYellow = 6;
constexpr uint16_t kColorCyan = 7;
constexpr uint16_t kColorDarkRed = 8;
constexpr uint16_t kColorDarkGreen = 9;
constexpr uint16_t kColorDarkBlue = 10;
constexpr uint16_t kColorDarkMagenta = 11;
constexpr uint16_t kColorDarkYellow = 12;
constexpr uint16_t kColorDarkCyan = 13;
constexpr uint16_t kColorGray = 14;
constexpr uint16_t kColorLightGray = 15;

// Colour record: signature, length byte, flags word, red, green, blue, 0; a longer record carries a
// second flags word and the gradient colour at offsets 10-12.
constexpr uint16_t kColorRecordRGB = 0x0001;
constexpr uint16_t kColorRecordGradient = 0x0010;
constexpr size_t kColorRecordSize = 8;
constexpr size_t kColorRecordGradientSize = 13;

// The Notes palette, by colour index. Some values occur more than once.
extern const ColorValue NotesPaletteTable[kNotesPaletteSize];

struct NamedColor_Info {
  const char* Name;     // null in the row that ends the table
  const char* Hex;      // RRGGBB, red first
  const char* RGBText;  // decimal form, kept with the row but never read
  uint16_t ColorIndex;
};
// Web colour names; one more row with a null name ends the table.
extern const NamedColor_Info NamedColorTable[kNamedColorRows + 1];

// 1 when the preferred client is the Notes client, 0 for the web: picks the Notes or web names of the
// standard colours and whether GREEN means index 3 or index 9. Process-wide; the item sets it.
extern uint32_t ClientPreferenceFlag;

// 1 when every character is a hexadecimal digit (an empty text gives 1), else 0.
int IsHexText(const char* text);

// The colour a text names; 0 (black) for anything unreadable or a null text.
ColorValue ParseColorText(const char* text);

// Finds the colour a text names. *colorIndex comes in as the colour to use for WINDOWTEXT and goes out
// as the found index; 0 and both outputs set, or 1028 with index and value 0.
RTStatus ParseColorName(const char* text, uint16_t* colorIndex, ColorValue* value);

// Writes the index as text: form 0 its name, form 1 its hex form, any other form its rgb form.
void ColorIndexToText(uint16_t colorIndex, char* out, size_t cap, int form);

// Writes the colour of an index, or of a colour record of recordSize bytes (null for none), as text;
// with css set as "rgb(r,g,b)". A record shorter than its fixed part counts as none, and the gradient
// is read only when the record holds it.
void ColorValueToText(uint16_t colorIndex, const uint8_t* record, size_t recordSize, char* out, size_t cap,
                      int css);

// The first occurrence of the word (case ignored) when it stands as a whole word among ASCII letters,
// else null; later occurrences are not tried.
const char* FindWholeWordAlpha(const char* text, const char* word);
// The same, testing only that no letter precedes the word.
const char* FindWordStart(const char* text, const char* word);

// Colours: the palette and web names, and the colour texts of property strings and HTML.
#include "store/color.h"

#include <cstdio>
#include <cstring>

#include "platform/bytes.h"
#include "store/propstr.h"

// Starts as the web preference. FindColorWord and WriteColorName both read it, so a name written
// under one setting reads back as the same standard index only while the setting stays the same.
// Keep it at 0 or 1: any other value drops both GREEN rows from the word search.
uint32_t ClientPreferenceFlag = 0;

// Values are 0xBBGGRR.
const ColorValue NotesPaletteTable[kNotesPaletteSize] = {
    0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF, 0x00FFFF, 0xFFFF00,  // 0-7
    0x000080, 0x008000, 0x800000, 0x800080, 0x008080, 0x808000, 0x808080, 0xC0C0C0,  // 8-15
    0xFFFFFF, 0xFFEFCE, 0xFFFFC2, 0xFFFFD0, 0xE0FFBF, 0xE0FFDF, 0xE0FFFF, 0xC2EFFF,  // 16-23
    0xE0F1FF, 0xE0E0FF, 0xE8E0FF, 0xF1E0FF, 0xFFE0FF, 0xFFE0F5, 0xFFE0E6, 0xFFFFFF,  // 24-31
    0xFFE1DC, 0xFFE1B0, 0xFFFF7F, 0xF1F1B4, 0xC2FF91, 0xC1FFD5, 0xA4FFFF, 0xA1E2FF,  // 32-39
    0xC0E1FF, 0xBFBFFF, 0xD2BFFF, 0xE1BFFF, 0xFFC1FD, 0xFFC0E4, 0xFFC0CE, 0xF7F7F7,  // 40-47
    0xFFC0B6, 0xFFC281, 0xFFFF35, 0xF1F180, 0x7FFF7F, 0x82FFCA, 0x7FFFFF, 0x82E0FF,  // 48-55
    0x82C0FF, 0x9F9FFF, 0xC29FFF, 0xE29FFF, 0xFF9FFF, 0xFF9FCF, 0xFF9FA9, 0xEFEFEF,  // 56-63
    0xFF9F9F, 0xFF9F71, 0xFFFF00, 0xE0E074, 0x41FF32, 0x42FFC7, 0x42FFFF, 0x00BFFF,  // 64-71
    0x5291EF, 0x8080FF, 0xC082FF, 0xE081FF, 0xFF7FFF, 0xFF82C2, 0xFF82A0, 0xE1E1E1,  // 72-79
    0xFF8080, 0xFF8141, 0xFFE118, 0xE1E140, 0x00FF00, 0x00FFB2, 0x00FFFF, 0x00A1E0,  // 80-87
    0x2181FF, 0x6181FF, 0xA160FF, 0xC062FF, 0xFF5FFF, 0xFF60AF, 0xFF6088, 0xD2D2D2,  // 88-95
    0xFF4040, 0xFF421E, 0xFFBF18, 0xE1E100, 0x00E100, 0x00E1AD, 0x00E0E0, 0x0082BF,  // 96-103
    0x0080FF, 0x4181FF, 0x8242FF, 0xC140FF, 0xFF42F9, 0xFF40A0, 0xFF4070, 0xC0C0C0,  // 104-111
    0xFF1F35, 0xFF1F10, 0xFF8100, 0xBFBF00, 0x00C200, 0x00C196, 0x00C1C2, 0x4181C0,  // 112-119
    0x0062E1, 0x4141FF, 0x4200FF, 0xC200FF, 0xFF22FF, 0xF52B97, 0xFF2259, 0xB2B2B2,  // 120-127
    0xE01F25, 0xE12000, 0xE26200, 0xA1A100, 0x00A000, 0x009F82, 0x3F8080, 0x0060A0,  // 128-135
    0x0041C2, 0x0021BF, 0x4100C2, 0x8100FF, 0xFF00FF, 0xFF0080, 0xFF0041, 0xA2A2A2,  // 136-143
    0xC20000, 0xFF0000, 0xBF4100, 0x80803F, 0x3F803F, 0x008250, 0x006062, 0x004080,  // 144-151
    0x001FE2, 0x4040C2, 0x4000A2, 0x6000A1, 0xE000E0, 0xDF007F, 0xC20041, 0x8F8F8F,  // 152-159
    0xA00000, 0xE10000, 0xA13F00, 0x626200, 0x006000, 0x00603C, 0x004041, 0x002F80,  // 160-167
    0x0000FF, 0x2020A0, 0x2200A1, 0x400080, 0xA1009F, 0xC0007F, 0x9F000F, 0x808080,  // 168-175
    0x600000, 0xC21212, 0x824200, 0x424200, 0x004200, 0x004023, 0x00323F, 0x002060,  // 176-183
    0x0020C2, 0x2222C0, 0x000080, 0x1F007F, 0x800080, 0x820040, 0x800000, 0x5F5F5F,  // 184-191
    0x400000, 0xA11F12, 0x604200, 0x212100, 0x002100, 0x00201F, 0x002041, 0x00204F,  // 192-199
    0x0000E0, 0x0000A1, 0x000061, 0x1F0062, 0x40005F, 0x620042, 0x620012, 0x4F4F4F,  // 200-207
    0xD0B1A1, 0xE0A175, 0xD2B06A, 0xC0C27C, 0x82C168, 0x81C097, 0x7FC2BC, 0x71B2CF,  // 208-215
    0xB1B1D2, 0x9F9FE0, 0xC0A1E0, 0xE29FDE, 0xEF91EB, 0xE29FC8, 0xF18FBC, 0x2F2F2F,  // 216-223
    0x7F604F, 0xA16252, 0x806210, 0x82823F, 0x3F621F, 0x3C613E, 0x37605E, 0x104160,  // 224-231
    0x424282, 0x6260A1, 0x624181, 0x603181, 0x602162, 0x622152, 0x813F62, 0x000000,  // 232-239
};

// ParseColorName walks these rows until the null name and turns Hex into the value, so "Coral"
// gives "FF7F50" and then 0x507FFF. The rows come after the standard colour words in the search,
// so names such as Red or Navy are answered from the palette first. ColorIndex is 0 in every row:
// a colour found here is carried by its value, not by its index. Adding a row means raising
// kNamedColorRows too.
const NamedColor_Info NamedColorTable[kNamedColorRows + 1] = {
    {"AliceBlue", "F0F8FF", "RGB240,248,255", 0},
    {"Aqua", "00FFFF", "RGB0,255,255", 0},
    {"Azure", "F0FFFF", "RGB240,255,255", 0},
    {"Bisque", "FFE4C4", "RGB255,228,196", 0},
    {"BlanchedAlmond", "FFEBCD", "RGB255,235,205", 0},
    {"BlueViolet", "8A2BE2", "RGB138,43,226", 0},
    {"BurlyWood", "DEB887", "RGB222,184,135", 0},
    {"Chartreuse", "7FFF00", "RGB127,255,0", 0},
    {"Coral", "FF7F50", "RGB255,127,80", 0},
    {"Cornsilk", "FFF8DC", "RGB255,248,220", 0},
    {"Cyan", "00FFFF", "RGB0,255,255", 0},
    {"DarkCyan", "008B8B", "RGB0,139,139", 0},
    {"DarkGray", "A9A9A9", "RGB169,169,169", 0},
    {"DarkKhaki", "BDB76B", "RGB189,183,107", 0},
    {"DarkOliveGreen", "556B2F", "RGB85,107,47", 0},
    {"DarkOrchid", "9932CC", "RGB153,50,204", 0},
    {"DarkSalmon", "E9967A", "RGB233,150,122", 0},
    {"DarkSlateBlue", "483D8B", "RGB72,61,139", 0},
    {"DarkTurquoise", "00CED1", "RGB0,206,209", 0},
    {"DeepPink", "FF1493", "RGB255,20,147", 0},
    {"DimGray", "696969", "RGB105,105,105", 0},
    {"Feldspar", "D19275", "RGB209,146,117", 0},
    {"FloralWhite", "FFFAF0", "RGB255,250,240", 0},
    {"Fuchsia", "FF00FF", "RGB255,0,255", 0},
    {"GhostWhite", "F8F8FF", "RGB248,248,255", 0},
    {"GoldenRod", "DAA520", "RGB218,165,32", 0},
    {"Green", "008000", "RGB0,128,0", 0},
    {"HoneyDew", "F0FFF0", "RGB240,255,240", 0},
    {"IndianRed", "CD5C5C", "RGB205,92,92", 0},
    {"Ivory", "FFFFF0", "RGB255,255,240", 0},
    {"Lavender", "E6E6FA", "RGB230,230,250", 0},
    {"LawnGreen", "7CFC00", "RGB124,252,0", 0},
    {"LightBlue", "ADD8E6", "RGB173,216,230", 0},
    {"LightCyan", "E0FFFF", "RGB224,255,255", 0},
    {"LightGrey", "D3D3D3", "RGB211,211,211", 0},
    {"LightPink", "FFB6C1", "RGB255,182,193", 0},
    {"LightSeaGreen", "20B2AA", "RGB32,178,170", 0},
    {"LightSlateBlue", "8470FF", "RGB132,112,255", 0},
    {"LightSteelBlue", "B0C4DE", "RGB176,196,222", 0},
    {"Lime", "00FF00", "RGB0,255,0", 0},
    {"Linen", "FAF0E6", "RGB250,240,230", 0},
    {"Maroon", "800000", "RGB128,0,0", 0},
    {"MediumBlue", "0000CD", "RGB0,0,205", 0},
    {"MediumPurple", "9370D8", "RGB147,112,216", 0},
    {"MediumSlateBlue", "7B68EE", "RGB123,104,238", 0},
    {"MediumTurquoise", "48D1CC", "RGB72,209,204", 0},
    {"MidnightBlue", "191970", "RGB25,25,112", 0},
    {"MistyRose", "FFE4E1", "RGB255,228,225", 0},
    {"NavajoWhite", "FFDEAD", "RGB255,222,173", 0},
    {"OldLace", "FDF5E6", "RGB253,245,230", 0},
    {"OliveDrab", "6B8E23", "RGB107,142,35", 0},
    {"OrangeRed", "FF4500", "RGB255,69,0", 0},
    {"PaleGoldenRod", "EEE8AA", "RGB238,232,170", 0},
    {"PaleTurquoise", "AFEEEE", "RGB175,238,238", 0},
    {"PapayaWhip", "FFEFD5", "RGB255,239,213", 0},
    {"Peru", "CD853F", "RGB205,133,63", 0},
    {"Plum", "DDA0DD", "RGB221,160,221", 0},
    {"Purple", "800080", "RGB128,0,128", 0},
    {"RosyBrown", "BC8F8F", "RGB188,143,143", 0},
    {"SaddleBrown", "8B4513", "RGB139,69,19", 0},
    {"SandyBrown", "F4A460", "RGB244,164,96", 0},
    {"SeaShell", "FFF5EE", "RGB255,245,238", 0},
    {"Silver", "C0C0C0", "RGB192,192,192", 0},
    {"SlateBlue", "6A5ACD", "RGB106,90,205", 0},
    {"Snow", "FFFAFA", "RGB255,250,250", 0},
    {"SteelBlue", "4682B4", "RGB70,130,180", 0},
    {"Teal", "008080", "RGB0,128,128", 0},
    {"Tomato", "FF6347", "RGB255,99,71", 0},
    {"Violet", "EE82EE", "RGB238,130,238", 0},
    {"Wheat", "F5DEB3", "RGB245,222,179", 0},
    {"WhiteSmoke", "F5F5F5", "RGB245,245,245", 0},
    {"YellowGreen", "9ACD32", "RGB154,205,50", 0},
    {"AntiqueWhite", "FAEBD7", "RGB250,235,215", 0},
    {"Aquamarine", "7FFFD4", "RGB127,255,212", 0},
    {"Beige", "F5F5DC", "RGB245,245,220", 0},
    {"Black", "000000", "RGB0,0,0", 0},
    {"Blue", "0000FF", "RGB0,0,255", 0},
    {"Brown", "A52A2A", "RGB165,42,42", 0},
    {"CadetBlue", "5F9EA0", "RGB95,158,160", 0},
    {"Chocolate", "D2691E", "RGB210,105,30", 0},
    {"CornflowerBlue", "6495ED", "RGB100,149,237", 0},
    {"Crimson", "DC143C", "RGB220,20,60", 0},
    {"DarkBlue", "00008B", "RGB0,0,139", 0},
    {"DarkGoldenRod", "B8860B", "RGB184,134,11", 0},
    {"DarkGreen", "006400", "RGB0,100,0", 0},
    {"DarkMagenta", "8B008B", "RGB139,0,139", 0},
    {"Darkorange", "FF8C00", "RGB255,140,0", 0},
    {"DarkRed", "8B0000", "RGB139,0,0", 0},
    {"DarkSeaGreen", "8FBC8F", "RGB143,188,143", 0},
    {"DarkSlateGray", "2F4F4F", "RGB47,79,79", 0},
    {"DarkViolet", "9400D3", "RGB148,0,211", 0},
    {"DeepSkyBlue", "00BFFF", "RGB0,191,255", 0},
    {"DodgerBlue", "1E90FF", "RGB30,144,255", 0},
    {"FireBrick", "B22222", "RGB178,34,34", 0},
    {"ForestGreen", "228B22", "RGB34,139,34", 0},
    {"Gainsboro", "DCDCDC", "RGB220,220,220", 0},
    {"Gold", "FFD700", "RGB255,215,0", 0},
    {"Gray", "808080", "RGB128,128,128", 0},
    {"GreenYellow", "ADFF2F", "RGB173,255,47", 0},
    {"HotPink", "FF69B4", "RGB255,105,180", 0},
    {"Indigo", "4B0082", "RGB75,0,130", 0},
    {"Khaki", "F0E68C", "RGB240,230,140", 0},
    {"LavenderBlush", "FFF0F5", "RGB255,240,245", 0},
    {"LemonChiffon", "FFFACD", "RGB255,250,205", 0},
    {"LightCoral", "F08080", "RGB240,128,128", 0},
    {"LightGoldenRodYellow", "FAFAD2", "RGB250,250,210", 0},
    {"LightGreen", "90EE90", "RGB144,238,144", 0},
    {"LightSalmon", "FFA07A", "RGB255,160,122", 0},
    {"LightSkyBlue", "87CEFA", "RGB135,206,250", 0},
    {"LightSlateGray", "778899", "RGB119,136,153", 0},
    {"LightYellow", "FFFFE0", "RGB255,255,224", 0},
    {"LimeGreen", "32CD32", "RGB50,205,50", 0},
    {"Magenta", "FF00FF", "RGB255,0,255", 0},
    {"MediumAquaMarine", "66CDAA", "RGB102,205,170", 0},
    {"MediumOrchid", "BA55D3", "RGB186,85,211", 0},
    {"MediumSeaGreen", "3CB371", "RGB60,179,113", 0},
    {"MediumSpringGreen", "00FA9A", "RGB0,250,154", 0},
    {"MediumVioletRed", "C71585", "RGB199,21,133", 0},
    {"MintCream", "F5FFFA", "RGB245,255,250", 0},
    {"Moccasin", "FFE4B5", "RGB255,228,181", 0},
    {"Navy", "000080", "RGB0,0,128", 0},
    {"Olive", "808000", "RGB128,128,0", 0},
    {"Orange", "FFA500", "RGB255,165,0", 0},
    {"Orchid", "DA70D6", "RGB218,112,214", 0},
    {"PaleGreen", "98FB98", "RGB152,251,152", 0},
    {"PaleVioletRed", "D87093", "RGB216,112,147", 0},
    {"PeachPuff", "FFDAB9", "RGB255,218,185", 0},
    {"Pink", "FFC0CB", "RGB255,192,203", 0},
    {"PowderBlue", "B0E0E6", "RGB176,224,230", 0},
    {"Red", "FF0000", "RGB255,0,0", 0},
    {"RoyalBlue", "4169E1", "RGB65,105,225", 0},
    {"Salmon", "FA8072", "RGB250,128,114", 0},
    {"SeaGreen", "2E8B57", "RGB46,139,87", 0},
    {"Sienna", "A0522D", "RGB160,82,45", 0},
    {"SkyBlue", "87CEEB", "RGB135,206,235", 0},
    {"SlateGray", "708090", "RGB112,128,144", 0},
    {"SpringGreen", "00FF7F", "RGB0,255,127", 0},
    {"Tan", "D2B48C", "RGB210,180,140", 0},
    {"Thistle", "D8BFD8", "RGB216,191,216", 0},
    {"Turquoise", "40E0D0", "RGB64,224,208", 0},
    {"VioletRed", "D02090", "RGB208,32,144", 0},
    {"White", "FFFFFF", "RGB255,255,255", 0},
    {"Yellow", "FFFF00", "RGB255,255,0", 0},
    {nullptr, nullptr, nullptr, 0},
};

namespace {

// Digits do not count as letters, which is what lets "COLOR12" pass as the whole word COLOR
// followed by a number.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The character must already have passed IsHexDigit, as ReadHex makes sure. Anything else would
// fall through to the last line and give a meaningless number.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// FindNoCase gives the first match, so a match at the very start of the text is the same as a
// prefix. A null result never equals a valid text.
bool StartsWithNoCase(const char* text, const char* prefix) { return FindNoCase(text, prefix) == text; }

// With equal lengths, a match at the start must cover the whole text. Two empty texts are equal
// without asking FindNoCase to look for an empty word.
bool EqualsNoCase(const char* a, const char* b) {
  return std::strlen(a) == std::strlen(b) && (a[0] == '\0' || FindNoCase(a, b) == a);
}

// A decimal number as the colour texts write it: leading blanks and a sign allowed, stopping at the
// first non-digit, no digits reading as 0. Saturates far beyond any meaningful value instead of
// overflowing.
long ReadDecimal(const char* p, const char** end) {
  while (*p == ' ') ++p;
  bool negative = false;
  // One sign at most is taken: "--5" stops at the second sign and reads as 0.
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  long value = 0;
  while (*p >= '0' && *p <= '9') {
    if (value < 1000000000L) value = value * 10 + (*p - '0');
    ++p;
  }
  // The end lies behind the whole run of digits, including those no longer added to the value, so
  // a caller that goes on from there does not meet the tail of the same number.
  if (end != nullptr) *end = p;
  return negative ? -value : value;
}

// A colour component must stay in its own byte.
uint32_t ClampComponent(long v) { return v < 0 ? 0u : v > 255 ? 255u : static_cast<uint32_t>(v); }

// Base-16 value of up to `count` characters, stopping at the first that is no hexadecimal digit.
uint32_t ReadHex(const char* p, int count) {
  uint32_t value = 0;
  // The digit test also stops at the terminating NUL, so a short text is not read past its end.
  // "7F" gives 7 * 16 + 15 = 127.
  for (int i = 0; i < count && IsHexDigit(p[i]); ++i) value = value * 16 + static_cast<uint32_t>(HexDigitValue(p[i]));
  return value;
}

// Nothing is masked here, so each argument must already lie in 0-255 or it would spill into the
// next colour. The callers pass clamped numbers, two hex digits or single record bytes. Red 255,
// green 127, blue 80 give 0x507FFF.
ColorValue MakeColor(uint32_t red, uint32_t green, uint32_t blue) { return red | (green << 8) | (blue << 16); }

// "RGB" followed by up to three comma-separated components; a blank after a number ends the reading.
ColorValue ParseRGBText(const char* p) {
  // Steps over "RGB" without looking at it, so the caller must have checked the prefix.
  p += 3;
  while (*p == ' ') ++p;
  // The parenthesis is optional because property strings write "RGB255,0,0" and HTML writes
  // "rgb(255,0,0)"; both end up at the first number.
  if (*p == '(') ++p;
  // Components the text does not give stay 0, so "RGB255" is pure red.
  uint32_t components[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    // ReadDecimal moves p behind the number it read. Values out of range are pulled to the nearest
    // end: 300 becomes 255 and -5 becomes 0.
    components[i] = ClampComponent(ReadDecimal(p, &p));
    while (*p != '\0' && *p != ',' && *p != ' ') ++p;
    // Other characters after a number are skipped, but only a comma leads on to the next
    // component. "RGB(10, 20 ,30)" reads 10 and 20, meets the blank and stops with blue 0, giving
    // 0x00140A.
    if (*p != ',') break;
    ++p;
    while (*p == ' ') ++p;
  }
  return MakeColor(components[0], components[1], components[2]);
}

// Repeated values resolve to the lowest index, which favours the standard colours: 0x0000FF stands
// at 2 and at 168 and gives 2. The result 0 means either black or not found, so callers keep the
// value beside the index.
uint16_t FirstPaletteIndex(ColorValue value, size_t limit) {
  for (size_t i = 0; i < limit; ++i)
    if (NotesPaletteTable[i] == value) return static_cast<uint16_t>(i);
  return 0;
}

// Searches from the top, so repeated values resolve to the highest index: 0x0000FF gives 168 and
// black gives 239. As above, 0 is also the answer for a value the palette lacks.
uint16_t LastPaletteIndex(ColorValue value) {
  // Testing before decrementing lets the unsigned counter visit 239 down to 0 without wrapping
  // round inside the loop.
  for (size_t i = kNotesPaletteSize; i-- > 0;)
    if (NotesPaletteTable[i] == value) return static_cast<uint16_t>(i);
  return 0;
}

// Indexes can come straight from a text such as "COLOR300" or from a caller, so the bound is
// checked here; beyond the palette the value is black.
ColorValue PaletteValue(uint32_t index) { return index < kNotesPaletteSize ? NotesPaletteTable[index] : 0; }

// Ties a word to the palette index it stands for. Several words may share an index, and GREEN has
// two rows whose flag conditions exclude each other.
struct ColorWord {
  const char* Word;
  uint16_t Index;
  int OnlyWithFlag;  // -1 always, else the ClientPreferenceFlag value it needs
};

// Searched in this order; the first one found decides.
constexpr ColorWord kColorWords[] = {
    {"BLACK", 0, -1},       {"WHITE", 1, -1},      {"DARKBLUE", 10, -1},   {"NAVY", 10, -1},
    {"DARKCYAN", 13, -1},   {"TEAL", 13, -1},      {"DARKGREEN", 9, -1},   {"GREEN", 9, 0},
    {"DARKMAGENTA", 11, -1}, {"PURPLE", 11, -1},   {"DARKRED", 8, -1},     {"MAROON", 8, -1},
    {"DARKYELLOW", 12, -1}, {"OLIVE", 12, -1},     {"RED", 2, -1},         {"GREEN", 3, 1},
    {"LIME", 3, -1},        {"BLUE", 4, -1},       {"MAGENTA", 5, -1},     {"FUCHSIA", 5, -1},
    {"CYAN", 7, -1},        {"AQUA", 7, -1},       {"YELLOW", 6, -1},      {"LIGHTGRAY", 15, -1},
    {"LIGHTGREY", 15, -1},  {"SILVER", 15, -1},    {"GRAY", 14, -1},       {"GREY", 14, -1},
};

// Looks for each table word anywhere in the text, so table order decides and not the position in
// the text: "red on black" yields BLACK, index 0, because its row comes first. When nothing
// matches, *index is left untouched.
bool FindColorWord(const char* text, uint16_t* index) {
  for (const ColorWord& w : kColorWords) {
    // These two tests let through at most one GREEN row: index 9 (0x008000) for flag 0, index 3
    // (0x00FF00) for flag 1.
    if (w.OnlyWithFlag == 0 && ClientPreferenceFlag != 0) continue;
    if (w.OnlyWithFlag == 1 && ClientPreferenceFlag != 1) continue;
    // The whole-word test keeps RED from matching inside "DARKRED" and BLUE inside "SkyBlue", so
    // the latter can go on to the web name table.
    if (FindWholeWordAlpha(text, w.Word) != nullptr) {
      *index = w.Index;
      return true;
    }
  }
  return false;
}

// The texts of one standard colour. The two names can differ for the same colour, while the hex
// and rgb texts do not depend on the client preference.
struct StandardColorName {
  const char* NotesName;
  const char* WebName;
  const char* Hex;
  const char* Rgb;
};

// The row position is the colour index, so the order must follow the first sixteen entries of
// NotesPaletteTable and the kColor constants. Row 3, for example, is "Green" to Notes and "Lime"
// to the web, and both mean 0x00FF00.
constexpr StandardColorName kStandardColors[kStandardColorCount] = {
    {"Black", "Black", "#000000", "rgb(0,0,0)"},
    {"White", "White", "#ffffff", "rgb(255,255,255)"},
    {"Red", "Red", "#ff0000", "rgb(255,0,0)"},
    {"Green", "Lime", "#00ff00", "rgb(0,255,0)"},
    {"Blue", "Blue", "#0000ff", "rgb(0,0,255)"},
    {"Magenta", "Fuchsia", "#ff00ff", "rgb(255,0,255)"},
    {"Yellow", "Yellow", "#ffff00", "rgb(255,255,0)"},
    {"Cyan", "Aqua", "#00ffff", "rgb(0,255,255)"},
    {"DarkRed", "Maroon", "#800000", "rgb(128,0,0)"},
    {"DarkGreen", "Green", "#008000", "rgb(0,128,0)"},
    {"DarkBlue", "Navy", "#000080", "rgb(0,0,128)"},
    {"DarkMagenta", "Purple", "#800080", "rgb(128,0,128)"},
    {"DarkYellow", "Olive", "#808000", "rgb(128,128,0)"},
    {"DarkCyan", "Teal", "#008080", "rgb(0,128,128)"},
    {"Gray", "Gray", "#808080", "rgb(128,128,128)"},
    {"LightGray", "Silver", "#C0C0C0", "rgb(192,192,192)"},
};

void WriteText(char* out, size_t cap, const char* text) {
  // With no room even for a NUL nothing is written. Otherwise the text is cut to cap - 1
  // characters and terminated: "Black" with cap 4 becomes "Bla".
  if (out == nullptr || cap == 0) return;
  // The renderer asks for a colour per run: a bounded copy, not a formatted print.
  const size_t length = strnlen(text, cap - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

// The name of an index: Notes or web names by the client preference, "COLOR%d" above the standard ones.
void WriteColorName(uint16_t colorIndex, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return;
  // The bound keeps the index inside kStandardColors. Under flag 1 index 9 is "DarkGreen", under
  // flag 0 it is "Green", which matches how FindColorWord reads these words back.
  if (colorIndex < kStandardColorCount)
    WriteText(out, cap,
              ClientPreferenceFlag == 1 ? kStandardColors[colorIndex].NotesName : kStandardColors[colorIndex].WebName);
  else
    std::snprintf(out, cap, "COLOR%u", static_cast<unsigned>(colorIndex));
}

}  // namespace

int IsHexText(const char* text) {
  // Null counts like an empty text. The colour parsers ask for a length of exactly 6 first, so
  // neither case is taken for a colour there.
  if (text == nullptr) return 1;
  for (const char* p = text; *p != '\0'; ++p)
    if (!IsHexDigit(*p)) return 0;
  return 1;
}

const char* FindWholeWordAlpha(const char* text, const char* word) {
  const char* found = FindNoCase(text, word);
  if (found == nullptr) return nullptr;
  // The match lies inside the text, so this position is at worst the terminating NUL.
  const char after = found[std::strlen(word)];
  if (after != '\0' && IsAsciiLetter(after)) return nullptr;
  // The character before is read only when the match is not at the start, since found[-1] would
  // otherwise lie outside the text.
  if (found != text && IsAsciiLetter(found[-1])) return nullptr;
  return found;
}

// What follows the word is not tested, so "COLOR" is found in "COLORS" here, while
// FindWholeWordAlpha refuses it.
const char* FindWordStart(const char* text, const char* word) {
  const char* found = FindNoCase(text, word);
  if (found == nullptr) return nullptr;
  if (found != text && IsAsciiLetter(found[-1])) return nullptr;
  return found;
}

// Decides by the shape of the text first (RGB, '#' with digits, six bare hex digits) and leaves
// everything else to ParseColorName. The numeric forms give the exact value, whether or not the
// palette holds it.
ColorValue ParseColorText(const char* text) {
  if (text == nullptr) return 0;
  const size_t length = std::strlen(text);
  if (StartsWithNoCase(text, "RGB")) return ParseRGBText(text);
  // Only the six characters after '#' count and any tail is ignored. A pair stops at its first
  // character that is no hex digit, so "#zz0000" has red 0.
  if (text[0] == '#' && length >= 7) return MakeColor(ReadHex(text + 1, 2), ReadHex(text + 3, 2), ReadHex(text + 5, 2));
  if (text[0] == '#' && length == 4) {
    // The short form doubles each digit: "#f80" becomes ff, 88, 00 and so 0x0088FF. The pairs have
    // no NUL, so the count of 2 passed to ReadHex is what bounds the reading.
    const char pairs[3][2] = {{text[1], text[1]}, {text[2], text[2]}, {text[3], text[3]}};
    return MakeColor(ReadHex(pairs[0], 2), ReadHex(pairs[1], 2), ReadHex(pairs[2], 2));
  }
  // Without '#' all six characters must be hex digits, so that six-letter names such as "Silver"
  // still reach the name search.
  if (length == 6 && IsHexText(text)) return MakeColor(ReadHex(text, 2), ReadHex(text + 2, 2), ReadHex(text + 4, 2));
  // Index 0 goes in as the WINDOWTEXT colour, so that word reads as black here.
  uint16_t index = 0;
  ColorValue value = 0;
  // ParseColorName calls back into this function, but only with texts that one of the shapes above
  // accepts, which is what ends the recursion. A shape accepted there and not here would loop
  // without end. The status can be dropped because a failure leaves the value 0.
  ParseColorName(text, &index, &value);
  return value;
}

RTStatus ParseColorName(const char* text, uint16_t* colorIndex, ColorValue* value) {
  uint16_t scratchIndex = 0;
  ColorValue scratchValue = 0;
  if (colorIndex == nullptr) colorIndex = &scratchIndex;
  if (value == nullptr) value = &scratchValue;
  // Must be saved before the outputs are cleared, or WINDOWTEXT would lose the caller's colour.
  const uint16_t incoming = *colorIndex;
  *colorIndex = 0;
  *value = 0;
  if (text == nullptr) return kRTBadArgument;

  const size_t length = std::strlen(text);
  uint16_t found = 0;
  // Texts with a blank, an RGB start or a '#' may hold more than a colour, so they are searched
  // for a colour word, then COLOR, then RGB. This branch always returns: the web name table is not
  // tried for them, and "Coral bold" fails.
  if (std::strchr(text, ' ') != nullptr || StartsWithNoCase(text, "RGB") || text[0] == '#') {
    // These lengths are exactly the '#' forms ParseColorText decodes by itself; the two tests have
    // to be changed together.
    if (text[0] == '#' && (length > 6 || length == 4)) {
      *value = ParseColorText(text);
      *colorIndex = FirstPaletteIndex(*value, kNotesPaletteSize);
      return kRTOk;
    }
    // A standard colour word wins over COLOR and RGB wherever it stands, so "COLOR5 RED" gives
    // index 2.
    if (FindColorWord(text, &found)) {
      *colorIndex = found;
      *value = PaletteValue(found);
      return kRTOk;
    }
    // Blanks between the word and its number are allowed. "Arial COLOR12" gives index 12 and value
    // 0x008080; an index beyond the palette is kept but comes with value 0.
    if (const char* color = FindWholeWordAlpha(text, "COLOR")) {
      *colorIndex = static_cast<uint16_t>(ReadDecimal(color + 5, nullptr));
      *value = PaletteValue(*colorIndex);
      return kRTOk;
    }
    // The text handed on starts at the found "RGB", so ParseColorText reads it directly. The index
    // is the highest match here and the lowest for the '#' form: "RGB255,0,0" gives 168, "#ff0000"
    // gives 2, both with value 0x0000FF.
    if (const char* rgb = FindWholeWordAlpha(text, "RGB")) {
      *value = ParseColorText(rgb);
      *colorIndex = LastPaletteIndex(*value);
      return kRTOk;
    }
    return kRTBadArgument;
  }

  // Tested before the names, so any six hex digits are a colour value. "00FF00" gives 0x00FF00 and
  // index 3, the first of its places in the palette.
  if (length == 6 && IsHexText(text)) {
    *value = ParseColorText(text);
    *colorIndex = FirstPaletteIndex(*value, kNotesPaletteSize);
    return kRTOk;
  }
  if (FindColorWord(text, &found)) {
    *colorIndex = found;
    *value = PaletteValue(found);
    return kRTOk;
  }
  // Hands the caller's own colour back, with its palette value, or 0 for an index beyond the
  // palette.
  if (FindWholeWordAlpha(text, "WINDOWTEXT") != nullptr) {
    *colorIndex = incoming;
    *value = PaletteValue(incoming);
    return kRTOk;
  }
  for (const NamedColor_Info* row = NamedColorTable; row->Name != nullptr; ++row) {
    // The whole text must equal the name. A search within the text would let "Green" answer for
    // "GreenYellow".
    if (EqualsNoCase(text, row->Name)) {
      *colorIndex = row->ColorIndex;
      *value = ParseColorText(row->Hex);
      return kRTOk;
    }
  }
  return kRTBadArgument;
}

void ColorIndexToText(uint16_t colorIndex, char* out, size_t cap, int form) {
  if (form == 0) {
    WriteColorName(colorIndex, out, cap);
    return;
  }
  // Hex and rgb texts exist only for the standard indexes, and this test keeps the row access
  // below in bounds. Index 20 gives "#000000" or "rgb(0,0,0)" here, but "COLOR20" in form 0.
  if (colorIndex >= kStandardColorCount) {
    WriteText(out, cap, form == 1 ? "#000000" : "rgb(0,0,0)");
    return;
  }
  WriteText(out, cap, form == 1 ? kStandardColors[colorIndex].Hex : kStandardColors[colorIndex].Rgb);
}

void ColorValueToText(uint16_t colorIndex, const uint8_t* record, size_t recordSize, char* out, size_t cap,
                      int css) {
  if (out == nullptr || cap == 0) return;
  // Dropping a short record here is what allows the code below to read bytes 0 to 6 after nothing
  // more than a null test.
  if (record != nullptr && recordSize < kColorRecordSize) record = nullptr;
  const uint16_t flags = record != nullptr ? plat::GetU16(record + 2) : 0;
  // The CSS form uses the record's colour only when its RGB flag is set; otherwise the index
  // decides, through the standard rgb texts. The gradient is not written in this form.
  if (css != 0) {
    if (record != nullptr && (flags & kColorRecordRGB) != 0)
      std::snprintf(out, cap, "rgb(%d,%d,%d)", record[4], record[5], record[6]);
    else
      ColorIndexToText(colorIndex, out, cap, 2);
    return;
  }
  // True when the record merely repeats the standard colour of colorIndex, in which case the name
  // is written instead of the numbers. Index 2 with 255,0,0 gives "Red"; index 4 with the same
  // record gives "RGB255,0,0".
  bool ownColor = false;
  // Only a record of exactly the fixed length may be reduced to a name. A longer one can carry a
  // gradient, which the name would lose.
  if (record != nullptr && record[1] == kColorRecordSize) {
    const ColorValue rgb = MakeColor(record[4], record[5], record[6]);
    for (size_t i = 0; i < kStandardColorCount; ++i) {
      // The sixteen standard values all differ, so the first match is the only one and the loop
      // can stop there.
      if (NotesPaletteTable[i] == rgb) {
        ownColor = (i == colorIndex);
        break;
      }
    }
  }
  if (record != nullptr && (flags & kColorRecordRGB) != 0 && !ownColor) {
    int used = std::snprintf(out, cap, "RGB%d,%d,%d", record[4], record[5], record[6]);
    // Reading bytes 10 to 12 needs the flag, a length byte that announces a longer record, and 13
    // bytes really supplied. snprintf returns the length it wanted, so used < cap also shows that
    // the first part was not cut and that out + used lies inside the buffer.
    if ((flags & kColorRecordGradient) != 0 && record[1] > kColorRecordSize && recordSize >= kColorRecordGradientSize &&
        used >= 0 && static_cast<size_t>(used) < cap)
      std::snprintf(out + used, cap - static_cast<size_t>(used), " GRADIENT%d,%d,%d", record[10], record[11],
                    record[12]);
    return;
  }
  // Reached without a usable record, without the RGB flag, or when the record only repeats the
  // standard colour.
  WriteColorName(colorIndex, out, cap);
}

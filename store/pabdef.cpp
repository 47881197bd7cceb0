/*
 * Converts paragraph definitions between record bytes, a field structure and text, and matches,
 * changes and compares them. Parsing fills a change record for each of two texts, words of flags
 * to add and remove, list sets, and a row of marks for the keys found. Matching tests a definition
 * against the second text's results and applying carries out the first's; both go by the marks,
 * which tell a given zero from a missing key. Applying runs its steps in a fixed order over one
 * shared state, where early steps set values and marks for later ones.
 */
#include "store/pabdef.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "store/session.h"
#include "platform/bytes.h"
#include "store/csslength.h"
#include "store/propstr.h"
#include "platform/nocase.h"

namespace {

// Record offsets.
constexpr size_t kOffSignature = 0;
constexpr size_t kOffLength = 2;
constexpr size_t kOffPABID = 4;
constexpr size_t kOffJustify = 6;
constexpr size_t kOffLineSpacing = 8;
constexpr size_t kOffSpacingBefore = 10;
constexpr size_t kOffSpacingAfter = 12;
constexpr size_t kOffLeftMargin = 14;
constexpr size_t kOffRightMargin = 16;
constexpr size_t kOffFirstLine = 18;
constexpr size_t kOffTabs = 20;
// The stops fill bytes 22 to 61, which is room for (62 - 22) / 2 = 20 stops of two bytes each.
constexpr size_t kOffTab = 22;
constexpr size_t kOffFlags = 62;
constexpr size_t kOffTabTypes = 64;
constexpr size_t kOffFlags2 = 68;
// From here on a record may end early: one of 82 bytes stops after the right percent, one of 90
// bytes also holds the marker and the third flag word. Fields behind the end read as 0.
constexpr size_t kOffLeftOffset = 70;
constexpr size_t kOffLeftPercent = 72;
constexpr size_t kOffFirstOffset = 74;
constexpr size_t kOffFirstPercent = 76;
constexpr size_t kOffRightOffset = 78;
constexpr size_t kOffRightPercent = 80;
constexpr size_t kOffMoreFlagsMarker = 82;
constexpr size_t kOffFlags3 = 86;

constexpr int32_t kTwipsPerInch = 1440;
constexpr uint32_t kPageWidthTwips = 12024;  // the width a left-margin percent is taken of
// The two list indents are nearly the same distance: 3 percent of the 12024 twips of page width is
// 360.72 twips, against 360 for the offset form.
constexpr int32_t kListIndentTwips = 360;
constexpr int32_t kListIndentPercent = 3;

// The low bits of a number truncated toward zero, as two's complement: a value beyond the
// field's range keeps its low bits, a value that is no number reads as 0.
uint32_t LowBits(double v, int bits) {
  if (!std::isfinite(v)) return 0;
  const double range = std::ldexp(1.0, bits);
  double m = std::fmod(std::trunc(v), range);
  // fmod keeps the sign of its first operand, so a negative remainder is lifted by one range: -720
  // in 16 bits becomes 65536 - 720 = 64816, the bit pattern of -720.
  if (m < 0) m += range;
  return static_cast<uint32_t>(m);
}

// 1.5 inches give 2160. A value too large for the field wraps instead of stopping at the limit: 50
// inches are 72000 twips and are kept as 72000 - 65536 = 6464.
uint16_t InchesToTwips16(const char* value) {
  return static_cast<uint16_t>(LowBits(LeadingDecimalNumber(value) * kTwipsPerInch, 16));
}

// Used for the shifts, which must keep their sign: -0.25 inch gives -360, so that adding it to a
// margin moves the margin back.
int32_t InchesToTwips32(const char* value) {
  return static_cast<int32_t>(LowBits(LeadingDecimalNumber(value) * kTwipsPerInch, 32));
}

int32_t WholeNumber32(const char* value) { return static_cast<int32_t>(LowBits(LeadingDecimalNumber(value), 32)); }

// The leading decimal integer (blanks, a sign, digits), kept in 16 bits.
uint16_t Integer16(const char* value) {
  // Reads digits up to the first other character, so 12% gives 12, and a text without digits gives
  // 0.
  const char* p = value;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  uint32_t n = 0;
  // Unsigned arithmetic wraps without undefined behavior, and since 2^16 divides 2^32 the low 16
  // bits stay right however long the number is: 70000 ends as 4464, and -5 as 65531.
  for (; *p >= '0' && *p <= '9'; ++p) n = n * 10 + static_cast<uint32_t>(*p - '0');
  if (negative) n = 0u - n;
  return static_cast<uint16_t>(n);
}

// Anything but the two words, an empty value included, counts as one and a half; SpacingWord
// writes that spacing as 1.5, which comes back through this last case.
uint16_t SpacingValue(const char* value) {
  if (plat::EqualNoCase(value, "DOUBLE")) return kSpacingDouble;
  if (plat::EqualNoCase(value, "SINGLE")) return kSpacingSingle;
  return kSpacingOneAndHalf;
}

uint16_t JustifyValue(const char* value) {
  static constexpr struct {
    const char* word;
    uint16_t mode;
  } kWords[] = {{"LEFT", kJustifyLeft},
                {"RIGHT", kJustifyRight},
                {"FULL", kJustifyFull},
                {"CENTER", kJustifyCenter},
                {"NONE", kJustifyNone}};
  // Words are compared without regard to case, and a word not in the table, or an empty value,
  // gives left justification.
  for (const auto& w : kWords)
    if (plat::EqualNoCase(value, w.word)) return w.mode;
  return kJustifyLeft;
}

// --- List types -------------------------------------------------------------------------------

struct ListType {
  // The bit that stands for the type in an include or exclude set. The two fields after it are
  // what a definition itself holds, so this table translates between the two.
  uint32_t setBit;
  uint16_t listBit;    // in Flags
  uint16_t styleBits;  // in Flags2
};

// Style bits are shared between types and have to be read together with the list bit: 0x1000 is a
// square on a bullet list, while 0x1002 is lower roman and 0x1802 lower alpha on a numbered one.
// The order of the rows counts too, since IncludeListTypes takes the first row that its set names.
constexpr ListType kListTypes[] = {
    {kListBullet, kPABBulletList, 0x0000},        {kListNumbered, kPABNumberedList, 0x0000},
    {kListChecked, kPABBulletList, 0x0002},       {kListCircle, kPABBulletList, 0x0800},
    {kListSquare, kPABBulletList, 0x1000},        {kListUnchecked, kPABBulletList, 0x2000},
    {kListLowerAlpha, kPABNumberedList, 0x1802},  {kListLowerRoman, kPABNumberedList, 0x1002},
    {kListUpperAlpha, kPABNumberedList, 0x1800},  {kListUpperRoman, kPABNumberedList, 0x0802},
};

// Compares the masked words whole instead of testing single bits: lower alpha (0x1802) contains
// all the bits of lower roman (0x1002) and would otherwise pass for both.
bool IsListType(const _CDPABDEFEXT& def, const ListType& t) {
  return (def.Flags & kPABListBits) == t.listBit && (def.Flags2 & kPAB2ListStyleBits) == t.styleBits;
}

// Style bits left over without a list bit also make this false; such a definition is neither a
// named list type nor free of list settings.
bool IsNoList(const _CDPABDEFEXT& def) {
  return (def.Flags & kPABListBits) == 0 && (def.Flags2 & kPAB2ListStyleBits) == 0;
}

// Both words have to be cleared before another type is set. If the circle bit 0x0800 stayed behind
// when lower roman (0x1002) is or-ed in, the result would be 0x1802, which is lower alpha.
void ClearListType(_CDPABDEFEXT& def) {
  def.Flags &= static_cast<uint16_t>(~kPABListBits);
  def.Flags2 &= static_cast<uint16_t>(~kPAB2ListStyleBits);
}

// --- Style-string words -------------------------------------------------------------------------

enum class WordKind : uint8_t { Flags, MarginMode, Flags3, List, Flags2 };

// The kind decides which flag word or list set the bit belongs to, and with it how a plus or minus
// sign before the word is handled in ParseOneText.
struct StyleWord {
  const char* word;
  WordKind kind;
  uint32_t bit;
  uint16_t partner;  // margin-mode words: the bit that the word turns off
};

// In the order in which a style string is examined.
constexpr StyleWord kStyleWords[] = {
    {"PAGINATE_BEFORE", WordKind::Flags, kPABPaginateBefore, 0},
    {"KEEP_WITH_NEXT", WordKind::Flags, kPABKeepWithNext, 0},
    {"KEEP_TOGETHER", WordKind::Flags, kPABKeepTogether, 0},
    {"PROPAGATE", WordKind::Flags, kPABPropagate, 0},
    {"LM_PERCENT", WordKind::MarginMode, kPAB2LeftPercent, kPAB2LeftOffset},
    {"LM_OFFSET", WordKind::MarginMode, kPAB2LeftOffset, kPAB2LeftPercent},
    {"LMF_PERCENT", WordKind::MarginMode, kPAB2FirstPercent, kPAB2FirstOffset},
    {"LMF_OFFSET", WordKind::MarginMode, kPAB2FirstOffset, kPAB2FirstPercent},
    {"RM_PERCENT", WordKind::MarginMode, kPAB2RightPercent, kPAB2RightOffset},
    {"RM_OFFSET", WordKind::MarginMode, kPAB2RightOffset, kPAB2RightPercent},
    {"HIDE_READ", WordKind::Flags, kPABHideRead, 0},
    {"HIDE_PREVIEW_READ", WordKind::Flags, kPABHidePreviewRead, 0},
    {"HIDE_EDIT", WordKind::Flags, kPABHideEdit, 0},
    {"HIDE_PREVIEW_EDIT", WordKind::Flags, kPABHidePreviewEdit, 0},
    {"HIDE_PRINT", WordKind::Flags, kPABHidePrint, 0},
    {"HIDE_MOBILE", WordKind::Flags3, kPAB3HideMobile, 0},
    {"HIDE_EMBEDDED", WordKind::Flags3, kPAB3HideEmbedded, 0},
    {"HIDE_IF", WordKind::Flags, kPABHideIf, 0},
    {"DISPLAY_RIGHT", WordKind::Flags, kPABDisplayRight, 0},
    {"LAYER_USES_RM", WordKind::Flags3, kPAB3LayerUsesRM, 0},
    {"HIDE_COPY", WordKind::Flags, kPABHideCopy, 0},
    {"LIST_TYPE", WordKind::List, kListAny, 0},
    {"BULLET", WordKind::List, kListBullet, 0},
    {"NUMBERED_LIST", WordKind::List, kListNumbered, 0},
    {"CHECKED_LIST", WordKind::List, kListChecked, 0},
    {"CIRCLE_LIST", WordKind::List, kListCircle, 0},
    {"SQUARE_LIST", WordKind::List, kListSquare, 0},
    {"UNCHECKED_LIST", WordKind::List, kListUnchecked, 0},
    {"LOWER_ALPHA_LIST", WordKind::List, kListLowerAlpha, 0},
    {"LOWER_ROMAN_LIST", WordKind::List, kListLowerRoman, 0},
    {"UPPER_ALPHA_LIST", WordKind::List, kListUpperAlpha, 0},
    {"UPPER_ROMAN_LIST", WordKind::List, kListUpperRoman, 0},
    {"HIDE_NOTES", WordKind::Flags, kPABHideNotes, 0},
    {"TABLE_FLAGS", WordKind::Flags, kPABKeepWithNext | kPABKeepTogether, 0},
    {"HIDE_WEB", WordKind::Flags2, kPAB2HideWeb, 0},
    {"RTL", WordKind::Flags2, kPAB2RTL, 0},
};

// The six add and remove words of one parse, shared by both texts.
struct FlagWords {
  // The unnumbered pair belongs to Flags, the second to Flags2 and the third to Flags3. Flags3
  // itself has 32 bits, of which the 16-bit pair reaches the low half.
  uint16_t add, remove, add2, remove2, add3, remove3;
};

// Tests two half-open ranges, so ranges that only touch do not overlap, and a null first range
// never does. The addresses are compared as integers because the language gives no dependable
// order to pointers into different objects.
bool Overlaps(const char* a, size_t aSize, const char* b, size_t bSize) {
  const auto from = reinterpret_cast<uintptr_t>(a), to = from + aSize;
  const auto otherFrom = reinterpret_cast<uintptr_t>(b), otherTo = otherFrom + bSize;
  return a != nullptr && from < otherTo && otherFrom < to;
}

// Reads a key's value into the parse's value buffer; false when the key is absent. The text is
// indexed once for its many keys and words, unless the buffer lies inside it (each read then
// changes the text, and is read afresh).
struct ValueReader {
  // The text's range includes its terminator, hence the + 1: a buffer that begins on that byte
  // would also change the text when a value is written.
  ValueReader(const char* text, char* buffer, size_t cap)
      : text(text), buffer(buffer), cap(cap),
        inPlace(Overlaps(buffer, cap, text, std::strlen(text) + 1)),
        index(inPlace ? nullptr : text) {}
  // Each value lands in the same buffer, so a caller has to use it before the next Read. The mode
  // chosen in the constructor decides whether the text is searched afresh or through the index.
  bool Read(const char* key) const {
    return (inPlace ? GetOptionValue(text, key, buffer, cap) : index.GetOptionValue(key, buffer, cap)) == 1;
  }
  const char* Word(const char* word) const { return inPlace ? FindWholeWord(text, word) : index.FindWholeWord(word); }

  const char* text;
  char* buffer;
  size_t cap;
  bool inPlace;
  // Must stay declared after inPlace: members are initialized in declaration order, and this one's
  // initializer reads inPlace. When reading in place it is built on null and not consulted.
  PropertyIndex index;
};

// Tab types take two bits a stop in one 32-bit word: stops from 16 on have no bits there and are
// left tabs.
constexpr size_t kTypedTabStops = 16;

// Stops left, right and decimal give the word 0 | 1 << 2 | 2 << 4 = 36; stop 2 then reads (36 >>
// 4) & 3 = 2. The bound also keeps the shift below 32, beyond which it would be undefined.
uint32_t TabTypeOf(uint32_t tabTypes, size_t stop) {
  return stop < kTypedTabStops ? (tabTypes >> (2 * stop)) & 3 : 0;
}

// Only sets bits, so the two bits of the stop have to be 0 beforehand: the record given to the
// parser must start with TabTypes 0.
void SetTabType(uint32_t& tabTypes, size_t stop, uint32_t type) {
  if (stop < kTypedTabStops) tabTypes |= type << (2 * stop);
}

// The type of the tab entry that starts with c: a type letter, or a digit or point for a left tab
// without letter (hasLetter false); -1 for anything else, which ends the list.
int TabEntryType(char c, bool* hasLetter) {
  *hasLetter = true;
  switch (c) {
    case 'L': case 'l': return 0;
    case 'R': case 'r': return 1;
    case 'D': case 'd': return 2;
    case 'C': case 'c': return 3;
    default: break;
  }
  *hasLetter = false;
  return (c >= '0' && c <= '9') || c == '.' ? 0 : -1;
}

// Reads a tab list («L1 R2.5;C4») into the record; the number of stops stored becomes Tabs.
void ParseTabList(const char* value, _CDPABDEFEXT& rec) {
  // For "L1 R2.5;C4" the loop stores 1440, 3600 and 5760 with types 0, 1 and 3, which makes Tabs 3
  // and TabTypes 1 << 2 | 3 << 4 = 52. Entries beyond kPABMaxTabs are dropped, and so is
  // everything from the first entry that does not begin like a tab.
  auto isSeparator = [](char c) { return c == ',' || c == ';' || c == '"' || c == ' '; };
  const char* p = value;
  uint16_t count = 0;
  while (count < kPABMaxTabs) {
    bool hasLetter = false;
    const int type = TabEntryType(*p, &hasLetter);
    if (type < 0) break;
    if (hasLetter) ++p;
    rec.Tab[count] = static_cast<int16_t>(InchesToTwips16(p));
    SetTabType(rec.TabTypes, count, static_cast<uint32_t>(type));
    ++count;
    // Past the entry to the next separator; an entry with nothing behind its letter ends the list.
    const char* q = p;
    while (*q != '\0' && !isSeparator(*q)) ++q;
    // The stop has been stored and counted by now, so an entry that ends the list here is still
    // part of it.
    if (q == p) break;
    while (isSeparator(*q)) ++q;
    if (*q == '\0') break;
    p = q;
  }
  rec.Tabs = count;
}

// Reads one text into its record, marking in given the column of each key it finds. Apart from
// Flags and Flags2, which are cleared first, a field whose key is absent keeps what the caller put
// there, so the marks decide which fields mean something. The shifts array is ordered left offset,
// right offset, left percent, right percent. The flag words are shared with the other text and are
// only added to.
void ParseOneText(const char* text, bool first, _CDPABDEFEXT& rec, FlagWords& words, uint32_t& include,
                  uint32_t& exclude, int32_t* shifts[4], int32_t (&given)[kPABGivenColumns], char* buffer,
                  size_t cap) {
  const ValueReader read(text, buffer, cap);
  auto give = [&given](size_t column) { given[column] = 1; };

  rec.Flags = 0;
  rec.Flags2 = 0;

  // Shifts belong to the first text alone, the one that is applied; matching against the second
  // has no test that could use a shift.
  if (first) {
    // The comma operator keeps the store and the mark under the one condition, here and in the
    // lines of the same shape below. Splitting such a line without braces would mark keys that are
    // absent.
    if (read.Read("ShiftLeftOffset=")) *shifts[0] = InchesToTwips32(buffer), give(kGivenShiftLeftOffset);
    if (read.Read("ShiftLeftPercent=")) *shifts[2] = WholeNumber32(buffer), give(kGivenShiftLeftPercent);
    if (read.Read("ShiftRightOffset=")) *shifts[1] = InchesToTwips32(buffer), give(kGivenShiftRightOffset);
    if (read.Read("ShiftRightPercent=")) *shifts[3] = WholeNumber32(buffer), give(kGivenShiftRightPercent);
  }

  if (read.Read("LEFTMARGIN=")) rec.LeftMargin = InchesToTwips16(buffer), give(kGivenLeftMargin);
  if (read.Read("RIGHTMARGIN=")) rec.RightMargin = InchesToTwips16(buffer), give(kGivenRightMargin);
  if (read.Read("LEFTMARGINFIRST=")) rec.FirstLineLeftMargin = InchesToTwips16(buffer), give(kGivenFirstLineMargin);

  // A margin given as offset or percent puts that mode in force and the other one out.
  auto marginMode = [&](size_t column, uint16_t on, uint16_t off) {
    // The mode goes into the record, where matching and the extension steps look for it, and into
    // the add and remove words, which change the definition's Flags2. Remove and Add act only when
    // their columns are marked, hence the two marks beside the margin's own.
    rec.Flags2 = static_cast<uint16_t>((rec.Flags2 | on) & ~off);
    words.add2 |= on;
    words.remove2 |= off;
    give(column), give(kGivenAdd), give(kGivenRemove);
  };
  if (read.Read("LEFTMARGINOFFSET=")) {
    rec.LeftMarginOffset = InchesToTwips16(buffer);
    marginMode(kGivenLeftExt, kPAB2LeftOffset, kPAB2LeftPercent);
  }
  if (read.Read("LEFTMARGINPERCENT=")) {
    rec.LeftMarginPercent = Integer16(buffer);
    marginMode(kGivenLeftExt, kPAB2LeftPercent, kPAB2LeftOffset);
  }
  // Either spelling is accepted, and the percent is looked for only when no offset was found under
  // either of its names.
  if (read.Read("FirstLeftMarginOffset=") || read.Read("FirstLineLeftMarginOffset=")) {
    rec.FirstLineLeftMarginOffset = InchesToTwips16(buffer);
    marginMode(kGivenFirstExt, kPAB2FirstOffset, kPAB2FirstPercent);
  } else if (read.Read("FirstLeftMarginPercent=") || read.Read("FirstLineLeftMarginPercent=")) {
    rec.FirstLineLeftMarginPercent = Integer16(buffer);
    marginMode(kGivenFirstExt, kPAB2FirstPercent, kPAB2FirstOffset);
  }
  if (read.Read("RightMarginOffset=")) {
    rec.RightMarginOffset = InchesToTwips16(buffer);
    // The keep bit goes off together with the other mode, because the right margin now has a value
    // of its own.
    marginMode(kGivenRightExt, kPAB2RightOffset, kPAB2RightPercent | kPAB2KeepRight);
  }
  if (read.Read("RightMarginPercent=")) {
    rec.RightMarginPercent = Integer16(buffer);
    if (rec.RightMarginPercent == 0) rec.RightMarginPercent = 100;  // 0 is the full width
    marginMode(kGivenRightExt, kPAB2RightPercent, kPAB2RightOffset | kPAB2KeepRight);
  }

  if (read.Read("Above=")) rec.ParagraphSpacingBefore = SpacingValue(buffer), give(kGivenAbove);
  if (read.Read("Below=")) rec.ParagraphSpacingAfter = SpacingValue(buffer), give(kGivenBelow);
  if (read.Read("InterLine=")) rec.LineSpacing = SpacingValue(buffer), give(kGivenInterLine);
  if (read.Read("TabInterval=")) {
    // With Tabs 0 the first slot holds the interval of the default stops instead of a stop: half
    // an inch is stored as Tab[0] = 720.
    rec.Tab[0] = static_cast<int16_t>(InchesToTwips16(buffer));
    rec.Tabs = 0;
    give(kGivenTabInterval);
  }
  if (read.Read("Tabs=")) {
    // An empty list is still a given value: its column is marked below, so applying it sets the
    // stop count to 0, and matching asks for a definition without stops.
    if (buffer[0] == '\0') {
      rec.Tab[0] = 0;
      rec.Tabs = 0;
    } else {
      ParseTabList(buffer, rec);
    }
    give(kGivenTabs);
  }
  if (read.Read("Justify=")) rec.JustifyMode = JustifyValue(buffer), give(kGivenJustify);

  uint32_t includeSet = 0, excludeSet = 0;
  // The order of the table, not that of the text, decides between list words. For "CIRCLE_LIST
  // +BULLET" the bullet is examined first and added, and the bare CIRCLE_LIST then replaces the
  // set, leaving the circle alone.
  for (const auto& w : kStyleWords) {
    const char* at = read.Word(w.word);
    if (at == nullptr) continue;
    // Looks at the character just before the word, and at none when the word opens the text, where
    // at[-1] would lie outside it. With "+HIDE_READ" the bit goes to the add word, with
    // "-HIDE_READ" to the remove word, and without a sign it goes into the record as part of the
    // complete flags.
    const char sense = at == text ? '\0' : at[-1];
    const bool adds = sense == '+', removes = sense == '-';
    const auto bit16 = static_cast<uint16_t>(w.bit);
    switch (w.kind) {
      case WordKind::Flags:
        if (adds) words.add |= bit16, give(kGivenAdd);
        else if (removes) words.remove |= bit16, give(kGivenRemove);
        else rec.Flags |= bit16, give(kGivenFlags);
        break;
      case WordKind::Flags2:
        if (adds) words.add2 |= bit16, give(kGivenAdd);
        else if (removes) words.remove2 |= bit16, give(kGivenRemove);
        else rec.Flags2 |= bit16, give(kGivenFlags);
        break;
      case WordKind::Flags3:
        if (adds) words.add3 |= bit16, give(kGivenAdd);
        else if (removes) words.remove3 |= bit16, give(kGivenRemove);
        else rec.Flags3 |= w.bit, give(kGivenFlags);
        break;
      case WordKind::MarginMode:
        // Taking a mode out leaves its partner alone, but putting one in, with or without a plus
        // sign, also takes the partner out. The remove word changes in each of these cases, so its
        // column is marked after the branches.
        if (removes) {
          words.remove2 |= bit16;
        } else {
          if (adds) words.add2 |= bit16, give(kGivenAdd);
          else rec.Flags2 |= bit16, give(kGivenFlags);
          words.remove2 |= w.partner;
        }
        give(kGivenRemove);
        break;
      case WordKind::List:
        if (removes) {
          excludeSet |= w.bit, give(kGivenListExclude);
        } else {
          // A word with a plus sign joins the set, so "+BULLET +CIRCLE_LIST" holds both types: a
          // match accepts either, while applying takes the one that comes first in kListTypes.
          includeSet = adds ? (includeSet | w.bit) : w.bit;  // a bare list word names the one type
          give(kGivenListInclude);
        }
        break;
    }
  }

  // Comes after the word loop so that it overrides the words that set Flags; Flags2, Flags3 and
  // the add and remove words keep what they have. The mark is needed for the zero to count as
  // given and not as a missing value.
  if (FindNoCase(text, "NO_FLAGS") != nullptr) {
    rec.Flags = 0;
    give(kGivenFlags);
  }
  include = includeSet;
  exclude = excludeSet;
}

// --- Describing ---------------------------------------------------------------------------------

// Builds a text in a caller's buffer; what does not fit is dropped and remembered. A blank that
// ends a piece is held back until more text follows, so that the one trailing blank a description
// drops never needs room.
class TextOut {
 public:
  // Needs a cap of at least 1 for the terminator, which DescribeParagraphDefinition checks. The
  // text is terminated from here on after each write, so the buffer can be read at any moment.
  TextOut(char* buf, size_t cap) : buf_(buf), cap_(cap) { buf_[0] = '\0'; }

  void Add(const char* s) { Put(s, std::strlen(s)); }

  // One call yields at most 127 characters. The pieces built here stay far below that, the largest
  // unsigned 16-bit inch value being 65535 / 1440 = 45.51. The format attribute counts the hidden
  // this argument as 1, so the format is argument 2.
  __attribute__((format(printf, 2, 3))) void Format(const char* format, ...) {
    char piece[128];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n < 0) return;
    Put(piece, std::min(static_cast<size_t>(n), sizeof piece - 1));
  }

  // Drops the last character written when it is c.
  void DropLast(char c) {
    // A blank still held back is the last character in effect, although it is not in the buffer,
    // so nothing is dropped then.
    if (!pendingBlank_ && len_ > 0 && buf_[len_ - 1] == c) buf_[--len_] = '\0';
  }
  bool Cut() const { return cut_; }

 private:
  void Put(const char* s, size_t n) {
    if (n == 0) return;
    // "NO_FLAGS " writes its eight letters and holds the blank back. If nothing follows, a buffer
    // of nine bytes is enough; if a piece follows, the blank is written before it.
    if (pendingBlank_) {
      pendingBlank_ = false;
      Write(" ", 1);
    }
    if (s[n - 1] == ' ') {
      pendingBlank_ = true;
      --n;
    }
    Write(s, n);
  }

  void Write(const char* s, size_t n) {
    // Once a piece has been cut, later ones are refused as a whole. Otherwise a short piece might
    // still fit behind a broken one, and the text would have a gap inside instead of a missing
    // end.
    if (cut_) return;
    // Cannot go below zero, since len_ never passes cap_ - 1; the one byte left over is for the
    // terminator.
    size_t room = cap_ - 1 - len_;
    if (n > room) {
      n = room;
      cut_ = true;
    }
    std::memcpy(buf_ + len_, s, n);
    len_ += n;
    buf_[len_] = '\0';
  }

  char* buf_;
  size_t cap_;
  size_t len_ = 0;
  bool pendingBlank_ = false;
  bool cut_ = false;
};

// Two forms, because margins are held unsigned and tab stops signed: the bits of 64816 print as
// 45.01 inches for a margin and as -0.50 for a stop.
double Inches(uint16_t twips) { return twips / static_cast<double>(kTwipsPerInch); }
double Inches(int16_t twips) { return twips / static_cast<double>(kTwipsPerInch); }

const char* SpacingWord(uint16_t v) {
  return v == kSpacingDouble ? "DOUBLE" : v == kSpacingSingle ? "SINGLE" : "1.5";
}

// A mode that is none of the four named ones is written as NONE, whereas JustifyValue turns an
// unknown word into left.
const char* JustifyWord(uint16_t v) {
  switch (v) {
    case kJustifyLeft: return "LEFT";
    case kJustifyRight: return "RIGHT";
    case kJustifyFull: return "FULL";
    case kJustifyCenter: return "CENTER";
    default: return "NONE";
  }
}

// Indexed by the tab type, so the order has to agree with the numbers that TabEntryType returns: L
// 0, R 1, D 2, C 3.
constexpr char kTabLetters[] = {'L', 'R', 'D', 'C'};

char TabLetter(const _CDPABDEFEXT& def, size_t n) { return kTabLetters[TabTypeOf(def.TabTypes, n)]; }

// ReadPABDefinition takes the count from the record as it stands, so a count above kPABMaxTabs
// must not be allowed to run a loop past the end of Tab.
size_t StopCount(const _CDPABDEFEXT& def) { return std::min<size_t>(def.Tabs, kPABMaxTabs); }

// Bullet styles are told by the first style bit found, in the order tested here. Numbered styles
// share their bits and are therefore compared whole through IsOfListType, with the plain numbered
// list as the remaining case. Null means that neither list bit is set.
const char* ListWord(const _CDPABDEFEXT& def) {
  if (def.Flags & kPABBulletList) {
    if (def.Flags2 & 0x0002) return "Checked_List";
    if (def.Flags2 & 0x0800) return "Circle_List";
    if (def.Flags2 & 0x1000) return "Square_List";
    if (def.Flags2 & 0x2000) return "Unchecked_List";
    return "Bullet";
  }
  if (def.Flags & kPABNumberedList) {
    static constexpr struct {
      uint32_t setBit;
      const char* word;
    } kNumbered[] = {{kListLowerAlpha, "Lower_Alpha_List"},
                     {kListLowerRoman, "Lower_Roman_List"},
                     {kListUpperAlpha, "Upper_Alpha_List"},
                     {kListUpperRoman, "Upper_Roman_List"}};
    for (const auto& n : kNumbered)
      if (IsOfListType(def, n.setBit)) return n.word;
    return "Numbered_List";
  }
  return nullptr;
}

// The flag words of a definition, each followed by a blank, or "NO_FLAGS".
void AddFlagWords(TextOut& out, const _CDPABDEFEXT& def, bool withRTL) {
  if (def.Flags == 0 && def.Flags2 != kPAB2HideWeb) {
    out.Add("NO_FLAGS ");
    return;
  }
  static constexpr struct {
    uint16_t bit;
    const char* word;
  } kBefore[] = {{kPABPaginateBefore, "PAGINATE_BEFORE"}, {kPABKeepWithNext, "KEEP_WITH_NEXT"},
                 {kPABKeepTogether, "KEEP_TOGETHER"},     {kPABPropagate, "PROPAGATE"},
                 {kPABHideRead, "HIDE_READ"},             {kPABHidePreviewRead, "HIDE_PREVIEW_READ"},
                 {kPABHideEdit, "HIDE_EDIT"},             {kPABHidePreviewEdit, "HIDE_PREVIEW_EDIT"},
                 {kPABHidePrint, "HIDE_PRINT"},           {kPABDisplayRight, "DISPLAY_RIGHT"},
                 {kPABHideCopy, "HIDE_COPY"}};
  for (const auto& f : kBefore)
    if (def.Flags & f.bit) out.Add(f.word), out.Add(" ");
  if (const char* list = ListWord(def)) out.Add(list), out.Add(" ");
  if (def.Flags & kPABHideNotes) out.Add("HIDE_NOTES ");
  if (def.Flags2 & kPAB2HideWeb) out.Add("HIDE_WEB ");
  if (withRTL && (def.Flags2 & kPAB2RTL)) out.Add("RTL ");
}

// Writes the keys that ParseOneText looks for, each pair followed by a blank. With
// onlyDifferences, a value equal to its default is left out, such as a left margin of 1440. Inches
// are rounded to two decimals, so a reading of the text may be a few twips off: 1445 twips are
// written as 1.00 and come back as 1440.
void DescribeStyleForm(TextOut& out, const _CDPABDEFEXT& def, bool onlyDifferences) {
  auto inches = [&](const char* key, double value, bool isDefault) {
    if (onlyDifferences && isDefault) return;
    out.Format("%s\"%4.2f\" ", key, value);
  };
  auto percent = [&](const char* key, uint16_t value, bool isDefault) {
    if (onlyDifferences && isDefault) return;
    out.Format("%s\"%d%%\" ", key, value);
  };
  auto word = [&](const char* key, const char* value, bool isDefault) {
    if (onlyDifferences && isDefault) return;
    out.Format("%s\"%s\" ", key, value);
  };

  // An offset of 0 counts as not set, and the percent, if that mode is on, or else the plain
  // margin is written in its place. The first-line margin below follows the same rule.
  if ((def.Flags2 & kPAB2LeftOffset) && def.LeftMarginOffset != 0)
    inches("LeftMarginOffset=", Inches(def.LeftMarginOffset), def.LeftMarginOffset == kTwipsPerInch);
  else if (def.Flags2 & kPAB2LeftPercent)
    percent("LeftMarginPercent=", def.LeftMarginPercent, def.LeftMarginPercent == 0);
  else
    inches("LeftMargin=", Inches(def.LeftMargin), def.LeftMargin == kTwipsPerInch);

  // Differs from the left side: an offset is written even when it is 0, and it is a percent of 0
  // that falls back to the plain margin. Neither form has a default, so onlyDifferences does not
  // leave them out.
  if (def.Flags2 & kPAB2RightOffset)
    inches("RightMarginOffset=", Inches(def.RightMarginOffset), false);
  else if ((def.Flags2 & kPAB2RightPercent) && def.RightMarginPercent != 0)
    percent("RightMarginPercent=", def.RightMarginPercent, false);
  else
    inches("RightMargin=", Inches(def.RightMargin), def.RightMargin == 0);

  if ((def.Flags2 & kPAB2FirstOffset) && def.FirstLineLeftMarginOffset != 0)
    inches("FirstLeftMarginOffset=", Inches(def.FirstLineLeftMarginOffset),
           def.FirstLineLeftMarginOffset == kTwipsPerInch);
  else if (def.Flags2 & kPAB2FirstPercent)
    percent("FirstLeftMarginPercent=", def.FirstLineLeftMarginPercent, def.FirstLineLeftMarginPercent == 0);
  else
    inches("LeftMarginFirst=", Inches(def.FirstLineLeftMargin), def.FirstLineLeftMargin == kTwipsPerInch);

  word("Above=", SpacingWord(def.ParagraphSpacingBefore), def.ParagraphSpacingBefore == 0);
  word("Below=", SpacingWord(def.ParagraphSpacingAfter), def.ParagraphSpacingAfter == 0);
  word("InterLine=", SpacingWord(def.LineSpacing), def.LineSpacing == 0);

  if (def.Tabs == 0) {
    // An interval of 0 stands for half an inch, so 0 and 720 are both the default, and 0 is
    // written as 0.5.
    if (!(onlyDifferences && (def.Tab[0] == 720 || def.Tab[0] == 0))) {
      if (def.Tab[0] == 0)
        out.Add("TabInterval=\"0.5\" ");
      else
        out.Format("TabInterval=\"%4.2f\" ", Inches(def.Tab[0]));
    }
  } else {
    out.Add("Tabs=\"");
    // Each stop leaves a semicolon behind it and the last one is taken off again: a left stop at
    // 1440 and a right one at 3600 give L1.00;R2.50 between the quotes.
    for (size_t n = 0; n < StopCount(def); ++n) out.Format("%c%4.2f;", TabLetter(def, n), Inches(def.Tab[n]));
    out.DropLast(';');
    out.Add("\" ");
  }

  word("Justify=", JustifyWord(def.JustifyMode), def.JustifyMode == 0);
  AddFlagWords(out, def, true);
}

// The markup-like form: here each margin and spacing begins with its separating blank instead of
// ending with one, and no margin is left out as a default. A left margin of 2160 gives
// leftmargin='1.50in', and percents are padded to three places, so 50 gives ' 50%'.
void DescribeAttributeForm(TextOut& out, const _CDPABDEFEXT& def) {
  auto inches = [&](const char* key, uint16_t twips) { out.Format("%s'%4.2fin'", key, Inches(twips)); };
  auto percent = [&](const char* key, uint16_t value) { out.Format("%s'%3d%%'", key, value); };

  if ((def.Flags2 & kPAB2LeftOffset) && def.LeftMarginOffset != 0)
    inches(" leftmargin=", def.LeftMarginOffset);
  else if (def.Flags2 & kPAB2LeftPercent)
    percent(" leftmargin=", def.LeftMarginPercent);
  else
    inches(" leftmargin=", def.LeftMargin);

  if (def.Flags2 & kPAB2RightOffset)
    inches(" rightmargin=", def.RightMarginOffset);
  else if ((def.Flags2 & kPAB2RightPercent) && def.RightMarginPercent != 0)
    percent(" rightmargin=", def.RightMarginPercent);
  else
    inches(" rightmargin=", def.RightMargin);

  if ((def.Flags2 & kPAB2FirstOffset) && def.FirstLineLeftMarginOffset != 0)
    inches(" firstlineleftmargin=", def.FirstLineLeftMarginOffset);
  else if (def.Flags2 & kPAB2FirstPercent)
    percent(" firstlineleftmargin=", def.FirstLineLeftMarginPercent);
  else
    inches(" firstlineleftmargin=", def.FirstLineLeftMargin);

  auto spacing = [&](const char* key, uint16_t v) {
    // A spacing of 0 produces no attribute at all, and a value other than 0 and double is written
    // as 1.5.
    if (v != 0) out.Format("%s'%s'", key, v == kSpacingDouble ? "2" : "1.5");
  };
  spacing(" spacebefore=", def.ParagraphSpacingBefore);
  spacing(" spaceafter=", def.ParagraphSpacingAfter);
  spacing(" linespacing=", def.LineSpacing);

  if (def.Tabs == 0) {
    out.Format("TabInterval=%4.2f ", Inches(def.Tab[0]));
  } else {
    out.Add("Tabs=");
    for (size_t n = 0; n < StopCount(def); ++n) out.Format("%c%fin ", TabLetter(def, n), Inches(def.Tab[n]));
  }
  out.Format("Justify=%s ", JustifyWord(def.JustifyMode));
  AddFlagWords(out, def, false);
}

}  // namespace

// --- Record form --------------------------------------------------------------------------------

RTStatus ReadPABDefinition(const uint8_t* record, size_t avail, _CDPABDEFEXT* def) {
  // The fixed part must be there before even the signature and length are looked at; the length
  // that the record states is checked against the available bytes further down.
  if (record == nullptr || def == nullptr || avail < kPABDefinitionFixedSize) return kRTBadArgument;
  const uint16_t signature = plat::GetU16(record + kOffSignature);
  const uint16_t length = plat::GetU16(record + kOffLength);
  if (signature != kSigPABDefinition || length < kPABDefinitionFixedSize) return kRTBadArgument;
  // A longer record is read only as far as the known fields reach, and the Length kept in the
  // structure is cut with it, so WritePABDefinition will accept the result.
  const size_t used = std::min<size_t>(length, kPABDefinitionMaxSize);
  if (avail < used) return kRTBadArgument;

  _CDPABDEFEXT d;
  d.Signature = signature;
  d.Length = static_cast<uint16_t>(used);
  d.PABID = plat::GetU16(record + kOffPABID);
  d.JustifyMode = plat::GetU16(record + kOffJustify);
  d.LineSpacing = plat::GetU16(record + kOffLineSpacing);
  d.ParagraphSpacingBefore = plat::GetU16(record + kOffSpacingBefore);
  d.ParagraphSpacingAfter = plat::GetU16(record + kOffSpacingAfter);
  d.LeftMargin = plat::GetU16(record + kOffLeftMargin);
  d.RightMargin = plat::GetU16(record + kOffRightMargin);
  d.FirstLineLeftMargin = plat::GetU16(record + kOffFirstLine);
  d.Tabs = plat::GetU16(record + kOffTabs);
  for (size_t n = 0; n < kPABMaxTabs; ++n) d.Tab[n] = static_cast<int16_t>(plat::GetU16(record + kOffTab + 2 * n));
  d.Flags = plat::GetU16(record + kOffFlags);
  d.TabTypes = plat::GetU32(record + kOffTabTypes);
  d.Flags2 = plat::GetU16(record + kOffFlags2);
  // Each extension field is present only when the record holds it whole.
  auto word = [&](size_t offset) -> uint16_t { return offset + 2 <= used ? plat::GetU16(record + offset) : 0; };
  // With 82 bytes used, the right percent at 80 is still whole because 80 + 2 = 82, but the marker
  // at 82 would need 86 bytes and reads as 0.
  auto dword = [&](size_t offset) -> uint32_t { return offset + 4 <= used ? plat::GetU32(record + offset) : 0; };
  d.LeftMarginOffset = word(kOffLeftOffset);
  d.LeftMarginPercent = word(kOffLeftPercent);
  d.FirstLineLeftMarginOffset = word(kOffFirstOffset);
  d.FirstLineLeftMarginPercent = word(kOffFirstPercent);
  d.RightMarginOffset = word(kOffRightOffset);
  d.RightMarginPercent = word(kOffRightPercent);
  d.MoreFlagsMarker = dword(kOffMoreFlagsMarker);
  d.Flags3 = dword(kOffFlags3);
  *def = d;
  return kRTOk;
}

// A Length outside the range from the fixed to the full size is a bad argument, and a cap below
// Length gives kRTNoMemory. In both cases out is left untouched.
RTStatus WritePABDefinition(const _CDPABDEFEXT& def, uint8_t* out, size_t cap) {
  if (out == nullptr || def.Length < kPABDefinitionFixedSize || def.Length > kPABDefinitionMaxSize)
    return kRTBadArgument;
  if (cap < def.Length) return kRTNoMemory;
  uint8_t image[kPABDefinitionMaxSize] = {};
  plat::PutU16(image + kOffSignature, def.Signature);
  plat::PutU16(image + kOffLength, def.Length);
  plat::PutU16(image + kOffPABID, def.PABID);
  plat::PutU16(image + kOffJustify, def.JustifyMode);
  plat::PutU16(image + kOffLineSpacing, def.LineSpacing);
  plat::PutU16(image + kOffSpacingBefore, def.ParagraphSpacingBefore);
  plat::PutU16(image + kOffSpacingAfter, def.ParagraphSpacingAfter);
  plat::PutU16(image + kOffLeftMargin, def.LeftMargin);
  plat::PutU16(image + kOffRightMargin, def.RightMargin);
  plat::PutU16(image + kOffFirstLine, def.FirstLineLeftMargin);
  plat::PutU16(image + kOffTabs, def.Tabs);
  for (size_t n = 0; n < kPABMaxTabs; ++n) plat::PutU16(image + kOffTab + 2 * n, static_cast<uint16_t>(def.Tab[n]));
  plat::PutU16(image + kOffFlags, def.Flags);
  plat::PutU32(image + kOffTabTypes, def.TabTypes);
  plat::PutU16(image + kOffFlags2, def.Flags2);
  plat::PutU16(image + kOffLeftOffset, def.LeftMarginOffset);
  plat::PutU16(image + kOffLeftPercent, def.LeftMarginPercent);
  plat::PutU16(image + kOffFirstOffset, def.FirstLineLeftMarginOffset);
  plat::PutU16(image + kOffFirstPercent, def.FirstLineLeftMarginPercent);
  plat::PutU16(image + kOffRightOffset, def.RightMarginOffset);
  plat::PutU16(image + kOffRightPercent, def.RightMarginPercent);
  plat::PutU32(image + kOffMoreFlagsMarker, def.MoreFlagsMarker);
  plat::PutU32(image + kOffFlags3, def.Flags3);
  // Fields past the length are absent: they are not written, and a definition area reads 0 there.
  std::memset(image + def.Length, 0, sizeof image - def.Length);
  // Copies up to the full size and not just Length bytes: a caller whose cap is larger gets zeros
  // behind the record, which is what SameParagraphDefinition compares. A caller that has other
  // data right behind the record has to pass the exact room as cap.
  std::memcpy(out, image, std::min(cap, sizeof image));
  return kRTOk;
}

// kListAny asks only for a list bit, whatever the style bits are, while each named type needs its
// exact combination. An empty set matches nothing.
bool IsOfListType(const _CDPABDEFEXT& def, uint32_t listSet) {
  if ((listSet & kListAny) && (def.Flags & kPABListBits) != 0) return true;
  for (const auto& t : kListTypes)
    if ((listSet & t.setBit) && IsListType(def, t)) return true;
  return false;
}

// --- Parsing ------------------------------------------------------------------------------------

RTStatus ParseParagraphString(LSXLsiSession* session, const char* text1, const char* text2,
                              _CDPABDEFEXT (*records)[2], uint16_t* addFlags, uint16_t* removeFlags,
                              uint16_t* addFlags2, uint16_t* removeFlags2, uint16_t* addFlags3,
                              uint16_t* removeFlags3, uint32_t (*includeSets)[2], uint32_t (*excludeSets)[2],
                              int32_t* shiftLeftOffset, int32_t* shiftRightOffset, int32_t* shiftLeftPercent,
                              int32_t* shiftRightPercent, int32_t (*given)[2][kPABGivenColumns]) {
  // Only session and text2 may be null. An empty text1 is accepted and is skipped in the loop
  // below.
  if (text1 == nullptr || records == nullptr || addFlags == nullptr || removeFlags == nullptr ||
      addFlags2 == nullptr || removeFlags2 == nullptr || addFlags3 == nullptr || removeFlags3 == nullptr ||
      includeSets == nullptr || excludeSets == nullptr || shiftLeftOffset == nullptr ||
      shiftRightOffset == nullptr || shiftLeftPercent == nullptr || shiftRightPercent == nullptr ||
      given == nullptr)
    return kRTBadArgument;

  // Values pass through the session's option buffer, as every reader of options does.
  char localBuffer[kSessionTextSize];
  // A text may itself lie in the session's buffer; ValueReader notices that overlap and then does
  // without its index.
  char* buffer = session != nullptr ? session->OptionValue : localBuffer;
  const size_t cap = session != nullptr ? sizeof session->OptionValue : sizeof localBuffer;

  // Starts from the caller's words, and the parser only adds bits, so what was set before the call
  // stays set. A caller that wants the result of these texts alone has to pass zeros.
  FlagWords words{*addFlags, *removeFlags, *addFlags2, *removeFlags2, *addFlags3, *removeFlags3};
  int32_t* shifts[4] = {shiftLeftOffset, shiftRightOffset, shiftLeftPercent, shiftRightPercent};
  // Both rows are cleared, also that of a text that is skipped, so marks from an earlier parse
  // cannot count.
  for (auto& row : *given)
    for (int32_t& cell : row) cell = 0;

  const char* texts[2] = {text1, text2};
  for (size_t i = 0; i < 2; ++i) {
    // A skipped text leaves its record and its list sets as they were. That does no harm to
    // matching, as its cleared row of marks keeps them from being looked at.
    if (texts[i] == nullptr || texts[i][0] == '\0') continue;
    ParseOneText(texts[i], i == 0, (*records)[i], words, (*includeSets)[i], (*excludeSets)[i], shifts,
                 (*given)[i], buffer, cap);
  }

  *addFlags = words.add;
  *removeFlags = words.remove;
  *addFlags2 = words.add2;
  *removeFlags2 = words.remove2;
  *addFlags3 = words.add3;
  *removeFlags3 = words.remove3;
  return kRTOk;
}

// Index 0 receives what the first text asks to change and index 1 what the second asks to find,
// the order on which the short forms of ApplyParagraphChanges and MatchParagraphDefinition rely.
// The add and remove words and the shifts exist once.
RTStatus ParseParagraphString(LSXLsiSession* session, const char* text1, const char* text2,
                              ParagraphChanges_Info* changes) {
  if (changes == nullptr) return kRTBadArgument;
  ParagraphChanges_Info& c = *changes;
  return ParseParagraphString(session, text1, text2, &c.Records, &c.AddFlags, &c.RemoveFlags, &c.AddFlags2,
                              &c.RemoveFlags2, &c.AddFlags3, &c.RemoveFlags3, &c.IncludeLists, &c.ExcludeLists,
                              &c.ShiftLeftOffset, &c.ShiftRightOffset, &c.ShiftLeftPercent,
                              &c.ShiftRightPercent, &c.Given);
}

// --- Matching -----------------------------------------------------------------------------------

int MatchParagraphDefinition(const _CDPABDEFEXT& def, const _CDPABDEFEXT& criteria, uint32_t includeSet,
                             uint32_t excludeSet, const int32_t (&given)[kPABGivenColumns]) {
  // Each test below counts only when its column is marked, so criteria without marks match any
  // definition, and the first test that fails settles the result.
  const _CDPABDEFEXT& k = criteria;
  auto has = [&given](size_t column) { return given[column] != 0; };

  if (has(kGivenLeftMargin) && def.LeftMargin != k.LeftMargin) return 0;
  if (has(kGivenRightMargin) && def.RightMargin != k.RightMargin) return 0;
  if (has(kGivenFirstLineMargin) && def.FirstLineLeftMargin != k.FirstLineLeftMargin) return 0;

  // A margin extension matches when the same mode is in force and its value is the same.
  auto extensionMatches = [&](uint16_t offsetBit, uint16_t percentBit, uint16_t defOffset, uint16_t kOffset,
                              uint16_t defPercent, uint16_t kPercent) {
    // The exclusive or leaves a bit wherever the two sides disagree about a mode, so an offset
    // never matches a percent even if the numbers are equal. When neither side has a mode on, the
    // values are not compared and the extension matches.
    if ((def.Flags2 ^ k.Flags2) & (offsetBit | percentBit)) return false;
    if ((def.Flags2 & offsetBit) && defOffset != kOffset) return false;
    if ((def.Flags2 & percentBit) && defPercent != kPercent) return false;
    return true;
  };
  if (has(kGivenLeftExt) && !extensionMatches(kPAB2LeftOffset, kPAB2LeftPercent, def.LeftMarginOffset,
                                              k.LeftMarginOffset, def.LeftMarginPercent, k.LeftMarginPercent))
    return 0;
  if (has(kGivenRightExt) && !extensionMatches(kPAB2RightOffset, kPAB2RightPercent, def.RightMarginOffset,
                                               k.RightMarginOffset, def.RightMarginPercent, k.RightMarginPercent))
    return 0;
  if (has(kGivenFirstExt) &&
      !extensionMatches(kPAB2FirstOffset, kPAB2FirstPercent, def.FirstLineLeftMarginOffset,
                        k.FirstLineLeftMarginOffset, def.FirstLineLeftMarginPercent, k.FirstLineLeftMarginPercent))
    return 0;

  // Belonging to one type of the include set is enough, and belonging to one type of the exclude
  // set is already too much.
  if (has(kGivenListInclude) && !IsOfListType(def, includeSet)) return 0;
  if (has(kGivenListExclude) && IsOfListType(def, excludeSet)) return 0;

  if (has(kGivenAbove) && def.ParagraphSpacingBefore != k.ParagraphSpacingBefore) return 0;
  if (has(kGivenBelow) && def.ParagraphSpacingAfter != k.ParagraphSpacingAfter) return 0;
  if (has(kGivenInterLine) && def.LineSpacing != k.LineSpacing) return 0;

  if (has(kGivenTabs)) {
    // The types are compared as one whole word, together with the count, before the positions are
    // looked at.
    if (def.Tabs != k.Tabs || def.TabTypes != k.TabTypes) return 0;
    for (size_t n = 0; n < StopCount(def); ++n)
      if (def.Tab[n] != k.Tab[n]) return 0;
  }
  // The first slot is an interval only while there are no stops, so a definition with stops cannot
  // match an interval, even if its first stop has the same value.
  if (has(kGivenTabInterval) && (def.Tab[0] != k.Tab[0] || def.Tabs != 0)) return 0;
  if (has(kGivenJustify) && def.JustifyMode != k.JustifyMode) return 0;
  // Compares the complete word and not just the named bits: criteria of HIDE_READ do not match a
  // definition that has HIDE_PRINT as well. Flags2 and the add and remove words are not consulted
  // here.
  if (has(kGivenFlags) && def.Flags != k.Flags) return 0;
  return 1;
}

// Uses what the second text gave; the results of the first are for ApplyParagraphChanges.
int MatchParagraphDefinition(const _CDPABDEFEXT& def, const ParagraphChanges_Info& changes) {
  return MatchParagraphDefinition(def, changes.Records[1], changes.IncludeLists[1], changes.ExcludeLists[1],
                                  changes.Given[1]);
}

// --- Applying -----------------------------------------------------------------------------------

namespace {

// The working state of one application: the definition (d), the change record (r), the given-key
// row, the implied switch, and the words and shifts that the steps extend as they go.
struct ParagraphApply {
  // ApplyParagraphChanges fills these members by position, so their order is part of that call.
  // The first three are references: the steps work directly on the caller's definition, change
  // record and marks.
  _CDPABDEFEXT& d;
  _CDPABDEFEXT& r;
  int32_t (&given)[kPABGivenColumns];
  const int implied;
  uint16_t add2;
  uint16_t remove2;
  // The left shifts can be changed because ImplyListIndent may put the list indent there. The
  // right shifts keep the caller's values throughout.
  int32_t sL, pL;
  const int32_t sR, pR;
  // These two are set by the steps that use fields beyond the fixed part, and FitLength reads them
  // at the end to see how long the record has to be.
  bool extensionUsed = false;
  bool flags3Used = false;

  bool has(size_t column) const { return given[column] != 0; }
  void give(size_t column) { given[column] = 1; }
  // 16-bit fields take shifted values modulo 2^16, as the record stores them.
  static void shift(uint16_t& field, int32_t by) { field = static_cast<uint16_t>(field + static_cast<uint32_t>(by)); }

  void ImplyListIndent(uint32_t includeSet, uint32_t excludeSet);
  void LeftMargin();
  void RightMargin();
  void FirstLineMargin();
  void LeftMarginExtension();
  void RightMarginExtension();
  void FirstLineExtension();
  void PlainCopies();
  void ExcludeListTypes(uint32_t excludeSet);
  void Remove(uint16_t removeFlags, uint16_t removeFlags3);
  void IncludeListTypes(uint32_t includeSet);
  void MoreFlags();
  void Add(uint16_t addFlags, uint16_t addFlags3);
  uint16_t FitLength();
};

// A list that is started or ended without margins of its own moves the paragraph by one indent
// (implied switch only).
void ParagraphApply::ImplyListIndent(uint32_t includeSet, uint32_t excludeSet) {
  const bool marginsGiven =
      has(kGivenLeftMargin) || has(kGivenFirstLineMargin) || has(kGivenLeftExt) || has(kGivenFirstExt);
  int32_t indent = 0, indentPercent = 0;
  // A list is started only where there was none, so changing bullets into numbers moves nothing.
  // The test reads the definition's list bits as they were, which is why this step has to run
  // before the ones that change them.
  if (has(kGivenListInclude) && (includeSet & kListNamedTypes) && IsNoList(d)) {
    indent = kListIndentTwips, indentPercent = kListIndentPercent;
  } else if (has(kGivenListExclude) && IsOfListType(d, excludeSet)) {
    indent = -kListIndentTwips, indentPercent = -kListIndentPercent;
  }
  if (indent != 0 && !marginsGiven) {
    // A shift that the text gave itself is kept, and only the missing one is filled in. Marking
    // both makes the margin steps move the paragraph: with both plain margins at 1440, starting a
    // list takes them to 1800, and ending one takes them to 1080.
    if (!has(kGivenShiftLeftOffset)) sL = indent;
    if (!has(kGivenShiftLeftPercent)) pL = indentPercent;
    give(kGivenShiftLeftOffset), give(kGivenShiftLeftPercent);
  }
}

// Left margin.
void ParagraphApply::LeftMargin() {
  if (has(kGivenLeftMargin)) {
    d.LeftMargin = r.LeftMargin;
    // The implied switch keeps the different forms of a margin in step. A left margin of 1.5
    // inches alone sets both plain margins to 2160 and also enters 2160 as the offset of both
    // extensions, so that a reader of either form sees the same margin.
    if (implied) {
      if (!has(kGivenFirstLineMargin)) d.FirstLineLeftMargin = r.LeftMargin;
      // The value goes only into the change record here. The mark makes LeftMarginExtension, which
      // runs later, copy it into the definition and note that the longer record is needed.
      if (!has(kGivenLeftExt)) {
        r.LeftMarginOffset = r.LeftMargin;
        r.Flags2 |= kPAB2LeftOffset;
        add2 |= kPAB2LeftOffset;
        remove2 |= kPAB2KeepLeft | kPAB2LeftPercent;
        give(kGivenLeftExt), give(kGivenAdd), give(kGivenRemove);
      }
      if (!has(kGivenFirstExt) && !has(kGivenFirstLineMargin)) {
        r.FirstLineLeftMarginOffset = r.LeftMargin;
        r.Flags2 |= kPAB2FirstOffset;
        add2 |= kPAB2FirstOffset;
        remove2 |= kPAB2KeepFirst | kPAB2FirstPercent;
        give(kGivenFirstExt), give(kGivenAdd), give(kGivenRemove);
      }
    }
  } else if (has(kGivenShiftLeftOffset)) {
    shift(d.LeftMargin, sL);
    // Keep bits go off as soon as the margin moves, in the plain steps as in the extension steps.
    if (implied) remove2 |= kPAB2KeepLeft | kPAB2KeepFirst, give(kGivenRemove);
  }
}

// Right margin.
void ParagraphApply::RightMargin() {
  if (has(kGivenRightMargin)) {
    d.RightMargin = r.RightMargin;
    if (implied && !has(kGivenRightExt)) {
      give(kGivenRightExt);
      // A right margin of 0 is expressed as 100 percent, the full width, and not as an offset of
      // 0; any other value becomes an offset.
      if (r.RightMargin != 0) {
        r.RightMarginOffset = r.RightMargin;
        r.Flags2 |= kPAB2RightOffset;
        add2 |= kPAB2RightOffset;
        remove2 |= kPAB2RightPercent;
      } else {
        r.RightMarginPercent = 100;
        r.Flags2 |= kPAB2RightPercent;
        add2 |= kPAB2RightPercent;
        remove2 |= kPAB2RightOffset;
      }
      give(kGivenAdd), give(kGivenRemove);
    }
  } else {
    if (has(kGivenShiftRightOffset)) shift(d.RightMargin, sR);
    // A definition without a right mode of its own, when the text gives neither form of the right
    // margin, gets percent mode along with the keep bit. This goes through the add and remove
    // words, without marking the extension as given.
    if (implied && !has(kGivenRightExt) &&
        !(d.Flags2 & (kPAB2KeepRight | kPAB2RightOffset | kPAB2RightPercent))) {
      add2 |= kPAB2KeepRight | kPAB2RightPercent;
      remove2 |= kPAB2RightOffset;
      r.RightMarginPercent = 100;
      give(kGivenAdd), give(kGivenRemove);
    }
  }
}

// First-line margin.
void ParagraphApply::FirstLineMargin() {
  if (has(kGivenFirstLineMargin)) {
    d.FirstLineLeftMargin = r.FirstLineLeftMargin;
    if (implied) {
      // This test has to stand before the block below, which marks the first-line extension and
      // would make it fail. A first-line margin of 2 inches given alone thus sets both plain
      // margins to 2880.
      if (!has(kGivenLeftMargin) && !has(kGivenFirstExt)) d.LeftMargin = r.FirstLineLeftMargin;
      if (!has(kGivenFirstExt)) {
        r.FirstLineLeftMarginOffset = r.FirstLineLeftMargin;
        r.Flags2 |= kPAB2FirstOffset;
        add2 |= kPAB2FirstOffset;
        remove2 |= kPAB2KeepFirst | kPAB2FirstPercent;
        give(kGivenFirstExt), give(kGivenAdd), give(kGivenRemove);
      }
    }
  } else if (has(kGivenShiftLeftOffset)) {
    shift(d.FirstLineLeftMargin, sL);
    if (implied) remove2 |= kPAB2KeepFirst, give(kGivenRemove);
  }
}

// Left-margin extension.
void ParagraphApply::LeftMarginExtension() {
  if (has(kGivenLeftExt)) {
    give(kGivenRemove);
    remove2 |= kPAB2KeepLeft | kPAB2KeepFirst;
    // The mode bits may come from the text or from LeftMargin, which enters the plain margin as an
    // offset. The mark alone, without a mode bit in the change record, copies no value.
    if (r.Flags2 & kPAB2LeftOffset) {
      d.LeftMarginOffset = r.LeftMarginOffset;
      extensionUsed = true;
      if (implied) {
        // The first line follows the left margin unless the text gave it a margin of its own.
        // FirstLineExtension runs later and finds the value through the mark set here.
        if (!has(kGivenFirstExt) && !has(kGivenFirstLineMargin)) {
          r.FirstLineLeftMarginOffset = r.LeftMarginOffset;
          r.Flags2 |= kPAB2FirstOffset;
          add2 |= kPAB2FirstOffset;
          remove2 |= kPAB2FirstPercent;
          give(kGivenFirstExt), give(kGivenAdd), give(kGivenRemove);
        }
        if (!has(kGivenLeftMargin)) d.LeftMargin = r.LeftMarginOffset;
        if (!has(kGivenFirstLineMargin) && !has(kGivenLeftMargin)) d.FirstLineLeftMargin = r.LeftMarginOffset;
      }
    }
    if (r.Flags2 & kPAB2LeftPercent) {
      d.LeftMarginPercent = r.LeftMarginPercent;
      extensionUsed = true;
      if (implied) {
        if (!has(kGivenFirstExt) && !has(kGivenFirstLineMargin)) {
          r.FirstLineLeftMarginPercent = r.LeftMarginPercent;
          d.FirstLineLeftMarginPercent = r.LeftMarginPercent;
          r.Flags2 |= kPAB2FirstPercent;
          add2 |= kPAB2FirstPercent;
          remove2 |= kPAB2FirstOffset;
          give(kGivenFirstExt), give(kGivenAdd), give(kGivenRemove);
        }
        // The plain margin gets the percent as twips of the fixed page width, with the fraction
        // dropped: 10 percent gives 10 * 12024 / 100 = 1202.
        const auto twips = static_cast<uint16_t>(uint32_t{r.LeftMarginPercent} * kPageWidthTwips / 100);
        if (!has(kGivenLeftMargin)) d.LeftMargin = twips;
        if (!has(kGivenFirstLineMargin) && !has(kGivenLeftMargin)) d.FirstLineLeftMargin = twips;
      }
    }
  } else if (has(kGivenShiftLeftOffset)) {
    give(kGivenRemove);
    remove2 |= kPAB2KeepLeft | kPAB2KeepFirst;
    // A mode counts when it is on in either place, the definition or the change record.
    const uint16_t modes = d.Flags2 | r.Flags2;
    if (modes & kPAB2LeftOffset) {
      // A stored 0 means that no offset was set, so the shift starts from one inch instead: moving
      // by 360 gives 1800. The cast wraps in the same way as shift does.
      if (d.LeftMarginOffset != 0) {
        shift(d.LeftMarginOffset, sL);
      } else {
        d.LeftMarginOffset = static_cast<uint16_t>(kTwipsPerInch + sL);
        d.Flags2 &= static_cast<uint16_t>(~kPAB2KeepLeft);
      }
    }
    if (modes & kPAB2LeftPercent) {
      if (d.LeftMarginPercent != 0) {
        shift(d.LeftMarginPercent, pL);
      } else {
        // Starts from 12 percent for the same reason as the offset starts from one inch; a list
        // indent of 3 gives 15.
        d.LeftMarginPercent = static_cast<uint16_t>(12 + pL);
        d.Flags2 &= static_cast<uint16_t>(~kPAB2KeepLeft);
      }
    }
  }
}

// Right-margin extension.
void ParagraphApply::RightMarginExtension() {
  // Takes the values either from the text or from RightMargin, which has already put a plain right
  // margin into the change record as an offset or a percent.
  if (has(kGivenRightExt)) {
    bool taken = false;
    if (r.Flags2 & kPAB2RightOffset) {
      d.RightMarginOffset = r.RightMarginOffset;
      add2 |= kPAB2RightOffset;
      remove2 |= kPAB2RightPercent;
      taken = true;
    }
    if (r.Flags2 & kPAB2RightPercent) {
      if (r.RightMarginPercent == 0) r.RightMarginPercent = 100;
      d.RightMarginPercent = r.RightMarginPercent;
      add2 |= kPAB2RightPercent;
      remove2 |= kPAB2RightOffset;
      taken = true;
    }
    // Only a value really copied asks for the longer record; a mark without a mode bit changes
    // nothing.
    if (taken) give(kGivenAdd), give(kGivenRemove), extensionUsed = true;
  } else if (has(kGivenShiftRightOffset)) {
    // In contrast to the left side, a stored 0 gets no starting value here and is shifted as it
    // stands.
    const uint16_t modes = d.Flags2 | r.Flags2;
    if (modes & kPAB2RightOffset) shift(d.RightMarginOffset, sR);
    if (modes & kPAB2RightPercent) shift(d.RightMarginPercent, pR);
  }
}

// First-line extension.
void ParagraphApply::FirstLineExtension() {
  if (has(kGivenFirstExt)) {
    give(kGivenRemove);
    remove2 |= kPAB2KeepFirst;
    bool taken = false;
    // Copies the text's own values as well as those that LeftMargin, FirstLineMargin or
    // LeftMarginExtension entered on its behalf, and therefore has to follow all three.
    if (r.Flags2 & kPAB2FirstOffset) {
      d.FirstLineLeftMarginOffset = r.FirstLineLeftMarginOffset;
      add2 |= kPAB2FirstOffset;
      remove2 |= kPAB2FirstPercent;
      taken = true;
    }
    if (r.Flags2 & kPAB2FirstPercent) {
      d.FirstLineLeftMarginPercent = r.FirstLineLeftMarginPercent;
      add2 |= kPAB2FirstPercent;
      remove2 |= kPAB2FirstOffset;
      taken = true;
    }
    if (taken) give(kGivenAdd), give(kGivenRemove), extensionUsed = true;
  } else if (has(kGivenShiftLeftOffset)) {
    give(kGivenRemove);
    remove2 |= kPAB2KeepFirst;
    // Shifts by the same amounts and from the same starting values as the left-margin extension,
    // so that the first line and the rest of the paragraph move together.
    const uint16_t modes = d.Flags2 | r.Flags2;
    if (modes & kPAB2FirstOffset) {
      if (d.FirstLineLeftMarginOffset != 0) {
        shift(d.FirstLineLeftMarginOffset, sL);
      } else {
        d.FirstLineLeftMarginOffset = static_cast<uint16_t>(kTwipsPerInch + sL);
        d.Flags2 &= static_cast<uint16_t>(~kPAB2KeepFirst);
      }
    }
    if (modes & kPAB2FirstPercent) {
      if (d.FirstLineLeftMarginPercent != 0) {
        shift(d.FirstLineLeftMarginPercent, pL);
      } else {
        d.FirstLineLeftMarginPercent = static_cast<uint16_t>(12 + pL);
        d.Flags2 &= static_cast<uint16_t>(~kPAB2KeepFirst);
      }
    }
  }
}

// Plain copies: spacing, tabs, justification and the flag words as given.
void ParagraphApply::PlainCopies() {
  if (has(kGivenAbove)) d.ParagraphSpacingBefore = r.ParagraphSpacingBefore;
  if (has(kGivenBelow)) d.ParagraphSpacingAfter = r.ParagraphSpacingAfter;
  if (has(kGivenInterLine)) d.LineSpacing = r.LineSpacing;
  if (has(kGivenTabs)) {
    // The count is limited before it drives the copy. Slots behind it keep their old contents,
    // which SameParagraphDefinition leaves out of its comparison.
    d.Tabs = static_cast<uint16_t>(StopCount(r));
    for (size_t n = 0; n < d.Tabs; ++n) d.Tab[n] = r.Tab[n];
    d.TabTypes = r.TabTypes;
  }
  if (has(kGivenTabInterval)) {
    d.Tab[0] = r.Tab[0];
    d.Tabs = 0;
  }
  if (has(kGivenJustify)) d.JustifyMode = r.JustifyMode;
  // Flags given outright replace both words whole, list bits included. Flags2 brings along the
  // modes that the margin steps entered in the change record, and the steps after this one then
  // refine the result.
  if (has(kGivenFlags)) {
    d.Flags = r.Flags;
    d.Flags2 = r.Flags2;
  }
}

// Excluded list types: a definition of one of them is no list any more.
void ParagraphApply::ExcludeListTypes(uint32_t excludeSet) {
  // Comes before IncludeListTypes, so that one change can take a paragraph out of a type and put
  // it into another; the other way round, it could wipe out the type just set.
  if (has(kGivenListExclude) && IsOfListType(d, excludeSet)) ClearListType(d);
}

// Removals: the remove words, the second as the steps above extended it.
void ParagraphApply::Remove(uint16_t removeFlags, uint16_t removeFlags3) {
  // One mark covers all three words. Removing comes before Add, so a bit named in both words ends
  // up set.
  if (has(kGivenRemove)) {
    d.Flags &= static_cast<uint16_t>(~removeFlags);
    d.Flags2 &= static_cast<uint16_t>(~remove2);
    d.Flags3 &= ~uint32_t{removeFlags3};
  }
}

// Included list types: the first named type of the set, or a bullet list for any list.
void ParagraphApply::IncludeListTypes(uint32_t includeSet) {
  if (has(kGivenListInclude)) {
    // Old list settings go first, since a definition can be of one named type only. If the set
    // holds both the numbered list and the circle, the numbered list is taken, as its row comes
    // first in the table.
    if (includeSet & kListNamedTypes) {
      ClearListType(d);
      for (const auto& t : kListTypes) {
        if (includeSet & t.setBit) {
          d.Flags |= t.listBit;
          d.Flags2 |= t.styleBits;
          break;
        }
      }
    } else if (includeSet & kListAny) {
      d.Flags |= kPABBulletList;
    }
  }
}

// More flags (the more-flags switch).
void ParagraphApply::MoreFlags() {
  d.Flags2 |= kPAB2MoreFlags;
  d.MoreFlagsMarker = 1;
  // A definition shorter than the full size has no third flag word of its own, so it starts with
  // this one bit; a full-size definition keeps the bits it has.
  if (d.Length < kPABDefinitionMaxSize) d.Flags3 = kPAB3LayerUsesRM;
  flags3Used = true;
}

// Additions: the add words, the second as the steps above extended it.
void ParagraphApply::Add(uint16_t addFlags, uint16_t addFlags3) {
  if (has(kGivenAdd)) {
    d.Flags |= addFlags;
    d.Flags2 |= add2;
    // The third word is touched only when there is something to add, because using it makes
    // FitLength extend the record to its full size.
    if (addFlags3 != 0) {
      d.Flags2 |= kPAB2MoreFlags;
      d.MoreFlagsMarker |= 1;
      d.Flags3 |= addFlags3;
      flags3Used = true;
    }
  }
}

// Length: 90 bytes when the third flag word is used, 82 when an extension is, else as it was.
uint16_t ParagraphApply::FitLength() {
  // The length only grows. An 82-byte definition that gains a third flag goes to 90, one shorter
  // than 82 that gains an extension goes to 82, and a third flag word that ended up as 0 asks for
  // no room.
  if (flags3Used && d.Flags3 != 0 && d.Length < kPABDefinitionMaxSize) {
    d.Length = kPABDefinitionMaxSize;
    d.MoreFlagsMarker |= 1;
    d.Flags2 |= kPAB2MoreFlags;
  } else if (extensionUsed && d.Length < kPABDefinitionExtSize) {
    d.Length = kPABDefinitionExtSize;
  }
  // A record below the full size has no place for the marker and the third flag word, so the bits
  // that announce them must not stay on.
  if (d.Length < kPABDefinitionMaxSize) {
    d.MoreFlagsMarker &= ~uint32_t{1};
    d.Flags2 &= static_cast<uint16_t>(~kPAB2MoreFlags);
  }
  return d.Length;
}

}  // namespace

// The order of the steps carries the result: margins first, as they extend the second add and
// remove words, then the plain copies, which may replace the flags, then removals before
// additions. The change record and the marks are written to on the way, so a caller that needs
// them unchanged has to keep a copy.
uint16_t ApplyParagraphChanges(_CDPABDEFEXT& def, _CDPABDEFEXT& changes, uint16_t addFlags, uint16_t removeFlags,
                               uint16_t addFlags2, uint16_t removeFlags2, uint16_t addFlags3,
                               uint16_t removeFlags3, uint32_t includeSet, uint32_t excludeSet,
                               int32_t shiftLeftOffset, int32_t shiftRightOffset, int32_t shiftLeftPercent,
                               int32_t shiftRightPercent, int32_t (&given)[kPABGivenColumns], int implied,
                               int moreFlags) {
  ParagraphApply a{def, changes, given, implied, addFlags2, removeFlags2, shiftLeftOffset, shiftLeftPercent,
                   shiftRightOffset, shiftRightPercent};
  def.Flags |= kPABTouched;
  // ImplyListIndent may mark both left shifts, depending on the list state of this one definition.
  // They are put back at the end, so that the next definition changed with the same marks is
  // judged by its own state.
  const int32_t savedShiftLeft = given[kGivenShiftLeftOffset];
  const int32_t savedShiftLeftPercent = given[kGivenShiftLeftPercent];
  if (implied) a.ImplyListIndent(includeSet, excludeSet);
  a.LeftMargin();
  a.RightMargin();
  a.FirstLineMargin();
  a.LeftMarginExtension();
  a.RightMarginExtension();
  a.FirstLineExtension();
  a.PlainCopies();
  a.ExcludeListTypes(excludeSet);
  a.Remove(removeFlags, removeFlags3);
  a.IncludeListTypes(includeSet);
  if (moreFlags) a.MoreFlags();
  a.Add(addFlags, addFlags3);
  if (implied) {
    given[kGivenShiftLeftOffset] = savedShiftLeft;
    given[kGivenShiftLeftPercent] = savedShiftLeftPercent;
  }
  return a.FitLength();
}

// Uses the results of the first text. The record and marks inside changes are the ones the steps
// write to.
uint16_t ApplyParagraphChanges(_CDPABDEFEXT& def, ParagraphChanges_Info& changes, int implied, int moreFlags) {
  ParagraphChanges_Info& c = changes;
  return ApplyParagraphChanges(def, c.Records[0], c.AddFlags, c.RemoveFlags, c.AddFlags2, c.RemoveFlags2,
                               c.AddFlags3, c.RemoveFlags3, c.IncludeLists[0], c.ExcludeLists[0],
                               c.ShiftLeftOffset, c.ShiftRightOffset, c.ShiftLeftPercent, c.ShiftRightPercent,
                               c.Given[0], implied, moreFlags);
}

// --- Comparing ----------------------------------------------------------------------------------

int SameParagraphDefinition(LSXLsiSession* /*session*/, const _CDPABDEFEXT& first, const _CDPABDEFEXT& second,
                            int compareLengths) {
  // Without compareLengths, a short definition can equal a longer one, provided that the fields
  // the short one lacks are 0 in the other.
  if (compareLengths && first.Length != second.Length) return 0;
  // Each definition as its record bytes in a zero-filled 90-byte area, without what does not count.
  auto image = [](const _CDPABDEFEXT& def, uint8_t (&area)[kPABDefinitionMaxSize]) {
    _CDPABDEFEXT d = def;
    // Brings the length into the range that WritePABDefinition accepts; as the area has the full
    // size, the write then cannot fail and its status needs no look.
    d.Length = std::clamp<uint16_t>(d.Length, kPABDefinitionFixedSize, kPABDefinitionMaxSize);
    WritePABDefinition(d, area, sizeof area);
    // Length and paragraph id are blanked, so two definitions that differ only in their id count
    // as the same.
    plat::PutU16(area + kOffLength, 0);
    plat::PutU16(area + kOffPABID, 0);
    // Slots from the stop count on may hold leftovers of earlier stops; with two stops, whatever
    // is in the third slot must not make a difference.
    for (size_t n = d.Tabs; n < kPABMaxTabs; ++n) plat::PutU16(area + kOffTab + 2 * n, 0);
  };
  uint8_t a[kPABDefinitionMaxSize];
  uint8_t b[kPABDefinitionMaxSize];
  image(first, a);
  image(second, b);
  return std::memcmp(a, b, sizeof a) == 0 ? 1 : 0;
}

// --- Describing ---------------------------------------------------------------------------------

RTStatus DescribeParagraphDefinition(int form, const _CDPABDEFEXT& def, char* out, size_t cap,
                                     int onlyDifferences) {
  if (out == nullptr || cap == 0) return kRTBadArgument;
  TextOut text(out, cap);
  // Form 0 gives the style text that the parser understands, and any other number gives the
  // attribute form, which takes no notice of onlyDifferences.
  if (form == 0)
    DescribeStyleForm(text, def, onlyDifferences != 0);
  else
    DescribeAttributeForm(text, def);
  // When the text did not fit, out still holds its terminated beginning, so the status is the only
  // sign that something is missing.
  return text.Cut() ? kRTNoMemory : kRTOk;
}

// Paragraph definitions: the 0xFF82 record that holds the format of paragraphs (margins, spacing,
// tabs, justification, hide and list flags), the paragraph style string in which callers state
// such formats («LEFTMARGIN=1 Justify=CENTER +KEEP_TOGETHER BULLET»), and the operations that parse
// a style string into a change set, match and change definitions with it, compare definitions and
// write a definition back as a style string.
//
// The record is handled as a struct with one field per record field; its bytes are read and
// written only by ReadPABDefinition and WritePABDefinition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/hostapi.h"
#include "store/signatures.h"

class LSXLsiSession;

constexpr uint16_t kPABDefinitionFixedSize = 70;  // the definition without extensions
constexpr uint16_t kPABDefinitionExtSize = 82;    // with the margin extension
constexpr uint16_t kPABDefinitionMaxSize = 90;    // with the margin extension and the third flag word
constexpr size_t kPABMaxTabs = 20;
constexpr size_t kPABGivenColumns = 21;

// Justification and spacing values.
constexpr uint16_t kJustifyLeft = 0, kJustifyRight = 1, kJustifyFull = 2, kJustifyCenter = 3, kJustifyNone = 4;
constexpr uint16_t kSpacingSingle = 0, kSpacingOneAndHalf = 1, kSpacingDouble = 2;

// Flags bits.
constexpr uint16_t kPABPaginateBefore = 0x0001;
constexpr uint16_t kPABKeepWithNext = 0x0002;
constexpr uint16_t kPABKeepTogether = 0x0004;
constexpr uint16_t kPABPropagate = 0x0008;
constexpr uint16_t kPABHideRead = 0x0010;
constexpr uint16_t kPABHideEdit = 0x0020;
constexpr uint16_t kPABHidePrint = 0x0040;
constexpr uint16_t kPABDisplayRight = 0x0080;
constexpr uint16_t kPABTouched = 0x0100;  // set on every definition that ApplyParagraphChanges changes
constexpr uint16_t kPABHideCopy = 0x0200;
constexpr uint16_t kPABBulletList = 0x0400;
constexpr uint16_t kPABHideIf = 0x0800;
constexpr uint16_t kPABNumberedList = 0x1000;
constexpr uint16_t kPABHidePreviewRead = 0x2000;
constexpr uint16_t kPABHidePreviewEdit = 0x4000;
constexpr uint16_t kPABHideNotes = 0x8000;
constexpr uint16_t kPABListBits = kPABBulletList | kPABNumberedList;

// Flags2 bits.
constexpr uint16_t kPAB2HideWeb = 0x0001;
constexpr uint16_t kPAB2LeftOffset = 0x0004;
constexpr uint16_t kPAB2LeftPercent = 0x0008;
constexpr uint16_t kPAB2FirstOffset = 0x0010;
constexpr uint16_t kPAB2FirstPercent = 0x0020;
constexpr uint16_t kPAB2RightOffset = 0x0040;
constexpr uint16_t kPAB2RightPercent = 0x0080;
constexpr uint16_t kPAB2KeepLeft = 0x0100;
constexpr uint16_t kPAB2KeepFirst = 0x0200;
constexpr uint16_t kPAB2KeepRight = 0x0400;
constexpr uint16_t kPAB2ListStyleBits = 0x3802;
constexpr uint16_t kPAB2RTL = 0x4000;
constexpr uint16_t kPAB2MoreFlags = 0x8000;

// Flags3 bits.
constexpr uint32_t kPAB3HideEmbedded = 0x00000001;
constexpr uint32_t kPAB3HideMobile = 0x00000002;
constexpr uint32_t kPAB3LayerUsesRM = 0x00000004;

// List-type set bits (the include and exclude sets of a change set).
constexpr uint32_t kListAny = 0x001;
constexpr uint32_t kListBullet = 0x002;
constexpr uint32_t kListNumbered = 0x004;
constexpr uint32_t kListChecked = 0x008;
constexpr uint32_t kListCircle = 0x010;
constexpr uint32_t kListSquare = 0x020;
constexpr uint32_t kListUnchecked = 0x040;
constexpr uint32_t kListLowerAlpha = 0x080;
constexpr uint32_t kListLowerRoman = 0x100;
constexpr uint32_t kListUpperAlpha = 0x200;
constexpr uint32_t kListUpperRoman = 0x400;
constexpr uint32_t kListNamedTypes = 0x7FE;  // every set bit that names one list type

// Columns of the given-key table: which items a style string gave.
enum PABGivenColumn : size_t {
  kGivenLeftMargin = 0,
  kGivenRightMargin = 1,
  kGivenFirstLineMargin = 2,
  kGivenAbove = 3,
  kGivenBelow = 4,
  kGivenInterLine = 5,
  kGivenTabs = 6,
  kGivenTabInterval = 7,
  kGivenJustify = 8,
  kGivenFlags = 9,         // bare flag words or "NO_FLAGS": the record's flag words hold the flags
  kGivenAdd = 10,          // bits to add
  kGivenRemove = 11,       // bits to remove
  kGivenLeftExt = 12,      // a left-margin offset or percent
  kGivenRightExt = 13,     // a right-margin offset or percent
  kGivenFirstExt = 14,     // a first-line offset or percent
  kGivenShiftLeftOffset = 15,
  kGivenShiftRightOffset = 16,
  kGivenShiftLeftPercent = 17,
  kGivenShiftRightPercent = 18,
  kGivenListInclude = 19,
  kGivenListExclude = 20,
};

// The extended paragraph definition. Length is 70, 82 or 90; the fields past it count as absent
// (ReadPABDefinition leaves them 0, WritePABDefinition does not write them).
struct _CDPABDEFEXT {
  uint16_t Signature = kSigPABDefinition;
  uint16_t Length = kPABDefinitionFixedSize;
  uint16_t PABID = 0;
  uint16_t JustifyMode = 0;
  uint16_t LineSpacing = 0;
  uint16_t ParagraphSpacingBefore = 0;
  uint16_t ParagraphSpacingAfter = 0;
  uint16_t LeftMargin = 0;           // twips
  uint16_t RightMargin = 0;          // twips; 0 is the full width
  uint16_t FirstLineLeftMargin = 0;  // twips
  uint16_t Tabs = 0;                 // tab stops; 0: evenly spaced every Tab[0] twips
  int16_t Tab[kPABMaxTabs] = {};     // twips
  uint16_t Flags = 0;
  uint32_t TabTypes = 0;  // 2 bits per stop: 0 left, 1 right, 2 decimal, 3 centre
  uint16_t Flags2 = 0;
  // Margin extension (length 82 and more).
  uint16_t LeftMarginOffset = 0;
  uint16_t LeftMarginPercent = 0;
  uint16_t FirstLineLeftMarginOffset = 0;
  uint16_t FirstLineLeftMarginPercent = 0;
  uint16_t RightMarginOffset = 0;
  uint16_t RightMarginPercent = 0;
  // Third flag word (length 90).
  uint32_t MoreFlagsMarker = 0;
  uint32_t Flags3 = 0;

  // Field for field, absent fields included (SameParagraphDefinition is the record comparison).
  bool operator==(const _CDPABDEFEXT&) const = default;
};

// Everything ParseParagraphString fills and the other operations read. Record, set and row 0
// belong to the first style string (the changes), 1 to the second (the criteria). The six words
// are shared by both strings; the parse only ORs bits into them, so the caller presets them.
struct ParagraphChanges_Info {
  _CDPABDEFEXT Records[2];
  uint16_t AddFlags = 0;
  uint16_t RemoveFlags = 0;
  uint16_t AddFlags2 = 0;
  uint16_t RemoveFlags2 = 0;
  uint16_t AddFlags3 = 0;  // the low 16 bits of Flags3
  uint16_t RemoveFlags3 = 0;
  uint32_t IncludeLists[2] = {};
  uint32_t ExcludeLists[2] = {};
  int32_t ShiftLeftOffset = 0;  // twips
  int32_t ShiftRightOffset = 0;
  int32_t ShiftLeftPercent = 0;
  int32_t ShiftRightPercent = 0;
  int32_t Given[2][kPABGivenColumns] = {};
};

// Reads a definition from record bytes (avail bytes readable). 0 on success; 1028 when the bytes
// are missing, the signature is not 0xFF82, or the record is shorter than 70 bytes or than its
// length says. A record longer than 90 bytes is read as its first 90, with Length 90.
RTStatus ReadPABDefinition(const uint8_t* record, size_t avail, _CDPABDEFEXT* def);

// Writes def.Length bytes of record into out and zero-fills the rest of out up to 90 bytes, so that
// a 90-byte definition area holds zeros past the length. 0 on success; 1028 when out is null or
// the length is outside 70..90; 263 when out has room for fewer than Length bytes (nothing written).
RTStatus WritePABDefinition(const _CDPABDEFEXT& def, uint8_t* out, size_t cap);

// True when def is of at least one list type of the set (kListAny: any bullet or numbered list).
bool IsOfListType(const _CDPABDEFEXT& def, uint32_t listSet);

// Parses up to two paragraph style strings into a change set: text1 says what to change, text2
// (null or empty for none) which paragraphs to change. Values read with GetOptionValue pass through
// the session's OptionValue buffer (a local buffer when session is null). 1028 when text1 or any
// output is null (nothing is touched), otherwise 0. The engine's item method forwards here.
RTStatus ParseParagraphString(LSXLsiSession* session, const char* text1, const char* text2,
                              _CDPABDEFEXT (*records)[2], uint16_t* addFlags, uint16_t* removeFlags,
                              uint16_t* addFlags2, uint16_t* removeFlags2, uint16_t* addFlags3,
                              uint16_t* removeFlags3, uint32_t (*includeSets)[2], uint32_t (*excludeSets)[2],
                              int32_t* shiftLeftOffset, int32_t* shiftRightOffset, int32_t* shiftLeftPercent,
                              int32_t* shiftRightPercent, int32_t (*given)[2][kPABGivenColumns]);
RTStatus ParseParagraphString(LSXLsiSession* session, const char* text1, const char* text2,
                              ParagraphChanges_Info* changes);

// 1 when def meets every criterion of the criteria record that the given row marks, else 0.
int MatchParagraphDefinition(const _CDPABDEFEXT& def, const _CDPABDEFEXT& criteria, uint32_t includeSet,
                             uint32_t excludeSet, const int32_t (&given)[kPABGivenColumns]);
// The criteria of a change set: record 1, the second string's sets and row 1.
int MatchParagraphDefinition(const _CDPABDEFEXT& def, const ParagraphChanges_Info& changes);

// Applies the changes to def in place and returns its new length (70, 82 or 90). With the implied
// switch it completes the change record and the given row with what the given values imply (a
// margin implies its offset, a list its indent), so these are written too; the flag words and
// shifts are taken by value and never written back.
uint16_t ApplyParagraphChanges(_CDPABDEFEXT& def, _CDPABDEFEXT& changes, uint16_t addFlags, uint16_t removeFlags,
                               uint16_t addFlags2, uint16_t removeFlags2, uint16_t addFlags3,
                               uint16_t removeFlags3, uint32_t includeSet, uint32_t excludeSet,
                               int32_t shiftLeftOffset, int32_t shiftRightOffset, int32_t shiftLeftPercent,
                               int32_t shiftRightPercent, int32_t (&given)[kPABGivenColumns], int implied,
                               int moreFlags);
// The changes of a change set: record 0, the first string's sets and row 0.
uint16_t ApplyParagraphChanges(_CDPABDEFEXT& def, ParagraphChanges_Info& changes, int implied, int moreFlags);

// 1 when the two definitions are equal apart from their length words, their PAB ids and the tab
// slots from Tabs on; with compareLengths, definitions of different lengths differ. The session
// is accepted for callers that hold one; the comparison needs none of its memory.
int SameParagraphDefinition(LSXLsiSession* session, const _CDPABDEFEXT& first, const _CDPABDEFEXT& second,
                            int compareLengths);

// Writes def as text into out (cap bytes including the NUL): form 0 the paragraph style string,
// any other form the attribute form. With onlyDifferences, style-string values equal to their
// defaults are left out. 0 when the whole text fitted; 263 when it was cut (out then holds the
// part that fitted); 1028 when out is null or cap is 0.
RTStatus DescribeParagraphDefinition(int form, const _CDPABDEFEXT& def, char* out, size_t cap,
                                     int onlyDifferences);

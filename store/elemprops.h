// Element property texts: the writers that turn the records of a table, layer, horizontal rule,
// graphic, image map or section into «Key=value » pairs, and the readers that set record fields from
// such a property string.
//
// Writers append whole pairs to a NUL-terminated output text of `cap` bytes (NUL included). A pair
// that would not fit is left out, together with every pair after it, and the writer answers 263; the
// text stays NUL-terminated and well formed. They answer 1028 for a null record or an output without
// a NUL within its capacity, and for a record shorter than the fixed part they read; a record of
// another kind writes nothing and answers 0. Text lengths taken from a record are bounded by the
// bytes the record holds (the smaller of the given size and the length in its header).
//
// Property indexes are the slots of the element kind's property-name list; the list's count stands
// for all properties of the element. The written-keys flags make a key appear once per element when
// several records carry it; a null flag set skips nothing.
//
// Readers change records in place through platform/bytes.h. Option values are read into the
// session's OptionValue buffer; key and value comparisons ignore case.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/cdrecord.h"
#include "store/hostapi.h"
#include "store/signatures.h"

class LSXLsiSession;
class TavloRTItem;
struct AlterContext_Info;
struct CDRecordNode;

// All-properties indexes of the element kinds the writers serve.
constexpr uint16_t kTablePropertyAll = 29;
constexpr uint16_t kLayerPropertyAll = 17;
constexpr uint16_t kGraphicPropertyAll = 17;
constexpr uint16_t kSectionPropertyAll = 17;
constexpr uint16_t kHRPropertyAll = 12;
constexpr uint16_t kImageMapPropertyAll = 1;
constexpr uint16_t kMapAreaPropertyAll = 8;

// Property indexes that the writers answer to.
enum : uint16_t {
  kTablePropWidth = 0,
  kTablePropRowDisplay = 1,
  kTablePropRowCycle = 2,
  kTablePropTransition = 3,
  kTablePropCellBorderStyle = 4,
  kTablePropCellBorderColor = 5,
  kTablePropColorStyle = 6,
  kTablePropColor = 7,
  kTablePropBodyColor = 8,
  kTablePropBorderEffects = 11,
  kTablePropHTMLBase = 19,
  kTablePropTabsEqual = 26,
  kTablePropTabIndent = 27,
  kTablePropTabFont = 28,

  kLayerPropTop = 0,
  kLayerPropLeft = 1,
  kLayerPropHTMLBase = 2,
  kLayerPropScheme = 8,
  kLayerPropZIndex = 9,
  kLayerPropBrowserLeftOffset = 10,
  kLayerPropBrowserRightOffset = 11,
  kLayerPropWidth = 15,
  kLayerPropHeight = 16,

  kGraphicPropAltText = 0,
  kGraphicPropCaption = 1,
  kGraphicPropHTMLBase = 2,
  kSectionPropHTMLBase = 11,

  kHRPropFitToWindow = 0,
  kHRPropNo3DShadow = 7,
  kHRPropColor = 8,
  kHRPropGradientColor = 9,
  kHRPropWidth = 10,
  kHRPropHeight = 11,

  kImageMapPropName = 0,
  kMapAreaPropShape = 6,
  kMapAreaPropTabIndex = 7,
};

// Records these routines read and write.

// Fixed parts (header included) that the routines need before they read or write a record.
constexpr size_t kLayerPositionSize = 72;
constexpr size_t kLayerBoxSize = 26;
constexpr size_t kHRuleSize = 16;
constexpr size_t kImageMapFixedSize = 34;
constexpr size_t kMapAreaSize = 12;
constexpr size_t kPreTableFixedSize = 44;
constexpr size_t kTableTabsFixedSize = 42;  // through the tab-font marker word
constexpr size_t kTableTabsFontSize = 62;   // with the tab font and its colour value
constexpr size_t kTableBeginSize = 14;
constexpr size_t kRowTimerFixedSize = 6;
constexpr size_t kAltTextFixedSize = 12;
constexpr size_t kCaptionFixedSize = 28;
constexpr size_t kHTMLAttributesFixedSize = 26;
constexpr size_t kHTMLAttributeParts = 6;  // id, class, style, title, other, name
constexpr size_t kHTMLAttributesOtherLengthAt = 12;  // the length word of the other attributes' text
constexpr size_t kBorderRecordSize = 58;

// The marks a list item shows of its own (an item whose type differs from its list's, or a list that
// shows none), by their CSS names: the import keeps an item's mark in the item's HTML-attributes
// record as type="NAME", and the page writer takes back only a name of this table. Index 0: none kept;
// the bullets (1-3) before the numbers (4-8).
inline constexpr const char* kListItemMarks[] = {nullptr,       "disc",        "circle",      "square",      "decimal",
                                                 "lower-alpha", "upper-alpha", "lower-roman", "upper-roman", "none"};
inline constexpr uint8_t kListItemMarkCount = sizeof kListItemMarks / sizeof kListItemMarks[0];
inline constexpr uint8_t kListItemMarkNone = kListItemMarkCount - 1;

// The written-keys flags of one element: flag k for property index k.
constexpr size_t kWrittenKeySlots = 32;
struct WrittenKeys_Info {
  uint32_t Written[kWrittenKeySlots] = {};
};

// --- Writers: record (recordSize bytes), output text, property index, written-keys flags (may be null).

// Layer positioning 0x006B: ZIndex, Scheme, BrowserLeftOffset, BrowserRightOffset, Top, Left.
RTStatus WriteLayerProperties(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                              WrittenKeys_Info* written);
// Layer box size 0x006A: Width (15), Height (16).
RTStatus WriteLayerBoxProperties(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                                 WrittenKeys_Info* written);
// Horizontal rule 0xFFC9 (any other node writes nothing); its colour comes from the next node when
// that is a colour record 0x00D2. FitToWindow is written for all properties only when it is set.
RTStatus WriteHRuleProperties(const CDRecordNode* node, char* out, size_t cap, uint16_t index,
                              WrittenKeys_Info* written);
// Image map 0xFFF4: MapName, for index 0 or 1.
RTStatus WriteImageMapProperties(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                                 WrittenKeys_Info* written);
// Image-map area 0xFFF5: Shape, TabIndex.
RTStatus WriteMapAreaProperties(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                                WrittenKeys_Info* written);
// Pre-table begin 0xFFFB: TableWidth, RowDisplay, TableBodyColor, TableColor, CellBorderColor,
// BorderEffects.
RTStatus WriteTableProperties(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                              WrittenKeys_Info* written);
// Table tab settings 0xFF5C: TabIndent, TabsEqual, TabFont (face names from the item; may be null).
RTStatus WriteTableTabProperties(const uint8_t* record, size_t recordSize, TavloRTItem* item, char* out, size_t cap,
                                 uint16_t index, WrittenKeys_Info* written);
// Table begin 0x00A3 / 0x00CF: TableWidth, RowDisplay, TableColorStyle, CellBorderStyle,
// CellBorderColor. A table with every colour-style bit set is written as "Solid".
RTStatus WriteTableStyleProperties(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                                   WrittenKeys_Info* written);
// Row timer 0x00E1: RowCycleMilliseconds, for index 29 or 2.
RTStatus WriteRowCycleProperty(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                               WrittenKeys_Info* written);
// Alternate text 0xFFCA: AltText, for index 17 or 0.
RTStatus WriteAltTextProperty(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                              WrittenKeys_Info* written);
// Caption 0xFF76: Caption, for index 17 or 1.
RTStatus WriteCaptionProperty(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                              WrittenKeys_Info* written);
// The same caption, answering to index 8 instead of 1 (kept for the old entry table).
RTStatus WriteCaptionPropertyAt8(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                                 WrittenKeys_Info* written);
// HTML attributes 0xFF7A / 0xFF7B: prefixHTMLId ... prefixHTMLName, with the six flags from baseIndex
// on; allIndex stands for all. baseIndex + 5 must be below kWrittenKeySlots.
RTStatus WriteHTMLAttributeProperties(const uint8_t* record, size_t recordSize, char* out, size_t cap,
                                      uint16_t index, WrittenKeys_Info* written, const char* prefix,
                                      uint16_t baseIndex, uint16_t allIndex);

// --- Readers.

// Horizontal rule 0xFFC9 (recordSize bytes; any other record is left alone): FitToWindow, No3DShadow,
// Color, GradientColor. 0, or 1028 for a null session or record, or a rule shorter than its fixed part.
RTStatus ReadHRuleProperties(LSXLsiSession* session, uint8_t* record, size_t recordSize, const char* props);

// Table begin (0x00A3, 0x00CF), tab settings (0xFF5C), pre-table begin (0xFFFB) or border (0xFFFC).
// recordCap is the capacity of the record's buffer: a pre-table record grows by its table name, which
// is cut (between characters) to what the buffer and the 16-bit length can hold, answering 263 after
// the other keys are applied. The tab font is parsed into the context's font work pair with the item
// of its chunk (context may be null: then a local pair and no item). 0, the font parse's status,
// 263, or 1028 for a null session or record or a record shorter than its fixed part.
RTStatus ReadTableProperties(LSXLsiSession* session, AlterContext_Info* context, CDRecordSignature signature,
                             uint8_t* record, size_t recordCap, const char* props, int initialise);

// Border 0xFFFC (any other signature: no change). 0, or 1028 as above.
RTStatus ReadBorderProperties(LSXLsiSession* session, CDRecordSignature signature, uint8_t* record,
                              size_t recordSize, const char* props, int initialise);

// Fills an HTML attribute record (signature and length 26 already in place) in a buffer of recordCap
// bytes from the keys "<prefix>HTMLID=", "...HTMLClass=", "...HTMLStyle=", "...HTMLTitle=",
// "...HTMLOther=" and "...HTMLName=" (else "<prefix>Name="); the six lengths are reset first. 1 when
// any part was set, else 0. Texts are cut (between characters) to the buffer and the 16-bit record
// length; *status (may be null) receives 0, 263 when something was cut, or 1028 for a null session or
// record or a buffer shorter than the fixed part.
int ReadHTMLAttributeProperties(LSXLsiSession* session, uint8_t* record, size_t recordCap, const char* prefix,
                                const char* props, RTStatus* status = nullptr);

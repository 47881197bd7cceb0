// Element kinds: the kinds of element a chunk selects (tables, rows, hotspots, text runs, graphics ...),
// their names, how an element of each kind is recognised in a stream of CD records, and the property
// names that some kinds accept. Every table here is constant; nothing writes to it after load, so any
// thread may read it without a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/cdrecord.h"

// A kind number, 0-37; the position of the kind's name in ChunkKindNameTable.
using ChunkTargetType = uint16_t;

enum : ChunkTargetType {
  kKindEverything = 0,
  kKindTable = 1,
  kKindHotspot = 2,
  kKindButton = 3,
  kKindSection = 4,
  kKindRow = 5,
  kKindColumn = 6,
  kKindFile = 7,
  kKindDoclink = 8,
  kKindText = 9,
  kKindStylizedText = 10,
  kKindRawText = 11,
  kKindRecord = 12,
  kKindOleObject = 13,
  kKindAnchor = 14,
  kKindGraphic = 15,
  kKindHyperlink = 16,
  kKindActionHotspot = 17,
  kKindPopup = 18,
  kKindField = 19,
  kKindEvent = 20,
  kKindParagraph = 21,
  kKindXML = 22,
  kKindSubform = 23,
  kKindComputedText = 24,
  kKindHTML = 25,
  kKindXHTML = 26,
  kKindHR = 27,
  kKindPassthruHTML = 28,
  kKindLayer = 29,
  kKindLayoutRegion = 30,
  kKindURLLink = 31,
  kKindImageMap = 32,
  kKindGraphicHotspot = 33,
  kKindIgnored = 34,
  kKindNonBlankText = 35,
  kKindParagraphList = 36,
  kKindDelimitedHTML = 37,
};

constexpr size_t kChunkKindCount = 38;    // kinds 0-37, each with a name
constexpr size_t kElementKindCount = 37;  // kinds 1-37, each with an ElementKind_Info row

extern const char* const ChunkKindNameTable[kChunkKindCount];

// How an element of one kind shows in the records. A 0 signature is an empty slot; a null marker is
// no marker. Offsets are byte offsets into the record that starts the element.
struct ElementKind_Info {
  uint16_t Kind = 0;                            // 1-37, the row's position plus one
  CDRecordSignature BeginSignatures[4] = {};    // records that can start an element
  CDRecordSignature WrappedSignatures[4] = {};  // constructs a BEGIN record (0x00DD) may open to start one
  uint16_t OrdinalOffset = 0;                   // 0: elements are counted; else the position byte, plus one
  uint16_t SelectorOffset = 0;                  // the 16-bit selector word (hotspot type: 4)
  uint16_t SelectorCount = 0;                   // 0: no selector test
  uint16_t SelectorValues[3] = {};              // the word must equal one of the first SelectorCount
  uint32_t ExcludeFlagsOffset = 0;              // the 32-bit flag word (hotspot flags: 6)
  uint16_t ExcludeMaskCount = 0;
  uint32_t ExcludeMasks[3] = {};  // a flag word sharing a bit with one of them refuses the record
  uint32_t IncludeFlagsOffset = 0;
  uint16_t IncludeMaskCount = 0;                  // 0: no include test
  uint32_t IncludeMasks[3] = {};                  // the flag word must share a bit with one of them
  const char* BeginMarkers[2] = {};               // a text run must begin with either (case ignored)
  const char* EndMarkers[2] = {};                 // a text run ending with the first, else the second
  CDRecordSignature EndSignatures[7] = {};        // records that end an element
  CDRecordSignature MemberSignatures[7] = {};     // the element's own structural records
  uint32_t SingleRecord = 0;                      // 1: the starting record is the whole element
  uint32_t EndsOutside = 0;                       // 1: an ending record of EndSignatures is not part of it
};

// Row n-1 describes kind n; Everything (0) has no row.
extern const ElementKind_Info ElementKindTable[kElementKindCount];

// The row of a kind; null for Everything and for numbers above 37. (Both look-ups are asked for
// every record a walk reads: they are inline.)
inline const ElementKind_Info* ElementKindRow(ChunkTargetType kind) {
  if (kind == kKindEverything || kind > kElementKindCount) return nullptr;
  return &ElementKindTable[kind - 1];
}

// True when the signature fills one of the first `slots` entries of a list (0 never matches: it is
// the empty slot).
inline bool SignatureListHas(const CDRecordSignature* list, size_t slots, CDRecordSignature signature) {
  if (list == nullptr || signature == 0) return false;
  for (size_t i = 0; i < slots; ++i) {
    if (list[i] == signature) return true;
  }
  return false;
}

// The property names of one kind. Count is the number of slots, and as a property index it stands
// for all properties of the kind. Names is null when the kind has no list; a slot may be null.
struct KindPropertyNames_Info {
  ChunkTargetType Kind;
  uint16_t Count;
  const char* const* Names;
};

// Indexed by kind number 0-37.
extern const KindPropertyNames_Info KindPropertyNameTable[kChunkKindCount];

// The first kind, in number order, whose whole name begins the text (case ignored): "Graphic 1" gives
// Graphic. 0 for a null, empty or unknown text, the same as for "Everything".
ChunkTargetType FindChunkKindByName(const char* text);

// The name of a kind 0-37; the fallback for any other number.
const char* ChunkKindName(ChunkTargetType kind, const char* fallback);

// The same name copied into out (cap bytes including the NUL; never a multi-byte character cut in
// two). Returns the bytes written before the NUL; cap 0 writes nothing. A null fallback is empty.
size_t CopyChunkKindName(ChunkTargetType kind, const char* fallback, char* out, size_t cap);

// The slot of a property name in the kind's list (whole name, case ignored, empty slots skipped).
// The row's Count, the all-properties index, when the kind has no list, the name is null or empty,
// or it is not listed; 0 for a kind above 37, which has no row.
uint16_t FindKindPropertyName(ChunkTargetType kind, const char* name);

// The name in a slot; null for a kind without a list, an empty slot, or an index not below Count.
const char* KindPropertyName(ChunkTargetType kind, uint16_t index);

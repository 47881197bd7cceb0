// Small services over the values of items: a copy of an item's stored instances that can be put
// back, a checksum of all instances of an item as a fixed-width
// digit text, the joining of a text-list value into one text, the copying of an item's instances
// from one note to another, and the kind of the first element that begins in a range of an item's
// records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/notesdb.h"
#include "store/hostapi.h"

class TavloRTChunk;

// The other end-of-instances status the host may give while an item is copied; taken as success.
constexpr RTStatus kHostNoFurtherValue = 1540;

// Writes sizeDigits + 2 x sumDigits decimal digits and a NUL into buffer: the last sizeDigits digits
// of the summed value lengths of all instances of the item, then the last sumDigits digits of the
// byte sum of all instances and of the position-weighted byte sum of the first (see itemutil.cpp).
// Both widths 0 give an empty text and 0. When the instances cannot be read (the item missing among
// them) the host status is returned and the buffer holds only zeros. kRTBadArgument (buffer empty when
// it has room for that) when the capacity cannot hold the digits and the NUL.
RTStatus ItemChecksumText(uint32_t note, const char* itemName, char* buffer, size_t capacity, uint16_t sizeDigits,
                          uint16_t sumDigits);

// Joins the entries of a text-list value (listLength bytes from its entry count, without the
// data-type word) into out, separator between entries, NUL-terminated; *length (may be null) gets
// the joined length. An empty list gives an empty text. A list that cannot be read gives the host
// status & 0x3FFF with out holding what was joined so far. When out cannot hold the whole text and
// its NUL, it holds the longest run of whole characters that fits and the result is kRTNoMemory.
// kRTBadArgument for no out buffer or capacity 0.
RTStatus JoinTextList(const void* textList, size_t listLength, char* out, size_t capacity, const char* separator,
                      size_t* length);

// Replaces the items named targetName (null: sourceName) of the target note by copies of every
// instance of sourceName of the source note: same data type and value, item flags 1. A source note
// without the item changes nothing and gives 0. The end of the instances (546, 1540) is success;
// other host failures are returned.
RTStatus ReplaceItemFromNote(uint32_t sourceNote, uint32_t targetNote, const char* sourceName,
                             const char* targetName);

// What ClassifyElementRecord keeps while the records of an item go by: the records counted so far
// (numbered from 1 across all instances, in order), the numbers it examines (From to To, To 0: to
// the end) and the kind it recognised (0 while none).
struct ElementKindScan {
  uint32_t Counted = 0;
  uint32_t From = 1;
  uint32_t To = 0;
  uint16_t Kind = 0;
};

// Counts the record (length bytes, header included; signature as the record walk reads it) and,
// when its number is in the scan's range, classifies it: a table begin, graphic, layer, layout,
// text with characters, field, link, OLE object, rule, anchor, event or hotspot (by its type word at
// 4 and flags at 6) records its chunk kind and gives kRTErrorNumberSet, which stops the walk; every
// other record gives 0. state is an ElementKindScan.
RTStatus ClassifyElementRecord(const uint8_t* record, uint16_t signature, uint32_t length, void* state);

// The chunk kind of the first element that begins in a range of the records of the chunk's item:
// with ranged non-zero the records numbered first + 1 to last - 1 (last 0: to the end), otherwise
// those from last + 1 to the end. 0 when none does, or the item is missing or not rich text. The
// session's QueryResult receives the number of the last record counted.
uint16_t FindElementKindInRange(TavloRTChunk* chunk, uint16_t ranged, uint32_t first, uint32_t last);

// The stored instances of an item, copied so that a replacement that fails can put them back (a
// commit's write, a conversion that replaces the item).
class SavedInstances {
 public:
  SavedInstances() = default;
  SavedInstances(const SavedInstances&) = delete;
  SavedInstances& operator=(const SavedInstances&) = delete;
  ~SavedInstances();

  // Copies every instance of the item, in order; an absent item is taken as absent. 0, kRTNoMemory,
  // or the host's status.
  RTStatus Take(uint32_t note, const char* name);
  // Puts the saved instances back in their order in place of whatever the item holds now; nothing
  // happens when none were saved. 0, or the failing status with the item as it was.
  RTStatus Restore(uint32_t note, const char* name) const;
  // Restore, and an item that was absent when taken is removed again. The saved instances may be
  // another item's: this is how an item's value is replaced by a complete one. They are appended
  // before the present instances are deleted, so that a failing step leaves the item as it was
  // (unless undoing it fails too).
  RTStatus PutBack(uint32_t note, const char* name) const;

 private:
  // Appends the saved instances from the one at first on, in order, each one's position onto
  // appended (may be null; room reserved by the caller); the first failing status stops it.
  plat::Status AppendFrom(uint32_t note, const char* name, size_t first, std::vector<plat::BlockId>* appended) const;

  struct Instance {
    uint16_t Flags;
    uint8_t* Value;
    uint32_t Length;
  };
  std::vector<Instance> instances_;
};

// Small services over the values of items: a checksum of all instances of an item as a fixed-width
// digit text, the joining of a text-list value into one text, and the copying of an item's instances
// from one note to another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/hostapi.h"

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

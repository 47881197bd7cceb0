// .CD files: the raw CD records of a rich-text item in a file, the exchange format of the editor's
// import and export filters and of the command-line host.
//
// A .CD file is the 16-bit data-type word 1 (composite), then the value of the note's "$Fonts" item
// without its data-type word (only when the note has one: one font-table record), then every instance
// of the item's value without its data-type word, in order. The records are in on-disk form, as stored
// in the note, each padded to even length.
//
// The writer is the engine's (the editor filters and the host's samples use it); the reader is the
// host's: it puts a file back into a note as "$Fonts" and the item's instances, checking every record
// header against the file's bounds, and leaves the note as it was when it refuses the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "store/cdimage.h"
#include "store/hostapi.h"

class TavloRTItem;

// Writes the item as a .CD file at path (created or replaced). The content is gathered first, so a
// failing item leaves the path untouched; a failing write removes the cut file.
//   0        written
//   257      "$Fonts" is not composite; or an instance of the item is not rich text (the item's
//            ErrorNumber becomes 20029)
//   259      the file cannot be created or written
//   1028     no item, or an item that holds no note or name
//   any other status of a failing host call
RTStatus WriteItemAsCDFile(TavloRTItem* item, const char* path);

// Puts the records of a .CD file image (the whole file's bytes) into the note: a font-table record
// (0xFF8B) at the head becomes "$Fonts", every other record belongs to the item, split into instances
// as the item's write-back splits them (a new instance whenever the next record would take one past
// 49,022 bytes). A file without body records gives the item one instance that holds no record.
// Every record header is checked before anything is written; the note's former "$Fonts" (when the file
// has a font table) and former instances of the item are replaced only when all the new items were
// appended, and a failing append takes back what this call appended.
//   0      loaded
//   1028   NotCDFile, CorruptRecord, RecordTooLong, TooLarge, or a missing note or item name
//   any failing host status (NoteRefused)
// info (may be null) receives the details.
RTStatus LoadCDImageIntoNote(std::span<const uint8_t> image, uint32_t note, const char* itemName,
                             CDFileLoad_Info* info);

// Loads the file at path as above, with the same checks, outcome and item values as ReadCDFileImage
// and LoadCDImageIntoNote would give, without copying the file. A regular file is mapped read-only and
// its record headers checked in one walk before anything is appended; each instance whose records lie
// in the file as its value holds them (every pad byte there and zero) is a value that refers to the
// mapping (plat::ItemAppendShared), so that a reader touches only the pages it reads; the mapping
// lives as long as a value refers to it (the note's, a stored copy's). The file must not be cut short
// while those values live (the system would stop the process on a read past its new end); the tools
// write their output beside the target and rename it, so that a file written over keeps its mapped
// bytes. Any other file (a pipe, a device) is read through a small window, the items appended as the
// records come (and taken back when a later check fails). 259 when it cannot be opened or read.
RTStatus LoadCDFileIntoNote(const char* path, uint32_t note, const char* itemName, CDFileLoad_Info* info);

// One line, without a line end, that says why a load failed ("not a .CD file: ...", "corrupt record at
// byte 2: ..."), NUL-terminated in out (cut at cap - 1 bytes). Returns its length; 0 for a load that
// did not fail or cap 0.
size_t DescribeCDFileFault(const CDFileLoad_Info& info, char* out, size_t cap);

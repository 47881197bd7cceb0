// Text lists held in general memory blocks, built an entry at a time: the form in which the engine
// gathers texts (keywords, names) before they become item values or are searched; and the append to a
// note's text list that names each entry once.
//
// The block holds, from its start: the data-type word 0x0501 when the list was made with one, then a
// 16-bit entry count, the 16-bit entry lengths, then the entry texts (the item-value form read by
// TextListCount / TextListEntry in notesdb.h). The block's size is the list's capacity, fixed when it
// is made; adding an entry moves the texts to make room for its length word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/status.h"

namespace plat {

// The largest list: one that can still become an item value.
constexpr uint32_t kMaxTextListSize = 65535;

// Makes an empty list in a new general block of capacity bytes (its data-type word included when
// withType). kErrBadArgument when the capacity cannot hold an empty list or exceeds kMaxTextListSize.
Status TextListCreate(uint32_t capacity, bool withType, MemHandle* list);
// Adds an entry at the end; kErrTextListFull (nothing changed) when the capacity has no room for its
// length word and text, or the list already has 65,535 entries. Every call refuses a handle that
// names no general block (kErrBadHandle) and a block that does not hold a list of the form
// (kErrBadArgument; withType must be as at creation).
Status TextListAddEntry(MemHandle list, bool withType, std::string_view entry);
// Number of entries.
Status TextListGetCount(MemHandle list, bool withType, uint16_t* count);
// Entry index (from 0) into buf, NUL-terminated; *length (may be null) gets its length.
// kErrBadArgument for an index past the end, kErrBufferTooSmall when cap cannot hold the entry and
// its NUL (buf then holds an empty text).
Status TextListGetEntry(MemHandle list, bool withType, uint16_t index, char* buf, size_t cap, size_t* length);
// Bytes the list uses (data-type word included when withType), as an item value would take them.
Status TextListGetSize(MemHandle list, bool withType, uint32_t* size);

// Adds an entry to a note's text-list item as ItemAppendTextListEntry (notesdb.h) does, unless the
// first text or text-list item of the name already holds it: entries compare without regard to case,
// as the item and field names such lists hold ("$Fields") do. *added (may be null) tells whether the
// entry went in. Statuses as ItemAppendTextListEntry; a value that is no well-formed text or text
// list gives kErrBadArgument.
Status ItemAppendTextListEntryOnce(NoteHandle note, std::string_view name, std::string_view entry,
                                   bool* added = nullptr);

}  // namespace plat

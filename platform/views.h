// Views, their collections, the database search by selection formula and note-id tables of the
// stand-in host.
//
// A view is a design note of class kNoteClassView found by name (DesignFindByName). What it shows is
// read from three items of the view note:
//   "$FORMULA"     its selection formula, compiled (data type kTypeFormula); without it the view shows
//                  every document
//   "$SortColumn"  the item name whose value is the view's first sorted column (text, ascending,
//                  without regard to case; ties in note id order); without it the view is in note id
//                  order and has no key to find
//   "$Categorized" "1": the documents are grouped under one category entry per value of the first
//                  sorted column; a category entry's id has kCategoryEntryBit set
// A collection is the list of a view's entries taken when it is opened (or updated), behind a 16-bit
// handle. The design collection (kDesignCollectionId) lists every design note of the database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/process.h"
#include "platform/status.h"
#include "platform/timedate.h"

namespace plat {

constexpr NoteId kDesignCollectionId = 0xFFFF0020;
constexpr uint32_t kCategoryEntryBit = 0x80000000;
// One read returns at most this many ids (a 64 KB buffer of 4-byte ids), and says "more to do" when
// it stopped there with entries left.
constexpr uint32_t kCollectionReadBuffer = 16000;
// Open collections at one time.
constexpr size_t kMaxOpenCollections = 4096;
constexpr char kViewFormulaItem[] = "$FORMULA";
constexpr char kViewSortColumnItem[] = "$SortColumn";
constexpr char kViewCategorizedItem[] = "$Categorized";

// Opens the collection of the view note viewId of db, or the design collection for
// kDesignCollectionId. kErrNoSuchNote when db holds no such view; kErrNoMemory when kMaxOpenCollections
// are open; the status of a selection formula that cannot be evaluated. Fault point CollectionOpen.
// (CollectionReadIds and CollectionClose of process.h read and close it.)
// Handles are 16-bit, never 0, and given again only after every other number was given since.

// Finds the first entry whose first sorted column equals key without regard to case (in a categorized
// view: its category entry). *position gets its index (0-based), *count the matching entries (the
// category entry and its documents). kErrNotFound (1028) when no entry matches or the view has no
// sorted column; kErrBadHandle for a handle that names no collection.
Status CollectionFindByKey(CollectionHandle collection, std::string_view key, uint32_t* position, uint32_t* count);

// Reads note ids from the entry at *position (with it when includeFirst, else after it), at most limit
// of them and at most kCollectionReadBuffer; *position moves to the last entry read. *more is true when
// the read stopped at the buffer with entries of the limit left. Fault point CollectionRead.
Status CollectionReadFrom(CollectionHandle collection, uint32_t* position, bool includeFirst, uint32_t limit,
                          std::vector<NoteId>* ids, bool* more);

// Takes the entries again from the database's present notes; the read position of CollectionReadIds
// starts over.
Status CollectionUpdate(CollectionHandle collection);
// For tests: collections open now.
size_t OpenCollectionCount();

// One note the search looked at, as the routine receives it.
struct SearchMatch {
  NoteId Id;
  uint16_t NoteClass;
  uint8_t Flags;  // kSearchMatchSelected when the formula selects the note
};
constexpr uint8_t kSearchMatchSelected = 0x01;
// Called for each note of the classes searched; a status other than kOK ends the search with it.
using SearchRoutine = Status (*)(void* context, const SearchMatch& match);

// Evaluates a compiled selection formula on each stored note of db whose class has a bit of classMask
// and that was updated at or after since (a zero time: from the beginning), in note id order, and hands
// each to the routine. The first failing evaluation's status ends the search. Fault point DbSearch.
Status DbSearch(DbHandle db, const void* formula, size_t formulaLength, uint16_t classMask, const TimeDate& since,
                SearchRoutine routine, void* context);

// Note-id tables: a general memory block (MemFamily::Block) holding a 32-bit count and that many 32-bit
// note ids in the order they were inserted, each id once. Freed with IdTableFree.
Status IdTableCreate(MemHandle* table);
// Inserts the id unless the table holds it; *inserted (may be null) tells which. kErrBadHandle for a
// block that is not a table of IdTableCreate. Fault point IdTableInsert.
Status IdTableInsert(MemHandle table, NoteId id, bool* inserted = nullptr);
uint32_t IdTableCount(MemHandle table);
// The ids in insertion order; empty for a handle that names no table.
std::vector<NoteId> IdTableEntries(MemHandle table);
Status IdTableFree(MemHandle table);

}  // namespace plat

// Note collections for matching: the documents a view, a view under a key, or a selection formula
// stands for, and the design collection of a database, refreshed after a design note was created or
// saved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/views.h"
#include "store/hostapi.h"

class LSXLsiSession;

// The flag pattern of a view's design note (neither a folder nor a private view).
constexpr char kViewDesignPattern[] = "-G40n^";

// A selection formula rather than a view name: "SELECT " (case ignored) and an '@' or an '='.
bool IsSelectionFormula(const char* name);

// The most note ids CollectMatchingNotes copies into the collected array.
constexpr size_t kMaxCollectedNoteIds = 16350;

// The collected note ids of the last CollectMatchingNotes asked for them: a process-wide array of
// kMaxCollectedNoteIds entries (heap, null when none) and its count. One thread at a time.
extern uint32_t* CollectedNoteIds;
extern uint16_t CollectedNoteCount;
// Frees the array and clears the count.
void FreeCollectedNoteIds();

// Note ids of the documents that `selection` stands for in the database: a selection formula (a text
// beginning "SELECT ", case ignored, that holds '@' or '='), or a view name, then under the key
// (null or empty: every entry; a view only, compared with its first sorted column, case ignored).
// *noteIdTable receives a note-id table (platform/views.h) that the caller frees with
// plat::IdTableFree; with listSwitch set, the ids are also copied into CollectedNoteIds (at most
// kMaxCollectedNoteIds of them). A view's collection stays open in the session (RTSessionState's
// CachedCollection, noted with its database and view) for later keyed calls on the same view; the
// caller closes it with CloseCachedCollection. 0, or the status of the failing host call (after its
// message for a formula that does not compile, a failing search or a view that is not found); a key
// that no entry carries gives 0 and an empty table.
RTStatus CollectMatchingNotes(LSXLsiSession* session, uint32_t database, const char* selection, const char* key,
                              uint32_t* noteIdTable, uint16_t listSwitch);

// The search routine of a selection formula: inserts a selected note into the table (context).
plat::Status AddMatchingNoteID(void* table, const plat::SearchMatch& match);

// Closes the collection CollectMatchingNotes left open in the session, if any.
void CloseCachedCollection(LSXLsiSession* session);

// Opens the design collection of the database, updates it and closes it; the status of the close, or
// of a failing open or update.
RTStatus RefreshDesignCollection(uint32_t database);

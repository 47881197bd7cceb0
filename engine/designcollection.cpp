/*
 * Gathers document note ids either by running a selection formula over a database or by reading a
 * view, optionally narrowed by key. CollectMatchingNotes picks the route and hands the resulting
 * id table to its caller, who then owns it. With a nonzero listSwitch the ids also go into a
 * global array, which the next listing replaces. The view route leaves its collection open in the
 * session, so a later keyed call on the same view can reuse it until CloseCachedCollection runs.
 */
#include "engine/designcollection.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "platform/process.h"
#include "store/session.h"

uint32_t* CollectedNoteIds = nullptr;
// Entries in use, not capacity. Being 16 bits wide, it needs kMaxCollectedNoteIds to be no more
// than 65535.
uint16_t CollectedNoteCount = 0;

namespace {

RTStatus Low(plat::Status st) { return static_cast<RTStatus>(st & plat::kStatusMask); }

// The format must hold exactly one %s; text beyond 511 characters is cut off.
void ShowNamed(const char* format, const char* name) {
  char text[512];
  std::snprintf(text, sizeof text, format, name);
  ShowHostMessage(text);
}

// A fresh collected array (the previous one is replaced); false when it cannot be had.
bool NewCollectedArray() {
  FreeCollectedNoteIds();
  // Allocated at full capacity once, so appending needs only a bounds check and never a
  // reallocation.
  CollectedNoteIds = static_cast<uint32_t*>(plat::HeapAllocate(kMaxCollectedNoteIds * sizeof(uint32_t)));
  return CollectedNoteIds != nullptr;
}

// Fills a table the caller created and still owns: on failure the caller frees it, not this
// function.
RTStatus CollectBySelection(uint32_t database, const char* name, plat::MemHandle table, uint16_t listSwitch) {
  plat::MemHandle formula = plat::kNullHandle;
  uint16_t formulaLength = 0;
  plat::Status st = plat::FormulaCompile(name, std::strlen(name), &formula, &formulaLength);
  if (st != plat::kOK) {
    ShowNamed("ORVEL: Selection formula '%s' does not compile", name);
    return Low(st);
  }
  const void* compiled = plat::MemLock(plat::MemFamily::Block, formula);
  st = plat::DbSearch(database, compiled, formulaLength, plat::kNoteClassDocument, plat::kNoTime,
                      [](void* context, const plat::SearchMatch& match) {
                        return AddMatchingNoteID(context, match);
                      },
                      &table);
  // The compiled formula is released before the search status is tested, so both outcomes free it.
  plat::MemUnlock(plat::MemFamily::Block, formula);
  plat::MemFree(plat::MemFamily::Block, formula);
  if (st != plat::kOK) {
    ShowNamed("ORVEL: Unknown error using selection formula '%s'", name);
    return Low(st);
  }
  if (listSwitch != 0) {
    if (!NewCollectedArray()) return kRTNoMemory;
    const std::vector<plat::NoteId> ids = plat::IdTableEntries(table);
    // The table keeps every match, while the array stops at kMaxCollectedNoteIds.
    for (size_t i = 0; i < ids.size() && CollectedNoteCount < kMaxCollectedNoteIds; ++i)
      CollectedNoteIds[CollectedNoteCount++] = ids[i];
  }
  return kRTOk;
}

}  // namespace

bool IsSelectionFormula(const char* name) {
  // The prefix alone is not enough: "Select Customers" is taken as a view name, "SELECT Form = 1"
  // as a formula.
  return plat::TextStartsWithNoCase(name, "SELECT ") &&
         (std::strchr(name, '@') != nullptr || std::strchr(name, '=') != nullptr);
}

void FreeCollectedNoteIds() {
  plat::HeapFree(CollectedNoteIds);
  CollectedNoteIds = nullptr;
  CollectedNoteCount = 0;
}

plat::Status AddMatchingNoteID(void* table, const plat::SearchMatch& match) {
  // Returning kOK for an unselected document skips it without reporting an error to the search.
  if ((match.Flags & plat::kSearchMatchSelected) == 0) return plat::kOK;
  return plat::IdTableInsert(*static_cast<plat::MemHandle*>(table), match.Id);
}

void CloseCachedCollection(LSXLsiSession* session) {
  if (session == nullptr || session->State == nullptr || session->State->CachedCollection == 0) return;
  plat::CollectionClose(session->State->CachedCollection);
  session->State->CachedCollection = 0;
  session->State->CachedCollectionDatabase = 0;
  session->State->CachedCollectionView = 0;
}

RTStatus CollectMatchingNotes(LSXLsiSession* session, uint32_t database, const char* selection, const char* key,
                              uint32_t* noteIdTable, uint16_t listSwitch) {
  if (noteIdTable == nullptr) return kRTBadArgument;
  *noteIdTable = plat::kNullHandle;
  if (session == nullptr || session->State == nullptr || selection == nullptr) return kRTBadArgument;
  RTSessionState* state = session->State;
  plat::MemHandle table = plat::kNullHandle;
  plat::Status pst = plat::IdTableCreate(&table);
  if (pst != plat::kOK) return Low(pst);
  // Every error exit after the table exists goes through here, so the caller's handle stays null
  // and the table is not leaked.
  auto fail = [&](RTStatus st) {
    plat::IdTableFree(table);
    return st;
  };

  const bool keyed = key != nullptr && key[0] != '\0';
  if (IsSelectionFormula(selection)) {
    const RTStatus st = CollectBySelection(database, selection, table, listSwitch);
    if (st != kRTOk) return fail(st);
    *noteIdTable = table;
    return kRTOk;
  }

  // A view. A keyed call on the view whose collection the session holds uses it; any other view's
  // collection is opened here.
  plat::NoteId viewId = 0;
  pst = plat::DesignFindByName(database, selection, plat::kNoteClassView, kViewDesignPattern, &viewId);
  if (pst != plat::kOK) {
    ShowNamed("ORVEL: View '%s' not found", selection);
    return fail(Low(pst));
  }
  plat::CollectionHandle collection = 0;
  // An unkeyed call always opens the view afresh, even when it is the cached one.
  if (keyed && state->CachedCollection != 0 && state->CachedCollectionDatabase == database &&
      state->CachedCollectionView == viewId) {
    collection = state->CachedCollection;
  } else {
    // Opened before the old collection is closed, so a failed open leaves the session's cache as
    // it was.
    if ((pst = plat::CollectionOpen(database, viewId, &collection)) != plat::kOK) return fail(Low(pst));
    CloseCachedCollection(session);
    state->CachedCollection = collection;
    state->CachedCollectionDatabase = database;
    state->CachedCollectionView = viewId;
  }

  uint32_t position = 0;
  // Without a key there is no match count, so the read is bounded by the end of the view instead.
  uint32_t count = UINT32_MAX;
  if (keyed) {
    pst = plat::CollectionFindByKey(collection, key, &position, &count);
    // No match for the key is a success with an empty table.
    if ((pst & plat::kStatusMask) == plat::kErrNotFound) {
      *noteIdTable = table;
      return kRTOk;
    }
    if (pst != plat::kOK) return fail(Low(pst));
  }

  bool first = true;
  bool more = true;
  uint32_t left = count;
  std::vector<plat::NoteId> ids;
  // The test of first lets the loop start when an earlier call left the array full; the count is
  // reset only inside, by NewCollectedArray.
  while (more && left > 0 && (listSwitch == 0 || CollectedNoteCount < kMaxCollectedNoteIds || first)) {
    pst = plat::CollectionReadFrom(collection, &position, first, left, &ids, &more);
    if (pst != plat::kOK) {
      FreeCollectedNoteIds();
      return fail(Low(pst));
    }
    if (first && listSwitch != 0 && !NewCollectedArray()) return fail(kRTNoMemory);
    first = false;
    // Category entries use up the count too, although they are skipped below.
    left -= static_cast<uint32_t>(ids.size());
    for (plat::NoteId id : ids) {
      if (listSwitch != 0 && CollectedNoteCount >= kMaxCollectedNoteIds) break;
      if ((id & plat::kCategoryEntryBit) != 0) continue;
      if (listSwitch != 0) CollectedNoteIds[CollectedNoteCount++] = id;
      if ((pst = plat::IdTableInsert(table, id)) != plat::kOK) {
        FreeCollectedNoteIds();
        return fail(Low(pst));
      }
    }
    // Stops a read that delivers nothing from repeating forever while more stays true.
    if (ids.empty()) break;
  }
  *noteIdTable = table;
  return kRTOk;
}

RTStatus RefreshDesignCollection(uint32_t database) {
  plat::CollectionHandle collection = 0;
  plat::Status st = plat::CollectionOpen(database, plat::kDesignCollectionId, &collection);
  if (st != plat::kOK) return Low(st);
  st = plat::CollectionUpdate(collection);
  const plat::Status closed = plat::CollectionClose(collection);
  // The collection is closed even if the update failed, and the update's error takes precedence
  // over the close's.
  return Low(st != plat::kOK ? st : closed);
}

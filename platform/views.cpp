/*
 * Keeps open collections, which are ordered snapshots of a view's entries, and provides formula
 * searches and duplicate-free id tables. Opening or updating a collection has BuildEntries run the
 * view's formula over the documents, sort them and insert category entries, all before the lock is
 * taken to store the result. Reads then serve that snapshot until the next update. ViewLock guards
 * the collections, the last handle given out and the id sets beside the tables. DbSearch uses none
 * of that state and hands each note it evaluates straight to the caller's routine.
 */
#include "platform/views.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/formula.h"
#include "platform/nocase.h"

namespace plat {
namespace {

// Counts the NUL, so a searched key is cut to 255 characters.
constexpr size_t kMaxKeyText = 256;  // a sort column's text as the view takes it

// When HasKeys is true, Keys and Entries have the same length and Keys[i] belongs to Entries[i],
// category entries included. Key searches turn an index in one into a position in the other, so
// both must grow together.
struct Collection {
  DbHandle Db = 0;
  NoteId ViewId = 0;
  std::vector<uint32_t> Entries;   // note ids; category entries carry kCategoryEntryBit
  std::vector<std::string> Keys;   // first sorted column of each entry, folded; empty without a column
  bool HasKeys = false;
  size_t Next = 0;                 // where CollectionReadIds goes on
};

// The mutex is not recursive: code that holds it must not call another function here that takes
// it.
std::mutex& ViewLock() {
  static std::mutex m;
  return m;
}
std::map<CollectionHandle, Collection>& Collections() {
  static std::map<CollectionHandle, Collection> table;
  return table;
}
CollectionHandle g_last_collection = 0;

// View keys and searched keys both go through this, so lookups disregard ASCII case and can
// compare plain strings.
std::string Folded(std::string_view text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(FoldAscii(text[i]));
  return out;
}

// The view's definition: its compiled selection formula (empty: every document), its sort column and
// whether it is categorized.
struct ViewDefinition {
  std::vector<uint8_t> Formula;
  std::string SortColumn;
  bool Categorized = false;
};

Status ReadViewDefinition(NoteHandle view, ViewDefinition* def) {
  ItemInfo info{};
  // The first two bytes of the value are not part of the compiled formula, so a value of 2 bytes
  // or less counts as having none. The formula then stays empty, which selects every document.
  if (ItemInfoFirst(view, kViewFormulaItem, &info) == kOK && info.DataType == kTypeFormula && info.ValueLength > 2) {
    const auto* bytes = LockValue(info.Value);
    if (bytes == nullptr) return kErrBadHandle;
    def->Formula.assign(bytes + 2, bytes + info.ValueLength);
    UnlockValue(info.Value);
  }
  char text[kMaxKeyText];
  size_t len = 0;
  if (ItemGetText(view, kViewSortColumnItem, text, sizeof text, &len) == kOK) def->SortColumn.assign(text, len);
  // Must follow the reading of the sort column: categories group equal keys, so without a column
  // the flag stays off.
  if (ItemGetText(view, kViewCategorizedItem, text, sizeof text, &len) == kOK)
    def->Categorized = std::string_view(text, len) == "1" && !def->SortColumn.empty();
  return kOK;
}

// Takes the entries of the view (or of the design collection) from the database's present notes.
Status BuildEntries(DbHandle db, NoteId viewId, Collection* c) {
  c->Entries.clear();
  c->Keys.clear();
  c->Next = 0;
  std::vector<NoteId> ids;
  // The design collection takes notes of the classes other than document, in the order DbNoteIds
  // gives them, with no keys and no formula.
  if (viewId == kDesignCollectionId) {
    c->HasKeys = false;
    Status st = DbNoteIds(db, static_cast<uint16_t>(~(kNoteClassDocument | kNoteClassDefault)), &ids);
    if (st == kOK) c->Entries.assign(ids.begin(), ids.end());
    return st;
  }
  ViewDefinition def;
  NoteHandle view = 0;
  Status st = NoteOpen(db, viewId, 0, &view);
  if (st != kOK) return st;
  uint16_t noteClass = 0;
  st = NoteGetClass(view, &noteClass);
  // The default flag is masked out so that a default view is accepted too; a note of another class
  // is reported as no such note.
  if (st == kOK && (noteClass & ~kNoteClassDefault) != kNoteClassView) st = kErrNoSuchNote;
  if (st == kOK) st = ReadViewDefinition(view, &def);
  // Closed before the status is tested, so a failure does not leave the view open.
  NoteClose(view);
  if (st != kOK) return st;
  if ((st = DbNoteIds(db, kNoteClassDocument, &ids)) != kOK) return st;

  ComputeHandle compute = 0;
  // Without a formula compute stays 0, and the loop below takes that to mean every document is
  // selected.
  if (!def.Formula.empty() && (st = ComputeStart(def.Formula.data(), def.Formula.size(), &compute)) != kOK) return st;
  struct Row {
    std::string Key;
    NoteId Id;
  };
  std::vector<Row> rows;
  rows.reserve(ids.size());
  for (NoteId id : ids) {
    NoteHandle note = 0;
    // Failures in this loop break instead of returning, so that ComputeStop below still runs.
    if ((st = NoteOpen(db, id, 0, &note)) != kOK) break;
    bool selected = true;
    if (compute != 0) {
      MemHandle result = kNullHandle;
      uint32_t resultLength = 0;
      st = ComputeEvaluate(compute, note, &result, &resultLength, &selected);
      // Only the selected flag is wanted; the result block has to be freed for each note or it
      // would pile up.
      if (result != kNullHandle) MemFree(MemFamily::Block, result);
    }
    std::string key;
    if (st == kOK && selected && !def.SortColumn.empty()) {
      char text[kMaxKeyText];
      size_t len = 0;
      // A note whose column gives no text keeps an empty key and sorts first.
      if (ItemToText(note, def.SortColumn, ';', text, sizeof text, &len) == kOK) key = Folded({text, len});
    }
    NoteClose(note);
    if (st != kOK) break;
    if (selected) rows.push_back({std::move(key), id});
  }
  if (compute != 0) ComputeStop(compute);
  if (st != kOK) return st;

  c->HasKeys = !def.SortColumn.empty();
  // The stable sort keeps notes with equal keys in the order DbNoteIds gave.
  if (c->HasKeys)
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.Key < b.Key; });
  uint32_t category = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    // A category entry goes before each run of equal keys and carries the key of that run. Notes
    // 5, 7 and 9 with keys a, a, b become category 1, 5, 7, category 2, 9 with keys a, a, a, b, b.
    // The keys stay sorted, and a search for "a" finds position 0 and count 3, the category
    // included.
    if (def.Categorized && (i == 0 || rows[i].Key != rows[i - 1].Key)) {
      c->Entries.push_back(kCategoryEntryBit | ++category);
      c->Keys.push_back(rows[i].Key);
    }
    c->Entries.push_back(rows[i].Id);
    if (c->HasKeys) c->Keys.push_back(rows[i].Key);
  }
  return kOK;
}

// The caller must hold ViewLock, and may use the pointer only while holding it, since a close
// erases the collection.
Collection* Find(CollectionHandle handle) {
  auto it = Collections().find(handle);
  return it == Collections().end() ? nullptr : &it->second;
}

// The id tables and, beside each, the set of its ids for the duplicate test.
std::unordered_map<MemHandle, std::unordered_set<NoteId>>& IdTables() {
  static std::unordered_map<MemHandle, std::unordered_set<NoteId>> tables;
  return tables;
}

}  // namespace

Status CollectionOpen(DbHandle db, NoteId viewId, CollectionHandle* collection) {
  if (collection == nullptr) return kErrBadArgument;
  *collection = 0;
  if (ShouldFail(FaultPoint::CollectionOpen)) return kErrNoMemory;
  Collection c;
  c.Db = db;
  c.ViewId = viewId;
  // Built before the lock is taken, so other collections stay usable while the formula runs.
  Status st = BuildEntries(db, viewId, &c);
  if (st != kOK) return st;
  std::lock_guard<std::mutex> g(ViewLock());
  auto& table = Collections();
  // Tested under the same lock as the insertion, so two opens cannot both take the last place.
  if (table.size() >= kMaxOpenCollections) return kErrNoMemory;
  CollectionHandle h = g_last_collection;
  // Goes on from the last handle given out, so a closed one is not reused at once; after a wrap it
  // skips 0, which means no collection, and handles still open.
  do {
    h = static_cast<CollectionHandle>(h + 1);
  } while (h == 0 || table.count(h) != 0);
  g_last_collection = h;
  table[h] = std::move(c);
  *collection = h;
  return kOK;
}

Status CollectionReadIds(CollectionHandle collection, size_t maxIds, std::vector<NoteId>* ids, bool* more) {
  // A maxIds of 0 could return nothing and still report more, so a reading loop would not end.
  if (ids == nullptr || more == nullptr || maxIds == 0) return kErrBadArgument;
  ids->clear();
  *more = false;
  std::lock_guard<std::mutex> g(ViewLock());
  // The reading place is kept in the collection, so callers sharing a handle share it. Five
  // entries read with maxIds 2 come as 2, 2 and 1, with *more true, true and false.
  Collection* c = Find(collection);
  if (c == nullptr) return kErrBadHandle;
  while (c->Next < c->Entries.size() && ids->size() < maxIds) ids->push_back(c->Entries[c->Next++]);
  *more = c->Next < c->Entries.size();
  return kOK;
}

Status CollectionClose(CollectionHandle collection) {
  std::lock_guard<std::mutex> g(ViewLock());
  return Collections().erase(collection) == 1 ? kOK : kErrBadHandle;
}

Status CollectionFindByKey(CollectionHandle collection, std::string_view key, uint32_t* position, uint32_t* count) {
  if (position == nullptr || count == nullptr) return kErrBadArgument;
  *position = 0;
  *count = 0;
  std::lock_guard<std::mutex> g(ViewLock());
  Collection* c = Find(collection);
  if (c == nullptr) return kErrBadHandle;
  // Without a sort column there are no keys to search, which is reported as not found.
  if (!c->HasKeys) return kErrNotFound;
  const std::string folded = Folded(key.substr(0, std::min(key.size(), kMaxKeyText - 1)));
  // Entries are in key order: the matching ones stand together.
  const auto first = std::lower_bound(c->Keys.begin(), c->Keys.end(), folded);
  // lower_bound also stops at a greater key, so equality is tested; a mere prefix does not match.
  if (first == c->Keys.end() || *first != folded) return kErrNotFound;
  const auto last = std::upper_bound(first, c->Keys.end(), folded);
  *position = static_cast<uint32_t>(first - c->Keys.begin());
  *count = static_cast<uint32_t>(last - first);
  return kOK;
}

Status CollectionReadFrom(CollectionHandle collection, uint32_t* position, bool includeFirst, uint32_t limit,
                          std::vector<NoteId>* ids, bool* more) {
  if (position == nullptr || ids == nullptr || more == nullptr) return kErrBadArgument;
  ids->clear();
  *more = false;
  if (ShouldFail(FaultPoint::CollectionRead)) return kErrNoMemory;
  std::lock_guard<std::mutex> g(ViewLock());
  Collection* c = Find(collection);
  if (c == nullptr) return kErrBadHandle;
  // Here the caller keeps the place: *position is the entry to start at, or the one last read when
  // includeFirst is false.
  size_t at = includeFirst ? *position : static_cast<size_t>(*position) + 1;
  const uint32_t take = std::min(limit, kCollectionReadBuffer);
  while (at < c->Entries.size() && ids->size() < take) ids->push_back(c->Entries[at++]);
  // Moves to the last entry returned: from position 3 with includeFirst and a limit of 2, entries
  // 3 and 4 are read and *position becomes 4. An empty read leaves it alone. *more is set only
  // when the read buffer, not the caller's limit, cut the read short.
  if (!ids->empty()) *position = static_cast<uint32_t>(at - 1);
  *more = ids->size() == kCollectionReadBuffer && limit > kCollectionReadBuffer && at < c->Entries.size();
  return kOK;
}

Status CollectionUpdate(CollectionHandle collection) {
  DbHandle db = 0;
  NoteId viewId = 0;
  {
    // Just the two ids are copied under the lock, because the rebuild below opens notes and runs
    // formulas without it. A failed rebuild leaves the old entries in place.
    std::lock_guard<std::mutex> g(ViewLock());
    Collection* c = Find(collection);
    if (c == nullptr) return kErrBadHandle;
    db = c->Db;
    viewId = c->ViewId;
  }
  Collection fresh;
  fresh.Db = db;
  fresh.ViewId = viewId;
  Status st = BuildEntries(db, viewId, &fresh);
  if (st != kOK) return st;
  std::lock_guard<std::mutex> g(ViewLock());
  // Looked up again because the collection may have been closed during the rebuild. The fresh one
  // has Next at 0, so CollectionReadIds starts over from the first entry.
  Collection* c = Find(collection);
  if (c == nullptr) return kErrBadHandle;
  *c = std::move(fresh);
  return kOK;
}

size_t OpenCollectionCount() {
  std::lock_guard<std::mutex> g(ViewLock());
  return Collections().size();
}

Status DbSearch(DbHandle db, const void* formula, size_t formulaLength, uint16_t classMask, const TimeDate& since,
                SearchRoutine routine, void* context) {
  if (formula == nullptr || routine == nullptr) return kErrBadArgument;
  if (ShouldFail(FaultPoint::DbSearch)) return kErrNoMemory;
  std::vector<NoteId> ids;
  Status st = DbNoteIds(db, classMask, &ids);
  if (st != kOK) return st;
  ComputeHandle compute = 0;
  if ((st = ComputeStart(formula, formulaLength, &compute)) != kOK) return st;
  for (NoteId id : ids) {
    NoteHandle note = 0;
    if ((st = NoteOpen(db, id, 0, &note)) != kOK) break;
    uint16_t noteClass = 0;
    TimeDate modified = kNoTime;
    NoteGetClass(note, &noteClass);
    NoteGetInfo(note, kNoteMemberModified, &modified, sizeof modified);
    bool selected = false;
    // Notes changed before since are neither evaluated nor reported; one changed exactly then is.
    // An empty since lets every note through.
    if (TimeDateIsEmpty(since) || CompareTimeDate(modified, since) >= 0) {
      MemHandle result = kNullHandle;
      uint32_t resultLength = 0;
      st = ComputeEvaluate(compute, note, &result, &resultLength, &selected);
      if (result != kNullHandle) MemFree(MemFamily::Block, result);
      // The routine also hears of notes the formula did not select, with the flag clear. It runs
      // while the note is open, and a status other than kOK from it ends the search and is
      // returned.
      if (st == kOK)
        st = routine(context, SearchMatch{id, noteClass, static_cast<uint8_t>(selected ? kSearchMatchSelected : 0)});
    }
    NoteClose(note);
    if (st != kOK) break;
  }
  ComputeStop(compute);
  return st;
}

Status IdTableCreate(MemHandle* table) {
  if (table == nullptr) return kErrBadArgument;
  *table = kNullHandle;
  // Four bytes hold just the count word; IdTableInsert makes room for the ids.
  Status st = MemAllocate(MemFamily::Block, kMemTypeMovable, 4, table);
  if (st != kOK) return st;
  if (auto* bytes = static_cast<uint8_t*>(MemLock(MemFamily::Block, *table))) {
    PutU32(bytes, 0);
    MemUnlock(MemFamily::Block, *table);
  }
  std::lock_guard<std::mutex> g(ViewLock());
  // Creates the empty id set, without which IdTableInsert would refuse the handle.
  IdTables()[*table];
  return kOK;
}

Status IdTableInsert(MemHandle table, NoteId id, bool* inserted) {
  if (inserted != nullptr) *inserted = false;
  std::lock_guard<std::mutex> g(ViewLock());
  auto it = IdTables().find(table);
  if (it == IdTables().end()) return kErrBadHandle;
  // An id already present is a success with *inserted false, and the block is not touched.
  if (it->second.count(id) != 0) return kOK;
  if (ShouldFail(FaultPoint::IdTableInsert)) return kErrNoMemory;
  // The block grows by doubling: readers take the count, not the size.
  const uint32_t size = MemSize(MemFamily::Block, table);
  const auto* head = static_cast<const uint8_t*>(MemLock(MemFamily::Block, table));
  if (head == nullptr) return kErrBadHandle;
  const uint32_t count = GetU32(head);
  // Unlocked before the block may be reallocated; the bytes can move, so they are locked and
  // addressed afresh afterwards.
  MemUnlock(MemFamily::Block, table);
  // The count word is followed by 4 bytes for each id. The first insert needs 8 bytes, finds 4 and
  // grows the block to 12, room for two ids; the third needs 16 and grows it to 28, room for six.
  if (4 + 4 * static_cast<uint64_t>(count + 1) > size) {
    const uint64_t grown = 4 + 8 * static_cast<uint64_t>(count + 1);
    if (grown > UINT32_MAX) return kErrNoMemory;
    Status st = MemReallocate(MemFamily::Block, table, static_cast<uint32_t>(grown));
    if (st != kOK) return st;
  }
  auto* bytes = static_cast<uint8_t*>(MemLock(MemFamily::Block, table));
  if (bytes == nullptr) return kErrBadHandle;
  PutU32(bytes + 4 + 4 * count, id);
  PutU32(bytes, count + 1);
  MemUnlock(MemFamily::Block, table);
  // The set follows only once the block holds the id, so the failures above leave both without it.
  it->second.insert(id);
  if (inserted != nullptr) *inserted = true;
  return kOK;
}

uint32_t IdTableCount(MemHandle table) {
  const auto* bytes = static_cast<const uint8_t*>(MemLock(MemFamily::Block, table));
  if (bytes == nullptr) return 0;
  const uint32_t size = MemSize(MemFamily::Block, table);
  // The count is capped by what the block can hold, so a 12-byte block yields at most 2 whatever
  // its first word says.
  const uint32_t count = size >= 4 ? std::min<uint32_t>(GetU32(bytes), (size - 4) / 4) : 0;
  MemUnlock(MemFamily::Block, table);
  return count;
}

std::vector<NoteId> IdTableEntries(MemHandle table) {
  std::vector<NoteId> ids;
  const auto* bytes = static_cast<const uint8_t*>(MemLock(MemFamily::Block, table));
  if (bytes == nullptr) return ids;
  const uint32_t size = MemSize(MemFamily::Block, table);
  const uint32_t count = size >= 4 ? std::min<uint32_t>(GetU32(bytes), (size - 4) / 4) : 0;
  // Ids come out in the order they were inserted.
  for (uint32_t i = 0; i < count; ++i) ids.push_back(GetU32(bytes + 4 + 4 * i));
  MemUnlock(MemFamily::Block, table);
  return ids;
}

Status IdTableFree(MemHandle table) {
  {
    std::lock_guard<std::mutex> g(ViewLock());
    // The set goes before the block is freed, so a later table given the same handle does not find
    // old ids in it.
    IdTables().erase(table);
  }
  return MemFree(MemFamily::Block, table);
}

}  // namespace plat

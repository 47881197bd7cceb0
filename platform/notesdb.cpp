/*
 * Keeps databases of notes wholly in memory and serves them through numeric handles. Opening a
 * note copies the stored one into a private open note; item calls work on that copy, and
 * NoteUpdate puts a copy back, refusing if the stored note was saved in between unless forced.
 * Items are addressed by block numbers that stay the same while items move. An attachment is a
 * byte object in the database plus an item that names it, so saving, deleting and closing notes
 * also look for objects to free. One non-recursive mutex guards all of it: a function that locks
 * it must not be called with it held.
 */
#include "platform/notesdb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/nocase.h"

namespace plat {
namespace {

// ----- stored and open state -------------------------------------------------------------------

struct Item {
  // Kept in the case it was given. Look-ups ignore case, and several items of a note may bear the
  // same name.
  std::string Name;
  uint16_t Flags = 0;
  uint16_t Block = 0;  // position in an open note; unused in stored notes
  // LockValue and LockValueData each add one, UnlockValue takes one off. While it is above zero
  // the item can be neither deleted nor given another value, since a caller may still hold a
  // pointer into its bytes.
  int Locks = 0;
  // The value, data-type word first. A shared value (ItemAppendShared) holds only its data-type word
  // here until a caller needs it whole in the note's own memory (Whole): its data lie in Shared, bytes
  // the note neither owns nor changes, kept alive by Owner as long as this item or a copy of it lives.
  // The members are mutable because a read may take that copy; one mutex guards them all.
  mutable std::vector<uint8_t> Value;
  // Null unless the value is still shared; then SharedLength is above zero and Value holds just
  // the two bytes of the data-type word.
  mutable const uint8_t* Shared = nullptr;
  mutable uint32_t SharedLength = 0;
  std::shared_ptr<const void> Owner;
};

using ItemPtr = std::unique_ptr<Item>;

// The contents of a note, both for the stored one in Database::Notes and for the private copy in
// an OpenNote. Items holds unique pointers, so the struct has no copying of its own: a field added
// here has to be added to CopyNote too, or it is lost on opening and saving.
struct NoteData {
  // 0 until the first save, unless NoteSetId gives one. NoteUpdate takes 0 as a note that has no
  // id yet.
  NoteId Id = 0;
  // All zero in a new note; NoteUpdate fills it through NewOid at the first save and raises the
  // sequence in it with each save.
  OriginatorId Oid{};
  uint16_t Class = kNoteClassDocument;
  TimeDate Modified{};
  bool Sealed = false;
  bool Decryptable = true;
  AttachmentKey Key{};
  // In the order of appending; a look-up by name answers the first match. The items are held by
  // pointer so that an Item, and a value address given out by a lock, stays where it is when this
  // vector grows or closes up.
  std::vector<ItemPtr> Items;
};

// A run of bytes that lives beside the notes and is named by number; its size is fixed when it is
// allocated. The contents of an attached file lie here, while the note's item holds a FileObject
// record with the number, followed by the stored name.
struct DbObject {
  uint16_t Type = 0;
  std::vector<uint8_t> Bytes;
};

// Held by shared pointers from the path table, from open database handles and from open notes. A
// database that DbDelete takes out of the path table therefore lives on until the last of these is
// gone.
struct Database {
  std::string Path;  // as given, '\' written as '/'
  std::string Title;
  // Made when the database is created. Its two words become the File part of the originator ids
  // that NewOid makes.
  TimeDate ReplicaId{};
  // Handed out in steps of 4: the first new note gets 4, the second 8. NoteUpdate moves it past an
  // id that a caller set by hand.
  NoteId NextNoteId = 4;
  // Counts up without going back to the numbers of freed objects, so an item that still names a
  // freed object does not find a newer one.
  uint32_t NextObjectId = 1;
  // Ordered by id, so that listings and first-match searches run from the lowest id to the
  // highest.
  std::map<NoteId, NoteData> Notes;
  std::map<uint32_t, DbObject> Objects;
};

using DbPtr = std::shared_ptr<Database>;

// What a note handle stands for: a private copy of a note together with what is needed to save it
// and to find its items by block.
struct OpenNote {
  DbPtr Db;
  // The handle the note was opened through. It has to be open still for saving and for reading
  // attachments (DbOfNote), although Db alone would keep the database in memory.
  DbHandle DbHandleValue = 0;
  // The handle's own copy. Changes made here reach the database only through NoteUpdate.
  NoteData Data;
  // Kept, like Extended, only so that NoteGetOpenFlags can answer how the note was opened.
  uint32_t OpenFlags = 0;
  bool Extended = false;
  bool Decrypted = false;
  uint32_t BaseSequence = 0;  // stored sequence when this handle was opened or last saved
  // Where TakeBlock looks first. It goes round from 1 to 65,535 instead of going back to freed
  // numbers at once, so the BlockId of a deleted item finds nothing, rather than a newer item,
  // until the count has gone round.
  uint16_t NextBlock = 1;
  // Each item's position in Data.Items by its block, so that finding an item (and the next one in an
  // iteration) costs the same however many items the note holds.
  std::unordered_map<uint16_t, size_t> Positions;
  // The positions from this index on may be stale: an item before them was removed. They are put
  // right when one of them is asked for, not with each removal, so that removing the items of a
  // value one after the other, from its last, costs no walk over the items behind them.
  size_t StaleFrom = SIZE_MAX;
};

// Guards the tables and counters below and the notes they hold. Helpers such as AppendValueLocked
// and FindNote take no lock themselves and rely on the caller holding it.
std::mutex g_mutex;
// Bytes of shared values copied into their notes (SharedBytesCopied).
uint64_t g_sharedBytesCopied = 0;
std::map<std::string, DbPtr> g_databases;  // by path key
std::map<DbHandle, DbPtr> g_dbHandles;
std::map<NoteHandle, std::unique_ptr<OpenNote>> g_noteHandles;
// Databases and notes draw from this one count, so a database handle passed where a note handle is
// wanted finds nothing. The number of a closed handle is not given out again before the count
// wraps.
uint32_t g_nextHandle = 0x100;
// Goes up for each replica id and each originator id that is made, so that no two of them carry
// the same number.
uint32_t g_unique = 0;
// Uses of handles that are in no table, handle 0 left aside (CountStale).
unsigned g_staleUses = 0;
// Items the look-ups by name and by number have examined (ItemsExamined).
uint64_t g_itemsExamined = 0;
// SetExtractPieceSize turns 0 into the default, because ExtractWithRoutine steps by this amount
// and would not move on by 0.
uint32_t g_pieceSize = kDefaultExtractPieceSize;
unsigned g_designPrepared = 0;
unsigned g_designRegistered = 0;

// ----- small helpers ---------------------------------------------------------------------------

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string SlashPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The key under which a path is kept: '/' for '\', lower case.
std::string PathKey(std::string_view path) {
  // Two paths that give the same key are the same database: "Data\Sales.NSF" and "data/sales.nsf"
  // both give "data/sales.nsf".
  std::string key = SlashPath(path);
  for (char& c : key) c = LowerAscii(c);
  return key;
}

Status CheckPath(std::string_view path) {
  if (path.empty()) return kErrBadArgument;
  if (path.size() > kMaxPath) return kErrPathTooLong;
  return kOK;
}

// Copies a whole text or nothing.
Status CopyOut(std::string_view text, char* buf, size_t cap, size_t* len) {
  // Set before anything can fail, so that a refused call leaves a length of 0.
  if (len != nullptr) *len = 0;
  if (buf == nullptr || cap == 0) return kErrBadArgument;
  // The terminator needs a byte as well: 5 characters fit a capacity of 6 but not one of 5. On
  // refusal the buffer holds an empty text, not a part of this one.
  if (text.size() + 1 > cap) {
    buf[0] = '\0';
    return kErrBufferTooSmall;
  }
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  if (len != nullptr) *len = text.size();
  return kOK;
}

// Copies a text cut to the capacity.
size_t CopyCut(std::string_view text, char* buf, size_t cap) {
  // The capacity has to be at least 1, as the subtraction would wrap round at 0; the callers test
  // it first. With a capacity of 4, "abcdef" becomes "abc" and 3 is returned.
  const size_t n = std::min(text.size(), cap - 1);
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return n;
}

// Only the universal id part is looked at. An id that has a sequence or a time alone still counts
// as empty, and NoteUpdate then gives it a new universal id.
bool IsEmptyOid(const OriginatorId& oid) {
  return oid.File[0] == 0 && oid.File[1] == 0 && oid.Note.Innards[0] == 0 && oid.Note.Innards[1] == 0;
}

// Joins the database's replica id with the next g_unique. Sequence and time stay zero until
// NoteUpdate sets them. The lock must be held, since the counter changes.
OriginatorId NewOid(const Database& db) {
  OriginatorId oid{};
  oid.File[0] = db.ReplicaId.Innards[0];
  oid.File[1] = db.ReplicaId.Innards[1];
  oid.Note.Innards[0] = ++g_unique;
  oid.Note.Innards[1] = 0x01000000u;
  return oid;
}

// The bytes of a value, data-type word included.
size_t ValueSize(const Item& it) { return it.Value.size() + it.SharedLength; }
// Needs at least the two bytes of the data-type word, which AppendValueLocked insists on. They
// stay in Value even when the data are shared, so asking for the type copies nothing.
uint16_t ValueType(const Item& it) { return GetU16(it.Value.data()); }

// The whole value in the note's own memory: a shared value is copied in first (its owner stays held,
// so that a read that began where the bytes lie may finish). Throws std::bad_alloc, with the item as
// it was, when memory runs out.
const std::vector<uint8_t>& Whole(const Item& it) {
  // The insertion comes before the fields are cleared, so when it throws the value is still a
  // whole shared one. With 1,000 shared bytes Value grows from 2 to 1,002, and ValueSize gives
  // 1,002 before and after. Once Shared is null, further calls change nothing and addresses into
  // Value hold.
  if (it.Shared != nullptr) {
    it.Value.insert(it.Value.end(), it.Shared, it.Shared + it.SharedLength);
    g_sharedBytesCopied += it.SharedLength;
    it.Shared = nullptr;
    it.SharedLength = 0;
  }
  return it.Value;
}

// A copy of the item's name, flags and value; a shared value stays shared.
std::unique_ptr<Item> CopyItem(const Item& it) {
  // Block and Locks stay 0 in the copy: AddOpenNote numbers the items of an open note, and a lock
  // belongs to the item it was taken on.
  auto copy = std::make_unique<Item>();
  copy->Name = it.Name;
  copy->Flags = it.Flags;
  copy->Value = it.Value;
  copy->Shared = it.Shared;
  copy->SharedLength = it.SharedLength;
  copy->Owner = it.Owner;
  return copy;
}

std::vector<ItemPtr> CopyItems(const std::vector<ItemPtr>& items) {
  std::vector<ItemPtr> out;
  out.reserve(items.size());
  for (const auto& it : items) out.push_back(CopyItem(*it));
  return out;
}

// Used in both directions, from stored to open note and back, so that neither side sees later
// changes of the other.
NoteData CopyNote(const NoteData& src) {
  NoteData out;
  out.Id = src.Id;
  out.Oid = src.Oid;
  out.Class = src.Class;
  out.Modified = src.Modified;
  out.Sealed = src.Sealed;
  out.Decryptable = src.Decryptable;
  std::memcpy(out.Key, src.Key, sizeof out.Key);
  out.Items = CopyItems(src.Items);
  return out;
}

// Handle 0 is what a failed open leaves behind, so using it is not counted as use of a closed
// handle.
void CountStale(uint32_t handle) {
  if (handle != 0) ++g_staleUses;
}

// The pointer may be used only while the lock is held: another thread could close the handle
// afterwards.
Database* FindDb(DbHandle h) {
  auto it = g_dbHandles.find(h);
  if (it == g_dbHandles.end()) {
    CountStale(h);
    return nullptr;
  }
  return it->second.get();
}

OpenNote* FindNote(NoteHandle h) {
  auto it = g_noteHandles.find(h);
  if (it == g_noteHandles.end()) {
    CountStale(h);
    return nullptr;
  }
  return it->second.get();
}

// The open note's database, only while the note's database handle is open.
Database* DbOfNote(OpenNote* n) {
  // The note's own pointer would still reach the database. The handle is asked for all the same,
  // so that using a note beyond its database handle is refused and counted as a stale use.
  if (g_dbHandles.find(n->DbHandleValue) == g_dbHandles.end()) {
    CountStale(n->DbHandleValue);
    return nullptr;
  }
  return n->Db.get();
}

// The positions of all items, after items were removed (or before the note is handed out).
void Reindex(OpenNote* n) {
  n->Positions.clear();
  n->StaleFrom = SIZE_MAX;
  // The walk counts as examining the items, so ItemsExamined shows what a removal cost.
  g_itemsExamined += n->Data.Items.size();
  for (size_t i = 0; i < n->Data.Items.size(); ++i)
    if (n->Data.Items[i]->Block != 0) n->Positions[n->Data.Items[i]->Block] = i;
}

// Gives -1 when no item has the block. A position below StaleFrom is right as it stands. Say the
// note has items at 0 to 4 and the one at 2 is deleted, making StaleFrom 2: asking for the item
// that was at 3 finds the old 3, which is not below 2, so the positions from 2 on are rewritten
// and the answer is 2.
int IndexOfBlock(OpenNote* n, uint16_t block) {
  const auto at = n->Positions.find(block);
  if (at == n->Positions.end()) return -1;
  if (at->second >= n->StaleFrom) {
    g_itemsExamined += n->Data.Items.size() - n->StaleFrom;
    // The blocks met here are in Positions already, so nothing is inserted and the iterator found
    // above stays valid; it then shows the corrected position.
    for (size_t j = n->StaleFrom; j < n->Data.Items.size(); ++j)
      if (n->Data.Items[j]->Block != 0) n->Positions[n->Data.Items[j]->Block] = j;
    n->StaleFrom = SIZE_MAX;
  }
  return static_cast<int>(at->second);
}

// A free block number in an open note; 0 when all 65,535 are taken.
uint16_t TakeBlock(OpenNote* n) {
  // Block numbers run from 1 to 0xFFFF, so this many entries mean that all are in use. 0 is kept
  // as the sign for no block.
  if (n->Positions.size() >= 0xFFFF) return 0;
  for (uint32_t tries = 0; tries < 0xFFFF; ++tries) {
    const uint16_t candidate = n->NextBlock;
    n->NextBlock = static_cast<uint16_t>(n->NextBlock == 0xFFFF ? 1 : n->NextBlock + 1);
    if (n->Positions.find(candidate) == n->Positions.end()) return candidate;
  }
  return 0;
}

// Takes the note over: numbers its items, which come from CopyItem without blocks, enters their
// positions and gives the note its handle. The caller must not use the pointer it passed
// afterwards.
NoteHandle AddOpenNote(std::unique_ptr<OpenNote> n) {
  for (auto& it : n->Data.Items) {
    it->Block = TakeBlock(n.get());
    // The difference of the element's address and the start of the vector is its index: 0 for the
    // first item.
    if (it->Block != 0) n->Positions[it->Block] = static_cast<size_t>(&it - n->Data.Items.data());
  }
  const NoteHandle h = g_nextHandle++;
  g_noteHandles.emplace(h, std::move(n));
  return h;
}

// Finds an item from the BlockId alone, whose Pool is the note handle. An unknown note or block
// gives null and, unlike FindNote, adds nothing to the count of stale uses.
Item* ItemAt(BlockId b, OpenNote** noteOut = nullptr) {
  auto it = g_noteHandles.find(b.Pool);
  if (it == g_noteHandles.end() || b.Block == 0) return nullptr;
  const int i = IndexOfBlock(it->second.get(), b.Block);
  if (i < 0) return nullptr;
  if (noteOut != nullptr) *noteOut = it->second.get();
  return it->second->Data.Items[static_cast<size_t>(i)].get();
}

// Item and Value receive the same BlockId: one number stands for the item and for its value, so
// either can be passed to the lock, copy and delete calls.
void FillInfo(NoteHandle h, const Item& it, ItemInfo* info) {
  if (info == nullptr) return;
  info->Item = {h, it.Block};
  info->Value = {h, it.Block};
  info->DataType = ValueType(it);
  info->ValueLength = static_cast<uint32_t>(ValueSize(it));
  info->Flags = it.Flags;
}

// Goes through the items in order and counts each one looked at, the match included. The pointer
// is good only under the lock.
const Item* FirstOfName(const NoteData& note, std::string_view name) {
  for (const auto& it : note.Items) {
    ++g_itemsExamined;
    if (EqualNoCase(it->Name, name)) return it.get();
  }
  return nullptr;
}

Status CheckName(std::string_view name) {
  if (name.empty() || name.size() > kMaxItemName) return kErrBadArgument;
  return kOK;
}

// Appends a whole value (data-type word first) under the lock.
// A shared part (shared, sharedLength, owner) follows the value's own bytes (then its data-type word alone).
Status AppendValueLocked(NoteHandle h, OpenNote* n, uint16_t flags, std::string_view name,
                         std::vector<uint8_t> value, BlockId* out, const uint8_t* shared = nullptr,
                         uint32_t sharedLength = 0, const std::shared_ptr<const void>* owner = nullptr) {
  // Each refusal comes before the note's items change. TakeBlock only moves NextBlock on; a number
  // is in use from the moment it is entered in Positions, so a later failure leaves no block
  // behind.
  if (Status st = CheckName(name)) return st;
  // ValueType and the value readers fetch the data-type word without testing for it, so no value
  // shorter than two bytes may enter a note.
  if (value.size() < 2) return kErrBadArgument;
  if (value.size() + sharedLength > kMaxItemValue) return kErrItemTooLarge;
  if (ShouldFail(FaultPoint::ItemAppend)) return kErrInjected;
  const uint16_t block = TakeBlock(n);
  if (block == 0) return kErrNoteFull;
  // All or nothing: memory that runs out leaves the note as it was and answers a status, as a host does.
  try {
    auto item = std::make_unique<Item>();
    item->Name = std::string(name);
    item->Flags = flags;
    item->Block = block;
    item->Value = std::move(value);
    if (shared != nullptr) {
      item->Shared = shared;
      item->SharedLength = sharedLength;
      item->Owner = *owner;
    }
    n->Data.Items.push_back(std::move(item));
    try {
      // If this throws, the item just added would have no position and no look-up by block could
      // find it. It is taken off again before the outer handler answers the status.
      n->Positions[block] = n->Data.Items.size() - 1;
    } catch (const std::bad_alloc&) {
      n->Data.Items.pop_back();
      throw;
    }
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  if (out != nullptr) *out = {h, block};
  return kOK;
}

// The type goes in low byte first: 0x0501 becomes the bytes 01 05. Null data are allowed with
// length 0, which ItemAppendShared uses to get the data-type word alone.
std::vector<uint8_t> MakeValue(uint16_t type, const void* data, size_t length) {
  // Filled as it is made: a large value is not cleared first only to be overwritten.
  std::vector<uint8_t> value;
  value.reserve(2 + length);
  value.push_back(static_cast<uint8_t>(type & 0xFF));
  value.push_back(static_cast<uint8_t>(type >> 8));
  if (length != 0) value.insert(value.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
  return value;
}

// Deletes every item of the name; kErrLocked (nothing deleted) when one is locked.
Status DeleteByNameLocked(OpenNote* n, std::string_view name, bool* found) {
  // Two passes: the first looks for locks before anything is removed, the second erases. With
  // kErrLocked *found is therefore true although every item is still there.
  auto& items = n->Data.Items;
  *found = false;
  for (const auto& it : items) {
    if (!EqualNoCase(it->Name, name)) continue;
    *found = true;
    if (it->Locks > 0) return kErrLocked;
  }
  if (*found) {
    std::erase_if(items, [&](const ItemPtr& it) { return EqualNoCase(it->Name, name); });
    // The erased items may have stood at several places and their blocks have to leave Positions
    // as well, so the map is built anew instead of being marked stale.
    Reindex(n);
  }
  return kOK;
}

// Replaces all items of the name by a single one. Name and size are tested before the deletion, so
// a refusal for either leaves the old value in place. The new item goes to the end of the note
// under a new block, so BlockIds of the old items find nothing.
Status SetValue(NoteHandle note, std::string_view name, std::vector<uint8_t> value) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  if (Status st = CheckName(name)) return st;
  if (value.size() > kMaxItemValue) return kErrItemTooLarge;
  bool found = false;
  if (Status st = DeleteByNameLocked(n, name, &found)) return st;
  return AppendValueLocked(note, n, kItemSummary, name, std::move(value), nullptr);
}

// Lays out the data-type word, the entry count, one length word per entry and then the texts
// without separators. {"ab", "c"} takes 2 + 2 + 4 + 3 = 11 bytes, with the lengths 2 and 1 at
// offsets 4 and 6 and the texts at 8 and 10.
std::vector<uint8_t> EncodeTextList(std::span<const std::string_view> entries, Status* st) {
  *st = kOK;
  size_t total = 2 + 2 + 2 * entries.size();
  for (auto e : entries) total += e.size();
  // Tested before the buffer is made. The number of entries has to fit its 16-bit word, whatever
  // the total size.
  if (entries.size() > 0xFFFF || total > kMaxItemValue) {
    *st = kErrItemTooLarge;
    return {};
  }
  std::vector<uint8_t> value(total);
  PutU16(value.data(), kTypeTextList);
  PutU16(value.data() + 2, static_cast<uint16_t>(entries.size()));
  size_t lengths = 4, text = 4 + 2 * entries.size();
  for (auto e : entries) {
    PutU16(value.data() + lengths, static_cast<uint16_t>(e.size()));
    lengths += 2;
    // An empty view may carry a null pointer, which memcpy must not be given even for a length of
    // 0.
    if (!e.empty()) std::memcpy(value.data() + text, e.data(), e.size());
    text += e.size();
  }
  return value;
}

// The entries are views into value and are good only while it lives unchanged.
bool DecodeTexts(const std::vector<uint8_t>& value, std::vector<std::string_view>* out) {
  return TextValueEntries(value.data(), value.size(), out) == kOK;
}

TimeDate ReadTime(const uint8_t* p) { return TimeDate{{GetU32(p), GetU32(p + 4)}}; }

// The text of a value for ItemToText; false for a type without a text form or a malformed value.
bool ValueText(const std::vector<uint8_t>& value, char separator, std::string* out) {
  out->clear();
  const uint16_t type = GetU16(value.data());
  const uint8_t* data = value.data() + 2;
  const size_t size = value.size() - 2;
  std::vector<std::string_view> texts;
  switch (type) {
    case kTypeText:
    case kTypeTextList:
      if (!DecodeTexts(value, &texts)) return false;
      for (size_t i = 0; i < texts.size(); ++i) {
        if (i != 0) out->push_back(separator);
        out->append(texts[i]);
      }
      return true;
    case kTypeNumber:
      if (size < 8) return false;
      *out = NumberText(GetF64(data));
      return true;
    case kTypeTime:
      if (size < 8) return false;
      *out = TimeDateText(ReadTime(data));
      return true;
    case kTypeNumberRange:
    case kTypeTimeRange: {
      // A list count, a range count, the list entries (8 bytes each), then the ranges.
      if (size < 4) return false;
      // Only the list entries become text; the ranges behind them are passed over. The entries
      // start after the two count words, so a count of 3 needs 4 + 24 = 28 bytes of data.
      const uint16_t count = GetU16(data);
      if (4 + static_cast<size_t>(count) * 8 > size) return false;
      for (uint16_t i = 0; i < count; ++i) {
        if (i != 0) out->push_back(separator);
        const uint8_t* p = data + 4 + static_cast<size_t>(i) * 8;
        out->append(type == kTypeNumberRange ? NumberText(GetF64(p)) : TimeDateText(ReadTime(p)));
      }
      return true;
    }
    // WalkRecords hands each record to the routine. Signature 0xFF85 adds the bytes after the
    // record's first eight. Signature 0x0081 adds a separator, but only once some text has come,
    // so the result does not begin with one. Other records add nothing.
    case kTypeRichText: {
      struct Ctx {
        std::string* Out;
        char Separator;
      } ctx{out, separator};
      auto routine = [](const uint8_t* record, uint16_t signature, uint32_t length, void* c) -> Status {
        auto* x = static_cast<Ctx*>(c);
        if (signature == 0xFF85 && length >= 8)
          x->Out->append(reinterpret_cast<const char*>(record) + 8, length - 8);
        else if (signature == 0x0081 && !x->Out->empty())
          x->Out->push_back(x->Separator);
        return kOK;
      };
      return WalkRecords(value.data(), value.size(), routine, &ctx) == kOK;
    }
    default:
      return false;
  }
}

// Lets the readers of a named item tell a bad handle from a missing item: null comes with the
// status to answer. To be called under the lock, which must be held as long as the item is used.
const Item* FirstItemChecked(NoteHandle note, std::string_view name, Status* st) {
  OpenNote* n = FindNote(note);
  if (n == nullptr) {
    *st = kErrBadHandle;
    return nullptr;
  }
  const Item* it = FirstOfName(n->Data, name);
  *st = it == nullptr ? kErrNoSuchItem : kOK;
  return it;
}

// ----- design look-ups -------------------------------------------------------------------------

bool TitleMatches(const NoteData& note, std::string_view name) {
  // An entry of the title may hold several names parted by '|', and each one counts: "Main|Start"
  // is found by "main" and by "START", but not by "Main|Start".
  const Item* title = FirstOfName(note, kTitleItemName);
  if (title == nullptr) return false;
  std::vector<std::string_view> entries;
  if (!DecodeTexts(Whole(*title), &entries)) return false;
  for (auto entry : entries) {
    size_t start = 0;
    // The test includes equality so that an empty entry, or a bar at the end, still yields one
    // empty piece. After the last piece start is one beyond the size and the loop ends.
    while (start <= entry.size()) {
      size_t bar = entry.find('|', start);
      if (bar == std::string_view::npos) bar = entry.size();
      if (EqualNoCase(entry.substr(start, bar - start), name)) return true;
      start = bar + 1;
    }
  }
  return false;
}

// A flags item that is missing or holds no text counts as having no flags, so such a note can
// still match a pattern that only forbids some.
std::string DesignFlags(const NoteData& note) {
  const Item* flags = FirstOfName(note, kFlagsItemName);
  std::vector<std::string_view> entries;
  if (flags == nullptr || !DecodeTexts(Whole(*flags), &entries) || entries.empty()) return {};
  return std::string(entries[0]);
}

// ----- attachments -----------------------------------------------------------------------------

// The bytes of the attachment at an item position, copied out under the lock.
Status AttachmentBytes(NoteHandle note, BlockId item, std::vector<uint8_t>* bytes) {
  // The bytes are handed out as a copy so that the callers can write files and run routines
  // without the lock, untouched by later writes to the object.
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  if (item.Pool != note) return kErrBadHandle;
  const int i = IndexOfBlock(n, item.Block);
  if (i < 0 || item.Block == 0) return kErrBadHandle;
  const Item& it = *n->Data.Items[static_cast<size_t>(i)];
  FileObject fo{};
  if (ValueType(it) != kTypeObject) return kErrBadArgument;
  const std::vector<uint8_t>& value = Whole(it);
  if (!ReadFileObject(value.data() + 2, value.size() - 2, &fo)) return kErrBadArgument;
  // The bytes belong to the database and not to the note, so a note whose database handle has been
  // closed cannot give its attachments.
  Database* db = DbOfNote(n);
  if (db == nullptr) return kErrBadHandle;
  auto obj = db->Objects.find(fo.ObjectId);
  if (obj == db->Objects.end()) return kErrNoSuchObject;
  *bytes = obj->second.Bytes;
  return kOK;
}

}  // namespace

// ===== identifiers ==============================================================================

bool SameUnid(const UniversalNoteId& a, const UniversalNoteId& b) {
  return a.File[0] == b.File[0] && a.File[1] == b.File[1] && a.Note.Innards[0] == b.Note.Innards[0] &&
         a.Note.Innards[1] == b.Note.Innards[1];
}

// ===== databases ================================================================================

Status DbCreate(std::string_view path, std::string_view title) {
  if (Status st = CheckPath(path)) return st;
  std::lock_guard lock(g_mutex);
  // The key decides what counts as the same database: a path that differs only in case or slashes
  // from an existing one is refused.
  const std::string key = PathKey(path);
  if (g_databases.count(key) != 0) return kErrDatabaseExists;
  auto db = std::make_shared<Database>();
  db->Path = SlashPath(path);
  // A title that is too long is cut here, whereas DbSetTitle refuses it.
  db->Title = std::string(title.substr(0, kMaxTitle));
  db->ReplicaId.Innards[0] = ++g_unique;
  db->ReplicaId.Innards[1] = 0x02000000u;
  g_databases.emplace(key, std::move(db));
  return kOK;
}

// Each open gives a new handle to the same Database, and each handle has to be closed for itself.
Status DbOpen(std::string_view path, DbHandle* db) {
  if (db == nullptr) return kErrBadArgument;
  *db = 0;
  if (Status st = CheckPath(path)) return st;
  if (ShouldFail(FaultPoint::DbOpen)) return kErrInjected;
  std::lock_guard lock(g_mutex);
  auto it = g_databases.find(PathKey(path));
  if (it == g_databases.end()) return kErrNoSuchDatabase;
  const DbHandle h = g_nextHandle++;
  g_dbHandles.emplace(h, it->second);
  *db = h;
  return kOK;
}

// Notes opened through the handle stay open and keep the database in memory, but DbOfNote refuses
// them from now on, so they can no longer be saved.
Status DbClose(DbHandle db) {
  std::lock_guard lock(g_mutex);
  if (FindDb(db) == nullptr) return kErrBadHandle;
  g_dbHandles.erase(db);
  return kOK;
}

// Takes only the path out of the table. Handles already open go on working with the database they
// hold, and the path is free for DbCreate at once.
Status DbDelete(std::string_view path) {
  std::lock_guard lock(g_mutex);
  return g_databases.erase(PathKey(path)) != 0 ? kOK : kErrNoSuchDatabase;
}

bool DbExists(std::string_view path) {
  std::lock_guard lock(g_mutex);
  return g_databases.count(PathKey(path)) != 0;
}

Status DbListPaths(std::vector<std::string>* paths) {
  if (paths == nullptr) return kErrBadArgument;
  std::lock_guard lock(g_mutex);
  try {
    paths->clear();
    // The paths are given as they were written at creation, but in the order of their keys.
    for (const auto& [key, db] : g_databases) paths->push_back(db->Path);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  return kOK;
}

Status DbGetPath(DbHandle db, char* buf, size_t cap, size_t* len) {
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  return CopyOut(d->Path, buf, cap, len);
}

Status DbGetTitle(DbHandle db, char* buf, size_t cap, size_t* len) {
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  return CopyOut(d->Title, buf, cap, len);
}

Status DbSetTitle(DbHandle db, std::string_view title) {
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  if (title.size() > kMaxTitle) return kErrBadArgument;
  d->Title = std::string(title);
  return kOK;
}

Status DbGetReplicaId(DbHandle db, TimeDate* replicaId) {
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  if (replicaId == nullptr) return kErrBadArgument;
  *replicaId = d->ReplicaId;
  return kOK;
}

Status DbNewOriginatorId(DbHandle db, OriginatorId* oid) {
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  if (oid == nullptr) return kErrBadArgument;
  *oid = NewOid(*d);
  return kOK;
}

Status DbNoteIds(DbHandle db, uint16_t classMask, std::vector<NoteId>* ids) {
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  if (ids == nullptr) return kErrBadArgument;
  ids->clear();
  // The default flag is masked out, so a note is chosen by its kind alone: a default view is
  // listed when the view class is asked for, and a mask of nothing but the flag lists no note.
  for (const auto& [id, note] : d->Notes)
    if ((note.Class & ~kNoteClassDefault & classMask) != 0) ids->push_back(id);
  return kOK;
}

Status NetPathConstruct(std::string_view server, std::string_view path, char* buf, size_t cap) {
  if (buf == nullptr || cap == 0) return kErrBadArgument;
  // Emptied first, so that each refusal below leaves an empty text in the buffer.
  buf[0] = '\0';
  if (ShouldFail(FaultPoint::NetPath)) return kErrInjected;
  std::string full;
  if (!server.empty()) {
    full.append(server);
    full.append("!!");
  }
  full.append(path);
  // "srv" and "a.nsf" give "srv!!a.nsf", 10 characters, which needs a capacity of 11. A path that
  // does not fit is refused as a whole, so CopyCut has nothing to cut.
  if (full.size() > kMaxPath || full.size() + 1 > cap) return kErrPathTooLong;
  CopyCut(full, buf, cap);
  return kOK;
}

// ===== notes ====================================================================================

Status NoteCreate(DbHandle db, NoteHandle* note) {
  if (note == nullptr) return kErrBadArgument;
  *note = 0;
  std::lock_guard lock(g_mutex);
  if (FindDb(db) == nullptr) return kErrBadHandle;
  auto n = std::make_unique<OpenNote>();
  // FindDb has just found this handle. For an unknown one the brackets would enter a null database
  // in the table.
  n->Db = g_dbHandles[db];
  n->DbHandleValue = db;
  *note = AddOpenNote(std::move(n));
  return kOK;
}

namespace {

// The common part of the opens. The way to find the note comes as a function with an untyped key,
// which has to point to what that function reads: a NoteId for FindById, a UniversalNoteId for
// FindByUnid. It runs under the lock.
Status OpenStored(DbHandle db, const NoteData* (*find)(Database&, const void*), const void* key, uint32_t flags,
                  bool extended, NoteHandle* note) {
  if (note == nullptr) return kErrBadArgument;
  *note = 0;
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  if (ShouldFail(FaultPoint::NoteOpen)) return kErrInjected;
  const NoteData* stored = find(*d, key);
  if (stored == nullptr) return kErrNoSuchNote;
  auto n = std::make_unique<OpenNote>();
  n->Db = g_dbHandles[db];
  n->DbHandleValue = db;
  n->Data = CopyNote(*stored);
  n->OpenFlags = flags;
  n->Extended = extended;
  // NoteUpdate compares this with the stored sequence to learn whether another handle has saved
  // the note in between.
  n->BaseSequence = stored->Oid.Sequence;
  *note = AddOpenNote(std::move(n));
  return kOK;
}

const NoteData* FindById(Database& d, const void* key) {
  const NoteId id = *static_cast<const NoteId*>(key);
  // The special id stands for whichever note is the default view: the first one whose class is
  // exactly view plus the default flag. No note is stored under the id itself when NoteUpdate
  // chooses the number.
  if (id == kDefaultViewNoteId) {
    for (const auto& [noteId, note] : d.Notes)
      if (note.Class == (kNoteClassView | kNoteClassDefault)) return &note;
    return nullptr;
  }
  auto it = d.Notes.find(id);
  return it == d.Notes.end() ? nullptr : &it->second;
}

// There is no index by universal id. The notes are gone through in id order and the first match is
// answered.
const NoteData* FindByUnid(Database& d, const void* key) {
  const auto& unid = *static_cast<const UniversalNoteId*>(key);
  for (const auto& [id, note] : d.Notes)
    if (SameUnid(UnidOf(note.Oid), unid)) return &note;
  return nullptr;
}

}  // namespace

Status NoteOpen(DbHandle db, NoteId id, uint16_t flags, NoteHandle* note) {
  return OpenStored(db, &FindById, &id, flags, false, note);
}

Status NoteOpenExtended(DbHandle db, NoteId id, uint32_t flags, NoteHandle* note) {
  return OpenStored(db, &FindById, &id, flags, true, note);
}

Status NoteOpenByUnid(DbHandle db, const UniversalNoteId& unid, uint16_t flags, NoteHandle* note) {
  return OpenStored(db, &FindByUnid, &unid, flags, false, note);
}

Status NoteGetOpenFlags(NoteHandle note, uint32_t* flags, bool* extended) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  if (flags != nullptr) *flags = n->OpenFlags;
  if (extended != nullptr) *extended = n->Extended;
  return kOK;
}

namespace {
void FreeDroppedObjects(Database* d, std::vector<uint32_t> dropped);
std::vector<uint32_t> ObjectIdsOf(const NoteData& note);
}  // namespace

Status NoteClose(NoteHandle note) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  // Erasing the handle destroys the OpenNote, which may be the last holder of the database; this
  // pointer keeps it alive until the objects have been looked at.
  const DbPtr db = n->Db;
  std::vector<uint32_t> named = ObjectIdsOf(n->Data);
  // The note has to leave the table before FreeDroppedObjects looks through it, or it would still
  // count as naming its own objects. An attachment that was added but not saved gives its bytes
  // back this way.
  g_noteHandles.erase(note);
  if (db != nullptr) FreeDroppedObjects(db.get(), std::move(named));
  return kOK;
}

namespace {

// The ids of the database objects the items name (attachments' file objects).
std::vector<uint32_t> ObjectIdsOf(const NoteData& note) {
  std::vector<uint32_t> ids;
  for (const auto& it : note.Items) {
    FileObject fo{};
    // Any item of the object type counts, whatever its name is; one whose data are too short for a
    // FileObject is passed over.
    if (it->Value.size() < 2 || ValueType(*it) != kTypeObject) continue;
    const std::vector<uint8_t>& value = Whole(*it);
    if (ReadFileObject(value.data() + 2, value.size() - 2, &fo)) ids.push_back(fo.ObjectId);
  }
  return ids;
}

// Frees the objects a stored note named before it was replaced or deleted, where no stored note and no
// open note of the database names them any more: an attachment removed from a note and saved gives
// its bytes back, while a copy, another note or an unsaved handle that still holds it keeps them.
void FreeDroppedObjects(Database* d, std::vector<uint32_t> dropped) {
  if (dropped.empty()) return;
  // Sorted so that ids can be found by binary search; taking entries out keeps the order. Ids that
  // a note still names leave the list and the rest are freed: with 3 and 7 dropped and a stored
  // note naming 7, only object 3 goes.
  std::sort(dropped.begin(), dropped.end());
  auto drop = [&](const NoteData& note) {
    for (uint32_t id : ObjectIdsOf(note)) {
      const auto at = std::lower_bound(dropped.begin(), dropped.end(), id);
      if (at != dropped.end() && *at == id) dropped.erase(at);
    }
  };
  for (const auto& [id, note] : d->Notes) drop(note);
  // Open notes are matched by their database and not by their database handle, so a note whose
  // handle was closed still keeps its objects.
  for (const auto& [handle, open] : g_noteHandles)
    if (open->Db.get() == d) drop(open->Data);
  for (uint32_t id : dropped) d->Objects.erase(id);
}

}  // namespace

// Settles the id, then the originator id and its sequence, stores a copy and last looks for
// objects to free. The refusals all come before the open note or the database is changed.
Status NoteUpdate(NoteHandle note, uint16_t flags) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  Database* d = DbOfNote(n);
  if (d == nullptr) return kErrBadHandle;
  if (ShouldFail(FaultPoint::NoteUpdate)) return kErrInjected;
  NoteData& data = n->Data;
  uint32_t sequence = data.Oid.Sequence;
  if (data.Id != 0) {
    auto stored = d->Notes.find(data.Id);
    if (stored != d->Notes.end()) {
      // BaseSequence is compared and not the sequence in the originator id, which a caller may
      // have set. With two handles opened at sequence 3, the first save stores 4; the second
      // handle then finds 4 against its 3 and gets kErrConflict.
      if ((flags & kUpdateForce) == 0 && stored->second.Oid.Sequence != n->BaseSequence) return kErrConflict;
      // A forced save still has to go beyond what is stored: 3 in this note and 5 in the database
      // give 6.
      sequence = std::max(sequence, stored->second.Oid.Sequence);
    }
  } else if (const UniversalNoteId unid = UnidOf(data.Oid);
             const NoteData* same = IsEmptyOid(data.Oid) ? nullptr : FindByUnid(*d, &unid)) {
    // A new note that carries a universal id the database already holds replaces that note: one id,
    // one note, as a replica update would have it (a held copy saved twice stays one copy).
    data.Id = same->Id;
    sequence = std::max(sequence, same->Oid.Sequence);
  } else {
    // The default view's special id is never a stored note's.
    if (d->NextNoteId == kDefaultViewNoteId) d->NextNoteId += 4;
    data.Id = d->NextNoteId;
    d->NextNoteId += 4;
  }
  // For an id that a caller set. If the next id is 8 and the note has 10, the next becomes (10 &
  // ~3) + 4 = 12, so later notes do not run into it and ids handed out stay multiples of 4.
  if (data.Id >= d->NextNoteId) d->NextNoteId = (data.Id & ~3u) + 4;
  if (IsEmptyOid(data.Oid)) data.Oid = NewOid(*d);
  const TimeDate now = Now();
  data.Oid.Sequence = sequence + 1;
  data.Oid.SequenceTime = now;
  data.Modified = now;
  // Has to be read from the old stored note before the new one takes its place. The search
  // afterwards sees the new one, so that objects named by both are kept.
  std::vector<uint32_t> before;
  if (const auto stored = d->Notes.find(data.Id); stored != d->Notes.end()) before = ObjectIdsOf(stored->second);
  d->Notes[data.Id] = CopyNote(data);
  FreeDroppedObjects(d, std::move(before));
  // The handle is level with the stored note again and can save once more without force.
  n->BaseSequence = data.Oid.Sequence;
  return kOK;
}

Status NoteCopy(NoteHandle note, NoteHandle* copy) {
  if (copy == nullptr) return kErrBadArgument;
  *copy = 0;
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  if (ShouldFail(FaultPoint::NoteCopy)) return kErrInjected;
  // The copy keeps id, originator id and base sequence, so saving the copy of a stored note saves
  // that same note. Once one of the two handles has saved, the other gets kErrConflict unless it
  // forces. Open flags, blocks and locks do not come along.
  auto c = std::make_unique<OpenNote>();
  c->Db = n->Db;
  c->DbHandleValue = n->DbHandleValue;
  c->Data = CopyNote(n->Data);
  c->Decrypted = n->Decrypted;
  c->BaseSequence = n->BaseSequence;
  *copy = AddOpenNote(std::move(c));
  return kOK;
}

// Open handles of the note keep their own copies. If one of them is saved later, NoteUpdate finds
// nothing stored under the id and puts the note back under it.
Status NoteDelete(DbHandle db, NoteId id, uint16_t /*flags*/) {
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  const auto stored = d->Notes.find(id);
  if (stored == d->Notes.end()) return kErrNoSuchNote;
  std::vector<uint32_t> before = ObjectIdsOf(stored->second);
  d->Notes.erase(stored);
  FreeDroppedObjects(d, std::move(before));
  return kOK;
}

namespace {

// The length has to fit the three digits that ProfilePrefix writes.
constexpr size_t kMaxProfileName = 999;

// "$profile_" + the name's length in three digits + the name in lower case + "_": what every note of
// the profile begins its "$Name" with.
std::string ProfilePrefix(std::string_view profileName) {
  // "Prefs" gives "$profile_005prefs_". The length keeps names with underscores apart: profile "a"
  // with user "b_c" and profile "a_b" with user "c" would otherwise both read "a_b_c".
  char length[4] = {};
  std::snprintf(length, sizeof length, "%03u", static_cast<unsigned>(profileName.size()));
  std::string prefix = "$profile_";
  prefix += length;
  for (char c : profileName) prefix += LowerAscii(c);
  prefix += '_';
  return prefix;
}

// Whether the stored note is a note of the profile (of that user, unless anyUser).
bool IsProfileNote(const NoteData& note, std::string_view prefix, std::string_view userName, bool anyUser) {
  const Item* name = FirstOfName(note, kProfileNameItem);
  std::vector<std::string_view> entries;
  if (name == nullptr || !DecodeTexts(Whole(*name), &entries) || entries.empty()) return false;
  const std::string_view text = entries[0];
  if (text.size() < prefix.size() || !EqualNoCase(text.substr(0, prefix.size()), prefix)) return false;
  // What follows the prefix is the whole user name, so an empty userName matches only the note
  // that was made for no user, unless anyUser is set.
  return anyUser || EqualNoCase(text.substr(prefix.size()), userName);
}

Status CheckProfileName(std::string_view profileName) {
  return profileName.empty() || profileName.size() > kMaxProfileName ? kErrBadArgument : kOK;
}

}  // namespace

// Answers the id of the note that is already there, or makes a new one, saves it and closes it
// again. Either way the status is kOK and no handle is left open.
Status ProfileCreate(DbHandle db, std::string_view profileName, std::string_view userName, NoteId* id) {
  if (id != nullptr) *id = 0;
  if (Status st = CheckProfileName(profileName); st != kOK) return st;
  const std::string prefix = ProfilePrefix(profileName);
  {
    // The lock ends with this block, because the calls below take it themselves and a std::mutex
    // cannot be taken twice by one thread.
    std::lock_guard lock(g_mutex);
    Database* d = FindDb(db);
    if (d == nullptr) return kErrBadHandle;
    for (const auto& [noteId, note] : d->Notes) {
      if (!IsProfileNote(note, prefix, userName, false)) continue;
      if (id != nullptr) *id = noteId;
      return kOK;
    }
  }
  NoteHandle note = 0;
  Status st = NoteCreate(db, &note);
  if (st != kOK) return st;
  st = ItemSetText(note, kProfileNameItem, prefix + std::string(userName));
  if (st == kOK) st = NoteUpdate(note, kUpdateForce);
  if (st == kOK && id != nullptr) st = NoteGetId(note, id);
  // Reached on failure as well, so that the handle does not stay open when setting the item or
  // saving went wrong.
  NoteClose(note);
  return st;
}

// With an empty userName the notes of all users of the profile go; otherwise only that user's.
Status ProfileDelete(DbHandle db, std::string_view profileName, std::string_view userName) {
  if (Status st = CheckProfileName(profileName); st != kOK) return st;
  const std::string prefix = ProfilePrefix(profileName);
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  const size_t removed =
      std::erase_if(d->Notes, [&](const auto& entry) { return IsProfileNote(entry.second, prefix, userName, userName.empty()); });
  return removed != 0 ? kOK : kErrNoSuchNote;
}

namespace {

// 0 stands for an unknown member. Both callers refuse it before they copy anything.
size_t MemberSize(uint16_t member) {
  switch (member) {
    case kNoteMemberDatabase: return sizeof(DbHandle);
    case kNoteMemberId: return sizeof(NoteId);
    case kNoteMemberOriginatorId: return sizeof(OriginatorId);
    case kNoteMemberClass: return sizeof(uint16_t);
    case kNoteMemberModified: return sizeof(TimeDate);
    default: return 0;
  }
}

}  // namespace

Status NoteGetInfo(NoteHandle note, uint16_t member, void* out, size_t outSize) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  const size_t size = MemberSize(member);
  if (size == 0 || out == nullptr || outSize < size) return kErrBadArgument;
  switch (member) {
    case kNoteMemberDatabase: std::memcpy(out, &n->DbHandleValue, size); break;
    case kNoteMemberId: std::memcpy(out, &n->Data.Id, size); break;
    case kNoteMemberOriginatorId: std::memcpy(out, &n->Data.Oid, size); break;
    case kNoteMemberClass: std::memcpy(out, &n->Data.Class, size); break;
    case kNoteMemberModified: std::memcpy(out, &n->Data.Modified, size); break;
    default: break;
  }
  return kOK;
}

// Changes the open note only; the database sees it at the next NoteUpdate. The size has to match
// exactly here, while NoteGetInfo accepts any buffer that is large enough.
Status NoteSetInfo(NoteHandle note, uint16_t member, const void* in, size_t inSize) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  const size_t size = MemberSize(member);
  if (size == 0 || in == nullptr || inSize != size) return kErrBadArgument;
  switch (member) {
    case kNoteMemberId: std::memcpy(&n->Data.Id, in, size); break;
    case kNoteMemberOriginatorId: std::memcpy(&n->Data.Oid, in, size); break;
    case kNoteMemberClass: std::memcpy(&n->Data.Class, in, size); break;
    default: return kErrBadArgument;  // database and modified time are read only
  }
  return kOK;
}

// A null pointer goes in with size 0 and is refused by NoteGetInfo, so this wrapper and those like
// it need no test of their own.
Status NoteGetDatabase(NoteHandle note, DbHandle* db) {
  return NoteGetInfo(note, kNoteMemberDatabase, db, db == nullptr ? 0 : sizeof *db);
}
Status NoteGetId(NoteHandle note, NoteId* id) { return NoteGetInfo(note, kNoteMemberId, id, id == nullptr ? 0 : sizeof *id); }
Status NoteSetId(NoteHandle note, NoteId id) { return NoteSetInfo(note, kNoteMemberId, &id, sizeof id); }
Status NoteGetOriginatorId(NoteHandle note, OriginatorId* oid) {
  return NoteGetInfo(note, kNoteMemberOriginatorId, oid, oid == nullptr ? 0 : sizeof *oid);
}
Status NoteSetOriginatorId(NoteHandle note, const OriginatorId& oid) {
  return NoteSetInfo(note, kNoteMemberOriginatorId, &oid, sizeof oid);
}
Status NoteGetUnid(NoteHandle note, UniversalNoteId* unid) {
  if (unid == nullptr) return kErrBadArgument;
  OriginatorId oid{};
  const Status st = NoteGetOriginatorId(note, &oid);
  if (st == kOK) *unid = UnidOf(oid);
  return st;
}
Status NoteGetClass(NoteHandle note, uint16_t* noteClass) {
  return NoteGetInfo(note, kNoteMemberClass, noteClass, noteClass == nullptr ? 0 : sizeof *noteClass);
}
Status NoteSetClass(NoteHandle note, uint16_t noteClass) {
  return NoteSetInfo(note, kNoteMemberClass, &noteClass, sizeof noteClass);
}

// Sets the sealed state, whether it can be decrypted, and the key on the open note. The items are
// left as they are, and the next NoteUpdate carries the state into the stored note.
Status NoteSeal(NoteHandle note, const AttachmentKey& key, bool decryptable) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  n->Data.Sealed = true;
  n->Data.Decryptable = decryptable;
  std::memcpy(n->Data.Key, key, sizeof n->Data.Key);
  n->Decrypted = false;
  return kOK;
}

Status NoteSignedOrSealed(NoteHandle note, bool* isSigned, bool* isSealed) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  if (isSigned != nullptr) *isSigned = false;
  if (isSealed != nullptr) *isSealed = n->Data.Sealed;
  return kOK;
}

// A note that is not sealed is told apart from one that is sealed but cannot be decrypted. The
// key, which may be null when not wanted, is written only on success.
Status NoteDecrypt(NoteHandle note, uint16_t /*flags*/, AttachmentKey* key) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  if (ShouldFail(FaultPoint::NoteDecrypt)) return kErrInjected;
  if (!n->Data.Sealed) return kErrNotSealed;
  if (!n->Data.Decryptable) return kErrCannotDecrypt;
  n->Decrypted = true;
  if (key != nullptr) std::memcpy(*key, n->Data.Key, sizeof n->Data.Key);
  return kOK;
}

// The note is not changed: the handle is checked and the call counted for DesignStepCounts.
// DesignNoteRegister does the same with its own count.
Status NoteDesignPrepare(NoteHandle note) {
  std::lock_guard lock(g_mutex);
  if (FindNote(note) == nullptr) return kErrBadHandle;
  ++g_designPrepared;
  return kOK;
}

Status DesignNoteRegister(DbHandle db, NoteHandle note, uint32_t /*flags*/) {
  std::lock_guard lock(g_mutex);
  if (FindDb(db) == nullptr || FindNote(note) == nullptr) return kErrBadHandle;
  if (ShouldFail(FaultPoint::DesignRegister)) return kErrInjected;
  ++g_designRegistered;
  return kOK;
}

void DesignStepCounts(unsigned* prepared, unsigned* registered) {
  std::lock_guard lock(g_mutex);
  if (prepared != nullptr) *prepared = g_designPrepared;
  if (registered != nullptr) *registered = g_designRegistered;
}

// ===== design look-ups ==========================================================================

bool DesignPatternMatches(std::string_view pattern, std::string_view flags) {
  const auto has = [&](char c) { return flags.find(c) != std::string_view::npos; };
  if (pattern.empty() || pattern == "*") return true;
  // "(+ab-c" asks for a or b and forbids c. Flags "b" match; "bc" fail on reaching c; "x" fail at
  // the end, because something was listed after '+' and none of it was found. Characters before
  // any sign are all required.
  if (pattern[0] == '(') {
    // Grouped form: '+' any of, '-' none of, '*' all of the characters that follow.
    char mode = '*';
    bool anyListed = false, anyFound = false;
    for (char c : pattern.substr(1)) {
      if (c == '+' || c == '-' || c == '*') {
        mode = c;
      } else if (mode == '+') {
        anyListed = true;
        anyFound = anyFound || has(c);
      } else if (mode == '-') {
        if (has(c)) return false;
      } else if (!has(c)) {
        return false;
      }
    }
    // Whether one of the '+' characters is there can be told only after the last of them, while
    // '-' and '*' fail at the first wrong character. With none listed there is nothing to find.
    return !anyListed || anyFound;
  }
  // Simple form: '+' must have each character that follows, '-' must have none of them.
  char mode = '+';
  // "+a-b" matches flags "a" but not "ab". The mode starts as '+', so a pattern without signs,
  // such as "ab", asks for both characters.
  for (char c : pattern) {
    if (c == '+' || c == '-') {
      mode = c;
    } else if ((mode == '+') != has(c)) {
      return false;
    }
  }
  return true;
}

Status DesignFindByName(DbHandle db, std::string_view name, uint16_t noteClass, std::string_view pattern,
                        NoteId* id) {
  if (id == nullptr) return kErrBadArgument;
  *id = 0;
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  if (ShouldFail(FaultPoint::DesignLookup)) return kErrInjected;
  // The default flag is left out on both sides, so a default view is found when the view class is
  // asked for.
  const uint16_t wanted = noteClass & ~kNoteClassDefault;
  // The lowest id that passes the class, title and flags tests is answered.
  for (const auto& [noteId, note] : d->Notes) {
    if ((note.Class & ~kNoteClassDefault) != wanted) continue;
    if (!TitleMatches(note, name)) continue;
    if (!DesignPatternMatches(pattern, DesignFlags(note))) continue;
    *id = noteId;
    return kOK;
  }
  return kErrNotFound;
}

// ===== items ====================================================================================

Status ItemInfoFirst(NoteHandle note, std::string_view name, ItemInfo* info) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  const Item* it = FirstOfName(n->Data, name);
  if (it == nullptr) return kErrNoSuchItem;
  FillInfo(note, *it, info);
  return kOK;
}

// Goes on behind the previous item, which has to be in the note still. Once it is deleted its
// block finds nothing and the answer is kErrBadHandle, so a caller that deletes while walking must
// fetch the next item before deleting the present one.
Status ItemInfoNext(NoteHandle note, BlockId previous, std::string_view name, ItemInfo* info) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  const int start = previous.Pool == note && previous.Block != 0 ? IndexOfBlock(n, previous.Block) : -1;
  if (start < 0) return kErrBadHandle;
  for (size_t i = static_cast<size_t>(start) + 1; i < n->Data.Items.size(); ++i) {
    const Item& it = *n->Data.Items[i];
    ++g_itemsExamined;
    if (EqualNoCase(it.Name, name)) {
      FillInfo(note, it, info);
      return kOK;
    }
  }
  return kErrNoSuchItem;
}

Status ItemInfoAt(NoteHandle note, size_t index, ItemInfo* info, char* nameBuf, size_t nameCap) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  if (index >= n->Data.Items.size()) return kErrNoSuchItem;
  const Item& it = *n->Data.Items[index];
  FillInfo(note, it, info);
  // The info has been filled by now, so it is valid even when a name buffer that is too small
  // makes this answer an error.
  if (nameBuf != nullptr) return CopyOut(it.Name, nameBuf, nameCap, nullptr);
  return kOK;
}

size_t ItemCount(NoteHandle note) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  return n == nullptr ? 0 : n->Data.Items.size();
}

bool ItemIsPresent(NoteHandle note, std::string_view name) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  return n != nullptr && FirstOfName(n->Data, name) != nullptr;
}

// Gives the address of the value with its data-type word first. It holds until the lock is
// released, since a locked item is neither deleted nor given another value; closing the note ends
// it whatever the locks.
uint8_t* LockValue(BlockId value) {
  std::lock_guard lock(g_mutex);
  Item* it = ItemAt(value);
  if (it == nullptr) return nullptr;
  // The caller may change the bytes in place: a shared value becomes the note's own first.
  try {
    Whole(*it);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Counted only when the copy has worked, so a lock that answered null needs no unlock.
  ++it->Locks;
  return it->Value.data();
}

// Unlike LockValue this points behind the data-type word and copies nothing: shared data are
// answered where they lie, which is why they may only be read. If another call copies the value
// into the note meanwhile, the item's Owner keeps these bytes alive.
const uint8_t* LockValueData(BlockId value, uint32_t* dataLength) {
  if (dataLength != nullptr) *dataLength = 0;
  std::lock_guard lock(g_mutex);
  Item* it = ItemAt(value);
  if (it == nullptr) return nullptr;
  ++it->Locks;
  if (dataLength != nullptr) *dataLength = static_cast<uint32_t>(ValueSize(*it) - 2);
  return it->Shared != nullptr ? it->Shared : it->Value.data() + 2;
}

// Copies into the notes every value that still lies in the owner's bytes, in open and in stored
// notes. The owner is known by its address. The items go on holding their reference to it after
// the copy.
Status ItemsOwnShared(const void* owner) {
  if (owner == nullptr) return kErrBadArgument;
  std::lock_guard lock(g_mutex);
  auto own = [owner](const std::vector<ItemPtr>& items) {
    for (const ItemPtr& it : items)
      if (it->Shared != nullptr && it->Owner.get() == owner) Whole(*it);
  };
  try {
    // One database can be reached from several open notes and from the path table; it is gone
    // through only once.
    std::set<const Database*> seen;
    auto ownStored = [&own, &seen](const Database& db) {
      if (!seen.insert(&db).second) return;
      for (const auto& [id, note] : db.Notes) own(note.Items);
    };
    // A database removed from memory still holds its notes while a note opened from it is open.
    for (const auto& [handle, note] : g_noteHandles) {
      own(note->Data.Items);
      if (note->Db != nullptr) ownStored(*note->Db);
    }
    for (const auto& [key, db] : g_databases) ownStored(*db);
  } catch (const std::bad_alloc&) {
    // Values copied before memory ran out stay copied, each of them complete, so that a second
    // call has only the rest to do.
    return kErrNoMemory;
  }
  return kOK;
}

uint64_t SharedBytesCopied() {
  std::lock_guard lock(g_mutex);
  return g_sharedBytesCopied;
}

// False for an item that is not locked as well, so the count cannot fall below zero.
bool UnlockValue(BlockId value) {
  std::lock_guard lock(g_mutex);
  Item* it = ItemAt(value);
  if (it == nullptr || it->Locks == 0) return false;
  --it->Locks;
  return true;
}

Status ItemAppend(NoteHandle note, uint16_t flags, std::string_view name, uint16_t dataType, const void* data,
                  uint32_t dataLength, BlockId* item) {
  if (data == nullptr && dataLength != 0) return kErrBadArgument;
  // Widened before the addition: a dataLength close to the 32-bit limit plus 2 would otherwise
  // wrap to a small number and pass.
  if (static_cast<size_t>(dataLength) + 2 > kMaxItemValue) return kErrItemTooLarge;
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  return AppendValueLocked(note, n, flags, name, MakeValue(dataType, data, dataLength), item);
}

Status ItemAppendShared(NoteHandle note, uint16_t flags, std::string_view name, uint16_t dataType,
                        std::span<const uint8_t> data, std::shared_ptr<const void> owner, BlockId* item) {
  // Empty or null data are refused because a null Shared is the sign of a value that the note
  // owns. The value built below holds the data-type word alone; of the data only address and
  // length are kept, with a share in the owner.
  if (data.data() == nullptr || data.empty() || owner == nullptr) return kErrBadArgument;
  if (data.size() + 2 > kMaxItemValue) return kErrItemTooLarge;
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  return AppendValueLocked(note, n, flags, name, MakeValue(dataType, nullptr, 0), item, data.data(),
                           static_cast<uint32_t>(data.size()), &owner);
}

// The block holds a complete value with its data-type word first, hence the least length of 2.
// Unless the answer is kOK, the block stays with the caller.
Status ItemAppendBlock(NoteHandle note, uint16_t flags, std::string_view name, MemHandle block, uint32_t length,
                       BlockId* item) {
  if (length < 2 || MemSize(MemFamily::Block, block) < length) return kErrBadArgument;
  if (length > kMaxItemValue) return kErrItemTooLarge;
  const auto* data = static_cast<const uint8_t*>(MemLock(MemFamily::Block, block));
  if (data == nullptr) return kErrBadHandle;
  std::vector<uint8_t> value(data, data + length);
  // The bytes are copied and the block unlocked before g_mutex is taken, so the two locks are not
  // held together.
  MemUnlock(MemFamily::Block, block);
  Status st;
  {
    std::lock_guard lock(g_mutex);
    OpenNote* n = FindNote(note);
    st = n == nullptr ? kErrBadHandle : AppendValueLocked(note, n, flags, name, std::move(value), item);
  }
  // The note keeps its own copy; the block passes to it and is released now.
  if (st == kOK) MemFree(MemFamily::Block, block);
  return st;
}

Status ItemCopy(NoteHandle source, BlockId item, NoteHandle target, BlockId* copied) {
  std::lock_guard lock(g_mutex);
  if (FindNote(source) == nullptr || item.Pool != source) return kErrBadHandle;
  const Item* it = ItemAt(item);
  OpenNote* t = FindNote(target);
  if (it == nullptr || t == nullptr) return kErrBadHandle;
  // A copy of the name and value: the target may be the source itself, whose items may move. A
  // shared value stays shared.
  const std::string name = it->Name;
  std::vector<uint8_t> value = it->Value;
  const std::shared_ptr<const void> owner = it->Owner;
  return AppendValueLocked(target, t, it->Flags, name, std::move(value), copied, it->Shared, it->SharedLength,
                           &owner);
}

Status ItemDelete(NoteHandle note, std::string_view name) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  if (ShouldFail(FaultPoint::ItemDelete)) return kErrInjected;
  bool found = false;
  if (Status st = DeleteByNameLocked(n, name, &found)) return st;
  return found ? kOK : kErrNoSuchItem;
}

Status ItemDeleteAt(NoteHandle note, BlockId item) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  const int i = item.Pool == note && item.Block != 0 ? IndexOfBlock(n, item.Block) : -1;
  if (i < 0) return kErrBadHandle;
  if (ShouldFail(FaultPoint::ItemDelete)) return kErrInjected;
  if (n->Data.Items[static_cast<size_t>(i)]->Locks > 0) return kErrLocked;
  n->Data.Items.erase(n->Data.Items.begin() + i);
  n->Positions.erase(item.Block);
  // The items behind have moved up by one, but their positions are not rewritten here. Deleting at
  // 9, 8 and 7 in turn sets this to 9, 8 and 7, and each time the next item asked for lies below
  // it, so that no walk is needed.
  n->StaleFrom = std::min(n->StaleFrom, static_cast<size_t>(i));
  return kOK;
}

// All or nothing: every block is looked up and tested before the first item goes. A block listed
// twice only marks the same place again. The items kept are then closed up in a single pass,
// whatever the number deleted.
Status ItemDeleteEach(NoteHandle note, std::span<const BlockId> items) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  if (items.empty()) return kOK;
  try {
    std::vector<bool> doomed(n->Data.Items.size(), false);
    for (const BlockId& item : items) {
      const int i = item.Pool == note && item.Block != 0 ? IndexOfBlock(n, item.Block) : -1;
      if (i < 0) return kErrBadHandle;
      if (n->Data.Items[static_cast<size_t>(i)]->Locks > 0) return kErrLocked;
      doomed[static_cast<size_t>(i)] = true;
    }
    if (ShouldFail(FaultPoint::ItemDelete)) return kErrInjected;
    size_t kept = 0;
    for (size_t i = 0; i < n->Data.Items.size(); ++i) {
      if (doomed[i]) {
        n->Positions.erase(n->Data.Items[i]->Block);
        continue;
      }
      // Of A, B, C, D with B and D marked, C moves into place 1, which destroys B; the resize to 2
      // then drops what is left behind it, D included.
      if (kept != i) n->Data.Items[kept] = std::move(n->Data.Items[i]);
      ++kept;
    }
    n->Data.Items.resize(kept);
    Reindex(n);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  return kOK;
}

// Allowed on a locked item too, because a lock gives out the address of the value and not of the
// flags.
Status ItemSetFlags(NoteHandle note, BlockId item, uint16_t flags) {
  std::lock_guard lock(g_mutex);
  if (FindNote(note) == nullptr) return kErrBadHandle;
  Item* it = item.Pool == note ? ItemAt(item) : nullptr;
  if (it == nullptr) return kErrBadHandle;
  it->Flags = flags;
  return kOK;
}

Status ItemSetText(NoteHandle note, std::string_view name, std::string_view text) {
  if (text.size() + 2 > kMaxItemValue) return kErrItemTooLarge;
  return SetValue(note, name, MakeValue(kTypeText, text.data(), text.size()));
}

Status ItemSetTextList(NoteHandle note, std::string_view name, std::span<const std::string_view> entries) {
  Status st;
  std::vector<uint8_t> value = EncodeTextList(entries, &st);
  if (st != kOK) return st;
  return SetValue(note, name, std::move(value));
}

Status ItemSetNumber(NoteHandle note, std::string_view name, double number) {
  uint8_t data[8];
  PutF64(data, number);
  return SetValue(note, name, MakeValue(kTypeNumber, data, sizeof data));
}

Status ItemSetTime(NoteHandle note, std::string_view name, const TimeDate& time) {
  uint8_t data[8];
  // Written as two 4-byte words in the layout that ReadTime takes apart.
  PutU32(data, time.Innards[0]);
  PutU32(data + 4, time.Innards[1]);
  return SetValue(note, name, MakeValue(kTypeTime, data, sizeof data));
}

// Works on the first item of the name that holds a text or a text list; others of that name are
// passed over. A plain text becomes a list: "a" with the entry "b" gives {"a", "b"}. Without such
// an item a list of one entry is appended.
Status ItemAppendTextListEntry(NoteHandle note, std::string_view name, std::string_view entry) {
  std::lock_guard lock(g_mutex);
  OpenNote* n = FindNote(note);
  if (n == nullptr) return kErrBadHandle;
  if (Status st = CheckName(name)) return st;
  Item* target = nullptr;
  for (auto& it : n->Data.Items) {
    const uint16_t type = ValueType(*it);
    if (EqualNoCase(it->Name, name) && (type == kTypeText || type == kTypeTextList)) {
      target = it.get();
      break;
    }
  }
  std::vector<std::string_view> entries;
  if (target != nullptr && !DecodeTexts(Whole(*target), &entries)) return kErrBadArgument;
  entries.push_back(entry);
  Status st;
  // The entries are views into the target's present value, so the new one has to be built
  // completely in a buffer of its own before the old one is given up.
  std::vector<uint8_t> value = EncodeTextList(entries, &st);
  if (st != kOK) return st;
  if (target == nullptr) return AppendValueLocked(note, n, kItemSummary, name, std::move(value), nullptr);
  if (target->Locks > 0) return kErrLocked;
  // Changed within the item, so its block, flags and place stay and BlockIds held by callers
  // remain good, unlike after SetValue.
  target->Value = std::move(value);
  target->Shared = nullptr;
  target->SharedLength = 0;
  return kOK;
}

// Answers the first entry of a list, or an empty text for an empty list. A text that does not fit
// is cut and still answered with kOK; *len then is the number of characters written, not the full
// length.
Status ItemGetText(NoteHandle note, std::string_view name, char* buf, size_t cap, size_t* len) {
  if (len != nullptr) *len = 0;
  if (buf == nullptr || cap == 0) return kErrBadArgument;
  buf[0] = '\0';
  std::lock_guard lock(g_mutex);
  Status st;
  const Item* it = FirstItemChecked(note, name, &st);
  if (it == nullptr) return st;
  std::vector<std::string_view> entries;
  if (!DecodeTexts(Whole(*it), &entries)) return kErrBadArgument;
  const size_t n = CopyCut(entries.empty() ? std::string_view{} : entries[0], buf, cap);
  if (len != nullptr) *len = n;
  return kOK;
}

Status ItemGetNumber(NoteHandle note, std::string_view name, double* number) {
  if (number == nullptr) return kErrBadArgument;
  std::lock_guard lock(g_mutex);
  Status st;
  const Item* it = FirstItemChecked(note, name, &st);
  if (it == nullptr) return st;
  // 10 bytes are the data-type word and the 8 bytes of the number.
  if (ValueType(*it) != kTypeNumber || ValueSize(*it) < 10) return kErrBadArgument;
  *number = GetF64(Whole(*it).data() + 2);
  return kOK;
}

Status ItemGetTime(NoteHandle note, std::string_view name, TimeDate* time) {
  if (time == nullptr) return kErrBadArgument;
  std::lock_guard lock(g_mutex);
  Status st;
  const Item* it = FirstItemChecked(note, name, &st);
  if (it == nullptr) return st;
  if (ValueType(*it) != kTypeTime || ValueSize(*it) < 10) return kErrBadArgument;
  *time = ReadTime(Whole(*it).data() + 2);
  return kOK;
}

std::string NumberText(double number) {
  char buf[64];
  // With 15 significant digits 0.1 comes out as "0.1" and not as "0.10000000000000001"; 3.0 gives
  // "3".
  std::snprintf(buf, sizeof buf, "%.15g", number);
  return buf;
}

Status ItemToText(NoteHandle note, std::string_view name, char separator, char* buf, size_t cap, size_t* len) {
  if (len != nullptr) *len = 0;
  if (buf == nullptr || cap == 0) return kErrBadArgument;
  buf[0] = '\0';
  std::string text;
  {
    std::lock_guard lock(g_mutex);
    Status st;
    const Item* it = FirstItemChecked(note, name, &st);
    if (it == nullptr) return st;
    if (!ValueText(Whole(*it), separator, &text)) return kErrNotSupported;
  }
  // The joined text is built in full first and then cut to the buffer, with kOK even when
  // something was lost.
  const size_t n = CopyCut(text, buf, cap);
  if (len != nullptr) *len = n;
  return kOK;
}

// Checks the list as a whole, so that TextListEntry can read it without further tests. The list
// starts with its count word, not with a data-type word. A count of 2 with the lengths 3 and 1
// needs 2 + 4 + 3 + 1 = 10 bytes; more is accepted.
Status TextListCount(const void* list, size_t listLength, uint16_t* count) {
  if (list == nullptr || count == nullptr || listLength < 2) return kErrBadArgument;
  const auto* p = static_cast<const uint8_t*>(list);
  const uint16_t n = GetU16(p);
  size_t need = 2 + 2 * static_cast<size_t>(n);
  // The length words have to lie within the buffer before the loop below reads them.
  if (need > listLength) return kErrBadArgument;
  for (uint16_t i = 0; i < n; ++i) need += GetU16(p + 2 + 2 * static_cast<size_t>(i));
  if (need > listLength) return kErrBadArgument;
  *count = n;
  return kOK;
}

Status TextListEntry(const void* list, size_t listLength, uint16_t index, const char** text, uint16_t* textLength) {
  uint16_t count = 0;
  if (Status st = TextListCount(list, listLength, &count)) return st;
  if (index >= count || text == nullptr || textLength == nullptr) return kErrBadArgument;
  const auto* p = static_cast<const uint8_t*>(list);
  // The texts begin behind the length words. With the lengths 3 and 1, entry 1 starts at 2 + 4 + 3
  // = 9. The text answered points into the list and has no terminator.
  size_t offset = 2 + 2 * static_cast<size_t>(count);
  for (uint16_t i = 0; i < index; ++i) offset += GetU16(p + 2 + 2 * static_cast<size_t>(i));
  *text = reinterpret_cast<const char*>(p + offset);
  *textLength = GetU16(p + 2 + 2 * static_cast<size_t>(index));
  return kOK;
}

// The entries are views into the caller's bytes. A plain text is one entry even when it is empty,
// whereas a text list may give none.
Status TextValueEntries(const void* value, size_t valueLength, std::vector<std::string_view>* entries) {
  if (entries == nullptr) return kErrBadArgument;
  entries->clear();
  if (value == nullptr || valueLength < 2) return kErrBadArgument;
  const auto* p = static_cast<const uint8_t*>(value);
  const uint16_t type = GetU16(p);
  if (type == kTypeText) {
    entries->emplace_back(reinterpret_cast<const char*>(p + 2), valueLength - 2);
    return kOK;
  }
  if (type != kTypeTextList) return kErrBadArgument;
  uint16_t count = 0;
  if (Status st = TextListCount(p + 2, valueLength - 2, &count)) return st;
  for (uint16_t i = 0; i < count; ++i) {
    const char* text = nullptr;
    uint16_t len = 0;
    if (Status st = TextListEntry(p + 2, valueLength - 2, i, &text, &len)) {
      entries->clear();
      return st;
    }
    entries->emplace_back(text, len);
  }
  return kOK;
}

// Goes over the records behind the data-type word. The high byte of a record's first word tells
// its form: 0x00 means a 4-byte length follows, 0xFF a 2-byte length; any other high byte is
// itself the length and the low byte the signature. A first word of 0x0A81 gives signature 0x81
// and length 10.
Status WalkRecords(const void* value, size_t valueLength, RecordRoutine routine, void* context) {
  if (value == nullptr || routine == nullptr || valueLength < 2) return kErrBadArgument;
  const auto* base = static_cast<const uint8_t*>(value);
  size_t pos = 2;
  // pos does not pass valueLength, as the step below is tested first, so the subtraction cannot
  // wrap. A single byte left at the end is ignored.
  while (valueLength - pos >= 2) {
    const uint8_t* record = base + pos;
    const size_t avail = valueLength - pos;
    const uint16_t first = GetU16(record);
    if (first == 0) break;  // zero padding ends the records
    uint16_t signature = first;
    uint32_t length = 0;
    size_t header = 2;
    const uint8_t high = static_cast<uint8_t>(first >> 8);
    if (high == 0x00) {
      header = 6;
      if (avail >= header) length = GetU32(record + 2);
    } else if (high == 0xFF) {
      header = 4;
      if (avail >= header) length = GetU16(record + 2);
    } else {
      signature = first & 0xFF;
      length = high;
    }
    // The length includes the header, so a smaller one is malformed; it could also keep the walk
    // on the spot. A header cut off by the end of the value has left length at 0 and is refused
    // here too.
    if (avail < header || length < header || length > avail) return kErrBadArgument;
    if (Status st = routine(record, signature, length, context)) return st;
    // Records start at even offsets: a length of 5 steps by 6. The last record may lack its fill
    // byte; the step then goes beyond what is left and the walk ends with kOK.
    const size_t step = static_cast<size_t>(length) + (length & 1u);
    if (step >= avail) break;
    pos += step;
  }
  return kOK;
}

// ===== database objects =========================================================================

Status DbObjectAllocate(DbHandle db, uint32_t size, uint16_t objectType, uint32_t* objectId) {
  if (objectId == nullptr) return kErrBadArgument;
  *objectId = 0;
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  if (ShouldFail(FaultPoint::ObjectAllocate)) return kErrInjected;
  if (size > kMaxObjectSize) return kErrNoMemory;
  // No note names the object yet. The clean-up in NoteUpdate, NoteDelete and NoteClose looks only
  // at objects that a note has named, so the caller has to append an item with this id or free the
  // object.
  const uint32_t id = d->NextObjectId++;
  DbObject& obj = d->Objects[id];
  obj.Type = objectType;
  obj.Bytes.assign(size, 0);
  *objectId = id;
  return kOK;
}

Status DbObjectWrite(DbHandle db, uint32_t objectId, uint32_t offset, const void* data, uint32_t length) {
  if (data == nullptr && length != 0) return kErrBadArgument;
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  auto it = d->Objects.find(objectId);
  if (it == d->Objects.end()) return kErrNoSuchObject;
  if (ShouldFail(FaultPoint::ObjectWrite)) return kErrInjected;
  // Added in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits and pass. A
  // write does not make the object longer.
  if (static_cast<uint64_t>(offset) + length > it->second.Bytes.size()) return kErrObjectRange;
  if (length != 0) std::memcpy(it->second.Bytes.data() + offset, data, length);
  return kOK;
}

Status DbObjectRead(DbHandle db, uint32_t objectId, uint32_t offset, uint32_t length, void* buf, size_t cap) {
  if (buf == nullptr && length != 0) return kErrBadArgument;
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  auto it = d->Objects.find(objectId);
  if (it == d->Objects.end()) return kErrNoSuchObject;
  if (ShouldFail(FaultPoint::ObjectRead)) return kErrInjected;
  if (static_cast<uint64_t>(offset) + length > it->second.Bytes.size()) return kErrObjectRange;
  // Tested after the range, so a read beyond the object is answered as that even when the buffer
  // is too small as well.
  if (cap < length) return kErrBufferTooSmall;
  if (length != 0) std::memcpy(buf, it->second.Bytes.data() + offset, length);
  return kOK;
}

Status DbObjectReadBlock(DbHandle db, uint32_t objectId, uint32_t offset, uint32_t length, MemHandle* block) {
  if (block == nullptr) return kErrBadArgument;
  *block = kNullHandle;
  MemHandle h = kNullHandle;
  // A length of 0 still gets a block of one byte, so that success gives a handle in every case. On
  // kOK the block belongs to the caller; on failure it is freed here and *block stays null.
  if (Status st = MemAllocate(MemFamily::Block, kMemTypeMovable, length == 0 ? 1 : length, &h)) return st;
  void* p = MemLock(MemFamily::Block, h);
  const Status st = DbObjectRead(db, objectId, offset, length, p, length);
  MemUnlock(MemFamily::Block, h);
  if (st != kOK) {
    MemFree(MemFamily::Block, h);
    return st;
  }
  *block = h;
  return kOK;
}

Status DbObjectSize(DbHandle db, uint32_t objectId, uint16_t objectType, uint32_t* size) {
  if (size == nullptr) return kErrBadArgument;
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  auto it = d->Objects.find(objectId);
  // An object of another type is answered as if there were none of that number.
  if (it == d->Objects.end() || it->second.Type != objectType) return kErrNoSuchObject;
  *size = static_cast<uint32_t>(it->second.Bytes.size());
  return kOK;
}

// Does not look whether an item still names the object; extracting through such an item then
// answers kErrNoSuchObject.
Status DbObjectFree(DbHandle db, uint32_t objectId) {
  std::lock_guard lock(g_mutex);
  Database* d = FindDb(db);
  if (d == nullptr) return kErrBadHandle;
  return d->Objects.erase(objectId) != 0 ? kOK : kErrNoSuchObject;
}

// ===== attachments ==============================================================================

bool ReadFileObject(const void* src, size_t available, FileObject* out) {
  // Taken apart field by field at fixed offsets, so the layout does not depend on how the compiler
  // pads the struct: the file size lies at 16, the two times at 20 and 28, and the last byte read
  // is at 35. WriteFileObject has to keep to the same offsets.
  if (src == nullptr || out == nullptr || available < kFileObjectSize) return false;
  const auto* p = static_cast<const uint8_t*>(src);
  out->ObjectType = GetU16(p);
  out->ObjectId = GetU32(p + 2);
  out->NameLength = GetU16(p + 6);
  out->HostType = GetU16(p + 8);
  out->CompressionType = GetU16(p + 10);
  out->FileAttributes = GetU16(p + 12);
  out->Flags = GetU16(p + 14);
  out->FileSize = GetU32(p + 16);
  out->Created = ReadTime(p + 20);
  out->Modified = ReadTime(p + 28);
  return true;
}

bool WriteFileObject(const FileObject& in, void* dst, size_t cap) {
  if (dst == nullptr || cap < kFileObjectSize) return false;
  auto* p = static_cast<uint8_t*>(dst);
  PutU16(p, in.ObjectType);
  PutU32(p + 2, in.ObjectId);
  PutU16(p + 6, in.NameLength);
  PutU16(p + 8, in.HostType);
  PutU16(p + 10, in.CompressionType);
  PutU16(p + 12, in.FileAttributes);
  PutU16(p + 14, in.Flags);
  PutU32(p + 16, in.FileSize);
  PutU32(p + 20, in.Created.Innards[0]);
  PutU32(p + 24, in.Created.Innards[1]);
  PutU32(p + 28, in.Modified.Innards[0]);
  PutU32(p + 32, in.Modified.Innards[1]);
  return true;
}

// Makes the object, fills it and then appends the item that names it. Each of these calls takes
// the lock for itself, so it must not be held here. Null data with size 0 make an empty
// attachment.
Status AttachBytes(NoteHandle note, std::string_view storedName, const void* data, uint32_t size,
                   const TimeDate& created, const TimeDate& modified, BlockId* item) {
  // Data-type word, FileObject record and name share one item value, so the name may take only
  // what the limit leaves after the first two.
  if (storedName.empty() || storedName.size() > kMaxItemValue - 2 - kFileObjectSize) return kErrBadArgument;
  if (data == nullptr && size != 0) return kErrBadArgument;
  DbHandle db = 0;
  if (Status st = NoteGetDatabase(note, &db)) return st;
  uint32_t objectId = 0;
  if (Status st = DbObjectAllocate(db, size, kObjectFile, &objectId)) return st;
  Status st = DbObjectWrite(db, objectId, 0, data, size);
  if (st == kOK) {
    FileObject fo{};
    fo.ObjectType = kObjectFile;
    fo.ObjectId = objectId;
    fo.NameLength = static_cast<uint16_t>(storedName.size());
    fo.FileSize = size;
    fo.Created = created;
    fo.Modified = modified;
    std::vector<uint8_t> value(kFileObjectSize + storedName.size());
    WriteFileObject(fo, value.data(), value.size());
    // The name follows the record without a terminator; NameLength says where it ends.
    std::memcpy(value.data() + kFileObjectSize, storedName.data(), storedName.size());
    st = ItemAppend(note, kItemFlagsAttachment, kFileItemName, kTypeObject, value.data(),
                    static_cast<uint32_t>(value.size()), item);
  }
  // Without the item no note would name the object, so it is given back here.
  if (st != kOK) DbObjectFree(db, objectId);
  return st;
}

Status AttachmentNameAt(NoteHandle note, size_t n, char* buf, size_t cap, size_t* len) {
  if (len != nullptr) *len = 0;
  if (buf == nullptr || cap == 0) return kErrBadArgument;
  buf[0] = '\0';
  std::lock_guard lock(g_mutex);
  OpenNote* on = FindNote(note);
  if (on == nullptr) return kErrBadHandle;
  size_t seen = 0;
  for (const ItemPtr& it : on->Data.Items) {
    ++g_itemsExamined;
    if (!EqualNoCase(it->Name, kFileItemName)) continue;
    if (it->Value.size() < 2 || ValueType(*it) != kTypeObject) continue;
    const std::vector<uint8_t>& v = Whole(*it);
    FileObject file{};
    if (!ReadFileObject(v.data() + 2, v.size() - 2, &file)) continue;
    // n counts from 0 over the file items whose record can be read; those passed over above do not
    // move seen on.
    if (seen++ != n) continue;
    // The length in the record is trusted only as far as bytes are there: a larger one is cut to
    // what the value holds.
    const size_t available = v.size() - 2 - kFileObjectSize;
    const std::string_view name(reinterpret_cast<const char*>(v.data()) + 2 + kFileObjectSize,
                                std::min<size_t>(file.NameLength, available));
    const size_t written = CopyCut(name, buf, cap);
    if (len != nullptr) *len = written;
    // Unlike ItemGetText this reports a cut name. The buffer then holds the part that fitted and
    // *len its length.
    return written == name.size() ? kOK : kErrBufferTooSmall;
  }
  return kErrNoSuchItem;
}

Status AttachFromFile(NoteHandle note, const char* path, std::string_view storedName, BlockId* item) {
  if (path == nullptr) return kErrBadArgument;
  struct stat info {};
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return kErrFileIo;
  if (static_cast<uint64_t>(info.st_size) > kMaxObjectSize) return kErrNoMemory;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return kErrFileIo;
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // A file that has become shorter since its size was asked gives fewer bytes and is not attached.
  if (got != bytes.size()) return kErrFileIo;
  TimeDate when{};
  // A time that cannot be converted does not fail the call. The file's modification time serves as
  // both the created and the modified time.
  if (TimeDateFromTime(info.st_mtime, &when) != kOK) when = kNoTime;
  return AttachBytes(note, storedName, bytes.data(), static_cast<uint32_t>(bytes.size()), when, when, item);
}

Status ExtractToFile(NoteHandle note, BlockId item, const AttachmentKey* /*key*/, const char* path) {
  if (path == nullptr) return kErrBadArgument;
  if (ShouldFail(FaultPoint::Extract)) return kErrInjected;
  std::vector<uint8_t> bytes;
  if (Status st = AttachmentBytes(note, item, &bytes)) return st;
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return kErrFileIo;
  const size_t put = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Bytes may still wait in the stream's buffer after fwrite, so a full disk can show only when
  // the file is closed. Closing comes before the result is judged, so that it happens after a
  // short write too.
  const bool closed = std::fclose(f) == 0;
  return put == bytes.size() && closed ? kOK : kErrFileIo;
}

Status ExtractWithRoutine(NoteHandle note, BlockId item, const AttachmentKey* /*key*/, uint32_t /*flags*/,
                          ExtractRoutine routine, void* context) {
  if (routine == nullptr) return kErrBadArgument;
  if (ShouldFail(FaultPoint::Extract)) return kErrInjected;
  std::vector<uint8_t> bytes;
  if (Status st = AttachmentBytes(note, item, &bytes)) return st;
  // Read once under the lock, so that a change of the piece size during the extraction does not
  // affect it.
  uint32_t piece;
  {
    std::lock_guard lock(g_mutex);
    piece = g_pieceSize;
  }
  // The routine runs without the lock: it may call back into the platform.
  for (size_t pos = 0; pos < bytes.size(); pos += piece) {
    // 10 bytes with a piece size of 4 arrive as 4, 4 and 2. An empty attachment does not call the
    // routine at all, and a status other than kOK from it ends the extraction and is answered.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, bytes.size() - pos));
    if (Status st = routine(bytes.data() + pos, n, context)) return st;
  }
  return kOK;
}

void SetExtractPieceSize(uint32_t bytes) {
  std::lock_guard lock(g_mutex);
  g_pieceSize = bytes == 0 ? kDefaultExtractPieceSize : bytes;
}

// ===== test helpers =============================================================================

void ResetNotesDb() {
  // The handle count is left running, so that a handle from before the reset does not name
  // something opened after it but is found to be stale.
  std::lock_guard lock(g_mutex);
  g_noteHandles.clear();
  g_dbHandles.clear();
  g_databases.clear();
  g_staleUses = 0;
  g_itemsExamined = 0;
  g_pieceSize = kDefaultExtractPieceSize;
  g_designPrepared = 0;
  g_designRegistered = 0;
}

size_t OpenDatabaseCount() {
  std::lock_guard lock(g_mutex);
  return g_dbHandles.size();
}

size_t OpenNoteCount() {
  std::lock_guard lock(g_mutex);
  return g_noteHandles.size();
}

// Only asks: unlike FindDb this does not count an unknown handle as a stale use. NoteIsOpen does
// the same for notes.
bool DbIsOpen(DbHandle db) {
  std::lock_guard lock(g_mutex);
  return g_dbHandles.count(db) != 0;
}

bool NoteIsOpen(NoteHandle note) {
  std::lock_guard lock(g_mutex);
  return g_noteHandles.count(note) != 0;
}

uint64_t ItemsExamined() {
  std::lock_guard lock(g_mutex);
  return g_itemsExamined;
}

unsigned StaleHandleUses() {
  std::lock_guard lock(g_mutex);
  return g_staleUses;
}

}  // namespace plat

// The message as it came, kept around its conversion: whatever a failing conversion changed is undone,
// and a message that cannot be put back is never let go as if it had been.
#include <array>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <mutex>

#include "addin/addin.h"
#include "platform/log.h"
#include "store/hostapi.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"

namespace {

// A log line that cannot throw: the outcome it tells must reach the caller even when memory is gone.
void LogNoThrow(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
// Copies all items of a note before a conversion and puts them back if it fails, and keeps a
// bounded record of messages already processed. RunUnderSnapshot drives the first part: Take, then
// the conversion, then Restore when the conversion answers false or throws. Restore repeats
// PutBack, which appends the saved items before it deletes the present ones, so the note is not
// emptied while the copy is still incomplete. The record is one list for the process, guarded by
// its own mutex and keyed by universal note id.
void LogNoThrow(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  try {
    plat::LogWriteV(0, format, args);
  } catch (...) {
  }
  va_end(args);
}

}  // namespace

bool MessageSnapshot::Take(plat::NoteHandle note) noexcept {
  items_.clear();
  // Stays false until the whole copy is made, so PutBack refuses a snapshot that stopped half way.
  taken_ = false;
  try {
    items_.reserve(plat::ItemCount(note));
    for (size_t i = 0;; ++i) {
      plat::ItemInfo info{};
      char name[plat::kMaxItemName + 1];
      if (plat::ItemInfoAt(note, i, &info, name, sizeof name) != plat::kOK) break;
      const plat::LockedValue value(info.Value);
      if (value.Data() == nullptr) return false;
      Item item{name, info.Flags, info.DataType, {}};
      // Leaves out the leading type word, which is kept as DataType and handed to ItemAppend
      // separately: a value of 10 bytes saves 8, and one of 2 or fewer saves empty data.
      if (info.ValueLength > 2) item.Data.assign(value.Data() + 2, value.Data() + info.ValueLength);
      items_.push_back(std::move(item));
    }
  } catch (...) {
    items_.clear();
    return false;
  }
  taken_ = true;
  return true;
}

bool MessageSnapshot::Restore(plat::NoteHandle note) const noexcept {
  // Trying again is possible from whatever state a failed attempt leaves: PutBack counts
  // everything then in the note as present, leftovers of its own included, and removes it once a
  // full set has been appended.
  for (int attempt = 0; attempt < kRestoreAttempts; ++attempt) {
    try {
      if (PutBack(note)) return true;
    } catch (...) {
    }
  }
  return false;
}

bool MessageSnapshot::PutBack(plat::NoteHandle note) const {
  if (!taken_) return false;
  // Marks the border between old and new items. With 5 present and 4 saved, the saved ones land at
  // positions 5 to 8, and deleting position 0 five times leaves just those 4.
  const size_t present = plat::ItemCount(note);
  size_t appended = 0;
  bool complete = true;
  for (const Item& item : items_) {
    if (plat::ItemAppend(note, item.Flags, item.Name, item.DataType, item.Data.data(),
                         static_cast<uint32_t>(item.Data.size())) != plat::kOK) {
      complete = false;
      break;
    }
    ++appended;
  }
  if (!complete) {
    // The note holds no saved item twice: the ones appended go again, the last first.
    for (size_t k = appended; k > 0; --k) {
      // Going backwards keeps the remaining positions valid: with 5 present and 2 appended,
      // position 6 goes first, then 5.
      plat::ItemInfo info{};
      if (plat::ItemInfoAt(note, present + k - 1, &info, nullptr, 0) != plat::kOK ||
          plat::ItemDeleteAt(note, info.Item) != plat::kOK)
        break;
    }
    return false;
  }
  // Every saved item is in, behind the present ones: those go now, from the front.
  for (size_t k = 0; k < present; ++k) {
    plat::ItemInfo info{};
    // Position 0 each time, because the items behind move up after every deletion.
    if (plat::ItemInfoAt(note, 0, &info, nullptr, 0) != plat::kOK) return false;
    if (plat::ItemDeleteAt(note, info.Item) != plat::kOK) return false;
  }
  return plat::ItemCount(note) == items_.size();
}

// Being noexcept, it reports every result through the outcome. Without a snapshot the conversion
// is not started at all, since nothing could undo it.
SnapshotOutcome RunUnderSnapshot(plat::NoteHandle note, const char* processText, const char* keptBody,
                                 SnapshotConversion convert, void* state) noexcept {
  const char* process = processText != nullptr ? processText : "";
  MessageSnapshot snapshot;
  if (!snapshot.Take(note)) {
    LogNoThrow("%s (%s): the message could not be copied before its conversion; it is left as it came",
                   kProductText, process);
    return SnapshotOutcome::NoSnapshot;
  }
  bool converted = false;
  try {
    // An exception leaves converted false, so it ends in the same restore as an answer of false.
    converted = convert(state);
  } catch (const std::exception& e) {
    LogNoThrow("%s (%s): the conversion stopped: %s", kProductText, process, e.what());
  } catch (...) {
    LogNoThrow("%s (%s): the conversion stopped on an unknown exception", kProductText, process);
  }
  if (converted) return SnapshotOutcome::Converted;
  if (snapshot.Restore(note)) {
    LogNoThrow("%s (%s): conversion failed; the message keeps its %s body", kProductText, process,
                   keptBody != nullptr ? keptBody : "former");
    return SnapshotOutcome::Restored;
  }
  LogNoThrow("%s (%s): the message could not be restored after a failed conversion; it is stopped",
                 kProductText, process);
  return SnapshotOutcome::NotRestored;
}

bool MimeConversionSucceeded(const TavloRTItem* item, plat::NoteHandle note) {
  if (item == nullptr) return false;
  // kRTNothingToSave is accepted as success; the note itself is then checked for a MIME body and
  // both header items, so the engine's status alone is not enough.
  if (item->LastStatus != 0 && item->LastStatus != kRTNothingToSave) return false;
  if (item->ErrorNumber != 0) return false;
  return BodyIsNativeMime(note) && plat::ItemIsPresent(note, "MIME_Version") &&
         plat::ItemIsPresent(note, "$MessageID");
}

void EngineItemDeleter::operator()(TavloRTItem* item) const noexcept {
  if (item == nullptr) return;
  // The chunk goes first, as its pointer can only be read while the item exists.
  delete item->DefaultChunk;
  delete item;
}

namespace {

// A ring of fixed size: Count grows until the array is full, and only then does Next start to
// move, always pointing at the oldest id.
struct ProcessedRecord {
  std::mutex Lock;
  std::array<plat::UniversalNoteId, kProcessedRecordSize> Ids{};
  size_t Count = 0;
  size_t Next = 0;  // where the next id goes once the record is full
};

ProcessedRecord& Processed() {
  static ProcessedRecord record;
  return record;
}

// The universal id of the note (its file and note parts); false when it has none.
bool UniversalId(plat::NoteHandle note, plat::UniversalNoteId* unid) {
  plat::OriginatorId oid{};
  if (plat::NoteGetOriginatorId(note, &oid) != plat::kOK) return false;
  *unid = plat::UnidOf(oid);
  // An id whose four parts are all zero counts as none, so such notes are neither recorded nor
  // found.
  return oid.File[0] != 0 || oid.File[1] != 0 || oid.Note.Innards[0] != 0 || oid.Note.Innards[1] != 0;
}

bool SameMessage(const plat::UniversalNoteId& a, const plat::UniversalNoteId& b) {
  return a.File[0] == b.File[0] && a.File[1] == b.File[1] && a.Note.Innards[0] == b.Note.Innards[0] &&
         a.Note.Innards[1] == b.Note.Innards[1];
}

}  // namespace

void RecordProcessed(plat::NoteHandle note) {
  plat::UniversalNoteId oid{};
  if (!UniversalId(note, &oid)) return;
  ProcessedRecord& r = Processed();
  std::lock_guard<std::mutex> g(r.Lock);
  // A message already in the record takes no second slot, and its place in the order of
  // replacement is not renewed.
  for (size_t i = 0; i < r.Count; ++i)
    if (SameMessage(r.Ids[i], oid)) return;
  if (r.Count < r.Ids.size()) {
    r.Ids[r.Count++] = oid;
    return;
  }
  r.Ids[r.Next] = oid;
  r.Next = (r.Next + 1) % r.Ids.size();
}

// False may also mean that the id was overwritten by later ones or that the record was cleared.
bool WasProcessed(plat::NoteHandle note) {
  plat::UniversalNoteId oid{};
  if (!UniversalId(note, &oid)) return false;
  ProcessedRecord& r = Processed();
  std::lock_guard<std::mutex> g(r.Lock);
  for (size_t i = 0; i < r.Count; ++i)
    if (SameMessage(r.Ids[i], oid)) return true;
  return false;
}

void ForgetProcessed() {
  ProcessedRecord& r = Processed();
  std::lock_guard<std::mutex> g(r.Lock);
  r.Count = 0;
  // Reset along with Count: otherwise, once the array had filled again, the first id replaced
  // would not be the oldest.
  r.Next = 0;
}

/*
 * Finds, lists, reads, deletes and extracts the attachments a note holds as "$FILE" items. Lookups
 * walk those items in the note's order, and ReadAttachmentItem turns each value into a
 * NoteAttachment; the bytes then come from the database by object id, or the host writes them to a
 * file by item. Items too short for a file object are passed over, while a value that cannot be
 * locked ends the walk with an error. Names match without regard to ASCII case, and of several
 * equal names the first wins. AttachmentIndex keeps one note's listing so that repeated lookups
 * need no new walk.
 */
#include "store/attach.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "store/cdrecord.h"
#include "store/signatures.h"

namespace {

using Attachment = NoteAttachment;

// Reads the file object and stored name of one "$FILE" item. The stored name never runs past the
// value, whatever length the file object claims. False for a value too short to hold a file object.
bool ReadAttachmentItem(const plat::ItemInfo& info, Attachment* out, RTStatus* status) {
  const plat::LockedValue locked(info.Value);
  const uint8_t* value = locked.Data();
  // False comes with an error status only here; for a short value the status stays kRTOk. Callers
  // tell "stop the walk" from "skip this item" by that difference.
  if (value == nullptr) {
    *status = plat::kErrBadHandle;
    return false;
  }
  bool ok = false;
  // Two leading bytes are stepped over, then comes the file object, then the name. The length test
  // must stand first, or the subtraction for room below could wrap.
  if (info.ValueLength >= 2 + plat::kFileObjectSize &&
      plat::ReadFileObject(value + 2, info.ValueLength - 2, &out->File)) {
    const size_t room = info.ValueLength - 2 - plat::kFileObjectSize;
    // With 10 bytes behind the file object, a claimed NameLength of 300 gives a 10-byte name and
    // one of 4 gives 4 bytes.
    const size_t length = out->File.NameLength < room ? out->File.NameLength : room;
    out->StoredName.assign(reinterpret_cast<const char*>(value + 2 + plat::kFileObjectSize), length);
    out->Item = info.Item;
    ok = true;
  }
  *status = kRTOk;
  return ok;
}

// Walks the "$FILE" items in order for the first whose stored name matches (any, for a null name).
RTStatus FindAttachment(plat::NoteHandle note, const char* name, Attachment* out) {
  plat::ItemInfo info{};
  RTStatus st = plat::ItemInfoFirst(note, plat::kFileItemName, &info);
  while (st == kRTOk) {
    RTStatus readStatus = kRTOk;
    if (ReadAttachmentItem(info, out, &readStatus)) {
      // Each item read overwrites *out, so after a failed search it may hold the last item that
      // did not match; use it only on kRTOk.
      if (name == nullptr || SameAttachmentName(out->StoredName, name)) return kRTOk;
    } else if (readStatus != kRTOk) {
      return readStatus;
    }
    st = plat::ItemInfoNext(note, info.Item, plat::kFileItemName, &info);
  }
  // The status that ended the walk. kErrNoSuchItem, which ListAttachments takes for a normal end,
  // reaches the caller here as "no such attachment".
  return st;
}

// The "$FILE" item at `item`, read as FindAttachment reads one.
RTStatus FindAttachmentAt(plat::NoteHandle note, plat::BlockId item, Attachment* out) {
  plat::ItemInfo info{};
  RTStatus st = plat::ItemInfoFirst(note, plat::kFileItemName, &info);
  while (st == kRTOk) {
    // Walking the "$FILE" items, rather than going to the block directly, means that an id of some
    // other item is not accepted.
    if (plat::SameBlockId(info.Item, item)) {
      RTStatus readStatus = kRTOk;
      if (ReadAttachmentItem(info, out, &readStatus)) return kRTOk;
      // The right item with a value too short to decode is reported as if it were absent.
      return readStatus != kRTOk ? readStatus : plat::kErrNoSuchItem;
    }
    st = plat::ItemInfoNext(note, info.Item, plat::kFileItemName, &info);
  }
  return st;
}

// The object of a found attachment, whole, into a new general-heap buffer (see ReadAttachment).
RTStatus ReadFoundObject(plat::NoteHandle note, const Attachment& found, uint8_t** buffer, uint32_t* size) {
  plat::DbHandle db = 0;
  if (RTStatus st = plat::NoteGetDatabase(note, &db)) return st;
  // The buffer holds the object as stored, so it is sized from the object, not from the file object.
  uint32_t objectSize = 0;
  if (RTStatus st = plat::DbObjectSize(db, found.File.ObjectId, found.File.ObjectType, &objectSize)) return st;
  // One byte more than the object is allocated, and where size_t has 32 bits UINT32_MAX + 1 would
  // wrap to 0.
  if (objectSize == UINT32_MAX) return kRTNoMemory;
  auto* data = static_cast<uint8_t*>(plat::HeapAllocate(static_cast<size_t>(objectSize) + 1));
  if (data == nullptr) return kRTNoMemory;
  // The NUL behind the data is not counted in *size.
  data[objectSize] = 0;
  *buffer = data;
  *size = objectSize;
  // The buffer has been handed out before this read, so the caller owns it and must free it even
  // when the read's status is a failure.
  return plat::DbObjectRead(db, found.File.ObjectId, 0, objectSize, data, objectSize);
}

// Copies the whole name or nothing: a name of 8 bytes needs a cap of 9, and with less the buffer
// becomes the empty string instead of a shortened name that would match no attachment.
RTStatus CopyName(const std::string& name, char* buffer, size_t cap) {
  if (buffer == nullptr || cap == 0) return kRTBadArgument;
  if (name.size() + 1 > cap) {
    buffer[0] = '\0';
    return plat::kErrBufferTooSmall;
  }
  std::snprintf(buffer, cap, "%.*s", static_cast<int>(name.size()), name.c_str());
  return kRTOk;
}

// The part of a stored name that may become a file name: its last component, refused when it could
// still leave the directory or name a drive.
bool SafeFileName(const std::string& stored, std::string* out) {
  // C path functions stop at a NUL, so the name checked here would differ from the name they use.
  if (stored.find('\0') != std::string::npos) return false;
  // Both separators count on every platform: "a\b/c.txt" gives "c.txt", and "dir/" leaves an empty
  // name, which is refused below.
  const size_t slash = stored.find_last_of("/\\");
  std::string last = slash == std::string::npos ? stored : stored.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || last.find(':') != std::string::npos) return false;
  *out = std::move(last);
  return true;
}

}  // namespace

// Folds ASCII letters only and keeps the length unchanged, which lets SameAttachmentName compare
// sizes before it builds two strings.
std::string FoldedName(std::string_view name) {
  std::string folded(name);
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  for (size_t at = 0; at < folded.size();) {
    const size_t length = plat::LmbcsCharLength(bytes + at, folded.size() - at);
    // Characters of several bytes are stepped over whole, since one of their later bytes may have
    // the value of an ASCII letter.
    if (length == 1) folded[at] = static_cast<char>(plat::FoldAscii(folded[at]));
    at += length;
  }
  return folded;
}

bool SameAttachmentName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && FoldedName(a) == FoldedName(b);
}

// The name is input and output: an empty one with takeFirst set asks for the first attachment,
// whose stored name is written back. Any failure, including a name too long for nameCap, gives 0.
int AttachmentExists(plat::NoteHandle note, char* name, size_t nameCap, int takeFirst) {
  if (name == nullptr) return 0;
  Attachment found;
  if (name[0] == '\0') {
    if (takeFirst == 0 || FindAttachment(note, nullptr, &found) != kRTOk) return 0;
    return CopyName(found.StoredName, name, nameCap) == kRTOk ? 1 : 0;
  }
  return FindAttachment(note, name, &found) == kRTOk ? 1 : 0;
}

// The result can differ in case from the name asked for, as the match is on folded names.
RTStatus GetAttachmentStoredName(plat::NoteHandle note, const char* name, char* buffer, size_t cap) {
  if (name == nullptr || buffer == nullptr || cap == 0) return kRTBadArgument;
  Attachment found;
  if (RTStatus st = FindAttachment(note, name, &found)) return st;
  return CopyName(found.StoredName, buffer, cap);
}

// A zero objectSize gives the size recorded in the file object; otherwise the database is asked
// for the size of the stored object, and only then is db used. With a null size nothing is looked
// up, so kRTOk does not prove that the attachment exists.
RTStatus GetAttachmentSize(plat::DbHandle db, plat::NoteHandle note, const char* name, uint32_t* size,
                           int objectSize) {
  if (size == nullptr) return kRTOk;
  if (name == nullptr) return kRTBadArgument;
  Attachment found;
  if (RTStatus st = FindAttachment(note, name, &found)) return st;
  if (objectSize == 0) {
    *size = found.File.FileSize;
    return kRTOk;
  }
  return plat::DbObjectSize(db, found.File.ObjectId, found.File.ObjectType, size);
}

RTStatus GetAttachmentTime(plat::NoteHandle note, const char* name, plat::TimeDate* time, int created) {
  if (time == nullptr) return kRTOk;
  if (name == nullptr) return kRTBadArgument;
  Attachment found;
  if (RTStatus st = FindAttachment(note, name, &found)) return st;
  *time = created != 0 ? found.File.Created : found.File.Modified;
  return kRTOk;
}

RTStatus ReadAttachment(plat::NoteHandle note, const char* name, uint8_t** buffer, uint32_t* size) {
  if (name == nullptr || buffer == nullptr || size == nullptr) return kRTBadArgument;
  *buffer = nullptr;
  *size = 0;
  Attachment found;
  if (RTStatus st = FindAttachment(note, name, &found)) return st;
  return ReadFoundObject(note, found, buffer, size);
}

// Goes by item, so it can reach the second of two attachments with the same name, where
// ReadAttachment takes the first.
RTStatus ReadAttachmentAt(plat::NoteHandle note, plat::BlockId item, uint8_t** buffer, uint32_t* size) {
  if (buffer == nullptr || size == nullptr) return kRTBadArgument;
  *buffer = nullptr;
  *size = 0;
  Attachment found;
  if (RTStatus st = FindAttachmentAt(note, item, &found)) return st;
  return ReadFoundObject(note, found, buffer, size);
}

RTStatus DeleteAttachmentAt(plat::NoteHandle note, plat::BlockId item) {
  Attachment found;
  // The object id is read from the item, so it has to be fetched before the item is deleted.
  if (RTStatus st = FindAttachmentAt(note, item, &found)) return st;
  // The object is freed only once its item is gone; if this delete fails, the object is left
  // untouched.
  if (RTStatus st = plat::ItemDeleteAt(note, item)) return st;
  plat::DbHandle db = 0;
  if (RTStatus st = plat::NoteGetDatabase(note, &db)) return st;
  return plat::DbObjectFree(db, found.File.ObjectId);
}

RTStatus FindAttachmentItem(plat::NoteHandle note, const char* name, plat::BlockId* item, plat::FileObject* file) {
  if (name == nullptr) return kRTBadArgument;
  Attachment found;
  if (RTStatus st = FindAttachment(note, name, &found)) return st;
  if (item != nullptr) *item = found.Item;
  if (file != nullptr) *file = found.File;
  return kRTOk;
}

// Appends without clearing the vector, and entries gathered before a failure stay in it.
RTStatus ListAttachments(plat::NoteHandle note, std::vector<NoteAttachment>* attachments) {
  if (attachments == nullptr) return kRTBadArgument;
  plat::ItemInfo info{};
  RTStatus st = plat::ItemInfoFirst(note, plat::kFileItemName, &info);
  while (st == kRTOk) {
    Attachment found;
    RTStatus readStatus = kRTOk;
    if (ReadAttachmentItem(info, &found, &readStatus))
      attachments->push_back(std::move(found));
    else if (readStatus != kRTOk)
      return readStatus;
    st = plat::ItemInfoNext(note, info.Item, plat::kFileItemName, &info);
  }
  // Running out of items is the normal end, so a note without attachments gives kRTOk and adds
  // nothing.
  return st == plat::kErrNoSuchItem ? kRTOk : st;
}

// Uses the object id as it was listed and does not look at the items again, so the listing must
// still be current.
RTStatus ReadListedAttachment(plat::NoteHandle note, const NoteAttachment& attachment, uint8_t** buffer,
                              uint32_t* size) {
  if (buffer == nullptr || size == nullptr) return kRTBadArgument;
  *buffer = nullptr;
  *size = 0;
  return ReadFoundObject(note, attachment, buffer, size);
}

// The pointer given out leads into the index's own listing and is good until a Find for another
// note rebuilds it.
RTStatus AttachmentIndex::Find(plat::NoteHandle note, std::string_view name, const NoteAttachment** found) {
  *found = nullptr;
  if (!read_ || note_ != note) {
    note_ = note;
    // Set before the listing is read, so a failed listing is remembered too: later calls for the
    // same note return its status without another try.
    read_ = true;
    attachments_.clear();
    byName_.clear();
    status_ = ListAttachments(note, &attachments_);
    // Positions are pushed in item order. "A.txt" at 0 and "a.TXT" at 1 share one key holding 0,
    // 1, so front() is the first in the note, as in FindAttachment.
    for (size_t i = 0; i < attachments_.size(); ++i) byName_[FoldedName(attachments_[i].StoredName)].push_back(i);
  }
  if (status_ != kRTOk) return status_;
  const auto at = byName_.find(FoldedName(name));
  // The key stays when Forget has removed its last position, hence the test for an empty list.
  if (at == byName_.end() || at->second.empty()) return kRTNotFound;
  *found = &attachments_[at->second.front()];
  return kRTOk;
}

void AttachmentIndex::Forget(const NoteAttachment& attachment) {
  const auto at = byName_.find(FoldedName(attachment.StoredName));
  if (!read_ || at == byName_.end()) return;
  // Only the position is dropped and the listing entry stays, so other positions and pointers from
  // Find remain valid. With positions 0 and 1 under one name, forgetting 0 makes 1 the next
  // answer.
  std::erase_if(at->second, [&](size_t i) { return plat::SameBlockId(attachments_[i].Item, attachment.Item); });
}

namespace {

constexpr uint16_t kHotspotTypeFile = 4;

// The internal name of the file-attachment hotspot that is the record, when it is one with data.
bool HotspotAttachmentName(const uint8_t* record, uint32_t length, std::string* name) {
  if (length < kHotspotDataAt || plat::GetU16(record + kHotspotTypeAt) != kHotspotTypeFile) return false;
  // The claimed data length is cut to what the record really holds.
  const size_t data = std::min<size_t>(plat::GetU16(record + kHotspotDataLengthAt), length - kHotspotDataAt);
  if (data == 0) return false;
  const char* text = reinterpret_cast<const char*>(record + kHotspotDataAt);
  // The name ends at the first NUL or, without one, at the end of the data.
  name->assign(text, strnlen(text, data));
  return true;
}

}  // namespace

RTStatus ListHotspotAttachmentNames(plat::NoteHandle note, std::string_view itemName, std::vector<std::string>* names) {
  if (names == nullptr) return kRTBadArgument;
  // Names that differ only in ASCII case are listed once, in the spelling met first.
  std::unordered_set<std::string> seen;  // folded
  plat::ItemInfo info{};
  RTStatus st = plat::ItemInfoFirst(note, itemName, &info);
  for (; st == kRTOk; st = plat::ItemInfoNext(note, info.Item, itemName, &info)) {
    if (info.DataType != plat::kTypeRichText) continue;
    const plat::LockedValue locked(info.Value);
    const uint8_t* value = locked.Data();
    if (value == nullptr) return plat::kErrBadHandle;
    std::string name;
    // Records begin behind the value's two leading bytes.
    for (size_t at = 2; at < info.ValueLength;) {
      uint32_t length = 0;
      CDRecordSignature signature = 0;
      // A header that cannot be read, or a record reaching past the value, ends this item only;
      // names found so far stay and the next item is still read.
      if (ReadCDRecordHeader(value + at, info.ValueLength - at, &length, &signature) != kRTOk ||
          length > info.ValueLength - at)
        break;
      if (signature == kSigHotspotBegin && HotspotAttachmentName(value + at, length, &name) && !name.empty()) {
        if (seen.insert(FoldedName(name)).second) names->push_back(name);
      }
      // Records start at even offsets, so one of 7 bytes is followed by a pad byte and the next
      // begins 8 further on.
      at += length + (length & 1);
    }
  }
  return st == plat::kErrNoSuchItem ? kRTOk : st;
}

RTStatus ListAttachmentNamesLower(plat::NoteHandle note, std::vector<std::string>* names) {
  if (names == nullptr) return kRTBadArgument;
  std::vector<NoteAttachment> attachments;
  const RTStatus st = ListAttachments(note, &attachments);
  for (const NoteAttachment& attachment : attachments) names->push_back(FoldedName(attachment.StoredName));
  return st;
}

// An empty result means either that the listing failed or that every numbered name was taken.
std::string FreeAttachmentName(plat::NoteHandle note, std::string_view name, std::string_view extension) {
  std::vector<std::string> held;
  if (ListAttachmentNamesLower(note, &held) != kRTOk) return std::string();
  auto taken = [&held](const std::string& candidate) {
    std::string lowered = candidate;
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const std::string& h : held)
      if (h == lowered) return true;
    return false;
  };
  std::string candidate(name);
  if (!candidate.empty() && !taken(candidate)) return candidate;
  // With extension ".png" and "att0.png" already held, the result is "Att1.png". The extension is
  // added as given, so it must bring its own dot.
  for (int n = 0; n < kAttachmentNameTries; ++n) {
    candidate = "Att" + std::to_string(n);
    candidate += extension;
    if (!taken(candidate)) return candidate;
  }
  return std::string();
}

RTStatus ExtractAttachment(plat::NoteHandle note, const char* name, const char* path) {
  if (name == nullptr || path == nullptr) return kRTBadArgument;
  Attachment found;
  if (RTStatus st = FindAttachment(note, name, &found)) return st;
  return plat::ExtractToFile(note, found.Item, nullptr, path);
}

namespace {

plat::Status WritePiece(const uint8_t* data, uint32_t length, void* context) {
  return std::fwrite(data, 1, length, static_cast<std::FILE*>(context)) == length ? plat::kOK : plat::kErrFileIo;
}

}  // namespace

RTStatus ExtractAttachmentExclusive(plat::NoteHandle note, const char* name, std::string_view folder,
                                    std::string_view fileName, std::string* chosen) {
  if (name == nullptr || chosen == nullptr) return kRTBadArgument;
  Attachment found;
  if (RTStatus st = FindAttachment(note, name, &found)) return st;
  return ExtractListedAttachmentExclusive(note, found, folder, fileName, chosen);
}

RTStatus ExtractListedAttachmentExclusive(plat::NoteHandle note, const NoteAttachment& found, std::string_view folder,
                                          std::string_view fileName, std::string* chosen) {
  if (chosen == nullptr) return kRTBadArgument;
  std::string path;
  std::FILE* file = plat::CreateFileExclusive(folder, fileName, &path, chosen);
  if (file == nullptr) return plat::kErrFileIo;
  plat::Status st = plat::ExtractWithRoutine(note, found.Item, nullptr, 0, WritePiece, file);
  // fclose writes out what is still buffered, so a full disk may show only here. An earlier
  // extraction error is kept in preference to this one.
  if (std::fclose(file) != 0 && st == plat::kOK) st = plat::kErrFileIo;
  if (st != plat::kOK) {
    // No partial file is left behind; it is removed after the close because Windows does not
    // delete a file that is open this way.
    std::remove(path.c_str());
    chosen->clear();
  }
  return st;
}

RTStatus ExtractFirstAttachment(plat::NoteHandle note, const char* prefix, char* pathBuffer, size_t pathCap) {
  if (pathBuffer == nullptr || pathCap == 0) return kRTBadArgument;
  Attachment found;
  if (RTStatus st = FindAttachment(note, nullptr, &found)) return st;
  std::string fileName;
  if (!SafeFileName(found.StoredName, &fileName)) {
    pathBuffer[0] = '\0';
    return kRTBadArgument;
  }
  const char* dir = prefix != nullptr ? prefix : "";
  // The prefix is joined without a separator: "/tmp/" and "a.txt" give "/tmp/a.txt", while
  // "/tmp/x" gives "/tmp/xa.txt".
  const int n = std::snprintf(pathBuffer, pathCap, "%s%.*s", dir, static_cast<int>(fileName.size()), fileName.c_str());
  // snprintf returns the length it wanted, so a 10-character path with a pathCap of 10 is refused:
  // its NUL would not fit, and a cut path would name another file.
  if (n < 0 || static_cast<size_t>(n) >= pathCap) {
    pathBuffer[0] = '\0';
    return plat::kErrPathTooLong;
  }
  return plat::ExtractToFile(note, found.Item, nullptr, pathBuffer);
}

// Gives the stored name whole, with any directory part that ExtractFirstAttachment would strip.
RTStatus GetFirstAttachmentName(plat::NoteHandle note, char* buffer, size_t cap) {
  if (buffer == nullptr || cap == 0) return kRTBadArgument;
  Attachment found;
  if (RTStatus st = FindAttachment(note, nullptr, &found)) return st;
  return CopyName(found.StoredName, buffer, cap);
}

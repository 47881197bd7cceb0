/*
 * Keeps each object of a note as two separate items that share only its name: an attachment with
 * the bytes and an information record. Two private walks, FindInfoItem and FindStorage, turn a
 * name into an item position, and the public calls build on them. Attaching writes the attachment
 * first and the record second, and deleting looks up both before it removes either. No state is
 * kept between calls, so the note itself is the only source.
 */
#include "platform/oleobject.h"

#include <cstring>
#include <vector>

#include "platform/bytes.h"

namespace plat {
namespace {

// Reads one information record (data-type word first); false for a value that is not one.
bool ReadInfo(const uint8_t* value, size_t length, OleObjectInfo* info) {
  // The smallest value that can pass is 50 bytes, the type word plus the fixed part, so the reads
  // at fixed offsets below stay inside the value.
  if (length < 2 + kOleInfoFixedSize || GetU16(value) != kTypeRichText) return false;
  const uint8_t* record = value + 2;
  const size_t available = length - 2;
  if (GetU16(record) != kSigOleObjectInfo) return false;
  const size_t nameLength = GetU16(record + 4);
  const size_t descriptionLength = GetU16(record + 6);
  // The two lengths come from the stored data and must be checked before the texts are copied.
  // Each is at most 65,535, so the sum cannot overflow a size_t. A name of 5 and a description of
  // 10 need 48 + 5 + 10 = 63 bytes; a longer value, such as one with a pad byte, also passes.
  if (kOleInfoFixedSize + nameLength + descriptionLength > available) return false;
  const char* text = reinterpret_cast<const char*>(record + kOleInfoFixedSize);
  info->Name.assign(text, nameLength);
  info->Description.assign(text + nameLength, descriptionLength);
  std::memcpy(info->ObjectClass, record + 12, kOleClassSize);
  info->ClipboardFormat = GetU16(record + 30);
  info->Flags = GetU32(record + 32);
  return true;
}

// The position of the first "$OLEOBJINFO" item that describes the object.
Status FindInfoItem(NoteHandle note, std::string_view name, BlockId* item, OleObjectInfo* info) {
  ItemInfo at{};
  Status st = ItemInfoFirst(note, kOleInfoItemName, &at);
  // The position just visited is handed in while the same structure receives the next one, so
  // at.Item must not be changed inside the loop.
  for (; st == kOK; st = ItemInfoNext(note, at.Item, kOleInfoItemName, &at)) {
    const uint8_t* value = LockValue(at.Value);
    if (value == nullptr) return kErrBadHandle;
    OleObjectInfo read;
    // ReadInfo copies the texts into strings, so the result stays usable after the value is
    // unlocked. A fresh OleObjectInfo for each item keeps a rejected record from leaving anything
    // behind in the caller's output.
    const bool found = ReadInfo(value, at.ValueLength, &read) && read.Name == name;
    UnlockValue(at.Value);
    if (found) {
      if (item != nullptr) *item = at.Item;
      if (info != nullptr) *info = std::move(read);
      return kOK;
    }
  }
  // The status that ended the walk goes up unchanged. OleObjectDelete relies on this to tell
  // kErrNoSuchItem, a plain absence, from a real failure.
  return st;
}

// The position of the attachment that holds the object's bytes (stored name equal, case counting).
Status FindStorage(NoteHandle note, std::string_view name, BlockId* item) {
  ItemInfo at{};
  Status st = ItemInfoFirst(note, kFileItemName, &at);
  for (; st == kOK; st = ItemInfoNext(note, at.Item, kFileItemName, &at)) {
    const uint8_t* value = LockValue(at.Value);
    if (value == nullptr) return kErrBadHandle;
    FileObject file{};
    // The order of these tests matters. The length must be at least 2 before 2 is subtracted from
    // it, the header must be read before NameLength means anything, and the name must fit in the
    // value before it is viewed. The view points into the locked value, so the comparison has to
    // finish before UnlockValue.
    const bool found = at.ValueLength >= 2 && ReadFileObject(value + 2, at.ValueLength - 2, &file) &&
                       2 + kFileObjectSize + file.NameLength <= at.ValueLength &&
                       std::string_view(reinterpret_cast<const char*>(value) + 2 + kFileObjectSize,
                                        file.NameLength) == name;
    UnlockValue(at.Value);
    if (found) {
      *item = at.Item;
      return kOK;
    }
  }
  return st;
}

}  // namespace

Status OleObjectFindInfo(NoteHandle note, std::string_view name, OleObjectInfo* info) {
  if (info == nullptr || name.empty()) return kErrBadArgument;
  return FindInfoItem(note, name, nullptr, info);
}

Status OleObjectWriteToFile(NoteHandle note, std::string_view name, const char* path) {
  if (path == nullptr || name.empty()) return kErrBadArgument;
  BlockId storage = kNullBlockId;
  // A Status used as a condition is true for every code but zero, so this returns on failure and
  // goes on with kOK.
  if (Status st = FindStorage(note, name, &storage)) return st;
  return ExtractToFile(note, storage, nullptr, path);
}

Status OleObjectAttachFromFile(NoteHandle note, const char* path, const OleObjectInfo& info,
                               std::string_view /*itemName*/) {
  // Both text lengths are stored as 16-bit words, hence the limit of 0xFFFF for each.
  if (path == nullptr || info.Name.empty() || info.Name.size() > 0xFFFF || info.Description.size() > 0xFFFF)
    return kErrBadArgument;
  const size_t recordLength = kOleInfoFixedSize + info.Name.size() + info.Description.size();
  // The item must hold the type word, the record and a pad byte when the record is odd. With a
  // name of 5 and a description of 10, the record is 63 bytes, padded to 64, and 66 with the type
  // word.
  if (recordLength + (recordLength & 1u) + 2 > kMaxItemValue) return kErrBadArgument;
  // The vector starts zero-filled, so the fields not set below (bytes 8 to 11, 28 to 29 and 36 to
  // 47) and the pad byte are stored as zero.
  std::vector<uint8_t> record(recordLength + (recordLength & 1u));
  PutU16(record.data(), kSigOleObjectInfo);
  // Two long texts can push the record past what a word holds, so the stored length stops at
  // 0xFFFF. ReadInfo does not use this field; it works from the two text lengths. The pad byte is
  // not counted.
  PutU16(record.data() + 2, static_cast<uint16_t>(recordLength > 0xFFFF ? 0xFFFF : recordLength));
  PutU16(record.data() + 4, static_cast<uint16_t>(info.Name.size()));
  PutU16(record.data() + 6, static_cast<uint16_t>(info.Description.size()));
  std::memcpy(record.data() + 12, info.ObjectClass, kOleClassSize);
  PutU16(record.data() + 30, info.ClipboardFormat);
  PutU32(record.data() + 32, info.Flags);
  std::memcpy(record.data() + kOleInfoFixedSize, info.Name.data(), info.Name.size());
  if (!info.Description.empty())
    std::memcpy(record.data() + kOleInfoFixedSize + info.Name.size(), info.Description.data(), info.Description.size());

  BlockId storage = kNullBlockId;
  if (Status st = AttachFromFile(note, path, info.Name, &storage)) return st;
  const Status st = ItemAppend(note, 0, kOleInfoItemName, kTypeRichText, record.data(),
                               static_cast<uint32_t>(record.size()));
  // Without its record the new attachment would be half an object, so it is taken out again. The
  // result of that deletion is dropped, and the caller gets the reason the append failed.
  if (st != kOK) ItemDeleteAt(note, storage);
  return st;
}

// Either half may be absent, so what remains of an incomplete object can still be deleted. One
// call removes at most one item of each kind, the first that matches.
Status OleObjectDelete(NoteHandle note, std::string_view name) {
  if (name.empty()) return kErrBadArgument;
  BlockId info = kNullBlockId;
  BlockId storage = kNullBlockId;
  const Status infoStatus = FindInfoItem(note, name, &info, nullptr);
  // Absence is acceptable for one half, but any other failure ends the call while the note is
  // still unchanged.
  if (infoStatus != kOK && infoStatus != kErrNoSuchItem) return infoStatus;
  const Status storageStatus = FindStorage(note, name, &storage);
  if (storageStatus != kOK && storageStatus != kErrNoSuchItem) return storageStatus;
  if (infoStatus != kOK && storageStatus != kOK) return kErrNoSuchItem;
  if (storageStatus == kOK)
    if (Status st = ItemDeleteAt(note, storage)) return st;
  // This position was found before the attachment was deleted, so the code depends on ItemDeleteAt
  // leaving the positions of other items valid.
  if (infoStatus == kOK) return ItemDeleteAt(note, info);
  return kOK;
}

}  // namespace plat

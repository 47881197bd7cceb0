/*
 * Builds and reads text lists inside general memory blocks, and appends an entry to a note's item
 * unless it is already there. The calls that take an existing list build a LockedList, which locks
 * the block, checks the list's form and unlocks on leaving scope, so State() must be tested before
 * the bytes are used. Nothing is remembered between calls: the count and length words in the block
 * are the whole record. The note append works on item values instead and compares entries while
 * the value is locked.
 */
#include "platform/textlist.h"

#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"

namespace plat {
namespace {

// A locked list: its bytes, its capacity and where the list proper (the count word) begins.
class LockedList {
 public:
  LockedList(MemHandle handle, bool withType) : handle_(handle) {
    data_ = static_cast<uint8_t*>(MemLock(MemFamily::Block, handle));
    // status_ still holds its initial kErrBadHandle here, and the null data_ tells the destructor
    // not to unlock.
    if (data_ == nullptr) return;
    capacity_ = MemSize(MemFamily::Block, handle);
    start_ = withType ? 2 : 0;
    status_ = Check(withType) ? kOK : kErrBadArgument;
  }
  ~LockedList() {
    if (data_ != nullptr) MemUnlock(MemFamily::Block, handle_);
  }
  // A copy would unlock the same block a second time.
  LockedList(const LockedList&) = delete;
  LockedList& operator=(const LockedList&) = delete;

  // kErrBadHandle for a handle that names no general block, kErrBadArgument for a block that holds
  // no list of the form.
  Status State() const { return status_; }
  uint8_t* List() const { return data_ + start_; }
  uint16_t Count() const { return GetU16(List()); }
  // Bytes of the list proper (count, lengths, texts).
  uint32_t ListSize() const { return size_; }
  uint32_t Room() const { return capacity_ - start_; }

 private:
  // The block must hold a well-formed list: every length within the capacity.
  bool Check(bool withType) {
    // The size test comes first because the type and count words are read next. A typed list
    // opened without its type has 0x0501 read as a count of 1,281, which passes only if the block
    // has at least 2,564 bytes.
    if (capacity_ < start_ + 2) return false;
    if (withType && GetU16(data_) != kTypeTextList) return false;
    const uint16_t count = GetU16(List());
    // The sum needs 64 bits: 65,535 entries of 65,535 bytes make 4,294,967,297, which would wrap
    // to 1 in 32 bits and pass the test.
    uint64_t size = 2 + 2ull * count;
    // The length words themselves must lie in the block before the loop reads them.
    if (size > Room()) return false;
    for (uint16_t i = 0; i < count; ++i) size += GetU16(List() + 2 + 2 * i);
    if (size > Room()) return false;
    size_ = static_cast<uint32_t>(size);
    return true;
  }

  MemHandle handle_;
  uint8_t* data_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t start_ = 0;
  uint32_t size_ = 0;
  Status status_ = kErrBadHandle;
};

}  // namespace

Status TextListCreate(uint32_t capacity, bool withType, MemHandle* list) {
  if (list == nullptr) return kErrBadArgument;
  *list = kNullHandle;
  const uint32_t minimum = withType ? 4 : 2;
  if (capacity < minimum || capacity > kMaxTextListSize) return kErrBadArgument;
  MemHandle h = kNullHandle;
  if (Status st = MemAllocate(MemFamily::Block, kMemTypeMovable, capacity, &h)) return st;
  auto* p = static_cast<uint8_t*>(MemLock(MemFamily::Block, h));
  if (p == nullptr) {
    MemFree(MemFamily::Block, h);
    return kErrNoMemory;
  }
  if (withType) PutU16(p, kTypeTextList);
  PutU16(p + (withType ? 2 : 0), 0);
  MemUnlock(MemFamily::Block, h);
  *list = h;
  return kOK;
}

Status TextListAddEntry(MemHandle list, bool withType, std::string_view entry) {
  LockedList l(list, withType);
  if (Status st = l.State()) return st;
  const uint16_t count = l.Count();
  // Count and length are 16-bit words, so neither can go past 65,535.
  if (count == 0xFFFF || entry.size() > 0xFFFF) return kErrTextListFull;
  if (static_cast<uint64_t>(l.ListSize()) + 2 + entry.size() > l.Room()) return kErrTextListFull;
  uint8_t* p = l.List();
  // Texts move up by one length word; the new length goes behind the others, the text at the end.
  const uint32_t lengthsEnd = 2 + 2u * count;
  // With "ab" and "c" the lengths end at 6 and the list at 9: the texts move from 6 to 8, the new
  // length goes to 6 and the new text to 11. The ranges overlap, hence memmove. ListSize() stays
  // the size before the addition.
  std::memmove(p + lengthsEnd + 2, p + lengthsEnd, l.ListSize() - lengthsEnd);
  PutU16(p + lengthsEnd, static_cast<uint16_t>(entry.size()));
  if (!entry.empty()) std::memcpy(p + l.ListSize() + 2, entry.data(), entry.size());
  PutU16(p, static_cast<uint16_t>(count + 1));
  return kOK;
}

Status TextListGetCount(MemHandle list, bool withType, uint16_t* count) {
  if (count == nullptr) return kErrBadArgument;
  *count = 0;
  LockedList l(list, withType);
  if (Status st = l.State()) return st;
  *count = l.Count();
  return kOK;
}

Status TextListGetEntry(MemHandle list, bool withType, uint16_t index, char* buf, size_t cap, size_t* length) {
  if (length != nullptr) *length = 0;
  if (buf == nullptr || cap == 0) return kErrBadArgument;
  buf[0] = '\0';
  LockedList l(list, withType);
  if (Status st = l.State()) return st;
  const char* text = nullptr;
  uint16_t len = 0;
  if (Status st = TextListEntry(l.List(), l.ListSize(), index, &text, &len)) return st;
  // The NUL counts too: a text of 5 bytes needs a cap of 6. buf already holds an empty text at
  // this point.
  if (static_cast<size_t>(len) + 1 > cap) return kErrBufferTooSmall;
  if (len != 0) std::memcpy(buf, text, len);
  buf[len] = '\0';
  if (length != nullptr) *length = len;
  return kOK;
}

Status TextListGetSize(MemHandle list, bool withType, uint32_t* size) {
  if (size == nullptr) return kErrBadArgument;
  *size = 0;
  LockedList l(list, withType);
  if (Status st = l.State()) return st;
  *size = l.ListSize() + (withType ? 2 : 0);
  return kOK;
}

Status ItemAppendTextListEntryOnce(NoteHandle note, std::string_view name, std::string_view entry, bool* added) {
  if (added != nullptr) *added = false;
  ItemInfo info{};
  Status st = ItemInfoFirst(note, name, &info);
  // Items of the same name but another type are passed over; running out of items leaves
  // kErrNoSuchItem, which leads to the append below.
  while (st == kOK && info.DataType != kTypeText && info.DataType != kTypeTextList)
    st = ItemInfoNext(note, info.Item, name, &info);
  if (st == kOK) {
    const uint8_t* value = LockValue(info.Value);
    if (value == nullptr) return kErrBadHandle;
    std::vector<std::string_view> entries;
    st = TextValueEntries(value, info.ValueLength, &entries);
    bool present = false;
    // The entries are views into the locked value, so they are compared before it is unlocked.
    for (std::string_view e : entries) present = present || EqualNoCase(e, entry);
    UnlockValue(info.Value);
    // Tested after the unlock, so that a malformed value does not stay locked.
    if (st != kOK) return st;
    if (present) return kOK;
  } else if (st != kErrNoSuchItem) {
    return st;
  }
  // Reached when no text item has the name, or when the first one lacks the entry.
  st = ItemAppendTextListEntry(note, name, entry);
  if (st == kOK && added != nullptr) *added = true;
  return st;
}

}  // namespace plat

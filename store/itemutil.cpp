#include "store/itemutil.h"

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/elementkind.h"
#include "store/recordlist.h"

namespace {

// The last width digits of a value as "%.*ld" writes it with width as precision: the zero-padded
// magnitude (a minus sign always falls outside the last width characters).
void PutLastDigits(char* dst, int32_t value, size_t width) {
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  for (size_t i = width; i > 0; --i) {
    dst[i - 1] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
}

// Reads the value of an item position, data-type word included.
RTStatus ReadValue(const plat::ItemInfo& info, std::vector<uint8_t>* out) {
  const plat::LockedValue value(info.Value);
  if (value.Data() == nullptr) return plat::kErrBadHandle;
  out->assign(value.Data(), value.Data() + info.ValueLength);
  return kRTOk;
}

}  // namespace

RTStatus ItemChecksumText(uint32_t note, const char* itemName, char* buffer, size_t capacity, uint16_t sizeDigits,
                          uint16_t sumDigits) {
  const size_t digits = static_cast<size_t>(sizeDigits) + 2 * static_cast<size_t>(sumDigits);
  if (buffer == nullptr) return kRTBadArgument;
  if (capacity < digits + 1) {
    if (capacity > 0) buffer[0] = '\0';
    return kRTBadArgument;
  }
  std::memset(buffer, '0', digits);
  buffer[digits] = '\0';
  if (digits == 0) return kRTOk;
  if (itemName == nullptr) return kRTBadArgument;

  // 32-bit sums that wrap as the host's signed arithmetic would, without overflowing in C++.
  uint32_t size = 0;
  uint32_t sum = 0;
  uint32_t weighted = 0;
  plat::ItemInfo info{};
  RTStatus st = plat::ItemInfoFirst(note, itemName, &info);
  bool first = true;
  std::vector<uint8_t> value;
  while (st == kRTOk) {
    if (sizeDigits > 0) size += info.ValueLength;
    if (sumDigits > 0) {
      if (RTStatus rs = ReadValue(info, &value)) return rs;
      for (size_t p = 0; p < value.size(); ++p) {
        sum += value[p];
        if (first) weighted += static_cast<uint32_t>(value[p]) * static_cast<uint32_t>(p % 128);
      }
    }
    first = false;
    st = plat::ItemInfoNext(note, info.Item, itemName, &info);
  }
  // "Not found" at the first instance is a failure; at a later one it ends the walk.
  if (first || st != kHostNoSuchItem) return st;

  char* at = buffer;
  if (sizeDigits > 0) {
    PutLastDigits(at, static_cast<int32_t>(size), sizeDigits);
    at += sizeDigits;
  }
  if (sumDigits > 0) {
    PutLastDigits(at, static_cast<int32_t>(sum), sumDigits);
    PutLastDigits(at + sumDigits, static_cast<int32_t>(weighted), sumDigits);
  }
  return kRTOk;
}

RTStatus JoinTextList(const void* textList, size_t listLength, char* out, size_t capacity, const char* separator,
                      size_t* length) {
  if (length != nullptr) *length = 0;
  if (out == nullptr || capacity == 0) return kRTBadArgument;
  out[0] = '\0';
  const std::string_view sep = separator != nullptr ? std::string_view(separator) : std::string_view();
  const size_t room = capacity - 1;
  size_t used = 0;
  RTStatus result = kRTOk;
  // Appends a piece, or as much of it as fits in whole characters; false when it did not all fit.
  auto append = [&](const char* text, size_t n) {
    const size_t fit = n <= room - used ? n : plat::LmbcsFitLength(text, n, room - used);
    if (fit != 0) std::memcpy(out + used, text, fit);
    used += fit;
    return fit == n;
  };
  uint16_t count = 0;
  RTStatus st = plat::TextListCount(textList, listLength, &count);
  if (st != kRTOk) result = st & plat::kStatusMask;
  for (uint16_t i = 0; result == kRTOk && i < count; ++i) {
    const char* text = nullptr;
    uint16_t textLength = 0;
    st = plat::TextListEntry(textList, listLength, i, &text, &textLength);
    if (st != kRTOk) {
      result = st & plat::kStatusMask;
      break;
    }
    if ((i > 0 && !append(sep.data(), sep.size())) || !append(text, textLength)) result = kRTNoMemory;
  }
  out[used] = '\0';
  if (length != nullptr) *length = used;
  return result;
}

RTStatus ReplaceItemFromNote(uint32_t sourceNote, uint32_t targetNote, const char* sourceName,
                             const char* targetName) {
  if (sourceName == nullptr) return kRTBadArgument;
  if (targetName == nullptr) targetName = sourceName;
  // The instances are read before the target changes: source and target may be the same item.
  struct Instance {
    uint16_t DataType;
    std::vector<uint8_t> Value;
  };
  std::vector<Instance> instances;
  plat::ItemInfo info{};
  RTStatus st = plat::ItemInfoFirst(sourceNote, sourceName, &info);
  while (st == kRTOk) {
    Instance instance{info.DataType, {}};
    if (RTStatus rs = ReadValue(info, &instance.Value)) return rs;
    instances.push_back(std::move(instance));
    st = plat::ItemInfoNext(sourceNote, info.Item, sourceName, &info);
  }
  if (st != kHostNoSuchItem && st != kHostNoFurtherValue) return st;
  if (instances.empty()) return kRTOk;

  st = plat::ItemDelete(targetNote, targetName);
  if (st != kRTOk && st != kHostNoSuchItem) return st;
  for (const auto& instance : instances) {
    const size_t dataLength = instance.Value.size() >= 2 ? instance.Value.size() - 2 : 0;
    st = plat::ItemAppend(targetNote, 1, targetName, instance.DataType,
                          dataLength != 0 ? instance.Value.data() + 2 : nullptr, static_cast<uint32_t>(dataLength));
    if (st != kRTOk) return st;
  }
  return kRTOk;
}

namespace {

// Records that begin an element, by signature, and the kind they begin.
struct ElementBegin {
  uint16_t Signature;
  uint16_t Kind;
};
constexpr ElementBegin kElementBegins[] = {
    {0x00A3, kKindTable},         // table begin
    {0x0099, kKindGraphic},       // graphic
    {0x006C, kKindLayer},         // layer
    {0x00B7, kKindLayoutRegion},  // layout
    {0xFF8A, kKindField},         // field
    {0xFFB0, kKindField},         // field (newer form)
    {0xFFFE, kKindField},         // field (computed)
    {0xFF91, kKindDoclink},       // link
    {0xFF92, kKindDoclink},       // link (newer form)
    {0xFFA7, kKindOleObject},     // OLE object begin
    {0xFFC9, kKindHR},            // horizontal rule
    {0xFFCB, kKindAnchor},        // anchor
    {0xFFF9, kKindEvent},         // event
};
constexpr uint16_t kSigTextRecord = 0xFF85;
constexpr uint16_t kSigHotspotBeginV4 = 0xFFA9;
constexpr uint16_t kSigHotspotBeginV5 = 0xFFAD;
constexpr size_t kHotspotTypeOffset = 4;
constexpr size_t kHotspotFlagsOffset = 6;
constexpr uint32_t kHotspotFlagActionScript = 0x10;
constexpr uint32_t kHotspotFlagURL = 0x1000;

// The kind of element a hotspot of the type and flags begins.
uint16_t HotspotKind(uint16_t type, uint32_t flags) {
  switch (type) {
    case 1:
    case 22: return kKindPopup;
    case 2: return (flags & kHotspotFlagActionScript) != 0 ? kKindActionHotspot : kKindHotspot;
    case 3: return kKindButton;
    case 4: return kKindFile;
    case 7:
    case 12:
    case 13: return kKindSection;
    case 11: return (flags & kHotspotFlagURL) != 0 ? kKindURLLink : kKindHyperlink;
    case 14: return kKindSubform;
    default: return kKindHotspot;
  }
}

plat::Status ClassifyForWalk(const uint8_t* record, uint16_t signature, uint32_t length, void* state) {
  return ClassifyElementRecord(record, signature, length, state);
}

}  // namespace

RTStatus ClassifyElementRecord(const uint8_t* record, uint16_t signature, uint32_t length, void* state) {
  auto* scan = static_cast<ElementKindScan*>(state);
  if (scan == nullptr) return kRTBadArgument;
  const uint32_t number = ++scan->Counted;
  if (number < scan->From || (scan->To != 0 && number > scan->To) || record == nullptr) return kRTOk;
  uint16_t kind = 0;
  if (signature == kSigTextRecord) {
    if (length > kTextRunFixedSize) kind = kKindText;
  } else if (signature == kSigHotspotBeginV4 || signature == kSigHotspotBeginV5) {
    const uint16_t type = length >= kHotspotTypeOffset + 2 ? plat::GetU16(record + kHotspotTypeOffset) : 0;
    const uint32_t flags = length >= kHotspotFlagsOffset + 4 ? plat::GetU32(record + kHotspotFlagsOffset) : 0;
    kind = HotspotKind(type, flags);
  } else {
    for (const ElementBegin& e : kElementBegins)
      if (e.Signature == signature) kind = e.Kind;
  }
  if (kind == 0) return kRTOk;
  scan->Kind = kind;
  return kRTErrorNumberSet;
}

uint16_t FindElementKindInRange(TavloRTChunk* chunk, uint16_t ranged, uint32_t first, uint32_t last) {
  if (chunk == nullptr || chunk->Item == nullptr || chunk->Item->ItemName == nullptr) return 0;
  ElementKindScan scan;
  if (ranged != 0) {
    scan.From = first + 1;
    if (last != 0) {
      if (last <= first + 1) scan.From = 0xFFFFFFFFu;  // an empty range: nothing is examined
      scan.To = last - 1;
    }
  } else {
    scan.From = last + 1;
  }
  const uint32_t note = chunk->Item->NoteHandle;
  const char* name = chunk->Item->ItemName;
  plat::ItemInfo info{};
  plat::Status st = plat::ItemInfoFirst(note, name, &info);
  std::vector<uint8_t> value;
  while (st == plat::kOK && scan.Kind == 0) {
    if (info.DataType != plat::kTypeRichText || ReadValue(info, &value) != kRTOk) break;
    plat::WalkRecords(value.data(), value.size(), ClassifyForWalk, &scan);
    st = plat::ItemInfoNext(note, info.Item, name, &info);
  }
  if (chunk->Session != nullptr && chunk->Session->State != nullptr)
    chunk->Session->State->QueryResult = static_cast<uint32_t>(scan.Counted);
  return scan.Kind;
}

// ---------------------------------------------------------------------------------------------
// Saved instances

SavedInstances::~SavedInstances() {
  for (Instance& i : instances_) plat::HeapFree(i.Value);
}

RTStatus SavedInstances::Take(uint32_t note, const char* name) {
  plat::ItemInfo info{};
  plat::Status st = plat::ItemInfoFirst(note, name, &info);
  while (st == plat::kOK) {
    const uint8_t* value = plat::LockValue(info.Value);
    if (value == nullptr) return plat::kErrBadHandle;
    auto* copy = static_cast<uint8_t*>(plat::HeapAllocate(info.ValueLength > 0 ? info.ValueLength : 1));
    if (copy == nullptr) {
      plat::UnlockValue(info.Value);
      return kRTNoMemory;
    }
    std::memcpy(copy, value, info.ValueLength);
    plat::UnlockValue(info.Value);
    try {
      instances_.push_back({info.Flags, copy, info.ValueLength});
    } catch (const std::bad_alloc&) {
      plat::HeapFree(copy);
      return kRTNoMemory;
    }
    st = plat::ItemInfoNext(note, info.Item, name, &info);
  }
  return st == plat::kErrNoSuchItem ? kRTOk : st;
}

RTStatus SavedInstances::Restore(uint32_t note, const char* name) const {
  if (instances_.empty()) return kRTOk;
  return PutBack(note, name);
}

RTStatus SavedInstances::PutBack(uint32_t note, const char* name) const {
  // The saved instances go in behind the item's present ones, and the present ones go only once all
  // are in, from the last: whatever fails on the way, what was done is undone with the item's own
  // values. Deleting first lost the item whenever appending the old value again failed too.
  SavedInstances present;
  if (const RTStatus st = present.Take(note, name); st != kRTOk) return st;
  std::vector<plat::BlockId> presentItems, appended;
  plat::ItemInfo info{};
  plat::Status st = plat::ItemInfoFirst(note, name, &info);
  try {
    appended.reserve(instances_.size());
    presentItems.reserve(present.instances_.size());
    while (st == plat::kOK) {
      presentItems.push_back(info.Item);
      st = plat::ItemInfoNext(note, info.Item, name, &info);
    }
  } catch (const std::bad_alloc&) {
    return kRTNoMemory;
  }
  if (st != plat::kErrNoSuchItem) return st;
  const auto takeBackAppended = [&] {
    for (auto i = appended.rbegin(); i != appended.rend(); ++i) plat::ItemDeleteAt(note, *i);
  };
  if (st = AppendFrom(note, name, 0, &appended); st != plat::kOK) {
    takeBackAppended();
    return st;
  }
  for (size_t k = presentItems.size(); k > 0; --k) {
    st = plat::ItemDeleteAt(note, presentItems[k - 1]);
    if (st == plat::kOK) continue;
    // The instances before k are still in: the ones after them come back in their order.
    takeBackAppended();
    present.AppendFrom(note, name, k, nullptr);
    return st;
  }
  return kRTOk;
}

plat::Status SavedInstances::AppendFrom(uint32_t note, const char* name, size_t first,
                                        std::vector<plat::BlockId>* appended) const {
  for (size_t k = first; k < instances_.size(); ++k) {
    const Instance& i = instances_[k];
    const uint16_t type = i.Length >= 2 ? plat::GetU16(i.Value) : 0;
    const uint32_t dataLength = i.Length >= 2 ? i.Length - 2 : 0;
    plat::BlockId item{};
    const plat::Status st =
        plat::ItemAppend(note, i.Flags, name, type, i.Value + (i.Length >= 2 ? 2 : 0), dataLength, &item);
    if (st != plat::kOK) return st;
    if (appended != nullptr) appended->push_back(item);  // room reserved by the caller
  }
  return plat::kOK;
}


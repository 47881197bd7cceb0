// The note's font table "$Fonts" as the item sees and changes it.
//
// A "$Fonts" value is the data-type word 1 followed by one font-table record: signature, record
// length, face count, then 34-byte faces (id, family, 32-byte name). Everything read from a stored
// value is bounded by the bytes the value holds, whatever its count and length fields claim.
#include "store/fonttable.h"

#include <cstring>
#include <vector>

#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/pool.h"
#include "store/signatures.h"

namespace {

static_assert(kFaceSize == kFaceEntrySize, "face table entries have the on-disk face layout");

constexpr uint16_t kCompositeType = plat::kTypeRichText;
constexpr size_t kMaxRecordedFaces = kFaceTableSlots - kBuiltInFaceCount;  // 247
constexpr size_t kDataTypeSize = 2;
// The largest record a "$Fonts" value can hold.
constexpr size_t kMaxFontRecord = plat::kMaxItemValue - kDataTypeSize;

struct BuiltInFace {
  uint8_t ID;
  const char* Name;
};
constexpr BuiltInFace kBuiltInFaces[kBuiltInFaceCount] = {
    {0, "Default Serif"}, {1, "Default Sans Serif"}, {2, "Default MultiLingual"}, {4, "Default Monospace"},
    {3, "Default User Interface"}, {4, "COURIER"}, {0, "Roman"}, {1, "Swiss"},
};

// A face name cut to what this system stores and compares: at most 31 bytes, never inside a character.
struct FaceName {
  char Text[kFaceNameSize] = {};
  size_t Length = 0;
};

FaceName CutFaceName(const char* name, size_t available) {
  FaceName out;
  size_t at = 0;
  while (at < available && name[at] != '\0') {
    const size_t n = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(name + at), available - at);
    if (n == 0 || at + n > kFaceNameMax) break;
    at += n;
  }
  std::memcpy(out.Text, name, at);
  out.Text[at] = '\0';
  out.Length = at;
  return out;
}

// The name held in a 34-byte face.
FaceName StoredFaceName(const uint8_t* face) {
  return CutFaceName(reinterpret_cast<const char*>(face + 2), kFaceNameSize);
}

// Equal without regard to the case of ASCII letters; bytes of multi-byte characters compare exactly.
bool SameFaceName(const FaceName& a, const FaceName& b) {
  if (a.Length != b.Length) return false;
  size_t at = 0;
  while (at < a.Length) {
    const size_t n = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(a.Text + at), a.Length - at);
    if (n == 1) {
      char x = a.Text[at], y = b.Text[at];
      if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
      if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
      if (x != y) return false;
      ++at;
    } else {
      if (n == 0 || std::memcmp(a.Text + at, b.Text + at, n) != 0) return false;
      at += n;
    }
  }
  return true;
}

// The faces of a record of `length` bytes: the count it declares, bounded by the bytes it holds.
size_t FaceCountOf(const uint8_t* record, size_t length) {
  if (record == nullptr || length < kFontTableFixedSize) return 0;
  const size_t declared = plat::GetU16(record + 4);
  const size_t held = (length - kFontTableFixedSize) / kFaceSize;
  return declared < held ? declared : held;
}

const uint8_t* FaceAt(const uint8_t* record, size_t index) {
  return record + kFontTableFixedSize + index * kFaceSize;
}

void WriteFace(uint8_t* face, uint8_t id, uint8_t family, const FaceName& name) {
  std::memset(face, 0, kFaceSize);
  face[0] = id;
  face[1] = family;
  std::memcpy(face + 2, name.Text, name.Length);
}

void WriteFixedPart(uint8_t* record, size_t faces) {
  plat::PutU16(record, kSigFontTable);
  plat::PutU16(record + 2, static_cast<uint16_t>(kFontTableFixedSize + faces * kFaceSize));
  plat::PutU16(record + 4, static_cast<uint16_t>(faces));
}

// One "$Fonts" item of a note, its value locked for as long as this lives.
class FontsItem {
 public:
  // 0 when found (see Present), the look-up status otherwise; 546 counts as found-absent.
  RTStatus Find(uint32_t note) {
    const plat::Status status = plat::ItemInfoFirst(note, kFontsItemName, &info_);
    if (status == plat::kErrNoSuchItem) return kRTOk;
    if (status != plat::kOK) return status;
    present_ = true;
    if (info_.DataType != kCompositeType) return kRTErrorNumberSet;
    value_ = plat::LockValue(info_.Value);
    if (value_ == nullptr) return plat::kErrBadHandle;
    return kRTOk;
  }
  ~FontsItem() { Unlock(); }
  FontsItem() = default;
  FontsItem(const FontsItem&) = delete;
  FontsItem& operator=(const FontsItem&) = delete;

  void Unlock() {
    if (value_ != nullptr) plat::UnlockValue(info_.Value);
    value_ = nullptr;
  }
  bool Present() const { return present_; }
  const plat::ItemInfo& Info() const { return info_; }
  const uint8_t* Record() const { return value_ != nullptr ? value_ + kDataTypeSize : nullptr; }
  size_t RecordLength() const {
    return value_ != nullptr && info_.ValueLength >= kDataTypeSize ? info_.ValueLength - kDataTypeSize : 0;
  }
  size_t Faces() const { return FaceCountOf(Record(), RecordLength()); }

 private:
  plat::ItemInfo info_{};
  uint8_t* value_ = nullptr;
  bool present_ = false;
};

// Index of the first face of the record with this name, or -1.
long FindFaceByName(const uint8_t* record, size_t faces, const FaceName& name) {
  for (size_t i = 0; i < faces; ++i)
    if (SameFaceName(StoredFaceName(FaceAt(record, i)), name)) return static_cast<long>(i);
  return -1;
}

// One above the highest id of the record, never below 5.
unsigned NextFaceID(const uint8_t* record, size_t faces) {
  unsigned highest = kFirstAddedFaceID - 1;
  for (size_t i = 0; i < faces; ++i)
    if (FaceAt(record, i)[0] > highest) highest = FaceAt(record, i)[0];
  return highest + 1;
}

// Replaces the note's "$Fonts" by a record. The old value must be unlocked. When the new record
// cannot be appended the old one is put back, so the note never stays without a font table.
RTStatus ReplaceFonts(uint32_t note, const plat::ItemInfo& old, const std::vector<uint8_t>& oldRecord,
                      const uint8_t* record, size_t length) {
  plat::Status status = plat::ItemDelete(note, kFontsItemName);
  if (status != plat::kOK) return status;
  status = plat::ItemAppend(note, 0, kFontsItemName, kCompositeType, record, static_cast<uint32_t>(length));
  if (status != plat::kOK) {
    plat::ItemAppend(note, old.Flags, kFontsItemName, old.DataType, oldRecord.data(),
                     static_cast<uint32_t>(oldRecord.size()));
    return status;
  }
  return kRTOk;
}

RTSessionState* SessionState(TavloRTItem* item) {
  return item != nullptr && item->Session != nullptr ? item->Session->State : nullptr;
}

bool GenericFamilyID(const char* name, uint8_t* id) {
  if (std::strcmp(name, "sans-serif") == 0) {
    *id = 1;
  } else if (std::strcmp(name, "serif") == 0 || std::strcmp(name, "cursive") == 0 ||
             std::strcmp(name, "fantasy") == 0) {
    *id = 0;
  } else if (std::strcmp(name, "monospace") == 0) {
    *id = 4;
  } else {
    return false;
  }
  return true;
}

// A new "$Fonts" with one face, built in the item's conversion input buffer.
uint8_t CreateFontsWithFace(TavloRTItem* item, const FaceName& name, uint8_t family) {
  RTItemState* state = item->State;
  if (state->ConversionInput.Block == nullptr) {
    PoolBlock* block = AllocatePoolBlock(item->Session, POOL_HERE, static_cast<uint32_t>(kConversionBufferSize), 1);
    if (block == nullptr || block->Data == nullptr) return 0;
    state->ConversionInput.Block = block;
    state->ConversionInput.Data = static_cast<uint8_t*>(block->Data);
  }
  uint8_t* record = state->ConversionInput.Data;
  constexpr size_t kLength = kFontTableFixedSize + kFaceSize;
  std::memset(record, 0, kLength);
  WriteFixedPart(record, 1);
  WriteFace(record + kFontTableFixedSize, kFirstAddedFaceID, family, name);
  // A face that never reached the note has no id to give.
  if (plat::ItemAppend(item->NoteHandle, 0, kFontsItemName, kCompositeType, record, kLength) != plat::kOK) return 0;
  RecordFontFaces(item, record, kLength);
  return kFirstAddedFaceID;
}

// Shared by both merges: T is the note's table (present and locked in `target`), S the source record.
RTStatus MergeIntoTable(TavloRTItem* item, RTSessionState* session, FontsItem& target, const uint8_t* source,
                        size_t sourceLength, bool allowSameOrderShortcut) {
  const uint8_t* t = target.Record();
  const size_t tFaces = target.Faces();
  size_t sFaces = FaceCountOf(source, sourceLength);
  if (sFaces > kMaxFontRemap) sFaces = kMaxFontRemap;

  bool anyMissing = false, sameOrder = true;
  for (size_t k = 0; k < sFaces; ++k) {
    const long at = FindFaceByName(t, tFaces, StoredFaceName(FaceAt(source, k)));
    if (at < 0) anyMissing = true;
    // Same place and same id: a copied text run then names the same face in both notes.
    if (at != static_cast<long>(k) || FaceAt(t, static_cast<size_t>(at))[0] != FaceAt(source, k)[0]) sameOrder = false;
  }
  if (allowSameOrderShortcut && sameOrder) return kRTOk;

  // The new table: T's faces with room for every face of S.
  PoolBlock* block = nullptr;
  uint8_t* table = nullptr;
  if (anyMissing) {
    size_t size = kFontTableFixedSize + (tFaces + sFaces) * kFaceSize;
    size += size & 1;
    block = AllocatePoolBlock(item->Session, POOL_HERE, static_cast<uint32_t>(size), 1);
    if (block == nullptr || block->Data == nullptr) return kRTNoMemory;
    table = static_cast<uint8_t*>(block->Data);
    if (tFaces > 0) std::memcpy(table + kFontTableFixedSize, FaceAt(t, 0), tFaces * kFaceSize);
  }

  size_t faces = tFaces;
  const uint8_t* lookIn = table != nullptr ? table : t;
  unsigned next = NextFaceID(t, tFaces);
  uint16_t count = 0;
  for (size_t k = 0; k < sFaces; ++k) {
    const uint8_t* face = FaceAt(source, k);
    const FaceName name = StoredFaceName(face);
    session->FontRemapFrom[k] = face[0];
    const long at = FindFaceByName(lookIn, faces, name);
    if (at >= 0) {
      session->FontRemapTo[k] = FaceAt(lookIn, static_cast<size_t>(at))[0];
      if (session->FontRemapTo[k] != face[0]) count = static_cast<uint16_t>(k + 1);
      continue;
    }
    count = static_cast<uint16_t>(k + 1);
    if (next > 0xFF || kFontTableFixedSize + (faces + 1) * kFaceSize > kMaxFontRecord) {
      // No face id is left: the text takes the default face, as a failed face look-up does elsewhere.
      session->FontRemapTo[k] = 0;
      continue;
    }
    WriteFace(table + kFontTableFixedSize + faces * kFaceSize, static_cast<uint8_t>(next), face[1], name);
    session->FontRemapTo[k] = static_cast<uint8_t>(next);
    ++next;
    ++faces;
  }
  session->FontRemapCount = count;

  RTStatus status = kRTOk;
  if (table != nullptr && faces > tFaces) {
    WriteFixedPart(table, faces);
    const size_t length = kFontTableFixedSize + faces * kFaceSize;
    const plat::ItemInfo old = target.Info();
    const std::vector<uint8_t> oldRecord(t, t + target.RecordLength());
    target.Unlock();
    status = ReplaceFonts(item->NoteHandle, old, oldRecord, table, length);
    if (status == kRTOk) {
      RecordFontFaces(item, table, length);
    } else {
      // The old table stays: the remap would name faces the note does not have.
      session->FontRemapCount = 0;
    }
  }
  ReleasePoolBlock(item->Session, block);
  return status;
}

}  // namespace

void WriteBuiltInFaces(RTItemState* state) {
  if (state == nullptr) return;
  for (size_t i = 0; i < kBuiltInFaceCount; ++i) {
    const FaceName name = CutFaceName(kBuiltInFaces[i].Name, std::strlen(kBuiltInFaces[i].Name));
    WriteFace(state->FaceTable[i], kBuiltInFaces[i].ID, 0, name);
  }
  state->FaceCount = kBuiltInFaceCount;
}

RTStatus InitialFontTable(TavloRTItem* item) {
  if (item == nullptr || item->State == nullptr) return kRTBadArgument;
  FontsItem fonts;
  const RTStatus status = fonts.Find(item->NoteHandle);
  if (status != kRTOk) return status;
  if (!fonts.Present()) {
    item->State->FaceCount = kBuiltInFaceCount;
    return kRTOk;
  }
  return RecordFontFaces(item, fonts.Record(), fonts.RecordLength());
}

RTStatus RecordFontFaces(TavloRTItem* item, const uint8_t* record, size_t length) {
  if (item == nullptr || item->State == nullptr) return kRTBadArgument;
  RTItemState* state = item->State;
  size_t faces = FaceCountOf(record, length);
  if (faces > kMaxRecordedFaces) faces = kMaxRecordedFaces;
  for (size_t i = 0; i < faces; ++i) {
    uint8_t* entry = state->FaceTable[kBuiltInFaceCount + i];
    std::memcpy(entry, FaceAt(record, i), kFaceSize);
    entry[kFaceSize - 1] = 0;  // a stored name that fills its field still ends
  }
  state->FaceCount = static_cast<uint16_t>(kBuiltInFaceCount + faces);
  return kRTOk;
}

uint16_t FindFaceByID(TavloRTItem* item, uint8_t faceID, char* name, size_t capacity) {
  if (item == nullptr || item->State == nullptr) return 0;
  const RTItemState* state = item->State;
  const size_t count = state->FaceCount < kFaceTableSlots ? state->FaceCount : kFaceTableSlots;
  for (size_t i = 0; i < count; ++i) {
    if (state->FaceTable[i][0] != faceID) continue;
    if (name != nullptr && capacity > 0) {
      const FaceName stored = StoredFaceName(state->FaceTable[i]);
      const FaceName cut = CutFaceName(stored.Text, stored.Length < capacity - 1 ? stored.Length : capacity - 1);
      std::memcpy(name, cut.Text, cut.Length + 1);
    }
    return 1;
  }
  return 0;
}

uint8_t AddToFontTable(TavloRTItem* item, const char* name, uint8_t family) {
  if (name == nullptr || name[0] == '\0') return 0;
  uint8_t generic = 0;
  if (GenericFamilyID(name, &generic)) return generic;
  if (item == nullptr || item->State == nullptr) return 0;

  const FaceName wanted = CutFaceName(name, std::strlen(name));
  FontsItem fonts;
  if (fonts.Find(item->NoteHandle) != kRTOk) return 0;
  if (!fonts.Present()) return CreateFontsWithFace(item, wanted, family);

  const uint8_t* record = fonts.Record();
  const size_t faces = fonts.Faces();
  const long at = FindFaceByName(record, faces, wanted);
  if (at >= 0) return FaceAt(record, static_cast<size_t>(at))[0];

  const unsigned id = NextFaceID(record, faces);
  const size_t length = kFontTableFixedSize + (faces + 1) * kFaceSize;
  // Face ids are bytes; with 255 in use there is none left to give.
  if (id > 0xFF || length > kMaxFontRecord) return 0;

  plat::MemHandle handle = plat::kNullHandle;
  if (plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, static_cast<uint32_t>(length + (length & 1)),
                        &handle) != plat::kOK)
    return 0;
  auto* table = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, handle));
  if (table == nullptr) {
    plat::MemFree(plat::MemFamily::Block, handle);
    return 0;
  }
  WriteFixedPart(table, faces + 1);
  if (faces > 0) std::memcpy(table + kFontTableFixedSize, FaceAt(record, 0), faces * kFaceSize);
  WriteFace(table + kFontTableFixedSize + faces * kFaceSize, static_cast<uint8_t>(id), family, wanted);

  const plat::ItemInfo old = fonts.Info();
  const std::vector<uint8_t> oldRecord(record, record + fonts.RecordLength());
  fonts.Unlock();
  uint8_t result = 0;
  if (ReplaceFonts(item->NoteHandle, old, oldRecord, table, length) == kRTOk) {
    RecordFontFaces(item, table, length);
    result = static_cast<uint8_t>(id);
  }
  plat::MemUnlock(plat::MemFamily::Block, handle);
  plat::MemFree(plat::MemFamily::Block, handle);
  return result;
}

uint8_t DefineFont(TavloRTItem* item, const char* name) {
  if (item == nullptr || item->IsConnected == 0) return 0;
  return AddToFontTable(item, name, 0);
}

RTStatus MergeFontTables(TavloRTItem* item, uint32_t sourceNote) {
  RTSessionState* session = SessionState(item);
  if (session == nullptr || item->State == nullptr) return kRTBadArgument;
  session->FontRemapCount = 0;

  FontsItem target;
  RTStatus status = target.Find(item->NoteHandle);
  if (status != kRTOk) return status;
  FontsItem source;
  status = source.Find(sourceNote);
  if (status != kRTOk) return status;
  if (!source.Present()) return kRTOk;

  if (!target.Present()) {
    // The ids stay as they are: nothing to remap.
    const plat::ItemInfo& info = source.Info();
    status = plat::ItemAppend(item->NoteHandle, info.Flags, kFontsItemName, info.DataType, source.Record(),
                              static_cast<uint32_t>(source.RecordLength()));
    if (status != plat::kOK) return status;
    return RecordFontFaces(item, source.Record(), source.RecordLength());
  }
  return MergeIntoTable(item, session, target, source.Record(), source.RecordLength(), true);
}

RTStatus MergeWithCDFONTTABLE(TavloRTItem* item, const uint8_t* record, uint16_t /*unused*/, uint32_t length) {
  RTSessionState* session = SessionState(item);
  if (session == nullptr || item->State == nullptr) return kRTBadArgument;
  session->FontRemapCount = 0;
  if (record == nullptr || length < kFontTableFixedSize || length > kMaxFontRecord) return kRTBadArgument;

  FontsItem target;
  const RTStatus status = target.Find(item->NoteHandle);
  if (status != kRTOk) return status;
  if (!target.Present()) {
    const plat::Status appended = plat::ItemAppend(item->NoteHandle, 0, kFontsItemName, kCompositeType, record, length);
    if (appended != plat::kOK) return appended;
    return RecordFontFaces(item, record, length);
  }
  return MergeIntoTable(item, session, target, record, length, false);
}

RTStatus MapFontTable(TavloRTItem* /*item*/, const char* /*text*/, uint16_t /*value*/, uint32_t /*value2*/,
                      void* /*pointer*/) {
  return kRTOk;
}

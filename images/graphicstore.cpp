// Graphics kept as file objects: the records of a picture move into a database object attached to the
// note, the rich text keeps a storage link in their place, and the records come back inline from the
// attachment's stream. Also the size of a picture from whichever record carries it, and the pictures
// kept whole as GIF or JPEG files in attachments that many graphics link (read, never restored).
//
// The object: WORD N (1 to 1,000), N WORD segment lengths, then N segments, each a WORD 1 and whole
// records padded to even length. A segment's length counts its leading word and its records; a record
// opens a new segment when it would take the current one past 63,358 bytes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/altercontext.h"
#include "images/images.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "store/appender.h"
#include "store/attach.h"
#include "store/pool.h"
#include "store/recordlist.h"

namespace {

constexpr const char* kGraphicName = "Graphic";
constexpr int kMaxGraphicNumber = 999;
constexpr uint16_t kSegmentLead = 1;
constexpr uint16_t kDefaultSize = 100;
constexpr uint16_t kStorageTypeFile = 1;
constexpr uint16_t kLoadTypeFile = 1;

enum class Take { Done, Incomplete, Damaged, Failed };

// Records whose place in the nesting of tables, layouts and hotspots the appender checks: a picture's
// object that holds one may be refused half written.
bool NestsElements(CDRecordSignature s) {
  return IsTableBegin(s) || IsTableCell(s) || IsTableEnd(s) || s == kSigPreTableBegin || s == kSigLayout ||
         s == kSigHotspotBegin || s == kSigV4HotspotBegin || s == kSigV5HotspotBegin || s == kSigHotspotEnd ||
         s == kSigV4HotspotEnd || s == kSigV5HotspotEnd;
}

RTStatus Cleared(plat::Status st) { return static_cast<RTStatus>(st & plat::kStatusMask); }

// "Graphic", else the first free "Graphic0" .. "Graphic999"; false when all are taken.
bool ChooseGraphicName(plat::NoteHandle note, std::string* name) {
  std::vector<std::string> held;
  if (ListAttachmentNamesLower(note, &held) != kRTOk) return false;
  std::sort(held.begin(), held.end());
  const auto holds = [&held](const std::string& candidate) {
    std::string lower = candidate;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::binary_search(held.begin(), held.end(), lower);
  };
  if (!holds(kGraphicName)) {
    *name = kGraphicName;
    return true;
  }
  for (int n = 0; n <= kMaxGraphicNumber; ++n) {
    const std::string candidate = kGraphicName + std::to_string(n);
    if (!holds(candidate)) {
      *name = candidate;
      return true;
    }
  }
  return false;
}

// Reads the header of the record at p (avail bytes): its signature, length and header size. False
// when the header is not wholly at hand.
bool ReadStoredHeader(const uint8_t* p, uint32_t avail, CDRecordSignature* signature, uint32_t* length,
                      uint32_t* headerSize) {
  if (avail < 2) return false;
  const uint16_t first = plat::GetU16(p);
  if (first > 0xFEFF) {
    if (avail < kWordHeaderSize) return false;
    *signature = first;
    *length = plat::GetU16(p + 2);
    *headerSize = kWordHeaderSize;
    if (*length == 0) {
      if (avail < kLongHeaderSize) return false;
      *length = plat::GetU32(p + 2);
      *headerSize = kLongHeaderSize;
    }
  } else if ((first >> 8) != 0) {
    *signature = static_cast<CDRecordSignature>(first & 0xFF);
    *length = first >> 8;
    *headerSize = kByteHeaderSize;
  } else {
    if (avail < kLongHeaderSize) return false;
    *signature = first;
    *length = plat::GetU32(p + 2);
    *headerSize = kLongHeaderSize;
  }
  return true;
}

Take TakeRecord(StoredGraphicReader_Info* s, const uint8_t** position, uint32_t* remaining, RTStatus* status) {
  CDRecordSignature signature = 0;
  uint32_t length = 0, headerSize = 0;
  if (!ReadStoredHeader(*position, *remaining, &signature, &length, &headerSize)) return Take::Incomplete;
  if (length < headerSize) return Take::Damaged;
  uint32_t checkedLength = 0;
  CDRecordSignature checkedSignature = 0;
  if (RTStatus st = ReadCDRecordHeader(*position, *remaining, &checkedLength, &checkedSignature)) {
    *status = st;
    return Take::Failed;
  }
  const uint32_t even = PaddedRecordLength(length);
  if (even > s->SegmentRemaining) return Take::Damaged;
  if (*remaining < even) return Take::Incomplete;
  s->SegmentRemaining -= even;
  if (s->Collected != nullptr) {
    s->Collected->append(reinterpret_cast<const char*>(*position), even);
  } else if (RTStatus st = AppendCDRecord(*position, signature, length, s->Writer)) {
    *status = st;
    return Take::Failed;
  }
  *position += even;
  *remaining -= even;
  return Take::Done;
}

// Keeps the piece behind the bytes not yet taken; the taken ones are dropped first.
bool Receive(StoredGraphicReader_Info* s, const uint8_t* piece, uint32_t length) {
  const uint32_t kept = s->CarryLength - s->CarryStart;
  if (s->CarryStart > 0) {
    std::memmove(s->Carry, s->Carry + s->CarryStart, kept);
    s->CarryStart = 0;
    s->CarryLength = kept;
  }
  if (static_cast<uint64_t>(kept) + length > s->CarryCapacity) {
    uint64_t capacity = s->CarryCapacity == 0 ? 4096 : s->CarryCapacity;
    while (capacity < static_cast<uint64_t>(kept) + length) capacity *= 2;
    if (capacity > plat::kMaxObjectSize) return false;
    auto* grown = static_cast<uint8_t*>(plat::HeapAllocate(capacity));
    if (grown == nullptr) return false;
    if (kept > 0) std::memcpy(grown, s->Carry, kept);
    plat::HeapFree(s->Carry);
    s->Carry = grown;
    s->CarryCapacity = static_cast<uint32_t>(capacity);
  }
  std::memcpy(s->Carry + s->CarryLength, piece, length);
  s->CarryLength += length;
  return true;
}

// Takes everything complete from the bytes at hand.
RTStatus TakeAvailable(StoredGraphicReader_Info* s) {
  const uint8_t* p = s->Carry + s->CarryStart;
  uint32_t avail = s->CarryLength - s->CarryStart;
  RTStatus status = kRTOk;
  while (!s->Finished) {
    if (s->HeaderPending) {
      if (avail < 2) break;
      const uint16_t n = plat::GetU16(p);
      if (n == 0 || n > kStoredGraphicMaxSegments) return kRTErrorNumberSet;
      const uint32_t need = 2u + 2u * n + 2u;
      if (avail < need) break;
      s->SegmentLengths = static_cast<uint16_t*>(plat::HeapAllocate(sizeof(uint16_t) * n));
      if (s->SegmentLengths == nullptr) {
        ServerLog("Out of memory at %d in %s", kRTNoMemory, __LINE__, PoolSourceName(__FILE__));
        return kRTNoMemory;
      }
      for (uint16_t i = 0; i < n; ++i) {
        s->SegmentLengths[i] = plat::GetU16(p + 2 + 2 * i);
        if (s->SegmentLengths[i] < 2) return kRTErrorNumberSet;
      }
      s->SegmentCount = n;
      s->SegmentIndex = 0;
      s->SegmentRemaining = s->SegmentLengths[0] - 2u;
      s->HeaderPending = 0;
      p += need;
      avail -= need;
      continue;
    }
    if (s->SegmentRemaining == 0) {
      if (s->SegmentIndex + 1u >= s->SegmentCount) {
        s->Finished = 1;
        break;
      }
      if (avail < 2) break;
      ++s->SegmentIndex;
      s->SegmentRemaining = s->SegmentLengths[s->SegmentIndex] - 2u;
      p += 2;
      avail -= 2;
      continue;
    }
    const Take t = TakeRecord(s, &p, &avail, &status);
    if (t == Take::Incomplete) break;
    if (t == Take::Damaged) return kRTErrorNumberSet;
    if (t == Take::Failed) return status;
  }
  // Bytes after the last segment are not read.
  s->CarryStart = s->Finished ? s->CarryLength : static_cast<uint32_t>(p - s->Carry);
  return kRTOk;
}

void ReleaseReader(StoredGraphicReader_Info* s) {
  plat::HeapFree(s->Carry);
  plat::HeapFree(s->SegmentLengths);
  s->Carry = nullptr;
  s->SegmentLengths = nullptr;
}

// JPEG start-of-frame markers.
bool StartOfFrame(uint8_t m) {
  return (m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) || (m >= 0xCD && m <= 0xCF);
}
uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// What tells a picture file from a stored graphic object: "GIF8" or a JPEG's FF D8 FF.
constexpr size_t kPictureHeadSize = 4;

// The attachment's name a storage link record of type 1 gives (its bytes, header included); empty for
// another type or a record too short.
std::string LinkedAttachmentName(const uint8_t* record, uint32_t length) {
  if (record == nullptr || length < kStorageLinkName ||
      plat::GetU16(record + kStorageLinkType) != kStorageTypeAttachment)
    return {};
  const size_t size = std::min<size_t>(plat::GetU16(record + kStorageLinkDataLength), length - kStorageLinkName);
  const char* name = reinterpret_cast<const char*>(record + kStorageLinkName);
  // A name ends at a zero byte: no look-up could find what stands behind it.
  return std::string(name, strnlen(name, size));
}

}  // namespace

RTStatus StoreGraphicAsAttachment(AlterContext_Info* context, const CDRecordNode* first, const CDRecordNode* last) {
  if (context == nullptr || first == nullptr || last == nullptr) return kRTNoMemory;
  const plat::NoteHandle note = context->noteHandle;
  std::string name;
  if (!ChooseGraphicName(note, &name)) return kRTBadArgument;
  plat::DbHandle db = 0;
  if (plat::Status st = plat::NoteGetDatabase(note, &db)) return Cleared(st);

  // Lay the run out into segments.
  std::vector<const CDRecordNode*> records;
  std::vector<uint32_t> lengths;
  uint32_t current = 0;
  for (const CDRecordNode* n = first; n != nullptr; n = n->Next) {
    const uint32_t even = PaddedRecordLength(n->Length);
    if (lengths.empty() || current + even > kStoredSegmentLimit) {
      if (!lengths.empty()) lengths.back() = current;
      lengths.push_back(0);
      current = 2;
    }
    current += even;
    records.push_back(n);
    if (n == last) break;
  }
  lengths.back() = current;
  if (lengths.size() > kStoredGraphicMaxSegments) return kRTErrorNumberSet;
  uint64_t size = 2 + 2 * lengths.size();
  for (uint32_t l : lengths) {
    if (l > 0xFFFF) return kRTErrorNumberSet;
    size += l;
  }
  if (size > plat::kMaxObjectSize) return kRTNoMemory;

  // The object's bytes.
  std::vector<uint8_t> object(size, 0);
  uint8_t* w = object.data();
  plat::PutU16(w, static_cast<uint16_t>(lengths.size()));
  w += 2;
  for (uint32_t l : lengths) {
    plat::PutU16(w, static_cast<uint16_t>(l));
    w += 2;
  }
  size_t segment = 0;
  current = 0;
  for (const CDRecordNode* n : records) {
    const uint32_t even = PaddedRecordLength(n->Length);
    if (current == 0 || current + even > lengths[segment]) {
      if (current != 0) ++segment;
      plat::PutU16(w, kSegmentLead);
      w += 2;
      current = 2;
    }
    std::memcpy(w, n->Data, n->Length);
    w += even;
    current += even;
  }

  // The object first, then the item that names it; each undone when a later step fails.
  uint32_t objectId = 0;
  if (plat::Status st = plat::DbObjectAllocate(db, static_cast<uint32_t>(size), plat::kObjectFile, &objectId))
    return Cleared(st);
  if (plat::Status st = plat::DbObjectWrite(db, objectId, 0, object.data(), static_cast<uint32_t>(size))) {
    plat::DbObjectFree(db, objectId);
    return Cleared(st);
  }
  plat::FileObject file{};
  file.ObjectType = plat::kObjectFile;
  file.ObjectId = objectId;
  file.NameLength = static_cast<uint16_t>(name.size());
  file.HostType = kStoredGraphicHostType;
  file.FileSize = static_cast<uint32_t>(size);
  std::vector<uint8_t> value(plat::kFileObjectSize + name.size());
  plat::WriteFileObject(file, value.data(), value.size());
  std::memcpy(value.data() + plat::kFileObjectSize, name.data(), name.size());
  plat::BlockId item{};
  if (plat::Status st = plat::ItemAppend(note, plat::kItemFlagsAttachment, plat::kFileItemName, plat::kTypeObject,
                                         value.data(), static_cast<uint32_t>(value.size()), &item)) {
    plat::DbObjectFree(db, objectId);
    return Cleared(st);
  }

  // In the rich text: the run's BEGIN and graphic records, the link, a bitmap header and the END.
  const CDRecordNode* bitmap = nullptr;
  const CDRecordNode* image = nullptr;
  const CDRecordNode* end = nullptr;
  RTStatus status = kRTOk;
  for (const CDRecordNode* n : records) {
    if ((n->Signature == kSigBegin || n->Signature == kSigGraphic) && status == kRTOk)
      status = AppendCDRecord(n->Data, n->Signature, n->Length, &context->writer);
    if (n->Signature == kSigBitmapHeader) bitmap = n;
    if (n->Signature == kSigImageHeader && n->Length >= kImageHeaderSize) image = n;
    if (n->Signature == kSigEnd) end = n;
  }
  if (status == kRTOk) {
    uint8_t* link = reinterpret_cast<uint8_t*>(context->session->TextBuffer);
    const uint32_t linkLength = kStorageLinkSize + static_cast<uint32_t>(name.size());
    std::memset(link, 0, PaddedRecordLength(linkLength));
    plat::PutU16(link, kSigStorageLink);
    plat::PutU16(link + 2, static_cast<uint16_t>(linkLength));
    plat::PutU16(link + kStorageLinkType, kStorageTypeFile);
    plat::PutU16(link + kStorageLinkLoad, kLoadTypeFile);
    plat::PutU16(link + kStorageLinkDataLength, static_cast<uint16_t>(name.size()));
    std::memcpy(link + kStorageLinkSize, name.data(), name.size());
    status = AppendCDRecord(link, kSigStorageLink, PaddedRecordLength(linkLength), &context->writer);
  }
  if (status == kRTOk) {
    if (bitmap != nullptr) {
      status = AppendCDRecord(bitmap->Data, bitmap->Signature, bitmap->Length, &context->writer);
    } else {
      uint8_t header[kBitmapHeaderSize] = {};
      plat::PutU16(header, kSigBitmapHeader);
      plat::PutU32(header + 2, kBitmapHeaderSize);
      plat::PutU16(header + kBitmapWidth, image != nullptr ? plat::GetU16(image->Data + kImageHeaderWidth) : kDefaultSize);
      plat::PutU16(header + kBitmapHeight, image != nullptr ? plat::GetU16(image->Data + kImageHeaderHeight) : kDefaultSize);
      status = AppendCDRecord(header, kSigBitmapHeader, kBitmapHeaderSize, &context->writer);
    }
  }
  if (status == kRTOk && end != nullptr) status = AppendCDRecord(end->Data, end->Signature, end->Length, &context->writer);
  if (status != kRTOk) {
    plat::ItemDeleteAt(note, item);
    plat::DbObjectFree(db, objectId);
  }
  return status;
}

namespace {

// The attachment of that name: through the walk's index of the note's attachments when it has one,
// else by a walk over the note's items.
RTStatus FindWalkAttachment(AlterContext_Info* context, const char* name, plat::BlockId* item, plat::FileObject* file) {
  if (context->attachments == nullptr) return FindAttachmentItem(context->noteHandle, name, item, file);
  const NoteAttachment* found = nullptr;
  if (RTStatus st = context->attachments->Find(context->noteHandle, name, &found)) return st;
  *item = found->Item;
  *file = found->File;
  return kRTOk;
}

// Removes the attachment at `item` that FindWalkAttachment found under that name, and frees its object.
plat::Status RemoveWalkAttachment(AlterContext_Info* context, const char* name, plat::BlockId item,
                                  const plat::FileObject& file) {
  if (plat::Status deleted = plat::ItemDeleteAt(context->noteHandle, item)) return deleted;
  if (context->attachments != nullptr) context->attachments->Forget(NoteAttachment{item, file, name});
  plat::DbHandle db = 0;
  if (plat::NoteGetDatabase(context->noteHandle, &db) == plat::kOK) plat::DbObjectFree(db, file.ObjectId);
  return plat::kOK;
}

}  // namespace

RTStatus RestoreGraphicFromAttachment(AlterContext_Info* context, const char* attachmentName) {
  if (context == nullptr || attachmentName == nullptr) return kRTBadArgument;
  const plat::NoteHandle note = context->noteHandle;
  plat::BlockId item{};
  plat::FileObject file{};
  RTStatus st = FindWalkAttachment(context, attachmentName, &item, &file);
  if (st == kRTNotFound) return kRTBadArgument;
  if (st != kRTOk) return st;
  // A picture file that graphics share is no stored graphic: it stays where every graphic finds it
  // (restored for one, it would be gone for the others), and is not read to learn so.
  plat::DbHandle database = 0;
  uint8_t head[kPictureHeadSize] = {};
  if (plat::NoteGetDatabase(note, &database) == plat::kOK && file.FileSize >= sizeof head &&
      plat::DbObjectRead(database, file.ObjectId, 0, sizeof head, head, sizeof head) == plat::kOK &&
      BeginsAsPictureFile(head, sizeof head))
    return kRTErrorNumberSet;
  StoredGraphicReader_Info state{};
  state.HeaderPending = 1;
  state.Writer = &context->writer;
  st = plat::ExtractWithRoutine(note, item, nullptr, 0, ReadStoredGraphicChunk, &state);
  // A stream that ended inside the object is a damaged object, not a restored graphic.
  if (st == kRTOk && !state.Finished) st = kRTErrorNumberSet;
  ReleaseReader(&state);
  if (st != kRTOk) return st;
  return RemoveWalkAttachment(context, attachmentName, item, file);
}

RTStatus RestoreGraphicWhereItCan(AlterContext_Info* context, const char* attachmentName, bool* restored) {
  if (context == nullptr || attachmentName == nullptr || restored == nullptr) return kRTBadArgument;
  *restored = false;
  const plat::NoteHandle note = context->noteHandle;
  plat::BlockId item{};
  plat::FileObject file{};
  if (FindWalkAttachment(context, attachmentName, &item, &file) != kRTOk) return kRTOk;
  std::string records;
  StoredGraphicReader_Info state{};
  state.HeaderPending = 1;
  state.Collected = &records;
  RTStatus st = plat::ExtractWithRoutine(note, item, nullptr, 0, ReadStoredGraphicChunk, &state);
  const bool whole = st == kRTOk && state.Finished;
  ReleaseReader(&state);
  if (!whole) return kRTOk;
  // The records were checked whole and in their segments as they came. The attachments of the
  // graphics before this one are gone already: a write refused half way would cost them their
  // pictures with the walk, so an object the appender might refuse stays where it is.
  struct Stored {
    const uint8_t* Data;
    CDRecordSignature Signature;
    uint32_t Length;
  };
  std::vector<Stored> taken;
  const auto* p = reinterpret_cast<const uint8_t*>(records.data());
  for (uint32_t left = static_cast<uint32_t>(records.size()); left > 0;) {
    CDRecordSignature signature = 0;
    uint32_t length = 0, headerSize = 0;
    if (!ReadStoredHeader(p, left, &signature, &length, &headerSize)) return kRTOk;
    const uint32_t even = PaddedRecordLength(length);
    if (even > left || NestsElements(signature)) return kRTOk;
    taken.push_back({p, signature, length});
    p += even;
    left -= even;
  }
  for (const Stored& r : taken)
    if (RTStatus appended = AppendCDRecord(r.Data, r.Signature, r.Length, &context->writer)) return appended;
  if (plat::Status deleted = RemoveWalkAttachment(context, attachmentName, item, file)) return deleted;
  *restored = true;
  return kRTOk;
}

plat::Status ReadStoredGraphicChunk(const uint8_t* piece, uint32_t length, void* state) {
  auto* s = static_cast<StoredGraphicReader_Info*>(state);
  if (s == nullptr || (piece == nullptr && length > 0)) return kRTErrorNumberSet;
  if (s->Finished || length == 0) return kRTOk;
  if (!Receive(s, piece, length)) {
    ServerLog("Out of memory at %d in %s", kRTNoMemory, __LINE__, PoolSourceName(__FILE__));
    return kRTNoMemory;
  }
  return TakeAvailable(s);
}

RTStatus TakeStoredGraphicRecord(StoredGraphicReader_Info* state, const uint8_t** position, uint32_t* remaining) {
  if (state == nullptr || position == nullptr || *position == nullptr || remaining == nullptr || *remaining == 0)
    return kRTErrorNumberSet;
  RTStatus status = kRTOk;
  switch (TakeRecord(state, position, remaining, &status)) {
    case Take::Done: return kRTOk;
    case Take::Failed: return status;
    default: return kRTErrorNumberSet;
  }
}

RTStatus GetGraphicSize(const CDRecordNode* first, uint16_t* width, uint16_t* height) {
  if (width == nullptr || height == nullptr) return kRTBadArgument;
  if (*width == 0) *width = kDefaultSize;
  if (*height == 0) *height = kDefaultSize;
  bool haveWidth = false, haveHeight = false;
  uint16_t type = 0;
  const auto take = [&](uint16_t w, uint16_t h) {
    if (w != 0) {
      *width = w;
      haveWidth = true;
    }
    if (h != 0) {
      *height = h;
      haveHeight = true;
    }
  };
  for (const CDRecordNode* n = first; n != nullptr && !(haveWidth && haveHeight); n = n->Next) {
    const uint8_t* d = n->Data;
    if (n->Signature == kSigGraphic && n->Length >= kGraphicRecordSize) {
      if (plat::GetU16(d + kGraphicResize) != 0) take(plat::GetU16(d + kGraphicDestWidth), plat::GetU16(d + kGraphicDestHeight));
    } else if (n->Signature == kSigImageHeader && n->Length >= kImageHeaderSize) {
      take(plat::GetU16(d + kImageHeaderWidth), plat::GetU16(d + kImageHeaderHeight));
      type = plat::GetU16(d + kImageHeaderType);
    } else if (n->Signature == kSigBitmapHeader && n->Length >= kBitmapHeaderSize) {
      take(plat::GetU16(d + kBitmapWidth), plat::GetU16(d + kBitmapHeight));
    } else if (n->Signature == kSigImageSegment && type == 0 && n->Length >= kImageSegmentDataAt) {
      const uint8_t* data = d + kImageSegmentDataAt;
      const uint32_t room = n->Length - kImageSegmentDataAt;
      const uint32_t size = plat::GetU16(d + kImageSegmentDataSize) < room ? plat::GetU16(d + kImageSegmentDataSize) : room;
      if (size >= 10 && std::memcmp(data, "GIF", 3) == 0) {
        take(plat::GetU16(data + 6), plat::GetU16(data + 8));
        type = kImageTypeGIF;
      } else if (size >= 2 && std::memcmp(data, "BM", 2) == 0) {
        type = kImageTypeBMP;
      } else {
        for (uint32_t m = 2; m + 10 < size;) {
          if (data[m] != 0xFF) {
            ++m;
            continue;
          }
          while (m + 10 < size && data[m] == 0xFF) ++m;
          if (m + 10 >= size) break;
          if (StartOfFrame(data[m])) {
            take(BigEndian16(data + m + 6), BigEndian16(data + m + 4));
            break;
          }
          const uint16_t skip = BigEndian16(data + m + 1);
          m += skip > 0 ? skip : 1;
        }
      }
    }
  }
  return kRTOk;
}

bool BeginsAsPictureFile(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length < kPictureHeadSize) return false;
  return std::memcmp(bytes, "GIF8", 4) == 0 || (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF);
}

std::string StorageLinkAttachmentName(const CDRecordNode* link) {
  if (link == nullptr || link->Signature != kSigStorageLink) return {};
  return LinkedAttachmentName(link->Data, link->Length);
}

std::vector<std::string> StoredPictureNames(plat::NoteHandle note, const char* itemName) {
  struct Names {
    std::vector<std::string> Found;
    std::unordered_set<std::string> Folded;
  } names;
  const auto take = [](const uint8_t* record, uint16_t signature, uint32_t length, void* context) -> plat::Status {
    if (signature != kSigStorageLink) return plat::kOK;
    auto* n = static_cast<Names*>(context);
    std::string name = LinkedAttachmentName(record, length);
    std::string folded = name;
    for (char& c : folded) c = static_cast<char>(plat::FoldAscii(c));
    if (!name.empty() && n->Folded.insert(std::move(folded)).second) n->Found.push_back(std::move(name));
    return plat::kOK;
  };
  plat::ItemInfo info{};
  for (plat::Status st = plat::ItemInfoFirst(note, itemName, &info); st == plat::kOK;
       st = plat::ItemInfoNext(note, info.Item, itemName, &info)) {
    if (info.DataType != plat::kTypeRichText) continue;
    const plat::LockedValue locked(info.Value);
    if (locked.Data() != nullptr) plat::WalkRecords(locked.Data(), info.ValueLength, take, &names);
  }
  return names.Found;
}

std::string StoredPictureName(const CDRecordNode* graphic) {
  if (graphic == nullptr || graphic->Signature != kSigGraphic) return {};
  for (const CDRecordNode* n = graphic->Next; n != nullptr; n = n->Next) {
    const CDRecordSignature s = n->Signature;
    if (s == kSigEnd || s == kSigTextRun || s == kSigBidiTextRun || s == kSigGraphic) break;
    if (s == kSigStorageLink) return StorageLinkAttachmentName(n);
  }
  return {};
}

RTStatus ReadStoredPicture(AttachmentIndex* attachments, plat::NoteHandle note, const std::string& name,
                           std::string* bytes, uint16_t* kind) {
  if (kind != nullptr) *kind = 0;
  if (attachments == nullptr) return kRTBadArgument;
  if (name.empty()) return kRTNotFound;
  const NoteAttachment* found = nullptr;
  if (RTStatus st = attachments->Find(note, name, &found)) return st;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  const RTStatus st = ReadListedAttachment(note, *found, &data, &size);
  if (st != kRTOk) {
    plat::HeapFree(data);
    return st;
  }
  const uint16_t type = !BeginsAsPictureFile(data, size) ? 0 : data[0] == 'G' ? kImageTypeGIF : kImageTypeJPEG;
  const bool picture = type != 0 && ImageDataMakesPicture(data, size, type);
  if (picture && bytes != nullptr) bytes->assign(reinterpret_cast<const char*>(data), size);
  plat::HeapFree(data);
  if (!picture) return kRTBadArgument;
  if (kind != nullptr) *kind = type;
  return kRTOk;
}

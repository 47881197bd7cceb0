#include "objects/cdfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/pabhelpers.h"
#include "store/fonttable.h"
#include "store/rtitem.h"
#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "store/cdrecord.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

constexpr size_t kDataTypeSize = 2;

// ---------------------------------------------------------------------------------------------
// Writing

// Appends the value of the item at info (without its data-type word) to the image.
RTStatus AppendValue(const plat::ItemInfo& info, std::vector<uint8_t>* image) {
  const plat::LockedValue locked(info.Value);
  const uint8_t* value = locked.Data();
  if (value == nullptr) return plat::kErrBadHandle;
  if (info.ValueLength > kDataTypeSize) image->insert(image->end(), value + kDataTypeSize, value + info.ValueLength);
  return kRTOk;
}

RTStatus GatherCDImage(TavloRTItem* item, std::vector<uint8_t>* image) {
  const uint32_t note = item->NoteHandle;
  image->resize(kDataTypeSize);
  plat::PutU16(image->data(), kCDFileDataType);

  plat::ItemInfo info{};
  plat::Status status = plat::ItemInfoFirst(note, kFontsItemName, &info);
  if (status == plat::kOK) {
    if (info.DataType != plat::kTypeRichText) return kRTErrorNumberSet;
    if (const RTStatus st = AppendValue(info, image); st != kRTOk) return st;
  } else if (status != plat::kErrNoSuchItem) {
    return status;
  }

  for (status = plat::ItemInfoFirst(note, item->ItemName, &info); status == plat::kOK;
       status = plat::ItemInfoNext(note, info.Item, item->ItemName, &info)) {
    if (info.DataType != plat::kTypeRichText) {
      item->ErrorNumber = kErrorNotRichText;
      return kRTErrorNumberSet;
    }
    if (const RTStatus st = AppendValue(info, image); st != kRTOk) return st;
  }
  return status == plat::kErrNoSuchItem ? kRTOk : status;
}

}  // namespace

RTStatus WriteItemAsCDFile(TavloRTItem* item, const char* path) {
  if (item == nullptr || item->NoteHandle == 0 || item->ItemName == nullptr || item->ItemName[0] == '\0' ||
      path == nullptr || path[0] == '\0')
    return kRTBadArgument;
  std::vector<uint8_t> image;
  if (const RTStatus st = GatherCDImage(item, &image); st != kRTOk) return st;

  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return kRTFileOpenFailed;
  const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    // A cut .CD file would load as a shorter item without a word of warning.
    std::remove(path);
    return kRTFileOpenFailed;
  }
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// The body split into instance values (data-type word first), as the write-back splits a record list,
// each handed to sink as soon as it is complete: one value buffer serves them all, so that the body
// is never held a second time beside the file's bytes and the note's items.
template <typename Sink>
plat::Status ForEachInstance(std::span<const uint8_t> image, std::span<const CDImageRecord> body, Sink sink,
                             uint32_t* count) {
  std::vector<uint8_t> value;
  value.reserve(kWriteBufferSize);
  value.resize(kDataTypeSize);
  plat::PutU16(value.data(), plat::kTypeRichText);
  *count = 0;
  for (const CDImageRecord& record : body) {
    if (value.size() > kDataTypeSize && value.size() + record.Length > kInstanceFillLimit) {
      if (const plat::Status st = sink(value); st != plat::kOK) return st;
      ++*count;
      value.resize(kDataTypeSize);
    }
    value.insert(value.end(), image.begin() + record.Offset, image.begin() + record.Offset + record.Length);
    if (record.Length & 1u) value.push_back(0);
  }
  // A body without records is still an item: one instance that holds none.
  if (value.size() > kDataTypeSize || *count == 0) {
    if (const plat::Status st = sink(value); st != plat::kOK) return st;
    ++*count;
  }
  return plat::kOK;
}

// Positions of every item of the name in the note.
RTStatus ItemPositions(uint32_t note, const char* name, std::vector<plat::BlockId>* positions) {
  plat::ItemInfo info{};
  plat::Status status = plat::ItemInfoFirst(note, name, &info);
  for (; status == plat::kOK; status = plat::ItemInfoNext(note, info.Item, name, &info))
    positions->push_back(info.Item);
  return status == plat::kErrNoSuchItem ? kRTOk : status;
}

}  // namespace

RTStatus LoadCDImageIntoNote(std::span<const uint8_t> image, uint32_t note, const char* itemName,
                             CDFileLoad_Info* info) {
  CDFileLoad_Info local;
  if (info == nullptr) info = &local;
  *info = CDFileLoad_Info{};
  info->FileSize = static_cast<uint32_t>(image.size() > UINT32_MAX ? UINT32_MAX : image.size());
  if (note == 0 || itemName == nullptr || itemName[0] == '\0') return kRTBadArgument;

  std::vector<CDImageRecord> records;
  if (const RTStatus st = ScanCDImage(image, &records, info); st != kRTOk) return st;

  std::span<const CDImageRecord> body(records);
  const CDImageRecord* fonts = nullptr;
  if (!body.empty() && plat::GetU16(image.data() + body.front().Offset) == kSigFontTable) {
    fonts = &body.front();
    body = body.subspan(1);
  }
  // What the new items replace, found before anything is appended.
  std::vector<plat::BlockId> old;
  RTStatus status = ItemPositions(note, itemName, &old);
  if (status == kRTOk && fonts != nullptr) status = ItemPositions(note, kFontsItemName, &old);

  std::vector<plat::BlockId> added;
  auto append = [&](const char* name, const uint8_t* data, size_t length) {
    plat::BlockId at = plat::kNullBlockId;
    const plat::Status st =
        plat::ItemAppend(note, 0, name, plat::kTypeRichText, data, static_cast<uint32_t>(length), &at);
    if (st == plat::kOK) added.push_back(at);
    return st;
  };
  if (status == kRTOk && fonts != nullptr) {
    std::vector<uint8_t> table(image.begin() + fonts->Offset, image.begin() + fonts->Offset + fonts->Length);
    if (fonts->Length & 1u) table.push_back(0);
    status = append(kFontsItemName, table.data(), table.size());
  }
  uint32_t instances = 0;
  if (status == kRTOk)
    status = ForEachInstance(
        image, body,
        [&](const std::vector<uint8_t>& value) {
          return append(itemName, value.data() + kDataTypeSize, value.size() - kDataTypeSize);
        },
        &instances);

  if (status != kRTOk) {
    for (auto it = added.rbegin(); it != added.rend(); ++it) plat::ItemDeleteAt(note, *it);
    info->Fault = CDFileFault::NoteRefused;
    info->HostStatus = status;
    return status;
  }
  for (const plat::BlockId& position : old) plat::ItemDeleteAt(note, position);
  info->HasFonts = fonts != nullptr ? 1 : 0;
  info->BodyRecords = static_cast<uint32_t>(body.size());
  info->Instances = instances;
  return kRTOk;
}

RTStatus LoadCDFileIntoNote(const char* path, uint32_t note, const char* itemName, CDFileLoad_Info* info) {
  CDFileLoad_Info local;
  if (info == nullptr) info = &local;
  *info = CDFileLoad_Info{};
  if (path == nullptr || path[0] == '\0') return kRTBadArgument;

  CDFileBytes image;
  if (const RTStatus st = ReadCDFileImage(path, &image, info); st != kRTOk) return st;
  return LoadCDImageIntoNote(image, note, itemName, info);
}

size_t DescribeCDFileFault(const CDFileLoad_Info& info, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return 0;
  out[0] = '\0';
  const unsigned offset = info.Offset;
  const unsigned value = info.Value;
  const unsigned remaining = info.FileSize > info.Offset ? info.FileSize - info.Offset : 0;
  int n = 0;
  switch (info.Fault) {
    case CDFileFault::None:
      return 0;
    case CDFileFault::CannotOpen:
      n = std::snprintf(out, cap, "cannot read the file: %s", std::strerror(info.SystemError));
      break;
    case CDFileFault::TooLarge:
      n = std::snprintf(out, cap, "too large for a .CD file (more than %u bytes)", kMaxCDFileSize);
      break;
    case CDFileFault::NotCDFile:
      if (info.FileSize < kDataTypeSize)
        n = std::snprintf(out, cap, "not a .CD file: it is shorter than its 2-byte data-type word");
      else
        n = std::snprintf(out, cap, "not a .CD file: it begins with the word 0x%04X, not the data-type word 1", value);
      break;
    case CDFileFault::CorruptRecord:
      if (value == 0)
        n = std::snprintf(out, cap, "corrupt .CD file: no valid record header at byte %u", offset);
      else if (value > remaining)
        n = std::snprintf(out, cap, "corrupt .CD file: the record at byte %u claims %u bytes, but only %u bytes remain",
                          offset, value, remaining);
      else
        n = std::snprintf(out, cap, "corrupt .CD file: the record at byte %u claims %u bytes, less than its header",
                          offset, value);
      break;
    case CDFileFault::RecordTooLong:
      n = std::snprintf(out, cap, "corrupt .CD file: the record at byte %u is %u bytes long, more than an item holds",
                        offset, value);
      break;
    case CDFileFault::NoteRefused: {
      char text[plat::kStatusTextMax];
      plat::StatusText(info.HostStatus, text, sizeof text);
      n = std::snprintf(out, cap, "the note did not take the records: %s", text);
      break;
    }
  }
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1;
}

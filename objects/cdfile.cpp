#include "objects/cdfile.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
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

struct MappedFile;
// The files mapped for the values of notes (LoadCDFileIntoNote), as long as a value refers to them.
std::mutex g_mappedMutex;
std::vector<std::weak_ptr<const MappedFile>> g_mapped;
// Before the file at path is written over: the values that refer to it, wherever they are, are copied
// into their notes, since writing the file in place would change (or cut short) the bytes they read.
RTStatus ReleaseMappingsOf(const char* path);

// ---------------------------------------------------------------------------------------------
// Writing

// Appends the value of the item at info (without its data-type word) to the image, read where it lies.
RTStatus AppendValue(const plat::ItemInfo& info, std::vector<uint8_t>* image) {
  uint32_t length = 0;
  const uint8_t* data = plat::LockValueData(info.Value, &length);
  if (data == nullptr) return plat::kErrBadHandle;
  try {
    image->insert(image->end(), data, data + length);
  } catch (...) {
    plat::UnlockValue(info.Value);
    throw;
  }
  plat::UnlockValue(info.Value);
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
  if (const RTStatus st = ReleaseMappingsOf(path); st != kRTOk) return st;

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

// Positions of every item of the name in the note.
RTStatus ItemPositions(uint32_t note, const char* name, std::vector<plat::BlockId>* positions) {
  plat::ItemInfo info{};
  plat::Status status = plat::ItemInfoFirst(note, name, &info);
  for (; status == plat::kOK; status = plat::ItemInfoNext(note, info.Item, name, &info))
    positions->push_back(info.Item);
  return status == plat::kErrNoSuchItem ? kRTOk : status;
}

// One instance of the body as the write-back splits a record list: the image's bytes from Offset to
// End hold its records, each padded to even length. Whole when every pad byte is there and zero, as
// in the value the instance becomes: the value's data are then exactly those bytes.
struct InstancePlan {
  uint32_t Offset;
  uint32_t End;
  bool Whole;
};

// The pieces of a checked image (ScanCDImage's checks, made as its records are walked): the font
// table at its head, if any, and the body's instances, without a list of the records themselves.
struct ImagePlan {
  std::span<const uint8_t> Image;
  bool First = true;
  const CDImageRecord* Fonts = nullptr;
  CDImageRecord FontsRecord{};
  uint32_t BodyRecords = 0;
  uint32_t Filled = 0;  // bytes the open instance's value would hold, data-type word included
  std::vector<InstancePlan> Instances;
  bool Failed = false;  // memory ran out for the plan

  void Record(const CDImageRecord& record) {
    if (Failed) return;
    const uint8_t* bytes = Image.data() + record.Offset;
    if (First && plat::GetU16(bytes) == kSigFontTable) {
      First = false;
      FontsRecord = record;
      Fonts = &FontsRecord;
      return;
    }
    First = false;
    ++BodyRecords;
    if (Instances.empty() || (Filled > kDataTypeSize && Filled + record.Length > kInstanceFillLimit)) {
      try {
        Instances.push_back({record.Offset, record.Offset, true});
      } catch (const std::bad_alloc&) {
        Failed = true;
        return;
      }
      Filled = kDataTypeSize;
    }
    InstancePlan& open = Instances.back();
    const uint32_t padded = PaddedRecordLength(record.Length);
    const uint64_t end = static_cast<uint64_t>(record.Offset) + padded;
    // A pad byte the file lacks (the last record) or holds as other than zero is put right in a copy.
    if (padded != record.Length && (end > Image.size() || bytes[record.Length] != 0)) open.Whole = false;
    open.End = static_cast<uint32_t>(end > Image.size() ? Image.size() : end);
    Filled += padded;
  }
};

// The value data of an instance that is not whole in the image: its records copied, each padded
// with a zero.
void CopyInstance(std::span<const uint8_t> image, const InstancePlan& plan, std::vector<uint8_t>* data) {
  data->clear();
  for (uint32_t at = plan.Offset; at < plan.End;) {
    uint32_t length = 0;
    CDRecordSignature signature = 0;
    // Checked already by the plan's walk.
    ReadCDRecordHeader(image.data() + at, image.size() - at, &length, &signature);
    data->insert(data->end(), image.begin() + at, image.begin() + at + length);
    if (length & 1u) data->push_back(0);
    at += PaddedRecordLength(length);
  }
}

// Puts a checked image into the note; with an owner, the instances that lie whole in the image are
// values that refer to its bytes (which the owner keeps), the others are copied.
RTStatus LoadImage(std::span<const uint8_t> image, const std::shared_ptr<const void>& owner, uint32_t note,
                   const char* itemName, CDFileLoad_Info* info) {
  ImagePlan plan;
  plan.Image = image;
  if (const RTStatus st = WalkCDImage(
          image, [](const CDImageRecord& record, void* p) { static_cast<ImagePlan*>(p)->Record(record); }, &plan, info);
      st != kRTOk)
    return st;
  if (plan.Failed) {
    info->Fault = CDFileFault::NoteRefused;
    info->HostStatus = plat::kErrNoMemory;
    return plat::kErrNoMemory;
  }

  // What the new items replace, found before anything is appended.
  std::vector<plat::BlockId> old;
  RTStatus status = ItemPositions(note, itemName, &old);
  if (status == kRTOk && plan.Fonts != nullptr) status = ItemPositions(note, kFontsItemName, &old);

  std::vector<plat::BlockId> added;
  auto keep = [&](plat::Status st, plat::BlockId at) {
    if (st == plat::kOK) added.push_back(at);
    return st;
  };
  auto append = [&](const char* name, const uint8_t* data, size_t length) {
    plat::BlockId at = plat::kNullBlockId;
    return keep(plat::ItemAppend(note, 0, name, plat::kTypeRichText, data, static_cast<uint32_t>(length), &at), at);
  };
  std::vector<uint8_t> data;
  if (status == kRTOk && plan.Fonts != nullptr) {
    const CDImageRecord& fonts = *plan.Fonts;
    data.assign(image.begin() + fonts.Offset, image.begin() + fonts.Offset + fonts.Length);
    if (fonts.Length & 1u) data.push_back(0);
    status = append(kFontsItemName, data.data(), data.size());
  }
  for (const InstancePlan& instance : plan.Instances) {
    if (status != kRTOk) break;
    if (owner != nullptr && instance.Whole) {
      plat::BlockId at = plat::kNullBlockId;
      status = keep(plat::ItemAppendShared(note, 0, itemName, plat::kTypeRichText,
                                           image.subspan(instance.Offset, instance.End - instance.Offset), owner, &at),
                    at);
    } else {
      CopyInstance(image, instance, &data);
      status = append(itemName, data.data(), data.size());
    }
  }
  // A body without records is still an item: one instance that holds none.
  if (status == kRTOk && plan.Instances.empty()) status = append(itemName, nullptr, 0);

  if (status != kRTOk) {
    for (auto it = added.rbegin(); it != added.rend(); ++it) plat::ItemDeleteAt(note, *it);
    info->Fault = CDFileFault::NoteRefused;
    info->HostStatus = status;
    return status;
  }
  for (const plat::BlockId& position : old) plat::ItemDeleteAt(note, position);
  info->HasFonts = plan.Fonts != nullptr ? 1 : 0;
  info->BodyRecords = plan.BodyRecords;
  info->Instances = plan.Instances.empty() ? 1 : static_cast<uint32_t>(plan.Instances.size());
  return kRTOk;
}

}  // namespace

RTStatus LoadCDImageIntoNote(std::span<const uint8_t> image, uint32_t note, const char* itemName,
                             CDFileLoad_Info* info) {
  CDFileLoad_Info local;
  if (info == nullptr) info = &local;
  *info = CDFileLoad_Info{};
  info->FileSize = static_cast<uint32_t>(image.size() > UINT32_MAX ? UINT32_MAX : image.size());
  if (note == 0 || itemName == nullptr || itemName[0] == '\0') return kRTBadArgument;
  return LoadImage(image, nullptr, note, itemName, info);
}

namespace {

// A .CD file read front to back through one small window, so that a large file is never held whole:
// its records go into the note's items as they are read, which touches the memory of the items only.
class CDFileStream {
 public:
  // The window is not zeroed: only the bytes read into it are touched, so a small file costs a few
  // pages of it.
  explicit CDFileStream(std::FILE* file) : file_(file), window_(new uint8_t[kWindowSize]) {}

  // Bytes every record check can see ahead: more than any record an instance holds, with its header.
  static constexpr size_t kLookahead = kWriteBufferSize + 16;

  // Reads until at least `want` bytes lie ahead, the file ends or it has grown past the size limit.
  // False when a read failed (SystemError() says why).
  bool Fill(size_t want) {
    while (Available() < want && !ended_ && read_ <= kMaxCDFileSize) {
      if (end_ == kWindowSize) {
        std::memmove(window_.get(), window_.get() + begin_, Available());
        end_ -= begin_;
        begin_ = 0;
      }
      const size_t n = std::fread(window_.get() + end_, 1, kWindowSize - end_, file_);
      end_ += n;
      read_ += n;
      if (n == 0) {
        ended_ = true;
        if (std::ferror(file_) != 0) {
          error_ = errno;
          return false;
        }
      }
    }
    return true;
  }
  // Reads the rest of the file, only to learn its size (reading stops past the limit); false when a
  // read failed.
  bool Drain() {
    begin_ = end_ = 0;
    while (!ended_ && read_ <= kMaxCDFileSize) {
      if (!Fill(kWindowSize)) return false;
      begin_ = end_ = 0;
    }
    return true;
  }
  const uint8_t* Data() const { return window_.get() + begin_; }
  size_t Available() const { return end_ - begin_; }
  bool Ended() const { return ended_; }
  void Skip(size_t n) {
    begin_ += n;
    offset_ += n;
  }
  // The file offset of Data().
  uint64_t Offset() const { return offset_; }
  // Bytes read from the file so far: its size once it has ended.
  uint64_t BytesRead() const { return read_; }
  bool TooLarge() const { return read_ > kMaxCDFileSize; }
  int SystemError() const { return error_; }

 private:
  // Twice the look-ahead: a large file touches no more of it than that, a small one only what it holds.
  static constexpr size_t kWindowSize = 2 * kLookahead;
  std::FILE* file_;
  std::unique_ptr<uint8_t[]> window_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t offset_ = 0;
  uint64_t read_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

// The items one load appends: "$Fonts" and the instances of the item, made as LoadCDImageIntoNote
// makes them. The first failing host call stops the appends; its status is kept in Refused.
class NoteWriter {
 public:
  NoteWriter(uint32_t note, const char* itemName) : note_(note), itemName_(itemName) {
    value_.reserve(kWriteBufferSize);
    value_.resize(kDataTypeSize);
    plat::PutU16(value_.data(), plat::kTypeRichText);
    // What the new items replace, found before anything is appended.
    Refused = ItemPositions(note, itemName, &old_);
  }

  // The next record of the file (length bytes without padding); first for the file's first record.
  void Record(const uint8_t* record, uint32_t length, bool first) {
    if (first && plat::GetU16(record) == kSigFontTable) {
      HasFonts = true;
      if (Refused == kRTOk) Refused = ItemPositions(note_, kFontsItemName, &old_);
      std::vector<uint8_t> table(record, record + length);
      if (length & 1u) table.push_back(0);
      Append(kFontsItemName, table.data(), table.size());
      return;
    }
    ++BodyRecords;
    if (value_.size() > kDataTypeSize && value_.size() + length > kInstanceFillLimit) {
      Append(itemName_, value_.data() + kDataTypeSize, value_.size() - kDataTypeSize);
      ++Instances;
      value_.resize(kDataTypeSize);
    }
    value_.insert(value_.end(), record, record + length);
    if (length & 1u) value_.push_back(0);
  }
  // The last instance; a body without records is still an item: one instance that holds none.
  void Finish() {
    if (value_.size() > kDataTypeSize || Instances == 0) {
      Append(itemName_, value_.data() + kDataTypeSize, value_.size() - kDataTypeSize);
      ++Instances;
    }
  }
  // Takes back what was appended.
  void TakeBack() {
    for (auto it = added_.rbegin(); it != added_.rend(); ++it) plat::ItemDeleteAt(note_, *it);
    added_.clear();
  }
  // The new items stand: the ones they replace go.
  void Replace() {
    for (const plat::BlockId& position : old_) plat::ItemDeleteAt(note_, position);
  }

  RTStatus Refused = kRTOk;
  bool HasFonts = false;
  uint32_t BodyRecords = 0;
  uint32_t Instances = 0;

 private:
  void Append(const char* name, const uint8_t* data, size_t length) {
    if (Refused != kRTOk) return;
    plat::BlockId at = plat::kNullBlockId;
    const plat::Status st =
        plat::ItemAppend(note_, 0, name, plat::kTypeRichText, data, static_cast<uint32_t>(length), &at);
    if (st == plat::kOK)
      added_.push_back(at);
    else
      Refused = st;
  }

  uint32_t note_;
  const char* itemName_;
  std::vector<uint8_t> value_;
  std::vector<plat::BlockId> old_;
  std::vector<plat::BlockId> added_;
};

// Loads the open file into the note as ReadCDFileImage and LoadCDImageIntoNote would: the same checks
// with the same outcome, and the same items. A file that fails a check, cannot be read to its end or
// runs past the size limit is read to its end (a read failure and the size limit come first, as when
// the whole file is read before it is checked) and leaves the note as it was.
RTStatus StreamCDFileIntoNote(std::FILE* file, uint32_t note, const char* itemName, CDFileLoad_Info* info) {
  CDFileStream in(file);
  NoteWriter writer(note, itemName);
  const auto cannotRead = [&] {
    writer.TakeBack();
    info->Fault = CDFileFault::CannotOpen;
    info->SystemError = in.SystemError();
    return kRTFileOpenFailed;
  };
  const auto tooLarge = [&] {
    writer.TakeBack();
    info->Fault = CDFileFault::TooLarge;
    info->FileSize = UINT32_MAX;
    return kRTBadArgument;
  };
  // A refusal at offset; a record check that looked only at the window is made again against the
  // file's end (secondByte and length are the record's).
  const auto refuse = [&](CDFileFault fault, uint64_t offset, uint32_t value, bool recheck, uint8_t secondByte) {
    writer.TakeBack();
    const bool sawEnd = in.Ended();
    if (!in.Drain()) return cannotRead();
    if (in.TooLarge()) return tooLarge();
    if (recheck && !sawEnd) fault = CheckCDRecordLength(secondByte, value, static_cast<size_t>(in.BytesRead() - offset));
    info->FileSize = static_cast<uint32_t>(in.BytesRead());
    info->Fault = fault;
    info->Offset = static_cast<uint32_t>(offset);
    info->Value = value;
    return kRTBadArgument;
  };

  if (!in.Fill(kDataTypeSize)) return cannotRead();
  if (in.Available() < kDataTypeSize) return refuse(CDFileFault::NotCDFile, 0, 0, false, 0);
  if (const uint16_t dataType = plat::GetU16(in.Data()); dataType != kCDFileDataType)
    return refuse(CDFileFault::NotCDFile, 0, dataType, false, 0);
  in.Skip(kDataTypeSize);

  for (bool first = true;; first = false) {
    if (!in.Fill(CDFileStream::kLookahead)) return cannotRead();
    if (in.TooLarge()) return tooLarge();
    const size_t ahead = in.Available();
    if (ahead == 0) break;
    const uint8_t* record = in.Data();
    const uint64_t offset = in.Offset();
    uint32_t length = 0;
    CDRecordSignature signature = 0;
    if (ReadCDRecordHeader(record, ahead, &length, &signature) != kRTOk)
      return refuse(CDFileFault::CorruptRecord, offset, 0, false, 0);
    if (const CDFileFault fault = CheckCDRecordLength(record[1], length, ahead); fault != CDFileFault::None)
      return refuse(fault, offset, length, true, record[1]);
    writer.Record(record, length, first);
    // The pad byte of a last record of odd length may be missing.
    in.Skip(PaddedRecordLength(length) <= ahead ? PaddedRecordLength(length) : length);
  }
  info->FileSize = static_cast<uint32_t>(in.BytesRead());
  writer.Finish();
  if (writer.Refused != kRTOk) {
    writer.TakeBack();
    info->Fault = CDFileFault::NoteRefused;
    info->HostStatus = writer.Refused;
    return writer.Refused;
  }
  writer.Replace();
  info->HasFonts = writer.HasFonts ? 1 : 0;
  info->BodyRecords = writer.BodyRecords;
  info->Instances = writer.Instances;
  return kRTOk;
}

// A regular file mapped read-only: the bytes the body's values refer to, so that a call reads (and
// the system brings in) only the pages it reaches. The mapping goes when the last value that refers
// to it does. Writes never reach it: a value that is to be changed is copied into its note first.
struct MappedFile {
  void* Address = nullptr;
  size_t Size = 0;
  dev_t Device = 0;
  ino_t Inode = 0;
  MappedFile(void* address, size_t size, const struct stat& about)
      : Address(address), Size(size), Device(about.st_dev), Inode(about.st_ino) {}
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { munmap(Address, Size); }
};

// The open file mapped, or null when it is no regular file, is empty or cannot be mapped (the caller
// then reads it through a window).
std::shared_ptr<const MappedFile> MapFile(int descriptor, const struct stat& about) {
  if (!S_ISREG(about.st_mode) || about.st_size <= 0) return nullptr;
  const auto size = static_cast<size_t>(about.st_size);
  void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (address == MAP_FAILED) return nullptr;
  try {
    auto mapped = std::make_shared<const MappedFile>(address, size, about);
    std::lock_guard lock(g_mappedMutex);
    std::erase_if(g_mapped, [](const std::weak_ptr<const MappedFile>& m) { return m.expired(); });
    g_mapped.push_back(mapped);
    return mapped;
  } catch (const std::bad_alloc&) {
    munmap(address, size);
    return nullptr;
  }
}

RTStatus ReleaseMappingsOf(const char* path) {
  struct stat about {};
  if (stat(path, &about) != 0) return kRTOk;
  std::vector<std::shared_ptr<const MappedFile>> live;
  {
    std::lock_guard lock(g_mappedMutex);
    for (const std::weak_ptr<const MappedFile>& m : g_mapped)
      if (auto mapped = m.lock(); mapped != nullptr && mapped->Device == about.st_dev && mapped->Inode == about.st_ino)
        live.push_back(std::move(mapped));
  }
  for (const auto& mapped : live)
    if (const plat::Status st = plat::ItemsOwnShared(mapped.get()); st != plat::kOK) return st;
  return kRTOk;
}

}  // namespace

RTStatus LoadCDFileIntoNote(const char* path, uint32_t note, const char* itemName, CDFileLoad_Info* info) {
  CDFileLoad_Info local;
  if (info == nullptr) info = &local;
  *info = CDFileLoad_Info{};
  if (path == nullptr || path[0] == '\0') return kRTBadArgument;
  // Without a note or an item name the file is still read whole first, and the load then refused.
  if (note == 0 || itemName == nullptr || itemName[0] == '\0') {
    CDFileBytes image;
    if (const RTStatus st = ReadCDFileImage(path, &image, info); st != kRTOk) return st;
    return LoadCDImageIntoNote(image, note, itemName, info);
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    info->Fault = CDFileFault::CannotOpen;
    info->SystemError = errno;
    return kRTFileOpenFailed;
  }
  // A file over the budget is refused by its size, before its bytes are read.
  struct stat about {};
  RTStatus status;
  const bool known = fstat(fileno(file), &about) == 0;
  if (!known) about = {};
  if (known && S_ISREG(about.st_mode) && static_cast<uint64_t>(about.st_size) > kMaxCDFileSize) {
    info->Fault = CDFileFault::TooLarge;
    info->FileSize = UINT32_MAX;
    status = kRTBadArgument;
  } else if (auto mapped = MapFile(fileno(file), about); mapped != nullptr) {
    const std::span<const uint8_t> image(static_cast<const uint8_t*>(mapped->Address), mapped->Size);
    info->FileSize = static_cast<uint32_t>(image.size());
    status = LoadImage(image, mapped, note, itemName, info);
  } else {
    status = StreamCDFileIntoNote(file, note, itemName, info);
  }
  std::fclose(file);
  return status;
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

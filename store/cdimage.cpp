#include "store/cdimage.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/bytes.h"
#include "store/cdrecord.h"
#include "store/recordlist.h"

namespace {

constexpr size_t kDataTypeSize = 2;

RTStatus Refuse(CDFileLoad_Info* info, CDFileFault fault, uint32_t offset, uint32_t value) {
  info->Fault = fault;
  info->Offset = offset;
  info->Value = value;
  return kRTBadArgument;
}

}  // namespace

CDFileFault CheckCDRecordLength(uint8_t secondByte, uint32_t length, size_t remaining) {
  if (length < HeaderSizeOf(HeaderFormOf(secondByte)) || length > remaining) return CDFileFault::CorruptRecord;
  if (PaddedRecordLength(length) > kWriteBufferSize - kDataTypeSize) return CDFileFault::RecordTooLong;
  return CDFileFault::None;
}

RTStatus ScanCDImage(std::span<const uint8_t> image, std::vector<CDImageRecord>* records, CDFileLoad_Info* info) {
  return WalkCDImage(
      image, [](const CDImageRecord& record, void* list) { static_cast<std::vector<CDImageRecord>*>(list)->push_back(record); },
      records, info);
}

RTStatus WalkCDImage(std::span<const uint8_t> image, CDImageVisit visit, void* context, CDFileLoad_Info* info) {
  CDFileLoad_Info local;
  if (info == nullptr) info = &local;
  if (image.size() > kMaxCDFileSize) return Refuse(info, CDFileFault::TooLarge, 0, 0);
  if (image.size() < kDataTypeSize) return Refuse(info, CDFileFault::NotCDFile, 0, 0);
  const uint16_t dataType = plat::GetU16(image.data());
  if (dataType != kCDFileDataType) return Refuse(info, CDFileFault::NotCDFile, 0, dataType);

  const size_t size = image.size();
  size_t at = kDataTypeSize;
  while (at < size) {
    const size_t remaining = size - at;
    uint32_t length = 0;
    CDRecordSignature signature = 0;
    const uint32_t offset = static_cast<uint32_t>(at);
    if (ReadCDRecordHeader(image.data() + at, remaining, &length, &signature) != kRTOk)
      return Refuse(info, CDFileFault::CorruptRecord, offset, 0);
    if (const CDFileFault fault = CheckCDRecordLength(image[at + 1], length, remaining); fault != CDFileFault::None)
      return Refuse(info, fault, offset, length);
    visit(CDImageRecord{offset, length}, context);
    // The pad byte of a last record of odd length may be missing; it is put back when written.
    at += PaddedRecordLength(length) <= remaining ? PaddedRecordLength(length) : length;
  }
  return kRTOk;
}

RTStatus ReadCDFileImage(const char* path, CDFileBytes* image, CDFileLoad_Info* info) {
  CDFileLoad_Info local;
  if (info == nullptr) info = &local;
  image->clear();
  if (path == nullptr || path[0] == '\0') return kRTBadArgument;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    info->Fault = CDFileFault::CannotOpen;
    info->SystemError = errno;
    return kRTFileOpenFailed;
  }
  // A file over the budget is refused by its size, before its bytes are read; a regular file is read
  // in one piece into a buffer of its size. The read still runs to the end of the file, so that a
  // file that grew meanwhile (or one whose size the system does not tell) is read whole, and one past
  // the limit is refused all the same.
  struct stat about {};
  if (fstat(fileno(file), &about) == 0 && S_ISREG(about.st_mode)) {
    if (static_cast<uint64_t>(about.st_size) > kMaxCDFileSize) {
      std::fclose(file);
      info->Fault = CDFileFault::TooLarge;
      info->FileSize = UINT32_MAX;
      return kRTBadArgument;
    }
    // One byte more than the size, so that the first read already meets the end.
    image->resize(static_cast<size_t>(about.st_size) + 1);
  }
  size_t used = 0;
  for (;;) {
    if (image->size() == used) image->resize(used + (used < (1u << 16) ? (1u << 16) : used));
    const size_t n = std::fread(image->data() + used, 1, image->size() - used, file);
    used += n;
    if (n == 0 || used > kMaxCDFileSize) break;
  }
  image->resize(used);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) {
    image->clear();
    info->Fault = CDFileFault::CannotOpen;
    info->SystemError = error;
    return kRTFileOpenFailed;
  }
  if (image->size() > kMaxCDFileSize) {
    image->clear();
    info->Fault = CDFileFault::TooLarge;
    info->FileSize = UINT32_MAX;
    return kRTBadArgument;
  }
  info->FileSize = static_cast<uint32_t>(image->size());
  return kRTOk;
}

#include "store/cdimage.h"

#include <cerrno>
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

RTStatus ScanCDImage(std::span<const uint8_t> image, std::vector<CDImageRecord>* records, CDFileLoad_Info* info) {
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
    const size_t header = HeaderSizeOf(HeaderFormOf(image[at + 1]));
    if (length < header || length > remaining) return Refuse(info, CDFileFault::CorruptRecord, offset, length);
    if (PaddedRecordLength(length) > kWriteBufferSize - kDataTypeSize)
      return Refuse(info, CDFileFault::RecordTooLong, offset, length);
    records->push_back({offset, length});
    // The pad byte of a last record of odd length may be missing; it is put back when written.
    at += PaddedRecordLength(length) <= remaining ? PaddedRecordLength(length) : length;
  }
  return kRTOk;
}

RTStatus ReadCDFileImage(const char* path, std::vector<uint8_t>* image, CDFileLoad_Info* info) {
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
  // Read one byte past the limit, so that a larger file is told from one of exactly the limit.
  uint8_t piece[65536];
  size_t n = 0;
  while (image->size() <= kMaxCDFileSize && (n = std::fread(piece, 1, sizeof piece, file)) > 0)
    image->insert(image->end(), piece, piece + n);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) {
    info->Fault = CDFileFault::CannotOpen;
    info->SystemError = error;
    return kRTFileOpenFailed;
  }
  if (image->size() > kMaxCDFileSize) {
    info->Fault = CDFileFault::TooLarge;
    info->FileSize = static_cast<uint32_t>(image->size());
    return kRTBadArgument;
  }
  info->FileSize = static_cast<uint32_t>(image->size());
  return kRTOk;
}

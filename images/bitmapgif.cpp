// Notes bitmaps and BMP files to GIF: the records of a bitmap, or a BMP file, go to the host's
// converter, and the GIF it hands back becomes image records in the rich text being rebuilt, or a file. Also the writer of image header and
// segment records that every picture writer shares, and a diagnostic decoder of the run-length data.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "store/altercontext.h"
#include "images/images.h"
#include "store/session.h"
#include "platform/bitmapconv.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "store/appender.h"
#include "store/recordlist.h"

namespace {

constexpr const char* kMessagePrefix = "ORVEL: ";
constexpr size_t kMessageTextMax = 4089;
constexpr uint32_t kBmpTotalSize = 1726;
constexpr uint32_t kBmpHeaderWord = 128;
constexpr size_t kBmpBlockSize = 20;
// The most of a BMP file that is read: the converter's largest picture (16 million pixels of 4 bytes)
// with room for its headers and palette. Pixels stated past it fail the converter's bounds check.
constexpr uint32_t kBmpFileReadLimit = (64u << 20) + (64u << 10);

bool InBitmapRun(CDRecordSignature s) {
  return s == kSigBitmapHeader || s == kSigBitmapSegment || s == kSigColorTable || s == kSigPatternTable ||
         s == kSigTransparentTable;
}

// A bitmap header that is not the stand-in of a stored graphic.
bool ConvertibleHeader(const CDRecordNode* header) {
  return header != nullptr && header->Signature == kSigBitmapHeader &&
         !(header->Prev != nullptr && header->Prev->Signature == kSigStorageLink);
}

// "ORVEL: " and the status text, formatted in the session's OptionValue and told as a warning of its
// own kind: a body of many undecodable bitmaps tells a bounded count of lines.
void ReportConverterFailure(LSXLsiSession* session, plat::Status status) {
  char local[kSessionTextSize];
  char* buffer = session != nullptr ? session->OptionValue : local;
  const size_t prefix = std::strlen(kMessagePrefix);
  std::memcpy(buffer, kMessagePrefix, prefix + 1);
  LoadStatusText(status, buffer + prefix, kMessageTextMax + 1);
  ReportImportWarning(buffer, buffer);
}

// What the open budget scope has left; null without one.
thread_local uint64_t* gPixelsLeft = nullptr;

// Takes the bitmap's pixels from the budget, or tells why it is left out and answers false. A bitmap
// larger than the converter takes costs nothing: the converter refuses it before decoding.
bool TakeBitmapPixels(const CDRecordNode* header) {
  if (gPixelsLeft == nullptr || header == nullptr || header->Length < kBitmapHeight + 2) return true;
  const uint32_t width = plat::GetU16(header->Data + kBitmapWidth), height = plat::GetU16(header->Data + kBitmapHeight);
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels > plat::kBitmapMaxPixels) return true;
  if (pixels <= *gPixelsLeft) {
    *gPixelsLeft -= pixels;
    return true;
  }
  static const std::string kind =
      "bitmap left out: the bitmaps of one rendering decode at most " + std::to_string(kBitmapPixelBudget) + " pixels";
  const std::string line = "A bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels is left out: the bitmaps of one rendering decode at most " +
                           std::to_string(kBitmapPixelBudget) + " pixels";
  ReportImportWarning(line.c_str(), kind);
  return false;
}

struct Conversion {
  plat::Status Failed = 0;  // a failed feed or run
  plat::BitmapConverter Context = 0;
};

// Feeds the run that starts at the header. With acceptTransparency a transparency table that the
// converter answers with kErrBitmapTransparency is taken all the same.
void FeedRun(LSXLsiSession* session, const CDRecordNode* header, bool acceptTransparency, Conversion* c,
             bool* sawHeader, bool* sawSegment) {
  for (const CDRecordNode* n = header; n != nullptr && InBitmapRun(n->Signature) && c->Failed == 0; n = n->Next) {
    if (n->Signature == kSigBitmapHeader) *sawHeader = true;
    if (n->Signature == kSigBitmapSegment) *sawSegment = true;
    const plat::Status st = plat::BitmapConverterFeed(&c->Context, n->Signature, n->Data, n->Length);
    if (st == 0 || (acceptTransparency && st == plat::kErrBitmapTransparency && n->Signature == kSigTransparentTable))
      continue;
    ReportConverterFailure(session, st);
    c->Failed = st;
  }
}

plat::Status KeepGIF(void* user, const uint8_t* gif, uint32_t length, void* /*unused*/) {
  static_cast<std::vector<uint8_t>*>(user)->assign(gif, gif + length);
  return plat::kOK;
}

// The bytes of a regular file, at most limit of them. 259 when it cannot be opened or is no regular
// file; plat::kErrFileIo when it cannot be read.
RTStatus ReadFileBytes(const char* path, uint32_t limit, std::vector<uint8_t>* bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kRTFileOpenFailed;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kRTFileOpenFailed;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  bytes->resize(size < limit ? static_cast<size_t>(size) : limit);
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done != bytes->size()) return plat::kErrFileIo;
  return kRTOk;
}

RTStatus FinishConversion(LSXLsiSession* session, Conversion* c) {
  plat::Status freed = 0;
  if (c->Context != 0) {
    freed = plat::BitmapConverterFree(&c->Context);
    if (freed != 0) ReportConverterFailure(session, freed);
  }
  return c->Failed != 0 ? c->Failed : freed;
}

}  // namespace

RTStatus AppendImageHeader(OutputStream_Info* writer, uint32_t length, uint16_t imageType, uint16_t width,
                           uint16_t height) {
  uint8_t header[kImageHeaderSize] = {};
  plat::PutU16(header, kSigImageHeader);
  plat::PutU32(header + 2, kImageHeaderSize);
  plat::PutU16(header + kImageHeaderType, imageType);
  plat::PutU16(header + kImageHeaderWidth, width);
  plat::PutU16(header + kImageHeaderHeight, height);
  plat::PutU32(header + kImageHeaderDataSize, length);
  plat::PutU32(header + kImageHeaderSegCount, (length + kImageSegmentMaxData - 1) / kImageSegmentMaxData);
  return AppendCDRecord(header, kSigImageHeader, kImageHeaderSize, writer);
}

RTStatus AppendImageSegment(OutputStream_Info* writer, uint8_t* block, const uint8_t* data, uint32_t size) {
  if (size > kImageSegmentMaxData) return kRTBadArgument;
  const uint32_t even = size + (size & 1u);
  plat::PutU16(block, kSigImageSegment);
  plat::PutU32(block + 2, even + kImageSegmentDataAt);
  plat::PutU16(block + kImageSegmentDataSize, static_cast<uint16_t>(size));
  plat::PutU16(block + kImageSegmentSegSize, static_cast<uint16_t>(even));
  if (data != block + kImageSegmentDataAt) std::memmove(block + kImageSegmentDataAt, data, size);
  block[kImageSegmentDataAt + size] = 0;
  return AppendCDRecord(block, kSigImageSegment, even + kImageSegmentDataAt, writer);
}

RTStatus AppendImageRecords(OutputStream_Info* writer, const uint8_t* bytes, uint32_t length, uint16_t imageType,
                            uint16_t width, uint16_t height, uint32_t blockSize) {
  if (RTStatus st = AppendImageHeader(writer, length, imageType, width, height)) return st;
  if (blockSize < kImageSegmentBlockSize + 1) blockSize = kImageSegmentBlockSize + 1;
  plat::MemHandle handle = 0;
  if (plat::Status st = plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, blockSize, &handle)) return st;
  auto* segment = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, handle));
  RTStatus status = kRTOk;
  for (uint32_t done = 0; done < length && status == kRTOk;) {
    const uint32_t size = length - done < kImageSegmentMaxData ? length - done : kImageSegmentMaxData;
    status = AppendImageSegment(writer, segment, bytes + done, size);
    done += size;
  }
  plat::MemUnlock(plat::MemFamily::Block, handle);
  plat::MemFree(plat::MemFamily::Block, handle);
  return status;
}

RTStatus WriteOwnerFile(const char* path, const void* bytes, size_t length) {
  if (path == nullptr || (bytes == nullptr && length > 0)) return kRTBadArgument;
  // A symbolic link planted under the name is never written through.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return kRTBadArgument;
  const auto* p = static_cast<const uint8_t*>(bytes);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, p + done, length - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  return done == length && closed ? kRTOk : plat::kErrFileIo;
}

RTStatus WritePictureFile(const PictureFileTarget& target, const void* bytes, size_t length) {
  if (target.Path != nullptr) return WriteOwnerFile(target.Path, bytes, length);
  if (bytes == nullptr && length > 0) return kRTBadArgument;
  std::string path, chosen;
  std::FILE* file = plat::CreateFileExclusive(target.Folder, target.Name, &path, &chosen);
  if (file == nullptr) return kRTBadArgument;
  const bool written = length == 0 || std::fwrite(bytes, 1, length, file) == length;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(path.c_str());  // made by this call, so it is ours
    return plat::kErrFileIo;
  }
  if (target.Chosen != nullptr) *target.Chosen = chosen;
  return kRTOk;
}

BitmapBudgetScope::BitmapBudgetScope() : outer_(gPixelsLeft == nullptr) {
  if (outer_) gPixelsLeft = &left_;
}

BitmapBudgetScope::~BitmapBudgetScope() {
  if (outer_) gPixelsLeft = nullptr;
}

RTStatus ConvertBitmapToGIFRecords(AlterContext_Info* context, const CDRecordNode* header) {
  if (context == nullptr || !ConvertibleHeader(header)) return kRTBadArgument;
  Conversion c;
  bool sawHeader = false, sawSegment = false;
  FeedRun(context->session, header, false, &c, &sawHeader, &sawSegment);
  if (c.Failed == 0 && sawHeader && sawSegment && !TakeBitmapPixels(header)) c.Failed = kRTBitmapLeftOut;
  if (c.Failed == 0 && sawHeader && sawSegment) {
    const plat::Status st = plat::BitmapConverterRun(c.Context, 0, 0, AppendBitmapOutputRecords, context);
    if (st != 0) {
      ReportConverterFailure(context->session, st);
      c.Failed = st;
    }
  }
  return FinishConversion(context->session, &c);
}

namespace {

// The converter's output routine for a picture file target.
plat::Status WriteBitmapTarget(void* user, const uint8_t* gif, uint32_t length, void* /*unused*/) {
  return WritePictureFile(*static_cast<const PictureFileTarget*>(user), gif, length);
}

}  // namespace

RTStatus ConvertBitmapToGIFFile(LSXLsiSession* session, const char* path, const CDRecordNode* header) {
  if (path == nullptr) return kRTBadArgument;
  PictureFileTarget target;
  target.Path = path;
  return ConvertBitmapToGIFTarget(session, target, header);
}

RTStatus ConvertBitmapToGIFTarget(LSXLsiSession* session, const PictureFileTarget& target,
                                  const CDRecordNode* header) {
  if (!ConvertibleHeader(header)) return kRTBadArgument;
  Conversion c;
  bool sawHeader = false, sawSegment = false;
  FeedRun(session, header, true, &c, &sawHeader, &sawSegment);
  if (c.Failed == 0 && !TakeBitmapPixels(header)) c.Failed = kRTBitmapLeftOut;
  if (c.Failed == 0) {
    const plat::Status st =
        plat::BitmapConverterRun(c.Context, 0, 0, WriteBitmapTarget, const_cast<PictureFileTarget*>(&target));
    if (st != 0) {
      ReportConverterFailure(session, st);
      c.Failed = st;
    }
  }
  return FinishConversion(session, &c);
}

RTStatus ConvertBmpFileToGIF(LSXLsiSession* session, const char* path, std::vector<uint8_t>* gif) {
  if (path == nullptr || gif == nullptr) return kRTBadArgument;
  std::vector<uint8_t> file;
  if (RTStatus st = ReadFileBytes(path, kBmpFileReadLimit, &file)) return st;
  Conversion c;
  plat::Status st = plat::BitmapConverterFeedFile(&c.Context, file.data(), static_cast<uint32_t>(file.size()));
  if (st == 0) st = plat::BitmapConverterRun(c.Context, 0, 0, KeepGIF, gif);
  if (st != 0) {
    ReportConverterFailure(session, st);
    c.Failed = st;
  }
  return FinishConversion(session, &c);
}

plat::Status AppendBitmapOutputRecords(void* user, const uint8_t* gif, uint32_t length, void* /*unused*/) {
  auto* context = static_cast<AlterContext_Info*>(user);
  // The logical screen size of a GIF lies in its first 10 bytes.
  if (context == nullptr || gif == nullptr || length < 10) return kRTBadArgument;
  return AppendImageRecords(&context->writer, gif, length, kImageTypeGIF, plat::GetU16(gif + 6),
                            plat::GetU16(gif + 8), kConverterSegmentBlockSize);
}

plat::Status WriteBitmapOutput(void* user, const uint8_t* gif, uint32_t length, void* /*unused*/) {
  return WriteOwnerFile(static_cast<const char*>(user), gif, length);
}

RTStatus DecodeBitmapToBMP(uint8_t* buffer, size_t capacity, const char* path, const CDRecordNode* header) {
  if (header == nullptr || header->Signature != kSigBitmapHeader || header->Next == nullptr ||
      header->Next->Signature != kSigBitmapSegment || path == nullptr || buffer == nullptr)
    return kRTBadArgument;
  if (header->Length < kBitmapHeaderSize) return kRTBadArgument;
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return kRTBadArgument;
  uint8_t block[kBmpBlockSize] = {'B', 'M'};
  plat::PutU32(block + 4, kBmpTotalSize);
  plat::PutU32(block + 16, kBmpHeaderWord);
  std::fwrite(block, 1, sizeof block, file);

  const uint16_t patternCount = plat::GetU16(header->Data + kBitmapPatternCount);
  const CDRecordNode* patterns = nullptr;
  for (const CDRecordNode* n = header->Next; n != nullptr && n->Signature != kSigTextRun; n = n->Next)
    if (n->Signature == kSigPatternTable) {
      patterns = n;
      break;
    }
  char message[200];
  size_t out = 0;
  RTStatus status = kRTOk;
  for (const CDRecordNode* n = header->Next; n != nullptr && n->Signature != kSigTextRun && status == kRTOk;
       n = n->Next) {
    if (n->Signature != kSigBitmapSegment || n->Length < kBitmapSegmentData) continue;
    const uint8_t* d = n->Data + kBitmapSegmentData;
    const uint16_t dataSize = plat::GetU16(n->Data + kBitmapSegmentDataSize);
    // The data never reaches past the record, whatever its size field says.
    const size_t available = n->Length - kBitmapSegmentData < dataSize ? n->Length - kBitmapSegmentData : dataSize;
    size_t i = 0;
    while (i < available) {
      const uint8_t code = d[i];
      const unsigned form = code >> 6;
      size_t count;
      uint8_t fill = 0;
      const uint8_t* literal = nullptr;
      const uint8_t* pattern = nullptr;  // eight indexes cycled from the first
      if (form == 0) {
        count = code & 0x3F;
        literal = d + i + 1;
        if (i + 1 + count > available) count = available - i - 1;
        i += 1 + count;
      } else if (form == 3) {
        count = code & 0x3F;
        fill = i + 1 < available ? d[i + 1] : 0;
        i += 2;
      } else {
        // Three bytes c m x: a big-endian 14-bit count (the form bits removed) and the index or pattern.
        const uint8_t next = i + 1 < available ? d[i + 1] : 0;
        const uint8_t third = i + 2 < available ? d[i + 2] : 0;
        count = (static_cast<size_t>(code & 0x3F) << 8) | next;
        fill = third;
        if (form == 1) {
          if (third >= patternCount) {
            std::snprintf(message, sizeof message, "%d%d) Len is %u, char is in pattern table offset %d (limit %d)",
                          0, 1, static_cast<unsigned>(count), third, patternCount);
            ShowHostMessage(message);
          }
          count *= kBitmapPatternPixels;
          const size_t at = kBitmapTableEntries + static_cast<size_t>(third) * kBitmapPatternEntrySize;
          if (patterns != nullptr && at + kBitmapPatternPixels <= patterns->Length) pattern = patterns->Data + at;
          fill = 0;  // a pattern the table lacks: the run goes on in index 0
        }
        i += 3;
      }
      if (out + count > capacity) {
        status = kRTNoMemory;
        break;
      }
      if (literal != nullptr)
        std::memcpy(buffer + out, literal, count);
      else if (pattern != nullptr)
        for (size_t k = 0; k < count; ++k) buffer[out + k] = pattern[k % kBitmapPatternPixels];
      else
        std::memset(buffer + out, fill, count);
      out += count;
    }
    if (status == kRTOk && i != dataSize) {
      std::snprintf(message, sizeof message, "i is %d, but DataSize is %d", static_cast<int>(i), dataSize);
      ShowHostMessage(message);
    }
  }
  if (status == kRTOk) {
    std::fwrite(buffer, 1, out, file);
    std::snprintf(message, sizeof message, "Total length of unencoded data is %ld", static_cast<long>(out));
    ShowHostMessage(message);
  }
  std::fclose(file);
  return status;
}

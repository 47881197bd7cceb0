// The checked reading of .CD files (the layout is described in objects/cdfile.h): a file's bytes
// read whole up to a limit, and every record header checked against the file's bounds before any
// record is used. The host's loader and the rich-text copy of a .CD file both read through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "store/hostapi.h"

constexpr uint16_t kCDFileDataType = 1;  // the first word of every .CD file
// The host reads no larger file. The limit is a memory budget, not a format bound: a conversion holds
// the file's records about four times over at its peak (the note's items and the loaded list, whose
// nodes cost more than its records) besides its output, so 1 GiB keeps one conversion within a few GiB. Offsets in the file stay 32-bit below it.
constexpr uint32_t kMaxCDFileSize = 1024u * 1024u * 1024u;

// Why the reader refused a file.
enum class CDFileFault : uint8_t {
  None = 0,
  CannotOpen,     // the file cannot be opened or read (SystemError says why)
  TooLarge,       // longer than kMaxCDFileSize
  NotCDFile,      // shorter than one word, or its first word is not 1
  CorruptRecord,  // bytes that are no record header, or a record length that runs past the end
  RecordTooLong,  // a record that no item instance can hold
  NoteRefused,    // the note did not take the items (HostStatus says why)
};

// The outcome of one load, for the host's messages and its tests.
struct CDFileLoad_Info {
  CDFileFault Fault = CDFileFault::None;
  int SystemError = 0;  // errno of CannotOpen
  uint32_t Offset = 0;  // byte offset in the file of the refused word or record
  uint32_t Value = 0;   // what was read there: the first word, or the record's length
  uint32_t FileSize = 0;
  uint16_t HostStatus = 0;   // the failing host status of NoteRefused
  uint16_t HasFonts = 0;     // 1 when a font-table record went to "$Fonts"
  uint32_t BodyRecords = 0;  // records that went to the item
  uint32_t Instances = 0;    // instances of the item written
};

// One record of an image: where it starts and its length without padding.
struct CDImageRecord {
  uint32_t Offset;
  uint32_t Length;
};

// The check every record of a file passes once its header was read (ReadCDRecordHeader): secondByte
// is the record's second byte (which tells the header's form), length the length it claims and
// remaining the bytes from the record's start to the end of the file. None, CorruptRecord (shorter
// than its header, or running past the end) or RecordTooLong (more than an instance holds).
CDFileFault CheckCDRecordLength(uint8_t secondByte, uint32_t length, size_t remaining);

// Checks the first word and every record header of a .CD file image against its bounds and lists
// the records in order. 0, or kRTBadArgument with info's Fault, Offset and Value telling why
// (NotCDFile, CorruptRecord, RecordTooLong, TooLarge).
RTStatus ScanCDImage(std::span<const uint8_t> image, std::vector<CDImageRecord>* records, CDFileLoad_Info* info);

// The same checks with the same outcome, each record handed to visit (with context) once its header
// passed them, rather than listed: a refusal may come after records were handed over.
using CDImageVisit = void (*)(const CDImageRecord& record, void* context);
RTStatus WalkCDImage(std::span<const uint8_t> image, CDImageVisit visit, void* context, CDFileLoad_Info* info);

// The bytes of a whole file. Growing the buffer leaves the new bytes as they are: the read writes
// them at once, and clearing a file's worth of memory first would cost as much as reading it.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
using CDFileBytes = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// Reads the whole file at path into image in one read: 0; kRTFileOpenFailed (info's Fault CannotOpen
// with the system error) when it cannot be opened or read; kRTBadArgument (TooLarge) above
// kMaxCDFileSize, told from the file's size before anything is read. info's FileSize is set.
RTStatus ReadCDFileImage(const char* path, CDFileBytes* image, CDFileLoad_Info* info);

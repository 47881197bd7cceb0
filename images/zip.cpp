// Zip archives held wholly in memory: minizip reads and writes them through file functions that work
// on a growing session pool block instead of a disk file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <string_view>

#include "images/images.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/minizip.h"
#include "store/attach.h"
#include "store/pool.h"

namespace {

// Archives stay well inside what the 32-bit size fields and a pool block can hold.
constexpr uint64_t kZipMaxSize = 0x7FFFFFFFu;
// CopyZipEntries uses this name, compared without regard to case, as the dividing line of an
// archive. The entry itself is not copied.
constexpr const char* kContentEntry = "content.xml";
constexpr uint16_t kDirectoryAttributes = 16;
// LoadZipFromFile returns this when the opened path cannot be examined or is not a regular file,
// as opposed to an empty or oversized one.
constexpr RTStatus kFileStatusUnreadable = 269;

// The library's entry points once a reader or writer exists, which only an opened library makes.
const plat::MinizipApi* Zip() { return plat::Minizip(); }

// The opaque pointer is the archive that CreateZipInMemory or OpenZipReader put into the function
// table. FillMemoryFileFunctions leaves it null, so the callbacks test the result.
ZipArchive* ArchiveOf(voidpf opaque) { return static_cast<ZipArchive*>(opaque); }
// Meaningful only while Cursor points into the current Buffer. Code that swaps the block must
// therefore set both pointers together.
uint32_t Position(const ZipArchive* a) { return static_cast<uint32_t>(a->Cursor - a->Buffer); }

// The returned buffer address serves minizip as a non-null stream handle. The other callbacks
// ignore that handle, because growth moves the block and would leave it stale. An archive without
// a buffer makes the open fail.
voidpf ZCALLBACK MemOpen(voidpf opaque, const char* /*filename*/, int /*mode*/) {
  ZipArchive* a = ArchiveOf(opaque);
  return a == nullptr ? nullptr : a->Buffer;
}

// A read is whole or nothing: with Size 100 and the cursor at 90, a request for 20 bytes returns 0
// and leaves the cursor where it was.
uLong ZCALLBACK MemRead(voidpf opaque, voidpf /*stream*/, void* buf, uLong size) {
  ZipArchive* a = ArchiveOf(opaque);
  if (a == nullptr || a->Buffer == nullptr) return 0;
  const uint32_t pos = Position(a);
  // The position is tested first because Size - pos is unsigned. Subtracting, rather than adding
  // size to pos, also keeps a huge request from wrapping around.
  if (pos > a->Size || a->Size - pos < size) return 0;
  std::memcpy(buf, a->Cursor, size);
  a->Cursor += size;
  return size;
}

// Writes at the cursor, so after a seek back it overwrites in place. A return of 0 means that
// nothing was written and the cursor did not move.
uLong ZCALLBACK MemWrite(voidpf opaque, voidpf /*stream*/, const void* buf, uLong size) {
  ZipArchive* a = ArchiveOf(opaque);
  if (a == nullptr || a->Buffer == nullptr) return 0;
  const uint64_t end = static_cast<uint64_t>(Position(a)) + size;
  if (end > kZipMaxSize) return 0;
  if (end > a->Capacity) {
    // Growth is by half the capacity, or by the whole end offset when half would not be more than
    // the shortfall. With capacity 1000, a write ending at 1200 adds 500 (new capacity 1500),
    // while one ending at 1600 has a shortfall of 600 and adds 1600 (new capacity 2600).
    const uint32_t half = a->Capacity >> 1;
    const uint64_t shortfall = end - a->Capacity;
    const uint64_t extra = shortfall >= half ? end : half;
    if (static_cast<uint64_t>(a->Capacity) + extra > kZipMaxSize ||
        !GrowMemoryBuffer(a, static_cast<uint32_t>(extra)))
      return 0;
  }
  // Cursor has to be read here, after the growth, since GrowMemoryBuffer points it into the new
  // block.
  std::memcpy(a->Cursor, buf, size);
  a->Cursor += size;
  // Size is the furthest byte written. Patching an earlier header after a seek back must not
  // shorten the archive, so it is raised here and not lowered.
  if (Position(a) > a->Size) a->Size = Position(a);
  return size;
}

long ZCALLBACK MemTell(voidpf opaque, voidpf /*stream*/) {
  ZipArchive* a = ArchiveOf(opaque);
  return a == nullptr || a->Buffer == nullptr ? -1 : static_cast<long>(Position(a));
}

// A seek only moves the cursor, and only within the data: minizip seeks back over what it wrote and
// relatively over extra fields, never past the end.
long ZCALLBACK MemSeek(voidpf opaque, voidpf /*stream*/, uLong offset, int origin) {
  ZipArchive* a = ArchiveOf(opaque);
  if (a == nullptr || a->Buffer == nullptr) return -1;
  // minizip passes relative offsets as unsigned values. The cast to long brings the sign back, so
  // a step of -4 moves four bytes back instead of far forward.
  const auto delta = static_cast<int64_t>(static_cast<long>(offset));
  int64_t target;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: target = static_cast<int64_t>(offset); break;
    case ZLIB_FILEFUNC_SEEK_CUR: target = static_cast<int64_t>(Position(a)) + delta; break;
    case ZLIB_FILEFUNC_SEEK_END: target = static_cast<int64_t>(a->Size) + delta; break;
    default: return -1;
  }
  // A target equal to Size is allowed, because that is where the next write appends. Refused seeks
  // leave the cursor alone.
  if (target < 0 || target > static_cast<int64_t>(a->Size)) return -1;
  a->Cursor = a->Buffer + target;
  a->Error = 0;
  return 0;
}

// Closing the stream keeps the buffer and rewinds the cursor: the finished bytes stay in the
// archive for SaveZipToFile or a later OpenZipReader.
int ZCALLBACK MemClose(voidpf opaque, voidpf /*stream*/) {
  ZipArchive* a = ArchiveOf(opaque);
  if (a == nullptr) return -1;
  a->Cursor = a->Buffer;
  a->Error = 0;
  return 0;
}

int ZCALLBACK MemError(voidpf opaque, voidpf /*stream*/) {
  ZipArchive* a = ArchiveOf(opaque);
  return a == nullptr ? -1 : a->Error;
}

// Replaces the archive's buffer by a new block of `length` bytes (copied from `bytes` when given).
bool ReplaceBuffer(ZipArchive* a, const void* bytes, uint32_t length) {
  // The new block is allocated and filled before the old one is freed. A failed allocation leaves
  // the archive as it was, and the source bytes may even lie in the old buffer.
  auto* block = static_cast<uint8_t*>(AllocatePoolMemory(a->Session, POOL_HERE, length, 1));
  if (block == nullptr) return false;
  if (bytes != nullptr) std::memcpy(block, bytes, length);
  if (a->Buffer != nullptr) FreePoolMemory(a->Session, a->Buffer);
  a->Buffer = block;
  a->Cursor = block;
  a->Capacity = length;
  // Without source bytes the block is mere room, so the archive starts empty although its capacity
  // is already set.
  a->Size = bytes != nullptr ? length : 0;
  a->Error = 0;
  // The read budget checked in ReadZipEntry is counted per loaded archive, so new contents start
  // it afresh.
  a->BytesRead = 0;
  return true;
}

// The entry itself comes from the platform heap, while its name is taken from the session pool by
// InitZipEntry. FreeZipEntryList gives each back to where it came from.
ZipEntry_Info* NewEntry(LSXLsiSession* session, const char* name) {
  auto* entry = static_cast<ZipEntry_Info*>(plat::HeapAllocate(sizeof(ZipEntry_Info)));
  if (entry != nullptr) InitZipEntry(entry, session, name);
  return entry;
}

// Tells whether ExtractZipToFolder must refuse a name: one that is empty, starts with a slash,
// contains a colon, backslash or zero byte, or has ".." as a whole path segment. Thus "a/../b" is
// refused but "a..b" is not.
bool Hostile(std::string_view name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return true;
  size_t start = 0;
  while (start <= name.size()) {
    // std::min turns "no further slash" into the end of the name. The last segment is thereby
    // still compared, and start then becomes size + 1, which ends the loop.
    const size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// The current entry's information and its whole name, terminated, however long the archive says it is.
int CurrentEntry(unzFile reader, unz_file_info* info, std::string* name) {
  // The first call passes no name buffer and just learns the length; the second fetches the name
  // into a buffer made to fit.
  int st = Zip()->unzGetCurrentFileInfo(reader, info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (st != UNZ_OK) return st;
  // The extra byte keeps the name terminated, as minizip adds a terminator only when the buffer is
  // longer than the name.
  std::string buffer(static_cast<size_t>(info->size_filename) + 1, '\0');
  st = Zip()->unzGetCurrentFileInfo(reader, info, buffer.data(), static_cast<uLong>(buffer.size()), nullptr, 0,
                                    nullptr, 0);
  if (st != UNZ_OK) return st;
  // Assigning from the C string ends the name at its first zero byte.
  name->assign(buffer.c_str());
  return UNZ_OK;
}

// Makes the entry of the name (without regard to case) the current one. minizip's own search takes
// names of fewer than 256 characters; a longer one is found by the same walk over the directory.
int LocateEntry(unzFile reader, const char* name) {
  // The 2 asks minizip to ignore case, which matches the strcasecmp of the walk below.
  if (std::strlen(name) < 256) return Zip()->unzLocateFile(reader, name, 2);
  for (int st = Zip()->unzGoToFirstFile(reader); st == UNZ_OK; st = Zip()->unzGoToNextFile(reader)) {
    std::string current;
    unz_file_info info{};
    // An entry that cannot be read ends the walk, and the name is then reported as not found.
    if (CurrentEntry(reader, &info, &current) != UNZ_OK) break;
    if (strcasecmp(current.c_str(), name) == 0) return UNZ_OK;
  }
  return UNZ_END_OF_LIST_OF_FILE;
}

// The file's creation time where the file system keeps one, else its modification time.
time_t CreationTime(int fd, const struct stat& st) {
#ifdef STATX_BTIME
  struct statx sx {};
  // The call can succeed without delivering a creation time, so the returned mask is tested as
  // well.
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0)
    return static_cast<time_t>(sx.stx_btime.tv_sec);
#endif
  return st.st_mtime;
}

}  // namespace

// Fills in the callbacks but no archive. The caller must set opaque before handing the table to
// minizip; until then MemOpen returns null and opening fails.
void FillMemoryFileFunctions(zlib_filefunc_def_s* f) {
  if (f == nullptr) return;
  f->zopen_file = MemOpen;
  f->zread_file = MemRead;
  f->zwrite_file = MemWrite;
  f->ztell_file = MemTell;
  f->zseek_file = MemSeek;
  f->zclose_file = MemClose;
  f->zerror_file = MemError;
  f->opaque = nullptr;
}

// The second argument is the number of bytes to add, not the new capacity. Success moves the
// contents to another block, so pointers into the old one become invalid. Failure leaves the
// archive unchanged.
bool GrowMemoryBuffer(ZipArchive* a, uint32_t extra) {
  if (a == nullptr || a->Buffer == nullptr) return false;
  const uint64_t capacity = static_cast<uint64_t>(a->Capacity) + extra;
  if (capacity > kZipMaxSize) return false;
  auto* block = static_cast<uint8_t*>(AllocatePoolMemory(a->Session, POOL_HERE, static_cast<uint32_t>(capacity), 1));
  if (block == nullptr) return false;
  // The cursor is kept as an offset, taken before Buffer changes, and applied to the new block
  // below.
  const uint32_t pos = Position(a);
  // Size bytes are enough: the rest of the old capacity holds no archive data.
  std::memcpy(block, a->Buffer, a->Size);
  FreePoolMemory(a->Session, a->Buffer);
  a->Buffer = block;
  a->Cursor = block + pos;
  a->Capacity = static_cast<uint32_t>(capacity);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

int CreateZipInMemory(ZipArchive* a, int mode) {
  // With APPEND_STATUS_ADDINZIP the archive already loaded in the buffer is extended. With other
  // modes the present contents are dropped for an empty buffer of the initial capacity.
  if (a == nullptr) return kZipFailed;
  if (mode == APPEND_STATUS_ADDINZIP) {
    if (a->Buffer == nullptr) return kZipFailed;
    a->Cursor = a->Buffer;
  } else if (!ReplaceBuffer(a, nullptr, kZipInitialCapacity)) {
    return kZipFailed;
  }
  zlib_filefunc_def functions;
  FillMemoryFileFunctions(&functions);
  // minizip hands this pointer back on each callback, so the ZipArchive must not move or go away
  // while the writer is open. The table itself is copied by minizip and may be a local.
  functions.opaque = a;
  // This asks for the library directly and tests for null, because no writer exists yet to show
  // that it has been opened.
  const plat::MinizipApi* zip = plat::Minizip();
  if (zip == nullptr) return kZipFailed;
  a->Writer = zip->zipOpen2(nullptr, mode == APPEND_STATUS_ADDINZIP ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE,
                       nullptr, &functions);
  return a->Writer == nullptr ? kZipFailed : 0;
}

// One entry may be written in several calls: the first with open set, the last with close set, and
// both set for an entry written at once. The name matters only when open is set. minizip's own
// error codes are passed through.
int AddZipEntry(ZipArchive* a, const char* name, const void* data, uint32_t length, bool open, bool close,
                bool stored) {
  if (a == nullptr || a->Writer == nullptr) return kZipFailed;
  // Data must be non-null even when length is 0, which is why CopyZipEntries passes its buffer to
  // the closing call too.
  if (name == nullptr || data == nullptr) return kZipInternalError;
  if (open) {
    zip_fileinfo info{};
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    // tm_year counts from 1900 and minizip takes the full year, so 124 becomes 2024. The month
    // goes over unchanged, as both sides count it from 0.
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    const size_t n = std::strlen(name);
    // A name ending in a slash or backslash is marked as a directory.
    if (n > 0 && (name[n - 1] == '/' || name[n - 1] == '\\')) {
      info.internal_fa = kDirectoryAttributes;
      info.external_fa = kDirectoryAttributes;
    }
    const int st = Zip()->zipOpenNewFileInZip(a->Writer, name, &info, nullptr, 0, nullptr, 0, nullptr,
                                       stored ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION);
    if (st != ZIP_OK) return st;
    // Passing null data records the name in the entry list without keeping the content, which goes
    // into the archive buffer alone.
    if (RegisterZipEntry(a, name, nullptr, 0) != 0) return kZipInternalError;
  }
  if (length > 0) {
    const int st = Zip()->zipWriteInFileInZip(a->Writer, data, length);
    if (st < 0) return st;
  }
  if (close) return Zip()->zipCloseFileInZip(a->Writer);
  return 0;
}

// Finds the entry by name without regard to case, or appends a new one, and then marks how it came
// to be there. Registering a name twice therefore updates one node instead of adding another.
int RegisterZipEntry(ZipArchive* a, const char* name, const void* data, uint32_t length) {
  if (a == nullptr || name == nullptr) return kZipFailed;
  ZipEntry_Info* last = nullptr;
  ZipEntry_Info* entry = nullptr;
  for (ZipEntry_Info* e = a->Entries; e != nullptr; e = e->Next) {
    last = e;
    if (e->Name != nullptr && strcasecmp(e->Name, name) == 0) {
      entry = e;
      break;
    }
  }
  if (entry == nullptr) {
    entry = NewEntry(a->Session, name);
    if (entry == nullptr) return kZipInternalError;
    while (last != nullptr && last->Next != nullptr) last = last->Next;
    // Numbering starts at 1 and goes on from the tail of the list.
    entry->Sequence = last == nullptr ? 1 : static_cast<uint16_t>(last->Sequence + 1);
    entry->Previous = last;
    if (last == nullptr) a->Entries = entry; else last->Next = entry;
  }
  if (data != nullptr) {
    SetZipEntryData(entry, data, length);
    // Of the three state bits, the two others are cleared before one is set, so an entry leaves
    // here either as holding data or as merely registered.
    entry->Flags = static_cast<uint16_t>((entry->Flags & ~(kZipEntryListed | kZipEntryRegistered)) | kZipEntryHasData);
  } else {
    entry->Flags = static_cast<uint16_t>((entry->Flags & ~(kZipEntryListed | kZipEntryHasData)) | kZipEntryRegistered);
  }
  return 0;
}

// zipClose writes the central directory through MemWrite, so the buffer is a complete archive only
// after this call. The handle is dropped even on an error, as it cannot be used again.
int CloseZipWriter(ZipArchive* a) {
  if (a == nullptr || a->Writer == nullptr) return kZipFailed;
  const int st = Zip()->zipClose(a->Writer, nullptr);
  a->Writer = nullptr;
  return st;
}

// Writes the Size bytes in use, not the capacity. Call it after CloseZipWriter, or the central
// directory is not in the buffer yet. A failed write can leave a partial file at the path.
RTStatus SaveZipToFile(ZipArchive* a, const char* path) {
  if (a == nullptr || a->Buffer == nullptr || a->Size == 0 || path == nullptr) return kRTErrorNumberSet;
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return kRTErrorNumberSet;
  const bool written = std::fwrite(a->Buffer, 1, a->Size, f) == a->Size;
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result counts because buffered bytes may fail to reach the disk only then.
  if (std::fclose(f) != 0 || !written) return kRTErrorNumberSet;
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// Reading

RTStatus LoadZipFromMemory(ZipArchive* a, const void* bytes, uint32_t length) {
  if (a == nullptr || bytes == nullptr || length == 0) return kRTErrorNumberSet;
  // The archive works on its own copy, so the caller keeps its bytes. A length over the limit is
  // reported in the same way as a failed allocation.
  if (length > kZipMaxSize || !ReplaceBuffer(a, bytes, length)) return kRTNoMemory;
  return kRTOk;
}

RTStatus LoadZipFromFile(ZipArchive* a, const char* path) {
  if (a == nullptr || path == nullptr) return kRTErrorNumberSet;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return kRTErrorNumberSet;
  RTStatus status = kRTOk;
  struct stat st {};
  // Examining the open descriptor rather than the path makes sure that the type and size belong to
  // the file being read.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    status = kFileStatusUnreadable;
  } else if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > kZipMaxSize) {
    // An empty file and one over the size limit get different statuses.
    status = st.st_size <= 0 ? kRTErrorNumberSet : kRTNoMemory;
  } else {
    const auto length = static_cast<uint32_t>(st.st_size);
    auto* block = static_cast<uint8_t*>(AllocatePoolMemory(a->Session, POOL_HERE, length, 0));
    if (block == nullptr) {
      status = kRTNoMemory;
    } else if (std::fread(block, 1, length, f) != length) {
      FreePoolMemory(a->Session, block);
      status = kRTErrorNumberSet;
    } else {
      // The old buffer is released only once the whole file is in the new block, so a failed
      // allocation or a short read leaves the previous archive in place.
      if (a->Buffer != nullptr) FreePoolMemory(a->Session, a->Buffer);
      a->Buffer = block;
      a->Cursor = block;
      a->Size = a->Capacity = length;
      a->Error = 0;
      a->BytesRead = 0;
      TimeToTIMEDATE(CreationTime(fileno(f), st), &a->Created);
      TimeToTIMEDATE(st.st_mtime, &a->Modified);
    }
  }
  // An error on closing turns success into failure, but does not replace an earlier status. In
  // that case the new contents are already in the archive.
  if (std::fclose(f) != 0 && status == kRTOk) status = kRTErrorNumberSet;
  return status;
}

RTStatus LoadZipFromAttachment(ZipArchive* a, plat::NoteHandle note, const char* name) {
  if (a == nullptr || name == nullptr) return kRTErrorNumberSet;
  plat::FileObject file{};
  // The lookup supplies the times used at the end; the bytes come from ReadAttachment.
  if (RTStatus st = FindAttachmentItem(note, name, nullptr, &file)) return st;
  // The copy is bounded by the object as stored, whatever size the file object claims.
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  RTStatus st = ReadAttachment(note, name, &bytes, &size);
  if (st == kRTOk) {
    if (size == 0)
      st = kRTErrorNumberSet;
    else if (!ReplaceBuffer(a, bytes, size))
      st = kRTNoMemory;
  }
  plat::HeapFree(bytes);
  if (st == kRTOk) {
    // The times are set only after the contents were replaced, so after a failure the archive
    // keeps its old times along with its old buffer.
    a->Created = file.Created;
    a->Modified = file.Modified;
  }
  return st;
}

int OpenZipReader(ZipArchive* a) {
  if (a == nullptr) return kZipFailed;
  a->Error = 0;
  // minizip should start reading at the front, wherever loading or writing left the cursor.
  // Without a buffer MemOpen returns null, and the open fails.
  a->Cursor = a->Buffer;
  zlib_filefunc_def functions;
  FillMemoryFileFunctions(&functions);
  functions.opaque = a;
  const plat::MinizipApi* zip = plat::Minizip();
  if (zip == nullptr) return kZipFailed;
  a->Reader = zip->unzOpen2(nullptr, &functions);
  return a->Reader == nullptr ? kZipFailed : 0;
}

// Builds a new list in directory order, separate from a->Entries. The caller owns it and frees it
// with FreeZipEntryList. A failure midway ends the walk and returns the entries gathered so far,
// and the walk also moves the reader's current entry.
ZipEntry_Info* ListZipEntries(ZipArchive* a) {
  if (a == nullptr || a->Reader == nullptr) return nullptr;
  ZipEntry_Info* first = nullptr;
  ZipEntry_Info* last = nullptr;
  for (int st = Zip()->unzGoToFirstFile(a->Reader); st == UNZ_OK; st = Zip()->unzGoToNextFile(a->Reader)) {
    std::string name;
    unz_file_info info{};
    if (CurrentEntry(a->Reader, &info, &name) != UNZ_OK) break;
    if (name.empty()) continue;
    ZipEntry_Info* entry = NewEntry(a->Session, name.c_str());
    if (entry == nullptr) break;
    entry->Flags = kZipEntryListed;
    entry->Previous = last;
    if (last == nullptr) first = entry; else last->Next = entry;
    last = entry;
  }
  return first;
}

// Reads whichever entry is current in the reader, without comparing entry->Name;
// LocateAndReadZipEntry does the positioning first. It returns 2 when the entry already holds data
// that may not be overwritten.
int ReadZipEntry(ZipArchive* a, ZipEntry_Info* entry, bool overwrite, const char* password) {
  if (a == nullptr || a->Reader == nullptr || entry == nullptr) return kZipFailed;
  unz_file_info info{};
  int st = Zip()->unzGetCurrentFileInfo(a->Reader, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (st != UNZ_OK) return st;
  if (entry->Data != nullptr) {
    if (!overwrite) return 2;
    // The old data is gone from here on, even if a check below refuses the new content.
    ClearZipEntryData(entry);
  }
  // The size the archive claims is only a claim: the data grows as it arrives, never past the claim,
  // the archive's budget or the compression ratio a real entry can have.
  const uint64_t claimed = info.uncompressed_size;
  // The floor lets small entries through whatever their ratio. The product is formed in 64 bits so
  // that it cannot wrap.
  const uint64_t ratioCap = std::max<uint64_t>(kZipRatioFloor, static_cast<uint64_t>(info.compressed_size) * kZipMaxRatio);
  if (claimed > kZipMaxSize || claimed > ratioCap || a->BytesRead + claimed > kZipReadBudget) return kZipTooLarge;
  if (Zip()->unzOpenCurrentFilePassword(a->Reader, password) != UNZ_OK) return kZipInternalError;
  st = 0;
  uint64_t total = 0;
  uint8_t piece[kZipCopyPiece];
  for (;;) {
    const int n = Zip()->unzReadCurrentFile(a->Reader, piece, sizeof piece);
    if (n < 0) {
      st = n;
      break;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
    // This test comes before the growth and the copy, so bytes beyond the claimed size never reach
    // the entry.
    if (total > claimed) {
      st = kZipTooLarge;
      break;
    }
    if (total > entry->DataCapacity) {
      // The capacity doubles but stops at the claimed size. With capacity 40000, a total of 50000
      // and a claim of 70000, wanted is min(70000, 80000) = 70000, and 30000 bytes are added.
      const uint64_t wanted = std::min<uint64_t>(claimed, std::max<uint64_t>(total, uint64_t{entry->DataCapacity} * 2));
      if (!GrowZipEntryData(entry, static_cast<uint32_t>(wanted - entry->DataCapacity))) {
        st = kZipInternalError;
        break;
      }
    }
    std::memcpy(entry->Data + entry->DataSize, piece, static_cast<size_t>(n));
    entry->DataSize += static_cast<uint32_t>(n);
  }
  // An entry that breaks off early is an error. One that yields no bytes passes, with Data still
  // null, so kZipEntryHasData alone does not promise a pointer.
  if (st == 0 && total != 0 && total != claimed) st = kZipInternalError;
  if (st == 0) {
    a->BytesRead += total;
    entry->Flags |= kZipEntryHasData;
    // GrowZipEntryData leaves the text cursor at the end of the text it copied; reading is to
    // begin at the front.
    entry->TextCursor = entry->Data;
  } else {
    ClearZipEntryData(entry);
  }
  // minizip reports a CRC mismatch only on closing the entry. An earlier error takes precedence
  // over this result.
  const int closed = Zip()->unzCloseCurrentFile(a->Reader);
  return st == 0 ? closed : st;
}

// Returns 0 when the entry was read, 2 when it cannot be located or an argument is missing, and 1
// when reading failed. The 2 that ReadZipEntry gives for data already present also becomes 1 here.
int LocateAndReadZipEntry(ZipArchive* a, ZipEntry_Info* entry, bool overwrite) {
  if (a == nullptr || a->Reader == nullptr || entry == nullptr || entry->Name == nullptr) return 2;
  if (LocateEntry(a->Reader, entry->Name) != UNZ_OK) return 2;
  return ReadZipEntry(a, entry, overwrite, nullptr) == 0 ? 0 : 1;
}

int CloseZipReader(ZipArchive* a) {
  if (a == nullptr || a->Reader == nullptr) return kZipFailed;
  // The current entry is closed separately because unzClose would end it without passing on its
  // CRC result.
  const int current = Zip()->unzCloseCurrentFile(a->Reader);
  const int closed = Zip()->unzClose(a->Reader);
  a->Reader = nullptr;
  // Without an open entry there is nothing to end; a damaged entry (CRC) is still reported.
  return current == UNZ_CRCERROR ? current : closed;
}

// Copies the entries on one side of content.xml into the target's open writer, leaving that writer
// open. Content is unpacked and deflated again, and AddZipEntry stamps it with the current time.
int CopyZipEntries(ZipArchive* source, ZipArchive* target, int mode) {
  if (source == nullptr || source->Reader == nullptr || target == nullptr || target->Writer == nullptr)
    return kZipFailed;
  auto* buffer = static_cast<uint8_t*>(plat::HeapAllocate(kZipCopyPiece));
  if (buffer == nullptr) return kZipInternalError;
  int result = 0;
  bool afterContent = false;
  for (int st = Zip()->unzGoToFirstFile(source->Reader); st == UNZ_OK && result == 0;
       st = Zip()->unzGoToNextFile(source->Reader)) {
    std::string name;
    unz_file_info info{};
    result = CurrentEntry(source->Reader, &info, &name);
    if (result != UNZ_OK) break;
    if (strcasecmp(name.c_str(), kContentEntry) == 0) {
      afterContent = true;
      continue;
    }
    // Mode 0 takes the entries behind content.xml, other modes those before it. For mimetype,
    // content.xml, styles.xml, mode 0 copies styles.xml and mode 1 copies mimetype. Without a
    // content.xml, mode 0 copies nothing and the other modes copy everything.
    if ((mode == 0) != afterContent) continue;
    result = Zip()->unzOpenCurrentFilePassword(source->Reader, nullptr);
    if (result != UNZ_OK) break;
    bool opened = false;
    for (;;) {
      const int n = Zip()->unzReadCurrentFile(source->Reader, buffer, kZipCopyPiece);
      if (n < 0) result = n;
      if (n <= 0) break;
      // The target entry is opened with the first piece, so !opened is true just once.
      result = AddZipEntry(target, name.c_str(), buffer, static_cast<uint32_t>(n), !opened, false, false);
      opened = true;
      if (result != 0) break;
    }
    // A last call without bytes closes the entry. For an empty source entry the loop wrote
    // nothing, so this call opens it as well.
    if (result == 0) result = AddZipEntry(target, name.c_str(), buffer, 0, !opened, true, false);
    const int closed = Zip()->unzCloseCurrentFile(source->Reader);
    if (result == 0) result = closed;
  }
  plat::HeapFree(buffer);
  return result;
}

// Walks a->Entries rather than the archive's directory, so that list has to be filled beforehand.
// Returns 2 for an entry that cannot be located and 1 for a refused name or a failed write. Files
// written before the failure stay.
int ExtractZipToFolder(ZipArchive* a, bool overwrite, const char* folder) {
  if (a == nullptr || folder == nullptr) return 1;
  const std::string base = folder;
  for (ZipEntry_Info* e = a->Entries; e != nullptr; e = e->Next) {
    if (e->Name == nullptr || Hostile(e->Name)) return 1;
    if (LocateAndReadZipEntry(a, e, overwrite) == 2) return 2;
    // Folder and name are joined without a separator, so the folder must end in a slash.
    const std::string path = base + e->Name;
    // A name with a trailing slash and no data is a folder; the rest, empty files included, are
    // written as files.
    if (e->DataSize > 0 || path.back() != '/') {
      // A file of its own, never one that was there or one a link points to; only this entry's data
      // is held while it is written.
      const size_t slash = path.find_last_of('/');
      std::string written;
      FILE* f = plat::CreateFileExclusive(path.substr(0, slash), path.substr(slash + 1), &written);
      const bool ok = f != nullptr && (e->DataSize == 0 || std::fwrite(e->Data, 1, e->DataSize, f) == e->DataSize);
      const bool closed = f != nullptr && std::fclose(f) == 0;
      // Freeing the data does not lower BytesRead, so the read budget still covers the extraction
      // as a whole.
      ClearZipEntryData(e);
      if (!ok || !closed) return 1;
    } else {
      plat::CreateFolderPath(path.substr(0, path.size() - 1));
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Entries

void InitZipEntry(ZipEntry_Info* entry, LSXLsiSession* session, const char* name) {
  if (entry == nullptr) return;
  // Wipes the entry without freeing anything, so it is meant for fresh storage; pointers held
  // before would be lost.
  std::memset(entry, 0, sizeof *entry);
  entry->Session = session;
  if (name != nullptr) entry->Name = DuplicatePoolText(session, POOL_HERE, name, std::strlen(name));
}

// Gives no result: on refusal or failed allocation the entry simply stays as it was. An entry that
// already holds data is left alone, so clear it first to replace its content.
void SetZipEntryData(ZipEntry_Info* entry, const void* bytes, uint32_t length) {
  if (entry == nullptr || entry->Data != nullptr || (bytes == nullptr && length > 0) || length >= kZipMaxSize) return;
  // One byte more than length is reserved for the closing zero, which DataSize does not count.
  // That is why a length equal to the limit is refused above. Length 0 still gives a non-null
  // block.
  auto* block = static_cast<uint8_t*>(AllocatePoolMemory(entry->Session, POOL_HERE, length + 1, 0));
  if (block == nullptr) return;
  if (length > 0) std::memcpy(block, bytes, length);
  block[length] = 0;
  entry->Data = block;
  entry->DataSize = length;
  entry->DataCapacity = length;
  entry->TextCursor = block;
}

uint8_t* GetZipEntryData(const ZipEntry_Info* entry) { return entry == nullptr ? nullptr : entry->Data; }

// Fills the entry's existing block from a reader whose current entry is already open. DataSize
// says beforehand how much to read and is not changed. Returns the byte count or minizip's
// negative error.
int ReadZipEntryData(ZipEntry_Info* entry, void* reader) {
  if (entry == nullptr || reader == nullptr) return kZipFailed;
  entry->TextCursor = entry->Data;
  if (entry->Data == nullptr || entry->DataSize == 0) return 0;
  const uint32_t want = entry->DataSize < entry->DataCapacity ? entry->DataSize : entry->DataCapacity;
  return Zip()->unzReadCurrentFile(reader, entry->Data, want);
}

// The name, flags and list links remain. Zeroing the capacity matters as much as the pointer,
// since ReadZipEntry compares against it to decide when to allocate.
void ClearZipEntryData(ZipEntry_Info* entry) {
  if (entry == nullptr) return;
  if (entry->Data != nullptr) FreePoolMemory(entry->Session, entry->Data);
  entry->Data = nullptr;
  entry->TextCursor = nullptr;
  entry->DataSize = 0;
  entry->DataCapacity = 0;
}

// Adds room without changing DataSize, and allocates the first block when there is none. On
// failure the old data stays valid.
bool GrowZipEntryData(ZipEntry_Info* entry, uint32_t extra) {
  if (entry == nullptr) return false;
  const uint64_t capacity = static_cast<uint64_t>(entry->DataCapacity) + extra;
  if (capacity >= kZipMaxSize) return false;
  // One zero byte more than the capacity, so the data can always be read as text.
  auto* block = static_cast<uint8_t*>(AllocatePoolMemory(entry->Session, POOL_HERE, static_cast<uint32_t>(capacity) + 1, 1));
  if (block == nullptr) return false;
  size_t textEnd = 0;
  if (entry->Data != nullptr) {
    std::memcpy(block, entry->Data, entry->DataSize);
    // The text cursor goes to the first zero byte or, without one, to the end of the data: five
    // bytes "ab", zero, "cd" put it at offset 2.
    textEnd = strnlen(reinterpret_cast<const char*>(block), entry->DataSize);
    FreePoolMemory(entry->Session, entry->Data);
  }
  entry->Data = block;
  entry->TextCursor = block + textEnd;
  entry->DataCapacity = static_cast<uint32_t>(capacity);
  return true;
}

void FreeZipEntryList(ZipEntry_Info* first) {
  while (first != nullptr) {
    // The link is read before its node is freed. Names and data go back to the session's pool, so
    // the session must outlive the list.
    ZipEntry_Info* next = first->Next;
    ClearZipEntryData(first);
    if (first->Name != nullptr) FreePoolMemory(first->Session, first->Name);
    plat::HeapFree(first);
    first = next;
  }
}

// Closing the writer still writes into the buffer, so both handles are closed before the block is
// freed. The ZipArchive itself is not freed, and the cleared fields allow it to be loaded again or
// released twice.
void ReleaseZipArchive(ZipArchive* a) {
  if (a == nullptr) return;
  if (a->Reader != nullptr) CloseZipReader(a);
  if (a->Writer != nullptr) CloseZipWriter(a);
  if (a->Buffer != nullptr) FreePoolMemory(a->Session, a->Buffer);
  a->Buffer = a->Cursor = nullptr;
  a->Size = a->Capacity = 0;
  a->BytesRead = 0;
  FreeZipEntryList(a->Entries);
  a->Entries = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Files and times

RTStatus TimeToTIMEDATE(time_t time, plat::TimeDate* out) { return plat::TimeDateFromTime(time, out); }

// Takes the packed DOS form, date in the high and time in the low 16 bits, as local time. For
// example, 0x586F6DAF is 15 March 2024, 13:45:30.
RTStatus SetFileTimeFromDos(const char* path, uint32_t dosDateTime) {
  if (path == nullptr) return kRTBadArgument;
  const uint16_t date = static_cast<uint16_t>(dosDateTime >> 16);
  const uint16_t timeOfDay = static_cast<uint16_t>(dosDateTime);
  struct tm local {};
  // DOS years count from 1980 and tm_year from 1900, hence the 80: a stored 44 gives 124, the year
  // 2024. The month below goes from 1-based to 0-based.
  local.tm_year = ((date >> 9) & 0x7F) + 80;
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = (timeOfDay >> 11) & 0x1F;
  local.tm_min = (timeOfDay >> 5) & 0x3F;
  // DOS keeps seconds in steps of two, so a stored 15 means 30.
  local.tm_sec = (timeOfDay & 0x1F) * 2;
  // -1 lets mktime work out whether daylight saving time applied on that date.
  local.tm_isdst = -1;
  // mktime normalizes fields outside their range instead of refusing them: an all-zero date, with
  // month -1 and day 0, becomes 30 November 1979.
  const time_t when = mktime(&local);
  if (when == static_cast<time_t>(-1)) return kRTBadArgument;
  // Linux keeps no settable creation time: the modification time is set, the access time kept.
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path, times, 0) == 0 ? kRTOk : kRTFileOpenFailed;
}

int MakeDirectory(const char* path) {
  if (path == nullptr) return -1;
  // Creates a single level, accessible to its owner alone. A missing parent or an existing
  // directory gives -1, with the cause in errno.
  return mkdir(path, 0700);
}

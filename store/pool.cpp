/*
 * Lends out memory blocks from a list that belongs to the session and takes them back for reuse.
 * AllocatePoolBlock looks for a free block that is large enough and creates one only if there is
 * none. Releasing a block merely clears its source name, which is what marks it as in use; the
 * memory goes back to the platform only in FreeAllPoolBlocks. The diagnostics and
 * DuplicateOptionValue write into the session's WorkText, so text kept there does not survive
 * them.
 */
#include "store/pool.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "store/session.h"
#include "platform/faults.h"
#include "store/hostapi.h"
#include "store/propstr.h"

namespace {

// Returns a reference so that callers can replace the head itself. session->State must not be
// null, which the allocating and freeing functions check first.
PoolBlock*& PoolHead(LSXLsiSession* session) { return session->State->PoolList; }

// Copies the name, so the caller's string need not outlive the call. Longer names are cut to
// kPoolFileNameMax characters, and null gives an empty name.
void CopySourceName(char (&dst)[kPoolFileNameMax + 1], const char* file) {
  size_t n = 0;
  if (file != nullptr)
    while (n < kPoolFileNameMax && file[n] != '\0') ++n;
  if (n > 0) std::memcpy(dst, file, n);
  dst[n] = '\0';
}

}  // namespace

PoolBlock::PoolBlock(LSXLsiSession* session, uint32_t size) : Session(session) {
  // Rounds up to an even size: 5 becomes 6, while 8 stays 8. The rounded size decides between the
  // two kinds of memory: small blocks get a handle that Acquire locks later, larger ones get their
  // address at once.
  Size = size + (size & 1u);
  Small = Size < kPoolSmallLimit ? 1 : 0;
  if (Small) {
    const plat::Status status = plat::MemAllocate(plat::MemFamily::Pool, plat::kMemTypeMovable, Size, &Handle);
    if (status != plat::kOK) {
      ServerLog("Trembold: Unable to allocate %lu bytes of memory", status, static_cast<unsigned long>(Size));
      ShowHostMessage("Trembold: Memory allocation error");
      Handle = 0;
      Size = 0;
    }
  } else {
    Data = plat::HeapAllocate(Size);
    if (Data == nullptr) {
      ServerLog("Trembold: Unable to successfully allocate %lu bytes of memory", kRTNoMemory,
                static_cast<unsigned long>(Size));
      ShowHostMessage("Trembold: Memory allocation error");
      Size = 0;
    }
  }

  // Insert: the first block stays first; behind it the blocks run from largest to smallest.
  PoolBlock*& head = PoolHead(session);
  if (head == nullptr) {
    head = this;
    return;
  }
  // The head keeps its place whatever its size. With 100, 800, 400 and 200 in the list, a request
  // for 500 goes between 800 and 400; a block of equal size goes behind those already there.
  PoolBlock* at = head;
  while (at->Next != nullptr && at->Next->Size >= size) at = at->Next;
  Next = at->Next;
  at->Next = this;
}

// Does not unlink the block, so the list must have moved past it already. Small memory is unlocked
// before it is freed, and a set Data shows that the lock is held.
PoolBlock::~PoolBlock() {
  if (Small) {
    if (Handle != 0) {
      if (Data != nullptr) plat::MemUnlock(plat::MemFamily::Pool, Handle);
      plat::MemFree(plat::MemFamily::Pool, Handle);
      Handle = 0;
    }
  } else {
    plat::HeapFree(Data);
  }
  Data = nullptr;
}

// Small memory is locked at the first use only and stays locked after Release, so Data keeps its
// address for the block's whole life. The result is null when the constructor got no memory.
void* PoolBlock::Acquire(LSXLsiSession* session, int line, const char* file, int zeroFill) {
  Session = session;
  Line = static_cast<uint16_t>(line);
  CopySourceName(File, file);
  // A block taken by a caller with no file name must still read as in use.
  if (File[0] == '\0') CopySourceName(File, "?");
  ++UseCount;
  if (Small) {
    if (Handle == 0)
      Data = nullptr;
    else if (Data == nullptr)
      Data = plat::MemLock(plat::MemFamily::Pool, Handle);
  }
  // Clears the whole block, not just the bytes asked for, as a reused block may be larger. Without
  // zeroFill a reused block still holds what its last user left.
  if (zeroFill && Data != nullptr) std::memset(Data, 0, Size);
  return Data;
}

// Only the marks of use go. The memory and Data stay for the next taker, so the old pointer must
// no longer be used.
void PoolBlock::Release(LSXLsiSession* /*session*/) {
  Line = 0;
  File[0] = '\0';
}

PoolBlock* AllocatePoolBlock(LSXLsiSession* session, int line, const char* file, uint32_t size, int zeroFill) {
  if (session == nullptr || session->State == nullptr) return nullptr;
  for (PoolBlock* b = PoolHead(session); b != nullptr; b = b->Next) {
    if (b->IsFree() && b->Size >= size) {
      b->Acquire(session, line, file, zeroFill);
      return b;
    }
  }
  // The fault point acts only on new blocks; requests met from the list above do not reach it.
  PoolBlock* block = plat::ShouldFail(plat::FaultPoint::RecordAllocate)
                         ? nullptr
                         : new (std::nothrow) PoolBlock(session, size);
  if (block == nullptr) {
    ServerLog("Trembold: Memory allocation error at %d in %s", kRTNoMemory, line, file != nullptr ? file : "");
    ShowHostMessage("Trembold: Memory allocation error");
    return nullptr;
  }
  // A new block that got no memory yields null here but stays linked, with Size 0, until
  // FreeAllPoolBlocks deletes it.
  return block->Acquire(session, line, file, zeroFill) != nullptr ? block : nullptr;
}

void* AllocatePoolMemory(LSXLsiSession* session, int line, const char* file, uint32_t size, int zeroFill) {
  PoolBlock* block = AllocatePoolBlock(session, line, file, size, zeroFill);
  return block == nullptr ? nullptr : block->Data;
}

void ReleasePoolBlock(LSXLsiSession* session, PoolBlock* block) {
  if (block != nullptr) block->Release(session);
}

// Only the exact start address of a block is accepted; null is ignored. A pointer into the middle
// of a block releases nothing and leads to the log lines below, which name the blocks it may
// belong to.
void FreePoolMemory(LSXLsiSession* session, void* data) {
  if (data == nullptr || session == nullptr || session->State == nullptr) return;
  for (PoolBlock* b = PoolHead(session); b != nullptr; b = b->Next) {
    if (b->Data == data) {
      b->Release(session);
      return;
    }
  }
  static const char kNotOurs[] = "Attempted to deallocate a pointer not allocated through system.";
  ServerLog("%s", 0, kNotOurs);
  ShowHostMessage(kNotOurs);
  const auto target = reinterpret_cast<uintptr_t>(data);
  int n = 0;
  for (PoolBlock* b = PoolHead(session); b != nullptr; b = b->Next) {
    const auto start = reinterpret_cast<uintptr_t>(b->Data);
    // Lists blocks whose start lies at or below the pointer and whose end is at most 100 bytes
    // before it: a block of 64 bytes at 0x1000 is named for pointers up to 0x10A4. Testing start >
    // target first keeps the unsigned subtraction from wrapping.
    if (b->Data == nullptr || start > target || target - start > static_cast<uintptr_t>(b->Size) + 100) continue;
    std::snprintf(session->WorkText, sizeof session->WorkText,
                  "%d) Might be related to %" PRIxPTR " --> item of size %ld allocated at line %d in file %s", ++n,
                  start, static_cast<long>(b->Size), static_cast<int>(b->Line), b->File);
    ServerLog("%s", 0, session->WorkText);
  }
}

// A length of 0 means up to the NUL. The block is sized for the full length even if the text ends
// sooner: "abc" with length 10 asks for 11 bytes, copies 3 and puts the NUL at index 3.
char* DuplicatePoolText(LSXLsiSession* session, int line, const char* file, const char* text, size_t length) {
  if (text == nullptr) return nullptr;
  if (length == 0) length = std::strlen(text);
  if (length >= UINT32_MAX) return nullptr;
  auto* copy = static_cast<char*>(AllocatePoolMemory(session, line, file, static_cast<uint32_t>(length + 1), 0));
  if (copy == nullptr) return nullptr;
  // Copy at most up to the text's end: a length beyond it must not read past the text.
  size_t n = 0;
  while (n < length && text[n] != '\0') ++n;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// A missing key and an empty value both give null, so the caller cannot tell them apart.
char* DuplicateOptionValue(LSXLsiSession* session, int line, const char* file, const char* propertyString,
                           const char* key) {
  if (session == nullptr) return nullptr;
  if (!GetOptionValue(propertyString, key, session->WorkText, sizeof session->WorkText)) return nullptr;
  if (session->WorkText[0] == '\0') return nullptr;
  return DuplicatePoolText(session, line, file, session->WorkText, 0);
}

void FreeAllPoolBlocks(LSXLsiSession* session, int onlyIfUsed) {
  if (session == nullptr || session->State == nullptr) return;
  PoolBlock*& head = PoolHead(session);
  // With onlyIfUsed, a pool whose blocks are all free is kept for reuse; a single block in use is
  // enough for the whole pool to be freed.
  if (onlyIfUsed) {
    bool anyUsed = false;
    for (PoolBlock* b = head; b != nullptr; b = b->Next) anyUsed = anyUsed || !b->IsFree();
    if (!anyUsed) return;
  }
  while (head != nullptr) {
    PoolBlock* b = head;
    if (!b->IsFree()) {
      std::snprintf(session->WorkText, sizeof session->WorkText,
                    "TavloDeallocate all: Freeing item of size %ld allocated at line %d in file %s",
                    static_cast<long>(b->Size), static_cast<int>(b->Line), b->File);
      ServerLog("%s", 0, session->WorkText);
    }
    // The head moves on before the block is deleted, because Next is gone afterwards. It ends as
    // null, so the session can allocate again.
    head = b->Next;
    delete b;
  }
}

// The session pool: every working allocation of the engine is a tracked block that remembers who
// uses it. Blocks are reused, never returned before the session ends, and the ones still in use at
// that moment are reported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/memory.h"

class LSXLsiSession;

// Blocks below this size are host memory blocks; larger ones come from the general heap.
constexpr uint32_t kPoolSmallLimit = 65366;
constexpr size_t kPoolFileNameMax = 9;

class PoolBlock {
 public:
  uint32_t Size = 0;
  uint32_t UseCount = 0;
  uint16_t Line = 0;
  char File[kPoolFileNameMax + 1] = {};
  uint32_t Small = 0;
  LSXLsiSession* Session = nullptr;
  plat::MemHandle Handle = 0;
  void* Data = nullptr;
  PoolBlock* Next = nullptr;

  // Creates the block's memory and inserts the block into the session's pool.
  PoolBlock(LSXLsiSession* session, uint32_t size);
  ~PoolBlock();
  PoolBlock(const PoolBlock&) = delete;
  PoolBlock& operator=(const PoolBlock&) = delete;

  void* Acquire(LSXLsiSession* session, int line, const char* file, int zeroFill);
  void Release(LSXLsiSession* session);
  bool IsFree() const { return File[0] == '\0'; }
};

PoolBlock* AllocatePoolBlock(LSXLsiSession* session, int line, const char* file, uint32_t size, int zeroFill);
void* AllocatePoolMemory(LSXLsiSession* session, int line, const char* file, uint32_t size, int zeroFill);
void ReleasePoolBlock(LSXLsiSession* session, PoolBlock* block);
void FreePoolMemory(LSXLsiSession* session, void* data);
char* DuplicatePoolText(LSXLsiSession* session, int line, const char* file, const char* text, size_t length);
char* DuplicateOptionValue(LSXLsiSession* session, int line, const char* file, const char* propertyString,
                           const char* key);
void FreeAllPoolBlocks(LSXLsiSession* session, int onlyIfUsed);

// The caller's source position, as the pool records it: the file's base name.
constexpr const char* PoolSourceName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}
#define POOL_HERE __LINE__, PoolSourceName(__FILE__)

#include "store/arena.h"

#include "platform/memory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TAVLO_ARENA_POISON(at, size) ASAN_POISON_MEMORY_REGION(at, size)
#define TAVLO_ARENA_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
// Kept poisoned behind every allocation, so that an overrun meets the sanitizer.
constexpr size_t kArenaGap = 16;
#else
#define TAVLO_ARENA_POISON(at, size) ((void)(at), (void)(size))
#define TAVLO_ARENA_UNPOISON(at, size) ((void)(at), (void)(size))
constexpr size_t kArenaGap = 0;
#endif

struct ArenaBlock {
  ArenaBlock* Next;
  size_t Size;  // bytes behind the header
};

namespace {

constexpr size_t kAlign = 8;
constexpr size_t kHeader = (sizeof(ArenaBlock) + kAlign - 1) / kAlign * kAlign;

uint8_t* Payload(ArenaBlock* block) { return reinterpret_cast<uint8_t*>(block) + kHeader; }

ArenaBlock* NewBlock(size_t size) {
  if (size > SIZE_MAX - kHeader) return nullptr;
  auto* block = static_cast<ArenaBlock*>(plat::HeapAllocate(kHeader + size));
  if (block == nullptr) return nullptr;
  block->Next = nullptr;
  block->Size = size;
  TAVLO_ARENA_POISON(Payload(block), size);
  return block;
}

}  // namespace

void* ArenaAllocate(Arena* arena, size_t size) {
  if (arena == nullptr) return nullptr;
  if (size == 0) size = 1;
  if (size > SIZE_MAX / 2) return nullptr;
  const size_t aligned = (size + kAlign - 1) / kAlign * kAlign;
  const size_t step = aligned + kArenaGap;
  if (step > arena->Left) {
    // A large request gets a block of its own behind the current one, which stays the one to fill.
    if (step > kArenaMaxBlock / 4) {
      ArenaBlock* own = NewBlock(step);
      if (own == nullptr) return nullptr;
      if (arena->Blocks == nullptr) {
        arena->Blocks = own;
      } else {
        own->Next = arena->Blocks->Next;
        arena->Blocks->Next = own;
      }
      arena->Taken += step;
      ++arena->BlockCount;
      TAVLO_ARENA_UNPOISON(Payload(own), size);
      return Payload(own);
    }
    size_t blockSize = kArenaFirstBlock;
    if (arena->Blocks != nullptr) {
      blockSize = arena->Blocks->Size * 2;
      if (blockSize > kArenaMaxBlock) blockSize = kArenaMaxBlock;
      if (blockSize < kArenaFirstBlock) blockSize = kArenaFirstBlock;
    }
    while (blockSize < step) blockSize *= 2;
    ArenaBlock* block = NewBlock(blockSize);
    if (block == nullptr) return nullptr;
    block->Next = arena->Blocks;
    arena->Blocks = block;
    arena->Cursor = Payload(block);
    arena->Left = blockSize;
    arena->Taken += blockSize;
    ++arena->BlockCount;
  }
  uint8_t* at = arena->Cursor;
  arena->Cursor += step;
  arena->Left -= step;
  TAVLO_ARENA_UNPOISON(at, size);
  return at;
}

void ArenaRelease(Arena* arena) {
  if (arena == nullptr) return;
  for (ArenaBlock* block = arena->Blocks; block != nullptr;) {
    ArenaBlock* next = block->Next;
    // Back to the heap as it was handed out: unpoisoned, so that the heap may reuse it.
    TAVLO_ARENA_UNPOISON(Payload(block), block->Size);
    plat::HeapFree(block);
    block = next;
  }
  *arena = Arena{};
}

#include "store/arena.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/faults.h"
#include "platform/sanitizer.h"

#define TAVLO_ARENA_POISON(at, size) TAVLO_POISON(at, size)
#define TAVLO_ARENA_UNPOISON(at, size) TAVLO_UNPOISON(at, size)
// Kept poisoned behind every allocation under the sanitizer, so that an overrun meets it.
constexpr size_t kArenaGap = TAVLO_ADDRESS_SANITIZER ? 16 : 0;

struct ArenaBlock {
  ArenaBlock* Next;
  size_t Size;  // bytes behind the header
};

namespace {

constexpr size_t kAlign = 8;
constexpr size_t kHeader = (sizeof(ArenaBlock) + kAlign - 1) / kAlign * kAlign;

uint8_t* Payload(ArenaBlock* block) { return reinterpret_cast<uint8_t*>(block) + kHeader; }

// The size class of a block of the doubling sizes (kArenaFirstBlock << class), or -1 for a block of
// its own size.
constexpr int kSizeClasses = 7;
static_assert(kArenaFirstBlock << (kSizeClasses - 1) == kArenaMaxBlock, "one class per doubling");
int SizeClass(size_t size) {
  for (int c = 0; c < kSizeClasses; ++c)
    if (size == kArenaFirstBlock << c) return c;
  return -1;
}

// Released blocks of the doubling sizes, kept for the next arenas. Handed back to the C library, a
// large block goes back to the system, and every conversion after it would fault each page in again
// (after a process has made many small conversions, every large one would).
// Constant-initialized and trivially destroyed, so that an arena released during the process's (or
// the loaded module's) end still finds it; the kept blocks themselves are freed then (below).
struct KeptBlocks {
  std::mutex lock;
  ArenaBlock* lists[kSizeClasses] = {};
  size_t bytes = 0;
  bool closed = false;  // the end has come: released blocks go straight back to the heap
};
constinit KeptBlocks gKept;
KeptBlocks& Kept() { return gKept; }

// Frees the kept blocks when the module is unloaded or the process ends, so that none is left behind
// unreachable (the add-in's module is unloaded by its host).
struct KeptBlocksReaper {
  ~KeptBlocksReaper() {
    std::lock_guard<std::mutex> guard(gKept.lock);
    gKept.closed = true;
    for (ArenaBlock*& list : gKept.lists) {
      while (list != nullptr) {
        ArenaBlock* next = list->Next;
        TAVLO_ARENA_UNPOISON(Payload(list), list->Size);
        std::free(list);
        list = next;
      }
    }
    gKept.bytes = 0;
  }
};
KeptBlocksReaper gReaper;

ArenaBlock* NewBlock(size_t size) {
  if (size > SIZE_MAX - kHeader) return nullptr;
  // A kept block stands for a new one: a failure injected into the heap fails it all the same.
  if (plat::ShouldFail(plat::FaultPoint::HeapAllocate)) return nullptr;
  ArenaBlock* block = nullptr;
  if (const int c = SizeClass(size); c >= 0) {
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    block = kept.lists[c];
    if (block != nullptr) {
      kept.lists[c] = block->Next;
      kept.bytes -= size;
    }
  }
  if (block == nullptr) block = static_cast<ArenaBlock*>(std::malloc(kHeader + size));
  if (block == nullptr) return nullptr;
  block->Next = nullptr;
  block->Size = size;
  TAVLO_ARENA_POISON(Payload(block), size);
  return block;
}

// Keeps the block for a later arena while the kept ones stay within kArenaKeptBytes, else frees it.
void DropBlock(ArenaBlock* block) {
  if (const int c = SizeClass(block->Size); c >= 0) {
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    if (!kept.closed && kept.bytes + block->Size <= kArenaKeptBytes) {
      // Poisoned while kept: a use after the release still meets the sanitizer.
      TAVLO_ARENA_POISON(Payload(block), block->Size);
      block->Next = kept.lists[c];
      kept.lists[c] = block;
      kept.bytes += block->Size;
      return;
    }
  }
  // Back to the heap as it was handed out: unpoisoned, so that the heap may reuse it.
  TAVLO_ARENA_UNPOISON(Payload(block), block->Size);
  std::free(block);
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
    DropBlock(block);
    block = next;
  }
  *arena = Arena{};
}

size_t ArenaKeptBytes() {
  KeptBlocks& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  return kept.bytes;
}

std::vector<ArenaBlockSpan> ArenaBlockSpans(const Arena* arena) {
  std::vector<ArenaBlockSpan> spans;
  if (arena == nullptr) return spans;
  spans.reserve(arena->BlockCount);
  for (ArenaBlock* block = arena->Blocks; block != nullptr; block = block->Next)
    spans.push_back({Payload(block), Payload(block) + block->Size, block});
  std::sort(spans.begin(), spans.end(),
            [](const ArenaBlockSpan& a, const ArenaBlockSpan& b) { return std::less<>()(a.Begin, b.Begin); });
  return spans;
}

void ArenaReleaseBlock(Arena* arena, ArenaBlock* block) {
  if (arena == nullptr || block == nullptr) return;
  for (ArenaBlock** link = &arena->Blocks; *link != nullptr; link = &(*link)->Next) {
    if (*link != block) continue;
    if (link == &arena->Blocks) {
      // The block allocations come from: the next one that does not fit the (now empty) rest takes
      // a new block, as after a release.
      arena->Cursor = nullptr;
      arena->Left = 0;
    }
    *link = block->Next;
    arena->Taken -= block->Size;
    --arena->BlockCount;
    DropBlock(block);
    return;
  }
}

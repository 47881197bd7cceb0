#include "store/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/faults.h"

#if defined(TAVLO_SANITIZED_BUILD)
#include <sanitizer/asan_interface.h>
#endif

namespace {

TEST(Arena, HandsOutAlignedBlocksThatDoNotOverlap) {
  Arena arena;
  std::vector<std::pair<uint8_t*, size_t>> taken;
  for (size_t size : {1u, 7u, 8u, 13u, 100u, 4096u, 20000u, 70000u, 300000u, 3u}) {
    auto* p = static_cast<uint8_t*>(ArenaAllocate(&arena, size));
    ASSERT_NE(nullptr, p) << size;
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 8) << size;
    std::memset(p, static_cast<int>(size & 0xFF), size);
    taken.push_back({p, size});
  }
  // Each keeps what was written into it: none overlaps another.
  for (const auto& [p, size] : taken)
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(static_cast<uint8_t>(size & 0xFF), p[i]) << size;
  EXPECT_GE(arena.Taken, 1u + 7 + 8 + 13 + 100 + 4096 + 20000 + 70000 + 300000 + 3);
  ArenaRelease(&arena);
  EXPECT_EQ(nullptr, arena.Blocks);
  EXPECT_EQ(0u, arena.Taken);
  EXPECT_EQ(0u, arena.BlockCount);
  // Released, it serves again.
  EXPECT_NE(nullptr, ArenaAllocate(&arena, 10));
  ArenaRelease(&arena);
}

// Many small blocks take few heap blocks: the first ones double up to the largest size.
TEST(Arena, SmallBlocksComeFromFewHeapBlocks) {
  Arena arena;
  for (int i = 0; i < 100000; ++i) ASSERT_NE(nullptr, ArenaAllocate(&arena, 40));
  // 100,000 x 40 bytes (with the sanitizer's gaps, 56) fill about 5.6 MB.
  EXPECT_LE(arena.BlockCount, 14u);
  ArenaRelease(&arena);
}

TEST(Arena, NoMemoryGivesNull) {
  Arena arena;
  plat::FailAlways(plat::FaultPoint::HeapAllocate);
  EXPECT_EQ(nullptr, ArenaAllocate(&arena, 16));
  plat::ClearFaults();
  EXPECT_EQ(nullptr, arena.Blocks);
  EXPECT_EQ(nullptr, ArenaAllocate(nullptr, 16));
  EXPECT_EQ(nullptr, ArenaAllocate(&arena, SIZE_MAX - 4));
  EXPECT_EQ(nullptr, arena.Blocks);
}

// A released block of the doubling sizes serves the next arena: a large conversion after many small
// ones does not take (and fault in) its blocks afresh. What is kept stays within its bound.
TEST(Arena, ReleasedBlocksServeTheNextArena) {
  Arena first;
  ASSERT_NE(nullptr, ArenaAllocate(&first, 100));
  const ArenaBlock* block = first.Blocks;
  ArenaRelease(&first);
  EXPECT_GE(ArenaKeptBytes(), kArenaFirstBlock);
  Arena second;
  ASSERT_NE(nullptr, ArenaAllocate(&second, 100));
  EXPECT_EQ(block, second.Blocks);
  ArenaRelease(&second);

  // Far more than the bound, released: the process keeps no more than the bound.
  std::vector<Arena> arenas(8);
  for (Arena& a : arenas)
    for (int i = 0; i < 40; ++i) ASSERT_NE(nullptr, ArenaAllocate(&a, 60000));
  for (Arena& a : arenas) ArenaRelease(&a);
  EXPECT_LE(ArenaKeptBytes(), kArenaKeptBytes);
  EXPECT_GE(ArenaKeptBytes(), kArenaKeptBytes - kArenaMaxBlock);
}

// A kept block stands for a new one: a failing heap fails it too.
TEST(Arena, AKeptBlockFailsWithTheHeap) {
  Arena warm;
  ASSERT_NE(nullptr, ArenaAllocate(&warm, 16));
  ArenaRelease(&warm);
  ASSERT_GE(ArenaKeptBytes(), kArenaFirstBlock);
  Arena arena;
  plat::FailNth(plat::FaultPoint::HeapAllocate, 1);
  EXPECT_EQ(nullptr, ArenaAllocate(&arena, 16));
  plat::ClearFaults();
  EXPECT_NE(nullptr, ArenaAllocate(&arena, 16));
  ArenaRelease(&arena);
}

// The blocks are listed in address order, each holding what was taken from it; one given back alone
// leaves the others whole, and the arena goes on in a new block.
TEST(Arena, OneBlockGoesBackAheadOfTheOthers) {
  Arena arena;
  std::vector<uint8_t*> taken;
  for (int i = 0; i < 2000; ++i) {
    auto* p = static_cast<uint8_t*>(ArenaAllocate(&arena, 1000));
    ASSERT_NE(nullptr, p);
    std::memset(p, i & 0xFF, 1000);
    taken.push_back(p);
  }
  const std::vector<ArenaBlockSpan> spans = ArenaBlockSpans(&arena);
  ASSERT_EQ(arena.BlockCount, spans.size());
  ASSERT_GE(spans.size(), 3u);
  for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].End, spans[i].Begin);
  const auto spanOf = [&](const uint8_t* p) {
    for (size_t i = 0; i < spans.size(); ++i)
      if (p >= spans[i].Begin && p + 1000 <= spans[i].End) return i;
    return spans.size();
  };
  for (uint8_t* p : taken) ASSERT_LT(spanOf(p), spans.size());

  // The block of the first allocation, then the one allocations come from now.
  const size_t oldest = spanOf(taken.front());
  const size_t current = spanOf(taken.back());
  ASSERT_NE(oldest, current);
  const size_t before = arena.Taken;
  ArenaReleaseBlock(&arena, spans[oldest].Block);
  EXPECT_EQ(spans.size() - 1, arena.BlockCount);
  EXPECT_EQ(before - static_cast<size_t>(spans[oldest].End - spans[oldest].Begin), arena.Taken);
  ArenaReleaseBlock(&arena, spans[current].Block);
  EXPECT_EQ(spans.size() - 2, arena.BlockCount);
  // Not the arena's (any more): nothing happens.
  ArenaReleaseBlock(&arena, spans[current].Block);
  ArenaReleaseBlock(&arena, nullptr);
  EXPECT_EQ(spans.size() - 2, arena.BlockCount);

  for (size_t i = 0; i < taken.size(); ++i) {
    const size_t at = spanOf(taken[i]);
    if (at == oldest || at == current) continue;
    for (size_t k = 0; k < 1000; ++k) ASSERT_EQ(static_cast<uint8_t>(i & 0xFF), taken[i][k]) << i;
  }
  // The current block is gone: the next allocation takes a block of its own (perhaps a kept one).
  auto* next = static_cast<uint8_t*>(ArenaAllocate(&arena, 1000));
  ASSERT_NE(nullptr, next);
  EXPECT_EQ(spans.size() - 1, arena.BlockCount);
  std::memset(next, 0xEE, 1000);
  for (size_t i = 0; i < taken.size(); ++i) {
    const size_t at = spanOf(taken[i]);
    if (at == oldest || at == current) continue;
    ASSERT_EQ(static_cast<uint8_t>(i & 0xFF), taken[i][0]) << i;
  }
  ArenaRelease(&arena);
  EXPECT_EQ(0u, arena.BlockCount);
  EXPECT_TRUE(ArenaBlockSpans(&arena).empty());
}

#if defined(TAVLO_SANITIZED_BUILD)
// A block given back alone stays poisoned while it is kept, as after a release of the whole arena.
TEST(Arena, TheSanitizerSeesAUseOfABlockGivenBackAlone) {
  Arena arena;
  auto* a = static_cast<uint8_t*>(ArenaAllocate(&arena, 24));
  ASSERT_NE(nullptr, a);
  ArenaReleaseBlock(&arena, ArenaBlockSpans(&arena).front().Block);
  EXPECT_TRUE(__asan_address_is_poisoned(a));
  ArenaRelease(&arena);
}

// A released block stays poisoned while it is kept: a use after the release is reported.
TEST(Arena, TheSanitizerSeesAUseAfterTheRelease) {
  Arena arena;
  auto* a = static_cast<uint8_t*>(ArenaAllocate(&arena, 24));
  ASSERT_NE(nullptr, a);
  ArenaRelease(&arena);
  EXPECT_TRUE(__asan_address_is_poisoned(a));
  EXPECT_DEATH(
      {
        volatile uint8_t* p = a;
        p[0] = 1;
      },
      "use-after-poison");
}

// Under the sanitizer the bytes no allocation holds are poisoned: an overrun is reported.
TEST(Arena, TheSanitizerSeesWhatNoAllocationHolds) {
  Arena arena;
  auto* a = static_cast<uint8_t*>(ArenaAllocate(&arena, 24));
  auto* b = static_cast<uint8_t*>(ArenaAllocate(&arena, 24));
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(nullptr, __asan_region_is_poisoned(a, 24));
  EXPECT_EQ(nullptr, __asan_region_is_poisoned(b, 24));
  EXPECT_TRUE(__asan_address_is_poisoned(a + 24));  // the gap between the two
  EXPECT_TRUE(__asan_address_is_poisoned(b + 24));  // the block's unused rest
  EXPECT_DEATH(
      {
        volatile uint8_t* p = a;
        p[24] = 1;
      },
      "use-after-poison");
  ArenaRelease(&arena);
}
#endif

}  // namespace

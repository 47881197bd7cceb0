/*
 * Exercises a session's memory pool by allocating and releasing blocks and then reading the block
 * list in the session state directly. A released block stays in the list marked free, so a later
 * request can take it over, and the session's end frees the whole list and logs the blocks still
 * in use. Tests on reports open their log and message captures just before the call that should
 * write to them. Faults are injected through the platform layer, which is reset around each test
 * so that counts and pending faults do not carry over.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store/session.h"
#include "platform/faults.h"
#include "store/pool.h"
#include "support/capture.h"

namespace {

// A new session starts with an empty pool list, which the tests comparing the full list of sizes
// rely on.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
  }
  // The session must go first, because its destruction still frees pool memory through the
  // platform. A test that has already reset the session is fine, as resetting an empty pointer
  // does nothing.
  void TearDown() override {
    session.reset();
    testsupport::ResetPlatform();
  }
  // Sizes in list order, free blocks included, so an unchanged count after a new request shows
  // that a block was reused.
  std::vector<uint32_t> Sizes() const {
    std::vector<uint32_t> sizes;
    for (PoolBlock* b = session->State->PoolList; b != nullptr; b = b->Next) sizes.push_back(b->Size);
    return sizes;
  }
  std::unique_ptr<LSXLsiSession> session;
};

// 101 bytes round up to 102, so the later request for 102 fits the released block exactly. Reuse
// raises its use count to 2 and adds nothing to the list. Reading the block after its release
// works because it is only marked free.
TEST_F(PoolTest, OddSizeRoundsUpAndIsReused) {
  PoolBlock* b = AllocatePoolBlock(session.get(), 10, "a.cpp", 101, 1);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(102u, b->Size);
  EXPECT_EQ(1u, b->Small);
  EXPECT_STREQ("a.cpp", b->File);
  EXPECT_EQ(10, b->Line);
  ReleasePoolBlock(session.get(), b);
  EXPECT_TRUE(b->IsFree());
  PoolBlock* again = AllocatePoolBlock(session.get(), 11, "b.cpp", 102, 0);
  EXPECT_EQ(b, again);
  EXPECT_EQ(2u, again->UseCount);
  EXPECT_EQ(1u, Sizes().size());
}

// A reused block is not split or resized: the 10-byte request gets the whole 50000-byte block,
// which keeps its size.
TEST_F(PoolTest, FirstFitInListOrderTakesALargerFreeBlock) {
  void* big = AllocatePoolMemory(session.get(), POOL_HERE, 50000, 0);
  ASSERT_NE(nullptr, big);
  FreePoolMemory(session.get(), big);
  void* small = AllocatePoolMemory(session.get(), POOL_HERE, 10, 0);
  EXPECT_EQ(big, small);
  EXPECT_EQ(std::vector<uint32_t>{50000}, Sizes());
}

// The 100 stays at the head although it is the smallest. Behind it 200 goes after the first 300,
// the second 300 goes before 200, and 50 ends the list.
TEST_F(PoolTest, FirstBlockStaysFirstAndTheRestRunLargestFirst) {
  ASSERT_NE(nullptr, AllocatePoolMemory(session.get(), POOL_HERE, 100, 0));
  ASSERT_NE(nullptr, AllocatePoolMemory(session.get(), POOL_HERE, 300, 0));
  ASSERT_NE(nullptr, AllocatePoolMemory(session.get(), POOL_HERE, 200, 0));
  ASSERT_NE(nullptr, AllocatePoolMemory(session.get(), POOL_HERE, 300, 0));
  ASSERT_NE(nullptr, AllocatePoolMemory(session.get(), POOL_HERE, 50, 0));
  EXPECT_EQ((std::vector<uint32_t>{100, 300, 300, 200, 50}), Sizes());
}

// Only the small block owns a platform pool handle, so the live count rises by one, not two. 65364
// is the nearest even size below the limit, since odd sizes round up.
TEST_F(PoolTest, SmallAndLargeBlocksSplitAt65366) {
  const size_t handles = plat::MemLiveCount(plat::MemFamily::Pool);
  PoolBlock* large = AllocatePoolBlock(session.get(), POOL_HERE, 65366, 1);
  PoolBlock* small = AllocatePoolBlock(session.get(), POOL_HERE, 65364, 1);
  ASSERT_NE(nullptr, large);
  ASSERT_NE(nullptr, small);
  EXPECT_EQ(0u, large->Small);
  EXPECT_EQ(0u, large->Handle);
  EXPECT_EQ(1u, small->Small);
  EXPECT_NE(0u, small->Handle);
  EXPECT_EQ(handles + 1, plat::MemLiveCount(plat::MemFamily::Pool));
  // Small blocks stay locked while they live.
  EXPECT_EQ(1, plat::MemLockCount(plat::MemFamily::Pool, small->Handle));
  ReleasePoolBlock(session.get(), small);
  // Release does not unlock the memory either; it only marks the block free.
  EXPECT_EQ(1, plat::MemLockCount(plat::MemFamily::Pool, small->Handle));
  EXPECT_EQ(0, static_cast<uint8_t*>(large->Data)[65365]);
}

// The report follows list order and skips the freed 30-byte block, so two lines remain. The
// capture must exist before the session is reset, as that writes the report.
TEST_F(PoolTest, LongFileNameKeepsNineCharactersInTheLeakReport) {
  ASSERT_NE(nullptr, AllocatePoolMemory(session.get(), 42, "verylongsourcename.cpp", 16, 0));
  ASSERT_NE(nullptr, AllocatePoolMemory(session.get(), 7, "b.cpp", 20, 0));
  void* freed = AllocatePoolMemory(session.get(), 9, "c.cpp", 30, 0);
  FreePoolMemory(session.get(), freed);
  testsupport::LogCapture log;
  session.reset();
  ASSERT_EQ(2u, log.Lines().size());
  EXPECT_EQ("TavloDeallocate all: Freeing item of size 16 allocated at line 42 in file verylongs", log.Lines()[0]);
  EXPECT_EQ("TavloDeallocate all: Freeing item of size 20 allocated at line 7 in file b.cpp", log.Lines()[1]);
}

TEST_F(PoolTest, EveryBlockIsFreedAtSessionEnd) {
  const size_t handles = plat::MemLiveCount(plat::MemFamily::Pool);
  for (int i = 1; i <= 5; ++i) ASSERT_NE(nullptr, AllocatePoolMemory(session.get(), POOL_HERE, 100u * i, 0));
  EXPECT_EQ(handles + 5, plat::MemLiveCount(plat::MemFamily::Pool));
  testsupport::LogCapture log;
  session.reset();
  EXPECT_EQ(handles, plat::MemLiveCount(plat::MemFamily::Pool));
  EXPECT_EQ(5u, log.Lines().size());
}

// With the flag set, one block in use is enough to free the list, while a list of free blocks is
// kept for reuse.
TEST_F(PoolTest, FreeAllOnlyIfUsedDoesNothingWhenAllAreFree) {
  void* p = AllocatePoolMemory(session.get(), POOL_HERE, 10, 0);
  FreePoolMemory(session.get(), p);
  FreeAllPoolBlocks(session.get(), 1);
  EXPECT_EQ(1u, Sizes().size());
  AllocatePoolMemory(session.get(), POOL_HERE, 10, 0);
  testsupport::LogCapture log;
  FreeAllPoolBlocks(session.get(), 1);
  EXPECT_TRUE(Sizes().empty());
  EXPECT_EQ(1u, log.Lines().size());
}

// The captures open after the double and null releases, so they see only the foreign pointer. An
// address 8 bytes into a live block is refused, and the log names that block as possibly related.
TEST_F(PoolTest, ReleasingTwiceAndForeignPointers) {
  auto* p = static_cast<uint8_t*>(AllocatePoolMemory(session.get(), 5, "x.cpp", 40, 0));
  ASSERT_NE(nullptr, p);
  FreePoolMemory(session.get(), p);
  FreePoolMemory(session.get(), p);
  FreePoolMemory(session.get(), nullptr);
  p = static_cast<uint8_t*>(AllocatePoolMemory(session.get(), 6, "y.cpp", 40, 0));
  testsupport::LogCapture log;
  testsupport::MessageCapture messages;
  FreePoolMemory(session.get(), p + 8);
  ASSERT_EQ(2u, log.Lines().size());
  EXPECT_EQ("Attempted to deallocate a pointer not allocated through system.", log.Lines()[0]);
  char expected[200];
  std::snprintf(expected, sizeof expected,
                "1) Might be related to %lx --> item of size 40 allocated at line 6 in file y.cpp",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  EXPECT_EQ(expected, log.Lines()[1]);
  ASSERT_EQ(1u, messages.Messages().size());
  EXPECT_EQ("Attempted to deallocate a pointer not allocated through system.", messages.Messages()[0]);
  EXPECT_EQ(6, messages.Codes()[0]);
  // Nothing was released.
  EXPECT_FALSE(session->State->PoolList->IsFree());
}

// After the failure the list holds a block of size 0 that counts as used, so no later request can
// pick it up. The fault fires once, and the next request succeeds.
TEST_F(PoolTest, HostMemoryFailureLeavesAnEmptyUsedBlock) {
  testsupport::LogCapture log;
  testsupport::MessageCapture messages;
  plat::FailNth(plat::FaultPoint::PoolMemAllocate, 1);
  EXPECT_EQ(nullptr, AllocatePoolMemory(session.get(), 3, "f.cpp", 64, 0));
  ASSERT_EQ(1u, log.Lines().size());
  EXPECT_EQ("Trembold: Unable to allocate 64 bytes of memory: Insufficient memory", log.Lines()[0]);
  ASSERT_EQ(1u, messages.Messages().size());
  EXPECT_EQ("Trembold: Memory allocation error", messages.Messages()[0]);
  ASSERT_NE(nullptr, session->State->PoolList);
  EXPECT_EQ(0u, session->State->PoolList->Size);
  EXPECT_FALSE(session->State->PoolList->IsFree());
  EXPECT_NE(nullptr, AllocatePoolMemory(session.get(), 4, "f.cpp", 64, 0));
}

// 70001 bytes is over the small-block limit, so the data comes from the heap. That failure logs
// the rounded size, 70002, while a failed block record logs the caller's line and file.
TEST_F(PoolTest, HeapAndRecordFailuresAreReported) {
  testsupport::LogCapture log;
  testsupport::MessageCapture messages;
  plat::FailNth(plat::FaultPoint::HeapAllocate, 1);
  EXPECT_EQ(nullptr, AllocatePoolMemory(session.get(), 3, "g.cpp", 70001, 0));
  plat::FailNth(plat::FaultPoint::RecordAllocate, 1);
  EXPECT_EQ(nullptr, AllocatePoolBlock(session.get(), 77, "h.cpp", 70001, 0));
  ASSERT_EQ(2u, log.Lines().size());
  EXPECT_EQ("Trembold: Unable to successfully allocate 70002 bytes of memory: Insufficient memory or buffer full",
            log.Lines()[0]);
  EXPECT_EQ("Trembold: Memory allocation error at 77 in h.cpp: Insufficient memory or buffer full", log.Lines()[1]);
  EXPECT_EQ(2u, messages.Messages().size());
}

// Length 0 copies the whole text, and a length past the end stops at the NUL. For an option, an
// empty value and a missing key both give null, so the result cannot tell them apart.
TEST_F(PoolTest, DuplicatePoolTextAndOptionValue) {
  char* all = DuplicatePoolText(session.get(), POOL_HERE, "hello", 0);
  char* part = DuplicatePoolText(session.get(), POOL_HERE, "hello", 3);
  char* past = DuplicatePoolText(session.get(), POOL_HERE, "hi", 10);
  EXPECT_STREQ("hello", all);
  EXPECT_STREQ("hel", part);
  EXPECT_STREQ("hi", past);
  EXPECT_EQ(nullptr, DuplicatePoolText(session.get(), POOL_HERE, nullptr, 0));
  char* value = DuplicateOptionValue(session.get(), POOL_HERE, "A=1 Caption='x y'", "caption=");
  EXPECT_STREQ("x y", value);
  EXPECT_EQ(nullptr, DuplicateOptionValue(session.get(), POOL_HERE, "A=1 B=", "B="));
  EXPECT_EQ(nullptr, DuplicateOptionValue(session.get(), POOL_HERE, "A=1", "C="));
}

}  // namespace

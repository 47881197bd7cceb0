// The link pass's tracked blocks: reuse of free blocks by size, rounding, the report of blocks still
// held at the end of the event, the totals line, and requests too large for a block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "addin/addin.h"
#include "platform/faults.h"
#include "platform/memory.h"
#include "support/capture.h"

namespace {

std::unique_ptr<LinkContext_Info> NewContext(uint16_t debug) {
  auto context = std::make_unique<LinkContext_Info>();
  std::memset(context.get(), 0, sizeof(LinkContext_Info));
  context->DebugLevel = debug;
  return context;
}

TEST(TrackedBlocks, ReuseBySizeAndTotals) {
  testsupport::LogCapture log;
  auto context = NewContext(4);
  TrackedBlock_Info* a = GetTrackedBlock(context.get(), 10, "linkpass.cpp", 32);
  ASSERT_NE(a, nullptr);
  ReleaseTrackedBlock(context.get(), a);
  TrackedBlock_Info* b = GetTrackedBlock(context.get(), 11, "linkpass.cpp", 20);
  EXPECT_EQ(b, a);  // the free 32-byte block fits
  TrackedBlock_Info* c = GetTrackedBlock(context.get(), 12, "linkpass.cpp", 32);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);
  ReleaseTrackedPointer(context.get(), b->LockedPointer);
  ReleaseTrackedPointer(context.get(), c->LockedPointer);
  TrackedBlock_Info* d = GetTrackedBlock(context.get(), 13, "x.cpp", 15);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Size, 32u);  // the smallest free block that fits is the first of the list
  ReleaseTrackedBlock(context.get(), d);
  TrackedBlock_Info* e = GetTrackedBlock(context.get(), 14, "x.cpp", 15);
  ReleaseTrackedBlock(context.get(), e);
  TrackedBlock_Info* f = GetTrackedBlock(context.get(), 15, "x.cpp", 40);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Size, 40u);
  ReleaseTrackedBlock(context.get(), f);
  TrackedBlock_Info* g = GetTrackedBlock(context.get(), 16, "x.cpp", 15);
  ReleaseTrackedBlock(context.get(), g);
  // Three blocks, handed out seven times.
  ReleaseTrackedPointer(context.get(), reinterpret_cast<void*>(0x1234));  // names no block: nothing happens
  DeallocateAllTracked(context.get());
  EXPECT_EQ(context->TrackedBlocks, nullptr);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], "TavloQVDeallocate all: Total_usage=7, total_blocks=3, average=2.33");
}

TEST(TrackedBlocks, RoundingAndReportOfHeldBlocks) {
  testsupport::LogCapture log;
  auto context = NewContext(0);
  TrackedBlock_Info* odd = GetTrackedBlock(context.get(), 321, "linkrecords.cpp", 15);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->Size, 16u);
  EXPECT_STREQ(odd->SourceTag, "linkrecor");
  std::memset(odd->LockedPointer, 'x', 16);
  DeallocateAllTracked(context.get());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], "TavloQVDeallocate all: Freeing item of size 16 allocated at line 321 in file linkrecor");
}

TEST(TrackedBlocks, RequestsTooLargeOrWithoutMemory) {
  testsupport::LogCapture log;
  auto context = NewContext(4);
  // A larger request than a block can hold is refused rather than given a smaller block.
  EXPECT_EQ(GetTrackedBlock(context.get(), 1, "a.cpp", kTrackedBlockMax + 1), nullptr);
  TrackedBlock_Info* largest = GetTrackedBlock(context.get(), 1, "a.cpp", kTrackedBlockMax);
  ASSERT_NE(largest, nullptr);
  EXPECT_EQ(largest->Size, kTrackedBlockMax);
  ReleaseTrackedBlock(context.get(), largest);

  plat::FailNth(plat::FaultPoint::MemAllocate, 1);
  auto other = NewContext(4);
  EXPECT_EQ(GetTrackedBlock(other.get(), 2, "b.cpp", 8), nullptr);
  plat::ClearFaults();
  ASSERT_NE(other->TrackedBlocks, nullptr);
  EXPECT_EQ(other->TrackedBlocks->Size, 0u);
  log.Clear();
  DeallocateAllTracked(other.get());
  EXPECT_EQ(log.Lines().front(), "TavloQVDeallocate all: Freeing item of size 0 allocated at line 2 in file b.cpp");
  DeallocateAllTracked(context.get());
  auto empty = NewContext(4);
  log.Clear();
  DeallocateAllTracked(empty.get());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], "TavloQVDeallocate all: Total_usage=0, total_blocks=0");
}

}  // namespace

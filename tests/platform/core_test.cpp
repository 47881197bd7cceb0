/*
 * Exercises the basic services of the platform layer through their public calls: byte access,
 * status texts, settings, log lines, memory handles, injected faults and the conversion of stored
 * records. Much of what these calls touch is state shared by the whole process, such as the
 * settings, the armed faults and the live memory blocks, so the fixture resets the platform around
 * each test. Inside a test the order of the steps matters, because later expectations rest on
 * settings, handles or call counts left by earlier ones. Where a byte layout is checked, the
 * expected bytes are spelled out instead of being produced by the code under test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/ods.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "support/capture.h"

namespace {

// TearDown runs even when an ASSERT has ended the test early, so its reset also covers tests that
// stop before their own cleanup lines.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::ResetPlatform(); }
  void TearDown() override { testsupport::ResetPlatform(); }
};

TEST_F(PlatformTest, DoublesAreReadAndWrittenLittleEndian) {
  // The 0xAA in front is a guard: a write that started one byte too early would change it and fail
  // the comparison of all nine bytes.
  uint8_t bytes[9] = {0xAA, 0, 0, 0, 0, 0, 0, 0, 0};
  plat::PutF64(bytes + 1, -2.5);  // an odd offset: no aligned access is assumed
  // -2.5 is -1.25 * 2^1, so its 64 bits are 0xC004000000000000; with the low byte first, 0x04 and
  // 0xC0 come last.
  const uint8_t expected[9] = {0xAA, 0, 0, 0, 0, 0, 0, 0x04, 0xC0};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
  EXPECT_EQ(plat::GetF64(bytes + 1), -2.5);
}

TEST_F(PlatformTest, StatusTextDependsOnLowFourteenBits) {
  char a[plat::kStatusTextMax];
  char b[plat::kStatusTextMax];
  plat::StatusText(546, a, sizeof a);
  // 0x4000 is bit 14, the first one above the fourteen that select the text, so 16930 must read
  // the same as 546.
  plat::StatusText(546 | 0x4000, b, sizeof b);
  EXPECT_STREQ("Note item not found", a);
  EXPECT_STREQ(a, b);
  // A code without a text of its own still gives a readable line that holds its number.
  plat::StatusText(4321, a, sizeof a);
  EXPECT_STREQ("Platform status 4321", a);
}

TEST_F(PlatformTest, StatusTextIsCutAtCapacity) {
  char small[6];
  // Six bytes hold five characters and the terminator; the result is the length of the cut text,
  // not of the full one.
  EXPECT_EQ(5u, plat::StatusText(546, small, sizeof small));
  EXPECT_STREQ("Note ", small);
  // With no capacity there is no room even for the terminator, and the answer is 0.
  EXPECT_EQ(0u, plat::StatusText(546, small, 0));
}

TEST_F(PlatformTest, SettingsAbsentEmptyAndCut) {
  char buf[8];
  // Absent and empty both leave "" in the buffer, so the return value is what tells them apart.
  EXPECT_FALSE(plat::SettingText("Missing", buf, sizeof buf));
  EXPECT_STREQ("", buf);
  plat::SettingsSet("EmptyKey", "");
  // Names are matched without regard to case, here and in the lookups below.
  EXPECT_TRUE(plat::SettingText("emptykey", buf, sizeof buf));
  EXPECT_STREQ("", buf);
  plat::SettingsSet("Long", "0123456789");
  // A value that is cut still counts as found: eight bytes keep seven of the ten digits and the
  // terminator.
  EXPECT_TRUE(plat::SettingText("LONG", buf, sizeof buf));
  EXPECT_STREQ("0123456", buf);
  EXPECT_EQ(0, plat::SettingNumber("Missing"));
  plat::SettingsSet("Num", "725");
  EXPECT_EQ(725, plat::SettingNumber("num"));
  plat::SettingsSet("Num", "abc");
  // Text that is no number reads as 0, just like a missing setting; a caller that must know the
  // difference has to use SettingText.
  EXPECT_EQ(0, plat::SettingNumber("num"));
}

TEST_F(PlatformTest, SettingsFromNotesIniFile) {
  const std::string path = ::testing::TempDir() + "tavlo_settings_test.ini";
  {
    // The inner block closes the stream, so the contents are on disk before the file is loaded.
    std::ofstream out(path);
    // Mixes CRLF and plain LF line ends, a section line and a comment; a carriage return left on a
    // value would show in the path compared below.
    out << "[Notes]\r\n; comment\r\niVornastelDebug=3\r\n$OrvelTempDirectory=/var/tmp/x\r\nBlank=\r\nDup=1\nDup=2\n";
  }
  ASSERT_TRUE(plat::SettingsLoadFile(path.c_str()));
  char buf[64];
  EXPECT_EQ(3, plat::SettingNumber("IVORNASTELDEBUG"));
  EXPECT_TRUE(plat::SettingText("$OrvelTempDirectory", buf, sizeof buf));
  EXPECT_STREQ("/var/tmp/x", buf);
  EXPECT_TRUE(plat::SettingText("Blank", buf, sizeof buf));
  // Of two lines with the same name the first one counts.
  EXPECT_EQ(1, plat::SettingNumber("Dup"));
  std::remove(path.c_str());
  EXPECT_FALSE(plat::SettingsLoadFile(path.c_str()));
  // A failed load does not keep the earlier settings: Blank was found a moment ago and is now
  // gone.
  EXPECT_FALSE(plat::SettingText("Blank", buf, sizeof buf));
}

TEST_F(PlatformTest, DataDirectoryFromSettingElseCurrent) {
  char buf[4096];
  // Starts at a wrong value, so a call that forgets to set the length is noticed.
  size_t len = 99;
  ASSERT_EQ(plat::kOK, plat::GetDataDirectory(buf, sizeof buf, &len));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  EXPECT_STREQ(cwd, buf);
  EXPECT_EQ(std::strlen(cwd), len);
  plat::SettingsSet("Directory", "/srv/notes/data//");
  ASSERT_EQ(plat::kOK, plat::GetDataDirectory(buf, sizeof buf, &len));
  // Trailing slashes are dropped, both of them here, which leaves 15 characters.
  EXPECT_STREQ("/srv/notes/data", buf);
  EXPECT_EQ(15u, len);
  // One byte short: the 15 characters fit but their terminator does not. The call then empties the
  // buffer and sets the length to 0 instead of handing out a cut path.
  char small[15];
  EXPECT_EQ(plat::kErrBufferTooSmall, plat::GetDataDirectory(small, sizeof small, &len));
  EXPECT_STREQ("", small);
  EXPECT_EQ(0u, len);
  // The root is the edge case of dropping slashes: its single one must stay. The length pointer
  // may be null.
  plat::SettingsSet("Directory", "/");
  ASSERT_EQ(plat::kOK, plat::GetDataDirectory(buf, sizeof buf, nullptr));
  EXPECT_STREQ("/", buf);
  plat::SettingsRemove("Directory");
}

TEST_F(PlatformTest, LogLineAddsStatusText) {
  testsupport::LogCapture log;
  // With status 0 the line is the formatted message alone; another status adds a colon and its
  // text.
  plat::LogWrite(0, "Plain %d", 5);
  plat::LogWrite(546, "With %s", "status");
  ASSERT_EQ(2u, log.Lines().size());
  EXPECT_EQ("Plain 5", log.Lines()[0]);
  EXPECT_EQ("With status: Note item not found", log.Lines()[1]);
}

TEST_F(PlatformTest, MessageRoutineOnlyForSelectorThree) {
  // Without a capture in place no routine is registered, so even selector 3 gives null;
  // constructing the capture is what changes the answer.
  EXPECT_EQ(nullptr, plat::QueryRuntimeRoutine(3));
  testsupport::MessageCapture messages;
  EXPECT_NE(nullptr, plat::QueryRuntimeRoutine(3));
  EXPECT_EQ(nullptr, plat::QueryRuntimeRoutine(2));
}

TEST_F(PlatformTest, MemoryBlocksLockFreeAndStaleHandles) {
  // Live blocks are compared with this starting count, so the test does not depend on what else is
  // allocated.
  const size_t before = plat::MemLiveCount(plat::MemFamily::Block);
  plat::MemHandle h = 0;
  ASSERT_EQ(plat::kOK, plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, 100, &h));
  EXPECT_NE(0u, h);
  EXPECT_EQ(100u, plat::MemSize(plat::MemFamily::Block, h));
  auto* p = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, h));
  ASSERT_NE(nullptr, p);
  // The last of the 100 bytes is zero, as fresh blocks come zero-filled.
  EXPECT_EQ(0, p[99]);
  EXPECT_EQ(1, plat::MemLockCount(plat::MemFamily::Block, h));
  // A handle of one family does not name a block of the other.
  EXPECT_EQ(nullptr, plat::MemLock(plat::MemFamily::Pool, h));
  EXPECT_TRUE(plat::MemUnlock(plat::MemFamily::Block, h));
  // The lock count is already back at 0, so a second unlock is refused instead of going below it.
  EXPECT_FALSE(plat::MemUnlock(plat::MemFamily::Block, h));
  EXPECT_EQ(before + 1, plat::MemLiveCount(plat::MemFamily::Block));
  EXPECT_EQ(plat::kOK, plat::MemFree(plat::MemFamily::Block, h));
  // A freed handle stays recognisable as stale: freeing it again is an error and locking it gives
  // null.
  EXPECT_EQ(plat::kErrBadHandle, plat::MemFree(plat::MemFamily::Block, h));
  EXPECT_EQ(nullptr, plat::MemLock(plat::MemFamily::Block, h));
  EXPECT_EQ(before, plat::MemLiveCount(plat::MemFamily::Block));
}

TEST_F(PlatformTest, InjectedAllocationFailureHitsTheNthCall) {
  // Calls are counted from the moment of arming; the second one fails, once, and the third
  // succeeds again.
  plat::FailNth(plat::FaultPoint::MemAllocate, 2);
  plat::MemHandle h1 = 0, h2 = 0, h3 = 0;
  EXPECT_EQ(plat::kOK, plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, 4, &h1));
  EXPECT_EQ(plat::kErrNoMemory, plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, 4, &h2));
  // A failed allocation leaves the handle at 0, so there is nothing to free for h2.
  EXPECT_EQ(0u, h2);
  EXPECT_EQ(plat::kOK, plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, 4, &h3));
  // The heap has a fault point of its own, and FailAlways holds until the faults are cleared.
  plat::FailAlways(plat::FaultPoint::HeapAllocate);
  EXPECT_EQ(nullptr, plat::HeapAllocate(10));
  plat::ClearFaults();
  void* p = plat::HeapAllocate(10);
  EXPECT_NE(nullptr, p);
  plat::HeapFree(p);
  plat::MemFree(plat::MemFamily::Block, h1);
  plat::MemFree(plat::MemFamily::Block, h3);
}

// Runs and pairs: which of the next calls fail, as a pattern of the calls, and when none is pending.
TEST_F(PlatformTest, InjectedRunsAndPairsHitTheirCalls) {
  struct Case {
    const char* Name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*Arm)();
    const char* Expected;  // one letter per call: f fails, o succeeds
  };
  // FailRun takes the first failing call and the number of failures: 2 and 3 fail calls 2 to 4,
  // while a number of 0 means a run without end.
  const Case cases[] = {
      {"nth 2", [] { plat::FailNth(plat::FaultPoint::ItemAppend, 2); }, "ofoooo"},
      {"run 2..4", [] { plat::FailRun(plat::FaultPoint::ItemAppend, 2, 3); }, "offfoo"},
      {"run from 3", [] { plat::FailRun(plat::FaultPoint::ItemAppend, 3, 0); }, "ooffff"},
      {"pair 1 and 4", [] { plat::FailPair(plat::FaultPoint::ItemAppend, 1, 4); }, "foofoo"},
  };
  for (const Case& c : cases) {
    c.Arm();
    std::string pattern;
    std::string pending;
    for (int call = 0; call < 6; ++call) {
      // Pending is read before ShouldFail, since asking ShouldFail counts as a call and may use up
      // the last failure.
      pending += plat::FaultPending(plat::FaultPoint::ItemAppend) ? 'p' : '-';
      pattern += plat::ShouldFail(plat::FaultPoint::ItemAppend) ? 'f' : 'o';
    }
    EXPECT_EQ(pattern, c.Expected) << c.Name;
    EXPECT_EQ(plat::FaultCalls(plat::FaultPoint::ItemAppend), 6u) << c.Name;
    // Pending until the last call that is to fail has come (a run without end: its first).
    const size_t last = std::string(c.Name) == "run from 3" ? 2 : pattern.rfind('f');
    // For "pair 1 and 4" the last failure is at index 3, which gives "pppp--": the pair stays
    // pending through the successful calls 2 and 3.
    EXPECT_EQ(pending, std::string(last + 1, 'p') + std::string(5 - last, '-')) << c.Name;
    plat::ClearFaults();
    // This matters most for the endless run, which would fail this call too if clearing left it
    // armed.
    EXPECT_FALSE(plat::ShouldFail(plat::FaultPoint::ItemAppend));
  }
}

// Every operation asks whether to fail: with nothing armed the answer is the one flag, which arming
// any point (or failing it always) raises and only clearing every point lowers.
TEST_F(PlatformTest, TheArmedFlagFollowsArmingAndClearing) {
  plat::ClearFaults();
  EXPECT_FALSE(plat::gFaultsArmed.load());
  plat::FailNth(plat::FaultPoint::DbOpen, 2);
  EXPECT_TRUE(plat::gFaultsArmed.load());
  EXPECT_FALSE(plat::ShouldFail(plat::FaultPoint::HeapAllocate));  // another point is not counted
  EXPECT_EQ(plat::FaultCalls(plat::FaultPoint::HeapAllocate), 0u);
  // Armed for the second call, so the first passes and the next one fails.
  EXPECT_FALSE(plat::ShouldFail(plat::FaultPoint::DbOpen));
  EXPECT_TRUE(plat::ShouldFail(plat::FaultPoint::DbOpen));
  plat::ClearFaults();
  EXPECT_FALSE(plat::gFaultsArmed.load());
  plat::FailAlways(plat::FaultPoint::NoteOpen);
  EXPECT_TRUE(plat::gFaultsArmed.load());
  EXPECT_TRUE(plat::ShouldFail(plat::FaultPoint::NoteOpen));
  plat::ClearFaults();
  EXPECT_FALSE(plat::ShouldFail(plat::FaultPoint::NoteOpen));
}

TEST_F(PlatformTest, OdsConversionCopiesSharedBytesAndZeroFills) {
  const uint8_t canonical[8] = {0x85, 0xFF, 0x08, 0x00, 1, 2, 3, 4};
  uint8_t host[12];
  // The 0xEE filling tells bytes that were written from bytes left alone.
  std::memset(host, 0xEE, sizeof host);
  EXPECT_EQ(8u, plat::OdsRead(canonical, sizeof canonical, 113, host, 8));
  EXPECT_EQ(0, std::memcmp(canonical, host, 8));
  // The conversion stays within the host size of 8 it was given, although the array is longer.
  EXPECT_EQ(0xEE, host[8]);
  // A canonical form shorter than the host form: the host structure's tail is zero.
  plat::OdsOverrideLength(113, 6);
  std::memset(host, 0xEE, sizeof host);
  EXPECT_EQ(6u, plat::OdsRead(canonical, sizeof canonical, 113, host, 8));
  EXPECT_EQ(0, host[6]);
  EXPECT_EQ(0, host[7]);
  uint8_t back[8] = {};
  // Writing back stores just the six canonical bytes; the two zero bytes that reading added are
  // not part of them.
  EXPECT_EQ(6u, plat::OdsWrite(host, 8, 113, back, sizeof back));
  EXPECT_EQ(0, std::memcmp(canonical, back, 6));
  // Unknown type, or a source shorter than the canonical length, converts nothing.
  EXPECT_EQ(0u, plat::OdsRead(canonical, sizeof canonical, 9999, host, 8));
  EXPECT_EQ(0u, plat::OdsRead(canonical, 5, 113, host, 8));
  // The target too must hold the whole canonical length: five bytes are fewer than six, so nothing
  // is written.
  EXPECT_EQ(0u, plat::OdsWrite(host, 8, 113, back, 5));
  plat::OdsClearOverrides();
  EXPECT_EQ(8u, plat::OdsLength(113));
}

}  // namespace

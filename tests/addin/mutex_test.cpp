// The conversion mutex across processes: children forked from the test hold, release or abandon the
// named mutex in an order the pipes set, and the test's own conversion waits for it, times out with
// the line that names its process and thread, or takes it over from a holder that died. Each test
// scopes the mutex name to its process so parallel runs never meet.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "addin/addin.h"
#include "platform/namedmutex.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "support/capture.h"

namespace {

// Checks how LockConversionMutex and UnlockConversionMutex treat the handle, the return value and
// the log, alone and against other processes. SetUp gives the add-in a mutex name and clears the
// settings, so a test that wants locking must set iVornastelSemaphoreWait before it locks. Holder
// forks a child and returns once that child reports the mutex taken; a byte on the go pipe lets
// the child finish, and Reap collects its exit code. What the lock returned is passed on to the
// unlock together with the handle. The last test calls the platform's mutex functions directly,
// without the fixture.
class ConversionMutex : public ::testing::Test {
 protected:
  void SetUp() override {
    // Built before any fork, so a child inherits the finished string and opens the same mutex,
    // although its own getpid() differs.
    name_ = "tavlo-test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    SetConversionMutexName(name_.c_str());
    plat::SettingsClear();
  }
  void TearDown() override {
    plat::NamedMutexDiscard(name_);
    SetConversionMutexName(nullptr);
    plat::SettingsClear();
  }

  // A child that takes the mutex, tells the parent, waits for a byte, then releases (or, with
  // abandon, ends holding it).
  pid_t Holder(int ready[2], int go[2], bool abandon) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(go[1]);
      plat::NamedMutexHandle h = 0;
      // Each step that fails has its own exit code, 3 for the open up to 6 for the read, so the
      // value from Reap tells where the child stopped. _exit also keeps the child from running the
      // test program's exit handlers.
      if (plat::NamedMutexOpen(name_, &h, nullptr) != plat::kOK) _exit(3);
      if (plat::NamedMutexWait(h, 5000) != plat::MutexWait::Acquired) _exit(4);
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(5);
      if (read(go[0], &byte, 1) != 1) _exit(6);
      if (abandon) _exit(0);
      plat::NamedMutexRelease(h);
      plat::NamedMutexClose(h);
      _exit(0);
    }
    // With the parent's copy of this end closed, a child that dies before writing gives the read
    // below end of file instead of blocking it forever.
    close(ready[1]);
    close(go[0]);
    char byte = 0;
    // EXPECT, because ASSERT needs a function that returns void.
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    return pid;
  }

  // Blocks until the child ends; -1 means it did not exit by itself, for example because a signal
  // killed it.
  static int Reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string name_;
};

TEST_F(ConversionMutex, NotConfiguredTakesNothing) {
  testsupport::LogCapture log;
  // Starts at a nonzero value, so the zero checked below must have been written by the lock call.
  plat::NamedMutexHandle h = 99;
  EXPECT_EQ(LockConversionMutex(&h), 0);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(plat::NamedMutexOpenCount(), 0u);
  EXPECT_EQ(UnlockConversionMutex(&h, 0), 0);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ConversionMutex, FirstTakerLogsNothingAndReleasesOnce) {
  plat::SettingsSet("iVornastelSemaphoreWait", "5");
  testsupport::LogCapture log;
  plat::NamedMutexHandle h = 0;
  ASSERT_EQ(LockConversionMutex(&h), 1);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(UnlockConversionMutex(&h, 1), 0);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(plat::NamedMutexOpenCount(), 0u);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ConversionMutex, WaitsForAnotherProcess) {
  plat::SettingsSet("iVornastelSemaphoreWait", "30");
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  // The mutex is already held when this returns, so the lock below cannot win a race for it.
  const pid_t holder = Holder(ready, go, false);
  // Let the holder go a little later: the conversion must wait for it.
  const pid_t releaser = fork();
  // A process of its own sends the byte, because the test itself is blocked in LockConversionMutex
  // by then.
  if (releaser == 0) {
    usleep(300 * 1000);
    char byte = 'g';
    _exit(write(go[1], &byte, 1) == 1 ? 0 : 1);
  }
  testsupport::LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  plat::NamedMutexHandle h = 0;
  EXPECT_EQ(LockConversionMutex(&h), 1);
  // The clock starts after the fork, when part of the 300 ms may have passed; 250 leaves 50 ms of
  // slack.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], "iVornastel Gateway: Attached semephore, but not initial owner");
  UnlockConversionMutex(&h, 1);
  EXPECT_EQ(Reap(holder), 0);
  EXPECT_EQ(Reap(releaser), 0);
  close(ready[0]);
  close(go[1]);
}

TEST_F(ConversionMutex, TimeoutNamesProcessAndThread) {
  plat::SettingsSet("iVornastelSemaphoreWait", "1");
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t holder = Holder(ready, go, false);
  testsupport::LogCapture log;
  plat::NamedMutexHandle h = 0;
  // The holder gets its byte only further down, so this wait can end only by running out.
  EXPECT_EQ(LockConversionMutex(&h), 0);
  EXPECT_EQ(h, 0u);
  const std::string expected = "iVornastel Gateway: Locked semaphore timeout - proceeding [pid=" +
                               std::to_string(plat::ProcessId()) + " tid=" + std::to_string(plat::ThreadId()) + "]";
  EXPECT_NE(std::find(log.Lines().begin(), log.Lines().end(), expected), log.Lines().end());
  char byte = 'g';
  ASSERT_EQ(write(go[1], &byte, 1), 1);
  EXPECT_EQ(Reap(holder), 0);
  EXPECT_EQ(UnlockConversionMutex(&h, 0), 0);
  close(ready[0]);
  close(go[1]);
}

TEST_F(ConversionMutex, DeadHolderHandsItOver) {
  plat::SettingsSet("iVornastelSemaphoreWait", "5");
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t holder = Holder(ready, go, true);
  char byte = 'g';
  ASSERT_EQ(write(go[1], &byte, 1), 1);
  // Reaped before the lock is tried, so the holder is certainly gone and still owned the mutex
  // when it ended.
  EXPECT_EQ(Reap(holder), 0);
  plat::NamedMutexHandle h = 0;
  EXPECT_EQ(LockConversionMutex(&h), 1);
  EXPECT_EQ(UnlockConversionMutex(&h, 1), 0);
  close(ready[0]);
  close(go[1]);
}

TEST_F(ConversionMutex, HandleWithoutTakeIsClosed) {
  testsupport::LogCapture log;
  plat::NamedMutexHandle h = 0;
  ASSERT_EQ(plat::NamedMutexOpen(name_, &h, nullptr), plat::kOK);
  // The 0 says the mutex was not taken, yet the open handle is still closed and logged; with a
  // zero handle, as in NotConfiguredTakesNothing, nothing is logged.
  EXPECT_EQ(UnlockConversionMutex(&h, 0), 0);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(plat::NamedMutexOpenCount(), 0u);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], "iVornastel Gateway: Semaphore not locked, but semaphore handle exists.");
}

TEST(NamedMutex, RefusesNamesThatAreNoObjectNames) {
  plat::NamedMutexHandle h = 0;
  EXPECT_EQ(plat::NamedMutexOpen("", &h, nullptr), plat::kErrBadArgument);
  EXPECT_EQ(plat::NamedMutexOpen("../etc", &h, nullptr), plat::kErrBadArgument);
  EXPECT_EQ(plat::NamedMutexOpen(std::string(201, 'a'), &h, nullptr), plat::kErrBadArgument);
  // No open returned 12345, so wait and release must both refuse it.
  EXPECT_EQ(plat::NamedMutexWait(12345, 0), plat::MutexWait::Failed);
  EXPECT_EQ(plat::NamedMutexRelease(12345), plat::kErrBadHandle);
}

}  // namespace

// The runner the command-line tests start tavlo and the checkers with: the exit status, and the two
// streams kept apart however much each carries, so that a test reads a command's answer and its
// output the way a user's shell shows them.
#include <gtest/gtest.h>

#include <string>

#include "support/command.h"

namespace {

TEST(RunCommandApart, KeepsTheStreamsApartWithTheExitStatus) {
  const struct {
    const char* Command;
    int Exit;
    std::string Out;
    std::string Err;
  } cases[] = {
      {"printf out; printf err >&2; exit 3", 3, "out", "err"},
      {"printf 'a\\nb' >&2", 0, "", "a\nb"},
      {"true", 0, "", ""},
      {"kill -9 $$", -1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    const testsupport::CommandRunApart run = testsupport::RunCommandApart(c.Command);
    EXPECT_EQ(c.Exit, run.Exit);
    EXPECT_EQ(c.Out, run.Out);
    EXPECT_EQ(c.Err, run.Err);
  }
}

// More than a pipe holds on standard error before anything on standard output: a reader that waited
// for the output's end first would wait for ever.
TEST(RunCommandApart, ReadsBothStreamsAsTheyCome) {
  const testsupport::CommandRunApart run =
      testsupport::RunCommandApart("head -c 200000 /dev/zero >&2; head -c 100000 /dev/zero");
  EXPECT_EQ(0, run.Exit);
  EXPECT_EQ(std::string(100000, '\0'), run.Out);
  EXPECT_EQ(std::string(200000, '\0'), run.Err);
}

}  // namespace

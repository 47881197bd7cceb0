// Every input a fuzz target ever crashed on (or, for the places program, put a word out of its place
// on), run again through the same target under the test build's sanitizers: the fault it found stays
// mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace {

std::string KeptInputs(const fuzz::Target& target) {
  const char* data = std::getenv("TAVLO_TEST_DATA");
  return fuzz::KeptInputFolder(data != nullptr ? data : "tests/data", target);
}

class FuzzReplay : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(FuzzReplay, KeptInputsRunThrough) {
  const fuzz::Target target = GetParam();
  const std::vector<std::string> files = fuzz::FilesOf({KeptInputs(target)});
  // Each target keeps at least the seed that shows it runs at all.
  ASSERT_FALSE(files.empty()) << KeptInputs(target);
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A word out of its place is kept like a crash: it stays in its place once mended.
    EXPECT_NE(fuzz::kMisplaced, target.Run(bytes.data(), bytes.size()));
  }
}

// A target that refuses every input at its first step finds nothing past it: one kept input of each
// goes the whole road (the MIME conversion of a stored body, for one, writes over the body only with
// the add-in's "Overwrite").
TEST_P(FuzzReplay, OneKeptInputGoesTheWholeRoad) {
  const fuzz::Target target = GetParam();
  std::string answers;
  EXPECT_FALSE(fuzz::FirstFileThrough(target, fuzz::FilesOf({KeptInputs(target)}), &answers).empty()) << answers;
}

// A build under the sanitizer poisons what the parser and the arenas free, whichever compiler made it:
// else the fuzz programs and these replays could not see a use after a free of a parse node.
TEST(FuzzBuild, FreedParseNodesAndArenaBlocksArePoisonedUnderTheSanitizer) {
#if defined(TAVLO_SANITIZED_BUILD)
  EXPECT_TRUE(fuzz::PoisoningIsOn());
#else
  EXPECT_FALSE(fuzz::PoisoningIsOn());
#endif
}

std::vector<fuzz::Target> AllTargets() {
  std::vector<fuzz::Target> all;
  for (const fuzz::Target* t = fuzz::kTargets; t->Name != nullptr; ++t) all.push_back(*t);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(AllTargets()),
                         [](const ::testing::TestParamInfo<fuzz::Target>& info) { return std::string(info.param.Name); });

}  // namespace

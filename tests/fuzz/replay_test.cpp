// Every input a fuzz target ever crashed on, run again through the same target under the test build's
// sanitizers: the fault it found stays mended.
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

std::filesystem::path KeptInputs(const char* target) {
  const char* data = std::getenv("TAVLO_TEST_DATA");
  return std::filesystem::path(data != nullptr ? data : "tests/data") / "fuzz" / target;
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzReplay : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(FuzzReplay, KeptInputsRunThrough) {
  const fuzz::Target target = GetParam();
  const std::vector<std::filesystem::path> files = FilesIn(KeptInputs(target.Name));
  // Each target keeps at least the seed that shows it runs at all.
  ASSERT_FALSE(files.empty()) << KeptInputs(target.Name);
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    target.Run(bytes.data(), bytes.size());
  }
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

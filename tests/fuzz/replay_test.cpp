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
#include "platform/nocase.h"
#include "store/elementkind.h"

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

// The chunk program's dictionary (tests/fuzz/chunk.dict) holds every word of the definition language:
// each kind's name, each relation and each match word, as a caller writes them.
TEST(FuzzDictionary, TheChunkProgramsDictionaryHoldsEveryWordOfTheLanguage) {
  const char* data = std::getenv("TAVLO_TEST_DATA");
  const std::string path = std::string(data != nullptr ? data : "tests/data") + "/../fuzz/chunk.dict";
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << path;
  std::vector<std::string> tokens;
  for (std::string line; std::getline(in, line);) {
    const size_t open = line.find('"');
    const size_t close = line.rfind('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
    tokens.push_back(line.substr(open + 1, close - open - 1));
  }
  std::vector<std::string> words(ChunkKindNameTable, ChunkKindNameTable + kChunkKindCount);
  for (const char* word : {"Contains ", "Inside ", "Outside ", "Before ", "After ", "Starts With ", "Ends With ",
                           "Starts ", "Ends ", "Substring ", "Substr ", "ID ", "Name ", ";", "*", "-", ",", "'"})
    words.push_back(word);
  for (const std::string& word : words) {
    const bool held = std::any_of(tokens.begin(), tokens.end(),
                                  [&](const std::string& t) { return plat::EqualNoCase(t, word); });
    EXPECT_TRUE(held) << word;
  }
}

std::vector<fuzz::Target> AllTargets() {
  std::vector<fuzz::Target> all;
  for (const fuzz::Target* t = fuzz::kTargets; t->Name != nullptr; ++t) all.push_back(*t);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(AllTargets()),
                         [](const ::testing::TestParamInfo<fuzz::Target>& info) { return std::string(info.param.Name); });

}  // namespace

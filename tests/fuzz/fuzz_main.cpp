// One libFuzzer program per target: TAVLO_FUZZ_TARGET names the target's function.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace {

// The folders among the program's arguments (its corpus and seed folders; options start with '-').
std::vector<std::string> FolderArguments(int argc, char** argv) {
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    struct stat st {};
    if (argv[i][0] != '-' && stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) folders.emplace_back(argv[i]);
  }
  return folders;
}

}  // namespace

// A run that cannot see a use after a free of the parser's or the arenas' memory finds nothing there,
// and neither does one whose every input is refused at the target's first step (a refused option, a
// store that cannot be made): either stops before the first input. The seeds checked are the files
// of the folders given and the inputs the test suite replays for the target.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (!fuzz::PoisoningIsOn()) {
    std::fputs("fuzz: freed parse nodes and arena blocks are not poisoned in this build\n", stderr);
    std::abort();
  }
  const fuzz::Target* target = fuzz::TargetOf(&fuzz::TAVLO_FUZZ_TARGET);
  if (target == nullptr) {
    std::fputs("fuzz: the program's target is not in the list of targets\n", stderr);
    std::abort();
  }
  std::vector<std::string> folders = FolderArguments(*argc, *argv);
  folders.push_back(fuzz::KeptInputFolder(TAVLO_FUZZ_DATA, *target));
  std::string answers;
  const std::string through = fuzz::FirstFileThrough(*target, fuzz::FilesOf(folders), &answers);
  if (through.empty()) {
    std::fprintf(stderr, "fuzz: no seed of %s gets past the target's first refusal; each seed's answer:\n%s",
                 target->Name, answers.empty() ? "(no seed found)\n" : answers.c_str());
    std::abort();
  }
  std::fprintf(stderr, "fuzz: %s: the seed %s goes the whole road\n", target->Name, through.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A word out of its place is a finding like a crash: the input is kept.
  if (fuzz::TAVLO_FUZZ_TARGET(data, size) == fuzz::kMisplaced) std::abort();
  return 0;
}

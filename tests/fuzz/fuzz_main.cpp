// One libFuzzer program per target: TAVLO_FUZZ_TARGET names the target's function.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/targets.h"

// A run that cannot see a use after a free of the parser's or the arenas' memory finds nothing there:
// it stops before the first input.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  if (!fuzz::PoisoningIsOn()) {
    std::fputs("fuzz: freed parse nodes and arena blocks are not poisoned in this build\n", stderr);
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TAVLO_FUZZ_TARGET(data, size);
  return 0;
}

// One libFuzzer program per target: TAVLO_FUZZ_TARGET names the target's function.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TAVLO_FUZZ_TARGET(data, size);
  return 0;
}

// Text search over a maximum-size text run: a wildcard pattern whose suffix is missing must cost one
// pass over the text, not one pass per start.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "store/textsearch.h"

namespace {

void BM_WildcardMiss(benchmark::State& state) {
  const std::string run(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    uint16_t matched = 0;
    benchmark::DoNotOptimize(FindTextMatch(run.data(), static_cast<uint16_t>(run.size()), "a*b", 3, 1, 0, 1, 0, 0,
                                           &matched, nullptr));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WildcardMiss)->RangeMultiplier(4)->Range(1024, 65535)->Complexity();

void BM_PlainFind(benchmark::State& state) {
  std::string run(static_cast<size_t>(state.range(0)), 'a');
  run += "needle";
  for (auto _ : state) {
    uint16_t matched = 0;
    benchmark::DoNotOptimize(FindTextMatch(run.data(), static_cast<uint16_t>(run.size()), "needle", 6, 0, 0, 1, 0,
                                           0, &matched, nullptr));
  }
}
BENCHMARK(BM_PlainFind)->Arg(1024)->Arg(60000);

}  // namespace

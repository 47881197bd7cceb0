// Text search through the chunk API as a user runs it: `tavlo chunk BODY.cd Everything HighlightText a
// -o OUT.cd` on a body of one paragraph of "a " 4,000 and 32,000 times (imported once with `tavlo
// import`, not timed), in a child process. Every "a" is a match, so each run is searched match by
// match. The iteration's time is the child's processor time (user and system).
//
// Goal (bench/table.py prints it): 8 times the matches cost at most 10 times the time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bodygen.h"

namespace {

// The imported paragraph of `pairs` times "a ", made once per count: its .CD path, empty on failure.
std::string ImportedParagraph(const std::filesystem::path& dir, int64_t pairs) {
  const std::filesystem::path cd = dir / ("pairs" + std::to_string(pairs) + ".cd");
  if (std::filesystem::exists(cd)) return cd.string();
  std::filesystem::create_directories(dir);
  const std::filesystem::path page = dir / ("pairs" + std::to_string(pairs) + ".html");
  {
    std::ofstream html(page);
    html << "<html><body><p>";
    for (int64_t i = 0; i < pairs; ++i) html << "a ";
    html << "</p></body></html>";
  }
  rusage use{};
  if (!bench::RunQuietly({"import", page.string(), "-o", cd.string()}, &use)) return std::string();
  return cd.string();
}

void BM_HighlightTextRun(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tavlo_highlight_bench";
  const std::string cd = ImportedParagraph(dir, state.range(0));
  if (cd.empty()) {
    state.SkipWithError("the body could not be imported");
    return;
  }
  for (auto _ : state) {
    rusage use{};
    if (!bench::RunQuietly({"chunk", cd, "Everything", "HighlightText", "a", "-o", (dir / "out.cd").string()}, &use)) {
      state.SkipWithError("tavlo chunk failed");
      break;
    }
    state.SetIterationTime(static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6);
  }
  state.counters["matches"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_HighlightTextRun)->Arg(4000)->Arg(32000)->ArgName("pairs")->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

}  // namespace

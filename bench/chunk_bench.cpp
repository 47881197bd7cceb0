// Chunk selection through the chunk API as a user runs it: `tavlo chunk BODY.cd DEFINITION METHOD` on
// bodies of 5,000 and 40,000 instances (imported once with `tavlo import`, not timed), in a child
// process: "Text 1" and "Text *" GetText and "Text *" Remove on one paragraph of runs of two styles,
// "Paragraph *" Remove on a body of paragraphs. The iteration's time is the child's processor time.
//
// Goals (bench/table.py prints them): 8 times the instances cost at most 10 times the time, and
// "Text 1" GetText at most a tenth of "Text *" GetText on the same body.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bodygen.h"

namespace {

enum class Body { Runs, Paragraphs };

// The imported body of `count` instances, made once per shape and count: its .CD path, empty on
// failure. Runs: one paragraph whose runs alternate bold and plain; paragraphs: one word each.
std::string ImportedBody(const std::filesystem::path& dir, Body shape, int64_t count) {
  const std::string name = (shape == Body::Runs ? "runs" : "paragraphs") + std::to_string(count);
  const std::filesystem::path cd = dir / (name + ".cd");
  if (std::filesystem::exists(cd)) return cd.string();
  std::filesystem::create_directories(dir);
  const std::filesystem::path page = dir / (name + ".html");
  {
    std::ofstream html(page);
    html << "<html><body>";
    if (shape == Body::Runs) {
      html << "<p>";
      for (int64_t i = 0; i < count; i += 2) html << "<b>a</b>b";
      html << "</p>";
    } else {
      for (int64_t i = 0; i < count; ++i) html << "<p>a</p>";
    }
    html << "</body></html>";
  }
  rusage use{};
  if (!bench::RunQuietly({"import", page.string(), "-o", cd.string()}, &use)) return std::string();
  return cd.string();
}

void RunChunk(benchmark::State& state, Body shape, const std::vector<std::string>& words) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tavlo_chunk_bench";
  const std::string cd = ImportedBody(dir, shape, state.range(0));
  if (cd.empty()) {
    state.SkipWithError("the body could not be imported");
    return;
  }
  std::vector<std::string> args = {"chunk", cd};
  args.insert(args.end(), words.begin(), words.end());
  for (auto _ : state) {
    rusage use{};
    if (!bench::RunQuietly(args, &use)) {
      state.SkipWithError("tavlo chunk failed");
      break;
    }
    state.SetIterationTime(static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6);
  }
  state.counters["instances"] = static_cast<double>(state.range(0));
}

std::string Out() { return (std::filesystem::temp_directory_path() / "tavlo_chunk_bench" / "out.cd").string(); }

void BM_ChunkFirstRunText(benchmark::State& state) { RunChunk(state, Body::Runs, {"Text 1", "GetText"}); }
void BM_ChunkEveryRunText(benchmark::State& state) { RunChunk(state, Body::Runs, {"Text *", "GetText"}); }
void BM_ChunkEveryRunRemove(benchmark::State& state) {
  RunChunk(state, Body::Runs, {"Text *", "Remove", "-o", Out()});
}
void BM_ChunkEveryParagraphRemove(benchmark::State& state) {
  RunChunk(state, Body::Paragraphs, {"Paragraph *", "Remove", "-o", Out()});
}

void Counts(benchmark::internal::Benchmark* b) {
  b->Arg(5000)->Arg(40000)->ArgName("instances")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ChunkFirstRunText)->Apply(Counts);
BENCHMARK(BM_ChunkEveryRunText)->Apply(Counts);
BENCHMARK(BM_ChunkEveryRunRemove)->Apply(Counts);
BENCHMARK(BM_ChunkEveryParagraphRemove)->Apply(Counts);

}  // namespace

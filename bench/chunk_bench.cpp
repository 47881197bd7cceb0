// Chunk selection through the chunk API as a user runs it: `tavlo chunk BODY.cd DEFINITION METHOD` on
// bodies of 5,000 and 40,000 instances (imported once with `tavlo import`, not timed), in a child
// process: "Text 1" and "Text *" GetText and "Text *" Remove on one paragraph of runs of two styles,
// "Paragraph *" Remove on a body of paragraphs; on a body of tables (100 rows of 4 cells each),
// "Table *; Row *; Column 2; Paragraph 'x' 1" GetText, "Table *; Row *; Column 2" ChangeFont and
// AppendRow on the last table. The iteration's time is the child's processor time,
// its start and the reading of the .CD file into its note included.
//
// The same GetText calls in this process (`BM_ChunkCall...`): the body read into a note once, each
// iteration a fresh session and item on it, the chunk defined and GetText called; the iteration's
// time is this thread's processor time. That is what the library call costs a caller whose document
// is already open.
//
// Goals (bench/table.py prints them): 8 times the instances cost at most 10 times the time, and
// "Text 1" GetText at most a tenth of "Text *" GetText on the same body; through the command both as
// measured and above the floor (`BM_ChunkFloor`: "Text 1" of a body of two runs, the start of the
// command and the reading of a tiny file, which every run pays). Each figure comes with the page
// faults of the call (counted, so that a loaded machine does not blur them).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bodygen.h"
#include "objects/cdfile.h"
#include "platform/notesdb.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"

namespace {

enum class Body { Runs, Paragraphs, Tables };

// The tables body: tables of kTableRows rows of kTableColumns cells, each cell one paragraph of one
// word ("x" in the second column), as many cells as instances.
constexpr int64_t kTableRows = 100;
constexpr int64_t kTableColumns = 4;
int64_t TablesOf(int64_t cells) { return (cells + kTableRows * kTableColumns - 1) / (kTableRows * kTableColumns); }

// The imported body of `count` instances, made once per shape and count: its .CD path, empty on
// failure. Runs: one paragraph whose runs alternate bold and plain; paragraphs: one word each.
std::string ImportedBody(const std::filesystem::path& dir, Body shape, int64_t count) {
  const std::string name =
      (shape == Body::Runs ? "runs" : shape == Body::Paragraphs ? "paragraphs" : "tables") + std::to_string(count);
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
    } else if (shape == Body::Paragraphs) {
      for (int64_t i = 0; i < count; ++i) html << "<p>a</p>";
    } else {
      for (int64_t t = TablesOf(count); t > 0; --t) {
        html << "<p>table</p><table>";
        for (int64_t r = 0; r < kTableRows; ++r) html << "<tr><td>a</td><td>x</td><td>b</td><td>c</td></tr>";
        html << "</table>";
      }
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
  long faults = 0;
  for (auto _ : state) {
    rusage use{};
    if (!bench::RunQuietly(args, &use)) {
      state.SkipWithError("tavlo chunk failed");
      break;
    }
    state.SetIterationTime(static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6);
    faults += use.ru_minflt;
  }
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
  state.counters["instances"] = static_cast<double>(state.range(0));
}

std::string Out() { return (std::filesystem::temp_directory_path() / "tavlo_chunk_bench" / "out.cd").string(); }

void BM_ChunkFirstRunText(benchmark::State& state) { RunChunk(state, Body::Runs, {"Text 1", "GetText"}); }
// The floor every run of the command pays whatever the body: its start and a body of two runs.
void BM_ChunkFloor(benchmark::State& state) { RunChunk(state, Body::Runs, {"Text 1", "GetText"}); }
void BM_ChunkEveryRunText(benchmark::State& state) { RunChunk(state, Body::Runs, {"Text *", "GetText"}); }
void BM_ChunkEveryRunRemove(benchmark::State& state) {
  RunChunk(state, Body::Runs, {"Text *", "Remove", "-o", Out()});
}
void BM_ChunkEveryParagraphRemove(benchmark::State& state) {
  RunChunk(state, Body::Paragraphs, {"Paragraph *", "Remove", "-o", Out()});
}

// The jobs on tables: a column's paragraph named by its text in every row of every table, a font change
// of a column of every row, and a row appended to the last table.
void BM_ChunkTableColumnParagraphText(benchmark::State& state) {
  RunChunk(state, Body::Tables, {"Table *; Row *; Column 2; Paragraph 'x' 1", "GetText"});
}
void BM_ChunkTableColumnFont(benchmark::State& state) {
  RunChunk(state, Body::Tables, {"Table *; Row *; Column 2", "ChangeFont", "+Bold", "-o", Out()});
}
void BM_ChunkLastTableAppendRow(benchmark::State& state) {
  RunChunk(state, Body::Tables,
           {"Table " + std::to_string(TablesOf(state.range(0))), "AppendRow", "0", "1", "n", "e", "w", "-o", Out()});
}

// Minor page faults of this thread so far: counted rather than timed, so that a loaded machine does
// not blur them.
long ThreadFaults() {
  rusage use{};
  getrusage(RUSAGE_THREAD, &use);
  return use.ru_minflt;
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// GetText of the definition on the body of runs, called in this process on a note that holds it.
void RunChunkCall(benchmark::State& state, const char* definition) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tavlo_chunk_bench";
  const std::string cd = ImportedBody(dir, Body::Runs, state.range(0));
  static int databases = 0;  // the in-memory databases outlive their handles: each run has its own
  const std::string path = "chunk_bench_" + std::to_string(++databases) + ".nsf";
  const plat::DbHandle db = cd.empty() ? 0 : bench::MakeDatabase(path.c_str());
  plat::NoteHandle note = 0;
  if (db == 0 || plat::NoteCreate(db, &note) != plat::kOK ||
      LoadCDFileIntoNote(cd.c_str(), note, "Body", nullptr) != kRTOk) {
    state.SkipWithError("the body could not be read into a note");
    return;
  }
  std::vector<char> answer(65536);
  // A fresh session and item each call, so that each reads the body from the note; false when the
  // chunk could not be defined.
  auto call = [&](uint16_t* length) {
    LSXLsiSession session;
    auto* item = new TavloRTItem(&session);  // owned by the session
    TavloRTChunk* chunk = item->ConnectBackend(note, "Body", 0) == kRTOk ? item->DefineChunk(definition) : nullptr;
    if (chunk == nullptr) return false;
    *length = chunk->GetText(nullptr, answer.data(), answer.size(), 1, "");
    delete chunk;
    return true;
  };
  // The first call of the process meets its heap and the engine's tables cold: not timed.
  uint16_t length = 0;
  if (!call(&length)) state.SkipWithError("the chunk could not be defined");
  long faults = 0;
  for (auto _ : state) {
    const long faultsBefore = ThreadFaults();
    const double start = ThreadSeconds();
    if (!call(&length)) {
      state.SkipWithError("the chunk could not be defined");
      break;
    }
    state.SetIterationTime(ThreadSeconds() - start);
    faults += ThreadFaults() - faultsBefore;
    benchmark::DoNotOptimize(length);
  }
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
  plat::NoteClose(note);
  plat::DbClose(db);
  state.counters["instances"] = static_cast<double>(state.range(0));
}

void BM_ChunkCallFirstRunText(benchmark::State& state) { RunChunkCall(state, "Text 1"); }
void BM_ChunkCallEveryRunText(benchmark::State& state) { RunChunkCall(state, "Text *"); }

void Counts(benchmark::internal::Benchmark* b) {
  b->Arg(5000)->Arg(40000)->ArgName("instances")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ChunkFloor)->Arg(2)->ArgName("instances")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkFirstRunText)->Apply(Counts);
BENCHMARK(BM_ChunkEveryRunText)->Apply(Counts);
BENCHMARK(BM_ChunkEveryRunRemove)->Apply(Counts);
BENCHMARK(BM_ChunkEveryParagraphRemove)->Apply(Counts);
BENCHMARK(BM_ChunkTableColumnParagraphText)->Apply(Counts);
BENCHMARK(BM_ChunkTableColumnFont)->Apply(Counts);
BENCHMARK(BM_ChunkLastTableAppendRow)->Apply(Counts);
BENCHMARK(BM_ChunkCallFirstRunText)->Arg(5000)->Arg(40000)->ArgName("instances")->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkCallEveryRunText)->Arg(5000)->Arg(40000)->ArgName("instances")->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

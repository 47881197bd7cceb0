// The HTML import of a table whose sender sets its counts: as many columns (col elements without a
// column group) as cells in one row. Two counts eight times apart; the goal is cost linear in the
// count: eight times the columns and cells at most ten times the time (bench/table.py prints the
// ratio).
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "bench/bodygen.h"
#include "platform/notesdb.h"

namespace {

// The page of count columns and count cells, written once to a file of its own.
std::string TablePagePath(int64_t count) {
  static std::map<int64_t, std::string> made;
  std::string& path = made[count];
  if (!path.empty()) return path;
  std::string page = "<html><body><table>";
  for (int64_t i = 0; i < count; ++i) page += "<col>";
  page += "<tr>";
  for (int64_t i = 0; i < count; ++i) page += "<td>" + std::to_string(i) + "</td>";
  page += "</tr></table></body></html>";
  path = "/tmp/tavlo_bench_table_" + std::to_string(getpid()) + "_" + std::to_string(count) + ".html";
  std::ofstream(path, std::ios::binary) << page;
  return path;
}

void BM_ImportTableCells(benchmark::State& state) {
  static const plat::DbHandle db = bench::MakeDatabase("benchtables.nsf");
  if (db == 0) state.SkipWithError("the in-memory database could not be made");
  const std::string path = TablePagePath(state.range(0));
  RTStatus failed = kRTOk;
  for (auto _ : state) {
    const RTStatus status = bench::ImportHtmlFile(db, path);
    if (status != kRTOk && failed == kRTOk) failed = status;
  }
  if (failed != kRTOk) state.SkipWithError(("the page failed to import, status " + std::to_string(failed)).c_str());
}

}  // namespace

BENCHMARK(BM_ImportTableCells)->ArgName("cells")->Arg(2000)->Arg(16000)->MinTime(2)->Unit(benchmark::kMillisecond);

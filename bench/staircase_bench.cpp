// A table whose row spans push each row's cell one column on (a staircase: N rows of
// `<tr><td rowspan=N>a</td></tr>`), which a browser lays out as N rows of up to N columns: imported
// once by `tavlo import` into a .CD file (its grid of up to 64 columns, covered positions included),
// then written by `tavlo html` and `tavlo mime` as a user runs them, each run a child process whose
// processor time is the figure. Two counts four times apart; the goal is cost linear in the cells: four
// times the rows at most five times the time (bench/table.py prints the ratio). The counters say the
// sizes of the page, the .CD file and the output.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>


extern char** environ;

namespace {

// In memory when the system has a memory file system: the figures are the command's, not the disk's.
std::filesystem::path Folder() {
  std::error_code error;
  return std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
}

// One run of `tavlo ARGS...`, its output thrown away; the child's processor time in seconds, or a
// negative number when the command failed.
double RunOnce(std::initializer_list<const char*> args) {
  std::vector<char*> argv{const_cast<char*>(TAVLO_CLI)};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, TAVLO_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage use{};
  if (spawned != 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

double FileBytes(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0.0 : static_cast<double>(size);
}

struct Staircase {
  std::string Page;  // the sender's page
  std::string Cd;    // its import; empty when the import failed
  ~Staircase() {
    std::error_code error;
    if (!Page.empty()) std::filesystem::remove(Page, error);
    if (!Cd.empty()) std::filesystem::remove(Cd, error);
  }
};

// The page of `rows` rows and its .CD file, made once a count and kept for the process.
const Staircase& StaircaseOf(int64_t rows) {
  static std::map<int64_t, Staircase> made;
  Staircase& s = made[rows];
  if (!s.Page.empty()) return s;
  const std::string stem = (Folder() / ("tavlo_staircase_" + std::to_string(getpid()) + "_" + std::to_string(rows))).string();
  s.Page = stem + ".html";
  std::string page = "<html><body><table border=1>";
  for (int64_t i = 0; i < rows; ++i) page += "<tr><td rowspan=" + std::to_string(rows) + ">a</td></tr>";
  page += "</table></body></html>";
  std::ofstream(s.Page, std::ios::binary) << page;
  const std::string cd = stem + ".cd";
  if (RunOnce({"import", s.Page.c_str(), "-o", cd.c_str()}) >= 0) s.Cd = cd;
  return s;
}

void RunJob(benchmark::State& state, const char* job, const char* extension) {
  const Staircase& s = StaircaseOf(state.range(0));
  if (s.Cd.empty()) return state.SkipWithError("the staircase page could not be imported");
  const std::string output = s.Cd.substr(0, s.Cd.size() - 3) + ".out" + extension;
  for (auto _ : state) {
    const double seconds = RunOnce({job, s.Cd.c_str(), "-o", output.c_str(), "--from", "ana.mueller@example.com",
                                    "--to", "team@example.com", "--subject", "Staircase"});
    if (seconds < 0) {
      state.SkipWithError("the command failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["page_KB"] = FileBytes(s.Page) / 1024;
  state.counters["cd_KB"] = FileBytes(s.Cd) / 1024;
  state.counters["output_KB"] = FileBytes(output) / 1024;
  std::error_code error;
  std::filesystem::remove(output, error);
}

void BM_StaircaseHtml(benchmark::State& state) { RunJob(state, "html", ".html"); }
void BM_StaircaseMime(benchmark::State& state) { RunJob(state, "mime", ".eml"); }

}  // namespace

BENCHMARK(BM_StaircaseHtml)->ArgName("rows")->Arg(100)->Arg(400)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaircaseMime)->ArgName("rows")->Arg(100)->Arg(400)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

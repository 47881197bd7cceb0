// The add-in's outgoing conversion of a body full of pictures, as `tavlo route` plays the mail router:
// an HTML page showing a 43-byte GIF 1,250 or 10,000 times is imported once (`tavlo import`, not
// timed), then each iteration routes the .CD to an Internet address in a child process, which makes
// every picture kept in an attachment inline, converts the bitmaps and writes the message as MIME
// part items. The iteration's time is the child's processor time (user and system).
//
// Goal (bench/table.py prints it): 8 times the pictures cost at most 10 times the time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The 1 x 1 transparent GIF a mail's spacer pictures are.
constexpr unsigned char kSpacerGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                        0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04,
                                        0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                        0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
static_assert(sizeof kSpacerGif == 43);

// Runs the command; false when it could not be started or did not exit with 0. *use: its resources.
bool Run(const std::vector<std::string>& args, rusage* use) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(TAVLO_CLI));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, TAVLO_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  *use = rusage{};
  if (wait4(pid, &status, 0, use) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The imported body of `pictures` pictures, made once per count: its .CD path, empty on failure.
std::string ImportedBody(const std::filesystem::path& dir, int64_t pictures) {
  const std::filesystem::path cd = dir / ("pictures" + std::to_string(pictures) + ".cd");
  if (std::filesystem::exists(cd)) return cd.string();
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "spacer.gif", std::ios::binary).write(reinterpret_cast<const char*>(kSpacerGif), sizeof kSpacerGif);
  const std::filesystem::path page = dir / ("pictures" + std::to_string(pictures) + ".html");
  {
    std::ofstream html(page);
    html << "<html><body><p>";
    for (int64_t i = 0; i < pictures; ++i) html << "<img src=\"spacer.gif\"> x ";
    html << "</p></body></html>";
  }
  rusage use{};
  if (!Run({"import", page.string(), "-o", cd.string()}, &use)) return std::string();
  return cd.string();
}

void BM_RoutePictures(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tavlo_route_bench";
  const std::string cd = ImportedBody(dir, state.range(0));
  if (cd.empty()) {
    state.SkipWithError("the body could not be imported");
    return;
  }
  for (auto _ : state) {
    rusage use{};
    if (!Run({"route", cd, "--to", "jdoe@example.com", "-o", (dir / "out").string()}, &use)) {
      state.SkipWithError("tavlo route failed");
      break;
    }
    state.SetIterationTime(static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6);
  }
  state.counters["pictures"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_RoutePictures)->Arg(1250)->Arg(10000)->ArgName("pictures")->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

}  // namespace

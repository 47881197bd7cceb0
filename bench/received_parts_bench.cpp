// Received mail whose parts the sender counts, through the command as a user runs it: `tavlo import
// IN.eml -o OUT.cd` (a child process a run) on a message of a short HTML part and 1,248 or 9,984 text
// parts of one byte each (bench::TextPartsMessage, the messages of BM_ReceivedTextParts), every one
// an attachment with its captioned icon, written into the folder beside the .CD file. The
// iteration's time is the child's processor time (user and system: its start, the store of the
// message, the conversion, the .CD file and the files). The folder and the file of a run are removed
// before the next, outside the child. Goal (bench/table.py prints it): 8 times the parts at most 10
// times the time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/bodygen.h"

namespace {

// In memory when the system has a memory file system: the figures are the command's, not the disk's.
std::filesystem::path Folder() {
  std::error_code error;
  return std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
}

// The message written as a file; false when it cannot be.
bool WriteMessage(const std::string& path, const std::string& message) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(message.data(), 1, message.size(), f) == message.size();
  return std::fclose(f) == 0 && written;
}

// One `tavlo import` of the file; the child's processor time in seconds, or a negative number when
// the command failed.
double ImportOnce(const std::string& input, const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {TAVLO_CLI, "import", input.c_str(), "-o", output.c_str(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, TAVLO_CLI, &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage use{};
  if (spawned != 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

void BM_ReceivedPartsCommand(benchmark::State& state) {
  const std::string stem = (Folder() / ("tavlo_parts_" + std::to_string(getpid()) + "_" +
                                        std::to_string(state.range(0)))).string();
  const std::string input = stem + ".eml", output = stem + ".cd", folder = stem + "_attachments";
  if (!WriteMessage(input, bench::TextPartsMessage(state.range(0))))
    return state.SkipWithError("the message could not be written");
  std::error_code error;
  for (auto _ : state) {
    std::filesystem::remove_all(folder, error);
    std::filesystem::remove(output, error);
    const double seconds = ImportOnce(input, output);
    if (seconds < 0) {
      state.SkipWithError("the command failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["parts"] = static_cast<double>(state.range(0));
  std::filesystem::remove_all(folder, error);
  std::filesystem::remove(output, error);
  std::filesystem::remove(input, error);
}

}  // namespace

BENCHMARK(BM_ReceivedPartsCommand)
    ->ArgName("parts")
    ->Arg(1248)
    ->Arg(9984)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

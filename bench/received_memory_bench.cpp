// Received mail as a mail server meets it: the peak memory of `tavlo html IN.eml` and `tavlo import
// IN.eml` on a 16 MB HTML part of bytes that are not UTF-8 (declared UTF-8) and on one of ASCII, each
// run a child process whose peak resident set ("peak_MB") is read from its own VmHWM as it exits (see
// command_bench.cpp for why not ru_maxrss); "ratio" is that peak over the message's size (goal: at
// most 5). And the loader on a message whose own header block is 100 KB and 1 MB (mail to a list):
// the time of storing it, which must grow with the block and no faster.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/bodygen.h"
#include "mime/emlloader.h"
#include "platform/notesdb.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;
constexpr size_t kBodyBytes = size_t{16} << 20;

std::filesystem::path Folder() {
  std::error_code error;
  return std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
}

std::string PathOf(const std::string& name) {
  return (Folder() / ("tavlo_received_" + std::to_string(getpid()) + "_" + name)).string();
}

std::string Headers(const std::string& more = {}) {
  return "From: sender@example.com\r\nTo: reader@example.org\r\n" + more +
         "Subject: large\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n";
}

// The message file of the kind (0: bytes 0x80-0xFF in lines of 76, 1: ASCII words), written once.
const std::string& MessageFile(int kind) {
  static struct Files {
    std::string Paths[2];
    ~Files() {
      std::error_code error;
      for (const std::string& p : Paths)
        if (!p.empty()) std::filesystem::remove(p, error);
    }
  } files;
  std::string& path = files.Paths[kind];
  if (!path.empty()) return path;
  std::string message = Headers() + "<html><body><p>";
  std::mt19937 random(49);
  while (message.size() < kBodyBytes) {
    for (int i = 0; i < 76; ++i)
      message += kind == 0 ? static_cast<char>(0x80 + random() % 128) : static_cast<char>('a' + random() % 26);
    message += "\r\n";
  }
  message += "</p></body></html>\r\n";
  const std::string written = PathOf(kind == 0 ? "bad.eml" : "ascii.eml");
  std::ofstream(written, std::ios::binary).write(message.data(), static_cast<std::streamsize>(message.size()));
  path = written;
  return path;
}

}  // namespace

namespace bench {

static double HighWaterKB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
  return 0;
}

// One run of the command, traced only to read its peak as it exits; false when it did not exit with 0.
bool RunCommand(const char* job, const std::string& input, const std::string& output, double* peakKB, double* seconds) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {TAVLO_CLI, job, input.c_str(), "-o", output.c_str(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, TAVLO_CLI, &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  *peakKB = 0;
  if (spawned != 0) return false;
  const bool traced = ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT)) == 0;
  int status = 0;
  rusage use{};
  for (;;) {
    if (wait4(pid, &status, 0, &use) != pid) return false;
    if (!WIFSTOPPED(status)) break;
    int signal = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
      *peakKB = HighWaterKB(pid);
    else if (status >> 16 == 0)
      signal = WSTOPSIG(status);
    if (traced && ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal))) != 0)
      return false;
  }
  if (*peakKB == 0) *peakKB = static_cast<double>(use.ru_maxrss);
  if (seconds != nullptr)
    *seconds = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
               static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace bench

namespace {

// range(0): 0 bytes that are not UTF-8, 1 ASCII; range(1): 0 `tavlo html`, 1 `tavlo import`.
void BM_ReceivedPeak(benchmark::State& state) {
  const std::string& input = MessageFile(static_cast<int>(state.range(0)));
  const bool import = state.range(1) == 1;
  const std::string output = PathOf(import ? "out.cd" : "out.html");
  double peakKB = 0;
  for (auto _ : state) {
    double run = 0;
    if (!bench::RunCommand(import ? "import" : "html", input, output, &run)) {
      state.SkipWithError("the command failed");
      break;
    }
    peakKB = std::max(peakKB, run);
  }
  std::error_code error;
  std::filesystem::remove(output, error);
  const double messageMB = static_cast<double>(std::filesystem::file_size(input)) / kMB;
  state.counters["message_MB"] = messageMB;
  state.counters["peak_MB"] = peakKB / 1024.0;
  state.counters["ratio"] = peakKB / 1024.0 / messageMB;
}
BENCHMARK(BM_ReceivedPeak)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"ascii", "import"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A message whose own header block is range(0) KB: a To list of a thousand and more, then relay lines.
void BM_ReceivedHeaderBlock(benchmark::State& state) {
  const size_t block = static_cast<size_t>(state.range(0)) * 1024;
  std::string more = "Cc: ";
  for (int i = 0; more.size() < std::min<size_t>(block / 2, 50000); ++i) more += "member" + std::to_string(i) + "@lists.example.org,\r\n ";
  more += "last@lists.example.org\r\n";
  while (more.size() < block - 200) more += "Received: from relay" + std::to_string(more.size()) + ".example.net by mx\r\n";
  const std::string message = Headers(more) + "<p>to all</p>\r\n";
  const std::string db = "received_bench" + std::to_string(state.range(0)) + ".nsf";
  plat::DbHandle handle = 0;
  if (plat::DbOpen(db, &handle) != plat::kOK &&
      (plat::DbCreate(db, "Mail") != plat::kOK || plat::DbOpen(db, &handle) != plat::kOK))
    return state.SkipWithError("no database");
  for (auto _ : state) {
    plat::NoteHandle note = 0;
    if (plat::NoteCreate(handle, &note) != plat::kOK) return state.SkipWithError("no note");
    if (LoadEmlIntoNote(message, note, "Body") != kRTOk) {
      plat::NoteClose(note);
      return state.SkipWithError("the message was refused");
    }
    plat::NoteClose(note);
  }
  plat::DbClose(handle);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(message.size()));
}
BENCHMARK(BM_ReceivedHeaderBlock)->Arg(100)->Arg(1000)->ArgName("kb")->Unit(benchmark::kMillisecond);

}  // namespace

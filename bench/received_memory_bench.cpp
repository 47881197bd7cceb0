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
#include <iterator>
#include <random>
#include <string>
#include <vector>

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
bool RunCommand(const char* job, const std::string& input, const std::string& output, double* peakKB, double* seconds,
                std::initializer_list<const char*> more) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<const char*> argv = {TAVLO_CLI, job, input.c_str(), "-o", output.c_str()};
  argv.insert(argv.end(), more.begin(), more.end());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, TAVLO_CLI, &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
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

// A received message of one picture of 180 KB that its text shows range(0) times, 20 bytes a place:
// `tavlo import` of it, whose body (the .CD file and the files written beside it, the note's items)
// is set against the message ("body_ratio"; goal at 1,000 places: at most 4) and whose peak is read
// ("peak_MB"; goal: at most 64), then `tavlo mime` of the import, whose image parts are counted
// ("image_parts"; goal: 1, the picture sent once).
void BM_ReceivedPictureShown(benchmark::State& state) {
  const int shows = static_cast<int>(state.range(0));
  std::string picture("GIF89a\x90\x01\x90\x01\xf7\x00\x00", 13);
  std::mt19937 random(59);
  while (picture.size() < 180 * 1024) picture += static_cast<char>(random() % 256);
  picture += ';';
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (size_t i = 0, column = 0; i < picture.size(); i += 3) {
    const size_t n = std::min<size_t>(3, picture.size() - i);
    unsigned v = 0;
    for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(picture[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) base64 += k <= n ? kAlphabet[v >> (18 - 6 * k) & 63] : '=';
    if ((column += 4) == 76) {
      base64 += "\r\n";
      column = 0;
    }
  }
  std::string html = "<html><body><p>Hello</p>";
  for (int i = 0; i < shows; ++i) html += "<img src=\"cid:same\">";
  html += "</body></html>";
  const std::string message =
      "From: sender@example.com\r\nTo: reader@example.org\r\nSubject: picture\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
      html + "\r\n--b\r\nContent-Type: image/gif\r\nContent-ID: <same>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64 + "\r\n--b--\r\n";
  const std::string input = PathOf("picture" + std::to_string(shows) + ".eml");
  const std::string body = PathOf("picture" + std::to_string(shows) + ".cd");
  const std::string folder = body.substr(0, body.size() - 3) + "_attachments";
  const std::string sent = PathOf("picture" + std::to_string(shows) + ".out.eml");
  std::ofstream(input, std::ios::binary).write(message.data(), static_cast<std::streamsize>(message.size()));
  double peakKB = 0;
  uintmax_t bodyBytes = 0;
  int parts = 0;
  std::error_code error;
  for (auto _ : state) {
    std::filesystem::remove_all(folder, error);
    double run = 0, unused = 0;
    if (!bench::RunCommand("import", input, body, &run) || !bench::RunCommand("mime", body, sent, &unused)) {
      state.SkipWithError("the command failed");
      break;
    }
    peakKB = std::max(peakKB, run);
    bodyBytes = std::filesystem::file_size(body);
    for (const auto& file : std::filesystem::directory_iterator(folder, error)) bodyBytes += file.file_size();
    std::ifstream out(sent, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    parts = 0;
    const std::string part = "\nContent-Type: image/";
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++parts;
  }
  for (const std::string& path : {input, body, sent}) std::filesystem::remove(path, error);
  std::filesystem::remove_all(folder, error);
  state.counters["message_KB"] = static_cast<double>(message.size()) / 1024.0;
  state.counters["body_KB"] = static_cast<double>(bodyBytes) / 1024.0;
  state.counters["body_ratio"] = static_cast<double>(bodyBytes) / static_cast<double>(message.size());
  state.counters["peak_MB"] = peakKB / 1024.0;
  state.counters["image_parts"] = parts;
}
BENCHMARK(BM_ReceivedPictureShown)->Arg(1)->Arg(1000)->ArgName("shows")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

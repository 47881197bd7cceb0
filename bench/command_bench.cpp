// The command as a user runs it: `tavlo html IN.cd` and `tavlo mime IN.cd` on a body of 10 MB of
// records (100 MB by hand: --benchmark_filter=BM_Command.*/kb:102400), each run a child process. The
// body is the generated one (paragraphs of several runs, lists, text in other character sets) with
// the bodies of the table, section and layer samples woven in every 32 KB of its records, and the
// pictures of the gallery sample every MB: about a fifth of its bytes are tables, sections and layers. The iteration's time is the child's processor time (user and system, its start and the
// reading of the file included); "peak_per_MB" is the child's peak resident set per MB of records.
//
// The peak is read from the child's own VmHWM as it exits, not from wait4's ru_maxrss: a child
// spawned with the parent's memory shared until its exec (posix_spawn's vfork) inherits the parent's
// high-water mark in ru_maxrss, so that the figure would be this process's peak (the generated bodies
// it made) whenever that is the larger.
// Goals: html at 35 MB/s or better with at most 3 MB of peak per MB of records; mime at most 5 MB per MB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bodygen.h"
#include "objects/cdfile.h"
#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "store/cdimage.h"
#include "store/recordlist.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;

// In memory when the system has a memory file system: the figures are the command's, not the disk's.
std::filesystem::path Folder() {
  std::error_code error;
  return std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
}

std::string PathOf(const std::string& name) {
  return (Folder() / ("tavlo_command_" + std::to_string(getpid()) + "_" + name)).string();
}

// The records of a .CD file's body (the bytes behind its data-type word and font table); empty when
// the file cannot be read or is no .CD file.
std::vector<uint8_t> BodyRecords(const std::string& path) {
  CDFileBytes image;
  std::vector<CDImageRecord> records;
  if (ReadCDFileImage(path.c_str(), &image, nullptr) != kRTOk || ScanCDImage(image, &records, nullptr) != kRTOk ||
      records.empty())
    return {};
  size_t from = records.front().Offset;
  if (plat::GetU16(image.data() + from) == kSigFontTable) from = records.size() > 1 ? records[1].Offset : image.size();
  return std::vector<uint8_t>(image.begin() + static_cast<long>(from), image.end());
}

// The generated body's image with the samples woven in (see above): every record of the generated body
// in order, the table, section and layer samples' records behind each 32 KB of them, the gallery's
// behind each MB. Empty when a sample cannot be read.
std::vector<uint8_t> WeaveSamples(const CDFileBytes& generated) {
  std::vector<CDImageRecord> records;
  if (ScanCDImage(generated, &records, nullptr) != kRTOk) return {};
  std::vector<uint8_t> woven;
  for (const char* name : {"tables", "navigation", "layout"}) {
    const std::vector<uint8_t> body = BodyRecords(std::string(TAVLO_SAMPLES_DIR) + "/" + name + ".cd");
    if (body.empty()) return {};
    woven.insert(woven.end(), body.begin(), body.end());
  }
  const std::vector<uint8_t> pictures = BodyRecords(std::string(TAVLO_SAMPLES_DIR) + "/gallery.cd");
  if (pictures.empty()) return {};
  std::vector<uint8_t> image(generated.begin(), generated.begin() + 2);
  size_t sinceWoven = 0;
  size_t sincePictures = 0;
  for (const CDImageRecord& record : records) {
    const uint8_t* at = generated.data() + record.Offset;
    image.insert(image.end(), at, at + PaddedRecordLength(record.Length));
    // The font table stays first.
    if (plat::GetU16(at) == kSigFontTable) continue;
    sinceWoven += PaddedRecordLength(record.Length);
    sincePictures += PaddedRecordLength(record.Length);
    if (sinceWoven >= 32 * 1024) {
      image.insert(image.end(), woven.begin(), woven.end());
      sinceWoven = 0;
    }
    if (sincePictures >= 1024 * 1024) {
      image.insert(image.end(), pictures.begin(), pictures.end());
      sincePictures = 0;
    }
  }
  return image;
}

// The .CD file of about kb kilobytes of records, written on first use; empty when it could not be.
const std::string& BodyFile(int64_t kb) {
  // Removed again when the benchmarks end.
  static struct Files {
    std::map<int64_t, std::string> ByKB;
    ~Files() {
      std::error_code error;
      for (const auto& [kb, path] : ByKB)
        if (!path.empty()) std::filesystem::remove(path, error);
    }
  } files;
  auto [it, made] = files.ByKB.try_emplace(kb);
  if (!made) return it->second;
  const std::string db = "command_bench" + std::to_string(kb) + ".nsf";
  plat::DbHandle handle = 0;
  plat::NoteHandle note = 0;
  if (plat::DbCreate(db, "Mail") != plat::kOK || plat::DbOpen(db, &handle) != plat::kOK ||
      plat::NoteCreate(handle, &note) != plat::kOK)
    return it->second;
  LSXLsiSession session;
  if (!bench::GenerateBody(&session, note, static_cast<size_t>(kb) * 1024)) return it->second;
  auto* item = new TavloRTItem(&session);  // owned by the session
  const std::string path = PathOf(std::to_string(kb) + ".cd");
  if (item->ConnectBackend(note, "Body", 0) == kRTOk && WriteItemAsCDFile(item, path.c_str()) == kRTOk) {
    CDFileBytes generated;
    std::vector<uint8_t> image;
    if (ReadCDFileImage(path.c_str(), &generated, nullptr) == kRTOk) image = WeaveSamples(generated);
    std::FILE* file = image.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(image.data(), 1, image.size(), file) == image.size();
    if (file != nullptr && std::fclose(file) == 0 && written) it->second = path;
  }
  plat::NoteClose(note);
  plat::DbClose(handle);
  return it->second;
}

// The peak resident set of the running process pid in KB (its "VmHWM"), 0 when it cannot be read.
double HighWaterKB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
  return 0;
}

// Waits for the child to end; with the child traced, reads its VmHWM at its exit stop (while its memory
// is still there) into peakKB and lets every other stop go on with its signal. use receives the
// child's resources, status its wait status.
bool WaitForChild(pid_t pid, bool traced, double* peakKB, int* status, rusage* use) {
  for (;;) {
    if (wait4(pid, status, 0, use) != pid) return false;
    if (!WIFSTOPPED(*status)) return true;
    int signal = 0;
    if (*status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
      *peakKB = HighWaterKB(pid);
    else if (*status >> 16 == 0)
      signal = WSTOPSIG(*status);
    if (traced && ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal))) != 0)
      return false;
  }
}

// One run of the command; false when it did not exit with 0. use receives the child's resources,
// peakKB its own peak resident set.
bool RunCommand(const char* job, const std::string& input, const std::string& output, rusage* use, double* peakKB) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {TAVLO_CLI, job, input.c_str(), "-o", output.c_str(), "--from", "ana.mueller@example.com",
                        "--to", "team@example.com", "--subject", "Benchmark message", nullptr};
  // Spawned without a copy of this process's memory, whose tear-down would count as the child's.
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, TAVLO_CLI, &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  *use = rusage{};
  *peakKB = 0;
  if (spawned != 0) return false;
  // Traced only to stop it as it exits; a child that cannot be traced (or that already ended) reports
  // ru_maxrss instead, which is the larger, never the smaller, figure.
  const bool traced = ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT)) == 0;
  int status = 0;
  const bool ended = WaitForChild(pid, traced, peakKB, &status, use);
  if (*peakKB == 0) *peakKB = static_cast<double>(use->ru_maxrss);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RunJob(benchmark::State& state, const char* job, const char* extension) {
  const std::string& input = BodyFile(state.range(0));
  if (input.empty()) return state.SkipWithError("the body could not be made");
  const double recordMB = static_cast<double>(std::filesystem::file_size(input)) / kMB;
  const std::string output = PathOf(std::string("out") + extension);
  double peakKB = 0;
  for (auto _ : state) {
    rusage use{};
    double runPeakKB = 0;
    if (!RunCommand(job, input, output, &use, &runPeakKB)) {
      state.SkipWithError("the command failed");
      break;
    }
    state.SetIterationTime(static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6);
    if (runPeakKB > peakKB) peakKB = runPeakKB;
  }
  std::error_code error;
  std::filesystem::remove(output, error);
  std::filesystem::remove_all(output.substr(0, output.size() - std::strlen(extension)) + "_files", error);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(input)));
  state.counters["records_MB"] = recordMB;
  state.counters["peak_MB"] = peakKB / 1024.0;
  state.counters["peak_per_MB"] = peakKB / 1024.0 / recordMB;
}

void BM_CommandHtml(benchmark::State& state) { RunJob(state, "html", ".html"); }
void BM_CommandMime(benchmark::State& state) { RunJob(state, "mime", ".eml"); }

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10240)->Arg(102400)->ArgName("kb")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_CommandHtml)->Apply(Sizes);
BENCHMARK(BM_CommandMime)->Apply(Sizes);

}  // namespace

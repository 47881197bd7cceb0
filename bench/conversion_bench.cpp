// The conversion stages against the floor, on generated bodies of 20 KB, 1 MB and 10 MB of records
// (and 100 MB with TAVLO_BENCH_100MB set in the environment):
//   Floor  copying the records once (memcpy) and base64 over the MIME output's size, the least any
//          conversion of the message costs;
//   Load   loading the item's records into a record list;
//   Html   rendering the item to an HTML file, as `tavlo html` does (loading included);
//   Mime   converting the item to a MIME message file, as `tavlo mime` does;
//   GMime  GMime building a message of the same HTML (tavlo's rendering of the body) as one
//          quoted-printable text/html part with the same headers, written to memory: what the MIME
//          layer (Mime less Html) is compared with.
// Each stage reports bytes of records per second and, as counters, its ratio to the floor of the same
// body ("floor") and the growth of the resident set during an untimed first run ("peak_MB", next to
// "budget_MB": records + output + 32 MB). Times are the thread's processor time: the machine may be
// shared. `bash dev.sh bench` prints them as one table.
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bodygen.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/notesdb.h"
#include "store/base64.h"
#include "store/recordlist.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;

// One generated message in its own in-memory database, with what the floor needs of it.
struct Message {
  plat::DbHandle Db = 0;
  plat::NoteHandle Note = 0;
  size_t RecordBytes = 0;     // of the loaded records, padding included
  std::string Records;        // a copy of that many bytes, for the memcpy floor
  std::string MimeText;       // the MIME output, for the base64 floor
  double FloorSeconds = 0;
  bool Ok = false;
};

// Seconds of processor time this thread has used: the machine is shared, so wall time would count
// the other programs' share of the cores too.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The output file: in memory when the system has a memory file system, so that the figures are the
// conversion's and not the disk's.
std::string OutputPath(const char* extension) {
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
  return (folder / ("tavlo_bench_" + std::to_string(getpid()) + extension)).string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

RTStatus Outcome(const TavloRTItem* item) {
  if (item->LastStatus != kRTOk) return item->LastStatus;
  const TavloRTChunk* chunk = item->DefaultChunk;
  if (chunk != nullptr && chunk->Status != kRTOk && chunk->Status != kRTNothingToSave) return chunk->Status;
  return item->ErrorNumber != 0 ? kRTErrorNumberSet : kRTOk;
}

// One conversion of the message's "Body" into the file at path, as the command-line host runs it.
RTStatus Convert(const Message& m, bool mime, const std::string& path) {
  LSXLsiSession session;
  auto* item = new TavloRTItem(&session);  // owned by the session
  if (item->ConnectBackend(m.Note, "Body", 0) != kRTOk) return kRTBadTarget;
  if (mime)
    item->ExportToMIME(path.c_str(), "", nullptr, "HTML", "UseMailFields=Yes", 0, "", 0, nullptr);
  else
    item->ExportToHTML(path.c_str(), "HTML", "", 0, nullptr);
  return Outcome(item);
}

// The floor: the records copied once, then base64 of as many bytes as the MIME output has, in the
// encoder's largest pieces that keep whole lines.
void RunFloor(const Message& m, std::vector<char>& copy, std::vector<char>& text) {
  std::memcpy(copy.data(), m.Records.data(), m.Records.size());
  benchmark::DoNotOptimize(copy.data());
  constexpr size_t kPiece = 57 * 1140;
  for (size_t at = 0; at < m.MimeText.size(); at += kPiece) {
    const size_t n = std::min(kPiece, m.MimeText.size() - at);
    benchmark::DoNotOptimize(
        Base64EncodeBuffer(text.data(), text.size(), m.MimeText.data() + at, static_cast<uint16_t>(n), 0, 1));
  }
  benchmark::ClobberMemory();
}

double MeasureFloor(const Message& m) {
  std::vector<char> copy(m.Records.size() + 1);
  std::vector<char> text(Base64TextLength(57 * 1140, 0, 1) + 1);
  int rounds = 0;
  const double start = ThreadSeconds();
  double spent = 0;
  do {
    RunFloor(m, copy, text);
    ++rounds;
    spent = ThreadSeconds() - start;
  } while (spent < 0.2);
  return spent / rounds;
}

// The message of about kb kilobytes of records, made on first use.
Message& MessageOf(int64_t kb) {
  static std::map<int64_t, Message> messages;
  auto [it, made] = messages.try_emplace(kb);
  Message& m = it->second;
  if (!made) return m;
  const std::string dbPath = "bench" + std::to_string(kb) + ".nsf";
  if (plat::DbCreate(dbPath, "Mail") != plat::kOK || plat::DbOpen(dbPath, &m.Db) != plat::kOK ||
      plat::NoteCreate(m.Db, &m.Note) != plat::kOK)
    return m;
  {
    LSXLsiSession session;
    if (!bench::GenerateBody(&session, m.Note, static_cast<size_t>(kb) * 1024)) return m;
  }
  if (plat::NoteUpdate(m.Note, plat::kUpdateForce) != plat::kOK) return m;
  {
    LSXLsiSession session;
    auto* item = new TavloRTItem(&session);
    if (item->ConnectBackend(m.Note, "Body", 0) != kRTOk) return m;
    RTStatus status = kRTOk;
    CDRecordList_Info* list = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr, &status);
    if (list == nullptr) return m;
    for (const CDRecordNode* n = list->FirstNode; n != nullptr; n = n->Next)
      if (n->Data != nullptr) m.Records.append(reinterpret_cast<const char*>(n->Data), n->Length + (n->Length & 1));
    FreeCDRecordList(&session, list);
    delete list;
    if (status != kRTOk) return m;
  }
  m.RecordBytes = m.Records.size();
  const std::string path = OutputPath(".eml");
  if (Convert(m, true, path) != kRTOk) return m;
  m.MimeText = ReadFile(path);
  std::filesystem::remove(path);
  m.FloorSeconds = MeasureFloor(m);
  m.Ok = true;
  return m;
}

const char* SizeLabel(int64_t kb) {
  return kb < 1024 ? "20 KB" : kb < 10240 ? "1 MB" : kb < 102400 ? "10 MB" : "100 MB";
}

// The resident set, in bytes, from /proc/self/status (VmRSS or VmHWM).
double ResidentBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::stod(line.substr(n + 1)) * 1024.0;
  return 0;
}

// Starts a peak measurement: freed memory goes back to the system and the peak is reset to now.
double StartPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return ResidentBytes("VmRSS");
}

void Finish(benchmark::State& state, const Message& m, double seconds, double peakBytes, size_t outputBytes) {
  const double perRun = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(m.RecordBytes));
  state.SetLabel(SizeLabel(state.range(0)));
  state.counters["floor"] = perRun / m.FloorSeconds;
  if (peakBytes >= 0) {
    state.counters["peak_MB"] = peakBytes / kMB;
    state.counters["budget_MB"] = static_cast<double>(m.RecordBytes + outputBytes) / kMB + 32;
  }
}

void BM_Floor(benchmark::State& state) {
  Message& m = MessageOf(state.range(0));
  if (!m.Ok) return state.SkipWithError("the message could not be made");
  std::vector<char> copy(m.Records.size() + 1);
  std::vector<char> text(Base64TextLength(57 * 1140, 0, 1) + 1);
  const double start = ThreadSeconds();
  for (auto _ : state) RunFloor(m, copy, text);
  const double spent = ThreadSeconds() - start;
  // The stages that follow compare with this run's figure.
  m.FloorSeconds = spent / static_cast<double>(state.iterations());
  Finish(state, m, spent, -1, 0);
}

void BM_Load(benchmark::State& state) {
  const Message& m = MessageOf(state.range(0));
  if (!m.Ok) return state.SkipWithError("the message could not be made");
  LSXLsiSession session;
  auto* item = new TavloRTItem(&session);
  if (item->ConnectBackend(m.Note, "Body", 0) != kRTOk) return state.SkipWithError("the item did not connect");
  auto load = [&]() {
    RTStatus status = kRTOk;
    CDRecordList_Info* list = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr, &status);
    if (list != nullptr) {
      FreeCDRecordList(&session, list);
      delete list;
    }
    return status;
  };
  // An untimed first run measures the peak: the process's heap then settles from making the messages.
  const double before = StartPeak();
  if (load() != kRTOk) return state.SkipWithError("loading failed");
  const double peak = ResidentBytes("VmHWM") - before;
  const double start = ThreadSeconds();
  for (auto _ : state) {
    if (load() != kRTOk) return state.SkipWithError("loading failed");
  }
  const double spent = ThreadSeconds() - start;
  Finish(state, m, spent, peak, 0);
}

void RunConversion(benchmark::State& state, bool mime) {
  const Message& m = MessageOf(state.range(0));
  if (!m.Ok) return state.SkipWithError("the message could not be made");
  const std::string path = OutputPath(mime ? ".eml" : ".html");
  // An untimed first run measures the peak: the process's heap then settles from making the messages.
  const double before = StartPeak();
  if (Convert(m, mime, path) != kRTOk) return state.SkipWithError("the conversion failed");
  const double peak = ResidentBytes("VmHWM") - before;
  const double start = ThreadSeconds();
  for (auto _ : state) {
    if (Convert(m, mime, path) != kRTOk) return state.SkipWithError("the conversion failed");
  }
  const double spent = ThreadSeconds() - start;
  const size_t outputBytes = std::filesystem::file_size(path);
  std::filesystem::remove(path);
  Finish(state, m, spent, peak, outputBytes);
}

void BM_Html(benchmark::State& state) { RunConversion(state, false); }
void BM_Mime(benchmark::State& state) { RunConversion(state, true); }

// One message of the HTML made and written by GMime; its length, 0 when GMime failed.
size_t GMimeMessageOf(const std::string& html) {
  GMimeMessage* message = g_mime_message_new(TRUE);
  g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_FROM, "", "ana.mueller@example.com");
  g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_TO, "", "team@example.com");
  g_mime_message_set_subject(message, "Benchmark message", "utf-8");
  GMimeTextPart* part = g_mime_text_part_new_with_subtype("html");
  g_mime_text_part_set_text(part, html.c_str());
  g_mime_part_set_content_encoding(GMIME_PART(part), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  g_mime_message_set_mime_part(message, GMIME_OBJECT(part));
  GMimeStream* stream = g_mime_stream_mem_new();
  const ssize_t written = g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, stream);
  g_object_unref(stream);
  g_object_unref(part);
  g_object_unref(message);
  return written > 0 ? static_cast<size_t>(written) : 0;
}

void BM_GMime(benchmark::State& state) {
  const Message& m = MessageOf(state.range(0));
  if (!m.Ok) return state.SkipWithError("the message could not be made");
  static const bool ready = [] {
    g_mime_init();
    return true;
  }();
  benchmark::DoNotOptimize(ready);
  const std::string path = OutputPath(".html");
  if (Convert(m, false, path) != kRTOk) return state.SkipWithError("the rendering failed");
  const std::string html = ReadFile(path);
  std::filesystem::remove(path);
  if (GMimeMessageOf(html) == 0) return state.SkipWithError("GMime wrote nothing");
  const double start = ThreadSeconds();
  for (auto _ : state) benchmark::DoNotOptimize(GMimeMessageOf(html));
  const double spent = ThreadSeconds() - start;
  Finish(state, m, spent, -1, 0);
}

// With TAVLO_BENCH_100MB set, a body of 100 MB as well (not by default: making it takes a while).
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(20)->Arg(1024)->Arg(10240)->ArgName("kb")->Unit(benchmark::kMillisecond);
  if (std::getenv("TAVLO_BENCH_100MB") != nullptr) b->Arg(102400);
}

BENCHMARK(BM_Floor)->Apply(Sizes);
BENCHMARK(BM_Load)->Apply(Sizes);
BENCHMARK(BM_Html)->Apply(Sizes);
BENCHMARK(BM_Mime)->Apply(Sizes);
BENCHMARK(BM_GMime)->Apply(Sizes);

}  // namespace

// Received mail whose sender controls the counts: a message whose HTML names many "cid:" addresses
// (one picture part for every fortieth, the rest naming no part), through the reader's walks and
// through the whole import as `tavlo import` runs it, in process; and `tavlo html IN.eml` (a child
// process a run) on a message with many attachments. Each at two sizes ten times apart; the goal is that ten times the count costs at most
// twelve times the time (bench/table.py prints the ratios).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/bodygen.h"
#include "mime/emlloader.h"
#include "mime/mimereader.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/rtitem.h"
#include "store/session.h"

namespace {

// A 3 x 2 GIF, base64.
constexpr const char kGifBase64[] = "R0lGODlhAwACAIAAAAAAAP///yH5BAEAAAAALAAAAAADAAIAAAIChFEAOw==";

std::string Head(const std::string& boundary) {
  return "From: \"Sender\" <sender@example.com>\r\nTo: reader@example.com\r\nSubject: Benchmark\r\n"
         "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"" + boundary + "\"\r\n\r\n";
}

// An HTML part naming `references` distinct pictures by "cid:", and a GIF part for every fortieth (a message holds at most 10,000 parts).
const std::string& ReferencesMessage(int64_t references) {
  static std::map<int64_t, std::string> made;
  auto [it, fresh] = made.try_emplace(references);
  if (!fresh) return it->second;
  std::string& m = it->second;
  const std::string b = "----=_Part_refs";
  m = Head(b) + "--" + b + "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>Pictures:</p>\r\n";
  for (int64_t i = 0; i < references; ++i) m += "<img src=\"cid:p" + std::to_string(i) + "@example.com\">\r\n";
  m += "</body></html>\r\n";
  for (int64_t i = 0; i < references; i += 40)
    m += "--" + b + "\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <p" +
         std::to_string(i) + "@example.com>\r\n\r\n" + kGifBase64 + "\r\n";
  m += "--" + b + "--\r\n";
  return m;
}

// The reader's walks over the stored message, as `tavlo html IN.eml` and the import make them: the
// message read once, its HTML part decoded and its addresses collected, its pictures, its attachments.
RTStatus ReadMessage(plat::NoteHandle note) {
  LSXLsiSession session;
  InboundMessage_Info message;
  RTStatus status = ReadInboundMessage(note, "Body", false, &message);
  char* text = nullptr;
  uint32_t length = 0;
  if (status == kRTOk) status = ReadMimeHtmlBody(note, &message, &text, &length);
  if (text != nullptr) plat::HeapFree(text);
  if (status != kRTOk) return status;
  MimeImageList_Info* pictures = ReadMimeImages(note, message, nullptr, &status, &session);
  for (MimeImage_Info* p = pictures != nullptr ? pictures->FirstImage : nullptr; p != nullptr; p = p->NextImage)
    p->Shown = kMimeImageShown;
  if (status == kRTOk) status = ImportMimeAttachments(note, message, pictures, nullptr);
  FreeMimeImageList(pictures);
  return status;
}

// The whole conversion of the message into rich text, as `tavlo import` makes it.
RTStatus ImportMessage(plat::NoteHandle note) {
  LSXLsiSession session;
  auto* item = new TavloRTItem(&session);  // owned by the session
  RTStatus status = item->ConnectBackend(note, "Body", 0);
  if (status == kRTOk && item->IsConnected != 1) status = kRTNotFound;
  return status;
}

// Each run on a note of a database of its own, the message stored in it beforehand (the store is
// the loader's cost, not the walks').
void RunReferences(benchmark::State& state, RTStatus (*run)(plat::NoteHandle)) {
  const std::string& message = ReferencesMessage(state.range(0));
  const std::string path = "benchreceived" + std::to_string(state.range(0)) + ".nsf";
  for (auto _ : state) {
    state.PauseTiming();
    plat::DbHandle db = 0;
    plat::NoteHandle note = 0;
    const bool stored = plat::DbCreate(path, "Mail") == plat::kOK && plat::DbOpen(path, &db) == plat::kOK &&
                        plat::NoteCreate(db, &note) == plat::kOK && LoadEmlIntoNote(message, note, "Body") == kRTOk;
    state.ResumeTiming();
    const RTStatus status = stored ? run(note) : kRTNoMemory;
    state.PauseTiming();
    if (note != 0) plat::NoteClose(note);
    if (db != 0) plat::DbClose(db);
    plat::DbDelete(path);
    state.ResumeTiming();
    if (!stored) {
      state.SkipWithError("the message could not be stored");
      break;
    }
    if (status != kRTOk) {
      state.SkipWithError(("the conversion failed, status " + std::to_string(status)).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(message.size()));
}

void BM_ReceivedReferences(benchmark::State& state) { RunReferences(state, &ReadMessage); }
void BM_ReceivedReferencesImport(benchmark::State& state) { RunReferences(state, &ImportMessage); }
BENCHMARK(BM_ReceivedReferences)->ArgName("refs")->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceivedReferencesImport)->ArgName("refs")->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A message of `attachments` small PDF files beside its HTML part, written to a file once.
const std::string& AttachmentsMessage(int64_t attachments) {
  static struct Files {
    std::map<int64_t, std::string> ByCount;
    ~Files() {
      std::error_code error;
      for (const auto& [count, path] : ByCount) std::filesystem::remove(path, error);
    }
  } files;
  auto [it, fresh] = files.ByCount.try_emplace(attachments);
  if (!fresh) return it->second;
  const std::string b = "----=_Part_files";
  std::string m = Head(b);
  m.replace(m.find("multipart/related"), 17, "multipart/mixed");
  m += "--" + b + "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>The files.</p>\r\n";
  for (int64_t i = 0; i < attachments; ++i) {
    const std::string name = "report-" + std::to_string(i) + ".pdf";
    m += "--" + b + "\r\nContent-Type: application/pdf; name=\"" + name +
         "\"\r\nContent-Disposition: attachment; filename=\"" + name +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJSBhIHJlcG9ydAolJUVPRgo=\r\n";
  }
  m += "--" + b + "--\r\n";
  const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  const std::string path =
      (folder / ("tavlo_received_" + std::to_string(getpid()) + "_" + std::to_string(attachments) + ".eml")).string();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    const bool written = std::fwrite(m.data(), 1, m.size(), f) == m.size();
    if (std::fclose(f) == 0 && written) it->second = path;
  }
  return it->second;
}

void BM_ReceivedHtmlAttachments(benchmark::State& state) {
  const std::string& input = AttachmentsMessage(state.range(0));
  if (input.empty()) return state.SkipWithError("the message could not be written");
  const std::string output = input + ".html";
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {TAVLO_CLI, "html", input.c_str(), "-o", output.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, TAVLO_CLI, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage use{};
    if (spawned != 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the command failed");
      break;
    }
    // The child's processor time.
    state.SetIterationTime(static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6);
  }
  std::error_code error;
  std::filesystem::remove(output, error);
}
BENCHMARK(BM_ReceivedHtmlAttachments)
    ->ArgName("parts")
    ->Arg(900)
    ->Arg(9000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Received mail whose attachments the sender counts: the conversion of a received message into rich
// text (connecting its "Body", as `tavlo import` does), in process and in processor time, the message
// stored in a note of a database of its own beforehand (the store is the loader's cost).
//
//   BM_ReceivedTextParts: a short HTML part and 0, 1,248 or 9,984 text parts of one byte each, every
//   one an attachment with its captioned icon. Goals (bench/table.py prints them): 8 times the
//   attachments at most 10 times the time, and at most 2 ms an attachment, its icon included.
//   BM_ReceivedLongBody: an HTML part of 100,000 short paragraphs with 0 or 10 PDF attachments. Goal:
//   the 10 attachments cost at most 0.3 times the body alone (1.3 times in all).
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/bodygen.h"
#include "mime/emlloader.h"
#include "platform/notesdb.h"
#include "store/rtitem.h"
#include "store/session.h"

namespace {

using bench::TextPartsMessage;

// An HTML part of 100,000 short paragraphs, then `attachments` small PDF files.
const std::string& LongBodyMessage(int64_t attachments) {
  static std::map<int64_t, std::string> made;
  auto [it, fresh] = made.try_emplace(attachments);
  if (!fresh) return it->second;
  const std::string b = "----=_Part_long";
  std::string& m = it->second;
  m = bench::MixedMessageHead(b) + "--" + b + "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body>\r\n";
  for (int i = 0; i < 100000; ++i) m += "<p>Line " + std::to_string(i) + " of the log.</p>\r\n";
  m += "</body></html>\r\n";
  for (int64_t i = 0; i < attachments; ++i) {
    const std::string name = "invoice-" + std::to_string(i + 1) + ".pdf";
    m += "--" + b + "\r\nContent-Type: application/pdf; name=\"" + name +
         "\"\r\nContent-Disposition: attachment; filename=\"" + name +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJSBhbiBpbnZvaWNlCiUlRU9GCg==\r\n";
  }
  m += "--" + b + "--\r\n";
  return m;
}

// One conversion of the message, stored beforehand in a note of a database of its own; only the
// conversion is timed when a state is given. kRTOk or the failing status (kRTNoMemory: not stored).
RTStatus ImportOnce(const std::string& message, const std::string& path, benchmark::State* state) {
  plat::DbHandle db = 0;
  plat::NoteHandle note = 0;
  const bool stored = plat::DbCreate(path, "Mail") == plat::kOK && plat::DbOpen(path, &db) == plat::kOK &&
                      plat::NoteCreate(db, &note) == plat::kOK && LoadEmlIntoNote(message, note, "Body") == kRTOk;
  if (state != nullptr) state->ResumeTiming();
  RTStatus status = kRTNoMemory;
  if (stored) {
    LSXLsiSession session;
    auto* item = new TavloRTItem(&session);  // owned by the session
    status = item->ConnectBackend(note, "Body", 0);
    if (status == kRTOk && item->IsConnected != 1) status = kRTNotFound;
  }
  if (state != nullptr) state->PauseTiming();
  if (note != 0) plat::NoteClose(note);
  if (db != 0) plat::DbClose(db);
  plat::DbDelete(path);
  return status;
}

void RunImport(benchmark::State& state, const std::string& message) {
  const std::string path = "benchattach" + std::to_string(state.range(0)) + ".nsf";
  // A first conversion, untimed, loads what a process loads once (the picture library, its fonts)
  // and leaves the memory the lists reuse, as a server that has converted mail before has.
  if (const RTStatus first = ImportOnce(message, path, nullptr); first != kRTOk)
    return state.SkipWithError(("the conversion failed, status " + std::to_string(first)).c_str());
  for (auto _ : state) {
    state.PauseTiming();
    const RTStatus status = ImportOnce(message, path, &state);
    state.ResumeTiming();
    if (status != kRTOk) {
      state.SkipWithError(("the conversion failed, status " + std::to_string(status)).c_str());
      break;
    }
  }
}

void BM_ReceivedTextParts(benchmark::State& state) { RunImport(state, TextPartsMessage(state.range(0))); }
void BM_ReceivedLongBody(benchmark::State& state) { RunImport(state, LongBodyMessage(state.range(0))); }

}  // namespace

BENCHMARK(BM_ReceivedTextParts)->ArgName("parts")->Arg(0)->Arg(1248)->Arg(9984)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceivedLongBody)->ArgName("attachments")->Arg(0)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond);

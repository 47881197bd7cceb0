// The style sheet a received message's page keeps (`WriteReceivedPage`, what `tavlo html IN.eml`
// writes): a sheet of many rules, fonts' unicode ranges among them, and one rule of many selectors,
// each in two sizes eight times apart (50,000 and 400,000). The sheet is read as the sender wrote it,
// written anew and read once more to check it; "tokens_per_byte" counts the tokens read over the
// sheet's bytes, about twice the sheet's tokens. Goal: eight times the sheet at most ten times the time.
// And `tavlo html IN.eml` of a message of the larger sheets, in a process of its own: its peak memory
// over the message's size ("ratio") and its processor time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "bench/bodygen.h"
#include "htmlimport/csstokens.h"
#include "htmlimport/htmlimport.h"
#include "platform/notesdb.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;

// The sheet of a kind (0: rules, 1: selectors of one rule) and size.
std::string Sheet(int kind, int64_t size) {
  std::string sheet;
  if (kind == 0) {
    for (int64_t i = 0; i < size; ++i) {
      const std::string n = std::to_string(i);
      switch (i % 5) {
        case 0: sheet += ".c" + n + " p.d" + n + "{color:#1a2b3c;margin-left:" + std::to_string(i % 40) + "px}\n"; break;
        case 1: sheet += "#p" + n + "{font-family:Arial,sans-serif}\n"; break;
        case 2: sheet += "@font-face{font-family:F" + n + ";src:url(cid:f" + n + ");unicode-range:U+0-7F,u+4??,U+1F600-1F64F}\n"; break;
        case 3: sheet += "td.inner div.c" + n + " > p{text-align:right;background:url(http://example.com/" + n + ")}\n"; break;
        default: sheet += "@media screen{.x" + n + "{font-size:" + std::to_string(8 + i % 10) + "px}}\n"; break;
      }
    }
  } else {
    for (int64_t i = 0; i < size; ++i) sheet += ".s" + std::to_string(i) + " p,";
    sheet += "p{color:#336699}\n";
  }
  return sheet;
}

void KeptSheet(benchmark::State& state, int kind) {
  static const plat::DbHandle db = bench::MakeDatabase("benchreceivedsheet.nsf");
  plat::NoteHandle note = 0;
  if (db == 0 || plat::NoteCreate(db, &note) != plat::kOK) return state.SkipWithError("no note");
  const std::string sheet = Sheet(kind, state.range(0));
  const std::string html = "<html><head><style>" + sheet + "</style></head><body><p class=c1>Text</p></body></html>";
  size_t written = 0;
  const std::function<bool(std::string_view)> sink = [&](std::string_view bytes) {
    written += bytes.size();
    return true;
  };
  const uint64_t tokensBefore = css::TokensRead();
  for (auto _ : state) {
    written = 0;
    if (WriteReceivedPage(html, note, sink) != kRTOk) {
      state.SkipWithError("the page was not written");
      break;
    }
  }
  plat::NoteClose(note);
  const double runs = static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sheet.size()));
  state.counters["sheet_MB"] = static_cast<double>(sheet.size()) / kMB;
  state.counters["written_MB"] = static_cast<double>(written) / kMB;
  if (runs > 0)
    state.counters["tokens_per_byte"] =
        static_cast<double>(css::TokensRead() - tokensBefore) / runs / static_cast<double>(sheet.size());
}

void BM_ReceivedSheetRules(benchmark::State& state) { KeptSheet(state, 0); }
void BM_ReceivedSheetSelectors(benchmark::State& state) { KeptSheet(state, 1); }

// The message of the sheet as a file, written once per kind and size (removed as the program ends).
const std::string& SheetMessage(int kind, int64_t size) {
  static struct Files {
    std::map<std::pair<int, int64_t>, std::string> Paths;
    ~Files() {
      std::error_code error;
      for (const auto& [key, path] : Paths) std::filesystem::remove(path, error);
    }
  } files;
  std::string& path = files.Paths[{kind, size}];
  if (!path.empty()) return path;
  const std::string candidate = (std::filesystem::temp_directory_path() /
                                 ("tavlo_sheet_" + std::to_string(getpid()) + "_" + std::to_string(kind) + "_" +
                                  std::to_string(size) + ".eml"))
                                    .string();
  std::ofstream out(candidate, std::ios::binary);
  out << "From: sender@example.com\r\nTo: reader@example.org\r\nSubject: sheet\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
      << "<html><head><style>" << Sheet(kind, size) << "</style></head><body><p class=c1>Text</p></body></html>\r\n";
  if (out) path = candidate;
  return path;
}

void SheetPeak(benchmark::State& state, int kind) {
  const std::string& input = SheetMessage(kind, state.range(0));
  if (input.empty()) return state.SkipWithError("the message could not be written");
  const std::string output = input + ".html";
  double peakKB = 0;
  double seconds = 0;
  for (auto _ : state) {
    double run = 0;
    if (!bench::RunCommand("html", input, output, &run, &seconds)) {
      state.SkipWithError("tavlo html failed");
      break;
    }
    peakKB = std::max(peakKB, run);
  }
  std::error_code error;
  std::filesystem::remove(output, error);
  const double messageMB = static_cast<double>(std::filesystem::file_size(input, error)) / kMB;
  state.counters["command_ms"] = seconds * 1000;
  state.counters["message_MB"] = messageMB;
  state.counters["peak_MB"] = peakKB / 1024.0;
  state.counters["ratio"] = peakKB / 1024.0 / messageMB;
}

void BM_ReceivedSheetPeak(benchmark::State& state) { SheetPeak(state, 0); }
void BM_ReceivedSheetSelectorsPeak(benchmark::State& state) { SheetPeak(state, 1); }

}  // namespace

BENCHMARK(BM_ReceivedSheetRules)->ArgName("rules")->Arg(50000)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReceivedSheetSelectors)->ArgName("selectors")->Arg(50000)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReceivedSheetPeak)->ArgName("rules")->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReceivedSheetSelectorsPeak)->ArgName("selectors")->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(1);

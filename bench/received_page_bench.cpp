// The page of a received message (`WriteReceivedPage`, what `tavlo html IN.eml` writes) on a 10 MB
// message of real pages: the bodies of the HTML pages under /usr/share/doc, written by others, one after
// the other in one html element. In the same run, the HTML parser's whole parse of the same text (the
// lexer and the tree builder); goal: the page costs at most 1.5 times the parse. And the peak memory of
// `tavlo html` on the message as a file, in a process of its own; goal: at most 5 times the message.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bodygen.h"
#include "htmlimport/htmlimport.h"
#include "htmlparser/elementparsers.h"
#include "htmlparser/htmlparser.h"
#include "platform/notesdb.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;
constexpr size_t kPageBytes = size_t{10} << 20;

// What lies between a page's body start tag and its end tag (the whole page without one).
std::string_view BodyOf(std::string_view page) {
  std::string lower(page.size(), '\0');
  std::transform(page.begin(), page.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  size_t from = lower.find("<body");
  from = from == std::string::npos ? 0 : lower.find('>', from);
  if (from == std::string::npos) return {};
  if (from > 0) ++from;
  const size_t to = lower.rfind("</body");
  return page.substr(from, (to == std::string::npos || to < from ? page.size() : to) - from);
}

// The HTML part: bodies of the system's documentation pages, in path order, 10 MB of them.
const std::string& RealPagesHtml() {
  static const std::string html = [] {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      const std::string extension = it->path().extension().string();
      if ((extension == ".html" || extension == ".htm") && it->is_regular_file(error)) paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    std::string bodies;
    for (size_t round = 0; !paths.empty() && bodies.size() < kPageBytes && round < 1000; ++round) {
      for (const auto& path : paths) {
        std::ifstream f(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << f.rdbuf();
        bodies += BodyOf(bytes.str());
        bodies += '\n';
        if (bodies.size() >= kPageBytes) break;
      }
    }
    if (bodies.empty()) return std::string();
    bodies.resize(std::max(bodies.rfind('\n', kPageBytes), size_t{1}));
    // A received message carries its pictures: the pages' own (beside them on disk) come by "cid:".
    for (size_t at = 0; (at = bodies.find("src=", at)) != std::string::npos; at += 4) {
      const size_t value = at + 4 + (at + 4 < bodies.size() && (bodies[at + 4] == '"' || bodies[at + 4] == '\'') ? 1 : 0);
      bodies.insert(value, "cid:");
    }
    return "<html><head><title>Documentation</title></head><body>\n" + bodies + "</body></html>\n";
  }();
  return html;
}

// The message of that part, as a file, written once.
const std::string& MessageFile() {
  static struct File {
    std::string Path;
    ~File() {
      std::error_code error;
      if (!Path.empty()) std::filesystem::remove(Path, error);
    }
  } file;
  if (!file.Path.empty() || RealPagesHtml().empty()) return file.Path;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("tavlo_page_" + std::to_string(getpid()) + ".eml")).string();
  std::ofstream out(path, std::ios::binary);
  const std::string head =
      "From: sender@example.com\r\nTo: reader@example.org\r\nSubject: documentation\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  out << head << RealPagesHtml();
  if (out) file.Path = path;
  return file.Path;
}

void ReportBytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(RealPagesHtml().size()));
  state.counters["page_MB"] = static_cast<double>(RealPagesHtml().size()) / kMB;
}

void BM_ReceivedPageWrite(benchmark::State& state) {
  const std::string& html = RealPagesHtml();
  if (html.empty()) return state.SkipWithError("no pages under /usr/share/doc");
  static const plat::DbHandle db = bench::MakeDatabase("benchreceivedpage.nsf");
  plat::NoteHandle note = 0;
  if (db == 0 || plat::NoteCreate(db, &note) != plat::kOK) return state.SkipWithError("no note");
  size_t written = 0;
  const std::function<bool(std::string_view)> sink = [&](std::string_view bytes) {
    written += bytes.size();
    return true;
  };
  for (auto _ : state) {
    written = 0;
    if (WriteReceivedPage(html, note, sink) != kRTOk) {
      state.SkipWithError("the page was not written");
      break;
    }
  }
  plat::NoteClose(note);
  ReportBytes(state);
  state.counters["written_MB"] = static_cast<double>(written) / kMB;
}
BENCHMARK(BM_ReceivedPageWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReceivedPageParse(benchmark::State& state) {
  const std::string& html = RealPagesHtml();
  if (html.empty()) return state.SkipWithError("no pages under /usr/share/doc");
  if (CountTagDefs() == 0) PrepareHTMLParser(1);
  for (auto _ : state) {
    PrepareHTMLParser(0);
    ParserOptions.charEncoding = kEncodingUtf8;
    DeriveDependentOptions();
    HTMLInput_Info* in = OpenMemoryInput(html.data(), static_cast<uint32_t>(html.size()));
    HTMLLexer_Info* lexer = CreateHTMLLexer(in);
    in->lexer = lexer;
    HTMLNode_Info* root = BuildHTMLTree(lexer);
    benchmark::DoNotOptimize(VerifyTreeLinks(root));
    FreeNodeChain(root);
    DestroyHTMLLexer(lexer);
    FreeParserMemory(in);
  }
  ReportBytes(state);
}
BENCHMARK(BM_ReceivedPageParse)->Unit(benchmark::kMillisecond)->Iterations(3);

// `tavlo html IN.eml -o OUT.html` on the message, one child process; "ratio" is its peak over the
// message's size, "command_ms" its processor time (the whole road: the message read, its part decoded,
// the page written).
void BM_ReceivedPagePeak(benchmark::State& state) {
  const std::string& input = MessageFile();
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
  state.counters["command_ms"] = seconds * 1000;
  std::error_code error;
  std::filesystem::remove(output, error);
  const double messageMB = static_cast<double>(std::filesystem::file_size(input, error)) / kMB;
  state.counters["message_MB"] = messageMB;
  state.counters["peak_MB"] = peakKB / 1024.0;
  state.counters["ratio"] = peakKB / 1024.0 / messageMB;
}
BENCHMARK(BM_ReceivedPagePeak)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

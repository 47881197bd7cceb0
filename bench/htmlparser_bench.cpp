// The HTML parser's throughput on the HTML pages Debian installs for a few packages, against libxml2's
// HTML reader (htmlReadMemory with xmlFreeDoc) and Gumbo on the same pages and the memcpy floor of
// the same bytes. The goal: the whole parse (the tree built, its links checked, the tree freed) at 1.5
// times libxml2's throughput or better; read the ratio of the bytes-per-second columns. The whole
// import of each page (parse, walk, records into a note's rich text) is measured against the same
// floor: at most 1,500 times it. One page parsed after 1,000 others costs no more than after 10.
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <libxml/HTMLparser.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bodygen.h"
#include "htmlparser/htmlparser.h"
#include "platform/notesdb.h"
#include "store/arena.h"

namespace {

const char* const kPackages[] = {"opensp", "liblqr-1-0-dev", "libexpat1-dev", "zlib1g-dev", "sgml-data"};

// The pages' paths and the pages, read once.
std::vector<std::string>& Paths() {
  static std::vector<std::string> paths;
  return paths;
}

const std::vector<std::string>& Pages() {
  static const std::vector<std::string> pages = [] {
    std::vector<std::string> out;
    for (const char* package : kPackages) {
      FILE* list = popen((std::string("dpkg -L ") + package + " 2>/dev/null").c_str(), "r");
      if (list == nullptr) continue;
      char line[4096];
      while (std::fgets(line, sizeof line, list) != nullptr) {
        std::string path(line);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        const bool html = path.size() > 4 && (path.ends_with(".html") || path.ends_with(".htm"));
        if (!html || path.rfind("/usr/share/doc/", 0) != 0) continue;
        std::ifstream f(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << f.rdbuf();
        if (f && !bytes.str().empty()) {
          out.push_back(bytes.str());
          Paths().push_back(path);
        }
      }
      pclose(list);
    }
    return out;
  }();
  return pages;
}

int64_t TotalBytes() {
  int64_t n = 0;
  for (const std::string& p : Pages()) n += static_cast<int64_t>(p.size());
  return n;
}

void BM_MemcpyFloor(benchmark::State& state) {
  std::string target;
  for (auto _ : state) {
    for (const std::string& page : Pages()) {
      target.resize(page.size());
      std::memcpy(target.data(), page.data(), page.size());
      benchmark::DoNotOptimize(target.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_MemcpyFloor);

void BM_TavloLexer(benchmark::State& state) {
  PrepareHTMLParser(1);
  if (Pages().empty()) state.SkipWithError("no pages: install the packages (bash dev.sh)");
  for (auto _ : state) {
    for (const std::string& page : Pages()) {
      PrepareHTMLParser(0);
      ParserOptions.charEncoding = kEncodingLatin1;
      HTMLInput_Info* in = OpenMemoryInput(page.data(), static_cast<uint32_t>(page.size()));
      HTMLLexer_Info* lexer = CreateHTMLLexer(in);
      in->lexer = lexer;
      while (HTMLNode_Info* t = ReadNextToken(lexer, kReadMixedContent)) {
        if (t->nodeType == kHTMLStartTag && t->tagDef != nullptr && t->tagDef->parseContent == ParseScriptContent) {
          FreeNodeChain(ReadScriptContent(lexer, t));
        }
        FreeNodeChain(t);
      }
      benchmark::DoNotOptimize(lexer->warningCount);
      DestroyHTMLLexer(lexer);
      FreeParserMemory(in);
    }
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
  ReleaseHTMLParserTables();
}
BENCHMARK(BM_TavloLexer);

using bench::ParsePageOnce;

void BM_TavloParse(benchmark::State& state) {
  PrepareHTMLParser(1);
  if (Pages().empty()) state.SkipWithError("no pages: install the packages (bash dev.sh)");
  for (auto _ : state) {
    for (const std::string& page : Pages()) ParsePageOnce(page);
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
  ReleaseHTMLParserTables();
}
BENCHMARK(BM_TavloParse);

void BM_LibxmlHtmlReadMemory(benchmark::State& state) {
  if (Pages().empty()) state.SkipWithError("no pages: install the packages (bash dev.sh)");
  for (auto _ : state) {
    for (const std::string& page : Pages()) {
      htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "ISO-8859-1",
                                      HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
      benchmark::DoNotOptimize(doc);
      xmlFreeDoc(doc);
    }
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_LibxmlHtmlReadMemory);

// Gumbo, the HTML5 parser, on the same pages: the tree built and freed.
void BM_GumboParse(benchmark::State& state) {
  if (Pages().empty()) state.SkipWithError("no pages: install the packages (bash dev.sh)");
  for (auto _ : state) {
    for (const std::string& page : Pages()) {
      GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
      benchmark::DoNotOptimize(output);
      gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_GumboParse);

void BM_TavloImport(benchmark::State& state) {
  if (Pages().empty()) state.SkipWithError("no pages: install the packages (bash dev.sh)");
  // One database for every run of the benchmark (the runs make it again and again).
  static const plat::DbHandle db = bench::MakeDatabase("benchimport.nsf");
  if (db == 0) state.SkipWithError("the in-memory database could not be made");
  RTStatus failed = kRTOk;
  for (auto _ : state) {
    for (const std::string& path : Paths()) {
      const RTStatus status = bench::ImportHtmlFile(db, path);
      if (status != kRTOk && failed == kRTOk) failed = status;
    }
  }
  if (failed != kRTOk) state.SkipWithError(("a page failed to import, status " + std::to_string(failed)).c_str());
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_TavloImport)->Unit(benchmark::kMillisecond);

// The same page parsed after n other pages in one process, as a server that converts message after
// message parses it: the goal is no slower per page after 1,000 pages than after 10 (read the ratio
// of the two times). The page is the one of median size; the others are the rest, in turn.
void BM_TavloParseAfterPages(benchmark::State& state) {
  PrepareHTMLParser(1);
  const std::vector<std::string>& pages = Pages();
  if (pages.size() < 2) {
    state.SkipWithError("no pages: install the packages (bash dev.sh)");
    return;
  }
  std::vector<size_t> bySize(pages.size());
  for (size_t i = 0; i < bySize.size(); ++i) bySize[i] = i;
  std::sort(bySize.begin(), bySize.end(), [&](size_t a, size_t b) { return pages[a].size() < pages[b].size(); });
  const size_t probe = bySize[bySize.size() / 2];
  const auto others = static_cast<size_t>(state.range(0));
  for (size_t i = 0, next = 0; i < others; ++i, ++next) {
    if (next % pages.size() == probe) ++next;
    ParsePageOnce(pages[next % pages.size()]);
  }
  for (auto _ : state) ParsePageOnce(pages[probe]);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pages[probe].size()));
  ReleaseHTMLParserTables();
}
BENCHMARK(BM_TavloParseAfterPages)->ArgName("pages")->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// ---- One large page ------------------------------------------------------------------------------
//
// One page of mb megabytes made of real-shaped pages: the bodies of the sample pages one after the
// other, again and again, in one html element; and one page of 100,000 paragraphs of prose. The
// parse of 50 MB goes against libxml2's on the same page (1.5 times its speed or better, at most its
// peak memory), and 10 times the page costs at most 11 times the time. The import of 20 MB and more
// takes at most 8 MB of peak memory per MB of HTML, and at most 1,500 times the memcpy floor of the
// same page. The argument "page" is the page's megabytes, or minus its paragraphs.

constexpr double kMB = 1024.0 * 1024.0;

// The bodies of the sample pages (what stands between their body tags), read once.
const std::vector<std::string>& SampleBodies() {
  static const std::vector<std::string> bodies = [] {
    std::vector<std::string> out;
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(TAVLO_SAMPLES_HTML, error))
      if (entry.path().extension() == ".html") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      std::ifstream f(path, std::ios::binary);
      std::ostringstream bytes;
      bytes << f.rdbuf();
      const std::string page = bytes.str();
      const size_t open = page.find("<body");
      const size_t start = open == std::string::npos ? std::string::npos : page.find('>', open);
      const size_t end = page.rfind("</body>");
      if (start != std::string::npos && end != std::string::npos && end > start)
        out.push_back(page.substr(start + 1, end - start - 1));
    }
    return out;
  }();
  return bodies;
}

// The page of about mb megabytes, made on first use; empty without sample pages.
const std::string& LargePage(int64_t mb) {
  static std::map<int64_t, std::string> pages;
  auto [it, made] = pages.try_emplace(mb);
  if (!made || SampleBodies().empty()) return it->second;
  std::string& page = it->second;
  const auto size = static_cast<size_t>(mb) * 1024 * 1024;
  page.reserve(size + 4096);
  page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html>\n<head>\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n<title>Pages</title>\n"
         "</head>\n<body>\n";
  while (page.size() < size)
    for (const std::string& body : SampleBodies()) page += body;
  page += "</body>\n</html>\n";
  return page;
}

double StatusKB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + std::strlen(key), nullptr);
  return 0;
}

// One run of work in a child process, as in a process of its own: its processor time in seconds and
// its peak memory in MB (-1 each when they cannot be measured). The child first gives back the free
// heap pages it inherited and resets its peak resident set, so that the run takes (and counts) its
// memory afresh; for a run of ours (ownArenas) the arena blocks the process keeps are counted with the
// peak, since the run may take them without a new page.
struct ChildRun {
  double seconds = -1;
  double peakMB = -1;
};
ChildRun RunInChild(const std::function<void()>& work, bool ownArenas) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  if (pid == 0) {
    close(fds[0]);
    malloc_trim(0);
    ChildRun run;
    if (FILE* reset = std::fopen("/proc/self/clear_refs", "w")) {
      const bool ok = std::fputs("5", reset) >= 0;
      if (std::fclose(reset) == 0 && ok) {
        const double base = StatusKB("VmRSS:");
        const double kept = ownArenas ? static_cast<double>(ArenaKeptBytes()) / 1024.0 : 0.0;
        timespec start{}, end{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
        work();
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
        run.seconds = static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
        run.peakMB = (StatusKB("VmHWM:") - base + kept) / 1024.0;
      }
    }
    const ssize_t written = write(fds[1], &run, sizeof run);
    _exit(written == sizeof run ? 0 : 1);
  }
  close(fds[1]);
  ChildRun run;
  if (read(fds[0], &run, sizeof run) != sizeof run) run = ChildRun{};
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? run : ChildRun{};
}

double ChildPeakMB(const std::function<void()>& work) { return RunInChild(work, true).peakMB; }

// Each iteration one run in a child process (RunInChild): its processor time is the iteration's, its
// largest peak the benchmark's.
void RunEachInChild(benchmark::State& state, const std::function<void()>& work, double pageBytes, bool ownArenas) {
  double peak = -1;
  for (auto _ : state) {
    const ChildRun run = RunInChild(work, ownArenas);
    if (run.seconds < 0 || run.peakMB < 0) {
      state.SkipWithError("the child's time or peak memory could not be measured");
      return;
    }
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peakMB);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pageBytes));
  state.counters["page_MB"] = pageBytes / kMB;
  state.counters["peak_MB"] = peak;
  state.counters["peak_per_MB"] = peak / (pageBytes / kMB);
}

void ReportPeak(benchmark::State& state, double peakMB, double pageBytes) {
  if (peakMB < 0) {
    state.SkipWithError("the peak memory could not be measured");
    return;
  }
  state.counters["page_MB"] = pageBytes / kMB;
  state.counters["peak_MB"] = peakMB;
  state.counters["peak_per_MB"] = peakMB / (pageBytes / kMB);
}

void LibxmlParseOnce(const std::string& page) {
  htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "ISO-8859-1",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  benchmark::DoNotOptimize(doc);
  xmlFreeDoc(doc);
}

// The page of n paragraphs of about 210 bytes of prose each, a few words in bold or italics, made on
// first use (100,000 make 21 MB).
const std::string& ParagraphsPage(int64_t n) {
  static std::map<int64_t, std::string> pages;
  auto [it, made] = pages.try_emplace(n);
  if (!made) return it->second;
  static const char* const kWords[] = {"the",    "river",  "morning", "letters", "of",      "a",     "garden",
                                       "and",    "quiet",  "market",  "which",   "they",    "was",   "written",
                                       "by",     "her",    "under",   "station", "before",  "winter", "with",
                                       "copper", "lamps",  "along",   "north",   "meeting", "in",    "every"};
  constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
  std::string& page = it->second;
  page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html>\n<head>\n"
         "<title>Paragraphs</title>\n</head>\n<body>\n";
  uint32_t state = 12345;
  const auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) % kWordCount; };
  for (int64_t p = 0; p < n; ++p) {
    page += "<p>";
    for (int w = 0; w < 34; ++w) {
      if (w > 0) page += ' ';
      const char* word = kWords[next()];
      if (w == 6) {
        page += "<b>";
        page += word;
        page += "</b>";
      } else if (w == 20) {
        page += "<i>";
        page += word;
        page += "</i>";
      } else {
        page += word;
      }
    }
    page += ".</p>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

// Pages by number: mb megabytes of the sample pages' bodies, or (negative) -n paragraphs.
const std::string& PageOf(int64_t arg) { return arg < 0 ? ParagraphsPage(-arg) : LargePage(arg); }

// The page written to a file for the import, removed when the benchmarks end; empty when it could
// not be written.
const std::string& PageFile(int64_t arg) {
  static struct Files {
    std::map<int64_t, std::string> byArg;
    ~Files() {
      std::error_code error;
      for (const auto& [arg, path] : byArg)
        if (!path.empty()) std::filesystem::remove(path, error);
    }
  } files;
  auto [it, made] = files.byArg.try_emplace(arg);
  if (!made) return it->second;
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
  const std::string path =
      (folder / ("tavlo_page_" + std::to_string(getpid()) + "_" + std::to_string(arg) + ".html")).string();
  const std::string& page = PageOf(arg);
  std::ofstream out(path, std::ios::binary);
  out.write(page.data(), static_cast<std::streamsize>(page.size()));
  if (!page.empty() && out) it->second = path;
  return it->second;
}

// The floor of a page: its bytes copied into memory that already holds a copy, as BM_MemcpyFloor
// copies the small pages.
void BM_MemcpyPage(benchmark::State& state) {
  const std::string& page = PageOf(state.range(0));
  if (page.empty()) return state.SkipWithError("no sample pages");
  std::string target(page.size(), '\0');
  for (auto _ : state) {
    std::memcpy(target.data(), page.data(), page.size());
    benchmark::DoNotOptimize(target.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}

// The large pages are parsed each in a process of its own (RunEachInChild): the time of a page is
// then what a new process pays for it, with no memory kept from earlier runs, for ours and libxml2's
// alike.
void BM_TavloParsePage(benchmark::State& state) {
  PrepareHTMLParser(1);
  const std::string& page = PageOf(state.range(0));
  if (page.empty()) return state.SkipWithError("no sample pages");
  RunEachInChild(state, [&] { ParsePageOnce(page); }, static_cast<double>(page.size()), true);
  ReleaseHTMLParserTables();
}

void BM_LibxmlPage(benchmark::State& state) {
  const std::string& page = PageOf(state.range(0));
  if (page.empty()) return state.SkipWithError("no sample pages");
  RunEachInChild(state, [&] { LibxmlParseOnce(page); }, static_cast<double>(page.size()), false);
}

void BM_TavloImportPage(benchmark::State& state) {
  const std::string& path = PageFile(state.range(0));
  if (path.empty()) return state.SkipWithError("the page could not be written");
  static const plat::DbHandle db = bench::MakeDatabase("benchimportpage.nsf");
  if (db == 0) return state.SkipWithError("the in-memory database could not be made");
  for (auto _ : state) {
    if (bench::ImportHtmlFile(db, path) != kRTOk) return state.SkipWithError("the page failed to import");
  }
  const double bytes = static_cast<double>(PageOf(state.range(0)).size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  ReportPeak(state, ChildPeakMB([&] { bench::ImportHtmlFile(db, path); }), bytes);
}

// Arguments: mb megabytes of the sample pages' bodies; "paragraphs": 100,000 paragraphs (21 MB).
BENCHMARK(BM_MemcpyPage)->ArgName("page")->Arg(5)->Arg(20)->Arg(40)->Arg(50)->Arg(-100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TavloParsePage)->ArgName("page")->Arg(5)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TavloParsePage)->ArgName("page")->Arg(50)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibxmlPage)->ArgName("page")->Arg(50)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TavloImportPage)->ArgName("page")->Arg(20)->Arg(40)->Arg(-100000)->Unit(benchmark::kMillisecond);

}  // namespace

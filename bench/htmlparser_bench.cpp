// The HTML parser's throughput on the HTML pages Debian installs for a few packages, against libxml2's
// HTML reader (htmlReadMemory with xmlFreeDoc) and Gumbo on the same pages and the memcpy floor of
// the same bytes. The goal: the whole parse (the tree built, its links checked, the tree freed) at 1.5
// times libxml2's throughput or better; read the ratio of the bytes-per-second columns. The whole
// import of each page (parse, walk, records into a note's rich text) is measured against the same
// floor: at most 1,500 times it. One page parsed after 1,000 others costs no more than after 10.
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bodygen.h"
#include "htmlparser/htmlparser.h"
#include "platform/notesdb.h"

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

// One parse: the tree built, its links checked, everything freed.
void ParsePageOnce(const std::string& page) {
  PrepareHTMLParser(0);
  ParserOptions.charEncoding = kEncodingLatin1;
  HTMLInput_Info* in = OpenMemoryInput(page.data(), static_cast<uint32_t>(page.size()));
  HTMLLexer_Info* lexer = CreateHTMLLexer(in);
  in->lexer = lexer;
  HTMLNode_Info* root = BuildHTMLTree(lexer);
  benchmark::DoNotOptimize(VerifyTreeLinks(root));
  FreeNodeChain(root);
  DestroyHTMLLexer(lexer);
  FreeParserMemory(in);
}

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

}  // namespace

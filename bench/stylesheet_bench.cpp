// The HTML import of pages that carry large style sheets: many rules, one rule with many selectors,
// and a style element left open so that the rest of a large page is its text. Each comes in two
// sizes, ten times apart; the goal is cost linear in the style text: ten times the rules, selectors
// or text at most twelve times the time (bench/table.py prints the ratios). And one element of many
// classes, each named by a rule, at two counts eight times apart: at most ten times the time. Each runs two seconds at
// least, so that the larger page is measured over several imports, not one first touch of fresh memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "bench/bodygen.h"
#include "platform/notesdb.h"

namespace {

// The body every page shares: a card of nested tables, divisions and paragraphs with classes and ids
// the rules name, some matched and most not.
std::string CardBody() {
  std::string body = "<body><div class=\"wrapper bodyContent\" id=top><table class=card><tr><td class=inner>";
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    body += "<div class=\"c" + n + " row\"><p class=d" + n + " id=p" + n + ">Paragraph " + n +
            " of the card, <span class=amount>12." + n + "</span> <a href=\"http://example.com/" + n +
            "\" class=button>Pay</a></p></div>";
  }
  return body + "</td></tr></table></div></body>";
}

// The page for a kind of sheet and its size, written once to a file of its own.
std::string PagePath(int kind, int64_t size) {
  static std::map<std::pair<int, int64_t>, std::string> made;
  auto& path = made[{kind, size}];
  if (!path.empty()) return path;
  std::string page = "<html><head><style>";
  if (kind == 0) {
    // size rules of class, id and descendant selectors.
    for (int64_t i = 0; i < size; ++i) {
      const std::string n = std::to_string(i % 100000);
      switch (i % 4) {
        case 0: page += ".c" + n + " p.d" + n + "{color:#1a2b3c;margin-left:" + std::to_string(i % 40) + "px}\n"; break;
        case 1: page += "#p" + n + "{font-family:Arial,sans-serif}\n"; break;
        case 2: page += "td.inner div.c" + n + " > p{text-align:right}\n"; break;
        default: page += ".bodyContent .x" + n + "{font-size:" + std::to_string(8 + i % 10) + "px}\n"; break;
      }
    }
    page += "</style></head>" + CardBody();
  } else if (kind == 1) {
    // One rule with size selectors.
    for (int64_t i = 0; i < size; ++i) page += ".s" + std::to_string(i) + " p,";
    page += "p{color:#336699}</style></head>" + CardBody();
  } else if (kind == 3) {
    // One element of size classes, each named by a rule of its own.
    std::string classes;
    for (int64_t i = 0; i < size; ++i) {
      const std::string n = std::to_string(i);
      page += ".k" + n + "{color:#" + std::string(6 - std::min<size_t>(6, n.size()), '0') + n.substr(0, 6) + "}\n";
      classes += (i == 0 ? "k" : " k") + n;
    }
    page += "</style></head><body><p class=\"" + classes + "\">One paragraph of many classes</p>" +
            CardBody().substr(6);
  } else {
    // A style element never closed: size kilobytes of page are its text.
    std::string rest;
    for (int i = 0; static_cast<int64_t>(rest.size()) < size * 1024; ++i)
      rest += "<p class=x" + std::to_string(i) + ">Some text, then {a brace and more; words</p>\n";
    page += "p{color:red}" + rest;
  }
  path = "/tmp/tavlo_bench_style_" + std::to_string(getpid()) + "_" + std::to_string(kind) + "_" +
         std::to_string(size) + ".html";
  std::ofstream(path, std::ios::binary) << page;
  return path;
}

void ImportPage(benchmark::State& state, int kind) {
  static const plat::DbHandle db = bench::MakeDatabase("benchstyles.nsf");
  if (db == 0) state.SkipWithError("the in-memory database could not be made");
  const std::string path = PagePath(kind, state.range(0));
  RTStatus failed = kRTOk;
  for (auto _ : state) {
    const RTStatus status = bench::ImportHtmlFile(db, path);
    if (status != kRTOk && failed == kRTOk) failed = status;
  }
  if (failed != kRTOk) state.SkipWithError(("the page failed to import, status " + std::to_string(failed)).c_str());
}

void BM_ImportStyleRules(benchmark::State& state) { ImportPage(state, 0); }
void BM_ImportStyleSelectors(benchmark::State& state) { ImportPage(state, 1); }
void BM_ImportStyleOpen(benchmark::State& state) { ImportPage(state, 2); }
void BM_ImportStyleClasses(benchmark::State& state) { ImportPage(state, 3); }

}  // namespace

BENCHMARK(BM_ImportStyleRules)->ArgName("rules")->Arg(10000)->Arg(100000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportStyleSelectors)->ArgName("selectors")->Arg(10000)->Arg(100000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportStyleOpen)->ArgName("kb")->Arg(600)->Arg(6000)->MinTime(2)->Unit(benchmark::kMillisecond);
// Eight times the classes of one element, each with a rule, at most ten times the time.
BENCHMARK(BM_ImportStyleClasses)->ArgName("classes")->Arg(1200)->Arg(9600)->MinTime(2)->Unit(benchmark::kMillisecond);

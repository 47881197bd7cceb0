// The HTML import's style per element: nested divs, each with margins, padding and a border, against
// the same divs without a style, at two depths eight times apart; and a long mail template of the
// shape newsletter tools write (tables in tables, an inline style on nearly every element, a sheet of
// class rules). The goals: the styled divs at most three times the plain ones, eight times the depth
// at most nine times the time (bench/table.py prints the ratios), and the template's import at most 9
// times the parser's whole parse of the same page, about what the import paid before it read each
// element's style once. Each runs two seconds at least.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>

#include "bench/bodygen.h"
#include "htmlparser/htmlparser.h"
#include "platform/notesdb.h"

namespace {

// depth divs, each in the one before, each with a line of text before the next; styled: each div
// with margins, padding and a border.
std::string NestedDivsPath(bool styled, int64_t depth) {
  static std::map<std::pair<bool, int64_t>, std::string> made;
  std::string& path = made[{styled, depth}];
  if (!path.empty()) return path;
  std::string page = "<html><body>";
  for (int64_t i = 0; i < depth; ++i) {
    page += styled ? "<div style=\"margin:4px 0 6px;padding:2px 3px;border:1px solid #c0c0c0\">" : "<div>";
    page += "Line " + std::to_string(i) + "\n";
  }
  for (int64_t i = 0; i < depth; ++i) page += "</div>";
  page += "</body></html>";
  path = "/tmp/tavlo_bench_nested_" + std::to_string(getpid()) + "_" + (styled ? "s" : "p") + "_" +
         std::to_string(depth) + ".html";
  std::ofstream(path, std::ios::binary) << page;
  return path;
}

// A newsletter of count articles: a centred 600 px column of tables, a header, each article a
// heading, text with links and a button, a spacer row, and a footer; inline styles as the tools write
// them, and a sheet of class rules the elements name.
std::string TemplatePath(int64_t count) {
  static std::map<int64_t, std::string> made;
  std::string& path = made[count];
  if (!path.empty()) return path;
  std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><style type=\"text/css\">\n"
      "body{margin:0;padding:0;background-color:#f4f4f4}\n"
      ".wrapper{width:100%;background-color:#f4f4f4}\n"
      ".content{font-family:Helvetica,Arial,sans-serif;font-size:14px;line-height:1.5;color:#333333}\n"
      "h2.title{font-size:20px;margin:0 0 12px;color:#111111}\n"
      "p.lead{margin:0 0 16px;font-size:15px}\n"
      ".button a{display:inline-block;padding:10px 22px;color:#ffffff;text-decoration:none}\n"
      ".footer p{font-size:12px;color:#999999;text-align:center;margin:0}\n"
      "</style></head><body style=\"margin:0;padding:0\">\n"
      "<table class=\"wrapper\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td align=\"center\""
      " style=\"padding:20px 0\">\n"
      "<table width=\"600\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" style=\"background-color:#ffffff;"
      "border:1px solid #e0e0e0\">\n"
      "<tr><td style=\"padding:24px 32px;background-color:#1f497d;color:#ffffff;font-family:Arial,sans-serif;"
      "font-size:22px;font-weight:bold\">The Weekly Letter</td></tr>\n";
  for (int64_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    page +=
        "<tr><td class=\"content\" style=\"padding:0 32px 8px 32px;font-family:Helvetica,Arial,sans-serif;"
        "font-size:14px;color:#333333\">\n"
        "<h2 class=\"title\" style=\"margin:16px 0 8px 0;font-weight:bold\">Article " + n + " of the week</h2>\n"
        "<p class=\"lead\" style=\"margin:0 0 12px 0;line-height:21px\">The first words of article " + n +
        ", <strong>with a strong word</strong>, <em>an emphasis</em> and <a href=\"https://example.com/a/" + n +
        "\" style=\"color:#1a73e8;text-decoration:underline\">a link</a> to read it all.</p>\n"
        "<div style=\"margin:0 0 12px;padding:8px 12px;border-left:4px solid #1a73e8;background-color:#f0f4fa\">"
        "<span style=\"font-size:13px;color:#555555\">A quote from the article, set apart by a bar.</span></div>\n"
        "<table cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td class=\"button\" bgcolor=\"#c62828\""
        " style=\"border-radius:4px\"><a href=\"https://example.com/b/" + n + "\" style=\"display:inline-block;"
        "padding:10px 22px;color:#ffffff;font-weight:bold;text-decoration:none\">Read more</a></td></tr></table>\n"
        "</td></tr>\n"
        "<tr><td style=\"height:16px;line-height:16px;font-size:1px\">&nbsp;</td></tr>\n";
  }
  page +=
      "<tr><td class=\"footer\" style=\"padding:16px 32px;border-top:1px solid #e0e0e0\"><p>You receive this letter"
      " because you asked for it. <a href=\"https://example.com/unsubscribe\" style=\"color:#999999\">Unsubscribe"
      "</a></p></td></tr>\n</table>\n</td></tr></table></body></html>";
  path = "/tmp/tavlo_bench_template_" + std::to_string(getpid()) + "_" + std::to_string(count) + ".html";
  std::ofstream(path, std::ios::binary) << page;
  return path;
}

void Import(benchmark::State& state, const std::string& path) {
  static const plat::DbHandle db = bench::MakeDatabase("benchcomputedstyle.nsf");
  if (db == 0) state.SkipWithError("the in-memory database could not be made");
  RTStatus failed = kRTOk;
  for (auto _ : state) {
    const RTStatus status = bench::ImportHtmlFile(db, path);
    if (status != kRTOk && failed == kRTOk) failed = status;
  }
  if (failed != kRTOk) state.SkipWithError(("the page failed to import, status " + std::to_string(failed)).c_str());
}

// The parser's whole parse of the template, the yardstick of its import in the same run.
void BM_ParseStyleTemplate(benchmark::State& state) {
  std::ifstream in(TemplatePath(state.range(0)), std::ios::binary);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PrepareHTMLParser(1);
  for (auto _ : state) bench::ParsePageOnce(page);
  ReleaseHTMLParserTables();
}

void BM_ImportStyleNestedPlain(benchmark::State& state) { Import(state, NestedDivsPath(false, state.range(0))); }
void BM_ImportStyleNestedStyled(benchmark::State& state) { Import(state, NestedDivsPath(true, state.range(0))); }
void BM_ImportStyleTemplate(benchmark::State& state) { Import(state, TemplatePath(state.range(0))); }

}  // namespace

// The plain divs are the yardstick of the styled ones: at most three times their time at each depth.
BENCHMARK(BM_ImportStyleNestedPlain)->ArgName("divs")->Arg(8000)->Arg(64000)->MinTime(2)->Unit(benchmark::kMillisecond);
// Eight times the depth at most nine times the time.
BENCHMARK(BM_ImportStyleNestedStyled)->ArgName("divs")->Arg(8000)->Arg(64000)->MinTime(2)->Unit(benchmark::kMillisecond);
// A long template (some 200 KB): its import at most 9 times the parser's parse of it, about what the
// import paid before it read each element's style once.
BENCHMARK(BM_ImportStyleTemplate)->ArgName("articles")->Arg(200)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseStyleTemplate)->ArgName("articles")->Arg(200)->MinTime(2)->Unit(benchmark::kMillisecond);

// Received mail whose one paragraph the sender fills with a count of things, through the commands a
// user runs on the body the import makes of it: one 128-byte GIF part shown by `<img src="cid:a">`
// (each place keeps its own copy), alternating `<b>s</b><i>t</i>`, spans of changing font sizes, and
// consecutive rules with sizes and colours, each 2,500 and 20,000 times. The message is imported once
// a count (`tavlo import`, not timed); each iteration runs `tavlo html`, `tavlo html --xhtml`,
// `tavlo mime` or `tavlo route` on the .CD in a child process, and its time is the child's processor
// time (user and system). Goal (bench/table.py prints it): 8 times the count at most 10 times the time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "bench/bodygen.h"

namespace {

// What the paragraph holds, one a count.
enum Content : int64_t { kPictures, kFontChanges, kFontSizes, kRules };
// The command run on the body.
enum Job : int64_t { kHtml, kXhtml, kMime, kRoute };

// A GIF of 3 x 2 pixels padded with a comment to 128 bytes, base64.
std::string Gif128Base64() {
  std::string gif("GIF89a\x03\x00\x02\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
  const size_t comment = 128 - 19 - 4 - 15 - 1;  // header and colours, comment frame, image, trailer
  gif += std::string("\x21\xfe", 2) + static_cast<char>(comment) + std::string(comment, 'c') + std::string(1, '\0');
  gif += std::string("\x2c\x00\x00\x00\x00\x03\x00\x02\x00\x00\x02\x02\x84\x51\x00", 15);
  gif += ';';
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < gif.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(gif[i]) << 16 | (i + 1 < gif.size() ? static_cast<uint8_t>(gif[i + 1]) << 8 : 0) |
                       (i + 2 < gif.size() ? static_cast<uint8_t>(gif[i + 2]) : 0);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < gif.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < gif.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

std::string Message(Content content, int64_t count) {
  const std::string b = "----=_Part_paragraph";
  std::string html = "<html><body><p>";
  for (int64_t i = 0; i < count; ++i) {
    switch (content) {
      case kPictures: html += "<img src=\"cid:a\">"; break;
      case kFontChanges: html += "<b>s</b><i>t</i>"; break;
      case kFontSizes: html += "<span style=\"font-size:" + std::to_string(8 + i % 5) + "pt\">s</span>"; break;
      case kRules:
        html += "<hr size=\"" + std::to_string(1 + i % 4) + "\" color=\"#" + (i % 2 == 0 ? "ff0000" : "0000ff") + "\">";
        break;
    }
  }
  html += "</p></body></html>";
  std::string m = "From: \"Sender\" <sender@example.com>\r\nTo: reader@example.com\r\nSubject: Benchmark\r\n"
                  "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"" + b + "\"\r\n\r\n--" + b +
                  "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n";
  if (content == kPictures)
    m += "--" + b + "\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <a>\r\n\r\n" +
         Gif128Base64() + "\r\n";
  return m + "--" + b + "--\r\n";
}

std::filesystem::path Folder() {
  std::error_code error;
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
  return base / ("tavlo_paragraph_" + std::to_string(getpid()));
}

// The body of the message imported, made once a content and count: its .CD path, empty on failure.
std::string ImportedBody(Content content, int64_t count) {
  const std::filesystem::path dir = Folder();
  const std::string stem = (dir / ("c" + std::to_string(content) + "_" + std::to_string(count))).string();
  if (std::filesystem::exists(stem + ".cd")) return stem + ".cd";
  std::filesystem::create_directories(dir);
  const std::string message = Message(content, count);
  std::ofstream(stem + ".eml", std::ios::binary).write(message.data(), static_cast<std::streamsize>(message.size()));
  double peakKB = 0;
  if (!bench::RunCommand("import", stem + ".eml", stem + ".cd", &peakKB)) return std::string();
  return stem + ".cd";
}

// range(0): the content, range(1): the command, range(2): the count.
void BM_ReceivedParagraph(benchmark::State& state) {
  const auto content = static_cast<Content>(state.range(0));
  const auto job = static_cast<Job>(state.range(1));
  const std::string cd = ImportedBody(content, state.range(2));
  if (cd.empty()) return state.SkipWithError("the message could not be imported");
  const std::string out = (Folder() / "out").string();
  for (auto _ : state) {
    std::error_code error;
    std::filesystem::remove_all(out, error);
    std::filesystem::remove_all(out + "_files", error);
    double peakKB = 0, seconds = 0;
    bool ran = false;
    switch (job) {
      case kHtml: ran = bench::RunCommand("html", cd, out, &peakKB, &seconds); break;
      case kXhtml: ran = bench::RunCommand("html", cd, out, &peakKB, &seconds, {"--xhtml"}); break;
      case kMime: ran = bench::RunCommand("mime", cd, out, &peakKB, &seconds); break;
      case kRoute: ran = bench::RunCommand("route", cd, out, &peakKB, &seconds, {"--to", "jdoe@example.com"}); break;
    }
    if (!ran) {
      state.SkipWithError("the command failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void CleanUp() {
  std::error_code error;
  std::filesystem::remove_all(Folder(), error);
}

}  // namespace

BENCHMARK(BM_ReceivedParagraph)
    ->ArgNames({"content", "job", "count"})
    ->ArgsProduct({{kPictures, kFontChanges, kFontSizes, kRules}, {kHtml, kXhtml, kMime, kRoute}, {2500, 20000}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->Teardown([](const benchmark::State&) { CleanUp(); });

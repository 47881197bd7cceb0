// The commands on imported received mail whose sender sets how many attachments the note holds, as a
// user runs them: `tavlo html`, `tavlo mime` and `tavlo route` (each a child process a run) of a .CD
// file that `tavlo import` made once, not timed, with its attachments folder beside it:
//   - BM_Attachments*: a message of a short HTML part and 1,248 or 9,984 one-byte text parts
//     (bench::TextPartsMessage), every one an attachment with its hotspot;
//   - BM_StoredPictures*: a message of 500 or 4,000 distinct pictures, each shown 5 times, so that
//     the import keeps each once in an attachment that its places link.
// Each hotspot and each picture finds its attachment by name. The iteration's time is the child's
// processor time. Goal (bench/table.py prints it): 8 times the count at most 10 times the time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bodygen.h"

namespace {

std::filesystem::path Folder() {
  std::error_code error;
  return std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
}

// A message of `pictures` distinct GIFs of about 300 bytes, each shown `shows` times.
std::string PicturesMessage(int64_t pictures, int shows) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string b = "----=_Part_pictures";
  std::string html = "<html><body><p>Pictures:</p>";
  std::string parts;
  for (int64_t i = 0; i < pictures; ++i) {
    for (int k = 0; k < shows; ++k) html += "<img src=\"cid:p" + std::to_string(i) + "\">";
    std::string picture("GIF89a\x02\x00\x03\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\x02\x00\x03\x00\x00\x02",
                        28);
    for (int k = 0; picture.size() < 299; ++k) picture += static_cast<char>((i * 131 + k * 7) & 0x7F);
    picture += ';';
    std::string base64;
    for (size_t at = 0; at < picture.size(); at += 3) {
      const size_t n = std::min<size_t>(3, picture.size() - at);
      unsigned v = 0;
      for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(picture[at + k]) : 0u);
      for (size_t k = 0; k < 4; ++k) base64 += k <= n ? kAlphabet[v >> (18 - 6 * k) & 63] : '=';
    }
    parts += "--" + b + "\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <p" +
             std::to_string(i) + ">\r\n\r\n" + base64 + "\r\n";
  }
  html += "</body></html>";
  return "From: sender@example.com\r\nTo: reader@example.org\r\nSubject: pictures\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/related; boundary=\"" + b + "\"\r\n\r\n--" + b +
         "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n" + parts + "--" + b + "--\r\n";
}

// The messages and bodies made, by name (their .CD paths), removed with their folders as the process ends.
struct Made {
  std::map<std::string, std::string> Bodies;
  ~Made() {
    std::error_code error;
    for (const auto& [name, body] : Bodies) {
      if (body.empty()) continue;
      const std::string stem = body.substr(0, body.size() - 3);
      for (const std::string& path : {stem + ".eml", body, stem + "_attachments"}) std::filesystem::remove_all(path, error);
    }
  }
};

// The imported body of the message, made once a process for each name: its .CD path, empty on failure.
const std::string& ImportedBody(const std::string& name, const std::string& message) {
  static Made made;
  auto [it, fresh] = made.Bodies.try_emplace(name);
  if (!fresh) return it->second;
  const std::string stem = (Folder() / ("tavlo_lookup_" + std::to_string(getpid()) + "_" + name)).string();
  std::ofstream(stem + ".eml", std::ios::binary).write(message.data(), static_cast<std::streamsize>(message.size()));
  double peakKB = 0;
  if (bench::RunCommand("import", stem + ".eml", stem + ".cd", &peakKB)) it->second = stem + ".cd";
  return it->second;
}

// range(0) the count; job: "html", "mime" or "route".
void RunOn(benchmark::State& state, const std::string& body, const char* job, const char* counter) {
  if (body.empty()) return state.SkipWithError("the message could not be imported");
  const std::string stem = body.substr(0, body.size() - 3);
  const std::string output = std::string(job) == "route" ? stem + "_routed"
                             : std::string(job) == "html" ? stem + ".out.html"
                                                          : stem + ".out.eml";
  const std::vector<std::string> more =
      std::string(job) == "route" ? std::vector<std::string>{"--to", "jdoe@example.com"} : std::vector<std::string>{};
  std::error_code error;
  for (auto _ : state) {
    double peakKB = 0, seconds = 0;
    if (!bench::RunCommand(job, body, output, &peakKB, &seconds, more)) {
      state.SkipWithError("the command failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  std::filesystem::remove_all(output, error);
  std::filesystem::remove_all(stem + ".out_files", error);
  state.counters[counter] = static_cast<double>(state.range(0));
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(stem + "_attachments", error)) files += entry.is_regular_file();
  state.counters["attachments"] = static_cast<double>(files);
}

const std::string& PartsBody(int64_t parts) {
  return ImportedBody("parts" + std::to_string(parts), bench::TextPartsMessage(parts));
}
const std::string& PicturesBody(int64_t pictures) {
  return ImportedBody("pictures" + std::to_string(pictures), PicturesMessage(pictures, 5));
}

void BM_AttachmentsHtml(benchmark::State& state) { RunOn(state, PartsBody(state.range(0)), "html", "parts"); }
void BM_AttachmentsMime(benchmark::State& state) { RunOn(state, PartsBody(state.range(0)), "mime", "parts"); }
void BM_AttachmentsRoute(benchmark::State& state) { RunOn(state, PartsBody(state.range(0)), "route", "parts"); }
void BM_StoredPicturesHtml(benchmark::State& state) { RunOn(state, PicturesBody(state.range(0)), "html", "pictures"); }
void BM_StoredPicturesMime(benchmark::State& state) { RunOn(state, PicturesBody(state.range(0)), "mime", "pictures"); }
void BM_StoredPicturesRoute(benchmark::State& state) { RunOn(state, PicturesBody(state.range(0)), "route", "pictures"); }

void Parts(benchmark::internal::Benchmark* b) {
  b->ArgName("parts")->Arg(1248)->Arg(9984)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
}
void Pictures(benchmark::internal::Benchmark* b) {
  b->ArgName("pictures")->Arg(500)->Arg(4000)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_AttachmentsHtml)->Apply(Parts);
BENCHMARK(BM_AttachmentsMime)->Apply(Parts);
BENCHMARK(BM_AttachmentsRoute)->Apply(Parts);
BENCHMARK(BM_StoredPicturesHtml)->Apply(Pictures);
BENCHMARK(BM_StoredPicturesMime)->Apply(Pictures);
BENCHMARK(BM_StoredPicturesRoute)->Apply(Pictures);

}  // namespace

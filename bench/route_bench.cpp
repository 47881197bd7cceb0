// The add-in's outgoing conversion of a body full of pictures, as `tavlo route` plays the mail router:
// an HTML page showing a 43-byte GIF 1,250 or 10,000 times is imported once (`tavlo import`, not
// timed), then each iteration routes the .CD to an Internet address in a child process, which makes
// every picture kept in an attachment inline, converts the bitmaps and writes the message as MIME
// part items. The iteration's time is the child's processor time (user and system).
//
// Goal (bench/table.py prints it): 8 times the pictures cost at most 10 times the time.
//
// Then a received message whose one small picture its text shows at 10,000 and 80,000 places, each
// place with a copy of its own, through `tavlo mime` and `tavlo route` (BM_MimePicturePlaces,
// BM_RoutePicturePlaces): the same goal, and the picture sent once ("image_parts").
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bodygen.h"
#include "store/base64.h"

namespace {

// The 1 x 1 transparent GIF a mail's spacer pictures are.
constexpr unsigned char kSpacerGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                        0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04,
                                        0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                        0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
static_assert(sizeof kSpacerGif == 43);

// The imported body of `pictures` pictures, made once per count: its .CD path, empty on failure.
std::string ImportedBody(const std::filesystem::path& dir, int64_t pictures) {
  const std::filesystem::path cd = dir / ("pictures" + std::to_string(pictures) + ".cd");
  if (std::filesystem::exists(cd)) return cd.string();
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "spacer.gif", std::ios::binary).write(reinterpret_cast<const char*>(kSpacerGif), sizeof kSpacerGif);
  const std::filesystem::path page = dir / ("pictures" + std::to_string(pictures) + ".html");
  {
    std::ofstream html(page);
    html << "<html><body><p>";
    for (int64_t i = 0; i < pictures; ++i) html << "<img src=\"spacer.gif\"> x ";
    html << "</p></body></html>";
  }
  rusage use{};
  if (!bench::RunQuietly({"import", page.string(), "-o", cd.string()}, &use)) return std::string();
  return cd.string();
}

void BM_RoutePictures(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tavlo_route_bench";
  const std::string cd = ImportedBody(dir, state.range(0));
  if (cd.empty()) {
    state.SkipWithError("the body could not be imported");
    return;
  }
  for (auto _ : state) {
    rusage use{};
    if (!bench::RunQuietly({"route", cd, "--to", "jdoe@example.com", "-o", (dir / "out").string()}, &use)) {
      state.SkipWithError("tavlo route failed");
      break;
    }
    state.SetIterationTime(static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6);
  }
  state.counters["pictures"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_RoutePictures)->Arg(1250)->Arg(10000)->ArgName("pictures")->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

// A received message of one 128-byte GIF that its text shows at `places` places (no larger than a
// link to a stored copy, so the import keeps a copy at each place), imported once (not timed): the
// .CD path, empty on failure; *received: the message's size.
std::string ImportedPlaces(const std::filesystem::path& dir, int64_t places, uintmax_t* received) {
  const std::filesystem::path cd = dir / ("places" + std::to_string(places) + ".cd");
  const std::filesystem::path eml = dir / ("places" + std::to_string(places) + ".eml");
  std::filesystem::create_directories(dir);
  // The spacer with a comment block that makes it 128 bytes.
  std::string gif(reinterpret_cast<const char*>(kSpacerGif), 19);
  gif += std::string("\x21\xFE\x51", 3) + std::string(81, 'x') + std::string(1, '\0');
  gif.append(reinterpret_cast<const char*>(kSpacerGif) + 19, sizeof kSpacerGif - 19);
  std::string base64(Base64TextLength(gif.size(), 0, 1) + 1, '\0');
  base64.resize(Base64EncodeBuffer(base64.data(), base64.size(), gif.data(), static_cast<uint16_t>(gif.size()), 0, 1));
  std::string html = "<html><body><p>Hello</p>";
  for (int64_t i = 0; i < places; ++i) html += "<img src=\"cid:a\">";
  html += "</body></html>";
  const std::string message =
      "From: sender@example.com\r\nTo: reader@example.org\r\nSubject: pictures\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
      html + "\r\n--b\r\nContent-Type: image/gif\r\nContent-ID: <a>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64 + "\r\n--b--\r\n";
  *received = message.size();
  if (std::filesystem::exists(cd)) return cd.string();
  std::ofstream(eml, std::ios::binary).write(message.data(), static_cast<std::streamsize>(message.size()));
  rusage use{};
  if (!bench::RunQuietly({"import", eml.string(), "-o", cd.string()}, &use)) return std::string();
  return cd.string();
}

// The message a command wrote of the places: its image parts and its size against the one received.
void CountSent(benchmark::State& state, const std::filesystem::path& sent, uintmax_t received) {
  std::ifstream in(sent, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int parts = 0;
  const std::string part = "\nContent-Type: image/";
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++parts;
  state.counters["image_parts"] = parts;
  state.counters["message_ratio"] = received > 0 ? static_cast<double>(text.size()) / static_cast<double>(received) : 0;
  state.counters["places"] = static_cast<double>(state.range(0));
}

// `tavlo mime` and `tavlo route` of a received message showing one small picture at 10,000 and 80,000
// places, each place with its own copy: the picture goes out once whatever the places, and 8 times
// the places cost at most 10 times the time (the child's processor time).
void PicturePlaces(benchmark::State& state, bool route) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tavlo_route_bench";
  uintmax_t received = 0;
  const std::string cd = ImportedPlaces(dir, state.range(0), &received);
  if (cd.empty()) {
    state.SkipWithError("the message could not be imported");
    return;
  }
  const std::string name = "places" + std::to_string(state.range(0));
  const std::filesystem::path sent = route ? dir / "placesout" / (name + ".eml") : dir / (name + ".out.eml");
  for (auto _ : state) {
    rusage use{};
    const bool ran = route ? bench::RunQuietly({"route", cd, "--to", "jdoe@example.com", "-o", (dir / "placesout").string()}, &use)
                           : bench::RunQuietly({"mime", cd, "-o", sent.string()}, &use);
    if (!ran) {
      state.SkipWithError(route ? "tavlo route failed" : "tavlo mime failed");
      break;
    }
    state.SetIterationTime(static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6);
  }
  CountSent(state, sent, received);
}

void BM_MimePicturePlaces(benchmark::State& state) { PicturePlaces(state, false); }
void BM_RoutePicturePlaces(benchmark::State& state) { PicturePlaces(state, true); }
BENCHMARK(BM_MimePicturePlaces)->Arg(10000)->Arg(80000)->ArgName("places")->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_RoutePicturePlaces)->Arg(10000)->Arg(80000)->ArgName("places")->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

}  // namespace

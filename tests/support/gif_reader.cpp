/*
 * Decodes GIF bytes with PIL in a child process and parses the three lines the script prints into
 * a DecodedGif. The bytes and the script go to temporary files, which are removed once the command
 * has returned, whether or not it succeeded.
 */
#include "support/gif_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/command.h"

namespace testsupport {
namespace {

// Prints "format width height transparency", the palette in hexadecimal on the next line ("-" for a
// picture without one) and the pixels as RGBA in hexadecimal on the last, a transparent pixel as 00000000.
constexpr const char* kDumpGif = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
palette = im.getpalette() if im.mode == 'P' else None
transparency = im.info.get('transparency')
rgba = bytearray(im.convert('RGBA').tobytes())
for p in range(0, len(rgba), 4):
    if rgba[p + 3] == 0: rgba[p:p + 4] = b'\0\0\0\0'
print(im.format, im.size[0], im.size[1], transparency if isinstance(transparency, int) else -1)
print(bytes(palette).hex() if palette else '-')
print(rgba.hex())
)";

// The process id keeps test processes running at the same time apart; calls within one process
// reuse the same names.
std::string TempPath(const char* name) {
  return "/tmp/tavlo-gifreader-" + std::to_string(getpid()) + "-" + name;
}

// The stream is flushed and closed on return, so the child started afterwards finds the whole
// file.
void WriteBytes(const std::string& path, const void* bytes, size_t length) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(length));
}

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  // Stops at the first pair that does not start with a hex digit, so the "-" of a missing palette
  // gives an empty vector; "ff0a" gives 255 and 10.
  for (size_t i = 0; i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

DecodedGif ReadGifWithPil(const std::vector<uint8_t>& gif) {
  const std::string picture = TempPath("picture.gif");
  const std::string script = TempPath("read.py");
  WriteBytes(picture, gif.data(), gif.size());
  WriteBytes(script, kDumpGif, std::char_traits<char>::length(kDumpGif));
  struct stat st {};
  // Debian's own interpreter: it is the one that has PIL.
  const std::string python = stat("/usr/bin/python3", &st) == 0 ? "/usr/bin/python3" : "python3";
  const CommandRun run = RunCommand(python + " '" + script + "' '" + picture + "'");
  std::remove(picture.c_str());
  std::remove(script.c_str());
  DecodedGif d;
  std::istringstream lines(run.Output);
  std::string head, palette, pixels;
  char format[16] = {};
  // The order of the reads follows the script's prints. "%15s" leaves room for the terminator in
  // the 16-byte buffer.
  if (run.Exit != 0 || !std::getline(lines, head) || !std::getline(lines, palette) || !std::getline(lines, pixels) ||
      std::sscanf(head.c_str(), "%15s %d %d %d", format, &d.Width, &d.Height, &d.Transparent) != 4) {
    // sscanf may have set some numbers before it failed, so the result is reset and carries
    // nothing but the error text.
    d = DecodedGif{};
    d.Error = run.Output;
    return d;
  }
  d.Format = format;
  d.Palette = Hex(palette);
  d.Rgba = Hex(pixels);
  return d;
}

}  // namespace testsupport

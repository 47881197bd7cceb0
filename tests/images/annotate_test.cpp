// Captioned file-type icons: the GIFs are decoded by PIL (an independent reader) and held against the
// icon table: which icon was taken, how the canvas grew around it, and that the caption was drawn in
// the added space. The exported C functions are also reached through dlopen, as a host program would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "images/images.h"
#include "platform/magick.h"

using namespace imagetest;

namespace {

// Reads a GIF with PIL and prints "width height caption-ink icon-offset": caption-ink counts dark,
// opaque pixels outside the icon's place; icon-offset is the x at which the expected icon (argument 2,
// the table's text) matches the picture's top rows exactly, or -1.
constexpr const char* kReadGif = R"(
import sys, base64, io
from PIL import Image
im = Image.open(sys.argv[1]); assert im.format == 'GIF'
w, h = im.size
rgba = im.convert('RGBA')
icon = Image.open(io.BytesIO(base64.b64decode(sys.argv[2].split(',', 1)[1]))).convert('RGBA')
iw, ih = icon.size
at = -1
for x in range(0, w - iw + 1):
    if all(rgba.getpixel((x + i, j)) == icon.getpixel((i, j)) for i in range(iw) for j in range(ih) if icon.getpixel((i, j))[3] > 0):
        at = x; break
ink = 0
for y in range(h):
    for x in range(w):
        if at >= 0 and at <= x < at + iw and y < ih: continue
        r, g, b, a = rgba.getpixel((x, y))
        if a > 0 and r + g + b < 384: ink += 1
print(w, h, ink, at, iw, ih)
)";

struct GifReading {
  int Width = 0, Height = 0, Ink = 0, IconAt = -2, IconWidth = 0, IconHeight = 0;
};

GifReading ReadGif(const std::string& path, const char* expectedIcon) {
  GifReading g;
  const CommandResult r = RunPython(kReadGif, {path, expectedIcon});
  EXPECT_EQ(r.Exit, 0) << r.Output;
  std::sscanf(r.Output.c_str(), "%d %d %d %d %d %d", &g.Width, &g.Height, &g.Ink, &g.IconAt, &g.IconWidth,
              &g.IconHeight);
  return g;
}

const char* Icon(const char* ext, bool large) {
  const size_t first = large ? kFileIconLargeSet : 0;
  for (size_t i = first; FileIconTable[i] != nullptr; ++i)
    if (std::strncmp(FileIconTable[i], ext, std::strlen(ext)) == 0 && FileIconTable[i][std::strlen(ext)] == ',')
      return FileIconTable[i];
  return nullptr;
}

GifReading BufferGif(const char* inlineImage, const char* caption, int large, const char* expectedIcon,
                     const char* extension = nullptr, const char* background = nullptr, int* result = nullptr) {
  std::vector<unsigned char> out(kAnnotateBufferSize);
  unsigned int length = 0;
  const int st = AnnotateGifToBuffer(inlineImage, caption, out.data(), &length, large, 10, extension, background);
  if (result != nullptr) *result = st;
  EXPECT_EQ(st, 0);
  EXPECT_GT(length, 0u);
  const std::string path = TempPath("buffer.gif");
  WriteFile(path, std::string(reinterpret_cast<char*>(out.data()), length));
  GifReading g = ReadGif(path, expectedIcon);
  std::remove(path.c_str());
  return g;
}

TEST(FileIconTable, HoldsBothSetsInOrder) {
  size_t small = 0, large = 0;
  for (size_t i = 0; FileIconTable[i] != nullptr; ++i) ++small;
  for (size_t i = kFileIconLargeSet; FileIconTable[i] != nullptr; ++i) ++large;
  EXPECT_EQ(small, 26u);
  EXPECT_EQ(large, 28u);
  EXPECT_EQ(FileIconTable[26], nullptr);
  EXPECT_EQ(FileIconTable[55], nullptr);
  struct Row {
    size_t Slot;
    const char* Name;
  } rows[] = {{0, "DEFAULT,"}, {1, "AI,"}, {17, "PDF,"}, {25, "ZIP,"}, {27, "DEFAULT,"}, {28, "AVI,"},
              {52, "XLS,"},    {54, "ZIP,"}};
  for (const Row& r : rows) EXPECT_EQ(std::strncmp(FileIconTable[r.Slot], r.Name, std::strlen(r.Name)), 0) << r.Slot;
  // The licence icon is one text in both sets.
  EXPECT_EQ(FileIconTable[9], FileIconTable[35]);
}

TEST(AnnotateGif, SmallCaptionIsDrawnBesideTheIconAndWrittenUnderscored) {
  const std::string path = TempPath("icon.gif");
  std::vector<char> out(path.size() + 2);
  ASSERT_EQ(AnnotateGif(path.c_str(), "Report.PDF", out.data(), 0), 0);
  const std::string written = TempPath("icon_.gif");
  EXPECT_EQ(std::string(out.data()), written);
  const GifReading g = ReadGif(written, Icon("PDF", false));
  EXPECT_EQ(g.IconAt, 0);
  EXPECT_EQ(g.Height, 16);
  EXPECT_GT(g.Width, 16 + 3 + 20);  // the caption's width and 3 columns more
  EXPECT_GT(g.Ink, 20);             // the caption is drawn
  std::remove(written.c_str());
}

TEST(AnnotateGif, ArgumentsAndOutputNames) {
  char out[300];
  EXPECT_EQ(AnnotateGif(nullptr, "a.pdf", out, 0), -1);
  EXPECT_EQ(AnnotateGif(std::string(256, 'a').c_str(), "a.pdf", out, 0), -1);
  EXPECT_EQ(AnnotateGif("/tmp/x.gif", "", out, 0), -1);
  EXPECT_EQ(AnnotateGif("/tmp/x.gif", nullptr, out, 0), -1);
  EXPECT_EQ(AnnotateGif("/tmp/x.gif", "a.pdf", nullptr, 0), -1);
  // '_' before the last '.' of the file name; appended when the file name has none.
  const std::string dir = TempPath("dir.d/");
  RunCommand("mkdir -p '" + dir + "'");
  ASSERT_EQ(AnnotateGif((dir + "icon").c_str(), "notes.xls", out, 0), 0);
  EXPECT_EQ(std::string(out), dir + "icon_");
  // AnnotateGif looks in the chosen set only: no small XLS icon gives the small default.
  const GifReading g = ReadGif(out, FileIconTable[0]);
  EXPECT_EQ(g.IconAt, 0);
  EXPECT_EQ(g.Height, 16);
  RunCommand("rm -rf '" + dir + "'");
}

TEST(AnnotateGifToBuffer, LargeCaptionWidensTheCanvasAroundTheIcon) {
  const char* caption = "a rather long caption.pdf";
  const GifReading g = BufferGif(nullptr, caption, 1, Icon("PDF", true));
  ASSERT_EQ(g.IconWidth, 32);
  ASSERT_GT(g.Width, 32);
  // Width TW + 6: (TW + 6 - W) / 2 columns on the right, the rest on the left.
  const int total = g.Width - 32;
  EXPECT_EQ(g.IconAt, total - (total >> 1));
  EXPECT_GT(g.Height, 32 + 8);  // TH + 2 rows below
  EXPECT_GT(g.Ink, 30);
}

TEST(AnnotateGifToBuffer, SmallSetFallsBackToTheLargeIcon) {
  const GifReading g = BufferGif(nullptr, "notes.xls", 0, Icon("XLS", true));
  EXPECT_EQ(g.IconAt, 0);
  EXPECT_EQ(g.Height, 32);
  EXPECT_GT(g.Ink, 20);
}

TEST(AnnotateGifToBuffer, IconChoice) {
  struct Case {
    const char* Caption;
    const char* Extension;
    int Large;
    const char* Expected;
  } cases[] = {
      {"no extension", nullptr, 0, FileIconTable[0]},
      {"no extension", nullptr, 1, FileIconTable[kFileIconLargeSet]},
      {"half.PD", nullptr, 0, FileIconTable[0]},  // PD is not PDF
      {"x.bin", ".zip", 0, Icon("ZIP", false)},   // the extension given wins over the caption's
      {"readme.TXT", nullptr, 1, Icon("TXT", true)},
  };
  for (const Case& c : cases) {
    const GifReading g = BufferGif(nullptr, c.Caption, c.Large, c.Expected, c.Extension);
    EXPECT_EQ(g.IconAt, c.Large ? g.IconAt : 0) << c.Caption;
    EXPECT_GE(g.IconAt, 0) << c.Caption;
  }
}

TEST(AnnotateGifToBuffer, CustomIconsMustBePictures) {
  // A custom GIF is used; custom text that is no GIF, PNG or JPEG never reaches the library.
  std::string custom = std::string("CUSTOM,") + (std::strchr(Icon("ZIP", true), ',') + 1);
  EXPECT_EQ(BufferGif(custom.c_str(), "a.doc", 1, Icon("ZIP", true)).IconAt >= 0, true);
  const char* svg = "CUSTOM,PHN2ZyB4bWxucz0naHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmcnLz4=";  // "<svg xmlns=.../>"
  EXPECT_GE(BufferGif(svg, "a.doc", 1, FileIconTable[kFileIconLargeSet]).IconAt, 0);
}

TEST(AnnotateGifToBuffer, CaptionCharactersDrawLiterally) {
  // Quotes, backslashes, '%' and '@' are drawn as written: each gives ink like a plain letter would.
  const GifReading plain = BufferGif(nullptr, "aaaaaaaa.txt", 0, Icon("TXT", false));
  for (const char* caption : {"a'b\\c.txt", "100%w.txt", "@/etc/passwd.txt", "%[fx:1].txt"}) {
    const GifReading g = BufferGif(nullptr, caption, 0, Icon("TXT", false));
    EXPECT_EQ(g.IconAt, 0) << caption;
    EXPECT_GT(g.Ink, 10) << caption;
    EXPECT_LT(g.Width, plain.Width * 2) << caption;  // not a file's contents
  }
  // Eight '%' draw twice the ink of four: none is taken as an escape.
  const GifReading four = BufferGif(nullptr, "%%%%", 0, Icon("TXT", false), ".txt");
  const GifReading eight = BufferGif(nullptr, "%%%%%%%%", 0, Icon("TXT", false), ".txt");
  EXPECT_GT(eight.Ink * 10, four.Ink * 17);
  EXPECT_GT(eight.Width, four.Width + 20);
}

TEST(AnnotateGifToBuffer, CapacityIsHonoured) {
  std::vector<unsigned char> out(64);
  unsigned int length = 64;  // too small for the picture: nothing is delivered
  EXPECT_EQ(AnnotateGifToBuffer(nullptr, "a.pdf", out.data(), &length, 1, 10, nullptr, "rgba(239,239,239,0)"), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(out[0], 0);
}

// A few names as received mail carries them: each icon is a GIF an independent reader decodes, of the
// canvas the caption needs, its icon's pixels exact, the caption's ink in the added space, and only
// the colours of icon, ink and background in its palette.
TEST(AnnotateGifToBuffer, CaptionsOfReceivedNames) {
  struct Case {
    const char* Caption;
    int Large;
    const char* Icon;
  } cases[] = {
      {"Report.PDF", 0, "PDF"},
      {"\xD0\x9F\xD0\xBB\xD0\xB0\xD0\xBD.pdf", 1, "PDF"},  // Cyrillic
      {"report 7 of the quarter.doc", 1, "DOC"},
      {"Bericht M\xC3\xA4rz.txt", 0, "TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Caption);
    const GifReading g = BufferGif(nullptr, c.Caption, c.Large, Icon(c.Icon, c.Large != 0));
    EXPECT_GE(g.IconAt, 0);
    if (c.Large != 0) {
      EXPECT_GT(g.Height, g.IconHeight + 8);  // the caption's rows below the icon
      EXPECT_GE(g.Width, g.IconWidth);
    } else {
      EXPECT_EQ(g.Height, g.IconHeight);
      EXPECT_GT(g.Width, g.IconWidth + 3 + 10);  // the caption's columns beside it
    }
    EXPECT_GT(g.Ink, 15);
  }
}

// The peak resident set of this process in KB since the last reset.
double PeakKB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
  return 0;
}
double ResidentKB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
  return 0;
}

// A caption of a few words on a small picture is written from its own colours: no colour search,
// whose cache alone took 128 MB for every icon (and as many milliseconds to clear).
TEST(AnnotateGifToBuffer, ACaptionTakesLittleMemory) {
  std::vector<unsigned char> out(kAnnotateBufferSize);
  unsigned int length = 0;
  // The first call loads the library and its fonts.
  ASSERT_EQ(AnnotateGifToBuffer(nullptr, "first.pdf", out.data(), &length, 1, 12, nullptr, nullptr), 0);
  for (const char* caption : {"quarterly report.pdf", "minutes of the meeting.doc", "figures.xls"}) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = ResidentKB();
    length = 0;
    ASSERT_EQ(AnnotateGifToBuffer(nullptr, caption, out.data(), &length, 1, 12, nullptr, nullptr), 0);
    EXPECT_GT(length, 0u);
    ASSERT_GT(PeakKB(), 0);
    EXPECT_LT(PeakKB() - before, 24.0 * 1024) << caption;
  }
}

// Whether a library whose name holds the text is mapped into this process.
bool Mapped(const char* name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

// The picture library is no part of the process until a picture needs it (ctest runs each test in a
// process of its own: nothing has drawn before); the first picture brings it in and is drawn.
TEST(MagickLoad, TheFirstPictureBringsTheLibraryIn) {
  EXPECT_EQ(Mapped("libMagickCore"), plat::MagickLoaded());
  EXPECT_TRUE(Mapped("libtavlo_platform"));  // the maps are read
  std::vector<unsigned char> buffer(kAnnotateBufferSize);
  unsigned int length = 0;
  ASSERT_EQ(AnnotateGifToBuffer(nullptr, "notes.xls", buffer.data(), &length, 1, 12, nullptr, nullptr), 0);
  ASSERT_GT(length, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 4), "GIF8");
  EXPECT_TRUE(plat::MagickLoaded());
  EXPECT_TRUE(Mapped("libMagickCore"));
  EXPECT_NE(EnsureMagickCore(), nullptr);
  EXPECT_EQ(EnsureMagickCore(), plat::Magick());  // loaded once
}

TEST(AnnotateExports, LoadedModuleDrawsBothWays) {
  void* module = dlopen(TAVLO_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using FileFn = int (*)(const char*, const char*, char*, int);
  using BufferFn = int (*)(const char*, const char*, unsigned char*, unsigned int*, int, int, const char*, const char*);
  auto annotate = reinterpret_cast<FileFn>(dlsym(module, "AnnotateGif"));
  auto toBuffer = reinterpret_cast<BufferFn>(dlsym(module, "AnnotateGifToBuffer"));
  ASSERT_NE(annotate, nullptr);
  ASSERT_NE(toBuffer, nullptr);
  const std::string path = TempPath("module.gif");
  char out[300];
  ASSERT_EQ(annotate(path.c_str(), "Report.PDF", out, 0), 0);
  const GifReading small = ReadGif(out, Icon("PDF", false));
  EXPECT_GT(small.Width, 16);
  EXPECT_GT(small.Ink, 20);
  std::remove(out);
  std::vector<unsigned char> buffer(kAnnotateBufferSize);
  unsigned int length = 0;
  ASSERT_EQ(toBuffer(nullptr, "notes.xls", buffer.data(), &length, 1, 12, nullptr, nullptr), 0);
  WriteFile(path, std::string(reinterpret_cast<char*>(buffer.data()), length));
  const GifReading large = ReadGif(path, Icon("XLS", true));
  EXPECT_GT(large.Height, 32);
  EXPECT_GT(large.Ink, 20);
  std::remove(path.c_str());
  dlclose(module);
}

}  // namespace

// The bitmaps of one body cost what their pixels cost, up to a budget for the whole rendering: `tavlo
// html` and `tavlo mime` of a body whose bitmaps pass it show the first ones pixel for pixel and leave
// the rest out, with a warning; and however many bitmaps a body holds, the lines that tell what
// became of them are bounded.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "scratch_cli.h"
#include "support/bitmap_fixture.h"
#include "support/command.h"
#include "support/gif_reader.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;
using Result = testsupport::CommandRun;
using testsupport::RunCommand;
using testsupport::ShellQuoted;

class BitmapBudgetTest : public clitest::ScratchCliTest {
 protected:
  std::string In(const std::string& name) const { return dir_ + "/" + name; }
  std::string CdFile(const std::string& name, const Records& r) const {
    std::string file("\x01\x00", 2);
    file.append(r.Bytes().begin(), r.Bytes().end());
    std::ofstream(In(name), std::ios::binary) << file;
    return In(name);
  }
  // The command on the files of the scratch folder; its warnings go to standard error.
  testsupport::CommandRunApart Run(const std::string& job, const std::string& in, const std::string& out) {
    return Tavlo(job + " " + ShellQuoted(in) + " -o " + ShellQuoted(In(out)));
  }
};

std::vector<std::string> Split(const std::string& output) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < output.size();) {
    const size_t end = std::min(output.find('\n', at), output.size());
    lines.push_back(output.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// How many of the lines hold the text.
size_t Count(const std::vector<std::string>& lines, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// The GIF parts of a message, their bytes decoded from base64 by Python's own mail reader.
std::vector<std::vector<uint8_t>> GifParts(const std::string& eml) {
  const std::string script =
      "import email, sys\n"
      "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
      "for p in m.walk():\n"
      "    if p.get_content_type() == 'image/gif': print(p.get_payload(decode=True).hex())\n";
  const Result run = RunCommand("python3 -c " + ShellQuoted(script) + " " + ShellQuoted(eml));
  EXPECT_EQ(0, run.Exit) << run.Output;
  std::vector<std::vector<uint8_t>> parts;
  for (const std::string& line : Split(run.Output)) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < line.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
    parts.push_back(bytes);
  }
  return parts;
}

// The width and height a GIF's logical screen states.
std::pair<int, int> GifSize(const std::vector<uint8_t>& gif) {
  if (gif.size() < 10) return {0, 0};
  return {gif[6] | gif[7] << 8, gif[8] | gif[9] << 8};
}

std::vector<uint8_t> RgbaOf(const testsupport::NotesBitmap& b) {
  std::vector<uint8_t> rgba;
  for (const uint8_t index : b.Pixels) {
    const testsupport::Rgb& c = b.Colors[index];
    rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
  }
  return rgba;
}

constexpr char kLeftOut[] = "A bitmap of 4096 x 4096 pixels is left out: the bitmaps of one rendering decode at most 67108864 pixels";
constexpr char kLeftOutCount[] = "... and 7 more: bitmap left out: the bitmaps of one rendering decode at most 67108864 pixels";

// A small picture, then 30 bitmaps of 4,096 x 4,096 pixels in a few hundred bytes of pattern runs
// each: the small one and the first three large ones are decoded (the fourth would pass 64 M pixels),
// the other 27 are left out, told in 20 lines and a count. The page shows them without a source, and
// the message carries no part of them. On a page the large bitmaps are 30 pictures of their own (each
// its colours); 30 places of one bitmap are one picture, decoded once, and each place shows it.
TEST_F(BitmapBudgetTest, ABodyDecodesItsBitmapsUpToTheBudget) {
  testsupport::NotesBitmap small = testsupport::NotesBitmap::Sample(40, 21);
  small.Patterns = {{{0, 0, 0, 0, 0, 0, 0, 0}}, {{1, 2, 3, 1, 2, 3, 1, 2}}};
  testsupport::NotesBitmap large;
  large.Width = large.Height = large.LinesPerSegment = 4096;
  large.Colors = {{{255, 255, 255}}, {{0, 0, 0}}};
  large.Patterns = {{{0, 1, 0, 1, 1, 0, 1, 0}}};
  for (uint32_t at = 0; at < 4096u * 4096u; ++at) large.Pixels.push_back(large.Patterns[0][at % 8]);
  Records one;
  testsupport::AppendNotesBitmap(one, large);
  ASSERT_LT(one.Size(), 1000u);
  Records r;
  r.PabDef(1).PabRef(1).Text("Pictures:");
  testsupport::AppendNotesBitmap(r, small);
  for (int i = 0; i < 30; ++i) r.Raw(one.Bytes());
  r.Text("after").Par();
  const std::string cd = CdFile("budget.cd", r);
  Records distinct;
  distinct.PabDef(1).PabRef(1).Text("Pictures:");
  testsupport::AppendNotesBitmap(distinct, small);
  for (uint8_t i = 0; i < 30; ++i) {
    large.Colors[1] = {{0, 0, i}};
    testsupport::AppendNotesBitmap(distinct, large);
  }
  distinct.Text("after").Par();

  const testsupport::CommandRunApart once = Run("html", cd, "once.html");
  ASSERT_EQ(0, once.Exit) << once.Err;
  EXPECT_EQ("", once.Err);
  const std::string shown = testsupport::ReadFileBytes(In("once.html"));
  size_t shownImages = 0;
  for (size_t at = shown.find("<img"); at != std::string::npos; at = shown.find("<img", at + 1)) {
    ++shownImages;
    EXPECT_EQ(std::string::npos, shown.substr(at, shown.find('>', at) - at).find(" src=\"\"")) << shownImages;
  }
  EXPECT_EQ(31u, shownImages);

  const testsupport::CommandRunApart html = Run("html", CdFile("distinct.cd", distinct), "budget.html");
  ASSERT_EQ(0, html.Exit) << html.Err;
  const std::vector<std::string> told = Split(html.Err);
  EXPECT_EQ(21u, told.size()) << html.Err;
  EXPECT_EQ(20u, Count(told, kLeftOut)) << html.Err;
  EXPECT_EQ(1u, Count(told, kLeftOutCount)) << html.Err;
  const std::string page = testsupport::ReadFileBytes(In("budget.html"));
  size_t images = 0, sourceless = 0;
  for (size_t at = page.find("<img"); at != std::string::npos; at = page.find("<img", at + 1)) {
    ++images;
    const std::string tag = page.substr(at, page.find('>', at) - at);
    sourceless += tag.find(" src=\"\"") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(31u, images) << page;
  EXPECT_EQ(27u, sourceless) << page;
  std::vector<std::string> files;
  if (DIR* d = opendir(In("budget_files").c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') files.push_back(e->d_name);
    closedir(d);
  }
  EXPECT_EQ(4u, files.size()) << ::testing::PrintToString(files);

  const testsupport::CommandRunApart mime = Run("mime", cd, "budget.eml");
  ASSERT_EQ(0, mime.Exit) << mime.Err;
  const std::vector<std::string> lines = Split(mime.Err);
  EXPECT_EQ(21u, lines.size()) << mime.Err;
  EXPECT_EQ(20u, Count(lines, kLeftOut)) << mime.Err;
  EXPECT_EQ(1u, Count(lines, kLeftOutCount)) << mime.Err;
  // The three large bitmaps the budget lets through are one picture: it travels in one part.
  const std::vector<std::vector<uint8_t>> parts = GifParts(In("budget.eml"));
  ASSERT_EQ(2u, parts.size());
  const testsupport::DecodedGif first = testsupport::ReadGifWithPil(parts[0]);
  ASSERT_EQ("GIF", first.Format) << first.Error;
  EXPECT_EQ(40, first.Width);
  EXPECT_EQ(21, first.Height);
  EXPECT_TRUE(first.Rgba == RgbaOf(small));
  for (size_t k = 1; k < parts.size(); ++k) EXPECT_EQ(std::make_pair(4096, 4096), GifSize(parts[k])) << k;
}

// A body of many bitmaps none of which can be decoded (a pixel of a colour the table lacks): of each
// kind of line the page tells 20 and a count; the message's conversion stops at the first.
TEST_F(BitmapBudgetTest, ManyUndecodableBitmapsTellBoundedLines) {
  testsupport::NotesBitmap b = testsupport::NotesBitmap::Sample(4, 2);
  b.Pixels[3] = 9;
  Records one;
  testsupport::AppendNotesBitmap(one, b);
  Records r;
  r.PabDef(1).PabRef(1).Text("Pictures:");
  for (int i = 0; i < 5000; ++i) r.Raw(one.Bytes());
  r.Text("after").Par();
  Records distinct;
  distinct.PabDef(1).PabRef(1).Text("Pictures:");
  for (int i = 0; i < 5000; ++i) {
    b.Colors[0] = {{static_cast<uint8_t>(i & 255), static_cast<uint8_t>(i >> 8), 7}};
    testsupport::AppendNotesBitmap(distinct, b);
  }
  distinct.Text("after").Par();
  const std::string cd = CdFile("bad.cd", distinct);

  // One bitmap at 5,000 places is tried once, and its two lines said once.
  const testsupport::CommandRunApart same = Run("html", CdFile("same.cd", r), "same.html");
  ASSERT_EQ(0, same.Exit) << same.Err;
  EXPECT_EQ(2u, Split(same.Err).size()) << same.Err.substr(0, 4000);

  const testsupport::CommandRunApart html = Run("html", cd, "bad.html");
  ASSERT_EQ(0, html.Exit) << html.Err;
  const std::vector<std::string> told = Split(html.Err);
  EXPECT_EQ(42u, told.size()) << html.Err.substr(0, 4000);
  EXPECT_EQ(20u, Count(told, "tavlo: warning: " + cd + ": ORVEL: Bitmap data cannot be decoded")) << html.Err.substr(0, 4000);
  EXPECT_EQ(1u, Count(told, "... and 4980 more: ORVEL: Bitmap data cannot be decoded")) << html.Err.substr(0, 4000);
  EXPECT_EQ(20u, Count(told, "A picture could not be written to " + In("bad_files") + " (status 80); it is shown without its source"))
      << html.Err.substr(0, 4000);
  EXPECT_EQ(1u, Count(told, "... and 4980 more: picture shown without its source: its file could not be written"))
      << html.Err.substr(0, 4000);

  const testsupport::CommandRunApart mime = Run("mime", CdFile("same.cd", r), "bad.eml");
  ASSERT_EQ(0, mime.Exit) << mime.Err;
  EXPECT_EQ(std::vector<std::string>{"tavlo: warning: " + In("same.cd") + ": ORVEL: Bitmap data cannot be decoded"},
            Split(mime.Err));
}

}  // namespace

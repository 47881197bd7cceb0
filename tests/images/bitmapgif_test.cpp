// Notes bitmaps to GIF: bitmaps pasted by the editor's encoder go through the stand-in converter and
// come back, decoded by PIL, with exactly their size and the colour of every pixel, as a file and as
// image records; the converter's refusals reach the caller and the host as messages; the image records
// are cut into segments at 10,240 bytes; the diagnostic decoder writes the decoded indexes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "image_fixture.h"
#include "images/images.h"
#include "platform/bitmapconv.h"
#include "support/bitmap_fixture.h"
#include "support/capture.h"
#include "walk_fixture.h"

using namespace imagetest;
using testsupport::Records;

namespace {

// Prints "width height" and one line of "r,g,b,a" per pixel.
constexpr const char* kPixels = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]); assert im.format == 'GIF'
print(*im.size)
for p in im.convert('RGBA').getdata(): print('%d,%d,%d,%d' % p)
)";

std::string Expected(const TestBitmap& b) {
  std::string out = std::to_string(b.Width) + " " + std::to_string(b.Height) + "\n";
  for (uint8_t index : b.Pixels) {
    const auto& c = b.Colors[index];
    const bool clear = !b.Transparent.empty() && b.Transparent[0] == index;
    char line[32];
    // A transparent pixel is compared by its alpha alone.
    if (clear)
      std::snprintf(line, sizeof line, "*,*,*,0\n");
    else
      std::snprintf(line, sizeof line, "%d,%d,%d,255\n", c[0], c[1], c[2]);
    out += line;
  }
  return out;
}

std::string Decoded(const std::string& path) {
  const CommandResult r = RunPython(kPixels, {path});
  EXPECT_EQ(r.Exit, 0) << r.Output;
  std::string out;
  size_t at = 0;
  bool first = true;
  while (at < r.Output.size()) {
    size_t end = r.Output.find('\n', at);
    std::string line = r.Output.substr(at, end - at);
    if (!first && line.size() > 2 && line.compare(line.size() - 2, 2, ",0") == 0) line = "*,*,*,0";
    out += line + "\n";
    first = false;
    at = end == std::string::npos ? r.Output.size() : end + 1;
  }
  return out;
}

// A picture of pseudo-random pixels in 16 colours, too busy for one segment once it is a GIF.
TestBitmap NoisyBitmap() {
  TestBitmap b;
  b.Width = 180;
  b.Height = 140;
  b.LinesPerSegment = 20;
  for (int i = 0; i < 16; ++i)
    b.Colors.push_back({{static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 15), static_cast<uint8_t>(i * 7)}});
  uint32_t seed = 12345;
  for (int i = 0; i < b.Width * b.Height; ++i) {
    seed = seed * 1103515245u + 12345u;
    b.Pixels.push_back(static_cast<uint8_t>((seed >> 16) & 15));
  }
  return b;
}

class BitmapTest : public WalkTest {};

TEST_F(BitmapTest, FileHoldsEveryPixel) {
  struct Case {
    const char* Name;
    TestBitmap Bitmap;
  };
  TestBitmap transparent = SampleBitmap();
  transparent.Transparent = {2};
  TestBitmap patterned = SampleBitmap(100, 9);
  patterned.Patterns = {{{0, 0, 0, 0, 0, 0, 0, 0}}, {{2, 2, 2, 2, 2, 2, 2, 2}}, {{0, 3, 0, 3, 0, 3, 0, 3}}};
  std::vector<Case> cases = {{"plain", SampleBitmap()}, {"transparent", transparent}, {"patterns", patterned},
                             {"one line per segment", SampleBitmap(7, 3)}};
  cases.back().Bitmap.LinesPerSegment = 1;
  for (const Case& c : cases) {
    NodeChain chain(PasteBitmap(c.Bitmap));
    const std::string path = TempPath("bitmap.gif");
    ASSERT_EQ(ConvertBitmapToGIFFile(session.get(), path.c_str(), chain.At(0)), 0) << c.Name;
    EXPECT_EQ(Decoded(path), Expected(c.Bitmap)) << c.Name;
    std::remove(path.c_str());
  }
  EXPECT_EQ(plat::BitmapConverterCount(), 0u);
}

// The shared fixture writes the editor's records: its bitmap records are those of the paste above, and a
// drawing behind its graphic record converts to exactly the pixels drawn.
TEST_F(BitmapTest, SharedFixtureDrawsWhatTheEditorPastes) {
  Records shared;
  testsupport::AppendBitmapRecords(shared, testsupport::NotesBitmap::Sample());
  EXPECT_EQ(shared.Bytes(), PasteBitmap(SampleBitmap()).Bytes());

  const testsupport::NotesBitmap drawn = testsupport::NotesBitmap::Draw(
      {"..##..", ".#XX#.", "..##.."}, {{'.', {{255, 255, 255}}}, {'#', {{200, 16, 32}}}, {'X', {{0, 0, 255}}}});
  ASSERT_EQ(drawn.Width, 6);
  ASSERT_EQ(drawn.Height, 3);
  Records body;
  body.Text("before");
  testsupport::AppendNotesBitmap(body, drawn);
  NodeChain chain(body);
  ASSERT_EQ(chain.At(1)->Signature, kSigGraphic);
  EXPECT_EQ(plat::GetU16(chain.At(1)->Data + 6), 6 * 15);  // display width in twips
  const std::string path = TempPath("drawn.gif");
  ASSERT_EQ(ConvertBitmapToGIFFile(session.get(), path.c_str(), chain.At(2)), 0);
  EXPECT_EQ(Decoded(path),
            "6 3\n"
            "255,255,255,255\n255,255,255,255\n200,16,32,255\n200,16,32,255\n255,255,255,255\n255,255,255,255\n"
            "255,255,255,255\n200,16,32,255\n0,0,255,255\n0,0,255,255\n200,16,32,255\n255,255,255,255\n"
            "255,255,255,255\n255,255,255,255\n200,16,32,255\n200,16,32,255\n255,255,255,255\n255,255,255,255\n");
  std::remove(path.c_str());

  // An odd width: the lines follow each other without padding, the runs across their ends.
  const testsupport::NotesBitmap odd = testsupport::NotesBitmap::Draw(
      {"#...#", ".#X#.", "X.#.X"}, {{'.', {{255, 255, 255}}}, {'#', {{200, 16, 32}}}, {'X', {{0, 0, 255}}}});
  ASSERT_EQ(odd.Width, 5);
  Records oddBody;
  testsupport::AppendNotesBitmap(oddBody, odd);
  NodeChain oddChain(oddBody);
  const std::string oddPath = TempPath("odd.gif");
  ASSERT_EQ(ConvertBitmapToGIFFile(session.get(), oddPath.c_str(), oddChain.At(1)), 0);
  EXPECT_EQ(Decoded(oddPath),
            "5 3\n"
            "200,16,32,255\n255,255,255,255\n255,255,255,255\n255,255,255,255\n200,16,32,255\n"
            "255,255,255,255\n200,16,32,255\n0,0,255,255\n200,16,32,255\n255,255,255,255\n"
            "0,0,255,255\n255,255,255,255\n200,16,32,255\n255,255,255,255\n0,0,255,255\n");
  std::remove(oddPath.c_str());
  // A character the palette lacks, or a short row, draws nothing.
  EXPECT_EQ(testsupport::NotesBitmap::Draw({"ab"}, {{'a', {{0, 0, 0}}}}).Width, 0);
  EXPECT_EQ(testsupport::NotesBitmap::Draw({"aa", "a"}, {{'a', {{0, 0, 0}}}}).Height, 0);
}

TEST_F(BitmapTest, RecordsHoldTheGifInSegments) {
  const TestBitmap b = NoisyBitmap();
  Records records = PasteBitmap(b);
  records.Text("after");
  NodeChain chain(records);
  ASSERT_EQ(ConvertBitmapToGIFRecords(context.get(), chain.At(0)), 0);
  const std::vector<RecordImage> out = Output();
  ASSERT_GE(out.size(), 3u);  // header and at least two segments
  EXPECT_EQ(out[0].Signature, kSigImageHeader);
  const Bytes gif = SegmentData();
  EXPECT_EQ(plat::GetU16(out[0].Data.data() + 6), kImageTypeGIF);
  EXPECT_EQ(plat::GetU16(out[0].Data.data() + 8), b.Width);
  EXPECT_EQ(plat::GetU16(out[0].Data.data() + 10), b.Height);
  EXPECT_EQ(plat::GetU32(out[0].Data.data() + 12), gif.size());
  EXPECT_EQ(plat::GetU32(out[0].Data.data() + 16), out.size() - 1);
  for (size_t i = 1; i < out.size(); ++i) {
    EXPECT_EQ(out[i].Signature, kSigImageSegment);
    EXPECT_EQ(plat::GetU16(out[i].Data.data() + 6), i + 1 < out.size() ? 10240u : gif.size() % 10240);
  }
  const std::string path = TempPath("records.gif");
  WriteFile(path, std::string(gif.begin(), gif.end()));
  EXPECT_EQ(Decoded(path), Expected(b));
  std::remove(path.c_str());
}

TEST_F(BitmapTest, RefusedAndFailedConversions) {
  testsupport::MessageCapture messages;
  // A stored graphic's stand-in header is refused by both, without a feed.
  Records stored;
  stored.Word(kSigStorageLink, Bytes(20, 0));
  const TestBitmap b = SampleBitmap();
  const Records pasted = PasteBitmap(b);
  for (size_t i = 0; i < pasted.Count(); ++i) stored.Raw(pasted.RecordBytes(i));
  NodeChain linked(stored);
  EXPECT_EQ(ConvertBitmapToGIFRecords(context.get(), linked.At(1)), kRTBadArgument);
  EXPECT_EQ(ConvertBitmapToGIFFile(session.get(), TempPath("x.gif").c_str(), linked.At(1)), kRTBadArgument);
  EXPECT_EQ(ConvertBitmapToGIFRecords(context.get(), linked.At(0)), kRTBadArgument);  // not a header
  EXPECT_EQ(ConvertBitmapToGIFRecords(context.get(), nullptr), kRTBadArgument);
  EXPECT_TRUE(messages.Messages().empty());

  // Header and colour table without segments: fed, not run, nothing written.
  Records noSegment;
  noSegment.Raw(pasted.RecordBytes(0)).Raw(pasted.RecordBytes(1));
  NodeChain bare(noSegment);
  EXPECT_EQ(ConvertBitmapToGIFRecords(context.get(), bare.At(0)), 0);
  EXPECT_TRUE(Output().empty());

  // Two transparent entries: the records conversion stops with a message, the file one goes on.
  TestBitmap twoClear = SampleBitmap();
  twoClear.Transparent = {2, 3};
  NodeChain clear(PasteBitmap(twoClear));
  EXPECT_EQ(ConvertBitmapToGIFRecords(context.get(), clear.At(0)), plat::kErrBitmapTransparency);
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_EQ(messages.Messages()[0], "ORVEL: Bitmap has more than one transparent color");
  EXPECT_EQ(messages.Codes()[0], 6);
  EXPECT_TRUE(Output().empty());
  const std::string path = TempPath("clear.gif");
  EXPECT_EQ(ConvertBitmapToGIFFile(session.get(), path.c_str(), clear.At(0)), 0);
  twoClear.Transparent = {2};
  EXPECT_EQ(Decoded(path), Expected(twoClear));
  std::remove(path.c_str());

  // Run-length data one pixel short is no picture: refused with a message, no file.
  Records shortRuns;
  shortRuns.Raw(pasted.RecordBytes(0)).Raw(pasted.RecordBytes(1));
  Bytes segment(12, 0);
  const Bytes runs = {0xC0 | 39, 0};  // 39 pixels of a 40 x 21 picture
  plat::PutU16(segment.data() + 10, static_cast<uint16_t>(runs.size()));
  segment.insert(segment.end(), runs.begin(), runs.end());
  shortRuns.Long(0x0096, segment);
  NodeChain damaged(shortRuns);
  messages.Clear();
  const std::string none = TempPath("none.gif");
  EXPECT_EQ(ConvertBitmapToGIFFile(session.get(), none.c_str(), damaged.At(0)), plat::kErrBitmapDamaged);
  EXPECT_FALSE(FileExists(none));
  EXPECT_EQ(messages.Messages().size(), 1u);
  EXPECT_EQ(plat::BitmapConverterCount(), 0u);
}

TEST_F(BitmapTest, ImageSegmentsAreCutAt10240Bytes) {
  struct Case {
    uint32_t Size;
    std::vector<uint16_t> DataSizes;
    std::vector<uint32_t> RecordLengths;
  } cases[] = {
      {10240, {10240}, {10250}},
      {10241, {10240, 1}, {10250, 12}},
      {21, {21}, {32}},
  };
  for (const Case& c : cases) {
    SetUp();
    Bytes gif(c.Size, 0x5A);
    std::memcpy(gif.data(), "GIF89a\x2c\x01\x00\x01", 10);  // 300 x 256
    ASSERT_EQ(AppendBitmapOutputRecords(context.get(), gif.data(), c.Size, nullptr), 0);
    const std::vector<RecordImage> out = Output();
    ASSERT_EQ(out.size(), c.DataSizes.size() + 1) << c.Size;
    EXPECT_EQ(plat::GetU16(out[0].Data.data() + 8), 300);
    EXPECT_EQ(plat::GetU16(out[0].Data.data() + 10), 256);
    for (size_t i = 0; i < c.DataSizes.size(); ++i) {
      const Bytes& s = out[i + 1].Data;
      EXPECT_EQ(plat::GetU16(s.data() + 6), c.DataSizes[i]);
      EXPECT_EQ(plat::GetU16(s.data() + 8), c.DataSizes[i] + (c.DataSizes[i] & 1));
      EXPECT_EQ(plat::GetU32(s.data() + 2), c.RecordLengths[i]);
      EXPECT_EQ(s.size(), c.RecordLengths[i]);
    }
    EXPECT_EQ(SegmentData(), gif);
    TearDown();
  }
}

TEST_F(BitmapTest, WriteBitmapOutputReportsFilesItCannotMake) {
  const uint8_t bytes[] = "GIF89a....";
  EXPECT_EQ(WriteBitmapOutput(const_cast<char*>("/nonexistent-dir/x.gif"), bytes, 10, nullptr), kRTBadArgument);
  const std::string path = TempPath("out.gif");
  ASSERT_EQ(WriteBitmapOutput(const_cast<char*>(path.c_str()), bytes, 10, nullptr), 0);
  EXPECT_EQ(ReadFile(path), "GIF89a....");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::remove(path.c_str());
  // A symbolic link planted under the name is not written through: its target keeps its bytes.
  const std::string target = TempPath("target.txt");
  WriteFile(target, "precious");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_NE(WriteBitmapOutput(const_cast<char*>(path.c_str()), bytes, 10, nullptr), 0);
  EXPECT_EQ(ReadFile(target), "precious");
  std::remove(path.c_str());
  std::remove(target.c_str());
}

TEST_F(BitmapTest, DiagnosticDecoderWritesTheIndexes) {
  testsupport::MessageCapture messages;
  TestBitmap b = SampleBitmap(100, 9);
  b.Patterns = {{{0, 0, 0, 0, 0, 0, 0, 0}}, {{2, 2, 2, 2, 2, 2, 2, 2}}, {{0, 3, 0, 3, 0, 3, 0, 3}}};
  NodeChain chain(PasteBitmap(b));
  // The header is followed by the colour table here; the decoder wants a segment next.
  std::vector<uint8_t> buffer(b.Pixels.size());
  EXPECT_EQ(DecodeBitmapToBMP(buffer.data(), buffer.size(), TempPath("d.bmp").c_str(), chain.At(0)), kRTBadArgument);
  Records direct;
  const Records pasted = PasteBitmap(b);
  direct.Raw(pasted.RecordBytes(0));
  for (size_t i = 3; i < pasted.Count(); ++i) direct.Raw(pasted.RecordBytes(i));
  direct.Raw(pasted.RecordBytes(2));  // the pattern table after the segments
  NodeChain ordered(direct);
  const std::string path = TempPath("decoded.bmp");
  ASSERT_EQ(DecodeBitmapToBMP(buffer.data(), buffer.size(), path.c_str(), ordered.At(0)), 0);
  const std::string file = ReadFile(path);
  ASSERT_EQ(file.size(), 20 + b.Pixels.size());
  EXPECT_EQ(file.substr(0, 2), "BM");
  EXPECT_EQ(plat::GetU32(file.data() + 4), 1726u);
  EXPECT_EQ(plat::GetU32(file.data() + 16), 128u);
  EXPECT_EQ(file.substr(20), std::string(b.Pixels.begin(), b.Pixels.end()));
  ASSERT_FALSE(messages.Messages().empty());
  EXPECT_EQ(messages.Messages().back(), "Total length of unencoded data is 900");
  // A buffer too small is never overrun.
  std::vector<uint8_t> small(899);
  EXPECT_EQ(DecodeBitmapToBMP(small.data(), small.size(), path.c_str(), ordered.At(0)), kRTNoMemory);
  std::remove(path.c_str());
}

}  // namespace

// The pixels one scope's bitmaps decode are bounded: bitmaps of 4,096 x 4,096 pixels whose segment
// holds one line of the 4,096 (refused before any decoding, but their pixels counted all the same)
// take the budget of 64 M pixels four at a time; the fifth is left out, told once, and nothing is
// written for it. A scope inside another draws on the outer's budget; a new scope has all of it, and
// without a scope each bitmap is on its own.
TEST_F(BitmapTest, OneScopeDecodesAtMostItsBudgetOfPixels) {
  testsupport::MessageCapture messages;
  TestBitmap line;
  line.Width = 4096;
  line.Height = 1;
  line.Colors = {{{255, 255, 255}}};
  line.Pixels.assign(4096, 0);
  const Records pasted = PasteBitmap(line);
  Bytes header = pasted.RecordBytes(0);
  plat::PutU16(header.data() + 24, 4096);
  Records large;
  large.Raw(header);
  for (size_t i = 1; i < pasted.Count(); ++i) large.Raw(pasted.RecordBytes(i));
  NodeChain chain(large);
  const std::string leftOut =
      "A bitmap of 4096 x 4096 pixels is left out: the bitmaps of one rendering decode at most 67108864 pixels";
  const std::string path = TempPath("large.gif");
  {
    const BitmapBudgetScope budget;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ConvertBitmapToGIFFile(session.get(), path.c_str(), chain.At(0)), plat::kErrBitmapDamaged) << i;
    {
      const BitmapBudgetScope inner;
      EXPECT_EQ(ConvertBitmapToGIFRecords(context.get(), chain.At(0)), plat::kErrBitmapDamaged);
    }
    messages.Clear();
    EXPECT_EQ(ConvertBitmapToGIFRecords(context.get(), chain.At(0)), kRTBitmapLeftOut);
    EXPECT_EQ(ConvertBitmapToGIFFile(session.get(), path.c_str(), chain.At(0)), kRTBitmapLeftOut);
    // A number of its own: 14409 says the rendering was skipped, this one that it went on without the
    // bitmap.
    EXPECT_EQ(ConvertBitmapToGIFFile(session.get(), path.c_str(), chain.At(0)), 14410);
    EXPECT_EQ(messages.Messages(), (std::vector<std::string>{leftOut, leftOut, leftOut}));
    EXPECT_TRUE(Output().empty());
    EXPECT_FALSE(FileExists(path));
  }
  {
    const BitmapBudgetScope fresh;
    EXPECT_EQ(ConvertBitmapToGIFFile(session.get(), path.c_str(), chain.At(0)), plat::kErrBitmapDamaged);
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ConvertBitmapToGIFFile(session.get(), path.c_str(), chain.At(0)), plat::kErrBitmapDamaged) << i;
  EXPECT_EQ(plat::BitmapConverterCount(), 0u);
}

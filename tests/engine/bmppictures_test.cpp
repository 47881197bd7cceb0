// BMP files as pictures without an editor filter: AppendGraphic of a file and a file hotspot's
// "UseGraphic=" embed the GIF the bitmap converter makes of the file; a BMP the converter refuses
// fails the call with its status and leaves the item as it was.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "support/bmp_fixture.h"

namespace edittest {
namespace {

using testsupport::BmpForm;
using testsupport::BmpPicture;

class BmpPictureTest : public EditTest {
 protected:
  std::string WriteBmp(const char* name, const BmpForm& form) {
    const std::string path = ::testing::TempDir() + name;
    const std::vector<uint8_t> bytes = testsupport::WriteBmp(BmpPicture::Sample(13, 5, 6), form);
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, f);
    if (f == nullptr) return path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    written.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& p : written) std::remove(p.c_str());
    EditTest::TearDown();
  }
  // The single picture of the records: a GIF image header of 13 x 5 and segments holding a GIF.
  void ExpectOneGif(const std::vector<Rec>& now) {
    EXPECT_EQ(1u, Count(now, kSigGraphic)) << Show(now);
    const std::vector<Rec> headers = Only(now, kSigImageHeader);
    ASSERT_EQ(1u, headers.size()) << Show(now);
    EXPECT_EQ(1, headers[0].Word(6));  // GIF
    EXPECT_EQ(13, headers[0].Word(8));
    EXPECT_EQ(5, headers[0].Word(10));
    const std::vector<Rec> segments = Only(now, kSigImageSegment);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ("GIF8", std::string(segments[0].Bytes.begin() + 10, segments[0].Bytes.begin() + 14));
    EXPECT_EQ(0u, Count(now, kSigBitmapHeader));
  }
  std::vector<std::string> written;
};

TEST_F(BmpPictureTest, AGraphicFromABmpFileIsItsGif) {
  const struct {
    const char* Name;
    BmpForm Form;
  } cases[] = {{"tavlo_pic8.bmp", {.Bits = 8}}, {"tavlo_pic24.BMP", {.Bits = 24, .TopDown = true}},
               {"tavlo_pic32.bmp", {.Bits = 32, .BitFields = true}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = WriteBmp(c.Name, c.Form);
    Open(Records().Text("before"));
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
    EXPECT_EQ(kRTOk, chunk->AppendGraphic("FILE", path.c_str(), ""));
    EXPECT_EQ(kRTOk, chunk->Status);
    ExpectOneGif(Now());
    EXPECT_EQ("before", AllText(Now()));
  }
}

TEST_F(BmpPictureTest, AFileHotspotShowsABmpAsItsGif) {
  const std::string picture = WriteBmp("tavlo_icon.bmp", {.Bits = 4});
  const std::string attached = WriteBmp("tavlo_report.bmp", {.Bits = 1});
  Open(Records().Text("before"));
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
  EXPECT_EQ(kRTOk, chunk->AppendFileAttachment(attached.c_str(), "report.bmp", 0, ("UseGraphic=" + picture).c_str()));
  EXPECT_EQ(kRTOk, chunk->Status);
  const std::vector<Rec> now = Now();
  EXPECT_EQ(1u, Count(now, kSigHotspotBegin)) << Show(now);
  ExpectOneGif(now);
}

// A compressed BMP, a damaged one and a missing one: the call fails with the converter's (or the
// file's) status, nothing is written, and the item keeps its records.
TEST_F(BmpPictureTest, ARefusedBmpLeavesTheItemAsItWas) {
  std::string damaged = WriteBmp("tavlo_damaged.bmp", {.Bits = 8});
  {
    FILE* f = std::fopen(damaged.c_str(), "r+b");
    ASSERT_NE(nullptr, f);
    std::fseek(f, 22, SEEK_SET);  // the height: more lines than the file holds
    std::fputc(50, f);
    std::fclose(f);
  }
  const struct {
    std::string Path;
    RTStatus Expected;
  } cases[] = {{WriteBmp("tavlo_rle.bmp", {.Bits = 8, .Compression = 1}), plat::kErrBitmapCompressed},
               {damaged, plat::kErrBitmapDamaged},
               {::testing::TempDir() + "tavlo_no_such.bmp", kRTFileOpenFailed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    Open(Records().PabDef(1).PabRef(1).Text("before"));
    const std::vector<Rec> before = Now();
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
    EXPECT_EQ(c.Expected, chunk->AppendGraphic("FILE", c.Path.c_str(), ""));
    EXPECT_EQ(c.Expected, chunk->Status);
    const std::vector<Rec> after = Now();
    ASSERT_EQ(before.size(), after.size()) << Show(after);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].Bytes, after[i].Bytes) << i;
  }
}

}  // namespace
}  // namespace edittest

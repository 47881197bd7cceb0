// Attachment icons refreshed in place: a file hotspot whose icon is a pasted Notes bitmap gets a new
// captioned GIF icon, and no record of the old bitmap stays behind; the icon is the database's custom
// icon for the file's extension ("custom/fileicon/EXT.gif") or the one "FileIcon=" names when the
// database has it, the built-in one otherwise.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "images/images.h"
#include "support/bitmap_fixture.h"
#include "support/bmp_fixture.h"

namespace edittest {
namespace {

using testsupport::NotesBitmap;

class AttachmentIconTest : public EditTest {
 protected:
  // A paragraph with a file hotspot for "a.pdf" whose icon is the bitmap, then "after".
  static Records Body(const NotesBitmap& icon) {
    Records r;
    r.PabDef(1).PabRef(1).Record(kSigV4HotspotBegin, Hotspot(4, 0, std::string("ATT1.PDF\0a.pdf\0", 15)));
    testsupport::AppendNotesBitmap(r, icon);
    r.Record(kSigV4HotspotEnd).Text("after");
    return r;
  }
  RTStatus Refresh(uint16_t large, const char* options) {
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
    const RTStatus st = chunk->RefreshAttachmentIcon(large, options);
    EXPECT_EQ(st, chunk->Status);
    return st;
  }
  // The records hold one icon, a GIF, inside the hotspot, and nothing of a bitmap; its image header.
  static Rec OneGifIcon(const std::vector<Rec>& now) {
    for (const uint16_t s : {kSigBitmapHeader, kSigBitmapSegment, kSigColorTable, kSigPatternTable, kSigTransparentTable})
      EXPECT_EQ(0u, Count(now, s)) << std::hex << s << ": " << Show(now);
    EXPECT_EQ(1u, Count(now, kSigGraphic)) << Show(now);
    EXPECT_EQ(1u, Count(now, kSigV4HotspotBegin));
    EXPECT_EQ(1u, Count(now, kSigV4HotspotEnd));
    EXPECT_EQ("after", AllText(now));
    const std::vector<Rec> headers = Only(now, kSigImageHeader);
    EXPECT_EQ(1u, headers.size()) << Show(now);
    if (headers.empty()) return Rec{0, {}};
    EXPECT_EQ(1, headers[0].Word(6));  // GIF
    const std::vector<Rec> segments = Only(now, kSigImageSegment);
    EXPECT_FALSE(segments.empty());
    if (!segments.empty()) {
      EXPECT_EQ("GIF8", std::string(segments[0].Bytes.begin() + 10, segments[0].Bytes.begin() + 14));
    }
    return headers[0];
  }
};

TEST_F(AttachmentIconTest, ABitmapIconIsReplacedWhole) {
  NotesBitmap clear = NotesBitmap::Sample(20, 12);
  clear.Transparent = {2};
  NotesBitmap patterned = NotesBitmap::Sample(70, 9);
  patterned.Patterns = {{{0, 0, 0, 0, 0, 0, 0, 0}}, {{2, 2, 2, 2, 2, 2, 2, 2}}, {{0, 3, 0, 3, 0, 3, 0, 3}}};
  const struct {
    const char* Name;
    NotesBitmap Icon;
    uint16_t Large;
  } cases[] = {{"transparent", clear, 0}, {"patterns, large set", patterned, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Open(Body(c.Icon));
    ASSERT_EQ(kRTOk, Refresh(c.Large, ""));
    OneGifIcon(Now());
  }
}

// The custom icon, from an image resource of the document's database: the captioned icon keeps the
// custom picture's height (the small set writes the caption beside the picture).
TEST_F(AttachmentIconTest, TheCustomIconOfTheExtensionOrTheOptionIsUsed) {
  constexpr uint16_t kCustomHeight = 23;
  const std::string bmp = ::testing::TempDir() + "tavlo_custom_icon.bmp";
  const std::string gif = ::testing::TempDir() + "tavlo_custom_icon.gif";
  {
    const std::vector<uint8_t> bytes =
        testsupport::WriteBmp(testsupport::BmpPicture::Sample(17, kCustomHeight, 3), {.Bits = 8});
    FILE* f = std::fopen(bmp.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::vector<uint8_t> picture;
    ASSERT_EQ(kRTOk, ConvertBmpFileToGIF(session.get(), bmp.c_str(), &picture));
    f = std::fopen(gif.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(picture.data(), 1, picture.size(), f);
    std::fclose(f);
  }
  const std::string source = "SourceFile='" + gif + "'";
  for (const char* name : {"custom/fileicon/pdf.gif", "Company Icon"}) {
    std::unique_ptr<TavloRTItem> resource(
        session->CreateDesignElement("Image Resource", "", "edit/doc.nsf", name, source.c_str()));
    ASSERT_NE(nullptr, resource) << name;
    ASSERT_EQ(kRTOk, resource->Save()) << name;
  }
  const struct {
    const char* Options;
    bool Custom;
  } cases[] = {{"", true}, {"FileIcon='No Such Icon'", false}, {"FileIcon='Company Icon'", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    Open(Body(NotesBitmap::Sample()));
    ASSERT_EQ(kRTOk, Refresh(0, c.Options));
    const Rec header = OneGifIcon(Now());
    if (c.Custom) {
      EXPECT_EQ(kCustomHeight, header.Word(10));
      EXPECT_GT(header.Word(8), 17);  // the picture and its caption
    } else {
      EXPECT_NE(kCustomHeight, header.Word(10));
    }
  }
  std::remove(bmp.c_str());
  std::remove(gif.c_str());
}

}  // namespace
}  // namespace edittest

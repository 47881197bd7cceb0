// Graphic actions on pictures as the editor stores them: sizes in twips or pixels, the image
// header's own size when the picture is not resized, the format and the ratio, where the picture
// lives, and size changes that stay.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "images/images.h"
#include "platform/bytes.h"
#include "engine/alterrichtext.h"
#include "store/attach.h"
#include "support/notes_fixture.h"
#include "support/bitmap_fixture.h"
#include "support/capture.h"

namespace edittest {
namespace {

using GraphicTest = EditTest;

// A graphic record's bytes behind its 6-byte header.
std::vector<uint8_t> GraphicPayload(uint16_t width, uint16_t height, uint16_t resize, uint8_t flags) {
  std::vector<uint8_t> p(22, 0);
  plat::PutU16(p.data(), width);
  plat::PutU16(p.data() + 2, height);
  plat::PutU16(p.data() + 16, resize);
  p[19] = flags;
  return p;
}
// An image header: type, width, height, data size, segment count.
std::vector<uint8_t> ImageHeader(uint16_t type, uint16_t width, uint16_t height, uint32_t segments) {
  std::vector<uint8_t> p(22, 0);
  plat::PutU16(p.data(), type);
  plat::PutU16(p.data() + 2, width);
  plat::PutU16(p.data() + 4, height);
  plat::PutU32(p.data() + 10, segments);
  return p;
}

Records Picture(uint16_t resize, uint8_t flags, uint16_t type = 1) {
  Records r;
  r.PabDef(1).PabRef(1).Text("before");
  r.Long(0x0099, GraphicPayload(2880, 1440, resize, flags));
  r.Long(0x007D, ImageHeader(type, 200, 100, 1));
  r.Long(0x007C, std::vector<uint8_t>(8, 0));
  r.Text("after");
  return r;
}

TEST_F(GraphicTest, AnswersOfAPicture) {
  struct Case {
    uint16_t Resize;
    uint8_t Flags;
    uint16_t Type;
    uint16_t Code;
    const char* Expected;
    bool Scratch3;
  };
  const Case cases[] = {
      {1, 0, 1, 29, "1.000", true},     // resized: the destination height in inches
      {0, 0, 1, 29, "100", true},       // native size: the image header's pixels
      {1, 1, 1, 29, "1440", true},      // sizes in pixels
      {1, 0, 1, 31, "2.000", true},
      {1, 0, 1, 52, "2.0000", true},    // 200 by 100
      {1, 0, 1, 53, "inches", false},
      {1, 1, 1, 53, "pixels", false},
      {1, 0, 1, 50, "GIF", false},
      {1, 0, 2, 50, "JPEG", false},
      {1, 0, 1, 67, "Inline", false},
      {1, 1, 1, 39, "TRUE", false},
  };
  for (const Case& c : cases) {
    Open(Picture(c.Resize, c.Flags, c.Type));
    session->PropertyText[0] = session->WorkText[0] = '\0';
    ASSERT_EQ(kRTOk, Run("Graphic 1", c.Code));
    EXPECT_STREQ(c.Expected, c.Scratch3 ? session->PropertyText : session->WorkText) << c.Code;
  }
}

TEST_F(GraphicTest, SizeSetStays) {
  Open(Picture(0, 1));
  ASSERT_EQ(kRTOk, Run("Graphic 1", 30, 0, 720));
  ASSERT_EQ(kRTOk, Run("Graphic 1", 29));
  EXPECT_STREQ("0.500", session->PropertyText);
  EXPECT_EQ("beforeafter", AllText(Now()));
}

// ---------------------------------------------------------------------------------------------
// Where a picture lives, exporting it, and the icons of file attachments.

// An image segment holding the bytes.
std::vector<uint8_t> Segment(const std::string& bytes) {
  std::vector<uint8_t> p(4, 0);
  plat::PutU16(p.data(), static_cast<uint16_t>(bytes.size()));
  plat::PutU16(p.data() + 2, static_cast<uint16_t>(bytes.size()));
  return Cat(p, Text(bytes));
}
// A storage link of the type naming the attachment or URL: type, load type, flags, name length.
std::vector<uint8_t> StorageLink(uint16_t type, const std::string& name) {
  std::vector<uint8_t> p(20, 0);
  plat::PutU16(p.data(), type);
  plat::PutU16(p.data() + 6, static_cast<uint16_t>(name.size()));
  return Cat(p, Text(name));
}
// A resource reference (0xFFF6) of a type and class with its flags, naming `name`.
std::vector<uint8_t> ResourceRef(uint16_t type, uint16_t resourceClass, uint32_t flags, const std::string& name) {
  std::vector<uint8_t> p(22, 0);
  plat::PutU32(p.data(), flags);
  plat::PutU16(p.data() + 4, type);
  plat::PutU16(p.data() + 6, resourceClass);
  plat::PutU16(p.data() + 8, static_cast<uint16_t>(name.size()));
  return Cat(p, Text(name));
}

Records PictureThen(uint16_t signature, const std::vector<uint8_t>& payload) {
  Records r;
  r.PabDef(1).PabRef(1).Long(0x0099, GraphicPayload(2880, 1440, 1, 0)).Long(0x007D, ImageHeader(1, 200, 100, 0));
  if (signature != 0) r.Record(signature, payload);
  r.Text("after");
  return r;
}

TEST_F(GraphicTest, StorageNamesWhereThePictureLives) {
  struct Case {
    const char* Name;
    uint16_t Signature;
    std::vector<uint8_t> Payload;
    const char* Expected;
  };
  const Case cases[] = {
      {"attachment", 0xFFC4, StorageLink(1, "IMG1.GIF"), "Storage Link Attachment"},
      {"URL", 0xFFC4, StorageLink(4, "http://example.com/a.gif"), "Storage Link URL"},
      {"other link", 0xFFC4, StorageLink(2, "x"), "Storage Link"},
      {"image resource", 0xFFF6, ResourceRef(3, 19, 0, "logo.gif"), "Image Resource"},
      {"resource formula", 0xFFF6, ResourceRef(3, 19, 1, "@Name"), "Image Resource (formula)"},
      {"other resource", 0xFFF6, ResourceRef(1, 0, 0, "http://x"), "Unknown"},
      {"nothing", 0, {}, "Undetermined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Open(PictureThen(c.Signature, c.Payload));
    session->WorkText[0] = '\0';
    ASSERT_EQ(kRTOk, Run("Graphic 1", 67));
    EXPECT_STREQ(c.Expected, session->WorkText);
  }
}

TEST_F(GraphicTest, StorageMovesThePictureToAnAttachmentAndBack) {
  Records r;
  r.PabDef(1).PabRef(1).Text("before");
  r.Long(0x0099, GraphicPayload(2880, 1440, 1, 0)).Long(0x007D, ImageHeader(1, 200, 100, 1));
  r.Long(0x007C, Segment("GIF89a-bytes"));
  r.Text("after");
  Open(r);
  struct Step {
    const char* Value;
    const char* Storage;
    bool Attached;
  };
  const Step steps[] = {{"STORAGE", "Storage Link Attachment", true}, {"inline", "Inline", false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Value);
    ASSERT_EQ(kRTOk, Run("Graphic 1", 68, 0, 0, step.Value));
    session->WorkText[0] = '\0';
    ASSERT_EQ(kRTOk, Run("Graphic 1", 67));
    EXPECT_STREQ(step.Storage, session->WorkText);
    EXPECT_EQ(step.Attached, plat::ItemIsPresent(note, "$FILE"));
    EXPECT_EQ("beforeafter", AllText(Now()));
    EXPECT_EQ(1u, Count(Now(), 0x0099));
  }
  const std::vector<Rec> segments = Only(Now(), 0x007C);
  ASSERT_EQ(1u, segments.size());
  EXPECT_EQ("GIF89a-bytes", std::string(segments[0].Bytes.begin() + 10, segments[0].Bytes.end()));
}

// The attachments' names left in the note, in order.
std::vector<std::string> AttachmentNames(plat::NoteHandle note) {
  std::vector<std::string> names;
  EXPECT_EQ(kRTOk, ListAttachmentNamesLower(note, &names));
  return names;
}

// The road of an outgoing message brings every picture kept in an attachment back inline. Stepping a
// chunk from "Graphic 1" on, reading and setting each graphic's storage, walked the body three or
// four times a picture; the inline setting over every graphic does it in one walk, with the records,
// the attachments and the statuses of the stepping, a picture whose attachment is gone left as it stood.
TEST_F(GraphicTest, EveryPictureKeptInAnAttachmentComesBackInOneWalk) {
  struct Case {
    const char* Name;
    int Pictures;
    std::vector<int> Stored;
    int Lost;
  };
  const Case cases[] = {
      {"none stored", 3, {}, 0},
      {"some stored", 5, {1, 3, 4}, 0},
      {"one attachment gone", 5, {2, 3, 5}, 3},
      {"all stored", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0},
  };
  // A body of pictures, each behind a line of text, of which those whose numbers are given are kept
  // in attachments ("Graphic", "Graphic0", ... in that order); the attachment of the one numbered
  // `lost` (0: none) is gone.
  auto prepare = [&](const Case& c) {
    Records r;
    r.PabDef(1).PabRef(1);
    for (int i = 1; i <= c.Pictures; ++i) {
      r.Text("line " + std::to_string(i));
      r.Long(0x0099, GraphicPayload(2880, 1440, 1, 0)).Long(0x007D, ImageHeader(1, 200, 100, 1));
      r.Long(0x007C, Segment("GIF89a-" + std::to_string(i)));
    }
    r.Text("end");
    Open(r);
    for (int k : c.Stored) ASSERT_EQ(kRTOk, Run(("Graphic " + std::to_string(k)).c_str(), 68, 0, 0, "storage"));
    if (c.Lost == 0) return;
    const size_t at = std::find(c.Stored.begin(), c.Stored.end(), c.Lost) - c.Stored.begin();
    const std::string name = "Graphic" + (at == 0 ? std::string() : std::to_string(at - 1));
    plat::BlockId file{};
    ASSERT_EQ(kRTOk, FindAttachmentItem(note, name.c_str(), &file, nullptr)) << name;
    ASSERT_EQ(plat::kOK, plat::ItemDeleteAt(note, file));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // As the road stepped before.
    prepare(c);
    {
      std::unique_ptr<TavloRTChunk> graphic(item->DefineChunk("Graphic 1"));
      char storage[513];
      while (graphic->Exists() == 1) {
        std::snprintf(storage, sizeof storage, "Not sure");
        if (graphic->GetPropertyText("GraphicStorage", storage, sizeof storage) > 0 &&
            std::strcmp(storage, "Storage Link Attachment") == 0)
          graphic->SetPropertyText("GraphicStorage", "inline", 0);
        if (graphic->GetNextTarget(1) == 0) break;
      }
    }
    const std::vector<Rec> stepped = Now();
    const std::vector<std::string> steppedFiles = AttachmentNames(note);
    const std::vector<uint8_t> steppedValue = testsupport::ItemValue(note, "Body", 0);

    // In one walk.
    prepare(c);
    std::unique_ptr<TavloRTChunk> graphics(item->DefineChunk("Graphic *"));
    const uint32_t before = AlterWalksBegun();
    graphics->AlterRichText(kActionSetGraphicStorage, 2630, 6, kStorageInlineEach, 0, "inline", nullptr, nullptr,
                            nullptr);
    EXPECT_EQ(1u, AlterWalksBegun() - before);
    EXPECT_EQ(kRTOk, graphics->Status);
    EXPECT_EQ(Show(stepped), Show(Now()));
    EXPECT_EQ(stepped.size(), Now().size());
    for (size_t i = 0; i < stepped.size() && i < Now().size(); ++i) EXPECT_EQ(stepped[i].Bytes, Now()[i].Bytes) << i;
    EXPECT_EQ(steppedFiles, AttachmentNames(note));
    EXPECT_EQ(steppedValue, testsupport::ItemValue(note, "Body", 0));
    EXPECT_EQ(static_cast<size_t>(c.Pictures), Count(Now(), 0x0099));
    EXPECT_EQ(c.Lost != 0 ? 1u : 0u, Count(Now(), kSigStorageLink));
  }
}

// Bringing pictures back inline finds each graphic's attachment through one index of the note's
// attachments that the walk keeps: a body of many pictures kept once (each a picture file, which
// stays) costs walks over the note's items that grow with the pictures, not with their square.
TEST_F(GraphicTest, InliningManyPicturesKeptInAttachmentsWalksTheItemsOnce) {
  uint64_t examined[2] = {};
  const int counts[2] = {25, 200};
  for (int k = 0; k < 2; ++k) {
    Records r;
    r.PabDef(1).PabRef(1);
    for (int i = 0; i < counts[k]; ++i) {
      const std::string name = "p" + std::to_string(i) + ".gif";
      std::vector<uint8_t> link(20 + name.size(), 0);
      plat::PutU16(link.data(), 1);
      plat::PutU16(link.data() + 6, static_cast<uint16_t>(name.size()));
      std::copy(name.begin(), name.end(), link.begin() + 20);
      r.Text("line " + std::to_string(i)).Long(0x0099, GraphicPayload(2880, 1440, 1, 0)).Word(0xFFC4, link);
    }
    r.Text("end");
    Open(r);
    for (int i = 0; i < counts[k]; ++i)
      ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note, "p" + std::to_string(i) + ".gif", "GIF89a picture"));
    std::unique_ptr<TavloRTChunk> graphics(item->DefineChunk("Graphic *"));
    const uint64_t before = plat::ItemsExamined();
    graphics->AlterRichText(kActionSetGraphicStorage, 2630, 6, kStorageInlineEach, 0, "inline", nullptr, nullptr,
                            nullptr);
    examined[k] = plat::ItemsExamined() - before;
    EXPECT_EQ(kRTOk, graphics->Status);
    EXPECT_EQ(static_cast<size_t>(counts[k]), Count(Now(), kSigStorageLink));
    EXPECT_EQ(static_cast<size_t>(counts[k]), AttachmentNames(note).size());
  }
  EXPECT_LE(examined[1], 10 * examined[0]) << examined[0] << " then " << examined[1];
}

TEST_F(GraphicTest, ExportWritesTheImageBytesUnderTheNameGiven) {
  Records r;
  r.PabDef(1).PabRef(1).Long(0x0099, GraphicPayload(2880, 1440, 1, 0)).Long(0x007D, ImageHeader(2, 200, 100, 1));
  r.Long(0x007C, Segment("JPEG-bytes")).Text("after");
  Open(r);
  const std::string path = ::testing::TempDir() + "tavlo_export_test.jpg";
  std::remove(path.c_str());
  ASSERT_EQ(kRTOk, Run("Graphic 1", 2367, 0, 0, path.c_str()));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  char buffer[64] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer, f);
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_EQ("JPEG-bytes", std::string(buffer, n));
}

TEST_F(GraphicTest, RenameAttachmentRebuildsTheHotspotForALongerName) {
  Records r;
  r.PabDef(1).PabRef(1).Record(0xFFAD, Hotspot(4, 0, std::string("ATT1.PDF\0a.pdf\0", 15)));
  r.Long(0x0099, GraphicPayload(2880, 1440, 1, 0)).Long(0x007D, ImageHeader(1, 200, 100, 1));
  r.Long(0x007C, Segment("old icon")).Record(0x00AE).Text("after");
  Open(r);
  const std::string name = "a much longer name.pdf";
  ASSERT_EQ(kRTOk, Run("Everything", 2815, 0, 0, nullptr, name.c_str()));
  const std::vector<Rec> after = Now();
  const std::vector<Rec> begins = Only(after, kSigV4HotspotBegin);
  ASSERT_EQ(1u, begins.size()) << Show(after);
  const Rec& b = begins[0];
  const std::string data = std::string("ATT1.PDF\0", 9) + name + '\0';
  ASSERT_EQ(data.size(), b.Word(10));
  ASSERT_GE(b.Bytes.size(), 12 + data.size());
  EXPECT_EQ(data, std::string(b.Bytes.begin() + 12, b.Bytes.begin() + 12 + data.size()));
  EXPECT_EQ(1u, Count(after, 0x0099)) << Show(after);  // a new icon in place of the old
  for (const Rec& segment : Only(after, 0x007C))
    EXPECT_EQ(std::string::npos, std::string(segment.Bytes.begin(), segment.Bytes.end()).find("old icon"));
  EXPECT_EQ("after", AllText(after));
}

// A GIF or JPEG file for which no editor filter is configured is embedded directly: its image
// header gives the type and the size measured from its bytes, and its segments hold the file. Any
// other picture file still needs a filter.
TEST_F(GraphicTest, APictureFileWithoutAFilterIsEmbedded) {
  std::string jpeg(40, '\x11');
  const char frame[] = {'\xFF', '\xD8', '\xFF', '\xC0', 0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x10};
  std::memcpy(jpeg.data(), frame, sizeof frame);
  struct PictureCase {
    const char* Name;
    std::string Bytes;
    uint16_t Type;
  };
  const PictureCase cases[] = {
      {"tavlo_direct.gif", std::string("GIF89a\x10\0\x08\0rest-of-the-picture", 27), 1},
      {"tavlo_direct.JPG", jpeg, 2},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = ::testing::TempDir() + c.Name;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(c.Bytes.data(), 1, c.Bytes.size(), f);
    std::fclose(f);
    Open(Records().Text("before"));
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
    EXPECT_EQ(kRTOk, chunk->AppendGraphic("FILE", path.c_str(), ""));
    EXPECT_EQ(kRTOk, chunk->Status);
    const std::vector<Rec> now = Now();
    EXPECT_EQ(1u, Count(now, 0x0099)) << Show(now);
    const std::vector<Rec> headers = Only(now, 0x007D);
    ASSERT_EQ(1u, headers.size()) << Show(now);
    EXPECT_EQ(c.Type, headers[0].Word(6));
    EXPECT_EQ(16, headers[0].Word(8));
    EXPECT_EQ(8, headers[0].Word(10));
    const std::vector<Rec> segments = Only(now, 0x007C);
    ASSERT_EQ(1u, segments.size());
    EXPECT_EQ(c.Bytes, std::string(segments[0].Bytes.begin() + 10, segments[0].Bytes.begin() + 10 + c.Bytes.size()));
    std::remove(path.c_str());
  }
  // A bitmap of another format, without a filter: refused, nothing written.
  const std::string tiff = ::testing::TempDir() + "tavlo_direct.tif";
  FILE* f = std::fopen(tiff.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fputs("II*\0", f);
  std::fclose(f);
  Open(Records().Text("before"));
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
  EXPECT_EQ(kRTBadArgument, chunk->AppendGraphic("FILE", tiff.c_str(), ""));
  EXPECT_EQ(0u, Count(Now(), 0x0099));
  std::remove(tiff.c_str());
}

// ConvertBitmaps (2807) on a pasted Notes bitmap: the bitmap becomes a GIF picture of its size, the
// text around it stays.
TEST_F(GraphicTest, ConvertBitmapsTurnsANotesBitmapIntoAGIF) {
  const testsupport::NotesBitmap bitmap =
      testsupport::NotesBitmap::Draw({"..##..", ".#XX#.", "..##.."},
                                     {{'.', {255, 255, 255}}, {'#', {200, 16, 32}}, {'X', {0, 0, 255}}});
  ASSERT_EQ(6, bitmap.Width);
  Records r;
  r.PabDef(1).PabRef(1).Text("before");
  testsupport::AppendNotesBitmap(r, bitmap);
  r.Text("after");
  Open(r);
  ASSERT_EQ(1u, Count(Now(), 0x0095));
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
  chunk->ConvertBitmaps("");
  EXPECT_EQ(kRTOk, chunk->Status);
  const std::vector<Rec> now = Now();
  EXPECT_EQ(0u, Count(now, 0x0095)) << Show(now);
  EXPECT_EQ(0u, Count(now, 0x0096));
  const std::vector<Rec> headers = Only(now, 0x007D);
  ASSERT_EQ(1u, headers.size()) << Show(now);
  EXPECT_EQ(1, headers[0].Word(6));  // GIF
  EXPECT_EQ(6, headers[0].Word(8));
  EXPECT_EQ(3, headers[0].Word(10));
  const std::vector<Rec> segments = Only(now, 0x007C);
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ("GIF8", std::string(segments[0].Bytes.begin() + 10, segments[0].Bytes.begin() + 14));
  EXPECT_EQ("beforeafter", AllText(now));
}

// Spends pixels of the budget open on the thread: a bitmap of 4,096 x `height` pixels whose one segment
// holds a single line, which the converter refuses before decoding, costs its pixels all the same.
void SpendPixels(LSXLsiSession* session, uint16_t height) {
  testsupport::NotesBitmap line;
  line.Width = 4096;
  line.Height = 1;
  line.Colors = {{{255, 255, 255}}};
  line.Pixels.assign(4096, 0);
  Records r;
  testsupport::AppendBitmapRecords(r, line);
  std::vector<uint8_t> header = r.RecordBytes(0), segment = r.RecordBytes(r.Count() - 1);
  plat::PutU16(header.data() + 24, height);
  CDRecordNode h, s;
  h.Signature = 0x0095;
  h.Data = header.data();
  h.Length = static_cast<uint32_t>(header.size());
  s.Signature = 0x0096;
  s.Data = segment.data();
  s.Length = static_cast<uint32_t>(segment.size());
  h.Next = &s;
  s.Prev = &h;
  EXPECT_EQ(plat::kErrBitmapDamaged, ConvertBitmapToGIFFile(session, "/nonexistent/spent.gif", &h));
}

// The walk of ConvertBitmaps draws on the budget of the scope around it (here all but 4,096 pixels
// spent): the first bitmap, of 4,096 pixels, becomes a GIF; the second, past the budget, stays in the
// body as it was, its colour table and segments with it, with one warning line, and the walk goes on.
TEST_F(GraphicTest, ConvertBitmapsLeavesABitmapPastTheBudgetAsItIs) {
  const testsupport::NotesBitmap fits = testsupport::NotesBitmap::Sample(64, 64);
  const testsupport::NotesBitmap past = testsupport::NotesBitmap::Sample(6, 3);
  Records kept;
  testsupport::AppendBitmapRecords(kept, past);
  Records r;
  r.PabDef(1).PabRef(1).Text("before");
  testsupport::AppendNotesBitmap(r, fits);
  r.Text("middle");
  testsupport::AppendNotesBitmap(r, past);
  r.Text("after");
  Open(r);
  testsupport::MessageCapture messages;
  const BitmapBudgetScope budget;
  for (const uint16_t height : {4096, 4096, 4096, 4095}) SpendPixels(session.get(), height);
  messages.Clear();
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
  chunk->ConvertBitmaps("");
  EXPECT_EQ(kRTOk, chunk->Status);
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{"A bitmap of 6 x 3 pixels is left out: the bitmaps of one "
                                                          "rendering decode at most 67108864 pixels"});
  const std::vector<Rec> now = Now();
  EXPECT_EQ(1u, Count(now, 0x007D)) << Show(now);
  std::vector<std::vector<uint8_t>> bitmap;
  for (const Rec& rec : now)
    if (rec.Signature == 0x0095 || rec.Signature == 0x0096 || rec.Signature == 0x0097) bitmap.push_back(rec.Bytes);
  std::vector<std::vector<uint8_t>> given;
  for (size_t i = 0; i < kept.Count(); ++i) given.push_back(kept.RecordBytes(i));
  EXPECT_EQ(given, bitmap);
  EXPECT_EQ("beforemiddleafter", AllText(now));
}

}  // namespace
}  // namespace edittest

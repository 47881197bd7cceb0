// Graphic export and image resources: pictures found in a run of records are written as files (a
// pasted bitmap comes back with every pixel, through its GIF records too), image resources are made
// from a graphic with their records cut between records into "$ImageData" items of at most 49,022
// bytes, and read back as files and as base64 text behind a prefix.
#include <gtest/gtest.h>

#include <string>

#include "image_fixture.h"
#include "images/images.h"
#include "store/rtitem.h"
#include "platform/notesdb.h"
#include "store/base64.h"
#include "store/hooks.h"
#include "store/pool.h"
#include "support/notes_fixture.h"
#include "walk_fixture.h"

using namespace imagetest;
using testsupport::Records;

namespace {

// Builds a record payload of `size` zero bytes and writes each pair as a 16-bit little-endian word
// at its offset. Values are cut to 16 bits and offsets aren't checked, so a pair must satisfy
// offset + 2 <= size. Offsets count from the payload, and the 6-byte record header comes before
// it: payload offset 16 is record offset 22.
Bytes Payload(std::initializer_list<std::pair<size_t, uint32_t>> words16, size_t size) {
  Bytes p(size, 0);
  for (auto [at, v] : words16) plat::PutU16(p.data() + at, static_cast<uint16_t>(v));
  return p;
}

// Graphic, image header and segments carrying `bytes`.
Records PictureOf(const Bytes& bytes, uint16_t width = 30, uint16_t height = 20) {
  Records r;
  Bytes graphic = Payload({{0, 999}, {2, 888}, {16, 1}}, 22);  // destination size and resize flag set
  graphic[18] = 2;
  r.Long(0x0099, graphic);
  Bytes header = Payload({{0, 1}, {2, width}, {4, height}}, 22);
  // The byte total is a 32-bit field, so it can't go through Payload, which writes 16-bit words.
  plat::PutU32(header.data() + 6, static_cast<uint32_t>(bytes.size()));
  // Segment count, rounded up: 25,000 bytes give (25,000 + 10,239) / 10,240 = 3, which matches the
  // 10,240, 10,240 and 4,520 bytes the loop below cuts.
  plat::PutU32(header.data() + 10, static_cast<uint32_t>((bytes.size() + 10239) / 10240));
  r.Long(0x007D, header);
  for (size_t at = 0; at < bytes.size(); at += 10240) {
    const size_t n = std::min<size_t>(10240, bytes.size() - at);
    // The first word is the real data size, the second the size with padding to an even length: 5
    // bytes of data would give 5 and 6. A reader has to take the first, or the pad byte ends up in
    // the picture.
    Bytes seg = Payload({{0, static_cast<uint32_t>(n)}, {2, static_cast<uint32_t>(n + (n & 1))}}, 4);
    seg.insert(seg.end(), bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
    if (n & 1) seg.push_back(0);
    r.Long(0x007C, seg);
  }
  return r;
}

Bytes Distinct(size_t n) {
  Bytes b(n);
  // The factor 131 is odd, so the low byte takes all 256 values within a block of 256, and the
  // block number is mixed in so that neighbouring blocks differ: byte 0 is 0, byte 256 is 1. A
  // lost, repeated or swapped piece therefore shows up in a comparison.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131) ^ (i >> 8));
  return b;
}

class ExportTest : public WalkTest {};

TEST_F(ExportTest, GraphicFilesFromRuns) {
  const Bytes bytes = Distinct(25000);
  Records before;
  // Node 0 is the text and node 1 the BEGIN record. Export from node 1 has to pass over BEGIN and
  // the graphic to reach the image header, while export from node 0 meets text first and is
  // refused.
  before.Text("x").Begin(0x0099);
  const Records picture = PictureOf(bytes);
  for (size_t i = 0; i < picture.Count(); ++i) before.Raw(picture.RecordBytes(i));
  NodeChain chain(before);
  const std::string path = TempPath("export.bin");
  ASSERT_EQ(ExportGraphicToFile(session.get(), path.c_str(), chain.At(1)), 0);
  EXPECT_EQ(ReadFile(path), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(ExportGraphicToFile(session.get(), path.c_str(), chain.At(0)), kRTBadArgument);  // text first

  // Each run breaks the expected order at another place. In the picture's records index 0 is the
  // graphic, 1 the image header and 2 the first segment, so the first case is a complete image
  // that is refused just because a paragraph precedes it.
  struct Case {
    const char* Name;
    Records Run;
  } refused[] = {
      {"after a paragraph", Records().Par().Raw(picture.RecordBytes(1)).Raw(picture.RecordBytes(2))},
      {"bitmap header alone", Records().BitmapHeader()},
      {"header without segment", Records().Raw(picture.RecordBytes(1)).Text("t")},
      {"no picture", Records().Graphic()},
  };
  for (const Case& c : refused) {
    NodeChain refusedChain(c.Run);
    EXPECT_EQ(ExportGraphicToFile(session.get(), path.c_str(), refusedChain.At(0)), kRTBadArgument) << c.Name;
  }
  // The chain is the one exported successfully above, so the refusal can come only from the path.
  EXPECT_EQ(ExportGraphicToFile(session.get(), "/nonexistent-dir/x", chain.At(1)), kRTBadArgument);
  std::remove(path.c_str());
}

TEST_F(ExportTest, PastedBitmapComesBackThroughItsGifRecords) {
  // 17 lines at 8 lines per segment make three bitmap segments of 8, 8 and 1 lines, so the short
  // last segment is covered, and the odd width of 33 would reveal padded scan lines.
  const TestBitmap b = SampleBitmap(33, 17);
  NodeChain pasted(PasteBitmap(b));
  // Straight from the bitmap, and from the image records the conversion writes.
  const std::string direct = TempPath("direct.gif");
  ASSERT_EQ(ExportGraphicToFile(session.get(), direct.c_str(), pasted.At(0)), 0);
  ASSERT_EQ(ConvertBitmapToGIFRecords(context.get(), pasted.At(0)), 0);
  // The conversion appends its records to the item's output list through the context's writer. The
  // list belongs to the item, so it is only read here, from its first record on.
  CDRecordList_Info* out = item->State->OutputList;
  const std::string viaRecords = TempPath("records.gif");
  ASSERT_EQ(ExportGraphicToFile(session.get(), viaRecords.c_str(), NextCDRecord(out, nullptr)), 0);
  // Both files are converted to RGB before printing, so the comparison doesn't depend on how a GIF
  // orders its colour table.
  const char* script = R"(
import sys
from PIL import Image
for path in sys.argv[1:]:
    im = Image.open(path).convert('RGB')
    print(im.size, bytes(b for p in im.getdata() for b in p).hex())
)";
  const CommandResult r = RunPython(script, {direct, viaRecords});
  ASSERT_EQ(r.Exit, 0) << r.Output;
  std::string hex;
  char two[3];
  // Expected pixels are looked up through the colour table, three bytes of two hex digits each: 33
  // x 17 x 6 = 3,366 digits.
  for (uint8_t index : b.Pixels)
    for (uint8_t c : b.Colors[index]) {
      std::snprintf(two, sizeof two, "%02x", c);
      hex += two;
    }
  const std::string line = "(33, 17) " + hex + "\n";
  EXPECT_EQ(r.Output, line + line);
  std::remove(direct.c_str());
  std::remove(viaRecords.c_str());
}

class ResourceTest : public WalkTest {
 protected:
  // The database has to be made after the base SetUp, because that one resets the platform.
  // TearDown goes the other way round and drops the database before the platform is reset again.
  void SetUp() override {
    WalkTest::SetUp();
    database = std::make_unique<testsupport::NotesDb>();
  }
  void TearDown() override {
    database.reset();
    WalkTest::TearDown();
  }
  std::unique_ptr<testsupport::NotesDb> database;
  testsupport::NotesDb& db() { return *database; }
};

TEST_F(ResourceTest, ResourceItemsAreCutBetweenRecords) {
  const Bytes bytes = Distinct(100000);
  NodeChain chain(PictureOf(bytes));
  // Static, because a lambda assigned to a plain function pointer can't capture locals.
  static uint32_t refreshed = 0;
  // The hook table is shared by the whole process, so the previous entry is kept and put back
  // after the call.
  const auto engineRefresh = LayerHooks.RefreshDesignCollection;
  LayerHooks.RefreshDesignCollection = [](uint32_t database) -> RTStatus {
    refreshed = database;
    return kRTNotAvailable;  // its status is not used
  };
  ASSERT_EQ(CreateImageResourceNote("logo.gif", chain.At(0), db().Handle(), false), 0);
  LayerHooks.RefreshDesignCollection = engineRefresh;
  EXPECT_EQ(refreshed, db().Handle());
  plat::NoteId id = 0;
  ASSERT_EQ(plat::DesignFindByName(db().Handle(), "logo.gif", plat::kNoteClassForm, "+i", &id), 0);
  plat::NoteHandle note = db().Open(id);
  char flags[32];
  ASSERT_EQ(plat::ItemGetText(note, "$Flags", flags, sizeof flags, nullptr), 0);
  EXPECT_STREQ(flags, "34CiQP");
  double wide = 0;
  ASSERT_EQ(plat::ItemGetNumber(note, "$ImagesWide", &wide), 0);
  EXPECT_EQ(wide, 1);
  const auto values = testsupport::InstanceValues(note, "$ImageData");
  // The graphic and image header take 28 bytes each and a full segment record 10,250. Four
  // segments bring the first item to 41,056 bytes, and a fifth would make 51,306, over the limit.
  // The ten segments therefore fall into items of 4, 4 and 2.
  ASSERT_EQ(values.size(), 3u);
  Bytes joined;
  for (const auto& v : values) {
    // Each value starts with a 2-byte type word that isn't part of the records, so it is left out
    // of the size and of the joined bytes.
    EXPECT_LE(v.size() - 2, 49022u);
    EXPECT_EQ(plat::GetU16(v.data()), plat::kTypeRichText);
    joined.insert(joined.end(), v.begin() + 2, v.end());
  }
  // The records, whole and in order, with the graphic's destination size and resize flag cleared.
  Records expected = PictureOf(bytes);
  Bytes want = expected.Bytes();
  // Offsets here include the 6-byte record header: 6, 8 and 22 are payload offsets 0, 2 and 16 as
  // PictureOf fills them. The byte it sets at payload offset 18 isn't cleared, so it has to
  // survive.
  plat::PutU16(want.data() + 6, 0);
  plat::PutU16(want.data() + 8, 0);
  plat::PutU16(want.data() + 22, 0);
  EXPECT_EQ(joined, want);
  plat::NoteClose(note);

  // Back out as a file and as base64.
  const std::string path = TempPath("resource.bin");
  ASSERT_EQ(ExportImageResourceToFile(session.get(), "", db().Path().c_str(), "logo.gif", path.c_str()), 0);
  EXPECT_EQ(ReadFile(path), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(ExportImageResourceToFile(session.get(), "", db().Path().c_str(), "absent.gif", path.c_str()), kRTBadArgument);
  std::remove(path.c_str());
}

TEST_F(ResourceTest, ExistingResourceStaysUnlessReplaced) {
  // The two pictures differ in size, so the length of the base64 text tells which one is stored.
  NodeChain first(PictureOf(Distinct(50)));
  NodeChain second(PictureOf(Distinct(70)));
  ASSERT_EQ(CreateImageResourceNote("pic", first.At(0), db().Handle(), false), 0);
  plat::NoteId id = 0;
  ASSERT_EQ(plat::DesignFindByName(db().Handle(), "pic", plat::kNoteClassForm, "+i", &id), 0);
  // The name matches in another case. Without the replace argument the call still reports success,
  // but the id and the 50-byte picture stay as they were.
  EXPECT_EQ(CreateImageResourceNote("PIC", second.At(0), db().Handle(), false), 0);
  plat::NoteId same = 0;
  ASSERT_EQ(plat::DesignFindByName(db().Handle(), "pic", plat::kNoteClassForm, "+i", &same), 0);
  EXPECT_EQ(same, id);
  uint32_t length = 0;
  char* text = GetImageResourceBase64(session.get(), db().Handle(), "pic", &length, nullptr, 0, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, Base64TextLength(50, 0, 0));
  // The text belongs to the caller and goes back to the session's pool, before the pointer is used
  // for the next result.
  FreePoolMemory(session.get(), text);
  ASSERT_EQ(CreateImageResourceNote("pic", second.At(0), db().Handle(), true), 0);
  text = GetImageResourceBase64(session.get(), db().Handle(), "pic", &length, nullptr, 0, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, Base64TextLength(70, 0, 0));
  FreePoolMemory(session.get(), text);
  // Not a graphic followed by an image header and a segment.
  NodeChain refused(Records().Graphic().Text("x"));
  EXPECT_EQ(CreateImageResourceNote("other", refused.At(0), db().Handle(), false), kRTBadArgument);
}

TEST_F(ResourceTest, Base64BehindAPrefix) {
  const Bytes bytes = Distinct(300);
  NodeChain chain(PictureOf(bytes));
  ASSERT_EQ(CreateImageResourceNote("icon", chain.At(0), db().Handle(), false), 0);
  uint32_t length = 0;
  char* text = GetImageResourceBase64(session.get(), db().Handle(), "icon", &length, "CUSTOM,", 1, 0);
  ASSERT_NE(text, nullptr);
  std::vector<char> expected(Base64TextLength(bytes.size(), 1, 0) + 1);
  // The encoder takes a 16-bit byte count, which the 300 bytes here fit.
  Base64EncodeBuffer(expected.data(), expected.size(), bytes.data(), static_cast<uint16_t>(bytes.size()), 1, 0);
  EXPECT_EQ(std::string(text), "CUSTOM," + std::string(expected.data()));
  // The reported length covers the base64 part alone, not the prefix, though the returned text
  // holds both.
  EXPECT_EQ(length, std::strlen(expected.data()));
  FreePoolMemory(session.get(), text);
  // The longest accepted prefix is 511 characters: 512 gives null, and 511 below gives a text.
  // That second call also shows that the length pointer may be null.
  EXPECT_EQ(GetImageResourceBase64(session.get(), db().Handle(), "icon", &length, std::string(512, 'p').c_str(), 1, 0),
            nullptr);
  EXPECT_NE((text = GetImageResourceBase64(session.get(), db().Handle(), "icon", nullptr, std::string(511, 'p').c_str(), 1, 1)),
            nullptr);
  FreePoolMemory(session.get(), text);
  EXPECT_EQ(GetImageResourceBase64(session.get(), db().Handle(), "absent", &length, nullptr, 1, 0), nullptr);
  // A zero database handle gives null, just as an unknown name does.
  EXPECT_EQ(GetImageResourceBase64(session.get(), 0, "icon", &length, nullptr, 1, 0), nullptr);
}

TEST(WriteBytes, WritesOrRefuses) {
  const std::string path = TempPath("bytes.bin");
  ASSERT_EQ(WriteBytesToFile(path.c_str(), "abc", 3), 0);
  EXPECT_EQ(ReadFile(path), "abc");
  EXPECT_EQ(WriteBytesToFile("/nonexistent-dir/f", "abc", 3), kRTBadArgument);
  std::remove(path.c_str());
}

}  // namespace

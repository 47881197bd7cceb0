// Graphics kept as file objects: a picture's records go into an attachment and come back, record for
// record, whatever size the stream's pieces have (3, 14, 4,096 bytes) and when the object needs more
// than one segment; names are chosen without clashing; damaged objects are refused with 257 and keep
// their attachment; the picture's size is read from whichever record carries it.
#include <gtest/gtest.h>

#include <string>

#include "images/images.h"
#include "platform/notesdb.h"
#include "store/attach.h"
#include "support/notes_fixture.h"
#include "walk_fixture.h"

using namespace imagetest;
using testsupport::Records;

namespace {

// Offsets are within the payload: type at 0, width at 2, height at 4, 32-bit data size at 6 and
// segment count at 10. The count is rounded up, so 81,920 bytes give 8 and 12 bytes give 1.
Bytes ImageHeaderPayload(uint16_t type, uint16_t width, uint16_t height, uint32_t size) {
  Bytes p(22, 0);
  plat::PutU16(p.data(), type);
  plat::PutU16(p.data() + 2, width);
  plat::PutU16(p.data() + 4, height);
  plat::PutU32(p.data() + 6, size);
  plat::PutU32(p.data() + 10, (size + 10239) / 10240);
  return p;
}

// Writes the real size, then the size rounded up to even, then the data with a zero pad byte if
// its size is odd. Both sizes are 16-bit words, so the data has to stay below 65,535 bytes.
Bytes SegmentPayload(const Bytes& data) {
  Bytes p(4, 0);
  plat::PutU16(p.data(), static_cast<uint16_t>(data.size()));
  plat::PutU16(p.data() + 2, static_cast<uint16_t>(data.size() + (data.size() & 1)));
  p.insert(p.end(), data.begin(), data.end());
  if (data.size() & 1) p.push_back(0);
  return p;
}

// BEGIN, graphic, image header and `segments` full segments of distinct bytes, END.
Records Picture(int segments, uint16_t width = 64, uint16_t height = 48) {
  Records r;
  r.Begin(0x0099).Graphic();
  r.Long(0x007D, ImageHeaderPayload(1, width, height, static_cast<uint32_t>(segments) * 10240));
  for (int s = 0; s < segments; ++s) {
    Bytes data(10240);
    // Segment s starts with the value s * 7, so segments restored in the wrong order don't compare
    // equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + s * 7);
    r.Long(0x007C, SegmentPayload(data));
  }
  r.End(0x0099);
  // The result has `segments` + 4 records, so Picture(1) ends at index 4 and Picture(8) at index
  // 11. Tests pass these indexes as the last record to store.
  return r;
}

class GraphicStoreTest : public WalkTest {
 protected:
  void SetUp() override {
    WalkTest::SetUp();
    db = std::make_unique<testsupport::NotesDb>();
    ASSERT_EQ(plat::NoteCreate(db->Handle(), &note), 0);
    // Storing and restoring find the note through the context, so it has to be set before either
    // is called.
    context->noteHandle = note;
  }
  void TearDown() override {
    // The piece size is a platform-wide setting, so it is put back for the tests that follow.
    plat::SetExtractPieceSize(0);
    db.reset();
    WalkTest::TearDown();
  }
  // The object of an attachment, read back whole.
  Bytes Object(const char* name) {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. The buffer comes from the platform heap and is copied before it is freed.
    EXPECT_EQ(ReadAttachment(note, name, &bytes, &size), 0);
    Bytes out(bytes, bytes + size);
    plat::HeapFree(bytes);
    return out;
  }
  void Attach(const std::string& name, const Bytes& bytes) {
    ASSERT_EQ(plat::AttachBytes(note, name, bytes.data(), static_cast<uint32_t>(bytes.size()), plat::kNoTime,
                                plat::kNoTime),
              0);
  }

  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
};

TEST_F(GraphicStoreTest, ObjectLayoutOfOneSegment) {
  Records r;
  r.Graphic().Long(0x007D, ImageHeaderPayload(1, 10, 20, 10240)).Long(0x007C, SegmentPayload(Bytes(10240, 7)));
  NodeChain chain(r);
  // The last node is included in the range: nodes 0 to 2 are the graphic, the image header and the
  // segment.
  ASSERT_EQ(StoreGraphicAsAttachment(context.get(), chain.At(0), chain.At(2)), 0);
  const Bytes object = Object("Graphic");
  // The records take 28 + 28 + 10,250 = 10,306 bytes. A leading word makes the segment 10,308, and
  // the segment count and the one length entry add 2 bytes each: 10,312.
  ASSERT_EQ(object.size(), 10312u);
  EXPECT_EQ(plat::GetU16(object.data()), 1);
  EXPECT_EQ(plat::GetU16(object.data() + 2), 10308);
  EXPECT_EQ(plat::GetU16(object.data() + 4), 1);
  EXPECT_EQ(Bytes(object.begin() + 6, object.end()), r.Bytes());
  plat::FileObject file{};
  ASSERT_EQ(FindAttachmentItem(note, "Graphic", nullptr, &file), 0);
  EXPECT_EQ(file.HostType, 0x0800);
  EXPECT_EQ(file.FileSize, 10312u);
  // In the rich text: the graphic, the link and a bitmap header sized from the image header.
  const std::vector<RecordImage> out = Output();
  ASSERT_EQ(OutputSignatures(), (std::vector<CDRecordSignature>{0x0099, 0xFFC4, 0x0095}));
  EXPECT_EQ(out[1].Data.size(), 24u + 8u);  // "Graphic" and the pad byte
  // The stated length is 24 + 7 = 31, without the pad byte, although the record occupies 32 bytes.
  EXPECT_EQ(plat::GetU16(out[1].Data.data() + 2), 31);
  EXPECT_EQ(plat::GetU16(out[1].Data.data() + 4), 1);
  EXPECT_EQ(plat::GetU16(out[1].Data.data() + 10), 7);
  EXPECT_EQ(std::string(out[1].Data.begin() + 24, out[1].Data.begin() + 31), "Graphic");
  EXPECT_EQ(plat::GetU16(out[2].Data.data() + 22), 10);
  EXPECT_EQ(plat::GetU16(out[2].Data.data() + 24), 20);
}

TEST_F(GraphicStoreTest, StoreAndRestoreInAnyPieceSize) {
  // With pieces of 3 bytes even a 6-byte record header arrives in parts, so the reader has to
  // carry unfinished records from one piece to the next.
  for (uint32_t piece : {3u, 14u, 4096u}) {
    // Every round starts with a new platform, session and note, so the name "Graphic" is free
    // again and the output list is empty. The piece size is set afterwards because SetUp resets
    // the platform.
    SetUp();
    plat::SetExtractPieceSize(piece);
    const Records picture = Picture(8);  // over 63,356 bytes: two segments
    NodeChain chain(picture);
    ASSERT_EQ(StoreGraphicAsAttachment(context.get(), chain.At(0), chain.At(picture.Count() - 1)), 0);
    EXPECT_EQ(plat::GetU16(Object("Graphic").data()), 2) << piece;
    EXPECT_EQ(OutputSignatures(), (std::vector<CDRecordSignature>{0x00DD, 0x0099, 0xFFC4, 0x0095, 0x00DE}));
    // Restoring appends to the same output list. The 5 records left by storing stay in front, and
    // the picture's 12 follow from this index on.
    const size_t before = Output().size();
    // The attachment is found although the name is given in another case.
    ASSERT_EQ(RestoreGraphicFromAttachment(context.get(), "GRAPHIC"), 0) << piece;
    const std::vector<RecordImage> out = Output();
    ASSERT_EQ(out.size(), before + picture.Count()) << piece;
    for (size_t i = 0; i < picture.Count(); ++i) EXPECT_EQ(out[before + i].Data, picture.RecordBytes(i)) << piece << " " << i;
    // A successful restore removes the attachment, unlike the refused ones in the damaged-object
    // test.
    EXPECT_FALSE(plat::ItemIsPresent(note, "$FILE"));
    TearDown();
  }
}

TEST_F(GraphicStoreTest, NamesDoNotClash) {
  Attach("Graphic", Bytes(4, 1));
  Attach("graphic0", Bytes(4, 1));
  NodeChain chain(Picture(1));
  // "Graphic" is taken, and "graphic0" blocks the suffix 0 because case is ignored, so the next
  // free name is "Graphic1".
  ASSERT_EQ(StoreGraphicAsAttachment(context.get(), chain.At(0), chain.At(4)), 0);
  char stored[32];
  EXPECT_EQ(GetAttachmentStoredName(note, "Graphic1", stored, sizeof stored), 0);
  // Occupies the remaining suffixes up to 999, after which no name is left to choose. "Graphic1"
  // gets attached a second time here, so the note holds 3 + 999 = 1,002 items.
  for (int n = 1; n <= 999; ++n) Attach("Graphic" + std::to_string(n), Bytes(2, 0));
  EXPECT_EQ(StoreGraphicAsAttachment(context.get(), chain.At(0), chain.At(4)), kRTBadArgument);
  EXPECT_EQ(plat::ItemCount(note), 1002u);  // nothing added
  EXPECT_EQ(StoreGraphicAsAttachment(nullptr, chain.At(0), chain.At(4)), kRTNoMemory);
}

TEST_F(GraphicStoreTest, DamagedObjectsAreRefusedAndKept) {
  const Bytes record = Records().Graphic().RecordBytes(0);  // 28 bytes
  // Puts together a segment count, the table of segment lengths and the body. Nothing is checked
  // against anything else, so the parts can be made to contradict each other.
  auto object = [&](uint16_t n, std::vector<uint16_t> lengths, const Bytes& body) {
    Bytes o = Le16(n);
    for (uint16_t l : lengths) {
      const Bytes w = Le16(l);
      o.insert(o.end(), w.begin(), w.end());
    }
    o.insert(o.end(), body.begin(), body.end());
    return o;
  };
  Bytes lead = Le16(1);
  Bytes good = lead;
  // One intact segment: the leading word and a 28-byte record, 30 bytes in all. The cases below
  // damage it by stating a length of 20, or by cutting the body to 20 bytes while the table still
  // says 30.
  good.insert(good.end(), record.begin(), record.end());
  Bytes shortRecord = lead;
  shortRecord.insert(shortRecord.end(), {0x99, 0x00, 0x04, 0x00, 0x00, 0x00});  // length 4 < header
  struct Case {
    const char* Name;
    Bytes Object;
  } cases[] = {
      {"no segments", object(0, {}, {})},
      {"too many segments", object(1001, std::vector<uint16_t>(1001, 2), {})},
      {"record below its header", object(1, {8}, shortRecord)},
      {"record past its segment", object(1, {20}, good)},
      {"stream ends inside", object(1, {30}, Bytes(good.begin(), good.begin() + 20))},
  };
  for (const Case& c : cases) {
    // A piece of 4,096 bytes holds any of these objects whole, the largest being 2 + 1,001 x 2 =
    // 2,004 bytes, while pieces of 5 make the damage appear partway through the reading.
    for (uint32_t piece : {5u, 4096u}) {
      // A new note for each round, so the $FILE item checked below can only be the one attached
      // here.
      SetUp();
      plat::SetExtractPieceSize(piece);
      Attach("Broken", c.Object);
      EXPECT_EQ(RestoreGraphicFromAttachment(context.get(), "Broken"), kRTErrorNumberSet) << c.Name << " " << piece;
      EXPECT_TRUE(plat::ItemIsPresent(note, "$FILE")) << c.Name;
      TearDown();
    }
  }
  EXPECT_EQ(RestoreGraphicFromAttachment(context.get(), "Absent"), kRTBadArgument);
  // A zeroed reader state with a null position, while 4 bytes are said to remain, gives the error
  // instead of a record.
  StoredGraphicReader_Info state{};
  const uint8_t* position = nullptr;
  uint32_t remaining = 4;
  EXPECT_EQ(TakeStoredGraphicRecord(&state, &position, &remaining), kRTErrorNumberSet);
}

TEST(GraphicSize, FromWhicheverRecordCarriesIt) {
  // A JPEG whose start-of-frame (progressive, 0xC2) gives 1,024 x 768, behind an APP0 segment.
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F', 0xFF, 0xFF, 0xC2, 0x00, 0x11, 0x08,
                0x03, 0x00, 0x04, 0x00, 0x03};
  // The frame header states a length of 17 bytes, and the zeros supply the rest of it. They also
  // bring the data to the 64 bytes given in the image header. In the frame height comes before
  // width, and the extra 0xFF before 0xC2 is a fill byte to be skipped.
  jpeg.resize(64, 0);
  // GIF stores its size low byte first: 0x2C, 0x01 is 300 and 0x00, 0x01 is 256. Swapped bytes or
  // swapped dimensions would give other numbers.
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0x00, 0x01, 0, 0};
  Bytes graphicResized = Records().Graphic().RecordBytes(0);
  plat::PutU16(graphicResized.data() + 6, 111);
  plat::PutU16(graphicResized.data() + 8, 222);
  // With this flag set the size in the graphic, 111 x 222, wins over the 5 x 6 of the image header
  // that follows it.
  plat::PutU16(graphicResized.data() + 22, 1);
  struct Case {
    const char* Name;
    Records Run;
    uint16_t Width, Height;
  } cases[] = {
      {"jpeg", Records().Graphic().Long(0x007D, ImageHeaderPayload(0, 0, 0, 64)).Long(0x007C, SegmentPayload(jpeg)), 1024, 768},
      {"gif", Records().Graphic().Long(0x007D, ImageHeaderPayload(0, 0, 0, 12)).Long(0x007C, SegmentPayload(gif)), 300, 256},
      {"resized graphic", Records().Raw(graphicResized).Long(0x007D, ImageHeaderPayload(1, 5, 6, 12)), 111, 222},
      {"image header", Records().Graphic().Long(0x007D, ImageHeaderPayload(1, 5, 6, 12)), 5, 6},
      {"bmp carries none", Records().Long(0x007D, ImageHeaderPayload(0, 0, 0, 12)).Long(0x007C, SegmentPayload({'B', 'M', 1, 2})), 100, 100},
  };
  for (const Case& c : cases) {
    NodeChain chain(c.Run);
    // Both start at zero, so a run that carries no size shows the default of 100 x 100, as the
    // bitmap file case does.
    uint16_t w = 0, h = 0;
    ASSERT_EQ(GetGraphicSize(chain.At(0), &w, &h), 0);
    EXPECT_EQ(w, c.Width) << c.Name;
    EXPECT_EQ(h, c.Height) << c.Name;
  }
  // With no records the default replaces only a zero: the width of 7 passed in stays, and the
  // height becomes 100.
  uint16_t w = 7, h = 0;
  EXPECT_EQ(GetGraphicSize(nullptr, &w, &h), 0);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 100);
  // Both output pointers are required, even if the caller wants just one of the values.
  EXPECT_EQ(GetGraphicSize(nullptr, nullptr, &h), kRTBadArgument);
}

}  // namespace

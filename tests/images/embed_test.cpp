// Image embedding: the records a picture file, picture bytes or an attached picture become (which
// records, in which order, with which fields), the sizes read from GIF and JPEG bytes, the wrapper's
// alignment, border and spacing records, the refusals, and attachments copied under names that do not
// clash.
#include <gtest/gtest.h>

#include <string>

#include "image_fixture.h"
#include "images/images.h"
#include "platform/notesdb.h"
#include "store/attach.h"
#include "support/notes_fixture.h"
#include "walk_fixture.h"

using namespace imagetest;

namespace {

// Fills the buffer with a running pattern and then lays the signature and the size over its first
// 10 bytes, so `size` must be at least 10. No picture data is valid beyond that: the embedding
// reads the size and carries the rest as it is. The uneven filler makes a dropped or shifted byte
// show when the segments are joined and compared.
Bytes Gif(size_t size, uint16_t width, uint16_t height) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  std::memcpy(b.data(), "GIF89a", 6);
  plat::PutU16(b.data() + 6, width);
  plat::PutU16(b.data() + 8, height);
  return b;
}

// A JPEG whose start-of-frame (marker `sof`) sits `at` bytes in, behind an APP0 segment.
Bytes Jpeg(size_t size, uint8_t sof, size_t at, uint16_t width, uint16_t height) {
  // The filler is 0x11 and never 0xFF, so no marker turns up by accident between the APP0 segment
  // and the frame. `at` must be at least 8 to clear the opening bytes, and `at` + 9 must not pass
  // `size`.
  Bytes b(size, 0x11);
  const uint8_t app0[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00};
  std::memcpy(b.data(), app0, sizeof app0);
  // In a frame header the height comes before the width, both with the high byte first: 1024 x 768
  // is written 03 00 04 00. The two bytes after the marker are the segment's length, 17, and the 8
  // is the bits per sample.
  const uint8_t frame[] = {0xFF, sof, 0x00, 0x11, 0x08, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                           static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width)};
  std::memcpy(b.data() + at, frame, sizeof frame);
  return b;
}

// Adds temporary picture files and a lookup in the written records to the walk fixture. Several
// tests call SetUp and TearDown themselves to start each case with empty output, so both run more
// often than once a test.
class EmbedTest : public WalkTest {
 protected:
  // The running number gives each file of a test its own name, and the path is remembered so that
  // TearDown can delete it.
  std::string File(const Bytes& bytes) {
    const std::string path = TempPath("picture-" + std::to_string(files_++));
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    paths_.push_back(path);
    return path;
  }
  // The list is emptied after the files are deleted, because a test that calls this in its loop
  // gets one more call from the framework at the end, which then finds nothing to do.
  void TearDown() override {
    for (const std::string& p : paths_) std::remove(p.c_str());
    paths_.clear();
    WalkTest::TearDown();
  }
  // Reads the output afresh into output_ and returns a pointer into it, or null when no record has
  // the signature. The next call replaces output_, so an earlier result must be finished with, or
  // its Data copied, before First is called again.
  const RecordImage* First(CDRecordSignature signature) {
    output_ = Output();
    for (const RecordImage& r : output_)
      if (r.Signature == signature) return &r;
    return nullptr;
  }
  // Holds the records that First points into; a plain local would be gone when First returns.
  std::vector<RecordImage> output_;
  std::vector<std::string> paths_;
  int files_ = 0;
};

TEST_F(EmbedTest, GifFileWithoutOptions) {
  const Bytes gif = Gif(300, 120, 45);
  ASSERT_EQ(EmbedImageFile(File(gif).c_str(), 1, context.get(), 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr),
            0);
  // Without alignment, alternate text, spacing or border there is no 0xDD and 0xDE pair around the
  // picture, just the graphic, the image header and one segment, as 300 bytes fit in one.
  EXPECT_EQ(OutputSignatures(), (std::vector<CDRecordSignature>{0x0099, 0x007D, 0x007C}));
  const Bytes& graphic = First(0x0099)->Data;
  EXPECT_EQ(graphic.size(), 28u);
  EXPECT_EQ(graphic[24], 2);
  EXPECT_EQ(graphic[25], 0);
  // This call replaces the records `graphic` refers to, so the checks on the graphic have to come
  // before it.
  const Bytes& header = First(0x007D)->Data;
  EXPECT_EQ(plat::GetU16(header.data() + 6), 1);
  EXPECT_EQ(plat::GetU16(header.data() + 8), 120);
  EXPECT_EQ(plat::GetU16(header.data() + 10), 45);
  EXPECT_EQ(plat::GetU32(header.data() + 12), 300u);
  EXPECT_EQ(SegmentData(), gif);
}

// Right and left become a 0xE0 record and set 2 in the graphic's byte 25; the vertical alignments
// become a 0xDF record and leave that byte 0. Baseline opens the wrapper too but adds no record of
// its own. "Right" with its capital is taken like the lower-case words.
TEST_F(EmbedTest, AlignmentAndWrapperRecords) {
  struct Case {
    const char* Alignment;
    std::vector<CDRecordSignature> Records;
    uint8_t GraphicFlags;
    uint16_t Value;  // of the float or vertical-alignment record
  } cases[] = {
      {"Right", {0xDD, 0x99, 0x7D, 0x7C, 0xE0, 0xDE}, 2, 2},
      {"left", {0xDD, 0x99, 0x7D, 0x7C, 0xE0, 0xDE}, 2, 1},
      {"absmiddle", {0xDD, 0x99, 0x7D, 0x7C, 0xDF, 0xDE}, 0, 1},
      {"texttop", {0xDD, 0x99, 0x7D, 0x7C, 0xDF, 0xDE}, 0, 2},
      {"absbottom", {0xDD, 0x99, 0x7D, 0x7C, 0xDF, 0xDE}, 0, 5},
      {"baseline", {0xDD, 0x99, 0x7D, 0x7C, 0xDE}, 0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(EmbedImageFile(File(Gif(40, 1, 1)).c_str(), 1, context.get(), 0, 0, nullptr, c.Alignment, nullptr,
                             nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(OutputSignatures(), c.Records) << c.Alignment;
    EXPECT_EQ(First(0x0099)->Data[25], c.GraphicFlags) << c.Alignment;
    // The fifth signature is the alignment record, except for baseline, where the closing 0xDE
    // already stands there and no value is left to check.
    const RecordImage* align = c.Records[4] == 0xDE ? nullptr : First(c.Records[4]);
    if (align != nullptr) {
      EXPECT_EQ(align->Data.size(), 4u);
      EXPECT_EQ(plat::GetU16(align->Data.data() + 2), c.Value) << c.Alignment;
    }
    TearDown();
  }
}

TEST_F(EmbedTest, BorderSpacingAndAlternateText) {
  std::string gif = File(Gif(40, 1, 1));
  // A border width alone opens no wrapper; a border text alone does.
  ASSERT_EQ(EmbedImageFile(gif.c_str(), 1, context.get(), 0, 0, nullptr, nullptr, nullptr, nullptr, "2", nullptr), 0);
  EXPECT_EQ(OutputSignatures(), (std::vector<CDRecordSignature>{0x99, 0x7D, 0x7C, 0xFFFC}));
  // Copied, not referenced, so that it outlasts later calls of First.
  const Bytes border = First(0xFFFC)->Data;
  ASSERT_EQ(border.size(), 58u);
  EXPECT_EQ(plat::GetU16(border.data() + 8), 1);
  // The one width "2" is written into four consecutive words.
  for (size_t at : {10, 12, 14, 16}) EXPECT_EQ(plat::GetU16(border.data() + at), 2);
  // Starting over empties the output, as the records of the first embedding would otherwise stand
  // before those of the second. TearDown has deleted the picture file too, so it is written again
  // below.
  TearDown();
  SetUp();
  gif = File(Gif(40, 1, 1));
  ASSERT_EQ(EmbedImageFile(gif.c_str(), 1, context.get(), 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                           "BorderThickness=4"),
            0);
  EXPECT_EQ(OutputSignatures(), (std::vector<CDRecordSignature>{0xDD, 0x99, 0x7D, 0x7C, 0xFFFC, 0xDE}));
  EXPECT_EQ(plat::GetU16(First(0xFFFC)->Data.data() + 12), 4);
  TearDown();

  // LengthField is the record's true length, 26 bytes plus the text, and Appended is that length
  // rounded up to even. "hspace='5' " has 11 characters: 26 + 11 = 37, appended as 38. With '10'
  // the sum is 38 already and nothing is added. In the last case the quote and angle brackets
  // become character references, so the value cannot end its attribute early: 26 + 25 = 51,
  // appended as 52.
  struct Spacing {
    const char* HSpace;
    const char* VSpace;
    std::string Text;
    uint16_t LengthField;
    size_t Appended;
  } spacings[] = {
      {"5", nullptr, "hspace='5' ", 37, 38},
      {"10", nullptr, "hspace='10' ", 38, 38},
      {"1", "2", "hspace='1' vspace='2'", 47, 48},
      {"1'><b", nullptr, "hspace='1&#39;&gt;&lt;b' ", 51, 52},
  };
  for (const Spacing& s : spacings) {
    SetUp();
    gif = File(Gif(40, 1, 1));
    ASSERT_EQ(EmbedImageFile(gif.c_str(), 1, context.get(), 0, 0, "A picture", nullptr, s.HSpace, s.VSpace, nullptr,
                             nullptr),
              0);
    EXPECT_EQ(OutputSignatures(), (std::vector<CDRecordSignature>{0xDD, 0x99, 0x7D, 0x7C, 0xFFCA, 0xFF7A, 0xDE}));
    const Bytes attributes = First(0xFF7A)->Data;
    EXPECT_EQ(plat::GetU16(attributes.data() + 2), s.LengthField) << s.Text;
    EXPECT_EQ(attributes.size(), s.Appended) << s.Text;
    // The text's own length leaves out the padding byte; the text itself starts at byte 26.
    EXPECT_EQ(plat::GetU16(attributes.data() + 12), s.Text.size());
    EXPECT_EQ(std::string(attributes.begin() + 26, attributes.begin() + 26 + static_cast<long>(s.Text.size())), s.Text);
    const Bytes alt = First(0xFFCA)->Data;
    // 12 bytes before the text and the 9 of "A picture" make 21.
    EXPECT_EQ(plat::GetU16(alt.data() + 2), 21);
    EXPECT_EQ(plat::GetU16(alt.data() + 4), 9);
    EXPECT_EQ(std::string(alt.begin() + 12, alt.begin() + 21), "A picture");
    TearDown();
  }
}

// Segments hold 10,240 bytes and the last one the rest: 20,480 bytes make two with no empty third,
// and 70,000 make six full ones and 8,560. The frame at 60,000 lies in the sixth, so the size
// search has to look beyond the first segment. A type that is neither GIF nor JPEG has no size to
// read and gets 100 x 100.
TEST_F(EmbedTest, SegmentsAndSizes) {
  struct Case {
    const char* Name;
    Bytes Picture;
    uint16_t Type;
    RTStatus Status;
    uint16_t Width, Height;
    std::vector<uint16_t> Segments;
  } cases[] = {
      {"two full", Gif(20480, 9, 8), 1, 0, 9, 8, {10240, 10240}},
      {"one byte more", Gif(20481, 9, 8), 1, 0, 9, 8, {10240, 10240, 1}},
      {"progressive jpeg", Jpeg(500, 0xC2, 40, 1024, 768), 2, 0, 1024, 768, {500}},
      {"frame far in a large jpeg", Jpeg(70000, 0xC0, 60000, 640, 480), 2, 0, 640, 480, {10240, 10240, 10240, 10240, 10240, 10240, 8560}},
      {"frame in the last 10 bytes", Jpeg(100, 0xC0, 91, 5, 5), 2, kRTErrorNumberSet, 0, 0, {}},
      {"other type", Bytes(50, 1), 7, 0, 100, 100, {50}},
      {"too short", Bytes(9, 1), 1, kRTNoMemory, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(EmbedImageFile(File(c.Picture).c_str(), c.Type, context.get(), 0, 0, "alt", nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              c.Status)
        << c.Name;
    if (c.Status != 0) {
      // BEGIN and the graphic stay; nothing follows them.
      EXPECT_EQ(OutputSignatures(), (std::vector<CDRecordSignature>{0xDD, 0x99})) << c.Name;
    } else {
      // First also refreshes output_, which the loop below goes through for the segment sizes.
      const Bytes header = First(0x007D)->Data;
      EXPECT_EQ(plat::GetU16(header.data() + 8), c.Width) << c.Name;
      EXPECT_EQ(plat::GetU16(header.data() + 10), c.Height) << c.Name;
      EXPECT_EQ(plat::GetU32(header.data() + 16), c.Segments.size()) << c.Name;
      std::vector<uint16_t> sizes;
      for (const RecordImage& r : output_)
        if (r.Signature == 0x7C) sizes.push_back(plat::GetU16(r.Data.data() + 6));
      EXPECT_EQ(sizes, c.Segments) << c.Name;
      EXPECT_EQ(SegmentData(), c.Picture) << c.Name;
    }
    TearDown();
  }
  // A file that cannot be opened leaves no record at all, although the alternate text asks for a
  // wrapper; a picture refused after opening leaves two.
  SetUp();
  EXPECT_EQ(EmbedImageFile(TempPath("absent.gif").c_str(), 1, context.get(), 0, 0, "alt", nullptr, nullptr, nullptr,
                           nullptr, nullptr),
            kRTFileOpenFailed);
  EXPECT_TRUE(Output().empty());
}

// Given the bytes, the embedding marks the graphic as floating for "left" but writes neither the
// wrapper nor the float record. The given width 50 replaces the picture's 33 in the image header,
// while the height 0 means the picture's own 44. The 12,000 bytes make segments of 10,240 and
// 1,760.
TEST_F(EmbedTest, DataWritesOnlyThePicture) {
  const Bytes gif = Gif(12000, 33, 44);
  ASSERT_EQ(EmbedImageData(gif.data(), static_cast<uint32_t>(gif.size()), 1, context.get(), 50, 0, "left"), 0);
  EXPECT_EQ(OutputSignatures(), (std::vector<CDRecordSignature>{0x99, 0x7D, 0x7C, 0x7C}));
  EXPECT_EQ(First(0x99)->Data[25], 2);
  EXPECT_EQ(plat::GetU16(First(0x7D)->Data.data() + 8), 50);
  EXPECT_EQ(plat::GetU16(First(0x7D)->Data.data() + 10), 44);
  EXPECT_EQ(SegmentData(), gif);
  TearDown();
  SetUp();
  // The graphic is written before the bytes are judged, so it stays behind when nine bytes prove
  // too few to hold a GIF's size.
  EXPECT_EQ(EmbedImageData(gif.data(), 9, 1, context.get(), 0, 0, nullptr), kRTNoMemory);
  EXPECT_EQ(OutputSignatures(), (std::vector<CDRecordSignature>{0x99}));
  // 0xE1 is an application segment's marker, not a start of frame, so the search ends without a
  // size.
  const Bytes noFrame = Jpeg(60, 0xE1, 20, 1, 1);
  EXPECT_EQ(EmbedImageData(noFrame.data(), 60, 2, context.get(), 0, 0, nullptr), kRTErrorNumberSet);
}

// What EmbedImageData takes as a picture is known beforehand, so that a caller can keep bytes it
// would refuse as something else.
TEST(ImageDataTest, MakesAPictureAsTheEmbedTakesIt) {
  const Bytes gif = Gif(100, 3, 2);
  // The frame starts at byte 20, so the first 20 bytes, used below as the cut JPEG, hold
  // everything before it and nothing of it.
  const Bytes jpeg = Jpeg(200, 0xC0, 20, 32, 16);
  const Bytes noFrame = Jpeg(60, 0xE1, 20, 1, 1);
  const struct {
    const char* Name;
    Bytes Data;
    uint16_t Type;
    bool Picture;
  } cases[] = {
      {"GIF", gif, 1, true},
      {"GIF of 9 bytes", Bytes(gif.begin(), gif.begin() + 9), 1, false},
      {"JPEG", jpeg, 2, true},
      {"JPEG cut before its frame", Bytes(jpeg.begin(), jpeg.begin() + 20), 2, false},
      {"JPEG without a frame", noFrame, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Picture, ImageDataMakesPicture(c.Data.data(), static_cast<uint32_t>(c.Data.size()), c.Type));
  }
  // No bytes at all are answered with false as well.
  EXPECT_FALSE(ImageDataMakesPicture(nullptr, 0, 1));
}

// Adds a database with two notes, one to take attachments from and one to copy them to.
class AttachedTest : public EmbedTest {
 protected:
  void SetUp() override {
    EmbedTest::SetUp();
    db = std::make_unique<testsupport::NotesDb>();
    ASSERT_EQ(plat::NoteCreate(db->Handle(), &source), 0);
    ASSERT_EQ(plat::NoteCreate(db->Handle(), &target), 0);
  }
  // The notes belong to the database and are closed before it goes.
  void TearDown() override {
    plat::NoteClose(source);
    plat::NoteClose(target);
    db.reset();
    EmbedTest::TearDown();
  }
  void Attach(plat::NoteHandle note, const std::string& name, const Bytes& bytes) {
    ASSERT_EQ(plat::AttachBytes(note, name, bytes.data(), static_cast<uint32_t>(bytes.size()), plat::kNoTime,
                                plat::kNoTime),
              0);
  }
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle source = 0, target = 0;
};

// The attachment is found whatever the case of its name: "Pic.GIF" answers to "pic.gif". Unlike
// with EmbedImageData, the given width 200 goes into the graphic and the image header keeps the
// picture's 64.
TEST_F(AttachedTest, AttachedPictureWithAGivenSize) {
  const Bytes gif = Gif(500, 64, 32);
  Attach(source, "Pic.GIF", gif);
  ASSERT_EQ(EmbedAttachedImage(db->Handle(), source, "pic.gif", 1, context.get(), 200, 0, nullptr, nullptr, nullptr,
                               nullptr, "3"),
            0);
  // The border width alone opens no wrapper here either.
  EXPECT_EQ(OutputSignatures(), (std::vector<CDRecordSignature>{0x99, 0x7D, 0x7C, 0xFFFC}));
  const Bytes graphic = First(0x99)->Data;
  EXPECT_EQ(plat::GetU16(graphic.data() + 6), 200);
  EXPECT_EQ(plat::GetU16(graphic.data() + 22), 1);
  EXPECT_EQ(graphic[25], 1);
  EXPECT_EQ(plat::GetU16(First(0x7D)->Data.data() + 8), 64);  // the picture's own size
  EXPECT_EQ(SegmentData(), gif);
  EXPECT_EQ(EmbedAttachedImage(db->Handle(), source, "other.gif", 1, context.get(), 0, 0, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
            kRTBadArgument);
}

TEST_F(AttachedTest, FileSizeClaimsNeverReachPastTheObject) {
  Attach(source, "big.gif", Gif(100, 5, 5));
  plat::ItemInfo info{};
  ASSERT_EQ(plat::ItemInfoFirst(source, "$FILE", &info), 0);
  uint8_t* value = plat::LockValue(info.Value);
  // The file object starts two bytes into the item's value, and its size field 16 bytes into the
  // object. The pointer is good only until the value is unlocked.
  plat::PutU32(value + 2 + 16, 1000000);  // the file object claims a million bytes
  plat::UnlockValue(info.Value);
  ASSERT_EQ(EmbedAttachedImage(db->Handle(), source, "big.gif", 1, context.get(), 0, 0, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
            0);
  // The stored object still has 100 bytes, and that is what must be read and recorded, whatever
  // the field claims.
  EXPECT_EQ(SegmentData(), Gif(100, 5, 5));
  EXPECT_EQ(plat::GetU32(First(0x7D)->Data.data() + 12), 100u);
}

// A name already taken gets a number from 2 upwards before its extension, compared without regard
// to case: REPORT_2.pdf blocks report_2.pdf, so the copy becomes report_3.pdf.
TEST_F(AttachedTest, CopiesUnderNamesTheTargetDoesNotHold) {
  const Bytes pdf(777, 0x42);
  Attach(source, "report.pdf", pdf);
  Attach(target, "report.pdf", Bytes(3, 0));
  Attach(target, "REPORT_2.pdf", Bytes(3, 0));
  char name[kAttachmentNameOut];
  ASSERT_EQ(CopyAttachmentsFromNote(db->Handle(), source, target, "report.pdf", name), 0);
  EXPECT_STREQ(name, "report_3.pdf");
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(ReadAttachment(target, "report_3.pdf", &bytes, &size), 0);
  EXPECT_EQ(Bytes(bytes, bytes + size), pdf);
  // ReadAttachment hands over a buffer that the caller has to free.
  plat::HeapFree(bytes);

  const std::string longName = "a-name-of-thirty-characte.txt";
  ASSERT_EQ(longName.size(), 29u);
  Attach(source, longName + "x", Bytes(5, 1));  // 30 characters, extension ".txtx"
  Attach(source, "abcdefghijklmnopqrstuvwxyz.txt", Bytes(5, 1));
  Attach(target, "abcdefghijklmnopqrstuvwxyz.txt", Bytes(5, 1));
  // The name has 30 characters already and "_2" would make it 32, so the copy takes a short name
  // with the same extension instead.
  ASSERT_EQ(CopyAttachmentsFromNote(db->Handle(), source, target, "abcdefghijklmnopqrstuvwxyz.txt", name), 0);
  EXPECT_STREQ(name, "att2.txt");

  // Every candidate taken: refused, nothing added.
  Attach(source, "x.z", Bytes(1, 1));
  Attach(target, "x.z", Bytes(1, 1));
  // Takes x_2.z to x_999.z, which with x.z itself leaves no number free.
  for (int n = 2; n <= 999; ++n) Attach(target, "x_" + std::to_string(n) + ".z", Bytes(1, 1));
  const size_t items = plat::ItemCount(target);
  EXPECT_EQ(CopyAttachmentsFromNote(db->Handle(), source, target, "x.z", name), kRTBadArgument);
  EXPECT_EQ(plat::ItemCount(target), items);
  EXPECT_EQ(CopyAttachmentsFromNote(db->Handle(), source, target, "absent", name), kRTBadArgument);
}

// The source is altered to look compressed: 40 bytes stored, 64 once expanded. The copy must carry
// both the compression type and the expanded size over, as neither can be told from the stored
// bytes' count.
TEST_F(AttachedTest, CopyKeepsCompressionAndFileSize) {
  Attach(source, "packed.bin", Bytes(40, 9));
  plat::ItemInfo info{};
  ASSERT_EQ(plat::ItemInfoFirst(source, "$FILE", &info), 0);
  uint8_t* value = plat::LockValue(info.Value);
  plat::PutU16(value + 2 + 10, 1);   // compressed
  plat::PutU32(value + 2 + 16, 64);  // 64 bytes once expanded
  plat::UnlockValue(info.Value);
  char name[kAttachmentNameOut];
  ASSERT_EQ(CopyAttachmentsFromNote(db->Handle(), source, target, "packed.bin", name), 0);
  plat::FileObject file{};
  ASSERT_EQ(FindAttachmentItem(target, "packed.bin", nullptr, &file), 0);
  EXPECT_EQ(file.CompressionType, 1);
  EXPECT_EQ(file.FileSize, 64u);
  uint32_t objectSize = 0;
  ASSERT_EQ(plat::DbObjectSize(db->Handle(), file.ObjectId, file.ObjectType, &objectSize), 0);
  // The object is copied as stored, so it keeps its 40 bytes and is not expanded to 64.
  EXPECT_EQ(objectSize, 40u);
}

}  // namespace

// Pictures of a received message that its text shows many times: each is stored once, in an
// attachment of the note, and every place links it (graphic, storage link, bitmap header with the
// picture's size); a picture shown at most four times, or one of a few bytes, is embedded at each
// place as before. The page's img elements are imported one by one (as the walk hands them over) and
// the pending records and the note's attachments are read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmlimport/images_fixture.h"
#include "images/images.h"
#include "mime/mimereader.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/attach.h"
#include "store/signatures.h"

namespace {

class StoredPicturesTest : public ImageImportTest {
 protected:
  // Imports every img element of a page that shows the message's one picture `bytes` (content id
  // "logo@sender") by each of `elements`.
  RTStatus ImportAll(const std::string& bytes, const std::string& elements) {
    FreePendingList(import_.get());
    ReleaseImageCache(import_.get());
    picture_ = bytes;
    part_ = MimeImage_Info{};
    part_.ImageData = reinterpret_cast<uint8_t*>(picture_.data());
    part_.ImageSize = static_cast<uint32_t>(picture_.size());
    part_.ImageKind = 1;
    part_.ContentId = id_;
    walk_->ImportImageParts = &part_;
    Parse("<body>" + elements + "</body>");
    RTStatus status = kRTOk;
    for (int n = 0; HTMLNode_Info* node = Find("img", n); ++n)
      if (const RTStatus st = ImportImage(walk_.get(), import_.get(), node); st != kRTOk) status = st;
    walk_->ImportImageParts = nullptr;
    return status;
  }
  static std::string Repeat(const std::string& element, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += element;
    return out;
  }
  std::vector<std::string> Attachments() const {
    std::vector<std::string> names;
    char name[256];
    size_t length = 0;
    for (size_t i = 0; plat::AttachmentNameAt(note_, i, name, sizeof name, &length) == plat::kOK; ++i)
      names.emplace_back(name, length);
    return names;
  }
  std::string AttachmentBytes(const std::string& name) const {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    const RTStatus st = ReadAttachment(note_, name.c_str(), &data, &size);
    std::string bytes = st == kRTOk ? std::string(reinterpret_cast<char*>(data), size) : std::string();
    plat::HeapFree(data);
    return bytes;
  }
  size_t PendingBytes() const {
    size_t total = 0;
    for (const PendingRec& r : Records()) total += r.Bytes.size();
    return total;
  }

  std::string picture_;
  MimeImage_Info part_;
  char id_[16] = "logo@sender";
};

// A GIF of 2 x 3 pixels of `size` bytes (its header, then data the import does not read).
std::string PictureOf(size_t size) {
  std::string bytes = kGif.substr(0, kGif.size() - 1);
  bytes.resize(size - 1, '\x01');
  return bytes + ";";
}

TEST_F(StoredPicturesTest, APictureShownMoreThanFourTimesIsStoredOnceAndLinkedFromEachPlace) {
  struct Case {
    const char* name;
    size_t size;      // of the picture
    int shows;        // img elements naming it
    bool stored;
  };
  const Case cases[] = {
      {"once", 4000, 1, false},
      {"four times", 4000, 4, false},
      {"five times", 4000, 5, true},
      {"a thousand times", 4000, 1000, true},
      {"a small picture a hundred times", 128, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = Attachments();
    ASSERT_EQ(kRTOk, ImportAll(PictureOf(c.size), Repeat("<img src='cid:LOGO@sender'>", c.shows)));
    const std::vector<std::string> after = Attachments();
    if (!c.stored) {
      // As before: each place embeds the picture whole, and the note gains no attachment.
      std::vector<uint16_t> expected;
      for (int i = 0; i < c.shows; ++i)
        for (uint16_t s : {kSigGraphic, kSigImageHeader, kSigImageSegment}) expected.push_back(s);
      EXPECT_EQ(expected, Signatures());
      EXPECT_EQ(before.size(), after.size());
      EXPECT_EQ(kMimeImageShown, part_.Shown);
      continue;
    }
    ASSERT_EQ(before.size() + 1, after.size());
    const std::string name = after.back();
    EXPECT_EQ(picture_, AttachmentBytes(name));
    std::vector<uint16_t> expected;
    for (int i = 0; i < c.shows; ++i)
      for (uint16_t s : {kSigGraphic, kSigStorageLink, kSigBitmapHeader}) expected.push_back(s);
    EXPECT_EQ(expected, Signatures());
    EXPECT_EQ(0u, Count(kSigImageSegment));
    EXPECT_EQ(name, LinkTarget());
    EXPECT_EQ(1, plat::GetU16(First(kSigStorageLink)->Bytes.data() + 4));  // kept in an attachment
    const PendingRec* header = First(kSigBitmapHeader);
    EXPECT_EQ(2, plat::GetU16(header->Bytes.data() + 22));
    EXPECT_EQ(3, plat::GetU16(header->Bytes.data() + 24));
    // What each place adds is bounded by a link, whatever the picture's size.
    EXPECT_LE(PendingBytes(), 110u * static_cast<size_t>(c.shows));
    EXPECT_EQ(kMimeImageShown, part_.Shown);
  }
}

TEST_F(StoredPicturesTest, EachPlaceKeepsItsOwnSizeAlignmentAndAlternateText) {
  ASSERT_EQ(kRTOk, ImportAll(PictureOf(4000), Repeat("<img src='cid:logo@sender'>", 4) +
                                                  "<img src='cid:logo@sender' width='20' height='30' alt='Logo' "
                                                  "align='left'>"));
  const std::vector<PendingRec> records = Records();
  // The four plain places first, then the one with its own look, bracketed.
  ASSERT_EQ(12u + 7u, records.size());
  std::vector<uint16_t> last;
  for (size_t i = 12; i < records.size(); ++i) last.push_back(records[i].Signature);
  EXPECT_EQ((std::vector<uint16_t>{kSigBegin, kSigGraphic, kSigStorageLink, kSigBitmapHeader, kSigAltText, kSigFloat,
                                   kSigEnd}),
            last);
  EXPECT_EQ(20, plat::GetU16(records[15].Bytes.data() + 22));
  EXPECT_EQ(30, plat::GetU16(records[15].Bytes.data() + 24));
  EXPECT_EQ("Logo", AltText());
  EXPECT_EQ(kGraphicFloats, records[13].Bytes[25] & kGraphicFloats);
}

}  // namespace

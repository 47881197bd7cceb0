// Attachment links in the HTML import: an href into a "$File" of the current note becomes a file
// hotspot over the element's text (its first text cut to 31 characters), and one into a note kept
// under a key in the image view copies that note's file into the current note and writes the
// hotspot with its icon: the built-in 13 x 11 one for a text link, the note's own "icon.gif" for an
// image, a captioned file-type icon for the captioned image. The note behind the link is deleted only
// when what it held is safely in the current note, and never with "PreserveImageNotes".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmlimport/link_fixture.h"
#include "platform/views.h"
#include "store/attach.h"

namespace {

using linktest::Rec;

constexpr const char* kKey = "abc123";

class AttachLinkTest : public linktest::LinkTest {
 protected:
  void SetUp() override {
    linktest::LinkTest::SetUp();
    db_->AddDesignNote("$QVIV", plat::kNoteClassView, "", [](plat::NoteHandle n) {
      testsupport::AddText(n, plat::kViewSortColumnItem, "Key");
    });
  }
  // A document of the image view under the key, with its attachments in the order given.
  plat::NoteId AddUpload(const std::vector<std::string>& files, const char* key = kKey) {
    return db_->AddDocument([&](plat::NoteHandle n) {
      testsupport::AddText(n, "Key", key);
      for (const std::string& file : files) testsupport::AddAttachment(n, file, "bytes of " + file);
    });
  }
  bool NoteExists(plat::NoteId id) const {
    plat::NoteHandle note = 0;
    if (plat::NoteOpen(db_->Handle(), id, 0, &note) != plat::kOK) return false;
    plat::NoteClose(note);
    return true;
  }
  // The two texts of the file hotspot's begin record, and its words.
  struct FileHotspot {
    bool Found = false;
    std::string First, File;
    uint16_t Length = 0, Type = 0, DataLength = 0;
    uint32_t Flags = 0;
  };
  FileHotspot Hotspot() const {
    FileHotspot h;
    for (const Rec& r : Records()) {
      if (r.Signature != kSigHotspotBegin || r.Bytes.size() < kHotspotDataAt) continue;
      h.Found = true;
      h.Length = r.Word(2);
      h.Type = r.Word(kHotspotTypeAt);
      h.Flags = plat::GetU32(r.Bytes.data() + kHotspotFlagsAt);
      h.DataLength = r.Word(kHotspotDataLengthAt);
      const std::string data(r.Bytes.begin() + kHotspotDataAt, r.Bytes.end());
      h.First = data.substr(0, data.find('\0'));
      const size_t second = data.find('\0') + 1;
      h.File = second < data.size() ? data.substr(second, data.find('\0', second) - second) : "";
      break;
    }
    return h;
  }
  bool CurrentNoteHas(const char* name) const {
    std::string copy(name);
    return AttachmentExists(note_, copy.data(), copy.size() + 1, 0) != 0;
  }
  bool WroteURLLink() const { return Count(kSigResource) > 0; }
  std::string ViewHref(const char* file = "upload.pdf") const {
    return std::string("/base/$QVIV/") + kKey + "/$File/" + file;
  }
};

// ---- The current note's own attachment ----------------------------------------------------------------------

TEST_F(AttachLinkTest, AFileOfTheCurrentNoteBecomesAHotspotOverTheText) {
  ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note_, "report.doc", "report"));
  const std::string text(40, 'R');
  Import("<html><body><a href=\"/base/0/" + noteUnid_ + "/$FILE/report.doc\">" + text + "</a></body></html>");
  const FileHotspot h = Hotspot();
  ASSERT_TRUE(h.Found);
  EXPECT_EQ(h.First, std::string(31, 'R'));
  EXPECT_EQ(h.File, "report.doc");
  EXPECT_EQ(h.Type, 4u);
  EXPECT_EQ(h.Flags, 8u);
  EXPECT_EQ(h.DataLength, 31u + 1 + 10 + 1);
  EXPECT_EQ(h.Length, 12u + 31 + 1 + 10 + 1);
  EXPECT_EQ(HotspotText(), text);
  EXPECT_EQ(Count(kSigV4HotspotEnd), 1);
  EXPECT_EQ(Count(kSigGraphic), 0);
  EXPECT_EQ(WroteURLLink(), false);
}

TEST_F(AttachLinkTest, AnHrefThatIsNoAttachmentOfTheNoteStaysAURL) {
  ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note_, "report.doc", "report"));
  const std::string hrefs[] = {
      "/base/0/" + noteUnid_ + "/$FILE/other.doc",
      "/base/0/" + noteUnid_ + "/$FILE/report.doc?OpenElement",
      "/base/0/00000000000000000000000000000000/$FILE/report.doc",
  };
  for (const std::string& href : hrefs) {
    SCOPED_TRACE(href);
    Import("<html><body><a href=\"" + href + "\">file</a></body></html>");
    EXPECT_FALSE(Hotspot().Found);
    EXPECT_TRUE(WroteURLLink());
    EXPECT_EQ(HotspotText(), "file");
  }
  import_->AutoAttachFiles = 0;
  Import("<html><body><a href=\"/base/0/" + noteUnid_ + "/$FILE/report.doc\">file</a></body></html>");
  EXPECT_FALSE(Hotspot().Found);
}

// ---- Files behind the image view ------------------------------------------------------------------------------

TEST_F(AttachLinkTest, ATextLinkIntoTheImageViewCopiesTheFileAndGetsTheBuiltInIcon) {
  const plat::NoteId upload = AddUpload({"upload.pdf", "icon.gif"});
  Import("<html><body><a href=\"" + ViewHref() + "\">upload.pdf</a></body></html>");
  const FileHotspot h = Hotspot();
  ASSERT_TRUE(h.Found);
  EXPECT_EQ(h.First, "upload.pdf");
  EXPECT_EQ(h.File, "upload.pdf");
  EXPECT_TRUE(CurrentNoteHas("upload.pdf"));
  std::vector<Rec> keep;
  const Rec* header = First(kSigImageHeader, keep);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->Bytes.size(), 28u);
  EXPECT_EQ(header->Word(6), 1u);
  EXPECT_EQ(header->Word(8), 13u);
  EXPECT_EQ(header->Word(10), 11u);
  EXPECT_EQ(plat::GetU32(header->Bytes.data() + 12), 139u);
  const Rec* segment = First(kSigImageSegment, keep);
  ASSERT_NE(segment, nullptr);
  EXPECT_EQ(segment->Bytes.size(), 150u);
  EXPECT_EQ(segment->Word(6), 139u);
  EXPECT_EQ(segment->Word(8), 140u);
  EXPECT_EQ(std::string(segment->Bytes.begin() + 10, segment->Bytes.begin() + 16), "GIF89a");
  const Rec* graphic = First(kSigGraphic, keep);
  ASSERT_NE(graphic, nullptr);
  EXPECT_EQ(graphic->Bytes.size(), 28u);
  EXPECT_EQ(graphic->Bytes[24], 2u);
  EXPECT_EQ(HotspotText(), "upload.pdf");
  EXPECT_EQ(Count(kSigV4HotspotEnd), 1);
  // A text link leaves the note where it is.
  EXPECT_TRUE(NoteExists(upload));
}

TEST_F(AttachLinkTest, AnImageLinkEmbedsTheNotesIconAndThenDeletesTheNote) {
  for (int preserve = 0; preserve <= 1; ++preserve) {
    SCOPED_TRACE(preserve);
    import_->PreserveImageNotes = static_cast<uint32_t>(preserve);
    const plat::NoteId upload = AddUpload({"upload.pdf", "icon.gif"});
    Import("<html><body><a href=\"" + ViewHref() + "\"><img src=\"/base/$QVIV/abc123/$File/icon.gif\"></a></body></html>");
    ASSERT_TRUE(Hotspot().Found);
    EXPECT_EQ(Count(kSigImageHeader), 1);
    EXPECT_EQ(NoteExists(upload), preserve == 1);
    if (preserve == 1) {
      ASSERT_EQ(plat::kOK, plat::NoteDelete(db_->Handle(), upload, 0));
    }
  }
}

TEST_F(AttachLinkTest, ANoteWhoseIconCannotBeEmbeddedIsKept) {
  const plat::NoteId upload = AddUpload({"upload.pdf"});
  Import("<html><body><a href=\"" + ViewHref() + "\"><img src=\"x.gif\"></a></body></html>");
  ASSERT_TRUE(Hotspot().Found);
  EXPECT_EQ(Count(kSigImageHeader), 0);
  EXPECT_TRUE(NoteExists(upload));
  EXPECT_TRUE(CurrentNoteHas("upload.pdf"));
}

TEST_F(AttachLinkTest, AKeyNobodyHoldsStillWritesTheHotspot) {
  AddUpload({"upload.pdf"}, "other");
  Import("<html><body><a href=\"" + ViewHref() + "\">upload.pdf</a></body></html>");
  const FileHotspot h = Hotspot();
  ASSERT_TRUE(h.Found);
  EXPECT_EQ(h.First, "");
  EXPECT_EQ(h.File, "upload.pdf");
  EXPECT_EQ(Count(kSigImageHeader), 1);
  EXPECT_FALSE(CurrentNoteHas("upload.pdf"));
}

TEST_F(AttachLinkTest, TheCaptionedIconReplacesTheElementsContent) {
  AddUpload({"upload.pdf"});
  Import("<html><body><a href=\"" + ViewHref() +
         "\"><img src=\"/icons/vwicn005.gif\">upload.pdf</a></body></html>");
  ASSERT_TRUE(Hotspot().Found);
  EXPECT_EQ(import_->CaptionedIcon, 1u);
  std::vector<Rec> keep;
  const Rec* segment = First(kSigImageSegment, keep);
  ASSERT_NE(segment, nullptr);
  EXPECT_EQ(std::string(segment->Bytes.begin() + 10, segment->Bytes.begin() + 13), "GIF");
  // The caption shows the name: the element's own text is gone.
  EXPECT_EQ(AllText(), "");
}

}  // namespace

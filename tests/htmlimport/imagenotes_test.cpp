// Pictures the import takes from notes of the database, on stand-in databases: the attachment of the
// note a universal id names (and its profile note removed once the picture is in); the attachment of
// the note the image view finds under a key (the note deleted after a good embed, kept when it held
// no picture or image notes are kept); and a graphic of a rich-text field copied with the image's own
// size, text, alignment, border and spacing, bracketed or bare, from the field being imported or from
// a field of another note, with a deferred URL image when the address names no graphic.
#include <cstdio>
#include <string>
#include <vector>

#include "htmlimport/images_fixture.h"
#include "store/recordlist.h"
#include "support/records_fixture.h"

namespace {

class ImageNotesTest : public ImageImportTest {
 protected:
  void SetUp() override {
    ImageImportTest::SetUp();
    SetBase("db.nsf");
  }
  void TearDown() override {
    if (source_ != nullptr) FreeListAndHead(session_.get(), source_);
    import_->SourceList = nullptr;
    delete sourceItem_;
    sourceItem_ = nullptr;
    if (sourceNote_ != 0) plat::NoteClose(sourceNote_);
    ImageImportTest::TearDown();
  }

  // A stored document with a picture attachment (when name is not empty) and more items.
  plat::NoteId AddPictureNote(const std::string& name, const testsupport::NoteFiller& more = {}) {
    return db_->AddDocument([&](plat::NoteHandle note) {
      if (!name.empty()) testsupport::AddAttachment(note, name, kGif);
      if (more) more(note);
    });
  }
  std::string UnidText(plat::NoteId id) const {
    plat::NoteHandle note = db_->Open(id);
    plat::UniversalNoteId unid{};
    plat::NoteGetUnid(note, &unid);
    plat::NoteClose(note);
    char text[40] = {};
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", unid.File[1], unid.File[0], unid.Note.Innards[1],
                  unid.Note.Innards[0]);
    return text;
  }
  bool Exists(plat::NoteId id) const {
    plat::NoteHandle note = db_->Open(id);
    if (note == 0) return false;
    plat::NoteClose(note);
    return true;
  }

  // A note whose "Body" holds the records; its graphic's "Body/instance.offset?" text.
  std::string AddFieldNote(const testsupport::Records& records, plat::NoteId* id) {
    *id = db_->AddDocument([&](plat::NoteHandle note) { testsupport::AddRichTextInstance(note, "Body", records); });
    sourceNote_ = db_->Open(*id);
    sourceItem_ = new TavloRTItem(session_.get());
    source_ = LoadCDRecordList(sourceItem_, 0, nullptr, 0, 0, sourceNote_, "Body");
    for (const CDRecordNode* node = source_ != nullptr ? source_->FirstNode : nullptr; node != nullptr; node = node->Next) {
      if (node->Signature != kSigGraphic) continue;
      const GraphicExtra* extra = GraphicExtraOf(node);
      char text[64] = {};
      std::snprintf(text, sizeof text, "Body/%d.%x?", extra->Instance, extra->Offset);
      return text;
    }
    return "(no graphic)";
  }

  std::vector<uint8_t> AltPayload(const std::string& text) {
    std::vector<uint8_t> payload(8, 0);
    plat::PutU16(payload.data(), static_cast<uint16_t>(text.size()));
    payload.insert(payload.end(), text.begin(), text.end());
    return payload;
  }

  plat::NoteHandle sourceNote_ = 0;
  TavloRTItem* sourceItem_ = nullptr;
  CDRecordList_Info* source_ = nullptr;
};

// ---- The note of a universal id ----------------------------------------------------------------

TEST_F(ImageNotesTest, ProfileImageIsEmbeddedAndItsProfileRemoved) {
  plat::NoteId profile = 0;
  ASSERT_EQ(plat::kOK, plat::ProfileCreate(db_->Handle(), "ImgProfile", "", &profile));
  const plat::NoteId id =
      AddPictureNote("pic.gif", [](plat::NoteHandle note) { testsupport::AddText(note, "AttachKey", "ImgProfile"); });
  EXPECT_EQ(kRTOk, ImportOne("<img src='/db.nsf/0/" + UnidText(id) + "/$File/pic.gif' alt='Ours'>"));
  EXPECT_EQ(kGif, ImageData());
  EXPECT_EQ("Ours", AltText());
  EXPECT_FALSE(Exists(profile));
  EXPECT_TRUE(Exists(id));

  // A profile that is gone already: the picture is in, nothing else to do.
  const plat::NoteId again =
      AddPictureNote("pic.jpg", [](plat::NoteHandle note) { testsupport::AddText(note, "AttachKey", "Gone"); });
  EXPECT_EQ(kRTOk, ImportOne("<img src='/db.nsf/0/" + UnidText(again) + "/$File/pic.jpg'>"));
  EXPECT_EQ(kGif, ImageData());
}

TEST_F(ImageNotesTest, ProfileStaysWhenNothingWasEmbedded) {
  plat::NoteId profile = 0;
  ASSERT_EQ(plat::kOK, plat::ProfileCreate(db_->Handle(), "ImgProfile", "", &profile));
  const plat::NoteId id =
      AddPictureNote("", [](plat::NoteHandle note) { testsupport::AddText(note, "AttachKey", "ImgProfile"); });
  EXPECT_EQ(kRTOk, ImportOne("<img src='/db.nsf/0/" + UnidText(id) + "/$File/pic.gif'>"));
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(Exists(profile));

  // A universal id no note carries: nothing written, the open's status.
  EXPECT_EQ(plat::kErrNoSuchNote,
            ImportOne("<img src='/db.nsf/0/0123456789ABCDEF0123456789ABCDEF/$File/pic.gif'>"));
  EXPECT_TRUE(Records().empty());
}

// ---- The image view ------------------------------------------------------------------------------

TEST_F(ImageNotesTest, ImageViewNotesAreDeletedOnlyAfterAGoodEmbed) {
  db_->AddDesignNote("$QVIV", plat::kNoteClassView, "",
                     [](plat::NoteHandle note) { testsupport::AddText(note, "$SortColumn", "ImageKey"); });
  const auto keyed = [](const char* key) {
    return [key](plat::NoteHandle note) { testsupport::AddText(note, "ImageKey", key); };
  };
  const plat::NoteId withPicture = AddPictureNote("pic.gif", keyed("k1"));
  const plat::NoteId withoutPicture = AddPictureNote("", keyed("k2"));
  const plat::NoteId kept = AddPictureNote("pic.gif", keyed("k3"));

  EXPECT_EQ(kRTOk, ImportOne("<img src='/db.nsf/$QVIV/k1/$File/pic.gif'>"));
  EXPECT_EQ(kGif, ImageData());
  EXPECT_FALSE(Exists(withPicture));

  EXPECT_EQ(kRTOk, ImportOne("<img src='/db.nsf/$QVIV/k2/$File/pic.gif'>"));
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(Exists(withoutPicture));

  import_->PreserveImageNotes = 1;
  EXPECT_EQ(kRTOk, ImportOne("<img src='/db.nsf/$QVIV/k3/$File/pic.gif'>"));
  EXPECT_EQ(kGif, ImageData());
  EXPECT_TRUE(Exists(kept));
  import_->PreserveImageNotes = 0;

  // No note under the key, and no key at all: nothing written, nothing deleted.
  EXPECT_EQ(kRTOk, ImportOne("<img src='/db.nsf/$QVIV/k9/$File/pic.gif'>"));
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(kRTOk, ImportOne("<img src='/db.nsf/$QVIV//$File/pic.gif'>"));
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(Exists(withoutPicture));
  EXPECT_TRUE(Exists(kept));
}

// ---- A graphic of a rich-text field ------------------------------------------------------------

TEST_F(ImageNotesTest, BracketedFieldGraphicIsCopiedWithTheImagesOwnRecords) {
  testsupport::Records records;
  records.Text("before").Par().Begin(kSigGraphic).Graphic().Word(kSigAltText, AltPayload("Old alt"))
      .Byte(static_cast<uint8_t>(kSigVerticalAlign), {5, 0}).End(kSigGraphic).Text("after");
  plat::NoteId id = 0;
  const std::string graphic = AddFieldNote(records, &id);
  import_->SourceList = source_;
  EXPECT_EQ(kRTOk, ImportOne("<img src='/db.nsf/" + graphic + "OpenElement&FieldElemFormat=gif' width='50' height='40'"
                             " alt='New alt' align='top' hspace='3' border='2'>"));
  EXPECT_EQ((std::vector<uint16_t>{kSigBegin, kSigGraphic, kSigAltText, kSigVerticalAlign, kSigBorderInfo,
                                   kSigHTMLAttributes, kSigEnd}),
            Signatures());
  const PendingRec* copied = First(kSigGraphic);
  ASSERT_NE(nullptr, copied);
  EXPECT_EQ(50, plat::GetU16(copied->Bytes.data() + 6));
  EXPECT_EQ(40, plat::GetU16(copied->Bytes.data() + 8));
  EXPECT_EQ(1, plat::GetU16(copied->Bytes.data() + 22));
  EXPECT_EQ(2, copied->Bytes[24]);
  EXPECT_EQ(1, copied->Bytes[25] & 1);
  EXPECT_EQ("New alt", AltText());
  EXPECT_EQ(2, plat::GetU16(First(kSigVerticalAlign)->Bytes.data() + 2));
  EXPECT_EQ(2, plat::GetU16(First(kSigBorderInfo)->Bytes.data() + 10));
  EXPECT_EQ(1, plat::GetU16(First(kSigBorderInfo)->Bytes.data() + 8));
  EXPECT_TRUE(AnyRecordHolds("hspace='3'"));
}

TEST_F(ImageNotesTest, BareFieldGraphicStopsAtTheTextThatFollows) {
  testsupport::Records records;
  records.Graphic().Byte(static_cast<uint8_t>(kSigFloat), {1, 0}).Byte(static_cast<uint8_t>(kSigVerticalAlign), {5, 0})
      .Text("after").Graphic();
  plat::NoteId id = 0;
  const std::string graphic = AddFieldNote(records, &id);
  import_->SourceList = source_;
  EXPECT_EQ(kRTOk, ImportOne("<img src='/db.nsf/" + graphic + "OpenElement&FieldElemFormat=gif' align='right'>"));
  // Not resized without a size; the float turned right, the vertical alignment not copied.
  EXPECT_EQ((std::vector<uint16_t>{kSigGraphic, kSigFloat}), Signatures());
  EXPECT_EQ(0, plat::GetU16(First(kSigGraphic)->Bytes.data() + 22));
  EXPECT_EQ(2, plat::GetU16(First(kSigFloat)->Bytes.data() + 2));
}

TEST_F(ImageNotesTest, FieldOfAnotherNoteIsReadThroughItsUniversalId) {
  testsupport::Records records;
  records.Begin(kSigGraphic).Graphic().End(kSigGraphic);
  plat::NoteId id = 0;
  const std::string graphic = AddFieldNote(records, &id);
  // Not the import's source: the field is loaded from the note the address names.
  EXPECT_EQ(kRTOk, ImportOne("<img src='/db.nsf/0/" + UnidText(id) + "/" + graphic +
                             "OpenElement&FieldElemFormat=gif' alt='Seen'>"));
  EXPECT_EQ((std::vector<uint16_t>{kSigBegin, kSigGraphic, kSigAltText, kSigEnd}), Signatures());
  EXPECT_EQ("Seen", AltText());
}

TEST_F(ImageNotesTest, AddressNamingNoGraphicBecomesADeferredImage) {
  testsupport::Records records;
  records.Begin(kSigGraphic).Graphic().End(kSigGraphic);
  plat::NoteId id = 0;
  AddFieldNote(records, &id);
  import_->SourceList = source_;
  const std::string address = "/db.nsf/Body/7.999?OpenElement&FieldElemFormat=gif";
  EXPECT_EQ(kRTOk, ImportOne("<img src='" + address + "'>"));
  EXPECT_EQ(0u, Count(kSigImageSegment));
  EXPECT_EQ(1u, Count(kSigStorageLink));
  EXPECT_EQ(address, LinkTarget());
}

}  // namespace

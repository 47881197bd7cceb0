// The item copy through the exported classes: TavloRTItem::CopyBackend of a Body that holds a file
// hotspot and an index link, into another note and into its own note. What a user of the copy
// needs: the attachment there with its bytes, the link readable without the source's "$Links", no
// attachment twice, none deleted that the copy still names, and a copy that renders.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "objects/genentry.h"
#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "store/attach.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;

struct Walked {
  std::vector<uint16_t> Signatures;
};

plat::Status Collect(const uint8_t*, uint16_t signature, uint32_t, void* context) {
  static_cast<Walked*>(context)->Signatures.push_back(signature);
  return plat::kOK;
}

std::vector<uint16_t> BodySignatures(plat::NoteHandle note, const char* name) {
  Walked walked;
  for (const std::vector<uint8_t>& value : testsupport::InstanceValues(note, name))
    plat::WalkRecords(value.data(), value.size(), Collect, &walked);
  return walked.Signatures;
}

size_t CountOf(const std::vector<uint16_t>& signatures, uint16_t signature) {
  size_t n = 0;
  for (uint16_t s : signatures) n += s == signature ? 1 : 0;
  return n;
}

size_t Attachments(plat::NoteHandle note) {
  std::vector<std::string> names;
  ListAttachmentNamesLower(note, &names);
  return names.size();
}

class ItemCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    db = std::make_unique<testsupport::NotesDb>("objects/itemcopy.nsf");
    session = std::make_unique<LSXLsiSession>();
    source = db->Open(db->AddDocument());
    target = db->Open(db->AddDocument());
    const std::string bytes = "%PDF-1.4 quarterly report";
    ASSERT_EQ(plat::kOK, plat::AttachBytes(source, "report.pdf", bytes.data(), static_cast<uint32_t>(bytes.size()),
                                           plat::kNoTime, plat::kNoTime));
    std::vector<uint8_t> links(2 + 40, 0x11);
    plat::PutU16(links.data(), 1);
    ASSERT_EQ(plat::kOK, plat::ItemAppend(source, 0, "$Links", 0x0F, links.data(), static_cast<uint32_t>(links.size())));
    std::vector<uint8_t> hotspot(8, 0);
    hotspot[0] = 4;
    for (char c : std::string("report.pdf")) hotspot.push_back(static_cast<uint8_t>(c));
    hotspot.push_back(0);
    Records body;
    body.PabDef(1).Par().PabRef(1).Text("See the report: ").Word(kSigHotspotBegin, hotspot).Text("report.pdf")
        .Byte(0xAA).Par().PabRef(1).Text("and the minutes ").Word(kSigLink2, {0, 0}).Text(".");
    ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(source, "Body", body));
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(source, "Body", 0));
  }
  void TearDown() override {
    session.reset();
    plat::NoteClose(source);
    plat::NoteClose(target);
    db.reset();
    testsupport::ResetPlatform();
  }

  // Exports the item of the note and says whether the export wrote a document.
  bool Exports(plat::NoteHandle note, const char* name) {
    TavloRTItem* copy = new TavloRTItem(session.get());
    EXPECT_EQ(kRTOk, copy->ConnectBackend(note, name, 0));
    const std::string path = std::string(::testing::TempDir()) + "itemcopy_export.htm";
    std::remove(path.c_str());
    ExportToHTML(copy, path.c_str(), "HTML", nullptr, 0, nullptr);
    const std::string text = testsupport::ReadFileBytes(path);
    std::remove(path.c_str());
    return copy->ErrorNumber == 0 && text.find("See the report:") != std::string::npos &&
           text.find("and the minutes") != std::string::npos;
  }

  std::unique_ptr<testsupport::NotesDb> db;
  std::unique_ptr<LSXLsiSession> session;
  plat::NoteHandle source = 0;
  plat::NoteHandle target = 0;
  TavloRTItem* item = nullptr;
};

TEST_F(ItemCopyTest, IntoAnotherNoteTheAttachmentFollowsAndTheLinkIsInlined) {
  ASSERT_EQ(kRTOk, item->CopyBackend(target, "Body", 1));
  const std::vector<uint16_t> copied = BodySignatures(target, "Body");
  EXPECT_EQ(0u, CountOf(copied, kSigLink2));
  EXPECT_EQ(1u, CountOf(copied, kSigLinkExport2));
  EXPECT_EQ(1u, CountOf(copied, kSigHotspotBegin));
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(kRTOk, ReadAttachment(target, "report.pdf", &bytes, &size));
  EXPECT_EQ("%PDF-1.4 quarterly report", std::string(reinterpret_cast<char*>(bytes), size));
  plat::HeapFree(bytes);
  EXPECT_EQ(1u, Attachments(target));
  EXPECT_EQ(1u, Attachments(source));
  EXPECT_TRUE(Exports(target, "Body"));

  // Copied again over the first copy: the old instances go, the attachment is there once, with the
  // source's bytes.
  ASSERT_EQ(kRTOk, item->CopyBackend(target, "Body", 1));
  EXPECT_EQ(copied, BodySignatures(target, "Body"));
  EXPECT_EQ(1u, Attachments(target));
}

TEST_F(ItemCopyTest, IntoItsOwnNoteNothingIsAttachedTwiceOrDeleted) {
  ASSERT_EQ(kRTOk, item->CopyBackend(source, "Copy", 1));
  const std::vector<uint16_t> copied = BodySignatures(source, "Copy");
  EXPECT_EQ(1u, CountOf(copied, kSigLinkExport2));
  EXPECT_EQ(1u, Attachments(source));
  EXPECT_EQ(BodySignatures(source, "Body").size(), copied.size());
  // Replacing the copy keeps the attachment both items name.
  ASSERT_EQ(kRTOk, item->CopyBackend(source, "Copy", 1));
  EXPECT_EQ(1u, Attachments(source));
  EXPECT_TRUE(Exports(source, "Copy"));
}

}  // namespace

// The reader's per-part steps over a received message read once: the picture step and the attachment
// step with their statuses, and the "cid:" addresses the HTML names, learnt from the same decoding as
// the text and looked up through an index.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "mime/emlloader.h"
#include "mime/mimereader.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "received_fixture.h"
#include "store/attach.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using received::Leaf;
using received::Message;
using received::Multi;

class InboundPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    db = std::make_unique<testsupport::NotesDb>("mime/inboundparts.nsf");
  }
  void TearDown() override {
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }
  // The message stored and read, its HTML decoded for the addresses it names.
  void Read(const std::string& eml) {
    if (note != 0) plat::NoteClose(note);
    note = db->Open(db->AddDocument());
    ASSERT_NE(0u, note);
    ASSERT_EQ(kRTOk, LoadEmlIntoNote(eml, note, "Body"));
    message = InboundMessage_Info{};
    ASSERT_EQ(kRTOk, ReadInboundMessage(note, "Body", false, &message));
    char* text = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(kRTOk, ReadMimeHtmlBody(note, &message, &text, &length));
    ASSERT_NE(nullptr, text);
    html.assign(text, MimeHtmlLineEnds(text, length));
    plat::HeapFree(text);
  }
  // The index of the first part of the type.
  size_t PartOf(const std::string& type) {
    for (size_t i = 0; i < message.Parts.size(); ++i)
      if (message.Parts[i].Type == type) return i;
    ADD_FAILURE() << "no part " << type;
    return message.Parts.size();
  }

  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  InboundMessage_Info message;
  std::string html;
};

// An invitation as Outlook sends it, with a picture shown, one not shown and one of the wrong kind.
std::string Invitation() {
  return Message(Multi(
      "mixed",
      {Multi("related", {Multi("alternative", {Leaf("text/plain; charset=utf-8", "7bit", "Review"),
                                               Leaf("text/html; charset=utf-8", "quoted-printable",
                                                    "<p>Review</p><img src=\"cid:Logo@X\"><img src=\"cid:p%20n@x\">"),
                                               Leaf("text/calendar; method=REQUEST", "7bit", "BEGIN:VCALENDAR")}),
                         Leaf("image/gif", "base64", received::Gif(), "Content-ID: <logo@x>"),
                         Leaf("image/jpeg", "base64", received::Gif(), "Content-ID: <unused@x>"),
                         Leaf("image/png", "base64", received::Png(), "Content-ID: <p n@x>")}),
       Leaf("application/pdf", "base64", "%PDF-1.4", "Content-Disposition: attachment; filename=\"a.pdf\"")}));
}

TEST_F(InboundPartsTest, AddressesAreLearntOnceFromTheText) {
  Read(Invitation());
  EXPECT_NE(std::string::npos, html.find("<p>Review</p>")) << html;
  ASSERT_EQ(2u, message.References.size());
  EXPECT_EQ("Logo@X", message.References[0].Written);
  EXPECT_EQ("logo@x", message.References[0].Key);
  EXPECT_EQ("", message.References[0].UnescapedKey);
  EXPECT_EQ("p n@x", message.References[1].UnescapedKey);
  for (const char* id : {"LOGO@x", "logo@X", "p%20n@x", "p n@x"}) EXPECT_TRUE(ShowsContentId(message, id)) << id;
  for (const char* id : {"unused@x", "", "logo"}) EXPECT_FALSE(ShowsContentId(message, id)) << id;

  // The text form: each address once (without regard to case), its unescaped form after it.
  const struct {
    const char* Html;
    std::vector<std::string> Ids;
  } cases[] = {
      {"<img src=\"cid:a\"><img src='CID:A'><img src=cid:b>", {"a", "b"}},
      {"<td style=\"background:url(cid:bg%40x)\">", {"bg%40x", "bg@x"}},
      {"cid:\"<p>cid: x", {}},
      {"<img src=\"cid:x\0y\">", {"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Html);
    EXPECT_EQ(c.Ids, CollectContentIdReferences(c.Html));
  }
}

TEST_F(InboundPartsTest, ThePictureStepAnswersForEachPart) {
  Read(Invitation());
  auto* list = new MimeImageList_Info;
  const struct {
    const char* Type;
    RTStatus Status;
  } cases[] = {
      {"text/html", kRTNotFound},           // the message's text
      {"multipart/related", kRTNotFound},   // a container
      {"image/jpeg", kRTNotFound},          // not shown
      {"image/gif", kRTOk},                 // shown: added
      {"image/png", kRTRenderingSkipped},   // shown, but a PNG picture
      {"application/pdf", kRTNotFound},     // not shown
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Type);
    EXPECT_EQ(c.Status, DecodeMimeImagePart(note, message, PartOf(c.Type), list));
  }
  ASSERT_NE(nullptr, list->FirstImage);
  EXPECT_EQ(nullptr, list->FirstImage->NextImage);
  EXPECT_EQ(static_cast<int>(PartOf("image/gif")), list->FirstImage->Part);
  EXPECT_EQ(1u, list->FirstImage->ImageKind);
  EXPECT_STREQ("logo@x", list->FirstImage->ContentId);
  EXPECT_EQ(0u, list->FirstImage->Shown);
  // A wanted header text the part's headers lack.
  list->WantedHeaderText = "X-Never";
  EXPECT_EQ(kRTNotFound, DecodeMimeImagePart(note, message, PartOf("image/gif"), list));
  FreeMimeImageList(list);
}

// A picture too large for its part item is kept, as a server keeps it, in an attachment of the note;
// when that attachment cannot be read the step answers the read's status, not success.
TEST_F(InboundPartsTest, ThePictureStepAnswersAFailedReadOfItsKeptBody) {
  const std::string big = received::Gif() + std::string(70000, '\0');
  Read(Message(Multi("related", {Leaf("text/html; charset=utf-8", "7bit", "<img src=\"cid:big@x\">"),
                                 Leaf("image/gif", "base64", big, "Content-ID: <big@x>")})));
  plat::BlockId item{};
  plat::FileObject file{};
  ASSERT_EQ(kRTOk, FindAttachmentItem(note, "mimebody1", &item, &file));
  plat::DbHandle database = 0;
  ASSERT_EQ(plat::kOK, plat::NoteGetDatabase(note, &database));
  ASSERT_EQ(plat::kOK, plat::DbObjectFree(database, file.ObjectId));
  uint8_t* data = nullptr;
  uint32_t size = 0;
  const RTStatus read = ReadAttachment(note, "mimebody1", &data, &size);
  plat::HeapFree(data);
  ASSERT_NE(kRTOk, read);
  auto* list = new MimeImageList_Info;
  EXPECT_EQ(read, DecodeMimeImagePart(note, message, PartOf("image/gif"), list));
  EXPECT_EQ(nullptr, list->FirstImage);
  FreeMimeImageList(list);
}

TEST_F(InboundPartsTest, TheAttachmentStepAnswersForEachPart) {
  Read(Invitation());
  AttachmentNameSet taken;
  ASSERT_EQ(kRTOk, taken.Load(note));
  const struct {
    const char* Type;
    RTStatus Status;
    const char* Stored;
  } cases[] = {
      {"text/html", kRTNotFound, ""},         // the message's text
      {"text/plain", kRTNotFound, ""},        // its plain alternative
      {"multipart/alternative", kRTNotFound, ""},
      {"text/calendar", kRTOk, "file001.ics"},
      {"text/calendar", kRTOk, "Att0.ics"},   // again: its own name is taken now
      {"application/pdf", kRTOk, "a.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Type);
    std::string stored;
    EXPECT_EQ(c.Status, ImportMimeAttachmentPart(note, message, PartOf(c.Type), &taken, &stored));
    EXPECT_EQ(c.Stored, stored);
  }
  EXPECT_TRUE(taken.Holds("file001.ics"));
  EXPECT_TRUE(taken.Holds("Att0.ics"));
  EXPECT_TRUE(taken.Holds("a.pdf"));

  // The walk after an import that showed no picture: every leaf but the text is a file.
  plat::NoteClose(note);
  note = 0;
  Read(Invitation());
  MimeImageList_Info* list = ReadMimeImages(note, message, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, list);
  std::vector<std::string> names;
  EXPECT_EQ(kRTOk, ImportMimeAttachments(note, message, list, &names));
  FreeMimeImageList(list);
  const std::vector<std::string> expected = {"file001.ics", "file001.gif", "file001.jpg", "file001.png", "a.pdf"};
  EXPECT_EQ(expected, names);
  EXPECT_EQ(received::Png(), [&] {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    std::string bytes;
    if (ReadAttachment(note, "file001.png", &data, &size) == kRTOk) bytes.assign(reinterpret_cast<char*>(data), size);
    plat::HeapFree(data);
    return bytes;
  }());
}

}  // namespace

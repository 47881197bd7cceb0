// What the mail add-in asks of the host beyond the basics: copying an item between notes, the n-th
// attachment's name, the common name of a distinguished name, bounded lower-casing, and a new note
// saved with a universal id its database already holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/directory.h"
#include "platform/lmbcs.h"
#include "platform/notesdb.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

// gtest runs TearDown even when a failed ASSERT has left the test body early, so the second reset
// also covers a test that stopped before closing its notes.
class MailCopy : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::ResetPlatform(); }
  void TearDown() override { testsupport::ResetPlatform(); }
};

TEST_F(MailCopy, CommonNames) {
  struct Case {
    const char* Name;
    plat::Status Status;
    const char* Common;
  };
  const Case cases[] = {
      {"CN=Mail1/O=Org", plat::kOK, "Mail1"},
      {"cn=Hub/OU=East/O=Org", plat::kOK, "Hub"},
      {"O=Org/CN=Late", plat::kOK, "Late"},
      {"Mail1/Org", plat::kOK, "Mail1"},
      {"Mail1", plat::kOK, "Mail1"},
      {"", plat::kErrBadArgument, ""},
      {"CN=/O=Org", plat::kErrBadArgument, ""},
      {"CN=Mail1//O=Org", plat::kErrBadArgument, ""},
      {"CN=Mail1/Org", plat::kErrBadArgument, ""},
      {"OU=East/O=Org", plat::kErrBadArgument, ""},
  };
  for (const Case& c : cases) {
    // The buffer starts as "x" and the length as 99, so the refused rows show that a failure
    // writes an empty string and a zero length instead of leaving the old values.
    char out[16] = "x";
    size_t len = 99;
    EXPECT_EQ(plat::NameCommonPart(c.Name, out, sizeof out, &len), c.Status) << c.Name;
    EXPECT_STREQ(out, c.Common) << c.Name;
    EXPECT_EQ(len, std::strlen(c.Common)) << c.Name;
  }
  // Four bytes hold three characters and the terminator, so "Mailserver" comes back as "Mai". This
  // cut still counts as kOK, and a null length pointer is accepted.
  char small[4];
  EXPECT_EQ(plat::NameCommonPart("CN=Mailserver/O=Org", small, sizeof small, nullptr), plat::kOK);
  EXPECT_STREQ(small, "Mai");
}

TEST_F(MailCopy, LowerCaseIsBounded) {
  const std::string text = plat::Utf8ToLmbcs("REPORT.NDL Ärger ΣΟΦΊΑ");
  char out[64];
  size_t len = 0;
  // The result is measured by len and turned back to UTF-8 before comparing, because the folded
  // text is LMBCS. Accented Latin and Greek capitals must fold as well as ASCII.
  ASSERT_EQ(plat::LowerCaseText(text.data(), text.size(), out, sizeof out, &len), plat::kOK);
  EXPECT_EQ(plat::LmbcsToUtf8(std::string(out, len)), "report.ndl ärger σοφία");
  // Cut at whole characters: "ä" takes more than the one byte left.
  const std::string umlaut = plat::Utf8ToLmbcs("ABÄ");
  // Unlike the cut common name above, a cut here is reported as kErrBufferTooSmall, yet the part
  // that fits is still written and terminated.
  char three[3];
  EXPECT_EQ(plat::LowerCaseText(umlaut.data(), umlaut.size(), three, sizeof three, &len), plat::kErrBufferTooSmall);
  EXPECT_STREQ(three, "ab");
}

TEST_F(MailCopy, ItemsAttachmentsAndOneNotePerUniversalId) {
  testsupport::NotesDb db("mailcopy/box.nsf");
  plat::NoteHandle a = 0, b = 0;
  ASSERT_EQ(plat::NoteCreate(db.Handle(), &a), plat::kOK);
  ASSERT_EQ(plat::NoteCreate(db.Handle(), &b), plat::kOK);
  ASSERT_EQ(testsupport::AddText(a, "Subject", "Hello"), plat::kOK);
  ASSERT_EQ(testsupport::AddAttachment(a, "one.txt", "1"), plat::kOK);
  ASSERT_EQ(testsupport::AddAttachment(a, "Two.NDL", "2"), plat::kOK);

  // The copy takes its source by block id, not by name, so the item is looked up first and
  // info.Item is passed on.
  plat::ItemInfo info{};
  ASSERT_EQ(plat::ItemInfoFirst(a, "Subject", &info), plat::kOK);
  ASSERT_EQ(plat::ItemCopy(a, info.Item, b), plat::kOK);
  char text[16];
  size_t len = 0;
  ASSERT_EQ(plat::ItemGetText(b, "Subject", text, sizeof text, &len), plat::kOK);
  EXPECT_STREQ(text, "Hello");
  // The position names note b as its pool while the source note given is a; the mismatch is
  // refused.
  EXPECT_EQ(plat::ItemCopy(a, plat::BlockId{b, 1}, b), plat::kErrBadHandle);

  // Both names are seven characters, so eight bytes hold them exactly with the terminator. Indexes
  // count from zero in the order of attaching, which makes 2 the first index past the end.
  char name[8];
  EXPECT_EQ(plat::AttachmentNameAt(a, 0, name, sizeof name, &len), plat::kOK);
  EXPECT_STREQ(name, "one.txt");
  EXPECT_EQ(plat::AttachmentNameAt(a, 1, name, sizeof name, &len), plat::kOK);
  EXPECT_STREQ(name, "Two.NDL");
  EXPECT_EQ(plat::AttachmentNameAt(a, 2, name, sizeof name, &len), plat::kErrNoSuchItem);
  char tiny[4];
  EXPECT_EQ(plat::AttachmentNameAt(a, 0, tiny, sizeof tiny, &len), plat::kErrBufferTooSmall);
  EXPECT_STREQ(tiny, "one");

  // Two new notes saved with one universal id: the second replaces the first.
  ASSERT_EQ(plat::NoteUpdate(a, 0), plat::kOK);
  // Note b has not been saved yet; it takes over the whole originator id that the save gave to a.
  plat::OriginatorId oid{};
  ASSERT_EQ(plat::NoteGetOriginatorId(a, &oid), plat::kOK);
  ASSERT_EQ(plat::NoteSetOriginatorId(b, oid), plat::kOK);
  ASSERT_EQ(plat::NoteUpdate(b, plat::kUpdateForce), plat::kOK);
  plat::NoteId idA = 0, idB = 0;
  plat::NoteGetId(a, &idA);
  plat::NoteGetId(b, &idB);
  EXPECT_EQ(idA, idB);
  std::vector<plat::NoteId> ids;
  ASSERT_EQ(plat::DbNoteIds(db.Handle(), plat::kNoteClassDocument, &ids), plat::kOK);
  EXPECT_EQ(ids.size(), 1u);
  // The stored note has b's items only: the copied Subject is there, a's attachments are not. The
  // save replaced the note and merged nothing.
  plat::NoteHandle stored = db.Open(ids.front());
  EXPECT_FALSE(plat::ItemIsPresent(stored, "$FILE"));
  EXPECT_TRUE(plat::ItemIsPresent(stored, "Subject"));
  plat::NoteClose(stored);
  plat::NoteClose(a);
  plat::NoteClose(b);
}

}  // namespace

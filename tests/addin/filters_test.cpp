// The message filters (Internet recipients, the note and database test, the edit probe), the text
// helpers of start-up, and the id texts, settings reader and temporary files.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "addin_fixture.h"
#include "platform/settings.h"

namespace {

using addintest::MailBox;

// One row of the recipient table: an address, the mode handed to HasInternetRecipient, and the
// result it must give.
struct RecipientCase {
  const char* Entry;
  uint16_t Mode;
  int Expected;
};

// Every test gets a reset platform and an empty "mail.box" from MailBox; notes made with
// NewMessage are closed in its TearDown, others must be closed by the test.
class Filters : public MailBox {};

TEST_F(Filters, InternetRecipients) {
  const RecipientCase cases[] = {
      {"jdoe@example.com", 1, 1},
      {"Jane <jane@mail.example.de>", 1, 1},      // the '>' goes before the test
      {"John Doe/Acme", 1, 0},                    // a Notes name
      {"x@host.abcdef", 1, 0},                    // a six-letter last label
      {"x@host.INFO", 1, 1},                      // case ignored
      {"x@host.mobi", 1, 1},
      {"x@host.xyz", 1, 0},
      {"x@host.a", 1, 0},
      {"x@host.a", 2, 1},                         // '@' and '.' anywhere in mode 2
      {"John Doe/Acme", 0, 1},                    // mode 0 takes every message
      {"x@mail.a-very-long-subdomain-name-of-the-company.example.com", 1, 1},  // the whole domain
  };
  for (const RecipientCase& c : cases) {
    // Each row needs a message of its own, or a recipient of an earlier row could decide the
    // result. NewMessage writes the entry to both EnterSendTo and SendTo.
    const plat::NoteHandle note = NewMessage({c.Entry}, {"x"});
    EXPECT_EQ(HasInternetRecipient(note, c.Mode, 1), c.Expected) << c.Entry << " mode " << c.Mode;
  }
}

TEST_F(Filters, BlindCopyAloneQualifies) {
  // An empty recipient list makes NewMessage leave out both send fields, so only the copy fields
  // added below can qualify the message.
  const plat::NoteHandle note = NewMessage({}, {"x"});
  testsupport::AddTextList(note, "EnterCopyTo", {"Jane Roe/Acme"});
  EXPECT_EQ(HasInternetRecipient(note, 1, 1), 0);
  // The Internet address is the second value of the list, so a test that stopped at the first
  // value would still give 0.
  testsupport::AddTextList(note, "EnterBlindCopyTo", {"Jane Roe/Acme", "roe@example.org"});
  EXPECT_EQ(HasInternetRecipient(note, 1, 1), 1);
}

TEST_F(Filters, DatabaseFilter) {
  ASSERT_EQ(plat::DbCreate("mail/jdoe.nsf"), plat::kOK);
  plat::DbHandle nsf = 0;
  ASSERT_EQ(plat::DbOpen("mail/jdoe.nsf", &nsf), plat::kOK);
  plat::NoteHandle memo = 0;
  ASSERT_EQ(plat::NoteCreate(nsf, &memo), plat::kOK);
  // Written in lower case where NewMessage writes "Memo"; both must pass, so the form name is
  // compared without regard to case.
  testsupport::AddText(memo, "Form", "memo");
  const plat::NoteHandle boxed = NewMessage({}, {"x"});

  EXPECT_EQ(PassesDatabaseFilter(box_, boxed, "Router", 1, 0), 1);
  EXPECT_EQ(PassesDatabaseFilter(nsf, memo, "Router", 1, 0), 0);   // not a box
  EXPECT_EQ(PassesDatabaseFilter(nsf, memo, "Router", 0, 0), 1);
  EXPECT_EQ(PassesDatabaseFilter(box_, boxed, "Server:Open", 0, 1), 0);  // a server never opens in a box
  EXPECT_EQ(PassesDatabaseFilter(box_, boxed, "Router", 0, 1), 1);
  EXPECT_EQ(PassesDatabaseFilter(0, boxed, "Router", 0, 0), 0);
  testsupport::AddText(boxed, "Form", "Appointment");
  plat::ItemSetText(boxed, "Form", "Appointment");
  EXPECT_EQ(PassesDatabaseFilter(box_, boxed, "Router", 0, 0), 0);
  // This note passed above with the same arguments while it was a document, so the refusal that
  // follows comes from its class alone.
  plat::NoteSetClass(memo, plat::kNoteClassForm);
  EXPECT_EQ(PassesDatabaseFilter(nsf, memo, "Router", 0, 0), 0);
  // This note was not made by NewMessage, so TearDown does not know it; it is closed here, before
  // its database.
  plat::NoteClose(memo);
  plat::DbClose(nsf);
}

TEST_F(Filters, NoDocumentIsBeingEditedOnTheServer) {
  const plat::NoteHandle note = NewMessage({}, {"x"});
  EXPECT_EQ(ProbeDocBeingEdited(note), 0);
}

TEST(TextHelpers, FileNamesCopiesAndSearches) {
  EXPECT_STREQ(GetFileNamePart("C:\\Lotus\\Domino\\nrouter.exe"), "nrouter.exe");
  EXPECT_STREQ(GetFileNamePart("/opt/domino/bin/nrouter"), "nrouter");
  EXPECT_STREQ(GetFileNamePart("a/b\\c"), "c");
  EXPECT_STREQ(GetFileNamePart("plain"), "plain");

  char buf[6] = "xxxxx";
  // Six bytes hold five characters and the terminating zero, so "abcdefgh" is cut to "abcde".
  CopyTextBounded(buf, "abcdefgh", sizeof buf);
  EXPECT_STREQ(buf, "abcde");
  CopyTextBounded(buf, "z", 0);
  EXPECT_STREQ(buf, "abcde");  // size 0 writes nothing
  CopyTextBounded(buf, nullptr, sizeof buf);
  EXPECT_STREQ(buf, "");

  const char* text = "C:\\Domino\\NRouter.EXE";
  // The result points into the searched text itself: "C:\Domino\" takes offsets 0 to 9 and the N
  // offset 10, so "Router" starts at 11.
  EXPECT_EQ(ContainsNoCase(text, "router"), text + 11);
  EXPECT_EQ(ContainsNoCase(text, "server"), nullptr);
  EXPECT_EQ(ContainsNoCase(nullptr, "x"), nullptr);
  EXPECT_EQ(ContainsNoCase(text, nullptr), nullptr);

  char upper[] = "nrouter.exe";
  UpperCaseText(upper);
  EXPECT_STREQ(upper, "NROUTER.EXE");
  char path[1024];
  ASSERT_EQ(GetHostExecutableUpper(path, sizeof path), 1);
  // Holds only while the path of the test program contains "test_addin" in some mix of case;
  // renaming the program breaks this check.
  EXPECT_NE(std::strstr(path, "TEST_ADDIN"), nullptr) << path;
  // A path that does not fit is not cut: the call gives 0 and empties the buffer, which still held
  // the path from the call above.
  EXPECT_EQ(GetHostExecutablePath(path, 3), 0);
  EXPECT_STREQ(path, "");
}

TEST(IdTexts, TimeStampsAndUniversalIds) {
  char hex[17];
  // The second argument is printed first, each as eight digits padded with zeros, so 17 bytes hold
  // the text and its zero.
  FormatTimedateHex(0x1, 0xABC, hex);
  EXPECT_STREQ(hex, "00000ABC00000001");
  char colon[18];
  FormatTimedateColon(0xdeadbeef, 0x12, colon);
  EXPECT_STREQ(colon, "00000012:DEADBEEF");

  char unid[40] = "junk";
  // The last argument decides how an all-zero id is written: 1 gives an empty text, 0 gives the
  // zeros in full.
  FormatUNIDText(0, 0, 0, 0, unid, 0, 1);
  EXPECT_STREQ(unid, "");
  FormatUNIDText(0, 0, 0, 0, unid, 0, 0);
  EXPECT_STREQ(unid, std::string(32, '0').c_str());
  // The OF/ON form is 39 characters long, which with the zero fills the 40 bytes of the buffer
  // exactly.
  FormatUNIDText(0, 0, 0, 0, unid, 1, 0);
  EXPECT_STREQ(unid, "OF00000000:00000000-ON00000000:00000000");
  // Within each pair the second word comes first: 0x22 before 0x11, then 0xcd before 0xab.
  FormatUNIDText(0x11, 0x22, 0xab, 0xcd, unid, 0, 1);
  EXPECT_STREQ(unid, "0000002200000011000000CD000000AB");
}

TEST(IdTexts, SettingsTextInLmbcs) {
  // The settings outlast a test, so they are cleared before and after; a leftover value would
  // break the check for a missing setting.
  plat::SettingsClear();
  char out[8] = "junk";
  EXPECT_EQ(GetIniText("iVornastelDocLinkText", out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
  plat::SettingsSet("iVornastelDocLinkText", "Lien \xE9t\xE9");  // Latin-1
  char full[32];
  // The count leaves out the terminating zero: five characters of "Lien " and three for the
  // accented word, one byte each.
  EXPECT_EQ(GetIniText("iVornastelDocLinkText", full, sizeof full), 8u);
  EXPECT_STREQ(full, "Lien \x82t\x82");  // code page 850 in LMBCS
  EXPECT_EQ(GetIniText("iVornastelDocLinkText", out, 4), 3u);
  EXPECT_STREQ(out, "Lie");
  plat::SettingsClear();
}

TEST(TempFiles, CreateWriteCloseDelete) {
  char dir[] = "/tmp/tavlo-addin-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/t.ndl";
  FILE* file = nullptr;
  ASSERT_EQ(CreateTempFile(&file, path.c_str()), 0);
  EXPECT_EQ(WriteTempFile(file, "line"), 0);
  EXPECT_EQ(CloseTempFile(&file), 0);
  EXPECT_EQ(file, nullptr);
  // The first close set the pointer to null, and closing a null file again counts as success.
  EXPECT_EQ(CloseTempFile(&file), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(path), "line");
  EXPECT_EQ(DeleteTempFile(path.c_str()), 0);
  EXPECT_EQ(DeleteTempFile(path.c_str()), kTempFileIoFailed);

  testsupport::LogCapture log;
  const std::string missing = std::string(dir) + "/no/such/folder/t.ndl";
  EXPECT_EQ(CreateTempFile(&file, missing.c_str()), kTempFileCreateFailed);
  EXPECT_EQ(file, nullptr);
  // One failure logs two lines, the path first and then the system's error; 2 is ENOENT, since the
  // folder does not exist.
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[0], "iVornastel Gateway: Cannot open temporary file '" + missing + "'");
  EXPECT_EQ(log.Lines()[1].rfind("iVornastel Gateway: fopen-error no: 2 str: ", 0), 0u) << log.Lines()[1];
  rmdir(dir);
}

}  // namespace

namespace {

TEST(ConfigurationDatabase, ReadsLinkSettingsFromItsDocuments) {
  testsupport::ResetPlatform();
  testsupport::LogCapture log;
  testsupport::MessageCapture messages;
  LinkContext_Info context{};
  EXPECT_NE(ReadConfigurationDatabase("nowhere.nsf", &context), 0);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], "iVornastel: Configuration database 'nowhere.nsf' not found or inaccessible");

  {
    // Here the database exists but has no view; this is reported through the message capture,
    // whereas the missing database above went to the log.
    testsupport::NotesDb db("config.nsf");
    EXPECT_EQ(ReadConfigurationDatabase("config.nsf", &context), plat::kErrNotFound);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0], "iVornastel: View 'Configuration' not found");
  }
  // Clears away the database without a view, so that "config.nsf" can be built again under the
  // same name.
  plat::ResetNotesDb();
  testsupport::NotesDb db("config.nsf");
  db.AddDesignNote("Configuration", plat::kNoteClassView);
  db.AddDocument([](plat::NoteHandle n) {
    testsupport::AddText(n, "Form", "database setup");
    testsupport::AddText(n, "iVornastelDocLinkType", "0");
  });
  // The two documents disagree on the link type, 0 against 6, and the context must end with the 6
  // of this one.
  db.AddDocument([](plat::NoteHandle n) {
    testsupport::AddText(n, "Form", "Settings");
    testsupport::AddText(n, "iVornastelDocLinkType", "6");
    testsupport::AddText(n, "iVornastelDocLinkLimit", "25");
    testsupport::AddText(n, "iVornastelPrependDocLink", "1");
  });
  EXPECT_EQ(ReadConfigurationDatabase("config.nsf", &context), 0);
  EXPECT_EQ(context.DocLinkType, 6);
  EXPECT_EQ(context.DocLinkLimit, 25u);
  EXPECT_EQ(context.PrependDocLink, 1);
  // The reader must close every note it opens, since a note left open would still be counted here.
  EXPECT_EQ(plat::OpenNoteCount(), 0u);
  testsupport::ResetPlatform();
}

// A temporary file is always a new one: an existing file or a link planted under its name is left
// alone and refused, and the file is readable by its owner only.
TEST(TempFiles, CreatedNewAndPrivate) {
  char dir[] = "/tmp/tavlo-addin-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/t.ndl";
  FILE* file = nullptr;
  ASSERT_EQ(CreateTempFile(&file, path.c_str()), 0);
  EXPECT_EQ(WriteTempFile(file, "mine"), 0);
  EXPECT_EQ(CloseTempFile(&file), 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, leaving only the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  testsupport::LogCapture log;
  EXPECT_EQ(CreateTempFile(&file, path.c_str()), kTempFileCreateFailed);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(testsupport::ReadFileBytes(path), "mine");
  const std::string target = std::string(dir) + "/target";
  const std::string link = std::string(dir) + "/link.ndl";
  // The link points to a file that does not exist, so an open that followed it would create the
  // target; the access check below proves that it did not.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(CreateTempFile(&file, link.c_str()), kTempFileCreateFailed);
  EXPECT_NE(access(target.c_str(), F_OK), 0);
  ASSERT_EQ(log.Lines().size(), 4u);
  EXPECT_EQ(log.Lines()[1].rfind("iVornastel Gateway: fopen-error no: 17 str: ", 0), 0u) << log.Lines()[1];
  unlink(link.c_str());
  unlink(path.c_str());
  // rmdir removes only an empty directory, so the link and the file go first; the target was never
  // made.
  rmdir(dir);
}

}  // namespace

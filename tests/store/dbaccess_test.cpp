/*
 * Opens, clones and closes databases and notes through the store's functions, and checks the
 * status, the handles handed out and the messages shown. The plat layer below holds the databases,
 * counts what is open and can be told to fail at a chosen call, so error paths run on demand. The
 * database tests share a fixture that resets that layer and the global suppress flag and makes a
 * new session. Faults are armed after the test data exists, because the setup may itself reach the
 * call that is to fail. Item data types and the creation of directory paths are checked at the
 * end, the latter on real folders under /tmp.
 */
#include "store/dbaccess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/rtitem.h"
#include "store/session.h"
#include "platform/faults.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using testsupport::MessageCapture;
using testsupport::NotesDb;

// Holds the session passed to the functions under test. The suppress flag and the plat state are
// global, so they are reset on both sides of a test and no test depends on the one before it.
class DbAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    SuppressMessagesFlag = 0;
    session_ = std::make_unique<LSXLsiSession>();
  }
  // A fault that was armed but not reached would otherwise strike a call in a later test. The
  // session still exists here, since the member is destroyed with the fixture object after
  // TearDown.
  void TearDown() override {
    SuppressMessagesFlag = 0;
    plat::ClearFaults();
    plat::ResetNotesDb();
  }
  LSXLsiSession* S() { return session_.get(); }

  std::unique_ptr<LSXLsiSession> session_;
};

// The status of the read is ignored. The buffer starts zeroed, so if nothing is written the result
// is an empty string and the caller's comparison fails plainly.
std::string Title(plat::NoteHandle note, const char* item = "$TITLE") {
  char buf[64] = {};
  plat::ItemGetText(note, item, buf, sizeof buf, nullptr);
  return buf;
}

// ----- OpenDatabaseByName ----------------------------------------------------------------------

TEST_F(DbAccessTest, ServerTextChoosesBetweenLocalAndNetworkPaths) {
  // Both databases have the same path and differ in place and title, so the title read back tells
  // which one was opened. They are created with lower-case names and either slash but asked for as
  // APPS/CRM.NSF, so neither case nor separator may matter.
  ASSERT_EQ(plat::DbCreate("apps\\crm.nsf", "Local"), plat::kOK);
  ASSERT_EQ(plat::DbCreate("Hub!!apps/crm.nsf", "Hub"), plat::kOK);
  struct Case {
    const char* server;
    const char* title;
  } cases[] = {
      {nullptr, "Local"},
      {"", "Local"},
      {" Hub", "Local"},  // a server beginning with a blank is ignored
      {"Hub", "Hub"},
  };
  for (const auto& c : cases) {
    MessageCapture messages;
    plat::DbHandle db = 0;
    // The server may be null, and streaming a null char pointer is undefined behaviour, hence the
    // substitute word in the failure text.
    ASSERT_EQ(OpenDatabaseByName(S(), c.server, "APPS/CRM.NSF", &db), kRTOk) << (c.server ? c.server : "null");
    char title[16];
    EXPECT_EQ(plat::DbGetTitle(db, title, sizeof title, nullptr), plat::kOK);
    EXPECT_STREQ(title, c.title);
    EXPECT_TRUE(messages.Messages().empty());
    plat::DbClose(db);
  }
}

TEST_F(DbAccessTest, OpenDatabaseFailuresShowTheirMessages) {
  // The server and path are joined with "!!" between them, so this server and "mail/x.nsf" give
  // 250 + 2 + 10 = 262 characters, which is refused as too long.
  const std::string longServer(250, 's');
  struct Case {
    const char* server;
    const char* path;
    RTStatus status;
    const char* message;
    const char* bufferText;  // the status text in MessageBuffer, or null when untouched
  } cases[] = {
      {nullptr, nullptr, 1028, "ORVEL: Invalid database name", nullptr},
      {"Hub", "", 1028, "ORVEL: Invalid database name", nullptr},
      {nullptr, "missing.nsf", plat::kErrNoSuchDatabase, "ORVEL: Unable to open database.", "Database does not exist"},
      {"Hub", "missing.nsf", plat::kErrNoSuchDatabase, "ORVEL: Unable to open database.", "Database does not exist"},
      {longServer.c_str(), "mail/x.nsf", plat::kErrPathTooLong, "ORVEL: Invalid server-database name",
       "Path name is too long"},
  };
  for (const auto& c : cases) {
    MessageCapture messages;
    // The marker shows whether the call wrote a status text. A null or empty database name gets a
    // message of its own and leaves the buffer alone, while the failures that carry a platform
    // status put its text there.
    std::strcpy(S()->MessageBuffer, "untouched");
    // A nonzero start value proves that the call itself sets the handle to 0 on failure.
    plat::DbHandle db = 123;
    EXPECT_EQ(OpenDatabaseByName(S(), c.server, c.path, &db), c.status) << c.message;
    EXPECT_EQ(db, 0u);
    EXPECT_EQ(messages.Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(messages.Codes(), std::vector<int>{6});
    EXPECT_STREQ(S()->MessageBuffer, c.bufferText != nullptr ? c.bufferText : "untouched");
  }
  EXPECT_EQ(plat::OpenDatabaseCount(), 0u);
}

TEST_F(DbAccessTest, OpenDatabaseReportsAnInjectedOpenFailure) {
  NotesDb fx("x.nsf");
  MessageCapture messages;
  // Armed after the fixture has opened its own database, so the first open from here on is the one
  // inside OpenDatabaseByName.
  plat::FailNth(plat::FaultPoint::DbOpen, 1);
  plat::DbHandle db = 0;
  EXPECT_EQ(OpenDatabaseByName(S(), nullptr, "x.nsf", &db), plat::kErrInjected);
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{"ORVEL: Unable to open database."});
  EXPECT_STREQ(S()->MessageBuffer, "Injected failure");
  // The work buffer for a network path comes from the general heap.
  plat::FailNth(plat::FaultPoint::HeapAllocate, 1);
  // The database was made without a server, yet the status is out of memory and not a missing
  // database: the buffer is allocated before the open is tried.
  EXPECT_EQ(OpenDatabaseByName(S(), "Hub", "x.nsf", &db), kRTNoMemory);
}

// ----- OpenNoteByNameOrID ----------------------------------------------------------------------

TEST_F(DbAccessTest, NoteOpenAlwaysAdds256AndUsesTheExtendedOpenForFlags) {
  NotesDb fx;
  const plat::NoteId id = fx.AddDocument();
  // The 256 is ORed in, not summed: 0x20 becomes 0x120, but 0x01000100 already holds the bit and
  // stays as it is, where a sum would give 0x01000200. The choice of open call follows the
  // caller's flags, so flags of 0 use the plain open although 256 is then passed.
  struct Case {
    uint32_t flags;
    uint32_t expected;
    bool extended;
  } cases[] = {{0, 256, false}, {0x20, 0x120, true}, {0x01000100, 0x01000100, true}};
  for (const auto& c : cases) {
    plat::NoteHandle note = 0;
    ASSERT_EQ(OpenNoteByNameOrID(S(), fx.Handle(), id, nullptr, nullptr, nullptr, &note, c.flags, 0, nullptr), kRTOk);
    uint32_t flags = 0;
    bool extended = false;
    EXPECT_EQ(plat::NoteGetOpenFlags(note, &flags, &extended), plat::kOK);
    EXPECT_EQ(flags, c.expected);
    EXPECT_EQ(extended, c.extended);
    plat::NoteClose(note);
  }
}

TEST_F(DbAccessTest, DesignNameWinsOverTheNoteId) {
  NotesDb fx;
  const plat::NoteId doc = fx.AddDocument();
  const plat::NoteId form = fx.AddDesignNote("Memo", plat::kNoteClassForm);
  const plat::NoteId subform = fx.AddDesignNote("Memo", plat::kNoteClassForm, "U");
  const plat::NoteId field = fx.AddDesignNote("Memo", plat::kNoteClassField);
  // Three design notes share the title Memo, and the pattern decides between them. Null and "-U-W"
  // take the form without the U flag, "+U" takes the one that has it, and "*" looks among shared
  // fields. The document's ID is valid too, so it would be opened if the name did not win.
  struct Case {
    const char* pattern;
    plat::NoteId expected;
  } cases[] = {{nullptr, form}, {"-U-W", form}, {"+U", subform}, {"*", field}};
  for (const auto& c : cases) {
    plat::NoteHandle note = 0;
    // An empty clone name asks for no copy. The ID compared below is that of the stored note,
    // whereas an unsaved clone would report 0.
    ASSERT_EQ(OpenNoteByNameOrID(S(), fx.Handle(), doc, "Memo", c.pattern, "", &note, 0, 0, nullptr), kRTOk);
    plat::NoteId id = 0;
    plat::NoteGetId(note, &id);
    EXPECT_EQ(id, c.expected) << (c.pattern ? c.pattern : "null");
    plat::NoteClose(note);
  }
}

TEST_F(DbAccessTest, MissingDesignNoteMessageHonoursSuppression) {
  NotesDb fx;
  // Suppression stops the display and nothing else: the status, the cleared handle and the text
  // formatted into WorkText are the same in both rounds.
  for (uint16_t suppress : {0, 1}) {
    SuppressMessagesFlag = suppress;
    MessageCapture messages;
    plat::NoteHandle note = 55;
    EXPECT_EQ(OpenNoteByNameOrID(S(), fx.Handle(), 0, "Nope", "+U", nullptr, &note, 0, 0, nullptr), 1028);
    EXPECT_EQ(note, 0u);
    EXPECT_STREQ(S()->WorkText, "ORVEL: Unable to find form 'Nope'.");
    const std::vector<std::string> expected =
        suppress ? std::vector<std::string>{} : std::vector<std::string>{"ORVEL: Unable to find form 'Nope'."};
    EXPECT_EQ(messages.Messages(), expected);
  }
}

TEST_F(DbAccessTest, MissingNoteShowsTwoMessages) {
  NotesDb fx;
  MessageCapture messages;
  plat::NoteHandle note = 0;
  // With no design name given, the note ID is used, and no note was added under 400. The general
  // message comes first and the text of the platform status second.
  EXPECT_EQ(OpenNoteByNameOrID(S(), fx.Handle(), 400, nullptr, nullptr, nullptr, &note, 0, 0, nullptr),
            plat::kErrNoSuchNote);
  EXPECT_EQ(messages.Messages(),
            (std::vector<std::string>{"ORVEL: Unable to find note using NoteID.", "Invalid or nonexistent document"}));
  // For a note the status text is left in OptionValue, unlike a failed database open, which leaves
  // it in MessageBuffer.
  EXPECT_STREQ(S()->OptionValue, "Invalid or nonexistent document");
  EXPECT_EQ(plat::OpenNoteCount(), 0u);
}

// ----- sealed notes ----------------------------------------------------------------------------

TEST_F(DbAccessTest, SealedNotesAreDecryptedOnlyWhenAsked) {
  NotesDb fx;
  const plat::AttachmentKey key = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const plat::NoteId sealed = fx.AddDocument([&](plat::NoteHandle n) { plat::NoteSeal(n, key); });
  const plat::NoteId plain = fx.AddDocument();
  // Decryption depends on both the request and the note. A sealed note still opens when no
  // decryption is asked for, and a plain note opens when it is; in both cases the caller's key
  // stays zero.
  struct Case {
    plat::NoteId id;
    uint16_t decrypt;
    bool keyGiven;
  } cases[] = {{sealed, 1, true}, {sealed, 0, false}, {plain, 1, false}};
  for (const auto& c : cases) {
    plat::AttachmentKey got{};
    plat::NoteHandle note = 0;
    ASSERT_EQ(OpenNoteByNameOrID(S(), fx.Handle(), c.id, nullptr, nullptr, nullptr, &note, 0, c.decrypt, &got), kRTOk);
    EXPECT_NE(note, 0u);
    const plat::AttachmentKey zero{};
    EXPECT_EQ(std::memcmp(got, c.keyGiven ? key : zero, sizeof got), 0);
    plat::NoteClose(note);
  }
}

// A sealed note that cannot be decrypted is closed and its status returned.
TEST_F(DbAccessTest, FailedDecryptionHandsNothingOut) {
  NotesDb fx;
  const plat::AttachmentKey key{};
  // The last argument of false makes a note whose decryption is refused, while the note sealed
  // below can be decrypted until a fault is armed.
  const plat::NoteId locked = fx.AddDocument([&](plat::NoteHandle n) { plat::NoteSeal(n, key, false); });
  const plat::NoteId sealed = fx.AddDocument([&](plat::NoteHandle n) { plat::NoteSeal(n, key); });
  plat::NoteHandle note = 0;
  // The note has to be opened before it can be decrypted, so this failure comes with a live
  // handle. The open count of 0 shows that it was closed and not just left out of the result. A
  // null key pointer is accepted.
  EXPECT_EQ(OpenNoteByNameOrID(S(), fx.Handle(), locked, nullptr, nullptr, nullptr, &note, 0, 1, nullptr),
            plat::kErrCannotDecrypt);
  EXPECT_EQ(note, 0u);
  EXPECT_EQ(plat::OpenNoteCount(), 0u);

  // This fault counts decryptions, so opening the probe to read the UNID does not use it up, and
  // it strikes inside OpenNoteByUNID.
  plat::FailNth(plat::FaultPoint::NoteDecrypt, 1);
  plat::UniversalNoteId unid{};
  {
    plat::NoteHandle probe = fx.Open(sealed);
    plat::NoteGetUnid(probe, &unid);
    plat::NoteClose(probe);
  }
  EXPECT_EQ(OpenNoteByUNID(S(), fx.Handle(), &unid, &note, 0, 1, nullptr), plat::kErrInjected);
  EXPECT_EQ(note, 0u);
  EXPECT_EQ(plat::OpenNoteCount(), 0u);
  // No stale use means that the failing paths did not touch or close a handle a second time after
  // closing it.
  EXPECT_EQ(plat::StaleHandleUses(), 0u);
}

// ----- clones ----------------------------------------------------------------------------------

TEST_F(DbAccessTest, CloneTakesTheFirstFreeNameOfItsClass) {
  NotesDb fx;
  const plat::NoteId source = fx.AddDesignNote("Template", plat::kNoteClassForm, "", [](plat::NoteHandle n) {
    plat::ItemSetText(n, "$Body", "content");
  });
  // Memo, Memo1 and Memo3 are taken among forms, so the clone must become Memo2. That fills the
  // gap instead of counting on from the highest number, which would give Memo4.
  fx.AddDesignNote("Memo", plat::kNoteClassForm);
  fx.AddDesignNote("Memo1", plat::kNoteClassForm);
  fx.AddDesignNote("Memo3", plat::kNoteClassForm);
  fx.AddDesignNote("Memo2", plat::kNoteClassField);  // another class does not take the name
  plat::NoteHandle note = 0;
  ASSERT_EQ(OpenNoteByNameOrID(S(), fx.Handle(), source, nullptr, "-U-W", "Memo", &note, 0, 0, nullptr), kRTOk);
  EXPECT_EQ(Title(note), "Memo2");
  // The new name replaces both the title and the script name, while other items such as $Body come
  // over as they were.
  EXPECT_EQ(Title(note, "$$ScriptName"), "Memo2");
  EXPECT_EQ(Title(note, "$Body"), "content");
  // The start value of 1 shows that 0 was really written. The clone lives in memory and has no
  // note ID until NoteUpdate stores it.
  plat::NoteId id = 1;
  plat::NoteGetId(note, &id);
  EXPECT_EQ(id, 0u);
  plat::UniversalNoteId copyUnid{}, sourceUnid{};
  plat::NoteGetUnid(note, &copyUnid);
  {
    plat::NoteHandle probe = fx.Open(source);
    plat::NoteGetUnid(probe, &sourceUnid);
    plat::NoteClose(probe);
  }
  // The copy needs a UNID of its own, since that is what identifies a document; with the source's
  // UNID the two could not be told apart.
  EXPECT_FALSE(plat::SameUnid(copyUnid, sourceUnid));
  EXPECT_EQ(plat::OpenNoteCount(), 1u);  // the source note was closed
  ASSERT_EQ(plat::NoteUpdate(note, plat::kUpdateForce), kRTOk);
  plat::NoteGetId(note, &id);
  EXPECT_NE(id, source);
  plat::NoteClose(note);

  // A clone of a shared field is checked against shared fields.
  const plat::NoteId sharedSource = fx.AddDesignNote("Field", plat::kNoteClassField);
  // The form named Field is there to be ignored. Among shared fields Field is taken by the source
  // itself, so its clone becomes Field1.
  fx.AddDesignNote("Field", plat::kNoteClassForm);
  ASSERT_EQ(OpenNoteByNameOrID(S(), fx.Handle(), 0, "Field", "*", "Field", &note, 0, 0, nullptr), kRTOk);
  EXPECT_EQ(Title(note), "Field1");
  plat::NoteClose(note);
  ASSERT_EQ(OpenNoteByNameOrID(S(), fx.Handle(), sharedSource, nullptr, "*", "Memo", &note, 0, 0, nullptr), kRTOk);
  EXPECT_EQ(Title(note), "Memo");  // no shared field is named Memo
  plat::NoteClose(note);
}

// A look-up failure other than not-found is the clone's failure, not a free name.
TEST_F(DbAccessTest, CloneLookupFailureIsReturned) {
  NotesDb fx;
  const plat::NoteId source = fx.AddDesignNote("Template", plat::kNoteClassForm);
  fx.AddDesignNote("Memo", plat::kNoteClassForm);
  // The source is opened by ID and uses no design look-up. The first look-up finds Memo taken and
  // the second, for Memo1, fails; treating that as not found would wrongly hand out a clone named
  // Memo1.
  plat::FailNth(plat::FaultPoint::DesignLookup, 2);  // the look-up of "Memo1"
  plat::NoteHandle note = 0;
  EXPECT_EQ(OpenNoteByNameOrID(S(), fx.Handle(), source, nullptr, "", "Memo", &note, 0, 0, nullptr), plat::kErrInjected);
  EXPECT_EQ(note, 0u);
  EXPECT_EQ(plat::OpenNoteCount(), 0u);
}

// When all 9,999 candidates are taken the clone fails and nothing is handed out.
TEST_F(DbAccessTest, CloneWithEveryNameTakenFails) {
  NotesDb fx;
  const plat::NoteId source = fx.AddDesignNote("Template", plat::kNoteClassForm);
  // One form carries all the names as aliases separated by "|": M itself and M1 to M9998, which
  // makes 9,999.
  std::string aliases = "M";
  for (int i = 1; i < kCloneNameCandidates; ++i) aliases += "|M" + std::to_string(i);
  fx.AddDesignNote(aliases, plat::kNoteClassForm);
  plat::NoteHandle note = 0;
  EXPECT_EQ(OpenNoteByNameOrID(S(), fx.Handle(), source, nullptr, nullptr, "M", &note, 0, 0, nullptr),
            kRTTargetExists);
  EXPECT_EQ(note, 0u);
  EXPECT_EQ(plat::OpenNoteCount(), 0u);
  EXPECT_STREQ(S()->WorkText, "M9998");  // the last candidate tried
}

TEST_F(DbAccessTest, FailedCopyClosesTheSource) {
  NotesDb fx;
  const plat::NoteId source = fx.AddDesignNote("Template", plat::kNoteClassForm);
  // The source is already open when the copy fails, so the open count of 0 below proves that it is
  // closed on this path as well.
  plat::FailNth(plat::FaultPoint::NoteCopy, 1);
  plat::NoteHandle note = 0;
  EXPECT_EQ(OpenNoteByNameOrID(S(), fx.Handle(), source, nullptr, nullptr, "X", &note, 0, 0, nullptr), plat::kErrInjected);
  EXPECT_EQ(note, 0u);
  EXPECT_EQ(plat::OpenNoteCount(), 0u);
}

// ----- combined opens, UNIDs, data types, closing ----------------------------------------------

TEST_F(DbAccessTest, OpenDatabaseAndNoteClosesTheDatabaseOnFailure) {
  NotesDb fx("apps/a.nsf");
  const plat::NoteId id = fx.AddDocument();
  plat::DbHandle db = 0;
  plat::NoteHandle note = 0;
  ASSERT_EQ(OpenDatabaseAndNote(S(), "", "apps/a.nsf", id, nullptr, nullptr, nullptr, &db, &note, 0, 0, nullptr), kRTOk);
  EXPECT_TRUE(plat::DbIsOpen(db));
  EXPECT_TRUE(plat::NoteIsOpen(note));
  EXPECT_EQ(CloseNoteAndDatabase(db, note), kRTOk);
  EXPECT_FALSE(plat::DbIsOpen(db));
  EXPECT_FALSE(plat::NoteIsOpen(note));
  EXPECT_EQ(CloseNoteAndDatabase(db, note), kRTOk);  // results of the closes are ignored
  // One stale use for the note and one for the database, both from the second close. Asking
  // DbIsOpen and NoteIsOpen about closed handles does not add to the count.
  EXPECT_EQ(plat::StaleHandleUses(), 2u);

  MessageCapture messages;
  // No note has this ID, so the database opens and the note does not. The function must then close
  // the database itself, because the caller gets 0 for both handles.
  EXPECT_EQ(OpenDatabaseAndNote(S(), "", "apps/a.nsf", id + 4, nullptr, nullptr, nullptr, &db, &note, 0, 0, nullptr),
            plat::kErrNoSuchNote);
  EXPECT_EQ(db, 0u);
  EXPECT_EQ(note, 0u);
  EXPECT_EQ(plat::OpenDatabaseCount(), 1u);  // only the fixture's own handle
  EXPECT_EQ(OpenDatabaseAndNote(S(), "", "apps/none.nsf", id, nullptr, nullptr, nullptr, &db, &note, 0, 0, nullptr),
            plat::kErrNoSuchDatabase);
  // The capture also holds the messages of the missing note above, so just the newest one is
  // compared.
  EXPECT_EQ(messages.Messages().back(), "ORVEL: Unable to open database.");
}

TEST_F(DbAccessTest, OpenByUniversalIdPassesTheFlagsUnchanged) {
  NotesDb fx("u.nsf");
  plat::UniversalNoteId unid{};
  // The document is given an originator ID made here, which lets the test know its UNID without
  // opening it.
  fx.AddDocument([&](plat::NoteHandle n) {
    plat::OriginatorId oid{};
    plat::DbNewOriginatorId(fx.Handle(), &oid);
    plat::NoteSetOriginatorId(n, oid);
    unid = plat::UnidOf(oid);
  });
  plat::NoteHandle note = 0;
  // Unlike OpenNoteByNameOrID, this path adds no 256 and stays with the plain open even though the
  // flags are not 0.
  ASSERT_EQ(OpenNoteByUNID(S(), fx.Handle(), &unid, &note, 0x0004, 0, nullptr), kRTOk);
  uint32_t flags = 0;
  bool extended = true;
  plat::NoteGetOpenFlags(note, &flags, &extended);
  EXPECT_EQ(flags, 0x0004u);
  EXPECT_FALSE(extended);
  plat::NoteClose(note);

  MessageCapture messages;
  plat::UniversalNoteId other = unid;
  // Flipping one bit gives a well-formed UNID that belongs to no document.
  other.File[0] ^= 1;
  EXPECT_EQ(OpenNoteByUNID(S(), fx.Handle(), &other, &note, 0, 0, nullptr), plat::kErrNoSuchNote);
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{"ORVEL: Unable to find note using Universal ID."});

  plat::DbHandle db = 0;
  ASSERT_EQ(OpenDatabaseAndNoteByUNID(S(), nullptr, "U.NSF", &unid, &db, &note, 0, 0, nullptr), kRTOk);
  CloseNoteAndDatabase(db, note);
  EXPECT_EQ(OpenDatabaseAndNoteByUNID(S(), nullptr, "U.NSF", &other, &db, &note, 0, 0, nullptr), plat::kErrNoSuchNote);
  EXPECT_EQ(db, 0u);
  EXPECT_EQ(note, 0u);
  EXPECT_EQ(plat::OpenDatabaseCount(), 1u);
}

TEST_F(DbAccessTest, ItemDataTypes) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  testsupport::AddRaw(note, "Body", plat::kTypeMimePart, {0, 0, 0});
  testsupport::AddText(note, "Subject", "s");
  testsupport::AddRichText(note, "Rich", testsupport::ParagraphRecord());
  // Item names are matched without regard to case, as "subject" shows. A missing item and a null
  // name both give 0, so 0 means no type and not an error code.
  struct Case {
    const char* name;
    uint16_t type;
  } cases[] = {{"Body", 25}, {"subject", 0x500}, {"Rich", 1}, {"Missing", 0}, {nullptr, 0}};
  for (const auto& c : cases) EXPECT_EQ(GetItemDataType(note, c.name), c.type) << (c.name ? c.name : "null");
  plat::NoteClose(note);
  // A closed note also gives 0, even for an item it used to have.
  EXPECT_EQ(GetItemDataType(note, "Body"), 0);
}

// ----- CreateDirectoryPath ---------------------------------------------------------------------

class CreateDirectoryPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tavlo_dirs_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
  }
  void TearDown() override {
    // The overload with an error code keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  static bool IsDir(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  std::string base_;
};

TEST_F(CreateDirectoryPathTest, CreatesEveryMissingParent) {
  // The path mixes the real base folder with backslashes, which must be taken as separators.
  // Otherwise one folder with backslashes in its name would appear and the checks of the parents
  // would fail.
  const std::string path = base_ + "\\out\\a\\b";
  EXPECT_EQ(CreateDirectoryPath(path.c_str()), 1);
  EXPECT_TRUE(IsDir(base_ + "/out"));
  EXPECT_TRUE(IsDir(base_ + "/out/a"));
  EXPECT_TRUE(IsDir(base_ + "/out/a/b"));
  // A path that already exists counts as success. The next call starts from folders that exist,
  // mixes both separators and ends in one.
  EXPECT_EQ(CreateDirectoryPath(path.c_str()), 1);
  EXPECT_EQ(CreateDirectoryPath((base_ + "/out/a\\c/d/").c_str()), 1);
  EXPECT_TRUE(IsDir(base_ + "/out/a/c/d"));
}

TEST_F(CreateDirectoryPathTest, RefusesOverlongPathsAndBlockedPrefixes) {
  std::string longPath = base_ + "/missing/";
  // Padded to exactly 257 characters, one past the limit. The parent named missing must not appear
  // either, so the length is checked before any folder is made.
  longPath += std::string(257 - longPath.size(), 'x');
  ASSERT_EQ(longPath.size(), 257u);
  EXPECT_EQ(CreateDirectoryPath(longPath.c_str()), 0);
  EXPECT_FALSE(IsDir(base_ + "/missing"));

  // 256 characters are walked.
  std::string fits = base_ + "/ok/";
  // The base has 22 characters and "/ok/" has 4, so the last name gets 230, which stays below the
  // usual limit of 255 for a single name. The total length is thus the one thing tested.
  fits += std::string(256 - fits.size(), 'y');
  EXPECT_EQ(CreateDirectoryPath(fits.c_str()), 1);

  const std::string file = base_ + "/file";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // A regular file in the middle of the path cannot hold folders. The next line gives the file
  // itself, which exists but is not a directory, so mere existence is not enough for success.
  EXPECT_EQ(CreateDirectoryPath((file + "/sub/dir").c_str()), 0);
  EXPECT_EQ(CreateDirectoryPath(file.c_str()), 0);
  EXPECT_EQ(CreateDirectoryPath(""), 0);
  EXPECT_EQ(CreateDirectoryPath(nullptr), 0);
}

}  // namespace

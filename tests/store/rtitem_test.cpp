/*
 * Drives TavloRTItem through construction, connecting, committing, saving, copying and cleanup,
 * using documents that each test stores in a test database. A test usually stores a body, connects
 * an item to it, optionally loads the records into the item's cache, and then calls Commit or
 * Save. Results are checked from two sides: through the item's own note handle, which shows
 * uncommitted work, and through a fresh handle, which shows what was really stored. Injected
 * faults make single platform calls fail, to show that records survive. Counts of open notes and
 * databases, compared with those taken in SetUp, show who owns a handle.
 */
#include "store/rtitem.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/rtchunk.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/notesdb.h"
#include "store/color.h"
#include "store/recordlist.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;
using Bytes = std::vector<uint8_t>;
using Values = std::vector<Bytes>;

constexpr const char* kPath = "items/doc.nsf";
constexpr const char* kBody = "Body";

class RTItemTest : public ::testing::Test {
 protected:
  // The platform is reset before the session and the database are made, because both are built on
  // it. The two counts come last, so whatever the fixture itself holds open is part of the
  // baseline and tests can expect plain offsets such as baseNotes + 1.
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>(kPath);
    baseNotes = plat::OpenNoteCount();
    baseDatabases = plat::OpenDatabaseCount();
  }
  // The items a test holds in local pointers are gone by now. The session goes before the
  // database, since deleting it also deletes items still on its list, and those may have notes
  // open.
  void TearDown() override {
    session.reset();
    db.reset();
    testsupport::ResetPlatform();
  }

  // The session lists the new item but the caller may delete it first; an item still listed is
  // deleted with the session.
  TavloRTItem* NewItem() { return new TavloRTItem(session.get()); }

  plat::NoteId AddDocumentWith(const Records& body) {
    return db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, kBody, body); });
  }
  // The stored instances of the item, read through a note handle of their own.
  Values Stored(plat::NoteId id, const char* name = kBody) const {
    // A second handle sees only what a note update has stored. Changes made through an item's open
    // note stay invisible here until Save, which is how the tests tell a commit from a save.
    const plat::NoteHandle n = db->Open(id);
    Values v = testsupport::InstanceValues(n, name);
    plat::NoteClose(n);
    return v;
  }
  // Loads the item's records into its cache, as the command engine does.
  static void CacheRecords(TavloRTItem* item) {
    // Both fields are needed: the list holds the records, and the flag makes Save commit them.
    // With the flag at 0 Save leaves a loaded list alone.
    item->State->CachedRecords = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr);
    item->CacheRecords = 1;
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  size_t baseNotes = 0;
  size_t baseDatabases = 0;
};

// Mixes several kinds of record, yet is short enough to be stored as a single item instance.
Records SmallBody() {
  Records r;
  r.PabDef(1).PabRef(1).Text("Hello").Par().Byte(0x50, {1, 2, 3}).Table(2, 2).Text("Bye");
  return r;
}

// Must be too long for one instance: 120 texts of 998 bytes are 119,760 bytes before the paragraph
// records, and they are stored as three instances. The letter changes from text to text (A for 0,
// Z for 25, A again for 26), so neighbouring records that were swapped or lost would show in a
// comparison.
Records BigBody() {
  Records r;
  for (int i = 0; i < 120; ++i) {
    r.Text(std::string(990, static_cast<char>('A' + i % 26)));  // 998 bytes
    r.Par();
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Construction

TEST_F(RTItemTest, ANewItemHasItsDefaults) {
  // Both globals start out nonzero, so the zeros expected below can only come from the
  // constructor.
  SuppressMessagesFlag = 1;
  ClientPreferenceFlag = 1;
  std::unique_ptr<TavloRTItem> item(NewItem());
  EXPECT_EQ(0, SuppressMessagesFlag);
  EXPECT_EQ(0u, ClientPreferenceFlag);
  EXPECT_EQ(item.get(), session->ItemList);
  EXPECT_EQ(8640, item->DefaultTableWidth);
  EXPECT_EQ(1, item->AutoDecrypt);
  EXPECT_EQ(1, item->AutoMergeText);
  EXPECT_EQ(1, item->CacheLinkMatching);
  EXPECT_EQ(1, item->ImportNativeImages);
  EXPECT_EQ(0, item->AutoSave);
  EXPECT_EQ(0, item->CacheRecords);
  EXPECT_EQ(1, item->DefaultFontFace);
  EXPECT_EQ(10, item->DefaultFontSize);
  EXPECT_STREQ("DARKGREEN +UNDERLINE", item->ActionHotspotFont);
  EXPECT_STREQ("BLUE +UNDERLINE", item->URLFont);
  EXPECT_STREQ("BLUE +UNDERLINE", item->HyperlinkFont);
  EXPECT_STREQ("RED +BOLD", item->HighlightFont);
  EXPECT_STREQ("BLUE +BOLD", item->PermanentPenFont);
  EXPECT_STREQ("Highlight", item->PopUpFont);
  EXPECT_STREQ("default.cd", item->ImportExportFile);
  ASSERT_NE(nullptr, item->State);
  EXPECT_EQ((Bytes{0x85, 0xFF, 8, 0, 1, 0, 0, 10}), Bytes(item->State->TextTemplate, item->State->TextTemplate + 8));
  EXPECT_EQ(1u, item->State->SkipFF68Records);
  ASSERT_EQ(8, item->State->FaceCount);
  // The pairs are in table order, which matters because the numbers repeat: 4, 0 and 1 each stand
  // for two names. In a table row the number is byte 0 and the name starts at byte 2.
  const std::pair<uint8_t, const char*> faces[8] = {
      {0, "Default Serif"},          {1, "Default Sans Serif"}, {2, "Default MultiLingual"}, {4, "Default Monospace"},
      {3, "Default User Interface"}, {4, "COURIER"},            {0, "Roman"},                {1, "Swiss"}};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(faces[i].first, item->State->FaceTable[i][0]);
    EXPECT_STREQ(faces[i].second, reinterpret_cast<const char*>(item->State->FaceTable[i] + 2));
  }
  // An item that was never connected has nothing to define a chunk on, so the result is null.
  EXPECT_EQ(nullptr, item->DefineChunk("Everything"));
}

// ---------------------------------------------------------------------------------------------
// Name arguments

TEST_F(RTItemTest, BadNameArgumentsOpenNothing) {
  // One character over the limit, next to the longest name that is accepted. The status 257 in the
  // table is not this length: a null path gives it too.
  const std::string tooLong(257, 'n');
  const std::string longest(256, 'n');
  struct Case {
    const char* name;
    std::function<RTStatus(TavloRTItem*)> call;
    RTStatus expected;
  };
  // The returned status and ErrorNumber differ. The first six calls return 257 and the last two
  // return 20013, while ErrorNumber is 20013 after each of them.
  const Case cases[] = {
      {"Connect, item name of 257", [&](TavloRTItem* i) { return i->Connect(nullptr, kPath, 1, tooLong.c_str(), 0); }, 257},
      {"Connect, path of 257", [&](TavloRTItem* i) { return i->Connect(nullptr, tooLong.c_str(), 1, kBody, 0); }, 257},
      {"Connect, no path", [&](TavloRTItem* i) { return i->Connect(nullptr, nullptr, 1, kBody, 0); }, 257},
      {"Create, empty item name", [&](TavloRTItem* i) { return i->Create(nullptr, kPath, 1, "", 1); }, 257},
      {"ConnectBackend, item name of 257", [&](TavloRTItem* i) { return i->ConnectBackend(1, tooLong.c_str(), 0); }, 257},
      {"CreateBackend, no item name", [&](TavloRTItem* i) { return i->CreateBackend(1, nullptr, 0); }, 257},
      {"CopyItem, empty path", [&](TavloRTItem* i) { return i->CopyItem(nullptr, "", 1, kBody, 0); }, 20013},
      {"ConnectFormBody, empty item name",
       [&](TavloRTItem* i) { return i->ConnectFormBody(nullptr, kPath, "Memo", nullptr, "", ""); }, 20013},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TavloRTItem> item(NewItem());
    EXPECT_EQ(c.expected, c.call(item.get()));
    EXPECT_EQ(20013, item->ErrorNumber);
    EXPECT_EQ(0, item->IsConnected);
    // A rejected call must leave no handle behind, whichever argument was the bad one.
    EXPECT_EQ(baseNotes, plat::OpenNoteCount());
    EXPECT_EQ(baseDatabases, plat::OpenDatabaseCount());
  }
  // 256 characters are taken; a longer server name is an empty one (a local database).
  std::unique_ptr<TavloRTItem> item(NewItem());
  // The document has no item of either name and create is 0, so the connects below succeed without
  // connecting. What is checked is the name that was kept and the opened note.
  const plat::NoteId id = db->AddDocument();
  EXPECT_EQ(kRTOk, item->Connect(nullptr, kPath, id, longest.c_str(), 0));
  EXPECT_EQ(longest, item->ItemName);
  EXPECT_EQ(kRTOk, item->Connect(tooLong.c_str(), kPath, id, kBody, 0));
  EXPECT_EQ(nullptr, item->Server);
  EXPECT_NE(0u, item->NoteHandle);
}

// ---------------------------------------------------------------------------------------------
// Connects that open the note

TEST_F(RTItemTest, ConnectOpensTheNoteAndOwnsIt) {
  const plat::NoteId id = AddDocumentWith(SmallBody());
  // A plain pointer, because the test deletes the item halfway and looks at the counts afterwards.
  auto* item = NewItem();
  EXPECT_EQ(kRTOk, item->Connect(nullptr, kPath, id, kBody, 0));
  EXPECT_EQ(1, item->IsConnected);
  // Zero marks the handles as the item's own, which is why deleting the item closes the note.
  // Connects that borrow a note set this to 1.
  EXPECT_EQ(0u, item->State->BorrowedHandles);
  EXPECT_NE(0u, item->NoteHandle);
  EXPECT_EQ(id, item->NoteID);
  EXPECT_STREQ(kPath, item->DatabasePath);
  EXPECT_EQ(baseNotes + 1, plat::OpenNoteCount());
  delete item;
  EXPECT_EQ(baseNotes, plat::OpenNoteCount());
  EXPECT_EQ(baseDatabases, plat::OpenDatabaseCount());
  // Catches a handle used after it was closed, which the open counts alone would not show.
  EXPECT_EQ(0u, plat::StaleHandleUses());
}

TEST_F(RTItemTest, ConnectToAMissingItemCreatesOnlyWhenAskedAndReportsTheCreation) {
  const plat::NoteId id = db->AddDocument();
  std::unique_ptr<TavloRTItem> item(NewItem());
  // A missing item is not an error: the status is kRTOk and only IsConnected tells that nothing
  // was connected. Callers have to look at both.
  EXPECT_EQ(kRTOk, item->Connect(nullptr, kPath, id, kBody, 0));
  EXPECT_EQ(0, item->IsConnected);
  // With create the missing item is made blank and connected.
  EXPECT_EQ(kRTOk, item->Connect(nullptr, kPath, id, kBody, 1));
  EXPECT_EQ(1, item->IsConnected);
  // LastStatus belongs to the creation that succeeded, so no trace of the item having been missing
  // is left in it.
  EXPECT_EQ(kRTOk, item->LastStatus);
  EXPECT_TRUE(plat::ItemIsPresent(item->NoteHandle, kBody));
  EXPECT_EQ(kRTOk, item->Create(nullptr, kPath, id, kBody, 0));
  EXPECT_EQ(1, item->IsConnected);
  EXPECT_EQ(baseNotes + 1, plat::OpenNoteCount());  // each connect let go of the note before
}

TEST_F(RTItemTest, AFailedOpenIsTheConnectsStatus) {
  testsupport::MessageCapture messages;
  std::unique_ptr<TavloRTItem> item(NewItem());
  // The create argument is 1 here, and still the call fails: it makes missing items, not missing
  // databases. The platform's status is passed on unchanged.
  EXPECT_EQ(plat::kErrNoSuchDatabase, item->Connect(nullptr, "items/none.nsf", 1, kBody, 1));
  EXPECT_EQ(plat::kErrNoSuchDatabase, item->LastStatus);
  EXPECT_EQ(0, item->IsConnected);
  // An assertion that stops the test, since the next line reads element 0.
  ASSERT_FALSE(messages.Messages().empty());
  EXPECT_EQ("ORVEL: Unable to open database.", messages.Messages()[0]);
}

// ---------------------------------------------------------------------------------------------
// Connects that borrow a note

TEST_F(RTItemTest, ConnectBackendConnectsOnlyToRichText) {
  const plat::NoteId id = db->AddDocument([](plat::NoteHandle n) {
    testsupport::AddRichTextInstances(n, kBody, SmallBody());
    testsupport::AddText(n, "Subject", "Hi");
    testsupport::AddRaw(n, "Mime", plat::kTypeMimePart, {0, 0});
  });
  // The note is opened by the test and so remains the test's to close; the items below only borrow
  // it.
  const plat::NoteHandle note = db->Open(id);
  struct Case {
    const char* name;
    uint16_t create;
    RTStatus status;
    uint16_t connected;
  };
  // The order of the two "Missing" rows matters. All rows share one open note, so the row with
  // create puts the item there and the row without create has to run first.
  const Case cases[] = {
      {kBody, 0, kRTOk, 1},
      {"Subject", 0, kRTOk, 0},          // a text item: silently not connected
      {"Mime", 0, kRTNotFound, 0},       // a MIME item without an HTML part: the connect says so
      {"Missing", 0, kRTOk, 0},
      {"Missing", 1, kRTOk, 1},  // made blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.create ? " with create" : ""));
    testsupport::MessageCapture messages;
    testsupport::LogCapture log;
    std::unique_ptr<TavloRTItem> item(NewItem());
    EXPECT_EQ(c.status, item->ConnectBackend(note, c.name, c.create));
    EXPECT_EQ(c.connected, item->IsConnected);
    // The handle counts as borrowed whether or not the connect found rich text, so the item does
    // not close the caller's note in either case.
    EXPECT_EQ(1u, item->State->BorrowedHandles);
    EXPECT_EQ(note, item->NoteHandle);
    // Only a note handle was passed in; the database, the note id and the path are all obtained
    // from it. The server stays null for this local database.
    EXPECT_EQ(db->Handle(), item->Database);
    EXPECT_EQ(id, item->NoteID);
    EXPECT_STREQ(kPath, item->DatabasePath);
    EXPECT_EQ(nullptr, item->Server);
    // A successful connect also makes the default chunk, which covers "Everything". Without a
    // connection there must be none.
    if (c.connected) {
      ASSERT_NE(nullptr, item->DefaultChunk);
      EXPECT_STREQ("Everything", item->DefaultChunk->Definition);
    } else {
      EXPECT_EQ(nullptr, item->DefaultChunk);
    }
    // None of the rows shows a message or writes a log line, not even the text item.
    // ConnectBackendInternal differs in exactly this.
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_TRUE(log.Lines().empty());
  }
  // The caller's note stays open.
  EXPECT_TRUE(plat::NoteIsOpen(note));
  plat::NoteClose(note);
}

TEST_F(RTItemTest, ConnectBackendInternalReportsItemsThatAreNotRichText) {
  const plat::NoteId id = db->AddDocument([](plat::NoteHandle n) {
    testsupport::AddRichTextInstances(n, kBody, SmallBody());
    testsupport::AddText(n, "Subject", "Hi");
  });
  std::unique_ptr<TavloRTItem> owner(NewItem());
  ASSERT_EQ(kRTOk, owner->Connect(nullptr, kPath, id, kBody, 0));

  testsupport::MessageCapture messages;
  testsupport::LogCapture log;
  std::unique_ptr<TavloRTItem> item(NewItem());
  // The call takes its note from a connected item instead of a handle. The status is kRTOk
  // although the item is not rich text, so the refusal shows in IsConnected and in the message.
  EXPECT_EQ(kRTOk, item->ConnectBackendInternal(owner.get(), "Subject"));
  EXPECT_EQ(0, item->IsConnected);
  // The number is the type of the stored item, here that of the text item "Subject". The same
  // words go to the user and to the log.
  const std::string text = "Cannot connect to item of type 1280.  Not rich text!";
  EXPECT_EQ(std::vector<std::string>{text}, messages.Messages());
  EXPECT_EQ(std::vector<int>{6}, messages.Codes());
  EXPECT_EQ(std::vector<std::string>{text}, log.Lines());

  messages.Clear();
  log.Clear();
  // A missing item stays silent; only an item that exists with the wrong type is reported.
  EXPECT_EQ(kRTOk, item->ConnectBackendInternal(owner.get(), "Missing"));
  EXPECT_EQ(0, item->IsConnected);
  EXPECT_TRUE(messages.Messages().empty());
  EXPECT_TRUE(log.Lines().empty());

  EXPECT_EQ(kRTOk, item->ConnectBackendInternal(owner.get(), kBody));
  EXPECT_EQ(1, item->IsConnected);
  EXPECT_EQ(owner->NoteHandle, item->NoteHandle);
  EXPECT_EQ(1u, item->State->BorrowedHandles);

  std::unique_ptr<TavloRTItem> unconnected(NewItem());
  // An owner without an open note has nothing to lend, and a null owner is answered in the same
  // way. The item was connected to the body just before, so the 0 in IsConnected shows that a
  // failed connect also ends the earlier connection.
  EXPECT_EQ(kRTFileOpenFailed, item->ConnectBackendInternal(unconnected.get(), kBody));
  EXPECT_EQ(kRTFileOpenFailed, item->LastStatus);
  EXPECT_EQ(0, item->IsConnected);
  EXPECT_EQ(kRTFileOpenFailed, item->ConnectBackendInternal(nullptr, kBody));
}

TEST_F(RTItemTest, ConnectBackendInternalTellsDesignBodiesByName) {
  // The document has none of the items named below, so no connect can succeed and the flags must
  // come from the name alone. That is also why the status of the call is not checked.
  const plat::NoteId id = db->AddDocument();
  std::unique_ptr<TavloRTItem> owner(NewItem());
  ASSERT_EQ(kRTOk, owner->Connect(nullptr, kPath, id, kBody, 0));
  struct Case {
    const char* name;
    uint32_t designBody;
    uint32_t imageResource;
  };
  // "$Body" is matched as a prefix and without regard to case, so "$BODY_2" counts. "$ImageData"
  // also ignores case but must be the whole name: "$ImageData2" sets neither flag. An image
  // resource counts as a design body as well, and "Body" without the dollar sign does not.
  const Case cases[] = {{"$Body", 1, 0}, {"$BODY_2", 1, 0}, {"$imagedata", 1, 1}, {"$ImageData2", 0, 0}, {"Body", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TavloRTItem> item(NewItem());
    item->ConnectBackendInternal(owner.get(), c.name);
    EXPECT_EQ(c.designBody, item->State->DesignBody);
    EXPECT_EQ(c.imageResource, item->State->ImageResourceItem);
  }
}

TEST_F(RTItemTest, ConnectFormBodyOpensTheDesignNote) {
  const plat::NoteId form = db->AddDesignNote("Memo", plat::kNoteClassForm, "", [](plat::NoteHandle n) {
    testsupport::AddRichTextInstances(n, "$Body", SmallBody());
  });
  // Has the same note class as the form and is told apart by its flags text "i".
  const plat::NoteId image = db->AddDesignNote("logo.gif", plat::kNoteClassForm, "i");
  std::unique_ptr<TavloRTItem> item(NewItem());
  EXPECT_EQ(kRTOk, item->ConnectForm(nullptr, kPath, "Memo", nullptr));
  EXPECT_EQ(1, item->IsConnected);
  EXPECT_EQ(form, item->NoteID);
  EXPECT_EQ(1u, item->State->DesignBody);
  EXPECT_EQ(0u, item->State->ImageResourceItem);
  EXPECT_STREQ("$Body", item->ItemName);

  // The image resource has no "$ImageData" yet: it is made blank.
  EXPECT_EQ(kRTOk, item->ConnectImageResource(nullptr, kPath, "logo.gif", ""));
  EXPECT_EQ(1, item->IsConnected);
  EXPECT_TRUE(plat::ItemIsPresent(item->NoteHandle, "$ImageData"));
  EXPECT_EQ(image, item->NoteID);
  EXPECT_EQ(1u, item->State->ImageResourceItem);
  // One note is open after two connects, so the form's note was closed when the image resource was
  // opened.
  EXPECT_EQ(baseNotes + 1, plat::OpenNoteCount());

  testsupport::MessageCapture messages;
  // "Memo" exists, but as a form, so looking for a subform of that name fails. The count below is
  // back at the baseline because the image note was let go even though no other note took its
  // place.
  EXPECT_EQ(plat::kErrNotFound, item->ConnectSubform(nullptr, kPath, "Memo", nullptr));
  EXPECT_EQ(baseNotes, plat::OpenNoteCount());
}

// ---------------------------------------------------------------------------------------------
// Commit and save

TEST_F(RTItemTest, SavedRecordsAreWrittenBackByteForByte) {
  struct Case {
    const char* name;
    Records body;
    size_t instances;
  };
  // The large body checks that records are divided over instances at the same places as before,
  // which a single instance cannot show.
  const Case cases[] = {{"small", SmallBody(), 1}, {"120,000 bytes", BigBody(), 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const plat::NoteId id = AddDocumentWith(c.body);
    const Values before = Stored(id);
    ASSERT_EQ(c.instances, before.size());
    std::unique_ptr<TavloRTItem> item(NewItem());
    ASSERT_EQ(kRTOk, item->Connect(nullptr, kPath, id, kBody, 0));
    CacheRecords(item.get());
    ASSERT_NE(nullptr, item->State->CachedRecords);
    // The cache has one node for each record of the body, counted by walking the list.
    EXPECT_EQ(c.body.Count(), [&] {
      size_t n = 0;
      for (CDRecordNode* r = item->State->CachedRecords->FirstNode; r != nullptr; r = r->Next) ++n;
      return n;
    }());
    EXPECT_EQ(kRTOk, item->Save());
    // A successful commit gives up the cached list, so the records have to be loaded again before
    // they can be changed further.
    EXPECT_EQ(nullptr, item->State->CachedRecords);
    EXPECT_EQ(before, Stored(id));
    // The first comparison is with the instances read before the save, this one with those the
    // record builder computes, so both agree on bytes and on division.
    EXPECT_EQ(c.body.Instances(), Stored(id));
  }
}

TEST_F(RTItemTest, SaveWithoutCachingLeavesTheRecordsAlone) {
  const plat::NoteId id = AddDocumentWith(SmallBody());
  std::unique_ptr<TavloRTItem> item(NewItem());
  ASSERT_EQ(kRTOk, item->Connect(nullptr, kPath, id, kBody, 0));
  // Loaded directly and not through CacheRecords(), so the flag stays 0.
  item->State->CachedRecords = LoadCDRecordList(item.get(), 0, nullptr, 0, 0, 0, nullptr);
  // A change to the note itself, which shows that Save still updates the note when it has no
  // records to commit.
  plat::ItemSetText(item->NoteHandle, "Subject", "saved");
  EXPECT_EQ(kRTOk, item->Save());
  EXPECT_NE(nullptr, item->State->CachedRecords);  // not committed: CacheRecords is 0
  const plat::NoteHandle n = db->Open(id);
  char subject[16] = {};
  EXPECT_EQ(plat::kOK, plat::ItemGetText(n, "Subject", subject, sizeof subject, nullptr));
  EXPECT_STREQ("saved", subject);
  plat::NoteClose(n);
}

TEST_F(RTItemTest, AFailedAppendDuringCommitLosesNothing) {
  // The large body has three instances, so these values fail the first, a middle and the last
  // append of the commit.
  for (unsigned nth : {1u, 2u, 3u}) {
    SCOPED_TRACE("failing append of instance " + std::to_string(nth));
    const plat::NoteId id = AddDocumentWith(BigBody());
    const Values before = Stored(id);
    std::unique_ptr<TavloRTItem> item(NewItem());
    ASSERT_EQ(kRTOk, item->Connect(nullptr, kPath, id, kBody, 0));
    CacheRecords(item.get());
    // The records the engine would have changed.
    CDRecordNode* first = item->State->CachedRecords->FirstNode;
    // The text record has 8 bytes before its characters (998 - 990), so this turns the first "A"
    // of the body into "z".
    first->Data[8] = 'z';

    // Armed only after the document is stored and connected, so that the appends of the
    // preparation are not the ones to fail.
    plat::FailNth(plat::FaultPoint::ItemAppend, nth);
    EXPECT_EQ(plat::kErrInjected, item->Save());
    EXPECT_EQ(plat::kErrInjected, item->LastStatus);
    ASSERT_NE(nullptr, item->State->CachedRecords);  // kept for another try
    // The open note must also be as it was: instances already appended before the failure may not
    // remain beside the old ones.
    EXPECT_EQ(before, testsupport::InstanceValues(item->NoteHandle, kBody));
    EXPECT_EQ(before, Stored(id));  // the note was not updated

    // Nothing was lost: the next save writes the changed records.
    EXPECT_EQ(kRTOk, item->Save());
    const Values after = Stored(id);
    ASSERT_EQ(before.size(), after.size());
    // Each stored instance starts with 2 bytes ahead of its first record, so byte 8 of the record
    // is byte 10 of the value.
    EXPECT_EQ('z', after[0][2 + 8]);
    Values expected = before;
    expected[0][2 + 8] = 'z';
    EXPECT_EQ(expected, after);
  }
}

// Two failures in one commit (the write's and then the next append, where a restore would write the
// old item back): the old instances were never deleted, so nothing can be lost.
TEST_F(RTItemTest, TwoFailedAppendsDuringCommitLoseNothing) {
  for (unsigned nth : {1u, 2u, 3u}) {
    SCOPED_TRACE("failing appends " + std::to_string(nth) + " and " + std::to_string(nth + 1));
    const plat::NoteId id = AddDocumentWith(BigBody());
    std::unique_ptr<TavloRTItem> item(NewItem());
    ASSERT_EQ(kRTOk, item->Connect(nullptr, kPath, id, kBody, 0));
    // Read through the item's own handle, because Commit changes only the open note and a fresh
    // handle would show no difference in any case.
    const Values before = testsupport::InstanceValues(item->NoteHandle, kBody);
    CacheRecords(item.get());
    // For nth = 3 the second fault is on a fourth append, one more than the body needs. It fires
    // only if the commit tries to append something after failing.
    plat::FailPair(plat::FaultPoint::ItemAppend, nth, nth + 1);
    EXPECT_EQ(plat::kErrInjected, item->Commit());
    // A fault that did not fire would otherwise hit the appends that store the next round's
    // document.
    plat::ClearFaults();
    EXPECT_EQ(before, testsupport::InstanceValues(item->NoteHandle, kBody));
    EXPECT_NE(nullptr, item->State->CachedRecords);
  }
}

TEST_F(RTItemTest, ACommitThatCannotDeleteTheOldItemWritesNothingAndKeepsTheRecords) {
  const plat::NoteId id = AddDocumentWith(SmallBody());
  const Values before = Stored(id);
  std::unique_ptr<TavloRTItem> item(NewItem());
  ASSERT_EQ(kRTOk, item->Connect(nullptr, kPath, id, kBody, 0));
  CacheRecords(item.get());
  plat::FailNth(plat::FaultPoint::ItemDelete, 1);
  EXPECT_EQ(plat::kErrInjected, item->Commit());
  EXPECT_NE(nullptr, item->State->CachedRecords);
  // With the old item still in place, new instances beside it would double the body, so none may
  // be left.
  EXPECT_EQ(before, testsupport::InstanceValues(item->NoteHandle, kBody));
  // The fault fires once, so the same cached records can be committed now without being loaded
  // again.
  EXPECT_EQ(kRTOk, item->Commit());
  EXPECT_EQ(nullptr, item->State->CachedRecords);
  EXPECT_EQ(before, testsupport::InstanceValues(item->NoteHandle, kBody));
  EXPECT_EQ(kRTOk, item->Commit());  // nothing cached: nothing to do
}

TEST_F(RTItemTest, CommitWritesTheRecordsOfAnItemThatIsNoLongerThere) {
  const plat::NoteId id = AddDocumentWith(SmallBody());
  const Values before = Stored(id);
  std::unique_ptr<TavloRTItem> item(NewItem());
  ASSERT_EQ(kRTOk, item->Connect(nullptr, kPath, id, kBody, 0));
  CacheRecords(item.get());
  // Removes the item from the open note while its records are only in the cache. The commit must
  // take the missing old item as nothing to delete, not as a failure.
  plat::ItemDelete(item->NoteHandle, kBody);
  EXPECT_EQ(kRTOk, item->Commit());
  EXPECT_EQ(before, testsupport::InstanceValues(item->NoteHandle, kBody));
}

TEST_F(RTItemTest, AFailedNoteUpdateIsShownAndReturned) {
  const plat::NoteId id = AddDocumentWith(SmallBody());
  std::unique_ptr<TavloRTItem> item(NewItem());
  ASSERT_EQ(kRTOk, item->Connect(nullptr, kPath, id, kBody, 0));
  testsupport::MessageCapture messages;
  // Nothing is cached, so the save has no records to write and the failure comes from updating the
  // note.
  plat::FailNth(plat::FaultPoint::NoteUpdate, 1);
  EXPECT_EQ(plat::kErrInjected, item->Save());
  // The expected message is the platform's own text for the status, asked for here so that the
  // wording is not repeated in the test.
  char text[256];
  plat::StatusText(plat::kErrInjected, text, sizeof text);
  EXPECT_EQ(std::vector<std::string>{text}, messages.Messages());
  std::unique_ptr<TavloRTItem> unconnected(NewItem());
  EXPECT_EQ(kRTFileOpenFailed, unconnected->Save());
}

TEST_F(RTItemTest, SavingADesignBodyRunsTheDesignSteps) {
  db->AddDesignNote("Memo", plat::kNoteClassForm, "", [](plat::NoteHandle n) {
    testsupport::AddRichTextInstances(n, "$Body", SmallBody());
  });
  std::unique_ptr<TavloRTItem> item(NewItem());
  ASSERT_EQ(kRTOk, item->ConnectForm(nullptr, kPath, "Memo", nullptr));
  testsupport::MessageCapture messages;
  // The note is saved and the design collection refreshed.
  EXPECT_EQ(kRTOk, item->Save());
  EXPECT_EQ(kRTOk, item->LastStatus);
  unsigned prepared = 0, registered = 0;
  // The counts start at the reset in SetUp, so one save of a design body runs each of the two
  // steps exactly once.
  plat::DesignStepCounts(&prepared, &registered);
  EXPECT_EQ(1u, prepared);
  EXPECT_EQ(1u, registered);
  EXPECT_TRUE(messages.Messages().empty());
  // A failing design step is shown and the save goes on.
  plat::FailNth(plat::FaultPoint::DesignRegister, 1);
  EXPECT_EQ(kRTOk, item->Save());
  char text[256];
  plat::StatusText(plat::kErrInjected, text, sizeof text);
  // The failure is only shown: the note is already worth keeping, so the status of the save stays
  // kRTOk.
  EXPECT_EQ(std::vector<std::string>{text}, messages.Messages());
}

// ---------------------------------------------------------------------------------------------
// Ownership

TEST_F(RTItemTest, DeletingTheOwnerCleansUpTheItemsThatBorrowedItsNote) {
  const plat::NoteId id = AddDocumentWith(SmallBody());
  auto* owner = NewItem();
  ASSERT_EQ(kRTOk, owner->Connect(nullptr, kPath, id, kBody, 0));
  std::unique_ptr<TavloRTItem> borrower(NewItem());
  // The borrower now holds the owner's handle, and its cached records belong to that same note.
  ASSERT_EQ(kRTOk, borrower->ConnectBackendInternal(owner, kBody));
  CacheRecords(borrower.get());
  std::unique_ptr<TavloRTItem> stranger(NewItem());
  const plat::NoteHandle other = db->Open(db->AddDocument());
  // The document has no body and create is 0, so this item is not connected, yet it holds the
  // borrowed handle. It is the control for the cleanup below.
  ASSERT_EQ(kRTOk, stranger->ConnectBackend(other, kBody, 0));

  // Deleting the owner closes the shared note. The borrower is cleared with it, since its handle
  // would otherwise refer to a closed note.
  delete owner;
  EXPECT_EQ(0, borrower->IsConnected);
  EXPECT_EQ(0u, borrower->NoteHandle);
  EXPECT_EQ(0u, borrower->Database);
  EXPECT_EQ(nullptr, borrower->ItemName);
  EXPECT_EQ(nullptr, borrower->State->CachedRecords);
  EXPECT_EQ(other, stranger->NoteHandle);  // borrowed another note: untouched
  // The one note still open is the stranger's; the owner's was closed once, not once per item
  // using it.
  EXPECT_EQ(baseNotes + 1, plat::OpenNoteCount());
  borrower.reset();
  stranger.reset();
  EXPECT_TRUE(plat::NoteIsOpen(other));  // a borrowed note is never closed by the item
  plat::NoteClose(other);
  EXPECT_EQ(baseDatabases, plat::OpenDatabaseCount());
  EXPECT_EQ(0u, plat::StaleHandleUses());
}

TEST_F(RTItemTest, CleanupTracesDisconnectsAndTheItemCanConnectAgain) {
  const plat::NoteId id = AddDocumentWith(SmallBody());
  std::unique_ptr<TavloRTItem> item(NewItem());
  ASSERT_EQ(kRTOk, item->Connect(nullptr, kPath, id, kBody, 0));
  CacheRecords(item.get());
  // Made as an ordinary chunk, not set as DefaultChunk, so the cleanup deletes it and this pointer
  // must not be used afterwards.
  auto* chunk = new TavloRTChunk(session.get(), item.get());
  item->CleanupTraces();
  EXPECT_EQ(0, item->IsConnected);
  EXPECT_EQ(nullptr, item->ItemName);
  EXPECT_EQ(nullptr, item->DatabasePath);
  EXPECT_EQ(0u, item->NoteHandle);
  EXPECT_EQ(nullptr, item->State->CachedRecords);
  EXPECT_EQ(nullptr, session->ChunkList);  // the item's chunks are gone
  (void)chunk;
  EXPECT_EQ(baseNotes, plat::OpenNoteCount());
  EXPECT_EQ(baseDatabases, plat::OpenDatabaseCount());
  // The cleanup cleared the name and path, so the connect needs all its arguments again, but the
  // object itself can be reused.
  EXPECT_EQ(kRTOk, item->Connect(nullptr, kPath, id, kBody, 0));
  EXPECT_EQ(1, item->IsConnected);
}

TEST_F(RTItemTest, CreateBackendAttachesTheDefaultChunkThatACleanupDetached) {
  const plat::NoteId id = AddDocumentWith(SmallBody());
  const plat::NoteHandle note = db->Open(id);
  std::unique_ptr<TavloRTItem> item(NewItem());
  ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
  ASSERT_NE(nullptr, item->DefaultChunk);
  item->CleanupTraces();
  // Unlike an ordinary chunk, the default chunk outlives the cleanup. Only its link to the item is
  // cut, so a caller's pointer to it stays valid.
  ASSERT_NE(nullptr, item->DefaultChunk);
  EXPECT_EQ(nullptr, item->DefaultChunk->Item);
  ASSERT_EQ(kRTOk, item->CreateBackend(note, kBody, 0));
  EXPECT_EQ(1, item->IsConnected);
  ASSERT_NE(nullptr, item->DefaultChunk);
  // The link is set again by the new connect, even though the item goes through CreateBackend this
  // time and not ConnectBackend.
  EXPECT_EQ(item.get(), item->DefaultChunk->Item);
  EXPECT_STREQ("Everything", item->DefaultChunk->Definition);
  item.reset();
  plat::NoteClose(note);
}

TEST_F(RTItemTest, TheDefaultChunkIsForgottenWhenItsCallerDeletesIt) {
  std::unique_ptr<TavloRTItem> item(NewItem());
  auto* chunk = new TavloRTChunk(session.get(), item.get());
  item->DefaultChunk = chunk;
  delete chunk;
  // Deleting the chunk has to clear the item's pointer, or the item would later use or delete a
  // chunk that is gone.
  EXPECT_EQ(nullptr, item->DefaultChunk);
  // The item deletes its own chunks with it.
  item->DefaultChunk = new TavloRTChunk(session.get(), item.get());
  // Reachable only through the session's list, which shows that the item finds its chunks there
  // and not just by DefaultChunk.
  new TavloRTChunk(session.get(), item.get());
  item.reset();
  EXPECT_EQ(nullptr, session->ChunkList);
}

TEST_F(RTItemTest, CopyItemReopensTheItemsOwnNote) {
  const plat::NoteId id = AddDocumentWith(SmallBody());
  std::unique_ptr<TavloRTItem> item(NewItem());
  ASSERT_EQ(kRTOk, item->Connect(nullptr, kPath, id, kBody, 0));
  // No database of this path was made, and still the call succeeds, because it is the item's own
  // note that is opened again.
  EXPECT_EQ(kRTOk, item->CopyItem(nullptr, "other.nsf", id, "Other", 0));
  // The note is open but the item is not connected, so a caller has to connect again before
  // working with the body.
  EXPECT_EQ(0, item->IsConnected);
  EXPECT_NE(0u, item->NoteHandle);
  EXPECT_STREQ(kBody, item->ItemName);  // the arguments are only checked
  EXPECT_EQ(baseNotes + 1, plat::OpenNoteCount());
}

TEST_F(RTItemTest, CopyBackendLeavesAnExistingItemWithoutReplace) {
  const plat::NoteId source = AddDocumentWith(SmallBody());
  Records other;
  other.Text("target");
  const plat::NoteId targetId = AddDocumentWith(other);
  std::unique_ptr<TavloRTItem> item(NewItem());
  ASSERT_EQ(kRTOk, item->Connect(nullptr, kPath, source, kBody, 0));
  const plat::NoteHandle target = db->Open(targetId);
  const Values before = testsupport::InstanceValues(target, kBody);
  // Without replace, an existing target item is left as it is and the status is still kRTOk, so
  // the status does not tell whether anything was copied.
  EXPECT_EQ(kRTOk, item->CopyBackend(target, kBody, 0));
  EXPECT_EQ(before, testsupport::InstanceValues(target, kBody));
  // Replacing copies the source's rich text over the target's.
  EXPECT_EQ(kRTOk, item->CopyBackend(target, kBody, 1));
  EXPECT_NE(before, testsupport::InstanceValues(target, kBody));
  // A zero handle and an empty name are refused even with replace set.
  EXPECT_EQ(kRTBadArgument, item->CopyBackend(0, kBody, 1));
  EXPECT_EQ(kRTBadArgument, item->CopyBackend(target, "", 1));
  // New items go to the front of the session's list, so a working item left behind would be found
  // here in place of the source.
  EXPECT_EQ(item.get(), session->ItemList);  // the working target item is gone again
  EXPECT_EQ(nullptr, item->Next);
  EXPECT_TRUE(plat::NoteIsOpen(target));
  plat::NoteClose(target);
}

}  // namespace

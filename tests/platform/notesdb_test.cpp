/*
 * Checks the platform's note store through its handle-based calls, from opening databases by path
 * to notes, items, attachments, design look-ups and injected failures. A test usually opens a
 * scratch database, creates a note in it, appends items and then reads them back by name, by index
 * or by the block id the append returned. Values are reached by locking a block and must be
 * unlocked again before the item can be deleted. Edits to an open note reach the database only
 * with NoteUpdate, which also gives a new note its id. Faults and counters are shared by the whole
 * process, so faults are armed just before the call they should hit, and counters are read against
 * a known start.
 */
#include "platform/notesdb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/memory.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using testsupport::NotesDb;

class NotesDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
  }
  // A fault armed by a test that stopped early would otherwise still be waiting and hit an
  // unrelated call in the next test.
  void TearDown() override {
    plat::ClearFaults();
    plat::ResetNotesDb();
  }
};

// The process id in the name keeps test processes that run at the same time from using one
// another's files.
std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "notesdb_" + std::to_string(::getpid()) + "_" + name;
}

// ----- databases -------------------------------------------------------------------------------

TEST_F(NotesDbTest, PathsIgnoreCaseAndSlashDirection) {
  // Created with backslashes and mixed case. The rows below show that look-up ignores both, while
  // DbGetPath gives the path back with forward slashes and the case it was created with.
  ASSERT_EQ(plat::DbCreate("Mail\\Sales\\Orders.NSF", "Orders"), plat::kOK);
  struct Case {
    const char* path;
    plat::Status status;
  } cases[] = {
      {"mail/sales/orders.nsf", plat::kOK},
      {"MAIL\\SALES/ORDERS.nsf", plat::kOK},
      {"mail/sales/orders.ns", plat::kErrNoSuchDatabase},
      {"srv!!mail/sales/orders.nsf", plat::kErrNoSuchDatabase},
      {"", plat::kErrBadArgument},
  };
  for (const auto& c : cases) {
    plat::DbHandle db = 0;
    EXPECT_EQ(plat::DbOpen(c.path, &db), c.status) << c.path;
    if (c.status == plat::kOK) {
      char path[64];
      size_t len = 0;
      EXPECT_EQ(plat::DbGetPath(db, path, sizeof path, &len), plat::kOK);
      EXPECT_STREQ(path, "Mail/Sales/Orders.NSF");
      // 4 + 1 + 5 + 1 + 10 characters, the terminator not counted.
      EXPECT_EQ(len, 21u);
      EXPECT_EQ(plat::DbClose(db), plat::kOK);
    } else {
      EXPECT_EQ(db, 0u);
    }
  }
  // Creating compares paths as opening does, so another spelling of an existing path is a
  // duplicate and not a second database.
  EXPECT_EQ(plat::DbCreate("MAIL/sales\\orders.nsf"), plat::kErrDatabaseExists);
  // The limit is 256 characters for the path itself: 257 are refused, 256 are still accepted.
  EXPECT_EQ(plat::DbCreate(std::string(257, 'a')), plat::kErrPathTooLong);
  EXPECT_EQ(plat::DbCreate(std::string(256, 'a')), plat::kOK);
}

TEST_F(NotesDbTest, ServerPathsAreDistinctDatabases) {
  ASSERT_EQ(plat::DbCreate("names.nsf", "Local"), plat::kOK);
  // The part before "!!" belongs to the identity of the database, so this one lives beside the
  // local names.nsf. The open below shows that the server part ignores case too.
  ASSERT_EQ(plat::DbCreate("Hub!!names.nsf", "Hub"), plat::kOK);
  plat::DbHandle db = 0;
  ASSERT_EQ(plat::DbOpen("hub!!NAMES.NSF", &db), plat::kOK);
  char title[16];
  EXPECT_EQ(plat::DbGetTitle(db, title, sizeof title, nullptr), plat::kOK);
  EXPECT_STREQ(title, "Hub");
  // "Hub" needs four bytes with its terminator. With three, the title is not cut but emptied, so a
  // caller cannot take a partial title for the real one.
  EXPECT_EQ(plat::DbGetTitle(db, title, 3, nullptr), plat::kErrBufferTooSmall);
  EXPECT_STREQ(title, "");
  plat::DbClose(db);
}

TEST_F(NotesDbTest, HandlesClosedTwiceOrUsedAfterCloseAreDetected) {
  NotesDb fx;
  plat::DbHandle db = 0;
  ASSERT_EQ(plat::DbOpen(fx.Path(), &db), plat::kOK);
  // Each open gives a handle of its own, even for the same path. The fixture keeps its handle
  // open, hence the count of two.
  EXPECT_NE(db, fx.Handle());
  EXPECT_EQ(plat::OpenDatabaseCount(), 2u);
  EXPECT_EQ(plat::DbClose(db), plat::kOK);
  EXPECT_EQ(plat::DbClose(db), plat::kErrBadHandle);
  plat::TimeDate replica{};
  EXPECT_EQ(plat::DbGetReplicaId(db, &replica), plat::kErrBadHandle);
  // The two stale uses are the second DbClose and the DbGetReplicaId on the closed handle.
  EXPECT_EQ(plat::StaleHandleUses(), 2u);

  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  EXPECT_EQ(plat::NoteClose(note), plat::kOK);
  EXPECT_EQ(plat::NoteClose(note), plat::kErrBadHandle);
  EXPECT_EQ(plat::ItemSetText(note, "A", "b"), plat::kErrBadHandle);
  EXPECT_EQ(plat::DbClose(note), plat::kErrBadHandle);  // a note handle names no database
  // Three more since the last count: the second NoteClose, the ItemSetText on the closed note, and
  // the closed note's handle given to DbClose. 2 + 3 = 5.
  EXPECT_EQ(plat::StaleHandleUses(), 5u);
  EXPECT_EQ(plat::NoteClose(0), plat::kErrBadHandle);  // no handle at all is not a stale use
  EXPECT_EQ(plat::StaleHandleUses(), 5u);

  // Handles are never given twice.
  plat::DbHandle again = 0;
  ASSERT_EQ(plat::DbOpen(fx.Path(), &again), plat::kOK);
  EXPECT_NE(again, db);
  EXPECT_NE(again, note);
  plat::DbClose(again);
  EXPECT_EQ(plat::OpenDatabaseCount(), 1u);
  EXPECT_EQ(plat::OpenNoteCount(), 0u);
}

TEST_F(NotesDbTest, NetworkPathIsBoundedAndRefusesOverlongResults) {
  // The parts are joined with "!!" and their slashes stay as they are. An empty server name leaves
  // out the separator as well.
  char buf[300];
  EXPECT_EQ(plat::NetPathConstruct("Hub/Acme", "mail\\jd.nsf", buf, sizeof buf), plat::kOK);
  EXPECT_STREQ(buf, "Hub/Acme!!mail\\jd.nsf");
  EXPECT_EQ(plat::NetPathConstruct("", "jd.nsf", buf, sizeof buf), plat::kOK);
  EXPECT_STREQ(buf, "jd.nsf");
  // 250 + 2 + 4 = 256 characters fit; one more does not.
  const std::string server(250, 's');
  EXPECT_EQ(plat::NetPathConstruct(server, "a.ns", buf, sizeof buf), plat::kOK);
  EXPECT_EQ(std::strlen(buf), 256u);
  EXPECT_EQ(plat::NetPathConstruct(server, "a.nsf", buf, sizeof buf), plat::kErrPathTooLong);
  EXPECT_STREQ(buf, "");
  // "srv!!abc" has eight characters and needs a ninth byte for the terminator, so it fails;
  // "srv!!ab" fits exactly. A buffer that is too short gives the same status as a path over the
  // limit.
  char small[8];
  EXPECT_EQ(plat::NetPathConstruct("srv", "abc", small, sizeof small), plat::kErrPathTooLong);
  EXPECT_EQ(plat::NetPathConstruct("srv", "ab", small, sizeof small), plat::kOK);
  EXPECT_STREQ(small, "srv!!ab");
}

// ----- notes -----------------------------------------------------------------------------------

TEST_F(NotesDbTest, UpdateGivesIdsAndNotesReopenByIdAndUnid) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  ASSERT_EQ(plat::ItemSetText(note, "Subject", "Hello"), plat::kOK);
  // Starts at 99 to show that the call really writes 0, the id of a note that has never been
  // saved.
  plat::NoteId id = 99;
  EXPECT_EQ(plat::NoteGetId(note, &id), plat::kOK);
  EXPECT_EQ(id, 0u);
  ASSERT_EQ(plat::NoteUpdate(note, 0), plat::kOK);
  ASSERT_EQ(plat::NoteGetId(note, &id), plat::kOK);
  EXPECT_NE(id, 0u);
  plat::OriginatorId oid{};
  ASSERT_EQ(plat::NoteGetOriginatorId(note, &oid), plat::kOK);
  // The first save gives sequence number 1.
  EXPECT_EQ(oid.Sequence, 1u);
  plat::DbHandle owner = 0;
  EXPECT_EQ(plat::NoteGetDatabase(note, &owner), plat::kOK);
  EXPECT_EQ(owner, fx.Handle());
  plat::NoteClose(note);

  plat::NoteHandle byId = 0, byUnid = 0;
  // The open flags are kept with the handle and can be asked for later, together with the fact
  // that the extended call was used.
  ASSERT_EQ(plat::NoteOpenExtended(fx.Handle(), id, 0x20, &byId), plat::kOK);
  uint32_t flags = 0;
  bool extended = false;
  EXPECT_EQ(plat::NoteGetOpenFlags(byId, &flags, &extended), plat::kOK);
  EXPECT_EQ(flags, 0x20u);
  EXPECT_TRUE(extended);
  ASSERT_EQ(plat::NoteOpenByUnid(fx.Handle(), plat::UnidOf(oid), 0, &byUnid), plat::kOK);
  char text[16];
  // The item was written as "Subject"; reading it through "subject" shows that item names ignore
  // case.
  EXPECT_EQ(plat::ItemGetText(byUnid, "subject", text, sizeof text, nullptr), plat::kOK);
  EXPECT_STREQ(text, "Hello");
  plat::NoteClose(byId);
  plat::NoteClose(byUnid);

  plat::NoteHandle none = 0;
  EXPECT_EQ(plat::NoteOpen(fx.Handle(), id + 4, 0, &none), plat::kErrNoSuchNote);
  plat::UniversalNoteId other = plat::UnidOf(oid);
  // One flipped bit in the note part of the universal id must be enough to miss: the look-up
  // compares the whole id, not just a part of it.
  other.Note.Innards[0] ^= 1;
  EXPECT_EQ(plat::NoteOpenByUnid(fx.Handle(), other, 0, &none), plat::kErrNoSuchNote);
  EXPECT_EQ(plat::NoteDelete(fx.Handle(), id, 0), plat::kOK);
  EXPECT_EQ(plat::NoteOpen(fx.Handle(), id, 0, &none), plat::kErrNoSuchNote);
}

TEST_F(NotesDbTest, UpdateWithoutForceDetectsAConflict) {
  NotesDb fx;
  const plat::NoteId id = fx.AddDocument([](plat::NoteHandle n) { plat::ItemSetText(n, "A", "1"); });
  // Both handles start from the same stored state. Saving the first moves the stored note on, so
  // the plain save of the second finds a newer note than it opened and reports kErrConflict. The
  // forced save overwrites, and from then on the second handle counts as up to date.
  plat::NoteHandle first = fx.Open(id), second = fx.Open(id);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(plat::NoteUpdate(first, 0), plat::kOK);
  EXPECT_EQ(plat::NoteUpdate(second, 0), plat::kErrConflict);
  EXPECT_EQ(plat::NoteUpdate(second, plat::kUpdateForce), plat::kOK);
  EXPECT_EQ(plat::NoteUpdate(second, 0), plat::kOK);  // its own save is no conflict
  plat::NoteClose(first);
  plat::NoteClose(second);
}

TEST_F(NotesDbTest, CopyIsIndependentAndMembersAreSettable) {
  NotesDb fx;
  const plat::NoteId id = fx.AddDesignNote("Memo", plat::kNoteClassForm);
  plat::NoteHandle note = fx.Open(id), copy = 0;
  ASSERT_EQ(plat::NoteCopy(note, &copy), plat::kOK);
  uint16_t cls = 0;
  EXPECT_EQ(plat::NoteGetClass(copy, &cls), plat::kOK);
  EXPECT_EQ(cls, plat::kNoteClassForm);
  plat::OriginatorId fresh{};
  // A copy keeps the class of its note. To be stored beside the original it needs a new originator
  // id, as a save under a universal id already in the database replaces the note stored there.
  ASSERT_EQ(plat::DbNewOriginatorId(fx.Handle(), &fresh), plat::kOK);
  EXPECT_EQ(plat::NoteSetInfo(copy, plat::kNoteMemberOriginatorId, &fresh, sizeof fresh), plat::kOK);
  // With its note id set to zero the copy counts as unsaved, and the next NoteUpdate gives it an
  // id of its own.
  const plat::NoteId zero = 0;
  EXPECT_EQ(plat::NoteSetInfo(copy, plat::kNoteMemberId, &zero, sizeof zero), plat::kOK);
  EXPECT_EQ(plat::ItemSetText(copy, "$TITLE", "Memo1"), plat::kOK);
  ASSERT_EQ(plat::NoteUpdate(copy, plat::kUpdateForce), plat::kOK);
  plat::NoteId copyId = 0;
  EXPECT_EQ(plat::NoteGetInfo(copy, plat::kNoteMemberId, &copyId, sizeof copyId), plat::kOK);
  EXPECT_NE(copyId, id);

  // The title was changed in the copy alone; the original still reads "Memo", so the two notes do
  // not share their items.
  char title[16];
  EXPECT_EQ(plat::ItemGetText(note, "$TITLE", title, sizeof title, nullptr), plat::kOK);
  EXPECT_STREQ(title, "Memo");
  // Member places are checked.
  uint16_t tooSmall = 0;
  EXPECT_EQ(plat::NoteGetInfo(note, plat::kNoteMemberId, &tooSmall, sizeof tooSmall), plat::kErrBadArgument);
  // The database member can be read but not set, and 9 names no member at all. Both are refused as
  // bad arguments.
  plat::DbHandle db = 1;
  EXPECT_EQ(plat::NoteSetInfo(note, plat::kNoteMemberDatabase, &db, sizeof db), plat::kErrBadArgument);
  EXPECT_EQ(plat::NoteGetInfo(note, 9, &db, sizeof db), plat::kErrBadArgument);
  plat::NoteClose(note);
  plat::NoteClose(copy);
  std::vector<plat::NoteId> forms;
  EXPECT_EQ(plat::DbNoteIds(fx.Handle(), plat::kNoteClassForm, &forms), plat::kOK);
  // The list comes back in ascending id order, the original before the copy saved later.
  EXPECT_EQ(forms, (std::vector<plat::NoteId>{id, copyId}));
}

TEST_F(NotesDbTest, SealedNotesDecryptToTheirAttachmentKey) {
  NotesDb fx;
  const plat::AttachmentKey key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  // Sealing happens inside the callback, before the fixture's document is opened again below. The
  // false in the second call makes a sealed note that cannot be decrypted here.
  const plat::NoteId sealedId = fx.AddDocument([&](plat::NoteHandle n) { plat::NoteSeal(n, key); });
  const plat::NoteId lockedId = fx.AddDocument([&](plat::NoteHandle n) { plat::NoteSeal(n, key, false); });
  const plat::NoteId plainId = fx.AddDocument();

  plat::NoteHandle sealed = fx.Open(sealedId), locked = fx.Open(lockedId), plain = fx.Open(plainId);
  // Both flags start with the opposite of the expected answer, so a call that wrote nothing would
  // be noticed.
  bool isSigned = true, isSealed = false;
  EXPECT_EQ(plat::NoteSignedOrSealed(sealed, &isSigned, &isSealed), plat::kOK);
  EXPECT_FALSE(isSigned);
  EXPECT_TRUE(isSealed);
  plat::AttachmentKey got{};
  EXPECT_EQ(plat::NoteDecrypt(sealed, 0, &got), plat::kOK);
  EXPECT_EQ(std::memcmp(got, key, sizeof key), 0);
  // A sealed note whose key is out of reach and a note that was never sealed give different
  // statuses, so a caller can tell a refusal from a note that needs no decrypting.
  EXPECT_EQ(plat::NoteDecrypt(locked, 0, &got), plat::kErrCannotDecrypt);
  EXPECT_EQ(plat::NoteDecrypt(plain, 0, &got), plat::kErrNotSealed);
  // The same note was decrypted successfully above; only the armed fault makes this call fail.
  plat::FailNth(plat::FaultPoint::NoteDecrypt, 1);
  EXPECT_EQ(plat::NoteDecrypt(sealed, 0, nullptr), plat::kErrInjected);
  EXPECT_EQ(plat::NoteSignedOrSealed(plain, nullptr, &isSealed), plat::kOK);
  EXPECT_FALSE(isSealed);
  plat::NoteClose(sealed);
  plat::NoteClose(locked);
  plat::NoteClose(plain);
}

// ----- items -----------------------------------------------------------------------------------

TEST_F(NotesDbTest, ItemsKeepTheirOrderAndWalkByName) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  // The three Body items differ in the case of their names and have another item between them. The
  // walk must still find all three, in the order they were appended.
  ASSERT_EQ(testsupport::AddRichText(note, "Body", {1, 1}), plat::kOK);
  ASSERT_EQ(testsupport::AddText(note, "Subject", "s"), plat::kOK);
  ASSERT_EQ(testsupport::AddRichText(note, "BODY", {2, 2, 2}), plat::kOK);
  ASSERT_EQ(testsupport::AddRichText(note, "body", {3}), plat::kOK);

  std::vector<std::vector<uint8_t>> seen;
  plat::ItemInfo info{};
  // ItemInfoFirst starts the walk, and ItemInfoNext goes on from the block of the item just seen.
  // The walk ends with kErrNoSuchItem, which is its normal end and not a failure.
  plat::Status st = plat::ItemInfoFirst(note, "Body", &info);
  while (st == plat::kOK) {
    EXPECT_EQ(info.DataType, plat::kTypeRichText);
    EXPECT_TRUE(plat::SameBlockId(info.Item, info.Value));
    const uint8_t* v = plat::LockValue(info.Value);
    ASSERT_NE(v, nullptr);
    // ValueLength includes the two-byte type word in front of the data. That is why the expected
    // bytes below start with 1, 0 and the first item, given two bytes, is four long.
    seen.emplace_back(v, v + info.ValueLength);
    EXPECT_TRUE(plat::UnlockValue(info.Value));
    st = plat::ItemInfoNext(note, info.Item, "Body", &info);
  }
  EXPECT_EQ(st, plat::kErrNoSuchItem);
  EXPECT_EQ(seen, (std::vector<std::vector<uint8_t>>{{1, 0, 1, 1}, {1, 0, 2, 2, 2}, {1, 0, 3}}));

  char name[16];
  // The index counts the items of the note whatever their names, from zero; 1 is the Subject
  // between the rich text items. Its value length of 3 is the type word and one character.
  ASSERT_EQ(plat::ItemInfoAt(note, 1, &info, name, sizeof name), plat::kOK);
  EXPECT_STREQ(name, "Subject");
  EXPECT_EQ(info.ValueLength, 3u);
  EXPECT_EQ(info.Flags, plat::kItemSummary);
  // "Subject" does not fit in four bytes. No name buffer at all is allowed, as the next line
  // shows; that call fails only because index 4 is past the last of four items.
  EXPECT_EQ(plat::ItemInfoAt(note, 1, &info, name, 4), plat::kErrBufferTooSmall);
  EXPECT_EQ(plat::ItemInfoAt(note, 4, &info, nullptr, 0), plat::kErrNoSuchItem);
  EXPECT_EQ(plat::ItemCount(note), 4u);
  EXPECT_EQ(plat::ItemInfoFirst(note, "Missing", &info), plat::kErrNoSuchItem);
  // A walk cannot go on from a block that the note does not have. The status differs from the
  // normal end, so a loop that checks it can tell the two apart.
  EXPECT_EQ(plat::ItemInfoNext(note, plat::BlockId{note, 999}, "Body", &info), plat::kErrBadHandle);
  plat::NoteClose(note);
}

TEST_F(NotesDbTest, AppendFromBlockHandsTheBlockToTheNote) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  // Taken before a block exists, so that the same count after the append proves the handed-over
  // block is gone from the caller's memory family.
  const size_t live = plat::MemLiveCount(plat::MemFamily::Block);
  // Builds a complete item value in a movable block: two bytes of type word, then four characters,
  // six bytes in all. The block is unlocked before it is returned, and the caller owns it until an
  // append succeeds.
  auto makeBlock = [] {
    plat::MemHandle h = 0;
    EXPECT_EQ(plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, 6, &h), plat::kOK);
    auto* p = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, h));
    plat::PutU16(p, plat::kTypeText);
    std::memcpy(p + 2, "abcd", 4);
    plat::MemUnlock(plat::MemFamily::Block, h);
    return h;
  };

  // A failed append leaves the block with the caller.
  plat::MemHandle kept = makeBlock();
  plat::FailNth(plat::FaultPoint::ItemAppend, 1);
  EXPECT_EQ(plat::ItemAppendBlock(note, 0, "T", kept, 6), plat::kErrInjected);
  EXPECT_EQ(plat::MemSize(plat::MemFamily::Block, kept), 6u);
  EXPECT_EQ(plat::ItemAppendBlock(note, 0, "T", kept, 7), plat::kErrBadArgument);  // longer than the block

  plat::BlockId pos{};
  // Success passes ownership to the note. The old handle is invalid from here on, so freeing it
  // reports kErrBadHandle; a caller must free the block only if the append failed.
  EXPECT_EQ(plat::ItemAppendBlock(note, plat::kItemSummary, "T", kept, 6, &pos), plat::kOK);
  EXPECT_EQ(plat::MemFree(plat::MemFamily::Block, kept), plat::kErrBadHandle);
  EXPECT_EQ(plat::MemLiveCount(plat::MemFamily::Block), live);
  char text[8];
  EXPECT_EQ(plat::ItemGetText(note, "T", text, sizeof text, nullptr), plat::kOK);
  EXPECT_STREQ(text, "abcd");
  // A block id carries the note's handle as its pool, which ties the position to this open note.
  EXPECT_EQ(pos.Pool, note);
  plat::NoteClose(note);
}

// A shared value is read where its owner keeps the bytes, through every copy of the note, and holds
// the owner as long as any of them lives; a lock that may write takes the note's own copy first.
TEST_F(NotesDbTest, ASharedValueIsReadWhereItLiesUntilItIsLockedForWriting) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  // Text run "hi" and a paragraph: the bytes the owner keeps, never written.
  const std::vector<uint8_t> records = {0x85, 0xFF, 10, 0, 0, 0, 0, 0, 'h', 'i', 0x81, 2};
  auto owner = std::make_shared<std::vector<uint8_t>>(records);
  // The weak pointer watches the owner without keeping it alive, so it expires exactly when the
  // last item referring to the bytes is gone.
  const std::weak_ptr<std::vector<uint8_t>> watch = owner;
  const std::span<const uint8_t> bytes(*owner);

  // Neither empty bytes nor bytes without an owner can be shared, since the item would have
  // nothing to read or nothing to keep them alive.
  EXPECT_EQ(plat::ItemAppendShared(note, 0, "Body", plat::kTypeRichText, {}, owner), plat::kErrBadArgument);
  EXPECT_EQ(plat::ItemAppendShared(note, 0, "Body", plat::kTypeRichText, bytes, nullptr), plat::kErrBadArgument);
  // The type word counts towards the limit: kMaxItemValue - 1 bytes and the two of the type make
  // one more than is allowed.
  const std::vector<uint8_t> large(plat::kMaxItemValue - 1, 0);
  EXPECT_EQ(plat::ItemAppendShared(note, 0, "Body", plat::kTypeRichText, large, owner), plat::kErrItemTooLarge);
  plat::FailNth(plat::FaultPoint::ItemAppend, 1);
  EXPECT_EQ(plat::ItemAppendShared(note, 0, "Body", plat::kTypeRichText, bytes, owner), plat::kErrInjected);
  EXPECT_EQ(plat::ItemCount(note), 0u);

  plat::BlockId pos{};
  ASSERT_EQ(plat::ItemAppendShared(note, 0, "Body", plat::kTypeRichText, bytes, owner, &pos), plat::kOK);
  owner.reset();
  ASSERT_FALSE(watch.expired());  // the item holds it
  plat::ItemInfo info{};
  ASSERT_EQ(plat::ItemInfoFirst(note, "Body", &info), plat::kOK);
  EXPECT_EQ(info.DataType, plat::kTypeRichText);
  // The length is reported as for an ordinary item, type word included, although the shared bytes
  // themselves do not contain it.
  EXPECT_EQ(info.ValueLength, 2 + records.size());

  // The counter runs on across items, so the growth after this point is what matters: none while
  // values are only read, and exactly one value's worth after the writing lock.
  const uint64_t copied = plat::SharedBytesCopied();
  uint32_t length = 0;
  // LockValueData gives the data behind the type word, and here the very address the owner uses.
  // Its length is therefore records.size(), two less than ValueLength.
  EXPECT_EQ(plat::LockValueData(pos, &length), bytes.data());
  EXPECT_EQ(length, records.size());
  // A read lock also holds the item in place: deleting it now would pull the value away from
  // whoever is reading it.
  EXPECT_EQ(plat::ItemDeleteAt(note, pos), plat::kErrLocked);
  EXPECT_TRUE(plat::UnlockValue(pos));

  // A stored copy and a note opened from it share the bytes; a copied item too.
  ASSERT_EQ(plat::NoteUpdate(note, 0), plat::kOK);
  plat::NoteId id = 0;
  ASSERT_EQ(plat::NoteGetId(note, &id), plat::kOK);
  plat::NoteHandle other = 0;
  ASSERT_EQ(plat::NoteOpen(fx.Handle(), id, 0, &other), plat::kOK);
  plat::BlockId copy{};
  ASSERT_EQ(plat::ItemCopy(note, pos, other, &copy), plat::kOK);
  // A note opened from the stored one keeps the block numbers of its items; only the pool changes.
  // So the item at pos in the first note is found as {other, pos.Block} in the second.
  for (const plat::BlockId& at : {plat::BlockId{other, pos.Block}, copy}) {
    EXPECT_EQ(plat::LockValueData(at, &length), bytes.data());
    EXPECT_TRUE(plat::UnlockValue(at));
  }
  EXPECT_EQ(plat::SharedBytesCopied(), copied);

  // A lock that may write: this item only gets its own bytes; the owner's stay as they were.
  uint8_t* value = plat::LockValue(pos);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(plat::SharedBytesCopied(), copied + records.size());
  std::vector<uint8_t> whole = {1, 0};
  whole.insert(whole.end(), records.begin(), records.end());
  EXPECT_EQ(std::vector<uint8_t>(value, value + whole.size()), whole);
  // Two bytes of type word and eight bytes of text record header lead to the "h", which becomes
  // "H" in this note only.
  value[2 + 8] = 'H';
  EXPECT_TRUE(plat::UnlockValue(pos));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), records);
  char text[16];
  EXPECT_EQ(plat::ItemToText(note, "Body", '|', text, sizeof text, nullptr), plat::kOK);
  // The paragraph record after the text turns into the separator, here "|", even at the end of the
  // value.
  EXPECT_STREQ(text, "Hi|");
  EXPECT_EQ(plat::ItemToText(other, "Body", '|', text, sizeof text, nullptr), plat::kOK);
  EXPECT_STREQ(text, "hi|");

  // The owner goes with the last item that refers to it: the stored note's included.
  plat::NoteClose(other);
  plat::NoteClose(note);
  EXPECT_FALSE(watch.expired());
  ASSERT_EQ(plat::NoteDelete(fx.Handle(), id, 0), plat::kOK);
  EXPECT_TRUE(watch.expired());
}

// Items are found by their block through an index: it stays right across deletes by position and by
// name, appends after them, and copies of the note.
TEST_F(NotesDbTest, ItemPositionsStayRightAcrossDeletesAndCopies) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  std::vector<plat::BlockId> parts;
  // Part and Other alternate, so a delete of either kind leaves gaps between the items that stay
  // and shifts their positions.
  for (char c = 'a'; c <= 'f'; ++c) {
    plat::BlockId pos{};
    ASSERT_EQ(plat::ItemAppend(note, 0, "Part", plat::kTypeText, &c, 1, &pos), plat::kOK);
    parts.push_back(pos);
    ASSERT_EQ(plat::ItemAppend(note, 0, "Other", plat::kTypeText, "o", 1), plat::kOK);
  }
  // Collects the first character of each Part in walk order; index 2 skips the type word. A block
  // that cannot be locked gives "?", which no expected string contains.
  auto texts = [](plat::NoteHandle n) {
    std::string seen;
    plat::ItemInfo info{};
    for (plat::Status st = plat::ItemInfoFirst(n, "Part", &info); st == plat::kOK;
         st = plat::ItemInfoNext(n, info.Item, "Part", &info)) {
      const uint8_t* v = plat::LockValue(info.Value);
      if (v == nullptr) return std::string("?");
      seen += static_cast<char>(v[2]);
      plat::UnlockValue(info.Value);
    }
    return seen;
  };
  EXPECT_EQ(texts(note), "abcdef");
  // Deletes by position the "b" from the middle; the walk must step over the gap without losing
  // the items behind it.
  ASSERT_EQ(plat::ItemDeleteAt(note, parts[1]), plat::kOK);
  EXPECT_EQ(texts(note), "acdef");
  ASSERT_EQ(plat::ItemDelete(note, "Other"), plat::kOK);
  EXPECT_EQ(texts(note), "acdef");
  // Every item left is still found by its own block, and a new item takes a block of its own.
  const uint8_t* e = plat::LockValue(parts[4]);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[2], 'e');
  plat::UnlockValue(parts[4]);
  plat::BlockId added{};
  ASSERT_EQ(plat::ItemAppend(note, 0, "Part", plat::kTypeText, "g", 1, &added), plat::kOK);
  // The comparison includes the block of the deleted "b": an old position held by a caller must
  // not suddenly name the new item.
  for (const plat::BlockId& p : parts) EXPECT_FALSE(plat::SameBlockId(p, added));
  EXPECT_EQ(texts(note), "acdefg");
  ASSERT_EQ(plat::ItemDeleteAt(note, parts[0]), plat::kOK);
  EXPECT_EQ(texts(note), "cdefg");
  // The copy is made after the deletes, so it must take over the changed order and find its items
  // by its own blocks.
  plat::NoteHandle copy = 0;
  ASSERT_EQ(plat::NoteCopy(note, &copy), plat::kOK);
  EXPECT_EQ(texts(copy), "cdefg");
  plat::NoteClose(copy);
  plat::NoteClose(note);
}

// An attachment's object goes with the save that makes its removal stand: not before (an unsaved or
// restored note keeps its bytes), not while another open note still names it; a note closed unsaved
// gives back the objects only it named.
TEST_F(NotesDbTest, RemovedAttachmentsObjectIsFreedWithTheSave) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  ASSERT_EQ(plat::AttachBytes(note, "a.txt", "alpha", 5, plat::kNoTime, plat::kNoTime), plat::kOK);
  ASSERT_EQ(plat::NoteUpdate(note, plat::kUpdateForce), plat::kOK);
  // Reads the object id out of the first attachment item of the note. The file object starts
  // behind the two-byte type word, hence v + 2 and the length less 2. Zero stands for no
  // attachment or an unreadable one, so the caller checks for it.
  auto objectOf = [](plat::NoteHandle n) {
    plat::ItemInfo info{};
    plat::FileObject file{};
    if (plat::ItemInfoFirst(n, plat::kFileItemName, &info) != plat::kOK) return 0u;
    const uint8_t* v = plat::LockValue(info.Value);
    const bool read = v != nullptr && plat::ReadFileObject(v + 2, info.ValueLength - 2, &file);
    if (v != nullptr) plat::UnlockValue(info.Value);
    return read ? file.ObjectId : 0u;
  };
  const uint32_t object = objectOf(note);
  ASSERT_NE(object, 0u);
  uint32_t size = 0;
  // Asks the database itself for the object, independent of the items, so the object's lifetime
  // can be seen after the item that named it is gone.
  auto present = [&] { return plat::DbObjectSize(fx.Handle(), object, plat::kObjectFile, &size) == plat::kOK; };

  // A copy still names it: the save keeps it.
  plat::NoteHandle copy = 0;
  ASSERT_EQ(plat::NoteCopy(note, &copy), plat::kOK);
  // Removes the item from the open note only. Until the save, the stored note still has the
  // attachment, so its object must stay.
  ASSERT_EQ(plat::ItemDelete(note, plat::kFileItemName), plat::kOK);
  EXPECT_TRUE(present());
  ASSERT_EQ(plat::NoteUpdate(note, plat::kUpdateForce), plat::kOK);
  EXPECT_TRUE(present());
  // The copy goes without being saved: nothing names the object any more.
  plat::NoteClose(copy);
  EXPECT_FALSE(present());
  ASSERT_EQ(plat::AttachBytes(note, "b.txt", "beta", 4, plat::kNoTime, plat::kNoTime), plat::kOK);
  ASSERT_EQ(plat::NoteUpdate(note, plat::kUpdateForce), plat::kOK);
  // The same steps without a second open note: here the save itself frees the object, as nothing
  // else names it.
  const uint32_t second = objectOf(note);
  ASSERT_EQ(plat::ItemDelete(note, plat::kFileItemName), plat::kOK);
  ASSERT_EQ(plat::NoteUpdate(note, plat::kUpdateForce), plat::kOK);
  EXPECT_NE(plat::DbObjectSize(fx.Handle(), second, plat::kObjectFile, &size), plat::kOK);

  // A deleted note gives its attachments' objects back.
  ASSERT_EQ(plat::AttachBytes(note, "c.txt", "gamma", 5, plat::kNoTime, plat::kNoTime), plat::kOK);
  ASSERT_EQ(plat::NoteUpdate(note, plat::kUpdateForce), plat::kOK);
  const uint32_t third = objectOf(note);
  plat::NoteId id = 0;
  ASSERT_EQ(plat::NoteGetId(note, &id), plat::kOK);
  // The note is closed before it is deleted, so no open note names the object any more and the
  // delete can give it back.
  plat::NoteClose(note);
  ASSERT_EQ(plat::NoteDelete(fx.Handle(), id, 0), plat::kOK);
  EXPECT_NE(plat::DbObjectSize(fx.Handle(), third, plat::kObjectFile, &size), plat::kOK);
}

// The instances of a value removed one after the other from the last, as a value is replaced, with
// items behind them (a message's attachments) and items added meanwhile: every item left is found by
// its own block, and the items go on in their order.
TEST_F(NotesDbTest, RemovingInstancesFromTheLastKeepsEveryItemFound) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  // Five Body items are followed by five $FILE items. Deleting from the Body group shifts the
  // positions of the whole $FILE group, which is where a stale index would show.
  std::vector<plat::BlockId> body, files;
  for (int i = 0; i < 5; ++i) {
    const char c = static_cast<char>('0' + i);
    plat::BlockId pos{};
    ASSERT_EQ(plat::ItemAppend(note, 0, "Body", plat::kTypeText, &c, 1, &pos), plat::kOK);
    body.push_back(pos);
  }
  for (int i = 0; i < 5; ++i) {
    const char c = static_cast<char>('a' + i);
    plat::BlockId pos{};
    ASSERT_EQ(plat::ItemAppend(note, 0, "$FILE", plat::kTypeText, &c, 1, &pos), plat::kOK);
    files.push_back(pos);
  }
  // Describes the note in one string: a letter for each item by index, B for Body and F for
  // anything else, then the characters of the $FILE values as the walk by name finds them. Looking
  // from both sides catches an index and a walk that disagree.
  auto order = [&] {
    std::string seen;
    plat::ItemInfo info{};
    for (size_t i = 0; i < plat::ItemCount(note); ++i) {
      char name[32] = {};
      plat::ItemInfo at{};
      if (plat::ItemInfoAt(note, i, &at, name, sizeof name) != plat::kOK) return std::string("?");
      seen += std::string(name) == "Body" ? 'B' : 'F';
    }
    for (plat::Status st = plat::ItemInfoFirst(note, "$FILE", &info); st == plat::kOK;
         st = plat::ItemInfoNext(note, info.Item, "$FILE", &info)) {
      const uint8_t* v = plat::LockValue(info.Value);
      if (v == nullptr) return std::string("?");
      seen += static_cast<char>(v[2]);
      plat::UnlockValue(info.Value);
    }
    return seen;
  };
  // Deletes body[4] down to body[1] and leaves body[0], so one B remains in the string below.
  // Going from the last means that each removal leaves the earlier instances where they are.
  for (size_t k = body.size(); k > 1; --k) ASSERT_EQ(plat::ItemDeleteAt(note, body[k - 1]), plat::kOK);
  plat::BlockId added{};
  ASSERT_EQ(plat::ItemAppend(note, 0, "$FILE", plat::kTypeText, "f", 1, &added), plat::kOK);
  // One Body, then six files: the five old ones and the "f" added after the removals, which goes
  // to the end.
  EXPECT_EQ(order(), "BFFFFFFabcdef");
  ASSERT_EQ(plat::ItemDeleteAt(note, files[2]), plat::kOK);
  // With files[2], the "c", and the last Body gone, five files remain and their values read
  // "abdef".
  ASSERT_EQ(plat::ItemDeleteAt(note, body[0]), plat::kOK);
  EXPECT_EQ(order(), "FFFFFabdef");
  for (const plat::BlockId& p : {files[0], files[1], files[3], files[4], added}) {
    const uint8_t* v = plat::LockValue(p);
    ASSERT_NE(v, nullptr);
    plat::UnlockValue(p);
  }
  // A deleted block can be neither locked nor deleted again; a null pointer and kErrBadHandle are
  // the two ways this is reported.
  EXPECT_EQ(plat::LockValue(files[2]), nullptr);
  EXPECT_EQ(plat::ItemDeleteAt(note, body[3]), plat::kErrBadHandle);
  plat::NoteClose(note);
}

// Many items deleted at once: the others keep their order and their positions, in one walk over the
// note's items; a position that names nothing, or a locked item, deletes none of them.
TEST_F(NotesDbTest, ItemsDeletedTogether) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  std::vector<plat::BlockId> parts;
  // Even positions are Part and odd ones $FILE, so the deletion below takes items of both names.
  // The letter goes round with i % 26, which lets each surviving value be checked later.
  for (int i = 0; i < 2000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    plat::BlockId pos{};
    ASSERT_EQ(plat::ItemAppend(note, 0, i % 2 == 0 ? "Part" : "$FILE", plat::kTypeText, &c, 1, &pos), plat::kOK);
    parts.push_back(pos);
  }
  std::vector<plat::BlockId> doomed;
  // Keeps each fourth item: 1500 of the 2000 are to go and 500 stay, spread evenly so that nearly
  // all of the survivors have to move.
  for (size_t i = 0; i < parts.size(); ++i)
    if (i % 4 != 0) doomed.push_back(parts[i]);
  // A locked one, then one that names nothing: nothing goes.
  ASSERT_NE(nullptr, plat::LockValue(parts[1]));
  // parts[1] is among the doomed, as 1 % 4 is not 0. One locked item refuses the whole call.
  EXPECT_EQ(plat::kErrLocked, plat::ItemDeleteEach(note, doomed));
  plat::UnlockValue(parts[1]);
  std::vector<plat::BlockId> stranger = doomed;
  // The unknown position comes last, after 1500 good ones, so the refusal shows that the positions
  // are checked before anything is deleted.
  stranger.push_back(plat::BlockId{note, 0xFFFE});
  EXPECT_EQ(plat::kErrBadHandle, plat::ItemDeleteEach(note, stranger));
  EXPECT_EQ(2000u, plat::ItemCount(note));

  const uint64_t before = plat::ItemsExamined();
  ASSERT_EQ(plat::kOK, plat::ItemDeleteEach(note, doomed));
  // At most 4000 items may be looked at for 2000 items, whatever the number deleted. A separate
  // walk for each of the 1500 would go far beyond that.
  EXPECT_LE(plat::ItemsExamined() - before, 2u * parts.size());
  ASSERT_EQ(500u, plat::ItemCount(note));
  for (size_t i = 0; i < parts.size(); ++i) {
    const uint8_t* v = plat::LockValue(parts[i]);
    if (i % 4 != 0) {
      EXPECT_EQ(nullptr, v) << i;
      continue;
    }
    ASSERT_NE(nullptr, v) << i;
    EXPECT_EQ(static_cast<char>('a' + i % 26), static_cast<char>(v[2])) << i;
    plat::UnlockValue(parts[i]);
    plat::ItemInfo info{};
    // One in four stays, so the item once at i now stands at i / 4: number 8, for example, has
    // become number 2.
    ASSERT_EQ(plat::kOK, plat::ItemInfoAt(note, i / 4, &info, nullptr, 0));
    EXPECT_TRUE(plat::SameBlockId(info.Item, parts[i])) << i;
  }
  plat::NoteClose(note);
}

// A note numbers at most 65,535 items: one more is refused with a status that says so, and a removal
// makes room again.
TEST_F(NotesDbTest, ANoteOfAllItsItemsTakesNoMore) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  plat::BlockId last{};
  // Fills the note to its limit and keeps only the last block, the one deleted below to make room.
  for (int i = 0; i < 0xFFFF; ++i) ASSERT_EQ(plat::kOK, plat::ItemAppend(note, 0, "Part", plat::kTypeText, "x", 1, &last));
  EXPECT_EQ(plat::kErrNoteFull, plat::ItemAppend(note, 0, "Part", plat::kTypeText, "y", 1));
  char text[plat::kStatusTextMax];
  plat::StatusText(plat::kErrNoteFull, text, sizeof text);
  EXPECT_STREQ("The document holds 65,535 items, as many as it can hold", text);
  // The limit applies to the items present, not to all appends ever made, so a single delete lets
  // the next append through.
  ASSERT_EQ(plat::kOK, plat::ItemDeleteAt(note, last));
  EXPECT_EQ(plat::kOK, plat::ItemAppend(note, 0, "Part", plat::kTypeText, "y", 1));
  plat::NoteClose(note);
}

TEST_F(NotesDbTest, DeleteByNameAndByPosition) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  // Two attachments whose names differ only in case, with another item between them. Deleting by
  // position must take exactly the one named; deleting by name takes any spelling.
  plat::BlockId first{}, second{}, third{};
  ASSERT_EQ(plat::ItemAppend(note, 0, "$FILE", plat::kTypeObject, "a", 1, &first), plat::kOK);
  ASSERT_EQ(plat::ItemAppend(note, 0, "Keep", plat::kTypeText, "k", 1, &second), plat::kOK);
  ASSERT_EQ(plat::ItemAppend(note, 0, "$file", plat::kTypeObject, "b", 1, &third), plat::kOK);

  EXPECT_EQ(plat::ItemDeleteAt(note, third), plat::kOK);
  EXPECT_EQ(plat::ItemDeleteAt(note, third), plat::kErrBadHandle);
  EXPECT_EQ(plat::LockValue(third), nullptr);
  // The first attachment is untouched by the delete of the third item. The value is the type word
  // 3, 0 and the single data byte.
  EXPECT_EQ(testsupport::ItemValue(note, "$FILE"), (std::vector<uint8_t>{3, 0, 'a'}));

  // A locked item is not deleted.
  ASSERT_NE(plat::LockValue(first), nullptr);
  EXPECT_EQ(plat::ItemDelete(note, "$FILE"), plat::kErrLocked);
  EXPECT_EQ(plat::ItemDeleteAt(note, first), plat::kErrLocked);
  plat::UnlockValue(first);
  EXPECT_FALSE(plat::UnlockValue(first));

  EXPECT_EQ(plat::ItemDelete(note, "$file"), plat::kOK);
  EXPECT_EQ(plat::ItemDelete(note, "$FILE"), plat::kErrNoSuchItem);
  EXPECT_EQ(plat::ItemCount(note), 1u);
  EXPECT_TRUE(plat::ItemIsPresent(note, "keep"));
  plat::FailNth(plat::FaultPoint::ItemDelete, 1);
  EXPECT_EQ(plat::ItemDelete(note, "Keep"), plat::kErrInjected);
  plat::NoteClose(note);
}

TEST_F(NotesDbTest, AppendRefusesBadNamesAndOversizedValues) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  // These bytes and the two of the type word reach kMaxItemValue exactly, so the append succeeds;
  // one byte more is refused.
  const std::vector<uint8_t> big(plat::kMaxItemValue - 2, 'x');
  EXPECT_EQ(plat::ItemAppend(note, 0, "Big", plat::kTypeText, big.data(), static_cast<uint32_t>(big.size())), plat::kOK);
  EXPECT_EQ(plat::ItemAppend(note, 0, "Big", plat::kTypeText, big.data(), static_cast<uint32_t>(big.size()) + 1),
            plat::kErrItemTooLarge);
  // An item name has 1 to 255 characters: the empty name and one of 256 are refused, 255 are
  // accepted.
  EXPECT_EQ(plat::ItemAppend(note, 0, "", plat::kTypeText, "a", 1), plat::kErrBadArgument);
  EXPECT_EQ(plat::ItemAppend(note, 0, std::string(256, 'n'), plat::kTypeText, "a", 1), plat::kErrBadArgument);
  EXPECT_EQ(plat::ItemAppend(note, 0, std::string(255, 'n'), plat::kTypeText, "a", 1), plat::kOK);
  plat::NoteClose(note);
}

TEST_F(NotesDbTest, SettersReplaceAndGettersCheckTheType) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  ASSERT_EQ(testsupport::AddText(note, "Form", "old"), plat::kOK);
  ASSERT_EQ(testsupport::AddText(note, "Form", "older"), plat::kOK);
  // Setting a text removes all instances of the name, in any case, and leaves a single new one.
  // Without that, the older "older" would remain as a second instance, which the check of instance
  // 1 below rules out.
  ASSERT_EQ(plat::ItemSetText(note, "FORM", "Memo"), plat::kOK);
  // The type word comes with its low byte first, then the characters. No terminator is stored.
  EXPECT_EQ(testsupport::ItemValue(note, "Form"), (std::vector<uint8_t>{0x00, 0x05, 'M', 'e', 'm', 'o'}));
  EXPECT_TRUE(testsupport::ItemValue(note, "Form", 1).empty());

  ASSERT_EQ(plat::ItemSetNumber(note, "N", 2.5), plat::kOK);
  double n = 0;
  EXPECT_EQ(plat::ItemGetNumber(note, "N", &n), plat::kOK);
  EXPECT_EQ(n, 2.5);
  // A getter does not convert: asking for a number in a text item is a bad argument, not a missing
  // item.
  EXPECT_EQ(plat::ItemGetNumber(note, "Form", &n), plat::kErrBadArgument);
  const plat::TimeDate t{{123, 2460000}};
  ASSERT_EQ(plat::ItemSetTime(note, "T", t), plat::kOK);
  plat::TimeDate back{};
  EXPECT_EQ(plat::ItemGetTime(note, "T", &back), plat::kOK);
  EXPECT_EQ(back.Innards[0], 123u);
  EXPECT_EQ(back.Innards[1], 2460000u);

  // Form is a plain text at this point, and appending an entry turns it into a list with the old
  // text as its first entry. For New, the item does not exist yet and is created.
  ASSERT_EQ(plat::ItemAppendTextListEntry(note, "Form", "Reply"), plat::kOK);
  ASSERT_EQ(plat::ItemAppendTextListEntry(note, "New", "one"), plat::kOK);
  EXPECT_EQ(testsupport::ItemValue(note, "Form"),
            (std::vector<uint8_t>{0x01, 0x05, 2, 0, 4, 0, 5, 0, 'M', 'e', 'm', 'o', 'R', 'e', 'p', 'l', 'y'}));
  // Four bytes take "Mem" of the first entry and the terminator. The cut is not an error, and the
  // length tells what was written, not what the item holds.
  char text[4];
  size_t len = 0;
  EXPECT_EQ(plat::ItemGetText(note, "Form", text, sizeof text, &len), plat::kOK);
  EXPECT_STREQ(text, "Mem");
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(plat::ItemGetText(note, "None", text, sizeof text, &len), plat::kErrNoSuchItem);
  plat::NoteClose(note);
}

TEST_F(NotesDbTest, ItemToTextJoinsListsWithinTheCapacity) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  ASSERT_EQ(testsupport::AddTextList(note, "List", {"alpha", "beta", "gamma"}), plat::kOK);
  ASSERT_EQ(testsupport::AddText(note, "Text", "plain"), plat::kOK);
  ASSERT_EQ(plat::ItemSetNumber(note, "Num", 1.5), plat::kOK);
  plat::TimeDate t{};
  ASSERT_EQ(plat::TimeDateFromFields({2024, 3, 9, 0, 14, 5, 6, 0, 0, false}, &t), plat::kOK);
  ASSERT_EQ(plat::ItemSetTime(note, "When", t), plat::kOK);
  // The value opens with a paragraph record and has two text records in a row. The expected text
  // has no line break at the start, none between the two texts, and one where the second paragraph
  // begins.
  std::vector<uint8_t> rich = testsupport::ParagraphRecord();
  for (auto part : {testsupport::TextRecord("Hi "), testsupport::TextRecord("there"), testsupport::ParagraphRecord(),
                    testsupport::TextRecord("Line 2")})
    rich.insert(rich.end(), part.begin(), part.end());
  ASSERT_EQ(testsupport::AddRichText(note, "Body", rich), plat::kOK);
  ASSERT_EQ(testsupport::AddRaw(note, "Obj", plat::kTypeObject, {0, 0}), plat::kOK);

  // The capacity counts the terminator. Of "alpha;beta;gamma" a capacity of 8 leaves the seven
  // characters "alpha;b", and a capacity of 1 leaves just the empty string, both still with kOK.
  struct Case {
    const char* item;
    char separator;
    size_t cap;
    plat::Status status;
    const char* text;
  } cases[] = {
      {"List", ';', 64, plat::kOK, "alpha;beta;gamma"},
      {"List", ',', 64, plat::kOK, "alpha,beta,gamma"},
      {"List", ';', 8, plat::kOK, "alpha;b"},
      {"List", ';', 1, plat::kOK, ""},
      {"Text", ';', 64, plat::kOK, "plain"},
      {"Num", ';', 64, plat::kOK, "1.5"},
      {"When", ';', 64, plat::kOK, "2024-03-09 14:05:06"},
      {"Body", '\n', 64, plat::kOK, "Hi there\nLine 2"},
      {"Obj", ';', 64, plat::kErrNotSupported, ""},
      {"Missing", ';', 64, plat::kErrNoSuchItem, ""},
  };
  for (const auto& c : cases) {
    char buf[64];
    // Filled with "X" so that a missing terminator or a write behind the capacity shows up in the
    // checks below.
    std::memset(buf, 'X', sizeof buf);
    size_t len = 99;
    EXPECT_EQ(plat::ItemToText(note, c.item, c.separator, buf, c.cap, &len), c.status) << c.item;
    EXPECT_STREQ(buf, c.text) << c.item << " cap " << c.cap;
    EXPECT_EQ(len, std::strlen(c.text));
    // Rows that use the full 64 bytes are left out here, as buf[c.cap] would lie outside the
    // array.
    if (c.cap < sizeof buf) {
      EXPECT_EQ(buf[c.cap], 'X');  // nothing written past the capacity
    }
  }
  plat::NoteClose(note);
}

TEST_F(NotesDbTest, TextListReadersRefuseMalformedLists) {
  // A list without its type word: the count 2, the lengths 1 and 2, then the texts "a" and "bc"
  // run together without terminators.
  const uint8_t good[] = {2, 0, 1, 0, 2, 0, 'a', 'b', 'c'};
  uint16_t count = 0;
  EXPECT_EQ(plat::TextListCount(good, sizeof good, &count), plat::kOK);
  EXPECT_EQ(count, 2);
  const char* text = nullptr;
  uint16_t len = 0;
  EXPECT_EQ(plat::TextListEntry(good, sizeof good, 1, &text, &len), plat::kOK);
  // The entry points into the list and is not terminated, so it is only usable with its length.
  EXPECT_EQ(std::string(text, len), "bc");
  // Entries count from zero, so 2 is the first index past the end of this list.
  EXPECT_EQ(plat::TextListEntry(good, sizeof good, 2, &text, &len), plat::kErrBadArgument);
  EXPECT_EQ(plat::TextListCount(good, sizeof good - 1, &count), plat::kErrBadArgument);  // texts cut short
  // Claims three entries but has room for only one length. The count must be checked against the
  // size before the lengths are read.
  const uint8_t lengthsCut[] = {3, 0, 1, 0};
  EXPECT_EQ(plat::TextListCount(lengthsCut, sizeof lengthsCut, &count), plat::kErrBadArgument);
}

TEST_F(NotesDbTest, TextValueEntriesReadTextsAndTextLists) {
  // The same vector is used for all calls. Each call must replace its contents, as the second
  // result holds no trace of "hi".
  std::vector<std::string_view> entries;
  // Unlike the list readers, this call takes whole values with their type word, and from it
  // decides between one text and a list.
  const uint8_t text[] = {0x00, 0x05, 'h', 'i'};
  EXPECT_EQ(plat::TextValueEntries(text, sizeof text, &entries), plat::kOK);
  EXPECT_EQ(entries, (std::vector<std::string_view>{"hi"}));
  const uint8_t list[] = {0x01, 0x05, 2, 0, 1, 0, 2, 0, 'a', 'b', 'c'};
  EXPECT_EQ(plat::TextValueEntries(list, sizeof list, &entries), plat::kOK);
  EXPECT_EQ(entries, (std::vector<std::string_view>{"a", "bc"}));
  EXPECT_EQ(plat::TextValueEntries(list, sizeof list - 1, &entries), plat::kErrBadArgument);
  // A damaged list leaves no entries from the call before, so a caller that ignores the status
  // does not work with old texts.
  EXPECT_TRUE(entries.empty());
  // A complete value of a type that is not text is refused, and so is, below, a single byte that
  // cannot even hold the type word.
  const uint8_t number[] = {0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(plat::TextValueEntries(number, sizeof number, &entries), plat::kErrBadArgument);
  EXPECT_EQ(plat::TextValueEntries(text, 1, &entries), plat::kErrBadArgument);
}

TEST_F(NotesDbTest, RecordWalkReadsAllThreeHeaderForms) {
  // The value starts with its type word; the walk must skip it before it reads the first record.
  std::vector<uint8_t> value = {1, 0};
  auto add = [&](std::vector<uint8_t> r) { value.insert(value.end(), r.begin(), r.end()); };
  // Eight bytes of header and three of text make 11. Records start at even places, so the walk has
  // to step over a padding byte that the reported length does not include.
  add(testsupport::TextRecord("odd"));                // word form, 11 bytes + pad
  add({0x81, 0x02});                                  // byte form
  add({0xA3, 0x00, 0x08, 0x00, 0x00, 0x00, 0, 0});    // long form
  std::vector<std::pair<uint16_t, uint32_t>> seen;
  // The walk takes a plain function with a context pointer, so the lambda captures nothing and
  // reaches the vector through ctx.
  auto routine = [](const uint8_t*, uint16_t sig, uint32_t len, void* ctx) -> plat::Status {
    static_cast<std::vector<std::pair<uint16_t, uint32_t>>*>(ctx)->emplace_back(sig, len);
    return plat::kOK;
  };
  EXPECT_EQ(plat::WalkRecords(value.data(), value.size(), routine, &seen), plat::kOK);
  EXPECT_EQ(seen, (std::vector<std::pair<uint16_t, uint32_t>>{{0xFF85, 11}, {0x81, 2}, {0xA3, 8}}));

  // A status other than kOK from the routine ends the walk and comes back unchanged, so a caller
  // can use values of its own to stop.
  auto stop = [](const uint8_t*, uint16_t, uint32_t, void*) -> plat::Status { return 257; };
  EXPECT_EQ(plat::WalkRecords(value.data(), value.size(), stop, nullptr), 257);
  // The length in the last header is now one byte more than the value still holds. It must be
  // checked before the record is handed on.
  value.resize(value.size() - 1);  // the last record now runs past the value
  seen.clear();
  EXPECT_EQ(plat::WalkRecords(value.data(), value.size(), routine, &seen), plat::kErrBadArgument);
}

// ----- design look-ups -------------------------------------------------------------------------

TEST_F(NotesDbTest, DesignPatternsSelectTheirKinds) {
  // Flags of each kind of design note as the fixtures write them.
  const char* form = "";
  const char* subform = "U";
  const char* page = "W";
  const char* image = "i";
  const char* fileResource = "g";
  const char* frameset = "#";
  // How a pattern is read shows best in "(+ab-c*de": one of a or b must be there, c must not, and
  // both d and e must. So "bde" and "ade" match, "de" lacks a or b, "acde" has the c, and "ad"
  // lacks the e. An empty pattern or a bare "*" asks for nothing, and the letters mind their case:
  // "+i" does not match "I".
  struct Case {
    const char* pattern;
    const char* flags;
    bool matches;
  } cases[] = {
      {"-U-W", form, true},         {"-U-W", subform, false},    {"-U-W", page, false},
      {"-UW", form, true},          {"-UW", subform, false},     {"-UW", page, false},
      {"+U", subform, true},        {"+U", form, false},         {"+U", "UW", true},
      {"+W", page, true},           {"+W", subform, false},      {"(+-*W", page, true},
      {"(+-*W", form, false},       {"(+-*W", "W3", true},       {"+i", image, true},
      {"+i", "I", false},           {"+i", form, false},         {"(+g=-/*", fileResource, true},
      {"(+g=-/*", "g/", false},     {"(+g=-/*", image, false},   {"(+-*#", frameset, true},
      {"(+-*#", form, false},       {"*", subform, true},        {"*", form, true},
      {"", page, true},             {"(+ab-c*de", "bde", true},  {"(+ab-c*de", "de", false},
      {"(+ab-c*de", "ade", true},   {"(+ab-c*de", "acde", false}, {"(+ab-c*de", "ad", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plat::DesignPatternMatches(c.pattern, c.flags), c.matches) << c.pattern << " / " << c.flags;
}

TEST_F(NotesDbTest, DesignLookupByNameClassAndPattern) {
  NotesDb fx;
  // Three notes of the form class answer to "Memo", differing in case, alias and flags, and the
  // subform is stored first. Only the pattern can pick the right one, so the order of these lines
  // matters to the rows below.
  const plat::NoteId subform = fx.AddDesignNote("Memo", plat::kNoteClassForm, "U");
  const plat::NoteId page = fx.AddDesignNote("memo", plat::kNoteClassForm, "W");
  const plat::NoteId form = fx.AddDesignNote("Memo|MainForm", plat::kNoteClassForm);
  const plat::NoteId field = fx.AddDesignNote("Memo", plat::kNoteClassField);
  const plat::NoteId image = fx.AddDesignNote("logo.gif", plat::kNoteClassForm, "i");
  const plat::NoteId file = fx.AddDesignNote("app.css", plat::kNoteClassForm, "g");
  const plat::NoteId frames = fx.AddDesignNote("Frames", plat::kNoteClassForm, "#");
  fx.AddDocument([](plat::NoteHandle n) { plat::ItemSetText(n, "$TITLE", "Memo"); });  // a document is no design

  // With "-U-W" the subform and the page are passed over and the form is found. "MAINFORM" finds
  // the same note through the alias behind the "|". "Mem" finds nothing, as a title must match
  // whole, and a different class hides the note altogether.
  struct Case {
    const char* name;
    uint16_t noteClass;
    const char* pattern;
    plat::Status status;
    plat::NoteId id;
  } cases[] = {
      {"Memo", plat::kNoteClassForm, "-U-W", plat::kOK, form},
      {"MAINFORM", plat::kNoteClassForm, "-UW", plat::kOK, form},
      {"Memo", plat::kNoteClassForm, "+U", plat::kOK, subform},
      {"Memo", plat::kNoteClassForm, "+W", plat::kOK, page},
      {"Memo", plat::kNoteClassForm, "(+-*W", plat::kOK, page},
      {"Memo", plat::kNoteClassField, "*", plat::kOK, field},
      {"Memo", plat::kNoteClassForm, "", plat::kOK, subform},  // no pattern: the first in id order
      {"logo.gif", plat::kNoteClassForm, "+i", plat::kOK, image},
      {"app.css", plat::kNoteClassForm, "(+g=-/*", plat::kOK, file},
      {"Frames", plat::kNoteClassForm, "(+-*#", plat::kOK, frames},
      {"logo.gif", plat::kNoteClassForm, "+U", plat::kErrNotFound, 0},
      {"Memo", plat::kNoteClassView, "", plat::kErrNotFound, 0},
      {"Mem", plat::kNoteClassForm, "", plat::kErrNotFound, 0},
  };
  for (const auto& c : cases) {
    // Starts at 77 to show that a look-up without a result sets the id to 0 and does not leave an
    // old one.
    plat::NoteId id = 77;
    EXPECT_EQ(plat::DesignFindByName(fx.Handle(), c.name, c.noteClass, c.pattern, &id), c.status)
        << c.name << " " << c.pattern;
    EXPECT_EQ(id, c.id) << c.name << " " << c.pattern;
  }
  plat::NoteId id = 0;
  plat::FailNth(plat::FaultPoint::DesignLookup, 1);
  EXPECT_EQ(plat::DesignFindByName(fx.Handle(), "Memo", plat::kNoteClassForm, "", &id), plat::kErrInjected);
}

// ----- objects and attachments -----------------------------------------------------------------

TEST_F(NotesDbTest, DatabaseObjectsReadWriteAndRefuseOutOfRange) {
  NotesDb fx;
  const plat::DbHandle db = fx.Handle();
  uint32_t id = 0;
  // A new object is filled with zeros; the read below sees them around the four bytes that were
  // written.
  ASSERT_EQ(plat::DbObjectAllocate(db, 8, plat::kObjectFile, &id), plat::kOK);
  EXPECT_EQ(plat::DbObjectWrite(db, id, 2, "abcd", 4), plat::kOK);
  // 6 + 3 = 9 passes the end of the eight-byte object. The write is refused whole: bytes 6 and 7
  // are still zero in the read that follows.
  EXPECT_EQ(plat::DbObjectWrite(db, id, 6, "xyz", 3), plat::kErrObjectRange);
  uint8_t buf[8];
  EXPECT_EQ(plat::DbObjectRead(db, id, 0, 8, buf, sizeof buf), plat::kOK);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), (std::vector<uint8_t>{0, 0, 'a', 'b', 'c', 'd', 0, 0}));
  // Two different limits: here the caller's buffer of 7 is too small for 8 bytes, while in the
  // next call the range 4 + 5 runs past the object.
  EXPECT_EQ(plat::DbObjectRead(db, id, 0, 8, buf, 7), plat::kErrBufferTooSmall);
  EXPECT_EQ(plat::DbObjectRead(db, id, 4, 5, buf, sizeof buf), plat::kErrObjectRange);
  uint32_t size = 0;
  EXPECT_EQ(plat::DbObjectSize(db, id, plat::kObjectFile, &size), plat::kOK);
  EXPECT_EQ(size, 8u);
  // The object exists, but under another type, and is then reported as not existing.
  EXPECT_EQ(plat::DbObjectSize(db, id, 5, &size), plat::kErrNoSuchObject);

  plat::MemHandle block = 0;
  // The block returned belongs to the caller, who must unlock and free it. It holds just the four
  // bytes asked for, without a terminator.
  ASSERT_EQ(plat::DbObjectReadBlock(db, id, 2, 4, &block), plat::kOK);
  auto* p = static_cast<const char*>(plat::MemLock(plat::MemFamily::Block, block));
  EXPECT_EQ(std::string(p, 4), "abcd");
  plat::MemUnlock(plat::MemFamily::Block, block);
  plat::MemFree(plat::MemFamily::Block, block);

  EXPECT_EQ(plat::DbObjectFree(db, id), plat::kOK);
  EXPECT_EQ(plat::DbObjectFree(db, id), plat::kErrNoSuchObject);
  uint32_t next = 0;
  ASSERT_EQ(plat::DbObjectAllocate(db, 1, plat::kObjectFile, &next), plat::kOK);
  // The freed id is not handed out again by the next allocation, so an item that still names the
  // old object cannot end up with a stranger's bytes.
  EXPECT_NE(next, id);
  EXPECT_EQ(plat::DbObjectAllocate(db, plat::kMaxObjectSize + 1, plat::kObjectFile, &next), plat::kErrNoMemory);
}

TEST_F(NotesDbTest, AttachmentsAreFileItemsWithTheirFileObject) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  const plat::TimeDate created{{100, 2460000}}, modified{{200, 2460001}};
  plat::BlockId pos{};
  ASSERT_EQ(plat::AttachBytes(note, "Report.PDF", "0123456789", 10, created, modified, &pos), plat::kOK);

  plat::ItemInfo info{};
  ASSERT_EQ(plat::ItemInfoFirst(note, "$FILE", &info), plat::kOK);
  EXPECT_TRUE(plat::SameBlockId(info.Item, pos));
  EXPECT_EQ(info.DataType, plat::kTypeObject);
  EXPECT_EQ(info.Flags, 7);
  // The type word, the 36 bytes of the file object and the 10 characters of the name. The file's
  // contents are not part of the item; they lie in the database object that the item names.
  EXPECT_EQ(info.ValueLength, 2u + 36u + 10u);
  const std::vector<uint8_t> value = testsupport::ItemValue(note, "$FILE");
  plat::FileObject fo{};
  ASSERT_TRUE(plat::ReadFileObject(value.data() + 2, value.size() - 2, &fo));
  EXPECT_EQ(fo.ObjectType, plat::kObjectFile);
  EXPECT_EQ(fo.NameLength, 10);
  EXPECT_EQ(fo.FileSize, 10u);
  EXPECT_EQ(fo.Created.Innards[0], 100u);
  EXPECT_EQ(fo.Modified.Innards[1], 2460001u);
  EXPECT_EQ(plat::GetU32(value.data() + 2 + 2), fo.ObjectId);  // object id at offset 2 of the file object
  // The name starts at 2 + 36 = 38 and runs to the end of the value, without a terminator;
  // NameLength gives its size.
  EXPECT_EQ(std::string(value.begin() + 38, value.end()), "Report.PDF");
  uint32_t size = 0;
  EXPECT_EQ(plat::DbObjectSize(fx.Handle(), fo.ObjectId, plat::kObjectFile, &size), plat::kOK);
  EXPECT_EQ(size, 10u);

  const std::string out = TempPath("report.pdf");
  EXPECT_EQ(plat::ExtractToFile(note, pos, nullptr, out.c_str()), plat::kOK);
  EXPECT_EQ(testsupport::ReadFileBytes(out), "0123456789");
  std::remove(out.c_str());
  EXPECT_EQ(plat::ExtractToFile(note, pos, nullptr, "/nonexistent-dir/x"), plat::kErrFileIo);

  // Attach from disk and read it back.
  const std::string src = TempPath("source.txt");
  {
    // The file is closed before it is attached: until then the text may still sit in the stream's
    // buffer, and the attachment would miss it.
    std::FILE* f = std::fopen(src.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("from disk", f);
    std::fclose(f);
  }
  plat::BlockId second{};
  ASSERT_EQ(plat::AttachFromFile(note, src.c_str(), "source.txt", &second), plat::kOK);
  EXPECT_EQ(plat::AttachFromFile(note, (src + ".missing").c_str(), "x", nullptr), plat::kErrFileIo);
  std::string collected;
  auto collect = [](const uint8_t* data, uint32_t len, void* ctx) -> plat::Status {
    static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(data), len);
    return plat::kOK;
  };
  // The routine gets the bytes with a length and may be called several times, so it appends to the
  // string behind ctx.
  EXPECT_EQ(plat::ExtractWithRoutine(note, second, nullptr, 0, collect, &collected), plat::kOK);
  EXPECT_EQ(collected, "from disk");
  std::remove(src.c_str());

  // A position that is not an attachment.
  plat::BlockId text{};
  ASSERT_EQ(plat::ItemAppend(note, 0, "T", plat::kTypeText, "x", 1, &text), plat::kOK);
  EXPECT_EQ(plat::ExtractWithRoutine(note, text, nullptr, 0, collect, &collected), plat::kErrBadArgument);
  plat::NoteClose(note);
}

TEST_F(NotesDbTest, ExtractionComesInPiecesOfTheChosenSize) {
  NotesDb fx;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(fx.Handle(), &note), plat::kOK);
  plat::BlockId pos{}, empty{};
  ASSERT_EQ(plat::AttachBytes(note, "a.bin", "ABCDEFGHIJ", 10, plat::kNoTime, plat::kNoTime, &pos), plat::kOK);
  ASSERT_EQ(plat::AttachBytes(note, "empty.bin", "", 0, plat::kNoTime, plat::kNoTime, &empty), plat::kOK);
  struct Pieces {
    std::vector<std::string> got;
    // Zero means never: the count has already grown by one when it is compared with failAt.
    size_t failAt = 0;
  };
  auto routine = [](const uint8_t* data, uint32_t len, void* ctx) -> plat::Status {
    auto* p = static_cast<Pieces*>(ctx);
    p->got.emplace_back(reinterpret_cast<const char*>(data), len);
    return p->got.size() == p->failAt ? plat::Status{42} : plat::kOK;
  };
  struct Case {
    uint32_t piece;
    std::vector<std::string> pieces;
  } cases[] = {
      {3, {"ABC", "DEF", "GHI", "J"}},
      {5, {"ABCDE", "FGHIJ"}},
      {1, {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}},
      {0, {"ABCDEFGHIJ"}},  // the default piece size
  };
  for (const auto& c : cases) {
    // The piece size is a setting of the platform and not an argument, so it applies to the
    // extractions that follow until it is set again.
    plat::SetExtractPieceSize(c.piece);
    Pieces p;
    EXPECT_EQ(plat::ExtractWithRoutine(note, pos, nullptr, 0, routine, &p), plat::kOK);
    // Ten bytes in pieces of 3 give three full pieces and a last one of 1. In pieces of 5 they
    // divide evenly, and no empty piece may follow.
    EXPECT_EQ(p.got, c.pieces) << c.piece;
  }
  plat::SetExtractPieceSize(4);
  Pieces stop;
  stop.failAt = 2;
  // The routine returns 42 on the second piece. The extraction stops there and returns that
  // status, so the last two bytes are never delivered.
  EXPECT_EQ(plat::ExtractWithRoutine(note, pos, nullptr, 0, routine, &stop), 42);
  EXPECT_EQ(stop.got, (std::vector<std::string>{"ABCD", "EFGH"}));
  Pieces none;
  EXPECT_EQ(plat::ExtractWithRoutine(note, empty, nullptr, 0, routine, &none), plat::kOK);
  // An empty attachment succeeds without a single call of the routine; a receiver that must create
  // something for it cannot rely on being called.
  EXPECT_TRUE(none.got.empty());
  plat::NoteClose(note);
}

// ----- failure injection -----------------------------------------------------------------------

TEST_F(NotesDbTest, InjectedFailuresReachEachOperation) {
  NotesDb fx;
  plat::DbHandle db = 0;
  // Armed only after the fixture has opened its own database, so the fault hits the DbOpen below
  // and not the one in the setup.
  plat::FailNth(plat::FaultPoint::DbOpen, 1);
  EXPECT_EQ(plat::DbOpen(fx.Path(), &db), plat::kErrInjected);
  EXPECT_EQ(db, 0u);

  const plat::NoteId id = fx.AddDocument();
  plat::NoteHandle note = 0;
  plat::FailNth(plat::FaultPoint::NoteOpen, 1);
  EXPECT_EQ(plat::NoteOpen(fx.Handle(), id, 0, &note), plat::kErrInjected);
  note = fx.Open(id);
  ASSERT_NE(note, 0u);

  // The 2 lets one append pass and fails the next. ItemSetText appends its new item through the
  // same fault point, so the first text is stored and the second is not.
  plat::FailNth(plat::FaultPoint::ItemAppend, 2);
  EXPECT_EQ(plat::ItemSetText(note, "A", "1"), plat::kOK);
  EXPECT_EQ(plat::ItemSetText(note, "B", "2"), plat::kErrInjected);
  EXPECT_FALSE(plat::ItemIsPresent(note, "B"));

  // An attachment whose object cannot be written leaves neither an item nor an object behind.
  uint32_t probe = 0;
  // The probe shows where the object ids stand. The attachment's object would get an id after it,
  // so probe + 1 is where a leftover would be found.
  ASSERT_EQ(plat::DbObjectAllocate(fx.Handle(), 1, plat::kObjectFile, &probe), plat::kOK);
  plat::FailNth(plat::FaultPoint::ObjectWrite, 1);
  EXPECT_EQ(plat::AttachBytes(note, "f", "abc", 3, plat::kNoTime, plat::kNoTime), plat::kErrInjected);
  EXPECT_FALSE(plat::ItemIsPresent(note, "$FILE"));
  uint32_t size = 0;
  EXPECT_EQ(plat::DbObjectSize(fx.Handle(), probe + 1, plat::kObjectFile, &size), plat::kErrNoSuchObject);
  plat::FailNth(plat::FaultPoint::ObjectAllocate, 1);
  EXPECT_EQ(plat::AttachBytes(note, "f", "abc", 3, plat::kNoTime, plat::kNoTime), plat::kErrInjected);
  // Here the object already exists when the item is refused; the attachment must fail as a whole,
  // without an item on the note.
  plat::FailNth(plat::FaultPoint::ItemAppend, 1);
  EXPECT_EQ(plat::AttachBytes(note, "f", "abc", 3, plat::kNoTime, plat::kNoTime), plat::kErrInjected);
  EXPECT_FALSE(plat::ItemIsPresent(note, "$FILE"));

  plat::FailNth(plat::FaultPoint::NoteUpdate, 1);
  EXPECT_EQ(plat::NoteUpdate(note, plat::kUpdateForce), plat::kErrInjected);
  plat::NoteHandle copy = 0;
  // The copy fails and its handle stays 0, so there is nothing for the caller to close.
  plat::FailNth(plat::FaultPoint::NoteCopy, 1);
  EXPECT_EQ(plat::NoteCopy(note, &copy), plat::kErrInjected);
  EXPECT_EQ(copy, 0u);

  ASSERT_EQ(plat::AttachBytes(note, "f", "abc", 3, plat::kNoTime, plat::kNoTime), plat::kOK);
  plat::ItemInfo info{};
  ASSERT_EQ(plat::ItemInfoFirst(note, "$FILE", &info), plat::kOK);
  plat::FailNth(plat::FaultPoint::Extract, 1);
  EXPECT_EQ(plat::ExtractToFile(note, info.Item, nullptr, "/dev/null"), plat::kErrInjected);
  char path[8];
  plat::FailNth(plat::FaultPoint::NetPath, 1);
  EXPECT_EQ(plat::NetPathConstruct("s", "p", path, sizeof path), plat::kErrInjected);

  // The fault is used up by the first registration, and the same call then succeeds without
  // disarming. The counts at the end show that the failed attempt is not counted as registered.
  plat::FailNth(plat::FaultPoint::DesignRegister, 1);
  EXPECT_EQ(plat::NoteDesignPrepare(note), plat::kOK);
  EXPECT_EQ(plat::DesignNoteRegister(fx.Handle(), note, 0), plat::kErrInjected);
  EXPECT_EQ(plat::DesignNoteRegister(fx.Handle(), note, 0), plat::kOK);
  unsigned prepared = 0, registered = 0;
  plat::DesignStepCounts(&prepared, &registered);
  EXPECT_EQ(prepared, 1u);
  EXPECT_EQ(registered, 1u);
  plat::NoteClose(note);
}

TEST_F(NotesDbTest, NewStatusesHaveTexts) {
  struct Case {
    plat::Status status;
    const char* text;
  } cases[] = {
      {plat::kErrNoSuchDatabase, "Database does not exist"},
      {plat::kErrNoSuchNote, "Invalid or nonexistent document"},
      {plat::kErrPathTooLong, "Path name is too long"},
      {plat::kErrCannotDecrypt, "You do not have the key to decrypt this document"},
      {plat::kErrItemTooLarge, "Item value is too large"},
      {plat::kErrNoSuchItem, "Note item not found"},
      {plat::kErrNotFound, "Entry not found in index"},
  };
  // The texts are compared word for word, so a changed wording must be changed here as well.
  for (const auto& c : cases) {
    char buf[128];
    plat::StatusText(c.status, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text);
  }
}

}  // namespace

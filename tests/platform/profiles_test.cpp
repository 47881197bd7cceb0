// The stand-in's default view and profile notes: the special note id that opens the view carrying
// the default flag (and "no such note" without one, even when the id counter passes that number),
// and profile notes made and removed by name, for one user or for all.
#include <gtest/gtest.h>

#include <string>

#include "platform/notesdb.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using testsupport::NotesDb;

// Both resets run before each test, and the database reset runs again afterwards, so notes made by
// one test can't satisfy or break the checks of the next.
class ProfilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
  }
  void TearDown() override { plat::ResetNotesDb(); }
};

// Any failure to open gives "(none)", which is how the tests below see that a note is gone. The
// buffer starts zeroed, so the returned string is terminated even if nothing is written to it.
std::string NameOf(plat::DbHandle db, plat::NoteId id) {
  plat::NoteHandle note = 0;
  if (plat::NoteOpen(db, id, 0, &note) != plat::kOK) return "(none)";
  char text[200] = {};
  plat::ItemGetText(note, "$Name", text, sizeof text, nullptr);
  plat::NoteClose(note);
  return text;
}

TEST_F(ProfilesTest, DefaultViewIdOpensTheFlaggedViewOnly) {
  NotesDb db("profiles/views.nsf");
  plat::NoteHandle note = 0;
  EXPECT_EQ(plat::kErrNoSuchNote, plat::NoteOpen(db.Handle(), plat::kDefaultViewNoteId, 0, &note));
  EXPECT_EQ(0u, note);

  db.AddDesignNote("Plain", plat::kNoteClassView);
  // A view without the default flag must not be picked as a fallback.
  EXPECT_EQ(plat::kErrNoSuchNote, plat::NoteOpen(db.Handle(), plat::kDefaultViewNoteId, 0, &note));
  const plat::NoteId flagged =
      db.AddDesignNote("Main", plat::kNoteClassView | plat::kNoteClassDefault);
  ASSERT_NE(0u, flagged);
  ASSERT_EQ(plat::kOK, plat::NoteOpenExtended(db.Handle(), plat::kDefaultViewNoteId, 0, &note));
  plat::NoteId id = 0;
  // The open handle must report the view's own id, not the special one it was opened with.
  EXPECT_EQ(plat::kOK, plat::NoteGetId(note, &id));
  EXPECT_EQ(flagged, id);
  char title[40] = {};
  plat::ItemGetText(note, "$TITLE", title, sizeof title, nullptr);
  EXPECT_STREQ("Main", title);
  plat::NoteClose(note);
}

TEST_F(ProfilesTest, NoStoredNoteReceivesTheDefaultViewId) {
  NotesDb db("profiles/many.nsf");
  plat::NoteId last = 0;
  // 0x8008 / 4 + 2 is 8194 + 2 = 8196 documents, enough to carry the ids past the special one if
  // they advance by four.
  for (uint32_t i = 0; i < 0x8008 / 4 + 2; ++i) {
    last = db.AddDocument();
    ASSERT_NE(plat::kDefaultViewNoteId, last);
  }
  // Shows that the loop really went past the special id; with too few documents the check inside
  // it would prove nothing.
  EXPECT_GT(last, plat::kDefaultViewNoteId);
  plat::NoteHandle note = 0;
  EXPECT_EQ(plat::kErrNoSuchNote, plat::NoteOpen(db.Handle(), plat::kDefaultViewNoteId, 0, &note));
}

TEST_F(ProfilesTest, ProfilesAreMadeOnceAndRemovedByName) {
  NotesDb db("profiles/profiles.nsf");
  plat::NoteId shared = 0, ann = 0, again = 0, other = 0;
  ASSERT_EQ(plat::kOK, plat::ProfileCreate(db.Handle(), "ImageKey", "", &shared));
  ASSERT_EQ(plat::kOK, plat::ProfileCreate(db.Handle(), "ImageKey", "Ann Lee", &ann));
  // Differs from the first call only in case, so it must return the existing note's id.
  ASSERT_EQ(plat::kOK, plat::ProfileCreate(db.Handle(), "imagekey", "", &again));
  ASSERT_EQ(plat::kOK, plat::ProfileCreate(db.Handle(), "Other", "", &other));
  EXPECT_EQ(shared, again);
  EXPECT_NE(shared, ann);
  // The expected name holds the profile name's length in three digits (008 for "imagekey", 005 for
  // "other"), the name in lower case, then the user as given, empty for the shared note.
  EXPECT_EQ("$profile_008imagekey_", NameOf(db.Handle(), shared));
  EXPECT_EQ("$profile_008imagekey_Ann Lee", NameOf(db.Handle(), ann));

  // One user's note only, then every user's.
  EXPECT_EQ(plat::kOK, plat::ProfileDelete(db.Handle(), "IMAGEKEY", "ann lee"));
  EXPECT_EQ("(none)", NameOf(db.Handle(), ann));
  EXPECT_EQ("$profile_008imagekey_", NameOf(db.Handle(), shared));
  // Ann Lee's note is already gone, so this removes the last one under the name, and the repeated
  // call has to report that nothing was found.
  EXPECT_EQ(plat::kOK, plat::ProfileDelete(db.Handle(), "ImageKey", ""));
  EXPECT_EQ("(none)", NameOf(db.Handle(), shared));
  EXPECT_EQ(plat::kErrNoSuchNote, plat::ProfileDelete(db.Handle(), "ImageKey", ""));
  // A name that only begins like another profile's is another profile.
  EXPECT_EQ(plat::kErrNoSuchNote, plat::ProfileDelete(db.Handle(), "Oth", ""));
  EXPECT_EQ("$profile_005other_", NameOf(db.Handle(), other));

  EXPECT_EQ(plat::kErrBadArgument, plat::ProfileDelete(db.Handle(), "", ""));
  EXPECT_EQ(plat::kErrBadArgument, plat::ProfileCreate(db.Handle(), std::string(1000, 'x'), "", nullptr));
  EXPECT_EQ(plat::kErrBadHandle, plat::ProfileDelete(0, "ImageKey", ""));
}

}  // namespace

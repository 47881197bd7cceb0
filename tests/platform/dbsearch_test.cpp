// The data-directory search for a replica: local databases in the data directory only, in path order.
#include "platform/dbsearch.h"

#include <gtest/gtest.h>

#include "platform/notesdb.h"
#include "platform/settings.h"

namespace {

// Reads the replica id by opening the database briefly. It uses EXPECT because ASSERT needs a
// function that returns void; if a step fails, the id may be all zero.
plat::TimeDate ReplicaOf(const char* path) {
  plat::DbHandle db = 0;
  plat::TimeDate id{};
  EXPECT_EQ(plat::kOK, plat::DbOpen(path, &db));
  EXPECT_EQ(plat::kOK, plat::DbGetReplicaId(db, &id));
  plat::DbClose(db);
  return id;
}

TEST(DbSearchTest, FindsLocalDatabasesOfTheDataDirectoryByReplica) {
  // There is no fixture here, so the test clears the database store and the Directory setting
  // itself.
  plat::ResetNotesDb();
  plat::SettingsSet("Directory", "/data");
  ASSERT_EQ(plat::kOK, plat::DbCreate("mail/ana.nsf"));
  ASSERT_EQ(plat::kOK, plat::DbCreate("/data/names.nsf"));
  ASSERT_EQ(plat::kOK, plat::DbCreate("/elsewhere/x.nsf"));
  ASSERT_EQ(plat::kOK, plat::DbCreate("Hub!!remote.nsf"));
  char path[64];
  EXPECT_EQ(plat::kOK, plat::DbFindByReplicaId(ReplicaOf("mail/ana.nsf"), path, sizeof path));
  // The path comes back in the form used at creation, relative here and absolute below.
  EXPECT_STREQ("mail/ana.nsf", path);
  EXPECT_EQ(plat::kOK, plat::DbFindByReplicaId(ReplicaOf("/data/names.nsf"), path, sizeof path));
  EXPECT_STREQ("/data/names.nsf", path);
  // Outside the data directory, or on a server: not found here.
  EXPECT_EQ(plat::kErrNoSuchDatabase, plat::DbFindByReplicaId(ReplicaOf("/elsewhere/x.nsf"), path, sizeof path));
  EXPECT_EQ(plat::kErrNoSuchDatabase, plat::DbFindByReplicaId(ReplicaOf("Hub!!remote.nsf"), path, sizeof path));
  // A failed search empties the buffer, so the path found earlier does not linger.
  EXPECT_STREQ("", path);
  // The path needs 13 bytes with its terminator.
  EXPECT_EQ(plat::kErrBufferTooSmall, plat::DbFindByReplicaId(ReplicaOf("mail/ana.nsf"), path, 5));
  EXPECT_EQ(plat::kErrBadArgument, plat::DbFindByReplicaId(ReplicaOf("mail/ana.nsf"), nullptr, 5));
  plat::SettingsRemove("Directory");
  plat::ResetNotesDb();
}

}  // namespace

/*
 * Checks what a session does at creation, while it owns objects, and at deletion. Constructing one
 * chooses the temporary directory from a setting and the environment and fills the generator text,
 * so a test prepares those inputs first. Items and chunks put themselves on the session's lists,
 * and deleting the session frees whatever is still listed, along with the cached blocks and the
 * keyword cache. Callers may delete single objects earlier, which takes them off the lists.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "store/pool.h"
#include "support/capture.h"

namespace {

// Restores TEMP and TMP after each test.
class SessionTest : public ::testing::Test {
 protected:
  // The caller's values are saved before being removed, so each test starts with neither variable
  // set.
  void SetUp() override {
    testsupport::ResetPlatform();
    Save("TEMP", temp_);
    Save("TMP", tmp_);
    unsetenv("TEMP");
    unsetenv("TMP");
  }
  void TearDown() override {
    Restore("TEMP", temp_);
    Restore("TMP", tmp_);
    testsupport::ResetPlatform();
  }
  // An empty slot means the variable was absent, which differs from one set to an empty text. The
  // value is copied because later changes to the environment may invalidate the pointer.
  static void Save(const char* name, std::unique_ptr<std::string>& slot) {
    const char* v = std::getenv(name);
    if (v != nullptr) slot = std::make_unique<std::string>(v);
  }
  static void Restore(const char* name, const std::unique_ptr<std::string>& slot) {
    if (slot)
      setenv(name, slot->c_str(), 1);
    else
      unsetenv(name);
  }
  std::unique_ptr<std::string> temp_, tmp_;
};

struct TempCase {
  const char* setting;  // null: absent
  const char* temp;
  const char* tmp;
  const char* expected;
};

TEST_F(SessionTest, TemporaryDirectorySelection) {
  const std::string longDir(300, 'a');
  const std::string fits(255, 'b');
  // The order is setting, TEMP, TMP, then "/tmp/". An empty or too long value is passed over: with
  // 300 characters in the setting and no TEMP, TMP's "/t2" is used. A separator is added only
  // where none is present, so "/t1/" stays as it is.
  const TempCase cases[] = {
      {nullptr, nullptr, nullptr, "/tmp/"},
      {"/data/temp", "/t1", "/t2", "/data/temp/"},
      {nullptr, "/t1/", "/t2", "/t1/"},
      {nullptr, "", "/t2", "/t2/"},
      {"", "/t1", nullptr, "/t1/"},
      {longDir.c_str(), nullptr, "/t2", "/t2/"},
      {fits.c_str(), nullptr, nullptr, nullptr},  // 255 characters and the separator: exactly 256
  };
  for (const auto& c : cases) {
    plat::SettingsClear();
    if (c.setting != nullptr) plat::SettingsSet("$OrvelTempDirectory", c.setting);
    c.temp ? setenv("TEMP", c.temp, 1) : unsetenv("TEMP");
    c.tmp ? setenv("TMP", c.tmp, 1) : unsetenv("TMP");
    // Constructed inside the loop, after the setting and variables are in place, because the
    // constructor makes the choice.
    LSXLsiSession session;
    const std::string expected = c.expected != nullptr ? c.expected : fits + "/";
    EXPECT_EQ(expected, EngineTempDirectory);
    EXPECT_EQ(expected.size(), EngineTempDirectoryLength);
    EXPECT_LE(std::strlen(EngineTempDirectory), kTempDirectoryMax);
    EXPECT_EQ('/', EngineTempDirectory[EngineTempDirectoryLength - 1]);
  }
}

TEST_F(SessionTest, GeneratorTextIsSetAndBounded) {
  LSXLsiSession session;
  EXPECT_GT(std::strlen(GeneratorText), 0u);
  EXPECT_LE(std::strlen(GeneratorText), kGeneratorTextMax);
}

TEST_F(SessionTest, DeletingTheSessionDeletesItemsAndChunksOnce) {
  auto* session = new LSXLsiSession;
  auto* item1 = new TavloRTItem(session);
  auto* item2 = new TavloRTItem(session);
  new TavloRTChunk(session, item1);
  new TavloRTChunk(session, item2);
  new TavloRTChunk(session, nullptr);
  // New items are put at the front of the list, so the later one comes first.
  EXPECT_EQ(item2, session->ItemList);
  EXPECT_EQ(item1, session->ItemList->Next);
  // An item deleted by the caller takes its chunks with it and leaves the others.
  delete item1;
  int chunks = 0;
  for (TavloRTChunk* c = session->ChunkList; c != nullptr; c = c->Next) ++chunks;
  // The chunk of item2 and the chunk without an item remain.
  EXPECT_EQ(2, chunks);
  EXPECT_EQ(item2, session->ItemList);
  EXPECT_EQ(nullptr, item2->Next);
  delete session;  // ASan reports any double delete or leak
}

TEST_F(SessionTest, RemovingUnlistedObjectsChangesNothing) {
  LSXLsiSession a;
  LSXLsiSession b;
  auto* item = new TavloRTItem(&a);
  // Session b does not list this item, so it must leave it alone and not disturb the list of
  // session a.
  b.RemoveFromRTITEMList(item);
  EXPECT_EQ(item, a.ItemList);
  auto* chunk = new TavloRTChunk(&a, item);
  b.RemoveFromRTCHUNKList(chunk);
  EXPECT_EQ(chunk, a.ChunkList);
}

TEST_F(SessionTest, CachedBlocksInCreationOrder) {
  LSXLsiSession session;
  // Cleaning up before any block exists must be harmless.
  session.CleanUpCachedStuff();
  EXPECT_EQ(nullptr, session.State->CachedBlockList);
  CachedBlock_Info* first = session.CreateCachedStuff();
  CachedBlock_Info* second = session.CreateCachedStuff();
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(first, session.State->CachedBlockList);
  // Blocks are added at the end, the opposite of the item list.
  EXPECT_EQ(second, first->Next);
  for (CachedBlock_Info* b : {first, second}) {
    EXPECT_EQ(1048576u, b->Capacity);
    EXPECT_EQ(0u, b->Used);
    bool allZero = true;
    // The result is gathered in one flag, since an expectation per byte would mean over a million
    // checks for each block.
    for (uint32_t i = 0; i < b->Capacity; ++i) allZero = allZero && b->Data[i] == 0;
    EXPECT_TRUE(allZero);
  }
  session.CleanUpCachedStuff();
  EXPECT_EQ(nullptr, session.State->CachedBlockList);
}

TEST_F(SessionTest, KeywordCacheIsFreedBeforeTheLeakReport) {
  auto* session = new LSXLsiSession;
  auto* index = new KeywordIndex;
  index->Session = session;
  // Counted before the three handles are allocated, so equality at the end means the session freed
  // all of them.
  const size_t handles = plat::MemLiveCount(plat::MemFamily::Block);
  ASSERT_EQ(plat::kOK, plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, 8, &index->TextLists[0]));
  ASSERT_EQ(plat::kOK, plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, 8, &index->TextLists[1]));
  ASSERT_EQ(plat::kOK, plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, 8, &index->ExtraHandle));
  // Comes from the session's own pool, so it must be released before the pool looks for leaks, or
  // a log line would appear.
  index->PoolData[0] = AllocatePoolMemory(session, POOL_HERE, 32, 0);
  // Hands the index over to the session, which is why the test does not delete it.
  session->State->KeywordCache = index;
  std::strcpy(session->State->KeywordServer, "srv");
  testsupport::LogCapture log;
  delete session;
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(handles, plat::MemLiveCount(plat::MemFamily::Block));
}

}  // namespace

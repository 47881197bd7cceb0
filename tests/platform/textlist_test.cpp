/*
 * Text lists are built here in memory blocks through the list calls, then checked twice: through
 * the getters and byte by byte against the stored layout. That layout is an optional type word, a
 * count word, one length word per entry and then the texts end to end without terminators. The
 * fixture owns the handles in its list, frees them after each test and checks that no other block
 * stayed behind. The last test works on a note's items instead, so it does its own reset, open and
 * close.
 */
#include "platform/textlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "support/capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes while the block is locked, so the result stays usable after the unlock. The
// length is not checked against the block; callers pass the size the list reported or its full
// capacity.
Bytes BlockBytes(plat::MemHandle h, uint32_t length) {
  const auto* p = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, h));
  Bytes out(p, p + length);
  plat::MemUnlock(plat::MemFamily::Block, h);
  return out;
}

class TextListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    // The baseline is taken after the reset, so TearDown compares only what the test itself
    // allocated.
    blocks = plat::MemLiveCount(plat::MemFamily::Block);
  }
  void TearDown() override {
    // Each handle in the list is freed exactly once here, so a test must not free a handle that it
    // got from Create or pushed itself.
    for (plat::MemHandle h : lists) plat::MemFree(plat::MemFamily::Block, h);
    EXPECT_EQ(plat::MemLiveCount(plat::MemFamily::Block), blocks);
    testsupport::ResetPlatform();
  }
  plat::MemHandle Create(uint32_t capacity, bool withType) {
    plat::MemHandle h = plat::kNullHandle;
    EXPECT_EQ(plat::TextListCreate(capacity, withType, &h), plat::kOK);
    lists.push_back(h);
    return h;
  }

  std::vector<plat::MemHandle> lists;
  size_t blocks = 0;
};

TEST_F(TextListTest, EntriesAreAddedInTheItemValueForm) {
  for (bool withType : {true, false}) {
    SCOPED_TRACE(withType);
    const plat::MemHandle list = Create(64, withType);
    EXPECT_EQ(plat::TextListAddEntry(list, withType, "ab"), plat::kOK);
    EXPECT_EQ(plat::TextListAddEntry(list, withType, ""), plat::kOK);
    EXPECT_EQ(plat::TextListAddEntry(list, withType, "cde"), plat::kOK);
    uint32_t size = 0;
    ASSERT_EQ(plat::TextListGetSize(list, withType, &size), plat::kOK);
    // Count 3, then the lengths 2, 0 and 3 as low-byte-first words, then the five letters: 2 + 6 +
    // 5 = 13 bytes. The empty entry takes a length word and no text.
    Bytes expected = {3, 0, 2, 0, 0, 0, 3, 0, 'a', 'b', 'c', 'd', 'e'};
    // The type word goes in front of the count and makes the size 15.
    if (withType) expected.insert(expected.begin(), {0x01, 0x05});
    EXPECT_EQ(size, expected.size());
    EXPECT_EQ(BlockBytes(list, size), expected);

    uint16_t count = 0;
    EXPECT_EQ(plat::TextListGetCount(list, withType, &count), plat::kOK);
    EXPECT_EQ(count, 3);
    const char* want[] = {"ab", "", "cde"};
    for (uint16_t i = 0; i < 3; ++i) {
      // The buffer and the length start with wrong values, so the empty entry passes only if the
      // call writes both the terminator and the zero length.
      char buf[8] = "zzzzzzz";
      size_t length = 99;
      EXPECT_EQ(plat::TextListGetEntry(list, withType, i, buf, sizeof buf, &length), plat::kOK);
      EXPECT_STREQ(buf, want[i]);
      EXPECT_EQ(length, std::strlen(want[i]));
    }
  }
}

TEST_F(TextListTest, AddFailsWhenFullAndChangesNothing) {
  // 2 (count) + 2 + 3 + 2 + 3 = 12 bytes: two three-letter entries fill it exactly.
  const plat::MemHandle list = Create(12, false);
  EXPECT_EQ(plat::TextListAddEntry(list, false, "abc"), plat::kOK);
  // After "abc" the list uses 2 + 2 + 3 = 7 bytes. "defg" needs 2 + 4 more, which makes 13 and
  // passes 12 by one. The next line shows that the refusal left room for a shorter entry.
  EXPECT_EQ(plat::TextListAddEntry(list, false, "defg"), plat::kErrTextListFull);
  EXPECT_EQ(plat::TextListAddEntry(list, false, "def"), plat::kOK);
  // An empty entry still needs its two-byte length word, so a full list refuses it as well.
  EXPECT_EQ(plat::TextListAddEntry(list, false, ""), plat::kErrTextListFull);
  EXPECT_EQ(BlockBytes(list, 12), (Bytes{2, 0, 3, 0, 3, 0, 'a', 'b', 'c', 'd', 'e', 'f'}));
  char text[64];
  plat::StatusText(plat::kErrTextListFull, text, sizeof text);
  EXPECT_STREQ(text, "Text list is full");
}

TEST_F(TextListTest, TheLargestListBecomesAnItemValue) {
  const plat::MemHandle list = Create(plat::kMaxTextListSize, true);
  const std::string entry(1000, 'x');
  int added = 0;
  while (plat::TextListAddEntry(list, true, entry) == plat::kOK) ++added;
  EXPECT_EQ(added, 65);  // 2 + 2 + 65 x 1,002 = 65,134; one more would pass 65,535
  uint32_t size = 0;
  ASSERT_EQ(plat::TextListGetSize(list, true, &size), plat::kOK);
  EXPECT_EQ(size, 65134u);
  const Bytes value = BlockBytes(list, size);
  uint16_t count = 0;
  // TextListCount takes the value without its type word, so the pointer moves on by two and the
  // length shrinks by two.
  EXPECT_EQ(plat::TextListCount(value.data() + 2, value.size() - 2, &count), plat::kOK);
  EXPECT_EQ(count, 65);
}

TEST_F(TextListTest, RefusesBadArgumentsAndBadBlocks) {
  // The handle starts non-zero to show that a refused create sets it to null.
  plat::MemHandle h = 5;
  // The type word and the count word alone take four bytes, so a capacity of 3 cannot hold even an
  // empty list.
  EXPECT_EQ(plat::TextListCreate(3, true, &h), plat::kErrBadArgument);
  EXPECT_EQ(h, plat::kNullHandle);
  EXPECT_EQ(plat::TextListCreate(plat::kMaxTextListSize + 1, false, &h), plat::kErrBadArgument);
  plat::FailNth(plat::FaultPoint::MemAllocate, 1);
  EXPECT_EQ(plat::TextListCreate(16, false, &h), plat::kErrNoMemory);

  const plat::MemHandle list = Create(16, false);
  EXPECT_EQ(plat::TextListAddEntry(list, false, "a"), plat::kOK);
  char buf[2];
  size_t length = 0;
  // Indexes start at 0, so index 1 is out of range while the list holds one entry.
  EXPECT_EQ(plat::TextListGetEntry(list, false, 1, buf, sizeof buf, &length), plat::kErrBadArgument);
  EXPECT_EQ(plat::TextListAddEntry(list, false, "bb"), plat::kOK);
  // "bb" needs three bytes with its terminator and the buffer has two. The call leaves an empty
  // string, not a cut one.
  EXPECT_EQ(plat::TextListGetEntry(list, false, 1, buf, sizeof buf, &length), plat::kErrBufferTooSmall);
  EXPECT_STREQ(buf, "");
  // A list made without the type word is not one with it.
  EXPECT_EQ(plat::TextListAddEntry(list, true, "c"), plat::kErrBadArgument);

  // A block whose lengths run past its end.
  plat::MemHandle raw = plat::kNullHandle;
  ASSERT_EQ(plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, 8, &raw), plat::kOK);
  lists.push_back(raw);
  auto* p = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, raw));
  plat::PutU16(p, 1);
  // One entry of 40 bytes would need 2 + 2 + 40 = 44 bytes, but the block has 8.
  plat::PutU16(p + 2, 40);
  plat::MemUnlock(plat::MemFamily::Block, raw);
  uint16_t count = 9;
  EXPECT_EQ(plat::TextListGetCount(raw, false, &count), plat::kErrBadArgument);
  EXPECT_EQ(count, 0);

  plat::MemHandle freed = plat::kNullHandle;
  // Made without the Create helper because the test frees it itself; in the list it would be freed
  // a second time by TearDown.
  ASSERT_EQ(plat::TextListCreate(8, false, &freed), plat::kOK);
  plat::MemFree(plat::MemFamily::Block, freed);
  EXPECT_EQ(plat::TextListAddEntry(freed, false, "a"), plat::kErrBadHandle);
}

// A note's "$Fields" list names each field once: a name already there (in any case) is not added
// again, a new one is; a text item of the name becomes a list; the plain append keeps duplicates.
TEST(NoteTextListOnce, AddsAnEntryOnlyWhenTheListLacksIt) {
  testsupport::ResetPlatform();
  ASSERT_EQ(plat::DbCreate("once.nsf"), plat::kOK);
  plat::DbHandle db = 0;
  ASSERT_EQ(plat::DbOpen("once.nsf", &db), plat::kOK);
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(db, &note), plat::kOK);
  // An earlier item of another type under the name is passed over.
  const uint8_t number[8] = {};
  ASSERT_EQ(plat::ItemAppend(note, 0, "$Fields", plat::kTypeNumber, number, sizeof number), plat::kOK);
  ASSERT_EQ(plat::ItemAppend(note, 0, "$Fields", plat::kTypeText, "Total", 5), plat::kOK);

  struct Case {
    const char* Entry;
    bool Added;
  };
  // The rows run in order on one note and build on each other: the second "Amount" is refused
  // because the row before it added the name. "Total1" shows that whole names are compared, not
  // beginnings.
  const Case cases[] = {{"Total", false}, {"TOTAL", false}, {"Amount", true}, {"Amount", false}, {"Total1", true}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so the check fails if the call does not write
    // it.
    bool added = !c.Added;
    EXPECT_EQ(plat::ItemAppendTextListEntryOnce(note, "$fields", c.Entry, &added), plat::kOK) << c.Entry;
    EXPECT_EQ(added, c.Added) << c.Entry;
  }
  plat::ItemInfo info{};
  ASSERT_EQ(plat::ItemInfoFirst(note, "$Fields", &info), plat::kOK);
  // The number item was appended first, so the list is the second item of that name.
  ASSERT_EQ(plat::ItemInfoNext(note, info.Item, "$Fields", &info), plat::kOK);
  const uint8_t* value = plat::LockValue(info.Value);
  std::vector<std::string_view> entries;
  ASSERT_EQ(plat::TextValueEntries(value, info.ValueLength, &entries), plat::kOK);
  // The entries are views, so they are copied into strings and compared before the value is
  // unlocked.
  EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.end()),
            (std::vector<std::string>{"Total", "Amount", "Total1"}));
  plat::UnlockValue(info.Value);

  // A new item when the note has none; the plain append keeps a duplicate.
  EXPECT_EQ(plat::ItemAppendTextListEntryOnce(note, "Other", "a"), plat::kOK);
  EXPECT_EQ(plat::ItemAppendTextListEntry(note, "Other", "a"), plat::kOK);
  char text[64];
  ASSERT_EQ(plat::ItemToText(note, "Other", ';', text, sizeof text, nullptr), plat::kOK);
  EXPECT_STREQ(text, "a;a");
  EXPECT_EQ(plat::ItemAppendTextListEntryOnce(0, "Other", "a"), plat::kErrBadHandle);
  plat::NoteClose(note);
  plat::DbClose(db);
}

}  // namespace

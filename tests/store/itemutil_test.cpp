/*
 * Tests item checksums, text-list joining, item replacement, the put-back of saved instances and
 * the classification of rich-text elements, mostly against notes in a scratch database. The
 * fixture resets the platform on both sides of a test and closes the notes it handed out. Expected
 * values are worked out by hand or read back from the note as type, flags and bytes, so a wrong
 * flag word shows as well as a wrong value. Failure paths are reached by arming a fault point
 * before the call under test.
 */
#include "store/itemutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/notesdb.h"
#include "store/elementkind.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Owns one database and the handles that tests open in it. A handle from NewNote belongs to the
// fixture, so a test must not close it.
class ItemUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    db = std::make_unique<testsupport::NotesDb>("itemutil/test.nsf");
  }
  // The notes are closed before the database that opened them is destroyed, and the platform is
  // reset last. Another order would leave open handles behind a database that is gone.
  void TearDown() override {
    for (plat::NoteHandle n : notes) plat::NoteClose(n);
    db.reset();
    testsupport::ResetPlatform();
  }
  // The filler writes the items into the new document; the test then works on the handle that Open
  // returns for it. Recording the handle lets TearDown close it even when an assertion ends the
  // test early.
  plat::NoteHandle NewNote(const testsupport::NoteFiller& fill) {
    const plat::NoteHandle n = db->Open(db->AddDocument(fill));
    notes.push_back(n);
    return n;
  }

  std::unique_ptr<testsupport::NotesDb> db;
  std::vector<plat::NoteHandle> notes;
};

// ----- checksum ----------------------------------------------------------------------------------

TEST_F(ItemUtilTest, ChecksumDigits) {
  const plat::NoteHandle note = NewNote([](plat::NoteHandle n) {
    // Values of 1,000 and 234 bytes, data-type word included.
    testsupport::AddRichText(n, "Body", Bytes(998, 0x11));
    // Both instances count towards the size digits: 1,000 + 234 = 1,234. Two digits of that leave
    // 34, and six pad it to 001234.
    testsupport::AddRichText(n, "Body", Bytes(232, 0x22));
    // "AB": bytes 00 05 41 42, sum 136, weighted 0x0 + 5x1 + 65x2 + 66x3 = 333; then "C": 00 05 43.
    testsupport::AddText(n, "Pair", "AB");
    // Bytes 00 05 43 add 72 to the byte sum, 136 + 72 = 208, while the weighted sum stays at 333.
    // The sizes 4 + 3 give the leading 7 in 7208333.
    testsupport::AddText(n, "Pair", "C");
    // 130 bytes of 1 behind the type word: the weights wrap at 128.
    testsupport::AddRaw(n, "Long", plat::kTypeText, Bytes(130, 1));
  });
  // The text is the size digits, then the byte sum and the weighted sum with SumDigits each, all
  // cut to their low digits or padded with zeros. For Long the byte sum is 5 + 130 = 135. Its
  // weight 1 gives 5, weights 2 to 127 give 8,127, and the last four bytes weigh 0 to 3 and give
  // 6: 8,138.
  const struct {
    const char* Item;
    uint16_t SizeDigits;
    uint16_t SumDigits;
    const char* Expected;
  } cases[] = {
      {"Body", 4, 0, "1234"},
      {"Body", 2, 0, "34"},
      {"Body", 6, 0, "001234"},
      {"Pair", 0, 3, "208333"},       // the second instance adds to the sum only
      {"Pair", 1, 3, "7208333"},
      {"Pair", 0, 2, "0833"},
      {"Long", 0, 5, "0013508138"},
      {"Long", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Item) + " " + std::to_string(c.SizeDigits) + "/" + std::to_string(c.SumDigits));
    char buf[32];
    EXPECT_EQ(ItemChecksumText(note, c.Item, buf, sizeof buf, c.SizeDigits, c.SumDigits), kRTOk);
    EXPECT_STREQ(buf, c.Expected);
  }
}

// The buffer gets its full width of zeros even when nothing can be read: 2 + 2 x 1 digits give
// 0000, and 1 + 2 x 1 give 000 for a bad handle. With no digits asked for, the missing item goes
// unreported.
TEST_F(ItemUtilTest, ChecksumOfAMissingItemIsZerosAndNotFound) {
  const plat::NoteHandle note = NewNote([](plat::NoteHandle n) { testsupport::AddText(n, "Subject", "x"); });
  char buf[16];
  EXPECT_EQ(ItemChecksumText(note, "Missing", buf, sizeof buf, 2, 1), kHostNoSuchItem);
  EXPECT_STREQ(buf, "0000");
  EXPECT_EQ(ItemChecksumText(note, "Missing", buf, sizeof buf, 0, 0), kRTOk);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(ItemChecksumText(0, "Subject", buf, sizeof buf, 1, 1), plat::kErrBadHandle);
  EXPECT_STREQ(buf, "000");
}

TEST_F(ItemUtilTest, ChecksumNeedsRoomForAllDigits) {
  // "x": bytes 00 05 78, size 3, sum 125, weighted 5x1 + 120x2 = 245.
  const plat::NoteHandle note = NewNote([](plat::NoteHandle n) { testsupport::AddText(n, "Subject", "x"); });
  // Three size digits and twice two sum digits need 7 characters and a NUL, so a capacity of 7 is
  // refused. The filling of z shows that the refusal leaves an empty string and not stale text.
  // The full result is 003, then 25 of 125, then 45 of 245.
  char buf[8] = "zzzzzzz";
  EXPECT_EQ(ItemChecksumText(note, "Subject", buf, 7, 3, 2), kRTBadArgument);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(ItemChecksumText(note, "Subject", buf, 8, 3, 2), kRTOk);
  EXPECT_STREQ(buf, "0032545");
}

// ----- text lists --------------------------------------------------------------------------------

Bytes ListOf(std::initializer_list<std::string_view> entries) {
  // The count word comes first, then one length word per entry, then the texts back to back: the
  // entries a and b become 02 00 01 00 01 00 61 62. The high bytes are fixed at 0, so the helper
  // is good for at most 255 entries of at most 255 bytes.
  Bytes b = {static_cast<uint8_t>(entries.size()), 0};
  for (auto e : entries) b.insert(b.end(), {static_cast<uint8_t>(e.size()), 0});
  for (auto e : entries) b.insert(b.end(), e.begin(), e.end());
  return b;
}

TEST_F(ItemUtilTest, JoinTextList) {
  // Capacity includes the NUL. In the malformed list the lengths 1 and 5 call for six text bytes
  // where two are there, and the empty buffer lacks even the count word; both give an empty text
  // and the host's bad-argument status.
  const struct {
    Bytes List;
    const char* Separator;
    size_t Capacity;
    RTStatus Status;
    const char* Joined;
  } cases[] = {
      {ListOf({"a", "b", "c"}), ", ", 64, kRTOk, "a, b, c"},
      {ListOf({}), ", ", 64, kRTOk, ""},
      {ListOf({"one"}), ";", 64, kRTOk, "one"},
      {ListOf({"a", "", "c"}), nullptr, 64, kRTOk, "ac"},
      {ListOf({"a", "b", "c"}), ", ", 8, kRTOk, "a, b, c"},       // exactly the text and its NUL
      {ListOf({"a", "b", "c"}), ", ", 7, kRTNoMemory, "a, b, "},  // stops where the room ends
      {ListOf({"abc", "def"}), ";", 3, kRTNoMemory, "ab"},
      {ListOf({"a", "\x14\x20\xAC"}), "", 4, kRTNoMemory, "a"},  // a character is never split
      {Bytes{2, 0, 1, 0, 5, 0, 'a', 'b'}, ", ", 64, plat::kErrBadArgument, ""},
      {Bytes{}, ", ", 64, plat::kErrBadArgument, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Joined);
    char out[64];
    // The filling of z and the preset 99 make a missing NUL or an unset length visible. In every
    // case, failures included, the length must be that of the text actually written.
    std::memset(out, 'z', sizeof out);
    size_t length = 99;
    EXPECT_EQ(JoinTextList(c.List.data(), c.List.size(), out, c.Capacity, c.Separator, &length), c.Status);
    EXPECT_STREQ(out, c.Joined);
    EXPECT_EQ(length, std::strlen(c.Joined));
  }
  char out[4];
  const Bytes list = ListOf({"a"});
  EXPECT_EQ(JoinTextList(list.data(), list.size(), out, 0, ",", nullptr), kRTBadArgument);
  EXPECT_EQ(JoinTextList(list.data(), list.size(), nullptr, 4, ",", nullptr), kRTBadArgument);
}

// ----- item replacement --------------------------------------------------------------------------

struct Stored {
  uint16_t DataType;
  uint16_t Flags;
  Bytes Value;
  // Memberwise, so equal bytes under another data type or flag word count as different. Tests that
  // expect flags of 1 therefore rewrite Flags in the expected list first.
  bool operator==(const Stored&) const = default;
};

// Collects the instances in note order and stops at the first status that is not OK. A missing
// item, the end of the item and a host failure thus look alike to the caller.
std::vector<Stored> Items(plat::NoteHandle note, std::string_view name) {
  std::vector<Stored> out;
  plat::ItemInfo info{};
  plat::Status st = plat::ItemInfoFirst(note, name, &info);
  while (st == plat::kOK) {
    // The bytes are copied out before the unlock, so no Stored entry refers to the host's memory.
    const uint8_t* p = plat::LockValue(info.Value);
    out.push_back({info.DataType, info.Flags, Bytes(p, p + info.ValueLength)});
    plat::UnlockValue(info.Value);
    st = plat::ItemInfoNext(note, info.Item, name, &info);
  }
  return out;
}

TEST_F(ItemUtilTest, ReplaceItemCopiesEveryInstanceWithFlagsOne) {
  const plat::NoteHandle source = NewNote([](plat::NoteHandle n) {
    testsupport::AddRichText(n, "Body", testsupport::TextRecord("one"));
    testsupport::AddRichText(n, "Body", testsupport::TextRecord("two"));
  });
  // The two old Copy instances stand on either side of another item, so the replacement has to
  // remove both and pass over Other between them.
  const plat::NoteHandle target = NewNote([](plat::NoteHandle n) {
    testsupport::AddText(n, "Copy", "old");
    testsupport::AddText(n, "Other", "kept");
    testsupport::AddText(n, "Copy", "old too");
  });
  EXPECT_EQ(ReplaceItemFromNote(source, target, "Body", "Copy"), kRTOk);
  std::vector<Stored> expected = Items(source, "Body");
  // Two empty lists would compare equal, so the count is pinned before the contents are compared.
  ASSERT_EQ(expected.size(), 2u);
  for (auto& s : expected) s.Flags = 1;
  EXPECT_EQ(Items(target, "Copy"), expected);
  EXPECT_EQ(Items(target, "Other").size(), 1u);

  // No target name: the source's name.
  EXPECT_EQ(ReplaceItemFromNote(source, target, "Body", nullptr), kRTOk);
  EXPECT_EQ(Items(target, "Body"), expected);
}

// A missing source item is success here, unlike in ItemChecksumText. The target keeps its old
// value, so nothing may be deleted before the source item has been found.
TEST_F(ItemUtilTest, ReplaceItemWithoutSourceItemChangesNothing) {
  const plat::NoteHandle source = NewNote([](plat::NoteHandle n) { testsupport::AddText(n, "Subject", "x"); });
  const plat::NoteHandle target = NewNote([](plat::NoteHandle n) { testsupport::AddText(n, "Copy", "old"); });
  const std::vector<Stored> before = Items(target, "Copy");
  EXPECT_EQ(ReplaceItemFromNote(source, target, "Missing", "Copy"), kRTOk);
  EXPECT_EQ(Items(target, "Copy"), before);
}

// Source and target are the same item, so the values have to be taken before the old instances are
// deleted. Both survive in order, with only the flags changed to 1.
TEST_F(ItemUtilTest, ReplaceItemOntoItselfKeepsTheValues) {
  const plat::NoteHandle note = NewNote([](plat::NoteHandle n) {
    testsupport::AddText(n, "Subject", "a");
    testsupport::AddText(n, "Subject", "b");
  });
  std::vector<Stored> expected = Items(note, "Subject");
  for (auto& s : expected) s.Flags = 1;
  EXPECT_EQ(ReplaceItemFromNote(note, note, "Subject", "Subject"), kRTOk);
  EXPECT_EQ(Items(note, "Subject"), expected);
}

TEST_F(ItemUtilTest, ReplaceItemReturnsHostFailures) {
  const plat::NoteHandle source = NewNote([](plat::NoteHandle n) { testsupport::AddText(n, "Subject", "x"); });
  const plat::NoteHandle target = NewNote([](plat::NoteHandle) {});
  plat::FailNth(plat::FaultPoint::ItemAppend, 1);
  EXPECT_EQ(ReplaceItemFromNote(source, target, "Subject", "Copy"), plat::kErrInjected);
  // The target holds no Copy at this point, yet the delete step is still reached and its failure
  // returned, with nothing appended after it.
  plat::FailNth(plat::FaultPoint::ItemDelete, 1);
  EXPECT_EQ(ReplaceItemFromNote(source, target, "Subject", "Copy"), plat::kErrInjected);
  EXPECT_TRUE(Items(target, "Copy").empty());
  EXPECT_EQ(ReplaceItemFromNote(0, target, "Subject", "Copy"), plat::kErrBadHandle);
}

// ----- putting saved instances back ----------------------------------------------------------------

// The saved instances replace the item's; a put-back that fails on the way, even when the host fails
// again while it is undone, leaves the item with exactly the instances it had, and every other item
// untouched.
TEST_F(ItemUtilTest, PutBackReplacesTheItemOrLeavesItAsItWas) {
  struct Case {
    const char* Name;
    unsigned First, Count;  // the appends that fail: First (0: none) and the Count - 1 after it (0: all)
    bool Replaced;
  };
  // When the second append fails, one new instance has already been added and has to go again.
  // With Count 0 all later appends fail too, so the undo cannot depend on appending the old
  // instances anew.
  const Case cases[] = {
      {"no failure", 0, 1, true},
      {"first append", 1, 1, false},
      {"second append", 2, 1, false},
      // The second saved instance fails and so would a delete-first put-back's retry.
      {"second append and the next", 2, 2, false},
      {"appends from the second on", 2, 0, false},
  };
  for (const Case& c : cases) {
    const plat::NoteHandle note = NewNote([](plat::NoteHandle n) {
      testsupport::AddRichText(n, "Body", testsupport::TextRecord("old one"));
      testsupport::AddText(n, "Subject", "kept");
      testsupport::AddRichText(n, "Body", testsupport::TextRecord("old two"));
      testsupport::AddRichText(n, "Saved", testsupport::TextRecord("new one"));
      testsupport::AddRichText(n, "Saved", testsupport::TextRecord("new two"));
    });
    const std::vector<Stored> before = Items(note, "Body");
    const std::vector<Stored> subject = Items(note, "Subject");
    SavedInstances saved;
    // Taken from Saved and put back as Body: the Saved item stays in the note and serves below as
    // the expected value, flags included.
    ASSERT_EQ(saved.Take(note, "Saved"), kRTOk) << c.Name;
    // Armed after the note is built and the instances are taken, so the count starts with the
    // appends of PutBack.
    if (c.First != 0) plat::FailRun(plat::FaultPoint::ItemAppend, c.First, c.Count);
    const RTStatus st = saved.PutBack(note, "Body");
    // A run with Count 0 would otherwise go on to fail the appends that build the next case's
    // note.
    plat::ClearFaults();
    EXPECT_EQ(Items(note, "Subject"), subject) << c.Name;
    if (c.Replaced) {
      EXPECT_EQ(st, kRTOk) << c.Name;
      EXPECT_EQ(Items(note, "Body"), Items(note, "Saved")) << c.Name;
    } else {
      EXPECT_EQ(st, plat::kErrInjected) << c.Name;
      EXPECT_EQ(Items(note, "Body"), before) << c.Name;
    }
  }
}

// A delete that fails before any present instance went leaves the item as it was.
TEST_F(ItemUtilTest, PutBackWhoseFirstDeleteFailsLeavesTheItem) {
  const plat::NoteHandle note = NewNote([](plat::NoteHandle n) {
    testsupport::AddRichText(n, "Body", testsupport::TextRecord("old"));
    testsupport::AddRichText(n, "Saved", testsupport::TextRecord("new"));
  });
  const std::vector<Stored> before = Items(note, "Body");
  SavedInstances saved;
  ASSERT_EQ(saved.Take(note, "Saved"), kRTOk);
  // With one old and one saved instance, the comparison below shows a lost old value as well as a
  // new one left behind.
  plat::FailNth(plat::FaultPoint::ItemDelete, 1);
  EXPECT_EQ(saved.PutBack(note, "Body"), plat::kErrInjected);
  plat::ClearFaults();
  EXPECT_EQ(Items(note, "Body"), before);
}

// ----- the kind of element that begins in a range ------------------------------------------------

// A hotspot begin record of the type and flags.
std::vector<uint8_t> Hotspot(uint16_t type, uint32_t flags) {
  // Eight payload bytes: the type word at 0, the flags at 2 to 5, and two zeros at the end.
  std::vector<uint8_t> payload(8, 0);
  plat::PutU16(payload.data(), type);
  plat::PutU32(payload.data() + 2, flags);
  return payload;
}

TEST_F(ItemUtilTest, ClassifyElementRecordNamesTheKindThatBegins) {
  struct Case {
    const char* name;
    uint16_t signature;
    std::vector<uint8_t> payload;
    uint16_t kind;
  };
  // For hotspots the type word picks the kind, and flag bits split type 2 into action and plain
  // hotspot and type 11 into URL link and hyperlink. A type without a kind of its own, such as 99,
  // falls back to the plain hotspot. A text record counts only when text follows its four leading
  // bytes.
  const Case cases[] = {
      {"table", 0x00A3, std::vector<uint8_t>(12, 0), kKindTable},
      {"graphic", 0x0099, std::vector<uint8_t>(22, 0), kKindGraphic},
      {"text", 0xFF85, {1, 0, 0, 10, 'a'}, kKindText},
      {"empty text", 0xFF85, {1, 0, 0, 10}, 0},
      {"field", 0xFFB0, std::vector<uint8_t>(8, 0), kKindField},
      {"link", 0xFF92, std::vector<uint8_t>(8, 0), kKindDoclink},
      {"rule", 0xFFC9, std::vector<uint8_t>(8, 0), kKindHR},
      {"popup", 0xFFA9, Hotspot(22, 0), kKindPopup},
      {"action hotspot", 0xFFAD, Hotspot(2, 0x10), kKindActionHotspot},
      {"plain hotspot", 0xFFAD, Hotspot(2, 0), kKindHotspot},
      {"button", 0xFFA9, Hotspot(3, 0), kKindButton},
      {"file", 0xFFA9, Hotspot(4, 0), kKindFile},
      {"section", 0xFFA9, Hotspot(13, 0), kKindSection},
      {"URL link", 0xFFA9, Hotspot(11, 0x1000), kKindURLLink},
      {"hyperlink", 0xFFA9, Hotspot(11, 0), kKindHyperlink},
      {"subform", 0xFFA9, Hotspot(14, 0), kKindSubform},
      {"other hotspot", 0xFFA9, Hotspot(99, 0), kKindHotspot},
      {"paragraph", 0x0081, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::Records r;
    r.Record(c.signature, c.payload);
    const std::vector<uint8_t> record = r.RecordBytes(0);
    ElementKindScan scan;
    const RTStatus st = ClassifyElementRecord(record.data(), c.signature, static_cast<uint32_t>(record.size()), &scan);
    // A found kind is reported with kRTErrorNumberSet, a record to pass over with kRTOk. The
    // record is counted either way.
    EXPECT_EQ(c.kind != 0 ? kRTErrorNumberSet : kRTOk, st);
    EXPECT_EQ(c.kind, scan.Kind);
    EXPECT_EQ(1u, scan.Counted);
  }
  // A record outside the range is counted and passed over.
  ElementKindScan scan;
  // From is the number, from 1, of the first record that may answer. The scan keeps its count
  // between calls, so the same bytes are record 1 in the first call and record 2 in the second,
  // where they are recognised.
  scan.From = 2;
  const uint8_t table[14] = {0xA3, 14};
  EXPECT_EQ(kRTOk, ClassifyElementRecord(table, 0x00A3, sizeof table, &scan));
  EXPECT_EQ(0, scan.Kind);
  EXPECT_EQ(kRTErrorNumberSet, ClassifyElementRecord(table, 0x00A3, sizeof table, &scan));
  EXPECT_EQ(kKindTable, scan.Kind);
}

TEST_F(ItemUtilTest, FindElementKindInRangeWalksEveryInstance) {
  // Records 1 to 6 over two instances: paragraph, text, paragraph | graphic, text, table begin.
  testsupport::Records first, second;
  first.Par().Text("a").Par();
  second.Graphic().Text("b").TableBegin();
  const plat::NoteHandle note = NewNote([&](plat::NoteHandle n) {
    testsupport::AddRichTextInstance(n, "Body", first);
    testsupport::AddRichTextInstance(n, "Body", second);
    testsupport::AddText(n, "Subject", "not rich text");
  });
  // The items are deleted by hand at the end of the test, so they go while the session they were
  // given is still alive.
  LSXLsiSession session;
  auto* item = new TavloRTItem(&session);
  ASSERT_EQ(kRTOk, item->ConnectBackend(note, "Body", 0));
  TavloRTChunk* chunk = item->DefaultChunk;
  ASSERT_NE(nullptr, chunk);
  // With ranged 1 the bounds are exclusive: 4 and 6 leave record 5, and a last of 0 means no upper
  // end. With ranged 0 the search begins after last. counted is the record that ended the walk; a
  // search without a result runs to the end, so looking at record 3 alone still counts 6.
  struct Case {
    uint16_t ranged;
    uint32_t first;
    uint32_t last;
    uint16_t kind;
    uint16_t counted;
  };
  const Case cases[] = {
      {1, 0, 0, kKindText, 2},     // all records: the text at 2
      {1, 2, 0, kKindGraphic, 4},  // from 3: the graphic at 4
      {1, 4, 6, kKindText, 5},     // only 5
      {1, 2, 4, 0, 6},             // only 3: nothing begins there
      {0, 0, 4, kKindText, 5},     // after 4
      {0, 0, 5, kKindTable, 6},    // after 5
      {0, 0, 6, 0, 6},             // after the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ranged << " " << c.first << " " << c.last);
    // The preset 999 shows that the count is stored by each call, also when the answer is 0.
    session.State->QueryResult = 999;
    EXPECT_EQ(c.kind, FindElementKindInRange(chunk, c.ranged, c.first, c.last));
    EXPECT_EQ(c.counted, session.State->QueryResult);
  }
  // An item that is not rich text, or not there, has no element.
  auto* other = new TavloRTItem(&session);
  // Connecting to a plain text item succeeds; it is the search that finds no element in it.
  EXPECT_EQ(kRTOk, other->ConnectBackend(note, "Subject", 0));
  auto* onText = new TavloRTChunk(&session, other);
  EXPECT_EQ(0, FindElementKindInRange(onText, 1, 0, 0));
  EXPECT_EQ(0, FindElementKindInRange(nullptr, 1, 0, 0));
  delete other;  // with its chunk
  delete item;
}

}  // namespace

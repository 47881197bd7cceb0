/*
 * Exercises finding a note's attachments by name, measuring, dating, reading, listing and
 * extracting them. The AttachTest fixture opens a database and creates an empty note; a test adds
 * "$FILE" items to it and the calls under test search those items in order. AddAttachment makes a
 * consistent item, while Object() and a hand-filled FileObject make one whose claims differ from
 * the stored data. A search that finds no match gives 546, and failures of the platform below come
 * back with their own status. A buffer handed out by a read belongs to the test, which frees it
 * with plat::HeapFree. ExtractTest adds a temporary directory for the calls that write files.
 */
#include "store/attach.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/faults.h"
#include "platform/memory.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::NotesDb;

// The two dates differ in both halves, so a test that gets one where it expects the other fails on
// either Innards value.
constexpr plat::TimeDate kCreated = {{1000, 2460100}};
constexpr plat::TimeDate kModified = {{2000, 2460200}};

// Owns the database and one note per test. The platform's fault and database state outlives a
// single test, so it is reset on the way in and again on the way out.
class AttachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    // The database has to exist before the note, because NoteCreate works on its handle.
    fx_ = std::make_unique<NotesDb>();
    ASSERT_EQ(plat::NoteCreate(fx_->Handle(), &note_), plat::kOK);
  }
  void TearDown() override {
    // The note is closed while its database is still there; resetting fx_ first would leave the
    // handle pointing into a database that is gone.
    plat::NoteClose(note_);
    fx_.reset();
    // Tests such as ReadAttachmentFailures arm faults without clearing them, so this keeps a fault
    // that did not fire from reaching the next test.
    plat::ClearFaults();
    plat::ResetNotesDb();
  }
  plat::DbHandle Db() const { return fx_->Handle(); }
  // Allocates a database object holding bytes, for hand-made "$FILE" items.
  uint32_t Object(std::string_view bytes) {
    // Uses EXPECT throughout, since gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns the id.
    uint32_t id = 0;
    EXPECT_EQ(plat::DbObjectAllocate(Db(), static_cast<uint32_t>(bytes.size()), plat::kObjectFile, &id), plat::kOK);
    EXPECT_EQ(plat::DbObjectWrite(Db(), id, 0, bytes.data(), static_cast<uint32_t>(bytes.size())), plat::kOK);
    return id;
  }

  std::unique_ptr<NotesDb> fx_;
  plat::NoteHandle note_ = 0;
};

// A match needs the whole name at its full length: "Report" is shorter than "Report.PDF" and
// "Report.PDF.bak" longer, so both give 546 although one begins the other. The name handed back is
// in the stored spelling, not the caller's.
TEST_F(AttachTest, NamesMatchByLengthWithoutRegardToCase) {
  // An item that is no attachment comes first, so the search has to step past it to reach the
  // files.
  ASSERT_EQ(testsupport::AddText(note_, "Subject", "x"), plat::kOK);
  ASSERT_EQ(testsupport::AddAttachment(note_, "notes.txt", "n"), plat::kOK);
  ASSERT_EQ(testsupport::AddAttachment(note_, "Report.PDF", "%PDF", kCreated, kModified), plat::kOK);
  struct Case {
    const char* name;
    RTStatus status;
    const char* stored;
  } cases[] = {
      {"report.pdf", kRTOk, "Report.PDF"},
      {"REPORT.PDF", kRTOk, "Report.PDF"},
      {"Report", 546, ""},
      {"Report.PDF.bak", 546, ""},
      {"", 546, ""},
      {"NOTES.TXT", kRTOk, "notes.txt"},
  };
  for (const auto& c : cases) {
    // Filled beforehand, so that a success which writes nothing shows up in the comparison with
    // the stored name.
    char stored[32] = "untouched";
    const RTStatus st = GetAttachmentStoredName(note_, c.name, stored, sizeof stored);
    EXPECT_EQ(st, c.status) << c.name;
    if (st == kRTOk) {
      EXPECT_STREQ(stored, c.stored);
    }
    char name[32];
    // AttachmentExists can write the found name into the buffer it is given, so it gets a writable
    // copy and not the literal.
    std::snprintf(name, sizeof name, "%s", c.name);
    // The answer is 1 or 0 and not a status: a name that gives 546 above gives 0 here. With the
    // last argument 0 an empty name finds nothing either.
    EXPECT_EQ(AttachmentExists(note_, name, sizeof name, 0), c.status == kRTOk ? 1 : 0) << c.name;
  }
}

// With the last argument 1, an empty name means "any attachment": the first in item order is taken
// and its stored name is written into the caller's buffer. With 0 the buffer stays empty and the
// answer is 0.
TEST_F(AttachTest, EmptyNameTakesTheFirstAttachmentOnlyWithTheSwitch) {
  ASSERT_EQ(testsupport::AddAttachment(note_, "First.doc", "1"), plat::kOK);
  ASSERT_EQ(testsupport::AddAttachment(note_, "second.doc", "2"), plat::kOK);
  char name[16] = "";
  EXPECT_EQ(AttachmentExists(note_, name, sizeof name, 0), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(AttachmentExists(note_, name, sizeof name, 1), 1);
  EXPECT_STREQ(name, "First.doc");
  char small[9] = "";
  EXPECT_EQ(AttachmentExists(note_, small, sizeof small, 1), 0);  // "First.doc" and NUL need 10 bytes
  EXPECT_STREQ(small, "");
  // Without a buffer there is neither a name to look for nor a place for the found one, so the
  // answer is 0 even with the switch set.
  EXPECT_EQ(AttachmentExists(note_, nullptr, 0, 1), 0);
}

// Every call that returns a status gives 546 when the note has no "$FILE" item. The name buffer
// and the date keep what they held, while the data pointer of ReadAttachment is set to null.
TEST_F(AttachTest, NoteWithoutAttachmentsGives546AndTouchesNothing) {
  ASSERT_EQ(testsupport::AddText(note_, "Subject", "x"), plat::kOK);
  char buf[8] = "keep";
  uint32_t size = 77;
  plat::TimeDate td = {{5, 6}};
  // Starts out non-null, so the null check after ReadAttachment proves that the call cleared the
  // pointer and did not just leave it alone.
  uint8_t* data = reinterpret_cast<uint8_t*>(buf);
  EXPECT_EQ(GetAttachmentStoredName(note_, "a", buf, sizeof buf), 546);
  EXPECT_EQ(GetAttachmentSize(Db(), note_, "a", &size, 0), 546);
  EXPECT_EQ(GetAttachmentTime(note_, "a", &td, 1), 546);
  EXPECT_EQ(ReadAttachment(note_, "a", &data, &size), 546);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(ExtractAttachment(note_, "a", "/dev/null"), 546);
  EXPECT_EQ(ExtractFirstAttachment(note_, "/tmp/", buf, sizeof buf), 546);
  EXPECT_EQ(GetFirstAttachmentName(note_, buf, sizeof buf), 546);
  // The buffer still holds "keep", so this looks for a file of that name; the switch matters for
  // an empty name.
  EXPECT_EQ(AttachmentExists(note_, buf, sizeof buf, 1), 0);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(td.Innards[0], 5u);
}

// When names differ in case alone, the search stops at the first item in order. Both contents are
// six bytes long, so the stored spelling and the bytes read are what tell the two apart.
TEST_F(AttachTest, TwoAttachmentsOfOneNameFindTheFirst) {
  ASSERT_EQ(testsupport::AddAttachment(note_, "dup.txt", "first!", kCreated, kModified), plat::kOK);
  ASSERT_EQ(testsupport::AddAttachment(note_, "DUP.TXT", "second"), plat::kOK);
  uint32_t size = 0;
  EXPECT_EQ(GetAttachmentSize(Db(), note_, "Dup.txt", &size, 0), kRTOk);
  EXPECT_EQ(size, 6u);
  char stored[16];
  EXPECT_EQ(GetAttachmentStoredName(note_, "DUP.txt", stored, sizeof stored), kRTOk);
  EXPECT_STREQ(stored, "dup.txt");
  uint8_t* data = nullptr;
  ASSERT_EQ(ReadAttachment(note_, "dup.TXT", &data, &size), kRTOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "first!");
  plat::HeapFree(data);
}

TEST_F(AttachTest, SizeFromTheFileObjectOrFromTheObject) {
  plat::FileObject fo{};
  // The object holds ten bytes while the file object below claims four, so the size returned
  // reveals which of the two was asked.
  fo.ObjectId = Object("0123456789");
  fo.NameLength = 5;
  fo.FileSize = 4;  // the file object says less than the object holds
  ASSERT_EQ(testsupport::AddFileItem(note_, fo, "a.bin"), plat::kOK);
  struct Case {
    int objectSize;
    uint32_t size;
  } cases[] = {{0, 4}, {1, 10}};
  for (const auto& c : cases) {
    uint32_t size = 0;
    EXPECT_EQ(GetAttachmentSize(Db(), note_, "A.BIN", &size, c.objectSize), kRTOk);
    EXPECT_EQ(size, c.size);
  }
  // The size pointer is optional: null still gives kRTOk when the attachment is found.
  EXPECT_EQ(GetAttachmentSize(Db(), note_, "A.BIN", nullptr, 1), kRTOk);
  // The object-size call's own failure is returned.
  uint32_t size = 0;
  // The "$FILE" item stays and still names the freed object. The name is therefore found, and the
  // failure comes from asking the database for the object's size.
  plat::DbObjectFree(Db(), fo.ObjectId);
  EXPECT_EQ(GetAttachmentSize(Db(), note_, "a.bin", &size, 1), plat::kErrNoSuchObject);
}

// The last argument picks the date: 1 gives the created one, 0 the modified one. A null date
// pointer is accepted and the status alone is returned.
TEST_F(AttachTest, TimesAreTheCreatedOrModifiedDate) {
  ASSERT_EQ(testsupport::AddAttachment(note_, "t.txt", "t", kCreated, kModified), plat::kOK);
  plat::TimeDate td{};
  EXPECT_EQ(GetAttachmentTime(note_, "T.TXT", &td, 1), kRTOk);
  EXPECT_EQ(td.Innards[0], kCreated.Innards[0]);
  EXPECT_EQ(td.Innards[1], kCreated.Innards[1]);
  EXPECT_EQ(GetAttachmentTime(note_, "T.TXT", &td, 0), kRTOk);
  EXPECT_EQ(td.Innards[0], kModified.Innards[0]);
  EXPECT_EQ(td.Innards[1], kModified.Innards[1]);
  EXPECT_EQ(GetAttachmentTime(note_, "T.TXT", nullptr, 0), kRTOk);
}

TEST_F(AttachTest, ReadAttachmentGivesTheStoredBytes) {
  // The length 8 is given explicitly, because the NUL in the middle would end the string after
  // "bin". A read that treated the content as text would lose "ary" and the 0xFF byte.
  const std::string bytes("bin\0ary\xff", 8);
  ASSERT_EQ(testsupport::AddAttachment(note_, "b.dat", bytes), plat::kOK);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(ReadAttachment(note_, "B.DAT", &data, &size), kRTOk);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), bytes);
  plat::HeapFree(data);
}

// The buffer is sized from the database object, not from the file object's claim.
TEST_F(AttachTest, ReadAttachmentSizesTheBufferFromTheObject) {
  plat::FileObject fo{};
  fo.ObjectId = Object("0123456789ABCDEF");
  fo.NameLength = 5;
  // Claims 3 bytes where the object holds 16. A buffer sized from this claim would be overrun by
  // the read of the whole object.
  fo.FileSize = 3;
  ASSERT_EQ(testsupport::AddFileItem(note_, fo, "s.bin"), plat::kOK);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(ReadAttachment(note_, "s.bin", &data, &size), kRTOk);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "0123456789ABCDEF");
  // One byte more than the reported size is allocated and set to 0, so text content can be used as
  // a C string. Index 16 lies behind the 16 data bytes and is not counted in size.
  EXPECT_EQ(data[16], 0);
  plat::HeapFree(data);
}

TEST_F(AttachTest, ReadAttachmentFailures) {
  ASSERT_EQ(testsupport::AddAttachment(note_, "r.txt", "abc"), plat::kOK);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  // A failed read still hands out the buffer and the size.
  plat::FailNth(plat::FaultPoint::ObjectRead, 1);
  EXPECT_EQ(ReadAttachment(note_, "r.txt", &data, &size), plat::kErrInjected);
  // The caller has to free the buffer even though the status is an error; relying on the status
  // alone would leak it.
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(size, 3u);
  plat::HeapFree(data);
  // No buffer: nothing is handed out.
  plat::FailNth(plat::FaultPoint::HeapAllocate, 1);
  EXPECT_EQ(ReadAttachment(note_, "r.txt", &data, &size), kRTNoMemory);
  // The pointer and size still held the values of the read before, and that buffer has been freed.
  // Clearing them keeps a caller from using or freeing it a second time.
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
}

// A stored name never runs past the item value, nor past the caller's buffer.
TEST_F(AttachTest, StoredNameCopiesAreBounded) {
  plat::FileObject fo{};
  fo.ObjectId = Object("x");
  fo.NameLength = 200;  // claims far more than the value holds
  fo.FileSize = 1;
  ASSERT_EQ(testsupport::AddFileItem(note_, fo, "lie.txt"), plat::kOK);
  char name[32];
  // The name is cut to what the item value really holds: of the 200 claimed bytes just the 7 of
  // "lie.txt" exist, and the lookup by name below matches on those 7 as well.
  EXPECT_EQ(GetFirstAttachmentName(note_, name, sizeof name), kRTOk);
  EXPECT_STREQ(name, "lie.txt");
  EXPECT_EQ(GetAttachmentStoredName(note_, "LIE.TXT", name, sizeof name), kRTOk);
  // Seven bytes take the characters of "lie.txt" but not its NUL. The name is refused as a whole
  // and the buffer emptied, so no caller sees a shortened name.
  char small[7] = "xxxxxx";
  EXPECT_EQ(GetFirstAttachmentName(note_, small, sizeof small), plat::kErrBufferTooSmall);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(GetAttachmentStoredName(note_, "lie.txt", small, sizeof small), plat::kErrBufferTooSmall);
  EXPECT_STREQ(small, "");
  // Eight bytes are exactly the 7 characters and the NUL, the smallest buffer that works.
  char exact[8];
  EXPECT_EQ(GetFirstAttachmentName(note_, exact, sizeof exact), kRTOk);
  EXPECT_STREQ(exact, "lie.txt");
}

TEST_F(AttachTest, ShortFileItemsAreSkipped) {
  // A "$FILE" value of ten bytes is too short to describe a file. It is passed over and the search
  // goes on, so the attachment behind it counts as the first.
  ASSERT_EQ(testsupport::AddRaw(note_, "$FILE", plat::kTypeObject, std::vector<uint8_t>(10, 0)), plat::kOK);
  ASSERT_EQ(testsupport::AddAttachment(note_, "real.txt", "r"), plat::kOK);
  char name[16];
  EXPECT_EQ(GetFirstAttachmentName(note_, name, sizeof name), kRTOk);
  EXPECT_STREQ(name, "real.txt");
}

TEST_F(AttachTest, WalkFailureEndsTheSearchWithItsStatus) {
  ASSERT_EQ(testsupport::AddAttachment(note_, "a.txt", "a"), plat::kOK);
  // A copy is made and closed to get a handle that is no longer open; note_ itself must stay open
  // because TearDown closes it.
  plat::NoteHandle closed = 0;
  ASSERT_EQ(plat::NoteCopy(note_, &closed), plat::kOK);
  plat::NoteClose(closed);
  char name[16];
  // A search that could not run reports the platform's status and not 546, so a caller can tell a
  // broken handle from a missing attachment.
  EXPECT_EQ(GetFirstAttachmentName(closed, name, sizeof name), plat::kErrBadHandle);
  EXPECT_EQ(GetAttachmentStoredName(closed, "a.txt", name, sizeof name), plat::kErrBadHandle);
}

// A hotspot begin (0xFFA9) of the type whose data holds the internal and the display name; a data
// length of 0 when both are empty.
std::vector<uint8_t> HotspotRecord(uint16_t type, std::string_view internal, std::string_view display) {
  // Each name is followed by its own NUL, also an empty one as long as the other is not: "c.url"
  // with no display name takes 5 + 1 + 0 + 1 = 7 bytes.
  std::string data;
  if (!internal.empty() || !display.empty()) data = std::string(internal) + '\0' + std::string(display) + '\0';
  // Two-byte values go in low byte first: the type, then after four zero bytes the length of the
  // data. For "b.pdf" and "B" the length is 8, stored as 8, 0.
  std::vector<uint8_t> payload = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), 0, 0, 0, 0,
                                  static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
  payload.insert(payload.end(), data.begin(), data.end());
  return testsupport::Records().Record(kSigHotspotBegin, payload).Bytes();
}

// Puts whole records one behind the other, so that a single rich text item can carry several of
// them.
std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The names the file-attachment hotspots of an item give, in record order over its instances, each
// once without case; other hotspots, hotspots without data and other items name none.
TEST_F(AttachTest, HotspotNamesComeFromTheFileHotspotsOfTheItem) {
  const std::vector<uint8_t> text = testsupport::TextRecord("see");
  // Type 4 is the file hotspot. The one of type 11 has a name but is not listed, the empty one has
  // no data, and "a.TXT" repeats "A.txt", whose first spelling is kept.
  ASSERT_EQ(testsupport::AddRichText(note_, "Body", Joined({text, HotspotRecord(4, "b.pdf", "B"), text,
                                                            HotspotRecord(4, "A.txt", "a"), HotspotRecord(11, "c.url", ""),
                                                            HotspotRecord(4, "", ""), HotspotRecord(4, "a.TXT", "a")})),
            plat::kOK);
  ASSERT_EQ(testsupport::AddRichText(note_, "Other", HotspotRecord(4, "other.bin", "")), plat::kOK);
  // A second instance of "Body" behind an item of another name: its "c.doc" must be added to the
  // list, while "other.bin" in between must not.
  ASSERT_EQ(testsupport::AddRichText(note_, "Body", Joined({HotspotRecord(4, "c.doc", "C"), text})), plat::kOK);
  std::vector<std::string> names;
  ASSERT_EQ(ListHotspotAttachmentNames(note_, "Body", &names), kRTOk);
  EXPECT_EQ((std::vector<std::string>{"b.pdf", "A.txt", "c.doc"}), names);
  names.clear();
  // An item the note does not have is no failure: the status is kRTOk and the list stays empty.
  EXPECT_EQ(ListHotspotAttachmentNames(note_, "None", &names), kRTOk);
  EXPECT_TRUE(names.empty());
}

// A note's attachments are listed in one walk over its items and each is read from the list without
// a walk of its own; a read by name walks the items from the first again, so that reading every
// attachment by name would examine the items once per attachment.
TEST_F(AttachTest, ListingAndReadingEveryAttachmentExaminesEachItemOnce) {
  constexpr int kCount = 300;
  ASSERT_EQ(testsupport::AddRichText(note_, "Body", HotspotRecord(4, "f0.txt", "")), plat::kOK);
  for (int i = 0; i < kCount; ++i)
    ASSERT_EQ(testsupport::AddAttachment(note_, "f" + std::to_string(i) + ".txt", std::to_string(i)), plat::kOK);
  // The counter runs on across calls, so the test compares differences and not its absolute value.
  const uint64_t before = plat::ItemsExamined();
  std::vector<NoteAttachment> listed;
  ASSERT_EQ(ListAttachments(note_, &listed), kRTOk);
  ASSERT_EQ(static_cast<size_t>(kCount), listed.size());
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ("f" + std::to_string(i) + ".txt", listed[i].StoredName);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(ReadListedAttachment(note_, listed[i], &data, &size), kRTOk);
    EXPECT_EQ(std::to_string(i), std::string(reinterpret_cast<char*>(data), size));
    plat::HeapFree(data);
  }
  std::vector<std::string> names;
  ASSERT_EQ(ListHotspotAttachmentNames(note_, "Body", &names), kRTOk);
  // The note holds 300 attachments and one "Body" item. One walk for the list and one for the
  // hotspots examine 602 items, within the bound of 604. Searching from the first item for each
  // file would take about 45,000.
  EXPECT_LE(plat::ItemsExamined() - before, 2u * (kCount + 2));

  const uint64_t byName = plat::ItemsExamined();
  uint8_t* data = nullptr;
  uint32_t size = 0;
  // The last attachment is the dearest to find by name, since the search passes all the items
  // before it. This also shows that the counter does register walks.
  ASSERT_EQ(ReadAttachment(note_, ("f" + std::to_string(kCount - 1) + ".txt").c_str(), &data, &size), kRTOk);
  plat::HeapFree(data);
  EXPECT_GE(plat::ItemsExamined() - byName, static_cast<uint64_t>(kCount));
}

// Adds a directory of its own to each test, so the files written by one cannot be mistaken for
// those of another.
class ExtractTest : public AttachTest {
 protected:
  void SetUp() override {
    AttachTest::SetUp();
    // A writable array, because mkdtemp replaces the X characters in place with the name it made.
    char pattern[] = "/tmp/tavlo_extract_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The slash at the end matters: the tests pass dir_ as a plain prefix and expect the resulting
    // path to be dir_ followed directly by the file name.
    dir_ = std::string(pattern) + "/";
  }
  void TearDown() override {
    std::error_code ec;
    // The overload taking an error code does not throw, so the base TearDown below still runs when
    // the removal fails.
    std::filesystem::remove_all(dir_, ec);
    AttachTest::TearDown();
  }
  static bool Exists(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
  }
  std::string dir_;
};

TEST_F(ExtractTest, ExtractAttachmentWritesTheFile) {
  ASSERT_EQ(testsupport::AddAttachment(note_, "Data.CSV", "a,b\n1,2\n"), plat::kOK);
  const std::string out = dir_ + "copy.csv";
  EXPECT_EQ(ExtractAttachment(note_, "data.csv", out.c_str()), kRTOk);
  EXPECT_EQ(testsupport::ReadFileBytes(out), "a,b\n1,2\n");
  // "data.cs" begins the stored name but is not all of it, so extraction follows the same
  // whole-name rule as the lookups.
  EXPECT_EQ(ExtractAttachment(note_, "data.cs", out.c_str()), 546);
}

TEST_F(ExtractTest, ExtractFirstAttachmentUsesThePrefixAndTheStoredName) {
  ASSERT_EQ(testsupport::AddAttachment(note_, "First.txt", "one"), plat::kOK);
  ASSERT_EQ(testsupport::AddAttachment(note_, "Second.txt", "two"), plat::kOK);
  char path[256];
  EXPECT_EQ(ExtractFirstAttachment(note_, dir_.c_str(), path, sizeof path), kRTOk);
  EXPECT_EQ(std::string(path), dir_ + "First.txt");
  EXPECT_EQ(testsupport::ReadFileBytes(path), "one");
  // The directory prefix alone is 26 characters long, so no path fits in 8 bytes. The buffer is
  // emptied and holds no partial path.
  char tiny[8];
  EXPECT_EQ(ExtractFirstAttachment(note_, dir_.c_str(), tiny, sizeof tiny), plat::kErrPathTooLong);
  EXPECT_STREQ(tiny, "");
}

// A name taken from the document never leaves the directory.
TEST_F(ExtractTest, ExtractFirstAttachmentKeepsToTheDirectory) {
  // What follows the last slash or backslash is used as the file name. It is refused if it is
  // empty, ".", ".." or holds a drive colon, as "C:evil.txt" does; in "D:\dir\ok.txt" the colon
  // lies before the last separator and drops out with the directories.
  struct Case {
    const char* stored;
    RTStatus status;
    const char* file;  // written under the directory, or null
  } cases[] = {
      {"../../escape.txt", kRTOk, "escape.txt"},
      {"..\\..\\win.txt", kRTOk, "win.txt"},
      {"/etc/abs.txt", kRTOk, "abs.txt"},
      {"sub/", kRTBadArgument, nullptr},
      {"..", kRTBadArgument, nullptr},
      {"a/.", kRTBadArgument, nullptr},
      {"C:evil.txt", kRTBadArgument, nullptr},
      {"D:\\dir\\ok.txt", kRTOk, "ok.txt"},
  };
  for (const auto& c : cases) {
    // Each case needs a note of its own, because the call takes the first attachment and would
    // otherwise keep finding the first case.
    plat::NoteHandle note = 0;
    ASSERT_EQ(plat::NoteCreate(Db(), &note), plat::kOK);
    ASSERT_EQ(testsupport::AddAttachment(note, c.stored, "data"), plat::kOK);
    char path[256];
    EXPECT_EQ(ExtractFirstAttachment(note, dir_.c_str(), path, sizeof path), c.status) << c.stored;
    if (c.file != nullptr) {
      EXPECT_EQ(std::string(path), dir_ + c.file);
      EXPECT_EQ(testsupport::ReadFileBytes(path), "data");
    } else {
      // A refused name leaves an empty path, so a caller that goes on to use it does not open some
      // other file.
      EXPECT_STREQ(path, "");
    }
    plat::NoteClose(note);
  }
  EXPECT_FALSE(Exists(dir_ + "../escape.txt"));
  EXPECT_FALSE(Exists("/etc/abs.txt"));

  // A NUL inside the stored name is refused too.
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(Db(), &note), plat::kOK);
  // The view is given its length of 3, since a plain literal would end at the NUL and attach a
  // file named "a".
  ASSERT_EQ(testsupport::AddAttachment(note, std::string_view("a\0b", 3), "data"), plat::kOK);
  char path[256];
  EXPECT_EQ(ExtractFirstAttachment(note, dir_.c_str(), path, sizeof path), kRTBadArgument);
  plat::NoteClose(note);
}

}  // namespace

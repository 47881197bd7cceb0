/*
 * Exercises the two directions of .CD file handling: writing a note's rich-text item to a file,
 * and loading a file or an in-memory image back into a note. The helpers build font records and
 * images byte by byte, and the fixture gives each test a fresh database, note, session and list of
 * files to remove. Tests of loading compare the returned status, the details in the info struct,
 * the described fault and the values left in the note. Later tables drive the image, file and pipe
 * readers over the same bytes, and the last tests count bytes copied out of files that notes still
 * refer to.
 */
#include "objects/cdfile.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/fonttable.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/notesdb.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"
#include "store/signatures.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::Records;

constexpr const char* kBody = "Body";

// A font-table record with one face per name, ids from 5.
Bytes FontRecord(const std::vector<std::string>& names) {
  // The record is zero-filled first, so the face bytes not set below, including the end of each
  // name, stay 0. The record length goes into a 16-bit field, which limits how many names can be
  // passed.
  Bytes record(kFontTableFixedSize + names.size() * kFaceSize, 0);
  plat::PutU16(record.data(), kSigFontTable);
  plat::PutU16(record.data() + 2, static_cast<uint16_t>(record.size()));
  plat::PutU16(record.data() + 4, static_cast<uint16_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    uint8_t* face = record.data() + kFontTableFixedSize + i * kFaceSize;
    // Ids follow the order of the names: {"Arial", "Courier New"} gives Arial id 5 and Courier New
    // id 6.
    face[0] = static_cast<uint8_t>(5 + i);
    // At most kFaceNameSize - 1 bytes are copied, so a long name is cut and its last byte stays
    // the terminating zero.
    std::memcpy(face + 2, names[i].data(), std::min(names[i].size(), kFaceNameSize - 1));
  }
  return record;
}

// Braced parts convert to byte vectors element by element: {1, 0} adds two bytes and {0, 0, 0, 0}
// adds four. Tests use this to splice raw, even malformed, bytes between proper records.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Data-type word 1 followed by the bytes.
Bytes CDImage(const Bytes& records) { return Concat({{1, 0}, records}); }

// The process id in the name keeps test processes that run at the same time from overwriting each
// other's files.
std::string TempPath(const std::string& name) { return "/tmp/tavlo-cdfile-" + std::to_string(getpid()) + "-" + name; }

// Turns the text into unsigned bytes so that it compares directly with the vectors the tests
// build.
Bytes ReadFile(const std::string& path) {
  const std::string text = testsupport::ReadFileBytes(path);
  return Bytes(text.begin(), text.end());
}

class CDFileTest : public ::testing::Test {
 protected:
  // The platform is reset before the database is made, so items and injected faults of an earlier
  // test do not reach this one. The session comes last because a failed note assertion ends the
  // setup here, and TearDown must cope with that state.
  void SetUp() override {
    testsupport::ResetPlatform();
    db_ = std::make_unique<testsupport::NotesDb>("cdfile/mail.nsf");
    note_ = db_->Open(db_->AddDocument());
    ASSERT_NE(0u, note_);
    session_ = std::make_unique<LSXLsiSession>();
  }
  // GoogleTest calls this even when SetUp stopped at a fatal assertion, hence the check of note_
  // against 0. The session goes before the note and the database, the reverse of the order in
  // which they were made.
  void TearDown() override {
    for (const std::string& path : files_) unlink(path.c_str());
    session_.reset();
    if (note_ != 0) plat::NoteClose(note_);
    db_.reset();
    testsupport::ResetPlatform();
  }
  // Records the path before the caller creates the file, so TearDown removes it even if an
  // assertion ends the test early. Asking for the same name twice lists it twice, which is
  // harmless because the result of unlink is ignored.
  std::string File(const std::string& name) {
    files_.push_back(TempPath(name));
    return files_.back();
  }
  // Uses EXPECT rather than ASSERT because GoogleTest's fatal assertions work only in functions
  // that return void. A failed connection therefore marks the test as failed but still hands the
  // item back to the caller.
  TavloRTItem* Connect(uint32_t note) {
    auto* item = new TavloRTItem(session_.get());
    EXPECT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    return item;
  }
  uint32_t NewNote() {
    const uint32_t note = db_->Open(db_->AddDocument());
    opened_.push_back(note);
    return note;
  }

  std::unique_ptr<testsupport::NotesDb> db_;
  std::unique_ptr<LSXLsiSession> session_;
  plat::NoteHandle note_ = 0;
  std::vector<std::string> files_;
  std::vector<uint32_t> opened_;
};

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(CDFileTest, WritesTypeWordFontsAndEveryInstanceInOrder) {
  const Bytes fonts = FontRecord({"Arial", "Courier New"});
  ASSERT_EQ(plat::kOK, testsupport::AddRaw(note_, "$Fonts", plat::kTypeRichText, fonts));
  const Records first = Records().PabDef(1).PabRef(1).Text("Hello").Par();
  const Records second = Records().Text("world", {5, 1, 2, 12});
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note_, kBody, first));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note_, kBody, second));
  TavloRTItem* item = Connect(note_);
  const std::string path = File("write.cd");

  ASSERT_EQ(kRTOk, WriteItemAsCDFile(item, path.c_str()));
  EXPECT_EQ(Concat({{1, 0}, fonts, first.Bytes(), second.Bytes()}), ReadFile(path));
}

TEST_F(CDFileTest, WritesNoFontsWhenTheNoteHasNone) {
  const Records body = Records().Text("only text").Par();
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note_, kBody, body));
  TavloRTItem* item = Connect(note_);
  const std::string path = File("nofonts.cd");

  ASSERT_EQ(kRTOk, WriteItemAsCDFile(item, path.c_str()));
  EXPECT_EQ(CDImage(body.Bytes()), ReadFile(path));
}

TEST_F(CDFileTest, RefusesFontsThatAreNotComposite) {
  ASSERT_EQ(plat::kOK, testsupport::AddText(note_, "$Fonts", "Arial"));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note_, kBody, Records().Text("x")));
  auto* item = new TavloRTItem(session_.get());
  // The status is deliberately not checked, and Connect is not used, because it would count the
  // failed connection as a test failure. The assertion below confirms what the test needs: the
  // item still knows its note.
  item->ConnectBackend(note_, kBody, 0);  // its font table does not load: the item keeps the note all the same
  ASSERT_EQ(note_, item->NoteHandle);
  const std::string path = File("textfonts.cd");

  EXPECT_EQ(kRTErrorNumberSet, WriteItemAsCDFile(item, path.c_str()));
  // The refusal must come before the file is created, so not even an empty file may be left at the
  // path.
  EXPECT_NE(0, access(path.c_str(), F_OK));
}

// The first instance is good and the second is plain text, so a writer that emitted instances as
// it met them would already have destroyed the old contents. The refusal has to be reached before
// the existing file is touched.
TEST_F(CDFileTest, RefusesAnInstanceThatIsNotRichTextAndLeavesAnOldFileAlone) {
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note_, kBody, Records().Text("rich")));
  ASSERT_EQ(plat::kOK, testsupport::AddText(note_, kBody, "plain"));
  TavloRTItem* item = Connect(note_);
  const std::string path = File("mixed.cd");
  {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fputs("old", f);
    fclose(f);
  }

  EXPECT_EQ(kRTErrorNumberSet, WriteItemAsCDFile(item, path.c_str()));
  EXPECT_EQ(20029, item->ErrorNumber);
  EXPECT_EQ("old", testsupport::ReadFileBytes(path));
}

// Separates two kinds of failure: a path in a folder that does not exist gives kRTFileOpenFailed,
// whereas a null item or an empty path is a bad argument.
TEST_F(CDFileTest, AFileThatCannotBeCreatedIsReported) {
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note_, kBody, Records().Text("x")));
  TavloRTItem* item = Connect(note_);
  EXPECT_EQ(kRTFileOpenFailed, WriteItemAsCDFile(item, "/nonexistent-folder/x.cd"));
  EXPECT_EQ(kRTBadArgument, WriteItemAsCDFile(nullptr, "/tmp/x.cd"));
  EXPECT_EQ(kRTBadArgument, WriteItemAsCDFile(item, ""));
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST_F(CDFileTest, RoundTripGivesTheSameFontsAndInstances) {
  const Bytes fonts = FontRecord({"Arial"});
  ASSERT_EQ(plat::kOK, testsupport::AddRaw(note_, "$Fonts", plat::kTypeRichText, fonts));
  Records body;
  body.PabDef(1).PabRef(1);
  for (int i = 0; i < 40; ++i) body.Text(std::string(1500, static_cast<char>('a' + i % 26))).Par();
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstances(note_, kBody, body));
  ASSERT_GT(testsupport::InstanceValues(note_, kBody).size(), 1u);
  TavloRTItem* item = Connect(note_);
  const std::string path = File("roundtrip.cd");
  ASSERT_EQ(kRTOk, WriteItemAsCDFile(item, path.c_str()));

  const uint32_t target = NewNote();
  CDFileLoad_Info info;
  ASSERT_EQ(kRTOk, LoadCDFileIntoNote(path.c_str(), target, kBody, &info));
  EXPECT_EQ(CDFileFault::None, info.Fault);
  EXPECT_EQ(1, info.HasFonts);
  EXPECT_EQ(body.Count(), info.BodyRecords);
  EXPECT_EQ(testsupport::InstanceValues(note_, kBody), testsupport::InstanceValues(target, kBody));
  EXPECT_EQ(info.Instances, testsupport::InstanceValues(target, kBody).size());
  EXPECT_EQ(Concat({{1, 0}, fonts}), testsupport::ItemValue(target, "$Fonts"));
}

TEST_F(CDFileTest, SplitsTheBodyAsTheWriteBackSplits) {
  Records body;
  // A text run has 8 bytes before its characters, so 3001 characters make a record of 3009 bytes,
  // stored as 3010 with its pad byte.
  for (int i = 0; i < 30; ++i) body.Text(std::string(3001, 'x')).Par();  // odd lengths: padded records
  CDFileLoad_Info info;
  ASSERT_EQ(kRTOk, LoadCDImageIntoNote(CDImage(body.Bytes()), note_, kBody, &info));
  EXPECT_EQ(0, info.HasFonts);
  EXPECT_EQ(body.Instances(), testsupport::InstanceValues(note_, kBody));
  EXPECT_FALSE(plat::ItemIsPresent(note_, "$Fonts"));
}

// Records start at even offsets, so an odd-length one is followed by a pad byte that the length in
// its header does not count. Here the run is 8 + 3 = 11 bytes and ends the image; with its pad
// removed the image still loads, and the stored value has the zero pad back.
TEST_F(CDFileTest, AcceptsALastRecordWithoutItsPadByte) {
  const Records body = Records().Par().Text("odd");  // the text run is 11 bytes long
  Bytes image = CDImage(body.Bytes());
  ASSERT_EQ(0, image.back());
  image.pop_back();
  ASSERT_EQ(kRTOk, LoadCDImageIntoNote(image, note_, kBody, nullptr));
  EXPECT_EQ(CDImage(body.Bytes()), testsupport::ItemValue(note_, kBody));
}

// Fonts alone still produce an item: one instance whose value is just the data-type word 1, 0,
// with no records counted. The item is thus present and empty rather than absent.
TEST_F(CDFileTest, AFileWithoutBodyRecordsGivesAnEmptyItem) {
  CDFileLoad_Info info;
  ASSERT_EQ(kRTOk, LoadCDImageIntoNote(CDImage(FontRecord({"Arial"})), note_, kBody, &info));
  EXPECT_EQ(0u, info.BodyRecords);
  EXPECT_EQ(1u, info.Instances);
  EXPECT_EQ(Bytes({1, 0}), testsupport::ItemValue(note_, kBody));
  EXPECT_TRUE(plat::ItemIsPresent(note_, "$Fonts"));
}

// Both old instances must go, not just the first: the comparison is with a one-element list, so a
// leftover or an appended value would fail it. The same holds for the fonts.
TEST_F(CDFileTest, ReplacesTheItemAndFontsOfTheNote) {
  ASSERT_EQ(plat::kOK, testsupport::AddRaw(note_, "$Fonts", plat::kTypeRichText, FontRecord({"Old"})));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note_, kBody, Records().Text("old one")));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note_, kBody, Records().Text("old two")));
  const Bytes fonts = FontRecord({"New"});
  const Records body = Records().Text("new");

  ASSERT_EQ(kRTOk, LoadCDImageIntoNote(CDImage(Concat({fonts, body.Bytes()})), note_, kBody, nullptr));
  EXPECT_EQ(std::vector<Bytes>{CDImage(body.Bytes())}, testsupport::InstanceValues(note_, kBody));
  EXPECT_EQ(std::vector<Bytes>{CDImage(fonts)}, testsupport::InstanceValues(note_, "$Fonts"));
}

TEST_F(CDFileTest, ANoteThatRefusesAnItemKeepsWhatItHad) {
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note_, kBody, Records().Text("kept")));
  Records body;
  // Twenty runs of 4008 bytes make 80160 bytes, more than one instance can take, so the load needs
  // at least a second body append for the fault to hit.
  for (int i = 0; i < 20; ++i) body.Text(std::string(4000, 'y'));
  const std::vector<Bytes> before = testsupport::InstanceValues(note_, kBody);
  const size_t items = plat::ItemCount(note_);
  // The fault is set after the old body is stored and the items are counted, so the count starts
  // with the appends of the load itself.
  plat::FailNth(plat::FaultPoint::ItemAppend, 3);  // fonts and the first instance go in, the second fails

  CDFileLoad_Info info;
  EXPECT_EQ(plat::kErrInjected,
            LoadCDImageIntoNote(CDImage(Concat({FontRecord({"F"}), body.Bytes()})), note_, kBody, &info));
  EXPECT_EQ(CDFileFault::NoteRefused, info.Fault);
  // The appends that succeeded before the failure must be undone: the old body is unchanged, the
  // number of items is the same, and the fonts that had gone in are gone again.
  EXPECT_EQ(before, testsupport::InstanceValues(note_, kBody));
  EXPECT_EQ(items, plat::ItemCount(note_));
  EXPECT_FALSE(plat::ItemIsPresent(note_, "$Fonts"));
  char text[200];
  DescribeCDFileFault(info, text, sizeof text);
  EXPECT_STREQ("the note did not take the records: Injected failure", text);
}

// Files the reader refuses: status, fault, offset, value and the line the host shows.
struct RefusedCase {
  const char* Name;
  Bytes Image;
  RTStatus Status;
  CDFileFault Fault;
  // Counted from the start of the file, with the data-type word included, so the first record is
  // at 2.
  uint32_t Offset;
  // For a file that is no .CD file this is its first word, and for a record fault the length the
  // record claims. It is 0 where there is no such word or no valid header to take a length from.
  uint32_t Value;
  const char* Line;
};

// Writes only the four header bytes, with the length as given, so a case can claim a length that
// does not match the bytes that follow.
Bytes WordRecordHeader(uint16_t signature, uint16_t length) {
  Bytes b(4);
  plat::PutU16(b.data(), signature);
  plat::PutU16(b.data() + 2, length);
  return b;
}

// Builds a record with a 16-bit signature and a 32-bit length, the length counting the header too.
// It must be at least 6, or the length field would be written past the end of the buffer.
Bytes LongRecord(uint16_t signature, uint32_t length) {
  Bytes b(length, 0);
  plat::PutU16(b.data(), signature);
  plat::PutU32(b.data() + 2, length);
  return b;
}

// The expected numbers follow from the layout. The paragraph record is 2 bytes long, so behind the
// data-type word it fills bytes 2 and 3 and the next fault lies at byte 4. In RunsPastTheEnd, 4
// header bytes and 10 letters leave 14 bytes for a claim of 40. Words are little-endian: 'P'
// (0x50) and 'K' (0x4B) read as 0x4B50.
std::vector<RefusedCase> RefusedCases() {
  const Bytes par = Records().Par().Bytes();
  return {
      {"Empty",
       {},
       kRTBadArgument,
       CDFileFault::NotCDFile,
       0,
       0,
       "not a .CD file: it is shorter than its 2-byte data-type word"},
      {"OneByte",
       {1},
       kRTBadArgument,
       CDFileFault::NotCDFile,
       0,
       0,
       "not a .CD file: it is shorter than its 2-byte data-type word"},
      {"ZipFile",
       {'P', 'K', 3, 4, 20, 0},
       kRTBadArgument,
       CDFileFault::NotCDFile,
       0,
       0x4B50,
       "not a .CD file: it begins with the word 0x4B50, not the data-type word 1"},
      {"TextFile",
       {'<', 'h', 't', 'm', 'l', '>'},
       kRTBadArgument,
       CDFileFault::NotCDFile,
       0,
       0x683C,
       "not a .CD file: it begins with the word 0x683C, not the data-type word 1"},
      {"ZeroHeader", CDImage(Concat({par, {0, 0, 0, 0}})), kRTBadArgument, CDFileFault::CorruptRecord, 4, 0,
       "corrupt .CD file: no valid record header at byte 4"},
      {"StrayByte", CDImage(Concat({par, {0x81}})), kRTBadArgument, CDFileFault::CorruptRecord, 4, 0,
       "corrupt .CD file: no valid record header at byte 4"},
      {"RunsPastTheEnd", CDImage(Concat({WordRecordHeader(0xFF85, 40), Bytes(10, 'a')})), kRTBadArgument,
       CDFileFault::CorruptRecord, 2, 40,
       "corrupt .CD file: the record at byte 2 claims 40 bytes, but only 14 bytes remain"},
      {"ShorterThanItsHeader", CDImage(Concat({par, WordRecordHeader(0xFF85, 2), {0, 0}})), kRTBadArgument,
       CDFileFault::CorruptRecord, 4, 2, "corrupt .CD file: the record at byte 4 claims 2 bytes, less than its header"},
      {"LongFormBeyondFourGigabytes", CDImage(Concat({{0x99, 0, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes(30, 0)})),
       kRTBadArgument, CDFileFault::CorruptRecord, 2, 0xFFFFFFFF,
       "corrupt .CD file: the record at byte 2 claims 4294967295 bytes, but only 36 bytes remain"},
      {"TooLongForAnItem", CDImage(LongRecord(0x0099, 65405)), kRTBadArgument, CDFileFault::RecordTooLong, 2, 65405,
       "corrupt .CD file: the record at byte 2 is 65405 bytes long, more than an item holds"},
  };
}

// The same note serves for each case in turn, so a refused image that changed the body would show
// up at once. The return value of the description is checked as well: it is the length of the line
// without its terminating zero.
TEST_F(CDFileTest, RefusesFilesThatAreNoCDFilesOrHoldCorruptRecords) {
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note_, kBody, Records().Text("before")));
  const std::vector<Bytes> before = testsupport::InstanceValues(note_, kBody);
  for (const RefusedCase& c : RefusedCases()) {
    SCOPED_TRACE(c.Name);
    CDFileLoad_Info info;
    EXPECT_EQ(c.Status, LoadCDImageIntoNote(c.Image, note_, kBody, &info));
    EXPECT_EQ(c.Fault, info.Fault);
    EXPECT_EQ(c.Offset, info.Offset);
    EXPECT_EQ(c.Value, info.Value);
    char line[300];
    EXPECT_EQ(std::strlen(c.Line), DescribeCDFileFault(info, line, sizeof line));
    EXPECT_STREQ(c.Line, line);
    EXPECT_EQ(before, testsupport::InstanceValues(note_, kBody));
  }
}

// Counterpart of the TooLongForAnItem case: 65404 bytes are taken and 65405 are refused, which
// fixes the limit from both sides.
TEST_F(CDFileTest, TheLargestRecordAnInstanceHoldsIsTaken) {
  const Bytes record = LongRecord(0x0099, 65404);
  ASSERT_EQ(kRTOk, LoadCDImageIntoNote(CDImage(record), note_, kBody, nullptr));
  EXPECT_EQ(CDImage(record), testsupport::ItemValue(note_, kBody));
}

TEST_F(CDFileTest, RefusesAFileAboveTheSizeLimit) {
  // The file is sparse and the image a mapping never touched: the size alone refuses them.
  const std::string path = File("large.cd");
  {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    // The file starts with a valid data-type word and record, so its beginning gives no reason to
    // refuse it.
    const Bytes head = CDImage(Records().Par().Bytes());
    ASSERT_EQ(head.size(), fwrite(head.data(), 1, head.size(), f));
    fclose(f);
    ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(kMaxCDFileSize) + 1));
  }
  CDFileLoad_Info info;
  EXPECT_EQ(kRTBadArgument, LoadCDFileIntoNote(path.c_str(), note_, kBody, &info));
  EXPECT_EQ(CDFileFault::TooLarge, info.Fault);
  char line[200];
  DescribeCDFileFault(info, line, sizeof line);
  EXPECT_STREQ("too large for a .CD file (more than 1073741824 bytes)", line);
  const size_t size = static_cast<size_t>(kMaxCDFileSize) + 1;
  // An anonymous mapping reads as zeros, so a reader that looked at the data-type word before the
  // size would report NotCDFile instead of TooLarge. MAP_NORESERVE avoids setting aside swap space
  // for more than a gigabyte that is never touched.
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(MAP_FAILED, mapped);
  EXPECT_EQ(kRTBadArgument,
            LoadCDImageIntoNote(std::span<const uint8_t>(static_cast<const uint8_t*>(mapped), size), note_, kBody, &info));
  munmap(mapped, size);
  EXPECT_EQ(CDFileFault::TooLarge, info.Fault);
  EXPECT_FALSE(plat::ItemIsPresent(note_, kBody));
}

// What the import writes the host reads: a body of more than 16 MiB (the largest records an instance
// holds, one per instance) loads whole from its file.
TEST_F(CDFileTest, ABodyAbove16MiBLoadsFromItsFile) {
  const Bytes record = LongRecord(0x0099, 65404);
  // Rounds up by adding one: 17 MiB is 17825792 bytes, which divided by 65404 gives 272, so 273
  // records are used and the image passes 17 MiB.
  constexpr size_t kRecords = 17u * 1024u * 1024u / 65404u + 1;
  Bytes image{1, 0};
  image.reserve(2 + kRecords * record.size());
  for (size_t i = 0; i < kRecords; ++i) image.insert(image.end(), record.begin(), record.end());
  ASSERT_GT(image.size(), 17u * 1024u * 1024u);
  const std::string path = File("body17.cd");
  {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(image.size(), fwrite(image.data(), 1, image.size(), f));
    fclose(f);
  }
  CDFileLoad_Info info;
  ASSERT_EQ(kRTOk, LoadCDFileIntoNote(path.c_str(), note_, kBody, &info));
  EXPECT_EQ(CDFileFault::None, info.Fault);
  EXPECT_EQ(image.size(), info.FileSize);
  EXPECT_EQ(kRecords, info.BodyRecords);
  EXPECT_EQ(kRecords, info.Instances);
  const std::vector<Bytes> values = testsupport::InstanceValues(note_, kBody);
  ASSERT_EQ(kRecords, values.size());
  for (const Bytes& value : values) EXPECT_EQ(CDImage(record), value);
}

TEST_F(CDFileTest, FilesThatCannotBeReadSayWhy) {
  struct Case {
    std::string Path;
    const char* Line;
  };
  const Case cases[] = {
      {"/nonexistent-folder/missing.cd", "cannot read the file: No such file or directory"},
      {"/tmp", "cannot read the file: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    CDFileLoad_Info info;
    EXPECT_EQ(kRTFileOpenFailed, LoadCDFileIntoNote(c.Path.c_str(), note_, kBody, &info));
    EXPECT_EQ(CDFileFault::CannotOpen, info.Fault);
    char line[200];
    DescribeCDFileFault(info, line, sizeof line);
    EXPECT_STREQ(c.Line, line);
  }
  // A null path, a note handle of 0 and an empty item name are each rejected as bad arguments. The
  // info pointer is null here as well, since callers may leave it out.
  EXPECT_EQ(kRTBadArgument, LoadCDFileIntoNote(nullptr, note_, kBody, nullptr));
  EXPECT_EQ(kRTBadArgument, LoadCDImageIntoNote(CDImage({}), 0, kBody, nullptr));
  EXPECT_EQ(kRTBadArgument, LoadCDImageIntoNote(CDImage({}), note_, "", nullptr));
}

// A 12-byte buffer takes 11 characters and the terminating zero, and the return value is the cut
// length rather than the full one. FileSize is set to 6 because a size below 2 belongs to the
// other wording, for files shorter than the data-type word. With no fault the text is empty.
TEST_F(CDFileTest, DescriptionsAreCutToTheBuffer) {
  CDFileLoad_Info info;
  info.Fault = CDFileFault::NotCDFile;
  info.FileSize = 6;
  info.Value = 0x4B50;
  char line[12];
  EXPECT_EQ(11u, DescribeCDFileFault(info, line, sizeof line));
  EXPECT_STREQ("not a .CD f", line);
  EXPECT_EQ(0u, DescribeCDFileFault(CDFileLoad_Info{}, line, sizeof line));
  EXPECT_STREQ("", line);
}

}  // namespace

// The host reads a file in pieces, appending items as it goes; an image is checked whole before
// anything is appended. Both must come to the same outcome on every file: status, details, items.
struct ReaderCase {
  std::string Name;
  Bytes Image;
  unsigned FailAppend = 0;  // the append that fails (0: none)
};

// A body of many records, odd lengths among them, whose bytes run well past the reader's window.
Bytes LongBody(size_t bytes) {
  Records body;
  body.PabDef(1).PabRef(1);
  // Lengths cycle through 700 to 712 and letters through the alphabet, so a record that is lost,
  // repeated or shifted at a window boundary changes the bytes compared. The loop stops at the
  // first whole pair of run and paragraph that reaches the requested size.
  for (size_t i = 0; body.Bytes().size() < bytes; ++i)
    body.Text(std::string(700 + i % 13, static_cast<char>('a' + i % 26))).Par();
  return body.Bytes();
}

// Holds no expected results: the test that uses these cases only asks that the readers agree. The
// expected outcomes of the refused images are therefore dropped here, as
// RefusesFilesThatAreNoCDFilesOrHoldCorruptRecords already checks them.
std::vector<ReaderCase> ReaderCases() {
  std::vector<ReaderCase> cases;
  for (RefusedCase& c : RefusedCases()) cases.push_back({c.Name, c.Image});
  const Bytes fonts = FontRecord({"Arial", "Courier"});
  const Bytes body = LongBody(300 * 1024);
  const Bytes small = Records().PabDef(1).PabRef(1).Text("odd").Par().Text("even").Bytes();
  cases.push_back({"FontsAndALongBody", CDImage(Concat({fonts, body}))});
  cases.push_back({"ALongBodyWithoutFonts", CDImage(body)});
  cases.push_back({"OnlyTheDataTypeWord", CDImage({})});
  cases.push_back({"OnlyFonts", CDImage(fonts)});
  cases.push_back({"FontsNotFirst", CDImage(Concat({small, fonts}))});
  cases.push_back({"TheLargestRecordsInTurn", CDImage(Concat({small, LongRecord(0x0099, 65404), small,
                                                              LongRecord(0x0099, 65404)}))});
  // Faults far behind the start: a zero header, a record longer than an instance holds (whose end
  // lies in the file), one that runs past the end, and a cut last record.
  cases.push_back({"ZeroHeaderFarIn", CDImage(Concat({body, {0, 0, 0, 0}, small}))});
  cases.push_back({"TooLongForAnItemFarIn", CDImage(Concat({body, LongRecord(0x0099, 100000), small}))});
  // The length bytes A0 86 01 00 are 100000 in little-endian order, but the 6 header bytes and
  // 70000 letters make only 70006.
  cases.push_back({"RunsPastTheEndFarIn",
                   CDImage(Concat({body, {0x99, 0, 0xA0, 0x86, 0x01, 0x00}, Bytes(70000, 'z')}))});
  // Claims beyond all the reader holds at a time: a record longer than an instance holds with a
  // file long enough behind it, and one that runs past the end.
  const Bytes claim{0x99, 0, 0x40, 0x42, 0x0F, 0x00};  // 1,000,000 bytes
  cases.push_back({"TooLongBeyondTheWindow", CDImage(Concat({small, claim, Bytes(1100000, 'z')}))});
  cases.push_back({"RunsPastTheEndBeyondTheWindow", CDImage(Concat({small, claim, Bytes(600000, 'z')}))});
  // A pad byte that is not zero: the value holds a zero there, as the write-back pads.
  Bytes oddPad = Records().Text("odd").Bytes();
  oddPad.back() = 0xAA;
  cases.push_back({"PadByteNotZero", CDImage(Concat({body, oddPad, small, body}))});
  Bytes cut = CDImage(Concat({fonts, body}));
  // The body ends with a text run of more than 700 bytes and a 2-byte paragraph, so cutting 300
  // bytes removes the paragraph and leaves the run short of its claimed length.
  cut.resize(cut.size() - 300);
  cases.push_back({"CutLastRecord", cut});
  // The note refuses an append: the first (fonts), one in the middle, the last; and a refusal
  // followed by a corrupt record, which is what is told.
  cases.push_back({"RefusesTheFonts", CDImage(Concat({fonts, body})), 1});
  cases.push_back({"RefusesAnInstance", CDImage(Concat({fonts, body})), 3});
  cases.push_back({"RefusesTheOnlyInstance", CDImage(small), 1});
  cases.push_back({"RefusesThenCorrupt", CDImage(Concat({body, body, {0, 0, 0, 0}})), 2});
  // Every prefix of a small file with fonts.
  const Bytes whole = CDImage(Concat({fonts, small}));
  // Cuts fall inside the data-type word, the font record, record headers and text, as well as
  // exactly between records, where what remains is a shorter but well-formed file.
  for (size_t n = 0; n < whole.size(); ++n)
    cases.push_back({"Prefix" + std::to_string(n), Bytes(whole.begin(), whole.begin() + static_cast<long>(n))});
  return cases;
}

TEST_F(CDFileTest, TheFileReaderAndTheImageReaderAgree) {
  for (const ReaderCase& c : ReaderCases()) {
    SCOPED_TRACE(c.Name);
    const std::string path = File("agree.cd");
    {
      FILE* f = fopen(path.c_str(), "wb");
      ASSERT_NE(nullptr, f);
      // The data pointer of an empty vector may be null, which must not be passed to fwrite.
      if (!c.Image.empty()) {
        ASSERT_EQ(c.Image.size(), fwrite(c.Image.data(), 1, c.Image.size(), f));
      }
      fclose(f);
    }
    // The image; the file, mapped; the same bytes through a pipe, read through the window.
    const std::string fifo = File("agree.fifo");
    // mkfifo fails if the path already exists, so anything left there is removed first.
    unlink(fifo.c_str());
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    constexpr int kReaders = 3;
    uint32_t notes[kReaders];
    CDFileLoad_Info infos[kReaders];
    RTStatus statuses[kReaders];
    for (int reader = 0; reader < kReaders; ++reader) {
      notes[reader] = NewNote();
      // Each reader gets its own note with old fonts and an old body, so the comparison also
      // covers what is replaced on success and what is kept on failure.
      ASSERT_EQ(plat::kOK, testsupport::AddRaw(notes[reader], "$Fonts", plat::kTypeRichText, FontRecord({"Old"})));
      ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(notes[reader], kBody, Records().Text("old")));
      std::thread writer;
      // Opening a pipe for writing blocks until someone opens it for reading, so the writer needs
      // its own thread while the load runs on this one.
      if (reader == 2)
        writer = std::thread([&] {
          FILE* f = fopen(fifo.c_str(), "wb");
          if (f == nullptr) return;
          if (!c.Image.empty()) fwrite(c.Image.data(), 1, c.Image.size(), f);
          fclose(f);
        });
      // Set separately for each reader, and only after the old items are in, so that the same
      // append of the load fails each time.
      if (c.FailAppend != 0) plat::FailNth(plat::FaultPoint::ItemAppend, c.FailAppend);
      statuses[reader] = reader == 0 ? LoadCDImageIntoNote(c.Image, notes[reader], kBody, &infos[reader])
                                     : LoadCDFileIntoNote((reader == 1 ? path : fifo).c_str(), notes[reader], kBody,
                                                          &infos[reader]);
      // A load that stops early may not reach the append chosen to fail. Clearing the fault keeps
      // it from striking while the next reader's note is prepared.
      plat::ClearFaults();
      // A std::thread that is still joinable when destroyed ends the process, so the writer is
      // joined within the same round.
      if (writer.joinable()) writer.join();
    }
    for (int reader = 1; reader < kReaders; ++reader) {
      SCOPED_TRACE(reader == 1 ? "mapped" : "through a pipe");
      EXPECT_EQ(statuses[0], statuses[reader]);
      EXPECT_EQ(infos[0].Fault, infos[reader].Fault);
      EXPECT_EQ(infos[0].SystemError, infos[reader].SystemError);
      EXPECT_EQ(infos[0].Offset, infos[reader].Offset);
      EXPECT_EQ(infos[0].Value, infos[reader].Value);
      // A pipe cannot be asked for its size beforehand, yet the size reported must match that of
      // the image.
      EXPECT_EQ(infos[0].FileSize, infos[reader].FileSize);
      EXPECT_EQ(infos[0].HostStatus, infos[reader].HostStatus);
      EXPECT_EQ(infos[0].HasFonts, infos[reader].HasFonts);
      EXPECT_EQ(infos[0].BodyRecords, infos[reader].BodyRecords);
      EXPECT_EQ(infos[0].Instances, infos[reader].Instances);
      EXPECT_EQ(testsupport::InstanceValues(notes[0], kBody), testsupport::InstanceValues(notes[reader], kBody));
      EXPECT_EQ(testsupport::InstanceValues(notes[0], "$Fonts"), testsupport::InstanceValues(notes[reader], "$Fonts"));
      EXPECT_EQ(plat::ItemCount(notes[0]), plat::ItemCount(notes[reader]));
    }
    unlink(path.c_str());
    unlink(fifo.c_str());
  }
}

// A body loaded from its file is read where it lies: no answer copies the file into the note, and a
// change written back gives the bytes it gives on a body copied into the note.
TEST_F(CDFileTest, AFileIsReadWhereItLiesAndWritesBackAsACopyDoes) {
  Bytes oddPad = Records().Text("odd").Bytes();
  oddPad.back() = 0xAA;  // this instance is copied, the others are read in place
  const Bytes image = CDImage(Concat({FontRecord({"Arial"}), LongBody(200 * 1024), oddPad, LongBody(100 * 1024)}));
  const std::string path = File("inplace.cd");
  {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(image.size(), fwrite(image.data(), 1, image.size(), f));
    fclose(f);
  }
  struct Case {
    const char* Definition;
    bool Remove;  // else GetText
  };
  const Case cases[] = {{"Text 1", false}, {"Text *", false}, {"Paragraph 2", false}, {"Text 2", true},
                        {"Paragraph *", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    std::string answers[2];
    Bytes written[2];
    // Round 0 loads the image from memory and round 1 the file with the same bytes. The first
    // serves as the reference for the second.
    for (int mapped = 0; mapped < 2; ++mapped) {
      const uint32_t note = NewNote();
      // Taken before the load, so the check further down covers the load and the connection as
      // well as the reading of the text.
      const uint64_t copiedBefore = plat::SharedBytesCopied();
      ASSERT_EQ(kRTOk, mapped != 0 ? LoadCDFileIntoNote(path.c_str(), note, kBody, nullptr)
                                   : LoadCDImageIntoNote(image, note, kBody, nullptr));
      TavloRTItem* item = Connect(note);
      std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk(c.Definition));
      ASSERT_NE(nullptr, chunk);
      if (c.Remove) {
        ASSERT_EQ(kRTOk, chunk->Remove());
        ASSERT_EQ(kRTOk, item->Save());
        const std::string out = File("inplace-out.cd");
        ASSERT_EQ(kRTOk, WriteItemAsCDFile(item, out.c_str()));
        written[mapped] = ReadFile(out);
      } else {
        // The length comes back as a 16-bit number, so 65536 bytes are room enough for the longest
        // answer and a terminating zero.
        std::vector<char> text(65536);
        const uint16_t length = chunk->GetText(nullptr, text.data(), text.size(), 1, "");
        answers[mapped].assign(text.data(), length);
        // Nothing of the file was copied into the note to answer.
        EXPECT_EQ(copiedBefore, plat::SharedBytesCopied());
      }
    }
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(written[0], written[1]);
    if (c.Remove) {
      // Guards against two equal but meaningless results: the output must hold more than the
      // data-type word, and it must be shorter than the input, which shows that something was
      // removed.
      EXPECT_GT(written[0].size(), 2u);
      EXPECT_LT(written[0].size(), image.size());
    } else {
      EXPECT_FALSE(answers[0].empty());
    }
  }
}

// Writing a body over the file that another note's values refer to leaves that note's body whole:
// its values are copied into it before the file changes.
TEST_F(CDFileTest, WritingOverAMappedFileKeepsTheNotesThatReadIt) {
  const Bytes image = CDImage(Concat({FontRecord({"Arial"}), LongBody(200 * 1024)}));
  const std::string path = File("overwritten.cd");
  {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(image.size(), fwrite(image.data(), 1, image.size(), f));
    fclose(f);
  }
  const uint32_t reader = NewNote();
  const uint32_t writer = NewNote();
  ASSERT_EQ(kRTOk, LoadCDFileIntoNote(path.c_str(), reader, kBody, nullptr));
  ASSERT_EQ(kRTOk, LoadCDFileIntoNote(path.c_str(), writer, kBody, nullptr));
  const std::vector<Bytes> before = testsupport::InstanceValues(reader, kBody);
  ASSERT_GT(before.size(), 2u);
  // A third note on the same file shows that the values of more than one other note are preserved,
  // not just those of the first one found.
  const uint32_t copy = NewNote();
  ASSERT_EQ(kRTOk, LoadCDFileIntoNote(path.c_str(), copy, kBody, nullptr));
  const uint64_t copiedBefore = plat::SharedBytesCopied();

  TavloRTItem* item = Connect(writer);
  // Removing many paragraphs makes the new file much shorter. Pages of a mapping that lie past the
  // new end of its file can no longer be read, so values still pointing there would be lost, not
  // merely changed.
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Paragraph 2-40"));
  ASSERT_NE(nullptr, chunk);
  ASSERT_EQ(kRTOk, chunk->Remove());
  ASSERT_EQ(kRTOk, item->Save());
  ASSERT_EQ(kRTOk, WriteItemAsCDFile(item, path.c_str()));
  ASSERT_LT(ReadFile(path).size(), image.size());

  // The counter shows that the old bodies survived because they were copied, and the comparisons
  // below show that the copies hold the bytes from before the write.
  EXPECT_GT(plat::SharedBytesCopied(), copiedBefore);
  EXPECT_EQ(before, testsupport::InstanceValues(reader, kBody));
  EXPECT_EQ(before, testsupport::InstanceValues(copy, kBody));
  // A file written elsewhere copies nothing.
  const uint64_t copiedAfter = plat::SharedBytesCopied();
  const uint32_t again = NewNote();
  ASSERT_EQ(kRTOk, LoadCDFileIntoNote(path.c_str(), again, kBody, nullptr));
  ASSERT_EQ(kRTOk, WriteItemAsCDFile(Connect(again), File("elsewhere.cd").c_str()));
  EXPECT_EQ(copiedAfter, plat::SharedBytesCopied());
}

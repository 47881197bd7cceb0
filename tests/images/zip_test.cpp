// Zip archives in memory: archives the wrapper writes are read back by Python's zipfile and checked by
// `unzip -t`; archives Python writes (with extra fields in the central directory, which minizip steps
// over with a relative seek) are listed, read, copied around "content.xml" and extracted; the memory
// file functions grow and seek as minizip needs; hostile entry names never leave the target folder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "images/images.h"
#include "store/session.h"
#include "store/pool.h"
#include "platform/minizip.h"
#include "platform/notesdb.h"
#include "support/notes_fixture.h"

using namespace imagetest;

namespace {

// Fixture with one session and one zeroed archive. SetUp ties the archive to the session before
// the test body runs, and TearDown releases it even when a fatal assertion has ended the body
// early. Archives that a test builds in local variables are not covered by this, so the test has
// to release them.
class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override { archive_.Session = &session_; }
  void TearDown() override { ReleaseZipArchive(&archive_); }

  // Loads an archive file and opens its reader.
  void OpenFile(ZipArchive* a, const std::string& path) {
    // A fatal assertion needs a function that returns void, so the helper hands its result back
    // through the archive. Loading has to come first, because the reader is opened over the bytes
    // already held in the archive.
    ASSERT_EQ(LoadZipFromFile(a, path.c_str()), 0);
    ASSERT_EQ(OpenZipReader(a), 0);
  }

  // Writes a zip with Python; entries "name=text", and extra fields in the central directory.
  std::string PythonZip(const std::string& name, const std::string& entries) {
    // Each text is repeated fifty times, so "styles.xml=s" becomes an entry of 50 bytes, all 's';
    // the tests compare against that length. The file stays on disk and the caller removes it.
    const std::string path = TempPath(name);
    // The extra field has to be well formed: its length bytes 04 00 match the four bytes "abcd"
    // behind them. The fixed date keeps the entry headers the same from run to run.
    const CommandResult r = RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for spec in sys.argv[2].split(';'):
        n, _, text = spec.partition('=')
        info = zipfile.ZipInfo(n, (2020, 5, 17, 10, 30, 0))
        info.extra = b'\xfe\xca\x04\x00abcd'
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, text * 50)
)", {path, entries});
    // Not fatal, because gtest allows a fatal assertion only in a function returning void. The
    // path comes back even when the script failed, and the load after it then reports the failure
    // again.
    EXPECT_EQ(r.Exit, 0) << r.Output;
    return path;
  }

  // The archive keeps a pointer to the session, so the session is declared first and outlives it.
  LSXLsiSession session_;
  ZipArchive archive_{};
};

// Follows the Next links, so the result also fixes the order of the entries, and a null list gives
// an empty vector.
std::vector<std::string> Names(const ZipEntry_Info* e) {
  std::vector<std::string> names;
  for (; e != nullptr; e = e->Next) names.emplace_back(e->Name);
  return names;
}

// Covers a folder entry, a deflated entry written in pieces and a stored entry. Two independent
// readers then check the result, so an error shared by the wrapper's own writer and reader cannot
// hide.
TEST_F(ZipTest, WrittenArchiveIsReadByPythonAndUnzip) {
  ASSERT_EQ(CreateZipInMemory(&archive_, 0), 0);
  std::string big(70000, 'x');
  // The letters repeat with a period of 26, since 7919 leaves 15 when divided by 26 and 15 shares
  // no factor with 26. The second piece, from index 30000, therefore begins with 's' and the first
  // with 'a', so swapped or lost pieces change the content.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919) % 26);
  // The three flags at the end say whether this call begins the entry, whether it ends it, and
  // whether the bytes are stored without compression. A folder is an empty entry whose name ends
  // in a slash, begun and ended in one call.
  ASSERT_EQ(AddZipEntry(&archive_, "docs/", "", 0, true, true, false), 0);
  // Written in two pieces into one deflated entry, then a stored one.
  ASSERT_EQ(AddZipEntry(&archive_, "docs/big.txt", big.data(), 30000, true, false, false), 0);
  ASSERT_EQ(AddZipEntry(&archive_, "docs/big.txt", big.data() + 30000, 40000, false, true, false), 0);
  ASSERT_EQ(AddZipEntry(&archive_, "plain.txt", "stored bytes", 12, true, true, true), 0);
  // The central directory is written on closing, so the buffer is a complete archive only after
  // this call.
  ASSERT_EQ(CloseZipWriter(&archive_), 0);
  // The two calls for docs/big.txt leave a single entry in the list, in the place where the name
  // first came up.
  EXPECT_EQ(Names(archive_.Entries), (std::vector<std::string>{"docs/", "docs/big.txt", "plain.txt"}));
  // Entries are numbered from 1 in the order they were added, and the continued entry takes no
  // second number.
  EXPECT_EQ(archive_.Entries->Next->Next->Sequence, 3);
  // Compared for equality, not as a mask: a written entry carries no further flag, such as the one
  // for held data.
  EXPECT_EQ(archive_.Entries->Flags, kZipEntryRegistered);

  const std::string path = TempPath("written.zip");
  ASSERT_EQ(SaveZipToFile(&archive_, path.c_str()), 0);
  // The -t switch makes unzip inflate each entry and compare its checksum; a non-zero exit means a
  // damaged archive.
  const CommandResult test = RunCommand("unzip -t '" + path + "'");
  EXPECT_EQ(test.Exit, 0) << test.Output;
  const std::string expected = TempPath("big.bin");
  WriteFile(expected, big);
  const CommandResult py = RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    big = open(sys.argv[2], 'rb').read()
    for i in z.infolist():
        data = z.read(i)
        print(i.filename, i.compress_type, i.file_size, data == big or data.decode())
)", {path, expected});
  EXPECT_EQ(py.Exit, 0) << py.Output;
  // The columns are name, method (8 deflated, 0 stored), size, and either True for the big text or
  // the decoded content. The blank after "docs/ 8 0" is the separator in front of the folder's
  // empty content.
  EXPECT_EQ(py.Output, "docs/ 8 0 \ndocs/big.txt 8 70000 True\nplain.txt 0 12 stored bytes\n");
  std::remove(expected.c_str());
  std::remove(path.c_str());
}

// Whether a library whose name holds the text is mapped into this process.
bool Mapped(const char* name) {
  // On Linux this file lists each mapping of the process with the path behind it, so searching the
  // lines for part of a name finds a shared library wherever it is installed.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

// The zip library and zlib are no part of the process until an archive is made or opened (ctest runs
// each test in a process of its own); the first archive brings them in, and they serve it.
TEST_F(ZipTest, TheFirstArchiveBringsTheLibraryIn) {
  // Asks only that both views agree, not that the library is absent. If an earlier test in the
  // same process has loaded it already, both sides are true and the check still holds.
  EXPECT_EQ(Mapped("libminizip"), plat::MinizipLoaded());
  EXPECT_TRUE(Mapped("libtavlo_platform"));  // the maps are read
  ASSERT_EQ(CreateZipInMemory(&archive_, 0), 0);
  EXPECT_TRUE(plat::MinizipLoaded());
  EXPECT_TRUE(Mapped("libminizip"));
  EXPECT_TRUE(Mapped("libz"));
  ASSERT_EQ(AddZipEntry(&archive_, "a.txt", "hello", 5, true, true, false), 0);
  ASSERT_EQ(CloseZipWriter(&archive_), 0);
  // The reader opens straight over the buffer the writer has just closed; saving and loading again
  // is not needed.
  ASSERT_EQ(OpenZipReader(&archive_), 0);
  ZipEntry_Info* list = ListZipEntries(&archive_);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Names(list), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(LocateAndReadZipEntry(&archive_, list, false), 0);
  // DataSize counts the content alone, without the zero byte that follows it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list->Data), list->DataSize), "hello");
  FreeZipEntryList(list);
  EXPECT_EQ(plat::Minizip(), plat::Minizip());  // looked up once
}

TEST_F(ZipTest, SaveRefusesWhatCannotBeWritten) {
  // The archive has a session but was never created or loaded, so there is nothing to save.
  EXPECT_EQ(SaveZipToFile(&archive_, TempPath("none.zip").c_str()), kRTErrorNumberSet);  // no buffer
  ASSERT_EQ(CreateZipInMemory(&archive_, 0), 0);
  ASSERT_EQ(AddZipEntry(&archive_, "a", "1", 1, true, true, false), 0);
  ASSERT_EQ(CloseZipWriter(&archive_), 0);
  // The archive is complete here, so the refusal can come only from the folder that does not
  // exist.
  EXPECT_EQ(SaveZipToFile(&archive_, "/nonexistent-dir/x.zip"), kRTErrorNumberSet);
  EXPECT_EQ(SaveZipToFile(&archive_, nullptr), kRTErrorNumberSet);
  EXPECT_EQ(AddZipEntry(&archive_, nullptr, "1", 1, true, true, false), kZipFailed);  // writer closed
}

// Calls the memory file functions directly, without minizip in between, so that growth and seek
// limits can be checked to the byte.
TEST_F(ZipTest, MemoryFileGrowsByHalfAndSeeksOnlyWithinTheData) {
  ASSERT_EQ(CreateZipInMemory(&archive_, 0), 0);
  ASSERT_EQ(CloseZipWriter(&archive_), 0);  // an empty archive: 22 bytes of end record
  zlib_filefunc_def f;
  FillMemoryFileFunctions(&f);
  // The table leaves the opaque pointer empty. Here the archive is passed in its place on each
  // call, and the buffer serves as the stream handle.
  EXPECT_EQ(f.opaque, nullptr);
  // Size and Cursor go back to the start while the block and its Capacity stay, so the next write
  // starts from the capacity the writer left behind.
  archive_.Size = 0;
  archive_.Cursor = archive_.Buffer;
  std::string bytes(20000, 'q');
  EXPECT_EQ(f.zwrite_file(&archive_, archive_.Buffer, bytes.data(), bytes.size()), 20000u);
  // 24576 is 16384 and half of it again, which is enough for 20000 bytes.
  EXPECT_EQ(archive_.Capacity, 24576u);
  EXPECT_EQ(archive_.Size, 20000u);
  // A write far past the half grows to what it needs.
  std::string more(40000, 'r');
  // The buffer pointer is read from the archive afresh for each call, so the test also holds when
  // growing has moved the block.
  EXPECT_EQ(f.zwrite_file(&archive_, archive_.Buffer, more.data(), more.size()), 40000u);
  // Half as much again would give 36864, too little for the 60000 bytes now needed. The new
  // capacity is the old one plus that need, 84576.
  EXPECT_EQ(archive_.Capacity, 24576u + 60000u);

  // The cases run in order and each starts where the one before left the cursor: 100, then 50
  // further to 150, then back to 0. A refused seek returns -1 and leaves the position alone, so
  // the last three rows all stay at 59990. The end itself, 60000, is a valid position; 60001 is
  // not, nor is an unknown origin.
  struct SeekCase {
    int Origin;
    long Offset;
    long Result;
    long Position;
  } cases[] = {
      {ZLIB_FILEFUNC_SEEK_SET, 100, 0, 100},   {ZLIB_FILEFUNC_SEEK_CUR, 50, 0, 150},
      {ZLIB_FILEFUNC_SEEK_CUR, -150, 0, 0},    {ZLIB_FILEFUNC_SEEK_CUR, -1, -1, 0},
      {ZLIB_FILEFUNC_SEEK_END, 0, 0, 60000},   {ZLIB_FILEFUNC_SEEK_END, -10, 0, 59990},
      {ZLIB_FILEFUNC_SEEK_END, 1, -1, 59990},  {ZLIB_FILEFUNC_SEEK_SET, 60001, -1, 59990},
      {7, 0, -1, 59990},
  };
  for (const SeekCase& c : cases) {
    archive_.Error = 5;
    // minizip's seek callback takes an unsigned offset, so -150 arrives as a very large number.
    // The function has to read it as signed again, or steps backwards would be refused.
    EXPECT_EQ(f.zseek_file(&archive_, archive_.Buffer, static_cast<uLong>(c.Offset), c.Origin), c.Result)
        << c.Origin << " " << c.Offset;
    EXPECT_EQ(f.ztell_file(&archive_, archive_.Buffer), c.Position) << c.Origin << " " << c.Offset;
    EXPECT_EQ(archive_.Size, 60000u);  // a seek never changes the size
  }
  // A read needs the whole request inside the data.
  char buf[20];
  ASSERT_EQ(f.zseek_file(&archive_, archive_.Buffer, 59990, ZLIB_FILEFUNC_SEEK_SET), 0);
  // Ten bytes are left at 59990. Asking for eleven gives 0 instead of a short read and does not
  // move the cursor, or the read of ten below would fail.
  EXPECT_EQ(f.zread_file(&archive_, archive_.Buffer, buf, 11), 0u);
  EXPECT_EQ(f.zread_file(&archive_, archive_.Buffer, buf, 10), 10u);
  EXPECT_EQ(std::string(buf, 10), std::string(10, 'r'));
  EXPECT_EQ(f.zclose_file(&archive_, archive_.Buffer), 0);
  // Closing puts the cursor back to the start, while the archive and its bytes stay usable.
  EXPECT_EQ(f.ztell_file(&archive_, archive_.Buffer), 0);
  ZipArchive empty{};
  // An archive without a buffer cannot be opened as a file.
  EXPECT_EQ(f.zopen_file(&empty, "x", 0), nullptr);
}

TEST_F(ZipTest, PythonArchiveWithExtraFieldsIsListedAndRead) {
  const std::string path = PythonZip("extra.zip", "mimetype=m;content.xml=c;styles.xml=s;sub/deep.txt=d");
  OpenFile(&archive_, path);
  // Loading from disk also fills the archive's two times, which the attachment test later compares
  // with exact values.
  EXPECT_FALSE(plat::TimeDateIsEmpty(archive_.Modified));
  EXPECT_FALSE(plat::TimeDateIsEmpty(archive_.Created));
  // This list belongs to the caller and is freed with FreeZipEntryList; it is separate from the
  // archive's own Entries.
  ZipEntry_Info* list = ListZipEntries(&archive_);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"mimetype", "content.xml", "styles.xml", "sub/deep.txt"}));
  for (ZipEntry_Info* e = list; e != nullptr; e = e->Next) {
    EXPECT_EQ(e->Flags, kZipEntryListed);
    // Only registered entries are numbered, from 1 upwards; listed ones keep 0.
    EXPECT_EQ(e->Sequence, 0);
  }
  ZipEntry_Info* styles = list->Next->Next;
  ASSERT_EQ(LocateAndReadZipEntry(&archive_, styles, false), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(styles->Data), styles->DataSize), std::string(50, 's'));
  // One zero byte follows the content, so it can also be used as a C string.
  EXPECT_EQ(styles->Data[styles->DataSize], 0);
  EXPECT_TRUE(styles->Flags & kZipEntryHasData);
  // Read again: refused without overwrite, replaced with it.
  EXPECT_EQ(LocateAndReadZipEntry(&archive_, styles, false), 1);
  EXPECT_EQ(LocateAndReadZipEntry(&archive_, styles, true), 0);
  EXPECT_EQ(styles->DataSize, 50u);
  // Names are located without regard to case; an unknown name is 2.
  ZipEntry_Info upper;
  // This entry belongs to no list. Its name comes from the session's pool and has to be given back
  // separately at the end of the test.
  InitZipEntry(&upper, &session_, "MIMETYPE");
  EXPECT_EQ(LocateAndReadZipEntry(&archive_, &upper, false), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(GetZipEntryData(&upper)), upper.DataSize), std::string(50, 'm'));
  ZipEntry_Info missing;
  InitZipEntry(&missing, &session_, "absent.txt");
  EXPECT_EQ(LocateAndReadZipEntry(&archive_, &missing, false), 2);
  EXPECT_EQ(CloseZipReader(&archive_), 0);
  EXPECT_EQ(archive_.Reader, nullptr);
  // Data and name are freed separately, and the data goes first. The entry called missing was
  // never filled, so only its name is given back.
  ClearZipEntryData(&upper);
  FreePoolMemory(&session_, upper.Name);
  FreePoolMemory(&session_, missing.Name);
  FreeZipEntryList(list);
  std::remove(path.c_str());
}

// Mode 1 copies the entries in front of content.xml and mode 0 those behind it. content.xml itself
// is left out both times, so a caller can write a new one between the two copies.
TEST_F(ZipTest, CopyGoesAroundContentXml) {
  const std::string path = PythonZip("odf.zip", "mimetype=m;content.xml=c;styles.xml=s");
  struct CopyCase {
    int Mode;
    std::vector<std::string> Copied;
  } cases[] = {{1, {"mimetype"}}, {0, {"styles.xml"}}};
  for (const CopyCase& c : cases) {
    // Source and target are made anew for each mode, so the entries of the first copy cannot show
    // up in the second.
    ZipArchive source{};
    source.Session = &session_;
    OpenFile(&source, path);
    ZipArchive target{};
    target.Session = &session_;
    ASSERT_EQ(CreateZipInMemory(&target, 0), 0);
    EXPECT_EQ(CopyZipEntries(&source, &target, c.Mode), 0);
    EXPECT_EQ(Names(target.Entries), c.Copied);
    ASSERT_EQ(CloseZipWriter(&target), 0);
    const std::string out = TempPath("copy.zip");
    ASSERT_EQ(SaveZipToFile(&target, out.c_str()), 0);
    const CommandResult py = RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist(): print(i.filename, z.read(i).decode())
)", {out});
    // In these archives the letter of the text is the first letter of the name, so "mimetype" is
    // followed by fifty times 'm' and "styles.xml" by fifty times 's'.
    EXPECT_EQ(py.Output, c.Copied[0] + " " + std::string(50, c.Copied[0][0]) + "\n");
    ReleaseZipArchive(&target);
    ReleaseZipArchive(&source);
    std::remove(out.c_str());
  }
  std::remove(path.c_str());
}

TEST_F(ZipTest, AddingToAnArchiveKeepsItsEntries) {
  ASSERT_EQ(CreateZipInMemory(&archive_, 0), 0);
  ASSERT_EQ(AddZipEntry(&archive_, "one.txt", "first", 5, true, true, false), 0);
  ASSERT_EQ(CloseZipWriter(&archive_), 0);
  // With 2 the archive already in the buffer is continued; 0 starts a new one. The writer has to
  // be closed before it is opened again this way.
  ASSERT_EQ(CreateZipInMemory(&archive_, 2), 0);
  ASSERT_EQ(AddZipEntry(&archive_, "two.txt", "second", 6, true, true, false), 0);
  ASSERT_EQ(CloseZipWriter(&archive_), 0);
  const std::string out = TempPath("append.zip");
  ASSERT_EQ(SaveZipToFile(&archive_, out.c_str()), 0);
  const CommandResult py = RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(','.join(z.read(n).decode() for n in z.namelist()))
)", {out});
  // Python's namelist follows the central directory, so this shows that the old entry is still
  // there and still comes first.
  EXPECT_EQ(py.Output, "first,second\n");
  std::remove(out.c_str());
}

TEST_F(ZipTest, ExtractWritesFoldersAndFilesAndRefusesHostileNames) {
  const std::string dir = TempPath("out/");
  // Clears what an interrupted earlier run may have left, since the folder is made anew in the
  // next line.
  RunCommand("rm -rf '" + dir + "'");
  // The folder is created under its name without the trailing slash, while extraction is given the
  // name with it.
  ASSERT_EQ(MakeDirectory(dir.substr(0, dir.size() - 1).c_str()), 0);
  ASSERT_EQ(CreateZipInMemory(&archive_, 0), 0);
  ASSERT_EQ(AddZipEntry(&archive_, "docs/", "", 0, true, true, false), 0);
  ASSERT_EQ(AddZipEntry(&archive_, "docs/a.txt", "alpha", 5, true, true, false), 0);
  ASSERT_EQ(CloseZipWriter(&archive_), 0);
  ASSERT_EQ(OpenZipReader(&archive_), 0);
  EXPECT_EQ(ExtractZipToFolder(&archive_, false, dir.c_str()), 0);
  EXPECT_EQ(ReadFile(dir + "docs/a.txt"), "alpha");
  // An entry of the list that the archive does not hold ends the walk with 2.
  ASSERT_EQ(RegisterZipEntry(&archive_, "a.txt", nullptr, 0), 0);
  EXPECT_EQ(ExtractZipToFolder(&archive_, true, dir.c_str()), 2);
  CloseZipReader(&archive_);
  // TearDown releases this archive a second time, so releasing has to be harmless on one already
  // released.
  ReleaseZipArchive(&archive_);

  // Hostile names, as another writer may put them into an archive.
  const char* hostile[] = {"../escape.txt", "/tmp/abs.txt", "c:evil.txt", "a/../../up.txt", "back\\slash.txt"};
  for (const char* name : hostile) {
    ZipArchive a{};
    a.Session = &session_;
    // Each name gets an archive of its own, so one refusal cannot cover for another. The writer
    // accepts these names as they are; the check belongs to extraction.
    ASSERT_EQ(CreateZipInMemory(&a, 0), 0);
    ASSERT_EQ(AddZipEntry(&a, name, "bad", 3, true, true, false), 0);
    ASSERT_EQ(CloseZipWriter(&a), 0);
    ASSERT_EQ(OpenZipReader(&a), 0);
    // The target is one level below the test folder, so "../escape.txt" and "a/../../up.txt" would
    // both land in the test folder itself, where the checks below look for them.
    EXPECT_EQ(ExtractZipToFolder(&a, false, (dir + "docs/").c_str()), 1) << name;
    ReleaseZipArchive(&a);
  }
  EXPECT_FALSE(FileExists(TempPath("out/escape.txt")));
  EXPECT_FALSE(FileExists(dir + "up.txt"));
  RunCommand("rm -rf '" + dir + "'");
}

TEST_F(ZipTest, RegisterReusesAnEntryThatDiffersOnlyInCase) {
  ASSERT_EQ(RegisterZipEntry(&archive_, "Readme.TXT", "hello", 5), 0);
  ASSERT_EQ(RegisterZipEntry(&archive_, "other", nullptr, 0), 0);
  ASSERT_EQ(RegisterZipEntry(&archive_, "README.txt", nullptr, 0), 0);
  // The second spelling finds the first entry. The entry keeps its original name and place.
  EXPECT_EQ(Names(archive_.Entries), (std::vector<std::string>{"Readme.TXT", "other"}));
  EXPECT_EQ(archive_.Entries->Flags, kZipEntryRegistered);
  // Numbers follow the order of first registration, so "other" is the second entry.
  EXPECT_EQ(archive_.Entries->Next->Sequence, 2);
  EXPECT_EQ(RegisterZipEntry(nullptr, "x", nullptr, 0), kZipFailed);
}

TEST_F(ZipTest, EntryDataGrowsAndClears) {
  ZipEntry_Info e;
  InitZipEntry(&e, &session_, "e");
  SetZipEntryData(&e, "abc", 3);
  SetZipEntryData(&e, "zzzz", 4);  // data already set: unchanged
  // Built without a length, so this also checks the terminating zero. The second set call must not
  // replace data already there.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e.Data)), "abc");
  EXPECT_EQ(e.TextCursor, e.Data);
  ASSERT_TRUE(GrowZipEntryData(&e, 10));
  // The capacity grows by the amount asked for: 3 bytes plus 10.
  EXPECT_EQ(e.DataCapacity, 13u);
  // Growing moves the cursor behind the existing text, so the next write is added to "abc" and
  // does not overwrite it.
  EXPECT_EQ(e.TextCursor, e.Data + 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e.Data)), "abc");
  // 13 plus 0xFFFFFFF0 is 4294967293, close to the top of 32 bits. The growth is refused and the
  // old block keeps its capacity.
  EXPECT_FALSE(GrowZipEntryData(&e, 0xFFFFFFF0u));
  EXPECT_EQ(e.DataCapacity, 13u);
  ClearZipEntryData(&e);
  EXPECT_EQ(e.Data, nullptr);
  EXPECT_EQ(e.DataSize + e.DataCapacity, 0u);
  FreePoolMemory(&session_, e.Name);
}

TEST_F(ZipTest, LoadsFromMemoryAndFromAnAttachment) {
  // A null pointer and a length of zero are each refused, even when the other argument is usable.
  EXPECT_EQ(LoadZipFromMemory(&archive_, nullptr, 3), kRTErrorNumberSet);
  EXPECT_EQ(LoadZipFromMemory(&archive_, "x", 0), kRTErrorNumberSet);
  EXPECT_EQ(LoadZipFromFile(&archive_, TempPath("absent.zip").c_str()), kRTErrorNumberSet);
  const std::string path = PythonZip("att.zip", "only.txt=o");
  const std::string bytes = ReadFile(path);
  ASSERT_EQ(LoadZipFromMemory(&archive_, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  EXPECT_EQ(archive_.Size, bytes.size());
  ReleaseZipArchive(&archive_);

  testsupport::NotesDb db;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(db.Handle(), &note), 0);
  plat::TimeDate created{}, modified{};
  // The two times differ, so created and modified cannot be swapped unnoticed.
  ASSERT_EQ(plat::TimeDateFromTime(1000000000, &created), 0);
  ASSERT_EQ(plat::TimeDateFromTime(1100000000, &modified), 0);
  ASSERT_EQ(plat::AttachBytes(note, "Archive.ZIP", bytes.data(), static_cast<uint32_t>(bytes.size()), created,
                              modified),
            0);
  EXPECT_EQ(LoadZipFromAttachment(&archive_, note, "other.zip"), 546);
  // The attachment was stored as "Archive.ZIP"; the lookup ignores case. Its bytes and both of its
  // times go into the archive.
  ASSERT_EQ(LoadZipFromAttachment(&archive_, note, "archive.zip"), 0);
  EXPECT_EQ(archive_.Size, bytes.size());
  EXPECT_EQ(plat::CompareTimeDate(archive_.Created, created), 0);
  EXPECT_EQ(plat::CompareTimeDate(archive_.Modified, modified), 0);
  ASSERT_EQ(OpenZipReader(&archive_), 0);
  ZipEntry_Info* list = ListZipEntries(&archive_);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(LocateAndReadZipEntry(&archive_, list, false), 0);
  EXPECT_EQ(list->DataSize, 50u);
  FreeZipEntryList(list);
  plat::NoteClose(note);
  std::remove(path.c_str());
}

TEST(ZipFiles, DosTimeSetsTheModificationTime) {
  const std::string path = TempPath("dostime.txt");
  WriteFile(path, "t");
  // 2020-05-17 10:30:00 local time.
  const uint32_t dos = (static_cast<uint32_t>(((2020 - 1980) << 9) | (5 << 5) | 17) << 16) | ((10 << 11) | (30 << 5));
  // The date sits in the upper 16 bits, with the year counted from 1980, and the time in the lower
  // 16. This moment gives 0x50B1 and 0x53C0, together 0x50B153C0.
  ASSERT_EQ(SetFileTimeFromDos(path.c_str(), dos), 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  struct tm local {};
  // DOS times carry no zone and mean local time, so the file's time has to be split up as local
  // time too.
  localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2020);
  EXPECT_EQ(local.tm_mon + 1, 5);
  EXPECT_EQ(local.tm_mday, 17);
  EXPECT_EQ(local.tm_hour, 10);
  EXPECT_EQ(local.tm_min, 30);
  EXPECT_EQ(SetFileTimeFromDos(TempPath("absent.txt").c_str(), dos), kRTFileOpenFailed);
  std::remove(path.c_str());
}

}  // namespace

namespace {

// Archives another writer may send: a name longer than any buffer, an entry that claims far more than
// it holds, an entry that inflates a thousandfold. Each is read only as far as it is true.
class HostileZipTest : public ZipTest {
 protected:
  // Runs a Python script that writes the archive at argv[1] and loads it.
  void Load(const char* name, const char* script) {
    // The path is kept before the script runs, so TearDown removes the file even when the script
    // fails halfway.
    path_ = TempPath(name);
    const CommandResult r = RunPython(script, {path_});
    ASSERT_EQ(r.Exit, 0) << r.Output;
    OpenFile(&archive_, path_);
  }
  void TearDown() override {
    // The base class releases the archive first, then the file goes. The path is empty in a test
    // that never calls Load.
    ZipTest::TearDown();
    if (!path_.empty()) std::remove(path_.c_str());
  }
  std::string path_;
};

TEST_F(HostileZipTest, LongNamesAreReadWholeAndTerminated) {
  Load("long.zip", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('n' * 300, 'long')
    z.writestr('short', 's')
)");
  ZipEntry_Info* list = ListZipEntries(&archive_);
  EXPECT_EQ(Names(list), (std::vector<std::string>{std::string(300, 'n'), "short"}));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(LocateAndReadZipEntry(&archive_, list, false), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(list->Data), list->DataSize), "long");
  FreeZipEntryList(list);
  // The copy takes the long name along.
  ZipArchive target{};
  target.Session = &session_;
  ASSERT_EQ(CreateZipInMemory(&target, 0), 0);
  // Without a content.xml in the archive, mode 1 copies everything.
  EXPECT_EQ(CopyZipEntries(&archive_, &target, 1), 0);
  ASSERT_EQ(CloseZipWriter(&target), 0);
  ASSERT_EQ(OpenZipReader(&target), 0);
  ZipEntry_Info* copied = ListZipEntries(&target);
  EXPECT_EQ(Names(copied), (std::vector<std::string>{std::string(300, 'n'), "short"}));
  FreeZipEntryList(copied);
  ReleaseZipArchive(&target);
}

// The size before compression stands at offset 22 of the local header and at offset 24 of the
// central directory record. Both are changed, so the two headers agree with each other and only
// the data contradicts them.
TEST_F(HostileZipTest, AClaimedSizeIsNeverTakenOnTrust) {
  // One stored byte that claims 2,000,000,000: refused before a byte is held.
  Load("claim.zip", R"(
import sys, zipfile, struct
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('a', 'x')
data = bytearray(open(sys.argv[1], 'rb').read())
struct.pack_into('<I', data, 22, 2000000000)
cd = data.rfind(b'PK\x01\x02')
struct.pack_into('<I', data, cd + 24, 2000000000)
open(sys.argv[1], 'wb').write(bytes(data))
)");
  ZipEntry_Info* list = ListZipEntries(&archive_);
  ASSERT_NE(list, nullptr);
  // ReadZipEntry reads the entry the reader stands on, so the entry is located by hand first. The
  // 2 asks minizip to ignore case.
  ASSERT_EQ(plat::Minizip()->unzLocateFile(archive_.Reader, "a", 2), UNZ_OK);
  EXPECT_EQ(ReadZipEntry(&archive_, list, false, nullptr), kZipTooLarge);
  // No block may be left behind, which shows that the claimed size was checked before memory was
  // taken for it.
  EXPECT_EQ(list->Data, nullptr);
  EXPECT_EQ(list->DataCapacity, 0u);
  FreeZipEntryList(list);
}

TEST_F(HostileZipTest, AnEntryPastTheCompressionRatioIsRefused) {
  // 16 MiB of one letter deflate to some 16 KB: a thousandfold.
  Load("bomb.zip", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('bomb', 'a' * (16 << 20))
    z.writestr('text', 'b' * 4096)
)");
  ZipEntry_Info* list = ListZipEntries(&archive_);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(LocateAndReadZipEntry(&archive_, list, false), 1);
  EXPECT_EQ(list->Data, nullptr);
  // A small entry is read whatever its ratio.
  ASSERT_NE(list->Next, nullptr);
  // The refusal concerns one entry only; the reader can still move on to the next.
  ASSERT_EQ(LocateAndReadZipEntry(&archive_, list->Next, false), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(list->Next->Data), list->Next->DataSize), std::string(4096, 'b'));
  FreeZipEntryList(list);
}

TEST_F(HostileZipTest, ExtractionMakesNewFilesAndHoldsOneEntryAtATime) {
  const std::string dir = TempPath("hostile-out/");
  RunCommand("rm -rf '" + dir + "'");
  ASSERT_EQ(MakeDirectory(dir.substr(0, dir.size() - 1).c_str()), 0);
  ASSERT_EQ(CreateZipInMemory(&archive_, 0), 0);
  ASSERT_EQ(AddZipEntry(&archive_, "a.txt", "alpha", 5, true, true, false), 0);
  ASSERT_EQ(AddZipEntry(&archive_, "b.txt", "beta", 4, true, true, false), 0);
  ASSERT_EQ(CloseZipWriter(&archive_), 0);
  ASSERT_EQ(OpenZipReader(&archive_), 0);
  // A file that is there and a link planted under an entry's name stay as they are.
  const std::string elsewhere = TempPath("hostile-elsewhere.txt");
  // The link's target must not exist, so that a file found there later could only have been
  // written through the link.
  std::remove(elsewhere.c_str());
  RunCommand("printf kept > '" + dir + "a.txt' && ln -s '" + elsewhere + "' '" + dir + "b.txt'");
  EXPECT_EQ(ExtractZipToFolder(&archive_, false, dir.c_str()), 0);
  EXPECT_EQ(ReadFile(dir + "a.txt"), "kept");
  // A taken name gets "-1" in front of its extension, so the existing file is neither overwritten
  // nor followed.
  EXPECT_EQ(ReadFile(dir + "a-1.txt"), "alpha");
  EXPECT_EQ(ReadFile(dir + "b-1.txt"), "beta");
  EXPECT_FALSE(FileExists(elsewhere));
  // After extraction no entry still holds its content, so memory use follows the largest entry and
  // not the whole archive.
  for (const ZipEntry_Info* e = archive_.Entries; e != nullptr; e = e->Next) EXPECT_EQ(e->Data, nullptr) << e->Name;
  RunCommand("rm -rf '" + dir + "'");
}

}  // namespace

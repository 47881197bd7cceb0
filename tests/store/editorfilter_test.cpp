// The editor filters: the settings entries that name them, the import filter run through the module
// loader (with the picture put back in place of the filter's bitmap), the export filter's failure
// message, and the .CD file that wraps a GIF. Every exchange file is made in the engine's temporary
// folder, which each test points at a folder of its own and checks empty at the end.
#include "store/editorfilter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/settings.h"
#include "store/session.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

namespace fs = std::filesystem;

// Turns the characters into unsigned bytes, so the result can be compared with a generated picture
// and passed to the plat readers.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string s = testsupport::ReadFileBytes(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// A failed ASSERT leaves just this helper, and the calling test runs on. The write is skipped for
// an empty vector, whose data pointer may be null; the file is still created, with length 0.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A GIF of the size: the header with the width and height, then bytes that count up.
std::vector<uint8_t> Gif(size_t size, uint16_t width, uint16_t height) {
  std::vector<uint8_t> gif(size);
  // The value wraps at 256: byte 36 is 253, and byte 37 would be 260 and becomes 4.
  for (size_t i = 0; i < size; ++i) gif[i] = static_cast<uint8_t>(i * 7 + 1);
  // The header covers bytes 0 to 9 with no check of the length, so a size below 10 would write
  // past the vector.
  std::memcpy(gif.data(), "GIF89a", 6);
  plat::PutU16(gif.data() + 6, width);
  plat::PutU16(gif.data() + 8, height);
  return gif;
}

// Gives a test its own folder and points the engine's global temporary directory into it. Source
// files lie in the folder itself and exchange files in its temp subfolder, so the two can be
// counted apart.
class EditorFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    std::memcpy(savedTemp, EngineTempDirectory, sizeof savedTemp);
    // The process ID keeps test processes that run at the same time out of each other's folders.
    // What an earlier process with the same ID left behind is removed first.
    folder = fs::temp_directory_path() / ("editorfilter_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "temp");
    // The setting ends in a slash, and the tests expect it as the literal beginning of the paths
    // that the engine builds.
    std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s/", (folder / "temp").c_str());
  }
  void TearDown() override {
    // The array is global to the process, so it is put back whole. The session is then released
    // before the platform is reset, the reverse of SetUp.
    std::memcpy(EngineTempDirectory, savedTemp, sizeof savedTemp);
    fs::remove_all(folder);
    session.reset();
    testsupport::ResetPlatform();
  }
  std::string File(const char* name) const { return (folder / name).string(); }
  // Counts the temp subfolder alone, so pictures and outputs made through File do not disturb the
  // check for files left behind.
  size_t TempFiles() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder / "temp")) ++n;
    return n;
  }

  std::unique_ptr<LSXLsiSession> session;
  char savedTemp[sizeof EngineTempDirectory];
  fs::path folder;
};

TEST_F(EditorFilterTest, SettingsEntriesNameTheFilterByExtensionOrName) {
  // An entry holds the filter's name, a field these tests do not look at, the module, the text,
  // and then the extensions, each closed by a comma. Number 3 and most later ones are not set, and
  // entry 2 is malformed, yet entries 4 and 99 must still be found: neither a gap nor a bad entry
  // ends the search.
  plat::SettingsSet("EDITIMP1", "Lotus 1-2-3,0,_IWKSE,,.WKS,.WK1,.WK3,");
  plat::SettingsSet("EDITIMP2", "Broken,0,_IBROKEN,.BRK");  // no comma after the fourth field
  plat::SettingsSet("EDITIMP4", "JPEG Image,0,_IJPEG,,.JPG,.JPEG,");
  plat::SettingsSet("EDITIMP99", "ASCII Text,0,_ITEXT,Options text,.TXT,.PRN,");
  plat::SettingsSet("EDITIMP100", "Past the last,0,_ILAST,,.LST,");
  plat::SettingsSet("EDITEXP1", "Text Export,0,_XTEXT,,.TXT,");
  struct Case {
    const char* Name;
    bool Import;
    bool ByName;
    int Found;
    const char* Module;
    const char* Text;
  };
  const Case cases[] = {
      {"/photos/holiday.jpg", true, false, 1, "_IJPEG", ""},   // upper-cased before the search
      {"sheet.wk3", true, false, 1, "_IWKSE", ""},
      {"notes.txt", true, false, 1, "_ITEXT", "Options text"},  // entry 99 is read
      {"notes.txt", false, false, 1, "_XTEXT", ""},            // the export list is its own
      {"ascii text", true, true, 1, "_ITEXT", "Options text"},  // by name, case ignored
      {"broken.brk", true, false, 0, "", ""},
      {"list.lst", true, false, 0, "", ""},                      // entry 100 is not
      {"README", true, false, 0, "", ""},                        // no extension
      {"/tmp/a.wk3/README", true, false, 0, "", ""},             // a dot of a folder is no extension
      {"sheet.wk3", false, false, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Zeroed for each case, so the rows that find nothing also show that Module and Text were not
    // filled in.
    EditorFilter_Info filter{};
    EXPECT_EQ(c.Found, FindEditorFilter(session.get(), c.Name, &filter, c.Import, c.ByName));
    EXPECT_STREQ(c.Module, filter.Module);
    EXPECT_STREQ(c.Text, filter.Text);
  }
}

TEST_F(EditorFilterTest, ImportFilterWritesItsCDFileInTheTemporaryFolder) {
  const std::vector<uint8_t> gif = Gif(100, 320, 200);
  WriteBytes(File("picture.gif"), gif);
  EditorFilter_Info filter{};
  std::snprintf(filter.Module, sizeof filter.Module, "%s", TAVLO_GIF_IMPORT_FILTER);
  FilterRun_Info run;
  // The run keeps a plain pointer to the path, so the string needs a name and must outlive the
  // call; the c_str of a temporary would dangle.
  const std::string source = File("picture.gif");
  run.Path = source.c_str();
  run.CDName = "default.cd";
  run.Filter = &filter;
  ASSERT_EQ(kRTOk, RunImportFilter(session.get(), &run));
  EXPECT_TRUE(run.Temporary);
  // Searching backwards from position 0 can match nowhere but at the start, so a result of 0 means
  // that the path begins with the temporary directory.
  EXPECT_EQ(0u, std::string(run.CDPath).rfind(EngineTempDirectory, 0)) << run.CDPath;
  const std::vector<uint8_t> cd = ReadBytes(run.CDPath);
  // A leading word, the picture record of 28 bytes and the filter's bitmap record of 38. That last
  // record starts at 2 + 28 = 30, and the width read below lies 22 bytes into it.
  ASSERT_EQ(2u + 28 + 38, cd.size());
  EXPECT_EQ(1, plat::GetU16(cd.data()));
  EXPECT_EQ(0x0099, plat::GetU16(cd.data() + 2));
  EXPECT_EQ(320, plat::GetU16(cd.data() + 30 + 22));
  EXPECT_EQ(1u, TempFiles());
  // The finished file is left for the caller to delete, which is what Temporary reports. The
  // module, on the other hand, is already unloaded when the call returns.
  std::remove(run.CDPath);
  EXPECT_EQ(plat::LoadedModuleCount(), 0u);
}

TEST_F(EditorFilterTest, AGifWithNativeImagesEndsAsTheSourceBytesInImageSegments) {
  // The size is 2 x 10240 + 4521, so the data needs two full segments and a partial one, and the
  // odd remainder also forces a pad byte.
  const std::vector<uint8_t> gif = Gif(25001, 640, 480);
  WriteBytes(File("big.gif"), gif);
  EditorFilter_Info filter{};
  std::snprintf(filter.Module, sizeof filter.Module, "%s", TAVLO_GIF_IMPORT_FILTER);
  FilterRun_Info run;
  const std::string source = File("big.gif");
  run.Path = source.c_str();
  run.CDName = "default.cd";
  run.Filter = &filter;
  // Asks for a second step after the filter: the bitmap in its .CD file is replaced by the bytes
  // of the source picture, and the result goes to a new file.
  run.RewrapImages = true;
  ASSERT_EQ(kRTOk, RunImportFilter(session.get(), &run));
  EXPECT_NE(nullptr, std::strstr(run.CDPath, "CONVRTED.CD")) << run.CDPath;
  EXPECT_EQ(1u, TempFiles());  // the filter's own .CD file is gone
  const std::vector<uint8_t> cd = ReadBytes(run.CDPath);
  std::remove(run.CDPath);

  // Word, picture record (version 2, its on-disk length), image header, three segments.
  ASSERT_GE(cd.size(), 2u + 28 + 28);
  EXPECT_EQ(1, plat::GetU16(cd.data()));
  const uint8_t* graphic = cd.data() + 2;
  EXPECT_EQ(0x0099, plat::GetU16(graphic));
  EXPECT_EQ(28u, plat::GetU32(graphic + 2));
  EXPECT_EQ(2, graphic[24]);
  const uint8_t* header = graphic + 28;
  EXPECT_EQ(0x007D, plat::GetU16(header));
  EXPECT_EQ(28u, plat::GetU32(header + 2));
  EXPECT_EQ(kImageTypeGIF, plat::GetU16(header + 6));
  EXPECT_EQ(640, plat::GetU16(header + 8));
  EXPECT_EQ(480, plat::GetU16(header + 10));
  EXPECT_EQ(25001u, plat::GetU32(header + 12));
  EXPECT_EQ(3u, plat::GetU32(header + 16));
  std::vector<uint8_t> data;
  size_t at = 2 + 28 + 28;
  const uint16_t sizes[] = {10240, 10240, 4521};
  for (const uint16_t size : sizes) {
    SCOPED_TRACE(size);
    ASSERT_LE(at + 10, cd.size());
    // Rounds up to an even length: 10240 stays, and 4521 becomes 4522. The segment header gives
    // both numbers, so a reader can drop the pad byte.
    const uint16_t padded = static_cast<uint16_t>(size + (size & 1));
    EXPECT_EQ(0x007C, plat::GetU16(cd.data() + at));
    // The odd last segment's pad byte is counted by its length.
    EXPECT_EQ(10u + padded, plat::GetU32(cd.data() + at + 2));
    EXPECT_EQ(size, plat::GetU16(cd.data() + at + 6));
    EXPECT_EQ(padded, plat::GetU16(cd.data() + at + 8));
    ASSERT_LE(at + 10 + padded, cd.size());
    // Takes the data without the pad, so that the joined segments can equal the source exactly.
    data.insert(data.end(), cd.begin() + at + 10, cd.begin() + at + 10 + size);
    if (padded != size) {
      EXPECT_EQ(0, cd[at + 10 + size]);
    }
    at += 10 + padded;
  }
  // Nothing may follow the last segment. The total is 58 + 2 x 10250 + 4532 = 25090 bytes.
  EXPECT_EQ(cd.size(), at);
  EXPECT_EQ(gif, data);
}

TEST_F(EditorFilterTest, FilterFailuresShowTheModulesTextAndLeaveNoFileBehind) {
  WriteBytes(File("picture.gif"), Gif(64, 1, 1));
  WriteBytes(File("text.txt"), {'h', 'i'});
  struct Case {
    const char* Source;
    const char* Mode;
    bool Rewrap;
    RTStatus Status;
    const char* Message;
    bool KeepsFilterFile;  // the picture could not be put back: the filter's bitmap stays
  };
  // The test filter takes its orders from the Text field. Its own failures come back with their
  // status and text, while a message that is not terminated is refused without showing anything. A
  // picture that cannot be put back does not fail the run: the status stays kRTOk and the caller
  // gets the filter's file.
  const Case cases[] = {
      {"picture.gif", "fail", false, 0x4201, "The GIF import filter was asked to fail", false},
      {"text.txt", "", false, 0x4202, "The GIF import filter found no GIF picture", false},
      {"picture.gif", "unterminated", false, kRTBadArgument, nullptr, false},
      {"picture.gif", "badgraphic", true, kRTOk, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    testsupport::MessageCapture messages;
    EditorFilter_Info filter{};
    std::snprintf(filter.Module, sizeof filter.Module, "%s", TAVLO_GIF_IMPORT_FILTER);
    std::snprintf(filter.Text, sizeof filter.Text, "%s", c.Mode);
    const std::string source = File(c.Source);
    FilterRun_Info run;
    run.Path = source.c_str();
    run.CDName = "default.cd";
    run.Filter = &filter;
    run.RewrapImages = c.Rewrap;
    EXPECT_EQ(c.Status, RunImportFilter(session.get(), &run));
    if (c.Message != nullptr) {
      ASSERT_EQ(1u, messages.Messages().size());
      EXPECT_EQ(c.Message, messages.Messages()[0]);
    } else {
      EXPECT_TRUE(messages.Messages().empty());
    }
    // Where the filter's file is kept, the test deletes it here. The check after this block then
    // covers all rows: the failed ones must have cleaned up by themselves.
    if (c.KeepsFilterFile) {
      EXPECT_EQ(nullptr, std::strstr(run.CDPath, "CONVRTED"));
      EXPECT_EQ(1u, TempFiles());
      std::remove(run.CDPath);
    }
    EXPECT_EQ(0u, TempFiles());
  }
  EXPECT_EQ(0u, plat::LoadedModuleCount());
}

TEST_F(EditorFilterTest, AProposedNameThatDoesNotFitTheFieldIsRefused) {
  EditorFilter_Info filter{};
  std::snprintf(filter.Module, sizeof filter.Module, "%s", TAVLO_GIF_IMPORT_FILTER);
  const std::string source = File("none.gif");
  // The name comes to 1 + 120 + 3 = 124 characters. It has to be refused outright, since a
  // shortened name would point at some other file.
  const std::string longName = "/" + std::string(120, 'n') + ".cd";
  FilterRun_Info run;
  run.Path = source.c_str();
  run.CDName = longName.c_str();
  run.Filter = &filter;
  EXPECT_EQ(kRTBadArgument, RunImportFilter(session.get(), &run));
  EditorFilter_Info missing{};
  // A module that cannot be loaded gives the same status as a bad name and likewise leaves no
  // file.
  std::snprintf(missing.Module, sizeof missing.Module, "no-such-filter");
  run.CDName = "default.cd";
  run.Filter = &missing;
  EXPECT_EQ(kRTBadArgument, RunImportFilter(session.get(), &run));
  EXPECT_EQ(0u, TempFiles());
}

TEST_F(EditorFilterTest, WrapRefusesMissingFilesAndARecordOutOfPlace) {
  const std::string gif = File("p.gif"), empty = File("empty.gif"), cd = File("filter.cd"), out = File("out.cd");
  WriteBytes(gif, Gif(300, 2, 2));
  WriteBytes(empty, {});
  // The smallest file that the wrapper accepts, 68 bytes: the word 1, a 0x0099 record of length 28
  // at offset 2 and a 0x0095 record of length 38 at offset 30. The variants below each break one
  // of these points.
  std::vector<uint8_t> good(2 + 28 + 38, 0);
  plat::PutU16(good.data(), 1);
  plat::PutU16(good.data() + 2, 0x0099);
  plat::PutU32(good.data() + 4, 28);
  plat::PutU16(good.data() + 30, 0x0095);
  plat::PutU32(good.data() + 32, 38);
  WriteBytes(cd, good);
  // The image type is the caller's to state and is written as given: the data is a GIF, yet the
  // header says JPEG.
  EXPECT_EQ(kRTOk, WrapImageAsCDFile(gif.c_str(), cd.c_str(), out.c_str(), kImageTypeJPEG));
  EXPECT_EQ(kImageTypeJPEG, plat::GetU16(ReadBytes(out).data() + 2 + 28 + 6));

  std::vector<uint8_t> wrongSignature = good;
  plat::PutU16(wrongSignature.data() + 30, 0x0096);
  std::vector<uint8_t> shortGraphic = good;
  plat::PutU32(shortGraphic.data() + 4, 20);
  // The cut at 40 bytes falls 10 bytes into the second record, so its signature and length are
  // readable but its body is not complete.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
  for (const auto& bad : {wrongSignature, shortGraphic, cut}) {
    WriteBytes(cd, bad);
    EXPECT_EQ(kRTBadArgument, WrapImageAsCDFile(gif.c_str(), cd.c_str(), out.c_str(), kImageTypeGIF));
    // The successful call above created this file, so a refused call must also leave no older
    // output under the name, which could pass for its result.
    EXPECT_FALSE(fs::exists(out));
  }
  WriteBytes(cd, good);
  EXPECT_EQ(kRTBadArgument, WrapImageAsCDFile(empty.c_str(), cd.c_str(), out.c_str(), kImageTypeGIF));
  EXPECT_EQ(kRTBadArgument, WrapImageAsCDFile(File("none.gif").c_str(), cd.c_str(), out.c_str(), kImageTypeGIF));
  EXPECT_EQ(kRTBadArgument, WrapImageAsCDFile(gif.c_str(), File("none.cd").c_str(), out.c_str(), kImageTypeGIF));
  EXPECT_EQ(kRTBadArgument, WrapImageAsCDFile(gif.c_str(), cd.c_str(), File("no/such/out.cd").c_str(), kImageTypeGIF));
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(EditorFilterTest, ExportFilterFailureIsShownWithTheOrvelPrefix) {
  testsupport::MessageCapture messages;
  EditorFilter_Info filter{};
  std::snprintf(filter.Module, sizeof filter.Module, "tavlotextexport");
  std::snprintf(filter.Text, sizeof filter.Text, "fail");
  const std::string target = File("out.txt");
  FilterRun_Info run;
  run.Path = target.c_str();
  run.CDName = "/no/such.cd";
  run.Filter = &filter;
  // The filter's own status is passed through unchanged. Its text gets the ORVEL prefix here,
  // whereas the import filter's text is shown as it is.
  EXPECT_EQ(0x4101, RunExportFilter(session.get(), &run));
  ASSERT_EQ(1u, messages.Messages().size());
  EXPECT_EQ("ORVEL: The text export filter was asked to fail", messages.Messages()[0]);
}

TEST(ImportLineLengthTest, OutsideOneTo32000IsTheDefault) {
  // Both ends of the range count as valid: 1 and 32000 are kept, while 0 and 32001 fall back to
  // 132. The option may stand among other words, and a negative number or a text without digits
  // gives the default too.
  const std::pair<const char*, uint16_t> cases[] = {
      {"", 132}, {"LineLength=10", 10}, {"Tavlo LineLength=1 x.txt", 1}, {"LineLength=32000", 32000},
      {"LineLength=0", 132}, {"LineLength=32001", 132}, {"LineLength=-5", 132}, {"LineLength=abc", 132}};
  for (const auto& [options, length] : cases) {
    SCOPED_TRACE(options);
    EXPECT_EQ(length, ImportLineLength(options));
  }
}

}  // namespace

// Export and import through files: TavloRTItem::Export to a .CD file and through the test export
// filter, and AppendImportFile of UTF-8 text files (line length, paragraphs, whole characters), of
// files no filter names, and of a file the import filter converts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/modules.h"
#include "platform/notesdb.h"
#include "platform/settings.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBody = "Body";

using Record = testsupport::StoredRecord;

// The item's records as a line: each text run as its text in quotes (UTF-8), "P" for a paragraph,
// "R" for a paragraph reference, "D" for a definition.
std::string Shape(const std::vector<Record>& records) {
  std::string shape;
  for (const Record& r : records) {
    if (!shape.empty()) shape += ' ';
    if (r.Signature == 0xFF85)
      shape += '"' + plat::LmbcsToUtf8(std::string(r.Bytes.begin() + 8, r.Bytes.end())) + '"';
    else if (r.Signature == 0x81)
      shape += 'P';
    else if (r.Signature == 0x83)
      shape += 'R';
    else if (r.Signature == 0xFF82)
      shape += 'D';
    else
      shape += std::to_string(r.Signature);
  }
  return shape;
}

class ItemExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("export/mail.nsf");
    folder = fs::temp_directory_path() / ("itemexport_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "temp");
    std::memcpy(savedTemp, EngineTempDirectory, sizeof savedTemp);
    std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s/", (folder / "temp").c_str());
  }
  void TearDown() override {
    std::memcpy(EngineTempDirectory, savedTemp, sizeof savedTemp);
    item.reset();
    if (note != 0) plat::NoteClose(note);
    fs::remove_all(folder);
    session.reset();
    db.reset();
    testsupport::ResetPlatform();
  }
  // A new note with a blank "Body" made by CreateBackend.
  void NewItem() {
    note = db->Open(db->AddDocument());
    item.reset(new TavloRTItem(session.get()));
    ASSERT_EQ(kRTOk, item->CreateBackend(note, kBody, 1));
  }
  std::string File(const char* name) const { return (folder / name).string(); }
  std::string Write(const char* name, std::string_view bytes) {
    const std::string path = File(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  size_t TempFiles() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder / "temp")) ++n;
    return n;
  }
  RTStatus Import(const std::string& path, const char* filter) {
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
    if (chunk == nullptr) return kRTNoMemory;
    const RTStatus status = chunk->AppendImportFile(path.c_str(), filter);
    errorNumber = chunk->ErrorNumber;
    return status;
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  std::unique_ptr<TavloRTItem> item;
  plat::NoteHandle note = 0;
  fs::path folder;
  char savedTemp[sizeof EngineTempDirectory];
  uint16_t errorNumber = 0;
};

TEST_F(ItemExportTest, TextFilesComeInLineByLineInPiecesOfTheLineLength) {
  NewItem();
  struct Case {
    const char* Text;
    const char* Hint;
    const char* Shape;
  };
  const Case cases[] = {
      // 25 characters at length 10: pieces of 9, 9 and 7, each a paragraph but the last.
      {"abcdefghijklmnopqrstuvwxy\n", "Tavlo LineLength=10 import.txt",
       "\"abcdefghi\" P R \"jklmnopqr\" P R \"stuvwxy\""},
      {"one\r\ntwo\n\nthree", "tavlo x.TXT", "\"one\" P R \"two\" P R \"\" P R \"three\""},
      // UTF-8 text is translated, and cut at whole characters.
      {"Grüße, Ελλάδα\n", "TAVLO LineLength=5 .txt", "\"Grüß\" P R \"e, Ε\" P R \"λλάδ\" P R \"α\""},
      {"", "Tavlo.txt", "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Hint);
    ASSERT_EQ(kRTOk, item->CreateBlankRichTextItem());
    ASSERT_EQ(kRTOk, Import(Write("in.txt", c.Text), c.Hint));
    const std::string shape = Shape(testsupport::StoredRecords(note, kBody));
    // The blank item's empty run takes the first imported text: the appender merges runs of one font.
    EXPECT_EQ(std::string("D R ") + c.Shape, shape);
  }
}

TEST_F(ItemExportTest, LineLengthsOutsideTheRangeTake132) {
  NewItem();
  const std::string line(300, 'x');
  for (const char* hint : {"Tavlo LineLength=0 .txt", "Tavlo LineLength=32001 .txt", "Tavlo .txt"}) {
    SCOPED_TRACE(hint);
    ASSERT_EQ(kRTOk, item->CreateBlankRichTextItem());
    ASSERT_EQ(kRTOk, Import(Write("long.txt", line), hint));
    std::vector<size_t> runs;
    for (const Record& r : testsupport::StoredRecords(note, kBody))
      if (r.Signature == 0xFF85) runs.push_back(r.Bytes.size() - 8);
    EXPECT_EQ((std::vector<size_t>{131, 131, 38}), runs);
  }
}

TEST_F(ItemExportTest, ImportsWithoutAFilterOrFileAreRefusedAndWriteNothing) {
  NewItem();
  const std::vector<uint8_t> before = testsupport::ItemValue(note, kBody);
  EXPECT_EQ(kRTFileOpenFailed, Import(File("missing.txt"), "Tavlo.txt"));
  EXPECT_EQ(20032, errorNumber);
  EXPECT_EQ(kRTBadArgument, Import(Write("report.doc", "text"), ""));
  EXPECT_EQ(before, testsupport::ItemValue(note, kBody));
  EXPECT_EQ(0u, TempFiles());
}

TEST_F(ItemExportTest, AnHtmlFileGoesThroughTheHtmlImport) {
  NewItem();
  ASSERT_EQ(kRTOk, Import(Write("page.htm", "<p>first words</p><p>second</p>"), "Tavlo.htm"));
  std::string text;
  for (const Record& r : testsupport::StoredRecords(note, kBody))
    if (r.Signature == 0xFF85) text.append(r.Bytes.begin() + 8, r.Bytes.end()).push_back('|');
  EXPECT_NE(std::string::npos, text.find("first words")) << text;
  EXPECT_NE(std::string::npos, text.find("second")) << text;
  EXPECT_EQ(0u, TempFiles());
}

TEST_F(ItemExportTest, AFilterImportRunsTheFilterAndLeavesNoFileBehind) {
  NewItem();
  const std::string gif = Write("photo.gif", std::string("GIF89a\x10\0\x08\0rest-of-the-picture", 27));
  plat::SettingsSet("EDITIMP3", std::string("GIF Image,0,") + TAVLO_GIF_IMPORT_FILTER + ",,.GIF,");
  ASSERT_EQ(kRTOk, Import(gif, ""));
  // The picture record of the filter, and the GIF itself in place of its bitmap.
  size_t graphics = 0, headers = 0, segments = 0;
  for (const Record& r : testsupport::StoredRecords(note, kBody)) {
    graphics += r.Signature == 0x0099;
    headers += r.Signature == 0x007D;
    segments += r.Signature == 0x007C;
  }
  EXPECT_EQ(1u, graphics);
  EXPECT_EQ(1u, headers);
  EXPECT_EQ(1u, segments);
  EXPECT_EQ(0u, TempFiles());
  EXPECT_EQ(0u, plat::LoadedModuleCount());
}

TEST_F(ItemExportTest, ExportWritesTheCDFileOrNothing) {
  NewItem();
  ASSERT_EQ(kRTOk, Import(Write("in.txt", "Hello\nWorld\n"), "Tavlo.txt"));
  const std::vector<uint8_t> fonts = {0x8B, 0xFF, 4, 0};
  ASSERT_EQ(plat::kOK, testsupport::AddRichText(note, "$Fonts", fonts));

  const std::string report = File("report.CD");
  EXPECT_EQ(kRTOk, item->Export(report.c_str(), ""));
  std::string expected = {1, 0};
  expected.append(fonts.begin(), fonts.end());
  for (const std::vector<uint8_t>& value : testsupport::InstanceValues(note, kBody))
    expected.append(value.begin() + 2, value.end());
  EXPECT_EQ(expected, testsupport::ReadFileBytes(report));

  // A hint that ends ".cd" writes the target too; an extension nothing names writes nothing.
  const std::string hinted = File("hinted.out");
  EXPECT_EQ(kRTOk, item->Export(hinted.c_str(), "x.cd"));
  EXPECT_EQ(expected, testsupport::ReadFileBytes(hinted));
  const std::string unknown = File("report.xyz");
  EXPECT_EQ(kRTOk, item->Export(unknown.c_str(), ""));
  EXPECT_FALSE(fs::exists(unknown));

  // An instance that is not rich text.
  ASSERT_EQ(plat::kOK, testsupport::AddText(note, kBody, "plain"));
  EXPECT_EQ(20029, item->Export(File("bad.CD").c_str(), ""));
  EXPECT_EQ(20029, item->ErrorNumber);
  EXPECT_FALSE(fs::exists(File("bad.CD")));
  EXPECT_EQ(0u, TempFiles());
}

TEST_F(ItemExportTest, ExportThroughTheFilterWritesTextAndReturnsItsFailure) {
  NewItem();
  ASSERT_EQ(kRTOk, Import(Write("in.txt", "First line\nSecond line"), "Tavlo.txt"));
  plat::SettingsSet("EDITEXP1", std::string("Plain Text,0,") + TAVLO_TEXT_EXPORT_FILTER + ",,.TXT,");
  plat::SettingsSet("EDITEXP2", "Failing Text,0,tavlotextexport,fail,.FAIL,");
  const std::string out = File("out.txt");
  EXPECT_EQ(kRTOk, item->Export(out.c_str(), ""));
  EXPECT_EQ("First line\nSecond line\n", testsupport::ReadFileBytes(out));

  // Found by the hint's name; the filter's own failure is returned and shown.
  testsupport::MessageCapture messages;
  EXPECT_EQ(0x4101, item->Export(File("out2.txt").c_str(), "Failing Text"));
  ASSERT_EQ(1u, messages.Messages().size());
  EXPECT_EQ("ORVEL: The text export filter was asked to fail", messages.Messages()[0]);
  EXPECT_EQ(0u, TempFiles());
  EXPECT_EQ(0u, plat::LoadedModuleCount());
}

}  // namespace

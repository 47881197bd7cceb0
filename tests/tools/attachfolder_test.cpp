// The attachments folder of an imported message as the command's jobs use it: `tavlo html`, `tavlo
// mime` and `tavlo route` attach the files the body names (hotspots and pictures kept once in
// attachments) from one reader, and `tavlo import` reads the note's new attachments for the folder.
// Both read the note's attachments in one walk of its items, whatever their number: a look-up by name
// walks from the first item, once for each name.
#include "tools/attachfolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/attach.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;

// A file-attachment hotspot (type 4) naming the attachment, with its caption and its end.
void AddFileHotspot(Records& r, const std::string& name) {
  std::vector<uint8_t> data = {4, 0, 0, 0, 0, 0, 0, 0};
  const std::string names = name + std::string(1, '\0') + name + std::string(1, '\0');
  plat::PutU16(data.data() + 6, static_cast<uint16_t>(names.size()));
  data.insert(data.end(), names.begin(), names.end());
  r.Record(0xFFA9, data).Text(name).Record(0x00AA);
}

// A graphic showing the picture kept in the attachment of that name (a storage link of type 1).
void AddStoredPicture(Records& r, const std::string& name) {
  std::vector<uint8_t> link(20 + name.size(), 0);
  plat::PutU16(link.data(), 1);
  plat::PutU16(link.data() + 6, static_cast<uint16_t>(name.size()));
  std::copy(name.begin(), name.end(), link.begin() + 20);
  r.Graphic().Word(0xFFC4, link).BitmapHeader();
}

class AttachFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    db_ = std::make_unique<testsupport::NotesDb>();
    ASSERT_EQ(plat::kOK, plat::NoteCreate(db_->Handle(), &note_));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    plat::NoteClose(note_);
    db_.reset();
    plat::ResetNotesDb();
    std::filesystem::remove_all(folder_);
  }
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string Attached(const std::string& name) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    const RTStatus st = ReadAttachment(note_, name.c_str(), &data, &size);
    std::string bytes = st == kRTOk ? std::string(reinterpret_cast<char*>(data), size) : "(" + std::to_string(st) + ")";
    plat::HeapFree(data);
    return bytes;
  }

  std::unique_ptr<testsupport::NotesDb> db_;
  plat::NoteHandle note_ = 0;
  const std::string folder_ = "/tmp/tavlo-attachfolder-" + std::to_string(getpid()) + "/m_attachments";
};

TEST_F(AttachFolderTest, TheFolderBesideTheBody) {
  EXPECT_EQ("./m_attachments", AttachmentsFolderOf("m.cd"));
  EXPECT_EQ("/tmp/x/m.v2_attachments", AttachmentsFolderOf("/tmp/x/m.v2.cd"));
  EXPECT_EQ("/m_attachments", AttachmentsFolderOf("/m.cd"));
}

// Every file the body names, a hotspot's and a stored picture's alike, is attached under the name the
// body gives, found as the file is named or else without case; a name without a file is left to the
// rendering, a file nothing names is not read, and an attachment the note holds keeps its bytes.
TEST_F(AttachFolderTest, AttachesWhatTheBodyNamesFromTheFolder) {
  Records r;
  AddFileHotspot(r, "report.txt");
  AddFileHotspot(r, "Notes.TXT");
  AddFileHotspot(r, "given.txt");
  AddStoredPicture(r, "logo.gif");
  AddStoredPicture(r, "missing.gif");
  ASSERT_EQ(plat::kOK, testsupport::AddRichText(note_, "Body", r.Bytes()));
  ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note_, "given.txt", "from --attach"));
  WriteFile("report.txt", "report");
  WriteFile("notes.txt", "notes");
  WriteFile("logo.gif", "GIF89a");
  WriteFile("given.txt", "from the folder");
  WriteFile("unnamed.bin", "nobody names this");
  std::string error;
  ASSERT_TRUE(AttachImportedFiles(folder_, note_, &error)) << error;
  EXPECT_EQ("report", Attached("report.txt"));
  EXPECT_EQ("notes", Attached("Notes.TXT"));
  EXPECT_EQ("GIF89a", Attached("logo.gif"));
  EXPECT_EQ("from --attach", Attached("given.txt"));
  EXPECT_EQ("(546)", Attached("missing.gif"));
  EXPECT_EQ("(546)", Attached("unnamed.bin"));
  // No folder: nothing taken, no error.
  EXPECT_TRUE(AttachImportedFiles(folder_ + "-none", note_, &error));
}

// Reading the folder for a body of many names, and the import's reading of a note of many new
// attachments, each walk the note's items once, not once per name.
TEST_F(AttachFolderTest, ManyNamesAndAttachmentsCostOneWalkOfTheItems) {
  constexpr int kCount = 300;
  Records r;
  for (int i = 0; i < kCount; ++i) {
    AddFileHotspot(r, "f" + std::to_string(i) + ".txt");
    AddStoredPicture(r, "p" + std::to_string(i) + ".gif");
    WriteFile("f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    WriteFile("p" + std::to_string(i) + ".gif", "picture " + std::to_string(i));
  }
  ASSERT_EQ(plat::kOK, testsupport::AddRichText(note_, "Body", r.Bytes()));
  const uint64_t before = plat::ItemsExamined();
  std::string error;
  ASSERT_TRUE(AttachImportedFiles(folder_, note_, &error)) << error;
  EXPECT_LE(plat::ItemsExamined() - before, 10u * kCount);
  EXPECT_EQ("file 299", Attached("f299.txt"));
  EXPECT_EQ("picture 0", Attached("p0.gif"));

  // The import's reading: the attachments the note did not hold before, each read where it stands.
  const std::unordered_set<std::string> held = {"f0.txt"};
  std::vector<std::pair<std::string, std::string>> files;
  const uint64_t reading = plat::ItemsExamined();
  ASSERT_EQ(kRTOk, ReadNewAttachments(note_, held, &files));
  EXPECT_LE(plat::ItemsExamined() - reading, 4u * kCount);
  ASSERT_EQ(2u * kCount - 1, files.size());
  EXPECT_EQ((std::pair<std::string, std::string>{"f1.txt", "file 1"}), files[0]);
  EXPECT_EQ((std::pair<std::string, std::string>{"p299.gif", "picture 299"}), files.back());
}

}  // namespace

// An imported message's folder is named after the .CD file; a name that leaves no room for the
// suffix shortens the folder's stem (at a character's beginning, "~" and a digest of the whole stem
// after it), so that the folder's name fits 255 bytes and names alike but for their ends differ.
namespace {

struct FolderNameCase {
  const char* What;
  std::string File;
  std::string Folder;  // "" when the test reads it from the rule: shortened, 255 bytes
};

TEST(AttachmentsFolderName, AFolderNameFitsWhateverTheFileName) {
  const std::string longest(252, 'n');  // with ".cd": 255 bytes
  // "a" and 125 times "é" (two bytes each): the cut at 234 bytes would split a character.
  std::string accents = "a";
  for (size_t i = 0; i < 125; ++i) accents += "\xC3\xA9";
  const FolderNameCase cases[] = {
      {"a short name", "dir/in.cd", "dir/in_attachments"},
      {"a name in the working folder", "in.cd", "./in_attachments"},
      {"a name that just fits", std::string(243, 's') + ".cd", "./" + std::string(243, 's') + "_attachments"},
      {"the longest name", longest + ".cd", ""},
      {"the longest name, another end", longest.substr(1) + "m.cd", ""},
      {"two-byte characters", accents + ".cd", ""},
  };
  std::vector<std::string> shortened;
  for (const FolderNameCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string folder = AttachmentsFolderOf(c.File);
    if (!c.Folder.empty()) {
      EXPECT_EQ(c.Folder, folder);
      continue;
    }
    ASSERT_EQ(0u, folder.rfind("./", 0));
    const std::string name = folder.substr(2);
    EXPECT_LE(name.size(), 255u);
    EXPECT_GE(name.size(), 250u);
    const std::string stem = c.File.substr(0, c.File.size() - 3);
    const size_t tilde = name.rfind('~');
    ASSERT_NE(std::string::npos, tilde);
    EXPECT_EQ(stem.substr(0, tilde), name.substr(0, tilde));
    EXPECT_EQ("_attachments", name.substr(tilde + 9));
    EXPECT_EQ(std::string::npos, name.substr(tilde + 1, 8).find_first_not_of("0123456789abcdef"));
    // Cut between characters: "a" and whole "é".
    if (c.File == accents + ".cd") {
      EXPECT_EQ(233u, tilde);
    }
    shortened.push_back(name);
  }
  ASSERT_EQ(3u, shortened.size());
  EXPECT_NE(shortened[0], shortened[1]);
}

}  // namespace

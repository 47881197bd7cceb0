// Design elements and blank items: the kinds table of CreateDesignElement (items written on
// creation, the flags by kind and extension, the class), an existing element kept without
// "Overwrite=", the file resource's records and their size limit, and the blank item's bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "store/designelements.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "support/bmp_fixture.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"
#include "store/rtchunk.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPath = "design/app.nsf";

std::string Text(plat::NoteHandle note, const char* name) {
  char buf[512] = {};
  size_t len = 0;
  if (plat::ItemToText(note, name, ';', buf, sizeof buf, &len) != plat::kOK) return "(none)";
  return std::string(buf, len);
}

class DesignElementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>(kPath);
    folder = fs::temp_directory_path() / ("designelement_test_" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    fs::remove_all(folder);
    session.reset();
    db.reset();
    testsupport::ResetPlatform();
  }
  std::string WriteFile(const char* name, size_t size) {
    const std::string path = (folder / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    for (size_t i = 0; i < size; ++i) std::fputc(static_cast<int>((i * 13 + 5) & 0xFF), f);
    std::fclose(f);
    return path;
  }
  // The stored note of a design element (0 when there is none).
  plat::NoteHandle Stored(const char* name, uint16_t noteClass, const char* pattern) {
    plat::NoteId id = 0;
    if (plat::DesignFindByName(db->Handle(), name, noteClass, pattern, &id) != plat::kOK) return 0;
    return db->Open(id);
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  fs::path folder;
};

TEST_F(DesignElementTest, EachKindIsCreatedWithTheItemsAndClassOfItsRow) {
  struct Case {
    const char* Kind;
    const char* Name;
    uint16_t Class;
    const char* Pattern;
    const char* Flags;
    bool Info;
    const char* Body;
  };
  const Case cases[] = {
      {"form", "Memo", plat::kNoteClassForm, "-U-W", "", true, "$Body"},
      {"PAGE", "Home", plat::kNoteClassForm, "(+-*W", "C34WQ", true, "$Body"},
      {"Subform", "Footer", plat::kNoteClassForm, "+U", "CUA3", true, "$Body"},
      {"shared field", "Total", plat::kNoteClassField, "*", "", true, "$Body"},
      {"Image Resource", "img/logo.gif", plat::kNoteClassForm, "+i", "34CiQ", false, "$ImageData"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    std::unique_ptr<TavloRTItem> item(session->CreateDesignElement(c.Kind, "", kPath, c.Name, ""));
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(1, item->IsConnected);
    EXPECT_STREQ(c.Body, item->ItemName);
    const plat::NoteHandle note = Stored(c.Name, c.Class, c.Pattern);
    ASSERT_NE(0u, note);
    EXPECT_EQ(c.Name, Text(note, "$TITLE"));
    EXPECT_EQ(c.Flags, Text(note, "$Flags"));
    EXPECT_EQ("5", Text(note, "$DesignerVersion"));
    uint16_t noteClass = 0;
    plat::NoteGetClass(note, &noteClass);
    EXPECT_EQ(c.Class, noteClass);
    const std::vector<uint8_t> info = testsupport::ItemValue(note, "$Info");
    if (c.Info) {
      // Data type 1, then the document record: 0x86, 24, words 1, 0x80, 0, 0, 0, 1, zeros.
      std::vector<uint8_t> expected = {1, 0, 0x86, 24, 1, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 0};
      expected.resize(26, 0);
      EXPECT_EQ(expected, info);
    } else {
      EXPECT_TRUE(info.empty());
      EXPECT_EQ("logo.gif", Text(note, "$ImageNames"));
      EXPECT_EQ("1", Text(note, "$ImagesWide"));
      EXPECT_EQ("0", Text(note, "$ImagesColorize"));
    }
    plat::NoteClose(note);
  }
  EXPECT_EQ(nullptr, session->CreateDesignElement("Frameset", "", kPath, "Frames", ""));
  EXPECT_EQ(0u, Stored("Frames", plat::kNoteClassForm, ""));
}

// An image resource made from a GIF file without an editor filter holds the picture in "$ImageData".
TEST_F(DesignElementTest, AnImageResourceIsMadeFromAPictureFile) {
  const std::string source = (folder / "logo.gif").string();
  {
    std::FILE* f = std::fopen(source.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite("GIF89a\x10\0\x08\0the-picture", 1, 21, f);
    std::fclose(f);
  }
  const std::string options = "SourceFile='" + source + "'";
  std::unique_ptr<TavloRTItem> item(
      session->CreateDesignElement("Image Resource", "", kPath, "logo.gif", options.c_str()));
  ASSERT_NE(nullptr, item);
  EXPECT_STREQ("$ImageData", item->ItemName);
  std::unique_ptr<TavloRTChunk> graphic(item->DefineChunk("Graphic 1"));
  ASSERT_NE(nullptr, graphic);
  EXPECT_EQ(1, graphic->Exists());
  const std::vector<std::vector<uint8_t>> values = testsupport::InstanceValues(item->NoteHandle, "$ImageData");
  std::string bytes;
  for (const auto& v : values) bytes.append(v.begin(), v.end());
  EXPECT_NE(std::string::npos, bytes.find("the-picture"));
}

// From a BMP file the resource holds the GIF the bitmap converter makes of it.
TEST_F(DesignElementTest, AnImageResourceIsMadeFromABmpFile) {
  const std::string source = (folder / "logo.bmp").string();
  {
    const std::vector<uint8_t> bmp = testsupport::WriteBmp(testsupport::BmpPicture::Sample(9, 4, 3), {.Bits = 8});
    std::FILE* f = std::fopen(source.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bmp.data(), 1, bmp.size(), f);
    std::fclose(f);
  }
  const std::string options = "SourceFile='" + source + "'";
  std::unique_ptr<TavloRTItem> item(
      session->CreateDesignElement("Image Resource", "", kPath, "logo.gif", options.c_str()));
  ASSERT_NE(nullptr, item);
  std::string bytes;
  for (const auto& v : testsupport::InstanceValues(item->NoteHandle, "$ImageData")) bytes.append(v.begin(), v.end());
  // The image header: record 0x007D, then type 1 (GIF), width 9, height 4; the picture a GIF.
  const std::string header("\x7D\x00", 2);
  const size_t at = bytes.find(header);
  ASSERT_NE(std::string::npos, at);
  ASSERT_GE(bytes.size(), at + 12);
  const auto* h = reinterpret_cast<const uint8_t*>(bytes.data() + at);
  EXPECT_EQ(1, plat::GetU16(h + 6));
  EXPECT_EQ(9, plat::GetU16(h + 8));
  EXPECT_EQ(4, plat::GetU16(h + 10));
  EXPECT_NE(std::string::npos, bytes.find("GIF8"));
}

TEST_F(DesignElementTest, FileResourcesTakeFlagsAndTypeFromTheExtension) {
  const std::string source = WriteFile("page.bin", 1001);
  struct Case {
    const char* Name;
    const char* Flags;
    const char* MimeType;
    const char* Extension;
  };
  const Case cases[] = {
      {"style.css", "D34C=Q", "(none)", "css"},
      {"index.HTML", "345Cg>Q", "text/html", "HTML"},
      {"readme.txt", "345CgQ", "text/plain", "txt"},
      {"LICENSE", "345CgQ", "(none)", "txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string options = "SourceFile='" + source + "' OverrideSave=Yes";
    std::unique_ptr<TavloRTItem> item(session->CreateDesignElement("File Resource", "", kPath, c.Name, options.c_str()));
    ASSERT_NE(nullptr, item);
    EXPECT_STREQ("$FileData", item->ItemName);
    const plat::NoteHandle note = item->NoteHandle;
    EXPECT_EQ(c.Flags, Text(note, "$Flags"));
    EXPECT_EQ(c.MimeType, Text(note, "$MimeType"));
    EXPECT_EQ("D", Text(note, "$FlagsExt"));
    EXPECT_EQ("6", Text(note, "$DesignerVersion"));
    EXPECT_EQ("1001", Text(note, "$FileSize"));
    const std::vector<uint8_t> value = testsupport::ItemValue(note, "$FileData");
    ASSERT_GT(value.size(), 26u);
    const size_t extension = std::strlen(c.Extension);
    EXPECT_EQ(0x0061, plat::GetU16(value.data() + 2));
    EXPECT_EQ(24u + extension + (extension & 1), plat::GetU32(value.data() + 4));
    EXPECT_EQ(extension, plat::GetU16(value.data() + 8));
    EXPECT_EQ(0, std::memcmp(value.data() + 26, c.Extension, extension));
  }
}

TEST_F(DesignElementTest, AFileResourceGivesBackItsBytesUpTo64382) {
  for (const size_t size : {size_t{64382}, size_t{64383}, size_t{0}, size_t{10240}}) {
    SCOPED_TRACE(size);
    const std::string source = WriteFile("data.bin", size);
    const std::string options = "SourceFile=" + source + " OverrideSave=Yes Overwrite=Yes";
    std::unique_ptr<TavloRTItem> item(session->CreateDesignElement("File Resource", "", kPath, "data.bin", options.c_str()));
    if (size > kMaxFileResourceSize) {
      EXPECT_EQ(nullptr, item);
      continue;
    }
    ASSERT_NE(nullptr, item);
    const std::vector<uint8_t> value = testsupport::ItemValue(item->NoteHandle, "$FileData");
    const uint32_t segments = plat::GetU32(value.data() + 14);
    EXPECT_EQ((size + 10239) / 10240, segments);
    EXPECT_EQ(size, plat::GetU32(value.data() + 10));
    std::string data;
    size_t at = 2 + 24 + 4;  // "bin" padded to 4
    for (uint32_t i = 0; i < segments; ++i) {
      ASSERT_LE(at + 18, value.size());
      EXPECT_EQ(0x0060, plat::GetU16(value.data() + at));
      const uint16_t dataSize = plat::GetU16(value.data() + at + 6);
      EXPECT_EQ(i + 1 < segments ? 10240 : (size - 10240 * i), dataSize);
      EXPECT_EQ(18u + dataSize, plat::GetU32(value.data() + at + 2));
      EXPECT_EQ(dataSize + (dataSize & 1), plat::GetU16(value.data() + at + 8));
      data.append(reinterpret_cast<const char*>(value.data() + at + 18), dataSize);
      at += 18 + dataSize + (dataSize & 1);
    }
    EXPECT_EQ(value.size(), at);
    EXPECT_EQ(testsupport::ReadFileBytes(source), data);
  }
}

TEST_F(DesignElementTest, SavingAFileResourceStoresItAndRefreshesTheDesignCollection) {
  const std::string source = WriteFile("a.txt", 300);
  const std::string options = "SourceFile=" + source;
  std::unique_ptr<TavloRTItem> item(session->CreateDesignElement("File Resource", "", kPath, "a.txt", options.c_str()));
  EXPECT_NE(nullptr, item);
  const plat::NoteHandle note = Stored("a.txt", plat::kNoteClassForm, "(+g=-/*");
  ASSERT_NE(0u, note);
  EXPECT_EQ("300", Text(note, "$FileSize"));
  EXPECT_EQ(2u + 24 + 4 + 18 + 300, testsupport::ItemValue(note, "$FileData").size());
  plat::NoteClose(note);
}

// The two kinds of resource made from a file, with a first and a second source of the kind, and what
// the stored note holds of each.
struct ResourceCase {
  const char* Kind;
  const char* Name;
  const char* Pattern;
  const char* Body;
};
const ResourceCase kResources[] = {
    {"Image Resource", "logo.gif", "+i", "$ImageData"},
    {"File Resource", "notes.txt", "(+g=-/*", "$FileData"},
};

class ResourceTest : public DesignElementTest {
 protected:
  // A source whose bytes hold the word: a GIF for an image resource, text for a file resource.
  std::string Source(const ResourceCase& c, const std::string& word) {
    const bool image = c.Body[1] == 'I';
    const std::string path = (folder / (word + (image ? ".gif" : ".txt"))).string();
    const std::string bytes = (image ? std::string("GIF89a\x10\0\x08\0", 10) : std::string("text: ")) + word;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path;
  }
  static std::string Joined(plat::NoteHandle note, const char* item) {
    std::string bytes;
    for (const auto& v : testsupport::InstanceValues(note, item)) bytes.append(v.begin(), v.end());
    return bytes;
  }
  // The body of the stored element, "(none)" when there is no element.
  std::string StoredBody(const ResourceCase& c) {
    const plat::NoteHandle note = Stored(c.Name, plat::kNoteClassForm, c.Pattern);
    if (note == 0) return "(none)";
    const std::string bytes = Joined(note, c.Body);
    plat::NoteClose(note);
    return bytes;
  }
};

// An element that is there already is answered as it stands without "Overwrite=": the message says it
// exists, and its picture or file stays, in the item answered and in the database after a Save.
TEST_F(ResourceTest, AnExistingResourceKeepsItsSourceWithoutOverwrite) {
  for (const ResourceCase& c : kResources) {
    SCOPED_TRACE(c.Kind);
    TearDown();
    SetUp();
    const std::string first = "SourceFile='" + Source(c, "first-source") + "'";
    delete session->CreateDesignElement(c.Kind, "", kPath, c.Name, first.c_str());
    ASSERT_NE(std::string::npos, StoredBody(c).find("first-source"));

    testsupport::MessageCapture messages;
    const std::string second = "SourceFile='" + Source(c, "second-source") + "'";
    std::unique_ptr<TavloRTItem> item(session->CreateDesignElement(c.Kind, "", kPath, c.Name, second.c_str()));
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(std::vector<std::string>{std::string("ORVEL: ") + c.Kind + " '" + c.Name + "' already exists."},
              messages.Messages());
    const std::string answered = Joined(item->NoteHandle, c.Body);
    EXPECT_NE(std::string::npos, answered.find("first-source"));
    EXPECT_EQ(std::string::npos, answered.find("second-source"));
    if (c.Body[1] == 'I') {
      std::unique_ptr<TavloRTChunk> graphic(item->DefineChunk("Graphic 1"));
      ASSERT_NE(nullptr, graphic);
      EXPECT_EQ(1, graphic->Exists());
    }
    EXPECT_EQ(kRTOk, item->Save());
    item.reset();
    const std::string stored = StoredBody(c);
    EXPECT_NE(std::string::npos, stored.find("first-source"));
    EXPECT_EQ(std::string::npos, stored.find("second-source"));
  }
}

// Both kinds store what they were made from themselves, a new element and an overwritten one alike;
// "OverrideSave=Yes" leaves the storing to the caller's Save.
TEST_F(ResourceTest, AResourceFromAFileIsStoredUnlessTheCallerSaves) {
  for (const ResourceCase& c : kResources) {
    SCOPED_TRACE(c.Kind);
    TearDown();
    SetUp();
    const std::string first = "SourceFile='" + Source(c, "first-source") + "'";
    std::unique_ptr<TavloRTItem> item(session->CreateDesignElement(c.Kind, "", kPath, c.Name, first.c_str()));
    ASSERT_NE(nullptr, item);
    item.reset();
    EXPECT_NE(std::string::npos, StoredBody(c).find("first-source"));

    const std::string second = "Overwrite=Yes SourceFile='" + Source(c, "second-source") + "'";
    item.reset(session->CreateDesignElement(c.Kind, "", kPath, c.Name, second.c_str()));
    ASSERT_NE(nullptr, item);
    item.reset();
    std::string stored = StoredBody(c);
    EXPECT_NE(std::string::npos, stored.find("second-source"));
    EXPECT_EQ(std::string::npos, stored.find("first-source"));

    const std::string third = "OverrideSave=Yes Overwrite=Yes SourceFile='" + Source(c, "third-source") + "'";
    item.reset(session->CreateDesignElement(c.Kind, "", kPath, c.Name, third.c_str()));
    ASSERT_NE(nullptr, item);
    EXPECT_NE(std::string::npos, Joined(item->NoteHandle, c.Body).find("third-source"));
    EXPECT_NE(std::string::npos, StoredBody(c).find("second-source"));
    EXPECT_EQ(kRTOk, item->Save());
    item.reset();
    stored = StoredBody(c);
    EXPECT_NE(std::string::npos, stored.find("third-source"));
    EXPECT_EQ(std::string::npos, stored.find("second-source"));
  }
}

// A source that passes the checks but whose picture cannot be made (a BMP file the converter does not
// take) leaves the element it was to overwrite as it was, and says so.
TEST_F(ResourceTest, APictureThatCannotBeMadeLeavesTheElementAsItWas) {
  const ResourceCase& c = kResources[0];
  const std::string first = "SourceFile='" + Source(c, "first-source") + "'";
  delete session->CreateDesignElement(c.Kind, "", kPath, c.Name, first.c_str());
  ASSERT_NE(std::string::npos, StoredBody(c).find("first-source"));
  const std::string broken = (folder / "broken.bmp").string();
  {
    std::FILE* f = std::fopen(broken.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite("BM not a bitmap at all, only words", 1, 34, f);
    std::fclose(f);
  }
  testsupport::MessageCapture messages;
  const std::string over = "Overwrite=Yes SourceFile='" + broken + "'";
  EXPECT_EQ(nullptr, session->CreateDesignElement(c.Kind, "", kPath, c.Name, over.c_str()));
  // The converter may say its own words first; the last line says what became of the element.
  ASSERT_FALSE(messages.Messages().empty());
  EXPECT_EQ(0u, messages.Messages().back().rfind(
                    "ORVEL: Image Resource 'logo.gif' was not created: the file '" + broken + "' could not be stored in it (status ", 0))
      << ::testing::PrintToString(messages.Messages());
  EXPECT_NE(std::string::npos, StoredBody(c).find("first-source"));
}

// A source that cannot become the element is refused with a message and leaves no note behind (a
// later create then makes the element rather than answering that it exists), nor does it touch an
// element it was to overwrite. An image resource's file must be the picture its name says, or one
// an import filter reads; neither kind waits on a FIFO.
TEST_F(DesignElementTest, ARefusedSourceLeavesNothing) {
  // The fixture's folder is made anew for each case, under the same name: the files are written then.
  const auto path = [&](const char* name) { return (folder / name).string(); };
  const std::string big = path("big.bin"), text = path("notes.gif"), textJpeg = path("notes.jpg");
  const std::string png = path("logo.png"), missing = path("none.bin"), good = path("good.bin"), gif = path("logo.gif");
  const std::string pipe = path("pipe.bin"), pipeGif = path("pipe.gif");
  const auto writeFiles = [&] {
    WriteFile("big.bin", 70000);
    WriteFile("notes.gif", 40);
    WriteFile("notes.jpg", 40);
    WriteFile("logo.png", 40);
    WriteFile("good.bin", 1000);
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    ASSERT_EQ(0, ::mkfifo(pipeGif.c_str(), 0600));
    std::FILE* f = std::fopen(gif.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite("GIF89a\x10\0\x08\0the-picture", 1, 21, f);
    std::fclose(f);
  };
  struct Case {
    const char* Kind;
    const char* Name;
    std::string Source;
    std::string Said;  // empty: no message
    const char* Pattern;
    std::string Good;
  };
  const Case cases[] = {
      {"File Resource", "data.bin", big,
       "ORVEL: File Resource 'data.bin' was not created: the file '" + big +
           "' holds 70000 bytes, more than the 64382 a file resource holds (status 263).",
       "(+g=-/*", good},
      {"File Resource", "data.bin", missing,
       "ORVEL: File Resource 'data.bin' was not created: the file '" + missing + "' cannot be read (status 259).",
       "(+g=-/*", good},
      {"Image Resource", "logo.gif", text,
       "ORVEL: Image Resource 'logo.gif' was not created: the file '" + text +
           "' is not the GIF picture its name says (status 1028).",
       "+i", gif},
      {"Image Resource", "logo.jpg", textJpeg,
       "ORVEL: Image Resource 'logo.jpg' was not created: the file '" + textJpeg +
           "' is not the JPEG picture its name says (status 1028).",
       "+i", gif},
      {"Image Resource", "logo.gif", missing,
       "ORVEL: Image Resource 'logo.gif' was not created: the file '" + missing + "' cannot be read (status 259).",
       "+i", gif},
      // A picture no filter takes is refused before anything is made.
      {"Image Resource", "logo.png", png,
       "ORVEL: Image Resource 'logo.png' was not created: the file '" + png +
           "' is no picture an image resource takes: GIF, JPEG or BMP, or one an import filter reads (status 1028).",
       "+i", gif},
      // A FIFO would hold the call until another program wrote to it.
      {"File Resource", "data.bin", pipe,
       "ORVEL: File Resource 'data.bin' was not created: the file '" + pipe + "' is not a regular file (status 259).",
       "(+g=-/*", good},
      {"Image Resource", "logo.gif", pipeGif,
       "ORVEL: Image Resource 'logo.gif' was not created: the file '" + pipeGif +
           "' is not a regular file (status 259).",
       "+i", gif},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " from " + c.Source);
    TearDown();
    SetUp();
    writeFiles();
    testsupport::MessageCapture messages;
    const std::string options = "SourceFile='" + c.Source + "'";
    EXPECT_EQ(nullptr, session->CreateDesignElement(c.Kind, "", kPath, c.Name, options.c_str()));
    EXPECT_EQ(c.Said.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Said}, messages.Messages());
    EXPECT_EQ(0u, Stored(c.Name, plat::kNoteClassForm, c.Pattern));
    messages.Clear();
    const std::string again = "SourceFile='" + c.Good + "'";
    std::unique_ptr<TavloRTItem> item(session->CreateDesignElement(c.Kind, "", kPath, c.Name, again.c_str()));
    ASSERT_NE(nullptr, item);
    EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front();
    std::string bytes;
    for (const auto& v : testsupport::InstanceValues(item->NoteHandle, item->ItemName))
      bytes.append(v.begin(), v.end());
    EXPECT_FALSE(bytes.empty());
    item.reset();
    // Over the element now there, a refused source leaves it as it was.
    const plat::NoteHandle before = Stored(c.Name, plat::kNoteClassForm, c.Pattern);
    ASSERT_NE(0u, before);
    const char* body = c.Pattern[0] == '+' ? "$ImageData" : "$FileData";
    const std::vector<std::vector<uint8_t>> kept = testsupport::InstanceValues(before, body);
    plat::NoteClose(before);
    // A bare path and "Overwrite=Yes" alike.
    for (const std::string& over : {c.Source, "Overwrite=Yes SourceFile='" + c.Source + "'"}) {
      SCOPED_TRACE(over);
      messages.Clear();
      EXPECT_EQ(nullptr, session->CreateDesignElement(c.Kind, "", kPath, c.Name, over.c_str()));
      EXPECT_EQ(std::vector<std::string>{c.Said}, messages.Messages());
      const plat::NoteHandle after = Stored(c.Name, plat::kNoteClassForm, c.Pattern);
      ASSERT_NE(0u, after);
      EXPECT_EQ(kept, testsupport::InstanceValues(after, body));
      plat::NoteClose(after);
    }
  }
}

TEST_F(DesignElementTest, AnExistingElementIsKeptWithoutOverwrite) {
  const plat::NoteId id = db->AddDesignNote("Home", plat::kNoteClassForm, "C34WQ", [](plat::NoteHandle n) {
    testsupport::AddRichText(n, "$Body", testsupport::TextRecord("Welcome"));
  });
  ASSERT_NE(0u, id);
  testsupport::MessageCapture messages;
  std::unique_ptr<TavloRTItem> item(session->CreateDesignElement("page", "", kPath, "Home", ""));
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(id, item->NoteID);
  ASSERT_EQ(1u, messages.Messages().size());
  EXPECT_EQ("ORVEL: Page 'Home' already exists.", messages.Messages()[0]);
  EXPECT_EQ("Welcome", Text(item->NoteHandle, "$Body"));
  item.reset();

  // Overwrite: the body goes, the other items stay; the connect gives a blank body.
  item.reset(session->CreateDesignElement("Page", "", kPath, "Home", "Overwrite=Yes"));
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(id, item->NoteID);
  EXPECT_EQ("", Text(item->NoteHandle, "$Body"));
  EXPECT_EQ("C34WQ", Text(item->NoteHandle, "$Flags"));
}

TEST_F(DesignElementTest, URLEncodeRewritesTheNameAndAMissingDatabaseIsReported) {
  std::unique_ptr<TavloRTItem> item(
      session->CreateDesignElement("Form", "", kPath, "Sales\\East Coast:2024", "URLEncode=Yes"));
  ASSERT_NE(nullptr, item);
  const plat::NoteHandle note = Stored("Sales/East+Coast_2024", plat::kNoteClassForm, "-U-W");
  EXPECT_NE(0u, note);
  plat::NoteClose(note);

  testsupport::MessageCapture messages;
  DesignNoteArgs args;
  args.Kind = FindDesignKind("Form");
  args.Database = "design/none.nsf";
  args.Name = "Memo";
  EXPECT_EQ(plat::kErrNoSuchDatabase, CreateDesignNote(session.get(), args));
  ASSERT_FALSE(messages.Messages().empty());
  EXPECT_EQ("ORVEL: Database 'design/none.nsf' on server '' could not be accessed.", messages.Messages().back());
  EXPECT_EQ(nullptr, session->CreateDesignElement("Form", "", "design/none.nsf", "Memo", ""));
}

TEST_F(DesignElementTest, ABlankItemIsTheSmallestRichText) {
  const plat::NoteId id = db->AddDocument([](plat::NoteHandle n) {
    testsupport::AddRichText(n, "Body", testsupport::TextRecord("old"));
    testsupport::AddRichText(n, "Body", testsupport::TextRecord("older"));
  });
  const plat::NoteHandle note = db->Open(id);
  for (const char* name : {"Body", "Fresh"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<TavloRTItem> item(new TavloRTItem(session.get()));
    ASSERT_EQ(kRTOk, item->CreateBackend(note, name, 1));
    const std::vector<uint8_t> value = testsupport::ItemValue(note, name);
    EXPECT_TRUE(testsupport::ItemValue(note, name, 1).empty());  // the former instances are gone
    std::vector<uint8_t> expected = {1, 0, 0x82, 0xFF, 82, 0, 1, 0};  // data type, definition header, id 1
    expected.resize(2 + 82, 0);
    plat::PutU16(expected.data() + 2 + 14, 1440);  // left margin
    plat::PutU16(expected.data() + 2 + 18, 1440);  // first-line left margin
    plat::PutU16(expected.data() + 2 + 22, 720);   // first tab
    plat::PutU16(expected.data() + 2 + 62, 0x0100);
    plat::PutU16(expected.data() + 2 + 68, 0x0494);
    const uint16_t extension[] = {1440, 0, 1440, 0, 0, 100};
    for (size_t i = 0; i < 6; ++i) plat::PutU16(expected.data() + 2 + 70 + 2 * i, extension[i]);
    const std::vector<uint8_t> tail = {0x83, 4, 1, 0, 0x85, 0xFF, 8, 0, 1, 0, 0, 10};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(expected, value);
    uint16_t flags = 0xFFFF;
    plat::ItemInfo info{};
    ASSERT_EQ(plat::kOK, plat::ItemInfoFirst(note, name, &info));
    flags = info.Flags;
    EXPECT_EQ(0, flags);
  }
  plat::NoteClose(note);
}

}  // namespace

namespace {

// A frame set and a shared field are found by name among design notes of other kinds with the same
// name; what is appended to the connected body is saved into that design note only, and a clone
// name makes a new note under that name and leaves the element as it was.
TEST_F(DesignElementTest, FrameSetsAndSharedFieldsConnectToTheirOwnNote) {
  using Connect = RTStatus (TavloRTItem::*)(const char*, const char*, const char*, const char*);
  struct Case {
    const char* Name;
    Connect Method;
    uint16_t Class;
    const char* Flags;
    const char* Item;
  };
  const Case cases[] = {
      {"frame set", &TavloRTItem::ConnectFrameSet, plat::kNoteClassForm, "#", "$FrameSet"},
      {"shared field", &TavloRTItem::ConnectSharedField, plat::kNoteClassField, "", "$Body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    testsupport::Records body;
    body.PabDef(1).PabRef(1).Text("Layout");
    // Same-named decoys first: a form, and the other kind of element.
    const plat::NoteId form = db->AddDesignNote("Main", plat::kNoteClassForm, "", [&](plat::NoteHandle n) {
      testsupport::AddRichTextInstances(n, "$Body", body);
      testsupport::AddRichTextInstances(n, "$FrameSet", body);
    });
    const plat::NoteId element = db->AddDesignNote("Main", c.Class, c.Flags, [&](plat::NoteHandle n) {
      testsupport::AddRichTextInstances(n, c.Item, body);
    });
    const auto itemText = [&](plat::NoteId id, const char* item) {
      const plat::NoteHandle n = db->Open(id);
      std::string joined;
      for (const std::vector<uint8_t>& v : testsupport::InstanceValues(n, item)) joined.append(v.begin(), v.end());
      plat::NoteClose(n);
      return joined;
    };
    const std::string formBody = itemText(form, "$Body"), formFrames = itemText(form, "$FrameSet");

    auto* item = new TavloRTItem(session.get());  // the session deletes it
    ASSERT_EQ(kRTOk, (item->*c.Method)(nullptr, kPath, "Main", nullptr));
    EXPECT_EQ(1, item->IsConnected);
    EXPECT_EQ(element, item->NoteID);
    EXPECT_STREQ(c.Item, item->ItemName);
    EXPECT_EQ(1u, item->State->DesignBody);
    TavloRTChunk* all = item->DefineChunk("Everything");
    ASSERT_NE(nullptr, all);
    EXPECT_EQ(kRTOk, all->AppendText(" and more", 9, nullptr));
    EXPECT_EQ(kRTOk, item->Save());
    const std::string saved = itemText(element, c.Item);
    EXPECT_NE(std::string::npos, saved.find("Layout")) << saved;
    EXPECT_NE(std::string::npos, saved.find(" and more")) << saved;
    EXPECT_EQ(formBody, itemText(form, "$Body"));
    EXPECT_EQ(formFrames, itemText(form, "$FrameSet"));

    // A clone: a new note with the clone's name and the element's body.
    auto* clone = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, (clone->*c.Method)(nullptr, kPath, "Main", "Copy of Main"));
    EXPECT_EQ(1, clone->IsConnected);
    EXPECT_EQ(saved, [&] {
      std::string joined;
      for (const std::vector<uint8_t>& v : testsupport::InstanceValues(clone->NoteHandle, c.Item))
        joined.append(v.begin(), v.end());
      return joined;
    }());
    EXPECT_EQ("Copy of Main", Text(clone->NoteHandle, "$TITLE"));
    EXPECT_EQ(kRTOk, clone->Save());
    plat::NoteId cloneId = 0;
    ASSERT_EQ(plat::kOK, plat::DesignFindByName(db->Handle(), "Copy of Main", c.Class, c.Flags, &cloneId));
    EXPECT_NE(element, cloneId);
    EXPECT_EQ(saved, itemText(element, c.Item));

    // No element of the kind under the name: the look-up's status and the message.
    testsupport::MessageCapture messages;
    auto* missing = new TavloRTItem(session.get());
    EXPECT_EQ(plat::kErrNotFound, (missing->*c.Method)(nullptr, kPath, "Sidebar", nullptr));
    EXPECT_EQ(0, missing->IsConnected);
    ASSERT_FALSE(messages.Messages().empty());
    EXPECT_EQ("ORVEL: Unable to find form 'Sidebar'.", messages.Messages().front());
  }
}

}  // namespace

// The received-message side: messages made by Python's email package (tests/data/mime/*.eml) stored
// by the .eml loader as a mail server stores them, then read back by the MIME readers: the HTML text
// with its line-end marks and character set, the pictures a "cid:" names, the inline attachments.
// The stored parts, put together again, are read by Python as the original message.
#include "mime/mimereader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mime/emlloader.h"
#include "mime/mimeparts.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/settings.h"
#include "python_reader.h"
#include "store/attach.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

std::string Data(const std::string& name) {
  const char* dir = std::getenv("TAVLO_TEST_DATA");
  return mimetest::ReadFile((dir != nullptr ? std::string(dir) : mimetest::SourceFolder() + "../data") + "/mime/" + name);
}

class MimeReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    db = std::make_unique<testsupport::NotesDb>("mime/reader.nsf");
    note = db->Open(db->AddDocument());
    ASSERT_NE(0u, note);
  }
  void TearDown() override {
    plat::SettingsRemove("iVornastelInboundRendering");
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }
  void Load(const std::string& file) { ASSERT_EQ(kRTOk, LoadEmlIntoNote(Data(file), note, "Body")); }

  // The HTML text and its status.
  RTStatus Html(std::string* text) {
    char* out = nullptr;
    uint32_t length = 0;
    InboundCharsetOptions[0] = '\0';
    const RTStatus st = ReadMimeHtmlBody(note, "Body", "text/html", &out, &length);
    text->clear();
    if (out != nullptr) {
      text->assign(out, length);
      EXPECT_EQ('\0', out[length]);
      plat::HeapFree(out);
    }
    return st;
  }

  // The message as a reader of the note puts it together: the header block of the file, then every
  // part's boundary, headers and body (a body in an attachment as its bytes).
  std::string Reassembled(const std::string& file) {
    std::string original = Data(file);
    std::string crlf;
    for (size_t i = 0; i < original.size(); ++i) {
      if (original[i] == '\n' && (i == 0 || original[i - 1] != '\r')) crlf += '\r';
      crlf += original[i];
    }
    std::string message;
    // The header lines that are not Content-* stand in items; the parts carry the rest.
    const std::string head = crlf.substr(0, crlf.find("\r\n\r\n") + 2);
    size_t at = 0;
    bool keep = false;
    while (at < head.size()) {
      const size_t end = head.find("\r\n", at);
      const std::string line = head.substr(at, end - at);
      if (line[0] != ' ' && line[0] != '\t') keep = line.rfind("Content-", 0) != 0;
      if (keep) message += line + "\r\n";
      at = end + 2;
    }
    struct Collect {
      plat::NoteHandle Note;
      std::string* Out;
    } collect{note, &message};
    WalkMimeParts(
        note, "Body",
        [](const MimePartDesc_Info& desc, const uint8_t* part, const MimePartLayout_Info& layout, void* context) {
          auto* c = static_cast<Collect*>(context);
          const char* p = reinterpret_cast<const char*>(part);
          c->Out->append(p + layout.BoundaryOffset, layout.BoundaryLength);
          c->Out->append(p + layout.HeadersOffset, layout.HeadersLength);
          const std::string body(p + layout.BodyOffset, layout.BodyLength);
          uint8_t* data = nullptr;
          uint32_t size = 0;
          if ((desc.Flags & kMimePartBodyInObject) != 0 && ReadAttachment(c->Note, body.c_str(), &data, &size) == kRTOk)
            c->Out->append(reinterpret_cast<const char*>(data), size);
          else
            c->Out->append(body);
          if (data != nullptr) plat::HeapFree(data);
          return static_cast<RTStatus>(kRTOk);
        },
        &collect);
    return message;
  }

  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
};

// A literal with the NULs inside it.
template <size_t N>
std::string Text(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

const char* const kMessages[] = {"cafe.eml", "ascii.eml", "latin2.eml", "base64.eml",
                                 "png.eml",  "external.eml", "inline.eml", "big.eml"};

TEST_F(MimeReaderTest, StoredPartsPutTogetherAreTheMessagePythonMade) {
  for (const char* file : kMessages) {
    SCOPED_TRACE(file);
    if (note != 0) plat::NoteClose(note);
    note = db->Open(db->AddDocument());
    Load(file);
    const std::string original = mimetest::TempPath(std::string("orig-") + file);
    const std::string stored = mimetest::TempPath(std::string("stored-") + file);
    mimetest::WriteFile(original, Data(file));
    mimetest::WriteFile(stored, Reassembled(file));
    const mimetest::PythonReading a = mimetest::ReadWithPython(original);
    const mimetest::PythonReading b = mimetest::ReadWithPython(stored);
    std::remove(original.c_str());
    std::remove(stored.c_str());
    // The same reading, defects included (ascii.eml holds a byte US-ASCII has not, on purpose).
    EXPECT_EQ(a.ExitCode, b.ExitCode);
    EXPECT_EQ(a.Of("defect"), b.Of("defect"));
    ASSERT_FALSE(a.Of("part").empty());
    EXPECT_EQ(a.Of("part"), b.Of("part"));
  }
  // The large body went into an attachment of the note, named by its part.
  plat::ItemInfo info{};
  EXPECT_EQ(plat::kOK, plat::ItemInfoFirst(note, "$FILE", &info));
}

TEST_F(MimeReaderTest, HeaderItemsAreStored) {
  Load("cafe.eml");
  char text[256];
  size_t n = 0;
  ASSERT_EQ(plat::kOK, plat::ItemGetText(note, "From", text, sizeof text, &n));
  EXPECT_EQ("Ana <ana@example.com>", std::string(text, n));
  ASSERT_EQ(plat::kOK, plat::ItemToText(note, "SendTo", ';', text, sizeof text, &n));
  EXPECT_EQ("bob@example.com;\"Carl, C.\" <carl@example.com>", std::string(text, n));
  ASSERT_EQ(plat::kOK, plat::ItemGetText(note, "CopyTo", text, sizeof text, &n));
  EXPECT_EQ("dora@example.com", std::string(text, n));
  ASSERT_EQ(plat::kOK, plat::ItemGetText(note, "Subject", text, sizeof text, &n));
  EXPECT_EQ("Lunch", std::string(text, n));
  plat::TimeDate posted{};
  ASSERT_EQ(plat::kOK, plat::ItemGetTime(note, "PostedDate", &posted));
  time_t when = 0;
  ASSERT_EQ(plat::kOK, plat::TimeDateToTime(posted, &when));
  EXPECT_EQ(1047045903, when);  // 2003-03-07 14:05:03 UTC
  EXPECT_EQ(kRTBadArgument, LoadEmlIntoNote("no header block at all", note, "Other"));
}

TEST_F(MimeReaderTest, HtmlTextByEncodingAndCharset) {
  struct Case {
    const char* File;
    std::string Text;
    const char* Options;
  } cases[] = {
      // Every line end is a blank and a mark, after a tag too (it separates the words around it).
      {"cafe.eml", Text("<html><body><p>Un caf\xC3\xA9, s'il vous pla\xC3\xAEt.</p> \0<img src=\"cid:flag1\"></body></html> \0"),
       "Charset='utf-8"},
      // A US-ASCII part whose bytes are not UTF-8 (a lone A0, a lone E9) is read as windows-1252.
      {"ascii.eml", "<p>a\xC2\xA0" "b \xC3\xA9</p> " + std::string(1, '\0'), "Charset='UTF-8"},
      // Another set is handed over in UTF-8, its line-end marks kept.
      {"latin2.eml", Text("<p>\xC5\xBB\xC3\xB3\xC5\x82w</p> \0"), "Charset='UTF-8"},
      {"base64.eml", Text("<p>Gr\xC3\xBC\xC3\x9F" "e</p> \0"), "Charset='utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    if (note != 0) plat::NoteClose(note);
    note = db->Open(db->AddDocument());
    Load(c.File);
    std::string text;
    ASSERT_EQ(kRTOk, Html(&text));
    EXPECT_EQ(c.Text, text);
    EXPECT_STREQ(c.Options, InboundCharsetOptions);
  }
}

TEST_F(MimeReaderTest, ExternalImagesNeedTheNotesConsent) {
  Load("external.eml");
  std::string text;
  EXPECT_EQ(kMimeExternalImageRefused, Html(&text));
  EXPECT_EQ("", text);
  ASSERT_EQ(plat::kOK, plat::ItemSetText(note, "$DelayedImagesOK", "OK"));
  EXPECT_EQ(kRTOk, Html(&text));
  EXPECT_NE(std::string::npos, text.find("http://example.com/a.gif"));
  // A "cid:" source is the message's own picture.
  if (note != 0) plat::NoteClose(note);
  note = db->Open(db->AddDocument());
  Load("cafe.eml");
  EXPECT_EQ(kRTOk, Html(&text));
}

TEST_F(MimeReaderTest, WithoutAnHtmlPartOrItemsTheReadSaysSo) {
  std::string text;
  EXPECT_EQ(kRTOk, Html(&text));  // no item at all: no text
  EXPECT_EQ("", text);
  Load("cafe.eml");
  char* out = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(kRTNotFound, ReadMimeHtmlBody(note, "Body", "text/enriched", &out, &length));
  EXPECT_EQ(nullptr, out);
  plat::SettingsSet("iVornastelInboundRendering", "2");
  EXPECT_EQ(kRTNotFound, Html(&text));
}

// Mended: a body kept in an attachment that cannot be read answers the read's status, not an empty text.
TEST_F(MimeReaderTest, AnUnreadableObjectBodyAnswersItsStatus) {
  uint8_t buffer[kMimePartBufferSize];
  ASSERT_EQ(kRTOk, AppendMimePart(note, "Body", buffer, sizeof buffer, kMimePartHasHeaders | kMimePartBodyInObject,
                                  kMimePartBody, {}, "Content-Type: text/html\r\n\r\n", "nofile"));
  std::string text;
  EXPECT_EQ(kRTNotFound, Html(&text));
  EXPECT_EQ("", text);
}

TEST_F(MimeReaderTest, PicturesByContentIdAndTheRefusalOfPng) {
  struct Case {
    const char* File;
    RTStatus Status;
    uint16_t Kind;
    const char* ContentId;
  } cases[] = {{"cafe.eml", kRTOk, 1, "flag1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    if (note != 0) plat::NoteClose(note);
    note = db->Open(db->AddDocument());
    Load(c.File);
    RTStatus status = 1;
    MimeImageList_Info* list = ReadMimeImages(note, "Body", nullptr, &status, nullptr);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(c.Status, status);
    ASSERT_NE(nullptr, list->FirstImage);
    EXPECT_EQ(nullptr, list->FirstImage->NextImage);
    EXPECT_EQ(c.Kind, list->FirstImage->ImageKind);
    ASSERT_NE(nullptr, list->FirstImage->ContentId);
    EXPECT_STREQ(c.ContentId, list->FirstImage->ContentId);
    const std::string bytes(reinterpret_cast<const char*>(list->FirstImage->ImageData), list->FirstImage->ImageSize);
    EXPECT_EQ(c.Kind == 1 ? "GIF89a" : "\xFF\xD8\xFF\xE0", bytes.substr(0, c.Kind == 1 ? 6 : 4));
    FreeMimeImageList(list);
  }
}

// The HTML shows only the PNG: the walk stops there, and the GIF it does not show is no picture of
// the body (it is an attachment).
TEST_F(MimeReaderTest, APngTheHtmlShowsRefusesTheConversion) {
  Load("png.eml");
  RTStatus status = 1;
  MimeImageList_Info* list = ReadMimeImages(note, "Body", nullptr, &status, nullptr);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(kMimeRenderingSkipped, status);
  EXPECT_EQ(nullptr, list->FirstImage);
  FreeMimeImageList(list);
}

TEST_F(MimeReaderTest, InlineApplicationPartsBecomeAttachments) {
  Load("inline.eml");
  EXPECT_EQ(kRTOk, ImportMimeAttachments(note, "Body", nullptr));
  uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(kRTOk, ReadAttachment(note, "report.pdf", &data, &size));
  EXPECT_EQ("%PDF-1.4 tiny", std::string(reinterpret_cast<const char*>(data), size));
  plat::HeapFree(data);
  // A part marked attachment is kept too.
  ASSERT_EQ(kRTOk, ReadAttachment(note, "other.bin", &data, &size));
  EXPECT_EQ("kept out", std::string(reinterpret_cast<const char*>(data), size));
  plat::HeapFree(data);
}

// A stored file's header claims a size; only the bytes its segments hold are taken (a claim of 4 GiB
// in 24 bytes gets no 4 GiB of memory).
TEST_F(MimeReaderTest, StoredFileTakesTheBytesOfItsSegments) {
  testsupport::Records r;
  std::vector<uint8_t> header(18, 0);
  header[2] = header[3] = header[4] = 0xFF;
  header[5] = 0xF0;
  r.Long(kSigFileHeader, header);
  std::vector<uint8_t> segment(12, 0);
  segment[0] = 3;
  for (char c : std::string("abc")) segment.push_back(static_cast<uint8_t>(c));
  r.Long(kSigFileSegment, segment);
  segment[0] = 9;  // more than the record holds: what it holds
  r.Long(kSigFileSegment, segment);
  ASSERT_EQ(plat::kOK, testsupport::AddRichText(note, "File", r.Bytes()));
  char* text = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(kRTOk, CollectItemText(note, "File", &text, &length, false, true));
  ASSERT_NE(nullptr, text);
  EXPECT_EQ("abcabc", std::string(text, length));
  plat::HeapFree(text);
}

TEST_F(MimeReaderTest, ItemTextWithParagraphBlanks) {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("First").Par().PabRef(1).Text("Second");
  ASSERT_EQ(plat::kOK, testsupport::AddRichText(note, "Notes", r.Bytes()));
  char* text = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(kRTOk, CollectItemText(note, "Notes", &text, &length, true, false));
  ASSERT_NE(nullptr, text);
  EXPECT_EQ("First Second", std::string(text, length));
  plat::HeapFree(text);
  EXPECT_EQ(kRTOk, CollectItemText(note, "Missing", &text, &length, true, false));
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(kRTNoMemory, CollectItemText(note, "Notes", nullptr, &length, true, false));
}

}  // namespace

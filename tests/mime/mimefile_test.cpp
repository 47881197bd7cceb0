/*
 * Checks how a note's stored MIME parts are written to a stdio file. Most tests append parts to a
 * temporary note with Store, write the item with Export, and compare the file with the expected
 * bytes, where CR LF in text has become a line feed. One test has a Python reader parse the result
 * as a message instead. Others cover bodies kept in attachments, malformed items, failing streams
 * and the number of items examined. The fixture owns session, database, note, part buffer and file
 * path, and renews them for each test.
 */
#include "mime/mimefile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mime/mimeheaders.h"
#include "mime/mimeparts.h"
#include "store/session.h"
#include "platform/notesdb.h"
#include "platform/timedate.h"
#include "python_reader.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

// A macro rather than a constant, because adjacent string literals are joined by the compiler only
// when each piece is itself a literal.
#define KEY "0123456789ABCDEF"

// The arguments of one AppendMimePart call that differ from part to part. In Flags, 0x1 makes the
// boundary the part's own, 0x2 does so for the headers, and 0x4 says that Body names an
// attachment; 0x7 is all three. Type is 1 for a prologue, 2 for a body part and 3 for an epilogue.
struct Part {
  uint32_t Flags;
  uint8_t Type;
  std::string Boundary, Headers, Body;
};

// A message as the builder stores it: prologue, nested prologue, HTML part, alternative epilogue,
// picture, related epilogue.
const std::vector<Part>& PictureMessage() {
  // The order is the message: a closing boundary must follow the children of its multipart. The
  // HTML refers to the picture by the same id that the picture's Content-ID carries, and the
  // base64 text decodes to the ten bytes the reader test expects.
  static const std::vector<Part> parts = {
      {0x2, 1, "", "Content-Type: multipart/related; boundary=\"=_related " KEY "_=\"\r\n\r\n",
       "This is a multipart message in MIME format.\r\n"},
      {0x3, 1, "--=_related " KEY "_=\r\n",
       "Content-Type: multipart/alternative; boundary=\"=_alternative " KEY "_=\"\r\n\r\n", "\r\n"},
      {0x3, 2, "--=_alternative " KEY "_=\r\n", "Content-Type: text/html; charset=\"us-ascii\"\r\n\r\n",
       "\r\n<html><body>Hi <img src=\"cid:_1_000001000010" KEY "\"></body></html>\r\n"},
      {0x1, 3, "--=_alternative " KEY "_=--\r\n", "", ""},
      {0x3, 2, "--=_related " KEY "_=\r\n",
       "Content-Type: image/gif\r\nContent-ID: <_1_000001000010" KEY ">\r\nContent-Transfer-Encoding: base64\r\n\r\n",
       "R0lGODlhAQABAA==\r\n"},
      {0x1, 3, "--=_related " KEY "_=--\r\n", "", ""},
  };
  return parts;
}

// The text as the export file holds it: its own line ends, a line feed for each CR LF of the items.
std::string LineFeeds(std::string text) {
  // Only the CR is erased, so the position then stands on the line feed and the search goes on
  // from there. A CR or LF on its own is kept.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

// Joins the texts without looking at Flags. The result is the expected file only for parts whose
// flags agree with the texts they hold and whose body is not in an attachment.
std::string Stored(const std::vector<Part>& parts) {
  std::string out;
  for (const Part& p : parts) out += p.Boundary + p.Headers + p.Body;
  return out;
}

class MimeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    // The clock is fixed before the session and the note are made, so a time read from it while
    // they are created is the same in each run.
    plat::SetFixedNow(1047045903);
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("mime/file.nsf");
    note = db->Open(db->AddDocument());
    ASSERT_NE(0u, note);
    buffer.assign(kMimePartBufferSize, 0);
    path = mimetest::TempPath("export.eml");
  }
  void TearDown() override {
    std::remove(path.c_str());
    // The note is closed before its database is released. If SetUp stopped early the handle is
    // still 0 and there is nothing to close.
    if (note != 0) plat::NoteClose(note);
    db.reset();
    session.reset();
    plat::ClearFixedNow();
    testsupport::ResetPlatform();
  }

  // Adds instances after those the item already has, so a test can call it again to place parts
  // behind other items. A failed ASSERT_EQ leaves only this helper; the calling test goes on.
  void Store(const std::vector<Part>& parts, const char* name = "Body") {
    for (const Part& p : parts)
      ASSERT_EQ(kRTOk, AppendMimePart(note, name, buffer.data(), buffer.size(), p.Flags, p.Type, p.Boundary,
                                      p.Headers, p.Body));
  }

  // Writes the item into a fresh export file (after the given text) and gives the status.
  RTStatus Export(const char* name = "Body", std::string_view before = {}) {
    // Binary mode keeps the C library from changing line ends, so the file shows what the writer
    // did. EXPECT with an early return is used because ASSERT cannot stand in a function that
    // returns a value.
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, file);
    if (file == nullptr) return 0xFFFF;
    if (!before.empty()) std::fwrite(before.data(), 1, before.size(), file);
    const RTStatus st = WriteMimeItemToFile(session.get(), note, name, file);
    // Closing flushes the stream, so the tests that read the file by its path afterwards see all
    // that was written.
    std::fclose(file);
    return st;
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  std::vector<uint8_t> buffer;
  std::string path;
};

TEST_F(MimeFileTest, StoredMessageIsWrittenWithTheFilesLineEnds) {
  Store(PictureMessage());
  EXPECT_EQ(kRTOk, Export());
  EXPECT_EQ(LineFeeds(Stored(PictureMessage())), mimetest::ReadFile(path));
}

TEST_F(MimeFileTest, HeaderLinesAndStoredPartsReadAsOneMessage) {
  Store(PictureMessage());
  // The file form's road for a body that is already MIME: header lines, then the stored parts.
  std::vector<char> lines(4096);
  MimeTextOutput_Info out;
  out.Buffer = lines.data();
  out.Capacity = static_cast<uint32_t>(lines.size());
  ASSERT_EQ(kRTOk, WriteMimeHeaderLines(session.get(), note, "Body", "ExpFrom=ann@acme.example ExpTo=bob@acme.example "
                                                                      "ExpSubject=Figures", &out));
  EXPECT_EQ(kRTOk, Export("Body", std::string_view(lines.data(), out.Used)));

  const mimetest::PythonReading reading = mimetest::ReadWithPython(path);
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  const std::vector<std::string> headers = reading.Of("header");
  // Eight lines come from WriteMimeHeaderLines; the ninth is the Content-Type of the outermost
  // stored part, whose empty line ends the header block.
  ASSERT_EQ(9u, headers.size());
  EXPECT_EQ("From\tann@acme.example", headers[0]);
  EXPECT_EQ("Subject\tFigures", headers[3]);
  EXPECT_EQ("Content-Type\tmultipart/related; boundary=\"=_related " KEY "_=\"", headers[8]);
  // A row gives position, type, Content-ID, transfer encoding and content. The HTML loses its last
  // line end because MIME counts the line end before a boundary as part of that boundary.
  EXPECT_EQ((std::vector<std::string>{
                "0\tmultipart/related\t\t\t-",
                "0.1\tmultipart/alternative\t\t\t-",
                "0.1.1\ttext/html\t\t\tb'\\n<html><body>Hi <img src=\"cid:_1_000001000010" KEY
                "\"></body></html>'",
                "0.2\timage/gif\t<_1_000001000010" KEY ">\tbase64\tb'GIF89a\\x01\\x00\\x01\\x00'",
            }),
            reading.Of("part"));
  EXPECT_TRUE(reading.Of("defect").empty());
  // One line end in the whole file: the header lines' line feed.
  ASSERT_EQ(1u, reading.Of("lines").size());
  // A reverse search limited to position 0 is a test for a prefix.
  EXPECT_EQ(0u, reading.Of("lines")[0].rfind("LF\t", 0));
}

TEST_F(MimeFileTest, SinglePartWithoutBoundaryWritesHeadersAndBody) {
  // Three line feeds are expected in a row: two end the headers and the third is the body's own
  // first line end.
  Store({{0x2, 2, "", "Content-Type: text/html; charset=\"us-ascii\"\r\n\r\n", "\r\n<p>Only</p>\r\n"}});
  EXPECT_EQ(kRTOk, Export());
  EXPECT_EQ("Content-Type: text/html; charset=\"us-ascii\"\n\n\n<p>Only</p>\n", mimetest::ReadFile(path));
}

TEST_F(MimeFileTest, BinaryBodyIsWrittenUnchanged) {
  std::string body;
  // Each byte value occurs once, so the body holds a NUL that must not end it, and a CR and an LF
  // that are not neighbours.
  for (int i = 0; i < 256; ++i) body.push_back(static_cast<char>(i));
  const std::string headers =
      "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n";
  Store({{0x3, 2, "--=_mixed " KEY "_=\r\n", headers, body}});
  EXPECT_EQ(kRTOk, Export());
  EXPECT_EQ("--=_mixed " KEY "_=\n" + LineFeeds(headers) + body, mimetest::ReadFile(path));
}

TEST_F(MimeFileTest, FlagsDecideWhichTextsAreWritten) {
  // A boundary without flag 0x1 and headers without flag 0x2 are not the part's own.
  Store({{0x0, 2, "--ignored\r\n", "X-Ignored: 1\r\n\r\n", "body"}});
  // Both texts are filled in, so only the flags can explain why neither reaches the file.
  EXPECT_EQ(kRTOk, Export());
  EXPECT_EQ("body", mimetest::ReadFile(path));
}

// A missing item counts as success here, whereas WalkMimeParts reports kErrNoSuchItem for it. Text
// already in the file stays.
TEST_F(MimeFileTest, NoteWithoutTheItemWritesNothing) {
  Store(PictureMessage(), "Other");
  EXPECT_EQ(kRTOk, Export("Body", "Header: kept\n"));
  EXPECT_EQ("Header: kept\n", mimetest::ReadFile(path));
}

TEST_F(MimeFileTest, BodyInAnAttachmentIsWrittenFromTheAttachment) {
  // The part below spells this name in other letter case and must still find it. The attachment's
  // CR LF becomes a line feed too. For a name with no attachment, the name itself is written and
  // the status stays kRTOk.
  ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note, "mime7_ABCDEF.gif", "R0lGODlhAQABAA==\r\n"));
  Store({{0x7, 2, "--=_related " KEY "_=\r\n", "Content-Type: image/gif\r\n\r\n", "mime7_abcdef.GIF"},
         {0x7, 2, "--=_related " KEY "_=\r\n", "Content-Type: image/gif\r\n\r\n", "gone.gif"}});
  EXPECT_EQ(kRTOk, Export());
  EXPECT_EQ("--=_related " KEY "_=\nContent-Type: image/gif\n\nR0lGODlhAQABAA==\n"
            "--=_related " KEY "_=\nContent-Type: image/gif\n\ngone.gif",
            mimetest::ReadFile(path));
}

// A message of many parts whose bodies are attachments of the note (a picture each) is written with
// one walk over the note's attachments, not one for each part.
TEST_F(MimeFileTest, ManyBodiesInAttachmentsCostOneWalkOfTheItems) {
  constexpr int kCount = 300;
  std::vector<Part> parts;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "mime" + std::to_string(i) + "_ABCDEF.gif";
    ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note, name, "picture " + std::to_string(i) + "\r\n"));
    parts.push_back({0x7, 2, "--=_related " KEY "_=\r\n", "Content-Type: image/gif\r\n\r\n", name});
  }
  Store(parts);
  // The counter runs on, so only the difference belongs to the export. The note has 300 parts and
  // 300 attachments, which allows 6 * 602 = 3612 looks; a full walk for each part would need about
  // 300 * 600 = 180000.
  const uint64_t before = plat::ItemsExamined();
  EXPECT_EQ(kRTOk, Export());
  // The parts' walk and the attachments' walk: each item of the note a few times, not once a part.
  EXPECT_LE(plat::ItemsExamined() - before, 6u * (2 * kCount + 2));
  const std::string written = mimetest::ReadFile(path);
  EXPECT_NE(std::string::npos, written.find("\n\npicture 0\n--=_related")) << written.substr(0, 200);
  EXPECT_NE(std::string::npos, written.find("\n\npicture 299\n")) << written.substr(written.size() - 200);
}

TEST_F(MimeFileTest, MalformedPartIsPassedOver) {
  Store({{0x2, 2, "", "A: 1\r\n\r\n", "first"}});
  // A value whose descriptor claims more bytes than it has, and an item of another type.
  std::vector<uint8_t> bad(20, 0);
  // Byte 8 is the low byte of ByteCount, after Version (2), Flags (4), PartType (1) and Reserved1
  // (1). The descriptor thus claims 200 bytes of text where none follow.
  bad[8] = 200;
  ASSERT_EQ(plat::kOK, testsupport::AddRaw(note, "Body", plat::kTypeMimePart, bad));
  ASSERT_EQ(plat::kOK, testsupport::AddText(note, "Body", "not a part"));
  Store({{0x1, 3, "--end--\r\n", "", ""}});
  // The failure is kept as the result, yet the good part behind the bad items is still written.
  EXPECT_EQ(kRTBadArgument, Export());
  EXPECT_EQ("A: 1\n\nfirst--end--\n", mimetest::ReadFile(path));
}

TEST_F(MimeFileTest, FailedWriteIsReported) {
  Store(PictureMessage());
  // The file must exist before it can be opened for reading; writing to that read-only stream is
  // what fails.
  mimetest::WriteFile(path, "");
  FILE* readOnly = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, readOnly);
  EXPECT_EQ(kRTErrorNumberSet, WriteMimeItemToFile(session.get(), note, "Body", readOnly));
  std::fclose(readOnly);
  EXPECT_EQ(kRTBadArgument, WriteMimeItemToFile(session.get(), note, "Body", nullptr));
}

TEST_F(MimeFileTest, OnePartByItsPosition) {
  Store(PictureMessage());
  plat::ItemInfo info{};
  ASSERT_EQ(plat::kOK, plat::ItemInfoFirst(note, "Body", &info));
  // Moves on to the second instance, the nested prologue, which is index 1 of the message. Only
  // this part may appear in the file.
  ASSERT_EQ(plat::kOK, plat::ItemInfoNext(note, info.Item, "Body", &info));
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(kRTOk, WriteMimePartToFile(session.get(), note, info.Item, info.Value, info.ValueLength, file));
  std::fclose(file);
  const Part& p = PictureMessage()[1];
  EXPECT_EQ(LineFeeds(p.Boundary + p.Headers + p.Body), mimetest::ReadFile(path));
}

}  // namespace

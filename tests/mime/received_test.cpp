// Received mail as senders write it (tests/mime/received_fixture.h): every declared character set is
// read into the UTF-8 the import takes, line ends survive, the message's own HTML part is found
// through its structure, pictures are the parts the HTML shows (their kind from their bytes), and
// every other part that is no text of the message is kept as an attachment of the note.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mime/emlloader.h"
#include "mime/mimereader.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "python_reader.h"
#include "received_fixture.h"
#include "store/attach.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using received::Leaf;
using received::Message;
using received::Multi;
using received::Wide;

const std::string kSamples = mimetest::SourceFolder() + "../../samples/html/";
const std::string kReplacement = "\xEF\xBF\xBD";

class ReceivedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    db = std::make_unique<testsupport::NotesDb>("mime/received.nsf");
  }
  void TearDown() override {
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }
  // A new note holding the message.
  void Load(const std::string& message) {
    if (note != 0) plat::NoteClose(note);
    note = db->Open(db->AddDocument());
    ASSERT_NE(0u, note);
    ASSERT_EQ(kRTOk, LoadEmlIntoNote(message, note, "Body"));
  }
  // The HTML text as the import takes it (line ends again line feeds).
  RTStatus Html(std::string* text) {
    char* out = nullptr;
    uint32_t length = 0;
    InboundCharsetOptions[0] = '\0';
    const RTStatus st = ReadMimeHtmlBody(note, "Body", "text/html", &out, &length);
    text->clear();
    if (out != nullptr) {
      text->assign(out, MimeHtmlLineEnds(out, length));
      plat::HeapFree(out);
    }
    return st;
  }
  std::string Attachment(const std::string& name) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    std::string bytes = "(none)";
    if (ReadAttachment(note, name.c_str(), &data, &size) == kRTOk) bytes.assign(reinterpret_cast<char*>(data), size);
    if (data != nullptr) plat::HeapFree(data);
    return bytes;
  }

  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
};

// Labels with dashes and suffixes, in every transfer encoding senders use: the import gets UTF-8.
TEST_F(ReceivedTest, EveryCharsetLabelIsReadIntoUtf8) {
  struct Case {
    const char* Charset;
    const char* Encoding;
    std::string Bytes;
    std::string Utf8;
  } cases[] = {
      {"koi8-r", "quoted-printable", "\xEF\xD4: \xE9\xD7\xC1\xCE \xF0\xC5\xD4\xD2\xCF\xD7 \xEF\xD4\xD0\xD2\xC1\xD7\xCC\xC5\xCE\xCF: 19 \xC4\xC5\xCB\xC1\xC2\xD2\xD1 2023 \xC7. \xEB\xCF\xCD\xD5: \xF4\xC5\xCD\xC1:", "\xD0\x9E\xD1\x82: \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2 \xD0\x9E\xD1\x82\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xBE: 19 \xD0\xB4\xD0\xB5\xD0\xBA\xD0\xB0\xD0\xB1\xD1\x80\xD1\x8F 2023 \xD0\xB3. \xD0\x9A\xD0\xBE\xD0\xBC\xD1\x83: \xD0\xA2\xD0\xB5\xD0\xBC\xD0\xB0:"},
      {"windows-1251", "quoted-printable", "\xEE\xF2\xE4\xE5\xEB \xF0\xE0\xF1\xEF\xE8\xF1\xE0\xED\xE8\xFF", "\xD0\xBE\xD1\x82\xD0\xB4\xD0\xB5\xD0\xBB \xD1\x80\xD0\xB0\xD1\x81\xD0\xBF\xD0\xB8\xD1\x81\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x8F"},
      {"gb2312", "base64", "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7\xA1\xA3\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4", "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95"},
      {"GBK", "base64", "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95"},
      {"gb18030", "8bit", "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95"},
      {"big5", "base64", "\xA4\xA4\xA4\xE5\xB4\xFA\xB8\xD5", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB8\xAC\xE8\xA9\xA6"},
      {"shift_jis", "quoted-printable", "\x93\xFA\x96{\x8C\xEA\x82\xCC\x83" "e\x83L\x83X\x83g", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88"},
      {"iso-2022-jp", "7bit", "\x1B$BF|K\\8l$N%F%-%9%H\x1B(B", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88"},
      {"ks_c_5601-1987", "base64", "\xC7\xD1\xB1\xB9\xBE\xEE \xB8\xDE\xC0\xCF", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\xA9\x94\xEC\x9D\xBC"},
      {"iso-8859-1", "quoted-printable", "Gr\xFC\xDF" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"koi8-u", "8bit", "\xEB\xC9\xA7\xD7", "\xD0\x9A\xD0\xB8\xD1\x97\xD0\xB2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Charset);
    Load(Message(Leaf(std::string("text/html; charset=\"") + c.Charset + "\"", c.Encoding,
                      "<html><body><p>" + c.Bytes + "</p></body></html>")));
    std::string text;
    ASSERT_EQ(kRTOk, Html(&text));
    EXPECT_NE(std::string::npos, text.find("<p>" + c.Utf8 + "</p>")) << text;
    EXPECT_EQ(std::string::npos, text.find(kReplacement)) << text;
    EXPECT_STREQ("Charset='UTF-8", InboundCharsetOptions);
  }
}

// A label no converter knows refuses nothing: valid UTF-8 stays, anything else is windows-1252, and
// the log names the label.
TEST_F(ReceivedTest, AnUnknownLabelIsUtf8OrWindows1252WithALogLine) {
  struct Case {
    std::string Bytes;
    std::string Utf8;
    const char* Read;
  } cases[] = {{"caf\xC3\xA9", "caf\xC3\xA9", "UTF-8"}, {"caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC", "windows-1252"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Read);
    Load(Message(Leaf("text/html; charset=unknown-8bit", "8bit", "<p>" + c.Bytes + "</p>")));
    testsupport::LogCapture log;
    std::string text;
    ASSERT_EQ(kRTOk, Html(&text));
    EXPECT_NE(std::string::npos, text.find("<p>" + c.Utf8 + "</p>")) << text;
    bool named = false;
    for (const std::string& line : log.Lines())
      named = named || (line.find("\"unknown-8bit\"") != std::string::npos && line.find(c.Read) != std::string::npos);
    EXPECT_TRUE(named);
  }
}

// A line end of the part separates words after a tag too, in UTF-8 and in a translated set; the
// import reads it as a blank, preformatted text as a line end.
TEST_F(ReceivedTest, LineEndsSurviveEveryCharset) {
  struct Case {
    const char* Charset;
    const char* Encoding;
    std::string Body;
    std::string Text;
  } cases[] = {
      {"utf-8", "quoted-printable", "<p><b>x</b>\r\ny</p>", "<p><b>x</b>\ny</p>"},
      {"utf-8", "8bit", "<p>POWER7+</b>\r\ncon</p>", "<p>POWER7+</b>\ncon</p>"},
      {"big5", "base64", "<p><i>\xA4\xA4</i>\r\n\xA4\xE5</p>", "<p><i>\xE4\xB8\xAD</i>\n\xE6\x96\x87</p>"},
      {"koi8-r", "quoted-printable", "<pre>a\r\nb</pre>", "<pre>a\nb</pre>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body);
    Load(Message(Leaf(std::string("text/html; charset=") + c.Charset, c.Encoding, c.Body)));
    std::string text;
    ASSERT_EQ(kRTOk, Html(&text));
    EXPECT_NE(std::string::npos, text.find(c.Text)) << text;
  }
}

// A part in UTF-16 or UTF-32 (Outlook writes "utf-16" with a little-endian mark, in base64) is read
// in its set before its line ends are marked: every form gives the same UTF-8, line ends and all, in
// base64 or quoted-printable as sent as it is (whose bytes the loader keeps as they came).
TEST_F(ReceivedTest, SetsOfWideUnitsAreReadBeforeTheLineEnds) {
  const std::string page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\"></head>\r\n"
                           "<body><p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</p>\r\n<p>\xE4\xB8\xAD \xF0\x9F\x93\x8E "
                           "\xC4\x8A</p></body></html>\r\n";
  const std::string read = "<p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</p>\n<p>\xE4\xB8\xAD \xF0\x9F\x93\x8E \xC4\x8A</p>";
  struct Case {
    const char* Charset;
    int Unit;
    bool Little, Mark;
    const char* Encoding;
  } cases[] = {
      {"\"utf-16\"", 2, true, true, "base64"},     {"utf-16", 2, false, true, "base64"},
      {"UTF-16LE", 2, true, false, "base64"},      {"utf-16be", 2, false, false, "base64"},
      {"utf-16", 2, true, false, "base64"},        {"utf-16", 2, false, false, "base64"},
      {"utf-16", 2, true, true, "quoted-printable"}, {"unicode", 2, true, true, "base64"},
      {"utf-32", 4, true, true, "base64"},         {"utf-32be", 4, false, false, "base64"},
      {"UTF-32LE", 4, true, false, "base64"},      {"utf-32", 4, false, false, "base64"},
      // A byte-order mark is read whatever the label says.
      {"utf-8", 2, true, true, "base64"},          {"us-ascii", 2, false, true, "base64"},
      // Sent as it is (binary, 8bit, 7bit or no transfer encoding), each order, with and without a mark.
      {"utf-16le", 2, true, false, "binary"},      {"utf-16be", 2, false, false, "8bit"},
      {"utf-16", 2, true, true, ""},               {"utf-16", 2, false, true, "binary"},
      {"utf-16", 2, false, false, "7bit"},         {"unicode", 2, true, true, "8bit"},
      {"utf-32", 4, true, true, "binary"},         {"utf-32be", 4, false, false, ""},
      {"utf-32", 4, false, true, "8bit"},          {"us-ascii", 2, true, true, "binary"},
  };
  // Quoted-printable as a sender writes bytes that are no text: each byte encoded, soft line breaks.
  const auto encoded = [](std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      out += {'=', kHex[b >> 4], kHex[b & 15]};
      if (i % 25 == 24) out += "=\r\n";
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Charset) + (c.Little ? " LE" : " BE") + (c.Mark ? " with a mark " : " ") + c.Encoding);
    const std::string bytes = Wide(page, c.Unit, c.Little, c.Mark);
    const bool qp = std::string_view(c.Encoding) == "quoted-printable";
    Load(Message(Leaf(std::string("text/html; charset=") + c.Charset, qp ? "" : c.Encoding, qp ? encoded(bytes) : bytes,
                      qp ? "Content-Transfer-Encoding: quoted-printable" : "")));
    std::string text;
    ASSERT_EQ(kRTOk, Html(&text));
    EXPECT_NE(std::string::npos, text.find(read)) << text;
    EXPECT_EQ(0u, text.find("<html><head>")) << text;
    EXPECT_STREQ("Charset='UTF-8", InboundCharsetOptions);
  }
  // A message saved with line feeds for line ends (its delimiters too) around a part sent as it is.
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "line feeds, LE" : "line feeds, BE");
    std::string message = Message(Multi("alternative", {Leaf("text/plain; charset=utf-8", "7bit", "plain"),
                                                        Leaf("text/html; charset=utf-16", "binary", "{body}")}));
    for (size_t at = message.find("\r\n"); at != std::string::npos; at = message.find("\r\n", at)) message.erase(at, 1);
    message.replace(message.find("{body}"), 6, Wide(page, 2, little, true));
    Load(message);
    std::string text;
    ASSERT_EQ(kRTOk, Html(&text));
    EXPECT_NE(std::string::npos, text.find(read)) << text;
  }
  // The refusal of pictures from outside sees the markup of a wide part too.
  Load(Message(Leaf("text/html; charset=utf-16", "base64", Wide("<p><img src=\"http://example.com/t.gif\"></p>", 2, true, true))));
  std::string text;
  EXPECT_EQ(kMimeExternalImageRefused, Html(&text));
}

// The reader refuses a text for a picture from outside among its elements, read from the decoded
// text whatever the transfer encoding and the set of its bytes; text naming an address refuses
// nothing. The note's consent, or a caller that decides itself, lets every text through.
TEST_F(ReceivedTest, OnlyAnElementsPictureFromOutsideRefusesTheText) {
  const std::string quoted = "<p>Paste <code>&lt;img src=\"https://example.com/logo.png\"&gt;</code>, or src=http://x.</p>";
  const std::string outside = "<p>Hi</p><IMG\r\nSRC = 'http://t.example.com/p.gif'>";
  struct Case {
    const char* Name;
    std::string Message;
    RTStatus Status;
    const char* Picture;
  } cases[] = {
      {"quoted markup, quoted-printable", Message(Leaf("text/html; charset=utf-8", "quoted-printable", quoted)), kRTOk, ""},
      {"quoted markup, base64 UTF-16", Message(Leaf("text/html; charset=utf-16", "base64", Wide(quoted, 2, true, true))),
       kRTOk, ""},
      {"no picture but a cid: one", Message(Leaf("text/html", "7bit", "<img src=\"CID:a@b\"><iframe src=\"http://f\"></iframe>")),
       kRTOk, ""},
      {"quoted-printable", Message(Leaf("text/html; charset=utf-8", "quoted-printable", outside)), kMimeExternalImageRefused,
       "<img src=\"http://t.example.com/p.gif\">"},
      {"binary line ends in the tag", Message(Leaf("text/html", "binary", outside)), kMimeExternalImageRefused,
       "<img src=\"http://t.example.com/p.gif\">"},
      {"UTF-16BE, base64", Message(Leaf("text/html; charset=utf-16be", "base64", Wide(outside, 2, false, false))),
       kMimeExternalImageRefused, "<img src=\"http://t.example.com/p.gif\">"},
      {"UTF-7", Message(Leaf("text/html; charset=utf-7", "7bit", "+ADw-table+AD4APA-tr+AD4APA-td background+AD0AIg-http://b/+AOk-+ACIAPg-")),
       kMimeExternalImageRefused, "<td background=\"http://b/%C3%A9\">"},
      {"EBCDIC", Message(Leaf("text/html; charset=ibm037", "base64",
                              "\x4C\x97\x6E\xC8\x89\x4C\x61\x97\x6E\x4C\x89\x94\x87\x40\xA2\x99\x83\x7E\x7F\x88\xA3\xA3\x97"
                              "\x7A\x61\x61\xA7\x4B\x85\xA7\x81\x94\x97\x93\x85\x61\x85\x4B\x87\x89\x86\x7F\x6E")),
       kMimeExternalImageRefused, "<img src=\"http://x.example/e.gif\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Load(c.Message);
    for (const bool consent : {false, true}) {
      if (consent) {
        ASSERT_EQ(plat::kOK, plat::ItemSetText(note, "$DelayedImagesOK", "Ok"));
      }
      for (const OutsidePictureCheck check : {OutsidePictureCheck::ByReader, OutsidePictureCheck::ByCaller}) {
        InboundMessage_Info message;
        ASSERT_EQ(kRTOk, ReadInboundMessage(note, "Body", false, &message));
        char* text = nullptr;
        uint32_t length = 0;
        const bool refused = !consent && check == OutsidePictureCheck::ByReader && c.Status != kRTOk;
        EXPECT_EQ(refused ? c.Status : kRTOk, ReadMimeHtmlBody(note, &message, &text, &length, check));
        EXPECT_EQ(refused, text == nullptr);
        EXPECT_EQ(refused ? c.Picture : "", message.OutsidePicture.Element.empty() ? std::string()
                                                                                    : DescribeOutsidePicture(message.OutsidePicture));
        plat::HeapFree(text);
      }
    }
  }
}

// The import's warning lines, heard while the capture lives.
class WarningCapture {
 public:
  WarningCapture() {
    Lines().clear();
    InstallImportWarningSink(&Hear);
  }
  ~WarningCapture() { InstallImportWarningSink(nullptr); }
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }

 private:
  static void Hear(const char* text) { Lines().emplace_back(text); }
};

// A part labelled UTF-8 or US-ASCII, or not labelled, whose bytes are not all UTF-8 is read by
// sequence: each well-formed UTF-8 character as it is, each byte that begins none as windows-1252
// (one log line and one warning line for the part say so), and no reference in its place; UTF-8
// under a US-ASCII label is read as UTF-8.
TEST_F(ReceivedTest, BytesThatAreNotUtf8AreReadAsWindows1252) {
  struct Case {
    const char* Type;
    const char* Encoding;
    std::string Bytes;
    std::string Utf8;
    const char* Options;
    bool Logged;
  } cases[] = {
      {"text/html; charset=utf-8", "8bit", "caf\xE9 \x93quoted\x94 \x80 \xA0\xFF\x81",
       "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC \xC2\xA0\xC3\xBF\xC2\x81", "Charset='UTF-8", true},
      {"text/html; charset=us-ascii", "quoted-printable", "na\xEFve \xE9\xE8", "na\xC3\xAFve \xC3\xA9\xC3\xA8",
       "Charset='UTF-8", true},
      {"text/html", "base64", "Gr\xFC\xDF" "e", "Gr\xC3\xBC\xC3\x9F" "e", "", true},
      // One stray byte among UTF-8 is that byte's character alone: the UTF-8 around it stays.
      {"text/html; charset=utf-8", "8bit", "\xC3\xA9\xE9", "\xC3\xA9\xC3\xA9", "Charset='UTF-8", true},
      {"text/html; charset=\"utf-8\"", "8bit",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, caf\xC3\xA9 \xE2\x80\x94\xFF",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, caf\xC3\xA9 \xE2\x80\x94\xC3\xBF", "Charset='UTF-8", true},
      {"text/html; charset=utf-8", "quoted-printable", "\xF0\x9F\x98\x80\x80 \xE2\x82 \xE2\x82\xAC\xED\xA0\x80\xC3",
       "\xF0\x9F\x98\x80\xE2\x82\xAC \xC3\xA2\xE2\x80\x9A \xE2\x82\xAC\xC3\xAD\xC2\xA0\xE2\x82\xAC\xC3\x83",
       "Charset='UTF-8", true},
      {"text/html", "base64", "\x81\xC3\xA9\x8D\xC3", "\xC2\x81\xC3\xA9\xC2\x8D\xC3\x83", "", true},
      {"text/html; charset=us-ascii", "8bit", "caf\xC3\xA9", "caf\xC3\xA9", "Charset='UTF-8", false},
      {"text/html; charset=utf-8", "8bit", "caf\xC3\xA9", "caf\xC3\xA9", "Charset='utf-8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Type) + " " + c.Bytes);
    Load(Message(Leaf(c.Type, c.Encoding, "<p>" + c.Bytes + "</p>\r\n<p>b</p>")));
    testsupport::LogCapture log;
    WarningCapture warnings;
    std::string text;
    ASSERT_EQ(kRTOk, Html(&text));
    EXPECT_EQ("<p>" + c.Utf8 + "</p>\n<p>b</p>", text);
    EXPECT_STREQ(c.Options, InboundCharsetOptions);
    size_t logged = 0;
    for (const std::string& line : log.Lines()) logged += line.find("windows-1252") != std::string::npos;
    EXPECT_EQ(c.Logged ? 1u : 0u, logged);
    ASSERT_EQ(c.Logged ? 1u : 0u, warnings.Lines().size());
    if (c.Logged) {
      EXPECT_NE(std::string::npos, warnings.Lines()[0].find("read as windows-1252")) << warnings.Lines()[0];
    }
  }
  // The warning counts the stray bytes and names the label as a sender's text (no control character).
  Load(Message(Leaf("text/html; charset=\"utf-8\x1B[2J\"", "8bit", "<p>\xE9t\xE9</p>")));
  WarningCapture warnings;
  std::string text;
  ASSERT_EQ(kRTOk, Html(&text));
  ASSERT_EQ(1u, warnings.Lines().size());
  EXPECT_EQ("the HTML part declared \"utf-8 [2J\" holds 2 bytes that begin no UTF-8 character; read as windows-1252",
            warnings.Lines()[0]);
}

// The body is the message's own HTML part; an attached page is an attachment.
TEST_F(ReceivedTest, TheBodyIsTheMessagesOwnHtmlPart) {
  const auto html = [](const char* words) { return Leaf("text/html; charset=utf-8", "7bit", words); };
  const auto plain = [](const char* words) { return Leaf("text/plain; charset=utf-8", "7bit", words); };
  const auto attached = Leaf("text/html; name=test.html", "base64", "<p>attached page</p>",
                             "Content-Disposition: attachment; filename=\"test.html\"");
  struct Case {
    const char* Name;
    received::Entity Entity;
    RTStatus Status;
    const char* Text;
  } cases[] = {
      {"plain text and an attached page", Multi("mixed", {plain("own text"), attached}), kRTNotFound, ""},
      {"alternative then a file", Multi("mixed", {Multi("alternative", {plain("own"), html("<p>own html</p>")}), attached}),
       kRTOk, "<p>own html</p>"},
      {"related root", Multi("related", {html("<p>root</p>"), Leaf("image/gif", "base64", received::Gif(), "Content-ID: <g>")}),
       kRTOk, "<p>root</p>"},
      {"attached page first", Multi("mixed", {attached, html("<p>own after</p>")}), kRTOk, "<p>own after</p>"},
      {"forwarded message", Multi("mixed", {plain("see below"), Leaf("message/rfc822", "7bit",
                                                                     "Content-Type: text/html\r\n\r\n<p>theirs</p>")}),
       kRTNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Load(Message(c.Entity));
    std::string text;
    EXPECT_EQ(c.Status, Html(&text));
    if (c.Status == kRTOk)
      EXPECT_NE(std::string::npos, text.find(c.Text)) << text;
    else
      EXPECT_EQ("", text);
  }
}

// Sixteen nested containers are followed; a seventeenth refuses with the nesting status. Headers not
// followed by a blank line end where a line is no header line.
TEST_F(ReceivedTest, NestingLimitAndAMissingBlankLine) {
  for (int depth : {16, 17}) {
    SCOPED_TRACE(depth);
    received::Entity e = Leaf("text/html; charset=utf-8", "7bit", "<p>deep</p>");
    for (int i = 0; i < depth; ++i) e = Multi(i % 2 == 0 ? "related" : "alternative", {e});
    Load(Message(e));
    std::string text;
    EXPECT_EQ(depth == 16 ? kRTOk : kMimeNestedTooDeep, Html(&text));
    EXPECT_EQ(depth == 16, text.find("<p>deep</p>") != std::string::npos) << text;
  }
  Load("From: a@example.com\r\nSubject: no gap\r\nContent-Type: text/html\r\n<html><body><p>body text</p></body></html>\r\n");
  std::string text;
  ASSERT_EQ(kRTOk, Html(&text));
  EXPECT_NE(std::string::npos, text.find("<p>body text</p>")) << text;
}

std::string ReadSample(const std::string& name) { return testsupport::ReadFileBytes(kSamples + name); }

// Pictures are the parts the HTML shows by "cid:", whatever their disposition, and their kind comes
// from their bytes; a PNG shown is refused, one not shown is an attachment; bytes that are no picture
// are left out of the pictures.
TEST_F(ReceivedTest, PicturesAreWhatTheHtmlShowsAsTheirBytesSay) {
  const std::string jpeg = ReadSample("images-squares.jpg");
  const std::string gif = ReadSample("images-flags.gif");
  ASSERT_EQ(0u, jpeg.rfind("\xFF\xD8\xFF", 0));
  struct Case {
    const char* Name;
    std::string Label, Bytes, Extra;
    bool Shown;
    RTStatus Status;
    uint16_t Kind;  // 0: no picture in the list
  } cases[] = {
      {"inline GIF", "image/gif", gif, "Content-Disposition: inline", true, kRTOk, 1},
      {"JPEG marked attachment (Yandex)", "image/jpeg; name=\"1.jpg\"", jpeg,
       "Content-Disposition: attachment; filename=\"1.jpg\"", true, kRTOk, 2},
      {"JPEG labelled GIF", "image/gif", jpeg, "", true, kRTOk, 2},
      {"PNG labelled JPEG (QQ mail)", "image/jpeg", received::Png(), "", true, kMimeRenderingSkipped, 0},
      {"PNG not shown", "image/png", received::Png(), "Content-Disposition: attachment; filename=\"p.png\"", false,
       kRTOk, 0},
      {"a JPEG that is none", "image/jpeg", "not a picture at all", "", true, kRTOk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string html = c.Shown ? "<p>look</p><img src=\"cid:pic@sender\">" : "<p>look</p>";
    Load(Message(Multi("related", {Leaf("text/html; charset=utf-8", "7bit", html),
                                   Leaf(c.Label, "base64", c.Bytes, "Content-ID: <pic@sender>\n" + c.Extra)})));
    RTStatus status = 1;
    MimeImageList_Info* list = ReadMimeImages(note, "Body", nullptr, &status, nullptr);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(c.Status, status);
    if (c.Kind == 0) {
      EXPECT_EQ(nullptr, list->FirstImage);
    } else {
      ASSERT_NE(nullptr, list->FirstImage);
      EXPECT_EQ(c.Kind, list->FirstImage->ImageKind);
      EXPECT_STREQ("pic@sender", list->FirstImage->ContentId);
      EXPECT_EQ(c.Bytes, std::string(reinterpret_cast<char*>(list->FirstImage->ImageData), list->FirstImage->ImageSize));
    }
    FreeMimeImageList(list);
  }
}

// Every attachment part, and every part other than text the HTML does not show, becomes a file of
// the note under its decoded, cleaned name; the message's text parts and shown pictures do not.
TEST_F(ReceivedTest, EveryAttachmentIsKeptUnderItsName) {
  const std::string pdf = "%PDF-1.4\n% a report\n%%EOF\n";
  const std::string jpeg = ReadSample("images-squares.jpg");
  Load(Message(Multi(
      "mixed",
      {Multi("related", {Multi("alternative", {Leaf("text/plain; charset=utf-8", "7bit", "own text"),
                                               Leaf("text/html; charset=utf-8", "7bit", "<p>own</p><img src=\"cid:ph\">")}),
                         Leaf("image/jpeg", "base64", jpeg, "Content-ID: <ph>\nContent-Disposition: attachment; filename=a.jpg"),
                         Leaf("image/png", "base64", received::Png(), "Content-ID: <unused>")}),
       Leaf("application/pdf; name=\"report.pdf\"", "base64", pdf, "Content-Disposition: attachment; filename=\"report.pdf\""),
       Leaf("application/octet-stream", "base64", "PK\x03\x04zip",
            "Content-Disposition: attachment;\n filename*=UTF-8''%D0%BE%D1%82%D1%87%D1%91%D1%82.zip"),
       Leaf("application/msword; name=\"=?koi8-r?B?9MXT1C5kb2M=?=\"", "base64", "doc bytes", "Content-Disposition: attachment"),
       Leaf("text/plain; charset=utf-8", "quoted-printable", "notes\r\n", "Content-Disposition: attachment;\n filename*0=\"long \";\n filename*1=\"name.txt\""),
       Leaf("application/pdf", "base64", pdf, "Content-Disposition: attachment; filename=\"../../etc/report.pdf\""),
       Leaf("application/x-thing", "base64", "no name", "")})));
  std::vector<std::string> names;
  ASSERT_EQ(kRTOk, ImportMimeAttachments(note, "Body", nullptr, &names));
  const std::vector<std::string> expected = {
      "file001.png",  // a picture the HTML does not show, without a name
      "report.pdf", "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.zip", "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82.doc",
      "long name.txt", "Att0.pdf", "file001"};
  ASSERT_EQ(expected.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(expected[i], plat::LmbcsToUtf8(names[i]));
  EXPECT_EQ(pdf, Attachment("report.pdf"));
  EXPECT_EQ(pdf, Attachment("Att0.pdf"));
  EXPECT_EQ("notes\r\n", Attachment(plat::Utf8ToLmbcs("long name.txt")));
  EXPECT_EQ("(none)", Attachment("a.jpg"));  // shown, so a picture of the body
}

// A sender's name keeps no character that reorders, hides or fakes a part of it, and no leading '-'
// or '.': each becomes "_" in the stored name, which is also the hotspot's display name.
TEST_F(ReceivedTest, NamesKeepNothingThatMisleads) {
  struct Case {
    const char* Disposition;
    const char* Stored;  // UTF-8
  } cases[] = {
      {"filename*=UTF-8''invoice%E2%80%AEfdp.exe", "invoice_fdp.exe"},                        // right-to-left override
      {"filename*=UTF-8''a%E2%80%8Fb%E2%81%A6c%E2%81%A9d%D8%9C.txt", "a_b_c_d_.txt"},         // marks and isolates
      {"filename*=UTF-8''csi%C2%9B31m.txt", "csi_31m.txt"},                                    // a C1 control
      {"filename*=UTF-8''pay%E2%80%8Bpal%E2%80%8D%EF%BB%BF%E2%81%A0.pdf", "pay_pal___.pdf"},  // zero-width
      {"filename*=UTF-8''etc%EF%BC%8Fpasswd%E2%88%95x%E2%81%84y.txt", "etc_passwd_x_y.txt"},  // slashes drawn
      {"filename=\"-rf.pdf\"", "_rf.pdf"},
      {"filename=\".bashrc\"", "_bashrc"},
      {"filename=\"--..x.txt\"", "____x.txt"},
      {"filename=\"x\\\"y.txt\"", "x_y.txt"},
      {"filename*=UTF-8''caf%C3%A9%20%D0%9F%D0%BB%D0%B0%D0%BD.pdf", "caf\xC3\xA9 \xD0\x9F\xD0\xBB\xD0\xB0\xD0\xBD.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Disposition);
    Load(Message(Multi("mixed", {Leaf("text/html; charset=utf-8", "7bit", "<p>see</p>"),
                                 Leaf("application/octet-stream", "base64", "bytes",
                                      std::string("Content-Disposition: attachment; ") + c.Disposition)})));
    std::vector<std::string> names;
    ASSERT_EQ(kRTOk, ImportMimeAttachments(note, "Body", nullptr, &names));
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ(c.Stored, plat::LmbcsToUtf8(names[0]));
    EXPECT_EQ("bytes", Attachment(names[0]));
  }
}

// A long name fits the note and, written as UTF-8, a file name of 255 bytes: cut at a character, its
// extension kept, the same characters in both.
TEST_F(ReceivedTest, LongNamesFitTheNoteAndAFileWithTheirExtension) {
  struct Case {
    std::string Disposition;
    std::string Stored;  // UTF-8
  } cases[] = {
      // Latin-1: one LMBCS byte, two UTF-8 bytes a character.
      {"filename*=iso-8859-1''" + [] { std::string s; for (int i = 0; i < 140; ++i) s += "%E9"; return s; }() + ".pdf",
       [] { std::string s; for (int i = 0; i < 125; ++i) s += "\xC3\xA9"; return s; }() + ".pdf"},
      // ASCII: cut by the note's 132 bytes.
      {"filename=\"" + std::string(300, 'a') + ".docx\"", std::string(127, 'a') + ".docx"},
      // Three UTF-8 bytes and two LMBCS bytes a character.
      {"filename*=UTF-8''" + [] { std::string s; for (int i = 0; i < 100; ++i) s += "%E2%82%AC"; return s; }() + ".txt",
       [] { std::string s; for (int i = 0; i < 64; ++i) s += "\xE2\x82\xAC"; return s; }() + ".txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Disposition);
    Load(Message(Multi("mixed", {Leaf("text/html; charset=utf-8", "7bit", "<p>see</p>"),
                                 Leaf("application/pdf", "base64", "bytes", "Content-Disposition: attachment; " + c.Disposition)})));
    std::vector<std::string> names;
    ASSERT_EQ(kRTOk, ImportMimeAttachments(note, "Body", nullptr, &names));
    ASSERT_EQ(1u, names.size());
    EXPECT_LE(names[0].size(), 132u);
    const std::string utf8 = plat::LmbcsToUtf8(names[0]);
    EXPECT_LE(utf8.size(), 255u);
    EXPECT_EQ(c.Stored, utf8);
  }
}

// A name too long for the note is cut within its stem and keeps the extension the sender declared
// last, whole; one whose extension cannot be kept so is named from its type. The name with an inner
// ".exe" and the names of 60 to 87 emoji (four UTF-8 and six LMBCS bytes each) lost their ".txt".
TEST_F(ReceivedTest, ACutNameKeepsItsLastExtensionWhole) {
  struct Case {
    std::string Name;  // as the sender declares it, UTF-8
    std::string Type;
    std::string Stored;
  };
  std::vector<Case> cases = {
      {"AAAAs.exe" + received::Emoji(80) + ".txt", "text/plain", "AAAAs.exe" + received::Emoji(19) + ".txt"},
      {"report.exe." + std::string(200, 'x'), "application/pdf", "file001.pdf"},
      {"report.exe." + std::string(200, 'x'), "application/x-unknown", "file001"},
  };
  for (int n = 60; n <= 87; ++n) cases.push_back({received::Emoji(n) + ".txt", "text/plain", received::Emoji(21) + ".txt"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name.substr(0, 24) + " (" + std::to_string(c.Name.size()) + " bytes)");
    Load(Message(Multi("mixed", {Leaf("text/html; charset=utf-8", "7bit", "<p>see</p>"),
                                 Leaf(c.Type, "base64", "bytes",
                                      "Content-Disposition: attachment;\n filename*=UTF-8''" + received::ExtendedParameter(c.Name))})));
    std::vector<std::string> names;
    ASSERT_EQ(kRTOk, ImportMimeAttachments(note, "Body", nullptr, &names));
    ASSERT_EQ(1u, names.size());
    EXPECT_LE(names[0].size(), 132u);
    EXPECT_EQ(c.Stored, plat::LmbcsToUtf8(names[0]));
    EXPECT_EQ("bytes", Attachment(names[0]));
  }
}

// Any number of attachments of one name are kept, each under a name of its own.
TEST_F(ReceivedTest, AThousandAttachmentsOfOneNameAreAllKept) {
  constexpr size_t kCount = 1005;
  std::vector<received::Entity> parts = {Leaf("text/html; charset=utf-8", "7bit", "<p>see</p>")};
  for (size_t i = 0; i < kCount; ++i)
    parts.push_back(Leaf("application/pdf", "base64", "pdf " + std::to_string(i),
                         "Content-Disposition: attachment; filename=\"same.pdf\""));
  Load(Message(Multi("mixed", parts)));
  std::vector<std::string> names;
  ASSERT_EQ(kRTOk, ImportMimeAttachments(note, "Body", nullptr, &names));
  ASSERT_EQ(kCount, names.size());
  EXPECT_EQ("same.pdf", names[0]);
  for (size_t i = 1; i < kCount; ++i) ASSERT_EQ("Att" + std::to_string(i - 1) + ".pdf", names[i]);
  EXPECT_EQ("pdf 0", Attachment("same.pdf"));
  EXPECT_EQ("pdf 1004", Attachment("Att1003.pdf"));
}

// A picture the HTML shows whose bytes make no picture (a JPEG cut before its frame, garbage behind
// a JPEG signature, a text labelled JPEG) is no picture of the list: the part is kept as a file.
TEST_F(ReceivedTest, PicturesThatCannotBeShownAreKeptAsFiles) {
  const std::string jpeg = ReadSample("images-squares.jpg");
  const struct Case {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"cut to 20 bytes", jpeg.substr(0, 20)},
      {"garbage after the signature", "\xFF\xD8\xFF" + std::string(300, 'x')},
      {"a text", "not a picture at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Load(Message(Multi("related", {Leaf("text/html; charset=utf-8", "7bit", "<p>look</p><img src=\"cid:pic@sender\">"),
                                   Leaf("image/jpeg", "base64", c.Bytes, "Content-ID: <pic@sender>")})));
    RTStatus status = 1;
    MimeImageList_Info* list = ReadMimeImages(note, "Body", nullptr, &status, nullptr);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(kRTOk, status);
    EXPECT_EQ(nullptr, list->FirstImage);
    FreeMimeImageList(list);
    std::vector<std::string> names;
    ASSERT_EQ(kRTOk, ImportMimeAttachments(note, "Body", nullptr, &names));
    EXPECT_EQ(std::vector<std::string>{"file001.jpg"}, names);
    EXPECT_EQ(c.Bytes, Attachment("file001.jpg"));
  }
}

// Every leaf part that is not the message's text (its HTML part and the plain alternative beside it)
// and not a picture it shows is a file, in the shapes mail programs send: an Outlook invitation (its
// text/calendar inline, without a name, beside the alternatives), a list's footer after the body,
// Gmail's and Apple Mail's pictures and files.
TEST_F(ReceivedTest, EveryOtherLeafPartIsAFile) {
  const std::string pdf = "%PDF-1.4\n% the agenda\n%%EOF\n";
  const std::string ics = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nEND:VCALENDAR\r\n";
  const auto plain = [](const std::string& text) { return Leaf("text/plain; charset=utf-8", "7bit", text); };
  const auto html = [](const std::string& text) { return Leaf("text/html; charset=utf-8", "7bit", text); };
  const auto agenda = [&pdf]() {
    return Leaf("application/pdf; name=\"agenda.pdf\"", "base64", pdf,
                "Content-Disposition: attachment; filename=\"agenda.pdf\"");
  };
  const struct Case {
    const char* Name;
    std::string Message;
    std::vector<std::string> Names;
  } cases[] = {
      {"Outlook invitation",
       Message(Multi("mixed", {Multi("alternative", {plain("Review"), html("<p>Review</p>"),
                                                      Leaf("text/calendar; charset=utf-8; method=REQUEST", "base64", ics)}),
                               agenda()})),
       {"file001.ics", "agenda.pdf"}},
      {"a list's footer",
       Message(Multi("mixed", {html("<p>Post</p>"), plain("To leave the list, write to ..."), agenda()})),
       {"file001.txt", "agenda.pdf"}},
      {"Gmail",
       Message(Multi("mixed", {Multi("related", {Multi("alternative", {plain("Look"), html("<p>Look</p><img src=\"cid:ii_1\">")}),
                                                 Leaf("image/gif; name=\"a.gif\"", "base64", received::Gif(),
                                                      "Content-ID: <ii_1>\nContent-Disposition: inline; filename=\"a.gif\"")}),
                               agenda()})),
       {"agenda.pdf"}},
      {"Apple Mail",
       Message(Multi("alternative", {plain("Look"), Multi("related", {html("<p>Look</p><img src=\"cid:8C1F@apple\">"),
                                                                     Leaf("image/gif", "base64", received::Gif(),
                                                                          "Content-ID: <8C1F@apple>")})})),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Load(c.Message);
    std::vector<std::string> names;
    ASSERT_EQ(kRTOk, ImportMimeAttachments(note, "Body", nullptr, &names));
    EXPECT_EQ(c.Names, names);
    for (const std::string& name : c.Names) {
      if (name == "agenda.pdf") {
        EXPECT_EQ(pdf, Attachment(name));
      }
      if (name == "file001.ics") {
        EXPECT_EQ(ics, Attachment(name));
      }
      if (name == "file001.txt") {
        EXPECT_EQ("To leave the list, write to ...", Attachment(name));
      }
    }
  }
}

TEST_F(ReceivedTest, HeaderNamesAreDecoded) {
  struct Case {
    const char* Value;
    const char* Name;
    const char* Expected;
  } cases[] = {
      {"attachment; filename=\"plain.pdf\"", "filename", "plain.pdf"},
      {"attachment; filename*=UTF-8''caf%C3%A9.pdf", "filename", "caf\xC3\xA9.pdf"},
      {"attachment; filename*=windows-1251'ru'%EE%F2%F7%E5%F2.doc; filename=\"x.doc\"", "filename",
       "\xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82.doc"},
      {"attachment; filename*0*=UTF-8''%C3%A9; filename*1=\"t\xC3\xA9.txt\"", "filename", "\xC3\xA9t\xC3\xA9.txt"},
      {"attachment; filename=\"=?UTF-8?Q?caf=C3=A9?= =?UTF-8?B?LnBkZg==?=\"", "filename", "caf\xC3\xA9.pdf"},
      {"application/pdf; name=\"=?gb2312?B?1tDOxC5wZGY=?=\"", "name", "\xE4\xB8\xAD\xE6\x96\x87.pdf"},
      {"inline", "filename", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(c.Expected, HeaderParameter(c.Value, c.Name));
  }
}

}  // namespace

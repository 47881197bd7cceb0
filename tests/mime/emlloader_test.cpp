// The .eml loader on hostile messages: parameters read in one pass, and the limits that bound its
// memory and time (a header line, a header block, the part count, the message size), each refused
// with its status and a log line that names the limit.
#include "mime/emlloader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mime/mimeparts.h"
#include "platform/notesdb.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

// Gives each test a fresh platform, database and open note. The tests feed a message to
// LoadEmlIntoNote, then read back what it stored in the "Body" item through Delimiters and Bodies,
// which walk the stored parts, or check the status and the captured log.
class EmlLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    db = std::make_unique<testsupport::NotesDb>("mime/emlloader.nsf");
    note = db->Open(db->AddDocument());
    ASSERT_NE(0u, note);
  }
  void TearDown() override {
    // A test that closes its own note sets the handle to 0, so this does not close it twice. The
    // note is closed before the database that holds it goes away.
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }

  // The delimiter lines of the stored parts, in order.
  std::vector<std::string> Delimiters() {
    std::vector<std::string> lines;
    // The lambda captures nothing; it reaches the vector through the context pointer, the walk's
    // last argument. Offsets in the layout count from the start of the part, and the bytes are
    // copied because the pointer belongs to the walk.
    WalkMimeParts(
        note, "Body",
        [](const MimePartDesc_Info&, const uint8_t* part, const MimePartLayout_Info& layout, void* context) {
          static_cast<std::vector<std::string>*>(context)->emplace_back(
              reinterpret_cast<const char*>(part) + layout.BoundaryOffset, layout.BoundaryLength);
          return static_cast<RTStatus>(kRTOk);
        },
        &lines);
    return lines;
  }

  // The bodies of the stored parts, in order.
  std::vector<std::string> Bodies() {
    std::vector<std::string> bodies;
    WalkMimeParts(
        note, "Body",
        [](const MimePartDesc_Info&, const uint8_t* part, const MimePartLayout_Info& layout, void* context) {
          static_cast<std::vector<std::string>*>(context)->emplace_back(
              reinterpret_cast<const char*>(part) + layout.BodyOffset, layout.BodyLength);
          return static_cast<RTStatus>(kRTOk);
        },
        &bodies);
    return bodies;
  }

  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
};

// Builds a multipart message with one text part, "one". The declared type and the delimiter
// actually used are separate arguments, so a test can declare the boundary in an awkward way and
// still know which delimiter lines the body holds.
std::string Multipart(const std::string& contentType, const std::string& boundary) {
  return "From: a@example.com\r\nContent-Type: " + contentType + "\r\n\r\npreamble\r\n--" + boundary +
         "\r\nContent-Type: text/plain\r\n\r\none\r\n--" + boundary + "--\r\n";
}

TEST_F(EmlLoaderTest, BoundaryParameterReadFromTheFront) {
  // Each case must yield "right"; taking "wrong" from inside the quoted note would match no
  // delimiter line in the body. The run of 8000 '=' sits on a folded line of its own, under the
  // 8192-byte line limit, so that case exercises the parameter scan and not the refusal.
  const struct {
    const char* Name;
    std::string ContentType;
  } cases[] = {
      {"plain", "multipart/mixed; boundary=right"},
      {"quoted", "multipart/mixed; boundary=\"right\""},
      {"after a quoted parameter that holds one", "multipart/mixed; note=\"x; boundary=wrong\"; boundary=right"},
      {"after a long run of '=' (folded)", "multipart/mixed;\r\n " + std::string(8000, '=') + "\r\n boundary=right"},
      {"after words without '='", "multipart/mixed; a b; boundary=right"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::ResetPlatform();
    db = std::make_unique<testsupport::NotesDb>("mime/emlloader.nsf");
    note = db->Open(db->AddDocument());
    ASSERT_EQ(kRTOk, LoadEmlIntoNote(Multipart(c.ContentType, "right"), note, "Body"));
    const std::vector<std::string> lines = Delimiters();
    // One text part is stored as three: the message's head with no delimiter, the part itself, and
    // the closing delimiter. A stored delimiter includes the line end before it and the one after
    // it.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("", lines[0]);
    EXPECT_EQ("\r\n--right\r\n", lines[1]);
    EXPECT_EQ("\r\n--right--\r\n", lines[2]);
    plat::NoteClose(note);
    note = 0;
  }
}

TEST_F(EmlLoaderTest, LimitsRefuseWithTheirStatusAndALogLine) {
  // Exactly kEmlMaxParts sections, each opened by a delimiter, are already expected to be refused,
  // so the count takes in more than these sections.
  std::string manyParts = "From: a@example.com\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
  for (size_t i = 0; i < kEmlMaxParts; ++i) manyParts += "--b\r\n\r\nx\r\n";
  manyParts += "--b--\r\n";
  // Every filler line is 102 bytes with its line end, far below the line limit, so only the size
  // of the whole block can cause the refusal.
  std::string block = "From: a@example.com\r\n";
  while (block.size() <= kEmlMaxHeaderBlock) block += "X-Filler: " + std::string(90, 'f') + "\r\n";
  // One header folded into short lines: the line limit applies to each physical line, so only the
  // block limit is passed. The loop leaves a space after the last fold, which keeps the final line
  // from being empty and ending the header block early.
  std::string partBlock = "X-Filler: ";
  while (partBlock.size() <= kEmlMaxPartHeaderBlock) partBlock += std::string(90, 'f') + "\r\n ";
  partBlock += "\r\n";
  // The same shape under a Content- name in the message's own header. It stays far below the
  // message's block limit of 1048576 bytes, yet is refused, because such lines are held to the
  // limit of a part.
  std::string contentBlock = "Content-Description: ";
  while (contentBlock.size() <= kEmlMaxPartHeaderBlock) contentBlock += std::string(90, 'd') + "\r\n ";
  contentBlock += "\r\n";
  // The line limit leaves out the line end: "X-Long: " is 8 bytes, so 8184 letters make 8192 and
  // pass, and one more is refused. Part headers are inserted before "Content-Type: text/plain",
  // which occurs only in the inner part. The accepted part block has 30664 bytes of filler, 2 for
  // its line end and 26 for the Content-Type line: 30692, within 30720.
  const struct {
    const char* Name;
    std::string Message;
    RTStatus Status;
    const char* Line;  // null: no refusal line
  } cases[] = {
      {"header line at the limit",
       "From: a@example.com\r\nX-Long: " + std::string(kEmlMaxHeaderLine - 8, 'l') + "\r\n\r\nbody", kRTOk, nullptr},
      {"header line past the limit",
       "From: a@example.com\r\nX-Long: " + std::string(kEmlMaxHeaderLine - 7, 'l') + "\r\n\r\nbody",
       kEmlLimitExceeded, "over the limit of 8192 bytes in a header line"},
      {"long Content-Type line",
       "Content-Type: multipart/mixed; " + std::string(200000, '=') + "\r\n\r\nbody", kEmlLimitExceeded,
       "over the limit of 8192 bytes in a header line"},
      {"header block past the limit", block + "\r\nbody", kEmlLimitExceeded,
       "over the limit of 1048576 bytes in the message's header block"},
      {"a part's header block past the limit",
       Multipart("multipart/mixed; boundary=b", "b")
           .insert(Multipart("multipart/mixed; boundary=b", "b").find("Content-Type: text/plain"), partBlock),
       kEmlLimitExceeded, "over the limit of 30720 bytes in a part's header block"},
      {"the message's Content lines past a part's limit",
       "From: a@example.com\r\nContent-Type: text/html\r\n" + contentBlock + "\r\n<p>x</p>", kEmlLimitExceeded,
       "over the limit of 30720 bytes in a part's header block"},
      {"a part's header block at the limit",
       Multipart("multipart/mixed; boundary=b", "b")
           .insert(Multipart("multipart/mixed; boundary=b", "b").find("Content-Type: text/plain"),
                   partBlock.substr(0, kEmlMaxPartHeaderBlock - 26 - 30) + "\r\n"),
       kRTOk, nullptr},
      {"a part's header line past the limit",
       Multipart("multipart/mixed; boundary=b", "b")
           .insert(Multipart("multipart/mixed; boundary=b", "b").find("Content-Type: text/plain"),
                   "X-Long: " + std::string(kEmlMaxHeaderLine, 'l') + "\r\n"),
       kEmlLimitExceeded, "over the limit of 8192 bytes in a header line"},
      {"too many parts", manyParts, kEmlLimitExceeded, "over the limit of 10000 parts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new capture for each case, so the line counts below belong to this message alone.
    testsupport::LogCapture log;
    EXPECT_EQ(c.Status, LoadEmlIntoNote(c.Message, note, "Body"));
    if (c.Line == nullptr) {
      EXPECT_TRUE(log.Lines().empty());
      continue;
    }
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_NE(std::string::npos, log.Lines()[0].find(std::string("Received message refused: ") + c.Line))
        << log.Lines()[0];
  }
}

// Mail to a list: a To header of 1,000 recipients, folded as mail programs fold it, and a header
// block near the limit are stored; a list longer than an item holds keeps the entries that fit, and
// the log says so.
TEST_F(EmlLoaderTest, HeaderBlocksOfMailToAListAreStored) {
  const auto recipients = [](int count) {
    std::string to = "To: ";
    for (int i = 0; i < count; ++i)
      to += "\"Member " + std::to_string(i) + "\" <member" + std::to_string(i) + "@lists.example.org>" +
            (i + 1 < count ? ",\r\n " : "\r\n");
    return to;
  };
  const struct {
    const char* Name;
    int Recipients;
    size_t Filler;  // bytes of other header lines
    // 0 means the exact number is not fixed: the test then asks only for more than 1000 entries
    // and fewer than were sent.
    size_t Kept;
    bool Logged;
  } cases[] = {
      {"1,000 recipients", 1000, 0, 1000, false},
      {"1,000 recipients in a block near the limit", 1000, kEmlMaxHeaderBlock - 100000, 1000, false},
      {"more recipients than an item holds", 3000, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::NoteClose(note);
    note = db->Open(db->AddDocument());
    // Filler is a floor for the size of the whole message so far, recipients included, not an
    // amount added to them. For the second case the loop stops at the first line that reaches
    // 948576 bytes, which leaves room for the last headers.
    std::string message = "From: a@example.com\r\n" + recipients(c.Recipients);
    while (message.size() < c.Filler) message += "Received: from relay" + std::to_string(message.size()) + ".example.net by mx.example.org\r\n";
    message += "Subject: list mail\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>to all</p>\r\n";
    testsupport::LogCapture log;
    ASSERT_EQ(kRTOk, LoadEmlIntoNote(message, note, "Body"));
    plat::ItemInfo info{};
    ASSERT_EQ(plat::kOK, plat::ItemInfoFirst(note, "SendTo", &info));
    size_t count = 0;
    {
      // The entries are views, not copies, so they are used only inside this block, while the
      // value is locked; just the count is carried out.
      const plat::LockedValue value(info.Value);
      std::vector<std::string_view> entries;
      ASSERT_EQ(plat::kOK, plat::TextValueEntries(value.Data(), info.ValueLength, &entries));
      count = entries.size();
      EXPECT_EQ("\"Member 0\" <member0@lists.example.org>", entries.front());
    }
    if (c.Kept != 0) {
      EXPECT_EQ(c.Kept, count);
    } else {
      EXPECT_LT(1000u, count);
      EXPECT_LT(count, static_cast<size_t>(c.Recipients));
    }
    bool logged = false;
    for (const std::string& line : log.Lines()) logged = logged || line.find("\"SendTo\" holds") != std::string::npos;
    EXPECT_EQ(c.Logged, logged);
  }
}

// A text part in two- or four-byte units sent as it is keeps its bytes: the CR and LF bytes inside its
// units (and its line ends, CR and LF in units) are no line ends of the message, whether the message
// ends its lines in CR LF or, saved by a program that writes line feeds, in LF. Every other body has
// its line ends made CR LF, as before.
TEST_F(EmlLoaderTest, TextInWideUnitsSentAsItIsKeepsItsBytes) {
  // The explicit lengths are needed because the literals contain zero bytes. The units are chosen
  // to look like line ends: U+0A0A is two LF bytes, and U+0D0A in big-endian order is exactly CR
  // LF. Adding or dropping one byte would shift every unit after it.
  const std::string le16("<\0p\0>\0\r\0\n\0\x0A\x0A\r\0", 14);            // "<p>" CR LF U+0A0A CR
  const std::string be16("\xFE\xFF\0<\0\r\0\n\r\n", 10);                       // mark "<" CR LF U+0D0A
  const std::string le32("\xFF\xFE\0\0\n\0\0\0\r\0\0\0", 12);              // mark LF CR
  // The last cases mark where the exception stops. Base64 is lines whatever the charset, a lone LF
  // or CR in utf-8 becomes CR LF, and the picture starts with the bytes of a mark but is not text,
  // so its LF is changed even under binary.
  struct Case {
    const char* Name;
    std::string Head;  // the part's header lines
    std::string Body;
    std::string Stored;
  } cases[] = {
      {"utf-16le binary", "Content-Type: text/html; charset=utf-16le\r\nContent-Transfer-Encoding: binary\r\n", le16, le16},
      {"utf-16 8bit with a mark", "Content-Type: text/html; charset=\"utf-16\"\r\nContent-Transfer-Encoding: 8bit\r\n", be16,
       be16},
      {"utf-32 without an encoding", "Content-Type: text/plain; format=flowed; charset=UTF-32\r\n", le32, le32},
      {"a mark under another label", "Content-Type: text/html; charset=us-ascii\r\n", be16, be16},
      {"utf-16 in base64 stays lines", "Content-Type: text/html; charset=utf-16\r\nContent-Transfer-Encoding: base64\r\n",
       "//48AA==\nPAA=", "//48AA==\r\nPAA="},
      {"utf-8 stays lines", "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n", "a\nb\rc",
       "a\r\nb\r\nc"},
      {"a picture is no text", "Content-Type: image/gif\r\nContent-Transfer-Encoding: binary\r\n", "\xFF\xFE\n", "\xFF\xFE\r\n"},
  };
  for (const Case& c : cases) {
    for (const bool feeds : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (feeds ? " (line feeds)" : ""));
      std::string message = "From: a@example.com\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n" + c.Head +
                            "\r\n{body}\r\n--b\r\nContent-Type: text/plain\r\n\r\nnext\r\n--b--\r\n";
      if (feeds)
        for (size_t at = message.find("\r\n"); at != std::string::npos; at = message.find("\r\n", at)) message.erase(at, 1);
      // The body goes in only after the CRs are removed, so the line-feed variant changes the
      // message's line ends and not the body. Otherwise be16, which ends in the bytes CR LF, would
      // lose its CR.
      message.replace(message.find("{body}"), 6, c.Body);
      testsupport::ResetPlatform();
      db = std::make_unique<testsupport::NotesDb>("mime/emlloader.nsf");
      note = db->Open(db->AddDocument());
      ASSERT_EQ(kRTOk, LoadEmlIntoNote(message, note, "Body"));
      const std::vector<std::string> bodies = Bodies();
      // The head, the part under test, the "next" part and the closing delimiter. Finding "next"
      // intact shows that the delimiter after the wide text was still recognised.
      ASSERT_EQ(4u, bodies.size());
      EXPECT_EQ(c.Stored, bodies[1]);
      EXPECT_EQ("next", bodies[2]);
      plat::NoteClose(note);
      note = 0;
    }
  }
}

TEST_F(EmlLoaderTest, MessagePastTheSizeLimitIsRefusedBeforeItIsRead) {
  testsupport::LogCapture log;
  // The body alone is as long as the limit, so the 23 bytes of header and blank line take the
  // message past it.
  const std::string message = "From: a@example.com\r\n\r\n" + std::string(kEmlMaxMessageSize, 'x');
  EXPECT_EQ(kEmlLimitExceeded, LoadEmlIntoNote(message, note, "Body"));
  ASSERT_EQ(1u, log.Lines().size());
  EXPECT_NE(std::string::npos, log.Lines()[0].find("over the limit of 67108864 bytes in a message"));
  // A loaded message would leave at least its head part here, so an empty list shows that nothing
  // was stored.
  EXPECT_TRUE(Delimiters().empty());
}

}  // namespace

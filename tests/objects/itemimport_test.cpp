// The item's imports. A received message stored in a note as native MIME parts is converted into
// rich text when an item connects to it: the statuses that connect answers (pictures that cannot be
// rendered, pictures loaded from outside, no HTML part), the message left exactly as it was whenever
// the conversion fails (also at every failing allocation, item append and item delete), inline
// attachments attached only once the pictures allow the conversion, text in UTF-8, ISO-8859-1 and
// ISO-8859-2 arriving as the same letters, and zero bytes in the HTML ignored. The HTML of another
// item: the CSS file resource read as one line of blanks, the option text with the local resource
// prefix in a quote it does not hold, the 257 of a source that cannot be loaded, and the item kept
// when the import fails.
//
// Conversions that reach the node walker answer 1299 while the body family of the HTML import is not
// built; the tests of what such a conversion writes are skipped then, and the failure tests still
// hold (the message stays as it came).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/alterrichtext.h"
#include "htmlparser/htmlparser.h"
#include "mime/emlloader.h"
#include "objects/itemimport.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/settings.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBody = "Body";
constexpr const char* kPath = "itemimport/mail.nsf";
constexpr const char kGif[] =
    "R0lGODlhIAAQAIEAAP///8geHh48yPDIKCH5BAEAAAAALAAAAAAgABAAAAImjI+py+0Po5y0LoGz\n"
    "3rz7D4biSJbmiabYwLbuC8fyTNf2jef6HhcAOw==\n";

// A one-part message as Python's email package writes it: the HTML in the given character set and
// transfer encoding.
std::string SinglePart(const std::string& charset, const std::string& encoding, const std::string& body) {
  return "From: a@example.com\nSubject: t\nMIME-Version: 1.0\nContent-Type: text/html; charset=\"" + charset +
         "\"\nContent-Transfer-Encoding: " + encoding + "\n\n" + body + "\n";
}

// A multipart message: each part its header lines and body.
std::string Multipart(const std::string& subtype, const std::vector<std::string>& parts) {
  const std::string boundary = "===============4902101992913903414==";
  std::string out = "From: a@example.com\nSubject: t\nMIME-Version: 1.0\nContent-Type: multipart/" + subtype +
                    ";\n boundary=\"" + boundary + "\"\n\n";
  for (const std::string& part : parts) out += "--" + boundary + "\n" + part + "\n";
  return out + "--" + boundary + "--\n";
}

std::string HtmlPart(const std::string& html) {
  return "Content-Type: text/html; charset=\"utf-8\"\nContent-Transfer-Encoding: 7bit\n\n" + html + "\n";
}
std::string ImagePart(const std::string& type, const std::string& id, const std::string& base64) {
  return "Content-Type: image/" + type + "\nContent-Transfer-Encoding: base64\nContent-ID: <" + id +
         ">\nMIME-Version: 1.0\nContent-Disposition: inline\n\n" + base64;
}
std::string PdfPart() {
  return "Content-Type: application/pdf\nContent-Transfer-Encoding: base64\n"
         "Content-Disposition: inline; filename=\"report.pdf\"\nMIME-Version: 1.0\n\nJVBERi0xLjQgdGlueQ==\n";
}

class ItemImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    db_ = std::make_unique<testsupport::NotesDb>(kPath);
    session_ = std::make_unique<LSXLsiSession>();
    ASSERT_EQ(plat::kOK, plat::NoteCreate(db_->Handle(), &note_));
  }
  void TearDown() override {
    plat::ClearFaults();
    session_.reset();
    if (note_ != 0) plat::NoteClose(note_);
    db_.reset();
    testsupport::ResetPlatform();
  }

  void Store(const std::string& message) { ASSERT_EQ(kRTOk, LoadEmlIntoNote(message, note_, kBody)); }
  // Connects a new item of the session to the note's "Body".
  RTStatus Connect() {
    item_ = new TavloRTItem(session_.get());  // the session deletes it
    return item_->ConnectBackend(note_, kBody, 0);
  }
  std::vector<std::vector<uint8_t>> Instances(const char* name = kBody) const {
    return testsupport::InstanceValues(note_, name);
  }
  // Each record of the rich-text item's instances: its signature and whole bytes.
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Records(const char* name = kBody) const {
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records;
    for (const std::vector<uint8_t>& value : Instances(name)) {
      if (value.size() < 2 || plat::GetU16(value.data()) != plat::kTypeRichText) continue;
      size_t at = 2;
      while (at + 4 <= value.size()) {
        uint16_t signature = plat::GetU16(value.data() + at);
        uint32_t length = 0;
        if (value[at + 1] == 0xFF) {
          length = plat::GetU16(value.data() + at + 2);
        } else if (value[at + 1] == 0) {
          length = at + 6 <= value.size() ? plat::GetU32(value.data() + at + 2) : 0;
        } else {
          signature = value[at];
          length = value[at + 1];
        }
        if (length < 2 || at + length > value.size()) break;
        records.emplace_back(signature, std::vector<uint8_t>(value.begin() + at, value.begin() + at + length));
        at += length + (length & 1);
      }
    }
    return records;
  }
  // The text of the item's text runs, joined, as UTF-8.
  std::string BodyText(const char* name = kBody) const {
    std::string text;
    for (const auto& [signature, bytes] : Records(name))
      if (signature == kSigTextRun && bytes.size() > 8) text.append(bytes.begin() + 8, bytes.end());
    return plat::LmbcsToUtf8(text);
  }
  int Count(uint16_t signature) const {
    int n = 0;
    for (const auto& record : Records()) n += record.first == signature ? 1 : 0;
    return n;
  }
  int Attachments() const {
    int n = 0;
    plat::ItemInfo info{};
    for (plat::Status st = plat::ItemInfoFirst(note_, "$FILE", &info); st == plat::kOK;
         st = plat::ItemInfoNext(note_, info.Item, "$FILE", &info))
      ++n;
    return n;
  }

  std::unique_ptr<testsupport::NotesDb> db_;
  std::unique_ptr<LSXLsiSession> session_;
  plat::NoteHandle note_ = 0;
  TavloRTItem* item_ = nullptr;
};

// ---- A received message on connect ---------------------------------------------------------------

TEST_F(ItemImportTest, ConnectAnswersWhyAMessageWasNotConverted) {
  struct Case {
    const char* Name;
    std::string Message;
    RTStatus Status;
  };
  const Case cases[] = {
      {"PNG picture", Multipart("related", {HtmlPart("x<img src=\"cid:p\">"), ImagePart("png", "p", "iVBORw0KGgowMDAw\n")}),
       kRTRenderingSkipped},
      {"SVG picture", Multipart("related", {HtmlPart("x<img src=\"cid:s\">"), ImagePart("svg+xml", "s", "PHN2Zy8+\n")}),
       kRTRenderingSkipped},
      {"picture from outside", SinglePart("utf-8", "7bit", "x<img src=\"http://example.com/a.gif\">"),
       kRTErrorNumberSet},
      {"no HTML part", "From: a@example.com\nSubject: t\nMIME-Version: 1.0\nContent-Type: text/plain\n\nplain\n",
       kRTNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    Store(c.Message);
    const auto before = Instances();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(c.Status, Connect());
    EXPECT_EQ(0, item_->IsConnected);
    EXPECT_EQ(nullptr, item_->DefaultChunk);
    EXPECT_EQ(before, Instances());
    EXPECT_EQ(plat::kTypeMimePart, plat::GetU16(Instances().front().data()));
  }
}

// The note's consent lets a message's pictures from outside through the reader; the text import's own
// rule then holds, as it always did: URL pictures are skipped (14409) unless the server says otherwise.
TEST_F(ItemImportTest, TheNotesConsentLetsPicturesFromOutsideThroughTheReader) {
  Store(SinglePart("utf-8", "7bit", "<p>Hi there</p><img src=\"http://example.com/a.gif\">"));
  EXPECT_EQ(kRTErrorNumberSet, Connect());
  EXPECT_EQ(5081, item_->ErrorNumber);
  ASSERT_EQ(plat::kOK, plat::ItemSetText(note_, "$DelayedImagesOK", "OK"));
  EXPECT_EQ(kRTRenderingSkipped, Connect());
  plat::SettingsSet("iVornastelNoImageSkip", "1");
  ASSERT_EQ(kRTOk, Connect());
  EXPECT_NE(std::string::npos, BodyText().find("Hi there")) << BodyText();
}

// The message's HTML is read once: the import's own parse decides on the pictures from outside as it
// reads the elements, and answers as the reader did (the refusal names the first such picture, before
// a picture the import cannot render refuses the message for itself).
TEST_F(ItemImportTest, TheMessagesTextIsReadOnce) {
  struct Case {
    const char* Name;
    std::string Message;
    RTStatus Status;
    uint16_t Error;
    const char* Logged;  // the log line's picture; none: no refusal
  } cases[] = {
      {"words", SinglePart("utf-8", "7bit", "<p>Hi there</p>"), kRTOk, 0, nullptr},
      {"a picture from outside", SinglePart("utf-8", "7bit", "<p>Hi</p><IMG\nsrc='http://example.com/a.gif'><img src=\"http://b/\">"),
       kRTErrorNumberSet, 5081, "<img src=\"http://example.com/a.gif\">"},
      {"before a PNG picture", Multipart("related", {HtmlPart("x<img src=\"cid:p\"><td background=\"b.gif\">"),
                                                     ImagePart("png", "p", "iVBORw0KGgowMDAw\n")}),
       kRTErrorNumberSet, 5081, "<td background=\"b.gif\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    Store(c.Message);
    testsupport::LogCapture log;
    const uint64_t before = LexersCreated();
    EXPECT_EQ(c.Status, Connect());
    EXPECT_EQ(1u, LexersCreated() - before);
    EXPECT_EQ(c.Error, item_->ErrorNumber);
    size_t refusals = 0;
    for (const std::string& l : log.Lines()) {
      if (l.find("loads the picture") == std::string::npos) continue;
      ++refusals;
      EXPECT_NE(std::string::npos, l.find(std::string("Tavlo: the received message in item Body loads the picture ") +
                                          (c.Logged != nullptr ? c.Logged : "") + " from outside it"))
          << l;
    }
    EXPECT_EQ(c.Logged != nullptr ? 1u : 0u, refusals);
  }
}

TEST_F(ItemImportTest, PicturesDecideBeforeInlineAttachmentsAreAttached) {
  Store(Multipart("mixed", {HtmlPart("see the file<img src=\"cid:p\">"), PdfPart(), ImagePart("png", "p", "iVBORw0KGgowMDAw\n")}));
  testsupport::MessageCapture messages;
  EXPECT_EQ(kRTRenderingSkipped, Connect());
  EXPECT_EQ(0, Attachments());
  ASSERT_FALSE(messages.Messages().empty());
  EXPECT_NE(std::string::npos, messages.Messages().back().find("PNG"));
}

TEST_F(ItemImportTest, ConvertingTheMessageDirectlyAnswersTheSameStatuses) {
  Store(Multipart("related", {HtmlPart("x<img src=\"cid:p\">"), ImagePart("png", "p", "iVBORw0KGgowMDAw\n")}));
  auto* item = new TavloRTItem(session_.get());
  ASSERT_EQ(kRTOk, item->CreateBackend(note_, "Other", 1));  // borrows the note; "Body" is untouched
  const auto before = Instances();
  EXPECT_EQ(kRTRenderingSkipped, item->ConvertFromMIMEBackend(note_, kBody, "", 0, "", 0));
  EXPECT_EQ(before, Instances());
  // An item the note does not have: nothing to convert.
  EXPECT_EQ(kRTOk, item->ConvertFromMIMEBackend(note_, "Missing", "", 0, "", 0));
  EXPECT_EQ(kRTBadArgument, item->ConvertFromMIMEBackend(note_, "", "", 0, "", 0));
  EXPECT_EQ(kRTOk, item->ConvertFromHTML("a", "b", 1, "c", "d", 2));
}

// Every failing allocation, item append and item delete on the way leaves the message as it came,
// without the attachment of its inline part; a conversion that answers 0 leaves rich text only with all
// of the text, and the one that meets no failure the attachment too.
TEST_F(ItemImportTest, AFailedConversionLeavesTheMessageAsItCame) {
  const std::string message = Multipart("mixed", {HtmlPart("Hello <b>bold</b> world"), PdfPart()});
  for (const plat::FaultPoint point :
       {plat::FaultPoint::ItemAppend, plat::FaultPoint::ItemDelete, plat::FaultPoint::HeapAllocate}) {
    SCOPED_TRACE(static_cast<int>(point));
    bool through = false;
    for (unsigned n = 1; n <= 5000 && !through; ++n) {
      TearDown();
      SetUp();
      Store(message);
      const auto before = Instances();
      plat::FailNth(point, n);
      const RTStatus status = Connect();
      const bool failed = !plat::FaultPending(point);
      plat::ClearFaults();
      // The working item goes with the conversion, unless deleting it is what failed.
      if (point != plat::FaultPoint::ItemDelete || !failed) {
        EXPECT_FALSE(plat::ItemIsPresent(note_, "$TavloImport")) << "fault " << n;
      }
      if (status == kRTOk && item_->IsConnected == 1) {
        const auto after = Instances();
        ASSERT_FALSE(after.empty());
        for (const auto& value : after) EXPECT_EQ(plat::kTypeRichText, plat::GetU16(value.data()));
        EXPECT_TRUE(plat::ItemIsPresent(note_, "Body"));
        // A conversion that answers 0 lost nothing of the text (the attachment's hotspot follows it,
        // with the file's name in text where its icon could not be drawn).
        const std::string text = BodyText();
        EXPECT_TRUE(text == "Hello bold world" || text == "Hello bold world - report.pdf") << "fault " << n << ": " << text;
        if (!failed) {
          EXPECT_EQ(1, Attachments());
        }
      } else {
        EXPECT_NE(kRTOk, status) << "fault " << n;
        // The inline attachment goes again with the failed conversion (unless its delete failed).
        if (point != plat::FaultPoint::ItemDelete) {
          EXPECT_EQ(0, Attachments()) << "fault " << n;
        }
        ASSERT_EQ(before, Instances()) << "fault " << n << ", status " << status;
      }
      through = !failed;
    }
    EXPECT_TRUE(through);
  }
}

TEST_F(ItemImportTest, TextArrivesInTheLettersOfItsCharacterSet) {
  struct Case {
    const char* Charset;
    const char* Encoding;
    const char* Body;
    const char* Text;  // UTF-8
  };
  const Case cases[] = {
      {"utf-8", "quoted-printable", "Gr=C3=BC=C3=9Fe <b>aus</b> Z=C3=BCrich", "Grüße aus Zürich"},
      {"iso-8859-1", "quoted-printable", "Gr=FC=DFe <i>aus</i> Z=FCrich", "Grüße aus Zürich"},
      {"iso-8859-2", "quoted-printable", "=AF=F3=B3w <b>=BF=F3=B3ty</b>", "Żółw żółty"},
      {"us-ascii", "7bit", "plain <font face=\"Arial\">text</font>", "plain text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Charset);
    TearDown();
    SetUp();
    Store(SinglePart(c.Charset, c.Encoding, c.Body));
    const RTStatus status = Connect();
    ASSERT_EQ(kRTOk, status);
    EXPECT_EQ(1, item_->IsConnected);
    ASSERT_NE(nullptr, item_->DefaultChunk);
    EXPECT_STREQ("Everything", item_->DefaultChunk->Definition);
    EXPECT_EQ(c.Text, BodyText());
  }
}

TEST_F(ItemImportTest, ZeroBytesInTheHtmlAreIgnored) {
  // "He\0llo <b>wo\0rld</b> and\nagain" in base64: the zero bytes go, the line end becomes a blank.
  Store(SinglePart("utf-8", "base64", "SGUAbGxvIDxiPndvAHJsZDwvYj4gYW5kCmFnYWlu"));
  const RTStatus status = Connect();
  ASSERT_EQ(kRTOk, status);
  EXPECT_EQ("Hello world and again", BodyText());
}

// HTML longer than an item value converts whole: nothing is cut where a buffer of the old size ended.
TEST_F(ItemImportTest, LongHtmlConvertsWhole) {
  std::string words;
  for (int i = 0; i < 14000; ++i) words += "word ";
  Store(SinglePart("us-ascii", "7bit", words + "<b>end</b>"));
  const RTStatus status = Connect();
  ASSERT_EQ(kRTOk, status);
  EXPECT_EQ(words + "end", BodyText());
}

TEST_F(ItemImportTest, InlineAttachmentsAndPicturesComeWithTheText) {
  Store(Multipart("mixed", {HtmlPart("see <b>the</b> file <img src=\"cid:G\"> <img src=\"cid:none\">"), PdfPart(),
                            ImagePart("gif", "g", kGif)}));
  const RTStatus status = Connect();
  ASSERT_EQ(kRTOk, status);
  EXPECT_EQ("see the file  ", BodyText());
  EXPECT_EQ(1, Attachments());
  EXPECT_EQ(1, item_->Modified);
  // The picture the message holds, found by its content id in any case; the one it lacks, not at all;
  // and the attachment's hotspot at the end of the text, with its icon.
  EXPECT_EQ(2, Count(kSigGraphic));
}

// The attachments of a message come after its text in one walk of the rich text, whatever their
// number: a walk each would write the whole body again for each of them. Their hotspots stand in the
// message's order, each naming its file, and the item is written once, as it was before.
TEST_F(ItemImportTest, AttachmentsAreAppendedInOneWalk) {
  std::vector<std::string> parts = {HtmlPart("<table><tr><th>Item</th></tr><tr><td>tea</td></tr></table>")};
  const char* names[] = {"invoice.pdf", "terms.txt", "receipt.pdf", "notes.txt"};
  for (const char* name : names)
    parts.push_back(std::string("Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                                "Content-Disposition: attachment; filename=\"") + name + "\"\n\nJVBERi0xLjQgdGlueQ==\n");
  Store(Multipart("mixed", parts));
  const uint32_t before = AlterWalksBegun();
  const RTStatus status = Connect();
  ASSERT_EQ(kRTOk, status);
  EXPECT_EQ(2u, AlterWalksBegun() - before);  // the HTML's import, then the attachments
  EXPECT_EQ(4, Attachments());
  EXPECT_EQ("Itemtea", BodyText().substr(0, 7));
  std::vector<std::string> named;
  for (const auto& [signature, bytes] : Records())
    if (signature == kSigHotspotBegin && bytes.size() > 12)
      named.emplace_back(reinterpret_cast<const char*>(bytes.data()) + 12);
  ASSERT_EQ(4u, named.size());
  for (size_t i = 0; i < named.size(); ++i) EXPECT_EQ(names[i], named[i]);
  EXPECT_FALSE(plat::ItemIsPresent(note_, "$TavloImport"));
}

// ---- The HTML of another item ----------------------------------------------------------------------

TEST_F(ItemImportTest, ThePrefixJoinsTheOptionsInAQuoteItDoesNotHold) {
  struct Case {
    const char* Options;
    uint16_t OptionsLength;
    const char* Prefix;
    uint16_t PrefixLength;
    const char* Expected;
  };
  const Case cases[] = {
      {"Size1=8 Size2=10", 0, "/img/xyz", 5, "Size1=8 Size2=10 LocalResourcePrefix='/img/'"},
      {nullptr, 0, "/img/", 5, "LocalResourcePrefix='/img/'"},
      {"Size1=8 Size2=10", 7, "/img/", 5, "Size1=8 LocalResourcePrefix='/img/'"},
      {"Size1=8", 200, "/img/", 5, "Size1=8 LocalResourcePrefix='/img/'"},  // never read past the NUL
      {"", 0, "/img/", 5, " LocalResourcePrefix='/img/'"},
      {"A=1", 0, "it's", 4, "A=1 LocalResourcePrefix=\"it's\""},
      {"A=1", 0, "a'b\"c", 5, "A=1 LocalResourcePrefix=|a'b\"c|"},
      {"A=1", 0, "a'b\"c| Evil=Yes", 15, "A=1"},  // could not be read back whole: left out
      {"A=1", 0, "ab", 9, "A=1 LocalResourcePrefix='ab'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Prefix);
    EXPECT_EQ(c.Expected, PrefixedImportOptions(c.Options, c.OptionsLength, c.Prefix, c.PrefixLength));
  }
}

class StyleSheetTest : public ItemImportTest {
 protected:
  void SetUp() override {
    ItemImportTest::SetUp();
    folder_ = fs::temp_directory_path() / ("itemimport_test_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    fs::remove_all(folder_);
    ItemImportTest::TearDown();
  }
  // A file resource of the database holding the bytes.
  void AddResource(const char* name, const std::string& bytes) {
    const std::string path = (folder_ / "resource").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const std::string options = "SourceFile='" + path + "' Overwrite=Yes";
    std::unique_ptr<TavloRTItem> item(session_->CreateDesignElement("File Resource", "", kPath, name, options.c_str()));
    ASSERT_NE(nullptr, item);
  }
  // The item of a saved document holding the source HTML as text.
  TavloRTItem* Document(const std::string& html) {
    const plat::NoteId id = db_->AddDocument([&](plat::NoteHandle n) {
      testsupport::AddText(n, "Source", html);
      testsupport::AddRichText(n, kBody, testsupport::TextRecord("former"));
    });
    plat::NoteClose(note_);
    note_ = db_->Open(id);
    auto* item = new TavloRTItem(session_.get());
    EXPECT_EQ(kRTOk, item->ConnectBackend(note_, kBody, 0));
    return item;
  }
  std::string Sheet(TavloRTItem* item, const char* options) {
    uint32_t length = 0;
    char* text = ReadImportStyleSheet(item, options, &length);
    const std::string sheet = text != nullptr ? std::string(text, length) : "(none)";
    plat::HeapFree(text);
    return sheet;
  }

  fs::path folder_;
};

TEST_F(StyleSheetTest, TheCssResourceIsReadAsOneLine) {
  AddResource("fck_editorarea.css", std::string("b {\r\n\tcolor: red;\n}\0x", 21));
  AddResource("other.css", "i { color: blue }");
  TavloRTItem* item = Document("x");
  EXPECT_EQ(std::string("b {   color: red; } x"), Sheet(item, ""));
  EXPECT_EQ(std::string("b {   color: red; } x"), Sheet(item, nullptr));
  EXPECT_EQ("i { color: blue }", Sheet(item, "Size1=8 UseCSSFile=other.css"));
  EXPECT_EQ("(none)", Sheet(item, "UseCSSFile="));
  EXPECT_EQ("(none)", Sheet(item, "UseCSSFile=missing.css"));
}

TEST_F(StyleSheetTest, AnAbsentDefaultResourceIsNoError) {
  TavloRTItem* item = Document("x");
  EXPECT_EQ("(none)", Sheet(item, ""));
}

TEST_F(StyleSheetTest, ASourceThatCannotBeLoadedAnswers257AndChangesNothing) {
  TavloRTItem* item = Document("x");
  const auto before = Instances();
  EXPECT_EQ(kRTErrorNumberSet, item->ConvertFromHTMLBackend(0, "", "UseCSSFile=", 0, nullptr, 0));
  EXPECT_EQ(kRTErrorNumberSet, item->ConvertFromHTMLBackend(0, nullptr, "UseCSSFile=", 0, nullptr, 0));
  EXPECT_EQ(before, Instances());
  // Without a note nothing can be connected.
  auto* loose = new TavloRTItem(session_.get());
  EXPECT_EQ(kRTErrorNumberSet, loose->ConvertFromHTMLBackend(0, "Source", "", 0, nullptr, 0));
}

TEST_F(StyleSheetTest, TheHtmlOfAnotherItemReplacesTheItem) {
  AddResource("fck_editorarea.css", "b { color: red }");
  TavloRTItem* item = Document("Hello <b>bold</b> world");
  const RTStatus status = item->ConvertFromHTMLBackend(0, "Source", "", 0, "/img/", 5);
  EXPECT_EQ(nullptr, item->State->ImportList1);
  EXPECT_EQ(nullptr, item->State->ImportList2);
  ASSERT_NE(nullptr, item->DefaultChunk);
  EXPECT_EQ(nullptr, item->DefaultChunk->State->StyleSheetText);
  ASSERT_EQ(kRTOk, status);
  EXPECT_EQ("Hello bold world", BodyText());
}

// A failing item append or delete anywhere on the way leaves the item as it was.
TEST_F(StyleSheetTest, AFailedImportKeepsTheItem) {
  for (const plat::FaultPoint point : {plat::FaultPoint::ItemAppend, plat::FaultPoint::ItemDelete}) {
    SCOPED_TRACE(static_cast<int>(point));
    bool through = false;
    for (unsigned n = 1; n <= 200 && !through; ++n) {
      TearDown();
      SetUp();
      TavloRTItem* item = Document("Hello <b>bold</b> world");
      const auto before = Instances();
      plat::FailNth(point, n);
      const RTStatus status = item->ConvertFromHTMLBackend(0, "Source", "UseCSSFile=", 0, nullptr, 0);
      through = plat::FaultPending(point);
      plat::ClearFaults();
      if (status != kRTOk) {
        EXPECT_EQ(before, Instances()) << "fault " << n << ", status " << status;
      } else {
        EXPECT_EQ("Hello bold world", BodyText()) << "fault " << n;
      }
    }
    EXPECT_TRUE(through);
  }
}

}  // namespace

#include "mime/mimeentry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mime/bodyparts.h"
#include "mime/mimebuilder.h"
#include "mime/mimeparts.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/notesdb.h"
#include "store/attach.h"
#include "python_reader.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

#define KEY "00000004000000C3"
constexpr const char kHtml[] = "<html><body><p>Paged</p></body></html>\n";
// The part's head: its header names no transfer encoding, so the part goes out quoted-printable.
constexpr const char kHtmlHead[] =
    "--=_related " KEY "_=\nContent-Type: text/html; charset=\"us-ascii\"\nContent-Transfer-Encoding: "
    "quoted-printable\n\n";
constexpr const char kClosing[] = "\n--=_related " KEY "_=--\n";

// The generation: writes its text into the part, or hands it on piece by piece through the output
// callback when pieces are set.
struct FakeGeneration {
  std::string Html = kHtml;
  std::vector<std::string> Pieces;
  int Calls = 0;
  uint32_t DocLinkIcon = 0;  // reported to the builder as used by the HTML
};
FakeGeneration g_fake;

RTStatus FakeRender(TavloRTChunk* chunk, int32_t, int32_t, const char*, const char*, uint16_t, char* output,
                    uint32_t* outputLength, uint16_t, char* spillName, size_t, FILE* outputFile, const char*,
                    ActOnTextFn actOnText, QueryLinkDataFn, uint32_t iconFlags[4], uint32_t*) {
  ++g_fake.Calls;
  if (iconFlags != nullptr) iconFlags[0] = g_fake.DocLinkIcon;
  std::memset(spillName, 0, 4);
  if (outputFile != nullptr) {
    std::fwrite(g_fake.Html.data(), 1, g_fake.Html.size(), outputFile);
    *outputLength = 0;
  } else if (!g_fake.Pieces.empty() && actOnText != nullptr) {
    for (const std::string& piece : g_fake.Pieces) actOnText(chunk, piece.data(), static_cast<uint16_t>(piece.size()));
    *outputLength = 0;
  } else {
    const uint32_t n = std::min<uint32_t>(*outputLength, static_cast<uint32_t>(g_fake.Html.size()));
    std::memcpy(output, g_fake.Html.data(), n);
    *outputLength = n;
  }
  return kRTOk;
}

// A caller's callback.
std::vector<std::string> g_received;
uint16_t Receive(TavloRTChunk* /*chunk*/, const char* text, uint16_t length) {
  g_received.emplace_back(text, length);
  return 0;
}

std::string Blocks(LSXLsiSession* session, std::vector<std::string>* each = nullptr) {
  std::string all;
  for (const CachedBlock_Info* b = session->State->CachedBlockList; b != nullptr; b = b->Next) {
    all.append(reinterpret_cast<const char*>(b->Data), b->Used);
    if (each != nullptr) each->emplace_back(reinterpret_cast<const char*>(b->Data), b->Used);
  }
  return all;
}

size_t BlockCount(LSXLsiSession* session) {
  size_t n = 0;
  for (const CachedBlock_Info* b = session->State->CachedBlockList; b != nullptr; b = b->Next) ++n;
  return n;
}

class MimeEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    g_fake = FakeGeneration();
    g_received.clear();
    SetMimeRenderEntry(&FakeRender);
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("mime/entry.nsf");
  }
  void TearDown() override {
    SetMimeRenderEntry(nullptr);
    session.reset();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }

  void Open(const testsupport::Records& body) {
    const plat::NoteId id =
        db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, "Body", body); });
    note = db->Open(id);
    ASSERT_NE(0u, note);
    plat::OriginatorId oid{};
    oid.File[0] = 1;
    oid.File[1] = 2;
    oid.Note.Innards[0] = 0xC3;
    oid.Note.Innards[1] = 4;
    ASSERT_EQ(plat::kOK, plat::NoteSetOriginatorId(note, oid));
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, "Body", 0));
  }
  void Open() {
    testsupport::Records r;
    r.PabDef(1).PabRef(1).Text("Paged").Par();
    Open(r);
  }

  // One page into a buffer of the capacity (with a canary behind it); the page's text.
  std::string Page(uint16_t page, uint32_t capacity = 70000, ActOnTextFn callback = nullptr,
                   const char* options = "ExpSubject=Paged ExpFrom=ann@example.com") {
    buffer.assign(capacity + 16, '#');
    length = capacity;
    item->GenerateMIMEForRTItem(page, "", nullptr, "HTML", options, 0, "", 0, buffer.data(), &length, callback,
                                nullptr);
    for (size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ('#', buffer[i]) << "written past the capacity";
    return std::string(buffer.data(), length);
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
  std::vector<char> buffer;
  uint32_t length = 0;
};

// ---------------------------------------------------------------------------------------------
// The default output callback

TEST_F(MimeEntryTest, CollectMimeOutputFillsBlocks) {
  Open();
  TavloRTChunk* chunk = item->DefaultChunk;
  ASSERT_NE(nullptr, chunk);
  EXPECT_EQ(0, CollectMimeOutput(nullptr, "lost", 4));
  EXPECT_EQ(0u, BlockCount(session.get()));

  CollectMimeOutput(chunk, "one ", 4);
  CollectMimeOutput(chunk, "two", 3);
  ASSERT_EQ(1u, BlockCount(session.get()));
  // A flush point under way begins a new block, whatever the case of the marker.
  std::snprintf(session->PropertyText, sizeof session->PropertyText, "event RESTART");
  CollectMimeOutput(chunk, "three", 5);
  session->PropertyText[0] = '\0';
  CollectMimeOutput(chunk, "four", 4);
  // A piece that does not fit the last block goes into a new one.
  CachedBlock_Info* last = session->State->CachedBlockList->Next;
  last->Used = last->Capacity - 3;
  CollectMimeOutput(chunk, "fifth", 5);
  last->Used = 9;

  std::vector<std::string> each;
  Blocks(session.get(), &each);
  EXPECT_EQ((std::vector<std::string>{"one two", "threefour", "fifth"}), each);
}

// ---------------------------------------------------------------------------------------------
// Pages out of the blocks

TEST(MimePageTest, PagesFromTheBlocks) {
  testsupport::ResetPlatform();
  LSXLsiSession session;
  const std::vector<std::string> blocks = {"HEADERS\n", std::string(65400, 'h'), "", "TAIL\n"};
  for (const std::string& b : blocks) {
    CachedBlock_Info* block = session.CreateCachedStuff();
    ASSERT_NE(nullptr, block);
    std::memcpy(block->Data, b.data(), b.size());
    block->Used = static_cast<uint32_t>(b.size());
  }
  struct Case {
    const char* Name;
    uint16_t Page;
    uint32_t Capacity;
    std::string Text;
    RTStatus Status;
  } cases[] = {
      {"page 0 passes over what does not fit", 0, 200000, "HEADERS\nTAIL\n", kRTOk},
      {"page 0 within a small buffer", 0, 100, "HEADERS\nTAIL\n", kRTOk},
      {"page 0 within an exact buffer", 0, 13, "HEADERS\n", kRTOk},
      {"page 0 with room for the tail only", 0, 8, "TAIL\n", kRTOk},
      {"page 1", 1, 100, "HEADERS\n", kRTOk},
      {"page 2", 2, 70000, std::string(65400, 'h'), kRTOk},
      {"an empty block", 3, 100, "", kRTOk},
      {"page 4", 4, 6, "TAIL\n", kRTOk},
      {"beyond the blocks", 5, 100, "", kRTOk},
      {"page larger than the buffer", 2, 65400, "", kRTNoMemory},
      {"page and NUL one byte over", 4, 5, "", kRTNoMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<char> buffer(c.Capacity + 8, '#');
    RTStatus status = 1;
    const uint32_t length = CopyMimePage(&session, c.Page, buffer.data(), c.Capacity, &status);
    EXPECT_EQ(c.Status, status);
    ASSERT_EQ(c.Text.size(), length);
    EXPECT_EQ(c.Text, std::string(buffer.data(), length));
    EXPECT_EQ('\0', buffer[length]);
    for (size_t i = c.Capacity; i < buffer.size(); ++i) ASSERT_EQ('#', buffer[i]);
  }
  char none[1] = {'#'};
  EXPECT_EQ(0u, CopyMimePage(&session, 1, none, 0));
  EXPECT_EQ('#', none[0]);
}

// ---------------------------------------------------------------------------------------------
// GenerateMIMEForRTItem

TEST_F(MimeEntryTest, PageZeroIsTheWholeMessage) {
  Open();
  const std::string message = Page(0);
  EXPECT_EQ(kRTOk, item->LastStatus);
  EXPECT_EQ(0, item->ErrorNumber);
  const std::string container = "Content-Type: multipart/related;\n\tboundary=\"=_related " KEY
                                "_=\";\n\ttype=\"text/html\"\n\n\nThis is a multipart message in MIME format.\n\n";
  const std::string body = container + kHtmlHead + kHtml + kClosing;
  ASSERT_GT(message.size(), body.size());
  EXPECT_EQ(body, message.substr(message.size() - body.size()));
  EXPECT_FALSE(plat::ItemIsPresent(note, kMimeVersionItem));  // the buffer form leaves the note alone

  // The pages: header lines with the container head, the HTML part's head, the text the generation
  // left in the buffer, the closing line.
  std::vector<std::string> pages;
  Blocks(session.get(), &pages);
  ASSERT_EQ(4u, pages.size());
  EXPECT_EQ(message, pages[0] + pages[1] + pages[2] + pages[3]);
  EXPECT_EQ(container, pages[0].substr(pages[0].size() - container.size()));
  EXPECT_EQ(kHtmlHead, pages[1]);
  EXPECT_EQ(kHtml, pages[2]);
  EXPECT_EQ(kClosing, pages[3]);

  const std::string path = mimetest::TempPath("paged.eml");
  mimetest::WriteFile(path, message);
  const mimetest::PythonReading reading = mimetest::ReadWithPython(path);
  std::remove(path.c_str());
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  EXPECT_EQ((std::vector<std::string>{"0\tmultipart/related\t\t\t-",
                                      "0.1\ttext/html\t\tquoted-printable\tb'<html><body><p>Paged</p></body></html>\\n'"}),
            reading.Of("part"));
  const std::vector<std::string> headers = reading.Of("header");
  EXPECT_NE(headers.end(), std::find(headers.begin(), headers.end(), "Subject\tPaged"));
  EXPECT_NE(headers.end(), std::find(headers.begin(), headers.end(), "From\tann@example.com"));
}

TEST_F(MimeEntryTest, LaterPagesAreTheBlocksOfTheMessage) {
  Open();
  const std::string whole = Page(0);
  std::vector<std::string> first;
  Blocks(session.get(), &first);
  ASSERT_EQ(4u, first.size());
  for (uint16_t page = 1; page <= 4; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(first[page - 1], Page(page));
    EXPECT_EQ(length, first[page - 1].size());
    EXPECT_EQ('\0', buffer[length]);
  }
  // Each call built the message once more behind the blocks already there.
  EXPECT_EQ(20u, BlockCount(session.get()));
  EXPECT_EQ("", Page(25));
  EXPECT_EQ(0u, length);
  EXPECT_EQ(kRTOk, item->LastStatus);
  // Page 0 starts the list again.
  EXPECT_EQ(whole, Page(0));
  EXPECT_EQ(4u, BlockCount(session.get()));
}

TEST_F(MimeEntryTest, TextHandedOnByTheGenerationStaysWithItsPart) {
  Open();
  g_fake.Pieces = {"<html><body>", "<p>Paged</p>", "</body></html>\n"};
  const std::string message = Page(0);
  std::vector<std::string> pages;
  Blocks(session.get(), &pages);
  ASSERT_EQ(3u, pages.size());
  EXPECT_EQ(std::string(kHtmlHead) + kHtml, pages[1]);
  EXPECT_EQ(pages[0] + pages[1] + pages[2], message);
}

TEST_F(MimeEntryTest, CallersCallbackGetsTheMessageAndNoBlocksAreMade) {
  Open();
  EXPECT_EQ("", Page(0, 4096, &Receive));
  EXPECT_EQ(0u, length);
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ(0u, BlockCount(session.get()));
  ASSERT_EQ(4u, g_received.size());
  EXPECT_EQ(kHtmlHead, g_received[1]);
  EXPECT_EQ(kHtml, g_received[2]);
  EXPECT_EQ(kClosing, g_received[3]);

  const std::string path = mimetest::TempPath("callback.eml");
  mimetest::WriteFile(path, g_received[0] + g_received[1] + g_received[2] + g_received[3]);
  const mimetest::PythonReading reading = mimetest::ReadWithPython(path);
  std::remove(path.c_str());
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  EXPECT_EQ(2u, reading.Of("part").size());
}

// The boundary key is the note's id, which a sender can know: a body sent as it is (7bit here) that
// holds a line beginning as one of the message's delimiters would end its part there. Nothing reaches
// the caller before the body has been checked, so the message is built again under another key and a
// reader gets every part with its bytes, from the pages and from a caller's callback alike, whether
// the body stood in the buffer or the generation handed it on (split across the line). Without such a
// line the key stays the note's and the pieces are those of a message that was never held. (Python
// reads the messages whose key changed.)
TEST_F(MimeEntryTest, ABodyHoldingADelimiterLineGetsAnotherBoundary) {
  constexpr const char kSevenBit[] = "Content-Type: text/html; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: 7bit";
  struct Case {
    const char* Name;
    std::string Html;
    bool HandedOn;  // the generation hands the body on in two pieces
    bool Callback;  // a caller's callback, not the pages
    bool KeepsKey;
    size_t Pieces;  // with the note's key: the pages, or the calls of the caller's callback
  };
  // An unheld message's pieces: the header lines, the part's head, the body (the pages put the head
  // and the pieces the generation hands on into one), the closing line.
  const Case cases[] = {
      {"no delimiter", "<p>a</p>\n--=_related\n -=_related " KEY "_=\n", false, false, true, 4},
      {"no delimiter, handed on", "<p>a</p>\n--=_related\n", true, false, true, 3},
      {"no delimiter, handed on to a caller", "<p>a</p>\n", true, true, true, 5},
      {"the container's closing line", "<p>a</p>\n--=_related " KEY "_=--\n<p>b</p>\n", false, false, false, 0},
      {"another container's, to a caller", "--=_mixed " KEY "_= \n<p>b</p>\n", false, true, false, 0},
      {"handed on to a caller", "<p>a</p>\r--=_alternative " KEY "_=\n", true, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    Open();
    g_fake.Html = c.Html;
    if (c.HandedOn) {
      const size_t cut = c.Html.find("=_") != std::string::npos ? c.Html.find("=_") : c.Html.size() / 2;
      g_fake.Pieces = {c.Html.substr(0, cut), c.Html.substr(cut)};
    }
    buffer.assign(70000, '#');
    length = 70000;
    item->GenerateMIMEForRTItem(0, kSevenBit, nullptr, "HTML", "ExpSubject=Held", 0, "", 0, buffer.data(), &length,
                                c.Callback ? &Receive : nullptr, nullptr);
    ASSERT_EQ(kRTOk, item->LastStatus);
    std::string message;
    std::vector<std::string> pieces;
    if (c.Callback) {
      pieces = g_received;
      for (const std::string& piece : g_received) message += piece;
    } else {
      message = std::string(buffer.data(), length);
      EXPECT_EQ(message, Blocks(session.get(), &pieces));
    }
    EXPECT_EQ(c.KeepsKey, message.find("boundary=\"=_related " KEY "_=\"") != std::string::npos) << message;
    if (c.KeepsKey) {
      EXPECT_EQ(c.Pieces, pieces.size()) << ::testing::PrintToString(pieces);
      EXPECT_EQ(kClosing, pieces.back());
      const std::string sent = "--=_related " KEY "_=\nContent-Type: text/html; charset=\"us-ascii\"\n"
                               "Content-Transfer-Encoding: 7bit\n\n" + c.Html + kClosing;
      EXPECT_EQ(sent, message.substr(message.find("--=_related"))) << message;
      continue;
    }
    const std::string path = mimetest::TempPath("held.eml");
    mimetest::WriteFile(path, message);
    const mimetest::PythonReading reading = mimetest::ReadWithPython(path);
    std::remove(path.c_str());
    EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
    EXPECT_EQ((std::vector<std::string>{"0\tmultipart/related\t\t\t-", "0.1\ttext/html\t\t7bit\t" + mimetest::PyBytes(c.Html)}),
              reading.Of("part"))
        << message;
  }
}

TEST_F(MimeEntryTest, MissingBufferOrLengthDoesNothing) {
  Open();
  uint32_t capacity = 100;
  char text[100];
  item->GenerateMIMEForRTItem(0, "", nullptr, "HTML", "", 0, "", 0, nullptr, &capacity, nullptr, nullptr);
  item->GenerateMIMEForRTItem(0, "", nullptr, "HTML", "", 0, "", 0, text, nullptr, nullptr, nullptr);
  EXPECT_EQ(0, g_fake.Calls);
  EXPECT_EQ(0u, BlockCount(session.get()));
  EXPECT_EQ(100u, capacity);
}

// Mended: a page is never copied past the caller's capacity.
TEST_F(MimeEntryTest, PageLargerThanTheBufferIsNotCopied) {
  Open();
  g_fake.Html = std::string(3000, 'x') + "\n";
  g_fake.Pieces = {g_fake.Html};
  Page(0);
  const std::string page = Page(2, 1000);
  EXPECT_EQ("", page);
  EXPECT_EQ(0u, length);
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ(kRTNoMemory, item->LastStatus);
  EXPECT_EQ(kMimeBuilderError, item->ErrorNumber);
}

// The buffer form carries the link icons the HTML used (behind the HTML, before the closing line);
// attachments are not its parts.
TEST_F(MimeEntryTest, LinkIconsGoIntoTheBufferButAttachmentsDoNot) {
  testsupport::Records link;
  link.PabDef(1).PabRef(1).Text("See").Record(0xFF91, std::vector<uint8_t>(40, 0)).Par();
  Open(link);
  std::string page = Page(0);
  EXPECT_EQ(kRTOk, item->LastStatus);
  EXPECT_EQ(std::string::npos, page.find("Content-ID")) << page;
  g_fake.DocLinkIcon = 1;
  page = Page(0);
  EXPECT_EQ(kRTOk, item->LastStatus);
  const size_t icon = page.find("\n--=_related " KEY "_=\nContent-Type: image/gif\n"
                                "Content-Transfer-Encoding: base64\nContent-ID: <_a_doclink>\n\n");
  ASSERT_NE(std::string::npos, icon) << page;
  EXPECT_LT(page.find(kHtml), icon);
  EXPECT_EQ(std::string::npos, page.find('\r')) << "one line end in the whole output";
  const std::string path = mimetest::TempPath("icon-page.eml");
  mimetest::WriteFile(path, page);
  const mimetest::PythonReading reading = mimetest::ReadWithPython(path);
  std::remove(path.c_str());
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  EXPECT_EQ(3u, reading.Of("part").size()) << ::testing::PrintToString(reading.Lines);
  plat::NoteClose(note);
  note = 0;

  testsupport::Records attachment;
  attachment.PabDef(1).PabRef(1).Record(0xFFA9, {4, 0, 0, 0, 0, 0, 4, 0, 'o', 0, 'a', 0}).Record(0x00AA).Par();
  Open(attachment);
  EXPECT_NE("", Page(0));
  EXPECT_EQ(kRTOk, item->LastStatus);
}

TEST_F(MimeEntryTest, RealGenerationPaged) {
  Open();
  SetMimeRenderEntry(nullptr);
  const std::string message = Page(0);
  ASSERT_EQ(kRTOk, item->LastStatus);
  const std::string path = mimetest::TempPath("real-paged.eml");
  mimetest::WriteFile(path, message);
  const mimetest::PythonReading reading = mimetest::ReadWithPython(path);
  std::remove(path.c_str());
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  const std::vector<std::string> lines = reading.Of("part");
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("0\tmultipart/related\t\t\t-", lines[0]);
  EXPECT_EQ(0u, lines[1].find("0.1\ttext/html\t\tquoted-printable\tb'")) << lines[1];
  EXPECT_NE(std::string::npos, lines[1].find("Paged")) << lines[1];
}

// The paged message is one text in one line-end convention: the rendered part's lines end in a line
// feed like the header lines and delimiters around it.
TEST_F(MimeEntryTest, PagedTextHasOneLineEnd) {
  testsupport::Records body;
  body.PabDef(1);
  for (int i = 0; i < 12; ++i)
    body.PabRef(1).Text("A paragraph long enough to be wrapped into several lines of the part, number " +
                        std::to_string(i) + ", with a=3D in it.").Par();
  Open(body);
  SetMimeRenderEntry(nullptr);
  const std::string message = Page(0);
  ASSERT_EQ(kRTOk, item->LastStatus);
  EXPECT_EQ(std::string::npos, message.find('\r'));
  const std::string path = mimetest::TempPath("paged-lines.eml");
  mimetest::WriteFile(path, message);
  const mimetest::PythonReading reading = mimetest::ReadWithPython(path);
  std::remove(path.c_str());
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  ASSERT_EQ(1u, reading.Of("lines").size());
  EXPECT_EQ(0u, reading.Of("lines")[0].rfind("LF\t", 0)) << reading.Of("lines")[0];
  EXPECT_NE(std::string::npos, reading.Words().find("number 11, with a=3D in it.")) << reading.Words();
}

// A body longer than the generation keeps in one piece goes out through its spill attachment: the
// buffer form reads that text back into the message, in the order it was written, and takes the
// attachment out of the note again.
TEST_F(MimeEntryTest, TextTheGenerationSpilledComesIntoTheMessage) {
  testsupport::Records body;
  body.PabDef(1);
  constexpr int kParagraphs = 150;
  for (int i = 0; i < kParagraphs; ++i)
    body.PabRef(1).Text("Paragraph " + std::to_string(i) + " of a body that is longer than one piece of output.")
        .Par();
  Open(body);
  SetMimeRenderEntry(nullptr);
  struct Case {
    const char* Name;
    ActOnTextFn Callback;
    uint32_t Capacity;
  };
  for (const Case& c : {Case{"blocks", nullptr, 70000}, Case{"caller's callback", &Receive, 70000}}) {
    g_received.clear();
    std::string message = Page(0, c.Capacity, c.Callback);
    if (c.Callback != nullptr) {
      message.clear();
      for (const std::string& piece : g_received) message += piece;
    }
    EXPECT_EQ(kRTOk, item->LastStatus) << c.Name;
    // Every paragraph once, in order.
    size_t at = 0;
    for (int i = 0; i < kParagraphs; ++i) {
      const std::string text = "Paragraph " + std::to_string(i) + " ";
      const size_t found = message.find(text, at);
      ASSERT_NE(std::string::npos, found) << c.Name << ": " << text;
      at = found + text.size();
    }
    EXPECT_EQ(std::string::npos, message.find('\r')) << c.Name;
    std::vector<std::string> names;
    ASSERT_EQ(kRTOk, ListAttachmentNamesLower(note, &names));
    EXPECT_TRUE(names.empty()) << c.Name << ": " << ::testing::PrintToString(names);
  }
}

// A forwarded message may already hold an attachment under the name a spill would take ("MP2_0.htm",
// its sender's choice of name and bytes): the spill takes a name no attachment has, the buffer form
// reads the text it wrote and the note form's part names its own attachment. The message goes out
// with its own 20,000 paragraphs, and the other attachments keep their bytes.
TEST_F(MimeEntryTest, ASpillNeverTakesTheTextOfAnAttachmentOfItsName) {
  testsupport::Records body;
  body.PabDef(1);
  constexpr int kParagraphs = 20000;
  for (int i = 0; i < kParagraphs; ++i) body.PabRef(1).Text("Paragraph " + std::to_string(i) + " of the sender.").Par();
  const std::string foreign = "<p>Someone else's text</p>";
  const std::vector<std::string> held = {"MP2_0.htm", "mp2_1.HTM", "MP1_0.htm"};
  auto attachForeign = [&] {
    for (const std::string& name : held)
      ASSERT_EQ(plat::kOK, plat::AttachBytes(note, name, foreign.data(), static_cast<uint32_t>(foreign.size()),
                                             plat::kNoTime, plat::kNoTime));
  };
  auto expectForeignKept = [&](const char* form) {
    std::vector<std::string> names;
    ASSERT_EQ(kRTOk, ListAttachmentNamesLower(note, &names));
    for (const std::string& name : held) {
      uint8_t* data = nullptr;
      uint32_t size = 0;
      ASSERT_EQ(kRTOk, ReadAttachment(note, name.c_str(), &data, &size)) << form << ": " << name;
      // Compared without printing: a wrong attachment would be a whole message long.
      EXPECT_TRUE(foreign == std::string(reinterpret_cast<const char*>(data), size))
          << form << ": " << name << " holds " << size << " bytes";
      plat::HeapFree(data);
    }
  };
  auto expectOwnText = [&](const std::string& text, const char* form) {
    EXPECT_EQ(std::string::npos, text.find("Someone else")) << form;
    size_t at = 0;
    for (int i = 0; i < kParagraphs; i += 997) {
      const std::string paragraph = "Paragraph " + std::to_string(i) + " ";
      const size_t found = text.find(paragraph, at);
      ASSERT_NE(std::string::npos, found) << form << ": " << paragraph;
      at = found + paragraph.size();
    }
    EXPECT_NE(std::string::npos, text.find("Paragraph 19999 ", at)) << form;
  };

  // The buffer form, through the caller's callback.
  Open(body);
  attachForeign();
  SetMimeRenderEntry(nullptr);
  g_received.clear();
  Page(0, 70000, &Receive);
  ASSERT_EQ(kRTOk, item->LastStatus);
  std::string message;
  for (const std::string& piece : g_received) message += piece;
  expectOwnText(message, "buffer form");
  expectForeignKept("buffer form");
  std::vector<std::string> names;
  ASSERT_EQ(kRTOk, ListAttachmentNamesLower(note, &names));
  EXPECT_EQ(held.size(), names.size()) << ::testing::PrintToString(names);

  // The note form: the part whose body is an attachment names one that holds the sender's text.
  plat::NoteClose(note);
  note = 0;
  Open(body);
  attachForeign();
  item->ConvertToMIME("", "", nullptr, "HTML", "Overwrite=Yes", 0, "", 0, nullptr);
  ASSERT_EQ(kRTOk, item->LastStatus);
  struct Spilled {
    std::vector<std::string> Names;
  } spilled;
  ASSERT_EQ(kRTOk, WalkMimeParts(
                       note, "Body",
                       [](const MimePartDesc_Info& desc, const uint8_t* part, const MimePartLayout_Info& layout,
                          void* context) -> RTStatus {
                         if ((desc.Flags & kMimePartBodyInObject) != 0)
                           static_cast<Spilled*>(context)->Names.emplace_back(
                               reinterpret_cast<const char*>(part) + layout.BodyOffset, layout.BodyLength);
                         return kRTOk;
                       },
                       &spilled));
  ASSERT_FALSE(spilled.Names.empty());
  size_t pages = 0;
  for (const std::string& name : spilled.Names) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(kRTOk, ReadAttachment(note, name.c_str(), &data, &size)) << name;
    const std::string text(reinterpret_cast<const char*>(data), size);
    plat::HeapFree(data);
    expectOwnText(text, "note form");
    ++pages;
  }
  EXPECT_EQ(1u, pages) << ::testing::PrintToString(spilled.Names);
  expectForeignKept("note form");
}

// Without a callback the buffer holds the whole message: a spilled body that does not fit with it
// fails the call clearly instead of leaving a message without its text.
TEST_F(MimeEntryTest, SpilledTextThatDoesNotFitTheBufferFails) {
  testsupport::Records body;
  body.PabDef(1);
  for (int i = 0; i < 400; ++i) body.PabRef(1).Text("Paragraph " + std::to_string(i) + " of a long body.").Par();
  Open(body);
  SetMimeRenderEntry(nullptr);
  std::vector<char> out(12000, '\0');
  uint32_t length = static_cast<uint32_t>(out.size());
  item->SaveAsMimeInternal("0", "", nullptr, "HTML", "", 0, "", 0, out.data(), &length, 1, 0, nullptr, nullptr);
  EXPECT_EQ(kRTNoMemory, item->LastStatus);
  std::vector<std::string> names;
  ASSERT_EQ(kRTOk, ListAttachmentNamesLower(note, &names));
  EXPECT_TRUE(names.empty()) << ::testing::PrintToString(names);
}

// ---------------------------------------------------------------------------------------------
// The other two entry methods

TEST_F(MimeEntryTest, ConvertToMimeWritesPartItems) {
  Open();
  item->ConvertToMIME("", "", nullptr, "HTML", "Overwrite=Yes", 0, "", 0, nullptr);
  EXPECT_EQ(kRTOk, item->LastStatus);
  plat::ItemInfo info{};
  ASSERT_EQ(plat::kOK, plat::ItemInfoFirst(note, "Body", &info));  // an empty target is the item's own
  EXPECT_EQ(plat::kTypeMimePart, info.DataType);
  EXPECT_TRUE(plat::ItemIsPresent(note, kNativeMimeItem));
}

TEST_F(MimeEntryTest, ExportToMimeWithoutPathWritesExportMht) {
  Open();
  char directory[] = "/tmp/tavlo-mimeentry-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(directory));
  char here[4096];
  ASSERT_NE(nullptr, getcwd(here, sizeof here));
  ASSERT_EQ(0, chdir(directory));
  item->ExportToMIME("", "", nullptr, "HTML", "", 0, "", 0, nullptr);
  const std::string written = mimetest::ReadFile(std::string(directory) + "/export.mht");
  std::remove((std::string(directory) + "/export.mht").c_str());
  EXPECT_EQ(0, chdir(here));
  rmdir(directory);
  EXPECT_EQ(kRTOk, item->LastStatus);
  EXPECT_NE(std::string::npos, written.find(kHtml));
}

}  // namespace

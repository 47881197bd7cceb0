/*
 * Checks how the HTML part of a mail and its text/plain alternative are written into a note item,
 * a file or a memory buffer. Most fixture tests use a fake render function, which answers with
 * prepared text and records its calls in g_fake, so that only the layout around the text is under
 * test. A test adjusts one MimeBodyParts_Info, calls a writer and reads the result back from the
 * note, the callback's pages, the buffer or the file. The fake and the pages are globals that
 * SetUp resets, so these tests cannot run side by side in one process.
 */
#include "mime/bodyparts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objects/genentry.h"
#include "mime/mimeheaders.h"
#include "mime/mimeparts.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/notesdb.h"
#include "platform/timedate.h"
#include "python_reader.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

// A macro and not a constant, so that it joins with the string literals around it at compile time.
#define KEY "0123456789ABCDEF"
// 43 characters long; with the two line ends behind it the header takes 47 bytes, a number the
// room checks below rely on.
constexpr const char* kHtmlHeader = "Content-Type: text/html; charset=\"us-ascii\"";
constexpr const char* kTarget = "MimeBody";

// ---------------------------------------------------------------------------------------------
// The generation seam: records each call and answers as a test sets it up.

struct RenderCall {
  // Kept for comparing only. The chunk of the alternative's item is gone by the time a test looks
  // at the record.
  TavloRTChunk* Chunk;
  // The texts are copied, because the writer's own buffers need not outlive the call.
  std::string Format;
  std::string Options;
  uint16_t OptionsLength;
  // The value of the in-out length on entry, which is the space the writer offers for the text.
  uint32_t Room;
  uint16_t PartNumber;
  bool ToFile;
  std::string FileName;
  ActOnTextFn ActOnText;
};

// What the fake answers, followed by what it saw. SetUp replaces the whole object, so a test sets
// only what differs from a plain, unspilled "<p>Hello</p>".
struct FakeGeneration {
  std::string Text = "<p>Hello</p>";
  std::string Spill;              // attachment name of a spilled text, none when empty
  // Lets the fake report more than it wrote, to check that the writer does not rely on the
  // reported length.
  uint32_t ExtraLength = 0;       // reported on top of what was written
  uint32_t SetIcons[4] = {};
  uint32_t SetCollapse = 0;
  std::string MarkerSeen;         // the restart marker while the callback ran
  std::vector<RenderCall> Calls;
};
FakeGeneration g_fake;

// Stands in for the generator, so it has to keep the same contract: the length is the room on
// entry and the bytes produced on return, and an empty spill name means the text is in the output.
RTStatus FakeRender(TavloRTChunk* chunk, int32_t /*first*/, int32_t mimeSwitch, const char* generationMode,
                    const char* options, uint16_t optionsLength, char* output, uint32_t* outputLength,
                    uint16_t partNumber, char* spillName, size_t spillNameCap, FILE* outputFile,
                    const char* fileName, ActOnTextFn actOnText, QueryLinkDataFn /*queryLinkData*/,
                    uint32_t iconFlags[4], uint32_t* collapseFlag) {
  EXPECT_EQ(1, mimeSwitch);
  g_fake.Calls.push_back({chunk, generationMode != nullptr ? generationMode : "",
                          options != nullptr ? std::string(options, optionsLength) : "", optionsLength,
                          *outputLength, partNumber, outputFile != nullptr, fileName != nullptr ? fileName : "",
                          actOnText});
  if (outputFile != nullptr) {
    // In the file form the text goes straight into the file and the reported length is 0, so the
    // writer has nothing left to store.
    std::fwrite(g_fake.Text.data(), 1, g_fake.Text.size(), outputFile);
    *outputLength = 0;
  } else {
    // Never writes past the room offered, whatever length is reported afterwards.
    const uint32_t n = std::min<uint32_t>(*outputLength, static_cast<uint32_t>(g_fake.Text.size()));
    std::memcpy(output, g_fake.Text.data(), n);
    *outputLength = n + g_fake.ExtraLength;
  }
  // Clears the start of the name first, so that without a spill the writer sees an empty string
  // and not old bytes.
  std::memset(spillName, 0, 4);
  if (!g_fake.Spill.empty()) std::snprintf(spillName, spillNameCap, "%s", g_fake.Spill.c_str());
  // Flags are added with OR, so bits the caller had set already stay set.
  for (int i = 0; i < 4; ++i) iconFlags[i] |= g_fake.SetIcons[i];
  *collapseFlag |= g_fake.SetCollapse;
  return kRTOk;
}

// The output callback of the buffer form: collects pages.
std::vector<std::string> g_pages;
LSXLsiSession* g_session = nullptr;
uint16_t CollectPage(TavloRTChunk* /*chunk*/, const char* text, uint16_t length) {
  // Copied by length, since the page need not end in a zero and its buffer is used again.
  g_pages.emplace_back(text, length);
  // The marker is in the session only while the callback runs, so it has to be caught here;
  // afterwards the property is empty again.
  if (g_session != nullptr) g_fake.MarkerSeen = g_session->PropertyText;
  return 0;
}

struct StoredPart {
  uint32_t Flags = 0;
  uint8_t Type = 0;
  std::string Boundary, Headers, Body;
  size_t ValueLength = 0;
};

// Copies the stored parts while the walk goes on, because the bytes handed to Take are only
// borrowed for the call. Take is static so that it fits a plain function pointer, and finds its
// collector through the context.
struct PartsCollector {
  std::vector<StoredPart> Parts;
  static RTStatus Take(const MimePartDesc_Info& desc, const uint8_t* part, const MimePartLayout_Info& layout,
                       void* context) {
    StoredPart p;
    p.Flags = desc.Flags;
    p.Type = desc.PartType;
    const char* c = reinterpret_cast<const char*>(part);
    // The offsets count from the start of the part, and each piece is cut out by its length, not
    // by a terminator.
    p.Boundary.assign(c + layout.BoundaryOffset, layout.BoundaryLength);
    p.Headers.assign(c + layout.HeadersOffset, layout.HeadersLength);
    p.Body.assign(c + layout.BodyOffset, layout.BodyLength);
    // Descriptor and content together, the size to which the limit on a single value applies.
    p.ValueLength = kMimePartDescSize + desc.ByteCount;
    static_cast<PartsCollector*>(context)->Parts.push_back(p);
    return kRTOk;
  }
};

class BodyPartsTest : public ::testing::Test {
 protected:
  // The order matters: the platform is reset before the database opens, and the session exists
  // before the item that is connected through it. The parts structure comes last, because it only
  // borrows pointers to what was set up before.
  void SetUp() override {
    testsupport::ResetPlatform();
    g_fake = FakeGeneration();
    g_pages.clear();
    SetMimeRenderEntry(&FakeRender);
    session = std::make_unique<LSXLsiSession>();
    g_session = session.get();
    db = std::make_unique<testsupport::NotesDb>("mime/body.nsf");
    // The note gets three rich text items: the body, a plain version, and one whose name has
    // exactly 32 letters, the longest name the option reader passes on.
    const plat::NoteId id = db->AddDocument([](plat::NoteHandle n) {
      std::vector<uint8_t> body = testsupport::TextRecord("Hello");
      const std::vector<uint8_t> par = testsupport::ParagraphRecord();
      body.insert(body.end(), par.begin(), par.end());
      testsupport::AddRichText(n, "Body", body);
      testsupport::AddRichText(n, "PlainBody", testsupport::TextRecord("Hello in plain text"));
      testsupport::AddRichText(n, "AnAlternativeItemNameOf32Letters", testsupport::TextRecord("long"));
    });
    note = db->Open(id);
    ASSERT_NE(0u, note);
    // Never deleted here. The item stands in the session's list and goes when the session is
    // reset.
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, "Body", 0));
    ASSERT_NE(nullptr, item->DefaultChunk);
    partBuffer.assign(kMimePartBufferSize, 0);

    parts.Session = session.get();
    parts.Item = item;
    parts.Note = note;
    parts.Form = kMimeFormNote;
    parts.Target = kTarget;
    parts.BoundaryKey = KEY;
    parts.WriterFormat = "HTML";
    parts.WriterOptions = "ContentTransferEncoding=quoted-printable";
    parts.WriterOptionsLength = static_cast<uint16_t>(std::strlen(parts.WriterOptions));
    parts.HtmlHeader = kHtmlHeader;
    // Puts the HTML part into the alternative container, so it starts with a boundary line; one
    // test sets this to 0 for a part that stands alone.
    parts.Alternative = 1;
    parts.PartBuffer = partBuffer.data();
    parts.PartBufferSize = partBuffer.size();
  }
  void TearDown() override {
    // A null entry brings back the real generator, so the fake does not reach into other tests.
    SetMimeRenderEntry(nullptr);
    g_session = nullptr;
    // The session, and the items connected to the note with it, goes before the note is closed,
    // and the note before its database.
    session.reset();
    // The handle is still 0 when SetUp stopped before the note was open.
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }

  void SetOptions(const char* options) {
    // Only the pointer is kept, so the text has to live until the writer has run; the tests pass
    // string literals.
    parts.Options = options;
    parts.OptionsLength = static_cast<uint16_t>(std::strlen(options));
  }

  std::vector<StoredPart> Stored() const {
    PartsCollector collector;
    const RTStatus st = WalkMimeParts(note, kTarget, &PartsCollector::Take, &collector);
    // A note without any part reports not found. That is a proper result here and gives an empty
    // vector.
    EXPECT_TRUE(st == kRTOk || st == kRTNotFound);
    return collector.Parts;
  }

  size_t ItemCount() const {
    size_t n = 0;
    // Counts the items in the session, to show that a writer has removed the one it opened for
    // itself.
    for (TavloRTItem* i = session->ItemList; i != nullptr; i = i->Next) ++n;
    return n;
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
  std::vector<uint8_t> partBuffer;
  MimeBodyParts_Info parts;
};

// ---------------------------------------------------------------------------------------------
// Default header texts

TEST(DefaultBodyHeadersTest, HtmlAndPlainHeadersByOptions) {
  // The rows show three rules. The HTML header names quoted-printable when it is asked for or when
  // the charset is not us-ascii; the plain header names it only when asked. AltMimeHeader replaces
  // the whole plain header and leaves the HTML one alone. Option names and yes are read without
  // regard to case.
  struct Case {
    const char* Options;
    const char* Html;
    const char* Plain;
  } cases[] = {
      {"", "Content-Type: text/html; charset=\"us-ascii\"", "Content-Type: text/plain; charset=\"us-ascii\""},
      {"charset=iso-8859-1",
       "Content-Type: text/html; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable",
       "Content-Type: text/plain; charset=\"iso-8859-1\""},
      {"QuotedPrintable=Yes",
       "Content-Type: text/html; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: quoted-printable",
       "Content-Type: text/plain; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: quoted-printable"},
      {"quotedprintable=yes Charset='utf-8'",
       "Content-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable",
       "Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable"},
      {"QuotedPrintable=No charset=US-ASCII", "Content-Type: text/html; charset=\"us-ascii\"",
       "Content-Type: text/plain; charset=\"us-ascii\""},
      {"AltMimeHeader='Content-Type: text/plain; charset=\"koi8-r\"' charset=koi8-r",
       "Content-Type: text/html; charset=\"koi8-r\"\r\nContent-Transfer-Encoding: quoted-printable",
       "Content-Type: text/plain; charset=\"koi8-r\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options);
    char html[kMimeHeaderTextSize];
    char plain[kMimeHeaderTextSize];
    EXPECT_EQ(kRTOk, BuildDefaultHtmlHeader(c.Options, html, sizeof html));
    EXPECT_STREQ(c.Html, html);
    EXPECT_EQ(kRTOk, BuildDefaultPlainHeader(c.Options, plain, sizeof plain));
    EXPECT_STREQ(c.Plain, plain);
  }
}

TEST(DefaultBodyHeadersTest, TooSmallRoomGivesAnEmptyHeader) {
  char small[20];
  // Null options count as no options, so the failure here is the room of 20 bytes and not the
  // argument.
  EXPECT_EQ(kRTNoMemory, BuildDefaultHtmlHeader(nullptr, small, sizeof small));
  // A header that does not fit is dropped whole; a cut one would be a broken header line.
  EXPECT_STREQ("", small);
  EXPECT_EQ(kRTNoMemory, BuildDefaultPlainHeader("charset=iso-8859-1", small, sizeof small));
  EXPECT_STREQ("", small);
  EXPECT_EQ(kRTBadArgument, BuildDefaultHtmlHeader(nullptr, nullptr, 0));
}

TEST(AltMimeFieldTest, NameIsCutToThirtyTwoBytes) {
  // One byte more than the longest name, for the terminating zero.
  char name[kAltMimeFieldMax + 1];
  EXPECT_EQ(9u, GetAltMimeFieldName("AltMimeField=PlainBody", name, sizeof name));
  EXPECT_STREQ("PlainBody", name);
  EXPECT_EQ(32u, GetAltMimeFieldName("AltMimeField=AnAlternativeItemNameOf32LettersAndMore", name, sizeof name));
  EXPECT_STREQ("AnAlternativeItemNameOf32Letters", name);
  EXPECT_EQ(0u, GetAltMimeFieldName("AltMimeField=", name, sizeof name));
  EXPECT_EQ(0u, GetAltMimeFieldName("charset=utf-8", name, sizeof name));
  // The buffer is cleared when the option is missing, so a name from an earlier call cannot be
  // taken for this one.
  EXPECT_STREQ("", name);
}

// ---------------------------------------------------------------------------------------------
// The HTML part in the note form

TEST_F(BodyPartsTest, HtmlPartInTheAlternativeContainer) {
  // The fake reports one link icon and the collapse flag, which have to come back in the parts
  // structure.
  g_fake.SetIcons[0] = 1;
  g_fake.SetCollapse = 1;
  WriteHtmlPart(&parts);
  EXPECT_EQ(kRTOk, parts.LastStatus);
  const std::vector<StoredPart> stored = Stored();
  ASSERT_EQ(1u, stored.size());
  // Set beside the other tests, the bits read like this: 1 for a boundary line, which the single
  // part lacks, and 4 for a body that is only an attachment name.
  EXPECT_EQ(0x3u, stored[0].Flags);
  EXPECT_EQ(2, stored[0].Type);
  EXPECT_EQ("--=_alternative " KEY "_=\r\n", stored[0].Boundary);
  EXPECT_EQ(std::string(kHtmlHeader) + "\r\n\r\n", stored[0].Headers);
  // In the note form the body starts with a line end of its own, which the writer puts in front of
  // the generated text.
  EXPECT_EQ("\r\n<p>Hello</p>", stored[0].Body);

  ASSERT_EQ(1u, g_fake.Calls.size());
  const RenderCall& call = g_fake.Calls[0];
  EXPECT_EQ(item->DefaultChunk, call.Chunk);
  EXPECT_EQ("HTML", call.Format);
  EXPECT_EQ("ContentTransferEncoding=quoted-printable", call.Options);
  EXPECT_EQ(kRenderHtmlPart, call.PartNumber);
  // The boundary line is 36 bytes: 16 for "--=_alternative ", 16 for the key and 4 for "_=" and
  // the line end. That leaves 65289 for the text.
  EXPECT_EQ(65394u - 20 - 36 - 47 - 2, call.Room);  // descriptor, boundary, headers, CR LF
  EXPECT_FALSE(call.ToFile);
  EXPECT_EQ(kTarget, call.FileName);
  // The icons the text refers to come back for the image parts.
  EXPECT_EQ(1u, parts.LinkIcons[0]);
  EXPECT_EQ(1u, parts.TwistyIcon);
}

TEST_F(BodyPartsTest, SinglePartHtmlHasNoBoundary) {
  parts.Alternative = 0;
  WriteHtmlPart(&parts);
  const std::vector<StoredPart> stored = Stored();
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ(0x2u, stored[0].Flags);
  EXPECT_EQ("", stored[0].Boundary);
  EXPECT_EQ("\r\n<p>Hello</p>", stored[0].Body);
  // Without a boundary line the text gets its 36 bytes as well, 65325 in all.
  EXPECT_EQ(65394u - 20 - 47 - 2, g_fake.Calls.at(0).Room);
}

TEST_F(BodyPartsTest, SpilledTextLeavesOnlyTheAttachmentName) {
  g_fake.Spill = "MP1_2.htm";
  WriteHtmlPart(&parts);
  const std::vector<StoredPart> stored = Stored();
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ(0x7u, stored[0].Flags);
  // The name stands alone, without the line end that precedes a text, so it can be used directly
  // to find the attachment.
  EXPECT_EQ("MP1_2.htm", stored[0].Body);
}

TEST_F(BodyPartsTest, ReportedLengthIsHeldToTheRoom) {
  // The fake writes 12 bytes and reports 70012, more than the 65289 it was offered. The writer has
  // to cut the length back, or the part would run past the limit of one value.
  g_fake.ExtraLength = 70000;
  WriteHtmlPart(&parts);
  const std::vector<StoredPart> stored = Stored();
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ(kMimePartValueLimit, stored[0].ValueLength);
  // Two bytes of line end and the 12 written ones; what follows them up to the limit is not
  // checked.
  EXPECT_EQ("\r\n<p>Hello</p>", stored[0].Body.substr(0, 14));
}

// With a file name set, this mode renders nothing. The next test uses the same mode without a
// name, which gives plain text.
TEST_F(BodyPartsTest, AttachedFileModeMakesTheNameTheBody) {
  parts.HtmlPartMode = kHtmlPartAttachedOrPlain;
  parts.AttachedFileName = "report.pdf";
  WriteHtmlPart(&parts);
  EXPECT_TRUE(g_fake.Calls.empty());
  const std::vector<StoredPart> stored = Stored();
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ(0x7u, stored[0].Flags);
  EXPECT_EQ("report.pdf", stored[0].Body);
}

TEST_F(BodyPartsTest, PlainModeRendersTheItemAsTextAndForgetsTheIcons) {
  parts.HtmlPartMode = kHtmlPartAttachedOrPlain;
  SetOptions("Overwrite=Yes");
  g_fake.Text = "Hello";
  g_fake.SetIcons[2] = 1;
  WriteHtmlPart(&parts);
  ASSERT_EQ(1u, g_fake.Calls.size());
  EXPECT_EQ("Plain Text", g_fake.Calls[0].Format);
  // The plain rendering gets the caller's options, not the writer options that the HTML rendering
  // is given.
  EXPECT_EQ("Overwrite=Yes", g_fake.Calls[0].Options);
  EXPECT_EQ(kRenderPlainOfItem, g_fake.Calls[0].PartNumber);
  // Plain text refers to no images, so the icon the fake reported must not lead to an image part
  // later.
  EXPECT_EQ(0u, parts.LinkIcons[2]);
  const std::vector<StoredPart> stored = Stored();
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ(0x3u, stored[0].Flags);
  EXPECT_EQ("\r\nHello", stored[0].Body);
}

TEST_F(BodyPartsTest, SkipHtmlLeavesThePartOut) {
  SetOptions("SkipHTML=Yes");
  WriteHtmlPart(&parts);
  EXPECT_TRUE(g_fake.Calls.empty());
  EXPECT_TRUE(Stored().empty());
}

TEST_F(BodyPartsTest, EarlierFailureKeepsThePartFromTheNote) {
  // A failure from an earlier step. The text is still generated, but nothing is added to the note.
  parts.LastStatus = 26;
  WriteHtmlPart(&parts);
  EXPECT_EQ(1u, g_fake.Calls.size());
  EXPECT_TRUE(Stored().empty());
}

TEST_F(BodyPartsTest, FailedAppendIsRecordedInTheItem) {
  parts.Target = "";  // no item name can be appended
  WriteHtmlPart(&parts);
  EXPECT_EQ(plat::kErrBadArgument, parts.LastStatus);
  // The status is kept in the parts structure and in the item, so callers looking at either one
  // see the failure.
  EXPECT_EQ(plat::kErrBadArgument, item->LastStatus);
  EXPECT_EQ(kMimeBuilderError, item->ErrorNumber);
}

TEST_F(BodyPartsTest, DetachedItemGivesOnlyTheHead) {
  // An item without its connection has nothing to render. The head is stored all the same, and the
  // body is only the line end in front of the missing text.
  item->IsConnected = 0;
  WriteHtmlPart(&parts);
  EXPECT_TRUE(g_fake.Calls.empty());
  const std::vector<StoredPart> stored = Stored();
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ("\r\n", stored[0].Body);
}

// Through the real generator: the item's text ends up in the HTML part.
TEST_F(BodyPartsTest, TheRealGeneratorRendersTheItem) {
  SetMimeRenderEntry(nullptr);
  WriteHtmlPart(&parts);
  EXPECT_EQ(kRTOk, item->DefaultChunk->Status);
  const std::vector<StoredPart> stored = Stored();
  ASSERT_EQ(1u, stored.size());
  // Only a fragment is searched for, because the markup around the text is the generator's own
  // affair.
  EXPECT_NE(std::string::npos, stored[0].Body.find(">Hello</span>")) << stored[0].Body;
}

// ---------------------------------------------------------------------------------------------
// The text/plain alternative

TEST_F(BodyPartsTest, PlainAlternativeFromAnotherItem) {
  SetOptions("AltMimeField=PlainBody charset=iso-8859-1");
  g_fake.Text = "Hello in plain text";
  // The alternative comes from another item of the same note, which the writer opens and removes
  // again within this call.
  EXPECT_EQ(kRTOk, WriteAltTextPart(&parts));
  ASSERT_EQ(1u, g_fake.Calls.size());
  const RenderCall& call = g_fake.Calls[0];
  EXPECT_EQ("Plain Text", call.Format);
  // The part's header names no transfer encoding: it gets quoted-printable, and the generation is
  // told so ahead of the caller's options.
  EXPECT_EQ("ContentTransferEncoding=quoted-printable AltMimeField=PlainBody charset=iso-8859-1", call.Options);
  EXPECT_EQ(kRenderPlainAlternative, call.PartNumber);
  // Another chunk means the text was rendered from PlainBody and not from the body; the pointer
  // must not be followed any more.
  EXPECT_NE(item->DefaultChunk, call.Chunk);
  EXPECT_EQ(1u, ItemCount());  // the second item is gone again

  const std::vector<StoredPart> stored = Stored();
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ(0x3u, stored[0].Flags);
  EXPECT_EQ("--=_alternative " KEY "_=\r\n", stored[0].Boundary);
  EXPECT_EQ("Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n",
            stored[0].Headers);
  EXPECT_EQ("\r\nHello in plain text", stored[0].Body);
}

TEST_F(BodyPartsTest, PlainAlternativeConditions) {
  // A part appears only when the option names an item that exists; a header alone is not enough,
  // and neither case is an error. A header that lacks a transfer encoding gets quoted-printable,
  // while one that has it is kept. Line ends of LF become CR LF, and a trailing one is not
  // doubled.
  struct Case {
    const char* Name;
    const char* Options;
    const char* PlainHeader;
    size_t Parts;
    const char* Headers;
  } cases[] = {
      {"missing item", "AltMimeField=NoSuchItem", nullptr, 0, ""},
      {"no name, header given", "", "Content-Type: text/plain", 0, ""},
      {"given header", "AltMimeField=PlainBody", "Content-Type: text/plain; format=flowed", 1,
       "Content-Type: text/plain; format=flowed\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"},
      {"given header with its encoding and LF line ends", "AltMimeField=PlainBody",
       "Content-Type: text/plain\nContent-Transfer-Encoding: 8bit\n", 1,
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"},
      {"alt header option", "AltMimeField=PlainBody AltMimeHeader='Content-Type: text/plain; charset=\"utf-8\"'", nullptr,
       1, "Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"},
      {"name cut to 32", "AltMimeField=AnAlternativeItemNameOf32LettersAndMore", nullptr, 1,
       "Content-Type: text/plain; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Parts of the case before would be counted again, so the target item is emptied first.
    plat::ItemDelete(note, kTarget);
    g_fake.Calls.clear();
    SetOptions(c.Options);
    parts.PlainHeader = c.PlainHeader;
    EXPECT_EQ(kRTOk, WriteAltTextPart(&parts));
    const std::vector<StoredPart> stored = Stored();
    ASSERT_EQ(c.Parts, stored.size());
    // No rendering is started for an alternative that will not be stored.
    EXPECT_EQ(c.Parts, g_fake.Calls.size());
    if (c.Parts == 1) {
      EXPECT_EQ(c.Headers, stored[0].Headers);
    }
  }
}

TEST_F(BodyPartsTest, PlainAlternativeOnlyInTheNoteForm) {
  SetOptions("AltMimeField=PlainBody");
  parts.Form = kMimeFormFile;
  // The file form reports success and does nothing, so callers need not ask for the form before
  // calling.
  EXPECT_EQ(kRTOk, WriteAltTextPart(&parts));
  EXPECT_TRUE(g_fake.Calls.empty());
}

TEST_F(BodyPartsTest, PlainAlternativeSpilled) {
  SetOptions("AltMimeField=PlainBody");
  g_fake.Spill = "MP1_1.htm";
  EXPECT_EQ(kRTOk, WriteAltTextPart(&parts));
  const std::vector<StoredPart> stored = Stored();
  ASSERT_EQ(1u, stored.size());
  // Boundary and headers stay in the note, and only the text moves out to the attachment.
  EXPECT_EQ(0x7u, stored[0].Flags);
  EXPECT_EQ("MP1_1.htm", stored[0].Body);
}

// ---------------------------------------------------------------------------------------------
// File and buffer forms

TEST_F(BodyPartsTest, FileFormWritesHeadAndRendersIntoTheFile) {
  const std::string path = mimetest::TempPath("body.eml");
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  parts.Form = kMimeFormFile;
  parts.Output.File = file;
  // Ends in a line feed, so the closing boundary begins on a line of its own. MIME counts that
  // line end as part of the boundary, which is why Python returns the text without it.
  g_fake.Text = "<html><body><p>Hello</p></body></html>\n";

  // A whole message around the part, as the file form lays it out.
  MimeTextOutput_Info& out = parts.Output;
  // The part alone is no readable message, so the mail headers and both container heads are
  // written around it, with the same key that the writer uses for its boundary.
  ASSERT_EQ(kRTOk, WriteMimeHeaderLines(session.get(), note, "Body", "ExpSubject=Hello", &out));
  const std::string heads =
      "Content-Type: multipart/related;\n\tboundary=\"=_related " KEY "_=\";\n\ttype=\"text/html\"\n\n"
      "\nThis is a multipart message in MIME format.\n\n"
      "--=_related " KEY "_=\n"
      "Content-Type: multipart/alternative;\n\tboundary=\"=_alternative " KEY "_=\"\n\n";
  ASSERT_EQ(kRTOk, WriteMimeText(&out, heads.data(), heads.size()));
  // The positions before and after the call let the test cut out exactly what the writer added.
  const long before = std::ftell(file);
  WriteHtmlPart(&parts);
  const long after = std::ftell(file);
  const std::string tail = "--=_alternative " KEY "_=--\n\n--=_related " KEY "_=--\n\n";
  ASSERT_EQ(kRTOk, WriteMimeText(&out, tail.data(), tail.size()));
  // Closed before reading, so that buffered bytes reach the disk.
  std::fclose(file);

  EXPECT_EQ(kRTOk, parts.LastStatus);
  ASSERT_EQ(1u, g_fake.Calls.size());
  EXPECT_TRUE(g_fake.Calls[0].ToFile);
  EXPECT_EQ(kFileFormRenderRoom, g_fake.Calls[0].Room);
  const std::string written = mimetest::ReadFile(path);
  // The file form ends its lines with a bare LF, and no extra line end stands between the head and
  // the text as it does in the note form.
  EXPECT_EQ("--=_alternative " KEY "_=\n" + std::string(kHtmlHeader) + "\n\n" + g_fake.Text,
            written.substr(static_cast<size_t>(before), static_cast<size_t>(after - before)));

  // Python's parser decides whether the nesting is right: the HTML has to be the first child of
  // the alternative container, itself the first child of the related one.
  const mimetest::PythonReading reading = mimetest::ReadWithPython(path);
  std::remove(path.c_str());
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  EXPECT_EQ((std::vector<std::string>{
                "0\tmultipart/related\t\t\t-",
                "0.1\tmultipart/alternative\t\t\t-",
                "0.1.1\ttext/html\t\t\tb'<html><body><p>Hello</p></body></html>'",
            }),
            reading.Of("part"));
  EXPECT_EQ("Subject\tHello", reading.Of("header").at(3));
}

TEST_F(BodyPartsTest, FileFormPlainModeWithAttachedFileAddsNothing) {
  const std::string path = mimetest::TempPath("body-attached.eml");
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  parts.Form = kMimeFormFile;
  parts.Output.File = file;
  parts.HtmlPartMode = kHtmlPartAttachedOrPlain;
  parts.AttachedFileName = "report.pdf";
  WriteHtmlPart(&parts);
  std::fclose(file);
  EXPECT_TRUE(g_fake.Calls.empty());
  // The head is written, but the file name is not put in as the body, as it would be in the note
  // form.
  EXPECT_EQ("--=_alternative " KEY "_=\n" + std::string(kHtmlHeader) + "\n\n", mimetest::ReadFile(path));
  std::remove(path.c_str());
}

TEST_F(BodyPartsTest, BufferFormHandsHeadAndTextToTheCallback) {
  // The filling makes bytes that the writer should not have touched easy to recognise.
  std::vector<char> buffer(4096, '#');
  parts.Form = kMimeFormBuffer;
  parts.Output.Buffer = buffer.data();
  // Less than the real size of the buffer, so the limit that counts is the stated capacity.
  parts.Output.Capacity = 1000;
  parts.OutputCallback = &CollectPage;
  SetOptions("SkipHTML=Yes");  // not read in this form
  WriteHtmlPart(&parts);
  EXPECT_EQ(kRTOk, parts.LastStatus);
  // The head goes out as a page of its own before rendering starts. In this form the boundary is
  // the related one, although the part is set to stand in the alternative container.
  EXPECT_EQ((std::vector<std::string>{"--=_related " KEY "_=\n" + std::string(kHtmlHeader) + "\n\n", "<p>Hello</p>"}),
            g_pages);
  EXPECT_EQ(kRestartMarker, g_fake.MarkerSeen);
  EXPECT_STREQ("", session->PropertyText);
  // The buffer is empty after the last flush, ready for the next part.
  EXPECT_EQ(0u, parts.Output.Used);
  ASSERT_EQ(1u, g_fake.Calls.size());
  // With the head gone the whole capacity is free again, less one byte for the terminating zero.
  EXPECT_EQ(999u, g_fake.Calls[0].Room);  // the head was flushed before
  EXPECT_EQ(&CollectPage, g_fake.Calls[0].ActOnText);
}

TEST_F(BodyPartsTest, BufferFormWithoutCallbackKeepsEverything) {
  std::vector<char> buffer(4096, '#');
  parts.Form = kMimeFormBuffer;
  parts.Output.Buffer = buffer.data();
  // With no callback nothing can be flushed, so head and text have to share these 200 bytes.
  parts.Output.Capacity = 200;
  WriteHtmlPart(&parts);
  const std::string head = "--=_related " KEY "_=\n" + std::string(kHtmlHeader) + "\n\n";
  EXPECT_EQ(head + "<p>Hello</p>", std::string(buffer.data(), parts.Output.Used));
  EXPECT_EQ('\0', buffer[parts.Output.Used]);
  // The head is 76 bytes, 31 for the boundary line and 45 for the header with its line ends. With
  // one byte kept for the zero, 123 remain.
  EXPECT_EQ(200u - head.size() - 1, g_fake.Calls.at(0).Room);
  // The first byte past the stated capacity has to be untouched.
  EXPECT_EQ('#', buffer[200]);
}

TEST_F(BodyPartsTest, BufferFormHeadThatDoesNotFitIsRecorded) {
  std::vector<char> buffer(32, '#');
  parts.Form = kMimeFormBuffer;
  parts.Output.Buffer = buffer.data();
  parts.Output.Capacity = 32;
  WriteHtmlPart(&parts);
  // The head needs 76 bytes and finds 32. The writer gives up before rendering, since the text
  // would have no head.
  EXPECT_EQ(kRTNoMemory, parts.LastStatus);
  EXPECT_TRUE(g_fake.Calls.empty());
}

// ---------------------------------------------------------------------------------------------
// Attached-file options

TEST_F(BodyPartsTest, AttachedFileOptions) {
  char name[256];
  // This option only names a file that is already attached, so the name comes back and nothing is
  // added to the note.
  EXPECT_EQ(kRTOk, ReadAttachedFileOption(note, "UseAttachedFile='old report.pdf'", name, sizeof name));
  EXPECT_STREQ("old report.pdf", name);
  EXPECT_EQ(kRTOk, ReadAttachedFileOption(note, "charset=utf-8", name, sizeof name));
  // Without either option the call succeeds and clears the name, so the one read before does not
  // linger.
  EXPECT_STREQ("", name);

  const std::string path = mimetest::TempPath("attach-me.txt");
  mimetest::WriteFile(path, "attached bytes");
  const std::string options = "AttachedFile='" + path + "'";
  // AttachedFile also attaches the file to the note and gives back the name without its folder.
  EXPECT_EQ(kRTOk, ReadAttachedFileOption(note, options.c_str(), name, sizeof name));
  const std::string base = path.substr(path.find_last_of('/') + 1);
  EXPECT_EQ(base, name);
  // The file can go now: the checks below look only at what the note holds.
  std::remove(path.c_str());
  plat::ItemInfo info{};
  ASSERT_EQ(plat::kOK, plat::ItemInfoFirst(note, "$FILE", &info));
  const std::vector<uint8_t> value = testsupport::ItemValue(note, "$FILE");
  // The attachment's name stands at the end of the item's value, so the comparison runs from the
  // back.
  EXPECT_EQ(base, std::string(value.end() - static_cast<long>(base.size()), value.end()));

  // A path that names no readable file: the name is set, the attach's status comes back.
  EXPECT_EQ(plat::kErrFileIo, ReadAttachedFileOption(note, "AttachedFile=C:\\reports\\missing.pdf", name, sizeof name));
  EXPECT_STREQ("missing.pdf", name);
  // A path ending in a slash leaves no file name, so it is refused as an argument and the name is
  // cleared.
  EXPECT_EQ(kRTBadArgument, ReadAttachedFileOption(note, "AttachedFile=/tmp/", name, sizeof name));
  EXPECT_STREQ("", name);
}

}  // namespace

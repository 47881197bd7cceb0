/*
 * Checks how a note's rich text is turned into a MIME message, both as part items stored in the
 * note and as an exported file. Most tests replace the HTML generation with a fake that returns
 * set text, so that boundaries, headers, flags and order can be compared exactly; the last ones
 * put the real generation back. The fixture opens a note under a fixed identity, which makes the
 * boundary key and the Message-ID predictable, and connects an item to its "Body". A test then
 * converts or exports, reads the part items back and joins them into one message. A Python reader
 * takes that message or the exported file apart again, so the result is judged by an independent
 * parser as well. Other tests inject platform faults and compare the note before and after, or
 * count the items examined to bound the cost.
 */
#include "mime/mimebuilder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objects/genentry.h"
#include "mime/bodyparts.h"
#include "mime/imageparts.h"
#include "mime/mimeparts.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/directory.h"
#include "platform/faults.h"
#include "platform/lmbcs.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "python_reader.h"
#include "images/images.h"
#include "store/attach.h"
#include "store/partimages.h"
#include "store/recordlist.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

// The note's originator identity in the tests: file part low/high, note part low/high.
constexpr uint32_t kFileLow = 0x0A0B0C0D;
constexpr uint32_t kFileHigh = 0x01020304;
constexpr uint32_t kNoteLow = 0x89ABCDEF;
constexpr uint32_t kNoteHigh = 0x00C0FFEE;
// The key is the note part of the identity in upper-case hexadecimal, high word first: 0x00C0FFEE
// and 0x89ABCDEF give "00C0FFEE" "89ABCDEF". It is a macro so that it can be joined to
// neighbouring string literals. Whoever changes the constants above must change it too, and also
// the Message-ID and the short key that the tests spell out.
#define KEY "00C0FFEE89ABCDEF"

// The final line end matters: text that ends in one lets the next delimiter follow directly, while
// text without one makes the builder put a line end in front of the delimiter. Where a reader has
// taken that line end away, the tests use sizeof kHtml - 3, which leaves out CR, LF and the
// terminating zero.
constexpr const char kHtml[] = "<html><body><p>Hello</p></body></html>\r\n";
constexpr const char kPlain[] = "Hello in plain text\r\n";
constexpr const char kDefaultHtmlHeader[] = "Content-Type: text/html; charset=\"us-ascii\"";
// What the builder sends under that header: a part whose header names no transfer encoding goes out
// quoted-printable, and its header says so.
constexpr const char kSentHtmlHeader[] =
    "Content-Type: text/html; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: quoted-printable";

// ---------------------------------------------------------------------------------------------
// The generation seam

struct FakeGeneration {
  // The text is handed over as it stands, so a test that wants an encoded body must set text that
  // is already encoded.
  std::string Html = kHtml;
  std::string Plain = kPlain;
  std::string Spill;                 // the text goes into an attachment of this name
  RTStatus ChunkStatus = kRTOk;      // left in the rendered chunk
  std::vector<std::string> Formats;  // writer formats of the calls, in order
  // Copied to the caller's array after each fake rendering; the builder sends a link icon only
  // when the matching entry is set. Entry 0 brings the document link icon and entry 3 the anchor
  // link icon in the icon test.
  uint32_t LinkIcons[4] = {};        // the link icons and the twisty the HTML reports it used
  uint32_t Twisty = 0;
  // Unlike the other two reports, this one travels in the chunk's state and not through a
  // parameter of the rendering call.
  uint32_t Tab = 0;
};
// The render entry is a plain function without a context argument, so its settings and its record
// of calls have to live in a global. SetUp gives it fresh values; a test that loops over cases
// without SetUp must set each field it depends on again.
FakeGeneration g_fake;

// Stands in for the HTML generation and offers its three ways of delivering text: into an
// attachment whose name goes to spillName, into outputFile, or into the output buffer. Only the
// last one reports a length; the other two set it to 0, so the caller has to look at the name or
// at its own file.
RTStatus FakeRender(TavloRTChunk* chunk, int32_t /*first*/, int32_t /*mimeSwitch*/, const char* generationMode,
                    const char* /*options*/, uint16_t /*optionsLength*/, char* output, uint32_t* outputLength,
                    uint16_t /*partNumber*/, char* spillName, size_t spillNameCap, FILE* outputFile,
                    const char* /*fileName*/, ActOnTextFn /*actOnText*/, QueryLinkDataFn /*queryLinkData*/,
                    uint32_t iconFlags[4], uint32_t* collapseFlag) {
  if (iconFlags != nullptr) std::copy(g_fake.LinkIcons, g_fake.LinkIcons + 4, iconFlags);
  if (collapseFlag != nullptr) *collapseFlag = g_fake.Twisty;
  chunk->State->UsedTabIcon = g_fake.Tab;
  // A missing mode counts as an empty format and therefore yields the HTML text; only the exact
  // name "Plain Text" selects the plain one. The format is recorded even when the call is going to
  // report a failure.
  const std::string format = generationMode != nullptr ? generationMode : "";
  g_fake.Formats.push_back(format);
  const std::string& text = format == "Plain Text" ? g_fake.Plain : g_fake.Html;
  std::memset(spillName, 0, 4);
  // An open output file wins over the spill setting, so an export gets its text in the file even
  // if Spill is set.
  if (!g_fake.Spill.empty() && outputFile == nullptr) {
    // Makes a real "$FILE" item in the note and leaves its handle in the chunk's state. The
    // failure tests depend on this: a conversion that fails later has to remove this attachment
    // again while keeping those the note already had.
    plat::AttachBytes(chunk->Item->NoteHandle, g_fake.Spill, text.data(), static_cast<uint32_t>(text.size()),
                      plat::kNoTime, plat::kNoTime, &chunk->State->SpillItem);
    std::snprintf(spillName, spillNameCap, "%s", g_fake.Spill.c_str());
    *outputLength = 0;
  } else if (outputFile != nullptr) {
    std::fwrite(text.data(), 1, text.size(), outputFile);
    *outputLength = 0;
  } else {
    // On entry the length is the capacity of the buffer, on return the number of bytes written.
    // Longer text is cut without an error, and no terminating zero is added.
    const uint32_t n = std::min<uint32_t>(*outputLength, static_cast<uint32_t>(text.size()));
    std::memcpy(output, text.data(), n);
    *outputLength = n;
  }
  // The status is set after the text was delivered, and both in the chunk and as the result. A
  // failing case therefore also leaves text or an attachment behind, which the builder must not
  // use.
  chunk->Status = g_fake.ChunkStatus;
  return g_fake.ChunkStatus;
}

// ---------------------------------------------------------------------------------------------
// Reading the note back

struct StoredPart {
  // In the expected values 0x1 appears on parts that have a boundary, 0x2 on parts that have
  // headers, and 0x4 where the body is the name of an attachment. A first part has no boundary,
  // hence 0x2; a leaf inside a container has 0x3; a closing delimiter alone has 0x1.
  uint32_t Flags = 0;
  // The tests see 1 for the head of a container, 2 for a part with content and 3 for the closing
  // delimiter of a container.
  uint8_t Type = 0;
  std::string Boundary, Headers, Body;
};

// Callback for WalkMimeParts; context must point to a vector of StoredPart. The layout gives an
// offset from the start of the part and a length for each of the three sections, so the copies may
// hold zero bytes and need no terminator.
RTStatus TakePart(const MimePartDesc_Info& desc, const uint8_t* part, const MimePartLayout_Info& layout,
                  void* context) {
  const char* c = reinterpret_cast<const char*>(part);
  static_cast<std::vector<StoredPart>*>(context)->push_back(
      {desc.Flags, desc.PartType, std::string(c + layout.BoundaryOffset, layout.BoundaryLength),
       std::string(c + layout.HeadersOffset, layout.HeadersLength),
       std::string(c + layout.BodyOffset, layout.BodyLength)});
  return kRTOk;
}

// The status of the walk is dropped, so a walk that fails yields just the parts collected until
// then. Tests should check the number of parts before they index into the result.
std::vector<StoredPart> PartsOf(plat::NoteHandle note, const char* name) {
  std::vector<StoredPart> parts;
  WalkMimeParts(note, name, &TakePart, &parts);
  return parts;
}

// Every item of the note: name, flags and value, in order.
std::vector<std::string> NoteItems(plat::NoteHandle note) {
  std::vector<std::string> out;
  // Each line reads "name/flags/value". The slash behind the name lets callers search for a prefix
  // such as "MIME_Version/" or "$FILE/" without matching a longer item name. The value is appended
  // by its length, since it is often binary; the list ends at the first item that cannot be read.
  for (size_t i = 0; i < plat::ItemCount(note); ++i) {
    plat::ItemInfo info{};
    char name[plat::kMaxItemName + 1];
    if (plat::ItemInfoAt(note, i, &info, name, sizeof name) != plat::kOK) break;
    const uint8_t* value = plat::LockValue(info.Value);
    std::string line = std::string(name) + "/" + std::to_string(info.Flags) + "/";
    if (value != nullptr) line.append(reinterpret_cast<const char*>(value), info.ValueLength);
    plat::UnlockValue(info.Value);
    out.push_back(line);
  }
  return out;
}

std::string ItemText(plat::NoteHandle note, const char* name) {
  char text[512];
  size_t length = 0;
  if (plat::ItemGetText(note, name, text, sizeof text, &length) != plat::kOK) return "<none>";
  return std::string(text, length);
}

using mimetest::PyBytes;

// The message a note form wrote, as a reader puts it together: the header items, then every part's
// boundary, headers and body in order.
std::string AssembleNoteMessage(plat::NoteHandle note, const char* name) {
  char version[16];
  std::string message;
  // The header line is written only if the item can be read, so a message without its version item
  // also reaches the Python reader without that header.
  if (GetRfc822NativeText(note, kMimeVersionItem, version, sizeof version) == kRTOk)
    message += "MIME-Version: " + std::string(version) + "\r\n";
  message += "Message-ID: " + ItemText(note, "$MessageID") + "\r\n";
  for (const StoredPart& p : PartsOf(note, name)) {
    // The stored headers end with their empty line, so the three sections can be joined without
    // adding anything. An inserted line end would become part of the body and break the byte
    // comparisons.
    message += p.Boundary + p.Headers;
    // A body kept in a "$FILE" object travels as that object's bytes.
    uint8_t* data = nullptr;
    // ReadAttachment hands over a block that has to be released with HeapFree below. If the object
    // cannot be read, the part's own body, which is the object's name, goes into the message, and
    // the comparison of the payload shows the difference.
    uint32_t size = 0;
    if ((p.Flags & kMimePartBodyInObject) != 0 && ReadAttachment(note, p.Body.c_str(), &data, &size) == kRTOk)
      message.append(reinterpret_cast<const char*>(data), size);
    else
      message += p.Body;
    if (data != nullptr) plat::HeapFree(data);
  }
  return message;
}

// The file is removed as soon as the reader is done, before the caller checks anything, so a
// failing expectation leaves no message behind. The reading holds the exit code and the lines the
// script printed, grouped by their kind, such as "part", "file" or "header".
mimetest::PythonReading ReadMessage(const std::string& message, const std::string& name) {
  const std::string path = mimetest::TempPath(name);
  mimetest::WriteFile(path, message);
  mimetest::PythonReading reading = mimetest::ReadWithPython(path);
  std::remove(path.c_str());
  return reading;
}

// ---------------------------------------------------------------------------------------------
// Fixture: a mail note with a rich-text "Body" and a connected item.

testsupport::Records PlainBody() {
  // Text alone asks for no container in the pre-scan, so this body gives a single HTML part in the
  // note unless the options demand a multipart message.
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("Hello").Par();
  return r;
}

class MimeBuilderTest : public ::testing::Test {
 protected:
  // The global state is reset before the session and the database are made, because both are used
  // on top of that platform. Each test starts with the fake generation installed; a test of the
  // real one passes null to SetMimeRenderEntry itself.
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetDirectory();
    g_fake = FakeGeneration();
    SetMimeRenderEntry(&FakeRender);
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("mime/builder.nsf");
  }
  // Faults are cleared first so that none of the releases below trips over one still waiting. The
  // session goes before the note because it owns the item that is connected to it. The note handle
  // keeps its old value, so a test that calls this by hand has to call SetUp and Open before the
  // next teardown.
  void TearDown() override {
    plat::ClearFaults();
    SetMimeRenderEntry(nullptr);
    session.reset();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
    plat::ResetDirectory();
  }

  // A document with the body records (and the extra items of fill), opened with a known identity,
  // and an item connected to its "Body".
  void Open(const testsupport::Records& body, const testsupport::NoteFiller& fill = {}) {
    // The items are written while the document is being created, before the handle used by the
    // test is opened. "PlainBody" is there for the AltMimeField option, which names an item to be
    // sent as the text/plain alternative. An empty fill is allowed and skipped.
    noteId = db->AddDocument([&](plat::NoteHandle n) {
      testsupport::AddRichTextInstances(n, "Body", body);
      testsupport::AddRichText(n, "PlainBody", testsupport::TextRecord("Hello in plain text"));
      if (fill) fill(n);
    });
    note = db->Open(noteId);
    // A failed ASSERT only leaves this helper, not the test that called it. The helper also
    // overwrites the note handle, so a test that opens several notes has to close the previous one
    // first.
    ASSERT_NE(0u, note);
    plat::OriginatorId oid{};
    ASSERT_EQ(plat::kOK, plat::NoteGetOriginatorId(note, &oid));
    // Replaces the identity the database assigned. Without this the key would differ for each
    // document and none of the boundary literals built with KEY would match.
    oid.File[0] = kFileLow;
    oid.File[1] = kFileHigh;
    oid.Note.Innards[0] = kNoteLow;
    oid.Note.Innards[1] = kNoteHigh;
    ASSERT_EQ(plat::kOK, plat::NoteSetOriginatorId(note, oid));
    // The session owns the item, so it needs no release at the end of a test. Some loops delete it
    // themselves at the end of a round, while the note it is connected to is still open.
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, "Body", 0));
  }

  // Runs the note form with the mode "HTML". The options are meant for the builder and
  // writerOptions for the generation; most tests fill only the first. The call itself returns
  // nothing here: the outcome is read from the item's LastStatus and ErrorNumber.
  void Convert(const char* target, const char* options, const char* htmlHeader = "", const char* writerOptions = "") {
    item->ConvertToMIME(target, htmlHeader, nullptr, "HTML", options, 0, writerOptions, 0, nullptr);
  }

  // The stored note as another reader sees it.
  std::vector<std::string> StoredItems() const {
    // A second handle opened by id shows what is stored in the database. Changes that exist only
    // in the fixture's open note do not appear, which is how the tests tell a saved conversion
    // from an unsaved one.
    plat::NoteHandle other = db->Open(noteId);
    std::vector<std::string> items = NoteItems(other);
    plat::NoteClose(other);
    return items;
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteId noteId = 0;
  // Zero means that no note is open; the teardown and the loops test for it before closing.
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;  // owned by the session
};

// ---------------------------------------------------------------------------------------------
// Boundary key

TEST(MimeKeyTest, DigitsAndKeysFromTheUniversalId) {
  // The four words appear in the digits in the order file high, file low, note high, note low,
  // although the arrays hold the low word first. The boundary key is the last 16 of the 32 digits
  // and the short key the last 8.
  plat::UniversalNoteId unid{};
  unid.File[0] = kFileLow;
  unid.File[1] = kFileHigh;
  unid.Note.Innards[0] = kNoteLow;
  unid.Note.Innards[1] = kNoteHigh;
  MimeKey_Info key;
  FormatMimeKey(unid, &key);
  EXPECT_STREQ("010203040A0B0C0D" KEY, key.Digits);
  EXPECT_STREQ(KEY, key.BoundaryKey());
  EXPECT_STREQ("89ABCDEF", key.ShortKey());
}

TEST(MimeKeyTest, UnreadableIdentityGivesItsStatusAndZeros) {
  MimeKey_Info key;
  // No note is open under this handle. The digits must be filled even though the call fails, so
  // that a caller that goes on with the key finds 32 zeros and not leftovers. A null key is
  // refused as a bad argument.
  EXPECT_EQ(plat::kErrBadHandle, ReadMimeKey(987654, &key));
  EXPECT_STREQ("00000000000000000000000000000000", key.Digits);
  EXPECT_EQ(kRTBadArgument, ReadMimeKey(1, nullptr));
}

// ---------------------------------------------------------------------------------------------
// Pre-scan

// A record of the signature and length (header included) with 16-bit fields set at their offsets.
struct FieldSet {
  // Counted from the signature, header included. The payload helpers further down count from
  // behind the header, so the same field has two numbers: the type of a hotspot is at 4 here and
  // at 0 in the data given to Record().
  size_t Offset;
  uint16_t Value;
};
// A field that would reach past the end is left out instead of growing the record, so a short
// record stays short. That is needed for the rows that check how the scan treats truncated
// records: 2 bytes at offset 68 do not fit into a length of 68.
std::vector<uint8_t> RecordBytes(uint16_t signature, size_t length, std::initializer_list<FieldSet> fields) {
  std::vector<uint8_t> bytes(length, 0);
  if (length >= 2) plat::PutU16(bytes.data(), signature);
  for (const FieldSet& f : fields)
    if (f.Offset + 2 <= length) plat::PutU16(bytes.data() + f.Offset, f.Value);
  return bytes;
}

struct ScanCase {
  const char* Name;
  std::vector<std::vector<uint8_t>> Records;  // signature in the first word
  // The first three are the containers the message needs, 0 or 1 each; Found is the set of
  // kMimeHas flags that tells why.
  uint32_t Mixed, Related, Alternative, Found;
};

// One result is carried through all records of a row, because a record can change the meaning of
// the next one: a picture inside an attachment hotspot is treated differently from one behind its
// end.
MimeStructure_Info ScanBytes(const std::vector<std::vector<uint8_t>>& records) {
  MimeStructure_Info scan;
  for (const std::vector<uint8_t>& r : records) {
    CDRecordNode node;
    node.Signature = plat::GetU16(r.data());
    node.Length = static_cast<uint32_t>(r.size());
    // The node only borrows the bytes of the vector, which keeps them. The pointer is taken out
    // again after the scan, so the node does not hold them when it goes out of scope.
    node.Data = const_cast<uint8_t*>(r.data());
    ScanMimeRecord(&node, &scan);
    node.Data = nullptr;
  }
  return scan;
}

TEST(MimePreScanTest, RowsOfTheTable) {
  // Type 4 at offset 4 marks an attachment, and the length at offset 10 says that data follows.
  // The rows below show that both are needed: type 1 or a length of 0 asks for no mixed container,
  // and then a following picture counts as a picture.
  const auto fileHotspot = RecordBytes(0xFFA9, 40, {{4, 4}, {10, 20}});
  const auto hotspotEnd = RecordBytes(0x00AA, 2, {});
  const auto picture = RecordBytes(0x007D, 28, {{6, 1}});
  // Rows come in pairs that differ in one condition. For lists 0x2000 stands alone in the accepted
  // row and is joined by 0x0800 in the refused one (0x2800), likewise 0x0002 and 0x1002. A shared
  // image needs 3 at offset 8, 19 at 10 and a name length at 12, and is passed over when the field
  // at 14 or 16 is set. The short rows end just before the field that decides.
  const ScanCase cases[] = {
      {"text only", {RecordBytes(0xFF85, 10, {}), RecordBytes(0x0081, 2, {})}, 0, 0, 0, 0},
      {"picture", {picture}, 0, 1, 0, kMimeHasPicture},
      {"attachment icon is no picture", {fileHotspot, picture, hotspotEnd}, 1, 0, 0, kMimeHasAttachment},
      {"picture after the attachment",
       {fileHotspot, hotspotEnd, picture},
       1,
       1,
       0,
       kMimeHasAttachment | kMimeHasPicture},
      {"file hotspot without data", {RecordBytes(0xFFA9, 40, {{4, 4}, {10, 0}}), picture}, 0, 1, 0, kMimeHasPicture},
      {"URL hotspot", {RecordBytes(0xFFA9, 40, {{4, 1}, {10, 20}})}, 0, 0, 0, 0},
      {"hotspot too short for its fields", {RecordBytes(0xFFA9, 10, {{4, 4}})}, 0, 0, 0, 0},
      {"section bar", {RecordBytes(0xFFAC, 20, {})}, 0, 1, 0, kMimeHasBuiltInIcon},
      {"tab label with icon", {RecordBytes(0xFFE3, 140, {{138, 0x0002}})}, 0, 1, 0, kMimeHasBuiltInIcon},
      {"tab label without icon", {RecordBytes(0xFFE3, 140, {{138, 0x0001}})}, 0, 0, 0, 0},
      {"tab label too short", {RecordBytes(0xFFE3, 138, {})}, 0, 0, 0, 0},
      {"unchecked list", {RecordBytes(0xFF82, 82, {{62, 0x0400}, {68, 0x2000}})}, 0, 1, 0, kMimeHasBuiltInIcon},
      {"checked list", {RecordBytes(0xFF82, 82, {{62, 0x0400}, {68, 0x0002}})}, 0, 1, 0, kMimeHasBuiltInIcon},
      {"unchecked with excluded bit", {RecordBytes(0xFF82, 82, {{62, 0x0400}, {68, 0x2800}})}, 0, 0, 0, 0},
      {"checked with excluded bit", {RecordBytes(0xFF82, 82, {{62, 0x0400}, {68, 0x1002}})}, 0, 0, 0, 0},
      {"numbered list", {RecordBytes(0xFF82, 82, {{62, 0x1400}, {68, 0x2000}})}, 0, 0, 0, 0},
      {"plain bullets", {RecordBytes(0xFF82, 82, {{62, 0x0400}})}, 0, 0, 0, 0},
      {"paragraph definition too short", {RecordBytes(0xFF82, 68, {{62, 0x0400}})}, 0, 0, 0, 0},
      {"document link", {RecordBytes(0xFF91, 60, {})}, 0, 1, 1, kMimeHasLinkIcon},
      {"link export", {RecordBytes(0xFF92, 60, {})}, 0, 1, 1, kMimeHasLinkIcon},
      {"resource note link", {RecordBytes(0xFFF6, 40, {{8, 2}})}, 0, 1, 1, kMimeHasLinkIcon},
      {"shared image", {RecordBytes(0xFF78, 40, {{8, 3}, {10, 19}, {12, 5}})}, 0, 1, 1, kMimeHasImageResource},
      {"shared image with a server hint", {RecordBytes(0xFF71, 40, {{8, 3}, {10, 19}, {12, 5}, {14, 3}})}, 0, 0, 0, 0},
      {"shared image with a file hint", {RecordBytes(0xFF5A, 40, {{8, 3}, {10, 19}, {12, 5}, {16, 3}})}, 0, 0, 0, 0},
      {"named element of another class", {RecordBytes(0xFFF6, 40, {{8, 3}, {10, 18}, {12, 5}})}, 0, 0, 0, 0},
      {"shared image without name", {RecordBytes(0xFFF6, 40, {{8, 3}, {10, 19}})}, 0, 0, 0, 0},
      {"0xFF5B takes no note link", {RecordBytes(0xFF5B, 40, {{8, 2}})}, 0, 0, 0, 0},
      {"0xFF5B takes a shared image",
       {RecordBytes(0xFF5B, 40, {{8, 3}, {10, 19}, {12, 5}})},
       0,
       1,
       1,
       kMimeHasImageResource},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const MimeStructure_Info scan = ScanBytes(c.Records);
    EXPECT_EQ(c.Mixed, scan.Mixed);
    EXPECT_EQ(c.Related, scan.Related);
    EXPECT_EQ(c.Alternative, scan.Alternative);
    EXPECT_EQ(c.Found, scan.Found);
  }
}

TEST(MimePreScanTest, WholeLoadedItem) {
  // This test does not use the fixture, so it has to reset the platform itself and close its note
  // at the end.
  testsupport::ResetPlatform();
  LSXLsiSession session;
  testsupport::NotesDb db("mime/scan.nsf");
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("Before").Par();
  // The data length 3 covers 'a', a zero and 'b'; the last zero lies behind it. The picture stands
  // between the hotspot and its end record 0x00AA, so it is the icon of the attachment. Related
  // and Alternative below come from the link alone.
  r.Record(0xFFA9, {4, 0, 0, 0, 0, 0, 3, 0, 'a', 0, 'b', 0}).Long(0x007D, std::vector<uint8_t>(22, 0)).Record(0x00AA);
  r.Text("Link:").Record(0xFF91, std::vector<uint8_t>(40, 0)).Par();
  const plat::NoteId id = db.AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, "Body", r); });
  const plat::NoteHandle note = db.Open(id);
  auto* item = new TavloRTItem(&session);
  ASSERT_EQ(kRTOk, item->ConnectBackend(note, "Body", 0));
  RTStatus st = kRTOk;
  CDRecordList_Info* list = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr, &st);
  ASSERT_NE(nullptr, list);
  MimeStructure_Info scan;
  ScanMimeStructure(list, &scan);
  EXPECT_EQ(1u, scan.Mixed);
  EXPECT_EQ(1u, scan.Related);
  EXPECT_EQ(1u, scan.Alternative);
  EXPECT_EQ(kMimeHasAttachment | kMimeHasLinkIcon, scan.Found);  // the picture was the attachment's icon
  // Releasing a list takes two steps: the call frees the records through the session, the delete
  // frees the list object itself.
  FreeCDRecordList(&session, list);
  delete list;
  plat::NoteClose(note);
}

// The extension gives the default and the option overrides it: ".eml" writes attachments, ".mht"
// does not. Both are compared without regard to case. A value that holds both words, as in the
// last row, turns the writing off even for ".eml".
TEST(MimePreScanTest, FileExportWritesAttachmentsByPathAndFileHandling) {
  struct Case {
    const char* Path;
    const char* Options;
    int Writes;
  } cases[] = {
      {"/tmp/out.mht", "", 0},
      {"/tmp/out.mht", "FileHandling=PLACE", 1},
      {"/tmp/out.mht", "FileHandling=place", 1},
      {"/tmp/out.mht", "FileHandling=DISK", 0},
      {"/tmp/out.eml", "", 1},
      {"/tmp/OUT.EML", "FileHandling=Place", 1},
      {"/tmp/out.eml", "FileHandling=disk", 0},
      {"/tmp/out.eml", "FileHandling='PLACE DISK'", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Path) + " " + c.Options);
    EXPECT_EQ(c.Writes, FileFormWritesAttachments(c.Path, c.Options));
  }
}

// ---------------------------------------------------------------------------------------------
// Note form

TEST_F(MimeBuilderTest, TextMessageBecomesOneHtmlPartAndTheNoteIsStamped) {
  Open(PlainBody());
  // The user is set in the canonical form, while the track item checked below shows the
  // abbreviated one, "Ann Lee/Acme".
  plat::SetCurrentUserName("CN=Ann Lee/O=Acme");
  Convert("Body", "Overwrite=Yes");
  EXPECT_EQ(kRTOk, item->LastStatus);
  EXPECT_EQ(0, item->ErrorNumber);

  const std::vector<StoredPart> parts = PartsOf(note, "Body");
  ASSERT_EQ(1u, parts.size());
  // A message of one part has no delimiter, so the flags lack 0x1 and the boundary is empty. The
  // body still begins with a line end, which belongs to the layout of a part item and not to the
  // generated text.
  EXPECT_EQ(0x2u, parts[0].Flags);
  EXPECT_EQ(kMimePartBody, parts[0].Type);
  EXPECT_EQ("", parts[0].Boundary);
  EXPECT_EQ(std::string(kSentHtmlHeader) + "\r\n\r\n", parts[0].Headers);
  EXPECT_EQ("\r\n" + std::string(kHtml), parts[0].Body);
  EXPECT_EQ((std::vector<std::string>{"HTML"}), g_fake.Formats);

  char version[8];
  EXPECT_EQ(kRTOk, GetRfc822NativeText(note, kMimeVersionItem, version, sizeof version));
  EXPECT_STREQ("1.0", version);
  // The identifier takes the words of the identity in the order of the digits: "OF" with the file
  // part high and low, then "ON" with the note part high and low.
  EXPECT_EQ("<OF01020304.0A0B0C0D-ON00C0FFEE.89ABCDEF@tavlo.local>", ItemText(note, "$MessageID"));
  EXPECT_EQ("1", ItemText(note, kNativeMimeItem));
  EXPECT_EQ("0", ItemText(note, kMsgTrackFlagsItem));
  EXPECT_EQ(std::string("Itemized by ") + GeneratorText + " on Ann Lee/Acme", ItemText(note, kMimeTrackItem));
  // The engine goes on from the loaded records; the note is the caller's to save.
  EXPECT_EQ(2, item->State->ReplacedByMime);
  EXPECT_NE(nullptr, item->State->CachedRecords);
  // A result of 0 from rfind would mean that the line begins with the item's name. No stored line
  // may do so, because the conversion stamps only the open note and does not save it.
  for (const std::string& line : StoredItems()) EXPECT_NE(0u, line.rfind(kNativeMimeItem, 0)) << line;

  const mimetest::PythonReading reading = ReadMessage(AssembleNoteMessage(note, "Body"), "single.eml");
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  // The fields of a line are path, type, Content-ID, transfer encoding and payload, split by tabs;
  // the Content-ID is empty for HTML. The leading line end of the part body reaches the reader as
  // part of the payload.
  EXPECT_EQ((std::vector<std::string>{"0\ttext/html\t\tquoted-printable\t" + PyBytes("\r\n" + std::string(kHtml))}),
            reading.Of("part"));
}

struct NoteShapeCase {
  const char* Name;
  const char* Options;
  std::string Html;                  // what the generation writes
  // Compared field by field with the stored parts, while Reading is compared with what the Python
  // reader finds in the joined message. The first catches a wrong layout, the second a layout that
  // is as planned but does not parse.
  std::vector<StoredPart> Parts;     // flags, type, boundary, headers, body
  std::vector<std::string> Reading;  // the Python reader's part lines
};

TEST_F(MimeBuilderTest, MultipartShapesOfTheNoteForm) {
  const std::string alt = "Content-Type: multipart/alternative; boundary=\"=_alternative " KEY "_=\"\r\n\r\n";
  const std::string html = std::string(kSentHtmlHeader) + "\r\n\r\n";
  const std::string plain =
      "Content-Type: text/plain; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
  // A delimiter line is "--" and the boundary value; the closing line has "--" behind it as well.
  // The boundary value itself is what stands quoted in the container's header, so both must be
  // built from the same key.
  const std::string delimiter = "--=_alternative " KEY "_=\r\n";
  const std::string closing = "--=_alternative " KEY "_=--\r\n";
  // The plain alternative comes before the HTML, since the last alternative counts as the
  // preferred one. In the second row the text lacks a line end, so the closing delimiter brings
  // its own. In the last two rows no plain part can be made, the target being compared without
  // regard to case, and the message stays multipart with the HTML alone. The reader drops the line
  // end before a delimiter, hence the shorter payloads.
  const NoteShapeCase cases[] = {
      {"MultiPart=Yes",
       "Overwrite=Yes MultiPart=Yes",
       kHtml,
       {{0x2, 1, "", alt, "\r\n"}, {0x3, 2, delimiter, html, "\r\n" + std::string(kHtml)}, {0x1, 3, closing, "", ""}},
       {"0\tmultipart/alternative\t\t\t-",
        "0.1\ttext/html\t\tquoted-printable\t" + PyBytes("\r\n<html><body><p>Hello</p></body></html>")}},
      {"text without a final line end",
       "Overwrite=Yes MultiPart=Yes",
       "<p>Hi</p>",
       {{0x2, 1, "", alt, "\r\n"}, {0x3, 2, delimiter, html, "\r\n<p>Hi</p>"}, {0x1, 3, "\r\n" + closing, "", ""}},
       {"0\tmultipart/alternative\t\t\t-", "0.1\ttext/html\t\tquoted-printable\t" + PyBytes("\r\n<p>Hi</p>")}},
      {"text/plain alternative",
       "Overwrite=Yes AltMimeField=PlainBody",
       kHtml,
       {{0x2, 1, "", alt, "\r\n"},
        {0x3, 2, delimiter, plain, "\r\n" + std::string(kPlain)},
        {0x3, 2, delimiter, html, "\r\n" + std::string(kHtml)},
        {0x1, 3, closing, "", ""}},
       {"0\tmultipart/alternative\t\t\t-", "0.1\ttext/plain\t\tquoted-printable\t" + PyBytes("\r\nHello in plain text"),
        "0.2\ttext/html\t\tquoted-printable\t" + PyBytes("\r\n<html><body><p>Hello</p></body></html>")}},
      {"alternative item is the target itself",
       "Overwrite=Yes AltMimeField=body",
       kHtml,
       {{0x2, 1, "", alt, "\r\n"}, {0x3, 2, delimiter, html, "\r\n" + std::string(kHtml)}, {0x1, 3, closing, "", ""}},
       {"0\tmultipart/alternative\t\t\t-",
        "0.1\ttext/html\t\tquoted-printable\t" + PyBytes("\r\n<html><body><p>Hello</p></body></html>")}},
      {"alternative item that does not exist",
       "Overwrite=Yes AltMimeField=NoSuchItem",
       kHtml,
       {{0x2, 1, "", alt, "\r\n"}, {0x3, 2, delimiter, html, "\r\n" + std::string(kHtml)}, {0x1, 3, closing, "", ""}},
       {"0\tmultipart/alternative\t\t\t-",
        "0.1\ttext/html\t\tquoted-printable\t" + PyBytes("\r\n<html><body><p>Hello</p></body></html>")}},
  };
  for (const NoteShapeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (note != 0) plat::NoteClose(note);
    Open(PlainBody());
    // Set in each round because SetUp does not run between the cases; the text of the previous row
    // would otherwise be used again.
    g_fake.Html = c.Html;
    Convert("Body", c.Options);
    EXPECT_EQ(kRTOk, item->LastStatus);
    const std::vector<StoredPart> parts = PartsOf(note, "Body");
    ASSERT_EQ(c.Parts.size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c.Parts[i].Flags, parts[i].Flags);
      EXPECT_EQ(c.Parts[i].Type, parts[i].Type);
      EXPECT_EQ(c.Parts[i].Boundary, parts[i].Boundary);
      EXPECT_EQ(c.Parts[i].Headers, parts[i].Headers);
      EXPECT_EQ(c.Parts[i].Body, parts[i].Body);
    }
    const mimetest::PythonReading reading = ReadMessage(AssembleNoteMessage(note, "Body"), "shape.eml");
    EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
    EXPECT_EQ(c.Reading, reading.Of("part"));
    // The item goes before its note, which the next round closes at its start.
    delete item;
  }
}

TEST_F(MimeBuilderTest, PlainPartWithoutLineEndPutsTheHtmlDelimiterOnALineOfItsOwn) {
  Open(PlainBody());
  // The delimiter that follows "plain" would otherwise continue the same line and not be
  // recognised, and the HTML would be read as part of the plain text. The line end is stored at
  // the front of the next part's boundary, so the plain body itself stays as generated.
  g_fake.Plain = "plain";
  Convert("Body", "Overwrite=Yes AltMimeField=PlainBody");
  const std::vector<StoredPart> parts = PartsOf(note, "Body");
  ASSERT_EQ(4u, parts.size());
  EXPECT_EQ("\r\nplain", parts[1].Body);
  EXPECT_EQ("\r\n--=_alternative " KEY "_=\r\n", parts[2].Boundary);
  const mimetest::PythonReading reading = ReadMessage(AssembleNoteMessage(note, "Body"), "plainend.eml");
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  ASSERT_EQ(3u, reading.Of("part").size());
  EXPECT_EQ("0.1\ttext/plain\t\tquoted-printable\t" + PyBytes("\r\nplain"), reading.Of("part")[1]);
}

// The boundary key is the note's id, which a sender can know: a body that goes out as it is (7bit
// here) and holds a line that begins as one of the message's delimiters would end its part there. The
// message is built again under another key, derived from the id, and a reader gets every part with
// its bytes; without such a line the key stays the note's, in the note form and in the file.
TEST_F(MimeBuilderTest, ABodyHoldingADelimiterLineGetsAnotherBoundary) {
  // With 7bit the text goes out unchanged; quoted-printable text is encoded, so this header is
  // what lets a delimiter line from the body reach the message as it is.
  const char* const sevenBit = "Content-Type: text/html; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: 7bit";
  struct Case {
    const char* Name;
    std::string Html;
    const char* Spill;  // the body goes into this attachment ("" none)
    bool ToFile;
    bool KeepsKey;
  };
  // The first row holds only near misses: a delimiter without the key, and one that starts with a
  // blank and a single dash. The third row names the mixed container, which this message does not
  // even have, and sits in an attachment, so the check has to cover each kind of container and
  // also spilled text. The last row ends its lines with a bare line feed.
  const Case cases[] = {
      {"no delimiter", "<p>a</p>\r\n--=_alternative\r\n -=_alternative " KEY "_=", "", false, true},
      {"a closing line", "<p>a</p>\r\n--=_alternative " KEY "_=--\r\n<p>b</p>", "", false, false},
      {"another container's, in the attachment", "--=_mixed " KEY "_= \r\n<p>b</p>", "body.htm", false, false},
      {"in the file", "<p>a</p>\n--=_alternative " KEY "_=\n<p>b</p>", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each row gets a fresh platform, session and note. In the first round this takes down the
    // fixture that was set up but not used yet.
    TearDown();
    SetUp();
    Open(PlainBody());
    g_fake.Html = c.Html;
    g_fake.Spill = c.Spill;
    std::string message;
    if (c.ToFile) {
      const std::string path = mimetest::TempPath("delimiter.eml");
      item->ExportToMIME(path.c_str(), sevenBit, nullptr, "HTML", "MultiPart=Yes", 0, "", 0, nullptr);
      message = mimetest::ReadFile(path);
      std::remove(path.c_str());
    } else {
      Convert("Body", "Overwrite=Yes MultiPart=Yes", sevenBit);
      message = AssembleNoteMessage(note, "Body");
    }
    ASSERT_EQ(kRTOk, item->LastStatus);
    const mimetest::PythonReading reading = ReadMessage(message, "delimiter.eml");
    EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
    const std::vector<std::string> parts = reading.Of("part");
    ASSERT_FALSE(parts.empty()) << message;
    // The search includes the closing quotation mark, which stands behind the boundary only in the
    // header of the container. The delimiter lines in the test bodies have none, so they cannot be
    // mistaken for the key in use.
    EXPECT_EQ(c.KeepsKey, message.find("=_alternative " KEY "_=\"") != std::string::npos) << message;
    // The HTML part is the last leaf: its bytes are the generation's (behind the line end that
    // begins a body in a part item).
    const std::string body = (c.ToFile || c.Spill[0] != '\0' ? "" : "\r\n") + c.Html;
    // Cutting at the first tab removes the path, so the comparison does not depend on how deep the
    // HTML part lies: the exported file has one container more than the note.
    EXPECT_EQ("text/html\t\t7bit\t" + PyBytes(body), parts.back().substr(parts.back().find('\t') + 1)) << message;
  }
}

TEST_F(MimeBuilderTest, QuotedPrintableHtmlComesBackDecoded) {
  Open(PlainBody());
  // The fake text is encoded already: =3D stands for "=", =FC and =DF for the bytes 0xFC and 0xDF.
  // The builder must pass it on without encoding it a second time, otherwise the reader would get
  // "=3D" back as text.
  g_fake.Html = "<p class=3D\"x\">Gr=FC=DFe</p>\r\n";
  Convert("Body", "Overwrite=Yes MultiPart=Yes charset=iso-8859-1");
  EXPECT_EQ(kRTOk, item->LastStatus);
  const mimetest::PythonReading reading = ReadMessage(AssembleNoteMessage(note, "Body"), "qp.eml");
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  // The expected literal is split in front of the "e", because a hexadecimal escape takes in every
  // hexadecimal digit that follows, and "\xdfe" would be one character.
  EXPECT_EQ((std::vector<std::string>{"0\tmultipart/alternative\t\t\t-",
                                      "0.1\ttext/html\t\tquoted-printable\t" + PyBytes("\r\n<p class=\"x\">Gr\xfc\xdf"
                                                                                       "e</p>")}),
            reading.Of("part"));
}

TEST_F(MimeBuilderTest, AnotherTargetItemKeepsTheRichText) {
  Open(PlainBody());
  const std::vector<std::vector<uint8_t>> before = testsupport::InstanceValues(note, "Body");
  Convert("MimeBody", "");
  EXPECT_EQ(kRTOk, item->LastStatus);
  EXPECT_EQ(before, testsupport::InstanceValues(note, "Body"));
  EXPECT_EQ(1u, PartsOf(note, "MimeBody").size());
  // Zero because the item "Body" is still the rich text it was; a conversion onto "Body" itself
  // sets 2.
  EXPECT_EQ(0, item->State->ReplacedByMime);
}

TEST_F(MimeBuilderTest, ExistingTargetWithoutOverwriteIsLeftAlone) {
  Open(PlainBody());
  const std::vector<std::vector<uint8_t>> before = testsupport::InstanceValues(note, "Body");
  Convert("Body", "Overwrite=No");
  EXPECT_EQ(kRTTargetExists, item->LastStatus);
  EXPECT_EQ(kMimeBuilderError, item->ErrorNumber);
  EXPECT_EQ(before, testsupport::InstanceValues(note, "Body"));
  // The existing target is found before anything is rendered, so no generation call may have been
  // recorded.
  EXPECT_TRUE(g_fake.Formats.empty());
  // The header items are renewed before the target is looked at.
  EXPECT_TRUE(plat::ItemIsPresent(note, kMimeVersionItem));
  EXPECT_FALSE(plat::ItemIsPresent(note, kNativeMimeItem));
}

TEST_F(MimeBuilderTest, ConvertingTwiceGivesTheSameKeyAndReplacesTheItems) {
  Open(PlainBody());
  Convert("MimeBody", "Overwrite=Yes MultiPart=Yes");
  const std::vector<StoredPart> first = PartsOf(note, "MimeBody");
  const std::string id = ItemText(note, "$MessageID");
  Convert("MimeBody", "Overwrite=Yes MultiPart=Yes");
  EXPECT_EQ(kRTOk, item->LastStatus);
  const std::vector<StoredPart> second = PartsOf(note, "MimeBody");
  ASSERT_EQ(3u, second.size());
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].Boundary, second[i].Boundary);
  EXPECT_EQ(id, ItemText(note, "$MessageID"));
  size_t versions = 0;
  // The second run has to replace the header items and not add to them. The slash ends the item
  // name, so only "MIME_Version" itself is counted.
  for (const std::string& line : NoteItems(note)) versions += line.rfind("MIME_Version/", 0) == 0 ? 1 : 0;
  EXPECT_EQ(1u, versions);

  // Another note, another key.
  const plat::NoteId otherId =
      db->AddDocument([](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, "Body", PlainBody()); });
  // This note is opened directly and not through Open, so it keeps the identity the database gave
  // it and its key must differ from the fixed one.
  const plat::NoteHandle other = db->Open(otherId);
  MimeKey_Info a, b;
  ASSERT_EQ(kRTOk, ReadMimeKey(note, &a));
  ASSERT_EQ(kRTOk, ReadMimeKey(other, &b));
  EXPECT_STRNE(a.BoundaryKey(), b.BoundaryKey());
  plat::NoteClose(other);
}

// ---------------------------------------------------------------------------------------------
// Mended: a failure never leaves the note without its body, stamped or saved.

struct FailureCase {
  const char* Name;
  // Used only if Nth is not 0; the rows without an injected fault name kCount as a placeholder.
  plat::FaultPoint Point;
  unsigned Nth;          // 0: no injected fault
  const char* Spill;     // the generation spills its text into an attachment of this name
  RTStatus ChunkStatus;  // left in the chunk by the generation
  const char* Options;
  RTStatus Expected;
};

TEST_F(MimeBuilderTest, FailedPartLeavesTheRichTextUnstampedAndUnsaved) {
  // Appends of one call: "MIME_Version" 1, "$MessageID" 2, alternative prologue 3, (spill attachment,)
  // HTML part, epilogue.
  const FailureCase cases[] = {
      {"prologue append", plat::FaultPoint::ItemAppend, 3, "", kRTOk, "MultiPart=Yes", plat::kErrInjected},
      {"HTML part append", plat::FaultPoint::ItemAppend, 4, "", kRTOk, "MultiPart=Yes", plat::kErrInjected},
      {"epilogue append after a spill", plat::FaultPoint::ItemAppend, 6, "MP1_2.htm", kRTOk, "MultiPart=Yes",
       plat::kErrInjected},
      {"single part append", plat::FaultPoint::ItemAppend, 3, "", kRTOk, "", plat::kErrInjected},
      {"failed rendering", plat::FaultPoint::kCount, 0, "", kRTNoMemory, "MultiPart=Yes", kRTNoMemory},
      {"generation not available", plat::FaultPoint::kCount, 0, "", kRTNotAvailable, "", kRTNotAvailable},
      {"no part at all", plat::FaultPoint::kCount, 0, "", kRTOk, "SkipHTML=Yes", kRTBadArgument},
      {"attached file that cannot be read", plat::FaultPoint::kCount, 0, "", kRTOk, "AttachedFile=/nonexistent/a.txt",
       plat::kErrFileIo},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (note != 0) plat::NoteClose(note);
    // An attachment that was there before shows that undoing a failed conversion removes only what
    // the conversion itself added.
    Open(PlainBody(), [](plat::NoteHandle n) { testsupport::AddAttachment(n, "old.txt", "old bytes"); });
    g_fake.ChunkStatus = c.ChunkStatus;
    g_fake.Spill = c.Spill;
    const std::vector<std::vector<uint8_t>> body = testsupport::InstanceValues(note, "Body");
    const std::vector<std::vector<uint8_t>> files = testsupport::InstanceValues(note, "$FILE");
    const std::vector<std::string> stored = StoredItems();
    // Armed after Open and the snapshots, because Open appends items of its own and the count has
    // to start with the conversion.
    if (c.Nth != 0) plat::FailNth(c.Point, c.Nth);
    const std::string options = std::string("Overwrite=Yes ForceSave=YES ") + c.Options;
    Convert("Body", options.c_str());
    // Cleared before the checks, so that reading the note back cannot run into the fault.
    plat::ClearFaults();

    EXPECT_EQ(c.Expected, item->LastStatus);
    EXPECT_EQ(kMimeBuilderError, item->ErrorNumber);
    EXPECT_EQ(body, testsupport::InstanceValues(note, "Body"));
    EXPECT_EQ(files, testsupport::InstanceValues(note, "$FILE"));
    EXPECT_FALSE(plat::ItemIsPresent(note, kNativeMimeItem));
    EXPECT_FALSE(plat::ItemIsPresent(note, kMimeTrackItem));
    EXPECT_EQ(0, item->State->ReplacedByMime);
    // The options ask for a forced save. The stored note must be unchanged all the same, since a
    // conversion that failed may not be saved.
    EXPECT_EQ(stored, StoredItems());
    delete item;
  }
}

TEST_F(MimeBuilderTest, SpilledTextKeepsItsAttachment) {
  Open(PlainBody());
  g_fake.Spill = "MP1_2.htm";
  Convert("Body", "Overwrite=Yes MultiPart=Yes");
  EXPECT_EQ(kRTOk, item->LastStatus);
  const std::vector<StoredPart> parts = PartsOf(note, "Body");
  ASSERT_EQ(3u, parts.size());
  // The body is the attachment's name and not the text, which is what 0x4 adds to the usual 0x3.
  // The closing delimiter starts with a line end here, although the spilled text ends in one; with
  // the same text kept in the part it does not.
  EXPECT_EQ(0x7u, parts[1].Flags);
  EXPECT_EQ("MP1_2.htm", parts[1].Body);
  EXPECT_EQ("\r\n--=_alternative " KEY "_=--\r\n", parts[2].Boundary);
  EXPECT_TRUE(plat::ItemIsPresent(note, "$FILE"));
}

TEST_F(MimeBuilderTest, OldBodyThatCannotBeDeletedIsPutBackWhole) {
  testsupport::Records big;
  big.PabDef(1).PabRef(1);
  // Sixty paragraphs of 1000 characters are too much for one instance of the item. The body has to
  // span two of them, because the test is about putting back all instances and not just the first.
  for (int i = 0; i < 60; ++i) big.Text(std::string(1000, static_cast<char>('a' + i % 26))).Par();
  Open(big);
  const std::vector<std::vector<uint8_t>> body = testsupport::InstanceValues(note, "Body");
  ASSERT_EQ(2u, body.size());
  // Deletes: "MIME_Version" 1, "$MessageID" 2, the old instances 3 (all at once).
  plat::FailNth(plat::FaultPoint::ItemDelete, 3);
  Convert("Body", "Overwrite=Yes MultiPart=Yes");
  plat::ClearFaults();
  EXPECT_EQ(plat::kErrInjected, item->LastStatus);
  EXPECT_EQ(kMimeBuilderError, item->ErrorNumber);
  EXPECT_EQ(body, testsupport::InstanceValues(note, "Body"));
  EXPECT_FALSE(plat::ItemIsPresent(note, kNativeMimeItem));
}

TEST_F(MimeBuilderTest, PartBufferThatCannotBeHadStopsBeforeAnyChange) {
  Open(PlainBody());
  RTStatus st = kRTOk;
  // The records are loaded beforehand, so that neither the allocation that is going to fail nor
  // the count of live blocks is taken up by loading them. The first allocation of the conversion
  // is then the part buffer.
  if (item->State->CachedRecords == nullptr)
    item->State->CachedRecords = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr, &st);
  const std::vector<std::string> before = NoteItems(note);
  const size_t blocks = plat::MemLiveCount(plat::MemFamily::Block);
  plat::FailNth(plat::FaultPoint::MemAllocate, 1);
  Convert("Body", "Overwrite=Yes");
  plat::ClearFaults();
  EXPECT_EQ(plat::kErrNoMemory, item->LastStatus);
  EXPECT_EQ(kMimeBuilderError, item->ErrorNumber);
  // All items are compared, header items included: the buffer is obtained before those are
  // renewed, so this failure leaves no trace in the note.
  EXPECT_EQ(before, NoteItems(note));
  EXPECT_EQ(blocks, plat::MemLiveCount(plat::MemFamily::Block));
  // And a call that succeeds gives its part buffer back as well.
  Convert("Body", "Overwrite=Yes");
  EXPECT_EQ(kRTOk, item->LastStatus);
  EXPECT_EQ(blocks, plat::MemLiveCount(plat::MemFamily::Block));
}

// ---------------------------------------------------------------------------------------------
// Image and attachment parts

// A picture without image data: no part is made for it.
testsupport::Records BodyWithPicture() {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("See:").Graphic().Long(0x007D, std::vector<uint8_t>(22, 0)).Par();
  return r;
}

// A file-attachment hotspot naming the object "obj", whose file was "a.t".
testsupport::Records BodyWithAttachment() {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("File:");
  // The length 8 covers both names with their terminating zeros: "obj" and "a.t" take 4 bytes
  // each. Nothing is attached to the note here, which the tests with this body depend on.
  r.Record(0xFFA9, {4, 0, 0, 0, 0, 0, 8, 0, 'o', 'b', 'j', 0, 'a', '.', 't', 0});
  r.Text("a.t").Record(0x00AA).Par();
  return r;
}

// Picture bytes: only their travel is checked, so any bytes do; the head makes them look the part.
std::string PictureBytes(const char* head, size_t size) {
  // The bytes depend only on the position, so two calls with the same head and size agree and a
  // different head gives a different picture. The head ends at its first zero byte, and a size
  // below its length does not shorten it.
  std::string bytes(head);
  for (size_t i = bytes.size(); i < size; ++i) bytes += static_cast<char>(i * 7 + 3);
  return bytes;
}

// A graphic with its image header (type 1 GIF, 2 JPEG) and one image segment.
void AddPicture(testsupport::Records& r, const std::string& bytes, uint16_t type) {
  // The header holds the type at 0, the number of image bytes at 6 and the number of segments at
  // 10, here 1.
  std::vector<uint8_t> header(22, 0);
  plat::PutU16(header.data(), type);
  plat::PutU32(header.data() + 6, static_cast<uint32_t>(bytes.size()));
  plat::PutU32(header.data() + 10, 1);
  r.Graphic().Long(0x007D, header);
  // A segment starts with the true size and the size rounded up to an even number, then the bytes:
  // 501 bytes are stored as 502. The reader has to use the first number, otherwise the padding
  // byte would be sent too. Both are 16-bit fields and there is just one segment, so larger
  // pictures do not fit this helper.
  std::vector<uint8_t> segment(4 + bytes.size() + (bytes.size() & 1), 0);
  plat::PutU16(segment.data(), static_cast<uint16_t>(bytes.size()));
  plat::PutU16(segment.data() + 2, static_cast<uint16_t>(bytes.size() + (bytes.size() & 1)));
  std::copy(bytes.begin(), bytes.end(), segment.begin() + 4);
  r.Long(0x007C, segment);
}

// A file-attachment hotspot whose data is the object name and the file name (LMBCS).
void AddFileHotspot(testsupport::Records& r, const std::string& object, const std::string& file) {
  // The length at offset 6 is filled in once the names are joined. For "obj" and "agenda.txt" it
  // is 3 + 1 + 10 + 1 = 15. The closing 0x00AA must follow the shown text; pictures added later
  // would otherwise count as the icon of this hotspot.
  std::vector<uint8_t> data = {4, 0, 0, 0, 0, 0, 0, 0};
  const std::string names = object + std::string(1, '\0') + file + std::string(1, '\0');
  plat::PutU16(data.data() + 6, static_cast<uint16_t>(names.size()));
  data.insert(data.end(), names.begin(), names.end());
  r.Record(0xFFA9, data);
  r.Text(file).Record(0x00AA);
}

const std::string kGif = PictureBytes("GIF89a", 300);
// The odd size makes sure that the padding byte of a segment does not get into the message.
const std::string kJpeg = PictureBytes("\xFF\xD8\xFF\xE0", 501);
// The two lines end differently on purpose of the check: a form that converted line ends inside an
// attachment would change these bytes.
const std::string kAttached = "agenda\r\nline two\n";

testsupport::Records BodyWithEverything() {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("Pictures:");
  AddPicture(r, kGif, 1);
  AddPicture(r, kJpeg, 2);
  r.Par().PabRef(1).Text("File:");
  AddFileHotspot(r, "obj", "agenda.txt");
  r.Par();
  return r;
}

// The object name must be the one given to AddFileHotspot. It differs from the file name
// "agenda.txt", so the tests can see which of the two goes where.
void AttachObject(plat::NoteHandle n) {
  plat::AttachBytes(n, "obj", kAttached.data(), static_cast<uint32_t>(kAttached.size()), plat::kNoTime,
                    plat::kNoTime);
}

// "0.1.2 image/gif <id> base64 b'...'": the part lines of the message, with the Content-IDs of the
// pictures checked and replaced by their kind.
std::vector<std::string> PartsWithPictureIds(const mimetest::PythonReading& reading) {
  // The instance and the offset inside a Content-ID depend on where the picture lies in the
  // records, so they are checked only by length: 4 characters of kind, 6, 6, the 16 of the key and
  // the closing bracket, 33 in all. The fixed text "ID" then takes their place and the lines can
  // be compared as a whole.
  std::vector<std::string> parts = reading.Of("part");
  for (std::string& p : parts) {
    for (const char* kind : {"<_1_", "<_2_"}) {
      const size_t at = p.find(kind);
      if (at == std::string::npos) continue;
      const size_t end = p.find('>', at);
      const std::string id = p.substr(at, end + 1 - at);
      // Kind, instance (6 decimal digits), offset (6 hexadecimal digits), boundary key.
      EXPECT_EQ(4u + 6 + 6 + 16 + 1, id.size()) << id;
      EXPECT_EQ(KEY ">", id.substr(id.size() - 17)) << id;
      p.replace(at, id.size(), std::string(kind) + "ID>");
    }
  }
  return parts;
}

// Shared by the note form and the file form. The HTML line ends without a payload and the
// attachment is missing, because the two forms differ in both; each test completes its copy.
const std::vector<std::string> kEverythingParts = {
    "0\tmultipart/mixed\t\t\t-",
    "0.1\tmultipart/related\t\t\t-",
    "0.1.1\tmultipart/alternative\t\t\t-",
    "0.1.1.1\ttext/html\t\tquoted-printable\t",
    "0.1.2\timage/gif\t<_1_ID>\tbase64\t" + PyBytes(kGif),
    "0.1.3\timage/jpeg\t<_2_ID>\tbase64\t" + PyBytes(kJpeg),
};

TEST_F(MimeBuilderTest, NoteFormCarriesPicturesAndTheAttachment) {
  Open(BodyWithEverything(), &AttachObject);
  Convert("Body", "Overwrite=Yes");
  ASSERT_EQ(kRTOk, item->LastStatus);
  const std::vector<StoredPart> parts = PartsOf(note, "Body");
  std::vector<std::pair<uint32_t, int>> shape;
  for (const StoredPart& p : parts) shape.emplace_back(p.Flags, p.Type);
  // In order: the heads of mixed, related and alternative, the HTML, the end of alternative, the
  // two pictures, the end of related, the attachment, the end of mixed. The pictures stand inside
  // related, next to the HTML that shows them, and the attachment stands outside it.
  EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{
                {2, 1}, {3, 1}, {3, 1}, {3, 2}, {1, 3}, {3, 2}, {3, 2}, {1, 3}, {0xF, 2}, {1, 3}}),
            shape);
  ASSERT_EQ(10u, parts.size());
  // The body and the name parameter carry the object's name, by which the bytes are found in the
  // note. The file name the recipient is to see goes into the disposition.
  EXPECT_EQ("obj", parts[8].Body);
  EXPECT_EQ("--=_mixed " KEY "_=\r\n", parts[8].Boundary);
  EXPECT_EQ("Content-Type: application/octet-stream; name=\"obj\"\r\n"
            "Content-Disposition: attachment; filename=\"agenda.txt\"\r\n"
            "Content-Transfer-Encoding: binary\r\n\r\n",
            parts[8].Headers);
  // The attachment's bytes are not copied: the part names the note's own object.
  EXPECT_EQ(1u, [&] {
    size_t files = 0;
    for (const std::string& i : NoteItems(note)) files += i.rfind("$FILE/", 0) == 0;
    return files;
  }());

  const mimetest::PythonReading reading = ReadMessage(AssembleNoteMessage(note, "Body"), "everything.eml");
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  std::vector<std::string> expected = kEverythingParts;
  // In a part item the body begins with the line end that ends its headers' empty line.
  expected[3] += PyBytes("\r\n" + std::string(kHtml, sizeof kHtml - 3));
  // The attachment is sent as binary because the part refers to the raw object; the file form
  // below writes the same bytes as base64.
  expected.push_back("0.2\tapplication/octet-stream\t\tbinary\t" + PyBytes(kAttached));
  EXPECT_EQ(expected, PartsWithPictureIds(reading));
  EXPECT_EQ((std::vector<std::string>{"0.2\tagenda.txt"}), reading.Of("file"));
}

TEST_F(MimeBuilderTest, FileFormWritesPicturesAndTheAttachmentsBytes) {
  Open(BodyWithEverything(), &AttachObject);
  const std::string path = mimetest::TempPath("everything.eml");
  item->ExportToMIME(path.c_str(), "", nullptr, "HTML", "", 0, "", 0, nullptr);
  ASSERT_EQ(kRTOk, item->LastStatus);
  const mimetest::PythonReading reading = mimetest::ReadWithPython(path);
  const std::string text = mimetest::ReadFile(path);
  std::remove(path.c_str());
  // One line end: the only CR is the one the fake generation's HTML carries.
  EXPECT_EQ(1, std::count(text.begin(), text.end(), '\r'));
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  std::vector<std::string> expected = kEverythingParts;
  // The whole text including its line end is expected, since the file form writes another line end
  // in front of the delimiter and the reader takes only that one away.
  expected[3] += PyBytes(kHtml);
  expected.push_back("0.2\tapplication/octet-stream\t\tbase64\t" + PyBytes(kAttached));
  EXPECT_EQ(expected, PartsWithPictureIds(reading));
  EXPECT_EQ((std::vector<std::string>{"0.2\tagenda.txt"}), reading.Of("file"));
}

// Mended: a hotspot whose attachment the note does not hold fails the conversion instead of sending
// a part that names a missing object; the note keeps its rich text.
// The items a failed conversion must leave as they were: the body and the attachments.
std::vector<std::string> BodyAndFiles(plat::NoteHandle note) {
  std::vector<std::string> kept;
  for (const std::string& i : NoteItems(note))
    if (i.rfind("Body/", 0) == 0 || i.rfind("$FILE/", 0) == 0) kept.push_back(i);
  return kept;
}

TEST_F(MimeBuilderTest, AnAttachmentTheNoteDoesNotHoldFailsTheMessage) {
  Open(BodyWithAttachment());
  // Only the body and the attachments are compared, because the header items are renewed before
  // this failure is found and may differ.
  const std::vector<std::string> before = BodyAndFiles(note);
  Convert("Body", "Overwrite=Yes");
  EXPECT_EQ(kRTNotFound, item->LastStatus);
  EXPECT_EQ(kMimeBuilderError, item->ErrorNumber);
  EXPECT_EQ(before, BodyAndFiles(note));
  // The file form fails it the same way, and only where the export writes attachments.
  const std::string eml = mimetest::TempPath("missing.eml");
  item->ExportToMIME(eml.c_str(), "", nullptr, "HTML", "", 0, "", 0, nullptr);
  EXPECT_EQ(kRTNotFound, item->LastStatus);
  std::remove(eml.c_str());
}

// A GIF of 2 x 3 pixels, as a picture kept once in an attachment holds it.
const std::string kStoredGif = std::string("GIF89a\x02\x00\x03\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00"
                                           "\x02\x00\x03\x00\x00\x02\x02\x44\x01\x00;",
                                           35);

// A graphic that shows the picture kept in the attachment of that name: its storage link of type 1
// and the bitmap header with the picture's size.
void AddStoredPicture(testsupport::Records& r, const std::string& name) {
  // The link has a fixed part of 20 bytes with the type at 0 and the length of the name at 6, and
  // the name behind it. There is no image data in the record, so the bytes and their type have to
  // come from the attachment.
  std::vector<uint8_t> link(20 + name.size(), 0);
  plat::PutU16(link.data(), 1);
  plat::PutU16(link.data() + 6, static_cast<uint16_t>(name.size()));
  std::copy(name.begin(), name.end(), link.begin() + 20);
  r.Graphic().Word(0xFFC4, link).BitmapHeader();
}

// The walks over the note's items a conversion makes do not grow with the elements times the items:
// each attachment a hotspot or a stored picture names is found through one index of the note's
// attachments, and each part goes behind the last one found before (a search from the first part
// would walk every part again). A quadratic cost shows as 64 times the items examined at 8 times the
// elements; a linear one as about 8.
TEST_F(MimeBuilderTest, ItemsExaminedGrowLinearlyWithTheElements) {
  enum Kind { kFiles, kStoredPictures, kPictures };
  struct Case {
    const char* name;
    Kind kind;
    bool file;  // the file form, else the note form
  };
  const Case cases[] = {
      {"attachment hotspots, note form", kFiles, false},
      {"attachment hotspots, file form", kFiles, true},
      {"pictures kept in attachments, note form", kStoredPictures, false},
      {"pictures kept in attachments, file form", kStoredPictures, true},
      {"embedded pictures, note form", kPictures, false},
  };
  const std::string eml = mimetest::TempPath("growth.eml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t examined[2] = {};
    // The second count is 8 times the first, which is what the bound of 10 at the end is measured
    // against: it leaves room for fixed costs but is far below the 64 of a quadratic search.
    const int counts[2] = {25, 200};
    for (int k = 0; k < 2; ++k) {
      testsupport::Records r;
      r.PabDef(1).PabRef(1).Text("Elements:");
      for (int i = 0; i < counts[k]; ++i) {
        const std::string name = "f" + std::to_string(i) + (c.kind == kFiles ? ".txt" : ".gif");
        if (c.kind == kFiles) AddFileHotspot(r, name, name);
        if (c.kind == kStoredPictures) AddStoredPicture(r, name);
        if (c.kind == kPictures) {
          // Pictures of their own (the same bytes would travel in one part).
          std::string gif = kGif;
          // The last four bytes are replaced by a number from 1000 up, which has four digits for
          // these counts, so the size stays the same and only the content differs.
          gif.replace(gif.size() - 4, 4, std::to_string(1000 + i));
          AddPicture(r, gif, 1);
        }
      }
      r.Par();
      if (note != 0) plat::NoteClose(note);
      Open(r, [&](plat::NoteHandle n) {
        for (int i = 0; c.kind != kPictures && i < counts[k]; ++i) {
          const std::string name = "f" + std::to_string(i) + (c.kind == kFiles ? ".txt" : ".gif");
          const std::string& bytes = c.kind == kFiles ? kAttached : kStoredGif;
          ASSERT_EQ(plat::kOK, plat::AttachBytes(n, name, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                 plat::kNoTime, plat::kNoTime));
        }
      });
      // Read after Open, so that creating and opening the note is not counted.
      const uint64_t before = plat::ItemsExamined();
      if (c.file)
        item->ExportToMIME(eml.c_str(), "", nullptr, "HTML", "", 0, "", 0, nullptr);
      else
        Convert("Body", "Overwrite=Yes");
      examined[k] = plat::ItemsExamined() - before;
      ASSERT_EQ(kRTOk, item->LastStatus);
      // Every element made its part.
      const std::string text = c.file ? mimetest::ReadFile(eml) : AssembleNoteMessage(note, "Body");
      const std::string type = c.kind == kFiles ? "Content-Type: application/octet-stream" : "Content-Type: image/";
      size_t parts = 0;
      // Counting the parts guards the measurement: a conversion that skipped elements would
      // examine few items and pass the bound for the wrong reason.
      for (size_t at = text.find(type); at != std::string::npos; at = text.find(type, at + 1)) ++parts;
      EXPECT_EQ(static_cast<size_t>(counts[k]), parts);
    }
    EXPECT_LE(examined[1], 10 * examined[0]) << examined[0] << " then " << examined[1];
  }
  std::remove(eml.c_str());
}

TEST_F(MimeBuilderTest, APictureWithoutImageDataGivesNoPart) {
  Open(BodyWithPicture());
  Convert("Body", "Overwrite=Yes");
  ASSERT_EQ(kRTOk, item->LastStatus);
  // The related container is there although no image part follows, because the pre-scan asks for
  // it as soon as it meets a picture record and does not look for image data.
  std::vector<std::pair<uint32_t, int>> shape;
  for (const StoredPart& p : PartsOf(note, "Body")) shape.emplace_back(p.Flags, p.Type);
  // Related prologue, alternative prologue, HTML part, alternative and related epilogues.
  EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{{2, 1}, {3, 1}, {3, 2}, {1, 3}, {1, 3}}), shape);
}

// A picture whose base64 text passes 32,703 bytes goes into an attachment of the note; the file that
// carried it is gone from the disk.
TEST_F(MimeBuilderTest, ALargePictureTravelsInAnAttachment) {
  // 30,000 bytes become 40,000 characters of base64, which is safely beyond the limit.
  const std::string big = PictureBytes("\xFF\xD8\xFF\xE0", 30000);
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("Big:");
  AddPicture(r, big, 2);
  r.Par();
  Open(r);
  Convert("Body", "Overwrite=Yes");
  ASSERT_EQ(kRTOk, item->LastStatus);
  const std::vector<StoredPart> parts = PartsOf(note, "Body");
  ASSERT_EQ(6u, parts.size());
  // Index 4 is the picture, behind two heads, the HTML and the end of the alternative container.
  // The file name begins with "mime" and ends with the short key of the note and the extension for
  // the type.
  EXPECT_EQ(7u, parts[4].Flags);
  ASSERT_EQ(0u, parts[4].Body.rfind("mime", 0)) << parts[4].Body;
  EXPECT_EQ("_89ABCDEF.jpg", parts[4].Body.substr(parts[4].Body.find('_')));
  // A result other than 0 means that the file cannot be found: the temporary file has to go once
  // its content is in the attachment.
  EXPECT_NE(0, access((std::string(EngineTempDirectory) + parts[4].Body).c_str(), F_OK));
  const mimetest::PythonReading reading = ReadMessage(AssembleNoteMessage(note, "Body"), "big.eml");
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  const std::vector<std::string> lines = PartsWithPictureIds(reading);
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("0.2\timage/jpeg\t<_2_ID>\tbase64\t" + PyBytes(big), lines[3]);
}

// A picture shown at many places travels once: one part for each distinct picture, by type and
// bytes; the same bytes as a JPEG are another picture, as are other bytes of the same size.
TEST_F(MimeBuilderTest, OnePartForEachDistinctPicture) {
  // Same size as the other picture and different in a single byte, so a comparison by size or by a
  // part of the data that leaves this byte out would merge the two.
  const std::string other = PictureBytes("GIF89b", kGif.size());
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("Pictures:");
  for (int i = 0; i < 5; ++i) AddPicture(r, kGif, 1);
  AddPicture(r, other, 1);
  AddPicture(r, kGif, 2);
  AddPicture(r, other, 1);
  r.Par();
  Open(r);
  Convert("Body", "Overwrite=Yes");
  ASSERT_EQ(kRTOk, item->LastStatus);
  const mimetest::PythonReading reading = ReadMessage(AssembleNoteMessage(note, "Body"), "once.eml");
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  const std::vector<std::string> lines = PartsWithPictureIds(reading);
  // Eight graphics give three parts, in the order in which each picture first appears. The bytes
  // of the first one return as a JPEG part because the type belongs to the identity of a picture.
  EXPECT_EQ((std::vector<std::string>{
                "0\tmultipart/related\t\t\t-",
                "0.1\tmultipart/alternative\t\t\t-",
                "0.1.1\ttext/html\t\tquoted-printable\t" + PyBytes("\r\n" + std::string(kHtml, sizeof kHtml - 3)),
                "0.2\timage/gif\t<_1_ID>\tbase64\t" + PyBytes(kGif),
                "0.3\timage/gif\t<_1_ID>\tbase64\t" + PyBytes(other),
                "0.4\timage/jpeg\t<_2_ID>\tbase64\t" + PyBytes(kGif),
            }),
            lines);
  // Each part is the first graphic's of its picture; the Content-IDs stay distinct.
  std::vector<std::string> ids;
  for (const StoredPart& p : PartsOf(note, "Body")) {
    const size_t at = p.Headers.find("Content-ID: <");
    // 13 is the length of "Content-ID: <". The id is taken from the stored headers, since the
    // lines used above have the varying digits replaced and could not show that the two GIF parts
    // have different ids.
    if (at != std::string::npos) ids.push_back(p.Headers.substr(at + 13, p.Headers.find('>', at) - at - 13));
  }
  ASSERT_EQ(3u, ids.size());
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_EQ(0u, ids[0].rfind("_1_", 0));
  EXPECT_EQ(0u, ids[2].rfind("_2_", 0));
}

// A message that fails after thousands of parts takes them back in one walk over the note's items,
// not a walk per part.
TEST_F(MimeBuilderTest, AFailureAfterManyPartsIsUndoneInLinearTime) {
  constexpr int kPictures = 3000;
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("Pictures:");
  // The number in the head makes each picture distinct; equal ones would share a part and the
  // count of appends below would be wrong.
  for (int i = 0; i < kPictures; ++i) AddPicture(r, PictureBytes(("GIF89a" + std::to_string(i) + ";").c_str(), 64), 1);
  r.Par();
  Open(r);
  const std::vector<std::vector<uint8_t>> body = testsupport::InstanceValues(note, "Body");
  // Appends: "MIME_Version", "$MessageID", two prologues, the HTML part, its epilogue, the pictures;
  // the related epilogue fails.
  plat::FailNth(plat::FaultPoint::ItemAppend, 6 + kPictures + 1);
  const uint64_t before = plat::ItemsExamined();
  Convert("Body", "Overwrite=Yes");
  const uint64_t examined = plat::ItemsExamined() - before;
  plat::ClearFaults();
  EXPECT_EQ(plat::kErrInjected, item->LastStatus);
  EXPECT_EQ(body, testsupport::InstanceValues(note, "Body"));
  EXPECT_FALSE(plat::ItemIsPresent(note, kNativeMimeItem));
  // The bound is 60,000 items. Taking back some 3000 parts with a walk for each would examine
  // millions.
  EXPECT_LT(examined, 20u * kPictures) << examined;
}

// Mended: a spill file that cannot be made fails the picture's part (and so the message) instead of
// sending a part that names an attachment the note does not hold.
TEST_F(MimeBuilderTest, ASpillFileThatCannotBeMadeFailsThePart) {
  // Large enough to need the spill file; a small picture would be stored in its part and never
  // touch the temporary directory.
  const std::string big = PictureBytes("GIF89a", 30000);
  testsupport::Records r;
  r.PabDef(1).PabRef(1);
  AddPicture(r, big, 1);
  r.Par();
  Open(r);
  const std::string saved = EngineTempDirectory;
  // No file can be created under this path. The directory is a global setting, so it is put back
  // straight after the conversion and before any check.
  std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s", "/proc/no-such-folder/");
  const std::vector<std::string> before = BodyAndFiles(note);
  Convert("Body", "Overwrite=Yes");
  std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s", saved.c_str());
  EXPECT_EQ(plat::kErrFileIo, item->LastStatus);
  EXPECT_EQ(kMimeBuilderError, item->ErrorNumber);
  EXPECT_TRUE(before == BodyAndFiles(note));
}

// Mended: names go into header parameters quoted and escaped, and a name that is not ASCII goes out
// in the RFC 2231 form; Python reads each back as it was.
TEST_F(MimeBuilderTest, AttachmentNamesAreEscapedOrEncoded) {
  struct Case {
    const char* Utf8;
    const char* Parameter;
  } cases[] = {
      {"plain.txt", "filename=\"plain.txt\""},
      {"say \"hi\" \\ bye.txt", "filename=\"say \\\"hi\\\" \\\\ bye.txt\""},
      {"caf\xC3\xA9 menu.txt", "filename*=utf-8''caf%C3%A9%20menu.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Utf8);
    // Names are LMBCS in the records and in the note, so the hotspot and the attachment both get
    // the converted name; the Python reader must give back the UTF-8 one.
    const std::string lmbcs = plat::Utf8ToLmbcs(c.Utf8);
    EXPECT_EQ(c.Parameter, MimeNameParameter("filename", lmbcs));
    if (note != 0) plat::NoteClose(note);
    testsupport::Records r;
    r.PabDef(1).PabRef(1);
    AddFileHotspot(r, lmbcs, lmbcs);
    r.Par();
    Open(r, [&](plat::NoteHandle n) {
      plat::AttachBytes(n, lmbcs, "x", 1, plat::kNoTime, plat::kNoTime);
    });
    Convert("Body", "Overwrite=Yes");
    ASSERT_EQ(kRTOk, item->LastStatus);
    const mimetest::PythonReading reading = ReadMessage(AssembleNoteMessage(note, "Body"), "names.eml");
    EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
    EXPECT_EQ((std::vector<std::string>{std::string("0.2\t") + c.Utf8}), reading.Of("file"));
    delete item;
  }
  // Line ends never reach a header.
  EXPECT_EQ("name=\"ab\"", MimeNameParameter("name", "a\r\nb"));
}

// A shared image resource named three times (once with an alias) gives one part named after the
// cleaned name; a ".png" resource gives a part of its own type (each "cid:" of the HTML names a part).
TEST_F(MimeBuilderTest, AnImageResourceIsSentOnceUnderItsCleanedName) {
  // Builds the data of a record that refers to an image by name: a fixed part of 30 bytes, then
  // the name. The offsets 4, 6 and 8 are those that the pre-scan rows count as 8, 10 and 12 from
  // the start of the record.
  auto reference = [](const std::string& name) {
    std::vector<uint8_t> payload(30 + name.size(), 0);
    plat::PutU16(payload.data() + 4, 3);    // named element
    plat::PutU16(payload.data() + 6, 19);   // shared image
    plat::PutU16(payload.data() + 8, static_cast<uint16_t>(name.size()));
    std::copy(name.begin(), name.end(), payload.begin() + 30);
    return payload;
  };
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("Logo:");
  // The alias behind the bar is cut off and the backslash becomes an underscore, so these three
  // references all come down to "images_logo.gif" and share one part.
  r.Record(0xFFF6, reference("images\\logo.gif|Logo")).Record(0xFFF6, reference("images\\logo.gif"));
  r.Record(0xFFF6, reference("images\\logo.gif|Other")).Record(0xFFF6, reference("chart.png")).Par();
  testsupport::Records picture;
  picture.PabDef(1).PabRef(1);
  AddPicture(picture, kGif, 1);
  Open(r, [&](plat::NoteHandle n) { testsupport::AddRichText(n, "Picture", picture.Bytes()); });
  {
    // A second item serves only to read a graphic out of the "Picture" item; the image resources
    // are made from it and must be in the database before the conversion looks for them.
    TavloRTItem* source = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, source->ConnectBackend(note, "Picture", 0));
    RTStatus st = kRTOk;
    CDRecordList_Info* list = LoadCDRecordList(source, 0, nullptr, 0, 0, 0, nullptr, &st);
    ASSERT_NE(nullptr, list);
    const CDRecordNode* graphic = NextCDRecord(list, nullptr);
    while (graphic != nullptr && graphic->Signature != 0x0099) graphic = NextCDRecord(list, graphic);
    ASSERT_NE(nullptr, graphic);
    // Both resources get the same GIF graphic. The second part is expected as image/png all the
    // same, so the type follows the name of the resource and not its bytes.
    ASSERT_EQ(kRTOk, CreateImageResourceNote("images\\logo.gif", graphic, db->Handle(), false));
    ASSERT_EQ(kRTOk, CreateImageResourceNote("chart.png", graphic, db->Handle(), false));
    FreeCDRecordList(session.get(), list);
    delete list;
    delete source;
  }
  Convert("Body", "Overwrite=Yes");
  ASSERT_EQ(kRTOk, item->LastStatus);
  const mimetest::PythonReading reading = ReadMessage(AssembleNoteMessage(note, "Body"), "resource.eml");
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  const std::vector<std::string> parts = reading.Of("part");
  ASSERT_EQ(5u, parts.size()) << ::testing::PrintToString(parts);
  EXPECT_EQ("0.2\timage/gif\t<images_logo.gif>\tbase64\t" + PyBytes(kGif), parts[3]);
  EXPECT_EQ("0.3\timage/png\t<chart.png>\tbase64\t" + PyBytes(kGif), parts[4]);
  EXPECT_EQ((std::vector<std::string>{"0.2\timages_logo.gif", "0.3\tchart.png"}), reading.Of("file"));
}

// The built-in icons the HTML reports are sent once each, in the image pass's order.
TEST_F(MimeBuilderTest, IconsTheHtmlUsedAreSentOnce) {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("Sections");
  // Section bars and links each occur twice, so that sending an icon per occurrence would show up
  // as extra parts.
  r.Record(0xFFAC, std::vector<uint8_t>(16, 0)).Par().PabRef(1).Text("x");
  r.Record(0xFFAC, std::vector<uint8_t>(16, 0));
  r.TableLabel("Monday");
  r.Record(0xFF91, std::vector<uint8_t>(40, 0)).Record(0xFF91, std::vector<uint8_t>(40, 0)).Par();
  Open(r);
  g_fake.Twisty = 1;
  g_fake.Tab = 1;
  g_fake.LinkIcons[0] = 1;
  g_fake.LinkIcons[3] = 1;
  Convert("Body", "Overwrite=Yes");
  ASSERT_EQ(kRTOk, item->LastStatus);
  const mimetest::PythonReading reading = ReadMessage(AssembleNoteMessage(note, "Body"), "icons.eml");
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  const std::vector<std::string> parts = reading.Of("part");
  ASSERT_EQ(7u, parts.size());
  auto bytes = [](uint16_t icon) {
    const std::vector<uint8_t> gif = BuiltInIconBytes(icon);
    return std::string(gif.begin(), gif.end());
  };
  const std::string collapse = bytes(kIconCollapse), doclink = bytes(kIconDocLink), anchor = bytes(kIconAnchorLink);
  // Behind the three lines for related, alternative and HTML come the icons, in the order
  // collapse, tab, document link, anchor link.
  EXPECT_EQ("0.2\timage/gif\t<_a_collapse>\tbase64\t" + PyBytes(collapse), parts[3]);
  EXPECT_EQ("0.3\timage/gif\t<_a_tabletab>\tbase64\t" + PyBytes(bytes(kIconTableTab)), parts[4]);
  EXPECT_EQ("0.4\timage/gif\t<_a_doclink>\tbase64\t" + PyBytes(doclink), parts[5]);
  EXPECT_EQ("0.5\timage/gif\t<_an_anchorlink>\tbase64\t" + PyBytes(anchor), parts[6]);
  // Without a report from the HTML no icon goes out: not the tab icon of a tab the HTML does not draw
  // either (it went out for every labelled table before).
  g_fake = FakeGeneration();
  Convert("Body", "Overwrite=Yes");
  ASSERT_EQ(kRTOk, item->LastStatus);
  EXPECT_EQ(3u, ReadMessage(AssembleNoteMessage(note, "Body"), "noicons.eml").Of("part").size());
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST_F(MimeBuilderTest, SaveRules) {
  struct Case {
    const char* Name;
    int Mode;
    const char* Options;
    bool Saved;
  } cases[] = {
      {"HTML mode, no ForceSave", 1, "", false},
      {"HTML mode, ForceSave=No", 1, "ForceSave=No", false},
      {"HTML mode, ForceSave=yes", 1, "ForceSave=yes", true},
      {"other mode", 0, "", true},
      {"other mode, OverrideSave=YES", 0, "OverrideSave=YES", false},
      {"other mode, OverrideSave=No", 0, "OverrideSave=No", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (note != 0) plat::NoteClose(note);
    Open(PlainBody());
    const std::string options = std::string("Overwrite=Yes ") + c.Options;
    item->SaveAsMimeInternal("Body", "", nullptr, "HTML", options.c_str(), 0, "", 0, nullptr, nullptr, c.Mode, 0,
                             nullptr, nullptr);
    EXPECT_EQ(kRTOk, item->LastStatus);
    // The stamp is looked for through a second handle, because the open note has it in each of
    // these cases, whether saved or not.
    const plat::NoteHandle stored = db->Open(noteId);
    EXPECT_EQ(c.Saved, plat::ItemIsPresent(stored, kNativeMimeItem));
    plat::NoteClose(stored);
    delete item;
  }
}

TEST_F(MimeBuilderTest, AttachedFileModeMakesTheAttachmentTheBody) {
  Open(PlainBody(), [](plat::NoteHandle n) { testsupport::AddAttachment(n, "report.pdf", "%PDF"); });
  // The named attachment becomes the only part, so nothing is rendered. The header goes out as the
  // caller gave it, without the transfer encoding that is added for an HTML part.
  item->SaveAsMimeInternal("MimeBody", "Content-Type: application/pdf", nullptr, "HTML",
                           "UseAttachedFile=report.pdf OverrideSave=YES", 0, "", 0, nullptr, nullptr, 0, 0, nullptr,
                           nullptr);
  EXPECT_EQ(kRTOk, item->LastStatus);
  EXPECT_TRUE(g_fake.Formats.empty());
  const std::vector<StoredPart> parts = PartsOf(note, "MimeBody");
  ASSERT_EQ(1u, parts.size());
  EXPECT_EQ(0x6u, parts[0].Flags);
  EXPECT_EQ("Content-Type: application/pdf\r\n\r\n", parts[0].Headers);
  EXPECT_EQ("report.pdf", parts[0].Body);
  EXPECT_EQ("1", ItemText(note, kNativeMimeItem));
}

TEST_F(MimeBuilderTest, FailedForcedSaveIsToldAndRecorded) {
  Open(PlainBody());
  testsupport::LogCapture log;
  testsupport::MessageCapture messages;
  // The conversion itself succeeds here and only the save fails, yet the item has to report the
  // error, one message has to be shown and a line has to be written to the log.
  plat::FailNth(plat::FaultPoint::NoteUpdate, 1);
  Convert("Body", "Overwrite=Yes ForceSave=YES");
  EXPECT_EQ(plat::kErrInjected, item->LastStatus);
  EXPECT_EQ(kMimeBuilderError, item->ErrorNumber);
  char text[kStatusTextMax];
  LoadStatusText(plat::kErrInjected, text, sizeof text);
  EXPECT_EQ((std::vector<std::string>{text}), messages.Messages());
  bool logged = false;
  for (const std::string& line : log.Lines()) logged |= line == std::string("Error: ") + text;
  EXPECT_TRUE(logged) << ::testing::PrintToString(log.Lines());
}

TEST(MimeTrackTest, TextByOptionsAndUser) {
  testsupport::ResetPlatform();
  plat::ResetDirectory();
  LSXLsiSession session;  // fills the generator text
  const std::string gen = GeneratorText;
  struct Case {
    const char* User;
    const char* Options;
    std::string Text;
  } cases[] = {
      {"", "MimeTrack='Itemized by hand'", "Itemized by hand"},
      {"Ann Lee/Acme", "MimeTrack=", ""},
      {"", "", "Itemized by " + gen},
      {"CN=Ann Lee/O=Acme", "", "Itemized by " + gen + " on Ann Lee/Acme"},
      {"Ann Lee/Sales/Acme", "ProcName=router", "Itemized by " + gen + " in 'router' on Ann Lee/Sales/Acme"},
      {"Ann Lee/Acme", "ProcName=", "Itemized by " + gen + " on Ann Lee/Acme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options);
    plat::SetCurrentUserName(c.User);
    char out[512];
    EXPECT_EQ(c.Text.size(), BuildMimeTrackText(c.Options, out, sizeof out));
    EXPECT_EQ(c.Text, out);
  }
  // The result is cut to the buffer with room for the terminating zero, and the length returned is
  // that of the cut text: 7 for a buffer of 8.
  char small[8];
  EXPECT_EQ(7u, BuildMimeTrackText("MimeTrack=abcdefghij", small, sizeof small));
  EXPECT_STREQ("abcdefg", small);
  plat::ResetDirectory();
}

// ---------------------------------------------------------------------------------------------
// Containers on their own (the prologue table with pictures and attachments)

class MimeContainerTest : public MimeBuilderTest {
 protected:
  // Fills the structure that the container functions work on directly, without a conversion around
  // them. The structure only points to the buffer and the literals, so the buffer must exist
  // before its address is taken and must not be resized afterwards.
  void SetUpParts() {
    Open(PlainBody());
    buffer.assign(kMimePartBufferSize, 0);
    parts.Session = session.get();
    parts.Item = item;
    parts.Note = note;
    parts.Form = kMimeFormNote;
    parts.Target = "MimeBody";
    parts.BoundaryKey = KEY;
    parts.WriterFormat = "HTML";
    // This header goes out unchanged at this level, so the reader sees no transfer encoding here,
    // unlike in the messages of a full conversion.
    parts.HtmlHeader = kDefaultHtmlHeader;
    parts.Alternative = 1;
    parts.PartBuffer = buffer.data();
    parts.PartBufferSize = buffer.size();
  }
  std::vector<uint8_t> buffer;
  MimeBodyParts_Info parts;
};

TEST_F(MimeContainerTest, NoteProloguesNestMixedRelatedAlternative) {
  const std::string mixedHead = "Content-Type: multipart/mixed; boundary=\"=_mixed " KEY "_=\"\r\n\r\n";
  const std::string relatedHead = "Content-Type: multipart/related; boundary=\"=_related " KEY "_=\"\r\n\r\n";
  const std::string altHead = "Content-Type: multipart/alternative; boundary=\"=_alternative " KEY "_=\"\r\n\r\n";
  const std::string text = "This is a multipart message in MIME format.\r\n";
  struct Case {
    uint32_t Mixed, Related;
    std::vector<StoredPart> Prologues;
    std::vector<std::string> Reading;
  } cases[] = {
      {1,
       1,
       {{0x2, 1, "", mixedHead, text},
        {0x3, 1, "--=_mixed " KEY "_=\r\n", relatedHead, "\r\n"},
        {0x3, 1, "--=_related " KEY "_=\r\n", altHead, "\r\n"}},
       {"0\tmultipart/mixed\t\t\t-", "0.1\tmultipart/related\t\t\t-", "0.1.1\tmultipart/alternative\t\t\t-",
        "0.1.1.1\ttext/html\t\t\t" + PyBytes("\r\n<html><body><p>Hello</p></body></html>")}},
      {0,
       1,
       {{0x2, 1, "", relatedHead, text}, {0x3, 1, "--=_related " KEY "_=\r\n", altHead, "\r\n"}},
       {"0\tmultipart/related\t\t\t-", "0.1\tmultipart/alternative\t\t\t-",
        "0.1.1\ttext/html\t\t\t" + PyBytes("\r\n<html><body><p>Hello</p></body></html>")}},
      {1,
       0,
       {{0x2, 1, "", mixedHead, text}, {0x3, 1, "--=_mixed " KEY "_=\r\n", altHead, "\r\n"}},
       {"0\tmultipart/mixed\t\t\t-", "0.1\tmultipart/alternative\t\t\t-",
        "0.1.1\ttext/html\t\t\t" + PyBytes("\r\n<html><body><p>Hello</p></body></html>")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Mixed) + std::to_string(c.Related));
    if (note != 0) plat::NoteClose(note);
    SetUpParts();
    WriteMimePrologue(&parts, c.Mixed, c.Related);
    WriteHtmlPart(&parts);
    // Containers are closed from the inside out. The caller is responsible for the order and for
    // closing just those that the prologue opened.
    WriteMimeEpilogue(&parts, kMimeAlternative);
    if (c.Related) WriteMimeEpilogue(&parts, kMimeRelated);
    if (c.Mixed) WriteMimeEpilogue(&parts, kMimeMixed);
    EXPECT_EQ(kRTOk, parts.LastStatus);
    const std::vector<StoredPart> stored = PartsOf(note, "MimeBody");
    const size_t n = c.Prologues.size();
    // Behind the heads come the HTML part and the end of the alternative container, then one
    // closing part for each outer container: 3 + 2 + 1 + 1 = 7 in the first case.
    ASSERT_EQ(n + 2 + c.Related + c.Mixed, stored.size());
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c.Prologues[i].Flags, stored[i].Flags);
      EXPECT_EQ(1, stored[i].Type);
      EXPECT_EQ(c.Prologues[i].Boundary, stored[i].Boundary);
      EXPECT_EQ(c.Prologues[i].Headers, stored[i].Headers);
      EXPECT_EQ(c.Prologues[i].Body, stored[i].Body);
    }
    // Skips the heads and the HTML part, so it points to the first closing delimiter.
    size_t at = n + 1;
    EXPECT_EQ("--=_alternative " KEY "_=--\r\n", stored[at++].Boundary);
    if (c.Related) {
      EXPECT_EQ("--=_related " KEY "_=--\r\n", stored[at++].Boundary);
    }
    if (c.Mixed) {
      EXPECT_EQ("--=_mixed " KEY "_=--\r\n", stored[at++].Boundary);
    }
    for (size_t i = n + 1; i < stored.size(); ++i) {
      EXPECT_EQ(0x1u, stored[i].Flags);
      EXPECT_EQ(3, stored[i].Type);
      EXPECT_EQ("", stored[i].Headers + stored[i].Body);
    }
    const mimetest::PythonReading reading = ReadMessage(AssembleNoteMessage(note, "MimeBody"), "nest.eml");
    EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
    EXPECT_EQ(c.Reading, reading.Of("part"));
    delete item;
  }
}

TEST_F(MimeContainerTest, FileHeadsWithMixed) {
  SetUpParts();
  const std::string path = mimetest::TempPath("heads.eml");
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  // The same calls now write to a stream: lines end with a bare line feed and the header
  // parameters are folded with a tab. No part is written between head and ends, so the text shows
  // the containers alone.
  parts.Form = kMimeFormFile;
  parts.Output.File = file;
  WriteMimePrologue(&parts, 1, 1);
  WriteMimeEpilogue(&parts, kMimeAlternative);
  WriteMimeEpilogue(&parts, kMimeRelated);
  WriteMimeEpilogue(&parts, kMimeMixed);
  // Closing writes out what the stream still holds; the comparison reads the file by its path.
  std::fclose(file);
  EXPECT_EQ("Content-Type: multipart/mixed;\n\tboundary=\"=_mixed " KEY
            "_=\";\n\ttype=\"text/html\"\n\n"
            "\nThis is a multipart message in MIME format.\n\n"
            "--=_mixed " KEY
            "_=\nContent-Type: multipart/related;\n\ttype=\"multipart/alternative\";\n"
            "\tboundary=\"=_related " KEY
            "_=\"\n\n"
            "--=_related " KEY "_=\nContent-Type: multipart/alternative;\n\tboundary=\"=_alternative " KEY
            "_=\"\n\n"
            "\n--=_alternative " KEY "_=--\n\n--=_related " KEY "_=--\n\n--=_mixed " KEY "_=--\n\n",
            mimetest::ReadFile(path));
  std::remove(path.c_str());
}

// ---------------------------------------------------------------------------------------------
// File form

TEST_F(MimeBuilderTest, FileExportIsRelatedAlternativeHtml) {
  Open(PlainBody(), [](plat::NoteHandle n) { plat::ItemSetText(n, "Subject", "Greetings"); });
  const std::string path = mimetest::TempPath("export.eml");
  item->ExportToMIME(path.c_str(), "", nullptr, "HTML", "ExpFrom=ann@example.com ExpTo=bob@example.com", 0, "", 0,
                     nullptr);
  EXPECT_EQ(kRTOk, item->LastStatus);
  EXPECT_EQ(0, item->ErrorNumber);
  const std::string text = mimetest::ReadFile(path);
  // Only the end of the file is spelled out. The header fields in front of it are checked through
  // the reader, without fixing their exact text.
  const std::string tail =
      "--=_related " KEY "_=\nContent-Type: multipart/alternative;\n\tboundary=\"=_alternative " KEY
      "_=\"\n\n--=_alternative " KEY "_=\n" +
      std::string(kDefaultHtmlHeader) + "\nContent-Transfer-Encoding: quoted-printable\n\n" + kHtml +
      "\n--=_alternative " KEY "_=--\n\n--=_related " KEY "_=--\n\n";
  // Keeps the subtraction in the next check from running below zero if the file is too short.
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(tail, text.substr(text.size() - tail.size()));
  EXPECT_FALSE(plat::ItemIsPresent(note, kMimeVersionItem));  // the file form leaves the note alone

  const mimetest::PythonReading reading = mimetest::ReadWithPython(path);
  std::remove(path.c_str());
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  EXPECT_EQ((std::vector<std::string>{"0\tmultipart/related\t\t\t-", "0.1\tmultipart/alternative\t\t\t-",
                                      "0.1.1\ttext/html\t\tquoted-printable\t" + PyBytes(kHtml)}),
            reading.Of("part"));
  const std::vector<std::string> headers = reading.Of("header");
  ASSERT_GE(headers.size(), 3u);
  EXPECT_NE(headers.end(), std::find(headers.begin(), headers.end(), "From\tann@example.com"));
  EXPECT_NE(headers.end(), std::find(headers.begin(), headers.end(), "To\tbob@example.com"));
  EXPECT_EQ("Content-Type\tmultipart/related; boundary=\"=_related " KEY "_=\"; type=\"text/html\"", headers.back());
}

TEST_F(MimeBuilderTest, FileExportWithAttachmentThatTheFileDoesNotCarry) {
  Open(BodyWithAttachment());
  // The extension ".mht" leaves attachments out by default. That is why the conversion succeeds
  // although the note does not hold the object, while the same body fails with ".eml". The mixed
  // container is written all the same, because it follows from the pre-scan.
  const std::string path = mimetest::TempPath("attachment.mht");
  item->ExportToMIME(path.c_str(), "", nullptr, "HTML", "", 0, "", 0, nullptr);
  EXPECT_EQ(kRTOk, item->LastStatus);
  const mimetest::PythonReading reading = mimetest::ReadWithPython(path);
  std::remove(path.c_str());
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  EXPECT_EQ(
      (std::vector<std::string>{"0\tmultipart/mixed\t\t\t-", "0.1\tmultipart/related\t\t\t-",
                                "0.1.1\tmultipart/alternative\t\t\t-", "0.1.1.1\ttext/html\t\tquoted-printable\t" + PyBytes(kHtml)}),
      reading.Of("part"));

}

TEST_F(MimeBuilderTest, FileThatCannotBeOpenedIsTold) {
  Open(PlainBody());
  testsupport::MessageCapture messages;
  item->ExportToMIME("/nonexistent-dir/out.eml", "", nullptr, "HTML", "", 0, "", 0, nullptr);
  // This failure is told through ErrorNumber and the message, while LastStatus stays kRTOk. A
  // caller that looks only at LastStatus would take the export for done.
  EXPECT_EQ(kRTNotFound, item->ErrorNumber);
  EXPECT_EQ(kRTOk, item->LastStatus);
  EXPECT_EQ((std::vector<std::string>{"ORVEL: Export to MIME filename '/nonexistent-dir/out.eml' invalid"}),
            messages.Messages());
}

TEST_F(MimeBuilderTest, FileExportOfANativeMimeItemCopiesItsParts) {
  Open(PlainBody());
  // The item's records came from an item that is already MIME.
  RTStatus st = kRTOk;
  if (item->State->CachedRecords == nullptr)
    item->State->CachedRecords = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr, &st);
  ASSERT_NE(nullptr, item->State->CachedRecords);
  // The type of the loaded records is what sends the export down the copying path. The rich text
  // is then replaced by a real part item under the same name, from which the bytes are taken.
  item->State->CachedRecords->DataType = plat::kTypeMimePart;
  plat::ItemDelete(note, "Body");
  std::vector<uint8_t> buffer(kMimePartBufferSize);
  ASSERT_EQ(kRTOk, AppendMimePart(note, "Body", buffer.data(), buffer.size(), 0x2, 2, "",
                                  "Content-Type: text/plain\r\n\r\n", "Stored as MIME\r\n"));
  const std::string path = mimetest::TempPath("native.eml");
  item->ExportToMIME(path.c_str(), "", nullptr, "HTML", "UseMailFields=Yes", 0, "", 0, nullptr);
  EXPECT_EQ(kRTOk, item->LastStatus);
  // Nothing may be rendered: the text is copied from the stored part.
  EXPECT_TRUE(g_fake.Formats.empty());
  const mimetest::PythonReading reading = mimetest::ReadWithPython(path);
  std::remove(path.c_str());
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  // Copied with the file's own line ends.
  EXPECT_EQ((std::vector<std::string>{"0\ttext/plain\t\t\t" + PyBytes("Stored as MIME\n")}), reading.Of("part"));
}

// ---------------------------------------------------------------------------------------------
// Through the real HTML generation (when it is built)

// Quoted-printable text decoded: "=XX" is the byte, "=" at a line end a soft break.
std::string DecodeQuotedPrintable(std::string_view text) {
  // Needs well-formed input: two characters behind "=" that are not hexadecimal would throw. An
  // "=" with fewer than two characters left is dropped. A soft break is recognised with either
  // line end, so "ab=\r\ncd" gives "abcd".
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
    } else if (text.substr(i + 1, 2) == "\r\n") {
      i += 2;
    } else if (text.substr(i + 1, 1) == "\n") {
      i += 1;
    } else if (i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    }
  }
  return out;
}

// The payload a reader takes out of a part whose text is followed by a delimiter: the line end in
// front of the delimiter belongs to it.
std::string PayloadBeforeDelimiter(std::string text) {
  // Takes away one line end at most, CR and LF together or a bare LF. An empty line before the
  // delimiter therefore stays in the payload: "a\r\n\r\n" gives "a\r\n".
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.resize(text.size() - 2);
  else if (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text;
}

testsupport::Records LetterBody() {
  // Has two fonts and characters beyond ASCII, so that the real generation has something to
  // encode. The LMBCS literal below is split before the "e", which would otherwise be read as
  // another digit of the escape \xE1.
  testsupport::Records body;
  testsupport::FontId serif;
  serif.Face = 0;
  serif.Size = 12;
  testsupport::FontId bold;
  bold.Attributes = 0x01;
  body.PabDef(1).PabRef(1).Text("Dear Ann,", serif).Par();
  // "Grüße aus Köln" in LMBCS (code page 850 bytes).
  body.Text(
          "Gr\x81\xE1"
          "e aus K\x94ln",
          bold)
      .Text(" and more.")
      .Par();
  return body;
}

TEST_F(MimeBuilderTest, RealGenerationIntoTheNote) {
  Open(LetterBody());
  // Null puts the real generation back in place of the fake that SetUp installed.
  SetMimeRenderEntry(nullptr);
  // The add-in's way: one option text for the builder and the generation.
  const char* options = "Overwrite=Yes MultiPart=Yes charset=iso-8859-1 ContentTransferEncoding=quoted-printable";
  const uint16_t optionsLength = static_cast<uint16_t>(std::strlen(options));

  // What the generation makes of the item on its own.
  std::vector<char> text(kMimePartBufferSize);
  uint32_t textLength = static_cast<uint32_t>(text.size());
  char spill[kMimeSpillNameSize] = {};
  uint32_t icons[4] = {};
  uint32_t collapse = 0;
  // Run before the conversion, while "Body" is still rich text. The text it yields is the
  // reference for the stored part, so the test needs no copy of the generated HTML and checks only
  // that the builder carries it unchanged.
  const RTStatus generated =
      GenerateHTMLToMime(item->DefaultChunk, 0, 1, "HTML", options, optionsLength, text.data(), &textLength,
                         kRenderHtmlPart, spill, sizeof spill, nullptr, "Body", nullptr, nullptr, icons, &collapse);
  ASSERT_EQ(kRTOk, generated);
  const std::string html(text.data(), textLength);
  ASSERT_NE(std::string::npos, DecodeQuotedPrintable(html).find("Dear Ann,")) << html;

  // The same options go to both sides on purpose: the header is made from the builder's copy and
  // the body from the generation's, and character set and encoding have to agree.
  Convert("Body", options, "", options);
  ASSERT_EQ(kRTOk, item->LastStatus);
  ASSERT_EQ(0, item->ErrorNumber);
  const std::vector<StoredPart> parts = PartsOf(note, "Body");
  ASSERT_EQ(3u, parts.size());
  EXPECT_EQ("Content-Type: text/html; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n",
            parts[1].Headers);
  EXPECT_EQ("\r\n" + html, parts[1].Body);

  const mimetest::PythonReading reading = ReadMessage(AssembleNoteMessage(note, "Body"), "real.eml");
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  EXPECT_EQ((std::vector<std::string>{
                "0\tmultipart/alternative\t\t\t-",
                "0.1\ttext/html\t\tquoted-printable\t" +
                    PyBytes("\r\n" + PayloadBeforeDelimiter(DecodeQuotedPrintable(html))),
            }),
            reading.Of("part"));
}

TEST_F(MimeBuilderTest, RealGenerationIntoTheFile) {
  Open(LetterBody());
  SetMimeRenderEntry(nullptr);
  const std::string path = mimetest::TempPath("real-export.eml");
  const char* options = "charset=utf-8 ContentTransferEncoding=quoted-printable CharsetNum=171";
  item->ExportToMIME(path.c_str(), "", nullptr, "HTML", options, 0, options, 0, nullptr);
  ASSERT_EQ(kRTOk, item->LastStatus);
  const mimetest::PythonReading reading = mimetest::ReadWithPython(path);
  std::remove(path.c_str());
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  const std::vector<std::string> lines = reading.Of("part");
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("0\tmultipart/related\t\t\t-", lines[0]);
  EXPECT_EQ("0.1\tmultipart/alternative\t\t\t-", lines[1]);
  // Only the beginning of the line and a phrase are checked, which leaves the markup around the
  // text open.
  EXPECT_EQ(0u, lines[2].find("0.1.1\ttext/html\t\tquoted-printable\tb'")) << lines[2];
  EXPECT_NE(std::string::npos, lines[2].find("Dear Ann,")) << lines[2];
}

}  // namespace

namespace encodings {

// A body whose text a reader mangles when the transfer encoding is not the one applied: "=" with
// two hexadecimal digits behind it, and characters beyond ASCII.
testsupport::Records EqualsBody() {
  testsupport::Records body;
  // Each mistake shows in the words: text sent raw under a quoted-printable header would be read
  // as "TotalO and a= b", and text encoded twice would come back with extra codes.
  body.PabDef(1).PabRef(1).Text("Total=4F and a=3D b").Par();
  body.PabRef(1).Text(plat::Utf8ToLmbcs("Grüße aus Köln")).Par();
  return body;
}

// The words the reader got from the HTML part, and the part's transfer encoding.
struct HtmlReading {
  std::string Words;
  std::string Encoding;
  std::string Lines;
};

HtmlReading HtmlOf(const mimetest::PythonReading& reading) {
  HtmlReading r;
  // If there are several lines of this kind, the last one counts. The path in front of the first
  // tab is cut off.
  for (const std::string& line : reading.Of("words")) r.Words = line.substr(line.find('\t') + 1);
  for (const std::string& line : reading.Of("part")) {
    if (line.find("\ttext/html\t") == std::string::npos) continue;
    // PATH, TYPE, CONTENT-ID, ENCODING, PAYLOAD
    size_t at = 0;
    // Each step moves behind the next tab, so three steps skip path, type and Content-ID and stop
    // at the encoding.
    for (int field = 0; field < 3; ++field) at = line.find('\t', at) + 1;
    r.Encoding = line.substr(at, line.find('\t', at) - at);
  }
  if (!reading.Of("lines").empty()) r.Lines = reading.Of("lines")[0].substr(0, reading.Of("lines")[0].find('\t'));
  return r;
}

}  // namespace encodings

// Every character set, with and without the generation's transfer option, in the note and the file
// form: the header's Content-Transfer-Encoding and the body agree, so the reader gets the text back
// exactly, in one line-end convention.
TEST_F(MimeBuilderTest, TheBodyIsEncodedAsItsHeaderSaysWhateverTheOptions) {
  SetMimeRenderEntry(nullptr);
  const char* const expected = "Total=4F and a=3D b Grüße aus Köln";
  for (const char* charset : {"", "charset=us-ascii", "charset=iso-8859-1", "charset=utf-8"}) {
    for (const char* transfer : {"", "ContentTransferEncoding=quoted-printable"}) {
      for (const bool toFile : {false, true}) {
        // The builder gets the character set and the transfer option, the generation only the
        // transfer option. Four character sets, two transfer settings and two forms make 16 runs.
        const std::string options = std::string(charset) + " " + transfer + " Overwrite=Yes";
        SCOPED_TRACE(options + (toFile ? " file" : " note"));
        if (note != 0) plat::NoteClose(note);
        Open(encodings::EqualsBody());
        mimetest::PythonReading reading;
        if (toFile) {
          const std::string path = mimetest::TempPath("encodings.eml");
          item->ExportToMIME(path.c_str(), "", nullptr, "HTML", options.c_str(), 0, transfer, 0, nullptr);
          reading = mimetest::ReadWithPython(path);
          std::remove(path.c_str());
        } else {
          Convert("Body", options.c_str(), "", transfer);
          reading = ReadMessage(AssembleNoteMessage(note, "Body"), "encodings.eml");
        }
        ASSERT_EQ(kRTOk, item->LastStatus);
        EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
        const encodings::HtmlReading html = encodings::HtmlOf(reading);
        // Expected in each run, including those without a transfer option: the default is
        // quoted-printable, and the generation has to be made to write it even if its own options
        // do not ask for it.
        EXPECT_EQ("quoted-printable", html.Encoding);
        EXPECT_EQ(expected, html.Words);
        // The file form uses bare line feeds and the note form CR and LF; a mixture would give
        // another name here.
        EXPECT_EQ(toFile ? "LF" : "CRLF", html.Lines);
      }
    }
  }
}

// A caller's header decides the encoding: "7bit" sends the text as generated, its lines ended only
// before blanks of the text; an encoding the generation cannot write fails the conversion.
TEST_F(MimeBuilderTest, TheCallersHeaderDecidesTheEncoding) {
  SetMimeRenderEntry(nullptr);
  Open(encodings::EqualsBody());
  const std::string path = mimetest::TempPath("sevenbit.eml");
  // The header asks for 7bit while the options of the generation ask for quoted-printable. The
  // header has to win, since the recipient decodes by it.
  item->ExportToMIME(path.c_str(), "Content-Type: text/html; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: 7bit",
                     nullptr, "HTML", "", 0, "ContentTransferEncoding=quoted-printable", 0, nullptr);
  ASSERT_EQ(kRTOk, item->LastStatus);
  const std::string text = mimetest::ReadFile(path);
  // Not encoded: the "=" stand as they are, and lines end only where a blank was.
  EXPECT_NE(std::string::npos, text.find("Total=4F and\n a=3D b")) << text;
  EXPECT_EQ(std::string::npos, text.find('\r')) << text;
  const mimetest::PythonReading reading = mimetest::ReadWithPython(path);
  std::remove(path.c_str());
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);
  const encodings::HtmlReading html = encodings::HtmlOf(reading);
  EXPECT_EQ("7bit", html.Encoding);
  EXPECT_EQ("Total=4F and a=3D b Grüße aus Köln", html.Words);

  const std::string refused = mimetest::TempPath("base64.eml");
  item->ExportToMIME(refused.c_str(), "Content-Type: text/html\nContent-Transfer-Encoding: base64", nullptr, "HTML",
                     "", 0, "", 0, nullptr);
  EXPECT_EQ(kRTBadArgument, item->LastStatus);
  EXPECT_EQ(kMimeBuilderError, item->ErrorNumber);
  // The export may have created the file before it failed, so it is removed here; if there is
  // none, the call has no effect.
  std::remove(refused.c_str());
}

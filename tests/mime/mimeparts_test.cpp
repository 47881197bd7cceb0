/*
 * Checks the byte layout of MIME part items and of the two items that go with them, "MIME_Version"
 * and "$MessageID". Expected values are put together by hand from little-endian fields, so the
 * builders are not tested against themselves. Parts are appended to a temporary note, compared as
 * raw item values, then read back through WalkMimeParts, whose callback copies each part into a
 * Collected. Other tests feed values with wrong lengths, buffers one byte too small and an
 * injected append failure, and check both the status and what was left behind.
 */
#include "mime/mimeparts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/faults.h"
#include "platform/notesdb.h"
#include "platform/ods.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr std::string_view kKey = "0123456789ABCDEF";

// Shifts out the low byte first, so the result does not depend on the byte order of the machine:
// 25 gives 19 00 in hex.
Bytes Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
void Put(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// Adds the characters alone, with no terminator, as the item values hold none between their texts.
void Put(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }

// The item value a part must have, written out field by field.
Bytes ExpectedValue(uint32_t flags, uint8_t type, std::string_view boundary, std::string_view headers,
                    std::string_view body) {
  // The type word comes first and is not part of the descriptor. The 20 descriptor bytes follow,
  // then boundary, headers and body without separators, so a value is 22 bytes plus its texts.
  Bytes v = Le16(25);
  Put(v, Le16(2));
  Put(v, Le32(flags));
  v.push_back(type);
  v.push_back(0);
  // ByteCount covers the three texts and not the descriptor. For texts of 5, 8 and 4 bytes it is
  // 17, and the whole value has 39 bytes. The body's length is not stored; it is what remains
  // after the other two.
  Put(v, Le16(static_cast<uint16_t>(boundary.size() + headers.size() + body.size())));
  Put(v, Le16(static_cast<uint16_t>(boundary.size())));
  Put(v, Le16(static_cast<uint16_t>(headers.size())));
  // Reserved2 and Reserved3, two and four bytes, are stored as zero.
  Put(v, Bytes(6, 0));
  Put(v, boundary);
  Put(v, headers);
  Put(v, body);
  return v;
}

class MimePartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    db = std::make_unique<testsupport::NotesDb>("mime/parts.nsf");
    // The Subject item is there for a later test, which needs an item that exists but is not an
    // RFC 822 one.
    noteId = db->AddDocument([](plat::NoteHandle n) { testsupport::AddText(n, "Subject", "Hello"); });
    note = db->Open(noteId);
    ASSERT_NE(0u, note);
    buffer.assign(kMimePartBufferSize, 0);
  }
  void TearDown() override {
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }
  RTStatus Append(uint32_t flags, uint8_t type, std::string_view boundary, std::string_view headers,
                  std::string_view body, std::string_view name = "Body") {
    return AppendMimePart(note, name, buffer.data(), buffer.size(), flags, type, boundary, headers, body);
  }
  // Counts the items of that name by walking them. The loop ends at the first status other than
  // kOK, whatever its reason.
  size_t Instances(std::string_view name) const {
    size_t n = 0;
    plat::ItemInfo info{};
    for (plat::Status st = plat::ItemInfoFirst(note, name, &info); st == plat::kOK;
         st = plat::ItemInfoNext(note, info.Item, name, &info))
      ++n;
    return n;
  }

  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteId noteId = 0;
  plat::NoteHandle note = 0;
  std::vector<uint8_t> buffer;
};

// ---------------------------------------------------------------------------------------------
// The descriptor

TEST(MimePartDescTest, TwentyBytesLittleEndianFieldByField) {
  EXPECT_EQ(20u, plat::OdsLength(kOdsMimePart));
  EXPECT_EQ(14u, plat::OdsLength(kOdsRfc822Item));

  MimePartDesc_Info desc;
  // Every byte of the descriptor gets a value of its own, so swapped fields or a wrong byte order
  // cannot go unnoticed.
  desc.Version = 0x0102;
  desc.Flags = 0x0A0B0C0D;
  desc.PartType = 0x0E;
  desc.Reserved1 = 0x0F;
  desc.ByteCount = 0x1112;
  desc.BoundaryLength = 0x1314;
  desc.HeadersLength = 0x1516;
  desc.Reserved2 = 0x1718;
  desc.Reserved3 = 0x191A1B1C;
  uint8_t out[24];
  // The filler shows a write past the 20 bytes: out[20] must still be 0xEE afterwards.
  std::memset(out, 0xEE, sizeof out);
  ASSERT_TRUE(WriteMimePartDesc(desc, out, 20));
  const uint8_t expected[20] = {0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x0E, 0x0F, 0x12, 0x11,
                                0x14, 0x13, 0x16, 0x15, 0x18, 0x17, 0x1C, 0x1B, 0x1A, 0x19};
  EXPECT_EQ(0, std::memcmp(expected, out, 20));
  EXPECT_EQ(0xEE, out[20]);

  MimePartDesc_Info back{};
  ASSERT_TRUE(ReadMimePartDesc(out + 0, 20, &back));
  EXPECT_EQ(desc.Version, back.Version);
  EXPECT_EQ(desc.Flags, back.Flags);
  EXPECT_EQ(desc.PartType, back.PartType);
  EXPECT_EQ(desc.Reserved1, back.Reserved1);
  EXPECT_EQ(desc.ByteCount, back.ByteCount);
  EXPECT_EQ(desc.BoundaryLength, back.BoundaryLength);
  EXPECT_EQ(desc.HeadersLength, back.HeadersLength);
  EXPECT_EQ(desc.Reserved2, back.Reserved2);
  EXPECT_EQ(desc.Reserved3, back.Reserved3);

  // One byte less than the descriptor is refused in both directions, as is a null source.
  EXPECT_FALSE(WriteMimePartDesc(desc, out, 19));
  EXPECT_FALSE(ReadMimePartDesc(out, 19, &back));
  EXPECT_FALSE(ReadMimePartDesc(nullptr, 20, &back));
}

// ---------------------------------------------------------------------------------------------
// Part items

struct PartCase {
  // Names the case in failure messages only; it is not stored in the item.
  const char* what;
  uint32_t flags;
  uint8_t type;
  std::string boundary;
  std::string headers;
  std::string body;
};

// A mixed message with a nested alternative, in stored order. The read-back test refers to entries
// 3 and 4 by index, so new cases belong at the end or those indexes must follow. With flag 0x4, as
// in 0x7 and 0xF, the body is just a file name.
std::vector<PartCase> MessageParts() {
  // A std::string copy is needed because a string_view cannot be joined to a literal with +.
  const std::string key(kKey);
  return {
      {"outermost prologue", 0x2, 1, "",
       "Content-Type: multipart/mixed; boundary=\"=_mixed " + key + "_=\"\r\n\r\n",
       "This is a multipart message in MIME format.\r\n"},
      {"nested prologue", 0x3, 1, "--=_mixed " + key + "_=\r\n",
       "Content-Type: multipart/alternative; boundary=\"=_alternative " + key + "_=\"\r\n\r\n", "\r\n"},
      {"body part", 0x3, 2, "--=_alternative " + key + "_=\r\n",
       "Content-Type: text/html; charset=\"iso-8859-1\"\r\n\r\n", "<html><body>Hi</body></html>\r\n"},
      {"body moved into an attachment", 0x7, 2, "--=_alternative " + key + "_=\r\n",
       "Content-Type: text/html\r\n\r\n", "body.htm"},
      {"alternative epilogue", 0x1, 3, "--=_alternative " + key + "_=--\r\n", "", ""},
      {"attachment part", 0xF, 2, "--=_mixed " + key + "_=\r\n",
       "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n", "report.pdf"},
      {"mixed epilogue", 0x1, 3, "--=_mixed " + key + "_=--\r\n", "", ""},
  };
}

// What the walk delivered, in order. The four vectors grow together, so one index means the same
// part in each.
struct Collected {
  std::vector<MimePartDesc_Info> descs;
  std::vector<std::string> boundaries, headers, bodies;
};

// The walk's callback; context is the Collected to fill. The layout's offsets count from the
// descriptor, where part points, and not from the type word before it. The texts are copied with
// their lengths, since no terminator follows them.
RTStatus Collect(const MimePartDesc_Info& desc, const uint8_t* part, const MimePartLayout_Info& layout, void* context) {
  auto* c = static_cast<Collected*>(context);
  const char* text = reinterpret_cast<const char*>(part);
  c->descs.push_back(desc);
  c->boundaries.emplace_back(text + layout.BoundaryOffset, layout.BoundaryLength);
  c->headers.emplace_back(text + layout.HeadersOffset, layout.HeadersLength);
  c->bodies.emplace_back(text + layout.BodyOffset, layout.BodyLength);
  return kRTOk;
}

TEST_F(MimePartsTest, PartsAreWrittenAndReadBackByteForByte) {
  const auto parts = MessageParts();
  for (const auto& p : parts) ASSERT_EQ(kRTOk, Append(p.flags, p.type, p.boundary, p.headers, p.body)) << p.what;

  plat::ItemInfo info{};
  ASSERT_EQ(plat::kOK, plat::ItemInfoFirst(note, "Body", &info));
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto& p = parts[i];
    SCOPED_TRACE(p.what);
    EXPECT_EQ(ExpectedValue(p.flags, p.type, p.boundary, p.headers, p.body),
              testsupport::ItemValue(note, "Body", static_cast<int>(i)));
    EXPECT_EQ(plat::kTypeMimePart, info.DataType);
    EXPECT_EQ(0x3, info.Flags);
    // Steps to the next instance only after the current one was checked. After the last part the
    // status must be kErrNoSuchItem, which proves that no extra instance was written.
    const plat::Status next = plat::ItemInfoNext(note, info.Item, "Body", &info);
    EXPECT_EQ(i + 1 < parts.size() ? plat::kOK : plat::kErrNoSuchItem, next);
  }

  Collected c;
  // The lower-case name shows that the walk finds the item whatever the letter case.
  ASSERT_EQ(kRTOk, WalkMimeParts(note, "body", Collect, &c));
  ASSERT_EQ(parts.size(), c.descs.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto& p = parts[i];
    SCOPED_TRACE(p.what);
    EXPECT_EQ(2, c.descs[i].Version);
    EXPECT_EQ(p.flags, c.descs[i].Flags);
    EXPECT_EQ(p.type, c.descs[i].PartType);
    EXPECT_EQ(p.boundary.size() + p.headers.size() + p.body.size(), c.descs[i].ByteCount);
    EXPECT_EQ(p.boundary, c.boundaries[i]);
    EXPECT_EQ(p.headers, c.headers[i]);
    EXPECT_EQ(p.body, c.bodies[i]);
  }
  // An epilogue is its boundary alone.
  EXPECT_EQ(c.descs[4].BoundaryLength, c.descs[4].ByteCount);
  EXPECT_EQ(0, c.descs[4].HeadersLength);
  // A body moved into an attachment is only the attachment's name.
  EXPECT_EQ(kMimePartBodyInObject, c.descs[3].Flags & kMimePartBodyInObject);
  EXPECT_EQ("body.htm", c.bodies[3]);
}

TEST_F(MimePartsTest, TheValueIsBoundedByTheBufferAndTheLimit) {
  const std::string headers = "Content-Type: text/plain\r\n\r\n";
  const std::string boundary = "--b\r\n";
  // The limit covers the descriptor and the texts but not the type word. That is why the stored
  // value below measures 2 + kMimePartValueLimit. Headers and boundary take 28 and 5 bytes of it.
  const size_t room = kMimePartValueLimit - kMimePartDescSize - headers.size() - boundary.size();
  // The largest body fits exactly.
  ASSERT_EQ(kRTOk, Append(0x3, 2, boundary, headers, std::string(room, 'x')));
  EXPECT_EQ(2 + kMimePartValueLimit, testsupport::ItemValue(note, "Body").size());
  // One byte more is refused, and nothing is appended.
  EXPECT_EQ(kRTNoMemory, Append(0x3, 2, boundary, headers, std::string(room + 1, 'x')));
  EXPECT_EQ(1u, Instances("Body"));

  // A smaller part buffer: nothing is written past it.
  std::vector<uint8_t> small(40, 0xEE);
  // Starts at a value no result here has, so the 0 after the refusal must have been set by the
  // call.
  uint32_t length = 99;
  // The boundary has 18 bytes and the descriptor 20, so 38 are needed and 32 are too few. The
  // refusal must come before the first byte is written, as the untouched filler shows.
  EXPECT_EQ(kRTNoMemory, BuildMimePartValue(small.data(), 32, 0x1, 3, "--0123456789_=--\r\n", "", "", &length));
  EXPECT_EQ(0u, length);
  for (uint8_t b : small) EXPECT_EQ(0xEE, b);
  // Exactly 38 bytes are enough, and the byte behind them keeps its filler.
  EXPECT_EQ(kRTOk, BuildMimePartValue(small.data(), 38, 0x1, 3, "--0123456789_=--\r\n", "", "", &length));
  EXPECT_EQ(38u, length);
  EXPECT_EQ(0xEE, small[38]);
  EXPECT_EQ(kRTBadArgument, BuildMimePartValue(nullptr, 64, 0x1, 3, "", "", "", &length));
}

TEST_F(MimePartsTest, AFailedAppendGivesItsStatus) {
  // Makes the next item append fail. The platform's status must come back unchanged, and the retry
  // after ClearFaults shows that the buffer can be used again.
  plat::FailNth(plat::FaultPoint::ItemAppend, 1);
  EXPECT_EQ(plat::kErrInjected, Append(0x2, 2, "", "Content-Type: text/html\r\n\r\n", "x"));
  plat::ClearFaults();
  EXPECT_EQ(0u, Instances("Body"));
  EXPECT_EQ(kRTOk, Append(0x2, 2, "", "Content-Type: text/html\r\n\r\n", "x"));
}

TEST(MimePartLocateTest, MalformedValuesAreRefused) {
  const Bytes good = ExpectedValue(0x3, 2, "--b\r\n", "H: v\r\n\r\n", "body");
  MimePartDesc_Info desc;
  MimePartLayout_Info layout;
  ASSERT_EQ(kRTOk, LocateMimePart(good.data(), good.size(), &desc, &layout));
  // Each offset is the previous one plus its length: 20 + 5 = 25, 25 + 8 = 33. In the value itself
  // the texts lie two bytes further on, behind the type word.
  EXPECT_EQ(20u, layout.BoundaryOffset);
  EXPECT_EQ(5u, layout.BoundaryLength);
  EXPECT_EQ(25u, layout.HeadersOffset);
  EXPECT_EQ(8u, layout.HeadersLength);
  EXPECT_EQ(33u, layout.BodyOffset);
  EXPECT_EQ(4u, layout.BodyLength);

  // The positions count from the type word, so ByteCount is at 10 and BoundaryLength at 12. The
  // good value has 17 bytes of text: a count of 40 exceeds them, and a boundary of 20 with headers
  // of 8 makes 28. A length of 21 is one short of type word and descriptor.
  const struct {
    const char* what;
    size_t at;       // byte to change (after the copy), or SIZE_MAX for none
    uint8_t value;
    size_t length;   // bytes of the value given
  } cases[] = {
      {"rich text, not a MIME part", 0, 1, good.size()},
      {"too short for the descriptor", SIZE_MAX, 0, 21},
      {"byte count past the value", 10, 40, good.size()},
      {"boundary and headers past the byte count", 12, 20, good.size()},
      {"cut short", SIZE_MAX, 0, good.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes v = good;
    if (c.at != SIZE_MAX) v[c.at] = c.value;
    // The vector keeps its full size even in the short cases, so the refusal has to come from the
    // length that is passed.
    EXPECT_EQ(kRTBadArgument, LocateMimePart(v.data(), c.length, &desc, &layout));
  }
}

// Counts its calls through context and fails at the second, with a status the walk must hand back
// as it is.
RTStatus StopAtSecond(const MimePartDesc_Info&, const uint8_t*, const MimePartLayout_Info&, void* context) {
  return ++*static_cast<int*>(context) == 2 ? 4242 : kRTOk;
}

TEST_F(MimePartsTest, TheWalkStopsAtTheFirstFailure) {
  Collected c;
  // With no instance at all the walk reports the missing item and never calls back.
  EXPECT_EQ(plat::kErrNoSuchItem, WalkMimeParts(note, "Body", Collect, &c));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(kRTOk, Append(0x3, 2, "--b\r\n", "", "x"));
  int calls = 0;
  EXPECT_EQ(4242, WalkMimeParts(note, "Body", StopAtSecond, &calls));
  EXPECT_EQ(2, calls);

  // A malformed instance stops the walk with a clear status.
  ASSERT_EQ(plat::kOK, testsupport::AddRaw(note, "Body", plat::kTypeMimePart, {2, 0, 0}));
  // Three bytes cannot hold a descriptor. The three good parts before it are still delivered, so a
  // caller that gets an error may already have handled some parts.
  c = Collected{};
  EXPECT_EQ(kRTBadArgument, WalkMimeParts(note, "Body", Collect, &c));
  EXPECT_EQ(3u, c.descs.size());
}

// ---------------------------------------------------------------------------------------------
// "MIME_Version" and "$MessageID"

TEST_F(MimePartsTest, MimeVersionIsRenewedNotAdded) {
  uint8_t value[kMimeVersionValueSize];
  ASSERT_EQ(36u, BuildMimeVersionValue(value, sizeof value));
  // The last three lengths split the header line: 12 for the name, 2 for the colon and space, 5
  // for "1.0" with its CR LF. The 3 before them is the native text's length. With 14 descriptor
  // bytes, 3 of native text and 19 of header line, the value has 36.
  Bytes expected = {14, 0, 0x0A, 0, 0, 0, 3, 0, 12, 0, 2, 0, 5, 0};
  Put(expected, "1.0MIME-Version: 1.0\r\n");
  EXPECT_EQ(expected, Bytes(value, value + sizeof value));
  EXPECT_EQ(0u, BuildMimeVersionValue(value, 35));

  // Two older items of the wrong type are put in place; the renewal must remove both and leave one
  // new item. The second round does the same to the item the first one wrote.
  ASSERT_EQ(plat::kOK, testsupport::AddText(note, "MIME_Version", "old"));
  ASSERT_EQ(plat::kOK, testsupport::AddText(note, "MIME_Version", "older"));
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(kRTOk, RenewMimeVersionItem(note));
    EXPECT_EQ(1u, Instances("MIME_Version"));
    plat::ItemInfo info{};
    ASSERT_EQ(plat::kOK, plat::ItemInfoFirst(note, "MIME_Version", &info));
    EXPECT_EQ(0x0502, info.DataType);
    EXPECT_EQ(plat::kItemSummary, info.Flags);
    // ItemValue gives the type word in front, which the builder leaves out.
    Bytes withType = Le16(0x0502);
    Put(withType, expected);
    EXPECT_EQ(withType, testsupport::ItemValue(note, "MIME_Version"));
  }
  char text[8];
  size_t length = 0;
  ASSERT_EQ(kRTOk, GetRfc822NativeText(note, "MIME_Version", text, sizeof text, &length));
  EXPECT_STREQ("1.0", text);
  EXPECT_EQ(3u, length);
  // Three bytes hold "1.0" but not its terminator, so the call fails and leaves an empty string
  // rather than a cut one.
  EXPECT_EQ(plat::kErrBufferTooSmall, GetRfc822NativeText(note, "MIME_Version", text, 3, &length));
  EXPECT_STREQ("", text);
  EXPECT_EQ(plat::kErrNoSuchItem, GetRfc822NativeText(note, "Missing", text, sizeof text));
  EXPECT_EQ(kRTBadArgument, GetRfc822NativeText(note, "Subject", text, sizeof text));
  // The host does not read RFC 822 items as text: the native value is taken from the descriptor.
  EXPECT_EQ(plat::kErrNotSupported, plat::ItemToText(note, "MIME_Version", ',', text, sizeof text, nullptr));
}

TEST_F(MimePartsTest, Rfc822TextNeverReadsPastTheValue) {
  // The native length says 200; the value holds 3 bytes of text.
  Bytes value = {14, 0, 0x0A, 0, 0, 0, 200, 0, 12, 0, 2, 0, 5, 0, '1', '.', '0'};
  ASSERT_EQ(plat::kOK, testsupport::AddRaw(note, "Odd", kTypeRfc822Text, value));
  // Three bytes are fewer than the 14 of the descriptor, so not even the lengths can be read.
  ASSERT_EQ(plat::kOK, testsupport::AddRaw(note, "Short", kTypeRfc822Text, {14, 0, 0}));
  // The old content shows that a refusal empties the buffer. With 256 bytes there would be room
  // for the claimed 200, so only the value's real length can cause the refusal.
  char text[256] = "junk";
  EXPECT_EQ(kRTBadArgument, GetRfc822NativeText(note, "Odd", text, sizeof text));
  EXPECT_STREQ("", text);
  EXPECT_EQ(kRTBadArgument, GetRfc822NativeText(note, "Short", text, sizeof text));
}

TEST(MessageIdTest, FormatsTheUniversalIdInUpperCase) {
  plat::UniversalNoteId unid{};
  // Low words are at index 0 and high words at index 1, but the id prints the high one first. Each
  // is padded to eight digits, so 0x0A becomes 0000000A.
  unid.File[0] = 0x0000000A;       // file low
  unid.File[1] = 0xabcdef01;       // file high
  unid.Note.Innards[0] = 0x1234;   // note low
  unid.Note.Innards[1] = 0xfedcba98;
  char id[kMessageIdMax + 1];
  const std::string expected = "<OFABCDEF01.0000000A-ONFEDCBA98.00001234@tavlo.local>";
  EXPECT_EQ(expected.size(), FormatMessageId(unid, id, sizeof id));
  EXPECT_EQ(expected, id);
  // The returned length leaves out the terminator: this id has 53 characters, a buffer of 54 is
  // enough, and one of 53 gives 0 and an empty string.
  EXPECT_EQ(expected.size(), FormatMessageId(unid, id, expected.size() + 1));
  EXPECT_EQ(0u, FormatMessageId(unid, id, expected.size()));
  EXPECT_STREQ("", id);
}

TEST_F(MimePartsTest, MessageIdIsRenewedAndTheSameEachTime) {
  plat::OriginatorId oid{};
  ASSERT_EQ(plat::kOK, plat::NoteGetOriginatorId(note, &oid));
  char expected[kMessageIdMax + 1];
  // The id is formed from the note's own universal id and nothing else, so renewing it gives the
  // same text each time and replies to it stay valid.
  ASSERT_NE(0u, FormatMessageId(plat::UnidOf(oid), expected, sizeof expected));

  // An older id is replaced, not kept beside the new one.
  ASSERT_EQ(plat::kOK, testsupport::AddText(note, "$MessageID", "<old@host>"));
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(kRTOk, RenewMessageIdItem(note));
    EXPECT_EQ(1u, Instances("$MessageID"));
    plat::ItemInfo info{};
    ASSERT_EQ(plat::kOK, plat::ItemInfoFirst(note, "$MessageID", &info));
    EXPECT_EQ(plat::kTypeText, info.DataType);
    EXPECT_EQ(plat::kItemSummary, info.Flags);
    char text[kMessageIdMax + 1];
    ASSERT_EQ(plat::kOK, plat::ItemGetText(note, "$MessageID", text, sizeof text, nullptr));
    EXPECT_STREQ(expected, text);
  }

  // Another note has another id.
  const plat::NoteHandle other = db->Open(db->AddDocument());
  ASSERT_NE(0u, other);
  ASSERT_EQ(kRTOk, RenewMessageIdItem(other));
  char otherText[kMessageIdMax + 1];
  ASSERT_EQ(plat::kOK, plat::ItemGetText(other, "$MessageID", otherText, sizeof otherText, nullptr));
  EXPECT_STRNE(expected, otherText);
  plat::NoteClose(other);
}

}  // namespace

/*
 * Exercises Base64 encoding and decoding: plain buffers, images held in rich text records, and
 * attachments extracted piece by piece. The texts are compared with those of Reference, a separate
 * simple encoder, over the repeatable bytes of Sample. Whatever the source, the same rules hold:
 * 76 characters to a line, CR LF or LF behind every line when breaks are wanted, and an output
 * buffer that needs room for a NUL as well. Failure results differ between the calls: some return
 * the status in place of the count, the image encoder returns 0. Buffers are often filled with
 * kCanary first to show which bytes a call left alone.
 */
#include "store/base64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/rtitem.h"
#include "store/session.h"
#include "platform/faults.h"
#include "platform/notesdb.h"
#include "store/recordlist.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;
using Bytes = std::vector<uint8_t>;

// Fills output buffers before a call; any place behind the allowed capacity must still hold it
// afterwards.
constexpr char kCanary = '\x5A';

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Deterministic bytes covering every value.
Bytes Sample(size_t n) {
  Bytes b(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23 of the state, because the lowest bits of such a generator repeat after
    // very few steps. The fixed start value gives the same bytes in every run.
    b[i] = static_cast<uint8_t>((x >> 16) ^ i);
  }
  return b;
}

// An independent encoder for comparison: whole groups of three bytes, then the lines cut afterwards.
std::string Reference(const Bytes& data, bool lf, bool breaks) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < data.size(); i += 3) {
    // The last group may have just 1 or 2 bytes. Its missing bytes count as zero bits, and the
    // characters made of nothing else become "=".
    const size_t n = data.size() - i < 3 ? data.size() - i : 3;
    // For the single byte "f", 0x66, the group is 0x660000. Its first two six-bit values are 25
    // and 32, which give "Zg", and the two places without data give "==".
    uint32_t group = static_cast<uint32_t>(data[i]) << 16;
    if (n > 1) group |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (n > 2) group |= data[i + 2];
    text += alphabet[(group >> 18) & 63];
    text += alphabet[(group >> 12) & 63];
    text += n > 1 ? alphabet[(group >> 6) & 63] : '=';
    text += n > 2 ? alphabet[group & 63] : '=';
  }
  if (!breaks) return text;
  std::string lines;
  // The last line gets its line end too, full or not: 76 characters give one line and not a second
  // empty one, and no data gives no line at all.
  for (size_t i = 0; i < text.size(); i += 76) lines += text.substr(i, 76) + (lf ? "\n" : "\r\n");
  return lines;
}

std::string WithoutLineEnds(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string FileText(FILE* f) {
  // The stream was just written to, so it is flushed and rewound before the first read; C requires
  // such a step between writing and reading.
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Alphabet, vectors, lines

TEST(Base64CharValueTest, AlphabetPadAndOthers) {
  // Padding has a value of its own, -2, so that it can be told from characters outside the
  // alphabet, which give -1. Those include "-" and "_" of the URL variant, and '\x80', which is
  // negative where char is signed and must not become a negative table index.
  const struct {
    char c;
    int value;
  } cases[] = {{'A', 0},  {'Z', 25}, {'a', 26}, {'z', 51}, {'0', 52},  {'9', 61},   {'+', 62},
               {'/', 63}, {'=', -2}, {' ', -1}, {'-', -1}, {'_', -1}, {'\0', -1}, {'\x80', -1}};
  for (const auto& c : cases) EXPECT_EQ(c.value, Base64CharValue(c.c)) << static_cast<int>(c.c);
}

TEST(Base64VectorTest, Rfc4648VectorsEncodeAndDecode) {
  const struct {
    const char* data;
    const char* text;
  } cases[] = {{"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},  {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const uint16_t n = static_cast<uint16_t>(std::strlen(c.data));
    const std::string text = c.text;
    char out[64];
    // A start value that no expectation here names, so a call that forgets to set the status is
    // noticed.
    RTStatus st = 99;
    // The count covers the characters and the line end but not the NUL: "Zg==" gives 4 + 2 = 6
    // with CR LF, 5 with LF and 4 without breaks.
    EXPECT_EQ(text.size() + 2, Base64EncodeBuffer(out, sizeof out, c.data, n, 0, 1, &st));
    EXPECT_EQ(kRTOk, st);
    EXPECT_EQ(text + "\r\n", out);
    EXPECT_EQ(text.size() + 1, Base64EncodeBuffer(out, sizeof out, c.data, n, 1, 1));
    EXPECT_EQ(text + "\n", out);
    EXPECT_EQ(text.size(), Base64EncodeBuffer(out, sizeof out, c.data, n, 0, 0));
    EXPECT_EQ(text, out);

    uint8_t bytes[16] = {};
    EXPECT_EQ(n, Base64Decode(text.c_str(), bytes, sizeof bytes, static_cast<uint32_t>(text.size()), &st));
    EXPECT_EQ(kRTOk, st);
    // The comparison takes n bytes, since decoded data gets no NUL that would end it.
    EXPECT_EQ(std::string_view(c.data), std::string_view(reinterpret_cast<char*>(bytes), n));
  }
}

TEST(Base64LineTest, LineLengthsAndLineEnds) {
  // The sizes lie around full lines: 57 bytes are 19 groups of three and fill 76 characters
  // exactly. One byte more starts a line with one group and "==", and 116 bytes leave two over,
  // hence a single "=".
  const struct {
    size_t bytes;
    int lf;
    int breaks;
    std::vector<size_t> lengths;  // of the lines, without their line ends
    const char* lineEnd;
    const char* lastEndsWith;
  } cases[] = {
      {57, 0, 1, {76}, "\r\n", ""},
      {58, 0, 1, {76, 4}, "\r\n", "=="},
      {58, 1, 1, {76, 4}, "\n", "=="},
      {114, 0, 1, {76, 76}, "\r\n", ""},
      {115, 1, 1, {76, 76, 4}, "\n", "=="},
      {116, 0, 1, {76, 76, 4}, "\r\n", "="},
      {57, 0, 0, {76}, "", ""},
      {55, 0, 0, {76}, "", "=="},
      {58, 1, 0, {80}, "", "=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes lf=" << c.lf << " breaks=" << c.breaks);
    const Bytes data = Sample(c.bytes);
    char out[512];
    const uint32_t count =
        Base64EncodeBuffer(out, sizeof out, data.data(), static_cast<uint16_t>(data.size()), c.lf, c.breaks);
    const std::string text = out;
    EXPECT_EQ(text.size(), count);
    // Callers size their buffers with Base64TextLength, so it has to agree with the encoder for
    // each line end and with breaks off.
    EXPECT_EQ(Base64TextLength(c.bytes, c.lf, c.breaks), count);
    EXPECT_EQ(Reference(data, c.lf != 0, c.breaks != 0), text);
    // Cut the text at its line ends and compare the line lengths.
    std::vector<size_t> lengths;
    const std::string end = c.lineEnd;
    if (end.empty()) {
      EXPECT_EQ(std::string::npos, text.find_first_of("\r\n"));
      lengths.push_back(text.size());
    } else {
      size_t at = 0;
      while (at < text.size()) {
        const size_t next = text.find(end, at);
        // A last line without its line end would make find return npos; stopping here keeps the
        // loop from running on with a wrong position.
        ASSERT_NE(std::string::npos, next) << "every line has its line end";
        lengths.push_back(next - at);
        EXPECT_EQ(std::string::npos, text.substr(at, next - at).find_first_of("\r\n"));
        at = next + end.size();
      }
    }
    EXPECT_EQ(c.lengths, lengths);
    const std::string bare = WithoutLineEnds(text);
    EXPECT_EQ(0, bare.compare(bare.size() - std::strlen(c.lastEndsWith), std::string::npos, c.lastEndsWith));
    // For a text that should end in a single "=", the comparison above would also accept "==", so
    // the character before the last is checked too.
    if (std::strlen(c.lastEndsWith) < 2) {
      EXPECT_NE('=', bare[bare.size() - 2]);
    }
  }
}

TEST(Base64BufferTest, CapacityIsEnforcedExactly) {
  const Bytes data = Sample(100);  // 136 characters in two lines: 140 with CR LF, and the NUL
  const size_t need = Base64TextLength(data.size(), 0, 1) + 1;
  ASSERT_EQ(141u, need);
  // The eight bytes behind the needed size are really allocated, so an overrun shows up as a
  // changed canary and not as undefined behaviour.
  std::vector<char> out(need + 8, kCanary);
  RTStatus st = 99;
  EXPECT_EQ(140u, Base64EncodeBuffer(out.data(), need, data.data(), 100, 0, 1, &st));
  EXPECT_EQ(kRTOk, st);
  EXPECT_EQ(Reference(data, false, true), std::string(out.data()));
  EXPECT_EQ(kCanary, out[need]);

  std::fill(out.begin(), out.end(), kCanary);
  // One byte short, just the NUL would be missing, and still the call fails. The result is then
  // the status itself, so a caller has to look at the status before using the number as a count.
  EXPECT_EQ(kRTNoMemory, Base64EncodeBuffer(out.data(), need - 1, data.data(), 100, 0, 1, &st));
  EXPECT_EQ(kRTNoMemory, st);
  EXPECT_EQ('\0', out[0]);
  // Starts at need - 1, the first place behind the capacity passed in this time.
  for (size_t i = need - 1; i < out.size(); ++i) EXPECT_EQ(kCanary, out[i]) << i;
}

// No length, no data and no output buffer all give 1028 as the result with kRTBadArgument as the
// status. Where there is an output buffer it is made an empty string.
TEST(Base64BufferTest, AbsentDataOrLengthZeroIs1028) {
  char out[16] = "junk";
  RTStatus st = 0;
  EXPECT_EQ(1028u, Base64EncodeBuffer(out, sizeof out, "abc", 0, 0, 1, &st));
  EXPECT_EQ(kRTBadArgument, st);
  EXPECT_STREQ("", out);
  EXPECT_EQ(1028u, Base64EncodeBuffer(out, sizeof out, nullptr, 3, 0, 1));
  EXPECT_EQ(1028u, Base64EncodeBuffer(nullptr, 0, "abc", 3, 0, 1));
}

// ---------------------------------------------------------------------------------------------
// Decoding

TEST(Base64DecodeTest, SkipsBlanksLineEndsAndLeadingPadding) {
  const Bytes data = Sample(200);
  const std::string plain = Reference(data, false, false);
  // Scatters blanks, tabs and CR LF at steps of 7, 13 and 76, which do not line up with the groups
  // of four, so the decoder must skip them in the middle of a group too.
  std::string spaced;
  for (size_t i = 0; i < plain.size(); ++i) {
    spaced += plain[i];
    if (i % 7 == 3) spaced += " ";
    if (i % 76 == 75) spaced += "\r\n";
    if (i % 13 == 0) spaced += "\t";
  }
  // The fourth text starts with "-->" and has LF line ends: characters outside the alphabet are
  // skipped as well, not just blanks.
  const std::string texts[] = {plain, spaced, "==  \r\n" + plain, "-->" + Reference(data, true, true)};
  for (const std::string& text : texts) {
    // The capacity is computed from the length of the text, skipped characters included, so it may
    // be more than the result needs; the vector is cut to the count afterwards.
    Bytes out(Base64DecodedCapacity(static_cast<uint32_t>(text.size())));
    RTStatus st = 99;
    const uint32_t n = Base64Decode(text.data(), out.data(), out.size(), static_cast<uint32_t>(text.size()), &st);
    EXPECT_EQ(kRTOk, st);
    ASSERT_EQ(data.size(), n);
    out.resize(n);
    EXPECT_EQ(data, out);
  }
}

TEST(Base64DecodeTest, EndsAtTheGivenLengthAndDropsLeftoverBits) {
  uint8_t out[8] = {};
  // "Zm9vYg==" cut after "Zm9vY": the last character's bits make no whole byte.
  EXPECT_EQ(3u, Base64Decode("Zm9vYg==", out, sizeof out, 5));
  // Four characters make the three bytes of "foo". The fifth adds six bits, fewer than a byte, and
  // they are dropped without an error.
  EXPECT_EQ(0, std::memcmp(out, "foo", 3));
  // Padding is not checked: decoding goes on behind an "=".
  EXPECT_EQ(6u, Base64Decode("Zm9v=YmFy", out, sizeof out, 9));
  EXPECT_EQ(0, std::memcmp(out, "foobar", 6));
}

TEST(Base64DecodeTest, BadInputGetsAClearStatus) {
  uint8_t out[8];
  // The canary has to be set before the calls, as the test with a capacity of 3 checks that the
  // fourth byte still holds it.
  std::memset(out, kCanary, sizeof out);
  RTStatus st = 0;
  EXPECT_EQ(0u, Base64Decode(nullptr, out, sizeof out, 4, &st));
  EXPECT_EQ(kRTBadArgument, st);
  EXPECT_EQ(0u, Base64Decode("Zm9v", nullptr, 8, 4, &st));
  EXPECT_EQ(kRTBadArgument, st);
  // Four bytes do not fit in three: three are written, the fourth place is untouched.
  EXPECT_EQ(3u, Base64Decode("Zm9vYmFy", out, 3, 8, &st));
  // Unlike the encoder, decoding into too small a buffer keeps what fitted and returns the number
  // of bytes written; the status alone tells that the data is incomplete.
  EXPECT_EQ(kRTNoMemory, st);
  EXPECT_EQ(0, std::memcmp(out, "foo", 3));
  EXPECT_EQ(kCanary, static_cast<char>(out[3]));
  // Nothing of the alphabet: no bytes, no failure.
  EXPECT_EQ(0u, Base64Decode("!!==\r\n", out, sizeof out, 6, &st));
  EXPECT_EQ(kRTOk, st);
}

// ---------------------------------------------------------------------------------------------
// Images in a record list

// An image header (0x7D, 28 bytes) and the image's bytes in segment records of `piece` bytes.
Records& AddImage(Records& r, const Bytes& image, size_t piece) {
  r.Long(kSigImageHeader, Bytes(22, 0));
  for (size_t at = 0; at < image.size(); at += piece) {
    const size_t n = image.size() - at < piece ? image.size() - at : piece;
    // Records are padded to an even length. A piece of 57 bytes gives the data size 57 and the
    // segment size 58, both stored low byte first.
    const size_t segment = n + (n & 1);
    Bytes payload = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(segment),
                     static_cast<uint8_t>(segment >> 8)};
    payload.insert(payload.end(), image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + n));
    // The padding byte is not part of the data size, so it must not turn up in the encoded text.
    // Odd pieces such as 1, 3 and 57 test exactly that.
    if (n & 1) payload.push_back(0);
    r.Long(kSigImageSegment, payload);
  }
  return r;
}

// Holds the session, item, database and note that loading a record list needs, together with the
// list loaded last.
class Base64ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    session = std::make_unique<LSXLsiSession>();
    item = new TavloRTItem(session.get());
    db = std::make_unique<testsupport::NotesDb>("base64/images.nsf");
    note = db->Open(db->AddDocument());
    ASSERT_NE(0u, note);
  }
  void TearDown() override {
    // The list goes first because FreeCDRecordList still needs the session, and the note is closed
    // before its database is released.
    FreeList();
    // SetUp may have stopped before or at opening the note, and then there is nothing to close.
    if (note != 0) plat::NoteClose(note);
    db.reset();
    session.reset();
    testsupport::ResetPlatform();
  }
  // Loads the records as the item "Body" of the note and returns its nodes.
  std::vector<CDRecordNode*> Load(const Records& r) {
    // The list of an earlier Load is freed here, so nodes returned by that call must not be used
    // any more. A test may therefore call Load in a loop.
    FreeList();
    // Without this the new records would be added behind those of the previous Load under the same
    // item name.
    plat::ItemDelete(note, "Body");
    EXPECT_EQ(plat::kOK, testsupport::AddRichTextInstances(note, "Body", r));
    RTStatus st = 0;
    list = LoadCDRecordList(item, 0, nullptr, 0, 0, note, "Body", &st);
    EXPECT_EQ(kRTOk, st);
    std::vector<CDRecordNode*> nodes;
    // The nodes stay part of the list; the vector is just an index into it and frees nothing.
    for (CDRecordNode* n = NextCDRecord(list, nullptr); n != nullptr; n = NextCDRecord(list, n)) nodes.push_back(n);
    return nodes;
  }
  void FreeList() {
    if (list == nullptr) return;
    // FreeCDRecordList does not free the list structure itself, so it is deleted separately.
    // Setting the pointer to null lets TearDown call this again after a Load.
    FreeCDRecordList(session.get(), list);
    delete list;
    list = nullptr;
  }
  std::string Encode(const CDRecordNode* header, int lf, int breaks, uint32_t* count = nullptr) {
    // Exactly the announced length and the NUL: were Base64ImageLength too small, the encoder
    // would report kRTNoMemory and the status check would fail.
    std::vector<char> out(Base64ImageLength(header, lf, breaks) + 1, kCanary);
    RTStatus st = 99;
    const uint32_t n = Base64EncodeImage(out.data(), out.size(), header, nullptr, lf, breaks, &st);
    EXPECT_EQ(kRTOk, st);
    if (count != nullptr) *count = n;
    return std::string(out.data());
  }

  std::unique_ptr<LSXLsiSession> session;
  TavloRTItem* item = nullptr;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  CDRecordList_Info* list = nullptr;
};

TEST_F(Base64ImageTest, SegmentsOfAnySizeEncodeAsOneText) {
  const Bytes image = Sample(5000);
  // Segments of 1 and 2 bytes are smaller than a group of three, so groups are put together across
  // records. 57 bytes make just one line, and 4096 splits the image into 4096 and 904 bytes.
  for (size_t piece : {1u, 2u, 3u, 57u, 4096u}) {
    SCOPED_TRACE(testing::Message() << "segments of " << piece);
    Records r;
    r.Text("before");
    AddImage(r, image, piece).Par();
    const auto nodes = Load(r);
    // The header is the second node, behind the "before" text, so encoding starts from the given
    // node and not from the head of the list.
    ASSERT_EQ(kSigImageHeader, nodes[1]->Signature);
    for (int lf : {0, 1}) {
      for (int breaks : {0, 1}) {
        uint32_t count = 0;
        const std::string text = Encode(nodes[1], lf, breaks, &count);
        EXPECT_EQ(Reference(image, lf != 0, breaks != 0), text);
        EXPECT_EQ(text.size(), count);
        EXPECT_EQ(count, Base64ImageLength(nodes[1], lf, breaks));
      }
    }
  }
}

TEST_F(Base64ImageTest, ARecordOfAnotherKindEndsTheImage) {
  const Bytes image = Sample(30);
  Records r;
  AddImage(r, image, 10);  // header and three segments
  // The segment behind the text would be valid by itself, but the text record has already ended
  // the image, so its "zz" must not appear.
  r.Text("x").Long(kSigImageSegment, {2, 0, 2, 0, 'z', 'z'});
  const auto nodes = Load(r);
  // One header, three segments of 10 bytes, the text and the stray segment.
  ASSERT_EQ(6u, nodes.size());
  EXPECT_EQ(Reference(image, false, true), Encode(nodes[0], 0, 1));
  EXPECT_EQ(Reference(image, true, false).size(), Base64ImageLength(nodes[0], 1, 0));
}

TEST_F(Base64ImageTest, NotAnImageGivesZero) {
  Records r;
  r.Long(kSigImageHeader, Bytes(22, 0)).Text("no segment");
  AddImage(r, Sample(5), 5);
  const auto nodes = Load(r);
  char out[64] = "junk";
  RTStatus st = 0;
  // In order: a header followed by a text and no segment, a text, a segment without going through
  // its header, and no node. The cast gives the list a common type, as a bare nullptr would not.
  for (const CDRecordNode* node : {nodes[0], nodes[1], nodes[3], static_cast<CDRecordNode*>(nullptr)}) {
    EXPECT_EQ(0u, Base64ImageLength(node, 0, 1));
    EXPECT_EQ(0u, Base64EncodeImage(out, sizeof out, node, nullptr, 0, 1, &st));
    EXPECT_EQ(kRTBadArgument, st);
    EXPECT_STREQ("", out);
  }
  // Shows that the list does hold a valid image, so the zeros above come from the choice of node.
  EXPECT_EQ(9u, Base64ImageLength(nodes[2], 1, 1));  // 5 bytes: 8 characters and LF
}

TEST_F(Base64ImageTest, ABufferTooSmallStaysEmptyAndUntouchedBehind) {
  const Bytes image = Sample(200);
  Records r;
  const auto nodes = Load(AddImage(r, image, 64));
  const size_t need = Base64ImageLength(nodes[0], 0, 1) + 1;
  std::vector<char> out(need + 8, kCanary);
  RTStatus st = 0;
  // Here the result is 0 and the status tells why, whereas Base64EncodeBuffer returns kRTNoMemory
  // as its result in the same case.
  EXPECT_EQ(0u, Base64EncodeImage(out.data(), need - 1, nodes[0], nullptr, 0, 1, &st));
  EXPECT_EQ(kRTNoMemory, st);
  EXPECT_EQ('\0', out[0]);
  for (size_t i = need - 1; i < out.size(); ++i) EXPECT_EQ(kCanary, out[i]) << i;
  // One byte more is enough, so the check is exact and no spare room is asked for.
  EXPECT_EQ(need - 1, Base64EncodeImage(out.data(), need, nodes[0], nullptr, 0, 1, &st));
  EXPECT_EQ(kRTOk, st);
}

TEST_F(Base64ImageTest, IntoAFileTheCountLeavesOutLineEnds) {
  const Bytes image = Sample(1000);
  Records r;
  const auto nodes = Load(AddImage(r, image, 300));
  for (int lf : {0, 1}) {
    FILE* f = std::tmpfile();
    ASSERT_NE(nullptr, f);
    RTStatus st = 99;
    // With a file given, no buffer is needed. The count then leaves out the line ends, though they
    // are written; into a buffer they are counted.
    const uint32_t count = Base64EncodeImage(nullptr, 0, nodes[0], f, lf, 1, &st);
    EXPECT_EQ(kRTOk, st);
    const std::string text = FileText(f);
    std::fclose(f);
    EXPECT_EQ(Reference(image, lf != 0, true), text);
    EXPECT_EQ(WithoutLineEnds(text).size(), count);
  }
}

TEST_F(Base64ImageTest, ASegmentNeverReadsPastItsRecord) {
  // The data size says 200, the record carries 4 bytes.
  Records r;
  // The bytes taken from a segment are limited by the record's real length, not by the data size
  // it states: of 200 claimed bytes the four present ones are encoded, as "YWJjZA==".
  r.Long(kSigImageHeader, Bytes(22, 0)).Long(kSigImageSegment, {200, 0, 200, 0, 'a', 'b', 'c', 'd'});
  const auto nodes = Load(r);
  EXPECT_EQ("YWJjZA==\r\n", Encode(nodes[0], 0, 1));

  const CDRecordNode* node = nodes[1];
  // Position 0 means that nothing of this segment has been read yet. The call sets it to the
  // offset of the first data byte, which is the one it returns.
  uint32_t position = 0;
  EXPECT_EQ('a', NextImageByte(&node, &position));
  EXPECT_EQ(kImageSegmentDataAt, position);
  position = kImageSegmentDataAt + 4;
  // No data is left and no segment follows. The returned 0 could be an image byte as well, so the
  // node set to null is what marks the end.
  EXPECT_EQ(0, NextImageByte(&node, &position));
  EXPECT_EQ(nullptr, node);
}

TEST_F(Base64ImageTest, ImageResourceIsMeasuredByName) {
  Records r;
  const Bytes image = Sample(700);
  AddImage(r, image, 256);
  // The title has an alias behind the bar. The lookup below by "LOGO" finds the note through the
  // alias, in other case than stored.
  const plat::NoteId id = db->AddDesignNote("Logo.gif|logo", plat::kNoteClassForm, "i", [&](plat::NoteHandle n) {
    ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstances(n, "$ImageData", r));
  });
  ASSERT_NE(0u, id);
  db->AddDesignNote("Plain", plat::kNoteClassForm, "i", [&](plat::NoteHandle n) {
    ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(n, "$ImageData", Records().Text("no image")));
  });
  // Carries the same image data as the logo but not the "i" flag, so it is not taken for an image
  // resource and measures 0.
  db->AddDesignNote("Form", plat::kNoteClassForm, "", [&](plat::NoteHandle n) {
    ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstances(n, "$ImageData", r));
  });
  // Taken after the design notes are made, so the comparison at the end concerns just the notes
  // that the measuring calls open.
  const size_t openNotes = plat::OpenNoteCount();

  for (int lf : {0, 1})
    for (int breaks : {0, 1})
      EXPECT_EQ(Reference(image, lf != 0, breaks != 0).size(),
                Base64ImageResourceLength(session.get(), db->Handle(), "LOGO", lf, breaks));
  EXPECT_EQ(0u, Base64ImageResourceLength(session.get(), db->Handle(), "Plain", 0, 1));
  EXPECT_EQ(0u, Base64ImageResourceLength(session.get(), db->Handle(), "Form", 0, 1));
  EXPECT_EQ(0u, Base64ImageResourceLength(session.get(), db->Handle(), "Missing", 0, 1));
  EXPECT_EQ(0u, Base64ImageResourceLength(session.get(), db->Handle(), nullptr, 0, 1));
  // The name is found but opening the note fails: that too gives 0, and nothing may be left open.
  plat::FailNth(plat::FaultPoint::NoteOpen, 1);
  EXPECT_EQ(0u, Base64ImageResourceLength(session.get(), db->Handle(), "Logo.gif", 0, 1));
  plat::ClearFaults();

  EXPECT_EQ(openNotes, plat::OpenNoteCount());
  EXPECT_EQ(0u, plat::StaleHandleUses());
  // Only the fixture's item is left on the session.
  EXPECT_EQ(item, session->ItemList);
  // The record lists loaded for measuring need an item on the session. It has to be taken off
  // again, or each call would leave one more in the list.
  EXPECT_EQ(nullptr, item->Next);
}

// ---------------------------------------------------------------------------------------------
// Attachments

class Base64AttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    db = std::make_unique<testsupport::NotesDb>("base64/attachments.nsf");
    ASSERT_EQ(plat::kOK, plat::NoteCreate(db->Handle(), &note));
  }
  void TearDown() override {
    // The piece size is set for the whole platform layer, so 0 puts it back for the tests that
    // follow.
    plat::SetExtractPieceSize(0);
    plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }
  void Attach(std::string_view name, const Bytes& bytes) {
    ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note, name, std::string_view(
                                                                    reinterpret_cast<const char*>(bytes.data()),
                                                                    bytes.size())));
  }

  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
};

TEST_F(Base64AttachmentTest, PiecesOfAnySizeGiveOneText) {
  const Bytes file = Sample(5000);
  Attach("Picture.GIF", file);
  const std::string expected = Reference(file, false, true);
  // The extraction hands the file over in pieces of this size. Sizes that do not divide by three
  // make the encoder carry unfinished groups from one piece to the next.
  for (uint32_t piece : {1u, 2u, 3u, 57u, 4096u}) {
    SCOPED_TRACE(testing::Message() << "pieces of " << piece);
    plat::SetExtractPieceSize(piece);
    std::vector<char> out(expected.size() + 1, kCanary);
    RTStatus st = 99;
    EXPECT_EQ(expected.size(), Base64EncodeAttachment(note, out.data(), out.size(), "Picture.GIF", nullptr,
                                                      nullptr, 0, &st));
    EXPECT_EQ(kRTOk, st);
    EXPECT_EQ(expected, std::string(out.data()));

    FILE* f = std::tmpfile();
    ASSERT_NE(nullptr, f);
    // The same switch of output as for images: no buffer but a file, and a count without the line
    // ends.
    const uint32_t count = Base64EncodeAttachment(note, nullptr, 0, "Picture.GIF", nullptr, f, 1, &st);
    EXPECT_EQ(kRTOk, st);
    const std::string text = FileText(f);
    std::fclose(f);
    EXPECT_EQ(Reference(file, true, true), text);
    EXPECT_EQ(WithoutLineEnds(text).size(), count);
  }
}

TEST_F(Base64AttachmentTest, NamesMatchWholeWithoutRegardToCase) {
  Attach("first.txt", BytesOf("one"));
  Attach("Report.PDF", BytesOf("%PDF"));
  Attach("report.pdf", BytesOf("second"));
  const struct {
    const char* name;
    uint32_t result;
    RTStatus status;
    const char* text;
  } cases[] = {
      {"report.pdf", 10, kRTOk, "JVBERg==\r\n"},  // the first of two in item order
      {"REPORT.PDF", 10, kRTOk, "JVBERg==\r\n"},
      {"Report", 1028, kRTBadArgument, ""},      // a prefix of the stored name
      {"Report.PDFX", 1028, kRTBadArgument, ""},
      {"", 1028, kRTBadArgument, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char out[64] = "junk";
    RTStatus st = 99;
    EXPECT_EQ(c.result, Base64EncodeAttachment(note, out, sizeof out, c.name, nullptr, nullptr, 0, &st));
    EXPECT_EQ(c.status, st);
    EXPECT_STREQ(c.text, out);
  }
}

TEST_F(Base64AttachmentTest, FailuresGiveTheirStatus) {
  char out[64] = "junk";
  RTStatus st = 0;
  // No "$FILE" item at all.
  EXPECT_EQ(1028u, Base64EncodeAttachment(note, out, sizeof out, "a.txt", nullptr, nullptr, 0, &st));
  EXPECT_EQ(kRTBadArgument, st);

  Attach("a.txt", Sample(300));
  plat::FailNth(plat::FaultPoint::Extract, 1);
  // The platform's own status comes back both as the result and through the pointer, and the
  // buffer is emptied.
  EXPECT_EQ(plat::kErrInjected, Base64EncodeAttachment(note, out, sizeof out, "a.txt", nullptr, nullptr, 0, &st));
  EXPECT_EQ(plat::kErrInjected, st);
  EXPECT_STREQ("", out);
  plat::ClearFaults();

  // Too small a buffer: the extraction stops, the buffer is left empty and nothing lies behind it.
  plat::SetExtractPieceSize(7);
  // 300 bytes give 400 characters in six lines, 412 with their CR LF and 413 with the NUL. In
  // pieces of 7 the lack of room shows up late, after much of the text has been produced.
  const size_t need = Base64TextLength(300, 0, 1) + 1;
  std::vector<char> buf(need + 8, kCanary);
  // The result is the status, as with Base64EncodeBuffer and unlike Base64EncodeImage, which
  // returns 0.
  EXPECT_EQ(kRTNoMemory, Base64EncodeAttachment(note, buf.data(), need - 1, "a.txt", nullptr, nullptr, 0, &st));
  EXPECT_EQ(kRTNoMemory, st);
  EXPECT_EQ('\0', buf[0]);
  for (size_t i = need - 1; i < buf.size(); ++i) EXPECT_EQ(kCanary, buf[i]) << i;
  EXPECT_EQ(need - 1, Base64EncodeAttachment(note, buf.data(), need, "a.txt", nullptr, nullptr, 0, &st));
  EXPECT_EQ(kRTOk, st);

  // Nowhere to write.
  EXPECT_EQ(1028u, Base64EncodeAttachment(note, nullptr, 0, "a.txt", nullptr, nullptr, 0, &st));
  EXPECT_EQ(kRTBadArgument, st);
}

// An attachment without bytes is a success with the count 0, whereas Base64EncodeBuffer treats a
// length of 0 as a bad argument.
TEST_F(Base64AttachmentTest, AnEmptyFileGivesNoText) {
  Attach("empty.bin", {});
  char out[8] = "junk";
  RTStatus st = 99;
  EXPECT_EQ(0u, Base64EncodeAttachment(note, out, sizeof out, "empty.bin", nullptr, nullptr, 0, &st));
  EXPECT_EQ(kRTOk, st);
  EXPECT_STREQ("", out);
}

TEST(Base64StreamTest, ChunkRoutineCarriesTheStateAcrossPieces) {
  // Pieces of 1 and 2 bytes: every group of three and the 76th character cross a piece boundary.
  const Bytes data = Sample(61);
  Base64StreamState s;
  char out[128];
  s.OutputBuffer = out;
  s.OutputCapacity = sizeof out;
  for (size_t at = 0; at < data.size();) {
    // Gives one piece of 1 byte and then, from the odd offsets 1, 3, 5 and so on, thirty pieces of
    // 2, which end exactly at 61.
    const uint32_t n = at % 2 == 0 ? 1 : 2;
    const uint32_t take = data.size() - at < n ? static_cast<uint32_t>(data.size() - at) : n;
    ASSERT_EQ(plat::kOK, EncodeAttachmentChunk(data.data() + at, take, &s));
    at += take;
    // A full line is ended at once within the call, so the length is back below 76 whenever a
    // piece has been handled.
    EXPECT_LT(s.LineLength, kBase64LineLength);
  }
  // 57 of the 61 bytes fill the first line: 76 characters and CR LF are 78.
  EXPECT_EQ(78u, s.OutputCount);  // the full first line is out; the rest waits for the padding
  // The remaining 4 bytes are 32 bits, which make five characters of six bits and leave 2 bits
  // over.
  EXPECT_EQ(5u, s.LineLength);
  EXPECT_EQ(2u, s.PendingBits);
  // The last byte is kept because the two pending bits are its lowest ones, and the next piece or
  // the final padding needs them.
  EXPECT_EQ(data.back(), s.LastByte);
  // The output is read as a C string though the array was not initialised, so the chunk routine
  // must have put a NUL behind the finished line.
  EXPECT_EQ(Reference(data, false, true).substr(0, 78), std::string(out));
}

}  // namespace

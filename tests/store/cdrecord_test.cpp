/*
 * Checks how CD records are converted between their canonical and host layouts, along with the
 * header reader and the type table behind it. The fixture gives each test a fresh session and
 * item. A test typically builds record bytes, passes them with their signature and an in-out
 * length to ConvertFromCanonicalData, and may feed the result to ConvertToCanonicalData. Most
 * tests expect bytes and length to come back unchanged, because the two layouts match unless a
 * test overrides one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/ods.h"
#include "store/cdrecord.h"
#include "store/pool.h"
#include "support/capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record of the given signature and total length in the header form its signature calls for,
// with the body bytes counting up from 1 so that moved bytes show.
Bytes MakeRecord(uint16_t signature, uint32_t length) {
  // The length must cover at least the 2, 4 or 6 header bytes written below. Byte i holds i + 1
  // cut to eight bits, so the pattern reaches 0 at offset 255 and starts over.
  Bytes r(length);
  for (uint32_t i = 0; i < length; ++i) r[i] = static_cast<uint8_t>(i + 1);
  // A high byte of 0xFF selects the four-byte header: signature word, then length word. The length
  // is cut to 16 bits, so these records must stay below 65536 bytes.
  if ((signature >> 8) == 0xFF) {
    plat::PutU16(r.data(), signature);
    plat::PutU16(r.data() + 2, static_cast<uint16_t>(length));
  } else if (length <= 0xFE && signature != 0x0060 && signature != 0x0061) {
    // The second byte is the length itself and stops at 0xFE, because 0xFF there marks the word
    // form. A 31-byte record of 0x00FA starts FA 1F.
    r[0] = static_cast<uint8_t>(signature);
    r[1] = static_cast<uint8_t>(length);
  } else {
    // Six-byte header whose second byte is 0, followed by a 32-bit length. Signatures 0x60 and
    // 0x61 take it at any length, others only when the length exceeds 0xFE.
    plat::PutU16(r.data(), signature);
    plat::PutU32(r.data() + 2, length);
  }
  return r;
}

// Each test starts and ends with a platform reset, so trace levels, layouts or other state it
// changes should be set up inside the test itself.
class CDRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    item = new TavloRTItem(session.get());
  }
  void TearDown() override {
    session.reset();
    testsupport::ResetPlatform();
  }
  std::unique_ptr<LSXLsiSession> session;
  TavloRTItem* item = nullptr;
};

// Input bytes with the status, length and signature the reader must report. In 85 FF 0C 00 the
// second byte is FF, so the length is the low-byte-first word 0x000C, or 12. A zero length, a zero
// signature or a truncated header gives 546, yet whatever could be read is still reported.
struct HeaderCase {
  Bytes bytes;
  RTStatus status;
  uint32_t length;
  uint16_t signature;
};

TEST_F(CDRecordTest, HeaderForms) {
  const HeaderCase cases[] = {
      {{0x81, 0x06}, 0, 6, 0x0081},
      {{0x85, 0xFF, 0x0C, 0x00}, 0, 12, 0xFF85},
      {{0x60, 0x00, 0x00, 0x01, 0x00, 0x00}, 0, 256, 0x0060},
      {{0x85, 0xFF, 0x00, 0x00}, 546, 0, 0xFF85},
      {{0x60, 0x00, 0x00, 0x00, 0x00, 0x00}, 546, 0, 0x0060},
      {{0x00, 0x05}, 546, 5, 0},
      {{0x85, 0xFF, 0x0C}, 546, 0, 0xFF85},        // word header cut short
      {{0x60, 0x00, 0x00, 0x01}, 546, 0, 0x0060},  // long header cut short
      {{0x81}, 546, 0, 0},
  };
  for (const auto& c : cases) {
    // Starting at 99, a value no case expects, shows that both outputs are written on failure too.
    uint32_t len = 99;
    uint16_t sig = 99;
    EXPECT_EQ(c.status, ReadCDRecordHeader(c.bytes.data(), c.bytes.size(), &len, &sig));
    EXPECT_EQ(c.length, len);
    EXPECT_EQ(c.signature, sig);
  }
}

TEST_F(CDRecordTest, EmptyHeaderTracesAboveLevelTwo) {
  const uint8_t empty[4] = {0x85, 0xFF, 0, 0};
  testsupport::LogCapture log;
  uint32_t len;
  uint16_t sig;
  // The threshold lies between 2 and 3: the same empty record must log nothing here and exactly
  // one line at level 3.
  EngineTraceLevel = 2;
  ReadCDRecordHeader(empty, 4, &len, &sig);
  EXPECT_TRUE(log.Lines().empty());
  EngineTraceLevel = 3;
  ReadCDRecordHeader(empty, 4, &len, &sig);
  ASSERT_EQ(1u, log.Lines().size());
  // Finding the text at position 0 checks only the start of the line, leaving what follows data_=
  // open. 65413 is 0xFF85 in decimal.
  EXPECT_EQ(0u, log.Lines()[0].find("GSBR - Error: record_length=0 record_type=65413 data_="));
}

TEST_F(CDRecordTest, TableHasEveryRowInOrder) {
  EXPECT_EQ(147u, CanonicalTypeMapCount);
  // Strictly rising signatures rule out duplicates as well as disorder.
  for (size_t i = 1; i < CanonicalTypeMapCount; ++i)
    EXPECT_LT(CanonicalTypeMap[i - 1].Signature, CanonicalTypeMap[i].Signature);
  struct Row {
    uint16_t sig, type, host;
  };
  const Row rows[] = {{0x0059, 912, 32}, {0xFF82, 110, 70}, {0xFF87, 115, 0}, {0x00D1, 178, 6},
                      {0xFFFF, 816, 64}, {0xFF5A, 631, 26}, {0x00A6, 188, 44}};
  for (const auto& r : rows) {
    const CanonicalType_Info* info = FindCanonicalType(r.sig);
    ASSERT_NE(nullptr, info) << std::hex << r.sig;
    EXPECT_EQ(r.type, info->OdsType);
    EXPECT_EQ(r.host, info->HostSize);
  }
  // Signature 0x00FA has no row, which is why other tests use it for records that must pass
  // through as they are.
  EXPECT_EQ(nullptr, FindCanonicalType(0x00FA));
  // A row with a host size overrides the length passed in, so 5 becomes 70. Without a row, or with
  // a host size of 0 as for 0xFF87, the passed length comes back.
  EXPECT_EQ(70, item->NonCanonicalLength(0xFF82, 5));
  EXPECT_EQ(70, item->CanonicalLength(0xFF82, 5));
  EXPECT_EQ(5, item->NonCanonicalLength(0x00FA, 5));
  EXPECT_EQ(5, item->NonCanonicalLength(0xFF87, 5));
}

// The largest accepted record is 64382 bytes; one byte more yields null. A null length pointer
// yields null at either size.
TEST_F(CDRecordTest, SizeLimit) {
  for (uint32_t size : {64382u, 64383u}) {
    Bytes r = MakeRecord(0x00FA, size);
    uint32_t len = size;
    uint8_t* out = item->ConvertFromCanonicalData(r.data(), 0x00FA, &len);
    if (size == 64382u) {
      ASSERT_NE(nullptr, out);
      EXPECT_EQ(0, std::memcmp(out, r.data(), size));
    } else {
      EXPECT_EQ(nullptr, out);
    }
    EXPECT_EQ(nullptr, item->ConvertFromCanonicalData(r.data(), 0x00FA, nullptr));
  }
}

TEST_F(CDRecordTest, UnlistedAndLayoutlessSignaturesPassUnchanged) {
  for (uint16_t sig : {uint16_t{0x00FA}, uint16_t{0xFF87}, uint16_t{0xFF88}}) {
    Bytes r = MakeRecord(sig, 31);
    uint32_t len = 31;
    const uint8_t* out = item->ConvertFromCanonicalData(r.data(), sig, &len);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(31u, len);
    EXPECT_EQ(0, std::memcmp(out, r.data(), 31));
    out = item->ConvertToCanonicalData(r.data(), sig, &len);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(0, std::memcmp(out, r.data(), 31));
  }
}

// Paragraph definitions of the fixed size, with the six words, and with both 32-bit words convert
// all they hold both ways; with matching layouts the bytes come back unchanged.
TEST_F(CDRecordTest, ParagraphDefinitionTrailingParts) {
  // The fixed part takes 70 bytes, the six words bring it to 82, and the two 32-bit words to 86
  // and 90. The 95-byte record adds five bytes beyond the known parts, which must survive too.
  for (uint32_t size : {70u, 82u, 86u, 90u, 95u}) {
    Bytes r = MakeRecord(0xFF82, size);
    uint32_t len = size;
    const uint8_t* host = item->ConvertFromCanonicalData(r.data(), 0xFF82, &len);
    ASSERT_NE(nullptr, host);
    EXPECT_EQ(size, len);
    EXPECT_EQ(0, std::memcmp(host, r.data(), size));
    // The input is the pointer the first conversion returned, so converting back must work on data
    // the item itself handed out.
    const uint8_t* back = item->ConvertToCanonicalData(host, 0xFF82, &len);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(size, len);
    EXPECT_EQ(0, std::memcmp(back, r.data(), size)) << size;
  }
}

// When the canonical form is shorter than the host form, the record grows by the difference and the
// new length is written in the record's own header form.
TEST_F(CDRecordTest, LengthWrittenInTheRecordsOwnHeaderForm) {
  struct Case {
    uint16_t sig;
    uint16_t odsType;
    uint16_t host;
    Bytes header;  // the record's header as stored
  };
  const Case cases[] = {
      {0xFF85, 113, 8, {0x85, 0xFF, 0x0A, 0x00}},              // word form
      {0x0081, 109, 2, {0x81, 0x06}},                           // byte form
      {0x00D1, 178, 6, {0xD1, 0x08}},                           // byte form
      {0x0060, 836, 18, {0x60, 0x00, 0x1C, 0x00, 0x00, 0x00}},  // long form
  };
  for (const auto& c : cases) {
    plat::OdsClearOverrides();
    const uint32_t stored = c.header.size() == 2 ? c.header[1]
                            : c.header.size() == 4 ? plat::GetU16(c.header.data() + 2)
                                                   : plat::GetU32(c.header.data() + 2);
    Bytes r(stored, 0x5A);
    std::memcpy(r.data(), c.header.data(), c.header.size());
    // The canonical length is set two bytes below the host size, so a host size of 8 gives 6 and a
    // 10-byte record must grow to 12. A host size of 2 would leave 0, so it stays 2 and that case
    // expects no growth.
    plat::OdsOverrideLength(c.odsType, static_cast<uint16_t>(c.host - 2 > 0 ? c.host - 2 : c.host));
    const uint32_t grow = c.host - plat::OdsLength(c.odsType);
    uint32_t len = stored;
    const uint8_t* host = item->ConvertFromCanonicalData(r.data(), c.sig, &len);
    ASSERT_NE(nullptr, host) << std::hex << c.sig;
    EXPECT_EQ(stored + grow, len);
    uint32_t headerLen = 0;
    uint16_t sig = 0;
    EXPECT_EQ(0, ReadCDRecordHeader(host, len, &headerLen, &sig));
    EXPECT_EQ(len, headerLen);
    EXPECT_EQ(c.sig, sig);
    const uint8_t* back = item->ConvertToCanonicalData(host, c.sig, &len);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(stored, len);
    EXPECT_EQ(0, ReadCDRecordHeader(back, len, &headerLen, &sig));
    EXPECT_EQ(stored, headerLen);
    EXPECT_EQ(c.sig, sig);
  }
}

// Builds a resource record with a 26-byte fixed part and trailing bytes sized from its own fields.
// Type 2 with flag 2, name length 5 and hints 3 and 4 gets 3 + 4 + 40 + 5 = 52 trailing bytes, 78
// in all. Types outside 1, 2, 3 and 5 add nothing for the name length.
Bytes ResourceRecord(uint16_t type, uint32_t flags, uint16_t named, uint16_t serverHint, uint16_t fileHint,
                     size_t extra) {
  const size_t trailing = serverHint + fileHint + (type == 2 ? ((flags & 2) ? 40 : 2) : type == 3 ? 8 : 0) +
                          ((type == 1 || type == 2 || type == 3 || type == 5) ? named : 0) + extra;
  Bytes r = MakeRecord(0xFF5A, static_cast<uint32_t>(26 + trailing));
  // These fields replace the counting pattern; bytes 10 to 11 and 18 to 25 keep it, so a shift
  // there still shows.
  plat::PutU32(r.data() + 4, flags);
  plat::PutU16(r.data() + 8, type);
  plat::PutU16(r.data() + 12, named);
  plat::PutU16(r.data() + 14, serverHint);
  plat::PutU16(r.data() + 16, fileHint);
  return r;
}

TEST_F(CDRecordTest, ResourceRecordsConvertTheirTrailingParts) {
  const Bytes records[] = {
      ResourceRecord(2, 2, 5, 3, 4, 0),   // note link
      ResourceRecord(2, 0, 5, 0, 0, 1),   // link index
      ResourceRecord(3, 0, 6, 2, 2, 0),   // eight-byte part
      ResourceRecord(1, 0, 9, 0, 0, 0),   // named
      ResourceRecord(4, 0, 9, 1, 1, 3),   // no trailing parts of its own
  };
  for (const auto& r : records) {
    uint32_t len = static_cast<uint32_t>(r.size());
    const uint8_t* host = item->ConvertFromCanonicalData(r.data(), 0xFF5A, &len);
    ASSERT_NE(nullptr, host);
    ASSERT_EQ(r.size(), len);
    EXPECT_EQ(0, std::memcmp(host, r.data(), len));
  }
}

// Counts in a resource record that claim more bytes than the record holds are bounded by the record.
TEST_F(CDRecordTest, ResourceCountsBeyondTheRecordAreBounded) {
  Bytes r = ResourceRecord(1, 2, 0, 0, 0, 4);
  // Only four bytes follow the fixed part of this 30-byte record, while the three counts claim
  // 150000.
  plat::PutU16(r.data() + 12, 60000);
  plat::PutU16(r.data() + 14, 50000);
  plat::PutU16(r.data() + 16, 40000);
  uint32_t len = static_cast<uint32_t>(r.size());
  const uint8_t* host = item->ConvertFromCanonicalData(r.data(), 0xFF5A, &len);
  ASSERT_NE(nullptr, host);
  EXPECT_EQ(r.size(), len);
  EXPECT_EQ(0, std::memcmp(host, r.data(), len));
  Bytes link = ResourceRecord(2, 2, 0, 0, 0, 0);
  link.resize(26 + 10);  // a note link cut short
  // The header's length word must follow the resize, or it would still say 66 for a 36-byte
  // record. The note link part then has 10 of its 40 bytes.
  plat::PutU16(link.data() + 2, static_cast<uint16_t>(link.size()));
  len = static_cast<uint32_t>(link.size());
  host = item->ConvertFromCanonicalData(link.data(), 0xFF5A, &len);
  ASSERT_NE(nullptr, host);
  EXPECT_EQ(link.size(), len);
  EXPECT_EQ(0, std::memcmp(host, link.data(), len));
}

// The fixed part for this signature is 70 bytes, so 20 bytes cannot fill it and the record is
// copied as it stands.
TEST_F(CDRecordTest, RecordShorterThanItsFixedPartPassesUnchanged) {
  Bytes r = MakeRecord(0xFF82, 20);
  uint32_t len = 20;
  const uint8_t* out = item->ConvertFromCanonicalData(r.data(), 0xFF82, &len);
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(20u, len);
  EXPECT_EQ(0, std::memcmp(out, r.data(), 20));
}

TEST_F(CDRecordTest, StyleNameWord) {
  // Covers the 44-byte fixed part alone, with one extra word, and with two further bytes after
  // that word.
  for (uint32_t size : {44u, 46u, 50u}) {
    Bytes r = MakeRecord(0x00A6, size);
    uint32_t len = size;
    const uint8_t* out = item->ConvertToCanonicalData(r.data(), 0x00A6, &len);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(size, len);
    EXPECT_EQ(0, std::memcmp(out, r.data(), size));
  }
}

TEST_F(CDRecordTest, ConversionBuffersComeFromThePoolOnceAndGoBackWithTheItem) {
  Bytes r = MakeRecord(0x00FA, 10);
  uint32_t len = 10;
  uint8_t* first = item->ConvertFromCanonicalData(r.data(), 0x00FA, &len);
  uint8_t* second = item->ConvertFromCanonicalData(r.data(), 0x00FA, &len);
  // The same buffer serves both calls, so a result must be used or copied before the next
  // conversion in that direction.
  EXPECT_EQ(first, second);
  delete item;
  item = nullptr;
  // The session must outlive the item here, since its pool list is walked to see that the blocks
  // were returned.
  for (PoolBlock* b = session->State->PoolList; b != nullptr; b = b->Next) EXPECT_TRUE(b->IsFree());
}

}  // namespace

// Single records from untrusted bytes: header reads over every readable size, and the conversions
// between the on-disk and host layouts over records of every kind with random lengths and random
// trailing counts.
#include "store/cdrecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fuzz.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/ods.h"
#include "support/capture.h"

namespace {

using robust::Bytes;
using robust::Rng;

// What a header of these bytes says, by its form; the reference the reader is held to.
struct Header {
  RTStatus Status;
  uint32_t Length;
  uint16_t Signature;
};
Header ExpectedHeader(const Bytes& b) {
  if (b.size() < 2) return {kRTNotFound, 0, 0};
  const robust::RawHeader raw = robust::ReadRawHeader(b.data(), b.size());
  const RTStatus status = raw.Length == 0 || raw.Signature == 0 ? kRTNotFound : kRTOk;
  return {status, raw.Length, raw.Signature};
}

TEST(RobustCDRecord, HeadersAreReadOnlyFromTheReadableBytes) {
  Rng rng(robust::Seed(0xC0DE0001));
  for (int round = 0; round < robust::Rounds(20000); ++round) {
    SCOPED_TRACE(round);
    // Exactly avail bytes on the heap: a read past them is caught.
    const size_t avail = rng.Below(9);
    auto bytes = std::make_unique<uint8_t[]>(avail == 0 ? 1 : avail);
    Bytes copy(avail);
    for (size_t i = 0; i < avail; ++i) {
      // The form bytes 0x00 and 0xFF are made common.
      copy[i] = (i == 1 && rng.OneIn(2)) ? rng.Pick({uint8_t{0x00}, uint8_t{0xFF}}) : rng.Byte();
      bytes[i] = copy[i];
    }
    uint32_t length = 77;
    CDRecordSignature signature = 77;
    const RTStatus status = ReadCDRecordHeader(avail == 0 ? nullptr : bytes.get(), avail, &length, &signature);
    const Header expected = ExpectedHeader(copy);
    ASSERT_EQ(expected.Status, status);
    ASSERT_EQ(expected.Length, length);
    ASSERT_EQ(expected.Signature, signature);
  }
  // Null outputs are allowed.
  const uint8_t text[] = {0x85, 0xFF, 0x08, 0x00};
  EXPECT_EQ(kRTOk, ReadCDRecordHeader(text, sizeof text, nullptr, nullptr));
}

// A record of the kind: its header in the form the signature asks for (long form sometimes for
// byte-form kinds), a length field that is right, or not, and random contents. For the resource kinds
// the trailing counts in the fixed part are made small, large or random.
Bytes RandomRecord(Rng& rng, const CanonicalType_Info& row, uint32_t size) {
  Bytes r = robust::RandomBytes(rng, size);
  if (size >= 2) {
    const bool wordForm = (row.Signature & 0xFF00) == 0xFF00;
    if (wordForm) {
      plat::PutU16(r.data(), row.Signature);
      if (size >= 4) plat::PutU16(r.data() + 2, static_cast<uint16_t>(rng.OneIn(4) ? robust::HostileLength(rng) : size));
    } else if (rng.OneIn(3)) {
      r[0] = static_cast<uint8_t>(row.Signature);
      r[1] = 0x00;
      if (size >= 6) plat::PutU32(r.data() + 2, rng.OneIn(4) ? robust::HostileLength(rng) : size);
    } else {
      r[0] = static_cast<uint8_t>(row.Signature);
      const uint32_t stated = rng.OneIn(4) ? robust::HostileLength(rng) : size;
      r[1] = static_cast<uint8_t>(stated == 0 || stated > 0xFE ? rng.Range(1, 0xFE) : stated);
    }
  }
  if (row.OdsType == 631 && size >= 18) {
    // Flags (bit 2 picks the note-link form), resource type 1..5, the named bytes and two hints.
    plat::PutU32(r.data() + 4, rng.OneIn(2) ? 0x2 : rng.Byte());
    plat::PutU16(r.data() + 8, static_cast<uint16_t>(rng.Range(0, 6)));
    for (size_t at : {size_t{12}, size_t{14}, size_t{16}})
      plat::PutU16(r.data() + at, static_cast<uint16_t>(rng.OneIn(2) ? rng.Below(40) : robust::HostileLength(rng)));
  }
  return r;
}

uint32_t RandomSize(Rng& rng, uint16_t canonical) {
  switch (rng.Below(6)) {
    case 0: return rng.Below(canonical + 1);
    case 1: return canonical + rng.Below(4);
    case 2: return canonical + rng.Below(200);
    case 3: return rng.Pick({kMaxConvertibleRecord, kMaxConvertibleRecord + 1, 0xFFFFu, 254u, 255u, 256u});
    default: return rng.Below(600);
  }
}

class RobustConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    item = new TavloRTItem(session.get());
  }
  void TearDown() override {
    plat::OdsClearOverrides();
    session.reset();
    testsupport::ResetPlatform();
  }
  std::unique_ptr<LSXLsiSession> session;
  TavloRTItem* item = nullptr;
};

// In this port the host layout is the on-disk one, so a record that converts comes out as it went in,
// and back.
TEST_F(RobustConversion, EveryKindConvertsBothWaysWithinItsBytes) {
  Rng rng(robust::Seed(0xC0DE0002));
  for (size_t k = 0; k < CanonicalTypeMapCount; ++k) {
    const CanonicalType_Info& row = CanonicalTypeMap[k];
    const uint16_t canonical = plat::OdsLength(row.OdsType);
    for (int round = 0; round < robust::Rounds(24); ++round) {
      const uint32_t size = RandomSize(rng, canonical);
      SCOPED_TRACE(testing::Message() << std::hex << "signature 0x" << row.Signature << std::dec << " size " << size
                                      << " round " << round);
      const Bytes record = RandomRecord(rng, row, size);
      // The record alone in a block of its size.
      auto exact = std::make_unique<uint8_t[]>(size);
      std::copy(record.begin(), record.end(), exact.get());

      uint32_t length = size;
      const uint8_t* host = item->ConvertFromCanonicalData(exact.get(), row.Signature, &length);
      if (size > kMaxConvertibleRecord) {
        ASSERT_EQ(nullptr, host);
        continue;
      }
      ASSERT_NE(nullptr, host);
      ASSERT_EQ(size, length);
      ASSERT_EQ(record, Bytes(host, host + length));

      // Back, from the conversion buffer itself.
      const uint8_t* disk = item->ConvertToCanonicalData(host, row.Signature, &length);
      ASSERT_NE(nullptr, disk);
      ASSERT_EQ(size, length);
      ASSERT_EQ(record, Bytes(disk, disk + length));
    }
  }
}

// Where the two layouts differ in size, a conversion changes the record's length and writes the new
// length into its header; whatever the trailing counts claim, nothing is read or written outside the
// record and the buffer, and a round trip gives the length back.
TEST_F(RobustConversion, LayoutsOfAnotherSizeStayWithinTheRecord) {
  Rng rng(robust::Seed(0xC0DE0003));
  for (int round = 0; round < robust::Rounds(3000); ++round) {
    const CanonicalType_Info& row = CanonicalTypeMap[rng.Below(static_cast<uint32_t>(CanonicalTypeMapCount))];
    if (row.HostSize == 0) continue;
    plat::OdsClearOverrides();
    // The on-disk form a little longer than the host form (never shorter than a header).
    const uint16_t canonical = static_cast<uint16_t>(row.HostSize + rng.Range(1, 6));
    plat::OdsOverrideLength(row.OdsType, canonical);
    const uint32_t size = RandomSize(rng, canonical);
    SCOPED_TRACE(testing::Message() << std::hex << "signature 0x" << row.Signature << std::dec << " size " << size
                                    << " round " << round);
    const Bytes record = RandomRecord(rng, row, size);
    auto exact = std::make_unique<uint8_t[]>(size);
    std::copy(record.begin(), record.end(), exact.get());

    uint32_t length = size;
    const uint8_t* host = item->ConvertFromCanonicalData(exact.get(), row.Signature, &length);
    if (host == nullptr) continue;
    ASSERT_LE(length, kConversionBufferSize);
    if (size < canonical) {
      ASSERT_EQ(size, length);  // too short for its fixed part: unchanged
      continue;
    }
    ASSERT_LT(length, size);
    uint32_t stated = 0;
    CDRecordSignature signature = 0;
    if (length >= 2 && ReadCDRecordHeader(host, length, &stated, &signature) == kRTOk) {
      ASSERT_EQ(length, stated);
    }
    uint32_t back = length;
    const uint8_t* disk = item->ConvertToCanonicalData(host, row.Signature, &back);
    if (disk != nullptr) {
      ASSERT_EQ(size, back);
    }
  }
}

TEST_F(RobustConversion, MissingArgumentsAreRefused) {
  const uint8_t text[] = {0x85, 0xFF, 0x08, 0x00, 1, 0, 0, 10};
  uint32_t length = sizeof text;
  EXPECT_EQ(nullptr, item->ConvertFromCanonicalData(text, 0xFF85, nullptr));
  EXPECT_EQ(nullptr, item->ConvertToCanonicalData(nullptr, 0xFF85, &length));
  uint8_t small[4];
  length = sizeof text;
  EXPECT_FALSE(ConvertRecordFromCanonical(text, 0xFF85, &length, small, sizeof small));
  EXPECT_FALSE(ConvertRecordToCanonical(nullptr, 0xFF85, &length, small, sizeof small));
}

// A record of random bytes with a random signature and every output capacity up to its size: the
// converter either fits or refuses, and never writes past the capacity.
TEST(RobustCDRecordRaw, OutputCapacitiesAreHonoured) {
  Rng rng(robust::Seed(0xC0DE0004));
  for (int round = 0; round < robust::Rounds(4000); ++round) {
    SCOPED_TRACE(round);
    const CanonicalType_Info& row = CanonicalTypeMap[rng.Below(static_cast<uint32_t>(CanonicalTypeMapCount))];
    const uint16_t signature = rng.OneIn(8) ? static_cast<uint16_t>(rng.Next()) : row.Signature;
    const uint32_t size = RandomSize(rng, plat::OdsLength(row.OdsType)) % 2048;
    const Bytes record = RandomRecord(rng, row, size);
    auto in = std::make_unique<uint8_t[]>(size);
    std::copy(record.begin(), record.end(), in.get());
    const size_t cap = rng.Below(size + 8);
    auto out = std::make_unique<uint8_t[]>(cap);
    uint32_t length = size;
    const bool toHost = rng.OneIn(2);
    const bool ok = toHost ? ConvertRecordFromCanonical(in.get(), signature, &length, out.get(), cap)
                           : ConvertRecordToCanonical(in.get(), signature, &length, out.get(), cap);
    if (ok) {
      ASSERT_LE(length, cap);
    } else {
      ASSERT_EQ(size, length);  // a refused conversion leaves the length alone
    }
  }
}

}  // namespace

// Native MIME part items as incoming mail brings them: damaged part values are located only when every
// text they state lies inside the value, and a walk over damaged parts stops with a status.
#include "mime/mimeparts.h"

#include "mime/bodyparts.h"
#include "mime/mimeheaders.h"
#include "platform/timedate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fuzz.h"
#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using robust::Bytes;
using robust::Rng;

// A valid part value, data-type word first.
Bytes PartValue(Rng& rng) {
  const std::string boundary = rng.OneIn(4) ? "" : "--=_b" + std::to_string(rng.Below(1000)) + "\r\n";
  const std::string headers = rng.OneIn(4) ? "" : "Content-Type: text/html; charset=\"utf-8\"\r\n\r\n";
  const std::string body(rng.Below(300), static_cast<char>('a' + rng.Below(26)));
  std::vector<uint8_t> buffer(kMimePartBufferSize);
  uint32_t length = 0;
  const uint32_t flags = (boundary.empty() ? 0 : kMimePartHasBoundary) | (headers.empty() ? 0 : kMimePartHasHeaders);
  EXPECT_EQ(kRTOk, BuildMimePartValue(buffer.data(), buffer.size(), flags, static_cast<uint8_t>(rng.Range(1, 5)),
                                      boundary, headers, body, &length));
  Bytes value(2 + length);
  plat::PutU16(value.data(), plat::kTypeMimePart);
  std::copy_n(buffer.data(), length, value.data() + 2);
  return value;
}

// One damaging edit: a bit, a byte run, a cut, or one of the descriptor's words set to a hostile value.
void Damage(Rng& rng, Bytes& value) {
  static constexpr size_t kWords[] = {0, 2, 8, 10, 12, 14};  // data type, version, byte count, lengths
  if (rng.OneIn(2) && value.size() >= 16) {
    const size_t at = rng.Pick(kWords);
    plat::PutU16(value.data() + at, static_cast<uint16_t>(rng.OneIn(3) ? rng.Next() : robust::HostileLength(rng)));
    if (at == 0 && rng.OneIn(2)) plat::PutU16(value.data(), plat::kTypeMimePart);
    return;
  }
  robust::MutateRecords(rng, value);
}

TEST(RobustMimeParts, DamagedValuesAreLocatedOnlyWithinThemselves) {
  Rng rng(robust::Seed(0x313E0001));
  int located = 0, refused = 0;
  for (int round = 0; round < robust::Rounds(6000); ++round) {
    SCOPED_TRACE(round);
    Bytes value = PartValue(rng);
    for (uint32_t n = rng.Range(0, 3); n > 0; --n) Damage(rng, value);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[value.size() + (value.empty() ? 1 : 0)]);
    std::copy(value.begin(), value.end(), exact.get());
    MimePartDesc_Info desc;
    MimePartLayout_Info layout;
    const RTStatus st = LocateMimePart(value.empty() ? nullptr : exact.get(), value.size(), &desc, &layout);
    if (st != kRTOk) {
      ASSERT_EQ(kRTBadArgument, st);
      ++refused;
      continue;
    }
    ++located;
    const size_t part = value.size() - 2;
    ASSERT_EQ(kMimePartDescSize, layout.BoundaryOffset);
    ASSERT_LE(layout.BoundaryOffset + layout.BoundaryLength, layout.HeadersOffset);
    ASSERT_LE(layout.HeadersOffset + layout.HeadersLength, layout.BodyOffset);
    ASSERT_LE(static_cast<size_t>(layout.BodyOffset) + layout.BodyLength, part);
    ASSERT_EQ(desc.ByteCount, layout.BoundaryLength + layout.HeadersLength + layout.BodyLength);
    // Reading every byte of the texts stays inside the value.
    unsigned sum = 0;
    for (uint32_t i = 0; i < layout.BodyLength; ++i) sum += exact[2 + layout.BodyOffset + i];
    (void)sum;
  }
  EXPECT_GT(located, 1000);
  EXPECT_GT(refused, 1000);
}

struct Seen {
  size_t Parts = 0;
};
RTStatus CountPart(const MimePartDesc_Info&, const uint8_t*, const MimePartLayout_Info&, void* context) {
  ++static_cast<Seen*>(context)->Parts;
  return kRTOk;
}

TEST(RobustMimeParts, AWalkOverDamagedPartsStopsWithAStatus) {
  testsupport::ResetPlatform();
  Rng rng(robust::Seed(0x313E0002));
  {
    testsupport::NotesDb db("robust/mime.nsf");
    for (int round = 0; round < robust::Rounds(150); ++round) {
      SCOPED_TRACE(round);
      std::vector<Bytes> values;
      size_t good = 0;
      bool damaged = false;
      for (uint32_t n = rng.Range(1, 5); n > 0; --n) {
        values.push_back(PartValue(rng));
        if (rng.OneIn(3)) {
          Damage(rng, values.back());
          damaged = true;
        }
        if (!damaged) ++good;
      }
      const plat::NoteId id = db.AddDocument([&](plat::NoteHandle note) {
        for (const Bytes& v : values) {
          if (v.size() < 2) continue;
          testsupport::AddRaw(note, "Body", plat::GetU16(v.data()), Bytes(v.begin() + 2, v.end()), kMimePartItemFlags);
        }
      });
      const plat::NoteHandle note = db.Open(id);
      Seen seen;
      const RTStatus st = WalkMimeParts(note, "Body", &CountPart, &seen);
      size_t stored = 0;
      for (const Bytes& v : values) stored += v.size() >= 2 ? 1 : 0;
      // Every part before the first damaged one is handed on; a walk that ends well saw them all.
      ASSERT_GE(seen.Parts, std::min(good, stored));
      if (st == kRTOk) {
        ASSERT_EQ(stored, seen.Parts);
      }

      // The MIME_Version item, damaged the same way, reads as text or is refused.
      uint8_t version[kMimeVersionValueSize];
      ASSERT_EQ(kMimeVersionValueSize, BuildMimeVersionValue(version, sizeof version));
      Bytes v(version, version + sizeof version);
      if (rng.OneIn(2)) Damage(rng, v);
      plat::ItemDelete(note, kMimeVersionItem);
      testsupport::AddRaw(note, kMimeVersionItem, kTypeRfc822Text, v);
      const size_t cap = rng.Below(12);
      std::unique_ptr<char[]> text(new char[cap == 0 ? 1 : cap]);
      size_t length = 99;
      const RTStatus vst = GetRfc822NativeText(note, kMimeVersionItem, text.get(), cap, &length);
      if (cap > 0) {
        ASSERT_LT(robust::BoundedLength(text.get(), cap), cap);
      }
      if (vst == kRTOk) {
        ASSERT_LT(length, cap);
      }
      plat::NoteClose(note);
    }
  }
  testsupport::ResetPlatform();
}

// Option strings and header texts of outgoing mail: the part headers, the alternative field name, a
// header value folded in place and a date of any time value keep to their room.
TEST(RobustMimeTexts, HeadersNamesFoldsAndDatesKeepToTheirRoom) {
  Rng rng(robust::Seed(0x313E0003));
  const std::vector<std::string> tokens = {"QuotedPrintable=Yes", "QuotedPrintable=No", "charset=", "charset=utf-8",
                                           "charset='x\x10\x27\x3B'", "AltMimeHeader=", "AltMimeField=",
                                           "AltMimeField=Body2", "AltMimeHeader='Content-Type: text/plain'", "=",
                                           "'", "\r\n", "\x14\x20\xAC"};
  for (int round = 0; round < robust::Rounds(4000); ++round) {
    std::string options = robust::RandomText(rng, tokens, 6);
    if (rng.OneIn(10)) options += "charset=" + std::string(rng.Range(100, 5000), 'c');
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << options.substr(0, 80));
    robust::ExactText text(options);
    const size_t cap = rng.OneIn(2) ? rng.Below(24) : rng.Below(400);
    std::unique_ptr<char[]> out(new char[cap == 0 ? 1 : cap]);
    const RTStatus hst = rng.OneIn(2) ? BuildDefaultHtmlHeader(text.get(), out.get(), cap)
                                      : BuildDefaultPlainHeader(text.get(), out.get(), cap);
    ASSERT_TRUE(hst == kRTOk || hst == kRTNoMemory || hst == kRTBadArgument) << hst;
    if (cap > 0) {
      ASSERT_LT(robust::BoundedLength(out.get(), cap), cap);
    }
    const size_t n = GetAltMimeFieldName(text.get(), out.get(), cap);
    if (cap > 0) {
      ASSERT_LT(n, cap);
    }

    // A header value with breaks of every kind, folded in a buffer of exactly its room.
    std::string value = robust::RandomText(rng, {"a", "\r", "\n", "\r\n", " ", "\x10\x0D\x0A", "\x14\x0A", "b"}, 10);
    const size_t room = value.size() + rng.Below(2);
    std::unique_ptr<char[]> folded(new char[room == 0 ? 1 : room]);
    std::copy(value.begin(), value.end(), folded.get());
    const size_t length = FoldHeaderValue(folded.get(), value.size(), room);
    ASSERT_LE(length, value.size());
    if (length < room) {
      ASSERT_EQ('\0', folded[length]);
    }

    plat::TimeDate time;
    time.Innards[0] = static_cast<uint32_t>(rng.Next());
    time.Innards[1] = static_cast<uint32_t>(rng.Next());
    const size_t dateCap = rng.Below(48);
    std::unique_ptr<char[]> date(new char[dateCap == 0 ? 1 : dateCap]);
    if (FormatRFC822Date(time, date.get(), dateCap)) {
      ASSERT_LT(robust::BoundedLength(date.get(), dateCap), dateCap);
    }
  }
}

}  // namespace

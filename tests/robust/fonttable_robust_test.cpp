// Font tables from damaged "$Fonts" items and records: loading, merging and looking faces up keep to
// the face table and to the caller's room, and font texts name faces from such a table.
#include "store/fonttable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "store/fontspec.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "store/signatures.h"

namespace {

using robust::Bytes;
using robust::ExactText;
using robust::Rng;

const char* const kFaceNames[] = {"Arial", "Courier New", "Times New Roman", "\x10\x27\x3B\x10\x27\x3B",
                                  "A very long face name that fills all of its field", "", "Symbol", "x"};

// A font-table record: its header, a face count that is right or not, and faces with names that
// end, fill their field, or run on.
Bytes FontTable(Rng& rng) {
  const size_t faces = rng.Below(12);
  Bytes r(kFontTableFixedSize + faces * kFaceSize, 0);
  plat::PutU16(r.data(), kSigFontTable);
  plat::PutU16(r.data() + 2, static_cast<uint16_t>(r.size()));
  plat::PutU16(r.data() + 4, static_cast<uint16_t>(rng.OneIn(4) ? robust::HostileLength(rng) : faces));
  for (size_t k = 0; k < faces; ++k) {
    uint8_t* face = r.data() + kFontTableFixedSize + k * kFaceSize;
    face[0] = rng.OneIn(3) ? rng.Byte() : static_cast<uint8_t>(kFirstAddedFaceID + k);
    face[1] = rng.Byte();
    if (rng.OneIn(5)) {
      for (size_t i = 2; i < kFaceSize; ++i) face[i] = static_cast<uint8_t>(rng.Range(0x21, 0x7E));
    } else {
      const char* name = rng.Pick(kFaceNames);
      std::memcpy(face + 2, name, std::min(std::strlen(name), kFaceNameSize));
    }
  }
  if (rng.OneIn(2)) robust::MutateRecords(rng, r);
  return r;
}

class RobustFontTable : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("robust/fonts.nsf");
  }
  void TearDown() override {
    session.reset();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }
  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
};

TEST_F(RobustFontTable, DamagedTablesLoadMergeAndNameFacesWithinBounds) {
  Rng rng(robust::Seed(0xF0E70001));
  for (int round = 0; round < robust::Rounds(250); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const Bytes fonts = FontTable(rng);
    const plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) {
      testsupport::AddRichText(n, "Body", testsupport::TextRecord("x"));
      if (!rng.OneIn(5)) testsupport::AddRaw(n, kFontsItemName, plat::kTypeRichText, fonts);
    });
    if (note != 0) plat::NoteClose(note);
    note = db->Open(id);
    auto* item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, "Body", 0));
    ASSERT_LE(item->State->FaceCount, kFaceTableSlots);

    // Another note's table merged in.
    const Bytes other = FontTable(rng);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[other.size() + 1]);
    std::copy(other.begin(), other.end(), exact.get());
    MergeWithCDFONTTABLE(item, exact.get(), 0, static_cast<uint32_t>(other.size()));
    ASSERT_LE(item->State->FaceCount, kFaceTableSlots);
    ASSERT_LE(session->State->FontRemapCount, kMaxFontRemap);

    for (int i = 0; i < 8; ++i) {
      const size_t cap = rng.Below(40);
      std::unique_ptr<char[]> name(new char[cap == 0 ? 1 : cap]);
      std::memset(name.get(), 'x', cap == 0 ? 1 : cap);
      if (FindFaceByID(item, rng.Byte(), name.get(), cap) && cap > 0) {
        ASSERT_LT(robust::BoundedLength(name.get(), cap), cap);
      }
      // A face named in a font text, and the face of a FONTID written back as text.
      const std::string spec = std::string(rng.Pick(kFaceNames)) + " " + (rng.OneIn(2) ? "BOLD" : "12pt");
      ExactText text(spec);
      FontSpec_Info specs[2] = {};
      FontSpecMask_Info masks[2] = {};
      ASSERT_EQ(kRTOk, ParseFontSpec(text.get(), nullptr, item, specs, masks));
      const uint8_t font[kFontIDSize] = {rng.Byte(), 0, 0, 10};
      FontToText(font, nullptr, item, name.get(), cap, kFontPropFontFace);
      if (cap > 0) {
        ASSERT_LT(robust::BoundedLength(name.get(), cap), cap);
      }
    }
    // Faces added by name to a damaged table.
    const std::string added = rng.OneIn(2) ? rng.Pick(kFaceNames) : std::string(rng.Range(1, 80), 'F');
    ExactText addedText(added);
    AddToFontTable(item, addedText.get(), rng.Byte());
    ASSERT_LE(item->State->FaceCount, kFaceTableSlots);
    delete item;
  }
}

}  // namespace

/*
 * Exercises the font table that a note stores in its "$Fonts" item together with the copy of it
 * that the rich-text item keeps in memory. InitialFontTable loads the stored faces behind the
 * built-ins, AddToFontTable and DefineFont add a face to both places, and the two merge functions
 * bring in the faces of another table. A merge leaves a map from source ids to target ids in the
 * session, which the tests read back. Faults injected into the platform calls check that a failed
 * change leaves the note and the memory copy as they were.
 */
#include "store/fonttable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/notesdb.h"
#include "support/capture.h"
#include "store/signatures.h"

namespace {

using Face = std::pair<uint8_t, std::string>;
using Bytes = std::vector<uint8_t>;

// A font-table record with these faces (family byte 0x22 for every face).
Bytes FontRecord(const std::vector<Face>& faces, size_t declaredCount = SIZE_MAX) {
  // Starting from zeros ends a name that is shorter than its field; a name of 32 characters fills
  // the field and has no terminator.
  Bytes record(kFontTableFixedSize + faces.size() * kFaceSize, 0);
  plat::PutU16(record.data(), kSigFontTable);
  plat::PutU16(record.data() + 2, static_cast<uint16_t>(record.size()));
  // SIZE_MAX stands for the true number of faces. Another value makes the count disagree with the
  // bytes, such as 3 declared for a single face.
  plat::PutU16(record.data() + 4, static_cast<uint16_t>(declaredCount == SIZE_MAX ? faces.size() : declaredCount));
  for (size_t i = 0; i < faces.size(); ++i) {
    uint8_t* face = record.data() + kFontTableFixedSize + i * kFaceSize;
    face[0] = faces[i].first;
    face[1] = 0x22;
    std::memcpy(face + 2, faces[i].second.data(), std::min<size_t>(faces[i].second.size(), kFaceNameSize));
  }
  return record;
}

class FontTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ResetNotesDb();
    // The item works on note_, while source_ is the note that merges read from.
    ASSERT_EQ(plat::DbCreate("fonttable.nsf"), plat::kOK);
    ASSERT_EQ(plat::DbOpen("fonttable.nsf", &db_), plat::kOK);
    ASSERT_EQ(plat::NoteCreate(db_, &note_), plat::kOK);
    ASSERT_EQ(plat::NoteCreate(db_, &source_), plat::kOK);
    WriteBuiltInFaces(item_.State);
    item_.NoteHandle = note_;
    item_.Database = db_;
    item_.IsConnected = 1;
    item_.State->BorrowedHandles = 1;
    ASSERT_NE(session_.State, nullptr);
  }
  // Faults are cleared first, so that one left armed by a test that stopped early reaches neither
  // the reset nor the next test.
  void TearDown() override {
    plat::ClearFaults();
    plat::ResetNotesDb();
  }

  // This appends and does not replace, so tests that set the table repeatedly delete "$Fonts"
  // first.
  static void SetFonts(uint32_t note, const Bytes& record, uint16_t type = plat::kTypeRichText) {
    ASSERT_EQ(plat::ItemAppend(note, 0, "$Fonts", type, record.data(), static_cast<uint32_t>(record.size())),
              plat::kOK);
  }
  // The record of the note's "$Fonts", empty when there is none.
  static Bytes ReadFonts(uint32_t note) {
    plat::ItemInfo info{};
    if (plat::ItemInfoFirst(note, "$Fonts", &info) != plat::kOK) return {};
    const uint8_t* value = plat::LockValue(info.Value);
    // The stored value begins with two bytes that are not part of the record, and ValueLength
    // counts them. The copy has to be made before the value is unlocked.
    Bytes record(value + 2, value + info.ValueLength);
    plat::UnlockValue(info.Value);
    EXPECT_EQ(info.DataType, plat::kTypeRichText);
    return record;
  }
  // The faces behind the built-ins.
  std::vector<Face> RecordedFaces() const {
    std::vector<Face> faces;
    for (size_t i = kBuiltInFaceCount; i < item_.State->FaceCount; ++i)
      faces.emplace_back(item_.State->FaceTable[i][0],
                         std::string(reinterpret_cast<const char*>(item_.State->FaceTable[i] + 2)));
    return faces;
  }
  // The map belongs to the session and not to the item.
  RTSessionState& Remap() { return *session_.State; }
  // From and To are parallel arrays, and entries at or above FontRemapCount do not count as part
  // of the map.
  std::vector<std::pair<int, int>> RemapEntries() {
    std::vector<std::pair<int, int>> entries;
    for (size_t k = 0; k < Remap().FontRemapCount; ++k)
      entries.emplace_back(Remap().FontRemapFrom[k], Remap().FontRemapTo[k]);
    return entries;
  }

  LSXLsiSession session_;
  TavloRTItem item_{&session_};
  plat::DbHandle db_ = 0;
  plat::NoteHandle note_ = 0;
  plat::NoteHandle source_ = 0;
};

TEST_F(FontTableTest, BuiltInFacesAnswerFindFaceByID) {
  const std::pair<uint8_t, const char*> cases[] = {{0, "Default Serif"},
                                                   {1, "Default Sans Serif"},
                                                   {2, "Default MultiLingual"},
                                                   {3, "Default User Interface"},
                                                   {4, "Default Monospace"}};
  for (const auto& [id, name] : cases) {
    char out[kFaceNameSize];
    EXPECT_EQ(FindFaceByID(&item_, id, out, sizeof out), 1);
    EXPECT_STREQ(out, name);
  }
  char out[8] = "keep";
  // An unknown id leaves the buffer as it was, unlike a known one, whose name is cut to fit and
  // terminated: five bytes give "Defa".
  EXPECT_EQ(FindFaceByID(&item_, 77, out, sizeof out), 0);
  EXPECT_STREQ(out, "keep");
  char small[5];
  EXPECT_EQ(FindFaceByID(&item_, 1, small, sizeof small), 1);
  EXPECT_STREQ(small, "Defa");
}

TEST_F(FontTableTest, InitialFontTableWithoutFontsKeepsTheBuiltIns) {
  // A stale count shows that the call resets the table even when there is nothing to load.
  item_.State->FaceCount = 12;
  EXPECT_EQ(InitialFontTable(&item_), kRTOk);
  EXPECT_EQ(item_.State->FaceCount, kBuiltInFaceCount);
}

TEST_F(FontTableTest, InitialFontTableReadsTheFacesInOrder) {
  SetFonts(note_, FontRecord({{5, "Arial"}, {9, "Tahoma"}}));
  EXPECT_EQ(InitialFontTable(&item_), kRTOk);
  EXPECT_EQ(RecordedFaces(), (std::vector<Face>{{5, "Arial"}, {9, "Tahoma"}}));
  EXPECT_EQ(item_.State->FaceTable[kBuiltInFaceCount][1], 0x22);
  char out[kFaceNameSize];
  // Lookup goes by id and not by place: id 9 is the second face behind the built-ins.
  EXPECT_EQ(FindFaceByID(&item_, 9, out, sizeof out), 1);
  EXPECT_STREQ(out, "Tahoma");
}

TEST_F(FontTableTest, InitialFontTableRefusesAnItemThatIsNotComposite) {
  // The refusal has to come before the table is reset, so this count must survive it.
  item_.State->FaceCount = 9;
  SetFonts(note_, FontRecord({{5, "Arial"}}), plat::kTypeText);
  EXPECT_EQ(InitialFontTable(&item_), 257);
  EXPECT_EQ(item_.State->FaceCount, 9);
}

// Counts in a stored value are believed only as far as the value's bytes reach.
TEST_F(FontTableTest, StoredCountsAreBoundedByTheValue) {
  struct Case {
    const char* Name;
    Bytes Record;
    uint16_t FaceCount;
  };
  std::vector<Face> many;
  for (int i = 0; i < 300; ++i) many.emplace_back(static_cast<uint8_t>(5 + i % 200), "F" + std::to_string(i));
  // The count used is the smaller of the declared one and what the bytes hold. With 8 built-ins,
  // one face on either ground gives 9, a record too short for its header adds none, and 300 faces
  // stop at the 255 slots of the table.
  const Case cases[] = {
      {"count above the bytes", FontRecord({{5, "Arial"}}, 3), 9},
      {"count below the bytes", FontRecord({{5, "Arial"}, {6, "Tahoma"}}, 1), 9},
      {"shorter than the fixed part", Bytes{0x8B, 0xFF, 0x28, 0x00}, 8},
      {"more faces than the table holds", FontRecord(many), 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::ItemDelete(note_, "$Fonts");
    SetFonts(note_, c.Record);
    EXPECT_EQ(InitialFontTable(&item_), kRTOk);
    EXPECT_EQ(item_.State->FaceCount, c.FaceCount);
  }
}

TEST_F(FontTableTest, AStoredNameFillingItsFieldStillEnds) {
  // 32 letters leave no room for a terminator in the record. Loading has to put one into the last
  // byte of the slot, which shortens the name to 31.
  const std::string full(32, 'N');
  SetFonts(note_, FontRecord({{5, full}}));
  ASSERT_EQ(InitialFontTable(&item_), kRTOk);
  EXPECT_EQ(item_.State->FaceTable[kBuiltInFaceCount][kFaceSize - 1], 0);
  char out[64];
  ASSERT_EQ(FindFaceByID(&item_, 5, out, sizeof out), 1);
  EXPECT_EQ(std::string(out), std::string(31, 'N'));
}

TEST_F(FontTableTest, AddToFontTableCreatesAndExtendsFonts) {
  EXPECT_EQ(AddToFontTable(&item_, "Arial", 0), 5);
  Bytes expected = FontRecord({{5, "Arial"}});
  expected[kFontTableFixedSize + 1] = 0;  // family 0
  EXPECT_EQ(ReadFonts(note_), expected);
  EXPECT_EQ(RecordedFaces(), (std::vector<Face>{{5, "Arial"}}));

  // Names are compared without regard to case, so this finds the existing face and rewrites
  // nothing.
  EXPECT_EQ(AddToFontTable(&item_, "ARIAL", 0), 5);
  EXPECT_EQ(ReadFonts(note_), expected);

  EXPECT_EQ(AddToFontTable(&item_, "Verdana", 3), 6);
  const Bytes fonts = ReadFonts(note_);
  // Fatal, because the lines below index into the second face. Adding a face has to raise both the
  // length and the count in the header.
  ASSERT_EQ(fonts.size(), kFontTableFixedSize + 2 * kFaceSize);
  EXPECT_EQ(plat::GetU16(fonts.data()), kSigFontTable);
  EXPECT_EQ(plat::GetU16(fonts.data() + 2), kFontTableFixedSize + 2 * kFaceSize);
  EXPECT_EQ(plat::GetU16(fonts.data() + 4), 2);
  EXPECT_EQ(fonts[kFontTableFixedSize + kFaceSize], 6);
  EXPECT_EQ(fonts[kFontTableFixedSize + kFaceSize + 1], 3);
  EXPECT_EQ(RecordedFaces(), (std::vector<Face>{{5, "Arial"}, {6, "Verdana"}}));
}

// Generic families map to built-in faces, so nothing needs to be stored for them. The result 0 is
// ambiguous by design of the values: it is the id of Default Serif and also the answer for an
// empty name or a failure.
TEST_F(FontTableTest, GenericFamiliesAndEmptyNamesTouchNothing) {
  const std::pair<const char*, uint8_t> cases[] = {
      {"sans-serif", 1}, {"serif", 0}, {"cursive", 0}, {"fantasy", 0}, {"monospace", 4}, {"", 0}};
  for (const auto& [name, id] : cases) EXPECT_EQ(AddToFontTable(&item_, name, 0), id) << name;
  EXPECT_EQ(AddToFontTable(&item_, nullptr, 0), 0);
  EXPECT_TRUE(ReadFonts(note_).empty());
  // Case matters for the generic names: this one is a face name.
  EXPECT_EQ(AddToFontTable(&item_, "Monospace", 0), 5);
}

// The new id is one above the highest, 9 + 1 = 10; the gap from 6 to 8 is not filled.
TEST_F(FontTableTest, ANewFaceTakesTheIdAboveTheHighest) {
  SetFonts(note_, FontRecord({{5, "Arial"}, {9, "Tahoma"}}));
  EXPECT_EQ(AddToFontTable(&item_, "Verdana", 0), 10);
  EXPECT_EQ(RecordedFaces(), (std::vector<Face>{{5, "Arial"}, {9, "Tahoma"}, {10, "Verdana"}}));
}

// Both names have 40 characters and differ from the 32nd on. The stored name keeps 31, so the
// search has to cut the wanted name to the same length; otherwise a long name would miss its own
// entry and be added again.
TEST_F(FontTableTest, LongNamesCountByTheirFirst31Characters) {
  const std::string name40 = std::string(31, 'L') + "123456789";
  const std::string other40 = std::string(31, 'L') + "abcdefghi";
  EXPECT_EQ(AddToFontTable(&item_, name40.c_str(), 0), 5);
  const Bytes fonts = ReadFonts(note_);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fonts.data() + kFontTableFixedSize + 2)), std::string(31, 'L'));
  EXPECT_EQ(fonts[kFontTableFixedSize + kFaceSize - 1], 0);
  EXPECT_EQ(AddToFontTable(&item_, other40.c_str(), 0), 5);
  EXPECT_EQ(ReadFonts(note_), fonts);
}

// An id is one byte, and 255 + 1 does not fit. The free ids below 255 are not searched, so the new
// face falls back to 0, while a face already in the table is still found.
TEST_F(FontTableTest, NoIdLeftGivesTheDefaultFace) {
  const Bytes record = FontRecord({{5, "Arial"}, {255, "Last"}});
  SetFonts(note_, record);
  EXPECT_EQ(AddToFontTable(&item_, "Verdana", 0), 0);
  EXPECT_EQ(ReadFonts(note_), record);
  EXPECT_EQ(AddToFontTable(&item_, "last", 0), 255);
}

TEST_F(FontTableTest, AddToFontTableGivesZeroOnAFontsItemOfAnotherType) {
  SetFonts(note_, FontRecord({{5, "Arial"}}), plat::kTypeText);
  EXPECT_EQ(AddToFontTable(&item_, "Arial", 0), 0);
}

// Every failure gives 0 and leaves "$Fonts" and the face table as they were.
TEST_F(FontTableTest, AddToFontTableFailuresChangeNothing) {
  struct Case {
    const char* Name;
    // Chooses the path under test: without "$Fonts" a new table is created, with it the old one is
    // replaced.
    bool HasFonts;
    plat::FaultPoint Point;
  };
  const Case cases[] = {
      // First: later cases leave the item's conversion buffer allocated.
      {"pool buffer for a new table", false, plat::FaultPoint::RecordAllocate},
      {"append of a new table", false, plat::FaultPoint::ItemAppend},
      {"append of an extended table", true, plat::FaultPoint::ItemAppend},
      {"delete of the old table", true, plat::FaultPoint::ItemDelete},
      {"memory block", true, plat::FaultPoint::MemAllocate},
  };
  const Bytes record = FontRecord({{5, "Arial"}});
  testsupport::LogCapture log;  // the pool reports its failure
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::ItemDelete(note_, "$Fonts");
    if (c.HasFonts) SetFonts(note_, record);
    // Brings the memory copy in line with the note before the fault is armed, so the comparison
    // afterwards has a known start.
    ASSERT_EQ(InitialFontTable(&item_), kRTOk);
    const std::vector<Face> before = RecordedFaces();
    plat::FailNth(c.Point, 1);
    EXPECT_EQ(AddToFontTable(&item_, "Verdana", 0), 0);
    // Cleared before reading back, since ReadFonts goes through the platform calls as well.
    plat::ClearFaults();
    EXPECT_EQ(ReadFonts(note_), c.HasFonts ? record : Bytes{});
    EXPECT_EQ(RecordedFaces(), before);
  }
}

// DefineFont gives 0 and stores nothing while the item is not connected; otherwise it adds the
// face with family 0.
TEST_F(FontTableTest, DefineFontNeedsAConnectedItem) {
  item_.IsConnected = 0;
  EXPECT_EQ(DefineFont(&item_, "Arial"), 0);
  EXPECT_TRUE(ReadFonts(note_).empty());
  item_.IsConnected = 1;
  EXPECT_EQ(DefineFont(&item_, "Arial"), 5);
  EXPECT_EQ(ReadFonts(note_)[kFontTableFixedSize + 1], 0);
}

struct MergeCase {
  const char* Name;
  std::vector<Face> Target;  // empty: the note has no "$Fonts"
  std::vector<Face> Source;
  std::vector<Face> Result;  // the note's faces afterwards
  std::vector<std::pair<int, int>> Remap;  // entries below FontRemapCount
};

// Faces are matched by name and the map gives source id, then target id. In "added above the
// highest", Courier New is missing from the target and gets 12 + 1 = 13, while Arial, 6 in the
// source, becomes 5. The map is complete or empty: "only the last differs" also lists 5 to 5 and 6
// to 6. It is empty when the target had no table, because the source's ids are then taken over
// unchanged, or when order and ids already agree.
const MergeCase kMergeCases[] = {
    {"swap", {{5, "Tahoma"}, {6, "Arial"}}, {{5, "Arial"}, {6, "Tahoma"}}, {{5, "Tahoma"}, {6, "Arial"}},
     {{5, 6}, {6, 5}}},
    {"add", {{5, "Arial"}}, {{5, "Arial"}, {6, "Verdana"}}, {{5, "Arial"}, {6, "Verdana"}}, {{5, 5}, {6, 6}}},
    {"missing target", {}, {{5, "Arial"}, {7, "Tahoma"}}, {{5, "Arial"}, {7, "Tahoma"}}, {}},
    {"same order and ids", {{5, "Arial"}, {6, "Tahoma"}}, {{5, "arial"}, {6, "TAHOMA"}},
     {{5, "Arial"}, {6, "Tahoma"}}, {}},
    // The same place is not enough: a copied run must name the face by the target's id.
    {"same order, other id", {{5, "Arial"}}, {{9, "Arial"}}, {{5, "Arial"}}, {{9, 5}}},
    {"added above the highest", {{5, "Arial"}, {12, "Tahoma"}}, {{5, "Courier New"}, {6, "Arial"}},
     {{5, "Arial"}, {12, "Tahoma"}, {13, "Courier New"}}, {{5, 13}, {6, 5}}},
    {"only the last differs", {{5, "Arial"}, {6, "Tahoma"}, {7, "Verdana"}}, {{5, "Arial"}, {6, "Tahoma"}, {8, "Verdana"}},
     {{5, "Arial"}, {6, "Tahoma"}, {7, "Verdana"}}, {{5, 5}, {6, 6}, {8, 7}}},
};

TEST_F(FontTableTest, MergeFontTablesRemapsFaceIds) {
  for (const MergeCase& c : kMergeCases) {
    SCOPED_TRACE(c.Name);
    plat::ItemDelete(note_, "$Fonts");
    plat::ItemDelete(source_, "$Fonts");
    if (!c.Target.empty()) SetFonts(note_, FontRecord(c.Target));
    SetFonts(source_, FontRecord(c.Source));
    ASSERT_EQ(InitialFontTable(&item_), kRTOk);
    const Bytes before = ReadFonts(note_);
    // A leftover count from an earlier merge, which the call has to replace even when no map is
    // needed.
    Remap().FontRemapCount = 7;

    EXPECT_EQ(MergeFontTables(&item_, source_), kRTOk);
    EXPECT_EQ(RemapEntries(), c.Remap);
    EXPECT_EQ(RecordedFaces(), c.Result);
    const Bytes after = ReadFonts(note_);
    // Without a target table the source record is copied byte for byte. With one, the number of
    // resulting faces tells whether anything was added and so whether the record may have changed.
    if (c.Target.empty()) {
      EXPECT_EQ(after, FontRecord(c.Source));
    } else if (c.Result.size() == c.Target.size()) {
      EXPECT_EQ(after, before);  // nothing added: "$Fonts" untouched
    } else {
      EXPECT_EQ(plat::GetU16(after.data() + 2), after.size());
      EXPECT_EQ(plat::GetU16(after.data() + 4), c.Result.size());
      EXPECT_EQ(after[kFontTableFixedSize + c.Target.size() * kFaceSize + 1], 0x22);  // the source's family
    }
  }
}

// Takes the source table as a record in memory instead of from a note. The same cases have to give
// the same faces and the same counted map entries.
TEST_F(FontTableTest, MergeWithCDFONTTABLEAlwaysBuildsTheRemap) {
  for (const MergeCase& c : kMergeCases) {
    SCOPED_TRACE(c.Name);
    plat::ItemDelete(note_, "$Fonts");
    if (!c.Target.empty()) SetFonts(note_, FontRecord(c.Target));
    ASSERT_EQ(InitialFontTable(&item_), kRTOk);
    const Bytes record = FontRecord(c.Source);
    Remap().FontRemapCount = 7;
    EXPECT_EQ(MergeWithCDFONTTABLE(&item_, record.data(), 0xBEEF, static_cast<uint32_t>(record.size())), kRTOk);
    EXPECT_EQ(RemapEntries(), c.Remap);
    EXPECT_EQ(RecordedFaces(), c.Result);
    if (c.Target.empty()) {
      EXPECT_EQ(ReadFonts(note_), record);
    } else {
      // Built even when nothing needs remapping.
      for (size_t k = 0; k < c.Source.size(); ++k) EXPECT_EQ(Remap().FontRemapFrom[k], c.Source[k].first);
    }
  }
}

TEST_F(FontTableTest, MergeWithoutSourceTableChangesNothing) {
  const Bytes record = FontRecord({{5, "Arial"}});
  SetFonts(note_, record);
  // With no source table the old map still has to go, or its ids would be applied to text that
  // needs none.
  Remap().FontRemapCount = 7;
  EXPECT_EQ(MergeFontTables(&item_, source_), kRTOk);
  EXPECT_EQ(Remap().FontRemapCount, 0);
  EXPECT_EQ(ReadFonts(note_), record);
}

TEST_F(FontTableTest, MergeRefusesTablesThatAreNotComposite) {
  SetFonts(note_, FontRecord({{5, "Arial"}}), plat::kTypeText);
  SetFonts(source_, FontRecord({{5, "Tahoma"}}));
  EXPECT_EQ(MergeFontTables(&item_, source_), 257);
  const Bytes record = FontRecord({{5, "Tahoma"}});
  EXPECT_EQ(MergeWithCDFONTTABLE(&item_, record.data(), 0, static_cast<uint32_t>(record.size())), 257);

  // The same check the other way round: now the target is composite and the source is not.
  plat::ItemDelete(note_, "$Fonts");
  plat::ItemDelete(source_, "$Fonts");
  SetFonts(note_, FontRecord({{5, "Arial"}}));
  SetFonts(source_, FontRecord({{5, "Tahoma"}}), plat::kTypeText);
  EXPECT_EQ(MergeFontTables(&item_, source_), 257);
}

TEST_F(FontTableTest, MergeWithCDFONTTABLERefusesBadRecords) {
  const Bytes record = FontRecord({{5, "Arial"}});
  EXPECT_EQ(MergeWithCDFONTTABLE(&item_, nullptr, 0, 40), kRTBadArgument);
  EXPECT_EQ(MergeWithCDFONTTABLE(&item_, record.data(), 0, 4), kRTBadArgument);
  EXPECT_TRUE(ReadFonts(note_).empty());
  // A count above what the given length holds reads only the faces that are there.
  SetFonts(note_, FontRecord({{5, "Tahoma"}}));
  ASSERT_EQ(InitialFontTable(&item_), kRTOk);
  // Nine faces are declared and two are present. Tahoma holds id 5 in the target, so Arial becomes
  // 6 and Verdana 7.
  const Bytes lying = FontRecord({{5, "Arial"}, {6, "Verdana"}}, 9);
  EXPECT_EQ(MergeWithCDFONTTABLE(&item_, lying.data(), 0, static_cast<uint32_t>(lying.size())), kRTOk);
  EXPECT_EQ(RemapEntries(), (std::vector<std::pair<int, int>>{{5, 6}, {6, 7}}));
}

// When the table cannot be rewritten the note keeps its old one and the remap is empty.
TEST_F(FontTableTest, MergeFailuresKeepTheOldTable) {
  struct Case {
    const char* Name;
    plat::FaultPoint Point;
    RTStatus Status;
  };
  // A failed allocation is reported as kRTNoMemory, while an error from the note calls is passed
  // on unchanged.
  const Case cases[] = {
      {"pool block", plat::FaultPoint::RecordAllocate, kRTNoMemory},
      {"append", plat::FaultPoint::ItemAppend, plat::kErrInjected},
      {"delete", plat::FaultPoint::ItemDelete, plat::kErrInjected},
  };
  const Bytes target = FontRecord({{5, "Arial"}});
  SetFonts(note_, target);
  SetFonts(source_, FontRecord({{5, "Arial"}, {6, "Verdana"}}));
  testsupport::LogCapture log;  // the pool reports its failure
  // The note is filled once, before the loop, so a case also depends on the previous failure
  // having kept the old table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(InitialFontTable(&item_), kRTOk);
    plat::FailNth(c.Point, 1);
    EXPECT_EQ(MergeFontTables(&item_, source_), c.Status);
    plat::ClearFaults();
    EXPECT_EQ(Remap().FontRemapCount, 0);
    EXPECT_EQ(ReadFonts(note_), target);
    EXPECT_EQ(RecordedFaces(), (std::vector<Face>{{5, "Arial"}}));
  }
}

// A merge takes at most 255 source faces, and faces that find no id left take the default face.
TEST_F(FontTableTest, MergeIsBoundedByTheRemapTableAndTheIds) {
  std::vector<Face> source;
  for (int i = 0; i < 300; ++i) source.emplace_back(static_cast<uint8_t>(5 + i % 200), "F" + std::to_string(i));
  SetFonts(note_, FontRecord({{5, "Arial"}}));
  SetFonts(source_, FontRecord(source));
  ASSERT_EQ(InitialFontTable(&item_), kRTOk);
  EXPECT_EQ(MergeFontTables(&item_, source_), kRTOk);
  // Of the 300 source faces 255 are mapped. Arial holds id 5, so the first 250 new faces get 6 to
  // 255 and the remaining five get 0. The note then has 1 + 250 = 251 faces, more than fit behind
  // the built-ins in memory, so FaceCount stops at kFaceTableSlots.
  EXPECT_EQ(Remap().FontRemapCount, kMaxFontRemap);
  EXPECT_EQ(Remap().FontRemapTo[0], 6);
  EXPECT_EQ(Remap().FontRemapTo[249], 255);
  EXPECT_EQ(Remap().FontRemapTo[250], 0);
  EXPECT_EQ(Remap().FontRemapTo[254], 0);
  EXPECT_EQ(plat::GetU16(ReadFonts(note_).data() + 4), 251);
  EXPECT_EQ(item_.State->FaceCount, kFaceTableSlots);
}

// The call succeeds whatever it is given here and stores no table.
TEST_F(FontTableTest, MapFontTableDoesNothing) {
  EXPECT_EQ(MapFontTable(&item_, "x", 1, 2, nullptr), kRTOk);
  EXPECT_TRUE(ReadFonts(note_).empty());
}

}  // namespace

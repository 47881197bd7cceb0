/*
 * Checks the HTML entity rows, the hash table of names built from them, the decoding of references
 * and the look-ups that go back from a code or an LMBCS character to a name. The row tests scan
 * EntityDefs() and need no set-up. The tests of the EntityTable fixture share one process-wide
 * hash table, which is built before each of them and freed after it. Tests outside the fixture
 * that must show their independence from that table, or their need of it, free it first.
 */
#include "htmlparser/entities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "platform/faults.h"
#include "platform/lmbcs.h"

namespace {

// A null form becomes an empty string here, since a std::string cannot be built from a null
// pointer.
std::string Form(const EntityDef_Info& row) { return row.lmbcs != nullptr ? row.lmbcs : std::string(); }

// Scans the rows themselves, so a row test does not depend on the hash table. The match is exact
// in case, and the name is compared without a null check, so the span must not include the end
// row.
const EntityDef_Info* Row(std::string_view name) {
  for (const EntityDef_Info& row : EntityDefs()) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// Walks every chain instead of asking for a total, so an entry left linked after a free or a
// failed build would show up in the count.
size_t CountEntries() {
  size_t n = 0;
  for (uint32_t b = 0; b < kEntityBucketCount; ++b) {
    for (const EntityEntry_Info* e = EntityBucketHead(b); e != nullptr; e = e->next) ++n;
  }
  return n;
}

// EXPECT_EQ on two char pointers compares addresses. Turning both sides into strings compares the
// text and lets a null name be compared and printed.
std::string NameOr(const char* name) { return name != nullptr ? name : "(none)"; }

// ---- The built-in rows -------------------------------------------------------------------------

TEST(EntityDefTable, HasThreeSetsOf252RowsAndAnEndRow) {
  ASSERT_EQ(EntityDefs().size(), 252u);
  // The end row lies at index 252, one past the span, so it is read through the array.
  const EntityDef_Info& end = EntityDefTable[kEntityDefCount];
  EXPECT_EQ(end.name, nullptr);
  EXPECT_EQ(end.code, 0u);
  EXPECT_EQ(end.lmbcs, nullptr);

  struct Bound {
    size_t index;
    const char* name;
  };
  // First and last index of each set: a row added, dropped or moved across a set's edge shifts at
  // least one of these names.
  const Bound bounds[] = {
      {0, "nbsp"}, {95, "yuml"},    // Latin-1 set, 96 rows
      {96, "fnof"}, {219, "diams"}, // symbol set, 124 rows
      {220, "quot"}, {251, "euro"}, // special set, 32 rows
  };
  for (const Bound& b : bounds) EXPECT_STREQ(EntityDefs()[b.index].name, b.name) << b.index;

  std::set<std::string> names;
  for (const EntityDef_Info& row : EntityDefs()) {
    ASSERT_NE(row.name, nullptr);
    // insert() reports false in second when the name is already in the set. Case counts, so Eacute
    // and eacute are two names.
    EXPECT_TRUE(names.insert(row.name).second) << "repeated " << row.name;
  }
}

TEST(EntityDefTable, NamedRowsCarryTheirCodesAndLmbcsBytes) {
  struct Case {
    const char* name;
    uint32_t code;
    std::string lmbcs;  // empty: none
  };
  const Case cases[] = {
      {"nbsp", 32, ""},
      {"iexcl", 161, "\xAD"},
      {"eacute", 233, "\x82"},
      {"Eacute", 201, "\x90"},
      {"yuml", 255, "\x98"},
      {"fnof", 402, "\x9F"},
      {"Alpha", 913, "\x02\xA4"},
      {"sigmaf", 962, "\x02\xED"},
      {"thetasym", 977, std::string("\x14\x03\xD1", 3)},
      {"bull", 8226, "\x01\x07"},
      {"hellip", 8230, "\x01\x28"},
      {"trade", 8482, "\x01\x76"},
      {"minus", 8722, std::string("\x14\x22\x12", 3)},
      {"sum", 8721, "\x10\x87\x94"},
      {"asymp", 8776, "\x02\x77\xC9"},
      {"prod", 8719, "\x11\xA2\xB3"},
      {"quot", 34, ""},
      {"amp", 38, ""},
      {"lt", 60, ""},
      {"gt", 62, ""},
      {"Scaron", 352, "\x06\xE6"},
      {"circ", 710, "\x03\x88"},
      {"zwj", 8205, "\x04\x9E"},
      {"ensp", 8194, std::string("\x14\x20\x02", 3)},
      {"euro", 8364, std::string("\x14\x20\xAC", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EntityDef_Info* row = Row(c.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->code, c.code);
    EXPECT_EQ(Form(*row), c.lmbcs);
  }
}

// Sorts each row into exactly one of four kinds, so the four totals at the end add up to the 252
// rows: 5 + 96 + 19 + 132.
TEST(EntityDefTable, FormsFallIntoTheirGroups) {
  size_t none = 0, single = 0, unicode = 0, grouped = 0;
  for (const EntityDef_Info& row : EntityDefs()) {
    SCOPED_TRACE(row.name);
    std::string form = Form(row);
    if (form.empty()) {
      ++none;
    } else if (form.size() == 1) {
      // The cast matters where char is signed: 0x82 would otherwise compare as a negative number.
      EXPECT_GE(static_cast<uint8_t>(form[0]), 0x80);
      ++single;
    } else if (form[0] == '\x14') {
      ASSERT_EQ(form.size(), 3u);
      // After the byte 0x14 come the high and low byte of the code: for minus, 0x22 and 0x12 give
      // 0x2212, which is 8722. The casts keep a byte such as 0xAC from being sign-extended into
      // the upper bits.
      EXPECT_EQ((static_cast<uint32_t>(static_cast<uint8_t>(form[1])) << 8) | static_cast<uint8_t>(form[2]),
                row.code);
      ++unicode;
    } else {
      ++grouped;
    }
  }
  // The rows without a form are nbsp, quot, amp, lt and gt.
  EXPECT_EQ(none, 5u);
  EXPECT_EQ(single, 96u);
  EXPECT_EQ(unicode, 19u);
  EXPECT_EQ(grouped, 132u);
}

TEST(EntityDefTable, EveryFormReadsAsItsRowsCharacter) {
  for (const EntityDef_Info& row : EntityDefs()) {
    if (row.lmbcs == nullptr) continue;
    SCOPED_TRACE(row.name);
    // Compares the first decoded character only, because the form of asymp, 02 77 C9, holds two
    // characters.
    EXPECT_EQ(static_cast<uint32_t>(plat::LmbcsDecode(row.lmbcs)[0]), row.code);
  }
}

// ---- The name hash table ------------------------------------------------------------------------

class EntityTable : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running on a table that was not built.
  void SetUp() override { ASSERT_EQ(InitEntityTable(), kRTOk); }
  void TearDown() override {
    // Disarms a fault that a test left set when it stopped early, so it cannot reach the next
    // test's allocations.
    plat::ClearFaults();
    FreeEntityTable();
  }
};

TEST(HashEntityName, TakesBytesAsSigned) {
  struct Case {
    std::string_view name;
    uint32_t bucket;
  };
  // These buckets fit a 32-bit sum, started at 0, that takes each byte as sum * 31 + byte and ends
  // as the remainder by 797. For nbsp the sum is 3374865 and the remainder 367. With signed bytes,
  // E9 74 E9 gives -18530, which wraps to 4294948766 and leaves 248.
  const Case cases[] = {
      {"", 0}, {"a", 97}, {"nbsp", 367}, {"euro", 733}, {"thetasym", 422},
      {"\xE9", 424},  // -23 as a 32-bit value, not 233
      {"\xE9t\xE9", 248},
  };
  for (const Case& c : cases) EXPECT_EQ(HashEntityName(c.name), c.bucket) << c.name;
}

TEST_F(EntityTable, HoldsEveryRowByExactName) {
  EXPECT_EQ(CountEntries(), 252u);
  for (const EntityDef_Info& row : EntityDefs()) {
    const EntityEntry_Info* e = FindEntityDef(row.name);
    ASSERT_NE(e, nullptr) << row.name;
    EXPECT_STREQ(e->name, row.name);
    EXPECT_NE(e->name, row.name);  // a copy
    EXPECT_EQ(e->code, row.code);
  }
  // Names differing only in case are separate entries, and the ";" of a reference is not part of
  // the name.
  EXPECT_EQ(FindEntityDef("Eacute")->code, 201u);
  EXPECT_EQ(FindEntityDef("eacute")->code, 233u);
  EXPECT_EQ(FindEntityDef("EACUTE"), nullptr);
  EXPECT_EQ(FindEntityDef("eacute;"), nullptr);
  EXPECT_EQ(FindEntityDef("unknown"), nullptr);
  EXPECT_EQ(FindEntityDef(""), nullptr);
}

TEST_F(EntityTable, LaterRowsStandInFrontOfTheirBucket) {
  // Ntilde, delta, prime and image share bucket 624; each new entry goes in front.
  const char* expected[] = {"image", "prime", "delta", "Ntilde"};
  const EntityEntry_Info* e = EntityBucketHead(624);
  for (const char* name : expected) {
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, name);
    e = e->next;
  }
  EXPECT_EQ(e, nullptr);
  // An index equal to the bucket count is one past the last bucket and gives null.
  EXPECT_EQ(EntityBucketHead(kEntityBucketCount), nullptr);
}

TEST_F(EntityTable, InstallReplacesTheCodeOfAnExistingName) {
  const EntityEntry_Info* before = FindEntityDef("euro");
  const EntityEntry_Info* after = InstallEntityDef("euro", 0x80);
  // The entry is changed in place, so a pointer obtained earlier stays good and sees the new code.
  EXPECT_EQ(after, before);
  EXPECT_EQ(FindEntityDef("euro")->code, 0x80u);
  EXPECT_EQ(CountEntries(), 252u);
}

TEST_F(EntityTable, InstallPutsNewNamesFirstInTheirBucket) {
  // "qan" and "qc0" share bucket 130.
  ASSERT_EQ(HashEntityName("qan"), 130u);
  ASSERT_EQ(HashEntityName("qc0"), 130u);
  ASSERT_NE(InstallEntityDef("qan", 1), nullptr);
  const EntityEntry_Info* second = InstallEntityDef("qc0", 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(EntityBucketHead(130), second);
  EXPECT_STREQ(second->next->name, "qan");
  EXPECT_EQ(FindEntityDef("qan")->code, 1u);
  EXPECT_EQ(CountEntries(), 254u);
  // The explicit length keeps the zero byte inside the view. Entry names are read as C strings, so
  // this one would end after "a"; it is refused.
  EXPECT_EQ(InstallEntityDef(std::string_view("a\0b", 3), 3), nullptr);
}

TEST_F(EntityTable, InstallFailsCleanlyWhenMemoryRunsOut) {
  for (unsigned nth : {1u, 2u}) {  // the entry, then the copy of its name
    plat::FailNth(plat::FaultPoint::HeapAllocate, nth);
    EXPECT_EQ(InstallEntityDef("qnew", 7), nullptr) << nth;
    plat::ClearFaults();
    // Whichever allocation fails, no half-made entry may stay linked in its bucket.
    EXPECT_EQ(FindEntityDef("qnew"), nullptr);
  }
  EXPECT_EQ(CountEntries(), 252u);
}

TEST_F(EntityTable, FailedBuildLeavesTheTableEmpty) {
  // With two allocations for each row, as in the test above, a full build takes 504, so the 301st
  // fails after about 150 rows.
  plat::FailNth(plat::FaultPoint::HeapAllocate, 301);
  EXPECT_EQ(InitEntityTable(), kRTNoMemory);
  plat::ClearFaults();
  // The count is 0 although SetUp had filled the table: a failed rebuild keeps neither the earlier
  // entries nor the partial new ones.
  EXPECT_EQ(CountEntries(), 0u);
  EXPECT_EQ(FindEntityDef("nbsp"), nullptr);
  EXPECT_EQ(InitEntityTable(), kRTOk);
  EXPECT_EQ(CountEntries(), 252u);
}

TEST_F(EntityTable, RebuildAndFreeLeaveNoStrayEntries) {
  ASSERT_NE(InstallEntityDef("qextra", 9), nullptr);
  ASSERT_EQ(InitEntityTable(), kRTOk);  // frees the first build, extra entry included
  EXPECT_EQ(CountEntries(), 252u);
  EXPECT_EQ(FindEntityDef("qextra"), nullptr);
  FreeEntityTable();
  EXPECT_EQ(CountEntries(), 0u);
  EXPECT_EQ(FindEntityDef("amp"), nullptr);
  FreeEntityTable();  // twice is harmless
}

// ---- References ---------------------------------------------------------------------------------

TEST_F(EntityTable, DecodesReferences) {
  struct Case {
    std::string_view reference;
    uint32_t code;
  };
  // A result of 0 means the text is no reference, while 0xFFFD means a well-formed number that
  // names no character. The cases sit on both sides of each limit: 0xD7FF and 0xE000 enclose the
  // surrogates, of which 57343 (0xDFFF) is the last, and 1114111 is 0x10FFFF. The twenty nines
  // exceed 64 bits, so the value must not wrap round to a valid code.
  const Case cases[] = {
      {"&nbsp", 32},
      {"&nbsp;", 32},
      {"&#160", 160},
      {"&#x41;", 65},
      {"&#65;", 65},
      {"&#x41", 65},
      {"&#xfF", 255},
      {"&#x20AC", 8364},
      {"&#0065", 65},
      {"&#65abc", 65},  // the digits as far as they go
      {"&#X41;", 0},    // capital X is no hexadecimal mark
      {"&#;", 0},
      {"&#", 0},
      {"&#x", 0},
      {"&#xG1", 0},
      {"&#-5", 0},
      {"&#0", 0xFFFD},  // no character: the replacement character, as a browser shows
      {"&#1114111", 0x10FFFF},
      {"&#1114112", 0xFFFD},  // past the last character
      {"&#x110000", 0xFFFD},
      {"&#xD800", 0xFFFD},
      {"&#57343", 0xFFFD},
      {"&#xD7FF", 0xD7FF},
      {"&#xE000", 0xE000},
      {"&#99999999999999999999", 0xFFFD},
      {"&Eacute", 201},
      {"&eacute", 233},
      {"&EACUTE", 0},
      {"&euro", 8364},
      {"&amp", 38},
      {"&unknown", 0},
      {"&", 0},
      {"&;", 0},
      {"", 0},
      {"amp", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeEntityReference(c.reference), c.code) << c.reference;
}

TEST(EntityReferences, NamesNeedTheTableNumbersDoNot) {
  // An earlier test may have left the table built, so it is emptied to make the named reference
  // fail.
  FreeEntityTable();
  EXPECT_EQ(DecodeEntityReference("&amp"), 0u);
  EXPECT_EQ(DecodeEntityReference("&#38"), 38u);
}

// ---- Look-ups on the constant rows ----------------------------------------------------------------

TEST(GetEntityNameForCode, NamesTheFirstRowWithTheCode) {
  FreeEntityTable();  // reads the rows, not the hash table
  struct Case {
    uint32_t code;
    const char* name;
  };
  // Code 160 has no name because the nbsp row carries 32. Code 0 must give null too, although the
  // end row holds that code.
  const Case cases[] = {
      {8364, "euro"}, {38, "amp"},     {32, "nbsp"}, {160, nullptr}, {233, "eacute"},
      {201, "Eacute"}, {977, "thetasym"}, {0, nullptr}, {65, nullptr}, {0x110000, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(NameOr(GetEntityNameForCode(c.code)), NameOr(c.name)) << c.code;
}

TEST(FindEntityForLMBCSChar, NamesCharactersInAnyGroupForm) {
  FreeEntityTable();  // reads the rows, not the hash table
  struct Case {
    std::string lmbcs;
    const char* name;
  };
  const Case cases[] = {
      {"\x82", "eacute"},
      {"\x90", "Eacute"},
      {"\x9C", "pound"},
      {"\x01\x28", "hellip"},                       // the table's own form
      {std::string("\x14\x20\x26", 3), "hellip"},   // the same character in the Unicode group
      {std::string("\x14\x20\xAC", 3), "euro"},
      {"\x03\x80", "euro"},                         // the euro as the code page 1255 group writes it
      {std::string("\x14\x00\xE9", 3), "eacute"},   // no case or accent folding: é is not È or É
      {std::string("\x14\x00\xC9", 3), "Eacute"},
      {"\x03\x93", "ldquo"},
      {"\x10\x81\xA9", "larr"},
      {"\x02\x1B", "lArr"},
      {"\x02\x77", "asymp"},                        // the first character of the form
      {std::string("\x14\x22\x48", 3), "asymp"},
      {"\x06\xE6", "Scaron"},
      {"\x28", "hellip"},   // a lone byte that is the code byte of a group-1 form
      {"\x07", "bull"},
      {"\xFF", nullptr},    // the no-break space: "nbsp" stands for the blank
      {std::string("\x14\x00\xA0", 3), nullptr},
      {"z", nullptr},
      {"\x02\x77\xC9", nullptr},  // two characters
      {std::string("\x14\x20", 2), nullptr},  // cut short
      {std::string("\x14\xD8\x00", 3), nullptr},  // half of a surrogate pair
  };
  for (const Case& c : cases) {
    std::string hex;
    // Writes each byte as two hexadecimal digits for the failure message, 0x82 as " 82". The first
    // digit is wrapped in a string because adding two chars would give an integer.
    for (unsigned char b : c.lmbcs) hex += " " + std::string(1, "0123456789ABCDEF"[b >> 4]) + "0123456789ABCDEF"[b & 15];
    // The length goes along with the pointer, so forms holding a zero byte, such as 14 00 E9, are
    // read whole.
    EXPECT_EQ(NameOr(FindEntityForLMBCSChar(nullptr, c.lmbcs.data(), static_cast<uint16_t>(c.lmbcs.size()))),
              NameOr(c.name))
        << hex;
  }
  EXPECT_EQ(FindEntityForLMBCSChar(nullptr, "\x82", 0), nullptr);
  EXPECT_EQ(FindEntityForLMBCSChar(nullptr, nullptr, 1), nullptr);
}

TEST(FindEntityForLMBCSChar, FindsEveryRowByItsFormAndByTheEncodersForm) {
  for (const EntityDef_Info& row : EntityDefs()) {
    if (row.lmbcs == nullptr) continue;
    SCOPED_TRACE(row.name);
    // Cuts the form to its first character, since the look-up takes exactly one: for asymp it
    // passes 02 77, as all three bytes would give null.
    size_t len = plat::LmbcsPrefixLength(row.lmbcs, std::strlen(row.lmbcs), 1);
    EXPECT_EQ(NameOr(FindEntityForLMBCSChar(nullptr, row.lmbcs, static_cast<uint16_t>(len))), row.name);
    // The encoder may choose another form than the row's, and both must lead to the same name.
    // This also requires that no earlier match takes the character for a different row.
    std::string encoded = plat::LmbcsEncode(std::u32string(1, static_cast<char32_t>(row.code)));
    EXPECT_EQ(NameOr(FindEntityForLMBCSChar(nullptr, encoded.data(), static_cast<uint16_t>(encoded.size()))),
              row.name);
  }
}

}  // namespace

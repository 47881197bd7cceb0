// Row sorting: the keys the collection walk takes from a table, the four comparators (title rows on
// top in table order, ties by table order in all four), the numbers a key is read as, and the
// platform's collation under the accent and case flags.
#include "engine/rowsort.h"

#include <algorithm>
#include <cstdlib>

#include "edit_fixture.h"
#include "engine/actionfamilies.h"
#include "platform/collate.h"
#include "store/altercontext.h"

namespace edittest {
namespace {

struct KeyRow {
  const char* Text;
  int32_t Title;
};

// Sorts rows given in table order by the comparator; answers the key texts in the new order.
std::vector<std::string> Sorted(std::vector<KeyRow> rows, int (*compare)(const void*, const void*)) {
  std::vector<RowKey_Info> keys;
  uint16_t place = 10;
  for (const KeyRow& row : rows) {
    keys.push_back(RowKey_Info{place, static_cast<uint16_t>(place + 1), const_cast<char*>(row.Text),
                               static_cast<uint16_t>(std::strlen(row.Text)), row.Title});
    place = static_cast<uint16_t>(place + 10);
  }
  std::qsort(keys.data(), keys.size(), sizeof(RowKey_Info), compare);
  std::vector<std::string> out;
  for (const RowKey_Info& k : keys) out.push_back(std::string(k.KeyText, k.KeyLength) + (k.FirstRecord % 20 == 0 ? "'" : ""));
  return out;
}

struct SortCase {
  const char* Name;
  int (*Compare)(const void*, const void*);
  std::vector<KeyRow> Rows;
  std::vector<std::string> Expected;  // a ' marks the second, fourth ... row of the table (ties)
};

TEST(RowSortTest, ComparatorsOrderKeys) {
  RowKeyCollationFlags = 0;
  const SortCase cases[] = {
      {"text", CompareRowKeys, {{"10", 0}, {"9", 0}, {"100", 0}}, {"10", "100", "9'"}},
      {"numeric", CompareRowKeysNumeric, {{"10", 0}, {"9", 0}, {"100", 0}}, {"9'", "10", "100"}},
      {"numeric reverse", CompareRowKeysNumericReverse, {{"10", 0}, {"9", 0}, {"100", 0}}, {"100", "10", "9'"}},
      {"title rows stay on top", CompareRowKeys, {{"Name", 1}, {"b", 0}, {"a", 0}}, {"Name", "a", "b'"}},
      {"titles in table order", CompareRowKeysReverse, {{"z", 1}, {"a", 1}, {"m", 0}}, {"z", "a'", "m"}},
      {"reverse keeps ties in table order", CompareRowKeysReverse, {{"x", 0}, {"x", 0}, {"y", 0}}, {"y", "x", "x'"}},
      {"letters count as 0", CompareRowKeysNumeric, {{"5", 0}, {"abc", 0}, {"-1", 0}}, {"-1", "abc'", "5"}},
      {"no nan, inf or hex", CompareRowKeysNumeric, {{"nan", 0}, {"inf", 0}, {"0x10", 0}, {"1", 0}},
       {"nan", "inf'", "0x10", "1'"}},
  };
  for (const SortCase& c : cases) EXPECT_EQ(c.Expected, Sorted(c.Rows, c.Compare)) << c.Name;
}

TEST(RowSortTest, KeyNumbersAreLeadingDecimals) {
  EXPECT_DOUBLE_EQ(12.5, RowKeyNumber("12.5 kg", 7));
  EXPECT_DOUBLE_EQ(-3, RowKeyNumber(" -3", 3));
  EXPECT_DOUBLE_EQ(0, RowKeyNumber("kg 12", 5));
  EXPECT_DOUBLE_EQ(1, RowKeyNumber("1e300", 5));  // no exponent: a key is read as written
}

TEST(RowSortTest, CollationFollowsTheFlags) {
  const auto cmp = [](const char* a, const char* b, uint32_t flags) {
    return plat::CollateLmbcs(a, std::strlen(a), b, std::strlen(b), flags);
  };
  EXPECT_EQ(0, cmp("apple", "Apple", 0));
  EXPECT_NE(0, cmp("apple", "Apple", plat::kCollateCase));
  EXPECT_LT(cmp("apple", "Banana", 0), 0);  // not code point order, where 'B' < 'a'
  EXPECT_EQ(0, cmp("\x81" "ber", "uber", 0));  // u with diaeresis (code page 850) without accents
  EXPECT_NE(0, cmp("\x81" "ber", "uber", plat::kCollateAccents));
}

using RowKeyTest = EditTest;

// A table of two columns, a row per key, whose first column holds the keys.
Records KeyTable(const std::vector<std::string>& keys) {
  Records r;
  r.PabDef(1).PabRef(1).Text("t").Par().TableBegin();
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint8_t row = static_cast<uint8_t>(i);
    r.Cell(row, 0).PabRef(1).Text(keys[i]).Cell(row, 1).PabRef(1).Text("v");
  }
  r.TableEnd();
  return r;
}

TEST_F(RowKeyTest, CollectionKeysEveryRowPastTheFirstArray) {
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) keys.push_back(std::to_string(300 - i));
  // The cell's row byte wraps past 255: a row starts at every first-column cell all the same.
  Open(KeyTable(keys));
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Table 1"));
  ASSERT_EQ(kRTOk, AlterRichTextInternal(chunk.get(), note, "Body", kActionCollectSortKeys, 0, 0, 0, 0, nullptr,
                                         "TEXT", nullptr, nullptr, nullptr));
  ASSERT_EQ(300, chunk->State->RowKeyCount);
  EXPECT_EQ("300", std::string(chunk->State->RowKeys[0].KeyText, chunk->State->RowKeys[0].KeyLength));
  EXPECT_EQ("1", std::string(chunk->State->RowKeys[299].KeyText, chunk->State->RowKeys[299].KeyLength));
  // Each row's range runs from its first cell to the record before the next row's.
  EXPECT_EQ(chunk->State->RowKeys[1].FirstRecord - 1, chunk->State->RowKeys[0].LastRecord);
}

TEST_F(RowKeyTest, TitleRowsAndEmptyKeys) {
  Open(KeyTable({"Name", "b", "", "a"}));
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Table 1"));
  ASSERT_EQ(kRTOk, AlterRichTextInternal(chunk.get(), note, "Body", kActionCollectSortKeys, 0, 1, 1, 0, nullptr,
                                         "TEXT", nullptr, nullptr, nullptr));
  ASSERT_EQ(4, chunk->State->RowKeyCount);
  EXPECT_EQ(1, chunk->State->RowKeys[0].TitleRow);
  EXPECT_EQ(0, chunk->State->RowKeys[1].TitleRow);
  EXPECT_EQ(0, chunk->State->RowKeys[2].KeyLength);
}

TEST_F(RowKeyTest, AllEmptyKeysAreNothingToSort) {
  Open(KeyTable({"", "", ""}));
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Table 1"));
  ASSERT_EQ(kRTOk, AlterRichTextInternal(chunk.get(), note, "Body", kActionCollectSortKeys, 0, 0, 0, 0, nullptr,
                                         "TEXT", nullptr, nullptr, nullptr));
  EXPECT_EQ(kRTBadTarget, AlterRichTextInternal(chunk.get(), note, "Body", kActionSortRows, 0, 0, 0, 0, nullptr,
                                                nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace edittest

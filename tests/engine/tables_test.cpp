// Table actions on tables as the editor writes them: cell borders read from either border form,
// row labels added where rows have none, colours written once per cell, a row timer changed rather
// than doubled, merges that refuse to overlap.
#include "engine/tables.h"

#include "edit_fixture.h"

namespace edittest {
namespace {

using TableTest = EditTest;

// A cell record's bytes behind its header: row, column, margins, width, border byte, flags, border
// word, spans, colour.
std::vector<uint8_t> CellPayload(uint8_t row, uint8_t column, uint8_t border = 0, uint8_t flags = 0,
                                 uint16_t borderWord = 0) {
  std::vector<uint8_t> p(16, 0);
  p[0] = row;
  p[1] = column;
  plat::PutU16(p.data() + 2, 360);
  plat::PutU16(p.data() + 4, 1800);
  p[8] = border;
  p[9] = flags;
  plat::PutU16(p.data() + 10, borderWord);
  p[12] = 1;
  p[13] = 1;
  return p;
}

Records TwoByTwo(uint8_t border = 0, uint8_t flags = 0, uint16_t borderWord = 0) {
  Records r;
  r.PabDef(1).PabRef(1).Text("t").Par().TableBegin();
  for (uint8_t row = 0; row < 2; ++row)
    for (uint8_t column = 0; column < 2; ++column)
      r.Record(0x00A4, CellPayload(row, column, border, flags, borderWord)).PabRef(1).Text("c");
  r.TableEnd().Par().PabRef(1).Text("end");
  return r;
}

TEST_F(TableTest, CellBordersFromEitherForm) {
  struct Case {
    uint8_t Border;
    uint8_t Flags;
    uint16_t Word;
    uint16_t Side;
    const char* Expected;
  };
  const Case cases[] = {
      {0x55, 0, 0, 0, "1,1,1,1"},          // the 2-bit fields
      {0x1B, 0, 0, 0, "3,2,1,0"},
      {0x00, 0x02, 0x4321, 0, "1,2,3,4"},  // the 4-bit border word
      {0x00, 0x02, 0x4321, 3, "3"},
  };
  for (const Case& c : cases) {
    Open(TwoByTwo(c.Border, c.Flags, c.Word));
    ASSERT_EQ(kRTOk, Run("Table 1", kActionGetCellBorder, c.Side));
    EXPECT_EQ(c.Expected, std::string(session->TextBuffer, session->TextLength));
  }
}

TEST_F(TableTest, RowLabelSetAddsOneLabelPerRow) {
  Open(TwoByTwo());
  ASSERT_EQ(kRTOk, Run("Table 1", 42, 0, 3, "Tab"));
  const std::vector<Rec> after = Now();
  const std::vector<Rec> labels = Only(after, kSigTableLabel);
  ASSERT_EQ(2u, labels.size()) << Show(after);
  EXPECT_EQ(140u, labels[0].Bytes.size());
  EXPECT_EQ("Tab", std::string(reinterpret_cast<const char*>(labels[0].Bytes.data() + 4)));
  EXPECT_EQ("tccccend", AllText(after));
}

TEST_F(TableTest, RowLabelCutAt127) {
  Open(TwoByTwo());
  const std::string longLabel(300, 'L');
  ASSERT_EQ(kRTOk, Run("Table 1", 42, 0, 300, longLabel.c_str()));
  for (const Rec& label : Only(Now(), kSigTableLabel))
    EXPECT_EQ(127u, std::strlen(reinterpret_cast<const char*>(label.Bytes.data() + 4)));
}

TEST_F(TableTest, FitToWindowGetAnswersTheFlag) {
  Open(TwoByTwo());
  ASSERT_EQ(kRTOk, Run("Table 1", 34, 0, 1));
  ASSERT_EQ(kRTOk, Run("Table 1", 33));
  EXPECT_STREQ("TRUE", session->WorkText);
}

TEST_F(TableTest, MergeOverAMergedCellFails) {
  Open(TwoByTwo());
  ASSERT_EQ(kRTOk, Run("Table 1", 2405, 1, 1, nullptr, nullptr, 1, 2));
  std::vector<Rec> cells = Only(Now(), kSigTableCell);
  ASSERT_EQ(4u, cells.size());
  EXPECT_EQ(0x04, cells[0].Bytes[11] & 0x04);  // hidden by the merge to its right ...
  EXPECT_EQ(2, cells[1].Bytes[15]);            // ... into the last cell, two columns wide
  EXPECT_EQ(kRTErrorNumberSet, Run("Table 1", 2405, 1, 1, nullptr, nullptr, 2, 2));
  ASSERT_EQ(kRTOk, Run("Table 1", 2406));
  cells = Only(Now(), kSigTableCell);
  for (const Rec& cell : cells) EXPECT_EQ(1, cell.Bytes[15]);
}

}  // namespace
}  // namespace edittest

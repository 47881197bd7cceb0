// The table builder driven with a walk context and the real appender: the records of plain, fitted,
// bordered, coloured and nested tables, byte for byte where the layout matters, the refusals made
// before anything is written, and the first failing append stopping the build.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "builders/buildersigs.h"
#include "store/pabdef.h"
#include "store/elemprops.h"
#include "support/records_fixture.h"
#include "tests/builders/builder_fixture.h"

namespace {

using buildertest::BuilderTest;
using buildertest::Rec;

constexpr uint16_t kCell = kSigTableCell, kPar = kSigParagraph, kRef = kSigPABReference, kDef = kSigPABDefinition,
                   kText = kSigTextRun;

class TableTest : public BuilderTest {};

TEST_F(TableTest, APlainTableWritesItsRecordsInOrder) {
  Columns(2);
  context->text1 = nullptr;
  ASSERT_EQ(kRTOk, EmitTable(2, 2, context.get()));
  const std::vector<uint16_t> expected = {kPar,  kSigTableBegin,                       //
                                          kCell, kPar, kDef, kRef, kText,              // row 0
                                          kCell, kPar, kDef, kRef, kText,              //
                                          kCell, kPar, kRef, kText,                    // row 1
                                          kCell, kPar, kRef, kText,                    //
                                          kSigTableEnd, kPar, kRef, kText};
  EXPECT_EQ(expected, Signatures());

  const Rec begin = Nth(kSigTableBegin);
  ASSERT_EQ(14u, begin.Bytes.size());
  EXPECT_EQ(1440, begin.U16(2));
  EXPECT_EQ(40, begin.U16(4));
  EXPECT_EQ(60, begin.U16(6));
  EXPECT_EQ(0, begin.U16(8));
  EXPECT_EQ(0, begin.U16(10));
  EXPECT_EQ(0x0002, begin.U16(12));

  // Cells: row, column, margins from the table's left margin, no fraction, single borders.
  const struct {
    uint8_t Row, Column;
    uint16_t Left, Right;
  } cells[] = {{0, 0, 1440, 5760}, {0, 1, 5760, 10080}, {1, 0, 1440, 5760}, {1, 1, 5760, 10080}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Rec cell = Nth(kCell, i);
    ASSERT_EQ(18u, cell.Bytes.size());
    EXPECT_EQ(cells[i].Row, cell.U8(2));
    EXPECT_EQ(cells[i].Column, cell.U8(3));
    EXPECT_EQ(cells[i].Left, cell.U16(4));
    EXPECT_EQ(cells[i].Right, cell.U16(6));
    EXPECT_EQ(0, cell.U16(8));
    EXPECT_EQ(0x55, cell.U8(10));
    EXPECT_EQ(0x02, cell.U8(11));
    EXPECT_EQ(0x1111, cell.U16(12));
    EXPECT_EQ(1, cell.U8(14));
    EXPECT_EQ(1, cell.U8(15));
  }
  // Column paragraphs 3 and 4 (two past the id in force), inside their cells; every row refers to them.
  const Rec first = Nth(kDef, 0), second = Nth(kDef, 1);
  EXPECT_EQ(3, first.U16(4));
  EXPECT_EQ(4, second.U16(4));
  EXPECT_EQ(1480, first.U16(14));
  EXPECT_EQ(5720, first.U16(16));
  EXPECT_EQ(1480, first.U16(18));
  EXPECT_EQ(5800, second.U16(14));
  EXPECT_EQ(0x0440, first.U16(68));
  EXPECT_EQ(0x0086, first.U16(62) & 0x0086);
  EXPECT_EQ(3, Nth(kRef, 0).U16(2));
  EXPECT_EQ(4, Nth(kRef, 1).U16(2));
  EXPECT_EQ(3, Nth(kRef, 2).U16(2));
  EXPECT_EQ(4, Nth(kRef, 3).U16(2));
  EXPECT_EQ(0, context->writer.OutputTableDepth);
  EXPECT_EQ(0, context->writer.NextPABID);
}

TEST_F(TableTest, AFittedTableGivesProportionalWidths) {
  Columns(3, {}, 1);
  ASSERT_EQ(kRTOk, EmitTable(3, 1, context.get()));
  EXPECT_EQ(0x0003, Nth(kSigTableBegin).U16(12));
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(9600, Nth(kCell, c).U16(8));

  // A table of no base width gives no fraction rather than a division by zero.
  TearDown();
  SetUp();
  Columns(2, {}, 1);
  session->State->TableBaseWidth = 0;
  ASSERT_EQ(kRTOk, EmitTable(2, 1, context.get()));
  EXPECT_EQ(0, Nth(kCell).U16(8));
}

TEST_F(TableTest, TableKeysSetTheMarginAndThePreTableRecord) {
  const struct {
    const char* Props;
    uint16_t LeftMargin;
    bool Definition;
  } cases[] = {
      {"TableWidth=FIT_TO_WINDOW", 1080, false},
      {"TableWidth=FITTED", 1440, false},
      {"TableMarginLeft=0.5", 720, true},
      {"TableMarginLeft=2 TableWidth=fit_to_window", 1080, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Props);
    TearDown();
    SetUp();
    Columns(3);
    session->State->ColumnWidths2[1] = 1;
    context->text1 = c.Props;
    ASSERT_EQ(kRTOk, EmitTable(3, 2, context.get()));
    EXPECT_EQ(c.LeftMargin, Nth(kSigTableBegin).U16(2));
    EXPECT_EQ(c.LeftMargin, Nth(kCell).U16(4));
    const Rec pre = Nth(kSigPreTableBegin);
    ASSERT_GE(pre.Bytes.size(), 44u);
    EXPECT_EQ(2, pre.U8(8));
    EXPECT_EQ(3, pre.U8(9));
    EXPECT_EQ(0x2u, pre.U32(10));  // column 1 has a fixed width
    EXPECT_EQ(0u, CountOf(kSigBegin));
    // The table's own definition (id 2) only with a margin key; the columns follow it from 3.
    const Rec first = Nth(kDef);
    EXPECT_EQ(c.Definition ? 2 : 3, first.U16(4));
    if (c.Definition) {
      EXPECT_EQ(0x0494, first.U16(68));
      EXPECT_EQ(2, Nth(kRef).U16(2));
    }
  }
}

TEST_F(TableTest, ThePreTableRecordReadsBackAsTheTableWidth) {
  Columns(2);
  context->text1 = "TableWidth=FIT_TO_WINDOW";
  ASSERT_EQ(kRTOk, EmitTable(2, 1, context.get()));
  const Rec pre = Nth(kSigPreTableBegin);
  char out[256] = {};
  ASSERT_EQ(kRTOk, WriteTableProperties(pre.Bytes.data(), pre.Bytes.size(), out, sizeof out, kTablePropWidth, nullptr));
  EXPECT_NE(nullptr, std::strstr(out, "TableWidth=")) << out;
}

TEST_F(TableTest, CellBorderWordsSetEveryCell) {
  const struct {
    const char* Value;
    uint8_t Border;
    uint16_t Border4;
  } cases[] = {
      {"2", 0xAA, 0x2222}, {"SDN1", 0x94, 0x2110}, {"X", 0x00, 0x0000}, {"1", 0x55, 0x1111},
      {"12", 0x9A, 0x2122}, {"n2", 0x8A, 0x2022}, {"d", 0xAA, 0x2222},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    TearDown();
    SetUp();
    Columns(2);
    const std::string props = std::string("CellBorder=") + c.Value;
    context->text1 = props.c_str();
    ASSERT_EQ(kRTOk, EmitTable(2, 2, context.get()));
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(c.Border, Nth(kCell, i).U8(10));
      EXPECT_EQ(c.Border4, Nth(kCell, i).U16(12));
    }
  }
}

TEST_F(TableTest, ColumnStringsGiveTextColourFontAndAlignment) {
  Columns(3, {"Width=1 Text=Name", "CellColor=Red VertAlign=Center Text=Price", "TextFont=Blue Text='Due date'"});
  ASSERT_EQ(kRTOk, EmitTable(3, 2, context.get()));
  const Rec name = Nth(kCell, 0), price = Nth(kCell, 1), due = Nth(kCell, 2);
  EXPECT_EQ(1440, name.U16(6) - name.U16(4));  // "Width=1" is an inch
  EXPECT_EQ(0x02, name.U8(11));
  EXPECT_EQ(0x02 | 0x01 | 0x20, price.U8(11));
  EXPECT_EQ(kColorRed, price.U16(16));
  EXPECT_EQ(0x02, due.U8(11));
  EXPECT_EQ(0, due.U16(16));

  // The texts, the coloured one bracketed with its colour, and the cell colour record after its text.
  std::vector<std::string> texts;
  for (const Rec& r : Records())
    if (r.Signature == kText && r.Bytes.size() > 8) texts.push_back(r.Text(8, r.Bytes.size() - 8));
  EXPECT_EQ((std::vector<std::string>{"Name", "Price", "Due date", "Name", "Price", "Due date"}), texts);
  EXPECT_EQ(2u, CountOf(kSigTableCellColor));
  EXPECT_EQ(2u, CountOf(kSigColor));
  EXPECT_EQ(2u, CountOf(kSigBegin));
  EXPECT_EQ(2u, CountOf(kSigEnd));
  const Rec cellColor = Nth(kSigTableCellColor);
  EXPECT_EQ(8u, cellColor.Bytes.size());
  EXPECT_EQ(0xFF, cellColor.U8(4));  // red
  EXPECT_EQ(kSigTextRun, Nth(kSigBegin).U16(4));
}

TEST_F(TableTest, AColumnStringWithoutTextIsTheCellText) {
  Columns(2, {"Width=2"});
  ASSERT_EQ(kRTOk, EmitTable(2, 1, context.get()));
  const Rec text = Nth(kText);
  EXPECT_EQ("Width=2", text.Text(8, text.Bytes.size() - 8));
}

TEST_F(TableTest, RowRecordsOfTheFirstColumn) {
  const std::string label(200, 'L');
  const std::string spec = "RowHeight=0.5 TabLabel=" + label + " RowName=Totals RowCycleMilliseconds=9";
  Columns(2, {spec.c_str()});
  context->text1 = "RowCycleMilliseconds=2500";
  ASSERT_EQ(kRTOk, EmitTable(2, 2, context.get()));
  EXPECT_EQ(2u, CountOf(kSigTableRowHeight));
  EXPECT_EQ(720, Nth(kSigTableRowHeight).U16(2));
  ASSERT_EQ(4u, CountOf(0xFFE3));
  const Rec tab = Nth(0xFFE3, 0), name = Nth(0xFFE3, 1);
  EXPECT_EQ(140u, tab.Bytes.size());
  EXPECT_EQ(std::string(127, 'L'), std::string(reinterpret_cast<const char*>(tab.Bytes.data() + 4)));
  EXPECT_EQ(2, tab.U16(138));
  EXPECT_EQ("Totals", std::string(reinterpret_cast<const char*>(name.Bytes.data() + 4)));
  EXPECT_EQ(1, name.U16(138));
  const Rec timer = Nth(kSigTimerInfo);
  ASSERT_EQ(14u, timer.Bytes.size());
  EXPECT_EQ(2500u, timer.U32(2));
  // The timer comes right before the table's end.
  const std::vector<uint16_t> sigs = Signatures();
  const auto end = std::find(sigs.begin(), sigs.end(), kSigTableEnd);
  ASSERT_NE(sigs.end(), end);
  EXPECT_EQ(kSigTimerInfo, *(end - 1));
}

TEST_F(TableTest, BorderTabAndHTMLKeysOpenTheExtensionBracket) {
  Columns(2);
  context->text1 = "BorderStyle=DOUBLE TabIndent=0.25 TableName=prices TableHTMLClass=grid";
  ASSERT_EQ(kRTOk, EmitTable(2, 1, context.get()));
  const std::vector<uint16_t> sigs = Signatures();
  const std::vector<uint16_t> head(sigs.begin(), sigs.begin() + 8);
  EXPECT_EQ((std::vector<uint16_t>{kPar, kSigBegin, kSigPreTableBegin, kSigTableTabs, kSigBorderInfo, kSigHTMLAttributes,
                                   kSigEnd, kSigTableBegin}),
            head);
  EXPECT_EQ(kSigPreTableBegin, Nth(kSigBegin).U16(4));
  EXPECT_EQ(1, Nth(kSigBegin).U16(2));
  const Rec border = Nth(kSigBorderInfo);
  EXPECT_EQ(58u, border.Bytes.size());
  EXPECT_EQ(2, border.U16(8));  // DOUBLE
  const Rec tabs = Nth(kSigTableTabs);
  EXPECT_EQ(360, tabs.U16(14));
  const Rec html = Nth(kSigHTMLAttributes);
  char out[256] = {};
  WriteHTMLAttributeProperties(html.Bytes.data(), html.Bytes.size(), out, sizeof out, kTablePropertyAll, nullptr, "Table",
                               kTablePropHTMLBase, kTablePropertyAll);
  EXPECT_NE(nullptr, std::strstr(out, "grid")) << out;
  EXPECT_EQ(0u, html.Bytes.size() % 2);  // the table's record is made even in its header
}

TEST_F(TableTest, ATableInsideATableUsesTheInnerSignaturesAndSlots) {
  testsupport::Records outer;
  outer.TableBegin().Cell(0, 0);
  for (size_t i = 0; i < outer.Count(); ++i) {
    const std::vector<uint8_t> r = outer.RecordBytes(i);
    uint32_t length = 0;
    CDRecordSignature sig = 0;
    ReadCDRecordHeader(r.data(), r.size(), &length, &sig);
    ASSERT_EQ(kRTOk, AppendCDRecord(r.data(), sig, length, &context->writer));
  }
  ASSERT_EQ(1u, context->writer.OutputTableDepth);
  Columns(2);
  ASSERT_EQ(kRTOk, EmitTable(2, 2, context.get()));
  EXPECT_EQ(1u, CountOf(kSigLayoutTableBegin));
  EXPECT_EQ(4u, CountOf(kSigLayoutTableCell));
  EXPECT_EQ(1u, CountOf(kSigLayoutTableEnd));
  EXPECT_EQ(0u, CountOf(kSigTableEnd));
  EXPECT_EQ(1u, context->writer.OutputTableDepth);
  // The inner table's column definitions went to the slots of depth 2 (cleared at its end) and were
  // numbered from two past the id where the outer table began.
  const Rec innerDef = Nth(kDef);
  EXPECT_EQ(context->writer.SavedPABID[1] + 3, innerDef.U16(4));
}

TEST_F(TableTest, ImpossibleTablesAreRefusedBeforeAnythingIsWritten) {
  Columns(2);
  const struct {
    uint16_t Columns, Rows;
    const char* Props;
  } cases[] = {
      {0, 1, nullptr},  {65, 1, nullptr}, {2, 0, nullptr}, {2, 256, nullptr}, {2, 1, "TableMarginLeft=46"},
      {2, 1, "TableMarginLeft=-1"}, {2, 1, "ColumnSpacing=50"}, {2, 1, "RowSpacing=99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Props != nullptr ? c.Props : "-");
    context->text1 = c.Props;
    EXPECT_EQ(kRTBadArgument, EmitTable(c.Columns, c.Rows, context.get()));
    EXPECT_TRUE(Records().empty());
  }
  // Columns wide enough to push the cells' margins past a twips word.
  session->State->ColumnWidths[0] = 40000;
  session->State->ColumnWidths[1] = 40000;
  context->text1 = nullptr;
  EXPECT_EQ(kRTBadArgument, EmitTable(2, 1, context.get()));
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(kRTBadArgument, EmitTable(2, 1, nullptr));
}

TEST_F(TableTest, TheFirstFailingAppendStopsTheTable) {
  auto build = [&] {
    Columns(2, {"Text=a CellColor=Blue", "TextFont=Red Text=b"});
    context->text1 = "BorderStyle=SOLID TableName=t";
    return EmitTable(2, 2, context.get());
  };
  ASSERT_EQ(kRTOk, build());
  const size_t whole = Records().size();
  // Each allocation failing in turn: the build stops there and says so, until none fails.
  SweepAllocations(build, [&] { EXPECT_LT(Records().size(), whole); });
  EXPECT_EQ(whole, Records().size());
}

}  // namespace

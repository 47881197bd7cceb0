// Tables of the HTML import: counting rows and columns, the span grid and where each cell lands in
// it, table and column widths (with spans, percentages and nesting), the skeleton the emission
// writes (records in order, margins, spacing, fit to window, cell borders), the properties a cell
// sets on its records (borders, vertical alignment, background colour and image, header scope),
// nested tables and the text after them, and the limits: 300 x 70 cells, eleven nested tables,
// background images of forms that name no image, border values holding quotes.
//
// Each page is parsed into the import context; the analysis is asked directly, the emission and the
// walk write into the pending list, whose records the tests read. The item is connected to a note of
// a fresh database so that the paragraph-definition ids are those of a real item.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "htmlimport/import_fixture.h"
#include "htmlimport/internal.h"
#include "htmlimport/tables.h"
#include "htmlimport/walk.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/color.h"
#include "store/elemprops.h"
#include "store/pabdef.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

struct Rec {
  uint16_t Signature = 0;
  std::vector<uint8_t> Bytes;
  bool IsRun() const { return Signature == kSigTextRun || Signature == kSigBidiTextRun; }
  std::string RunText() const { return Bytes.size() > 8 ? std::string(Bytes.begin() + 8, Bytes.end()) : std::string(); }
  uint16_t Word(size_t at) const { return at + 2 <= Bytes.size() ? plat::GetU16(Bytes.data() + at) : 0xFFFF; }
  uint8_t Byte(size_t at) const { return at < Bytes.size() ? Bytes[at] : 0xFF; }
};

bool IsCell(const Rec& r) { return r.Signature == kSigTableCell || r.Signature == kSigLayoutTableCell; }

class TablesTest : public WalkTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    OpenWalk("htmlimport/tables.nsf");
    if (HasFatalFailure()) return;
    UseParagraphRecord();
    import_->BasePABID = 1;
    SetDiversion(walk_.get(), import_.get());
  }
  void TearDown() override {
    SetOptions(nullptr);
    WalkTest::TearDown();
  }
  // The other text of the HTML-attributes record behind each table's pre-table record, outer first
  // (empty where the table has none).
  static std::vector<std::string> TableAttributeTexts(const std::vector<Rec>& all) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].Signature != kSigPreTableBegin) continue;
      std::string text;
      if (i + 1 < all.size() && all[i + 1].Signature == kSigHTMLAttributes) {
        const std::vector<uint8_t>& b = all[i + 1].Bytes;
        const size_t length = plat::GetU16(b.data() + kHTMLAttributesOtherLengthAt);
        EXPECT_LE(kHTMLAttributesFixedSize + length, b.size());
        if (kHTMLAttributesFixedSize + length <= b.size())
          text.assign(b.begin() + kHTMLAttributesFixedSize, b.begin() + kHTMLAttributesFixedSize + length);
      }
      texts.push_back(text);
    }
    return texts;
  }

  void SetOptions(const char* options) {
    plat::HeapFree(import_->OptionsText);
    import_->OptionsText = options != nullptr ? CopyOwnedText(options, std::strlen(options)) : nullptr;
  }

  // The index of the cell record of a table part's row and column among records [from, to), -1 for none.
  static int CellAt(const std::vector<Rec>& all, int from, int to, int row, int column) {
    for (int i = from; i < to; ++i)
      if (IsCell(all[i]) && all[i].Byte(2) == row && all[i].Byte(3) == column) return i;
    return -1;
  }

  // The text of the runs behind a cell record, up to the next cell or the table's end ("" for no cell).
  static std::string TextInCell(const std::vector<Rec>& all, int cell) {
    std::string text;
    if (cell < 0) return text;
    for (int i = cell + 1; i < static_cast<int>(all.size()) && !IsCell(all[i]) && all[i].Signature != kSigTableEnd; ++i)
      if (all[i].IsRun()) text += all[i].RunText();
    return text;
  }

  // The colour record of a cell: behind its content (a nested table's records passed over), before the
  // table's next cell or its end; empty for none.
  static std::vector<uint8_t> ColourOfCell(const std::vector<Rec>& all, int cell) {
    int depth = 0;
    for (int i = cell + 1; i < static_cast<int>(all.size()); ++i) {
      if (all[i].Signature == kSigLayoutTableBegin) ++depth;
      if (all[i].Signature == kSigLayoutTableEnd) --depth;
      if (depth == 0 && (all[i].Signature == kSigTableCell || all[i].Signature == kSigTableEnd)) break;
      if (depth == 0 && all[i].Signature == kSigTableCellColor) return all[i].Bytes;
    }
    return {};
  }

  // The rows of a long table, 70 of them, so that it goes into a part of 64 rows and a second part:
  // row r holds a cell a column, its text the column's letter ("x", "y", "z") and r; but for the rows
  // given, which hold the cells given, and the rows from shortFrom up to shortTo that merged cells
  // from above run into, which hold the last column's cell alone.
  static std::string LongTableRows(int columns, const std::vector<std::pair<int, std::string>>& given,
                                   int shortFrom, int shortTo) {
    std::string rows;
    for (int r = 0; r < 70; ++r) {
      const std::string n = std::to_string(r);
      rows += "<tr>";
      const auto own = std::find_if(given.begin(), given.end(), [&](const auto& row) { return row.first == r; });
      if (own != given.end()) {
        rows += own->second;
      } else {
        for (int c = r >= shortFrom && r < shortTo ? columns - 1 : 0; c < columns; ++c)
          rows += "<td>" + std::string(1, static_cast<char>('x' + c)) + n + "</td>";
      }
      rows += "</tr>";
    }
    return rows;
  }

  // Parses the page and walks it into the pending list.
  void Import(std::string_view html) {
    FreePendingList(import_.get());
    import_->TableLevel = 0;
    import_->FlattenedTables = 0;
    Parse(html);
    WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1);
  }

  // Measures the n-th table as the walker does before the emission, at the given level.
  HTMLNode_Info* Measure(const char* html, uint32_t level = 1, int n = 0) {
    Parse(html);
    HTMLNode_Info* table = Find("table", n);
    EXPECT_NE(table, nullptr);
    if (table == nullptr) return nullptr;
    import_->TableLevel = level;
    CountTableGrid(import_.get(), table->firstChild, &import_->TableRows, &import_->TableColumns);
    if (import_->TableGrids == nullptr) {
      import_->TableGrids = static_cast<ImportTableGrids_Info*>(plat::HeapAllocate(sizeof(ImportTableGrids_Info)));
      std::memset(import_->TableGrids, 0, sizeof(ImportTableGrids_Info));
    }
    std::memset(&import_->TableGrids->SpanGrid[level - 1], 0, sizeof(SpanGrid_Info));
    FillSpanGrid(import_.get(), table->firstChild);
    return table;
  }

  // Row and column where a cell is placed (its last row and column); -1, -1 when it is not.
  std::pair<int, int> Where(HTMLNode_Info* node) {
    uint8_t row = 0xEE;
    uint8_t column = 0xEE;
    LocateTableCell(node, import_.get(), &row, &column, false);
    if (row == 0xEE) return {-1, -1};
    return {row, column};
  }

  std::vector<Rec> Records() const {
    std::vector<Rec> out;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next)
      out.push_back({n->Signature, std::vector<uint8_t>(n->Data, n->Data + n->Length)});
    return out;
  }
  std::vector<Rec> Cells() const {
    std::vector<Rec> out;
    for (const Rec& r : Records())
      if (IsCell(r)) out.push_back(r);
    return out;
  }
  // The records as signatures in hex, texts of runs in quotes: "81 83 FFFB A3 A4 ...".
  std::string Skeleton() const {
    std::string out;
    char hex[8];
    for (const Rec& r : Records()) {
      if (!out.empty()) out += ' ';
      if (r.IsRun() && !r.RunText().empty()) {
        out += '"' + r.RunText() + '"';
        continue;
      }
      std::snprintf(hex, sizeof hex, "%X", r.Signature);
      out += hex;
    }
    return out;
  }
  // Index of the first record with that signature (or run text), or -1.
  int IndexOf(uint16_t signature, int from = 0) const {
    const std::vector<Rec> all = Records();
    for (size_t i = static_cast<size_t>(from); i < all.size(); ++i)
      if (all[i].Signature == signature) return static_cast<int>(i);
    return -1;
  }
  int IndexOfText(const std::string& text) const {
    const std::vector<Rec> all = Records();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].IsRun() && all[i].RunText() == text) return static_cast<int>(i);
    return -1;
  }

};

// ---- Rows, columns and the span grid -----------------------------------------------------------------

TEST_F(TablesTest, RowsAndColumnsAreCountedWithSpansAndGroups) {
  struct Case {
    const char* html;
    int rows;
    int columns;
  };
  const Case cases[] = {
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", 2, 2},
      {"<table><tr><td colspan=2>a</td><td rowspan=2>b</td></tr><tr><td>c</td><td>d</td></tr></table>", 2, 3},
      // Every cell spans two rows: the second row's empty cell stands in a third column, as a
      // browser places it; every row is a row of the grid.
      {"<table><tr><td rowspan=2>a</td><td rowspan=2>b</td></tr><tr><td></td></tr>"
       "<tr><td>c</td><td>d</td></tr></table>",
       3, 3},
      // A short row holding a merged cell adds no row below the last.
      {"<table><tr><td>a</td><td>b</td></tr><tr><td rowspan=2>c</td></tr></table>", 2, 2},
      // A cell pushed past the longest row by a merged cell from above adds a column.
      {"<table><tr><td>one</td><td rowspan=2>two</td></tr><tr><td>three</td><td>four</td></tr></table>", 2, 3},
      {"<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>b</td><td>c</td></tr></tbody></table>", 2, 2},
      {"<table><tr><td colspan=0>a</td><td colspan=\"x\">b</td><td colspan=\"3\">c</td></tr></table>", 1, 5},
      {"<table><tr><td colspan=500>a</td></tr></table>", 1, 64},
      // Column groups hold no rows; the header group right after them does.
      {"<table><colgroup><col><col></colgroup><thead><tr><th>h</th><th>i</th></tr></thead>"
       "<tbody><tr><td>a</td><td>b</td></tr></tbody></table>",
       2, 2},
      {"<table><colgroup><col></colgroup><tr><td>a</td></tr><tr><td>b</td></tr></table>", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Parse(c.html);
    uint8_t rows = 0xEE;
    uint8_t columns = 0xEE;
    HTMLNode_Info* table = Find("table");
    ASSERT_NE(table, nullptr);
    CountTableGrid(import_.get(), table->firstChild, &rows, &columns);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(columns, c.columns);
  }
}

// The grids of the open tables are nearly half a megabyte: a page without tables never makes them,
// the first table does, and a second page reuses them cleared (its cells placed afresh).
TEST_F(TablesTest, TheGridsAreMadeByTheFirstTable) {
  Import("<p>no table here</p>");
  EXPECT_EQ(import_->TableGrids, nullptr);
  Import("<table><tr><td>a</td><td>b</td></tr></table>");
  ASSERT_NE(import_->TableGrids, nullptr);
  const std::string first = Skeleton();
  Import("<table><tr><td colspan=2>x</td></tr><tr><td>y</td><td>z</td></tr></table>");
  Import("<table><tr><td>a</td><td>b</td></tr></table>");
  EXPECT_EQ(Skeleton(), first);
}

TEST_F(TablesTest, SpanGridMarksStartsAndHiddenPositionsAndCellsArePlaced) {
  Measure("<table><tr><td colspan=2>a</td><td rowspan=2>b</td></tr><tr><td>c</td><td>d</td></tr></table>");
  const SpanGrid_Info& grid = import_->TableGrids->SpanGrid[0];
  EXPECT_EQ(grid.SpanFlags[0][0], kSpanStart | kSpanHiddenAcross);
  EXPECT_EQ(grid.ColSpan[0][1], 2);
  EXPECT_EQ(grid.RowSpan[0][1], 1);
  EXPECT_EQ(grid.SpanFlags[0][2], kSpanStart | kSpanHiddenDown);
  EXPECT_EQ(grid.RowSpan[1][2], 2);
  EXPECT_EQ(grid.ColSpan[1][2], 1);
  EXPECT_EQ(grid.SpanFlags[1][0], 0);
  EXPECT_EQ(Where(Find("td", 0)), std::make_pair(0, 1));
  EXPECT_EQ(Where(Find("td", 1)), std::make_pair(1, 2));
  EXPECT_EQ(Where(Find("td", 2)), std::make_pair(1, 0));
  EXPECT_EQ(Where(Find("td", 3)), std::make_pair(1, 1));
  EXPECT_EQ(Where(Find("tr", 1)), std::make_pair(1, 1));
}

TEST_F(TablesTest, CellsMovePastPositionsTakenFromAbove) {
  Measure("<table><tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr></table>");
  EXPECT_EQ(Where(Find("td", 2)), std::make_pair(1, 1));
  EXPECT_EQ(Where(Find("td", 0)), std::make_pair(1, 0));

  Measure("<table><tr><td colspan=3>a</td><td>b</td><td rowspan=2>c</td></tr><tr><td>d</td></tr></table>");
  EXPECT_EQ(Where(Find("td", 1)), std::make_pair(0, 3));
  EXPECT_EQ(Where(Find("td", 2)), std::make_pair(1, 4));
}

// A merged cell that runs into a merged cell from the rows above stops before it in the grid, but the
// slots a browser gives it past that cell stay its own: the rows below place their cells after them.
TEST_F(TablesTest, SlotsAMergedCellTakesPastACellFromAboveStayTakenBelow) {
  struct Case {
    const char* Table;
    int Cell;  // the n-th td
    std::pair<int, int> Where;
  };
  const Case cases[] = {
      // c covers columns 0-2 of rows 1-2 over b's second row: e stands in column 3.
      {"<tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=3 rowspan=2>c</td><td>d</td></tr><tr><td>e</td></tr>",
       4, {2, 3}},
      {"<tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=3 rowspan=2>c</td><td>d</td></tr><tr><td>e</td></tr>",
       3, {1, 3}},
      {"<tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=3 rowspan=2>c</td><td>d</td></tr><tr><td>e</td></tr>",
       2, {2, 0}},
      // b goes on below c's first row: column 1 is b's, column 2 still c's.
      {"<tr><td>a</td><td rowspan=3>b</td></tr><tr><td colspan=3 rowspan=2>c</td><td>d</td></tr><tr><td>e</td></tr>",
       4, {2, 3}},
      // c goes on below b: b's column is c's from there on.
      {"<tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=2 rowspan=3>c</td><td>d</td></tr><tr><td>e</td></tr>"
       "<tr><td>f</td></tr><tr><td>g</td></tr>",
       5, {3, 2}},
      {"<tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=2 rowspan=3>c</td><td>d</td></tr><tr><td>e</td></tr>"
       "<tr><td>f</td></tr><tr><td>g</td></tr>",
       6, {4, 0}},
      // A merged cell that only runs across (no rows below) takes nothing below.
      {"<tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=3>c</td><td>d</td></tr><tr><td>e</td></tr>", 4, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Table);
    Measure(("<table>" + std::string(c.Table) + "</table>").c_str());
    EXPECT_EQ(Where(Find("td", c.Cell)), c.Where);
  }
}

TEST_F(TablesTest, CellsOutsideRowsOrTablesAreNotLocated) {
  // The parser puts stray cells into tables; the tree is bent by hand to show the look-up's checks.
  Measure("<div>d</div><table><tr><td>x</td></tr></table>");
  HTMLNode_Info* td = Find("td");
  HTMLNode_Info* tr = Find("tr");
  HTMLNode_Info* div = Find("div");
  EXPECT_EQ(Where(td), std::make_pair(0, 0));
  HTMLNode_Info* table = tr->parent;
  tr->parent = div;  // a row not under a table
  EXPECT_EQ(Where(td), std::make_pair(-1, -1));
  EXPECT_EQ(TableOfCell(td), nullptr);
  tr->parent = table;
  td->parent = div;  // a cell outside any row
  EXPECT_EQ(Where(td), std::make_pair(-1, -1));
  EXPECT_EQ(LocateTableCell(td, import_.get(), nullptr, nullptr, false), nullptr);
  td->parent = tr;
  EXPECT_EQ(Where(table), std::make_pair(-1, -1));
  EXPECT_EQ(TableOfCell(nullptr), nullptr);
}

TEST_F(TablesTest, SpansAreHeldToTheGridAndTheCountedTable) {
  Measure("<table><tr><td rowspan=200 colspan=200>a</td><td>b</td></tr></table>");
  // One row, 64 columns: the span ends at the table's last position.
  EXPECT_EQ(import_->TableRows, 1);
  EXPECT_EQ(import_->TableColumns, 64);
  const SpanGrid_Info& grid = import_->TableGrids->SpanGrid[0];
  EXPECT_EQ(grid.SpanFlags[0][0], kSpanStart | kSpanHiddenAcross);
  EXPECT_EQ(grid.ColSpan[0][63], 64);
  EXPECT_EQ(grid.RowSpan[0][63], 1);
  EXPECT_EQ(Where(Find("td", 1)), std::make_pair(-1, -1));

  // Written and walked, the spanning cell's text is in the table, b's after it.
  Import("<table><tr><td rowspan=200 colspan=200>a</td><td>b</td></tr></table>");
  const int end = IndexOf(kSigTableEnd);
  EXPECT_LT(IndexOfText("a"), end);
  EXPECT_GT(IndexOfText("a"), IndexOf(kSigTableCell));
  EXPECT_GT(IndexOfText("b"), end);
  EXPECT_EQ(Cells().at(63).Byte(15), 64);
}

TEST_F(TablesTest, CellAtRowAndColumnIsFound) {
  Parse("<table><tbody><tr><td>a</td><td colspan=2>b</td></tr><tr><td>c</td></tr></tbody></table>");
  HTMLNode_Info* table = Find("table");
  EXPECT_EQ(FindTableCellAt(table, 1, 1), Find("td", 0));
  EXPECT_EQ(FindTableCellAt(table, 1, 3), Find("td", 1));
  EXPECT_EQ(FindTableCellAt(table, 2, 1), Find("td", 2));
  EXPECT_EQ(FindTableCellAt(table, 2, 2), nullptr);
  EXPECT_EQ(FindTableCellAt(table, 3, 1), nullptr);
  EXPECT_EQ(FindTableCellAt(Find("td"), 1, 1), nullptr);
}

TEST_F(TablesTest, TextRecordsArePrebuiltForEveryTextNode) {
  Parse("<div>one<b>two</b><i></i></div>three");
  PrebuildTextRecords(import_.get(), import_->Root);
  int built = 0;
  std::string texts;
  for (HTMLNode_Info* node = import_->Root; node != nullptr;) {
    if (node->importRecord != nullptr) {
      auto* record = static_cast<CDRecordNode*>(node->importRecord);
      texts += std::string(reinterpret_cast<char*>(record->Data) + 8, record->Length - 8) + ",";
      FreeCDRecordNode(record);
      node->importRecord = nullptr;
      ++built;
    }
    if (node->firstChild != nullptr) {
      node = node->firstChild;
      continue;
    }
    while (node != nullptr && node->nextSibling == nullptr) node = node->parent;
    if (node != nullptr) node = node->nextSibling;
  }
  EXPECT_EQ(built, 3);
  EXPECT_EQ(texts, "one,two,three,");
}

// ---- Widths --------------------------------------------------------------------------------------------

TEST_F(TablesTest, ColumnWidthsFollowTheCellsAndScaleToAFixedTable) {
  struct Case {
    const char* html;
    uint16_t tableWidth;
    std::vector<uint16_t> widths;
  };
  const Case cases[] = {
      // 600 px = 9,000 twips; three cells of 100 px (1,500) are scaled by 2.
      {"<table width=600><tr><td width=100>a</td><td width=100>b</td><td width=100>c</td></tr></table>", 9000,
       {3000, 3000, 3000}},
      // Within 1 % of the table width: kept.
      {"<table width=600><tr><td width=200>a</td><td width=200>b</td><td width=199>c</td></tr></table>", 9000,
       {3000, 3000, 2985}},
      // A spanning first row: the widths come from the next row; no width on the table, no scaling.
      {"<table><tr><td colspan=3>a</td></tr><tr><td width=100>b</td><td width=200>c</td><td width=300>d</td>"
       "</tr></table>",
       10200, {1500, 3000, 4500}},
      {"<table><tr><td width=\"50%\">a</td><td>b</td></tr></table>", 10200, {5100, 4320}},
      {"<table><tr><td>a</td><td>b</td><td>c</td></tr></table>", 10200, {2880, 2880, 2880}},
      // Widths that add up to nothing are not divided by.
      {"<table width=600><tr><td width=\"0%\">a</td></tr></table>", 9000, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    HTMLNode_Info* table = Measure(c.html);
    ApplyTableWidth(import_.get(), table, import_->TableColumns);
    ComputeColumnWidths(import_.get(), table, import_->TableColumns);
    EXPECT_EQ(*LevelTableWidth(import_.get(), 1), c.tableWidth);
    const uint16_t* widths = LevelColumnWidths(import_.get(), 1);
    EXPECT_EQ(std::vector<uint16_t>(widths, widths + c.widths.size()), c.widths);
  }
}

TEST_F(TablesTest, NestedTableWidthsComeFromTheEnclosingCell) {
  // A cell from 1,440 to 5,760 twips holds a table half as wide.
  uint8_t cell[18] = {static_cast<uint8_t>(kSigLayoutTableCell), 18};
  plat::PutU16(cell + 4, 1440);
  plat::PutU16(cell + 6, 5760);
  ASSERT_EQ(kRTOk, AppendPendingRecord(cell, kSigTableCell, sizeof cell, import_.get()));
  import_->InsertionPoint = import_->PendingTail;
  *LevelTableWidth(import_.get(), 1) = 10200;
  HTMLNode_Info* table = Measure("<table width=\"50%\"><tr><td>a</td></tr></table>", 2);
  EXPECT_EQ(ApplyTableWidth(import_.get(), table, 1), 2160);
  EXPECT_EQ(*LevelTableWidth(import_.get(), 2), 2160);

  // Wider than the enclosing table: cut to it.
  *LevelTableWidth(import_.get(), 1) = 4000;
  table = Measure("<table width=600><tr><td>a</td></tr></table>", 2);
  EXPECT_EQ(ApplyTableWidth(import_.get(), table, 1), 4000);
  // The session keeps each level's 64 columns one after the other.
  EXPECT_EQ(LevelColumnWidths(import_.get(), 2), &session_->State->ColumnWidths[64]);
  EXPECT_EQ(LevelTableWidth(import_.get(), 2), &session_->State->TableWidth[1]);
}

TEST_F(TablesTest, FullWidthSetsFitToWindow) {
  HTMLNode_Info* table = Measure("<table width=\"100%\"><tr><td>a</td></tr></table>");
  FitToWindow = 0;
  EXPECT_EQ(ApplyTableWidth(import_.get(), table, 1), 0);
  EXPECT_EQ(FitToWindow, 1u);
  table = Measure("<table width=\"100% \"><tr><td>a</td></tr></table>");
  FitToWindow = 0;
  ApplyTableWidth(import_.get(), table, 1);
  EXPECT_EQ(FitToWindow, 0u);
}

// ---- The skeleton --------------------------------------------------------------------------------------

TEST_F(TablesTest, SmallTableSkeletonHoldsEachCellsText) {
  Import("<table><tr><td>a</td><td>b</td></tr></table>");
  const std::string skeleton = Skeleton();
  // The table's own attributes behind its pre-table record: a table without a width is as wide as its
  // cells' contents.
  EXPECT_EQ(skeleton.substr(0, skeleton.find(" A5") + 3),
            "81 83 DD FFFB FF7A FFFC DE A3 A4 81 FF82 83 FF85 \"a\" A4 81 FF82 83 FF85 \"b\" A5");
  EXPECT_NE(skeleton.find("A5 81 83 FF85"), std::string::npos);
  const std::vector<Rec> all = Records();
  EXPECT_EQ(all[1].Word(2), 1);  // the lead paragraph's definition
  const Rec& pre = all[IndexOf(kSigPreTableBegin)];
  EXPECT_EQ(pre.Bytes.size(), 44u);
  EXPECT_EQ(pre.Byte(8), 1);
  EXPECT_EQ(pre.Byte(9), 2);
  const Rec& begin = all[IndexOf(kSigTableBegin)];
  EXPECT_EQ(begin.Bytes.size(), 14u);
  EXPECT_EQ(begin.Word(2), 1440);
  EXPECT_EQ(begin.Word(4), 40);
  EXPECT_EQ(begin.Word(6), 60);
  const std::vector<Rec> cells = Cells();
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].Word(4), 1440);
  // No widths given: each column is 6 inches shared out (4,320 twips).
  EXPECT_EQ(cells[0].Word(6), 1440 + 4320);
  EXPECT_EQ(cells[1].Word(4), 1440 + 4320 + 45);
  EXPECT_EQ(cells[1].Byte(2), 0);
  EXPECT_EQ(cells[1].Byte(3), 1);
  // A cell that says no vertical alignment stands its text in its middle, as a browser does.
  EXPECT_EQ(cells[0].Byte(11), 0x22);
  EXPECT_EQ(cells[0].Word(8), (10800 / 2) * 28800 / 10800);
  // Each cell has its own definition with the cell's margins.
  const Rec& definition = all[IndexOf(kSigPABDefinition)];
  EXPECT_EQ(definition.Bytes.size(), 90u);
  EXPECT_EQ(definition.Word(14), 1440);
  EXPECT_EQ(definition.Word(16), 5760);
  EXPECT_EQ(definition.Word(62), 0x0186);
  EXPECT_EQ(definition.Word(68), 0x0494);
  EXPECT_EQ(definition.Word(80), 100);
  EXPECT_EQ(all[IndexOf(kSigPABDefinition) + 1].Word(2), definition.Word(4));
  EXPECT_EQ(import_->TableLevel, 0u);
}

TEST_F(TablesTest, LeadTextStaysItsOwnParagraphBeforeTheTable) {
  Import("Timetable:<table><tr><td>8:00</td></tr></table>");
  const int lead = IndexOfText("Timetable:");
  const int pre = IndexOf(kSigPreTableBegin);
  ASSERT_GE(lead, 0);
  EXPECT_EQ(IndexOf(kSigParagraph, lead), lead + 1);
  EXPECT_LT(lead + 1, pre);
  EXPECT_GT(IndexOfText("8:00"), IndexOf(kSigTableCell));
}

TEST_F(TablesTest, CaptionIsReadBeforeTheRows) {
  Import("x<table><caption>Cap <b>tion</b></caption><tr><td>a</td></tr></table>");
  const int caption = IndexOfText("Cap ");
  ASSERT_GE(caption, 0);
  EXPECT_GT(caption, IndexOfText("x"));
  // A paragraph of its own: a paragraph record, a reference and an empty run before its text.
  ASSERT_GE(caption, 3);
  EXPECT_EQ(Records()[caption - 3].Signature, kSigParagraph);
  EXPECT_EQ(Records()[caption - 2].Signature, kSigPABReference);
  EXPECT_EQ(IndexOfText("tion"), caption + 1);
  EXPECT_LT(IndexOfText("tion"), IndexOf(kSigPreTableBegin));
  int written = 0;
  for (const Rec& r : Records())
    if (r.IsRun() && (r.RunText() == "Cap " || r.RunText() == "tion")) ++written;
  EXPECT_EQ(written, 2);
  EXPECT_GT(IndexOfText("a"), IndexOf(kSigTableCell));
}

TEST_F(TablesTest, CaptionIsCentredAndWhatFollowsTheTableIsNot) {
  Import("<table><caption>Cap</caption><tr><td>a</td></tr></table>after");
  const std::vector<Rec> all = Records();
  // The definition a reference names, written before it.
  auto justifyOf = [&](int reference) -> int {
    const uint16_t id = all[reference].Word(2);
    for (int i = reference; i >= 0; --i)
      if (all[i].Signature == kSigPABDefinition && all[i].Word(4) == id) return all[i].Word(6);
    return -1;
  };
  const int caption = IndexOfText("Cap");
  ASSERT_GE(caption, 2);
  ASSERT_EQ(all[caption - 2].Signature, kSigPABReference);
  EXPECT_EQ(justifyOf(caption - 2), 3);
  const int after = IndexOfText("after");
  ASSERT_GT(after, IndexOf(kSigTableEnd));
  int reference = after;
  while (reference > 0 && all[reference].Signature != kSigPABReference) --reference;
  EXPECT_NE(justifyOf(reference), 3);
}

// A table the sender centres keeps align="center" in the HTML-attributes record behind its pre-table
// record: by its own align or its "auto" side margins, and, standing right in a cell, by the cell's
// align="center" or its row's, which a browser centres the cell's blocks by. A text-align of the
// cell's style is over those attributes and centres only lines, as does any other alignment.
TEST_F(TablesTest, ATableRightInACellItsAlignCentresIsCentred) {
  const struct {
    const char* Page;
    int Centred;  // the tables kept as centred
  } cases[] = {
      {"<table align=\"center\" width=\"600\"><tr><td>a</td></tr></table>", 1},
      {"<table width=\"100%\"><tr><td align=\"center\"><table width=\"400\"><tr><td>in</td></tr></table></td></tr>"
       "</table>", 1},
      {"<table width=\"100%\"><tr align=\"Center\"><td><table width=\"400\"><tr><td>in</td></tr></table></td></tr>"
       "</table>", 1},
      {"<table width=\"100%\"><tr><th align=\"center\">x<table width=\"400\"><tr><td>in</td></tr></table></th></tr>"
       "</table>", 1},
      {"<table width=\"100%\"><tr><td align=\"center\" style=\"text-align:left\"><table width=\"400\"><tr><td>in"
       "</td></tr></table></td></tr></table>", 0},
      {"<table width=\"100%\"><tr><td style=\"text-align:center\"><table width=\"400\"><tr><td>in</td></tr></table>"
       "</td></tr></table>", 0},
      {"<table width=\"100%\"><tr align=\"center\"><td align=\"left\"><table width=\"400\"><tr><td>in</td></tr>"
       "</table></td></tr></table>", 0},
      {"<table width=\"100%\"><tr><td align=\"right\"><table width=\"400\"><tr><td>in</td></tr></table></td></tr>"
       "</table>", 0},
      {"<table width=\"100%\"><tr><td align=\"center\"><table align=\"left\" width=\"400\"><tr><td>in</td></tr>"
       "</table></td></tr></table>", 0},
      {"<table width=\"100%\"><tr><td align=\"center\">text</td></tr></table>", 0},
      // The nearest block around the table that aligns decides: a centre or an align attribute places
      // the table, a style's text-align only lines.
      {"<center>text<table width=\"400\"><tr><td>in</td></tr></table></center>", 1},
      {"<div align=\"center\">text<table width=\"400\"><tr><td>in</td></tr></table></div>", 1},
      {"<div style=\"text-align:center\"><table width=\"400\"><tr><td>in</td></tr></table></div>", 0},
      {"<center><div style=\"text-align:left\">x<table width=\"400\"><tr><td>in</td></tr></table></div></center>", 0},
      {"<table width=\"100%\"><tr><td align=\"center\"><div><table width=\"400\"><tr><td>in</td></tr></table>"
       "</div></td></tr></table>", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Page);
    Import(c.Page);
    int centred = 0;
    const std::string kept = "align=\"center\"";
    for (const Rec& r : Records())
      if (r.Signature == kSigHTMLAttributes &&
          std::string(r.Bytes.begin(), r.Bytes.end()).find(kept) != std::string::npos)
        ++centred;
    EXPECT_EQ(centred, c.Centred);
  }
}

// A table that a browser sizes from its cells' contents and widths (no width of its own, or one that
// is not the whole window) keeps the width it is drawn at in its own HTML-attributes record, behind its
// pre-table record, with the key that has the writer give its cells none of the records': the
// records' table has no width but the page's or a column's in twips. A cell of it that gives its own
// width keeps that in its HTML-attributes record. A table as wide as the window does so where its
// columns are more than one and not all given as shares of it (a browser keeps a cell's pixels and
// shares the rest by the cells' contents), unless it runs on in parts; else it keeps the records'
// widths alone.
TEST_F(TablesTest, ATableABrowserSizesFromItsContentsKeepsItsWidthForTheWriter) {
  std::string longTable = "<table width=\"100%\">";
  for (int row = 0; row < 70; ++row) longTable += "<tr><td width=\"200\">a</td><td>b</td></tr>";
  longTable += "</table>";
  const struct {
    std::string Page;
    std::vector<std::string> Texts;  // the other text behind each table's pre-table record, outer first
    std::vector<std::string> Cells = {};  // the cells' other texts
  } cases[] = {
      {"<table><tr><td><a href=\"http://x.test/\">Go</a></td></tr></table>", {"OrvelContentWidth=Yes"}},
      {"<table align=\"center\" width=\"600\"><tr><td>a</td><td>b</td></tr></table>",
       {"align=\"center\" width=\"600\" OrvelContentWidth=Yes"}},
      {"<table style=\"width:3in\"><tr><td>a</td></tr></table>", {"width=\"288\" OrvelContentWidth=Yes"}},
      {"<table width=\"80%\"><tr><td>a</td></tr></table>", {"width=\"80%\" OrvelContentWidth=Yes"}},
      {"<table width=\"wide\"><tr><td>a</td></tr></table>", {"OrvelContentWidth=Yes"}},
      {"<table><tr><td><table><tr><td>in</td><td>two</td></tr></table></td></tr></table>",
       {"OrvelContentWidth=Yes", "OrvelContentWidth=Yes"}},
      {"<table width=\"100%\"><tr><td><table width=\"50%\"><tr><td>in</td></tr></table></td></tr></table>",
       {"", "width=\"50%\" OrvelContentWidth=Yes"}},
      {"<table width=\"100%\"><tr><td>a</td></tr></table>", {""}},
      {"<table width=\"600\"><tr><td width=\"200\">a</td><td>b</td></tr></table>",
       {"width=\"600\" OrvelContentWidth=Yes"}, {"width=\"200\""}},
      {"<table><tbody><tr><td>a</td></tr><tr><td style=\"width:20px\" width=\"9\">b</td></tr></tbody></table>",
       {"OrvelContentWidth=Yes"}, {"width=\"20\""}},
      {"<table><tr><td width=\"25%\">a</td><td width=\"x\">b</td><td colspan=\"2\" width=\"1in\">c</td></tr>"
       "</table>", {"OrvelContentWidth=Yes"}, {"width=\"25%\"", "width=\"96\""}},
      {"<table width=\"100%\"><tr><td width=\"200\">a</td></tr></table>", {""}},
      {"<table width=\"100%\"><tr><td width=\"200\">a</td><td>b</td></tr></table>",
       {"width=\"100%\" OrvelContentWidth=Yes"}, {"width=\"200\""}},
      {"<table width=\"100%\"><tr><td>short</td><td>a longer text</td></tr></table>",
       {"width=\"100%\" OrvelContentWidth=Yes"}},
      {"<table width=\"100%\" align=\"center\"><tr><td width=\"30%\">a</td><td>b</td></tr></table>",
       {"align=\"center\" width=\"100%\" OrvelContentWidth=Yes"}, {"width=\"30%\""}},
      {"<table width=\"100%\"><tr><td width=\"25%\">a</td><td width=\"75%\">b</td></tr></table>", {""}},
      {"<table width=\"100%\"><tr><td colspan=\"2\" width=\"100%\">a</td></tr><tr><td width=\"50%\">b</td>"
       "<td width=\"50%\">c</td></tr></table>", {""}},
      {"<table width=\"100%\"><tr><td><table width=\"100%\"><tr><td width=\"120\">a</td><td>b</td></tr></table>"
       "</td></tr></table>", {"", "width=\"100%\" OrvelContentWidth=Yes"}, {"width=\"120\""}},
      {longTable, {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Page);
    Import(c.Page);
    const std::vector<Rec> all = Records();
    EXPECT_EQ(TableAttributeTexts(all), c.Texts);
    std::vector<std::string> cells;
    for (const Rec& r : all) {
      if (r.Signature != kSigCellHTMLAttributes) continue;
      const size_t length = plat::GetU16(r.Bytes.data() + kHTMLAttributesOtherLengthAt);
      ASSERT_LE(kHTMLAttributesFixedSize + length, r.Bytes.size());
      cells.emplace_back(r.Bytes.begin() + kHTMLAttributesFixedSize, r.Bytes.begin() + kHTMLAttributesFixedSize + length);
    }
    EXPECT_EQ(cells, c.Cells);
  }
}

// A table whose sender says its cells' spacing or padding keeps the numbers a browser draws them by in
// its own HTML-attributes record, in pixels, for the writer: the attributes as a browser reads them, a
// first cell's padding alike on all sides over the table's attribute, the browser's own pixel of
// padding behind a spacing alone. A cell padded unevenly keeps the records' fields alone, and a table
// that says neither, or whose spacing the caller's options set, gets nothing.
TEST_F(TablesTest, ATablesSpacingAndPaddingAreKeptForTheWriter) {
  const struct {
    const char* Options;
    std::string Page;
    std::vector<std::string> Texts;  // the other text behind each table's pre-table record, outer first
  } cases[] = {
      {"", "<table cellspacing=\"0\" cellpadding=\"0\"><tr><td>a</td><td>b</td></tr></table>",
       {"OrvelContentWidth=Yes cellspacing=\"0\" cellpadding=\"0\""}},
      {"", "<table class=MsoNormalTable border=0 cellspacing=0 cellpadding=0 width=\"100%\" style=\"width:100.0%\">"
       "<tr><td style=\"padding:0in 0in 0in 0in\">a</td></tr></table>",
       {"cellspacing=\"0\" cellpadding=\"0\""}},
      {"", "<table border=1 cellspacing=10 cellpadding=5 align=center><tr><td>a</td></tr></table>",
       {"align=\"center\" OrvelContentWidth=Yes cellspacing=\"10\" cellpadding=\"5\""}},
      {"", "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr><td><table width=\"100%\" "
       "cellspacing=\"0\" cellpadding=\"0\"><tr><td width=\"120\">a</td><td>b</td></tr></table></td></tr></table>",
       {"cellspacing=\"0\" cellpadding=\"0\"",
        "width=\"100%\" OrvelContentWidth=Yes cellspacing=\"0\" cellpadding=\"0\""}},
      {"", "<table width=\"100%\" cellspacing=\"4\"><tr><td>a</td></tr></table>",
       {"cellspacing=\"4\" cellpadding=\"1\""}},
      {"", "<table width=\"100%\" cellpadding=\" +7px\" cellspacing=\"-2\"><tr><td>a</td></tr></table>",
       {"cellpadding=\"7\""}},
      {"", "<table width=\"100%\" cellspacing=\"x\" cellpadding=\"99999\"><tr><td>a</td></tr></table>",
       {"cellpadding=\"3276\""}},
      {"", "<table width=\"100%\" cellpadding=\"6\"><tr><td style=\"padding:3px\">a</td></tr></table>",
       {"cellpadding=\"3\""}},
      {"", "<table width=\"100%\" cellspacing=0 cellpadding=0><tr><td style=\"padding:0in 5.4pt 0in 5.4pt\">a</td>"
       "</tr></table>", {"cellspacing=\"0\""}},
      {"", "<table width=\"100%\"><tr><td>a</td></tr></table>", {""}},
      // A style's spacing over the attribute; collapsed borders leave none.
      {"", "<table width=\"100%\" style=\"border-spacing:0\"><tr><td>a</td></tr></table>", {"cellspacing=\"0\""}},
      {"", "<table width=\"100%\" style=\"border-spacing:12px\" cellspacing=\"0\"><tr><td>a</td></tr></table>",
       {"cellspacing=\"12\" cellpadding=\"1\""}},
      {"", "<table width=\"100%\" style=\"border-collapse:collapse\" cellspacing=\"8\"><tr><td>a</td></tr></table>",
       {"cellspacing=\"0\" cellpadding=\"1\""}},
      {"cellspacing=0.1", "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr><td>a</td></tr></table>",
       {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Page);
    SetOptions(c.Options);
    Import(c.Page);
    const std::vector<Rec> all = Records();
    EXPECT_EQ(TableAttributeTexts(all), c.Texts);
  }
}

// A table the sender draws without a frame whose first cell draws its own border by a style (a
// bordered button) says its border="0" for the writer, which would otherwise take the cell's border
// for the table's frame.
TEST_F(TablesTest, ATableWithoutAFrameSaysSoWhereItsFirstCellIsBordered) {
  const struct {
    std::string Page;
    std::vector<std::string> Texts;  // the other text behind each table's pre-table record (sized by its cells)
  } cases[] = {
      {"<table cellspacing=\"0\" cellpadding=\"0\"><tr><td style=\"border:2px solid #333\">a</td></tr></table>",
       {"OrvelContentWidth=Yes cellspacing=\"0\" cellpadding=\"0\" border=\"0\""}},
      {"<table><tr><td style=\"border:1px solid #999\">a</td></tr></table>", {"OrvelContentWidth=Yes border=\"0\""}},
      {"<table border=\"0\"><tr><td style=\"border-top:3px solid red\">a</td><td>b</td></tr></table>",
       {"OrvelContentWidth=Yes border=\"0\""}},
      {"<table><tr><td style=\"border:solid #348eda;border-width:10px 20px\">a</td></tr></table>", {"OrvelContentWidth=Yes border=\"0\""}},
      // A frame of the sender's own, a first cell without a top border: nothing said.
      {"<table border=\"1\"><tr><td style=\"border:2px solid #333\">a</td></tr></table>", {"OrvelContentWidth=Yes"}},
      {"<table border><tr><td style=\"border:2px solid #333\">a</td></tr></table>", {"OrvelContentWidth=Yes"}},
      {"<table><tr><td style=\"border:none\">a</td></tr></table>", {"OrvelContentWidth=Yes"}},
      {"<table><tr><td style=\"border-top:0 solid red\">a</td></tr></table>", {"OrvelContentWidth=Yes"}},
      {"<table><tr><td style=\"border-bottom:2px solid red\">a</td></tr></table>", {"OrvelContentWidth=Yes"}},
      {"<table><tr><td>a</td><td style=\"border:1px solid red\">b</td></tr></table>", {"OrvelContentWidth=Yes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Page);
    Import(c.Page);
    EXPECT_EQ(TableAttributeTexts(Records()), c.Texts);
  }
}

// A cell padded otherwise than the table draws its cells (by its first cell's padding, alike on all
// sides, or the table's cellpadding, else a browser's own pixel) keeps its own padding in its
// HTML-attributes record, in pixels, for the writer: a content cell after a spacer, a spacer between
// buttons; where the first cell's sides differ, which the table's attributes cannot say, every cell.
TEST_F(TablesTest, ACellsOwnPaddingIsKeptWhereItDiffersFromTheTables) {
  const struct {
    const char* Options;
    const char* Page;
    std::vector<std::string> Cells;  // the cells' other texts, in order
  } cases[] = {
      {"", "<table width=\"600\" cellspacing=\"0\" cellpadding=\"0\"><tr><td>&nbsp;</td></tr><tr><td style=\"padding:0 "
       "32px\">a</td></tr><tr><td style=\"padding:0\">b</td></tr></table>",
       {"OrvelPadding=\"0 32 0 32\""}},
      {"", "<table cellspacing=\"0\" cellpadding=\"0\"><tr><td style=\"padding:10px 20px\">One</td><td width=\"10\">"
       "</td><td style=\"padding:10px 20px\">Two</td></tr></table>",
       {"OrvelPadding=\"10 20 10 20\"", "width=\"10\" OrvelPadding=\"0 0 0 0\"", "OrvelPadding=\"10 20 10 20\""}},
      {"", "<table cellpadding=\"6\"><tr><td style=\"padding:4px\">a</td><td>b</td><td style=\"padding-left:"
       "30px\">c</td></tr></table>",
       {"OrvelPadding=\"6 6 6 6\"", "OrvelPadding=\"6 6 6 30\""}},
      {"", "<table><tr><td>a</td><td style=\"padding:1px\">b</td><td style=\"padding:3pt\">c</td></tr></table>",
       {"OrvelPadding=\"4 4 4 4\""}},
      // Cells padded alike, and tables whose caller's options set the padding, keep none of their own.
      {"", "<table><tr><td style=\"padding:8px\">a</td><td style=\"padding:8px\">b</td></tr></table>", {}},
      {"cellpadding=2", "<table><tr><td>a</td><td style=\"padding:8px\">b</td></tr></table>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Page);
    SetOptions(c.Options);
    Import(c.Page);
    std::vector<std::string> cells;
    for (const Rec& r : Records()) {
      if (r.Signature != kSigCellHTMLAttributes) continue;
      const size_t length = plat::GetU16(r.Bytes.data() + kHTMLAttributesOtherLengthAt);
      ASSERT_LE(kHTMLAttributesFixedSize + length, r.Bytes.size());
      cells.emplace_back(r.Bytes.begin() + kHTMLAttributesFixedSize, r.Bytes.begin() + kHTMLAttributesFixedSize + length);
    }
    EXPECT_EQ(cells, c.Cells);
  }
}

// A caption over a table at the page's left that fills a share of the page is centred over the table,
// as a browser shows it: its paragraph ends where the table does (the right edge in percent of the
// page, which the HTML writer shows as the paragraph's right margin). Any other table's caption is
// centred on the page: a centred table's is so over the table, and a width in pixels gives no edge a
// rendering shows.
TEST_F(TablesTest, ACaptionOverANarrowTableIsAsWideAsTheTable) {
  const struct {
    const char* Table;
    int Percent;  // the caption paragraph's right edge; 0 for none
  } cases[] = {
      {"<table width=\"50%\">", 50},
      {"<table style=\"width: 30%\" width=\"80%\">", 30},
      {"<table width=\"60%\" align=\"left\">", 60},
      {"<table width=\"60%\" align=\"center\">", 0},
      {"<table width=\"100%\">", 0},
      {"<table width=\"200\">", 0},
      {"<table>", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Table);
    Import(std::string("x") + c.Table + "<caption>Cap</caption><tr><td>a</td></tr></table>after");
    uint16_t reference = 0;
    std::vector<_CDPABDEFEXT> definitions;
    _CDPABDEFEXT caption{};
    caption.Length = 0;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next) {
      if (n->Signature == kSigPABDefinition) {
        _CDPABDEFEXT def;
        ASSERT_EQ(ReadPABDefinition(n->Data, n->Length, &def), kRTOk);
        definitions.push_back(def);
      } else if (n->Signature == kSigPABReference) {
        reference = plat::GetU16(n->Data + 2);
      } else if (n->Signature == kSigTextRun && n->Length == 11 && std::memcmp(n->Data + 8, "Cap", 3) == 0) {
        for (const _CDPABDEFEXT& def : definitions)
          if (def.PABID == reference) caption = def;
      }
    }
    ASSERT_NE(caption.Length, 0);
    EXPECT_EQ(caption.JustifyMode, kJustifyCenter);
    const bool edge = (caption.Flags2 & kPAB2RightPercent) != 0 && (caption.Flags2 & kPAB2RightOffset) == 0 &&
                      caption.RightMarginPercent >= 1 && caption.RightMarginPercent <= 99;
    EXPECT_EQ(edge ? caption.RightMarginPercent : 0, c.Percent);
  }
}

TEST_F(TablesTest, PositionsNoCellOfTheRowReachesAreDrawnWithoutBorders) {
  Import("<table border=1><tr><td>a</td><td>b</td><td>c</td></tr><tr><td colspan=2>d</td></tr></table>");
  const std::vector<Rec> cells = Cells();
  ASSERT_EQ(cells.size(), 6u);
  // Row 1: d spans columns 0 and 1, column 2 holds no cell of the page.
  for (const Rec& cell : cells) {
    SCOPED_TRACE(std::to_string(cell.Byte(2)) + "," + std::to_string(cell.Byte(3)));
    const bool missing = cell.Byte(2) == 1 && cell.Byte(3) == 2;
    EXPECT_EQ(cell.Byte(10) == 0, missing);
    EXPECT_EQ(cell.Word(12) == 0, missing);
  }
}

TEST_F(TablesTest, PositionsNoCellOfTheRowReachesTakeNoBackground) {
  // A browser paints nothing of a cell where a short row has none: the position the import fills in
  // has no colour of the table's, its row's or its neighbour's.
  const char* const pages[] = {
      "<table border=1 bgcolor=#eee><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
      "<table border=1 style='background:#eee'><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
      "<table border=1><tr bgcolor=#eee><td>a</td><td>b</td></tr><tr style='background-color:#eee'><td>c</td></tr>"
      "</table>",
  };
  for (const char* page : pages) {
    SCOPED_TRACE(page);
    Import(page);
    const std::vector<Rec> all = Records();
    int cells = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      if (!IsCell(all[i])) continue;
      ++cells;
      SCOPED_TRACE(std::to_string(all[i].Byte(2)) + "," + std::to_string(all[i].Byte(3)));
      const bool missing = all[i].Byte(2) == 1 && all[i].Byte(3) == 1;
      bool colourRecord = false;
      for (size_t j = i + 1; j < all.size() && !IsCell(all[j]) && all[j].Signature != kSigTableEnd; ++j)
        colourRecord = colourRecord || all[j].Signature == kSigTableCellColor;
      EXPECT_EQ(colourRecord, !missing);
      EXPECT_EQ((all[i].Byte(11) & 0x01) != 0, !missing);
      EXPECT_EQ(all[i].Byte(10) == 0, missing);
    }
    EXPECT_EQ(cells, 4);
  }
}

TEST_F(TablesTest, MergedCellsGoingOnPastAPartsEdgeKeepTheirBackground) {
  // Row 62's first cell covers rows 62 to 65; the part after row 63 holds the rest of it, which is
  // shown in the cell's colour as the browser shows the whole merged cell.
  struct Case {
    const char* Cell;
    bool Coloured;
  };
  const Case cases[] = {
      {"<td rowspan=4 bgcolor=#fc0>s</td>", true},
      {"<td rowspan=4 style='background-color:#fc0'>s</td>", true},
      // The colour record stands behind a table nested in the cell.
      {"<td rowspan=4 bgcolor=#fc0>s<table border=1><tr><td bgcolor=#00f>in</td></tr></table></td>", true},
      {"<td rowspan=4>s</td>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Cell);
    Import("<table border=1>" + LongTableRows(2, {{62, std::string(c.Cell) + "<td>y62</td>"}}, 63, 66) + "</table>");
    const std::vector<Rec> all = Records();
    // The outer table's cell records (a nested table's lie between its begin and end).
    std::vector<int> outer;
    int nested = 0;
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
      if (all[i].Signature == kSigLayoutTableEnd) --nested;
      if (all[i].Signature == kSigLayoutTableBegin) ++nested;
      if (nested == 0 && all[i].Signature == kSigTableCell) outer.push_back(i);
    }
    auto colourOf = [&](int cell) { return ColourOfCell(all, cell); };
    // The first part's s (at its last row, 63) and the second part's rest of it (row 1).
    ASSERT_EQ(outer.size(), 64u * 2 + 6u * 2);
    const Rec& first = all[outer[63 * 2]];
    const Rec& rest = all[outer[64 * 2 + 1 * 2]];
    ASSERT_EQ(first.Byte(2), 63);
    ASSERT_EQ(rest.Byte(2), 1);
    ASSERT_EQ(rest.Byte(3), 0);
    EXPECT_EQ(rest.Byte(14), 2);
    EXPECT_EQ((first.Byte(11) & 0x01) != 0, c.Coloured);
    EXPECT_EQ((rest.Byte(11) & 0x01) != 0, c.Coloured);
    EXPECT_EQ(rest.Word(16), first.Word(16));
    EXPECT_EQ(colourOf(outer[64 * 2 + 1 * 2]), colourOf(outer[63 * 2]));
    EXPECT_EQ(colourOf(outer[63 * 2]).empty(), !c.Coloured);
    // The cells beside it keep none.
    EXPECT_TRUE(colourOf(outer[64 * 2 + 1 * 2 + 1]).empty());
  }
}

TEST_F(TablesTest, MergedCellsCrossingAPartsEdgeGoOnMergedAndLaterCellsKeepTheirColumns) {
  // Row 62's first cell covers rows 62 to 65: two rows in the first part, two in the second.
  const std::string s = "<td rowspan=4 style='border-left-width:2px'>s</td>";
  Import("<table>" + LongTableRows(2, {{62, s + "<td>y62</td>"}}, 63, 66) + "</table>");
  const std::vector<Rec> all = Records();
  const int firstEnd = IndexOf(kSigTableEnd);
  const int secondEnd = IndexOf(kSigTableEnd, firstEnd + 1);
  ASSERT_GT(secondEnd, firstEnd);
  auto cellAt = [&](int from, int to, int row, int column) { return CellAt(all, from, to, row, column); };
  auto textIn = [&](int cell) { return TextInCell(all, cell); };
  // First part: s merged over its last two rows, written at its last position.
  const int merged = cellAt(0, firstEnd, 63, 0);
  ASSERT_GE(merged, 0);
  EXPECT_EQ(all[merged].Byte(14), 2);
  EXPECT_EQ(textIn(merged), "s");
  EXPECT_EQ(textIn(cellAt(0, firstEnd, 63, 1)), "y63");
  // Second part: the rest of s as an empty merged cell of two rows, with the borders of s; the
  // short rows' cells stay in the second column.
  const int rest = cellAt(firstEnd, secondEnd, 1, 0);
  ASSERT_GE(rest, 0);
  EXPECT_EQ(all[rest].Byte(14), 2);
  EXPECT_EQ(textIn(rest), "");
  // It keeps the borders its cell has above the edge.
  EXPECT_EQ(all[merged].Word(12), 0x0002);
  EXPECT_EQ(all[rest].Word(12), 0x0002);
  EXPECT_EQ(textIn(cellAt(firstEnd, secondEnd, 0, 1)), "y64");
  EXPECT_EQ(textIn(cellAt(firstEnd, secondEnd, 1, 1)), "y65");
  EXPECT_EQ(textIn(cellAt(firstEnd, secondEnd, 2, 0)), "x66");
  EXPECT_EQ(textIn(cellAt(firstEnd, secondEnd, 5, 1)), "y69");
}

TEST_F(TablesTest, SlotsAMergedCellTakesPastACellFromAboveGoOnInTheNextPart) {
  // Row 62's b covers rows 62-64; row 63's c covers columns 0-1 of rows 63-66, running into b. Past
  // the part's edge, b's column is c's once b ends: the cells of rows 65 and 66 stand in column 2.
  const std::string row62 = "<td>a</td><td rowspan=3>b</td><td>z62</td>";
  const std::string c = "<td colspan=2 rowspan=4>c</td>";
  Import("<table>" + LongTableRows(3, {{62, row62}, {63, c + "<td>z63</td>"}}, 64, 67) + "</table>");
  const std::vector<Rec> all = Records();
  const int firstEnd = IndexOf(kSigTableEnd);
  const int secondEnd = IndexOf(kSigTableEnd, firstEnd + 1);
  ASSERT_GT(secondEnd, firstEnd);
  auto textAt = [&](int row, int column) { return TextInCell(all, CellAt(all, firstEnd, secondEnd, row, column)); };
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(textAt(r, 2), "z" + std::to_string(64 + r));
    EXPECT_EQ(textAt(r, 1), "");
  }
  EXPECT_EQ(textAt(3, 0), "x67");
}

// The slots of the next part that such a merged cell still takes are drawn as its own, with its
// borders and background, as in the part it starts in (a browser draws the cell over them).
TEST_F(TablesTest, SlotsAMergedCellTakesPastACellFromAboveKeepItsLookInTheNextPart) {
  struct Case {
    const char* Cell;
    uint16_t Sides;
    bool Coloured;
  };
  const Case cases[] = {
      {"<td colspan=2 rowspan=4 style='border-left-width:2px' bgcolor=#fc0>c</td>", 0x0002, true},
      {"<td colspan=2 rowspan=4 style='border-left-width:2px'>c</td>", 0x0002, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Cell);
    // Row 63's c covers columns 0-1 of rows 63-66, running into row 62's b (rows 62-64): in the next
    // part, column 1 of rows 65 and 66 is c's.
    const std::string row62 = "<td>a</td><td rowspan=3>b</td><td>z62</td>";
    Import("<table>" + LongTableRows(3, {{62, row62}, {63, std::string(c.Cell) + "<td>z63</td>"}}, 64, 67) + "</table>");
    const std::vector<Rec> all = Records();
    const int firstEnd = IndexOf(kSigTableEnd);
    const int secondEnd = IndexOf(kSigTableEnd, firstEnd + 1);
    ASSERT_GT(secondEnd, firstEnd);
    auto colourOf = [&](int cell) { return ColourOfCell(all, cell); };
    const int merged = CellAt(all, 0, firstEnd, 63, 0);
    ASSERT_GE(merged, 0);
    ASSERT_EQ(TextInCell(all, merged), "c");
    EXPECT_EQ(colourOf(merged).empty(), !c.Coloured);
    for (const int r : {1, 2}) {
      SCOPED_TRACE(r);
      const int slot = CellAt(all, firstEnd, secondEnd, r, 1);
      ASSERT_GE(slot, 0);
      EXPECT_EQ(TextInCell(all, slot), "");
      EXPECT_EQ(all[slot].Word(12), c.Sides);
      EXPECT_EQ(all[slot].Byte(10), all[merged].Byte(10));
      EXPECT_EQ((all[slot].Byte(11) & 0x01) != 0, c.Coloured);
      EXPECT_EQ(colourOf(slot), colourOf(merged));
    }
    // The cells below it and beside it keep their own look.
    const int below = CellAt(all, firstEnd, secondEnd, 3, 1);
    ASSERT_GE(below, 0);
    EXPECT_EQ(TextInCell(all, below), "y67");
    EXPECT_EQ(all[below].Word(12), 0);
    EXPECT_TRUE(colourOf(below).empty());
    EXPECT_TRUE(colourOf(CellAt(all, firstEnd, secondEnd, 1, 2)).empty());
  }
}

TEST_F(TablesTest, TablesInCaptionsInTablesImportWithoutClimbingTheStack) {
  constexpr int kDepth = 5000;
  std::string html;
  for (int i = 0; i < kDepth; ++i) html += "<table><caption>c" + std::to_string(i);
  for (int i = 0; i < kDepth; ++i) html += "</caption><tr><td>x</td></tr></table>";
  Import(html);
  EXPECT_GE(IndexOfText("c0"), 0);
  EXPECT_GE(IndexOfText("c4999"), 0);
  EXPECT_EQ(import_->TableLevel, 0u);
  EXPECT_EQ(import_->FlattenedTables, 0u);
}

TEST_F(TablesTest, OptionsShapeTheTable) {
  struct Case {
    const char* options;
    const char* html;
    uint16_t left;
    uint32_t preFlags;
    uint16_t v4Horizontal;
    uint16_t v4Vertical;
    uint16_t vertical;
    uint8_t border;
    uint16_t v42;  // after the cell's own border widths replaced the emission's bits
  };
  const Case cases[] = {
      {"TableWidth=FIT_TO_WINDOW", "<table><tr><td>a</td></tr></table>", 1080, 1, 0, 0, 60, 0, 0},
      {"TableWidth=fit_to_window", "<table width=300><tr><td>a</td></tr></table>", 1440, 1, 0, 0, 60, 0, 0},
      {"TableMarginLeft=0.5", "<table><tr><td>a</td></tr></table>", 720, 0, 0, 0, 60, 0, 0},
      {"CellBorder=SDNN", "<table><tr><td>a</td></tr></table>", 1440, 0, 0, 0, 60, 0x90, 0},
      {"CellBorder=XSSS", "<table><tr><td>a</td></tr></table>", 1440, 0, 0, 0, 60, 0, 0},
      {"CellBorder=1", "<table><tr><td>a</td></tr></table>", 1440, 0, 0, 0, 60, 0x55, 0},
      {"cellpadding=0.1", "<table><tr><td>a</td></tr></table>", 1440, 0, 0, 144, 144, 0, 0},
      {"", "<table cellpadding=3 cellspacing=2><tr><td>a</td></tr></table>", 1440, 0, 40, 60, 60, 0, 0},
      {"", "<table><tr><td style=\"padding-top: 0.25in\">a</td></tr></table>", 1440, 0, 0, 360, 360, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.html);
    SetOptions(c.options);
    Import(c.html);
    const std::vector<Rec> all = Records();
    ASSERT_GE(IndexOf(kSigTableBegin), 0);
    const Rec& begin = all[IndexOf(kSigTableBegin)];
    EXPECT_EQ(begin.Word(2), c.left);
    EXPECT_EQ(begin.Word(6), c.vertical);
    EXPECT_EQ(begin.Word(8), c.v4Horizontal);
    EXPECT_EQ(begin.Word(10), c.v4Vertical);
    EXPECT_EQ(plat::GetU32(all[IndexOf(kSigPreTableBegin)].Bytes.data() + 4) & 1, c.preFlags);
    const Rec cell = Cells().at(0);
    EXPECT_EQ(cell.Byte(10), c.border);
    EXPECT_EQ(cell.Word(12), c.v42);
    EXPECT_EQ(cell.Word(4), c.left + c.v4Horizontal);
  }
}

// A cell's side of a length with a unit is the whole pixels a browser draws it in (left in bits 0-3,
// right 4-7, top 8-11, bottom 12-15).
TEST_F(TablesTest, CellSidesAreTheWholePixelsABrowserDraws) {
  struct Case {
    const char* style;
    uint16_t v42;
  };
  const Case cases[] = {
      {"border-left:solid #1010ff 1.5pt", 0x0002},
      {"border-top:3pt solid black", 0x0400},
      {"border-right:0.5pt solid black", 0x0010},
      {"border-bottom:2px solid black", 0x2000},
      {"border-left:1pt solid black", 0x0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Import(std::string("<table><tr><td style=\"") + c.style + "\">a</td></tr></table>");
    EXPECT_EQ(Cells().at(0).Word(12), c.v42);
  }
}

TEST_F(TablesTest, CellBorderOptionGivesEachSideItsKind) {
  struct Case {
    const char* value;
    uint8_t border;
    uint16_t v42;
  };
  const Case cases[] = {
      {"SDNN", 0x90, 0x2100}, {"X111", 0, 0}, {"1", 0x55, 0x1111}, {"2N", 0x20, 0x0200},
      {"d1s0", 0x61, 0x1201}, {"S?D", 0x5A, 0x1122},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SetOptions((std::string("CellBorder=") + c.value).c_str());
    FreePendingList(import_.get());
    HTMLNode_Info* table = Measure("<table><tr><td>a</td></tr></table>");
    EmitHTMLTable(import_->TableColumns, import_->TableRows, import_.get(), walk_.get(), table);
    const Rec cell = Cells().at(0);
    EXPECT_EQ(cell.Byte(10), c.border);
    EXPECT_EQ(cell.Word(12), c.v42);
    import_->TableLevel = 0;
  }
}

TEST_F(TablesTest, SpanningCellsCarryTheirCountsAndHiddenCellsTheirMarks) {
  Import("<table><tr><td colspan=2>a</td></tr><tr><td>b</td><td>c</td></tr></table>");
  const std::vector<Rec> cells = Cells();
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].Byte(11), 0x06);
  EXPECT_EQ(cells[0].Byte(15), 1);
  EXPECT_EQ(cells[1].Byte(11), 0x22);  // a browser's middle where the cell gives no valign
  EXPECT_EQ(cells[1].Byte(15), 2);
  EXPECT_EQ(cells[1].Byte(14), 1);
  // The spanning cell's text is at its last position, where the counts are.
  EXPECT_GT(IndexOfText("a"), IndexOf(kSigTableCell, IndexOf(kSigTableCell) + 1));
}

TEST_F(TablesTest, NoTrailingParagraphBeforeABlock) {
  struct Case {
    const char* html;
    bool trailing;
  };
  const Case cases[] = {
      {"<div><table><tr><td>a</td></tr></table><p>x</p></div>", false},
      {"<div><table><tr><td>a</td></tr></table>\n  <!-- c -->\n<p>x</p></div>", false},
      {"<div><table><tr><td>a</td></tr></table><h5>x</h5></div>", false},
      {"<div><table><tr><td>a</td></tr></table>x</div>", true},
      {"<div><table><tr><td>a</td></tr></table></div>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    FreePendingList(import_.get());
    HTMLNode_Info* table = Measure(c.html);
    EXPECT_EQ(kRTOk, EmitHTMLTable(import_->TableColumns, import_->TableRows, import_.get(), walk_.get(), table));
    const std::vector<Rec> all = Records();
    ASSERT_EQ(all.back().Signature, c.trailing ? kSigTextRun : kSigTableEnd);
    if (c.trailing) {
      EXPECT_EQ(all[all.size() - 3].Signature, kSigParagraph);
    }
    import_->TableLevel = 0;
  }
}

TEST_F(TablesTest, TableInAnOpenedParagraphTakesItOver) {
  // A div that opened a paragraph left a reference and an empty run as the insertion point.
  uint8_t reference[4] = {static_cast<uint8_t>(kSigPABReference), 4, 7, 0};
  ASSERT_EQ(kRTOk, AppendPendingRecord(reference, kSigPABReference, 4, import_.get()));
  ASSERT_EQ(kRTOk, AppendPendingText("", 0, nullptr, import_.get()));
  import_->InsertionPoint = import_->PendingTail;
  HTMLNode_Info* table = Measure("<div><table><tr><td>a</td></tr></table>x</div>");
  import_->InsertionPoint = import_->PendingTail;
  EmitHTMLTable(import_->TableColumns, import_->TableRows, import_.get(), walk_.get(), table);
  const std::string skeleton = Skeleton();
  EXPECT_EQ(skeleton.substr(0, 27), "83 DD FFFB FF7A FFFC DE A3 ");
  // The empty run stays behind the table.
  EXPECT_EQ(skeleton.substr(skeleton.size() - 9), "FF85 FF85");
  EXPECT_EQ(import_->PreTableRecords[0], import_->PendingHead->Next->Next);
}

TEST_F(TablesTest, TableInAnIndentedBlockStartsAtTheBlocksEdge) {
  Import("<div style=\"margin-left: 1in\"><table><tr><td>a</td></tr></table></div>");
  const std::vector<Rec> all = Records();
  const int begin = IndexOf(kSigTableBegin);
  ASSERT_GE(begin, 0);
  // The block's own paragraph holds the table: its reference stands before the bracket.
  const int bracket = IndexOf(kSigBegin);
  ASSERT_GE(bracket, 1) << Skeleton();
  ASSERT_EQ(all[bracket - 1].Signature, kSigPABReference);
  const uint16_t id = all[bracket - 1].Word(2);
  const Rec* definition = nullptr;
  for (int i = bracket - 1; i >= 0 && definition == nullptr; --i)
    if (all[i].Signature == kSigPABDefinition && all[i].Word(4) == id) definition = &all[i];
  ASSERT_NE(definition, nullptr);
  const uint16_t flags2 = definition->Word(68);
  uint16_t edge = definition->Word(18) > 0 ? definition->Word(18) : definition->Word(14);
  if (flags2 & 0x0010) edge = definition->Word(74);
  else if (flags2 & 0x0004) edge = definition->Word(70);
  else if (flags2 & 0x0300) edge = 1440;
  EXPECT_EQ(all[begin].Word(2), edge);
  EXPECT_GT(edge, 1440);
}

// ---- Cell properties ----------------------------------------------------------------------------------

TEST_F(TablesTest, CellBordersComeFromCSSAndTheTableBorder) {
  struct Case {
    const char* html;
    uint16_t v42;
  };
  const Case cases[] = {
      {"<table border=1><tr><td>a</td></tr></table>", 0x1111},
      {"<table border><tr><td>a</td></tr></table>", 0x1111},
      {"<table border=3><tr><td style=\"border-top-style: none\">a</td></tr></table>", 0x0000},
      {"<table><tr><td style=\"border-bottom-width: thick\">a</td></tr></table>", 0x4000},
      {"<table><tr><td style=\"border-bottom-width: 2px\">a</td></tr></table>", 0x2000},
      {"<table><tr style=\"border-left-width: medium\"><td>a</td></tr></table>", 0x0002},
      {"<table><tr><td style=\"border-right-width: 40px\">a</td></tr></table>", 0x00F0},
      {"<table border=99><tr><td>a</td></tr></table>", 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    ASSERT_EQ(Cells().size(), 1u);
    EXPECT_EQ(Cells()[0].Word(12), c.v42);
  }
}

TEST_F(TablesTest, TableBorderOptionIsQuotedAgainstItsOwnValue) {
  // The border value's first character becomes the four sides; a quote there must not end the value.
  SetOptions("Keep=1");
  Parse("<table border=\"'x\"><tr><td>a</td></tr></table>");
  std::string seen;
  HTMLNode_Info* table = Find("table");
  import_->TableLevel = 0;
  OpenTable(walk_.get(), import_.get(), table, 1);
  EXPECT_STREQ(import_->OptionsText, "Keep=1");  // the table's entries are gone after the emission
  const std::vector<Rec> cells = Cells();
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].Byte(10), 0);  // "''''" names no border kind
  CloseTable(walk_.get(), import_.get(), table);
  EXPECT_EQ(import_->TableLevel, 0u);
}

TEST_F(TablesTest, VerticalAlignmentComesFromTheCellRowOrTable) {
  struct Case {
    const char* html;
    uint8_t flags;
  };
  const Case cases[] = {
      {"<table><tr><td valign=bottom>a</td></tr></table>", 0x82},
      {"<table><tr valign=middle><td>a</td></tr></table>", 0x22},
      {"<table valign=center><tr><td>a</td></tr></table>", 0x22},
      {"<table><tr valign=middle><td valign=top>a</td></tr></table>", 0x02},
      // The cell's own CSS outranks the attributes, from its style or from a rule.
      {"<table><tr><td style=\"vertical-align: bottom\">a</td></tr></table>", 0x82},
      {"<table><tr><td style=\"vertical-align:middle\" valign=bottom>a</td></tr></table>", 0x22},
      {"<table><tr valign=bottom><td style=\"vertical-align: top\">a</td></tr></table>", 0x02},
      {"<html><head><style type=\"text/css\">td.v { vertical-align: middle }</style></head><body><table><tr><td class=v>a</td></tr></table>", 0x22},
      // Where nothing says it, a browser's middle; a table's own valign is not read, a row group's is.
      {"<table><tr><td>a</td></tr></table>", 0x22},
      {"<table valign=bottom><tr><td>a</td></tr></table>", 0x22},
      {"<table><tr valign=top><td>a</td></tr></table>", 0x02},
      {"<table><tbody valign=bottom><tr><td>a</td></tr></tbody></table>", 0x82},
      {"<table><thead style=\"vertical-align:top\"><tr><td>a</td></tr></thead></table>", 0x02},
      {"<table><tbody valign=bottom><tr valign=middle><td>a</td></tr></tbody></table>", 0x22},
      {"<table><tr style=\"vertical-align: bottom\"><td>a</td></tr></table>", 0x82},
      {"<table><tr style=\"vertical-align:top\" valign=bottom><td>a</td></tr></table>", 0x02},
      // A word a browser drops leaves the row to say it; baseline and its kin stand the text at the top.
      {"<table><tr valign=top><td valign=center>a</td></tr></table>", 0x02},
      {"<table><tr valign=bottom><td style=\"vertical-align:inherit\">a</td></tr></table>", 0x82},
      {"<table><tr valign=bottom><td style=\"vertical-align:nonsense\">a</td></tr></table>", 0x82},
      {"<table><tr><td valign=baseline>a</td></tr></table>", 0x02},
      {"<table><tr><td style=\"vertical-align:text-top\">a</td></tr></table>", 0x02},
      {"<table><tr><td style=\"vertical-align:4px\">a</td></tr></table>", 0x02},
      {"<table><tr><th valign=BOTTOM>a</th></tr></table>", 0x82},
      {"<table><tr valign=top><td style=\"vertical-align: bottom !important\">a</td></tr></table>", 0x82},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    EXPECT_EQ(Cells().at(0).Byte(11), c.flags);
  }
}

TEST_F(TablesTest, AnOptionLeftOpenByTheCallerKeepsTheTablesBorders) {
  // A received message's options end with a value whose quote is never closed ("Charset='utf-8"):
  // the table's own border entries joined behind it still draw the slots a rowspan covers.
  const char* html = "<table border=1><tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr></table>";
  Import(html);
  std::vector<std::pair<int, int>> plain;
  for (const Rec& cell : Cells()) plain.emplace_back(cell.Byte(10), cell.Word(12));
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_NE(plain[0], std::make_pair(0, 0));
  for (const char* options : {"Charset='utf-8", "Charset=\"utf-8", "A='x' Charset=|utf-8"}) {
    SCOPED_TRACE(options);
    SetOptions(options);
    Import(html);
    std::vector<std::pair<int, int>> kept;
    for (const Rec& cell : Cells()) kept.emplace_back(cell.Byte(10), cell.Word(12));
    EXPECT_EQ(kept, plain);
    EXPECT_STREQ(import_->OptionsText, options);
  }
  SetOptions(nullptr);
}

TEST_F(TablesTest, AlignmentGoesIntoTheCellsDefinitions) {
  Import("<table><tr><td align=right>a</td><td style=\"text-align: center\">b</td><td>c</td></tr></table>");
  const std::vector<Rec> all = Records();
  std::vector<uint16_t> modes;
  for (const Rec& r : all)
    if (r.Signature == kSigPABDefinition && r.Bytes.size() == 90) modes.push_back(r.Word(6));
  ASSERT_GE(modes.size(), 3u);
  EXPECT_EQ(modes[0], 1);
  EXPECT_EQ(modes[1], 3);
  EXPECT_EQ(modes[2], 0);
}

TEST_F(TablesTest, AnAlignedBlockOpeningACellLeavesNoEmptyParagraphBehindIt) {
  // The block's text is the cell's one paragraph, in the block's alignment; nothing follows it.
  struct Case {
    const char* html;
    uint16_t mode;
  };
  const Case cases[] = {
      {"<table><tr><td><p align=right>Right</p></td></tr></table>", 1},
      {"<table><tr><td><div style=\"text-align:center\">Right</div></td></tr></table>", 3},
      {"<html><head><style type=\"text/css\">.footer p { text-align: center }</style></head><body><table><tr><td class=footer><p>Right</p></td></tr></table>", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    const std::vector<Rec> all = Records();
    const int cell = IndexOf(kSigTableCell);
    const int text = IndexOfText("Right");
    const int end = IndexOf(kSigTableEnd);
    ASSERT_GE(cell, 0);
    ASSERT_GT(text, cell);
    ASSERT_GT(end, text);
    std::vector<uint16_t> modes;
    for (int i = cell; i < end; ++i) {
      if (all[i].Signature == kSigPABDefinition) modes.push_back(all[i].Word(6));
      // Between the text and the table's end: no paragraph, reference or run of its own.
      if (i > text) {
        EXPECT_NE(all[i].Signature, kSigPABReference) << Skeleton();
        EXPECT_NE(all[i].Signature, kSigParagraph) << Skeleton();
      }
    }
    EXPECT_EQ(modes, std::vector<uint16_t>{c.mode}) << Skeleton();
  }
}

// A block after text in an aligned cell, and the text after it, stand as the cell aligns them (its
// align attribute or its text-align), as a browser lines them up: each text with the justification of
// the definition its paragraph refers to (0 left, 1 right, 3 centre).
TEST_F(TablesTest, BlocksAfterTextInAnAlignedCellTakeItsAlignment) {
  const struct {
    const char* Html;
    const char* Texts;
  } cases[] = {
      {"<table><tr><td align=center>first<div>second</div></td></tr></table>", "first@3 second@3"},
      {"<table><tr><td align=center>Thanks<br><div style=\"font-size:12px\">Order 5512</div><p>Questions?</p>"
       "</td></tr></table>", "Thanks@3 Order 5512@3 Questions?@3"},
      {"<table><tr><td align=center>a<div>b</div>c<p>d</p>e</td><td style=\"text-align:right\">f<div>g</div>h<p>i"
       "</p>j</td><td>k<div>l</div>m<p>n</p></td></tr></table>",
       "a@3 b@3 c@3 d@3 e@3 f@1 g@1 h@1 i@1 j@1 k@0 l@0 m@0 n@0"},
      // A block's own alignment is over the cell's.
      {"<table><tr><td align=center>a<div align=left>b</div><p style=\"text-align:right\">c</p></td></tr></table>",
       "a@3 b@0 c@1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Html);
    Import(c.Html);
    std::vector<std::pair<uint16_t, uint16_t>> modes;  // id, justification of its latest definition
    uint16_t current = 0;
    std::string texts;
    for (const Rec& r : Records()) {
      if (r.Signature == kSigPABDefinition) {
        const uint16_t id = r.Word(4);
        std::erase_if(modes, [id](const auto& m) { return m.first == id; });
        modes.emplace_back(id, r.Word(6));
      } else if (r.Signature == kSigPABReference) {
        current = r.Word(2);
      } else if (r.IsRun() && !r.RunText().empty()) {
        const auto found = std::find_if(modes.begin(), modes.end(), [current](const auto& m) { return m.first == current; });
        texts += (texts.empty() ? "" : " ") + r.RunText() + "@" +
                 (found != modes.end() ? std::to_string(found->second) : "?");
      }
    }
    EXPECT_EQ(texts, c.Texts) << Skeleton();
  }
}

TEST_F(TablesTest, BackgroundColourMarksTheCellAndFollowsItsContent) {
  Import("<table><tr><td style=\"background-color: #ff0000\">x</td><td bgcolor=black>y</td></tr></table>");
  std::vector<Rec> cells = Cells();
  EXPECT_EQ(cells[0].Word(16), kColorRed);
  EXPECT_EQ(cells[0].Byte(11), 0x23);  // coloured, in a browser's middle
  const int text = IndexOfText("x");
  const int color = IndexOf(kSigTableCellColor);
  ASSERT_GE(color, 0);
  EXPECT_EQ(color, text + 1);
  const Rec record = Records()[color];
  EXPECT_EQ(record.Bytes.size(), 8u);
  EXPECT_EQ(record.Word(2), 1);
  EXPECT_EQ(record.Byte(4), 0xFF);
  EXPECT_EQ(record.Byte(5), 0);
  EXPECT_EQ(IndexOf(kSigTableCellColor, color + 1), IndexOfText("y") + 1);

  import_->SuppressBlackBackground = 1;
  Import("<table><tr><td bgcolor=black>y</td></tr></table>");
  EXPECT_EQ(IndexOf(kSigTableCellColor), -1);
  EXPECT_EQ(Cells()[0].Byte(11), 0x22);
  import_->SuppressBlackBackground = 0;

  Import("<table bgcolor=nosuchcolour><tr><td>y</td></tr></table>");
  EXPECT_EQ(IndexOf(kSigTableCellColor), -1);
}

TEST_F(TablesTest, HeaderCellsWriteTheirScope) {
  struct Case {
    const char* html;
    uint32_t scope;
  };
  const Case cases[] = {
      {"<table><tr><th scope=row>h</th></tr></table>", 2},
      {"<table><tr><th>h</th></tr></table>", 1},
      {"<table><tr><th scope=\"rowgroup col\">h</th></tr></table>", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    const int at = IndexOf(0x57);
    ASSERT_GE(at, 0);
    const Rec scope = Records()[at];
    EXPECT_EQ(scope.Bytes.size(), 18u);
    EXPECT_EQ(plat::GetU32(scope.Bytes.data() + 10), c.scope);
    EXPECT_EQ(plat::GetU32(scope.Bytes.data() + 14), 2555771u);
    EXPECT_EQ(at, IndexOfText("h") + 1);
  }
}

TEST_F(TablesTest, BackgroundImagesNeedACidName) {
  struct Case {
    const char* value;
    const char* name;  // null: no record
  };
  const Case cases[] = {
      {"url(cid:logo)", "logo"},
      {"url(&quot;cid:logo&quot;)", "logo"},
      {"url(&quot;cid:bob&#39;s&quot;)", "bob's"},
      {"URL(\"cid:abcde\")", "abcde"},
      {"url(http://example.com/a.gif)", nullptr},
      {"url(cid:)", nullptr},
      {"url(", nullptr},
      {"none", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Import(std::string("<table><tr><td style='background-image: ") + c.value + "'>x</td></tr></table>");
    const int at = IndexOf(kSigTableCellHref);
    if (c.name == nullptr) {
      EXPECT_EQ(at, -1);
      continue;
    }
    ASSERT_GE(at, 0);
    const Rec image = Records()[at];
    const size_t length = std::strlen(c.name);
    EXPECT_EQ(image.Word(2), 34 + length);
    EXPECT_EQ(image.Bytes.size(), 34 + length + (length & 1));
    EXPECT_EQ(image.Word(8), 3);
    EXPECT_EQ(image.Word(10), 19);
    EXPECT_EQ(image.Word(12), length);
    EXPECT_EQ(std::string(image.Bytes.begin() + 34, image.Bytes.begin() + 34 + length), c.name);
  }
}

// The tab row the engine writes for one tab of a tabbed table.
std::string TabRow(const char* label) {
  return std::string("<tr><td><div style='margin-left: 0px'><table cellspacing='0'><tr><td><span>"
                     "<img src='cid:_a_tabletab' border='0' width='10' height='9' alt='TableTab'>") +
         label + "</span></td></tr></table></div></td></tr>";
}

TEST_F(TablesTest, ExportedTabbedTablesComeBackWithTheirTabLabels) {
  const std::string html =
      "<table>" + TabRow("First") + "<tr><td>one</td></tr>" + TabRow("Second") + "<tr><td>two</td></tr></table>";
  Parse(html);
  HTMLNode_Info* table = Find("table");
  char caption[kTabCaptionSize] = {};
  EXPECT_EQ(IsTabbedTableMarkup(import_.get(), Find("tr", 0), caption), 1);
  EXPECT_STREQ(caption, "First");
  Parse("<table>" + TabRow("Bob's \"tab\" |") + "<tr><td>one</td></tr></table>");
  EXPECT_EQ(IsTabbedTableMarkup(import_.get(), Find("tr", 0), caption), 1);
  EXPECT_STREQ(caption, "Bob's \"tab\" |");
  Parse(html);
  table = Find("table");
  EXPECT_EQ(IsTabbedTableMarkup(import_.get(), Find("tr", 2), nullptr), 0);  // a content row
  EXPECT_EQ(GetTabCaption(import_.get(), Find("table", 1), caption), 1);
  EXPECT_EQ(GetTabCaption(import_.get(), table, nullptr), 0);  // the image's table is the small one
  uint8_t rows = 0;
  uint8_t columns = 0;
  CountTableGrid(import_.get(), table->firstChild, &rows, &columns);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(columns, 1);

  Import(html);
  const std::vector<Rec> all = Records();
  const std::string skeleton = Skeleton();
  EXPECT_EQ(skeleton.substr(0, 22), "81 83 DD FFFB FFFC DE ");  // the tabbed table is bracketed
  EXPECT_EQ(all[IndexOf(kSigPreTableBegin)].Byte(18), 4);
  EXPECT_EQ(Cells().size(), 2u);
  EXPECT_EQ(IndexOf(kSigLayoutTableBegin), -1);  // the tab rows' small tables are not imported
  const int first = IndexOf(kSigTableLabel);
  ASSERT_GE(first, 0);
  const int second = IndexOf(kSigTableLabel, first + 1);
  ASSERT_GE(second, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(all[first].Bytes.data() + 4)), "First");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(all[second].Bytes.data() + 4)), "Second");
  EXPECT_EQ(first, IndexOfText("one") + 1);
  EXPECT_EQ(second, IndexOfText("two") + 1);
  EXPECT_EQ(IndexOfText("First"), -1);

  // A spacer row may stand before the tab row, for the table and for the row itself.
  Parse("<table><tr><td></td></tr>" + TabRow("Third") + "<tr><td>c</td></tr></table>");
  EXPECT_EQ(IsTabbedTableMarkup(import_.get(), Find("table"), caption), 1);
  EXPECT_STREQ(caption, "Third");
  EXPECT_EQ(IsTabbedTableMarkup(import_.get(), Find("tr", 0), nullptr), 1);
  EXPECT_EQ(IsTabbedTableMarkup(import_.get(), nullptr, nullptr), 0);
}

// ---- Nesting and limits -------------------------------------------------------------------------------

TEST_F(TablesTest, TextAfterANestedTableStaysInTheOuterCell) {
  Import("<table><tr><td><table><tr><td>in</td></tr></table>after</td><td>z</td></tr></table>");
  const int nestedEnd = IndexOf(kSigLayoutTableEnd);
  const int secondCell = IndexOf(kSigTableCell, IndexOf(kSigTableCell) + 1);
  ASSERT_GE(nestedEnd, 0);
  EXPECT_GT(IndexOfText("in"), IndexOf(kSigLayoutTableCell));
  EXPECT_LT(IndexOfText("in"), nestedEnd);
  EXPECT_GT(IndexOfText("after"), nestedEnd);
  EXPECT_LT(IndexOfText("after"), secondCell);
  EXPECT_GT(IndexOfText("z"), secondCell);
  EXPECT_EQ(IndexOf(kSigLayoutTableBegin) > IndexOf(kSigTableCell), true);
  EXPECT_EQ(import_->TableLevel, 0u);
}

TEST_F(TablesTest, TablesNestedPastTheStoreBecomeParagraphsOfTheirCell) {
  std::string html;
  for (int i = 0; i < 11; ++i) html += "<table><tr><td>t" + std::to_string(i);
  for (int i = 0; i < 11; ++i) html += "</td></tr></table>";
  Import(html);
  int depth = 0;
  int deepest = 0;
  std::string texts;
  for (const Rec& r : Records()) {
    if (r.Signature == kSigTableBegin || r.Signature == kSigLayoutTableBegin) deepest = std::max(deepest, ++depth);
    if (r.Signature == kSigTableEnd || r.Signature == kSigLayoutTableEnd) --depth;
    if (r.IsRun() && !r.RunText().empty()) texts += r.RunText() + " ";
  }
  EXPECT_EQ(deepest, 9);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(texts, "t0 t1 t2 t3 t4 t5 t6 t7 t8 t9 t10 ");
  EXPECT_EQ(import_->TableLevel, 0u);
  EXPECT_EQ(import_->FlattenedTables, 0u);
}

TEST_F(TablesTest, ThousandsOfNestedTablesImportWithoutClimbingTheStack) {
  constexpr int kDepth = 20000;
  std::string html;
  for (int i = 0; i < kDepth; ++i) html += "<table><tr><td>";
  html += "deep";
  for (int i = 0; i < kDepth; ++i) html += "</td></tr></table>";
  Import(html);
  EXPECT_GE(IndexOfText("deep"), 0);
  EXPECT_EQ(import_->TableLevel, 0u);
  EXPECT_EQ(import_->FlattenedTables, 0u);
}

TEST_F(TablesTest, RowsPastTheGridGoOnInTablesOfTheSameColumnsAndColumnsPastItKeepTheirText) {
  std::string html = "<table>";
  for (int r = 0; r < 300; ++r) {
    html += "<tr>";
    for (int c = 0; c < 70; ++c) html += "<td>" + std::to_string(r) + "." + std::to_string(c) + "</td>";
    html += "</tr>";
  }
  html += "</table>";
  Import(html);
  const std::vector<Rec> all = Records();
  // Parts of 64 rows, one right behind the other.
  std::vector<int> ends;
  for (int at = IndexOf(kSigTableEnd); at >= 0; at = IndexOf(kSigTableEnd, at + 1)) ends.push_back(at);
  ASSERT_EQ(ends.size(), 5u);
  const uint8_t partRows[5] = {64, 64, 64, 64, 44};
  int from = 0;
  for (int part = 0; part < 5; ++part) {
    const int pre = IndexOf(kSigPreTableBegin, from);
    ASSERT_GE(pre, 0);
    EXPECT_EQ(all[pre].Byte(8), partRows[part]);
    EXPECT_EQ(all[pre].Byte(9), 64);
    if (part > 0) {
      // Only the next part's own paragraph stands between two parts.
      for (int i = ends[part - 1] + 1; i < pre; ++i) EXPECT_FALSE(all[i].IsRun() && !all[i].RunText().empty());
    }
    from = pre + 1;
  }
  EXPECT_EQ(Cells().size(), 300u * 64u);
  size_t runs = 0;
  for (const Rec& r : all)
    if (r.IsRun() && !r.RunText().empty()) ++runs;
  EXPECT_EQ(runs, 300u * 70u);
  EXPECT_LT(IndexOfText("63.63"), ends[0]);
  EXPECT_GT(IndexOfText("64.0"), ends[0]);
  EXPECT_LT(IndexOfText("64.0"), ends[1]);
  EXPECT_LT(IndexOfText("299.63"), ends[4]);
  // Columns past the grid's follow the table, in the order of their rows.
  EXPECT_GT(IndexOfText("0.64"), ends[4]);
  EXPECT_LT(IndexOfText("0.64"), IndexOfText("0.65"));
  EXPECT_LT(IndexOfText("0.69"), IndexOfText("64.64"));
}

TEST_F(TablesTest, CellsPushedPastTheirRowAddAColumn) {
  // c is pushed right by a's span and d into a third column, as a browser draws them: both stay in
  // the table, d in the second row's last cell.
  Import("<table><tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>");
  EXPECT_EQ(Cells().size(), 6u);
  const int end = IndexOf(kSigTableEnd);
  EXPECT_LT(IndexOfText("c"), end);
  EXPECT_LT(IndexOfText("d"), end);
  EXPECT_LT(IndexOfText("c"), IndexOfText("d"));
}

// A row without cells that no merged cell from above runs into is drawn as nothing: it is no row of
// the table and adds no column, and the merged cells around it still span the rows their senders
// give them. Every word keeps its cell.
TEST_F(TablesTest, RowsWithoutCellsNoMergedCellReachesAreLeftOut) {
  struct Case {
    std::string html;
    std::vector<std::pair<int, int>> parts;  // rows and columns of each part written
    std::vector<std::string> cells;          // the text of each cell record, in order (a merged cell's
                                             // stands at its last row)
  };
  Case longTable{"<table>", {{64, 1}, {36, 1}}, {}};
  for (int r = 0; r < 100; ++r) {
    longTable.html += "<tr><td>" + std::to_string(r) + "</td></tr>" + (r % 10 == 9 ? "<tr></tr>" : "");
    longTable.cells.push_back(std::to_string(r));
  }
  longTable.html += "</table>";
  const Case cases[] = {
      {"<table><tr><td>a</td><td>b</td></tr><tr></tr><tr><td>c</td></tr></table>", {{2, 2}}, {"a", "b", "c", ""}},
      // One that holds a comment alone is no less empty.
      {"<table><tr><!-- x --></tr><tr><td>a</td></tr></table>", {{1, 1}}, {"a"}},
      {"<table><tbody><tr></tr></tbody><tbody><tr><td>a</td></tr><tr></tr></tbody></table>", {{1, 1}}, {"a"}},
      // A merged cell below it spans its own rows.
      {"<table><tr><td>a</td></tr><tr></tr><tr><td rowspan=2>b</td><td>c</td></tr><tr><td>d</td></tr></table>",
       {{3, 2}}, {"a", "", "", "c", "b", "d"}},
      // One that a merged cell runs into stays a row of it, with no cell of its own.
      {"<table><tr><td rowspan=2>a</td><td>b</td></tr><tr></tr><tr><td>c</td><td>d</td></tr></table>",
       {{3, 2}}, {"", "b", "a", "", "c", "d"}},
      // Rows are parted after the rows a reader sees.
      longTable,
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html.substr(0, 120));
    Import(c.html);
    const std::vector<Rec> all = Records();
    std::vector<std::pair<int, int>> parts;
    for (int at = IndexOf(kSigPreTableBegin); at >= 0; at = IndexOf(kSigPreTableBegin, at + 1))
      parts.emplace_back(all[at].Byte(8), all[at].Byte(9));
    EXPECT_EQ(parts, c.parts);
    std::vector<std::string> texts;
    for (size_t i = 0; i < all.size(); ++i)
      if (IsCell(all[i])) texts.push_back(TextInCell(all, static_cast<int>(i)));
    EXPECT_EQ(texts, c.cells);
  }
}

// A table whose rows all hold no cell is no table: what stands before and after it keeps its lines.
TEST_F(TablesTest, ATableOfRowsWithoutCellsIsNoTable) {
  for (const char* html : {"x<table border=1><tr></tr><tr></tr></table>y", "x<table><tr><!-- c --></tr></table>y",
                           "x<table><tbody><tr></tr></tbody></table>y"}) {
    SCOPED_TRACE(html);
    Import(html);
    EXPECT_EQ(IndexOf(kSigPreTableBegin), -1);
    EXPECT_EQ(IndexOf(kSigTableEnd), -1);
    EXPECT_LT(IndexOfText("x"), IndexOf(kSigParagraph, IndexOfText("x")));
    EXPECT_LT(IndexOf(kSigParagraph, IndexOfText("x")), IndexOfText("y"));
  }
}

TEST_F(TablesTest, DefinitionIdsDoNotWrapRound) {
  walk_->nextPABID = 0xFFFE;
  Import("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>");
  std::vector<uint16_t> ids;
  for (const Rec& r : Records())
    if (r.Signature == kSigPABDefinition) ids.push_back(r.Word(4));
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids.front(), 0xFFFF);
  for (const uint16_t id : ids) EXPECT_EQ(id, 0xFFFF);
  EXPECT_EQ(walk_->nextPABID, 0xFFFF);
}

TEST_F(TablesTest, ExtentsOfNothingGiveEvenFractions) {
  struct Case {
    const char* options;
    const char* html;
    uint16_t fraction;
  };
  const Case cases[] = {
      // The left edge lies past the page's right edge: no extent to divide by.
      {"TableMarginLeft=9", "<table><tr><td>a</td><td>b</td></tr></table>", 14400},
      {"TableMarginLeft=1 TableMarginRight=1", "<table><tr><td>a</td></tr></table>", 28800},
      {"", "<table><tr><td>a</td><td>b</td><td>c</td></tr></table>", 9600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    SetOptions(c.options);
    Import(c.html);
    for (const Rec& cell : Cells()) EXPECT_EQ(cell.Word(8), c.fraction);
  }
}

TEST_F(TablesTest, CellsPastANestedGridStayInTheOuterCell) {
  std::string inner = "<table><tr>";
  for (int c = 0; c < 66; ++c) inner += "<td>n" + std::to_string(c) + "</td>";
  inner += "</tr></table>";
  Import("<table><tr><td>" + inner + "tail</td><td>z</td></tr></table>");
  const int nestedEnd = IndexOf(kSigLayoutTableEnd);
  const int secondCell = IndexOf(kSigTableCell, IndexOf(kSigTableCell) + 1);
  EXPECT_LT(IndexOfText("n63"), nestedEnd);
  EXPECT_GT(IndexOfText("n64"), nestedEnd);
  EXPECT_LT(IndexOfText("n64"), IndexOfText("n65"));
  EXPECT_LT(IndexOfText("n65"), IndexOfText("tail"));
  EXPECT_LT(IndexOfText("tail"), secondCell);
}

TEST_F(TablesTest, EachCellIsPlacedFromTheOneBeforeIt) {
  // Columns before the rows, and a sender's count of cells in each row: placing every cell steps
  // over each node of the table a few times in all, whatever the count (each cell placed from the
  // row's start, each row counted from the table's first child, would step over the columns once a
  // cell).
  const auto page = [](int count) {
    std::string html = "<table>";
    for (int i = 0; i < count; ++i) html += "<col>";
    for (int r = 0; r < 3; ++r) {
      html += "<tr>";
      for (int i = 0; i < count; ++i) html += "<td>" + std::to_string(r) + "." + std::to_string(i) + "</td>";
      html += "</tr>";
    }
    return html + "</table>";
  };
  std::vector<uint64_t> steps;
  for (const uint64_t count : {500u, 4000u}) {
    SCOPED_TRACE(count);
    const uint64_t before = TableNodesExamined();
    Import(page(static_cast<int>(count)));
    steps.push_back(TableNodesExamined() - before);
    EXPECT_LE(steps.back(), 4 * (count + 3 * count));
    const int end = IndexOf(kSigTableEnd);
    EXPECT_LT(IndexOfText("0.0"), IndexOfText("2.63"));
    EXPECT_LT(IndexOfText("2.63"), end);
    EXPECT_GT(IndexOfText("0.64"), end);
    EXPECT_EQ(Cells().size(), 3u * 64u);
  }
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_LE(steps[1], 10 * steps[0]);
}

TEST_F(TablesTest, EachPartOfALongTableIsMeasuredFromTheRowItBeginsAt) {
  // Rows walked once each: a part's rows counted and its grid filled from its own first row, the
  // table's entries and widths taken over from its first part, never from the table's first child.
  const auto page = [](int count) {
    std::string html = "<table border=1>";
    for (int r = 0; r < count; ++r)
      html += std::string(r % 50 == 0 ? "<tr><td rowspan=3>" : "<tr><td>") + std::to_string(r) + "</td><td>x</td></tr>";
    return html + "</table>";
  };
  std::vector<uint64_t> steps;
  for (const uint64_t count : {400u, 3200u}) {
    SCOPED_TRACE(count);
    const uint64_t before = TableNodesExamined();
    Import(page(static_cast<int>(count)));
    steps.push_back(TableNodesExamined() - before);
    // The two rows below each merged cell have their cells pushed into a third column.
    EXPECT_EQ(Cells().size(), 3u * count);
    EXPECT_GE(IndexOfText(std::to_string(count - 1)), 0);
  }
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_LE(steps[1], 10 * steps[0]);
}

TEST_F(TablesTest, FailedAllocationsLoseNoRecordsAlreadyPlacedAndNeverCrash) {
  const char* html =
      "<table border=1><caption>cap</caption><tr><td bgcolor=red>a<table><tr><td>in</td></tr></table>after</td>"
      "<th scope=row style='background-image: url(cid:logo)'>b</th></tr></table>tail";
  bool reached = false;
  for (unsigned n = 1; n < 2000 && !reached; ++n) {
    SCOPED_TRACE(n);
    FreePendingList(import_.get());
    import_->TableLevel = 0;
    import_->FlattenedTables = 0;
    Parse(html);
    plat::FailNth(plat::FaultPoint::HeapAllocate, n);
    WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1);
    reached = plat::FaultPending(plat::FaultPoint::HeapAllocate);
    plat::ClearFaults();
    EXPECT_EQ(import_->TableLevel, 0u);
  }
  EXPECT_TRUE(reached);
  // The run no failure reached wrote everything in order.
  for (const char* text : {"cap", "a", "in", "after", "b", "tail"}) EXPECT_GE(IndexOfText(text), 0) << text;
  EXPECT_LT(IndexOfText("in"), IndexOfText("after"));
  EXPECT_LT(IndexOfText("after"), IndexOfText("b"));
}

// Through the exported classes: a page with a table converts and the item holds the table.
TEST(TablesConversionTest, PageWithATableConvertsIntoTheItem) {
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  testsupport::NotesDb db("htmlimport/tables-conversion.nsf");
  LSXLsiSession session;
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(db.Handle(), &note), plat::kOK);
  auto* item = new TavloRTItem(&session);
  ASSERT_EQ(item->CreateBackend(note, "Body", 1), kRTOk);
  TavloRTChunk* chunk = item->DefaultChunk;
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(chunk->AppendHTML("IN", "<p>Before</p><table border=1><tr><td>North</td><td>South</td></tr></table>",
                              ""),
            kRTOk);
  ASSERT_EQ(item->Save(), kRTOk);
  const std::vector<uint8_t> body = testsupport::ItemValue(note, "Body");
  const std::string bytes(body.begin(), body.end());
  const size_t before = bytes.find("Before");
  const size_t north = bytes.find("North");
  const size_t south = bytes.find("South");
  ASSERT_NE(before, std::string::npos);
  ASSERT_NE(north, std::string::npos);
  ASSERT_NE(south, std::string::npos);
  EXPECT_LT(before, north);
  EXPECT_LT(north, south);

  // A table without rows is written as what it holds: the store would refuse an empty table.
  EXPECT_EQ(chunk->AppendHTML("IN", "<p>x</p><table><colgroup><col></colgroup>loose</table><p>y</p>", ""), kRTOk);
  ASSERT_EQ(item->Save(), kRTOk);
  const std::vector<uint8_t> after = testsupport::ItemValue(note, "Body");
  EXPECT_NE(std::string(after.begin(), after.end()).find("loose"), std::string::npos);
  plat::NoteClose(note);
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
}

}  // namespace

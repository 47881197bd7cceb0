// Measuring an HTML table before its skeleton is written: rows and columns, the span grid, the
// table and column widths, and where in the pending list a cell's content goes.
//
// Counts are 8-bit and the grid holds 64 rows and 64 columns: every count and span is held to the
// grid here, so that nothing downstream indexes past it. Sums of widths are 32-bit and every
// divisor is checked, since a page can give any widths.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/tables.h"
#include "htmlparser/htmlparser.h"
#include "platform/bytes.h"
#include "platform/nocase.h"
#include "store/session.h"
#include "store/signatures.h"

uint32_t FitToWindow = 0;

namespace {

constexpr int kGrid = static_cast<int>(kSpanGridSize);
constexpr uint16_t kDefaultTableWidth = 10200;  // twips: 7.08 inches
constexpr double kTwipsPerInch = 1440.0;

// Widths of a session-less import (tests, a bare context): one scratch set per level.
uint16_t gScratchTableWidth[kTableWidthLevels];
uint16_t gScratchColumnWidths[kTableWidthLevels][kSpanGridSize];
uint16_t gScratchColumnMarks[kTableWidthLevels][kSpanGridSize];

RTSessionState* StateOf(HTMLImport_Info* import) {
  return import != nullptr && import->Session != nullptr ? import->Session->State : nullptr;
}

// Level 1 .. 10 keeps its width and columns in entry level - 1 (a level-0 ask gets entry 0).
uint32_t ClampLevel(uint32_t level) {
  return std::min<uint32_t>(level == 0 ? 0 : level - 1, kTableWidthLevels - 1);
}

bool IsCell(const HTMLNode_Info* node) { return IsElementNamed(node, "td") || IsElementNamed(node, "th"); }

bool IsRowGroup(const HTMLNode_Info* node) {
  return IsElementNamed(node, "tbody") || IsElementNamed(node, "thead") || IsElementNamed(node, "tfoot");
}

// A span attribute: 1 when absent, without a value or not above 0; at most the grid's size.
int SpanValue(const HTMLNode_Info* node, const char* name) {
  const HTMLAttr_Info* attr = FindAttribute(node, name);
  if (attr == nullptr || attr->value == nullptr) return 1;
  const long value = std::strtol(attr->value, nullptr, 10);
  if (value < 1) return 1;
  return static_cast<int>(std::min<long>(value, kGrid));
}

// The raw rowspan of CountRowCells: 0 when absent or not above 0.
int RowSpanIfAny(const HTMLNode_Info* node) {
  const HTMLAttr_Info* attr = FindAttribute(node, "rowspan");
  if (attr == nullptr || attr->value == nullptr) return 0;
  const long value = std::strtol(attr->value, nullptr, 10);
  return value < 1 ? 0 : static_cast<int>(std::min<long>(value, 255));
}

uint16_t ClampTwips(double twips) {
  if (!(twips > 0)) return 0;
  if (twips >= 65535.0) return 65535;
  return static_cast<uint16_t>(twips);
}

// Whether a slot of the grid row is taken by a cell of the rows above (or of the part above): a
// merged cell that covers it, or what a cell running into such a one left over.
bool TakenFromAbove(const SpanGrid_Info* grid, int row, int column) {
  return (row > 0 && (grid->SpanFlags[row - 1][column] & kSpanHiddenDown) != 0) ||
         grid->Covered[row][column] == kGridCarried || grid->Covered[row][column] == kGridOverrun;
}

// The first column at or after p in grid row not taken from above.
int PlaceInRow(const SpanGrid_Info* grid, int row, int p) {
  if (grid == nullptr || row < 0 || row >= kGrid) return p;
  while (p < kGrid && TakenFromAbove(grid, row, p)) ++p;
  return p;
}

// The columns a cell starting at column p of the grid row takes: a browser draws a merged cell over
// the cells from the rows above that its columns run into; the grid holds no such overlap, so the
// cell stops before the first of them (its text stands where the browser starts it).
int ColumnSpanInRow(const SpanGrid_Info* grid, int row, int p, int colSpan) {
  if (grid == nullptr || row < 0 || row >= kGrid) return colSpan;
  for (int c = p + 1; c < p + colSpan && c < kGrid; ++c)
    if (TakenFromAbove(grid, row, c)) return c - p;
  return colSpan;
}

// A rowspan as a browser reads it (1 when absent or not above 0), held to what the grids count.
int RowSpanOf(const HTMLNode_Info* node) {
  const HTMLAttr_Info* attr = FindAttribute(node, "rowspan");
  if (attr == nullptr || attr->value == nullptr) return 1;
  const long value = std::strtol(attr->value, nullptr, 10);
  return value < 1 ? 1 : static_cast<int>(std::min<long>(value, 65534));
}

// The part of the current level's table, or null.
TablePart_Info* CurrentPart(HTMLImport_Info* import) {
  if (import == nullptr || import->TableGrids == nullptr || import->TableLevel == 0 ||
      import->TableLevel > kImportTableLevels)
    return nullptr;
  return &import->TableGrids->Parts[import->TableLevel - 1];
}

// An element with a "width" given in CSS or as attribute: the text (parser memory), or null.
char* WidthText(HTMLImport_Info* import, HTMLNode_Info* node) {
  char* css = ImportStyleValue(import, node, CSSProperty::Width);
  if (css != nullptr) return css;
  return GetAttributeValue(node, "width");
}

// The width of the enclosing cell or paragraph, found walking back from where the table goes.
bool EnclosingWidth(const HTMLImport_Info* import, uint16_t* width) {
  const CDRecordNode* node = import->InsertionPoint != nullptr ? import->InsertionPoint : import->PendingTail;
  for (; node != nullptr; node = node->Prev) {
    if (node->Data == nullptr) continue;
    if (node->Signature == kSigTableCell || node->Signature == kSigLayoutTableCell) {
      if (node->Length < 8) return false;
      const uint16_t left = plat::GetU16(node->Data + 4);
      const uint16_t right = plat::GetU16(node->Data + 6);
      if (right <= left) return false;
      *width = static_cast<uint16_t>(right - left);
      return true;
    }
    if (node->Signature == kSigPABDefinition && node->Length >= 18) {
      const uint16_t left = plat::GetU16(node->Data + 14);
      const uint16_t right = plat::GetU16(node->Data + 16);
      if (right > left) {
        *width = static_cast<uint16_t>(right - left);
        return true;
      }
    }
  }
  return false;
}

uint64_t gNodesExamined = 0;

// The cursor of the current level's table, or null when the level keeps none.
TableCursor_Info* CursorOf(HTMLImport_Info* import, const HTMLNode_Info* table) {
  if (import == nullptr || import->TableGrids == nullptr || import->TableLevel == 0 ||
      import->TableLevel > kImportTableLevels)
    return nullptr;
  TableCursor_Info* cursor = &import->TableGrids->Cursors[import->TableLevel - 1];
  if (cursor->Table != table) *cursor = TableCursor_Info{table, nullptr, 0, 0, 0, nullptr, 0};
  return cursor;
}

// Whether a row counts among the table's rows.
bool CountsAsRow(HTMLImport_Info* import, HTMLNode_Info* node, bool skipTabRows) {
  return IsElementNamed(node, "tr") && !(skipTabRows && IsTabbedTableMarkup(import, node, nullptr) != 0);
}

// The row index of a row among its table's rows. Counted back to the row the cursor holds, when that
// stands before it.
int RowIndexOf(HTMLImport_Info* import, TableCursor_Info* cursor, HTMLNode_Info* row, bool skipTabRows) {
  const bool usable = cursor != nullptr && cursor->Row != nullptr && (cursor->SkipTabRows != 0) == skipTabRows;
  int index = 0;
  if (usable && cursor->Row == row) {
    index = cursor->RowIndex;
  } else {
    for (HTMLNode_Info* earlier = row->prevSibling; earlier != nullptr; earlier = earlier->prevSibling) {
      ++gNodesExamined;
      if (usable && earlier == cursor->Row) {
        index += cursor->RowsThrough;
        break;
      }
      if (CountsAsRow(import, earlier, skipTabRows)) ++index;
    }
    if (cursor != nullptr) {
      *cursor = TableCursor_Info{cursor->Table, row, index, index + (CountsAsRow(import, row, skipTabRows) ? 1 : 0),
                                 skipTabRows ? 1u : 0u, nullptr, 0};
    }
  }
  return index;
}

// The running grid position before a cell of the row (where the cell may start, spans from above
// aside), or -1 when an earlier cell already reaches past the grid. Counted on from the cell the
// cursor holds, when that stands before it; the cursor then holds this cell.
int PositionBefore(const SpanGrid_Info* grid, TableCursor_Info* cursor, HTMLNode_Info* row, int rowIndex,
                   HTMLNode_Info* node) {
  HTMLNode_Info* from = row->firstChild;
  int p = 0;
  if (cursor != nullptr && cursor->Row == row && cursor->Cell != nullptr) {
    if (cursor->Cell == node) return cursor->ColumnBefore;
    HTMLNode_Info* earlier = node->prevSibling;
    for (; earlier != nullptr && earlier != cursor->Cell; earlier = earlier->prevSibling) ++gNodesExamined;
    if (earlier != nullptr) {
      from = earlier;
      p = cursor->ColumnBefore;
    }
  }
  for (HTMLNode_Info* cell = from; p >= 0 && cell != nullptr && cell != node; cell = cell->nextSibling) {
    ++gNodesExamined;
    if (!IsCell(cell)) continue;
    p = PlaceInRow(grid, rowIndex, p) + SpanValue(cell, "colspan");
    if (p >= kGrid) {
      p = -1;
      break;
    }
  }
  if (cursor != nullptr && cursor->Row == row) {
    cursor->Cell = node;
    cursor->ColumnBefore = p;
  }
  return p;
}

// The grid position of a cell's last row and last column, as the emission keeps the span counts.
bool LocatePosition(HTMLNode_Info* node, HTMLImport_Info* import, bool skipTabRows, int* rowOut, int* columnOut,
                    HTMLNode_Info** tableOut) {
  if (node == nullptr) return false;
  HTMLNode_Info* row = IsElementNamed(node, "tr") ? node : (IsCell(node) ? node->parent : nullptr);
  if (row == nullptr || !IsElementNamed(row, "tr")) return false;
  HTMLNode_Info* table = TableOfCell(node);
  if (table == nullptr) return false;
  TableCursor_Info* cursor = CursorOf(import, table);
  // The row within the part the grid holds: rows of other parts have no record there.
  int rowIndex = RowIndexOf(import, cursor, row, skipTabRows);
  if (const TablePart_Info* part = CurrentPart(import); part != nullptr) rowIndex -= part->FirstRow;
  if (rowIndex < 0 || rowIndex >= kGrid) return false;
  int column = 1;
  if (row != node) {
    const SpanGrid_Info* grid = CurrentSpanGrid(import);
    const int p = PositionBefore(grid, cursor, row, rowIndex, node);
    if (p < 0) return false;
    column = PlaceInRow(grid, rowIndex, p);
  }
  // Spans end where the grid was filled: inside the rows and columns the table was written with.
  int rows = kGrid;
  int columns = kGrid;
  if (const uint32_t level = IndexedLevelOf(import, table); level != 0) {
    const CDRecordNode* pre = import->PreTableRecords[level - 1];
    if (pre != nullptr && pre->Length >= 10) {
      rows = std::max<int>(pre->Data[8], 1);
      columns = std::max<int>(pre->Data[9], 1);
    }
  }
  if (row != node) {
    const int span = ColumnSpanInRow(CurrentSpanGrid(import), rowIndex, column, SpanValue(node, "colspan"));
    column += std::max(1, std::min(span, columns - column)) - 1;
  }
  rowIndex += std::max(1, std::min(RowSpanOf(node), rows - rowIndex)) - 1;
  if (rowIndex >= kGrid || column >= kGrid) return false;
  *rowOut = rowIndex;
  *columnOut = column;
  if (tableOut != nullptr) *tableOut = table;
  return true;
}

bool IsTableEndSig(uint16_t signature) { return signature == kSigTableEnd || signature == kSigLayoutTableEnd; }
bool IsCellSig(uint16_t signature) { return signature == kSigTableCell || signature == kSigLayoutTableCell; }

}  // namespace

uint16_t* LevelTableWidth(HTMLImport_Info* import, uint32_t level) {
  RTSessionState* state = StateOf(import);
  level = ClampLevel(level);
  return state != nullptr ? &state->TableWidth[level] : &gScratchTableWidth[level];
}

// Level n keeps its columns in slots (n - 1) * 64 .., as the paragraph steps read them.
uint16_t* LevelColumnWidths(HTMLImport_Info* import, uint32_t level) {
  RTSessionState* state = StateOf(import);
  level = ClampLevel(level);
  static_assert(kTableWidthLevels * kSpanGridSize <= kColumnWidthSlots, "a column slot set per level");
  return state != nullptr ? &state->ColumnWidths[level * kSpanGridSize] : gScratchColumnWidths[level];
}

uint16_t* LevelColumnMarks(HTMLImport_Info* import, uint32_t level) {
  RTSessionState* state = StateOf(import);
  level = ClampLevel(level);
  return state != nullptr ? &state->ColumnWidths2[level * kSpanGridSize] : gScratchColumnMarks[level];
}

uint64_t TableNodesExamined() { return gNodesExamined; }

void ForgetTableCursors(HTMLImport_Info* import) {
  if (import == nullptr || import->TableGrids == nullptr) return;
  for (TableCursor_Info& cursor : import->TableGrids->Cursors) cursor = TableCursor_Info{};
}

SpanGrid_Info* CurrentSpanGrid(HTMLImport_Info* import) {
  if (import == nullptr || import->TableGrids == nullptr || import->TableLevel == 0 ||
      import->TableLevel > kImportTableLevels)
    return nullptr;
  return &import->TableGrids->SpanGrid[import->TableLevel - 1];
}

bool IsElementNamed(const HTMLNode_Info* node, std::string_view name) {
  return node != nullptr && (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag) &&
         ElementNameIs(node, name);
}

HTMLNode_Info* TableOfCell(HTMLNode_Info* node) {
  if (node == nullptr) return nullptr;
  HTMLNode_Info* row = IsElementNamed(node, "tr") ? node : (IsCell(node) ? node->parent : nullptr);
  if (row == nullptr || !IsElementNamed(row, "tr")) return nullptr;
  HTMLNode_Info* table = row->parent;
  if (table != nullptr && table->elementName != nullptr && !IsElementNamed(table, "table")) table = table->parent;
  return IsElementNamed(table, "table") ? table : nullptr;
}

void CountRowCells(HTMLNode_Info* first, uint8_t* smallestRowSpan, uint8_t* largestRowSpan, uint8_t* cells) {
  int count = 0;
  int smallest = 0;
  int largest = 0;
  for (HTMLNode_Info* node = first; node != nullptr; node = node->nextSibling) {
    // A table among the cells holds no cells of this row; what follows it still counts.
    if (IsElementNamed(node, "table")) continue;
    if (IsElementNamed(node, "tr")) break;
    if (!IsCell(node)) continue;
    count = std::min(count + SpanValue(node, "colspan"), 255);
    const int rowSpan = RowSpanIfAny(node);
    if (rowSpan != 0) {
      if (smallest == 0 || rowSpan < smallest) smallest = rowSpan;
      largest = std::max(largest, rowSpan);
    } else {
      smallest = 1;
    }
  }
  if (smallestRowSpan != nullptr) *smallestRowSpan = static_cast<uint8_t>(smallest == 0 ? 1 : smallest);
  if (largestRowSpan != nullptr) *largestRowSpan = static_cast<uint8_t>(largest == 0 ? 1 : largest);
  if (cells != nullptr) *cells = static_cast<uint8_t>(count);
}

void CountTableGrid(HTMLImport_Info* import, HTMLNode_Info* first, uint8_t* rowsOut, uint8_t* columnsOut) {
  // Every row is a row of the grid; its cells are placed as a browser places them, each at the first
  // column the merged cells from the rows above leave free, and the columns are as many as the
  // placed cells reach (a cell pushed past the longest row adds a column).
  int rows = 0;
  int columns = 1;
  int coveredTo[kSpanGridSize] = {};  // per column: the first row below the merged cell covering it
  const bool tabbed = IsTabbedTableMarkup(import, first, nullptr) != 0;
  HTMLNode_Info* resume = nullptr;  // the row group being walked: the walk goes on after it
  HTMLNode_Info* node = first;
  while (node != nullptr || resume != nullptr) {
    if (node == nullptr) {
      node = resume->nextSibling;
      resume = nullptr;
      continue;
    }
    // A nested table or a column group holds no rows of this table; the node after it is looked at
    // like any other (a header group after the column groups holds the first row).
    if (IsElementNamed(node, "table") || IsElementNamed(node, "colgroup")) {
      node = node->nextSibling;
      continue;
    }
    if (resume == nullptr && IsRowGroup(node)) {
      resume = node;
      node = node->firstChild;
      continue;
    }
    // The tab strip of an exported tabbed table is no row of the table.
    if (IsElementNamed(node, "tr") && !(tabbed && IsTabbedTableMarkup(import, node, nullptr) != 0)) {
      int p = 0;
      for (HTMLNode_Info* cell = node->firstChild; cell != nullptr; cell = cell->nextSibling) {
        if (!IsCell(cell)) continue;
        while (p < kGrid && coveredTo[p] > rows) ++p;
        if (p >= kGrid) break;
        const int end = std::min(p + SpanValue(cell, "colspan"), kGrid);
        const int below = rows + RowSpanOf(cell);
        for (int c = p; c < end; ++c) coveredTo[c] = std::max(coveredTo[c], below);
        columns = std::max(columns, end);
        p = end;
      }
      rows = std::min(rows + 1, 65535);
    }
    node = node->nextSibling;
  }
  if (rowsOut != nullptr) *rowsOut = static_cast<uint8_t>(std::min(rows, kGrid));
  if (columnsOut != nullptr) *columnsOut = static_cast<uint8_t>(std::min(columns, kGrid));
}

namespace {

// Marks a merged cell of rows i .. i + rowSpan - 1 and columns q .. q + colSpan - 1 in the grid.
void MarkSpan(SpanGrid_Info* grid, int i, int q, int rowSpan, int colSpan) {
  grid->SpanFlags[i][q] |= kSpanStart;
  grid->ColSpan[i + rowSpan - 1][q + colSpan - 1] = static_cast<uint8_t>(colSpan);
  grid->RowSpan[i + rowSpan - 1][q + colSpan - 1] = static_cast<uint8_t>(rowSpan);
  for (int r = i; r < i + rowSpan; ++r)
    for (int c = q; c < q + colSpan - 1; ++c)
      if ((grid->SpanFlags[r][c] & kSpanHiddenDown) == 0) grid->SpanFlags[r][c] |= kSpanHiddenAcross;
  for (int r = i; r < i + rowSpan - 1; ++r)
    for (int c = q; c < q + colSpan; ++c)
      grid->SpanFlags[r][c] = static_cast<uint16_t>((grid->SpanFlags[r][c] | kSpanHiddenDown) & ~kSpanHiddenAcross);
}

void MarkCovered(SpanGrid_Info* grid, int i, int q, int rowSpan, int colSpan, uint8_t what) {
  for (int r = i; r < i + rowSpan; ++r)
    for (int c = q; c < q + colSpan; ++c) grid->Covered[r][c] = what;
}

// A merged cell cut at the part's last row goes on in the next part for the rows it has left.
void CarryOn(TablePart_Info* part, int q, int rowsLeft, int colSpan) {
  if (part == nullptr || rowsLeft <= 0) return;
  part->CarriedRows[q] = static_cast<uint16_t>(std::min(rowsLeft, 65534));
  part->CarriedColumns[q] = static_cast<uint8_t>(colSpan);
}

// The slots of rows i .. i + rowSpan - 1 and columns from .. to - 1 that a merged cell of the page
// takes past the cell from above it ran into: where no cell stands (the cells from above keep theirs)
// none of the rows below may take them, as a browser gives them to the merged cell. Where the cell goes
// on below the part, so do they, in the next part.
void MarkOverrun(SpanGrid_Info* grid, TablePart_Info* part, int i, int from, int to, int rowSpan, int rowsLeft) {
  for (int c = from; c < to; ++c) {
    for (int r = i; r < i + rowSpan; ++r)
      if (grid->Covered[r][c] == 0) grid->Covered[r][c] = kGridOverrun;
    if (part != nullptr && rowsLeft > part->OverrunRows[c])
      part->OverrunRows[c] = static_cast<uint16_t>(std::min(rowsLeft, 65534));
  }
}

}  // namespace

void FillSpanGrid(HTMLImport_Info* import, HTMLNode_Info* first) {
  SpanGrid_Info* grid = CurrentSpanGrid(import);
  if (grid == nullptr) return;
  TablePart_Info* part = CurrentPart(import);
  // Positions placed by another grid hold no more; the rows counted so far still hold after a part.
  TableCursor_Info& cursor = import->TableGrids->Cursors[import->TableLevel - 1];
  if (part == nullptr || part->FirstRow == 0) {
    cursor = TableCursor_Info{};
  } else {
    cursor.Cell = nullptr;
    cursor.ColumnBefore = 0;
  }
  // Spans end inside the table the emission writes, never past its rows and columns.
  const int rowLimit = std::clamp<int>(import->TableRows, 1, kGrid);
  const int columnLimit = std::clamp<int>(import->TableColumns, 1, kGrid);
  if (part != nullptr) {
    // The merged cells the part above left open stand first in this one, empty.
    uint16_t rows[kSpanGridSize];
    uint8_t columns[kSpanGridSize];
    std::memcpy(rows, part->CarriedRows, sizeof rows);
    std::memcpy(columns, part->CarriedColumns, sizeof columns);
    uint16_t overrun[kSpanGridSize];
    std::memcpy(overrun, part->OverrunRows, sizeof overrun);
    std::memset(part->CarriedRows, 0, sizeof part->CarriedRows);
    std::memset(part->CarriedColumns, 0, sizeof part->CarriedColumns);
    std::memset(part->OverrunRows, 0, sizeof part->OverrunRows);
    std::fill(std::begin(part->OverrunCells), std::end(part->OverrunCells), nullptr);
    for (int q = 0; q < columnLimit; ++q) {
      if (rows[q] == 0) continue;
      const int colSpan = std::clamp<int>(columns[q], 1, columnLimit - q);
      const int rowSpan = std::min<int>(rows[q], rowLimit);
      MarkCovered(grid, 0, q, rowSpan, colSpan, kGridCarried);
      if (colSpan > 1 || rowSpan > 1) MarkSpan(grid, 0, q, rowSpan, colSpan);
      CarryOn(part, q, rows[q] - rowSpan, colSpan);
    }
    // What merged cells running into others took goes on below the merged cells carried over, up to
    // the longest of them.
    for (int c = 0; c < columnLimit; ++c)
      if (overrun[c] != 0)
        MarkOverrun(grid, part, 0, c, c + 1, std::min<int>(overrun[c], rowLimit), overrun[c] - std::min<int>(overrun[c], rowLimit));
  }
  int i = 0;
  HTMLNode_Info* resume = nullptr;
  HTMLNode_Info* node = first;
  while ((node != nullptr || resume != nullptr) && i < rowLimit) {
    if (node == nullptr) {
      node = resume->nextSibling;
      resume = nullptr;
      continue;
    }
    if (resume == nullptr && (IsRowGroup(node) || IsElementNamed(node, "colgroup"))) {
      resume = node;
      node = node->firstChild;
      continue;
    }
    if (!IsElementNamed(node, "tr")) {
      node = node->nextSibling;
      continue;
    }
    int p = 0;
    for (HTMLNode_Info* cell = node->firstChild; cell != nullptr; cell = cell->nextSibling) {
      if (!IsCell(cell)) continue;
      const int pageColSpan = SpanValue(cell, "colspan");
      const int pageRowSpan = RowSpanOf(cell);
      const int q = PlaceInRow(grid, i, p);
      if (q >= columnLimit) break;
      p = q + pageColSpan;
      const int colSpan = std::min(ColumnSpanInRow(grid, i, q, pageColSpan), columnLimit - q);
      const int rowSpan = std::max(1, std::min(pageRowSpan, rowLimit - i));
      MarkCovered(grid, i, q, rowSpan, colSpan, kGridCellOfPage);
      CarryOn(part, q, pageRowSpan - rowSpan, colSpan);
      if (colSpan < pageColSpan)
        MarkOverrun(grid, part, i, q + colSpan, std::min(q + pageColSpan, columnLimit), rowSpan, pageRowSpan - rowSpan);
      if (colSpan == 1 && rowSpan == 1) continue;
      MarkSpan(grid, i, q, rowSpan, colSpan);
    }
    ++i;
    node = node->nextSibling;
  }
}

uint16_t ApplyTableWidth(HTMLImport_Info* import, HTMLNode_Info* table, uint8_t columns) {
  const uint32_t level = import->TableLevel;
  const int count = std::max<int>(columns, 1);
  uint16_t width = kDefaultTableWidth;
  bool fixed = false;
  uint16_t* columnWidths = LevelColumnWidths(import, level);
  uint16_t* marks = LevelColumnMarks(import, level);
  for (size_t c = 0; c < kSpanGridSize; ++c) {
    columnWidths[c] = static_cast<uint16_t>(kDefaultTableWidth / count);
    marks[c] = 0;
  }
  const HTMLAttr_Info* attr = FindAttribute(table, "width");
  if (attr != nullptr && attr->value != nullptr) {
    const char* value = attr->value;
    if (std::strcmp(value, "100%") == 0) FitToWindow = 1;
    if (std::strchr(value, '%') != nullptr) {
      uint16_t enclosing = 0;
      if (level > 1 && EnclosingWidth(import, &enclosing)) {
        width = ClampTwips(std::strtod(value, nullptr) / 100.0 * enclosing);
        fixed = true;
      }
    } else {
      width = ClampTwips(CSSLengthToInches(import, value, 7.0) * kTwipsPerInch);
      fixed = true;
    }
  }
  if (level > 1) {
    const uint16_t outer = *LevelTableWidth(import, level - 1);
    if (outer != 0 && width > outer) {
      width = outer;
      fixed = true;
    }
  }
  *LevelTableWidth(import, level) = width;
  return fixed ? width : 0;
}

bool ComputeColumnWidths(HTMLImport_Info* import, HTMLNode_Info* table, uint8_t columnCount) {
  const uint32_t level = import->TableLevel;
  const int columns = std::clamp<int>(columnCount, 1, kGrid);
  const uint16_t tableWidth = *LevelTableWidth(import, level);
  uint16_t* widths = LevelColumnWidths(import, level);
  char* whole = WidthText(import, table);
  const bool absolute = whole != nullptr && std::strchr(whole, '%') == nullptr;
  FreeParserMemory(whole);
  for (int c = 0; c < columns; ++c) widths[c] = static_cast<uint16_t>(tableWidth / columns);
  bool marked[kSpanGridSize] = {};
  bool shares[kSpanGridSize] = {};
  const bool tabbed = level >= 1 && level <= kImportTableLevels && import->TabbedTable[level - 1] != 0;
  if (table != nullptr && table->firstChild != nullptr) {
    HTMLNode_Info* row = FindNextElement(table->firstChild, "tr", nullptr, nullptr, nullptr);
    for (; row != nullptr; row = row->nextSibling) {
      if (!IsElementNamed(row, "tr")) continue;
      if (tabbed && IsTabbedTableMarkup(import, row, nullptr) != 0) continue;
      bool complete = true;
      HTMLNode_Info* cell = row->firstChild;
      while (cell != nullptr && !IsCell(cell)) cell = cell->nextSibling;
      for (; cell != nullptr; cell = cell->nextSibling) {
        if (!IsCell(cell)) continue;
        int r = 0;
        int c = 0;
        if (!LocatePosition(cell, import, tabbed, &r, &c, nullptr)) break;
        if (SpanValue(cell, "colspan") > 1) {
          complete = false;
          break;
        }
        if (c >= columns || marked[c]) continue;
        char* text = WidthText(import, cell);
        if (text != nullptr && std::strchr(text, '%') != nullptr) {
          widths[c] = ClampTwips(std::strtod(text, nullptr) / 100.0 * tableWidth);
          shares[c] = true;
        } else {
          widths[c] = ClampTwips(CSSLengthToInches(import, text, 6.0 / columns) * kTwipsPerInch);
        }
        FreeParserMemory(text);
        marked[c] = true;
      }
      for (int c = 0; c < columns; ++c)
        if (!marked[c]) complete = false;
      if (complete) break;
    }
  }
  const bool everyShare = std::all_of(shares, shares + columns, [](bool share) { return share; });
  if (!absolute) return everyShare;
  uint32_t sum = 0;
  for (int c = 0; c < columns; ++c) sum += widths[c];
  if (sum == 0 || sum == tableWidth) return everyShare;
  const double ratio = static_cast<double>(tableWidth) / static_cast<double>(sum);
  if (ratio >= 0.99 && ratio <= 1.01) return everyShare;
  for (int c = 0; c < columns; ++c) widths[c] = ClampTwips(std::trunc(widths[c] * ratio));
  return everyShare;
}

std::string WidthAttributeText(HTMLImport_Info* import, HTMLNode_Info* node) {
  if (import == nullptr || node == nullptr) return {};
  char* own = WidthText(import, node);
  if (own == nullptr) return {};
  // Written from the number read, never from the sender's text.
  char* end = nullptr;
  const double number = std::strtod(own, &end);
  const bool share = end != own && std::strchr(end, '%') != nullptr;
  const double inches = share ? 0.0 : CSSLengthToInches(import, own, 0.0);
  FreeParserMemory(own);
  char width[32] = "";
  if (share && number > 0 && number <= 100000)
    std::snprintf(width, sizeof width, "width=\"%.4g%%\"", number);
  else if (!share && inches > 0 && inches <= 20)
    std::snprintf(width, sizeof width, "width=\"%ld\"", std::lround(inches * 96.0));
  return width;
}

std::string HeightAttributeText(HTMLImport_Info* import, HTMLNode_Info* cell) {
  if (import == nullptr || cell == nullptr) return {};
  char* own = ImportStyleValue(import, cell, CSSProperty::Height);
  if (own == nullptr) own = GetAttributeValue(cell, "height");
  if (own == nullptr) return {};
  // Written from the number read, never from the sender's text; a share of the table is not kept.
  const bool share = std::strchr(own, '%') != nullptr;
  const double inches = share ? 0.0 : CSSLengthToInches(import, own, 0.0);
  FreeParserMemory(own);
  char height[32] = "";
  if (inches > 0 && inches <= 20) std::snprintf(height, sizeof height, "height=\"%ld\"", std::lround(inches * 96.0));
  return height;
}

std::string ContentWidthText(HTMLImport_Info* import, HTMLNode_Info* table) {
  if (import == nullptr || table == nullptr) return {};
  const std::string width = WidthAttributeText(import, table);
  return width.empty() ? "OrvelContentWidth=Yes" : width + " OrvelContentWidth=Yes";
}

CDRecordNode* LocateTableCell(HTMLNode_Info* node, HTMLImport_Info* import, uint8_t* row, uint8_t* column,
                              bool skipTabRows) {
  int r = 0;
  int c = 0;
  HTMLNode_Info* table = nullptr;
  if (!LocatePosition(node, import, skipTabRows, &r, &c, &table)) return nullptr;
  if (row != nullptr || column != nullptr) {
    if (row != nullptr) *row = static_cast<uint8_t>(r);
    if (column != nullptr) *column = static_cast<uint8_t>(c);
    return nullptr;
  }
  // The content goes behind the cell's own records, up to the next cell or table end of any level.
  auto lastOfCell = [](CDRecordNode* record) -> CDRecordNode* {
    CDRecordNode* last = record;
    while (last->Next != nullptr && !IsCellSig(last->Next->Signature) && !IsTableEndSig(last->Next->Signature))
      last = last->Next;
    return last == record && last->Next == nullptr ? nullptr : last;
  };
  // Only the open tables' records are known: a node's record pointer may hold another family's mark.
  const uint32_t level = IndexedLevelOf(import, table);
  if (level == 0 || import->TableGrids == nullptr) return nullptr;
  CDRecordNode* record = import->TableGrids->CellRecords[level - 1][r][c];
  return record != nullptr ? lastOfCell(record) : nullptr;
}

void SpreadBordersOverOverrun(HTMLImport_Info* import, HTMLNode_Info* node, std::vector<CDRecordNode*>* slots) {
  int r = 0;
  int c = 0;
  HTMLNode_Info* table = nullptr;
  const uint32_t open = import->TableLevel;
  const bool tabbed = open >= 1 && open <= kImportTableLevels && import->TabbedTable[open - 1] != 0;
  if (!LocatePosition(node, import, tabbed, &r, &c, &table)) return;
  const uint32_t level = IndexedLevelOf(import, table);
  const SpanGrid_Info* grid = CurrentSpanGrid(import);
  if (level == 0 || grid == nullptr || import->TableGrids == nullptr) return;
  auto& records = import->TableGrids->CellRecords[level - 1];
  const CDRecordNode* cell = records[r][c];
  if (cell == nullptr || cell->Data == nullptr || cell->Length < 14) return;
  // The cell's first row and column, from the spans its record keeps at its last position.
  const int firstRow = r - std::max<int>(cell->Data[14], 1) + 1;
  const int firstColumn = c - std::max<int>(cell->Data[15], 1) + 1;
  if (firstRow < 0 || firstColumn < 0) return;
  const int end = std::min(firstColumn + SpanValue(node, "colspan"), kGrid);
  if (end <= c + 1) return;
  // The slots of the next part that the cell still takes there are drawn as its own too.
  if (TablePart_Info* part = CurrentPart(import);
      part != nullptr && part->Continues != 0 && r == part->Rows - 1 && RowSpanOf(node) > r - firstRow + 1) {
    for (int column = c + 1; column < end; ++column)
      if (part->OverrunRows[column] != 0) part->OverrunCells[column] = cell;
  }
  for (int row = firstRow; row <= r; ++row) {
    for (int column = c + 1; column < end; ++column) {
      CDRecordNode* slot = records[row][column];
      if (grid->Covered[row][column] != kGridOverrun || slot == nullptr || slot->Data == nullptr || slot->Length < 14)
        continue;
      slot->Data[10] = cell->Data[10];
      std::memcpy(slot->Data + 12, cell->Data + 12, 2);
      if (slots != nullptr) slots->push_back(slot);
    }
  }
}

HTMLNode_Info* FindTableCellAt(HTMLNode_Info* table, uint8_t row, uint8_t column) {
  if (!IsElementNamed(table, "table") || row == 0 || column == 0) return nullptr;
  HTMLNode_Info* first = table->firstChild;
  if (first != nullptr && first->elementName != nullptr && !IsElementNamed(first, "tr") &&
      first->firstChild != nullptr)
    first = first->firstChild;
  int rows = 0;
  for (HTMLNode_Info* tr = first; tr != nullptr; tr = tr->nextSibling) {
    if (!IsElementNamed(tr, "tr")) continue;
    uint8_t smallest = 1;
    CountRowCells(tr->firstChild, &smallest, nullptr, nullptr);
    rows += smallest;
    if (rows < row) continue;
    int cells = 0;
    for (HTMLNode_Info* cell = tr->firstChild; cell != nullptr; cell = cell->nextSibling) {
      if (!IsCell(cell)) continue;
      cells += SpanValue(cell, "colspan");
      if (cells >= column) return cell;
    }
    return nullptr;
  }
  return nullptr;
}

void PrebuildTextRecords(HTMLImport_Info* import, HTMLNode_Info* first) {
  if (import == nullptr) return;
  std::vector<HTMLNode_Info*> pending;
  for (HTMLNode_Info* node = first; node != nullptr;) {
    if (node->nodeType == kHTMLText && node->textEnd != 0 && node->importRecord == nullptr &&
        import->Lexer != nullptr) {
      const std::string_view text = NodeText(import->Lexer, node);
      const uint16_t length = static_cast<uint16_t>(std::min<size_t>(text.size(), 65406 - 8));
      node->importRecord = MakeTextRecord(text.data(), length, nullptr, import->RightToLeft != 0);
    }
    if (node->firstChild != nullptr) {
      if (node->nextSibling != nullptr) pending.push_back(node->nextSibling);
      node = node->firstChild;
      continue;
    }
    node = node->nextSibling;
    if (node == nullptr && !pending.empty()) {
      node = pending.back();
      pending.pop_back();
    }
  }
}

void ForgetTableRecord(HTMLImport_Info* import, const CDRecordNode* node) {
  if (import == nullptr || node == nullptr) return;
  for (size_t level = 0; level < kImportTableLevels; ++level) {
    if (import->IndexedTables[level] == nullptr) continue;
    if (import->TableEndRecords[level] == node) import->TableEndRecords[level] = nullptr;
    if (import->PreTableRecords[level] == node) import->PreTableRecords[level] = nullptr;
    if (import->TableGrids == nullptr) continue;
    for (auto& row : import->TableGrids->CellRecords[level])
      for (CDRecordNode*& cell : row)
        if (cell == node) cell = nullptr;
    for (const CDRecordNode*& cell : import->TableGrids->Parts[level].OverrunCells)
      if (cell == node) cell = nullptr;
  }
}

uint32_t IndexedLevelOf(const HTMLImport_Info* import, const HTMLNode_Info* table) {
  if (import == nullptr || table == nullptr) return 0;
  const uint32_t levels = std::min<uint32_t>(import->TableLevel, kImportTableLevels);
  for (uint32_t level = levels; level >= 1; --level)
    if (import->IndexedTables[level - 1] == table) return level;
  return 0;
}

CDRecordNode* RecordAfterTable(const HTMLImport_Info* import, HTMLNode_Info* table) {
  if (table == nullptr) return nullptr;
  const uint32_t level = IndexedLevelOf(import, table);
  CDRecordNode* record = level != 0 ? import->TableEndRecords[level - 1] : nullptr;
  if (record == nullptr) return nullptr;
  // The paragraph the emission wrote behind the table belongs to it (with its definition, when it is
  // the first that goes on in a list item after a table).
  CDRecordNode* n = record->Next;
  if (n == nullptr || n->Signature != kSigParagraph) return record;
  n = n->Next;
  if (n != nullptr && n->Signature == kSigPABDefinition) n = n->Next;
  if (n == nullptr || n->Signature != kSigPABReference) return record;
  n = n->Next;
  if (n == nullptr || (n->Signature != kSigTextRun && n->Signature != kSigBidiTextRun)) return record;
  return n;
}

int32_t TableRowNumber(HTMLImport_Info* import, HTMLNode_Info* row, bool skipTabRows) {
  HTMLNode_Info* table = TableOfCell(row);
  if (table == nullptr || !IsElementNamed(row, "tr")) return -1;
  return RowIndexOf(import, CursorOf(import, table), row, skipTabRows);
}

uint8_t CountPartRows(HTMLImport_Info* import, HTMLNode_Info* first, bool skipTabRows, uint8_t limit, bool* more) {
  int rows = 0;
  *more = false;
  for (HTMLNode_Info* node = first; node != nullptr; node = node->nextSibling) {
    ++gNodesExamined;
    if (!CountsAsRow(import, node, skipTabRows)) continue;
    if (rows == limit) {
      *more = true;
      break;
    }
    ++rows;
  }
  return static_cast<uint8_t>(rows);
}

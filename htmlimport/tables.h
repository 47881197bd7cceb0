// What the table files of the import share: measuring a table (rows, columns, span grid, widths),
// finding where a cell's content belongs in the pending list, writing the table skeleton, and
// recognising the engine's own tabbed-table export. The walk steps (walk.h) use them.
//
// Table levels run from 1 (the outermost table) to kMaxImportTableLevel, the deepest nesting the
// record store can hold; a table met deeper is written as paragraphs of its enclosing cell. Grid
// columns are held to kSpanGridSize: what lies beyond keeps its text after the table. A table of more
// rows goes on in parts of kSpanGridSize rows, one table after another (TablePart_Info).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "htmlimport/htmlimport.h"
#include "store/outputstream.h"

struct AlterContext_Info;
struct HTMLNode_Info;

constexpr uint32_t kMaxImportTableLevel = kMaxOutputTableDepth;
static_assert(kMaxImportTableLevel <= kImportTableLevels, "the context keeps a state per level");

// Set by the width step when the table's width attribute is exactly "100%"; cleared by the walker
// when a table starts; read by the emission. Process-wide, like the engine it feeds.
extern uint32_t FitToWindow;

// The session's width of the table at the level, and its 64 column widths and column marks.
uint16_t* LevelTableWidth(HTMLImport_Info* import, uint32_t level);
uint16_t* LevelColumnWidths(HTMLImport_Info* import, uint32_t level);
uint16_t* LevelColumnMarks(HTMLImport_Info* import, uint32_t level);
// The current level's span grid; null outside tables or past the levels kept.
SpanGrid_Info* CurrentSpanGrid(HTMLImport_Info* import);

// The cells of one row from its first child: td and th counted with their colspans; the smallest
// and largest rowspan (1 when none).
void CountRowCells(HTMLNode_Info* first, uint8_t* smallestRowSpan, uint8_t* largestRowSpan, uint8_t* cells);
// Rows and columns of the table whose first child is given, each at most kSpanGridSize.
void CountTableGrid(HTMLImport_Info* import, HTMLNode_Info* first, uint8_t* rows, uint8_t* columns);
// Fills the current level's span grid from the table's first child, or from a later part's first row
// (the grid is zeroed by the caller); spans are held to the grid and to the counted rows and columns.
// The merged cells the part above left open stand first, empty; those cut at the part's last row are
// kept in the level's part for the next one. Marks the positions that a cell covers.
void FillSpanGrid(HTMLImport_Info* import, HTMLNode_Info* first);

// The table width step: the level's TableWidth and column widths, FitToWindow. Returns the width
// when the table has a fixed one, else 0.
uint16_t ApplyTableWidth(HTMLImport_Info* import, HTMLNode_Info* table, uint8_t columns);
// The level's column widths 0 .. columns - 1 from the cells' widths. Returns whether every column's
// width is a share of the table that a cell of it gives (`width="30%"`).
bool ComputeColumnWidths(HTMLImport_Info* import, HTMLNode_Info* table, uint8_t columns);

// The width of a table or cell as a browser reads it, as an attribute text (`width="600"`,
// `width="80%"`): from its CSS width, else its width attribute; empty when it has none or one a
// browser does not read as a length or a share of the room around it.
std::string WidthAttributeText(HTMLImport_Info* import, HTMLNode_Info* node);
// The height of a cell in pixels as an attribute text (`height="20"`): from its CSS height, else its
// height attribute; empty when it has none, a share, or one a browser does not read as a length.
std::string HeightAttributeText(HTMLImport_Info* import, HTMLNode_Info* cell);
// The other-attributes text that has a browser size a table (one that does not fit the window) as the
// sender's does, from its own width and its cells' contents and widths: the table's width, then the
// engine key that has the HTML writer give the table's cells no width but what their own
// HTML-attributes records say (KeepCellWidth).
std::string ContentWidthText(HTMLImport_Info* import, HTMLNode_Info* table);
// An HTML-attributes record holding only the other attributes' text (of a table, of a cell, or the
// margins of the paragraph that holds a table), appended where the import stands.
RTStatus AppendOtherAttributes(HTMLImport_Info* import, CDRecordSignature signature, std::string_view text);
// A cell of a table sized by its contents (ContentWidthText) that gives its own width (with width
// set), a cell that gives its height (HeightAttributeText), and a cell padded otherwise than the
// table's cells are drawn (CellPaddingText), keep it in
// the cell's HTML-attributes record, at the end of the cell's records, for the writer.
void KeepCellWidth(HTMLImport_Info* import, HTMLNode_Info* cell, bool width);
std::string CellPaddingText(HTMLImport_Info* import, HTMLNode_Info* cell);

// For a td, th or tr: with row or column asked for, stores the grid position of the cell's last row
// and last column (row nodes: column 1) and returns null; else the pending record behind which the
// cell's content belongs (null when the cell has no record).
CDRecordNode* LocateTableCell(HTMLNode_Info* node, HTMLImport_Info* import, uint8_t* row, uint8_t* column,
                              bool skipTabRows);
// The index of a row among its table's rows (counted on from the row placed last), or -1.
int32_t TableRowNumber(HTMLImport_Info* import, HTMLNode_Info* row, bool skipTabRows);
// The rows, at most limit, of a part of a table that begins at the given row; more tells whether
// rows follow them.
uint8_t CountPartRows(HTMLImport_Info* import, HTMLNode_Info* first, bool skipTabRows, uint8_t limit, bool* more);
// The nodes the look-ups above have stepped over to place rows and cells, since the process began.
uint64_t TableNodesExamined();
// Forgets the rows and cells the look-ups placed last (the tree they stand in is going).
void ForgetTableCursors(HTMLImport_Info* import);
// Gives the slots a merged cell takes past a merged cell from the rows above it ran into (empty
// positions of the grid) the borders of the cell's own record, and hands their records to slots
// (when given) for the rest of the cell's look.
void SpreadBordersOverOverrun(HTMLImport_Info* import, HTMLNode_Info* cell,
                              std::vector<CDRecordNode*>* slots = nullptr);
// The table a td, th or tr belongs to (through at most one row group), or null.
HTMLNode_Info* TableOfCell(HTMLNode_Info* node);
// The cell at a 1-based row and column of the table, or null.
HTMLNode_Info* FindTableCellAt(HTMLNode_Info* table, uint8_t row, uint8_t column);
// Makes an unlinked text run for every non-empty text node of the chain and below, kept in the
// node's record pointer (a node that already holds one keeps it).
void PrebuildTextRecords(HTMLImport_Info* import, HTMLNode_Info* first);

// Drops a record that leaves the pending list from the table index.
void ForgetTableRecord(HTMLImport_Info* import, const CDRecordNode* node);
// The level whose open table the node is (its records are indexed), or 0.
uint32_t IndexedLevelOf(const HTMLImport_Info* import, const HTMLNode_Info* table);

// The pending record right behind the table's own records (its end and the paragraph the emission
// wrote after it), or null when the table has no records.
CDRecordNode* RecordAfterTable(const HTMLImport_Info* import, HTMLNode_Info* table);

// Writes the table skeleton; the status of the last append.
RTStatus EmitHTMLTable(uint8_t columns, uint8_t rows, HTMLImport_Info* import, AlterContext_Info* walk,
                       HTMLNode_Info* table);
// 1 when the node begins the tab row markup of an exported tabbed table (caption: 128 bytes, or null).
int IsTabbedTableMarkup(HTMLImport_Info* import, HTMLNode_Info* node, char* caption);
// 1 when the table is the small table carrying a tab's icon and caption (caption as above).
int GetTabCaption(HTMLImport_Info* import, HTMLNode_Info* table, char* caption);
constexpr size_t kTabCaptionSize = 128;

// Element tests shared by the table files: a start or empty tag of that name (case ignored).
bool IsElementNamed(const HTMLNode_Info* node, std::string_view name);
// The paragraph-block flag of the node's tag.
bool StartsOwnParagraph(const HTMLNode_Info* node);
// The next sibling that is not white space or a comment.
HTMLNode_Info* NextMeaningfulSibling(const HTMLImport_Info* import, HTMLNode_Info* node);

// The record writers of the HTML writer that the record dispatcher (htmlgen/dispatch.h) hands records
// to. Each works on the generation context at CurrentRecord and appends at OutputCursor.
//
// Where a writer moves CurrentRecord itself, it is said below; the dispatcher steps over a record
// that a writer returned 0 for without moving on, so that a run always ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "htmlgen/dispatch.h"
#include "htmlgen/head.h"
#include "htmlgen/paragraph.h"
#include "htmlgen/textrun.h"
#include "htmlgen/xmlgen.h"
#include "store/hostapi.h"

// ---------------------------------------------------------------------------------------------
// Style sheet and head: WriteStyleSheetAndHead, in htmlgen/head.h.

// ---------------------------------------------------------------------------------------------
// Paragraphs, lists and hide-when: WriteParagraphReference and WriteTableBeginBreak, in
// htmlgen/paragraph.h. Text runs: ProcessXMLText, in htmlgen/textrun.h.

// ---------------------------------------------------------------------------------------------
// Tables.

// Writes the table whose pre-table, table-begin or cell record is at CurrentRecord, handing cell
// contents to PrXMLStr at depth; leaves CurrentRecord where the dispatcher goes on. 0, 263 when the
// pool fails, 257 when a cell start finds no current record.
RTStatus ProcessXMLTable(XMLGen_Info* ctx, uint16_t beganSignature, uint16_t depth);

// Navigation over the cell records of a table (htmlgen/table.cpp); a table nested in a cell is
// passed over. Merged cells keep their content and spans in the last position of the merged area;
// the other positions are cell records flagged as covered.
//
// The next cell or the table end of the same table after a cell; null for a record that is not a
// cell or when none follows.
CDRecordNode* NextCellOrTableEnd(const XMLGen_Info* ctx, const CDRecordNode* cell);
// The previous cell or the table begin of the same table; null likewise.
CDRecordNode* PreviousCellOrTableBegin(const XMLGen_Info* ctx, const CDRecordNode* cell);
// The table end after a cell (or of the table that begins at a table-begin record); null when none.
CDRecordNode* FindTableEnd(const XMLGen_Info* ctx, const CDRecordNode* record);
// The cell itself when it is not covered; for a covered cell the later cell whose span begins at
// this cell's row and column; null when none does.
CDRecordNode* FindSpanningCell(const XMLGen_Info* ctx, const CDRecordNode* cell);
// 1 when b is a and spans one row and one column, or when b spans more and its span begins at a's
// row and column.
int IsCoveredBySpan(const XMLGen_Info* ctx, const CDRecordNode* a, const CDRecordNode* b);
// 1 when the cell's position starts an HTML row: column 0, or no earlier position of its row starts
// a cell to write (each is covered by a span from an earlier row or by a span that begins before it).
int StartsTableRow(XMLGen_Info* ctx, const CDRecordNode* cell);
// For a covered cell in column 0: 1 when the rest of its row is covered too, so that the row stays
// empty.
int CellSpanContinues(const XMLGen_Info* ctx, const CDRecordNode* cell);

// ---------------------------------------------------------------------------------------------
// Hotspots, sections, layers, layout regions, links and images.

// The hotspot (begin record 0xFF7E, 0xFFA9 or 0xFFAD at CurrentRecord) with its content; leaves
// CurrentRecord past the hotspot's end record.
RTStatus PXMLH(XMLGen_Info* ctx, uint16_t stopSignature, uint16_t depth);

// The layer whose BEGIN record is at CurrentRecord, as a positioned division; leaves CurrentRecord on
// the first record after the layer.
RTStatus PXMLL(XMLGen_Info* ctx, uint16_t stopSignature, uint16_t depth);

// The layout region (0xB7) at CurrentRecord; leaves CurrentRecord after the region.
RTStatus WriteLayoutRegion(XMLGen_Info* ctx, uint16_t depth);

// The document, view or database link (0xFF91, 0xFF92) at CurrentRecord, with its icon when withIcon
// is set; does not move CurrentRecord. The link kind's used-icon flag (and, with "LocalDominoSymbols=",
// its icon file) only with the icon. *anchorWithinPage (may be null) is set to 1 when the link became
// an anchor within the page: a link with an anchor name to the rendered note (with "iVornastel=" always,
// otherwise when the body holds that anchor), or one that names no document and whose anchor the body
// holds (the in-page links of a page imported before the message had an id).
RTStatus ProcessXMLDoclink(XMLGen_Info* ctx, uint16_t stopSignature, uint16_t depth, uint16_t withIcon,
                           uint32_t* anchorWithinPage = nullptr);

// The image whose graphic record (0x99) is at CurrentRecord; leaves CurrentRecord on the last record
// it used (the dispatcher then moves on).
RTStatus PXMLGr(XMLGen_Info* ctx, uint16_t stopSignature, uint16_t depth);

// ---------------------------------------------------------------------------------------------
// Rules, anchors, section bars, fields and pass-through HTML.

// The form field (0xFF8A) at CurrentRecord as a placeholder control; does not move CurrentRecord
// (the dispatcher moves on).
RTStatus WriteFieldMarkup(XMLGen_Info* ctx, uint16_t stopSignature);

// The pass-through HTML from the begin record (0xFFCC) at CurrentRecord, copied unescaped; leaves
// CurrentRecord on the end record (0xFFCD), or where the range or the list ends.
RTStatus WritePassthruHTML(XMLGen_Info* ctx, uint16_t stopSignature);

// The horizontal rule (0xFFC9), the named anchor (0xFFCB) and the section bar (0xFFAC) at
// CurrentRecord; each ends with CurrentRecord moved to the next record.
RTStatus WriteHorizontalRule(XMLGen_Info* ctx);
RTStatus WriteAnchor(XMLGen_Info* ctx);
RTStatus WriteSectionBar(XMLGen_Info* ctx);

// The section bar `bar` (0xFFAC) in the form the options choose: bar tables with
// "iVornastelSections=" (remembering the bar in SectionBarRecords at HotspotDepth, but for the mail
// header), expand/collapse divisions with "SectionsInCSS=" (the expanded division stays open, its
// "</div>" pushed with HotspotDepth), else a rule and an optional heading. Adds 1 to SectionCount;
// does not move CurrentRecord. 0, 263 when the output does not fit, 1028 without a context or bar.
RTStatus WriteSectionBarRecord(XMLGen_Info* ctx, CDRecordNode* bar);

// The rule that ends a section written in the bar-table form, by the border style of its bar: none
// for style 1, a rule of 2 or 3 pixels for styles 3 and 4, two rules for style 5, else a rule of one
// pixel, in the bar's colour. 0, 263 when the output does not fit, 1028 without a context or bar.
RTStatus WriteSectionClosingRule(XMLGen_Info* ctx, const CDRecordNode* bar);

// ---------------------------------------------------------------------------------------------
// Markup helpers.

// The CSS declarations of a border record (0xFFFC; length bytes, header included): border style,
// colour and width, margin and padding, one after another without blanks between them, written into
// out (cap bytes with the NUL) without a leading blank (a caller that needs one adds it). A null
// record gives an empty text. 0; 1028 when out cannot hold the text (out is then empty). Fields a
// cut record does not hold read as 0.
RTStatus WriteBorderStyle(const uint8_t* border, uint32_t length, XMLGen_Info* ctx, char* out, size_t cap);

// Writes the attributes of an HTML-attributes record (0xFF7A, 0xFF7B; length bytes, header included)
// at OutputCursor inside the start tag being written: id, name, class, style and title, each as
// ' name="value"' with its text escaped, then the other-attributes text. A null record writes only
// the other text.
//   replacement  null: the record's other-attributes text; else this text (the caller's own copy,
//                changed in place) in its place
// The engine's own keys ("Caption=", "OrvelDataTable=", "OrvelTH=", "OrvelTHEAD=", "OrvelTBODY=",
// "OrvelTFOOT=", "src=") are stripped from the other text, except from a record's text quoted by
// "AutoQuoteHTMLParams=". The other text is the author's markup and is written as it stands but for
// "<" and ">", which become references so that they never end the tag; with "AutoQuoteHTMLParams="
// and always in XHTML its unquoted values are quoted. Texts a cut record does not hold whole are cut
// at its end. 0, or 263 when the pool gives no copy of the other text or the output does not fit.
RTStatus WriteHTMLAttributes(const uint8_t* record, uint32_t length, XMLGen_Info* ctx, char* replacement);

// The row or column header flags of a cell: from the record after the cell record, the first flags
// double word with bit 0x1 (column header) or 0x2 (row header) of the cell's data-flags record (0x57
// or 0x62 of element type 131, outside nested tables); 0 when the cell has none.
uint32_t FindCellDataFlags(const CDRecordNode* record);

// The text of an HTML-attributes record (0xFF7A, 0xFF7B) by its place among the six lengths: 0 id,
// 1 class, 2 style, 3 title, 4 other attributes, 5 name. A text the record does not hold whole is
// cut at its end; an empty view for a record too short to hold the lengths.
struct AttributeText {
  const char* Text;
  size_t Length;
};
AttributeText HTMLAttributeText(const CDRecordNode* record, int which);
constexpr int kAttributeId = 0;
constexpr int kAttributeClass = 1;
constexpr int kAttributeStyle = 2;
constexpr int kAttributeTitle = 3;
constexpr int kAttributeOther = 4;
constexpr int kAttributeName = 5;

// The record writers of the HTML writer that the record dispatcher (htmlgen/dispatch.h) hands records
// to. Each works on the generation context at CurrentRecord and appends at OutputCursor.
//
// Where a writer moves CurrentRecord itself, it is said below; the dispatcher steps over a record
// that a writer returned 0 for without moving on, so that a run always ends.
//
// Writers not built yet are stubs in htmlgen/writers.cpp: they write nothing, move CurrentRecord as
// their contract says and return 0, so that a run goes on. A writer that is built replaces its stub.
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
// is set; does not move CurrentRecord. *anchorWithinPage (may be null) is set to 1 when the link
// became an anchor within the page.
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

// ---------------------------------------------------------------------------------------------
// Markup helpers.

// The CSS declarations of a border record (0xFFFC; length bytes, header included): border style,
// colour and width, margin and padding, written into out (cap bytes with the NUL). 0 when it wrote
// them (the text may still be empty).
RTStatus WriteBorderStyle(const uint8_t* border, uint32_t length, XMLGen_Info* ctx, char* out, size_t cap);

// The paragraph writer of the HTML writer: at each paragraph reference (0x83) it decides whether the
// paragraph is hidden (hide flags and hide-when formulas), closes the paragraph, division and list
// elements that the new paragraph ends, opens bullet and numbered lists with their nesting, and
// writes the paragraph's "<li", "<p" or "<div" start tag with its class or inline style, border,
// spacing and alignment. It also writes the break before a table in standard-font-tag output and
// answers whether a whole table is hidden.
//
// Paragraph definitions are found through the context's PABDefinitionNodes (filled by the render
// walk) and list definitions through ListPABDefinitions (registered by the style sheet); the class
// rules of the style sheet (PABClassRules) give the declarations written inline.
#pragma once

#include <cstdint>

#include "htmlgen/xmlgen.h"
#include "store/hostapi.h"

struct CDRecordNode;

// The paragraph reference at CurrentRecord. Sets *firstInCell (may be null; a flag of the dispatcher's
// call) to 1 when the paragraph is the first of its table cell, or of the record list, and needs no
// start tag of its own. Always leaves CurrentRecord moved on: to the next record, or past the content
// of a hidden paragraph. Every tag it opens has its end tag pushed on the main open-tag stack.
// 0; 263 when the output no longer fits its buffer; 1028 without a context or a current record.
RTStatus WriteParagraphReference(XMLGen_Info* ctx, uint32_t* firstInCell);

// The break before a table (at 0xA3, 0xCF and 0xFFFB, before the table writer runs): a line break or an
// aligned division, written only with StandardFontTags. Does not move CurrentRecord. 0, or 263 when the
// output no longer fits its buffer.
RTStatus WriteTableBeginBreak(XMLGen_Info* ctx, uint32_t firstInCell);

// 1 when every paragraph of the table that begins at *record is hidden (only with RespectHiddenFormulas);
// *record then moves past the table's end record, or to where the walk ended. Else 0, *record unchanged.
// Looking up the paragraphs sets CurrentPABIndex as a paragraph reference does.
int IsTableRowHidden(XMLGen_Info* ctx, CDRecordNode** record);

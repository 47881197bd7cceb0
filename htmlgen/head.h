// The content-dependent part of the document head, written when a depth-0 HTML run starts: the
// style sheet with one class rule per paragraph definition (and the cell-border rules the table
// writer reads), the body font chosen from the text runs, the optional head scripts, "</head>" and
// the body tag. It also gives every font of the run's text a ready style mapping in the item, so the
// text writer finds each run's opening and closing markup prepared.
//
// The document prologue (htmlgen/prologue.h) leaves the head open for this writer; "Generation=
// Fragment" writes neither a head nor a body tag.
#pragma once

#include "htmlgen/dispatch.h"
#include "htmlgen/xmlgen.h"
#include "store/hostapi.h"

// Runs once per depth-0 HTML run before the first record is dispatched; reads the run from
// CurrentRecord to RangeEndRecord without moving CurrentRecord. The class rules are built in the
// call's scratch block (TakeXMLScratch) and kept in PABClassRules and BorderClassRules until the run
// ends. Logs "PrXMLStr - Step 4" (trace level above 2) when it starts on the head.
// 0; 263 when the pool gives no scratch block or no copy of a rule, or when the output does not fit.
RTStatus WriteStyleSheetAndHead(XMLGen_Info* ctx, XMLScratch_Info* scratch);

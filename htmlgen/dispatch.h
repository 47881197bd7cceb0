// The record dispatcher of the HTML writer: PrXMLStr walks a run of CD records of the record list,
// from the context's CurrentRecord up to RangeEndRecord, and writes each record into the output
// buffer or hands it to the writer of its kind (htmlgen/writers.h). The writers call it again, one
// level deeper, for the records that a BEGIN record, a hotspot or a table cell wraps, so it is
// re-entrant and every call knows its depth. It also decides when the output is flushed.
#pragma once

#include <cstdint>

#include "htmlgen/xmlgen.h"
#include "store/hostapi.h"

class LSXLsiSession;

// Modes of a call.
constexpr uint16_t kXMLRenderAndFinish = 0;  // render the run and finish the output at its end
constexpr uint16_t kXMLRenderOnly = 1;       // render without finishing (a later call finishes)
constexpr uint16_t kXMLFinishOnly = 2;       // finish only

// Nested calls deeper than this are refused with 1027. Every level of real rich text costs one or
// two calls (a BEGIN group one, a table or hotspot two), so the limits of the writers are reached
// long before this one; it keeps crafted input from exhausting the stack.
constexpr uint16_t kMaxXMLDispatchDepth = 256;

// Room the buffer must keep when it is the whole destination (no sink takes text while the run
// goes on): a run stops with 263 once its text is longer than OutputSize less this.
constexpr uint32_t kOutputReserve = 500;
// Flushing starts this many characters before the event chunk size.
constexpr uint32_t kFlushMargin = 40;

// Writes the run at CurrentRecord.
//   enclosing  0 for a top-level run; otherwise the signature the wrapping record names (a BEGIN
//              record's inner signature, 0x6C for a layer, the signature of the writer that recursed)
//   depth      0 at the top; callers pass their own depth + 1
//   mode       kXMLRenderAndFinish, kXMLRenderOnly or kXMLFinishOnly
// Returns 0 when the run ended; 263 when the pool gives no scratch block, when the output no longer
// fits its buffer and no sink takes it (the text written so far stays, no closing tags are written),
// or when an append overflowed; 1027 for nesting deeper than the limits; 1028 for a context without
// an output buffer; otherwise the first non-zero status of a called writer or of the output stage.
// A writer's failure stops the loop, and the end-of-run steps (closing the open tags and finishing
// the output at depth 0) still run before its status is returned.
RTStatus PrXMLStr(XMLGen_Info* ctx, uint16_t enclosing, uint16_t depth, uint16_t mode);

// The output steps a writer that copies text itself shares with the dispatcher:
// Completes an automatic link still open (AutoLinkStart): the URL written so far becomes the visible
// text too.
void CompleteAutoLink(XMLGen_Info* ctx);
// Translation (with Translation), transfer encoding (with an EncodingFlags bit) and flush, in that
// order; the first failure is returned.
RTStatus RunOutputStage(XMLGen_Info* ctx, int final);

// The buffer rules, checked before the first record, after each, and by any writer that writes a
// text as long as a record's output in one step: with an event chunk size, text past it goes through
// the output stage; without, a buffer left with less than kOutputReserve is full. 0 to go on, else
// the status the call stops with at once (263 for a full buffer).
RTStatus ApplyBufferRules(XMLGen_Info* ctx);

// ---------------------------------------------------------------------------------------------
// The scratch block of one dispatcher call: 4,096 bytes of the session pool, taken on first need
// (the style sheet builds its class rules in it) and given back before the call returns.

constexpr uint32_t kXMLScratchSize = 4096;

struct XMLScratch_Info {
  LSXLsiSession* Session = nullptr;
  char* Block = nullptr;
};

// The block, taken now when the call has none; null when the pool cannot supply it (the pool has
// reported it; the caller fails with 263).
char* TakeXMLScratch(XMLScratch_Info* scratch);
void ReleaseXMLScratch(XMLScratch_Info* scratch);

// ---------------------------------------------------------------------------------------------
// The writers the dispatcher calls, as a table so that tests can watch which record reaches which
// writer. The defaults are the functions of htmlgen/writers.h.

struct XMLWriterSet {
  RTStatus (*StyleSheetAndHead)(XMLGen_Info* ctx, XMLScratch_Info* scratch);
  RTStatus (*ParagraphReference)(XMLGen_Info* ctx, uint32_t* firstInCell);
  RTStatus (*TableBeginBreak)(XMLGen_Info* ctx, uint32_t firstInCell);
  RTStatus (*Text)(XMLGen_Info* ctx, uint16_t beganSignature, uint16_t lineBreak);
  RTStatus (*Table)(XMLGen_Info* ctx, uint16_t beganSignature, uint16_t depth);
  RTStatus (*Hotspot)(XMLGen_Info* ctx, uint16_t stopSignature, uint16_t depth);
  RTStatus (*Layer)(XMLGen_Info* ctx, uint16_t stopSignature, uint16_t depth);
  RTStatus (*LayoutRegion)(XMLGen_Info* ctx, uint16_t depth);
  RTStatus (*Doclink)(XMLGen_Info* ctx, uint16_t stopSignature, uint16_t depth, uint16_t withIcon,
                      uint32_t* anchorWithinPage);
  RTStatus (*Graphic)(XMLGen_Info* ctx, uint16_t stopSignature, uint16_t depth);
  RTStatus (*Field)(XMLGen_Info* ctx, uint16_t stopSignature);
  RTStatus (*Passthru)(XMLGen_Info* ctx, uint16_t stopSignature);
  RTStatus (*HorizontalRule)(XMLGen_Info* ctx);
  RTStatus (*Anchor)(XMLGen_Info* ctx);
  RTStatus (*SectionBar)(XMLGen_Info* ctx);
};

const XMLWriterSet& DefaultXMLWriters();
// Replaces the writers the dispatcher calls; null restores the defaults. The set is copied.
void SetXMLWriters(const XMLWriterSet* writers);

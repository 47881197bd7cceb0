// Paragraph and hide-when actions (ParagraphStyle, PABID, StyleName, HideFormula, the margin
// getters, ExpandPabDefs, ChangeParagraph; entry ApplyParagraphAction in engine/actionfamilies.h),
// their start and end work, and the save table of obsolete paragraph definitions that removal and
// paragraph changes share.
//
// A paragraph definition is shared by every paragraph that references its id, so a change that
// must stay inside the target gives the changed definition a new id, above every id of the item,
// and keeps the old definition for the paragraphs outside.
#pragma once

#include <cstdint>

#include "store/hostapi.h"

struct AlterContext_Info;

// Messages of a full save table.
extern const char kDeletedPABMessage[];
extern const char kObsoletedPABMessage[];

// Saves a copy of a paragraph definition (90 bytes, zero-filled behind a shorter one) in the
// session's save table. False, with `message` shown through the host message routine, when the
// table is full or the pool has no block.
bool SavePABDefinition(AlterContext_Info* context, const uint8_t* record, uint32_t length, const char* message);

// The start work of ChangeParagraph (2364) and the HideFormula setter (25) at the target's first
// record, and the end work of the margin getters (36).
RTStatus StartParagraphChange(const uint8_t* record, uint16_t signature, AlterContext_Info* context);
RTStatus StartHideFormula(const uint8_t* record, uint16_t signature, AlterContext_Info* context);
RTStatus EndMarginAnswer(AlterContext_Info* context);
// The end work of ChangeParagraph at each target's end.
RTStatus EndParagraphChange(AlterContext_Info* context);
// paragraphChangePending when a target ended before its paragraph's own reference: the walk changes
// that reference (and the definitions ahead of it) as a target's.
inline constexpr uint8_t kParagraphReferenceOwed = 2;

// Writes a hide-when record (0xFFBB) for the paragraph id, holding the compiled formula of the
// session's text buffer, and notes it as the context's last one. 0; 1028 for a formula too long for
// a record; 263; the append's status.
RTStatus WriteHideRecord(AlterContext_Info* context, uint16_t id);

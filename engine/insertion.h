// The two steps that frame the work on a chunk's target: AlterCommandAtStart runs on the first record
// of a target (it writes out the pending run of unchanged records first), AlterCommandAtEnd on the
// record at which the walk leaves it, or once more after the last record (with the item's text
// template as the record) when the walk ended inside a target. Content that the Append methods add is
// written at the end, so it follows the target.
#pragma once

#include <cstdint>

#include "store/hostapi.h"

struct AlterContext_Info;

// Both take the record in host form with its header, its signature and its length. The status is the
// routing's for that record; 546 stops the walk with an answer.
RTStatus AlterCommandAtStart(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context);
// The action only inserts where a target ends (AppendText and its kin): an instance nested in the target
// gets its insertion too.
bool InsertsAtTargetEnd(uint16_t actionCode);
RTStatus AlterCommandAtEnd(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context);

// The walk of one AlterRichText call over the item's working record list: the per-record step
// (nesting counters, paragraph state, routing, the action), the pending run of unchanged records and
// its write-out, and the list preparations that run before the walk.
#pragma once

#include <cstdint>

#include "store/hostapi.h"

struct AlterContext_Info;
struct chunkdef_info;
struct CDRecordList_Info;
struct CDRecordNode;

// The signature of the record processed last by any walk (process-wide; one walk at a time).
extern uint16_t LastAlterSignature;

// One record of the walk (its data in host form with the header, its signature, its length): keeps
// the nesting counters and the paragraph state, lets the router place the record, hands a record
// inside the target to the action and notes an unchanged record in the pending run. A non-zero
// status stops the walk.
RTStatus ProcessAlterRecord(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context);

// The walk's nesting counters and paragraph state, moved on over one record (the step every walk
// and every look at the records in walk order takes first).
void TrackNesting(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context);
// The nesting counters alone (tables, brackets, hotspots, layers, a large paragraph's stretch), the
// first part of TrackNesting: what a look at the records that reads no paragraph state takes, which
// leaves the item's text template as it is.
void TrackNestingCounters(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context);

// Writes the pending run of unchanged records: every record of the working list numbered from
// pendingStart up to, not including, record number `stopBefore` (0: to the end of the list), counted
// from 1 as the walk counts. With `releaseSavedPABs` a paragraph reference is preceded by the held-
// back definition of its PAB id. The walk position (currentNode, recordCounter) is restored;
// prevSignature follows the records written. pendingStart is cleared when nothing failed; the first
// failed append stops the write and is returned.
RTStatus WritePendingRecords(AlterContext_Info* context, uint32_t stopBefore, int releaseSavedPABs);

// A walk that keeps its selection for the call's next walk tells the records it wrote since it last
// told (the output list's nodes behind context->outputNoted) as written for a target or not; the
// first of one kind after the other joins no run to the last of the other. Without marksTargetOutput
// it does nothing.
void NoteOutputWritten(AlterContext_Info* context, bool forTarget);

// The item's working record list (null when none is loaded).
CDRecordList_Info* WorkingRecordList(const AlterContext_Info* context);
// The record behind `node` for a look ahead of the walk: a working list read in steps reads on first,
// so that no look ahead takes the end of the records read so far for the end of the body.
CDRecordNode* WalkAhead(const AlterContext_Info& context, const CDRecordNode* node);

// The pass-through clean-up that action 49 runs over the working list before its walk: empty text
// runs and their wrappers, and pass-through brackets that enclose nothing or do not pair.
void CleanUpPassThrough(AlterContext_Info* context);

// Test seam: the routing step the walk calls for each record. Null restores RouteAlterRecord.
using AlterRouteEntry = RTStatus (*)(const uint8_t* record, uint16_t signature, uint32_t length,
                                     AlterContext_Info* context);
void SetAlterRouteEntry(AlterRouteEntry entry);

// Removal and pass-through actions (Remove, RemoveHotspots, RemoveLinks, RemoveSections,
// RemoveFields, the PassthruHTML setter); their entry is ApplyRemovalAction (engine/actionfamilies.h).
#pragma once

#include "store/hostapi.h"

struct AlterContext_Info;
struct CDRecordList_Info;
struct CDRecordNode;

// Takes the removal marks off every node of the list: a walk that failed leaves its working list
// as it found it, so that the next walk does not drop what this one meant to.
void ClearRemovalMarks(CDRecordList_Info* list);

// Ahead of a Remove walk, once the targets' records are marked from its selection (kNodeInTarget): decides
// what the removal does with the tables it reaches. Rows that lie whole in the targets go (the rows
// behind them renumbered, spans and the pre-table row count made smaller, as the records written
// for them: RewrittenRecordOf); the cells of rows that stay keep their places (kNodeKept), emptied;
// a table's own records stay while a row stays and go with its last row (kNodeTouched). 1027 (with the host message) when a merged cell would lose the rows it
// covers that stay; 263 when a rewritten record cannot be had.
RTStatus PlanRemoval(AlterContext_Info* context);
// The record the walk writes in place of the node's own (a renumbered cell, a pre-table record with
// another row count); null when it writes the node's own.
const uint8_t* RewrittenRecordOf(const AlterContext_Info* context, const CDRecordNode* node);
// Has the walk write the node's record with the byte at `at` changed to `value` (the working list
// keeps its record: the walk selects by what it holds). 263 when the copy cannot be had.
RTStatus RewriteRecordByte(AlterContext_Info* context, CDRecordNode* node, size_t at, uint8_t value);
// The first of a table's own records in front of its begin (its pre-table bracket, its HTML
// attributes); the begin itself when it has none.
CDRecordNode* TableHeadOf(CDRecordNode* begin);
// Frees the rewritten records (the walk's end).
void ReleaseRecordRewrites(AlterContext_Info* context);

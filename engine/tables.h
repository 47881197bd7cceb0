// The table actions (entry ApplyTableAction in engine/actionfamilies.h) and the pieces of them that
// the start and end of a target write.
#pragma once

#include "store/hostapi.h"

struct AlterContext_Info;
struct AlterActionStep;

// AppendRow: copies the template row that the method's record query found (the session's
// QueryResult to QueryResult2) through the rich-text copy; the walk's place is kept.
RTStatus AppendRowCopy(AlterContext_Info* context);
// Ahead of an AppendRow walk over a chunk of rows: the pre-table record of the table the new row goes
// into (in front of the rows, so never in the targets) is written with one row more.
RTStatus PlanAppendRow(AlterContext_Info* context);
// The properties of the target's table, appended to the session's text buffer at each record: the
// answer of GetTableProperties and of GetTargetProperties for a Table, one key set for one table.
RTStatus AnswerTableProperties(const AlterActionStep* step, AlterContext_Info* context);
// RowLabel set: a new row label with the call's text (at most 127 bytes).
RTStatus WriteRowLabel(AlterContext_Info* context);
// CellColor set: a cell colour record with the parsed colour.
RTStatus WriteFinalCellColor(AlterContext_Info* context);
// Adds an empty row key at the current record (codes 11 and 2); 263 when the pool has no room.
RTStatus AddRowKey(AlterContext_Info* context);

// The text-run actions: the font answer, FontInUse, ChangeFont, Highlight, HighlightText and the text
// part of ReplaceTextQuick. Each reads a whole text run (text effect, BEGIN, the runs, colour, END)
// from the current node on, writes what the action makes of it, and leaves skipThroughSequence on the
// run's last record so that the walk drops what was consumed.
#pragma once

#include "store/hostapi.h"

struct AlterActionStep;
struct AlterContext_Info;
struct CDRecordNode;

// True when a clause of the walk's chunk may end between two text records that follow each other (a
// kind whose instances are single text records): what lies after the current record may then be
// outside the target.
bool TargetMayEndBetweenTextRecords(const AlterContext_Info* context);

// True for a record that opens a text run: a text run, a text effect, or a BEGIN of a text run.
bool OpensTextRun(const CDRecordNode* node);

// Works the action on the text run that starts at the context's current node. 257 when no text run
// follows before an END; else the first failing write's status, 0 when all were written.
RTStatus AlterTextRuns(AlterActionStep* step, AlterContext_Info* context);

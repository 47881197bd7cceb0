// The render action (2419) of the command engine: the walk that GenerateXML starts hands each target
// of the chunk to the HTML writer. Inside a target the action only notes where the target begins
// and how far it reaches; when the walk leaves the target, the writer renders that run of records
// at once (the writer walks the run itself, nested content included).
#pragma once

#include "store/hostapi.h"

struct AlterActionStep;
struct AlterContext_Info;

// At every record of a target: the generation context's RenderFirstNode takes the current node when
// it has none yet, and its RangeEndRecord takes the current node. Records pass unchanged. 0; nothing
// is noted when the chunk has no generation context.
RTStatus ApplyRenderAction(AlterActionStep* step, AlterContext_Info* context);

// Where the walk leaves a target: the writer renders the noted run (from RenderFirstNode to
// RangeEndRecord), after the paragraph definitions have been paired ("ConsolidatePABIDS=") and the
// replica identity of the item's database read. It renders without finishing the output when the
// render came with an extra chunk definition (the walk finishes it after its last record), and
// renders and finishes it otherwise. Marks the context as having rendered records and forgets the
// run. 0, or the first failing status of the pairing and the writer.
RTStatus RenderTargetToHTML(AlterContext_Info* context);

// Entry points of the engine parts that the walk and the action dispatcher reach but that live apart
// from them: the action families other than the property actions, and the row sort. A failing status
// of an entry stops the walk with that status; a modifying walk then leaves the item as it was.
#pragma once

#include "engine/actions.h"

// Text runs: font get (13), FontInUse (2368), HighlightText (2373).
RTStatus ApplyTextRunAction(AlterActionStep* step, AlterContext_Info* context);
// ChangeFont (2363), Highlight (2372), ReplaceTextQuick (2392) and the replacement font (2399): their
// text-run part and their hotspot, button, section-bar and formula part.
RTStatus ApplyFontAndTextAction(AlterActionStep* step, AlterContext_Info* context);
// Removal and pass-through (48, 2366, 2389, 2390, 2391, 2430).
RTStatus ApplyRemovalAction(AlterActionStep* step, AlterContext_Info* context);
// Tables, rows, cells and row keys (2, 11, 33, 34, 35, 38, 41, 42, 2355, 2393, 2394, 2396, 2397,
// 2405, 2406, 2407, 2413, 2414).
RTStatus ApplyTableAction(AlterActionStep* step, AlterContext_Info* context);
// Hotspots, buttons, section bars and links (5, 6, 12, 15, 18, 19, 20, 21, 55, 65, 66, 70, 2362, 2387,
// 2388).
RTStatus ApplyHotspotAction(AlterActionStep* step, AlterContext_Info* context);
// Graphics and attachments (29, 30, 31, 32, 39, 40, 50, 51, 52, 53, 56, 67, 68, 2367, 2447, 2807,
// 2814, 2815).
RTStatus ApplyGraphicAction(AlterActionStep* step, AlterContext_Info* context);
// Paragraphs and hide-when formulas (14, 24, 25, 26, 27, 36, 69, 2364).
RTStatus ApplyParagraphAction(AlterActionStep* step, AlterContext_Info* context);
// Target properties, HTML attributes, fields and the render action (2416, 2419, 2421, 2422, 2436,
// 2437).
RTStatus ApplyTargetPropertyAction(AlterActionStep* step, AlterContext_Info* context);
// Keyword and wiki matching (2385, 2386, 2398, 2816).
RTStatus ApplyMatchingAction(AlterActionStep* step, AlterContext_Info* context);

// Sorts the row keys the walk took from the chunk (code 2396) before the rows are placed.
RTStatus SortRowKeys(AlterContext_Info* context);

// Hotspot and link actions (entry ApplyHotspotAction in engine/actionfamilies.h), and the non-text
// part of ChangeFont, Highlight and ReplaceTextQuick: buttons, section bars, hotspot data, URLs,
// formulas, hide-when formulas and row labels.
#pragma once

#include "store/hostapi.h"

struct AlterActionStep;
struct AlterContext_Info;

// The non-text records of codes 2363, 2372, 2392 and 2399.
RTStatus ApplyNonTextFontAndText(AlterActionStep* step, AlterContext_Info* context);

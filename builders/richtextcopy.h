// Copying the rich text of one item into an item of another (or the same) note.
#pragma once

#include "store/hostapi.h"

class TavloRTItem;

// Copies every instance of the source item into the target item, with the fix-ups a copy needs.
// sameNote: both items are in the same note of the same database; spare is always 0.
// Returns kRTNotAvailable until the copier is built.
RTStatus CopyRichTextItem(TavloRTItem* source, TavloRTItem* target, int sameNote, int spare);

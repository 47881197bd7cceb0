// Design elements and blank items.
#include "store/rtitem.h"

// Not built yet: reports so rather than pretending an item was made.
RTStatus TavloRTItem::CreateBlankRichTextItem() { return kRTNotAvailable; }

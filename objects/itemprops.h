// Named properties of a rich-text item: its switches, its default table width, the font texts the
// command engine uses for the text it adds, its client preference and four formula items of its
// note. Every row is served by the item itself; none has a get or a set action of the engine.
#pragma once

#include <cstddef>

#include "objects/chunkprops.h"

// Rows sorted by name without regard to case, then the end row.
constexpr size_t kItemPropertyCount = 29;
extern const PropertyDef_Info ItemPropertyTable[kItemPropertyCount + 1];

// The row of a property name, compared without regard to case; null for a null or unknown name.
// Stops at the end row, at the first row that sorts after the name, or after 999 rows.
const PropertyDef_Info* FindItemPropertyDef(const char* name);

// Sorting a table's row keys (code 2396) before the rows are placed again in key order. Every
// comparator puts title rows first in table order and breaks ties by the row's place in the table,
// so that one pass per key, least significant first, gives a sort by several keys.
#pragma once

#include <cstdint>

#include "store/hostapi.h"

// Collation flags of the text comparators: 1 accents count, 2 case counts (the chunk's
// AccentSensitive and CaseSensitive); every sort sets them.
extern uint32_t RowKeyCollationFlags;

// Comparators of two RowKey_Info, for qsort: text ascending and descending, number ascending and
// descending. A key is read as a number from its leading decimal number (sign, digits, a fraction);
// a key without one counts as 0.
int CompareRowKeys(const void* a, const void* b);
int CompareRowKeysReverse(const void* a, const void* b);
int CompareRowKeysNumeric(const void* a, const void* b);
int CompareRowKeysNumericReverse(const void* a, const void* b);

// The leading decimal number of a key text of `length` bytes; 0 when it has none.
double RowKeyNumber(const char* text, uint16_t length);

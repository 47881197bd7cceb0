// Border sets of elements and cells: not built yet; they add nothing.
#include "htmlimport/walk.h"

void CalcBorderSetFromHTML(HTMLImport_Info*, HTMLNode_Info*, char* out, size_t capacity, int) {
  if (capacity != 0) out[0] = '\0';
}
int BuildCellBorderProperties(HTMLImport_Info*, HTMLNode_Info*, char*, size_t) { return 0; }

// Exported collapsed sections: not recognised yet.
#include "htmlimport/walk.h"

int IsCollapsedSectionMarkup(HTMLImport_Info*, HTMLNode_Info*, char*, char*, char*) { return 0; }

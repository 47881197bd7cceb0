// Delimited marking of the field import: text the user put between two delimiters in the source
// rich text is rewritten, before the parse, into literal text the parser shows as written.
#pragma once

#include "store/hostapi.h"

struct CDRecordList_Info;
struct HTMLImport_Info;

// Every run of text between import->PassthruStart and import->PassthruEnd in the text records of the
// source becomes the same text in square brackets with '"', '&', '<' and '>' written as entities
// (and "<!-- -->" after the bracket unless the run begins with '<'). A run inside pass-through HTML
// gets a pass-through end record before its text record and a begin record after it. A start
// delimiter inside an open run is literal text. A rewritten record longer than a record may be is
// split into several text records in the same font. kRTOk (also with no delimiters: nothing to do),
// or kRTNoMemory, when the record being rewritten is left as it was.
RTStatus MarkImportDelimitedHTML(CDRecordList_Info* source, HTMLImport_Info* import);

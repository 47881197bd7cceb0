#pragma once
// Table records come in two families (plain and layout tables) that the engine treats alike.

#include "store/recordlist.h"

inline bool IsTableBegin(CDRecordSignature s) { return s == kSigTableBegin || s == kSigLayoutTableBegin; }
inline bool IsTableCell(CDRecordSignature s) { return s == kSigTableCell || s == kSigLayoutTableCell; }
inline bool IsTableEnd(CDRecordSignature s) { return s == kSigTableEnd || s == kSigLayoutTableEnd; }

// The chunk definition language: a definition parsed into clauses and printed back.
#pragma once

#include <cstdint>

#include "store/hostapi.h"

class LSXLsiSession;
struct chunkdef_info;

// Parses a definition into a clause list, the context clause giving the table context of Row and
// Column tests; *simple (may be null) says whether every clause is simple. Null when the definition
// does not parse; *status (may be null) gets 1028 then, or kRTNotAvailable while the definition
// language is not built (every definition gives null until then).
chunkdef_info* ParseChunkDefinition(LSXLsiSession* session, chunkdef_info* context, const char* definition,
                                    uint32_t* simple, RTStatus* status = nullptr);

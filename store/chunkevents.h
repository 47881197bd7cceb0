// The caller's events of a chunk: the output text of an HTML rendering (ActOnText) and the data of
// each link it writes (QueryLinkData), as plain function pointers the caller hands in and the chunk
// keeps in its state.
#pragma once

#include <cstdint>

#include "platform/notesdb.h"
#include "platform/timedate.h"
#include "store/hostapi.h"

class TavloRTChunk;

// Receives a piece of output text; the result is ignored by the engine.
using ActOnTextFn = uint16_t (*)(TavloRTChunk* chunk, const char* text, uint16_t length);

// Receives the data of a link: the link kind, the replica text with its length, the replica
// identity, the view and note universal ids, and three texts each with its length. The result is
// ignored; the callee answers through the chunk's event strings.
using QueryLinkDataFn = uint16_t (*)(TavloRTChunk* chunk, uint16_t linkKind, const char* replicaText,
                                     uint16_t replicaLength, plat::TimeDate* replicaId,
                                     plat::UniversalNoteId* viewId, plat::UniversalNoteId* noteId,
                                     const char* textA, uint16_t lengthA, const char* textB, uint16_t lengthB,
                                     const char* textC, uint16_t lengthC);

// Hands a piece of output text to the chunk's ActOnText callback (dropped when none is set). 0; 1028
// for a null chunk.
RTStatus RaiseActOnText(TavloRTChunk* chunk, const char* text, uint16_t length);

// Hands a link's data to the chunk's QueryLinkData callback (see TavloRTChunk::RaiseQueryLinkData).
// 0; 1028 for a null chunk.
RTStatus RaiseQueryLinkData(TavloRTChunk* chunk, const char* text, uint16_t value, uint16_t linkKind,
                            const char* replicaText, const char* viewUnidText, const char* noteUnidText,
                            const char* textA, const char* textB, const char* textC);

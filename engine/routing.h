// Chunk routing: the walk's bookkeeping over the chunk's selection, read from the index of the body's
// instances (engine/chunkindex.h), which alone decides what is selected. For every record of a walk it
// enters a target at its first record, hands the records inside to the action and leaves the target
// where it ends.
#pragma once

#include <cstdint>

#include "store/hostapi.h"

struct AlterContext_Info;
struct chunkdef_info;

// Routes one record of the walk (record data in host form with its header, its signature and its
// length with the header) by the context's selection; a walk that comes without one reads it at its
// first record (the context then owns it), and a walk of no clauses has the whole item as its target.
// The router keeps its state in the context (insideTarget, recordConsumed, routingDone). Returns the
// status of the action entry point it called, else 0 (kRTNoMemory when no selection could be read); a
// non-zero status stops the walk.
RTStatus RouteAlterRecord(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context);

// The three action entry points the router calls, each with (record, signature, length, context).
using RouteEntryPoint = RTStatus (*)(const uint8_t* record, uint16_t signature, uint32_t length,
                                     AlterContext_Info* context);
struct RouteEntryPoints_Info {
  RouteEntryPoint AtStart;  // the target's first record (AlterCommandAtStart)
  RouteEntryPoint Apply;    // a record inside the target (ApplyAlterAction)
  RouteEntryPoint AtEnd;    // where the target ends (AlterCommandAtEnd)
};

// Test seam: puts other entry points in place of the engine's. A null table, or a null entry in it,
// restores the engine's own.
void SetRouteEntryPoints(const RouteEntryPoints_Info* entries);

// A Before clause of records or paragraphs whose first index is 1: nothing lies before the first
// instance, and no walk finds such a target.
bool NothingLiesBefore(const chunkdef_info& clause);

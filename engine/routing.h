// Chunk routing: for every record of a walk, decides whether it lies before, inside or after the
// chunk's target by moving along the walk chain of clauses as the records show the elements the
// clauses name, and hands the record to the insertion entry points at the target's first and last
// record and to the action dispatcher inside it.
#pragma once

#include <cstdint>

#include "store/hostapi.h"

struct AlterContext_Info;
struct chunkdef_info;

// Routes one record of the walk (record data in host form with its header, its signature and its
// length with the header). The router keeps its state in the clauses' walk state and in the context
// (currentClause, anchorClause, insideTarget, recordConsumed, routingDone). Returns the status of the
// action entry point it called, else 0; a non-zero status stops the walk.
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

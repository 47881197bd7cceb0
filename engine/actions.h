// The per-record executor of the command engine: every record that lies inside a chunk's target is
// handed to ApplyAlterAction, which answers, changes, replaces or drops it by the call's action code
// and, in a walk that rebuilds the item, writes the record (changed or not) to the new record list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/hostapi.h"

struct AlterContext_Info;
class PoolBlock;

// Applies the walk's action to one record of the target: the record in host form with its header
// (the current node's data), its signature and its length. 0 continue; 546 stop the walk with an
// answer; 263 no memory; any other non-zero status a failure that stops the walk.
RTStatus ApplyAlterAction(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context);

// What one ApplyAlterAction call works on. An action that rebuilds the record points EmitRecord at
// its replacement (kept in OwnedBlock, released after the re-emission); one that drops the record
// sets EmitLength to 0.
struct AlterActionStep {
  const uint8_t* Record;
  uint16_t Signature;
  uint32_t Length;
  const uint8_t* EmitRecord;
  uint32_t EmitLength;
  PoolBlock* OwnedBlock;
};

// An action family's handler. 0 lets the dispatcher re-emit EmitRecord; any other status is the
// call's result at once (the record is then not re-emitted).
using AlterActionHandler = RTStatus (*)(AlterActionStep* step, AlterContext_Info* context);

// The family that executes an action code inside a target.
enum class AlterActionFamily : uint8_t {
  None,           // no case: every record passes unchanged
  Property,       // record numbers, presence, texts, titles, anchors, buttons, target frames, blobs
  TextRun,        // text runs: font get, FontInUse, HighlightText
  FontAndText,    // ChangeFont, Highlight, ReplaceTextQuick, replacement font: text runs and hotspots
  Removal,        // removal and pass-through
  Table,          // tables, rows, cells and row keys
  Hotspot,        // hotspots, buttons, section bars and links
  Graphic,        // graphics and attachments
  Paragraph,      // paragraphs and hide-when formulas
  TargetProperty, // target properties, HTML attributes, fields, render
  Matching,       // keyword and wiki matching
};
AlterActionFamily FindAlterActionFamily(uint16_t actionCode);

// The simple property actions, for the dispatcher.
RTStatus ApplyPropertyAction(AlterActionStep* step, AlterContext_Info* context);

// Copies as much of a text as fits capacity - 1 bytes without cutting a character, zero-terminates
// it (nothing for capacity 0) and returns the bytes copied.
size_t CopyBoundedText(char* destination, size_t capacity, const uint8_t* text, size_t length);

// Sets the item's Modified flag: every action that changes or adds a record calls it.
void MarkModified(AlterContext_Info* context);

// A zero-filled replacement record of `size` bytes from the session pool, owned by the step (an
// earlier one it held is released); null when the pool has none.
uint8_t* TakeReplacement(AlterActionStep* step, AlterContext_Info* context, uint32_t size);

// Leaves the step's record out of the output.
RTStatus DropRecord(AlterActionStep* step);

// The output's table depth, bounded by its per-level tables.
size_t OutputDepth(const AlterContext_Info* context);

// A copy of the step's record that the action may change, handed to the re-emission (the item is
// marked modified); null when the pool has none.
uint8_t* EditableCopy(AlterActionStep* step, AlterContext_Info* context);

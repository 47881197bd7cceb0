// Failure injection: tests make a chosen call of an operation fail, to reach the failure paths.
#pragma once

#include <atomic>

namespace plat {

enum class FaultPoint : int {
  MemAllocate,      // movable memory blocks (either family)
  PoolMemAllocate,  // movable memory blocks of the pool family only
  HeapAllocate,     // general heap buffers handed out by the platform
  RecordAllocate,   // bookkeeping records the engine creates (pool block records and the like)
  DbOpen,           // opening a database
  NetPath,          // building a network path
  NoteOpen,         // opening a note (by id, extended, by universal id)
  NoteUpdate,       // writing a note back
  NoteCopy,         // copying a note in memory
  NoteDecrypt,      // decrypting a sealed note
  DesignLookup,     // design-note look-up by name
  DesignRegister,   // the second design step before a design note is saved
  ItemAppend,       // appending an item (from bytes or from a block)
  ItemDelete,       // deleting items by name or by position
  ObjectAllocate,   // allocating a database object
  ObjectWrite,      // writing a database object
  ObjectRead,       // reading a database object
  Extract,          // extracting an attachment (to a file or through a routine)
  FormulaCompile,   // compiling a formula
  FormulaEvaluate,  // evaluating a formula (one-shot or through a computation)
  EmRegister,       // registering an extension-manager handler
  CollectionOpen,   // opening a view's collection
  CollectionRead,   // reading ids from a collection at a position
  DbSearch,         // searching a database with a selection formula
  IdTableInsert,    // inserting an id into a note-id table
  kCount
};

// The n-th call of the operation from now on fails (1 = the next one); 0 cancels.
void FailNth(FaultPoint point, unsigned n);
// The calls first, first + 1, ... first + count - 1 from now on fail (count 0: every call from first on).
void FailRun(FaultPoint point, unsigned first, unsigned count);
// The n-th and the m-th call from now on fail (a failure and then the failure of what undoes it).
void FailPair(FaultPoint point, unsigned n, unsigned m);
// Every call fails until cleared.
void FailAlways(FaultPoint point);
void ClearFaults();
// True while a failure armed by FailNth, FailRun or FailPair has not been reached yet (a run without end
// is pending until its first failure).
bool FaultPending(FaultPoint point);
// Calls of the operation counted since failures were last armed for it (FailNth, FailRun, FailPair).
unsigned FaultCalls(FaultPoint point);
// Whether any point has had failures armed since they were last cleared: the operations ask on every
// call (a heap allocation among them), so with none armed the question is one relaxed load.
extern std::atomic<bool> gFaultsArmed;
// The count and decision for a point once some failure has been armed.
bool ShouldFailArmed(FaultPoint point);
// Called by the operation: true when this call is to fail.
inline bool ShouldFail(FaultPoint point) {
  if (!gFaultsArmed.load(std::memory_order_relaxed)) return false;
  return ShouldFailArmed(point);
}

}  // namespace plat

// Failure injection: tests make a chosen call of an operation fail, to reach the failure paths.
#pragma once

namespace plat {

enum class FaultPoint : int {
  MemAllocate,      // movable memory blocks (either family)
  PoolMemAllocate,  // movable memory blocks of the pool family only
  HeapAllocate,     // general heap buffers handed out by the platform
  RecordAllocate,   // bookkeeping records the engine creates (pool block records and the like)
  kCount
};

// The n-th call of the operation from now on fails (1 = the next one); 0 cancels.
void FailNth(FaultPoint point, unsigned n);
// Every call fails until cleared.
void FailAlways(FaultPoint point);
void ClearFaults();
// Called by the operation: true when this call is to fail.
bool ShouldFail(FaultPoint point);

}  // namespace plat

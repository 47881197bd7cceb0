// Movable memory blocks of the host behind 32-bit handles, in two families (general blocks and the
// blocks of the engine's session pool), and the general heap as the platform hands it out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/status.h"

namespace plat {

using MemHandle = uint32_t;
constexpr MemHandle kNullHandle = 0;
constexpr uint16_t kMemTypeMovable = 0x8000;

enum class MemFamily : uint8_t { Block = 1, Pool = 2 };

// Allocates a zero-filled block of size bytes; *handle receives its id (0 on failure).
Status MemAllocate(MemFamily family, uint16_t type, uint32_t size, MemHandle* handle);
// Locks a block and gives its memory; null for a handle that names no live block of the family.
// Locks nest; the memory does not move while the block lives.
void* MemLock(MemFamily family, MemHandle handle);
// Undoes one lock; false when the handle is bad or the block is not locked.
bool MemUnlock(MemFamily family, MemHandle handle);
// Frees a block (locked or not); kErrBadHandle for a handle already freed or never given.
Status MemFree(MemFamily family, MemHandle handle);
// Resizes an unlocked block under the same handle, keeping its content up to the smaller size and
// zero-filling what it gains. kErrLocked for a locked block, kErrBadHandle for a bad handle,
// kErrNoMemory (fault point MemAllocate) leaving the block as it was.
Status MemReallocate(MemFamily family, MemHandle handle, uint32_t size);
// Size of a live block, 0 for a bad handle.
uint32_t MemSize(MemFamily family, MemHandle handle);

// For tests: live blocks of a family, and the lock count of one block (-1 for a bad handle).
size_t MemLiveCount(MemFamily family);
int MemLockCount(MemFamily family, MemHandle handle);

// General heap with failure injection (FaultPoint::HeapAllocate); HeapFree(nullptr) is allowed.
void* HeapAllocate(size_t size);
void HeapFree(void* data);
// Resizes a heap block, keeping its content up to the smaller size (a new block for nullptr). Null on
// failure (FaultPoint::HeapAllocate, like an allocation), and the old block then stays as it was.
void* HeapResize(void* data, size_t size);
// For tests: bytes held by live heap blocks (as the allocator sized them), to find leaks of a run.
size_t HeapLiveBytes();

}  // namespace plat

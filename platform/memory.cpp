/*
 * Keeps movable blocks in one table that maps a handle to its memory, family, size and lock count,
 * and wraps malloc for the general heap. MemAllocate makes the entry, MemLock counts a lock and
 * gives out the address, MemReallocate swaps the memory only at a lock count of zero, and MemFree
 * drops the entry. The table's mutex covers the block calls, while the heap calls share just an
 * atomic byte count.
 */
#include "platform/memory.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/faults.h"

namespace plat {
namespace {

struct Block {
  MemFamily family;
  uint16_t type;
  uint32_t size;
  // Counts nested locks. MemReallocate refuses while it is above zero, because a caller may still
  // hold the address.
  int locks;
  std::unique_ptr<uint8_t[]> data;
};

struct BlockTable {
  std::mutex lock;
  MemHandle next_id = 1;  // ids are never reused, so a stale handle is always detected
  std::unordered_map<MemHandle, Block> blocks;
};

BlockTable& Table() {
  static BlockTable table;
  return table;
}

// The caller must hold t.lock and keep it while using the result. A handle of the other family
// counts as unknown, so a Pool handle cannot reach a Block entry.
Block* Find(BlockTable& t, MemFamily family, MemHandle handle) {
  const auto it = t.blocks.find(handle);
  if (it == t.blocks.end() || it->second.family != family) return nullptr;
  return &it->second;
}

}  // namespace

Status MemAllocate(MemFamily family, uint16_t type, uint32_t size, MemHandle* handle) {
  if (handle == nullptr) return kErrBadArgument;
  *handle = kNullHandle;
  if (ShouldFail(FaultPoint::MemAllocate)) return kErrNoMemory;
  // A Pool allocation answers to both fault points, a Block allocation to the first alone.
  if (family == MemFamily::Pool && ShouldFail(FaultPoint::PoolMemAllocate)) return kErrNoMemory;
  // A block of size 0 still gets memory, so that locking it gives a usable address.
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size == 0 ? 1 : size]());
  if (!data) return kErrNoMemory;
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  const MemHandle id = t.next_id++;
  if (t.next_id == kNullHandle) t.next_id = 1;
  t.blocks.emplace(id, Block{family, type, size, 0, std::move(data)});
  *handle = id;
  return kOK;
}

void* MemLock(MemFamily family, MemHandle handle) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  Block* b = Find(t, family, handle);
  if (b == nullptr) return nullptr;
  ++b->locks;
  return b->data.get();
}

bool MemUnlock(MemFamily family, MemHandle handle) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  Block* b = Find(t, family, handle);
  if (b == nullptr || b->locks == 0) return false;
  --b->locks;
  return true;
}

Status MemFree(MemFamily family, MemHandle handle) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  if (Find(t, family, handle) == nullptr) return kErrBadHandle;
  // Erasing the entry also frees the memory, since the Block owns it; addresses from MemLock end
  // here.
  t.blocks.erase(handle);
  return kOK;
}

Status MemReallocate(MemFamily family, MemHandle handle, uint32_t size) {
  if (ShouldFail(FaultPoint::MemAllocate)) return kErrNoMemory;
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  Block* b = Find(t, family, handle);
  if (b == nullptr) return kErrBadHandle;
  if (b->locks != 0) return kErrLocked;
  // The new memory starts zeroed and the old stays in place until the copy is done, so a failed
  // allocation leaves the block unchanged.
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size == 0 ? 1 : size]());
  if (!data) return kErrNoMemory;
  // Growing from 4 to 10 bytes copies 4 and leaves 6 zeros; shrinking from 10 to 4 copies 4.
  std::memcpy(data.get(), b->data.get(), std::min(size, b->size));
  b->data = std::move(data);
  b->size = size;
  return kOK;
}

uint32_t MemSize(MemFamily family, MemHandle handle) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  Block* b = Find(t, family, handle);
  return b == nullptr ? 0 : b->size;
}

size_t MemLiveCount(MemFamily family) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  size_t n = 0;
  for (const auto& [id, b] : t.blocks)
    if (b.family == family) ++n;
  return n;
}

int MemLockCount(MemFamily family, MemHandle handle) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  Block* b = Find(t, family, handle);
  return b == nullptr ? -1 : b->locks;
}

namespace {
// Counts usable sizes, not requested ones: HeapFree gets no size and can ask the allocator for the
// same figure that was added.
std::atomic<size_t> gHeapLiveBytes{0};
}  // namespace

void* HeapAllocate(size_t size) {
  if (ShouldFail(FaultPoint::HeapAllocate)) return nullptr;
  void* data = std::malloc(size == 0 ? 1 : size);
  if (data != nullptr) gHeapLiveBytes += malloc_usable_size(data);
  return data;
}

void HeapFree(void* data) {
  if (data == nullptr) return;
  gHeapLiveBytes -= malloc_usable_size(data);
  std::free(data);
}

void* HeapResize(void* data, size_t size) {
  if (data == nullptr) return HeapAllocate(size);
  if (ShouldFail(FaultPoint::HeapAllocate)) return nullptr;
  // Read before realloc, because the old pointer may be gone afterwards.
  const size_t before = malloc_usable_size(data);
  void* resized = std::realloc(data, size == 0 ? 1 : size);
  if (resized == nullptr) return nullptr;
  // The count changes only after success; on failure the old block lives on and stays counted.
  gHeapLiveBytes -= before;
  gHeapLiveBytes += malloc_usable_size(resized);
  return resized;
}

size_t HeapLiveBytes() { return gHeapLiveBytes.load(); }

}  // namespace plat

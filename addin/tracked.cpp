// The link pass's tracked blocks: memory tagged with its holder, reused within one event and freed
// all at once at its end, reporting every block still held.
#include <cstring>
#include <memory>
#include <new>

#include "addin/addin.h"
#include "platform/log.h"
#include "platform/memory.h"

namespace {
// Hands out locked memory blocks from a list hanging from the link context. A block with an empty
// SourceTag is free: GetTrackedBlock reuses one or has NewTrackedBlock make it, the release
// functions unlock it and clear the tag but keep the memory, and DeallocateAllTracked frees the
// whole list. Nothing here locks the list against other threads, so a context belongs to one
// thread at a time.
constexpr uint16_t kTrackedMemoryType = 0x8000;
}

TrackedBlock_Info* GetTrackedBlock(LinkContext_Info* context, int line, const char* file, uint32_t size) {
  // A smaller block than asked for would be overrun by its holder.
  if (context == nullptr || size > kTrackedBlockMax) return nullptr;
  TrackedBlock_Info* block = nullptr;
  for (TrackedBlock_Info* b = context->TrackedBlocks; b != nullptr; b = b->NextBlock) {
    // The list is ordered by size, so the first free block that fits is also the tightest. Blocks
    // whose allocation failed have no handle and are passed over.
    if (b->SourceTag[0] == '\0' && b->Size >= size && b->MemoryHandle != 0) {
      block = b;
      break;
    }
  }
  if (block == nullptr) block = NewTrackedBlock(context, size);
  if (block == nullptr) return nullptr;
  block->OwnerLine = static_cast<uint16_t>(line);
  // The tag is what marks the block as held, hence the "?" when no file is given.
  CopyTextBounded(block->SourceTag, file != nullptr ? file : "?", sizeof block->SourceTag);
  block->UseCount += 1;
  if (block->MemoryHandle != 0 && block->LockedPointer == nullptr)
    block->LockedPointer = plat::MemLock(plat::MemFamily::Block, block->MemoryHandle);
  // Null here covers both a failed allocation and a failed lock, so a block returned always has a
  // usable pointer.
  return block->LockedPointer != nullptr ? block : nullptr;
}

// UseCount stays, for the totals at the end. The holder must drop its pointer: the memory is
// unlocked and may be handed to the next caller.
void ReleaseTrackedBlock(LinkContext_Info* /*context*/, TrackedBlock_Info* block) {
  if (block == nullptr) return;
  block->OwnerLine = 0;
  block->SourceTag[0] = '\0';
  if (block->LockedPointer != nullptr) {
    plat::MemUnlock(plat::MemFamily::Block, block->MemoryHandle);
    block->LockedPointer = nullptr;
  }
}

void ReleaseTrackedPointer(LinkContext_Info* context, void* address) {
  if (context == nullptr || address == nullptr) return;
  for (TrackedBlock_Info* b = context->TrackedBlocks; b != nullptr; b = b->NextBlock) {
    // Matches only the exact start of a held block; an address inside one, or an unknown one, is
    // ignored.
    if (b->LockedPointer == address) {
      ReleaseTrackedBlock(context, b);
      return;
    }
  }
}

TrackedBlock_Info* NewTrackedBlock(LinkContext_Info* context, uint32_t size) {
  if (context == nullptr) return nullptr;
  // Owned here until it is linked into the context, which frees it from then on.
  std::unique_ptr<TrackedBlock_Info> owned(new (std::nothrow) TrackedBlock_Info{});
  if (owned == nullptr) return nullptr;
  TrackedBlock_Info* block = owned.get();
  // Rounds up to an even size: 9 becomes 10, and 10 stays.
  uint32_t rounded = size + (size & 1u);
  if (rounded > kTrackedBlockMax) rounded = kTrackedBlockMax;
  block->Size = rounded;
  plat::MemHandle handle = 0;
  // A request for 0 bytes still allocates 2. If the allocation fails, the block is returned all
  // the same, with Size and handle 0, so a direct caller has to check the handle.
  if (plat::MemAllocate(plat::MemFamily::Block, kTrackedMemoryType, rounded == 0 ? 2 : rounded, &handle) != plat::kOK) {
    block->Size = 0;
    handle = 0;
  }
  block->MemoryHandle = handle;
  // Ascending order of size; equal sizes keep their order of creation.
  TrackedBlock_Info** link = &context->TrackedBlocks;
  while (*link != nullptr && (*link)->Size <= size) link = &(*link)->NextBlock;
  block->NextBlock = *link;
  *link = owned.release();
  return block;
}

void FreeTrackedBlock(LinkContext_Info* context, TrackedBlock_Info* block) {
  if (context == nullptr || block == nullptr) return;
  if (block->LockedPointer != nullptr) plat::MemUnlock(plat::MemFamily::Block, block->MemoryHandle);
  if (block->MemoryHandle != 0) plat::MemFree(plat::MemFamily::Block, block->MemoryHandle);
  // Walks the links rather than the blocks, so the head of the list needs no case of its own.
  for (TrackedBlock_Info** link = &context->TrackedBlocks; *link != nullptr; link = &(*link)->NextBlock) {
    if (*link == block) {
      *link = block->NextBlock;
      break;
    }
  }
  delete block;
}

void DeallocateAllTracked(LinkContext_Info* context) {
  if (context == nullptr) return;
  unsigned long usage = 0;
  unsigned long blocks = 0;
  while (TrackedBlock_Info* head = context->TrackedBlocks) {
    usage += head->UseCount;
    blocks += 1;
    // Logged before the release below, which clears the tag and the line number.
    if (head->SourceTag[0] != '\0')
      plat::LogWrite(0, "TavloQVDeallocate all: Freeing item of size %ld allocated at line %d in file %s",
                     static_cast<long>(head->Size), static_cast<int>(head->OwnerLine), head->SourceTag);
    // Unlocks and nulls the pointer, so FreeTrackedBlock does not unlock a second time; that call
    // unlinks the head, which is what lets the loop end.
    ReleaseTrackedBlock(context, head);
    FreeTrackedBlock(context, head);
  }
  if (context->DebugLevel >= 4) {
    // The average is uses per block, 12 uses of 3 blocks giving 4.00; with no blocks it is left
    // out, as it would divide by zero.
    if (blocks > 0)
      plat::LogWrite(0, "TavloQVDeallocate all: Total_usage=%ld, total_blocks=%ld, average=%4.2f",
                     static_cast<long>(usage), static_cast<long>(blocks),
                     static_cast<double>(usage) / static_cast<double>(blocks));
    else
      plat::LogWrite(0, "TavloQVDeallocate all: Total_usage=%ld, total_blocks=%ld", static_cast<long>(usage),
                     static_cast<long>(blocks));
  }
}

// Arenas: the many small blocks of one conversion (the nodes and records of a record list, their
// extra blocks) taken in turn from a few large blocks and given back all at once, so that a process
// that converts many messages does not fragment the general heap one record at a time.
//
// Under AddressSanitizer every byte of a block that no allocation holds stays poisoned, a poisoned
// gap separates neighbouring allocations, and released blocks go back to the heap, where the
// sanitizer reports any later use.
#pragma once

#include <cstddef>
#include <cstdint>

struct ArenaBlock;

struct Arena {
  ArenaBlock* Blocks = nullptr;  // the block allocations come from first, then the older ones
  uint8_t* Cursor = nullptr;     // the next free byte of the first block
  size_t Left = 0;               // free bytes behind Cursor
  size_t Taken = 0;              // bytes of all blocks, for the tests and the benchmarks
  uint32_t BlockCount = 0;
};

// Size of the first block; each later one doubles up to kArenaMaxBlock. A request larger than a
// quarter of that gets a block of its own.
constexpr size_t kArenaFirstBlock = 16u * 1024u;
constexpr size_t kArenaMaxBlock = 1024u * 1024u;

// size bytes aligned to 8 (null when the heap has no memory; a zero size takes one byte).
// The memory is not cleared.
void* ArenaAllocate(Arena* arena, size_t size);
// Gives every block back to the heap; the arena is empty and ready for use again.
void ArenaRelease(Arena* arena);

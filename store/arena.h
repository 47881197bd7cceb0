// Arenas: the many small blocks of one conversion (the nodes and records of a record list, their
// extra blocks) taken in turn from a few large blocks and given back all at once, so that a process
// that converts many messages does not fragment the general heap one record at a time.
//
// Released blocks of the doubling sizes are kept for the next arenas, up to kArenaKeptBytes in the
// process; the others go back to the C library. A kept block is taken again without touching the
// heap, so a large conversion does not fault its pages in afresh each time (which it did once the
// process had made many small ones). Blocks come from the C library directly and are not counted in
// plat::HeapLiveBytes; a failure injected at plat's HeapAllocate point fails a new block, kept or not.
//
// Under AddressSanitizer every byte of a block that no allocation holds stays poisoned, a poisoned
// gap separates neighbouring allocations, and a released block stays poisoned whole while it is kept,
// so that the sanitizer reports any later use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
// Most bytes of released blocks the process keeps for later arenas.
constexpr size_t kArenaKeptBytes = 16u * 1024u * 1024u;

// Gives every block back (kept for later arenas, or to the heap); the arena is empty and ready for
// use again.
void ArenaRelease(Arena* arena);
// The bytes of released blocks kept now.
size_t ArenaKeptBytes();

// Where one block of an arena lies: its bytes are [Begin, End).
struct ArenaBlockSpan {
  const uint8_t* Begin = nullptr;
  const uint8_t* End = nullptr;
  ArenaBlock* Block = nullptr;
};
// The arena's blocks in address order, for a caller that gives them back one at a time as it is done
// with what lies in them (ArenaReleaseBlock). Throws std::bad_alloc.
std::vector<ArenaBlockSpan> ArenaBlockSpans(const Arena* arena);
// Gives one block of the arena back ahead of the others (kept for later arenas, or to the heap):
// nothing that lies in it may be used again. The arena stays usable; its next allocation that does
// not fit the current block takes a new one.
void ArenaReleaseBlock(Arena* arena, ArenaBlock* block);

// The run-length form of a Notes bitmap's colour indexes, as the editor writes a segment's data: the
// one encoder of the sample messages (makesamples) and the tests' bitmap fixture. Sample and test
// tooling, compiled into both; the library only ever decodes.
//
// A segment's lines follow each other unpadded and its codes run across their ends: pattern runs (01,
// count N as a big-endian 14-bit word, 8 x N pixels of a pattern's indexes cycled from its first),
// repeats (11, up to 63 of one index) and literals (00, up to 63 indexes). The long repeat (10) is read
// by the converter but no file is known to hold one, so the encoder writes none.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace samplebitmaps {

// A pattern's eight colour indexes.
using BitmapPattern = std::array<uint8_t, 8>;

// The codes of `count` colour indexes (what one segment carries): a pattern run wherever a pattern
// covers at least one cycle and no fewer pixels than a repeat would, a repeat for 3 or more equal
// indexes, literals for the rest.
std::vector<uint8_t> EncodeBitmapRuns(const uint8_t* indexes, size_t count, const std::vector<BitmapPattern>& patterns);

}  // namespace samplebitmaps

/*
 * Encodes greedily: at each position the pixels ahead are measured as pattern cycles and as a
 * repeat, and the longer cover is written. Literals gather pixels until either measure would
 * succeed again. Only the position carries over between steps, so a run beyond its code's limit
 * continues in another code.
 */
#include "tools/bitmapruns.h"

#include <algorithm>
#include <utility>

namespace samplebitmaps {

namespace {

// How many whole cycles of the pattern start at p[0] (at most the 14-bit count's limit).
size_t PatternCycles(const uint8_t* p, size_t n, const BitmapPattern& pattern) {
  size_t cycles = 0;
  // The length test comes first, so the comparison never reads past p + n.
  while (cycles < 0x3FFF && (cycles + 1) * pattern.size() <= n &&
         std::equal(pattern.begin(), pattern.end(), p + cycles * pattern.size()))
    ++cycles;
  return cycles;
}

// The pattern that covers the most pixels from p[0], as (index, cycles); cycles 0 when none does.
std::pair<size_t, size_t> BestPattern(const uint8_t* p, size_t n, const std::vector<BitmapPattern>& patterns) {
  std::pair<size_t, size_t> best{0, 0};
  for (size_t k = 0; k < patterns.size(); ++k) {
    const size_t cycles = PatternCycles(p, n, patterns[k]);
    // Strictly greater, so the lowest index wins a tie.
    if (cycles > best.second) best = {k, cycles};
  }
  return best;
}

size_t RepeatLength(const uint8_t* p, size_t n) {
  size_t run = 1;
  while (run < n && p[run] == p[0]) ++run;
  return run;
}

}  // namespace

std::vector<uint8_t> EncodeBitmapRuns(const uint8_t* p, size_t n, const std::vector<BitmapPattern>& patterns) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < n) {
    const auto [pattern, cycles] = BestPattern(p + i, n - i, patterns);
    const size_t run = RepeatLength(p + i, n - i);
    if (cycles > 0 && cycles * 8 >= run) {
      // 300 cycles (0x12C) give 0x41, 0x2C, then the pattern's index.
      out.insert(out.end(), {static_cast<uint8_t>(0x40 | cycles >> 8), static_cast<uint8_t>(cycles & 0xFF),
                             static_cast<uint8_t>(pattern)});
      i += cycles * 8;
      continue;
    }
    if (run >= 3) {
      // Six bits hold the count: 70 equal indexes become 63, then 7.
      const size_t count = std::min<size_t>(run, 63);
      out.insert(out.end(), {static_cast<uint8_t>(0xC0 | count), p[i]});
      i += count;
      continue;
    }
    const size_t start = i;
    // The first pass always advances, since cycles > 0 here would have meant a run above 8, taken
    // as a repeat.
    while (i < n && i - start < 63 && RepeatLength(p + i, n - i) < 3 && BestPattern(p + i, n - i, patterns).second == 0)
      ++i;
    out.push_back(static_cast<uint8_t>(i - start));
    out.insert(out.end(), p + start, p + i);
  }
  return out;
}

}  // namespace samplebitmaps

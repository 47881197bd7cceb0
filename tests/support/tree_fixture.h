// The shared tree of records that chunk selection is tested on: paragraphs, text runs in two fonts,
// a 2x2 table with a nested table, an action hotspot, a section and two graphics. Record numbers
// (1-based positions) are given beside each record in tree_fixture.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "support/records_fixture.h"

namespace testsupport {

// The 8-byte payload of a hotspot-begin record: type and flags.
std::vector<uint8_t> HotspotPayload(uint16_t type, uint32_t flags);
// The 38-record tree.
Records SelectionTree();

}  // namespace testsupport

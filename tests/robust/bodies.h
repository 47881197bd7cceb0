// Valid rich-text bodies that the robustness tests damage: between them they hold every record kind
// the loader, the walk and the HTML writer treat specially, in all three header forms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz.h"
#include "platform/bytes.h"
#include "support/records_fixture.h"
#include "support/tree_fixture.h"

namespace robust {

using testsupport::FontId;
using testsupport::Records;

// Paragraphs and fonts, a table with a nested table, hotspots, a section, graphics with their data.
inline Records MixedBody() {
  Records r;
  r.PabDef(1).PabRef(1).Text("Hello ").Text("World", FontId{4, 1, 2, 12}).Par();
  r.PreTable().TableBegin().Cell(0, 0).Text("A").Cell(0, 1).Text("B");
  r.Cell(1, 0).TableBegin(0, true).Cell(0, 0, true).Text("n").TableEnd(true).Cell(1, 1).Text("D").TableEnd();
  r.Par().PabRef(1).Record(0xFFAD, testsupport::HotspotPayload(11, 0)).Text("link", FontId{1, 4, 4, 10}).Record(0x00AE);
  r.Par().Begin(0xFF85).Text("wrapped").End(0xFF85).Byte(0xD2, {1, 0, 0xFF, 0, 0, 0});
  r.Record(0xFFCC, {0, 0, 0, 0}).Text("<b>raw</b>").Record(0xFFCD, {0, 0, 0, 0});
  r.Record(0xFFAD, testsupport::HotspotPayload(12, 0)).Record(0xFFAC, {0x12, 0, 0, 0, 4, 0, 0, 0, 0, 0, 'T', 0});
  r.Text("inside").Record(0x00AA).Par().PabRef(1).Graphic().BitmapHeader();
  r.Long(0x007D, std::vector<uint8_t>(22, 0)).Long(0x007C, {4, 0, 4, 0, 'G', 'I', 'F', '8'});
  r.Text("after \x10\x27\x3B multi").Record(0xFFC9, std::vector<uint8_t>(12, 0)).Par().Text("end");
  return r;
}

// Long texts and many paragraphs, so that instances split at small fill limits.
inline Records TextBody(Rng& rng) {
  Records r;
  r.PabDef(1).PabRef(1);
  const uint32_t paragraphs = rng.Range(1, 12);
  for (uint32_t i = 0; i < paragraphs; ++i) {
    r.Text(std::string(rng.Range(0, 90), static_cast<char>('a' + i % 26)), FontId{1, rng.Byte(), rng.Byte(), 10});
    if (rng.OneIn(3)) r.Text("x\x14\x20\xAC" "y");
    r.Par();
  }
  return r;
}

// Structure without balance: BEGIN groups, tables, cells, hotspots, layers and sections opened far past
// any nesting limit, closed out of order or not at all.
inline Records NestedBody(Rng& rng) {
  Records r;
  r.PabDef(1).PabRef(1);
  const uint32_t steps = rng.Range(20, 400);
  for (uint32_t i = 0; i < steps; ++i) {
    switch (rng.Below(12)) {
      case 0: r.Begin(rng.Pick({uint16_t{0xFF85}, uint16_t{0x006C}, uint16_t{0xFFAD}, uint16_t{0x1234}})); break;
      case 1: r.End(rng.Pick({uint16_t{0xFF85}, uint16_t{0x006C}, uint16_t{0xFFAD}})); break;
      case 2: r.TableBegin(0, rng.OneIn(3)); break;
      case 3: r.Cell(rng.Byte(), rng.Byte(), rng.OneIn(3)); break;
      case 4: r.TableEnd(rng.OneIn(3)); break;
      case 5: r.Record(0xFFAD, testsupport::HotspotPayload(static_cast<uint16_t>(rng.Range(1, 12)), rng.Byte())); break;
      case 6: r.Record(rng.Pick({uint16_t{0x00AE}, uint16_t{0x00AA}, uint16_t{0x007F}})); break;
      case 7: r.Byte(0x6C, {0, 0}); break;
      case 8: r.PreTable(); break;
      case 9: r.Record(0xFF68, {0, 0, static_cast<uint8_t>(rng.Below(2)), 0}); break;
      case 10: r.Par(); break;
      default: r.Text(std::string(rng.Below(6), 'n')); break;
    }
  }
  return r;
}

// One of the well-formed bodies.
inline Records PickValidBody(Rng& rng) {
  switch (rng.Below(3)) {
    case 0: return testsupport::SelectionTree();
    case 1: return MixedBody();
    default: return TextBody(rng);
  }
}

inline Records PickBody(Rng& rng) {
  switch (rng.Below(4)) {
    case 0: return testsupport::SelectionTree();
    case 1: return MixedBody();
    case 2: return NestedBody(rng);
    default: return TextBody(rng);
  }
}

// The body split into instance records (without their data-type words) at a random fill limit, then
// damaged: one to three edits, each in a random instance; now and then an empty instance or one of
// random bytes is added.
inline std::vector<Bytes> DamagedInstances(Rng& rng, const Records& body, bool damage = true) {
  static constexpr size_t kFillLimits[] = {48, 120, 400, 49022};
  std::vector<Bytes> instances;
  for (const auto& value : body.Instances(rng.Pick(kFillLimits))) instances.emplace_back(value.begin() + 2, value.end());
  if (!damage) return instances;
  // Most edits keep every record readable, so that the records reach the code behind the loader.
  for (uint32_t n = rng.Range(1, 3); n > 0; --n) {
    Bytes& victim = instances[rng.Below(instances.size())];
    if (rng.OneIn(3))
      MutateRecords(rng, victim);
    else
      ReshapeRecord(rng, victim);
  }
  if (rng.OneIn(8)) instances.insert(instances.begin() + rng.Below(instances.size() + 1), Bytes{});
  if (rng.OneIn(8))
    instances.insert(instances.begin() + rng.Below(instances.size() + 1), RandomBytes(rng, rng.Range(1, 64)));
  return instances;
}

}  // namespace robust

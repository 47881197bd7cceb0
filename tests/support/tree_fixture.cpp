/*
 * Builds one fixed sequence of records by chaining the Records builders, with HotspotPayload
 * supplying the body of both hotspot records. The position of each record is part of what the tree
 * offers, so inserting or removing one shifts the numbers of all that follow.
 */
#include "support/tree_fixture.h"

#include "platform/bytes.h"

namespace testsupport {

std::vector<uint8_t> HotspotPayload(uint16_t type, uint32_t flags) {
  // Offsets 6 and 7 stay zero. Behind a four-byte word header the type stands at record offset 4,
  // and the whole record is 12 bytes.
  std::vector<uint8_t> p(8, 0);
  plat::PutU16(p.data(), type);
  plat::PutU32(p.data() + 2, flags);
  return p;
}

Records SelectionTree() {
  Records r;
  // The numbers count from 1 but Records indexes from 0, so record 10 is RecordBytes(9). The cells
  // are spelled out because Table puts one text in each cell and cannot nest a table, as cell (1,
  // 1) does here. That cell's own text comes after the inner TableEnd, so it has content on
  // returning from the nested table.
  r.PabDef(1)                                 // 1
      .PabRef(1)                              // 2
      .Text("Hello")                          // 3
      .Text("abc", FontId{1, 1, 0, 10})       // 4  bold
      .Text("more")                           // 5
      .Par()                                  // 6
      .Text("second")                         // 7
      .TableBegin()                           // 8
      .Cell(0, 0)                             // 9
      .Text("0,0")                            // 10
      .Cell(0, 1)                             // 11
      .Text("0,1")                            // 12
      .Cell(1, 0)                             // 13
      .Text("1,0")                            // 14
      .Cell(1, 1)                             // 15
      .TableBegin()                           // 16 nested
      .Cell(0, 0)                             // 17
      .Text("n00")                            // 18
      .Cell(1, 0)                             // 19
      .Text("n10")                            // 20
      .TableEnd()                             // 21
      .Text("1,1")                            // 22
      .TableEnd()                             // 23
      .Par()                                  // 24
      .Word(0xFFAD, HotspotPayload(2, 0x10))  // 25 action hotspot
      .Text("click")                          // 26
      .Record(0xAA)                           // 27
      .Par()                                  // 28
      .Word(0xFFAD, HotspotPayload(12, 0))    // 29 section
      .Text("section body")                   // 30
      .Record(0xAA)                           // 31
      .Par()                                  // 32
      .Graphic()                              // 33
      .BitmapHeader()                         // 34
      .Text("after graphic")                  // 35
      .Par()                                  // 36
      .Graphic()                              // 37
      .Text("tail");                          // 38
  return r;
}

}  // namespace testsupport

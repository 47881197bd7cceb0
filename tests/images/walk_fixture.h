// Fixtures of the picture tests: a walk context whose writer collects the appended records, record
// chains built from a readable description (as the engine's record list holds them), and an encoder
// of Notes bitmaps as the editor writes them when a picture is pasted.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "store/altercontext.h"
#include "support/bitmap_fixture.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "store/appender.h"
#include "store/cdrecord.h"
#include "store/recordlist.h"
#include "support/capture.h"
#include "support/records_fixture.h"

namespace imagetest {

using Bytes = std::vector<uint8_t>;

// One record as the output list holds it.
struct RecordImage {
  CDRecordSignature Signature;
  Bytes Data;
};

// A chain of record nodes (with Prev / Next) from records, as a loaded list links them.
class NodeChain {
 public:
  explicit NodeChain(const testsupport::Records& records) {
    for (size_t i = 0; i < records.Count(); ++i) Add(records.RecordBytes(i));
  }
  ~NodeChain() {
    for (CDRecordNode* n = list_.FirstNode; n != nullptr;) {
      CDRecordNode* next = n->Next;
      FreeCDRecordNode(n);
      n = next;
    }
  }
  NodeChain(const NodeChain&) = delete;
  NodeChain& operator=(const NodeChain&) = delete;

  CDRecordNode* At(size_t n) const {
    CDRecordNode* node = list_.FirstNode;
    while (n-- > 0 && node != nullptr) node = node->Next;
    return node;
  }
  CDRecordList_Info* List() { return &list_; }

 private:
  void Add(const Bytes& record) {
    CDRecordNode* node = NewCDRecordNode();
    uint32_t length = 0;
    CDRecordSignature signature = 0;
    ReadCDRecordHeader(record.data(), record.size(), &length, &signature);
    node->Signature = signature;
    node->Length = static_cast<uint32_t>(record.size());
    node->Data = static_cast<uint8_t*>(plat::HeapAllocate(record.size() + 1));
    std::memcpy(node->Data, record.data(), record.size());
    node->Data[record.size()] = 0;
    node->Flags = kNodeOwnsData;
    node->Prev = list_.LastNode;
    if (list_.LastNode != nullptr) list_.LastNode->Next = node; else list_.FirstNode = node;
    list_.LastNode = node;
  }
  CDRecordList_Info list_;
};

// A session, an item and a walk context whose writer appends into the item's output list.
class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    item = new TavloRTItem(session.get());
    context = std::make_unique<AlterContext_Info>();
    context->session = session.get();
    context->writer.Session = session.get();
    context->writer.Item = item;
    ASSERT_EQ(kRTOk, OpenOutputSegment(&context->writer));
  }
  void TearDown() override {
    context.reset();
    session.reset();
    testsupport::ResetPlatform();
  }
  std::vector<RecordImage> Output() const {
    std::vector<RecordImage> out;
    CDRecordList_Info* list = item->State->OutputList;
    for (CDRecordNode* n = NextCDRecord(list, nullptr); n != nullptr; n = NextCDRecord(list, n))
      out.push_back({n->Signature, Bytes(n->Data, n->Data + n->Length)});
    return out;
  }
  std::vector<CDRecordSignature> OutputSignatures() const {
    std::vector<CDRecordSignature> out;
    for (const RecordImage& r : Output()) out.push_back(r.Signature);
    return out;
  }
  // The data of the output's image segments, joined.
  Bytes SegmentData() const {
    Bytes out;
    for (const RecordImage& r : Output())
      if (r.Signature == 0x007C) {
        const uint16_t size = plat::GetU16(r.Data.data() + 6);
        out.insert(out.end(), r.Data.begin() + 10, r.Data.begin() + 10 + size);
      }
    return out;
  }

  std::unique_ptr<LSXLsiSession> session;
  TavloRTItem* item = nullptr;
  std::unique_ptr<AlterContext_Info> context;
};

// A picture of colour indexes, and how the editor is to store it.
struct TestBitmap {
  uint16_t Width = 0;
  uint16_t Height = 0;
  std::vector<uint8_t> Pixels;                    // Width x Height colour indexes, line after line
  std::vector<std::array<uint8_t, 3>> Colors;     // the colour table
  std::vector<uint16_t> Transparent;              // transparency table entries (none: no table)
  std::vector<testsupport::BitmapPattern> Patterns;  // pattern table (none: no table)
  uint16_t LinesPerSegment = 8;
};

inline Bytes Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// The run-length form of a part of the picture: pattern runs, repeats of 3 or more, literals for the
// rest, the lines unpadded.
inline Bytes EncodeRuns(const uint8_t* p, size_t n, const std::vector<testsupport::BitmapPattern>& patterns) {
  return testsupport::EncodeBitmapRuns(p, n, patterns);
}

// The records of a pasted bitmap: header, colour table, pattern and transparency tables when given,
// then one segment per LinesPerSegment scan lines.
inline testsupport::Records PasteBitmap(const TestBitmap& b) {
  testsupport::Records r;
  Bytes header(32, 0);  // after the 6-byte long-form header
  plat::PutU16(header.data() + 22 - 6, b.Width);
  plat::PutU16(header.data() + 24 - 6, b.Height);
  plat::PutU16(header.data() + 26 - 6, 8);
  plat::PutU16(header.data() + 28 - 6, 1);
  plat::PutU16(header.data() + 30 - 6, 8);
  const uint16_t segments = static_cast<uint16_t>((b.Height + b.LinesPerSegment - 1) / b.LinesPerSegment);
  plat::PutU16(header.data() + 32 - 6, segments);
  plat::PutU16(header.data() + 34 - 6, static_cast<uint16_t>(b.Colors.size()));
  plat::PutU16(header.data() + 36 - 6, static_cast<uint16_t>(b.Patterns.size()));
  r.Long(0x0095, header);
  Bytes colors;
  for (const auto& c : b.Colors) colors.insert(colors.end(), c.begin(), c.end());
  r.Long(0x0097, colors);
  if (!b.Patterns.empty()) {
    Bytes patterns;
    for (const auto& p : b.Patterns) {
      patterns.insert(patterns.end(), p.begin(), p.end());
      patterns.resize(patterns.size() + 16, 0xEE);  // the entry's leftover bytes
    }
    r.Long(0x0098, patterns);
  }
  if (!b.Transparent.empty()) {
    Bytes table;
    for (uint16_t t : b.Transparent) {
      const Bytes w = Le16(t);
      table.insert(table.end(), w.begin(), w.end());
    }
    r.Long(0x00C5, table);
  }
  for (uint16_t line = 0; line < b.Height; line += b.LinesPerSegment) {
    const uint16_t lines = static_cast<uint16_t>(b.Height - line < b.LinesPerSegment ? b.Height - line : b.LinesPerSegment);
    const Bytes runs = EncodeRuns(b.Pixels.data() + static_cast<size_t>(line) * b.Width,
                                  static_cast<size_t>(lines) * b.Width, b.Patterns);
    Bytes segment(12, 0);  // reserved (8), lines, data size; then the data
    plat::PutU16(segment.data() + 8, lines);
    plat::PutU16(segment.data() + 10, static_cast<uint16_t>(runs.size()));
    segment.insert(segment.end(), runs.begin(), runs.end());
    r.Long(0x0096, segment);
  }
  return r;
}

// A picture with flat areas, stripes and single pixels in four colours.
inline TestBitmap SampleBitmap(uint16_t width = 40, uint16_t height = 21) {
  TestBitmap b;
  b.Width = width;
  b.Height = height;
  b.Colors = {{{255, 255, 255}}, {{200, 16, 32}}, {{0, 128, 64}}, {{10, 20, 250}}};
  for (uint16_t y = 0; y < height; ++y)
    for (uint16_t x = 0; x < width; ++x)
      b.Pixels.push_back(static_cast<uint8_t>(y < 4 ? 0 : x < 10 ? 1 : (x + y) % 7 == 0 ? 3 : x < 30 ? 2 : (x % 2) * 3));
  return b;
}

}  // namespace imagetest

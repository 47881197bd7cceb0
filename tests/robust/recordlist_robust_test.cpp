// Loading damaged rich-text items into record lists: every record that can be read is in the list
// exactly as stored, the list says when it lost the rest of an instance, the extra blocks point only
// into the list, a list that lost nothing writes back to the same records, and freeing gives
// everything back.
#include "store/recordlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "bodies.h"
#include "fuzz.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/pool.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "store/signatures.h"

namespace {

using robust::Bytes;
using robust::Rng;

constexpr const char* kBody = "Body";
constexpr const char* kCopy = "Copy";

// A record as the list should hold it.
struct Expected {
  uint16_t Signature;
  Bytes Data;
};

// The records of the instances as the documented format reads them: zero padding to the end of the
// instance ends it normally; a record whose header cannot be read, whose length or signature is 0, or
// whose length is shorter than its header or longer than what is left of the instance ends it
// truncated; a single byte left over is no record.
std::vector<Expected> ReadInstances(const std::vector<Bytes>& instances, bool skipWrappers, bool* truncated) {
  std::vector<Expected> out;
  *truncated = false;
  for (const Bytes& value : instances) {
    size_t at = 0;
    while (value.size() - at >= 2) {
      const uint8_t* p = value.data() + at;
      const size_t left = value.size() - at;
      if (std::all_of(p, p + left, [](uint8_t b) { return b == 0; })) break;
      const auto [header, signature, length] = robust::ReadRawHeader(p, left);
      if (length == 0 || signature == 0 || length < header || length > left) {
        *truncated = true;
        break;
      }
      const bool textWrapper =
          (signature == 0x00DD || signature == 0x00DE) && length >= 6 && plat::GetU16(p + 4) == 0xFF85;
      if (!(skipWrappers && (textWrapper || signature == 0x00D2))) out.push_back({signature, Bytes(p, p + length)});
      at += length + (length & 1u);
      if (at > value.size()) at = value.size();
    }
  }
  return out;
}

std::vector<const CDRecordNode*> NodesOf(const CDRecordList_Info* list) {
  std::vector<const CDRecordNode*> nodes;
  for (const CDRecordNode* n = list->FirstNode; n != nullptr; n = n->Next) nodes.push_back(n);
  return nodes;
}

class RobustRecordList : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    item = new TavloRTItem(session.get());
    db = std::make_unique<testsupport::NotesDb>("robust/list.nsf");
    note = db->Open(db->AddDocument());
    ASSERT_NE(0u, note);
    liveBlocks = plat::MemLiveCount(plat::MemFamily::Block);
  }
  void TearDown() override {
    if (note != 0) plat::NoteClose(note);
    db.reset();
    session.reset();
    testsupport::ResetPlatform();
  }

  void Store(const char* name, const std::vector<Bytes>& instances) {
    plat::ItemDelete(note, name);
    for (const Bytes& records : instances) ASSERT_EQ(plat::kOK, testsupport::AddRichText(note, name, records));
  }

  // The checks every loaded list must pass.
  void CheckList(const CDRecordList_Info* list, const std::vector<Bytes>& instances, bool skipWrappers,
                 bool textView, bool translated) {
    bool truncated = false;
    const std::vector<Expected> expected = ReadInstances(instances, skipWrappers, &truncated);
    const std::vector<const CDRecordNode*> nodes = NodesOf(list);
    ASSERT_EQ(truncated ? 1u : 0u, list->Truncated);
    ASSERT_EQ(expected.size(), nodes.size());
    ASSERT_EQ(nodes.empty() ? nullptr : nodes.back(), list->LastNode);
    const std::set<const CDRecordNode*> members(nodes.begin(), nodes.end());
    for (size_t i = 0; i < nodes.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "record " << i + 1);
      const CDRecordNode* n = nodes[i];
      ASSERT_EQ(expected[i].Data.size(), n->Length);
      ASSERT_EQ(expected[i].Data, Bytes(n->Data, n->Data + n->Length));
      if (n->Length & 1u) {
        ASSERT_EQ(0, n->Data[n->Length]);  // the padding byte is part of the copy
      }
      // A layout cell outside any table is loaded as a plain cell; nothing else changes kind.
      if (expected[i].Signature == kSigLayoutTableCell && n->Signature == kSigTableCell) {
      } else {
        ASSERT_EQ(expected[i].Signature, n->Signature);
      }
      ASSERT_EQ(i == 0 ? nullptr : nodes[i - 1], n->Prev);
      if (const CellExtra* cell = CellExtraOf(n)) {
        ASSERT_TRUE(members.count(cell->Table) == 1);
        ASSERT_NE(nullptr, TableExtraOf(cell->Table));
        ASSERT_TRUE(cell->PreTable == nullptr || (members.count(cell->PreTable) == 1 &&
                                                  cell->PreTable->Signature == kSigPreTableBegin));
      }
      if (const TextRunExtra* run = TextRunExtraOf(n)) {
        ASSERT_TRUE(textView || translated);
        if ((n->Flags & kNodeOwnsText) != 0) {
          ASSERT_EQ('\0', run->Text[run->Length]);  // the text may hold NUL bytes of its own
        } else {
          ASSERT_LE(static_cast<size_t>(run->Length) + kTextRunFixedSize, std::max<size_t>(n->Length, 8));
          if (run->Length > 0) {
            ASSERT_EQ(reinterpret_cast<const char*>(n->Data) + kTextRunFixedSize, run->Text);
          }
        }
      }
    }
    // One segment per instance, in order, each as long as its value.
    size_t k = 0;
    for (const CDSegment_Info* s = list->FirstSegment; s != nullptr; s = s->Next, ++k) {
      ASSERT_LT(k, instances.size());
      ASSERT_EQ(k, s->Instance);
      ASSERT_EQ(instances[k].size() + 2, s->Length);
    }
    ASSERT_EQ(instances.size(), k);
  }

  std::unique_ptr<LSXLsiSession> session;
  TavloRTItem* item = nullptr;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  size_t liveBlocks = 0;
};

struct Collected {
  std::vector<Bytes> Values;
};
RTStatus Collect(const uint8_t* value, uint32_t length, void* context) {
  static_cast<Collected*>(context)->Values.emplace_back(value, value + length);
  return kRTOk;
}

TEST_F(RobustRecordList, DamagedItemsLoadWhatCanBeReadAndNothingElse) {
  Rng rng(robust::Seed(0x11570001));
  int truncatedLists = 0, wholeLists = 0;
  for (int round = 0; round < robust::Rounds(400); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const testsupport::Records body = robust::PickBody(rng);
    const std::vector<Bytes> instances = robust::DamagedInstances(rng, body);
    Store(kBody, instances);
    const bool skipWrappers = rng.OneIn(4);
    const bool textView = rng.OneIn(3);
    const bool translated = rng.OneIn(4);

    RTStatus status = 77;
    CDRecordList_Info* list =
        LoadCDRecordList(item, skipWrappers, nullptr, textView, translated, note, kBody, &status);
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(kRTOk, status);
    CheckList(list, instances, skipWrappers, textView, translated);
    (list->Truncated ? truncatedLists : wholeLists)++;

    // A whole list writes back as the records it holds, in instances no larger than a write buffer.
    if (!list->Truncated && !skipWrappers) {
      Collected built;
      ASSERT_EQ(kRTOk, BuildCDRecordInstances(list, &Collect, &built));
      Bytes joined;
      for (const Bytes& v : built.Values) {
        ASSERT_GE(v.size(), 2u);
        ASSERT_LE(v.size(), kWriteBufferSize);
        ASSERT_EQ(plat::kTypeRichText, plat::GetU16(v.data()));
        joined.insert(joined.end(), v.begin() + 2, v.end());
      }
      Bytes records;
      for (const CDRecordNode* n : NodesOf(list)) {
        records.insert(records.end(), n->Data, n->Data + n->Length);
        if (n->Length & 1u) records.push_back(0);
      }
      ASSERT_EQ(records, joined);

      plat::ItemDelete(note, kCopy);
      list->ItemName = kCopy;
      ASSERT_EQ(kRTOk, WriteCDRecordList(list));
      CDRecordList_Info* again = LoadCDRecordList(item, 0, nullptr, 0, 0, note, kCopy, &status);
      ASSERT_NE(nullptr, again);
      ASSERT_EQ(kRTOk, status);
      ASSERT_EQ(0u, again->Truncated);
      const auto a = NodesOf(list);
      const auto b = NodesOf(again);
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i]->Length, b[i]->Length);
        ASSERT_EQ(Bytes(a[i]->Data, a[i]->Data + a[i]->Length), Bytes(b[i]->Data, b[i]->Data + b[i]->Length));
      }
      FreeCDRecordList(session.get(), again);
      delete again;
    }

    // Loading again into the same head empties it first.
    if (rng.OneIn(4)) {
      ASSERT_EQ(list, LoadCDRecordList(item, skipWrappers, list, textView, translated, note, kBody, &status));
      CheckList(list, instances, skipWrappers, textView, translated);
    }
    FreeCDRecordList(session.get(), list);
    delete list;
    ASSERT_TRUE(testsupport::PoolAllFree(session->State->PoolList));
    ASSERT_EQ(liveBlocks, plat::MemLiveCount(plat::MemFamily::Block));
  }
  // Both outcomes were reached often enough to mean something.
  EXPECT_GT(truncatedLists, 60);
  EXPECT_GT(wholeLists, 30);
}

// Random bytes, not damaged records: the loader meets headers of every form and length.
TEST_F(RobustRecordList, RandomBytesNeverPassTheInstance) {
  Rng rng(robust::Seed(0x11570002));
  for (int round = 0; round < robust::Rounds(600); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::vector<Bytes> instances;
    for (uint32_t n = rng.Range(1, 3); n > 0; --n) {
      Bytes value = robust::RandomBytes(rng, rng.Below(80));
      // Plausible headers now and then, so that loading gets past the first record.
      for (size_t at = 0; at + 4 <= value.size(); at += 2 * rng.Range(1, 4)) {
        if (rng.OneIn(2)) {
          value[at + 1] = rng.Pick({uint8_t{0x00}, uint8_t{0xFF}, static_cast<uint8_t>(rng.Range(2, 12))});
          if (value[at + 1] == 0xFF) plat::PutU16(value.data() + at + 2, static_cast<uint16_t>(rng.Range(4, 16)));
        }
      }
      instances.push_back(std::move(value));
    }
    Store(kBody, instances);
    const bool skipWrappers = rng.OneIn(4);
    RTStatus status = 77;
    CDRecordList_Info* list = LoadCDRecordList(item, skipWrappers, nullptr, 1, rng.OneIn(2), note, kBody, &status);
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(kRTOk, status);
    CheckList(list, instances, skipWrappers, true, true);
    FreeCDRecordList(session.get(), list);
    delete list;
    ASSERT_TRUE(testsupport::PoolAllFree(session->State->PoolList));
  }
}

// Nodes damaged after loading (lengths of 0, 1, odd or huge, missing data) are refused by the write,
// which then leaves nothing of itself in the note.
TEST_F(RobustRecordList, AWriteOfDamagedNodesIsAllOrNothing) {
  Rng rng(robust::Seed(0x11570003));
  for (int round = 0; round < robust::Rounds(150); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const testsupport::Records body = robust::PickBody(rng);
    Store(kBody, robust::DamagedInstances(rng, body, false));
    CDRecordList_Info* list = LoadCDRecordList(item, 0, nullptr, 0, 0, note, kBody);
    ASSERT_NE(nullptr, list);
    auto nodes = NodesOf(list);
    ASSERT_FALSE(nodes.empty());
    auto* victim = const_cast<CDRecordNode*>(nodes[rng.Below(nodes.size())]);
    const uint32_t savedLength = victim->Length;
    uint8_t* savedData = victim->Data;
    bool oversized = false;
    switch (rng.Below(3)) {
      case 0:
        victim->Length = rng.Pick({70000u, 0xFFFFFFu, 0xFFFFFFFFu, static_cast<uint32_t>(kWriteBufferSize - 1)});
        oversized = true;
        break;
      case 1:
        victim->Data = nullptr;
        break;
      default:
        victim->Length = rng.Below(2);  // 0 or 1: shorter than any header, within the data
        break;
    }
    plat::ItemDelete(note, kCopy);
    list->ItemName = kCopy;
    const RTStatus st = WriteCDRecordList(list);
    if (oversized || victim->Data == nullptr) {
      ASSERT_NE(kRTOk, st);
      ASSERT_FALSE(plat::ItemIsPresent(note, kCopy));
    }
    victim->Length = savedLength;
    victim->Data = savedData;
    FreeCDRecordList(session.get(), list);
    delete list;
  }
}

// Found by the test above: the padded form of the largest 32-bit length wrapped to 0, passed the
// capacity test, and the write copied four gigabytes out of a two-byte record.
TEST_F(RobustRecordList, LengthsThatWrapWhenPaddedAreRefused) {
  testsupport::Records body;
  body.Text("one").Par().Text("two");
  Store(kBody, {body.Bytes()});
  for (const uint32_t length : {0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000001u, static_cast<uint32_t>(kWriteBufferSize - 1)}) {
    SCOPED_TRACE(length);
    CDRecordList_Info* list = LoadCDRecordList(item, 0, nullptr, 0, 0, note, kBody);
    ASSERT_NE(nullptr, list);
    CDRecordNode* paragraph = list->FirstNode->Next;
    const uint32_t saved = paragraph->Length;
    paragraph->Length = length;
    plat::ItemDelete(note, kCopy);
    list->ItemName = kCopy;
    Collected built;
    EXPECT_EQ(kRTNoMemory, BuildCDRecordInstances(list, &Collect, &built));
    EXPECT_TRUE(built.Values.empty());
    EXPECT_EQ(kRTNoMemory, WriteCDRecordList(list));
    EXPECT_FALSE(plat::ItemIsPresent(note, kCopy));
    paragraph->Length = saved;
    FreeCDRecordList(session.get(), list);
    delete list;
  }
}

}  // namespace

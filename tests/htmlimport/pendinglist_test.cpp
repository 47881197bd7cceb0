// The pending record list: where new records go (at the end, or after the insertion point, which
// advances), that the head, tail and last-appended pointers stay true through insertions and
// removals, the record forms the list builds itself, and that a failed allocation is reported.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "htmlimport/htmlimport.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "store/signatures.h"

namespace {

class PendingListTest : public ::testing::Test {
 protected:
  void SetUp() override { import_ = std::make_unique<HTMLImport_Info>(); }
  void TearDown() override {
    FreePendingList(import_.get());
    plat::ClearFaults();
  }

  // A record whose only mark is its signature word: 0x10 + n.
  RTStatus Add(uint16_t n) {
    uint8_t record[4] = {};
    plat::PutU16(record, static_cast<uint16_t>(0x10 + n));
    plat::PutU16(record + 2, 4);
    return AppendPendingRecord(record, static_cast<uint16_t>(0x10 + n), 4, import_.get());
  }
  // The list from the head, by record number (signature - 0x10), checked against the back links.
  std::vector<int> Order() const {
    std::vector<int> order;
    const CDRecordNode* last = nullptr;
    for (const CDRecordNode* node = import_->PendingHead; node != nullptr; node = node->Next) {
      EXPECT_EQ(node->Prev, last);
      order.push_back(node->Signature - 0x10);
      last = node;
    }
    EXPECT_EQ(last, import_->PendingTail);
    return order;
  }
  CDRecordNode* Node(int n) const {
    for (CDRecordNode* node = import_->PendingHead; node != nullptr; node = node->Next)
      if (node->Signature == 0x10 + n) return node;
    return nullptr;
  }

  std::unique_ptr<HTMLImport_Info> import_;
};

TEST_F(PendingListTest, FirstRecordIsHeadTailAndLastAppended) {
  ASSERT_EQ(Add(1), kRTOk);
  EXPECT_EQ(import_->PendingHead, import_->PendingTail);
  EXPECT_EQ(import_->LastAppended, import_->PendingHead);
  EXPECT_EQ(import_->InsertionPoint, nullptr);
  EXPECT_EQ(Order(), std::vector<int>({1}));
}

TEST_F(PendingListTest, InsertionsFollowTheInsertionPointAndTheTailStaysTrue) {
  struct Case {
    const char* name;
    int after;  // 0: append at the end
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"at the end", 0, {1, 2, 3, 7, 8, 9}},
      {"after the first", 1, {1, 7, 8, 9, 2, 3}},
      {"after the middle", 2, {1, 2, 7, 8, 9, 3}},
      {"after the last", 3, {1, 2, 3, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreePendingList(import_.get());
    for (uint16_t n : {1, 2, 3}) ASSERT_EQ(Add(n), kRTOk);
    import_->InsertionPoint = c.after != 0 ? Node(c.after) : nullptr;
    for (uint16_t n : {7, 8, 9}) ASSERT_EQ(Add(n), kRTOk);
    EXPECT_EQ(Order(), c.expected);
    EXPECT_EQ(import_->LastAppended, Node(9));
    EXPECT_EQ(import_->PendingTail->Next, nullptr);
    EXPECT_EQ(import_->InsertionPoint, c.after != 0 ? Node(9) : nullptr);
  }
}

TEST_F(PendingListTest, OddRecordIsPaddedAndKeepsItsLength) {
  const uint8_t record[5] = {0x85, 0xFF, 5, 0, 'x'};
  ASSERT_EQ(AppendPendingRecord(record, kSigTextRun, 5, import_.get()), kRTOk);
  const CDRecordNode* node = import_->PendingTail;
  EXPECT_EQ(node->Length, 5u);
  EXPECT_EQ(node->Flags, kNodeInArena);  // its memory goes with the context's arena
  EXPECT_EQ(node->Data[4], 'x');
  EXPECT_EQ(node->Data[5], 0);  // the pad byte is there and zero
}

TEST_F(PendingListTest, TextRecordsTakeTheTemplateOrTheDefaultFont) {
  ASSERT_EQ(AppendPendingText("abc", 3, nullptr, import_.get()), kRTOk);
  const CDRecordNode* plain = import_->PendingTail;
  EXPECT_EQ(plain->Signature, kSigTextRun);
  EXPECT_EQ(plain->Length, 11u);
  EXPECT_EQ(plain->Sequence, 1);
  EXPECT_EQ(plat::GetU16(plain->Data), kSigTextRun);
  EXPECT_EQ(plat::GetU16(plain->Data + 2), 11);
  EXPECT_EQ(std::vector<uint8_t>(plain->Data + 4, plain->Data + 8), std::vector<uint8_t>({1, 0, 0, 12}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain->Data) + 8, 3), "abc");
  EXPECT_EQ(import_->ParagraphBytes, 23u);

  import_->RightToLeft = 1;
  const uint8_t font[8] = {0, 0, 0, 0, 4, 1, 2, 14};
  ASSERT_EQ(AppendPendingText("", 0, font, import_.get()), kRTOk);
  const CDRecordNode* bidi = import_->PendingTail;
  EXPECT_EQ(bidi->Signature, kSigBidiTextRun);
  EXPECT_EQ(bidi->Length, 8u);
  EXPECT_EQ(plat::GetU16(bidi->Data), kSigBidiTextRun);
  EXPECT_EQ(std::vector<uint8_t>(bidi->Data + 4, bidi->Data + 8), std::vector<uint8_t>({4, 1, 2, 14}));
}

TEST_F(PendingListTest, BeginAndEndBracketTheirConstruct) {
  ASSERT_EQ(AppendPendingBegin(0x0099, 1, import_.get()), kRTOk);
  ASSERT_EQ(AppendPendingEnd(kSigTextRun, 0, import_.get()), kRTOk);
  const CDRecordNode* begin = import_->PendingHead;
  const CDRecordNode* end = import_->PendingTail;
  EXPECT_EQ(std::vector<uint8_t>(begin->Data, begin->Data + 6), std::vector<uint8_t>({0xDD, 6, 1, 0, 0x99, 0}));
  EXPECT_EQ(begin->Signature, kSigBegin);
  EXPECT_EQ(std::vector<uint8_t>(end->Data, end->Data + 6), std::vector<uint8_t>({0xDE, 6, 0, 0, 0x85, 0xFF}));
  EXPECT_EQ(end->Signature, kSigEnd);
}

TEST_F(PendingListTest, FailedAllocationIsReportedAndLinksNothing) {
  ASSERT_EQ(Add(1), kRTOk);
  plat::FailAlways(plat::FaultPoint::HeapAllocate);
  EXPECT_EQ(Add(2), kRTNoMemory);
  // A text record that cannot be made is a failure, never a silent success.
  EXPECT_EQ(AppendPendingText("abc", 3, nullptr, import_.get()), kRTNoMemory);
  EXPECT_EQ(MakeTextRecord("abc", 3, nullptr, false), nullptr);
  plat::ClearFaults();
  EXPECT_EQ(Order(), std::vector<int>({1}));
}

TEST_F(PendingListTest, RemovalKeepsEveryPointerValid) {
  for (uint16_t n : {1, 2, 3, 4}) ASSERT_EQ(Add(n), kRTOk);
  import_->InsertionPoint = Node(2);
  import_->LastAppended = Node(2);
  EXPECT_EQ(DeletePendingNode(import_.get(), Node(2)), Node(3));
  EXPECT_EQ(import_->InsertionPoint, Node(1));
  EXPECT_EQ(import_->LastAppended, Node(1));
  EXPECT_EQ(DeletePendingNode(import_.get(), Node(4)), nullptr);
  EXPECT_EQ(import_->PendingTail, Node(3));
  EXPECT_EQ(DeletePendingNode(import_.get(), Node(1)), Node(3));
  EXPECT_EQ(import_->PendingHead, Node(3));
  EXPECT_EQ(import_->InsertionPoint, nullptr);
  EXPECT_EQ(Order(), std::vector<int>({3}));
  // The removed head was the insertion point: records go on where it stood, ahead of the new head.
  ASSERT_EQ(Add(5), kRTOk);
  ASSERT_EQ(Add(6), kRTOk);
  EXPECT_EQ(Order(), std::vector<int>({5, 6, 3}));
  EXPECT_EQ(import_->PendingHead, Node(5));
  EXPECT_EQ(import_->PendingTail, Node(3));
  EXPECT_EQ(import_->InsertionPoint, Node(6));
  // With the insertion point cleared, records go to the end.
  import_->InsertionPoint = nullptr;
  ASSERT_EQ(Add(7), kRTOk);
  EXPECT_EQ(Order(), std::vector<int>({5, 6, 3, 7}));
}

// A head removed while it was not the insertion point leaves the end as the place for records.
TEST_F(PendingListTest, RemovingAHeadThatWasNoInsertionPointKeepsTheEnd) {
  for (uint16_t n : {1, 2}) ASSERT_EQ(Add(n), kRTOk);
  EXPECT_EQ(DeletePendingNode(import_.get(), Node(1)), Node(2));
  ASSERT_EQ(Add(3), kRTOk);
  EXPECT_EQ(Order(), std::vector<int>({2, 3}));
}

TEST_F(PendingListTest, RecordToListBecomesItsLastNode) {
  CDRecordList_Info list;
  const uint8_t record[3] = {0x81, 3, 9};
  ASSERT_EQ(AppendRecordToList(record, 0x81, 3, &list), kRTOk);
  ASSERT_EQ(AppendRecordToList(record, 0x82, 3, &list), kRTOk);
  ASSERT_NE(list.FirstNode, nullptr);
  EXPECT_EQ(list.FirstNode->Signature, 0x81);
  EXPECT_EQ(list.LastNode->Signature, 0x82);
  EXPECT_EQ(list.LastNode->Prev, list.FirstNode);
  EXPECT_EQ(list.LastNode->Data[3], 0);
  FreeCDRecordNode(list.LastNode);
  FreeCDRecordNode(list.FirstNode);
}

// The replay hands every record over in list order, numbered from 1, with its bytes whole, also those
// put in the middle after later ones were made; the arena's blocks go back while it runs, a refusal
// stops nothing and is the result, and the list is empty after it.
TEST_F(PendingListTest, TheReplayHandsEveryRecordOverAndGivesTheBlocksBackAsItGoes) {
  struct Seen {
    std::vector<uint32_t> numbers;
    std::vector<uint32_t> sequences;
    std::vector<uint32_t> blocks;
    const HTMLImport_Info* import;
    size_t refuse;
  };
  constexpr uint32_t kRecords = 20000;
  constexpr uint32_t kSize = 200;
  // The record n: its number in the first four bytes, then n's low byte throughout.
  const auto add = [&](uint32_t n) {
    std::vector<uint8_t> record(kSize, static_cast<uint8_t>(n));
    plat::PutU32(record.data(), n);
    return AppendPendingRecord(record.data(), 0x81, kSize, import_.get());
  };
  for (uint32_t n = 1; n <= kRecords / 2; ++n) ASSERT_EQ(add(n), kRTOk);
  // The second half goes in after the first record: the list order is not the order of the memory.
  import_->InsertionPoint = import_->PendingHead;
  for (uint32_t n = kRecords / 2 + 1; n <= kRecords; ++n) ASSERT_EQ(add(n), kRTOk);
  const uint32_t blocksBefore = import_->PendingArena.BlockCount;
  ASSERT_GE(blocksBefore, 4u);

  Seen seen{{}, {}, {}, import_.get(), 5};
  const RTStatus st = ReplayPendingList(
      import_.get(),
      [](const CDRecordNode* node, void* context) {
        auto* seen = static_cast<Seen*>(context);
        const uint32_t n = plat::GetU32(node->Data);
        for (uint32_t i = 4; i < kSize; ++i)
          if (node->Data[i] != static_cast<uint8_t>(n)) ADD_FAILURE() << "record " << n << " byte " << i;
        seen->numbers.push_back(n);
        seen->sequences.push_back(node->Sequence);
        seen->blocks.push_back(seen->import->PendingArena.BlockCount);
        return seen->numbers.size() == seen->refuse ? kRTNoMemory : kRTOk;
      },
      &seen);
  EXPECT_EQ(st, kRTNoMemory);
  std::vector<uint32_t> expected{1};
  for (uint32_t n = kRecords / 2 + 1; n <= kRecords; ++n) expected.push_back(n);
  for (uint32_t n = 2; n <= kRecords / 2; ++n) expected.push_back(n);
  EXPECT_EQ(seen.numbers, expected);
  for (size_t i = 0; i < seen.sequences.size(); ++i) ASSERT_EQ(seen.sequences[i], i + 1);
  // Half way through, blocks of the second half have gone back.
  EXPECT_LT(seen.blocks[kRecords * 3 / 4], blocksBefore);
  EXPECT_EQ(import_->PendingHead, nullptr);
  EXPECT_EQ(import_->PendingTail, nullptr);
  EXPECT_EQ(import_->LastAppended, nullptr);
  EXPECT_EQ(import_->InsertionPoint, nullptr);
  EXPECT_EQ(import_->PendingArena.BlockCount, 0u);
  // The list serves again.
  ASSERT_EQ(Add(1), kRTOk);
  EXPECT_EQ(Order(), std::vector<int>({1}));
}

// A record made on the heap among those of the arena is handed over and freed the same way.
TEST_F(PendingListTest, TheReplayFreesRecordsOfTheHeapToo) {
  ASSERT_EQ(Add(1), kRTOk);
  CDRecordNode* text = MakeTextRecord("abc", 3, nullptr, false);
  ASSERT_NE(text, nullptr);
  import_->PendingTail->InsertAfter(text);
  import_->PendingTail = text;
  ASSERT_EQ(Add(2), kRTOk);
  std::vector<uint16_t> signatures;
  EXPECT_EQ(ReplayPendingList(
                import_.get(),
                [](const CDRecordNode* node, void* context) {
                  static_cast<std::vector<uint16_t>*>(context)->push_back(node->Signature);
                  return kRTOk;
                },
                &signatures),
            kRTOk);
  EXPECT_EQ(signatures, std::vector<uint16_t>({0x11, kSigTextRun, 0x12}));
  EXPECT_EQ(import_->PendingHead, nullptr);
}

// A replay that throws leaves the list with exactly the records not yet handed over, whole, and the
// list frees as ever.
TEST_F(PendingListTest, AReplayThatThrowsLeavesTheRestOfTheList) {
  for (uint16_t n = 1; n <= 6; ++n) ASSERT_EQ(Add(n), kRTOk);
  CDRecordNode* text = MakeTextRecord("abc", 3, nullptr, false);
  ASSERT_NE(text, nullptr);
  Node(2)->InsertAfter(text);
  int handed = 0;
  EXPECT_THROW(ReplayPendingList(
                   import_.get(),
                   [](const CDRecordNode*, void* context) {
                     if (++*static_cast<int*>(context) == 4) throw std::bad_alloc();
                     return kRTOk;
                   },
                   &handed),
               std::bad_alloc);
  EXPECT_EQ(handed, 4);
  EXPECT_EQ(Order(), std::vector<int>({4, 5, 6}));
  EXPECT_EQ(import_->PendingHead->Prev, nullptr);
}

}  // namespace

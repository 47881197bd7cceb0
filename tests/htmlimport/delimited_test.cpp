// Delimited marking on small record lists: the text records in, the records after the rewrite out,
// written as T(text) for a text record, B and E for the pass-through begin and end records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "htmlimport/delimited.h"
#include "htmlimport/htmlimport.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/memory.h"
#include "store/recordlist.h"

namespace {

// A record list built node by node, each node owning its record; freed with the list.
class RecordList {
 public:
  RecordList() = default;
  ~RecordList() {
    for (CDRecordNode* n = list_.FirstNode; n != nullptr;) {
      // Next is read before the node is freed, since the loop could not step on from a freed node.
      CDRecordNode* next = n->Next;
      FreeCDRecordNode(n);
      n = next;
    }
  }
  RecordList& Text(std::string_view text) { return Add(kSigTextRun, text); }
  RecordList& Begin() { return Add(kSigHTMLBegin, {}); }
  RecordList& End() { return Add(kSigHTMLEnd, {}); }
  CDRecordList_Info* List() { return &list_; }

  // The records in order; every record's length word is checked against its node.
  std::string Describe() const {
    std::string out;
    const CDRecordNode* previous = nullptr;
    for (const CDRecordNode* n = list_.FirstNode; n != nullptr; previous = n, n = n->Next) {
      // Prev is compared with the node just passed, null for the first one, so a rewrite that
      // links a new node in one direction only fails here. The check of LastNode after the loop
      // catches a tail left behind, and expects null for an empty list.
      EXPECT_EQ(n->Prev, previous);
      EXPECT_EQ(plat::GetU16(n->Data + 2), n->Length);
      EXPECT_EQ(plat::GetU16(n->Data), n->Signature);
      if (!out.empty()) out += " ";
      if (n->Signature == kSigHTMLBegin) out += "B";
      if (n->Signature == kSigHTMLEnd) out += "E";
      if (n->Signature == kSigTextRun) {
        // The text starts behind the 8 header bytes; a length under 8 would wrap, as the
        // subtraction is unsigned.
        out += "T(" + std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8) + ")";
      }
    }
    EXPECT_EQ(list_.LastNode, previous);
    return out;
  }

 private:
  // Lays out 8 header bytes and then the text: signature at 0, length at 2, face at 4, points at
  // 7. "{{x}}" gives length 13. Signature and length are stored in the bytes and again in the
  // node, and both must agree for Describe to pass. Begin and End records are the bare 8 bytes.
  RecordList& Add(CDRecordSignature signature, std::string_view text) {
    const uint32_t length = static_cast<uint32_t>(8 + text.size());
    auto* node = NewCDRecordNode();
    node->Data = static_cast<uint8_t*>(plat::HeapAllocate(PaddedRecordLength(length)));
    std::memset(node->Data, 0, PaddedRecordLength(length));
    plat::PutU16(node->Data, signature);
    plat::PutU16(node->Data + 2, static_cast<uint16_t>(length));
    node->Data[4] = 1;   // face
    node->Data[7] = 10;  // points
    if (!text.empty()) std::memcpy(node->Data + 8, text.data(), text.size());
    node->Signature = signature;
    node->Length = length;
    node->Flags = kNodeOwnsData;
    if (list_.LastNode == nullptr) {
      list_.FirstNode = node;
    } else {
      list_.LastNode->InsertAfter(node);
    }
    // Both branches end here, so the next Add appends behind this node.
    list_.LastNode = node;
    return *this;
  }
  CDRecordList_Info list_;
};

class MarkingTest : public ::testing::Test {
 protected:
  // The import holds bare pointers into start_ and end_, so these strings are members and must not
  // be changed or destroyed while a test still marks records.
  void SetUp() override {
    import_ = std::make_unique<HTMLImport_Info>();
    start_ = "{{";
    end_ = "}}";
    import_->PassthruStart = start_.data();
    import_->PassthruEnd = end_.data();
  }
  // A fault still armed when a test ends early would otherwise fail an allocation in a later test.
  void TearDown() override { plat::ClearFaults(); }
  // Expects success; tests of a failing status call MarkImportDelimitedHTML themselves.
  std::string Mark(RecordList& records) {
    EXPECT_EQ(MarkImportDelimitedHTML(records.List(), import_.get()), kRTOk);
    return records.Describe();
  }
  std::unique_ptr<HTMLImport_Info> import_;
  std::string start_, end_;
};

TEST_F(MarkingTest, RunsBecomeLiteralText) {
  struct Case {
    std::vector<std::string> texts;
    const char* marked;
  };
  // Inside a run the delimiters become [ and ], and the characters &, <, > and " become entities
  // while ' stays. In these cases the empty comment follows [ unless the run's first character is
  // <, even when that character stands in the next record. Text outside a run keeps its & and <
  // unescaped.
  const Case cases[] = {
      {{"a {{<b>x</b>}} c"}, "T(a [&lt;b&gt;x&lt;/b&gt;] c)"},
      {{"{{x}}"}, "T([<!-- -->x])"},
      {{"{{}}"}, "T([<!-- -->])"},
      {{"{{\"&'}} and {{<}}"}, "T([<!-- -->&quot;&amp;'] and [&lt;])"},
      {{"{{a {{ b}} c"}, "T([<!-- -->a {{ b] c)"},  // a start inside a run is literal text
      {{"a {{x", "y & z", "}} b"}, "T(a [<!-- -->x) T(y &amp; z) T(] b)"},  // a run over three records
      {{"{{", "<i>}}"}, "T([) T(&lt;i&gt;])"},
      {{"plain & <b>"}, "T(plain & <b>)"},
      {{"x{"}, "T(x{)"},  // shorter than the delimiter: not read
      {{"a }} b {{ c"}, "T(a }} b [<!-- --> c)"},  // an open run at the end stays open
  };
  for (const Case& c : cases) {
    RecordList records;
    for (const std::string& text : c.texts) records.Text(text);
    EXPECT_EQ(Mark(records), c.marked) << c.texts[0];
  }
}

TEST_F(MarkingTest, UnchangedRecordsKeepTheirData) {
  RecordList records;
  records.Text("no delimiter here").Text("{{x}}");
  const uint8_t* before = records.List()->FirstNode->Data;
  const uint8_t* changed = records.List()->LastNode->Data;
  // An extra flag on the record without a run shows that marking leaves its flags alone as well as
  // its data.
  records.List()->FirstNode->Flags |= kNodeTouched;
  Mark(records);
  EXPECT_EQ(records.List()->FirstNode->Data, before);
  EXPECT_EQ(records.List()->FirstNode->Flags, kNodeOwnsData | kNodeTouched);
  // The old address is only compared, not read, because the rewrite may have freed that block.
  EXPECT_NE(records.List()->LastNode->Data, changed);
  EXPECT_EQ(records.List()->LastNode->Flags, kNodeOwnsData);
}

TEST_F(MarkingTest, RunsInsidePassThroughHTMLLeaveIt) {
  RecordList records;
  // The list goes in as B T E T B T T. A record with a run gets an E before it and a B after it,
  // so its plain words p and q leave the pass-through HTML too. The run over two records gets one
  // such pair around both, and {{y}}, already outside, gets none.
  records.Begin().Text("p {{x}} q").End().Text("{{y}}").Begin().Text("r {{z").Text("}}");
  EXPECT_EQ(Mark(records), "B E T(p [<!-- -->x] q) B E T([<!-- -->y]) B E T(r [<!-- -->z) T(]) B");
}

TEST_F(MarkingTest, DelimitersAreFoundOnlyAtWholeCharacters) {
  // 14 7B 7B is one Unicode-group character whose two trailing bytes read "{{".
  RecordList records;
  // The literal is cut before b because \x would take that letter as a further hex digit. In the
  // second record the 7D 7D behind 14 must not close the run; the real }} does.
  records.Text("a\x14\x7B\x7B" "b").Text("{{\x14\x7D\x7D}}");
  EXPECT_EQ(Mark(records), "T(a\x14\x7B\x7B" "b) T([<!-- -->\x14\x7D\x7D])");
}

TEST_F(MarkingTest, ARewriteLongerThanARecordIsSplit) {
  RecordList records;
  // Each < grows to four bytes, so the text becomes 120002 bytes, more than a 16-bit length word
  // can hold. The two pieces stand together between a single E and B.
  records.Begin().Text("{{" + std::string(30000, '<') + "}}").End();
  ASSERT_EQ(MarkImportDelimitedHTML(records.List(), import_.get()), kRTOk);
  std::string text;
  std::vector<std::string> kinds;
  for (const CDRecordNode* n = records.List()->FirstNode; n != nullptr; n = n->Next) {
    EXPECT_LE(n->Length, kWriteBufferSize);
    EXPECT_EQ(plat::GetU16(n->Data + 2), n->Length);
    if (n->Signature == kSigTextRun) {
      EXPECT_EQ(n->Data[7], 10);  // the font of the record it came from
      text.append(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
      kinds.push_back("T");
    } else {
      kinds.push_back(n->Signature == kSigHTMLBegin ? "B" : "E");
    }
  }
  std::string expected = "[";
  for (int i = 0; i < 30000; ++i) expected += "&lt;";
  expected += "]";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(kinds, (std::vector<std::string>{"B", "E", "T", "T", "B", "E"}));
}

TEST_F(MarkingTest, NoDelimitersNothingToDo) {
  RecordList records;
  records.Text("{{x}}");
  // One missing delimiter is enough to leave the text alone, though the start is still set.
  import_->PassthruEnd = nullptr;
  EXPECT_EQ(Mark(records), "T({{x}})");
  EXPECT_EQ(MarkImportDelimitedHTML(nullptr, import_.get()), kRTOk);
}

TEST_F(MarkingTest, NoMemoryLeavesTheRecordAsItWas) {
  // Each round makes the nth allocation fail, until a call finishes with the fault still pending,
  // which means it needed fewer than n.
  for (unsigned n = 1;; ++n) {
    RecordList records;
    records.Begin().Text("a {{x}} b");
    // Armed only after the records are built, as Add allocates through the same fault point.
    plat::FailNth(plat::FaultPoint::HeapAllocate, n);
    const RTStatus status = MarkImportDelimitedHTML(records.List(), import_.get());
    // Must be read before ClearFaults, which disarms the fault.
    const bool failed = !plat::FaultPending(plat::FaultPoint::HeapAllocate);
    plat::ClearFaults();
    if (!failed) {
      EXPECT_EQ(status, kRTOk);
      EXPECT_EQ(records.Describe(), "B E T(a [<!-- -->x] b) B");
      break;
    }
    EXPECT_EQ(status, kRTNoMemory);
    // No E or B may remain from a half-done rewrite, whichever allocation failed.
    EXPECT_EQ(records.Describe(), "B T(a {{x}} b)");
  }
}

}  // namespace

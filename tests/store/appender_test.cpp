/*
 * Feeds rich text records to the appender one at a time and checks what comes out: the nodes on
 * the item's output list, the status of each call, messages, and the stream's own state. A fixture
 * builds a session, an item and an output stream, and table-driven tests tear it down and rebuild
 * it for each case, because open tables, current ids and the last appended signature carry over
 * from record to record. Later tests cover the emitters, the replay of pending records,
 * attachments made from memory, and a document committed to a note and loaded again. Expected
 * records come from the Records builder, so most checks compare whole byte sequences.
 */
#include "store/appender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "store/altercontext.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/settings.h"
#include "store/outputstream.h"
#include "store/pool.h"
#include "store/recordlist.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::FontId;
using testsupport::Records;
using Bytes = std::vector<uint8_t>;

constexpr const char* kBody = "Body";

// Append passes the result as the signature argument, so it agrees with the bytes of the record.
// The length read along with it is dropped, as callers take the size from the vector.
CDRecordSignature SignatureOf(const Bytes& record) {
  uint32_t length = 0;
  CDRecordSignature signature = 0;
  ReadCDRecordHeader(record.data(), record.size(), &length, &signature);
  return signature;
}

// One record as a node holds it: signature and bytes.
struct NodeImage {
  CDRecordSignature Signature;
  Bytes Data;
  // Lets whole node lists be compared in one EXPECT_EQ; both the signature and every data byte
  // must agree.
  bool operator==(const NodeImage&) const = default;
};

// The test framework finds this operator when a comparison fails and prints the record as hex.
// Each byte is cast to int because a uint8_t would be written as a character, and the stream is
// set back to decimal for whatever is printed after it.
std::ostream& operator<<(std::ostream& os, const NodeImage& n) {
  os << std::hex << "{" << n.Signature << ":";
  for (uint8_t b : n.Data) os << " " << static_cast<int>(b);
  return os << "}" << std::dec;
}

// Builds the expected side of a comparison with NodeImages(). Here the signature is read from the
// bytes, while NodeImages() takes the one stored in the node, so a match also shows that a node's
// signature agrees with its data.
std::vector<NodeImage> ImagesOf(const Records& records) {
  std::vector<NodeImage> images;
  for (size_t i = 0; i < records.Count(); ++i) {
    const Bytes r = records.RecordBytes(i);
    images.push_back({SignatureOf(r), r});
  }
  return images;
}

// Makes a hotspot begin with an eight-byte body whose first two bytes are the type, low byte
// first: type 22 becomes 0x16, 0x00. The other six bytes stay zero.
Bytes HotspotBegin(uint16_t signature, uint16_t type) {
  Records r;
  r.Word(signature, {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), 0, 0, 0, 0, 0, 0});
  return r.RecordBytes(0);
}

// Owns the session and the context; the item belongs to the session, and the stream is the writer
// inside the context. Tests with several cases call TearDown and SetUp themselves between cases,
// so both must work more than once within one test.
class AppenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    // Held by a raw pointer because deleting the session deletes the item too.
    item = new TavloRTItem(session.get());
    context = std::make_unique<AlterContext_Info>();
    context->session = session.get();
    stream = &context->writer;
    stream->Session = session.get();
    stream->Item = item;
    // Without an open segment the stream would skip its segment writes, and the tests that count
    // segment bytes would have nothing to measure.
    ASSERT_EQ(kRTOk, OpenOutputSegment(stream));
    // A global that outlives the stream. Left at a paragraph's signature by an earlier case, it
    // would keep the next table begin from putting its paragraph into the segment.
    LastAppendedSignature = 0;
  }
  void TearDown() override {
    // The context goes first because its stream still points to the session and the item.
    context.reset();
    session.reset();  // deletes the item and its output list
    testsupport::ResetPlatform();
  }

  // Hands the status back instead of asserting on it, so that tests can expect refusals as well as
  // successes.
  RTStatus Append(const Bytes& record) {
    return AppendCDRecord(record.data(), SignatureOf(record), static_cast<uint32_t>(record.size()), stream);
  }
  // Goes on after a refused record, so there is one status per record and a case can show what
  // state a refusal leaves behind.
  std::vector<RTStatus> AppendAll(const Records& records) {
    std::vector<RTStatus> statuses;
    for (size_t i = 0; i < records.Count(); ++i) statuses.push_back(Append(records.RecordBytes(i)));
    return statuses;
  }
  CDRecordList_Info* Output() const { return item->State->OutputList; }
  // Walks the list as the program does: a null node asks for the first record, and a null answer
  // ends the walk. The pointers belong to the list and last only as long as it does.
  std::vector<CDRecordNode*> Nodes() const {
    std::vector<CDRecordNode*> nodes;
    for (CDRecordNode* n = NextCDRecord(Output(), nullptr); n != nullptr; n = NextCDRecord(Output(), n))
      nodes.push_back(n);
    return nodes;
  }
  // Copies Length bytes from each node, so the padding byte behind an odd record is not part of
  // the comparison.
  std::vector<NodeImage> NodeImages() const {
    std::vector<NodeImage> images;
    for (const CDRecordNode* n : Nodes()) images.push_back({n->Signature, Bytes(n->Data, n->Data + n->Length)});
    return images;
  }
  // Finds the pool block that starts exactly at this address, or null when there is none. Blocks
  // stay in the list after they are freed, which lets a test ask a block whether it is free.
  PoolBlock* BlockOf(const void* data) const {
    for (PoolBlock* b = session->State->PoolList; b != nullptr; b = b->Next)
      if (b->Data == data) return b;
    return nullptr;
  }
  uint32_t SegmentUsed() const { return static_cast<uint32_t>(stream->SegmentCursor - stream->SegmentStart); }
  // Makes an entry for the session's held-back definitions. It comes from the session's pool
  // because the appender releases an entry to the pool once it is used or replaced. The length
  // argument overwrites only the length word: 400 claims far more than the 90 bytes allocated, and
  // 70 marks an entry so that it can be told from another of the same id.
  uint8_t* SavedDefinition(uint16_t id, uint16_t length = 82) {
    auto* entry = static_cast<uint8_t*>(AllocatePoolMemory(session.get(), POOL_HERE, kPABDefinitionMax, 1));
    Records r;
    r.PabDef(id);
    const Bytes def = r.RecordBytes(0);
    std::memcpy(entry, def.data(), def.size());
    plat::PutU16(entry + 2, length);
    return entry;
  }

  std::unique_ptr<LSXLsiSession> session;
  TavloRTItem* item = nullptr;
  std::unique_ptr<AlterContext_Info> context;
  OutputStream_Info* stream = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Record sequences in, nodes, statuses and messages out

// A large paragraph's begin and end marks (version 1; flags 1, begin, or 2, end).
const std::vector<uint8_t> kLargeBegin = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<uint8_t> kLargeEnd = {1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// One row of the sequence test: records that go in one by one and all that must be seen
// afterwards. Statuses holds one entry per input record, including records that are dropped
// without a node, which still report 0.
struct SequenceCase {
  const char* Name;
  Records In;
  std::vector<RTStatus> Statuses;
  // The nodes expected after the appender has renumbered, merged or dropped records, so it often
  // differs from In.
  Records Out;
  std::vector<std::string> Messages;
  // Tables still open after the last record; a refused begin or end must leave it as it was.
  uint32_t Depth;
  uint16_t AutoMergeText = 0;
  // Runs on the fresh stream and item before the first record, for switches that the other fields
  // do not cover.
  std::function<void(OutputStream_Info&, TavloRTItem&)> Setup = {};
};

// Tables nested `levels` deep, each opened with its first cell; the last one's begin alone.
Records NestedTables(int levels) {
  Records r;
  for (int i = 0; i < levels; ++i) {
    r.TableBegin();
    // The innermost table gets no cell because its begin is the record under test. Ten levels
    // therefore make 10 begins and 9 cells, 19 records in all, which is the count given to
    // Refused.
    if (i + 1 < levels) r.Cell(0, 0);
  }
  return r;
}
// Statuses of a sequence whose records go in until the last, which is refused.
std::vector<RTStatus> Refused(size_t records) {
  // Needs at least one record: with zero, the unsigned subtraction would wrap round to a huge
  // size.
  std::vector<RTStatus> out(records - 1, 0);
  out.push_back(1027);
  return out;
}

// Each case runs on a stream of its own, and the item's list must hold exactly the expected
// records. Refused records leave no node, raise one message and set the stream's error number;
// accepted ones may be rewritten on the way in.
TEST_F(AppenderTest, SequencesGiveTheirNodesStatusesAndMessages) {
  const std::string kInvalidFormat = "ORVEL: Invalid table format.  Operation failed!";
  const std::string kCellOutside = "ORVEL: Table cell outside of table.  Operation failed!";
  const std::string kLayoutInTable = "ORVEL: Layout region cannot be inside table.  Operation failed!";
  const std::string kNoCell = "ORVEL: Table must contain at least one cell. Operation failed!";
  const std::string kEndOutside = "ORVEL: Table end outside of table.  Operation failed!";
  const std::string kFileHotspot = "ORVEL: Non-nestable file hotspot.  Operation failed!";
  const Bytes layoutBegin = Records().Byte(0xB7, std::vector<uint8_t>(26, 0)).RecordBytes(0);
  const FontId bold{1, 1, 0, 10};

  // Row numbers passed in are ignored in checked mode: columns 0, 1, 0, 1 all sent with row 9 come
  // out as rows 0, 0, 1, 1, since going back to column 0 begins a row. In unchecked mode cell (3,
  // 2) stays as sent, and ten begins with two ends leave a depth of 10 - 2 = 8. A text run has 8
  // fixed bytes ahead of its characters, so 8,000 characters make 8,008 bytes.
  const std::vector<SequenceCase> cases = {
      {"a table without cells refuses its end and stays open", Records().TableBegin().TableEnd(), {0, 1027},
       Records().TableBegin(), {kNoCell}, 1},
      {"a definition between table begin and first cell", Records().TableBegin().PabDef(0), {0, 1027},
       Records().TableBegin(), {kInvalidFormat}, 1},
      {"a text run between table begin and first cell", Records().TableBegin().Text("x"), {0, 1027},
       Records().TableBegin(), {kInvalidFormat}, 1},
      {"a cell outside any table", Records().Cell(0, 0), {1027}, Records(), {kCellOutside}, 0},
      {"a layout cell outside any table is taken", Records().Cell(5, 0, true), {0}, Records().Cell(1, 0, true), {}, 0},
      {"a table end outside any table", Records().TableEnd(), {1027}, Records(), {kEndOutside}, 0},
      {"a layout region inside a table", Records().TableBegin().Cell(0, 0).Raw(layoutBegin), {0, 0, 1027},
       Records().TableBegin().Cell(0, 0), {kLayoutInTable}, 1},
      {"a layout region outside tables", Records().Raw(layoutBegin), {0}, Records().Raw(layoutBegin), {}, 0},
      {"repeated paragraph references collapse into the last id", Records().PabRef(3).PabRef(7), {0, 0},
       Records().PabRef(7), {}, 0},
      {"paragraph ids follow the last definition", Records().PabDef(5).PabDef(0).PabRef(0), {0, 0, 0},
       Records().PabDef(5).PabDef(6).PabRef(6), {}, 0},
      {"a first reference without id takes 1", Records().PabRef(0), {0}, Records().PabRef(1), {}, 0},
      {"rows are numbered from the columns",
       Records().TableBegin().Cell(9, 0).Cell(9, 1).Cell(9, 0).Cell(9, 1).TableEnd(), {0, 0, 0, 0, 0, 0},
       Records().TableBegin().Cell(0, 0).Cell(0, 1).Cell(1, 0).Cell(1, 1).TableEnd(), {}, 0},
      {"layout tables nest and close", Records().TableBegin(0, true).Cell(0, 0, true).TableBegin().Cell(0, 0)
                                           .TableEnd().TableEnd(true),
       {0, 0, 0, 0, 0, 0},
       Records().TableBegin(0, true).Cell(0, 0, true).TableBegin().Cell(0, 0).TableEnd().TableEnd(true), {}, 0},
      {"a file hotspot inside a layout file hotspot",
       Records().Raw(HotspotBegin(0xFFAD, 4)).Raw(HotspotBegin(0xFFA9, 4)), {0, 1027},
       Records().Raw(HotspotBegin(0xFFAD, 4)), {kFileHotspot}, 0},
      {"a layout file hotspot inside a file hotspot",
       Records().Raw(HotspotBegin(0xFFA9, 4)).Raw(HotspotBegin(0xFFAD, 4)), {0, 0},
       Records().Raw(HotspotBegin(0xFFA9, 4)).Raw(HotspotBegin(0xFFAD, 4)), {}, 0},
      {"two layout file hotspots", Records().Raw(HotspotBegin(0xFFAD, 4)).Raw(HotspotBegin(0xFFAD, 4)), {0, 1027},
       Records().Raw(HotspotBegin(0xFFAD, 4)), {kFileHotspot}, 0},
      {"a hotspot end closes the file hotspot",
       Records().Raw(HotspotBegin(0xFFA9, 4)).Byte(0xAA).Raw(HotspotBegin(0xFFA9, 4)), {0, 0, 0},
       Records().Raw(HotspotBegin(0xFFA9, 4)).Byte(0xAA).Raw(HotspotBegin(0xFFA9, 4)), {}, 0},
      {"empty text runs in a row keep the first", Records().Text("").Text("").Text(""), {0, 0, 0}, Records().Text(""),
       {}, 0},
      {"an empty run after text keeps its node", Records().Text("a").Text(""), {0, 0}, Records().Text("a").Text(""),
       {}, 0},
      {"merging joins runs of one font", Records().Text("Hello ").Text("world"), {0, 0}, Records().Text("Hello world"),
       {}, 0, 1},
      {"merging off keeps every run", Records().Text("Hello ").Text("world"), {0, 0},
       Records().Text("Hello ").Text("world"), {}, 0, 0},
      {"merging keeps runs of two fonts apart", Records().Text("a").Text("b", bold).Text("c", bold), {0, 0, 0},
       Records().Text("a").Text("bc", bold), {}, 0, 1},
      {"merging absorbs an empty run", Records().Text("a").Text("").Text("b"), {0, 0, 0}, Records().Text("ab"), {}, 0,
       1},
      {"an absorbed empty run does not carry another font in",
       Records().Text("a").Text("").Text("b", bold), {0, 0, 0}, Records().Text("a").Text("b", bold), {}, 0, 1},
      {"a run behind a text effect is not joined to",
       Records().Text("a").Word(0xFFC3, {1, 0, 0, 0}).Text("b").Text("c"), {0, 0, 0, 0},
       Records().Text("a").Word(0xFFC3, {1, 0, 0, 0}).Text("b").Text("c"), {}, 0, 1},
      // 8,008 + 8,292 bytes make 16,300: kept apart; 8,008 + 8,291 are joined.
      {"merging stops at 16,300 bytes", Records().Text(std::string(8000, 'x')).Text(std::string(8284, 'y')),
       {0, 0}, Records().Text(std::string(8000, 'x')).Text(std::string(8284, 'y')), {}, 0, 1},
      {"merging up to 16,299 bytes", Records().Text(std::string(8000, 'x')).Text(std::string(8283, 'y')), {0, 0},
       Records().Text(std::string(8000, 'x') + std::string(8283, 'y')), {}, 0, 1},
      {"0xFF68 records are skipped", Records().Word(0xFF68, std::vector<uint8_t>(12, 0)).Par(), {0, 0},
       Records().Par(), {}, 0},
      // The editor carries a paragraph its values cut over the cut with a paragraph record and a
      // reference between the marks: they go with the marks, else each would begin a paragraph.
      {"a large paragraph's marks take its carrying paragraph records and references with them",
       Records().PabRef(2).Word(0xFF68, kLargeBegin).Text("a").Par().PabRef(2).Text("b").Word(0xFF68, kLargeEnd)
           .Par().PabRef(1).Text("c"),
       std::vector<RTStatus>(10, 0), Records().PabRef(2).Text("a").Text("b").Par().PabRef(1).Text("c"), {}, 0},
      {"a large paragraph never ended stops at a table's cell",
       Records().TableBegin().Cell(0, 0).PabRef(1).Word(0xFF68, kLargeBegin).Text("a").Par().PabRef(1).Text("b")
           .Cell(0, 1).PabRef(1).Text("c").TableEnd().Par().PabRef(1),
       std::vector<RTStatus>(14, 0),
       Records().TableBegin().Cell(0, 0).PabRef(1).Text("a").Text("b").Cell(0, 1).PabRef(1).Text("c").TableEnd()
           .Par().PabRef(1),
       {}, 0},
      {"0xFF68 records are kept when the item keeps them", Records().Word(0xFF68, std::vector<uint8_t>(12, 0)), {0},
       Records().Word(0xFF68, std::vector<uint8_t>(12, 0)), {}, 0, 0,
       [](OutputStream_Info&, TavloRTItem& i) { i.State->SkipFF68Records = 0; }},
      {"an image resource's item drops text and paragraphs",
       Records().PabDef(1).PabRef(1).Begin(0xFF85).Word(0xFFC3, {1, 0, 0, 0}).Text("x").End(0xFF85).Begin(0x0099)
           .Graphic().End(0x0099),
       {0, 0, 0, 0, 0, 0, 0, 0, 0}, Records().Begin(0x0099).Graphic().End(0x0099), {}, 0, 0,
       [](OutputStream_Info&, TavloRTItem& i) { i.State->ImageResourceItem = 1; }},
      {"a tenth nested table is refused and the depth stays nine", NestedTables(10), Refused(19),
       NestedTables(9).Cell(0, 0), {kInvalidFormat}, 9},
      {"unchecked, a tenth nested table goes in and its end balances",
       NestedTables(10).TableEnd().TableEnd(), std::vector<RTStatus>(21, 0),
       NestedTables(10).TableEnd().TableEnd(), {}, 8, 0,
       [](OutputStream_Info& s, TavloRTItem&) { s.UncheckedMode = 1; }},
      {"unchecked mode skips the rules", Records().Cell(3, 2).TableEnd(), {0, 0}, Records().Cell(3, 2).TableEnd(), {},
       0, 0, [](OutputStream_Info& s, TavloRTItem&) { s.UncheckedMode = 1; }},
  };

  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The framework has already run SetUp once for this test, so each round first clears what is
    // there and then builds anew. Otherwise open tables and paragraph ids would leak from one case
    // into the next.
    TearDown();
    SetUp();
    item->AutoMergeText = c.AutoMergeText;
    // Comes after the merge switch is set and before any record goes in, so the case's own changes
    // hold for the whole sequence.
    if (c.Setup) c.Setup(*stream, *item);
    // Lives for one round, so it holds the messages of this case alone.
    testsupport::MessageCapture messages;
    EXPECT_EQ(c.Statuses, AppendAll(c.In));
    EXPECT_EQ(ImagesOf(c.Out), NodeImages());
    EXPECT_EQ(c.Messages, messages.Messages());
    for (int code : messages.Codes()) EXPECT_EQ(6, code);
    // The same error number is expected whichever rule was broken; the message text is what tells
    // the rules apart.
    EXPECT_EQ(c.Messages.empty() ? 0 : 20025, stream->ErrorNumber);
    EXPECT_EQ(c.Depth, stream->OutputTableDepth);
    // The property is the caller's: appending never changes it.
    EXPECT_EQ(c.AutoMergeText, item->AutoMergeText);
  }
}

TEST_F(AppenderTest, NodesAreNumberedFlaggedAndTheCallersRecordStaysUnchanged) {
  // The switch is read at each append. It is on for the first record and off for the second, so
  // only the first node may carry the mark.
  session->State->MarkAppendedRecords = 1;
  const Bytes cell = Records().Cell(7, 0, true).RecordBytes(0);
  // The appender renumbers a cell's row, and this row 7 does not survive in the output. The copy
  // shows that the change is made in the node's data and not in the caller's buffer.
  const Bytes before = cell;
  ASSERT_EQ(kRTOk, Append(Records().Par().RecordBytes(0)));
  session->State->MarkAppendedRecords = 0;
  ASSERT_EQ(kRTOk, Append(cell));
  EXPECT_EQ(before, cell);
  const auto nodes = Nodes();
  ASSERT_EQ(2u, nodes.size());
  EXPECT_EQ(1, nodes[0]->Sequence);
  EXPECT_EQ(2, nodes[1]->Sequence);
  EXPECT_EQ(kNodeInArena | kNodeMarkedAppended, nodes[0]->Flags);
  EXPECT_EQ(kNodeInArena, nodes[1]->Flags);
  // The list's last-node pointer and the back link must both follow an append, because later
  // appends start from them.
  EXPECT_EQ(nodes[1], Output()->LastNode);
  EXPECT_EQ(nodes[0], nodes[1]->Prev);
  EXPECT_EQ(0x00D0, LastAppendedSignature);

  // A list whose last-node pointer was lost is followed from its first node.
  Output()->LastNode = nullptr;
  ASSERT_EQ(kRTOk, Append(Records().Text("x").RecordBytes(0)));
  EXPECT_EQ(3, Nodes().back()->Sequence);
}

TEST_F(AppenderTest, OddRecordsGetAPaddingByteTheirLengthDoesNotCount) {
  // 8 fixed bytes and 3 characters.
  const Bytes odd = Records().Text("abc").RecordBytes(0);  // 11 bytes
  ASSERT_EQ(kRTOk, Append(odd));
  const CDRecordNode* node = Nodes().at(0);
  EXPECT_EQ(11u, node->Length);
  // Index 11 lies just past the counted length. It can be read only because the appender allocates
  // one more byte for an odd record and sets it to zero.
  EXPECT_EQ(0, node->Data[11]);
}

TEST_F(AppenderTest, BadArgumentsAreRefusedWithoutTouchingTheStream) {
  const Bytes par = Records().Par().RecordBytes(0);
  EXPECT_EQ(kRTBadArgument, AppendCDRecord(nullptr, 0x81, 2, stream));
  EXPECT_EQ(kRTBadArgument, AppendCDRecord(par.data(), 0x81, 2, nullptr));
  // The paragraph record is two bytes long, so a length of 1 cannot hold even the smallest header.
  EXPECT_EQ(kRTBadArgument, AppendCDRecord(par.data(), 0x81, 1, stream));
  // One byte over the limit. The length is checked before the record is read, so the short buffer
  // behind the pointer does not matter here.
  EXPECT_EQ(kRTBadArgument, AppendCDRecord(par.data(), 0x81, kMaxAppendRecord + 1, stream));
  // A stream with no session, item or import set has no list to append to.
  auto bare = std::make_unique<OutputStream_Info>();
  EXPECT_EQ(kRTBadArgument, AppendCDRecord(par.data(), 0x81, 2, bare.get()));
  EXPECT_TRUE(Nodes().empty());
}

TEST_F(AppenderTest, TheLargestRecordIsTaken) {
  // Together with the refusal of one byte more in the test above, this pins the limit from both
  // sides. The header is written by hand: a signature word followed by a length word.
  Bytes big(kMaxAppendRecord, 0);
  plat::PutU16(big.data(), 0xFF30);
  plat::PutU16(big.data() + 2, 0xFF7E);
  ASSERT_EQ(kRTOk, AppendCDRecord(big.data(), 0xFF30, kMaxAppendRecord, stream));
  EXPECT_EQ(kMaxAppendRecord, Nodes().at(0)->Length);
}

// ---------------------------------------------------------------------------------------------
// Import diversion

struct RecordingImport {
  std::vector<NodeImage> Taken;
  std::vector<uint32_t> Lengths;
  // Returned by each call to Take, so a test can make the import fail and see whether the appender
  // hands that status on.
  RTStatus Answer = 0;
  static RTStatus Take(const uint8_t* record, uint16_t signature, uint32_t length, HTMLImport_Info* import) {
    auto* self = reinterpret_cast<RecordingImport*>(import);
    // The bytes are copied because Append's records are temporaries that are gone by the time the
    // test compares them.
    self->Taken.push_back({signature, Bytes(record, record + length)});
    self->Lengths.push_back(length);
    return self->Answer;
  }
};

TEST_F(AppenderTest, ARunningImportTakesEveryRecordAsItIs) {
  RecordingImport import;
  stream->ImportContext = reinterpret_cast<HTMLImport_Info*>(&import);
  stream->AppendPendingRecord = &RecordingImport::Take;
  // A value no record in this test has, so any write to the global during the diversion would
  // show.
  LastAppendedSignature = 0x1234;
  testsupport::MessageCapture messages;
  // In the normal path the cell and the table end would both be refused with 1027 and the
  // reference without id would be given one. The import must receive all of them unchanged, with
  // no message and nothing in the node list.
  const Records in = Records().Cell(4, 0).PabRef(0).TableEnd().Text("");
  EXPECT_EQ((std::vector<RTStatus>{0, 0, 0, 0}), AppendAll(in));
  EXPECT_EQ(ImagesOf(in), import.Taken);  // a cell outside a table, ids and rows as given
  EXPECT_TRUE(Nodes().empty());
  EXPECT_TRUE(messages.Messages().empty());
  EXPECT_EQ(0x1234, LastAppendedSignature);
  EXPECT_EQ(0u, SegmentUsed());

  import.Answer = kRTNoMemory;
  // The status of the import routine becomes the status of the append.
  EXPECT_EQ(kRTNoMemory, Append(Records().Par().RecordBytes(0)));

  // An import context without its routine has nowhere to put records.
  stream->AppendPendingRecord = nullptr;
  EXPECT_EQ(kRTBadArgument, Append(Records().Par().RecordBytes(0)));
  EXPECT_TRUE(Nodes().empty());
}

// ---------------------------------------------------------------------------------------------
// Segments

TEST_F(AppenderTest, TheSegmentRollsOverWhenARecordWouldComeWithin16384BytesOfItsEnd) {
  const Bytes par = Records().Par().RecordBytes(0);
  CDSegment_Info* first = Output()->FirstSegment;
  // The cursor may reach this offset but not pass it. Moving the cursor by hand saves filling the
  // segment with real records.
  const uint32_t limit = kOutputSegmentCapacity - 16384;
  // The paragraph takes 2 bytes: limit - 2 + 2 is exactly the limit and stays in the segment,
  // while limit - 1 + 2 in the next step is one byte over and makes the stream roll.
  stream->SegmentCursor = stream->SegmentStart + (limit - 2);
  ASSERT_EQ(kRTOk, Append(par));  // exactly at the limit
  EXPECT_EQ(first, Output()->LastSegment);

  stream->SegmentCursor = stream->SegmentStart + (limit - 1);
  ASSERT_EQ(kRTOk, Append(par));
  CDSegment_Info* second = Output()->LastSegment;
  ASSERT_NE(first, second);
  // Closing the first segment records how far its cursor had come and the number of the last node
  // appended before the roll. That is node 1, as the paragraph that caused the roll is numbered 2
  // and belongs to the new segment.
  EXPECT_EQ(limit - 1, first->Length);
  EXPECT_EQ(1, first->LastSequence);
  EXPECT_EQ(second->Start, stream->SegmentStart);
  // The paragraph itself goes only into the node list, so the new segment is still empty after it.
  EXPECT_EQ(stream->SegmentStart, stream->SegmentCursor);
  EXPECT_EQ(2u, Nodes().size());

  // A failing roll-over appends nothing.
  stream->SegmentCursor = stream->SegmentStart + limit;
  // Set just before the append, so the new segment is what cannot be allocated. The roll comes
  // before the node is made, which is why the list still has two nodes afterwards.
  plat::FailAlways(plat::FaultPoint::PoolMemAllocate);
  testsupport::LogCapture log;
  EXPECT_EQ(kRTNoMemory, Append(par));
  plat::ClearFaults();
  EXPECT_EQ(2u, Nodes().size());
  // The pool reports the block whose memory could not be had when the session goes.
  context.reset();
  // Done here, while the log is still being captured. TearDown later resets the same pointers,
  // finds them null and does nothing to them.
  session.reset();
}

TEST_F(AppenderTest, AStreamWithoutSegmentNeverRollsOverAndSkipsSegmentWrites) {
  // A second stream on the same item for which OpenOutputSegment is never called. Its table begin
  // would normally write a paragraph into the segment, so this sequence does reach the write that
  // must be skipped.
  auto context2 = std::make_unique<AlterContext_Info>();
  OutputStream_Info* bare = &context2->writer;
  bare->Session = session.get();
  bare->Item = item;
  const Records in = Records().TableBegin().Cell(0, 0).TableEnd();
  for (size_t i = 0; i < in.Count(); ++i) {
    const Bytes r = in.RecordBytes(i);
    EXPECT_EQ(kRTOk, AppendCDRecord(r.data(), SignatureOf(r), static_cast<uint32_t>(r.size()), bare));
  }
  EXPECT_EQ(nullptr, bare->SegmentStart);
  EXPECT_EQ(3u, Nodes().size());
}

TEST_F(AppenderTest, ATableBeginPutsAParagraphIntoTheSegmentUnlessOneCameLast) {
  // The last appended signature is 0 at this point, which does not count as a paragraph, so the
  // two bytes 0x81, 2 are written.
  ASSERT_EQ(kRTOk, Append(Records().TableBegin().RecordBytes(0)));
  EXPECT_EQ(2u, SegmentUsed());
  EXPECT_EQ(0x81, stream->SegmentStart[0]);
  EXPECT_EQ(2, stream->SegmentStart[1]);
  EXPECT_EQ(1u, Nodes().size());  // the segment's paragraph has no node

  // Each of these signatures, when it came last, makes the extra paragraph needless. The global is
  // set after SetUp because SetUp clears it.
  for (uint16_t last : {uint16_t{0x0081}, uint16_t{0x00DE}, uint16_t{0xFFFB}}) {
    TearDown();
    SetUp();
    LastAppendedSignature = last;
    ASSERT_EQ(kRTOk, Append(Records().TableBegin().RecordBytes(0)));
    EXPECT_EQ(0u, SegmentUsed()) << last;
  }
}

// ---------------------------------------------------------------------------------------------
// Tables

TEST_F(AppenderTest, TablesNestNineDeepAndATenthIsRefused) {
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(kRTOk, Append(Records().TableBegin().RecordBytes(0)));
    // A table's first record must be a cell, so each level gets one before the next table opens.
    // That leaves the depth as the only reason for the refusal of the tenth.
    ASSERT_EQ(kRTOk, Append(Records().Cell(0, 0).RecordBytes(0)));
  }
  EXPECT_EQ(9u, stream->OutputTableDepth);
  // A tenth table would take the ninth level's place and its end would close a level it never opened.
  EXPECT_EQ(1027, Append(Records().TableBegin().RecordBytes(0)));
  EXPECT_EQ(9u, stream->OutputTableDepth);
  // The end closes the ninth table, which shows that the refused begin did not disturb the levels
  // already open.
  ASSERT_EQ(kRTOk, Append(Records().TableEnd().RecordBytes(0)));
  EXPECT_EQ(8u, stream->OutputTableDepth);

  // A depth set out of range by a caller is held to the deepest level.
  stream->OutputTableDepth = 50;
  EXPECT_EQ(kRTOk, Append(Records().Cell(0, 0, true).RecordBytes(0)));
  // Only the level used for looking up the table's state is held down; the caller's value is not
  // corrected.
  EXPECT_EQ(50u, stream->OutputTableDepth);
}

TEST_F(AppenderTest, CellsKeepTheirColumnsParagraphSlotsAndMarginModel) {
  // The per-table arrays of the stream are indexed by depth, with the outermost table at 1. The
  // argument 100 is the cell spacing, used below to narrow the cell's margins.
  ASSERT_EQ(kRTOk, Append(Records().TableBegin(100).RecordBytes(0)));
  EXPECT_EQ(100, stream->CellSpacing[1]);
  // Stays set until the first cell arrives, and is what makes a table end without cells fail.
  EXPECT_EQ(1u, stream->TableHasNoCell[1]);
  Bytes cell = Records().Cell(0, 2).RecordBytes(0);
  cell[11] = 0x04;  // unclamped
  cell[15] = 3;     // spans three columns
  cell[1] = 30;     // a length byte the appender corrects
  ASSERT_EQ(kRTOk, Append(cell));
  // The length byte is written anew from the record's real size, 18, rather than copied from the
  // 30 the caller put there.
  EXPECT_EQ(18, Nodes().back()->Data[1]);
  EXPECT_EQ(360, stream->CellLeft[1]);
  EXPECT_EQ(1800, stream->CellRight[1]);
  EXPECT_EQ(1u, stream->CellUnclamped[1]);
  EXPECT_EQ(1u, stream->CellSpansColumns[1]);
  EXPECT_EQ(2, stream->CellColumn[1]);
  // Set by the cell and cleared by the first paragraph definition appended in it.
  EXPECT_EQ(1u, stream->CellAwaitingPAB[1]);
  // A level's block is a 14-byte head followed by one 90-byte slot per column, so column 2 starts
  // at 14 + 180 = 194. In the slot, offsets 14, 16 and 18 are the left, right and first-line
  // margins: 360 + 100 = 460, 1800 - 100 = 1700, and 460 again.
  const uint8_t* slot = stream->ColumnPABs[1] + 14 + 2 * 90;
  EXPECT_EQ(460, plat::GetU16(slot + 14));
  EXPECT_EQ(1700, plat::GetU16(slot + 16));
  EXPECT_EQ(460, plat::GetU16(slot + 18));

  // A column without a slot is taken and touches no slot.
  std::vector<uint8_t> before(stream->ColumnPABs[1], stream->ColumnPABs[1] + kColumnPABsSize);
  ASSERT_EQ(kRTOk, Append(Records().Cell(0, 200).RecordBytes(0)));
  EXPECT_EQ(before, std::vector<uint8_t>(stream->ColumnPABs[1], stream->ColumnPABs[1] + kColumnPABsSize));
  // The current cell is still the one in column 200, so this definition has no slot either and
  // must not spill into the bytes of the others.
  ASSERT_EQ(kRTOk, Append(Records().PabDef(0).RecordBytes(0)));
  EXPECT_EQ(before, std::vector<uint8_t>(stream->ColumnPABs[1], stream->ColumnPABs[1] + kColumnPABsSize));

  ASSERT_EQ(kRTOk, Append(Records().TableEnd().RecordBytes(0)));
  // Closing a table clears its level's slots, so the next table at this depth does not inherit
  // column definitions.
  EXPECT_EQ(std::vector<uint8_t>(kColumnPABsSize, 0),
            std::vector<uint8_t>(stream->ColumnPABs[1], stream->ColumnPABs[1] + kColumnPABsSize));
  // Holds only until the next record, as the paragraph that follows shows.
  EXPECT_EQ(1u, stream->LastWasTableEnd);
  ASSERT_EQ(kRTOk, Append(Records().Par().RecordBytes(0)));
  EXPECT_EQ(0u, stream->LastWasTableEnd);
}

// One combination of the stream's margin switches and the cell's own flags, with the margins
// expected in two places: the appended record and the column's slot. The two can differ, since the
// slot mostly takes the bounds of the cell whatever the record keeps.
struct MarginCase {
  const char* Name;
  // Used as true or false: Keep and Force go to the stream before the table begins, Unclamped and
  // Spans are turned into bytes of the cell record.
  uint32_t Keep, Force, Unclamped, Spans;
  uint16_t Left, Right;            // the definition's margins (first-line = left)
  uint16_t OutLeft, OutRight;      // in the appended record
  uint16_t OutFlags;
  uint16_t SlotLeft, SlotRight;    // in the column's slot
};

// A definition's left margin is raised to at least 460 and its right margin cut to at most 1700:
// 100 and 3000 become 460 and 1700, while 1000 and 1500 already lie inside and stay. Force sets
// both to the cell's bounds and wins over Keep; a spanning cell still has its right margin cut.
TEST_F(AppenderTest, DefinitionsInCellsAreFittedToTheCell) {
  // Cell margins 360 and 1800 with 100 of spacing: L = 460, R = 1700.
  const MarginCase cases[] = {
      {"raised to the cell", 0, 0, 0, 0, 100, 3000, 460, 1700, 0x0184, 460, 1700},
      {"inside the cell stays", 0, 0, 0, 0, 1000, 1500, 1000, 1500, 0x0184, 460, 1700},
      {"forced to the cell", 0, 1, 0, 0, 1000, 1500, 460, 1700, 0x0184, 460, 1700},
      {"kept margins", 1, 0, 0, 0, 100, 3000, 100, 3000, 0x0100, 100, 3000},
      {"kept margins but forced", 1, 1, 0, 0, 100, 3000, 460, 1700, 0x0184, 460, 1700},
      {"unclamped cell", 0, 0, 1, 0, 100, 3000, 100, 3000, 0x0184, 460, 1700},
      {"spanning cell keeps its left", 0, 0, 0, 1, 100, 3000, 100, 1700, 0x0184, 460, 1700},
  };
  for (const MarginCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    // Both switches are set ahead of the table begin, and opening the table must not clear them.
    stream->KeepCellMargins = c.Keep;
    stream->ForceCellMargins[1] = c.Force;
    ASSERT_EQ(kRTOk, Append(Records().TableBegin(100).RecordBytes(0)));
    Bytes cell = Records().Cell(0, 1).RecordBytes(0);
    // Bit 0x08 here and bit 0x04 in the test above both mark the cell as unclamped.
    if (c.Unclamped) cell[11] = 0x08;
    if (c.Spans) cell[15] = 2;
    ASSERT_EQ(kRTOk, Append(cell));
    Bytes def = Records().PabDef(0, c.Left).RecordBytes(0);
    // The builder sets only the left and first-line margins from its argument, so the right one is
    // written into the record by hand.
    plat::PutU16(def.data() + 16, c.Right);
    ASSERT_EQ(kRTOk, Append(def));
    const uint8_t* out = Nodes().back()->Data;
    EXPECT_EQ(c.OutLeft, plat::GetU16(out + 14));
    EXPECT_EQ(c.OutRight, plat::GetU16(out + 16));
    EXPECT_EQ(c.OutLeft, plat::GetU16(out + 18));
    // The flags word reads 0x0184 except where the margins are kept and not forced; there it stays
    // 0x0100.
    EXPECT_EQ(c.OutFlags, plat::GetU16(out + 62));
    // The definition came without an id and takes 1, the first free one; the slot below must show
    // the same id.
    EXPECT_EQ(1, plat::GetU16(out + 4));
    const uint8_t* slot = stream->ColumnPABs[1] + 14 + 90;
    EXPECT_EQ(1, plat::GetU16(slot + 4));  // the definition itself went into the slot
    EXPECT_EQ(c.SlotLeft, plat::GetU16(slot + 14));
    EXPECT_EQ(c.SlotRight, plat::GetU16(slot + 16));
    EXPECT_EQ(c.SlotLeft, plat::GetU16(slot + 18));
    EXPECT_EQ(0u, stream->CellAwaitingPAB[1]);
  }
}

TEST_F(AppenderTest, OnlyTheFirstRowsDefinitionsFillTheSlotsAndLongOnesAreCut) {
  ASSERT_EQ(kRTOk, Append(Records().TableBegin().RecordBytes(0)));
  ASSERT_EQ(kRTOk, Append(Records().Cell(0, 0).RecordBytes(0)));
  // A definition of 200 bytes: its first 90 go into the slot.
  Bytes longDef(200, 0xEE);
  plat::PutU16(longDef.data(), 0xFF82);
  plat::PutU16(longDef.data() + 2, 200);
  plat::PutU16(longDef.data() + 4, 0);
  ASSERT_EQ(kRTOk, Append(longDef));
  const uint8_t* slot = stream->ColumnPABs[1] + 14;
  EXPECT_EQ(0xEE, slot[89]);
  EXPECT_EQ(0, stream->ColumnPABs[1][14 + 90]);  // the next slot is untouched
  // The same column again, which begins the second row. From here on definitions no longer go into
  // the slots.
  ASSERT_EQ(kRTOk, Append(Records().Cell(0, 0).RecordBytes(0)));  // the second row
  EXPECT_EQ(1, stream->CellRow[1]);
  ASSERT_EQ(kRTOk, Append(Records().PabDef(0, 2000).RecordBytes(0)));
  EXPECT_EQ(0xEE, slot[89]);

  // Definitions whose length word passes 90 bytes are saved and restored as their first 90.
  plat::PutU16(stream->CurrentPABDefinition + 2, 500);
  std::memset(stream->CurrentPABDefinition + 4, 0x5A, 86);
  ASSERT_EQ(kRTOk, Append(Records().TableBegin().RecordBytes(0)));
  EXPECT_EQ(0x5A, stream->SavedPABDefinition[2][89]);
  // The saved definitions of the levels lie next to each other, so a copy of 500 bytes into level
  // 2 would have run on into level 3.
  EXPECT_EQ(Bytes(kPABDefinitionMax, 0), Bytes(stream->SavedPABDefinition[3], stream->SavedPABDefinition[3] + 90));
  ASSERT_EQ(kRTOk, Append(Records().Cell(0, 0).RecordBytes(0)));
  // Wiped so that the 0x5A found after the table end can only come from the saved copy.
  std::memset(stream->CurrentPABDefinition, 0, kPABDefinitionMax);
  ASSERT_EQ(kRTOk, Append(Records().TableEnd().RecordBytes(0)));
  EXPECT_EQ(0x5A, stream->CurrentPABDefinition[89]);
  // The length word comes back as it was; only the number of bytes copied is held to 90.
  EXPECT_EQ(500, plat::GetU16(stream->CurrentPABDefinition + 2));
}

TEST_F(AppenderTest, ATableRestoresTheDefinitionAndReferenceItBeganWith) {
  Records def;
  def.PabDef(3);
  // Sets the stream up by hand as if definition 3 and its reference were current, without putting
  // nodes in the list.
  std::memcpy(stream->CurrentPABDefinition, def.RecordBytes(0).data(), 82);
  const uint8_t ref[4] = {0x83, 4, 3, 0};
  std::memcpy(stream->PABRefTemplate, ref, 4);
  stream->CurrentPABID = 3;
  ASSERT_EQ(kRTOk, Append(Records().TableBegin().RecordBytes(0)));
  EXPECT_EQ(3, stream->SavedPABID[1]);
  ASSERT_EQ(kRTOk, Append(Records().Cell(0, 0).RecordBytes(0)));
  ASSERT_EQ(kRTOk, Append(Records().PabRef(0).RecordBytes(0)));
  // A reference without id takes the current id, here 3, and the cell remembers which one it used.
  EXPECT_EQ(3, stream->CellPABRefID[1]);
  // The current definition and reference are cleared, so what is compared below must have been
  // restored by the table end.
  std::memset(stream->CurrentPABDefinition, 0, kPABDefinitionMax);
  std::memset(stream->PABRefTemplate, 0, 4);
  ASSERT_EQ(kRTOk, Append(Records().TableEnd().RecordBytes(0)));
  EXPECT_EQ(def.RecordBytes(0), Bytes(stream->CurrentPABDefinition, stream->CurrentPABDefinition + 82));
  EXPECT_EQ(Bytes(ref, ref + 4), Bytes(stream->PABRefTemplate, stream->PABRefTemplate + 4));
  EXPECT_EQ(0u, stream->InTable[1]);
  EXPECT_EQ(0u, stream->CellPABRefID[1]);
}

struct BorderCase {
  const char* Name;
  uint8_t Flags;                 // cell flags of both cells
  uint8_t Above2, Below2;        // 2-bit border bytes of the upper and the lower cell
  uint16_t Above4, Below4;       // 4-bit border words
  uint8_t Out2;
  uint16_t Out4;
};

// In the 2-bit byte the fields are, from the low bits up, left, right, top and bottom: 0x87 is
// left 3, right 1, top 0, bottom 2. With an upper bottom of 2 the top becomes 2 and left 0, giving
// 0xA4. In 0x53 the top already equals the upper bottom of 1, so even its left of 3 stays. Cell
// flag 0x02 selects the 4-bit word, where 0x30F7 becomes 0x35F7.
TEST_F(AppenderTest, MatchedBordersGiveEachCellTheBottomOfTheCellAbove) {
  const BorderCase cases[] = {
      // Upper bottom 2; lower: left 3, right 1, top 0, bottom 2 -> left dropped, top 2.
      {"2-bit form", 0x00, 0x80, 0x87, 0, 0, 0xA4, 0},
      {"2-bit form, top already matching", 0x00, 0x40, 0x53, 0, 0, 0x53, 0},
      // Upper bottom 5; lower top 0: only the top field changes.
      {"4-bit form", 0x02, 0, 0, 0x5000, 0x30F7, 0, 0x35F7},
  };
  for (const BorderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    stream->MatchCellBorders = 1;
    ASSERT_EQ(kRTOk, Append(Records().TableBegin().RecordBytes(0)));
    Bytes upper = Records().Cell(0, 4).RecordBytes(0);
    Bytes lower = Records().Cell(1, 4).RecordBytes(0);
    upper[11] = lower[11] = c.Flags;
    upper[10] = c.Above2;
    lower[10] = c.Below2;
    plat::PutU16(upper.data() + 12, c.Above4);
    plat::PutU16(lower.data() + 12, c.Below4);
    // A cell in column 0 opens each row; the second one moves the row number on, so the lower cell
    // really lies under the upper one in column 4.
    ASSERT_EQ(kRTOk, Append(Records().Cell(0, 0).RecordBytes(0)));
    ASSERT_EQ(kRTOk, Append(upper));
    ASSERT_EQ(kRTOk, Append(Records().Cell(0, 0).RecordBytes(0)));
    ASSERT_EQ(kRTOk, Append(lower));
    const uint8_t* out = Nodes().back()->Data;
    // The row number in the record, which confirms that the two cells were taken as neighbours in
    // two rows.
    EXPECT_EQ(1, out[2]);
    EXPECT_EQ(c.Out2, out[10]);
    EXPECT_EQ(c.Out4, plat::GetU16(out + 12));
  }

  // Columns from 30 on are not matched.
  TearDown();
  SetUp();
  stream->MatchCellBorders = 1;
  ASSERT_EQ(kRTOk, Append(Records().TableBegin().RecordBytes(0)));
  Bytes far = Records().Cell(0, 40).RecordBytes(0);
  far[10] = 0x80;
  ASSERT_EQ(kRTOk, Append(far));
  EXPECT_EQ(std::vector<uint16_t>(kBorderColumns, 0),
            std::vector<uint16_t>(stream->ColumnBottomBorder, stream->ColumnBottomBorder + kBorderColumns));
}

// ---------------------------------------------------------------------------------------------
// Paragraph ids

TEST_F(AppenderTest, CallerChosenIdsComeFirst) {
  // Both ids are offered at once. NextPABID wins over PendingPABRefID, which in turn wins over the
  // id in the record, and a reference uses up both, so neither can leak into a later paragraph.
  stream->NextPABID = 40;
  stream->PendingPABRefID = 30;
  ASSERT_EQ(kRTOk, Append(Records().PabRef(2).RecordBytes(0)));
  EXPECT_EQ(40, plat::GetU16(Nodes().back()->Data + 2));
  EXPECT_EQ(0, stream->NextPABID);
  EXPECT_EQ(0, stream->PendingPABRefID);

  // Two references in a row collapse into one node, so a paragraph is put between them to get a
  // new one.
  ASSERT_EQ(kRTOk, Append(Records().Par().RecordBytes(0)));
  stream->PendingPABRefID = 30;
  ASSERT_EQ(kRTOk, Append(Records().PabRef(2).RecordBytes(0)));
  EXPECT_EQ(30, plat::GetU16(Nodes().back()->Data + 2));
  EXPECT_EQ(0, stream->PendingPABRefID);

  // A definition takes NextPABID as well and makes it the current id. Its id lies at offset 4,
  // behind a four-byte header, while a reference has it at offset 2.
  stream->NextPABID = 12;
  stream->PendingPABRefID = 31;
  ASSERT_EQ(kRTOk, Append(Records().PabDef(9).RecordBytes(0)));
  EXPECT_EQ(12, plat::GetU16(Nodes().back()->Data + 4));
  EXPECT_EQ(12, stream->CurrentPABID);
  EXPECT_EQ(31, stream->PendingPABRefID);  // definitions leave the pending reference id alone

  // A reference whose length byte says otherwise is written with 4.
  Bytes ref = Records().PabRef(0).RecordBytes(0);
  ref[1] = 9;
  ASSERT_EQ(kRTOk, Append(Records().Par().RecordBytes(0)));
  // With no chosen id left and none in the record, the reference falls back to the current id, 12.
  stream->PendingPABRefID = 0;
  ASSERT_EQ(kRTOk, Append(ref));
  EXPECT_EQ((Bytes{0x83, 4, 12, 0}), Bytes(Nodes().back()->Data, Nodes().back()->Data + 4));
}

TEST_F(AppenderTest, HeldBackDefinitionsGoAheadOfTheirFirstReference) {
  RTSessionState* state = session->State;
  // The entries have ids 4, 9 and 4 again. The second 4 has length 70, so it can be recognised
  // when it is finally appended.
  state->SavedPABDefinitions[0] = SavedDefinition(4);
  state->SavedPABDefinitions[1] = SavedDefinition(9);
  state->SavedPABDefinitions[2] = SavedDefinition(4, 70);
  state->SavedPABCount = 3;
  uint8_t* second4 = state->SavedPABDefinitions[2];
  // Keeps the addresses, because the array's entries are shifted and cleared as definitions are
  // used.
  const uint8_t* entries[3] = {state->SavedPABDefinitions[0], state->SavedPABDefinitions[1], second4};
  session->State->MarkAppendedRecords = 1;

  ASSERT_EQ(kRTOk, Append(Records().PabRef(9).RecordBytes(0)));
  const auto nodes = Nodes();
  ASSERT_EQ(2u, nodes.size());
  EXPECT_EQ(0xFF82, nodes[0]->Signature);
  EXPECT_EQ(82u, nodes[0]->Length);
  EXPECT_EQ(9, plat::GetU16(nodes[0]->Data + 4));
  EXPECT_EQ(kNodeInArena | kNodeMarkedAppended, nodes[0]->Flags);
  EXPECT_EQ(0x0083, nodes[1]->Signature);
  EXPECT_EQ(82u, SegmentUsed());  // the definition also went into the segment
  // Using entry 1 closes the gap: the second 4 moves from index 2 to 1, and the place it left is
  // cleared.
  EXPECT_EQ(2u, state->SavedPABCount);
  EXPECT_EQ(second4, state->SavedPABDefinitions[1]);
  EXPECT_EQ(nullptr, state->SavedPABDefinitions[2]);

  // A definition with the id removes the first entry of that id; nothing is appended for it.
  ASSERT_EQ(kRTOk, Append(Records().PabDef(4).RecordBytes(0)));
  EXPECT_EQ(1u, state->SavedPABCount);
  EXPECT_EQ(second4, state->SavedPABDefinitions[0]);
  EXPECT_EQ(3u, Nodes().size());

  // The last entry used, trailing empty entries stop counting too.
  state->SavedPABDefinitions[2] = nullptr;
  // The count now includes two empty places behind the one real entry. Using that entry must bring
  // it to 0, not to 2, or later searches would go over empty places.
  state->SavedPABCount = 3;
  ASSERT_EQ(kRTOk, Append(Records().Par().RecordBytes(0)));
  ASSERT_EQ(kRTOk, Append(Records().PabRef(4).RecordBytes(0)));
  EXPECT_EQ(0u, state->SavedPABCount);
  // The paragraph is node index 3, so index 4 is the held-back definition, put in just ahead of
  // the reference. Its length of 70 shows that it was the second entry with id 4.
  EXPECT_EQ(70u, Nodes().at(4)->Length);
  // Used or replaced, each entry goes back to the pool.
  for (const uint8_t* entry : entries) EXPECT_TRUE(BlockOf(entry)->IsFree());
}

TEST_F(AppenderTest, AHeldBackDefinitionLongerThanItsCopyIsCut) {
  RTSessionState* state = session->State;
  // The length word claims 400 bytes but the entry has only 90. Both the node's length and the
  // length word inside its data must be cut to 90, or a reader of the record would run past its
  // end.
  state->SavedPABDefinitions[0] = SavedDefinition(6, 400);
  state->SavedPABCount = 1;
  ASSERT_EQ(kRTOk, Append(Records().PabRef(6).RecordBytes(0)));
  const CDRecordNode* def = Nodes().at(0);
  EXPECT_EQ(90u, def->Length);
  EXPECT_EQ(90, plat::GetU16(def->Data + 2));
  EXPECT_EQ(90u, SegmentUsed());
  EXPECT_EQ(0u, state->SavedPABCount);
}

// A blank item's body (its definitions and one paragraph with nothing in it) gives its paragraph up to
// writing that begins one of its own; a body with anything a reader sees, or a second paragraph, keeps
// it all. The definitions stay, and what is written next follows them.
TEST_F(AppenderTest, OnlyABlankBodyGivesUpItsEmptyFirstParagraph) {
  // One body, what DropBlankFirstParagraph must return for it, and the signatures of the nodes
  // that must be left afterwards.
  struct Case {
    const char* name;
    Records body;
    int dropped;
    std::vector<uint16_t> left;
  };
  // The line break is a single zero byte in a text run, so it is passed with an explicit length;
  // as a plain string it would count as empty text and the body would seem blank.
  const Case cases[] = {
      {"a blank item's body", Records().PabDef(1).PabRef(1).Text(""), 1, {kSigPABDefinition}},
      {"the editor's form of it", Records().PabDef(1).PabDef(2).Par().PabRef(1).Text("").Text(""), 1,
       {kSigPABDefinition, kSigPABDefinition}},
      {"a word", Records().PabDef(1).PabRef(1).Text("a"), 0, {kSigPABDefinition, kSigPABReference, kSigTextRun}},
      {"a line break", Records().PabDef(1).PabRef(1).Text(std::string_view("\0", 1)), 0,
       {kSigPABDefinition, kSigPABReference, kSigTextRun}},
      {"two empty paragraphs", Records().PabDef(1).PabRef(1).Text("").Par().PabRef(1), 0,
       {kSigPABDefinition, kSigPABReference, kSigTextRun, kSigParagraph, kSigPABReference}},
      {"definitions alone", Records().PabDef(1), 0, {kSigPABDefinition}},
      {"a table", Records().PabDef(1).PabRef(1).TableBegin().Cell(0, 0), 0,
       {kSigPABDefinition, kSigPABReference, kSigTableBegin, kSigTableCell}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Merging is on so that the final text could join a run left behind. The check on its length
    // shows that it did not.
    item->AutoMergeText = 1;
    for (RTStatus st : AppendAll(c.body)) ASSERT_EQ(kRTOk, st);
    EXPECT_EQ(c.dropped, DropBlankFirstParagraph(stream));
    std::vector<uint16_t> left;
    for (const CDRecordNode* n : Nodes()) left.push_back(n->Signature);
    EXPECT_EQ(c.left, left);
    // What comes next follows what is left, numbered on from it, a text run as a record of its own.
    ASSERT_EQ(kRTOk, Append(Records().Par().RecordBytes(0)));
    ASSERT_EQ(kRTOk, Append(Records().Text("next").RecordBytes(0)));
    const std::vector<CDRecordNode*> nodes = Nodes();
    // The two extra nodes are the paragraph and the text appended after the drop.
    ASSERT_EQ(c.left.size() + 2, nodes.size());
    EXPECT_EQ(nodes.back()->Length, kTextRunFixedSize + 4);
    // Numbers must follow without a gap, which shows that numbering continues from the last node
    // left and not from the nodes that were removed.
    for (size_t i = 1; i < nodes.size(); ++i) EXPECT_EQ(nodes[i - 1]->Sequence + 1, nodes[i]->Sequence);
  }
}

TEST_F(AppenderTest, ABodyRestartMarksEverythingWrittenSoFar) {
  ASSERT_EQ(kRTOk, Append(Records().Text("a").RecordBytes(0)));
  ASSERT_EQ(kRTOk, Append(Records().Par().RecordBytes(0)));
  // Raised with two nodes already in the list. The reference that comes next marks both as touched
  // but does not carry the mark itself, which separates old content from new.
  stream->RestartBody = 1;
  plat::SettingsSet("QuorEditDebug", "3");
  testsupport::LogCapture log;
  ASSERT_EQ(kRTOk, Append(Records().PabRef(1).RecordBytes(0)));
  const auto nodes = Nodes();
  ASSERT_EQ(3u, nodes.size());
  EXPECT_EQ(kNodeInArena | kNodeTouched, nodes[0]->Flags);
  EXPECT_EQ(kNodeInArena | kNodeTouched, nodes[1]->Flags);
  EXPECT_EQ(kNodeInArena, nodes[2]->Flags);
  EXPECT_EQ(std::vector<std::string>{"Restarting Body field"}, log.Lines());

  plat::SettingsSet("QuorEditDebug", "2");
  log.Clear();
  ASSERT_EQ(kRTOk, Append(Records().Par().RecordBytes(0)));
  ASSERT_EQ(kRTOk, Append(Records().PabRef(1).RecordBytes(0)));
  EXPECT_TRUE(log.Lines().empty());
}

// ---------------------------------------------------------------------------------------------
// Hotspots, HTML blocks and text state

TEST_F(AppenderTest, HotspotsNoteTheirParagraphAndKind) {
  struct Case {
    uint16_t Signature, Type;
    uint32_t Noted, Link, Popup;
  };
  // Columns: signature, type, whether the paragraph is noted, then the link and popup switches.
  // Type 11 marks a link, types 1 and 22 a popup, and type 2 notes nothing at all.
  const Case cases[] = {
      {0xFFA9, 12, 1, 0, 0}, {0xFFA9, 1, 1, 0, 1}, {0xFFAD, 22, 1, 0, 1}, {0xFFA9, 11, 1, 1, 0},
      {0xFFA9, 2, 0, 0, 0},  {0xFFAD, 8, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    TearDown();
    SetUp();
    stream->CurrentPABID = 5;
    ASSERT_EQ(kRTOk, Append(HotspotBegin(c.Signature, c.Type)));
    EXPECT_EQ(c.Noted, stream->HotspotPABNoted);
    // The id noted is one below the current one, 5 - 1 = 4. At a current id of 1 it stays 1, as
    // the last check shows, so it never becomes 0.
    EXPECT_EQ(c.Noted ? 4 : 0, stream->HotspotPABID);
    EXPECT_EQ(c.Link, stream->InLinkHotspot);
    EXPECT_EQ(c.Popup, stream->InPopupHotspot);
    // This end record clears the note and both switches, whichever kind of hotspot was opened.
    ASSERT_EQ(kRTOk, Append(Records().Byte(0xAE).RecordBytes(0)));
    EXPECT_EQ(0u, stream->HotspotPABNoted);
    EXPECT_EQ(0u, stream->InLinkHotspot);
    EXPECT_EQ(0u, stream->InPopupHotspot);
  }
  // A hotspot noted while the current id is 1 keeps 1.
  stream->CurrentPABID = 1;
  ASSERT_EQ(kRTOk, Append(HotspotBegin(0xFFA9, 12)));
  EXPECT_EQ(1, stream->HotspotPABID);
}

TEST_F(AppenderTest, LinkResourcesAndHTMLBlocksSetTheirSwitches) {
  Bytes resource = Records().Word(0xFF78, std::vector<uint8_t>(22, 0)).RecordBytes(0);
  // The resource's type is the word at offset 8. Type 3 is tried first because the switch is still
  // 0 then, so the check would catch it being set wrongly.
  plat::PutU16(resource.data() + 8, 3);
  ASSERT_EQ(kRTOk, Append(resource));
  EXPECT_EQ(0u, stream->InLinkHotspot);
  plat::PutU16(resource.data() + 8, 2);
  ASSERT_EQ(kRTOk, Append(resource));
  EXPECT_EQ(1u, stream->InLinkHotspot);

  ASSERT_EQ(kRTOk, Append(Records().Word(0xFFCC, {0, 0, 0, 0}).RecordBytes(0)));
  EXPECT_EQ(1u, stream->InHTMLBlock);
  ASSERT_EQ(kRTOk, Append(Records().Word(0xFFCD, {0, 0, 0, 0}).RecordBytes(0)));
  EXPECT_EQ(0u, stream->InHTMLBlock);
}

TEST_F(AppenderTest, TheTextStateFollowsRunsAndTheirWrappers) {
  // With merging on, empty runs would be absorbed and the text state could not be followed run by
  // run.
  item->AutoMergeText = 0;
  // The state expected after a record: 2 after text, 1 after an empty run, 3 after the end of a
  // text wrapper. EmptyInWrapper belongs to the item and stays 1 once an empty run was seen in a
  // wrapper, even after the wrapper is closed.
  struct Step {
    Bytes Record;
    uint8_t TextState;
    uint32_t InWrapper;
    uint32_t EmptyInWrapper;
  };
  const Step steps[] = {
      {Records().Text("a").RecordBytes(0), 2, 0, 0},  {Records().Text("").RecordBytes(0), 1, 0, 0},
      {Records().Begin(0xFF85).RecordBytes(0), 0, 1, 0},
      {Records().Text("").RecordBytes(0), 1, 1, 1},   {Records().End(0xFF85).RecordBytes(0), 3, 0, 1},
      {Records().Begin(0x0099).RecordBytes(0), 0, 0, 1},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    if (i == 2) {
      // A wrapper's begin does not reset the text state, so without this paragraph the step would
      // still show the 1 left by the empty run.
      ASSERT_EQ(kRTOk, Append(Records().Par().RecordBytes(0)));  // text state 0 ahead of the BEGIN
    }
    ASSERT_EQ(kRTOk, Append(steps[i].Record));
    EXPECT_EQ(steps[i].TextState, stream->TextState);
    EXPECT_EQ(steps[i].InWrapper, stream->InTextWrapper);
    EXPECT_EQ(steps[i].EmptyInWrapper, item->State->EmptyTextInWrapper);
  }
  // A BEGIN of a text run leaves the state as it was.
  ASSERT_EQ(kRTOk, Append(Records().Text("b").RecordBytes(0)));
  ASSERT_EQ(kRTOk, Append(Records().Begin(0xFF85).RecordBytes(0)));
  EXPECT_EQ(2, stream->TextState);
}

TEST_F(AppenderTest, AFailingNodeAllocationIsLoggedAndAppendsNothing) {
  testsupport::LogCapture log;
  // Makes the very next heap allocation fail, so the append under test is the one hit.
  plat::FailNth(plat::FaultPoint::HeapAllocate, 1);
  EXPECT_EQ(kRTNoMemory, Append(Records().Par().RecordBytes(0)));
  ASSERT_EQ(1u, log.Lines().size());
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the line; the location that follows is not compared.
  EXPECT_EQ(0u, log.Lines()[0].rfind("Out of memory at ", 0));
  EXPECT_NE(std::string::npos, log.Lines()[0].find(" in rtproc3"));
  EXPECT_TRUE(Nodes().empty());
  // The second allocation an append depends on. If it fails, no half-made node may be left in the
  // list.
  plat::FailNth(plat::FaultPoint::RecordAllocate, 1);
  EXPECT_EQ(kRTNoMemory, Append(Records().Par().RecordBytes(0)));
  EXPECT_TRUE(Nodes().empty());
}

// ---------------------------------------------------------------------------------------------
// Emitters

TEST_F(AppenderTest, EmittersBuildTheirRecords) {
  // Merging would absorb the empty first run into the one after it, and the list would be one
  // record short.
  item->AutoMergeText = 0;
  // Only the last four bytes reach the record; the first four are filled with other values to show
  // that they are left out. A null font gives 1, 0, 0, 10 instead.
  const uint8_t font[8] = {0xAA, 0xBB, 0xCC, 0xDD, 4, 1, 2, 12};
  ASSERT_EQ(kRTOk, AppendTextRecord(nullptr, 0, nullptr, stream));
  ASSERT_EQ(kRTOk, AppendTextRecord("Hi", 2, font, stream));
  ASSERT_EQ(kRTOk, AppendBeginRecord(0xFF85, 0, stream));
  ASSERT_EQ(kRTOk, AppendEndRecord(0x0099, 1, stream));
  // The colour is stored low byte first, so 0x00332211 becomes 11 22 33 00, and the flags word
  // 0x0010 comes out as 0x0011 because the emitter sets the lowest bit.
  ASSERT_EQ(kRTOk, AppendColorRecord(0xD2, 0x00332211, 0x0010, stream));
  ASSERT_EQ(kRTOk, AppendCellScopeRecord(0x57, 0x01020304, 7, stream));
  const std::vector<NodeImage> expected = {
      {0xFF85, {0x85, 0xFF, 8, 0, 1, 0, 0, 10}},
      {0xFF85, {0x85, 0xFF, 10, 0, 4, 1, 2, 12, 'H', 'i'}},
      {0x00DD, {0xDD, 6, 0, 0, 0x85, 0xFF}},
      {0x00DE, {0xDE, 6, 1, 0, 0x99, 0}},
      {0x00D2, {0xD2, 8, 0x11, 0, 0x11, 0x22, 0x33, 0}},
      {0x0057, {0x57, 18, 2, 0, 131, 0, 0, 0, 0, 0, 4, 3, 2, 1, 7, 0, 0, 0}},
  };
  EXPECT_EQ(expected, NodeImages());

  // A null text is accepted only with length 0. The last call fails because the limit applies to
  // the whole record, and the fixed part comes on top of the text.
  EXPECT_EQ(kRTBadArgument, AppendTextRecord(nullptr, 3, nullptr, stream));
  EXPECT_EQ(kRTBadArgument, AppendTextRecord("x", -1, nullptr, stream));
  EXPECT_EQ(kRTBadArgument, AppendTextRecord("x", static_cast<int>(kMaxAppendRecord), nullptr, stream));
}

TEST_F(AppenderTest, ANameRecordKeepsAt127BytesOfItsLabel) {
  const std::string label(200, 'L');
  ASSERT_EQ(kRTOk, AppendNameRecord(0x0102, label.c_str(), 200, stream));
  ASSERT_EQ(kRTOk, AppendNameRecord(0x0003, "Row", 3, stream));
  const auto nodes = Nodes();
  ASSERT_EQ(2u, nodes.size());
  // The record has a fixed size of 140 bytes: a 4-byte header, the label from offset 4, and the id
  // as a word at 138. A label of 200 characters is cut to 127, filling offsets 4 to 130, and the
  // bytes up to the id stay zero.
  Bytes full(140, 0);
  full[0] = 0xE3;
  full[1] = 0xFF;
  full[2] = 140;
  std::memset(full.data() + 4, 'L', 127);
  full[138] = 0x02;
  full[139] = 0x01;
  EXPECT_EQ(full, Bytes(nodes[0]->Data, nodes[0]->Data + nodes[0]->Length));
  Bytes small(140, 0);
  small[0] = 0xE3;
  small[1] = 0xFF;
  small[2] = 140;
  std::memcpy(small.data() + 4, "Row", 3);
  // The id 3 sits at the same offset although the label is short, with zeros in between.
  small[138] = 3;
  EXPECT_EQ(small, Bytes(nodes[1]->Data, nodes[1]->Data + nodes[1]->Length));
}

TEST_F(AppenderTest, ATextRunWithoutPoolMemoryReports263) {
  // The run is first built in memory of its own, and each attempt to get that memory fails here,
  // so the call ends before anything is appended.
  plat::FailAlways(plat::FaultPoint::RecordAllocate);
  testsupport::LogCapture log;
  EXPECT_EQ(kRTNoMemory, AppendTextRecord("abc", 3, nullptr, stream));
  plat::ClearFaults();
  EXPECT_TRUE(Nodes().empty());
}

// ---------------------------------------------------------------------------------------------
// Pending wrapper records

class PendingList {
 public:
  // Makes a list of pending records from the given ones and links each node to the one before it
  // through Next. It can be called repeatedly to lengthen the same list.
  PendingList& Add(const Records& records) {
    for (size_t i = 0; i < records.Count(); ++i) {
      data_.push_back(records.RecordBytes(i));
      nodes_.push_back(std::make_unique<CDRecordNode>());
      CDRecordNode* n = nodes_.back().get();
      n->Signature = SignatureOf(data_.back());
      n->Length = static_cast<uint32_t>(data_.back().size());
      // This pointer stays good while data_ grows: moving a byte vector keeps its heap buffer. The
      // nodes are allocated singly for the same reason, so links between them survive the growth
      // of nodes_.
      n->Data = data_.back().data();
      if (nodes_.size() > 1) nodes_[nodes_.size() - 2]->Next = n;
    }
    return *this;
  }
  // Null for an empty list, which is how a context without pending records looks.
  CDRecordNode* First() { return nodes_.empty() ? nullptr : nodes_.front().get(); }

 private:
  std::vector<Bytes> data_{};
  std::vector<std::unique_ptr<CDRecordNode>> nodes_{};
};

// The pending list of a context and what must come out when it is replayed, either with its own
// text run or with "new" in the run's place.
struct PendingCase {
  const char* Name;
  Records Pending;
  bool Replay;  // ReplayPendingRecords, else AppendTextWithPending with "new"
  RTStatus Status;
  Records Out;
};

// Records ahead of the first text run are appended, then the run itself. What lies behind it
// follows only if a BEGIN came first, and only up to the matching END. So BEGIN, effect, "old",
// END, paragraph becomes BEGIN, effect, "new", END, and the paragraph is left out.
TEST_F(AppenderTest, PendingWrapperRecordsAreReplayedAroundTheRun) {
  const Records effect = Records().Word(0xFFC3, {1, 0, 0, 0});
  const Bytes effectBytes = effect.RecordBytes(0);
  const std::vector<PendingCase> cases = {
      {"wrapped run", Records().Begin(0xFF85).Raw(effectBytes).Text("old").End(0xFF85).Par(), false, 0,
       Records().Begin(0xFF85).Raw(effectBytes).Text("new").End(0xFF85)},
      {"no wrapper: nothing behind the run", Records().Raw(effectBytes).Text("old").Par(), false, 0,
       Records().Raw(effectBytes).Text("new")},
      {"no pending records", Records(), false, 0, Records().Text("new")},
      {"text runs behind the run are skipped", Records().Begin(0xFF85).Text("old").Text("older").Par().End(0xFF85),
       false, 0, Records().Begin(0xFF85).Text("new").Par().End(0xFF85)},
      {"a refused record ahead of the run stops the replay", Records().Cell(0, 0).Text("old"), false, 1027, Records()},
      {"a refused record behind the run stops the replay", Records().Begin(0xFF85).Text("old").Cell(0, 0).End(0xFF85),
       false, 1027, Records().Begin(0xFF85).Text("new")},
      {"replay: wrapped run", Records().Begin(0xFF85).Raw(effectBytes).Text("old").End(0xFF85), true, 0,
       Records().Begin(0xFF85).Raw(effectBytes).Text("old").End(0xFF85)},
      {"replay: stopped at an END", Records().Begin(0xFF85).End(0xFF85).Par(), true, 0,
       Records().Begin(0xFF85).End(0xFF85)},
      {"replay: no pending records", Records(), true, 0, Records()},
      {"replay: run without wrapper", Records().Text("old").Par(), true, 0, Records().Text("old")},
      {"replay: a refused run", Records().Raw(effectBytes).Cell(0, 0), true, 1027, Records().Raw(effectBytes)},
  };
  for (const PendingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    // Keeps each run as its own node, so the replayed records can be compared one by one.
    item->AutoMergeText = 0;
    // Catches the messages of the cells that are refused for standing outside a table.
    testsupport::MessageCapture messages;
    PendingList pending;
    pending.Add(c.Pending);
    context->PendingWrapperList = pending.First();
    const RTStatus st = c.Replay ? ReplayPendingRecords(nullptr, context.get())
                                 : AppendTextWithPending("new", 3, nullptr, context.get());
    EXPECT_EQ(c.Status, st);
    EXPECT_EQ(ImagesOf(c.Out), NodeImages());
  }
  // A refused record after a good run is the call's status.
  TearDown();
  SetUp();
  PendingList pending;
  // The new text goes in, then the table end fails as there is no open table. The call reports
  // that failure although its own text was appended.
  pending.Add(Records().Begin(0xFF85).Text("old").TableEnd());
  context->PendingWrapperList = pending.First();
  testsupport::MessageCapture messages;
  EXPECT_EQ(kRTNestingError, AppendTextWithPending("new", 3, nullptr, context.get()));

}

// ---------------------------------------------------------------------------------------------
// Attachments from memory

class AttachBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    db = std::make_unique<testsupport::NotesDb>("appender/attach.nsf");
    note = db->Open(db->AddDocument());
    ASSERT_NE(0u, note);
  }
  void TearDown() override {
    // The note is closed while its database is still there; the database object goes afterwards.
    plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }
  // The id the next database object will get.
  uint32_t NextObjectId() {
    uint32_t id = 0;
    EXPECT_EQ(plat::kOK, plat::DbObjectAllocate(db->Handle(), 1, plat::kObjectFile, &id));
    plat::DbObjectFree(db->Handle(), id);
    return id + 1;
  }
  // Asking for the size serves as the test for existence; any error counts as not there.
  bool ObjectExists(uint32_t id) {
    uint32_t size = 0;
    return plat::DbObjectSize(db->Handle(), id, plat::kObjectFile, &size) == plat::kOK;
  }

  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
};

TEST_F(AttachBufferTest, TheBufferBecomesAFileAttachment) {
  const uint32_t id = NextObjectId();
  const std::string contents = "Hello, attachment";
  ASSERT_EQ(kRTOk, AttachBufferAsFile(db->Handle(), note, "hello.txt", contents.data(),
                                      static_cast<uint32_t>(contents.size())));
  plat::ItemInfo info{};
  ASSERT_EQ(plat::kOK, plat::ItemInfoFirst(note, "$FILE", &info));
  EXPECT_EQ(plat::kItemFlagsAttachment, info.Flags);
  EXPECT_EQ(plat::kTypeObject, info.DataType);
  const Bytes value = testsupport::ItemValue(note, "$FILE");
  // The value is a two-byte type word, the fixed file object and the file name without a
  // terminator; "hello.txt" has 9 characters.
  ASSERT_EQ(2 + plat::kFileObjectSize + 9, value.size());
  EXPECT_EQ(3, plat::GetU16(value.data()));
  plat::FileObject file{};
  ASSERT_TRUE(plat::ReadFileObject(value.data() + 2, value.size() - 2, &file));
  EXPECT_EQ(0, file.ObjectType);
  EXPECT_EQ(id, file.ObjectId);
  EXPECT_EQ(9, file.NameLength);
  EXPECT_EQ(contents.size(), file.FileSize);
  EXPECT_EQ(0, file.HostType);
  EXPECT_EQ(0, file.CompressionType);
  EXPECT_EQ(0, file.FileAttributes);
  EXPECT_EQ(0, file.Flags);
  EXPECT_EQ("hello.txt", std::string(value.begin() + 2 + plat::kFileObjectSize, value.end()));
  std::string read(contents.size(), '\0');
  // The contents are stored in the database object and not in the item, so they are read back
  // through the id.
  ASSERT_EQ(plat::kOK, plat::DbObjectRead(db->Handle(), id, 0, static_cast<uint32_t>(read.size()), read.data(),
                                          read.size()));
  EXPECT_EQ(contents, read);
}

// Makes one step after another fail and checks that whatever was made before it is undone: the
// object, the item and the memory blocks.
TEST_F(AttachBufferTest, AFailingStepLeavesNoObjectAndNoItem) {
  struct Case {
    const char* Name;
    plat::FaultPoint Point;
    // Which call at that fault point fails. Two blocks are allocated along the way, first for the
    // item value and then for the contents, so 1 and 2 pick between them.
    unsigned Nth;
    RTStatus Status;
  };
  const Case cases[] = {
      {"object allocation", plat::FaultPoint::ObjectAllocate, 1, plat::kErrInjected},
      {"item value block", plat::FaultPoint::MemAllocate, 1, plat::kErrNoMemory},
      {"item append", plat::FaultPoint::ItemAppend, 1, plat::kErrInjected},
      {"contents block", plat::FaultPoint::MemAllocate, 2, plat::kErrNoMemory},
      {"object write", plat::FaultPoint::ObjectWrite, 1, plat::kErrInjected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const uint32_t first = NextObjectId();
    const size_t blocks = plat::MemLiveCount(plat::MemFamily::Block);
    // Set after the probe for the next id, since the probe allocates an object too and would
    // otherwise take the failure meant for the attachment.
    plat::FailNth(c.Point, c.Nth);
    EXPECT_EQ(c.Status, AttachBufferAsFile(db->Handle(), note, "data.bin", "abc", 3));
    plat::ClearFaults();
    EXPECT_FALSE(plat::ItemIsPresent(note, "$FILE"));
    const uint32_t next = NextObjectId();
    // Checks each id handed out between the two probes. If first is 5 and the attachment took 5,
    // the second probe takes 6 and returns 7, so only 5 is tested; if no object was made, the loop
    // has nothing to test.
    for (uint32_t id = first; id + 1 < next; ++id) EXPECT_FALSE(ObjectExists(id)) << id;
    EXPECT_EQ(blocks, plat::MemLiveCount(plat::MemFamily::Block));
  }
  // A name is required, and null contents are accepted only with a length of 0, which makes an
  // empty file.
  EXPECT_EQ(kRTBadArgument, AttachBufferAsFile(db->Handle(), note, "", "abc", 3));
  EXPECT_EQ(kRTBadArgument, AttachBufferAsFile(db->Handle(), note, "x", nullptr, 3));
  EXPECT_EQ(kRTOk, AttachBufferAsFile(db->Handle(), note, "empty", nullptr, 0));
}

TEST_F(AttachBufferTest, ABadDatabaseReturnsItsStatus) {
  // The database's own status comes back unchanged, and the note, though valid, must not get an
  // item.
  EXPECT_EQ(plat::kErrBadHandle, AttachBufferAsFile(0x7FFF0000u, note, "x", "abc", 3));
  EXPECT_FALSE(plat::ItemIsPresent(note, "$FILE"));
}

// ---------------------------------------------------------------------------------------------
// A document through the appender alone, written back and loaded again

TEST(AppenderDocumentTest, ADocumentBuiltThroughTheAppenderReadsBackAsTheExpectedBytes) {
  testsupport::ResetPlatform();
  LastAppendedSignature = 0;
  auto session = std::make_unique<LSXLsiSession>();
  auto* item = new TavloRTItem(session.get());
  testsupport::NotesDb db("appender/document.nsf");
  const plat::NoteHandle note = db.Open(db.AddDocument());
  ASSERT_NE(0u, note);
  // The item holds old text, which the commit replaces.
  ASSERT_EQ(plat::kOK, testsupport::AddRichText(note, kBody, Records().Text("old").Par().Bytes()));
  ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
  // The expected text relies on merging, so the test first makes sure that it is on once the item
  // is connected.
  ASSERT_EQ(1, item->AutoMergeText);

  auto context = std::make_unique<AlterContext_Info>();
  OutputStream_Info* stream = &context->writer;
  stream->Session = session.get();
  stream->Item = item;
  ASSERT_EQ(kRTOk, OpenOutputSegment(stream));
  // An assertion that fails in here leaves only the lambda; the test itself goes on and fails
  // later on the comparison of the bytes.
  auto append = [&](const Records& r) {
    for (size_t i = 0; i < r.Count(); ++i) {
      const Bytes b = r.RecordBytes(i);
      ASSERT_EQ(kRTOk, AppendCDRecord(b.data(), SignatureOf(b), static_cast<uint32_t>(b.size()), stream));
    }
  };
  const uint8_t plain[8] = {0, 0, 0, 0, 4, 0, 0, 10};  // face 4, 10 points
  const uint8_t bold[8] = {0, 0, 0, 0, 4, 1, 2, 12};   // bold, colour 2, 12 points

  // Sent without ids: the definition takes 1 and the reference follows it.
  append(Records().PabDef(0, 720).PabRef(0));
  ASSERT_EQ(kRTOk, AppendTextRecord("Hello ", 6, plain, stream));
  ASSERT_EQ(kRTOk, AppendTextRecord("bold", 4, bold, stream));
  ASSERT_EQ(kRTOk, AppendTextRecord(" world", 6, plain, stream));
  ASSERT_EQ(kRTOk, AppendTextRecord("!", 1, plain, stream));  // joins " world"
  append(Records().Par().TableBegin(0));
  const char* texts[2][2] = {{"A1", "B1"}, {"A2", "B2"}};
  for (uint8_t row = 0; row < 2; ++row) {
    for (uint8_t column = 0; column < 2; ++column) {
      append(Records().Cell(9, column));
      // Only the first row brings definitions, which take ids 2 and 3. References in the second
      // row have no id, so they follow the last definition and both become 3.
      if (row == 0) append(Records().PabDef(0, 0));
      append(Records().PabRef(0));
      ASSERT_EQ(kRTOk, AppendTextRecord(texts[row][column], 2, nullptr, stream));
    }
  }
  append(Records().TableEnd().Par());
  EXPECT_EQ(0u, stream->OutputTableDepth);
  ASSERT_EQ(kRTOk, CloseOutputSegment(stream));

  // Written back through the item's commit path.
  item->State->CachedRecords = item->State->OutputList;
  item->State->OutputList = nullptr;
  ASSERT_EQ(kRTOk, item->Commit());

  const FontId plainFont{4, 0, 0, 10};
  const FontId boldFont{4, 1, 2, 12};
  Records expected;
  expected.PabDef(1, 720).PabRef(1).Text("Hello ", plainFont).Text("bold", boldFont).Text(" world!", plainFont);
  expected.Par().TableBegin(0);
  // Positions of the two definitions, worked out before the cells are added. Seven records precede
  // the first cell, so cell, definition, reference and text take 7 to 10, and the definitions are
  // records 8 and 12.
  const size_t firstCellDef[2] = {expected.Count() + 1, expected.Count() + 5};
  uint16_t id = 2;
  for (uint8_t row = 0; row < 2; ++row) {
    for (uint8_t column = 0; column < 2; ++column) {
      expected.Cell(row, column);
      if (row == 0) expected.PabDef(id++, 0);
      // In the first row the id was just raised, so id - 1 is the definition added for this cell.
      expected.PabRef(row == 0 ? static_cast<uint16_t>(id - 1) : 3);
      expected.Text(texts[row][column]);
    }
  }
  expected.TableEnd().Par();
  // Definitions inside cells are fitted to them: cell bounds 360 .. 1800, cell flags added.
  std::vector<std::vector<uint8_t>> values = expected.Instances();
  ASSERT_EQ(1u, values.size());
  for (size_t n : firstCellDef) {
    // The value starts with a two-byte type word, which the record offsets do not count.
    uint8_t* def = values[0].data() + 2 + expected.OffsetOf(n);
    ASSERT_EQ(0xFF82, plat::GetU16(def));
    // Spacing is 0 here, so the left and first-line margins rise from 0 to the cell's own 360.
    plat::PutU16(def + 14, 360);
    plat::PutU16(def + 18, 360);
    plat::PutU16(def + 62, 0x0184);
  }
  EXPECT_EQ(values[0], testsupport::ItemValue(note, kBody));
  EXPECT_EQ(1u, testsupport::InstanceValues(note, kBody).size());

  // And loaded again.
  RTStatus status = 0;
  CDRecordList_Info* loaded = LoadCDRecordList(item, 0, nullptr, 0, 0, note, kBody, &status);
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(kRTOk, status);
  // Starts with the same type word as the stored value, so that the records put behind it can be
  // compared with the item byte for byte.
  Bytes reloaded{1, 0};
  for (CDRecordNode* n = NextCDRecord(loaded, nullptr); n != nullptr; n = NextCDRecord(loaded, n))
    reloaded.insert(reloaded.end(), n->Data, n->Data + PaddedRecordLength(n->Length));
  EXPECT_EQ(values[0], reloaded);
  // Frees the records while the session still exists; the list object itself is deleted separately
  // by the caller.
  FreeCDRecordList(session.get(), loaded);
  delete loaded;

  context.reset();
  session.reset();
  plat::NoteClose(note);
  testsupport::ResetPlatform();
}

// A copy of a stream (the index walk works on a copy of its walk context) holds the column definitions
// made so far as bytes of its own, and a stream that wrote no table copies none.
TEST(ColumnPABTableTest, ACopyHoldsColumnDefinitionsOfItsOwn) {
  auto level = [](ColumnPABTable& table, size_t depth) { return Bytes(table[depth], table[depth] + kColumnPABsSize); };
  ColumnPABTable table;
  // Copied before anything is written to the table, for the check further down that such a copy
  // reads as zeros.
  ColumnPABTable none(table);
  table[2][kColumnPABsHead] = 0x7A;
  ColumnPABTable copy(table);
  // Writing to the copy must not show in the source, and the two checks after it look at both
  // sides.
  copy[2][kColumnPABsHead] = 0x01;
  EXPECT_EQ(0x7A, table[2][kColumnPABsHead]);
  EXPECT_EQ(0x01, copy[2][kColumnPABsHead]);
  // Assignment over a table that already has bytes at this level must replace them: the 0x01 gives
  // way to 0x7A.
  copy = table;
  EXPECT_EQ(level(table, 2), level(copy, 2));
  EXPECT_EQ(Bytes(kColumnPABsSize, 0), level(none, 2));
  // The source is cleared after the assignment, and the copy keeps its 0x7A, so assigned tables do
  // not share bytes either.
  table.Clear(2);
  EXPECT_EQ(Bytes(kColumnPABsSize, 0), level(table, 2));
  EXPECT_EQ(0x7A, copy[2][kColumnPABsHead]);
}

}  // namespace

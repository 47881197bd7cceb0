// The rich-text copy, driven as the command engine drives it: a walk context around the real record
// appender of a target item, a source note built record by record as the editor writes it. Each test
// reads the records the copy appended (or the items it left in the notes) and holds them against
// what a reader of the target must see: every paragraph reference after its definition, faces that
// name the same fonts, links that resolve, attachments with their bytes.
#include "builders/richtextcopy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "builder_fixture.h"
#include "platform/oleobject.h"
#include "store/attach.h"
#include "store/fonttable.h"
#include "store/rtchunk.h"
#include "support/records_fixture.h"

namespace {

using buildertest::BuilderTest;
using buildertest::Rec;
using testsupport::FontId;

// A font-table record naming the faces (id, name) in order.
testsupport::Records FontTable(const std::vector<std::pair<uint8_t, std::string>>& faces) {
  std::vector<uint8_t> payload(2 + 34 * faces.size(), 0);
  plat::PutU16(payload.data(), static_cast<uint16_t>(faces.size()));
  for (size_t i = 0; i < faces.size(); ++i) {
    payload[2 + 34 * i] = faces[i].first;
    std::memcpy(payload.data() + 2 + 34 * i + 2, faces[i].second.data(), faces[i].second.size());
  }
  testsupport::Records r;
  r.Word(0xFF8B, payload);
  return r;
}

// The "$Links" value: count note links of 40 bytes, link n filled with the byte n + 1.
std::vector<uint8_t> LinkList(uint16_t count, uint16_t held) {
  std::vector<uint8_t> data(2 + 40 * held, 0);
  plat::PutU16(data.data(), count);
  for (uint16_t n = 0; n < held; ++n) std::memset(data.data() + 2 + 40 * n, n + 1, 40);
  return data;
}

// An index link (0xFF91): header, index, then the link's comment bytes.
std::vector<uint8_t> IndexLink(uint16_t index) { return {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), 'c', 'm'}; }

// A file hotspot begin (0xFFA9, kind 4) naming an attachment.
std::vector<uint8_t> FileHotspot(const std::string& name) {
  std::vector<uint8_t> payload(8, 0);
  payload[0] = 4;
  payload.insert(payload.end(), name.begin(), name.end());
  payload.push_back(0);
  return payload;
}

class RichTextCopyTest : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    chunk = std::make_unique<TavloRTChunk>(session.get(), item);
    context->chunk = chunk.get();
    ASSERT_EQ(plat::kOK, plat::NoteCreate(db->Handle(), &source));
  }
  void TearDown() override {
    chunk.reset();
    plat::NoteClose(source);
    BuilderTest::TearDown();
  }
  // The source's Body (and $Fonts), then the copy as AppendRTItem runs it.
  RTStatus AppendItem(const testsupport::Records& body, uint16_t base) {
    EXPECT_EQ(plat::kOK, testsupport::AddRichTextInstance(source, "Body", body));
    RTSessionState* st = session->State;
    st->OpenNote = source;
    st->CachedDatabase = db->Handle();
    st->AppendSource = const_cast<char*>("Body");
    context->actionCode = kActionAppendRTItem;
    const RTStatus status = AppendRichTextSource(chunk.get(), context.get(), base);
    st->AppendSource = nullptr;
    st->OpenNote = 0;
    return status;
  }
  std::vector<uint16_t> Ids(uint16_t signature, size_t at) const {
    std::vector<uint16_t> out;
    for (const Rec& r : Records()) if (r.Signature == signature) out.push_back(r.U16(at));
    return out;
  }

  std::unique_ptr<TavloRTChunk> chunk;
  plat::NoteHandle source = 0;
};

// Ids 1 and 2 of the source into an item whose highest id is 5: shifted by 6, each reference after
// its definition; a definition equal to one the target holds takes the target's id; a face beyond
// the built-in ones follows the merged font table.
TEST_F(RichTextCopyTest, AppendShiftsParagraphIdsAndMergesFaces) {
  // The target already holds a definition equal to the source's second one (id 3 there).
  testsupport::Records held;
  held.PabDef(testsupport::PabSpec{.Id = 3, .Justify = 3});
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, "Body", held));
  item->State->CachedRecords = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr);
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(source, "$Fonts", FontTable({{5, "Georgia"}})));

  testsupport::Records body;
  body.PabDef(1).PabDef(testsupport::PabSpec{.Id = 2, .Justify = 3}).Par().PabRef(1).Text("one", FontId{5})
      .Par().PabRef(2).Text("two", FontId{1});
  ASSERT_EQ(kRTOk, AppendItem(body, 5));
  EXPECT_EQ((std::vector<uint16_t>{7, 3}), Ids(kSigPABDefinition, 4));
  EXPECT_EQ((std::vector<uint16_t>{7, 3}), Ids(kSigPABReference, 2));
  char name[40] = {};
  const uint8_t face = Nth(kSigTextRun, 0).U8(4);
  ASSERT_NE(0, FindFaceByID(item, face, name, sizeof name));
  EXPECT_STREQ("Georgia", name);
  EXPECT_EQ(1, Nth(kSigTextRun, 1).U8(4));  // a built-in face stays
  EXPECT_EQ(0, session->State->FontRemapCount);
  FreeListAndHead(session.get(), item->State->CachedRecords);
}

// A range that starts after the definition its first paragraph uses: the definition comes right
// before the reference that needs it, under its shifted id.
TEST_F(RichTextCopyTest, ARangeAfterItsDefinitionGetsTheDefinitionFirst) {
  TavloRTItem* other = new TavloRTItem(session.get());
  testsupport::Records body;
  body.PabDef(1).PabDef(2, 2880).Par().PabRef(2).Text("before").Par().PabRef(2).Text("inside");
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(source, "Body", body));
  ASSERT_EQ(kRTOk, other->ConnectBackend(source, "Body", 0));
  TavloRTChunk otherChunk(session.get(), other);
  session->State->QueryResult = 6;  // the second paragraph: 0x81, 0x83, text
  session->State->QueryResult2 = 8;
  context->actionCode = kActionAppendRTChunk;
  context->otherChunk = &otherChunk;
  ASSERT_EQ(kRTOk, AppendRichTextSource(chunk.get(), context.get(), 9));
  EXPECT_EQ((std::vector<uint16_t>{kSigParagraph, kSigPABDefinition, kSigPABReference, kSigTextRun}), Signatures());
  EXPECT_EQ(12, Nth(kSigPABDefinition).U16(4));
  EXPECT_EQ(2880, Nth(kSigPABDefinition).U16(14));
  EXPECT_EQ(12, Nth(kSigPABReference).U16(2));
  EXPECT_EQ("inside", Nth(kSigTextRun).Text(8, 6));
}

// Index links become inline links from "$Links"; an index at the count, or past what the value
// holds whatever its count says, is dropped with the host's message.
TEST_F(RichTextCopyTest, IndexLinksBecomeInlineOrAreDroppedWhenBroken) {
  struct Case {
    const char* Name;
    uint16_t Count, Held, Index;
    bool Inline;
  };
  const Case cases[] = {
      {"first", 2, 2, 0, true}, {"last", 2, 2, 1, true}, {"at the count", 2, 2, 2, false},
      {"count beyond the value", 5, 1, 1, false},
  };
  std::vector<std::string> messages;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    const std::vector<uint8_t> links = LinkList(c.Count, c.Held);
    ASSERT_EQ(plat::kOK, plat::ItemAppend(source, 0, "$Links", plat::kTypeRichText + 0x0F, links.data(),
                                          static_cast<uint32_t>(links.size())));
    testsupport::MessageCapture capture;
    testsupport::Records body;
    body.Par().PabRef(1).Word(0xFF91, IndexLink(c.Index)).Text("after");
    ASSERT_EQ(kRTOk, AppendItem(body, 0));
    EXPECT_EQ(0u, CountOf(0xFF91));
    EXPECT_EQ(c.Inline ? 1u : 0u, CountOf(0xFF92));
    if (c.Inline) {
      const Rec link = Nth(0xFF92);
      EXPECT_EQ(c.Index + 1, link.U8(4));
      EXPECT_EQ(c.Index + 1, link.U8(43));
      EXPECT_EQ("cm", link.Text(44, 2));
    } else {
      EXPECT_EQ((std::vector<std::string>{"ORVEL: Broken $Links reference"}), capture.Messages());
    }
    EXPECT_EQ(1u, CountOf(kSigTextRun));
  }
}

// A .CD file: its font table merges into the target's fonts and is not written; faces follow the
// merge; ids go 125 above the target's highest. A corrupt file writes nothing and says 20032.
TEST_F(RichTextCopyTest, ACompositeFileMergesItsFontsAndShiftsItsIds) {
  const std::string path = std::string(::testing::TempDir()) + "copy_test.cd";
  testsupport::Records file;
  file.Raw({1, 0});
  for (const auto& r : {FontTable({{7, "Garamond"}})}) file.Raw(r.Bytes());
  file.PabDef(1).Par().PabRef(1).Text("from the file", FontId{7});
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.Bytes().data()), static_cast<std::streamsize>(file.Size()));
  }
  session->State->AppendPABID = 4;
  ASSERT_EQ(kRTOk, CopyCompositeBuffer(path.c_str(), context.get()));
  EXPECT_EQ(0u, CountOf(kSigFontTable));
  EXPECT_EQ(130, Nth(kSigPABDefinition).U16(4));
  EXPECT_EQ(130, Nth(kSigPABReference).U16(2));
  char name[40] = {};
  ASSERT_NE(0, FindFaceByID(item, Nth(kSigTextRun).U8(4), name, sizeof name));
  EXPECT_STREQ("Garamond", name);

  // Cut inside its last record.
  std::vector<uint8_t> cut(file.Bytes().begin(), file.Bytes().end() - 3);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
  }
  const size_t before = Records().size();
  EXPECT_EQ(kRTBadArgument, CopyCompositeBuffer(path.c_str(), context.get()));
  EXPECT_EQ(before, Records().size());
  EXPECT_EQ(20032, chunk->ErrorNumber);
  EXPECT_EQ(kRTFileOpenFailed, CopyCompositeBuffer((path + ".missing").c_str(), context.get()));
  std::remove(path.c_str());
}

// The removed range's file hotspots delete their attachments, whole names compared without regard
// to case; hotspots outside the range, URL hotspots and a name that only begins like another
// delete nothing.
TEST_F(RichTextCopyTest, CleanUpDeletesTheAttachmentsOfTheRangeByWholeName) {
  const uint8_t bytes[3] = {1, 2, 3};
  for (const char* name : {"a.txt", "b.txt", "c.pdf"})
    ASSERT_EQ(plat::kOK, plat::AttachBytes(note, name, bytes, 3, plat::kNoTime, plat::kNoTime));
  testsupport::Records body;
  std::vector<uint8_t> url(8, 0);
  url[0] = 1;
  body.Par()                                 // 1
      .Word(0xFFA9, url)                     // 2: a URL hotspot deletes nothing
      .Word(0xFFA9, FileHotspot("A.TXT"))    // 3
      .Word(0xFFA9, FileHotspot("c.pd"))     // 4: only the beginning of c.pdf
      .Word(0xFFA9, FileHotspot("b.txt"));   // 5: outside the range
  ASSERT_EQ(plat::kOK, plat::ItemDelete(note, "Body"));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, "Body", body));
  context->resultFirst = 2;
  context->resultLast = 4;
  ASSERT_EQ(kRTOk, DeleteRemovedObjects(chunk.get(), context.get()));
  std::vector<std::string> names;
  ASSERT_EQ(kRTOk, ListAttachmentNamesLower(note, &names));
  EXPECT_EQ((std::vector<std::string>{"b.txt", "c.pdf"}), names);
  EXPECT_EQ(kRTNotFound, DeleteAttachmentByName(note, "c.pd"));
  EXPECT_EQ(kRTOk, DeleteAttachmentByName(note, "C.PDF"));
}

// The item clean-up leaves an item of at most 120 bytes alone.
TEST_F(RichTextCopyTest, ItemCleanUpSkipsASmallItem) {
  const uint8_t bytes[1] = {9};
  ASSERT_EQ(plat::kOK, plat::AttachBytes(note, "x.txt", bytes, 1, plat::kNoTime, plat::kNoTime));
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large);
    testsupport::Records body;
    body.Word(0xFFA9, FileHotspot("x.txt"));
    while (body.Size() + 2 < (large ? 121u : 120u)) body.Par();
    if (body.Size() + 2 == (large ? 120u : 119u)) body.Raw({});
    ASSERT_EQ(plat::kOK, plat::ItemDelete(note, "Body"));
    ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, "Body", body));
    ASSERT_EQ(kRTOk, DeleteItemObjects(item));
    EXPECT_EQ(!large, AttachmentExists(note, const_cast<char*>(std::string("x.txt").data()), 0, 0) == 1);
  }
}

// An OLE object travels as a named blob with its information record.
TEST(OleObjects, WriteAttachAndDeleteByName) {
  testsupport::ResetPlatform();
  testsupport::NotesDb db("builders/ole.nsf");
  const plat::NoteHandle from = db.Open(db.AddDocument());
  const plat::NoteHandle to = db.Open(db.AddDocument());
  const std::string path = std::string(::testing::TempDir()) + "ole_blob.bin";
  {
    std::ofstream out(path, std::ios::binary);
    out << "OLE storage bytes";
  }
  plat::OleObjectInfo info;
  info.Name = "EXT12345";
  info.Description = "Worksheet";
  info.ClipboardFormat = 3;
  info.Flags = 5;
  info.ObjectClass[0] = 0xAB;
  ASSERT_EQ(plat::kOK, plat::OleObjectAttachFromFile(from, path.c_str(), info, "Body"));
  plat::OleObjectInfo read;
  ASSERT_EQ(plat::kOK, plat::OleObjectFindInfo(from, "EXT12345", &read));
  EXPECT_EQ("Worksheet", read.Description);
  EXPECT_EQ(3, read.ClipboardFormat);
  EXPECT_EQ(5u, read.Flags);
  EXPECT_EQ(0xAB, read.ObjectClass[0]);
  EXPECT_EQ(plat::kErrNoSuchItem, plat::OleObjectFindInfo(from, "ext12345", &read));

  const std::string copy = path + ".copy";
  ASSERT_EQ(plat::kOK, plat::OleObjectWriteToFile(from, "EXT12345", copy.c_str()));
  ASSERT_EQ(plat::kOK, plat::OleObjectAttachFromFile(to, copy.c_str(), read, "Body"));
  std::ifstream in(copy, std::ios::binary);
  EXPECT_EQ("OLE storage bytes", std::string(std::istreambuf_iterator<char>(in), {}));
  EXPECT_EQ(plat::kOK, plat::OleObjectDelete(from, "EXT12345"));
  EXPECT_FALSE(plat::ItemIsPresent(from, "$OLEOBJINFO"));
  EXPECT_FALSE(plat::ItemIsPresent(from, "$FILE"));
  EXPECT_EQ(plat::kErrNoSuchItem, plat::OleObjectDelete(from, "EXT12345"));
  EXPECT_TRUE(plat::ItemIsPresent(to, "$OLEOBJINFO"));
  std::remove(path.c_str());
  std::remove(copy.c_str());
  plat::NoteClose(from);
  plat::NoteClose(to);
}

// A copied field is rebuilt by the field builder: a name of its own in the target note ("Total" is
// taken there), listed in "$Fields", its extension and HTML attributes kept beside it, once each.
TEST_F(RichTextCopyTest, ACopiedFieldGetsANameOfItsOwn) {
  ASSERT_EQ(plat::kOK, plat::ItemSetText(note, "Total", "x"));
  std::vector<uint8_t> extension(16, 0);
  extension[0] = 0x5A;
  std::vector<uint8_t> html(10, 0);  // six text lengths of 0 and the reserved words
  testsupport::Records body;
  body.PabDef(1).Par().PabRef(1).Begin(0xFF8A).Word(0xFFB0, extension).Field(1280, "Total");
  body.Word(0xFF7A, html).End(0xFF8A).Text("after");
  ASSERT_EQ(kRTOk, AppendItem(body, 0));
  const std::vector<uint16_t> expected = {kSigPABDefinition, kSigParagraph, kSigPABReference, kSigBegin,
                                          kSigExtField, kSigField, kSigHTMLAttributes, kSigTextRun, kSigEnd,
                                          kSigTextRun};
  EXPECT_EQ(expected, Signatures());
  const Rec field = Nth(kSigField);
  EXPECT_EQ("Total1", field.Text(36, field.U16(30)));
  EXPECT_EQ(0x5A, Nth(kSigExtField).U8(4));
  char fields[64] = {};
  size_t length = 0;
  ASSERT_EQ(plat::kOK, plat::ItemToText(note, "$Fields", ';', fields, sizeof fields, &length));
  EXPECT_EQ("Total1", std::string(fields, length));
  EXPECT_TRUE(plat::ItemIsPresent(note, "Total1"));
  for (size_t i = 0; i < kChunkEventBlocks; ++i) EXPECT_EQ(nullptr, chunk->State->EventBlocks[i]);
}

// AppendRow without the contents: the row as the editor wrote it (a second run in a cell, a table
// inside a cell) comes back as its skeleton, each cell holding the text given for its column.
class AppendRowTest : public RichTextCopyTest {
 protected:
  // One table of one row: cell 0 "a1" and "a2"; cell 1 "b1", a table inside it, "b2"; cell 2 "c1".
  // The row's records are 3 to 24.
  void OpenRow() {
    testsupport::Records body;
    body.PabDef(1).TableBegin();
    body.Cell(0, 0).Par().PabRef(1).Text("a1", FontId{4, 0, 0, 12}).Text("a2");
    body.Cell(0, 1).Par().PabRef(1).Text("b1").TableBegin(0, true).Cell(0, 0, true).Par().PabRef(1).Text("in");
    body.TableEnd(true).Par().PabRef(1).Text("b2");
    body.Cell(0, 2).Par().PabRef(1).Text("c1", FontId{4, 0, 0, 12});
    body.TableEnd();
    ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, "Body", body));
    item->State->CachedRecords = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr);
  }
  RTStatus AppendRow(std::vector<const char*> texts, uint16_t keep = 0) {
    texts.resize(kMaxTableCells, nullptr);
    for (size_t i = 0; i < kMaxTableCells; ++i) session->State->CellProperties[i] = const_cast<char*>(texts[i]);
    uint8_t begin[14] = {static_cast<uint8_t>(kSigTableBegin), 14};
    EXPECT_EQ(kRTOk, AppendCDRecord(begin, kSigTableBegin, sizeof begin, &context->writer));
    context->actionCode = kActionAppendRow;
    context->modifies = 1;  // the walk rebuilds the item: the appender keeps the table depth
    context->number3 = keep;
    context->resultFirst = 3;
    context->resultLast = 24;
    const RTStatus status = AppendRichTextSource(chunk.get(), context.get(), 0);
    for (size_t i = 0; i < kMaxTableCells; ++i) session->State->CellProperties[i] = nullptr;
    return status;
  }
  // The texts of the runs, in order, with the face of each.
  std::vector<std::string> Runs() const {
    std::vector<std::string> out;
    for (const Rec& r : Records())
      if (r.Signature == kSigTextRun) out.push_back(std::to_string(r.U8(4)) + ":" + r.Text(8, r.Bytes.size() - 8));
    return out;
  }
  void TearDown() override {
    FreeListAndHead(session.get(), item->State->CachedRecords);
    item->State->CachedRecords = nullptr;
    RichTextCopyTest::TearDown();
  }
};

TEST_F(AppendRowTest, TheSkeletonTakesTheColumnTexts) {
  OpenRow();
  ASSERT_EQ(kRTOk, AppendRow({"Text=Hello TextFont=Bold RowHeight=0.5 CellColor=Red VertAlign=Center", "plain words"}));
  const std::vector<uint16_t> expected = {
      kSigTableBegin,
      kSigTableCell, kSigParagraph, kSigPABReference, kSigTextRun, kSigTextRun, kSigTableRowHeight, kSigTableCellColor,
      kSigTableCell, kSigParagraph, kSigPABReference, kSigTextRun,
      kSigTableCell, kSigParagraph, kSigPABReference, kSigTextRun,
  };
  EXPECT_EQ(expected, Signatures());
  // A cell given a text: an empty run in the item's font, then the text in the source's face (one run
  // where the faces agree). A cell given none stays empty in its own face.
  EXPECT_EQ((std::vector<std::string>{"1:", "4:Hello", "1:plain words", "4:"}), Runs());
  EXPECT_EQ(0x01, Nth(kSigTextRun, 1).U8(5) & 0x01);  // bold from TextFont=
  EXPECT_EQ(12, Nth(kSigTextRun, 1).U8(7));            // the source's size stays
  EXPECT_EQ(720, Nth(kSigTableRowHeight).U16(2));
  const Rec first = Nth(kSigTableCell, 0);
  EXPECT_EQ(0x21, first.U8(11) & 0x21);  // coloured, centred
  EXPECT_NE(0, first.U16(16));
  EXPECT_EQ(0, Nth(kSigTableCell, 1).U8(11) & 0x21);
}

TEST_F(AppendRowTest, AColouredTextIsBracketedAndTheCellTakesItsExtras) {
  OpenRow();
  ASSERT_EQ(kRTOk, AppendRow({"Text=Total TextFont=Blue TabLabel=Sums", nullptr, "Text=x CellHTMLClass=num"}));
  const std::vector<uint16_t> expected = {
      kSigTableBegin,
      kSigTableCell, kSigParagraph, kSigPABReference, kSigTextRun, kSigBegin, kSigTextRun, kSigColor, kSigEnd,
      kSigTableLabel,
      kSigTableCell, kSigParagraph, kSigPABReference, kSigTextRun,
      kSigTableCell, kSigParagraph, kSigPABReference, kSigTextRun, kSigTextRun, kSigCellHTMLAttributes,
  };
  EXPECT_EQ(expected, Signatures());
  EXPECT_EQ((std::vector<std::string>{"1:", "4:Total", "1:", "1:", "4:x"}), Runs());
  EXPECT_EQ("Sums", Nth(kSigTableLabel).Text(4, 4));
  EXPECT_EQ(2, Nth(kSigTableLabel).U16(138));  // a tab label
}

TEST_F(AppendRowTest, KeepingTheContentsCopiesTheRowAsItIs) {
  OpenRow();
  ASSERT_EQ(kRTOk, AppendRow({"ignored"}, 1));
  EXPECT_EQ((std::vector<std::string>{"4:a1", "1:a2", "1:b1", "1:in", "1:b2", "4:c1"}), Runs());
  EXPECT_EQ(1u, CountOf(kSigLayoutTableBegin));  // the table inside the cell comes along
}

TEST_F(AppendRowTest, ARowWithAMergedCellIsRefused) {
  testsupport::Records body;
  testsupport::CellSpec merged;
  merged.RowSpan = 2;
  body.PabDef(1).TableBegin().Cell(merged).Par().PabRef(1).Text("m").TableEnd();
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, "Body", body));
  item->State->CachedRecords = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr);
  for (uint16_t keep : {0, 1}) {
    context->writer.ErrorNumber = 0;
    EXPECT_EQ(kRTErrorNumberSet, AppendRow({"x"}, keep));
    EXPECT_EQ(20017, context->writer.ErrorNumber);
  }
}

}  // namespace

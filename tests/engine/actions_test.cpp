// The action dispatcher and the simple property actions, run through the walk on a real item: the
// getters answer into the session's result slots and change nothing, the setters rebuild exactly
// the records they name.
#include "engine/actions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/altercontext.h"
#include "engine/alterrichtext.h"
#include "engine/alterwalk.h"
#include "engine/routing.h"
#include "store/chunkdef.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "store/recordlist.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::FontId;
using testsupport::Records;

// Hand-built record lists become the Body item of a note, one action runs on a chunk of that item,
// and the stored bytes are compared with a second hand-built list. Open must come before Run,
// because Run defines its chunk on the item that Open connected. Answers come back through the
// session's text slots and query fields, so the tests clear these or read them straight after the
// call. The later tests leave the chunk out and hand single records to the dispatcher with a
// context built by hand.
constexpr const char* kPath = "actions/doc.nsf";
constexpr const char* kBody = "Body";
// This code belongs to no action family, so by itself it changes no record, yet a record dropped
// under it still marks the item as modified. That makes it the neutral code for testing the drop
// logic alone.
constexpr uint16_t kPlainModifyingCode = 4;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The payload is 8 bytes with the type in the first two and zeros behind. PropertyBody uses type
// 12 for sections, 3 for the button and 11 for links.
std::vector<uint8_t> HotspotBegin(uint16_t type) {
  std::vector<uint8_t> p(8, 0);
  plat::PutU16(p.data(), type);
  return p;
}
// Section bar: a 10-byte fixed part with flags and a font that a new title must not lose.
std::vector<uint8_t> Bar(const std::string& title, bool pad = false) {
  // The title follows the 10 fixed bytes and ends with a zero. The caller asks for `pad` when that
  // total is odd: "Intro" gives 10 + 5 + 1 = 16 and needs none, "Abcd" gives 15 and needs one.
  std::vector<uint8_t> p{0x12, 0, 0, 0, 0x04, 0, 0, 10, 0, 0};
  p = Cat(p, Bytes(title));
  p.push_back(0);
  if (pad) p.push_back(0);
  return p;
}
// Anchor: an odd length is made even with the name's zero byte (`pad`).
std::vector<uint8_t> Anchor(const std::string& name, bool pad = false) {
  std::vector<uint8_t> p(6, 0);
  // The length counts the name only, not the 6 fixed bytes or the pad byte, so a padded record
  // still reports its true name length.
  plat::PutU16(p.data(), static_cast<uint16_t>(name.size()));
  p[2] = 0x55;  // flags
  p = Cat(p, Bytes(name));
  if (pad) p.push_back(0);
  return p;
}
// Button: flags, width, height, lines and a font ahead of the label.
std::vector<uint8_t> Button(const std::string& label) {
  // The label has neither a length field nor a closing zero; its end is the end of the record.
  std::vector<uint8_t> p{0x02, 0, 0x40, 0x0B, 0, 0, 1, 0, 4, 1, 2, 12};
  return Cat(p, Bytes(label));
}
std::vector<uint8_t> Target(const std::string& name) {
  std::vector<uint8_t> p(8, 0);
  plat::PutU16(p.data(), static_cast<uint16_t>(name.size()));
  // A nonzero byte here lets the rename tests see that it survives. A target the setter creates
  // from nothing has zero in this place.
  p[2] = 0x07;
  return Cat(p, Bytes(name));
}
// The 14 fixed bytes hold the owner's signature, then the data size. The data itself starts at
// offset 14.
std::vector<uint8_t> Blob(uint16_t owner, const std::string& data) {
  std::vector<uint8_t> p(14, 0);
  plat::PutU16(p.data(), owner);
  plat::PutU16(p.data() + 2, static_cast<uint16_t>(data.size()));
  return Cat(p, Bytes(data));
}

// The property fixture, with record numbers. `title`, `label` ... let a test write the expected
// item after a change.
struct PropertyParts {
  // The defaults describe the item before a change. A test overwrites just the field its setter
  // should touch, so comparing the whole item also proves that the neighbouring records stayed as
  // they were.
  std::vector<uint8_t> Bar1 = Bar("Intro");
  std::vector<uint8_t> Bar2 = Bar("Outro");
  std::vector<uint8_t> AnchorRecord = Anchor("top");
  std::vector<uint8_t> ButtonRecord = Button("Click");
  std::vector<uint8_t> TargetRecord = Target("frame1");
  // The second link starts without a target; setting this to true describes the item after the
  // setter has added one.
  bool TargetForPlainLink = false;
  std::vector<uint8_t> PlainLinkTarget = Target("main");
};

// Chunk definitions such as "Section 2" or "Hyperlink 1" count objects in this order, so moving a
// record here changes what the tests select.
Records PropertyBody(const PropertyParts& p = {}) {
  Records r;
  r.PabDef(1).PabRef(1).Text("Start");                                                             // 1-3
  r.Record(0xFFAD, HotspotBegin(12)).Record(0xFFAC, p.Bar1).Text("one").Record(0x00AA);            // 4-7
  r.Par().PabRef(1);                                                                                // 8-9
  r.Record(0xFFAD, HotspotBegin(12)).Record(0xFFAC, p.Bar2).Text("two").Record(0x00AA);            // 10-13
  r.Par().Record(0xFFCB, p.AnchorRecord);                                                          // 14-15
  r.Record(0xFFAD, HotspotBegin(3)).Record(0xFFAB, p.ButtonRecord).Record(0x00AA);                 // 16-18
  r.Record(0xFFAD, HotspotBegin(11)).Record(0xFFF2, p.TargetRecord).Text("site").Record(0x00AE);   // 19-22
  r.Record(0xFFAD, HotspotBegin(11)).Text("plain");                                                // 23-24
  // When present, this record takes number 25 and the numbers noted on the lines below move up by
  // one.
  if (p.TargetForPlainLink) r.Record(0xFFF2, p.PlainLinkTarget);
  r.Record(0x00AE);                                                                                 // 25
  r.Record(0xFF65, Blob(0xFF66, "blobdata")).Record(0xFFDC, Blob(0xFFF9, "eventcode")).Text("end");  // 26-28
  return r;
}

// Each stored value starts with two bytes that are not part of the records. They are cut off and
// the rest is joined, so the comparison does not depend on how the item is divided into values. A
// value of two bytes or fewer adds nothing.
std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& values) {
  std::vector<uint8_t> out;
  for (const auto& v : values)
    if (v.size() > 2) out.insert(out.end(), v.begin() + 2, v.end());
  return out;
}

// The first byte at which two item images differ, for a readable failure.
std::string FirstDifference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual) {
  size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  if (i == expected.size() && i == actual.size()) return "same";
  // For "abc" against "abd" this gives "at 2 of 3/3". When one image is a prefix of the other, the
  // position is the length of the shorter one.
  return "at " + std::to_string(i) + " of " + std::to_string(expected.size()) + "/" + std::to_string(actual.size());
}

class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    // The route entry lives outside the fixture, so it is reset both here and in TearDown;
    // otherwise the replacement set by one test would act in the next.
    SetAlterRouteEntry(nullptr);
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>(kPath);
  }
  void TearDown() override {
    SetAlterRouteEntry(nullptr);
    session.reset();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }

  // Tests may call this several times: each call adds a new document and connects a fresh item.
  // The old item goes before its note is closed, because it is connected to that note. The return
  // type is void because ASSERT_EQ requires it.
  void Open(const Records& body) {
    delete item;
    item = nullptr;
    if (note != 0) plat::NoteClose(note);
    plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, kBody, body); });
    note = db->Open(id);
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
  }

  // Runs the action on a chunk of the definition; the chunk goes with the call.
  RTStatus Run(const char* definition, uint16_t code, uint16_t n1 = 0, uint16_t n2 = 0, const char* t1 = nullptr,
               const char* t2 = nullptr) {
    TavloRTChunk* chunk = item->DefineChunk(definition);
    EXPECT_NE(nullptr, chunk) << definition;
    // EXPECT_NE does not end the function, so this return keeps the null chunk from being used and
    // gives callers a status that their own checks reject.
    if (chunk == nullptr) return 0xFFFF;
    // Defining the chunk used the session's texts; the call starts with its result slots empty.
    session->TextBuffer[0] = '\0';
    session->TextLength = 0;
    session->WorkText[0] = '\0';
    const RTStatus status = AlterRichTextInternal(chunk, note, kBody, code, n1, n2, 0, 0, t1, t2, nullptr, nullptr, nullptr);
    // The chunk is deleted before the test can look at it, so its status is copied first. It can
    // differ from the returned status: a getter returns kRTOk while the chunk says
    // kRTNothingToSave.
    lastChunkStatus = chunk->Status;
    delete chunk;
    return status;
  }

  // This reads the item's values from the open note, so it shows what the walk wrote without a
  // save.
  std::vector<uint8_t> Stored() const { return Joined(testsupport::InstanceValues(note, kBody)); }
  // The text is taken by its recorded length and not up to the first zero byte, so a wrong
  // TextLength shows up as a wrong string.
  std::string TextResult() const { return std::string(session->TextBuffer, session->TextLength); }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
  RTStatus lastChunkStatus = 0;
};

// ---------------------------------------------------------------------------------------------
// Getters

enum class Slot { TextBuffer, WorkText };

// Number2 and Text1 matter for code 9: with 0 it answers the first text only, with 1 it joins the
// texts and puts Text1 between them, or nothing when Text1 is null. Where names the slot the
// answer is expected in.
struct GetterCase {
  const char* Definition;
  uint16_t Code;
  uint16_t Number2;
  const char* Text1;
  Slot Where;
  const char* Expected;
};

TEST_F(ActionsTest, GettersAnswerInTheirSlotsAndChangeNothing) {
  Open(PropertyBody());
  const std::vector<uint8_t> before = Stored();
  // Finding nothing is not an error: the link without a target and the graphic that is not in the
  // item both give kRTOk and an empty string.
  const GetterCase cases[] = {
      {"Everything", 7, 0, nullptr, Slot::WorkText, "Outro"},  // the last section bar wins
      {"Section 1", 7, 0, nullptr, Slot::WorkText, "Intro"},
      {"Anchor 1", 16, 0, nullptr, Slot::TextBuffer, "top"},
      {"Everything", 16, 0, nullptr, Slot::TextBuffer, "top"},
      {"Button 1", 22, 0, nullptr, Slot::TextBuffer, "Click"},
      {"Everything", 43, 0, nullptr, Slot::WorkText, "frame1"},
      {"Hyperlink 2", 43, 0, nullptr, Slot::WorkText, ""},
      {"Everything", 61, 0, nullptr, Slot::TextBuffer, "blobdata"},
      {"Everything", 63, 0, nullptr, Slot::TextBuffer, "eventcode"},
      {"Everything", 9, 0, nullptr, Slot::TextBuffer, "Start"},
      // A button's label is text a reader reads, in its place among the runs.
      {"Everything", 9, 1, ", ", Slot::TextBuffer, "Start, one, two, Click, site, plain, end"},
      {"Everything", 9, 1, nullptr, Slot::TextBuffer, "StartonetwoClicksiteplainend"},
      {"Button 1", 9, 0, nullptr, Slot::TextBuffer, "Click"},
      {"Section 2", 9, 1, "|", Slot::TextBuffer, "two"},
      {"Graphic 1", 9, 0, nullptr, Slot::TextBuffer, ""},
  };
  for (const GetterCase& c : cases) {
    SCOPED_TRACE(std::string(c.Definition) + " code " + std::to_string(c.Code));
    session->TextBuffer[0] = '\0';
    session->TextLength = 0;
    session->WorkText[0] = '\0';
    EXPECT_EQ(kRTOk, Run(c.Definition, c.Code, kPropertyIdText, c.Number2, c.Text1));
    EXPECT_EQ(kRTNothingToSave, lastChunkStatus);
    if (c.Where == Slot::TextBuffer) {
      EXPECT_EQ(c.Expected, TextResult());
      EXPECT_EQ('\0', session->TextBuffer[session->TextLength]);
    } else {
      EXPECT_STREQ(c.Expected, session->WorkText);
    }
    // The cases share one item, so it is compared after each of them; a getter that changed
    // something is then caught in its own case.
    EXPECT_EQ(before, Stored());
  }
}

// A text longer than the result holds is answered as far as it fits and says it was cut.
TEST_F(ActionsTest, GetTextStopsAtTheResultLimit) {
  const std::string big(23334, 'x');
  Records body;
  body.Text(big).Text(big).Text(big);  // 70,002 characters
  Open(body);
  session->TextLength = 0;
  // kRTNoMemory reports the cut here, but the part that fits is still delivered.
  EXPECT_EQ(kRTNoMemory, Run("Everything", 9, kPropertyIdText, 1, ";"));
  EXPECT_EQ(65340, session->TextLength);
  const std::string text = TextResult();
  // Two whole runs with their separators take 2 * 23334 + 2 = 46,670 characters, which leaves room
  // for the first 18,670 of the third run.
  EXPECT_EQ(big + ";" + big + ";", text.substr(0, 2 * big.size() + 2));
  // The closing zero comes after the 65,340 characters and is not counted in TextLength.
  EXPECT_EQ('\0', session->TextBuffer[65340]);
}

TEST_F(ActionsTest, LongRecordTextsAreCutToTheirSlots) {
  Records body;
  body.Record(0xFFAC, Bar(std::string(5000, 'T'))).Record(0xFFF2, Target(std::string(5000, 'F')));
  // A target whose name length claims more than the record holds.
  std::vector<uint8_t> lying = Anchor("abc");
  // The record holds three name characters but now claims 900. A getter that went by the claim
  // would read past the end of the record.
  plat::PutU16(lying.data(), 900);
  body.Record(0xFFCB, Anchor("a")).Record(0xFFCB, lying);
  Open(body);
  EXPECT_EQ(kRTOk, Run("Everything", 7));
  // One byte of the slot is kept for the closing zero, so 5000 characters are cut to the slot size
  // less one.
  EXPECT_EQ(kSessionTextSize - 1, std::strlen(session->WorkText));
  EXPECT_EQ(kRTOk, Run("Everything", 43));
  EXPECT_EQ(kSessionTextSize - 1, std::strlen(session->WorkText));
  EXPECT_EQ(kRTOk, Run("Anchor 2", 16));
  EXPECT_EQ("abc", TextResult());  // bounded by the record, not by the length it claims
}

// ---------------------------------------------------------------------------------------------
// Setters

TEST_F(ActionsTest, SectionTitleSetKeepsTheBarsFormatting) {
  struct Case {
    const char* Title;
    bool Pad;  // the new length is odd: one more zero byte
  };
  // The padding follows from the 10 fixed bytes, the title and its zero: 10 + 9 + 1 = 20 is even,
  // 10 + 4 + 1 = 15 and 10 + 0 + 1 = 11 are odd. The empty title is a valid value and not a
  // refusal.
  for (const Case& c : {Case{"New title", false}, Case{"Abcd", true}, Case{"", true}}) {
    SCOPED_TRACE(c.Title);
    Open(PropertyBody());
    EXPECT_EQ(kRTOk, Run("Everything", 8, kPropertyIdText, static_cast<uint16_t>(std::strlen(c.Title)), c.Title));
    PropertyParts parts;
    // "Everything" covers both sections, so both bars get the new title, each with its fixed bytes
    // unchanged.
    parts.Bar1 = parts.Bar2 = Bar(c.Title, c.Pad);
    EXPECT_EQ("same", FirstDifference(PropertyBody(parts).Bytes(), Stored()));
    EXPECT_EQ(1, item->Modified);
  }
  // One section only.
  Open(PropertyBody());
  EXPECT_EQ(kRTOk, Run("Section 2", 8, kPropertyIdText, 3, "Two"));
  PropertyParts parts;
  parts.Bar2 = Bar("Two");
  EXPECT_EQ(PropertyBody(parts).Bytes(), Stored());
}

TEST_F(ActionsTest, AnchorTextSetRebuildsTheFirstAnchor) {
  Open(PropertyBody());
  // The length argument is 0 and the whole name still arrives, so this setter measures the text
  // itself, unlike the title, button and target setters.
  EXPECT_EQ(kRTOk, Run("Anchor 1", 17, kPropertyIdText, 0, "bottom"));
  PropertyParts parts;
  parts.AnchorRecord = Anchor("bottom");
  EXPECT_EQ("same", FirstDifference(PropertyBody(parts).Bytes(), Stored()));

  // A name that the record buffer cannot hold is refused and the item stays.
  const std::vector<uint8_t> before = Stored();
  // 4086 is the first length refused and 4085 the last accepted. The accepted record has 6 + 4085
  // = 4091 bytes, an odd number, so the expected anchor is padded.
  const std::string longName(4086, 'n');
  EXPECT_EQ(kRTBadArgument, Run("Anchor 1", 17, kPropertyIdText, 0, longName.c_str()));
  EXPECT_EQ(before, Stored());
  const std::string fits(4085, 'n');
  EXPECT_EQ(kRTOk, Run("Anchor 1", 17, kPropertyIdText, 0, fits.c_str()));
  parts.AnchorRecord = Anchor(fits, true);
  EXPECT_EQ("same", FirstDifference(PropertyBody(parts).Bytes(), Stored()));
}

TEST_F(ActionsTest, ButtonTextSetKeepsTheButtonsFormatting) {
  Open(PropertyBody());
  EXPECT_EQ(kRTOk, Run("Everything", 23, kPropertyIdText, 5, "Press"));
  PropertyParts parts;
  parts.ButtonRecord = Button("Press");
  EXPECT_EQ(PropertyBody(parts).Bytes(), Stored());
  // A new chunk is defined for the read, so the label comes from the rewritten record and not from
  // anything the setter left in the session.
  EXPECT_EQ(kRTOk, Run("Button 1", 22));
  EXPECT_EQ("Press", TextResult());
}

TEST_F(ActionsTest, SettersRefuseACallerTextShorterThanItsLength) {
  Open(PropertyBody());
  const std::vector<uint8_t> before = Stored();
  // These setters take the text's length from the caller. Code 17 is not in the list because it
  // ignores that number.
  for (const uint16_t code : {8, 10, 23, 44}) {
    SCOPED_TRACE(code);
    // "short" has 5 characters and the caller claims 10; copying by the claim would read past the
    // string.
    EXPECT_EQ(kRTBadArgument, Run("Everything", code, kPropertyIdText, 10, "short"));
    EXPECT_EQ(kRTBadArgument, Run("Everything", code, kPropertyIdText, 3, nullptr));
    EXPECT_EQ(before, Stored());
  }
  // A length that no record can hold.
  const std::string huge(65530, 'h');
  EXPECT_EQ(kRTBadArgument, Run("Everything", 8, kPropertyIdText, 65530, huge.c_str()));
  EXPECT_EQ(before, Stored());
}

TEST_F(ActionsTest, TargetFrameSetRenamesOrAddsTheTarget) {
  Open(PropertyBody());
  EXPECT_EQ(kRTOk, Run("Hyperlink 1", 44, kPropertyIdText, 4, "main"));
  PropertyParts parts;
  // The name shrinks from 6 to 4 characters, so the record is rebuilt with a new length while its
  // byte at offset 2 is kept.
  parts.TargetRecord = Target("main");
  parts.TargetRecord[2] = 0x07;
  EXPECT_EQ(PropertyBody(parts).Bytes(), Stored());

  // Same length: overwritten in place.
  EXPECT_EQ(kRTOk, Run("Hyperlink 1", 44, kPropertyIdText, 4, "side"));
  parts.TargetRecord = Target("side");
  EXPECT_EQ(PropertyBody(parts).Bytes(), Stored());

  // A link without a target gets exactly one, in front of the record that ends it.
  EXPECT_EQ(kRTOk, Run("Hyperlink 2", 44, kPropertyIdText, 4, "main"));
  parts.TargetForPlainLink = true;
  parts.PlainLinkTarget = Target("main");
  // The added target has no earlier record to take this byte from, so zero is expected and not the
  // 0x07 of the fixture.
  parts.PlainLinkTarget[2] = 0;
  EXPECT_EQ(PropertyBody(parts).Bytes(), Stored());
  EXPECT_EQ(kRTOk, Run("Hyperlink 2", 43));
  EXPECT_STREQ("main", session->WorkText);
}

TEST_F(ActionsTest, SetTextReplacesTheFirstRunAndDropsTheOthers) {
  Records body;
  body.PabDef(1).PabRef(1).Text("first", FontId{4, 0, 0, 12}).Text("").Text("second", FontId{1, 2, 0, 10}).Par();
  Open(body);
  EXPECT_EQ(kRTOk, Run("Everything", 10, kPropertyIdText, 3, "new"));
  Records expected;
  // The new text takes the font of the first run, not that of "second". The empty run holds no
  // text to drop and stays where it was.
  expected.PabDef(1).PabRef(1).Text("new", FontId{4, 0, 0, 12}).Text("").Par();
  EXPECT_EQ(expected.Bytes(), Stored());
  EXPECT_EQ(1, item->Modified);
}

TEST_F(ActionsTest, SetTextWithAColourBracketsTheRun) {
  Records body;
  body.PabDef(1).PabRef(1).Text("first").Par();
  Open(body);
  EXPECT_EQ(kRTOk, Run("Everything", 10, kPropertyIdText, 3, "new", "RED"));
  Records expected;
  // The order matters: the begin record, the run, the colour record and then the matching end, all
  // in the place of the old run.
  expected.PabDef(1).PabRef(1).Begin(0xFF85).Text("new", FontId{1, 0, 2, 10}).Record(0x00D2, {1, 0, 0xFF, 0, 0, 0});
  expected.End(0xFF85).Par();
  EXPECT_EQ(expected.Bytes(), Stored());
}

TEST_F(ActionsTest, SetTextAfterATableStartsAParagraph) {
  Records body;
  body.PabDef(1).PabRef(1).TableBegin().Cell(0, 0).TableEnd().Text("x");
  Open(body);
  EXPECT_EQ(kRTOk, Run("Everything", 10, kPropertyIdText, 3, "new"));
  Records expected;
  // The text may not follow the table's end directly, so a paragraph is started and the reference
  // to definition 1 is repeated, which keeps the new text in the same paragraph style.
  expected.PabDef(1).PabRef(1).TableBegin().Cell(0, 0).TableEnd().Par().PabRef(1).Text("new");
  EXPECT_EQ(expected.Bytes(), Stored());
}

TEST_F(ActionsTest, SetTextOnAnEmptyFirstRunTakesItsPlace) {
  Records body;
  body.Text("").Text("old");
  Open(body);
  EXPECT_EQ(kRTOk, Run("Everything", 10, kPropertyIdText, 2, "ab"));
  Records expected;
  expected.Text("ab");  // the empty run written first is joined with the new one by the writer
  EXPECT_EQ(expected.Bytes(), Stored());
}

// ---------------------------------------------------------------------------------------------
// The dispatcher

RTStatus SkipAhead(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context) {
  // The normal routing runs first, so the record is handled as usual before the skip is set.
  const RTStatus status = RouteAlterRecord(record, signature, length, context);
  // An action at record 3 that consumed record 4 ahead of the walk.
  if (context->recordCounter == 3) context->skipThroughSequence = 4;
  return status;
}

TEST_F(ActionsTest, RecordsConsumedAheadAreDroppedAndMarkTheItem) {
  Records body;
  // The records count from 1: "b" is record 3 and "c" is record 4. Both disappear, while the
  // paragraph records 2 and 5 on either side stay.
  body.Text("a").Par().Text("b").Text("c", FontId{4, 0, 0, 10}).Par().Text("d");
  Open(body);
  SetAlterRouteEntry(SkipAhead);
  // Clearing the mark first shows that the 1 at the end comes from the dropped records, since code
  // 4 has no action of its own.
  item->Modified = 0;
  EXPECT_EQ(kRTOk, Run("Everything", kPlainModifyingCode));
  Records expected;
  expected.Text("a").Par().Par().Text("d");
  EXPECT_EQ(expected.Bytes(), Stored());
  EXPECT_EQ(1, item->Modified);
}

TEST_F(ActionsTest, EveryCodeReachesItsFamily) {
  struct Case {
    uint16_t Code;
    AlterActionFamily Family;
  };
  // Families are not solid ranges of codes: 2363 and 2364 belong to different ones, and 3 and 4
  // belong to none although 2 and 5 do. The rows with None cover such gaps, the codes just past
  // 2305 and 2816, and both ends of the 16-bit range.
  const Case cases[] = {
      {1, AlterActionFamily::Property},      {7, AlterActionFamily::Property},
      {62, AlterActionFamily::Property},     {2304, AlterActionFamily::Property},
      {2305, AlterActionFamily::Property},   {13, AlterActionFamily::TextRun},
      {2368, AlterActionFamily::TextRun},    {2373, AlterActionFamily::TextRun},
      {2363, AlterActionFamily::FontAndText}, {2399, AlterActionFamily::FontAndText},
      {48, AlterActionFamily::Removal},      {2430, AlterActionFamily::Removal},
      {2, AlterActionFamily::Table},         {2414, AlterActionFamily::Table},
      {5, AlterActionFamily::Hotspot},       {2388, AlterActionFamily::Hotspot},
      {29, AlterActionFamily::Graphic},      {2815, AlterActionFamily::Graphic},
      {14, AlterActionFamily::Paragraph},    {2364, AlterActionFamily::Paragraph},
      {2416, AlterActionFamily::TargetProperty}, {2437, AlterActionFamily::TargetProperty},
      {2385, AlterActionFamily::Matching},   {2816, AlterActionFamily::Matching},
      {3, AlterActionFamily::None},          {4, AlterActionFamily::None},
      {37, AlterActionFamily::None},         {2306, AlterActionFamily::None},
      {2420, AlterActionFamily::None},       {2817, AlterActionFamily::None},
      {0, AlterActionFamily::None},          {65535, AlterActionFamily::None},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Family, FindAlterActionFamily(c.Code)) << c.Code;
}

// The dispatcher on one record, outside any walk.
class DispatchTest : public ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    Records body;
    body.Text("x");
    Open(body);
    context = std::make_unique<AlterContext_Info>();
    context->session = session.get();
    context->writer.Session = session.get();
    context->writer.Item = item;
    node.Sequence = 7;
    node.Signature = 0xFF85;
    node.Length = 9;
    // The node points at a member array, not at heap memory of its own, so each dispatcher test
    // sets this pointer back to null before it ends.
    node.Data = record;
    context->currentNode = &node;
  }
  // A whole text run: signature, the length 9, four font bytes and one character. The tenth byte
  // only makes the size even and is not counted.
  uint8_t record[10] = {0x85, 0xFF, 9, 0, 1, 0, 0, 10, 'x', 0};
  CDRecordNode node;
  // Being declared last, the context is destroyed before the node and the record it refers to.
  std::unique_ptr<AlterContext_Info> context;
};

TEST_F(DispatchTest, HighlightsDropWithoutMarkingTheItem) {
  for (const uint16_t code : {kActionHighlight, kActionHighlightText, kPlainModifyingCode}) {
    SCOPED_TRACE(code);
    item->Modified = 0;
    context->actionCode = code;
    // The flag is the same for all three codes, so only the code itself can explain why two of
    // them leave the item unmarked.
    context->modifies = 1;
    // This equals the node's sequence, so the record is the last one to be consumed. It must be
    // dropped, and the start-of-target flag cleared even though nothing was written.
    context->skipThroughSequence = 7;
    context->atTargetStart = 1;
    EXPECT_EQ(kRTOk, ApplyAlterAction(record, 0xFF85, 9, context.get()));
    EXPECT_EQ(code == kPlainModifyingCode ? 1 : 0, item->Modified);
    EXPECT_EQ(7, context->skipThroughSequence);  // still consuming
    EXPECT_EQ(0, context->atTargetStart);
  }
  node.Data = nullptr;
}

TEST_F(DispatchTest, PresenceAnswersStopTheWalk) {
  RTSessionState* state = session->State;
  context->recordCounter = 12;
  struct Case {
    uint16_t Sub;
    RTStatus Status;
    uint16_t First;
    uint16_t Last;
  };
  // The first two questions are settled by one record, so kRTNotFound ends the walk and is not a
  // failure. The other three return kRTOk to go on, because the last matching record is known only
  // at the end.
  for (const Case& c : {Case{kPresenceExists, kRTNotFound, 12, 0}, Case{kPresenceFirstRecord, kRTNotFound, 12, 0},
                        Case{kPresenceLocate, kRTOk, 12, 12}, Case{kPresenceLastRecord, kRTOk, 12, 12},
                        Case{kPresenceProbe, kRTOk, 12, 12}}) {
    SCOPED_TRACE(c.Sub);
    // The first number is kept once it is set, so without this reset a case would see the answer
    // of the one before.
    state->QueryResult = state->QueryResult2 = 0;
    context->actionCode = kActionPresence;
    context->number1 = c.Sub;
    EXPECT_EQ(c.Status, ApplyAlterAction(record, 0xFF85, 9, context.get()));
    EXPECT_EQ(c.First, state->QueryResult);
    EXPECT_EQ(c.Last, state->QueryResult2);
  }
  // A later record keeps the first number and moves the last.
  context->recordCounter = 15;
  // This call goes on from the state the last case left behind: kPresenceProbe with 12 in both
  // fields.
  EXPECT_EQ(kRTOk, ApplyAlterAction(record, 0xFF85, 9, context.get()));
  EXPECT_EQ(12, state->QueryResult);
  EXPECT_EQ(15, state->QueryResult2);
  node.Data = nullptr;
}

TEST_F(DispatchTest, ContainsSomethingPassesStructureOnly) {
  struct Case {
    uint16_t Signature;
    uint32_t Length;
    uint16_t Count;
  };
  // A run of length 8 is only its header and font and counts as empty; length 9 adds one character
  // and counts as content. The other rows with count 0 are records that may stand in an item
  // without making it non-empty.
  const Case cases[] = {
      {0xFF85, 8, 0}, {0x0081, 2, 0}, {0x0083, 4, 0}, {0x00BC, 4, 0},   {0x00DD, 6, 0},
      {0x00DE, 6, 0}, {0xFF82, 82, 0}, {0xFFBB, 14, 0}, {0xFF85, 9, 1}, {0x0099, 28, 1},
  };
  // All bytes are zero and the buffer is longer than the largest length used, 82, so the results
  // depend on signature and length alone.
  uint8_t any[90] = {};
  context->actionCode = 2304;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Signature);
    session->State->QueryValue = 0;
    // Content ends the walk with kRTNotFound after setting the value to 1; a structural record
    // lets the walk go on and leaves it at 0.
    EXPECT_EQ(c.Count == 0 ? kRTOk : kRTNotFound, ApplyAlterAction(any, c.Signature, c.Length, context.get()));
    EXPECT_EQ(c.Count, session->State->QueryValue);
  }
  node.Data = nullptr;
}

}  // namespace

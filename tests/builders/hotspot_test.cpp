// The hotspot, button and image-map builders through the real appender: the begin record of each
// kind and kind of code with the code 12 bytes into TextBuffer, button clamps and messages, the
// JavaScript event with its code split over blob parts, computed text, embedded views and editors,
// the bracket rule, area coordinates and the three placements of an area.
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "builders/hotspots.h"
#include "platform/signing.h"
#include "store/recordlist.h"
#include "tests/builders/builder_fixture.h"

namespace {

using buildertest::BuilderTest;
using buildertest::Rec;

// Hotspot code does not travel as an argument: the builders take it from the session's text buffer
// and length. A test must therefore call Code after SetUp, which makes a new session, and before
// the builder. The hotspot builder expects the code 12 bytes in, the area builder at the start,
// hence the offset.
class HotspotTest : public BuilderTest {
 protected:
  // The code as AppendHotspot leaves it after the engine's shift: 12 bytes into TextBuffer.
  void Code(const std::string& code, size_t offset = kHotspotCodeOffset) {
    // Clearing the whole buffer keeps the rest of a longer earlier code from showing behind a
    // shorter one.
    std::memset(session->TextBuffer, 0, sizeof session->TextBuffer);
    std::memcpy(session->TextBuffer + offset, code.data(), code.size());
    // The length counts the code alone, without the offset. It has 16 bits, enough for the longest
    // code used here, 45000.
    session->TextLength = static_cast<uint16_t>(code.size());
  }
};

// One kind of hotspot with what it should write. Flags is the complete word expected: the run
// flags passed in and the bits the builder adds, so 0x10 with 0x0C gives 0x1C.
struct BeginCase {
  const char* Name;
  uint16_t Kind;
  uint32_t RunFlags;
  std::vector<uint16_t> Signatures;
  uint16_t BeginSignature;
  uint32_t Flags;
  uint16_t DataLength;  // of a 5-byte code
};

TEST_F(HotspotTest, EachKindWritesItsBeginRecordAndEnd) {
  // Popups and mouse-overs use the older begin and end pair, the others the V4 pair. Subforms and
  // the upload write no label and add 0x08 instead of 0x0C. A plain subform counts a closing null,
  // so 5 bytes become 6, while the upload ignores the code and has length 0.
  const BeginCase cases[] = {
      {"formula action", 2, 0x10, {kSigBegin, kSigV4HotspotBegin, kSigTextRun, kSigV4HotspotEnd, kSigEnd},
       kSigV4HotspotBegin, 0x10 | 0x0C, 5},
      {"formula button", 3, 0x10, {kSigBegin, kSigV4HotspotBegin, kSigButton, kSigV4HotspotEnd, kSigEnd},
       kSigV4HotspotBegin, 0x10 | 0x0C, 5},
      {"script subform", 14, 0x100, {kSigBegin, kSigV4HotspotBegin, kSigV4HotspotEnd, kSigEnd}, kSigV4HotspotBegin,
       0x100 | 0x08, 5},
      {"plain subform", 14, 0, {kSigBegin, kSigV4HotspotBegin, kSigV4HotspotEnd, kSigEnd}, kSigV4HotspotBegin, 0x08, 6},
      {"file upload", 24, 0, {kSigBegin, kSigV4HotspotBegin, kSigV4HotspotEnd, kSigEnd}, kSigV4HotspotBegin, 0x08, 0},
      {"popup", 1, 0x10, {kSigBegin, kSigHotspotBegin, kSigTextRun, kSigHotspotEnd, kSigEnd}, kSigHotspotBegin,
       0x10 | 0x0C, 5},
      {"text popup", 1, 0, {kSigBegin, kSigHotspotBegin, kSigTextRun, kSigHotspotEnd, kSigEnd}, kSigHotspotBegin,
       0x0C, 5},
      {"mouse-over", 22, 0x10, {kSigBegin, kSigHotspotBegin, kSigTextRun, kSigHotspotEnd, kSigEnd}, kSigHotspotBegin,
       0x10 | 0x0C, 5},
  };
  for (const BeginCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    Code("@Now;");
    ASSERT_EQ(kRTOk, EmitHotspot(c.Kind, c.RunFlags, "Label", 5, nullptr, 0, context.get()));
    EXPECT_EQ(c.Signatures, Signatures());
    const Rec begin = Nth(c.BeginSignature);
    EXPECT_EQ(c.Kind, begin.U16(kHotspotTypeAt));
    EXPECT_EQ(c.Flags, begin.U32(kHotspotFlagsAt));
    EXPECT_EQ(c.DataLength, begin.U16(kHotspotDataLengthAt));
    // The upload carries no code, so there is nothing to compare.
    if (c.DataLength >= 5) {
      EXPECT_EQ("@Now;", begin.Text(12, 5));
    }
  }
}

TEST_F(HotspotTest, AnUnknownKindWritesNothingUnlessBracketed) {
  Code("x");
  ASSERT_EQ(kRTOk, EmitHotspot(99, 0x10, "Label", 5, nullptr, 0, context.get()));
  EXPECT_TRUE(Records().empty());
  // The first call left no records, so these two come from the second alone. The Target property
  // asks for the bracket, and it is written although the kind has nothing to put inside it.
  ASSERT_EQ(kRTOk, EmitHotspot(99, 0x10, "Label", 5, "Target='_blank'", 0, context.get()));
  const std::vector<uint16_t> expected = {kSigBegin, kSigEnd};
  EXPECT_EQ(expected, Signatures());
}

TEST_F(HotspotTest, ComputedTextHasAnEmptyRun) {
  Code("@UserName");
  // Bit 0x40000 marks computed text: the label passed in is not written, and the run is its 8-byte
  // header only.
  ASSERT_EQ(kRTOk, EmitHotspot(1, 0x40010, "ignored", 7, nullptr, 0, context.get()));
  EXPECT_EQ(8u, Nth(kSigTextRun).Bytes.size());
}

TEST_F(HotspotTest, ButtonWidthIsClampedWithAMessage) {
  struct Case {
    const char* Properties;
    uint16_t Width;
    const char* Message;
  };
  // At 1440 twips to the inch, 0.1 (144) is raised to 0.25, which is 360, and 30 (43200) is
  // lowered to 22.75, which is 32760. ButtonWidth beats Width, so 1.5 gives 2160. With no key the
  // width is 2 inches, and a width within the limits gives no message.
  const Case cases[] = {{"ButtonWidth='0.1'", 360, "ORVEL: Minimum button width of 0.25 used."},
                        {"Width='30'", 32760, "ORVEL: Maximum button width of 22.75 used."},
                        {"ButtonWidth='1.5' Width='9'", 2160, nullptr},
                        {nullptr, 2880, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Properties != nullptr ? c.Properties : "(none)");
    TearDown();
    SetUp();
    // A new capture for each case, so a message of one case cannot satisfy the next.
    testsupport::MessageCapture capture;
    Code("@Command([FileSave])");
    ASSERT_EQ(kRTOk, EmitHotspot(3, 0x10, "Button 1", 8, c.Properties, 0, context.get()));
    const Rec button = Nth(kSigButton);
    EXPECT_EQ(c.Width, button.U16(6));
    EXPECT_EQ("Button 1", button.Text(kButtonLabelAt, 8));
    // The fixed part takes 16 bytes, the label the other 8.
    EXPECT_EQ(24u, button.Bytes.size());
    if (c.Message != nullptr) {
      EXPECT_EQ(std::vector<std::string>{c.Message}, capture.Messages());
    } else {
      EXPECT_TRUE(capture.Messages().empty());
    }
  }
}

TEST_F(HotspotTest, ButtonKeysSetItsFlagsAndFont) {
  Code("1");
  ASSERT_EQ(kRTOk, EmitHotspot(3, 0x10, "B", 1, "ButtonWrap='No' ButtonFit='Maximum' TextFont='Arial 14pt Bold'", 0,
                               context.get()));
  const Rec button = Nth(kSigButton);
  EXPECT_EQ(0x0002 | 0x0400, button.U16(4));
  // The button's font ID starts at byte 12 of its record.
  EXPECT_EQ(14, button.U8(12 + kFontIDPointSize));
}

TEST_F(HotspotTest, JavaScriptGoesIntoAnEventAndBlobPartsOfAtMost20000Bytes) {
  struct Case {
    size_t CodeLength;
    std::vector<size_t> PartLengths;  // record lengths of the blob parts
  };
  // A part is an 18-byte header and at most 20000 bytes of code, padded to an even length. 7 bytes
  // give 18 + 8 = 26; 20001 give a full part and one of 18 + 2 = 20; 45000 give two full parts and
  // 5018.
  const Case cases[] = {{7, {26}}, {20000, {20018}}, {20001, {20018, 20}}, {45000, {20018, 20018, 5018}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.CodeLength);
    TearDown();
    SetUp();
    const std::string code(c.CodeLength, 'j');
    Code(code);
    ASSERT_EQ(kRTOk, EmitHotspot(2, 0x200000, "Run", 3, "CommonJavaScript='Yes'", 0, context.get()));
    const Rec head = Nth(kSigV4HotspotBegin);
    // JavaScript leaves the begin record at its 12 fixed bytes; the code is in the event's parts
    // instead.
    EXPECT_EQ(12u, head.Bytes.size());
    EXPECT_EQ(0x200000u | 0x0C, head.U32(kHotspotFlagsAt));
    const Rec event = Nth(kSigEvent);
    EXPECT_EQ(1, event.U16(8));
    EXPECT_EQ(4, event.U16(10));
    // The event holds the true length of the code, without the padding, so a reader can tell where
    // the code ends.
    EXPECT_EQ(c.CodeLength, event.U32(12));
    ASSERT_EQ(c.PartLengths.size(), CountOf(kSigBlobPart));
    std::string joined;
    for (size_t i = 0; i < c.PartLengths.size(); ++i) {
      const Rec part = Nth(kSigBlobPart, i);
      EXPECT_EQ(c.PartLengths[i], part.Bytes.size());
      // Each part names the signature of the event it belongs to. The word at 8 is the part limit
      // and stays 20000 even in a shorter last part.
      EXPECT_EQ(kSigEvent, part.U16(4));
      EXPECT_EQ(20000, part.U16(8));
      joined += part.Text(18, part.U16(6));
    }
    // An odd code leaves a padding byte in its last part, so the joined text is cut to the code's
    // length first.
    EXPECT_EQ(code, joined.substr(0, c.CodeLength));
    // CommonJavaScript adds a second event with as many parts as the first, and those parts point
    // to the script event.
    EXPECT_EQ(1u, CountOf(kSigScriptEvent));
    EXPECT_EQ(c.PartLengths.size(), CountOf(kSigScriptBlobPart));
    EXPECT_EQ(kSigScriptEvent, Nth(kSigScriptBlobPart).U16(4));
  }
}

TEST_F(HotspotTest, CodeThatDoesNotFitTheBufferIsRefused) {
  // With the 12-byte offset this code would end one byte behind the buffer, the smallest length
  // that must be refused. The check comes before the bracket, so no record is left behind.
  session->TextLength = static_cast<uint16_t>(sizeof session->TextBuffer - 11);
  EXPECT_EQ(kRTNoMemory, EmitHotspot(2, 0x10, "x", 1, nullptr, 0, context.get()));
  EXPECT_TRUE(Records().empty());
}

TEST_F(HotspotTest, AnEmbeddedViewHasItsLinkTargetPlaceholderAndView) {
  Code("Orders");
  testsupport::MessageCapture capture;
  ASSERT_EQ(kRTOk, EmitHotspot(19, 0, "", 0, "Target='right' Height='0.1' Scrollbars='yes' Sub1Font='12pt'", 0,
                               context.get()));
  // The link to the view stands in front of the hotspot's begin record, while the target,
  // placeholder and view records lie between begin and end.
  const std::vector<uint16_t> expected = {kSigBegin,   kSigHref2,        kSigV4HotspotBegin, kSigTarget,
                                          kSigPlaceholder, kSigEmbeddedView, kSigV4HotspotEnd,   kSigEnd};
  EXPECT_EQ(expected, Signatures());
  const Rec link = Nth(kSigHref2);
  EXPECT_EQ(3, link.U16(kResourceTypeAt));
  EXPECT_EQ(2, link.U16(kResourceClassAt));
  EXPECT_EQ(40u, link.Bytes.size());  // 34 + 6
  EXPECT_EQ("Orders", link.Text(34, 6));
  const Rec begin = Nth(kSigV4HotspotBegin);
  // "Orders" and its closing null, which also makes the begin record 12 + 7 = 19 bytes. The link
  // above stores the name without the null.
  EXPECT_EQ(7, begin.U16(kHotspotDataLengthAt));
  EXPECT_EQ(19u, begin.Bytes.size());
  EXPECT_EQ("right", Nth(kSigTarget).Text(12, 5));
  const Rec placeholder = Nth(kSigPlaceholder);
  EXPECT_EQ(62u, placeholder.Bytes.size());
  EXPECT_EQ(0x4400u, placeholder.U32(6));
  // No width is given, so the default of 3.5 inches applies. The height of 0.1 inch is too small
  // and becomes 240 twips, the 0.167 inch of the message.
  EXPECT_EQ(5040, placeholder.U16(10));
  EXPECT_EQ(240, placeholder.U16(12));
  // The first font keeps its default of 10 points; Sub1Font sets only the one at 26 and its copy.
  EXPECT_EQ(10, placeholder.U8(14 + kFontIDPointSize));
  EXPECT_EQ(12, placeholder.U8(26 + kFontIDPointSize));
  EXPECT_EQ(12, placeholder.U8(30 + kFontIDPointSize));  // a copy of the second
  EXPECT_EQ(5, placeholder.U16(36));
  EXPECT_EQ(255, placeholder.U8(38));
  EXPECT_EQ(std::vector<std::string>{"ORVEL: Minimum embedded control height of 0.167 used."}, capture.Messages());
  EXPECT_EQ(2u, Nth(kSigEmbeddedView).U32(4));
}

TEST_F(HotspotTest, AnEmbeddedEditorLinksItsDocument) {
  Code("");
  // The code is empty, as an editor takes its document from the three IDs in the properties.
  ASSERT_EQ(kRTOk, EmitHotspot(34, 0, "Editor", 6,
                               "REPID='85255E01001CB4D4' VIEWID='0123456789ABCDEF0123456789ABCDEF' "
                               "UNID='FEDCBA9876543210FEDCBA9876543210' HideActionBar='No'",
                               0, context.get()));
  const Rec link = Nth(kSigHref2);
  // 34 bytes and two 16-byte IDs, the view's and the document's. As with the replica ID, the last
  // hex digits come first in the record: the view ID's word at 34 is 89ABCDEF.
  EXPECT_EQ(66u, link.Bytes.size());
  EXPECT_EQ(0x001CB4D4u, link.U32(26));
  EXPECT_EQ(0x85255E01u, link.U32(30));
  EXPECT_EQ(0x89ABCDEFu, link.U32(34));
  const Rec editor = Nth(kSigEmbeddedEditControl);
  // 64 fixed bytes and the 6 characters of the label.
  EXPECT_EQ(70u, editor.Bytes.size());
  EXPECT_EQ(0x0001u | 0x0004u, editor.U32(4));
  EXPECT_EQ("Editor", editor.Text(64, 6));
  EXPECT_EQ(12u, Nth(kSigV4HotspotBegin).Bytes.size());
}

// Stands in for the host's signer and gives a fixed 3-byte signature whatever the data. The block
// passes to the caller by handle and is not freed here, so it is unlocked before the return. If
// the allocation fails, the length is left untouched.
plat::Status ShortSigner(const void*, uint32_t, plat::MemHandle* signature, uint32_t* signatureLength) {
  if (plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, 3, signature) != plat::kOK)
    return plat::kErrNoMemory;
  std::memcpy(plat::MemLock(plat::MemFamily::Block, *signature), "SIG", 3);
  plat::MemUnlock(plat::MemFamily::Block, *signature);
  *signatureLength = 3;
  return plat::kOK;
}

TEST_F(HotspotTest, SignedCodeCarriesItsSignature) {
  // No user ID: the code stays unsigned.
  Code("@Now");
  // Sign='Yes' without a signature is no failure: the hotspot is written, only without flag
  // 0x10000.
  ASSERT_EQ(kRTOk, EmitHotspot(2, 0x10, "Go", 2, "Sign='Yes'", 0, context.get()));
  EXPECT_EQ(0x1Cu, Nth(kSigV4HotspotBegin).U32(kHotspotFlagsAt));
  TearDown();
  SetUp();
  plat::SetSigner(&ShortSigner);
  Code("@Now");
  const RTStatus st = EmitHotspot(2, 0x10, "Go", 2, "Sign='Yes'", 0, context.get());
  // Removed before the assertion, which leaves the test when it fails and would otherwise keep the
  // signer installed for later tests.
  plat::SetSigner(nullptr);
  ASSERT_EQ(kRTOk, st);
  const Rec begin = Nth(kSigV4HotspotBegin);
  EXPECT_EQ(0x1Cu | 0x10000u, begin.U32(kHotspotFlagsAt));
  // The data length counts the code alone. The signature's length follows the code at 12 + 4 = 16
  // and its bytes start at 18, so the record is 12 + 4 + 2 + 3 = 21 bytes.
  EXPECT_EQ(4, begin.U16(kHotspotDataLengthAt));
  EXPECT_EQ(3, begin.U16(16));
  EXPECT_EQ("SIG", begin.Text(18, 3));
  EXPECT_EQ(21u, begin.Bytes.size());
}

struct ShapeCase {
  const char* Shape;
  std::vector<int32_t> Values;  // after the point count for a polygon
  uint16_t Bytes;
};

TEST_F(HotspotTest, ShapeCoordinates) {
  // The values are left, top, right and bottom, 4 bytes each. A missing side is taken 20 away from
  // its partner: top 50 gives bottom 70. A left that is not below the right is replaced, so 100
  // with right 50 becomes 30. Width and height are added to left and top: 10 + 30 = 40. A polygon
  // is a 2-byte count and 8 bytes a point, 26 for three. No points, no count or 101 points give 0
  // bytes.
  const ShapeCase cases[] = {
      {"rect", {0, 0, 20, 20}, 16},
      {"rect top='50'", {0, 50, 20, 70}, 16},
      {"rect left='10' top='5' width='30' height='40'", {10, 5, 40, 45}, 16},
      {"rect left='100' right='50'", {30, 0, 50, 20}, 16},
      {"circle left='10' top='10' right='30' bottom='30'", {10, 10, 30, 30}, 16},
      {"poly NumPoints='3' x1='1' y1='2' x2='3' y2='4' x3='5' y3='-6'", {1, 2, 3, 4, 5, -6}, 26},
      {"poly NumPoints='101'", {}, 0},
      {"poly NumPoints='0'", {}, 0},
      {"poly", {}, 0},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.Shape);
    uint8_t buffer[kImageMapCoordinatesMax] = {};
    ASSERT_EQ(c.Bytes, ParseImageMapShape(session.get(), c.Shape, buffer, sizeof buffer));
    const bool poly = std::strstr(c.Shape, "poly") != nullptr;
    if (poly && c.Bytes != 0) {
      EXPECT_EQ(c.Values.size() / 2, plat::GetU16(buffer));
    }
    for (size_t i = 0; i < c.Values.size(); ++i)
      EXPECT_EQ(c.Values[i], static_cast<int32_t>(plat::GetU32(buffer + (poly ? 2 : 0) + 4 * i)));
  }
  // A rectangle needs 16 bytes; with room for 8 the answer is 0 and not a shortened shape.
  uint8_t small[8];
  EXPECT_EQ(0, ParseImageMapShape(session.get(), "rect", small, sizeof small));
}

// The area builder looks at the records around the current one to decide where the area goes. Walk
// builds such a chain by hand: the nodes link to one another and point into byte vectors that the
// fixture owns. A test sets currentNode and HotspotFlags itself afterwards.
class ImageMapTest : public HotspotTest {
 protected:
  // The working records the walk stands in: a picture, optionally followed by a map.
  void Walk(const std::vector<std::vector<uint8_t>>& records) {
    nodes.clear();
    for (const auto& r : records) {
      auto node = std::make_unique<CDRecordNode>();
      // Bracket records have a one-byte signature followed by their length byte, so reading two
      // bytes would mix the length 6 into the signature.
      node->Signature = r[0] == 0xDD || r[0] == 0xDE ? r[0] : plat::GetU16(r.data());
      node->Length = static_cast<uint32_t>(r.size());
      data.push_back(r);
      // A zero byte behind the record that Length does not count. It is added before the pointer
      // is taken, because growing the vector can move its bytes.
      data.back().push_back(0);
      node->Data = data.back().data();
      if (!nodes.empty()) {
        nodes.back()->Next = node.get();
        node->Prev = nodes.back().get();
      }
      nodes.push_back(std::move(node));
    }
  }
  // A 6-byte begin or end record; the word at 4 names the record it wraps, which tells a picture's
  // end from a map's.
  static std::vector<uint8_t> Bracket(uint8_t signature, uint16_t wrapped) {
    std::vector<uint8_t> r = {signature, 6, 0, 0, 0, 0};
    plat::PutU16(r.data() + 2, 1);
    plat::PutU16(r.data() + 4, wrapped);
    return r;
  }
  static std::vector<uint8_t> Map(uint16_t rects) {
    std::vector<uint8_t> r(34, 0);
    plat::PutU16(r.data(), kSigMapElement);
    plat::PutU16(r.data() + 2, 34);
    // Four counts at 10, 12, 14 and 16, each 1 unless set otherwise. The second counts rectangles
    // and takes the number given.
    for (int i = 0; i < 4; ++i) plat::PutU16(r.data() + 10 + 2 * i, 1);
    plat::PutU16(r.data() + 12, rects);
    return r;
  }
  std::vector<std::unique_ptr<CDRecordNode>> nodes;
  // A list, because adding a record must not move the vectors that earlier nodes point into.
  std::list<std::vector<uint8_t>> data;
  void TearDown() override {
    // The bytes belong to the vectors in data, so the nodes let go of them before they are
    // destroyed.
    for (auto& n : nodes) n->Data = nullptr;
    nodes.clear();
    HotspotTest::TearDown();
  }
};

TEST_F(ImageMapTest, ANewMapAroundTheFirstArea) {
  // The picture's end is the last record, so no map follows and the builder has to write a new one
  // around the area.
  Walk({Bracket(0xDE, kSigGraphic)});
  context->currentNode = nodes[0].get();
  // With flags set the area gets an event, and the value becomes its action type, checked as 1
  // below.
  session->State->HotspotFlags = 1;
  Code("@Now", 0);
  ASSERT_EQ(kRTOk, EmitImageMapHotspot(0, 0, "circle left='1' top='2' right='21' bottom='22'", "TabIndex='3'", 0,
                                       context.get()));
  const std::vector<uint16_t> expected = {kSigBegin, kSigMapElement, kSigBegin, kSigAreaElement,
                                          kSigEvent, kSigEnd,        kSigEnd};
  EXPECT_EQ(expected, Signatures());
  const Rec map = Nth(kSigMapElement);
  EXPECT_EQ(1, map.U16(10));
  EXPECT_EQ(1, map.U16(12));
  // The counts start at 1 and the circle raises the third to 2.
  EXPECT_EQ(2, map.U16(14));
  EXPECT_EQ(1, map.U16(16));
  const Rec area = Nth(kSigAreaElement);
  // 30 fixed bytes and the 16 of the circle's coordinates.
  EXPECT_EQ(46u, area.Bytes.size());
  EXPECT_EQ(2, area.U16(8));
  EXPECT_EQ(3, area.U16(10));
  const Rec event = Nth(kSigEvent);
  EXPECT_EQ(1, event.U16(10));
  EXPECT_EQ("@Now", event.Text(32, 4));
}

TEST_F(ImageMapTest, AnAreaGoesInFrontOfTheMapsEnd) {
  // The walk stands at the end of an existing map, so only the area with its own bracket is
  // written, and no map element.
  Walk({Bracket(0xDE, kSigMapElement)});
  context->currentNode = nodes[0].get();
  session->State->HotspotFlags = 4;
  Code("alert(1)", 0);
  ASSERT_EQ(kRTOk, EmitImageMapHotspot(0, 0, "default", "CommonJavaScript='Yes'", 0, context.get()));
  const std::vector<uint16_t> expected = {kSigBegin, kSigAreaElement, kSigEvent, kSigScriptEvent, kSigEnd};
  EXPECT_EQ(expected, Signatures());
  // The default area has no coordinates, so the fixed 30 bytes remain.
  EXPECT_EQ(30u, Nth(kSigAreaElement).Bytes.size());
  EXPECT_EQ(4, Nth(kSigAreaElement).U16(8));
  EXPECT_EQ(4, Nth(kSigEvent).U16(10));  // JavaScript keeps its action type
}

TEST_F(ImageMapTest, AFollowingMapIsWrittenAgainWithTheRegionCounted) {
  // Behind the picture's end lies a whole map with a rectangle count of 3, so the area must join
  // that map instead of starting another.
  Walk({Bracket(0xDE, kSigGraphic), Bracket(0xDD, kSigMapElement), Map(3), Bracket(0xDE, kSigMapElement)});
  context->currentNode = nodes[0].get();
  // With no flags and no code the area gets no event record.
  session->State->HotspotFlags = 0;
  ASSERT_EQ(kRTOk, EmitImageMapHotspot(0, 0, "rect", nullptr, 0, context.get()));
  const std::vector<uint16_t> expected = {kSigBegin, kSigMapElement, kSigBegin, kSigAreaElement, kSigEnd};
  EXPECT_EQ(expected, Signatures());
  // The count is raised from 3 to 4 in the copy of the map element that is written out, ahead of
  // the new area.
  EXPECT_EQ(4, Nth(kSigMapElement).U16(12));
}

}  // namespace

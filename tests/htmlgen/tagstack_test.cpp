// The open-tag stacks, the nesting limits and the writer helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <initializer_list>
#include <string>
#include <vector>

#include "gen_fixture.h"
#include "htmlgen/tagstack.h"
#include "store/pabdef.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/memory.h"
#include "store/recordlist.h"

namespace {

using gentest::GenerationFixture;

// Runs the open-tag stacks, the nesting counters and the writer helpers against one generation
// context whose output is emptied first. The stack tests push end tags, close or query them, then
// compare the return value, the text written and the tags left. The helper tests build short
// record lists by hand with NodeList and the byte builders and hand over their nodes. Stacks and
// output live in g, so a later step in a test works on what the earlier steps left behind.
class TagStackTest : public GenerationFixture {
 protected:
  void SetUp() override {
    GenerationFixture::SetUp();
    g = Setup(nullptr);
    // The assertion is fatal, so neither the lines below nor a test body dereference g after a
    // failed set-up.
    ASSERT_EQ(0, status);
    // Start from an empty output.
    g->OutputCursor = g->OutputBuffer;
    g->OutputBuffer[0] = '\0';
  }
  // Pushes the tags so that the last one given ends on top.
  void Push(std::initializer_list<const char*> tags, uint16_t stack = 0) {
    // ASSERT_EQ returns from Push alone; the calling test carries on after a failed push.
    for (const char* t : tags) ASSERT_EQ(0, PushCloseTag(g, stack, t));
  }
  // Lists the tags from the top down, the reverse of the order in which Push receives them. Stack
  // 0 reads OpenTags, other values read SideOpenTags.
  std::vector<std::string> Stack(uint16_t stack = 0) const {
    std::vector<std::string> tags;
    for (const CloseTagNode_Info* e = stack == 0 ? g->OpenTags : g->SideOpenTags; e != nullptr; e = e->next)
      tags.emplace_back(e->closingTag);
    return tags;
  }
  // Takes the text up to OutputCursor, not up to a terminator, so text lying in the buffer past
  // the cursor does not show.
  std::string Output() const { return std::string(g->OutputBuffer, g->OutputCursor); }
  XMLGen_Info* g = nullptr;
};

using Tags = std::vector<std::string>;

// The last argument is the boundary switch. "</p>" is on top and closes, but for "</li>" the
// search meets "</td>" first, so the call returns 0 and pops nothing, not even the tags above a
// match.
TEST_F(TagStackTest, BoundarySwitchKeepsListsAndParagraphsInsideTheirCell) {
  Push({"</table>", "</tr>", "</td>", "</p>"});
  EXPECT_EQ(1, CloseTags(g, 0, "</p>", 1, 0, 0, 0, 1));
  EXPECT_EQ("</p>", Output());
  EXPECT_EQ((Tags{"</td>", "</tr>", "</table>"}), Stack());
  EXPECT_EQ(0, CloseTags(g, 0, "</li>", 1, 0, 0, 0, 1));
  EXPECT_EQ((Tags{"</td>", "</tr>", "</table>"}), Stack());
}

TEST_F(TagStackTest, ClosingARowWritesEveryTagAboveIt) {
  Push({"</table>", "</tr>", "</td>", "</p>"});
  EXPECT_EQ(1, CloseTags(g, 0, "</tr>", 1, 0, 0, 0, 0));
  EXPECT_EQ("</p></td></tr>", Output());
  EXPECT_EQ((Tags{"</table>"}), Stack());
}

// The seventh argument is the table switch. With no table open even "</p>", which is on top, is
// refused.
TEST_F(TagStackTest, TableContextSwitch) {
  Push({"</div>", "</p>"});
  EXPECT_EQ(0, CloseTags(g, 0, "</td>", 1, 0, 0, 1, 0));
  EXPECT_EQ(0, CloseTags(g, 0, "</tr>", 1, 0, 0, 1, 0));
  EXPECT_EQ(0, CloseTags(g, 0, "</p>", 1, 0, 0, 1, 0));
  EXPECT_EQ((Tags{"</p>", "</div>"}), Stack());
  // The upper-case "</TABLE>" still counts as an open table. "</td>" then takes the "</p>" above
  // it along and leaves the table and the two older entries.
  Push({"</TABLE>", "</td>", "</p>"});
  EXPECT_EQ(1, CloseTags(g, 0, "</td>", 1, 0, 0, 1, 0));
  EXPECT_EQ("</p></td>", Output());
}

// The sixth argument stops before the named tag, which stays open; the fifth requires that tag to
// be on the stack.
TEST_F(TagStackTest, StopBeforeAndMustBeOpen) {
  Push({"</ul>", "</li>"});
  // "</li>" is already on top, so nothing lies above it to close and the result is 0.
  EXPECT_EQ(0, CloseTags(g, 0, "</li>", 1, 0, 1, 0, 0));
  EXPECT_EQ((Tags{"</li>", "</ul>"}), Stack());
  EXPECT_EQ(1, CloseTags(g, 0, "</ul>", 1, 0, 1, 0, 0));
  EXPECT_EQ((Tags{"</ul>"}), Stack());
  EXPECT_EQ("</li>", Output());
  EXPECT_EQ(0, CloseTags(g, 0, "</ol>", 1, 1, 0, 0, 0));
  EXPECT_EQ((Tags{"</ul>"}), Stack());
  // Without the must-be-open switch an end tag that is not there empties the stack.
  Push({"</b>"});
  // "*" matches no entry, so "</b>" and "</ul>" are both written after the earlier "</li>". The
  // same call on the empty stack returns 0.
  EXPECT_EQ(1, CloseTags(g, 0, "*", 1, 0, 0, 0, 0));
  EXPECT_EQ(Tags{}, Stack());
  EXPECT_EQ("</li></b></ul>", Output());
  EXPECT_EQ(0, CloseTags(g, 0, "*", 1, 0, 0, 0, 0));
}

// A null end tag pops just the top entry, and with the fourth argument 0 nothing is written for
// it.
TEST_F(TagStackTest, NoEndTagPopsOneAndComparisonsHonourCase) {
  Push({"</DIV>", "</span>"});
  EXPECT_EQ(1, CloseTags(g, 0, nullptr, 0, 0, 0, 0, 0));
  EXPECT_EQ("", Output());
  EXPECT_EQ((Tags{"</DIV>"}), Stack());
  // "</DIV>" and "</div>" are different tags here, so the must-be-open call below also refuses to
  // close anything.
  EXPECT_EQ(0, IsTagOpen(g, 0, "</div>", 0));
  EXPECT_EQ(0, CloseTags(g, 0, "</div>", 1, 1, 0, 0, 0));
  EXPECT_EQ(1, IsTagOpen(g, 0, "</DIV>", 1));
}

TEST_F(TagStackTest, LineFeedsFollowBlockEndTagsUnlessQuotedPrintable) {
  g->OutputFlags |= OutputFlags::AddNewlinesCRLF;
  Push({"</table>", "</tr>", "</td>", "</b>"});
  CloseTags(g, 0, "</table>", 1, 0, 0, 0, 0);
  // Among these four tags a line feed follows "</tr>" and "</table>", but not "</b>" or "</td>".
  EXPECT_EQ("</b></td></tr>\n</table>\n", Output());
  g->EncodingFlags |= EncodingFlags::QuotedPrintable;
  Push({"</table>"});
  CloseTags(g, 0, "</table>", 1, 0, 0, 0, 0);
  // The output is not reset between the steps, so the expected text repeats the first part and
  // adds a bare "</table>".
  EXPECT_EQ("</b></td></tr>\n</table>\n</table>", Output());
  // Into a caller's buffer no line feed is written.
  g->EncodingFlags = 0;
  g->OutputFlags = OutputFlags::AddNewlinesNL;
  Push({"</p>"});
  char target[32] = "x";
  // The text is appended behind the string already in target, which therefore has to be terminated
  // before the call.
  EXPECT_EQ(1, CloseTagsInto(g, 0, "</p>", 1, 0, target, sizeof target, 0, 0, 0));
  EXPECT_STREQ("x</p>", target);
}

// Stack 1 writes at SideCursor and leaves stack 0 alone. "</span></a>" is 7 + 4 = 11 characters,
// hence the cursor at side + 11.
TEST_F(TagStackTest, SideStackClosesIntoTheSideOutput) {
  char side[16] = {};
  g->SideBufferStart = side;
  g->SideCursor = side;
  g->SideBufferSize = sizeof side;
  Push({"</a>", "</span>"}, 1);
  Push({"</p>"}, 0);
  EXPECT_EQ(1, CloseTags(g, 1, "</a>", 1, 0, 0, 0, 0));
  EXPECT_STREQ("</span></a>", side);
  EXPECT_EQ(side + 11, g->SideCursor);
  EXPECT_EQ((Tags{"</p>"}), Stack(0));
  // Only what fits is written; the entries are popped all the same.
  Push({"</table>"}, 1);
  // Eight more characters after 11 would need 19 of the 16 bytes, so the tag is dropped whole and
  // OutputOverflow is set.
  CloseTags(g, 1, "</table>", 1, 0, 0, 0, 0);
  EXPECT_STREQ("</span></a>", side);
  EXPECT_EQ(1u, g->OutputOverflow);
  EXPECT_EQ(Tags{}, Stack(1));
}

TEST_F(TagStackTest, WritesStayInsideTheOutputBuffer) {
  char buf[12] = {};
  g->OutputBuffer = buf;
  g->OutputCursor = buf;
  g->OutputSize = sizeof buf;
  // Ten characters and the terminator take 11 of 12 bytes. "ab" would need 13 and is refused
  // without a partial write; a single "a" then fills the buffer exactly.
  EXPECT_EQ(0, AppendOutputText(g, "0123456789"));
  EXPECT_EQ(263, AppendOutputText(g, "ab"));
  EXPECT_EQ(1u, g->OutputOverflow);
  EXPECT_STREQ("0123456789", buf);
  EXPECT_EQ(0, AppendOutputText(g, "a"));
  Push({"</p>"});
  // The return value reports that an entry was closed, not that its text was written: "</p>" no
  // longer fits, yet the result is 1 and the stack is empty.
  EXPECT_EQ(1, CloseTags(g, 0, "</p>", 1, 0, 0, 0, 0));
  EXPECT_STREQ("0123456789a", buf);
  EXPECT_EQ(Tags{}, Stack());
  g->OutputBuffer = nullptr;  // the pool's buffer stays with the context for the release
  g->OwnsOutputBuffer = 0;
}

TEST_F(TagStackTest, APushThatCannotAllocateReturns263) {
  testsupport::LogCapture log;
  Push({"</p>"});
  // Armed after the push above, which has to succeed, so the failure hits the push under test.
  plat::FailNth(plat::FaultPoint::HeapAllocate, 1);
  EXPECT_EQ(263, PushCloseTagValue(g, 0, "</div>", 4));
  EXPECT_EQ((Tags{"</p>"}), Stack());
  // Fatal, because the next line indexes the first log line.
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_NE(std::string::npos, log.Lines()[0].find("Out of memory at"));
}

TEST_F(TagStackTest, PopToAnEntry) {
  Push({"</ul>", "</li>"});
  // Remembers the entry for "</li>". Popping to it removes the three tags pushed later and keeps
  // the entry itself.
  const CloseTagNode_Info* mark = g->OpenTags;
  Push({"</b>", "</i>", "</font>"});
  char buf[10] = {};
  // "</font>" and its terminator take 8 of 10 bytes, and four more characters would need 12. The
  // result is 263, but the entries down to the mark are popped nevertheless.
  EXPECT_EQ(263, PopCloseTagsToNode(g, 0, mark, buf, sizeof buf));
  EXPECT_STREQ("</font>", buf);  // "</i>" did not fit and was left out
  EXPECT_EQ((Tags{"</li>", "</ul>"}), Stack());
  char big[32] = {};
  // A null mark empties the stack.
  EXPECT_EQ(0, PopCloseTagsToNode(g, 0, nullptr, big, sizeof big));
  EXPECT_STREQ("</li></ul>", big);
}

// From the top the stack reads "</td>", "</div>" with value 0, "</li>", "</div>" with value 3. The
// two "</div>" entries tell a search that stops early from one that goes on.
TEST_F(TagStackTest, Queries) {
  ASSERT_EQ(0, PushCloseTagValue(g, 0, "</div>", 3));
  Push({"</li>"});
  ASSERT_EQ(0, PushCloseTagValue(g, 0, "</div>", 0));
  Push({"</td>"});
  // The upper "</div>" holds 0 and is passed over; the search goes on to the lower one and returns
  // its 3.
  EXPECT_EQ(3, FindOpenTagValue(g, 0, "</div>", 0));
  EXPECT_EQ(0, FindOpenTagValue(g, 0, "</div>", 1));
  EXPECT_EQ(0, FindOpenTagValue(g, 0, "</table>", 0));
  // The search runs from the top and gives up at the stop tag: "</td>" lies above "</li>". "</th>"
  // is not open and stops nothing.
  EXPECT_EQ(0, IsTagOpenBefore(g, 0, "</li>", "</td>", nullptr));
  EXPECT_EQ(1, IsTagOpenBefore(g, 0, "</li>", "</th>", nullptr));
  // When the tag and the stop tag are the same, the match wins.
  EXPECT_EQ(1, IsTagOpenBefore(g, 0, "</td>", "</td>", nullptr));
  // A null among the stop tags is skipped and does not end their list, so "</div>" in the second
  // place still stops the search for "</li>".
  EXPECT_EQ(0, IsTagOpenBeforeAny(g, 0, "</li>", nullptr, "</div>", nullptr));
  EXPECT_EQ(1, IsTagOpenBeforeAny(g, 0, "</div>", "</li>", nullptr, nullptr));
  EXPECT_EQ(0, IsTagOpenBeforeAny(g, 0, "</ul>", nullptr, nullptr, nullptr));
  EXPECT_EQ(1, IsTagOpen(g, 0, "</li>", 0));
  // With the last argument 1 only the top entry counts, and that is "</td>".
  EXPECT_EQ(0, IsTagOpen(g, 0, "</li>", 1));
  EXPECT_EQ(0, IsTagOpen(g, 1, "</li>", 0));
}

TEST_F(TagStackTest, NestingLimits) {
  for (int i = 0; i < kMaxTableLevels; ++i) ASSERT_EQ(0, EnterTableLevel(g));
  // The refused call must not raise the depth; otherwise the matching number of leaves would no
  // longer bring it back to 0.
  EXPECT_EQ(1027, EnterTableLevel(g));
  EXPECT_EQ(kMaxTableLevels, g->TableDepth);
  // Two leaves more than enters: the depth has to stay at 0 instead of dropping below it.
  for (int i = 0; i < kMaxTableLevels + 2; ++i) LeaveTableLevel(g);
  EXPECT_EQ(0, g->TableDepth);

  for (int i = 0; i < kMaxBeginDepth; ++i) ASSERT_EQ(0, EnterLayerLevel(g));
  EXPECT_EQ(1027, EnterLayerLevel(g));
  LeaveLayerLevel(g);
  EXPECT_EQ(kMaxBeginDepth - 1, g->LayerDepth);

  // One node more than the limit, for the push that must be refused. The vector keeps its size, so
  // the node addresses stay valid while they are on the list stack.
  std::vector<CDRecordNode> nodes(kMaxListLevels + 1);
  for (int i = 0; i < kMaxListLevels; ++i) ASSERT_EQ(0, PushListLevel(g, &nodes[i]));
  EXPECT_EQ(1027, PushListLevel(g, &nodes[kMaxListLevels]));
  // The top is the last node accepted, which shows that the refused one was not stored.
  EXPECT_EQ(&nodes[kMaxListLevels - 1], PopListLevel(g));
  EXPECT_EQ(kMaxListLevels - 1, g->ListDepth);
  while (g->ListDepth > 0) PopListLevel(g);
  EXPECT_EQ(nullptr, PopListLevel(g));
}

struct FontSizeCase {
  uint8_t points;
  uint16_t size;
};
// Googletest finds PrintTo for its failure messages. The cast is needed because a uint8_t would be
// streamed as a character.
void PrintTo(const FontSizeCase& c, std::ostream* os) { *os << static_cast<int>(c.points) << " points"; }
// WithParamInterface adds only the parameter; the test base class already comes in through
// TagStackTest.
class FontSizeTest : public TagStackTest, public ::testing::WithParamInterface<FontSizeCase> {};
TEST_P(FontSizeTest, PointSizesMapToHtmlSizes) { EXPECT_EQ(GetParam().size, GetHTMLFontSize(g, GetParam().points)); }
// The values sit on both sides of the steps: 8 gives size 1 and 9 gives 2, 18 gives 5 and 19 gives
// 6, 24 gives 6 and 25 gives 7. 255 is the largest point size the type holds.
INSTANTIATE_TEST_SUITE_P(DefaultThresholds, FontSizeTest,
                         ::testing::Values(FontSizeCase{1, 1}, FontSizeCase{8, 1}, FontSizeCase{9, 2},
                                           FontSizeCase{10, 2}, FontSizeCase{12, 3}, FontSizeCase{13, 4},
                                           FontSizeCase{14, 4}, FontSizeCase{15, 5}, FontSizeCase{18, 5},
                                           FontSizeCase{19, 6}, FontSizeCase{24, 6}, FontSizeCase{25, 7},
                                           FontSizeCase{36, 7}, FontSizeCase{255, 7}));

// ---------------------------------------------------------------------------------------------
// Record nodes for the helpers

// Owns the nodes of a hand-built record list.
class NodeList {
 public:
  NodeList() = default;
  // A copy would free the same nodes a second time.
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;
  // Walks from list.FirstNode, so nodes linked in by the code under test are freed too. Next is
  // read before the node goes away.
  ~NodeList() {
    for (CDRecordNode* n = list.FirstNode; n != nullptr;) {
      CDRecordNode* next = n->Next;
      FreeCDRecordNode(n);
      n = next;
    }
  }
  // Appends a node with its own copy of the bytes. The record needs at least two bytes, since its
  // first word is read.
  CDRecordNode* Add(const std::vector<uint8_t>& bytes) {
    CDRecordNode* node = NewCDRecordNode();
    node->Data = static_cast<uint8_t*>(plat::HeapAllocate(bytes.size() + 1));
    std::memcpy(node->Data, bytes.data(), bytes.size());
    node->Flags = kNodeOwnsData;
    node->Length = static_cast<uint32_t>(bytes.size());
    // A first word from 0xFF00 up is the whole signature, as with 0xFF85; otherwise the signature
    // is the first byte alone, so a record starting 0x83, 4 gets 0x83.
    node->Signature = plat::GetU16(bytes.data()) >= 0xFF00 ? plat::GetU16(bytes.data()) : bytes[0];
    node->Sequence = ++sequence;
    if (list.LastNode == nullptr)
      list.FirstNode = node;
    else
      list.LastNode->InsertAfter(node);
    list.LastNode = node;
    return node;
  }
  // Gives one string per node: the signature as four hex digits and, for 0xFF85, a colon and the
  // text after the 8-byte header.
  std::vector<std::string> Dump() const {
    std::vector<std::string> out;
    for (const CDRecordNode* n = list.FirstNode; n != nullptr; n = n->Next) {
      char head[16];
      std::snprintf(head, sizeof head, "%04X", n->Signature);
      std::string line = head;
      if (n->Signature == 0xFF85)
        line += ":" + std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
      // Checks the length inside the record against the node's length, a word at offset 2 for word
      // signatures and the second byte for the others. A rewrite that changes the text but not the
      // header fails here.
      EXPECT_EQ(n->Length, n->Signature >= 0xFF00 ? plat::GetU16(n->Data + 2) : n->Data[1]) << line;
      out.push_back(line);
    }
    return out;
  }
  CDRecordList_Info list;
  uint16_t sequence = 0;
};

// The length word counts the header as well, so "[<" makes a record of 10 bytes. The text has no
// terminator.
std::vector<uint8_t> TextRun(const std::string& text) {
  std::vector<uint8_t> r(8 + text.size());
  plat::PutU16(r.data(), 0xFF85);
  plat::PutU16(r.data() + 2, static_cast<uint16_t>(r.size()));
  std::memcpy(r.data() + 8, text.data(), text.size());
  return r;
}
std::vector<uint8_t> Passthru(uint16_t signature) {
  std::vector<uint8_t> r(8);
  plat::PutU16(r.data(), signature);
  plat::PutU16(r.data() + 2, 8);
  return r;
}
std::vector<uint8_t> Definition(uint16_t id, uint16_t flags, uint16_t flags2, uint16_t leftMargin,
                                uint16_t leftOffset) {
  _CDPABDEFEXT def;
  def.Length = kPABDefinitionExtSize;
  def.PABID = id;
  def.Flags = flags;
  def.Flags2 = flags2;
  def.LeftMargin = leftMargin;
  def.LeftMarginOffset = leftOffset;
  std::vector<uint8_t> r(kPABDefinitionMaxSize);
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(0, WritePABDefinition(def, r.data(), r.size()));
  r.resize(kPABDefinitionExtSize);
  return r;
}
// The id is stored low byte first.
std::vector<uint8_t> Reference(uint16_t id) { return {0x83, 4, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)}; }
std::vector<uint8_t> Cell() { return {0xA4, 2}; }

using HelperTest = TagStackTest;

// Id 5 has two entries and the earlier one answers; id 7 has none and comes back unchanged.
TEST_F(HelperTest, MapPABIDUsesTheFirstPair) {
  g->ConsolidatedPABIDFrom[0] = 5;
  g->ConsolidatedPABIDTo[0] = 2;
  g->ConsolidatedPABIDFrom[1] = 5;
  g->ConsolidatedPABIDTo[1] = 3;
  g->ConsolidatedPABIDCount = 2;
  EXPECT_EQ(2, MapPABID(g, 5));
  EXPECT_EQ(7, MapPABID(g, 7));
  g->ConsolidatedPABIDCount = 60000;  // a count beyond the table reads only the table
  EXPECT_EQ(2, MapPABID(g, 5));
}

// A lookup needs both the id and the right kind of list: id 1 answers as a bullet list but not as
// a numbered one, and id 3 is no list at all.
TEST_F(HelperTest, RegisteredDefinitionsAnswerListLookUps) {
  NodeList nodes;
  CDRecordNode* bullet = nodes.Add(Definition(1, kPABBulletList, 0, 0, 0));
  CDRecordNode* numbered = nodes.Add(Definition(2, kPABNumberedList, 0, 0, 0));
  CDRecordNode* plain = nodes.Add(Definition(3, 0, 0, 0, 0));
  RegisterPABDefinition(g, bullet);
  RegisterPABDefinition(g, bullet);
  RegisterPABDefinition(g, numbered);
  RegisterPABDefinition(g, plain);
  EXPECT_EQ(nullptr, g->ListPABDefinitions[3]);
  EXPECT_EQ(bullet, FindBulletListPAB(g, 1));
  EXPECT_EQ(nullptr, FindNumberedListPAB(g, 1));
  EXPECT_EQ(numbered, FindNumberedListPAB(g, 2));
  EXPECT_EQ(nullptr, FindBulletListPAB(g, 3));
  EXPECT_EQ(nullptr, FindBulletListPAB(g, 9));
  g->ConsolidatedPABIDFrom[0] = 9;
  g->ConsolidatedPABIDTo[0] = 2;
  g->ConsolidatedPABIDCount = 1;
  // The consolidation table is applied before the search, so 9 is looked up as 2.
  EXPECT_EQ(numbered, FindNumberedListPAB(g, 9));

  std::vector<CDRecordNode> more(kListPABDefinitionSlots);
  for (CDRecordNode& n : more) RegisterPABDefinition(g, &n);
  // Three slots were taken, so more[0] lands at index 3 and the last slot holds the node at
  // kListPABDefinitionSlots - 4. The remaining three nodes find no slot.
  EXPECT_EQ(&more[kListPABDefinitionSlots - 4], g->ListPABDefinitions[kListPABDefinitionSlots - 1]);
}

// A digest of a few hundred lists: every list keeps its bullets or numbers, not only the first hundred.
TEST_F(HelperTest, ListDefinitionsPastTheSlotsStillAnswer) {
  NodeList nodes;
  std::vector<CDRecordNode*> lists;
  for (uint16_t id = 1; id <= 3 * kListPABDefinitionSlots; ++id)
    lists.push_back(nodes.Add(Definition(id, id % 2 == 0 ? kPABBulletList : kPABNumberedList, 0, 0, 0)));
  for (CDRecordNode* n : lists) RegisterPABDefinition(g, n);
  for (CDRecordNode* n : lists) RegisterPABDefinition(g, n);  // once each
  EXPECT_EQ(lists[kListPABDefinitionSlots - 1], g->ListPABDefinitions[kListPABDefinitionSlots - 1]);
  // Ids from within the slots, from just past them, from the middle and the very last. Even ids
  // are bullets: 250 must return lists[249] as a bullet list and null as a numbered one.
  for (uint16_t id : {1, 100, 101, 102, 250, 300}) {
    SCOPED_TRACE(id);
    CDRecordNode* expected = lists[id - 1];
    EXPECT_EQ(id % 2 == 0 ? expected : nullptr, FindBulletListPAB(g, id));
    EXPECT_EQ(id % 2 == 0 ? nullptr : expected, FindNumberedListPAB(g, id));
  }
  EXPECT_EQ(nullptr, FindBulletListPAB(g, 301));
  // The first definition registered with an id answers for it, past the slots too.
  CDRecordNode* later = nodes.Add(Definition(250, kPABNumberedList, 0, 0, 0));
  RegisterPABDefinition(g, later);
  EXPECT_EQ(lists[249], FindBulletListPAB(g, 250));
}

// Nothing is registered with g here, so the definitions have to be found through the record list
// the cells belong to.
TEST_F(HelperTest, CellParagraphPlain) {
  NodeList nodes;
  nodes.Add(Definition(1, 0, kPAB2LeftOffset, 0, 20));
  nodes.Add(Definition(2, 0, kPAB2LeftOffset, 0, 21));
  nodes.Add(Definition(3, kPABBulletList, kPAB2KeepLeft | kPAB2KeepRight, 0, 0));
  nodes.Add(Definition(4, 0, kPAB2KeepLeft | kPAB2KeepRight, 0, 0));
  CDRecordNode* c1 = nodes.Add(Cell());
  nodes.Add(Reference(1));
  CDRecordNode* c2 = nodes.Add(Cell());
  nodes.Add(Reference(2));
  CDRecordNode* c3 = nodes.Add(Cell());
  nodes.Add(Reference(3));
  CDRecordNode* c4 = nodes.Add(Cell());
  nodes.Add(Reference(4));
  CDRecordNode* c5 = nodes.Add(Cell());
  CDRecordNode* text = nodes.Add(TextRun("x"));
  // A left offset of 20 still counts as plain and 21 does not. A list definition is never plain,
  // while the keep flags alone do no harm.
  EXPECT_EQ(1, IsCellParagraphPlain(g, c1));
  EXPECT_EQ(0, IsCellParagraphPlain(g, c2));
  EXPECT_EQ(0, IsCellParagraphPlain(g, c3));
  EXPECT_EQ(1, IsCellParagraphPlain(g, c4));
  // This cell has no paragraph reference before the text; the text node after it is refused
  // because it is not a cell.
  EXPECT_EQ(1, IsCellParagraphPlain(g, c5));
  EXPECT_EQ(0, IsCellParagraphPlain(g, text));
  g->ConsolidatedPABIDFrom[0] = 2;
  g->ConsolidatedPABIDTo[0] = 1;
  g->ConsolidatedPABIDCount = 1;
  // Id 2 now stands for definition 1 with offset 20, so the cell refused above becomes plain.
  EXPECT_EQ(1, IsCellParagraphPlain(g, c2));
}

struct BulletCase {
  const char* name;
  uint16_t flags2;
  // Indents count 1440 to the inch. At top level one inch is taken off: (1800 - 1440) / 1440 gives
  // the padding of 0.25in.
  uint16_t leftMargin;
  // When it applies, the margin is the distance from leftMargin: (2160 - 1800) / 1440 = 0.25in.
  uint16_t leftOffset;
  uint16_t outerIndent;  // 0: no enclosing list paragraph
  // Inside a table no inch is taken off and the padding stays small: 720 is 0.50in, split into
  // 0.12in and 0.38in, while 100 fits into the padding as 0.07in.
  uint16_t tableDepth;
  // A property already named in this style is not written again; "color: red" names neither, so
  // both appear.
  const char* style;
  const char* expected;
};
// Prints the case name in place of the raw bytes of the struct.
void PrintTo(const BulletCase& c, std::ostream* os) { *os << c.name; }

class OpenBulletListTest : public TagStackTest, public ::testing::WithParamInterface<BulletCase> {};

TEST_P(OpenBulletListTest, WritesTheTypeAndTheIndent) {
  const BulletCase& c = GetParam();
  NodeList nodes;
  // The enclosing paragraph goes into the list ahead of the one under test.
  if (c.outerIndent != 0) {
    nodes.Add(Definition(1, kPABBulletList, 0, c.outerIndent, 0));
    nodes.Add(Reference(1));
  }
  nodes.Add(Definition(2, kPABBulletList, c.flags2, c.leftMargin, c.leftOffset));
  CDRecordNode* reference = nodes.Add(Reference(2));
  g->TableDepth = c.tableDepth;
  // strcpy leaves OutputCursor where it was. The text becomes part of Output() only if
  // OpenBulletList moves the cursor past it, which is why the case with both properties given
  // expects an empty string.
  std::strcpy(g->OutputCursor, "<ul style=\"");
  OpenBulletList(g, reference, c.style);
  EXPECT_EQ(std::string(c.expected), Output()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenBulletListTest,
    ::testing::Values(
        // The offset word holds the margin only where the second flags say so.
        BulletCase{"top level", 0, 1800, 2160, 0, 0, nullptr,
                   "<ul style=\"padding-left: 0.25in; margin-left: 0.00in; "},
        BulletCase{"top level by offset", kPAB2LeftOffset, 1800, 2160, 0, 0, nullptr,
                   "<ul style=\"padding-left: 0.25in; margin-left: 0.25in; "},
        // CSS allows no negative padding: a list left of one inch starts at the window's edge.
        BulletCase{"small margin", 0, 720, 720, 0, 0, nullptr,
                   "<ul style=\"padding-left: 0.00in; margin-left: 0.00in; "},
        BulletCase{"small offset", kPAB2LeftOffset, 1440, 0, 0, 0, nullptr,
                   "<ul style=\"padding-left: 0.00in; margin-left: 0.00in; "},
        BulletCase{"circle", 0x2000, 720, 0, 0, 1, nullptr,
                   "<ul type=\"circle\" style=\"padding-left: 0.12in; margin-left: 0.38in; "},
        BulletCase{"disc", 0x0002, 100, 0, 0, 1, "color: red",
                   "<ul type=\"disc\" style=\"padding-left: 0.07in; margin-left: 0.00in; "},
        BulletCase{"nested by offset", kPAB2LeftOffset, 0, 1440, 720, 0, "margin-left: 1em",
                   "<ul style=\"padding-left: 0.12in; "},
        BulletCase{"both given", 0x2000, 0, 720, 0, 0, "padding-left: 0; margin-left: 0", ""}));

// Definition 2 has no list flag, id 7 has no definition, and the last reference is null. In each
// case the cursor stays put.
TEST_F(HelperTest, OpenBulletListNeedsAListDefinition) {
  NodeList nodes;
  nodes.Add(Definition(2, 0, 0, 0, 720));
  CDRecordNode* reference = nodes.Add(Reference(2));
  CDRecordNode* orphan = nodes.Add(Reference(7));
  std::strcpy(g->OutputCursor, "<ul style=\"");
  OpenBulletList(g, reference, nullptr);
  OpenBulletList(g, orphan, nullptr);
  OpenBulletList(g, nullptr, nullptr);
  EXPECT_EQ("", Output());
}

TEST_F(HelperTest, InsertRecordNodeBefore) {
  CDRecordNode a, b, c;
  a.Next = &b;
  b.Prev = &a;
  // Returns the node inserted before, not the new one, and has to set all four links between the
  // neighbours.
  EXPECT_EQ(&b, InsertRecordNodeBefore(&b, &c));
  EXPECT_EQ(&c, a.Next);
  EXPECT_EQ(&a, c.Prev);
  EXPECT_EQ(&b, c.Next);
  EXPECT_EQ(&c, b.Prev);
  // Without a predecessor the new node becomes the head. The function gets no list, so moving
  // FirstNode is up to the caller.
  CDRecordNode first, added;
  InsertRecordNodeBefore(&first, &added);
  EXPECT_EQ(nullptr, added.Prev);
  EXPECT_EQ(&added, first.Prev);
}

using DelimitedTest = TagStackTest;

// "[<" loses its bracket and gets the start marker in front, ">]" gets the end marker behind. The
// 0xFFCC and 0xFFCD nodes go around the run, and null markers select the default comments.
TEST_F(DelimitedTest, RunsBecomePassThroughHTML) {
  NodeList nodes;
  nodes.Add(TextRun("before"));
  nodes.Add(TextRun("[<"));
  nodes.Add(TextRun("b>bold</b"));
  nodes.Add(TextRun(">]"));
  nodes.Add(TextRun("after"));
  ASSERT_EQ(0, MarkDelimitedHTMLRecords(session.get(), &nodes.list, nullptr, nullptr));
  EXPECT_EQ((Tags{"FF85:before", "FFCC", "FF85:<!--DelimitedStart--><", "FF85:b>bold</b",
                  "FF85:><!--DelimitedEnd-->", "FFCD", "FF85:after"}),
            nodes.Dump());
}

// No ">]" follows, so the closing node is added at the end but "<!--E-->" is not written. Both
// ends of the list change and must be updated.
TEST_F(DelimitedTest, AnOpenRunIsClosedAtTheEndAndTheFirstRecordMayStartOne) {
  NodeList nodes;
  nodes.Add(TextRun("[<"));
  nodes.Add(TextRun("i>x"));
  ASSERT_EQ(0, MarkDelimitedHTMLRecords(session.get(), &nodes.list, "<!--S-->", "<!--E-->"));
  EXPECT_EQ((Tags{"FFCC", "FF85:<!--S--><", "FF85:i>x", "FFCD"}), nodes.Dump());
  EXPECT_EQ(0xFFCD, nodes.list.LastNode->Signature);
  EXPECT_EQ(0xFFCC, nodes.list.FirstNode->Signature);
}

// The first "[<" already lies between 0xFFCC and 0xFFCD, the ">]" has no open run, and "[< " with
// its trailing blank is not a delimiter.
TEST_F(DelimitedTest, RunsInsideExistingPassThroughAreLeftAlone) {
  NodeList nodes;
  nodes.Add(Passthru(0xFFCC));
  nodes.Add(TextRun("[<"));
  nodes.Add(Passthru(0xFFCD));
  nodes.Add(TextRun(">]"));
  nodes.Add(TextRun("[< "));
  ASSERT_EQ(0, MarkDelimitedHTMLRecords(session.get(), &nodes.list, nullptr, nullptr));
  EXPECT_EQ((Tags{"FFCC", "FF85:[<", "FFCD", "FF85:>]", "FF85:[< "}), nodes.Dump());
}

TEST_F(DelimitedTest, AllocationFailureAndOverlongMarkers) {
  NodeList nodes;
  nodes.Add(TextRun("[<"));
  // The second allocation fails, after a first one has succeeded, and the list must still come
  // back unchanged.
  plat::FailNth(plat::FaultPoint::HeapAllocate, 2);
  EXPECT_EQ(263, MarkDelimitedHTMLRecords(session.get(), &nodes.list, nullptr, nullptr));
  EXPECT_EQ((Tags{"FF85:[<"}), nodes.Dump());
  plat::ClearFaults();
  // One character above the longest marker accepted. The refusal leaves the list as it was, so the
  // next call can use the same nodes.
  const std::string marker(1025, 'm');
  EXPECT_EQ(1028, MarkDelimitedHTMLRecords(session.get(), &nodes.list, marker.c_str(), nullptr));
  EXPECT_EQ((Tags{"FF85:[<"}), nodes.Dump());
  const std::string longest(1024, 'm');
  EXPECT_EQ(0, MarkDelimitedHTMLRecords(session.get(), &nodes.list, longest.c_str(), nullptr));
  EXPECT_EQ((Tags{"FFCC", "FF85:" + longest + "<", "FFCD"}), nodes.Dump());
}

TEST_F(DelimitedTest, TheSetUpMarksTheItemsLoadedRecords) {
  NodeList nodes;
  nodes.Add(TextRun("[<"));
  nodes.Add(TextRun(">]"));
  // Lends the hand-built list to the item, so that Setup itself runs the marking with the options
  // given.
  item->State->CachedRecords = &nodes.list;
  Setup("MarkDelimitedHTML=Yes DelimitedHTMLStart=<!--A--> DelimitedHTMLEnd=<!--B-->");
  // Detached before the fatal assertion below, which could leave the test with the item still
  // pointing at a list about to be destroyed.
  item->State->CachedRecords = nullptr;
  ASSERT_EQ(0, status);
  EXPECT_EQ((Tags{"FFCC", "FF85:<!--A--><", "FF85:><!--B-->", "FFCD"}), nodes.Dump());
  EXPECT_EQ(nullptr, ctx->DelimitedHTMLStart);
  EXPECT_EQ(nullptr, ctx->DelimitedHTMLEnd);
}

}  // namespace

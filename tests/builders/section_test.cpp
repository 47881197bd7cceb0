// The collapsible section builder: the head of a section written through the real appender, its bar
// flags from the border style and expand keys, the reply form with its own paragraph definition and
// tab record, and the title's bar record length.
#include <string>
#include <vector>

#include "store/pabdef.h"
#include "tests/builders/builder_fixture.h"

namespace {

using buildertest::BuilderTest;
using buildertest::Rec;

class SectionTest : public BuilderTest {
 protected:
  RTStatus Section(const char* title, const char* options) {
    context->text1 = title;
    optionsCopy = options != nullptr ? options : "";
    session->State->OptionsText = options != nullptr ? optionsCopy.data() : nullptr;
    return EmitCollapsibleSection(context.get());
  }
  std::string optionsCopy;
};

struct BarCase {
  const char* Name;
  const char* Options;      // null: no option string
  uint32_t Flags;           // the bar's flags
  uint32_t TabFlag;         // 0: no tab record
};

const BarCase kBarCases[] = {
    {"no options", nullptr, 0x04000000 | (1u << 28), 0},
    {"post reply", "BorderStyle='PostReply' ", 0x04000000 | 0x8000 | 0x10, 19},
    {"gradient", "BorderStyle='Gradient'", 0x04000000 | (7u << 28), 0},
    {"diagonal tab", "BorderStyle='DIAGTAB'", 0x04000000 | (7u << 28), 2},
    {"tab", "BorderStyle='tab'", 0x04000000 | (7u << 28), 1},
    {"two lines", "BorderStyle='twoline'", 0x04000000 | (5u << 28), 0},
    {"TWO in capitals", "BorderStyle='TWOx'", 0x04000000 | (5u << 28), 0},
    {"unknown style", "BorderStyle='Fancy'", 0x04000000 | (1u << 28), 0},
    {"expand keys", "Expanded='yes' ExpandReading='Auto-Collapse' ExpandPrinting='Auto-Expand' BorderInvisible='Yes'",
     0x04000000 | (1u << 28) | 0x02 | 0x100 | 0x80 | 0x1000, 0},
};

TEST_F(SectionTest, BarFlagsAndTabFollowTheOptions) {
  for (const BarCase& c : kBarCases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    ASSERT_EQ(kRTOk, Section("Details", c.Options));
    const Rec bar = Nth(kSigSectionBar);
    EXPECT_EQ(c.Flags, bar.U32(4));
    EXPECT_EQ("Details", bar.Text(14, 7));
    EXPECT_EQ(0, bar.U8(21));
    if (c.TabFlag == 0) {
      EXPECT_EQ(0u, CountOf(kSigDataFlags));
    } else {
      const Rec tab = Nth(kSigDataFlags);
      EXPECT_EQ(14u, tab.Bytes.size());
      EXPECT_EQ(0x80, tab.U16(4));
      EXPECT_EQ(c.TabFlag, tab.U32(10));
    }
  }
}

TEST_F(SectionTest, RecordsComeInTheOrderOfASectionHead) {
  ASSERT_EQ(kRTOk, Section("Title", nullptr));
  const std::vector<uint16_t> expected = {kSigParagraph, kSigPABReference, kSigTextRun, kSigBegin, kSigHotspotBegin,
                                          kSigBegin,     kSigSectionBar,   kSigColor,   kSigEnd,   kSigTextRun,
                                          kSigParagraph, kSigPABReference};
  EXPECT_EQ(expected, Signatures());
  const Rec hotspot = Nth(kSigHotspotBegin);
  EXPECT_EQ(12, hotspot.U16(4));
  EXPECT_EQ(8u, hotspot.U32(6));
  const Rec color = Nth(kSigColor);
  EXPECT_EQ(1, color.U16(2));
  EXPECT_EQ(0u, color.U32(4));
}

TEST_F(SectionTest, AReplyGetsItsOwnLeftShiftedDefinitionWithTheNextId) {
  context->nextPABID = 7;
  ASSERT_EQ(kRTOk, Section("Re: hello", "BorderStyle='PostReply' "));
  const Rec definition = Nth(kSigPABDefinition);
  ASSERT_EQ(90u, definition.Bytes.size());
  _CDPABDEFEXT def;
  ASSERT_EQ(kRTOk, ReadPABDefinition(definition.Bytes.data(), definition.Bytes.size(), &def));
  EXPECT_EQ(8, def.PABID);
  EXPECT_EQ(8, context->nextPABID);
  // The section's paragraph uses the new definition; the one after it the definition in effect.
  const Rec first = Nth(kSigPABReference, 0);
  const Rec last = Nth(kSigPABReference, 1);
  EXPECT_NE(first.U16(2), last.U16(2));
}

TEST_F(SectionTest, TheBarRecordHoldsTheTitleAndItsZero) {
  for (const std::string& title : {std::string(10, 'a'), std::string(11, 'b'), std::string(5000, 'c')}) {
    SCOPED_TRACE(title.size());
    TearDown();
    SetUp();
    ASSERT_EQ(kRTOk, Section(title.c_str(), nullptr));
    const Rec bar = Nth(kSigSectionBar);
    EXPECT_EQ(15 + title.size(), bar.U16(2));
    EXPECT_EQ(title, bar.Text(14, title.size()));
  }
}

TEST_F(SectionTest, AFailingAllocationIsReturnedNotPassedBy) {
  SweepAllocations([&] { return Section("Title", "BorderStyle='PostReply' "); }, [] {});
}

}  // namespace

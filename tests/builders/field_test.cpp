// The field builder through the real appender and a note of the stand-in: field records made from a
// property string, names made unique in the note (Total1, Amount2_1, 63 characters), "$Fields" and
// the placeholder item, the LotusScript item and JavaScript events, and the key vocabulary's widths,
// number attributes, dates and keyword choices.
#include <cstring>
#include <string>
#include <vector>

#include "builders/fields.h"
#include "platform/notesdb.h"
#include "store/rtchunk.h"
#include "tests/builders/builder_fixture.h"

namespace {

using buildertest::BuilderTest;
using buildertest::Rec;

// Each test starts with a fresh chunk hung on the walk context, because the builder reads its
// event code from there. A field takes two steps: BuildFieldFromProperties makes the field record,
// then EmitField writes it with its companions. The helpers below read the result back from the
// records and from the note's items.
class FieldTest : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    chunk = item->DefineChunk("Paragraph 1");
    ASSERT_NE(nullptr, chunk);
    context->chunk = chunk;
  }
  // Stops at the first failing step, so EmitField does not run without a built field. The context
  // keeps the bare pointers, so the strings must outlive the call.
  RTStatus Add(const char* properties, const char* font = nullptr) {
    context->text1 = properties;
    context->text2 = font;
    const RTStatus st = BuildFieldFromProperties(properties, font, context.get());
    if (st != kRTOk) return st;
    return EmitField(nullptr, properties, 1, "Add", context.get());
  }
  // The variable part starts at byte 36. The lengths at 22, 24 and 28 belong to the parts in front
  // of the name, and 30 holds the name's own length; with the first three at zero the name sits at
  // 36.
  std::string NameOf(const Rec& field) {
    const size_t at = 36 + field.U16(22) + field.U16(24) + field.U16(28);
    return field.Text(at, field.U16(30));
  }
  // Joins a list item's values with semicolons. A failed read gives "<missing>", which a test can
  // compare like any other text.
  std::string Text(const char* name) {
    char buffer[8192] = {};
    size_t length = 0;
    if (plat::ItemToText(note, name, ';', buffer, sizeof buffer, &length) != plat::kOK) return "<missing>";
    return std::string(buffer, length);
  }
  TavloRTChunk* chunk = nullptr;
};

TEST_F(FieldTest, NamesAreMadeUniqueInTheNote) {
  struct Case {
    const char* Name;
    std::vector<const char*> Taken;
    const char* Expected;
  };
  // A number is appended and raised until the name is free. A name that already ends in a digit
  // gets an underscore first, so Amount2 becomes Amount2_1 and not Amount21.
  const Case cases[] = {{"Total", {}, "Total"},
                        {"Total", {"Total"}, "Total1"},
                        {"Total", {"Total", "Total1"}, "Total2"},
                        {"Amount2", {"Amount2"}, "Amount2_1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    // A new database for each case, or the names of the case before would count as taken.
    TearDown();
    SetUp();
    for (const char* taken : c.Taken) {
      ASSERT_EQ(plat::kOK, plat::ItemSetText(note, taken, "x"));
    }
    const std::string properties = std::string("Name='") + c.Name + "' Type='Number'";
    ASSERT_EQ(kRTOk, Add(properties.c_str()));
    EXPECT_EQ(c.Expected, NameOf(Nth(kSigField)));
    EXPECT_EQ(c.Expected, Text("$Fields"));
    plat::ItemInfo info{};
    // The expected name is not among those taken in any case, so an item found under it was made
    // by the builder.
    ASSERT_EQ(plat::kOK, plat::ItemInfoFirst(note, c.Expected, &info));
    if (c.Taken.empty()) {
      EXPECT_EQ(0x0100, info.Flags);
    }
  }
}

TEST_F(FieldTest, ALongNameIsCutTo63Characters) {
  const std::string name(80, 'n');
  const std::string properties = "Name='" + name + "'";
  ASSERT_EQ(kRTOk, Add(properties.c_str()));
  EXPECT_EQ(name.substr(0, 63), NameOf(Nth(kSigField)));
}

TEST_F(FieldTest, RecordsAreBracketedAndFollowedByAnEmptyRun) {
  ASSERT_EQ(kRTOk, Add("Name='City' Type='Text' OSStyle='Native' MultiLine='YES'"));
  // The native style puts the control record in front of the field record, and the begin record
  // names that first wrapped record, not the field.
  const std::vector<uint16_t> expected = {kSigBegin, kSigEmbeddedControl, kSigField, kSigEnd, kSigTextRun};
  EXPECT_EQ(expected, Signatures());
  EXPECT_EQ(kSigEmbeddedControl, Nth(kSigBegin).U16(kBeginEndWrappedAt));
  const Rec field = Nth(kSigField);
  EXPECT_EQ(0, field.Bytes.size() % 2);
  EXPECT_EQ(1280, field.U16(6));
  // The masks share bit 0x0080, so the word expected is 0x008A.
  EXPECT_EQ(0x0080 | 0x008A, field.U16(4));
  EXPECT_EQ(0x80000001u, Nth(kSigEmbeddedControl).U32(4));
}

TEST_F(FieldTest, ControlWidths) {
  struct Case {
    const char* Width;
    uint16_t Twips;
    uint16_t Percent;
  };
  // An inch is 1440 twips, so 2in gives 2880. A bare number is read by its size: 12 is still
  // inches (17280) while 20 is a percentage. Twips and percent exclude each other, and flag 0x20
  // marks the percentage.
  const Case cases[] = {{"50%", 0, 50}, {"2in", 2880, 0}, {"12", 17280, 0}, {"20", 0, 20}, {"1", 1440, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Width);
    TearDown();
    SetUp();
    const std::string properties = std::string("Name='W' Type='Text' OSStyle='Native' Width='") + c.Width + "'";
    ASSERT_EQ(kRTOk, Add(properties.c_str()));
    const Rec control = Nth(kSigEmbeddedControl);
    EXPECT_EQ(c.Twips, control.U16(10));
    EXPECT_EQ(c.Percent, control.U16(22));
    EXPECT_EQ(c.Percent != 0 ? 0x20 : 0, control.U16(8) & 0x20);
  }
}

TEST_F(FieldTest, NumberDateAndKeywordKeys) {
  ASSERT_EQ(kRTOk, Add("Name='Amount' Type='Number' NumberAttribs='Paren,Punctuated' NumberDigits='2'"));
  Rec field = Nth(kSigField);
  EXPECT_EQ(768, field.U16(6));
  EXPECT_EQ(1, field.U8(12));
  EXPECT_EQ(2, field.U8(10));

  // Nth returns the first field record, so a second field in the same output would read back as
  // Amount.
  TearDown();
  SetUp();
  ASSERT_EQ(kRTOk, Add("Name='Due' Type='Date/Time' DateFormat='yyyyMMDD' TimeDateDisplay='DATE'"));
  field = Nth(kSigField);
  EXPECT_EQ(1024, field.U16(6));
  EXPECT_EQ(5, field.U8(14));

  TearDown();
  SetUp();
  ASSERT_EQ(kRTOk, Add("Name='Size' Type='Keyword' ChoiceStyle='LIST' Choices='Small,Medium,Large'"));
  field = Nth(kSigField);
  EXPECT_EQ(1280, field.U16(6));
  EXPECT_EQ(0x0280, field.U16(4) & 0x0280);
  // The choices follow five variable parts, so all five lengths are added to the fixed 36 bytes.
  const size_t choicesAt = 36 + field.U16(22) + field.U16(24) + field.U16(28) + field.U16(30) + field.U16(32);
  // A 2-byte count, three 2-byte lengths and 5 + 6 + 5 characters make 24 bytes; the text
  // therefore begins 8 bytes in.
  EXPECT_EQ(2 + 2 * 3 + 16, field.U16(34));
  EXPECT_EQ(3, field.U16(choicesAt));
  EXPECT_EQ("SmallMediumLarge", field.Text(choicesAt + 8, 16));
}

// The compile error comes out of the first step, before anything is emitted; the test asks for a
// failure but not for a particular status.
TEST_F(FieldTest, AFormulaThatDoesNotCompileIsReturned) {
  EXPECT_NE(kRTOk, BuildFieldFromProperties("Name='Bad' Default='@If(('", nullptr, context.get()));
}

TEST_F(FieldTest, EventsBecomeTheScriptItemAndEventRecords) {
  const char* exiting = "LotusScript:Exiting:Print \"bye\"";
  const char* click = "Javascript:OnClick alert(1)";
  // The events must be on the chunk before Add, which turns them into the script item and the
  // event records.
  ASSERT_EQ(kRTOk, chunk->SetEventRetString(1, exiting, static_cast<uint16_t>(std::strlen(exiting))));
  ASSERT_EQ(kRTOk, chunk->SetEventRetString(2, click, static_cast<uint16_t>(std::strlen(click))));
  ASSERT_EQ(kRTOk, Add("Name='Total' Type='Number'"));
  const std::string script = Text("$$Total");
  // Entering is declared although the chunk has no code for it, but only Exiting, which has code,
  // is bound with "On Event".
  EXPECT_NE(std::string::npos, script.find("Declare Sub Entering(Source As Field)"));
  EXPECT_NE(std::string::npos, script.find("On Event Exiting From Source Call Exiting"));
  EXPECT_EQ(std::string::npos, script.find("On Event Entering"));
  EXPECT_NE(std::string::npos, script.find("Sub Exiting(Source As Field)\nPrint \"bye\"\nEnd Sub"));
  const Rec event = Nth(kSigEvent);
  EXPECT_EQ(1, event.U16(8));
  EXPECT_EQ(4, event.U16(10));
  // Eight characters and the closing null. The blob part below holds 10 bytes, the 9 padded to an
  // even length.
  EXPECT_EQ(9u, event.U32(12));
  const Rec part = Nth(kSigBlobPart);
  EXPECT_EQ(10, part.U16(6));
  // The explicit length keeps the null in the expected string; without it the string would end
  // after 8 characters.
  EXPECT_EQ(std::string("alert(1)\0", 9), part.Text(18, 9));
}

// The name is already taken, yet a modified field must keep it: with "Modify" and a zero flag no
// Total1 appears and no "$Fields" is made. Add cannot be used here, as it passes "Add".
TEST_F(FieldTest, ModifyKeepsTheNameAndFields) {
  ASSERT_EQ(plat::kOK, plat::ItemSetText(note, "Total", "1"));
  ASSERT_EQ(kRTOk, BuildFieldFromProperties("Name='Total'", nullptr, context.get()));
  ASSERT_EQ(kRTOk, EmitField(nullptr, nullptr, 0, "Modify", context.get()));
  EXPECT_EQ("Total", NameOf(Nth(kSigField)));
  EXPECT_EQ("<missing>", Text("$Fields"));
}

// No field was built first, so EmitField has to refuse before it writes the opening bracket.
TEST_F(FieldTest, WithoutAFieldRecordNothingIsWritten) {
  EXPECT_EQ(kRTBadArgument, EmitField("X", nullptr, 1, "Add", context.get()));
  EXPECT_TRUE(Records().empty());
}

}  // namespace

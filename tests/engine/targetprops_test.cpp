// The target-property family on real items: GetHTMLValue reads the chosen text of the HTML-attribute
// records of the target, the last one met answering; the property and field actions read and write
// whole elements as property strings.
#include "engine/targetprops.h"

#include <gtest/gtest.h>

#include <string>

#include "edit_fixture.h"

namespace {

using edittest::EditTest;
using edittest::Rec;
using testsupport::HtmlAttributesSpec;
using testsupport::Records;

class TargetPropsTest : public EditTest {
 protected:
  std::string Answer() const { return std::string(session->TextBuffer, session->TextLength); }
};

TEST_F(TargetPropsTest, GetHTMLValueAnswersTheChosenSlotOfTheLastRecord) {
  Records body;
  body.HtmlAttributes(HtmlAttributesSpec{.Id = "old", .Name = "first"});
  body.PreTable().Table(1, 1);
  body.HtmlAttributes(HtmlAttributesSpec{.Id = "t1", .Class = "grid", .Style = "color:red", .Title = "Prices",
                                         .Other = "data-x='1'", .Name = "prices"});
  body.Text("after");
  Open(body);
  struct Case {
    uint16_t Code;
    const char* Expected;
  } const cases[] = {{1, "prices"}, {2, "t1"}, {3, "grid"}, {4, "color:red"}, {5, "Prices"},
                     {6, "data-x='1'"}, {0, "data-x='1'"}, {9, "data-x='1'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    session->TextLength = 0;
    EXPECT_EQ(kRTOk, Run("Everything", kActionGetHTMLValue, c.Code, 0));
    EXPECT_EQ(c.Expected, Answer());
  }
}

TEST_F(TargetPropsTest, GetHTMLValueReadsCellRecordsAndNothingPastARecord) {
  Records body;
  body.Text("x");
  body.HtmlAttributes(HtmlAttributesSpec{.Class = "cell"}, true);
  // A record whose stated lengths run past its end: only the bytes it holds are read.
  std::vector<uint8_t> cut(22, 0);
  plat::PutU16(cut.data(), 40);  // the id claims 40 bytes, the record holds 4
  for (const char c : {'a', 'b', 'c', 'd'}) cut.push_back(static_cast<uint8_t>(c));
  body.Word(kSigHTMLAttributes, cut);
  Open(body);
  EXPECT_EQ(kRTOk, Run("Everything", kActionGetHTMLValue, 2, 0));
  EXPECT_EQ("abcd", Answer());
  session->TextLength = 0;
  EXPECT_EQ(kRTOk, Run("Everything", kActionGetHTMLValue, 3, 2));
  EXPECT_EQ("", Answer());  // the last record met holds no class
}

}  // namespace

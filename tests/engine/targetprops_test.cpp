// The target-property family on real items: GetHTMLValue reads the chosen text of the HTML-attribute
// records of the target, the last one met answering; the property and field actions read and write
// whole elements as property strings.
#include "engine/targetprops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "edit_fixture.h"
#include "store/elementkind.h"
#include "store/elemprops.h"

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

TEST_F(TargetPropsTest, GetTargetPropertiesForAFieldAnswersItsName) {
  Records body;
  body.Text("Name: ").Field(1, "Customer").Text(" end");
  Open(body);
  session->TextBuffer[0] = '\0';
  session->TextLength = 0;
  EXPECT_EQ(kRTOk, Run("Everything", kActionGetTargetProperties, 0, kKindField));
  EXPECT_EQ("Fieldname=Customer", Answer());
}

// A URL link without a target record gets exactly one, right after its begin; its text stays.
TEST_F(TargetPropsTest, SettingATargetOnALinkInsertsOneTargetRecord) {
  Records body;
  body.Text("See ").Record(kSigV4HotspotBegin, edittest::Hotspot(11, 0, "https://x.example/")).Text("x");
  body.Record(kSigV4HotspotEnd).Text(".");
  Open(body);
  ASSERT_EQ(kRTOk, Run("Everything", 2437, kKindURLLink, 0, "Target=_blank"));
  const std::vector<Rec> now = Now();
  ASSERT_EQ(1u, Count(now, kSigTarget)) << Show(now);
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i].Signature != kSigTarget) continue;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(kSigV4HotspotBegin, now[i - 1].Signature);
    EXPECT_EQ(6, now[i].Word(4));
    EXPECT_EQ("_blank", std::string(now[i].Bytes.begin() + 12, now[i].Bytes.begin() + 18));
  }
  EXPECT_EQ("See x.", AllText(now));
  // A second call renames the target in place of adding one.
  ASSERT_EQ(kRTOk, Run("Everything", 2437, kKindURLLink, 0, "Target=main"));
  EXPECT_EQ(1u, Count(Now(), kSigTarget));
}

// The HTML value setter changes the chosen slot of the table's attribute record and keeps the others.
TEST_F(TargetPropsTest, SettingAnHTMLValueChangesOneSlot) {
  Records body;
  body.Text("t");
  body.HtmlAttributes(HtmlAttributesSpec{.Id = "old", .Class = "grid", .Name = "prices"});
  Open(body);
  ASSERT_EQ(kRTOk, Run("Everything", 2422, 2, 1, nullptr, "fresh"));
  std::string_view texts[kHTMLAttributeSlots];
  const std::vector<Rec> records = Only(Now(), kSigHTMLAttributes);
  ASSERT_EQ(1u, records.size());
  ASSERT_TRUE(ReadHTMLAttributeTexts(records[0].Bytes.data(), static_cast<uint32_t>(records[0].Bytes.size()), texts));
  EXPECT_EQ("fresh", texts[kSlotID]);
  EXPECT_EQ("grid", texts[kSlotClass]);
  EXPECT_EQ("prices", texts[kSlotName]);
  EXPECT_EQ(0u, records[0].Bytes.size() % 2);
}

}  // namespace

namespace {

// The name a resource record (0xFFF6) of the records holds: behind its fixed part, replica id and hints.
std::vector<std::string> ResourceNames(const std::vector<Rec>& records) {
  std::vector<std::string> out;
  for (const Rec& r : records) {
    if (r.Signature != kSigResource || r.Bytes.size() < 34) continue;
    const size_t at = 34 + r.Word(14) + r.Word(16);
    const size_t n = r.Word(12);
    if (at + n <= r.Bytes.size()) out.emplace_back(r.Bytes.begin() + at, r.Bytes.begin() + at + n);
    EXPECT_EQ(r.Bytes.size(), r.Word(2));
  }
  return out;
}

class LayerPropsTest : public TargetPropsTest {
 protected:
  void OpenLayer() {
    Open(Records().Text("before"));
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
    ASSERT_EQ(kRTOk, chunk->AppendLayer("10px", "20px", "30px", "40px", 2,
                                        "BackgroundImage=a.gif BackgroundRepeat=Once LayerHTMLClass=c1", nullptr,
                                        nullptr, 0));
    ASSERT_EQ(kRTOk, chunk->Status);
    ASSERT_EQ(std::vector<std::string>{"a.gif"}, ResourceNames(Now()));
  }
  std::string LayerProperties() {
    session->TextBuffer[0] = '\0';
    session->TextLength = 0;
    EXPECT_EQ(kRTOk, Run("Layer 1", kActionGetTargetProperties, kLayerPropertyAll, kKindLayer));
    return Answer();
  }
};

TEST_F(LayerPropsTest, EveryLayerPropertyIsWritten) {
  OpenLayer();
  ASSERT_EQ(kRTOk, Run("Layer 1", 2437, kKindLayer, 0,
                       "ZIndex=7 Top=1in Left=2in Scheme=Relative BrowserLeftOffset=3 BrowserRightOffset=4 "
                       "Width=50px Height=60px BackgroundRepeat=Tile BackgroundImage=b.gif LayerHTMLClass=c2"));
  const std::string props = LayerProperties();
  EXPECT_EQ(
      "LayerHTMLClass='c2' ZIndex=7 Scheme=relative BrowserLeftOffset=3 BrowserRightOffset=4 Top='1.000000in' "
      "Left='2.000000in' Width='50px' Height='60px' ",
      props);
  const std::vector<Rec> now = Now();
  EXPECT_EQ(std::vector<std::string>{"b.gif"}, ResourceNames(now));  // the same length: in place
  const std::vector<Rec> backgrounds = Only(now, kSigBackgroundProperties);
  ASSERT_EQ(1u, backgrounds.size());
  EXPECT_EQ(4, backgrounds[0].Bytes[4]);  // tiled
  // A longer name rebuilds the record; a shorter one too.
  for (const char* name : {"pictures/longer-name.gif", "c.gif", "d.jpg"}) {
    ASSERT_EQ(kRTOk, Run("Layer 1", 2437, kKindLayer, 0, (std::string("BackgroundImage=") + name).c_str()));
    EXPECT_EQ(std::vector<std::string>{name}, ResourceNames(Now())) << Show(Now());
  }
  EXPECT_EQ(props, LayerProperties());
}

}  // namespace
namespace {

// ---------------------------------------------------------------------------------------------
// The field rebuild (2416): the fields the name pattern picks are written again in the font text,
// each with its own companions; the others stay byte for byte.

// A field as the editor stores it: its bracket, its extension, the field, its HTML attributes.
void AddField(Records& body, const char* name, uint8_t mark) {
  std::vector<uint8_t> extension(24, mark);
  body.Begin(kSigField).Record(kSigExtField, extension).Field(1, name);
  body.HtmlAttributes(HtmlAttributesSpec{.Id = name});
  body.End(kSigField);
}

Records FieldBody() {
  Records body;
  body.PabDef(1).PabRef(1).Text("Amount: ");
  AddField(body, "Total", 0x11);
  body.Text(" Remark: ");
  AddField(body, "Other", 0x22);
  body.Text(".");
  return body;
}

// The records of each field, from its bracket's begin to its end.
std::vector<std::vector<Rec>> FieldGroups(const std::vector<Rec>& records) {
  std::vector<std::vector<Rec>> groups;
  bool inside = false;
  for (const Rec& r : records) {
    if (r.Signature == kSigBegin && r.Word(kBeginEndWrappedAt) == kSigField) {
      groups.emplace_back();
      inside = true;
    }
    if (inside) groups.back().push_back(r);
    if (r.Signature == kSigEnd && r.Word(kBeginEndWrappedAt) == kSigField) inside = false;
  }
  return groups;
}

TEST_F(TargetPropsTest, FieldRebuildWritesThePickedFieldsAgainWithTheirOwnRecords) {
  constexpr uint8_t kBold = 0x01;
  struct Case {
    const char* Pattern;  // empty: every field
    uint16_t Length;      // the stated pattern length (0: every field)
    bool TotalRebuilt, OtherRebuilt;
  };
  const Case cases[] = {{"", 0, true, true},         {"Total", 5, true, false},     {"Oth*", 4, false, true},
                        {"Tot", 3, false, false},    {"Nothing", 7, false, false},
                        // A stated length past the pattern's end reads the pattern only.
                        {"Total", 200, true, false}, {"Totally", 5, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Pattern) + " " + std::to_string(c.Length));
    TearDown();
    SetUp();
    Open(FieldBody());
    const std::vector<std::vector<Rec>> before = FieldGroups(Now());
    ASSERT_EQ(2u, before.size());
    const std::string pattern = c.Pattern;  // a copy of its own, so a read past its end is seen
    ASSERT_EQ(kRTOk, Run("Everything", 2416, c.Length, 0, pattern.c_str(), "Bold"));
    const std::vector<Rec> records = Now();
    EXPECT_EQ("Amount:  Remark: .", AllText(records)) << Show(records);
    const std::vector<std::vector<Rec>> after = FieldGroups(records);
    ASSERT_EQ(2u, after.size()) << Show(records);
    const bool rebuilt[] = {c.TotalRebuilt, c.OtherRebuilt};
    for (size_t f = 0; f < 2; ++f) {
      SCOPED_TRACE(f);
      ASSERT_EQ(Show(before[f]), Show(after[f])) << Show(records);
      for (size_t i = 0; i < before[f].size(); ++i) {
        const Rec& old = before[f][i];
        const Rec& now = after[f][i];
        if (old.Signature != kSigField) {
          EXPECT_EQ(old.Bytes, now.Bytes) << std::hex << old.Signature;
          continue;
        }
        // The field itself: only its font changes (and a rewritten record is made even), and only
        // when it was picked.
        std::vector<uint8_t> expected = old.Bytes;
        if (rebuilt[f]) {
          if (expected.size() % 2 != 0) expected.push_back(0);
          plat::PutU16(expected.data() + 2, static_cast<uint16_t>(expected.size()));
          if (now.Bytes.size() == expected.size())
            std::copy(now.Bytes.begin() + 18, now.Bytes.begin() + 22, expected.begin() + 18);
        }
        EXPECT_EQ(expected, now.Bytes);
        EXPECT_EQ(rebuilt[f] ? kBold : 0, now.Bytes[19] & kBold);
      }
    }
  }
}

// Records that belong to no field stay where the rebuild walks: a table's HTML attributes, and
// brackets of other kinds.
TEST_F(TargetPropsTest, FieldRebuildLeavesRecordsOfNoField) {
  Records body;
  body.PabDef(1).PabRef(1).Text("Prices");
  body.HtmlAttributes(HtmlAttributesSpec{.Id = "prices"});
  body.PreTable().Table(1, 1);
  body.Begin(kSigTextRun).Text("after").End(kSigTextRun);
  Open(body);
  const std::vector<Rec> before = Now();
  ASSERT_EQ(kRTOk, Run("Everything", 2416, 0, 0, "", "Bold"));
  const std::vector<Rec> after = Now();
  ASSERT_EQ(Show(before), Show(after));
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].Bytes, after[i].Bytes) << i;
}

// The insert-field action (2411) writes the field its property string makes, with the note's
// "$Fields"; the rebuild then finds that field by its name.
TEST_F(TargetPropsTest, InsertedFieldIsWrittenAndRebuilt) {
  Records body;
  body.PabDef(1).PabRef(1).Text("Amount: ");
  Open(body);
  const size_t before = plat::MemLiveCount(plat::MemFamily::Block);
  ASSERT_EQ(kRTOk, Run("Everything", 2411, 0, 0, "Name='Total' Type='Number'", nullptr));
  EXPECT_EQ(before, plat::MemLiveCount(plat::MemFamily::Block));
  std::vector<Rec> records = Now();
  ASSERT_EQ(1u, Count(records, kSigField)) << Show(records);
  const Rec field = Only(records, kSigField)[0];
  const size_t nameAt = 36 + field.Word(22) + field.Word(24) + field.Word(28);
  EXPECT_EQ("Total", std::string(field.Bytes.begin() + nameAt, field.Bytes.begin() + nameAt + field.Word(30)));
  EXPECT_EQ("00DD FF8A 00DE ", Show(FieldGroups(records).at(0)));
  char fields[64] = {};
  size_t length = 0;
  ASSERT_EQ(plat::kOK, plat::ItemToText(note, "$Fields", ';', fields, sizeof fields, &length));
  EXPECT_EQ("Total", std::string(fields, length));
  EXPECT_EQ(0, field.Bytes[19] & 0x01);

  // The call's blocks go with it.
  const size_t live = plat::MemLiveCount(plat::MemFamily::Block);
  ASSERT_EQ(kRTOk, Run("Everything", 2416, 5, 0, "Total", "Bold"));
  EXPECT_EQ(live, plat::MemLiveCount(plat::MemFamily::Block));
  records = Now();
  ASSERT_EQ(1u, Count(records, kSigField)) << Show(records);
  EXPECT_EQ("00DD FF8A 00DE ", Show(FieldGroups(records).at(0)));
  EXPECT_EQ(0x01, Only(records, kSigField)[0].Bytes[19] & 0x01);
}

}  // namespace

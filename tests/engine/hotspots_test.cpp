// Hotspot and link actions: link properties read from the records or the note's link table (a
// broken index is reported, not read past), border and popup changes that stay, file names and
// sizes, and the non-text part of ReplaceTextQuick.
#include "engine/hotspots.h"

#include "edit_fixture.h"
#include "support/capture.h"

namespace edittest {
namespace {

using HotspotTest = EditTest;

constexpr uint16_t kPopup = 1;
constexpr uint16_t kURL = 11;
constexpr uint32_t kURLText = 0x1000;
constexpr uint32_t kNoBorder = 0x8;
constexpr uint32_t kFormula = 0x10;

// A CDLINK2: the index into the link table, then comment, server and anchor.
std::vector<uint8_t> Link2(uint16_t index, const std::string& comment, const std::string& server, const std::string& anchor) {
  std::vector<uint8_t> p(2, 0);
  plat::PutU16(p.data(), index);
  for (const std::string* t : {&comment, &server, &anchor}) {
    p = Cat(p, Text(*t));
    p.push_back(0);
  }
  return p;
}

// The note's "$Links": one note link whose ids are easy to read back.
void AddLinkTable(plat::NoteHandle note) {
  std::vector<uint8_t> value(2 + 2 + 40, 0);
  plat::PutU16(value.data(), 1);  // data type word, not read
  plat::PutU16(value.data() + 2, 1);
  uint8_t* link = value.data() + 4;
  plat::PutU32(link, 0x11111111);
  plat::PutU32(link + 4, 0x22222222);
  for (int i = 0; i < 4; ++i) plat::PutU32(link + 8 + 4 * i, 0xA0000000u + i);
  for (int i = 0; i < 4; ++i) plat::PutU32(link + 24 + 4 * i, 0xB0000000u + i);
  ASSERT_EQ(plat::kOK, plat::ItemAppend(note, 0, "$Links", 1, value.data() + 2, value.size() - 2));
}

TEST_F(HotspotTest, LinkPropertiesComeFromTheLinkTable) {
  Records r;
  r.PabDef(1).PabRef(1).Text("see ").Record(0xFF91, Link2(0, "Comment", "Server/Acme", "")).Text("x");
  Open(r);
  AddLinkTable(note);
  struct Case {
    uint16_t Id;
    const char* Expected;
  };
  const Case cases[] = {
      {2323, "2222222211111111"},
      {2324, "A0000001A0000000A0000003A0000002"},
      {2322, "B0000001B0000000B0000003B0000002"},
      {2340, "Comment"},
      {2339, "Server/Acme"},
      {2338, ""},
  };
  for (const Case& c : cases) {
    session->PropertyText[0] = '\0';
    ASSERT_EQ(kRTOk, Run("Everything", 15, c.Id));
    EXPECT_STREQ(c.Expected, session->PropertyText) << c.Id;
  }
}

TEST_F(HotspotTest, ABrokenLinkIndexIsReportedAndNotRead) {
  Records r;
  r.PabDef(1).PabRef(1).Record(0xFF91, Link2(1, "c", "s", "a")).Text("x");  // the table holds one link
  Open(r);
  AddLinkTable(note);
  testsupport::MessageCapture messages;
  session->PropertyText[0] = '\0';
  ASSERT_EQ(kRTOk, Run("Everything", 15, 2323));
  EXPECT_STREQ("", session->PropertyText);
  ASSERT_FALSE(messages.Messages().empty());
  EXPECT_EQ("ORVEL: Broken $Links reference", messages.Messages().back());
}

TEST_F(HotspotTest, BorderSetKeepsTheOtherFlagsAndIsSaved) {
  Records r;
  r.PabDef(1).PabRef(1).Record(0xFFAD, Hotspot(kPopup, kNoBorder | kFormula, "x")).Text("t").Record(0x00AE);
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", 19, 0, 1));
  const std::vector<Rec> begins = Only(Now(), kSigV4HotspotBegin);
  ASSERT_EQ(1u, begins.size());
  EXPECT_EQ(kFormula, plat::GetU32(begins[0].Bytes.data() + 6));
}

TEST_F(HotspotTest, PopupTextGetAndSet) {
  Records r;
  r.PabDef(1).PabRef(1).Record(0xFFAD, Hotspot(kPopup, 0, std::string("more\0\0", 6))).Text("see").Record(0x00AE);
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", 5));
  EXPECT_EQ("more", std::string(session->TextBuffer, session->TextLength));
  ASSERT_EQ(kRTOk, Run("Everything", 6, 0, 11, "much longer"));
  ASSERT_EQ(kRTOk, Run("Everything", 5));
  EXPECT_EQ("much longer", std::string(session->TextBuffer, session->TextLength));
}

TEST_F(HotspotTest, ReplaceTextQuickInAURLStoredAsText) {
  Records r;
  r.PabDef(1).PabRef(1).Record(0xFFAD, Hotspot(kURL, kURLText | 0x10000, "http://old.example/")).Text("site");
  r.Record(0x00AE);
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", kActionReplaceText, 3, 3, "new", "old", 16));
  const std::vector<Rec> begins = Only(Now(), kSigV4HotspotBegin);
  ASSERT_EQ(1u, begins.size());
  const Rec& b = begins[0];
  EXPECT_EQ("http://new.example/", std::string(b.Bytes.begin() + 12, b.Bytes.begin() + 12 + b.Word(10)));
  EXPECT_EQ(0u, plat::GetU32(b.Bytes.data() + 6) & 0x10000);  // the data changed: no longer signed
  EXPECT_EQ("site", AllText(Now()));                            // TEXT was not asked for
}

TEST_F(HotspotTest, FileNamesOfAnAttachmentHotspot) {
  Records r;
  r.PabDef(1).PabRef(1).Record(0xFFAD, Hotspot(4, 0, std::string("ATT1.PDF\0report.pdf\0", 20))).Text("f");
  r.Record(0x00AE);
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", 12, 2337));
  EXPECT_STREQ("ATT1.PDF", session->WorkText);
  ASSERT_EQ(kRTOk, Run("Everything", 12, 2621));
  EXPECT_STREQ("report.pdf", session->WorkText);
}

}  // namespace
}  // namespace edittest

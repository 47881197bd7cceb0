// Hotspot and link actions: link properties read from the records or the note's link table (a
// broken index is reported, not read past), border and popup changes that stay, file names and
// sizes, and the non-text part of ReplaceTextQuick.
#include "engine/hotspots.h"

#include <cstring>
#include <iterator>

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


// ---------------------------------------------------------------------------------------------
// Setting link properties: through the chunk's properties, as a caller does, and read back.

// A resource link to a note (type 2) of a class, with an index into the link table and its texts.
std::vector<uint8_t> NoteResource(uint16_t resourceClass, const std::string& server, const std::string& file,
                                  const std::string& anchor) {
  std::vector<uint8_t> p(22, 0);  // behind the header: flags, type, class, lengths, reserved
  plat::PutU16(p.data() + 4, 2);
  plat::PutU16(p.data() + 6, resourceClass);
  plat::PutU16(p.data() + 8, static_cast<uint16_t>(anchor.size()));
  plat::PutU16(p.data() + 10, static_cast<uint16_t>(server.size()));
  plat::PutU16(p.data() + 12, static_cast<uint16_t>(file.size()));
  p = Cat(Cat(p, Text(server)), Text(file));
  p.push_back(0);  // index 0
  p.push_back(0);
  return Cat(p, Text(anchor));
}

class LinkSetTest : public HotspotTest {
 protected:
  void OpenLink() {
    Records r;
    r.PabDef(1).PabRef(1).Text("see ").Begin(0xFF91).Record(0xFF91, Link2(0, "Comment", "Server/Acme", "top"));
    r.End(0xFF91).Text("x");
    Open(r);
    AddLinkTable(note);
  }
  int Set(const char* name, const char* value) {
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
    const int result = chunk->SetPropertyText(name, value, 0);
    status = chunk->Status;
    return result;
  }
  std::string Get(const char* name) {
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
    char buffer[256];
    chunk->GetPropertyText(name, buffer, sizeof buffer);
    return buffer;
  }
  RTStatus status = 0;
};

TEST_F(LinkSetTest, EachPropertyReadsBackWhatWasSetAndTheOthersStay) {
  struct Case {
    const char* Name;
    const char* Value;
    const char* Expected;
  };
  const Case cases[] = {
      {"LinkReplicaID", "0123456789abcdef", "0123456789ABCDEF"},
      {"LinkViewUniversalID", "00112233445566778899AABBCCDDEEFF", "00112233445566778899AABBCCDDEEFF"},
      {"LinkNoteUniversalID", "ffeeddccbbaa99887766554433221100", "FFEEDDCCBBAA99887766554433221100"},
      {"LinkNoteUniversalID", "", "00000000000000000000000000000000"},
      {"LinkAnchorText", "Chapter 2", "Chapter 2"},
      {"LinkHintServer", "Mail/Acme", "Mail/Acme"},
      {"LinkPopupText", "Read this", "Read this"},
      {"PopupText", "Hover", "Hover"},
  };
  const char* const all[] = {"LinkReplicaID", "LinkViewUniversalID", "LinkNoteUniversalID", "LinkAnchorText",
                             "LinkHintServer", "LinkPopupText"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name + std::string("=") + c.Value);
    OpenLink();
    std::vector<std::string> before;
    for (const char* name : all) before.push_back(Get(name));
    ASSERT_EQ(1, Set(c.Name, c.Value));
    EXPECT_EQ(c.Expected, Get(c.Name));
    for (size_t i = 0; i < std::size(all); ++i)
      if (std::strcmp(all[i], c.Name) != 0 && !(std::strcmp(c.Name, "PopupText") == 0 && i == 5)) {
        EXPECT_EQ(before[i], Get(all[i])) << all[i];
      }
    // The link now carries its note link itself, and its brackets say so.
    const std::vector<Rec> records = Now();
    EXPECT_EQ(0u, Count(records, 0xFF91)) << Show(records);
    ASSERT_EQ(1u, Count(records, 0xFF92)) << Show(records);
    for (uint16_t bracket : {kSigBegin, kSigEnd}) {
      const std::vector<Rec> brackets = Only(records, bracket);
      ASSERT_EQ(1u, brackets.size());
      EXPECT_EQ(0xFF92, brackets[0].Word(4));
    }
  }
}

TEST_F(LinkSetTest, AnExportedLinkIsWrittenWithItsTextsAndEvenLength) {
  OpenLink();
  ASSERT_EQ(1, Set("LinkAnchorText", "odd"));
  const std::vector<Rec> links = Only(Now(), 0xFF92);
  ASSERT_EQ(1u, links.size());
  std::vector<uint8_t> expected = {0x92, 0xFF, 0, 0};
  const uint8_t link[] = {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22};
  expected.insert(expected.end(), std::begin(link), std::end(link));
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {static_cast<uint8_t>(i), 0, 0, 0xA0});
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {static_cast<uint8_t>(i), 0, 0, 0xB0});
  const std::string texts("Comment\0Server/Acme\0odd\0", 24);
  expected.insert(expected.end(), texts.begin(), texts.end());
  plat::PutU16(expected.data() + 2, static_cast<uint16_t>(expected.size()));
  ASSERT_EQ(0u, expected.size() % 2);
  EXPECT_EQ(expected, links[0].Bytes);
}

TEST_F(LinkSetTest, AMalformedIdIsRefusedAndChangesNothing) {
  const char* const cases[][2] = {
      {"LinkReplicaID", "0123456789ABCDE"},                     // 15 digits
      {"LinkReplicaID", "0123456789ABCDEFA"},                   // 17
      {"LinkReplicaID", "0123456789ABCDEG"},                    // not a digit
      {"LinkReplicaID", "01234567:89ABCDEF"},                   // not the form the link answers
      {"LinkReplicaID", ""},                                    // a link needs its database
      {"LinkViewUniversalID", "00112233445566778899AABBCCDDEEF"},  // 31
      {"LinkNoteUniversalID", "00112233445566778899AABBCCDDEEFX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0] + std::string("=") + c[1]);
    OpenLink();
    const std::vector<Rec> before = Now();
    const std::string replica = Get("LinkReplicaID");
    EXPECT_EQ(0, Set(c[0], c[1]));
    EXPECT_EQ(kRTBadArgument, status);
    const std::vector<Rec> after = Now();
    ASSERT_EQ(before.size(), after.size()) << Show(after);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].Bytes, after[i].Bytes) << i;
    EXPECT_EQ(replica, Get("LinkReplicaID"));
  }
}

TEST_F(LinkSetTest, AResourceLinkTakesItsNoteLinkInlineAndMovesItsClass) {
  Records r;
  r.PabDef(1).PabRef(1).Record(0xFF71, NoteResource(5, "Srv", "Hint", "top")).Text("go").Record(0x00AE);
  Open(r);
  AddLinkTable(note);
  struct Step {
    const char* Name;
    const char* Value;
    uint16_t Class;  // the resource's class afterwards
  };
  const Step steps[] = {
      {"LinkViewUniversalID", "0000000100000002000000030000000A", 2},  // a database link shows a view
      {"LinkNoteUniversalID", "0000000100000002000000030000000B", 1},  // and then a document
      {"LinkNoteUniversalID", "", 2},                                  // back to the view
      {"LinkViewUniversalID", "", 5},                                  // and to the database
      {"LinkHintServer", "Other/Acme", 5},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name + std::string("=") + s.Value);
    ASSERT_EQ(1, Set(s.Name, s.Value));
    const std::vector<Rec> resources = Only(Now(), 0xFF71);
    ASSERT_EQ(1u, resources.size());
    const Rec& res = resources[0];
    EXPECT_EQ(s.Class, res.Word(10));
    EXPECT_EQ(2u, plat::GetU32(res.Bytes.data() + 4) & 2u);  // inline from now on
    EXPECT_EQ(26u + res.Word(14) + res.Word(16) + 40 + res.Word(12), res.Word(2));
    EXPECT_EQ(res.Bytes.size(), res.Word(2));
    if (s.Value[0] != '\0') {
      EXPECT_EQ(s.Value, Get(s.Name));
    }
  }
  EXPECT_EQ("2222222211111111", Get("LinkReplicaID"));
  EXPECT_EQ("00000000000000000000000000000000", Get("LinkViewUniversalID"));
  EXPECT_EQ("Hint", Get("LinkPopupText"));
  EXPECT_EQ("top", Get("LinkAnchorText"));
}

TEST_F(LinkSetTest, ABrokenLinkTableLeavesTheLinkAndItsBrackets) {
  Records r;
  r.PabDef(1).PabRef(1).Begin(0xFF91).Record(0xFF91, Link2(3, "c", "s", "a")).End(0xFF91).Text("x");
  Open(r);
  AddLinkTable(note);
  testsupport::MessageCapture messages;
  EXPECT_EQ(1, Set("LinkReplicaID", "0123456789ABCDEF"));
  const std::vector<Rec> records = Now();
  EXPECT_EQ(1u, Count(records, 0xFF91)) << Show(records);
  for (uint16_t bracket : {kSigBegin, kSigEnd}) EXPECT_EQ(0xFF91, Only(records, bracket)[0].Word(4));
  ASSERT_FALSE(messages.Messages().empty());
  EXPECT_EQ("ORVEL: Broken $Links reference", messages.Messages().back());
}

// ---------------------------------------------------------------------------------------------
// The target made a document link (2387, 2388)

// The link's texts stand in the chunk's event slots (1 target, 2 view, 3 document, 4 comment).
class DocLinkTest : public EditTest {
 protected:
  void Prepare(TavloRTChunk* chunk) override {
    for (int slot = 1; slot <= 4; ++slot) {
      const std::string& text = slots[slot - 1];
      if (!text.empty()) {
        ASSERT_EQ(kRTOk, chunk->SetEventRetString(slot, text.c_str(), static_cast<uint16_t>(text.size())));
      }
    }
  }
  std::string slots[4];
};

Records LinkBody() {
  Records r;
  r.PabDef(1).PabRef(1).Color(0, 128, 0).Text("Read ");
  r.Begin(kSigTextRun).Color(255, 0, 0).Text("the report").End(kSigTextRun).Text(" today");
  return r;
}

// The words of the paragraph become the link's text: their runs' brackets and the colours inside them
// go, so the link's font shows; a colour in front of the first bracket stays. Both codes do the same;
// a target that is a URL (with a text given) makes a URL link.
TEST_F(DocLinkTest, TheTargetBecomesTheTextOfALink) {
  struct Case {
    uint16_t Code;
    const char* Target;
    const char* Text;
    bool Document;  // a document link (its note link exported), else a URL link
  };
  const Case cases[] = {{2387, "85255E01:0034EC3B", nullptr, true},
                        {2388, "85255E01:0034EC3B", nullptr, true},
                        {2387, "http://example.com/report", "report", false},
                        {2388, "http://example.com/report", "report", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Code) + " " + c.Target);
    TearDown();
    SetUp();
    Open(LinkBody());
    slots[0] = c.Target;
    slots[1] = "00000000000000000000000000000000";
    slots[2] = "11111111222222223333333344444444";
    slots[3] = "The report";
    ASSERT_EQ(kRTOk, Run("Paragraph 1", c.Code, 0, 0, c.Text));
    const std::vector<Rec> records = Now();
    EXPECT_EQ("Read the report today", AllText(records)) << Show(records);
    // One colour, the one in front of the bracket; no bracket of a text run.
    ASSERT_EQ(1u, Count(records, kSigColor)) << Show(records);
    EXPECT_EQ(128, Only(records, kSigColor)[0].Bytes[5]);
    for (const Rec& b : Only(records, kSigBegin)) EXPECT_NE(kSigTextRun, b.Word(kBeginEndWrappedAt));
    for (const Rec& b : Only(records, kSigEnd)) EXPECT_NE(kSigTextRun, b.Word(kBeginEndWrappedAt));
    // One hotspot around all the text.
    size_t begin = records.size(), end = records.size(), firstText = records.size(), lastText = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].Signature == kSigV4HotspotBegin && begin == records.size()) begin = i;
      if (records[i].Signature == kSigV4HotspotEnd) end = i;
      if (records[i].Signature == kSigTextRun && !records[i].Text().empty()) {
        firstText = std::min(firstText, i);
        lastText = i;
      }
    }
    ASSERT_LT(begin, firstText) << Show(records);
    ASSERT_LT(lastText, end) << Show(records);
    EXPECT_EQ(1u, Count(records, kSigV4HotspotBegin)) << Show(records);
    EXPECT_EQ(1u, Count(records, kSigV4HotspotEnd)) << Show(records);
    EXPECT_EQ(kURL, records[begin].Word(4)) << Show(records);
    const std::string hotspot(records[begin].Bytes.begin(), records[begin].Bytes.end());
    if (c.Document) {
      ASSERT_EQ(1u, Count(records, kSigLinkExport2)) << Show(records);
      EXPECT_NE(std::string::npos, hotspot.find("The report")) << "the comment names the hotspot";
    } else {
      EXPECT_EQ(0u, Count(records, kSigLinkExport2)) << Show(records);
      EXPECT_NE(std::string::npos, hotspot.find("http://example.com/report"));
    }
  }
}

// Without a target, or with a URL target and no text, the call fails and the records stay.
TEST_F(DocLinkTest, ALinkThatCannotBeMadeChangesNothing) {
  struct Case {
    const char* Target;
    RTStatus Status;
  };
  const Case cases[] = {{"", kRTBadArgument}, {"http://example.com/report", kRTErrorNumberSet}};
  for (const Case& c : cases) {
    for (uint16_t code : {2387, 2388}) {
      SCOPED_TRACE(std::string(c.Target) + " " + std::to_string(code));
      TearDown();
      SetUp();
      Open(LinkBody());
      slots[0] = c.Target;
      const std::string before = Show(Now());
      EXPECT_EQ(c.Status, Run("Paragraph 1", code));
      EXPECT_EQ(before, Show(Now()));
      EXPECT_EQ(2u, Count(Now(), kSigColor));
    }
  }
}

}  // namespace
}  // namespace edittest

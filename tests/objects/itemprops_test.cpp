/*
 * Checks the property interface of a rich text item: the table that describes its named
 * properties, the number and text getters and setters that go through those names, and the list of
 * style mappings the item keeps. The first test needs only the static table; the others run on a
 * fixture that connects an item to a real note in a test database. They mostly set a value by name
 * and then look at the item's own field, or write the field and read it back by name, so the two
 * directions are checked apart. Return values carry part of the contract: a text set gives 1 when
 * accepted and 0 when refused, while the number sets here give 0 either way.
 */
#include "objects/itemprops.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "objects/formulaitem.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/stylemapping.h"
#include "platform/notesdb.h"
#include "store/color.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

constexpr const char* kBody = "Body";

TEST(ItemPropertyTableTest, TwentyNineSortedRowsAllServedByTheItem) {
  // The array has one row more than the count, and its null name marks the end.
  EXPECT_EQ(nullptr, ItemPropertyTable[kItemPropertyCount].Name);
  for (size_t i = 0; i < kItemPropertyCount; ++i) {
    const PropertyDef_Info& row = ItemPropertyTable[i];
    SCOPED_TRACE(row.Name);
    ASSERT_NE(nullptr, row.Name);
    if (i > 0) {
      // Strictly less, ignoring case, also rules out duplicates and two names that differ only in
      // case.
      EXPECT_LT(strcasecmp(ItemPropertyTable[i - 1].Name, row.Name), 0);
    }
    EXPECT_EQ(1u, row.Local);
    EXPECT_EQ(0, row.GetAction);
    EXPECT_EQ(0, row.SetAction);
    EXPECT_EQ(row.ValueType == kPropertyNumber ? kStorageItemNumber : kStorageTextBuffer, row.StorageKind);
    // The lookup hands back the address of the table's own row, not a copy, so pointers can be
    // compared.
    EXPECT_EQ(&row, FindItemPropertyDef(row.Name));
  }
  // Names are found whatever their case; an unknown or null name gives null instead of failing.
  const PropertyDef_Info* autoSave = FindItemPropertyDef("autosave");
  ASSERT_NE(nullptr, autoSave);
  EXPECT_EQ(1802, autoSave->PropertyId);
  EXPECT_EQ(1u, autoSave->Flag);
  EXPECT_EQ(1u, FindItemPropertyDef("IsConnected")->ReadOnly);
  EXPECT_EQ(kPropertyText, FindItemPropertyDef("HTMLHEADCONTENT")->ValueType);
  EXPECT_EQ(nullptr, FindItemPropertyDef("Action"));
  EXPECT_EQ(nullptr, FindItemPropertyDef("Zoom"));
  EXPECT_EQ(nullptr, FindItemPropertyDef(nullptr));
}

class ItemPropsTest : public ::testing::Test {
 protected:
  // The order matters: the platform and database are reset first, the session must exist before
  // the item built on it, and the note must be open before the item connects. If the last
  // assertion fails, the test body is skipped but TearDown still runs.
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("itemprops/doc.nsf");
    const plat::NoteId id =
        db->AddDocument([](plat::NoteHandle n) { testsupport::AddRichText(n, kBody, testsupport::TextRecord("Hi")); });
    note = db->Open(id);
    // Not deleted by the fixture: the session owns the item, so resetting the session ends it too.
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
  }
  // Goes in the reverse order of use: the session and its item go while the note is still open,
  // then the note is closed, then its database goes. The handle is 0 until a note has been opened,
  // hence the check.
  void TearDown() override {
    session.reset();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
};

// The field holds twips, 1440 to the inch, while the property speaks inches: 6.5 * 1440 = 9360 on
// the way in, and 720 / 1440 = 0.5 on the way out.
TEST_F(ItemPropsTest, DefaultTableWidthIsGivenInInches) {
  EXPECT_DOUBLE_EQ(6, item->GetPropertyNumber("DefaultTableWidth"));
  EXPECT_EQ(0, item->SetPropertyNumber("DefaultTableWidth", 6.5));
  EXPECT_EQ(9360, item->DefaultTableWidth);
  EXPECT_EQ(0, item->SetPropertyNumber("defaulttablewidth", 6));
  EXPECT_EQ(8640, item->DefaultTableWidth);
  EXPECT_DOUBLE_EQ(6, item->GetPropertyNumber("DefaultTableWidth"));
  item->DefaultTableWidth = 720;
  EXPECT_DOUBLE_EQ(0.5, item->GetPropertyNumber("DefaultTableWidth"));
  // The width is kept in 16 bits of twips: what does not fit is bounded, never wrapped.
  struct Case {
    double Inches;
    uint16_t Twips;
  };
  // 50 inches would be 72000 twips, above 65535, and wrapping would leave 6464; the set stores
  // 65535 instead. 45.5 inches is 65520 and still fits, and a negative width becomes 0.
  const Case cases[] = {{50, 0xFFFF}, {45.5, 65520}, {-2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Inches);
    EXPECT_EQ(0, item->SetPropertyNumber("DefaultTableWidth", c.Inches));
    EXPECT_EQ(c.Twips, item->DefaultTableWidth);
  }
}

// A switch drops the fraction, looks at the low 16 bits and stores 1 if they are not zero. So
// 65536 (0x10000) stores 0, 65537.9 (0x10001) stores 1, and 0.7 stores 0.
TEST_F(ItemPropsTest, SwitchesTakeOneForAnyLowWord) {
  struct Case {
    double Value;
    uint16_t Stored;
  } cases[] = {{2, 1}, {65536, 0}, {65537.9, 1}, {-1, 1}, {0.7, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    // 7 is neither possible result, so a set that leaves the field alone cannot pass.
    item->AutoSave = 7;
    EXPECT_EQ(0, item->SetPropertyNumber("autosave", c.Value));
    EXPECT_EQ(c.Stored, item->AutoSave);
  }
  struct Switch {
    const char* Name;
    uint16_t TavloRTItem::*Field;
  } switches[] = {
      {"AutoDecrypt", &TavloRTItem::AutoDecrypt},       {"AutoMergeText", &TavloRTItem::AutoMergeText},
      {"CacheLinkMatching", &TavloRTItem::CacheLinkMatching}, {"CacheRecords", &TavloRTItem::CacheRecords},
      {"ImportNativeImages", &TavloRTItem::ImportNativeImages}, {"Modified", &TavloRTItem::Modified},
      {"PermanentPen", &TavloRTItem::PermanentPen},     {"SuppressMessages", &TavloRTItem::SuppressMessages},
  };
  for (const Switch& s : switches) {
    SCOPED_TRACE(s.Name);
    item->SetPropertyNumber(s.Name, 3);
    EXPECT_EQ(1, item->*s.Field);
    EXPECT_DOUBLE_EQ(1, item->GetPropertyNumber(s.Name));
    // Written straight to the field, because a set by name would store only 0 or 1. The getter
    // takes the 16 bits as signed, so 0xFFFF reads as -1.
    item->*s.Field = 0xFFFF;  // read back signed
    EXPECT_DOUBLE_EQ(-1, item->GetPropertyNumber(s.Name));
  }
  // Kept out of the loop because this switch lives in the item's State, which a pointer to a
  // member of TavloRTItem cannot reach.
  item->SetPropertyNumber("ForceToWindow", 3);
  EXPECT_EQ(1, item->State->ForceToWindow);
  EXPECT_DOUBLE_EQ(1, item->GetPropertyNumber("ForceToWindow"));
}

// A refused number set returns 0 just as a successful one does, so the message and the unchanged
// value are what tell them apart.
TEST_F(ItemPropsTest, ReadOnlyRowsShowTheMessageAndKeepTheirValue) {
  testsupport::MessageCapture messages;
  ASSERT_EQ(1, item->IsConnected);
  EXPECT_EQ(0, item->SetPropertyNumber("IsConnected", 0));
  EXPECT_EQ(1, item->IsConnected);
  // The message spells the name as the table does, 'Handle', not as the caller typed it.
  EXPECT_EQ(0, item->SetPropertyNumber("handle", 5));
  EXPECT_EQ(0, item->SetPropertyText("Server", "x", 0));
  EXPECT_EQ((std::vector<std::string>{"@Orvel: Unable to set read-only property 'IsConnected'",
                                      "@Orvel: Unable to set read-only property 'Handle'",
                                      "@Orvel: Unable to set read-only property 'Server'"}),
            messages.Messages());
  // The session's text buffer still holds the last message after it has been shown.
  EXPECT_STREQ("@Orvel: Unable to set read-only property 'Server'", session->TextBuffer);
  EXPECT_DOUBLE_EQ(item->NoteHandle, item->GetPropertyNumber("Handle"));
}

TEST_F(ItemPropsTest, TextRowsAndUnknownNamesReadAsZero) {
  EXPECT_DOUBLE_EQ(0, item->GetPropertyNumber("HighlightFont"));
  EXPECT_DOUBLE_EQ(0, item->GetPropertyNumber("Nothing"));
  EXPECT_DOUBLE_EQ(0, item->GetPropertyNumber(nullptr));
  // Serves as a witness that a number set on a text row or an unknown name does not land in
  // another field.
  const uint16_t before = item->DefaultTableWidth;
  EXPECT_EQ(0, item->SetPropertyNumber("HighlightFont", 3));
  EXPECT_EQ(0, item->SetPropertyNumber("Nothing", 3));
  EXPECT_EQ(before, item->DefaultTableWidth);
  EXPECT_STREQ("RED +BOLD", item->HighlightFont);
}

// Every property reads as the value the item holds: font texts, formulas, connection values, and the
// numbers as text; a buffer too small takes what fits.
TEST_F(ItemPropsTest, EveryPropertyReadsAsItsValue) {
  ASSERT_EQ(1, item->SetPropertyText("HighlightFont", "RED +BOLD", 0));
  ASSERT_EQ(1, item->SetPropertyText("WindowTitle", "\"Title\"", 0));
  ASSERT_EQ(1, item->SetPropertyText("ClientPreference", "Web", 0));
  char id[16];
  // The NoteID property reads as upper-case hex without leading zeros, so the expected text is
  // built the same way.
  std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(item->NoteID));
  struct Case {
    const char* Name;
    std::string Expected;
  } cases[] = {
      {"HighlightFont", "RED +BOLD"},
      {"URLFont", "BLUE +UNDERLINE"},
      {"WindowTitle", "\"Title\""},
      {"WebQueryOpen", ""},
      {"ClientPreference", "Web"},
      {"ContainerType", "Document"},
      {"FilePath", "itemprops/doc.nsf"},
      {"Server", ""},
      {"NoteID", id},
      {"ImportExportFile", "default.cd"},
      {"AutoSave", "0.000000"},
      {"AutoMergeText", "1.000000"},
      {"DefaultTableWidth", "6.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Filled beforehand so that the rows expecting an empty text prove that the getter wrote the
    // terminating zero.
    char buffer[64] = "junk";
    EXPECT_EQ(c.Expected.size(), item->GetPropertyText(c.Name, buffer, sizeof buffer));
    EXPECT_EQ(c.Expected, buffer);
  }
  // Makes sure the NoteID row above compared a real id and not "0" with "0".
  EXPECT_NE(0u, item->NoteID);
  // Room for three characters and the zero. The getter returns the 3 it copied, not the 9 of the
  // full text, so a caller cannot learn the needed size from the result.
  char small[4] = "abc";
  EXPECT_EQ(3, item->GetPropertyText("HighlightFont", small, sizeof small));
  EXPECT_STREQ("RED", small);
  // An unknown name still empties the buffer, so text from an earlier read does not linger.
  EXPECT_EQ(0, item->GetPropertyText("Nothing", small, sizeof small));
  EXPECT_STREQ("", small);
  EXPECT_EQ(0, item->GetPropertyText("AutoSave", nullptr, 0));
}

TEST_F(ItemPropsTest, FontTextsAreReplacedByTheirFirstBytes) {
  // The last argument is a byte count: 3 keeps "RED" of the longer text, while 0 stands for the
  // whole string.
  EXPECT_EQ(1, item->SetPropertyText("HighlightFont", "RED +ITALIC", 3));
  EXPECT_STREQ("RED", item->HighlightFont);
  struct Case {
    const char* Name;
    char* TavloRTItem::*Field;
  } cases[] = {
      {"ActionHotspotFont", &TavloRTItem::ActionHotspotFont}, {"HyperlinkFont", &TavloRTItem::HyperlinkFont},
      {"PermanentPenFont", &TavloRTItem::PermanentPenFont},   {"PopUpFont", &TavloRTItem::PopUpFont},
      {"urlfont", &TavloRTItem::URLFont},                     {"HighlightFont", &TavloRTItem::HighlightFont},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(1, item->SetPropertyText(c.Name, "Arial 12pt", 0));
    EXPECT_STREQ("Arial 12pt", item->*c.Field);
  }
  EXPECT_EQ(1, item->SetPropertyText("URLFont", "Green", 40));  // never past the terminating zero
  EXPECT_STREQ("Green", item->URLFont);
}

// The comparison ignores case but needs exactly three letters after the length is applied: "Webs"
// is not Web, yet "Website" with length 3 is. Web is stored as 0 and anything else, the empty text
// included, as 1.
TEST_F(ItemPropsTest, ClientPreferenceIsWebOnlyForThoseThreeLetters) {
  struct Case {
    const char* Value;
    uint16_t Length;
    uint32_t Preference;
  } cases[] = {{"web", 0, 0}, {"WEB", 0, 0}, {"Webs", 0, 1}, {"Website", 3, 0}, {"Notes", 0, 1}, {"", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    item->State->ClientPreference = 7;
    // The set writes both the item's state and this global, so both start from a value that
    // neither outcome gives.
    ClientPreferenceFlag = 7;
    EXPECT_EQ(1, item->SetPropertyText("ClientPreference", c.Value, c.Length));
    EXPECT_EQ(c.Preference, item->State->ClientPreference);
    EXPECT_EQ(c.Preference, ClientPreferenceFlag);
  }
  // The global outlives the fixture, so the value of the last case must not leak into other tests.
  ClientPreferenceFlag = 0;
}

// These properties are stored in the note as formula items whose names differ from the property
// names. The 7 returned by the read is the length of "Hello" with its quotes.
TEST_F(ItemPropsTest, FormulaRowsWriteFormulaItems) {
  struct Case {
    const char* Name;
    const char* Item;
  } cases[] = {{"WindowTitle", "$WindowTitle"},
               {"WebQueryOpen", "$WEBQueryOpen"},
               {"WebQuerySave", "$WEBQuerySave"},
               {"HTMLHeadContent", "$HTMLHeadTag"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(1, item->SetPropertyText(c.Name, "\"Hello\"", 0));
    char text[64];
    EXPECT_EQ(7, GetFormulaItem(item, c.Item, text, sizeof text));
    EXPECT_STREQ("\"Hello\"", text);
  }
  testsupport::MessageCapture messages;
  // An unfinished formula does not compile: the set returns 0, records the error number on the
  // item and shows one message.
  EXPECT_EQ(0, item->SetPropertyText("WindowTitle", "@If(", 0));
  EXPECT_EQ(kErrorFormulaCompile, item->ErrorNumber);
  EXPECT_EQ(1u, messages.Messages().size());
}

TEST_F(ItemPropsTest, OtherTextSets) {
  // The set reports 1 although the field keeps its default, so for this row a 1 does not mean the
  // value changed.
  EXPECT_EQ(1, item->SetPropertyText("ImportExportFile", "other.cd", 0));
  EXPECT_STREQ("default.cd", item->ImportExportFile);
  const uint16_t autoSave = item->AutoSave;
  // A number row refuses a text value and keeps what it had.
  EXPECT_EQ(0, item->SetPropertyText("AutoSave", "1", 0));
  EXPECT_EQ(autoSave, item->AutoSave);
  EXPECT_EQ(0, item->SetPropertyText("Unknown", "1", 0));
  // Without a value the name is an option string: accepted when it holds '=', applied to nothing.
  EXPECT_EQ(1, item->SetPropertyText("AutoSave=1 HighlightFont=Blue", nullptr, 0));
  EXPECT_EQ(autoSave, item->AutoSave);
  EXPECT_STREQ("RED +BOLD", item->HighlightFont);
  // With neither a value nor an '=' in the name there is nothing to accept, so the result is 0.
  EXPECT_EQ(0, item->SetPropertyText("AutoSave", nullptr, 0));
}

// ---------------------------------------------------------------------------------------------
// Style mappings

TEST_F(ItemPropsTest, InternalMappingsAreCutAndAppended) {
  // Both texts are longer than a mapping keeps: the opening one is cut from 200 to 127 characters
  // and the closing one from 40 to 31.
  const std::string open(200, 'o');
  const std::string close(40, 'c');
  item->CreateInternalStyleMapping(open.c_str(), close.c_str(), 0x0A000101);
  item->CreateInternalStyleMapping("<b>", "</b>", 0x0A000101);
  // A null closing text is stored as an empty one.
  item->CreateInternalStyleMapping("<i>", nullptr, 0x0C000001);

  const _StyleMapping_Info* first = item->GetStyleMappingByFontID(0x0A000101, 1);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(open.substr(0, 127), first->OpenText);
  EXPECT_EQ(close.substr(0, 31), first->CloseText);
  EXPECT_EQ(kStyleMappingInternal, first->Flags);
  ASSERT_NE(nullptr, first->Next);
  EXPECT_STREQ("<b>", first->Next->OpenText);  // the older mapping is the one found

  const _StyleMapping_Info* italic = item->GetStyleMappingByFontID(0x0C000001, 1);
  ASSERT_NE(nullptr, italic);
  EXPECT_STREQ("<i>", italic->OpenText);
  EXPECT_STREQ("", italic->CloseText);
  EXPECT_EQ(nullptr, italic->Next);  // appended at the end

  EXPECT_EQ(nullptr, item->GetStyleMappingByFontID(0x0A000101, 0));  // list 0 holds none
  EXPECT_EQ(nullptr, item->GetStyleMappingByFontID(0x01, 1));

  // Clearing leaves the list head null. The pointers first and italic led into this list, so do
  // not use them past this point.
  item->ClearStyleMappings(1);
  EXPECT_EQ(nullptr, item->State->StyleMappingList1);
  EXPECT_EQ(nullptr, item->GetStyleMappingByFontID(0x0A000101, 1));
}

// Both mappings carry font id 5 and the one without flags comes first, so the search has to step
// over it; a match on the id alone would return the wrong one.
TEST_F(ItemPropsTest, OnlyMarkedMappingsAreFound) {
  auto* unmarked = new _StyleMapping_Info{};
  unmarked->FontID = 5;
  auto* byCaller = new _StyleMapping_Info{};
  byCaller->FontID = 5;
  byCaller->Flags = kStyleMappingByCaller;
  unmarked->Next = byCaller;
  item->State->StyleMappingList0 = unmarked;  // the item owns and frees them
  EXPECT_EQ(byCaller, item->GetStyleMappingByFontID(5, 0));
  EXPECT_EQ(nullptr, item->GetStyleMappingByFontID(5, 1));
}

}  // namespace

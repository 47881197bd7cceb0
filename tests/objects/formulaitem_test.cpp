/*
 * Exercises formula items, the header and footer writer and the item checksum against a note in a
 * scratch database. The fixture builds a note with rich text and plain text, opens it and connects
 * one rich-text item to it. The calls under test work through that item, while stored results are
 * read straight from the note, so what was written is checked apart from what the calls report.
 * Faults injected into the platform layer drive the failure paths, and the last test goes through
 * the item's own methods instead of the free functions.
 */
#include "objects/formulaitem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/rtitem.h"
#include "store/session.h"
#include "platform/faults.h"
#include "platform/formula.h"
#include "platform/notesdb.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kTitle = "$WindowTitle";

class FormulaItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("formulaitem/test.nsf");
    // The two "Body" calls make two instances of one name, not one longer item. Both words have
    // five letters, so both values take 16 bytes, and the checksum test depends on that total.
    const plat::NoteId id = db->AddDocument([](plat::NoteHandle n) {
      testsupport::AddRichText(n, "Body", testsupport::TextRecord("Hello"));
      testsupport::AddRichText(n, "Body", testsupport::TextRecord("again"));
      testsupport::AddText(n, "Subject", "Hi");
    });
    note = db->Open(id);
    ASSERT_NE(note, 0u);
    item = std::make_unique<TavloRTItem>(session.get());
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), kRTOk);
    ASSERT_EQ(item->IsConnected, 1);
  }
  void TearDown() override {
    // Undoes SetUp from the inside out: the item was built on the session and connected to the
    // note, and the note was opened from the database, so each goes before what it rests on.
    item.reset();
    plat::NoteClose(note);
    session.reset();
    db.reset();
    testsupport::ResetPlatform();
  }

  std::string Get(const char* name, size_t capacity = 1024, uint16_t* length = nullptr) {
    // The filler leaves no zero byte in the buffer, so the length check below holds for an empty
    // result only if the call wrote a terminator itself. The capacity must therefore be at least
    // 1.
    std::vector<char> buf(capacity, 'z');
    const uint16_t n = GetFormulaItem(item.get(), name, buf.data(), buf.size());
    if (length != nullptr) *length = n;
    EXPECT_EQ(std::strlen(buf.data()), n);
    return buf.data();
  }
  // Every item of the name: data type, flags and value.
  struct Stored {
    uint16_t DataType;
    uint16_t Flags;
    Bytes Value;
  };
  // Walks the note's items of one name and copies their bytes out while the value is locked, so a
  // result taken before a later write can still be compared after it. A value starts with its
  // data-type word.
  std::vector<Stored> Items(const char* name) const {
    std::vector<Stored> out;
    plat::ItemInfo info{};
    plat::Status st = plat::ItemInfoFirst(note, name, &info);
    while (st == plat::kOK) {
      const uint8_t* p = plat::LockValue(info.Value);
      out.push_back({info.DataType, info.Flags, Bytes(p, p + info.ValueLength)});
      plat::UnlockValue(info.Value);
      st = plat::ItemInfoNext(note, info.Item, name, &info);
    }
    return out;
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  std::unique_ptr<TavloRTItem> item;
  plat::NoteHandle note = 0;
};

// ----- formula items -----------------------------------------------------------------------------

TEST_F(FormulaItemTest, FormulaItemsRoundTrip) {
  // The text read back is the compiler's normal form, not the source: blanks appear around
  // operators and "@if" becomes "@If". The third source is already in that form and comes back
  // unchanged.
  const struct {
    const char* Source;
    const char* Text;
  } cases[] = {
      {"@if(x=1;\"a\";\"b\")", "@If(x = 1; \"a\"; \"b\")"},
      {"1+x", "1 + x"},
      {"Subject + \" - \" + @Text(@Now)", "Subject + \" - \" + @Text(@Now)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source);
    EXPECT_EQ(SetFormulaItem(item.get(), kTitle, c.Source, static_cast<uint16_t>(std::strlen(c.Source))), kRTOk);
    uint16_t length = 0;
    EXPECT_EQ(Get(kTitle, 1024, &length), c.Text);
    EXPECT_EQ(length, std::strlen(c.Text));
    const auto stored = Items(kTitle);
    // All cases write the same name, so a count of one from the second case on also shows that
    // setting replaces.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].DataType, plat::kTypeFormula);
    EXPECT_EQ(stored[0].Flags, 0);
    EXPECT_EQ(stored[0].Value.size() % 2, 0u);
  }
}

TEST_F(FormulaItemTest, StoredValueIsTheCompiledFormulaPaddedToEven) {
  // "1 + x" compiles to 6 + 5 bytes, stored with one zero byte more.
  EXPECT_EQ(SetFormulaItem(item.get(), kTitle, "1+x", 3), kRTOk);
  const auto stored = Items(kTitle);
  ASSERT_EQ(stored.size(), 1u);
  // Two bytes of data type come first: 2 + 6 + 5 + 1 = 14. The text is the normalized "1 + x", not
  // the three characters passed in.
  EXPECT_EQ(stored[0].Value, (Bytes{0x00, 0x06, 0x54, 0x46, 0x01, 0x00, 0x05, 0x00, '1', ' ', '+', ' ', 'x', 0x00}));
}

TEST_F(FormulaItemTest, OnlyTheGivenLengthIsCompiled) {
  // Five characters cover "abc" with its quotes; the rest of the string must not reach the
  // compiler.
  EXPECT_EQ(SetFormulaItem(item.get(), kTitle, "\"abc\" + Subject", 5), kRTOk);
  EXPECT_EQ(Get(kTitle), "\"abc\"");
}

TEST_F(FormulaItemTest, ASyntaxErrorKeepsTheOldItem) {
  ASSERT_EQ(SetFormulaItem(item.get(), kTitle, "\"old\"", 5), kRTOk);
  const auto before = Items(kTitle);
  testsupport::MessageCapture messages;
  // The status says only that the item's ErrorNumber holds the reason, hence the check that
  // follows.
  EXPECT_EQ(SetFormulaItem(item.get(), kTitle, "\"new\" +", 7), kRTErrorNumberSet);
  EXPECT_EQ(item->ErrorNumber, kErrorFormulaCompile);
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_EQ(messages.Messages()[0], "Orvel: Formula error: the formula ends too early");
  EXPECT_EQ(messages.Codes()[0], 6);
  const auto after = Items(kTitle);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].Value, before[0].Value);
  EXPECT_EQ(Get(kTitle), "\"old\"");
}

TEST_F(FormulaItemTest, LengthZeroDeletesEveryItemOfTheName) {
  EXPECT_EQ(SetFormulaItem(item.get(), kTitle, "", 0), kRTOk);  // none there: still 0
  ASSERT_EQ(testsupport::AddText(note, kTitle, "a"), plat::kOK);
  // Stands between the two title items, so the deletion has to get past an item of another name
  // and leave it alone.
  ASSERT_EQ(SetFormulaItem(item.get(), "$Other", "1", 1), kRTOk);
  ASSERT_EQ(testsupport::AddText(note, kTitle, "b"), plat::kOK);
  EXPECT_EQ(SetFormulaItem(item.get(), kTitle, "ignored", 0), kRTOk);
  EXPECT_TRUE(Items(kTitle).empty());
  EXPECT_EQ(Items("$Other").size(), 1u);
}

TEST_F(FormulaItemTest, SettingReplacesEveryItemOfTheName) {
  ASSERT_EQ(testsupport::AddText(note, kTitle, "a"), plat::kOK);
  ASSERT_EQ(testsupport::AddText(note, kTitle, "b"), plat::kOK);
  EXPECT_EQ(SetFormulaItem(item.get(), kTitle, "1", 1), kRTOk);
  EXPECT_EQ(Items(kTitle).size(), 1u);
  // The platform's own error must come back unchanged, not turned into a general failure.
  plat::FailNth(plat::FaultPoint::ItemAppend, 1);
  EXPECT_EQ(SetFormulaItem(item.get(), kTitle, "2", 1), plat::kErrInjected);
}

TEST_F(FormulaItemTest, GetFormulaItemGivesNothingForOtherItems) {
  ASSERT_EQ(testsupport::AddRaw(note, "$Damaged", plat::kTypeFormula, {0x54, 0x46, 0x07, 0x00, 0x00, 0x00}), plat::kOK);
  // Differs from "$Damaged" in its third byte alone and carries no formula text, so it also reads
  // as empty.
  ASSERT_EQ(testsupport::AddRaw(note, "$Empty", plat::kTypeFormula, {0x54, 0x46, 0x01, 0x00, 0x00, 0x00}), plat::kOK);
  for (const char* name : {"Subject", "Missing", "Body", "$Damaged", "$Empty"}) {
    SCOPED_TRACE(name);
    uint16_t length = 99;
    EXPECT_EQ(Get(name, 64, &length), "");
    EXPECT_EQ(length, 0);
  }
  TavloRTItem loose(session.get());
  char buf[8] = "zzzzzzz";
  EXPECT_EQ(GetFormulaItem(&loose, kTitle, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(FormulaItemTest, GetFormulaItemKeepsToTheCapacity) {
  ASSERT_EQ(SetFormulaItem(item.get(), kTitle, "\"abcdef\"", 8), kRTOk);
  uint16_t length = 99;
  // A result that does not fit is given up whole, never cut: the caller gets an empty string and
  // length 0.
  EXPECT_EQ(Get(kTitle, 8, &length), "");  // 8 characters need 9 bytes
  EXPECT_EQ(length, 0);
  EXPECT_EQ(Get(kTitle, 9, &length), "\"abcdef\"");
  EXPECT_EQ(length, 8);
  // Called directly because Get reads its buffer afterwards, and here there is no room even for a
  // terminator.
  EXPECT_EQ(GetFormulaItem(item.get(), kTitle, nullptr, 0), 0);
}

// ----- header and footer -------------------------------------------------------------------------

Bytes HeaderValue(const char* text, uint32_t fontID, std::string_view fontName) {
  const size_t textLength = std::strlen(text);
  // The 43 fixed bytes are 5 up to the font name, 32 for the name, 4 for the font ID and 2 for the
  // text length; the text and its zero follow.
  const size_t recordLength = 43 + textLength + 1;
  Bytes v = {0x01, 0x00, 0x8E, 0xFF, static_cast<uint8_t>(recordLength), static_cast<uint8_t>(recordLength >> 8), 0x20};
  Bytes name(32, 0);
  std::copy(fontName.begin(), fontName.end(), name.begin());
  v.insert(v.end(), name.begin(), name.end());
  // Low byte first: 0x0A000104 becomes 04 01 00 0A.
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(fontID >> (8 * i)));
  // The count includes the terminator, and its high byte is fixed at 0, so this helper suits texts
  // of up to 254 characters.
  v.insert(v.end(), {static_cast<uint8_t>(textLength + 1), 0});
  v.insert(v.end(), text, text + textLength);
  v.push_back(0);
  // The pad byte is not counted in the length word: "Pages" gives 43 + 6 = 49 there, yet 50 bytes
  // are stored.
  if (recordLength % 2 != 0) v.push_back(0);
  return v;
}

TEST_F(FormulaItemTest, ResetHeaderFooterWritesOneHeaderRecord) {
  ASSERT_EQ(testsupport::AddText(note, "$Header", "old"), plat::kOK);
  ASSERT_EQ(testsupport::AddText(note, "$Header", "older"), plat::kOK);
  EXPECT_EQ(ResetHeaderFooter(item.get(), 1, "Page", 0x0A000104, "Helvetica"), kRTOk);
  const auto header = Items("$Header");
  ASSERT_EQ(header.size(), 1u);
  EXPECT_EQ(header[0].DataType, plat::kTypeRichText);
  // Length word 43 + 5 = 48; the value is that, already even, behind the data-type word.
  EXPECT_EQ(header[0].Value, HeaderValue("Page", 0x0A000104, "Helvetica"));
  EXPECT_EQ(header[0].Value.size(), 2u + 48u);

  // A 40-character font name is cut to 31, which keeps a zero at the end of the 32-byte field.
  EXPECT_EQ(ResetHeaderFooter(item.get(), 0, "Pages", 7, std::string(40, 'F').c_str()), kRTOk);
  const auto footer = Items("$Footer");
  ASSERT_EQ(footer.size(), 1u);
  EXPECT_EQ(footer[0].Value, HeaderValue("Pages", 7, std::string(31, 'F')));  // 49 rounded up to 50
  EXPECT_EQ(Items("$Header").size(), 1u);
}

TEST_F(FormulaItemTest, ResetHeaderFooterWithoutAPoolBlock) {
  // Both fault points are armed so that neither kind of allocation can supply the block.
  plat::FailNth(plat::FaultPoint::RecordAllocate, 1);
  plat::FailNth(plat::FaultPoint::PoolMemAllocate, 1);
  testsupport::MessageCapture messages;
  testsupport::LogCapture log;
  EXPECT_EQ(ResetHeaderFooter(item.get(), 1, "Page", 0, "Arial"), kRTNoMemory);
  EXPECT_TRUE(Items("$Header").empty());
}

// ----- checksum ----------------------------------------------------------------------------------

TEST_F(FormulaItemTest, CalculateRTItemCRC) {
  // Two instances of 16 bytes: the data-type word and a 14-byte text record.
  char buf[32];
  EXPECT_EQ(CalculateRTItemCRC(item.get(), buf, sizeof buf, 3, 0), kRTOk);
  EXPECT_STREQ(buf, "032");

  TavloRTItem loose(session.get());
  std::strcpy(buf, "zz");
  EXPECT_EQ(CalculateRTItemCRC(&loose, buf, sizeof buf, 3, 2), kRTOk);
  EXPECT_STREQ(buf, "");

  TavloRTItem text(session.get());
  ASSERT_EQ(text.ConnectBackend(note, "Subject", 0), kRTOk);
  // Connecting to a plain text item succeeds but leaves the item unconnected, and the checksum
  // then gives an empty string with an OK status.
  ASSERT_EQ(text.IsConnected, 0);
  std::strcpy(buf, "zz");
  EXPECT_EQ(CalculateRTItemCRC(&text, buf, sizeof buf, 3, 2), kRTOk);
  EXPECT_STREQ(buf, "");
  CleanupArgBuffer(item.get(), 1);
}

// ----- through the exported class ---------------------------------------------------------------

// The library exports the item class alone: its methods are the way callers reach this work.
TEST_F(FormulaItemTest, TheItemsMethodsReachTheWork) {
  ASSERT_EQ(item->SetFormulaItem(kTitle, "\"Minutes\"", 9), kRTOk);
  char text[64];
  EXPECT_EQ(item->GetFormulaItem(kTitle, text, sizeof text), 9);
  EXPECT_STREQ(text, "\"Minutes\"");
  EXPECT_EQ(item->ResetHeaderFooter(0, "Page", 7, "Arial"), kRTOk);
  EXPECT_EQ(Items("$Footer").size(), 1u);
  char digits[8];
  // Still 32, although a title and a footer were added: the sum covers the connected "Body"
  // instances, not the whole note.
  EXPECT_EQ(item->CalculateRTItemCRC(digits, sizeof digits, 3, 0), kRTOk);
  EXPECT_STREQ(digits, "032");
  item->CleanupArgBuffer(1);
}

}  // namespace

// Paragraph definitions shared as an import hands its records to the item, read back from the saved
// item: equal definitions outside tables are written once and their paragraphs name that one, but a
// paragraph never takes the definition the paragraph before it uses, and nothing in a table is
// shared; past the last definition id the definitions are shared as below it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "htmlimport/htmlimport.h"
#include "htmlparser/htmlparser.h"
#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

// One record of the saved item.
struct ItemRecord {
  uint16_t Signature = 0;
  std::string Bytes;
  uint16_t Word(size_t at) const {
    return Bytes.size() >= at + 2 ? plat::GetU16(reinterpret_cast<const uint8_t*>(Bytes.data()) + at) : 0;
  }
  std::string RunText() const { return Bytes.size() > 8 ? Bytes.substr(8) : std::string(); }
};

class DefinitionSharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    ReleaseHTMLParserTables();
    ParserOptions = HTMLParserOptions_Info{};
    session_ = std::make_unique<LSXLsiSession>();
    db_ = std::make_unique<testsupport::NotesDb>("htmlimport/pabsharing.nsf");
  }
  void TearDown() override {
    session_.reset();
    if (note_ != 0) plat::NoteClose(note_);
    db_.reset();
    ReleaseHTMLParserTables();
    ParserOptions = HTMLParserOptions_Info{};
    testsupport::ResetPlatform();
  }

  // Appends the page to a Body that holds the records, saves it and reads its records back.
  void Import(const std::string& html, const testsupport::Records& body) {
    const plat::NoteId id =
        db_->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, "Body", body); });
    if (note_ != 0) plat::NoteClose(note_);
    note_ = db_->Open(id);
    auto* item = new TavloRTItem(session_.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note_, "Body", 0));
    ASSERT_EQ(kRTOk, item->DefaultChunk->AppendHTML("IN", html.c_str(), ""));
    ASSERT_EQ(kRTOk, item->Save());
    records_.clear();
    for (const std::vector<uint8_t>& value : testsupport::InstanceValues(note_, "Body")) {
      size_t at = 2;  // the data-type word
      while (at + 2 <= value.size()) {
        const uint16_t signature = plat::GetU16(value.data() + at);
        const uint8_t high = static_cast<uint8_t>(signature >> 8);
        size_t length = high;
        if (high == 0xFF && at + 4 <= value.size()) length = plat::GetU16(value.data() + at + 2);
        if (high == 0 && at + 6 <= value.size()) length = plat::GetU32(value.data() + at + 2);
        ASSERT_GE(length, 2u);
        ASSERT_LE(at + length, value.size());
        ItemRecord record;
        record.Signature = (high == 0xFF || high == 0) ? signature : static_cast<uint16_t>(signature & 0xFF);
        record.Bytes.assign(reinterpret_cast<const char*>(value.data() + at), length);
        records_.push_back(record);
        at += length + (length & 1);
      }
    }
  }
  void Import(const std::string& html) {
    testsupport::Records body;
    body.PabDef(1).PabRef(1).Text("Seed");
    Import(html, body);
  }

  static bool IsDefinition(const ItemRecord& r) { return r.Signature == kSigPABDefinition; }
  static bool IsReference(const ItemRecord& r) { return (r.Signature & 0xFF) == (kSigPABReference & 0xFF); }
  static bool IsRun(const ItemRecord& r) { return r.Signature == kSigTextRun; }

  // The id the paragraph of the text names, and the definition it uses (the nearest of that id
  // before its reference), its id left out; every reference must have one.
  struct Use {
    uint16_t ID = 0;
    std::string Look;
  };
  std::map<std::string, Use> Uses() const {
    std::map<std::string, Use> uses;
    std::map<uint16_t, std::string> inForce;
    uint16_t reference = 0;
    for (const ItemRecord& r : records_) {
      if (IsDefinition(r)) {
        std::string look = r.Bytes;
        look[kPABDefinitionIDAt] = look[kPABDefinitionIDAt + 1] = '\0';
        inForce[r.Word(kPABDefinitionIDAt)] = look;
      } else if (IsReference(r)) {
        reference = r.Word(kPABReferenceIDAt);
        EXPECT_EQ(1u, inForce.count(reference)) << "a reference to " << reference << " before any definition of it";
      } else if (IsRun(r) && !r.RunText().empty() && r.RunText()[0] != '\0') {
        uses[r.RunText()] = {reference, inForce[reference]};
      }
    }
    return uses;
  }
  size_t Definitions() const {
    size_t n = 0;
    for (const ItemRecord& r : records_) n += IsDefinition(r) ? 1 : 0;
    return n;
  }

  std::unique_ptr<LSXLsiSession> session_;
  std::unique_ptr<testsupport::NotesDb> db_;
  plat::NoteHandle note_ = 0;
  std::vector<ItemRecord> records_;
};

// The rule, shape by shape: paragraphs whose definitions are equal name one id (the look was written
// once), unless the one is the paragraph right before the other or an item of a list the paragraph
// before stands in, or they stand in a table.
TEST_F(DefinitionSharingTest, EqualDefinitionsOutsideTablesAreSharedButNeverThePreviousParagraphs) {
  struct Case {
    const char* Html;
    const char* First;   // two paragraphs with equal definitions...
    const char* Second;
    bool OneID;          // ...that name one id
  };
  const Case cases[] = {
      // Two lists alike with a paragraph between them: one definition for both.
      {"<ul><li>a</li></ul><div>x</div><ul><li>b</li></ul>", "a", "b", true},
      // Two lists side by side: two definitions, two lists each numbered from one.
      {"<ol><li>a</li></ol><ol><li>b</li></ol>", "a", "b", false},
      // ...also when the first list's last item shows a mark of its own (it stands in that list, on
      // a definition of its own): the list beside it is not the one before that item.
      {"<ul><li>a</li><li type=i>i</li></ul><ul><li>b</li></ul>", "a", "b", false},
      {"<ul><li>a</li><li type=i>i</li><li style='list-style-type:none'>n</li></ul><ul><li>b</li></ul>", "a", "b",
       false},
      // ...and when a list nested in the first one's last item ends with it, at the page's margin or
      // in an item that began with the first list.
      {"<ol><li>a<ol><li>x</li></ol></li></ol><ol><li>b</li></ol>", "a", "b", false},
      {"<ul><li><ul><li>a<ul><li>x</li></ul></li></ul><ul><li>b</li></ul></li></ul>", "a", "b", false},
      {"<ul><li style='list-style-type:none'>a<ul><li>x</li></ul></li></ul><ul><li>b</li></ul>", "a", "b", false},
      // (Text after the nested list goes on in that item.)
      {"<ol><li>a<ol><li>x</li></ol><p>more</p></li></ol><ol><li>b</li></ol>", "a", "b", false},
      // An item of a mark of its own between two lists alike leaves them one id all the same.
      {"<ul><li>a</li></ul><div>x</div><ul><li type=i>i</li><li>b</li></ul>", "a", "b", true},
      // Paragraphs alike: each takes another id than the one before it, the one before that again.
      {"<p>a</p><p>b</p><p>c</p>", "a", "b", false},
      {"<p>a</p><p>b</p><p>c</p>", "a", "c", true},
      {"<p>a</p><p>b</p><p>c</p><p>d</p>", "b", "d", true},
      // In a table nothing is shared: the appender fits each definition to its cell.
      {"<table><tr><td><ul><li>a</li></ul></td></tr><tr><td><p>x</p></td></tr><tr><td><ul><li>b</li></ul></td></tr>"
       "</table>",
       "a", "b", false},
      {"<table><tr><td><p>a</p></td></tr><tr><td><p>x</p></td></tr><tr><td><p>b</p></td></tr></table>", "a", "b",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Html) + " " + c.First + " " + c.Second);
    // Paragraphs of their own before and after: the first block continues the item's paragraph, and
    // the walk goes on with the last one's definition after the import.
    Import(std::string("<div>start</div>") + c.Html + "<div>end</div>");
    const std::map<std::string, Use> uses = Uses();
    ASSERT_EQ(1u, uses.count(c.First));
    ASSERT_EQ(1u, uses.count(c.Second));
    const Use& first = uses.at(c.First);
    const Use& second = uses.at(c.Second);
    EXPECT_EQ(first.Look, second.Look);
    if (c.OneID) {
      EXPECT_EQ(first.ID, second.ID);
    } else {
      EXPECT_NE(first.ID, second.ID);
    }
  }
}

// Once the import has given out the last id (65,535), every later definition has it; they are shared
// as below it: 3,000 paragraphs alike after a definition numbered 65,000 leave a handful of
// definitions in the item, not one per paragraph past the last id, and each paragraph still has the
// look of the first.
TEST_F(DefinitionSharingTest, PastTheLastIDDefinitionsAreSharedAsBelowIt) {
  struct Case {
    const char* Name;
    std::string Each;       // one paragraph (or list) of the page, %N its number
    size_t MostDefinitions;
  };
  const Case cases[] = {
      {"paragraphs", "<p>w%N</p>", 6},
      {"paragraphs and lists", "<p>w%N</p><ul><li>i%N</li></ul>", 8},
      // A look the page has only past the last id: written once, then in force.
      {"paragraphs of a later look", "%L<p style=\"margin-left:2in\">w%N</p>", 8},
  };
  constexpr int kCount = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string html;
    for (int i = 0; i < kCount; ++i) {
      std::string each = c.Each;
      for (size_t at = each.find("%N"); at != std::string::npos; at = each.find("%N"))
        each.replace(at, 2, std::to_string(i));
      // The ids run out after 535 definitions: a look first given to the paragraphs past that.
      if (each.compare(0, 2, "%L") == 0) each = i < 600 ? "<p>x" + std::to_string(i) + "</p>" : each.substr(2);
      html += each;
    }
    testsupport::Records body;
    body.PabDef(65000).PabRef(65000).Text("Seed");
    Import(html, body);
    const std::map<std::string, Use> uses = Uses();
    EXPECT_LE(Definitions(), c.MostDefinitions);
    bool lastIDUsed = false;
    for (int i = 0; i < kCount; ++i) {
      const int first = c.Each.compare(0, 2, "%L") == 0 ? 600 : 0;
      if (i < first) continue;
      for (const char* mark : {"w", "i"}) {
        const std::string text = mark + std::to_string(i);
        if (c.Each.find(std::string(mark) + "%N") == std::string::npos) continue;
        ASSERT_EQ(1u, uses.count(text)) << text;
        EXPECT_EQ(uses.at(std::string(mark) + std::to_string(first)).Look, uses.at(text).Look) << text;
        lastIDUsed |= uses.at(text).ID == 0xFFFF;
      }
    }
    // The import did run out of ids: the last paragraphs name the last one.
    EXPECT_TRUE(lastIDUsed);
    if (c.Each.find("<ul>") != std::string::npos) {
      // A list after a paragraph is a list of its own, past the last id too.
      for (int i = kCount - 3; i < kCount; ++i) {
        EXPECT_NE(uses.at("w" + std::to_string(i)).Look, uses.at("i" + std::to_string(i)).Look);
      }
    }
  }
}

}  // namespace

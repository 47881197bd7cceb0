// Chunk calls on small bodies that each show one rule of what a call may touch: keyword and wiki
// matching on a Text chunk named by its text, a change that leaves the runs outside its selection as
// they were, an element's own ID against the IDs of what it holds, and the paragraph around a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_fixture.h"
#include "engine/alterrichtext.h"
#include "platform/formula.h"
#include "platform/views.h"
#include "store/rtchunk.h"

namespace {

using edittest::EditTest;
using edittest::Rec;
using testsupport::Records;

constexpr const char* kKeywords = "edit/casekeywords.nsf";

class ChunkCasesTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    keywords = std::make_unique<testsupport::NotesDb>(kKeywords, "Keywords");
    keywords->AddDesignNote("Terms", plat::kNoteClassView, "", [&](plat::NoteHandle n) {
      testsupport::AddText(n, plat::kViewSortColumnItem, "Subject");
    });
  }
  void TearDown() override {
    keywords.reset();
    EditTest::TearDown();
  }
  void AddTerm(std::string_view subject) {
    keywords->AddDocument([&](plat::NoteHandle n) {
      testsupport::AddText(n, "Subject", subject);
      testsupport::AddText(n, "Form", "Term");
    });
  }
  std::unique_ptr<TavloRTChunk> Define(const char* definition) {
    return std::unique_ptr<TavloRTChunk>(item->DefineChunk(definition));
  }

  std::unique_ptr<testsupport::NotesDb> keywords;
};

// Two keywords in one run found by the run's text: both are matched in the pass that finds the first,
// since the next pass looks for a run of that text no more (a found fault: only "cat" was linked).
TEST_F(ChunkCasesTest, EveryKeywordOfATextChunkIsMatched) {
  struct Case {
    const char* Definition;
    const char* Linked;
  };
  const Case cases[] = {{"Text 'catalog cat' 1", "see [catalog] [cat] here"},
                        {"Text *", "see [catalog] [cat] here"},
                        {"Everything", "see [catalog] [cat] here"}};
  AddTerm("cat");
  AddTerm("catalog");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    Open(Records().Text("see ").Text("catalog cat").Text(" here"));
    auto chunk = Define(c.Definition);
    ASSERT_EQ(kRTOk, chunk->LinkMatching("", kKeywords, "Terms", "Subject", "", "", kActionLinkMatching));
    EXPECT_EQ(c.Linked, Linked(Now())) << Show(Now());
  }
  Open(Records().Text("see ").Text("catalog cat").Text(" here"));
  auto chunk = Define("Text 'catalog cat' 1");
  const std::string before = AllBytes(Now());
  ASSERT_EQ(kRTOk, chunk->KeywordMatching("", kKeywords, "Terms", "Subject", "", ""));
  EXPECT_EQ("catalog,cat", std::string(session->TextBuffer, session->TextLength));
  EXPECT_EQ(before, AllBytes(Now()));
}

// LinkMatching answers 0 once its passes ran, as its contract says, also where the chunk selects
// nothing: that the chunk found nothing is its Status (546), and the body stays as it was. A chunk
// that selects text holding no keyword answers 0 with Status 0.
TEST_F(ChunkCasesTest, LinkMatchingThatFindsNothingSaysSoInItsStatus) {
  AddTerm("cat");
  Open(Records().Text("no such word").Par().Text("here"));
  const std::string before = AllBytes(Now());
  auto none = Define("Paragraph 9");
  EXPECT_EQ(kRTOk, none->LinkMatching("", kKeywords, "Terms", "Subject", "", "", kActionLinkMatching));
  EXPECT_EQ(kRTNotFound, none->Status);
  EXPECT_EQ(before, AllBytes(Now()));
  auto all = Define("Everything");
  EXPECT_EQ(kRTOk, all->LinkMatching("", kKeywords, "Terms", "Subject", "", "", kActionLinkMatching));
  EXPECT_EQ(kRTOk, all->Status);
  EXPECT_EQ(before, AllBytes(Now()));
}

// Wiki names in a Text chunk's run are linked as they are in the body's: the chunk takes the run
// whole, and a run that holds no name stays one record (a found fault: none was linked, and the run
// was cut into five records).
TEST_F(ChunkCasesTest, WikiNamesOfATextChunkAreLinked) {
  struct Case {
    const char* Definition;
    const char* Linked;
  };
  const Case cases[] = {{"Everything", "see [Page] and [New Page] now"},
                        {"Text 1", "see [Page] and [New Page] now"},
                        {"Text 'see ((Page)) and ((New Page)) now' 1", "see [Page] and [New Page] now"},
                        {"Text *", "see [Page] and [New Page] now"}};
  AddTerm("Page");
  // The run's own look: plain, and underlined in red, which the names' plain formatting cuts the run
  // into five records for before the names are linked.
  const testsupport::FontId looks[] = {{}, {1, 0x04, 2, 10}};
  for (const testsupport::FontId& look : looks)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Definition);
      SCOPED_TRACE(static_cast<int>(look.Attributes));
      Open(Records().Text("see ((Page)) and ((New Page)) now", look).Par().Text("plain words"));
      auto chunk = Define(c.Definition);
      ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
      const std::vector<Rec> now = Now();
      EXPECT_EQ(std::string(c.Linked) + "plain words", Linked(now)) << Show(now);
    }
  // The run before the chosen one in the same look: the formatting's first piece is not joined to it,
  // and no name of it is linked.
  for (const char* definition : {"Text 2", "Paragraph 1; Text 2"}) {
    SCOPED_TRACE(definition);
    Open(Records().Text("first ((Page)) ", looks[1]).Text("see ((Page)) now", looks[1]).Par().Text("((Page))"));
    auto chunk = Define(definition);
    ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
    const std::vector<Rec> now = Now();
    EXPECT_EQ("first ((Page)) see [Page] now((Page))", Linked(now)) << Show(now);
  }
  Open(Records().Text("no names here").Par().Text("plain words"));
  const std::string before = AllBytes(Now());
  auto chunk = Define("Text 1");
  ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
  EXPECT_EQ(before, AllBytes(Now())) << Show(Now());
}

}  // namespace

// Keyword and wiki matching, end to end: a note's Body as the editor writes it, a keyword database
// with a view "Terms" (first sorted column Subject), and the chunk methods LinkMatching (with its
// modes) and WikiMatching; the checks read the records the item holds afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "engine/designcollection.h"
#include "platform/formula.h"
#include "platform/views.h"
#include "store/appender.h"
#include "store/altercontext.h"
#include "store/rtchunk.h"

namespace {

using edittest::EditTest;
using edittest::Rec;
using testsupport::Records;

constexpr const char* kKeywords = "edit/keywords.nsf";

// A view note: title, flags and the view's definition items.
plat::NoteId AddView(testsupport::NotesDb& db, std::string_view name, std::string_view sortColumn,
                     std::string_view formula = {}, bool categorized = false) {
  return db.AddDesignNote(name, plat::kNoteClassView, "", [&](plat::NoteHandle n) {
    if (!sortColumn.empty()) testsupport::AddText(n, plat::kViewSortColumnItem, sortColumn);
    if (categorized) testsupport::AddText(n, plat::kViewCategorizedItem, "1");
    if (!formula.empty()) {
      plat::MemHandle compiled = 0;
      uint16_t length = 0;
      ASSERT_EQ(plat::kOK, plat::FormulaCompile(formula.data(), formula.size(), &compiled, &length));
      const auto* bytes = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, compiled));
      testsupport::AddRaw(n, plat::kViewFormulaItem, plat::kTypeFormula, std::vector<uint8_t>(bytes, bytes + length));
      plat::MemUnlock(plat::MemFamily::Block, compiled);
      plat::MemFree(plat::MemFamily::Block, compiled);
    }
  });
}

class MatchingTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    keywords = std::make_unique<testsupport::NotesDb>(kKeywords, "Keywords");
    AddView(*keywords, "Terms", "Subject");
  }
  void TearDown() override {
    keywords.reset();
    EditTest::TearDown();
  }
  plat::NoteId AddTerm(std::string_view subject, std::string_view form = "Term") {
    return keywords->AddDocument([&](plat::NoteHandle n) {
      testsupport::AddText(n, "Subject", subject);
      testsupport::AddText(n, "Form", form);
    });
  }
  std::unique_ptr<TavloRTChunk> Everything() { return std::unique_ptr<TavloRTChunk>(item->DefineChunk("Everything")); }

  std::unique_ptr<testsupport::NotesDb> keywords;
};

TEST_F(MatchingTest, LinkMatchingLinksWholeWordsOnly) {
  AddTerm("cat`mat");
  Open(Records().Text("the cat sat on the mat by the catalog"));
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->LinkMatching("", kKeywords, "Terms", "Subject", "", "", kActionLinkMatching));
  EXPECT_EQ(kRTOk, chunk->Status);
  const std::vector<Rec> now = Now();
  EXPECT_EQ("the cat sat on the mat by the catalog", AllText(now)) << Show(now);
  EXPECT_EQ(2u, Count(now, 0xFFAD) + Count(now, 0xFFA9)) << Show(now);
}

}  // namespace

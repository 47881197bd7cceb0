// Paragraph actions: a change made for one paragraph stays with it even when the paragraph shares
// its definition with others; the getters answer from the definition a reference names.
#include "engine/paragraphs.h"

#include "edit_fixture.h"

namespace edittest {
namespace {

using ParagraphTest = EditTest;

constexpr uint16_t kCentre = 3;

// Three paragraphs that share definition 1.
Records ThreeParagraphs() {
  Records r;
  r.PabDef(1).PabRef(1).Text("first").Par().PabRef(1).Text("second").Par().PabRef(1).Text("third");
  return r;
}

// The justification of the definition that each paragraph's reference names, in order.
std::vector<uint16_t> Alignments(const std::vector<Rec>& records) {
  std::vector<uint16_t> out;
  std::vector<std::pair<uint16_t, uint16_t>> defs;  // id, justification
  for (const Rec& r : records) {
    if (r.Signature == kSigPABDefinition) defs.emplace_back(r.Word(4), r.Word(6));
    if (r.Signature == kSigPABReference) {
      uint16_t j = 0xFFFF;
      for (auto it = defs.rbegin(); it != defs.rend(); ++it)
        if (it->first == r.Word(2)) {
          j = it->second;
          break;
        }
      out.push_back(j);
    }
  }
  return out;
}

TEST_F(ParagraphTest, ChangeParagraphOnOneOfThreeSharingADefinition) {
  Open(ThreeParagraphs());
  ASSERT_EQ(kRTOk, Run("Paragraph 2", kActionChangeParagraph, 0, 0, "Justify=Center"));
  const std::vector<Rec> after = Now();
  EXPECT_EQ((std::vector<uint16_t>{0, kCentre, 0}), Alignments(after));
  EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}), Texts(after));
}

TEST_F(ParagraphTest, ChangeParagraphOnEverythingChangesTheSharedDefinition) {
  Open(ThreeParagraphs());
  ASSERT_EQ(kRTOk, Run("Everything", kActionChangeParagraph, 0, 0, "Justify=Center"));
  EXPECT_EQ((std::vector<uint16_t>{kCentre, kCentre, kCentre}), Alignments(Now()));
}

TEST_F(ParagraphTest, StyleOfAReferenceDescribesItsDefinition) {
  Records r;
  r.PabDef(testsupport::PabSpec{.Id = 2, .Justify = kCentre}).PabRef(1).Text("a").Par().PabRef(2).Text("b");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Paragraph 2", 14));
  EXPECT_NE(nullptr, std::strstr(session->PropertyText, "Justify=\"CENTER\"")) << session->PropertyText << "|" << Show(Now());
}

TEST_F(ParagraphTest, MarginGettersAnswerInInches) {
  Records r;
  r.PabDef(1, 720).PabRef(1).Text("a").Par().PabDef(2, 360).PabRef(2).Text("b");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", 36, 2605));
  EXPECT_STREQ("0.250", session->PropertyText);
}

// A left margin of 0 is a margin like any other, whichever paragraph holds it.
TEST_F(ParagraphTest, MarginGettersOverMarginSets) {
  struct MarginCase {
    std::vector<uint16_t> Lefts;
    std::vector<uint16_t> Rights;
    const char* MinLeft;
    const char* MaxRight;
  };
  const MarginCase cases[] = {
      {{0, 720}, {0, 0}, "0.000", "0.000"},
      {{720, 0}, {0, 0}, "0.000", "0.000"},
      {{720}, {2880}, "0.500", "2.000"},
      {{1440, 360, 720}, {1440, 0, 4320}, "0.250", "3.000"},
      {{0}, {720}, "0.000", "0.500"},
  };
  for (const MarginCase& c : cases) {
    Records r;
    for (size_t i = 0; i < c.Lefts.size(); ++i) {
      const uint16_t id = static_cast<uint16_t>(i + 1);
      r.PabDef(testsupport::PabSpec{.Id = id, .LeftMargin = c.Lefts[i], .RightMargin = c.Rights[i]}).PabRef(id).Text("p");
      if (i + 1 < c.Lefts.size()) r.Par();
    }
    Open(r);
    ASSERT_EQ(kRTOk, Run("Everything", 36, 2605));
    EXPECT_STREQ(c.MinLeft, session->PropertyText) << c.Lefts[0];
    ASSERT_EQ(kRTOk, Run("Everything", 36, 2604));
    EXPECT_STREQ(c.MaxRight, session->PropertyText) << c.Rights[0];
  }
}

TEST_F(ParagraphTest, ExpandPabDefsWritesTheFullForm) {
  Records r;
  r.PabDef(testsupport::PabSpec{.Id = 1, .Short = true}).PabRef(1).Text("a");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", kActionExpandPabDefs));
  const std::vector<Rec> defs = Only(Now(), kSigPABDefinition);
  ASSERT_EQ(1u, defs.size());
  EXPECT_EQ(90u, defs[0].Bytes.size());
  EXPECT_EQ(0x8000, defs[0].Word(68) & 0x8000);
}

}  // namespace
}  // namespace edittest

namespace edittest {
namespace {

// The definitions all stand at the start, as a writer that defines its formats first puts them.
TEST_F(ParagraphTest, ChangeParagraphFindsADefinitionWrittenEarlier) {
  Records r;
  r.PabDef(1).PabDef(testsupport::PabSpec{.Id = 2, .Justify = kCentre}).PabDef(3);
  r.PabRef(2).Text("head").Par().PabRef(1).Text("a").Par().PabRef(1).Text("b").Par().PabRef(1).Text("c");
  Open(r);
  // The definitions at the head are the first paragraph's, as a reader sees it: "b" is the third.
  ASSERT_EQ(kRTOk, Run("Paragraph 3", kActionChangeParagraph, 0, 0, "Justify=Right"));
  const std::vector<Rec> after = Now();
  EXPECT_EQ((std::vector<uint16_t>{kCentre, 0, 1, 0}), Alignments(after)) << Show(after);
}

// A walk keeps 1,000 replaced definitions for the paragraphs outside its target. The 1,001st
// definition it changes tells the host so, once, and is changed under its own id: a paragraph
// outside that shares it changes with it, while one that shares a definition replaced before keeps
// its look.
TEST_F(ParagraphTest, PastAThousandReplacedDefinitionsOneIsChangedForAllWhoShareIt) {
  constexpr uint16_t kOwn = 1001;
  // The target is a table of one cell with 1,001 paragraphs, each with a definition of its own.
  Records r;
  r.TableBegin().Cell(0, 0);
  for (uint16_t id = 1; id <= kOwn; ++id) r.PabDef(id).PabRef(id).Text("p" + std::to_string(id)).Par();
  r.TableEnd().PabRef(1).Text("outside first").Par().PabRef(kOwn).Text("outside last");
  Open(r);
  testsupport::MessageCapture messages;
  ASSERT_EQ(kRTOk, Run("Table 1", kActionChangeParagraph, 0, 0, "Justify=Center"));
  EXPECT_EQ(std::vector<std::string>{"ORVEL: Unable to save additional obsoleted PAB definitions."},
            messages.Messages());
  const std::vector<Rec> after = Now();
  // Every paragraph of the target is centred (the cell's text begins with a reference of its own);
  // outside, the paragraph whose definition was replaced for the target keeps its look, the one
  // sharing the definition changed for all changes with it.
  const std::vector<uint16_t> alignments = Alignments(after);
  ASSERT_GE(alignments.size(), kOwn + 2u);
  EXPECT_EQ(std::vector<uint16_t>(alignments.size() - 2, kCentre),
            std::vector<uint16_t>(alignments.begin(), alignments.end() - 2));
  EXPECT_EQ((std::vector<uint16_t>{0, kCentre}), std::vector<uint16_t>(alignments.end() - 2, alignments.end()));
  // The 1,000 replaced definitions stay as they were, for the paragraphs outside.
  size_t unchanged = 0;
  for (const Rec& def : Only(after, kSigPABDefinition)) unchanged += def.Word(6) == 0 ? 1 : 0;
  EXPECT_EQ(1000u, unchanged);
  EXPECT_EQ("outside last", Texts(after).back());
}

}  // namespace
}  // namespace edittest

namespace edittest {
namespace {

// The compiled formula stands in the session's text buffer when the walk runs.
class HideFormulaTest : public EditTest {
 protected:
  void Prepare(TavloRTChunk* /*chunk*/) override {
    std::memcpy(session->TextBuffer, formula.data(), formula.size());
    session->TextLength = static_cast<uint16_t>(formula.size());
  }
  std::string formula = "FORMULA!";
};

// One paragraph of two that share a definition is hidden: it takes a hidden copy under a new id,
// the other keeps the definition as it was.
TEST_F(HideFormulaTest, AParagraphSharingADefinitionIsHiddenAlone) {
  Records r;
  r.PabDef(1).PabRef(1).Text("a").Par().PabRef(1).Text("b");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Paragraph 2", 25));
  const std::vector<Rec> after = Now();
  EXPECT_EQ(1u, Count(after, kSigPABHide)) << Show(after);
  std::vector<uint16_t> hidden;  // per reference: its definition hidden (1) or not (0)
  std::vector<std::pair<uint16_t, bool>> defs;
  for (const Rec& rec : after) {
    if (rec.Signature == kSigPABDefinition) defs.emplace_back(rec.Word(4), (rec.Word(62) & 0x0800) != 0);
    if (rec.Signature == kSigPABReference)
      for (auto it = defs.rbegin(); it != defs.rend(); ++it)
        if (it->first == rec.Word(2)) {
          hidden.push_back(it->second ? 1 : 0);
          break;
        }
  }
  EXPECT_EQ((std::vector<uint16_t>{0, 1}), hidden) << Show(after);
  EXPECT_EQ("ab", AllText(after));
}

TEST_F(HideFormulaTest, OnEverythingOneHideRecordAndAFormReference) {
  Records r;
  r.PabDef(1).PabDef(2, 720).PabRef(1).Text("a").Par().PabRef(2).Text("b");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", 25));
  const std::vector<Rec> after = Now();
  ASSERT_EQ(1u, Count(after, kSigPABHide)) << Show(after);
  const std::vector<Rec> refs = Only(after, kSigPABFormRef);
  ASSERT_EQ(1u, refs.size()) << Show(after);
  const Rec hide = Only(after, kSigPABHide)[0];
  EXPECT_EQ(hide.Word(4), refs[0].Word(2));  // the reference names the definition holding the formula
  EXPECT_EQ("FORMULA!", std::string(hide.Bytes.begin() + 14, hide.Bytes.begin() + 22));
  for (const Rec& def : Only(after, kSigPABDefinition)) EXPECT_EQ(0x0800, def.Word(62) & 0x0800);
}

TEST_F(HideFormulaTest, AnEmptyFormulaClearsTheFlagAndWritesNoRecord) {
  formula.clear();
  Records r;
  r.PabDef(testsupport::PabSpec{.Id = 1, .Flags = 0x0800}).PabRef(1).Text("a");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", 25));
  const std::vector<Rec> after = Now();
  EXPECT_EQ(0u, Count(after, kSigPABHide));
  for (const Rec& def : Only(after, kSigPABDefinition)) EXPECT_EQ(0, def.Word(62) & 0x0800);
}

}  // namespace
}  // namespace edittest

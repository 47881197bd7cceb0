// The text-run actions on runs as the editor writes them: a run with a text effect, in a colour
// bracket, is read whole; matches are written in the new font, the rest in the old one; nothing of
// the run is lost or written twice.
#include "engine/textruns.h"

#include "edit_fixture.h"

namespace edittest {
namespace {

constexpr uint8_t kRed = 2;
constexpr uint8_t kBold = 0x01;

// Effect record, BEGIN, "ontinontin" in blue, colour record (RGB 10,20,30), END.
Records BracketedRun(const std::string& text = "ontinontin") {
  Records r;
  r.PabDef(1).PabRef(1).Text("Start ");
  r.Record(0xFFC3, Payload({1, 0, 4, 12}));
  r.Begin(kSigTextRun).Text(text, FontId{1, 0, 4, 12});
  r.Byte(0xD2, Payload({0x01, 0x00, 10, 20, 30, 0}));
  r.End(kSigTextRun);
  r.Par().PabRef(1).Text("Tail");
  return r;
}

class TextRunTest : public EditTest {
 protected:
  void Prepare(TavloRTChunk* chunk) override {
    chunk->SearchWordBoundaries = boundaries;
    chunk->CaseSensitive = 0;
  }
  uint16_t boundaries = 0;
};

TEST_F(TextRunTest, HighlightTextSplitsTheRunAtEachMatch) {
  Open(BracketedRun());
  ASSERT_EQ(kRTOk, Run("Everything", kActionHighlightText, 0, 3, nullptr, "tin"));
  const std::vector<Rec> after = Now();
  EXPECT_EQ((std::vector<std::string>{"Start ", "on", "tin", "on", "tin", "Tail"}), Texts(after));
  const std::vector<Rec> runs = Only(after, kSigTextRun);
  // The old pieces keep the run's own font, the matches take the highlight font (red, bold).
  EXPECT_EQ(4, runs[1].FontColor());
  EXPECT_EQ(kRed, runs[2].FontColor());
  EXPECT_EQ(kBold, runs[2].FontAttributes() & kBold);
  EXPECT_EQ(4, runs[3].FontColor());
  // The old pieces carry the run's effect and colour; the matches a colour record changed to red.
  EXPECT_EQ(2u, Count(after, kSigTextEffect));
  const std::vector<Rec> colors = Only(after, kSigColor);
  ASSERT_EQ(4u, colors.size());
  EXPECT_EQ(10, colors[0].Bytes[4]);
  EXPECT_EQ(255, colors[1].Bytes[4]);
  EXPECT_EQ(0, colors[1].Bytes[5]);
}

TEST_F(TextRunTest, RunsWithoutAMatchAreWrittenOnceAsTheyWere) {
  Open(BracketedRun("nothing here"));
  const std::vector<Rec> before = Now();
  ASSERT_EQ(kRTOk, Run("Everything", kActionHighlightText, 0, 3, nullptr, "xyz"));
  const std::vector<Rec> after = Now();
  EXPECT_EQ(Texts(before), Texts(after));
  EXPECT_EQ(Count(before, kSigColor), Count(after, kSigColor));
  EXPECT_EQ(Count(before, kSigBegin), Count(after, kSigBegin));
}

TEST_F(TextRunTest, WholeWordsLeaveLongerWordsAlone) {
  Records r;
  r.PabDef(1).PabRef(1).Text("a cat in the catalog");
  Open(r);
  boundaries = 1;
  ASSERT_EQ(kRTOk, Run("Everything", kActionHighlightText, 0, 3, nullptr, "cat"));
  const std::vector<Rec> runs = Only(Now(), kSigTextRun);
  ASSERT_EQ(3u, runs.size());
  EXPECT_EQ("cat", runs[1].Text());
  EXPECT_EQ(kRed, runs[1].FontColor());
  EXPECT_EQ(" in the catalog", runs[2].Text());
  EXPECT_EQ(0, runs[2].FontColor());
}

TEST_F(TextRunTest, ReplaceTextQuickReplacesEveryMatch) {
  Records r;
  r.PabDef(1).PabRef(1).Text("one two one");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", kActionReplaceText, 3, 3, "uno", "one", 1));
  EXPECT_EQ("uno two uno", AllText(Now()));
}

TEST_F(TextRunTest, ReplacementFontCodeNeverReadsPastTheReplacement) {
  Records r;
  r.PabDef(1).PabRef(1).Text("abcdef");
  Open(r);
  // 2399 takes the replacement as long as the match: a shorter replacement is taken whole, no more.
  ASSERT_EQ(kRTOk, Run("Everything", 2399, 0, 4, "XY", "bcde", 1));
  EXPECT_EQ("aXYf", AllText(Now()));
}

TEST_F(TextRunTest, OnlyTextPartLeavesRunsAloneForNonText) {
  Records r;
  r.PabDef(1).PabRef(1).Text("one");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", kActionReplaceText, 3, 3, "uno", "one", 2));
  EXPECT_EQ((std::vector<std::string>{"one"}), Texts(Now()));
}

TEST_F(TextRunTest, ChangeFontChangesOnlyMatchingRuns) {
  Records r;
  r.PabDef(1).PabRef(1).Text("plain").Text("bold", FontId{1, kBold, 0, 10});
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", kActionChangeFont, 0, 0, "Red", "+Bold"));
  const std::vector<Rec> runs = Only(Now(), kSigTextRun);
  ASSERT_EQ(2u, runs.size());
  EXPECT_EQ(0, runs[0].FontColor());
  EXPECT_EQ(kRed, runs[1].FontColor());
}

TEST_F(TextRunTest, HighlightWritesEveryRunWhole) {
  Open(BracketedRun());
  ASSERT_EQ(kRTOk, Run("Everything", kActionHighlight));
  const std::vector<Rec> after = Now();
  EXPECT_EQ((std::vector<std::string>{"Start ", "ontinontin", "Tail"}), Texts(after));
  for (const Rec& run : Only(after, kSigTextRun)) EXPECT_EQ(kRed, run.FontColor()) << run.Text();
}

TEST_F(TextRunTest, EmptyMatchedRunDisappears) {
  Records r;
  r.PabDef(1).PabRef(1).Text("keep").Text("");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", kActionHighlightText, 0, 1, nullptr, "k"));
  EXPECT_EQ((std::vector<std::string>{"k", "eep"}), Texts(Now()));
}

TEST_F(TextRunTest, FontAnswersComeFromTheFirstRun) {
  Open(BracketedRun());
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
  std::strcpy(session->WorkText, "0");
  ASSERT_EQ(kRTOk, AlterRichTextInternal(chunk.get(), note, "Body", kActionFontInUse, 0, 0, 0, 0, "12pt", nullptr,
                                         nullptr, nullptr, nullptr));
  EXPECT_STREQ("1", session->WorkText);
  ASSERT_EQ(kRTOk, AlterRichTextInternal(chunk.get(), note, "Body", 13, 2328, 0, 0, 0, nullptr, nullptr, nullptr,
                                         nullptr, nullptr));
  EXPECT_STREQ("10pt", session->PropertyText);  // the first run's size, no trailing blank
}

}  // namespace
}  // namespace edittest

// The text-run actions on runs as the editor writes them: a run with a text effect, in a colour
// bracket, is read whole; matches are written in the new font, the rest in the old one; nothing of
// the run is lost or written twice.
#include "engine/textruns.h"

#include "edit_fixture.h"

namespace edittest {
namespace {

constexpr uint8_t kRed = 2;
constexpr uint8_t kBold = 0x01;
// ReplaceTextQuick's code that takes the replacement as long as the match.
constexpr uint16_t kReplaceByMatchLength = 2399;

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

// The text as a reader sees it, highlighted pieces in brackets (pieces that touch read as one).
std::string Marked(const std::vector<Rec>& records) {
  std::string out;
  for (const Rec& run : records) {
    if (run.Signature != kSigTextRun || run.Text().empty()) continue;
    if (run.FontColor() != kRed) {
      out += run.Text();
    } else if (!out.empty() && out.back() == ']') {
      out.insert(out.size() - 1, run.Text());
    } else {
      out += "[" + run.Text() + "]";
    }
  }
  return out;
}

// A paragraph whose text the records cut inside words (as the import cuts long text) reads as one
// text: a match runs across the cut, and finds what the same text in one record finds. The oracle is
// the same paragraph written as one record.
TEST_F(TextRunTest, MatchesRunAcrossTheTextRecordsOfOneParagraph) {
  struct Case {
    const char* Name;
    std::vector<std::string> Pieces;  // the paragraph's text records
    uint16_t Code;
    const char* Find;
    const char* Replacement;
    uint16_t Words;
    const char* Expected;  // Marked() for a highlight, AllText() for a replacement
  };
  const Case cases[] = {
      {"highlight across two records", {"a ca", "t sat"}, kActionHighlightText, "cat", nullptr, 0, "a [cat] sat"},
      {"highlight across three records", {"the c", "a", "t"}, kActionHighlightText, "cat", nullptr, 0, "the [cat]"},
      {"highlight on both sides of a cut", {"cat ca", "t cat"}, kActionHighlightText, "cat", nullptr, 0,
       "[cat] [cat] [cat]"},
      {"a whole word does not end at a cut", {"a ca", "ts"}, kActionHighlightText, "cat", nullptr, 1, "a cats"},
      {"a whole word does not begin at a cut", {"a bob", "cat cat"}, kActionHighlightText, "cat", nullptr, 1,
       "a bobcat [cat]"},
      {"a whole word after a cut at a blank", {"a cat ", "cat"}, kActionHighlightText, "cat", nullptr, 1,
       "a [cat] [cat]"},
      {"a whole word across a cut", {"a c", "at c", "a", "t"}, kActionReplaceText, "cat", "dog", 1, "a dog dog"},
      {"replace across two records", {"a ca", "t sat"}, kActionReplaceText, "cat", "dog", 0, "a dog sat"},
      {"replace across three records", {"c", "a", "t!"}, kActionReplaceText, "cat", "mouse", 0, "mouse!"},
      {"replace by the match's length", {"xca", "ty"}, kReplaceByMatchLength, "cat", "DOGS", 0, "xDOGy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    boundaries = c.Words;
    const bool replaces = c.Replacement != nullptr;
    const uint16_t findLength = static_cast<uint16_t>(std::strlen(c.Find));
    const uint16_t replacementLength = replaces ? static_cast<uint16_t>(std::strlen(c.Replacement)) : 0;
    std::string joined;
    for (const std::string& piece : c.Pieces) joined += piece;
    std::string outcome[2];
    for (int split = 0; split < 2; ++split) {
      Records r;
      r.PabDef(1).PabRef(1);
      if (split)
        for (const std::string& piece : c.Pieces) r.Text(piece);
      else
        r.Text(joined);
      Open(r);
      ASSERT_EQ(split ? c.Pieces.size() : 1u, Only(Now(), kSigTextRun).size());
      ASSERT_EQ(kRTOk, Run("Everything", c.Code, replacementLength, findLength, c.Replacement, c.Find, 1));
      outcome[split] = replaces ? AllText(Now()) : Marked(Now());
    }
    EXPECT_EQ(c.Expected, outcome[0]) << "one record";
    EXPECT_EQ(c.Expected, outcome[1]) << "records cut inside words";
  }
}

// A target whose instances are single text records may end at the cut: a match then stays inside the
// target, and nothing outside it changes.
TEST_F(TextRunTest, AMatchNeverRunsOutOfATextTarget) {
  Records r;
  r.PabDef(1).PabRef(1).Text("a ca").Text("t sat");
  Open(r);
  ASSERT_EQ(2u, Only(Now(), kSigTextRun).size());
  ASSERT_EQ(kRTOk, Run("Text 1", kActionReplaceText, 3, 3, "dog", "cat", 1));
  EXPECT_EQ("a cat sat", AllText(Now()));
  Open(r);
  ASSERT_EQ(kRTOk, Run("Text 1", kActionHighlightText, 0, 3, nullptr, "cat"));
  EXPECT_EQ("a cat sat", Marked(Now()));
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

// An empty run alone in its paragraph is the blank line a reader sees: highlighting or replacing text
// elsewhere keeps it, byte for byte (it was dropped with the paragraph's line).
TEST_F(TextRunTest, AnEmptyRunAloneInItsParagraphStays) {
  struct Case {
    const char* Name;
    uint16_t Code, Number1, Number2;
    const char* Text1;
    const char* Text2;
    uint16_t Number3;
  };
  const Case cases[] = {
      {"highlight", kActionHighlightText, 0, 3, nullptr, "cat", 0},
      {"highlight outside hotspots", kActionHighlightText, 0, 3, nullptr, "cat", kHighlightOutsideHotspots},
      {"replace", kActionReplaceText, 3, 3, "dog", "cat", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Records r;
    r.PabDef(1).PabRef(1).Text("a cat").Par().PabRef(1).Text("").Par().PabRef(1).Text("end");
    Open(r);
    ASSERT_EQ(kRTOk, Run("Everything", c.Code, c.Number1, c.Number2, c.Text1, c.Text2, c.Number3));
    const std::vector<Rec> now = Now();
    std::vector<std::string> shape;
    for (const Rec& rec : now) {
      char word[8];
      std::snprintf(word, sizeof word, "%04X", rec.Signature);
      if (rec.Signature == kSigParagraph || rec.Signature == kSigPABReference || rec.Signature == kSigTextRun)
        shape.push_back(std::string(word) + (rec.Signature == kSigTextRun ? "'" + rec.Text() + "'" : ""));
    }
    // The lines after the first: the blank one with its empty run, then "end".
    const std::vector<std::string> tail(shape.end() - std::min<size_t>(shape.size(), 6), shape.end());
    EXPECT_EQ((std::vector<std::string>{"0081", "0083", "FF85''", "0081", "0083", "FF85'end'"}), tail) << Show(now);
  }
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

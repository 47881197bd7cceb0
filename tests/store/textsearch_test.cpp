#include "store/textsearch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/altercontext.h"
#include "store/chunkdef.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/lmbcs.h"
#include "platform/notesdb.h"
#include "store/fontspec.h"
#include "store/recordlist.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"
#include "store/signatures.h"

namespace {

using testsupport::FontId;
using testsupport::Records;

// ---------------------------------------------------------------------------------------------
// FindTextMatch

struct MatchCase {
  const char* Name;
  std::string Text;
  std::string Pattern;
  int Wildcards;
  int Case;
  int Accent;
  int Words;
  int Offset;
  uint16_t Length;
};

int Find(const MatchCase& c, uint16_t* length) {
  return FindTextMatch(c.Text.data(), static_cast<uint16_t>(c.Text.size()), c.Pattern.data(),
                       static_cast<uint16_t>(c.Pattern.size()), c.Wildcards, c.Case, c.Accent, c.Words, 0, length,
                       nullptr);
}

void RunCases(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.Name);
    uint16_t length = 777;
    EXPECT_EQ(c.Offset, Find(c, &length));
    EXPECT_EQ(c.Length, length);
  }
}

TEST(FindTextMatchTest, EmptyTextsAndTooLongPatternsFindNothing) {
  RunCases({
      {"empty pattern", "abc", "", 0, 0, 0, 0, -1, 0},
      {"empty text", "", "a", 0, 0, 0, 0, -1, 0},
      {"pattern longer than text", "ab", "abc", 0, 0, 0, 0, -1, 0},
      {"wildcards allow one character more", "ab", "ab*", 1, 0, 0, 0, 0, 2},
      {"but not two", "ab", "ab**", 1, 0, 0, 0, -1, 0},
  });
}

// A text too short for the pattern is told by its first characters: the characters counted are the
// text's, whatever bytes they take.
TEST(FindTextMatchTest, TooShortTextsAreToldByCharactersNotBytes) {
  const std::string two = "\x14\x04\x10\x14\x04\x11";  // two characters of three bytes
  RunCases({
      {"three characters in two", two, "abc", 0, 0, 0, 0, -1, 0},
      {"a star may take none", two, "\x14\x04\x10\x14\x04\x11*", 1, 1, 1, 0, 0, 6},
      {"three characters with a star in one", two.substr(0, 3), "??*", 1, 0, 0, 0, -1, 0},
      {"two characters with a star in two", two, "??*", 1, 0, 0, 0, 0, 6},
  });
}

// Every match of a run, found as the text actions find them (each search from the end of the last
// match): the characters examined grow with the run, not with the run times its matches. The run of
// 16,000 bytes has 8 times the matches of the run of 2,000.
TEST(FindTextMatchTest, SearchingARunMatchByMatchIsLinearInTheRun) {
  struct Outcome {
    size_t Matches = 0;
    uint64_t Examined = 0;
  };
  auto searchAll = [](size_t pairs) {
    std::string run;
    for (size_t i = 0; i < pairs; ++i) run += "a ";
    Outcome outcome;
    const uint64_t before = TextCharactersExamined();
    for (size_t from = 0; from < run.size();) {
      uint16_t length = 0;
      const int at = FindTextMatch(run.data() + from, static_cast<uint16_t>(run.size() - from), "a", 1, 0, 0, 1, 0, 0,
                                   &length, nullptr);
      if (at < 0) break;
      EXPECT_EQ(0, (from + static_cast<size_t>(at)) % 2) << from;
      EXPECT_EQ(1, length);
      ++outcome.Matches;
      from += static_cast<size_t>(at) + length;
    }
    outcome.Examined = TextCharactersExamined() - before;
    return outcome;
  };
  const Outcome small = searchAll(1000);
  const Outcome large = searchAll(8000);
  EXPECT_EQ(1000u, small.Matches);
  EXPECT_EQ(8000u, large.Matches);
  // A few looks at each character at most, and 8 times the matches at most 10 times the work.
  EXPECT_LE(large.Examined, 4u * 16000u);
  EXPECT_LE(large.Examined, 10u * small.Examined);
}

TEST(FindTextMatchTest, WildcardsStarAndQuestionMark) {
  RunCases({
      {"star is plain without wildcards", "xxa*cx", "a*c", 0, 0, 0, 0, 2, 3},
      {"plain star needs the star", "abc", "a*c", 0, 0, 0, 0, -1, 0},
      {"shortest suffix position", "xxabbbcyc", "a*c", 1, 0, 0, 0, 2, 5},
      {"star at the end runs to the end", "xxabcdef", "ab*", 1, 0, 0, 0, 2, 6},
      {"star first", "xxabc", "*bc", 1, 0, 0, 0, 0, 5},
      {"question mark takes a letter", "abc", "a?c", 1, 0, 0, 0, 0, 3},
      {"question mark takes a dash", "a-c", "a?c", 1, 0, 0, 0, 0, 3},
      {"question mark is plain without wildcards", "abc", "a?c", 0, 0, 0, 0, -1, 0},
      {"question mark in the suffix", "xaZZbcd", "a*b?d", 1, 0, 0, 0, 1, 6},
      {"no suffix found", "abbb", "a*c", 1, 0, 0, 0, -1, 0},
  });
}

TEST(FindTextMatchTest, CaseAndAccents) {
  RunCases({
      {"case ignored", "xabc", "ABC", 0, 0, 0, 0, 1, 3},
      {"case kept", "xabc", "ABC", 0, 1, 0, 0, -1, 0},
      {"the suffix always ignores case", "abc", "a*C", 1, 1, 0, 0, 0, 3},
      {"the prefix keeps case", "abc", "A*c", 1, 1, 0, 0, -1, 0},
      {"accent ignored", "caf\x82", "cafe", 0, 0, 0, 0, 0, 4},  // é, code page 850
      {"accent kept", "caf\x82", "cafe", 0, 0, 1, 0, -1, 0},
      {"accented capital ignoring case", "CAF\x90", "caf\x82", 0, 0, 1, 0, 0, 4},  // É
  });
}

TEST(FindTextMatchTest, WordBoundaries) {
  RunCases({
      {"not inside a longer word", "cats and dogs", "cat", 0, 0, 0, 1, -1, 0},
      {"a word of its own", "the cat sat", "cat", 0, 0, 0, 1, 4, 3},
      {"the text's last character is tested too", "cats", "cat", 0, 0, 0, 1, -1, 0},
      {"the word at the end", "concat cat", "cat", 0, 0, 0, 1, 7, 3},
      {"not at the end of a word", "concat", "cat", 0, 0, 0, 1, -1, 0},
      {"punctuation ends a word", "cat.", "cat", 0, 0, 0, 1, 0, 3},
      {"the whole text", "cat", "cat", 0, 0, 0, 1, 0, 3},
      {"without the switch", "cats", "cat", 0, 0, 0, 0, 0, 3},
      {"a suffix that runs into a word", "the cats", "c*t", 1, 0, 0, 1, -1, 0},
      {"a suffix at the end", "the cat", "c*t", 1, 0, 0, 1, 4, 3},
      {"a suffix followed by another word", "the cat sat", "c*t", 1, 0, 0, 1, 4, 3},
      {"a star at the end has no end test", "the cats", "ca*", 1, 0, 0, 1, 4, 4},
  });
}

TEST(FindTextMatchTest, MultiByteCharactersAreComparedWhole) {
  const std::string han = plat::Utf8ToLmbcs("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");  // 日本語
  const std::string hon = plat::Utf8ToLmbcs("\xE6\x9C\xAC");                        // 本
  ASSERT_GT(han.size(), 3u);
  const int secondStart = static_cast<int>(plat::LmbcsPrefixLength(han.data(), han.size(), 1));
  RunCases({
      {"a character in the middle", han, hon, 0, 0, 0, 0, secondStart, static_cast<uint16_t>(hon.size())},
      // U+4E2D in the Unicode group: its trail bytes read "N-", which is never a match on its own.
      {"no match inside a character", "\x14N-", "N-", 0, 0, 0, 0, -1, 0},
      {"question mark takes a whole character", "a\x14N-c", "a?c", 1, 0, 0, 0, 0, 5},
      // The euro written in two group forms is one character.
      {"one character in two forms", "x\x14\x20\xAC", "\x03\x80", 0, 1, 1, 0, 1, 3},
      {"letters are word characters in any script", han, hon, 0, 0, 0, 1, -1, 0},
  });
}

// ---------------------------------------------------------------------------------------------
// ReplaceTextMatches

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    context = std::make_unique<AlterContext_Info>();
    context->session = session.get();
  }
  void TearDown() override {
    context.reset();
    session.reset();
    testsupport::ResetPlatform();
  }
  uint16_t Replace(const std::string& text) {
    return ReplaceTextMatches(text.data(), static_cast<uint16_t>(text.size()), context.get());
  }
  std::string Output() const { return session->OptionValue; }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<AlterContext_Info> context;
};

TEST_F(ReplaceTest, EveryMatchIsReplaced) {
  context->FindText = "a";
  context->ReplacementText = "bb";
  EXPECT_EQ(9, Replace("banana"));
  EXPECT_EQ("bbbnbbnbb", Output());
  EXPECT_STREQ("a", session->WorkText);  // the last match, for the engine
}

TEST_F(ReplaceTest, LengthsAndMissingTexts) {
  context->FindText = "an!";
  context->FindTextLength = 2;  // "an"
  context->ReplacementText = "XYZ";
  context->ReplacementTextLength = 1;
  EXPECT_EQ(4, Replace("banana"));
  EXPECT_EQ("bXXa", Output());

  context->ReplacementText = nullptr;  // removed
  EXPECT_EQ(2, Replace("banana"));
  EXPECT_EQ("ba", Output());

  context->FindText = "q";
  EXPECT_EQ(6, Replace("banana"));  // no match: the run as it was
  EXPECT_EQ("banana", Output());
}

TEST_F(ReplaceTest, WildcardsOfTheCall) {
  context->FindText = "b*n";
  context->ReplacementText = "-";
  context->FindWildcards = 0;
  EXPECT_EQ(6, Replace("banana"));
  EXPECT_EQ("banana", Output());
  context->FindWildcards = 1;
  EXPECT_EQ(4, Replace("banana"));
  EXPECT_EQ("-ana", Output());
}

TEST_F(ReplaceTest, TheActionsTextsServeWithoutAFindText) {
  context->text2 = "na";
  context->number2 = 0;
  context->text1 = "NA";
  context->number1 = 0;
  EXPECT_EQ(6, Replace("banana"));
  EXPECT_EQ("baNANA", Output());
}

TEST_F(ReplaceTest, ReplaceByMatchLengthTakesAsManyBytesAsTheMatch) {
  context->actionCode = 2399;
  context->FindText = "an";
  context->ReplacementText = "XYZ";
  EXPECT_EQ(6, Replace("banana"));
  EXPECT_EQ("bXYXYa", Output());
}

TEST_F(ReplaceTest, TheChunksSwitchesApply) {
  auto* chunk = new TavloRTChunk(session.get(), nullptr);  // the session deletes it
  context->chunk = chunk;
  context->FindText = "cat";
  context->ReplacementText = "dog";
  chunk->SearchWordBoundaries = 1;
  EXPECT_EQ(15, Replace("cats and a CAT."));
  EXPECT_EQ("cats and a dog.", Output());
  chunk->CaseSensitive = 1;
  EXPECT_EQ(15, Replace("cats and a CAT."));
  EXPECT_EQ("cats and a CAT.", Output());
}

TEST_F(ReplaceTest, AResultThatDoesNotFitIsRefused) {
  context->FindText = "a";
  context->ReplacementText = "bb";
  // 4,095 bytes fit with the terminating zero ...
  const std::string fits = std::string(4093, 'x') + "a";
  EXPECT_EQ(4095, Replace(fits));
  EXPECT_EQ(4095u, Output().size());
  // ... one more does not, and nothing is left half-written.
  const std::string tooLong = std::string(4094, 'x') + "a";
  EXPECT_EQ(kReplaceResultTooLong, Replace(tooLong));
  EXPECT_EQ("", Output());
  // Also a run that is too long unchanged.
  context->FindText = "q";
  EXPECT_EQ(kReplaceResultTooLong, Replace(std::string(5000, 'x')));
  EXPECT_EQ('\0', session->OptionValue[0]);
}

TEST_F(ReplaceTest, ALongMatchIsKeptCutToWholeCharacters) {
  context->FindText = "x*";
  context->FindWildcards = 1;
  context->ReplacementText = "";
  const std::string text = std::string(4094, 'x') + "\x14N-";  // the last character takes 3 bytes
  EXPECT_EQ(0, Replace(text));
  EXPECT_EQ(4094u, std::strlen(session->WorkText));
}

TEST_F(ReplaceTest, NoSessionOrNoTextGivesNothing) {
  EXPECT_EQ(0, ReplaceTextMatches("abc", 3, nullptr));
  context->FindText = "a";
  EXPECT_EQ(0, ReplaceTextMatches(nullptr, 5, context.get()));
  EXPECT_EQ("", Output());
}

// ---------------------------------------------------------------------------------------------
// Searching an item for a named element or a text run

constexpr const char* kBody = "Body";

// An HTML-attribute record whose HTML id is the text.
std::vector<uint8_t> HTMLId(const std::string& id) {
  std::vector<uint8_t> payload(22 + id.size(), 0);
  payload[0] = static_cast<uint8_t>(id.size());
  std::memcpy(payload.data() + 22, id.data(), id.size());
  return payload;
}

// A button record with its label.
std::vector<uint8_t> ButtonLabel(const std::string& label) {
  std::vector<uint8_t> payload(12 + label.size(), 0);
  std::memcpy(payload.data() + 12, label.data(), label.size());
  return payload;
}

class ItemSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("search/doc.nsf");
  }
  void TearDown() override {
    session.reset();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }
  // Puts the records into a new document and connects an item and an "Everything" chunk to it.
  void Open(const Records& records, bool cached = false) {
    const plat::NoteId id =
        db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, kBody, records); });
    note = db->Open(id);
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    chunk = item->DefineChunk("Everything");
    ASSERT_NE(nullptr, chunk);
    if (cached) item->State->CachedRecords = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr);
  }
  uint16_t Named(ChunkTargetType kind, const char* name, uint16_t mode, int within = 1, uint16_t first = 1,
                 uint16_t last = 999) {
    return FindNamedChunkTarget(chunk, within, first, last, name, static_cast<uint16_t>(std::strlen(name)), mode,
                                kind, nullptr);
  }
  uint16_t TextRun(const char* text, uint16_t mode, const FontSpec_Info* spec = nullptr,
                   const FontSpecMask_Info* mask = nullptr, int within = 1, uint16_t first = 1, uint16_t last = 999) {
    return FindTextChunkTarget(chunk, within, first, last, text, static_cast<uint16_t>(std::strlen(text)), mode, spec,
                               mask);
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
  TavloRTChunk* chunk = nullptr;
};

// Two named tables (the second bare pre-table counts without a name), a layer and buttons.
Records NamedElements() {
  Records r;
  r.Begin(kSigPreTableBegin).PreTable().Record(kSigHTMLAttributes, HTMLId("alpha")).End(kSigPreTableBegin);  // 1-4
  r.Table(1, 1);                                                                                    // 5-8
  r.PreTable().Table(1, 1);                                                                         // 9-13
  r.Begin(kSigPreTableBegin).PreTable().Record(kSigHTMLAttributes, HTMLId("Beta")).End(kSigPreTableBegin);    // 14-17
  r.Table(1, 1);                                                                                    // 18-21
  r.Begin(kSigLayer).Record(kSigLayer, std::vector<uint8_t>(20, 0)).Record(kSigHTMLAttributes, HTMLId("box"));
  r.End(kSigLayer);
  r.Record(kSigButton, ButtonLabel("Bare"));                                               // never compared
  r.Begin(kSigButton).Record(kSigButton, ButtonLabel("Send")).End(kSigButton);
  return r;
}

TEST_F(ItemSearchTest, TablesLayersAndButtonsAreFoundByName) {
  Open(NamedElements());
  struct Case {
    ChunkTargetType Kind;
    const char* Name;
    uint16_t Mode;
    uint16_t Instance;
  } cases[] = {
      {kKindTable, "alpha", 1, 1},
      {kKindTable, "BETA", 1, 3},   // the bare pre-table counted as the second
      {kKindTable, "Be", 2, 3},
      {kKindTable, "ta", 3, 3},
      {kKindTable, "lph", 4, 1},
      {kKindTable, "gamma", 1, 0},
      {kKindTable, "x", 5, 1},      // every candidate
      {kKindLayer, "box", 1, 1},
      {kKindButton, "Send", 1, 2},  // the bare button is counted ...
      {kKindButton, "Bare", 1, 0},  // ... and never compared
      {kKindSection, "alpha", 1, 0},
      {kKindGraphic, "alpha", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " kind " + std::to_string(c.Kind));
    EXPECT_EQ(c.Instance, Named(c.Kind, c.Name, c.Mode));
  }
}

TEST_F(ItemSearchTest, TheWindowLimitsTheNamedSearch) {
  Open(NamedElements(), true);
  EXPECT_EQ(3, Named(kKindTable, "beta", 1, 1, 10, 20));
  EXPECT_EQ(0, Named(kKindTable, "alpha", 1, 1, 10, 20));
  EXPECT_EQ(3, Named(kKindTable, "x", 5, 0, 1, 5));   // after record 5
  EXPECT_EQ(0, Named(kKindTable, "x", 5, 0, 1, 17));  // nothing named after record 17
  EXPECT_EQ(0, Named(kKindTable, "alpha", 1, 1, 0, 20));
  EXPECT_EQ(0, Named(kKindTable, "alpha", 1, 1, 1, 0));
}

// A run of one font read as one text may begin with empty records (an editor leaves them): a match
// of the whole text or of its start is answered as the record that holds its first character.
TEST_F(ItemSearchTest, AWholeOrStartingMatchIsTheRecordItsTextBeginsIn) {
  Records r;
  r.Text("Intro").Par();                           // run 1
  r.Text("").Text("Dear ").Text("team");           // 2 (empty), 3, 4
  r.Par().Text("").Text("").Text("Kind regards");  // 5, 6 (empty), 7
  Open(r);
  const struct {
    const char* Text;
    uint16_t Mode;
    uint16_t Instance;
  } cases[] = {
      {"Dear team", kMatchExact, 3}, {"Dear", kMatchStarts, 3},         {"team", kMatchSubstring, 4},
      {"Kind regards", kMatchExact, 7}, {"Kind", kMatchStarts, 7},      {"regards", kMatchEnds, 7},
      {"Intro", kMatchExact, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(c.Instance, TextRun(c.Text, c.Mode));
  }
}

TEST_F(ItemSearchTest, TextRunsAreFoundByTextAndFont) {
  FontId bold;
  bold.Attributes = 0x01;
  Records r;
  r.Text("Hello").Par();                                                                        // run 1
  r.Begin(kSigTextRun).Record(kSigColor, {0x01, 0, 0xFF, 0, 0, 0}).Text("Red").Text("Again").End(kSigTextRun);  // 2
  r.Text("World", bold);                                                                        // run 3
  Open(r);

  EXPECT_EQ(1, TextRun("Hello", 1));
  EXPECT_EQ(0, TextRun("Hell", 1));
  EXPECT_EQ(1, TextRun("Hell", 2));
  EXPECT_EQ(2, TextRun("gain", 3));  // a group of runs is one instance
  EXPECT_EQ(3, TextRun("orl", 4));
  EXPECT_EQ(1, TextRun("", 2));     // an empty text matches at 0
  EXPECT_EQ(1, TextRun("zzz", 5));  // no text test
  EXPECT_EQ(0, TextRun("zzz", 4));

  FontSpec_Info specs[2];
  FontSpecMask_Info masks[2];
  ASSERT_EQ(kRTOk, ParseFontSpec("Bold", nullptr, item, specs, masks));
  EXPECT_EQ(3, TextRun("", 0, &specs[0], &masks[0]));
  EXPECT_EQ(0, TextRun("Hello", 1, &specs[0], &masks[0]));

  EXPECT_EQ(3, TextRun("o", 4, nullptr, nullptr, 1, 8, 20));  // the window starts at the bold run
  EXPECT_EQ(2, TextRun("a", 4, nullptr, nullptr, 0, 1, 5));   // after record 5
}

// A run of text that the records cut (as the import cuts long text, inside words too) is matched as the
// one text a reader sees: at every cut of a sentence into two records of one font, each mode finds what
// it finds in the whole sentence (std::string's own search is the oracle), and the instance is the
// record the match begins in.
TEST_F(ItemSearchTest, ARunCutIntoRecordsIsMatchedAsOneText) {
  const std::string sentence = "the cat sat on the mat";
  struct Case {
    const char* Pattern;
    uint16_t Mode;
  } cases[] = {{"cat", kMatchSubstring}, {"at on the m", kMatchSubstring}, {"the cat", kMatchStarts},
               {"mat", kMatchEnds},      {"e mat", kMatchEnds},           {"the cat sat on the mat", kMatchExact},
               {"dog", kMatchSubstring}, {"sat", kMatchStarts},          {"the", kMatchEnds}};
  for (size_t cut = 1; cut < sentence.size(); ++cut) {
    Records r;
    r.Text(sentence.substr(0, cut)).Text(sentence.substr(cut));
    Open(r);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Pattern) + " mode " + std::to_string(c.Mode) + " cut " + std::to_string(cut));
      const std::string pattern = c.Pattern;
      size_t start = std::string::npos;
      if (c.Mode == kMatchSubstring) start = sentence.find(pattern);
      if (c.Mode == kMatchStarts && sentence.compare(0, pattern.size(), pattern) == 0) start = 0;
      if (c.Mode == kMatchEnds && sentence.size() >= pattern.size() &&
          sentence.compare(sentence.size() - pattern.size(), pattern.size(), pattern) == 0)
        start = sentence.size() - pattern.size();
      if (c.Mode == kMatchExact && sentence == pattern) start = 0;
      const uint16_t expected = start == std::string::npos ? 0 : start < cut ? 1 : 2;
      EXPECT_EQ(expected, TextRun(c.Pattern, c.Mode));
    }
    chunk = nullptr;
    plat::NoteClose(note);
    note = 0;
  }
}

// Whole words across a cut: a word the records cut is one word, so no match begins inside it; records of
// two fonts are two runs; a run matched in the window only.
TEST_F(ItemSearchTest, ARunsRecordsKeepWordsFontsAndTheWindow) {
  FontId bold;
  bold.Attributes = 0x01;
  Records r;
  r.Text("conc").Text("at").Par();       // 1-3: "concat" holds no whole word "at"
  r.Text("ca").Text("t", bold).Par();    // 4-6: two fonts, two runs
  r.Text("a c").Text("at b").Text("c");  // 7-9
  Open(r);
  chunk->SearchWordBoundaries = 1;
  EXPECT_EQ(0, TextRun("at", kMatchSubstring));
  EXPECT_EQ(0, TextRun("cat", kMatchSubstring, nullptr, nullptr, 1, 1, 6));
  EXPECT_EQ(5, TextRun("cat", kMatchSubstring));  // instances: conc, at, ca, t, a c, at b, c
  EXPECT_EQ(6, TextRun("bc", kMatchEnds));  // the last word, begun in "at b"
  EXPECT_EQ(0, TextRun("c", kMatchEnds));   // inside that word
  chunk->SearchWordBoundaries = 0;
  EXPECT_EQ(7, TextRun("c", kMatchEnds));
  EXPECT_EQ(6, TextRun("t bc", kMatchEnds));
  EXPECT_EQ(0, TextRun("cat b", kMatchSubstring, nullptr, nullptr, 1, 8, 999));  // the run's start is outside
  EXPECT_EQ(6, TextRun("at bc", kMatchSubstring, nullptr, nullptr, 1, 8, 999));
}

// Searching a run of many records costs each record and what a match may reach beyond it once.
TEST_F(ItemSearchTest, SearchingARunOfManyRecordsIsLinear) {
  auto examined = [&](size_t records) {
    Records r;
    for (size_t i = 0; i < records; ++i) r.Text("dog ");
    Open(r);
    const uint64_t before = TextCharactersExamined();
    EXPECT_EQ(0, TextRun("cat", kMatchSubstring));
    EXPECT_EQ(0, TextRun("cat", kMatchEnds));
    return TextCharactersExamined() - before;
  };
  const uint64_t small = examined(500);
  const uint64_t large = examined(4000);
  EXPECT_LE(large, 10u * small);
}

}  // namespace

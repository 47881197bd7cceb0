// Texts from callers and mail: chunk definitions, property strings, paragraph style strings, font
// texts, colour names and base64. Random and damaged texts get an answer, every output keeps
// to its capacity, and what is read back is what a large buffer would have held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/altercontext.h"
#include "fuzz.h"
#include "store/chunkdef.h"
#include "store/fonttable.h"
#include "store/pabdef.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "store/base64.h"
#include "store/color.h"
#include "store/elementkind.h"
#include "store/fontspec.h"
#include "store/propstr.h"
#include "store/textsearch.h"
#include "support/capture.h"

namespace {

using robust::Bytes;
using robust::ExactText;
using robust::Rng;

// ---------------------------------------------------------------------------------------------
// Chunk definitions

std::vector<std::string> DefinitionTokens() {
  // Keywords, numbers around 65535, index lists and every kind of quote. The kind names are added
  // from the parser's own table, so a kind added there is tried here too; rows without a name are
  // skipped.
  std::vector<std::string> t = {"Inside", "Outside", "Before",   "After", "Starts With", "Ends With", "End With",
                                "Contains", "Everything", "STARTS", "ENDS", "SUBSTR", "Substring", "ID", "NAME",
                                "Exact", "*",  "1",  "2-3", "5-",   "65535", "65536", "0", "1,2,3", "'a b'",
                                "|x|", "{y}", "\"q\"", "Row", "Column", "Table 1", ";"};
  for (size_t k = 0; k < kChunkKindCount; ++k)
    if (ChunkKindNameTable[k] != nullptr) t.emplace_back(ChunkKindNameTable[k]);
  return t;
}

std::vector<std::string> ValidDefinitions() {
  // Sound definitions to start the damage from. The last text is split into two literals after
  // \x3B, because a hex escape takes in all hex digits that follow and would swallow the b.
  return {"Graphic 1", "Everything", "Table 1; Row 2; Column 3", "Inside Table 1; Row 2-3", "TABLE 1,3-5,7",
          "Table *", "Text 'Dear' 1", "Text STARTS |Dear| 2", "Text SUBSTR \"x y\" *", "Text ends 'ly'",
          "Table ID 'main' 2", "Table name \"t1\"", "Text 'say \"hi\"' 1", "End With Table 1", "Before Graphic 2",
          "Outside Section 3", "Contains Everything 2", "Text 'a\x10\x27\x3B" "b' 2", "Paragraph 2; Text 1"};
}

// Shared by the definition tests. Printed is the centre: it parses a text, checks the clauses,
// prints them into large and small rooms, copies and frees them. GoogleTest builds a new fixture
// for each test, so each one starts with a fresh session and the same random sequence.
class RobustDefinitions : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::ResetPlatform(); }
  void TearDown() override { testsupport::ResetPlatform(); }

  // The printed form of a definition, or "" with *ok false when it does not parse.
  std::string Printed(const char* text, chunkdef_info* context, bool* ok) {
    // 7 is neither of the allowed answers, so a parse that succeeds without setting the flag fails
    // the check below.
    uint32_t simple = 7;
    RTStatus status = 0;
    chunkdef_info* clauses = ParseChunkDefinition(&session, context, text, &simple, &status);
    *ok = clauses != nullptr;
    // A refusal must name its reason, and only these two are allowed. There are no clauses to free
    // on this path.
    if (clauses == nullptr) {
      EXPECT_TRUE(status == kRTBadArgument || status == kRTNoMemory) << status;
      return {};
    }
    EXPECT_TRUE(simple == 0 || simple == 1);
    // The limit holds for each clause of the chain, not for the chain as a whole.
    for (const chunkdef_info* c = clauses; c != nullptr; c = c->Next) EXPECT_LE(c->IndexCount, kMaxClauseIndexes);
    std::vector<char> big(2 * kSessionTextSize + 64);
    EXPECT_EQ(kRTOk, TavloRTChunk::CalculateDefinition(clauses, big.data(), big.size()));
    const std::string printed(big.data());
    // Every smaller room either holds the whole text or is left empty with 263.
    for (int i = 0; i < 4; ++i) {
      // The cap runs from 0 to one more than the text length, so both sides of the limit are
      // reached. A printed form of 9 characters needs 10 bytes: a cap of 10 must succeed and a cap
      // of 9 must leave an empty text.
      const size_t cap = rng.Below(static_cast<uint32_t>(printed.size() + 2));
      std::vector<char> out(cap, 'x');
      // With a cap of 0 the pointer is null, so the call must notice the missing room before it
      // writes a terminator.
      const RTStatus st = TavloRTChunk::CalculateDefinition(clauses, cap == 0 ? nullptr : out.data(), cap);
      if (cap == 0) {
        EXPECT_NE(kRTOk, st);
      } else if (cap > printed.size()) {
        EXPECT_EQ(kRTOk, st);
        EXPECT_EQ(printed, std::string(out.data()));
      } else {
        EXPECT_EQ(kRTNoMemory, st);
        EXPECT_EQ('\0', out[0]);
      }
    }
    // Copies print the same.
    chunkdef_info* copy = CopyChunkClauses(clauses);
    EXPECT_NE(nullptr, copy);
    EXPECT_EQ(kRTOk, TavloRTChunk::CalculateDefinition(copy, big.data(), big.size()));
    EXPECT_EQ(printed, std::string(big.data()));
    // The copy and the original are freed one after the other, so a copy that shared memory with
    // its source would be freed twice here.
    FreeChunkClauses(copy);
    FreeChunkClauses(clauses);
    return printed;
  }

  LSXLsiSession session;
  Rng rng{robust::Seed(0xDEF10001)};
};

TEST_F(RobustDefinitions, RandomDefinitionsParseOrAreRefusedAndPrintStably) {
  const std::vector<std::string> tokens = DefinitionTokens();
  const std::vector<std::string> valid = ValidDefinitions();
  bool ok = false;
  uint32_t simple = 0;
  // The deleter frees the context clauses on the early return inside the loop as well as at the
  // end. The same context serves many rounds, so no parse may take it over or free it.
  const std::unique_ptr<chunkdef_info, void (*)(chunkdef_info*)> owned(
      ParseChunkDefinition(&session, nullptr, "Table 2", &simple), FreeChunkClauses);
  chunkdef_info* context = owned.get();
  ASSERT_NE(nullptr, context);
  int parsed = 0;
  for (int round = 0; round < robust::Rounds(3000); ++round) {
    std::string text;
    if (rng.OneIn(3)) {
      text = robust::RandomText(rng, tokens, 8);
    } else {
      text = rng.Pick(valid);
      for (uint32_t n = rng.Range(1, 3); n > 0; --n) robust::MutateText(rng, text, tokens);
    }
    // Once in about fifty rounds a tail of kSessionTextSize - 4 to + 3 characters is added, so the
    // total length falls around or past the size of a session text. Digits make one huge number,
    // commas a list of empty entries.
    if (rng.OneIn(50)) text += std::string(kSessionTextSize + rng.Below(8) - 4, rng.OneIn(2) ? '1' : ',');
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << text.substr(0, 120));
    ExactText exact(text);
    chunkdef_info* withContext = rng.OneIn(3) ? context : nullptr;
    const std::string printed = Printed(exact.get(), withContext, &ok);
    // A refused text has been checked inside Printed and has no printed form to go on with.
    if (!ok) continue;
    ++parsed;
    // The printed form is a definition that prints as itself.
    bool again = false;
    ExactText printedText(printed);
    // The second parse gets the same context as the first, since the printed form is only promised
    // to be stable under equal conditions.
    ASSERT_EQ(printed, Printed(printedText.get(), withContext, &again));
    ASSERT_TRUE(again);
    // Printed reports through EXPECT, which does not stop the test. Leaving here keeps one bad
    // definition from being followed by thousands of further messages.
    if (::testing::Test::HasFailure()) return;
  }
  // Mutated definitions that say nothing clear (a range backwards, an open quote, a stray word) are
  // refused: about one in eleven of the rounds still parses.
  EXPECT_GT(parsed, 200);
}

// Found by the test above: a match text that ran to the end of the definition kept a group byte whose
// trail bytes the end had cut off, and its printed form took the closing quote as that trail byte. A
// quote must now be closed; a character the end cuts short is still no part of the definition.
struct CutCase {
  // The text given to the parser, which may end inside a character.
  const char* Definition;
  // The exact text expected back, with the quotes and the index that printing adds.
  const char* Printed;
};

TEST_F(RobustDefinitions, ACharacterCutOffByTheEndIsNoPartOfTheDefinition) {
  // The first case prints in single quotes because its match text holds double quotes; the others
  // come back in double quotes. Where no index is given, or the end has cut it off, the printed
  // form ends in 1.
  const CutCase cases[] = {
      {"Text |m\x14 \xAC" "e \"t1\"|\x10", "Text 'm\x14 \xAC" "e \"t1\"' 1"},
      {"Text 'ab' 2\x10", "Text \"ab\" 2"},
      {"Text 'ab' 2\x14\x20", "Text \"ab\" 2"},
      {"Text 'ab'\x01", "Text \"ab\" 1"},
      {"Text 'ab\x10\x27\x3B'", "Text \"ab\x10\x27\x3B\" 1"},  // a whole character stays
      {"Text 'a\x10' 1'", "Text \"a\x10' 1\" 1"},              // the quote is the character's own
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.Definition);
    bool ok = false;
    ExactText text(c.Definition);
    const std::string printed = Printed(text.get(), nullptr, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(c.Printed, printed);
    ExactText again(printed);
    // The expected form must also print as itself, which would fail if a cut group byte were still
    // in front of the closing quote.
    EXPECT_EQ(printed, Printed(again.get(), nullptr, &ok));
  }
}

TEST_F(RobustDefinitions, TheOlderFormKeepsToItsScratchBuffer) {
  const std::vector<std::string> tokens = DefinitionTokens();
  const std::vector<std::string> valid = ValidDefinitions();
  for (int round = 0; round < robust::Rounds(2000); ++round) {
    std::string text = rng.Pick(valid);
    for (uint32_t n = rng.Range(0, 3); n > 0; --n) robust::MutateText(rng, text, tokens);
    // Match texts of 1 to 300 characters against a scratch buffer of at most 63 bytes, so many of
    // them cannot fit.
    if (rng.OneIn(20)) text = "Text '" + std::string(rng.Range(1, 300), 'x') + "' 1";
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << text.substr(0, 120));
    ExactText exact(text);
    const size_t cap = rng.Below(64);
    std::vector<char> scratch(cap);
    uint32_t simple = 0;
    RTStatus status = 0;
    // This form works in the scratch buffer of the caller and not in a session. The vector has
    // exactly cap elements, and with a cap of 0 the pointer is null.
    chunkdef_info* clauses =
        ParseChunkDefinitionTwin(cap == 0 ? nullptr : scratch.data(), cap, nullptr, exact.get(), &simple, &status);
    // The scratch text must be terminated when a definition was accepted; after a refusal its
    // content is left open.
    if (clauses != nullptr && cap > 0) {
      ASSERT_LT(robust::BoundedLength(scratch.data(), cap), cap);
    }
    FreeChunkClauses(clauses);
  }
}

// A chunk redefined and zoomed by hostile definitions: every step either takes or leaves the chunk as
// it was, and zooming out gives back the definition it had before the first zoom.
TEST_F(RobustDefinitions, ZoomingInAndOutGivesTheDefinitionBack) {
  const std::vector<std::string> tokens = DefinitionTokens();
  const std::vector<std::string> valid = ValidDefinitions();
  TavloRTItem* item = new TavloRTItem(&session);
  auto chunk = std::make_unique<TavloRTChunk>(&session, item);
  // Zero to two edits, so a good share of the texts stays valid and the accepting path is taken
  // often.
  auto mutated = [&] {
    std::string text = rng.Pick(valid);
    for (uint32_t n = rng.Range(0, 2); n > 0; --n) robust::MutateText(rng, text, tokens);
    return text;
  };
  for (int round = 0; round < robust::Rounds(1500); ++round) {
    const std::string first = mutated();
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << first);
    // Taken as a string of its own, since Redefine may replace the text that Definition points to.
    // Null counts as empty, which covers the time before the first accepted definition.
    const std::string was = chunk->Definition != nullptr ? chunk->Definition : "";
    ExactText firstText(first);
    if (chunk->Redefine(firstText.get()) != kRTOk) {
      ASSERT_EQ(was, chunk->Definition != nullptr ? chunk->Definition : "");
      continue;
    }
    ASSERT_NE(nullptr, chunk->Definition);
    // The definition as the chunk holds it, not the text passed in, is what zooming out must give
    // back.
    const std::string base = chunk->Definition;
    for (uint32_t n = rng.Range(1, 3); n > 0; --n) {
      const std::string more = mutated();
      ExactText moreText(more);
      const std::string before = chunk->Definition;
      // ZoomIn answers with a true value when it took the definition. When it refuses, the
      // definition must be the one from before this step, which may itself already be zoomed.
      if (!chunk->ZoomIn(moreText.get())) {
        ASSERT_EQ(before, chunk->Definition);
      }
    }
    // One call undoes all steps, up to three, however many were taken. It also runs when every
    // ZoomIn was refused and must then change nothing.
    chunk->ZoomOut();
    ASSERT_EQ(base, chunk->Definition);
    // The saved definition is gone after zooming out, so the next round starts as a chunk that was
    // never zoomed.
    ASSERT_EQ(nullptr, chunk->UnzoomedDefinition);
  }
  chunk.reset();
}

// Comparisons by mode never read past either text, whatever lengths are claimed within them.
TEST(RobustMatchText, ModesStayWithinTheirTexts) {
  Rng rng(robust::Seed(0xDEF10002));
  const std::vector<std::string> tokens = {"a", "b", "*", "?", "\x10\x27\x3B", "\x14\x20\xAC", "\x14", " ", "A", "\xC4"};
  for (int round = 0; round < robust::Rounds(5000); ++round) {
    const std::string text = robust::RandomText(rng, tokens, 10);
    const std::string pattern = robust::RandomText(rng, tokens, 4);
    ExactText t(text), p(pattern);
    // Starts above any shorter text length, so a call that leaves it unset fails the bound below,
    // on a miss as well as on a match.
    uint16_t matched = 0xFFFF;
    // The mode is a plain number from 0 to 8 cast to the enum, so the modes are chosen by number
    // and not by name.
    const int m = MatchTextByMode(t.get(), static_cast<uint16_t>(text.size()), p.get(),
                                  static_cast<uint16_t>(pattern.size()), static_cast<ChunkMatchMode>(rng.Below(9)),
                                  static_cast<uint16_t>(rng.Below(2)), static_cast<uint16_t>(rng.Below(2)),
                                  static_cast<uint16_t>(rng.Below(2)), static_cast<uint16_t>(rng.Below(2)), 0, &matched,
                                  nullptr);
    ASSERT_TRUE(m == 0 || m == 1);
    ASSERT_LE(matched, text.size());
  }
}

// ---------------------------------------------------------------------------------------------
// Text search

std::vector<std::string> SearchTokens() {
  // The group bytes \x10 and \x14 appear both with the bytes that complete them and alone, so a
  // text or a pattern can end in the middle of a character.
  return {"a", "B", "ab", "*", "?", "**", "*?", " ", "\x10\x27\x3B", "\x14\x20\xAC", "\x14", "\x10", "\x01\x41",
          "\xC4", "e\xCC\x81", "word", "-", "."};
}

// Text and pattern in blocks of exactly their length (no terminating zero: the lengths are explicit).
TEST(RobustTextSearch, MatchesLieWithinTheText) {
  Rng rng(robust::Seed(0x5EA10001));
  const std::vector<std::string> tokens = SearchTokens();
  int found = 0;
  for (int round = 0; round < robust::Rounds(6000); ++round) {
    const std::string text = robust::RandomText(rng, tokens, 12);
    const std::string pattern = robust::RandomText(rng, tokens, 3);
    SCOPED_TRACE(testing::Message() << "round " << round);
    // The extra byte is there only for an empty text. Any other block ends right after its last
    // character, so a search that looks for a terminator reads outside it.
    std::unique_ptr<char[]> t(new char[text.size() + (text.empty() ? 1 : 0)]);
    std::unique_ptr<char[]> p(new char[pattern.size() + (pattern.empty() ? 1 : 0)]);
    std::copy(text.begin(), text.end(), t.get());
    std::copy(pattern.begin(), pattern.end(), p.get());
    uint16_t matched = 0xFFFF;
    const int at = FindTextMatch(t.get(), static_cast<uint16_t>(text.size()), p.get(), static_cast<uint16_t>(pattern.size()),
                                 rng.Below(2), rng.Below(2), rng.Below(2), rng.Below(2), 0, &matched, nullptr);
    // A miss has one form only: -1 together with a matched length of 0.
    if (at < 0) {
      ASSERT_EQ(-1, at);
      ASSERT_EQ(0, matched);
      continue;
    }
    ++found;
    // Even an empty match may not start at the end of the text.
    ASSERT_LT(static_cast<size_t>(at), text.size());
    // Start and length together must stay inside: in a text of 10 bytes, a match at 7 may cover at
    // most 3.
    ASSERT_LE(at + matched, text.size());
  }
  // One round in a hundred has to find something, or the two bounds above would have had little to
  // check.
  EXPECT_GT(found, robust::Rounds(6000) / 100);
}

// Found by the test below: a wildcard pattern whose suffix the text lacks tried every start again and
// searched the rest of the text each time, so one long hostile run held the walk for minutes.
// A wildcard pattern whose suffix is missing gives up after one pass (the cost is measured in
// bench/textsearch_bench.cpp); a suffix at the very end is still found from the first start.
TEST(RobustTextSearch, AWildcardMissIsAnsweredOnAMaximumRun) {
  // 60000 still fits the 16-bit length parameter. Every pattern below ends in b, a letter the run
  // does not hold, so each one must miss.
  const std::string run(60000, 'a');
  for (const char* pattern : {"a*b", "?*b", "a*?b", "aa*ab"}) {
    for (int words = 0; words < 2; ++words) {
      SCOPED_TRACE(testing::Message() << pattern << " words " << words);
      // Any number but 0 will do: the search has to clear it on a miss.
      uint16_t matched = 77;
      EXPECT_EQ(-1, FindTextMatch(run.data(), static_cast<uint16_t>(run.size()), pattern,
                                  static_cast<uint16_t>(std::strlen(pattern)), 1, 0, 1, words, 0, &matched, nullptr));
      EXPECT_EQ(0, matched);
    }
  }
  // The suffix at the very end is still found, from the first start.
  const std::string hit = run + "b";
  uint16_t matched = 0;
  // The match takes in the whole text from position 0: the first a, everything the star covers,
  // and the b at the end, 60001 bytes in all.
  EXPECT_EQ(0, FindTextMatch(hit.data(), static_cast<uint16_t>(hit.size()), "a*b", 3, 1, 0, 1, 0, 0, &matched, nullptr));
  EXPECT_EQ(hit.size(), matched);
}

// The replaced text is built in the session's OptionValue and only its length is returned, so the
// checks look at the session buffers and not at the input.
TEST(RobustTextSearch, ReplacementsKeepToTheSessionBuffers) {
  Rng rng(robust::Seed(0x5EA10002));
  const std::vector<std::string> tokens = SearchTokens();
  auto session = std::make_unique<LSXLsiSession>();
  auto context = std::make_unique<AlterContext_Info>();
  for (int round = 0; round < robust::Rounds(3000); ++round) {
    std::string text = robust::RandomText(rng, tokens, 12);
    // A long run of one letter gives a short pattern a great many matches, and a long replacement
    // then makes the result outgrow the buffer.
    if (rng.OneIn(20)) text = std::string(rng.Range(1000, 5000), 'a');
    const std::string find = robust::RandomText(rng, tokens, 2);
    const std::string replacement = rng.OneIn(10) ? std::string(rng.Range(100, 3000), 'R') : robust::RandomText(rng, tokens, 3);
    SCOPED_TRACE(testing::Message() << "round " << round);
    *context = AlterContext_Info{};
    context->session = session.get();
    ExactText f(find), r(replacement);
    context->actionCode = rng.OneIn(4) ? 2399 : 2392;
    context->text2 = f.get();
    // Half of the time the length is 0 although the text is there, so both ways of passing a text
    // are met.
    context->number2 = static_cast<uint16_t>(rng.OneIn(2) ? 0 : find.size());
    context->text1 = rng.OneIn(8) ? nullptr : r.get();
    // Set without regard to the pointer above, so a null replacement can come with a length that
    // is not 0.
    context->number1 = static_cast<uint16_t>(rng.OneIn(2) ? 0 : replacement.size());
    context->textWildcards = rng.Below(2);
    // Only the characters are copied in and the extra byte is not set, so the function has to go
    // by the length it is given.
    std::unique_ptr<char[]> t(new char[text.size() + 1]);
    std::copy(text.begin(), text.end(), t.get());
    const uint16_t n = ReplaceTextMatches(t.get(), static_cast<uint16_t>(text.size()), context.get());
    // This value is a marker, not a length. The result is then dropped as a whole, leaving an
    // empty text instead of a cut one.
    if (n == kReplaceResultTooLong) {
      ASSERT_EQ('\0', session->OptionValue[0]);
    } else {
      ASSERT_LT(n, sizeof session->OptionValue);
      ASSERT_EQ('\0', session->OptionValue[n]);
    }
    // WorkText must be terminated after either outcome.
    ASSERT_LT(robust::BoundedLength(session->WorkText, sizeof session->WorkText), sizeof session->WorkText);
  }
}

// ---------------------------------------------------------------------------------------------
// Property strings

std::vector<std::string> PropertyTokens() {
  // The four quote characters appear in pairs and alone, keys come with and without their equals
  // sign and in both cases, so values can be left open or run into the next key.
  return {"Width=", "width=5", "Name='a b'", "Name=", "Caption=\"x\"", "TableWidth=", "Yes", "No", "yes", "NO",
          "X=|p q|", "Y=~t~", "=", "'", "\"", "|", "~", "Key", "Name=\x10\x27\x3B\x10\x27\x3B", "Z=\x14\x20\xAC"};
}

TEST(RobustPropertyStrings, ReadersKeepToSmallCapacities) {
  Rng rng(robust::Seed(0x9A090001));
  const std::vector<std::string> tokens = PropertyTokens();
  // The last two keys are a bare equals sign and an empty text, which name no property but still
  // need an answer.
  const char* const keys[] = {"Width=", "Name=", "Caption=", "X=", "Y=", "Z=", "Key=", "=", ""};
  for (int round = 0; round < robust::Rounds(6000); ++round) {
    const std::string props = robust::RandomText(rng, tokens, 8);
    const char* key = rng.Pick(keys);
    SCOPED_TRACE(testing::Message() << "round " << round << ": [" << props << "] key " << key);
    ExactText text(props);

    // The whole value, in room enough for any of it.
    std::vector<char> whole(props.size() + 2, '\0');
    // This read has room for any value the text can hold. Its result is the reference for the
    // reads into small buffers below.
    const int found = GetOptionValue(text.get(), key, whole.data(), whole.size());
    const std::string value = found ? std::string(whole.data()) : std::string();
    ASSERT_LE(value.size(), props.size());

    const size_t cap = rng.Below(9);
    std::unique_ptr<char[]> small(new char[cap == 0 ? 1 : cap]);
    std::memset(small.get(), 'x', cap == 0 ? 1 : cap);
    // With a cap of 0 the pointer is sometimes null and sometimes valid, and neither may be
    // written through.
    char* buffer = cap == 0 ? (rng.OneIn(2) ? nullptr : small.get()) : small.get();
    switch (rng.Below(6)) {
      // Two of the six cases go to GetOptionValue, as it is the one whose output is compared with
      // the reference.
      case 0:
      case 1: {
        const int again = GetOptionValue(text.get(), key, buffer, cap);
        ASSERT_EQ(found, again);
        if (found && cap > 0) {
          const size_t n = robust::BoundedLength(small.get(), cap);
          ASSERT_LT(n, cap);
          ASSERT_EQ(value.substr(0, n), std::string(small.get(), n));
          // A value of 10 bytes in a cap of 8 has room for 7. The text may then have 4 to 7 bytes,
          // since at most three may be given up to avoid splitting a character.
          ASSERT_GE(n + 3, std::min(value.size(), cap - 1));  // cut only to keep a character whole
        }
        break;
      }
      case 2: {
        const int yes = GetYesNoOption(text.get(), key, buffer, cap, rng.Below(2));
        ASSERT_TRUE(yes == 0 || yes == 1);
        break;
      }
      case 3: {
        const uint32_t flags = GetOptionFlagWords(text.get(), key, buffer, cap, 0x10, 0x01, rng.OneIn(2) ? "On" : nullptr,
                                                  rng.OneIn(2) ? "Off" : nullptr);
        // The answer is 0x01 alone or 0x11: the second word is there in either case, only 0x10
        // depends on the option, and no other bit may appear.
        ASSERT_EQ(0x01u, flags & ~0x10u);
        break;
      }
      case 4: {
        // The answer is not compared here or in the next case; what counts is the check of the
        // buffer after the switch.
        FindOptionWithPrefix(text.get(), key, rng.OneIn(2) ? "a" : nullptr, rng.OneIn(2) ? "b" : nullptr, buffer, cap);
        break;
      }
      case 5: {
        GetOptionFlag16(text.get(), key, buffer, cap, 0x8000, 0x0001);
        break;
      }
    }
    // Only asked when the key was found, because a buffer still full of x is fine when there was
    // no value to put in it.
    if (cap > 0 && found) {
      ASSERT_LT(robust::BoundedLength(small.get(), cap), cap);
    }

    // In-place reads give the text back whole once the saved byte is put back.
    {
      ExactText copy(props);
      char saved = 'x';
      // This reader ends the value inside the text itself by writing a zero over the byte that
      // follows it, and hands that byte back in saved.
      char* at = GetOptionValueInPlace(copy.get(), key, &saved);
      if (at != nullptr) {
        ASSERT_GE(at, copy.get());
        ASSERT_LE(at, copy.get() + props.size());
        const size_t end = std::strlen(copy.get());
        // strlen stops at the zero that was written, which is where the saved byte belongs. A
        // saved zero means the value ran to the end of the text, so there is nothing to restore.
        if (saved != '\0') copy.get()[end] = saved;
      }
      // Also reached when the key was not found, and the text must then be untouched.
      ASSERT_EQ(props, std::string(copy.get()));
    }
    // Removal only shortens the text.
    {
      ExactText copy(props);
      const int removed = RemoveOption(copy.get(), key);
      const size_t n = std::strlen(copy.get());
      ASSERT_LE(n, props.size());
      if (!removed) {
        ASSERT_EQ(props, std::string(copy.get()));
      }
    }
    // Positions up to and including the terminator are allowed. Even for a text that already uses
    // all four quote characters, one of the four comes back.
    const char q = PickQuoteChar(text.get(), static_cast<int>(rng.Below(static_cast<uint32_t>(props.size() + 1))));
    ASSERT_TRUE(q == '\'' || q == '"' || q == '|' || q == '~');
    const char* word = FindWholeWord(text.get(), rng.OneIn(2) ? "Yes" : "a");
    // A hit lies strictly before the terminator, so it always points at a character of the text.
    ASSERT_TRUE(word == nullptr || (word >= text.get() && word < text.get() + props.size()));
  }
}

// ---------------------------------------------------------------------------------------------
// Paragraph definitions and style strings

Bytes ParagraphRecord(Rng& rng) {
  // A record with random content but a header that is right: the signature in the first two bytes
  // and a length equal to the real size in the next two. The damage is done by the test.
  const uint16_t length = rng.Pick({uint16_t{70}, uint16_t{82}, uint16_t{90}});
  Bytes r = robust::RandomBytes(rng, length);
  plat::PutU16(r.data(), kSigPABDefinition);
  plat::PutU16(r.data() + 2, length);
  return r;
}

TEST(RobustParagraphs, DefinitionsAreReadWithinTheirBytes) {
  Rng rng(robust::Seed(0x9ABD0001));
  for (int round = 0; round < robust::Rounds(5000); ++round) {
    SCOPED_TRACE(round);
    Bytes r = ParagraphRecord(rng);
    if (rng.OneIn(2)) robust::MutateRecords(rng, r);
    if (rng.OneIn(3)) plat::PutU16(r.data() + 2, static_cast<uint16_t>(robust::HostileLength(rng)));
    if (r.size() < 4) r.resize(4);
    // Half of the records are also cut, so the length stated in the header and the bytes that are
    // there often disagree.
    const size_t avail = rng.OneIn(2) ? r.size() : rng.Below(static_cast<uint32_t>(r.size() + 1));
    std::unique_ptr<uint8_t[]> exact(new uint8_t[avail == 0 ? 1 : avail]);
    std::copy_n(r.data(), avail, exact.get());
    _CDPABDEFEXT def;
    const RTStatus st = ReadPABDefinition(avail == 0 ? nullptr : exact.get(), avail, &def);
    if (st != kRTOk) {
      ASSERT_EQ(kRTBadArgument, st);
      continue;
    }
    // An accepted length is both one the structure can hold and one the input really had, so the
    // later steps can rely on it.
    ASSERT_TRUE(def.Length >= kPABDefinitionFixedSize && def.Length <= kPABDefinitionMaxSize);
    ASSERT_LE(def.Length, avail);
    // What was read writes back as the same bytes, within every room that holds it.
    uint8_t out[kPABDefinitionMaxSize + 8];
    // The bytes past the room offered to the write keep this mark. The check of
    // out[kPABDefinitionMaxSize] shows that nothing was written beyond it.
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(kRTOk, WritePABDefinition(def, out, kPABDefinitionMaxSize));
    // Extension fields count only when the record holds them whole: compared up to the last one that is.
    size_t whole = kPABDefinitionFixedSize;
    // Finds the last field end within the record. For a length of 84 that is 82, so bytes 4 to 81
    // are compared and the two bytes of the unfinished field are left out. The first four bytes
    // are the header and are not compared either.
    for (const size_t end : {72, 74, 76, 78, 80, 82, 86, 90})
      if (end <= def.Length) whole = end;
    ASSERT_EQ(0, std::memcmp(out + 4, exact.get() + 4, whole - 4));
    ASSERT_EQ(0xEE, out[kPABDefinitionMaxSize]);
    const size_t cap = rng.Below(kPABDefinitionMaxSize + 1);
    std::unique_ptr<uint8_t[]> room(new uint8_t[cap == 0 ? 1 : cap]);
    const RTStatus wst = WritePABDefinition(def, room.get(), cap);
    // The limit is exact: a room of def.Length bytes succeeds and one byte less is refused.
    ASSERT_EQ(cap < def.Length ? kRTNoMemory : kRTOk, wst);

    // Described in both forms, in any room: whole, or cut with 263, always terminated.
    for (int form = 0; form < 2; ++form) {
      std::vector<char> whole(4096);
      ASSERT_EQ(kRTOk, DescribeParagraphDefinition(form, def, whole.data(), whole.size(), rng.Below(2)));
      const size_t n = std::strlen(whole.data());
      // The room goes from a lone terminator up to about the full text, so both cut and whole
      // results come up.
      const size_t small = rng.Range(1, static_cast<uint32_t>(n + 2));
      std::unique_ptr<char[]> cut(new char[small]);
      const RTStatus dst = DescribeParagraphDefinition(form, def, cut.get(), small, 0);
      ASSERT_LT(robust::BoundedLength(cut.get(), small), small);
      // The status is not tied to n, since the last argument is 0 here but random in the first
      // call, and the two texts may differ in length.
      ASSERT_TRUE(dst == kRTOk || dst == kRTNoMemory);
    }
  }
}

std::vector<std::string> StyleTokens() {
  // Names in several spellings, numbers far outside any page, a list of 26 tabs, quotes left open
  // and flags with both signs. They are meant to be joined in any order.
  return {"LEFTMARGIN=1.5", "RIGHTMARGIN=", "LEFTMARGINFIRST=-2", "LEFTMARGINOFFSET=1", "LEFTMARGINPERCENT=250",
          "RightMarginPercent=0", "FirstLeftMarginOffset=0.5", "Above=double", "Below=1.5", "InterLine=x",
          "Justify=center", "Justify=", "TabInterval=0.25", "TabInterval=1e300", "Tabs='L1 R2.5;C4'",
          "Tabs=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26", "Tabs='R-1e9 D1e9'",
          "HIDE_WEB", "+KEEP_TOGETHER", "-HIDE_READ", "NO_FLAGS", "+BULLET", "-LIST_TYPE", "+CIRCLE_LIST",
          "ShiftLeftOffset=-99999", "ShiftRightPercent=1e10", "LM_OFFSET", "+RM_PERCENT", "HIDE_MOBILE", "(", ")",
          "Tabs=", "Tabs='", "LEFTMARGIN='"};
}

TEST(RobustParagraphs, StyleStringsParseIntoBoundedChangeSets) {
  Rng rng(robust::Seed(0x9ABD0002));
  const std::vector<std::string> tokens = StyleTokens();
  // One session serves all rounds, so a parse must not depend on what an earlier one left in it.
  LSXLsiSession session;
  for (int round = 0; round < robust::Rounds(3000); ++round) {
    const std::string text1 = robust::RandomText(rng, tokens, 8);
    const std::string text2 = rng.OneIn(2) ? robust::RandomText(rng, tokens, 4) : std::string();
    SCOPED_TRACE(testing::Message() << "round " << round << ": [" << text1 << "] [" << text2 << "]");
    ExactText t1(text1), t2(text2);
    ParagraphChanges_Info changes;
    // Any text is accepted, nonsense included, so the status is always kRTOk and the bounds lie in
    // the records that come out.
    ASSERT_EQ(kRTOk, ParseParagraphString(rng.OneIn(2) ? &session : nullptr, t1.get(), rng.OneIn(2) ? t2.get() : nullptr,
                                          &changes));
    for (const _CDPABDEFEXT& r : changes.Records) ASSERT_LE(r.Tabs, kPABMaxTabs);
    // Applied to a definition of each length, the result is a definition that writes.
    _CDPABDEFEXT def;
    // The starting definition is default apart from its length, since changes to extension fields
    // may need a longer form than the one they start from.
    def.Length = rng.Pick({kPABDefinitionFixedSize, kPABDefinitionExtSize, kPABDefinitionMaxSize});
    const uint16_t length = ApplyParagraphChanges(def, changes, rng.Below(2), rng.Below(2));
    // The result has one of three lengths and nothing in between, whatever was asked for.
    ASSERT_TRUE(length == 70 || length == 82 || length == 90) << length;
    ASSERT_LE(def.Tabs, kPABMaxTabs);
    uint8_t out[kPABDefinitionMaxSize];
    // The new length is the return value and has to be put into the definition before it is
    // written, because the write goes by def.Length.
    def.Length = length;
    ASSERT_EQ(kRTOk, WritePABDefinition(def, out, sizeof out));
    MatchParagraphDefinition(def, changes);
    char text[512];
    const RTStatus dst = DescribeParagraphDefinition(rng.Below(2), def, text, sizeof text, rng.Below(2));
    // 512 bytes need not hold every description, so a cut one is accepted here.
    ASSERT_TRUE(dst == kRTOk || dst == kRTNoMemory);
  }
}

// ---------------------------------------------------------------------------------------------
// Font texts and colours

std::vector<std::string> FontTokens() {
  // Sizes at and past the limits of one byte, colours with numbers out of range or no closing
  // bracket, and known names with and without a sign.
  return {"BOLD", "+ITALIC", "-UNDERLINE", "12pt", "255pt", "999pt", "0pt", "pt", "Arial", "Courier", "Helvetica",
          "RED", "BLUE", "#ff0000", "RGB(1,2,3)", "RGB(999,-1", "COLOR12", "COLOR999", "HighlightYellow",
          "+HighlightPink", "-HighlightBlue", "SystemColor", "Plain", "Shadowed", "+EXTRUDE", "Superscript",
          "'Times New Roman'", "\x10\x27\x3B", "Default Sans Serif", "ff00ff", "WINDOWTEXT"};
}

// ClientPreferenceFlag is global, so it is saved before each test and put back after it, also when
// an ASSERT ends the test early. The session is declared before the item built on it, so the item
// is destroyed first.
class RobustFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = ClientPreferenceFlag;
    // The built-in faces go into the item's state first, so that the face names have something to
    // be looked up in.
    WriteBuiltInFaces(item.State);
  }
  void TearDown() override { ClientPreferenceFlag = saved; }
  LSXLsiSession session;
  TavloRTItem item{&session};
  uint32_t saved = 0;
};

TEST_F(RobustFonts, FontTextsParseApplyAndPrintWithinBounds) {
  Rng rng(robust::Seed(0xF0A70001));
  const std::vector<std::string> tokens = FontTokens();
  for (int round = 0; round < robust::Rounds(4000); ++round) {
    const std::string text1 = robust::RandomText(rng, tokens, rng.OneIn(10) ? 60 : 6);
    const std::string text2 = robust::RandomText(rng, tokens, 3);
    SCOPED_TRACE(testing::Message() << "round " << round << ": [" << text1.substr(0, 100) << "]");
    ClientPreferenceFlag = rng.Below(2);
    ExactText t1(text1), t2(text2);
    FontSpec_Info specs[2] = {};
    FontSpecMask_Info masks[2] = {};
    // Any text is accepted. The call fills two specs with their masks: the first is applied below
    // and the second is used for matching.
    ASSERT_EQ(kRTOk, ParseFontSpec(t1.get(), rng.OneIn(2) ? t2.get() : nullptr, rng.OneIn(2) ? &item : nullptr,
                                   specs, masks));
    // Four random bytes stand for a font id as a damaged record might hold it, so face, size and
    // attributes can have any value.
    uint8_t font[kFontIDSize] = {rng.Byte(), rng.Byte(), rng.Byte(), rng.Byte()};
    uint8_t colorValue[kTextColorValueSize] = {};
    int needs = 0, effect = 0;
    ApplyFontSpecExtended(font, rng.OneIn(2) ? colorValue : nullptr, &needs, &effect, &specs[0], &masks[0]);
    FontMatchesSpecExtended(font, colorValue, &specs[1], &masks[1]);
    static constexpr uint16_t kProps[] = {kFontPropFont, kFontPropFontColor, kFontPropFontFace, kFontPropPointSize,
                                          kFontPropTextAttributes, 1, 0};
    const size_t cap = rng.Below(24);
    std::unique_ptr<char[]> out(new char[cap == 0 ? 1 : cap]);
    // The buffer is not filled beforehand, so a terminator within cap has to come from the call
    // itself, also for a property it has no text for.
    FontToText(font, rng.OneIn(2) ? colorValue : nullptr, rng.OneIn(2) ? &item : nullptr, out.get(), cap,
               rng.Pick(kProps));
    if (cap > 0) {
      ASSERT_LT(robust::BoundedLength(out.get(), cap), cap);
    }
    // The FONTID of a text-run record of any size.
    const Bytes record = robust::RandomBytes(rng, rng.Below(12));
    std::unique_ptr<uint8_t[]> exact(new uint8_t[record.size() + 1]);
    if (!record.empty()) std::copy_n(record.data(), record.size(), exact.get());
    // Records of 0 to 11 bytes may be too short to hold a font id. The output buffer is shared
    // with the call above, and only its terminator is checked.
    FontToTextOfRecord(exact.get(), record.size(), &item, out.get(), cap, rng.Pick(kProps));
    if (cap > 0) {
      ASSERT_LT(robust::BoundedLength(out.get(), cap), cap);
    }
  }
}

TEST(RobustColors, NamesIndexesAndRecordsStayWithinTheirTables) {
  Rng rng(robust::Seed(0xC010E001));
  const std::vector<std::string> tokens = FontTokens();
  const uint32_t saved = ClientPreferenceFlag;
  for (int round = 0; round < robust::Rounds(6000); ++round) {
    ClientPreferenceFlag = rng.Below(2);
    // Half of the texts start as a name from the colour table, so that a single edit gives a near
    // miss instead of plain noise.
    std::string text = rng.OneIn(2) ? robust::RandomText(rng, tokens, 2) : NamedColorTable[rng.Below(kNamedColorRows)].Name;
    if (rng.OneIn(2)) robust::MutateText(rng, text, tokens);
    SCOPED_TRACE(testing::Message() << "round " << round << ": [" << text << "]");
    ExactText exact(text);
    ParseColorText(exact.get());
    uint16_t index = static_cast<uint16_t>(rng.Next());
    ColorValue value = 0;
    const RTStatus st = ParseColorName(exact.get(), &index, &value);
    ASSERT_TRUE(st == kRTOk || st == kRTBadArgument);
    IsHexText(exact.get());
    FindWholeWordAlpha(exact.get(), "red");
    FindWordStart(exact.get(), "COLOR");

    // Half of the indexes are below 260, which crowds them around the ends of small tables and
    // just past 255; the other half can be any 16-bit number.
    const uint16_t anyIndex = rng.OneIn(2) ? static_cast<uint16_t>(rng.Next()) : static_cast<uint16_t>(rng.Below(260));
    const size_t cap = rng.Below(32);
    std::unique_ptr<char[]> out(new char[cap == 0 ? 1 : cap]);
    ColorIndexToText(anyIndex, out.get(), cap, static_cast<int>(rng.Below(4)));
    if (cap > 0) {
      ASSERT_LT(robust::BoundedLength(out.get(), cap), cap);
    }
    const size_t recordSize = rng.Below(16);
    const Bytes record = robust::RandomBytes(rng, recordSize);
    std::unique_ptr<uint8_t[]> exactRecord(new uint8_t[recordSize == 0 ? 1 : recordSize]);
    if (recordSize > 0) std::copy_n(record.data(), recordSize, exactRecord.get());
    // The record is null in one call out of four while recordSize keeps its value, so the pointer
    // has to be tested as well as the size.
    ColorValueToText(anyIndex, rng.OneIn(4) ? nullptr : exactRecord.get(), recordSize, out.get(), cap, rng.Below(2));
    if (cap > 0) {
      ASSERT_LT(robust::BoundedLength(out.get(), cap), cap);
    }
  }
  ClientPreferenceFlag = saved;
}

// ---------------------------------------------------------------------------------------------
// Base64

// Decoding as the format says: every alphabet character gives six bits, everything else is skipped,
// bits that do not make a whole byte are dropped.
Bytes ReferenceDecode(const std::string& text) {
  Bytes out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = Base64CharValue(c);
    if (v < 0) continue;
    // Trace for "Zm9v": Z and m give 25 and 38, so bits is 1638 with count 12, and 1638 >> 4 is
    // 0x66. The 4 bits left over join the next character, and the four characters give three
    // bytes. Old bits stay in the upper part and are dropped by the cast to one byte.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    // One test is enough: count is below 8 before 6 is added, so a character can complete at most
    // one byte.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

TEST(RobustBase64, DecodingKeepsToItsRoom) {
  Rng rng(robust::Seed(0xBA5E0001));
  const std::vector<std::string> tokens = {"Zm9v", "YmFy", "==", "=", "\r\n", " ", "!", "+/", "-_", "A", "\x80"};
  for (int round = 0; round < robust::Rounds(5000); ++round) {
    std::string text = robust::RandomText(rng, tokens, 20);
    if (rng.OneIn(3)) {
      // 200 bytes take 268 characters in base64, which leaves ample room for line breaks.
      char encoded[512];
      const Bytes data = robust::RandomBytes(rng, rng.Range(1, 200));
      const uint32_t n = Base64EncodeBuffer(encoded, sizeof encoded, data.data(), static_cast<uint16_t>(data.size()),
                                            rng.Below(2), rng.Below(2));
      text.assign(encoded, n);
      robust::MutateText(rng, text, tokens);
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    const Bytes expected = ReferenceDecode(text);
    // Either the capacity the library itself works out for this length, or a room of 0 to 15 bytes
    // that is often too small.
    const size_t cap = rng.OneIn(2) ? Base64DecodedCapacity(static_cast<uint32_t>(text.size())) : rng.Below(16);
    std::unique_ptr<uint8_t[]> out(new uint8_t[cap == 0 ? 1 : cap]);
    RTStatus st = 77;
    ExactText exact(text);
    const uint32_t n = Base64Decode(exact.get(), out.get(), cap, static_cast<uint32_t>(text.size()), &st);
    ASSERT_LE(n, cap);
    // Decoding fills the room it has. Twelve bytes into a cap of 5 give the first five, a count of
    // 5 and kRTNoMemory, so a caller must look at the status to know that the rest is lost.
    ASSERT_EQ(std::min(expected.size(), cap), n);
    ASSERT_EQ(expected.size() > cap ? kRTNoMemory : kRTOk, st);
    ASSERT_EQ(Bytes(expected.begin(), expected.begin() + n), Bytes(out.get(), out.get() + n));
  }
}

TEST(RobustBase64, EncodingIntoAnyRoomIsWholeOrEmpty) {
  Rng rng(robust::Seed(0xBA5E0002));
  for (int round = 0; round < robust::Rounds(3000); ++round) {
    const Bytes data = robust::RandomBytes(rng, rng.Range(1, 300));
    const int lf = rng.Below(2), breaks = rng.Below(2);
    // The extra byte is the terminator, which Base64TextLength does not count.
    const size_t need = Base64TextLength(data.size(), lf, breaks) + 1;
    // Half of the rooms are exact or one or two bytes short, where a wrong limit shows. Three
    // bytes make four characters, so without line breaks need is 5: a cap of 5 succeeds and a cap
    // of 4 must fail.
    const size_t cap = rng.OneIn(2) ? need - rng.Below(3) : rng.Below(static_cast<uint32_t>(need + 2));
    std::unique_ptr<char[]> out(new char[cap == 0 ? 1 : cap]);
    RTStatus st = 77;
    const uint32_t n =
        Base64EncodeBuffer(out.get(), cap, data.data(), static_cast<uint16_t>(data.size()), lf, breaks, &st);
    if (cap >= need) {
      ASSERT_EQ(kRTOk, st);
      ASSERT_EQ(need - 1, n);
      // The reference decoder skips line breaks, so the same comparison serves all settings of lf
      // and breaks.
      ASSERT_EQ(data, ReferenceDecode(std::string(out.get(), n)));
    } else {
      ASSERT_NE(kRTOk, st);
      if (cap > 0) {
        // Unlike decoding, encoding leaves no partial result: when the text does not fit, the
        // buffer holds an empty text.
        ASSERT_EQ('\0', out[0]);
      }
    }
  }
}

}  // namespace

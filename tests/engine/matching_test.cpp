// Keyword and wiki matching, end to end: a note's Body as the editor writes it, a keyword database
// with a view "Terms" (first sorted column Subject), and the chunk methods LinkMatching (with its
// modes) and WikiMatching; the checks read the records the item holds afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <ctime>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "engine/alterrichtext.h"
#include "engine/designcollection.h"
#include "engine/matching.h"
#include "platform/faults.h"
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

// The records' text with each link's or button's text in brackets and bold pieces between stars.
std::string LinkedBold(const std::vector<Rec>& records) {
  std::string out;
  for (const Rec& r : records) {
    if (r.Signature == kSigTextRun) out += (r.FontAttributes() & 1) != 0 ? "*" + r.Text() + "*" : r.Text();
    if (r.Signature == 0xFFAD || r.Signature == 0xFFA9) out += "[";
    if (r.Signature == 0x00AE || r.Signature == 0x00AA) out += "]";
  }
  return out;
}

struct CutCase {
  const char* Name;
  Records Body;
  const char* Linked;  // LinkedBold afterwards
};

TEST_F(MatchingTest, LinkMatchingLinksWholeWordsOnly) {
  AddTerm("cat`mat");
  Open(Records().Text("the cat sat on the mat by the catalog"));
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->LinkMatching("", kKeywords, "Terms", "Subject", "", "", kActionLinkMatching));
  EXPECT_EQ(kRTOk, chunk->Status);
  EXPECT_EQ("the [cat] sat on the [mat] by the catalog", Linked(Now())) << Show(Now());
  // A second call finds the words inside their links and leaves them.
  ASSERT_EQ(kRTOk, chunk->LinkMatching("", kKeywords, "Terms", "Subject", "", "", kActionLinkMatching));
  EXPECT_EQ("the [cat] sat on the [mat] by the catalog", Linked(Now())) << Show(Now());
}

// A word is a word to a reader wherever the records cut it: a keyword split over two records is
// linked whole, and one that goes on in the next record (another font) is no whole word.
TEST_F(MatchingTest, WordsAreWholeAcrossTheRecordsOfAParagraph) {
  const testsupport::FontId bold{1, 1, 0, 10};
  const CutCase cases[] = {
      {"a word in bold going on", Records().Text("the ").Text("cat", bold).Text("s sat"), "the *cat*s sat"},
      {"a word going on before", Records().Text("bob").Text("cat sat"), "bobcat sat"},
      {"a keyword split", Records().Text("the ca").Text("t sat"), "the [cat] sat"},
      {"a keyword split in fonts", Records().Text("the ").Text("ca", bold).Text("t sat on the ma").Text("t"),
       "the [*cat*] sat on the [mat]"},
      {"a whole word in bold", Records().Text("the ").Text("cat", bold).Text(" sat"), "the [*cat*] sat"},
      {"two paragraphs", Records().Text("the ca").Par().Text("t"), "the cat"},
  };
  AddTerm("cat`mat");
  for (const CutCase& c : cases) {
    Open(c.Body);
    auto chunk = Everything();
    ASSERT_EQ(kRTOk, chunk->LinkMatching("", kKeywords, "Terms", "Subject", "", "", kActionLinkMatching)) << c.Name;
    const std::vector<Rec> now = Now();
    EXPECT_EQ(c.Linked, LinkedBold(now)) << c.Name << ": " << Show(now);
  }
}

struct ModeCase {
  const char* Options;
  const char* Body;
  const char* Expected;
};

TEST_F(MatchingTest, MatchModesAndSingleMatch) {
  const ModeCase cases[] = {
      {"", "concatenate the cat", "concatenate the [cat]"},
      {"MatchText=Starts", "the catalog and cat", "the [cat]alog and [cat]"},
      {"MatchText=Starts ReplaceExtra=Yes", "the catalog", "the [catalog]"},
      {"MatchText=Ends", "a bobcat or catalog", "a bob[cat] or catalog"},
      {"MatchText=Substr", "concatenate", "con[cat]enate"},
      {"", "cat and cat", "[cat] and [cat]"},
      {"SingleMatch=Yes", "cat and cat", "[cat] and cat"},
  };
  AddTerm("cat");
  for (const ModeCase& c : cases) {
    Open(Records().Text(c.Body));
    auto chunk = Everything();
    ASSERT_EQ(kRTOk, chunk->LinkMatching("", kKeywords, "Terms", "Subject", "", c.Options, kActionLinkMatching));
    EXPECT_EQ(c.Expected, Linked(Now())) << c.Options << ": " << Show(Now());
  }
}

TEST_F(MatchingTest, HighlightMatchingColoursTheKeywords) {
  AddTerm("cat`mat");
  Open(Records().Text("the cat sat on the mat by the catalog"));
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->HighlightMatching("", kKeywords, "Terms", "Subject", "", ""));
  const std::vector<Rec> now = Now();
  EXPECT_EQ("the cat sat on the mat by the catalog", Linked(now)) << Show(now);
  const std::vector<Rec> runs = Only(now, kSigTextRun);
  ASSERT_EQ(5u, runs.size()) << Show(now);
  EXPECT_EQ("cat", runs[1].Text());
  EXPECT_EQ("mat", runs[3].Text());
  EXPECT_NE(runs[0].FontColor(), runs[1].FontColor());
  EXPECT_EQ(runs[1].FontColor(), runs[3].FontColor());
  EXPECT_EQ(runs[0].FontColor(), runs[4].FontColor());
}

// The colour that matching writes is seen by FontInUse as the colour the font actions write.
TEST_F(MatchingTest, FontInUseSeesTheColourOfEveryWriter) {
  AddTerm("cat");
  struct FontCase {
    const char* Writer;
    const char* HighlightFont;  // null: the item's default
    const char* Spec;
  };
  const FontCase cases[] = {
      {"ChangeFont", nullptr, "RED"},          {"HighlightText", nullptr, "RED"},
      {"HighlightMatching", nullptr, "RED"},   {"HighlightMatching", nullptr, "+BOLD"},
      {"ChangeFont", nullptr, "BLUE"},         {"HighlightText", "BLUE", "BLUE"},
      {"HighlightMatching", "", "BLUE"},
  };
  for (const FontCase& c : cases) {
    SCOPED_TRACE(std::string(c.Writer) + " " + c.Spec);
    Open(Records().Text("the cat sat"));
    if (c.HighlightFont != nullptr) {
      ASSERT_EQ(1, item->SetPropertyText("HighlightFont", c.HighlightFont, 0));
    }
    auto chunk = Everything();
    EXPECT_EQ(0, chunk->FontInUse(c.Spec));
    const std::string writer = c.Writer;
    if (writer == "ChangeFont") {
      auto word = std::unique_ptr<TavloRTChunk>(item->DefineChunk("Everything"));
      ASSERT_EQ(kRTOk, word->ChangeFont(std::string(c.Spec) == "BLUE" ? "BLUE" : "RED +BOLD", nullptr, 0));
    } else if (writer == "HighlightText") {
      ASSERT_EQ(kRTOk, chunk->HighlightText("cat", 0));
    } else {
      ASSERT_EQ(kRTOk, chunk->HighlightMatching("", kKeywords, "Terms", "Subject", "", ""));
    }
    auto after = Everything();
    EXPECT_EQ(1, after->FontInUse(c.Spec)) << Show(Now());
  }
}

TEST_F(MatchingTest, KeywordMatchingReportsAndChangesNothing) {
  AddTerm("cat`mat");
  AddTerm("dog");
  Open(Records().Text("the cat sat on the mat by the cat"));
  const std::string before = AllBytes(Now());
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->KeywordMatching("", kKeywords, "Terms", "Subject", "", ""));
  EXPECT_EQ("cat,mat", std::string(session->TextBuffer, session->TextLength));
  EXPECT_EQ(before, AllBytes(Now()));
  ASSERT_EQ(kRTOk, chunk->KeywordMatching("", kKeywords, "Terms", "Subject", "", "Separator=;"));
  EXPECT_EQ("cat;mat", std::string(session->TextBuffer, session->TextLength));
}

// Appending, inserting and replacing copy the keyword document's rich text when the properties text
// is a plain field name (that item) or absent (its "Body"); a real formula's result is written as text.
TEST_F(MatchingTest, KeywordDocumentsAreCopiedAroundTheMatch) {
  keywords->AddDocument([&](plat::NoteHandle n) {
    testsupport::AddText(n, "Subject", "cat");
    testsupport::AddText(n, "Form", "Term");
    testsupport::AddRichTextInstances(n, "Body", Records().Text("feline"));
    testsupport::AddRichTextInstances(n, "Pet", Records().Text("pet"));
  });
  struct CopyCase {
    uint16_t Mode;
    const char* Properties;
    const char* Expected;
  };
  const CopyCase cases[] = {
      {kLinkMatchAppend, "Pet", "the catpet sat"},
      {kLinkMatchAppend, "", "the catfeline sat"},
      {kLinkMatchAppend, "Subject + \"!\"", "the catcat! sat"},
      {kLinkMatchInsert, "Pet", "the petcat sat"},
      {kLinkMatchInsert, "", "the felinecat sat"},
      {kLinkMatchInsert, "Subject + \"!\"", "the cat!cat sat"},
      {kLinkMatchReplace, "Pet", "the pet sat"},
      {kLinkMatchReplace, "", "the feline sat"},
      {kLinkMatchReplace, "Subject + \"!\"", "the cat! sat"},
  };
  for (const CopyCase& c : cases) {
    Open(Records().Text("the cat sat"));
    auto chunk = Everything();
    EXPECT_EQ(kRTOk, chunk->LinkMatching("", kKeywords, "Terms", "Subject", c.Properties, "", c.Mode));
    EXPECT_EQ(kRTOk, chunk->Status) << c.Mode << " " << c.Properties;
    EXPECT_EQ(c.Expected, AllText(Now())) << c.Mode << " " << c.Properties << ": " << Show(Now());
  }
}

// Two keyword documents copied in one pass: each copy's paragraph definitions get ids of their own, so
// that no two definitions share an id and each copied text keeps its own document's paragraph.
TEST_F(MatchingTest, EachKeywordCopyGetsParagraphIdsOfItsOwn) {
  const auto addTerm = [&](const char* subject, const char* text, uint16_t margin) {
    keywords->AddDocument([&](plat::NoteHandle n) {
      testsupport::AddText(n, "Subject", subject);
      testsupport::AddText(n, "Form", "Term");
      testsupport::AddRichTextInstances(
          n, "Body", Records().PabDef(testsupport::PabSpec{.Id = 1, .LeftMargin = margin}).PabRef(1).Text(text));
    });
  };
  addTerm("cat", "feline", 100);
  addTerm("mat", "rug", 200);
  struct CopyCase {
    uint16_t Mode;
    bool TargetHasDefinition;  // without one, the first copy keeps its ids
  };
  for (const CopyCase c : {CopyCase{kLinkMatchAppend, true}, CopyCase{kLinkMatchInsert, true},
                           CopyCase{kLinkMatchAppend, false}}) {
    SCOPED_TRACE(::testing::Message() << c.Mode << " " << c.TargetHasDefinition);
    Records body;
    if (c.TargetHasDefinition) body.PabDef(1).PabRef(1);
    Open(body.Text("the cat sat on the mat"));
    auto chunk = Everything();
    ASSERT_EQ(kRTOk, chunk->LinkMatching("", kKeywords, "Terms", "Subject", "", "", c.Mode));
    ASSERT_EQ(kRTOk, chunk->Status);
    const std::vector<Rec> now = Now();
    std::map<uint16_t, uint16_t> margins;  // definition id -> left margin
    for (const Rec& r : Only(now, kSigPABDefinition))
      EXPECT_TRUE(margins.emplace(r.Word(4), r.Word(14)).second) << "id " << r.Word(4) << " twice: " << Show(now);
    EXPECT_EQ(c.TargetHasDefinition ? 3u : 2u, margins.size()) << Show(now);
    // The paragraph in force at each copied text is its own document's.
    const auto marginAt = [&](const std::string& word) {
      uint16_t current = 0;
      for (const Rec& r : now) {
        if (r.Signature == kSigPABReference) current = r.Word(2);
        if (r.Signature == kSigTextRun && r.Text().find(word) != std::string::npos)
          return margins.count(current) != 0 ? margins[current] : uint16_t{0};
      }
      return uint16_t{0};
    };
    EXPECT_EQ(100, marginAt("feline")) << Show(now);
    EXPECT_EQ(200, marginAt("rug")) << Show(now);
  }
}

struct KeywordCase {
  const char* Subject;
  const char* Options;
  uint16_t WordBoundaries;
  const char* Body;
  const char* Reported;
};

TEST_F(MatchingTest, KeywordsAreTakenByLengthAndBoundaries) {
  const std::string longWord(100, 'x');
  const KeywordCase cases[] = {
      {"a`bb`ccc", "MinLength=2", 0, "a bb ccc", "bb,ccc"},
      {"a`bb`ccc", "", 0, "a bb ccc", "ccc"},
      {"ab`cd", "MinLength=0", 0, "ab cd", "ab,cd"},
      {"ab`cde", "MinLength=200", 0, "ab cde", "cde"},
      {"9lives`cats", "", 1, "9lives cats", "cats"},
      {longWord.c_str(), "", 0, longWord.c_str(), ""},  // matched on its first 80: the word goes on
  };
  int n = 0;
  for (const KeywordCase& c : cases) {
    // A database of its own for each case, so that no cached index serves it.
    const std::string path = "edit/keywords" + std::to_string(++n) + ".nsf";
    testsupport::NotesDb own(path);
    AddView(own, "Terms", "Subject");
    own.AddDocument([&](plat::NoteHandle h) { testsupport::AddText(h, "Subject", c.Subject); });
    Open(Records().Text(c.Body));
    auto chunk = Everything();
    chunk->SearchWordBoundaries = c.WordBoundaries;
    ASSERT_EQ(kRTOk, chunk->KeywordMatching("", path.c_str(), "Terms", "Subject", "", c.Options)) << c.Subject;
    EXPECT_EQ(c.Reported, std::string(session->TextBuffer, session->TextLength)) << c.Subject << " " << c.Options;
  }
  // With the match anywhere, the long keyword's first 80 characters are found.
  AddTerm(longWord);
  Open(Records().Text(longWord));
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->KeywordMatching("", kKeywords, "Terms", "Subject", "", "MatchText=Substr"));
  EXPECT_EQ(std::string(80, 'x'), std::string(session->TextBuffer, session->TextLength));
}

TEST_F(MatchingTest, ASelectionFormulaNamesTheKeywordDocuments) {
  AddTerm("cat", "Term");
  AddTerm("mat", "Other");
  Open(Records().Text("the cat on the mat"));
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->LinkMatching("", kKeywords, "SELECT Form = \"Term\"", "Subject", "", "", kActionLinkMatching));
  EXPECT_EQ(kRTOk, chunk->Status);
  EXPECT_EQ("the [cat] on the mat", Linked(Now())) << Show(Now());
}

TEST_F(MatchingTest, ASplitRunKeepsItsWrapperAroundEachPiece) {
  AddTerm("cat");
  Open(Records().Begin(kSigTextRun).Text("a cat here").End(kSigTextRun));
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->LinkMatching("", kKeywords, "Terms", "Subject", "", "", kActionLinkMatching));
  const std::vector<Rec> now = Now();
  EXPECT_EQ("a [cat] here", Linked(now)) << Show(now);
  // "a " and " here" each stand in a BEGIN ... END of their own.
  EXPECT_GE(Count(now, kSigBegin), 2u) << Show(now);
  EXPECT_EQ(Count(now, kSigBegin), Count(now, kSigEnd)) << Show(now);
  const std::string shown = Show(now);
  EXPECT_EQ(0u, shown.find("00DD FF85\"a \" 00DE")) << shown;
}

TEST_F(MatchingTest, TheCacheServesTheSameHourAndIsRebuiltOtherwise) {
  AddTerm("cat");
  Open(Records().Text("cat and dog"));
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->KeywordMatching("", kKeywords, "Terms", "Subject", "", ""));
  EXPECT_EQ("cat", std::string(session->TextBuffer, session->TextLength));
  EXPECT_NE(0u, session->State->KeywordBuilt);
  AddTerm("dog");
  // Within the hour the cached keywords serve.
  ASSERT_EQ(kRTOk, chunk->KeywordMatching("", kKeywords, "Terms", "Subject", "", ""));
  EXPECT_EQ("cat", std::string(session->TextBuffer, session->TextLength));
  // The same day and hour a year ago is another time.
  const time_t now = std::time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  t.tm_year -= 1;
  session->State->KeywordBuilt = static_cast<uint32_t>(std::mktime(&t));
  ASSERT_EQ(kRTOk, chunk->KeywordMatching("", kKeywords, "Terms", "Subject", "", ""));
  EXPECT_EQ("cat,dog", std::string(session->TextBuffer, session->TextLength));
}

TEST_F(MatchingTest, ArgumentsAndFormulasAreChecked) {
  Open(Records().Text("cat"));
  auto chunk = Everything();
  testsupport::MessageCapture messages;
  EXPECT_EQ(20017, chunk->InsertMatching("", kKeywords, "", "Subject", "", ""));
  EXPECT_EQ(20017, chunk->LinkMatching("", "", "Terms", "Subject", "", "", kActionLinkMatching));
  EXPECT_EQ(20017, chunk->PopupMatching("", kKeywords, "Terms", "", "", ""));
  EXPECT_EQ(20014, chunk->LinkMatching("", kKeywords, "Terms", "Subject", "@If(", "", kActionLinkMatching));
  const std::vector<std::string> expected = {"ORVEL: InsertMatching method passed an invalid view name.",
                                             "ORVEL: LinkMatching method passed an invalid database filepath.",
                                             "ORVEL: PopupMatching missing reference fieldname.",
                                             "ORVEL: LinkMatching properties formula failed to compile."};
  EXPECT_EQ(expected, messages.Messages());
  EXPECT_EQ(kRTOk, chunk->RegexLink("a", "b", "c", 2819));
  EXPECT_EQ(kRTOk, chunk->RegexHighlight("a", "b", "c"));
}

// PopupMatching (2805): with a properties formula the match becomes a popup showing the formula's
// text; without one, a link to the keyword's document.
TEST_F(MatchingTest, PopupMatchingShowsThePropertiesText) {
  AddTerm("cat");
  struct PopupCase {
    const char* Properties;
    bool PopupText;
  } const cases[] = {{"Subject + \" is a pet\"", true}, {"", false}};
  for (const PopupCase& c : cases) {
    SCOPED_TRACE(c.Properties);
    Open(Records().Text("the cat sat"));
    auto chunk = Everything();
    ASSERT_EQ(kRTOk, chunk->PopupMatching("", kKeywords, "Terms", "Subject", c.Properties, ""));
    EXPECT_EQ(kRTOk, chunk->Status);
    const std::vector<Rec> now = Now();
    EXPECT_EQ("the [cat] sat", Linked(now)) << Show(now);
    EXPECT_EQ(c.PopupText, AllBytes(now).find("cat is a pet") != std::string::npos);
  }
}

TEST_F(MatchingTest, WikiMatchingWritesTheComposeButton) {
  AddTerm("Page", "Topic");
  Open(Records().Text("see ((http://x.example|Example)) and ((Page)) or ((New Page)) now"));
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
  const std::vector<Rec> now = Now();
  EXPECT_EQ("see [Example] and [Page] or [New Page] now", Linked(now)) << Show(now);
  EXPECT_NE(std::string::npos, AllBytes(now).find("@Command([EditInsertText]; \"New Page\")")) << Show(now);
}

// The compose buttons the item holds: the formula of each hotspot whose code decompiles (read back
// through the formula decompiler), its HTML class and title as "HotspotHTMLClass='c'
// HotspotHTMLTitle='t'", and its visible text.
struct Composed {
  std::string Formula, Options, Label;
};
std::vector<Composed> ComposedIn(const std::vector<Rec>& records) {
  std::vector<Composed> out;
  for (size_t i = 0; i < records.size(); ++i) {
    const Rec& r = records[i];
    if (r.Signature != 0xFFAD || r.Bytes.size() <= 12) continue;
    uint16_t length = 0;
    if (plat::FormulaLength(r.Bytes.data() + 12, r.Bytes.size() - 12, &length) != plat::kOK) continue;
    char text[2048] = {};
    size_t textLength = 0;
    if (plat::FormulaDecompile(r.Bytes.data() + 12, length, text, sizeof text, &textLength) != plat::kOK) continue;
    Composed c{std::string(text, textLength), "", ""};
    for (size_t j = i + 1; j < records.size() && records[j].Signature != 0x00AE; ++j) {
      const Rec& a = records[j];
      if (a.Signature == kSigTextRun) c.Label += a.Text();
      if (a.Signature != 0xFF7A || a.Bytes.size() < kHTMLAttributesTextAt) continue;
      std::string parts[6];
      size_t at = kHTMLAttributesTextAt;
      for (size_t k = 0; k < 6; ++k) {
        const size_t n = a.Word(kHTMLAttributesLengthAt + 2 * k);
        if (at + n > a.Bytes.size()) break;
        parts[k].assign(a.Bytes.begin() + at, a.Bytes.begin() + at + n);
        at += n;
      }
      c.Options = "HotspotHTMLClass='" + parts[1] + "' HotspotHTMLTitle='" + parts[3] + "'";
    }
    out.push_back(c);
  }
  return out;
}

class WikiTest : public MatchingTest {};

TEST_F(WikiTest, NamesBecomeURLLinksDocumentLinksAndComposeButtons) {
  AddTerm("Page", "Topic");
  Open(Records().Text("see ((http://x.example|Example)) and ((Page)) or ((New Page)) now"));
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
  const std::vector<Rec> now = Now();
  EXPECT_EQ("see [Example] and [Page] or [New Page] now", Linked(now)) << Show(now);
  const std::string bytes = AllBytes(now);
  const std::vector<Composed> composed = ComposedIn(now);
  EXPECT_NE(std::string::npos, bytes.find("http://x.example")) << Show(now);
  EXPECT_NE(std::string::npos, bytes.find("WikiLink")) << Show(now);
  ASSERT_EQ(1u, composed.size());
  EXPECT_EQ("@Command([Compose]; \"\":\"edit/keywords.nsf\"; \"Document\"); @Command([EditGoToField]; \"Subject\"); "
            "@Command([EditInsertText]; \"New Page\");",
            composed[0].Formula);
  EXPECT_EQ("HotspotHTMLClass='WikiLink' HotspotHTMLTitle='New Page'", composed[0].Options);
  EXPECT_EQ("New Page", composed[0].Label);
}

struct WikiCase {
  const char* Body;
  const char* Options;
  const char* Server;
  const char* Linked;     // the records' text, links in brackets
  const char* Contains;   // in the records
  const char* Composed;   // in the one compose formula and its options ("" for no button)
};

TEST_F(WikiTest, NameForms) {
  const WikiCase cases[] = {
      {"((google:cats & \"dogs\"))", "", "", "[cats & \"dogs\"]", "search?q=cats%20%26%20%22dogs%22", ""},
      {"((Page#Part))", "", "", "[Page]", "Part", ""},
      {"((Page|The page))", "", "", "[The page]", "WikiLink", ""},
      {"((mailto:a@b.example))", "", "", "[a@b.example]", "mailto:a@b.example", ""},
      {"((t:Name)) ((Name))", "Tag=t", "", "[Name] ((Name))", "", "; \"t\"); @Command"},
      {"((Gone#Part))", "", "", "[Gone]", "", "[EditInsertText]; \"Gone\"); | HotspotHTMLClass='WikiLink' HotspotHTMLTitle='Gone#Part'"},
      {"((Gone|See page))", "", "@DbName", "[See page]", "", "@Command([Compose]; @DbName; "},
      {"((it's \"x\"|y))", "", "", "[y]", "", "HotspotHTMLTitle='it's \"x\"'"},
      // An empty label shows the name; the innermost well-formed name is the one taken.
      {"((Page|))", "", "", "[Page]", "WikiLink", ""},
      {"((Gone|)) x", "", "", "[Gone] x", "", "HotspotHTMLTitle='Gone'"},
      {"((a((Page))", "", "", "((a[Page]", "WikiLink", ""},
      {"(((Page)))", "", "", "([Page])", "WikiLink", ""},
      {"((a)) ((b))", "Tag=t", "", "((a)) ((b))", "", ""},
      {"((Gone|See page))", "ResolveTags=no", "", "((Gone|See page))", "", ""},
      {"<<Page>> ((Page))", "WikiDelimiters=<<>>", "", "[Page] ((Page))", "", ""},
      {"((Page))", "WikiDelimiters=<<>", "", "[Page]", "", ""},
  };
  AddTerm("Page");
  for (const WikiCase& c : cases) {
    Open(Records().Text(c.Body));
    auto chunk = Everything();
    ASSERT_EQ(kRTOk, chunk->WikiMatching(c.Server, kKeywords, "Terms", "Subject", "", c.Options)) << c.Body;
    const std::vector<Rec> now = Now();
    const std::vector<Composed> composed = ComposedIn(now);
    EXPECT_EQ(c.Linked, Linked(now)) << c.Body << ": " << Show(now);
    EXPECT_NE(std::string::npos, AllBytes(now).find(c.Contains)) << c.Body << ": " << Show(now);
    if (c.Composed[0] == '\0') {
      EXPECT_TRUE(composed.empty()) << c.Body;
    } else {
      ASSERT_EQ(1u, composed.size()) << c.Body;
      EXPECT_NE(std::string::npos, (composed[0].Formula + " | " + composed[0].Options).find(c.Composed))
          << c.Body << ": " << composed[0].Formula << " | " << composed[0].Options;
    }
  }
}

// A name is one name whatever records hold its text: cut by the records, or in parts of other fonts
// (a link takes its text with those fonts).
TEST_F(WikiTest, ANameCutOverRecordsOrFontsIsOneName) {
  const testsupport::FontId bold{1, 1, 0, 10};
  const CutCase cases[] = {
      {"bold end", Records().Text("see ((Pa").Text("ge", bold).Text(")) and"), "see [Pa*ge*] and"},
      {"bold opening", Records().Text("((", bold).Text("Page)) x"), "[Page] x"},
      {"bold label", Records().Text("((Page|").Text("See", bold).Text("))"), "[*See*]"},
      {"cut delimiters", Records().Text("a (").Text("(Page)").Text(") b"), "a [Page] b"},
      {"in a bracket", Records().Begin(kSigTextRun).Text("a ((Pa").Color(0, 0, 255).End(kSigTextRun).Text("ge)) b"),
       "a [Page] b"},
      {"button", Records().Text("((Go").Text("ne))", bold), "[Go*ne*]"},
      {"two paragraphs", Records().Text("((Pa").Par().Text("ge))"), "((Page))"},
  };
  AddTerm("Page");
  for (const CutCase& c : cases) {
    Open(c.Body);
    auto chunk = Everything();
    ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", "")) << c.Name;
    const std::vector<Rec> now = Now();
    EXPECT_EQ(c.Linked, LinkedBold(now)) << c.Name << ": " << Show(now);
  }
}

// Text inside a link or another hotspot of the page is never read as a name.
TEST_F(WikiTest, TextInsideAHotspotIsNeverAName) {
  AddTerm("Page");
  Open(Records()
           .Begin(0xFFAD)
           .Word(0xFFAD, std::vector<uint8_t>(20, 0))
           .Text("go ((Page)) now")
           .Byte(0xAE)
           .End(0xFFAD)
           .Text(" and ((Page))"));
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
  const std::vector<Rec> now = Now();
  EXPECT_EQ("[go ((Page)) now] and [Page]", Linked(now)) << Show(now);
}

// Every name of a long paragraph is linked wherever the records cut its text, and each record is
// read once: eight times the names read eight times the records.
TEST_F(WikiTest, EveryNameOfALongParagraphIsLinkedAndEachRecordReadOnce) {
  AddTerm("Page");
  for (const size_t names : {250u, 2000u}) {
    std::string text;
    for (size_t i = 0; i < names; ++i) text += i % 2 == 0 ? "((Page)) " : "x ((Page)) ";
    Records body;
    size_t records = 0;
    for (size_t at = 0; at < text.size(); at += 997, ++records) body.Text(text.substr(at, 997));
    Open(body);
    auto chunk = Everything();
    const uint64_t before = WikiRecordsRead();
    ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
    const uint64_t read = WikiRecordsRead() - before;
    const std::vector<Rec> now = Now();
    const std::string linked = Linked(now);
    std::string expected = text;
    for (size_t at = 0; (at = expected.find("((Page))", at)) != std::string::npos;) expected.replace(at, 8, "[Page]");
    EXPECT_EQ(expected, linked) << names;
    // The records the walk reads: the body's text records (after the names were formatted) and no more.
    EXPECT_LE(read, 4 * records + 4 * names) << names;
    EXPECT_GE(read, records) << names;
    // A second call turns every link back and resolves it again, reading each record a bounded
    // number of times too.
    const uint64_t again = WikiRecordsRead();
    ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
    const std::vector<Rec> twice = Now();
    EXPECT_EQ(expected, Linked(twice)) << names;
    EXPECT_LE(WikiRecordsRead() - again, 32 * names + 4 * records) << names;
  }
}

// A second call turns the first call's links and buttons back into names and resolves them afresh:
// a name whose page was made since becomes a link; the rest is as the first call left it.
TEST_F(WikiTest, ASecondCallResolvesTheNamesAfresh) {
  AddTerm("Page");
  Open(Records().Text("a ((Page)) b ((Gone|See)) c ((Gone#Part)) d ((Page|Other)) e"));
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
  const std::vector<Rec> first = Now();
  EXPECT_EQ("a [Page] b [See] c [Gone] d [Other] e", Linked(first)) << Show(first);
  EXPECT_EQ(2u, ComposedIn(first).size());
  ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
  const std::vector<Rec> second = Now();
  EXPECT_EQ(Linked(first), Linked(second)) << Show(second);
  const std::vector<Composed> before = ComposedIn(first);
  const std::vector<Composed> after = ComposedIn(second);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].Formula, after[i].Formula);
    EXPECT_EQ(before[i].Options, after[i].Options);
  }
  AddTerm("Gone");
  ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", "ResolveTags=no"));
  EXPECT_EQ("a ((Page)) b ((Gone|See)) c ((Gone#Part)) d ((Page|Other)) e", Linked(Now())) << Show(Now());
  ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
  const std::vector<Rec> third = Now();
  EXPECT_EQ("a [Page] b [See] c [Gone] d [Other] e", Linked(third)) << Show(third);
  EXPECT_TRUE(ComposedIn(third).empty()) << Show(third);
}

// The paragraphs around the names stay: an empty paragraph first, one between.
TEST_F(WikiTest, ParagraphsAroundTheNamesStay) {
  AddTerm("Page");
  Open(Records().Par().Text("((Page)) a").Par().Par().Text("b ((Gone))"));
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
  const std::vector<Rec> now = Now();
  EXPECT_EQ(3u, Only(now, 0x0081).size()) << Show(now);
  ASSERT_FALSE(now.empty());
  EXPECT_EQ(0x0081, now.front().Signature) << Show(now);
  EXPECT_EQ("[Page] ab [Gone]", Linked(now)) << Show(now);
}

// An imported page keeps its paragraphs, the empty one it begins with too; only the names change.
TEST_F(WikiTest, AnImportedPageKeepsItsParagraphs) {
  AddTerm("Page");
  Open(Records().Text("start"));
  {
    auto chunk = Everything();
    ASSERT_NE(nullptr, chunk);
    ASSERT_EQ(kRTOk, chunk->AppendHTML("inline", "<p></p><p>go ((Page)) now</p><p>and <b>((</b>Pa<i>ge</i>))</p>", ""));
  }
  const std::vector<Rec> before = Now();
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
  const std::vector<Rec> now = Now();
  EXPECT_EQ(Only(before, 0x0081).size(), Only(now, 0x0081).size()) << Show(before) << "\n" << Show(now);
  std::string expected = Linked(before);
  for (const char* name : {"((Page))", "((Page))"}) {
    const size_t at = expected.find(name);
    if (at != std::string::npos) expected.replace(at, 8, "[Page]");
  }
  EXPECT_EQ(expected, Linked(now)) << Show(before) << "\n" << Show(now);
  // The records up to the first text are as they were.
  size_t first = 0;
  while (first < before.size() && before[first].Signature != kSigTextRun) ++first;
  ASSERT_LE(first, now.size());
  for (size_t i = 0; i < first; ++i) EXPECT_EQ(before[i].Bytes, now[i].Bytes) << i << ": " << Show(now);
}

// A page imported into a blank item begins with its first block, and the wiki call keeps it so: no
// empty paragraph comes before the heading, the paragraphs stay, only the names change.
TEST_F(WikiTest, APageImportedIntoABlankItemBeginsWithItsFirstBlock) {
  AddTerm("Page");
  Open(Records().PabDef(1).PabRef(1).Text(""));
  {
    auto chunk = Everything();
    ASSERT_NE(nullptr, chunk);
    ASSERT_EQ(kRTOk, chunk->AppendHTML("inline", "<h2>go ((Page))</h2><p>and ((Page))</p>", ""));
  }
  const std::vector<Rec> before = Now();
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
  const std::vector<Rec> now = Now();
  for (const std::vector<Rec>* records : {&before, &now}) {
    // Up to the first text, one paragraph begins: at the heading's paragraph record, no reference before
    // it; the heading's own definition may stand between its paragraph record and its reference.
    size_t at = 0;
    while (at < records->size() && (*records)[at].Signature == kSigPABDefinition) ++at;
    ASSERT_LT(at + 1, records->size()) << Show(*records);
    EXPECT_EQ(kSigParagraph, (*records)[at].Signature) << Show(*records);
    size_t reference = at + 1;
    while (reference < records->size() && (*records)[reference].Signature == kSigPABDefinition) ++reference;
    ASSERT_LT(reference, records->size()) << Show(*records);
    EXPECT_EQ(kSigPABReference, (*records)[reference].Signature) << Show(*records);
    EXPECT_EQ(2u, Only(*records, kSigParagraph).size()) << Show(*records);
  }
  EXPECT_EQ("go [Page]and [Page]", Linked(now)) << Show(now);
}

// The words of the page a browser reads (html5lib's tree builder, outside the code under test) before
// and after the call differ only inside the names: each name becomes the words of its visible text.
std::string BrowserWords(const std::string& page, const std::string& file) {
  std::ofstream(file, std::ios::binary) << page;
  const std::string command = "/usr/bin/python3 -c 'import sys, html5lib\n"
                              "doc = html5lib.parse(open(sys.argv[1], \"rb\").read(), namespaceHTMLElements=False)\n"
                              "body = doc.find(\"body\")\n"
                              "print(\" \".join(\"\".join(body.itertext()).split()))' '" + file + "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(WikiTest, ABrowserReadsTheSameWordsOutsideTheNames) {
  AddTerm("Page");
  const testsupport::FontId bold{1, 1, 0, 10};
  Open(Records()
           .Text("Read ((Pa")
           .Text("ge", bold)
           .Text(")) and ((http://x.example|the site)), ((a((Gone)) or ((Page|")
           .Text("this", bold)
           .Text(")) & <more> ((Page|)).")
           .Par()
           .Text("Then ((google:cats)) too."));
  auto chunk = Everything();
  uint32_t length = 0;
  const char* html = chunk->GenerateHTML(nullptr, "HTML", nullptr, 0, nullptr, nullptr, &length);
  ASSERT_NE(nullptr, html);
  const std::string before = BrowserWords(std::string(html, length), "/tmp/tavlo_wiki_before_" + std::to_string(getpid()) + ".html");
  ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", ""));
  auto after = Everything();
  html = after->GenerateHTML(nullptr, "HTML", nullptr, 0, nullptr, nullptr, &length);
  ASSERT_NE(nullptr, html);
  const std::string now = BrowserWords(std::string(html, length), "/tmp/tavlo_wiki_after_" + std::to_string(getpid()) + ".html");
  // The two paragraphs' texts meet without a blank: the words are the body's texts joined.
  EXPECT_EQ("Read ((Page)) and ((http://x.example|the site)), ((a((Gone)) or ((Page|this)) & <more> ((Page|)).Then "
            "((google:cats)) too.",
            before);
  EXPECT_EQ("Read Page and the site, ((aGone or this & <more> Page.Then cats too.", now);
}

// A view given as a selection formula has no sorted column to look a name up in: every name stands
// for the first document the formula selects, and one search serves all the names of a call (a
// formula that does not compile says so once, and its names become buttons).
TEST_F(WikiTest, AViewGivenAsAFormulaIsSearchedOncePerCall) {
  AddTerm("Alpha", "Topic");
  AddTerm("Beta", "Other");
  struct Case {
    const char* View;
    size_t Buttons;
    std::vector<std::string> Messages;
  };
  const Case cases[] = {
      {"SELECT Form = \"Topic\"", 0, {}},
      {"SELECT Form = \"None\"", 3, {}},
      {"SELECT Form = (", 3, {"ORVEL: Selection formula 'SELECT Form = (' does not compile"}},
  };
  for (const Case& c : cases) {
    Open(Records().Text("((Alpha)) ((Beta)) ((Gamma))"));
    auto chunk = Everything();
    testsupport::MessageCapture messages;
    ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, c.View, "Subject", "", "")) << c.View;
    const std::vector<Rec> now = Now();
    EXPECT_EQ("[Alpha] [Beta] [Gamma]", Linked(now)) << c.View << ": " << Show(now);
    EXPECT_EQ(c.Buttons, ComposedIn(now).size()) << c.View;
    std::vector<std::string> said;  // what the search said (the link builder tells of each link too)
    for (const std::string& m : messages.Messages())
      if (m.rfind("ORVEL:", 0) == 0) said.push_back(m);
    EXPECT_EQ(c.Messages, said) << c.View;
  }
}

// An imported name whose text is in parts of other fonts: the plain formatting the call gives the
// names and the link or button keep each part's font.
TEST_F(WikiTest, AnImportedNameKeepsTheFontOfEachPart) {
  AddTerm("Page");
  struct Case {
    const char* Html;
    const char* Linked;  // LinkedBold afterwards
  };
  const Case cases[] = {
      {"<p>((Pa<b>ge</b>))</p>", "[Pa*ge*]"},
      {"<p>see ((<b>Go</b>ne)) now</p>", "see [*Go*ne] now"},
      {"<p><b>((Page|Th</b>is))</p>", "[*Th*is]"},
  };
  for (const Case& c : cases) {
    Open(Records().Text("x"));
    {
      auto chunk = Everything();
      ASSERT_EQ(kRTOk, chunk->AppendHTML("inline", c.Html, "")) << c.Html;
    }
    auto chunk = Everything();
    ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", "")) << c.Html;
    const std::vector<Rec> now = Now();
    EXPECT_EQ(std::string("x") + c.Linked, LinkedBold(now)) << c.Html << ": " << Show(now);
  }
}

// The look of the records: each text run's characters with its bold (b), italic (i) and underline (u),
// its colour index and, when a colour record follows it, that colour as "#rrggbb"; each hotspot's
// records in brackets.
std::string Looks(const std::vector<Rec>& records) {
  std::string out;
  for (size_t i = 0; i < records.size(); ++i) {
    const Rec& r = records[i];
    if (r.Signature == 0xFFAD || r.Signature == 0xFFA9) out += "[";
    if (r.Signature == 0x00AE || r.Signature == 0x00AA) out += "]";
    if (r.Signature != kSigTextRun || r.Text().empty()) continue;
    const uint8_t a = r.FontAttributes();
    out += r.Text() + "{";
    if ((a & kAttrBold) != 0) out += "b";
    if ((a & kAttrItalic) != 0) out += "i";
    if ((a & kAttrUnderline) != 0) out += "u";
    out += std::to_string(r.FontColor());
    if (i + 1 < records.size() && records[i + 1].Signature == kSigColor &&
        records[i + 1].Bytes.size() >= kColorValueAt + 5) {
      char rgb[8];
      const uint8_t* v = records[i + 1].Bytes.data() + kColorValueAt;
      std::snprintf(rgb, sizeof rgb, "#%02x%02x%02x", v[2], v[3], v[4]);
      out += rgb;
    }
    out += "}";
  }
  return out;
}

// Links and compose buttons take the font of their kind over the fonts of the name's parts: its
// colour and underline (blue for links, dark green for buttons, or the item's own fonts), while the
// bold and italic of each part stay; the text that is no name keeps its look, and so does a name
// inside a sender's link, popup or button (no name there, and no plain formatting either).
TEST_F(WikiTest, LinksAndButtonsTakeTheirFontOverTheNamesParts) {
  const testsupport::FontId bold{1, kAttrBold, 0, 10};
  const testsupport::FontId italic{1, kAttrItalic, 0, 10};
  const testsupport::FontId redUnderlined{1, kAttrUnderline, 2, 10};
  const testsupport::FontId blueUnderlined{1, kAttrUnderline, 4, 10};
  struct Case {
    const char* Name;
    Records Body;
    const char* URLFont;        // the item's fonts; null keeps the item's default
    const char* HyperlinkFont;
    const char* ButtonFont;
    const char* Looks;
  };
  const Case cases[] = {
      {"a document link with a bold part", Records().Text("see ((Pa").Text("ge", bold).Text(")) now"), nullptr,
       nullptr, nullptr, "see {0}[Pa{u4#0000ff}ge{bu4#0000ff}] now{0}"},
      {"a compose button with an italic part", Records().Text("((").Text("Go", italic).Text("ne))"), nullptr, nullptr,
       nullptr, "[Go{iu9#008000}ne{u9#008000}]"},
      {"a URL link with a bold label part", Records().Text("((http://x.example|Ex").Text("am", bold).Text("ple))"),
       nullptr, nullptr, nullptr, "[Ex{u4#0000ff}am{bu4#0000ff}ple{u4#0000ff}]"},
      {"the text around keeps its look", Records().Text("red", redUnderlined).Text(" ((Page)) ").Text("bold", bold),
       nullptr, nullptr, nullptr, "red{u2} {0}[Page{u4#0000ff}] {0}bold{b0}"},
      {"the item's own fonts", Records().Text("((Page)) ((Gone)) ((http://x.example|x))"), "MAGENTA", "RED +ITALIC",
       "+BOLD", "[Page{i2#ff0000}] {0}[Gone{b0}] {0}[x{5#ff00ff}]"},
      {"a name in a sender's link", Records().Begin(0xFFAD).Record(0xFFAD, edittest::Hotspot(11)).Text("go ((Page))", blueUnderlined).Byte(0xAE).End(0xFFAD),
       nullptr, nullptr, nullptr, "[go ((Page)){u4}]"},
      {"a name in a sender's popup", Records().Begin(0xFFAD).Record(0xFFA9, edittest::Hotspot(1, 4, std::string("tip") + '\0')).Text("((Page))", blueUnderlined).Byte(0xAA).End(0xFFAD),
       nullptr, nullptr, nullptr, "[((Page)){u4}]"},
      {"a name in a sender's action hotspot", Records().Begin(0xFFAD).Record(0xFFAD, edittest::Hotspot(2, 0x1C)).Text("((Gone))", redUnderlined).Byte(0xAE).End(0xFFAD),
       nullptr, nullptr, nullptr, "[((Gone)){u2}]"},
  };
  AddTerm("Page");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Open(c.Body);
    char* kept[3] = {item->URLFont, item->HyperlinkFont, item->ActionHotspotFont};
    std::string fonts[3];
    const char* given[3] = {c.URLFont, c.HyperlinkFont, c.ButtonFont};
    char** slots[3] = {&item->URLFont, &item->HyperlinkFont, &item->ActionHotspotFont};
    for (int i = 0; i < 3; ++i) {
      if (given[i] == nullptr) continue;
      fonts[i] = given[i];
      *slots[i] = fonts[i].data();
    }
    auto chunk = Everything();
    const RTStatus status = chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", "");
    // A second call turns the links and buttons back into names and resolves them again: they look
    // as the first call left them.
    const std::vector<Rec> first = Now();
    const RTStatus again = chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", "");
    for (int i = 0; i < 3; ++i) *slots[i] = kept[i];
    ASSERT_EQ(kRTOk, status);
    ASSERT_EQ(kRTOk, again);
    EXPECT_EQ(c.Looks, Looks(first)) << Show(first);
    const std::vector<Rec> now = Now();
    EXPECT_EQ(c.Looks, Looks(now)) << Show(now);
    // The bold part of a link is written with the underline the rest of it shows.
    auto rendered = Everything();
    uint32_t length = 0;
    const char* html = rendered->GenerateHTML(nullptr, "HTML", nullptr, 0, nullptr, nullptr, &length);
    ASSERT_NE(nullptr, html);
    EXPECT_EQ(std::string::npos, std::string(html, length).find("text-decoration: none; \"><b>"))
        << std::string(html, length);
  }
}

// An empty text record is the blank line a reader sees when it stands alone in its paragraph: after a
// table at the end of the body too. No wiki call drops it (the plain formatting of the names did,
// with every HighlightText); the records after the table stay as they were.
TEST_F(WikiTest, TheBlankLineAfterATrailingTableStays) {
  AddTerm("Page");
  struct Case {
    const char* Name;
    const char* Options;
  };
  const Case cases[] = {{"names resolved", ""}, {"names only formatted", "ResolveTags=no"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Open(Records().Text("x"));
    {
      auto chunk = Everything();
      ASSERT_EQ(kRTOk, chunk->AppendHTML("inline", "<table><tr><td>see ((Page))</td></tr></table><div><br></div><div><br></div>", ""));
    }
    const std::vector<Rec> before = Now();
    auto chunk = Everything();
    ASSERT_EQ(kRTOk, chunk->WikiMatching("", kKeywords, "Terms", "Subject", "", c.Options));
    const std::vector<Rec> now = Now();
    // The records behind the table's end.
    auto tail = [](const std::vector<Rec>& records) {
      std::vector<std::vector<uint8_t>> out;
      size_t at = records.size();
      while (at > 0 && records[at - 1].Signature != kSigTableEnd) --at;
      for (; at < records.size(); ++at) out.push_back(records[at].Bytes);
      return out;
    };
    const std::vector<std::vector<uint8_t>> kept = tail(before);
    ASSERT_FALSE(kept.empty()) << Show(before);
    EXPECT_EQ(kept, tail(now)) << Show(before) << "\n" << Show(now);
    auto rendered = Everything();
    uint32_t length = 0;
    const char* html = rendered->GenerateHTML(nullptr, "HTML", nullptr, 0, nullptr, nullptr, &length);
    ASSERT_NE(nullptr, html);
    // The sender's first empty line after the table is drawn; the page's last paragraph shows no line.
    EXPECT_TRUE(std::regex_search(std::string(html, length), std::regex(R"(</table></div><div class="pabid\d+"><br></div>)")))
        << std::string(html, length);
  }
}

TEST_F(WikiTest, TheFormulaEscapesThePathAndTheForm) {
  testsupport::NotesDb wiki("edit\\wiki.nsf");
  AddView(wiki, "Terms", "Subject");
  Open(Records().Text("((Nobody))"));
  auto chunk = Everything();
  ASSERT_EQ(kRTOk, chunk->WikiMatching("", "edit\\wiki.nsf", "Terms", "Subject", "", "Form='a\\b\"c'"));
  const std::vector<Composed> composed = ComposedIn(Now());
  ASSERT_EQ(1u, composed.size());
  EXPECT_NE(std::string::npos, composed[0].Formula.find("\"edit\\\\wiki.nsf\"; \"a\\\\b\\\"c\"")) << composed[0].Formula;
}

TEST_F(WikiTest, ArgumentsAreChecked) {
  Open(Records().Text("((Page))"));
  auto chunk = Everything();
  testsupport::MessageCapture messages;
  EXPECT_EQ(20017, chunk->WikiMatching("", "", "Terms", "Subject", "", ""));
  EXPECT_EQ(20017, chunk->WikiMatching("", kKeywords, "", "Subject", "", ""));
  EXPECT_EQ(20017, chunk->WikiMatching("", kKeywords, "Terms", "", "", ""));
  EXPECT_EQ(3u, messages.Messages().size());
  EXPECT_EQ(1028, chunk->WikiMatching("", kKeywords, "Missing", "Subject", "", ""));
  EXPECT_EQ(1028, chunk->Status);
}

// ---------------------------------------------------------------------------------------------
// Note collections

class CollectionTest : public MatchingTest {
 protected:
  std::vector<plat::NoteId> Collect(const char* selection, const char* key, uint16_t listSwitch, RTStatus* status) {
    uint32_t table = 0;
    *status = CollectMatchingNotes(session.get(), keywords->Handle(), selection, key, &table, listSwitch);
    std::vector<plat::NoteId> ids = plat::IdTableEntries(table);
    if (table != 0) plat::IdTableFree(table);
    CloseCachedCollection(session.get());
    return ids;
  }
};

TEST_F(CollectionTest, SelectionFormulasViewsAndKeys) {
  const plat::NoteId a = AddTerm("Alpha", "Topic");
  const plat::NoteId b = AddTerm("beta", "Other");
  const plat::NoteId c = AddTerm("alpha", "Topic");
  RTStatus st = 0;
  EXPECT_EQ((std::vector<plat::NoteId>{a, c}), Collect("SELECT Form = \"Topic\"", nullptr, 0, &st));
  EXPECT_EQ(kRTOk, st);
  EXPECT_EQ((std::vector<plat::NoteId>{a, c, b}), Collect("Terms", nullptr, 0, &st));
  EXPECT_EQ((std::vector<plat::NoteId>{a, c}), Collect("Terms", "ALPHA", 0, &st));
  EXPECT_TRUE(Collect("Terms", "gamma", 0, &st).empty());
  EXPECT_EQ(kRTOk, st);
  testsupport::MessageCapture messages;
  // SELECT without '@' or '=' names a view, which is not there.
  EXPECT_TRUE(Collect("SELECT Form", nullptr, 0, &st).empty());
  EXPECT_EQ(1028, st);
  EXPECT_TRUE(Collect("SELECT Form = (", nullptr, 0, &st).empty());
  EXPECT_NE(kRTOk, st);
  const std::vector<std::string> expected = {"ORVEL: View 'SELECT Form' not found",
                                             "ORVEL: Selection formula 'SELECT Form = (' does not compile"};
  EXPECT_EQ(expected, messages.Messages());
}

TEST_F(CollectionTest, KeyedCallsUseTheOpenCollectionOfTheirOwnView) {
  AddView(*keywords, "Forms", "Form");
  const plat::NoteId a = AddTerm("Alpha", "Topic");
  uint32_t table = 0;
  ASSERT_EQ(kRTOk, CollectMatchingNotes(session.get(), keywords->Handle(), "Terms", nullptr, &table, 0));
  plat::IdTableFree(table);
  // The session holds the collection of Terms; a keyed call on Forms must not read it.
  ASSERT_EQ(kRTOk, CollectMatchingNotes(session.get(), keywords->Handle(), "Forms", "Topic", &table, 0));
  EXPECT_EQ(std::vector<plat::NoteId>{a}, plat::IdTableEntries(table));
  plat::IdTableFree(table);
  CloseCachedCollection(session.get());
  EXPECT_EQ(0u, plat::OpenCollectionCount());
}

TEST_F(CollectionTest, CategoriesAreNeverTaken) {
  AddView(*keywords, "ByForm", "Form", "SELECT @All", true);
  const plat::NoteId a = AddTerm("Alpha", "Topic");
  const plat::NoteId b = AddTerm("Beta", "Other");
  RTStatus st = 0;
  EXPECT_EQ((std::vector<plat::NoteId>{b, a}), Collect("ByForm", nullptr, 1, &st));
  EXPECT_EQ(2u, CollectedNoteCount);
  EXPECT_EQ(std::vector<plat::NoteId>{a}, Collect("ByForm", "topic", 0, &st));
  FreeCollectedNoteIds();
}

TEST_F(CollectionTest, TwentyThousandDocuments) {
  for (int i = 0; i < 20000; ++i) AddTerm("k" + std::to_string(i));
  RTStatus st = 0;
  EXPECT_EQ(kMaxCollectedNoteIds, Collect("Terms", nullptr, 1, &st).size());
  EXPECT_EQ(kMaxCollectedNoteIds, CollectedNoteCount);
  FreeCollectedNoteIds();
  EXPECT_EQ(20000u, Collect("Terms", nullptr, 0, &st).size());
  EXPECT_EQ(kRTOk, st);
}

TEST_F(CollectionTest, AFailingReadLeavesNothingBehind) {
  AddTerm("Alpha");
  const size_t blocks = plat::MemLiveCount(plat::MemFamily::Block);
  plat::FailNth(plat::FaultPoint::IdTableInsert, 1);
  RTStatus st = 0;
  EXPECT_TRUE(Collect("Terms", nullptr, 1, &st).empty());
  EXPECT_NE(kRTOk, st);
  EXPECT_EQ(nullptr, CollectedNoteIds);
  EXPECT_EQ(blocks, plat::MemLiveCount(plat::MemFamily::Block));
}

TEST_F(CollectionTest, TheDesignCollectionIsRefreshed) {
  EXPECT_EQ(kRTOk, RefreshDesignCollection(keywords->Handle()));
  EXPECT_EQ(0u, plat::OpenCollectionCount());
  EXPECT_NE(kRTOk, RefreshDesignCollection(0));
}

}  // namespace

namespace {

// A Text chunk is the same run however it is named, by its number, by its text or by a part of it:
// keyword matching links the word in it, and nothing outside it (a found fault: the run named by its
// text linked nothing, status 0).
TEST_F(MatchingTest, ATextChunkNamedByItsTextIsMatchedAsByItsNumber) {
  AddTerm("cat");
  struct Case {
    const char* Definition;
    uint16_t Mode;
  };
  const Case cases[] = {{"Text 2", kActionLinkMatching},
                        {"Text 'catalog cat'", kActionLinkMatching},
                        {"Text Substring 'catalog' 1", kActionLinkMatching},
                        {"Text 'catalog cat' 1", kLinkMatchHighlight}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    Open(Records().PabDef(1).PabRef(1).Text("a cat here ").Text("catalog cat", testsupport::FontId{1, 1, 0, 10}).Text(" cat there"));
    auto chunk = std::unique_ptr<TavloRTChunk>(item->DefineChunk(c.Definition));
    ASSERT_NE(nullptr, chunk);
    ASSERT_EQ(kRTOk, chunk->LinkMatching("", kKeywords, "Terms", "Subject", "", "", c.Mode));
    EXPECT_EQ(kRTOk, chunk->Status);
    if (c.Mode == kActionLinkMatching) {
      EXPECT_EQ("a cat here catalog [cat] cat there", Linked(Now())) << Show(Now());
    } else {
      // The word is coloured apart from the rest of its run; the runs around it stay whole.
      std::vector<std::string> runs;
      for (const Rec& r : Now())
        if (r.Signature == kSigTextRun) runs.push_back(r.Text());
      EXPECT_EQ((std::vector<std::string>{"a cat here ", "catalog ", "cat", " cat there"}), runs) << Show(Now());
    }
  }
}

}  // namespace

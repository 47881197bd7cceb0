// Font and emphasis markup of text runs: font and span forms, changes against the base font and the
// previous run, suppression, face substitution and the closing tags left on the open-tag stack.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "gen_fixture.h"
#include "htmlgen/fontmarkup.h"
#include "htmlgen/tagstack.h"
#include "store/fonttable.h"
#include "store/rtitem.h"
#include "platform/bytes.h"
#include "platform/settings.h"
#include "store/signatures.h"

namespace {

using gentest::GenerationFixture;
using Font = std::array<uint8_t, 4>;  // face, attributes, colour index, point size
using Tags = std::vector<std::string>;

constexpr uint8_t kSans = 1;   // "Default Sans Serif"
constexpr uint8_t kSerif = 0;  // "Default Serif"
// Faces 20 to 23 exist only because AddFaces records them for the item. kUnknownFace (77) must
// stay out of that record, since the cases using it expect a lookup that finds nothing.
constexpr uint8_t kArial = 20;
constexpr uint8_t kQuoted = 21;
constexpr uint8_t kFetching = 22;  // a face name that would fetch from elsewhere, written into CSS as it is
constexpr uint8_t kOverlay = 23;   // one that would lay the text over the reader's window
constexpr uint8_t kUnknownFace = 77;
// Bits of the font's second byte, combined with OR: bold, italic and underline together are 0x07.
// In span markup underline and strikeout become one text-decoration value, while the other four
// are elements of their own.
constexpr uint8_t kBold = 0x01, kItalic = 0x02, kUnderline = 0x04, kStrike = 0x08, kSup = 0x10, kSub = 0x20;
// Indexes, not colours: 2 comes out as #ff0000 in a span and as Red in a font tag, 4 as #0000ff
// and Blue. Index 0, which the base font has, comes out as #000000 or Black when something forces
// it.
constexpr uint8_t kRed = 2, kBlue = 4;

// A run is written as its difference from this font, so a run in kBase gives no markup unless an
// option, a colour value, a size or a direction asks for some. Expected strings that leave out a
// property depend on these four bytes.
constexpr Font kBase = {kSans, 0, 0, 10};

// The arguments follow the byte order of Font, which is also the order in which the tests compare
// a font with LastFont.
Font With(uint8_t face, uint8_t attributes, uint8_t color, uint8_t size) { return {face, attributes, color, size}; }

// Drives WriteFontTags the way successive text runs would. Start makes a fresh generation state
// with a known base font and extra faces, Run writes one run and returns just the text it added,
// and Stack shows the closing tags still owed. State carries over from one Run to the next through
// LastFont and the open-tag stack, so the order of Run calls within a test is part of what is
// tested; calling Start again begins anew.
class FontMarkupFixture : public GenerationFixture {
 protected:
  // Must come before Run and before a test changes g or item, because Setup supplies g and the
  // steps after it fill it in. Null options leave the defaults, which give span markup. Tests that
  // call Start again expect no tag of the earlier part to be open or closed afterwards.
  void Start(const char* options) {
    g = Setup(options);
    ASSERT_EQ(0, status);
    // Rewinds the output so that the text a test reads holds only font markup, and so that tests
    // may compare the cursor with the start of the buffer.
    g->OutputCursor = g->OutputBuffer;
    g->OutputBuffer[0] = '\0';
    std::memcpy(g->BaseFont, kBase.data(), 4);
    AddFaces();
  }
  // Four faces of the note's font table besides the built-in ones; three of them hostile to CSS.
  void AddFaces() {
    // Six header bytes, then four entries of kFaceSize bytes. The zero fill matters: the names are
    // copied without their terminator, so the zeros behind them end them.
    std::vector<uint8_t> record(6 + 4 * kFaceSize, 0);
    plat::PutU16(record.data(), kSigFontTable);
    // The length counts the header as well as the entries and has to fit 16 bits.
    plat::PutU16(record.data() + 2, static_cast<uint16_t>(record.size()));
    // The count has to agree with the four entries in the record's size and with the entries
    // filled in below; adding a face means changing all three.
    plat::PutU16(record.data() + 4, 4);
    // Each entry holds the face number in its first byte and the name from its third byte on.
    uint8_t* face = record.data() + 6;
    face[0] = kArial;
    std::memcpy(face + 2, "Arial", 5);
    face += kFaceSize;
    face[0] = kQuoted;
    std::memcpy(face + 2, "O'Neil \"<x>\"", 12);
    face += kFaceSize;
    face[0] = kFetching;
    std::memcpy(face + 2, "x;background:url(//e.co/a)", 26);
    face += kFaceSize;
    face[0] = kOverlay;
    std::memcpy(face + 2, "y;position:fixed", 16);
    ASSERT_EQ(0, RecordFontFaces(item, record.data(), record.size()));
  }
  // The output this call appended.
  std::string Run(const Font& font, const uint8_t* colorValue = nullptr, int forceSize = 0, int rightToLeft = 0) {
    // Kept as an offset instead of a pointer, so it still marks the right place should the call
    // move the buffer.
    const size_t before = static_cast<size_t>(g->OutputCursor - g->OutputBuffer);
    // The 0 after g asks for the markup to be written to the output, not just built. The status
    // goes to lastStatus because Run returns the text, so a test expecting an empty string has to
    // look there to tell a failure from nothing to write.
    lastStatus = WriteFontTags(font.data(), colorValue, g, 0, forceSize, rightToLeft);
    return std::string(g->OutputBuffer + before, g->OutputCursor);
  }
  // Lists the tags in the order they would be closed, the one opened last first. After <span><b>
  // it gives </b>, then </span>. The strings are copied, so a result outlives later changes to the
  // stack.
  Tags Stack() const {
    Tags tags;
    for (const CloseTagNode_Info* e = g->OpenTags; e != nullptr; e = e->next) tags.emplace_back(e->closingTag);
    return tags;
  }
  XMLGen_Info* g = nullptr;
  RTStatus lastStatus = 0;
};

// ---------------------------------------------------------------------------------------------
// One run against the base font

struct RunCase {
  // Also used as the suffix of the generated test's name, so it must be unique and made of
  // characters googletest accepts there.
  const char* name;
  const char* options;
  Font font;
  std::string markup;
  Tags pushed;  // from the top
  // Empty means the run passes no colour value. Otherwise bytes 2 to 4 are red, green and blue:
  // 0x12, 0x34, 0x56 give rgb(18,52,86), or #123456 in font markup. The second byte can add a
  // highlighter background, 0x80, 0x40 and 0x20 each giving a different one.
  std::vector<uint8_t> colorValue = {};
};

// Lets googletest print a failing case by its name instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const RunCase& c) { return os << c.name; }

// Font markup knows only HTML sizes, so several point sizes fall together: 9 and 10 points are
// both size 2, and a 9 point run on the 10 point base writes nothing until Font2=9 moves the
// threshold. In escaped CSS names the space after each hex escape ends it: e.co becomes e\2E co,
// since without the space the c would be read as another hex digit.
const std::vector<RunCase>& RunCases() {
  // Built on the first call, so it is ready whenever test registration asks for it, whatever the
  // order of static initialisation.
  static const std::vector<RunCase> cases = {
      // Span markup (the default).
      {"SpanBaseFont", nullptr, kBase, "", {}},
      {"SpanSize", nullptr, With(kSans, 0, 0, 12), "<span style=\"font-size: 12pt; \">", {"</span>"}},
      {"SpanColor", nullptr, With(kSans, 0, kRed, 10), "<span style=\"color: #ff0000; \">", {"</span>"}},
      {"SpanFace", nullptr, With(kArial, 0, 0, 10), "<span style=\"font-family: 'Arial'; \">", {"</span>"}},
      {"SpanDefaultFaceSubstituted", nullptr, With(kSerif, 0, 0, 10), "<span style=\"font-family: serif; \">",
       {"</span>"}},
      // A face name is one quoted CSS string: nothing in it ends the string, the declaration or the attribute.
      {"SpanFaceEscaped", nullptr, With(kQuoted, 0, 0, 10),
       "<span style=\"font-family: 'O\\27 Neil \\22 \\3C x\\3E \\22 '; \">", {"</span>"}},
      {"SpanFaceFetchesNothing", nullptr, With(kFetching, 0, 0, 10),
       "<span style=\"font-family: 'x\\3B background\\3A url\\28 \\2F \\2F e\\2E co\\2F a\\29 '; \">", {"</span>"}},
      {"SpanFaceLaysNothingOver", nullptr, With(kOverlay, 0, 0, 10),
       "<span style=\"font-family: 'y\\3B position\\3A fixed'; \">", {"</span>"}},
      {"FontFaceIsAnAttribute", "StandardFontTags=Yes", With(kQuoted, 0, 0, 10),
       "<font face='O&#39;Neil &quot;&lt;x&gt;&quot;'>", {"</font>"}},
      {"SpanUnknownFaceLeftOut", nullptr, With(kUnknownFace, 0, kRed, 10), "<span style=\"color: #ff0000; \">",
       {"</span>"}},
      {"SpanBoldOnly", nullptr, With(kSans, kBold, 0, 10), "<b>", {"</b>"}},
      {"SpanItalic", nullptr, With(kSans, kItalic, 0, 10), "<i>", {"</i>"}},
      {"SpanUnderline", nullptr, With(kSans, kUnderline, 0, 10), "<span style=\"text-decoration: underline; \">",
       {"</span>"}},
      {"SpanStrike", nullptr, With(kSans, kStrike, 0, 10), "<span style=\"text-decoration: line-through; \">",
       {"</span>"}},
      {"SpanUnderlineStrike", nullptr, With(kSans, kUnderline | kStrike, 0, 10),
       "<span style=\"text-decoration: underline line-through; \">", {"</span>"}},
      {"SpanSuperscript", nullptr, With(kSans, kSup, 0, 10), "<sup>", {"</sup>"}},
      {"SpanSubscript", nullptr, With(kSans, kSub, 0, 10), "<sub>", {"</sub>"}},
      {"SpanEverything", nullptr, With(kArial, kBold | kItalic | kUnderline, kRed, 14),
       "<span style=\"font-size: 14pt; color: #ff0000; text-decoration: underline; font-family: 'Arial'; \"><b><i>",
       {"</i>", "</b>", "</span>"}},
      {"SpanColorValue", nullptr, kBase, "<span style=\"color: rgb(18,52,86); \">", {"</span>"},
       {0x01, 0x00, 0x12, 0x34, 0x56, 0}},
      {"SpanHighlighter", nullptr, kBase, "<span style=\"background: #ffffc2;color: rgb(0,0,0); \">", {"</span>"},
       {0x01, 0x80, 0, 0, 0, 0}},
      {"SpanPinkHighlighter", nullptr, kBase, "<span style=\"background: #ffe0e6;color: rgb(1,2,3); \">",
       {"</span>"}, {0x01, 0x40, 1, 2, 3, 0}},
      {"SpanBlueHighlighter", nullptr, kBase, "<span style=\"background: #e0ffff;color: rgb(1,2,3); \">",
       {"</span>"}, {0x01, 0x20, 1, 2, 3, 0}},
      {"SpanWAIBold", "WAICompliant=Yes", With(kSans, kBold | kItalic, 0, 10), "<strong><em>",
       {"</em>", "</strong>"}},
      {"SpanCurlyBraces", "UseCurlyBracesInline=YES", With(kSans, 0, kBlue, 10),
       "<span style=\"{color: #0000ff; }\">", {"</span>"}},
      {"SpanForcedByPreset", "iVornastel=Yes", kBase, "<span style=\"font-size: 10pt; font-family: sans-serif; \">",
       {"</span>"}},
      {"SpanForcedColor", "ForceFontColor=Yes", kBase, "<span style=\"color: #000000; \">", {"</span>"}},
      {"SpanForceDirection", "ForceDirection=Yes", With(kSans, 0, kRed, 10),
       "<span style=\"color: #ff0000; direction: ltr;\">", {"</span>"}},
      {"SpanSuppressAll", "SuppressFonts=all", With(kArial, kBold, kRed, 14), "", {}},
      {"SpanSuppressColor", "SuppressFonts=color", With(kSans, 0, kRed, 12), "<span style=\"font-size: 12pt; \">",
       {"</span>"}},
      {"SpanSuppressColorOnly", "SuppressFonts=colour", With(kSans, 0, kRed, 10), "", {}},
      {"SpanSuppressFaceAndSize", "SuppressFonts='face size'", With(kArial, 0, kRed, 18),
       "<span style=\"color: #ff0000; \">", {"</span>"}},
      {"SpanAttributesNotSuppressed", "SuppressFonts=attr", With(kSans, kBold | kUnderline, 0, 10),
       "<span style=\"text-decoration: underline; \"><b>", {"</b>", "</span>"}},
      // Font markup.
      {"FontBaseFont", "StandardFontTags=Yes", kBase, "", {}},
      {"FontColor", "StandardFontTags=Yes", With(kSans, 0, kRed, 10), "<font color='Red'>", {"</font>"}},
      {"FontSize", "StandardFontTags=Yes", With(kSans, 0, 0, 12), "<font size='3'>", {"</font>"}},
      {"FontSameHTMLSize", "StandardFontTags=Yes", With(kSans, 0, 0, 9), "", {}},
      {"FontFace", "StandardFontTags=Yes", With(kArial, 0, 0, 10), "<font face='Arial'>", {"</font>"}},
      {"FontFaceEscaped", "StandardFontTags=Yes", With(kQuoted, 0, 0, 10),
       "<font face='O&#39;Neil &quot;&lt;x&gt;&quot;'>", {"</font>"}},
      {"FontUnknownFaceOnly", "StandardFontTags=Yes", With(kUnknownFace, 0, 0, 10), "", {}},
      {"FontColorValue", "StandardFontTags=Yes", kBase, "<font color='#123456'>", {"</font>"},
       {0x01, 0x00, 0x12, 0x34, 0x56, 0}},
      {"FontEverything", "StandardFontTags=Yes", With(kArial, kBold | kItalic | kUnderline | kStrike | kSup, kRed, 14),
       "<font color='Red' size='4' face='Arial'><b><i><u><s><sup>",
       {"</sup>", "</s>", "</u>", "</i>", "</b>", "</font>"}},
      {"FontSubscript", "StandardFontTags=Yes", With(kSans, kSub, 0, 10), "<sub>", {"</sub>"}},
      {"FontWAI", "StandardFontTags=Yes WAICompliant=Yes", With(kSans, kBold | kItalic, 0, 10), "<strong><em>",
       {"</em>", "</strong>"}},
      {"FontSuppressAttributes", "StandardFontTags=Yes SuppressFonts=attr", With(kSans, kBold, kRed, 10),
       "<font color='Red'>", {"</font>"}},
      {"FontSuppressColor", "StandardFontTags=Yes SuppressFonts=color", With(kSans, 0, kRed, 24), "<font size='6'>",
       {"</font>"}},
      {"FontSuppressColorOnly", "StandardFontTags=Yes SuppressFonts=color", With(kSans, 0, kRed, 10), "", {}},
      {"FontThresholds", "StandardFontTags=Yes Font2=9", With(kSans, 0, 0, 9), "<font size='2'>", {"</font>"}},
      {"HybridFontTags", "HybridFontTags=Yes", With(kArial, 0, kBlue, 10), "<font color='Blue' face='Arial'>",
       {"</font>"}},
      {"HybridByPreset", "QuorEditor=", kBase, "<font color='Black' size='2' face='sans-serif'>", {"</font>"}},
  };
  return cases;
}

class FontRunTest : public FontMarkupFixture, public ::testing::WithParamInterface<RunCase> {};

// Checks the four results of one call against each other: the text in the output, the same text
// kept for FontTagsText, the closing tags pushed, and LastFont. LastFont has to follow the run
// even when the markup is empty, as with SuppressFonts=all, because the next run is compared with
// it.
TEST_P(FontRunTest, WritesExactMarkupAndPushesItsClosingTags) {
  const RunCase& c = GetParam();
  Start(c.options);
  const std::string markup = Run(c.font, c.colorValue.empty() ? nullptr : c.colorValue.data());
  ASSERT_EQ(0, lastStatus);
  EXPECT_EQ(c.markup, markup);
  EXPECT_STREQ(c.markup.c_str(), FontTagsText(g));
  EXPECT_EQ(c.pushed, Stack());
  EXPECT_EQ(0, std::memcmp(c.font.data(), g->LastFont, 4));
}

INSTANTIATE_TEST_SUITE_P(Cases, FontRunTest, ::testing::ValuesIn(RunCases()),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Runs after runs

TEST_F(FontMarkupFixture, BoldThenRedPlainClosesTheBoldAndOpensAColouredSpan) {
  Start(nullptr);
  EXPECT_EQ("<b>", Run(With(kSans, kBold, 0, 10)));
  EXPECT_EQ("</b><span style=\"color: #ff0000; \">", Run(With(kSans, 0, kRed, 10)));
  EXPECT_EQ((Tags{"</span>"}), Stack());
}

// The closing tag has to be the one that was opened: with WAICompliant the end of bold must find
// </strong> on the stack, not </b>.
TEST_F(FontMarkupFixture, WAIBoldIsClosedWhenTheBoldEnds) {
  Start("WAICompliant=Yes");
  EXPECT_EQ("<strong>", Run(With(kSans, kBold, 0, 10)));
  EXPECT_EQ("</strong>", Run(kBase));
  EXPECT_EQ(Tags{}, Stack());
}

// The attributes go from 0x12 to 0x02 to 0x20. In the first step superscript lies above italic and
// closes alone, leaving italic open; in the second italic ends and subscript opens after it.
TEST_F(FontMarkupFixture, EndedEmphasisClosesAboveItToo) {
  Start(nullptr);
  EXPECT_EQ("<i><sup>", Run(With(kSans, kItalic | kSup, 0, 10)));
  EXPECT_EQ("</sup>", Run(With(kSans, kItalic, 0, 10)));
  EXPECT_EQ((Tags{"</i>"}), Stack());
  EXPECT_EQ("</i><sub>", Run(With(kSans, kSub, 0, 10)));
  EXPECT_EQ((Tags{"</sub>"}), Stack());
}

// The second run must push nothing either, or the stack would owe a closing tag for a span that
// was never opened.
TEST_F(FontMarkupFixture, SameFontKeepsItsSpan) {
  Start(nullptr);
  const Font red = With(kSans, 0, kRed, 10);
  EXPECT_EQ("<span style=\"color: #ff0000; \">", Run(red));
  EXPECT_EQ("", Run(red));
  EXPECT_EQ((Tags{"</span>"}), Stack());
}

TEST_F(FontMarkupFixture, ChangedFontClosesTheOpenSpanFirst) {
  Start(nullptr);
  Run(With(kSans, kBold, kRed, 10));
  EXPECT_EQ((Tags{"</b>", "</span>"}), Stack());
  // The </b> lies above the span on the stack, so it has to go out first to keep the nesting
  // right.
  EXPECT_EQ("</b></span><span style=\"color: #0000ff; \">", Run(With(kSans, 0, kBlue, 10)));
  EXPECT_EQ((Tags{"</span>"}), Stack());
  // Back to the base font: the span closes and nothing opens.
  EXPECT_EQ("</span>", Run(kBase));
  EXPECT_EQ(Tags{}, Stack());
}

// Both runs reduce to the same 12pt markup because the colour is left out, yet their font bytes
// differ. The second run therefore writes a span again without ending the first, and two closing
// tags are owed.
TEST_F(FontMarkupFixture, SuppressedChangesDoNotCloseTheOpenSpan) {
  Start("SuppressFonts=color");
  EXPECT_EQ("<span style=\"font-size: 12pt; \">", Run(With(kSans, 0, kRed, 12)));
  // Another font opens its own span inside the first one.
  EXPECT_EQ("<span style=\"font-size: 12pt; \">", Run(With(kSans, 0, kBlue, 12)));
  EXPECT_EQ((Tags{"</span>", "</span>"}), Stack());
}

// The first right-to-left run sets RightToLeftSeen, and from then on even a left-to-right run
// states its direction. The second call passes no direction at all and still gets ltr.
TEST_F(FontMarkupFixture, RightToLeftMarksEveryLaterRun) {
  Start(nullptr);
  EXPECT_EQ("<span style=\"direction: rtl;\">", Run(kBase, nullptr, 0, 1));
  EXPECT_EQ(1u, g->RightToLeftSeen);
  EXPECT_EQ("</span><span style=\"color: #ff0000; direction: ltr;\">", Run(With(kSans, 0, kRed, 10)));
  // The same font again is written again, so its direction stands next to the new text.
  EXPECT_EQ("<span style=\"color: #ff0000; direction: ltr;\">", Run(With(kSans, 0, kRed, 10)));
}

// Unlike the span case, the second run does not close the first font element; it nests in it, so
// two </font> are owed.
TEST_F(FontMarkupFixture, RightToLeftInFontMarkup) {
  Start("StandardFontTags=Yes");
  EXPECT_EQ("<font dir='rtl'>", Run(kBase, nullptr, 0, 1));
  EXPECT_EQ("<font color='Red' dir='ltr'>", Run(With(kSans, 0, kRed, 10)));
  EXPECT_EQ((Tags{"</font>", "</font>"}), Stack());
}

// Inside a link an opened span states its text-decoration explicitly: none for a run without
// underline, underline for a run with it. A run in the base font opens no span, so nothing is said
// there.
TEST_F(FontMarkupFixture, LinkAnchorTurnsUnderlineOff) {
  Start(nullptr);
  g->LinkAnchorOpen = 1;
  EXPECT_EQ("", Run(kBase));
  EXPECT_EQ("<span style=\"color: #ff0000; text-decoration: none; \">", Run(With(kSans, 0, kRed, 10)));
  // Face, colour and size stay: the span stays open and the underlined one opens inside it.
  EXPECT_EQ("<span style=\"color: #ff0000; text-decoration: underline; \">", Run(With(kSans, kUnderline, kRed, 10)));
  EXPECT_EQ("</span><span style=\"text-decoration: none; \"><b>", Run(With(kSans, kBold, 0, 10)));
  EXPECT_EQ((Tags{"</b>", "</span>", "</span>"}), Stack());
}

// A URL link's anchor that draws the underline itself (in its own colour): a run's underline inside
// it is not drawn again, in the run's colour over the anchor's; a strikeout still is.
TEST_F(FontMarkupFixture, AnAnchorThatUnderlinesTakesTheRunsUnderline) {
  struct Case {
    Font font;
    const char* markup;
  };
  // Underline alone leaves no text-decoration, underline with strikeout leaves only line-through,
  // and a run without underline still gets none.
  const Case cases[] = {
      {With(kSans, kUnderline, kRed, 10), "<span style=\"color: #ff0000; \">"},
      {With(kSans, kUnderline | kStrike, 0, 10), "<span style=\"text-decoration: line-through; \">"},
      {With(kSans, 0, kRed, 10), "<span style=\"color: #ff0000; text-decoration: none; \">"},
  };
  for (const Case& c : cases) {
    Start(nullptr);
    g->LinkAnchorOpen = 1;
    g->LinkAnchorUnderlines = 1;
    // The pushed </a> stands for the open anchor. LinkAnchorUnderlines alone is not enough for the
    // run's underline to be dropped; the anchor's closing tag must also be on the stack.
    ASSERT_EQ(kRTOk, PushCloseTag(g, kMainTagStack, "</a>"));
    EXPECT_EQ(c.markup, Run(c.font));
  }
  // An anchor that takes its underline away leaves the run's own, as does link text a block took out
  // of its anchor.
  for (const uint32_t underlines : {0u, 1u}) {
    // Each round lacks one of the two conditions: with 0 the anchor is on the stack but does not
    // underline, with 1 it underlines but no </a> is open. Either way the run has to draw its own
    // underline.
    Start(nullptr);
    g->LinkAnchorOpen = 1;
    g->LinkAnchorUnderlines = underlines;
    if (underlines == 0) {
      ASSERT_EQ(kRTOk, PushCloseTag(g, kMainTagStack, "</a>"));
    }
    EXPECT_EQ("<span style=\"color: #ff0000; text-decoration: underline; \">", Run(With(kSans, kUnderline, kRed, 10)));
  }
}

// The size is written although it equals the base font's 10 points, which a plain run in kBase
// would leave out. In font markup the same 10 points come out as size 2.
TEST_F(FontMarkupFixture, ForcedSizeOfOneCall) {
  Start(nullptr);
  EXPECT_EQ("<span style=\"font-size: 10pt; \">", Run(kBase, nullptr, 1));
  Start("StandardFontTags=Yes");
  EXPECT_EQ("<font size='2'>", Run(kBase, nullptr, 1));
}

// A run's size in pixels stands in its span for the FONTID's points; a run of the same FONTID without
// it (or with other pixels) does not take that span on, nor the other way round. Font markup says
// the size by the points, whose HTML size is the browser's of those pixels.
TEST_F(FontMarkupFixture, SizeInPixelsOfARun) {
  Start(nullptr);
  const Font big = With(kSans, 0, 0, 14);
  // Run has no way to pass a size in pixels, so this does the same through WriteRunFontTags and a
  // RunFontLook. A size of 0 means the run has none and its points count.
  const auto runAt = [&](const Font& font, uint8_t pixels) {
    RunFontLook look;
    look.SizePixels = pixels;
    const size_t before = static_cast<size_t>(g->OutputCursor - g->OutputBuffer);
    lastStatus = WriteRunFontTags(font.data(), nullptr, g, look);
    return std::string(g->OutputBuffer + before, g->OutputCursor);
  };
  EXPECT_EQ("<span style=\"font-size: 18px; \">", runAt(big, 18));
  EXPECT_EQ("", runAt(big, 18));
  // The four font bytes are the same as in the run before, so comparing with LastFont alone would
  // keep the 18px span open. The pixel size has to take part in the comparison.
  EXPECT_EQ("</span><span style=\"font-size: 14pt; \">", runAt(big, 0));
  EXPECT_EQ("</span><span style=\"font-size: 18px; \">", runAt(big, 18));
  EXPECT_EQ("</span><span style=\"font-size: 10px; \">", runAt(With(kSans, 0, 0, 8), 10));
  // Pixels at the base font's points still say their size.
  EXPECT_EQ("</span><span style=\"font-size: 13px; \">", runAt(kBase, 13));
  EXPECT_EQ("</span>", runAt(kBase, 0));
  EXPECT_EQ(Tags{}, Stack());
  Start("StandardFontTags=Yes");
  EXPECT_EQ("<font size='4'>", runAt(big, 18));
  Start("SuppressFonts=size");
  // Suppressing sizes covers pixels as well as points.
  EXPECT_EQ("", runAt(big, 18));
}

TEST_F(FontMarkupFixture, DefaultFaceUsesTheStaticFontSetting) {
  // The name ends in the face number, and kSerif is 0. Of the value only the part before the bar
  // shows up in the markup, followed by the generic family.
  plat::SettingsSet("StaticFont0", "Georgia|Times");
  Start("StandardFontTags=Yes");
  EXPECT_EQ("<font face='Georgia,serif'>", Run(With(kSerif, 0, 0, 10)));
  // The option replaces the whole family list of the default face, although StaticFont0 is still
  // set. Its number is not the face number: SubstituteFont2 acts here on face 0.
  Start("SubstituteFont2='Palatino, serif'");
  EXPECT_EQ("<span style=\"font-family: Palatino, serif; \">", Run(With(kSerif, 0, 0, 10)));
  // A family of the list that is no plain name is quoted like a face name.
  Start("SubstituteFont2='Pala;tino, serif'");
  // Only the family with the semicolon is quoted and escaped. The generic serif has to stay bare,
  // because CSS takes a quoted name for a particular font.
  EXPECT_EQ("<span style=\"font-family: 'Pala\\3B tino', serif; \">", Run(With(kSerif, 0, 0, 10)));
}

TEST_F(FontMarkupFixture, FontMarkupComparesAttributesWithTheItemsDefaultFont) {
  Start("StandardFontTags=Yes");
  // Set after Start, which supplies the item. The first run's 0x01 equals this default and writes
  // nothing; the second run's 0x03 differs, so bold is opened along with italic.
  item->DefaultFontAttributes = kBold;
  EXPECT_EQ("", Run(With(kSans, kBold, 0, 10)));
  // Once the attributes differ, every attribute the run has is opened.
  EXPECT_EQ("<b><i>", Run(With(kSans, kBold | kItalic, 0, 10)));
}

// Emphasis counts as open by its closing tag on the stack, whoever pushed it. A </strong> stands
// for bold even though this markup would itself write <b>, so of the three attributes only italic
// is opened.
TEST_F(FontMarkupFixture, EmphasisAlreadyOpenIsNotOpenedAgain) {
  Start("StandardFontTags=Yes");
  ASSERT_EQ(0, PushCloseTag(g, 0, "</strong>"));
  ASSERT_EQ(0, PushCloseTag(g, 0, "</u>"));
  EXPECT_EQ("<i>", Run(With(kSans, kBold | kItalic | kUnderline, 0, 10)));
  EXPECT_EQ((Tags{"</i>", "</u>", "</strong>"}), Stack());
}

// The font is the same for these cases, so unlike RunCase only the options and the expected
// results vary.
struct BaseFontCase {
  const char* name;
  const char* options;
  std::string markup;
  Tags pushed;
};

// basefont is an empty element and owes no closing tag. Where a font element takes its place it
// wraps what follows, so its </font> must be on the stack.
TEST_F(FontMarkupFixture, BaseFontElement) {
  const BaseFontCase cases[] = {
      {"Standard", "StandardFontTags=Yes", "<basefont color='Red' size='3'>", {}},
      {"Fragment", "StandardFontTags=Yes Generation=Fragment", "<font color='Red' size='3'>", {"</font>"}},
      {"Hybrid", "HybridFontTags=Yes", "<font color='Red' size='3'>", {"</font>"}},
  };
  for (const BaseFontCase& c : cases) {
    Start(c.options);
    // Has to be set anew after each Start, since it turns the next run into the base font's
    // element.
    g->BaseFontPass = 1;
    EXPECT_EQ(c.markup, Run(With(kSans, 0, kRed, 12))) << c.name;
    EXPECT_EQ(c.pushed, Stack()) << c.name;
  }
  // XHTML closes the empty element in its tag.
  Start("StandardFontTags=Yes");
  g->GenerationMode = kGenerationXHTML;
  g->BaseFontPass = 1;
  EXPECT_EQ("<basefont color='Red' size='3' />", Run(With(kSans, 0, kRed, 12)));
}

TEST_F(FontMarkupFixture, BuildOnlyLeavesTheMarkupForTheCaller) {
  Start(nullptr);
  const Font bold = With(kSans, kBold, kRed, 10);
  // With 1 in this place the markup is only kept for FontTagsText and the cursor stays where it
  // was. The closing tags are pushed and LastFont is updated all the same, so the caller has to
  // write the text itself or the stack will close tags that never went out.
  ASSERT_EQ(0, WriteFontTags(bold.data(), nullptr, g, 1, 0, 0));
  EXPECT_STREQ("<span style=\"color: #ff0000; \"><b>", FontTagsText(g));
  EXPECT_EQ(g->OutputBuffer, g->OutputCursor);
  EXPECT_EQ((Tags{"</b>", "</span>"}), Stack());
  EXPECT_EQ(0, std::memcmp(bold.data(), g->LastFont, 4));
  // An open span that the next font ends is closed in the output even when only building.
  const Font blue = With(kSans, 0, kBlue, 10);
  // The two parts go to different places: the closing tags of the old font straight to the output,
  // the new opening tag to FontTagsText. The caller's text therefore lands after them in the right
  // order.
  ASSERT_EQ(0, WriteFontTags(blue.data(), nullptr, g, 1, 0, 0));
  EXPECT_EQ("</b></span>", std::string(g->OutputBuffer, g->OutputCursor));
  EXPECT_STREQ("<span style=\"color: #0000ff; \">", FontTagsText(g));
}

TEST_F(FontMarkupFixture, MarkupThatDoesNotFitIsNotWrittenNorOwed) {
  Start(nullptr);
  ASSERT_EQ(0, PushCloseTag(g, 0, "</p>"));
  // Too small for the coloured span with its face, whose opening up to the colour name already
  // takes 20 characters. The call must be all or nothing: no partial tag, no pushed closing tag,
  // and only </p> still owed.
  g->OutputSize = 20;
  EXPECT_EQ("", Run(With(kArial, kBold, kRed, 10)));
  EXPECT_EQ(263, lastStatus);
  EXPECT_EQ(1u, g->OutputOverflow);
  EXPECT_EQ((Tags{"</p>"}), Stack());
  EXPECT_EQ('\0', g->OutputBuffer[0]);
  // Markup that fits still goes out.
  g->OutputOverflow = 0;
  EXPECT_EQ("<b>", Run(With(kSans, kBold, 0, 10)));
  EXPECT_EQ(0, lastStatus);
}

// A null font, a null generation state and a state without a session are each refused with 1028,
// and after the last one FontTagsText holds no markup.
TEST_F(FontMarkupFixture, BadArguments) {
  Start(nullptr);
  EXPECT_EQ(1028, WriteFontTags(nullptr, nullptr, g, 0, 0, 0));
  EXPECT_EQ(1028, WriteFontTags(kBase.data(), nullptr, nullptr, 0, 0, 0));
  g->Session = nullptr;
  EXPECT_EQ(1028, WriteFontTags(kBase.data(), nullptr, g, 0, 0, 0));
  EXPECT_STREQ("", FontTagsText(g));
  // Puts back the pointer the test took away, from the fixture's own session.
  g->Session = session.get();
}

// Returns 1 when the face is known and 0 when it is not. Arial comes from the record of AddFaces,
// while face 4 is built in and gives a generic CSS family in place of its own name.
TEST_F(FontMarkupFixture, FaceText) {
  Start(nullptr);
  char face[64];
  ASSERT_EQ(1, FontFaceText(g, kArial, face, sizeof face));
  EXPECT_STREQ("Arial", face);
  ASSERT_EQ(1, FontFaceText(g, 4, face, sizeof face));  // "Default Monospace"
  EXPECT_STREQ("monospace", face);
  EXPECT_EQ(0, FontFaceText(g, kUnknownFace, face, sizeof face));
  // The size counts the terminator, so 3 leaves room for two characters. A name cut short still
  // counts as found.
  ASSERT_EQ(1, FontFaceText(g, kArial, face, 3));
  EXPECT_STREQ("Ar", face);
}

}  // namespace

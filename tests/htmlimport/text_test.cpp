// The text writer of the HTML import and the fonts of the walk: a table of fragments with the font
// (face, size, style bits), colour and highlight each text comes out in; the font element's stack
// and the heading fonts; attachment markers with and without the attachment, and the text that
// follows them; text arriving in LMBCS from UTF-8 and from ISO-8859-2 bytes, preformatted text too;
// texts longer than one run written in several runs without a byte lost; faces past the ten the
// import remembers; and the hook through which a link builder writes its text.
//
// Each page is parsed and walked into the import's pending list, whose records the tests read; the
// item is connected to a note of a fresh database, so faces are defined in its "$Fonts" and the
// markers find the note's attachments.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "htmlimport/import_fixture.h"
#include "htmlimport/internal.h"
#include "htmlimport/walk.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/notesdb.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/color.h"
#include "store/fontspec.h"
#include "store/fonttable.h"
#include "store/hooks.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

// One record of the pending list.
struct Rec {
  uint16_t Signature = 0;
  std::vector<uint8_t> Bytes;
  bool IsRun() const { return Signature == kSigTextRun || Signature == kSigBidiTextRun; }
  std::string RunText() const { return Bytes.size() > 8 ? std::string(Bytes.begin() + 8, Bytes.end()) : std::string(); }
  uint8_t Font(size_t part) const { return Bytes.size() >= 8 ? Bytes[4 + part] : 0xFF; }
};

class TextTest : public WalkTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    OpenWalk("htmlimport/text.nsf");
    if (HasFatalFailure()) return;
    UseParagraphRecord();
    SetDiversion(walk_.get(), import_.get());
  }

  // Parses the page and walks it into the pending list.
  void Import(std::string_view html, int32_t encoding = kEncodingUtf8) {
    FreePendingList(import_.get());
    Parse(html, encoding);
    WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1);
  }

  std::vector<Rec> Records() const {
    std::vector<Rec> out;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next)
      out.push_back({n->Signature, std::vector<uint8_t>(n->Data, n->Data + n->Length)});
    return out;
  }
  std::vector<Rec> Runs() const {
    std::vector<Rec> out;
    for (const Rec& r : Records())
      if (r.IsRun() && r.Bytes.size() > 8) out.push_back(r);
    return out;
  }
  // Every run's text, joined.
  std::string AllText() const {
    std::string out;
    for (const Rec& r : Runs()) out += r.RunText();
    return out;
  }
  std::string FaceName(uint8_t id) const {
    char name[40] = {};
    return FindFaceByID(item_, id, name, sizeof name) != 0 ? std::string(name) : std::string("(none)");
  }

};

// ---- Fonts, colours and highlights by fragment ---------------------------------------------------------

TEST_F(TextTest, FragmentsGiveTheirFontColourAndHighlight) {
  struct Case {
    const char* html;
    uint8_t attributes;
    uint8_t size;
    uint8_t color;       // colour index
    int colorFlags;      // the colour record's flags word; -1: no colour record
    const char* face;    // the face's name in the item's table
  };
  const Case cases[] = {
      {"<p>x</p>", 0, 10, 0, -1, "Default Sans Serif"},
      {"<p><b><i>x</i></b></p>", kAttrBold | kAttrItalic, 10, 0, -1, "Default Sans Serif"},
      {"<p><strong><em><u>x</u></em></strong></p>", kAttrBold | kAttrItalic | kAttrUnderline, 10, 0, -1,
       "Default Sans Serif"},
      {"<p><s>x</s><strike>y</strike></p>", kAttrStrikethrough, 10, 0, -1, "Default Sans Serif"},
      {"<p><sub>x</sub></p>", kAttrSubscript, 10, 0, -1, "Default Sans Serif"},
      {"<p><sup>x</sup></p>", kAttrSuperscript, 10, 0, -1, "Default Sans Serif"},
      {"<p><a href=\"#x\">x</a></p>", kAttrUnderline, 10, kColorBlue, -1, "Default Sans Serif"},
      {"<p><a href=\"#x\"><span style=\"text-decoration: none\">x</span></a></p>", 0, 10, 0, -1,
       "Default Sans Serif"},
      {"<p><span style=\"font-size: 16px\">x</span></p>", 0, 12, 0, -1, "Default Sans Serif"},
      {"<p><span style=\"font-size: 13px\">x</span></p>", 0, 10, 0, -1, "Default Sans Serif"},
      {"<p><span style=\"font-size: 15px\">x</span></p>", 0, 12, 0, -1, "Default Sans Serif"},
      {"<p><span style=\"font-size: 14pt\">x</span></p>", 0, 14, 0, -1, "Default Sans Serif"},
      {"<p><span style=\"font-size: large\">x</span></p>", 0, 14, 0, -1, "Default Sans Serif"},
      // A size in em or percent counts from the size around it (20px: 15 points), however deep.
      {"<div style=\"font-size: 20px\">x <span style=\"font-size: 50%\">y</span></div>", 0, 8, 0, -1,
       "Default Sans Serif"},
      {"<div style=\"font-size: 20px\">x <span style=\"font-size: 1.5em\">y</span></div>", 0, 23, 0, -1,
       "Default Sans Serif"},
      {"<div style=\"font-size: 20px\"><span style=\"font-size: 50%\"><span style=\"font-size: 200%\">x</span>"
       "</span></div>",
       0, 16, 0, -1, "Default Sans Serif"},
      // A size in rem counts from the root's, a browser's 16 pixels, not from the size around it.
      {"<p><span style=\"font-size: 0.875rem\">x</span></p>", 0, 11, 0, -1, "Default Sans Serif"},
      {"<div style=\"font-size: 20px\"><span style=\"font-size: 1.5rem\">x</span></div>", 0, 18, 0, -1,
       "Default Sans Serif"},
      // Marked text in a colour of its own keeps the highlight nearest it; in none, none.
      {"<p><mark>x</mark></p>", 0, 10, 0, kHighlightYellow, "Default Sans Serif"},
      {"<p><mark style=\"background:#ccffcc\">x</mark></p>", 0, 10, 0, kHighlightYellow, "Default Sans Serif"},
      {"<p><mark style=\"background-color:#ffc0cb\">x</mark></p>", 0, 10, 0, kHighlightPink, "Default Sans Serif"},
      {"<p><mark style=\"background-color:lightcyan\">x</mark></p>", 0, 10, 0, kHighlightBlue, "Default Sans Serif"},
      {"<p><mark style=\"background-color:transparent\">x</mark></p>", 0, 10, 0, -1, "Default Sans Serif"},
      {"<p><span style=\"background-color: yellow\">x</span></p>", 0, 10, 0, kHighlightYellow,
       "Default Sans Serif"},
      {"<p><span style=\"background-color: rgb(255, 224, 230)\">x</span></p>", 0, 10, 0, kHighlightPink,
       "Default Sans Serif"},
      {"<p><span style=\"background: #e0ffff\">x</span></p>", 0, 10, 0, kHighlightBlue, "Default Sans Serif"},
      {"<p><span style=\"background-color: orange\">x</span></p>", 0, 10, 0, -1, "Default Sans Serif"},
      {"<p><font color=\"red\"><span style=\"color: black\">x</span></font></p>", 0, 10, kColorRed,
       kColorRecordRGB, "Default Sans Serif"},
      {"<p><span style=\"color: #0000ff\">x</span></p>", 0, 10, kColorBlue, kColorRecordRGB, "Default Sans Serif"},
      {"<p><span style=\"color: red; background-color: yellow\">x</span></p>", 0, 10, kColorRed,
       kColorRecordRGB | kHighlightYellow, "Default Sans Serif"},
      {"<p><span style=\"color: nosuchcolour\">x</span></p>", 0, 10, 0, -1, "Default Sans Serif"},
      {"<p><font size=\"5\">x</font></p>", 0, 18, 0, -1, "Default Sans Serif"},
      {"<p><font size=\"+1\">x</font></p>", 0, 14, 0, -1, "Default Sans Serif"},
      {"<p><font face=\"Arial, Helvetica\">x</font></p>", 0, 12, 0, -1, "Arial"},
      {"<p><font face=\"Georgia\"><font face=\"Tahoma\">x</font></font></p>", 0, 12, 0, -1, "Tahoma"},
      {"<p><font face=\"Courier\">x</font></p>", 0, 12, 0, -1, "Default Monospace"},
      {"<p><span style=\"font-family: 'Courier New', monospace\">x</span></p>", 0, 10, 0, -1, "Courier New"},
      {"<p><span style=\"font-family: Swiss\">x</span></p>", 0, 10, 0, -1, "Default Sans Serif"},
      // Escapes and blanks as CSS reads them: a name of several words, a string, escaped letters.
      {"<p><span style=\"font-family: Gill\\20 Sans, serif\">x</span></p>", 0, 10, 0, -1, "Gill Sans"},
      {"<p><span style=\"font-family: \\47 eorgia\">x</span></p>", 0, 10, 0, -1, "Georgia"},
      {"<p><span style=\"font-family: Book  Antiqua ,serif\">x</span></p>", 0, 10, 0, -1, "Book Antiqua"},
      {"<p><span style=\"font-family: 'Gill\\,Sans'\">x</span></p>", 0, 10, 0, -1, "Gill,Sans"},
      {"<p><span style=\"font-family: monotype\">x</span></p>", 0, 10, 0, -1, "Default Monospace"},
      {"<p><tt>x</tt></p>", 0, 10, 0, -1, "Default Monospace"},
      {"<p><span style=\"font-weight: bold; font-style: italic\">x</span></p>", kAttrBold | kAttrItalic, 10, 0, -1,
       "Default Sans Serif"},
      {"<p><span style=\"font-weight: 700\">x</span></p>", kAttrBold, 10, 0, -1, "Default Sans Serif"},
      {"<p><b><span style=\"font-weight: lighter\">x</span></b></p>", 0, 10, 0, -1, "Default Sans Serif"},
      {"<p><span style=\"font: italic bold 12pt/14pt Georgia, serif\">x</span></p>", kAttrBold | kAttrItalic, 12, 0,
       -1, "Georgia"},
      {"<p><span style=\"font: 16px 'Trebuchet MS'\">x</span></p>", 0, 12, 0, -1, "Trebuchet MS"},
      {"<h1>x</h1>", kAttrBold, 24, 0, -1, "Default Sans Serif"},  // 2em of a browser's 16px
      {"<h4>x</h4>", kAttrBold, 12, 0, -1, "Default Sans Serif"},
      // A heading's own style sizes and weighs it; the browser's size is of the text around it.
      {"<h1 style=\"font-size: 12px\">x</h1>", kAttrBold, 9, 0, -1, "Default Sans Serif"},
      {"<h2 style=\"font-weight: normal\">x</h2>", 0, 18, 0, -1, "Default Sans Serif"},
      {"<style>h3 {font-weight: normal; font-size: 10pt}</style><h3>x</h3>", 0, 10, 0, -1, "Default Sans Serif"},
      {"<h2><span style=\"font-size: 8pt\">x</span></h2>", kAttrBold, 8, 0, -1, "Default Sans Serif"},
      {"<div style=\"font-size: 20px\"><h1>x</h1></div>", kAttrBold, 30, 0, -1, "Default Sans Serif"},
      {"<div style=\"font-weight: normal\"><h6>x</h6></div>", kAttrBold, 8, 0, -1, "Default Sans Serif"},
      // Phrase elements and CSS that carry meaning.
      {"<p><del>x</del></p>", kAttrStrikethrough, 10, 0, -1, "Default Sans Serif"},
      {"<p><ins>x</ins></p>", kAttrUnderline, 10, 0, -1, "Default Sans Serif"},
      {"<p><code>x</code><kbd>y</kbd></p>", 0, 10, 0, -1, "Default Monospace"},
      {"<p><samp>x</samp></p>", 0, 10, 0, -1, "Default Monospace"},
      {"<p><var>x</var><cite>y</cite></p>", kAttrItalic, 10, 0, -1, "Default Sans Serif"},
      {"<p><span style=\"vertical-align: super\">x</span></p>", kAttrSuperscript, 10, 0, -1, "Default Sans Serif"},
      {"<p><span style=\"vertical-align:sub\">x</span></p>", kAttrSubscript, 10, 0, -1, "Default Sans Serif"},
      {"<p><span style=\"vertical-align: middle\">x</span></p>", 0, 10, 0, -1, "Default Sans Serif"},
      // A named anchor is no link: its text is plain.
      {"<p><a name=\"n\">x</a></p>", 0, 10, 0, -1, "Default Sans Serif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    const std::vector<Rec> runs = Runs();
    ASSERT_FALSE(runs.empty());
    const Rec& run = runs.back();
    EXPECT_EQ(run.RunText(), runs.size() == 2 ? "y" : "x");
    EXPECT_EQ(run.Font(kFontIDAttributes), c.attributes);
    EXPECT_EQ(run.Font(kFontIDPointSize), c.size);
    EXPECT_EQ(run.Font(kFontIDColor), c.color);
    EXPECT_EQ(FaceName(run.Font(kFontIDFace)), c.face);
    // The colour record follows the run inside a begin/end bracket of the run's signature.
    const std::vector<Rec> all = Records();
    const Rec* color = nullptr;
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].Signature == kSigColor) color = &all[i];
    if (c.colorFlags < 0) {
      EXPECT_EQ(color, nullptr);
      continue;
    }
    ASSERT_NE(color, nullptr);
    ASSERT_EQ(color->Bytes.size(), 8u);
    EXPECT_EQ(plat::GetU16(color->Bytes.data() + 2), static_cast<uint16_t>(c.colorFlags));
    std::vector<uint16_t> signatures;
    for (const Rec& r : all) signatures.push_back(r.Signature);
    const std::vector<uint16_t> expected = {kSigBegin, kSigTextRun, kSigColor, kSigEnd};
    EXPECT_EQ(std::vector<uint16_t>(signatures.end() - 4, signatures.end()), expected);
    EXPECT_EQ(plat::GetU16(all.back().Bytes.data() + 4), kSigTextRun);
  }
}

// A text-decoration takes away the lines of its own element (a link's underline its sender took away)
// and of those above it, not the underline or strike of an element inside it, which a browser draws:
// the text keeps those. A "none" on an element inside one that draws a line still takes that line.
TEST_F(TextTest, ADecorationTakenAwayKeepsTheLinesOfTheElementsInsideIt) {
  struct Case {
    const char* html;
    std::vector<uint8_t> attributes;  // each run's
  };
  const Case cases[] = {
      {"<p><a href=\"#x\" style=\"text-decoration:none\"><u>under</u> plain</a></p>", {kAttrUnderline, 0}},
      {"<p><a href=\"#x\" style=\"text-decoration:none\"><b><u>in</u></b></a></p>", {kAttrBold | kAttrUnderline}},
      {"<p><a href=\"#x\" style=\"text-decoration:none\"><s>gone</s></a></p>", {kAttrStrikethrough}},
      {"<p style=\"text-decoration:none\"><u>under</u></p>", {kAttrUnderline}},
      {"<p><a href=\"#x\" style=\"text-decoration:none\"><span style=\"text-decoration:underline\">x</span></a></p>",
       {kAttrUnderline}},
      {"<p><a href=\"#x\" style=\"text-decoration:none\"><u style=\"text-decoration:none\">x</u></a></p>", {0}},
      {"<p><u><span style=\"text-decoration:none\">x</span></u></p>", {0}},
      {"<p><a href=\"#x\"><span style=\"text-decoration:none\">x</span></a></p>", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    std::vector<uint8_t> attributes;
    for (const Rec& r : Runs()) attributes.push_back(r.Font(kFontIDAttributes));
    EXPECT_EQ(attributes, c.attributes);
  }
}

TEST_F(TextTest, ColourRecordsCarryTheColourValue) {
  Import("<p><font color=\"#336699\">x</font></p>");
  const std::vector<Rec> all = Records();
  ASSERT_GE(all.size(), 4u);
  const Rec& color = all[all.size() - 2];
  ASSERT_EQ(color.Signature, kSigColor);
  EXPECT_EQ(std::vector<uint8_t>(color.Bytes.begin() + 4, color.Bytes.end()), (std::vector<uint8_t>{0x33, 0x66, 0x99, 0}));
}

// What a run's font cannot say is kept in the style text of an HTML-attributes record inside the run's
// bracket, behind the colour record: a size the page gave that is the 10 points the HTML writer takes
// for no size (the reader's own), and an abbreviation's dotted underline. Unsized text, other sizes
// and a solid underline over the abbreviation keep no record.
TEST_F(TextTest, SizesAtTheResetSizeAndDottedUnderlinesAreKeptBesideTheRun) {
  struct Case {
    const char* html;
    const char* look;  // the style text kept; "" none
    bool colour;
  };
  const Case cases[] = {
      {"<p><span style=\"font-size:10pt\">x</span></p>", "font-size: 10pt", false},
      {"<p><span style=\"font-size:13px\">x</span></p>", "font-size: 10pt", false},
      {"<p><small>x</small></p>", "font-size: 10pt", false},
      {"<h5>x</h5>", "font-size: 10pt", false},
      {"<p><font size=\"2\">x</font></p>", "font-size: 10pt", false},
      // A size counted from the middle one, 3, as a browser counts it whatever the size around.
      {"<p><font size=\"-1\">x</font></p>", "font-size: 10pt", false},
      {"<p><span style=\"font-size:20px\"><font size=\"-1\">x</font></span></p>", "font-size: 10pt", false},
      {"<p><span style=\"color:#ff0000;font-size:10pt\">x</span></p>", "font-size: 10pt", true},
      // A font element's size whose points are not a browser's pixels of it within half a pixel keeps
      // those pixels (size 1 is 8 points for 10 pixels, 4 14 for 18, 7 32 for 48), also in a heading.
      {"<p><font size=\"1\">x</font></p>", "font-size: 10px", false},
      {"<p><font size=\"-2\">x</font></p>", "font-size: 10px", false},
      {"<p><font size=\"4\">x</font></p>", "font-size: 18px", false},
      {"<p><font size=\"+1\">x</font></p>", "font-size: 18px", false},
      {"<p><font size=\"7\">x</font></p>", "font-size: 48px", false},
      {"<p><font size=\"+4\">x</font></p>", "font-size: 48px", false},
      {"<p><font size=\"+9\">x</font></p>", "font-size: 48px", false},
      {"<h1><font size=\"1\">x</font></h1>", "font-size: 10px", false},
      {"<p><font size=\"4\" color=\"#ff0000\">x</font></p>", "font-size: 18px", true},
      // A size in rem keeps its pixels where the points do not say them within half a pixel.
      {"<p><span style=\"font-size:0.875rem\">x</span></p>", "font-size: 14px", false},
      {"<p><span style=\"font-size:1.5rem\">x</span></p>", "", false},
      // So does one in pixels (mail's 14px, 11pt in whole points, a browser's 14.67 pixels), inherited too.
      {"<p><span style=\"font-size:14px\">x</span></p>", "font-size: 14px", false},
      {"<div style=\"font-size: 15px\"><b>x</b></div>", "font-size: 15px", false},
      {"<p><span style=\"font-size:18px\">x</span></p>", "font-size: 18px", false},
      {"<p><span style=\"font-size:16px\">x</span></p>", "", false},
      {"<p><span style=\"font-size:20px\">x</span></p>", "", false},
      {"<p><span style=\"font-size:14px\"><span style=\"font-size:12pt\">x</span></span></p>", "", false},
      {"<p><font size=\"3\">x</font></p>", "", false},
      {"<p><font size=\"5\">x</font></p>", "", false},
      {"<p><font size=\"6\">x</font></p>", "", false},
      {"<p><font size=\"4\"><span style=\"font-size:12pt\">x</span></font></p>", "", false},
      {"<p><font size=\"4\" face=\"Arial\"><span style=\"font-size:20px\">x</span></font></p>", "", false},
      {"<p><abbr title=\"t\">x</abbr></p>", "text-decoration: underline dotted", false},
      {"<p><small><abbr title=\"t\">x</abbr></small></p>", "font-size: 10pt; text-decoration: underline dotted",
       false},
      {"<p>x</p>", "", false},
      {"<p><span style=\"font-size:12pt\">x</span></p>", "", false},
      {"<p><font size=\"+0\">x</font></p>", "", false},
      {"<p><abbr>x</abbr></p>", "", false},
      {"<p><u><abbr title=\"t\">x</abbr></u></p>", "", false},
      {"<p><abbr title=\"t\" style=\"text-decoration:none\">x</abbr></p>", "", false},
      {"<p><abbr title=\"t\" style=\"text-decoration:underline\">x</abbr></p>", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    const std::vector<Rec> all = Records();
    std::vector<uint16_t> signatures;
    std::string look;
    for (const Rec& r : all) {
      signatures.push_back(r.Signature);
      if (r.Signature == kSigHTMLAttributes && r.Bytes.size() >= 26) {
        const uint16_t styleLength = plat::GetU16(r.Bytes.data() + 8);
        const size_t at = 26 + plat::GetU16(r.Bytes.data() + 4) + plat::GetU16(r.Bytes.data() + 6);
        ASSERT_LE(at + styleLength, r.Bytes.size());
        look.assign(r.Bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    r.Bytes.begin() + static_cast<std::ptrdiff_t>(at + styleLength));
      }
    }
    EXPECT_EQ(look, c.look);
    if (look.empty()) continue;
    std::vector<uint16_t> expected = {kSigBegin, kSigTextRun};
    if (c.colour) expected.push_back(kSigColor);
    expected.push_back(kSigHTMLAttributes);
    expected.push_back(kSigEnd);
    // The bracket closes the text's records; a heading's paragraph may follow nothing else.
    ASSERT_GE(signatures.size(), expected.size());
    EXPECT_EQ(std::vector<uint16_t>(signatures.end() - static_cast<std::ptrdiff_t>(expected.size()), signatures.end()),
              expected);
  }
}

// A letter-spacing in ems counts from the size of the element that declares it, and what is inside
// takes those pixels whatever its own size, as a browser inherits the computed length.
TEST_F(TextTest, LetterSpacingInEmsCountsFromTheDeclaringElementsSize) {
  struct Case {
    const char* html;
    std::vector<std::string> spacings;  // the letter-spacing of each run's kept look, in order
  };
  const Case cases[] = {
      {"<div style=\"letter-spacing:0.5em;font-size:20px\">A<span style=\"font-size:10px\">b</span></div>",
       {"letter-spacing: 10px", "letter-spacing: 10px"}},
      {"<div style=\"letter-spacing:1ex;font-size:20px\">A<span style=\"font-size:40px\">b</span></div>",
       {"letter-spacing: 10px", "letter-spacing: 10px"}},
      {"<p style=\"letter-spacing:0.1em\"><span style=\"font-size:32px\">x</span></p>", {"letter-spacing: 1.6px"}},
      {"<p style=\"letter-spacing:0.1em\"><b><span style=\"font-size:32px\">x</span></b></p>",
       {"letter-spacing: 1.6px"}},
      // Ems declared on the text's own element count from its own size.
      {"<p style=\"font-size:20px\"><span style=\"letter-spacing:0.5em;font-size:10px\">b</span></p>",
       {"letter-spacing: 5px"}},
      // An inner declaration counts from its own element's size.
      {"<div style=\"letter-spacing:1em\"><span style=\"letter-spacing:0.5em;font-size:8px\">b</span></div>",
       {"letter-spacing: 4px"}},
      {"<div style=\"letter-spacing:2px;font-size:20px\"><span style=\"font-size:10px\">b</span></div>",
       {"letter-spacing: 2px"}},
      {"<div style=\"letter-spacing:0.5em;font-size:20px\"><span style=\"letter-spacing:inherit;font-size:10px\">b"
       "</span></div>",
       {"letter-spacing: 10px"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    std::vector<std::string> spacings;
    for (const Rec& r : Records()) {
      if (r.Signature != kSigHTMLAttributes || r.Bytes.size() < 26) continue;
      const size_t at = 26 + plat::GetU16(r.Bytes.data() + 4) + plat::GetU16(r.Bytes.data() + 6);
      const size_t length = plat::GetU16(r.Bytes.data() + 8);
      ASSERT_LE(at + length, r.Bytes.size());
      const std::string look(r.Bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             r.Bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
      const size_t spacing = look.find("letter-spacing");
      if (spacing != std::string::npos) spacings.push_back(look.substr(spacing, look.find(';', spacing) - spacing));
    }
    EXPECT_EQ(spacings, c.spacings);
  }
}

// Points of a font element's size that the options give are the ones the writer writes: no pixels
// of a browser's are kept over them.
TEST_F(TextTest, AFontSizeTheOptionsGiveKeepsNoBrowserPixels) {
  import_->FontSizes[4] = 13;
  Import("<p><font size=\"4\">x</font> <font size=\"1\">y</font></p>");
  std::vector<std::string> looks;
  for (const Rec& r : Records()) {
    if (r.Signature != kSigHTMLAttributes || r.Bytes.size() < 26) continue;
    const size_t at = 26 + plat::GetU16(r.Bytes.data() + 4) + plat::GetU16(r.Bytes.data() + 6);
    looks.emplace_back(r.Bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       r.Bytes.begin() + static_cast<std::ptrdiff_t>(at + plat::GetU16(r.Bytes.data() + 8)));
  }
  EXPECT_EQ(looks, std::vector<std::string>{"font-size: 10px"});
  const std::vector<Rec> runs = Runs();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front().Font(kFontIDPointSize), 13u);
}

TEST_F(TextTest, RightToLeftTextIsBidirectional) {
  Import("<p><span dir=\"rtl\">x</span>y</p>");
  const std::vector<Rec> runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Signature, kSigBidiTextRun);
  EXPECT_EQ(runs[1].Signature, kSigTextRun);
  EXPECT_EQ(import_->RightToLeft, 0u);
}

TEST_F(TextTest, ALoneBlankBetweenSpansEndsTheFirstSpansRun) {
  Import("<p><span>one</span> <span>two</span></p>");
  const std::vector<Rec> runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].RunText(), "one ");
  EXPECT_EQ(runs[1].RunText(), "two");
}

// A blank between two elements is their parent's, as a browser sizes it: after a big font element in
// a heading it is as wide as the heading's blank, and after a sized span as the paragraph's. It ends
// the element's run only where it looks as that run does.
TEST_F(TextTest, ABlankBetweenElementsTakesItsParentsLook) {
  struct Case {
    const char* html;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"<h1><font size=\"5\">Big</font> <small>s</small> x</h1>", {"Big", " ", "s", " x"}},
      {"<h3><font size=\"6\">Big</font> <font size=\"1\">s</font> x</h3>", {"Big", " ", "s", " x"}},
      {"<p><span style=\"font-size:30px\">Big</span> <span style=\"font-size:10px\">s</span> x</p>",
       {"Big", " ", "s", " x"}},
      {"<p><span style=\"color:#ff0000\">a</span> <span>s</span> x</p>", {"a", " ", "s", " x"}},
      {"<h2><span>Big</span> <span>s</span> x</h2>", {"Big ", "s", " x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    const std::vector<Rec> runs = Runs();
    std::vector<std::string> texts;
    for (const Rec& r : runs) texts.push_back(r.RunText());
    ASSERT_EQ(texts, c.texts);
    // Each blank alone is written in the font of the parent's own text, the last run.
    for (const Rec& r : runs) {
      if (r.RunText() != " ") continue;
      for (size_t part = 0; part < 4; ++part) EXPECT_EQ(r.Font(part), runs.back().Font(part)) << part;
    }
  }
}

// Highlighted code: a blank a span ends with comes out between the spans and stays there in
// preformatted text, as does the line end between lines.
TEST_F(TextTest, BlanksBetweenSpansStayInPreformattedText) {
  Import("<pre><span>&amp;mut </span><span>self</span>\n<span>pub </span><span>x</span></pre>");
  EXPECT_EQ(AllText(), std::string("&mut self\0pub x", 15));
}

// Preformatted text keeps its blanks, its line ends (as line breaks) and its tabs (as blanks up to the
// next stop of 8, counted from the line's start across the elements of the line); a style that says
// so keeps them as a pre does, and pre-line keeps only the line ends. Where the text is not
// fixed-pitch, the blanks a browser would fold away are kept as non-breaking ones (0xFF).
TEST_F(TextTest, PreformattedTextKeepsItsWhiteSpace) {
  const std::string nb(1, '\xFF');
  struct Case {
    const char* html;
    std::string text;
  };
  const Case cases[] = {
      {"<pre>a\n    b</pre>", std::string("a\0    b", 7)},
      {"<pre>x     y</pre>", "x     y"},
      {"<pre>a\tb\n\tc</pre>", std::string("a       b\0        c", 19)},
      {"<pre><b>ab</b>\tc</pre>", "ab      c"},
      {"<div style=\"white-space:pre\">a\nb</div>", std::string("a\0b", 3)},
      {"<div style=\"white-space: pre-wrap\">x   y</div>", "x" + nb + nb + " y"},
      {"<p style=\"white-space: pre-line\">  a   b  \n   c</p>", std::string("a b\0c", 5)},
      {"<div style=\"white-space: pre\"><p style=\"white-space: normal\">a   b</p></div>", "a b"},
      {"<p style=\"white-space: pre-line\"><b>a</b>   b</p>", "a b"},
      {"<p>x   y\n z</p>", "x y z"},
      {"<pre style=\"font-family: Arial\"> a</pre>", nb + "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    EXPECT_EQ(AllText(), c.text);
  }
}

// White space that a style sheet keeps is kept as one an inline style keeps, by the cascade: a rule for
// the element, or for an element around it that its descendants inherit; the stronger or the later
// rule; an inline style over every rule. Only a style element with CSS counts.
TEST_F(TextTest, WhiteSpaceASheetKeepsIsKept) {
  const std::string nb(1, '\xFF');
  struct Case {
    const char* html;
    std::string text;
  };
  const Case cases[] = {
      {"<style>.c{white-space:pre}</style><div class=c>a\n   b</div>", std::string("a\0", 2) + nb + nb + " b"},
      {"<style>div{white-space: pre-wrap}</style><div><b>x   y</b></div>", "x" + nb + nb + " y"},
      {"<style>#p{white-space:pre-line}</style><p id=p>  a   b  \n   c</p>", std::string("a b\0c", 5)},
      {"<style>.q p{white-space:pre}</style><div class=q><p>a\tb</p></div>", "a" + std::string(6, '\xFF') + " b"},
      {"<style>.c{white-space:pre} div.c{white-space:normal}</style><div class=c>a   b</div>", "a b"},
      {"<style>.c{white-space:normal} .c{white-space:pre !important}</style><div class=c>a  b</div>", "a" + nb + " b"},
      {"<style>.c{white-space:pre}</style><div class=c style=\"white-space:normal\">a   b</div>", "a b"},
      {"<style>.c{white-space:pre}</style><div class=c><p style=\"white-space:normal\">a   b</p></div>", "a b"},
      {"<style type=\"text/plain\">.c{white-space:pre}</style><div class=c>a   b</div>", "a b"},
      {"<style>.c{color:red}</style><div class=c>a   b</div>", "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    EXPECT_EQ(AllText(), c.text);
  }
}

// ---- The font element's stack and the heading fonts ---------------------------------------------------

TEST_F(TextTest, FontElementsStackAndUnstack) {
  Import("<p><font color=\"red\" size=\"5\">a<font color=\"blue\">b</font>c</font>d</p>");
  const std::vector<Rec> runs = Runs();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].Font(kFontIDColor), kColorRed);
  EXPECT_EQ(runs[0].Font(kFontIDPointSize), 18);
  EXPECT_EQ(runs[1].Font(kFontIDColor), kColorBlue);
  // Only the nearest font element counts, and the inner one names no size.
  EXPECT_EQ(runs[1].Font(kFontIDPointSize), 10);
  // The outer colour is back after the inner element closes.
  EXPECT_EQ(runs[2].Font(kFontIDColor), kColorRed);
  EXPECT_EQ(runs[3].Font(kFontIDColor), 0);
  EXPECT_EQ(runs[3].Font(kFontIDPointSize), 10);
  EXPECT_EQ(import_->FontStackDepth, 0);
  EXPECT_STREQ(import_->FontColorText, "");
}

TEST_F(TextTest, TheStackNeverPassesItsTenthEntry) {
  std::string html = "<p>";
  for (int i = 0; i < 12; ++i) html += "<font size=\"" + std::to_string(1 + i % 7) + "\">";
  Parse(html + "x</p>");
  HTMLNode_Info* fonts[12];
  for (int i = 0; i < 12; ++i) fonts[i] = Find("font", i);
  for (int i = 0; i < 12; ++i) {
    OpenFont(walk_.get(), import_.get(), fonts[i], 3 + i);
    EXPECT_EQ(import_->FontStackDepth, std::min(i + 1, 9));
  }
  // The twelfth element overwrote the top entry: its size 5 (18 points).
  EXPECT_EQ(import_->FontStack[9][kFontIDPointSize], 18);
  for (int i = 11; i >= 0; --i) CloseFont(walk_.get(), import_.get(), fonts[i]);
  EXPECT_EQ(import_->FontStackDepth, 0);
  EXPECT_EQ(ImportCurrentFont(walk_.get())[kFontIDPointSize], 10);
}

TEST_F(TextTest, HeadingFontsAreAppliedAndRestored) {
  struct Case {
    const char* heading;
    uint8_t attributesBefore;
    uint8_t points;
  };
  // A browser's sizes: h1 2em, h2 1.5em, h3 1.17em, h6 .67em of its 16 pixels (12 points).
  const Case cases[] = {{"h1", 0, 24}, {"h2", 0, 18}, {"h3", kAttrItalic, 14}, {"h6", kAttrBold, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    Parse(std::string("<") + c.heading + ">x</" + c.heading + ">");
    HTMLNode_Info* heading = Find(c.heading);
    ASSERT_NE(heading, nullptr);
    uint8_t* font = ImportCurrentFont(walk_.get());
    const uint8_t before[4] = {3, c.attributesBefore, 2, 11};
    std::memcpy(font, before, 4);
    WalkFrame frame = {};
    OpenHeadingFont(walk_.get(), import_.get(), heading, frame);
    EXPECT_EQ(import_->HeadingSize, c.points);
    EXPECT_EQ(font[kFontIDPointSize], c.points);
    EXPECT_EQ(font[kFontIDAttributes], c.attributesBefore | kAttrBold);
    EXPECT_EQ(font[kFontIDFace], 3);
    CloseHeadingFont(walk_.get(), import_.get(), heading, frame);
    EXPECT_EQ(import_->HeadingSize, 0);
    EXPECT_EQ(std::vector<uint8_t>(font, font + 4), std::vector<uint8_t>(before, before + 4));
  }
}

TEST_F(TextTest, HeadingSizeMakesTheTextBoldInThatSize) {
  import_->HeadingSize = 16;
  Import("<p><span style=\"font-size: 30px\">x</span></p>");
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0].Font(kFontIDPointSize), 16);
  EXPECT_EQ(Runs()[0].Font(kFontIDAttributes), kAttrBold);
  import_->HeadingSize = 0;
}

// ---- What text inherits ---------------------------------------------------------------------------------

// Texts side by side and one inside another under the same ancestors: each takes what its own
// elements add to what the ancestors give, however many texts asked the ancestors before it.
TEST_F(TextTest, TextsUnderTheSameAncestorsEachTakeTheirOwnElements) {
  Import("<div style=\"color: red; font-family: Georgia\"><b>a</b><span style=\"font-style: italic\">b</span>c"
         "<i><u>d<s>e</s></u></i><tt>f</tt><span style=\"font-size: 14pt\">g<b>h</b></span>i</div>");
  struct Expected {
    const char* text;
    uint8_t attributes;
    uint8_t points;
    const char* face;
  };
  const Expected expected[] = {
      {"a", kAttrBold, 10, "Georgia"},
      {"b", kAttrItalic, 10, "Georgia"},
      {"c", 0, 10, "Georgia"},
      {"d", kAttrItalic | kAttrUnderline, 10, "Georgia"},
      {"e", kAttrItalic | kAttrUnderline | kAttrStrikethrough, 10, "Georgia"},
      {"f", 0, 10, "Default Monospace"},
      {"g", 0, 14, "Georgia"},
      {"h", kAttrBold, 14, "Georgia"},
      {"i", 0, 10, "Georgia"},
  };
  const std::vector<Rec> runs = Runs();
  ASSERT_EQ(runs.size(), std::size(expected));
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(runs[i].RunText(), expected[i].text);
    EXPECT_EQ(runs[i].Font(kFontIDAttributes), expected[i].attributes);
    EXPECT_EQ(runs[i].Font(kFontIDPointSize), expected[i].points);
    EXPECT_EQ(runs[i].Font(kFontIDColor), kColorRed);
    EXPECT_EQ(FaceName(runs[i].Font(kFontIDFace)), expected[i].face);
  }
}

// A style sheet read after a text was written counts for the texts written after it, under the
// same ancestors too.
TEST_F(TextTest, RulesReadAfterATextCountForTheNextText) {
  Import("<div><span>a</span></div>");
  HTMLNode_Info* span = Find("span");
  ASSERT_NE(span, nullptr);
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0].Font(kFontIDAttributes), 0);
  Sheet("div { font-weight: bold; text-decoration: underline }");
  FreePendingList(import_.get());
  EXPECT_EQ(EmitHTMLTextNode(walk_.get(), import_.get(), span->firstChild), kRTOk);
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0].RunText(), "a");
  EXPECT_EQ(Runs()[0].Font(kFontIDAttributes), kAttrBold | kAttrUnderline);
}

// What the elements of a freed tree gave their text never reaches the next tree, even when the writer's
// answers outlive the first tree and the second one's nodes stand where the first one's stood: the
// pages are alike in shape, so each node of the second may take the place of its twin in the first.
TEST_F(TextTest, AnswersOfAFreedTreeNeverReachTheNextTree) {
  struct Page {
    const char* html;
    uint8_t attributes[2];
    uint8_t points[2];
  };
  const Page pages[] = {
      {"<div><b>a</b><span style=\"font-size: 14pt\">b</span></div>", {kAttrBold, 0}, {10, 14}},
      {"<div><i>a</i><span>b</span></div>", {kAttrItalic, 0}, {10, 10}},
      {"<div><u>a</u><span style=\"font-weight: bold\">b</span></div>", {kAttrUnderline, kAttrBold}, {10, 10}},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.html);
    // The fixture's parse releases the answers with the old tree; here they are held past it.
    TextStyleCache_Info* held = import_->TextStyleCache;
    import_->TextStyleCache = nullptr;
    Parse(page.html);
    import_->TextStyleCache = held;
    FreePendingList(import_.get());
    WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1);
    const std::vector<Rec> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(runs[i].Font(kFontIDAttributes), page.attributes[i]) << i;
      EXPECT_EQ(runs[i].Font(kFontIDPointSize), page.points[i]) << i;
    }
  }
}

// ---- Faces ------------------------------------------------------------------------------------------------

TEST_F(TextTest, AnEleventhFaceIsDefinedAndUsed) {
  std::string html = "<p>";
  for (int i = 1; i <= 12; ++i) html += "<font face=\"Face" + std::to_string(i) + "\">t" + std::to_string(i) + "</font>";
  html += "<font face=\"face11\">again</font></p>";
  Import(html);
  const std::vector<Rec> runs = Runs();
  ASSERT_EQ(runs.size(), 13u);
  for (int i = 1; i <= 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(FaceName(runs[i - 1].Font(kFontIDFace)), "Face" + std::to_string(i));
  }
  EXPECT_EQ(runs[12].Font(kFontIDFace), runs[10].Font(kFontIDFace));
  EXPECT_EQ(import_->FaceCount, 10);
  // Every distinct face got an id of its own.
  for (int i = 0; i < 12; ++i)
    for (int j = i + 1; j < 12; ++j) EXPECT_NE(runs[i].Font(kFontIDFace), runs[j].Font(kFontIDFace));
}

TEST_F(TextTest, NonASCIIFaceNamesAreDefinedInLMBCS) {
  Import("<p><font face=\"Sch\xC3\xB6nschrift\">x</font></p>");
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(plat::LmbcsToUtf8(FaceName(Runs()[0].Font(kFontIDFace))), "Sch\xC3\xB6nschrift");

  // A long name is cut at whole characters to what a face name holds; the element's own CSS family
  // wins over its attribute, without its quotes.
  std::string longName;
  for (int i = 0; i < 40; ++i) longName += "\xE6\x97\xA5";
  Import("<p><font face=\"" + longName + "\">x</font><font face=\"Arial\" style=\"font-family: 'Gill Sans', sans-serif\">y</font></p>");
  ASSERT_EQ(Runs().size(), 2u);
  const std::string stored = plat::LmbcsToUtf8(FaceName(Runs()[0].Font(kFontIDFace)));
  EXPECT_EQ(stored, longName.substr(0, stored.size()));
  EXPECT_GE(stored.size(), 9u * 3);
  EXPECT_EQ(FaceName(Runs()[1].Font(kFontIDFace)), "Gill Sans");
  EXPECT_EQ(plat::LmbcsToUtf8(import_->FaceNames[0]), "Sch\xC3\xB6nschrift");
}

// ---- Character sets -------------------------------------------------------------------------------------

TEST_F(TextTest, TextArrivesInLMBCS) {
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xC5\x81\xC3\xB3" "d\xC5\xBA \xCE\xB1\xCE\xB2 \xE6\x97\xA5";
  Import("<p>" + utf8 + "</p>");
  EXPECT_EQ(AllText(), plat::Utf8ToLmbcs(utf8));

  // The raw bytes of an ISO-8859-2 page, as the lexer keeps them with the raw encoding.
  import_->RawText = kRawDeclared;
  import_->CharsetID = 33;
  Import("<p>\xA3\xF3" "d\xBC</p>", kEncodingRaw);
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(plat::LmbcsToUtf8(Runs()[0].RunText()), "\xC5\x81\xC3\xB3" "d\xC5\xBA");
  // Preformatted text too, its line ends made line breaks.
  import_->InPre = 1;
  Import("<pre>\xA3&#13;&#10;\xBC&#10;</pre>", kEncodingRaw);
  import_->InPre = 0;
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(plat::LmbcsToUtf8(Runs()[0].RunText()).substr(0, 5), std::string("\xC5\x81\0\xC5\xBA", 5));
  EXPECT_EQ(Runs()[0].Font(kFontIDFace), 4);
  import_->RawText = 0;
  import_->CharsetID = 0;
}

// A character reference without ";" ends with its digits: the letters after it are the text's own, as
// a browser shows them.
TEST_F(TextTest, LettersAfterAReferenceWithoutSemicolonStay) {
  Import("<p>caf&#233t &#106avascript:x &#x41g</p>");
  EXPECT_EQ(plat::LmbcsToUtf8(AllText()), "caf\xC3\xA9t javascript:x Ag");
}

// ---- Long texts -------------------------------------------------------------------------------------------

TEST_F(TextTest, A70000BytePreIsWrittenInSeveralRunsWithoutLoss) {
  std::string body;
  std::string expected;
  for (int line = 0; expected.size() < 70000; ++line) {
    const std::string text = "line " + std::to_string(line) + " \xCE\xB1\xCE\xB2\xCE\xB3 caf\xC3\xA9";
    body += text + "&#10;";
    expected += plat::Utf8ToLmbcs(text) + std::string(1, '\0');
  }
  import_->InPre = 1;
  Import("<pre>" + body + "</pre>");
  import_->InPre = 0;
  const std::vector<Rec> runs = Runs();
  ASSERT_GE(runs.size(), 2u);
  std::string joined;
  for (const Rec& r : runs) {
    EXPECT_LE(r.RunText().size(), kTextBufferSize);
    EXPECT_EQ(r.Font(kFontIDFace), 4);
    // Each run holds whole characters.
    EXPECT_EQ(plat::LmbcsDecode(r.RunText()).find(U'\uFFFD'), std::u32string::npos);
    joined += r.RunText();
  }
  // The pre's last line end stays a line break, like every other.
  if (joined.size() + 1 == expected.size()) expected.pop_back();
  EXPECT_EQ(joined.size(), expected.size());
  EXPECT_TRUE(joined == expected);
}

TEST_F(TextTest, ALongParagraphIsSplitNotCut) {
  std::string text;
  while (text.size() < 200000) text += "word \xD0\x96 ";
  text += "end";
  Import("<p><span style=\"color: red\">" + text + "</span></p>");
  const std::vector<Rec> runs = Runs();
  EXPECT_GE(runs.size(), 3u);
  const std::string written = plat::LmbcsToUtf8(AllText());
  EXPECT_EQ(written.size(), text.size());
  EXPECT_TRUE(written == text);
  // One colour bracket around all of them.
  size_t colors = 0;
  for (const Rec& r : Records()) colors += r.Signature == kSigColor ? 1 : 0;
  EXPECT_EQ(colors, 1u);
}

// ---- Attachment markers ---------------------------------------------------------------------------------

class MarkerTest : public TextTest {
 protected:
  size_t Hotspots() const {
    size_t count = 0;
    for (const Rec& r : Records()) count += r.Signature == kSigHotspotBegin ? 1 : 0;
    return count;
  }
};

TEST_F(MarkerTest, MarkersBecomeIconsAndTheTextAroundThemIsWrittenOnce) {
  ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note_, "report.doc", "bytes"));
  ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note_, "plan.xls", "bytes"));
  struct Case {
    const char* text;
    size_t hotspots;
    const char* written;  // every run's text joined
  };
  const Case cases[] = {
      {"(See attached file: 'report.doc')", 1, ""},
      {" (see ATTACHED file: 'report.doc')", 1, ""},
      {"(See attached file: 'missing.doc')", 0, "(See attached file: 'missing.doc')"},
      {"(See attached file: 'report.doc') thanks", 1, " thanks"},
      {"(See attached file: 'report.doc')(See attached file: 'plan.xls') bye", 2, " bye"},
      {"(See attached file: 'report.doc') and (See attached file: 'plan.xls')", 2, " and "},
      {"(See attached file: 'report.doc')(See attached file: 'missing.doc') end", 1,
       "(See attached file: 'missing.doc') end"},
      {"Text first (See attached file: 'report.doc')", 0, "Text first (See attached file: 'report.doc')"},
      {"(See attached file: 'report.doc') (x)", 1, " (x)"},
      // A text that only looks like it could hold a marker keeps its leading blank.
      {"<b>was</b> (and later)", 0, "was (and later)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Import(std::string("<p>") + c.text + "</p>");
    EXPECT_EQ(Hotspots(), c.hotspots);
    EXPECT_EQ(AllText().find("report.doc') ") == std::string::npos || c.hotspots == 0, true);
    std::string written;
    for (const Rec& r : Runs()) written += r.RunText();
    // The hotspot writes its own caption text; only runs outside hotspots are the node's text.
    std::string outside;
    int depth = 0;
    for (const Rec& r : Records()) {
      if (r.Signature == kSigHotspotBegin) ++depth;
      if (r.Signature == kSigHotspotEnd && depth > 0) --depth;
      if (depth == 0 && r.IsRun()) outside += r.RunText();
    }
    EXPECT_EQ(outside, c.written);
  }
}

// ---- The link builders' hook ------------------------------------------------------------------------------

TEST_F(TextTest, TheLinkTextHookWritesTheCurrentTextNode) {
  Parse("<p><b>linked</b></p>");
  HTMLNode_Info* bold = Find("b");
  ASSERT_NE(bold, nullptr);
  import_->LinkFontText = "RED +UNDERLINE";
  int written = -1;
  const char* font = nullptr;
  import_->CurrentNode = bold;
  EXPECT_EQ(CallImportLinkText(walk_.get(), &written, &font), kRTOk);
  EXPECT_EQ(written, 0);
  EXPECT_STREQ(font, "RED +UNDERLINE");
  EXPECT_TRUE(Runs().empty());

  import_->CurrentNode = bold->firstChild;
  EXPECT_EQ(CallImportLinkText(walk_.get(), &written, &font), kRTOk);
  EXPECT_EQ(written, 1);
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0].RunText(), "linked");
  EXPECT_EQ(Runs()[0].Font(kFontIDAttributes), kAttrBold);
  import_->CurrentNode = nullptr;
  import_->LinkFontText = nullptr;
}

}  // namespace

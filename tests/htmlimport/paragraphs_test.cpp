// Paragraphs and block elements of the HTML import: the property string each kind of block gives
// (spacing, alignment, direction, margins, first-line and right margins), alignment values that try to
// smuggle keys or flags of their own into the string, the procedures the other families call (the
// paragraph break, the change-set reset, new definitions and their table adjustment), and the records
// that blocks, headings, line breaks, rules and preformatted text leave in the pending list, also for a
// long preformatted text and a deeply nested page.
//
// A page is parsed and walked into the import's pending list; the records are read back as a short
// shape text: P paragraph, D<id> definition, R<id> reference, e empty run, "text" a run, n a line
// break run, H a rule, B a border.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "htmlimport/import_fixture.h"
#include "htmlimport/internal.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/walk.h"
#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "store/altercontext.h"
#include "store/elemprops.h"
#include "store/pabdef.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

// A page and the paragraphs its import writes (ParagraphsWithAttributes).
struct PageParagraphs {
  const char* html;
  const char* paragraphs;
};
std::string ParagraphsWithAttributes(const HTMLImport_Info* import);

class ParagraphTest : public WalkTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    OpenWalk("htmlimport/paragraphs.nsf");
    if (HasFatalFailure()) return;
    import_->BasePABID = 1;
    SetDiversion(walk_.get(), import_.get());
  }
  void TearDown() override {
    ReleaseParagraphCache(import_.get());
    ReleaseBorderCache(import_.get());
    WalkTest::TearDown();
  }

  void Import(std::string_view html) {
    FreePendingList(import_.get());
    ReleaseParagraphCache(import_.get());
    ReleaseBorderCache(import_.get());
    Parse(html);
    WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1);
  }

  std::string Properties(HTMLNode_Info* node) {
    char text[2048];
    BuildParagraphProperties(import_.get(), node, text, sizeof text);
    return text;
  }

  // The first pending record of the signature; null when none is.
  const CDRecordNode* FirstPending(uint16_t signature) const {
    const CDRecordNode* n = import_->PendingHead;
    while (n != nullptr && n->Signature != signature) n = n->Next;
    return n;
  }

  // The pending records as a shape text.
  std::string Shape() const {
    std::string out;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next) {
      if (!out.empty()) out += ' ';
      switch (n->Signature) {
        case kSigParagraph: out += 'P'; break;
        case kSigPABDefinition: out += "D" + std::to_string(plat::GetU16(n->Data + 4)); break;
        case kSigPABReference: out += "R" + std::to_string(plat::GetU16(n->Data + 2)); break;
        case kSigHRule: out += 'H'; break;
        case kSigBorderInfo: out += 'B'; break;
        case kSigHTMLAttributes:
          out += "{" + std::string(reinterpret_cast<const char*>(n->Data) + kHTMLAttributesFixedSize,
                                   plat::GetU16(n->Data + kHTMLAttributesOtherLengthAt)) + "}";
          break;
        case kSigTextRun:
        case kSigBidiTextRun:
          if (n->Length == 8) {
            out += 'e';
          } else if (n->Length == 9 && n->Data[8] == 0) {
            out += 'n';
          } else {
            out += '"' + std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8) + '"';
          }
          break;
        default: out += "?" + std::to_string(n->Signature);
      }
    }
    return out;
  }

  // The paragraphs' texts, " | " between them, each with the other attributes of its HTML-attributes
  // records in braces before its text.
  std::string SpacedParagraphs() const {
    std::vector<std::string> paragraphs(1);
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next) {
      if (n->Signature == kSigPABReference && !paragraphs.back().empty()) paragraphs.emplace_back();
      if (n->Signature == kSigHTMLAttributes && (n->Prev == nullptr || n->Prev->Signature != kSigPreTableBegin))
        paragraphs.back() += "{" + std::string(reinterpret_cast<const char*>(n->Data) + kHTMLAttributesFixedSize,
                                               plat::GetU16(n->Data + kHTMLAttributesOtherLengthAt)) + "}";
      if (n->Signature == kSigTextRun && n->Length > 8)
        paragraphs.back().append(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
    }
    std::string joined;
    for (const std::string& p : paragraphs)
      if (!p.empty()) joined += (joined.empty() ? "" : " | ") + p;
    return joined;
  }

  // The other attributes of the HTML-attributes records that stand right after a paragraph
  // reference, one after another.
  std::string ParagraphReferenceAttributes() const {
    std::string kept;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next)
      if (n->Signature == kSigHTMLAttributes && n->Prev != nullptr && n->Prev->Signature == kSigPABReference)
        kept += std::string(reinterpret_cast<const char*>(n->Data) + kHTMLAttributesFixedSize,
                            plat::GetU16(n->Data + kHTMLAttributesOtherLengthAt));
    return kept;
  }

  // Imports each page and compares its paragraphs, each with its other attributes, with the expected.
  void ExpectParagraphs(std::span<const PageParagraphs> cases) {
    for (const PageParagraphs& c : cases) {
      SCOPED_TRACE(c.html);
      Import(c.html);
      EXPECT_EQ(ParagraphsWithAttributes(import_.get()), c.paragraphs);
    }
  }

  // Imports each page from the first paragraph id and compares the other attributes kept right after
  // its paragraph references with the expected.
  void ExpectReferenceAttributes(std::span<const PageParagraphs> cases) {
    for (const PageParagraphs& c : cases) {
      SCOPED_TRACE(c.html);
      walk_->nextPABID = 0;
      import_->ContinueFirstParagraph = 0;
      Import(c.html);
      EXPECT_EQ(ParagraphReferenceAttributes(), c.paragraphs);
    }
  }

  // The last definition record of the pending list, read.
  _CDPABDEFEXT LastDefinition() const {
    _CDPABDEFEXT def;
    const CDRecordNode* found = nullptr;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next)
      if (n->Signature == kSigPABDefinition) found = n;
    EXPECT_NE(found, nullptr);
    if (found != nullptr) {
      EXPECT_EQ(ReadPABDefinition(found->Data, found->Length, &def), kRTOk);
    }
    return def;
  }

};

constexpr const char* kPlainMargins =
    " LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.00in' FirstLeftMarginOffset='1.00in'"
    " RightMarginPercent='100%'";

// ---- Property strings by element -------------------------------------------------------------------------

TEST_F(ParagraphTest, ElementsGiveTheirPropertyStrings) {
  struct Case {
    const char* html;
    const char* element;
    int index;
    std::string expected;
  };
  const std::string plain = kPlainMargins;
  const Case cases[] = {
      {"<p>x</p>", "p", 0, " Above='double' Justify='left' -RTL" + plain},
      {"<p class=\"MsoNormal\">x</p>", "p", 0, " Justify='left' -RTL" + plain},
      {"<p class=\"msonormal\">x</p>", "p", 0, " Justify='left' -RTL" + plain},
      {"<p class>x</p>", "p", 0, " Above='double' Justify='left' -RTL" + plain},
      {"<p style=\"margin-top: 0\">x</p>", "p", 0, " Justify='left' -RTL" + plain},
      {"<table><tr><td><p>x</p></td></tr></table>", "p", 0, " Justify='left' -RTL" + plain},
      {"<div>x</div>", "div", 0, " Justify='left' -RTL" + plain},
      {"<div style=\"margin-bottom: 1em\">x</div>", "div", 0, " Below=DOUBLE Justify='left' -RTL" + plain},
      {"<div style=\"margin-bottom: 0.5em\">x</div>", "div", 0, " Below='1.5' Justify='left' -RTL" + plain},
      {"<div style=\"margin-bottom: 0.1in\">x</div>", "div", 0, " Below='1.5' Justify='left' -RTL" + plain},
      {"<div style=\"margin-bottom: 0.2in\">x</div>", "div", 0, " Below=DOUBLE Justify='left' -RTL" + plain},
      {"<div style=\"margin-top: 1em\">x</div>", "div", 0, " Above=DOUBLE Justify='left' -RTL" + plain},
      // A heading is set apart below as above, as far as a definition can: a browser's margins of a
      // heading are more than a line of the text around it.
      {"<h1>x</h1>", "h1", 0, " Below=DOUBLE Above='double' Justify='left' -RTL" + plain},
      {"<h6>x</h6>", "h6", 0, " Below=DOUBLE Above='double' Justify='left' -RTL" + plain},
      {"<h3 style=\"margin-bottom: 0\">x</h3>", "h3", 0, " Above='double' Justify='left' -RTL" + plain},
      {"<h2 style=\"margin-top: 0.5em; margin-bottom: 0.5em\">x</h2>", "h2", 0, " Below='1.5' Above='1.5' Justify='left' -RTL" + plain},
      {"<table><tr><td><h4>x</h4></td></tr></table>", "h4", 0, " Justify='left' -RTL" + plain},
      {"<p style=\"margin-top: 0.5em\">x</p>", "p", 0, " Above='1.5' Justify='left' -RTL" + plain},
      {"<div style=\"line-height: 2em\">x</div>", "div", 0, " InterLine=DOUBLE Justify='left' -RTL" + plain},
      {"<div style=\"line-height: 1.5em\">x</div>", "div", 0, " InterLine='1.5' Justify='left' -RTL" + plain},
      {"<div style=\"line-height: 0.3in\">x</div>", "div", 0, " InterLine='1.5' Justify='left' -RTL" + plain},
      {"<div style=\"line-height: 0.2in\">x</div>", "div", 0, " Justify='left' -RTL" + plain},
      // Less than half a pixel is no margin (Word's margin-bottom:.0001pt).
      {"<p style=\"margin:0in;margin-bottom:.0001pt\">x</p>", "p", 0,
       " Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.00in'"
       " FirstLeftMarginOffset='1.00in'"},
      {"<div style=\"margin-top:0.001in\">x</div>", "div", 0, " Justify='left' -RTL" + plain},
      // A line height counted from the text's size: the nearer of the two a definition says.
      {"<div style=\"line-height: 2\">x</div>", "div", 0, " InterLine=DOUBLE Justify='left' -RTL" + plain},
      {"<div style=\"line-height: 150%\">x</div>", "div", 0, " InterLine='1.5' Justify='left' -RTL" + plain},
      {"<p style=\"line-height: 1.6\">x</p>", "p", 0, " Above='double' InterLine='1.5' Justify='left' -RTL" + plain},
      {"<div style=\"line-height: 1.2\">x</div>", "div", 0, " Justify='left' -RTL" + plain},
      {"<center>x</center>", "center", 0, " Justify='center' -RTL" + plain},
      {"<div align=\"right\">x</div>", "div", 0, " Justify='right' -RTL" + plain},
      {"<div style=\"text-align: center\">x</div>", "div", 0, " Justify='center' -RTL" + plain},
      {"<blockquote>x</blockquote>", "blockquote", 0,
       " Justify='left' -RTL LeftMargin='1.4167in' LeftMarginOffset='1.4167in' LeftMarginFirst='1.4167in'"
       " FirstLeftMarginOffset='1.4167in' RightMarginPercent='100%'"},
      // Three quotes deep: 120 pixels, which two decimals say exactly.
      {"<blockquote><blockquote><blockquote>x</blockquote></blockquote></blockquote>", "blockquote", 2,
       " Justify='left' -RTL LeftMargin='2.25in' LeftMarginOffset='2.25in' LeftMarginFirst='2.25in'"
       " FirstLeftMarginOffset='2.25in' RightMarginPercent='100%'"},
      {"<div style=\"margin-left: 0.5in\">x</div>", "div", 0,
       " Justify='left' -RTL LeftMargin='1.50in' LeftMarginOffset='1.50in' LeftMarginFirst='1.50in'"
       " FirstLeftMarginOffset='1.50in' RightMarginPercent='100%'"},
      // An inner block's margin adds to the one around it, as in a browser.
      {"<div style=\"margin-left: 0.5in\"><p style=\"margin-left: 0.25in\">x</p></div>", "p", 0,
       " Above='double' Justify='left' -RTL LeftMargin='1.75in' LeftMarginOffset='1.75in' LeftMarginFirst='1.75in'"
       " FirstLeftMarginOffset='1.75in' RightMarginPercent='100%'"},
      {"<div style=\"padding-left: 0.5in\">x</div>", "div", 0,
       " Justify='left' -RTL LeftMargin='1.50in' LeftMarginOffset='1.50in' LeftMarginFirst='1.50in'"
       " FirstLeftMarginOffset='1.50in' RightMarginPercent='100%'"},
      {"<div style=\"text-indent: 0.5in\">x</div>", "div", 0,
       " Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.50in'"
       " FirstLeftMarginOffset='1.50in' RightMarginPercent='100%'"},
      {"<div style=\"text-indent: 0.5in\"><div style=\"color: red\">x</div></div>", "div", 1,
       " Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.50in'"
       " FirstLeftMarginOffset='1.50in' RightMarginPercent='100%'"},
      {"<div style=\"text-indent: 10%\">x</div>", "div", 0,
       " Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' FirstLeftMarginPercent='11%'"
       " RightMarginPercent='100%'"},
      {"<div style=\"margin-right: 10%\">x</div>", "div", 0,
       " Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.00in'"
       " FirstLeftMarginOffset='1.00in' RightMarginPercent='90'"},
      {"<div style=\"margin-right: 2in\">x</div>", "div", 0,
       " Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.00in'"
       " FirstLeftMarginOffset='1.00in' RightMarginOffset='3.00in'"},
      {"<div style=\"margin-right: 0.5in\">x</div>", "div", 0,
       " Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.00in'"
       " FirstLeftMarginOffset='1.00in'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Parse(c.html);
    ReleaseParagraphCache(import_.get());
    ReleaseBorderCache(import_.get());
    HTMLNode_Info* node = Find(c.element, c.index);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Properties(node), c.expected);
  }
}

TEST_F(ParagraphTest, RightToLeftAndTheOpenStepsDirection) {
  Parse("<div dir=\"RTL\">x</div><div style=\"direction: rtl\">y</div><div dir=\"ltr\">z</div>");
  for (int i = 0; i < 3; ++i) {
    OpenBlockDirection(import_.get(), Find("div", i));
    EXPECT_EQ(import_->RightToLeft, i < 2 ? 1u : 0u) << i;
  }
  import_->RightToLeft = 1;
  EXPECT_NE(Properties(Find("div", 0)).find(" +RTL"), std::string::npos);
}

// ---- Alignment values from outside ---------------------------------------------------------------------

TEST_F(ParagraphTest, AlignmentValuesCannotSetOtherKeysOrFlags) {
  struct Case {
    const char* align;
    std::string justify;  // the Justify piece expected in the string
  };
  const Case cases[] = {
      {"right", " Justify='right' "},
      {"it's", " Justify=\"it's\" "},
      {"a'b\"c", " Justify=|a'b\"c| "},
      {"a'b\"c|d", " Justify='left' "},                  // no quote can wrap it
      // Keys inside the quoted value are its text: the value is kept whole and sets nothing else.
      {"x Above=DOUBLE", " Justify='x Above=DOUBLE' "},
      {"x,LeftMargin=5in", " Justify='x,LeftMargin=5in' "},
      {"right' LeftMargin='5in", " Justify=\"right' LeftMargin='5in\" "},
      {"HIDE_READ", " Justify='left' "},                 // a flag word inside the quotes
      {"bullet", " Justify='left' "},
      {"rtl", " Justify='left' "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    std::string attr;
    for (const char ch : std::string(c.align)) attr += ch == '"' ? std::string("&quot;") : std::string(1, ch);
    Parse("<div align=\"" + attr + "\">x</div>");
    const std::string text = Properties(Find("div"));
    EXPECT_NE(text.find(c.justify), std::string::npos) << text;
    ParagraphChanges_Info changes;
    ASSERT_EQ(ParseParagraphString(session_.get(), text.c_str(), "", &changes), kRTOk);
    EXPECT_EQ(changes.Given[0][kGivenAbove], 0) << text;
    EXPECT_EQ(changes.Records[0].LeftMargin, 1440) << text;
    EXPECT_EQ(changes.Records[0].Flags & (kPABHideRead | kPABBulletList), 0) << text;
    EXPECT_EQ(changes.AddFlags2 & kPAB2RTL, 0) << text;
    EXPECT_NE(changes.RemoveFlags2 & kPAB2RTL, 0) << text;
  }
}

// ---- The procedures the other families call ---------------------------------------------------------

TEST_F(ParagraphTest, ParagraphBreakWritesRecordReferenceAndEmptyRun) {
  SetImportReference(walk_.get(), 7);
  import_->ParagraphBytes = 500;
  WriteParagraphBreak(walk_.get(), import_.get());
  EXPECT_EQ(Shape(), "P R7 e");
  EXPECT_EQ(import_->ParagraphBytes, 0u);
  EXPECT_EQ(import_->LastStatus, kRTOk);
}

TEST_F(ParagraphTest, ChangeSetResetInAndOutsideTables) {
  ParagraphChanges_Info& c = walk_->pabChanges;
  c.Records[0].Flags = c.Records[1].Flags2 = 0x55;
  c.RemoveFlags = c.AddFlags2 = 9;
  ResetChangeSet(walk_.get(), import_.get());
  EXPECT_EQ(c.Records[0].Flags, 0);
  EXPECT_EQ(c.Records[1].Flags2, 0);
  const uint16_t outside[6] = {c.AddFlags, c.RemoveFlags, c.AddFlags2, c.RemoveFlags2, c.AddFlags3, c.RemoveFlags3};
  EXPECT_EQ(std::vector<uint16_t>(outside, outside + 6), (std::vector<uint16_t>{0, 0, 0, 0, 4, 0}));
  import_->TableLevel = 1;
  ResetChangeSet(walk_.get(), import_.get());
  EXPECT_EQ(c.AddFlags, 134);
  EXPECT_EQ(c.AddFlags3, 4);
}

TEST_F(ParagraphTest, NewDefinitionsTakeTheNextIdAndTheChanges) {
  walk_->nextPABID = 6;
  uint8_t def[kWalkPABImageSize] = {};
  const uint16_t length = MakeNewDefinition(walk_.get(), import_.get(), " Justify='center'", def, false);
  ASSERT_GE(length, 70);
  EXPECT_EQ(plat::GetU16(def), kSigPABDefinition);
  EXPECT_EQ(plat::GetU16(def + 2), length);
  EXPECT_EQ(plat::GetU16(def + 4), 7);
  EXPECT_EQ(plat::GetU16(def + 6), kJustifyCenter);
  EXPECT_EQ(walk_->nextPABID, 7);
  // Without a string: an unchanged copy under the next id.
  uint8_t copy[kWalkPABImageSize] = {};
  const uint16_t copyLength = MakeNewDefinition(walk_.get(), import_.get(), nullptr, copy, false);
  EXPECT_EQ(plat::GetU16(copy + 4), 8);
  EXPECT_EQ(copyLength, plat::GetU16(walk_->currentPAB + 2));
  EXPECT_EQ(std::memcmp(copy + 6, walk_->currentPAB + 6, copyLength - 6), 0);
  // The block's own form keeps only some flags it inherits.
  plat::PutU16(walk_->currentPAB + 62, 0xFFFF);
  MakeNewDefinition(walk_.get(), import_.get(), "", copy, true);
  EXPECT_EQ(plat::GetU16(copy + 62) & ~0xF801 & ~0x0100, 0);
}

TEST_F(ParagraphTest, TheItemsHighestIdIsReadOncePerConversion) {
  CDRecordList_Info list;
  uint8_t record[82] = {};
  plat::PutU16(record, kSigPABDefinition);
  plat::PutU16(record + 2, 82);
  plat::PutU16(record + 4, 40);
  ASSERT_EQ(AppendRecordToList(record, kSigPABDefinition, sizeof record, &list), kRTOk);
  CDRecordList_Info* saved = item_->State->CachedRecords;
  item_->State->CachedRecords = &list;
  uint8_t def[kWalkPABImageSize] = {};
  MakeNewDefinition(walk_.get(), import_.get(), "", def, false);
  EXPECT_EQ(plat::GetU16(def + 4), 41);
  // An id that appears in the item later is not looked for again during the same conversion.
  plat::PutU16(list.FirstNode->Data + 4, 90);
  MakeNewDefinition(walk_.get(), import_.get(), "", def, false);
  EXPECT_EQ(plat::GetU16(def + 4), 42);
  item_->State->CachedRecords = saved;
  FreeCDRecordNode(list.FirstNode);
}

TEST_F(ParagraphTest, TableAdjustmentLowersTheExtendedMargins) {
  struct Case {
    uint32_t level;
    uint16_t length, left, first;
    uint16_t wantLeft, wantFirst;
  };
  const Case cases[] = {
      {1, 82, 1440, 2000, 0, 560}, {1, 82, 1439, 1440, 1439, 0}, {0, 82, 1440, 2000, 1440, 2000},
      {1, 70, 1440, 2000, 1440, 2000}, {2, 90, 3000, 100, 1560, 100},
  };
  for (const Case& c : cases) {
    uint8_t def[kWalkPABImageSize] = {};
    plat::PutU16(def + 70, c.left);
    plat::PutU16(def + 74, c.first);
    import_->TableLevel = c.level;
    AdjustDefinitionForTable(import_.get(), def, c.length);
    EXPECT_EQ(plat::GetU16(def + 70), c.wantLeft);
    EXPECT_EQ(plat::GetU16(def + 74), c.wantFirst);
  }
}

// ---- Records of the walk ------------------------------------------------------------------------------

TEST_F(ParagraphTest, BlocksHeadingsBreaksAndRulesLeaveTheirRecords) {
  struct Case {
    const char* html;
    const char* shape;  // ids counted from 1, the definition in force when the import begins
    uint32_t continues;
  };
  const Case cases[] = {
      // The first block of the body continues the item's last paragraph; the second starts its own.
      {"<p>a</p><p>b</p>", "D2 R2 e \"a\" P D3 R3 e \"b\"", 1},
      // Text after a div: a new paragraph under an unchanged copy of the definition.
      {"<div>a</div>b", "D2 R2 e \"a\" P D3 R3 e \"b\"", 1},
      // A bare div first in a div starts nothing of its own.
      {"<div><div>a</div></div>", "D2 R2 e \"a\"", 1},
      {"x<div>a</div>", "\"x\" P D2 R2 e \"a\"", 0},
      // A heading's paragraph has its own definition (its alignment and the space above it); what
      // follows it goes back to the one around it.
      {"x<h2>T</h2>y", "\"x\" P D2 R2 {space=\"19.9 19.9\"} e \"T\" P R1 e \"y\"", 0},
      {"x<h2>T</h2><p>y</p>", "\"x\" P D2 R2 {space=\"19.9 19.9\"} e \"T\" P D3 R3 e \"y\"", 0},
      {"a<br>b", "\"a\" n \"b\"", 0},
      // A break that leads a div (or a span leading one) before text ends an empty line above it.
      {"x<div><span><br>a</span></div>", "\"x\" P D2 R2 e n \"a\"", 0},
      {"x<div class=\"c\"><br>a</div>", "\"x\" P D2 R2 e n \"a\"", 0},
      // A break before a block only keeps a run at the insertion point.
      {"<div><br><p>a</p></div>", "D2 R2 e P D3 R3 e \"a\"", 1},
      {"x<br><p>a</p>", "\"x\" P D2 R2 e \"a\"", 0},
      // A break right after another before a block is an empty line of its own, as a browser draws it.
      {"x<br><br><div>a</div>", "\"x\" n n P D2 R2 e \"a\"", 0},
      {"x<br>\n<br>\n<p>a</p>", "\"x\" n n P D2 R2 e \"a\"", 0},
      {"a<hr>b", "\"a\" e H e \"b\"", 0},
      // Terms and descriptions are paragraphs of their own (a description stands in), the list none:
      // no empty line before them.
      {"<dl><dt>a</dt></dl>", "P D2 R2 e \"a\"", 0},
      {"<dl><dt>a</dt><dd>b</dd><dt>c</dt></dl>", "P D2 R2 e \"a\" P D3 R3 e \"b\" P D4 R4 e \"c\"", 0},
      // Text after a preformatted block starts a new paragraph; a block after it writes its own.
      {"<pre>a</pre>b", "P R1 e \"a\" P R1 e \"b\"", 0},
      {"<pre>a</pre><p>b</p>", "P R1 e \"a\" P D2 R2 e \"b\"", 0},
      // After a blockquote the definition is shifted back, and the text stands below the quote's
      // bottom margin; after text the quote stands below its own top margin.
      {"<blockquote>q</blockquote>z", "D2 R2 e \"q\" D3 R3 {space=\"16 0\"} e \"z\"", 1},
      {"x<blockquote>q</blockquote>z",
       "\"x\" P D2 R2 {space=\"16 16\"} e \"q\" P D3 R3 {space=\"16 0\"} e \"z\"", 0},
      // A p followed by a table writes nothing after it (the table writes its own lead paragraph).
      {"x<p>a</p>", "\"x\" P D2 R2 e \"a\"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    walk_->nextPABID = 0;
    std::memset(walk_->currentPAB, 0, sizeof walk_->currentPAB);
    std::memset(walk_->currentPABRef, 0, sizeof walk_->currentPABRef);
    import_->HighestPABIDRead = 0;
    import_->ContinueFirstParagraph = 0;
    Import(c.html);
    EXPECT_EQ(Shape(), c.shape);
    EXPECT_EQ(import_->ContinueFirstParagraph, c.continues);
  }
}

// A heading keeps the margins a browser gives it, which its definition's double spacing cannot say,
// in the HTML-attributes record right after its reference: .67em (h1) to 2.33em (h6) of its own size,
// or its style's, in pixels to a tenth, the top one no less than the bottom margin the block before it
// leaves (the margins that touch collapse into the larger, and the paragraph before is written with
// its spacing above it only). At the top of the page or of a table cell a browser draws no margin of
// its own above the heading (in a page without a document type), only the sender's; a heading in a
// cell keeps its margins elsewhere.
TEST_F(ParagraphTest, HeadingsKeepABrowsersMargins) {
  const PageParagraphs cases[] = {
      {"<p>a</p><h1>T</h1>", "space=\"21.4 21.4\""},
      {"<p>a</p><h3>T</h3>", "space=\"18.7 18.7\""},
      {"x<h6>T</h6>", "space=\"25 25\""},
      {"<p>a</p><h2 style=\"margin-top:40px;margin-bottom:4px\">T</h2>", "space=\"40 4\""},
      // A margin of none meets the paragraph's 1em above it.
      {"<p>a</p><h3 style=\"margin:0\">T</h3>", "space=\"16 0\""},
      {"x<h3 style=\"margin:0\">T</h3>", "space=\"0 0\""},
      // The last block of a division leaves its margin below the division.
      {"<div><p style=\"margin-bottom:30px\">a</p></div><h4 style=\"margin:0\">T</h4>", "space=\"30 0\""},
      {"<div style=\"padding-bottom:1px\"><p style=\"margin-bottom:30px\">a</p></div><h4 style=\"margin:0\">T</h4>",
       "space=\"0 0\""},
      // Ems of the heading's own size.
      {"x<h1 style=\"font-size:20px\">T</h1>", "space=\"13.4 13.4\""},
      {"x<div style=\"font-size:20px\"><h4>T</h4></div>", "space=\"26.6 26.6\""},
      // The top of the page and of a cell: the sender's own margin only.
      {"<h2>T</h2>", "space=\"0 19.9\""},
      {"<div><blockquote><h2>T</h2></blockquote></div>", "space=\"0 19.9\""},
      {"<h2 style=\"margin-top:30px\">T</h2>", "space=\"30 19.9\""},
      {"<div style=\"padding-top:2px\"><h2>T</h2></div>", "space=\"19.9 19.9\""},
      {"<table><tr><td><h2>T</h2>x</td></tr></table>", "space=\"0 19.9\""},
      {"<table><tr><td><div><h2 style=\"margin-top:2em\">T</h2></div></td></tr></table>", "space=\"48 19.9\""},
      {"<table><tr><td>x<h3>T</h3>y</td></tr></table>", "space=\"18.7 18.7\""},
      {"<table><tr><td><p>a</p><h4 style=\"margin:0\">T</h4></td></tr></table>", "space=\"16 0\""},
      {"x<h5 style=\"margin-top:1em\">T</h5>", "space=\"13.3 22.2\""},
      {"x<h2 style=\"margin-top:99999px;margin-bottom:-5px\">T</h2>", "space=\"9999 0\""},
  };
  ExpectReferenceAttributes(cases);
}

TEST_F(ParagraphTest, RuleRecordBytes) {
  Import("<hr>");
  const CDRecordNode* rule = import_->PendingHead != nullptr ? import_->PendingHead->Next : nullptr;
  ASSERT_NE(rule, nullptr);
  ASSERT_EQ(rule->Signature, kSigHRule);
  ASSERT_EQ(rule->Length, 16u);
  // A browser's own rule: shaded, full width, in no colour of its own.
  const uint8_t expected[16] = {0xC9, 0xFF, 16, 0, 5, 0, 0, 0, 100, 0, 25, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(rule->Data, expected, 16), 0);
}

// A rule keeps the look a browser gives the sender's: hollow (shaded) unless noshade, a color
// attribute or a style without borders makes it solid; the colour of that attribute, of the inside
// a borderless style shows, or of a hollow rule's lines in a colour record right behind it.
TEST_F(ParagraphTest, RulesKeepTheSendersShadingAndColour) {
  struct Case {
    const char* html;
    uint32_t flags;
    int64_t rgb;  // 0xRRGGBB of the colour record behind the rule; -1 none
  };
  const Case cases[] = {
      {"<hr>", 0x05, -1},
      {"<hr size=1 noshade>", 0x0D, -1},
      {"<hr noshade style=\"color:#00aa00\">", 0x0D, -1},
      {"<hr style=\"background-color:#ccc;border:0;height:1px\">", 0x0D, 0xCCCCCC},
      {"<hr style=\"border:none;height:3px;background:#1a73e8\">", 0x0D, 0x1A73E8},
      {"<hr style=\"height:3px;background-color:#1a73e8\">", 0x05, -1},
      {"<hr color=\"#cc0000\">", 0x0D, 0xCC0000},
      {"<hr color=\"red\" noshade>", 0x0D, 0xFF0000},
      {"<hr style=\"color:#00aa00\">", 0x05, 0x00AA00},
      {"<hr width=\"200\" color=\"nonsense\">", 0x01, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    const CDRecordNode* rule = FirstPending(kSigHRule);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(plat::GetU32(rule->Data + 4), c.flags);
    EXPECT_EQ(plat::GetU16(rule->Data + 12), 0xFFFF);
    const CDRecordNode* colour = rule->Next;
    if (c.rgb < 0) {
      EXPECT_TRUE(colour == nullptr || colour->Signature != kSigColor);
      continue;
    }
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(colour->Signature, kSigColor);
    const uint32_t rgb = static_cast<uint32_t>(colour->Data[4]) << 16 | static_cast<uint32_t>(colour->Data[5]) << 8 |
                         colour->Data[6];
    EXPECT_EQ(rgb, static_cast<uint32_t>(c.rgb));
    EXPECT_EQ(plat::GetU16(colour->Data + 2) & 0x0001, 1);
  }
}

// A rule is as thick as a browser draws it: its size attribute counts its two border lines, a style's
// height does not, unless the style sets the borders itself.
TEST_F(ParagraphTest, RulesAreAsThickAsABrowserDrawsThem) {
  struct Case {
    const char* html;
    uint16_t twips;
  };
  const Case cases[] = {
      {"<hr size=\"4\">", 60},
      {"<hr size=\"1\">", 15},
      {"<hr style=\"height:3px\">", 75},
      {"<hr style=\"height:3px;border:none;background:#ccc\">", 45},
      {"<hr style=\"height:2px;border-top:1px solid #ccc\">", 30},
      {"<hr style=\"height:3px\" size=\"9\">", 75},
      {"<hr>", 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    const CDRecordNode* rule = FirstPending(kSigHRule);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(plat::GetU16(rule->Data + 10), c.twips);
  }
}

// An empty div whose own border draws a line across it (a top or bottom border, or a box of no
// height) is a rule at full width, of the thickness a browser draws and the border's colour, in a
// paragraph of its own; one that draws no line (a box with room inside, a side border, none at all)
// leaves neither a rule nor a bordered empty line.
TEST_F(ParagraphTest, EmptyBorderedDivsAreRules) {
  struct Case {
    const char* html;
    uint16_t twips;  // 0: no rule
    uint32_t rgb;    // 0xRRGGBB of the colour record behind the rule
  };
  const Case cases[] = {
      {"<p>a</p><div style=\"border-top:1px solid #ccc\"></div><p>b</p>", 15, 0xCCCCCC},
      {"<p>a</p><div style=\"border:none;border-top:solid #E1E1E1 1.0pt;padding:3.0pt 0 0 0\"></div>", 15, 0xE1E1E1},
      {"<p>a</p><div style=\"border:1px solid #000\"></div><p>b</p>", 30, 0x000000},
      {"<p>a</p><div style=\"border-bottom:thick solid rgb(255,0,0)\"></div>", 75, 0xFF0000},
      {"<p>a</p><div style=\"border-top:2px solid #00f;border-bottom:1px solid #0f0\"></div>", 45, 0x0000FF},
      {"<div style=\"border-top:1px solid #ccc\"></div><p>b</p>", 15, 0xCCCCCC},
      {"<p>a</p><div style=\"border:1px solid #000;padding:4px\"></div><p>b</p>", 0, 0},
      {"<p>a</p><div style=\"border:none\"></div><p>b</p>", 0, 0},
      {"<p>a</p><div style=\"border-left:2px solid #00f\"></div><p>b</p>", 0, 0},
      {"<p>a</p><div style=\"border-top:1px none #00f\"></div><p>b</p>", 0, 0},
      // In a list item it stands in the item's line, as a rule there does.
      {"<ul><li>a<div style=\"border-top:1px solid #ccc\"></div>b</li></ul>", 15, 0xCCCCCC},
      {"<ul><li><div style=\"border:none\"></div>x</li></ul>", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    // Neither a bordered empty line nor a line break of its own.
    EXPECT_EQ(Shape().find('B'), std::string::npos) << Shape();
    EXPECT_EQ(Shape().find(" n"), std::string::npos) << Shape();
    const CDRecordNode* rule = FirstPending(kSigHRule);
    if (c.twips == 0) {
      EXPECT_EQ(rule, nullptr) << Shape();
      continue;
    }
    ASSERT_NE(rule, nullptr) << Shape();
    const uint8_t expected[16] = {0xC9, 0xFF, 16, 0, 13, 0, 0, 0, 100, 0,
                                  static_cast<uint8_t>(c.twips & 0xFF), static_cast<uint8_t>(c.twips >> 8),
                                  0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(rule->Length, 16u);
    EXPECT_EQ(std::memcmp(rule->Data, expected, 16), 0);
    const CDRecordNode* colour = rule->Next;
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(colour->Signature, kSigColor);
    EXPECT_EQ(plat::GetU16(colour->Data + 2), 1u);
    EXPECT_EQ((colour->Data[4] << 16) | (colour->Data[5] << 8) | colour->Data[6], c.rgb);
  }
  // Text around such a div stands on lines of its own, as around a rule.
  walk_->nextPABID = 0;
  std::memset(walk_->currentPAB, 0, sizeof walk_->currentPAB);
  std::memset(walk_->currentPABRef, 0, sizeof walk_->currentPABRef);
  import_->HighestPABIDRead = 0;
  Import("a<div style=\"border-top:1px solid #ccc\"></div>b");
  EXPECT_EQ(Shape(), "\"a\" P D2 R2 e H ?210 e P D3 R3 e \"b\"");
}

// The style of an empty div's line that a rule record cannot say (dashed, dotted, double, groove,
// ridge, inset, outset) is kept in the style text of an HTML-attributes record behind the rule's
// colour, with the pixels of its top and bottom borders; a solid line, and any other style, keeps none. A div of a class whose border
// the page's rules give is such a line as well; one of a class they give none is nothing.
TEST_F(ParagraphTest, EmptyDivLinesKeepTheirStyleAndTheirClassesBorders) {
  struct Case {
    const char* html;
    uint16_t twips;     // 0: no rule
    const char* style;  // the style text behind the colour record; "": no record there
  };
  const Case cases[] = {
      {"<p>a</p><div style=\"border-top:3px dashed #c00\"></div><p>b</p>", 45,
       "border-style: dashed; border-width: 3px 0 0px"},
      {"<p>a</p><div style=\"border-bottom:2px DOTTED blue\"></div>", 30, "border-style: dotted; border-width: 0px 0 2px"},
      {"<p>a</p><div style=\"border:2px double #000\"></div>", 60, "border-style: double; border-width: 2px 0 2px"},
      {"<p>a</p><div style=\"border-top:1px solid #ccc\"></div>", 15, ""},
      {"<p>a</p><div style=\"border-top:4px groove #ccc\"></div>", 60, "border-style: groove; border-width: 4px 0 0px"},
      {"<p>a</p><div style=\"border-bottom:2px Ridge #ccc\"></div>", 30, "border-style: ridge; border-width: 0px 0 2px"},
      {"<p>a</p><div style=\"border:3px inset #ccc\"></div>", 90, "border-style: inset; border-width: 3px 0 3px"},
      {"<p>a</p><div style=\"border-top:1px outset\"></div>", 15, "border-style: outset; border-width: 1px 0 0px"},
      {"<p>a</p><div style=\"border-top:2px grooved #ccc\"></div>", 30, ""},
      {"<p>a</p><div style=\"border-top-style:ridge x;border-top-width:2px\"></div>", 30, ""},
      {"<ul><li>a<div style=\"border-top:1px dashed #ccc\"></div>b</li></ul>", 15,
       "border-style: dashed; border-width: 1px 0 0px"},
      {"<style>.sep {border-top: 6px solid #cccccc}</style><p>a</p><div class=\"sep\"></div><p>b</p>", 90, ""},
      {"<style>div.sep {border-bottom: 1px dashed red}</style><p>a</p><div class=\"x sep\"></div>", 15,
       "border-style: dashed; border-width: 0px 0 1px"},
      {"<style>.sep {border-top: 6px solid #cccccc}</style><p>a</p><div class=\"other\"></div><p>b</p>", 0, ""},
      {"<style>.sep {border-left: 6px solid #cccccc}</style><p>a</p><div class=\"sep\"></div><p>b</p>", 0, ""},
  };
  const auto restart = [&] {
    walk_->nextPABID = 0;
    std::memset(walk_->currentPAB, 0, sizeof walk_->currentPAB);
    std::memset(walk_->currentPABRef, 0, sizeof walk_->currentPABRef);
    import_->HighestPABIDRead = 0;
    // Each page's rules alone.
    FreeCSSRuleList(&import_->RuleListA);
    FreeCSSRuleList(&import_->RuleListB);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    restart();
    FreePendingList(import_.get());
    ReleaseParagraphCache(import_.get());
    ReleaseBorderCache(import_.get());
    Parse(c.html);
    DropUndrawnEmptyDivs(import_.get());
    WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1);
    EXPECT_EQ(Shape().find('B'), std::string::npos) << Shape();
    const CDRecordNode* rule = FirstPending(kSigHRule);
    if (c.twips == 0) {
      EXPECT_EQ(rule, nullptr) << Shape();
      // The page reads as without the div.
      const std::string shape = Shape();
      std::string without = c.html;
      const size_t div = without.find("<div");
      without.erase(div, without.find("</div>", div) + 6 - div);
      restart();
      Import(without);
      EXPECT_EQ(shape, Shape()) << without;
      continue;
    }
    ASSERT_NE(rule, nullptr) << Shape();
    EXPECT_EQ(plat::GetU16(rule->Data + 10), c.twips);
    ASSERT_NE(rule->Next, nullptr);
    ASSERT_EQ(rule->Next->Signature, kSigColor);
    const CDRecordNode* look = rule->Next->Next;
    std::string style;
    if (look != nullptr && look->Signature == kSigHTMLAttributes) {
      ASSERT_GE(look->Length, kHTMLAttributesFixedSize);
      const size_t at = kHTMLAttributesFixedSize + plat::GetU16(look->Data + 4) + plat::GetU16(look->Data + 6);
      const size_t length = plat::GetU16(look->Data + 8);
      ASSERT_LE(at + length, look->Length);
      style.assign(reinterpret_cast<const char*>(look->Data) + at, length);
    }
    EXPECT_EQ(style, c.style);
  }
}

TEST_F(ParagraphTest, BlockDefinitionsCarryTheirProperties) {
  Import("x<center>a</center><blockquote>q</blockquote>");
  // The centred block, the quote indented by a browser's 40 pixels more, then shifted back after it.
  std::vector<_CDPABDEFEXT> defs;
  for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next) {
    if (n->Signature != kSigPABDefinition) continue;
    _CDPABDEFEXT def;
    ASSERT_EQ(ReadPABDefinition(n->Data, n->Length, &def), kRTOk);
    defs.push_back(def);
  }
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[0].JustifyMode, kJustifyCenter);
  EXPECT_EQ(defs[1].JustifyMode, kJustifyLeft);
  EXPECT_EQ(defs[1].LeftMargin, 2040);
  EXPECT_EQ(defs[2].LeftMargin, 1440);
  // The last definition written is the walk's current one.
  EXPECT_EQ(plat::GetU16(walk_->currentPAB + 4), defs[2].PABID);
}

// A quote moves its paragraphs' left margin in and, as it closes, back: the paragraphs after any
// number of quotes have the margins, and the definition bytes, of those before the first. (A right
// margin that grew with every quote made each later paragraph's definition one of its own.)
TEST_F(ParagraphTest, ParagraphsAfterQuotesHaveTheMarginsOfThoseBefore) {
  const char* cases[] = {
      "<p>a</p><blockquote>q</blockquote><p>b</p><blockquote>r</blockquote><p>c</p>",
      "<p>a</p><blockquote style=\"margin:0 0 0 .8ex;padding-left:1ex\"><p>q</p><p>q2</p></blockquote><p>b</p>"
      "<blockquote><div>r</div></blockquote><blockquote><p>s</p></blockquote><p>c</p>",
  };
  for (const char* html : cases) {
    SCOPED_TRACE(html);
    walk_->nextPABID = 0;
    std::memset(walk_->currentPAB, 0, sizeof walk_->currentPAB);
    std::memset(walk_->currentPABRef, 0, sizeof walk_->currentPABRef);
    import_->HighestPABIDRead = 0;
    import_->ContinueFirstParagraph = 0;
    Import(html);
    // The definition each plain paragraph's text stands under, its id left out.
    std::map<uint16_t, std::string> definitions;
    std::vector<std::string> plain;
    uint16_t reference = 0;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next) {
      if (n->Signature == kSigPABDefinition) {
        std::string bytes(reinterpret_cast<const char*>(n->Data), n->Length);
        bytes[4] = bytes[5] = '\0';
        definitions[plat::GetU16(n->Data + 4)] = bytes;
      } else if (n->Signature == kSigPABReference) {
        reference = plat::GetU16(n->Data + 2);
      } else if (n->Signature == kSigTextRun && n->Length == 9 && std::strchr("abc", n->Data[8]) != nullptr &&
                 n->Data[8] != 0) {
        plain.push_back(definitions[reference]);
        _CDPABDEFEXT def;
        ASSERT_EQ(ReadPABDefinition(reinterpret_cast<const uint8_t*>(plain.back().data()), plain.back().size(), &def),
                  kRTOk);
        EXPECT_EQ(def.RightMargin, 0) << n->Data[8];
        EXPECT_EQ(def.LeftMargin, 1440) << n->Data[8];
      }
    }
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[1], plain[0]);
    EXPECT_EQ(plain[2], plain[0]);
  }
}

// A block's lines are spaced as its own line height or the blocks around it say, never as a block
// before it, whose definition its own is derived from.
TEST_F(ParagraphTest, LinesAreSpacedAsTheBlocksAroundThemSay) {
  struct Case {
    const char* html;
    const char* spacings;  // the line spacing of each one-letter text's paragraph, in order
  };
  const Case cases[] = {
      {"<p style=\"line-height:2\">a</p><p>b</p>", "a2 b0"},
      {"<div style=\"line-height:150%\"><p>a</p><p>b</p></div><p>c</p>", "a1 b1 c0"},
      {"<p style=\"line-height:28px\">a</p><h2>b</h2><div>c</div>", "a1 b0 c0"},
      {"<p>a</p><div style=\"line-height:1.1\">b</div>", "a0 b0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    walk_->nextPABID = 0;
    std::memset(walk_->currentPAB, 0, sizeof walk_->currentPAB);
    std::memset(walk_->currentPABRef, 0, sizeof walk_->currentPABRef);
    import_->HighestPABIDRead = 0;
    Import(c.html);
    std::map<uint16_t, uint16_t> spacing;
    uint16_t reference = 0;
    std::string found;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next) {
      if (n->Signature == kSigPABDefinition) {
        _CDPABDEFEXT def;
        ASSERT_EQ(ReadPABDefinition(n->Data, n->Length, &def), kRTOk);
        spacing[def.PABID] = def.LineSpacing;
      } else if (n->Signature == kSigPABReference) {
        reference = plat::GetU16(n->Data + 2);
      } else if (n->Signature == kSigTextRun && n->Length == 9 && n->Data[8] >= 'a' && n->Data[8] <= 'z') {
        found += (found.empty() ? "" : " ") + std::string(1, static_cast<char>(n->Data[8])) +
                 std::to_string(spacing[reference]);
      }
    }
    EXPECT_EQ(found, c.spacings);
  }
}

TEST_F(ParagraphTest, ALongParagraphIsCutAtItsNextLineBreak) {
  std::string html;
  for (int i = 0; i < 200; ++i) {
    if (i != 0) html += "<br>";
    html += std::string(99, static_cast<char>('a' + i % 26)) + ".";
  }
  Import(html);
  size_t paragraphs = 0, breaks = 0, bytes = 0;
  for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next) {
    if (n->Signature == kSigParagraph) ++paragraphs;
    if (n->Signature == kSigTextRun && n->Length == 9 && n->Data[8] == 0) ++breaks;
    if (n->Signature == kSigTextRun && n->Length > 9) bytes += n->Length - 8;
  }
  // 20,000 characters, each 100 with a break counting 141 bytes: one cut, 198 breaks.
  EXPECT_EQ(paragraphs, 1u);
  EXPECT_EQ(breaks, 198u);
  EXPECT_EQ(bytes, 20000u);
}

TEST_F(ParagraphTest, ALongPreformattedTextArrivesWhole) {
  std::string body;
  while (body.size() < 70000) body += std::string(79, 'p') + "\n";
  Import("<pre>" + body + "</pre>after");
  ASSERT_NE(import_->PendingHead, nullptr);
  EXPECT_EQ(import_->PendingHead->Signature, kSigParagraph);
  std::string text;
  size_t paragraphs = 0;
  for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next) {
    if (n->Signature == kSigParagraph) ++paragraphs;
    if (n->Signature == kSigTextRun && n->Length > 8) {
      text.append(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
    }
  }
  // The block's own paragraph, and the one the text after it starts.
  EXPECT_EQ(paragraphs, 2u);
  EXPECT_EQ(import_->InPre, 0u);
  std::string expected = body;
  for (char& ch : expected)
    if (ch == '\n') ch = '\0';
  expected += "after";
  ASSERT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected) << "first difference at "
                                << std::mismatch(text.begin(), text.end(), expected.begin()).first - text.begin();
}

TEST_F(ParagraphTest, DeeplyNestedBlocksAddTheirMarginsOnce) {
  Sheet(".q { margin-left: 0.001in }");
  Parse("<div class=\"q\">x</div>");
  HTMLNode_Info* parent = Find("div");
  ASSERT_NE(parent, nullptr);
  FreeNodeChain(parent->firstChild);
  parent->firstChild = parent->lastChild = nullptr;
  constexpr int kDepth = 3000;
  for (int i = 1; i < kDepth; ++i) {
    HTMLNode_Info* child = CreateNode();
    child->nodeType = kHTMLStartTag;
    child->elementName = DuplicateParserString("div");
    child->tagDef = parent->tagDef;
    child->attributes = CopyAttributeList(parent->attributes);
    AppendChild(parent, child);
    parent = child;
  }
  // The deepest block's margins: every level's 0.001 inch and the inch of the page (the indentation
  // too: each block stands in from the one around it).
  EXPECT_NE(Properties(parent).find(" LeftMargin='4.00in' LeftMarginOffset='4.00in'"), std::string::npos);
  FreePendingList(import_.get());
  WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1);
  size_t definitions = 0;
  for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next)
    if (n->Signature == kSigPABDefinition) ++definitions;
  EXPECT_EQ(definitions, static_cast<size_t>(kDepth));
  EXPECT_NEAR(LastDefinition().LeftMargin, 5760, 2);
}

// ---- Blocks and headings at the start of a table cell ------------------------------------------------------

class CellParagraphTest : public ParagraphTest {
 protected:
  // A cell as the table emission leaves it: cell, paragraph, the cell's own definition (id 5), its
  // reference, then the given runs; the insertion point at the last record.
  void BuildCell(uint8_t column, std::initializer_list<const char*> runs) {
    FreePendingList(import_.get());
    uint8_t cell[18] = {static_cast<uint8_t>(kSigTableCell), 18, 0, column};
    ASSERT_EQ(AppendPendingRecord(cell, kSigTableCell, sizeof cell, import_.get()), kRTOk);
    const uint8_t paragraph[2] = {static_cast<uint8_t>(kSigParagraph), 2};
    ASSERT_EQ(AppendPendingRecord(paragraph, kSigParagraph, 2, import_.get()), kRTOk);
    uint8_t def[82] = {};
    plat::PutU16(def, kSigPABDefinition);
    plat::PutU16(def + 2, 82);
    plat::PutU16(def + 4, 5);
    ASSERT_EQ(AppendPendingRecord(def, kSigPABDefinition, sizeof def, import_.get()), kRTOk);
    uint8_t ref[4] = {static_cast<uint8_t>(kSigPABReference), 4, 5, 0};
    ASSERT_EQ(AppendPendingRecord(ref, kSigPABReference, sizeof ref, import_.get()), kRTOk);
    for (const char* run : runs)
      ASSERT_EQ(AppendPendingText(run, static_cast<uint16_t>(std::strlen(run)), nullptr, import_.get()), kRTOk);
    import_->InsertionPoint = import_->PendingTail;
    import_->TableLevel = 1;
    walk_->nextPABID = 5;
    import_->HighestPABIDRead = 1;
  }
};

TEST_F(CellParagraphTest, ABlockFirstInACellReplacesTheCellsDefinition) {
  Parse("<table><tr><td><div style=\"margin-left: 0.5in\">x</div></td></tr></table>");
  session_->State->ColumnWidths[1] = 3000;
  BuildCell(1, {""});
  OpenBlockParagraph(walk_.get(), import_.get(), Find("div"), false);
  // The cell's paragraph serves; the reference and empty run it had go with the removed definition
  // (behind the block's text they would open an empty paragraph in the block's alignment).
  EXPECT_EQ(Shape(), "?164 P D6 R6 e");
  const _CDPABDEFEXT def = LastDefinition();
  EXPECT_EQ(def.RightMargin, 3000);
  EXPECT_EQ(def.LeftMargin, 2160);
  EXPECT_EQ(def.LeftMarginOffset, 720);  // the nearest margin alone: no inch of the page in cells
  EXPECT_EQ(ImportCurrentReference(walk_.get()), 6);
}

TEST_F(CellParagraphTest, AHeadingAfterTheCellsTextChangesTheCellsDefinitionInPlace) {
  Parse("<table><tr><td><h2 align=\"center\">T</h2></td></tr></table>");
  BuildCell(0, {"abc", ""});
  WalkFrame frame = {};
  OpenHeading(walk_.get(), import_.get(), Find("h2"), 1, frame);
  EXPECT_EQ(Shape(), "?164 P D5 R5 \"abc\" e");
  EXPECT_EQ(LastDefinition().JustifyMode, kJustifyCenter);
  EXPECT_NE(frame.StepFlags & kHeadingFontApplied, 0u);
  CloseHeadingFont(walk_.get(), import_.get(), Find("h2"), frame);
}

TEST_F(CellParagraphTest, AHeadingFirstInAnEmptyCellTakesTheCellsParagraph) {
  Parse("<table><tr><td><h2>T</h2></td></tr></table>");
  BuildCell(0, {""});
  SetImportReference(walk_.get(), 3);
  WalkFrame frame = {};
  OpenHeading(walk_.get(), import_.get(), Find("h2"), 1, frame);
  // It keeps its margin below; the one above a browser drops at the cell's top.
  EXPECT_EQ(Shape(), "?164 P P R3 {space=\"0 19.9\"} e");
  CloseHeadingFont(walk_.get(), import_.get(), Find("h2"), frame);
}

TEST_F(CellParagraphTest, AParagraphEndingInACellReturnsToTheTablesDefinition) {
  Parse("<table><tr><td><p>a</p>b</td></tr></table>");
  // The table's definition as the item holds it: extended margins of two inches and one inch.
  CDRecordList_Info list;
  uint8_t record[82] = {};
  plat::PutU16(record, kSigPABDefinition);
  plat::PutU16(record + 2, 82);
  plat::PutU16(record + 4, 9);
  plat::PutU16(record + 70, 2880);
  plat::PutU16(record + 74, 1440);
  ASSERT_EQ(AppendRecordToList(record, kSigPABDefinition, sizeof record, &list), kRTOk);
  CDRecordList_Info* saved = item_->State->CachedRecords;
  item_->State->CachedRecords = &list;
  BuildCell(0, {""});
  import_->TablePABID[0] = 9;
  walk_->nextPABID = 20;
  CloseParagraph(walk_.get(), import_.get(), Find("p"));
  // A copy an inch further left becomes the level's definition and the one referred to; the text
  // after the paragraph keeps its bottom margin above it.
  EXPECT_EQ(Shape(), "?164 P D5 R5 e P D21 R21 {space=\"16 0\"} e");
  EXPECT_EQ(import_->TablePABID[0], 21);
  EXPECT_EQ(ImportCurrentReference(walk_.get()), 21);
  const _CDPABDEFEXT def = LastDefinition();
  EXPECT_EQ(def.PABID, 21);
  EXPECT_EQ(def.LeftMarginOffset, 1440);
  EXPECT_EQ(def.FirstLineLeftMarginOffset, 0);
  // A definition without the extended words is taken as it is (in a conversion of its own: one
  // conversion looks for each id once).
  ReleaseParagraphCache(import_.get());
  ReleaseBorderCache(import_.get());
  plat::PutU16(list.FirstNode->Data + 2, 70);
  list.FirstNode->Length = 70;
  FreePendingList(import_.get());
  import_->TablePABID[0] = 9;
  CloseParagraph(walk_.get(), import_.get(), Find("p"));
  EXPECT_EQ(Shape(), "P R9 {space=\"16 0\"} e");
  EXPECT_EQ(import_->TablePABID[0], 9);
  item_->State->CachedRecords = saved;
  FreeCDRecordNode(list.FirstNode);
}

// The texts of the pending paragraphs, each with its HTML-attributes records ("{...}") before its
// text, joined by " | " (a table's own record, behind its pre-table record, is no paragraph's).
std::string ParagraphsWithAttributes(const HTMLImport_Info* import) {
  std::vector<std::string> paragraphs(1);
  for (const CDRecordNode* n = import->PendingHead; n != nullptr; n = n->Next) {
    if (n->Signature == kSigPABReference && !paragraphs.back().empty()) paragraphs.emplace_back();
    if (n->Signature == kSigHTMLAttributes && (n->Prev == nullptr || n->Prev->Signature != kSigPreTableBegin))
      paragraphs.back() += "{" + std::string(reinterpret_cast<const char*>(n->Data) + kHTMLAttributesFixedSize,
                                             plat::GetU16(n->Data + kHTMLAttributesOtherLengthAt)) + "}";
    if (n->Signature == kSigTextRun && n->Length > 8)
      paragraphs.back().append(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
  }
  std::string joined;
  for (const std::string& p : paragraphs)
    if (!p.empty()) joined += (joined.empty() ? "" : " | ") + p;
  return joined;
}

// A paragraph's definition in a cell says no spacing (a browser drops a p's margins at the cell's top
// and bottom in a page without a document type): between the cell's lines its margins are kept as
// space="TOP BOTTOM", on the paragraph after other content and on the text after the paragraph, as
// they are for the text after a paragraph of the page. The text and attributes after each reference.
TEST_F(ParagraphTest, AParagraphInACellKeepsItsMarginsBetweenTheCellsLines) {
  const PageParagraphs cases[] = {
      {"<p>a</p>b", "a | {space=\"16 0\"}b"},
      {"<table><tr><td><p>a</p>b</td></tr></table>", "a | {space=\"16 0\"}b"},
      {"<table><tr><td><p>a</p><p>b</p>c</td></tr></table>", "a | {space=\"16 0\"}b | {space=\"16 0\"}c"},
      // The margin at the cell's bottom a browser drops: nothing follows the paragraph.
      {"<table><tr><td>x<p>a</p></td></tr></table>", "x | {space=\"16 0\"}a"},
      // The sender's own margins, collapsed with the ones that meet them.
      {"<table><tr><td>x<p style=\"margin:4px 0 30px\">a</p>b</td></tr></table>",
       "x | {space=\"4 0\"}a | {space=\"30 0\"}b"},
      {"<table><tr><td><p>a</p>b<p style=\"margin:0\">c</p>d</td></tr></table>", "a | {space=\"16 0\"}b | c | d"},
      // A paragraph alone in its cell stands at both edges: no margin.
      {"<table><tr><td><p>a</p></td></tr></table>", "a"},
  };
  ExpectParagraphs(cases);
}

// A table after a paragraph stands below it by the paragraph's bottom margin, kept on the paragraph
// that holds the table (its definition says no spacing), whether text follows the table or not.
TEST_F(ParagraphTest, ATableAfterAParagraphKeepsTheParagraphsMarginAboveIt) {
  const PageParagraphs cases[] = {
      {"<p>text</p><table border=1><tr><td>a</td></tr></table>", "text | {space=\"16 0\"} | a"},
      {"<p>text</p><table border=1><tr><td>a</td></tr></table>after", "text | {space=\"16 0\"} | a | after"},
      {"<p>text</p><table border=1><tr><td>a</td></tr></table><p>after</p>", "text | {space=\"16 0\"} | a | after"},
      {"<p style=\"margin-bottom:30px\">text</p><table><tr><td>a</td></tr></table>", "text | {space=\"30 0\"} | a"},
      // After text there is no margin to keep; a paragraph in a cell keeps its own as before.
      {"x<table><tr><td>a</td></tr></table>", "x | a"},
      {"<table><tr><td><p>a</p><table><tr><td>b</td></tr></table></td></tr></table>", "a | {space=\"16 0\"} | b"},
      // After a heading, a list, a quote or a div the same: the bottom margin that collapses through it
      // (none after a div without margins); a table first in a div stands below what meets the div's top.
      {"<h2>T</h2><table><tr><td>a</td></tr></table>", "{space=\"0 19.9\"}T | {space=\"19.9 0\"} | a"},
      {"<ul><li>x</li></ul><table><tr><td>a</td></tr></table>", "x | {space=\"16 0\"} | a"},
      {"<ol><li>x</li></ol><table><tr><td>a</td></tr></table>after", "x | {space=\"16 0\"} | a | after"},
      {"<blockquote>q</blockquote><table><tr><td>a</td></tr></table>", "q | {space=\"16 0\"} | a"},
      {"<div><p>d</p></div><table><tr><td>a</td></tr></table>", "d | {space=\"16 0\"} | a"},
      {"<div style=\"margin-bottom:20px\">d</div><table><tr><td>a</td></tr></table>",
       "{space=\"0 20\"}d | {space=\"20 0\"} | a"},
      {"<div>d</div><table><tr><td>a</td></tr></table>", "d | a"},
      {"<ul><li>x</li></ul><div><table><tr><td>a</td></tr></table></div>", "x | {space=\"16 0\"} | a"},
      {"<table><tr><td><blockquote>q</blockquote><table><tr><td>a</td></tr></table>b</td></tr></table>",
       "q | {space=\"16 0\"} | a | b"},
  };
  ExpectParagraphs(cases);
}

// A page whose document type puts it in standards mode (limited-quirks too) keeps the margins a
// browser draws there of the blocks at its top and at a cell's top and bottom, as the same records;
// one in quirks mode (without a document type, or with one of those) drops them as before.
TEST_F(ParagraphTest, AStandardsModePageKeepsTheMarginsAtItsEdges) {
  const PageParagraphs cases[] = {
      {"<!DOCTYPE html><p>a</p><p>b</p>", "{space=\"16 0\"}a | b"},
      {"<!DOCTYPE html><div><p>a</p></div><p>b</p>", "{space=\"16 0\"}a | b"},
      {"<!DOCTYPE html><center><div>a</div></center>", "a"},
      {"<!DOCTYPE html><blockquote>q</blockquote>", "{space=\"16 0\"}q"},
      {"<!DOCTYPE html><p style=\"margin-top:4px\">a</p>", "{space=\"4 0\"}a"},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"><p>a</p>",
       "{space=\"16 0\"}a"},
      {"<!DOCTYPE html><table><tr><td><p>a</p></td></tr></table>", "{space=\"16 16\"}a"},
      {"<!DOCTYPE html><table><tr><td><p>a</p>b<p>c</p></td></tr></table>",
       "{space=\"16 0\"}a | {space=\"16 0\"}b | {space=\"16 16\"}c"},
      {"<!DOCTYPE html><table><tr><td>x<p>a</p></td></tr></table>", "x | {space=\"16 16\"}a"},
      {"<!DOCTYPE html><table><tr><td><div><p>a</p></div></td></tr></table>", "{space=\"16 16\"}a"},
      // Quirks mode: no margin of a browser's own at the page's or a cell's edge.
      {"<p>a</p><p>b</p>", "a | b"},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p>a</p>", "a"},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><table><tr><td><p>a</p>b<p>c</p></td></tr>"
       "</table>",
       "a | {space=\"16 0\"}b | {space=\"16 0\"}c"},
  };
  ExpectParagraphs(cases);
}

// A heading and a list item at the top of a page in standards mode keep a browser's margin above them.
TEST_F(ParagraphTest, AStandardsModePageKeepsTheMarginAboveItsFirstHeadingAndItem) {
  const PageParagraphs cases[] = {
      {"<!DOCTYPE html><h2>T</h2>", "space=\"19.9 19.9\""},
      {"<!DOCTYPE html><div><h1>T</h1></div>", "space=\"21.4 21.4\""},
      {"<!DOCTYPE html><table><tr><td><h2>T</h2>x</td></tr></table>", "space=\"19.9 19.9\""},
      {"<!DOCTYPE html><ul><li>a</li></ul>", "space=\"16 0\""},
      {"<!DOCTYPE html><table><tr><td><ul><li>a</li></ul></td></tr></table>", "space=\"16 16\""},
      {"<h2>T</h2>", "space=\"0 19.9\""},
      {"<ul><li>a</li></ul>", ""},
  };
  ExpectReferenceAttributes(cases);
}

// A bare p first in a div goes on in the div's paragraph, whose definition says no spacing: the p's
// top margin, passing in through the div's top, is kept on the div's paragraph, and its bottom margin,
// passing out through the div's bottom, on the text after the div; at a cell's top neither.
TEST_F(ParagraphTest, AParagraphInADivKeepsItsMarginsAroundTheDiv) {
  struct Case {
    const char* html;
    const char* paragraphs;
  };
  const Case cases[] = {
      {"x<div><p>d</p></div>e", "x | {space=\"16 0\"}d | {space=\"16 0\"}e"},
      {"x<div><div><p>d</p></div></div>e", "x | {space=\"16 0\"}d | {space=\"16 0\"}e"},
      // A p of its own attributes writes its own paragraph, whose definition says its spacing.
      {"x<div><p style=\"margin:5px 0 30px\">d</p></div>e", "x | d | {space=\"30 0\"}e"},
      {"<table><tr><td>x<div><p>d</p></div>e</td></tr></table>", "x | {space=\"16 0\"}d | {space=\"16 0\"}e"},
      // The div's own margin collapses with the p's; its padding keeps the p's margin inside.
      {"x<div style=\"margin-top:30px\"><p>d</p></div>e", "x | {space=\"30 0\"}d | {space=\"16 0\"}e"},
      {"x<div style=\"padding:0\"><p>d</p></div>e", "x | {space=\"16 0\"}d | {space=\"16 0\"}e"},
      // A div that holds no block, and one at the cell's top: as before.
      {"x<div>d</div>e", "x | d | e"},
      {"<table><tr><td><div><p>a</p>b</div></td></tr></table>", "a | {space=\"16 0\"}b"},
      // In standards mode the p's margin below stands at the cell's bottom too, in the same record.
      {"<!DOCTYPE html><table><tr><td>x<div><p>d</p></div></td></tr></table>", "x | {space=\"16 16\"}d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    EXPECT_EQ(SpacedParagraphs(), c.paragraphs);
  }
}

// A div's own margins (a definition's spacing says single, 1.5 or double only) are kept on its
// paragraph as space="TOP BOTTOM", collapsed with those that meet them as a browser collapses them:
// the top on the paragraph of its first line, the bottom on that of its last line where that is the
// div's paragraph, and above the text or the block after it.
TEST_F(ParagraphTest, ADivKeepsItsOwnMargins) {
  const PageParagraphs cases[] = {
      // At the page's top only the margin below it; the text after stands below that.
      {"<div style=\"margin-bottom:20px\">a</div>b", "{space=\"0 20\"}a | {space=\"20 0\"}b"},
      {"x<div style=\"margin-top:20px\">a</div>b", "x | {space=\"20 0\"}a | b"},
      {"x<div style=\"margin:20px 0\">a</div>b", "x | {space=\"20 20\"}a | {space=\"20 0\"}b"},
      {"x<div style=\"margin:2em 0\">a</div><p>b</p>", "x | {space=\"32 32\"}a | b"},
      // Nested divs' margins collapse into the larger; the outer one's paragraph holds nothing.
      {"x<div style=\"margin:10px 0\"><div style=\"margin:25px 0\">a</div></div>b",
       "x | {space=\"25 0\"} | {space=\"25 25\"}a | {space=\"25 0\"}b"},
      {"x<div style=\"margin-bottom:10px\"><div style=\"margin-top:25px\">a</div>c</div>b",
       "x | {space=\"25 0\"} | {space=\"25 0\"}a | c | {space=\"10 0\"}b"},
      // In a cell, and at a cell's top, where a browser keeps a margin the sender's style gives.
      {"<table><tr><td>x<div style=\"margin:20px 0\">a</div>b</td></tr></table>",
       "x | {space=\"20 20\"}a | {space=\"20 0\"}b"},
      {"<table><tr><td><div style=\"margin:20px 0\">a</div>b</td></tr></table>", "{space=\"20 20\"}a | {space=\"20 0\"}b"},
      // A div that holds blocks: its bottom margin stands above what follows it, not below its first line.
      {"x<div style=\"margin:30px 0\">a<p>c</p></div><p>b</p>", "x | {space=\"30 0\"}a | c | {space=\"30 16\"}b"},
      {"x<div style=\"margin:30px 0\"><p>a</p><p>c</p></div>b", "x | {space=\"30 0\"}a | c | {space=\"30 0\"}b"},
      // A div without margins of its own has none, whatever the definition it goes on from says.
      {"x<div style=\"margin:30px 0\"><div>a</div><div>c</div></div>b",
       "x | {space=\"30 0\"}a | {space=\"0 0\"}c | {space=\"30 0\"}b"},
      {"<p>a</p><div>b</div><div>c</div>", "a | b | {space=\"0 0\"}c"},
      // A style sheet's margins the same (last: the sheet stays for the pages after it).
      {"<style>.m {margin:25px 0}</style>x<div class=\"m\">a</div>b", "x | {space=\"25 25\"}a | {space=\"25 0\"}b"},
  };
  ExpectParagraphs(cases);
}

// A div's padding above and below stands between its edge and its lines (outside a border), and the
// margins of its first and last blocks stand inside it: in the paragraph's margins, and, for the
// text or the block after the div, above them.
TEST_F(ParagraphTest, ADivsPaddingStandsInItsParagraphsMargins) {
  const PageParagraphs cases[] = {
      // At the page's top the padding stands below the body's margin, which the div's collapses with.
      {"<div style=\"padding:20px\">a</div>b", "{space=\"28 20\"}a | {space=\"20 0\"}b"},
      {"x<div style=\"padding-top:15px\">a</div>b", "x | {space=\"15 0\"}a | b"},
      // The first and last p's margins stand inside the padding.
      {"x<div style=\"padding:20px 0\"><p>a</p><p>b</p></div>c", "x | {space=\"36 0\"}a | b | {space=\"36 0\"}c"},
      // The div's own bottom margin collapses with the block's after it, below the padding.
      {"<p>e</p><div style=\"padding-bottom:10px;margin-bottom:20px\">f</div><p>g</p>",
       "e | {space=\"16 30\"}f | {space=\"30 16\"}g"},
      // In a cell: no body margin there.
      {"<table><tr><td><div style=\"padding:20px 10px\">a</div>b</td></tr></table>",
       "{space=\"20 20\"}a | {space=\"20 0\"}b"},
  };
  ExpectParagraphs(cases);
}

// Inside a border the padding and the margins of the block's first and last blocks (which collapse
// through no border) are the border record's inner top and bottom widths, on the paragraphs of its
// first and last lines; where the first block's margin stands inside, what meets the block's top
// outside is said as space="TOP 0".
TEST_F(ParagraphTest, ABorderedBlocksPaddingAndFirstMarginStandInsideItsBorder) {
  struct Case {
    const char* html;
    const char* inner;  // each border record's inner top and bottom widths
    const char* paragraphs;
  };
  const Case cases[] = {
      {"<p>a</p><div style=\"border-top:1px solid #ccc\"><p>x</p></div><p>z</p>", "16 0",
       "a | {space=\"16 0\"}x | z"},
      {"x<div style=\"border-top:1px solid #ccc\"><p>d</p></div>", "16 0", "x | {space=\"0 0\"}d"},
      // Outlook's reply header: its padding, its paragraphs without margins.
      {"<style>p.MsoNormal {margin:0in}</style><p class=MsoNormal>a</p><div style='border:none;border-top:solid "
       "#E1E1E1 1.0pt;padding:3.0pt 0in 0in 0in'><p class=MsoNormal>From</p></div>",
       "4 0; 4 0", "a | {space=\"0 0\"} | From"},
      {"<p>a</p><div style=\"border:1px solid #ccc;padding:10px\">in</div>", "10 10", "a | in"},
      // The second paragraph has none above, the first none below.
      {"<p>a</p><div style=\"border-top:1px solid #ccc\"><p>x</p><p>y</p></div>", "16 0; 0 0",
       "a | {space=\"16 0\"}x | y"},
      {"<p>a</p><div style=\"border:1px solid;padding:10px\"><p>x</p><p>y</p></div>", "26 0; 0 26",
       "a | {space=\"16 0\"}x | y"},
      // A left border alone: the p's margin passes out above it.
      {"<p>a</p><div style=\"border-left:2px solid #ccc\"><p>x</p></div>", "0 0", "a | {space=\"16 0\"}x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    std::string inner;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next)
      if (n->Signature == kSigBorderInfo)
        inner += (inner.empty() ? "" : "; ") + std::to_string(plat::GetU16(n->Data + 26)) + " " +
                 std::to_string(plat::GetU16(n->Data + 30));
    EXPECT_EQ(inner, c.inner);
    EXPECT_EQ(ParagraphsWithAttributes(import_.get()), c.paragraphs);
  }
}

// A p at a cell's top in a page without a document type (quirks mode) keeps the margin the sender's
// style gives it (a browser drops its own there), and one at the cell's bottom the one below it; at
// the page's top the same.
TEST_F(ParagraphTest, AParagraphAtACellsEdgeKeepsTheMarginsTheSendersStyleGives) {
  const PageParagraphs cases[] = {
      {"<table><tr><td><p style=\"margin-top:12px\">a</p></td></tr></table>", "{space=\"12 0\"}a"},
      {"<table><tr><td><p style=\"margin:30px 0\">a</p>b</td></tr></table>", "{space=\"30 0\"}a | {space=\"30 0\"}b"},
      {"<table><tr><td><div><p style=\"margin-top:30px\">a</p></div>b</td></tr></table>",
       "{space=\"30 16\"}a | {space=\"16 0\"}b"},
      {"<table><tr><td>x<p style=\"margin-bottom:25px\">a</p></td></tr></table>", "x | {space=\"16 25\"}a"},
      {"<p style=\"margin-top:30px\">a</p><p>b</p>", "{space=\"30 16\"}a | b"},
      // A browser's own margin alone: none, as before.
      {"<table><tr><td><p>a</p></td></tr></table>", "a"},
      // A style sheet's margin the same (last: the sheet stays for the pages after it).
      {"<style>td p {margin-top:12px}</style><table><tr><td><p>a</p></td></tr></table>", "{space=\"12 0\"}a"},
  };
  ExpectParagraphs(cases);
}

// The text after a div that stands its lines in stands where the text around the div does: at the
// page's inch, or at the indentation of the block around the div.
TEST_F(ParagraphTest, TheTextAfterAnIndentedDivStandsWhereTheTextAroundItDoes) {
  const struct {
    const char* html;
    int left;  // the last definition's left margin, twips
  } cases[] = {
      {"<div style=\"margin-left:20px\">a</div>b", 1440},
      {"x<div style=\"padding-left:20px\">a</div><b>b</b>", 1440},
      {"<div style=\"margin-left:40px\"><div style=\"margin-left:20px\">a</div>b</div>", 2040},
      {"<div style=\"padding-left:40px\"><div style=\"margin-left:20px\">a</div>b</div>", 2040},
      {"<div style=\"margin-left:20px;margin-right:30px\">a</div>b", 1440},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    const _CDPABDEFEXT def = LastDefinition();
    EXPECT_NEAR(def.LeftMargin, c.left, 2);
    EXPECT_NEAR(def.FirstLineLeftMargin, c.left, 2);
  }
}

TEST_F(ParagraphTest, RightToLeftBlocksWriteBidirectionalRunsAndTheFlag) {
  Import("x<div dir=\"rtl\">a</div>");
  const _CDPABDEFEXT def = LastDefinition();
  EXPECT_NE(def.Flags2 & kPAB2RTL, 0);
  ASSERT_NE(import_->PendingTail, nullptr);
  EXPECT_EQ(import_->PendingTail->Signature, kSigBidiTextRun);
  Import("x<div>a</div>");
  EXPECT_EQ(LastDefinition().Flags2 & kPAB2RTL, 0);
  EXPECT_EQ(import_->PendingTail->Signature, kSigTextRun);
}

TEST_F(ParagraphTest, OfficePagesLetAParagraphContinueItsDiv) {
  for (const uint32_t office : {0u, 1u}) {
    SCOPED_TRACE(office);
    walk_->nextPABID = 0;
    std::memset(walk_->currentPAB, 0, sizeof walk_->currentPAB);
    std::memset(walk_->currentPABRef, 0, sizeof walk_->currentPABRef);
    import_->HighestPABIDRead = 0;
    import_->OfficeHTML = office;
    Import("x<div class=\"Section1\"><p class=\"MsoNormal\">a</p></div>y");
    // The div's own paragraph; an Office page's first p goes on in it, and the div's close writes no
    // paragraph after a div that begins with a p.
    EXPECT_EQ(Shape(), office != 0 ? "\"x\" P D2 R2 e \"a\" \"y\""
                                   : "\"x\" P D2 R2 e P D3 R3 e \"a\" P D4 R4 e \"y\"");
  }
}

TEST_F(ParagraphTest, RulesReadLaterReachTheMarginsOfBlocksAlreadyAsked) {
  Parse("<div class=\"a\"><p>x</p><p>y</p></div>");
  EXPECT_NE(Properties(Find("p", 0)).find(" LeftMargin='1.00in'"), std::string::npos);
  Sheet(".a { margin-left: 1in }");
  EXPECT_NE(Properties(Find("p", 1)).find(" LeftMargin='2.00in' LeftMarginOffset='2.00in'"), std::string::npos);
}

}  // namespace

namespace {

// Margins beyond what a definition's 16-bit twips hold are held at its ends, never wrapped round.
TEST_F(ParagraphTest, ExtremeMarginsAreHeldToTheRecordsRange) {
  struct Case {
    const char* style;
    uint16_t left;    // twips of the left margin
    uint16_t first;   // of the first line
  };
  const Case cases[] = {
      {"margin-left:-50in", 0, 0},                 // was 59,040: 41 inches
      {"margin-left:-2in", 0, 0},
      {"margin-left:100in", 65534, 65534},         // was a wrapped 100 inches
      {"margin-left:1in; text-indent:-5in", 2880, 0},
      {"margin-left:1in; text-indent:90in", 2880, 65534},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Import(std::string("<div style=\"") + c.style + "\">x</div>");
    const _CDPABDEFEXT def = LastDefinition();
    EXPECT_NEAR(def.LeftMargin, c.left, 16);
    EXPECT_NEAR(def.FirstLineLeftMargin, c.first, 16);
  }
}

}  // namespace

namespace {

// Between the page's paragraphs a browser collapses the margins that meet into the largest and takes
// the most negative off it; a definition's spacing draws 0, 8 or 16 pixels. What it does not draw is
// kept as space="TOP BOTTOM" (never below 0): a p's own margins, what meets a block after a quote or
// a p of its own margins, and the quote's bottom margin above the text after it.
TEST_F(ParagraphTest, PageParagraphsAndQuotesKeepTheMarginsABrowserCollapses) {
  const PageParagraphs cases[] = {
      // A quote's bottom margin above the text after it, its own and its last block's.
      {"<blockquote>q</blockquote>c", "q | {space=\"16 0\"}c"},
      {"<p>a</p><blockquote><p>q</p></blockquote>c", "a | q | {space=\"16 0\"}c"},
      {"<p>a</p><blockquote style=\"margin:10px 0 25px 40px\">q</blockquote>c", "a | {space=\"16 25\"}q | {space=\"25 0\"}c"},
      {"x<blockquote style=\"margin:0 0 0 .8ex\">g</blockquote>h", "x | {space=\"0 0\"}g | {space=\"0 0\"}h"},
      {"<blockquote>q</blockquote><p>c</p><blockquote style=\"margin-bottom:30px\">r</blockquote><p>d</p>", "q | c | r | {space=\"30 16\"}d"},
      // A p's own margins other than a definition draws.
      {"<p style=\"margin:0 0 20px\">a</p><p>b</p>", "a | {space=\"20 16\"}b"},
      {"<p style=\"margin-bottom:0\">a</p><p>b</p><p style=\"margin-bottom:0\">c</p><p style=\"margin-top:0\">d</p>",
       "a | b | {space=\"16 0\"}c | {space=\"0 16\"}d"},
      {"<p>a</p><p style=\"margin:4px\">b</p><p style=\"margin:4px\">c</p><p>d</p>", "a | {space=\"16 4\"}b | {space=\"4 16\"}c | d"},
      // Negative margins: the collapsed sum, none below 0.
      {"<p>a</p><p style=\"margin-top:-10px\">b</p><p>c</p>", "a | {space=\"6 16\"}b | c"},
      {"<p style=\"margin-bottom:-10px\">a</p><p>b</p><p style=\"margin:-4px 0\">c</p><p>d</p>", "{space=\"0 6\"}a | {space=\"6 12\"}b | {space=\"12 12\"}c | {space=\"12 16\"}d"},
      {"<p>a</p><p style=\"margin-top:-30px\">b</p>", "a | {space=\"0 16\"}b"},
      // An Office page's paragraphs say their spacing in their definitions.
      {"<p class=MsoNormal style=\"margin:0\">a</p><p class=MsoNormal style=\"margin:0\">b</p>", "a | b"},
  };
  ExpectParagraphs(cases);
}

}  // namespace

// Option strings into the generation context: flag words, numbers, texts and the set-up's failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "gen_fixture.h"
#include "htmlgen/tagstack.h"
#include "platform/faults.h"
#include "platform/settings.h"
#include "store/pool.h"
#include "store/session.h"
#include "support/notes_fixture.h"

namespace {

using gentest::GenerationFixture;
using Word = uint32_t XMLGen_Info::*;

// One row of the flag tables. The pointer to member picks the word to look at, so a single test
// body serves every flag word, and the mask limits the comparison to the bits the row is about.
// Expected may only hold bits that are in the mask, or the row could not pass.
struct FlagCase {
  const char* options;
  int mime;
  Word word;
  uint32_t mask;
  uint32_t expected;
};
// Found by googletest through the argument's namespace; without it a failing row would be shown as
// raw bytes instead of its options.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << '"' << c.options << "\" mime " << c.mime; }

class FlagWordTest : public GenerationFixture, public ::testing::WithParamInterface<FlagCase> {};

// Rows with a nonzero mime go through SetupMime, whose defaults differ, so the same option string
// can be listed twice with different results.
TEST_P(FlagWordTest, OptionsGiveTheBits) {
  const FlagCase& c = GetParam();
  XMLGen_Info* g = c.mime != 0 ? SetupMime(c.options) : Setup(c.options);
  // Stops before the context is read, since its words mean nothing after a failed set-up.
  ASSERT_EQ(0, status);
  EXPECT_EQ(c.expected, (g->*c.word) & c.mask) << c.options;
}

namespace O = OutputFlags;
namespace S = StyleFlags;
namespace C = ContentFlags;
namespace M = MarkupFlags;
namespace F = FeatureFlags;
namespace I = ImageFlags;

// The word and the namespace of its bits share a name; the qualified form names the member, while
// the short aliases above name the bits.
constexpr Word kOut = &XMLGen_Info::OutputFlags;
constexpr Word kStyle = &XMLGen_Info::StyleFlags;
constexpr Word kContent = &XMLGen_Info::ContentFlags;
constexpr Word kMarkup = &XMLGen_Info::MarkupFlags;
constexpr Word kFeature = &XMLGen_Info::FeatureFlags;
constexpr Word kImage = &XMLGen_Info::ImageFlags;
constexpr Word kEncoding = &XMLGen_Info::EncodingFlags;

// Explicit options win over what a mode implies: mime turns Fragment on, and Generation=Full takes
// it off again. AddNewlines=Yes means NL without mime and CRLF with it, and quoted-printable turns
// even an explicit NL into CRLF. StandardFontTags cancels CSSBorders. Masks that cover both bits
// of a pair also prove that the other bit is clear.
INSTANTIATE_TEST_SUITE_P(
    OutputFlagsWord, FlagWordTest,
    ::testing::Values(
        FlagCase{"", 0, kOut, 0xFFFF, 0},
        FlagCase{"ForceParagraphs=Yes", 0, kOut, O::ForceParagraphs, O::ForceParagraphs},
        FlagCase{"iVornastel=Yes ForceParagraphs=No", 0, kOut, O::ForceParagraphs, 0},
        FlagCase{"Generation=Fragment", 0, kOut, O::Fragment, O::Fragment},
        FlagCase{"Generation=fragment", 0, kOut, O::Fragment, O::Fragment},
        FlagCase{"", 1, kOut, O::Fragment, O::Fragment},
        FlagCase{"Generation=Full", 1, kOut, O::Fragment, 0},
        FlagCase{"ImageHandling=RESOURCE", 0, kOut, O::ImageDatabaseIsItemDatabase, O::ImageDatabaseIsItemDatabase},
        FlagCase{"StandardFontTags=Yes", 0, kOut, O::StandardFontTags, O::StandardFontTags},
        FlagCase{"StandardFontTags=Yes iVornastel=Yes", 0, kOut, O::StandardFontTags, O::StandardFontTags},
        FlagCase{"RaiseLinkEvent=Doclinks", 0, kOut, O::RaiseLinkEventDoc | O::RaiseLinkEventURL,
                 O::RaiseLinkEventDoc},
        FlagCase{"RaiseLinkEvent=urls", 0, kOut, O::RaiseLinkEventDoc | O::RaiseLinkEventURL, O::RaiseLinkEventURL},
        FlagCase{"RaiseLinkEvent=All", 0, kOut, O::RaiseLinkEventDoc | O::RaiseLinkEventURL,
                 O::RaiseLinkEventDoc | O::RaiseLinkEventURL},
        FlagCase{"PreserveSpaces=Yes", 0, kOut, O::PreserveSpaces, O::PreserveSpaces},
        FlagCase{"WAICompliant=Yes", 0, kOut, O::WAICompliant, O::WAICompliant},
        FlagCase{"iVornastel=Yes", 0, kOut, O::WAICompliant, O::WAICompliant},
        FlagCase{"QuorEditor=", 0, kOut, O::WAICompliant, 0},
        FlagCase{"AddNewlines=CRLF", 0, kOut, O::AddNewlinesCRLF | O::AddNewlinesNL, O::AddNewlinesCRLF},
        FlagCase{"AddNewlines=NL", 0, kOut, O::AddNewlinesCRLF | O::AddNewlinesNL, O::AddNewlinesNL},
        FlagCase{"AddNewlines=Yes", 0, kOut, O::AddNewlinesCRLF | O::AddNewlinesNL, O::AddNewlinesNL},
        FlagCase{"AddNewlines=Yes", 1, kOut, O::AddNewlinesCRLF | O::AddNewlinesNL, O::AddNewlinesCRLF},
        FlagCase{"AddNewlines=NL ContentTransferEncoding=quoted-printable", 0, kOut,
                 O::AddNewlinesCRLF | O::AddNewlinesNL, O::AddNewlinesCRLF},
        FlagCase{"Translation=Yes", 0, kOut, O::Translation, O::Translation},
        FlagCase{"", 1, kOut, O::Translation, O::Translation},
        FlagCase{"Translation=No", 1, kOut, O::Translation, 0},
        FlagCase{"OutputToEvent=Yes", 0, kOut, O::OutputToEvent, O::OutputToEvent},
        FlagCase{"OutputToEvent=500", 0, kOut, O::OutputToEvent, O::OutputToEvent},
        FlagCase{"OutputToEvent=No", 0, kOut, O::OutputToEvent, 0},
        FlagCase{"CSSBorders=Yes", 0, kOut, O::CSSBorders, O::CSSBorders},
        FlagCase{"StandardFontTags=Yes CSSBorders=Yes", 0, kOut, O::CSSBorders, 0},
        FlagCase{"MakeURLHotspots=Yes", 0, kOut, O::MakeURLHotspots, O::MakeURLHotspots}));

// EncapsulateTable is the one bit set by default. iVornastel=Yes trades it for MoveStylesInline,
// and the mere presence of QuorEditor, even with an empty value, clears it and sets
// DoclinksRelative; an explicit EncapsulateTable=Yes brings it back. The special characters option
// is stored inverted, so No sets the bit and Yes leaves it clear.
INSTANTIATE_TEST_SUITE_P(
    StyleFlagsWord, FlagWordTest,
    ::testing::Values(
        FlagCase{"", 0, kStyle, 0xFFFF, S::EncapsulateTable},
        FlagCase{"iVornastel=Yes", 0, kStyle, S::EncapsulateTable | S::MoveStylesInline, S::MoveStylesInline},
        FlagCase{"iVornastel=No QuorEditor=", 0, kStyle, S::EncapsulateTable | S::DoclinksRelative,
                 S::DoclinksRelative},
        FlagCase{"QuorEditor=1 EncapsulateTable=Yes", 0, kStyle, S::EncapsulateTable, S::EncapsulateTable},
        FlagCase{"", 1, kStyle, S::MoveStylesInline | S::MimeCidReferences, S::MoveStylesInline | S::MimeCidReferences},
        FlagCase{"Generation=Full", 1, kStyle, S::MoveStylesInline, S::MoveStylesInline},
        FlagCase{"Generation=Fragment", 0, kStyle, S::MoveStylesInline, S::MoveStylesInline},
        FlagCase{"MoveStylesInline=Yes", 0, kStyle, S::MoveStylesInline, S::MoveStylesInline},
        FlagCase{"ImageRelativeToPage=Yes", 0, kStyle, S::ImageRelativeToPage, S::ImageRelativeToPage},
        FlagCase{"TabbedTablesInCSS=Yes", 0, kStyle, S::TabbedTablesInCSS, S::TabbedTablesInCSS},
        FlagCase{"SectionsInCSS=Yes", 0, kStyle, S::SectionsInCSS, S::SectionsInCSS},
        FlagCase{"ExtendedSpecialCharacters=No", 0, kStyle, S::NoExtendedSpecialCharacters,
                 S::NoExtendedSpecialCharacters},
        FlagCase{"ExtendedSpecialCharacters=Yes", 0, kStyle, S::NoExtendedSpecialCharacters, 0},
        FlagCase{"ConsolidatePABIDS=Yes", 0, kStyle, S::ConsolidatePABIDS, S::ConsolidatePABIDS},
        FlagCase{"RespectHiddenFormulas=Yes", 0, kStyle, S::RespectHiddenFormulas, S::RespectHiddenFormulas},
        FlagCase{"DoclinksRelative=Yes", 0, kStyle, S::DoclinksRelative, S::DoclinksRelative}));

// Some options count only along with another: OutputAllToEvent needs OutputToEvent, and
// PreviewMode and WebMode need RespectHiddenFormulas. SuppressFonts takes a list separated by
// commas or, inside quotes, by spaces; the mask 0xF000 spans its four bits, so the rows also show
// that unnamed ones stay clear.
INSTANTIATE_TEST_SUITE_P(
    ContentFlagsWord, FlagWordTest,
    ::testing::Values(
        FlagCase{"", 0, kContent, 0xFFFF, 0},
        FlagCase{"OutputToEvent=Yes OutputAllToEvent=Yes", 0, kContent, C::OutputAllToEvent, C::OutputAllToEvent},
        FlagCase{"OutputAllToEvent=Yes", 0, kContent, C::OutputAllToEvent, 0},
        FlagCase{"AutoQuoteHTMLParams=Yes", 0, kContent, C::AutoQuoteHTMLParams, C::AutoQuoteHTMLParams},
        FlagCase{"FillEmptyTableCells=Yes", 0, kContent, C::FillEmptyTableCells, C::FillEmptyTableCells},
        FlagCase{"QuorEditor=x", 0, kContent, C::FillEmptyTableCells, C::FillEmptyTableCells},
        FlagCase{"SuppressImages=Yes SuppressAttachments=Yes SuppressLinks=Yes", 0, kContent,
                 C::SuppressImages | C::SuppressAttachments | C::SuppressLinks,
                 C::SuppressImages | C::SuppressAttachments | C::SuppressLinks},
        FlagCase{"PreviewMode=Yes WebMode=Yes", 0, kContent, C::PreviewMode | C::WebMode, 0},
        FlagCase{"RespectHiddenFormulas=Yes PreviewMode=Yes WebMode=Yes", 0, kContent, C::PreviewMode | C::WebMode,
                 C::PreviewMode | C::WebMode},
        FlagCase{"UseXMLEntities=Yes", 0, kContent, C::UseXMLEntities, C::UseXMLEntities},
        FlagCase{"SuppressFonts=ALL", 0, kContent, 0xF000, 0xF000},
        FlagCase{"SuppressFonts=face,colour", 0, kContent, 0xF000, C::SuppressFontFace | C::SuppressFontColor},
        FlagCase{"SuppressFonts='size attributes'", 0, kContent, 0xF000,
                 C::SuppressFontSize | C::SuppressFontAttributes}));

// SparseTable=width sets the width bit on top of the plain one. The list options accept the plural
// and mixed case, as in Rows and 'Table Cell'. HybridFontTags follows QuorEditor unless
// iVornastel=Yes is also given, and an explicit HybridFontTags=Yes holds even then.
INSTANTIATE_TEST_SUITE_P(
    MarkupFlagsWord, FlagWordTest,
    ::testing::Values(
        FlagCase{"", 0, kMarkup, 0xFFFF, M::AllowEmptyDivs},
        FlagCase{"AllowEmptyDivs=No", 0, kMarkup, M::AllowEmptyDivs, 0},
        FlagCase{"SparseTable=Yes", 0, kMarkup, M::SparseTable | M::SparseTableWidth, M::SparseTable},
        FlagCase{"SparseTable=width", 0, kMarkup, M::SparseTable | M::SparseTableWidth,
                 M::SparseTable | M::SparseTableWidth},
        FlagCase{"AutoTag=All", 0, kMarkup, 0x000E, 0x000E},
        FlagCase{"AutoTag=Rows", 0, kMarkup, 0x000E, M::AutoTagRow},
        FlagCase{"AutoTag='Table Cell'", 0, kMarkup, 0x000E, M::AutoTagTable | M::AutoTagCell},
        FlagCase{"AutoClass=all", 0, kMarkup, 0x00F0, 0x00F0},
        FlagCase{"AutoClass=Column", 0, kMarkup, 0x00F0, M::AutoClassColumn},
        FlagCase{"UsePTags=Yes", 0, kMarkup, M::UsePTags, M::UsePTags},
        FlagCase{"SuppressDivInfo=Yes", 0, kMarkup, M::SuppressDivInfo, M::SuppressDivInfo},
        FlagCase{"RelativeIndents=Yes", 0, kMarkup, M::RelativeIndents, M::RelativeIndents},
        FlagCase{"HybridFontTags=Yes", 0, kMarkup, M::HybridFontTags, M::HybridFontTags},
        FlagCase{"QuorEditor=", 0, kMarkup, M::HybridFontTags, M::HybridFontTags},
        FlagCase{"iVornastel=Yes QuorEditor=", 0, kMarkup, M::HybridFontTags, 0},
        FlagCase{"iVornastel=Yes HybridFontTags=Yes", 0, kMarkup, M::HybridFontTags, M::HybridFontTags}));

// ImageUseName has no effect without disk or resource handling of images. Both kinds of handling
// also set ImageResourceToDisk, which ImageResourceToDisk=No takes away, so the third disk row is
// left with its folder bit alone. Of the two transfer encodings listed, base64 leaves the encoding
// word at zero.
INSTANTIATE_TEST_SUITE_P(
    FeatureImageEncodingWords, FlagWordTest,
    ::testing::Values(
        FlagCase{"", 0, kFeature, 0xFF, 0},
        FlagCase{"SupportRico=Yes", 0, kFeature, F::SupportRico, F::SupportRico},
        FlagCase{"iVornastel=yes", 0, kFeature, 0xFF, F::VornastelSections | F::VornastelTabs | F::PresetMode},
        FlagCase{"QuorEditor=", 0, kFeature, 0xFF, F::VornastelSections | F::VornastelTabs | F::PresetMode},
        FlagCase{"iVornastelSections=Yes iVornastelTabs=Yes", 0, kFeature, 0xFF,
                 F::VornastelSections | F::VornastelTabs},
        FlagCase{"ImageUseName=Yes", 0, kImage, 0xF, 0},
        FlagCase{"ImageHandling=DISK ImageUseName=Yes", 0, kImage, 0xF, I::ImageUseName | I::ImageResourceToDisk},
        FlagCase{"ImageHandling=Resource ImageOverwrite=No", 0, kImage, 0xF,
                 I::ImageNoOverwrite | I::ImageResourceToDisk},
        FlagCase{"ImageHandling=disk ImageResourceToDisk=No ImageUNIDAsFolder=Yes", 0, kImage, 0xF,
                 I::ImageUNIDAsFolder},
        FlagCase{"ContentTransferEncoding=quoted-printable", 0, kEncoding, 0xFFFF, EncodingFlags::QuotedPrintable},
        FlagCase{"ContentTransferEncoding=base64", 0, kEncoding, 0xFFFF, 0}));

// Numbers of the context.
struct NumberCase {
  // Passed on as it stands, together with the mode and the mime switch, to SetupMode.
  const char* options;
  int mime;
  // Null stands for no mode given, which has to end in HTML.
  const char* mode;
  // A function rather than a pointer to member, because the numbers sit in fields of differing
  // types and some of them inside an array; each reader brings its value to one common type.
  uint32_t (*read)(const XMLGen_Info&);
  uint32_t expected;
};
// A null mode is printed as words, since streaming a null character pointer is undefined.
void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << '"' << c.options << "\" " << (c.mode != nullptr ? c.mode : "(no mode)") << " mime " << c.mime;
}

uint32_t EventSize(const XMLGen_Info& g) { return g.EventChunkSize; }
uint32_t LineLength(const XMLGen_Info& g) { return g.MaxLineLength; }
uint32_t Charset(const XMLGen_Info& g) { return g.CharsetNum; }
uint32_t Tabs(const XMLGen_Info& g) { return g.PreserveTabs; }
uint32_t Mode(const XMLGen_Info& g) { return g.GenerationMode; }
uint32_t Attachments(const XMLGen_Info& g) { return g.AttachmentHandling; }
uint32_t Images(const XMLGen_Info& g) { return g.ImageHandling; }
// The options count the sizes from 1 and the array from 0, so Font1 is element 0 and Font6 is
// element 5.
uint32_t Font1(const XMLGen_Info& g) { return g.FontSizeThresholds[0]; }
uint32_t Font5(const XMLGen_Info& g) { return g.FontSizeThresholds[4]; }
uint32_t Font6(const XMLGen_Info& g) { return g.FontSizeThresholds[5]; }
uint32_t NewlineOnParagraph(const XMLGen_Info& g) { return g.NewlineOnParagraph; }
uint32_t LocalSymbols(const XMLGen_Info& g) { return g.LocalDominoSymbols; }
uint32_t ForceSize(const XMLGen_Info& g) { return g.ForceFontSize; }
uint32_t ForceColor(const XMLGen_Info& g) { return g.ForceFontColor; }
uint32_t TextInLink(const XMLGen_Info& g) { return g.AttachmentTextInLink; }

class NumberTest : public GenerationFixture, public ::testing::WithParamInterface<NumberCase> {};

// Runs the set-up with the row's mode and mime switch, then fetches the one number through the
// row's reader.
TEST_P(NumberTest, OptionsGiveTheNumber) {
  const NumberCase& c = GetParam();
  XMLGen_Info* g = SetupMode(c.options, c.mode, c.mime);
  ASSERT_EQ(0, status);
  EXPECT_EQ(c.expected, c.read(*g)) << c.options;
}

// Sizes are held between 80 and 64382: 5 and 79 become 80, 70000 becomes 64382, and -3 also ends
// at the upper limit, not the lower one. Zero, an empty value and No give 0, which is a value of
// its own and is not raised to 80. Plain text ignores the option and keeps 32703, while mime gives
// 8192 even in the Passthrough mode.
INSTANTIATE_TEST_SUITE_P(
    EventChunkSizes, NumberTest,
    ::testing::Values(NumberCase{"", 0, "HTML", EventSize, 32703}, NumberCase{"", 1, "HTML", EventSize, 8192},
                      NumberCase{"OutputToEvent=Yes", 0, "HTML", EventSize, 8192},
                      NumberCase{"OutputToEvent=No", 0, "HTML", EventSize, 0},
                      NumberCase{"OutputToEvent=5", 0, "HTML", EventSize, 80},
                      NumberCase{"OutputToEvent=79", 0, "HTML", EventSize, 80},
                      NumberCase{"OutputToEvent=80", 0, "HTML", EventSize, 80},
                      NumberCase{"OutputToEvent=64382", 0, "HTML", EventSize, 64382},
                      NumberCase{"OutputToEvent=70000", 0, "HTML", EventSize, 64382},
                      NumberCase{"OutputToEvent=-3", 0, "HTML", EventSize, 64382},
                      NumberCase{"OutputToEvent=0", 0, "HTML", EventSize, 0},
                      NumberCase{"OutputToEvent=", 0, "HTML", EventSize, 0},
                      NumberCase{"OutputToEvent=500", 0, "Plain Text", EventSize, 32703},
                      NumberCase{"", 1, "Passthrough", EventSize, 8192}));

// No limit holds by default, and 72 is the value wherever a limit is needed but no usable one is
// given: for mime, for an empty option, for 10, and for AddNewlines=CRLF. An unknown AddNewlines
// value does not bring in a limit. Quoted-printable lowers 100 to 76 and also supplies 76 by
// itself, and a huge number is cut to kMaxLineLengthLimit.
INSTANTIATE_TEST_SUITE_P(
    LineLengths, NumberTest,
    ::testing::Values(NumberCase{"", 0, "HTML", LineLength, 0}, NumberCase{"", 1, "HTML", LineLength, 72},
                      NumberCase{"MaxLineLength=10", 0, "HTML", LineLength, 72},
                      NumberCase{"MaxLineLength=20", 0, "HTML", LineLength, 20},
                      NumberCase{"MaxLineLength=100", 0, "HTML", LineLength, 100},
                      NumberCase{"MaxLineLength=", 0, "HTML", LineLength, 72},
                      NumberCase{"MaxLineLength=100 ContentTransferEncoding=quoted-printable", 0, "HTML", LineLength,
                                 76},
                      NumberCase{"ContentTransferEncoding=quoted-printable", 0, "HTML", LineLength, 76},
                      NumberCase{"AddNewlines=CRLF", 0, "HTML", LineLength, 72},
                      NumberCase{"AddNewlines=Maybe", 0, "HTML", LineLength, 0},
                      NumberCase{"MaxLineLength=999999", 0, "HTML", LineLength, kMaxLineLengthLimit}));

// CharsetNum wins over Charset when both are given. Values that cannot be used fall back to 32:
// 70000 must not be cut to 16 bits, which would give 4464, and an unknown name must not end in an
// error or a zero.
INSTANTIATE_TEST_SUITE_P(
    Charsets, NumberTest,
    ::testing::Values(NumberCase{"", 0, "HTML", Charset, 32}, NumberCase{"CharsetNum=0", 0, "HTML", Charset, 32},
                      NumberCase{"CharsetNum=171", 0, "HTML", Charset, 171},
                      NumberCase{"CharsetNum=171 Charset=iso-8859-1", 0, "HTML", Charset, 171},
                      NumberCase{"Charset=utf-8", 0, "HTML", Charset, 171},
                      NumberCase{"Charset=nonsense", 0, "HTML", Charset, 32},
                      NumberCase{"CharsetNum=70000", 0, "HTML", Charset, 32}));

// PreserveTabs takes Yes as 3, a number as itself, and holds 200 down to 80. A mode name may go on
// after a space, as in HTML 4.01 Transitional, and its case does not matter; names that are not
// known, HTML5 among them, end in HTML. An unknown AttachmentHandling value keeps the default 1,
// whereas ignore gives 0.
INSTANTIATE_TEST_SUITE_P(
    TabsModesHandling, NumberTest,
    ::testing::Values(NumberCase{"", 0, "HTML", Tabs, 0}, NumberCase{"iVornastel=Yes", 0, "HTML", Tabs, 3},
                      NumberCase{"PreserveTabs=Yes", 0, "HTML", Tabs, 3},
                      NumberCase{"iVornastel=Yes PreserveTabs=No", 0, "HTML", Tabs, 0},
                      NumberCase{"PreserveTabs=5", 0, "HTML", Tabs, 5},
                      NumberCase{"PreserveTabs=200", 0, "HTML", Tabs, 80},
                      NumberCase{"", 0, nullptr, Mode, kGenerationHTML},
                      NumberCase{"", 0, "html", Mode, kGenerationHTML},
                      NumberCase{"", 0, "HTML 4.01 Transitional", Mode, kGenerationHTML},
                      NumberCase{"", 0, "XHTML", Mode, kGenerationXHTML},
                      NumberCase{"", 0, "xhtml 1.0 strict", Mode, kGenerationXHTML},
                      NumberCase{"", 0, "plain text", Mode, kGenerationPlainText},
                      NumberCase{"", 0, "Passthrough", Mode, kGenerationPlainText},
                      NumberCase{"", 0, "Markdown", Mode, kGenerationHTML},
                      NumberCase{"", 0, "HTML5", Mode, kGenerationHTML},
                      NumberCase{"", 0, "HTML", Attachments, 1},
                      NumberCase{"AttachmentHandling=Disk", 0, "HTML", Attachments, 2},
                      NumberCase{"AttachmentHandling=ByName", 0, "HTML", Attachments, 4},
                      NumberCase{"AttachmentHandling=ignore", 0, "HTML", Attachments, 0},
                      NumberCase{"AttachmentHandling=other", 0, "HTML", Attachments, 1},
                      NumberCase{"ImageHandling=Resource", 0, "HTML", Images, 4},
                      NumberCase{"ImageHandling=ToDisk", 0, "HTML", Images, 2},
                      NumberCase{"ImageHandling=Ignore", 0, "HTML", Images, 0}));

// Font sizes are read only with StandardFontTags, so Font1=5 alone leaves 8. With it, 72 is taken
// for Font6 but refused for Font5, which accepts 71, and 0 is refused for Font1; a refused size
// keeps its default. iVornastel switches on the forced font size but not the forced colour, which
// comes with QuorEditor.
INSTANTIATE_TEST_SUITE_P(
    FontsAndSwitches, NumberTest,
    ::testing::Values(NumberCase{"", 0, "HTML", Font1, 8}, NumberCase{"", 0, "HTML", Font6, 24},
                      NumberCase{"StandardFontTags=Yes Font6=72", 0, "HTML", Font6, 72},
                      NumberCase{"StandardFontTags=Yes Font5=72", 0, "HTML", Font5, 18},
                      NumberCase{"StandardFontTags=Yes Font5=71", 0, "HTML", Font5, 71},
                      NumberCase{"StandardFontTags=Yes Font1=0", 0, "HTML", Font1, 8},
                      NumberCase{"Font1=5", 0, "HTML", Font1, 8},
                      NumberCase{"NewlineOnParagraph=Yes", 0, "Plain Text", NewlineOnParagraph, 1},
                      NumberCase{"LocalDominoSymbols=Yes", 0, "HTML", LocalSymbols, 1},
                      NumberCase{"iVornastel=Yes", 0, "HTML", ForceSize, 1},
                      NumberCase{"iVornastel=Yes ForceFontSize=No", 0, "HTML", ForceSize, 0},
                      NumberCase{"iVornastel=Yes", 0, "HTML", ForceColor, 0},
                      NumberCase{"QuorEditor=", 0, "HTML", ForceColor, 1},
                      NumberCase{"", 0, "HTML", TextInLink, 1},
                      NumberCase{"AttachmentTextInLink=No", 0, "HTML", TextInLink, 0}));

// ---------------------------------------------------------------------------------------------

using SetUpTest = GenerationFixture;

// Lets a null path be streamed into a failure message, which is undefined for a bare null pointer.
std::string Text(const char* text) { return text == nullptr ? "(none)" : text; }

// Pins the difference between null and empty text for options that were not given. EXPECT_STREQ
// treats the two as unequal, so the empty ImageURLDirectory and the null AttachmentURLDirectory
// cannot change places unnoticed.
TEST_F(SetUpTest, WithoutOptionsTheDefaultsHold) {
  XMLGen_Info* g = Setup(nullptr);
  ASSERT_EQ(0, status);
  EXPECT_EQ(0, errorNumber);
  EXPECT_EQ(kGenerationHTML, g->GenerationMode);
  EXPECT_EQ(32, g->CharsetNum);
  EXPECT_STREQ("Link", g->DoclinkText);
  EXPECT_STREQ("/", g->LinkURLDirectory);
  EXPECT_STREQ("", g->ImageURLDirectory);
  EXPECT_EQ(nullptr, g->AttachmentURLDirectory);
  EXPECT_EQ(nullptr, g->InPlaceImageURLDirectory);
  EXPECT_EQ(nullptr, g->DBLinkGraphic);
  EXPECT_EQ(nullptr, g->CollapseGraphic);
  EXPECT_EQ(32703u, g->EventChunkSize);
  EXPECT_EQ(0, g->MaxLineLength);
  EXPECT_STREQ("", g->InlineBraceOpen);
  EXPECT_STREQ("", g->InlineBraceClose);
  EXPECT_EQ(kGenerationBufferSize, g->OutputSize);
  EXPECT_EQ(1u, g->OwnsOutputBuffer);
  // The generator comment is already in the buffer after set-up, and the next line checks that the
  // cursor stands at its end, so later output is appended and does not overwrite it.
  EXPECT_STREQ(kGeneratorComment, g->OutputBuffer);
  EXPECT_EQ(g->OutputBuffer + std::strlen(kGeneratorComment), g->OutputCursor);
  EXPECT_EQ(item, g->Item);
  EXPECT_EQ(chunk, g->Chunk);
  EXPECT_EQ(nullptr, g->OptionText);
}

// The buffer starts full of x, so a zero in its last byte shows that the whole given length was
// cleared and not just the part behind the comment.
TEST_F(SetUpTest, ACallersBufferIsZeroFilledAndAFileGetsNoComment) {
  std::vector<char> buf(200, 'x');
  // Handed over by address, so it has to live as long as the arguments that point to it.
  uint32_t size = 200;
  GenerationArgs args;
  args.OutputBuffer = buf.data();
  args.OutputLength = &size;
  XMLGen_Info* g = Setup(nullptr, args);
  ASSERT_EQ(0, status);
  EXPECT_EQ(buf.data(), g->OutputBuffer);
  EXPECT_EQ(200u, g->OutputSize);
  EXPECT_EQ(std::string(kGeneratorComment), std::string(buf.data()));
  EXPECT_EQ(0, buf[199]);

  FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  // The same arguments again, now with a file as well: the buffer still holds the comment from the
  // first round, so a zero first byte proves that it was cleared again and that no comment was put
  // into it.
  args.OutputFile = file;
  g = Setup(nullptr, args);
  ASSERT_EQ(0, status);
  EXPECT_EQ(0, buf[0]);
  EXPECT_EQ(file, g->OutputFile);
  // The context still holds the file pointer, so it is released before the file is closed.
  ReleaseContext();
  std::fclose(file);
}

// Ten bytes cannot take the comment, and the set-up has to report that instead of writing a part
// of it.
TEST_F(SetUpTest, ACallersBufferTooSmallForTheCommentFailsWith263) {
  std::vector<char> buf(10, 'x');
  uint32_t size = 10;
  GenerationArgs args;
  args.OutputBuffer = buf.data();
  args.OutputLength = &size;
  Setup(nullptr, args);
  EXPECT_EQ(263, status);
  // The clearing comes before the failure, so the buffer is all zeros with no piece of the comment
  // in it.
  EXPECT_EQ(std::vector<char>(10, 0), buf);
}

// Option text comes as a pointer and a length and need not end at that length, so the set-up may
// not rely on a terminator.
TEST_F(SetUpTest, OnlyTheGivenLengthOfTheOptionsIsRead) {
  const char* options = "ForceParagraphs=Yes WAICompliant=Yes";
  GenerationArgs args;
  args.Options = options;
  // Exactly the length of ForceParagraphs=Yes: 15 letters, the equals sign and 3 more letters. The
  // second option lies just behind it.
  args.OptionsLength = 19;
  // Builds the context by hand and calls the set-up directly, so that the length in the arguments
  // is the one under test.
  ctx = std::make_unique<XMLGen_Info>();
  ASSERT_EQ(0, SetUpGenerationContext(ctx.get(), chunk, args, &errorNumber));
  // The caller's text runs on after 19 characters while this string ends there, so the context
  // must hold a terminated copy of its own.
  EXPECT_STREQ("ForceParagraphs=Yes", ctx->OptionText);
  EXPECT_NE(0u, ctx->OutputFlags & OutputFlags::ForceParagraphs);
  EXPECT_EQ(0u, ctx->OutputFlags & OutputFlags::WAICompliant);

  ReleaseContext();
  ctx = std::make_unique<XMLGen_Info>();
  // The pointer is still set and only the length is zero; this has to count as no options at all,
  // with no copy made.
  args.OptionsLength = 0;
  ASSERT_EQ(0, SetUpGenerationContext(ctx.get(), chunk, args, &errorNumber));
  EXPECT_EQ(nullptr, ctx->OptionText);
  EXPECT_EQ(0u, ctx->OutputFlags & OutputFlags::ForceParagraphs);
}

// Makes the first, second and third allocation fail in turn, so that each early stage of the
// set-up has to pass the error on.
TEST_F(SetUpTest, AllocationFailuresReturn263) {
  testsupport::LogCapture log;
  for (unsigned nth : {1u, 2u, 3u}) {
    // Armed right before the set-up, so that the count starts with the set-up's own allocations.
    plat::FailNth(plat::FaultPoint::RecordAllocate, nth);
    Setup("DoclinkText=Here BlankAltString=none");
    EXPECT_EQ(263, status) << nth;
    // Cleared before the release and the rebuilding below, which would otherwise run with the
    // fault still armed.
    plat::ClearFaults();
    // Runs while the session whose pool served the context still exists; the next step replaces
    // that session.
    ReleaseContext();
    // A fresh session: the pool would reuse the blocks of the first round.
    session = std::make_unique<LSXLsiSession>();
    // The item comes first, because the chunk is built on it, and both must belong to the new
    // session.
    item = new TavloRTItem(session.get());
    chunk = new TavloRTChunk(session.get(), item);
  }
}

// A file name ending in EML, in whichever case it is written, makes mime output a whole message:
// Fragment and the content references for images, both set by plain mime, are off here, and
// attachments go to disk. Translation stays on as for other mime output.
TEST_F(SetUpTest, MimeModeWithAnEmlFileWritesAttachmentsToDisk) {
  FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  GenerationArgs args;
  args.MimeSwitch = 1;
  args.OutputFile = file;
  args.FileName = "/out/Message.EML";
  XMLGen_Info* g = Setup(nullptr, args);
  ASSERT_EQ(0, status);
  EXPECT_EQ(2, g->AttachmentHandling);
  EXPECT_EQ(0u, g->OutputFlags & OutputFlags::Fragment);
  EXPECT_EQ(0u, g->StyleFlags & StyleFlags::MimeCidReferences);
  EXPECT_NE(0u, g->OutputFlags & OutputFlags::Translation);
  // Only the last component of the name counts, without its extension: /out/Message.EML gives
  // Message.
  EXPECT_STREQ("Message", g->DefaultSubdirectory);
  // A message written to a file carries its link icons as parts all the same.
  EXPECT_STREQ("cid:_a_dblink", g->DBLinkGraphic);
  EXPECT_STREQ("cid:_a_viewlink", g->ViewLinkGraphic);
  EXPECT_STREQ("cid:_a_doclink", g->DoclinkGraphic);
  EXPECT_STREQ("cid:_an_anchorlink", g->AnchorLinkGraphic);
  ReleaseContext();
  std::fclose(file);
}

// The name is cut at its first dot and not its last, so report.final.htm gives report, and a
// backslash separates folders just as a slash does.
TEST_F(SetUpTest, DefaultSubdirectoryComesFromTheFileNameUnlessFoldersAreByUNID) {
  FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  GenerationArgs args;
  args.OutputFile = file;
  args.FileName = "c:\\exports\\report.final.htm";
  EXPECT_STREQ("report", Setup(nullptr, args)->DefaultSubdirectory);
  // With one folder per UNID there is no common subdirectory, so the file name must not supply
  // one.
  EXPECT_EQ(nullptr, Setup("ImageHandling=DISK ImageUNIDAsFolder=Yes", args)->DefaultSubdirectory);
  // An explicit empty value replaces the name taken from the file and is kept as an empty string,
  // not as null.
  EXPECT_STREQ("", Setup("DefaultSubdirectory=", args)->DefaultSubdirectory);
  EXPECT_STREQ("pics/small", Setup("DefaultSubdirectory=pics/small/", args)->DefaultSubdirectory);
  ReleaseContext();
  std::fclose(file);
  // With neither a file name nor an option there is nothing to derive a name from.
  EXPECT_EQ(nullptr, Setup(nullptr)->DefaultSubdirectory);
}

// A bad directory is reported and dropped while the set-up itself still succeeds, so callers see
// status 0 and a null directory.
TEST_F(SetUpTest, DefaultSubdirectoryMayNotLeaveItsDirectory) {
  testsupport::MessageCapture messages;
  // The list covers a climb at the start and in the middle, an absolute path, a drive letter, the
  // same climb with backslashes, and a lone dot.
  for (const char* bad : {"DefaultSubdirectory=../up", "DefaultSubdirectory=a/../../b", "DefaultSubdirectory=/etc",
                          "DefaultSubdirectory=c:\\temp", "DefaultSubdirectory=a\\..\\b", "DefaultSubdirectory=."}) {
    // Each value must raise exactly one message, so the count starts again for every round.
    messages.Clear();
    XMLGen_Info* g = Setup(bad);
    ASSERT_EQ(0, status);
    EXPECT_EQ(nullptr, g->DefaultSubdirectory) << bad;
    ASSERT_EQ(1u, messages.Messages().size()) << bad;
    EXPECT_EQ("DefaultSubdirectory property pair specifies invalid directory.  Ignored!", messages.Messages()[0]);
  }
}

// The path may be null; the expected result is 1 for accepted and 0 for refused.
struct PathCase {
  const char* path;
  int safe;
};
// Spells out a null path, which cannot be streamed as it is.
void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << (c.path != nullptr ? c.path : "(null)") << '"'; }
class SafePathTest : public ::testing::TestWithParam<PathCase> {};
TEST_P(SafePathTest, RelativePathsWithoutDotComponentsAreSafe) {
  EXPECT_EQ(GetParam().safe, IsSafeRelativePath(GetParam().path)) << Text(GetParam().path);
}
// Whole components are judged, not single characters: a..b is an ordinary name and is accepted,
// while .. and . are refused wherever they stand. Backslashes separate components too, a drive
// letter is refused even without a slash after it, and the empty path is accepted while null is
// not.
INSTANTIATE_TEST_SUITE_P(Paths, SafePathTest,
                         ::testing::Values(PathCase{"", 1}, PathCase{"images", 1}, PathCase{"a/b\\c", 1},
                                           PathCase{"a..b", 1}, PathCase{"..", 0}, PathCase{"a/..", 0},
                                           PathCase{"../a", 0}, PathCase{"a\\..\\b", 0}, PathCase{"./a", 0},
                                           PathCase{"/abs", 0}, PathCase{"\\abs", 0}, PathCase{"c:x", 0},
                                           PathCase{nullptr, 0}));

TEST_F(SetUpTest, UrlDirectoriesTakeTheDefaultWithSlashes) {
  XMLGen_Info* g = Setup("DefaultURLDirectory=c:\\web\\");
  EXPECT_STREQ("c:/web", g->ImageURLDirectory);
  EXPECT_STREQ("c:/web", g->InPlaceImageURLDirectory);
  EXPECT_STREQ("c:/web", g->AttachmentURLDirectory);
  EXPECT_STREQ("c:/web", g->InPlaceAttachmentURLDirectory);
  EXPECT_STREQ("c:/web", g->LinkURLDirectory);

  // Three ways to have no default: *NONE* gives an empty string, an empty value gives null, and
  // only an option left out, here the one for in-place attachments, falls back to /web.
  g = Setup("DefaultURLDirectory=/web/ ImageURLDirectory=/img\\x/ InPlaceImageURLDirectory=*NONE* "
            "AttachmentURLDirectory= LinkURLDirectory=http://host/links/");
  EXPECT_STREQ("/img/x", g->ImageURLDirectory);
  EXPECT_STREQ("", g->InPlaceImageURLDirectory);
  EXPECT_EQ(nullptr, g->AttachmentURLDirectory);
  EXPECT_STREQ("/web", g->InPlaceAttachmentURLDirectory);
  EXPECT_STREQ("http://host/links", g->LinkURLDirectory);

  // The same empty value ends differently for the two: null for in-place images, an empty string
  // for images.
  g = Setup("InPlaceImageURLDirectory= ImageURLDirectory=");
  EXPECT_EQ(nullptr, g->InPlaceImageURLDirectory);
  EXPECT_STREQ("", g->ImageURLDirectory);
  EXPECT_STREQ("notes://", SetupMime(nullptr)->LinkURLDirectory);
}

TEST_F(SetUpTest, AttachmentAndImageDirectories) {
  // Without the option, the engine's temporary folder.
  const std::string saved = EngineTempDirectory;
  // Replaces a global buffer for the length of one set-up; the old content was saved above.
  std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s", "/var/tavlo-temp/");
  XMLGen_Info* g = Setup("AttachmentHandling=DISK");
  // Restored before the check, so a failing expectation cannot leave the changed folder to later
  // tests. The directory still reads as the replaced one afterwards, so the context cannot simply
  // point at the global.
  std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s", saved.c_str());
  EXPECT_STREQ("/var/tavlo-temp", g->AttachmentDirectory);
  g = Setup("AttachmentHandling=DISK AttachmentDirectory=/data/att/ ImageHandling=DISK ImageDirectory=/data/img/");
  EXPECT_STREQ("/data/att", g->AttachmentDirectory);
  EXPECT_STREQ("/data/img", g->ImageDirectory);
  // Without disk handling neither directory is read, even though both are given.
  g = Setup("AttachmentDirectory=/data/att ImageDirectory=/data/img");
  EXPECT_EQ(nullptr, g->AttachmentDirectory);
  EXPECT_EQ(nullptr, g->ImageDirectory);
  // Local symbols are the other reason to read ImageDirectory, with image handling left at its
  // default.
  EXPECT_STREQ("/data/img", Setup("LocalDominoSymbols=Yes ImageDirectory=/data/img")->ImageDirectory);
}

// The icons have three sources: content references in mime mode, fixed file names with
// LocalDominoSymbols, and otherwise only what the options name.
TEST_F(SetUpTest, LinkIconsByOptionFileOrContentReference) {
  XMLGen_Info* g = SetupMime(nullptr);
  EXPECT_STREQ("cid:_a_dblink", g->DBLinkGraphic);
  EXPECT_STREQ("cid:_a_viewlink", g->ViewLinkGraphic);
  EXPECT_STREQ("cid:_a_doclink", g->DoclinkGraphic);
  EXPECT_STREQ("cid:_an_anchorlink", g->AnchorLinkGraphic);
  EXPECT_STREQ("cid:_a_collapse", g->CollapseGraphic);
  EXPECT_STREQ("cid:_a_tabletab", g->TabGraphic);

  // The fixed local names win over an explicit DoclinkGraphic. They cover the four link icons
  // only, so the collapse icon stays null.
  g = Setup("LocalDominoSymbols=Yes DoclinkGraphic=/ignored.gif");
  EXPECT_STREQ("dblink.gif", g->DBLinkGraphic);
  EXPECT_STREQ("viewlink.gif", g->ViewLinkGraphic);
  EXPECT_STREQ("doclink.gif", g->DoclinkGraphic);
  EXPECT_STREQ("textlink.gif", g->AnchorLinkGraphic);
  EXPECT_EQ(nullptr, g->CollapseGraphic);

  // A trailing slash or backslash is dropped from these values as it is from directories, even
  // when the value names a file.
  g = Setup("DoclinkGraphic=/icons/doc.gif/ CollapseGraphic=/c.gif/ BrokenLinkURL=/broken/ ExpandGraphic=e\\");
  EXPECT_STREQ("/icons/doc.gif", g->DoclinkGraphic);
  // An icon that no option names stays null and takes nothing from the doclink's.
  EXPECT_EQ(nullptr, g->DBLinkGraphic);
  EXPECT_STREQ("/c.gif", g->CollapseGraphic);
  EXPECT_STREQ("/broken", g->BrokenLinkURL);
  EXPECT_STREQ("e", g->ExpandGraphic);
}

TEST_F(SetUpTest, TextOptions) {
  // An empty DoclinkText gives null, unlike a missing one, which gives Link. CSSTabSelTextColor
  // and SeeAttachedMsg are given here without the options that the second set-up adds, so both
  // must be ignored.
  XMLGen_Info* g = Setup("DoclinkText= BlankAltString='no picture' OpenDatabaseString=?Open "
                         "CSSTabSelTextColor=red UseCurlyBracesInline=yes BasePathname=/base "
                         "AttachmentGraphic=clip.gif CSSCheckBulletGraphic=check.gif FileNamesFld=Names "
                         "SeeAttachedMsg=See");
  EXPECT_EQ(nullptr, g->DoclinkText);
  EXPECT_STREQ("no picture", g->BlankAltString);
  EXPECT_STREQ("?Open", g->OpenDatabaseString);
  EXPECT_EQ(nullptr, g->CSSTabSelTextColor);
  EXPECT_STREQ("{", g->InlineBraceOpen);
  EXPECT_STREQ("}", g->InlineBraceClose);
  EXPECT_STREQ("/base", g->BasePathname);
  EXPECT_STREQ("clip.gif", g->AttachmentGraphic);
  EXPECT_STREQ("check.gif", g->CSSCheckBulletGraphic);
  EXPECT_STREQ("Names", g->FileNamesFld);
  EXPECT_EQ(nullptr, g->SeeAttachedMsg);

  // With TabbedTablesInCSS and iVornastel switched on, the two values ignored above are now read,
  // while a tab colour that was not given stays null.
  g = Setup("TabbedTablesInCSS=Yes CSSTabSelTextColor=red iVornastel=Yes SeeAttachedMsg=See DoclinkText=Go");
  EXPECT_STREQ("red", g->CSSTabSelTextColor);
  EXPECT_EQ(nullptr, g->CSSTabNoSelTextColor);
  EXPECT_STREQ("See", g->SeeAttachedMsg);
  EXPECT_STREQ("Go", g->DoclinkText);

  // Longer than the field can hold; the expected text is one shorter than kBasePathnameSize, which
  // leaves room for the terminator.
  const std::string longPath = "BasePathname=" + std::string(400, 'p');
  EXPECT_EQ(std::string(kBasePathnameSize - 1, 'p'), std::string(Setup(longPath.c_str())->BasePathname));
}

// Digits are read in groups of eight, and the high word of each pair comes first: 01234567 goes to
// File[1] and 89abcdef to File[0], and the second half of the text fills the note part in the same
// way. Upper and lower case may be mixed.
TEST_F(SetUpTest, UseUNIDNeedsExactly32Digits) {
  testsupport::MessageCapture messages;
  XMLGen_Info* g = Setup("UseUNID=0123456789abcdefFEDCBA9876543210");
  EXPECT_EQ(1u, g->UseUNIDValid);
  EXPECT_EQ(0x01234567u, g->UseUNID.File[1]);
  EXPECT_EQ(0x89ABCDEFu, g->UseUNID.File[0]);
  EXPECT_EQ(0xFEDCBA98u, g->UseUNID.Note.Innards[1]);
  EXPECT_EQ(0x76543210u, g->UseUNID.Note.Innards[0]);
  EXPECT_TRUE(messages.Messages().empty());

  // Only the length decides whether the value is valid. Within a group reading stops at the first
  // character that is not a hex digit, so 12zz5678 gives 0x12.
  g = Setup("UseUNID=12zz5678000000000000000000000001");
  EXPECT_EQ(1u, g->UseUNIDValid);
  EXPECT_EQ(0x12u, g->UseUNID.File[1]);

  // One value has 31 digits, one short of a full identifier, and the other is empty; both must be
  // reported and leave the identifier marked as not valid.
  for (const char* bad : {"UseUNID=0123456789abcdefFEDCBA987654321", "UseUNID="}) {
    messages.Clear();
    g = Setup(bad);
    EXPECT_EQ(0u, g->UseUNIDValid) << bad;
    ASSERT_EQ(1u, messages.Messages().size()) << bad;
    EXPECT_EQ("UseUNID property pair specifies invalid UNID.  Ignored!", messages.Messages()[0]);
  }
}

// The settings and the rows are numbered differently: StaticFont1 feeds row 0 and StaticFont0
// feeds row 1. A generic family is added after the font from the setting.
TEST_F(SetUpTest, DefaultFontRowsComeFromNotesIni) {
  // Only the part before the bar is used, so the list becomes Arial,sans-serif.
  plat::SettingsSet("StaticFont1", "Arial|Helvetica");
  // Longer than what is kept: the list holds 32 of the 40 letters, followed by the generic family.
  plat::SettingsSet("StaticFont0", std::string(40, 'S'));
  // InitialFont numbers count from 1, so InitialFont2 sets row 1, where 31 of its 40 letters
  // remain. SubstituteFont4 replaces the whole family list of row 3, and its quotes keep the blank
  // and the comma inside one value.
  const std::string options =
      "InitialFont3=Courier SubstituteFont4='Noto Sans, sans-serif' InitialFont2=" + std::string(40, 'F');
  XMLGen_Info* g = Setup(options.c_str());
  ASSERT_EQ(0, status);
  EXPECT_STREQ("Default Sans Serif", g->FontFaceNames[0]);
  EXPECT_STREQ("Arial,sans-serif", g->FontFamilyLists[0]);
  EXPECT_EQ(std::string(32, 'S') + ",serif", std::string(g->FontFamilyLists[1]));
  EXPECT_EQ(std::string(31, 'F'), std::string(g->FontFaceNames[1]));
  EXPECT_STREQ("Courier", g->FontFaceNames[2]);
  EXPECT_STREQ("monospace", g->FontFamilyLists[2]);
  EXPECT_STREQ("Default MultiLingual", g->FontFaceNames[3]);
  EXPECT_STREQ("Noto Sans, sans-serif", g->FontFamilyLists[3]);
  EXPECT_STREQ("Default User Interface", g->FontFaceNames[4]);
  EXPECT_STREQ("sans-serif", g->FontFamilyLists[4]);
}

// The flag tells a given font from none at all, and the mask then shows which of its parts were
// named; a colour word has to mark the colour as given.
TEST_F(SetUpTest, AutoTableHeaderFont) {
  EXPECT_EQ(0u, Setup(nullptr)->AutoTHFontSet);
  XMLGen_Info* g = Setup("AutoTHFont='BLUE +BOLD'");
  EXPECT_EQ(1u, g->AutoTHFontSet);
  EXPECT_NE(0u, g->AutoTHFontMask.ColorGiven);
}

// Plain text still reads the line length and the character set, but leaves the content flags at
// zero. LinkURLDirectory stays null here, where HTML would set it to a slash.
TEST_F(SetUpTest, PlainTextModeReadsNoMarkupOptions) {
  XMLGen_Info* g = SetupMode("SuppressImages=Yes DoclinkText=x MaxLineLength=40 CharsetNum=171", "Plain Text");
  ASSERT_EQ(0, status);
  EXPECT_EQ(0u, g->ContentFlags);
  EXPECT_EQ(nullptr, g->DoclinkText);
  EXPECT_EQ(nullptr, g->LinkURLDirectory);
  EXPECT_EQ(40, g->MaxLineLength);
  EXPECT_EQ(171, g->CharsetNum);
}

TEST_F(SetUpTest, ResourceImagesFromAnotherDatabase) {
  // Must live until the end of the test, since the second set-up opens this database by its path.
  testsupport::NotesDb db("images/pics.nsf");
  // A number that is easy to recognise, to show that the item's own handle is passed on.
  item->Database = 77;
  XMLGen_Info* g = Setup("ImageHandling=RESOURCE");
  EXPECT_EQ(0, errorNumber);
  EXPECT_EQ(77u, g->ImageDatabase);
  // The handle is borrowed from the item, so the context must not count itself as its owner and
  // close it.
  EXPECT_EQ(0u, g->OwnsImageDatabase);

  // A path of its own makes the set-up open that database, and the flag for using the item's
  // database has to go out.
  g = Setup("ImageHandling=RESOURCE ImageFilePath=images/pics.nsf");
  ASSERT_EQ(0, status);
  EXPECT_EQ(0, errorNumber);
  EXPECT_EQ(0u, g->OutputFlags & OutputFlags::ImageDatabaseIsItemDatabase);
  // Kept aside because the context cannot be asked for it after the release below.
  const plat::DbHandle opened = g->ImageDatabase;
  ASSERT_NE(0u, opened);
  EXPECT_TRUE(plat::DbIsOpen(opened));
  ReleaseContext();
  // A handle that the context opened itself is closed along with it, in contrast to the borrowed
  // one above.
  EXPECT_FALSE(plat::DbIsOpen(opened));

  // A database that cannot be opened does not stop the set-up: the status stays 0, the error comes
  // back through errorNumber, and the remaining options are still read, as DoclinkText shows.
  g = Setup("ImageHandling=RESOURCE ImageFilePath=images/missing.nsf DoclinkText=Still");
  EXPECT_EQ(0, status);
  EXPECT_EQ(kErrorFormulaOrOpen, errorNumber);
  EXPECT_EQ(0u, g->ImageDatabase);
  EXPECT_STREQ("Still", g->DoclinkText);
}

// Uses options from several groups, so that many separately stored texts have to be given back.
TEST_F(SetUpTest, ReleaseFreesEveryPoolBlockTheSetUpTook) {
  Setup("DefaultURLDirectory=/web/ DoclinkText=x AttachmentGraphic=a CollapseGraphic=c OpenElementString=o");
  ASSERT_EQ(0, status);
  // Leaves an open entry on a tag stack, so the release also has to clear what was added after the
  // set-up.
  ASSERT_EQ(0, PushCloseTag(ctx.get(), 0, "</p>"));
  ReleaseContext();
  // Freed blocks stay in the session's list and are only marked, so the walk can find one that was
  // forgotten and name the file that took it.
  for (PoolBlock* b = session->State->PoolList; b != nullptr; b = b->Next) EXPECT_TRUE(b->IsFree()) << b->File;
}

}  // namespace

// The steps of the node walk, shared by the import's own files (not a front door: other folders go
// through htmlimport/htmlimport.h). The walker (walker.cpp) dispatches each element to an open step
// and, for start tags, a close step; every step writes into the pending list and keeps the status of
// its last record-producing call in import->LastStatus, which the walk never stops on. What a step
// consumed beyond that it says through the context's flags (SkipChildren, HotspotOpen, LinkTextTaken,
// SkipNextImage) and through its WalkStep.
//
// Every step receives the depth of the sibling chain its node stands in (1 for the root's chain);
// hand-offs that take a depth are given depth + 1. A step may free its node's children or later
// siblings (the walker reads the next sibling after the open step), never the node itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "htmlimport/htmlimport.h"
#include "htmlimport/stylesheet.h"

// What the walker does after a step.
enum class WalkStep : int32_t {
  Continue = 0,  // walk the children (unless SkipChildren is set), then the close step
  SkipNode = 1,  // go on with the next sibling: no children, no close step
  EndChain = 2,  // the rest of this sibling chain is not walked: back to the parent's close step
};

// What the walker keeps for one open element between its open and its close step.
struct WalkFrame {
  uint8_t SavedFont[4];     // the FONTID in force before a heading changed it
  uint16_t SavedHeadingSize;
  uint16_t SavedListLevel;
  uint32_t StepFlags;       // a step's own marks for its close step
  // A positioned div's layer: its children are written before the layer's end record; the close puts
  // the walk back after that end (at the list's end when the walk was writing there).
  CDRecordNode* LayerEnd;
  bool LayerResumeAtEnd;
  uint16_t SavedReference;  // the definition in force before a heading wrote its own
};

// ---- Text and fonts (text.cpp, fonts.cpp) -------------------------------------------------------------

// Writes a text node: attachment markers, font, colour, highlight, the text runs. 0 when nothing failed.
// The text is written in LMBCS whatever the lexer holds, in as many runs as it needs (none is cut).
RTStatus EmitHTMLTextNode(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node);
// The words a browser draws in place of a picture it cannot show (its alternate text, in LMBCS, blanks
// folded), written as text of the element around the picture in that text's look.
RTStatus EmitPictureWords(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* picture,
                          std::string_view text);
WalkStep OpenFont(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth);
void CloseFont(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node);
// The font side of a heading: saves the font in force into the frame, sets HeadingSize and applies
// the heading's font ("+Bold 24pt" for h1 ...). The close restores the saved size and weight and
// clears HeadingSize. The open marks the frame's StepFlags with kHeadingFontApplied.
void OpenHeadingFont(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, WalkFrame& frame);
// The size a browser gives a heading that its style does not size, in points, from the size of the
// text around it; 0 for an element that is no heading. A page that sizes nothing shows its text at
// kBrowserTextPoints (16 pixels).
constexpr uint8_t kBrowserTextPoints = 12;
uint8_t HeadingDefaultPoints(const HTMLNode_Info* heading, uint8_t surrounding);
void CloseHeadingFont(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, WalkFrame& frame);
// The heading's margins as a browser gives them, for its paragraph's HTML-attributes record:
// space="TOP BOTTOM" in pixels, the top no less than the margin the block before leaves (blockspace.cpp).
// Empty for an element that is no heading.
std::string HeadingSpaceText(HTMLImport_Info* import, HTMLNode_Info* heading);
// The margin, in pixels, that meets the block's top from the blocks before it and around it (the
// bottom margin of the block before it, collapsed with those that pass in), as a browser collapses
// it with the block's own; none at the top of the page or a cell in quirks mode.
double MarginMeetingTopPixels(HTMLImport_Info* import, HTMLNode_Info* block);
// The same for the paragraph of a list item (the margins that collapse through the item's top and
// bottom from its first and last blocks, and the one the block before the list leaves), for the
// paragraph of the item that a block with margins begins after other content of the item (its top,
// with the margin of what stands before it), and for the one that goes on after such a block (the
// block's bottom margin as its top; a list's, for the text after an outermost list). Empty where
// there is no margin to keep.
std::string ItemSpaceText(HTMLImport_Info* import, HTMLNode_Info* item);
std::string ItemBlockSpaceText(HTMLImport_Info* import, HTMLNode_Info* block);
std::string AfterItemBlockSpaceText(HTMLImport_Info* import, HTMLNode_Info* block);
// The top margin of a paragraph that stands in a table cell after other content of the cell (its
// own, collapsed with the one the block before leaves), for its paragraph's HTML-attributes record: a
// paragraph definition in a cell says no spacing, so a browser's margins between the cell's blocks
// go there. At the cell's top in a page without a document type (quirks mode) only the margin the
// sender's style gives (a browser drops its own there; and below it, at the cell's bottom, the same);
// in a page in standards mode its top there, and at the cell's bottom its bottom margin too.
std::string CellParagraphSpaceText(HTMLImport_Info* import, HTMLNode_Info* paragraph);
// The margins of a div's paragraph whose first block writes no paragraph of its own (a bare p, a
// div in it): that block's top margin, which passes in through the div's top and collapses with the
// one the block before leaves, stands above the div's first line. Empty where no block inside gives
// one, and at the page's or a cell's top (a browser drops them there in a page without a document
// type). A div whose style gives it a margin above or below says its margins always: the one that
// collapses through its top above its first line (at the page's or a cell's top in quirks mode the
// sender's own alone), and, where the div's paragraph holds all it shows (holdsAll), the one that
// collapses through its bottom below it.
std::string DivParagraphSpaceText(HTMLImport_Info* import, HTMLNode_Info* div, bool holdsAll);
// The margins of the paragraph of a div without margins of its own, whose definition goes on with
// the spacing before and after of the one before it (a paragraph's, an outer div's): the margin the
// block before leaves above, none below, where the spacing does not say so. Empty where it does.
std::string PlainDivSpaceText(HTMLImport_Info* import, HTMLNode_Info* div, uint16_t before, uint16_t after);
// Whether the sender's style gives the block a margin above or below (margin-top, margin-bottom).
bool GivesOwnMargin(HTMLImport_Info* import, HTMLNode_Info* block);
// Whether all the block shows goes in one paragraph: it holds no block, but for a bare p or div first
// in it that goes on in its paragraph and holds all the rest the same way.
bool HoldsOneParagraph(HTMLImport_Info* import, HTMLNode_Info* block);
// The top margin of the text after a div, whose paragraph says no spacing: the div's own bottom
// margin and that of its last block, which passes out through the div's bottom. Empty where neither
// gives one.
std::string AfterDivSpaceText(HTMLImport_Info* import, HTMLNode_Info* div);
// The margins of a block's paragraph right after a div whose own bottom margin its last paragraph
// does not say (it holds blocks): the margin that collapses through the block's top, the div's
// among them, above; below, where the paragraph holds all the block shows, the block's bottom
// margin. Empty after anything else.
std::string BlockAfterDivSpaceText(HTMLImport_Info* import, HTMLNode_Info* block);
// The margins a browser keeps for a block at the top of the page or of a cell (above it) and at a
// cell's bottom (below it), where a definition's spacing does not say them (the HTML writer gives
// the page's first paragraph none above it): in a page in standards mode all of them; in quirks
// mode, where a browser drops its own margins of blocks at those edges, a p's or a div's margin at
// the top that the sender's style gives (with the one below its last line). Empty elsewhere.
std::string EdgeBlockSpaceText(HTMLImport_Info* import, HTMLNode_Info* block);
// The top margin of the paragraph that holds a table right after a block (a p, a div, a heading, a
// list, a quote): the bottom margin that collapses through the block's bottom, which no paragraph
// of the block writes below its last line. Empty after anything else, and where the block has none.
std::string TableSpaceText(HTMLImport_Info* import, HTMLNode_Info* table);
// The room inside the border a paragraph's border record draws (the nearest block around it that
// draws one), in whole pixels, for the record's inner widths: above the block's first line the
// block's padding and the top margin of its first block, which passes out through no border or
// padding; below its last line (where the paragraph holds it) its padding and the last block's
// bottom margin. Space: where that margin stands inside, the margins of the paragraph outside the
// border (the definition's spacing is the first block's), for its HTML-attributes record.
struct BorderInnerSpace {
  uint16_t Top = 0;
  uint16_t Bottom = 0;
  std::string Space;
};
BorderInnerSpace BorderPaddingOf(HTMLImport_Info* import, HTMLNode_Info* node);
// The margins of the paragraph of a div that draws no border but has padding above or below: the
// margin that meets its top, its padding and the top margin of its first block (which passes out
// through no padding) above its first line; where its paragraph holds all it shows its last block's
// bottom margin, its padding and its own bottom margin below. Empty for any other block.
std::string PaddedDivSpaceText(HTMLImport_Info* import, HTMLNode_Info* div);
// The top margin of the text after such a div with padding below: all that stands below its last line.
std::string AfterPaddedDivSpaceText(HTMLImport_Info* import, HTMLNode_Info* div);
// The margins of a block's paragraph right after such a div: the div's bottom margin collapsed with
// the block's top one below the div's padding and its last block's margin; below, where the paragraph
// holds all the block shows, the block's bottom margin.
std::string BlockAfterPaddedDivSpaceText(HTMLImport_Info* import, HTMLNode_Info* block);
// The margins of a p's or a quote's paragraph between the page's blocks (outside table cells and
// list items), where the definition's spacing (before, after) does not draw them as a browser does:
// the margin that collapses into its top with the one the block before leaves (a negative margin
// taken off, never below 0), and its own bottom margin where its paragraph holds all it shows. Said
// for a block whose style gives it a margin, and for one whose top meets a larger margin than its
// definition draws (a p's or a quote's before it) or a smaller one. Empty where the spacing says it.
std::string PageBlockSpaceText(HTMLImport_Info* import, HTMLNode_Info* block, uint16_t before, uint16_t after);
// The top margin of the text right after a quote, which goes on in a copy of the quote's last
// definition: the bottom margin that collapses out through the quote's bottom. Empty where no text
// follows the quote.
std::string AfterQuoteSpaceText(HTMLImport_Info* import, HTMLNode_Info* quote);
constexpr uint32_t kHeadingFontApplied = 0x80000000u;
constexpr uint32_t kHeadingOwnDefinition = 0x40000000u;  // the heading's paragraph has its own definition
// The FONTID the walk writes text in (the item's text template behind its 4-byte header; a scratch
// template when the walk has no item), and that template.
uint8_t* ImportCurrentFont(AlterContext_Info* walk);
uint8_t* ImportTextTemplate(AlterContext_Info* walk);
// The face id a font element's "face" value names: the fixed faces, the import's FaceNames, else
// the item's DefineFont (remembered while FaceNames has room). keep when no face can be had.
uint8_t FontElementFaceID(AlterContext_Info* walk, HTMLImport_Info* import, const char* value, uint8_t keep);
// The face id of a CSS family name: the item's face table, else DefineFont; keep when none.
uint8_t FamilyFaceID(AlterContext_Info* walk, HTMLImport_Info* import, std::string_view family, uint8_t keep);
// The name FamilyFaceID looks the family up by (LMBCS, blanks trimmed, cut to a face name's room),
// and the face id of such a name: a family asked about again and again is made a name once.
std::string FamilyFaceName(const HTMLImport_Info* import, std::string_view family);
uint8_t FaceNameFaceID(AlterContext_Info* walk, std::string_view name, uint8_t keep);
// The point size a font element's "size" value gives ("3", "+1", "-2"); current for an empty value.
uint8_t FontElementSize(const HTMLImport_Info* import, const char* value, uint8_t current);
// The HTML size 1 to 7 whose points FontElementSize gives for the value; 0 for an empty value or the
// default's.
int FontElementIndex(const HTMLImport_Info* import, const char* value, uint8_t current);

// ---- Paragraphs and blocks (paragraphs.cpp) -----------------------------------------------------------

// A paragraph record, a reference to the current definition, an empty run; ParagraphBytes = 0.
void WriteParagraphBreak(AlterContext_Info* walk, HTMLImport_Info* import);
// Whether the paragraph being written holds nothing a reader sees yet (only definitions, references
// and empty runs, nor its own border and attributes, since its paragraph record, its cell's start or
// the list's start).
bool ParagraphHoldsNothing(HTMLImport_Info* import);
// The paragraph-change set before a parse of a property string.
void ResetChangeSet(AlterContext_Info* walk, HTMLImport_Info* import);
// A copy of the current definition under the next free id into out (kWalkPABImageSize bytes);
// returns its length. With a property string (even empty) the copy is changed by it and adjusted for
// tables; with none it stays an unchanged copy. The walk's highest id becomes the new one. clearFlags:
// the Flags word is ANDed with 0xF801. Neither writes the copy nor makes it current.
uint16_t MakeNewDefinition(AlterContext_Info* walk, HTMLImport_Info* import, const char* properties, uint8_t* out,
                           bool clearFlags);
// The walk's current definition (a default one, PAB id 1, when the walk has not read one yet), the
// id every paragraph reference written now carries, and setting that id.
uint8_t* ImportCurrentDefinition(AlterContext_Info* walk);
uint16_t ImportCurrentReference(AlterContext_Info* walk);
void SetImportReference(AlterContext_Info* walk, uint16_t id);
// Writes the definition (length 70 to 90) and makes it the walk's current one.
void WriteDefinitionAsCurrent(AlterContext_Info* walk, HTMLImport_Info* import, const uint8_t* definition,
                              uint16_t length);
// The next free paragraph-definition id (the item's ids are read once per conversion); it becomes
// the walk's highest.
uint16_t NextImportPABID(AlterContext_Info* walk, HTMLImport_Info* import);
// SelectCurrentPABDefinition (backward over the item's records) for the id, into the walk's selected
// definition; each id is looked for once per conversion. Its status.
RTStatus SelectImportDefinition(AlterContext_Info* walk, HTMLImport_Info* import, uint16_t id);
// "margin-left" or "padding-left" of the node and the blocks around it, worked out once per node:
// with All every value up to the root (SumAncestorSpacing without the stop at cells), with Nearest
// every value up to the node's table cell, the cell's own included (how far a browser indents it in
// its cell).
double BlockSpacing(HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property, SpacingDepth depth);
// How far the blocks from the node up to its table cell stand their text in, in inches: their left
// margins, paddings and borders, and a browser's 40 pixels for each quote that gives no margin.
double BlockIndentInches(HTMLImport_Info* import, HTMLNode_Info* node);
// A browser's 40 pixels for each quote from the node up to its table cell that gives no margin.
double QuoteIndentInches(HTMLImport_Info* import, HTMLNode_Info* node);
// The value a block takes from the node and the blocks around it for text-indent, margin-right,
// text-align (a block's align attribute and a center element too), direction (the dir attribute, through
// every element) or line-height, cached the same way; null when the climb finds nothing. The text is
// borrowed: read it, do not keep it.
const char* ClimbedStyle(HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property);
// The right-to-left and paragraph steps of a block's open (div, p, blockquote, center); sectionTitle:
// a collapsed-section title was found, so the block continues the paragraph it is in.
void OpenBlockDirection(HTMLImport_Info* import, HTMLNode_Info* node);
void OpenBlockParagraph(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, bool sectionTitle);
// A div's content was placed inside the collapsible section it opened (end: the section's last
// record); at the div's close what follows goes after the section again, not into it.
void EnterSection(HTMLImport_Info* import, const HTMLNode_Info* div, CDRecordNode* end, bool wasAppending);
void LeaveSection(HTMLImport_Info* import, const HTMLNode_Info* div);
// Inside a table, the extended left-margin words of 1,440 or more lose 1,440.
void AdjustDefinitionForTable(HTMLImport_Info* import, uint8_t* definition, uint16_t length);
// The paragraph property string of a block element, into out (capacity bytes with the NUL).
// A style element holds CSS when its attribute written last is type="text/css" (the parser gives one
// that names no type that attribute).
bool IsCSSStyle(const HTMLNode_Info* node);
// drawnLeft: the inches of left border and padding that the paragraph's own border record draws
// inside its margin.
void BuildParagraphProperties(HTMLImport_Info* import, HTMLNode_Info* node, char* out, size_t capacity,
                              double drawnLeft = 0);
WalkStep OpenBreak(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth);
WalkStep OpenRule(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth);
WalkStep OpenPre(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth);
void ClosePre(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node);
WalkStep OpenHeading(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth,
                     WalkFrame& frame);
void CloseHeading(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, WalkFrame& frame);
void CloseDiv(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node);
void CloseParagraph(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node);
// The close of a blockquote that is no quoted mail: the indentation it added is taken back.
void CloseIndentedBlockquote(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node);

// ---- Body, quoted mail and sections (body.cpp, sections.cpp) --------------------------------------------

WalkStep OpenBody(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth);
// div, p, blockquote, center.
WalkStep OpenBlock(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth,
                   WalkFrame& frame);
// A quoted-mail blockquote answers EndChain.
WalkStep CloseBlockquote(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, WalkFrame& frame);
// 1 when the node is an exported collapsed section; the three title parts (64, 100 and 64 bytes) when
// all three buffers are given.
int IsCollapsedSectionMarkup(HTMLImport_Info* import, HTMLNode_Info* node, char* title1, char* title2, char* title3);

// ---- Lists (lists.cpp) ----------------------------------------------------------------------------------

WalkStep OpenList(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth,
                  WalkFrame& frame);
WalkStep OpenListItem(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth);
void CloseList(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, WalkFrame& frame);
// A block (p, div, blockquote, center, a heading, pre) inside a list item holds more of the item: its
// text goes on in the item's paragraph, on a line of its own, rather than in a paragraph of its own
// that would leave the list. The open step writes the line break when the item already holds
// something; the close step writes one when text follows the block in the item. Each answers true
// when the node is such a block, and the caller's own paragraph steps are then not taken.
bool OpenItemBlock(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node);
// In a list, an empty div that the parser kept for its border stands where it is, as a rule does: the
// line its border draws is a rule there, and one that draws no line is nothing (not the line of a
// block in the item). True when the node is such a div, which the caller then skips.
bool OpenEmptyBorderedDivInList(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node);
// Whether the node is an empty div that the parser kept only for its class, and whose border (by the
// rules read so far) draws no side: it shows nothing, as an empty div the parser takes out.
bool UndrawnEmptyClassDiv(HTMLImport_Info* import, HTMLNode_Info* node);
bool CloseItemBlock(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node);
// An outermost table that stands in a list item stays in the item: the paragraph that holds it refers
// to the item's definition (ItemTableReference; otherwise for a table outside list items); the
// paragraph after it continues the item without a mark when something follows the table in the item,
// and is not written when nothing does, since an empty one on the item's definition would read as
// one more, empty, item (WriteParagraphAfterItemTable; false, and nothing written, for a table outside
// list items); at its end the walk refers to the item's definition again (EndTableInItem, with the
// reference in force when the table opened; false for a table outside list items).
uint16_t ItemTableReference(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* table,
                            uint16_t otherwise);
bool WriteParagraphAfterItemTable(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* table);
bool EndTableInItem(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* table, uint16_t itemReference);

// ---- Border sets (borders.cpp) --------------------------------------------------------------------------

// Blank-separated border entries of the element into out (cleared first; capacity with the NUL);
// suppressZero leaves out entries whose width begins with '0'.
void CalcBorderSetFromHTML(HTMLImport_Info* import, HTMLNode_Info* node, char* out, size_t capacity,
                           int suppressZero);
// The whole pixels a browser draws a border width of a length with a unit in (1 for one above 0 but
// below a pixel); -1 for a bare number, a keyword, a share or a width of 0 or less, which are read
// as they stand.
int32_t DrawnBorderPixels(const HTMLImport_Info* import, const char* value);
// Appends the cell's border keys to text (capacity with the NUL); 1 when it then holds both
// "CellBorderColor=" and "CellBorderStyle=".
int BuildCellBorderProperties(HTMLImport_Info* import, HTMLNode_Info* node, char* text, size_t capacity);

// ---- Layers (layers.cpp) --------------------------------------------------------------------------------

int IsPositionedDiv(HTMLImport_Info* import, HTMLNode_Info* node);
RTStatus ImportPositionedDiv(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node);
// Appends "name=<q>value<q> " for each listed CSS property the node has (names: null-terminated list).
void AppendLayerStyleProperties(const HTMLImport_Info* import, HTMLNode_Info* node, const char* const* names,
                                char* out, size_t capacity);
// The quote that can wrap value: '\'', else '"', else '|'; 0 when the value holds all three (the
// value is then dropped). Every outside value placed in a property string goes through it.
char ChoosePropertyQuote(const char* value);

// ---- Tables (tables.cpp, tableanalysis.cpp, tableemit.cpp) ---------------------------------------------

WalkStep OpenTable(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth);
void CloseTable(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node);
WalkStep OpenTableRow(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth);
WalkStep OpenTableCell(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth);
// A caption the table's open step already wrote ahead of the table is not walked again.
WalkStep OpenTableCaption(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth);

// ---- Links, attachments and images (anchors.cpp, attachlinks.cpp, images.cpp, imagenotes.cpp) -------------

RTStatus ImportAnchor(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node);
// An element whose id an in-page link of the page names ("#top") is that link's target, as a named
// anchor of the name is: a named anchor of the id is written where the element begins. 0 also when
// there is nothing to write.
RTStatus ImportIdTarget(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node);
// The link's share of the attachments: an href into an attachment of the current note (noteUnid: its
// universal id as 32 digits), or into a note found through the image view, becomes a file hotspot of
// the current note, left open for the walker to end. true when the href had one of the two forms
// (*status: the outcome); false leaves the element to the URL hotspot.
bool ImportAttachmentLink(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, std::string_view href,
                          std::string_view noteUnid, RTStatus* status);
// The built-in 13 x 11 attachment icon (a GIF).
extern const uint8_t kAttachmentIconGif[139];
RTStatus ImportImage(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node);

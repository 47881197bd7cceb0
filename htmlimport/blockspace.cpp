// The vertical space a browser puts between blocks, where a paragraph definition cannot say it: a
// definition holds single, 1.5 or double spacing above and below, a browser gives a heading margins
// of its own size (h1 .67em of 32 pixels, h6 2.33em of 10.7), takes a block's own margin-top and
// margin-bottom, and collapses the margins that touch into the larger one. What the definition
// cannot hold is kept as space="TOP BOTTOM" (pixels, to a tenth) in the HTML-attributes record right
// after the paragraph's reference, which the HTML writer gives the paragraph's block as its margins;
// other readers of the record go by the definition's spacing.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "htmlimport/computedstyle.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "platform/nocase.h"
#include "store/pabdef.h"

namespace {

constexpr double kBrowserTextPixels = 16;
// The most a kept margin says: past it a page's margin is held there (the writer reads four digits).
constexpr double kMaxSpacePixels = 9999;
// How far the search for the block before goes: out of this many blocks that begin with the node,
// and into this many that end with the block before.
constexpr int kMaxCollapseDepth = 8;
// A browser's margins of h1 .. h6, in ems of the heading's own size (its sizes of them are the
// computed style's).
constexpr double kHeadingMarginEm[6] = {0.67, 0.83, 1.0, 1.33, 1.67, 2.33};

bool IsElement(const HTMLNode_Info* node) {
  return node != nullptr && (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag) &&
         node->elementName != nullptr;
}

// 1 to 6 for h1 .. h6, else 0.
int HeadingLevel(const HTMLNode_Info* node) {
  if (!IsElement(node)) return 0;
  const char* name = node->elementName;
  if ((name[0] != 'h' && name[0] != 'H') || name[1] < '1' || name[1] > '6' || name[2] != '\0') return 0;
  return name[1] - '0';
}

// The element's own value of the property (its computed style's), null when nothing gives it.
const char* Own(HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property) {
  return ComputedText(import, node, property);
}

// The property's length, read once.
CSSLength OwnLength(HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property) {
  return ComputedLength(import, node, property);
}

std::string_view Trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == ';')) v.remove_suffix(1);
  return v;
}

// The pixels of the text of the node: its own font-size, counted from the size of the element above it
// (a heading's a browser's size of it), as its computed style holds it.
double TextPixels(HTMLImport_Info* import, HTMLNode_Info* node) {
  while (node != nullptr && !IsElement(node)) node = node->parent;
  return node != nullptr ? ComputedTextPixels(import, node) : kBrowserTextPixels;
}

bool Skipped(const HTMLImport_Info* import, const HTMLNode_Info* node) {
  return IsBlankText(import, node) || node->nodeType == kHTMLComment ||
         (IsElement(node) && (ElementNameIs(node, "style") || ElementNameIs(node, "script")));
}

HTMLNode_Info* PreviousShown(const HTMLImport_Info* import, HTMLNode_Info* node) {
  HTMLNode_Info* before = node->prevSibling;
  while (before != nullptr && Skipped(import, before)) before = before->prevSibling;
  return before;
}

HTMLNode_Info* LastShown(const HTMLImport_Info* import, HTMLNode_Info* node) {
  HTMLNode_Info* last = node->lastChild;
  while (last != nullptr && Skipped(import, last)) last = last->prevSibling;
  return last;
}

// Whether the block draws a border at one end: a width, from the side's own declaration or a
// shorthand, that is no "none" or "hidden" (as "border:none" says it), in a style that draws one.
bool DrawsBorder(HTMLImport_Info* import, HTMLNode_Info* block, CSSProperty width, CSSProperty style) {
  const char* value = Own(import, block, width);
  if (value == nullptr) return false;
  const std::string_view given = Trim(value);
  if (plat::EqualNoCase(given, "none") || plat::EqualNoCase(given, "hidden")) return false;
  if (const char* drawn = Own(import, block, style); drawn != nullptr) {
    const std::string_view kind = Trim(drawn);
    if (plat::EqualNoCase(kind, "none") || plat::EqualNoCase(kind, "hidden")) return false;
  }
  return CSSLengthPixels(OwnLength(import, block, width), kBrowserTextPixels, 1) > 0;
}

// div, blockquote, center, ul, ol, li, dl, dd, form, section, article, header, footer, main: asked
// of every block twice or more, by the name's first letter.
bool IsPlainBlock(const HTMLNode_Info* block) {
  if (block == nullptr || block->elementName == nullptr) return false;
  switch (plat::FoldAscii(block->elementName[0])) {
    case 'a': return ElementNameIs(block, "article");
    case 'b': return ElementNameIs(block, "blockquote");
    case 'c': return ElementNameIs(block, "center");
    case 'd': return ElementNameIs(block, "div") || ElementNameIs(block, "dl") || ElementNameIs(block, "dd");
    case 'f': return ElementNameIs(block, "form") || ElementNameIs(block, "footer");
    case 'h': return ElementNameIs(block, "header");
    case 'l': return ElementNameIs(block, "li");
    case 'm': return ElementNameIs(block, "main");
    case 'o': return ElementNameIs(block, "ol");
    case 's': return ElementNameIs(block, "section");
    case 'u': return ElementNameIs(block, "ul");
    default: return false;
  }
}

// A block a margin passes through: a plain block whose own bottom has no padding and no border.
bool MarginPassesOut(HTMLImport_Info* import, HTMLNode_Info* block) {
  if (!IsPlainBlock(block)) return false;
  if (Own(import, block, CSSProperty::PaddingBottom) != nullptr &&
      CSSLengthPixels(OwnLength(import, block, CSSProperty::PaddingBottom), kBrowserTextPixels, 1) > 0)
    return false;
  return !DrawsBorder(import, block, CSSProperty::BorderBottomWidth, CSSProperty::BorderBottomStyle);
}

// The margin a browser's own style sheet gives a block of the kind at either end, in ems of the
// block's text (its size is looked up only for a kind that has one).
double KindMargin(HTMLImport_Info* import, HTMLNode_Info* block) {
  if (const int level = HeadingLevel(block); level != 0) return kHeadingMarginEm[level - 1] * TextPixels(import, block);
  for (const std::string_view name : {"p", "blockquote", "dl", "pre", "figure"})
    if (ElementNameIs(block, name)) return TextPixels(import, block);
  // A list inside a list item has no margins of its own.
  if (ElementNameIs(block, "ul") || ElementNameIs(block, "ol")) {
    for (const HTMLNode_Info* up = block->parent; up != nullptr; up = up->parent)
      if (ElementNameIs(up, "li") || ElementNameIs(up, "ul") || ElementNameIs(up, "ol")) return 0;
    return TextPixels(import, block);
  }
  return ElementNameIs(block, "hr") ? TextPixels(import, block) / 2 : 0;
}

// The pixels of a length of the block's own style: ems and exs count from its text, whose size is
// looked up only for them.
double OwnLengthPixels(HTMLImport_Info* import, HTMLNode_Info* block, CSSProperty property) {
  const CSSLength length = OwnLength(import, block, property);
  const bool ems = length.Unit == CSSUnit::Ems || length.Unit == CSSUnit::Exs;
  return CSSLengthPixels(length, ems ? TextPixels(import, block) : kBrowserTextPixels, 0);
}

// The margin a browser gives the block at one end (margin-top or margin-bottom), before collapsing:
// its own, else that of its kind.
double OwnMargin(HTMLImport_Info* import, HTMLNode_Info* block, CSSProperty property) {
  if (Own(import, block, property) != nullptr) return std::max(0.0, OwnLengthPixels(import, block, property));
  return KindMargin(import, block);
}

// The margin below the block as the blocks after it meet it: its own and those of its last blocks,
// which collapse through its bottom.
double BottomMargin(HTMLImport_Info* import, HTMLNode_Info* block) {
  double margin = 0;
  for (int depth = 0; IsElement(block) && depth < kMaxCollapseDepth; ++depth) {
    margin = std::max(margin, OwnMargin(import, block, CSSProperty::MarginBottom));
    if (!MarginPassesOut(import, block)) break;
    block = LastShown(import, block);
  }
  return margin;
}

bool MarginPassesIn(HTMLImport_Info* import, HTMLNode_Info* block) {
  if (!MarginPassesOut(import, block) && !ElementNameIs(block, "li")) return false;
  if (Own(import, block, CSSProperty::PaddingTop) != nullptr &&
      CSSLengthPixels(OwnLength(import, block, CSSProperty::PaddingTop), kBrowserTextPixels, 1) > 0)
    return false;
  return !DrawsBorder(import, block, CSSProperty::BorderTopWidth, CSSProperty::BorderTopStyle);
}

HTMLNode_Info* FirstShown(const HTMLImport_Info* import, HTMLNode_Info* node) {
  HTMLNode_Info* first = node->firstChild;
  while (first != nullptr && Skipped(import, first)) first = first->nextSibling;
  return first;
}

// The margin above the block as the blocks before it meet it: its own and those of its first
// blocks, which collapse through its top.
double TopMargin(HTMLImport_Info* import, HTMLNode_Info* block) {
  double margin = 0;
  for (int depth = 0; IsElement(block) && depth < kMaxCollapseDepth; ++depth) {
    margin = std::max(margin, OwnMargin(import, block, CSSProperty::MarginTop));
    if (!MarginPassesIn(import, block)) break;
    block = FirstShown(import, block);
  }
  return margin;
}

// The margin that meets the node's top from above: the bottom margin of the node's previous block,
// or, where the node begins its block, the top margins of the blocks it begins and the bottom margin
// of the block before the outermost of them.
double MarginAbove(HTMLImport_Info* import, HTMLNode_Info* node) {
  double margin = 0;
  for (int depth = 0; node != nullptr && depth < kMaxCollapseDepth; ++depth) {
    if (HTMLNode_Info* before = PreviousShown(import, node); before != nullptr)
      return std::max(margin, BottomMargin(import, before));
    HTMLNode_Info* parent = node->parent;
    // What begins the page or a cell meets its edge, where the writer's first block decides (and a
    // browser drops its own margins of blocks there in a page without a document type). A page in
    // standards mode keeps them there: what collapsed into the node's top stands.
    if (!IsElement(parent) || ElementNameIs(parent, "body") || ElementNameIs(parent, "td") ||
        ElementNameIs(parent, "th") || ElementNameIs(parent, "caption"))
      return import->StandardsPage != 0 ? margin : 0;
    // A margin passes into a block from above only where the block's top has no padding or border;
    // a list item's own blocks count from the item.
    if (ElementNameIs(parent, "li") || !MarginPassesIn(import, parent)) return margin;
    margin = std::max(margin, OwnMargin(import, parent, CSSProperty::MarginTop));
    node = parent;
  }
  return margin;
}

std::string SpaceText(double top, double bottom);

bool IsCellElement(const HTMLNode_Info* node) { return ElementNameIs(node, "td") || ElementNameIs(node, "th"); }

// Whether the block's top meets the top of the page or of a table cell: nothing is shown before it
// there, and its margin passes in through every block between. A browser drops its own margins of
// blocks at that edge in a page without a document type (quirks mode), and keeps them at a cell's
// bottom; a margin the sender's style gives stays. In standards mode it keeps them all.
bool AtContainerTop(HTMLImport_Info* import, HTMLNode_Info* node) {
  for (int depth = 0; node != nullptr && depth < kMaxCollapseDepth; ++depth) {
    if (PreviousShown(import, node) != nullptr) return false;
    HTMLNode_Info* parent = node->parent;
    if (!IsElement(parent) || ElementNameIs(parent, "body") || IsCellElement(parent)) return true;
    if (ElementNameIs(parent, "li") || !MarginPassesIn(import, parent)) return false;
    node = parent;
  }
  return false;
}

// Whether the block stands at the top of the page or of a cell where a browser drops its own margins
// of blocks there: in quirks mode only.
bool AtQuirkyTop(HTMLImport_Info* import, HTMLNode_Info* node) {
  return import->StandardsPage == 0 && AtContainerTop(import, node);
}

// Where the block's bottom meets the bottom of a table cell (nothing is shown after it there, and its
// margin passes out through every block between), the outermost of those blocks; else none.
HTMLNode_Info* CellBottomBlock(HTMLImport_Info* import, HTMLNode_Info* node) {
  for (int depth = 0; node != nullptr && depth < kMaxCollapseDepth; ++depth) {
    HTMLNode_Info* after = node->nextSibling;
    while (after != nullptr && Skipped(import, after)) after = after->nextSibling;
    if (after != nullptr) return nullptr;
    HTMLNode_Info* parent = node->parent;
    if (IsCellElement(parent)) return node;
    if (!IsElement(parent) || !MarginPassesOut(import, parent)) return nullptr;
    node = parent;
  }
  return nullptr;
}

// In a page in standards mode, the margin a browser keeps below the block at a cell's bottom, inside
// the cell: what collapses through the bottom of the outermost block there; 0 elsewhere.
double CellBottomMargin(HTMLImport_Info* import, HTMLNode_Info* node) {
  if (import->StandardsPage == 0) return 0;
  HTMLNode_Info* outer = CellBottomBlock(import, node);
  return outer != nullptr ? BottomMargin(import, outer) : 0;
}

// The margin (or padding) the sender's style gives the block at one end; none without one.
double GivenMargin(HTMLImport_Info* import, HTMLNode_Info* block, CSSProperty property) {
  return Own(import, block, property) != nullptr ? std::max(0.0, OwnLengthPixels(import, block, property)) : 0;
}

// The margin that collapses through the block's top from the sender's own styles alone: what meets
// the top of the page or of a cell there.
double GivenTopMargin(HTMLImport_Info* import, HTMLNode_Info* block) {
  double margin = 0;
  for (int depth = 0; IsElement(block) && depth < kMaxCollapseDepth; ++depth) {
    margin = std::max(margin, GivenMargin(import, block, CSSProperty::MarginTop));
    if (!MarginPassesIn(import, block)) break;
    block = FirstShown(import, block);
  }
  return margin;
}

// The margin that collapses through the block's bottom from the sender's own styles alone: what a
// browser keeps at a cell's bottom in quirks mode, which drops its own margins of blocks there.
double GivenBottomMargin(HTMLImport_Info* import, HTMLNode_Info* block) {
  double margin = 0;
  for (int depth = 0; IsElement(block) && depth < kMaxCollapseDepth; ++depth) {
    margin = std::max(margin, GivenMargin(import, block, CSSProperty::MarginBottom));
    if (!MarginPassesOut(import, block)) break;
    block = LastShown(import, block);
  }
  return margin;
}

// The margin below the last line of a block whose paragraph holds all it shows: what collapses
// through its bottom, which a browser keeps inside a cell at the cell's bottom in standards mode; at
// a cell's bottom in quirks mode only what the sender's styles give.
double EndMargin(HTMLImport_Info* import, HTMLNode_Info* block) {
  if (import->StandardsPage == 0 && CellBottomBlock(import, block) != nullptr) return GivenBottomMargin(import, block);
  return std::max(BottomMargin(import, block), CellBottomMargin(import, block));
}

bool IsDivElement(const HTMLNode_Info* node) { return ElementNameIs(node, "div") || ElementNameIs(node, "center"); }

// The pixels to a tenth, as "%.1f" writes them, without a ".0". Away from a tie the tenths the
// product rounds to are those of the exact value (its error is far below a millionth of a tenth for
// the pixels held here): only a value that lies on a tie is left to the formatter.
std::string Tenths(double pixels) {
  const double held = std::clamp(pixels, 0.0, kMaxSpacePixels);
  char text[32];
  const double tenths = held * 10;
  const double below = std::floor(tenths);
  if (std::isfinite(tenths) && !std::signbit(held) && std::fabs(tenths - below - 0.5) > 1e-6) {
    const long count = static_cast<long>(tenths - below > 0.5 ? below + 1 : below);
    char* end = std::to_chars(text, text + sizeof text, count / 10).ptr;
    if (count % 10 != 0) {
      *end++ = '.';
      *end++ = static_cast<char>('0' + count % 10);
    }
    return std::string(text, end);
  }
  const auto done = std::to_chars(text, text + sizeof text, held, std::chars_format::fixed, 1);
  if (done.ec != std::errc()) return "0";
  std::string_view shown(text, static_cast<size_t>(done.ptr - text));
  if (shown.size() > 2 && shown.substr(shown.size() - 2) == ".0") shown.remove_suffix(2);
  return std::string(shown);
}

}  // namespace

std::string HeadingSpaceText(HTMLImport_Info* import, HTMLNode_Info* heading) {
  if (import == nullptr || HeadingLevel(heading) == 0) return {};
  // The written block before the heading carries no margin below it (a paragraph's spacing is
  // written above it): the margin it has in the sender's page collapses into the heading's top.
  // Both are said, none too: the definition's double spacing is no margin of the sender's.
  // At the top of the page or of a cell only the sender's own margin stands.
  const double above = AtQuirkyTop(import, heading)
                           ? GivenMargin(import, heading, CSSProperty::MarginTop)
                           : std::max(OwnMargin(import, heading, CSSProperty::MarginTop), MarginAbove(import, heading));
  return "space=\"" + Tenths(above) + " " + Tenths(OwnMargin(import, heading, CSSProperty::MarginBottom)) + "\"";
}

double MarginMeetingTopPixels(HTMLImport_Info* import, HTMLNode_Info* block) {
  if (import == nullptr || !IsElement(block) || AtQuirkyTop(import, block)) return 0;
  return MarginAbove(import, block);
}

namespace {

std::string SpaceText(double top, double bottom) {
  if (!(top > 0.05) && !(bottom > 0.05)) return {};
  return "space=\"" + Tenths(top) + " " + Tenths(bottom) + "\"";
}

}  // namespace

std::string ItemSpaceText(HTMLImport_Info* import, HTMLNode_Info* item) {
  if (import == nullptr || item == nullptr) return {};
  // A list that ends a cell keeps its bottom margin inside it in quirks mode too: a browser drops
  // its own margins at a cell's bottom only for a paragraph's.
  HTMLNode_Info* outer = import->StandardsPage == 0 ? CellBottomBlock(import, item) : nullptr;
  const double cellBottom = outer == nullptr             ? CellBottomMargin(import, item)
                            : ElementNameIs(outer, "p") ? 0
                                                         : BottomMargin(import, outer);
  // The margin the block before the list leaves meets its first item; the items after it meet the
  // bottom margin the item before keeps.
  const bool first = PreviousShown(import, item) == nullptr;
  if (first && AtQuirkyTop(import, item))
    return SpaceText(GivenTopMargin(import, item), std::max(BottomMargin(import, item), cellBottom));
  const double above = first ? MarginAbove(import, item) : 0;
  return SpaceText(std::max(TopMargin(import, item), above), std::max(BottomMargin(import, item), cellBottom));
}

std::string ItemBlockSpaceText(HTMLImport_Info* import, HTMLNode_Info* block) {
  if (import == nullptr || block == nullptr) return {};
  return SpaceText(std::max(TopMargin(import, block), MarginAbove(import, block)), 0);
}

std::string AfterItemBlockSpaceText(HTMLImport_Info* import, HTMLNode_Info* block) {
  if (import == nullptr || block == nullptr) return {};
  return SpaceText(BottomMargin(import, block), 0);
}

bool GivesOwnMargin(HTMLImport_Info* import, HTMLNode_Info* block) {
  return import != nullptr && IsElement(block) &&
         (Own(import, block, CSSProperty::MarginTop) != nullptr || Own(import, block, CSSProperty::MarginBottom) != nullptr);
}

namespace {

// The margin that meets the block's top from outside: at the page's or a cell's top in quirks mode
// only what the sender's styles give.
double MarginMeetingTop(HTMLImport_Info* import, HTMLNode_Info* block) {
  return AtQuirkyTop(import, block) ? GivenTopMargin(import, block)
                                    : std::max(TopMargin(import, block), MarginAbove(import, block));
}

// The pixels the HTML writer draws for a definition's spacing: an em of the text for double, half of
// it for 1.5.
double SpacingPixels(uint16_t spacing) {
  return spacing == kSpacingDouble ? kBrowserTextPixels : spacing == kSpacingOneAndHalf ? kBrowserTextPixels / 2 : 0;
}

}  // namespace

std::string PlainDivSpaceText(HTMLImport_Info* import, HTMLNode_Info* div, uint16_t before, uint16_t after) {
  // At the top of the page or of a cell the HTML writer's first block and the edge's own records decide.
  if (import == nullptr || !IsElement(div) || GivesOwnMargin(import, div) || AtContainerTop(import, div)) return {};
  // Only the margin the block before leaves meets the top of the div's first line: a first block
  // inside that writes a paragraph of its own says its own margins.
  const double top = MarginAbove(import, div);
  // A table first in the div takes the div's paragraph, and says what meets its top itself.
  if (ElementNameIs(FirstShown(import, div), "table")) return {};
  if (std::abs(SpacingPixels(before) - top) < 1 && SpacingPixels(after) < 1) return {};
  return "space=\"" + Tenths(top) + " 0\"";
}

bool HoldsOneParagraph(HTMLImport_Info* import, HTMLNode_Info* block) {
  if (import == nullptr || block == nullptr) return false;
  const auto holdsBlock = [&](auto& self, const HTMLNode_Info* node, int depth) -> bool {
    if (!IsElement(node)) return false;
    if (depth >= kMaxCollapseDepth || (node->tagDef != nullptr && (node->tagDef->model & ModelBlock) != 0)) return true;
    for (const HTMLNode_Info* child = node->firstChild; child != nullptr; child = child->nextSibling)
      if (self(self, child, depth + 1)) return true;
    return false;
  };
  for (int depth = 0; depth < kMaxCollapseDepth; ++depth) {
    HTMLNode_Info* inner = nullptr;
    for (HTMLNode_Info* child = block->firstChild; child != nullptr; child = child->nextSibling) {
      if (Skipped(import, child)) continue;
      if (inner != nullptr) return false;
      if (!holdsBlock(holdsBlock, child, 0)) continue;
      // Only a bare p or div first in the block goes on in the block's paragraph.
      if (child != block->firstChild || child->attributes != nullptr ||
          !(ElementNameIs(child, "p") || ElementNameIs(child, "div")))
        return false;
      inner = child;
    }
    if (inner == nullptr) return true;
    block = inner;
  }
  return false;
}

std::string DivParagraphSpaceText(HTMLImport_Info* import, HTMLNode_Info* div, bool holdsAll) {
  if (import == nullptr || div == nullptr) return {};
  if (GivesOwnMargin(import, div)) {
    // The div's own margins: its paragraph holds its first line, which stands below the margin that
    // collapses through the div's top (at the page's or a cell's top in quirks mode only what the
    // sender's styles give), and its last line too when nothing in it begins a paragraph of its own:
    // then the div's own bottom margin, collapsed with its last block's, stands below it. Said
    // whatever they are: the definition's spacing is the nearest of single, 1.5 or double.
    const double bottom = Own(import, div, CSSProperty::MarginBottom) == nullptr ? CellBottomMargin(import, div)
                          : holdsAll                                   ? EndMargin(import, div)
                                                                       : 0;
    return "space=\"" + Tenths(MarginMeetingTop(import, div)) + " " + Tenths(bottom) + "\"";
  }
  if (AtContainerTop(import, div) || !MarginPassesIn(import, div)) return {};
  // Only a margin of a block inside passes in.
  HTMLNode_Info* first = FirstShown(import, div);
  if (!IsElement(first) || !(TopMargin(import, first) > 0.05)) return {};
  // In standards mode a browser keeps the margin below a cell's last block, inside the cell.
  return SpaceText(std::max(TopMargin(import, div), MarginAbove(import, div)), CellBottomMargin(import, div));
}

std::string AfterDivSpaceText(HTMLImport_Info* import, HTMLNode_Info* div) {
  if (import == nullptr || div == nullptr) return {};
  // The div's own bottom margin, collapsed with its last block's where that passes out.
  if (GivenMargin(import, div, CSSProperty::MarginBottom) > 0.05) return SpaceText(BottomMargin(import, div), 0);
  if (!MarginPassesOut(import, div)) return {};
  // Otherwise only a margin of a block inside passes out.
  HTMLNode_Info* last = LastShown(import, div);
  if (!IsElement(last) || !(BottomMargin(import, last) > 0.05)) return {};
  return SpaceText(BottomMargin(import, div), 0);
}

std::string BlockAfterDivSpaceText(HTMLImport_Info* import, HTMLNode_Info* block) {
  if (import == nullptr || block == nullptr) return {};
  // Only after a div whose own bottom margin its last paragraph does not say: one that holds blocks.
  HTMLNode_Info* before = PreviousShown(import, block);
  if (!IsDivElement(before) || !(GivenMargin(import, before, CSSProperty::MarginBottom) > 0.05) ||
      HoldsOneParagraph(import, before))
    return {};
  return SpaceText(std::max(TopMargin(import, block), MarginAbove(import, block)),
                   HoldsOneParagraph(import, block) ? EndMargin(import, block) : 0);
}

std::string CellParagraphSpaceText(HTMLImport_Info* import, HTMLNode_Info* paragraph) {
  if (import == nullptr || paragraph == nullptr) return {};
  // At the cell's top in quirks mode a browser drops a p's own margin there, not one the sender's
  // style gives (nor the one below it, at the cell's bottom).
  if (AtQuirkyTop(import, paragraph))
    return SpaceText(GivenTopMargin(import, paragraph),
                     CellBottomBlock(import, paragraph) != nullptr ? GivenBottomMargin(import, paragraph) : 0);
  // In standards mode a browser keeps the margin below the cell's last block, inside the cell; in
  // quirks mode the one the sender's style gives.
  const double bottom = import->StandardsPage != 0                      ? CellBottomMargin(import, paragraph)
                        : CellBottomBlock(import, paragraph) != nullptr ? GivenBottomMargin(import, paragraph)
                                                                        : 0;
  return SpaceText(std::max(TopMargin(import, paragraph), MarginAbove(import, paragraph)), bottom);
}

std::string EdgeBlockSpaceText(HTMLImport_Info* import, HTMLNode_Info* block) {
  if (import == nullptr || block == nullptr) return {};
  // A block that begins with a heading, a list, a quote or a table leaves the margins to that one's
  // paragraph, which holds the first line (a plain p or div inside it writes none of its own).
  static constexpr std::string_view kBlocks[] = {"blockquote", "h1", "h2", "h3", "h4", "h5", "h6", "ul",
                                                 "ol",         "dl", "pre", "table", "hr"};
  if (HTMLNode_Info* first = FirstShown(import, block);
      IsElement(first) && std::any_of(std::begin(kBlocks), std::end(kBlocks),
                                      [&](std::string_view n) { return ElementNameIs(first, n); }))
    return {};
  if (import->StandardsPage == 0) {
    // In quirks mode a browser drops its own margins of blocks at the top of the page or of a cell,
    // not those the sender's style gives: a p's or a div's such margin stands above its first line.
    if (!(ElementNameIs(block, "p") || IsDivElement(block)) || !AtContainerTop(import, block)) return {};
    const double top = GivenTopMargin(import, block);
    if (!(top > 0.05)) return {};
    return "space=\"" + Tenths(top) + " " + Tenths(HoldsOneParagraph(import, block) ? EndMargin(import, block) : 0) +
           "\"";
  }
  const bool top = AtContainerTop(import, block);
  return SpaceText(top ? std::max(TopMargin(import, block), MarginAbove(import, block)) : 0,
                   CellBottomMargin(import, block));
}

namespace {

// Whether the block or one of the last blocks its bottom margin passes out of is an Office page's
// paragraph, whose definition says its spacing itself.
bool EndsInOfficeParagraph(HTMLImport_Info* import, HTMLNode_Info* block) {
  for (int depth = 0; IsElement(block) && depth < kMaxCollapseDepth; ++depth) {
    const HTMLAttr_Info* kind = FindAttribute(block, "class");
    if (kind != nullptr && kind->value != nullptr && plat::TextEqualNoCase(kind->value, "MsoNormal")) return true;
    if (!MarginPassesOut(import, block)) break;
    block = LastShown(import, block);
  }
  return false;
}

}  // namespace

std::string TableSpaceText(HTMLImport_Info* import, HTMLNode_Info* table) {
  if (import == nullptr || table == nullptr) return {};
  // The block before the table writes no paragraph after it (a paragraph's spacing is written above
  // it; a list, a quote or a div ends with its last line), and the table's holds no spacing: the
  // bottom margin that collapses through the block's bottom, which a browser keeps between the two,
  // goes here. An Office page's paragraph says its spacing in its own definition.
  static constexpr std::string_view kBlocks[] = {"p",  "div", "center", "blockquote", "ul", "ol", "dl", "pre", "h1",
                                                 "h2", "h3",  "h4",     "h5",         "h6", "hr", "form"};
  HTMLNode_Info* before = PreviousShown(import, table);
  // A table first in a block (a div whose paragraph holds it) stands below what meets that block's top.
  if (before == nullptr) return SpaceText(MarginAbove(import, table), 0);
  if (!IsElement(before) ||
      std::none_of(std::begin(kBlocks), std::end(kBlocks), [&](std::string_view n) { return ElementNameIs(before, n); }))
    return {};
  if (EndsInOfficeParagraph(import, before)) return {};
  return SpaceText(BottomMargin(import, before), 0);
}

// ---- Padding ------------------------------------------------------------------------------------------
// A block's padding stands between its edge and its lines, and keeps the margins of its first and last
// blocks inside it (they collapse through no padding or border). Inside a border the paragraph's border
// record holds it (its inner widths, which the HTML writer writes as the block's padding); outside one
// the margins the paragraph's record says make room for it.

namespace {

bool DrawsAnyBorder(HTMLImport_Info* import, HTMLNode_Info* block) {
  static constexpr CSSProperty kSides[4][2] = {{CSSProperty::BorderTopWidth, CSSProperty::BorderTopStyle},
                                               {CSSProperty::BorderBottomWidth, CSSProperty::BorderBottomStyle},
                                               {CSSProperty::BorderLeftWidth, CSSProperty::BorderLeftStyle},
                                               {CSSProperty::BorderRightWidth, CSSProperty::BorderRightStyle}};
  for (const auto& side : kSides)
    if (DrawsBorder(import, block, side[0], side[1])) return true;
  return false;
}

bool IsBorderedKind(const HTMLNode_Info* node) {
  return ElementNameIs(node, "div") || ElementNameIs(node, "p") || ElementNameIs(node, "blockquote") ||
         ElementNameIs(node, "center");
}

bool IsBlockKind(const HTMLNode_Info* node) {
  return IsElement(node) && node->tagDef != nullptr && (node->tagDef->model & ModelBlock) != 0;
}

// The nearest of the node and the blocks around it that draws a border: the block whose border the
// paragraph's border record draws.
HTMLNode_Info* BorderedBlock(HTMLImport_Info* import, HTMLNode_Info* node) {
  for (int depth = 0; IsElement(node) && IsBorderedKind(node) && depth < kMaxCollapseDepth; ++depth, node = node->parent)
    if (DrawsAnyBorder(import, node)) return node;
  return nullptr;
}

// Whether the node is the block or stands first (last) in it, through the blocks between.
bool BeginsBlock(const HTMLImport_Info* import, HTMLNode_Info* block, const HTMLNode_Info* node, bool last) {
  for (int depth = 0; IsElement(block) && depth < kMaxCollapseDepth; ++depth) {
    if (block == node) return true;
    block = last ? LastShown(import, block) : FirstShown(import, block);
  }
  return false;
}

// The room below the last line of a padded div, down to what follows it: its last block's bottom
// margin and its padding, then its own bottom margin (which collapses with the next block's).
double BelowPadding(HTMLImport_Info* import, HTMLNode_Info* div, double padding) {
  HTMLNode_Info* last = LastShown(import, div);
  return (IsBlockKind(last) ? BottomMargin(import, last) : 0) + padding + OwnMargin(import, div, CSSProperty::MarginBottom);
}

bool PaddedPlainDiv(HTMLImport_Info* import, HTMLNode_Info* div, double* top, double* bottom) {
  if (!IsDivElement(div)) return false;
  *top = GivenMargin(import, div, CSSProperty::PaddingTop);
  *bottom = GivenMargin(import, div, CSSProperty::PaddingBottom);
  return (*top > 0.05 || *bottom > 0.05) && !DrawsAnyBorder(import, div);
}

// A browser's margin of the page's body.
constexpr double kBrowserBodyMargin = 8;

// Where the block's top meets the page's top (nothing before it, its margin passing out through every
// block around it), the page's body; else none (a cell's top among them).
HTMLNode_Info* PageTopBody(HTMLImport_Info* import, HTMLNode_Info* node) {
  for (int depth = 0; node != nullptr && depth < kMaxCollapseDepth; ++depth) {
    if (PreviousShown(import, node) != nullptr) return nullptr;
    HTMLNode_Info* parent = node->parent;
    if (ElementNameIs(parent, "body")) return parent;
    if (!IsElement(parent) || IsCellElement(parent) || ElementNameIs(parent, "li") || !MarginPassesIn(import, parent))
      return nullptr;
    node = parent;
  }
  return nullptr;
}

uint16_t WholePixels(double pixels) { return static_cast<uint16_t>(std::lround(std::clamp(pixels, 0.0, kMaxSpacePixels))); }

}  // namespace

BorderInnerSpace BorderPaddingOf(HTMLImport_Info* import, HTMLNode_Info* node) {
  BorderInnerSpace inner;
  if (import == nullptr || node == nullptr) return inner;
  HTMLNode_Info* block = BorderedBlock(import, node);
  if (block == nullptr) return inner;
  if (BeginsBlock(import, block, node, false)) {
    double top = GivenMargin(import, block, CSSProperty::PaddingTop);
    // The first block's top margin cannot pass out through the border or the padding: it stands inside.
    HTMLNode_Info* first = FirstShown(import, block);
    const double margin = IsBlockKind(first) && (top > 0.05 || DrawsBorder(import, block, CSSProperty::BorderTopWidth,
                                                                            CSSProperty::BorderTopStyle))
                              ? TopMargin(import, first)
                              : 0;
    if (margin > 0.05) {
      top += margin;
      // The definition's spacing (the first block's) would stand outside the border: what meets the
      // block's top there is said instead.
      // (At the page's or a cell's top in quirks mode the writer's first block and the cell's
      // definitions draw none.)
      if (const double outside = MarginMeetingTop(import, block); outside > 0.05 || !AtQuirkyTop(import, block))
        inner.Space = "space=\"" + Tenths(outside) + " 0\"";
    }
    inner.Top = WholePixels(top);
  }
  // Below the block's last line, where the paragraph holds it.
  if (BeginsBlock(import, block, node, true) && HoldsOneParagraph(import, node)) {
    double bottom = GivenMargin(import, block, CSSProperty::PaddingBottom);
    HTMLNode_Info* last = LastShown(import, block);
    if (IsBlockKind(last) &&
        (bottom > 0.05 || DrawsBorder(import, block, CSSProperty::BorderBottomWidth, CSSProperty::BorderBottomStyle)))
      bottom += BottomMargin(import, last);
    inner.Bottom = WholePixels(bottom);
  }
  return inner;
}

std::string PaddedDivSpaceText(HTMLImport_Info* import, HTMLNode_Info* div) {
  double padTop = 0, padBottom = 0;
  if (import == nullptr || !PaddedPlainDiv(import, div, &padTop, &padBottom)) return {};
  // A first block that writes a paragraph of its own (one not bare) says its own margins; the div's
  // paragraph holds nothing then.
  if (HTMLNode_Info* first = FirstShown(import, div);
      IsBlockKind(first) && (first != div->firstChild || first->attributes != nullptr ||
                             !(ElementNameIs(first, "p") || ElementNameIs(first, "div"))))
    return {};
  double top = MarginMeetingTop(import, div);
  // At the page's top the div's margin collapses with the body's, and its padding stands below both:
  // the margin written for it collapses with the reader's page's body margin the same way.
  if (HTMLNode_Info* body = PageTopBody(import, div); body != nullptr && padTop > 0.05) {
    top = std::max(top, Own(import, body, CSSProperty::MarginTop) != nullptr
                            ? std::max(0.0, CSSLengthPixels(OwnLength(import, body, CSSProperty::MarginTop),
                                                            kBrowserTextPixels, 0))
                                         : kBrowserBodyMargin);
  }
  if (padTop > 0.05) {
    HTMLNode_Info* first = FirstShown(import, div);
    top += padTop + (IsBlockKind(first) ? TopMargin(import, first) : 0);
  }
  const double bottom = !HoldsOneParagraph(import, div) ? 0 : padBottom > 0.05 ? BelowPadding(import, div, padBottom) : EndMargin(import, div);
  return "space=\"" + Tenths(top) + " " + Tenths(bottom) + "\"";
}

std::string AfterPaddedDivSpaceText(HTMLImport_Info* import, HTMLNode_Info* div) {
  double padTop = 0, padBottom = 0;
  if (import == nullptr || !PaddedPlainDiv(import, div, &padTop, &padBottom) || !(padBottom > 0.05)) return {};
  return "space=\"" + Tenths(BelowPadding(import, div, padBottom)) + " 0\"";
}

std::string BlockAfterPaddedDivSpaceText(HTMLImport_Info* import, HTMLNode_Info* block) {
  if (import == nullptr || block == nullptr) return {};
  HTMLNode_Info* before = PreviousShown(import, block);
  double padTop = 0, padBottom = 0;
  if (!IsElement(before) || !PaddedPlainDiv(import, before, &padTop, &padBottom) || !(padBottom > 0.05)) return {};
  // The div's bottom margin collapses with the block's top margin below the div's padding.
  HTMLNode_Info* last = LastShown(import, before);
  const double top = (IsBlockKind(last) ? BottomMargin(import, last) : 0) + padBottom +
                     std::max(OwnMargin(import, before, CSSProperty::MarginBottom), TopMargin(import, block));
  return "space=\"" + Tenths(top) + " " + Tenths(HoldsOneParagraph(import, block) ? EndMargin(import, block) : 0) +
         "\"";
}

// ---- Margins between the page's paragraphs and after quotes -------------------------------------------
//
// A browser collapses the margins that meet into the largest of them, and takes a negative one off
// that: two blocks stand the most positive margin less the most negative one apart (never closer
// than their edges allow: a line pulled up past the one above overlaps it). A definition's spacing
// says single, 1.5 or double only, and the HTML writer draws it as 0, 8 or 16 pixels; the rest is
// kept as space="TOP BOTTOM", never below 0 (the record says no negative margin).

namespace {

// The margins that meet at one place: the largest and the most negative one.
struct MetMargins {
  double Largest = 0;
  double MostNegative = 0;
  void Add(double margin) {
    if (!std::isfinite(margin)) return;
    Largest = std::max(Largest, margin);
    MostNegative = std::min(MostNegative, margin);
  }
  double Drawn() const { return Largest + MostNegative; }
};

// The block's own margin at one end as the sender's style gives it, negative too; else its kind's.
double SignedOwnMargin(HTMLImport_Info* import, HTMLNode_Info* block, CSSProperty property) {
  if (Own(import, block, property) != nullptr) return OwnLengthPixels(import, block, property);
  return KindMargin(import, block);
}

void MeetTop(HTMLImport_Info* import, HTMLNode_Info* block, MetMargins& met) {
  for (int depth = 0; IsElement(block) && depth < kMaxCollapseDepth; ++depth) {
    met.Add(SignedOwnMargin(import, block, CSSProperty::MarginTop));
    if (!MarginPassesIn(import, block)) break;
    block = FirstShown(import, block);
  }
}

void MeetBottom(HTMLImport_Info* import, HTMLNode_Info* block, MetMargins& met) {
  for (int depth = 0; IsElement(block) && depth < kMaxCollapseDepth; ++depth) {
    met.Add(SignedOwnMargin(import, block, CSSProperty::MarginBottom));
    if (!MarginPassesOut(import, block)) break;
    block = LastShown(import, block);
  }
}

// What meets the node's top from above (as MarginAbove, negative margins counted): the bottom
// margins that collapse out of the block before, or where the node begins its block those of the
// blocks it begins and of the one before the outermost.
void MeetAbove(HTMLImport_Info* import, HTMLNode_Info* node, MetMargins& met) {
  for (int depth = 0; node != nullptr && depth < kMaxCollapseDepth; ++depth) {
    if (HTMLNode_Info* before = PreviousShown(import, node); before != nullptr) {
      MeetBottom(import, before, met);
      return;
    }
    HTMLNode_Info* parent = node->parent;
    if (!IsElement(parent) || ElementNameIs(parent, "body") || IsCellElement(parent) ||
        ElementNameIs(parent, "caption")) {
      if (import->StandardsPage == 0) met = MetMargins();
      return;
    }
    if (ElementNameIs(parent, "li") || !MarginPassesIn(import, parent)) return;
    met.Add(SignedOwnMargin(import, parent, CSSProperty::MarginTop));
    node = parent;
  }
}

bool IsShownInline(const HTMLNode_Info* node) {
  if (node == nullptr) return false;
  if (node->nodeType == kHTMLText) return true;
  if (!IsElement(node) || node->tagDef == nullptr) return false;
  return (node->tagDef->model & (ModelBlock | ModelLineBlock | ModelDefList)) == 0 && !ElementNameIs(node, "br") &&
         !ElementNameIs(node, "ul") && !ElementNameIs(node, "ol");
}

}  // namespace

std::string PageBlockSpaceText(HTMLImport_Info* import, HTMLNode_Info* block, uint16_t before, uint16_t after) {
  if (import == nullptr || !IsElement(block) || import->TableLevel != 0 || import->ListLevel != 0) return {};
  const bool quote = ElementNameIs(block, "blockquote");
  if (!quote && !ElementNameIs(block, "p")) return {};
  // A block first in a div leaves what meets its top to the div's paragraph, which says it.
  HTMLNode_Info* previous = PreviousShown(import, block);
  if (previous == nullptr && IsDivElement(block->parent)) return {};
  // The margin that meets the block's top: at the page's top in quirks mode only what the sender's
  // styles give. The HTML writer draws no spacing above the page's first paragraph.
  const bool atTop = AtContainerTop(import, block);
  double top = 0;
  if (AtQuirkyTop(import, block)) {
    top = GivenTopMargin(import, block);
  } else {
    MetMargins met;
    MeetTop(import, block, met);
    MeetAbove(import, block, met);
    top = std::max(0.0, met.Drawn());
  }
  const double drawnTop = atTop ? 0 : SpacingPixels(before);
  const double drawnBottom = SpacingPixels(after);
  // Below its last line, where the paragraph holds all the block shows: its own bottom margin,
  // collapsed with the top margin of a block right after it (a negative one takes it in). A quote
  // that holds more leaves its bottom to the paragraph after it.
  double bottom = drawnBottom;
  if (!quote || HoldsOneParagraph(import, block)) {
    MetMargins met;
    MeetBottom(import, block, met);
    HTMLNode_Info* next = block->nextSibling;
    while (next != nullptr && Skipped(import, next)) next = next->nextSibling;
    if (IsElement(next) && !IsShownInline(next)) MeetTop(import, next, met);
    bottom = std::max(0.0, met.Drawn());
  }
  // A block whose style gives it margins says them where its definition draws another top, or more
  // below it than stands there (a larger margin below is said by the block after, above it). One of
  // a browser's margins says them where a larger margin meets its top than its definition draws (a
  // p's or a quote's of its own before it; a quote's definition goes on from the text before it), or
  // a smaller one (a negative margin).
  const bool own = GivesOwnMargin(import, block);
  const bool afterSpaced = IsElement(previous) && (ElementNameIs(previous, "p") || ElementNameIs(previous, "blockquote"));
  const bool topDiffers = std::abs(top - drawnTop) >= 0.5;
  const bool says = own ? topDiffers || drawnBottom > bottom + 0.5
                        : top < drawnTop - 0.5 || (topDiffers && (afterSpaced || quote));
  if (!says || (!own && atTop)) return {};
  return "space=\"" + Tenths(top) + " " + Tenths(bottom) + "\"";
}

std::string AfterQuoteSpaceText(HTMLImport_Info* import, HTMLNode_Info* quote) {
  if (import == nullptr || !IsElement(quote)) return {};
  HTMLNode_Info* next = quote->nextSibling;
  while (next != nullptr && Skipped(import, next)) next = next->nextSibling;
  if (!IsShownInline(next)) return {};
  // The text after the quote goes on in a copy of the quote's last definition, whose spacing is that
  // of the quote's last block: the margin that collapses out through the quote's bottom is said.
  MetMargins met;
  MeetBottom(import, quote, met);
  return "space=\"" + Tenths(std::max(0.0, met.Drawn())) + " 0\"";
}

// Border sets: an element's border, margin and padding from its HTML attributes and CSS, as the
// border property string the builders read; and the border colour and style that every cell of a
// table shares.
//
// Blocks and table parts take a border property from their enclosing blocks or table parts as well,
// and a look-up that climbs costs as many steps as there are such ancestors. Asked for every block of
// a deeply nested page, that is the square of the depth. Most pages carry no border on their blocks,
// so each element keeps (with its computed style) whether it or one of the ancestors its look-ups
// climb to has any border property at all; an element whose chain has none skips the look-ups, and
// finding out costs one step per element, once. A chain that has one (a reply quoted in framed
// quotes, every block below them) keeps, per element and property, the element whose own value a
// climb from it finds: the parent's answer unless the element answers by itself, so that each
// look-up reads one element's style more than the ones above it already did.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "htmlimport/computedstyle.h"
#include "htmlimport/internal.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/propentries.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "platform/nocase.h"
#include "store/hostapi.h"
#include "store/propstr.h"

namespace {

constexpr size_t kBorderWidthTextMax = 15;

bool Named(const HTMLNode_Info* node, std::string_view name) { return ElementNameIs(node, name); }

bool IsBlockElement(const HTMLNode_Info* node) {
  return Named(node, "div") || Named(node, "p") || Named(node, "blockquote") || Named(node, "center");
}

bool IsTablePart(const HTMLNode_Info* node) {
  return Named(node, "table") || Named(node, "tr") || Named(node, "td") || Named(node, "th");
}

// A value read from an element's computed style: borrowed, never freed; null when nothing gives it
// (an empty text is a value). It stays while the import keeps its styles, past this file's look-ups.
class StyleText {
 public:
  StyleText(const char* value = nullptr) : value_(value) {}  // a borrowed text converts to one
  bool has() const { return value_ != nullptr; }
  const char* get() const { return value_; }

 private:
  const char* value_;
};

// ---- The remembered "no border here or above" answer ---------------------------------------------------

// The properties the climbing look-ups below ask for.
using P = CSSProperty;
constexpr CSSProperty kClimbedBorderProperties[] = {
    P::BorderBottomWidth, P::BorderTopWidth,   P::BorderLeftWidth,   P::BorderRightWidth, P::BorderColor,
    P::BorderTopColor,    P::BorderLeftColor,  P::BorderStyle,       P::BorderTopStyle,   P::BorderLeftStyle,
    P::BorderBottomColor, P::BorderRightColor, P::BorderBottomStyle, P::BorderRightStyle,
};

}  // namespace

// The answers are kept with the elements' computed styles: a style sheet read later in the page, which
// can give a node a border it did not have, forgets them with the styles, and they go with the tree.
void ForgetBorderAnswers(HTMLImport_Info* import) { ForgetComputedStyles(import); }

void ReleaseBorderCache(HTMLImport_Info* import) { ReleaseComputedStyles(import); }

namespace {

// The word of the element's "a border here or above" answer: 0 not known yet, else 1 + the answer;
// null for a node without a computed style (the answer is then worked out each time).
uintptr_t* ChainWord(const HTMLImport_Info* import, HTMLNode_Info* node) {
  return StyleMemoOf(import, node, StyleMemo::BorderChain);
}

// -1 when the node holds no answer, else 0 or 1.
int RememberedAnswer(const HTMLImport_Info* import, HTMLNode_Info* node) {
  const uintptr_t* word = ChainWord(import, node);
  return word == nullptr || *word == 0 ? -1 : static_cast<int>(*word - 1);
}

void Remember(const HTMLImport_Info* import, HTMLNode_Info* node, bool answer) {
  if (uintptr_t* word = ChainWord(import, node)) *word = answer ? 2 : 1;
}

bool HasOwnBorderProperty(const HTMLImport_Info* import, HTMLNode_Info* node) {
  // Most elements of a styled page (a Word page's normal paragraphs) declare only fonts and margins:
  // their fourteen look-ups would come back empty.
  if (!ComputedStyleMayGive(import, node, CSSProperty::BorderTopWidth)) return false;
  for (const CSSProperty property : kClimbedBorderProperties) {
    if (ComputedText(import, node, property) != nullptr) return true;
  }
  return false;
}

// Whether a climbing border look-up from the node can find anything: the node, or an ancestor of the
// same family reached without leaving it, has a border property. Elements outside both families
// climb to the root and are not remembered: the answer is then "maybe".
bool ChainMayHaveBorder(HTMLImport_Info* import, HTMLNode_Info* node) {
  bool (*family)(const HTMLNode_Info*) = nullptr;
  if (IsBlockElement(node)) {
    family = &IsBlockElement;
  } else if (IsTablePart(node)) {
    family = &IsTablePart;
  } else {
    return true;
  }
  // The elements not answered yet: the first few (a block's parent is mostly answered) held in place.
  constexpr size_t kHeld = 8;
  HTMLNode_Info* held[kHeld];
  std::vector<HTMLNode_Info*> more;
  size_t unknown = 0;
  bool above = false;
  for (HTMLNode_Info* n = node; n != nullptr; n = family(n->parent) ? n->parent : nullptr) {
    const int known = RememberedAnswer(import, n);
    if (known >= 0) {
      above = known == 1;
      break;
    }
    if (unknown < kHeld)
      held[unknown] = n;
    else
      more.push_back(n);
    ++unknown;
  }
  while (unknown-- > 0) {
    HTMLNode_Info* n = unknown < kHeld ? held[unknown] : more[unknown - kHeld];
    above = above || HasOwnBorderProperty(import, n);
    Remember(import, n, above);
  }
  return above;
}

// ---- Look-ups ------------------------------------------------------------------------------------------

// The slot of the padding that enclosing blocks give (PaddingLeft), after the climbed properties.
constexpr size_t kPaddingSlot = std::size(kClimbedBorderProperties);
static_assert(kPaddingSlot < 16, "a bit per slot in Holders::Known");

// Per element and kind of climb: for each climbed property, and for the padding the enclosing blocks
// give, the element whose own value answers.
struct Holders {
  HTMLNode_Info* Holder[kPaddingSlot + 1];
  uint16_t Known;  // a bit per slot
};

constexpr StyleMemo kHoldersMemo[kStyleClimbs] = {StyleMemo::BorderHoldersBlocks, StyleMemo::BorderHoldersTableParts,
                                                  StyleMemo::BorderHoldersToRoot};

// The element's kept holders for the kind of climb, made on first ask; null for a node without a
// computed style, or when memory runs out (the climb then goes on without them).
Holders* HoldersOf(const HTMLImport_Info* import, HTMLNode_Info* node, size_t climb) {
  try {
    uintptr_t* word = StyleMemoOf(import, node, kHoldersMemo[climb]);
    if (word == nullptr) return nullptr;
    if (*word == 0) *word = reinterpret_cast<uintptr_t>(KeepWithComputedStyles(import, sizeof(Holders)));
    return reinterpret_cast<Holders*>(*word);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The element that answers the look-up of the slot from the node, among the node and the ancestors
// `next` leads to (null: none). `own` tells whether an element answers by itself, `stops` whether an
// element without its own answer ends the climb there. Every element a climb asks has the answer the
// climb ends with, and keeps it: an element is asked once per slot and kind of climb, the first
// look-up below it climbs to a kept answer and the others stop at their parent. Without room to keep
// answers the climb is made whole.
template <typename Next, typename Own, typename Stops>
HTMLNode_Info* ClimbToHolder(const HTMLImport_Info* import, HTMLNode_Info* node, size_t slot, size_t climb, Next next,
                             Own own, Stops stops) {
  HTMLNode_Info* holder = nullptr;
  std::vector<Holders*> asked;
  bool keep = true;
  for (HTMLNode_Info* n = node; n != nullptr; n = next(n)) {
    if (keep) {
      Holders* kept = HoldersOf(import, n, climb);
      if (kept != nullptr && (kept->Known & (1u << slot)) != 0) {
        holder = kept->Holder[slot];
        break;
      }
      try {
        if (kept != nullptr) asked.push_back(kept);
      } catch (const std::bad_alloc&) {
        keep = false;  // no room to keep answers: the climb goes on without them
      }
    }
    if (own(n)) {
      holder = n;
      break;
    }
    if (stops(n)) break;
  }
  if (!keep) return holder;
  for (Holders* kept : asked) {
    kept->Holder[slot] = holder;
    kept->Known = static_cast<uint16_t>(kept->Known | (1u << slot));
  }
  return holder;
}

StyleText Css(const HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property, bool climb) {
  size_t slot = climb ? 0 : kPaddingSlot;
  while (slot < kPaddingSlot && kClimbedBorderProperties[slot] != property) ++slot;
  if (!climb) return ComputedText(import, node, property);
  if (slot == kPaddingSlot) {
    // Not kept: the climb itself.
    const StyleClimb kind = StyleClimbFrom(node);
    for (HTMLNode_Info* n = node; n != nullptr; n = n->parent) {
      if (n != node && !StyleClimbPasses(kind, n)) return nullptr;
      if (const char* value = ComputedText(import, n, property)) return value;
    }
    return nullptr;
  }
  // As StyleAttrElem climbs: the node, then its ancestors while they pass the node's kind of climb.
  const StyleClimb kind = StyleClimbFrom(node);
  HTMLNode_Info* holder = ClimbToHolder(
      import, node, slot, static_cast<size_t>(kind),
      [kind](HTMLNode_Info* n) { return n->parent != nullptr && StyleClimbPasses(kind, n->parent) ? n->parent : nullptr; },
      [&](HTMLNode_Info* n) { return ComputedText(import, n, property) != nullptr; },
      [](HTMLNode_Info*) { return false; });
  return holder == nullptr ? nullptr : ComputedText(import, holder, property);
}

// The first of the properties that the node (climbing or not) has.
StyleText FirstCss(const HTMLImport_Info* import, HTMLNode_Info* node, std::initializer_list<CSSProperty> names,
                   std::initializer_list<bool> climbs) {
  auto climb = climbs.begin();
  for (const CSSProperty name : names) {
    StyleText value = Css(import, node, name, *climb);
    if (value.has()) return value;
    if (climb + 1 != climbs.end()) ++climb;
  }
  return nullptr;
}

// Pixels of a length (inches × 1,440 / the pixel multiplier, truncated); a value holding '%' counts as
// its number.
int32_t LengthPixels(const HTMLImport_Info* import, const char* value) {
  if (std::strchr(value, '%') != nullptr) return static_cast<int32_t>(std::atoi(value));
  const double multiplier = import->PixelMultiplier > 0 ? import->PixelMultiplier : 15.0;
  const double pixels = CSSLengthToInches(import, value, 0) * 1440.0 / multiplier;
  if (pixels >= 2147483647.0) return INT32_MAX;
  if (pixels <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(pixels);
}

}  // namespace

int32_t DrawnBorderPixels(const HTMLImport_Info* import, const char* value) {
  if (import == nullptr || value == nullptr) return -1;
  const char* at = value;
  while (*at == ' ' || *at == '\t') ++at;
  char* end = nullptr;
  const double number = std::strtod(at, &end);
  if (end == at || !(number > 0) || number >= 1e9) return -1;
  const char* unit = end;
  const bool letters = (*unit >= 'a' && *unit <= 'z') || (*unit >= 'A' && *unit <= 'Z');
  if (!letters) return -1;
  double pixels = 0;
  if (plat::StartsWithNoCase(unit, "px")) {
    pixels = number;
  } else {
    const double inches = CSSLengthToInches(import, at, -1);
    if (!(inches > 0)) return -1;
    const double multiplier = import->PixelMultiplier > 0 ? import->PixelMultiplier : 15.0;
    pixels = inches * 1440.0 / multiplier;
  }
  // A browser draws a border in whole pixels, cut down, and a thin one of less than a pixel as one.
  if (pixels < 1) return 1;
  if (pixels >= 65535) return 65535;
  return static_cast<int32_t>(std::floor(pixels + 1e-6));
}

namespace {

// A side's width text as the border string gives it: a length with a unit as the whole pixels a
// browser draws (Outlook's bar of 1.5pt is two pixels, not one), anything else, and a length whose
// whole number is already those pixels ("2px", "1pt"), as it stands.
std::string DrawnWidthText(const HTMLImport_Info* import, const std::string& width) {
  const int32_t pixels = DrawnBorderPixels(import, width.c_str());
  return pixels < 0 || pixels == std::strtol(width.c_str(), nullptr, 10) ? width : std::to_string(pixels);
}

// The value's leading decimal integer; false when it holds none.
bool LeadingInteger(const char* value, long* number) {
  if (value == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  *number = std::strtol(value, &end, 10);
  return end != value;
}

void AppendNumberEntry(char* out, size_t capacity, const char* key, int32_t value) {
  char entry[64];
  std::snprintf(entry, sizeof entry, " %s='%d'", key, static_cast<int>(value));
  AppendWholeEntry(out, capacity, entry);
}

void AppendQuoted(char* out, size_t capacity, const char* prefix, const char* value) {
  const std::string entry = QuotedEntry(prefix, value, "");
  if (!entry.empty()) AppendWholeEntry(out, capacity, entry);
}

void Trace(const char* line) {
  if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, line);
}

// The outer margins of an image, each written only when above 0.
void AppendImageMargins(const HTMLImport_Info* import, HTMLNode_Info* node, char* out, size_t capacity) {
  struct Side {
    CSSProperty property;
    const char* attribute;
    const char* key;
    CSSProperty oppositeProperty;
    const char* oppositeKey;
  };
  static constexpr Side kSides[] = {
      {P::MarginLeft, "hspace", "OuterLeft", P::MarginRight, "OuterRight"},
      {P::MarginTop, "vspace", "OuterTop", P::MarginBottom, "OuterBottom"},
  };
  for (const Side& side : kSides) {
    // The style's value, else the attribute's.
    StyleAttrKind kind = kStyleFoundCSS;
    StyleText value = ComputedText(import, node, side.property);
    if (!value.has()) {
      const HTMLAttr_Info* attribute = FindAttribute(node, side.attribute);
      kind = attribute != nullptr ? kStyleFoundAttribute : kStyleFoundNothing;
      if (attribute != nullptr) value = attribute->value != nullptr ? attribute->value : "";
    }
    const int32_t pixels = value.has() ? LengthPixels(import, value.get()) : 0;
    if (pixels > 0) AppendNumberEntry(out, capacity, side.key, pixels);
    if (kind == kStyleFoundAttribute) {
      // hspace and vspace stand for both sides.
      if (pixels > 0) AppendNumberEntry(out, capacity, side.oppositeKey, pixels);
      continue;
    }
    const StyleText opposite = Css(import, node, side.oppositeProperty, false);
    const int32_t oppositePixels = opposite.has() ? LengthPixels(import, opposite.get()) : 0;
    if (oppositePixels > 0) AppendNumberEntry(out, capacity, side.oppositeKey, oppositePixels);
  }
}

// padding-left of the element, else of its enclosing blocks in turn, up to and including the first
// of them that has a margin-left.
StyleText PaddingLeft(const HTMLImport_Info* import, HTMLNode_Info* node) {
  StyleText own = Css(import, node, P::PaddingLeft, false);
  if (own.has()) return own;
  HTMLNode_Info* first = node->parent;
  while (first != nullptr && !IsBlockElement(first)) first = first->parent;
  if (first == nullptr) return StyleText();
  // From the first enclosing block, the blocks above it in turn; a kept answer is the same for every
  // element below that block.
  HTMLNode_Info* holder = ClimbToHolder(
      import, first, kPaddingSlot, 0,
      [](HTMLNode_Info* n) {
        HTMLNode_Info* up = n->parent;
        while (up != nullptr && !IsBlockElement(up)) up = up->parent;
        return up;
      },
      [&](HTMLNode_Info* n) { return Css(import, n, P::PaddingLeft, false).has(); },
      [&](HTMLNode_Info* n) { return Css(import, n, P::MarginLeft, false).has(); });
  return holder == nullptr ? StyleText() : Css(import, holder, P::PaddingLeft, false);
}

// ---- Cell borders --------------------------------------------------------------------------------------

// The colour text inside a border-colour value.
std::string CellColorText(const char* value) {
  const std::string_view v = value;
  auto upToBlank = [&](size_t from) {
    const size_t blank = v.find(' ', from);
    return std::string(v.substr(from, blank == std::string_view::npos ? std::string_view::npos : blank - from));
  };
  auto rgbFrom = [&](size_t from) {
    const size_t close = v.find(')', from);
    return std::string(v.substr(from, close == std::string_view::npos ? std::string_view::npos : close + 1 - from));
  };
  if (!v.empty() && v[0] == '#') return upToBlank(0);
  if (plat::StartsWithNoCase(v, "rgb")) return rgbFrom(0);
  if (const char* rgb = FindNoCase(value, "rgb")) return rgbFrom(static_cast<size_t>(rgb - value));
  const size_t hash = v.find('#');
  if (hash != std::string_view::npos) return upToBlank(hash);
  return std::string(v);
}

// The cell border style a border-style value names; null when it names none of them.
const char* CellStyleWord(const char* value) {
  struct Word {
    const char* word;
    const char* style;
  };
  static constexpr Word kWords[] = {
      {"solid", "solid"},    {"dashed", "solid"},   {"dotted", "solid"},  {"groove", "emboss"},
      {"emboss", "emboss"},  {"inset", "emboss"},   {"ridge", "extrude"}, {"extrude", "extrude"},
      {"outset", "extrude"}, {"none", "none"},      {"hidden", "none"},
  };
  for (const Word& w : kWords)
    if (FindNoCase(value, w.word) != nullptr) return w.style;
  return nullptr;
}

StyleText NonEmptyCss(const HTMLImport_Info* import, HTMLNode_Info* node, std::initializer_list<CSSProperty> names) {
  for (const CSSProperty name : names) {
    StyleText value(ComputedText(import, node, name));
    if (value.has() && value.get()[0] != '\0') return value;
  }
  return StyleText();
}

bool HoldsBothCellKeys(const char* text) {
  return std::strstr(text, "CellBorderColor=") != nullptr && std::strstr(text, "CellBorderStyle=") != nullptr;
}

// The keys of one td, th or tr; true when the text then holds both.
bool AddCellKeys(const HTMLImport_Info* import, HTMLNode_Info* node, char* text, size_t capacity) {
  if (std::strstr(text, "CellBorderColor=") == nullptr) {
    const StyleText value = NonEmptyCss(import, node, {P::BorderColor, P::BorderTopColor, P::BorderLeftColor});
    if (value.has()) {
      const std::string color = CellColorText(value.get());
      if (!color.empty()) AppendQuoted(text, capacity, " CellBorderColor=", color.c_str());
    }
  }
  if (std::strstr(text, "CellBorderStyle=") == nullptr) {
    const StyleText value = NonEmptyCss(import, node, {P::BorderStyle, P::BorderTopStyle, P::BorderLeftStyle});
    const char* style = value.has() ? CellStyleWord(value.get()) : nullptr;
    if (style == nullptr) {
      const StyleText width = NonEmptyCss(import, node, {P::BorderWidth, P::BorderTopWidth, P::BorderLeftWidth});
      long number = 0;
      style = width.has() && LeadingInteger(width.get(), &number) && number <= 0 ? "none" : "solid";
    }
    const std::string entry = std::string(" CellBorderStyle='") + style + "'";
    AppendWholeEntry(text, capacity, entry);
  }
  return HoldsBothCellKeys(text);
}

// Whether a border width draws a line: a number above 0 or a width keyword.
bool DrawsWidth(const char* value) {
  if (value == nullptr) return false;
  if (FindNoCase(value, "thin") != nullptr || FindNoCase(value, "medium") != nullptr ||
      FindNoCase(value, "thick") != nullptr)
    return true;
  return std::strtod(value, nullptr) > 0;
}

// A side's colour or style, own or climbed as the widths are; none when empty.
StyleText NonEmptyOwnOrClimbed(const HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property, bool climb) {
  StyleText value = Css(import, node, property, climb);
  if (value.has() && value.get()[0] == '\0') return StyleText();
  // A side's words that hold no colour ("3px solid") name none.
  if (value.has() && std::strchr(value.get(), ' ') != nullptr && FindNoCase(value.get(), "rgb") == nullptr)
    return StyleText();
  return value;
}

bool IsCellOrRow(const HTMLNode_Info* node) { return Named(node, "td") || Named(node, "th") || Named(node, "tr"); }

}  // namespace

void CalcBorderSetFromHTML(HTMLImport_Info* import, HTMLNode_Info* node, char* out, size_t capacity,
                           int suppressZero) {
  if (out == nullptr || capacity == 0) return;
  out[0] = '\0';
  if (import == nullptr || node == nullptr) return;

  // 1. The default width from the border attribute.
  std::string defaultWidth = "0";
  if (const HTMLAttr_Info* border = FindAttribute(node, "border")) {
    defaultWidth = border->value != nullptr ? std::string(border->value).substr(0, kBorderWidthTextMax) : "1";
    // A negative width draws no border; read as a record's width word it would wrap to 65,5xx.
    const size_t first = defaultWidth.find_first_not_of(" \t");
    if (first != std::string::npos && defaultWidth[first] == '-') defaultWidth = "0";
  }
  Trace("CalcBorderSetFromHTML: Step 1");

  const bool image = Named(node, "img");
  if (image) AppendImageMargins(import, node, out, capacity);

  // A block or table part whose chain carries no border property at all: every climbing look-up below
  // would come back empty.
  const bool mayHaveBorder = image || ChainMayHaveBorder(import, node);
  const bool climb = !image;

  // 3. The drop-shadow form.
  if (mayHaveBorder) {
    const StyleText bottom = Css(import, node, P::BorderBottomWidth, climb);
    const StyleText right = Css(import, node, P::BorderRightWidth, climb);
    long bottomWidth = 0;
    long rightWidth = 0;
    if (LeadingInteger(bottom.get(), &bottomWidth) && bottomWidth == 12 && LeadingInteger(right.get(), &rightWidth) &&
        rightWidth == 12) {
      AppendWholeEntry(out, capacity, " BorderEffects='DROP_SHADOW'");
      AppendWholeEntry(out, capacity, " BorderStyle='none'");
      return;
    }
  }

  // 4. Widths.
  struct Width {
    CSSProperty property;
    const char* prefix;
  };
  static constexpr Width kWidths[] = {
      {P::BorderBottomWidth, " BorderThicknessBottom="},
      {P::BorderTopWidth, " BorderThicknessTop="},
      {P::BorderLeftWidth, " BorderThicknessLeft="},
      {P::BorderRightWidth, " BorderThicknessRight="},
  };
  // The first side drawn (a width above 0): the record has one colour and style, and a side alone, as
  // the bar of Outlook's "border:none;border-left:solid blue 1.5pt", gives them.
  static constexpr CSSProperty kSideColors[] = {P::BorderBottomColor, P::BorderTopColor, P::BorderLeftColor,
                                                P::BorderRightColor};
  static constexpr CSSProperty kSideStyles[] = {P::BorderBottomStyle, P::BorderTopStyle, P::BorderLeftStyle,
                                                P::BorderRightStyle};
  int drawnSide = -1;
  int sidesDrawn = 0;
  for (size_t i = 0; i < std::size(kWidths); ++i) {
    const Width& w = kWidths[i];
    const StyleText css = mayHaveBorder ? Css(import, node, w.property, climb) : StyleText();
    std::string width = defaultWidth;
    if (css.has()) width = css.get()[0] != '\0' ? DrawnWidthText(import, css.get()) : "1";
    if (css.has() && DrawsWidth(width.c_str())) {
      // Top, then left, as the whole border's colour and style are asked for.
      if (drawnSide < 0 || (i == 1 && drawnSide != 1) || (i == 2 && drawnSide != 1)) drawnSide = static_cast<int>(i);
      ++sidesDrawn;
    }
    if (suppressZero != 0 && !width.empty() && width[0] == '0') continue;
    AppendQuoted(out, capacity, w.prefix, width.c_str());
  }
  // Only when some sides are drawn and others not: four drawn sides read as before.
  const bool oneSideFirst = drawnSide >= 0 && sidesDrawn < 4;

  // 5. Colour.
  if (mayHaveBorder) {
    StyleText color = oneSideFirst ? NonEmptyOwnOrClimbed(import, node, kSideColors[drawnSide], climb) : StyleText();
    if (!color.has())
      color = FirstCss(import, node, {P::BorderColor, P::BorderTopColor, P::BorderLeftColor}, {climb, true, true});
    if (color.has()) AppendQuoted(out, capacity, " BorderColor=", color.get());
  }
  Trace("CalcBorderSetFromHTML: Step 6");

  // 6. Style.
  StyleText style = mayHaveBorder && oneSideFirst ? NonEmptyOwnOrClimbed(import, node, kSideStyles[drawnSide], climb)
                                                  : StyleText();
  if (!style.has() && mayHaveBorder)
    style = FirstCss(import, node, {P::BorderStyle, P::BorderTopStyle, P::BorderLeftStyle}, {climb});
  if (style.has()) {
    AppendQuoted(out, capacity, " BorderStyle=", plat::TextEqualNoCase(style.get(), "hidden") ? "none" : style.get());
  } else if (std::strstr(out, "BorderThickness") != nullptr) {
    AppendWholeEntry(out, capacity, " BorderStyle='SOLID'");
  }

  // 7. Padding, when a border is drawn: a side that says "none" as its width (Outlook's
  // "border:none" before its bar) draws nothing, and takes no padding from one that is drawn.
  const char* styleEntry = std::strstr(out, "BorderStyle=");
  const bool drawn = styleEntry != nullptr && FindNoCase(styleEntry, "NONE") == nullptr;
  if (drawn) {
    const StyleText padding = PaddingLeft(import, node);
    const int32_t pixels = padding.has() ? LengthPixels(import, padding.get()) : 0;
    if (pixels > 0) AppendNumberEntry(out, capacity, "PaddingLeft", pixels);
  }
  Trace("CalcBorderSetFromHTML: Step 7");
}

int BuildCellBorderProperties(HTMLImport_Info* import, HTMLNode_Info* node, char* text, size_t capacity) {
  if (import == nullptr || node == nullptr || text == nullptr || capacity == 0) return 0;
  // The question goes down the tree in document order, without recursion: an element that is no cell
  // or row hands it to its children, a row asks itself and then its children, a cell only itself.
  std::vector<HTMLNode_Info*> pending{node};
  while (!pending.empty()) {
    HTMLNode_Info* current = pending.back();
    pending.pop_back();
    bool descend = true;
    if (IsCellOrRow(current)) {
      if (AddCellKeys(import, current, text, capacity)) return 1;
      descend = Named(current, "tr");
    }
    if (!descend) continue;
    // Children pushed last-first so that the first child is asked first.
    for (HTMLNode_Info* child = current->lastChild; child != nullptr; child = child->prevSibling)
      pending.push_back(child);
  }
  return 0;
}

// The computed style of an element, as a browser's style system keeps it: made once per element, the
// first time the walk (or a step looking at the element from elsewhere) asks for it, from the cascade
// of its own style attribute and the rules it matches (the sheet's matching stays MatchingRules'), with
// the values the walk reads kept as fields: each property's cascaded text, worked out the first time
// it is asked and kept, its length read once, and the size of the element's text resolved against its
// parent's computed style. One table (kCSSProperties) names the properties, says which of them
// inherit and what a length of each counts its ems from.
//
// The styles of an import live in blocks of its own (ComputedStyles_Info) and are found through the
// element's styleSlot, checked against the element they were made for: a freed node's number never
// reaches a new node. A style sheet read during the walk can change any element's cascade: the import
// forgets every style then (ForgetComputedStyles), and they are made again as asked. Memory grows with
// the elements asked about and the values they declare, never with the questions asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct HTMLImport_Info;
struct HTMLNode_Info;

// The properties the import and the HTML writer read. The order is the table's.
enum class CSSProperty : uint8_t {
  FontFamily,
  FontSize,
  FontWeight,
  FontStyle,
  Color,
  BackgroundColor,
  Background,
  BackgroundImage,
  TextDecoration,
  TextAlign,
  Direction,
  LineHeight,
  LetterSpacing,
  WhiteSpace,
  MarginTop,
  MarginRight,
  MarginBottom,
  MarginLeft,
  PaddingTop,
  PaddingRight,
  PaddingBottom,
  PaddingLeft,
  BorderTopWidth,
  BorderRightWidth,
  BorderBottomWidth,
  BorderLeftWidth,
  BorderTopStyle,
  BorderRightStyle,
  BorderBottomStyle,
  BorderLeftStyle,
  BorderTopColor,
  BorderRightColor,
  BorderBottomColor,
  BorderLeftColor,
  Border,
  BorderTop,
  BorderRight,
  BorderBottom,
  BorderLeft,
  BorderWidth,
  BorderStyle,
  BorderColor,
  Width,
  Height,
  VerticalAlign,
  Display,
  ListStyleType,
  ListStyle,
  TextIndent,
  Visibility,
  Position,
  Float,
  Margin,
  Padding,
  Font,
  ZIndex,
  Left,
  Top,
  Right,
  Bottom,
  BorderCollapse,
  BorderSpacing,
  Count,
};
constexpr size_t kCSSPropertyCount = static_cast<size_t>(CSSProperty::Count);
static_assert(kCSSPropertyCount <= 64, "a computed style keeps one bit per property in a 64-bit word");

// What a property's em (and share) counts from when its length is resolved to pixels.
enum class CSSLengthBasis : uint8_t {
  None,        // no length (a keyword, a colour, a name)
  ParentFont,  // font-size: ems and shares of the parent's text size
  OwnFont,     // margins, padding, borders, indents, spacing: ems of the element's own text size
};

struct CSSPropertyDef {
  std::string_view Name;
  bool Inherited;  // an element that declares none takes its parent's
  CSSLengthBasis Basis;
};
extern const CSSPropertyDef kCSSProperties[kCSSPropertyCount];

// The property of a name (case ignored); CSSProperty::Count for a name the table does not hold.
CSSProperty CSSPropertyByName(std::string_view name);

struct ComputedStyle_Info;

// The element's computed style, made on first ask; null for a node that is no element (a text node
// reads the rules of the element around it) or a null import. Memory that runs out throws
// std::bad_alloc.
ComputedStyle_Info* ComputedStyleOf(const HTMLImport_Info* import, HTMLNode_Info* element);

// The cascaded text of the property for the node, as FindStyleValue reads it (the node's own style
// attribute, else the rules of the nearest element at or above it, shorthands taken apart), kept in
// the element's computed style: the first ask looks it up, every later one reads the field. Null when
// nothing gives it. The text stays until the import forgets its styles (a sheet read, the tree freed):
// read it, do not keep it.
const char* ComputedText(const HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property);
// The text the element's own style attribute alone gives the property (the rules left out), kept as
// ComputedText keeps its: null for a node that is no element or when the attribute gives none.
const char* ComputedInlineText(const HTMLImport_Info* import, HTMLNode_Info* element, CSSProperty property);
// False when nothing the cascade of the node (a text node: of the element around it) declares can
// give the property, no declaration of its family: a look-up of it, or of any property of that family,
// comes back empty without one.
bool ComputedStyleMayGive(const HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property);
// A CSS length read once: its number and unit.
enum class CSSUnit : uint8_t { None, Pixels, Points, Ems, Rems, Exs, Inches, Centimetres, Millimetres, Other };
struct CSSLength {
  bool Number = false;  // the text begins with a number (after blanks)
  double Value = 0;
  CSSUnit Unit = CSSUnit::None;
};
// A length text read as the block spacing reads one: blanks, tabs and a ';' at either end trimmed, the
// number (strtod's), then the unit.
CSSLength ReadCSSLength(std::string_view value);
// Its pixels: ems count from `em` pixels, rems from a browser's 16; a bare number other than 0, a
// share, auto and anything that is no length give `otherwise`.
double CSSLengthPixels(const CSSLength& length, double em, double otherwise);
// A font-size value in pixels, counted from the `around` pixels of the text around (keywords, smaller,
// larger, shares, lengths); 0 when unread or outside 0 to 1000.
double CSSFontPixels(std::string_view value, double around);
// The length of the property's text as the block spacing reads it (blanks, tabs and a ';' at either end
// trimmed), read once and kept. Number false when the node gives the property no text or none that
// begins with a number.
CSSLength ComputedLength(const HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property);

// The pixels of the element's text: its own font-size resolved against its parent's (a heading's a
// browser's size of it), inherited from the parent where it gives none; a page that sizes nothing
// shows its text at 16 pixels. Worked out once per element.
double ComputedTextPixels(const HTMLImport_Info* import, HTMLNode_Info* element);

// Answers of the walk that an element's style and its ancestors' decide, kept with its computed style
// so that each is worked out once per element, from its parent's, rather than by a climb per
// question. A word of 0 is not worked out yet: the caller keeps its answer there, made distinct from 0.
enum class StyleMemo : uint8_t {
  AlignmentFrom,  // the alignment the element's blocks give what they hold
  // Whether the element or an ancestor its climbs reach declares a border property.
  BorderChain,
  // Per kind of climb (StyleClimb's order), a block (KeepWithComputedStyles) of the elements whose own
  // values answer each climbing border property.
  BorderHoldersBlocks,
  BorderHoldersTableParts,
  BorderHoldersToRoot,
  TableFirstCell,  // a table's first cell and the padding a browser draws in it
  Count
};
constexpr size_t kStyleMemos = static_cast<size_t>(StyleMemo::Count);
// The element's word for the answer; null for a node that is no element.
uintptr_t* StyleMemoOf(const HTMLImport_Info* import, HTMLNode_Info* element, StyleMemo memo);

// Zeroed memory of the import's styles' blocks, kept as long as the styles are (a memo word may point
// at it); throws std::bad_alloc when memory runs out.
void* KeepWithComputedStyles(const HTMLImport_Info* import, size_t bytes);

// Forgets every computed style (a sheet read during the walk can change any element's cascade).
void ForgetComputedStyles(HTMLImport_Info* import);
// Frees the import's styles: the tree is going.
void ReleaseComputedStyles(HTMLImport_Info* import);
// How many computed styles were made, in the process so far: a test tells a style made once per
// element from one made per question.
uint64_t ComputedStylesMade();

// The import's CSS: style-sheet text read into rules, the rule and selector match against the
// parser's tree, the look-up of a property for a node (inline style first, then the cascade of the
// matching rules, with the shorthands border, margin, padding and background taken apart), and lengths
// in inches and pixels with the import's unit factors.
//
// The selectors read: type, universal, id and class selectors and compounds of them (p.note#main,
// .a.b: every class named must be one of the element's classes), chains of them joined by a blank
// (descendant at any depth) or '>' (child), comma lists, ":link" (ignored), comments and HTML comment
// markers around a sheet. A selector with anything else (other pseudo-classes, attribute selectors,
// sibling combinators) is skipped without error; the rest of its list still counts. @-rules are
// skipped whole, with the rules nested in their blocks; comments count as blanks wherever they stand.
// Among the rules that match an element the one of greatest weight gives a property (ids over classes
// over elements), and of equal weight the later one; an inline style beats every rule.
//
// The rules of a list are indexed by the key of their subject (id, else a class, else the element
// name), as browsers do: an element meets only the rules that can match it, once, and the rules it
// matches are kept in their cascade order until the tree or the rules change, so that its text and its
// many property look-ups pay nothing more. Reading and matching cost time linear in the sheet. The
// rules, selectors and declaration texts the reader makes come from the list's pool, taken in large
// blocks and freed at once with the list: a sheet of many rules is a few allocations, not several per
// rule.
//
// Every value a look-up returns is a new text of the parser's string duplicator: the caller frees
// it with FreeParserMemory. Property and attribute names compare without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>

#include "htmlimport/computedstyle.h"
#include "store/hostapi.h"

struct HTMLImport_Info;
struct HTMLNode_Info;
struct StyleProp_Info;

// ---- Rules and selectors ---------------------------------------------------------------------------

// Combinator flags of a simple selector: how its left-hand selector relates to the node it matched.
constexpr uint16_t kCSSLeftIsParent = 1;    // the left selector must match the parent
constexpr uint16_t kCSSLeftIsAncestor = 2;  // the left selector must match some ancestor

// Limits of the sheet reader.
constexpr size_t kCSSNameMax = 127;             // element and class names are cut here
constexpr size_t kCSSSelectorTextMax = 8191;    // a longer selector adds nothing
constexpr size_t kCSSDeclarationTextLimit = 4097;  // a block this long or longer is refused
constexpr size_t kCSSAtKeywordMax = 127;
constexpr size_t kCSSPropertyNameMax = 119;     // look-up names are cut here

// One simple selector. Element, Class and Id live in the selector's own block (freed with it), or are the
// shared empty text when absent.
struct CSSSelector_Info {
  char* Element;              // empty: any element
  char* Class;                // empty: the selector names no class; else its classes, blank-separated
  uint16_t Combinator;        // kCSSLeftIsParent, kCSSLeftIsAncestor
  CSSSelector_Info* Left;     // the simple selector to its left; null for the leftmost
  char* Id;                   // empty (or null): the selector names no id
};

// The declarations of a comma list's rules: every rule of the list reads the same block, so they
// share it (counted) instead of each holding a copy; it is parsed once, on the first look-up.
struct CSSDeclarations_Info {
  uint32_t References;
  uint32_t Parsed;            // Properties was built (it may have come out empty)
  char* Text;                 // the text between the braces, terminated
  StyleProp_Info* Properties;
  uint32_t Pooled;            // the block and its text live in the list's pool (only Properties is freed)
};

// One rule. The subject is the rightmost simple selector; its Left links lead to the leftmost.
struct CSSRuleIndex_Info;
struct CSSRule_Info {
  CSSSelector_Info* Selector;         // null: the rule matches every element
  CSSDeclarations_Info* Declarations; // null: the rule has no text and never gives a value
  CSSRule_Info* Next;                 // document order
  uint32_t Weight;                    // ids << 16 | classes << 8 | elements, each held to 255
  uint32_t Order;                     // position in its list, given when the list indexes it
  CSSRuleIndex_Info* Index;           // on a list's first rule only: the list's index (owned)
  uint32_t Pooled;                    // the rule and its selectors live in the list's pool, freed with it
};

// Reads the text (length bytes, any length; the text need not be terminated) and appends a rule per
// selector of each selector list to import->RuleListA, in document order. Malformed text is skipped.
// "@import", "@media", "@charset" and "@font-face" rules show "<product>: Ignoring @... rules for now"
// through the host's message routine. Returns kRTOk. Memory that runs out throws std::bad_alloc (the
// import front ends turn it into kRTNoMemory): a rule left out would change the page unseen.
RTStatus ParseStyleSheet(HTMLImport_Info* import, const char* text, size_t length);

// The position after a run of letters and digits that begins with a letter (position itself when the
// character there is no letter); the run is copied into buffer cut to capacity - 1 and terminated.
size_t ReadCSSIdentifier(size_t position, const char* text, size_t length, char* buffer, size_t capacity);
// The first position at or after position that is not a blank or a line feed.
size_t SkipCSSFiller(size_t position, const char* text, size_t length);
// From one character after position: just past the next ';', or, when a '{' comes first, just past
// the '}' that closes it, the braces of blocks nested in it counted; the length when neither comes or
// the block is not closed. A ';' or a brace inside a quoted string or a comment counts for nothing.
size_t SkipCSSDeclaration(size_t position, const char* text, size_t length);

// The weight of a selector chain: ids << 16 | classes << 8 | elements, each count held to 255.
uint32_t SelectorWeight(const CSSSelector_Info* selector);

// A selector with copies of the non-empty names and no left selector; null without memory.
CSSSelector_Info* InitCSSSelector(const char* element, const char* className, uint16_t combinator);
void ClearCSSRule(CSSRule_Info* rule);
// Links the rule after the last rule of the list (the list's index knows its end: no walk).
void AppendCSSRule(CSSRule_Info** list, CSSRule_Info* rule);
// Gives the rule its own terminated copy of length bytes of the text. False (the rule keeps what it
// had) for a null text, a length of 0, a length of kCSSDeclarationTextLimit or more, or no memory.
bool SetRuleDeclarations(CSSRule_Info* rule, const char* text, size_t length);
// Frees the rule's selector chain, its share of the declarations and the rule (a pooled rule's own
// memory goes with its list's pool).
void DestroyCSSRule(CSSRule_Info* rule);
// Frees every rule of the list and empties it.
void FreeCSSRuleList(CSSRule_Info** list);

// 1 when the rule applies to the node: the node is a start tag or start-end tag with an element name,
// and the rule has no selector or its subject matches. elementOnly: classes and ids are not compared,
// and a selector that names a class or an id never matches.
int RuleMatchesNode(const CSSRule_Info* rule, const HTMLNode_Info* node, bool elementOnly);
int SelectorMatchesNode(const CSSSelector_Info* selector, const HTMLNode_Info* node, bool elementOnly);

// ---- Look-ups ---------------------------------------------------------------------------------------

// The value of a property for the node: its own "style" attribute (parsed once, kept on the node),
// else the rules. Null for a null node, an empty name or no value.
char* FindStyleValue(HTMLNode_Info* node, const char* property, CSSRule_Info* listA, CSSRule_Info* listB);
// How many times FindStyleValue was asked, in the process so far, so that a test can tell a look-up
// that climbs once from one that climbs per element.
uint64_t StyleValuesRead();
// True when nothing can give the node a property: it has no style attribute (or one that declares
// nothing) and no rule of either list matches the nearest element at or above it. Memory that runs
// out throws std::bad_alloc.
bool DeclaresNoStyle(HTMLNode_Info* node, CSSRule_Info* listA, CSSRule_Info* listB);
// The value from the rules alone, for the nearest element at or above the node: of the rules that
// match it and give the property, the one of greatest weight, the later of equal weight (the rules of
// listA after those of listB). Null when none gives it.
char* FindStyleValueFromCSSRules(const HTMLNode_Info* node, const char* property, CSSRule_Info* listA,
                                 CSSRule_Info* listB);
// The rules of the list that match the element, strongest first (weight, then the later rule), kept
// for the element until the rules or the tree change; *rules points at them. 0 for no element. The
// first call of a list indexes it (and any rule linked after the last call). Memory that runs out
// throws std::bad_alloc.
size_t MatchingRules(CSSRule_Info* list, const HTMLNode_Info* element, const CSSRule_Info* const** rules);
// The same, kept for the element only when they were kept already: *rules stays valid until the next
// call for the list. For a caller that keeps what it needs of them itself (the computed style keeps
// them once per cascade), so that the elements it asks about cost no memory of the index's.
size_t MatchingRulesUnkept(CSSRule_Info* list, const HTMLNode_Info* element, const CSSRule_Info* const** rules);
// False only when no rule of the list (null: none) sets display, and a style attribute's text
// (null: none) does not: a look-up of an element's display then needs no match. A text that names it,
// or holds a comment or an escape that could make the name when read, may set it.
bool CSSRulesMayDeclareDisplay(CSSRule_Info* list);
bool StyleTextMayDeclareDisplay(const char* text);
// The rule candidates the look-ups of a list have tried against elements so far (each a selector
// match): what the index saves shows here.
uint64_t CSSMatchSteps(const CSSRule_Info* list);
// The words the matching has read out of elements' class attributes, in the process so far: each
// element's classes are split once for all the rules that name a class, which a test can tell from a
// pass over the attribute per rule.
uint64_t ClassWordsRead();
// Forgets the rules each element of the tree matched: the tree is going (the cache names its nodes).
void ForgetStyleMatches(HTMLImport_Info* import);
// The same for one list: a tree still being built moves and frees its elements.
void ForgetRuleMatches(CSSRule_Info* list);

// The value of a property in one declaration list, derived from border, margin, padding or
// background when the property itself is absent. Null when nothing gives it.
char* FindStyleValueInternal(const StyleProp_Info* list, const char* property);

// What StyleAttrElem found.
enum StyleAttrKind : int32_t {
  kStyleFoundNothing = 0,
  kStyleFoundCSS = 1,
  kStyleFoundAttribute = 2,
  kStyleFoundStop1 = 3,      // the climb met an element named stop 1 (then 2, then 3)
  kStyleFoundStop2 = 4,
  kStyleFoundStop3 = 5,
};

// Where StyleAttrElem looks.
struct StyleAttrQuery {
  const char* Property = nullptr;    // a CSS property, or null
  const char* Attribute = nullptr;   // an HTML attribute, or null
  const char* Stop[3] = {};          // element names that end the climb, or null
  bool Climb = false;                // go on to the ancestors
};

// The node's CSS value, else its attribute, for the node and (climbing) its ancestors in turn; an
// element named by a stop name ends the search with a copy of that name. A climb that starts at a
// div, p, blockquote or center element stops at any other element, and one that starts at a table,
// tr, td or th at any other element. *kind (may be null) receives a StyleAttrKind.
char* StyleAttrElem(HTMLNode_Info* node, const StyleAttrQuery& query, StyleAttrKind* kind, CSSRule_Info* listA,
                    CSSRule_Info* listB);
// The same answers for the import's own rules, read from the elements' computed styles
// (htmlimport/computedstyle.h): FindStyleValue(node, property, import->RuleListA, import->RuleListB)
// and StyleAttrElem(node, query, kind, import->RuleListA, import->RuleListB), without a look-up of the
// text after the first ask of each element's each property. A new text of the parser's duplicator,
// as theirs.
char* ImportStyleValue(const HTMLImport_Info* import, HTMLNode_Info* node, const char* property);
// The same by the property's entry in the computed style's table: no name to look up.
char* ImportStyleValue(const HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property);
char* StyleAttrElem(const HTMLImport_Info* import, HTMLNode_Info* node, const StyleAttrQuery& query, StyleAttrKind* kind);
// How far a climb of StyleAttrElem that starts at the node goes: held to div, p, blockquote and
// center elements when it starts at one, to table parts (table, tr, td, th) when it starts at one,
// else on to the root.
enum class StyleClimb : uint8_t { Blocks = 0, TableParts = 1, ToRoot = 2 };
constexpr size_t kStyleClimbs = 3;
StyleClimb StyleClimbFrom(const HTMLNode_Info* start);
// Whether a climb of that kind goes on to the ancestor.
bool StyleClimbPasses(StyleClimb climb, const HTMLNode_Info* ancestor);

// The property's leading decimal integer (inline style first, then the rules); the fallback when the
// property is absent or holds no number.
int32_t GetStyleInteger(HTMLNode_Info* node, const char* property, CSSRule_Info* listA, CSSRule_Info* listB,
                        int32_t fallback);
// The same for the import's own rules, read from the node's computed style.
int32_t ImportStyleInteger(const HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property,
                           int32_t fallback);

// A CSS length in inches, by the unit in its first word (in, cm, mm, pt, px, em, ex); a bare number
// above 0 (or any, with AllowZeroSize) counts as pixels. The fallback for anything else.
double CSSLengthToInches(const HTMLImport_Info* import, const char* text, double fallback);
// A CSS length in pixels (the unit anywhere in the text; an ex counts as an em), truncated toward
// zero and held to the range of int32_t. The fallback for anything else.
int32_t CSSLengthToPixels(const HTMLImport_Info* import, const char* text, int32_t fallback);

// How SumAncestorSpacing adds up the values it meets climbing from the node.
enum class SpacingDepth : int32_t {
  Nearest = 0,        // the nearest value at or above the node (0 at a cell without one)
  AboveNearest = 1,   // the sum of the values above the nearest one
  All = 2,            // the sum of all values up to the root (or the first cell without one)
};
// A spacing property (such as "margin-left") summed over the node and its ancestors, in inches; a
// value with '%' counts as its number times 0.075 inch.
double SumAncestorSpacing(const HTMLImport_Info* import, HTMLNode_Info* node, const char* property,
                          SpacingDepth depth, bool stopAtCell);

// The point size of an HTML font size 1 to 7, or of a size relative to the current size with the
// sign '+' or '-' (0: none); any other size gives the import's default of 10 points.
uint8_t MapHTMLFontSize(const HTMLImport_Info* import, int32_t size, char sign, int32_t currentSize);
// The HTML font size 1 to 7 that MapHTMLFontSize takes the points of; 0 for the default's.
int HTMLFontSizeIndex(const HTMLImport_Info* import, int32_t size, char sign, int32_t currentSize);

// Reads the style sheet a link element names into the rules, when its "rel" is "stylesheet". Only a
// relative name inside the import's base directory is read (no absolute path, no drive, no "..", no
// scheme), from disk, never fetched, by the rule of pictures (ResolveLocalImagePath: the file, links
// resolved, lies inside the base directory), and only a plain file of at most kExternalStyleSheetMax
// bytes. kRTOk, or kRTFileOpenFailed when there is no such readable file.
constexpr uint64_t kExternalStyleSheetMax = uint64_t{1} << 20;
RTStatus LoadExternalStyleSheet(HTMLImport_Info* import, const HTMLNode_Info* link);

// The text writer: every text node of the page becomes text runs in the font its ancestors give it
// (font elements, headings, emphasis elements and their CSS), with a colour record around them for
// a colour or a highlight. The attachment markers that forwarded mail leaves in text ("(See attached
// file: 'name')") become the note's attachment icons.
//
// What the lexer holds (UTF-8, or the raw bytes of another set) is translated into LMBCS before
// anything is looked at, preformatted text too. A text longer than one run can hold is written as
// several runs one after the other: nothing is cut.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "builders/builders.h"
#include "htmlimport/computedstyle.h"
#include "htmlimport/csstokens.h"
#include "htmlimport/internal.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/nocase.h"
#include "store/altercontext.h"
#include "store/attach.h"
#include "store/color.h"
#include "store/fontspec.h"
#include "store/propstr.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

// ---- What text inherits --------------------------------------------------------------------------
// Every text node asks its ancestors the same questions (the nearest weight, colour, face, size ...):
// climbing them all for each text would make a page cost its text times its depth. An element's
// answer is its own, else its parent's, so each element's answer is worked out once and kept until
// the tree goes or a style sheet adds rules.
namespace {

// The climbing look-ups of StyleAttrElem that are kept, each per kind of climb (StyleClimb).
enum KeptClimb : uint8_t {
  kKeptWeight, kKeptItalic, kKeptPosition, kKeptColor, kKeptDirection, kKeptShorthand, kKeptLetterSpacing, kKeptClimbs
};
// The text writer's own climbs.
// kKeptHeadingStyle: whether the elements from one up to its heading size or weigh the text (Bits 1
// and 2); kKeptNearestSize: the nearest font-size at or above an element; kKeptUnderlying: the
// colour of the nearest cell, row, table or body at or above it that gives one (in Value).
enum KeptLook : uint8_t {
  kKeptDecoration, kKeptSize, kKeptFace, kKeptHighlight, kKeptPhrase, kKeptHeadingStyle, kKeptNearestSize,
  kKeptUnderlying, kKeptLooks
};

// A value that elements give their text, kept once per distinct value of the page, with what the
// looks read out of it worked out on first use: a page whose elements repeat the same few values
// (a template, a Word page's classes) reads each of them once, not once per element or per text.
struct KeptText {
  std::string Text;
  uint32_t Number = 0;    // 1 + its place in the cache's texts
  uint32_t Size = 0;      // a font size's facts (SizeFacts); 0: not read yet
  int8_t Face = -1;       // a font family's: its kind of face (ApplyFace), -1 not read yet
  std::string FaceName;   // ... and the name the face table knows it by
  int8_t Colour = -1;     // a colour's: whether it parses, -1 not read yet
  uint16_t ColourIndex = 0;
  ColorValue ColourValue = 0;
};

struct KeptAnswer {
  int8_t State = 0;    // 0 not worked out (or, from an element's own look, "ask the parent"), 1 none, 2 a value
  int8_t Kind = 0;     // what was found: a StyleAttrKind, or the look's own kind
  uint8_t Bits = 0;    // decorations: the font bits of the elements at and above
  uint8_t Inner = 0;   // ... of those below the nearest that gives a text-decoration (each draws its own)
  uint32_t Value = 0;  // the KeptText's Number (0: none), or a colour
};

const char* TextOfValue(const KeptText* value) { return value != nullptr ? value->Text.c_str() : nullptr; }

// Bits of ElementAnswers::Filled beside one per StyleClimb (its climbs are answered).
constexpr uint8_t kLooksFilled = 0x08;  // the looks FillLooks answers are, and the heading and font element
constexpr uint8_t kOwnRead = 0x10;      // Own holds the element's own answers

struct ElementAnswers {
  KeptAnswer Climbs[kKeptClimbs][kStyleClimbs];
  KeptAnswer Looks[kKeptLooks];
  KeptAnswer Own[kKeptClimbs];  // the element's own answers to the climbs' questions
  // The nearest heading and the nearest font element at or above the element (null: none).
  HTMLNode_Info* Heading = nullptr;
  HTMLNode_Info* FontElement = nullptr;
  uint8_t Climb = 0;   // the kind of climb that starts at the element (ClimbKind); 0: not read yet
  uint8_t Filled = 0;  // what is worked out
};

// The kinds of the face look and of the phrase look.
enum FaceKind : int8_t { kNoFace, kFontFace, kTeletype, kFamily, kMonotype };
enum Shift : int8_t { kNoShift, kRaised, kLowered };

// The kind of climb that starts at the element (in the low bits), read once per element: every text
// below it asks. A climb of a kind other than ToRoot passes exactly the elements it can start at
// (blocks pass blocks, table parts table parts), so the kind also says which climbs pass it.
constexpr uint8_t kClimbRead = 0x80;
StyleClimb ClimbKind(ElementAnswers& answers, const HTMLNode_Info* node) {
  if (answers.Climb == 0) answers.Climb = static_cast<uint8_t>(kClimbRead | static_cast<uint8_t>(StyleClimbFrom(node)));
  return static_cast<StyleClimb>(answers.Climb & 3);
}
bool ClimbPasses(ElementAnswers& answers, const HTMLNode_Info* node, StyleClimb climb) {
  return climb == StyleClimb::ToRoot || ClimbKind(answers, node) == climb;
}

// The first family of a font-family value, read as CSS reads it: a string, or names with one blank
// between them, escapes resolved ("Gill\20 Sans", "\47 eorgia" and 'Gill Sans' name the same faces).
std::string FirstFamily(const char* value) {
  if (value == nullptr) return {};
  css::Tokenizer tokens(value);
  css::Token token;
  std::string name;
  bool blank = false;
  while (tokens.Next(&token)) {
    if (token.type == css::TokenType::kComma) break;
    if (token.type == css::TokenType::kWhitespace) {
      blank = !name.empty();
    } else if (token.type == css::TokenType::kString && name.empty()) {
      return token.value;
    } else if (token.type == css::TokenType::kIdent) {
      if (blank) name += ' ';
      name += token.value;
      blank = false;
    } else {
      break;
    }
  }
  return name;
}

}  // namespace

// An element's answers are kept by its depth in the tree, in a stack of entries as deep as the page:
// texts are written in the page's order, so the answers a text asks for are those of its ancestors,
// and an element's answers are needed no more once the walk has left it. The entry at an element's
// depth is given to the next element met at that depth, which keeps the cache as large as the page
// is deep, not as large as its elements are many. The node's importSlot names its depth (1 for the
// root); its answers stand only while the entry there names the node and the entry above names its
// parent: a node of a new tree (which comes with no number), an element left and met again, or one
// whose parent is not the one it was answered under is answered afresh, never from another's entry.
struct TextStyleCache_Info {
  struct Entry {
    const HTMLNode_Info* Node = nullptr;
    ElementAnswers Answers;
  };
  // By depth - 1, in blocks of kBlock entries made at once: answers already handed out never move.
  static constexpr size_t kBlock = 64;
  std::vector<std::unique_ptr<Entry[]>> Blocks;
  std::deque<KeptText> Texts;  // a deque: a text already handed out never moves
  std::unordered_map<std::string_view, KeptText*> TextIndex;  // by the text
  std::vector<std::pair<HTMLNode_Info*, ElementAnswers*>> Path;
  std::vector<HTMLNode_Info*> Made;  // the elements Of is giving entries, nearest first
  // The lone blank after a span or font that the element's last text was written with: it writes
  // no run of its own.
  const HTMLNode_Info* TakenBlank = nullptr;

  Entry& At(size_t index) { return Blocks[index / kBlock][index % kBlock]; }
  // Whether the node's entry holds its answers.
  bool Holds(const HTMLNode_Info* node) {
    const uint32_t slot = node->importSlot;
    if (slot == 0 || slot > Blocks.size() * kBlock || At(slot - 1).Node != node) return false;
    const HTMLNode_Info* parent = node->parent;
    if (parent == nullptr) return slot == 1;
    return slot > 1 && parent->importSlot == slot - 1 && At(slot - 2).Node == parent;
  }
  // The node's answers, made (none worked out) when absent, with those of the ancestors up to the
  // nearest whose answers are kept: each at its depth. Throws std::bad_alloc.
  ElementAnswers& Of(HTMLNode_Info* node) {
    if (Holds(node)) return At(node->importSlot - 1).Answers;
    Made.clear();
    HTMLNode_Info* kept = node;
    for (; kept != nullptr && !Holds(kept); kept = kept->parent) Made.push_back(kept);
    size_t depth = kept != nullptr ? kept->importSlot : 0;
    for (size_t i = Made.size(); i-- > 0;) {
      if (depth >= UINT32_MAX) throw std::bad_alloc();
      if (depth == Blocks.size() * kBlock) {
        std::unique_ptr<Entry[]> block(new Entry[kBlock]);
        Blocks.push_back(std::move(block));
      }
      Entry& entry = At(depth++);
      entry.Node = Made[i];
      entry.Answers = ElementAnswers{};
      Made[i]->importSlot = static_cast<uint32_t>(depth);
    }
    return At(node->importSlot - 1).Answers;
  }
  void Clear() {
    Blocks.clear();
    TextIndex.clear();
    Texts.clear();
  }
};

void ForgetTextStyleAnswers(HTMLImport_Info* import) {
  ForgetComputedStyles(import);
  if (import == nullptr || import->TextStyleCache == nullptr) return;
  import->TextStyleCache->Clear();
}

void ReleaseTextStyleCache(HTMLImport_Info* import) {
  ReleaseComputedStyles(import);
  if (import == nullptr) return;
  delete import->TextStyleCache;
  import->TextStyleCache = nullptr;
}

namespace {

// The longest text one run carries: what the session's text buffer holds.
constexpr size_t kRunTextMax = kTextBufferSize;
constexpr uint8_t kResetFace = 1;
constexpr uint8_t kResetPoints = 10;
// The size look's kind of a font element that gives a size of its own.
constexpr int8_t kSizedByFontElement = 1;
// The longest look a run's HTML-attributes record holds (both parts of KeptLook).
constexpr size_t kRunLookMax = 96;
constexpr size_t kHTMLAttributesStyleLengthAt = 8;  // the length word of the style text
// Marks of the decoration look, beside the font bits it gathers (no font has them): an underline
// drawn solid (u, ins, a link) and one an abbreviation dots.
constexpr uint8_t kSolidLineMark = 0x40;
constexpr uint8_t kDottedLineMark = 0x80;
constexpr uint8_t kFontElementPoints = 12;
// The kind of a highlight answer that a mark element gave (its own background or a browser's).
constexpr int8_t kMarkedText = 1;
// The pixels a browser draws HTML font sizes 1 to 7 at (entry 0 unused), in either mode; a size
// written in points that lands within kSizeSlackPixels of them is drawn alike.
constexpr unsigned kBrowserFontPixels[8] = {0, 10, 13, 16, 18, 24, 32, 48};
constexpr double kPixelsPerPoint = 4.0 / 3.0;
constexpr double kSizeSlackPixels = 0.5;
constexpr uint8_t kMonospaceFace = 4;
constexpr uint32_t kTabStop = 8;  // a browser's tab stops, in characters
constexpr char kLmbcsNoBreakSpace = static_cast<char>(0xFF);
constexpr uint16_t kLinkColor = kColorBlue;
constexpr double kPointsPerPixel = 0.77;

// Attachment markers: "(See attached file: 'name')".
constexpr std::string_view kMarkerPrefix = "See attached file: '";
constexpr size_t kMarkerMinChars = 24;   // from "(" to ")" inclusive
constexpr size_t kMarkerMaxChars = 149;
constexpr size_t kMarkerNameMax = 127;
constexpr const char* kAttachedProperties = "AlreadyAttached='Yes'";

bool IsElement(const HTMLNode_Info* node) {
  return node != nullptr && (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag) &&
         node->elementName != nullptr;
}

bool Named(const HTMLNode_Info* node, std::string_view name) { return IsElement(node) && ElementNameIs(node, name); }

bool IsSpanOrFont(const HTMLNode_Info* node) { return Named(node, "span") || Named(node, "font"); }

// An a that links somewhere: a named anchor without an address is no link, and its text is plain.
bool InheritsWord(const char* value) {
  std::string_view v(value);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return plat::EqualNoCase(v, "inherit") || plat::EqualNoCase(v, "currentcolor");
}

bool IsLink(const HTMLNode_Info* node) { return Named(node, "a") && FindAttribute(node, "href") != nullptr; }

// The element names the looks tell apart, read by the name's first letter: each element is asked
// about for every look.
enum NameKind : uint16_t {
  kNameU = 1, kNameA = 2, kNameStrike = 4, kNameIns = 8, kNameAbbr = 16, kNameVarCite = 32, kNameFont = 64,
  kNameTeletype = 128, kNameCell = 256, kNameMark = 512
};
uint16_t NameKinds(const HTMLNode_Info* node) {
  if (!IsElement(node)) return 0;
  const auto is = [node](std::string_view name) { return ElementNameIs(node, name); };
  switch (plat::FoldAscii(node->elementName[0])) {
    case 'a': return is("a") ? kNameA : is("abbr") || is("acronym") ? kNameAbbr : 0;
    case 'c': return is("cite") ? kNameVarCite : is("code") ? kNameTeletype : 0;
    case 'd': return is("del") ? kNameStrike : 0;
    case 'f': return is("font") ? kNameFont : 0;
    case 'i': return is("ins") ? kNameIns : 0;
    case 'k': return is("kbd") ? kNameTeletype : 0;
    case 'm': return is("mark") ? kNameMark : 0;
    case 's': return is("s") || is("strike") ? kNameStrike : is("samp") ? kNameTeletype : 0;
    case 't': return is("tt") ? kNameTeletype : is("td") || is("th") ? kNameCell : 0;
    case 'u': return is("u") ? kNameU : 0;
    case 'v': return is("var") ? kNameVarCite : 0;
    default: return 0;
  }
}

// A text node with text.
bool IsNonEmptyText(const HTMLNode_Info* node) {
  return node != nullptr && node->nodeType == kHTMLText && node->textEnd > node->textStart;
}

std::string_view TextOf(const HTMLImport_Info* import, const HTMLNode_Info* node) {
  const HTMLLexer_Info* lexer = import->Lexer;
  if (lexer == nullptr || node == nullptr || node->nodeType != kHTMLText || node->textEnd <= node->textStart ||
      node->textEnd > lexer->textLength)
    return {};
  return NodeText(lexer, node);
}

// A previous sibling span or font that ends in a text node with text: a lone blank after it is
// written at the end of that text (the element's last text, so that the blank is never lost).
bool FollowsTextSpan(const HTMLNode_Info* node) {
  const HTMLNode_Info* previous = node->prevSibling;
  return IsSpanOrFont(previous) && IsNonEmptyText(previous->lastChild);
}

// Whether the last text written ends in a blank (behind its colour and look records, if any).
bool LastTextEndsInBlank(const HTMLImport_Info* import) {
  const CDRecordNode* n = import->LastAppended;
  for (int step = 0; n != nullptr && step < 4 && (n->Signature == kSigEnd || n->Signature == kSigColor ||
                                                   n->Signature == kSigHTMLAttributes);
       ++step)
    n = n->Prev;
  return n != nullptr && (n->Signature == kSigTextRun || n->Signature == kSigBidiTextRun) && n->Data != nullptr &&
         n->Length > kTextRunFixedSize && n->Data[n->Length - 1] == ' ';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == ';')) text.remove_suffix(1);
  return text;
}

bool Contains(const char* text, const char* word) { return text != nullptr && FindNoCase(text, word) != nullptr; }

// The value without its blanks, lowered: "RGB(255, 255, 194)" compares as "rgb(255,255,194)".
std::string Squeezed(const char* value) {
  std::string out;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p == ' ' || *p == '\t') continue;
    out += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
  }
  return out;
}

// Pixels to points as the import counts them: × 0.77, a half and more up.
uint8_t PixelsToPoints(double pixels) {
  const double points = std::floor(pixels * kPointsPerPixel + 0.5);
  return points < 1 ? 0 : points > 255 ? 255 : static_cast<uint8_t>(points);
}

// The point size a CSS font-size gives; 0 when it gives none (the size is then left alone).
uint8_t CSSPointSize(const char* value, uint8_t current) {
  while (*value == ' ') ++value;
  char* end = nullptr;
  const double number = std::strtod(value, &end);
  const bool hasNumber = end != value;
  if (Contains(value, "px")) return hasNumber ? PixelsToPoints(number) : 0;
  // A rem counts from the root's size, a browser's 16 pixels (not from the size around the text).
  if (hasNumber && Contains(end, "rem")) return PixelsToPoints(number * kBrowserFontPixels[3]);
  if (hasNumber && Contains(end, "em")) {
    const double points = std::floor(number * current + 0.5);
    return points < 1 ? 0 : points > 255 ? 255 : static_cast<uint8_t>(points);
  }
  if (hasNumber && Contains(end, "%")) {
    const double points = std::floor(number * current / 100 + 0.5);
    return points < 1 ? 0 : points > 255 ? 255 : static_cast<uint8_t>(points);
  }
  if (hasNumber) {
    const long whole = std::strtol(value, nullptr, 10);
    return whole < 1 ? 0 : whole > 255 ? 255 : static_cast<uint8_t>(whole);
  }
  // A keyword has no number: the sizes the browsers give them, in points.
  struct Keyword {
    const char* Name;
    uint8_t Points;
  };
  static constexpr Keyword kKeywords[] = {{"xx-small", 7}, {"x-small", 8}, {"small", 10}, {"medium", 12},
                                          {"x-large", 18}, {"xx-large", 24}, {"large", 14}};
  std::string_view word(value);
  while (!word.empty() && (word.back() == ' ' || word.back() == ';')) word.remove_suffix(1);
  for (const Keyword& k : kKeywords)
    if (plat::EqualNoCase(word, k.Name)) return k.Points;
  // A browser steps a size by a fifth.
  if (plat::EqualNoCase(word, "smaller")) return static_cast<uint8_t>(std::max(1.0, std::floor(current / 1.2 + 0.5)));
  if (plat::EqualNoCase(word, "larger")) return static_cast<uint8_t>(std::min(255.0, std::floor(current * 1.2 + 0.5)));
  return 0;
}

// Whether a CSS font-size counts from the size around it.
bool RelativeSize(const char* value) {
  if (value == nullptr) return false;
  if (Contains(value, "rem")) return false;
  return Contains(value, "em") || Contains(value, "%") || Contains(value, "smaller") || Contains(value, "larger");
}

// What a font size's text gives whatever the size around it, read once per value: an absolute
// size's points (low byte) and the pixels of a size in rem or pixels (next byte), which each text
// then only reads.
constexpr uint32_t kSizeFactsKnown = 0x80000000u;
constexpr uint32_t kSizeRelative = 0x40000000u;  // counts from the size around it: worked out per text
constexpr uint32_t kSizePixels = 0x20000000u;  // a size in rem or pixels: its pixels kept (next byte)

uint32_t SizeFacts(KeptText* value) {
  if (value->Size != 0) return value->Size;
  const char* text = value->Text.c_str();
  uint32_t facts = kSizeFactsKnown;
  // Without a relative unit the size around does not count.
  if (RelativeSize(text))
    facts |= kSizeRelative;
  else
    facts |= CSSPointSize(text, kResetPoints);
  const bool rem = Contains(text, "rem");
  if (rem || Contains(text, "px")) {
    const double pixels = std::strtod(text, nullptr) * (rem ? kBrowserFontPixels[3] : 1);
    facts |= kSizePixels;
    if (pixels >= 1 && pixels <= 255) facts |= static_cast<uint32_t>(std::lround(pixels)) << 8;
  }
  value->Size = facts;
  return facts;
}

// What a climb asks each element: its computed value of a property (Count: none), else an HTML
// attribute, else whether it is named by either of two names.
struct ClimbQuestion {
  CSSProperty Property = CSSProperty::Count;
  const char* Attribute = nullptr;
  const char* Stop[2] = {};
};
// The questions of the kept climbs, by KeptClimb.
constexpr ClimbQuestion kClimbQuestions[kKeptClimbs] = {
    {CSSProperty::FontWeight, nullptr, {"b", "strong"}},  // kKeptWeight
    {CSSProperty::FontStyle, nullptr, {"i", "em"}},       // kKeptItalic
    {CSSProperty::Count, nullptr, {"sub", "sup"}},        // kKeptPosition
    {CSSProperty::Color, "color", {}},                    // kKeptColor
    {CSSProperty::Direction, "dir", {}},                  // kKeptDirection
    {CSSProperty::Font, nullptr, {}},                     // kKeptShorthand
    {CSSProperty::LetterSpacing, nullptr, {}},            // kKeptLetterSpacing
};

KeptAnswer OwnOrAbove(const KeptAnswer& own, const KeptAnswer& above) { return own.State != 0 ? own : above; }

// What one text node is written with.
struct RunStyle {
  uint8_t Font[kFontIDSize];
  bool ColorRecord = false;  // a colour record goes around the runs
  bool HighlightOnly = false;  // ... made for the highlight alone
  uint16_t ColorFlags = 0;
  ColorValue Color = 0;
  bool FoundValue = false;   // some ancestor gave a font value (the "font" shorthand is then not read)
  bool SizeGiven = false;    // the page sized the text (its size is not the reader's own)
  int SizeIndex = 0;         // the HTML size 1 to 7 of the font element that sized it; 0: none did
  bool DottedUnderline = false;  // the underline is an abbreviation's, which a browser dots
  uint8_t RemPixels = 0;     // the pixels of a size given in rem or px (0: none), which whole points may not say
  int16_t LetterSpacingTenths = 0;  // the room a browser adds after each letter, in tenths of a pixel (0: none)
};

class TextWriter {
 public:
  TextWriter(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node)
      : walk_(walk), import_(import), node_(node) {
    RTSessionState* state = walk != nullptr && walk->session != nullptr ? walk->session->State : nullptr;
    colorIndex_ = state != nullptr ? &state->ParsedColorIndex : &localIndex_;
    colorValue_ = state != nullptr ? &state->ParsedColor : &localValue_;
  }

  RTStatus Write();
  // Words that stand in the node's place as text of the element around it, in that text's look.
  RTStatus WriteWords(std::string_view text);

 private:
  // The font stack as it was before the text, its entry 1 holding the text's font.
  void RestoreFontStack();
  // The node's computed text of the property: borrowed, read it at once.
  const char* Style(HTMLNode_Info* node, CSSProperty property) const { return ComputedText(import_, node, property); }
  // What the node alone answers to the question (its text borrowed), as a climb reads it there.
  const char* OwnAnswer(HTMLNode_Info* node, const ClimbQuestion& question, StyleAttrKind* kind) const;

  // The cache of what elements give their text; made on first use. Throws std::bad_alloc.
  TextStyleCache_Info& Cache() {
    if (import_->TextStyleCache == nullptr) import_->TextStyleCache = new TextStyleCache_Info;
    return *import_->TextStyleCache;
  }
  KeptText* Kept(uint32_t number) { return number == 0 ? nullptr : &Cache().Texts[number - 1]; }
  KeptText* Keep(std::string_view text) {
    TextStyleCache_Info& cache = Cache();
    if (const auto found = cache.TextIndex.find(text); found != cache.TextIndex.end()) return found->second;
    if (cache.Texts.size() >= UINT32_MAX) throw std::bad_alloc();
    KeptText& kept = cache.Texts.emplace_back();
    kept.Text.assign(text);
    kept.Number = static_cast<uint32_t>(cache.Texts.size());
    cache.TextIndex.emplace(std::string_view(kept.Text), &kept);
    return &kept;
  }
  // The kept answer of an element (the text's parent, or its heading's) to one look that is asked
  // only of some texts: own(n) answers for an element alone (State 0 passes the look to its
  // parent) and combine(own, above) joins that with the parent's answer. The elements on the
  // way up to the first one answered are answered on the way down. Throws std::bad_alloc.
  template <typename Own, typename Combine>
  KeptAnswer Inherited(HTMLNode_Info* from, size_t which, Own own, Combine combine);
  // The parent and the elements above it up to the first whose answers filled() says are worked
  // out (returned; null when none) or the first a climb of that kind does not pass: Cache().Path.
  template <typename Filled>
  const ElementAnswers* PathUp(StyleClimb climb, Filled filled);
  // The element's own answers to the climbs' questions, read once per element.
  const KeptAnswer* OwnClimbs(HTMLNode_Info* node, ElementAnswers& answers);
  // Answers every kept climb of that kind for the parent and the elements above it that the kind
  // passes, each element's from its own answers and those of the element above it: once per
  // element and kind, not per question.
  void FillClimbs(StyleClimb climb);
  // The same for the looks an element answers from itself alone (decoration, phrase, face,
  // highlight, the heading and the font element around it), which reach the root; the parent's
  // answer to one.
  void FillLooks();
  KeptAnswer Look(size_t which);
  // An element's own answers to the looks; names: its NameKinds.
  KeptAnswer OwnDecoration(HTMLNode_Info* up, uint16_t names);
  KeptAnswer OwnPhrase(HTMLNode_Info* up, uint16_t names) const;
  KeptAnswer OwnFace(HTMLNode_Info* up, uint16_t names);
  KeptAnswer OwnHighlight(HTMLNode_Info* up, uint16_t names);
  // The parent's answer to the climb, kept per element; with climb false the parent's own answer
  // alone ("inherit" and all).
  KeptText* ClimbFrom(KeptClimb which, bool climb, StyleAttrKind* kind);
  bool ParseKeptColor(KeptText* value);
  // A letter-spacing as the node declares it, its ems (and exs) counted in pixels from the node's own
  // text size: what is inherited is the length the declaring element computes, not its ems.
  KeptText* KeepSpacing(HTMLNode_Info* node, const char* value);

  void ComputeStyle();
  bool BlankLooksAlike(HTMLNode_Info* blank);
  bool ApplyFontElement();
  void ApplyDecorations();
  void ApplyWeightStyleAndPosition();
  void ApplyPhrase();
  void ApplySize();
  void ApplyColor(HTMLNode_Info* parent);
  void ApplyDirection();
  void ApplyLetterSpacing();
  void ApplyFace();
  void ApplyHighlight(HTMLNode_Info* parent);
  ColorValue UnderlyingBackground(HTMLNode_Info* parent);
  static bool Vanishes(ColorValue text, ColorValue background);
  void ApplyShorthand();
  bool ParseColor(const char* text);

  uint8_t KeptWhiteSpace() const;
  std::string Translated(std::string_view raw);
  RTStatus WriteWithMarkers(const std::string& text);
  RTStatus WriteSegment(std::string_view text);
  std::string KeptLook() const;
  RTStatus TryMarker(const std::string& text, size_t open, size_t close);

  AlterContext_Info* walk_;
  HTMLImport_Info* import_;
  HTMLNode_Info* node_;
  RunStyle style_;
  uint16_t* colorIndex_;
  ColorValue* colorValue_;
  uint16_t localIndex_ = 0;
  ColorValue localValue_ = 0;
  bool fontElement_ = false;
  uint16_t savedDepth_ = 0;
  bool wholeText_ = true;  // no marker was converted: the text is written as one piece
  uint32_t column_ = 0;    // preformatted text: the column its last line reaches
  // The heading the text stands in (null: none), whether its style or its inner elements' size it or
  // weigh it, and the size of the text around it.
  HTMLNode_Info* heading_ = nullptr;
  bool headingSized_ = false;
  bool headingWeighed_ = false;
  uint8_t headingBase_ = kBrowserTextPoints;
  // The element the text's style is read from, its kept answers (which never move) and how far a
  // climb of StyleAttrElem from it goes.
  HTMLNode_Info* parent_ = nullptr;
  ElementAnswers* parentAnswers_ = nullptr;
  StyleClimb climb_ = StyleClimb::ToRoot;
};

template <typename Own, typename Combine>
KeptAnswer TextWriter::Inherited(HTMLNode_Info* from, size_t which, Own own, Combine combine) {
  if (from == nullptr) return {};
  TextStyleCache_Info& cache = Cache();
  // The parent's answers are found once per text: most looks end there.
  if (from == parent_ && parentAnswers_ == nullptr) parentAnswers_ = &cache.Of(parent_);
  ElementAnswers& first = from == parent_ ? *parentAnswers_ : cache.Of(from);
  if (first.Looks[which].State != 0) return first.Looks[which];
  auto& path = cache.Path;
  path.clear();
  path.emplace_back(from, &first);
  KeptAnswer above;
  above.State = 1;  // above the root: nothing
  for (HTMLNode_Info* n = from->parent; n != nullptr; n = n->parent) {
    ElementAnswers& answers = cache.Of(n);
    if (answers.Looks[which].State != 0) {
      above = answers.Looks[which];
      break;
    }
    path.emplace_back(n, &answers);
  }
  // own() may keep texts, never paths: the path stays as it is while it is answered.
  for (size_t i = path.size(); i-- > 0;) {
    above = combine(own(path[i].first), above);
    path[i].second->Looks[which] = above;
  }
  return above;
}

const char* TextWriter::OwnAnswer(HTMLNode_Info* node, const ClimbQuestion& question, StyleAttrKind* kind) const {
  *kind = kStyleFoundNothing;
  if (node == nullptr) return nullptr;
  if (question.Property != CSSProperty::Count) {
    if (const char* value = Style(node, question.Property)) {
      *kind = kStyleFoundCSS;
      return value;
    }
  }
  if (question.Attribute != nullptr) {
    if (const HTMLAttr_Info* attr = FindAttribute(node, question.Attribute)) {
      *kind = kStyleFoundAttribute;
      return attr->value != nullptr ? attr->value : "";
    }
  }
  if (node->elementName != nullptr) {
    for (int i = 0; i < 2; ++i) {
      if (question.Stop[i] == nullptr || !ElementNameIsText(node, question.Stop[i])) continue;
      *kind = static_cast<StyleAttrKind>(kStyleFoundStop1 + i);
      return question.Stop[i];
    }
  }
  return nullptr;
}

template <typename Filled>
const ElementAnswers* TextWriter::PathUp(StyleClimb climb, Filled filled) {
  TextStyleCache_Info& cache = Cache();
  auto& path = cache.Path;
  path.clear();
  path.emplace_back(parent_, parentAnswers_);
  for (HTMLNode_Info* n = parent_->parent; n != nullptr; n = n->parent) {
    ElementAnswers& answers = cache.Of(n);
    if (!ClimbPasses(answers, n, climb)) return nullptr;
    if (filled(answers)) return &answers;
    path.emplace_back(n, &answers);
  }
  return nullptr;
}

const KeptAnswer* TextWriter::OwnClimbs(HTMLNode_Info* node, ElementAnswers& answers) {
  if ((answers.Filled & kOwnRead) != 0) return answers.Own;
  for (size_t which = 0; which < kKeptClimbs; ++which) {
    KeptAnswer a;
    StyleAttrKind found = kStyleFoundNothing;
    const char* value = OwnAnswer(node, kClimbQuestions[which], &found);
    // "inherit" says the value of the element above.
    if (value != nullptr && !InheritsWord(value)) {
      a.State = 2;
      a.Kind = static_cast<int8_t>(found);
      a.Value = which == kKeptLetterSpacing ? KeepSpacing(node, value)->Number : Keep(value)->Number;
    }
    answers.Own[which] = a;
  }
  answers.Filled |= kOwnRead;
  return answers.Own;
}

void TextWriter::FillClimbs(StyleClimb climb) {
  const uint8_t bit = static_cast<uint8_t>(1u << static_cast<unsigned>(climb));
  if ((parentAnswers_->Filled & bit) != 0) return;
  const ElementAnswers* above = PathUp(climb, [bit](const ElementAnswers& a) { return (a.Filled & bit) != 0; });
  const auto& path = Cache().Path;
  const size_t kind = static_cast<size_t>(climb);
  KeptAnswer none;
  none.State = 1;  // above the root, or past where the climb stops: nothing
  // Own answers may keep texts, never paths: the path stays as it is while it is answered.
  for (size_t i = path.size(); i-- > 0;) {
    ElementAnswers& answers = *path[i].second;
    const KeptAnswer* own = OwnClimbs(path[i].first, answers);
    for (size_t which = 0; which < kKeptClimbs; ++which)
      answers.Climbs[which][kind] =
          own[which].State != 0 ? own[which] : above != nullptr ? above->Climbs[which][kind] : none;
    answers.Filled |= bit;
    above = &answers;
  }
}

void TextWriter::FillLooks() {
  if ((parentAnswers_->Filled & kLooksFilled) != 0) return;
  const ElementAnswers* above =
      PathUp(StyleClimb::ToRoot, [](const ElementAnswers& a) { return (a.Filled & kLooksFilled) != 0; });
  const auto& path = Cache().Path;
  KeptAnswer none;
  none.State = 1;  // above the root: nothing
  for (size_t i = path.size(); i-- > 0;) {
    HTMLNode_Info* n = path[i].first;
    ElementAnswers& answers = *path[i].second;
    const auto up = [&](size_t which) -> const KeptAnswer& {
      return above != nullptr ? above->Looks[which] : none;
    };
    // The bits of every element above count; the nearest text-decoration gives the value.
    const uint16_t names = NameKinds(n);
    const KeptAnswer decoration = OwnDecoration(n, names);
    KeptAnswer joined = OwnOrAbove(decoration, up(kKeptDecoration));
    joined.Bits = static_cast<uint8_t>(decoration.Bits | up(kKeptDecoration).Bits);
    // An element's own text-decoration replaces its own line, not those of the elements inside it.
    joined.Inner = decoration.State == 2 ? 0 : static_cast<uint8_t>(decoration.Bits | up(kKeptDecoration).Inner);
    answers.Looks[kKeptDecoration] = joined;
    const KeptAnswer phrase = OwnPhrase(n, names);
    joined = OwnOrAbove(phrase, up(kKeptPhrase));
    joined.Bits = static_cast<uint8_t>(phrase.Bits | up(kKeptPhrase).Bits);
    answers.Looks[kKeptPhrase] = joined;
    answers.Looks[kKeptFace] = OwnOrAbove(OwnFace(n, names), up(kKeptFace));
    // A cell ends the highlight without a value.
    answers.Looks[kKeptHighlight] = OwnOrAbove(OwnHighlight(n, names), up(kKeptHighlight));
    const bool element = IsElement(n);
    answers.Heading = element && HeadingDefaultPoints(n, kBrowserTextPoints) != 0 ? n
                      : above != nullptr                                          ? above->Heading
                                                                                  : nullptr;
    answers.FontElement = n->nodeType == kHTMLStartTag && (names & kNameFont) != 0 ? n
                          : above != nullptr                                        ? above->FontElement
                                                                                    : nullptr;
    answers.Filled |= kLooksFilled;
    above = &answers;
  }
}

KeptAnswer TextWriter::Look(size_t which) {
  if (parent_ == nullptr) return {};
  FillLooks();
  return parentAnswers_->Looks[which];
}

KeptText* TextWriter::ClimbFrom(KeptClimb which, bool climb, StyleAttrKind* kind) {
  if (!climb) {
    StyleAttrKind found = kStyleFoundNothing;
    const char* value = OwnAnswer(parent_, kClimbQuestions[which], &found);
    if (kind != nullptr) *kind = found;
    return value != nullptr ? Keep(value) : nullptr;
  }
  KeptAnswer answer;
  if (parent_ != nullptr) {
    FillClimbs(climb_);
    answer = parentAnswers_->Climbs[which][static_cast<size_t>(climb_)];
  }
  if (kind != nullptr) *kind = answer.State == 2 ? static_cast<StyleAttrKind>(answer.Kind) : kStyleFoundNothing;
  return Kept(answer.Value);
}

KeptText* TextWriter::KeepSpacing(HTMLNode_Info* node, const char* value) {
  const CSSLength length = ReadCSSLength(value);
  if (!length.Number || (length.Unit != CSSUnit::Ems && length.Unit != CSSUnit::Exs)) return Keep(value);
  HTMLNode_Info* element = node;
  while (element != nullptr && element->nodeType != kHTMLStartTag && element->nodeType != kHTMLEmptyTag)
    element = element->parent;
  const double em = element != nullptr ? ComputedTextPixels(import_, element) : kBrowserFontPixels[3];
  // Every digit the double holds: the pixels read back are the ones worked out here.
  char pixels[48];
  std::snprintf(pixels, sizeof pixels, "%.17gpx", CSSLengthPixels(length, em, 0));
  return Keep(pixels);
}

// ParseColor of a kept value, parsed once per value.
bool TextWriter::ParseKeptColor(KeptText* value) {
  if (value->Colour < 0) {
    uint16_t index = 0;
    ColorValue colour = 0;
    value->Colour = !value->Text.empty() && ParseColorName(value->Text.c_str(), &index, &colour) == kRTOk ? 1 : 0;
    value->ColourIndex = index;
    value->ColourValue = colour;
  }
  *colorIndex_ = value->ColourIndex;
  *colorValue_ = value->ColourValue;
  return value->Colour == 1;
}

bool TextWriter::ParseColor(const char* text) {
  *colorIndex_ = 0;
  *colorValue_ = 0;
  return text != nullptr && text[0] != '\0' && ParseColorName(text, colorIndex_, colorValue_) == kRTOk;
}

// Step 4: the nearest font element above the source node, on top of the reset font.
bool TextWriter::ApplyFontElement() {
  HTMLNode_Info* element = nullptr;
  if (parent_ != nullptr) {
    FillLooks();
    element = parentAnswers_->FontElement;
  }
  if (element == nullptr) return false;
  bool sized = false;
  for (const HTMLAttr_Info* attr = element->attributes; attr != nullptr; attr = attr->next) {
    if (attr->name == nullptr || attr->value == nullptr) continue;
    const bool face = plat::TextEqualNoCase(attr->name, "face");
    const bool size = plat::TextEqualNoCase(attr->name, "size");
    if ((face || size) && !sized) {
      style_.Font[kFontIDPointSize] = kFontElementPoints;
      sized = true;
    }
    if (face) {
      const char* family = ComputedInlineText(import_, element, CSSProperty::FontFamily);
      style_.Font[kFontIDFace] =
          FontElementFaceID(walk_, import_, family != nullptr ? family : attr->value, style_.Font[kFontIDFace]);
    } else if (size) {
      style_.SizeIndex = FontElementIndex(import_, attr->value, style_.Font[kFontIDPointSize]);
      style_.Font[kFontIDPointSize] = FontElementSize(import_, attr->value, style_.Font[kFontIDPointSize]);
    } else if (plat::TextEqualNoCase(attr->name, "color")) {
      const size_t n = strnlen(attr->value, kFontColorTextSize - 1);
      std::memcpy(import_->FontColorText, attr->value, n);
      import_->FontColorText[n] = '\0';
    }
  }
  return true;
}

// Step 5: u and a underline, s and strike strike out; the nearest CSS text-decoration has the last word.
KeptAnswer TextWriter::OwnDecoration(HTMLNode_Info* up, uint16_t names) {
  KeptAnswer a;
  if (!IsElement(up)) return a;
  if ((names & kNameU) != 0 || ((names & kNameA) != 0 && FindAttribute(up, "href") != nullptr))
    a.Bits |= kAttrUnderline | kSolidLineMark;
  if ((names & kNameStrike) != 0) a.Bits |= kAttrStrikethrough;
  if ((names & kNameIns) != 0) a.Bits |= kAttrUnderline | kSolidLineMark;
  // An abbreviation that explains itself is underlined, dotted as a browser draws it.
  if ((names & kNameAbbr) != 0 && FindAttribute(up, "title") != nullptr)
    a.Bits |= kAttrUnderline | kDottedLineMark;
  if (const char* value = Style(up, CSSProperty::TextDecoration)) {
    a.State = 2;
    a.Value = Keep(value)->Number;
  }
  return a;
}

void TextWriter::ApplyDecorations() {
  const KeptAnswer answer = Look(kKeptDecoration);
  constexpr uint8_t kMarks = kSolidLineMark | kDottedLineMark;
  const uint8_t added = answer.Bits & static_cast<uint8_t>(~kMarks);
  const char* decoration = TextOfValue(Kept(answer.Value));
  if (added != 0 || decoration != nullptr) style_.FoundValue = true;
  uint8_t& bits = style_.Font[kFontIDAttributes];
  bits |= added;
  // A "none" takes away the lines of its element and those above it (a link's underline its sender
  // took away), not the sender's own underline or strike of an element inside it (a u in that link),
  // which a browser draws: those are the lines the text keeps.
  const bool none = decoration != nullptr && Contains(decoration, "none");
  const uint8_t lines = none ? answer.Inner : answer.Bits;
  // Dotted only where nothing else draws a solid line over the same text.
  style_.DottedUnderline = (lines & kDottedLineMark) != 0 && (lines & kSolidLineMark) == 0 &&
                           (decoration == nullptr || !Contains(decoration, "underline"));
  if (decoration == nullptr) return;
  if (none) {
    bits &= static_cast<uint8_t>(~(kAttrUnderline | kAttrStrikethrough));
    bits |= static_cast<uint8_t>(answer.Inner & ~kMarks);
  }
  if (Contains(decoration, "underline")) bits |= kAttrUnderline;
  if (Contains(decoration, "line-through")) bits |= kAttrStrikethrough;
}

// Steps 6 to 8: bold, italic, sub- and superscript, by element or CSS.
void TextWriter::ApplyWeightStyleAndPosition() {
  uint8_t& bits = style_.Font[kFontIDAttributes];
  StyleAttrKind kind = kStyleFoundNothing;
  if (const char* value = TextOfValue(ClimbFrom(kKeptWeight, true, &kind))) {
    style_.FoundValue = true;
    const long number = std::strtol(value, nullptr, 10);
    if (kind == kStyleFoundStop1 || kind == kStyleFoundStop2 || Contains(value, "bold") || number >= 600)
      bits |= kAttrBold;
    else if (Contains(value, "lighter"))
      bits &= static_cast<uint8_t>(~kAttrBold);
  }
  if (const char* value = TextOfValue(ClimbFrom(kKeptItalic, true, &kind))) {
    style_.FoundValue = true;
    if (kind == kStyleFoundStop1 || kind == kStyleFoundStop2 || Contains(value, "italic")) bits |= kAttrItalic;
  }
  if (ClimbFrom(kKeptPosition, true, &kind) != nullptr) {
    style_.FoundValue = true;
    if (kind == kStyleFoundStop1) bits |= kAttrSubscript;
    if (kind == kStyleFoundStop2) bits |= kAttrSuperscript;
  }
  ApplyPhrase();
}

// The phrase elements a browser shows in italic (var, cite), and a CSS vertical-align that raises or
// lowers the text as sup and sub do (the nearest that says either).
KeptAnswer TextWriter::OwnPhrase(HTMLNode_Info* up, uint16_t names) const {
  KeptAnswer a;
  if (!IsElement(up)) return a;
  if ((names & kNameVarCite) != 0) a.Bits |= kAttrItalic;
  if (const char* value = Style(up, CSSProperty::VerticalAlign)) {
    const std::string_view v = Trimmed(value);
    if (plat::StartsWithNoCase(v, "super")) {
      a.State = 2;
      a.Kind = kRaised;
    } else if (plat::StartsWithNoCase(v, "sub")) {
      a.State = 2;
      a.Kind = kLowered;
    }
  }
  return a;
}

void TextWriter::ApplyPhrase() {
  const KeptAnswer answer = Look(kKeptPhrase);
  uint8_t& bits = style_.Font[kFontIDAttributes];
  if (answer.Bits != 0) {
    style_.FoundValue = true;
    bits |= answer.Bits;
  }
  if (answer.State == 2 && answer.Kind == kRaised && (bits & kAttrSubscript) == 0) bits |= kAttrSuperscript;
  if (answer.State == 2 && answer.Kind == kLowered && (bits & kAttrSuperscript) == 0) bits |= kAttrSubscript;
}

// Step 9: the heading's size, else the nearest CSS font-size below a sized font element.
void TextWriter::ApplySize() {
  if (import_->HeadingSize != 0 && heading_ == nullptr) {
    style_.SizeIndex = 0;
    style_.Font[kFontIDPointSize] = static_cast<uint8_t>(import_->HeadingSize);
    style_.FoundValue = true;
    style_.SizeGiven = true;
    return;
  }
  // A sized font element above ends the look without a value.
  const KeptAnswer answer = Inherited(
      parent_, kKeptSize,
      [&](HTMLNode_Info* up) {
        KeptAnswer a;
        if (!IsElement(up)) return a;
        if (const HTMLAttr_Info* size = Named(up, "font") ? FindAttribute(up, "size") : nullptr) {
          a.State = 1;
          // A size of its own ("2") or one counted from the middle size ("-1"): either is one of a
          // browser's seven, none the reader's own.
          if (size->value != nullptr && ((size->value[0] >= '0' && size->value[0] <= '9') ||
                                         size->value[0] == '+' || size->value[0] == '-'))
            a.Kind = kSizedByFontElement;
        } else if (const char* value = Style(up, CSSProperty::FontSize)) {
          a.State = 2;
          a.Value = Keep(value)->Number;
        } else if (Named(up, "small") || Named(up, "big")) {
          // As a browser's own style sheet sizes them.
          a.State = 2;
          a.Value = Keep(Named(up, "small") ? "smaller" : "larger")->Number;
        } else if (up == heading_) {
          // A heading sized by no style of its own: the browser's size of it, which what it holds
          // counts from.
          a.State = 2;
          a.Value = Keep(std::to_string(HeadingDefaultPoints(heading_, headingBase_)) + "pt")->Number;
        }
        return a;
      },
      [&](const KeptAnswer& own, const KeptAnswer& above) {
        // A size relative to the one around it (em, %, smaller, larger) counts from that size,
        // worked out above.
        if (own.State != 2 || above.State != 2) return OwnOrAbove(own, above);
        if (own.Value == 0 || (SizeFacts(Kept(own.Value)) & kSizeRelative) == 0) return own;
        const char* text = Kept(own.Value)->Text.c_str();
        const uint8_t around = CSSPointSize(TextOfValue(Kept(above.Value)), style_.Font[kFontIDPointSize]);
        const uint8_t points = around != 0 ? CSSPointSize(text, around) : 0;
        if (points == 0) return own;
        KeptAnswer resolved = own;
        resolved.Value = Keep(std::to_string(points) + "pt")->Number;
        return resolved;
      });
  if (answer.State == 1 && answer.Kind == kSizedByFontElement) style_.SizeGiven = true;
  if (answer.State != 2) return;
  style_.FoundValue = true;
  // Unsized text is written at the reset size, which readers show at their own text size: a
  // relative size with nothing sized above it counts from that.
  KeptText* size = Kept(answer.Value);
  const uint32_t facts = SizeFacts(size);
  uint8_t points = static_cast<uint8_t>(facts & 0xFF);
  if ((facts & kSizeRelative) != 0) {
    const uint8_t current = style_.Font[kFontIDPointSize];
    points = CSSPointSize(size->Text.c_str(), current == kResetPoints && heading_ == nullptr ? kBrowserTextPoints : current);
  }
  if (points != 0) {
    style_.Font[kFontIDPointSize] = points;
    style_.SizeGiven = true;
    style_.SizeIndex = 0;
    // A size in rem or in pixels keeps its pixels, which whole points may not say (14px is 11 points,
    // a browser's 14.67 pixels).
    if ((facts & kSizePixels) != 0) style_.RemPixels = static_cast<uint8_t>((facts >> 8) & 0xFF);
  }
}

// Step 10: CSS colour or colour attribute; a link is blue; the font element's colour text.
void TextWriter::ApplyColor(HTMLNode_Info* parent) {
  const bool inLink = IsLink(parent);
  KeptText* value = ClimbFrom(kKeptColor, !inLink, nullptr);
  if (inLink && value != nullptr && InheritsWord(value->Text.c_str())) {
    // "color: inherit" on a link: the colour of the text around it, not the reader's link colour.
    value = ClimbFrom(kKeptColor, true, nullptr);
    // Nothing around gives a colour: the text's own, black, which the reader's link colour is not.
    if (value == nullptr || InheritsWord(value->Text.c_str())) value = Keep("#000000");
  }
  bool parsed = false;
  if (value != nullptr && !value->Text.empty()) {
    style_.FoundValue = true;
    parsed = ParseKeptColor(value);
    // Black given below a font element's colour: the font element's colour wins.
    if (parsed && *colorValue_ == 0 && import_->FontColorText[0] != '\0') {
      const uint16_t index = *colorIndex_;
      if (!ParseColor(import_->FontColorText)) *colorIndex_ = index;
    }
  } else if (inLink) {
    style_.Font[kFontIDColor] = static_cast<uint8_t>(kLinkColor);
    return;
  } else if (import_->FontColorText[0] != '\0') {
    parsed = ParseColor(import_->FontColorText);
  }
  if (!parsed) return;
  style_.Font[kFontIDColor] = static_cast<uint8_t>(*colorIndex_ < kNotesPaletteSize ? *colorIndex_ : 0);
  style_.ColorRecord = true;
  style_.ColorFlags = kColorRecordRGB;
  style_.Color = *colorValue_;
}

// Step 11.
void TextWriter::ApplyDirection() {
  const char* value = TextOfValue(ClimbFrom(kKeptDirection, true, nullptr));
  if (value != nullptr) style_.FoundValue = true;
  import_->RightToLeft = value != nullptr && plat::EqualNoCase(Trimmed(value), "rtl") ? 1 : 0;
}

// The nearest CSS letter-spacing, in pixels (ems of the declaring element's size, KeepSpacing), which
// no font record says: kept beside the text for the HTML writer. "normal", 0 and anything unread are
// none.
void TextWriter::ApplyLetterSpacing() {
  const char* value = TextOfValue(ClimbFrom(kKeptLetterSpacing, true, nullptr));
  if (value == nullptr) return;
  const double pixels = CSSLengthPixels(ReadCSSLength(value), kBrowserFontPixels[3], 0);
  constexpr double kMostPixels = 100;
  if (!std::isfinite(pixels) || std::fabs(pixels) > kMostPixels) return;
  style_.LetterSpacingTenths = static_cast<int16_t>(std::lround(pixels * 10));
}

// Step 12: a font element's face stays; tt is monospaced; else the nearest CSS font-family.
KeptAnswer TextWriter::OwnFace(HTMLNode_Info* up, uint16_t names) {
  KeptAnswer a;
  if (!IsElement(up)) return a;
  if ((names & kNameFont) != 0 && FindAttribute(up, "face") != nullptr) {
    a.State = 1;
    a.Kind = kFontFace;
  } else if ((names & kNameTeletype) != 0) {
    a.State = 1;
    a.Kind = kTeletype;
  } else if (const char* family = Style(up, CSSProperty::FontFamily)) {
    a.State = 2;
    a.Kind = kFamily;
    a.Value = Keep(family)->Number;
  }
  return a;
}

void TextWriter::ApplyFace() {
  const KeptAnswer answer = Look(kKeptFace);
  switch (answer.Kind) {
    case kFontFace:
      style_.FoundValue = true;
      return;
    case kTeletype:
      style_.FoundValue = true;
      style_.Font[kFontIDFace] = kMonospaceFace;
      return;
    case kFamily: {
      style_.FoundValue = true;
      // The family's first name and the face table's name of it are read once per value; each text
      // only looks the name up.
      KeptText* family = Kept(answer.Value);
      if (family->Face < 0) {
        const std::string first = FirstFamily(family->Text.c_str());
        family->Face = plat::EqualNoCase(first, "monotype") ? kMonotype : kFamily;
        if (family->Face == kFamily) family->FaceName = FamilyFaceName(import_, first);
      }
      if (family->Face == kMonotype)
        style_.Font[kFontIDFace] = kMonospaceFace;
      else
        style_.Font[kFontIDFace] = FaceNameFaceID(walk_, family->FaceName, style_.Font[kFontIDFace]);
      return;
    }
  }
  if (import_->InPre != 0) style_.Font[kFontIDFace] = kMonospaceFace;
}

// Step 13: the nearest CSS background-color below the cell the text stands in.
KeptAnswer TextWriter::OwnHighlight(HTMLNode_Info* up, uint16_t names) {
  KeptAnswer a;
  if (!IsElement(up)) return a;
  if ((names & kNameCell) != 0) {
    a.State = 1;
  } else if (const char* value = Style(up, CSSProperty::BackgroundColor)) {
    a.State = 2;
    a.Value = Keep(value)->Number;
    if ((names & kNameMark) != 0) a.Kind = kMarkedText;
  } else if ((names & kNameMark) != 0) {
    // Marked text is highlighted, as a browser draws it.
    a.State = 2;
    a.Value = Keep("yellow")->Number;
  }
  return a;
}

void TextWriter::ApplyHighlight(HTMLNode_Info* parent) {
  const KeptAnswer answer = Look(kKeptHighlight);
  const char* background = TextOfValue(Kept(answer.Value));
  if (background == nullptr) return;
  style_.FoundValue = true;
  if (!style_.ColorRecord) {
    style_.ColorRecord = true;
    style_.HighlightOnly = true;
    style_.ColorFlags = 0;
    style_.Color = 0;
  }
  struct Highlight {
    const char* Values[4];
    uint16_t Flag;
  };
  static constexpr Highlight kHighlights[] = {
      {{"#ffffc2", "rgb(255,255,194)", "yellow", "green"}, kHighlightYellow},
      {{"#ffe0e6", "rgb(255,224,230)", "pink", "red"}, kHighlightPink},
      {{"#e0ffff", "rgb(224,255,255)", "blue", "aqua"}, kHighlightBlue},
  };
  std::string value = Squeezed(background);
  while (!value.empty() && value.back() == ';') value.pop_back();
  for (const Highlight& h : kHighlights) {
    for (const char* v : h.Values) {
      if (value != v) continue;
      // A colour of the text's own keeps its value beside the highlight.
      style_.ColorFlags = static_cast<uint16_t>((style_.HighlightOnly ? 0 : style_.ColorFlags) | h.Flag);
      return;
    }
  }
  // Marked text in a colour of its own stays marked: in the highlight nearest that colour (the
  // records hold no other).
  if (const ColorValue own = ParseColorText(value.c_str()); answer.Kind == kMarkedText && own != 0) {
    const auto distance = [own](ColorValue other) {
      int sum = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((own >> shift) & 0xFF) - static_cast<int>((other >> shift) & 0xFF);
        sum += d * d;
      }
      return sum;
    };
    uint16_t nearest = kHighlights[0].Flag;
    int best = INT32_MAX;
    for (const Highlight& h : kHighlights) {
      const int d = distance(ParseColorText(h.Values[0]));
      if (d < best) {
        best = d;
        nearest = h.Flag;
      }
    }
    style_.ColorFlags = static_cast<uint16_t>((style_.HighlightOnly ? 0 : style_.ColorFlags) | nearest);
    return;
  }
  if (style_.HighlightOnly) {
    style_.ColorRecord = false;
    style_.HighlightOnly = false;
    return;
  }
  // The background is dropped: a text colour chosen to stand out against it (white on a green button)
  // would vanish against what the text now stands on, and is not kept either.
  // A link's own background kept on its anchor (a button's) is what the text stands on.
  if (import_->HotspotOpen != 0 && import_->LinkLookKept != 0) return;
  if (style_.ColorRecord && (style_.ColorFlags & kColorRecordRGB) != 0 && Vanishes(style_.Color, UnderlyingBackground(parent))) {
    style_.ColorRecord = false;
    style_.ColorFlags = 0;
    style_.Color = 0;
    // A link's text (a button's) in no colour of its own would take the reader's link look, the
    // underline its sender took away too: it is a link's blue.
    style_.Font[kFontIDColor] = import_->HotspotOpen != 0 ? static_cast<uint8_t>(kLinkColor) : 0;
  }
}

// The background a text stands on once its own is dropped: the nearest cell's, table's or body's
// colour, else the page's white.
ColorValue TextWriter::UnderlyingBackground(HTMLNode_Info* parent) {
  // Each element's answer is kept: its own colour, else the one above it.
  const KeptAnswer answer = Inherited(
      parent, kKeptUnderlying,
      [&](HTMLNode_Info* up) {
        KeptAnswer a;
        if (!IsElement(up) || !(Named(up, "td") || Named(up, "th") || Named(up, "tr") || Named(up, "table") ||
                                Named(up, "body")))
          return a;
        const char* value = Style(up, CSSProperty::BackgroundColor);
        if (value == nullptr) {
          const HTMLAttr_Info* bgcolor = FindAttribute(up, "bgcolor");
          if (bgcolor != nullptr) value = bgcolor->value != nullptr ? bgcolor->value : "";
        }
        if (value == nullptr || value[0] == '\0' || plat::EqualNoCase(Trimmed(value), "transparent")) return a;
        uint16_t index = 0;
        ColorValue colour = 0;
        if (ParseColorName(value, &index, &colour) == kRTOk) {
          a.State = 2;
          a.Value = colour;
        }
        return a;
      },
      OwnOrAbove);
  return answer.State == 2 ? answer.Value : 0xFFFFFF;
}

namespace {

// Relative luminance of a 0x00BBGGRR colour, 0 (black) to 1 (white).
double Luminance(ColorValue c) {
  auto channel = [](uint32_t v) {
    const double x = v / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) + 0.0722 * channel((c >> 16) & 0xFF);
}

}  // namespace

// A text colour that hardly differs from its background: a contrast ratio under 1.5 to 1.
bool TextWriter::Vanishes(ColorValue text, ColorValue background) {
  const double a = Luminance(text), b = Luminance(background);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05) < 1.5;
}

// Step 14: the CSS "font" shorthand, read only where nothing more particular spoke.
void TextWriter::ApplyShorthand() {
  const char* value = TextOfValue(ClimbFrom(kKeptShorthand, true, nullptr));
  if (value == nullptr) return;
  uint8_t& bits = style_.Font[kFontIDAttributes];
  std::string rest;
  std::string_view text(value);
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size()) break;
    // A quoted face name is one word, blanks and all; it and everything after it is the face.
    if (text[at] == '\'' || text[at] == '"') {
      rest.append(text.substr(at));
      break;
    }
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    const std::string lowered = Squeezed(std::string(word).c_str());
    bool used = true;
    if (lowered == "none") {
      bits &= static_cast<uint8_t>(~(kAttrUnderline | kAttrStrikethrough));
    } else if (lowered == "normal" || lowered == "lighter") {
      bits &= static_cast<uint8_t>(~(kAttrBold | kAttrItalic));
    } else if (lowered == "italic") {
      bits |= kAttrItalic;
    } else if (lowered == "bolder" || lowered == "bold") {
      bits |= kAttrBold;
    } else if (!word.empty() && word[0] >= '0' && word[0] <= '9') {
      // A size, perhaps with its line height ("12pt/14pt"): points, else pixels.
      char* end2 = nullptr;
      const double number = std::strtod(std::string(word).c_str(), &end2);
      const std::string unit = lowered.substr(0, lowered.find('/'));
      if (unit.find("pt") != std::string::npos) {
        if (number >= 1 && number <= 255) style_.Font[kFontIDPointSize] = static_cast<uint8_t>(number);
      } else if (unit.find("px") != std::string::npos) {
        const uint8_t points = PixelsToPoints(number);
        if (points != 0) style_.Font[kFontIDPointSize] = points;
      } else {
        used = false;
      }
    } else {
      used = false;
    }
    if (!used) {
      if (!rest.empty()) rest += ' ';
      rest.append(word);
    }
    at = end;
  }
  std::string_view face(rest);
  while (!face.empty() && face.front() == ' ') face.remove_prefix(1);
  if (face.empty()) return;
  if (face.front() == '\'' || face.front() == '"') {
    const char quote = face.front();
    face.remove_prefix(1);
    face = face.substr(0, face.find(quote));
  } else {
    face = face.substr(0, face.find(','));
  }
  while (!face.empty() && face.back() == ' ') face.remove_suffix(1);
  if (!face.empty()) style_.Font[kFontIDFace] = FamilyFaceID(walk_, import_, face, style_.Font[kFontIDFace]);
}

void TextWriter::ComputeStyle() {
  // Step 1: the reset font. Blanks between elements are their parent's, as a browser sizes them: a
  // blank after a big font element in a heading is as wide as the heading's, not the element's.
  const uint8_t reset[kFontIDSize] = {kResetFace, 0, 0, kResetPoints};
  std::memcpy(style_.Font, reset, sizeof reset);
  *colorIndex_ = 0;
  *colorValue_ = 0;
  HTMLNode_Info* source = node_;
  HTMLNode_Info* parent = source->parent;
  parent_ = parent;
  parentAnswers_ = parent != nullptr ? &Cache().Of(parent) : nullptr;
  climb_ = parentAnswers_ != nullptr ? ClimbKind(*parentAnswers_, parent) : StyleClimb::ToRoot;

  // Step 3: the heading around the text. Its own style (or its inner elements') sizes it and
  // weighs it where it says so; a browser's size and weight stand where nothing does.
  if (parent != nullptr) {
    FillLooks();
    heading_ = parentAnswers_->Heading;
  }
  if (heading_ != nullptr) {
    // Each element's answer counts its own and those above it up to its heading.
    constexpr uint8_t kSized = 1, kWeighed = 2;
    const KeptAnswer styled = Inherited(
        parent_, kKeptHeadingStyle,
        [&](HTMLNode_Info* up) {
          KeptAnswer a;
          if (!IsElement(up)) return a;
          if (Style(up, CSSProperty::FontSize) != nullptr) a.Bits |= kSized;
          if (Style(up, CSSProperty::FontWeight) != nullptr) a.Bits |= kWeighed;
          a.Kind = HeadingDefaultPoints(up, kBrowserTextPoints) != 0 ? 1 : 0;  // the climb ends here
          return a;
        },
        [](const KeptAnswer& own, const KeptAnswer& above) {
          KeptAnswer joined = own;
          joined.State = 1;
          if (own.Kind == 0) joined.Bits = static_cast<uint8_t>(own.Bits | above.Bits);
          return joined;
        });
    headingSized_ = (styled.Bits & kSized) != 0;
    headingWeighed_ = (styled.Bits & kWeighed) != 0;
    // The text around the heading: the nearest size a style gives above it.
    const KeptAnswer around = Inherited(
        heading_->parent, kKeptNearestSize,
        [&](HTMLNode_Info* up) {
          KeptAnswer a;
          if (!IsElement(up)) return a;
          if (const char* size = Style(up, CSSProperty::FontSize)) {
            a.State = 2;
            a.Value = Keep(size)->Number;
          }
          return a;
        },
        OwnOrAbove);
    headingBase_ = kBrowserTextPoints;
    if (around.State == 2) {
      const uint8_t points = CSSPointSize(Kept(around.Value)->Text.c_str(), kBrowserTextPoints);
      if (points != 0) headingBase_ = points;
    }
    // The size comes from the climb, which reaches the heading's own size at the latest.
    headingSized_ = true;
    style_.Font[kFontIDPointSize] = headingBase_;
    if (!headingWeighed_) style_.Font[kFontIDAttributes] |= kAttrBold;
  }

  // Step 4: the font element, with the stack set as if it were the only one open.
  savedDepth_ = import_->FontStackDepth < kImportFontLevels ? import_->FontStackDepth : kImportFontLevels - 1;
  import_->FontStackDepth = 0;
  fontElement_ = ApplyFontElement();
  if (fontElement_) {
    style_.FoundValue = true;
    import_->FontStackDepth = 1;
    std::memcpy(import_->FontStack[1], style_.Font, kFontIDSize);
  }

  ApplyDecorations();
  ApplyWeightStyleAndPosition();
  ApplySize();
  ApplyColor(parent);
  ApplyDirection();
  ApplyLetterSpacing();
  ApplyFace();
  ApplyHighlight(parent);
  if (!style_.FoundValue || style_.HighlightOnly) ApplyShorthand();
  if (heading_ != nullptr) {
    if (!headingSized_) {
      style_.SizeIndex = 0;
      style_.Font[kFontIDPointSize] = HeadingDefaultPoints(heading_, headingBase_);
      style_.SizeGiven = true;
    }
    if (!headingWeighed_) style_.Font[kFontIDAttributes] |= kAttrBold;
  } else if (import_->HeadingSize != 0) {
    style_.Font[kFontIDAttributes] |= kAttrBold;
  }
}

// How the text's white space reads: 0 folded (the parser folded it), 1 kept, 2 line ends kept.
uint8_t TextWriter::KeptWhiteSpace() const {
  if (node_->whiteSpace != 0) return node_->whiteSpace;
  return import_->InPre != 0 ? 1 : 0;
}

std::string TextWriter::Translated(std::string_view raw) {
  std::string text = ImportTextToLmbcs(import_, raw);
  const uint8_t kept = KeptWhiteSpace();
  if (kept == 0) return text;
  // Preformatted: each line end is a line break (a NUL; CR LF is one line end), a tab the blanks to
  // the next stop of 8. The column goes on from the text written last when nothing came between.
  uint32_t column = import_->PreformattedAfter != nullptr && import_->PreformattedAfter == import_->LastAppended
                        ? import_->PreformattedColumn
                        : 0;
  // Blanks a browser would fold away (one of several, or one that begins a line) are kept as
  // non-breaking ones where the text is not fixed-pitch: the HTML writer shows every blank of
  // fixed-pitch text as it stands, no other.
  const bool hardBlanks = kept == 1 && style_.Font[kFontIDFace] != kMonospaceFace;
  std::string out;
  out.reserve(text.size());
  auto blankAt = [&](size_t at) {
    return at < text.size() && (text[at] == ' ' || text[at] == '\t');
  };
  auto putBlank = [&](bool more) {
    out += hardBlanks && (more || column == 0) ? kLmbcsNoBreakSpace : ' ';
    ++column;
  };
  size_t at = 0;
  while (at < text.size()) {
    const size_t n = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(text.data() + at), text.size() - at);
    const char c = text[at];
    if (n <= 1 && (c == '\r' || c == '\n')) {
      // pre-line: the blanks before a line end go with it.
      if (kept == 2)
        while (!out.empty() && out.back() == ' ') out.pop_back();
      out += '\0';
      column = 0;
      if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
      ++at;
      continue;
    }
    if (n <= 1 && (c == ' ' || c == '\t')) {
      ++at;
      if (kept == 2) {
        // pre-line folds a run of blanks into one, none at a line's start.
        while (blankAt(at)) ++at;
        if (column != 0) {
          out += ' ';
          ++column;
        }
        continue;
      }
      const uint32_t blanks = c == '\t' ? kTabStop - column % kTabStop : 1;
      for (uint32_t i = 0; i < blanks; ++i) putBlank(i + 1 < blanks || blankAt(at));
      continue;
    }
    out.append(text, at, n == 0 ? 1 : n);
    at += n == 0 ? 1 : n;
    ++column;
  }
  column_ = column;
  return out;
}

// One piece of the node's text in runs of at most kRunTextMax bytes, inside the colour record's
// bracket when it has one. The status of the first failing append, else 0.
RTStatus TextWriter::WriteSegment(std::string_view text) {
  if (text.empty()) return kRTOk;
  const uint16_t textSignature = import_->RightToLeft != 0 ? kSigBidiTextRun : kSigTextRun;
  std::string look = KeptLook();
  if (look.size() > kRunLookMax) look.clear();
  const bool bracket = style_.ColorRecord || !look.empty();
  RTStatus status = kRTOk;
  if (bracket) status = AppendPendingBegin(textSignature, 0, import_);
  uint8_t* font = ImportCurrentFont(walk_);
  std::memcpy(font, style_.Font, kFontIDSize);
  while (status == kRTOk && !text.empty()) {
    size_t n = plat::LmbcsFitLength(text.data(), text.size(), kRunTextMax);
    if (n == 0) n = std::min(text.size(), kRunTextMax);
    status = AppendPendingText(text.data(), static_cast<uint16_t>(n), ImportTextTemplate(walk_), import_);
    text.remove_prefix(n);
  }
  if (style_.ColorRecord && status == kRTOk) {
    uint8_t record[kColorRecordSize] = {};
    record[0] = static_cast<uint8_t>(kSigColor);
    record[1] = static_cast<uint8_t>(kColorRecordSize);
    plat::PutU16(record + kColorValueAt, style_.ColorFlags);
    record[4] = static_cast<uint8_t>(style_.Color & 0xFF);
    record[5] = static_cast<uint8_t>((style_.Color >> 8) & 0xFF);
    record[6] = static_cast<uint8_t>((style_.Color >> 16) & 0xFF);
    status = AppendPendingRecord(record, kSigColor, sizeof record, import_);
  }
  if (!look.empty() && status == kRTOk) {
    // Behind the colour record, which the HTML writer looks for right behind the text.
    uint8_t record[kHTMLAttributesFixedSize + kRunLookMax + 1] = {};
    const size_t size = kHTMLAttributesFixedSize + look.size();
    plat::PutU16(record, kSigHTMLAttributes);
    plat::PutU16(record + 2, static_cast<uint16_t>(size + (size & 1)));
    plat::PutU16(record + kHTMLAttributesStyleLengthAt, static_cast<uint16_t>(look.size()));
    std::memcpy(record + kHTMLAttributesFixedSize, look.data(), look.size());
    status = AppendPendingRecord(record, kSigHTMLAttributes, static_cast<uint32_t>(size + (size & 1)), import_);
  }
  if (bracket && status == kRTOk) status = AppendPendingEnd(textSignature, 0, import_);
  return status;
}

// What a browser draws of the text that its font cannot say, as CSS for the run's HTML-attributes
// record; empty when there is nothing. A size the page gave that is the reset size, which the HTML
// writer takes for no size at all (the reader's own), says it is given; a font element's size whose
// points (the import's own table, the options' left alone) are not a browser's pixels of it within
// half a pixel keeps those pixels; an abbreviation's underline is dotted.
std::string TextWriter::KeptLook() const {
  std::string look;
  const uint8_t points = style_.Font[kFontIDPointSize];
  const int index = style_.SizeIndex;
  const bool ownTable = index >= 1 && index <= 7 && points == import_->FontSizes[index] &&
                        points == kImportDefaultFontSizes[index];
  if (style_.SizeGiven && points == kResetPoints) {
    look = "font-size: 10pt";
  } else if (ownTable && std::abs(points * kPixelsPerPoint - kBrowserFontPixels[index]) > kSizeSlackPixels) {
    look = "font-size: " + std::to_string(kBrowserFontPixels[index]) + "px";
  } else if (style_.RemPixels != 0 && std::abs(points * kPixelsPerPoint - style_.RemPixels) > kSizeSlackPixels) {
    look = "font-size: " + std::to_string(style_.RemPixels) + "px";
  }
  if (style_.DottedUnderline && (style_.Font[kFontIDAttributes] & kAttrUnderline) != 0)
    look += look.empty() ? "text-decoration: underline dotted" : "; text-decoration: underline dotted";
  if (const int tenths = style_.LetterSpacingTenths; tenths != 0) {
    char spacing[40];
    std::snprintf(spacing, sizeof spacing, "%sletter-spacing: %gpx", look.empty() ? "" : "; ", tenths / 10.0);
    look += spacing;
  }
  return look;
}

// 0 when the marker from open to close names an attachment of the note and its icon was written.
RTStatus TextWriter::TryMarker(const std::string& text, size_t open, size_t close) {
  const size_t chars = plat::LmbcsCharCount(text.data() + open, close + 1 - open);
  if (chars < kMarkerMinChars || chars > kMarkerMaxChars) return kRTBadArgument;
  const std::string_view inside(text.data() + open + 1, close - open - 1);
  if (inside.size() < kMarkerPrefix.size() || !plat::EqualNoCase(inside.substr(0, kMarkerPrefix.size()), kMarkerPrefix))
    return kRTBadArgument;
  // The name runs up to the closing apostrophe, the character before the ")".
  std::string_view name = inside.substr(kMarkerPrefix.size());
  const size_t nameChars = plat::LmbcsCharCount(name.data(), name.size());
  if (nameChars < 1) return kRTBadArgument;
  name = name.substr(0, plat::LmbcsPrefixLength(name.data(), name.size(), nameChars - 1));
  name = name.substr(0, plat::LmbcsPrefixLength(name.data(), name.size(), kMarkerNameMax));
  if (name.empty()) return kRTBadArgument;
  std::string file(name);
  TavloRTItem* item = walk_ != nullptr ? walk_->writer.Item : nullptr;
  const uint32_t note = item != nullptr && item->NoteHandle != 0 ? item->NoteHandle
                        : walk_ != nullptr                       ? walk_->noteHandle
                                                                 : 0;
  if (note == 0) return kRTBadArgument;
  std::vector<char> probe(file.begin(), file.end());
  probe.push_back('\0');
  if (AttachmentExists(note, probe.data(), probe.size(), 0) == 0) return kRTBadArgument;
  return EmitFileAttachment(file.c_str(), file.c_str(), file.c_str(), 1, kAttachedProperties, walk_);
}

// Step 2 and the writing: converted markers become icons; the text between and after them, or from
// a marker that could not be converted on, is written in its place.
RTStatus TextWriter::WriteWithMarkers(const std::string& text) {
  auto charAt = [&](size_t from, char wanted) -> size_t {
    size_t at = from;
    while (at < text.size()) {
      const size_t n = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(text.data() + at), text.size() - at);
      if (n == 1 && text[at] == wanted) return at;
      at += n == 0 ? 1 : n;
    }
    return std::string::npos;
  };
  size_t open = !text.empty() && text[0] == ' ' ? 1 : 0;
  if (open >= text.size() || text[open] != '(' || walk_ == nullptr) return WriteSegment(text);
  const size_t totalChars = plat::LmbcsCharCount(text.data(), text.size());
  RTStatus status = kRTOk;
  for (;;) {
    const size_t close = charAt(open + 1, ')');
    if (close == std::string::npos || TryMarker(text, open, close) != kRTOk) {
      // This marker stays text, and so does everything after it; before any marker was converted,
      // that is the whole text, its leading blank too.
      const RTStatus written = WriteSegment(wholeText_ ? std::string_view(text) : std::string_view(text).substr(open));
      return status != kRTOk ? status : written;
    }
    wholeText_ = false;
    const size_t next = charAt(close + 1, '(');
    const std::string_view after = std::string_view(text).substr(close + 1, next == std::string::npos ? std::string::npos : next - close - 1);
    const RTStatus written = WriteSegment(after);
    if (status == kRTOk) status = written;
    if (next == std::string::npos) return status;
    const size_t nextChar = plat::LmbcsCharCount(text.data(), next);
    if (nextChar + kMarkerMinChars > totalChars) {
      const RTStatus tail = WriteSegment(std::string_view(text).substr(next));
      return status != kRTOk ? status : tail;
    }
    open = next;
  }
}

// Whether the blank node, written on its own, would be a run of this text's look: font, colour,
// kept look and direction alike. Its look is worked out as its own writing would, and what that
// working out leaves in the import (the font stack, the font colour, the direction) is put back.
bool TextWriter::BlankLooksAlike(HTMLNode_Info* blank) {
  uint8_t stack[kImportFontLevels][4];
  std::memcpy(stack, import_->FontStack, sizeof stack);
  const uint16_t depth = import_->FontStackDepth;
  char colorText[kFontColorTextSize];
  std::memcpy(colorText, import_->FontColorText, sizeof colorText);
  const uint32_t rightToLeft = import_->RightToLeft;
  const uint16_t index = *colorIndex_;
  const ColorValue value = *colorValue_;

  TextWriter other(walk_, import_, blank);
  other.ComputeStyle();
  const bool alike = std::memcmp(other.style_.Font, style_.Font, kFontIDSize) == 0 &&
                     other.style_.ColorRecord == style_.ColorRecord &&
                     (!style_.ColorRecord ||
                      (other.style_.Color == style_.Color && other.style_.ColorFlags == style_.ColorFlags)) &&
                     import_->RightToLeft == rightToLeft && other.KeptLook() == KeptLook();

  std::memcpy(import_->FontStack, stack, sizeof stack);
  import_->FontStackDepth = depth;
  std::memcpy(import_->FontColorText, colorText, sizeof colorText);
  import_->RightToLeft = rightToLeft;
  *colorIndex_ = index;
  *colorValue_ = value;
  return alike;
}

RTStatus TextWriter::Write() {
  const std::string_view raw = TextOf(import_, node_);
  if (raw.empty()) return kRTOk;
  ComputeStyle();

  RTStatus status = kRTOk;
  std::string text = Translated(raw);
  // A lone blank after a span's or a font element's text is written with that text (below) where it
  // looks as that text does; otherwise (preformatted text, another size or colour) the blank is
  // written here, in its own look.
  const bool folded = KeptWhiteSpace() == 0;
  // After a picture left out that a browser draws as an empty box between two blanks, the second
  // blank is kept as a non-breaking one: the reader sees both, as the sender's page shows them.
  if (folded && !text.empty() && text[0] == ' ' && node_->prevSibling != nullptr &&
      node_->prevSibling == import_->UnseenPictureLeftOut && LastTextEndsInBlank(import_))
    text[0] = kLmbcsNoBreakSpace;
  const bool loneBlank = folded && text == " " && FollowsTextSpan(node_) && Cache().TakenBlank == node_;
  if (!loneBlank) {
    if (folded && IsSpanOrFont(node_->parent) && node_->parent->lastChild == node_) {
      HTMLNode_Info* next = node_->parent->nextSibling;
      const std::string_view following = TextOf(import_, next);
      if (following == " " && BlankLooksAlike(next)) {
        text += ' ';
        Cache().TakenBlank = next;
      }
    }
    status = WriteWithMarkers(text);
    if (!folded) {
      import_->PreformattedColumn = column_;
      import_->PreformattedAfter = import_->LastAppended;
    }
  }

  // Step 17: the stack as it was, its entry 1 holding this text's font.
  RestoreFontStack();
  return status;
}

void TextWriter::RestoreFontStack() {
  if (fontElement_) {
    std::memcpy(import_->FontStack[1], style_.Font, kFontIDSize);
    import_->FontStackDepth = savedDepth_;
    std::memcpy(ImportCurrentFont(walk_), import_->FontStack[savedDepth_], kFontIDSize);
  } else {
    std::memcpy(ImportCurrentFont(walk_), style_.Font, kFontIDSize);
  }
}

RTStatus TextWriter::WriteWords(std::string_view text) {
  if (text.empty()) return kRTOk;
  ComputeStyle();
  const RTStatus status = WriteSegment(text);
  // The font stack as Write leaves it.
  RestoreFontStack();
  return status;
}

}  // namespace

RTStatus EmitPictureWords(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* picture,
                          std::string_view text) {
  if (import == nullptr || picture == nullptr || picture->parent == nullptr) return kRTOk;
  TextWriter writer(walk, import, picture);
  try {
    return writer.WriteWords(text);
  } catch (const std::bad_alloc&) {
    return kRTNoMemory;
  }
}

RTStatus EmitHTMLTextNode(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (import == nullptr || node == nullptr || node->textEnd == 0 || node->textEnd <= node->textStart) return kRTOk;
  TextWriter writer(walk, import, node);
  try {
    return writer.Write();
  } catch (const std::bad_alloc&) {
    return kRTNoMemory;
  }
}

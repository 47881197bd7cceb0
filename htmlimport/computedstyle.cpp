// The import's computed styles: the property table, the styles' blocks, the cascaded texts kept per
// element, their lengths read once, and the text size resolved from the parent's style.
#include "htmlimport/computedstyle.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "htmlimport/htmlimport.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlparser/htmlparser.h"
#include "platform/nocase.h"

namespace {
using B = CSSLengthBasis;
}  // namespace

const CSSPropertyDef kCSSProperties[kCSSPropertyCount] = {
    {"font-family", true, B::None},
    {"font-size", true, B::ParentFont},
    {"font-weight", true, B::None},
    {"font-style", true, B::None},
    {"color", true, B::None},
    {"background-color", false, B::None},
    {"background", false, B::None},
    {"background-image", false, B::None},
    {"text-decoration", false, B::None},
    {"text-align", true, B::None},
    {"direction", true, B::None},
    {"line-height", true, B::OwnFont},
    {"letter-spacing", true, B::OwnFont},
    {"white-space", true, B::None},
    {"margin-top", false, B::OwnFont},
    {"margin-right", false, B::OwnFont},
    {"margin-bottom", false, B::OwnFont},
    {"margin-left", false, B::OwnFont},
    {"padding-top", false, B::OwnFont},
    {"padding-right", false, B::OwnFont},
    {"padding-bottom", false, B::OwnFont},
    {"padding-left", false, B::OwnFont},
    {"border-top-width", false, B::OwnFont},
    {"border-right-width", false, B::OwnFont},
    {"border-bottom-width", false, B::OwnFont},
    {"border-left-width", false, B::OwnFont},
    {"border-top-style", false, B::None},
    {"border-right-style", false, B::None},
    {"border-bottom-style", false, B::None},
    {"border-left-style", false, B::None},
    {"border-top-color", false, B::None},
    {"border-right-color", false, B::None},
    {"border-bottom-color", false, B::None},
    {"border-left-color", false, B::None},
    {"border", false, B::None},
    {"border-top", false, B::None},
    {"border-right", false, B::None},
    {"border-bottom", false, B::None},
    {"border-left", false, B::None},
    {"border-width", false, B::OwnFont},
    {"border-style", false, B::None},
    {"border-color", false, B::None},
    {"width", false, B::OwnFont},
    {"height", false, B::OwnFont},
    {"vertical-align", false, B::None},
    {"display", false, B::None},
    {"list-style-type", true, B::None},
    {"list-style", true, B::None},
    {"text-indent", true, B::OwnFont},
    {"visibility", true, B::None},
    {"position", false, B::None},
    {"float", false, B::None},
    {"margin", false, B::OwnFont},
    {"padding", false, B::OwnFont},
    {"font", true, B::None},
    {"z-index", false, B::None},
    {"left", false, B::OwnFont},
    {"top", false, B::OwnFont},
    {"right", false, B::OwnFont},
    {"bottom", false, B::OwnFont},
    {"border-collapse", true, B::None},
    {"border-spacing", true, B::OwnFont},
};

namespace {

constexpr double kBrowserTextPixels = 16;

// The families a declaration's name falls in, by its first word: a property of the table can take a
// value only from a declaration of its own family (the shorthands are taken apart within a family),
// so an element that declares none of a family answers its properties without a look.
enum Family : uint32_t {
  kFamilyFont = 1u << 0,
  kFamilyColor = 1u << 1,
  kFamilyBackground = 1u << 2,
  kFamilyText = 1u << 3,
  kFamilyDirection = 1u << 4,
  kFamilyLine = 1u << 5,
  kFamilyLetter = 1u << 6,
  kFamilyWhite = 1u << 7,
  kFamilyMargin = 1u << 8,
  kFamilyPadding = 1u << 9,
  kFamilyBorder = 1u << 10,
  kFamilyWidth = 1u << 11,
  kFamilyHeight = 1u << 12,
  kFamilyVertical = 1u << 13,
  kFamilyDisplay = 1u << 14,
  kFamilyList = 1u << 15,
  kFamilyVisibility = 1u << 16,
  kFamilyPosition = 1u << 17,
  kFamilyFloat = 1u << 18,
};

struct FamilyWord {
  std::string_view Word;
  uint32_t Bit;
};
constexpr FamilyWord kFamilies[] = {
    {"font", kFamilyFont},         {"color", kFamilyColor},       {"background", kFamilyBackground},
    {"text", kFamilyText},         {"direction", kFamilyDirection}, {"line", kFamilyLine},
    {"letter", kFamilyLetter},     {"white", kFamilyWhite},       {"margin", kFamilyMargin},
    {"padding", kFamilyPadding},   {"border", kFamilyBorder},     {"width", kFamilyWidth},
    {"height", kFamilyHeight},     {"vertical", kFamilyVertical}, {"display", kFamilyDisplay},
    {"list", kFamilyList},         {"visibility", kFamilyVisibility}, {"position", kFamilyPosition},
    {"float", kFamilyFloat},
    // A layer's place: one family with the position that makes it one.
    {"z", kFamilyPosition},        {"left", kFamilyPosition},     {"top", kFamilyPosition},
    {"right", kFamilyPosition},    {"bottom", kFamilyPosition},
};

uint32_t FamilyOfWord(std::string_view word) {
  for (const FamilyWord& f : kFamilies)
    if (plat::EqualNoCase(word, f.Word)) return f.Bit;
  return 0;
}

uint32_t FamilyOfName(std::string_view name) { return FamilyOfWord(name.substr(0, name.find('-'))); }

// The families the declarations of a list give. A name that is a part of "border" ("bord") counts for
// the border family: a border side's look-up takes such a declaration as its shorthand.
uint32_t FamiliesOf(const StyleProp_Info* list) {
  uint32_t families = 0;
  for (const StyleProp_Info* p = list; p != nullptr; p = p->next) {
    if (p->name == nullptr) continue;
    const std::string_view name(p->name, strnlen(p->name, kCSSPropertyNameMax + 1));
    families |= FamilyOfName(name);
    if (name.size() < 6 && plat::EqualNoCase(name, std::string_view("border").substr(0, name.size())))
      families |= kFamilyBorder;
  }
  return families;
}

uint32_t PropertyFamilies[kCSSPropertyCount];
bool MakeFamilies() {
  for (size_t i = 0; i < kCSSPropertyCount; ++i) PropertyFamilies[i] = FamilyOfName(kCSSProperties[i].Name);
  return true;
}
const bool kFamiliesMade = MakeFamilies();

std::atomic<uint64_t> g_stylesMade{0};

// A kept text of the styles' blocks (borrowed by callers until the styles are forgotten).
struct KeptValue {
  uint8_t Property;
  uint8_t LengthRead;
  CSSLength Length;
  const char* Text;  // null: nothing gives the property
};

// The declarations of the rules' blocks, parsed on first use and kept (as the look-ups do).
const StyleProp_Info* RuleDeclarations(const CSSRule_Info* rule) {
  CSSDeclarations_Info* block = rule->Declarations;
  if (block == nullptr || block->Text == nullptr) return nullptr;
  if (block->Parsed == 0) {
    block->Properties = ParseStyleDeclarations(nullptr, block->Text);
    block->Parsed = 1;
  }
  return block->Properties;
}

bool IsElementNode(const HTMLNode_Info* node) {
  return node != nullptr && (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag);
}

}  // namespace

// The answers of one cascade: of the elements whose style attributes declare the same and that match
// the same rules (a template repeats both), each property is looked up once for all of them.
struct CascadeAnswers {
  uint32_t Families;        // of the inline style and the matched rules
  uint32_t InlineFamilies;
  uint64_t Known;           // per property: Values holds its answer
  KeptValue* Values;
  uint16_t Count;
  uint16_t Capacity;
  uint64_t InlineKnown;     // per property: InlineValues holds the style attribute's answer alone
  KeptValue* InlineValues;
  uint16_t InlineCount;
  uint16_t InlineCapacity;
  // The rules' answers alone (for a text node, which reads those of the element around it): the
  // elements of a cascade match the same rules.
  uint16_t RulesCount;
  uint16_t RulesCapacity;
  uint64_t RulesKnown;
  KeptValue* RulesValues;
  // The rules matched, strongest first, of each list: the rules' answers are read from them.
  const CSSRule_Info* const* Rules[2];
  uint32_t RuleCount[2];
};

struct ComputedStyle_Info {
  const HTMLNode_Info* Node;
  const StyleProp_Info* Inline;  // the node's styleList the style was made from
  CascadeAnswers* Cascade;       // null: nothing declares anything for it
  double TextPixels;             // 0 until worked out (a size worked out is above 0)
  // Made on the first memo asked: most elements (a span, a link) are asked none.
  uintptr_t* Memos;
};

// The blocks of an import's styles: styles and their values, taken from large blocks and given back at
// once; the texts of the values likewise.
struct ComputedStyles_Info {
  std::vector<std::unique_ptr<unsigned char[]>> Blocks;
  size_t Used = 0;
  size_t Room = 0;
  std::vector<ComputedStyle_Info*> Styles;  // by slot - 1
  // The cascades met, by the declarations of the style attribute and the rules matched.
  std::unordered_map<std::string, CascadeAnswers*> Cascades;
  std::string Key;  // the key being made

  static constexpr size_t kBlockSize = 64 * 1024;

  void* Take(size_t bytes) {
    // Words, doubles and pointers are kept here: eight bytes align them all.
    bytes = (bytes + 7) & ~size_t{7};
    if (bytes > Room - Used || Room == 0) {
      const size_t size = std::max(kBlockSize, bytes);
      // Owned before the list grows: a list that cannot grow must not lose the block.
      std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
      Blocks.push_back(std::move(block));
      Used = 0;
      Room = size;
    }
    void* at = Blocks.back().get() + Used;
    Used += bytes;
    return at;
  }
  const char* Keep(const char* text) {
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Take(n));
    std::memcpy(copy, text, n);
    return copy;
  }
  void Clear() {
    // The first block stays for the styles made again.
    if (Blocks.size() > 1) Blocks.erase(Blocks.begin() + 1, Blocks.end());
    Used = 0;
    Room = Blocks.empty() ? 0 : kBlockSize;
    Styles.clear();
    Cascades.clear();
  }
};

namespace {

// The import's styles, made on first ask. A caller that only reads the import still has its elements'
// styles made and kept: they are a cache of what the tree and the rules say.
ComputedStyles_Info* StylesOf(const HTMLImport_Info* import) {
  auto* kept = const_cast<HTMLImport_Info*>(import);
  if (kept->ComputedStyles == nullptr) kept->ComputedStyles = new ComputedStyles_Info;
  return kept->ComputedStyles;
}

// A kept answer of the list for the property, or null.
KeptValue* FindKept(KeptValue* values, uint16_t count, uint8_t property) {
  for (uint16_t i = 0; i < count; ++i)
    if (values[i].Property == property) return &values[i];
  return nullptr;
}

KeptValue* AddKept(ComputedStyles_Info* styles, KeptValue** values, uint16_t* count, uint16_t* capacity,
                   uint8_t property, const char* text) {
  if (*count == *capacity) {
    if (*capacity >= 256) throw std::bad_alloc();  // more than the table's properties twice over
    const uint16_t grown = *capacity == 0 ? 8 : static_cast<uint16_t>(*capacity * 2);
    auto* moved = static_cast<KeptValue*>(styles->Take(sizeof(KeptValue) * grown));
    if (*count != 0) std::memcpy(moved, *values, sizeof(KeptValue) * *count);
    *values = moved;
    *capacity = grown;
  }
  KeptValue& v = (*values)[(*count)++];
  v.Property = property;
  v.LengthRead = 0;
  v.Length = CSSLength();
  v.Text = text != nullptr ? styles->Keep(text) : nullptr;
  return &v;
}

struct ParserTextFree {
  void operator()(char* text) const { FreeParserMemory(text); }
};
using ParserText = std::unique_ptr<char, ParserTextFree>;

// The rules' answer for the elements of the cascade, as FindStyleValueFromCSSRules gives it: of
// equal weight a rule of the first list beats one of the second.
ParserText RulesValue(const CascadeAnswers* cascade, const char* name) {
  const CSSRule_Info* const* a = cascade->Rules[0];
  const CSSRule_Info* const* b = cascade->Rules[1];
  const size_t na = cascade->RuleCount[0], nb = cascade->RuleCount[1];
  size_t i = 0, j = 0;
  while (i < na || j < nb) {
    const bool takeA = j >= nb || (i < na && a[i]->Weight >= b[j]->Weight);
    const CSSRule_Info* rule = takeA ? a[i++] : b[j++];
    if (char* value = FindStyleValueInternal(RuleDeclarations(rule), name)) return ParserText(value);
  }
  return nullptr;
}

void AppendKey(std::string& key, const void* bytes, size_t length) {
  key.append(static_cast<const char*>(bytes), length);
}

void MakeStyle(const HTMLImport_Info* import, HTMLNode_Info* element, ComputedStyle_Info* style) {
  // The style attribute, parsed once (as the look-ups read it).
  if (element->styleRead == 0 && element->styleList == nullptr) {
    if (const HTMLAttr_Info* attr = FindAttribute(element, "style"); attr != nullptr && attr->value != nullptr)
      element->styleList = ParseStyleDeclarations(nullptr, attr->value);
  }
  element->styleRead = 1;
  *style = ComputedStyle_Info{};
  style->Node = element;
  style->Inline = element->styleList;
  // The cascade's key: the declarations of the style attribute, then the rules matched.
  ComputedStyles_Info* styles = StylesOf(import);
  std::string& key = styles->Key;
  key.clear();
  for (const StyleProp_Info* p = element->styleList; p != nullptr; p = p->next) {
    const uint32_t lengths[3] = {p->name != nullptr ? static_cast<uint32_t>(std::strlen(p->name)) + 1 : 0,
                                 p->value != nullptr ? static_cast<uint32_t>(std::strlen(p->value)) + 1 : 0,
                                 p->position};
    AppendKey(key, lengths, sizeof lengths);
    if (p->name != nullptr) key.append(p->name);
    if (p->value != nullptr) key.append(p->value);
  }
  const size_t inlineEnd = key.size();
  // Each list matched once: the rules make the key, and a new cascade's families.
  CSSRule_Info* const lists[2] = {import->RuleListA, import->RuleListB};
  const CSSRule_Info* const* matched[2] = {};
  size_t matchedCount[2] = {};
  for (size_t l = 0; l < 2; ++l) {
    // Not kept per element: a new cascade keeps them once for all its elements.
    // (The second list's match would reuse the first's room were they one list.)
    if (l == 1 && lists[1] == lists[0]) {
      matched[1] = matched[0];
      matchedCount[1] = matchedCount[0];
    } else {
      matchedCount[l] = lists[l] != nullptr ? MatchingRulesUnkept(lists[l], element, &matched[l]) : 0;
    }
    const uint64_t count = matchedCount[l];
    AppendKey(key, &count, sizeof count);
    if (count != 0) AppendKey(key, matched[l], count * sizeof *matched[l]);
  }
  g_stylesMade.fetch_add(1, std::memory_order_relaxed);
  if (element->styleList == nullptr && key.size() == inlineEnd + 2 * sizeof(uint64_t)) return;  // no style
  auto found = styles->Cascades.find(key);
  if (found != styles->Cascades.end()) {
    style->Cascade = found->second;
    return;
  }
  auto* cascade = static_cast<CascadeAnswers*>(styles->Take(sizeof(CascadeAnswers)));
  *cascade = CascadeAnswers{};
  cascade->InlineFamilies = FamiliesOf(element->styleList);
  uint32_t families = cascade->InlineFamilies;
  for (size_t l = 0; l < 2; ++l)
    for (size_t i = 0; i < matchedCount[l]; ++i) families |= FamiliesOf(RuleDeclarations(matched[l][i]));
  cascade->Families = families;
  for (size_t l = 0; l < 2; ++l) {
    if (matchedCount[l] == 0) continue;
    if (matchedCount[l] > UINT32_MAX / sizeof *matched[l]) throw std::bad_alloc();
    auto* rules = static_cast<const CSSRule_Info**>(styles->Take(matchedCount[l] * sizeof *matched[l]));
    std::memcpy(rules, matched[l], matchedCount[l] * sizeof *matched[l]);
    cascade->Rules[l] = rules;
    cascade->RuleCount[l] = static_cast<uint32_t>(matchedCount[l]);
  }
  styles->Cascades.emplace(key, cascade);
  style->Cascade = cascade;
}

HTMLNode_Info* NearestElement(HTMLNode_Info* node) {
  while (node != nullptr && !IsElementNode(node)) node = node->parent;
  return node;
}

// The table's names are literals: each ends in a NUL.
const char* PropertyName(uint8_t id) { return kCSSProperties[id].Name.data(); }

// Which declarations answer: the inline style first, then the rules; the rules alone (for a text
// node, which has no style attribute); the style attribute alone (an element's own look of a font
// element's face, which no rule overrides).
enum class From : uint8_t { Cascade, RulesOnly, InlineOnly };

// The kept answer of the property for the element (made on the first ask).
const KeptValue* Answer(const HTMLImport_Info* import, HTMLNode_Info* element, CSSProperty property, From from) {
  ComputedStyle_Info* style = ComputedStyleOf(import, element);
  if (style == nullptr || style->Cascade == nullptr) return nullptr;
  CascadeAnswers* cascade = style->Cascade;
  const auto id = static_cast<uint8_t>(property);
  const uint64_t bit = uint64_t{1} << id;
  const uint32_t family = PropertyFamilies[id];
  const bool inlineFamily = family == 0 || (cascade->InlineFamilies & family) != 0;
  if (from == From::InlineOnly) {
    if (!inlineFamily) return nullptr;
    if ((cascade->InlineKnown & bit) != 0) return FindKept(cascade->InlineValues, cascade->InlineCount, id);
    const ParserText text(FindStyleValueInternal(style->Inline, PropertyName(id)));
    KeptValue* kept = nullptr;
    if (text != nullptr)
      kept = AddKept(StylesOf(import), &cascade->InlineValues, &cascade->InlineCount, &cascade->InlineCapacity, id,
                     text.get());
    cascade->InlineKnown |= bit;
    return kept;
  }
  const bool rulesOnly = from == From::RulesOnly;
  if (family != 0 && (cascade->Families & family) == 0) return nullptr;
  if (rulesOnly ? (cascade->RulesKnown & bit) != 0 : (cascade->Known & bit) != 0)
    return rulesOnly ? FindKept(cascade->RulesValues, cascade->RulesCount, id)
                     : FindKept(cascade->Values, cascade->Count, id);
  ComputedStyles_Info* styles = StylesOf(import);
  const char* name = PropertyName(id);
  ParserText text;
  if (!rulesOnly && inlineFamily) text.reset(FindStyleValueInternal(style->Inline, name));
  if (text == nullptr) text = RulesValue(cascade, name);
  KeptValue* kept = nullptr;
  if (rulesOnly) {
    if (text != nullptr)
      kept = AddKept(styles, &cascade->RulesValues, &cascade->RulesCount, &cascade->RulesCapacity, id, text.get());
    cascade->RulesKnown |= bit;
  } else {
    if (text != nullptr) kept = AddKept(styles, &cascade->Values, &cascade->Count, &cascade->Capacity, id, text.get());
    cascade->Known |= bit;
  }
  return kept;
}

const KeptValue* NodeAnswer(const HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property) {
  if (IsElementNode(node)) return Answer(import, node, property, From::Cascade);
  // A node that is no element has no style attribute of its own: the rules of the element around it
  // answer (as FindStyleValue reads them).
  HTMLNode_Info* element = NearestElement(node);
  if (element == nullptr) return nullptr;
  return Answer(import, element, property, From::RulesOnly);
}

// A length as the block spacing reads one: blanks, tabs and ';' trimmed, the number as strtod reads it,
// then the unit (blanks trimmed around it).
std::string_view Trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == ';')) v.remove_suffix(1);
  return v;
}

}  // namespace

CSSLength ReadCSSLength(std::string_view value) {
  CSSLength length;
  value = Trim(value);
  if (value.empty()) return length;
  const std::string text(value);
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(number)) return length;
  length.Number = true;
  length.Value = number;
  const std::string_view unit = Trim(std::string_view(end));
  static constexpr std::pair<std::string_view, CSSUnit> kUnits[] = {
      {"px", CSSUnit::Pixels}, {"pt", CSSUnit::Points},      {"em", CSSUnit::Ems},          {"rem", CSSUnit::Rems},
      {"ex", CSSUnit::Exs},    {"in", CSSUnit::Inches},      {"cm", CSSUnit::Centimetres},  {"mm", CSSUnit::Millimetres}};
  length.Unit = unit.empty() ? CSSUnit::None : CSSUnit::Other;
  for (const auto& [name, kind] : kUnits)
    if (plat::EqualNoCase(unit, name)) length.Unit = kind;
  return length;
}

double CSSLengthPixels(const CSSLength& length, double em, double otherwise) {
  if (!length.Number) return otherwise;
  const double number = length.Value;
  switch (length.Unit) {
    case CSSUnit::None: return number != 0 ? otherwise : number;
    case CSSUnit::Pixels: return number;
    case CSSUnit::Points: return number * 4 / 3;
    case CSSUnit::Ems: return number * em;
    case CSSUnit::Rems: return number * kBrowserTextPixels;
    case CSSUnit::Exs: return number * em / 2;
    case CSSUnit::Inches: return number * 96;
    case CSSUnit::Centimetres: return number * 96 / 2.54;
    case CSSUnit::Millimetres: return number * 96 / 25.4;
    case CSSUnit::Other: break;
  }
  return otherwise;
}

namespace {

// The names in an open-addressed table of their own, hashed by their length and three of their letters
// (case folded): a look-up hashes three letters and compares one name or two, where the walk used to
// hash and fold every letter.
constexpr size_t kNameSlots = 256;
size_t NameHash(std::string_view name) {
  const size_t n = name.size();
  return (n * 31 + plat::FoldAscii(name[0]) * 7 + plat::FoldAscii(name[n / 2]) * 3 + plat::FoldAscii(name[n - 1])) &
         (kNameSlots - 1);
}
struct NameSlots {
  uint8_t Slot[kNameSlots];  // the property's number + 1; 0 for an empty slot
  NameSlots() : Slot{} {
    for (size_t i = 0; i < kCSSPropertyCount; ++i) {
      size_t at = NameHash(kCSSProperties[i].Name);
      while (Slot[at] != 0) at = (at + 1) & (kNameSlots - 1);
      Slot[at] = static_cast<uint8_t>(i + 1);
    }
  }
};
static_assert(kCSSPropertyCount < kNameSlots / 2, "the name table stays at most half full");

}  // namespace

CSSProperty CSSPropertyByName(std::string_view name) {
  static const NameSlots kSlots;
  if (name.empty()) return CSSProperty::Count;
  for (size_t at = NameHash(name);; at = (at + 1) & (kNameSlots - 1)) {
    const uint8_t slot = kSlots.Slot[at];
    if (slot == 0) return CSSProperty::Count;
    const std::string_view known = kCSSProperties[slot - 1].Name;
    if (known.size() == name.size() &&
        (std::memcmp(known.data(), name.data(), name.size()) == 0 || plat::EqualNoCase(known, name)))
      return static_cast<CSSProperty>(slot - 1);
  }
}

namespace {

// The element's style made, or made again (a style attribute set since); null for no element.
__attribute__((noinline)) ComputedStyle_Info* MakeComputedStyle(const HTMLImport_Info* import,
                                                                HTMLNode_Info* element) {
  if (import == nullptr || !IsElementNode(element)) return nullptr;
  ComputedStyles_Info* styles = StylesOf(import);
  const uint32_t slot = element->styleSlot;
  if (slot != 0 && slot <= styles->Styles.size()) {
    ComputedStyle_Info* style = styles->Styles[slot - 1];
    if (style->Node == element) {
      // A style attribute set since (the parser's clean-up) is read again.
      if (element->styleRead != 0 && element->styleList == style->Inline) return style;
      MakeStyle(import, element, style);
      return style;
    }
  }
  if (styles->Styles.size() >= UINT32_MAX) throw std::bad_alloc();
  auto* style = static_cast<ComputedStyle_Info*>(styles->Take(sizeof(ComputedStyle_Info)));
  MakeStyle(import, element, style);
  styles->Styles.push_back(style);
  element->styleSlot = static_cast<uint32_t>(styles->Styles.size());
  return style;
}

}  // namespace

ComputedStyle_Info* ComputedStyleOf(const HTMLImport_Info* import, HTMLNode_Info* element) {
  // The walk asks this of the same elements many times: a style made already is found by its slot
  // alone (its node is an element: only elements are given one).
  if (import != nullptr && element != nullptr && import->ComputedStyles != nullptr) {
    const std::vector<ComputedStyle_Info*>& made = import->ComputedStyles->Styles;
    const uint32_t slot = element->styleSlot;
    if (slot - 1u < made.size()) {
      ComputedStyle_Info* style = made[slot - 1];
      if (style->Node == element && element->styleRead != 0 && element->styleList == style->Inline) return style;
    }
  }
  return MakeComputedStyle(import, element);
}

const char* ComputedText(const HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property) {
  if (import == nullptr || node == nullptr || property >= CSSProperty::Count) return nullptr;
  const KeptValue* kept = NodeAnswer(import, node, property);
  return kept != nullptr ? kept->Text : nullptr;
}

bool ComputedStyleMayGive(const HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property) {
  if (import == nullptr || node == nullptr || property >= CSSProperty::Count) return false;
  const ComputedStyle_Info* style = ComputedStyleOf(import, IsElementNode(node) ? node : NearestElement(node));
  if (style == nullptr || style->Cascade == nullptr) return false;
  const uint32_t family = PropertyFamilies[static_cast<size_t>(property)];
  return family == 0 || (style->Cascade->Families & family) != 0;
}

const char* ComputedInlineText(const HTMLImport_Info* import, HTMLNode_Info* element, CSSProperty property) {
  if (import == nullptr || !IsElementNode(element) || property >= CSSProperty::Count) return nullptr;
  const KeptValue* kept = Answer(import, element, property, From::InlineOnly);
  return kept != nullptr ? kept->Text : nullptr;
}

CSSLength ComputedLength(const HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property) {
  if (import == nullptr || node == nullptr || property >= CSSProperty::Count) return {};
  auto* kept = const_cast<KeptValue*>(NodeAnswer(import, node, property));
  if (kept == nullptr || kept->Text == nullptr) return {};
  if ((kept->LengthRead & 1) == 0) {
    kept->Length = ReadCSSLength(kept->Text);
    kept->LengthRead |= 1;
  }
  return kept->Length;
}

namespace {

constexpr double kHeadingSizeEm[6] = {2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
struct Keyword {
  std::string_view Name;
  double Pixels;
};
constexpr Keyword kSizeKeywords[] = {{"xx-small", 9},  {"x-small", 10}, {"small", 13},   {"medium", 16},
                                     {"large", 18},    {"x-large", 24}, {"xx-large", 32}};

int HeadingLevel(const HTMLNode_Info* node) {
  if (!IsElementNode(node) || node->elementName == nullptr) return 0;
  const char* name = node->elementName;
  if ((name[0] != 'h' && name[0] != 'H') || name[1] < '1' || name[1] > '6' || name[2] != '\0') return 0;
  return name[1] - '0';
}

}  // namespace

double CSSFontPixels(std::string_view value, double around) {
  value = Trim(value);
  for (const Keyword& k : kSizeKeywords)
    if (plat::EqualNoCase(value, k.Name)) return k.Pixels;
  if (plat::EqualNoCase(value, "smaller")) return around / 1.2;
  if (plat::EqualNoCase(value, "larger")) return around * 1.2;
  if (!value.empty() && value.back() == '%') {
    const std::string text(value.substr(0, value.size() - 1));
    char* end = nullptr;
    const double share = std::strtod(text.c_str(), &end);
    return end != text.c_str() && std::isfinite(share) && share > 0 ? around * share / 100 : 0;
  }
  const double pixels = CSSLengthPixels(ReadCSSLength(value), around, 0);
  return pixels > 0 && pixels < 1000 ? pixels : 0;
}

double ComputedTextPixels(const HTMLImport_Info* import, HTMLNode_Info* element) {
  ComputedStyle_Info* style = ComputedStyleOf(import, element);
  if (style == nullptr) return kBrowserTextPixels;
  if (style->TextPixels > 0) return style->TextPixels;
  // Up to the nearest element whose size is known, then each resolved against the one above it: a
  // loop, not a recursion, for a deep tree.
  std::vector<ComputedStyle_Info*> path;
  path.push_back(style);
  double pixels = kBrowserTextPixels;
  for (HTMLNode_Info* up = element->parent; up != nullptr; up = up->parent) {
    if (!IsElementNode(up) || up->elementName == nullptr) continue;
    ComputedStyle_Info* above = ComputedStyleOf(import, up);
    if (above->TextPixels > 0) {
      pixels = above->TextPixels;
      break;
    }
    path.push_back(above);
  }
  for (auto at = path.rbegin(); at != path.rend(); ++at) {
    ComputedStyle_Info* s = *at;
    auto* node = const_cast<HTMLNode_Info*>(s->Node);
    const char* size = ComputedText(import, node, CSSProperty::FontSize);
    const double own = size != nullptr ? CSSFontPixels(size, pixels) : 0;
    if (own > 0)
      pixels = own;
    else if (const int level = HeadingLevel(node); level != 0)
      pixels *= kHeadingSizeEm[level - 1];
    // The style may have been made again on the way (a style attribute set since): found afresh.
    ComputedStyle_Info* kept = ComputedStyleOf(import, node);
    kept->TextPixels = pixels;
  }
  return pixels;
}

uintptr_t* StyleMemoOf(const HTMLImport_Info* import, HTMLNode_Info* element, StyleMemo memo) {
  ComputedStyle_Info* style = memo < StyleMemo::Count ? ComputedStyleOf(import, element) : nullptr;
  if (style == nullptr) return nullptr;
  if (style->Memos == nullptr)
    style->Memos = static_cast<uintptr_t*>(KeepWithComputedStyles(import, sizeof(uintptr_t) * kStyleMemos));
  return &style->Memos[static_cast<size_t>(memo)];
}

void* KeepWithComputedStyles(const HTMLImport_Info* import, size_t bytes) {
  if (import == nullptr || bytes == 0) throw std::bad_alloc();
  void* kept = StylesOf(import)->Take(bytes);
  std::memset(kept, 0, bytes);
  return kept;
}

void ForgetComputedStyles(HTMLImport_Info* import) {
  if (import != nullptr && import->ComputedStyles != nullptr) import->ComputedStyles->Clear();
}

void ReleaseComputedStyles(HTMLImport_Info* import) {
  if (import == nullptr) return;
  delete import->ComputedStyles;
  import->ComputedStyles = nullptr;
}

uint64_t ComputedStylesMade() { return g_stylesMade.load(std::memory_order_relaxed); }

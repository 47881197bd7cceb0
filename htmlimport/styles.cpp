// The style look-up of the import: inline style first, then the cascade of the rules the element
// matched (greatest weight first, the later rule of equal weight first); values and attributes climbed from a node through its
// blocks or table parts; lengths in inches and pixels; spacing summed over ancestors; HTML font sizes;
// and the reading of a linked style-sheet file.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "htmlimport/computedstyle.h"
#include "htmlimport/htmlimport.h"
#include "htmlimport/imageimport.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlparser/htmlparser.h"
#include "store/csslength.h"
#include "store/propstr.h"

namespace {

struct ParserTextFree {
  void operator()(char* text) const { FreeParserMemory(text); }
};
using ParserText = std::unique_ptr<char, ParserTextFree>;

bool Traced() { return EngineTraceLevel > 3; }

void TraceRuleStep(const char* property, int step) {
  if (Traced()) ServerLog("FindStyleValueFromCSSRules propname=%s Step %d", kRTOk, property, step);
}

bool IsElement(const HTMLNode_Info* node) {
  return node != nullptr && (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag);
}

bool NamedOneOf(const HTMLNode_Info* node, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (ElementNameIs(node, name)) return true;
  }
  return false;
}

// Parses the node's style attribute into its styleList. Most elements have none: it is looked for
// once, not once per property asked.
void ReadStyleAttribute(HTMLNode_Info* node) {
  if (node->styleRead != 0 || node->styleList != nullptr) return;
  if (const HTMLAttr_Info* style = FindAttribute(node, "style"); style != nullptr && style->value != nullptr) {
    node->styleList = ParseStyleDeclarations(nullptr, style->value);
  }
  node->styleRead = 1;
}

// The value a rule's declarations give the property; the declarations are parsed on first use and kept.
char* ValueFromRule(const CSSRule_Info* rule, const char* property) {
  CSSDeclarations_Info* block = rule->Declarations;
  if (block == nullptr || block->Text == nullptr) return nullptr;
  if (block->Parsed == 0) {
    block->Properties = ParseStyleDeclarations(nullptr, block->Text);
    block->Parsed = 1;
  }
  return FindStyleValueInternal(block->Properties, property);
}

// The unit factors, with the conversion driver's defaults where the context holds none.
struct UnitFactors {
  double pixel, em, cm, mm, pt;
};
UnitFactors FactorsOf(const HTMLImport_Info* import) {
  auto pick = [](float value, double fallback) { return value > 0 ? static_cast<double>(value) : fallback; };
  if (import == nullptr) return {15.0, 0.15, 0.39370078, 0.03937008, 0.013888889};
  return {pick(import->PixelMultiplier, 15.0), pick(import->EMMultiplier, 0.15),
          pick(import->CentimetreFactor, 0.39370078), pick(import->MillimetreFactor, 0.03937008),
          pick(import->PointFactor, 0.013888889)};
}

// The integer part of a number held to the range of int32_t (a length text may hold any number).
int32_t ClampToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Pixels from a length in other units: the unit factors are floats, so 2.54cm comes to 95.99999 pixels;
// a nudge far below a pixel keeps such a length at its whole number before the truncation.
int32_t ToPixels(double value) { return ClampToInt(value + std::copysign(1e-4, value)); }

// A text that begins and ends with a digit and, unless zero sizes are allowed, is above 0.
bool IsBareLength(const HTMLImport_Info* import, std::string_view text) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())) ||
      !std::isdigit(static_cast<unsigned char>(text.back()))) {
    return false;
  }
  const bool allowZero = import != nullptr && import->AllowZeroSize != 0;
  return allowZero || ClampToInt(LeadingDecimalNumber(std::string(text).c_str())) > 0;
}

}  // namespace

namespace {
// Elements whose style FindStyleValue was asked for (StyleValuesRead).
std::atomic<uint64_t> g_styleValuesRead{0};
}  // namespace

uint64_t StyleValuesRead() { return g_styleValuesRead.load(std::memory_order_relaxed); }

char* FindStyleValue(HTMLNode_Info* node, const char* property, CSSRule_Info* listA, CSSRule_Info* listB) {
  if (node == nullptr || property == nullptr || property[0] == '\0') return nullptr;
  g_styleValuesRead.fetch_add(1, std::memory_order_relaxed);
  // An element read before, without a style attribute, on a page without rules: most look-ups.
  if (node->styleRead != 0 && node->styleList == nullptr && listA == nullptr && listB == nullptr && !Traced())
    return nullptr;
  if (Traced()) ServerLog("FindStyleValue: propname=%s", kRTOk, property);
  ReadStyleAttribute(node);
  if (Traced()) ServerLog("FindStyleValue: about to look internal for propname=%s", kRTOk, property);
  char* value = FindStyleValueInternal(node->styleList, property);
  if (Traced()) ServerLog("FindStyleValue: finished looking internally for propname=%s", kRTOk, property);
  if (value != nullptr) return value;
  if (listA == nullptr && listB == nullptr) return nullptr;
  return FindStyleValueFromCSSRules(node, property, listA, listB);
}

bool DeclaresNoStyle(HTMLNode_Info* node, CSSRule_Info* listA, CSSRule_Info* listB) {
  if (node == nullptr) return true;
  ReadStyleAttribute(node);
  if (node->styleList != nullptr) return false;
  if (listA == nullptr && listB == nullptr) return true;
  const HTMLNode_Info* element = node;
  while (element != nullptr && !IsElement(element)) element = element->parent;
  const CSSRule_Info* const* rules = nullptr;
  return element == nullptr || (MatchingRules(listA, element, &rules) == 0 && MatchingRules(listB, element, &rules) == 0);
}

char* FindStyleValueFromCSSRules(const HTMLNode_Info* node, const char* property, CSSRule_Info* listA,
                                 CSSRule_Info* listB) {
  if (property == nullptr || property[0] == '\0') return nullptr;
  if (Traced()) ServerLog("FindStyleValueFromCSSRules propname=%s", kRTOk, property);
  TraceRuleStep(property, 1);
  const HTMLNode_Info* element = node;
  while (element != nullptr && !IsElement(element)) element = element->parent;
  if (element == nullptr) {
    TraceRuleStep(property, 2);
    return nullptr;
  }
  TraceRuleStep(property, 3);
  // The rules the element matched, strongest first in each list; of equal weight a rule of listA
  // comes after (and so beats) one of listB.
  const CSSRule_Info* const* a = nullptr;
  const CSSRule_Info* const* b = nullptr;
  const size_t na = MatchingRules(listA, element, &a);
  const size_t nb = MatchingRules(listB, element, &b);
  TraceRuleStep(property, 4);
  size_t i = 0, j = 0;
  while (i < na || j < nb) {
    const bool takeA = j >= nb || (i < na && a[i]->Weight >= b[j]->Weight);
    const CSSRule_Info* rule = takeA ? a[i++] : b[j++];
    if (char* value = ValueFromRule(rule, property)) {
      TraceRuleStep(property, takeA ? 5 : 7);
      return value;
    }
  }
  TraceRuleStep(property, 27);
  return nullptr;
}

StyleClimb StyleClimbFrom(const HTMLNode_Info* start) {
  if (NamedOneOf(start, {"div", "p", "blockquote", "center"})) return StyleClimb::Blocks;
  if (NamedOneOf(start, {"table", "tr", "td", "th"})) return StyleClimb::TableParts;
  return StyleClimb::ToRoot;
}

bool StyleClimbPasses(StyleClimb climb, const HTMLNode_Info* ancestor) {
  switch (climb) {
    case StyleClimb::Blocks: return NamedOneOf(ancestor, {"div", "p", "blockquote", "center"});
    case StyleClimb::TableParts: return NamedOneOf(ancestor, {"table", "tr", "td", "th"});
    case StyleClimb::ToRoot: break;
  }
  return true;
}

namespace {

// The climb both forms of StyleAttrElem take: at each element the property (as `lookUp` reads it),
// then the attribute, then the stop names. Only the text form traces.
template <typename LookUp>
char* ClimbForStyleOrAttribute(HTMLNode_Info* node, const StyleAttrQuery& query, StyleAttrKind* kind, bool traced,
                               LookUp lookUp) {
  if (kind != nullptr) *kind = kStyleFoundNothing;
  if (node == nullptr) return nullptr;
  const bool both = traced && query.Property != nullptr && query.Attribute != nullptr;
  if (both && Traced()) ServerLog("StyleAttrElem: propname=%s  attrname=%s", kRTOk, query.Property, query.Attribute);
  const StyleClimb climb = query.Climb ? StyleClimbFrom(node) : StyleClimb::ToRoot;
  for (HTMLNode_Info* r = node; r != nullptr; r = query.Climb ? r->parent : nullptr) {
    if (r != node && !StyleClimbPasses(climb, r)) return nullptr;
    if (both && Traced() && r->elementName != nullptr) {
      ServerLog("StyleAttrElem: node_->element=%s", kRTOk, r->elementName);
    }
    if (query.Property != nullptr) {
      if (char* value = lookUp(r)) {
        if (both && Traced()) ServerLog("StyleAttrElem: found propname with value=%s", kRTOk, value);
        if (kind != nullptr) *kind = kStyleFoundCSS;
        return value;
      }
    }
    if (query.Attribute != nullptr) {
      if (char* value = GetAttributeValue(r, query.Attribute)) {
        if (both && Traced()) ServerLog("StyleAttrElem: found attribute with value=%s", kRTOk, value);
        if (kind != nullptr) *kind = kStyleFoundAttribute;
        return value;
      }
    }
    if (r->elementName != nullptr) {
      for (int i = 0; i < 3; ++i) {
        if (query.Stop[i] == nullptr || !ElementNameIsText(r, query.Stop[i])) continue;
        if (kind != nullptr) *kind = static_cast<StyleAttrKind>(kStyleFoundStop1 + i);
        return DuplicateParserString(query.Stop[i]);
      }
    }
  }
  return nullptr;
}

}  // namespace

char* StyleAttrElem(HTMLNode_Info* node, const StyleAttrQuery& query, StyleAttrKind* kind, CSSRule_Info* listA,
                    CSSRule_Info* listB) {
  return ClimbForStyleOrAttribute(node, query, kind, true, [&](HTMLNode_Info* r) {
    return FindStyleValue(r, query.Property, listA, listB);
  });
}

char* ImportStyleValue(const HTMLImport_Info* import, HTMLNode_Info* node, const char* property) {
  if (import == nullptr) return nullptr;
  // A name the computed style does not hold is looked up as text.
  const CSSProperty known = property != nullptr ? CSSPropertyByName(property) : CSSProperty::Count;
  if (known == CSSProperty::Count) return FindStyleValue(node, property, import->RuleListA, import->RuleListB);
  return ImportStyleValue(import, node, known);
}

char* ImportStyleValue(const HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property) {
  const char* value = ComputedText(import, node, property);
  return value != nullptr ? DuplicateParserString(value) : nullptr;
}

char* StyleAttrElem(const HTMLImport_Info* import, HTMLNode_Info* node, const StyleAttrQuery& query, StyleAttrKind* kind) {
  if (import == nullptr) {
    if (kind != nullptr) *kind = kStyleFoundNothing;
    return nullptr;
  }
  // The property's name is read once for the whole climb.
  const CSSProperty property = query.Property != nullptr ? CSSPropertyByName(query.Property) : CSSProperty::Count;
  return ClimbForStyleOrAttribute(node, query, kind, false, [&](HTMLNode_Info* r) -> char* {
    // A name the computed style does not hold is looked up as text.
    if (property == CSSProperty::Count) return FindStyleValue(r, query.Property, import->RuleListA, import->RuleListB);
    const char* value = ComputedText(import, r, property);
    return value != nullptr ? DuplicateParserString(value) : nullptr;
  });
}

namespace {

int32_t LeadingInteger(const char* value, int32_t fallback) {
  if (value == nullptr) return fallback;
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(value, &end, 10);
  if (end == value) return fallback;
  if (errno == ERANGE || number > INT32_MAX) return number > 0 ? INT32_MAX : INT32_MIN;
  if (number < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(number);
}

}  // namespace

int32_t GetStyleInteger(HTMLNode_Info* node, const char* property, CSSRule_Info* listA, CSSRule_Info* listB,
                        int32_t fallback) {
  const ParserText value(FindStyleValue(node, property, listA, listB));
  return LeadingInteger(value.get(), fallback);
}

int32_t ImportStyleInteger(const HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property,
                           int32_t fallback) {
  return LeadingInteger(ComputedText(import, node, property), fallback);
}

double CSSLengthToInches(const HTMLImport_Info* import, const char* text, double fallback) {
  if (text == nullptr) return fallback;
  const std::string_view t = text;
  const UnitFactors f = FactorsOf(import);
  size_t wordStart = 0;
  while (wordStart < t.size() && t[wordStart] == ' ') ++wordStart;
  const size_t wordEnd = std::min(t.find(' ', wordStart), t.size());
  const bool oneWord = t.find(' ', wordEnd) == std::string_view::npos && wordEnd == t.size();
  const double number = LeadingDecimalNumber(text);
  auto unitIn = [&](std::string_view unit) {
    const size_t at = t.find(unit);
    return at != std::string_view::npos && (oneWord || at < wordEnd);
  };
  if (unitIn("in")) return number;
  if (unitIn("cm")) return number * f.cm;
  if (unitIn("mm")) return number * f.mm;
  if (unitIn("pt")) return number * f.pt;
  if (unitIn("px")) return std::trunc(number) * f.pixel / 1440.0;
  if (unitIn("rem")) return number * 16 * f.pixel / 1440.0;  // the root's size, a browser's 16 pixels
  if (unitIn("em")) return number * f.em;
  if (unitIn("ex")) return number * f.em * 0.5;
  if (IsBareLength(import, t)) return ClampToInt(number) * f.pixel / 1440.0;
  return fallback;
}

int32_t CSSLengthToPixels(const HTMLImport_Info* import, const char* text, int32_t fallback) {
  if (text == nullptr) return fallback;
  const std::string_view t = text;
  const UnitFactors f = FactorsOf(import);
  const double number = LeadingDecimalNumber(text);
  auto has = [&](std::string_view unit) { return t.find(unit) != std::string_view::npos; };
  if (has("in")) return ToPixels(number * 1440.0 / f.pixel);
  if (has("cm")) return ToPixels(number * f.cm * 1440.0 / f.pixel);
  if (has("mm")) return ToPixels(number * f.mm * 1440.0 / f.pixel);
  if (has("pt")) return ToPixels(number * f.pt * 1440.0 / f.pixel);
  if (has("px")) return ClampToInt(number);
  if (has("rem")) return ToPixels(number * 16);
  if (has("em") || has("ex")) return ToPixels(number * f.em * 1440.0 / f.pixel);
  if (IsBareLength(import, t)) return ClampToInt(number);
  return fallback;
}

double SumAncestorSpacing(const HTMLImport_Info* import, HTMLNode_Info* node, const char* property,
                          SpacingDepth depth, bool stopAtCell) {
  CSSRule_Info* listA = import != nullptr ? import->RuleListA : nullptr;
  CSSRule_Info* listB = import != nullptr ? import->RuleListB : nullptr;
  StyleAttrQuery query;
  query.Property = property;
  // The climb is a loop with the depth as its state: deep trees cost no stack.
  int64_t d = static_cast<int64_t>(depth);
  double sum = 0;
  for (HTMLNode_Info* n = node; n != nullptr; n = n->parent) {
    const ParserText value(import != nullptr ? StyleAttrElem(import, n, query, nullptr)
                                             : StyleAttrElem(n, query, nullptr, listA, listB));
    if (value != nullptr) {
      const double inches = std::strchr(value.get(), '%') != nullptr ? LeadingDecimalNumber(value.get()) * 0.075
                                                                     : CSSLengthToInches(import, value.get(), 0);
      if (d == 0) return sum + inches;
      // Depth 1 passes over the nearest value; from depth 2 on every value counts.
      if (d == 1) {
        d = 2;
      } else {
        sum += inches;
        ++d;
      }
      continue;
    }
    if (NamedOneOf(n, {"td", "th"})) {
      if (d == 0 || stopAtCell) return sum;
      ++d;
    }
  }
  return sum;
}

int HTMLFontSizeIndex(const HTMLImport_Info* import, int32_t size, char sign, int32_t currentSize) {
  const uint8_t* sizes = import != nullptr ? import->FontSizes : kImportDefaultFontSizes;
  int64_t n = size;
  if (sign == '+' || sign == '-') {
    int64_t base = 1;
    if (currentSize >= sizes[1]) {
      for (int i = 1; i <= 7; ++i) {
        if (sizes[i] <= currentSize) base = i;
      }
    }
    if (sign == '+') {
      n = std::min<int64_t>(base + n, 7);
    } else {
      n = base > n ? base - n : 1;
    }
  }
  return (n >= 1 && n <= 7) ? static_cast<int>(n) : 0;
}

uint8_t MapHTMLFontSize(const HTMLImport_Info* import, int32_t size, char sign, int32_t currentSize) {
  const uint8_t* sizes = import != nullptr ? import->FontSizes : kImportDefaultFontSizes;
  return sizes[HTMLFontSizeIndex(import, size, sign, currentSize)];
}

RTStatus LoadExternalStyleSheet(HTMLImport_Info* import, const HTMLNode_Info* link) {
  if (import == nullptr || link == nullptr) return kRTFileOpenFailed;
  const ParserText rel(GetAttributeValue(link, "rel"));
  if (rel == nullptr || CompareTextNoCase(rel.get(), "stylesheet") != 0) return kRTOk;
  const ParserText hrefText(GetAttributeValue(link, "href"));
  if (hrefText == nullptr) return kRTFileOpenFailed;
  std::string href = hrefText.get();
  // The editor that writes "../../" means its own root, which is the import's base here.
  char editor[64] = {};
  if (import->OptionsText != nullptr && GetOptionValue(import->OptionsText, "QuorEditor=", editor, sizeof editor) &&
      CompareTextNoCase(editor, "FCKeditor") == 0 && href.rfind("../../", 0) == 0) {
    href.erase(0, 6);
  }
  std::replace(href.begin(), href.end(), '\\', '/');
  // A page names the file; it never chooses where the import reads: only a plain relative name inside
  // the base directory is read, from disk.
  const std::string_view base = import->BasePathname;
  if (base.empty() || href.empty() || href[0] == '/' || href.find(':') != std::string::npos ||
      href.find('%') != std::string::npos) {
    return kRTFileOpenFailed;
  }
  for (size_t start = 0; start <= href.size();) {
    const size_t end = std::min(href.find('/', start), href.size());
    if (href.compare(start, end - start, "..") == 0) return kRTFileOpenFailed;
    start = end + 1;
  }
  // The pictures' rule: the file, links resolved, lies inside the base directory; and it is a plain
  // file of at most kExternalStyleSheetMax bytes, which is all that is ever read.
  std::string path;
  if (!ResolveLocalImagePath(base, href, &path)) return kRTFileOpenFailed;
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return kRTFileOpenFailed;
  struct stat st {};
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > kExternalStyleSheetMax) {
    std::fclose(file);
    return kRTFileOpenFailed;
  }
  std::string raw;
  char chunk[2048];
  for (size_t n; raw.size() <= kExternalStyleSheetMax && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
    raw.append(chunk, n);
  std::fclose(file);
  if (raw.size() > kExternalStyleSheetMax) return kRTFileOpenFailed;
  // Tabs and line ends become one blank, blanks after a blank go, comments are left out; the text is
  // handed over whole, so no selector or block is ever cut between two pieces.
  std::string sheet;
  sheet.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '/' && i + 1 < raw.size() && raw[i + 1] == '*') {
      const size_t end = raw.find("*/", i + 2);
      if (end == std::string::npos) break;
      i = end + 1;
      continue;
    }
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    if (c == ' ' && !sheet.empty() && sheet.back() == ' ') continue;
    sheet += c;
  }
  ParseStyleSheet(import, sheet.data(), sheet.size());
  return kRTOk;
}

// The value of one property in one declaration list, taken apart from the shorthand that covers it
// when the property itself is not declared: border and its sides, margin, padding and background.
// The words of a shorthand are told apart by their first characters (a colour's name by the colour table),
// not by a CSS grammar.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "htmlimport/stylesheet.h"
#include "htmlparser/htmlparser.h"
#include "store/color.h"

namespace {

// One row of the shorthand families, in ascending name order (the search stops at a greater name).
struct CSSShorthand_Info {
  const char* name;
  std::array<const char*, 10> parts;     // side or part names; nullptr ends the list
  std::array<const char*, 10> subParts;  // sub-part names; nullptr ends the list
  int row;
};

constexpr CSSShorthand_Info CSSShorthandTable[] = {
    {"background", {"color", "image", "repeat", "attachment", "position"}, {}, 1},
    {"border", {"top", "right", "bottom", "left", ""}, {"width", "style", "color"}, 2},
    {"margin", {}, {"top", "right", "bottom", "left"}, 3},
    {"padding", {}, {"top", "right", "bottom", "left"}, 4},
};

constexpr size_t kFourSideCut = 15;  // a side's word taken by the four-side rule
constexpr size_t kWordCut = 31;      // one word taken from a value

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareTextNoCaseN(a.data(), b.data(), a.size()) == 0;
}
bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && CompareTextNoCaseN(text.data(), prefix.data(), prefix.size()) == 0;
}
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Word classes of a shorthand value.
bool IsBorderStyleKeyword(std::string_view w) {
  static constexpr std::string_view kStyles[] = {"none",  "hidden", "dotted", "dashed", "solid",
                                                 "double", "groove", "ridge",  "inset",  "outset"};
  for (const std::string_view style : kStyles)
    if (EqualNoCase(w, style)) return true;
  return false;
}

// A colour is written as #hex, rgb()/hsl(), or a name ("2px solid red" is as common in mail as a hex
// colour); a border style's keyword is never a colour, whatever the name table holds.
bool IsColourName(std::string_view w) {
  if (w.empty() || w.size() > 32 || IsBorderStyleKeyword(w)) return false;
  for (const char c : w)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  char name[33];
  std::memcpy(name, w.data(), w.size());
  name[w.size()] = '\0';
  return ParseColorName(name, nullptr, nullptr) == kRTOk;
}
bool IsColourWord(std::string_view w) {
  return !w.empty() && (w[0] == '#' || StartsNoCase(w, "rgb") || StartsNoCase(w, "hsl") || IsColourName(w));
}
bool IsNumberWord(std::string_view w) { return !w.empty() && w[0] >= '0' && w[0] <= '9'; }
bool IsStyleWord(std::string_view w) { return !w.empty() && !IsColourWord(w) && !IsNumberWord(w); }

std::vector<std::string_view> SplitWords(std::string_view value) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && value[i] == ' ') ++i;
    const size_t start = i;
    while (i < value.size() && value[i] != ' ') ++i;
    if (i > start) words.push_back(value.substr(start, i - start));
  }
  return words;
}

char* Copy(std::string_view text, size_t cut) {
  const std::string s(text.substr(0, std::min(text.size(), cut)));
  return DuplicateParserString(s.c_str());
}

// Side index of a side name: 0 top, 1 right, 2 bottom, 3 left; -1 for anything else.
int SideIndex(std::string_view side) {
  static constexpr std::string_view kSides[] = {"top", "right", "bottom", "left"};
  for (int i = 0; i < 4; ++i) {
    if (EqualNoCase(side, kSides[i])) return i;
  }
  return -1;
}

// The four-side rule: top V1; right V2 (V1 alone); bottom V3 (V1 with one or two words); left V4
// (the right word with fewer than four).
std::string_view FourSideWord(std::string_view value, int side) {
  const std::vector<std::string_view> w = SplitWords(value);
  if (w.empty()) return {};
  const std::string_view right = w.size() >= 2 ? w[1] : w[0];
  switch (side) {
    case 0: return w[0];
    case 1: return right;
    case 2: return w.size() >= 3 ? w[2] : w[0];
    case 3: return w.size() >= 4 ? w[3] : right;
    default: return {};
  }
}

const StyleProp_Info* FirstNamed(const StyleProp_Info* list, std::string_view name) {
  for (const StyleProp_Info* p = list; p != nullptr; p = p->next) {
    if (p->name != nullptr && EqualNoCase(p->name, name)) return p;
  }
  return nullptr;
}
const StyleProp_Info* LastNamed(const StyleProp_Info* list, std::string_view name) {
  const StyleProp_Info* found = nullptr;
  for (const StyleProp_Info* p = list; p != nullptr; p = p->next) {
    if (p->name != nullptr && EqualNoCase(p->name, name)) found = p;
  }
  return found;
}
std::string_view ValueOf(const StyleProp_Info* p) { return p->value != nullptr ? p->value : ""; }

// A part of a "border" or a side declaration's value: W1, W2 and the rest R after W2.
char* BorderPart(std::string_view value, std::string_view part) {
  size_t i = 0;
  auto nextWord = [&]() {
    while (i < value.size() && value[i] == ' ') ++i;
    const size_t start = i;
    while (i < value.size() && value[i] != ' ') ++i;
    return value.substr(start, i - start);
  };
  const std::string_view w1 = nextWord();
  const std::string_view w2 = nextWord();
  while (i < value.size() && value[i] == ' ') ++i;
  const std::string_view rest = value.substr(i);
  if (EqualNoCase(part, "width")) {
    if (IsNumberWord(w1)) return Copy(w1, kWordCut);
    if (EqualNoCase(w1, "none")) return Copy("0px", kWordCut);
    if (IsNumberWord(w2) && w2.find("px") != std::string_view::npos) return Copy(w2, kWordCut);
    if (IsNumberWord(rest) && rest.find("px") != std::string_view::npos) return Copy(rest, kWordCut);
    if (rest.empty()) return Copy("1px", kWordCut);
    return Copy("", kWordCut);
  }
  if (EqualNoCase(part, "style") && !w2.empty()) {
    if (IsStyleWord(w2)) return Copy(w2, kWordCut);
    if (EqualNoCase(w1, "none")) return Copy("none", kWordCut);
    if (IsStyleWord(w1)) return Copy(w1, kWordCut);
    if (IsStyleWord(rest)) return Copy(rest, kWordCut);
    return Copy("", kWordCut);
  }
  if (EqualNoCase(part, "color") && !rest.empty()) {
    if (IsColourWord(rest)) return Copy(rest, kWordCut);
    if (EqualNoCase(w1, "none")) return Copy("", kWordCut);
    if (IsColourWord(w2)) return Copy(w2, kWordCut);
    if (IsColourWord(w1)) return Copy(w1, kWordCut);
    if (rest.size() >= 3 && (EndsWith(rest, "pt") || EndsWith(rest, "px"))) return Copy(w2, kWordCut);
    return Copy("", kWordCut);
  }
  return nullptr;
}

// A border name with one hyphen ("border-width", "border-left"): the first border-family
// declaration decides. found is false when the list holds none of them.
char* OneHyphenBorder(const StyleProp_Info* list, std::string_view part, bool* found) {
  static constexpr std::string_view kDeciders[] = {"border", "border-width", "border-left", "border-right",
                                                   "border-top", "border-bottom"};
  const StyleProp_Info* decider = nullptr;
  for (const StyleProp_Info* p = list; p != nullptr && decider == nullptr; p = p->next) {
    if (p->name == nullptr) continue;
    for (std::string_view name : kDeciders) {
      if (EqualNoCase(p->name, name)) {
        decider = p;
        break;
      }
    }
  }
  *found = decider != nullptr;
  if (decider == nullptr) return nullptr;
  if (EqualNoCase(decider->name, "border-width")) {
    const int side = SideIndex(part);
    if (side < 0) return Copy("", kFourSideCut);
    return Copy(FourSideWord(ValueOf(decider), side), kFourSideCut);
  }
  return BorderPart(ValueOf(decider), part);
}

// A name with one hyphen and a prefix other than border: background-color, margin-..., padding-...,
// background-...; found is false for any other prefix.
char* OneHyphenOther(const StyleProp_Info* list, std::string_view prefix, std::string_view suffix, bool* found) {
  *found = true;
  if (EqualNoCase(prefix, "background") && EqualNoCase(suffix, "color")) {
    const StyleProp_Info* bg = FirstNamed(list, "background");
    if (bg == nullptr) return nullptr;
    const std::string_view v = ValueOf(bg);
    return Copy(v.substr(0, std::min(v.find(' '), v.size())), kWordCut);
  }
  if (EqualNoCase(prefix, "margin") || EqualNoCase(prefix, "padding")) {
    const StyleProp_Info* p = LastNamed(list, prefix);
    if (p == nullptr || ValueOf(p).empty()) return nullptr;
    const int side = SideIndex(suffix);
    if (side < 0) return Copy("0in", kFourSideCut);
    return Copy(FourSideWord(ValueOf(p), side), kFourSideCut);
  }
  if (EqualNoCase(prefix, "background")) {
    const StyleProp_Info* bg = LastNamed(list, "background");
    if (bg == nullptr) return nullptr;
    static constexpr std::pair<std::string_view, int> kParts[] = {
        {"color", 0}, {"repeat", 1}, {"image", 2}, {"position", 3}};
    for (const auto& [name, side] : kParts) {
      if (EqualNoCase(suffix, name)) return Copy(FourSideWord(ValueOf(bg), side), kFourSideCut);
    }
    return Copy("0in", kFourSideCut);
  }
  *found = false;
  return nullptr;
}

// The shorthand table: for the border row, each side's width, style, colour or the side itself.
char* ShorthandTableSearch(const StyleProp_Info* list, std::string_view prefix) {
  for (const CSSShorthand_Info& row : CSSShorthandTable) {
    const int order = CompareTextNoCase(row.name, std::string(prefix).c_str());
    if (order > 0) return nullptr;
    if (order < 0) continue;
    if (row.row != 2) return nullptr;
    for (const char* part : row.parts) {
      if (part == nullptr) break;
      const std::string base = std::string(prefix) + (part[0] != '\0' ? "-" + std::string(part) : "");
      for (const char* sub : row.subParts) {
        if (sub == nullptr) break;
        if (const StyleProp_Info* p = FirstNamed(list, base + "-" + sub)) return Copy(ValueOf(p), SIZE_MAX);
      }
      if (const StyleProp_Info* p = FirstNamed(list, base)) return Copy(ValueOf(p), SIZE_MAX);
    }
    return nullptr;
  }
  return nullptr;
}

// The first number of a value (words beginning with '#' and "rgb(" words passed over) up to its blank.
std::string_view FirstNumber(std::string_view v) {
  size_t i = 0;
  while (i < v.size()) {
    if (v[i] == '#') {
      while (i < v.size() && v[i] != ' ') ++i;
    } else if (StartsNoCase(v.substr(i), "rgb(")) {
      const size_t close = v.find(')', i);
      i = close == std::string_view::npos ? v.size() : close + 1;
    } else if (v[i] >= '0' && v[i] <= '9') {
      const size_t end = std::min(v.find(' ', i), v.size());
      return v.substr(i, end - i);
    } else {
      ++i;
    }
  }
  return {};
}

// The first word beginning with '#' (to its blank), "rgb" or "hsl" (to its ')'), or a colour's name.
std::string_view FirstColour(std::string_view v) {
  for (const std::string_view w : SplitWords(v)) {
    if (w[0] == '#' || IsColourName(w)) return w;
    if (StartsNoCase(w, "rgb") || StartsNoCase(w, "hsl")) {
      const size_t at = static_cast<size_t>(w.data() - v.data());
      const size_t close = v.find(')', at);
      return v.substr(at, close == std::string_view::npos ? std::string_view::npos : close + 1 - at);
    }
  }
  return {};
}

// The declaration of a border side's property that the cascade keeps: of the shorthands and longhands
// that set it ("border", "border-left", "border-width", "border-left-width"), the last one. Null when
// fewer than two set it: one alone is read as it stands.
const StyleProp_Info* LastSideDeclaration(const StyleProp_Info* list, std::string_view name) {
  if (!StartsNoCase(name, "border-")) return nullptr;
  const std::string_view rest = name.substr(7);
  const size_t hyphen = rest.find('-');
  const std::string_view side = rest.substr(0, hyphen);
  if (hyphen == std::string_view::npos && (EqualNoCase(side, "width") || EqualNoCase(side, "style") ||
                                           EqualNoCase(side, "color"))) {
    // The whole border's width, style or colour: "border" and "border-PART" set it.
    const StyleProp_Info* last = nullptr;
    int setters = 0;
    for (const StyleProp_Info* p = list; p != nullptr; p = p->next) {
      if (p->name == nullptr || !(EqualNoCase(p->name, "border") || EqualNoCase(p->name, name))) continue;
      if (last == nullptr || p->position == 0 || last->position == 0 || p->position > last->position) last = p;
      ++setters;
    }
    // A side declared after them comes first for its own side, not for the whole border.
    return setters >= 2 ? last : nullptr;
  }
  if (SideIndex(side) < 0) return nullptr;
  const std::string_view part = hyphen == std::string_view::npos ? std::string_view() : rest.substr(hyphen + 1);
  if (!part.empty() && !EqualNoCase(part, "width") && !EqualNoCase(part, "style") && !EqualNoCase(part, "color"))
    return nullptr;
  const StyleProp_Info* last = nullptr;
  int setters = 0;
  // A list of the declaration reader keeps names sorted, with each one's place in the text; a list
  // without places is in declaration order.
  for (const StyleProp_Info* p = list; p != nullptr; p = p->next) {
    if (p->name == nullptr || !StartsNoCase(p->name, "border")) continue;
    const std::string_view n = p->name;
    const bool sets = EqualNoCase(n, "border") || EqualNoCase(n, std::string("border-") + std::string(side)) ||
                      (!part.empty() && (EqualNoCase(n, std::string("border-") + std::string(part)) ||
                                         EqualNoCase(n, name)));
    if (!sets) continue;
    if (last == nullptr || p->position == 0 || last->position == 0 || p->position > last->position) last = p;
    ++setters;
  }
  return setters >= 2 ? last : nullptr;
}

// A name with two or more hyphens: head (such as border-left) and part (such as width).
char* TwoHyphens(const StyleProp_Info* list, std::string_view name) {
  const size_t cut = name.rfind('-');
  const std::string_view head = name.substr(0, cut);
  const std::string_view part = name.substr(cut + 1);
  if (!StartsNoCase(head, "border")) return nullptr;
  const int side = head.size() > 7 ? SideIndex(head.substr(7)) : -1;
  auto sideWord = [&](std::string_view v) -> char* {
    if (side < 0) return nullptr;
    return Copy(FourSideWord(v, side), kFourSideCut);
  };
  const StyleProp_Info* exact = FirstNamed(list, head);
  const StyleProp_Info* prefixOf = nullptr;
  if (exact == nullptr) {
    for (const StyleProp_Info* p = list; p != nullptr; p = p->next) {
      if (p->name == nullptr) continue;
      const std::string_view n = p->name;
      if (n.size() < head.size() && StartsNoCase(head, n)) {
        prefixOf = p;
        break;
      }
    }
  }
  if (exact != nullptr || prefixOf != nullptr) {
    const bool first = exact != nullptr;
    const std::string_view v = ValueOf(first ? exact : prefixOf);
    const bool oneWord = v.find(' ') == std::string_view::npos;
    if (EqualNoCase(part, "width")) {
      if (oneWord) return Copy(v, SIZE_MAX);
      const std::string_view number = FirstNumber(v);
      if (!number.empty()) return Copy(number, kWordCut);
      if (!first) return sideWord(v);
      for (const char* word : {"thick", "thin", "medium"}) {
        if (ContainsTextNoCase(v, word)) return Copy(word, kWordCut);
      }
      return nullptr;
    }
    if (EqualNoCase(part, "color")) {
      if (oneWord) return Copy(v, SIZE_MAX);
      const std::string_view colour = FirstColour(v);
      if (!colour.empty()) return Copy(colour, kWordCut);
      return first ? Copy(v, SIZE_MAX) : sideWord(v);
    }
    if (EqualNoCase(part, "style")) {
      const std::vector<std::string_view> w = SplitWords(v);
      if (w.size() < 2) return nullptr;
      // The words of a side come in any order ("solid #1010ff 1.5pt" as Outlook writes them).
      for (const std::string_view word : w)
        if (IsBorderStyleKeyword(word)) return Copy(word, kWordCut);
      return Copy(w[1], kWordCut);
    }
    return nullptr;
  }
  const char* family = EqualNoCase(part, "width")   ? "border-width"
                       : EqualNoCase(part, "style") ? "border-style"
                       : EqualNoCase(part, "color") ? "border-color"
                                                    : nullptr;
  if (family == nullptr) return nullptr;
  const StyleProp_Info* p = FirstNamed(list, family);
  return p != nullptr ? sideWord(ValueOf(p)) : nullptr;
}

}  // namespace

char* FindStyleValueInternal(const StyleProp_Info* list, const char* property) {
  // Most elements have no style at all: the look-ups of every ancestor's every property end here.
  if (list == nullptr || property == nullptr || property[0] == '\0') return nullptr;
  const std::string nameText(property, strnlen(property, kCSSPropertyNameMax));
  const std::string_view name = nameText;
  if (EngineTraceLevel > 3) ServerLog("FindStyleValueInternal: propname=%s", kRTOk, nameText.c_str());

  if (const StyleProp_Info* last = LastSideDeclaration(list, name)) {
    // Read from that declaration alone: "border:none;border-left:solid blue 1.5pt" draws a left side.
    const StyleProp_Info alone{last->name, last->value, nullptr, 0};
    return FindStyleValueInternal(&alone, property);
  }
  if (const StyleProp_Info* p = FirstNamed(list, name)) {
    if (EngineTraceLevel > 3) {
      ServerLog("FindStyleValueInternal: found propname=%s value=%s", kRTOk, nameText.c_str(),
                std::string(ValueOf(p)).c_str());
    }
    return Copy(ValueOf(p), SIZE_MAX);
  }
  const size_t hyphens = static_cast<size_t>(std::count(name.begin(), name.end(), '-'));
  if (hyphens == 0) return nullptr;
  if (hyphens >= 2) return TwoHyphens(list, name);

  const size_t hyphen = name.find('-');
  const std::string_view prefix = name.substr(0, hyphen);
  const std::string_view suffix = name.substr(hyphen + 1);
  if (EqualNoCase(prefix, "border") && (SideIndex(suffix) >= 0 || EqualNoCase(suffix, "width") ||
                                        EqualNoCase(suffix, "style") || EqualNoCase(suffix, "color"))) {
    bool found = false;
    char* value = OneHyphenBorder(list, suffix, &found);
    if (found) return value;
  } else {
    bool found = false;
    char* value = OneHyphenOther(list, prefix, suffix, &found);
    if (found) return value;
  }
  return ShorthandTableSearch(list, prefix);
}

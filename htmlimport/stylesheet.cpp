// The style-sheet reader and the selector match: one forward pass over the sheet text that turns
// each selector of a list into a rule of its own, and the test of a rule against a node of the tree.
#include "htmlimport/stylesheet.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "htmlimport/htmlimport.h"
#include "htmlimport/internal.h"
#include "htmlparser/htmlparser.h"
#include "platform/memory.h"
#include "store/session.h"

namespace {

// The shared empty text of selectors that name no element or no class.
char kEmptyName[] = "";

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetterOrDigit(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }
// Line ends stay in style content; a selector written over several lines is still one selector.
bool IsSelectorBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

char* CopyName(std::string_view name) {
  if (name.empty()) return kEmptyName;
  auto* copy = static_cast<char*>(plat::HeapAllocate(name.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  return copy;
}

void FreeName(char* name) {
  if (name != nullptr && name != kEmptyName) plat::HeapFree(name);
}

void FreeSelectorChain(CSSSelector_Info* selector) {
  while (selector != nullptr) {
    CSSSelector_Info* left = selector->Left;
    FreeName(selector->Element);
    FreeName(selector->Class);
    plat::HeapFree(selector);
    selector = left;
  }
}

void ReleaseDeclarations(CSSDeclarations_Info* block) {
  if (block == nullptr || --block->References > 0) return;
  plat::HeapFree(block->Text);
  FreeStylePropList(block->Properties);
  plat::HeapFree(block);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && CompareTextNoCaseN(text.data(), prefix.data(), prefix.size()) == 0;
}

// The messages of the @-rules the reader names; any other @-rule is skipped silently.
struct AtRuleMessage {
  const char* keyword;  // with its trailing blank
  const char* format;
};
constexpr AtRuleMessage kAtRuleMessages[] = {
    {"import ", "%s: Ignoring @import rules for now"},
    {"media ", "%s: Ignoring @media rules for now"},
    {"charset ", "%s: Ignoring @charset rules for now"},
    {"font-face ", "%s: Ignoring @font-face rules for now"},
};

void ShowAtRuleMessage(std::string_view afterAt) {
  for (const AtRuleMessage& row : kAtRuleMessages) {
    if (!StartsWithNoCase(afterAt, row.keyword)) continue;
    char message[kMessageBufferSize];
    std::snprintf(message, sizeof message, row.format, GeneratorText);
    ShowHostMessage(message);
    return;
  }
}

// One pass of the reader. The '{' and '}' that close a selector list are the same for every selector
// of the list, so they are found once per list: a list of n selectors costs no more than its text.
class SheetReader {
 public:
  SheetReader(HTMLImport_Info* import, std::string_view text) : import_(import), t_(text) {}

  void Run() {
    while (true) {
      pos_ = SkipCSSFiller(pos_, t_.data(), t_.size());
      if (pos_ >= t_.size()) return;
      const char c = t_[pos_];
      const char next = pos_ + 1 < t_.size() ? t_[pos_ + 1] : '\0';
      if (c == '#') {
        // An id selector is dropped; what follows it is read as a new rule.
        while (pos_ < t_.size() && !IsSelectorBlank(t_[pos_]) && t_[pos_] != ',' && t_[pos_] != '}') ++pos_;
      } else if (c == ',') {
        ++pos_;
      } else if (c == '/' && next == '*') {
        const size_t end = t_.find("*/", pos_ + 2);
        pos_ = end == std::string_view::npos ? t_.size() : end + 2;
      } else if (c == '<' && next == '!') {
        // The opener of an HTML comment around the sheet; its closer's '-' and '>' are skipped as
        // any other stray character, so the rules between the two are read.
        pos_ += 2;
        while (pos_ < t_.size() && t_[pos_] == '-') ++pos_;
      } else if (c == '@') {
        ShowAtRuleMessage(t_.substr(pos_ + 1));
        // The skip starts behind its given position: give it the keyword's last character (the '@'
        // when there is none), so that a ';' right after the keyword ends the rule.
        size_t last = pos_;
        while (last + 1 < t_.size() && last - pos_ < kCSSAtKeywordMax && IsLetterOrDigit(t_[last + 1])) ++last;
        pos_ = SkipCSSDeclaration(last, t_.data(), t_.size());
      } else if (c == '{') {
        // A block without a selector before it.
        while (pos_ < t_.size() && t_[pos_] != '}') {
          if (t_[pos_++] == '>') break;
        }
      } else if (c == '}') {
        ++pos_;
      } else if (!IsAsciiLetter(c) && c != '.') {
        ++pos_;
      } else {
        ReadSelectorList();
      }
    }
  }

 private:
  // Reads the selectors of one list, each into a rule of its own.
  void ReadSelectorList() {
    while (pos_ < t_.size() && t_[pos_] != '{') {
      size_t end = pos_;
      while (end < t_.size()) {
        const char c = t_[end];
        if (IsLetterOrDigit(c) || IsSelectorBlank(c) || c == '.') {
          ++end;
        } else if (c == ':' && StartsWithNoCase(t_.substr(end), ":link")) {
          end += 5;
        } else {
          break;
        }
      }
      if (end >= t_.size() || (t_[end] != ',' && t_[end] != '{')) {
        DropSelector(end);
        return;
      }
      CSSSelector_Info* chain = nullptr;
      if (end - pos_ <= kCSSSelectorTextMax) chain = BuildChain(t_.substr(pos_, end - pos_));
      pos_ = end;
      if (chain != nullptr) {
        AddRules(chain);
        if (pos_ >= t_.size()) return;
      } else if (t_[pos_] == '{' || t_[pos_] == '}' || !IsAsciiLetter(t_[pos_])) {
        return;
      }
      if (t_[pos_] == '{') return;
      ++pos_;
    }
  }

  // A selector that stopped at a character outside the subset: the cursor goes to the next ',', '{'
  // or '}'; a '{' block is passed to its '}'; the ',' or that '}' is stepped over.
  void DropSelector(size_t at) {
    pos_ = at;
    while (pos_ < t_.size() && t_[pos_] != ',' && t_[pos_] != '{' && t_[pos_] != '}') ++pos_;
    if (pos_ >= t_.size()) return;
    if (t_[pos_] == ',') {
      ++pos_;
      return;
    }
    if (t_[pos_] == '{') {
      while (pos_ < t_.size() && t_[pos_] != '}') ++pos_;
      if (pos_ < t_.size()) ++pos_;
    }
  }

  // The chain of simple selectors of one selector text, headed by its last part; null when no part
  // names an element or a class (or memory ran out).
  static CSSSelector_Info* BuildChain(std::string_view text) {
    CSSSelector_Info* head = nullptr;
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && IsSelectorBlank(text[i])) ++i;
      if (i >= text.size()) break;
      size_t partEnd = i;
      while (partEnd < text.size() && !IsSelectorBlank(text[partEnd])) ++partEnd;
      const std::string_view part = text.substr(i, partEnd - i);
      i = partEnd;
      size_t p = 0;
      while (p < part.size() && IsLetterOrDigit(part[p])) ++p;
      const std::string_view element = part.substr(0, std::min(p, kCSSNameMax));
      std::string_view className;
      if (p < part.size() && part[p] == '.') {
        const size_t start = ++p;
        while (p < part.size() && IsLetterOrDigit(part[p])) ++p;
        className = part.substr(start, std::min(p - start, kCSSNameMax));
      }
      if (element.empty() && className.empty()) continue;
      const std::string elementText(element), classText(className);
      CSSSelector_Info* selector = InitCSSSelector(elementText.c_str(), classText.c_str(), kCSSLeftIsParent);
      if (selector == nullptr) {
        FreeSelectorChain(head);
        return nullptr;
      }
      selector->Left = head;
      head = selector;
    }
    return head;
  }

  // The rule of one selector chain, with the declarations between the list's braces.
  void AddRules(CSSSelector_Info* chain) {
    if (!braceSearched_ || pos_ < searchFrom_ || (open_ != std::string_view::npos && pos_ > open_)) {
      searchFrom_ = pos_;
      braceSearched_ = true;
      open_ = t_.find('{', pos_);
      close_ = open_ == std::string_view::npos ? std::string_view::npos : t_.find('}', open_);
      shared_ = nullptr;
    }
    if (open_ == std::string_view::npos || close_ == std::string_view::npos) {
      FreeSelectorChain(chain);
      pos_ = t_.size();
      return;
    }
    auto* rule = static_cast<CSSRule_Info*>(plat::HeapAllocate(sizeof(CSSRule_Info)));
    if (rule == nullptr) {
      FreeSelectorChain(chain);
      return;
    }
    ClearCSSRule(rule);
    rule->Selector = chain;
    if (shared_ != nullptr) {
      ++shared_->References;
      rule->Declarations = shared_;
    } else if (SetRuleDeclarations(rule, t_.data() + open_ + 1, close_ - open_ - 1)) {
      shared_ = rule->Declarations;
    }
    AppendCSSRule(&import_->RuleListA, rule);
  }

  HTMLImport_Info* import_;
  std::string_view t_;
  size_t pos_ = 0;
  bool braceSearched_ = false;
  size_t searchFrom_ = 0;
  size_t open_ = std::string_view::npos;
  size_t close_ = std::string_view::npos;
  CSSDeclarations_Info* shared_ = nullptr;  // the declarations of the list being read
};

bool IsElementNode(const HTMLNode_Info* node) {
  return node != nullptr && (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag) &&
         node->elementName != nullptr;
}

// The selector alone against the node: its element name and, unless elementOnly, its class.
bool SimpleSelectorMatches(const CSSSelector_Info* s, const HTMLNode_Info* node, bool elementOnly) {
  if (node == nullptr) return false;
  if (s->Element[0] != '\0') {
    if (node->elementName == nullptr || CompareTextNoCase(s->Element, node->elementName) != 0) return false;
  }
  if (elementOnly) return s->Class[0] == '\0';
  const HTMLAttr_Info* classAttr = nullptr;
  for (const HTMLAttr_Info* a = node->attributes; a != nullptr; a = a->next) {
    if (a->name != nullptr && CompareTextNoCase(a->name, "class") == 0) {
      classAttr = a;
      break;
    }
  }
  if (classAttr == nullptr) return s->Class[0] == '\0';
  return std::strcmp(classAttr->value != nullptr ? classAttr->value : "", s->Class) == 0;
}

}  // namespace

RTStatus ParseStyleSheet(HTMLImport_Info* import, const char* text, size_t length) {
  if (import == nullptr || text == nullptr || length == 0) return kRTOk;
  ForgetBorderAnswers(import);
  ForgetParagraphAnswers(import);
  SheetReader(import, std::string_view(text, length)).Run();
  return kRTOk;
}

size_t ReadCSSIdentifier(size_t position, const char* text, size_t length, char* buffer, size_t capacity) {
  size_t used = 0;
  if (position < length && IsAsciiLetter(text[position])) {
    while (position < length && IsLetterOrDigit(text[position])) {
      if (used + 1 < capacity) buffer[used++] = text[position];
      ++position;
    }
  }
  if (capacity > 0) buffer[used] = '\0';
  return position;
}

size_t SkipCSSFiller(size_t position, const char* text, size_t length) {
  while (position < length && (text[position] == ' ' || text[position] == '\n')) ++position;
  return position;
}

size_t SkipCSSDeclaration(size_t position, const char* text, size_t length) {
  for (size_t i = position + 1; i < length; ++i) {
    if (text[i] == ';') return i + 1;
    if (text[i] == '{') {
      for (size_t j = i + 1; j < length; ++j) {
        if (text[j] == '}') return j + 1;
      }
      return length;
    }
  }
  return length;
}

CSSSelector_Info* InitCSSSelector(const char* element, const char* className, uint16_t combinator) {
  auto* selector = static_cast<CSSSelector_Info*>(plat::HeapAllocate(sizeof(CSSSelector_Info)));
  if (selector == nullptr) return nullptr;
  selector->Element = CopyName(element != nullptr ? element : "");
  selector->Class = CopyName(className != nullptr ? className : "");
  selector->Combinator = combinator;
  selector->Left = nullptr;
  if (selector->Element == nullptr || selector->Class == nullptr) {
    FreeSelectorChain(selector);
    return nullptr;
  }
  return selector;
}

void ClearCSSRule(CSSRule_Info* rule) {
  if (rule == nullptr) return;
  rule->Selector = nullptr;
  rule->Declarations = nullptr;
  rule->Next = nullptr;
}

void AppendCSSRule(CSSRule_Info** list, CSSRule_Info* rule) {
  if (list == nullptr || rule == nullptr) return;
  CSSRule_Info** link = list;
  while (*link != nullptr) link = &(*link)->Next;
  *link = rule;
}

bool SetRuleDeclarations(CSSRule_Info* rule, const char* text, size_t length) {
  if (rule == nullptr || text == nullptr || length == 0 || length >= kCSSDeclarationTextLimit) return false;
  auto* block = static_cast<CSSDeclarations_Info*>(plat::HeapAllocate(sizeof(CSSDeclarations_Info)));
  char* copy = static_cast<char*>(plat::HeapAllocate(length + 1));
  if (block == nullptr || copy == nullptr) {
    plat::HeapFree(block);
    plat::HeapFree(copy);
    return false;
  }
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  block->References = 1;
  block->Parsed = 0;
  block->Text = copy;
  block->Properties = nullptr;
  ReleaseDeclarations(rule->Declarations);
  rule->Declarations = block;
  return true;
}

void DestroyCSSRule(CSSRule_Info* rule) {
  if (rule == nullptr) return;
  FreeSelectorChain(rule->Selector);
  ReleaseDeclarations(rule->Declarations);
  plat::HeapFree(rule);
}

void FreeCSSRuleList(CSSRule_Info** list) {
  if (list == nullptr) return;
  CSSRule_Info* rule = *list;
  *list = nullptr;
  while (rule != nullptr) {
    CSSRule_Info* next = rule->Next;
    DestroyCSSRule(rule);
    rule = next;
  }
}

int RuleMatchesNode(const CSSRule_Info* rule, const HTMLNode_Info* node, bool elementOnly) {
  if (rule == nullptr || !IsElementNode(node)) return 0;
  if (rule->Selector == nullptr) return 1;
  return SelectorMatchesNode(rule->Selector, node, elementOnly);
}

int SelectorMatchesNode(const CSSSelector_Info* selector, const HTMLNode_Info* node, bool elementOnly) {
  // A chain of parent links is followed in a loop; only an ancestor link needs to try several nodes,
  // and it tries them one by one with the rest of the chain.
  while (selector != nullptr) {
    if (!SimpleSelectorMatches(selector, node, elementOnly)) return 0;
    const CSSSelector_Info* left = selector->Left;
    if (left == nullptr) return 1;
    if ((selector->Combinator & kCSSLeftIsParent) != 0) {
      node = node->parent;
      selector = left;
      continue;
    }
    if ((selector->Combinator & kCSSLeftIsAncestor) != 0) {
      for (const HTMLNode_Info* up = node->parent; up != nullptr; up = up->parent) {
        if (SelectorMatchesNode(left, up, elementOnly) != 0) return 1;
      }
      return 0;
    }
    return 1;
  }
  return 1;
}

// The style-sheet reader, the selector match and the rule index: one forward pass over the sheet text
// that turns each selector of a list into a rule of its own, the test of a rule against a node of the
// tree, and the index by key selector that hands an element only the rules that can match it.
#include "htmlimport/stylesheet.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "htmlimport/htmlimport.h"
#include "htmlimport/internal.h"
#include "htmlparser/htmlparser.h"
#include "htmlparser/passes.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "store/session.h"

namespace {

// The shared empty text of selectors that name no element or no class.
char kEmptyName[] = "";

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetterOrDigit(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }
// Line ends stay in style content; a selector written over several lines is still one selector.
bool IsSelectorBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; }
// The characters of a CSS name: letters, digits, '-', '_' and the bytes of UTF-8 sequences.
bool IsNameChar(char c) {
  return IsLetterOrDigit(c) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

// The memory of a list's rules, selectors, declaration blocks and keys: taken from the heap in large
// blocks and freed at once with the list, so that a sheet of many rules costs a few allocations
// instead of several per rule, and its rules lie together in memory as the matching walks them.
class CSSArena {
 public:
  CSSArena() = default;
  CSSArena(const CSSArena&) = delete;
  CSSArena& operator=(const CSSArena&) = delete;
  ~CSSArena() {
    for (char* block : blocks_) plat::HeapFree(block);
  }

  // size bytes aligned for any of the pooled structures; null without memory.
  void* Take(size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (size > room_) {
      const size_t block = std::max(size, kBlock);
      auto* fresh = static_cast<char*>(plat::HeapAllocate(block));
      if (fresh == nullptr) return nullptr;
      try {
        blocks_.push_back(fresh);
      } catch (const std::bad_alloc&) {
        plat::HeapFree(fresh);
        return nullptr;
      }
      next_ = fresh;
      room_ = block;
    }
    void* at = next_;
    next_ += size;
    room_ -= size;
    return at;
  }

 private:
  static constexpr size_t kAlign = alignof(std::max_align_t);
  static constexpr size_t kBlock = size_t{64} * 1024;
  std::vector<char*> blocks_;
  char* next_ = nullptr;
  size_t room_ = 0;
};

namespace {

// A selector and its names in one block (a sheet of many rules makes many selectors): the names
// follow the structure, each terminated; an absent name is the shared empty text. From the arena
// when one is given, else from the heap. Null without memory.
CSSSelector_Info* MakeSelector(std::string_view element, std::string_view classes, std::string_view id,
                               uint16_t combinator, CSSArena* arena = nullptr) {
  const size_t size = sizeof(CSSSelector_Info) + element.size() + classes.size() + id.size() + 3;
  auto* selector = static_cast<CSSSelector_Info*>(arena != nullptr ? arena->Take(size) : plat::HeapAllocate(size));
  if (selector == nullptr) return nullptr;
  char* names = reinterpret_cast<char*>(selector + 1);
  auto place = [&names](std::string_view name) -> char* {
    if (name.empty()) return kEmptyName;
    char* at = names;
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = '\0';
    names += name.size() + 1;
    return at;
  };
  selector->Element = place(element);
  selector->Class = place(classes);
  selector->Id = place(id);
  selector->Combinator = combinator;
  selector->Left = nullptr;
  return selector;
}

void FreeSelectorChain(CSSSelector_Info* selector) {
  while (selector != nullptr) {
    CSSSelector_Info* left = selector->Left;
    plat::HeapFree(selector);
    selector = left;
  }
}

// A new block of one reference holding a terminated copy of the text in copy (length + 1 bytes).
CSSDeclarations_Info* FillDeclarations(CSSDeclarations_Info* block, char* copy, const char* text, size_t length,
                                       uint32_t pooled) {
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  block->References = 1;
  block->Parsed = 0;
  block->Text = copy;
  block->Properties = nullptr;
  block->Pooled = pooled;
  return block;
}

void ReleaseDeclarations(CSSDeclarations_Info* block) {
  if (block == nullptr || --block->References > 0) return;
  FreeStylePropList(block->Properties);
  block->Properties = nullptr;
  if (block->Pooled != 0) return;
  plat::HeapFree(block->Text);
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

// The names of one compound selector (p.note#main) while a selector text is read.
struct Compound {
  std::string element;
  std::string id;
  std::string classes;  // blank-separated
};

// A CSS name from position: letters, digits, '-', '_' and the bytes of UTF-8 sequences. Its end.
size_t NameEnd(std::string_view text, size_t position) {
  while (position < text.size() && IsNameChar(text[position])) ++position;
  return position;
}

// Comments are blanks wherever they stand: the reader steps over them when it looks for the
// characters that end a selector, a block or an @-rule, so that a brace, comma or semicolon inside one
// ends nothing. (No copy of the sheet is made for it: a sheet may be megabytes long.)
bool CommentAt(std::string_view text, size_t i) { return text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*'; }
// The position after the comment that starts at i, or the text's length when it is not closed.
size_t PastComment(std::string_view text, size_t i) {
  const size_t end = text.find("*/", i + 2);
  return end == std::string_view::npos ? text.size() : end + 2;
}

// When a string, an unquoted address (url(...)) or a comment starts at i, where it ends (the position
// after it, or after the address's last character); else i. Inside them a brace, a comma or a
// semicolon ends nothing, and "/*" starts no comment inside the first two. A string left open ends at
// its line, as in CSS.
size_t PastOpaque(std::string_view text, size_t i) {
  const char c = text[i];
  if (c == '"' || c == '\'') {
    for (++i; i < text.size() && text[i] != c && text[i] != '\n'; ++i)
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
    return std::min(i + 1, text.size());
  }
  if (CommentAt(text, i)) return PastComment(text, i);
  if ((c == 'u' || c == 'U') && i + 4 <= text.size() && (text[i + 1] == 'r' || text[i + 1] == 'R') &&
      (text[i + 2] == 'l' || text[i + 2] == 'L') && text[i + 3] == '(' && (i == 0 || !IsNameChar(text[i - 1]))) {
    size_t at = i + 4;
    while (at < text.size() && IsSelectorBlank(text[at])) ++at;
    if (at < text.size() && text[at] != '"' && text[at] != '\'')
      while (at < text.size() && text[at] != ')') ++at;
    return at;  // a quoted address: its string is read next
  }
  return i;
}

// The chain of one selector text, headed by its subject; null when the text holds anything outside
// what the import reads. Memory that runs out throws std::bad_alloc: a selector dropped for it would
// leave its rule unapplied as if the sheet had none. With an arena the chain is taken from it, and a
// chain given up stays there until the arena goes.
CSSSelector_Info* ParseSelector(std::string_view text, CSSArena* arena, Compound& c) {
  CSSSelector_Info* head = nullptr;
  auto fail = [&head, arena]() -> CSSSelector_Info* {
    if (arena == nullptr) FreeSelectorChain(head);
    return nullptr;
  };
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    while (i < n && IsSelectorBlank(text[i])) ++i;
    if (i >= n) break;
    uint16_t combinator = kCSSLeftIsAncestor;
    if (text[i] == '>') {
      if (head == nullptr) return fail();
      combinator = kCSSLeftIsParent;
      ++i;
      while (i < n && IsSelectorBlank(text[i])) ++i;
      if (i >= n) return fail();
    }
    c.element.clear();
    c.id.clear();
    c.classes.clear();
    bool named = false;
    if (text[i] == '*') {
      ++i;
      named = true;
    } else if (IsAsciiLetter(text[i])) {
      const size_t end = NameEnd(text, i);
      c.element.assign(text.substr(i, std::min(end - i, kCSSNameMax)));
      i = end;
      named = true;
    }
    while (i < n && !IsSelectorBlank(text[i]) && text[i] != '>') {
      const char k = text[i];
      if (k == '.' || k == '#') {
        const size_t end = NameEnd(text, i + 1);
        if (end == i + 1) return fail();
        const std::string_view name = text.substr(i + 1, std::min(end - i - 1, kCSSNameMax));
        if (k == '.') {
          if (!c.classes.empty()) c.classes += ' ';
          c.classes += name;
        } else {
          // Two different ids never name one element.
          if (!c.id.empty() && c.id != name) return fail();
          c.id.assign(name);
        }
        i = end;
        named = true;
      } else if (k == ':' && StartsWithNoCase(text.substr(i), ":link") && (i + 5 >= n || !IsNameChar(text[i + 5]))) {
        i += 5;
        named = true;
      } else {
        return fail();  // other pseudo-classes, attribute selectors, sibling combinators
      }
    }
    if (!named) return fail();
    CSSSelector_Info* selector = MakeSelector(c.element, c.classes, c.id, head != nullptr ? combinator : 0, arena);
    if (selector == nullptr) {
      fail();
      throw std::bad_alloc();
    }
    selector->Left = head;
    head = selector;
  }
  return head;
}

// One pass of the reader. The '{' and '}' that close a selector list are the same for every selector
// of the list, so they are found once per list: a list of n selectors costs no more than its text,
// and every step moves the cursor on, so the sheet costs its length.
class SheetReader {
 public:
  SheetReader(HTMLImport_Info* import, std::string_view text) : import_(import), t_(text) {}

  void Run() {
    while (true) {
      while (pos_ < t_.size() && IsSelectorBlank(t_[pos_])) ++pos_;
      if (pos_ >= t_.size()) return;
      const char c = t_[pos_];
      const char next = pos_ + 1 < t_.size() ? t_[pos_ + 1] : '\0';
      if (c == '/' && next == '*') {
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
      } else if (IsAsciiLetter(c) || c == '.' || c == '#' || c == '*' || c == ':' || c == '[' || c == '_') {
        ReadSelectorList();
      } else {
        ++pos_;  // '}', ',' and stray characters
      }
    }
  }

 private:
  // Reads the selectors of one list up to its '{', each into a rule of its own that shares the
  // list's declarations; a selector outside what the import reads adds nothing.
  void ReadSelectorList() {
    // A rule lost for want of memory would change the page silently: the import stops instead.
    CSSArena* arena = Arena();
    if (arena == nullptr) throw std::bad_alloc();
    chains_.clear();
    auto drop = [this, arena] {
      if (arena == nullptr)
        for (CSSSelector_Info* chain : chains_) FreeSelectorChain(chain);
      chains_.clear();
    };
    while (true) {
      size_t end = pos_;
      bool commented = false;
      while (end < t_.size() && t_[end] != ',' && t_[end] != '{' && t_[end] != '}') {
        if (CommentAt(t_, end)) {
          commented = true;
          end = PastComment(t_, end);
        } else {
          ++end;
        }
      }
      if (end >= t_.size() || t_[end] == '}') {
        // No block follows: what was read makes no rule; a '}' is left for the next step.
        drop();
        pos_ = end;
        return;
      }
      std::string_view text = t_.substr(pos_, end - pos_);
      if (commented) {
        // The selector with its comments blanked, in a scratch copy of its own few bytes.
        selector_.assign(text);
        BlankCSSComments(selector_.data(), selector_.size());
        text = selector_;
      }
      size_t from = 0, to = text.size();
      while (from < to && IsSelectorBlank(text[from])) ++from;
      while (to > from && IsSelectorBlank(text[to - 1])) --to;
      if (to > from && to - from <= kCSSSelectorTextMax) {
        if (CSSSelector_Info* chain = ParseSelector(text.substr(from, to - from), arena, scratch_)) {
          chains_.push_back(chain);
        }
      }
      pos_ = end + 1;
      if (t_[end] == '{') break;
    }
    const size_t open = pos_ - 1;
    // The block's '}', one inside a comment, a string or an address of the block counting for nothing.
    size_t close = pos_;
    while (close < t_.size() && t_[close] != '}') {
      const size_t past = PastOpaque(t_, close);
      close = past > close ? past : close + 1;
    }
    if (close >= t_.size()) close = std::string_view::npos;
    if (close == std::string_view::npos) {
      drop();
      pos_ = t_.size();
      return;
    }
    CSSDeclarations_Info* shared = nullptr;
    for (CSSSelector_Info* chain : chains_) {
      auto* rule = static_cast<CSSRule_Info*>(arena != nullptr ? arena->Take(sizeof(CSSRule_Info))
                                                                : plat::HeapAllocate(sizeof(CSSRule_Info)));
      if (rule == nullptr) throw std::bad_alloc();
      ClearCSSRule(rule);
      rule->Selector = chain;
      rule->Pooled = arena != nullptr ? 1 : 0;
      if (shared != nullptr) {
        ++shared->References;
        rule->Declarations = shared;
      } else if (arena != nullptr ? PoolDeclarations(arena, rule, t_.data() + open + 1, close - open - 1)
                                  : SetRuleDeclarations(rule, t_.data() + open + 1, close - open - 1)) {
        shared = rule->Declarations;
      }
      // The first rule of an empty list carries the index whose pool its memory came from.
      if (import_->RuleListA == nullptr && pending_ != nullptr) rule->Index = pending_.release();
      AppendCSSRule(&import_->RuleListA, rule);
    }
    chains_.clear();
    pos_ = close + 1;
  }

  // The pool of the list the rules go to: its index's, or, while the list is empty, that of the
  // index its first rule will carry. Null without memory.
  CSSArena* Arena();

  // Gives a pooled rule a pooled terminated copy of the declaration text, as SetRuleDeclarations does.
  static bool PoolDeclarations(CSSArena* arena, CSSRule_Info* rule, const char* text, size_t length) {
    if (length == 0 || length >= kCSSDeclarationTextLimit) return false;
    auto* block = static_cast<CSSDeclarations_Info*>(arena->Take(sizeof(CSSDeclarations_Info) + length + 1));
    if (block == nullptr) throw std::bad_alloc();
    rule->Declarations = FillDeclarations(block, reinterpret_cast<char*>(block + 1), text, length, 1);
    return true;
  }

  HTMLImport_Info* import_;
  std::string_view t_;
  size_t pos_ = 0;
  std::vector<CSSSelector_Info*> chains_;  // the chains of the list being read
  Compound scratch_;                       // the names of the compound being read
  std::string selector_;                   // a selector that held comments, with them blanked
  std::unique_ptr<CSSRuleIndex_Info> pending_;
};

bool IsElementNode(const HTMLNode_Info* node) {
  return node != nullptr && (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag) &&
         node->elementName != nullptr;
}

bool IsClassBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The value of the attribute as the tag gave it first (the lexer keeps attributes in reverse order);
// null when the element has none.
const char* FirstAttributeValue(const HTMLNode_Info* node, const char* name) {
  const char* found = nullptr;
  bool seen = false;
  for (const HTMLAttr_Info* a = node->attributes; a != nullptr; a = a->next) {
    if (a->name != nullptr && CompareTextNoCase(a->name, name) == 0) {
      found = a->value != nullptr ? a->value : "";
      seen = true;
    }
  }
  return seen ? found : nullptr;
}

// The class words the matching read out of class attributes (ClassWordsRead).
std::atomic<uint64_t> g_classWordsRead{0};

// Calls take(word) for each word of the blank-separated list, in order; stops when it answers true,
// and answers whether it did.
template <typename Take>
bool EachClassWord(std::string_view list, Take take) {
  uint64_t read = 0;
  bool stopped = false;
  for (size_t i = 0; i < list.size() && !stopped;) {
    while (i < list.size() && IsClassBlank(list[i])) ++i;
    size_t end = i;
    while (end < list.size() && !IsClassBlank(list[end])) ++end;
    if (end > i) {
      ++read;
      stopped = take(list.substr(i, end - i));
    }
    i = end;
  }
  g_classWordsRead.fetch_add(read, std::memory_order_relaxed);
  return stopped;
}

// Whether the blank-separated list holds the word.
bool ListHolds(std::string_view list, std::string_view word) {
  return EachClassWord(list, [word](std::string_view w) { return w == word; });
}

// Spans of items kept per node, for as long as the matches are (CSSRuleIndex_Info::Forget): the nodes
// in one table open-addressed by address, the items in blocks that never move, so that a span handed
// out stays good while others are added. An element costs a slot and its items, not an allocation.
template <typename T>
class NodeSpans {
 public:
  struct Span {
    const T* data = nullptr;
    size_t count = 0;
    const T* begin() const { return data; }
    const T* end() const { return data + count; }
  };

  // The node's span; null when none is kept.
  const Span* Find(const HTMLNode_Info* node) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = SlotOf(node);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (slot.node == node) return &slot.span;
      if (slot.node == nullptr) return nullptr;
    }
  }

  // Keeps a copy of the items for the node, which has none yet. Throws std::bad_alloc.
  Span Add(const HTMLNode_Info* node, const T* items, size_t count) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    T* copy = nullptr;
    if (count != 0) {
      copy = Take(count);
      std::copy(items, items + count, copy);
    }
    size_t i = SlotOf(node);
    while (slots_[i].node != nullptr) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot{node, Span{copy, count}};
    ++used_;
    return slots_[i].span;
  }

  bool empty() const { return used_ == 0; }
  void swap(NodeSpans& other) noexcept {
    slots_.swap(other.slots_);
    std::swap(used_, other.used_);
    blocks_.swap(other.blocks_);
    std::swap(used_items_, other.used_items_);
    std::swap(room_, other.room_);
  }

 private:
  struct Slot {
    const HTMLNode_Info* node = nullptr;
    Span span;
  };
  static constexpr size_t kBlockItems = 1024;

  size_t SlotOf(const HTMLNode_Info* node) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(node) >> 4) * 0x9E3779B97F4A7C15ull >> 20) &
           (slots_.size() - 1);
  }
  void Grow() {
    std::vector<Slot> grown(slots_.empty() ? 64 : slots_.size() * 2);
    slots_.swap(grown);
    for (const Slot& slot : grown) {
      if (slot.node == nullptr) continue;
      size_t i = SlotOf(slot.node);
      while (slots_[i].node != nullptr) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
    }
  }
  T* Take(size_t count) {
    if (count > room_ - used_items_) {
      const size_t size = std::max(kBlockItems, count);
      blocks_.push_back(std::make_unique<T[]>(size));
      used_items_ = 0;
      room_ = size;
    }
    T* at = blocks_.back().get() + used_items_;
    used_items_ += count;
    return at;
  }

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  size_t used_ = 0;
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t used_items_ = 0;
  size_t room_ = 0;
};

// The classes of an element, each once, in byte order: split once for every rule and every look-up
// that asks, so that matching a compound's classes costs a search, not a pass over the attribute.
using ClassCache = NodeSpans<std::string_view>;
using ClassWords = ClassCache::Span;

ClassWords ClassesOf(ClassCache* cache, const HTMLNode_Info* node, const char* list) {
  if (const ClassWords* kept = cache->Find(node)) return *kept;
  std::vector<std::string_view> words;
  EachClassWord(list, [&words](std::string_view w) {
    words.push_back(w);
    return false;
  });
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return cache->Add(node, words.data(), words.size());
}

// The compound alone against the node: its element name and, unless elementOnly, its id and classes.
// With a cache, the node's classes are looked up there.
bool SimpleSelectorMatches(const CSSSelector_Info* s, const HTMLNode_Info* node, bool elementOnly,
                           ClassCache* cache) {
  if (!IsElementNode(node)) return false;
  if (s->Element[0] != '\0' && CompareTextNoCase(s->Element, node->elementName) != 0) return false;
  const bool hasId = s->Id != nullptr && s->Id[0] != '\0';
  if (elementOnly) return s->Class[0] == '\0' && !hasId;
  if (hasId) {
    const char* id = FirstAttributeValue(node, "id");
    if (id == nullptr || std::strcmp(id, s->Id) != 0) return false;
  }
  if (s->Class[0] != '\0') {
    const char* classes = FirstAttributeValue(node, "class");
    if (classes == nullptr) return false;
    const ClassWords words = cache != nullptr ? ClassesOf(cache, node, classes) : ClassWords{};
    std::string_view wanted(s->Class);
    size_t i = 0;
    while (i < wanted.size()) {
      size_t end = wanted.find(' ', i);
      if (end == std::string_view::npos) end = wanted.size();
      const std::string_view word = wanted.substr(i, end - i);
      if (cache != nullptr ? !std::binary_search(words.begin(), words.end(), word) : !ListHolds(classes, word))
        return false;
      i = end + 1;
    }
  }
  return true;
}

// How a chain failed: here only (an ancestor further up may still do), or for good (no node further
// up can match what is left). Telling the two apart keeps a chain of descendant links from trying
// every ancestor for every link.
enum class ChainMatch { Yes, FailsHere, FailsForGood };

ChainMatch MatchChain(const CSSSelector_Info* selector, const HTMLNode_Info* node, bool elementOnly,
                      ClassCache* cache = nullptr) {
  if (!SimpleSelectorMatches(selector, node, elementOnly, cache)) return ChainMatch::FailsHere;
  const CSSSelector_Info* left = selector->Left;
  if (left == nullptr) return ChainMatch::Yes;
  if ((selector->Combinator & kCSSLeftIsParent) != 0) {
    if (node->parent == nullptr) return ChainMatch::FailsForGood;
    return MatchChain(left, node->parent, elementOnly, cache);
  }
  if ((selector->Combinator & kCSSLeftIsAncestor) != 0) {
    for (const HTMLNode_Info* up = node->parent; up != nullptr; up = up->parent) {
      const ChainMatch m = MatchChain(left, up, elementOnly, cache);
      if (m != ChainMatch::FailsHere) return m;
    }
    return ChainMatch::FailsForGood;
  }
  return ChainMatch::Yes;
}

// The bit of a key (a tag, id or class name, told apart by its kind) in the filter of an element's
// ancestors.
constexpr uint32_t kAncestorFilterBits = 4096;
uint32_t KeyBit(char kind, std::string_view name, bool lower) {
  uint32_t h = 2166136261u ^ static_cast<unsigned char>(kind);
  h *= 16777619u;
  for (char c : name) {
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h % kAncestorFilterBits;
}

// The key bit of a compound that an ancestor must carry (its id, else its first class, else its
// element name), plus one; 0 for a universal compound, which any ancestor matches.
uint32_t CompoundKey(const CSSSelector_Info* s) {
  if (s == nullptr) return 0;
  if (s->Id != nullptr && s->Id[0] != '\0') return KeyBit('#', s->Id, false) + 1;
  if (s->Class[0] != '\0') {
    const std::string_view list(s->Class);
    return KeyBit('.', list.substr(0, list.find(' ')), false) + 1;
  }
  if (s->Element[0] != '\0') return KeyBit('t', s->Element, true) + 1;
  return 0;
}

// A rule filed under a key, with the key its next compound to the left needs of some ancestor: the
// filter of the element's ancestors passes over most rules that cannot match without touching them.
// The candidates of one key are chained in rule order through the index's one array.
constexpr uint32_t kNoCandidate = UINT32_MAX;
struct Candidate {
  CSSRule_Info* rule;
  uint32_t leftKey;
  uint32_t next;  // the next candidate of the same key, kNoCandidate at the end
};

// The candidates of one key: a chain through the candidate array.
struct KeyChain {
  const char* key = nullptr;  // null: a free slot; else the key's text (a tag name in lower case)
  uint32_t length = 0;
  uint32_t hash = 0;
  char kind = 0;              // '#' id, '.' class, 't' tag
  uint32_t first = kNoCandidate;
  uint32_t last = kNoCandidate;
  uint32_t count = 0;
};

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

uint32_t KeyHash(char kind, std::string_view key, bool lower) {
  uint32_t h = 2166136261u ^ static_cast<unsigned char>(kind);
  for (char c : key) {
    h ^= static_cast<unsigned char>(lower ? LowerChar(c) : c);
    h *= 16777619u;
  }
  return h;
}

}  // namespace

// Whether a declaration text may set display: it names it, or it holds a comment or an escape that
// could make a name of it when read.
bool TextMayDeclareDisplay(std::string_view text) {
  return plat::HoldsNoCase(text, "display") || text.find("/*") != std::string_view::npos ||
         text.find('\\') != std::string_view::npos;
}

// The rules of one list by the key of their subject, and what each element of the tree matched. The
// keys live in one open-addressed table and their texts in the list's pool: a sheet of many distinct
// classes and ids costs no allocation per key.
struct CSSRuleIndex_Info {
  CSSArena arena;                // the pooled rules of the list, and the keys' texts
  CSSRule_Info* last = nullptr;  // the last rule indexed, which is the list's end after each catch-up
  uint32_t count = 0;
  std::vector<KeyChain> keys;    // a power of two in size, at most half full
  size_t keysUsed = 0;
  std::vector<Candidate> candidates;
  uint32_t anyFirst = kNoCandidate, anyLast = kNoCandidate;
  NodeSpans<const CSSRule_Info*> matched;  // strongest first
  ClassCache classes;  // the classes of the elements matched, split once each
  std::vector<const CSSRule_Info*> matching;  // the rules of the element being matched
  // The element whose rules, not kept, matching holds (null: none): the next ask of the same
  // element (a style made, then a step's look-up) reads them again without a match.
  const HTMLNode_Info* matchingFor = nullptr;
  uint64_t steps = 0;
  bool mayDeclareDisplay = false;  // a rule's declarations may set display (CSSRulesMayDeclareDisplay)

  void Forget() {
    matchingFor = nullptr;
    if (!matched.empty()) NodeSpans<const CSSRule_Info*>().swap(matched);
    if (!classes.empty()) ClassCache().swap(classes);
  }

  // The chain of the key; null when no rule is filed under it. lower: the key compares in lower case
  // (tag names).
  const KeyChain* Find(char kind, std::string_view key, bool lower) const {
    if (keys.empty()) return nullptr;
    const uint32_t hash = KeyHash(kind, key, lower);
    for (size_t i = hash & (keys.size() - 1);; i = (i + 1) & (keys.size() - 1)) {
      const KeyChain& slot = keys[i];
      if (slot.key == nullptr) return nullptr;
      if (slot.hash == hash && slot.kind == kind && slot.length == key.size() && Same(slot.key, key, lower))
        return &slot;
    }
  }

  // Files the rule under its key. Memory that runs out throws std::bad_alloc and leaves the rule for
  // the next catch-up: a rule left out of the index would match nothing, as if the sheet had none.
  void Add(CSSRule_Info* rule) {
    rule->Order = count;
    rule->Weight = SelectorWeight(rule->Selector);
    Forget();  // a new rule may match elements already asked
    if (!mayDeclareDisplay && rule->Declarations != nullptr && rule->Declarations->Text != nullptr)
      mayDeclareDisplay = TextMayDeclareDisplay(rule->Declarations->Text);
    const CSSSelector_Info* s = rule->Selector;
    const Candidate entry{rule, s != nullptr ? CompoundKey(s->Left) : 0, kNoCandidate};
    {
      if (candidates.size() >= kNoCandidate) throw std::bad_alloc();
      const auto at = static_cast<uint32_t>(candidates.size());
      KeyChain* chain = nullptr;
      bool keyed = true;
      if (s == nullptr) {
        keyed = false;
      } else if (s->Id != nullptr && s->Id[0] != '\0') {
        chain = Insert('#', s->Id, false);
      } else if (s->Class[0] != '\0') {
        const std::string_view list(s->Class);
        chain = Insert('.', list.substr(0, list.find(' ')), false);
      } else if (s->Element[0] != '\0') {
        chain = Insert('t', s->Element, true);
      } else {
        keyed = false;
      }
      if (keyed && chain == nullptr) throw std::bad_alloc();  // no memory for the key
      uint32_t* first = chain != nullptr ? &chain->first : &anyFirst;
      uint32_t* end = chain != nullptr ? &chain->last : &anyLast;
      candidates.push_back(entry);
      if (*end == kNoCandidate) {
        *first = at;
      } else {
        candidates[*end].next = at;
      }
      *end = at;
      if (chain != nullptr) ++chain->count;
    }
    ++count;
    last = rule;
  }

  // Indexes the rules linked after the last one indexed.
  void CatchUp(CSSRule_Info* head) {
    CSSRule_Info* rule = last == nullptr ? head : last->Next;
    if (rule != nullptr) matchingFor = nullptr;
    for (; rule != nullptr; rule = rule->Next) Add(rule);
  }

 private:
  static bool Same(const char* stored, std::string_view key, bool lower) {
    for (size_t i = 0; i < key.size(); ++i)
      if (stored[i] != (lower ? LowerChar(key[i]) : key[i])) return false;
    return true;
  }

  // The chain of the key, made when absent (its text copied into the pool, in lower case for a tag);
  // null without memory. May throw std::bad_alloc.
  KeyChain* Insert(char kind, std::string_view key, bool lower) {
    if ((keysUsed + 1) * 2 > keys.size()) Grow();
    const uint32_t hash = KeyHash(kind, key, lower);
    size_t i = hash & (keys.size() - 1);
    for (;; i = (i + 1) & (keys.size() - 1)) {
      KeyChain& slot = keys[i];
      if (slot.key == nullptr) break;
      if (slot.hash == hash && slot.kind == kind && slot.length == key.size() && Same(slot.key, key, lower))
        return &slot;
    }
    if (key.size() >= UINT32_MAX) return nullptr;
    auto* text = static_cast<char*>(arena.Take(key.size() + 1));
    if (text == nullptr) return nullptr;
    for (size_t k = 0; k < key.size(); ++k) text[k] = lower ? LowerChar(key[k]) : key[k];
    text[key.size()] = '\0';
    KeyChain& slot = keys[i];
    slot.key = text;
    slot.length = static_cast<uint32_t>(key.size());
    slot.hash = hash;
    slot.kind = kind;
    ++keysUsed;
    return &slot;
  }

  void Grow() {
    std::vector<KeyChain> bigger(keys.empty() ? 64 : keys.size() * 2);
    for (const KeyChain& slot : keys) {
      if (slot.key == nullptr) continue;
      size_t i = slot.hash & (bigger.size() - 1);
      while (bigger[i].key != nullptr) i = (i + 1) & (bigger.size() - 1);
      bigger[i] = slot;
    }
    keys.swap(bigger);
  }
};

namespace {

// The list's index, made on first use and brought up to the list's end; null for no list. Memory
// that runs out throws std::bad_alloc.
CSSRuleIndex_Info* IndexOf(CSSRule_Info* head) {
  if (head == nullptr) return nullptr;
  if (head->Index == nullptr) head->Index = new CSSRuleIndex_Info;
  head->Index->CatchUp(head);
  return head->Index;
}

CSSArena* SheetReader::Arena() {
  if (import_->RuleListA != nullptr) {
    CSSRuleIndex_Info* index = IndexOf(import_->RuleListA);
    return index != nullptr ? &index->arena : nullptr;
  }
  if (pending_ == nullptr) pending_.reset(new (std::nothrow) CSSRuleIndex_Info);
  return pending_ != nullptr ? &pending_->arena : nullptr;
}

}  // namespace

RTStatus ParseStyleSheet(HTMLImport_Info* import, const char* text, size_t length) {
  if (import == nullptr || text == nullptr || length == 0) return kRTOk;
  ForgetBorderAnswers(import);
  ForgetParagraphAnswers(import);
  ForgetTextStyleAnswers(import);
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
  const std::string_view t(text, length);
  for (size_t i = position + 1; i < length;) {
    if (const size_t past = PastOpaque(t, i); past > i) {
      i = past;
    } else if (t[i] == ';') {
      return i + 1;
    } else if (t[i] == '{') {
      // The whole block, the blocks nested in it counted (@media, @supports, @keyframes hold rules).
      size_t depth = 1;
      for (size_t j = i + 1; j < length;) {
        if (const size_t beyond = PastOpaque(t, j); beyond > j) {
          j = beyond;
        } else if (t[j] == '{') {
          ++depth;
          ++j;
        } else if (t[j] == '}' && --depth == 0) {
          return j + 1;
        } else {
          ++j;
        }
      }
      return length;
    } else {
      ++i;
    }
  }
  return length;
}

CSSSelector_Info* InitCSSSelector(const char* element, const char* className, uint16_t combinator) {
  return MakeSelector(element != nullptr ? element : "", className != nullptr ? className : "", "", combinator);
}

void ClearCSSRule(CSSRule_Info* rule) {
  if (rule == nullptr) return;
  rule->Selector = nullptr;
  rule->Declarations = nullptr;
  rule->Next = nullptr;
  rule->Weight = 0;
  rule->Order = 0;
  rule->Index = nullptr;
  rule->Pooled = 0;
}

void AppendCSSRule(CSSRule_Info** list, CSSRule_Info* rule) {
  if (list == nullptr || rule == nullptr) return;
  if (*list == nullptr) {
    *list = rule;
    IndexOf(rule);
    return;
  }
  // The index knows the end; a list whose index could not be made is walked.
  if (CSSRuleIndex_Info* index = IndexOf(*list); index != nullptr && index->last != nullptr) {
    index->last->Next = rule;
    index->CatchUp(*list);
    return;
  }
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
  ReleaseDeclarations(rule->Declarations);
  rule->Declarations = FillDeclarations(block, copy, text, length, 0);
  return true;
}

void DestroyCSSRule(CSSRule_Info* rule) {
  if (rule == nullptr) return;
  // The index holds the pool a pooled rule lives in: it goes last.
  CSSRuleIndex_Info* index = rule->Index;
  rule->Index = nullptr;
  ReleaseDeclarations(rule->Declarations);
  if (rule->Pooled == 0) {
    FreeSelectorChain(rule->Selector);
    plat::HeapFree(rule);
  }
  delete index;
}

void FreeCSSRuleList(CSSRule_Info** list) {
  if (list == nullptr) return;
  CSSRule_Info* rule = *list;
  *list = nullptr;
  if (rule == nullptr) return;
  // The first rule's index holds the pool of the later rules: it goes after them.
  CSSRuleIndex_Info* index = rule->Index;
  rule->Index = nullptr;
  while (rule != nullptr) {
    CSSRule_Info* next = rule->Next;
    DestroyCSSRule(rule);
    rule = next;
  }
  delete index;
}

int RuleMatchesNode(const CSSRule_Info* rule, const HTMLNode_Info* node, bool elementOnly) {
  if (rule == nullptr || !IsElementNode(node)) return 0;
  if (rule->Selector == nullptr) return 1;
  return SelectorMatchesNode(rule->Selector, node, elementOnly);
}

int SelectorMatchesNode(const CSSSelector_Info* selector, const HTMLNode_Info* node, bool elementOnly) {
  if (selector == nullptr) return 1;
  return MatchChain(selector, node, elementOnly) == ChainMatch::Yes ? 1 : 0;
}

uint32_t SelectorWeight(const CSSSelector_Info* selector) {
  uint32_t ids = 0, classes = 0, elements = 0;
  for (const CSSSelector_Info* s = selector; s != nullptr; s = s->Left) {
    if (s->Id != nullptr && s->Id[0] != '\0') ++ids;
    if (s->Class[0] != '\0') classes += 1 + static_cast<uint32_t>(std::count(s->Class, s->Class + std::strlen(s->Class), ' '));
    if (s->Element[0] != '\0') ++elements;
  }
  return std::min<uint32_t>(ids, 255) << 16 | std::min<uint32_t>(classes, 255) << 8 | std::min<uint32_t>(elements, 255);
}

namespace {

size_t MatchRules(CSSRule_Info* list, const HTMLNode_Info* element, const CSSRule_Info* const** rules, bool keep) {
  static const CSSRule_Info* const kNone[1] = {nullptr};
  *rules = kNone;
  if (!IsElementNode(element)) return 0;
  CSSRuleIndex_Info* index = IndexOf(list);
  if (index == nullptr) return 0;
  // Memory that runs out throws std::bad_alloc: no rules would pass for none matching.
  {
    NodeSpans<const CSSRule_Info*>::Span found;
    if (const auto* kept = index->matched.Find(element); kept != nullptr) {
      found = *kept;
    } else if (index->matchingFor == element) {
      found = {index->matching.data(), index->matching.size()};
      if (keep) {
        index->matchingFor = nullptr;
        found = index->matched.Add(element, found.data, found.count);
      }
    } else {
      std::vector<const CSSRule_Info*>& matched = index->matching;
      index->matchingFor = nullptr;
      matched.clear();
      // The keys of the element's ancestors, made when a long list of candidates makes it pay.
      uint64_t ancestors[kAncestorFilterBits / 64];
      bool filtered = false;
      auto fillAncestors = [&] {
        std::fill(std::begin(ancestors), std::end(ancestors), 0);
        filtered = true;
        auto set = [&](uint32_t bit) { ancestors[bit / 64] |= uint64_t{1} << (bit % 64); };
        for (const HTMLNode_Info* up = element->parent; up != nullptr; up = up->parent) {
          if (!IsElementNode(up)) continue;
          set(KeyBit('t', up->elementName, true));
          if (const char* id = FirstAttributeValue(up, "id"); id != nullptr && id[0] != '\0') set(KeyBit('#', id, false));
          if (const char* list = FirstAttributeValue(up, "class"); list != nullptr)
            for (const std::string_view word : ClassesOf(&index->classes, up, list)) set(KeyBit('.', word, false));
        }
      };
      auto tryAll = [&](uint32_t first, uint32_t count) {
        if (count >= 32 && !filtered) fillAncestors();
        for (uint32_t at = first; at != kNoCandidate;) {
          const Candidate& c = index->candidates[at];
          at = c.next;
          if (c.leftKey != 0 && filtered) {
            const uint32_t bit = c.leftKey - 1;
            if ((ancestors[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) continue;
          }
          ++index->steps;
          const CSSSelector_Info* selector = c.rule->Selector;
          if (selector == nullptr || MatchChain(selector, element, false, &index->classes) == ChainMatch::Yes)
            matched.push_back(c.rule);
        }
      };
      auto tryKey = [&](char kind, std::string_view key, bool lower) {
        if (const KeyChain* chain = index->Find(kind, key, lower)) tryAll(chain->first, chain->count);
      };
      if (const char* id = FirstAttributeValue(element, "id"); id != nullptr && id[0] != '\0') tryKey('#', id, false);
      if (const char* list = FirstAttributeValue(element, "class"); list != nullptr && index->keysUsed != 0) {
        // Each class once, however often the attribute names it.
        for (const std::string_view word : ClassesOf(&index->classes, element, list)) tryKey('.', word, false);
      }
      tryKey('t', element->elementName, true);
      if (index->anyFirst != kNoCandidate) tryAll(index->anyFirst, kNoCandidate);
      std::sort(matched.begin(), matched.end(), [](const CSSRule_Info* a, const CSSRule_Info* b) {
        return a->Weight != b->Weight ? a->Weight > b->Weight : a->Order > b->Order;
      });
      if (keep) {
        found = index->matched.Add(element, matched.data(), matched.size());
      } else {
        found = {matched.data(), matched.size()};
        index->matchingFor = element;
      }
    }
    if (found.count == 0) return 0;
    *rules = found.data;
    return found.count;
  }
}

}  // namespace

size_t MatchingRules(CSSRule_Info* list, const HTMLNode_Info* element, const CSSRule_Info* const** rules) {
  return MatchRules(list, element, rules, true);
}

size_t MatchingRulesUnkept(CSSRule_Info* list, const HTMLNode_Info* element, const CSSRule_Info* const** rules) {
  return MatchRules(list, element, rules, false);
}

bool CSSRulesMayDeclareDisplay(CSSRule_Info* list) {
  const CSSRuleIndex_Info* index = IndexOf(list);
  return index != nullptr && index->mayDeclareDisplay;
}

bool StyleTextMayDeclareDisplay(const char* text) { return text != nullptr && TextMayDeclareDisplay(text); }

uint64_t ClassWordsRead() { return g_classWordsRead.load(std::memory_order_relaxed); }

uint64_t CSSMatchSteps(const CSSRule_Info* list) {
  return list != nullptr && list->Index != nullptr ? list->Index->steps : 0;
}

void ForgetStyleMatches(HTMLImport_Info* import) {
  if (import == nullptr) return;
  for (CSSRule_Info* list : {import->RuleListA, import->RuleListB})
    if (list != nullptr && list->Index != nullptr) list->Index->Forget();
}

void ForgetRuleMatches(CSSRule_Info* list) {
  if (list != nullptr && list->Index != nullptr) list->Index->Forget();
}

// The tree look-ups of the import. The searches by name go a level's siblings first, then into the
// children of each sibling in turn; they keep their own stack of levels instead of recursing.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "htmlimport/htmlimport.h"
#include "htmlimport/nodelookup.h"
#include "htmlparser/htmlparser.h"
#include "platform/lmbcs.h"

namespace {

// Takes start tags and empty tags alike, whereas IsStartTagNamed takes start tags only. A node
// without a name is turned away here, before the searches below compare names.
bool IsElement(const HTMLNode_Info* node) {
  return node != nullptr && (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag) &&
         node->elementName != nullptr;
}

bool NameIs(const HTMLNode_Info* node, const char* name) { return ElementNameIsText(node, name); }

bool IsStartTagNamed(const HTMLNode_Info* node, const char* first, const char* second) {
  return node->nodeType == kHTMLStartTag && (NameIs(node, first) || NameIs(node, second));
}

// The sibling-first search: each level (a node and its following siblings) is tested whole, then the
// children of each of its nodes are searched in turn. visit returns true to stop at a node.
template <typename Visit>
HTMLNode_Info* SearchLevels(HTMLNode_Info* start, Visit visit) {
  // One entry for each depth being searched. With siblings A and B, where A has children a1 and a2
  // and B has b1, the visits run A, B, a1, a2, b1.
  struct Level {
    HTMLNode_Info* first;
    HTMLNode_Info* descend;  // the next node whose children are searched
    bool tested;
  };
  // The stack lives on the heap, so a deeply nested page lengthens this vector and not the call
  // stack.
  std::vector<Level> levels;
  if (start != nullptr) levels.push_back({start, start, false});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (!level.tested) {
      level.tested = true;
      for (HTMLNode_Info* n = level.first; n != nullptr; n = n->nextSibling) {
        if (visit(n)) return n;
      }
    }
    HTMLNode_Info* node = level.descend;
    if (node == nullptr) {
      levels.pop_back();
      continue;
    }
    // Must come before the push: push_back may move the vector's storage, after which the
    // reference to this level is no longer valid. It also makes the search resume at the next
    // sibling once the children are done.
    level.descend = node->nextSibling;
    if (node->firstChild != nullptr) levels.push_back({node->firstChild, node->firstChild, false});
  }
  return nullptr;
}

}  // namespace

// The first match in list order wins when an attribute is repeated, and letter case is ignored.
HTMLAttr_Info* FindAttribute(const HTMLNode_Info* node, const char* name) {
  if (node == nullptr || name == nullptr) return nullptr;
  // Most attributes differ in their first letter: that is tested here, without a call.
  const unsigned char first = plat::FoldAscii(name[0]);
  for (HTMLAttr_Info* a = node->attributes; a != nullptr; a = a->next) {
    if (a->name != nullptr && plat::FoldAscii(a->name[0]) == first && CompareTextNoCase(a->name, name) == 0) return a;
  }
  return nullptr;
}

// Null means the attribute is absent. One that is present without a value gives a copy of the
// empty string, so callers can tell the two apart.
char* GetAttributeValue(const HTMLNode_Info* node, const char* name) {
  const HTMLAttr_Info* a = FindAttribute(node, name);
  if (a == nullptr) return nullptr;
  return DuplicateParserString(a->value != nullptr ? a->value : "");
}

// Looks at the node, then its nearest firstAncestor, then the nearest secondAncestor above that
// one. For a cell with "tr" and "table", a value set only on the table is found last. An attribute
// that is present but empty still ends the search.
char* GetInheritedAttribute(const HTMLNode_Info* node, const char* name, const char* firstAncestor,
                            const char* secondAncestor) {
  if (node == nullptr) return nullptr;
  if (FindAttribute(node, name) != nullptr) return GetAttributeValue(node, name);
  if (firstAncestor == nullptr) return nullptr;
  const HTMLNode_Info* up = node->parent;
  while (up != nullptr && !IsStartTagNamed(up, firstAncestor, nullptr)) up = up->parent;
  if (up == nullptr) return nullptr;
  if (FindAttribute(up, name) != nullptr || secondAncestor == nullptr) return GetAttributeValue(up, name);
  // The climb goes on from the first ancestor, so a secondAncestor lying between it and the node
  // is passed over.
  up = up->parent;
  while (up != nullptr && !IsStartTagNamed(up, secondAncestor, nullptr)) up = up->parent;
  return up != nullptr ? GetAttributeValue(up, name) : nullptr;
}

// The start node and its following siblings are tested too, not just their descendants. The value
// must match in letter case, and an attribute without a value matches "".
HTMLNode_Info* FindDescendantWithAttribute(HTMLNode_Info* start, const char* element, const char* attribute,
                                           const char* value) {
  if (element == nullptr || attribute == nullptr || value == nullptr) return nullptr;
  return SearchLevels(start, [&](const HTMLNode_Info* n) {
    if (!IsElement(n) || !NameIs(n, element)) return false;
    const HTMLAttr_Info* a = FindAttribute(n, attribute);
    return a != nullptr && std::strcmp(a->value != nullptr ? a->value : "", value) == 0;
  });
}

HTMLNode_Info* FindNextElement(HTMLNode_Info* start, const char* firstName, const char* secondName,
                               const HTMLNode_Info* after, bool* passed) {
  bool ownFlag = false;
  // A caller's flag carries the meeting with the after node from one call to the next, so a search
  // split over several subtrees can go on; a flag already true accepts matches at once. When after
  // is null the flag is neither read nor set.
  bool* met = passed != nullptr ? passed : &ownFlag;
  return SearchLevels(start, [&](const HTMLNode_Info* n) {
    if (after != nullptr && n == after) {
      *met = true;
      return false;
    }
    if (!IsElement(n) || !(NameIs(n, firstName) || NameIs(n, secondName))) return false;
    return after == nullptr || *met;
  });
}

HTMLNode_Info* FindTextNodeAfter(HTMLNode_Info* node, const HTMLNode_Info* skip, uint32_t position) {
  // Document order below the node, by the parent links: no stack at all.
  for (HTMLNode_Info* n = node; n != nullptr;) {
    if (n->nodeType == kHTMLText) {
      if (n == skip) {
        // Moving the position to the end of the skipped node also rules out later nodes that end
        // no further on. If skip ends at 40, a node covering 30 to 40 is passed by and one
        // covering 41 to 50 is returned.
        if (n->textEnd > position) position = n->textEnd;
      } else if (n->textStart < n->textEnd && (position == 0 || n->textEnd > position)) {
        return n;
      }
    }
    if (n->firstChild != nullptr) {
      n = n->firstChild;
      continue;
    }
    while (n != node && n->nextSibling == nullptr) n = n->parent;
    // Back at the start node, its subtree is finished. Without this stop the walk would go on into
    // the node's own siblings.
    if (n == node) break;
    n = n->nextSibling;
  }
  return nullptr;
}

uint16_t CountListAncestors(const HTMLNode_Info* node, const char* firstName, const char* secondName) {
  if (node == nullptr || firstName == nullptr || firstName[0] == '\0') return 0;
  uint32_t count = 0;
  for (const HTMLNode_Info* up = node->parent; up != nullptr; up = up->parent) {
    // The count stays at 65535 once there, so the narrowing cast below cannot wrap round to a
    // small number.
    if (IsStartTagNamed(up, firstName, secondName) && count < UINT16_MAX) ++count;
  }
  return static_cast<uint16_t>(count);
}

// Gives the closest match, as the climb begins at the parent; the node itself is never returned.
HTMLNode_Info* FindAncestorOf(const HTMLNode_Info* node, const char* firstName, const char* secondName) {
  if (node == nullptr || firstName == nullptr) return nullptr;
  for (HTMLNode_Info* up = node->parent; up != nullptr; up = up->parent) {
    if (IsStartTagNamed(up, firstName, secondName)) return up;
  }
  return nullptr;
}

uint16_t ImportTextCharset(const HTMLImport_Info* import) {
  // The lexer stores what it decoded as UTF-8; only the raw encoding keeps the source's bytes, in the
  // set the conversion driver put into CharsetID.
  if (import == nullptr || import->RawText == 0 || import->CharsetID == 0) return plat::kCharsetUtf8;
  return import->CharsetID;
}

std::string ImportTextToLmbcs(const HTMLImport_Info* import, std::string_view text) {
  const uint16_t charset = ImportTextCharset(import);
  if (text.empty() || charset == plat::kCharsetLmbcs) return std::string(text);
  std::string out;
  const plat::Status status = plat::TranslateString(charset, plat::kCharsetLmbcs, text, &out);
  if (status == plat::kOK) return out;
  // Only the first failure is kept. The empty result looks the same as empty text, so this status
  // is what tells them apart.
  if (import != nullptr && import->TextNotTranslated == plat::kOK) import->TextNotTranslated = status;
  return {};
}

// Both pointers must be non-null. Without a lexer the characters cannot be read, and only an empty
// range counts as blank.
bool IsBlankText(const HTMLImport_Info* import, const HTMLNode_Info* node) {
  if (node->nodeType != kHTMLText) return false;
  if (import->Lexer == nullptr) return node->textEnd <= node->textStart;
  for (const char c : NodeText(import->Lexer, node))
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
  return true;
}

// Returns the bytes written, without the terminator. The fallback is copied untranslated, so it
// must already be in LMBCS; it stands in for a missing or unreadable node, not for a failed
// translation, which leaves the buffer empty.
size_t CopyTextNodeText(const HTMLImport_Info* import, const HTMLNode_Info* node, char* buffer, size_t capacity,
                        const char* fallback) {
  if (buffer == nullptr || capacity == 0) return 0;
  const HTMLLexer_Info* lexer = import != nullptr ? import->Lexer : nullptr;
  // The end is checked against the lexer's text length so that the slice cannot run past the text.
  const bool hasText = node != nullptr && node->nodeType == kHTMLText && node->textStart < node->textEnd &&
                       lexer != nullptr && node->textEnd <= lexer->textLength;
  const std::string text =
      hasText ? ImportTextToLmbcs(import, NodeText(lexer, node)) : std::string(fallback != nullptr ? fallback : "");
  // One byte is held back for the terminator: a capacity of 16 leaves 15 for text, and a capacity
  // of 1 leaves none.
  const size_t n = plat::LmbcsFitLength(text.data(), text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

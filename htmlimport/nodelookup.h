// Read-only queries over the parser's tree that the import asks again and again: attribute values,
// ancestors and descendants by element name, the first text below a node, and a text node's text in
// LMBCS. None changes the tree; every walk is a loop with its own stack on the heap, so a deeply
// nested page costs no call stack. Element and attribute names compare without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "htmlparser/htmlparser.h"
#include "platform/nocase.h"

struct HTMLImport_Info;

// The node's element name is name, case ignored (null node or name: false). The walk asks this of
// every node and each of its ancestors many times over, so it takes no length of the node's name:
// it stops at the first byte that differs, and the length of a literal name is known when compiled.
inline bool ElementNameIs(const HTMLNode_Info* node, std::string_view name) {
  if (node == nullptr || node->elementName == nullptr) return false;
  const char* own = node->elementName;
  for (size_t i = 0; i < name.size(); ++i)
    if (own[i] == '\0' || plat::FoldAscii(own[i]) != plat::FoldAscii(name[i])) return false;
  return own[name.size()] == '\0';
}

// The same for a name known only when the program runs: compared byte by byte to its end, without
// taking its length first.
inline bool ElementNameIsText(const HTMLNode_Info* node, const char* name) {
  if (node == nullptr || node->elementName == nullptr || name == nullptr) return false;
  const char* own = node->elementName;
  for (; *name != '\0'; ++own, ++name)
    if (*own == '\0' || plat::FoldAscii(*own) != plat::FoldAscii(*name)) return false;
  return *own == '\0';
}

// The first attribute of the node with that name; null for a null node or none.
HTMLAttr_Info* FindAttribute(const HTMLNode_Info* node, const char* name);
// A new copy (the parser's string duplicator; free it with FreeParserMemory) of the first such
// attribute's value: the empty text for an attribute without a value, null when there is none.
char* GetAttributeValue(const HTMLNode_Info* node, const char* name);
// The node's own attribute; else, when firstAncestor is given, that of the nearest start-tag
// ancestor of that name (null when there is none; its value when it has the attribute or no
// secondAncestor is given); else that of the nearest secondAncestor above it.
char* GetInheritedAttribute(const HTMLNode_Info* node, const char* name, const char* firstAncestor,
                            const char* secondAncestor);

// The first element named element whose attribute equals value (bytes compared), among start and its
// following siblings, else in the children of each of them in turn (a level's siblings first).
HTMLNode_Info* FindDescendantWithAttribute(HTMLNode_Info* start, const char* element, const char* attribute,
                                           const char* value);
// An element named firstName or secondName, in the same order of search. With an after node,
// matches are skipped until the search meets that node (which sets *passed), and the next match is
// returned; a match met while *passed is already set is returned at once.
HTMLNode_Info* FindNextElement(HTMLNode_Info* start, const char* firstName, const char* secondName,
                               const HTMLNode_Info* after, bool* passed);
// The first non-empty text node at or below the node, in document order, that is not skip and (when
// position is not 0) ends after position in the lexer's text; meeting skip raises position to its end.
HTMLNode_Info* FindTextNodeAfter(HTMLNode_Info* node, const HTMLNode_Info* skip, uint32_t position);
// Ancestors that are start tags named firstName or secondName; 0 for a null node or an empty name.
uint16_t CountListAncestors(const HTMLNode_Info* node, const char* firstName, const char* secondName);
// The nearest such ancestor, or null.
HTMLNode_Info* FindAncestorOf(const HTMLNode_Info* node, const char* firstName, const char* secondName);

// The Notes character set of the lexer's text: UTF-8, which the lexer keeps in every encoding but
// raw; in raw (RawText), the bytes as read, in CharsetID (0 meaning UTF-8; LMBCS from the mail reader).
uint16_t ImportTextCharset(const HTMLImport_Info* import);
// A text of the lexer's buffer (or an attribute value) in LMBCS. A text that does not translate is
// left out (empty) and the import notes the translation's status in TextNotTranslated, which it
// fails with: its bytes are never kept as they are, where they would read as other letters.
std::string ImportTextToLmbcs(const HTMLImport_Info* import, std::string_view text);
// Whether the node is a text node of HTML's white space alone (none: empty).
bool IsBlankText(const HTMLImport_Info* import, const HTMLNode_Info* node);
// Places the text node's text in LMBCS into buffer (capacity bytes with the NUL, never more; a
// character is never cut); nothing when it does not translate (as ImportTextToLmbcs). For a null
// node, a node that is no text or an empty one, the fallback text (null: empty). Returns the length
// placed.
size_t CopyTextNodeText(const HTMLImport_Info* import, const HTMLNode_Info* node, char* buffer, size_t capacity,
                        const char* fallback);

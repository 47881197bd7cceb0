// Small helpers the element parsers share (this folder's own; other folders use htmlparser.h).
#pragma once

#include "htmlparser/htmlparser.h"

namespace parsehelp {

inline uint32_t ModelOf(const HTMLNode_Info* node) {
  return node != nullptr && node->tagDef != nullptr ? node->tagDef->model : 0;
}
inline bool HasModel(const HTMLNode_Info* node, uint32_t bits) { return (ModelOf(node) & bits) != 0; }
inline bool IsTag(const HTMLNode_Info* node, const TagDef_Info* tag) {
  return node != nullptr && tag != nullptr && node->tagDef == tag;
}
inline bool IsStart(const HTMLNode_Info* node) { return node->nodeType == kHTMLStartTag; }
inline bool IsStartOrEmpty(const HTMLNode_Info* node) {
  return node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag;
}
inline bool IsEnd(const HTMLNode_Info* node) { return node->nodeType == kHTMLEndTag; }
inline bool IsText(const HTMLNode_Info* node) { return node->nodeType == kHTMLText; }
inline bool IsTagged(const HTMLNode_Info* node) {
  return node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEndTag || node->nodeType == kHTMLEmptyTag;
}
inline bool EndIsOptional(const HTMLNode_Info* element) { return HasModel(element, ModelOptionalEnd); }

// Hands the token back to the lexer, to be read again (it becomes the current token).
inline void PushBack(HTMLLexer_Info* lexer, HTMLNode_Info* token) {
  lexer->token = token;
  PushBackToken(lexer);
}

// Frees a token that leaves the tree.
inline void Drop(HTMLNode_Info* token) {
  if (token != nullptr && token->parent == nullptr) FreeNodeChain(token);
}

// Reports code and frees the token.
inline void DropWith(HTMLLexer_Info* lexer, HTMLNode_Info* element, HTMLNode_Info* token, int32_t code) {
  ReportWarning(lexer, element, token, code);
  Drop(token);
}

// A text node of at most one byte that is a blank.
inline bool IsWhiteNode(const HTMLLexer_Info* lexer, const HTMLNode_Info* node) {
  if (!IsText(node)) return false;
  const std::string_view text = NodeText(lexer, node);
  return text.empty() || (text.size() == 1 && text[0] == ' ');
}

// A tag of the element's own kind ended: its own end tag.
inline bool IsOwnEndTag(const HTMLNode_Info* element, const HTMLNode_Info* token) {
  return IsEnd(token) && token->tagDef != nullptr && token->tagDef == element->tagDef;
}

// The end tag's tag belongs to an ancestor of the element.
inline bool EndsAncestor(const HTMLNode_Info* element, const HTMLNode_Info* token) {
  return token->tagDef != nullptr && HasAncestorWithTag(element, token->tagDef);
}

inline bool IsFormEndTag(const HTMLNode_Info* token) { return IsEnd(token) && IsTag(token, TagForm); }

inline bool NameIs(const HTMLNode_Info* node, const char* name) {
  return node->elementName != nullptr && CompareTextNoCase(node->elementName, name) == 0;
}

// Makes the token a start tag of another element in place (tag and name), without a report.
void ChangeTag(HTMLNode_Info* node, const TagDef_Info* tag);

// Gives the element another tag (name and tag), keeping formerTag and its kind.
void RenameNode(HTMLNode_Info* node, const TagDef_Info* tag);

// Close the element: trim its blanks, then prune it when empty.
void CloseElement(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);

}  // namespace parsehelp

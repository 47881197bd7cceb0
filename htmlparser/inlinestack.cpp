// The inline stack: inline elements still open when a block begins are re-opened inside it as
// implied copies, as browsers carry bold or a font into the next paragraph. The stack is capped and
// every copy is paid from a budget that grows with the input read, so that many unclosed inline
// elements across many blocks cannot multiply into copies without bound.
#include <cstring>

#include "htmlparser/htmlparser.h"
#include "htmlparser/parsehelp.h"

using namespace parsehelp;

namespace {

// Bytes of copies allowed per byte of input read, and a floor for short inputs.
constexpr uint64_t kCopyBytesPerInputByte = 16;
constexpr uint64_t kCopyBudgetFloor = 64 * 1024;

uint64_t gCopyBytesSpent = 0;

void FreeEntry(InlineStackEntry_Info& entry) {
  HTMLNode_Info holder{};
  holder.attributes = entry.attributes;
  FreeNodeAttributes(&holder);
  entry.tagName = nullptr;
  entry.attributes = nullptr;
}

uint64_t EntryBytes(const InlineStackEntry_Info& entry) {
  uint64_t n = sizeof(HTMLNode_Info) + ParserTextLength(entry.tagName);
  for (const HTMLAttr_Info* a = entry.attributes; a != nullptr; a = a->next) {
    n += sizeof(HTMLAttr_Info) + ParserTextLength(a->name) + ParserTextLength(a->value);
  }
  return n;
}

// Removes the entry at index, keeping a pending re-open pointing at the same entries.
void RemoveEntry(HTMLLexer_Info* lexer, uint32_t index) {
  FreeEntry(lexer->inlineStack[index]);
  std::memmove(lexer->inlineStack + index, lexer->inlineStack + index + 1,
               (lexer->inlineStackCount - index - 1) * sizeof(InlineStackEntry_Info));
  --lexer->inlineStackCount;
  if (lexer->inlineStackBase > lexer->inlineStackCount) lexer->inlineStackBase = lexer->inlineStackCount;
  if (lexer->insertPoint != nullptr) {
    const auto at = static_cast<uint32_t>(lexer->insertPoint - lexer->inlineStack);
    if (at > index) --lexer->insertPoint;
    if (lexer->insertPoint - lexer->inlineStack >= static_cast<ptrdiff_t>(lexer->inlineStackCount)) {
      lexer->insertPoint = nullptr;
    }
  }
}

}  // namespace

void ResetCopyBudget() { gCopyBytesSpent = 0; }

bool SpendCopyBudget(HTMLLexer_Info* lexer, uint64_t bytes) {
  const uint64_t read = lexer->input != nullptr ? lexer->input->byteOffset : 0;
  const uint64_t budget = kCopyBudgetFloor + kCopyBytesPerInputByte * read;
  if (gCopyBytesSpent + bytes > budget) return false;
  gCopyBytesSpent += bytes;
  return true;
}

bool IsInlineTagPushed(const HTMLLexer_Info* lexer, const HTMLNode_Info* node) {
  for (uint32_t i = lexer->inlineStackCount; i > 0; --i) {
    if (lexer->inlineStack[i - 1].tagDef == node->tagDef) return true;
  }
  return false;
}

void PushInlineElement(HTMLLexer_Info* lexer, const HTMLNode_Info* element) {
  if (element->implied || element->tagDef == nullptr) return;
  if (!HasModel(element, ModelInline) || HasModel(element, ModelObject)) return;
  if (element->tagDef != TagFont && IsInlineTagPushed(lexer, element)) return;
  if (lexer->inlineStackCount >= kMaxInlineStack) return;
  if (lexer->inlineStackCount + 1 > lexer->inlineStackCapacity) {
    const uint32_t capacity = (lexer->inlineStackCapacity == 0 ? 6 : lexer->inlineStackCapacity) * 2;
    const ptrdiff_t insertAt = lexer->insertPoint != nullptr ? lexer->insertPoint - lexer->inlineStack : -1;
    auto* grown = static_cast<InlineStackEntry_Info*>(
        ResizeParserMemory(lexer->inlineStack, capacity * sizeof(InlineStackEntry_Info)));
    if (grown == nullptr) return;
    lexer->inlineStack = grown;
    lexer->inlineStackCapacity = capacity;
    if (insertAt >= 0) lexer->insertPoint = grown + insertAt;
  }
  InlineStackEntry_Info& entry = lexer->inlineStack[lexer->inlineStackCount];
  entry.tagDef = element->tagDef;
  entry.tagName = ShareParseName(lexer, element->tagDef, element->elementName);
  entry.attributes = CopyParseAttributes(lexer, element->attributes);
  if (entry.tagName == nullptr) {
    FreeEntry(entry);
    return;
  }
  ++lexer->inlineStackCount;
}

void PopInlineElement(HTMLLexer_Info* lexer, const HTMLNode_Info* node) {
  if (lexer->inlineStackCount == 0) return;
  if (node == nullptr) {
    RemoveEntry(lexer, lexer->inlineStackCount - 1);
    return;
  }
  if (node->tagDef == nullptr || !HasModel(node, ModelInline) || HasModel(node, ModelObject)) return;
  // The topmost entry of the node's tag; for an anchor, everything above it goes too.
  uint32_t at = lexer->inlineStackCount;
  while (at > 0 && lexer->inlineStack[at - 1].tagDef != node->tagDef) --at;
  if (at == 0) return;
  if (node->tagDef == TagA) {
    while (lexer->inlineStackCount >= at) RemoveEntry(lexer, lexer->inlineStackCount - 1);
  } else {
    RemoveEntry(lexer, at - 1);
  }
}

uint32_t ScheduleInlineReopen(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  if (lexer->inlineStackCount <= lexer->inlineStackBase) return 0;
  const uint32_t n = lexer->inlineStackCount - lexer->inlineStackBase;
  uint64_t bytes = 0;
  for (uint32_t i = lexer->inlineStackBase; i < lexer->inlineStackCount; ++i) bytes += EntryBytes(lexer->inlineStack[i]);
  if (!SpendCopyBudget(lexer, bytes)) return 0;
  lexer->insertPoint = lexer->inlineStack + lexer->inlineStackBase;
  lexer->deferredNode = node;
  return n;
}

void CancelInlineReopen(HTMLLexer_Info* lexer) {
  lexer->insertPoint = nullptr;
  // A held-back token nobody will read again is freed, not lost.
  if (lexer->deferredNode != nullptr && lexer->deferredNode != lexer->token) Drop(lexer->deferredNode);
  lexer->deferredNode = nullptr;
}

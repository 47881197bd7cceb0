// Parse-tree nodes and attribute values, the tree edit primitives, the parser's memory and text
// routines, the character classes and the parser's life cycle.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "htmlparser/htmlparser.h"
#include "platform/memory.h"
#include "platform/sanitizer.h"

// A node or value freed alone stays in its arena until the parse ends: poisoned, so that a later use
// still meets the sanitizer.
#define TAVLO_PARSE_POISON(at, size) TAVLO_POISON(at, size)

// A node or value freed alone is taken again by a later one of its parse, so that the parse touches
// new memory only for what its tree holds. Not under AddressSanitizer: there it stays dead (poisoned)
// until the parse ends, so that any use after its free is reported.
#define TAVLO_PARSE_REUSE (!TAVLO_ADDRESS_SANITIZER)

namespace {

// Input position recorded by the first fatal error. It means something while HTMLParseFailed is
// set, and PrepareHTMLParser(0) clears the two together.
uint64_t gFaultOffset = 0;
// Borrowed pointer to the lexer of the running parse. It supplies the offset for a fault and the
// free lists for RunningParse, so it has to be replaced or cleared through SetFaultLexer before
// that lexer goes away.
HTMLLexer_Info* gFaultLexer = nullptr;

}  // namespace

bool HTMLParseFailed = false;
// One mask of class bits per ASCII code. An index has to lie in 0 to 127, and every entry is zero
// until InitCharClasses has run.
uint8_t HTMLCharClasses[128] = {};

// ---- Memory and text -------------------------------------------------------------------------------

void FatalParserError(const char* message) {
  std::fprintf(stderr, "Fatal error: %s\n", message);
  // The first failure fixes the offset. Later ones still print their message but leave the
  // recorded position alone, so the report points at where the trouble began.
  if (!HTMLParseFailed) {
    HTMLParseFailed = true;
    gFaultOffset = (gFaultLexer != nullptr && gFaultLexer->input != nullptr) ? gFaultLexer->input->byteOffset : 0;
  }
}

HTMLParseFault_Info GetParserFault() {
  return HTMLParseFailed ? HTMLParseFault_Info{kRTNoMemory, gFaultOffset} : HTMLParseFault_Info{kRTOk, 0};
}

void SetFaultLexer(HTMLLexer_Info* lexer) { gFaultLexer = lexer; }

// A size above kMaxParserBlock is refused without asking the heap and ends like a failed
// allocation: null is returned and the parse is marked as failed. Callers therefore only have to
// test for null and back out.
void* AllocParserMemory(size_t size) {
  void* block = size <= kMaxParserBlock ? plat::HeapAllocate(size) : nullptr;
  if (block == nullptr) FatalParserError("Out of memory!");
  return block;
}

// An oversized request does not reach HeapResize, so the old block is untouched and still belongs
// to the caller. Keep the old pointer until the result has been tested for null.
void* ResizeParserMemory(void* block, size_t size) {
  void* resized = size <= kMaxParserBlock ? plat::HeapResize(block, size) : nullptr;
  if (resized == nullptr) FatalParserError("Out of memory!");
  return resized;
}

void FreeParserMemory(void* block) { plat::HeapFree(block); }

void ClearParserMemory(void* block, size_t size) {
  if (block != nullptr) std::memset(block, 0, size);
}

char* DuplicateParserString(const char* text) {
  if (text == nullptr) return nullptr;
  return DuplicateParserText(text, static_cast<int64_t>(std::strlen(text)));
}

// The count is an upper limit, because strnlen stops at the first zero byte: "ab\0cd" with n = 5
// gives the three-byte copy "ab" plus its terminator. Null text or a negative count returns null
// without marking the parse as failed, unlike a failed allocation. The caller frees the copy with
// FreeParserMemory.
char* DuplicateParserText(const char* text, int64_t n) {
  if (text == nullptr || n < 0) return nullptr;
  const size_t length = strnlen(text, static_cast<size_t>(n));
  auto* copy = static_cast<char*>(AllocParserMemory(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void CopyParserText(char* target, const char* text, int64_t n) {
  if (target == nullptr || text == nullptr) return;
  // A negative count means the whole string with its terminator. A count of zero or more copies
  // exactly that many bytes and adds no terminator, so the caller has to write one where it needs
  // it. The target must have the room in both cases.
  if (n < 0) {
    std::strcpy(target, text);
  } else {
    std::memcpy(target, text, static_cast<size_t>(n));
  }
}

void CopyParserString(char* target, const char* text) { CopyParserText(target, text, -1); }

void AppendParserString(char* target, const char* text) {
  if (target != nullptr && text != nullptr) std::strcat(target, text);
}

size_t ParserTextLength(const char* text) { return text != nullptr ? std::strlen(text) : 0; }

namespace {

int SignOf(int difference) { return difference > 0 ? 1 : (difference < 0 ? -1 : 0); }

// Bytes compare as signed 8-bit values, as the parser always did.
int CompareBytes(char a, char b) { return SignOf(static_cast<signed char>(a) - static_cast<signed char>(b)); }

}  // namespace

// Both strings must be non-null. As bytes are signed here, those from 0x80 up sort before ASCII:
// 0xE9 counts as -23, so against 'a' (97) the result is -1, where strcmp would give a positive
// one.
int CompareText(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return CompareBytes(*a, *b);
    if (*a == '\0') return 0;
  }
}

int CompareTextN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return CompareBytes(a[i], b[i]);
    if (a[i] == '\0') return 0;
  }
  return 0;
}

int CompareTextNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (ToLowerChar(static_cast<unsigned char>(*a)) != ToLowerChar(static_cast<unsigned char>(*b))) {
      // Folded characters decide whether the texts differ, but the sign comes from the raw bytes:
      // "B" against "a" compares 66 with 97 and gives -1, although b follows a in the alphabet.
      return CompareBytes(*a, *b);
    }
    if (*a == '\0') return 0;
  }
}

int CompareTextNoCaseN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // The casts to unsigned char are required: std::tolower is undefined for negative values other
    // than EOF, which bytes from 0x80 up would become where char is signed.
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return CompareBytes(a[i], b[i]);
    if (a[i] == '\0') return 0;
  }
  return 0;
}

bool ContainsTextNoCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  // Tries each start at which the part still fits; a text of 4 and a part of 2 give starts 0, 1
  // and 2. An empty part matches at once, even in an empty text.
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < part.size() && ToLowerChar(static_cast<unsigned char>(text[at + i])) ==
                                  ToLowerChar(static_cast<unsigned char>(part[i]))) {
      ++i;
    }
    if (i == part.size()) return true;
  }
  return false;
}

void WriteOutputChar(HTMLOutput_Info* out, int32_t c) {
  if (out == nullptr || out->file == nullptr) return;
  const auto u = static_cast<uint32_t>(c);
  // The state follows the escape sequences from one call to the next. ESC gives 1; then '$' leads
  // to 2 and '(' to 4. ESC $ B runs through 1, 2 and 5, and in state 5 characters lose their high
  // bit, so 0xA4 is written as 0x24. ESC ( B runs through 1, 4 and 0, which ends that mode. ESC is
  // tested before the switch so that it also gets out of state 5.
  if (out->encoding == kEncodingIso2022) {
    if (c == 27) {
      out->iso2022State = 1;
    } else {
      switch (out->iso2022State) {
        case 1: out->iso2022State = c == '$' ? 2 : (c == '(' ? 4 : 0); break;
        case 2: out->iso2022State = c == '(' ? 3 : 5; break;
        case 3: out->iso2022State = 5; break;
        case 4: out->iso2022State = 0; break;
        case 5: std::fputc(static_cast<int>(u & 0x7F), out->file); return;
        default: break;
      }
    }
    std::fputc(static_cast<int>(u & 0xFF), out->file);
    return;
  }
  if (out->encoding == kEncodingRaw || u < 0x80) {
    std::fputc(static_cast<int>(u & 0xFF), out->file);
    return;
  }
  char bytes[4];
  int n;
  // The branches write the lead byte and any middle bytes; the last six bits are added after them
  // for every length, so n is one short here. 0xE9 gives 0xC3 and then 0xA9; 0x20AC gives 0xE2,
  // 0x82 and then 0xAC.
  if (u <= 0x7FF) {
    bytes[0] = static_cast<char>(0xC0 | (u >> 6));
    n = 1;
  } else if (u <= 0xFFFF) {
    bytes[0] = static_cast<char>(0xE0 | (u >> 12));
    bytes[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    n = 2;
  } else {
    bytes[0] = static_cast<char>(0xF0 | ((u >> 18) & 0x07));
    bytes[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    n = 3;
  }
  bytes[n++] = static_cast<char>(0x80 | (u & 0x3F));
  std::fwrite(bytes, 1, static_cast<size_t>(n), out->file);
}

// ---- Character classes -----------------------------------------------------------------------------

void InitCharClasses() {
  // Clearing first makes a repeated call give the same table and leaves all characters not named
  // below without a class.
  std::memset(HTMLCharClasses, 0, sizeof HTMLCharClasses);
  for (int c = '0'; c <= '9'; ++c) HTMLCharClasses[c] = kCharDigit | kCharNameChar;
  for (int c = 'a'; c <= 'z'; ++c) HTMLCharClasses[c] = kCharLetter | kCharNameChar | kCharLower;
  for (int c = 'A'; c <= 'Z'; ++c) HTMLCharClasses[c] = kCharLetter | kCharNameChar | kCharUpper;
  for (char c : {'-', '.', ':', '_'}) HTMLCharClasses[static_cast<int>(c)] = kCharNameChar;
  HTMLCharClasses[' '] = kCharWhite;
  HTMLCharClasses['\t'] = kCharWhite;
  // These end a line as well as being white space; the space and the tab above are white space
  // alone.
  for (char c : {'\r', '\n', '\f'}) HTMLCharClasses[static_cast<int>(c)] = kCharWhite | kCharLineEnd;
}

// XML names are case-sensitive, so XML input keeps its characters as they are.
int32_t FoldCaseChar(int32_t c) { return ParserOptions.inputXml ? c : ToLowerChar(c); }

// ---- Nodes and attribute values -------------------------------------------------------------------

namespace {

// Zero-filled bytes of the lexer's arena; a fault of the parse when memory fails.
void* ParseArenaBytes(HTMLLexer_Info* lexer, size_t size) {
  void* block = size <= kMaxParserBlock ? ArenaAllocate(&lexer->parseArena, size) : nullptr;
  if (block == nullptr) FatalParserError("Out of memory!");
  return block;
}

// The lexer of the running parse when its arena holds what is marked with the parse number; none for
// another parse's or when no parse runs (what is freed then stays where it is, dead).
HTMLLexer_Info* RunningParse(uint32_t parse) {
  // Zero is the parse number of nodes and values made on the heap. Comparing the numbers keeps a
  // node out of the free list of a lexer whose arena does not hold it, where it could be handed
  // out after its memory is gone.
  return TAVLO_PARSE_REUSE && parse != 0 && gFaultLexer != nullptr && gFaultLexer->parse == parse ? gFaultLexer
                                                                                                   : nullptr;
}

// A node or value of a parse's arena, freed: kept for the parse's next one.
void ReleaseParseNode(HTMLNode_Info* node) {
  if (HTMLLexer_Info* lexer = RunningParse(node->parse)) {
    // The parent field serves as the link of the free list while the node is dead, and
    // CreateParseNode follows it when taking the node back. Whatever the node owned must have been
    // freed before this.
    node->parent = lexer->freeNodes;
    lexer->freeNodes = node;
    return;
  }
  TAVLO_PARSE_POISON(node, sizeof *node);
}

void ReleaseParseAttribute(HTMLAttr_Info* value) {
  if (HTMLLexer_Info* lexer = RunningParse(value->parse)) {
    value->next = lexer->freeAttributes;
    lexer->freeAttributes = value;
    return;
  }
  TAVLO_PARSE_POISON(value, sizeof *value);
}

}  // namespace

// The zero fill leaves the storage flags clear, which marks the node and any name given to it
// later as heap memory that FreeNodeChain has to free.
HTMLNode_Info* CreateNode() {
  auto* node = static_cast<HTMLNode_Info*>(AllocParserMemory(sizeof(HTMLNode_Info)));
  if (node == nullptr) return nullptr;
  std::memset(node, 0, sizeof *node);
  node->nodeType = kHTMLText;
  return node;
}

HTMLAttr_Info* CreateAttributeValue() {
  auto* value = static_cast<HTMLAttr_Info*>(AllocParserMemory(sizeof(HTMLAttr_Info)));
  if (value != nullptr) std::memset(value, 0, sizeof *value);
  return value;
}

HTMLNode_Info* CreateParseNode(HTMLLexer_Info* lexer) {
  // Without a lexer the node comes from the heap; FreeNodeChain tells the two kinds apart by
  // kStorageArena.
  if (lexer == nullptr) return CreateNode();
  HTMLNode_Info* node = lexer->freeNodes;
  if (node != nullptr) {
    lexer->freeNodes = node->parent;
  } else {
    node = static_cast<HTMLNode_Info*>(ParseArenaBytes(lexer, sizeof(HTMLNode_Info)));
    if (node == nullptr) return nullptr;
  }
  // A recycled node still holds its old pointers, flags and free-list link, so it is cleared after
  // the link has been read and before the new marks are set.
  std::memset(static_cast<void*>(node), 0, sizeof *node);
  node->nodeType = kHTMLText;
  node->storage = kStorageArena;
  node->parse = lexer->parse;
  return node;
}

HTMLAttr_Info* CreateParseAttribute(HTMLLexer_Info* lexer) {
  if (lexer == nullptr) return CreateAttributeValue();
  HTMLAttr_Info* value = lexer->freeAttributes;
  if (value != nullptr) {
    lexer->freeAttributes = value->next;
  } else {
    value = static_cast<HTMLAttr_Info*>(ParseArenaBytes(lexer, sizeof(HTMLAttr_Info)));
    if (value == nullptr) return nullptr;
  }
  std::memset(static_cast<void*>(value), 0, sizeof *value);
  value->storage = kStorageArena;
  value->parse = lexer->parse;
  return value;
}

char* CopyParseText(HTMLLexer_Info* lexer, std::string_view text) {
  // Tested before one is added for the terminator, so the sum can neither pass the limit nor wrap
  // round to zero.
  if (text.size() >= kMaxParserBlock) {
    FatalParserError("Out of memory!");
    return nullptr;
  }
  // The copy is arena memory and must not reach FreeParserMemory. Whoever stores it in a node or
  // value sets the matching Kept flag.
  auto* copy = static_cast<char*>(ParseArenaBytes(lexer, text.size() + 1));
  if (copy == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// The name field is overwritten without freeing what it held, so this is for a node that owns no
// heap name yet. False means that memory failed and the node has no name.
bool NameParseNode(HTMLLexer_Info* lexer, HTMLNode_Info* node, std::string_view name) {
  // A zero byte ends the name, as it ends any C string.
  name = name.substr(0, std::min(name.size(), name.find('\0')));
  // XML elements all share one descriptor, which has no name: theirs is copied.
  if (ParserOptions.inputXml && TagXmlGeneric != nullptr) {
    node->tagDef = TagXmlGeneric;
  } else if (const TagDef_Info* def = FindTagDef(name)) {
    node->tagDef = def;
    // A known element borrows the table's string instead of copying it; the Kept flag stops
    // FreeNodeChain from freeing the table's memory.
    node->elementName = def->name;
    node->storage |= kStorageNameKept;
    return true;
  }
  node->elementName = CopyParseText(lexer, name);
  if (node->elementName == nullptr) return false;
  node->storage |= kStorageNameKept;
  return true;
}

void SetElementNameFromTag(HTMLNode_Info* node, const TagDef_Info* tag) {
  if (node == nullptr || tag == nullptr || tag->name == nullptr) return;
  // The flag still describes the old name at this point, so it has to be tested before the
  // borrowed name and its flag are stored.
  if ((node->storage & kStorageNameKept) == 0) FreeParserMemory(node->elementName);
  node->elementName = tag->name;
  node->storage |= kStorageNameKept;
}

// Takes over the text, which must come from the parser's allocator or be null: clearing the flag
// makes FreeAttributeValue free it later. Do not pass the value's own current name, as an owned
// one is freed before the new pointer is stored.
void SetAttributeNameText(HTMLAttr_Info* value, char* text) {
  if ((value->storage & kStorageNameKept) == 0) FreeParserMemory(value->name);
  value->name = text;
  value->storage &= ~static_cast<uint32_t>(kStorageNameKept);
}

// Works as SetAttributeNameText does, for the value. An arena text that is replaced simply stays
// in the arena, while the new text is freed with the attribute.
void SetAttributeValueText(HTMLAttr_Info* value, char* text) {
  if ((value->storage & kStorageValueKept) == 0) FreeParserMemory(value->value);
  value->value = text;
  value->storage &= ~static_cast<uint32_t>(kStorageValueKept);
}

// Frees one value and does not follow its next link. The caller has to read that link first and
// take the value out of any list that is still in use.
void FreeAttributeValue(HTMLAttr_Info* value) {
  if (value == nullptr) return;
  if ((value->storage & kStorageNameKept) == 0) FreeParserMemory(value->name);
  if ((value->storage & kStorageValueKept) == 0) FreeParserMemory(value->value);
  // An ASP or PHP node stands alone: nothing links it to siblings.
  FreeNodeChain(value->aspNode);
  FreeNodeChain(value->phpNode);
  if ((value->storage & kStorageArena) != 0) {
    ReleaseParseAttribute(value);
  } else {
    FreeParserMemory(value);
  }
}

void FreeNodeAttributes(HTMLNode_Info* node) {
  if (node == nullptr) return;
  HTMLAttr_Info* value = node->attributes;
  while (value != nullptr) {
    // Read before the free, because a value given back to the parse has its next field reused as
    // the free-list link.
    HTMLAttr_Info* next = value->next;
    FreeAttributeValue(value);
    value = next;
  }
  node->attributes = nullptr;
}

void RemoveNodeAttribute(HTMLNode_Info* node, HTMLAttr_Info* value) {
  if (node == nullptr || value == nullptr) return;
  // Walking the links rather than the values lets the first attribute be removed like any other. A
  // value that is not in this node's list is neither unlinked nor freed.
  for (HTMLAttr_Info** link = &node->attributes; *link != nullptr; link = &(*link)->next) {
    if (*link == value) {
      *link = value->next;
      FreeAttributeValue(value);
      return;
    }
  }
}

void FreeNodeChain(HTMLNode_Info* node) {
  // Siblings iteratively, children recursively: a long run of siblings costs no stack.
  while (node != nullptr) {
    // The following siblings are freed too, so a node that is to go alone must be unlinked first,
    // as DiscardNode does.
    HTMLNode_Info* next = node->nextSibling;
    FreeNodeAttributes(node);
    if ((node->storage & kStorageNameKept) == 0) FreeParserMemory(node->elementName);
    // Stack use grows with the nesting depth. The children go before the node itself is released,
    // since its memory may then be freed or handed out again.
    FreeNodeChain(node->firstChild);
    FreeStylePropList(node->styleList);
    if ((node->storage & kStorageArena) != 0) {
      ReleaseParseNode(node);
    } else {
      FreeParserMemory(node);
    }
    node = next;
  }
}

char* ShareParseName(HTMLLexer_Info* lexer, const TagDef_Info* tag, const char* name) {
  if (name == nullptr) return nullptr;
  // The table's name is shared only on an exact match. A node whose name differs from its
  // descriptor's, such as an XML element, gets an arena copy. In both cases the caller must set
  // kStorageNameKept.
  if (tag != nullptr && tag->name != nullptr && std::strcmp(tag->name, name) == 0) return tag->name;
  return CopyParseText(lexer, name);
}

// Copies the list in its order, without the ASP and PHP nodes. When memory fails the result is the
// part copied so far, and the failure shows in HTMLParseFailed. With shareValues and a lexer the
// copies point at the source's value texts, which must then outlive them.
HTMLAttr_Info* CopyParseAttributes(HTMLLexer_Info* lexer, const HTMLAttr_Info* first, bool shareValues) {
  HTMLAttr_Info* head = nullptr;
  HTMLAttr_Info** tail = &head;
  for (const HTMLAttr_Info* value = first; value != nullptr; value = value->next) {
    HTMLAttr_Info* copy = CreateParseAttribute(lexer);
    if (copy == nullptr) break;
    copy->quoteChar = value->quoteChar;
    if (lexer == nullptr) {
      // Without a lexer each copy owns heap texts and its flags stay clear, so it can outlive the
      // parse.
      copy->name = DuplicateParserString(value->name);
      copy->value = DuplicateParserString(value->value);
      copy->attrDef = FindAttrDefForValue(copy);
    } else {
      // The table's own name stays shared; only unknown names and the values are copied.
      copy->attrDef = FindAttrDefForValue(value);
      if (copy->attrDef != nullptr) {
        copy->name = copy->attrDef->name;
      } else if (value->name != nullptr) {
        copy->name = CopyParseText(lexer, value->name);
      }
      if (value->value != nullptr) copy->value = shareValues ? value->value : CopyParseText(lexer, value->value);
      // Set before the check below, so that dropping a half-made copy does not free arena, table
      // or shared text.
      copy->storage |= kStorageNameKept | kStorageValueKept;
    }
    // Compared with the source because a null name or value is legitimate there; only a text that
    // existed and did not get copied is a failure.
    if ((value->name != nullptr && copy->name == nullptr) || (value->value != nullptr && copy->value == nullptr)) {
      FreeAttributeValue(copy);
      break;
    }
    *tail = copy;
    tail = &copy->next;
  }
  return head;
}

HTMLAttr_Info* CopyAttributeList(const HTMLAttr_Info* first) { return CopyParseAttributes(nullptr, first); }

HTMLNode_Info* CloneInlineNode(HTMLLexer_Info* lexer, const HTMLNode_Info* element) {
  HTMLNode_Info* node = CreateParseNode(lexer);
  if (node == nullptr) return nullptr;
  // The clone knows its parent but is not in the parent's list of children, and its sibling links
  // are null. The caller still has to insert it.
  node->parent = element->parent;
  node->nodeType = element->nodeType;
  node->closedByEndTag = element->closedByEndTag;
  node->implied = element->implied;
  node->tagDef = element->tagDef;
  if (element->elementName != nullptr) {
    node->elementName = ShareParseName(lexer, element->tagDef, element->elementName);
    node->storage |= kStorageNameKept;
    if (node->elementName == nullptr) {
      FreeNodeChain(node);
      return nullptr;
    }
  }
  node->attributes = CopyParseAttributes(lexer, element->attributes);
  // An empty range at the current end of the lexer's text: the clone takes over none of the
  // original's text.
  node->textStart = node->textEnd = lexer->textLength;
  return node;
}

// Gives one start tag per call for the inline entries from insertPoint on, then the deferred node
// once, then null. Null can also mean that memory failed, which HTMLParseFailed tells apart.
HTMLNode_Info* NextReopenedToken(HTMLLexer_Info* lexer) {
  if (lexer->insertPoint == nullptr) {
    HTMLNode_Info* node = lexer->deferredNode;
    lexer->deferredNode = nullptr;
    return node;
  }
  // The position is taken from the input only when no node is waiting; otherwise the line and
  // column already set stay in force.
  if (lexer->deferredNode == nullptr) {
    lexer->line = lexer->input->line;
    lexer->column = lexer->input->column;
  }
  const InlineStackEntry_Info* entry = lexer->insertPoint;
  HTMLNode_Info* node = CreateParseNode(lexer);
  if (node != nullptr) {
    node->nodeType = kHTMLStartTag;
    node->implied = 1;
    node->textStart = node->textEnd = lexer->textStart;
    node->tagDef = entry->tagDef;
    node->elementName = ShareParseName(lexer, entry->tagDef, entry->tagName);
    node->storage |= kStorageNameKept;
    // The values are shared with the stack entry rather than copied, so reopening the same element
    // many times does not copy long values again.
    node->attributes = CopyParseAttributes(lexer, entry->attributes, true);
    if (node->elementName == nullptr) {
      FreeNodeChain(node);
      node = nullptr;
    }
  }
  // The insert point moves on even when no node could be made. With three entries, the one at
  // index 1 gives 2 and the walk continues; the one at index 2 gives 3, which is past the end, so
  // the point becomes null and the next call returns the deferred node.
  const size_t index = static_cast<size_t>(entry - lexer->inlineStack) + 1;
  lexer->insertPoint = index < lexer->inlineStackCount ? lexer->inlineStack + index : nullptr;
  return node;
}

// Style properties carry no storage flags: the name, the value and the record itself must all be
// heap memory.
void FreeStylePropList(StyleProp_Info* list) {
  while (list != nullptr) {
    StyleProp_Info* next = list->next;
    FreeParserMemory(list->name);
    FreeParserMemory(list->value);
    FreeParserMemory(list);
    list = next;
  }
}

void FreeClassStyleRules(HTMLLexer_Info* lexer) {
  ClassStyle_Info* rule = lexer->classRules;
  while (rule != nullptr) {
    ClassStyle_Info* next = rule->next;
    FreeParserMemory(rule->tagName);
    FreeParserMemory(rule->className);
    FreeParserMemory(rule->styleText);
    FreeParserMemory(rule);
    rule = next;
  }
  // Resetting the head makes a second call harmless.
  lexer->classRules = nullptr;
}

bool IsJavaScriptElement(const HTMLNode_Info* element) {
  // A script with no attributes counts as JavaScript. Once it has some, one of them must say so: a
  // lone src attribute gives false, while a type of "text/JavaScript" gives true.
  if (element->attributes == nullptr) return true;
  for (const HTMLAttr_Info* value = element->attributes; value != nullptr; value = value->next) {
    if (value->name == nullptr || value->value == nullptr) continue;
    if ((CompareTextNoCase(value->name, "language") == 0 || CompareTextNoCase(value->name, "type") == 0) &&
        ContainsTextNoCase(value->value, "javascript")) {
      return true;
    }
  }
  return false;
}

// ---- Tree edit primitives ---------------------------------------------------------------------------

HTMLNode_Info* UnlinkNode(HTMLNode_Info* node) {
  if (node == nullptr) return nullptr;
  if (node->prevSibling != nullptr) node->prevSibling->nextSibling = node->nextSibling;
  if (node->nextSibling != nullptr) node->nextSibling->prevSibling = node->prevSibling;
  // The parent's ends are moved with the node's own sibling links, so those links may be cleared
  // only afterwards. The node keeps its children.
  if (HTMLNode_Info* parent = node->parent) {
    if (parent->firstChild == node) parent->firstChild = node->nextSibling;
    if (parent->lastChild == node) parent->lastChild = node->prevSibling;
  }
  node->parent = node->prevSibling = node->nextSibling = nullptr;
  return node;
}

HTMLNode_Info* DiscardNode(HTMLNode_Info* node) {
  if (node == nullptr) return nullptr;
  // Read before unlinking, which clears it. Unlinking in turn limits FreeNodeChain to this node
  // and its subtree, so a loop can delete nodes and carry on from the returned sibling.
  HTMLNode_Info* next = node->nextSibling;
  UnlinkNode(node);
  FreeNodeChain(node);
  return next;
}

// The node must already be unlinked: its links are overwritten without mending the neighbours of
// an old place. The same holds for the other insert functions below.
void PrependChild(HTMLNode_Info* parent, HTMLNode_Info* node) {
  node->parent = parent;
  node->prevSibling = nullptr;
  node->nextSibling = parent->firstChild;
  if (parent->firstChild != nullptr) {
    parent->firstChild->prevSibling = node;
  } else {
    // In an empty parent the new node is the last child as well as the first.
    parent->lastChild = node;
  }
  parent->firstChild = node;
}

void AppendChild(HTMLNode_Info* parent, HTMLNode_Info* node) {
  node->parent = parent;
  node->nextSibling = nullptr;
  node->prevSibling = parent->lastChild;
  if (parent->lastChild != nullptr) {
    parent->lastChild->nextSibling = node;
  } else {
    parent->firstChild = node;
  }
  parent->lastChild = node;
}

void InsertSiblingBefore(HTMLNode_Info* node, HTMLNode_Info* newNode) {
  newNode->parent = node->parent;
  newNode->nextSibling = node;
  // Has to be taken before the existing node's back link is pointed at the new node at the end.
  newNode->prevSibling = node->prevSibling;
  if (node->prevSibling != nullptr) {
    node->prevSibling->nextSibling = newNode;
  } else if (node->parent != nullptr) {
    node->parent->firstChild = newNode;
  }
  node->prevSibling = newNode;
}

HTMLNode_Info* InsertSiblingAfter(HTMLNode_Info* node, HTMLNode_Info* newNode) {
  newNode->parent = node->parent;
  newNode->prevSibling = node;
  newNode->nextSibling = node->nextSibling;
  if (node->nextSibling != nullptr) {
    // The old next sibling must point back at the new node; with no such sibling the new node
    // becomes the parent's last child.
    node->nextSibling->prevSibling = newNode;
  } else if (node->parent != nullptr) {
    node->parent->lastChild = newNode;
  }
  node->nextSibling = newNode;
  return newNode;
}

void RetagNode(HTMLLexer_Info* lexer, HTMLNode_Info* node, const TagDef_Info* tag) {
  HTMLNode_Info shown{};
  shown.nodeType = kHTMLStartTag;
  shown.tagDef = tag;
  shown.elementName = tag->name;
  // Reported before the node changes, so that the warning still sees the old element beside its
  // replacement.
  ReportWarning(lexer, node, &shown, kWarnObsoleteElement);
  node->formerTag = node->tagDef;
  node->tagDef = tag;
  node->nodeType = kHTMLStartTag;
  node->implied = 1;
  SetElementNameFromTag(node, tag);
}

bool HasAncestorWithTag(const HTMLNode_Info* node, const TagDef_Info* tag) {
  // Starts at the parent, so the node's own tag does not count. Descriptors are compared by
  // address, not by name.
  for (const HTMLNode_Info* up = node->parent; up != nullptr; up = up->parent) {
    if (up->tagDef == tag) return true;
  }
  return false;
}

bool IsDeclaredTagNode(const HTMLNode_Info* node) {
  // A node without a descriptor, such as a fresh text node, gives true as well.
  return node->tagDef == nullptr || (node->tagDef->model & ModelDeclared) != 0;
}

void CheckAnchorIdentity(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  const HTMLAttr_Info* name = FindNodeAttributeByName(node, "name");
  const HTMLAttr_Info* id = FindNodeAttributeByName(node, "id");
  if (name != nullptr && id != nullptr) {
    // A missing value compares as an empty one. The comparison is exact, so a name of "top" with
    // an id of "Top" is reported as a mismatch.
    const char* a = name->value != nullptr ? name->value : "";
    const char* b = id->value != nullptr ? id->value : "";
    if (std::strcmp(a, b) != 0) ReportAttributeError(lexer, node, "name", kAttrIdNameMismatch);
  } else if (name != nullptr && ParserOptions.outputXml) {
    AddNodeAttribute(node, "id", name->value);
  }
}

// ---- Life cycle -------------------------------------------------------------------------------------

RTStatus PrepareHTMLParser(int32_t build) {
  // A non-zero argument builds the tables; zero only resets the totals, options and fault state
  // for another parse and leaves the tables standing.
  if (build != 0) {
    // Always from nothing: a second build must not leak the first, nor skip the options after a
    // release.
    ReleaseHTMLParserTables();
    InitCharClasses();
    RTStatus st = InitAttributeTable();
    // Each step runs only if the one before it succeeded, so st keeps the first error, and a
    // partial build is released before that error is returned.
    if (st == kRTOk) st = InitTagTable();
    if (st == kRTOk) st = InitEntityTable();
    if (st == kRTOk) st = InitParserOptions();
    if (st != kRTOk) ReleaseHTMLParserTables();
    return st;
  }
  ParserTotals.warnings = 0;
  ParserTotals.errors = 0;
  ParserOptions.onlyErrors = 0;
  ParserOptions.writeBack = 0;
  ParserOptions.clean = 0;
  ParserOptions.uppercaseTags = 0;
  ParserOptions.hideEndtags = 0;
  ParserOptions.outputXml = 0;
  ParserOptions.inputXml = 0;
  // What the XML options derive must not outlive them either: after an XML parse a Word-style
  // "<?xml:namespace ... />" would otherwise run on to the next "?>" in every later document.
  ParserOptions.assumeXmlProcins = 0;
  ParserOptions.encloseText = 0;
  ParserOptions.charEncoding = kEncodingUtf8;
  // Freed rather than dropped, so that a parse that named an error file leaks nothing.
  FreeParserMemory(ParserOptions.errorFile);
  // Cleared at once, since the next reset frees this pointer again.
  ParserOptions.errorFile = nullptr;
  // With the flag down, the next fatal error records its own offset instead of being taken for a
  // follow-up.
  HTMLParseFailed = false;
  gFaultOffset = 0;
  return kRTOk;
}

// Also runs before the first build and after a failed one, so each of these functions has to cope
// with a table that is empty or half built.
void ReleaseHTMLParserTables() {
  FreeTagTable();
  FreeAttributeTable();
  FreeEntityTable();
  FreeParserOptions();
}

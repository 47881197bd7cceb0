// The passes the import drivers run over a finished tree. Each walks a sibling chain and the
// children below it; the tree's depth is bounded by the parsers, and the runs of conditional sections
// are followed with a counter, not by recursion.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "htmlparser/htmlparser.h"
#include "htmlparser/parsehelp.h"

using namespace parsehelp;

namespace {

bool IsElement(const HTMLNode_Info* node) { return IsStartOrEmpty(node); }


bool SectionBegins(const HTMLLexer_Info* lexer, const HTMLNode_Info* node, std::string_view word) {
  return node->nodeType == kHTMLSection && NodeText(lexer, node).substr(0, word.size()) == word;
}

}  // namespace

HTMLNode_Info* UnwrapNode(HTMLNode_Info* node) {
  HTMLNode_Info* resume = node->firstChild != nullptr ? node->firstChild : node->nextSibling;
  while (HTMLNode_Info* child = node->firstChild) {
    UnlinkNode(child);
    InsertSiblingBefore(node, child);
  }
  UnlinkNode(node);
  FreeNodeChain(node);
  return resume;
}

void AbsorbOnlyChild(HTMLNode_Info* element) {
  HTMLNode_Info* child = element->firstChild;
  if (child == nullptr) return;
  while (HTMLNode_Info* grand = child->firstChild) {
    UnlinkNode(grand);
    InsertSiblingBefore(child, grand);
  }
  DiscardNode(child);
}

bool HasOneChild(const HTMLNode_Info* node) {
  return node != nullptr && node->firstChild != nullptr && node->firstChild->nextSibling == nullptr;
}

HTMLNode_Info* DiscardChildren(HTMLNode_Info* node) {
  if (node == nullptr) return nullptr;
  while (node->firstChild != nullptr) DiscardNode(node->firstChild);
  return node;
}

void MergeNestedEmphasis(HTMLNode_Info* node) {
  while (node != nullptr) {
    if ((IsTag(node, TagB) || IsTag(node, TagI)) && node->parent != nullptr && node->parent->tagDef == node->tagDef) {
      node = UnwrapNode(node);
      continue;
    }
    MergeNestedEmphasis(node->firstChild);
    node = node->nextSibling;
  }
}

namespace {

// Whether the node is content of a line (text, an element that is no block): next to other such
// content it runs on in the same line.
bool InLine(const HTMLNode_Info* node) {
  if (node == nullptr) return false;
  if (IsText(node)) return node->textEnd > node->textStart;
  return IsStartOrEmpty(node) && node->tagDef != nullptr && HasModel(node, ModelInline) && !HasModel(node, ModelBlock);
}

// How far up the look for what follows a div goes through inline elements it ends.
constexpr int kMaxFollowDepth = 8;

// Whether the div's end is all that parts its last line from the content that follows it: the div ends
// in content of a line, and content of a line follows it (past the ends of inline elements around
// it). Without the div the two would run on in one line.
bool EndParts(const HTMLNode_Info* div) {
  const HTMLNode_Info* last = div->lastChild;
  while (last != nullptr && last->nodeType == kHTMLComment) last = last->prevSibling;
  if (!InLine(last)) return false;
  const HTMLNode_Info* at = div;
  for (int depth = 0; at != nullptr && depth < kMaxFollowDepth; ++depth) {
    const HTMLNode_Info* next = at->nextSibling;
    while (next != nullptr && next->nodeType == kHTMLComment) next = next->nextSibling;
    if (next != nullptr) return InLine(next);
    at = at->parent;
    if (!InLine(at)) return false;
  }
  return false;
}

}  // namespace

void UnwrapBareDivParagraph(HTMLNode_Info* node) {
  while (node != nullptr) {
    // A div whose end parts its last line from what follows it stays: a browser starts a new line there.
    if (IsTag(node, TagDiv) && node->attributes == nullptr && node->firstChild != nullptr &&
        IsTag(node->firstChild, TagP) && !EndParts(node)) {
      node = UnwrapNode(node);
      continue;
    }
    UnwrapBareDivParagraph(node->firstChild);
    node = node->nextSibling;
  }
}

namespace {

// A browser draws the first header group above every other row and the first footer group below
// them, wherever they stand among the rows; later ones are drawn where they stand, as bodies. The
// groups go where they are drawn before they are unwrapped, so that the rows stand in that order.
void OrderRowGroups(HTMLNode_Info* table) {
  HTMLNode_Info* head = nullptr;
  HTMLNode_Info* foot = nullptr;
  HTMLNode_Info* firstRows = nullptr;  // the first row or row group: the header goes before it
  for (HTMLNode_Info* child = table->firstChild; child != nullptr; child = child->nextSibling) {
    const bool rows = IsTag(child, TagTr) || HasModel(child, ModelRowGroup);
    if (rows && firstRows == nullptr) firstRows = child;
    if (head == nullptr && IsTag(child, TagThead)) head = child;
    if (foot == nullptr && IsTag(child, TagTfoot)) foot = child;
  }
  if (head != nullptr && head != firstRows) {
    UnlinkNode(head);
    InsertSiblingBefore(firstRows, head);
  }
  if (foot != nullptr && foot != table->lastChild) {
    UnlinkNode(foot);
    AppendChild(table, foot);
  }
}

// A span attribute read as a browser reads a non-negative integer (blanks, an optional '+', digits):
// -1 when the cell has none or it is no such number; held below any overflow.
long SpanNumber(HTMLAttr_Info* span) {
  if (span == nullptr || span->value == nullptr) return -1;
  const char* p = span->value;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f') ++p;
  if (*p == '+') ++p;
  if (*p < '0' || *p > '9') return -1;
  long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (n < 1000000) n = n * 10 + (*p - '0');
  return n;
}

bool IsCellTag(const HTMLNode_Info* node) { return IsTag(node, TagTd) || IsTag(node, TagTh); }

// The rows of one row group, first .. before end: a merged cell ends at the group's last row (a
// rowspan of 0 reaches there), as a browser cuts it, so that the rows of the next group start clear of
// it whichever order the groups are drawn in. A span that is one row goes; a cut one is written anew.
void CutRowSpans(HTMLNode_Info* first, HTMLNode_Info* end) {
  long rows = 0;
  for (HTMLNode_Info* row = first; row != end; row = row->nextSibling)
    if (IsTag(row, TagTr)) ++rows;
  long index = 0;
  for (HTMLNode_Info* row = first; row != end; row = row->nextSibling) {
    if (!IsTag(row, TagTr)) continue;
    const long left = rows - index++;
    for (HTMLNode_Info* cell = row->firstChild; cell != nullptr; cell = cell->nextSibling) {
      if (!IsCellTag(cell)) continue;
      HTMLAttr_Info* span = FindNodeAttributeByName(cell, "rowspan");
      if (span == nullptr) continue;
      const long given = SpanNumber(span);
      const long drawn = given < 0 ? 1 : (given == 0 ? left : std::min(given, left));
      if (drawn == given && drawn > 1) continue;
      RemoveNodeAttribute(cell, span);
      if (drawn <= 1) continue;
      char text[24];
      std::snprintf(text, sizeof text, "%ld", drawn);
      AddNodeAttribute(cell, "rowspan", text);
    }
  }
}

// Each row group of the table, and each run of rows that stand in none (a browser gives such a run a
// body of its own), has its merged cells cut at its end.
void CutRowSpansAtGroupEnds(HTMLNode_Info* table) {
  HTMLNode_Info* run = nullptr;  // the first row of a run of rows outside groups
  for (HTMLNode_Info* child = table->firstChild; child != nullptr; child = child->nextSibling) {
    if (IsTag(child, TagTr)) {
      if (run == nullptr) run = child;
      continue;
    }
    if (!IsElement(child)) continue;
    if (run != nullptr) CutRowSpans(run, child);
    run = nullptr;
    if (HasModel(child, ModelRowGroup)) CutRowSpans(child->firstChild, nullptr);
  }
  if (run != nullptr) CutRowSpans(run, nullptr);
}

}  // namespace

namespace {

// A text node of one quotation mark (in a raw page, whose buffer holds bytes, the plain ASCII mark).
HTMLNode_Info* QuotationMarkNode(HTMLLexer_Info* lexer, uint32_t mark, char plain) {
  lexer->textStart = lexer->textLength;
  const bool raw = lexer->input != nullptr && lexer->input->encoding == kEncodingRaw;
  AppendCharToBuffer(lexer, raw ? plain : static_cast<int32_t>(mark));
  lexer->textEnd = lexer->textLength;
  return CreateTextNode(lexer);
}

void AddQuotationMarksAt(HTMLLexer_Info* lexer, HTMLNode_Info* node, int quotesAround) {
  for (; node != nullptr; node = node->nextSibling) {
    const bool quote = node->nodeType == kHTMLStartTag && node->elementName != nullptr &&
                       (node->elementName[0] == 'q' || node->elementName[0] == 'Q') && node->elementName[1] == '\0';
    if (quote) {
      // The marks a browser draws: double outside, single in a quotation inside another.
      const bool inner = quotesAround > 0;
      HTMLNode_Info* open = QuotationMarkNode(lexer, inner ? 0x2018 : 0x201C, inner ? '\'' : '"');
      HTMLNode_Info* close = QuotationMarkNode(lexer, inner ? 0x2019 : 0x201D, inner ? '\'' : '"');
      if (open != nullptr && close != nullptr) {
        PrependChild(node, open);
        AppendChild(node, close);
      } else {
        DiscardNode(open);
        DiscardNode(close);
      }
    }
    AddQuotationMarksAt(lexer, node->firstChild, quotesAround + (quote ? 1 : 0));
  }
}

}  // namespace

void AddQuotationMarks(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  if (lexer != nullptr) AddQuotationMarksAt(lexer, node, 0);
}

void UnwrapRowGroups(HTMLNode_Info* node) {
  while (node != nullptr) {
    if (IsTag(node, TagTable)) {
      CutRowSpansAtGroupEnds(node);
      OrderRowGroups(node);
    }
    if (HasModel(node, ModelRowGroup)) {
      node = UnwrapNode(node);
      continue;
    }
    UnwrapRowGroups(node->firstChild);
    node = node->nextSibling;
  }
}

void DropRedundantBreaks(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  while (node != nullptr) {
    HTMLNode_Info* next = node->nextSibling;
    if (HasModel(node, ModelRow)) {
      HTMLNode_Info* last = node->lastChild;
      if (last != nullptr && IsTag(last, TagBr)) {
        DiscardNode(last);
      } else if (last != nullptr && IsTag(last, TagFont) && HasOneChild(last) && IsTag(last->firstChild, TagBr)) {
        DiscardNode(last);
      }
      DropRedundantBreaks(lexer, node->firstChild);
    } else if (IsTag(node, TagBr) && next != nullptr && IsText(next) && next->textEnd - next->textStart == 1 &&
               lexer->textBuffer[next->textStart] == ' ' && next->nextSibling != nullptr &&
               HasModel(next->nextSibling, ModelLineBlock)) {
      HTMLNode_Info* block = next->nextSibling;
      DiscardNode(next);
      node = block;
      continue;
    } else {
      if (IsTag(node, TagLi) && node->lastChild != nullptr && IsTag(node->lastChild, TagBr)) {
        DiscardNode(node->lastChild);
      }
      DropRedundantBreaks(lexer, node->firstChild);
    }
    node = next;
  }
}

void ConvertToLogicalEmphasis(HTMLNode_Info* node) {
  for (; node != nullptr; node = node->nextSibling) {
    if (IsTag(node, TagI)) RenameNode(node, TagEm);
    else if (IsTag(node, TagB)) RenameNode(node, TagStrong);
    ConvertToLogicalEmphasis(node->firstChild);
  }
}

void ConvertImplicitListToBlockquote(HTMLNode_Info* node) {
  for (; node != nullptr; node = node->nextSibling) {
    ConvertImplicitListToBlockquote(node->firstChild);
    if (node->tagDef != nullptr && node->tagDef->parseContent == ParseListElement && HasOneChild(node) &&
        node->firstChild->implied) {
      AbsorbOnlyChild(node);
      RenameNode(node, TagBlockquote);
      node->implied = 1;
    }
  }
}

void ConvertBlockquoteToDiv(HTMLNode_Info* node) {
  for (; node != nullptr; node = node->nextSibling) {
    if (IsTag(node, TagBlockquote) && node->implied) {
      int32_t level = 1;
      while (HasOneChild(node) && IsTag(node->firstChild, TagBlockquote)) {
        AbsorbOnlyChild(node);
        ++level;
      }
      ConvertBlockquoteToDiv(node->firstChild);
      RenameNode(node, TagDiv);
      char style[64];
      std::snprintf(style, sizeof style, "margin-left: %dem", 2 * level);
      AddNodeAttribute(node, "style", style);
    } else {
      ConvertBlockquoteToDiv(node->firstChild);
    }
  }
}

void PruneConditionalSections(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  while (node != nullptr) {
    if (SectionBegins(lexer, node, "if !vml")) {
      node = node->nextSibling;
      continue;
    }
    if (SectionBegins(lexer, node, "if")) {
      // The run up to its matching endif goes; nested runs are counted, not followed by recursion.
      uint64_t open = 0;
      while (node != nullptr) {
        if (SectionBegins(lexer, node, "endif")) {
          node = DiscardNode(node);
          if (open <= 1) break;
          --open;
          continue;
        }
        if (SectionBegins(lexer, node, "if")) ++open;
        node = DiscardNode(node);
      }
      continue;
    }
    if (node->nodeType == kHTMLSection) {
      node = DiscardNode(node);
      continue;
    }
    PruneConditionalSections(lexer, node->firstChild);
    node = node->nextSibling;
  }
}

bool IsOfficeHTMLExport(const HTMLNode_Info* root) {
  const HTMLNode_Info* html = FindHtmlElement(root);
  return html != nullptr && FindNodeAttributeByName(html, "xmlns:o") != nullptr;
}

HTMLNode_Info* LocateHeadElement(const HTMLNode_Info* root) { return FindHeadElement(root); }

HTMLNode_Info* LocateBodyElement(const HTMLNode_Info* root) {
  if (root == nullptr) return nullptr;
  for (HTMLNode_Info* html = root->firstChild; html != nullptr; html = html->nextSibling) {
    if (html->tagDef != TagHtml) continue;
    for (HTMLNode_Info* child = html->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->tagDef == TagBody) return child;
    }
    return nullptr;
  }
  return nullptr;
}

void PurgeOfficeAttributes(HTMLNode_Info* element) {
  const bool cellOrRow = IsTag(element, TagTd) || IsTag(element, TagTr) || IsTag(element, TagTh);
  HTMLAttr_Info* value = element->attributes;
  while (value != nullptr) {
    HTMLAttr_Info* next = value->next;
    const char* name = value->name;
    bool drop = false;
    if (name != nullptr && std::strcmp(name, "class") != 0 && std::strcmp(name, "style") != 0) {
      drop = std::strcmp(name, "lang") == 0 || std::strncmp(name, "x:", 2) == 0 ||
             (cellOrRow && (std::strcmp(name, "height") == 0 || std::strcmp(name, "width") == 0));
    }
    if (drop) RemoveNodeAttribute(element, value);
    value = next;
  }
}

int32_t DecodeUTF8Char(const unsigned char* bytes, const unsigned char* end, uint32_t* c) {
  const unsigned char lead = bytes[0];
  int32_t extra = 0;
  uint32_t value = lead;
  if ((lead & 0xE0) == 0xC0) extra = 1, value = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0) extra = 2, value = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0) extra = 3, value = lead & 0x07;
  else if ((lead & 0xFC) == 0xF8) extra = 4, value = lead & 0x03;
  else if ((lead & 0xFE) == 0xFC) extra = 5, value = lead & 0x01;
  if (extra > end - bytes - 1) {
    // Cut off by the end of the text: the lead byte stands as it is.
    *c = lead;
    return 0;
  }
  for (int32_t i = 1; i <= extra; ++i) value = (value << 6) | (bytes[i] & 0x3F);
  *c = value;
  return extra;
}

unsigned char* EncodeUTF8Char(unsigned char* at, uint32_t c) {
  if (c < 0x80) {
    *at++ = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    *at++ = static_cast<unsigned char>(0xC0 | (c >> 6));
    *at++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c <= 0xFFFF) {
    *at++ = static_cast<unsigned char>(0xE0 | (c >> 12));
    *at++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    *at++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c <= 0x1FFFFF) {
    *at++ = static_cast<unsigned char>(0xF0 | (c >> 18));
    *at++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    *at++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    *at++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else {
    *at++ = static_cast<unsigned char>(0xF8 | ((c >> 24) & 0x03));
    *at++ = static_cast<unsigned char>(0x80 | ((c >> 18) & 0x3F));
    *at++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    *at++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    *at++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  return at;
}

void NormalizeNonBreakingSpaces(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  for (; node != nullptr; node = node->nextSibling) {
    NormalizeNonBreakingSpaces(lexer, node->firstChild);
    if (!IsText(node) || node->textEnd <= node->textStart || node->textEnd > lexer->textLength) continue;
    auto* from = reinterpret_cast<unsigned char*>(lexer->textBuffer) + node->textStart;
    const auto* end = reinterpret_cast<unsigned char*>(lexer->textBuffer) + node->textEnd;
    unsigned char* to = from;
    while (from < end) {
      uint32_t c = *from;
      int32_t extra = 0;
      if (c >= 0x80) extra = DecodeUTF8Char(from, end, &c);
      const unsigned char* after = from + extra + 1;
      if (c == 160) {
        *to++ = ' ';
      } else if (extra == 0) {
        *to++ = *from;
      } else {
        // Rewritten as read: never longer than the sequence it came from.
        std::memmove(to, from, static_cast<size_t>(extra) + 1);
        to += extra + 1;
      }
      from = const_cast<unsigned char*>(after);
    }
    node->textEnd = static_cast<uint32_t>(to - reinterpret_cast<unsigned char*>(lexer->textBuffer));
  }
}

void CleanOfficeMarkup(HTMLLexer_Info* lexer, HTMLNode_Info* node, bool keepLooks) {
  HTMLNode_Info* container = nullptr;
  while (node != nullptr) {
    HTMLNode_Info* next = node->nextSibling;
    if (keepLooks && IsTag(node, TagStyle)) {
      node = next;
      continue;
    }
    if (IsTag(node, TagStyle) || IsTag(node, TagMeta)) {
      node = DiscardNode(node);
      continue;
    }
    if (keepLooks && IsTag(node, TagSpan)) {
      PurgeOfficeAttributes(node);
      CleanOfficeMarkup(lexer, node->firstChild, keepLooks);
      node = next;
      continue;
    }
    if (IsTag(node, TagSpan)) {
      CleanOfficeMarkup(lexer, node->firstChild, keepLooks);
      UnwrapNode(node);
      node = next;
      continue;
    }
    if (IsTag(node, TagHtml)) {
      if (FindNodeAttributeByName(node, "xmlns:o") == nullptr) return;
      FreeNodeAttributes(node);
    }
    if (IsTag(node, TagLink)) {
      const HTMLAttr_Info* rel = FindNodeAttributeByName(node, "rel");
      if (rel != nullptr && rel->value != nullptr && std::strcmp(rel->value, "File-List") == 0) {
        node = DiscardNode(node);
        continue;
      }
    }
    if (IsTag(node, TagP) && node->firstChild == nullptr) {
      node = DiscardNode(node);
      continue;
    }
    const HTMLAttr_Info* cls = IsTag(node, TagP) ? FindNodeAttributeByName(node, "class") : nullptr;
    const char* className = cls != nullptr && cls->value != nullptr ? cls->value : "";
    if (std::strcmp(className, "MsoListBullet") == 0) {
      RetagNode(lexer, node, TagLi);
      if (container == nullptr || !IsTag(container, TagUl)) {
        HTMLNode_Info* list = CreateImpliedElement(lexer, "ul");
        if (list == nullptr) return;
        InsertSiblingBefore(node, list);
        container = list;
      }
      PurgeOfficeAttributes(node);
      CleanOfficeMarkup(lexer, node->firstChild, keepLooks);
      UnlinkNode(node);
      AppendChild(container, node);
      node = next;
      continue;
    }
    if (std::strcmp(className, "Code") == 0) {
      HTMLNode_Info* newline = CreateNewlineTextNode(lexer);
      NormalizeNonBreakingSpaces(lexer, node);
      if (container == nullptr || !IsTag(container, TagPre)) {
        HTMLNode_Info* pre = CreateImpliedElement(lexer, "pre");
        if (pre == nullptr) {
          FreeNodeChain(newline);
          return;
        }
        InsertSiblingBefore(node, pre);
        container = pre;
      }
      UnlinkNode(node);
      AppendChild(container, node);
      CleanOfficeMarkup(lexer, node->firstChild, keepLooks);
      UnwrapNode(node);
      if (newline != nullptr) AppendChild(container, newline);
      node = next;
      continue;
    }
    container = nullptr;
    if (IsElement(node)) PurgeOfficeAttributes(node);
    CleanOfficeMarkup(lexer, node->firstChild, keepLooks);
    node = node->nextSibling;
  }
}

void RepairRowSpans(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  for (; node != nullptr; node = node->nextSibling) {
    if (IsTag(node, TagTd) || IsTag(node, TagTh)) {
      for (;;) {
        HTMLAttr_Info* span = FindNodeAttributeByName(node, "rowspan");
        if (span == nullptr) break;
        // A decimal number, held below any overflow: a span never needs more rows than exist.
        const char* p = span->value != nullptr ? span->value : "";
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        int64_t n = 0;
        while (*p >= '0' && *p <= '9') {
          if (n < 1000000000) n = n * 10 + (*p - '0');
          ++p;
        }
        if (negative) n = -n;
        if (n < 2) {
          RemoveNodeAttribute(node, span);
          continue;
        }
        int64_t rows = 0;
        for (const HTMLNode_Info* row = node->parent; row != nullptr && IsTag(row, TagTr); row = row->nextSibling) {
          if (++rows > n) break;
        }
        if (rows >= n) break;
        RemoveNodeAttribute(node, span);
        if (rows >= 2) {
          char text[24];
          std::snprintf(text, sizeof text, "%d", static_cast<int>(rows));
          AddNodeAttribute(node, "rowspan", text);
        }
        break;
      }
    }
    RepairRowSpans(lexer, node->firstChild);
  }
}

void RemoveFormElements(HTMLLexer_Info*, HTMLNode_Info* node) {
  while (node != nullptr) {
    if (IsTag(node, TagForm) || IsTag(node, TagInput)) {
      node = UnwrapNode(node);
      continue;
    }
    node = node->nextSibling;
  }
}

void RunFileImportPasses(HTMLLexer_Info* lexer, HTMLNode_Info* root) {
  MergeNestedEmphasis(root);
  ConvertImplicitListToBlockquote(root);
  ConvertBlockquoteToDiv(root);
  if (ParserOptions.word2000 && IsOfficeHTMLExport(root)) CleanOfficeMarkup(lexer, root);
  AddQuotationMarks(lexer, root);
  UnwrapRowGroups(root);
  DropRedundantBreaks(lexer, root);
  RepairRowSpans(lexer, root);
  RemoveFormElements(lexer, root);
  if (ParserOptions.clean || ParserOptions.dropFontTags) ReplacePresentationalMarkup(lexer, root);
}

// The general element parsers (block content and inline content) and the repairs every parser
// shares: the dispatch with its depth guard, miscellaneous nodes, moving to head, trimming blanks at
// the edges of an element, pruning empty elements and wrapping.
#include <cstring>
#include <string>
#include <string_view>

#include "htmlparser/htmlparser.h"
#include "htmlparser/parsehelp.h"
#include "platform/nocase.h"

using namespace parsehelp;

namespace {

int32_t gParseDepth = 0;

bool IsBlank(const HTMLLexer_Info* lexer, uint32_t at) { return lexer->textBuffer[at] == ' '; }

// A q element: a quotation inside another is one of its own, drawn with marks of its own.
bool IsQuotation(const HTMLNode_Info* node) {
  return node->elementName != nullptr && (node->elementName[0] == 'q' || node->elementName[0] == 'Q') &&
         node->elementName[1] == '\0';
}

// True when the node lies at least n levels below the root.
bool DepthAtLeast(const HTMLNode_Info* node, int32_t n) {
  for (; node != nullptr; node = node->parent) {
    if (n-- <= 0) return true;
  }
  return false;
}

// The object frame of an object, applet or servlet: inline elements opened before it stay out.
struct ObjectFrame {
  bool active = false;
  uint32_t savedBase = 0;
  void Start(HTMLLexer_Info* lexer, const HTMLNode_Info* element) {
    if (!HasModel(element, ModelObject)) return;
    active = true;
    savedBase = lexer->inlineStackBase;
    lexer->inlineStackBase = lexer->inlineStackCount;
  }
  void End(HTMLLexer_Info* lexer) {
    if (!active) return;
    while (lexer->inlineStackCount > lexer->inlineStackBase) PopInlineElement(lexer, nullptr);
    lexer->inlineStackBase = savedBase;
    active = false;
  }
  void Restore(HTMLLexer_Info* lexer) {
    if (!active) return;
    lexer->inlineStackBase = savedBase < lexer->inlineStackCount ? savedBase : lexer->inlineStackCount;
    active = false;
  }
};

// Whether the empty block stands right after words of its parent (text, or an inline element other
// than a line break), so that dropping it would run those words into the ones after it.
bool EndsLineOfWords(const HTMLNode_Info* element) {
  if (IsText(element) || !HasModel(element, ModelBlock) || HasModel(element, ModelInline)) return false;
  const HTMLNode_Info* before = element->prevSibling;
  if (before == nullptr) return false;
  if (IsText(before)) return before->textEnd > before->textStart;
  return IsStartOrEmpty(before) && HasModel(before, ModelInline) && !IsTag(before, TagBr);
}

// Whether the element has a look of its own, which a browser draws even with nothing inside: a box
// its style gives (a border, padding, a margin, a size, a display), a class (the page's style sheet
// may give it one, which the reader of the tree decides), or an id or name a link may target.
bool HasOwnLook(const HTMLNode_Info* element) {
  if (FindNodeAttributeByName(element, "id") != nullptr || FindNodeAttributeByName(element, "name") != nullptr)
    return true;
  const HTMLAttr_Info* classes = FindNodeAttributeByName(element, "class");
  if (classes != nullptr && classes->value != nullptr && classes->value[0] != '\0') return true;
  const HTMLAttr_Info* style = FindNodeAttributeByName(element, "style");
  if (style == nullptr || style->value == nullptr) return false;
  for (const char* property : {"border", "padding", "margin", "width", "height", "display"})
    if (ContainsTextNoCase(style->value, property)) return true;
  return false;
}

// How deep the look for something shown goes into elements that hold nothing; deeper counts as shown.
constexpr int32_t kMaxUnseenDepth = 32;

// Whether a reader sees nothing of what the element holds: comments, blanks, and inline elements, divs
// and paragraphs without a look of their own that hold nothing either. A line break, a picture, a
// field, an element the tag table does not know and any other text is seen.
bool HoldsNothingSeen(const HTMLLexer_Info* lexer, const HTMLNode_Info* element, int32_t depth) {
  if (depth > kMaxUnseenDepth) return false;
  for (const HTMLNode_Info* child = element->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->nodeType == kHTMLComment) continue;
    if (IsText(child)) {
      for (uint32_t at = child->textStart; at < child->textEnd; ++at) {
        const char c = lexer->textBuffer[at];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
      }
      continue;
    }
    if (!IsStartOrEmpty(child) || child->tagDef == nullptr || HasOwnLook(child)) return false;
    const bool container = IsTag(child, TagDiv) || IsTag(child, TagP) ||
                           (HasModel(child, ModelInline) && !HasModel(child, ModelBlock) &&
                            !HasModel(child, ModelEmpty | ModelImage | ModelField | ModelObject) &&
                            !IsTag(child, TagA) && !IsTag(child, TagBr));
    if (!container || !HoldsNothingSeen(lexer, child, depth + 1)) return false;
  }
  return true;
}

// A div or p after words whose content a reader does not see (an empty span the parser keeps alone
// in it, a comment) is as empty as one that holds nothing: it ends the line of those words and draws
// none of its own.
bool UnseenBlockAfterWords(const HTMLLexer_Info* lexer, const HTMLNode_Info* element) {
  if (!(IsTag(element, TagDiv) || IsTag(element, TagP)) || element->firstChild == nullptr ||
      element->parent == nullptr || !IsStartOrEmpty(element) || HasOwnLook(element) || !EndsLineOfWords(element))
    return false;
  return HoldsNothingSeen(lexer, element, 0);
}

HTMLNode_Info* ImpliedFor(HTMLLexer_Info* lexer, const HTMLNode_Info* token, bool* excludeBlocks) {
  const char* name = nullptr;
  if (HasModel(token, ModelList)) name = "ul";
  else if (HasModel(token, ModelDefList)) name = "dl";
  else if (HasModel(token, ModelTable | ModelRowGroup | ModelRow)) name = "table";
  if (name == nullptr) return nullptr;
  HTMLNode_Info* node = CreateImpliedElement(lexer, name);
  if (node != nullptr && name[0] == 'u') AppendClassName(node, "noindent");
  if (excludeBlocks != nullptr) *excludeBlocks = true;
  return node;
}

}  // namespace

namespace parsehelp {

void ChangeTag(HTMLNode_Info* node, const TagDef_Info* tag) {
  RenameNode(node, tag);
  node->nodeType = kHTMLStartTag;
}

void RenameNode(HTMLNode_Info* node, const TagDef_Info* tag) {
  if (tag == nullptr || tag->name == nullptr) return;
  SetElementNameFromTag(node, tag);
  node->tagDef = tag;
}

void CloseElement(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode) {
  DropTrailingBlockEdge(element);
  if (mode != kReadPreformatted) TrimElementSpaces(lexer, element);
  PruneEmptyElement(lexer, element);
}

}  // namespace parsehelp

namespace {

// The white space an element's style attribute asks for (a whiteSpace value), else the inherited one.
uint8_t StyledWhiteSpace(const HTMLNode_Info* element, uint8_t inherited) {
  const char* style = nullptr;
  for (const HTMLAttr_Info* a = element->attributes; a != nullptr; a = a->next)
    if (a->name != nullptr && a->value != nullptr && plat::TextEqualNoCase(a->name, "style")) style = a->value;
  if (style == nullptr) return inherited;
  // The last declaration holds; a name that only ends in "white-space" is another property.
  uint8_t found = inherited;
  const std::string_view text(style);
  static constexpr std::string_view kName = "white-space";
  for (size_t at = 0; at + kName.size() <= text.size(); ++at) {
    if (!plat::EqualNoCase(text.substr(at, kName.size()), kName)) continue;
    if (at > 0) {
      const char before = text[at - 1];
      if (before != ';' && before != ' ' && before != '\t' && before != '\n' && before != '\r' && before != '{') continue;
    }
    size_t v = at + kName.size();
    while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) ++v;
    if (v >= text.size() || text[v] != ':') continue;
    ++v;
    while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) ++v;
    size_t end = v;
    while (end < text.size() && text[end] != ';' && text[end] != ' ' && text[end] != '!' && text[end] != '\t') ++end;
    const std::string_view value = text.substr(v, end - v);
    if (plat::EqualNoCase(value, "pre") || plat::EqualNoCase(value, "pre-wrap") || plat::EqualNoCase(value, "break-spaces")) {
      found = 1;
    } else if (plat::EqualNoCase(value, "pre-line")) {
      found = 2;
    } else if (plat::EqualNoCase(value, "normal") || plat::EqualNoCase(value, "nowrap")) {
      found = 0;
    }
    at = end;
  }
  return found;
}

}  // namespace

void ParseElementContent(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode) {
  if (HasModel(element, ModelEmpty)) {
    lexer->lastWasWhite = 0;
    return;
  }
  // A blank pending before a block, or one its own last text left pending as it closed, belongs to no
  // word: the block begins and ends its line. (The element may be gone or retagged once parsed.)
  const bool block = !HasModel(element, ModelInline);
  if (block) lexer->insertSpace = 0;
  if (element->tagDef == nullptr || element->tagDef->parseContent == nullptr || element->nodeType == kHTMLEmptyTag) {
    return;
  }
  if (gParseDepth >= kMaxParseDepth) {
    // Too deep to parse: the element stays, empty, and its content goes to the enclosing element.
    ReportWarning(lexer, element->parent, element, kWarnNotAllowedIn);
    // An implied element made to hold the token handed back cannot take it: the caller would
    // read the token again and make another, so the token goes.
    if (element->implied && lexer->tokenPushed && lexer->token != nullptr && lexer->token->parent == nullptr) {
      lexer->tokenPushed = 0;
      DropWith(lexer, element, lexer->token, kWarnDiscardingUnexpected);
      lexer->token = nullptr;
    }
    return;
  }
  if (lexer->keepStyledWhiteSpace == 0) {
    ++gParseDepth;
    element->tagDef->parseContent(lexer, element, mode);
    --gParseDepth;
    if (block) lexer->insertSpace = 0;
    return;
  }
  // The white space the element's style asks for holds for its content and what it inherits.
  const uint8_t inherited = lexer->inheritedWhiteSpace;
  const uint8_t styled = lexer->styledWhiteSpace;
  // A style attribute goes over the sheets, and the sheets over what a pre or the parent gives.
  uint8_t given = element->tagDef->parseContent == ParsePreformatted ? 1 : inherited;
  if (lexer->sheetWhiteSpace != nullptr) {
    const uint8_t sheet = lexer->sheetWhiteSpace(lexer->sheetContext, element);
    if (sheet != kNoSheetWhiteSpace) given = sheet;
  }
  const uint8_t own = StyledWhiteSpace(element, given);
  lexer->inheritedWhiteSpace = own;
  lexer->styledWhiteSpace =
      HasModel(element, ModelTable | ModelRowGroup | ModelHtml) || IsTag(element, TagUl) || IsTag(element, TagOl) ||
              IsTag(element, TagDl) || IsTag(element, TagTr) ||
              (HasModel(element, ModelField) && !IsTag(element, TagTextarea))
          ? 0
          : own;
  ++gParseDepth;
  element->tagDef->parseContent(lexer, element, mode);
  --gParseDepth;
  lexer->inheritedWhiteSpace = inherited;
  lexer->styledWhiteSpace = styled;
  if (block) lexer->insertSpace = 0;
}


bool AppendMiscNode(HTMLNode_Info* element, HTMLNode_Info* node) {
  switch (node->nodeType) {
    case kHTMLComment:
    case kHTMLProcInstr:
    case kHTMLCData:
    case kHTMLSection:
    case kHTMLAsp:
    case kHTMLJste:
    case kHTMLPhp:
      AppendChild(element, node);
      return true;
    default:
      return false;
  }
}

void MoveElementToHead(HTMLLexer_Info* lexer, HTMLNode_Info* element, HTMLNode_Info* node) {
  HTMLNode_Info* html = element;
  while (html != nullptr && html->tagDef != TagHtml) html = html->parent;
  HTMLNode_Info* head = nullptr;
  if (html != nullptr) {
    for (HTMLNode_Info* child = html->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->tagDef == TagHead) {
        head = child;
        break;
      }
    }
  }
  if (!IsStartOrEmpty(node) || head == nullptr) {
    DropWith(lexer, element, node, kWarnDiscardingUnexpected);
    return;
  }
  ReportWarning(lexer, element, node, kWarnNotAllowedIn);
  AppendChild(head, node);
  if (node->tagDef != nullptr && node->tagDef->parseContent != nullptr) {
    ParseElementContent(lexer, node, kReadIgnoreWhitespace);
  }
}

void TrimElementSpaces(HTMLLexer_Info* lexer, HTMLNode_Info* element) {
  HTMLNode_Info* first = element->firstChild;
  // Text whose style keeps every blank ("white-space: pre", "pre-wrap", "break-spaces") keeps
  // those at its ends too, as a pre's does.
  auto kept = [](const HTMLNode_Info* text) { return text != nullptr && IsText(text) && text->whiteSpace == 1; };
  if (kept(first)) first = nullptr;
  if ((IsTag(element, TagSpan) || IsTag(element, TagFont)) && first != nullptr && IsText(first)) {
    const HTMLAttr_Info* face = FindNodeAttributeByName(element, "face");
    const HTMLAttr_Info* style = FindNodeAttributeByName(element, "style");
    if ((face != nullptr && face->value != nullptr && CompareTextNoCase(face->value, "monospace") == 0) ||
        (style != nullptr && style->value != nullptr && std::strstr(style->value, "monospace") != nullptr)) {
      return;
    }
    TrimLeadingBlank(lexer, element, first);
  } else if (first != nullptr && IsText(first) && !IsTag(element, TagPre)) {
    TrimLeadingBlank(lexer, element, first);
  }
  HTMLNode_Info* last = element->lastChild;
  if (last != nullptr && IsText(last) && !kept(last)) TrimTrailingBlank(lexer, element, last);
}

void TrimLeadingBlank(HTMLLexer_Info* lexer, HTMLNode_Info* element, HTMLNode_Info* text) {
  if (text == nullptr || !IsText(text) || text->textEnd <= text->textStart || !IsBlank(lexer, text->textStart)) return;
  // An inline element that opens an inline parent ("From:<i><b> Alexander</b></i>") hands the blank to
  // that parent, whose own trim then decides as for any inline element: the blank is the text's
  // wherever the inline elements nest.
  const auto inlineText = [](const HTMLNode_Info* e) { return HasModel(e, ModelInline) && !HasModel(e, ModelField); };
  if (inlineText(element) && element->parent != nullptr &&
      (element->parent->firstChild != element || inlineText(element->parent))) {
    HTMLNode_Info* prev = element->prevSibling;
    if (prev != nullptr && IsText(prev)) {
      const bool endsBlank = prev->textEnd > prev->textStart && IsBlank(lexer, prev->textEnd - 1);
      // The buffer is never written here: the previous text grows only over the very blank that
      // follows it; otherwise a node of its own spans the blank.
      if (!endsBlank) {
        if (prev->textEnd == text->textStart) {
          ++prev->textEnd;
        } else if (HTMLNode_Info* blank = CreateNode()) {
          blank->nodeType = kHTMLText;
          blank->textStart = text->textStart;
          blank->textEnd = text->textStart + 1;
          InsertSiblingBefore(element, blank);
        }
      }
    } else if (HTMLNode_Info* blank = CreateNode()) {
      blank->nodeType = kHTMLText;
      blank->textStart = text->textStart;
      blank->textEnd = text->textStart + 1;
      InsertSiblingBefore(element, blank);
    }
  }
  ++text->textStart;
  // A blank handed on from an inner element ends here empty, ahead of that element: it goes.
  if (text->textStart == text->textEnd && text->parent == element && text->nextSibling != nullptr) DiscardNode(text);
}

// A non-breaking space the lexer keeps (mail) is the sender's, as "<p>&nbsp;</p>" for an empty line:
// it stays.
void TrimTrailingBlank(HTMLLexer_Info* lexer, HTMLNode_Info* element, HTMLNode_Info* text) {
  if (text == nullptr || !IsText(text) || text->textEnd <= text->textStart) return;
  uint32_t width = 0;
  const auto last = static_cast<unsigned char>(lexer->textBuffer[text->textEnd - 1]);
  const bool raw = lexer->input != nullptr && lexer->input->encoding == kEncodingRaw;
  if (last == ' ') {
    width = 1;
  } else if (raw && last == 160) {
    width = 1;
  } else if (!raw && !lexer->keepNbsp && last == 0xA0 && text->textEnd - text->textStart >= 2 &&
             static_cast<unsigned char>(lexer->textBuffer[text->textEnd - 2]) == 0xC2) {
    width = 2;
  }
  if (width == 0) return;
  if (IsTag(element, TagTd) || IsTag(element, TagTh)) {
    if (text->textEnd - text->textStart > width) text->textEnd -= width;
    return;
  }
  text->textEnd -= width;
  lexer->insertSpace = 1;
  if (text->textEnd <= text->textStart) PruneEmptyElement(lexer, text);
}

void DropTrailingBlockEdge(HTMLNode_Info* element) {
  HTMLNode_Info* last = element != nullptr ? element->lastChild : nullptr;
  if (last != nullptr && last->implied == kImpliedBlockEdge && IsTag(last, TagBr)) DiscardNode(last);
}

bool IsPrunable(const HTMLNode_Info* element) {
  if (IsText(element)) return true;
  if (element->firstChild != nullptr) return false;
  if (IsTag(element, TagA) && element->attributes != nullptr) return false;
  if (IsTag(element, TagP) && ParserOptions.dropEmptyParas == 0) return false;
  if ((IsTag(element, TagSpan) || IsTag(element, TagFont)) && element->parent != nullptr &&
      (IsTag(element->parent, TagDiv) || IsTag(element->parent, TagP)) && element->prevSibling == nullptr &&
      element->nextSibling == nullptr) {
    return false;
  }
  if (element->tagDef == nullptr) return false;
  if (HasModel(element, ModelRow)) return false;
  // An empty list item still shows its mark and takes its number: the items after it keep theirs.
  if (IsTag(element, TagLi)) return false;
  if (IsTag(element, TagApplet) || IsTag(element, TagObject)) return false;
  // An empty div whose style draws a border is a line a browser draws (the rule above a quoted header,
  // an empty box), and so may one of a class, whose border the page's style sheet gives: the reader
  // of the tree, which reads the sheet, decides what it shows.
  if (IsTag(element, TagDiv)) {
    const HTMLAttr_Info* style = FindNodeAttributeByName(element, "style");
    if (style != nullptr && style->value != nullptr && ContainsTextNoCase(style->value, "border")) return false;
    const HTMLAttr_Info* classes = FindNodeAttributeByName(element, "class");
    if (classes != nullptr && classes->value != nullptr && classes->value[0] != '\0') return false;
  }
  if (FindNodeAttributeByName(element, "id") != nullptr || FindNodeAttributeByName(element, "name") != nullptr) {
    return false;
  }
  return true;
}

void PruneEmptyElement(HTMLLexer_Info* lexer, HTMLNode_Info* element) {
  if (element == nullptr) return;
  if (IsPrunable(element) || UnseenBlockAfterWords(lexer, element)) {
    if (!IsText(element)) ReportWarning(lexer, element->parent, element, kWarnTrimmingEmpty);
    if (element->parent != nullptr) {
      // An empty block after words still ends their line: what follows it starts a line of its own.
      // A line break keeps that edge; when nothing follows, the parent's close takes it out again.
      HTMLNode_Info* edge = EndsLineOfWords(element) ? CreateImpliedElement(lexer, "br") : nullptr;
      if (edge != nullptr) {
        edge->implied = kImpliedBlockEdge;
        InsertSiblingAfter(element, edge);
      }
      DiscardNode(element);
    }
    return;
  }
  if (IsTag(element, TagP) && element->firstChild == nullptr) {
    HTMLNode_Info* br = CreateImpliedElement(lexer, "br");
    RetagNode(lexer, element, TagBr);
    if (br != nullptr) InsertSiblingAfter(element, br);
  }
}

void WrapNodeIn(HTMLNode_Info* node, HTMLNode_Info* wrapper) {
  wrapper->parent = node->parent;
  wrapper->prevSibling = node->prevSibling;
  wrapper->nextSibling = node->nextSibling;
  if (node->prevSibling != nullptr) {
    node->prevSibling->nextSibling = wrapper;
  } else if (node->parent != nullptr) {
    node->parent->firstChild = wrapper;
  }
  if (node->nextSibling != nullptr) {
    node->nextSibling->prevSibling = wrapper;
  } else if (node->parent != nullptr) {
    node->parent->lastChild = wrapper;
  }
  node->parent = wrapper;
  node->prevSibling = node->nextSibling = nullptr;
  wrapper->firstChild = wrapper->lastChild = node;
}

void AppendClassName(HTMLNode_Info* node, const char* className) {
  HTMLAttr_Info* cls = FindNodeAttributeByName(node, "class");
  if (cls == nullptr || cls->value == nullptr) {
    if (cls != nullptr) RemoveNodeAttribute(node, cls);
    AddNodeAttribute(node, "class", className);
    return;
  }
  std::string joined = std::string(cls->value) + " " + className;
  char* value = DuplicateParserString(joined.c_str());
  if (value == nullptr) return;
  SetAttributeValueText(cls, value);
}

// ---- Block content -----------------------------------------------------------------------------------

void ParseBlockContent(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t) {
  if (HasModel(element, ModelEmpty)) return;
  if (IsTag(element, TagForm) && HasAncestorWithTag(element, TagForm)) {
    ReportWarning(lexer, element, element, kWarnShouldntBeNested);
  }
  ObjectFrame frame;
  frame.Start(lexer, element);
  const bool mixed = HasModel(element, ModelMixed);
  if (!mixed) ScheduleInlineReopen(lexer, nullptr);
  int32_t mode = kReadIgnoreWhitespace;
  bool reopenArmed = true;
  const bool cell = IsTag(element, TagTd) || IsTag(element, TagTh);
  for (;;) {
    HTMLNode_Info* node = ReadNextToken(lexer, mode);
    if (node == nullptr) {
      if (!EndIsOptional(element)) ReportWarning(lexer, element, nullptr, kWarnMissingEndTag);
      frame.End(lexer);
      CloseElement(lexer, element, kReadIgnoreWhitespace);
      return;
    }
    if (IsEnd(node) && node->tagDef != nullptr &&
        (node->tagDef == element->tagDef || node->tagDef == element->formerTag)) {
      Drop(node);
      frame.End(lexer);
      element->closedByEndTag = 1;
      CloseElement(lexer, element, kReadIgnoreWhitespace);
      return;
    }
    if (IsTag(node, TagHtml) || IsTag(node, TagHead) || IsTag(node, TagBody)) {
      if (IsStartOrEmpty(node)) ReportWarning(lexer, element, node, kWarnDiscardingUnexpected);
      Drop(node);
      continue;
    }
    if (IsEnd(node)) {
      if (node->tagDef == nullptr) {
        DropWith(lexer, element, node, kWarnDiscardingUnexpected);
        continue;
      }
      if (node->tagDef == TagBr) {
        node->nodeType = kHTMLStartTag;
      } else if (node->tagDef == TagP) {
        RetagNode(lexer, node, TagBr);
        AppendChild(element, node);
        node = CreateImpliedElement(lexer, "br");
        if (node == nullptr) return;
      } else if (EndsAncestor(element, node)) {
        if (!EndIsOptional(element)) ReportWarning(lexer, element, node, kWarnMissingEndTagBefore);
        PushBack(lexer, node);
        frame.End(lexer);
        CloseElement(lexer, element, kReadIgnoreWhitespace);
        return;
      } else if (lexer->movedOutOfTable && HasModel(node, ModelTable)) {
        PushBack(lexer, node);
        CloseElement(lexer, element, kReadIgnoreWhitespace);
        return;
      }
    }
    if (IsText(node)) {
      const bool white = IsWhiteNode(lexer, node);
      if (ParserOptions.encloseBlockText == 0 || white) {
        if (reopenArmed) {
          reopenArmed = false;
          if (!mixed && ScheduleInlineReopen(lexer, node) > 0) continue;
        }
        AppendChild(element, node);
        mode = kReadMixedContent;
        lexer->versions &= ~kVersionHTML40Strict;
        continue;
      }
      PushBack(lexer, node);
      HTMLNode_Info* p = CreateImpliedElement(lexer, "p");
      if (p == nullptr) return;
      AppendChild(element, p);
      ParseElementContent(lexer, p, kReadMixedContent);
      continue;
    }
    if (AppendMiscNode(element, node)) continue;
    if (IsTag(node, TagParam)) {
      if (HasModel(element, ModelParamContainer) && IsStartOrEmpty(node)) {
        AppendChild(element, node);
      } else {
        DropWith(lexer, element, node, kWarnDiscardingUnexpected);
      }
      continue;
    }
    if (IsTag(node, TagArea)) {
      if (IsTag(element, TagMap) && IsStartOrEmpty(node)) {
        AppendChild(element, node);
      } else {
        DropWith(lexer, element, node, kWarnDiscardingUnexpected);
      }
      continue;
    }
    if (node->tagDef == nullptr || !IsTagged(node)) {
      DropWith(lexer, element, node, kWarnDiscardingUnexpected);
      continue;
    }
    if (!HasModel(node, ModelInline)) {
      if (!IsStartOrEmpty(node)) {
        DropWith(lexer, element, node, kWarnDiscardingUnexpected);
        continue;
      }
      if (cell) {
        if (HasModel(node, ModelHead) && !HasModel(node, ModelBlock)) {
          MoveElementToHead(lexer, element, node);
          continue;
        }
        if (HasModel(node, ModelList | ModelDefList)) {
          PushBack(lexer, node);
          bool exclude = false;
          node = ImpliedFor(lexer, node, &exclude);
          if (node == nullptr) return;
          lexer->excludeBlocks = 1;
        }
        if (!HasModel(node, ModelBlock)) {
          PushBack(lexer, node);
          CloseElement(lexer, element, kReadIgnoreWhitespace);
          return;
        }
      } else if (HasModel(node, ModelBlock)) {
        if (lexer->excludeBlocks) {
          if (!EndIsOptional(element)) ReportWarning(lexer, element, node, kWarnMissingEndTagBefore);
          PushBack(lexer, node);
          frame.Restore(lexer);
          CloseElement(lexer, element, kReadIgnoreWhitespace);
          return;
        }
      } else {
        if (!EndIsOptional(element) && !element->implied) ReportWarning(lexer, element, node, kWarnMissingEndTagBefore);
        if (HasModel(node, ModelHead)) {
          MoveElementToHead(lexer, element, node);
          continue;
        }
        PushBack(lexer, node);
        const bool listItem = HasModel(node, ModelList);
        const bool defPart = HasModel(node, ModelDefList);
        const bool tablePart = HasModel(node, ModelTable | ModelRowGroup | ModelRow);
        if ((listItem && element->parent != nullptr && element->parent->tagDef != nullptr &&
             element->parent->tagDef->parseContent == ParseListElement) ||
            (defPart && IsTag(element->parent, TagDl)) || (!listItem && !defPart && !tablePart)) {
          frame.End(lexer);
          CloseElement(lexer, element, kReadIgnoreWhitespace);
          return;
        }
        node = ImpliedFor(lexer, node, nullptr);
        if (node == nullptr) return;
      }
    }
    if (IsStartOrEmpty(node)) {
      if (HasModel(node, ModelInline)) {
        if (reopenArmed && !node->implied) {
          reopenArmed = false;
          if (ScheduleInlineReopen(lexer, node) > 0) continue;
        }
        mode = kReadMixedContent;
      } else {
        reopenArmed = true;
        mode = kReadIgnoreWhitespace;
      }
      if (IsTag(node, TagBr)) TrimElementSpaces(lexer, element);
      AppendChild(element, node);
      if (node->implied) ReportWarning(lexer, element, node, kWarnInsertingTag);
      ParseElementContent(lexer, node, kReadIgnoreWhitespace);
      continue;
    }
    if (IsEnd(node)) PopInlineElement(lexer, node);
    DropWith(lexer, element, node, kWarnDiscardingUnexpected);
  }
}

// ---- Inline content --------------------------------------------------------------------------------

void ParseInlineContent(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode) {
  if (HasModel(element, ModelEmpty)) return;
  if (IsTag(element, TagA) && element->attributes == nullptr) {
    ReportWarning(lexer, element->parent, element, kWarnDiscardingUnexpected);
    DiscardNode(element);
    return;
  }
  if (HasModel(element, ModelBlock) || IsTag(element, TagDt)) {
    ScheduleInlineReopen(lexer, nullptr);
  } else if (HasModel(element, ModelInline) && !IsTag(element, TagSpan)) {
    // Anchors are pushed too: a second anchor start must find the open one to end it.
    PushInlineElement(lexer, element);
  }
  if (IsTag(element, TagNobr)) lexer->layoutFlags |= 4;
  else if (IsTag(element, TagFont)) lexer->layoutFlags |= 8;
  if (mode != kReadPreformatted) mode = kReadMixedContent;
  const bool pre = mode == kReadPreformatted;
  // A split (heading, dt) goes on in a copy: the copy becomes the element the loop fills.
  for (;;) {
    HTMLNode_Info* node = ReadNextToken(lexer, mode);
    if (node == nullptr) {
      if (!EndIsOptional(element)) ReportWarning(lexer, element, nullptr, kWarnMissingEndTag);
      PruneEmptyElement(lexer, element);
      return;
    }
    if (IsOwnEndTag(element, node)) {
      // An anchor's own end takes it off the inline stack too: a closed link is never re-opened in
      // the blocks that follow.
      if (HasModel(element, ModelInline)) PopInlineElement(lexer, node);
      Drop(node);
      if (!pre) TrimElementSpaces(lexer, element);
      element->closedByEndTag = 1;
      TrimElementSpaces(lexer, element);
      PruneEmptyElement(lexer, element);
      return;
    }
    if (IsStart(node) && node->tagDef == element->tagDef && IsInlineTagPushed(lexer, node) && !node->implied &&
        !element->implied && HasModel(node, ModelInline) && !IsTag(node, TagA) && !IsTag(node, TagFont) &&
        !IsTag(node, TagBig) && !IsTag(node, TagSmall) && !IsQuotation(node)) {
      if (element->firstChild != nullptr && node->attributes == nullptr) {
        ReportWarning(lexer, element, node, kWarnCoerceToEndTag);
        node->nodeType = kHTMLEndTag;
        PushBack(lexer, node);
        continue;
      }
      ReportWarning(lexer, element, node, kWarnNestedEmphasis);
    }
    if (IsText(node)) {
      if (node->textEnd <= node->textStart) {
        Drop(node);
        continue;
      }
      if (IsWhiteNode(lexer, node) && element->lastChild != nullptr && IsTag(element->lastChild, TagBr) &&
          lexer->lastWasWhite) {
        Drop(node);
        continue;
      }
      AppendChild(element, node);
      continue;
    }
    if (AppendMiscNode(element, node)) continue;
    if (IsTag(node, TagHtml)) {
      if (IsStartOrEmpty(node)) {
        DropWith(lexer, element, node, kWarnDiscardingUnexpected);
        continue;
      }
      PushBack(lexer, node);
      CloseElement(lexer, element, mode);
      return;
    }
    if (IsTag(node, TagP) && IsStart(node) &&
        (pre || IsTag(element, TagDt) || HasAncestorWithTag(element, TagDt))) {
      ChangeTag(node, TagBr);
      TrimElementSpaces(lexer, element);
      AppendChild(element, node);
      continue;
    }
    if (node->tagDef == nullptr || IsTag(node, TagParam) || !IsTagged(node)) {
      DropWith(lexer, element, node, kWarnDiscardingUnexpected);
      continue;
    }
    if (IsEnd(node)) {
      if (node->tagDef == TagBr) {
        node->nodeType = kHTMLStartTag;
      } else if (node->tagDef == TagP && !HasAncestorWithTag(element, TagP)) {
        RetagNode(lexer, node, TagBr);
        TrimElementSpaces(lexer, element);
        AppendChild(element, node);
        node = CreateImpliedElement(lexer, "br");
        if (node == nullptr) return;
      } else if (HasModel(node, ModelInline) && !IsTag(node, TagA) && !HasModel(node, ModelObject) &&
                 HasModel(element, ModelInline)) {
        PopInlineElement(lexer, element);
        if (!IsTag(element, TagA)) {
          DropWith(lexer, element, node, kWarnReplacingUnexpected);
          CloseElement(lexer, element, mode);
          return;
        }
        DropWith(lexer, element, node, kWarnDiscardingUnexpected);
        continue;
      } else if (lexer->movedOutOfTable && HasModel(node, ModelTable | ModelRowGroup | ModelRow)) {
        PushBack(lexer, node);
        CloseElement(lexer, element, kReadIgnoreWhitespace);
        return;
      }
    }
    if (HasModel(node, ModelHeading) && HasModel(element, ModelHeading)) {
      if (node->tagDef == element->tagDef) {
        DropWith(lexer, element, node, kWarnReplacingUnexpected);
      } else {
        ReportWarning(lexer, element, node, kWarnMissingEndTagBefore);
        PushBack(lexer, node);
      }
      CloseElement(lexer, element, mode);
      return;
    }
    if (IsTag(node, TagA) && !node->implied && IsInlineTagPushed(lexer, node)) {
      if (node->attributes != nullptr) {
        PushBack(lexer, node);
        ReportWarning(lexer, element, node, kWarnMissingEndTagBefore);
        PopInlineElement(lexer, element);
        CloseElement(lexer, element, mode);
        return;
      }
      node->nodeType = kHTMLEndTag;
      ReportWarning(lexer, element, node, kWarnCoerceToEndTag);
      PopInlineElement(lexer, node);
      PushBack(lexer, node);
      continue;
    }
    if (HasModel(element, ModelHeading) &&
        (IsTag(node, TagCenter) || IsTag(node, TagDiv) || IsTag(node, TagHr))) {
      if (!IsStartOrEmpty(node)) {
        DropWith(lexer, element, node, kWarnDiscardingUnexpected);
        continue;
      }
      ReportWarning(lexer, element, node, kWarnNotAllowedIn);
      if (IsTag(node, TagHr)) {
        if (element->firstChild == nullptr) {
          InsertSiblingBefore(element, node);
          continue;
        }
        InsertSiblingAfter(element, node);
        HTMLNode_Info* copy = SpendCopyBudget(lexer, 256) ? CloneInlineNode(lexer, element) : nullptr;
        if (!pre) TrimElementSpaces(lexer, element);
        if (copy == nullptr) continue;  // past the copy budget the rest stays in the heading
        copy->closedByEndTag = 0;
        InsertSiblingAfter(node, copy);
        element = copy;
        continue;
      }
      // Each wrap or split puts the heading one level deeper; past the depth cap the block only
      // follows the heading, which keeps the rest.
      const bool deep = DepthAtLeast(element, kMaxParseDepth);
      if (element->firstChild == nullptr && !deep) {
        WrapNodeIn(element, node);
        continue;
      }
      InsertSiblingAfter(element, node);
      if (deep) continue;
      if (!pre) TrimElementSpaces(lexer, element);
      HTMLNode_Info* copy = SpendCopyBudget(lexer, 256) ? CloneInlineNode(lexer, element) : nullptr;
      if (copy == nullptr) continue;
      copy->closedByEndTag = 0;
      AppendChild(node, copy);
      element = copy;
      continue;
    }
    if (IsTag(node, TagHr) && IsTag(element, TagDt)) {
      if (!IsStartOrEmpty(node)) {
        DropWith(lexer, element, node, kWarnDiscardingUnexpected);
        continue;
      }
      ReportWarning(lexer, element, node, kWarnNotAllowedIn);
      HTMLNode_Info* dd = CreateImpliedElement(lexer, "dd");
      if (dd == nullptr) {
        Drop(node);
        return;
      }
      AppendChild(dd, node);
      if (element->firstChild == nullptr) {
        InsertSiblingBefore(element, dd);
        continue;
      }
      InsertSiblingAfter(element, dd);
      HTMLNode_Info* copy = SpendCopyBudget(lexer, 256) ? CloneInlineNode(lexer, element) : nullptr;
      if (copy == nullptr) continue;
      copy->closedByEndTag = 0;
      InsertSiblingAfter(dd, copy);
      element = copy;
      continue;
    }
    if (IsEnd(node) && EndsAncestor(element, node)) {
      if (!EndIsOptional(element) && !element->implied) ReportWarning(lexer, element, node, kWarnMissingEndTagBefore);
      if (IsTag(element, TagA)) PopInlineElement(lexer, element);
      PushBack(lexer, node);
      CloseElement(lexer, element, mode);
      return;
    }
    if (!HasModel(node, ModelInline)) {
      if (!IsStart(node)) {
        DropWith(lexer, element, node, kWarnDiscardingUnexpected);
        continue;
      }
      if (!EndIsOptional(element)) ReportWarning(lexer, element, node, kWarnMissingEndTagBefore);
      if (HasModel(node, ModelHead) && !HasModel(node, ModelBlock)) {
        MoveElementToHead(lexer, element, node);
        continue;
      }
      if (IsTag(element, TagA)) {
        if (HasModel(node, ModelHeading)) {
          if (element->firstChild == nullptr) {
            PushBack(lexer, node);
            DiscardNode(element);
            return;
          }
        } else {
          PopInlineElement(lexer, element);
        }
      }
      PushBack(lexer, node);
      CloseElement(lexer, element, mode);
      return;
    }
    if (IsStartOrEmpty(node)) {
      if (node->implied) ReportWarning(lexer, element, node, kWarnInsertingTag);
      if (IsTag(node, TagBr)) TrimElementSpaces(lexer, element);
      AppendChild(element, node);
      ParseElementContent(lexer, node, mode);
      continue;
    }
    if (IsEnd(node)) PopInlineElement(lexer, node);
    DropWith(lexer, element, node, kWarnDiscardingUnexpected);
  }
}

// The node walker: turns the parser's tree into records in the pending list. Each node has an open
// step, the walk of its children and, for start tags, a close step; the element families' steps live
// in their own files (htmlimport/walk.h).
//
// The walk is a loop over an explicit stack of open elements, not a recursion per tree level: a page
// of a hundred thousand nested elements costs heap, never the host's call stack.
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "builders/links.h"
#include "htmlimport/computedstyle.h"
#include "htmlimport/internal.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "platform/nocase.h"
#include "platform/settings.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/hostapi.h"
#include "store/rtchunk.h"
#include "store/signatures.h"

// A style element holds CSS when its attribute written last is type="text/css".
bool IsCSSStyle(const HTMLNode_Info* node) {
  const HTMLAttr_Info* first = node->attributes;
  return first != nullptr && plat::TextEqualNoCase(first->name, "type") &&
         plat::TextEqualNoCase(first->value, "text/css");
}

namespace {

constexpr const char* kPassthruClass = "NotesPassthruHTML";

void Trace(const char* format, int32_t value) {
  if (EngineTraceLevel > 2) ServerLog(format, kRTOk, value);
}

void TraceLine(const char* line) {
  if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, line);
}

void TraceName(const char* format, const char* name) {
  if (EngineTraceLevel > 2) ServerLog(format, kRTOk, name);
}

bool Named(const HTMLNode_Info* node, std::string_view name) { return ElementNameIs(node, name); }

// "h" and one digit 1 to 6.
bool IsHeading(const char* name) {
  return (name[0] == 'h' || name[0] == 'H') && name[1] >= '1' && name[1] <= '6' && name[2] == '\0';
}

// Pass-through HTML is what an author asks to stay markup. In a received message the sender chose the
// class, and the "text" it marks would reach every reader's page as script: there it is a plain span.
bool HasPassthruClass(const HTMLImport_Info* import, const HTMLNode_Info* node) {
  if (import->ReceivedMail != 0) return false;
  const HTMLAttr_Info* attr = FindAttribute(node, "class");
  return attr != nullptr && attr->value != nullptr && std::strcmp(attr->value, kPassthruClass) == 0;
}

// The 8-byte begin or end of pass-through HTML, through the appender (which diverts it to the list).
void WritePassthruRecord(AlterContext_Info* walk, HTMLImport_Info* import, CDRecordSignature signature) {
  uint8_t record[8] = {};
  record[0] = static_cast<uint8_t>(signature & 0xFF);
  record[1] = static_cast<uint8_t>(signature >> 8);
  record[2] = 8;
  import->LastStatus = AppendCDRecord(record, signature, sizeof record, &walk->writer);
}

void OpenSpan(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (import->InPassthru != 0 || !HasPassthruClass(import, node)) return;
  import->InPassthru = 1;
  WritePassthruRecord(walk, import, kSigHTMLBegin);
}

void CloseSpan(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (import->InPassthru == 0 || !HasPassthruClass(import, node)) return;
  import->InPassthru = 0;
  for (const HTMLNode_Info* up = node->parent; up != nullptr; up = up->parent) {
    if (up->nodeType == kHTMLStartTag && Named(up, "span") && HasPassthruClass(import, up)) {
      import->InPassthru = 1;
      return;
    }
  }
  WritePassthruRecord(walk, import, kSigHTMLEnd);
}

bool IsImageElement(const HTMLNode_Info* node) {
  return Named(node, "img") || (TagVImagedata != nullptr && node->tagDef == TagVImagedata);
}

WalkStep OpenElement(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth,
                     WalkFrame& frame) {
  const char* name = node->elementName;
  TraceName("StartTag in with %s", name);
  import->InStyleSheet = 0;
  WalkStep step = WalkStep::Continue;
  if (Named(node, "br")) {
    step = OpenBreak(walk, import, node, depth);
  } else if (Named(node, "font")) {
    step = OpenFont(walk, import, node, depth);
  } else if (Named(node, "style")) {
    if (IsCSSStyle(node)) import->InStyleSheet = 1;
  } else if (Named(node, "a")) {
    if (import->HotspotOpen == 0 ||
        (FindAttribute(node, "name") != nullptr && FindAttribute(node, "href") == nullptr)) {
      import->LastStatus = ImportAnchor(walk, import, node);
    }
  } else if (Named(node, "link")) {
  } else if (Named(node, "head")) {
    import->InHead = 1;
  } else if (Named(node, "body")) {
    step = OpenBody(walk, import, node, depth);
  } else if (Named(node, "script")) {
    import->SkipChildren = 1;
  } else if (import->ReceivedMail != 0 && (Named(node, "iframe") || Named(node, "noembed") || Named(node, "noframes"))) {
    // What a received message holds there is text a browser reads and never shows (the page leaves
    // these elements out with it).
    import->SkipChildren = 1;
  } else if (Named(node, "div") || Named(node, "p") || Named(node, "blockquote") || Named(node, "center")) {
    step = OpenBlock(walk, import, node, depth, frame);
  } else if (Named(node, "span")) {
    OpenSpan(walk, import, node);
  } else if (IsHeading(name)) {
    step = OpenHeading(walk, import, node, depth, frame);
  } else if (IsImageElement(node)) {
    if (import->SkipNextImage != 0) {
      import->SkipNextImage = 0;
    } else {
      import->LastStatus = ImportImage(walk, import, node);
    }
  } else if (Named(node, "hr")) {
    step = OpenRule(walk, import, node, depth);
  } else if (Named(node, "table")) {
    step = OpenTable(walk, import, node, depth);
  } else if (Named(node, "tr")) {
    step = OpenTableRow(walk, import, node, depth);
  } else if (Named(node, "td") || Named(node, "th")) {
    step = OpenTableCell(walk, import, node, depth);
  } else if (Named(node, "caption")) {
    step = OpenTableCaption(walk, import, node, depth);
  } else if (Named(node, "ul") || Named(node, "ol")) {
    step = OpenList(walk, import, node, depth, frame);
  } else if (Named(node, "li")) {
    step = OpenListItem(walk, import, node, depth);
  } else if (Named(node, "pre")) {
    step = OpenPre(walk, import, node, depth);
  } else if (Named(node, "dl") || Named(node, "dt") || Named(node, "dd")) {
    // A definition list, its terms and descriptions are blocks as a browser draws them: each on lines
    // of its own, a description standing in (paragraphs and blocks).
    step = OpenBlock(walk, import, node, depth, frame);
  }
  // The target of an in-page link by its id: inside the element's own paragraph where it starts one;
  // the parts of tables and lists, which hold no text of their own, are not.
  if (step == WalkStep::Continue && import->SkipChildren == 0 && FindAttribute(node, "id") != nullptr &&
      !(Named(node, "table") || Named(node, "tr") || Named(node, "td") || Named(node, "th") ||
        Named(node, "caption") || Named(node, "ul") || Named(node, "ol") || Named(node, "dl") ||
        Named(node, "html") || Named(node, "head") || Named(node, "body") || Named(node, "tbody") ||
        Named(node, "thead") || Named(node, "tfoot"))) {
    const RTStatus st = ImportIdTarget(walk, import, node);
    if (st != kRTOk) import->LastStatus = st;
  }
  if (step == WalkStep::Continue) TraceName("StartTag done with %s", name);
  return step;
}

WalkStep CloseElement(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, WalkFrame& frame) {
  if (Named(node, "a")) {
    if (import->HotspotOpen != 0) {
      import->LastStatus = EmitHotspotEnd(walk, 0xAE, 0);
      import->HotspotOpen = 0;
    }
    import->LinkLookKept = 0;
    import->FontColorText[0] = '\0';
    import->LinkTextTaken = 0;
  } else if (Named(node, "font")) {
    CloseFont(walk, import, node);
  } else if (Named(node, "head")) {
    import->InHead = 0;
  } else if (Named(node, "table")) {
    CloseTable(walk, import, node);
  } else if (Named(node, "ul") || Named(node, "ol")) {
    CloseList(walk, import, node, frame);
  } else if (Named(node, "div")) {
    CloseDiv(walk, import, node);
    if (frame.LayerEnd != nullptr) import->InsertionPoint = frame.LayerResumeAtEnd ? nullptr : frame.LayerEnd;
  } else if (IsHeading(node->elementName)) {
    CloseHeading(walk, import, node, frame);
  } else if (Named(node, "blockquote")) {
    return CloseBlockquote(walk, import, node, frame);
  } else if (Named(node, "p")) {
    CloseParagraph(walk, import, node);
  } else if (Named(node, "pre")) {
    ClosePre(walk, import, node);
  } else if (Named(node, "dl") || Named(node, "dt") || Named(node, "dd")) {
    CloseDiv(walk, import, node);
  } else if (Named(node, "span")) {
    CloseSpan(walk, import, node);
  } else if (Named(node, "center")) {
    // A block ends its line: what follows starts one of its own.
    CloseDiv(walk, import, node);
  }
  return WalkStep::Continue;
}

// An element styled "display: none". The document's frame (html, head, body) and the parts of a
// table, whose grid the table steps read ahead, are always walked.
bool HiddenFromReader(HTMLImport_Info* import, HTMLNode_Info* node) {
  static constexpr std::string_view kAlwaysWalked[] = {"html",  "head",  "body",  "style", "title",
                                                       "tr",    "td",    "th",    "tbody", "thead",
                                                       "tfoot", "col",   "colgroup"};
  // Most pages hide nothing: an element that nothing can give a display is not matched for one.
  const HTMLAttr_Info* style = FindAttribute(node, "style");
  if (node->styleList == nullptr && !StyleTextMayDeclareDisplay(style != nullptr ? style->value : nullptr) &&
      !CSSRulesMayDeclareDisplay(import->RuleListA) && !CSSRulesMayDeclareDisplay(import->RuleListB))
    return false;
  for (const std::string_view name : kAlwaysWalked)
    if (Named(node, name)) return false;
  char* value = ImportStyleValue(import, node, CSSProperty::Display);
  if (value == nullptr) return false;
  std::string_view word(value);
  while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
  const bool none = word.size() >= 4 && plat::EqualNoCase(word.substr(0, 4), "none") &&
                    (word.size() == 4 || word[4] == ' ' || word[4] == '!' || word[4] == ';');
  FreeParserMemory(value);
  return none;
}

WalkStep OpenNode(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth,
                  WalkFrame& frame) {
  switch (node->nodeType) {
    case kHTMLComment:
    case kHTMLProcInstr:
      import->SkipChildren = 1;
      return WalkStep::Continue;
    case kHTMLText:
      TraceLine("TextNode in");
      if (node->textEnd != 0 && (import->InHead == 0 || import->InStyleSheet != 0)) {
        if (import->InStyleSheet != 0) {
          const std::string_view css = import->Lexer != nullptr ? NodeText(import->Lexer, node) : std::string_view();
          if (!css.empty()) ParseStyleSheet(import, css.data(), css.size());
        } else if (import->LinkTextTaken == 0) {
          import->LastStatus = EmitHTMLTextNode(walk, import, node);
          if (node->textEnd > node->textStart) import->InsertionPoint = import->LastAppended;
        }
      }
      TraceLine("TextNode out");
      return WalkStep::Continue;
    case kHTMLStartTag:
    case kHTMLEmptyTag:
      if (node->elementName == nullptr) return WalkStep::SkipNode;
      // What a browser does not show the reader does not see: a preheader hidden inline or by a rule.
      if (HiddenFromReader(import, node)) return WalkStep::SkipNode;
      return OpenElement(walk, import, node, depth, frame);
    default:
      return WalkStep::Continue;
  }
}

// One open element whose children are being walked.
struct OpenLevel {
  HTMLNode_Info* node;
  WalkFrame frame;
};

// The node after this one and its children in document order, up to the end of root's tree.
HTMLNode_Info* NodeAfter(HTMLNode_Info* node, const HTMLNode_Info* root) {
  while (node != root && node->nextSibling == nullptr) node = node->parent;
  return node == root ? nullptr : node->nextSibling;
}

}  // namespace

namespace {

// Takes out of the tree each element that drop answers true for, the page's rules read here in the
// walk's order (a rule counts from its style element on) and then forgotten: what the import did with
// the page's style sheets it still does.
void DropElements(HTMLImport_Info* import, bool (*drop)(HTMLImport_Info*, HTMLNode_Info*)) {
  if (import == nullptr || import->Root == nullptr || import->Lexer == nullptr) return;
  CSSRule_Info* keptA = import->RuleListA;
  CSSRule_Info* keptB = import->RuleListB;
  import->RuleListA = import->RuleListB = nullptr;
  HTMLNode_Info* root = import->Root;
  for (HTMLNode_Info* node = root->firstChild; node != nullptr;) {
    const bool element =
        (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag) && node->elementName != nullptr;
    if (element && Named(node, "style")) {
      if (IsCSSStyle(node)) {
        for (const HTMLNode_Info* text = node->firstChild; text != nullptr; text = text->nextSibling) {
          if (text->nodeType != kHTMLText) continue;
          const std::string_view css = NodeText(import->Lexer, text);
          if (!css.empty()) ParseStyleSheet(import, css.data(), css.size());
        }
      }
      node = NodeAfter(node, root);
      continue;
    }
    if (element && drop(import, node)) {
      HTMLNode_Info* next = NodeAfter(node, root);
      DiscardNode(node);
      node = next;
      continue;
    }
    const bool opaque = node->nodeType == kHTMLComment || node->nodeType == kHTMLProcInstr;
    node = node->firstChild != nullptr && !opaque ? node->firstChild : NodeAfter(node, root);
  }
  FreeCSSRuleList(&import->RuleListA);
  FreeCSSRuleList(&import->RuleListB);
  import->RuleListA = keptA;
  import->RuleListB = keptB;
  // What the sheets read here gave is not the page's cascade.
  ForgetComputedStyles(import);
}

}  // namespace

void DropHiddenElements(HTMLImport_Info* import) { DropElements(import, HiddenFromReader); }

void DropUndrawnEmptyDivs(HTMLImport_Info* import) {
  if (import == nullptr || import->Root == nullptr) return;
  // Most pages hold no empty div of a class: their sheets are not read twice.
  bool any = false;
  for (HTMLNode_Info* node = import->Root->firstChild; node != nullptr && !any;) {
    const bool element = node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag;
    any = element && node->elementName != nullptr && node->firstChild == nullptr && Named(node, "div") &&
          FindAttribute(node, "class") != nullptr;
    const bool opaque = node->nodeType == kHTMLComment || node->nodeType == kHTMLProcInstr;
    node = node->firstChild != nullptr && !opaque ? node->firstChild : NodeAfter(node, import->Root);
  }
  if (any) DropElements(import, UndrawnEmptyClassDiv);
}

RTStatus WalkHTMLNodes(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth) {
  if (walk == nullptr || import == nullptr) return kRTOk;
  if (depth == 1 && walk->chunk != nullptr && walk->chunk->State != nullptr &&
      walk->chunk->State->StyleSheetText != nullptr && walk->chunk->State->StyleSheetLength != 0) {
    ParseStyleSheet(import, walk->chunk->State->StyleSheetText, walk->chunk->State->StyleSheetLength);
  }
  EngineTraceLevel = static_cast<int>(plat::SettingNumber("QuorEditDebug"));

  std::vector<OpenLevel> open;
  HTMLNode_Info* current = node;
  int32_t level = depth;
  // Each step leaves its own status in LastStatus, so a later success would hide an earlier failure
  // (a text node lost for want of memory): the first failure is what the walk leaves there.
  RTStatus failure = kRTOk;
  auto keepFailure = [&] {
    if (failure == kRTOk && import->LastStatus != kRTOk) failure = import->LastStatus;
  };
  for (;;) {
    if (current == nullptr) {
      // The chain at this level is done: the parent's close step, then the parent's next sibling.
      if (open.empty()) break;
      OpenLevel done = open.back();
      open.pop_back();
      --level;
      Trace("Unrecursing from level=%d", level + 1);
      WalkStep closed = WalkStep::Continue;
      if (done.node->nodeType == kHTMLStartTag && done.node->elementName != nullptr) {
        TraceName("POSTPROCESS StartTag in with %s", done.node->elementName);
        closed = CloseElement(walk, import, done.node, done.frame);
        keepFailure();
        TraceName("POSTPROCESS StartTag done with %s", done.node->elementName);
      }
      current = closed == WalkStep::EndChain ? nullptr : done.node->nextSibling;
      continue;
    }
    import->SkipChildren = 0;
    WalkFrame frame = {};
    const WalkStep opened = OpenNode(walk, import, current, level, frame);
    keepFailure();
    if (opened == WalkStep::EndChain) {
      current = nullptr;
      continue;
    }
    if (opened == WalkStep::SkipNode) {
      current = current->nextSibling;
      continue;
    }
    if (current->firstChild != nullptr && import->SkipChildren == 0) {
      Trace("Recursing to level=%d", level + 1);
      try {
        open.push_back(OpenLevel{current, frame});
      } catch (const std::bad_alloc&) {
        import->LastStatus = kRTNoMemory;
        break;
      }
      ++level;
      current = current->firstChild;
      continue;
    }
    WalkStep closed = WalkStep::Continue;
    if (current->nodeType == kHTMLStartTag && current->elementName != nullptr) {
      TraceName("POSTPROCESS StartTag in with %s", current->elementName);
      closed = CloseElement(walk, import, current, frame);
      keepFailure();
      TraceName("POSTPROCESS StartTag done with %s", current->elementName);
    }
    current = closed == WalkStep::EndChain ? nullptr : current->nextSibling;
  }
  if (failure != kRTOk) import->LastStatus = failure;
  return kRTOk;
}

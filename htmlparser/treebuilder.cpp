// The document tree: the root with its doctype and html element, head and body (or framesets with
// their noframes content) inferred where the input leaves them out; the generic XML tree; and the
// link check the drivers run before they trust a tree.
#include <cstring>

#include "htmlparser/htmlparser.h"
#include "htmlparser/parsehelp.h"

using namespace parsehelp;

namespace {

// Content after the body's end tag: 0 none, 1 the end tag was seen, 2 reported.
int32_t gContentAfterBody = 0;

// Starts with the element itself, so an html element is its own answer. Null when the chain ends
// without one, or when given null.
HTMLNode_Info* HtmlAncestor(HTMLNode_Info* element) {
  HTMLNode_Info* up = element;
  while (up != nullptr && up->tagDef != TagHtml) up = up->parent;
  return up;
}

// Appends the new element as the parent's last child, so calls have to come in document order. It
// reads no content; a caller that wants some calls ParseElementContent afterwards. Null when the
// element could not be created.
HTMLNode_Info* ImpliedChild(HTMLLexer_Info* lexer, HTMLNode_Info* parent, const char* name) {
  HTMLNode_Info* node = CreateImpliedElement(lexer, name);
  if (node != nullptr) AppendChild(parent, node);
  return node;
}

}  // namespace

// Takes over a doctype met inside the head or body and puts it in front of the html element. The
// document mode stays as BuildHTMLTree set it, since a doctype after a tag no longer decides it.
void MoveDoctypeBeforeHtml(HTMLLexer_Info* lexer, HTMLNode_Info* element, HTMLNode_Info* doctype) {
  // Reported first, while the doctype surely still exists; the branch below may drop it.
  ReportWarning(lexer, element, doctype, kWarnDoctypeAfterTags);
  HTMLNode_Info* html = HtmlAncestor(element);
  // Without a parent there is no sibling list to insert into, so the doctype is dropped.
  if (html == nullptr || html->parent == nullptr) {
    Drop(doctype);
    return;
  }
  InsertSiblingBefore(html, doctype);
}

// Reads only up to the first start tag, empty tag or text; from there ParseHtmlElement and the
// parsers under it consume the input. Returns null only when the root cannot be created. Input
// without such a token gives a root with no html element.
HTMLNode_Info* BuildHTMLTree(HTMLLexer_Info* lexer) {
  ResetCopyBudget();
  HTMLNode_Info* root = CreateNode();
  if (root == nullptr) return nullptr;
  root->nodeType = kHTMLRoot;
  bool doctypeKept = false;
  // A browser takes the page's mode from a document type that comes before any tag or text (comments
  // may stand before it); without one the page is in quirks mode.
  bool leading = true;
  lexer->documentMode = kModeQuirks;
  HTMLNode_Info* html = nullptr;
  while (HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace)) {
    if (AppendMiscNode(root, node)) continue;
    if (node->nodeType == kHTMLDoctype) {
      if (!doctypeKept) {
        // A comment followed by a doctype still takes the mode from that doctype. After a stray
        // end tag the doctype is kept in the tree, but the mode stays quirks.
        if (leading) lexer->documentMode = DoctypeDocumentMode(NodeText(lexer, node));
        AppendChild(root, node);
        doctypeKept = true;
      } else {
        DropWith(lexer, root, node, kWarnDiscardingUnexpected);
      }
      leading = false;
      continue;
    }
    if (IsEnd(node)) {
      DropWith(lexer, root, node, kWarnDiscardingUnexpected);
      leading = false;
      continue;
    }
    if (IsStart(node) && IsTag(node, TagHtml)) {
      html = node;
    } else {
      // The token belongs inside the html element, so it goes back to the lexer and
      // ParseHtmlElement reads it again as its first one.
      PushBack(lexer, node);
      html = CreateImpliedElement(lexer, "html");
    }
    break;
  }
  // Either the input ended before an element was needed or the html element could not be created;
  // the root with its comments and doctype is still returned.
  if (html == nullptr) return root;
  AppendChild(root, html);
  ParseElementContent(lexer, html, kReadIgnoreWhitespace);
  return root;
}

// Works in two stages: it finds or infers the head, then reads until it knows whether the page has
// a body or a frameset. A body ends the search and takes the remaining input; with a frameset the
// loop runs on to the end of input, feeding later content to that frameset's noframes.
void ParseHtmlElement(HTMLLexer_Info* lexer, HTMLNode_Info* html, int32_t mode) {
  ParserOptions.inputXml = 0;
  // The state is shared by the body parsers and outlives a document, so it has to be cleared for
  // each html element.
  gContentAfterBody = 0;
  // Head.
  HTMLNode_Info* head = nullptr;
  for (;;) {
    HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace);
    if (node == nullptr) break;
    if (IsTag(node, TagHead)) {
      head = node;
      break;
    }
    if (IsTag(node, TagHtml) && IsEnd(node)) {
      DropWith(lexer, html, node, kWarnDiscardingUnexpected);
      continue;
    }
    if (AppendMiscNode(html, node)) continue;
    // The first token that is not for the head is put back. With the head inferred below,
    // ParseHeadElement reads it again and decides whether it belongs there: a lone title does, a p
    // is passed on to the loop for the body.
    PushBack(lexer, node);
    break;
  }
  if (head == nullptr) head = CreateImpliedElement(lexer, "head");
  if (head == nullptr) return;
  if (!IsStart(head)) {
    // A head end or empty tag stands for an empty head.
    head->nodeType = kHTMLStartTag;
  }
  // Linked in before its content is read, because routines called from there, such as
  // MoveDoctypeBeforeHtml, climb the parent links to reach html.
  AppendChild(html, head);
  ParseElementContent(lexer, head, mode);

  // Body or frameset.
  HTMLNode_Info* frameset = nullptr;
  HTMLNode_Info* noframes = nullptr;
  HTMLNode_Info* body = nullptr;
  // Sends content that stands beside a frameset to its noframes, creating that element on first
  // use. The caller must have put the token back already; node serves only for the warning that it
  // stood outside an existing noframes.
  auto reparseNoframes = [&](bool report, HTMLNode_Info* node) {
    if (noframes == nullptr) {
      noframes = ImpliedChild(lexer, frameset, "noframes");
      if (noframes == nullptr) return;
      if (report) ReportWarning(lexer, frameset, noframes, kWarnInsertingTag);
    } else if (node != nullptr) {
      ReportWarning(lexer, html, node, kWarnNotInsideNoframes);
    }
    ParseElementContent(lexer, noframes, mode);
  };
  for (;;) {
    HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace);
    if (node == nullptr) {
      // Input that ends after the head still yields a body, so a page without a frameset has both
      // parts.
      if (frameset == nullptr) ImpliedChild(lexer, html, "body");
      return;
    }
    if (IsTag(node, TagHtml)) {
      if (!IsStart(node) && frameset == nullptr) ReportWarning(lexer, html, node, kWarnDiscardingUnexpected);
      Drop(node);
      continue;
    }
    if (AppendMiscNode(html, node)) continue;
    if (IsTag(node, TagBody)) {
      if (!IsStart(node)) {
        DropWith(lexer, html, node, kWarnDiscardingUnexpected);
        continue;
      }
      if (frameset == nullptr) {
        body = node;
        break;
      }
      // A body next to a frameset cannot be the page's body. It is read again by
      // ParseNoFramesElement and ends up inside noframes.
      PushBack(lexer, node);
      reparseNoframes(true, nullptr);
      continue;
    }
    if (IsTag(node, TagFrameset)) {
      if (!IsStart(node)) {
        DropWith(lexer, html, node, kWarnDiscardingUnexpected);
        continue;
      }
      // A second frameset is reported but still appended to html and parsed. The variable keeps
      // pointing at the first one, which goes on receiving late frames and noframes content.
      if (frameset != nullptr) {
        ReportError(lexer, html, node, kErrorDuplicateFrameset);
      } else {
        frameset = node;
      }
      AppendChild(html, node);
      ParseElementContent(lexer, node, mode);
      // The frameset's parser may have met a noframes itself. Finding it here stops
      // reparseNoframes from adding another; with several, the last one is used.
      for (HTMLNode_Info* child = frameset->firstChild; child != nullptr; child = child->nextSibling) {
        if (child->tagDef == TagNoframes) noframes = child;
      }
      continue;
    }
    if (IsTag(node, TagNoframes)) {
      if (!IsStart(node)) {
        DropWith(lexer, html, node, kWarnDiscardingUnexpected);
        continue;
      }
      if (frameset != nullptr) {
        // When a noframes exists, the new tag is dropped and its content is added to the existing
        // element, so two in a row after a frameset become one.
        if (noframes != nullptr) {
          Drop(node);
        } else {
          AppendChild(frameset, node);
          noframes = node;
        }
        ParseElementContent(lexer, noframes, mode);
        continue;
      }
      // Without a frameset only the tag goes: its content is read into an inferred body, where
      // ParseBodyElement later discards the matching end tag.
      DropWith(lexer, html, node, kWarnDiscardingUnexpected);
      body = CreateImpliedElement(lexer, "body");
      break;
    }
    // A frame at this level joins the known frameset or goes: handing it to noframes would only
    // hand it back, for ever.
    if (IsTag(node, TagFrame)) {
      if (frameset != nullptr && IsStartOrEmpty(node)) {
        AppendChild(frameset, node);
      } else {
        DropWith(lexer, html, node, kWarnDiscardingUnexpected);
      }
      continue;
    }
    // Tested before a body is inferred, so a script or object found between head and body goes to
    // MoveElementToHead and does not open the body.
    if (IsStartOrEmpty(node) && HasModel(node, ModelHead)) {
      MoveElementToHead(lexer, html, node);
      continue;
    }
    // Anything else is content. It is put back first, so that whichever element is chosen below
    // reads it as its own.
    PushBack(lexer, node);
    if (frameset != nullptr) {
      reparseNoframes(false, noframes != nullptr ? node : nullptr);
      continue;
    }
    body = CreateImpliedElement(lexer, "body");
    break;
  }
  if (body == nullptr) return;
  AppendChild(html, body);
  ParseElementContent(lexer, body, mode);
}

// Reads until its end tag, text, or a tag without the head bit; the last two are put back for
// ParseHtmlElement. That lets a head without an end tag close by itself at the first p or body.
void ParseHeadElement(HTMLLexer_Info* lexer, HTMLNode_Info* head, int32_t) {
  int32_t titles = 0;
  int32_t bases = 0;
  while (HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace)) {
    if (IsOwnEndTag(head, node)) {
      Drop(node);
      head->closedByEndTag = 1;
      break;
    }
    if (IsText(node)) {
      PushBack(lexer, node);
      break;
    }
    if (AppendMiscNode(head, node)) continue;
    // Has to come before the test for a missing descriptor, which would otherwise discard the
    // doctype as an unknown tag.
    if (node->nodeType == kHTMLDoctype) {
      MoveDoctypeBeforeHtml(lexer, head, node);
      continue;
    }
    if (node->tagDef == nullptr) {
      DropWith(lexer, head, node, kWarnDiscardingUnexpected);
      continue;
    }
    if (!HasModel(node, ModelHead)) {
      PushBack(lexer, node);
      break;
    }
    if (IsStartOrEmpty(node)) {
      // The count rises only for title tags, as the second test is skipped for others. Extra
      // titles, like extra base elements, are reported but kept.
      if (node->tagDef == TagTitle && ++titles > 1) ReportWarning(lexer, head, node, kWarnTooMany);
      if (node->tagDef == TagBase && ++bases > 1) ReportWarning(lexer, head, node, kWarnTooMany);
      AppendChild(head, node);
      ParseElementContent(lexer, node, kReadIgnoreWhitespace);
      continue;
    }
    DropWith(lexer, head, node, kWarnDiscardingUnexpected);
  }
  // Checked when the head closes for whatever reason, also at the end of input, so an inferred
  // empty head gets a title too.
  if (titles == 0) {
    ReportWarning(lexer, head, nullptr, kWarnInsertingTitle);
    ImpliedChild(lexer, head, "title");
  }
}

// Reads to the end of input, past its own end tag, so text after that tag still lands in the body.
// Inside noframes it returns at the end tag or at a frame. The mode drops white space next to
// blocks and keeps it once text or an inline element has begun a line.
void ParseBodyElement(HTMLLexer_Info* lexer, HTMLNode_Info* body, int32_t) {
  int32_t mode = kReadIgnoreWhitespace;
  // True while the next inline content begins a new run, in which the open inline elements must be
  // reopened once. A block child arms it again.
  bool reopenArmed = true;
  const bool inNoframes = body->parent != nullptr && body->parent->tagDef == TagNoframes;
  for (;;) {
    HTMLNode_Info* node = ReadNextToken(lexer, mode);
    if (node == nullptr) {
      DropTrailingBlockEdge(body);
      return;
    }
    // Outside noframes this only notes that the end was seen. A repeated end tag sets the state
    // back to 1, so content after that one is reported again.
    if (IsOwnEndTag(body, node)) {
      body->closedByEndTag = 1;
      TrimElementSpaces(lexer, body);
      Drop(node);
      gContentAfterBody = 1;
      mode = kReadIgnoreWhitespace;
      if (inNoframes) return;
      continue;
    }
    if (IsTag(node, TagNoframes)) {
      if (IsStart(node)) {
        AppendChild(body, node);
        // Calls ParseBlockContent directly: the table's ParseNoFramesElement would infer another
        // body inside this one.
        ParseBlockContent(lexer, node, mode);
        continue;
      }
      if (IsEnd(node) && inNoframes) {
        TrimElementSpaces(lexer, body);
        // The end tag belongs to ParseNoFramesElement, which has to read it to close its element.
        PushBack(lexer, node);
        return;
      }
    }
    // Ends the body without using the token. ParseNoFramesElement stops at it as well, so the
    // frame reaches the code that can place it.
    if ((IsTag(node, TagFrame) || IsTag(node, TagFrameset)) && inNoframes) {
      TrimElementSpaces(lexer, body);
      PushBack(lexer, node);
      return;
    }
    if (IsTag(node, TagHtml)) {
      if (IsStartOrEmpty(node)) ReportWarning(lexer, body, node, kWarnDiscardingUnexpected);
      Drop(node);
      continue;
    }
    const bool white = IsWhiteNode(lexer, node);
    if (AppendMiscNode(body, node)) continue;
    // Comes after AppendMiscNode and spares white space, so a comment or a final line break behind
    // the end tag gives no warning. State 2 keeps the following nodes quiet.
    if (gContentAfterBody == 1 && !white) {
      gContentAfterBody = 2;
      ReportWarning(lexer, body, node, kWarnContentAfterBody);
    }
    if (IsText(node)) {
      if (white && mode == kReadIgnoreWhitespace) {
        Drop(node);
        continue;
      }
      // Loose text is put back and read again by an inferred p, which also takes the inline
      // content that follows it.
      if (ParserOptions.encloseText && !white) {
        PushBack(lexer, node);
        HTMLNode_Info* p = ImpliedChild(lexer, body, "p");
        if (p != nullptr) ParseElementContent(lexer, p, mode);
        mode = kReadMixedContent;
        continue;
      }
      // Text directly in the body rules out these two versions for the document; bits are only
      // ever cleared here, never set.
      lexer->versions &= ~(kVersionHTML20 | kVersionHTML40Strict);
      if (reopenArmed) {
        // Disarmed before the call, so that when elements are reopened and the loop goes round,
        // the same text does not ask again. A result above 0 means the node has been dealt with
        // and must not be appended here.
        reopenArmed = false;
        if (ScheduleInlineReopen(lexer, node) > 0) continue;
      }
      AppendChild(body, node);
      mode = kReadMixedContent;
      continue;
    }
    if (node->nodeType == kHTMLDoctype) {
      MoveDoctypeBeforeHtml(lexer, body, node);
      continue;
    }
    // Only the tag itself goes; what an unknown element contains is read on as content of the
    // body.
    if (node->tagDef == nullptr || node->tagDef == TagParam || !IsTagged(node)) {
      DropWith(lexer, body, node, kWarnDiscardingUnexpected);
      continue;
    }
    lexer->excludeBlocks = 0;
    // Elements that cannot stand in a body by themselves. Those with a block or inline bit skip
    // this part, so a script stays where it is while a meta or style is moved to the head.
    if (!HasModel(node, ModelBlock | ModelInline)) {
      if (!HasModel(node, ModelHead)) ReportWarning(lexer, body, node, kWarnNotAllowedIn);
      if (HasModel(node, ModelHtml)) {
        // A real body tag that arrives after the body was inferred hands over its attributes,
        // unless the body has some already. Clearing the node's pointer leaves the list with one
        // owner before the node is dropped.
        if (node->tagDef == TagBody && body->implied && body->attributes == nullptr) {
          body->attributes = node->attributes;
          node->attributes = nullptr;
        }
        Drop(node);
        continue;
      }
      if (HasModel(node, ModelHead)) {
        MoveElementToHead(lexer, body, node);
        continue;
      }
      const char* implied = nullptr;
      // Picks the container the stray element needs: li gives ul, dt or dd gives dl, tr or td
      // gives table. The element is put back and becomes the first thing the container's parser
      // reads. An option outside a select is dropped.
      if (HasModel(node, ModelList)) implied = "ul";
      else if (HasModel(node, ModelDefList)) implied = "dl";
      else if (HasModel(node, ModelTable | ModelRowGroup | ModelRow)) implied = "table";
      else if (HasModel(node, ModelField)) {
        Drop(node);
        continue;
      }
      if (implied == nullptr) {
        // A stray frame or the like: dropped, and the body reads on (ending it here would leave the
        // rest of the page unread).
        DropWith(lexer, body, node, kWarnDiscardingUnexpected);
        continue;
      }
      PushBack(lexer, node);
      node = CreateImpliedElement(lexer, implied);
      if (node == nullptr) return;
      // Only the inferred ul gets the class; 'u' is enough to tell it from "dl" and "table".
      if (implied[0] == 'u') AppendClassName(node, "noindent");
      lexer->excludeBlocks = 1;
    }
    if (IsEnd(node)) {
      if (node->tagDef == TagBr) {
        node->nodeType = kHTMLStartTag;
      } else if (node->tagDef == TagP) {
        // An end tag of a paragraph that is not open becomes two br elements: the tag itself,
        // appended here, and an implied one that goes on through the code below.
        RetagNode(lexer, node, TagBr);
        AppendChild(body, node);
        node = CreateImpliedElement(lexer, "br");
        if (node == nullptr) return;
      } else {
        // The inline end tag is also taken off the record of open inline elements, so that element
        // is not reopened in later text.
        if (HasModel(node, ModelInline)) PopInlineElement(lexer, node);
        DropWith(lexer, body, node, kWarnDiscardingUnexpected);
        continue;
      }
    }
    if (IsStartOrEmpty(node)) {
      if (HasModel(node, ModelInline) && !HasModel(node, ModelBlock)) {
        if (!HasModel(node, ModelMixed)) {
          // An img rules out only HTML 4.0 Strict as a direct child of the body; the other inline
          // elements rule out HTML 2.0 as well.
          lexer->versions &= node->tagDef == TagImg ? ~kVersionHTML40Strict : ~(kVersionHTML20 | kVersionHTML40Strict);
        }
        // Implied nodes, such as the br made above, do not use up the one chance to reopen.
        if (reopenArmed && !node->implied) {
          reopenArmed = false;
          if (ScheduleInlineReopen(lexer, node) > 0) continue;
        }
        mode = kReadMixedContent;
      } else {
        reopenArmed = true;
        mode = kReadIgnoreWhitespace;
      }
      if (node->implied) ReportWarning(lexer, body, node, kWarnInsertingTag);
      AppendChild(body, node);
      ParseElementContent(lexer, node, mode);
      continue;
    }
    DropWith(lexer, body, node, kWarnDiscardingUnexpected);
  }
}

// Keeps framesets, frames and noframes, sends head elements to the head and discards the rest with
// a warning, loose text included. Reaching the end of input without the end tag gives a warning.
void ParseFramesetElement(HTMLLexer_Info* lexer, HTMLNode_Info* frameset, int32_t) {
  lexer->accessFlags |= 16;
  while (HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace)) {
    if (IsOwnEndTag(frameset, node)) {
      Drop(node);
      frameset->closedByEndTag = 1;
      TrimElementSpaces(lexer, frameset);
      return;
    }
    if (AppendMiscNode(frameset, node)) continue;
    if (IsStartOrEmpty(node) && HasModel(node, ModelHead)) {
      MoveElementToHead(lexer, frameset, node);
      continue;
    }
    if (IsTag(node, TagBody)) {
      // The body tag is put back so that the inferred noframes can read it. Each body met here
      // gets a noframes of its own.
      PushBack(lexer, node);
      HTMLNode_Info* noframes = ImpliedChild(lexer, frameset, "noframes");
      if (noframes == nullptr) return;
      ReportWarning(lexer, frameset, noframes, kWarnInsertingTag);
      ParseElementContent(lexer, noframes, kReadIgnoreWhitespace);
      continue;
    }
    if (HasModel(node, ModelFrames) && IsStartOrEmpty(node)) {
      AppendChild(frameset, node);
      if (IsStart(node)) {
        lexer->excludeBlocks = 0;
        ParseElementContent(lexer, node, kReadMixedContent);
      }
      continue;
    }
    DropWith(lexer, frameset, node, kWarnDiscardingUnexpected);
  }
  ReportWarning(lexer, frameset, nullptr, kWarnMissingEndTag);
}

// Puts its content into body elements, given or inferred. ParseBodyElement sees from its parent
// that it is in noframes and returns early, so this loop takes over again at the end tag or at a
// frame.
void ParseNoFramesElement(HTMLLexer_Info* lexer, HTMLNode_Info* noframes, int32_t) {
  lexer->accessFlags |= 32;
  while (HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace)) {
    if (IsOwnEndTag(noframes, node)) {
      Drop(node);
      noframes->closedByEndTag = 1;
      TrimElementSpaces(lexer, noframes);
      return;
    }
    if (IsTag(node, TagFrame) || IsTag(node, TagFrameset)) {
      ReportWarning(lexer, noframes, node, kWarnMissingEndTagBefore);
      TrimElementSpaces(lexer, noframes);
      // Frames belong to the enclosing frameset, so an unclosed noframes ends here and leaves the
      // tag to its caller.
      PushBack(lexer, node);
      return;
    }
    if (IsTag(node, TagHtml)) {
      if (!IsEnd(node)) ReportWarning(lexer, noframes, node, kWarnDiscardingUnexpected);
      Drop(node);
      continue;
    }
    if (AppendMiscNode(noframes, node)) continue;
    if (IsTag(node, TagBody) && IsStart(node)) {
      // The body must be linked in before it is parsed, since ParseBodyElement looks at
      // body->parent to learn that it stands in noframes.
      AppendChild(noframes, node);
      ParseElementContent(lexer, node, kReadIgnoreWhitespace);
      continue;
    }
    if (IsText(node) || IsTagged(node)) {
      PushBack(lexer, node);
      HTMLNode_Info* body = ImpliedChild(lexer, noframes, "body");
      if (body == nullptr) return;
      if (ParserOptions.outputXml) ReportWarning(lexer, noframes, body, kWarnInsertingTag);
      ParseElementContent(lexer, body, kReadIgnoreWhitespace);
      continue;
    }
    DropWith(lexer, noframes, node, kWarnDiscardingUnexpected);
  }
  ReportWarning(lexer, noframes, nullptr, kWarnMissingEndTag);
}

// ---- XML ------------------------------------------------------------------------------------------

namespace {

// Counts the open calls of ParseXMLElementContent to bound the recursion; BuildXMLTree sets it
// back to 0 for each document.
int32_t gXmlDepth = 0;

}  // namespace

// An xml:space attribute settles the matter first: with another value than "preserve", or none,
// even a pre does not preserve. Otherwise four names count, then the names whose HTML parser is
// ParsePreformatted, such as listing.
bool PreservesXMLWhitespace(const HTMLNode_Info* element) {
  for (const HTMLAttr_Info* a = element->attributes; a != nullptr; a = a->next) {
    if (a->name != nullptr && std::strcmp(a->name, "xml:space") == 0) {
      return a->value != nullptr && std::strcmp(a->value, "preserve") == 0;
    }
  }
  if (NameIs(element, "pre") || NameIs(element, "script") || NameIs(element, "style") || NameIs(element, "xsl:text")) {
    return true;
  }
  return FindTagParser(element) == ParsePreformatted;
}

HTMLNode_Info* BuildXMLTree(HTMLLexer_Info* lexer) {
  ResetCopyBudget();
  gXmlDepth = 0;
  HTMLNode_Info* root = CreateNode();
  if (root == nullptr) return nullptr;
  root->nodeType = kHTMLRoot;
  // Set before the first token is read, since AssignTagDef goes by this option and would otherwise
  // look names up in the HTML table.
  ParserOptions.inputXml = 1;
  HTMLNode_Info* doctype = nullptr;
  while (HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace)) {
    if (IsEnd(node)) {
      DropWith(lexer, root, node, kWarnUnexpectedEndTag);
    } else if (AppendMiscNode(root, node)) {
    } else if (node->nodeType == kHTMLDoctype) {
      if (doctype == nullptr) {
        doctype = node;
        AppendChild(root, node);
      } else {
        DropWith(lexer, root, node, kWarnDiscardingUnexpected);
      }
    } else if (IsStart(node)) {
      AppendChild(root, node);
      ParseXMLElementContent(lexer, node, kReadIgnoreWhitespace);
    } else {
      Drop(node);  // text and empty tags at the top are not kept
    }
  }
  if (doctype != nullptr && !IsDoctypeKeywordCaseOK(lexer, doctype)) {
    ReportWarning(lexer, root, doctype, kWarnDtypeNotUpperCase);
  }
  if (ParserOptions.addXmlDecl) EnsureXMLDeclaration(lexer, root);
  return root;
}

// Reads up to the end tag that has exactly the element's name, case included. Other end tags are
// reported and dropped, and the element stays open. At the end of input it returns without setting
// closedByEndTag.
void ParseXMLElementContent(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode) {
  if (NameIs(element, "xsl:text")) return;
  // The mode is handed on to the child elements, so white space is kept in the whole subtree under
  // a preserving element.
  if (PreservesXMLWhitespace(element)) mode = kReadPreformatted;
  ++gXmlDepth;
  while (HTMLNode_Info* node = ReadNextToken(lexer, mode)) {
    if (IsEnd(node)) {
      if (element->elementName != nullptr && node->elementName != nullptr &&
          std::strcmp(node->elementName, element->elementName) == 0) {
        Drop(node);
        element->closedByEndTag = 1;
        break;
      }
      ReportError(lexer, element, node, kWarnUnexpectedEndTag);
      Drop(node);
      continue;
    }
    AppendChild(element, node);
    if (IsStart(node)) {
      if (gXmlDepth >= kMaxParseDepth) {
        // Too deep: kept without content, which goes to this element.
        ReportWarning(lexer, element, node, kWarnNotAllowedIn);
      } else {
        ParseXMLElementContent(lexer, node, mode);
      }
    }
  }
  --gXmlDepth;
  // Outside preserved text, at most one blank is taken from each end. Text " a " at offsets 10 to
  // 13 becomes 11 to 12.
  if (mode == kReadPreformatted) return;
  HTMLNode_Info* first = element->firstChild;
  if (first != nullptr && IsText(first) && first->textEnd > first->textStart &&
      lexer->textBuffer[first->textStart] == ' ') {
    ++first->textStart;
    if (first->textStart >= first->textEnd) DiscardNode(first);
  }
  // Read only after the first child was handled: a lone blank has been discarded by then and is
  // not looked at twice.
  HTMLNode_Info* last = element->lastChild;
  if (last != nullptr && IsText(last) && last->textEnd > last->textStart &&
      lexer->textBuffer[last->textEnd - 1] == ' ') {
    --last->textEnd;
    if (last->textStart >= last->textEnd) DiscardNode(last);
  }
}

// ---- Link check ------------------------------------------------------------------------------------

namespace {

// Checks one node against its direct neighbours: each sibling must point back, and a node without
// a previous or next sibling must be its parent's first or last child.
bool NodeLinksHold(const HTMLNode_Info* node) {
  if (node->prevSibling != nullptr && node->prevSibling->nextSibling != node) return false;
  if (node->nextSibling != nullptr && node->nextSibling->prevSibling != node) return false;
  if (const HTMLNode_Info* parent = node->parent) {
    if (node->prevSibling == nullptr && parent->firstChild != node) return false;
    if (node->nextSibling == nullptr && parent->lastChild != node) return false;
    if (node->prevSibling != nullptr && node->prevSibling->parent != parent) return false;
  }
  return true;
}

}  // namespace

// Visits the tree in document order by the links alone, testing each link before following it. A
// null root counts as a failure. The root may be part of a larger tree; its own links are then
// checked too, but the walk stays below it.
bool VerifyTreeLinks(const HTMLNode_Info* root) {
  if (root == nullptr) return false;
  if (!NodeLinksHold(root)) return false;
  // Each child is reached from its parent's first child through the sibling links, so "the parent
  // lists it" is checked by reaching it; the walk keeps no stack.
  const HTMLNode_Info* node = root;
  for (;;) {
    if (node->firstChild != nullptr) {
      const HTMLNode_Info* child = node->firstChild;
      if (child->parent != node || child->prevSibling != nullptr) return false;
      if (!NodeLinksHold(child)) return false;
      node = child;
      continue;
    }
    if (node->firstChild == nullptr && node->lastChild != nullptr) return false;
    for (;;) {
      // Tested before the sibling step, so the walk ends at the root and does not wander into the
      // nodes beside it.
      if (node == root) return true;
      if (node->nextSibling != nullptr) {
        const HTMLNode_Info* next = node->nextSibling;
        if (next->parent != node->parent || !NodeLinksHold(next)) return false;
        node = next;
        break;
      }
      // Climbing up from the last sibling, the parent has to agree that this was its last child; a
      // list cut short would be noticed here.
      if (node->parent->lastChild != node) return false;
      node = node->parent;
    }
  }
}

// The parsers of the elements with narrow content: lists and definition lists, tables with their
// row groups, rows and column groups, preformatted text, the form fields, the title and script or
// style content. What does not belong is moved where it may stand, inferred around, or ends the
// element so that an enclosing parser places it.
#include <cstring>

#include "htmlparser/htmlparser.h"
#include "htmlparser/parsehelp.h"

using namespace parsehelp;

namespace {

bool IsObsoleteList(const HTMLNode_Info* list) { return HasModel(list, ModelObsolete); }

// Used where a list is being closed, after its end tag has been matched or handed back, so an
// obsolete list keeps its written tag while its items are parsed. Lists with a current tag pass
// through unchanged.
void RetagObsoleteList(HTMLLexer_Info* lexer, HTMLNode_Info* list) {
  if (IsObsoleteList(list)) RetagNode(lexer, list, TagUl);
}

// A form end tag inside a list or table: remembered, reported and dropped.
bool DropFormEndTag(HTMLLexer_Info* lexer, HTMLNode_Info* element, HTMLNode_Info* node) {
  // False leaves the node untouched and still in the caller's hands; true means it is gone, so
  // callers must go straight on to the next token. They ask before testing for ancestors, so that
  // a form end tag does not close the list or table.
  if (!IsFormEndTag(node)) return false;
  lexer->formFlags = 1;
  DropWith(lexer, element, node, kWarnDiscardingUnexpected);
  return true;
}

// Content that may not stand in a table: in front of the table, parsed there.
void MoveOutOfTable(HTMLLexer_Info* lexer, HTMLNode_Info* container, HTMLNode_Info* node) {
  // The node is linked into the tree before its content is parsed, so parsers working inside it
  // can already climb through its parents.
  MoveBeforeEnclosingTable(container, node);
  ReportWarning(lexer, container, node, kWarnNotAllowedIn);
  // Still no parent means that the climb found no table, or one that is not linked into a tree.
  // There is no place for the node then, and it is dropped instead of being parsed detached.
  if (node->parent == nullptr) {
    Drop(node);
    return;
  }
  if (IsText(node)) return;
  // Saved and put back rather than cleared, because these moves nest: when the flag is already 1
  // for an outer moved element, it must still be 1 after an inner one is done.
  const int32_t saved = lexer->movedOutOfTable;
  lexer->movedOutOfTable = 1;
  ParseElementContent(lexer, node, kReadIgnoreWhitespace);
  lexer->movedOutOfTable = saved;
}

bool IsBlockOrInline(const HTMLNode_Info* node) { return HasModel(node, ModelBlock | ModelInline); }

}  // namespace

// Climbs from the container, which may be the table itself, and stops at the innermost table. For
// a table nested in a cell, the node therefore lands in that cell, in front of the inner table,
// and not outside the outer one. With no table found, or a table without a parent, the node is
// left as it came; MoveOutOfTable relies on that to notice the failure.
void MoveBeforeEnclosingTable(HTMLNode_Info* container, HTMLNode_Info* node) {
  for (HTMLNode_Info* up = container; up != nullptr; up = up->parent) {
    if (up->tagDef == TagTable) {
      if (up->parent != nullptr) InsertSiblingBefore(up, node);
      return;
    }
  }
}

void FillEmptyRow(HTMLLexer_Info* lexer, HTMLNode_Info* row) {
  // A comment is no cell: a row of comments alone would be a row of no cell in the XHTML written.
  for (const HTMLNode_Info* child = row->firstChild; child != nullptr; child = child->nextSibling)
    if (IsTag(child, TagTd) || IsTag(child, TagTh)) return;
  // No cell was found, so an implied td goes in after whatever comments the row holds. If it
  // cannot be created the row stays as it is.
  HTMLNode_Info* cell = CreateImpliedElement(lexer, "td");
  if (cell == nullptr) return;
  AppendChild(row, cell);
  ReportWarning(lexer, row, cell, kWarnMissingStartTag);
}

// Takes one token per turn until the list ends. A token is appended, dropped, wrapped in an
// implied li, or pushed back before returning, so that an enclosing parser reads it again. Where
// the list is pruned on the way out, that comes last, since pruning may remove it from the tree.
void ParseListElement(HTMLLexer_Info* lexer, HTMLNode_Info* list, int32_t) {
  if (HasModel(list, ModelEmpty)) return;
  lexer->insertPoint = nullptr;
  for (;;) {
    HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace);
    if (node == nullptr) {
      RetagObsoleteList(lexer, list);
      ReportWarning(lexer, list, nullptr, kWarnMissingEndTag);
      PruneEmptyElement(lexer, list);
      return;
    }
    if (IsOwnEndTag(list, node)) {
      Drop(node);
      RetagObsoleteList(lexer, list);
      list->closedByEndTag = 1;
      PruneEmptyElement(lexer, list);
      return;
    }
    if (AppendMiscNode(list, node)) continue;
    if (!IsText(node) && !IsTagged(node)) {
      DropWith(lexer, list, node, kWarnDiscardingUnexpected);
      continue;
    }
    if (IsEnd(node)) {
      if (DropFormEndTag(lexer, list, node)) continue;
      // An inline end tag between items, such as that of b, also takes its element off the inline
      // stack, so that the style does not carry on into later items. The node is dropped last
      // because the warning and the pop still read it.
      if (HasModel(node, ModelInline)) {
        ReportWarning(lexer, list, node, kWarnDiscardingUnexpected);
        PopInlineElement(lexer, node);
        Drop(node);
        continue;
      }
      // The end tag belongs to an element around the list, for instance a div end tag in a ul
      // inside that div. The list ends here and the tag goes back for the div's own parser to
      // match.
      if (EndsAncestor(list, node)) {
        ReportWarning(lexer, list, node, kWarnMissingEndTagBefore);
        PushBack(lexer, node);
        RetagObsoleteList(lexer, list);
        PruneEmptyElement(lexer, list);
        return;
      }
      DropWith(lexer, list, node, kWarnDiscardingUnexpected);
      continue;
    }
    // A list placed directly in a list is put into the item before it, provided that item has
    // content. With no item yet, or an empty one, the nested list falls through to the general
    // tests below.
    if ((IsTag(node, TagUl) || IsTag(node, TagOl)) && IsStart(node)) {
      HTMLNode_Info* last = list->lastChild;
      if (last != nullptr && IsTag(last, TagLi) && last->firstChild != nullptr) {
        AppendChild(last, node);
        ParseElementContent(lexer, node, kReadIgnoreWhitespace);
        continue;
      }
    }
    if (!IsTag(node, TagLi)) {
      // Tags that no list item can hold either (option, frame, optgroup and the like) end the list:
      // an implied item would hand them straight back, for ever.
      if (IsTagged(node) && !IsBlockOrInline(node) &&
          !HasModel(node, ModelDefList | ModelTable | ModelRowGroup | ModelRow | ModelHead | ModelHtml)) {
        ReportWarning(lexer, list, node, kWarnNotAllowedIn);
        PushBack(lexer, node);
        PruneEmptyElement(lexer, list);
        return;
      }
      // The token goes back first, so that the implied li made below reads it as its own content:
      // loose text in a ul ends up inside a new li. The node is still read by the block test after
      // this, so it must stay valid once pushed back.
      PushBack(lexer, node);
      // With excludeBlocks set, as ParsePreformatted does around a block it splits off, a loose
      // block ends the list instead of being wrapped in an item.
      if (HasModel(node, ModelBlock) && lexer->excludeBlocks) {
        ReportWarning(lexer, list, node, kWarnMissingEndTagBefore);
        PruneEmptyElement(lexer, list);
        return;
      }
      node = CreateImpliedElement(lexer, "li");
      if (node == nullptr) return;
      // The author wrote no item here, so the implied one is shown without a bullet or number.
      AddNodeAttribute(node, "style", "list-style: none");
      ReportWarning(lexer, list, node, kWarnMissingStartTag);
    }
    if (!IsStartOrEmpty(node)) {
      DropWith(lexer, list, node, kWarnDiscardingUnexpected);
      continue;
    }
    // Linked before it is parsed, so that code running inside the item can find this list and
    // everything above it through the parent links.
    AppendChild(list, node);
    ParseElementContent(lexer, node, kReadIgnoreWhitespace);
  }
}

// Works like ParseListElement, except that the list may change on the way: a center splits it, and
// from then on the variable names the new dl, which receives the later items and the end tag.
void ParseDefinitionList(HTMLLexer_Info* lexer, HTMLNode_Info* list, int32_t mode) {
  if (HasModel(list, ModelEmpty)) return;
  lexer->insertPoint = nullptr;
  for (;;) {
    HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace);
    if (node == nullptr) {
      ReportWarning(lexer, list, nullptr, kWarnMissingEndTag);
      PruneEmptyElement(lexer, list);
      return;
    }
    if (IsOwnEndTag(list, node)) {
      Drop(node);
      list->closedByEndTag = 1;
      PruneEmptyElement(lexer, list);
      return;
    }
    if (AppendMiscNode(list, node)) continue;
    // Loose text becomes a term, in an implied dt, whereas a loose block or inline element further
    // down becomes a description, in an implied dd. In both cases the token is pushed back for the
    // implied element to read.
    if (IsText(node)) {
      PushBack(lexer, node);
      node = CreateImpliedElement(lexer, "dt");
      if (node == nullptr) return;
      ReportWarning(lexer, list, node, kWarnMissingStartTag);
    }
    if (node->tagDef == nullptr) {
      DropWith(lexer, list, node, kWarnDiscardingUnexpected);
      continue;
    }
    if (IsEnd(node)) {
      if (DropFormEndTag(lexer, list, node)) continue;
      if (EndsAncestor(list, node)) {
        ReportWarning(lexer, list, node, kWarnMissingEndTagBefore);
        PushBack(lexer, node);
        PruneEmptyElement(lexer, list);
        return;
      }
    }
    if (IsTag(node, TagCenter)) {
      // The center splits the list; the rest goes on in a new implied list after it. The new list is
      // placed before the center is parsed: an empty center prunes itself, and nothing may be linked
      // to it afterwards.
      ChangeTag(node, TagCenter);
      // An empty list would leave nothing in front of the center, so the center takes its place.
      // It must be inserted before the list is discarded, because the list marks the position.
      if (list->firstChild == nullptr) {
        InsertSiblingBefore(list, node);
        DiscardNode(list);
      } else {
        InsertSiblingAfter(list, node);
      }
      HTMLNode_Info* rest = CreateImpliedElement(lexer, "dl");
      if (rest != nullptr) InsertSiblingAfter(node, rest);
      ParseElementContent(lexer, node, mode);
      // Without a linked remainder there is nowhere to put later items, so the parser returns and
      // leaves the following tokens to its caller.
      if (rest == nullptr || rest->parent == nullptr) return;
      list = rest;
      continue;
    }
    if (!IsTag(node, TagDt) && !IsTag(node, TagDd)) {
      PushBack(lexer, node);
      // Wrapping a tag that is neither block nor inline in a dd would not give it a proper place,
      // so the list ends and the pushed back token goes to the enclosing parser.
      if (!IsBlockOrInline(node)) {
        ReportWarning(lexer, list, node, kWarnNotAllowedIn);
        PruneEmptyElement(lexer, list);
        return;
      }
      if (HasModel(node, ModelBlock) && lexer->excludeBlocks) {
        PruneEmptyElement(lexer, list);
        return;
      }
      node = CreateImpliedElement(lexer, "dd");
      if (node == nullptr) return;
      ReportWarning(lexer, list, node, kWarnMissingStartTag);
    }
    if (IsEnd(node)) {
      DropWith(lexer, list, node, kWarnDiscardingUnexpected);
      continue;
    }
    // A dt or dd written in the self-closed form is turned into an ordinary start tag, so it is
    // handled as an opened item.
    if (node->nodeType == kHTMLEmptyTag) node->nodeType = kHTMLStartTag;
    AppendChild(list, node);
    ParseElementContent(lexer, node, kReadIgnoreWhitespace);
  }
}

// Places what belongs to a table, moves loose text and other content in front of it, and hands
// each child to its own parser. It also fences off the inline stack for the time of the table, so
// each way out after that point has to call restore.
void ParseTableElement(HTMLLexer_Info* lexer, HTMLNode_Info* table, int32_t) {
  if (HasModel(table, ModelEmpty)) return;
  CancelInlineReopen(lexer);
  const uint32_t savedBase = lexer->inlineStackBase;
  // The base is raised to the present height, so that inline elements opened outside the table are
  // out of reach for the rows. With 3 open on entry the base is 3; if a cell leaves 5 on the
  // stack, ParseTableRow pops back to 3 after that cell.
  lexer->inlineStackBase = lexer->inlineStackCount;
  auto restore = [&] {
    // The stack may have become shorter than the saved base in the meantime, and the base must not
    // lie above the top. With a saved base of 2 and only 1 element left, the base becomes 1.
    lexer->inlineStackBase = savedBase < lexer->inlineStackCount ? savedBase : lexer->inlineStackCount;
  };
  for (;;) {
    HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace);
    if (node == nullptr) {
      ReportWarning(lexer, table, nullptr, kWarnMissingEndTag);
      restore();
      PruneEmptyElement(lexer, table);
      return;
    }
    if (IsOwnEndTag(table, node)) {
      Drop(node);
      table->closedByEndTag = 1;
      restore();
      PruneEmptyElement(lexer, table);
      return;
    }
    if (AppendMiscNode(table, node)) continue;
    if (!IsText(node) && !IsTagged(node)) {
      DropWith(lexer, table, node, kWarnDiscardingUnexpected);
      continue;
    }
    if (!IsEnd(node)) {
      // Cells need a row, so an implied tr is made and the pushed back token is read again inside
      // it. The node then stands for the tr, which passes the tests below and is appended like a
      // written one.
      if (IsTag(node, TagTd) || IsTag(node, TagTh) || IsTag(node, TagTable)) {
        PushBack(lexer, node);
        node = CreateImpliedElement(lexer, "tr");
        if (node == nullptr) break;
        ReportWarning(lexer, table, node, kWarnMissingStartTag);
      } else if (IsText(node) || (IsBlockOrInline(node) && !HasModel(node, ModelTable))) {
        // The table is at hand here, so no climb is needed as in MoveOutOfTable, but the order is
        // the same: place the node first, then parse its content with the flag raised. Text has no
        // content to parse.
        InsertSiblingBefore(table, node);
        ReportWarning(lexer, table, node, kWarnNotAllowedIn);
        if (!IsText(node)) {
          const int32_t saved = lexer->movedOutOfTable;
          lexer->movedOutOfTable = 1;
          ParseElementContent(lexer, node, kReadIgnoreWhitespace);
          lexer->movedOutOfTable = saved;
        }
        continue;
      } else if (HasModel(node, ModelHead)) {
        MoveElementToHead(lexer, table, node);
        continue;
      }
    }
    if (IsEnd(node)) {
      if (DropFormEndTag(lexer, table, node)) continue;
      // Tested before the ancestors on purpose: in a table nested in a cell, a stray end tag of a
      // table part or row could match an element of the outer table, and would close the inner
      // table if it got that far.
      if (HasModel(node, ModelTable | ModelRow)) {
        DropWith(lexer, table, node, kWarnDiscardingUnexpected);
        continue;
      }
      if (EndsAncestor(table, node)) {
        ReportWarning(lexer, table, node, kWarnMissingEndTagBefore);
        PushBack(lexer, node);
        restore();
        PruneEmptyElement(lexer, table);
        return;
      }
    }
    // What is still here and is no table part ends the table; the token goes back to the parser
    // around it.
    if (!HasModel(node, ModelTable)) {
      PushBack(lexer, node);
      ReportWarning(lexer, table, node, kWarnNotAllowedIn);
      restore();
      PruneEmptyElement(lexer, table);
      return;
    }
    if (IsStartOrEmpty(node)) {
      AppendChild(table, node);
      ParseElementContent(lexer, node, kReadIgnoreWhitespace);
      continue;
    }
    DropWith(lexer, table, node, kWarnDiscardingUnexpected);
  }
  // Reached only by the break above, when no implied row could be created; the other exits have
  // already restored the base.
  restore();
}

void ParseRowGroup(HTMLLexer_Info* lexer, HTMLNode_Info* group, int32_t) {
  if (HasModel(group, ModelEmpty)) return;
  for (;;) {
    HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace);
    if (node == nullptr) {
      PruneEmptyElement(lexer, group);
      return;
    }
    // The group's own end tag closes it. A start tag of the same kind, such as tbody within tbody,
    // ends it too, but goes back so that the table's parser can open the next group.
    if (node->tagDef != nullptr && node->tagDef == group->tagDef && IsTagged(node)) {
      if (IsEnd(node)) {
        group->closedByEndTag = 1;
        Drop(node);
        PruneEmptyElement(lexer, group);
      } else {
        PushBack(lexer, node);
      }
      return;
    }
    // Handed back unconsumed, so that ParseTableElement sees the table's end tag and closes the
    // table itself.
    if (IsTag(node, TagTable) && IsEnd(node)) {
      PushBack(lexer, node);
      PruneEmptyElement(lexer, group);
      return;
    }
    if (AppendMiscNode(group, node)) continue;
    if (!IsText(node) && !IsTagged(node)) {
      DropWith(lexer, group, node, kWarnDiscardingUnexpected);
      continue;
    }
    if (!IsEnd(node)) {
      if (IsTag(node, TagTd) || IsTag(node, TagTh)) {
        PushBack(lexer, node);
        node = CreateImpliedElement(lexer, "tr");
        if (node == nullptr) return;
        ReportWarning(lexer, group, node, kWarnMissingStartTag);
      } else if (IsText(node) || (IsBlockOrInline(node) && !HasModel(node, ModelTable))) {
        // Goes in front of the whole table, not of this group; a string between two rows thus
        // leaves the table, and the rows stay together.
        MoveOutOfTable(lexer, group, node);
        continue;
      } else if (HasModel(node, ModelHead) && !HasModel(node, ModelTable)) {
        MoveElementToHead(lexer, group, node);
        continue;
      }
    }
    if (IsEnd(node)) {
      if (DropFormEndTag(lexer, group, node)) continue;
      // As in the table's parser, this precedes the ancestor test, so that the row or cell end
      // tags of an outer table do not end a group in an inner one.
      if (IsTag(node, TagTr) || IsTag(node, TagTd) || IsTag(node, TagTh)) {
        DropWith(lexer, group, node, kWarnDiscardingUnexpected);
        continue;
      }
      if (EndsAncestor(group, node)) {
        PushBack(lexer, node);
        PruneEmptyElement(lexer, group);
        return;
      }
    }
    // A tag of a different group kind, such as tfoot inside tbody, ends this group, since groups
    // do not nest. A start tag goes back to the table's parser, which appends it as a sibling.
    if (HasModel(node, ModelRowGroup)) {
      if (IsEnd(node)) {
        DropWith(lexer, group, node, kWarnDiscardingUnexpected);
      } else {
        PushBack(lexer, node);
      }
      PruneEmptyElement(lexer, group);
      return;
    }
    if (IsEnd(node)) {
      DropWith(lexer, group, node, kWarnDiscardingUnexpected);
      continue;
    }
    // A remaining start tag that is no tr is left to an implied row, whose parser decides what
    // becomes of it. Wrapping it also makes sure the same token does not come straight back to
    // this loop.
    if (!IsTag(node, TagTr)) {
      PushBack(lexer, node);
      node = CreateImpliedElement(lexer, "tr");
      if (node == nullptr) return;
      ReportWarning(lexer, group, node, kWarnMissingStartTag);
    }
    AppendChild(group, node);
    ParseElementContent(lexer, node, kReadIgnoreWhitespace);
  }
}

// Collects td and th cells and gives up the row when a tag of a wider structure turns up. It
// expects ParseTableElement to have set the inline stack base, since it clears the stack down to
// that base after each cell.
void ParseTableRow(HTMLLexer_Info* lexer, HTMLNode_Info* row, int32_t) {
  if (HasModel(row, ModelEmpty)) return;
  for (;;) {
    HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace);
    if (node == nullptr) {
      PruneEmptyElement(lexer, row);
      return;
    }
    // Both the row's end tag and the start of the next row finish this one, and both pass through
    // FillEmptyRow, so a row closed this way keeps a cell. The other ways out prune an empty row
    // instead.
    if (IsTag(node, TagTr) && IsTagged(node)) {
      if (IsEnd(node)) {
        Drop(node);
        row->closedByEndTag = 1;
      } else {
        PushBack(lexer, node);
      }
      FillEmptyRow(lexer, row);
      return;
    }
    if (IsEnd(node)) {
      if (DropFormEndTag(lexer, row, node)) continue;
      if (IsTag(node, TagTd) || IsTag(node, TagTh)) {
        DropWith(lexer, row, node, kWarnDiscardingUnexpected);
        continue;
      }
      if (EndsAncestor(row, node)) {
        PushBack(lexer, node);
        PruneEmptyElement(lexer, row);
        return;
      }
    }
    if (AppendMiscNode(row, node)) continue;
    // An end tag that closes the surrounding table has already gone back above, so the table tag
    // meant here is chiefly a start tag standing between cells. It is dropped, and the row goes on
    // with what follows.
    if ((!IsText(node) && !IsTagged(node)) || IsTag(node, TagTable)) {
      DropWith(lexer, row, node, kWarnDiscardingUnexpected);
      continue;
    }
    if (HasModel(node, ModelRowGroup)) {
      PushBack(lexer, node);
      PruneEmptyElement(lexer, row);
      return;
    }
    if (IsEnd(node)) {
      DropWith(lexer, row, node, kWarnDiscardingUnexpected);
      continue;
    }
    // A form would otherwise count as loose content and be moved in front of the table. Given an
    // implied td instead, it stays in the row together with its fields.
    if (IsTag(node, TagForm) && IsStart(node)) {
      PushBack(lexer, node);
      node = CreateImpliedElement(lexer, "td");
      if (node == nullptr) return;
      ReportWarning(lexer, row, node, kWarnMissingStartTag);
    } else if (IsText(node) || (IsBlockOrInline(node) && !HasModel(node, ModelTable | ModelRow))) {
      MoveOutOfTable(lexer, row, node);
      continue;
    } else if (HasModel(node, ModelHead) && !HasModel(node, ModelRow)) {
      ReportWarning(lexer, row, node, kWarnNotAllowedIn);
      MoveElementToHead(lexer, row, node);
      continue;
    }
    if (IsTag(node, TagTd) || IsTag(node, TagTh)) {
      if (node->nodeType == kHTMLEmptyTag) node->nodeType = kHTMLStartTag;
      AppendChild(row, node);
      // A cell may hold blocks again, even if the table itself stands where they are excluded, as
      // after a split pre. The old value comes back after the cell, so that the rest of the table
      // keeps the outer setting.
      const int32_t exclude = lexer->excludeBlocks;
      lexer->excludeBlocks = 0;
      ParseElementContent(lexer, node, kReadIgnoreWhitespace);
      lexer->excludeBlocks = exclude;
      while (lexer->inlineStackCount > lexer->inlineStackBase) PopInlineElement(lexer, nullptr);
      continue;
    }
    DropWith(lexer, row, node, kWarnNotAllowedIn);
  }
}

// Takes in col elements and hands nearly everything else back, which ends the group. The end of
// input and a missing end tag pass without a warning here.
void ParseColumnGroup(HTMLLexer_Info* lexer, HTMLNode_Info* group, int32_t) {
  if (HasModel(group, ModelEmpty)) return;
  while (HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace)) {
    if (IsOwnEndTag(group, node)) {
      Drop(node);
      group->closedByEndTag = 1;
      return;
    }
    if (IsEnd(node)) {
      if (DropFormEndTag(lexer, group, node)) continue;
      if (EndsAncestor(group, node)) {
        PushBack(lexer, node);
        return;
      }
    }
    // Text is no column, so it ends the group; pushed back, it reaches the table's parser, which
    // moves it in front of the table.
    if (IsText(node)) {
      PushBack(lexer, node);
      return;
    }
    if (AppendMiscNode(group, node)) continue;
    if (node->tagDef == nullptr) {
      DropWith(lexer, group, node, kWarnDiscardingUnexpected);
      continue;
    }
    if (!IsTag(node, TagCol)) {
      PushBack(lexer, node);
      return;
    }
    if (IsEnd(node)) {
      DropWith(lexer, group, node, kWarnDiscardingUnexpected);
      continue;
    }
    // A col has no content, so it is appended without being parsed.
    AppendChild(group, node);
  }
}

void ParsePreformatted(HTMLLexer_Info* lexer, HTMLNode_Info* pre, int32_t) {
  if (HasModel(pre, ModelEmpty)) return;
  // Retagged on entry, unlike the lists. That is why the end tag test below compares with
  // formerTag as well: an element opened under an obsolete name may be closed under that name or
  // as pre.
  if (HasModel(pre, ModelObsolete)) RetagNode(lexer, pre, TagPre);
  ScheduleInlineReopen(lexer, nullptr);
  // A block inside splits the element; the rest goes on in a new implied pre.
  for (;;) {
    HTMLNode_Info* node = ReadNextToken(lexer, kReadPreformatted);
    if (node == nullptr) {
      ReportWarning(lexer, pre, nullptr, kWarnMissingEndTag);
      PruneEmptyElement(lexer, pre);
      return;
    }
    if (IsEnd(node) && node->tagDef != nullptr && (node->tagDef == pre->tagDef || node->tagDef == pre->formerTag)) {
      Drop(node);
      TrimElementSpaces(lexer, pre);
      pre->closedByEndTag = 1;
      PruneEmptyElement(lexer, pre);
      return;
    }
    if (IsTag(node, TagHtml)) {
      if (IsStartOrEmpty(node)) ReportWarning(lexer, pre, node, kWarnDiscardingUnexpected);
      Drop(node);
      continue;
    }
    if (IsText(node)) {
      // A newline right after the start tag is not part of the text in HTML. Only the start offset
      // moves, the buffer stays as it is: a first text from 10 to 13 that begins with a newline
      // becomes 11 to 13, and one from 10 to 11 becomes empty and is dropped below.
      if (pre->firstChild == nullptr && node->textEnd > node->textStart &&
          lexer->textBuffer[node->textStart] == '\n') {
        ++node->textStart;
      }
      if (node->textEnd <= node->textStart) {
        Drop(node);
        continue;
      }
      AppendChild(pre, node);
      continue;
    }
    if (AppendMiscNode(pre, node)) continue;
    if (node->tagDef == nullptr || IsTag(node, TagParam) || !IsTagged(node)) {
      DropWith(lexer, pre, node, kWarnDiscardingUnexpected);
      continue;
    }
    // A paragraph cannot stand in pre, but its start does mean a new line, so it becomes a br; its
    // end tag carries nothing and is dropped.
    if (IsTag(node, TagP)) {
      if (IsStart(node)) {
        ReportWarning(lexer, pre, node, kWarnUsingBr);
        TrimElementSpaces(lexer, pre);
        ChangeTag(node, TagBr);
        AppendChild(pre, node);
      } else {
        DropWith(lexer, pre, node, kWarnDiscardingUnexpected);
      }
      continue;
    }
    if (HasModel(node, ModelHead) && !HasModel(node, ModelBlock)) {
      MoveElementToHead(lexer, pre, node);
      continue;
    }
    if (IsEnd(node)) {
      if (DropFormEndTag(lexer, pre, node)) continue;
      if (EndsAncestor(pre, node)) {
        ReportWarning(lexer, pre, node, kWarnMissingEndTagBefore);
        PushBack(lexer, node);
        CloseElement(lexer, pre, kReadPreformatted);
        return;
      }
    }
    if (!HasModel(node, ModelInline)) {
      if (!IsStart(node)) {
        DropWith(lexer, pre, node, kWarnDiscardingUnexpected);
        continue;
      }
      ReportWarning(lexer, pre, node, kWarnMissingEndTagBefore);
      lexer->excludeBlocks = 1;
      // Parts of lists and tables need their container, so one is implied and reads the pushed
      // back token: a list item gets a ul, a definition part a dl, a row or cell a table. Other
      // blocks are placed as they are.
      if (HasModel(node, ModelList | ModelDefList | ModelTable | ModelRowGroup | ModelRow)) {
        PushBack(lexer, node);
        const char* name = HasModel(node, ModelList) ? "ul" : HasModel(node, ModelDefList) ? "dl" : "table";
        node = CreateImpliedElement(lexer, name);
        if (node == nullptr) return;
        // Only the ul is marked; the first letter is enough to tell it from dl and table.
        if (name[0] == 'u') AppendClassName(node, "noindent");
      }
      InsertSiblingAfter(pre, node);
      HTMLNode_Info* rest = CreateImpliedElement(lexer, "pre");
      // The remaining pre is linked in before the block is parsed, for the same reason as in
      // ParseDefinitionList: the block may remove itself when it turns out empty, and could then
      // no longer serve as the position.
      if (rest != nullptr) InsertSiblingAfter(node, rest);
      ParseElementContent(lexer, node, kReadIgnoreWhitespace);
      lexer->excludeBlocks = 0;
      if (rest == nullptr || rest->parent == nullptr) return;
      pre = rest;
      continue;
    }
    if (IsStartOrEmpty(node)) {
      if (IsTag(node, TagBr)) TrimElementSpaces(lexer, pre);
      AppendChild(pre, node);
      // The preformatted mode is passed down, so that inline elements inside pre are read with the
      // same treatment of white space as the pre itself.
      ParseElementContent(lexer, node, kReadPreformatted);
      continue;
    }
    if (IsEnd(node)) PopInlineElement(lexer, node);
    DropWith(lexer, pre, node, kWarnDiscardingUnexpected);
  }
}

// Accepts start tags of option, optgroup and script and drops other tags and text. There is no
// test for the end tags of ancestors, so only its own end tag or the end of input finishes a
// select.
void ParseSelectElement(HTMLLexer_Info* lexer, HTMLNode_Info* select, int32_t) {
  if (HasModel(select, ModelEmpty)) return;
  lexer->insertPoint = nullptr;
  while (HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace)) {
    if (IsOwnEndTag(select, node)) {
      Drop(node);
      select->closedByEndTag = 1;
      TrimElementSpaces(lexer, select);
      return;
    }
    if (AppendMiscNode(select, node)) continue;
    if (IsStart(node) && (IsTag(node, TagOption) || IsTag(node, TagOptgroup) || IsTag(node, TagScript))) {
      AppendChild(select, node);
      ParseElementContent(lexer, node, kReadIgnoreWhitespace);
      continue;
    }
    DropWith(lexer, select, node, kWarnDiscardingUnexpected);
  }
  ReportWarning(lexer, select, nullptr, kWarnMissingEndTag);
}

void ParseOptionGroup(HTMLLexer_Info* lexer, HTMLNode_Info* group, int32_t) {
  if (HasModel(group, ModelEmpty)) return;
  lexer->insertPoint = nullptr;
  while (HTMLNode_Info* node = ReadNextToken(lexer, kReadIgnoreWhitespace)) {
    if (IsOwnEndTag(group, node)) {
      Drop(node);
      group->closedByEndTag = 1;
      TrimElementSpaces(lexer, group);
      return;
    }
    if (AppendMiscNode(group, node)) continue;
    if (IsStart(node) && (IsTag(node, TagOption) || IsTag(node, TagOptgroup))) {
      // A nested group is reported but kept, and is parsed as a child of this one.
      if (IsTag(node, TagOptgroup)) ReportWarning(lexer, group, node, kWarnCantBeNested);
      AppendChild(group, node);
      ParseElementContent(lexer, node, kReadMixedContent);
      continue;
    }
    DropWith(lexer, group, node, kWarnDiscardingUnexpected);
  }
}

// Keeps text and ends at the first other tag, apart from font. The caller's mode governs the white
// space, so an option in a select is read differently from one in an optgroup, but a textarea is
// read as preformatted whatever was passed.
void ParseTextContent(HTMLLexer_Info* lexer, HTMLNode_Info* field, int32_t mode) {
  if (HasModel(field, ModelEmpty)) return;
  lexer->insertPoint = nullptr;
  if (IsTag(field, TagTextarea)) mode = kReadPreformatted;
  for (;;) {
    HTMLNode_Info* node = ReadNextToken(lexer, mode);
    if (node == nullptr) {
      if (!EndIsOptional(field)) ReportWarning(lexer, field, nullptr, kWarnMissingEndTag);
      return;
    }
    if (IsOwnEndTag(field, node)) {
      Drop(node);
      field->closedByEndTag = 1;
      TrimElementSpaces(lexer, field);
      return;
    }
    if (AppendMiscNode(field, node)) continue;
    if (IsText(node)) {
      if (node->textEnd > node->textStart) {
        AppendChild(field, node);
      } else {
        Drop(node);
      }
      continue;
    }
    // Font tags, both start and end, are dropped without ending the field, so the text after them
    // still belongs to it.
    if (IsTag(node, TagFont)) {
      DropWith(lexer, field, node, kWarnDiscardingUnexpected);
      continue;
    }
    if (!EndIsOptional(field)) ReportWarning(lexer, field, node, kWarnMissingEndTagBefore);
    // For an option this is the usual end: the start tag of the next option goes back to the
    // parser of the select or group, which opens it. A warning is given only where the end tag is
    // required.
    PushBack(lexer, node);
    TrimElementSpaces(lexer, field);
    return;
  }
}

void ParseTitleElement(HTMLLexer_Info* lexer, HTMLNode_Info* title, int32_t) {
  for (;;) {
    HTMLNode_Info* node = ReadNextToken(lexer, kReadMixedContent);
    if (node == nullptr) {
      ReportWarning(lexer, title, nullptr, kWarnMissingEndTag);
      return;
    }
    if (IsOwnEndTag(title, node)) {
      Drop(node);
      title->closedByEndTag = 1;
      TrimElementSpaces(lexer, title);
      return;
    }
    if (IsText(node)) {
      // Only text at the front of the title loses its leading blank. Trimming can leave the node
      // empty, so the length is tested afterwards; since an empty node is not appended, the next
      // text still counts as the first.
      if (title->firstChild == nullptr) TrimLeadingBlank(lexer, title, node);
      if (node->textEnd > node->textStart) {
        AppendChild(title, node);
      } else {
        Drop(node);
      }
      continue;
    }
    if (AppendMiscNode(title, node)) continue;
    // No element can stand in a title, so any tag ends it and goes back to be parsed after it.
    if (IsTagged(node)) {
      ReportWarning(lexer, title, node, kWarnMissingEndTagBefore);
      PushBack(lexer, node);
      TrimElementSpaces(lexer, title);
      return;
    }
    DropWith(lexer, title, node, kWarnDiscardingUnexpected);
  }
}

void ParseScriptContent(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t) {
  HTMLNode_Info* text = ReadScriptContent(lexer, element);
  // Without text the element stays empty, and no style sheet is announced.
  if (text == nullptr) return;
  AppendChild(element, text);
  // The callback receives just the element, so the text must be appended before the call. Style
  // elements inside a template are left out.
  if (lexer->sheetRead != nullptr && lexer->templateDepth == 0 && IsTag(element, TagStyle))
    lexer->sheetRead(lexer->sheetContext, element);
}

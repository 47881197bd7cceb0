// The cleaner: presentational markup (center, font, lists and divs used for indentation, lone b, i
// and font children) becomes div and span elements with style declarations, and with "clean" every
// style attribute becomes a generated class rule written into a style element in head. Also the
// parsed declaration lists and the routines that add a class or a declaration to an element.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "htmlparser/htmlparser.h"
#include "htmlparser/parsehelp.h"

using namespace parsehelp;

namespace {

// Class names keep rising for the life of the process.
uint32_t gClassCounter = 1;

// Carriage return and form feed do not count here, so ParseStyleDeclarations tests for them itself
// when it trims the end of a value.
bool IsSpaceChar(char c) { return c == ' ' || c == '\n' || c == '\t'; }

// The copy ends at the first zero byte. The caller owns it and must expect null when the
// allocation fails.
char* Dup(const std::string& text) { return DuplicateParserString(text.c_str()); }

void SetAttributeValue(HTMLAttr_Info* value, const std::string& text) {
  // The copy is made before the attribute is touched, so a failed allocation leaves the old value
  // in place.
  char* copy = Dup(text);
  if (copy == nullptr) return;
  SetAttributeValueText(value, copy);
}

// A new "style" value put first in the element's list.
void PrependStyle(HTMLNode_Info* element, const char* text) {
  // No search is made for a style the element already has: AddStyleDeclaration and MergeChildStyle
  // come here only after finding none, and FontToSpan only after detaching the attributes.
  HTMLAttr_Info* value = CreateAttributeValue();
  if (value == nullptr) return;
  value->name = DuplicateParserString("style");
  value->value = DuplicateParserString(text);
  // The value joins the element only when both copies exist; otherwise it is freed whole and the
  // element stays as it was.
  if (value->name == nullptr || value->value == nullptr) {
    FreeAttributeValue(value);
    return;
  }
  value->quoteChar = '"';
  // The definition is looked up from the value itself, so the name has to be set first.
  value->attrDef = FindAttrDefForValue(value);
  value->next = element->attributes;
  element->attributes = value;
  element->styleRead = 0;
}

// Gives the element the declarations of a child that is about to be absorbed. A property that both
// set keeps the element's value: "color: red" merged with a child's "color: blue; margin: 0" keeps
// red and gains the margin.
void MergeChildStyle(HTMLNode_Info* element, const HTMLNode_Info* child) {
  const HTMLAttr_Info* childStyle = FindNodeAttributeByName(child, "style");
  if (childStyle == nullptr || childStyle->value == nullptr) return;
  HTMLAttr_Info* own = FindNodeAttributeByName(element, "style");
  if (own != nullptr) {
    char* merged = MergeStyleText(own->value != nullptr ? own->value : "", childStyle->value);
    if (merged == nullptr) return;
    SetAttributeValueText(own, merged);
  } else {
    // PrependStyle copies the text, so the element's style does not depend on the child staying
    // alive.
    PrependStyle(element, childStyle->value);
  }
}


// Makes the node's siblings (or its parent's ends) and its children point at it.
void RelinkNode(HTMLNode_Info* node) {
  // The node's own parent and sibling pointers must be right before the call, because they are
  // what tells which neighbours to correct.
  if (node->prevSibling != nullptr) node->prevSibling->nextSibling = node;
  else if (node->parent != nullptr) node->parent->firstChild = node;
  if (node->nextSibling != nullptr) node->nextSibling->prevSibling = node;
  else if (node->parent != nullptr) node->parent->lastChild = node;
  for (HTMLNode_Info* child = node->firstChild; child != nullptr; child = child->nextSibling) child->parent = node;
}

// The CSS of a font size, or empty for size 3; p with sizes 6, 5, 4 becomes a heading instead.
void AddFontSize(HTMLNode_Info* element, const char* size) {
  // Only a size of exactly one character makes a heading: "6" gives h1, "5" h2 and "4" h3. For
  // "+1", or for an element other than p, the size becomes a declaration below.
  if (IsTag(element, TagP) && size[0] != '\0' && size[1] == '\0' && size[0] >= '4' && size[0] <= '6') {
    RenameNode(element, size[0] == '6' ? TagH1 : size[0] == '5' ? TagH2 : TagH3);
    return;
  }
  std::string css;
  static const char* const kBySize[] = {"60%", "70%", "80%", nullptr, "120%", "150%", "200%"};
  // Only the first digit is looked at, so "12" is read as size 1 and gives 70%.
  if (size[0] >= '0' && size[0] <= '6') {
    if (kBySize[size[0] - '0'] == nullptr) return;
    css = kBySize[size[0] - '0'];
  } else if (size[0] == '-') {
    if (size[1] >= '0' && size[1] <= '9') {
      // Each step down multiplies by 0.8 and the fraction is cut off: "-1" gives 80%, "-2" gives
      // 64%. A minus with no digit after it gives "smaller".
      css = std::to_string(static_cast<int>(100 * std::pow(0.8, size[1] - '0'))) + "%";
    } else {
      css = "smaller";
    }
  } else if (size[0] != '\0' && size[1] >= '0' && size[1] <= '9') {
    // Each step up multiplies by 1.2, so "+1" gives 120%. What fits no earlier case, such as "7",
    // a lone "+" or an empty size, becomes "larger".
    css = std::to_string(static_cast<int>(100 * std::pow(1.2, size[1] - '0'))) + "%";
  } else {
    css = "larger";
  }
  AddStyleDeclaration(element, ("font-size: " + css).c_str());
}

// The list is passed apart from the element because it may belong to an absorbed child or be
// already detached. AddStyleDeclaration keeps a property that is already set, so a color in the
// element's style wins over the color attribute.
void FontAttributesToStyle(HTMLNode_Info* element, const HTMLAttr_Info* list) {
  // Declarations are texts of any length (the values are the page's).
  for (const HTMLAttr_Info* a = list; a != nullptr; a = a->next) {
    if (a->name == nullptr || a->value == nullptr) continue;
    if (std::strcmp(a->name, "face") == 0) {
      AddStyleDeclaration(element, ("font-family: " + std::string(a->value)).c_str());
    } else if (std::strcmp(a->name, "size") == 0) {
      AddFontSize(element, a->value);
    } else if (std::strcmp(a->name, "color") == 0) {
      AddStyleDeclaration(element, ("color: " + std::string(a->value)).c_str());
    }
  }
}

void AlignAttributeToStyle(HTMLNode_Info* element) {
  HTMLAttr_Info* align = FindNodeAttributeByName(element, "align");
  if (align == nullptr) return;
  std::string value = align->value != nullptr ? align->value : "";
  // An align without a value is still removed but adds no declaration. Both facts are noted before
  // the removal, since the attribute is not to be read after it.
  const bool had = align->value != nullptr;
  RemoveNodeAttribute(element, align);
  if (!had) return;
  // Lowercased so that "CENTER" is written as "text-align: center".
  for (char& c : value) c = static_cast<char>(ToLowerChar(static_cast<unsigned char>(c)));
  AddStyleDeclaration(element, ("text-align: " + value).c_str());
}

// Each pass answers whether it applied and may set where the chain goes on.
bool ListToIndentedDiv(HTMLNode_Info* node) {
  if (!(IsTag(node, TagDir) || IsTag(node, TagUl) || IsTag(node, TagOl))) return false;
  // An only item marked as implied was not written in the page, which is the sign of a list used
  // just to indent. A list whose li was written out is left to the later passes.
  if (!HasOneChild(node) || !node->firstChild->implied || !IsTag(node->firstChild, TagLi)) return false;
  RenameNode(node, TagDiv);
  AddStyleDeclaration(node, "margin-left: 2em");
  AbsorbOnlyChild(node);
  return true;
}

// Works on two shapes. A list whose single item holds nothing but a list of the same kind is
// replaced by that inner list. In a list of several children, a list standing directly among the
// items is moved into the item before it.
bool FlattenNestedList(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLNode_Info** resume, bool* resumeSet) {
  if (!(IsTag(node, TagUl) || IsTag(node, TagOl))) return false;
  if (HasOneChild(node)) {
    HTMLNode_Info* item = node->firstChild;
    HTMLNode_Info* inner = item->firstChild;
    if (inner == nullptr || inner->nextSibling != nullptr || inner->tagDef != node->tagDef) return false;
    // The inner list takes the outer one's place.
    inner->parent = node->parent;
    inner->prevSibling = node->prevSibling;
    inner->nextSibling = node->nextSibling;
    // RelinkNode reads the links just copied from the outer list, so it must follow them and come
    // before those of the outer list are cleared.
    RelinkNode(inner);
    *resume = node->nextSibling;
    *resumeSet = true;
    // The outer list and its item go; the inner list is no longer theirs.
    item->firstChild = item->lastChild = nullptr;
    // With its child, parent and sibling pointers cleared, neither the outer list nor its item
    // leads to the inner list or to the neighbours, so freeing the two cannot take those along.
    node->firstChild = node->lastChild = nullptr;
    node->parent = node->prevSibling = node->nextSibling = nullptr;
    item->parent = item->prevSibling = item->nextSibling = nullptr;
    FreeNodeChain(item);
    FreeNodeChain(node);
    HTMLNode_Info* prev = inner->prevSibling;
    // When a list stands just before, the inner list moves into that list's last child and becomes
    // a nested list there. The place to go on was saved earlier, so this move does not disturb the
    // walk.
    if (prev != nullptr && (IsTag(prev, TagUl) || IsTag(prev, TagOl)) && prev->lastChild != nullptr) {
      UnlinkNode(inner);
      AppendChild(prev->lastChild, inner);
    }
    // The chain goes on after the outer list's old place, so the inner list has to be cleaned
    // here.
    CleanElementChain(lexer, inner);
    return true;
  }
  // The loop stops before the last child, since only an item with something after it can take in a
  // following list.
  for (HTMLNode_Info* child = node->firstChild; child != nullptr && child->nextSibling != nullptr;
       child = child->nextSibling) {
    // A closing br is dropped from the item, unless it is the item's only content.
    if (IsTag(child, TagLi) && child->lastChild != nullptr && IsTag(child->lastChild, TagBr) &&
        child->firstChild != child->lastChild) {
      DiscardNode(child->lastChild);
    }
    // Loops because several lists may follow one item: in li, ul, ol, li the first li takes in
    // both the ul and the ol.
    while (IsTag(child, TagLi) && child->nextSibling != nullptr &&
           (IsTag(child->nextSibling, TagUl) || IsTag(child->nextSibling, TagOl))) {
      HTMLNode_Info* list = UnlinkNode(child->nextSibling);
      AppendChild(child, list);
    }
  }
  // Answers false even when items were changed, so that the remaining passes still get their turn
  // at this list.
  return false;
}

// Without dropFontTags the center becomes a div with a style. With it, the element goes, its
// content stays, and a br is put where the center ended to keep the line break.
bool CenterToDiv(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLNode_Info** resume, bool* resumeSet) {
  if (!IsTag(node, TagCenter)) return false;
  if (!ParserOptions.dropFontTags) {
    RenameNode(node, TagDiv);
    AddStyleDeclaration(node, "text-align: center");
    return true;
  }
  HTMLNode_Info* br = CreateImpliedElement(lexer, "br");
  if (node->firstChild == nullptr) {
    // An empty center has no content to put the br after, so the br goes before it, ahead of the
    // discard.
    if (br != nullptr) InsertSiblingBefore(node, br);
    *resume = node->nextSibling;
    *resumeSet = true;
    DiscardNode(node);
    return true;
  }
  // Remembered before unwrapping, because afterwards the center no longer tells which of the
  // siblings was its last child.
  HTMLNode_Info* last = node->lastChild;
  *resume = UnwrapNode(node);
  *resumeSet = true;
  if (br != nullptr) InsertSiblingAfter(last, br);
  return true;
}

bool MergeNestedDivs(HTMLNode_Info* node) {
  if (!IsTag(node, TagDiv) || !HasOneChild(node) || !IsTag(node->firstChild, TagDiv)) return false;
  // The style is merged first, since the child must not be read once AbsorbOnlyChild has taken it
  // in. CleanSubtree works from the inside out, so of three nested divs the inner two are already
  // one when the outer is reached.
  MergeChildStyle(node, node->firstChild);
  AbsorbOnlyChild(node);
  return true;
}

// b, i or font as the only child gives its style to the element.
bool AbsorbStyledChild(HTMLNode_Info* node, bool emphasis) {
  if (!HasOneChild(node)) return false;
  HTMLNode_Info* child = node->firstChild;
  if (emphasis && IsTag(child, TagB)) {
    // The child's own style goes in before the bold, so a font-weight it declares is kept. A p
    // holding just a b with "color: red" ends up with both the red color and the bold weight.
    MergeChildStyle(node, child);
    AddStyleDeclaration(node, "font-weight: bold");
  } else if (emphasis && IsTag(child, TagI)) {
    MergeChildStyle(node, child);
    AddStyleDeclaration(node, "font-style: italic");
  } else if (IsTag(child, TagFont)) {
    MergeChildStyle(node, child);
    // Three sources meet here, and the earlier one wins for each property: the element's own
    // style, then the font's style, then the font's face, size and color.
    FontAttributesToStyle(node, child->attributes);
  } else {
    return false;
  }
  AbsorbOnlyChild(node);
  return true;
}

bool BlockChildToStyle(HTMLNode_Info* node) {
  if (!HasModel(node, ModelBlock | ModelList | ModelDefList | ModelTable)) return false;
  if (IsTag(node, TagTable) || IsTag(node, TagTr) || IsTag(node, TagLi)) return false;
  // The align is moved into the style even when no child is absorbed and the pass answers false. A
  // caption keeps its attribute.
  if (!IsTag(node, TagCaption)) AlignAttributeToStyle(node);
  return AbsorbStyledChild(node, true);
}

bool InlineChildToStyle(HTMLNode_Info* node) {
  if (IsTag(node, TagFont) || !HasModel(node, ModelInline | ModelRow)) return false;
  // In inline elements and rows, b and i are absorbed only with logicalEmphasis set, while a lone
  // font is absorbed either way.
  return AbsorbStyledChild(node, ParserOptions.logicalEmphasis != 0);
}

bool FontToSpan(HTMLNode_Info* node, HTMLNode_Info** resume, bool* resumeSet) {
  if (!IsTag(node, TagFont)) return false;
  if (ParserOptions.dropFontTags) {
    *resume = UnwrapNode(node);
    *resumeSet = true;
    return true;
  }
  // A font that is an only child is left for its parent, which is cleaned after it and may absorb
  // it without a span being needed.
  if (node->parent != nullptr && HasOneChild(node->parent)) return false;
  HTMLAttr_Info* list = node->attributes;
  // The list is detached so that the element starts empty. Only style, face, size and color are
  // carried over; other attributes, such as an id, are freed with the list.
  node->attributes = nullptr;
  // The style the font had stays; its face, size and color join it.
  for (HTMLAttr_Info* a = list; a != nullptr; a = a->next) {
    if (a->name != nullptr && std::strcmp(a->name, "style") == 0 && a->value != nullptr) PrependStyle(node, a->value);
  }
  FontAttributesToStyle(node, list);
  // FreeNodeAttributes works on a node, so an empty one on the stack lends itself to hold the
  // detached list.
  HTMLNode_Info holder{};
  holder.attributes = list;
  FreeNodeAttributes(&holder);
  RenameNode(node, TagSpan);
  return true;
}

bool AbsorbTrailingBlank(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLNode_Info** resume, bool* resumeSet) {
  if (!IsTag(node, TagSpan) && !IsTag(node, TagFont)) return false;
  HTMLNode_Info* blank = node->nextSibling;
  HTMLNode_Info* child = node->firstChild;
  // The blank joins the child's text only where it follows that text in the buffer: a blank taken
  // from elsewhere would bring another node's byte with it.
  if (blank != nullptr && IsText(blank) && blank->textEnd - blank->textStart == 1 &&
      lexer->textBuffer[blank->textStart] == ' ' && child != nullptr && IsText(child) &&
      child->textEnd > child->textStart && child->textEnd == blank->textStart) {
    // Text nodes are ranges of the buffer, so moving the end by one takes in the blank without
    // copying: a text at 10 to 15 with the blank at 15 to 16 becomes 10 to 16.
    ++child->textEnd;
    if (node->textEnd > child->textEnd) ++node->textEnd;
    *resume = DiscardNode(blank);
    *resumeSet = true;
  }
  // True for a span or font whether or not a blank was joined, so CleanElementChain moves on to
  // the next sibling instead of stopping.
  return true;
}

// Elements share a class only when tag name and style text are both identical: two p with "color:
// red" get one class, a div with the same text gets another. An empty result means memory ran out.
std::string ClassFor(HTMLLexer_Info* lexer, const char* tagName, const char* styleText) {
  for (const ClassStyle_Info* rule = lexer->classRules; rule != nullptr; rule = rule->next) {
    if (std::strcmp(rule->tagName, tagName) == 0 && std::strcmp(rule->styleText, styleText) == 0) return rule->className;
  }
  auto* rule = static_cast<ClassStyle_Info*>(AllocParserMemory(sizeof(ClassStyle_Info)));
  if (rule == nullptr) return {};
  const std::string name = "c" + std::to_string(gClassCounter++);
  rule->tagName = DuplicateParserString(tagName);
  rule->className = Dup(name);
  rule->styleText = DuplicateParserString(styleText);
  rule->next = lexer->classRules;
  // The rule enters the lexer's list only when complete, so the readers of that list never meet a
  // null text.
  if (rule->tagName == nullptr || rule->className == nullptr || rule->styleText == nullptr) {
    FreeParserMemory(rule->tagName);
    FreeParserMemory(rule->className);
    FreeParserMemory(rule->styleText);
    FreeParserMemory(rule);
    return {};
  }
  lexer->classRules = rule;
  return name;
}

void StyleAttributeToClass(HTMLLexer_Info* lexer, HTMLNode_Info* element) {
  HTMLAttr_Info* style = FindNodeAttributeByName(element, "style");
  if (style == nullptr || element->elementName == nullptr) return;
  const std::string name = ClassFor(lexer, element->elementName, style->value != nullptr ? style->value : "");
  // Without a class the style attribute stays, so the element keeps its look.
  if (name.empty()) return;
  HTMLAttr_Info* cls = FindNodeAttributeByName(element, "class");
  if (cls != nullptr) {
    // The generated name is added after the page's own: "note" becomes "note c1". The style
    // attribute is no longer needed then.
    SetAttributeValue(cls, std::string(cls->value != nullptr ? cls->value : "") + " " + name);
    RemoveNodeAttribute(element, style);
    return;
  }
  char* className = DuplicateParserString("class");
  if (className == nullptr) return;
  // With no class attribute to extend, the style attribute itself is renamed and given the class
  // name. ClassFor has copied the style text by now, so overwriting it loses nothing.
  SetAttributeNameText(style, className);
  SetAttributeValue(style, name);
  style->attrDef = FindAttrDefForValue(style);
}

void CollectStyleRules(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  // Children come before their parent, so class numbers rise from the inside out: a styled p in a
  // styled div gets the lower number when both need new classes.
  for (HTMLNode_Info* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    CollectStyleRules(lexer, child);
  }
  if (IsStartOrEmpty(node)) StyleAttributeToClass(lexer, node);
}

HTMLNode_Info* CleanSubtree(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  HTMLNode_Info* child = node->firstChild;
  while (child != nullptr) {
    // Cleaning may free, unwrap or replace the child, so the walk continues from the returned node
    // and does not read the old one again. Null means that nothing follows.
    HTMLNode_Info* resume = CleanSubtree(lexer, child);
    if (resume == nullptr) break;
    child = resume->nextSibling;
  }
  return CleanElementChain(lexer, node);
}

bool BodyIsPlain(HTMLLexer_Info* lexer, HTMLNode_Info* root) {
  HTMLNode_Info* body = LocateBodyElement(root);
  // With no body there are no attributes to turn into rules.
  if (body == nullptr) return true;
  for (const char* name : {"background", "bgcolor", "text", "link", "vlink", "alink"}) {
    if (FindNodeAttributeByName(body, name) != nullptr) {
      lexer->layoutFlags |= 16;
      return false;
    }
  }
  return true;
}

// Takes the attribute out of the element; its value, or empty with *had false.
std::string TakeAttribute(HTMLNode_Info* element, const char* name, bool* had) {
  HTMLAttr_Info* value = FindNodeAttributeByName(element, name);
  *had = value != nullptr;
  if (value == nullptr) return {};
  // The text is copied before the attribute is removed. An attribute without a value gives empty
  // text with *had true.
  std::string text = value->value != nullptr ? value->value : "";
  RemoveNodeAttribute(element, value);
  return text;
}

}  // namespace

// Keeps the list sorted by name with each name once. The new entry may become the head, so the
// caller must go on with the returned list. When memory runs out, the list comes back unchanged.
StyleProp_Info* InsertStyleProp(StyleProp_Info* list, const char* name, const char* value) {
  StyleProp_Info** link = &list;
  uint32_t before = 0;
  while (*link != nullptr) {
    const int order = CompareText((*link)->name, name);
    // The first value given for a name stays and later ones are ignored. The merging routines rely
    // on this to let the earlier text win.
    if (order == 0) return list;
    if (order > 0) break;
    link = &(*link)->next;
    ++before;
  }
  // Counting the entries behind as well makes position the order of arrival, not the place in the
  // list: after "color", a "background" sorts in front but gets position 2.
  for (const StyleProp_Info* rest = *link; rest != nullptr; rest = rest->next) ++before;
  auto* prop = static_cast<StyleProp_Info*>(AllocParserMemory(sizeof(StyleProp_Info)));
  if (prop == nullptr) return list;
  prop->name = DuplicateParserString(name);
  prop->value = DuplicateParserString(value);
  if (prop->name == nullptr || prop->value == nullptr) {
    FreeParserMemory(prop->name);
    FreeParserMemory(prop->value);
    FreeParserMemory(prop);
    return list;
  }
  prop->next = *link;
  prop->position = before + 1;
  *link = prop;
  return list;
}

void BlankCSSComments(char* text, size_t length) {
  if (text == nullptr) return;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto nameChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  size_t i = 0;
  while (i < length) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      // A string: up to its closing quote, a backslash escaping the next character; a line end or the
      // text's end closes one left open.
      for (++i; i < length && text[i] != c && text[i] != '\n'; ++i)
        if (text[i] == '\\' && i + 1 < length) ++i;
      ++i;
    } else if (c == '/' && i + 1 < length && text[i + 1] == '*') {
      size_t end = i + 2;
      while (end + 1 < length && !(text[end] == '*' && text[end + 1] == '/')) ++end;
      end = end + 1 < length ? end + 2 : length;
      std::memset(text + i, ' ', end - i);
      i = end;
    } else if (lower(c) == 'u' && i + 4 <= length && lower(text[i + 1]) == 'r' && lower(text[i + 2]) == 'l' &&
               text[i + 3] == '(' && (i == 0 || !nameChar(text[i - 1]))) {
      // An unquoted address runs to its ')' whatever it holds; a quoted one is read as a string.
      size_t at = i + 4;
      while (at < length && IsSpaceChar(text[at])) ++at;
      if (at < length && text[at] != '"' && text[at] != '\'') {
        while (at < length && text[at] != ')') ++at;
      }
      i = at;
    } else {
      ++i;
    }
  }
}

// Adds to the list it is given, so parsing two texts in a row merges them. In "color : red;
// margin: 0" the colon is at 6, the name ends at 5, the value runs from 8 to 11, and the next turn
// starts at 12.
StyleProp_Info* ParseStyleDeclarations(StyleProp_Info* list, const char* text) {
  if (text == nullptr) return list;
  // "color: red /* note */;" is "color: red": a comment is a blank wherever it stands.
  std::string copy(text);
  BlankCSSComments(copy.data(), copy.size());
  size_t i = 0;
  while (i < copy.size()) {
    while (i < copy.size() && IsSpaceChar(copy[i])) ++i;
    const size_t colon = copy.find(':', i);
    // A remainder without a colon is no declaration and is dropped, as are closing blanks.
    if (colon == std::string::npos) break;
    size_t nameEnd = colon;
    while (nameEnd > i && IsSpaceChar(copy[nameEnd - 1])) --nameEnd;
    const std::string name = copy.substr(i, nameEnd - i);
    size_t v = colon + 1;
    while (v < copy.size() && IsSpaceChar(copy[v])) ++v;
    const size_t semi = copy.find(';', v);
    // The blanks before a ';' or the rule's '}' are no part of the value ("center }" is "center").
    size_t valueEnd = semi == std::string::npos ? copy.size() : semi;
    while (valueEnd > v && (IsSpaceChar(copy[valueEnd - 1]) || copy[valueEnd - 1] == '\r' || copy[valueEnd - 1] == '\f'))
      --valueEnd;
    const std::string value = copy.substr(v, valueEnd - v);
    list = InsertStyleProp(list, name.c_str(), value.c_str());
    if (semi == std::string::npos) break;
    i = semi + 1;
  }
  return list;
}

// Writes "name: value" pairs joined by "; " with none at the end. An empty list gives an empty
// string; null means the copy could not be made. The caller owns the text.
char* FormatStyleProps(const StyleProp_Info* list) {
  std::string text;
  for (const StyleProp_Info* p = list; p != nullptr; p = p->next) {
    if (!text.empty()) text += "; ";
    text += std::string(p->name) + ": " + p->value;
  }
  return Dup(text);
}

char* MergeStyleText(const char* a, const char* b) {
  // The inner call parses a first, so a's value wins for any property found in both. The result is
  // sorted by name and has lost its comments, whatever the order of the input.
  StyleProp_Info* list = ParseStyleDeclarations(ParseStyleDeclarations(nullptr, a), b);
  char* text = FormatStyleProps(list);
  FreeStylePropList(list);
  return text;
}

// Adds only what is not yet declared: "text-align: center" added to an element with "text-align:
// left" changes nothing. Callers can therefore turn old attributes into style without overriding
// the page's own.
void AddStyleDeclaration(HTMLNode_Info* element, const char* text) {
  HTMLAttr_Info* style = FindNodeAttributeByName(element, "style");
  if (style != nullptr) {
    char* merged = MergeStyleText(style->value != nullptr ? style->value : "", text);
    if (merged == nullptr) return;
    SetAttributeValueText(style, merged);
    return;
  }
  // A first declaration goes in just as written; it is parsed and sorted only when another is
  // merged with it.
  PrependStyle(element, text);
}

// Tries the passes on a node and, as long as one applies, moves along its siblings. The result is
// where CleanSubtree goes on: the node given, or the place set by the last pass that removed or
// replaced something.
HTMLNode_Info* CleanElementChain(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  HTMLNode_Info* result = node;
  HTMLNode_Info* current = node;
  while (current != nullptr && IsStartOrEmpty(current)) {
    HTMLNode_Info* resume = nullptr;
    bool resumeSet = false;
    // The first pass that applies ends the trying for this node. This matters because a pass may
    // have freed it, in which case resume is set and current must not be read.
    bool applied = ListToIndentedDiv(current) || FlattenNestedList(lexer, current, &resume, &resumeSet) ||
                   CenterToDiv(lexer, current, &resume, &resumeSet) || MergeNestedDivs(current) ||
                   BlockChildToStyle(current) || InlineChildToStyle(current) ||
                   FontToSpan(current, &resume, &resumeSet) ||
                   AbsorbTrailingBlank(lexer, current, &resume, &resumeSet);
    if (!applied) break;
    // A pass that set where to go on (none ends the chain) decides; else the next sibling.
    if (resumeSet) {
      result = resume;
      current = resume;
    } else {
      // The result stays behind here, so CleanSubtree still visits these siblings afterwards and
      // cleans their children too.
      current = current->nextSibling;
    }
  }
  return result;
}

void BodyAttributesToRules(HTMLLexer_Info* lexer, HTMLNode_Info* body) {
  bool hadBackground, hadColor, hadText;
  const std::string background = TakeAttribute(body, "background", &hadBackground);
  const std::string color = TakeAttribute(body, "bgcolor", &hadColor);
  const std::string text = TakeAttribute(body, "text", &hadText);
  std::string rules;
  // The body rule is written only if one of its three attributes was there, so no empty rule
  // appears.
  if (hadBackground || hadColor || hadText) {
    rules += " body {\n";
    if (hadBackground) rules += "  background-image: url(" + background + ");\n";
    if (hadColor) rules += "  background-color: " + color + ";\n";
    if (hadText) rules += "  color: " + text + ";\n";
    rules += " }\n";
  }
  const char* const links[][2] = {{"link", " :link"}, {"vlink", " :visited"}, {"alink", " :active"}};
  for (const auto& [name, selector] : links) {
    bool had;
    const std::string value = TakeAttribute(body, name, &had);
    if (had) rules += std::string(selector) + " { color: " + value + " }\n";
  }
  // The text lands in the range the caller opened by setting textStart, and so becomes part of the
  // style element's text.
  AppendTextToBuffer(lexer, rules.c_str());
}

void AddGeneratedStyleElement(HTMLLexer_Info* lexer, HTMLNode_Info* root) {
  // Even with no class rules, a style element is needed when body has attributes to turn into
  // rules.
  if (lexer->classRules == nullptr && BodyIsPlain(lexer, root)) return;
  HTMLNode_Info* style = CreateImpliedElement(lexer, "style");
  if (style == nullptr) return;
  AddNodeAttribute(style, "type", "text/css");
  // The rules are gathered at the end of the buffer. This start and the textEnd set after the loop
  // bound the text node, so everything appended between them belongs to it.
  lexer->textStart = lexer->textLength;
  if (HTMLNode_Info* body = LocateBodyElement(root)) BodyAttributesToRules(lexer, body);
  // ClassFor puts new rules in front, so the latest class is written first. A rule reads like "
  // p.c1 {color: red}".
  for (const ClassStyle_Info* rule = lexer->classRules; rule != nullptr; rule = rule->next) {
    AppendTextToBuffer(lexer, (std::string(" ") + rule->tagName + "." + rule->className + " {" + rule->styleText + "}\n").c_str());
  }
  lexer->textEnd = lexer->textLength;
  if (HTMLNode_Info* text = CreateTextNode(lexer)) AppendChild(style, text);
  HTMLNode_Info* head = LocateHeadElement(root);
  if (head == nullptr) {
    // No head to hold it: freed, not left behind.
    FreeNodeChain(style);
    return;
  }
  AppendChild(head, style);
}

void ReplacePresentationalMarkup(HTMLLexer_Info* lexer, HTMLNode_Info* root) {
  if (root == nullptr) return;
  // This must come first, because it produces many of the style attributes that CollectStyleRules
  // turns into classes. Those classes in turn must exist before the style element is written.
  // Without the clean option the declarations stay in the elements.
  CleanSubtree(lexer, root);
  if (ParserOptions.clean) {
    CollectStyleRules(lexer, root);
    AddGeneratedStyleElement(lexer, root);
  }
}

// Collapsed sections as the engine's HTML export writes them: a bar table (or a shadow box) holding the
// collapse icon and the title cells, which the import rebuilds as a collapsible section.
//
// The recogniser runs for every div and table the walk meets, so its searches for the icon stay within a
// few levels of the section element: the export places the icon in the bar's first cell, never deeper.
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "htmlimport/nodelookup.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "platform/nocase.h"

namespace {

constexpr const char* kCollapseIconSource = "cid:_a_collapse";
constexpr const char* kCollapseIconText = "Inactive - section collapsed";
// table, tbody, tr, td, a font or span around the icon: the deepest the export puts it.
constexpr int kIconSearchLevels = 5;
constexpr size_t kTitlePartSizes[3] = {64, 100, 64};
constexpr const char* kTitlePartDefaults[3] = {"Unknown", "No subject", nullptr};

bool Named(const HTMLNode_Info* node, const char* name) {
  return node != nullptr && node->elementName != nullptr && plat::TextEqualNoCase(node->elementName, name);
}

bool AttributeIs(const HTMLNode_Info* node, const char* name, const char* value) {
  const HTMLAttr_Info* attr = FindAttribute(node, name);
  return attr != nullptr && attr->value != nullptr && std::strcmp(attr->value, value) == 0;
}

bool IsCollapseIcon(const HTMLNode_Info* node) {
  return Named(node, "img") &&
         (AttributeIs(node, "src", kCollapseIconSource) || AttributeIs(node, "alt", kCollapseIconText));
}

// The collapse icon at the node or below it, no more than levels deep; null when none.
HTMLNode_Info* FindCollapseIcon(HTMLNode_Info* node, int levels) {
  if (node == nullptr) return nullptr;
  struct Entry {
    HTMLNode_Info* node;
    int level;
  };
  // Memory that runs out throws: a section taken for a plain block would change the page unseen.
  std::vector<Entry> stack{{node, 0}};
  while (!stack.empty()) {
    const Entry e = stack.back();
    stack.pop_back();
    if (IsCollapseIcon(e.node)) return e.node;
    if (e.level >= levels) continue;
    // Children pushed last first, so they are visited in document order.
    for (HTMLNode_Info* c = e.node->lastChild; c != nullptr; c = c->prevSibling) stack.push_back({c, e.level + 1});
  }
  return nullptr;
}

// The section element the markup of the node stands for.
HTMLNode_Info* SectionElement(HTMLNode_Info* node) {
  if (Named(node, "table")) {
    HTMLNode_Info* parent = node->parent;
    return Named(parent, "div") && parent->firstChild == node ? parent : nullptr;
  }
  HTMLNode_Info* first = node->firstChild;
  if (Named(node, "div") && Named(first, "span") && first->firstChild == nullptr && Named(first->nextSibling, "div"))
    return first->nextSibling;
  return node;
}

void CopyPart(HTMLImport_Info* import, HTMLNode_Info* cell, char* out, size_t part) {
  if (out == nullptr) return;
  HTMLNode_Info* text = FindTextNodeAfter(cell, nullptr, 0);
  CopyTextNodeText(import, text, out, kTitlePartSizes[part], kTitlePartDefaults[part]);
}

}  // namespace

int IsCollapsedSectionMarkup(HTMLImport_Info* import, HTMLNode_Info* node, char* title1, char* title2, char* title3) {
  if (node == nullptr) return 0;
  HTMLNode_Info* section = SectionElement(node);
  if (section == nullptr) return 0;
  const bool fill = title1 != nullptr && title2 != nullptr && title3 != nullptr;
  char* parts[3] = {title1, title2, title3};
  HTMLNode_Info* first = section->firstChild;
  if (Named(first, "table")) {
    if (HTMLNode_Info* icon = FindCollapseIcon(first, kIconSearchLevels); icon != nullptr) {
      HTMLNode_Info* cell = icon->parent;
      if (!Named(cell, "td") && !Named(cell, "th")) cell = cell != nullptr ? cell->parent : nullptr;
      if (!Named(cell, "td") && !Named(cell, "th")) return 0;
      if (fill) {
        for (size_t part = 0; part < 3; ++part) {
          cell = cell != nullptr ? cell->nextSibling : nullptr;
          // A part whose cell is missing stays as the caller left it.
          if (!Named(cell, "td")) break;
          CopyPart(import, cell, parts[part], part);
        }
      }
      return 1;
    }
  }
  if (FindCollapseIcon(first, kIconSearchLevels) == nullptr) return 0;
  if (fill) {
    title1[0] = '\0';
    title3[0] = '\0';
    CopyPart(import, section, title2, 1);
  }
  return 1;
}

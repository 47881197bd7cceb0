// Positioned divs as layers: a div that CSS places on the page (a z-index or a position property)
// becomes a layer written by the layer builder, from a property string of its position, size,
// background, class and id, with the div's paragraph style in force for the layer's content.
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "builders/builders.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/propentries.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "store/altercontext.h"
#include "store/pabdef.h"
#include "store/session.h"

namespace {

// The CSS properties a layer takes over, in the order they are written.
constexpr const char* kLayerProperties[] = {
    "position", "left", "top", "right", "bottom", "width", "height", "background-color", nullptr,
};

constexpr size_t kLayerPropertySize = 2048;
constexpr size_t kLayerParagraphSize = 4096;

struct ParserFree {
  void operator()(char* text) const { FreeParserMemory(text); }
};
using ParserString = std::unique_ptr<char, ParserFree>;

// "key=<q>value<q> " for an attribute the div has.
void AppendAttributeEntry(HTMLNode_Info* node, const char* attribute, const char* key, char* out, size_t capacity) {
  const ParserString value(GetAttributeValue(node, attribute));
  if (value == nullptr) return;
  const std::string entry = QuotedEntry(key, value.get(), " ");
  if (!entry.empty()) AppendWholeEntry(out, capacity, entry);
}

}  // namespace

int IsPositionedDiv(HTMLImport_Info* import, HTMLNode_Info* node) {
  if (import == nullptr || node == nullptr) return 0;
  if (ImportStyleInteger(import, node, CSSProperty::ZIndex, 999) != 999) return 1;
  for (const char* property : {"position", "left", "top", "bottom", "right"}) {
    if (ParserString(ImportStyleValue(import, node, property)) != nullptr) return 1;
  }
  return 0;
}

void AppendLayerStyleProperties(const HTMLImport_Info* import, HTMLNode_Info* node, const char* const* names,
                                char* out, size_t capacity) {
  if (import == nullptr || node == nullptr || names == nullptr || out == nullptr || capacity == 0) return;
  for (const char* const* name = names; *name != nullptr; ++name) {
    const ParserString value(ImportStyleValue(import, node, *name));
    if (value == nullptr) continue;
    const std::string entry = QuotedEntry(std::string(*name) + "=", value.get(), " ");
    if (!entry.empty()) AppendWholeEntry(out, capacity, entry);
  }
}

RTStatus ImportPositionedDiv(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (walk == nullptr || import == nullptr || node == nullptr) return kRTBadArgument;
  const int32_t z = ImportStyleInteger(import, node, CSSProperty::ZIndex, 0);
  const uint16_t zIndex = static_cast<uint16_t>(z < 0 ? 0 : (z > 0xFFFF ? 0xFFFF : z));

  const std::unique_ptr<char[]> properties(new (std::nothrow) char[kLayerPropertySize]);
  if (properties == nullptr) return kRTNoMemory;
  properties[0] = '\0';
  AppendLayerStyleProperties(import, node, kLayerProperties, properties.get(), kLayerPropertySize);
  AppendAttributeEntry(node, "class", "LayerHTMLClass=", properties.get(), kLayerPropertySize);
  AppendAttributeEntry(node, "id", "LayerHTMLID=", properties.get(), kLayerPropertySize);

  // The layer's content is written in the div's paragraph style: the builder takes it from the walk's
  // change set.
  const std::unique_ptr<char[]> paragraph(new (std::nothrow) char[kLayerParagraphSize]);
  if (paragraph == nullptr) return kRTNoMemory;
  paragraph[0] = '\0';
  BuildParagraphProperties(import, node, paragraph.get(), kLayerParagraphSize);
  // The change words of an earlier parse (a table's, say) are not the layer's.
  ResetChangeSet(walk, import);
  import->LastStatus = ParseParagraphString(walk->session, paragraph.get(), "", &walk->pabChanges);

  return EmitLayer(zIndex, walk, properties.get(), nullptr);
}

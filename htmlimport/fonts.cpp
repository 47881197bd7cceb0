// The fonts of the walk: the font element's stack, the faces that font elements and CSS families
// name, and the font side of the headings. The current font is the FONTID of the item's text
// template, which every text run of the walk takes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "platform/lmbcs.h"
#include "platform/nocase.h"
#include "store/altercontext.h"
#include "store/fontspec.h"
#include "store/fonttable.h"
#include "store/recordlist.h"
#include "store/rtitem.h"

namespace {

// Where the font lives in a text template: behind the record's signature and length.
constexpr size_t kTemplateFontAt = 4;
constexpr size_t kFaceNameChars = kImportFaceNameSize - 1;  // 32 bytes, the room of a FaceNames slot

// The font of a walk without an item (nothing is written to an item then, but the steps still run).
uint8_t gScratchTemplate[kTextRunFixedSize] = {0, 0, 0, 0, 1, 0, 0, 10};

// The fixed faces a font element may name, compared without regard to case.
struct BuiltInFaceName {
  const char* Name;
  uint8_t FaceID;
};
constexpr BuiltInFaceName kFontElementFaces[] = {
    {"sans-serif", 1},        {"Default Sans Serif", 1}, {"Swiss", 1},
    {"serif", 0},             {"Default Serif", 0},      {"Roman", 0},
    {"Default MultiLingual", 2}, {"Courier", 4},         {"Default Monospace", 4},
    {"Default User Interface", 3},
};

// The generic families whose fixed id DefineFont gives: 0 from it is then no failure.
bool IsGenericSerif(std::string_view name) { return name == "serif" || name == "cursive" || name == "fantasy"; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The longest start of an LMBCS text of at most `bytes` bytes that cuts no character.
std::string_view FirstBytes(std::string_view text, size_t bytes) {
  return text.substr(0, plat::LmbcsFitLength(text.data(), text.size(), bytes));
}

// The id of a face the item's face table holds under that name, or -1.
int FaceTableID(const TavloRTItem* item, std::string_view name) {
  if (item == nullptr || item->State == nullptr || name.empty()) return -1;
  const RTItemState* state = item->State;
  const size_t count = state->FaceCount < kFaceTableSlots ? state->FaceCount : kFaceTableSlots;
  for (size_t i = 0; i < count; ++i) {
    const char* stored = reinterpret_cast<const char*>(state->FaceTable[i] + 2);
    const std::string_view storedName(stored, strnlen(stored, kFaceEntrySize - 2));
    if (plat::EqualNoCase(storedName, name)) return state->FaceTable[i][0];
  }
  return -1;
}

// DefineFont, telling a failure (0 for a name that is no serif family) from the serif face.
bool DefineFace(AlterContext_Info* walk, const std::string& name, uint8_t* id) {
  TavloRTItem* item = walk != nullptr ? walk->writer.Item : nullptr;
  const uint8_t defined = DefineFont(item, name.c_str());
  if (defined == 0 && !IsGenericSerif(name)) return false;
  *id = defined;
  return true;
}

// The HTML font size of a size value as the font element writes it ("3", "+1", "-2"); 0 for none.
int IndexOfValue(const HTMLImport_Info* import, const char* value, uint8_t current) {
  const char sign = value[0];
  const char* digits = sign == '+' || sign == '-' ? value + 1 : value;
  const long number = std::strtol(digits, nullptr, 10);
  const int32_t size = number > 1000 ? 1000 : number < 0 ? 0 : static_cast<int32_t>(number);
  return HTMLFontSizeIndex(import, size, sign, current);
}

void CopyColorText(HTMLImport_Info* import, const char* value) {
  const size_t n = strnlen(value, kFontColorTextSize - 1);
  std::memcpy(import->FontColorText, value, n);
  import->FontColorText[n] = '\0';
}

void ApplySpecText(AlterContext_Info* walk, const char* text) {
  FontSpec_Info specs[2] = {};
  FontSpecMask_Info masks[2] = {};
  const TavloRTItem* item = walk != nullptr ? walk->writer.Item : nullptr;
  if (ParseFontSpec(text, nullptr, item, specs, masks) != kRTOk) return;
  ApplyFontSpec(ImportCurrentFont(walk), nullptr, nullptr, &specs[0], &masks[0]);
}

}  // namespace

uint8_t* ImportCurrentFont(AlterContext_Info* walk) {
  TavloRTItem* item = walk != nullptr ? walk->writer.Item : nullptr;
  if (item != nullptr && item->State != nullptr) return item->State->TextTemplate + kTemplateFontAt;
  return gScratchTemplate + kTemplateFontAt;
}

uint8_t* ImportTextTemplate(AlterContext_Info* walk) { return ImportCurrentFont(walk) - kTemplateFontAt; }

uint8_t FontElementFaceID(AlterContext_Info* walk, HTMLImport_Info* import, const char* value, uint8_t keep) {
  if (value == nullptr) return keep;
  std::string_view raw(value);
  raw = raw.substr(0, raw.find(','));
  // A name taken from CSS may stand in quotes.
  while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\'' || raw.front() == '"')) raw.remove_prefix(1);
  while (!raw.empty() && (raw.back() == '\'' || raw.back() == '"')) raw.remove_suffix(1);
  const std::string lmbcs = ImportTextToLmbcs(import, raw);
  std::string_view name = FirstBytes(lmbcs, kFaceNameChars);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  if (name.empty()) return keep;
  for (const BuiltInFaceName& face : kFontElementFaces)
    if (plat::EqualNoCase(name, face.Name)) return face.FaceID;
  const size_t known = import->FaceCount < kImportFaceSlots ? import->FaceCount : kImportFaceSlots;
  for (size_t i = 0; i < known; ++i)
    if (plat::EqualNoCase(name, import->FaceNames[i])) return import->FaceIDs[i];
  uint8_t id = 0;
  if (!DefineFace(walk, std::string(name), &id)) return keep;
  // Ten names are remembered; a face past them is still defined and used, only looked up again.
  if (known < kImportFaceSlots) {
    std::memcpy(import->FaceNames[known], name.data(), name.size());
    import->FaceNames[known][name.size()] = '\0';
    import->FaceIDs[known] = id;
    import->FaceCount = static_cast<uint16_t>(known + 1);
  }
  return id;
}

std::string FamilyFaceName(const HTMLImport_Info* import, std::string_view family) {
  const std::string lmbcs = ImportTextToLmbcs(import, TrimBlanks(family));
  return std::string(FirstBytes(lmbcs, kFaceNameMax));
}

uint8_t FamilyFaceID(AlterContext_Info* walk, HTMLImport_Info* import, std::string_view family, uint8_t keep) {
  return FaceNameFaceID(walk, FamilyFaceName(import, family), keep);
}

uint8_t FaceNameFaceID(AlterContext_Info* walk, std::string_view name, uint8_t keep) {
  if (name.empty()) return keep;
  const TavloRTItem* item = walk != nullptr ? walk->writer.Item : nullptr;
  const int known = FaceTableID(item, name);
  if (known >= 0) return static_cast<uint8_t>(known);
  uint8_t id = 0;
  return DefineFace(walk, std::string(name), &id) ? id : keep;
}

uint8_t FontElementSize(const HTMLImport_Info* import, const char* value, uint8_t current) {
  if (value == nullptr || value[0] == '\0') return current;
  const uint8_t* sizes = import != nullptr ? import->FontSizes : kImportDefaultFontSizes;
  return sizes[IndexOfValue(import, value, current)];
}

int FontElementIndex(const HTMLImport_Info* import, const char* value, uint8_t current) {
  if (value == nullptr || value[0] == '\0') return 0;
  return IndexOfValue(import, value, current);
}

WalkStep OpenFont(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t) {
  import->FontColorText[0] = '\0';
  if (import->FontStackDepth >= kImportFontLevels) import->FontStackDepth = kImportFontLevels - 1;
  uint8_t* font = ImportCurrentFont(walk);
  std::memcpy(font, import->FontStack[import->FontStackDepth], kFontIDSize);
  for (const HTMLAttr_Info* attr = node->attributes; attr != nullptr; attr = attr->next) {
    if (attr->name == nullptr || attr->value == nullptr) continue;
    if (plat::TextEqualNoCase(attr->name, "face")) {
      font[kFontIDFace] = FontElementFaceID(walk, import, attr->value, font[kFontIDFace]);
    } else if (plat::TextEqualNoCase(attr->name, "size")) {
      font[kFontIDPointSize] = FontElementSize(import, attr->value, font[kFontIDPointSize]);
    } else if (plat::TextEqualNoCase(attr->name, "color")) {
      CopyColorText(import, attr->value);
    }
  }
  if (import->FontStackDepth < kImportFontLevels - 1) ++import->FontStackDepth;
  std::memcpy(import->FontStack[import->FontStackDepth], font, kFontIDSize);
  return WalkStep::Continue;
}

void CloseFont(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (import->FontStackDepth >= kImportFontLevels) import->FontStackDepth = kImportFontLevels - 1;
  if (import->FontStackDepth > 0) --import->FontStackDepth;
  std::memcpy(ImportCurrentFont(walk), import->FontStack[import->FontStackDepth], kFontIDSize);
  import->FontColorText[0] = '\0';
  for (const HTMLNode_Info* up = node->parent; up != nullptr; up = up->parent) {
    if (up->nodeType != kHTMLStartTag || !plat::TextEqualNoCase(up->elementName, "font")) continue;
    const char* color = nullptr;
    for (const HTMLAttr_Info* attr = up->attributes; attr != nullptr; attr = attr->next)
      if (attr->name != nullptr && attr->value != nullptr && plat::TextEqualNoCase(attr->name, "color"))
        color = attr->value;
    if (color != nullptr && color[0] != '\0') {
      CopyColorText(import, color);
      return;
    }
  }
}

// A browser's sizes of the headings, in hundredths of the text around them: h1 2em ... h6 .67em.
uint8_t HeadingDefaultPoints(const HTMLNode_Info* heading, uint8_t surrounding) {
  static constexpr unsigned kHundredths[6] = {200, 150, 117, 100, 83, 67};
  const char* name = heading != nullptr ? heading->elementName : nullptr;
  if (name == nullptr || (name[0] != 'h' && name[0] != 'H') || name[1] < '1' || name[1] > '6' || name[2] != '\0')
    return 0;
  const unsigned points = (surrounding * kHundredths[name[1] - '1'] + 50) / 100;
  return static_cast<uint8_t>(points < 1 ? 1 : points > 255 ? 255 : points);
}

void OpenHeadingFont(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, WalkFrame& frame) {
  const uint8_t points = HeadingDefaultPoints(node, kBrowserTextPoints);
  if (points == 0) return;
  const uint8_t* font = ImportCurrentFont(walk);
  std::memcpy(frame.SavedFont, font, kFontIDSize);
  frame.SavedHeadingSize = import->HeadingSize;
  frame.StepFlags |= kHeadingFontApplied;
  import->HeadingSize = points;
  char spec[32];
  std::snprintf(spec, sizeof spec, "+Bold %upt", static_cast<unsigned>(points));
  ApplySpecText(walk, spec);
}

void CloseHeadingFont(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info*, WalkFrame& frame) {
  if ((frame.StepFlags & kHeadingFontApplied) != 0) {
    // The size and the weight the heading changed, as they were before it.
    char spec[32];
    std::snprintf(spec, sizeof spec, "%upt %s", static_cast<unsigned>(frame.SavedFont[kFontIDPointSize]),
                  (frame.SavedFont[kFontIDAttributes] & kAttrBold) == 0 ? "-BOLD" : "");
    ApplySpecText(walk, spec);
    frame.StepFlags &= ~kHeadingFontApplied;
  }
  import->HeadingSize = 0;
}

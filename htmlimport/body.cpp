// The body element and the open step of the block elements div, p, blockquote and center: the body's
// class and page colour (items of the note), the quoted part of a web-mail reply and the engine's own
// export of a collapsed section (both rebuilt as collapsible sections), positioned divs (layers), and
// then the paragraph a block starts.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "builders/links.h"
#include "builders/section.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/walk.h"
#include "htmlparser/elementparsers.h"
#include "htmlparser/htmlparser.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "store/altercontext.h"
#include "store/color.h"
#include "store/hostapi.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

constexpr const char* kQuoteClass = "gmail_quote";
constexpr size_t kColorRecordSize = 8;
constexpr uint16_t kColorRecordRGB = 0x0001;
constexpr uint32_t kReplyLineMin = 32;        // a reply line is longer than this
constexpr size_t kReplyLineSize = 4096;       // the scratch the reply line is built in, with its NUL
constexpr size_t kSenderTextSize = 1024;
constexpr uint16_t kHotspotEndByte = 0xAE;
// Title parts of an exported section.
constexpr size_t kPart1Size = 64, kPart2Size = 100, kPart3Size = 64;

struct ParserTextFree {
  void operator()(char* text) const { FreeParserMemory(text); }
};
using ParserText = std::unique_ptr<char, ParserTextFree>;

bool Named(const HTMLNode_Info* node, const char* name) {
  return node != nullptr && node->elementName != nullptr && plat::TextEqualNoCase(node->elementName, name);
}

bool ClassIs(const HTMLNode_Info* node, const char* value) {
  const HTMLAttr_Info* attr = FindAttribute(node, "class");
  return attr != nullptr && attr->value != nullptr && plat::TextEqualNoCase(attr->value, value);
}

bool IsRun(const CDRecordNode* node) {
  return node != nullptr && (node->Signature == kSigTextRun || node->Signature == kSigBidiTextRun);
}

// ---- The page colour ----------------------------------------------------------------------------------

plat::NoteHandle NoteOf(const AlterContext_Info* walk) {
  const TavloRTItem* item = walk->writer.Item;
  if (item != nullptr && item->NoteHandle != 0) return item->NoteHandle;
  return walk->noteHandle;
}

void WritePaperColor(AlterContext_Info* walk, HTMLImport_Info* import, const char* text) {
  uint16_t index = 0;
  ColorValue value = 0;
  if (ParseColorName(text, &index, &value) != kRTOk) return;
  if (walk->session != nullptr && walk->session->State != nullptr) {
    walk->session->State->ParsedColorIndex = index;
    walk->session->State->ParsedColor = value;
  }
  uint8_t record[kColorRecordSize] = {static_cast<uint8_t>(kSigColor), static_cast<uint8_t>(kColorRecordSize)};
  record[2] = static_cast<uint8_t>(kColorRecordRGB & 0xFF);
  record[3] = static_cast<uint8_t>(kColorRecordRGB >> 8);
  record[4] = static_cast<uint8_t>(value & 0xFF);
  record[5] = static_cast<uint8_t>((value >> 8) & 0xFF);
  record[6] = static_cast<uint8_t>((value >> 16) & 0xFF);
  TavloRTItem* item = walk->writer.Item;
  const uint8_t* stored = record;
  uint32_t length = kColorRecordSize;
  if (item != nullptr) {
    const uint8_t* canonical = item->ConvertToCanonicalData(record, kSigColor, &length);
    if (canonical == nullptr) {
      import->LastStatus = kRTNoMemory;
      return;
    }
    stored = canonical;
  }
  plat::HeapFree(import->PaperColorRecord);
  import->PaperColorLength = 0;
  import->PaperColorRecord = static_cast<uint8_t*>(plat::HeapAllocate(length));
  if (import->PaperColorRecord == nullptr) {
    import->LastStatus = kRTNoMemory;
    return;
  }
  std::memcpy(import->PaperColorRecord, stored, length);
  import->PaperColorLength = length;
  import->PaperColorNumber = index;

  const plat::NoteHandle note = NoteOf(walk);
  // The note holds one page colour: a second import replaces the first one's rather than adding to it.
  (void)plat::ItemDelete(note, "$PaperColorEx");
  const RTStatus appended = plat::ItemAppend(note, plat::kItemSummary, "$PaperColorEx", plat::kTypeRichText,
                                             import->PaperColorRecord, import->PaperColorLength);
  const RTStatus numbered = plat::ItemSetNumber(note, "$PaperColor", import->PaperColorNumber);
  // A failed write of either item is what the walk reports, not the other's success.
  import->LastStatus = appended != kRTOk ? appended : numbered;
}

// ---- Sections -----------------------------------------------------------------------------------------

// Writes a collapsible section's head and end with the title and options handed over as the builder
// reads them, then moves the insertion point inside it.
void WriteSection(AlterContext_Info* walk, HTMLImport_Info* import, const HTMLNode_Info* div, const char* title,
                  const char* options) {
  RTSessionState* state = walk->session != nullptr ? walk->session->State : nullptr;
  if (state == nullptr) {
    import->LastStatus = kRTBadArgument;
    return;
  }
  const char* savedTitle = walk->text1;
  char* savedOptions = state->OptionsText;
  char* optionText = walk->session->WorkText;
  std::snprintf(optionText, sizeof walk->session->WorkText, "%s", options);
  walk->text1 = title;
  state->OptionsText = optionText;
  const bool wasAppending = import->InsertionPoint == nullptr;
  CDRecordNode* before = import->LastAppended;
  const RTStatus head = EmitCollapsibleSection(walk);
  const RTStatus end = EmitHotspotEnd(walk, kHotspotEndByte, 1);
  import->LastStatus = head != kRTOk ? head : end;
  if (import->LastAppended != before) EnterSection(import, div, import->LastAppended, wasAppending);
  walk->text1 = savedTitle;
  state->OptionsText = savedOptions;
}

// What the exported-section step found.
enum class ExportedSection { None, Untitled, Titled };

// The section's title parts p1 (sender), p2 (subject), p3 (date) make its title and border style.
ExportedSection ImportExportedSection(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  char p1[kPart1Size] = {}, p2[kPart2Size] = {}, p3[kPart3Size] = {};
  if (IsCollapsedSectionMarkup(import, node, p1, p2, p3) == 0) return ExportedSection::None;
  LSXLsiSession* session = walk->session;
  std::string title;
  const char* options = "BorderStyle='Single' ";
  if (p3[0] != '\0') {
    title = std::string(p1) + "---" + p3 + "---" + p2;
    options = "BorderStyle='PostReply' ";
  } else if (p1[0] != '\0') {
    title = std::string(p1) + "---" + p2;
    options = "BorderStyle='PostReply' ";
  } else {
    title = p2;
  }
  char* text = session != nullptr ? session->TextBuffer : nullptr;
  if (text != nullptr) {
    std::snprintf(text, sizeof session->TextBuffer, "%s", title.c_str());
    WriteSection(walk, import, node, text, options);
  } else {
    WriteSection(walk, import, node, title.c_str(), options);
  }
  // The div's content goes into the section: behind the last run or bracket end of its head.
  CDRecordNode* at = import->LastAppended;
  if (at != nullptr && at->Prev != nullptr) at = at->Prev;
  while (at != nullptr && !IsRun(at) && at->Signature != kSigEnd) at = at->Prev;
  import->InsertionPoint = at;
  // With a sender the section's own paragraphs serve the div.
  return p1[0] != '\0' ? ExportedSection::Titled : ExportedSection::Untitled;
}

// The first child's text when it is a quoted reply's line: a text longer than 32 bytes that begins
// "On ". The line is cut at a whole character to the scratch it is built in.
bool ReplyLine(HTMLImport_Info* import, const HTMLNode_Info* div, std::string* line) {
  const HTMLNode_Info* first = div->firstChild;
  if (first == nullptr || first->nodeType != kHTMLText || first->textEnd <= first->textStart ||
      first->textEnd - first->textStart <= kReplyLineMin || import->Lexer == nullptr)
    return false;
  const std::string_view raw = NodeText(import->Lexer, first);
  if (raw.size() <= kReplyLineMin || !plat::EqualNoCase(raw.substr(0, 3), "On ")) return false;
  char buffer[kReplyLineSize];
  const size_t n = CopyTextNodeText(import, first, buffer, sizeof buffer, nullptr);
  std::string text(buffer, n);
  while (!text.empty() && (text.back() == ' ' || text.back() == ',')) text.pop_back();
  if (text.size() < 3) return false;
  *line = std::move(text);
  return true;
}

// The sender's link of a quoted reply: an a element among the div's children or theirs, whose first
// child is a non-empty text. The search stays inside the div, a level or two deep.
bool IsSenderLink(const HTMLNode_Info* node) {
  const HTMLNode_Info* text = node != nullptr ? node->firstChild : nullptr;
  return Named(node, "a") && text != nullptr && text->nodeType == kHTMLText && text->textEnd > text->textStart;
}

HTMLNode_Info* SenderLink(HTMLNode_Info* div) {
  for (HTMLNode_Info* child = div->firstChild; child != nullptr; child = child->nextSibling) {
    if (IsSenderLink(child)) return child;
    for (HTMLNode_Info* grandchild = child->firstChild; grandchild != nullptr; grandchild = grandchild->nextSibling)
      if (IsSenderLink(grandchild)) return grandchild;
  }
  return nullptr;
}

bool ImportQuotedMail(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (!ClassIs(node, kQuoteClass)) return false;
  std::string line;
  if (!ReplyLine(import, node, &line)) return false;
  HTMLNode_Info* link = SenderLink(node);
  if (link == nullptr) return false;
  char sender[kSenderTextSize];
  const size_t senderLength = CopyTextNodeText(import, link->firstChild, sender, sizeof sender, nullptr);
  std::string title(sender, senderLength);
  title += "---";
  title.append(line, 3, std::string::npos);
  title += "---";
  title += line;
  title += ", wrote:";
  LSXLsiSession* session = walk->session;
  if (session != nullptr) {
    // The title is cut at a whole character to the session's text buffer.
    const size_t fit = plat::LmbcsFitLength(title.data(), title.size(), sizeof session->TextBuffer - 1);
    std::memcpy(session->TextBuffer, title.data(), fit);
    session->TextBuffer[fit] = '\0';
    WriteSection(walk, import, node, session->TextBuffer, "BorderStyle='PostReply' ");
  } else {
    WriteSection(walk, import, node, title.c_str(), "BorderStyle='PostReply' ");
  }
  // The reply line and the quoted message go into the section.
  CDRecordNode* last = import->LastAppended;
  import->InsertionPoint = last;
  for (CDRecordNode* n = last != nullptr ? last->Prev : nullptr; n != nullptr; n = n->Prev) {
    if (n->Signature == kSigTableCell || n->Signature == kSigLayoutTableCell || n->Signature == kSigPABDefinition ||
        IsRun(n)) {
      import->InsertionPoint = n;
      break;
    }
  }
  return true;
}

// A div that is the title part of an exported section whose parent the walk already rebuilt.
bool IsSectionTitlePart(HTMLImport_Info* import, HTMLNode_Info* node) {
  HTMLNode_Info* parent = node->parent;
  if (!Named(node, "div") || !Named(parent, "div")) return false;
  HTMLNode_Info* first = parent->firstChild;
  const bool placed = first == node ||
                      (Named(first, "span") && first->firstChild == nullptr && first->nextSibling == node);
  return placed && IsCollapsedSectionMarkup(import, parent, nullptr, nullptr, nullptr) != 0;
}

bool Hidden(HTMLImport_Info* import, HTMLNode_Info* node) {
  const ParserText visibility(ImportStyleValue(import, node, CSSProperty::Visibility));
  return visibility != nullptr && std::strlen(visibility.get()) >= 3 &&
         plat::EqualNoCase(std::string_view(visibility.get(), 3), "hid");
}

}  // namespace

WalkStep OpenBody(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t) {
  if (walk == nullptr || import == nullptr || node == nullptr) return WalkStep::Continue;
  const TavloRTItem* item = walk->writer.Item;
  const char* itemName = item != nullptr && item->ItemName != nullptr ? item->ItemName : walk->itemName;
  if (FindAttribute(node, "class") == nullptr && itemName != nullptr) {
    // Style rules for the class of the item being written (RTFBody for Body) apply to the body.
    const std::string className = std::string("RTF") + itemName;
    AppendClassName(node, className.c_str());
  }
  // The page colour: the body's style (its own or a style sheet's rule) goes over its bgcolor.
  const ParserText styled(ImportStyleValue(import, node, CSSProperty::BackgroundColor));
  if (styled != nullptr && styled.get()[0] != '\0' && !plat::TextEqualNoCase(styled.get(), "transparent")) {
    uint16_t index = 0;
    ColorValue value = 0;
    if (ParseColorName(styled.get(), &index, &value) == kRTOk) {
      WritePaperColor(walk, import, styled.get());
      return WalkStep::Continue;
    }
  }
  const HTMLAttr_Info* color = FindAttribute(node, "bgcolor");
  if (color != nullptr && color->value != nullptr && color->value[0] != '\0' &&
      !plat::TextEqualNoCase(color->value, "transparent"))
    WritePaperColor(walk, import, color->value);
  return WalkStep::Continue;
}

WalkStep OpenBlock(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t, WalkFrame& frame) {
  if (walk == nullptr || import == nullptr || node == nullptr) return WalkStep::Continue;
  if (IsSectionTitlePart(import, node)) return WalkStep::SkipNode;
  if (EngineTraceLevel > 2) ServerLog("%s: Step 1", kRTOk, node->elementName);
  OpenBlockDirection(import, node);
  if (Named(node, "div") && IsPositionedDiv(import, node) != 0) {
    if (!Hidden(import, node)) {
      CDRecordNode* const resume = import->InsertionPoint;
      import->LastStatus = ImportPositionedDiv(walk, import, node);
      CDRecordNode* const end = import->LastAppended;
      if (import->LastStatus == kRTOk && end != nullptr && end->Signature == kSigEnd && end->Prev != nullptr) {
        // The div's content goes into its layer, before the layer's end.
        frame.LayerEnd = end;
        frame.LayerResumeAtEnd = resume == nullptr;
        import->InsertionPoint = end->Prev;
      }
    }
    return WalkStep::Continue;
  }
  if (OpenEmptyBorderedDivInList(walk, import, node)) return WalkStep::SkipNode;
  if (OpenItemBlock(walk, import, node)) return WalkStep::Continue;
  bool sectionTitle = false;
  if (Named(node, "div")) {
    const ExportedSection exported = ImportExportedSection(walk, import, node);
    sectionTitle = exported == ExportedSection::Titled;
    if (exported == ExportedSection::None) ImportQuotedMail(walk, import, node);
  }
  OpenBlockParagraph(walk, import, node, sectionTitle);
  return WalkStep::Continue;
}

WalkStep CloseBlockquote(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, WalkFrame&) {
  if (walk == nullptr || import == nullptr || node == nullptr) return WalkStep::Continue;
  if (CloseItemBlock(walk, import, node)) return WalkStep::Continue;
  CloseIndentedBlockquote(walk, import, node);
  return WalkStep::Continue;
}

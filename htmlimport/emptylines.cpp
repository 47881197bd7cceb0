// Paragraphs a browser draws no line for. The steps of the walk open a paragraph where a block begins
// and another where it ends, without knowing what comes next: a cell whose first block is a table, a
// wrapper div around a list, a quote inside a quote leave paragraphs that hold nothing behind, and
// rich text shows each of them as an empty line. A browser draws no line for a block that holds no
// inline content, however many of them nest or follow each other. Once the walk is done, the whole
// list is at hand, and one pass over it takes out each such paragraph that another paragraph follows
// in the same place; what a reader sees as an empty line stays:
// - a paragraph holding anything but definitions, references and empty runs (text, a line break, a
//   picture, a table, a link);
// - a paragraph with a border of its own, unless the paragraph after it draws that border too (its
//   own record the same, or the bars of the blocks around it): a bordered block whose first block is
//   a block leaves such a paragraph before it, which the writers draw as a line beside the bar;
// - the empty line a sender draws with a line break alone in its block (`<div><br></div>`), whose run
//   the walk marks;
// - a list item, empty or not (its mark is drawn);
// - the last paragraph of a cell or of the page, which no paragraph follows (the writers show an
//   empty last paragraph as no line, and a table's rich text wants one after it).
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "engine/pabhelpers.h"
#include "htmlimport/internal.h"
#include "htmlimport/walk.h"
#include "platform/bytes.h"
#include "store/elemprops.h"
#include "store/pabdef.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

bool IsDefinitionRecord(const CDRecordNode* node) {
  return node != nullptr && (node->Signature == kSigPABDefinition || node->Signature == kSigPABHide ||
                             node->Signature == kSigStyleName);
}

bool IsEmptyRun(const CDRecordNode* node) {
  return node != nullptr && (node->Signature == kSigTextRun || node->Signature == kSigBidiTextRun) &&
         node->Length <= kTextRunFixedSize && (node->Flags & kNodeSenderLine) == 0;
}

// Whether the record is a paragraph's own border or HTML attributes (the bars of the blocks around
// it, its alignment), which stand right behind its reference.
bool OpensParagraph(const CDRecordNode* node) {
  const CDRecordNode* before = node->Prev;
  return (node->Signature == kSigBorderInfo || node->Signature == kSigHTMLAttributes) && before != nullptr &&
         (before->Signature == kSigPABReference || before->Signature == kSigHTMLAttributes);
}

// The other attributes' text of an HTML-attributes record (empty when the record is short of it).
std::string_view OtherAttributes(const CDRecordNode* record) {
  if (record->Data == nullptr || record->Length < kHTMLAttributesFixedSize) return {};
  size_t at = kHTMLAttributesFixedSize;
  // The id, class, style and title texts come before it.
  for (size_t part = 0; part < 4; ++part) at += plat::GetU16(record->Data + 4 + 2 * part);
  const size_t length = plat::GetU16(record->Data + kHTMLAttributesOtherLengthAt);
  if (at + length > record->Length) return {};
  return {reinterpret_cast<const char*>(record->Data) + at, length};
}

// Whether two border records draw the same border: the same bytes, but for the room inside it above
// and below the lines (a bordered block's first paragraph has the room above, its last the room below).
bool SameBorder(const CDRecordNode* one, const CDRecordNode* other) {
  constexpr size_t kInnerTopAt = 26, kInnerBottomAt = 30;
  if (one->Length != other->Length || one->Data == nullptr || other->Data == nullptr) return false;
  for (size_t at = 0; at < one->Length; ++at) {
    if (at == kInnerTopAt || at == kInnerTopAt + 1 || at == kInnerBottomAt || at == kInnerBottomAt + 1) continue;
    if (one->Data[at] != other->Data[at]) return false;
  }
  return true;
}

// Whether the paragraph whose reference this is draws the border record's bar as well: with a border
// record of the same bytes, or with the bars of the blocks around it, one of which is the block the
// border belongs to. Only the records that open the paragraph are looked at.
bool DrawsBorderToo(const CDRecordNode* reference, const CDRecordNode* border) {
  if (reference == nullptr || reference->Signature != kSigPABReference) return false;
  for (const CDRecordNode* n = reference->Next;
       n != nullptr && (n->Signature == kSigHTMLAttributes || n->Signature == kSigBorderInfo); n = n->Next) {
    if (n->Signature == kSigHTMLAttributes && OtherAttributes(n).substr(0, 6) == "bars=\"") return true;
    if (n->Signature == kSigBorderInfo && SameBorder(n, border)) return true;
  }
  return false;
}

// One stretch of a paragraph: from its paragraph record (or from a reference that follows what the
// paragraph holds, which the writers begin a paragraph of its own at) up to the next such record.
struct Stretch {
  CDRecordNode* First = nullptr;
  bool Holds = false;                    // anything a reader sees, or a list item's definition
  CDRecordNode* Reference = nullptr;     // the stretch's first reference
  const CDRecordNode* Border = nullptr;  // the paragraph's own border record
};

// The reference the paragraph that begins at the paragraph record opens with before anything else, or
// null: with one, the paragraph before it can go without changing the look of this one.
const CDRecordNode* OwnReference(const CDRecordNode* paragraph) {
  const CDRecordNode* n = paragraph->Next;
  while (IsDefinitionRecord(n)) n = n->Next;
  return n != nullptr && n->Signature == kSigPABReference ? n : nullptr;
}

}  // namespace

void DropUndrawnParagraphs(HTMLImport_Info* import) {
  if (import == nullptr) return;
  // The ids of the definitions the page wrote for list items: their paragraphs draw a mark.
  std::unordered_set<uint16_t> listDefinitions;
  Stretch open;
  const auto drop = [&](const Stretch& stretch, const CDRecordNode* end) {
    for (CDRecordNode* n = stretch.First; n != nullptr && n != end;) {
      // The definitions stay where they stand: later references may name them.
      n = IsDefinitionRecord(n) ? n->Next : DeletePendingNode(import, n);
    }
  };
  for (CDRecordNode* node = FirstPendingRecord(import); node != nullptr;) {
    CDRecordNode* const next = node->Next;
    if (node->Signature == kSigPABDefinition && node->Length >= kPABFlags2Offset + 2 && node->Data != nullptr) {
      const uint8_t* data = node->Data;
      if ((plat::GetU16(data + kPABFlagsOffset) & kPABListBits) != 0 ||
          (plat::GetU16(data + kPABFlags2Offset) & kPAB2ListStyleBits) != 0)
        listDefinitions.insert(plat::GetU16(data + kPABIdOffset));
    }
    if (node->Signature == kSigParagraph) {
      const CDRecordNode* reference = OwnReference(node);
      if (open.First != nullptr && !open.Holds && reference != nullptr &&
          (open.Border == nullptr || DrawsBorderToo(reference, open.Border)))
        drop(open, node);
      open = Stretch{node, false, nullptr, nullptr};
    } else if (node->Signature == kSigPABReference) {
      if (open.First != nullptr && !open.Holds && open.Reference != nullptr &&
          (open.Border == nullptr || DrawsBorderToo(node, open.Border))) {
        // A reference that follows one whose paragraph holds nothing: the writers would draw that one
        // as an empty line before this.
        const bool fromReference = open.First == open.Reference;
        drop(Stretch{open.Reference}, node);
        if (fromReference) open.First = node;
        open.Reference = nullptr;
        open.Border = nullptr;
      }
      if (open.First == nullptr || open.Holds) {
        // A reference behind what a paragraph holds begins a stretch the writers draw on its own.
        if (open.Holds) open = Stretch{node, false, nullptr, nullptr};
        else if (open.First == nullptr) open.First = node;
      }
      if (open.Reference == nullptr) open.Reference = node;
      if (node->Length >= kPABReferenceIDAt + 2 && node->Data != nullptr &&
          listDefinitions.count(plat::GetU16(node->Data + kPABReferenceIDAt)) != 0)
        open.Holds = true;
    } else if (IsDefinitionRecord(node) || IsEmptyRun(node)) {
      if (open.First == nullptr) open.First = node;
    } else if (open.First != nullptr && !open.Holds && OpensParagraph(node)) {
      // The paragraph's own border and attributes (its bars, its alignment): no line of their own.
      if (node->Signature == kSigBorderInfo) open.Border = node;
    } else {
      // Text, a line break, a picture, a table's or a cell's record: the stretch is drawn, and one that
      // a cell or a table record closes is the last of its place.
      if (open.First == nullptr) open.First = node;
      open.Holds = true;
    }
    node = next;
  }
}

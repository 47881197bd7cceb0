// Paragraphs a browser draws no line for. The steps of the walk open a paragraph where a block begins
// and another where it ends, without knowing what comes next: a cell whose first block is a table, a
// wrapper div around a list, a quote inside a quote leave paragraphs that hold nothing behind, and
// rich text shows each of them as an empty line. A browser draws no line for a block that holds no
// inline content, however many of them nest or follow each other. Once the walk is done, the whole
// list is at hand, and one pass over it takes out each such paragraph that another paragraph follows
// in the same place; what a reader sees as an empty line stays:
// - a paragraph holding anything but definitions, references and empty runs (text, a line break, a
//   picture, a table, a link, a border of its own);
// - the empty line a sender draws with a line break alone in its block (`<div><br></div>`), whose run
//   the walk marks;
// - a list item, empty or not (its mark is drawn);
// - the last paragraph of a cell or of the page, which no paragraph follows (the writers show an
//   empty last paragraph as no line, and a table's rich text wants one after it).
#include <cstdint>
#include <unordered_set>

#include "engine/pabhelpers.h"
#include "htmlimport/internal.h"
#include "htmlimport/walk.h"
#include "platform/bytes.h"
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

// Whether the paragraph that begins at the paragraph record names its own definition before anything
// else: the one before it can then go without changing the look of this one.
bool HasOwnReference(const CDRecordNode* paragraph) {
  const CDRecordNode* n = paragraph->Next;
  while (IsDefinitionRecord(n)) n = n->Next;
  return n != nullptr && n->Signature == kSigPABReference;
}

// One stretch of a paragraph: from its paragraph record (or from a reference that follows what the
// paragraph holds, which the writers begin a paragraph of its own at) up to the next such record.
struct Stretch {
  CDRecordNode* First = nullptr;
  bool Holds = false;  // anything a reader sees, or a list item's definition
};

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
      if (open.First != nullptr && !open.Holds && HasOwnReference(node)) drop(open, node);
      open = Stretch{node, false};
    } else if (node->Signature == kSigPABReference) {
      if (open.First == nullptr || open.Holds) {
        // A reference behind what a paragraph holds begins a stretch the writers draw on its own.
        if (open.Holds) open = Stretch{node, false};
        else if (open.First == nullptr) open.First = node;
      }
      if (node->Length >= kPABReferenceIDAt + 2 && node->Data != nullptr &&
          listDefinitions.count(plat::GetU16(node->Data + kPABReferenceIDAt)) != 0)
        open.Holds = true;
    } else if (IsDefinitionRecord(node) || IsEmptyRun(node)) {
      if (open.First == nullptr) open.First = node;
    } else {
      // Text, a line break, a picture, a table's or a cell's record: the stretch is drawn, and one that
      // a cell or a table record closes is the last of its place.
      if (open.First == nullptr) open.First = node;
      open.Holds = true;
    }
    node = next;
  }
}

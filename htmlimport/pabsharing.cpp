// Paragraph definitions shared as the pending list is handed over. The walk makes a definition for
// every list and for every block whose look it changes, and a long page makes the same one again and
// again: a digest of mail holds a list per message. Rich text names a definition by its id in every
// paragraph that uses it, so a definition equal to one handed over before is left out and the
// paragraphs that name it name the earlier one; the item keeps one definition per look, which keeps
// a digest within what the renderers write as lists and style rules, and within the definitions a
// paragraph action can hold.
//
// Only what cannot change meaning is shared: definitions outside tables (the appender fits a cell's
// to its cell), with an id this import gave out and gave to that one definition alone, that no other
// record and nothing after the import names. A definition is never shared with one a paragraph still
// open around the next uses: the paragraph before it, and each paragraph before that one at a
// smaller margin with none at its own margin or less between them (the items of the lists the
// paragraph before stands in; a paragraph that is no item, at an item's margin, goes on in that
// item), an item of a mark of its own standing in its list on a definition of its own. Two lists side by side stay two lists, each numbered from one, also after a list nested
// in the first one's last item.
//
// Ids are 16-bit: once the import has given out the last one, every later definition has that id
// (NextImportPABID), and a reference uses the nearest definition of its id before it. Such a
// definition is shared as well, one by one in list order: its references up to the next definition
// of the id name the earlier one (never the one the paragraph before uses), or, when it equals the
// definition of the id in force, it is left out and they name that one. The last definition of the id in the list is written whenever it
// would name another id, since what comes after the import names the id; no other record may name it.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "htmlimport/internal.h"
#include "platform/bytes.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/elemprops.h"
#include "store/outputstream.h"
#include "store/pabdef.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

// Records other than references that name a definition by id: the words at these offsets.
bool NamesDefinitions(CDRecordSignature signature) {
  return signature == kSigPABHide || signature == kSigPABFormRef || signature == kSigPABFormulaRef;
}
constexpr size_t kNamedIDOffsets[] = {2, 4};
// The last paragraph-definition id, which every definition has once the import has given out the others.
constexpr uint16_t kLastID = 0xFFFF;

uint16_t Word(const CDRecordNode* node, size_t at) {
  return node->Data != nullptr && node->Length >= at + 2 ? plat::GetU16(node->Data + at) : 0;
}

// Whether the HTML-attributes record the walk writes right after an item's reference names a mark of
// the item's own (type="NAME"). Such an item stands in the list open before it, on a definition of
// its own.
bool NamesOwnMark(const CDRecordNode* record) {
  if (record->Signature != kSigHTMLAttributes || record->Data == nullptr || record->Length < kHTMLAttributesFixedSize)
    return false;
  size_t at = kHTMLAttributesFixedSize;
  for (size_t part = 0; part < 4; ++part) at += plat::GetU16(record->Data + 4 + 2 * part);
  const size_t length = plat::GetU16(record->Data + kHTMLAttributesOtherLengthAt);
  if (at + length > record->Length) return false;
  const std::string_view other(reinterpret_cast<const char*>(record->Data) + at, length);
  for (size_t found = other.find("type=\""); found != std::string_view::npos; found = other.find("type=\"", found + 1))
    if (found == 0 || other[found - 1] == ' ') return true;
  return false;
}

}  // namespace

DefinitionSharing::DefinitionSharing(const HTMLImport_Info* import, const AlterContext_Info* walk,
                                     const CDRecordNode* first) {
  const LSXLsiSession* session = walk != nullptr ? walk->session : nullptr;
  // Held-back definitions are found by id when a reference names it: none may be in play.
  if (import == nullptr || walk == nullptr || session == nullptr || session->State == nullptr ||
      session->State->SavedPABCount != 0 || import->FirstImportPABID == 0)
    return;
  try {
    for (const CDRecordNode* node = first; node != nullptr; node = node->Next) {
      if (node->Signature == kSigPABDefinition) {
        const uint16_t id = Word(node, kPABDefinitionIDAt);
        ++definitions_[id];
        lastOfID_[id] = node;
      } else if (NamesDefinitions(node->Signature)) {
        for (const size_t at : kNamedIDOffsets) pinned_.insert(Word(node, at));
      }
    }
    // What the walk goes on with after the import names these.
    walkNames_[0] = plat::GetU16(walk->currentPAB + kPABDefinitionIDAt);
    walkNames_[1] = plat::GetU16(walk->currentPABRef + kPABReferenceIDAt);
    firstID_ = import->FirstImportPABID;
    on_ = true;
  } catch (const std::bad_alloc&) {
    // An import that cannot share writes other records than one that can: it answers no memory,
    // never a body that differs with the memory there was.
    on_ = false;
    failed_ = true;
  }
}

bool DefinitionSharing::Shareable(uint16_t id, const OutputStream_Info* writer) const {
  if (!on_ || id < firstID_ || writer->OutputTableDepth != 0 || writer->NextPABID != 0 || pinned_.count(id) != 0)
    return false;
  return Repeated(id) || (definitions_.count(id) != 0 && id != walkNames_[0] && id != walkNames_[1]);
}

bool DefinitionSharing::Repeated(uint16_t id) const {
  // Only the last id: a definition the walk writes again under its id (a list going on after another
  // one nested in it) goes on naming what the earlier one named, which sharing one by one could part.
  if (id != kLastID) return false;
  const auto count = definitions_.find(id);
  return count != definitions_.end() && count->second > 1;
}

RTStatus DefinitionSharing::HandOver(const CDRecordNode* node, OutputStream_Info* writer) {
  const uint32_t length = PaddedRecordLength(node->Length);
  if (!on_ || failed_ || node->Data == nullptr) return Appended(AppendCDRecord(node->Data, node->Signature, length, writer));
  const bool afterReference = afterReference_;
  afterReference_ = false;
  try {
    if (node->Signature == kSigPABDefinition && node->Length >= kPABDefinitionIDAt + 2) {
      const uint16_t id = Word(node, kPABDefinitionIDAt);
      _CDPABDEFEXT def;
      if (ReadPABDefinition(node->Data, node->Length, &def) == kRTOk)
        margins_[id] = {def.FirstLineLeftMargin, static_cast<uint16_t>((def.Flags & kPABListBits) != 0 ? 1 : 0)};
      const bool repeated = Repeated(id);
      // This definition replaces what its id named before, for the references after it.
      if (repeated) shared_.erase(id);
      if (Shareable(id, writer)) {
        std::string key(reinterpret_cast<const char*>(node->Data), length);
        key[kPABDefinitionIDAt] = key[kPABDefinitionIDAt + 1] = '\0';
        // Equal to the definition of the last id in force, it is left out even when the paragraph
        // before names that id: the two name one id whether it is written again or not.
        if (repeated) {
          const auto inForce = inForce_.find(id);
          if (inForce != inForce_.end() && inForce->second == key) {
            writer->CurrentPABID = id;
            return kRTOk;
          }
        }
        std::vector<uint16_t>& holders = looks_[key];
        for (const uint16_t earlier : holders) {
          if (earlier == lastReference_ || openCount_.count(earlier) != 0 || (repeated && node == lastOfID_[id]))
            continue;
          shared_[id] = earlier;
          writer->CurrentPABID = earlier;
          return kRTOk;
        }
        const RTStatus st = AppendCDRecord(node->Data, node->Signature, length, writer);
        if (st == kRTOk && !repeated) holders.push_back(id);
        if (st == kRTOk && repeated) inForce_[id] = std::move(key);
        return st;
      }
      if (repeated) inForce_.erase(id);
    } else if (node->Signature == kSigPABReference && node->Length >= kPABReferenceIDAt + 2) {
      uint16_t id = Word(node, kPABReferenceIDAt);
      const auto earlier = shared_.find(id);
      // A reference the appender gives an id of its own keeps its record.
      const bool named = writer->NextPABID == 0 && writer->PendingPABRefID == 0;
      // A table's paragraphs stand inside the paragraph that holds the table (an item that ends with
      // a table is still the item open before what follows the table): they close none around it.
      const bool inTable = writer->OutputTableDepth != 0;
      if (earlier != shared_.end() && named) {
        id = earlier->second;
        uint8_t record[kPABReferenceIDAt + 2] = {};
        std::memcpy(record, node->Data, std::min<size_t>(sizeof record, length));
        plat::PutU16(record + kPABReferenceIDAt, id);
        if (!inTable) {
          lastReference_ = id;
          Open(id);
          afterReference_ = true;
        }
        return AppendCDRecord(record, node->Signature, sizeof record, writer);
      }
      if (!inTable) {
        lastReference_ = named && id != 0 ? id : 0;
        Open(lastReference_);
        afterReference_ = true;
      }
      return Appended(AppendCDRecord(node->Data, node->Signature, length, writer));
    }
    // An item of a mark of its own leaves the list it stands in open.
    if (afterReference && NamesOwnMark(node)) KeepListOpen();
  } catch (const std::bad_alloc&) {
    // Without the memory to remember more, what is handed over from here on is as the walk made it,
    // and the import answers no memory.
    looks_.clear();
    failed_ = true;
  }
  return Appended(AppendCDRecord(node->Data, node->Signature, length, writer));
}

void DefinitionSharing::Open(uint16_t id) {
  // A definition not handed over by this import stands at the page's margin.
  const auto margin = margins_.find(id);
  const uint16_t at = margin != margins_.end() ? margin->second.Margin : 0;
  const uint16_t list = margin != margins_.end() ? margin->second.List : 0;
  closed_.clear();
  // A paragraph at a list's margin that is no item goes on in the list's last item (text after a
  // list nested in it): the list stays open.
  while (!open_.empty() &&
         (open_.back().Margin > at || (open_.back().Margin == at && (list != 0 || open_.back().List == 0)))) {
    closed_.push_back(open_.back());
    Forget(open_.back().ID);
    open_.pop_back();
  }
  opened_ = id != 0;
  if (opened_) {
    open_.push_back({at, list, id});
    ++openCount_[id];
  }
}

void DefinitionSharing::KeepListOpen() {
  if (!opened_ || open_.empty()) return;
  // The item stays open, on top of the paragraphs it closed at its own margin (its list's items).
  const OpenParagraph item = open_.back();
  open_.pop_back();
  for (auto it = closed_.rbegin(); it != closed_.rend(); ++it) {
    if (it->Margin != item.Margin) continue;
    open_.push_back(*it);
    ++openCount_[it->ID];
  }
  open_.push_back(item);
  closed_.clear();
}

void DefinitionSharing::Forget(uint16_t id) {
  const auto count = openCount_.find(id);
  if (count != openCount_.end() && --count->second == 0) openCount_.erase(count);
}

RTStatus DefinitionSharing::Appended(RTStatus appended) const {
  return appended == kRTOk && failed_ ? kRTNoMemory : appended;
}

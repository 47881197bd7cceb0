// The rewrite of delimited runs in the field import's source records. It works on the records in
// memory; nothing goes back to the note.
#include "htmlimport/delimited.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "htmlimport/htmlimport.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "store/recordlist.h"

namespace {

// A rewritten record keeps to the size of one record buffer; a longer text goes on in a new record.
constexpr size_t kMaxRecordText = kWriteBufferSize - kTextRunFixedSize;

// The rewritten text of one record, in pieces that each fit a record. A unit (a character, an
// entity, a bracket, the comment) is never cut between two pieces.
class PieceWriter {
 public:
  void Put(std::string_view unit) {
    if (pieces_.back().size() + unit.size() > kMaxRecordText) pieces_.emplace_back();
    pieces_.back() += unit;
  }
  const std::vector<std::string>& Pieces() const { return pieces_; }

 private:
  std::vector<std::string> pieces_ = {std::string()};
};

// A node owning a copy of the record: the header given, then the text; its length word set.
CDRecordNode* NewRecordNode(CDRecordSignature signature, const uint8_t* header, std::string_view text,
                            uint32_t sequence) {
  const size_t length = kTextRunFixedSize + text.size();
  CDRecordNode* node = NewCDRecordNode();
  auto* data = static_cast<uint8_t*>(plat::HeapAllocate(PaddedRecordLength(static_cast<uint32_t>(length))));
  if (node == nullptr || data == nullptr) {
    FreeCDRecordNode(node);
    plat::HeapFree(data);
    return nullptr;
  }
  if (header != nullptr) {
    std::memcpy(data, header, kTextRunFixedSize);
  } else {
    std::memset(data, 0, kTextRunFixedSize);
    plat::PutU16(data, signature);
  }
  plat::PutU16(data + 2, static_cast<uint16_t>(length));
  if (!text.empty()) std::memcpy(data + kTextRunFixedSize, text.data(), text.size());
  if ((length & 1u) != 0) data[length] = 0;
  node->Signature = signature;
  node->Length = static_cast<uint32_t>(length);
  node->Sequence = sequence;
  node->Flags = kNodeOwnsData;
  node->Data = data;
  return node;
}

void LinkBefore(CDRecordList_Info* list, CDRecordNode* at, CDRecordNode* node) {
  node->Next = at;
  node->Prev = at->Prev;
  if (at->Prev != nullptr) {
    at->Prev->Next = node;
  } else {
    list->FirstNode = node;
  }
  at->Prev = node;
}

void LinkAfter(CDRecordList_Info* list, CDRecordNode* at, CDRecordNode* node) {
  at->InsertAfter(node);
  if (list->LastNode == at) list->LastNode = node;
}

void AppendEscaped(PieceWriter* out, uint8_t byte) {
  switch (byte) {
    case '"': out->Put("&quot;"); break;
    case '&': out->Put("&amp;"); break;
    case '<': out->Put("&lt;"); break;
    case '>': out->Put("&gt;"); break;
    default: out->Put(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  }
}

struct MarkState {
  bool inRegion = false;
  bool justOpened = false;
  bool inPassthru = false;
  bool passthruClosed = false;
};

// Rewrites one text record. Nothing is changed before every allocation succeeded.
RTStatus MarkTextRecord(CDRecordList_Info* list, CDRecordNode* node, std::string_view start, std::string_view end,
                        MarkState* state) {
  const uint8_t* data = node->Data;
  const size_t length = node->Length;
  PieceWriter out;
  bool changed = false;
  int endsBefore = 0;
  int beginsAfter = 0;
  auto at = [&](size_t i, std::string_view delimiter) {
    return i + delimiter.size() <= length && std::memcmp(data + i, delimiter.data(), delimiter.size()) == 0;
  };
  for (size_t i = kTextRunFixedSize; i < length;) {
    // Characters are taken whole: a delimiter never matches inside a multi-byte character.
    const size_t n = plat::LmbcsCharLength(data + i, length - i);
    const std::string_view character(reinterpret_cast<const char*>(data + i), n);
    if (!state->inRegion) {
      if (at(i, start)) {
        if (state->inPassthru) {
          ++endsBefore;
          state->inPassthru = false;
          state->passthruClosed = true;
        }
        out.Put("[");
        state->inRegion = true;
        state->justOpened = true;
        changed = true;
        i += start.size();
      } else {
        out.Put(character);
        i += n;
      }
      continue;
    }
    changed = true;
    if (state->justOpened && data[i] != '<') out.Put("<!-- -->");
    if (at(i, end)) {
      out.Put("]");
      i += end.size();
      state->inRegion = false;
      if (state->passthruClosed) {
        ++beginsAfter;
        state->passthruClosed = false;
        state->inPassthru = true;
      }
      continue;
    }
    if (n > 1) {
      out.Put(character);
    } else {
      AppendEscaped(&out, data[i]);
    }
    state->justOpened = false;
    i += n;
  }
  if (!changed) return kRTOk;

  // Every record first: the rewritten pieces and the pass-through records around them.
  const std::vector<std::string>& pieces = out.Pieces();
  std::vector<CDRecordNode*> made;
  bool failed = false;
  for (const std::string& piece : pieces) {
    CDRecordNode* made1 = NewRecordNode(kSigTextRun, data, piece, node->Sequence);
    failed = failed || made1 == nullptr;
    made.push_back(made1);
  }
  for (int k = 0; k < endsBefore + beginsAfter; ++k) {
    CDRecordNode* marker = NewRecordNode(k < endsBefore ? kSigHTMLEnd : kSigHTMLBegin, nullptr, {}, node->Sequence);
    failed = failed || marker == nullptr;
    made.push_back(marker);
  }
  if (failed) {
    for (CDRecordNode* m : made) FreeCDRecordNode(m);
    return kRTNoMemory;
  }

  // The first piece becomes the node's own record; a view of its text follows it.
  CDRecordNode* first = made[0];
  if ((node->Flags & kNodeOwnsData) != 0) plat::HeapFree(node->Data);
  if (TextRunExtra* extra = TextRunExtraOf(node)) {
    if ((node->Flags & kNodeOwnsText) != 0) plat::HeapFree(extra->Text);
    extra->Text = reinterpret_cast<char*>(first->Data + kTextRunFixedSize);
    extra->Length = static_cast<uint16_t>(first->Length - kTextRunFixedSize);
  }
  node->Data = first->Data;
  node->Length = first->Length;
  node->Flags = kNodeOwnsData;
  first->Data = nullptr;
  FreeCDRecordNode(first);

  CDRecordNode* last = node;
  for (size_t k = 1; k < pieces.size(); ++k) {
    LinkAfter(list, last, made[k]);
    last = made[k];
  }
  for (int k = 0; k < endsBefore; ++k) LinkBefore(list, node, made[pieces.size() + k]);
  for (int k = 0; k < beginsAfter; ++k) LinkAfter(list, last, made[pieces.size() + endsBefore + k]);
  return kRTOk;
}

}  // namespace

RTStatus MarkImportDelimitedHTML(CDRecordList_Info* source, HTMLImport_Info* import) {
  if (source == nullptr || import == nullptr || import->PassthruStart == nullptr || import->PassthruEnd == nullptr) {
    return kRTOk;
  }
  const std::string_view start = import->PassthruStart;
  const std::string_view end = import->PassthruEnd;
  if (start.empty() || end.empty()) return kRTOk;
  MarkState state;
  for (CDRecordNode* node = NextCDRecord(source, nullptr); node != nullptr;) {
    // Records this call inserts stand between the node and the one it was followed by.
    CDRecordNode* next = node->Next;
    if (node->Signature == kSigHTMLBegin) {
      state.inPassthru = true;
    } else if (node->Signature == kSigHTMLEnd) {
      state.inPassthru = false;
    } else if (node->Signature == kSigTextRun && node->Length >= kTextRunFixedSize && node->Data != nullptr &&
               (state.inRegion || node->Length >= start.size() + kTextRunFixedSize)) {
      if (const RTStatus status = MarkTextRecord(source, node, start, end, &state); status != kRTOk) return status;
    }
    node = next;
  }
  return kRTOk;
}

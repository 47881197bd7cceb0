// The chunk's gateway to the command engine: every chunk method reaches AlterRichText through here.
#include "store/rtchunk.h"

#include "engine/alterrichtext.h"
#include "platform/notesdb.h"
#include "store/chunkdef.h"
#include "store/rtitem.h"
#include "store/librarylock.h"

namespace {

AlterRichTextEntry gAlterEntry = AlterRichTextInternal;

}  // namespace

void SetAlterRichTextEntry(AlterRichTextEntry entry) {
  gAlterEntry = entry != nullptr ? entry : AlterRichTextInternal;
}

void TavloRTChunk::AlterRichText(RTAction code, uint16_t a, uint16_t b, uint16_t c, uint16_t d, const char* text1,
                                 const char* text2, const char* definition, TavloRTChunk* secondChunk) try {
  const LibraryGuard guard;
  Status = kRTOk;
  if (Item == nullptr || State == nullptr) {
    Status = kRTBadArgument;
    return;
  }
  const uint32_t note = Item->NoteHandle;
  const bool present =
      note != 0 && Item->ItemName != nullptr && plat::ItemInfoFirst(note, Item->ItemName, nullptr) == plat::kOK;
  const bool replacedByMime = Item->State != nullptr && Item->State->ReplacedByMime == 2;
  if (!present && !replacedByMime) return;

  const uint32_t simple = State->SimpleDefinition;
  chunkdef_info* ownLast = LastChunkClause(State->Clauses);
  chunkdef_info* extra = nullptr;
  if (definition != nullptr && definition[0] != '\0') {
    uint32_t extraSimple = 0;
    extra = ParseChunkDefinition(Session, ownLast, definition, &extraSimple);
    State->SimpleDefinition = simple != 0 && extraSimple != 0 ? 1 : 0;
  }
  const RTStatus result =
      gAlterEntry(this, note, Item->ItemName, code, a, b, c, d, text1, text2, nullptr, extra, secondChunk);
  State->SimpleDefinition = simple;
  if (extra != nullptr) {
    // The extra clauses were the chunk's for this call only.
    if (ownLast != nullptr) {
      if (ownLast->Next == extra) ownLast->Next = nullptr;
      if (ownLast->chainNext == extra) ownLast->chainNext = nullptr;
    } else if (State->Clauses == extra) {
      State->Clauses = nullptr;
    }
    FreeChunkClauses(extra);
  }

  if (result != kRTOk && result != kRTNothingToSave) {
    Status = result;
    return;
  }
  if (Status == kRTNothingToSave || result == kRTNothingToSave) {
    Status = kRTOk;
    return;
  }
  // A change that could not be saved is the call's failure.
  if (Status == kRTOk && Item->AutoSave != 0) Status = plat::NoteUpdate(note, plat::kUpdateForce);
} catch (...) {
  // Every chunk method passes here: none lets an exception (memory running out) reach its caller.
  const LibraryGuard guard;
  LogStoppedEntry("AlterRichText");
  Status = kRTNoMemory;
}

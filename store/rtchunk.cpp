/*
 * Holds the selection a chunk makes in a rich text item, as a list of parsed clauses plus the same
 * definition printed back to text, and answers which action codes rebuild the item. Redefine
 * parses a definition and passes it to Install, which swaps it in. DefineSubChunk extends a copy
 * of the clauses in a new chunk, while ZoomIn extends the chunk's own list and ZoomOut goes back
 * through saved text. A chunk registers with its session when made and unregisters when destroyed.
 * Detach empties it without destroying it, so that AttachDefaultChunk can fill it again.
 */
#include "store/rtchunk.h"

#include <cstring>
#include <new>
#include <string_view>

#include "store/altercontext.h"
#include "store/chunkdef.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/textcopy.h"
#include "store/noteids.h"
#include "platform/notesdb.h"
#include "store/pool.h"
#include "store/librarylock.h"

// ---------------------------------------------------------------------------------------------
// Which actions rebuild the item

const CommandAttributeTable_Info CommandAttributeTable = {
    {
      {2351, 1, 0, 0},
      {2352, 1, 0, 0},
      {2353, 1, 0, 0},
      {2354, 1, 0, 0},
      {2355, 1, 0, 0},
      {2356, 1, 0, 0},
      {2357, 1, 0, 0},
      {2358, 1, 0, 0},
      {2359, 1, 0, 0},
      {2360, 1, 0, 0},
      {2361, 1, 0, 0},
      {2362, 1, 0, 0},
      {2363, 1, 0, 0},
      {2364, 1, 0, 0},
      {2365, 0, 0, 0},
      {2366, 1, 0, 0},
      {2367, 0, 0, 0},
      {2368, 0, 0, 0},
      {2369, 0, 0, 0},
      {2370, 0, 0, 0},
      {2371, 0, 0, 0},
      {2372, 1, 0, 0},
      {2373, 1, 0, 0},
      {2374, 1, 0, 0},
      {2375, 1, 0, 0},
      {2376, 1, 0, 0},
      {2377, 1, 0, 0},
      {2378, 1, 0, 0},
      {2379, 1, 0, 0},
      {2380, 1, 0, 0},
      {2381, 1, 0, 0},
      {2382, 1, 0, 0},
      {2383, 1, 0, 0},
      {2384, 1, 0, 0},
      {2385, 1, 0, 0},
      {2386, 1, 0, 0},
      {2387, 1, 0, 0},
      {2388, 1, 0, 0},
      {2389, 1, 0, 0},
      {2390, 1, 0, 0},
      {2391, 1, 0, 0},
      {2392, 1, 0, 0},
      {2393, 1, 0, 0},
      {2394, 1, 0, 0},
      {2395, 1, 0, 0},
      {2396, 1, 0, 0},
      {2397, 1, 0, 0},
      {2398, 0, 0, 0},
      {2399, 1, 0, 0},
      {2400, 0, 0, 0},
      {2401, 0, 0, 0},
      {2402, 0, 0, 0},
      {2403, 0, 0, 0},
      {2404, 1, 0, 0},
      {2405, 1, 0, 0},
      {2406, 1, 0, 0},
      {2407, 0, 0, 0},
      {2408, 0, 0, 0},
      {2409, 1, 0, 0},
      {2410, 1, 0, 0},
      {2411, 1, 0, 0},
      {2412, 1, 0, 0},
      {2413, 1, 0, 0},
      {2414, 0, 0, 0},
      {2415, 1, 0, 0},
      {2416, 1, 0, 0},
      {2417, 1, 0, 0},
      {2418, 0, 0, 0},
      {2419, 0, 0, 0},
      {2420, 0, 0, 0},
      {2421, 0, 0, 0},
      {2422, 1, 0, 0},
      {2423, 1, 0, 0},
      {2424, 1, 0, 0},
      {2425, 1, 0, 0},
      {2426, 1, 0, 0},
      {2427, 0, 0, 0},
      {2428, 1, 0, 0},
      {2429, 1, 0, 0},
      {2430, 1, 0, 0},
      {2431, 0, 0, 0},
      {2432, 0, 0, 0},
      {2433, 1, 0, 0},
      {2434, 1, 0, 0},
      {2435, 0, 0, 0},
      {2436, 0, 0, 0},
      {2437, 1, 0, 0},
      {2438, 1, 0, 0},
      {2439, 1, 0, 0},
      {2440, 1, 0, 0},
      {2441, 1, 0, 0},
      {2442, 1, 0, 0},
      {2443, 1, 0, 0},
      {2444, 0, 0, 0},
      {2445, 1, 0, 0},
      {2446, 1, 0, 0},
      {2447, 1, 0, 0},
      {2448, 1, 0, 0},
      {2449, 1, 0, 0},
    },
    {
      {2801, 1, 0, 0},
      {2802, 1, 0, 0},
      {2803, 1, 0, 0},
      {2804, 0, 0, 0},
      {2805, 1, 0, 0},
      {2806, 1, 0, 0},
      {2807, 1, 0, 0},
      {2808, 1, 0, 0},
      {2809, 1, 0, 0},
      {2810, 1, 0, 0},
      {2811, 1, 0, 0},
      {2812, 1, 0, 0},
      {2813, 1, 0, 0},
      {2814, 1, 0, 0},
      {2815, 1, 0, 0},
      {2816, 1, 0, 0},
      {2817, 1, 0, 0},
      {2818, 0, 0, 0},
      {2819, 1, 0, 0},
      {2820, 1, 0, 0},
      {2821, 1, 0, 0},
    },
};

namespace {

// Codes below the table that rebuild the item.
constexpr RTAction kModifyingLowCodes[] = {4, 6, 8, 10, 17, 19, 21, 23, 25, 30, 32, 34, 40, 42, 44, 48, 49, 54, 55, 68, 69};

// The scan stops at 65,535, so a longer text is reported as 65,535 and the cast cannot wrap it to
// a small number. A null text counts as 0.
uint16_t Length16(const char* text) { return text == nullptr ? 0 : static_cast<uint16_t>(strnlen(text, 0xFFFF)); }

}  // namespace

// The row is found by position, not by search: the low rows start at 2351, so 2365 lands on index
// 14. Rows must therefore stay in code order without gaps. Returns null for a code outside both
// tables.
const CommandAttribute_Info* FindCommandAttribute(RTAction code) {
  if (code >= kCommandAttributeLowFirst && size_t{code} - kCommandAttributeLowFirst < kCommandAttributeLowRows) {
    const CommandAttribute_Info& row = CommandAttributeTable.Low[code - kCommandAttributeLowFirst];
    // Comparing the row's own code turns a misplaced row into a null answer instead of another
    // action's attributes.
    return row.Code == code ? &row : nullptr;
  }
  if (code >= kCommandAttributeHighFirst && size_t{code} - kCommandAttributeHighFirst < kCommandAttributeHighRows) {
    const CommandAttribute_Info& row = CommandAttributeTable.High[code - kCommandAttributeHighFirst];
    return row.Code == code ? &row : nullptr;
  }
  return nullptr;
}

// Returns 1 when the action rebuilds the item, else 0; a code that is found nowhere counts as not
// modifying.
int ActionModifies(RTAction code, uint16_t number1) {
  // For these two actions the answer depends on the first number argument. They have to be settled
  // before the lookups below, which see nothing but the code.
  if (code == kActionLinkMatching && number1 == kLinkMatchKeyword) return 0;
  if (code == kActionRegexLink && number1 == kActionRegexKeywords) return 0;
  if (code < kCommandAttributeLowFirst) {
    // Codes ahead of the table have no rows; being in the list is the whole answer. Code 4 is
    // listed, code 5 is not and gives 0.
    for (const RTAction c : kModifyingLowCodes)
      if (c == code) return 1;
    return 0;
  }
  const CommandAttribute_Info* row = FindCommandAttribute(code);
  return row != nullptr && row->Modifies != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// State block

void RTChunkState::Clear() {
  // Overwrites the fields without freeing anything, so whatever the state owns must be released or
  // handed on before this is called.
  Tag = kChunkStateTag;
  Clauses = nullptr;
  SimpleDefinition = 0;
  ActOnText = nullptr;
  QueryLinkData = nullptr;
  GenContext = nullptr;
  OwnedNodes = nullptr;
  PoolBlockCount = 0;
  PoolBlocks = nullptr;
  OwnedBlock1 = nullptr;
  OwnedBlock2 = nullptr;
  MatchAgain = 0;
  // Handle and pointer are reset together because the chunk's destructor reads them as a pair: a
  // handle that is set means a block to free, a pointer that is set means it is still locked.
  for (size_t i = 0; i < kChunkEventBlocks; ++i) {
    EventBlockHandles[i] = plat::kNullHandle;
    EventBlocks[i] = nullptr;
  }
  RowKeyCount = 0;
  RowKeys = nullptr;
  StyleSheetText = nullptr;
  StyleSheetLength = 0;
  MimeImages = nullptr;
  ReceivedMail = 0;
  CarriesSelection = 0;
  CarriedSelection = nullptr;
  ReceivedAttachments = nullptr;
  ReceivedAttachmentCount = 0;
  MessageFileNames = nullptr;
  MessageFileNameCount = 0;
  SpillItem = plat::kNullBlockId;
  UsedTabIcon = 0;
}

// Frees just what needs no session: the adopted nodes and the style sheet text. Clauses, the two
// owned blocks, pool blocks, row keys and event blocks are released by the chunk's destructor
// before it deletes the state.
RTChunkState::~RTChunkState() {
  while (OwnedNodes != nullptr) {
    ChunkOwnedNode* next = OwnedNodes->Next;
    plat::HeapFree(OwnedNodes->Data);
    delete OwnedNodes;
    OwnedNodes = next;
  }
  plat::HeapFree(StyleSheetText);
}

// On true the state owns the data and gives it to plat::HeapFree at its end, so the data must come
// from the matching allocator. On false the caller still owns it.
bool RTChunkState::AdoptNode(void* data) {
  auto* node = new (std::nothrow) ChunkOwnedNode{data, OwnedNodes};
  if (node == nullptr) return false;
  OwnedNodes = node;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

TavloRTChunk::TavloRTChunk(LSXLsiSession* session, TavloRTItem* item) : Session(session), Item(item) {
  const LibraryGuard guard;
  // Without memory the chunk exists with a null State, and is registered all the same. That is why
  // the methods test State before use, and why DefineSubChunk checks it on the new chunk.
  State = new (std::nothrow) RTChunkState();
  if (Session != nullptr) Session->AddToRTCHUNKList(this);
}

TavloRTChunk::~TavloRTChunk() {
  const LibraryGuard guard;
  // An item's default chunk may be deleted by its caller, attached or not: the item then has none.
  if (Item != nullptr && Item->DefaultChunk == this) {
    Item->DefaultChunk = nullptr;
  } else if (Session != nullptr) {
    // A detached chunk has lost its Item, yet an item may still name it as its default. Searching
    // the session's items finds that pointer, which would otherwise dangle.
    for (TavloRTItem* it = Session->ItemList; it != nullptr; it = it->Next)
      if (it->DefaultChunk == this) it->DefaultChunk = nullptr;
  }
  if (State != nullptr) {
    FreeChunkClauses(State->Clauses);
    State->Clauses = nullptr;
    plat::HeapFree(State->OwnedBlock1);
    plat::HeapFree(State->OwnedBlock2);
    State->OwnedBlock1 = State->OwnedBlock2 = nullptr;
    if (Session != nullptr && State->PoolBlocks != nullptr) {
      // The blocks go before the array that lists them, since the array is pool memory too and is
      // read by this loop.
      for (uint16_t i = 0; i < State->PoolBlockCount; ++i) FreePoolMemory(Session, State->PoolBlocks[i]);
      FreePoolMemory(Session, State->PoolBlocks);
    }
    State->PoolBlocks = nullptr;
    State->PoolBlockCount = 0;
    // Row keys collected for a sort that never ran.
    if (Session != nullptr && State->RowKeys != nullptr) {
      // A key owns a text when its length is above 0; for an empty key the pointer is not looked
      // at.
      for (uint16_t i = 0; i < State->RowKeyCount; ++i)
        if (State->RowKeys[i].KeyLength > 0) FreePoolMemory(Session, State->RowKeys[i].KeyText);
      FreePoolMemory(Session, State->RowKeys);
    }
    State->RowKeys = nullptr;
    State->RowKeyCount = 0;
    // Event blocks of an insertion that did not complete.
    for (size_t i = 0; i < kChunkEventBlocks; ++i) {
      if (State->EventBlockHandles[i] != plat::kNullHandle) {
        // A locked block is unlocked before its handle is freed. A handle with a null pointer was
        // not locked and is just freed.
        if (State->EventBlocks[i] != nullptr) plat::MemUnlock(plat::MemFamily::Block, State->EventBlockHandles[i]);
        plat::MemFree(plat::MemFamily::Block, State->EventBlockHandles[i]);
      }
    }
  }
  FreeText(Definition);
  FreeText(UnzoomedDefinition);
  for (char*& s : EventRetStrings) FreeText(s);
  // Comes after the releases above, which read the blocks through State.
  delete State;
  State = nullptr;
  if (Session != nullptr) Session->RemoveFromRTCHUNKList(this);
}

// Leaves an empty chunk that keeps its State and its place in the session's list. The item's
// DefaultChunk is not cleared here, so the item can take the same chunk back later. Pool blocks,
// row keys and event blocks wait for the destructor.
void TavloRTChunk::Detach() {
  const LibraryGuard guard;
  Item = nullptr;
  if (State != nullptr) {
    FreeChunkClauses(State->Clauses);
    State->Clauses = nullptr;
    plat::HeapFree(State->OwnedBlock1);
    State->OwnedBlock1 = nullptr;
  }
  FreeText(Definition);
  FreeText(UnzoomedDefinition);
  // Slots are numbered from 1, hence the inclusive upper bound.
  for (int slot = 1; slot <= static_cast<int>(kEventRetStringSlots); ++slot) CleanupEventRetString(slot);
}

// ---------------------------------------------------------------------------------------------
// Definitions

// The printed definition as an owned text. The printer works in the session's work text, as every
// caller of the printer does.
char* TavloRTChunk::PrintDefinition(const chunkdef_info* clauses, RTStatus* status) {
  // Returns null exactly when *status is not kRTOk; otherwise the caller owns the text. A chunk
  // without a session prints into a buffer on the stack.
  const LibraryGuard guard;
  char local[kSessionTextSize];
  char* buffer = Session != nullptr ? Session->WorkText : local;
  *status = CalculateDefinition(clauses, buffer, kSessionTextSize);
  if (*status != kRTOk) return nullptr;
  // The next print reuses the session's work text, so the result has to be copied out before
  // returning.
  char* copy = CopyText(buffer);
  if (copy == nullptr) *status = kRTNoMemory;
  return copy;
}

// Takes over the clauses on kRTOk alone; after a failure the caller still owns them and must free
// them.
RTStatus TavloRTChunk::Install(chunkdef_info* clauses, uint32_t simple) {
  const LibraryGuard guard;
  if (State == nullptr) return kRTNoMemory;
  RTStatus st = kRTOk;
  // Printing is the step that can fail, so it runs before anything is replaced: a failure leaves
  // the old clauses and the old text in place and matching.
  char* printed = PrintDefinition(clauses, &st);
  if (printed == nullptr) return st;
  // The list passed in must not be the one already installed, because that one is freed here.
  FreeChunkClauses(State->Clauses);
  State->Clauses = clauses;
  State->SimpleDefinition = simple;
  FreeText(Definition);
  Definition = printed;
  const chunkdef_info* last = LastChunkClause(clauses);
  LastTargetType = last != nullptr ? last->TargetType : 0;
  return kRTOk;
}

// Replaces the whole definition. A failed parse or install leaves the previous one standing.
RTStatus TavloRTChunk::Redefine(const char* definition) {
  const LibraryGuard guard;
  if (State == nullptr) return kRTNoMemory;
  uint32_t simple = 0;
  RTStatus st = kRTOk;
  // The null second argument means there is no earlier clause to continue from, unlike in
  // DefineSubChunk and ZoomIn.
  chunkdef_info* clauses = ParseChunkDefinition(Session, nullptr, definition, &simple, &st);
  if (clauses == nullptr) return st;
  st = Install(clauses, simple);
  if (st != kRTOk) FreeChunkClauses(clauses);
  return st;
}

// The new chunk belongs to the caller and this chunk is not changed. Null means the definition did
// not parse or memory ran out.
TavloRTChunk* TavloRTChunk::DefineSubChunk(const char* definition) {
  const LibraryGuard guard;
  if (State == nullptr) return nullptr;
  auto* sub = new (std::nothrow) TavloRTChunk(Session, Item);
  if (sub == nullptr) return nullptr;
  chunkdef_info* clauses = nullptr;
  if (sub->State != nullptr && State->Clauses != nullptr) clauses = CopyChunkClauses(State->Clauses);
  // A parent without clauses rightly gives a null copy, so null is a failure only when the parent
  // has some.
  if (sub->State == nullptr || (State->Clauses != nullptr && clauses == nullptr)) {
    delete sub;
    return nullptr;
  }
  // This is the last clause of the copy, not of the parent, so linking the new clauses behind it
  // leaves the parent's list alone.
  chunkdef_info* last = LastChunkClause(clauses);
  uint32_t simple = 0;
  chunkdef_info* extra = ParseChunkDefinition(Session, last, definition, &simple);
  if (extra == nullptr) {
    FreeChunkClauses(clauses);
    delete sub;
    return nullptr;
  }
  if (last != nullptr)
    last->Next = extra;
  else
    clauses = extra;
  // The result is simple only when both parts are: a simple parent narrowed by a definition that
  // is not simple gives 0.
  if (sub->Install(clauses, State->SimpleDefinition != 0 && simple != 0 ? 1 : 0) != kRTOk) {
    // The parsed clauses are already linked into this list, so freeing it from its head covers
    // both parts.
    FreeChunkClauses(clauses);
    delete sub;
    return nullptr;
  }
  return sub;
}

// Narrows this chunk in place. Returns 1, or 0 with clauses, texts and flags as they were.
int TavloRTChunk::ZoomIn(const char* definition) {
  const LibraryGuard guard;
  if (State == nullptr) return 0;
  chunkdef_info* last = LastChunkClause(State->Clauses);
  uint32_t simple = 0;
  chunkdef_info* extra = ParseChunkDefinition(Session, last, definition, &simple);
  if (extra == nullptr) return 0;
  RTStatus st = kRTOk;
  char* saved = nullptr;
  // The text is saved at the first zoom alone. Going from A to A+B to A+B+C keeps A, so one
  // ZoomOut undoes both steps.
  if (UnzoomedDefinition == nullptr) {
    saved = PrintDefinition(State->Clauses, &st);
    if (saved == nullptr) {
      FreeChunkClauses(extra);
      return 0;
    }
  }
  if (last != nullptr)
    last->Next = extra;
  else
    State->Clauses = extra;
  // The new text covers the joined list, so the clauses are linked before it is known whether
  // printing succeeds.
  char* printed = PrintDefinition(State->Clauses, &st);
  if (printed == nullptr) {
    // The link is cut before the new clauses are freed; otherwise the chunk's list would run on
    // into freed memory.
    if (last != nullptr)
      last->Next = nullptr;
    else
      State->Clauses = nullptr;
    FreeChunkClauses(extra);
    FreeText(saved);
    return 0;
  }
  // Stored only now that nothing can fail any more: a chunk with this text set counts as zoomed.
  if (saved != nullptr) UnzoomedDefinition = saved;
  FreeText(Definition);
  Definition = printed;
  State->SimpleDefinition = State->SimpleDefinition != 0 && simple != 0 ? 1 : 0;
  LastTargetType = LastChunkClause(extra)->TargetType;
  return 1;
}

// Goes back by parsing the saved text again, which also restores the simple flag and the last
// target type. Nothing is parsed when the current text already equals the saved one.
void TavloRTChunk::ZoomOut() {
  const LibraryGuard guard;
  if (UnzoomedDefinition == nullptr) return;
  // A saved definition that cannot be had again leaves the chunk narrowed; it is not zoomed any more.
  if (Definition == nullptr || std::strcmp(UnzoomedDefinition, Definition) != 0) Redefine(UnzoomedDefinition);
  FreeText(UnzoomedDefinition);
}

// An item that is not connected gets its present default chunk back untouched, which may be null.
TavloRTChunk* AttachDefaultChunk(TavloRTItem* item) {
  if (item == nullptr || item->IsConnected != 1) return item != nullptr ? item->DefaultChunk : nullptr;
  if (item->DefaultChunk == nullptr) {
    item->DefaultChunk = item->DefineChunk("Everything");
    return item->DefaultChunk;
  }
  TavloRTChunk* chunk = item->DefaultChunk;
  // The chunk may have been detached, which cleared its Item.
  chunk->Item = item;
  // On failure the chunk is returned all the same but stays detached, so a caller can tell by its
  // Item, not by the pointer.
  if (chunk->Redefine("Everything") != kRTOk) chunk->Item = nullptr;
  return chunk;
}

// ---------------------------------------------------------------------------------------------
// Event strings and callbacks

RTStatus TavloRTChunk::SetEventRetString(int slot, const char* text, uint16_t length) {
  const LibraryGuard guard;
  if (slot < 1 || slot > static_cast<int>(kEventRetStringSlots)) {
    --CallKind;
    return kRTBadArgument;
  }
  // Copied before the old text goes: the new text may be the old one.
  char* copy = CopyText(text != nullptr ? std::string_view(text, length) : std::string_view());
  FreeText(EventRetStrings[slot - 1]);
  // Slot 1 lives at index 0. Without memory the slot is left null, since the old text is gone by
  // then.
  EventRetStrings[slot - 1] = copy;
  return copy != nullptr ? kRTOk : kRTNoMemory;
}

void TavloRTChunk::CleanupEventRetString(int slot) {
  const LibraryGuard guard;
  if (slot < 1 || slot > static_cast<int>(kEventRetStringSlots)) return;
  FreeText(EventRetStrings[slot - 1]);
}

// The text stays the chunk's own: setting or cleaning the slot, detaching or deleting the chunk
// ends it. Null for a slot out of range.
const char* TavloRTChunk::GetEventRetString(int slot) const {
  const LibraryGuard guard;
  if (slot < 1 || slot > static_cast<int>(kEventRetStringSlots)) return nullptr;
  return EventRetStrings[slot - 1];
}

void TavloRTChunk::RaiseActOnText(const char* text, uint16_t length) {
  const LibraryGuard guard;
  // The handler gets the caller's own pointer and length; nothing is copied for it.
  if (State != nullptr && State->ActOnText != nullptr) State->ActOnText(this, text, length);
}

// Does nothing without a handler, and then does not convert the ids either. The first two
// arguments are not passed on.
void TavloRTChunk::RaiseQueryLinkData(const char* /*text*/, uint16_t /*value*/, uint16_t linkKind,
                                      const char* replicaText, const char* viewUnidText, const char* noteUnidText,
                                      const char* textA, const char* textB, const char* textC) {
  const LibraryGuard guard;
  if (State == nullptr || State->QueryLinkData == nullptr) return;
  plat::TimeDate replica = ReadReplicaId(replicaText);
  plat::UniversalNoteId view = ReadUnid(viewUnidText);
  plat::UniversalNoteId note = ReadUnid(noteUnidText);
  // The replica id is passed both as text and in binary, the view and note ids in binary alone.
  // The binary ids are locals of this call, so a handler that wants them later must copy them.
  State->QueryLinkData(this, linkKind, replicaText, Length16(replicaText), &replica, &view, &note, textA,
                       Length16(textA), textB, Length16(textB), textC, Length16(textC));
}

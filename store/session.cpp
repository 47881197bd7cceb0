/*
 * Builds and tears down the engine's session: a zeroed state block, linked lists of rich-text
 * items and chunks, and a chain of output blocks. The constructor also fills the process-wide temp
 * directory and generator text, so each new session rewrites them for the whole process. Members
 * that change the lists or the chain run under the library guard. The destructor empties the lists
 * first, then releases what the state block refers to, and frees that block last.
 */
#include "store/session.h"

#include "platform/process.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/version.h"
#include "platform/settings.h"
#include "store/hostapi.h"
#include "store/pool.h"
#include "store/librarylock.h"

// Usable before a session exists: the length 5 counts the characters of "/tmp/" without the
// terminator, and TakeTempDirectory updates both together.
char EngineTempDirectory[kTempDirectoryMax + 1] = "/tmp/";
uint16_t EngineTempDirectoryLength = 5;
char GeneratorText[kGeneratorTextMax + 1] = {};

namespace {

// Takes a candidate directory when it can be used whole: with the separator added it must fit.
// A longer value is passed over rather than cut, since a cut path would name another directory.
bool TakeTempDirectory(const char* value) {
  if (value == nullptr || value[0] == '\0') return false;
  const size_t n = std::strlen(value);
  const bool addSeparator = value[n - 1] != '/';
  // The limit excludes the terminator: 256 characters ending in a slash just fit, while 256
  // without one would need 257 and are refused. Nothing has been written by then, so the earlier
  // directory stays.
  if (n + (addSeparator ? 1 : 0) > kTempDirectoryMax) return false;
  std::memcpy(EngineTempDirectory, value, n);
  size_t len = n;
  if (addSeparator) EngineTempDirectory[len++] = '/';
  EngineTempDirectory[len] = '\0';
  EngineTempDirectoryLength = static_cast<uint16_t>(len);
  return true;
}

}  // namespace

void SelectEngineTempDirectory() {
  // Room for 257 characters and the terminator, one more than the limit, so an overlong setting
  // can still be recognised by its length.
  char setting[kTempDirectoryMax + 2];
  if (plat::SettingText("$OrvelTempDirectory", setting, sizeof setting) &&
      std::strlen(setting) <= kTempDirectoryMax && TakeTempDirectory(setting))
    return;
  if (TakeTempDirectory(std::getenv("TEMP"))) return;
  if (TakeTempDirectory(std::getenv("TMP"))) return;
  TakeTempDirectory("/tmp/");
}

LSXLsiSession::LSXLsiSession() {
  const LibraryGuard guard;
  // Zeroed pages straight from the system: the large scratch buffers cost a page fault only once a
  // call writes them, not at every session's start.
  static_assert(std::is_trivially_default_constructible_v<RTSessionState> && std::is_trivially_destructible_v<RTSessionState>);
  void* state = std::calloc(1, sizeof(RTSessionState));
  // Without parentheses the placement new writes nothing; with them it would zero the whole block
  // and touch its pages.
  State = state != nullptr ? new (state) RTSessionState : nullptr;
  if (State == nullptr) ServerLog("Out of memory at %d in %s", kRTNoMemory, __LINE__, "session");
  SelectEngineTempDirectory();
  std::memset(GeneratorText, 0, sizeof GeneratorText);
  // Copies at most 67 of the 68 bytes, so the last zero from the memset always terminates the
  // text.
  std::strncpy(GeneratorText, kGeneratorProductText, kGeneratorTextMax);
}

LSXLsiSession::~LSXLsiSession() {
  const LibraryGuard guard;
  while (ItemList != nullptr) delete ItemList;
  while (ChunkList != nullptr) delete ChunkList;
  // Null when the constructor ran out of memory; the lists above live in the session itself and
  // are emptied regardless.
  if (State == nullptr) return;
  if (State->KeywordCache != nullptr) {
    // Must come before FreeAllPoolBlocks, because the index hands its own pool blocks back one by
    // one.
    DeleteKeywordIndex(this, State->KeywordCache);
    State->KeywordCache = nullptr;
  }
  State->KeywordServer[0] = '\0';
  State->KeywordDatabase[0] = '\0';
  State->KeywordView[0] = '\0';
  State->KeywordFormula[0] = '\0';
  State->KeywordExtra[0] = '\0';
  State->KeywordBuilt = 0;
  State->KeywordCount = 0;
  if (State->CachedCollection != 0) plat::CollectionClose(State->CachedCollection);
  State->CachedCollection = 0;
  CleanUpCachedStuff();
  FreeAllPoolBlocks(this, 0);
  std::free(State);
  State = nullptr;
}

void KeywordIndex::ReleaseHandles() {
  // Every handle is cleared once freed, so the index never frees one twice.
  for (auto& h : TextLists) {
    if (h != 0) plat::MemFree(plat::MemFamily::Block, h);
    h = 0;
  }
  if (ExtraHandle != 0) {
    // A non-null NoteIds means the block is still locked, so it is unlocked before being freed.
    if (NoteIds != nullptr) plat::MemUnlock(plat::MemFamily::Block, ExtraHandle);
    plat::MemFree(plat::MemFamily::Block, ExtraHandle);
    ExtraHandle = 0;
  }
  NoteIds = nullptr;
  for (auto& p : PoolData) {
    if (p != nullptr && Session != nullptr) FreePoolMemory(Session, p);
    p = nullptr;
  }
  KeywordCount = 0;
  ShortestKeyword = 0;
}

KeywordIndex* InitKeywordIndex(LSXLsiSession* session) {
  auto* index = new (std::nothrow) KeywordIndex;
  if (index != nullptr) index->Session = session;
  return index;
}

void DeleteKeywordIndex(LSXLsiSession* /*session*/, KeywordIndex* index) { delete index; }

void LSXLsiSession::AddToRTITEMList(TavloRTItem* item) {
  const LibraryGuard guard;
  if (item == nullptr) return;
  // The item goes to the front and its old Next is overwritten, so it must not already be on a
  // list.
  item->Next = ItemList;
  ItemList = item;
}

void LSXLsiSession::RemoveFromRTITEMList(TavloRTItem* item) {
  const LibraryGuard guard;
  // Walks the links rather than the items, so the head needs no special case; an item not on the
  // list changes nothing.
  for (TavloRTItem** at = &ItemList; *at != nullptr; at = &(*at)->Next) {
    if (*at == item) {
      *at = item->Next;
      item->Next = nullptr;
      return;
    }
  }
}

void LSXLsiSession::AddToRTCHUNKList(TavloRTChunk* chunk) {
  const LibraryGuard guard;
  if (chunk == nullptr) return;
  chunk->Next = ChunkList;
  ChunkList = chunk;
}

void LSXLsiSession::RemoveFromRTCHUNKList(TavloRTChunk* chunk) {
  const LibraryGuard guard;
  for (TavloRTChunk** at = &ChunkList; *at != nullptr; at = &(*at)->Next) {
    if (*at == chunk) {
      *at = chunk->Next;
      chunk->Next = nullptr;
      return;
    }
  }
}

CachedBlock_Info* LSXLsiSession::CreateCachedStuff() {
  const LibraryGuard guard;
  if (State == nullptr) return nullptr;
  auto* block = new (std::nothrow) CachedBlock_Info;
  if (block == nullptr) return nullptr;
  block->Data = static_cast<uint8_t*>(plat::HeapAllocate(kCachedBlockCapacity));
  if (block->Data == nullptr) {
    delete block;
    ServerLog("Out of memory at %d in %s", kRTNoMemory, __LINE__, "session");
    return nullptr;
  }
  std::memset(block->Data, 0, kCachedBlockCapacity);
  // Appends at the tail, which keeps the blocks in creation order and the first block first. The
  // session still owns the block it returns.
  CachedBlock_Info** at = &State->CachedBlockList;
  while (*at != nullptr) at = &(*at)->Next;
  *at = block;
  return block;
}

void LSXLsiSession::CleanUpCachedStuff() {
  const LibraryGuard guard;
  if (State == nullptr) return;
  while (State->CachedBlockList != nullptr) {
    CachedBlock_Info* block = State->CachedBlockList;
    // Moves the head on before the delete, since Next is lost with the block.
    State->CachedBlockList = block->Next;
    plat::HeapFree(block->Data);
    delete block;
  }
}

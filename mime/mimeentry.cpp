/*
 * Runs the three ways of starting a MIME conversion and keeps the paged output between the builder
 * and the caller. Each entry method holds a LibraryGuard and hands its arguments to
 * SaveAsMimeInternal, and the paged one also passes a buffer and a callback. The default callback
 * stores the pieces in the block list of the session state; when the builder returns, CopyMimePage
 * reads that list back into the caller's buffer. The order of the blocks is therefore the order of
 * the pages.
 */
#include "mime/mimeentry.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "mime/bodyparts.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/librarylock.h"

namespace {

// A session without state counts as one without blocks, so callers need no null test of their own.
CachedBlock_Info* FirstBlock(LSXLsiSession* session) {
  return session != nullptr && session->State != nullptr ? session->State->CachedBlockList : nullptr;
}

CachedBlock_Info* LastBlock(LSXLsiSession* session) {
  CachedBlock_Info* block = FirstBlock(session);
  while (block != nullptr && block->Next != nullptr) block = block->Next;
  return block;
}

}  // namespace

uint16_t CollectMimeOutput(TavloRTChunk* chunk, const char* text, uint16_t length) {
  if (chunk == nullptr || chunk->Session == nullptr) return 0;
  LSXLsiSession* session = chunk->Session;
  // The marker is only read here, not cleared: while PropertyText begins with it, each further
  // piece opens another block.
  const bool restart = strncasecmp(session->PropertyText, kRestartMarker, kRestartMarkerLength) == 0;
  if (FirstBlock(session) == nullptr || restart) session->CreateCachedStuff();
  CachedBlock_Info* block = LastBlock(session);
  if (block == nullptr || block->Data == nullptr) return 0;
  // Subtracting keeps the test free of overflow as long as Used stays within Capacity. A piece is
  // never split: with 10 bytes left, one of 11 goes whole into a new block.
  if (length > block->Capacity - block->Used) {
    block = session->CreateCachedStuff();
    if (block == nullptr || block->Data == nullptr || length > block->Capacity) return 0;
  }
  if (length > 0 && text != nullptr) {
    std::memcpy(block->Data + block->Used, text, length);
    block->Used += length;
  }
  return 0;
}

uint32_t CopyMimePage(LSXLsiSession* session, uint16_t page, char* buffer, uint32_t capacity, RTStatus* status) {
  if (status != nullptr) *status = kRTOk;
  if (buffer == nullptr || capacity == 0) return 0;
  buffer[0] = '\0';
  uint32_t length = 0;
  if (page == 0) {
    for (const CachedBlock_Info* block = FirstBlock(session); block != nullptr; block = block->Next) {
      // An empty block adds nothing to page 0 but still counts as a page of its own below.
      if (block->Used == 0 || block->Data == nullptr) continue;
      // Below the page limit and with room for the NUL in the caller's buffer.
      if (block->Used >= kMimePageZeroLimit - length || block->Used >= capacity - length) continue;
      std::memcpy(buffer + length, block->Data, block->Used);
      length += block->Used;
      buffer[length] = '\0';
    }
    return length;
  }
  const CachedBlock_Info* block = FirstBlock(session);
  // Page 1 is the first block, so page 3 follows two links.
  for (uint16_t n = 1; block != nullptr && n < page; ++n) block = block->Next;
  // Length 0 with kRTOk means an absent or empty page; kRTNoMemory tells the caller that a larger
  // buffer is needed.
  if (block == nullptr || block->Used == 0 || block->Data == nullptr) return 0;
  // A page goes whole or not at all: half a page would pass for the whole.
  if (block->Used >= capacity) {
    if (status != nullptr) *status = kRTNoMemory;
    return 0;
  }
  std::memcpy(buffer, block->Data, block->Used);
  buffer[block->Used] = '\0';
  return block->Used;
}

void TavloRTItem::ConvertToMIME(const char* target, const char* htmlHeader, const char* plainHeader,
                                const char* writerFormat, const char* options, uint16_t optionsLength,
                                const char* writerOptions, uint16_t writerOptionsLength,
                                QueryLinkDataFn queryLinkData) {
  const LibraryGuard guard;
  SaveAsMimeInternal(target, htmlHeader, plainHeader, writerFormat, options, optionsLength, writerOptions,
                     writerOptionsLength, nullptr, nullptr, 1, 0, nullptr, queryLinkData);
}

// Differs from ConvertToMIME in the 1 passed before the callback, where the other entry methods
// pass 0.
void TavloRTItem::ExportToMIME(const char* path, const char* htmlHeader, const char* plainHeader,
                               const char* writerFormat, const char* options, uint16_t optionsLength,
                               const char* writerOptions, uint16_t writerOptionsLength, QueryLinkDataFn queryLinkData) {
  const LibraryGuard guard;
  SaveAsMimeInternal(path, htmlHeader, plainHeader, writerFormat, options, optionsLength, writerOptions,
                     writerOptionsLength, nullptr, nullptr, 1, 1, nullptr, queryLinkData);
}

void TavloRTItem::GenerateMIMEForRTItem(uint16_t page, const char* htmlHeader, const char* plainHeader,
                                        const char* writerFormat, const char* options, uint16_t optionsLength,
                                        const char* writerOptions, uint16_t writerOptionsLength, char* buffer,
                                        uint32_t* length, ActOnTextFn outputCallback, QueryLinkDataFn queryLinkData) {
  const LibraryGuard guard;
  if (buffer == nullptr || length == nullptr) return;
  // The builder works in the caller's buffer and leaves its own count in *length.
  const uint32_t capacity = *length;
  // Page 0 joins all blocks that fit, so those of an earlier message must go first; for a numbered
  // page this method leaves the list alone.
  if (outputCallback == nullptr) {
    outputCallback = &CollectMimeOutput;
    if (page == 0 && Session != nullptr) Session->CleanUpCachedStuff();
  }
  // Eight bytes hold the largest page number, 65535, and its NUL; the text takes the place of the
  // target name.
  char pageText[8];
  std::snprintf(pageText, sizeof pageText, "%u", static_cast<unsigned>(page));
  SaveAsMimeInternal(pageText, htmlHeader, plainHeader, writerFormat, options, optionsLength, writerOptions,
                     writerOptionsLength, buffer, length, 1, 0, outputCallback, queryLinkData);

  // The page replaces what the builder left in the buffer, measured against the capacity saved
  // before the build, since *length no longer holds it.
  RTStatus status = kRTOk;
  *length = CopyMimePage(Session, page, buffer, capacity, &status);
  // A page that does not fit is told, unless the message itself already failed.
  if (status != kRTOk && LastStatus == kRTOk) {
    LastStatus = status;
    ErrorNumber = kMimeBuilderError;
  }
}

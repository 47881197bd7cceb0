// The entry methods of the MIME builder and its paged output. TavloRTItem::ConvertToMIME writes the
// message into the note, TavloRTItem::ExportToMIME into a file and TavloRTItem::GenerateMIMEForRTItem
// returns it through the caller's buffer, page by page (declared with the item, store/rtitem.h).
//
// For the paged form the builder hands its buffer to an output callback at fixed flush points (after
// the header lines, after the HTML part's head, after the HTML text, after each icon or image and at
// the end). The default callback, CollectMimeOutput, keeps the pieces in the session's 1 MiB output
// blocks: a flush point begins a new block (the builder marks it with the restart marker), text the
// HTML generation hands on between flush points goes into the current one. A page is one block,
// counted from 1; page 0 is every block that fits, in order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/chunkevents.h"
#include "store/hostapi.h"

class LSXLsiSession;
class TavloRTChunk;

// Page 0 stays below this many bytes (at most 65,404 and its NUL).
constexpr uint32_t kMimePageZeroLimit = 65405;
// Characters of the restart marker compared when a piece arrives.
constexpr size_t kRestartMarkerLength = 13;

// The default output callback: appends the piece to the last output block of the chunk's session, to
// a new block when the session has none, when a flush point is under way (the session's third text
// buffer begins with "Event Restart") or when the piece does not fit the last one. A piece that finds
// no block is dropped. Always 0.
uint16_t CollectMimeOutput(TavloRTChunk* chunk, const char* text, uint16_t length);

// Copies page `page` of the session's output blocks into buffer (capacity bytes, the terminating NUL
// included) and gives its length. Page 0: every block that holds bytes and still fits behind the ones
// before it (below kMimePageZeroLimit and within the capacity); a block that does not fit is passed
// over. Page N: the N-th block whole, or nothing (length 0, empty text) when there is no such block;
// when the block does not fit the capacity nothing is copied either and *status (may be null) gets
// kRTNoMemory. The buffer always holds a NUL-terminated text when capacity is above 0.
uint32_t CopyMimePage(LSXLsiSession* session, uint16_t page, char* buffer, uint32_t capacity,
                      RTStatus* status = nullptr);

// The state of one rewrite of a message's "Body" by the link pass: the chain of output segments that
// becomes the new body, the pending buffer that holds the records of one link until it is decided, and
// the link being collected. Records are handled in their stored (little-endian, on-disk) form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "addin/linkcontext.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/signatures.h"

// Bytes of one segment: the largest value a rich-text item may hold, its type word included.
constexpr uint32_t kRewriteSegmentCapacity = 65406;
constexpr uint32_t kPendingBufferSize = 32768;
// Characters of a link's URL (its buffer holds one more).
constexpr size_t kLinkURLMax = 1043;
// Bytes of one NDL text.
constexpr size_t kNDLTextMax = 2048;
// Bytes of the Notes URL text form of a link.
constexpr size_t kLinkURLTextMax = 1024;

// The stored target of a Notes link (40 bytes): replica id, view and note universal ids.
struct NoteLink_Info {
  plat::TimeDate Replica;
  plat::UniversalNoteId View;
  plat::UniversalNoteId Note;
};
// Reads the 40 stored bytes at p.
NoteLink_Info ReadNoteLink(const uint8_t* p);

enum SegmentState : uint16_t {
  kSegmentNew = 0,
  kSegmentAllocated = 1,
  kSegmentLocked = 2,
  kSegmentClosed = 3,
};

// One segment of the rewritten body: one value of the new "Body" item.
struct RewriteSegment_Info {
  uint8_t* SegmentStart;
  uint8_t* SegmentWrite;
  uint32_t SegmentCapacity;
  uint16_t SegmentState;
  plat::MemHandle SegmentHandle;
  plat::BlockId SegmentBlock;
  uint32_t SegmentUsed;  // the leading type word included
  RewriteSegment_Info* NextSegment;
};

struct LinkRewrite_Info {
  uint16_t DocLinkType;
  uint16_t LinkNumber;
  RewriteSegment_Info* CurrentSegment;
  RewriteSegment_Info* FirstSegment;
  plat::NoteHandle Note;
  int32_t LinkLoaded;
  int32_t Collecting;
  int32_t LinkFound;
  int32_t LinkSeen;
  uint8_t PendingBuffer[kPendingBufferSize];
  uint16_t PendingLength;
  uint16_t WrapperSignature;
  uint16_t FirstPendingSignature;
  char LinkAnchor[512];
  char LinkServer[80];
  char LinkComment[512];
  NoteLink_Info NoteLink;
  LinkContext_Info* OwnerContext;
  // Set by the decision when it could not write a link's replacement (a URL too long for its buffer):
  // the link's own records are then written out instead of being discarded.
  int32_t KeepLinkRecords;
  // The names of the named anchors the body holds (their stored bytes), read once before the walk: a
  // link to one of them, in the message itself, is a link within the message's page and stays.
  const std::unordered_set<std::string>* BodyAnchors;
  // The first pass's reading of which records make one link, as the second pass collects them: a
  // hotspot and its wrapper may hold the same link twice (a resource and an export link), and the
  // link counts once. Mirrors Collecting, WrapperSignature, a begin record first, and LinkSeen;
  // CountCounted: the open collection has been counted.
  int32_t CountCollecting;
  uint16_t CountWrapper;
  int32_t CountWrapped;
  int32_t CountLinkSeen;
  int32_t CountCounted;
  // What the counted links are to get (PlanLink), for the banner to say: an NDL file, a URL.
  int32_t PlannedNDL;
  int32_t PlannedURL;
};

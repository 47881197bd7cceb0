// The link pass's output side and record walk: the rewritten body grows in segments as large as an
// item value may be, the records of one link wait in the pending buffer until the link is decided,
// and at the end the note's body items are replaced by the segments. Every field read from a stored
// record is bounded by the record's length, and every record by the value that holds it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "addin/addin.h"
#include "platform/bytes.h"
#include "platform/directory.h"
#include "platform/lmbcs.h"
#include "platform/log.h"
#include "store/signatures.h"

namespace {

constexpr const char* kSegmentSource = "QVcdrec";
constexpr uint16_t kMemoryTypeMovable = 0x8000;
constexpr uint16_t kTypeComposite = 1;
// Only the low byte of this goes into the end record AppendURLHotspot writes; the high byte of
// that word carries the length.
constexpr uint16_t kSigHotspotEndByte = 0x00AE;
constexpr uint16_t kResourceTypeNoteLink = 2;
// When set, the record holds the whole note link; when clear, it holds a two-byte index into
// "$Links".
constexpr uint32_t kResourceInlineLink = 0x0002;
constexpr size_t kLinkFixed = 6;        // 0xFF91: header and the "$Links" index
constexpr size_t kExportLinkFixed = 44;  // 0xFF92: header and the note link
constexpr size_t kResourceFixed = 26;

// Logs and returns in one expression, so a failing path can be a single return. The line goes
// through "%s", so a percent sign in it is not taken as a format.
uint16_t Fail(const char* line, uint16_t status) {
  plat::LogWrite(0, "%s", line);
  return status;
}

// Records start on even offsets, so every walk and append steps by this: 7 gives 8, and 8 stays 8.
uint32_t Even(uint32_t length) { return length + (length & 1u); }

// Copies a stored text (up to its NUL or the end of the span) into a field of width bytes, cut at a
// whole character.
void CopyStoredText(const uint8_t* text, size_t span, char* field, size_t width) {
  // The search is bounded by the span, because a stored text need not end in a NUL.
  const auto* end = static_cast<const uint8_t*>(std::memchr(text, 0, span));
  const size_t length = end != nullptr ? static_cast<size_t>(end - text) : span;
  // The width less one keeps a byte for the NUL, so width must be at least 1: a 40-byte text
  // without a NUL fills at most 15 bytes of a 16-byte field.
  const size_t n = plat::LmbcsFitLength(reinterpret_cast<const char*>(text), length, width - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// The header of the record at p: the signature (a byte-form record's low byte alone) and the whole
// length. False when the header does not fit in the bytes that remain or the length is not valid: below
// the header, at or beyond a segment's size, or past the end of the value.
bool ReadRecordHeader(const uint8_t* p, size_t remaining, uint16_t* signature, uint32_t* length) {
  // The high byte of the first word selects the form: 0x00 means a 32-bit length follows, 0xFF a
  // 16-bit length, and anything else is itself the length. The word 0x02AE is thus signature
  // 0x00AE with length 2. The outputs may already be written when the final test returns false, so
  // callers use them only on true.
  if (remaining < 2) return false;
  const uint16_t word = plat::GetU16(p);
  const uint8_t high = static_cast<uint8_t>(word >> 8);
  uint32_t header = 2;
  if (high == 0x00) {
    header = 6;
    if (remaining < header) return false;
    *signature = word;
    *length = plat::GetU32(p + 2);
  } else if (high == 0xFF) {
    header = 4;
    if (remaining < header) return false;
    *signature = word;
    *length = plat::GetU16(p + 2);
  } else {
    *signature = static_cast<uint16_t>(word & 0xFF);
    *length = high;
  }
  // The lower bound also keeps the walks moving: a length of 0 would leave the offset where it is
  // and loop without end.
  return *length >= header && *length >= 2 && *length < kRewriteSegmentCapacity && *length <= remaining;
}

// A resource record counts only when its type field lies within its length and names a note link.
// The length test comes first, so a shorter record is not read past its end.
bool IsLinkRecord(const uint8_t* record, uint16_t signature, uint32_t length) {
  if (signature == kSigLink2 || signature == kSigLinkExport2) return true;
  return signature == kSigResource && length >= kResourceTypeAt + 2 &&
         plat::GetU16(record + kResourceTypeAt) == kResourceTypeNoteLink;
}

// Type 32 always qualifies, type 11 only with none of the three flags set. AppendURLHotspot writes
// type 11 with flags 0x1008, which contains 0x1000, so the hotspots this code produces are not
// collected as links on a later walk.
bool IsLinkHotspot(const uint8_t* record, uint32_t length) {
  if (length < kHotspotDataLengthAt) return false;
  const uint16_t type = plat::GetU16(record + kHotspotTypeAt);
  const uint32_t flags = plat::GetU32(record + kHotspotFlagsAt);
  return type == 32 || (type == 11 && (flags & (0x1000u | 0x4000u | 0x40000u)) == 0);
}

// Compares the signature a begin record wraps with the one an end record names. The three hotspot
// forms are interchangeable, and the end may name either a begin or an end signature: a wrapper of
// kSigV4HotspotBegin is closed by kSigHotspotEnd. The two link records match only themselves.
bool EndMatchesWrapper(uint16_t wrapper, uint16_t ends) {
  const auto hotspot = [](uint16_t s) { return s == kSigV4HotspotBegin || s == kSigV5HotspotBegin || s == kSigHotspotBegin; };
  if (hotspot(wrapper))
    return ends == kSigV4HotspotEnd || ends == kSigV5HotspotEnd || ends == kSigHotspotEnd || hotspot(ends);
  return (wrapper == kSigLink2 && ends == kSigLink2) || (wrapper == kSigLinkExport2 && ends == kSigLinkExport2);
}

// One buffer serves both fields, so a failed read must empty it; otherwise a missing SendTo would
// print the subject again. Longer values are cut to the buffer.
void LogMessageLines(plat::NoteHandle note) {
  char text[101];
  size_t len = 0;
  if (plat::ItemToText(note, "Subject", ';', text, sizeof text, &len) != plat::kOK) text[0] = '\0';
  plat::LogWrite(0, "Mail subject: '%s'", text);
  if (plat::ItemToText(note, "SendTo", ';', text, sizeof text, &len) != plat::kOK) text[0] = '\0';
  plat::LogWrite(0, "Mail send to: '%s'", text);
}

// Returns a string of its own because the buffer ends with the call. A subject that cannot be read
// gives an empty string.
std::string SubjectText(plat::NoteHandle note) {
  char text[101];
  size_t len = 0;
  if (plat::ItemToText(note, "Subject", ';', text, sizeof text, &len) != plat::kOK) text[0] = '\0';
  return text;
}

// The "$Links" entry of the index; false when there is no such item, it cannot be locked, its value is
// shorter than its count says, or the index is not below the count.
bool LoadIndexedLink(plat::NoteHandle note, uint16_t index, NoteLink_Info* link) {
  plat::ItemInfo info{};
  if (plat::ItemInfoFirst(note, "$Links", &info) != plat::kOK) return false;
  const uint8_t* value = plat::LockValue(info.Value);
  if (value == nullptr) {
    plat::LogWrite(0, "QuorLinks: Memory could not be locked at CDR347");
    return false;
  }
  bool loaded = false;
  // Four bytes come before the entries, with the count at offset 2, so a shorter value has no
  // count to read.
  if (info.ValueLength >= 4) {
    const uint16_t count = plat::GetU16(value + 2);
    // At the 40 bytes ReadNoteLink takes per entry, a count of 3 needs 4 + 120 = 124 bytes, and
    // index 2 starts at 84. The sum is done in 32 bits, where a 16-bit count cannot overflow it.
    if (4u + static_cast<uint32_t>(count) * kNoteLinkSize <= info.ValueLength && index < count) {
      *link = ReadNoteLink(value + 4 + static_cast<size_t>(index) * kNoteLinkSize);
      loaded = true;
    }
  }
  // Reached whether or not the entry was found, which is why the tests above set a flag and do not
  // return: each successful lock needs its unlock.
  plat::UnlockValue(info.Value);
  return loaded;
}

// Both halves must agree, the file part and the note part; the same note part in another file is a
// different document.
bool SameNote(const plat::UniversalNoteId& a, const plat::UniversalNoteId& b) {
  return a.File[0] == b.File[0] && a.File[1] == b.File[1] && a.Note.Innards[0] == b.Note.Innards[0] &&
         a.Note.Innards[1] == b.Note.Innards[1];
}

// An id with all four words zero stands for no document, which InPageLink accepts as a link to the
// message itself.
bool NamesNoNote(const plat::UniversalNoteId& id) {
  return id.File[0] == 0 && id.File[1] == 0 && id.Note.Innards[0] == 0 && id.Note.Innards[1] == 0;
}

// The names of the named anchors in the note's body items, each value read once, record by record
// (a value that cannot be read adds nothing).
void CollectBodyAnchors(plat::NoteHandle note, const char* itemName, std::unordered_set<std::string>* names) {
  plat::ItemInfo info{};
  for (plat::Status st = plat::ItemInfoFirst(note, itemName, &info); st == plat::kOK;
       st = plat::ItemInfoNext(note, info.Item, itemName, &info)) {
    // An unsuitable item is skipped here, while the later walks report it. Missing anchors only
    // mean that a link is not recognised as being within the page.
    if (info.DataType != kTypeComposite || info.ValueLength <= 2 || info.ValueLength >= kRewriteSegmentCapacity)
      continue;
    const plat::LockedValue locked(info.Value);
    const uint8_t* p = locked.Data();
    if (p == nullptr || plat::GetU16(p) != kTypeComposite) continue;
    for (size_t at = 2; at < info.ValueLength;) {
      uint16_t signature = 0;
      uint32_t length = 0;
      // Without a valid length the next record cannot be found, so the rest of this value is given
      // up. Names already gathered stay, and the loop goes on with the next item.
      if (!ReadRecordHeader(p + at, info.ValueLength - at, &signature, &length)) break;
      if (signature == kSigAnchor && length >= kAnchorNameAt) {
        // The stated name length is capped by what the record really holds; the test above makes
        // sure the subtraction does not go below zero. A NUL inside the name ends it earlier.
        const size_t nameLength = std::min<size_t>(plat::GetU16(p + at + kAnchorNameLengthAt), length - kAnchorNameAt);
        const auto* name = reinterpret_cast<const char*>(p + at + kAnchorNameAt);
        names->emplace(name, strnlen(name, nameLength));
      }
      at += Even(length);
    }
  }
}

// The link read last goes to an anchor of the body being converted: it names this message (or no
// document, as a link made before the message had an id does) and an anchor the body holds. Such a
// link is a place in the message's own page; it stays a link, which the page writes as its fragment.
bool InPageLink(const LinkRewrite_Info* rw) {
  // Works on the fields ReadLinkRecord filled last, so that call must have succeeded first. The
  // cheap tests run before the note is asked for its id.
  if (rw->BodyAnchors == nullptr || rw->LinkAnchor[0] == '\0' || rw->BodyAnchors->count(rw->LinkAnchor) == 0)
    return false;
  if (NamesNoNote(rw->NoteLink.Note)) return true;
  plat::OriginatorId oid{};
  return plat::NoteGetOriginatorId(rw->Note, &oid) == plat::kOK && SameNote(rw->NoteLink.Note, plat::UnidOf(oid));
}

// Sends a record to the pending buffer while a collection is open and straight to the output
// otherwise. Writing it directly during a collection would put it ahead of the records still
// waiting.
uint16_t Keep(const uint8_t* record, uint16_t signature, uint32_t length, LinkRewrite_Info* rw) {
  return rw->Collecting ? StagePendingRecord(record, length, signature, rw) : AppendRewriteRecord(record, length, rw);
}

// Starts a link's collection. A wrapper of 0 means the hotspot record itself opened it, so a
// hotspot end closes it; any other value waits for the matching end record. PendingLength is not
// reset here: each collection that ends without an error has already flushed or dropped its
// records.
void OpenCollection(LinkRewrite_Info* rw, uint16_t wrapper) {
  rw->Collecting = 1;
  rw->LinkSeen = 0;
  rw->LinkLoaded = 0;
  rw->WrapperSignature = wrapper;
}

// Lets the collected records out unchanged and closes the collection, even when the append fails;
// the status tells the caller.
uint16_t FlushCollection(LinkRewrite_Info* rw) {
  const uint16_t st = FlushPendingRecord(rw);
  rw->Collecting = 0;
  return st;
}

// LinkFound comes from the counting walk, so without that walk no banner is due here. Clearing it
// after the attempt keeps later text runs from trying again.
uint16_t WriteBannerWhenDue(LinkRewrite_Info* rw) {
  if (rw->OwnerContext->PrependDocLink != 0 && rw->LinkFound) {
    PrependLinkBanner(rw);  // a banner that fails does not stop the walk
    rw->LinkFound = 0;
  }
  return 0;
}

bool ReadLinkRecord(const uint8_t* record, uint16_t signature, uint32_t length, LinkRewrite_Info* rw);

// Clears everything one link left behind and drops its pending records without writing them. A
// caller that wants the records in the output has to flush before this.
void ForgetLink(LinkRewrite_Info* rw) {
  rw->PendingLength = 0;
  rw->LinkServer[0] = '\0';
  rw->LinkComment[0] = '\0';
  rw->LinkAnchor[0] = '\0';
  rw->NoteLink = NoteLink_Info{};
  rw->LinkSeen = 0;
  rw->LinkLoaded = 0;
  rw->Collecting = 0;
  rw->FirstPendingSignature = 0;
  rw->WrapperSignature = 0;
  // The next link must not take this one's text when no text run comes between them.
  rw->OwnerContext->CurrentLinkText[0] = '\0';
}

uint16_t DecideCollectedLink(LinkRewrite_Info* rw) {
  LinkContext_Info* ctx = rw->OwnerContext;
  uint16_t st = 0;
  if (InPageLink(rw)) {
    // Neither a file nor an address: the link's records go out as they came.
    st = FlushPendingRecord(rw);
    ForgetLink(rw);
    return st;
  }
  // With preservation on, the original records and a separating space go out ahead of the
  // replacement. The flush empties only the buffer and LinkLoaded; the server, comment, anchor and
  // target fields survive for DecideLinkTarget below.
  if (ctx->DocLinkPreserve != 0) {
    if ((st = FlushPendingRecord(rw)) != 0) return st;
    if ((st = AppendLinkTextRecord(" ", rw, 0, false)) != 0) return st;
  }
  // Cleared before the call so that a value left by an earlier link cannot make this one keep its
  // records.
  rw->KeepLinkRecords = 0;
  st = DecideLinkTarget(rw, rw->LinkServer, rw->LinkComment, rw->LinkAnchor, rw->NoteLink);
  if (st != 0) return st;
  // A link whose replacement could not be written keeps its records, as a preserved one does.
  if (ctx->DocLinkPreserve == 0 &&
      ((ctx->ExcludedDocLinkPreserve != 0 && ctx->LinkExcluded != 0) || rw->KeepLinkRecords != 0)) {
    // The records are still pending here, since the flush above was skipped. The preserve test in
    // the condition avoids a second space run for a link already kept.
    if ((st = FlushPendingRecord(rw)) != 0) return st;
    if ((st = AppendLinkTextRecord(" ", rw, 0, false)) != 0) return st;
  }
  ForgetLink(rw);
  return st;
}

// Reads the link record's target and texts into the rewrite state; false when the record cannot be
// read (a field past its length, or a "$Links" entry that is not there): it then stays as it is.
bool ReadLinkRecord(const uint8_t* record, uint16_t signature, uint32_t length, LinkRewrite_Info* rw) {
  const uint8_t* serverHint = nullptr;
  size_t serverSpan = 0;
  if (signature == kSigResource) {
    // All fixed fields are read only after this test; the variable parts get their own test once
    // their lengths are known.
    if (length < kResourceFixed) return false;
    const uint32_t flags = plat::GetU32(record + 4);
    const size_t dataLength = plat::GetU16(record + kResourceNameLengthAt);
    const size_t serverLength = plat::GetU16(record + kResourceServerHintAt);
    const size_t fileLength = plat::GetU16(record + kResourceFileHintAt);
    // Layout after the 26 fixed bytes: server hint, file hint, the target (whole link or two-byte
    // index), then the anchor text. With an inline link, hints of 5 and 3 bytes and 6 bytes of
    // data, the target starts at 34 and the record needs 34 + 40 + 6 = 80 bytes.
    const size_t target = (flags & kResourceInlineLink) != 0 ? kNoteLinkSize : 2;
    const size_t at = kResourceFixed + serverLength + fileLength;
    if (at + target + dataLength > length) return false;
    // When several link records are read before the flag is cleared, the first one supplies the
    // target and later ones replace only the texts.
    if (!rw->LinkLoaded) {
      if ((flags & kResourceInlineLink) != 0)
        rw->NoteLink = ReadNoteLink(record + at);
      else if (!LoadIndexedLink(rw->Note, plat::GetU16(record + at), &rw->NoteLink))
        return false;
      rw->LinkLoaded = 1;
    }
    serverHint = record + kResourceFixed;
    serverSpan = serverLength;
    if (fileLength > 0)
      CopyStoredText(record + kResourceFixed + serverLength, fileLength, rw->LinkComment, sizeof rw->LinkComment);
    else
      rw->LinkComment[0] = '\0';
    if (dataLength > 0)
      CopyStoredText(record + at + target, dataLength, rw->LinkAnchor, sizeof rw->LinkAnchor);
    else
      rw->LinkAnchor[0] = '\0';
  } else {
    // The export form carries the whole link at offset 4, up to byte 43; the other form has a
    // two-byte index there. The texts start right after.
    const size_t fixed = signature == kSigLinkExport2 ? kExportLinkFixed : kLinkFixed;
    if (length < fixed) return false;
    if (!rw->LinkLoaded) {
      if (signature == kSigLinkExport2)
        rw->NoteLink = ReadNoteLink(record + 4);
      else if (!LoadIndexedLink(rw->Note, plat::GetU16(record + 4), &rw->NoteLink))
        return false;
      rw->LinkLoaded = 1;
    }
    // Comment, server hint and anchor, each read while more than one byte of the record remains.
    size_t at = fixed;
    // The order of the entries is the order of the texts in the record. The null entry marks the
    // server hint, which is not copied but remembered for the name parsing at the end.
    char* fields[3] = {rw->LinkComment, nullptr, rw->LinkAnchor};
    const size_t widths[3] = {sizeof rw->LinkComment, 0, sizeof rw->LinkAnchor};
    for (int i = 0; i < 3; ++i) {
      // The offset never passes the length, so this subtraction cannot wrap. In a 20-byte record
      // with texts from 6, "Plan" and its NUL lead to 11, an empty server hint to 12, and the
      // remaining 8 bytes hold the anchor. A single leftover byte is treated as padding, and the
      // field is emptied so that no earlier text stays in it.
      if (length - at <= 1) {
        if (fields[i] != nullptr) fields[i][0] = '\0';
        continue;
      }
      const auto* nul = static_cast<const uint8_t*>(std::memchr(record + at, 0, length - at));
      const size_t span = nul != nullptr ? static_cast<size_t>(nul - (record + at)) : length - at;
      if (fields[i] != nullptr) {
        CopyStoredText(record + at, span, fields[i], widths[i]);
      } else {
        serverHint = record + at;
        serverSpan = span;
      }
      // The NUL is stepped over only if one was found; a text that runs to the end of the record
      // leaves the offset exactly at the length.
      at += span + (nul != nullptr ? 1 : 0);
    }
  }
  rw->LinkServer[0] = '\0';
  // The hint is reduced to its common name. A missing hint or one that cannot be parsed leaves the
  // server empty, and the record still counts as read.
  if (serverHint != nullptr && serverSpan > 0) {
    char hint[512];
    CopyStoredText(serverHint, serverSpan, hint, sizeof hint);
    if (plat::NameCommonPart(hint, rw->LinkServer, sizeof rw->LinkServer, nullptr) != plat::kOK)
      rw->LinkServer[0] = '\0';
  }
  return true;
}

}  // namespace

// Takes 40 bytes as ten 32-bit values, and the caller must have checked that they are there.
// Reading field by field keeps the result independent of the structure's padding and of the
// alignment of p.
NoteLink_Info ReadNoteLink(const uint8_t* p) {
  NoteLink_Info link{};
  link.Replica.Innards[0] = plat::GetU32(p);
  link.Replica.Innards[1] = plat::GetU32(p + 4);
  link.View.File[0] = plat::GetU32(p + 8);
  link.View.File[1] = plat::GetU32(p + 12);
  link.View.Note.Innards[0] = plat::GetU32(p + 16);
  link.View.Note.Innards[1] = plat::GetU32(p + 20);
  link.Note.File[0] = plat::GetU32(p + 24);
  link.Note.File[1] = plat::GetU32(p + 28);
  link.Note.Note.Innards[0] = plat::GetU32(p + 32);
  link.Note.Note.Innards[1] = plat::GetU32(p + 36);
  return link;
}

// ----- segments ----------------------------------------------------------------------------------

uint16_t AddRewriteSegment(LinkRewrite_Info* rw) {
  LinkContext_Info* ctx = rw->OwnerContext;
  RewriteSegment_Info* segment = nullptr;
  // The first segment starts the chain; later ones are linked behind the current one, so the order
  // of the chain is the order of the body.
  if (rw->FirstSegment == nullptr) {
    TrackedBlock_Info* block = GetTrackedBlock(ctx, 1147, kSegmentSource, sizeof(RewriteSegment_Info));
    if (block == nullptr) return Fail("QuorLinks: Memory could not be allocated at CDR1190", kRTNoMemory);
    segment = static_cast<RewriteSegment_Info*>(block->LockedPointer);
    std::memset(segment, 0, sizeof *segment);
    rw->FirstSegment = segment;
    rw->CurrentSegment = segment;
  } else {
    // With a chain but no current segment, the tail has to be found first, or linking the new
    // segment would go through a null pointer.
    if (rw->CurrentSegment == nullptr) {
      RewriteSegment_Info* last = rw->FirstSegment;
      while (last->NextSegment != nullptr) last = last->NextSegment;
      rw->CurrentSegment = last;
    }
    // Must come before CurrentSegment moves on: closing works on the current segment and records
    // its used length, which ReplaceItemWithSegments needs.
    CloseRewriteSegment(rw);
    TrackedBlock_Info* block = GetTrackedBlock(ctx, 1177, kSegmentSource, sizeof(RewriteSegment_Info));
    if (block == nullptr) return Fail("QuorLinks: Memory could not be allocated at CDR1224", kRTNoMemory);
    segment = static_cast<RewriteSegment_Info*>(block->LockedPointer);
    std::memset(segment, 0, sizeof *segment);
    rw->CurrentSegment->NextSegment = segment;
    rw->CurrentSegment = segment;
  }
  // The segment is already in the chain before its memory is requested. SegmentState moves forward
  // only after each step succeeds, so FreeRewriteSegments can tell after a failure whether there
  // is a handle to free or a lock to undo.
  segment->SegmentCapacity = kRewriteSegmentCapacity;
  if (plat::MemAllocate(plat::MemFamily::Block, kMemoryTypeMovable, segment->SegmentCapacity, &segment->SegmentHandle) !=
      plat::kOK)
    return Fail("QuorLinks: Memory could not be allocated at CDR1249", kRTNoMemory);
  segment->SegmentState = kSegmentAllocated;
  segment->SegmentStart = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, segment->SegmentHandle));
  if (segment->SegmentStart == nullptr) return Fail("QuorLinks: Memory could not be locked at CDR1266", kRTNoMemory);
  segment->SegmentState = kSegmentLocked;
  // Each segment becomes an item value of its own and so begins with the type word. Those 2 bytes
  // count in SegmentUsed and are the reason a record may take at most the capacity less 2.
  plat::PutU16(segment->SegmentStart, kTypeComposite);
  segment->SegmentWrite = segment->SegmentStart + 2;
  return 0;
}

// Does nothing unless the current segment is locked, so a repeated call, as when RewriteBodyLinks
// closes before the replacement does, has no effect.
uint16_t CloseRewriteSegment(LinkRewrite_Info* rw) {
  RewriteSegment_Info* segment = rw->CurrentSegment;
  if (rw->FirstSegment == nullptr || segment == nullptr || segment->SegmentState != kSegmentLocked) return 0;
  segment->SegmentBlock = plat::BlockId{segment->SegmentHandle, 0};
  // The length has to be taken from the pointers before the unlock and before they are cleared;
  // afterwards it cannot be worked out again.
  segment->SegmentUsed = static_cast<uint32_t>(segment->SegmentWrite - segment->SegmentStart);
  plat::MemUnlock(plat::MemFamily::Block, segment->SegmentHandle);
  segment->SegmentStart = nullptr;
  segment->SegmentWrite = nullptr;
  segment->SegmentState = kSegmentClosed;
  return 0;
}

uint16_t ReplaceItemWithSegments(LinkRewrite_Info* rw, const char* itemName) {
  const plat::NoteHandle note = rw->Note;
  // The old items, kept to put back should one of them refuse to go.
  struct OldItem {
    plat::BlockId Position;
    uint16_t Flags;
    uint16_t DataType;
    std::vector<uint8_t> Data;
  };
  std::vector<OldItem> old;
  plat::ItemInfo info{};
  for (plat::Status st = plat::ItemInfoFirst(note, itemName, &info); st == plat::kOK;
       st = plat::ItemInfoNext(note, info.Item, itemName, &info)) {
    const plat::LockedValue value(info.Value);
    // Nothing in the note has changed yet, so returning here leaves the old body as it was.
    if (value.Data() == nullptr) return kRTNoMemory;
    OldItem item{info.Item, info.Flags, info.DataType, {}};
    // The type word is left out because ItemAppend is given the data type separately when the copy
    // is put back. A value of 2 bytes or fewer is kept with empty data, so that its item still has
    // a place in the order.
    if (info.ValueLength > 2) item.Data.assign(value.Data() + 2, value.Data() + info.ValueLength);
    old.push_back(std::move(item));
  }

  // Room for every new item first: between the first append and the last delete nothing may throw,
  // or the message would leave with both bodies.
  size_t segments = 0;
  for (const RewriteSegment_Info* segment = rw->FirstSegment; segment != nullptr; segment = segment->NextSegment)
    ++segments;
  std::vector<plat::BlockId> added;
  added.reserve(segments);
  const auto removeAdded = [&] {
    for (const plat::BlockId& position : added) plat::ItemDeleteAt(note, position);
  };
  for (RewriteSegment_Info* segment = rw->FirstSegment; segment != nullptr;) {
    // Read now, because the segment's block is released before the loop advances.
    RewriteSegment_Info* next = segment->NextSegment;
    // An open segment has no SegmentUsed yet. CloseRewriteSegment acts only on CurrentSegment, so
    // that is pointed here first.
    if (segment->SegmentState == kSegmentLocked) {
      rw->CurrentSegment = segment;
      CloseRewriteSegment(rw);
    }
    plat::BlockId position = plat::kNullBlockId;
    plat::Status st = plat::kOK;
    // A host call that runs out of memory counts as one that failed: the old body stays alone.
    try {
      st = plat::ItemAppendBlock(note, 0, itemName, segment->SegmentHandle, segment->SegmentUsed, &position);
    } catch (const std::bad_alloc&) {
      st = kRTNoMemory;
    }
    if (st != plat::kOK) {
      // The segments not appended stay in the chain for FreeRewriteSegments.
      removeAdded();
      rw->CurrentSegment = nullptr;
      return static_cast<uint16_t>(st);
    }
    added.push_back(position);
    // The chain's head moves on before the release, so it never points at a released block. The
    // memory handle of an appended segment is not freed here, and FreeRewriteSegments no longer
    // reaches it.
    rw->FirstSegment = next;
    ReleaseTrackedPointer(rw->OwnerContext, segment);
    segment = next;
  }
  rw->CurrentSegment = nullptr;

  // The old items go only after every new one is in, so a failed append never costs the original
  // body.
  for (size_t i = 0; i < old.size(); ++i) {
    const plat::Status st = plat::ItemDeleteAt(note, old[i].Position);
    if (st == plat::kOK) continue;
    // Back to the old body: the new items go, and the old ones stand again in their order.
    removeAdded();
    // If the second of three old items refuses, i is 1: the new items are removed, deletion is
    // tried for the second and third, and all three copies are appended in order. Putting back
    // only the first would place it after the others.
    for (size_t j = i; j < old.size(); ++j) plat::ItemDeleteAt(note, old[j].Position);
    for (const OldItem& item : old)
      plat::ItemAppend(note, item.Flags, itemName, item.DataType, item.Data.data(),
                       static_cast<uint32_t>(item.Data.size()));
    return static_cast<uint16_t>(st);
  }
  return 0;
}

uint16_t FreeRewriteSegments(LinkRewrite_Info* rw) {
  for (RewriteSegment_Info* segment = rw->FirstSegment; segment != nullptr;) {
    RewriteSegment_Info* next = segment->NextSegment;
    // The state decides what to undo: a locked segment is unlocked and then freed, an allocated or
    // closed one only freed, and a new one has no memory yet. After a complete replacement the
    // chain is empty and only the two pointers are reset.
    if (segment->SegmentState == kSegmentLocked) plat::MemUnlock(plat::MemFamily::Block, segment->SegmentHandle);
    if (segment->SegmentState != kSegmentNew) plat::MemFree(plat::MemFamily::Block, segment->SegmentHandle);
    ReleaseTrackedPointer(rw->OwnerContext, segment);
    segment = next;
  }
  rw->FirstSegment = nullptr;
  rw->CurrentSegment = nullptr;
  return 0;
}

uint16_t AppendRewriteRecord(const uint8_t* record, uint32_t length, LinkRewrite_Info* rw) {
  const uint32_t even = Even(length);
  // Not even a fresh segment could hold such a record. Records read from an item pass: the value
  // is below the capacity and loses 2 bytes to its type word, so the even length is at most the
  // capacity less 2.
  if (even > kRewriteSegmentCapacity - 2)
    return Fail("QuorLinks: Record would exceed total allocated spaced at CDR1385", kRTNoMemory);
  RewriteSegment_Info* segment = rw->CurrentSegment;
  // A record is never split between segments, since each segment becomes an item with whole
  // records. What does not fit in the rest of this one opens the next, and the unused tail is left
  // out of SegmentUsed.
  if (segment == nullptr || segment->SegmentState != kSegmentLocked ||
      static_cast<uint32_t>(segment->SegmentWrite - segment->SegmentStart) + even > segment->SegmentCapacity) {
    if (AddRewriteSegment(rw) != 0) return Fail("QuorLinks: Memory could not be created at CDR1396", kRTNoMemory);
    segment = rw->CurrentSegment;
  }
  // The guard lets an empty record be passed with a null pointer, which memcpy does not allow even
  // for zero bytes.
  if (length > 0) std::memcpy(segment->SegmentWrite, record, length);
  // The padding byte is written explicitly, as the segment's memory is not cleared when it is
  // allocated.
  if (even != length) segment->SegmentWrite[length] = 0;
  segment->SegmentWrite += even;
  return 0;
}

uint16_t StagePendingRecord(const uint8_t* record, uint32_t length, uint16_t signature, LinkRewrite_Info* rw) {
  // Equality is refused too, which keeps a byte for the padding: in a buffer of 100 with 90 used,
  // a record of 9 reaches 99 and its padding fills the last byte.
  if (static_cast<uint32_t>(rw->PendingLength) + length >= kPendingBufferSize)
    return Fail("QuorLinks: Memory could not be stored at CDR1602", kRTNoMemory);
  // Remembered so that the end record can check that the buffer really opens with a wrapping begin
  // record.
  if (rw->PendingLength == 0) rw->FirstPendingSignature = signature;
  std::memcpy(rw->PendingBuffer + rw->PendingLength, record, length);
  rw->PendingLength = static_cast<uint16_t>(rw->PendingLength + length);
  if ((length & 1u) != 0) rw->PendingBuffer[rw->PendingLength++] = 0;
  return 0;
}

uint16_t FlushPendingRecord(LinkRewrite_Info* rw) {
  uint16_t st = 0;
  // All pending records go out as one block, so a link's records stay together in one segment.
  // Staging has padded each of them, so the total is already even.
  if (rw->PendingLength > 0) st = AppendRewriteRecord(rw->PendingBuffer, rw->PendingLength, rw);
  rw->PendingLength = 0;
  // Makes the next link record read its own target. The target and text fields themselves stay,
  // and DecideCollectedLink still uses them after a flush.
  rw->LinkLoaded = 0;
  return st;
}

uint16_t AppendLinkTextRecord(const char* text, LinkRewrite_Info* rw, uint16_t zeroCount, bool styled) {
  const size_t textLength = text != nullptr ? std::strlen(text) : 0;
  // Eight header bytes, the text and the requested NULs: a single space gives a length of 9 in a
  // block of 10. A null text counts as empty.
  const size_t length = 8 + textLength + zeroCount;
  TrackedBlock_Info* block =
      length <= UINT16_MAX ? GetTrackedBlock(rw->OwnerContext, 1397, kSegmentSource, Even(static_cast<uint32_t>(length)))
                           : nullptr;
  // Also reached when the length would not fit the 16-bit field of the record, as no block is
  // requested then.
  if (block == nullptr) return Fail("QuorLinks: Memory could not be allocated at CDR1444", kRTNoMemory);
  auto* p = static_cast<uint8_t*>(block->LockedPointer);
  plat::PutU16(p, kSigTextRun);
  plat::PutU16(p + 2, static_cast<uint16_t>(length));
  p[4] = 1;
  // The style changes only this byte and the next; plain and styled runs are otherwise alike.
  p[5] = styled ? 0x04 : 0;
  p[6] = styled ? 4 : 0;
  p[7] = 10;
  if (textLength > 0) std::memcpy(p + 8, text, textLength);
  std::memset(p + 8 + textLength, 0, zeroCount);
  const uint16_t st = AppendRewriteRecord(p, static_cast<uint32_t>(length), rw);
  ReleaseTrackedBlock(rw->OwnerContext, block);
  return st;
}

uint16_t AppendURLHotspot(const char* linkText, const char* url, LinkRewrite_Info* rw) {
  const size_t urlLength = std::strlen(url);
  // Checked before anything is appended, and it is also what keeps the copy within the fixed
  // buffer below.
  if (urlLength > kLinkURLMax) return Fail("QuorLinks: Record would exceed total allocated spaced at CDR1385", kRTNoMemory);
  uint16_t st = AppendLinkTextRecord("", rw, 0, false);
  if (st != 0) return st;
  // Zeroed, so the bytes after the address need no writing of their own. For a 20-byte address the
  // length is 12 + 20 + 3 = 35, the data length 21 with the NUL, and 36 bytes are appended. At the
  // longest address the even length still fits the 4 spare bytes.
  uint8_t begin[12 + kLinkURLMax + 4] = {};
  const uint32_t length = static_cast<uint32_t>(12 + urlLength + 3);
  plat::PutU16(begin, kSigV4HotspotBegin);
  plat::PutU16(begin + 2, static_cast<uint16_t>(length));
  plat::PutU16(begin + kHotspotTypeAt, 11);
  plat::PutU32(begin + kHotspotFlagsAt, 0x1008);
  plat::PutU16(begin + kHotspotDataLengthAt, static_cast<uint16_t>(urlLength + 1));
  std::memcpy(begin + kHotspotDataAt, url, urlLength);
  if ((st = AppendRewriteRecord(begin, Even(length), rw)) != 0) return st;
  if ((st = AppendLinkTextRecord(linkText, rw, 0, true)) != 0) return st;
  // The short record form: the signature's low byte, then the whole length, 2, in place of a high
  // byte.
  const uint8_t end[2] = {static_cast<uint8_t>(kSigHotspotEndByte), 2};
  if ((st = AppendRewriteRecord(end, sizeof end, rw)) != 0) return st;
  return AppendLinkTextRecord("", rw, 0, false);
}

// ----- the walk ------------------------------------------------------------------------------------

uint16_t CountLinkRecord(const uint8_t* record, uint16_t signature, uint32_t length, LinkRewrite_Info* rw) {
  // The collection states follow RewriteLinkRecord's, so that what it decides once is counted once.
  if (signature == kSigBegin && length >= 6) {
    const uint16_t wraps = plat::GetU16(record + 4);
    // An inner begin record does not restart an open collection, so the outermost wrapper is the
    // one whose end closes it.
    if (!rw->CountCollecting && (wraps == kSigV4HotspotBegin || wraps == kSigLink2 || wraps == kSigLinkExport2)) {
      rw->CountCollecting = 1;
      rw->CountWrapper = wraps;
      rw->CountWrapped = 1;
      rw->CountLinkSeen = 0;
      rw->CountCounted = 0;
    }
    return 0;
  }
  if (signature == kSigV4HotspotBegin) {
    // A hotspot that is not a link ends the collection, as RewriteLinkRecord flushes at the same
    // point.
    if (!IsLinkHotspot(record, length)) {
      rw->CountCollecting = 0;
    } else if (!rw->CountCollecting) {
      rw->CountCollecting = 1;
      rw->CountWrapper = 0;
      rw->CountWrapped = 0;
      rw->CountLinkSeen = 0;
      rw->CountCounted = 0;
    }
    return 0;
  }
  if (signature == kSigV5HotspotEnd || signature == kSigHotspotEnd || signature == kSigV4HotspotEnd) {
    // With a wrapper and a link already seen, the collection stays open until the end record, so a
    // further link record before it is not counted a second time.
    if (rw->CountCollecting && (rw->CountWrapper == 0 || !rw->CountLinkSeen)) rw->CountCollecting = 0;
    return 0;
  }
  if (signature == kSigEnd && length >= 6) {
    if (rw->CountCollecting && rw->CountWrapped && EndMatchesWrapper(rw->CountWrapper, plat::GetU16(record + 4)))
      rw->CountCollecting = 0;
    return 0;
  }
  if (!IsLinkRecord(record, signature, length)) return 0;
  if (rw->CountCollecting) {
    rw->CountLinkSeen = 1;
    if (rw->CountCounted) return 0;
  }
  // A link within the message's page is neither counted nor announced by the banner.
  rw->LinkLoaded = 0;
  // A link that cannot be read still counts below, but it adds nothing to the planned kinds.
  const bool read = ReadLinkRecord(record, signature, length, rw);
  const bool inPage = read && InPageLink(rw);
  if (read && !inPage) {
    // The planned kinds add up over all links and are never cleared here; CountGoesOn watches
    // PlannedNDL to know when it may stop.
    const LinkPlan plan = PlanLink(rw->OwnerContext, rw->DocLinkType, rw->LinkServer, rw->NoteLink, false);
    if (plan.Ndl) rw->PlannedNDL = 1;
    if (plan.Url) rw->PlannedURL = 1;
  }
  // The rewriting walk uses the same state, so everything this read filled is emptied again.
  // Otherwise its first link would find LinkLoaded set and keep a target from the count.
  rw->LinkLoaded = 0;
  rw->LinkServer[0] = '\0';
  rw->LinkComment[0] = '\0';
  rw->LinkAnchor[0] = '\0';
  rw->NoteLink = NoteLink_Info{};
  if (inPage) return 0;
  // Set only for a link that was really counted: after an in-page link, another link record in the
  // same collection can still count.
  if (rw->CountCollecting) rw->CountCounted = 1;
  rw->LinkFound = 1;
  rw->OwnerContext->LinkCount += 1;
  return 0;
}

// The count stops at the first link when no limit asks for them all, and the banner's text is known:
// where links may get NDL files, the banner says so only when one does, and the count goes on until
// one does.
static bool CountGoesOn(const LinkRewrite_Info* rw) {
  // With no limit, a banner wanted and NDL files allowed, a first link planned only as a URL keeps
  // the count going until one is planned as NDL. LinkCount is therefore a full count only when a
  // limit is set.
  if (!rw->LinkFound || rw->OwnerContext->DocLinkLimit != 0) return true;
  return rw->OwnerContext->PrependDocLink != 0 && (rw->DocLinkType & kLinkNDLFiles) != 0 && !rw->PlannedNDL;
}

uint16_t CountItemLinks(plat::NoteHandle /*note*/, plat::BlockId /*item*/, plat::BlockId value, uint32_t valueLength,
                        LinkRewrite_Info* rw) {
  // Such a value holds at most the type word, so it has no records to count.
  if (valueLength <= 2) return 0;
  if (valueLength >= kRewriteSegmentCapacity)
    return Fail("QuorLinks: Invalid length on rich text item encountered at CDR740", kRTErrorNumberSet);
  const plat::LockedValue locked(value);
  const uint8_t* p = locked.Data();
  if (p == nullptr) return Fail("QuorLinks: Memory could not be locked at CDR748", kRTNoMemory);
  if (plat::GetU16(p) != kTypeComposite) {
    return Fail("QuorLinks: Non-rich text item encountered at CDR756", kRTErrorNumberSet);
  }
  for (size_t at = 2; at < valueLength;) {
    // Asked before each record, so the walk ends as soon as the answer is known, and a bad record
    // further on is then not reported by the count.
    if (!CountGoesOn(rw)) break;
    uint16_t signature = 0;
    uint32_t length = 0;
    if (!ReadRecordHeader(p + at, valueLength - at, &signature, &length)) {
      return Fail("QuorLinks: Invalid length on composite data record encountered at CDR794", kRTErrorNumberSet);
    }
    CountLinkRecord(p + at, signature, length, rw);
    at += Even(length);
  }
  return 0;
}

uint16_t RewriteItemLinks(plat::NoteHandle note, plat::BlockId /*item*/, plat::BlockId value, uint32_t valueLength,
                          LinkRewrite_Info* rw) {
  // A short item is logged but is not an error: it adds nothing to the output, and the walk goes
  // on with the next item.
  if (valueLength <= 2) {
    plat::LogWrite(0, "Length too short subject: %s", SubjectText(note).c_str());
    return 0;
  }
  if (valueLength >= kRewriteSegmentCapacity) {
    plat::LogWrite(0, "QuorLinks: Length too long on rich text item encountered at CDR875");
    LogMessageLines(note);
    return kRTErrorNumberSet;
  }
  const plat::LockedValue locked(value);
  const uint8_t* p = locked.Data();
  if (p == nullptr) {
    plat::LogWrite(0, "QuorLinks: Memory could not be locked at CDR887");
    LogMessageLines(note);
    return kRTNoMemory;
  }
  if (plat::GetU16(p) != kTypeComposite) {
    plat::LogWrite(0, "QuorLinks: Non-rich text item encountered at CDR899");
    LogMessageLines(note);
    return kRTErrorNumberSet;
  }
  // Three bytes hold the type word and one more, which is less than the smallest record header.
  if (valueLength < 4) {
    plat::LogWrite(0, "Length too short Subject: %s", SubjectText(note).c_str());
    return 0;
  }
  uint16_t st = 0;
  // The collection state lives in rw and is not reset per item, so a link that begins at the end
  // of one item can be closed in the next.
  for (size_t at = 2; at < valueLength && st == 0;) {
    uint16_t signature = 0;
    uint32_t length = 0;
    // One bad record stops the conversion of the whole body. Since the old items are replaced only
    // after a full walk, the message keeps its original body.
    if (!ReadRecordHeader(p + at, valueLength - at, &signature, &length)) {
      plat::LogWrite(0, "QuorLinks: Invalid length on composite data record encountered at CDR934");
      LogMessageLines(note);
      return kRTErrorNumberSet;
    }
    st = RewriteLinkRecord(p + at, signature, length, rw);
    at += Even(length);
  }
  return st;
}

uint16_t RewriteLinkRecord(const uint8_t* record, uint16_t signature, uint32_t length, LinkRewrite_Info* rw) {
  LinkContext_Info* ctx = rw->OwnerContext;
  if (signature == kSigTextRun) {
    // The banner has to come before the run is kept, so that it stands ahead of the first text.
    WriteBannerWhenDue(rw);
    // Within a collection the latest run of 8 to 511 bytes becomes the link's text, read after the
    // 8 header bytes; a longer run, or one outside a collection, clears it. CurrentLinkText thus
    // belongs to the link being collected.
    if (rw->Collecting && length < 512 && length >= 8)
      CopyStoredText(record + 8, length - 8, ctx->CurrentLinkText, sizeof ctx->CurrentLinkText);
    else
      ctx->CurrentLinkText[0] = '\0';
    return Keep(record, signature, length, rw);
  }
  if (signature == kSigBegin && length >= 6) {
    const uint16_t wraps = plat::GetU16(record + 4);
    // When a begin record wraps the text run, the banner must go out before that begin record, or
    // it would land between the two.
    if (wraps == kSigTextRun) WriteBannerWhenDue(rw);
    // A nested begin record joins the open collection and leaves WrapperSignature alone, so the
    // outer wrapper still decides where the link ends.
    if (rw->Collecting) return StagePendingRecord(record, length, signature, rw);
    if (wraps == kSigV4HotspotBegin || wraps == kSigLink2 || wraps == kSigLinkExport2) {
      OpenCollection(rw, wraps);
      return StagePendingRecord(record, length, signature, rw);
    }
    return AppendRewriteRecord(record, length, rw);
  }
  if (signature == kSigV4HotspotBegin) {
    if (IsLinkHotspot(record, length)) {
      // A link hotspot inside a wrapper belongs to the collection already open; opening another
      // would lose the wrapper.
      if (!rw->Collecting) OpenCollection(rw, 0);
      return StagePendingRecord(record, length, signature, rw);
    }
    // An ordinary hotspot shows that the collected records are no link to convert. They go out
    // first, then this record, so the order is kept.
    if (rw->Collecting) {
      const uint16_t st = FlushCollection(rw);
      if (st != 0) return st;
    }
    return AppendRewriteRecord(record, length, rw);
  }
  if (IsLinkRecord(record, signature, length)) {
    rw->LinkSeen = 1;
    // A link that cannot be read is kept as an ordinary record, in its place among the others.
    if (!ReadLinkRecord(record, signature, length, rw)) return Keep(record, signature, length, rw);
    // A link record outside any collection is staged as well and decided at once, so
    // DecideCollectedLink finds its records in the pending buffer in both cases.
    const uint16_t st = StagePendingRecord(record, length, signature, rw);
    if (st != 0 || rw->Collecting) return st;
    return DecideCollectedLink(rw);
  }
  if (signature == kSigV5HotspotEnd || signature == kSigHotspotEnd || signature == kSigV4HotspotEnd) {
    uint16_t st = 0;
    if (rw->Collecting) {
      st = StagePendingRecord(record, length, signature, rw);
      if (st == 0) {
        // Without a wrapper the hotspot end closes the link, so it is decided or let out here.
        // With a wrapper and a link seen, nothing happens until the end record. With a wrapper but
        // no link, everything goes out now, and the later end record follows directly.
        if (rw->WrapperSignature == 0)
          st = rw->LinkSeen ? DecideCollectedLink(rw) : FlushCollection(rw);
        else if (!rw->LinkSeen)
          st = FlushCollection(rw);
        if (rw->WrapperSignature == 0) rw->Collecting = 0;
      }
    } else {
      st = AppendRewriteRecord(record, length, rw);
    }
    rw->LinkLoaded = 0;
    return st;
  }
  if (signature == kSigEnd && length >= 6) {
    if (!rw->Collecting) return AppendRewriteRecord(record, length, rw);
    uint16_t st = StagePendingRecord(record, length, signature, rw);
    // Only the end that matches the outer wrapper closes the collection. An end record for
    // something nested, such as a text run inside a hotspot, is just staged with the rest.
    if (st == 0 && rw->FirstPendingSignature == kSigBegin && EndMatchesWrapper(rw->WrapperSignature, plat::GetU16(record + 4))) {
      st = rw->LinkSeen ? DecideCollectedLink(rw) : FlushCollection(rw);
      rw->Collecting = 0;
    }
    return st;
  }
  // Everything that plays no part in a link keeps its place: in the pending buffer during a
  // collection, else in the output.
  return Keep(record, signature, length, rw);
}

uint16_t RewriteBodyLinks(LinkContext_Info* context, plat::NoteHandle note, const char* itemName) {
  auto rw = std::make_unique<LinkRewrite_Info>();
  // The later code relies on the zeros: null segment pointers, an empty pending buffer and no open
  // collection.
  std::memset(rw.get(), 0, sizeof(LinkRewrite_Info));
  rw->DocLinkType = context->DocLinkType;
  rw->Note = note;
  rw->OwnerContext = context;
  std::unordered_set<std::string> anchors;
  // Gathered before either walk, because both ask InPageLink. The state holds only a pointer to
  // the set, which lives until this method returns.
  CollectBodyAnchors(note, itemName, &anchors);
  rw->BodyAnchors = &anchors;
  const bool trace = context->DebugLevel > 3;

  plat::ItemInfo info{};
  // The counting walk is made only for a banner or a limit. Without either, the body is rewritten
  // straight away, even if it turns out to hold no links.
  if (context->PrependDocLink != 0 || context->DocLinkLimit != 0) {
    rw->LinkFound = 0;
    plat::Status found = plat::ItemInfoFirst(note, itemName, &info);
    if (trace) plat::LogWrite(found, "NSFItemInfo the first rich text item");
    if (found != plat::kOK || info.DataType != kTypeComposite) return 0;
    if (trace) plat::LogWrite(0, "About to check the rich text item");
    const uint16_t st = CountItemLinks(note, info.Item, info.Value, info.ValueLength, rw.get());
    if (trace) plat::LogWrite(st, "Checked the first rich text item");
    if (st != 0) return st;
    while (CountGoesOn(rw.get())) {
      found = plat::ItemInfoNext(note, info.Item, itemName, &info);
      if (trace) plat::LogWrite(found, "NSFItemInfoNext the next rich text item");
      // A failure in a later item only ends the count; the rewriting walk meets that item itself
      // and reports it. A failure in the first item has already returned above.
      if (found != plat::kOK || CountItemLinks(note, info.Item, info.Value, info.ValueLength, rw.get()) != 0) break;
    }
    // No link was found, so the body is left untouched and no segment is allocated.
    if (!rw->LinkFound) return 0;
  }
  if (trace) plat::LogWrite(0, "About to check the doclink limit");
  // A result of 1 leaves the message as it is. The check has to follow the count, which adds this
  // body's links to LinkCount.
  if (CheckDocLinkLimit(context, note, context->LinkCount) == 1) return 0;
  if (trace) plat::LogWrite(0, "About to actually process");

  uint16_t st = AddRewriteSegment(rw.get());
  if (st == 0) {
    // The counting walk may have moved info to a later item, so the first one is looked up again.
    if (plat::ItemInfoFirst(note, itemName, &info) != plat::kOK || info.DataType != kTypeComposite) {
      FreeRewriteSegments(rw.get());
      return 0;
    }
    st = RewriteItemLinks(note, info.Item, info.Value, info.ValueLength, rw.get());
    while (st == 0) {
      const plat::Status next = plat::ItemInfoNext(note, info.Item, itemName, &info);
      // Running out of items is the normal end; any other status is a failure and keeps the old
      // body from being replaced.
      if (next == plat::kErrNoSuchItem) break;
      if (next != plat::kOK) {
        st = static_cast<uint16_t>(next);
        break;
      }
      st = RewriteItemLinks(note, info.Item, info.Value, info.ValueLength, rw.get());
    }
  }
  // Records of a link that was never closed go out as they came.
  if (st == 0 && rw->PendingLength > 0) st = FlushCollection(rw.get());
  if (st == 0) {
    // Reached only when every item was walked without an error; until then the note has its old
    // items and the new body exists only in the segments.
    CloseRewriteSegment(rw.get());
    st = ReplaceItemWithSegments(rw.get(), itemName);
  }
  // Runs after success and failure alike. After a full replacement the chain is empty; otherwise
  // this frees the segments that were not appended.
  FreeRewriteSegments(rw.get());
  return st;
}

// Hotspot and link actions: link properties (15, 55), HotspotBorder (18, 19), ActionFormula (20,
// 21), popup texts (5, 6), file names and sizes (12, 65, 66, 70), the records inside a target that
// becomes a document link (2387, 2388), and the non-text part of ChangeFont, Highlight and
// ReplaceTextQuick.
#include "engine/hotspots.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/actionfamilies.h"
#include "engine/actions.h"
#include "platform/bytes.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/attach.h"
#include "store/color.h"
#include "store/fontspec.h"
#include "store/noteids.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "store/textsearch.h"

namespace {

// The codes from here to kCodeReplacementFont are compared with context->actionCode.
// ApplyHotspotAction dispatches on them, except kCodeReplacementFont, which arrives through
// ApplyNonTextFontAndText and is treated there like a text replacement.
constexpr uint16_t kCodePopupGet = 5;
constexpr uint16_t kCodePopupSet = 6;
constexpr uint16_t kCodeFileName = 12;
constexpr uint16_t kCodeLinkGet = 15;
constexpr uint16_t kCodeBorderGet = 18;
constexpr uint16_t kCodeBorderSet = 19;
constexpr uint16_t kCodeFormulaGet = 20;
constexpr uint16_t kCodeFormulaSet = 21;
constexpr uint16_t kCodeLinkURLSet = 55;
constexpr uint16_t kCodeAttachmentTime = 65;
constexpr uint16_t kCodeFileSize = 66;
constexpr uint16_t kCodeStoredSize = 70;
constexpr uint16_t kCodeLinkSet = 2362;
constexpr uint16_t kCodeDocLink = 2387;
constexpr uint16_t kCodeDocLinkAlt = 2388;
constexpr uint16_t kCodeReplacementFont = 2399;

// Property ids.
constexpr uint16_t kPropNoteID = 2322;
constexpr uint16_t kPropReplicaID = 2323;
constexpr uint16_t kPropViewID = 2324;
constexpr uint16_t kPropObjectName = 2326;
constexpr uint16_t kPropFileName = 2337;
constexpr uint16_t kPropAnchor = 2338;
constexpr uint16_t kPropServerHint = 2339;
constexpr uint16_t kPropComment = 2340;
constexpr uint16_t kPropURL = 2341;
// In a file hotspot this id selects the second text of the data, where kPropFileName selects the
// first. On a storage link both ids give the same name.
constexpr uint16_t kPropOLEFileName = 2621;
constexpr uint16_t kPropModified = 2627;

// Hotspot begin: types and flags.
constexpr uint16_t kTypePopup = 1;
constexpr uint16_t kTypeButton = 3;
constexpr uint16_t kTypeFile = 4;
constexpr uint16_t kTypeURL = 11;
constexpr uint16_t kTypeMouseOver = 22;
// The flag is stored the negative way round: set means no border, so BorderGet answers TRUE when
// it is clear and BorderSet sets it for a value of 0.
constexpr uint32_t kFlagNoBorder = 0x8;
constexpr uint32_t kFlagFormula = 0x10;
constexpr uint32_t kFlagURLText = 0x1000;
constexpr uint32_t kFlagSigned = 0x10000;
// Resource records: flags, types and where the hints begin.
constexpr uint32_t kResourceFormula = 0x1;
// Set, the record carries the whole note link of kNoteLinkSize bytes; clear, it carries only a
// two-byte index into the note's link table. The flag therefore decides where the data behind the
// link begins.
constexpr uint32_t kResourceInline = 0x2;
constexpr uint16_t kResourceURLType = 1;
constexpr uint16_t kResourceNoteLinkType = 2;
constexpr size_t kResourceFlagsAt = 4;
constexpr size_t kResourceHintsAt = 26;
constexpr size_t kLinkIndexSize = 2;
// Storage link and OLE begin.
constexpr size_t kStorageTypeAt = 4;
constexpr size_t kStorageLengthAt = 10;  // behind the load type and the flags, as the picture store writes it
constexpr size_t kStorageNameAt = 24;
constexpr size_t kOLENameLengthAt = 4;
constexpr size_t kOLENameAt = 18;
// Buttons, bars, hide-when records and row labels.
constexpr size_t kButtonFontAt = 12;
constexpr size_t kBarFontAt = 8;
constexpr size_t kBarFlagsAt = 4;
constexpr uint32_t kBarFormulaTitle = 0x2000;
// With this flag the title starts two bytes later, at 14 instead of 12.
constexpr uint32_t kBarWideTitle = 0x4000000;
constexpr size_t kBarTitleAt = 12;
constexpr size_t kHideFormulaAt = 14;
constexpr size_t kLabelAt = 4;
// The label field is 128 bytes long, and the last one stays free for the zero byte.
constexpr size_t kLabelMax = 127;
// Parts of ReplaceTextQuick.
constexpr uint16_t kPartNonText = 2;
constexpr uint16_t kPartFormula = 4;
constexpr uint16_t kPartHideWhen = 8;
constexpr uint16_t kPartURL = 16;
// A record's length is written into a 16-bit word at offset 2, so a longer record could not state
// its own size. The builders below check against this before they take memory.
constexpr uint32_t kMaxWordRecord = 0xFFFF;

const char kBrokenLinks[] = "ORVEL: Broken $Links reference";

bool IsHotspotBegin(uint16_t s) { return s == kSigHotspotBegin || s == kSigV4HotspotBegin; }
bool IsResourceRecord(uint16_t s) {
  return s == kSigResource || s == kSigCellBackground || s == kSigHref2 || s == kSigTableCellHref;
}
// A field that does not lie wholly inside the record reads as 0. With a Length of 5, a word at 4
// would need 6 bytes and gives 0. Callers can thus test types and flags of short records without a
// length check of their own, but cannot tell a missing field from a zero one.
uint16_t Word(const AlterActionStep* step, size_t at) {
  return step->Length >= at + 2 ? plat::GetU16(step->Record + at) : 0;
}
// Follows the same rule as Word for four bytes: a field cut off by the end of the record counts as
// 0, so its flags all read as clear.
uint32_t Dword(const AlterActionStep* step, size_t at) {
  return step->Length >= at + 4 ? plat::GetU32(step->Record + at) : 0;
}
uint16_t HotspotType(const AlterActionStep* step) { return Word(step, kHotspotTypeAt); }
uint32_t HotspotFlags(const AlterActionStep* step) { return Dword(step, kHotspotFlagsAt); }

// The hotspot's data, bounded by the record.
uint32_t HotspotData(const AlterActionStep* step, const uint8_t** data) {
  *data = step->Record + kHotspotDataAt;
  // The pointer has been set by now even if it lies behind the record, so callers must go by the
  // returned length and not by the pointer.
  if (step->Length <= kHotspotDataAt) return 0;
  // The smaller of the declared and the available length counts: 50 declared with 30 bytes left
  // gives 30.
  const uint32_t declared = Word(step, kHotspotDataLengthAt);
  const uint32_t available = step->Length - kHotspotDataAt;
  return declared < available ? declared : available;
}

// The parts of a resource record, each bounded by the record; false when the record is too short.
struct Resource {
  uint32_t Flags = 0;
  uint16_t Type = 0;
  // The pointers of this struct lead into the step's record and own nothing. The parts are not
  // zero-terminated by the layout, so each must be used with its length.
  const uint8_t* Server = nullptr;
  uint32_t ServerLength = 0;
  const uint8_t* File = nullptr;
  uint32_t FileLength = 0;
  const uint8_t* Link = nullptr;  // inline note link or index
  uint32_t LinkLength = 0;
  const uint8_t* Data = nullptr;
  uint32_t DataLength = 0;
  uint32_t End = 0;  // offset behind the data
};

// Walks the variable parts in their stored order: server hint, file hint, the link for note links
// only, then the data. Each part begins where the one before it ended, so the order of the calls
// is the record's layout and must not change.
bool ReadResource(const AlterActionStep* step, Resource* r) {
  if (step->Length < kResourceHintsAt) return false;
  r->Flags = Dword(step, kResourceFlagsAt);
  r->Type = Word(step, kResourceTypeAt);
  uint32_t at = kResourceHintsAt;
  // Takes what is wanted or what is left, whichever is less. In a record of 40 bytes with a server
  // hint of 10 and a file hint declared as 20, the server part runs from 26 to 36, the file part
  // gets the last 4 bytes, and everything after it has length 0.
  auto take = [&](uint32_t want, const uint8_t** where, uint32_t* got) {
    *where = step->Record + at;
    *got = want < step->Length - at ? want : step->Length - at;
    // Advancing by the bytes taken, not by those wanted, keeps the offset within the record;
    // otherwise the subtraction in the next call would wrap around.
    at += *got;
  };
  take(Word(step, kResourceServerHintAt), &r->Server, &r->ServerLength);
  take(Word(step, kResourceFileHintAt), &r->File, &r->FileLength);
  // The link part exists for this type only. A link cut off by the end of the record shows in
  // LinkLength, which callers compare with the full size before they use it.
  if (r->Type == kResourceNoteLinkType)
    take((r->Flags & kResourceInline) != 0 ? kNoteLinkSize : kLinkIndexSize, &r->Link, &r->LinkLength);
  take(Word(step, kResourceNameLengthAt), &r->Data, &r->DataLength);
  r->End = at;
  return true;
}

// One of the zero-terminated texts behind `at`, bounded by the record; n-th from 0.
uint32_t NthText(const AlterActionStep* step, size_t at, int n, const uint8_t** text) {
  // Steps over n texts with their zero bytes. For the bytes "abc", 0, 0, "xy" the texts 0, 1 and 2
  // are "abc", the empty text and "xy", found at offsets 0, 4 and 5 from the start.
  uint32_t offset = static_cast<uint32_t>(at);
  for (int i = 0; i <= n; ++i) {
    // A text that would begin behind the record is reported as null with length 0. An unterminated
    // last text leads here too, since the offset then moves one past the end. Callers must look at
    // the length before copying.
    if (offset >= step->Length) {
      *text = nullptr;
      return 0;
    }
    const uint8_t* start = step->Record + offset;
    const uint32_t length =
        static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(start), step->Length - offset));
    if (i == n) {
      *text = start;
      return length;
    }
    offset += length + 1;
  }
  *text = nullptr;
  return 0;
}

void Answer(char* out, size_t cap, const uint8_t* text, uint32_t length) {
  CopyBoundedText(out, cap, text, length);
}

// ---------------------------------------------------------------------------------------------
// Link properties

// The 40-byte note link at an index of the note's link table ("$Links", else "$FormLinks").
bool LinkFromTable(AlterContext_Info* context, uint16_t index, uint8_t out[kNoteLinkSize]) {
  // The table belongs to the note of the item being written. "$FormLinks" is consulted only if
  // "$Links" is not found at all, not if "$Links" merely lacks the index.
  const plat::NoteHandle note = context->writer.Item->NoteHandle;
  plat::ItemInfo info{};
  if (plat::ItemInfoFirst(note, "$Links", &info) != plat::kOK && plat::ItemInfoFirst(note, "$FormLinks", &info) != plat::kOK)
    return false;
  const uint8_t* value = plat::LockValue(info.Value);
  if (value == nullptr) return false;
  // The value: its data-type word, the count, then the links.
  bool found = false;
  if (info.ValueLength >= 4) {
    const uint16_t count = plat::GetU16(value + 2);
    // Links start behind the four header bytes: index 2 lies at 4 + 2 * 40 = 84 and needs a value
    // of at least 124 bytes. The index is widened first, so the product cannot overflow.
    const uint32_t at = 4 + static_cast<uint32_t>(index) * kNoteLinkSize;
    // Both limits count: the table's own count, and the real length of the value in case the count
    // promises more than is stored.
    if (index < count && at + kNoteLinkSize <= info.ValueLength) {
      std::memcpy(out, value + at, kNoteLinkSize);
      found = true;
    }
  }
  // Reached with the link found or not, so the lock taken above is released on either path.
  plat::UnlockValue(info.Value);
  return found;
}

// Prints each 8-byte half with its second double word first. With 0x22222222 at offset 0 and
// 0x11111111 at 4 the text is 1111111122222222. A replica id gives 16 digits from 8 bytes, the
// other ids 32 digits from 16 bytes.
void FormatId(char* out, size_t cap, const uint8_t* id, bool replica) {
  if (replica)
    std::snprintf(out, cap, "%.8X%.8X", plat::GetU32(id + 4), plat::GetU32(id));
  else
    std::snprintf(out, cap, "%.8X%.8X%.8X%.8X", plat::GetU32(id + 4), plat::GetU32(id), plat::GetU32(id + 12),
                  plat::GetU32(id + 8));
}

// Answers from the first record that can supply the property and does nothing once answered is
// set. A record of another kind returns kRTOk without setting it, so a later call can still
// answer.
RTStatus LinkGet(const AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered) return kRTOk;
  LSXLsiSession* session = context->session;
  char* out = session->PropertyText;
  const size_t cap = sizeof session->PropertyText;
  const uint16_t id = context->number1;
  const uint16_t s = step->Signature;
  if (id == kPropURL) {
    // A URL hotspot is read as text only with kFlagURLText set; its data is then cut at the first
    // zero byte.
    if (IsHotspotBegin(s) && HotspotType(step) == kTypeURL && (HotspotFlags(step) & kFlagURLText) != 0) {
      const uint8_t* data = nullptr;
      const uint32_t n = HotspotData(step, &data);
      Answer(out, cap, data, strnlen(reinterpret_cast<const char*>(data), n));
      context->answered = 1;
    } else if (IsResourceRecord(s)) {
      Resource r;
      if (ReadResource(step, &r) && r.Type == kResourceURLType) {
        Answer(out, cap, r.Data, r.DataLength);
        context->answered = 1;
      }
    }
    return kRTOk;
  }
  // Holds nothing until haveLink is set or LinkFromTable has filled it, which is why the id branch
  // below checks both cases before formatting.
  uint8_t link[kNoteLinkSize];
  bool haveLink = false;
  const uint8_t* anchor = nullptr;
  const uint8_t* server = nullptr;
  const uint8_t* comment = nullptr;
  uint32_t anchorLength = 0, serverLength = 0, commentLength = 0;
  uint16_t index = 0;
  bool byIndex = false;
  // An exported link carries its note link at offset 4, followed by three texts in the order
  // comment, server hint, anchor. The indexed form below has the same three texts behind its
  // index.
  if (s == kSigLinkExport2 && step->Length >= kLinkExportTextsAt) {
    std::memcpy(link, step->Record + 4, kNoteLinkSize);
    haveLink = true;
    commentLength = NthText(step, kLinkExportTextsAt, 0, &comment);
    serverLength = NthText(step, kLinkExportTextsAt, 1, &server);
    anchorLength = NthText(step, kLinkExportTextsAt, 2, &anchor);
  } else if (s == kSigLink2 && step->Length >= kLink2TextsAt) {
    index = Word(step, kLink2IndexAt);
    // The index is only noted here. The table is read when an id is asked for, so the comment,
    // server hint and anchor of a link remain readable even if its table entry is gone.
    byIndex = true;
    commentLength = NthText(step, kLink2TextsAt, 0, &comment);
    serverLength = NthText(step, kLink2TextsAt, 1, &server);
    anchorLength = NthText(step, kLink2TextsAt, 2, &anchor);
  } else if (IsResourceRecord(s)) {
    Resource r;
    if (!ReadResource(step, &r) || r.Type != kResourceNoteLinkType) return kRTOk;
    // An inline link that is cut short sets neither haveLink nor byIndex. A request for an id then
    // ends unanswered, while the texts can still be given.
    if ((r.Flags & kResourceInline) != 0 && r.LinkLength == kNoteLinkSize) {
      std::memcpy(link, r.Link, kNoteLinkSize);
      haveLink = true;
    } else if (r.LinkLength == kLinkIndexSize) {
      index = plat::GetU16(r.Link);
      byIndex = true;
    }
    // Resource records have no fields of their own for these texts: the data part serves as the
    // anchor and the file hint as the comment.
    anchor = r.Data, anchorLength = r.DataLength;
    server = r.Server, serverLength = r.ServerLength;
    comment = r.File, commentLength = r.FileLength;
  } else {
    return kRTOk;
  }
  // Clears the result before the property is looked at, so a broken table entry or an unknown
  // property id leaves an empty text and not the one from an earlier request.
  out[0] = '\0';
  if (id == kPropNoteID || id == kPropViewID || id == kPropReplicaID) {
    if (byIndex && !LinkFromTable(context, index, link)) {
      // The user sees the message, but the call returns kRTOk with answered still clear, so one
      // broken reference does not end the action as an error.
      ShowHostMessage(kBrokenLinks);
      return kRTOk;
    }
    if (!byIndex && !haveLink) return kRTOk;
    // The 40 bytes of a note link are the replica id at 0 (8 bytes), the view id at 8 (16) and the
    // note id at 24 (16). ApplyLinkId writes to the same offsets.
    if (id == kPropReplicaID) FormatId(out, cap, link, true);
    else FormatId(out, cap, link + (id == kPropViewID ? 8 : 24), false);
  } else if (id == kPropAnchor) {
    Answer(out, cap, anchor, anchorLength);
  } else if (id == kPropServerHint) {
    Answer(out, cap, server, serverLength);
  } else if (id == kPropComment) {
    Answer(out, cap, comment, commentLength);
  } else {
    return kRTOk;
  }
  context->answered = 1;
  return kRTOk;
}

// The hotspot begin rebuilt around new data: fixed part copied, the signed flag cleared (the
// signature no longer covers the data), lengths new, even length.
RTStatus RebuildHotspot(AlterActionStep* step, AlterContext_Info* context, const void* data, uint32_t length,
                        bool zeroTerminate) {
  // The terminator counts as data, the pad byte does not: a 4-byte URL with its zero gives a data
  // length of 5, while the record grows by 6 if the fixed part is even.
  const uint32_t dataLength = length + (zeroTerminate ? 1 : 0);
  uint32_t total = static_cast<uint32_t>(kHotspotDataAt) + dataLength;
  if (total & 1u) ++total;
  if (total > kMaxWordRecord || dataLength > 0xFFFF) return kRTBadArgument;
  uint8_t* record = TakeReplacement(step, context, total);
  if (record == nullptr) return kRTNoMemory;
  // Copies no more than the old record has. Only the fixed part is kept; bytes that stood behind
  // the old data are not carried over.
  std::memcpy(record, step->Record, step->Length < kHotspotDataAt ? step->Length : kHotspotDataAt);
  plat::PutU16(record, step->Signature);
  plat::PutU16(record + 2, static_cast<uint16_t>(total));
  // Reads the flags back from the copy, so all of them survive except the signed one.
  plat::PutU32(record + kHotspotFlagsAt, plat::GetU32(record + kHotspotFlagsAt) & ~kFlagSigned);
  plat::PutU16(record + kHotspotDataLengthAt, static_cast<uint16_t>(dataLength));
  // Neither the terminator nor the pad byte is written here; the code counts on the replacement
  // memory being zero already. The length test lets callers pass a null pointer with length 0.
  if (length > 0) std::memcpy(record + kHotspotDataAt, data, length);
  step->EmitRecord = record;
  step->EmitLength = total;
  MarkModified(context);
  return kRTOk;
}

// Changes the first URL only, be it a hotspot or a resource record, because answered is set with
// the change.
RTStatus LinkURLSet(AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered) return kRTOk;
  const char* url = context->text1 != nullptr ? context->text1 : "";
  // The count stops at 65535. A URL that long exceeds the record limit together with the fixed
  // part and is refused below, not shortened.
  const uint32_t n = static_cast<uint32_t>(strnlen(url, kMaxWordRecord));
  if (IsHotspotBegin(step->Signature) && HotspotType(step) == kTypeURL && (HotspotFlags(step) & kFlagURLText) != 0) {
    // Set before the rebuild, so a hotspot that cannot be rebuilt still ends the search.
    context->answered = 1;
    return RebuildHotspot(step, context, url, n, true);
  }
  if (IsResourceRecord(step->Signature)) {
    Resource r;
    if (!ReadResource(step, &r) || r.Type != kResourceURLType) return kRTOk;
    // Everything in front of the URL is kept as it is: the fixed part and both hints. The new URL
    // replaces the rest of the record.
    const uint32_t head = static_cast<uint32_t>(r.Data - step->Record);
    uint32_t total = head + n;
    if (total & 1u) ++total;
    if (total > kMaxWordRecord) return kRTBadArgument;
    uint8_t* record = TakeReplacement(step, context, total);
    if (record == nullptr) return kRTNoMemory;
    std::memcpy(record, step->Record, head);
    plat::PutU16(record + 2, static_cast<uint16_t>(total));
    // The name length is the URL without the pad byte. With a head of 46 bytes and a URL of 11 the
    // sum 57 is padded to 58, and this field says 11.
    plat::PutU16(record + kResourceNameLengthAt, static_cast<uint16_t>(n));
    std::memcpy(record + head, url, n);
    step->EmitRecord = record;
    step->EmitLength = total;
    context->answered = 1;
    MarkModified(context);
  }
  return kRTOk;
}

// The value of a link property set, read once per record: an id the link is to point at, or one of
// its texts.
struct LinkValue {
  uint16_t Id = 0;
  uint8_t NoteLinkId[16] = {};  // the replica id (8 bytes) or a universal id (16), as the note link holds it
  bool ZeroId = false;          // a view or note id set to nothing: the link stops pointing there
  // Points into the caller's text1 and is not copied, so it is valid only as long as the context's
  // text is.
  const uint8_t* Text = nullptr;
  uint32_t TextLength = 0;
};

// Reads the property's value. A replica id is 16 hexadecimal digits; a view or note id 32, or empty
// for none; the texts are taken up to their first zero byte. kRTBadArgument for an id of another
// form and for a property that has no setter here, so that a mistyped value changes nothing.
RTStatus ReadLinkValue(const AlterContext_Info* context, LinkValue* v) {
  // Fills the struct without touching any record, so LinkSet can refuse a wrong value before it
  // changes anything. An empty view or note id is legal and clears the link's target; an empty
  // replica id falls through to the length check and is refused.
  v->Id = context->number1;
  const char* text = context->text1 != nullptr ? context->text1 : "";
  // number2 is the upper limit for the text's length, and a zero byte before it ends the text
  // earlier.
  const uint32_t length = context->text1 != nullptr ? static_cast<uint32_t>(strnlen(text, context->number2)) : 0;
  switch (v->Id) {
    case kPropAnchor:
    case kPropServerHint:
    case kPropComment:
      v->Text = reinterpret_cast<const uint8_t*>(text);
      v->TextLength = length;
      return kRTOk;
    case kPropReplicaID:
    case kPropViewID:
    case kPropNoteID:
      break;
    default:
      return kRTBadArgument;
  }
  const bool replica = v->Id == kPropReplicaID;
  if (!replica && length == 0) {
    // NoteLinkId is still all zeros from its initializer, so ApplyLinkId writes zeros for this
    // case without special handling.
    v->ZeroId = true;
    return kRTOk;
  }
  char digits[33];
  // The length must match exactly, so 31 or 33 digits for a view id are refused. This also keeps
  // the copy inside digits, which has room for 32 and the zero byte.
  if (length != (replica ? 16u : 32u)) return kRTBadArgument;
  std::memcpy(digits, text, length);
  digits[length] = '\0';
  if (IsHexText(digits) == 0) return kRTBadArgument;
  if (replica) {
    PutReplica(v->NoteLinkId, ReadReplicaId(digits));
  } else {
    PutUnid(v->NoteLinkId, ReadUnid(digits));
    // An id of 32 zero digits means the same as an empty one, so the resource class moves back for
    // it as well.
    v->ZeroId = std::all_of(v->NoteLinkId, v->NoteLinkId + 16, [](uint8_t b) { return b == 0; });
  }
  return kRTOk;
}

// Points the note link at the id the value gives, and moves a resource's class along: a link with a
// view is a view link (class 2) rather than a database link (5), one with a note a document link (1).
void ApplyLinkId(const LinkValue& v, uint8_t link[kNoteLinkSize], uint8_t* resourceClass) {
  constexpr uint16_t kClassDocument = 1, kClassView = 2, kClassDatabase = 5;
  if (v.Id == kPropReplicaID) {
    // A new replica id only changes the database the link points into, so the class stays.
    std::memcpy(link, v.NoteLinkId, 8);
    return;
  }
  if (v.Id != kPropViewID && v.Id != kPropNoteID) return;
  std::memcpy(link + (v.Id == kPropViewID ? 8 : 24), v.NoteLinkId, 16);
  // Document links pass null because they have no class to keep in step.
  if (resourceClass == nullptr) return;
  // Setting a view turns 5 into 2, and setting a note turns 2 into 1; clearing the note turns 1
  // into 2, and clearing the view turns 1 or 2 into 5. Other combinations keep their class. A
  // database link given first a view and then a note thus goes 5, 2, 1, whereas a note set on
  // class 5 leaves it at 5.
  const uint16_t c = plat::GetU16(resourceClass);
  uint16_t next = c;
  if (v.Id == kPropViewID) {
    if (!v.ZeroId && c == kClassDatabase) next = kClassView;
    if (v.ZeroId && (c == kClassDocument || c == kClassView)) next = kClassDatabase;
  } else {
    if (!v.ZeroId && c == kClassView) next = kClassDocument;
    if (v.ZeroId && c == kClassDocument) next = kClassView;
  }
  plat::PutU16(resourceClass, next);
}

// The note link of a record that holds an index into the link table; false (and the message) when
// the table cannot give it.
bool IndexedLink(AlterContext_Info* context, uint16_t index, uint8_t link[kNoteLinkSize]) {
  // Adds the message to LinkFromTable. The bracket check in LinkSet calls LinkFromTable directly,
  // so a bracket does not repeat the message its link already causes.
  if (LinkFromTable(context, index, link)) return true;
  ShowHostMessage(kBrokenLinks);
  return false;
}

// A resource link to a note rebuilt with its note link inline and the value set.
RTStatus SetResourceLink(AlterActionStep* step, AlterContext_Info* context, const LinkValue& v) {
  Resource r;
  if (!ReadResource(step, &r) || r.Type != kResourceNoteLinkType) return kRTOk;
  uint8_t link[kNoteLinkSize];
  // The full note link is needed whichever property is set, since the new record always carries it
  // inline. If it cannot be had, the record stays as it was and kRTOk is returned.
  if ((r.Flags & kResourceInline) != 0) {
    if (r.LinkLength != kNoteLinkSize) return kRTOk;
    std::memcpy(link, r.Link, kNoteLinkSize);
  } else if (r.LinkLength != kLinkIndexSize || !IndexedLink(context, plat::GetU16(r.Link), link)) {
    return kRTOk;
  }
  // Kept texts end at their first zero byte, so terminators or padding inside the old fields do
  // not travel into the new lengths.
  auto cut = [](const uint8_t* t, uint32_t n) {
    return static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(t), n));
  };
  // For each of the three texts the new value is taken if its property is the one being set, and
  // otherwise the old part of the record.
  const uint8_t* server = v.Id == kPropServerHint ? v.Text : r.Server;
  const uint32_t serverLength = v.Id == kPropServerHint ? v.TextLength : cut(r.Server, r.ServerLength);
  const uint8_t* file = v.Id == kPropComment ? v.Text : r.File;
  const uint32_t fileLength = v.Id == kPropComment ? v.TextLength : cut(r.File, r.FileLength);
  const uint8_t* anchor = v.Id == kPropAnchor ? v.Text : r.Data;
  const uint32_t anchorLength = v.Id == kPropAnchor ? v.TextLength : cut(r.Data, r.DataLength);
  // The fixed part and the link make 26 + 40 = 66 bytes. With a server hint of 5, no comment and
  // an anchor of 4 the length is 75, padded to 76.
  uint32_t total = static_cast<uint32_t>(kResourceHintsAt + kNoteLinkSize) + serverLength + fileLength + anchorLength;
  const uint32_t length = total;
  if (total & 1u) ++total;
  if (total > kMaxWordRecord) return kRTBadArgument;
  uint8_t* record = TakeReplacement(step, context, total);
  if (record == nullptr) return kRTNoMemory;
  std::memcpy(record, step->Record, kResourceHintsAt);
  // The header gets the length without the pad byte, while EmitLength below includes it.
  plat::PutU16(record + 2, static_cast<uint16_t>(length));
  // A record that held an index becomes an inline one. Without the flag ReadResource would take
  // two bytes for the link and read the rest of it as the anchor.
  plat::PutU32(record + kResourceFlagsAt, r.Flags | kResourceInline);
  plat::PutU16(record + kResourceServerHintAt, static_cast<uint16_t>(serverLength));
  plat::PutU16(record + kResourceFileHintAt, static_cast<uint16_t>(fileLength));
  plat::PutU16(record + kResourceNameLengthAt, static_cast<uint16_t>(anchorLength));
  uint8_t* at = record + kResourceHintsAt;
  if (serverLength > 0) std::memcpy(at, server, serverLength);
  at += serverLength;
  if (fileLength > 0) std::memcpy(at, file, fileLength);
  at += fileLength;
  // Changes the local link and the class in the new record together. It must come after the fixed
  // part was copied, which would overwrite the class, and before the link is copied in.
  ApplyLinkId(v, link, record + kResourceClassAt);
  std::memcpy(at, link, kNoteLinkSize);
  at += kNoteLinkSize;
  if (anchorLength > 0) std::memcpy(at, anchor, anchorLength);
  step->EmitRecord = record;
  step->EmitLength = total;
  MarkModified(context);
  return kRTOk;
}

// A document link (by index or exported) written again as an exported link: the note link, then
// the comment, server hint and anchor, the value set in its place.
RTStatus SetDocumentLink(AlterActionStep* step, AlterContext_Info* context, const LinkValue& v) {
  const bool exported = step->Signature == kSigLinkExport2;
  const size_t textsAt = exported ? kLinkExportTextsAt : kLink2TextsAt;
  // A record too short for its fixed part is left alone; this also covers the copy of the note
  // link that follows.
  if (step->Length < textsAt) return kRTOk;
  uint8_t link[kNoteLinkSize];
  if (exported) std::memcpy(link, step->Record + 4, kNoteLinkSize);
  else if (!IndexedLink(context, Word(step, kLink2IndexAt), link)) return kRTOk;
  ApplyLinkId(v, link, nullptr);
  const uint8_t* texts[3];
  uint32_t lengths[3];
  for (int i = 0; i < 3; ++i) lengths[i] = NthText(step, textsAt, i, &texts[i]);
  // The order matches the stored order of the texts, so the same subscript serves for property,
  // pointer and length.
  const uint16_t props[3] = {kPropComment, kPropServerHint, kPropAnchor};
  for (int i = 0; i < 3; ++i)
    if (v.Id == props[i]) texts[i] = v.Text, lengths[i] = v.TextLength;
  // The anchor keeps its zero byte only when there is one.
  uint32_t total = static_cast<uint32_t>(kLinkExportTextsAt) + lengths[0] + 1 + lengths[1] + 1 + lengths[2] +
                   (lengths[2] > 0 ? 1 : 0);
  // A comment of 4, no server hint and an anchor of 3 take 5 + 1 + 4 = 10 bytes behind the fixed
  // part; without the anchor it would be 6.
  if (total & 1u) ++total;
  if (total > kMaxWordRecord) return kRTBadArgument;
  uint8_t* record = TakeReplacement(step, context, total);
  if (record == nullptr) return kRTNoMemory;
  plat::PutU16(record, kSigLinkExport2);
  plat::PutU16(record + 2, static_cast<uint16_t>(total));
  std::memcpy(record + 4, link, kNoteLinkSize);
  uint8_t* at = record + kLinkExportTextsAt;
  // With an empty anchor the last step moves the position past the texts, but nothing is written
  // there because its length is 0.
  for (int i = 0; i < 3; ++i) {
    if (lengths[i] > 0) std::memcpy(at, texts[i], lengths[i]);
    at += lengths[i] + 1;  // the zero byte is already there
  }
  MarkModified(context);
  if (!exported) {
    // The record changes its kind, which the re-emission cannot: it is written here instead.
    const RTStatus status =
        context->modifies ? AppendCDRecord(record, kSigLinkExport2, total, &context->writer) : kRTOk;
    // On failure the old record is not dropped. Only after the new one has been appended does
    // DropRecord keep the old form from following it.
    if (status != kRTOk) return status;
    return DropRecord(step);
  }
  step->EmitRecord = record;
  step->EmitLength = total;
  return kRTOk;
}

// There is no check of answered, so the value goes into each link record this is called for. The
// value is read first for any record, so a mistyped one is an error even where there is no link.
RTStatus LinkSet(AlterActionStep* step, AlterContext_Info* context) {
  LinkValue v;
  const RTStatus status = ReadLinkValue(context, &v);
  if (status != kRTOk) return status;
  const uint16_t s = step->Signature;
  if (IsResourceRecord(s)) return SetResourceLink(step, context, v);
  if (s == kSigLink2 || s == kSigLinkExport2) return SetDocumentLink(step, context, v);
  // SetDocumentLink turns an indexed link into an exported one, so the begin and end records that
  // name the wrapped signature must change with it.
  if ((s == kSigBegin || s == kSigEnd) && Word(step, kBeginEndWrappedAt) == kSigLink2) {
    // The bracket follows its link, which stays as it is when the link table cannot give its ids.
    const CDRecordNode* node = context->currentNode;
    // A begin record stands before its link and an end record after it, hence the next or the
    // previous node.
    const CDRecordNode* link = node == nullptr ? nullptr : s == kSigBegin ? node->Next : node->Prev;
    uint8_t unused[kNoteLinkSize];
    // These are the cases in which SetDocumentLink leaves the link unchanged: too short, or no
    // entry in the table. The bracket then has to keep the old signature too, or the pair would
    // name a record that is not there.
    if (link != nullptr && link->Signature == kSigLink2 &&
        (link->Length < kLink2TextsAt || !LinkFromTable(context, plat::GetU16(link->Data + kLink2IndexAt), unused)))
      return kRTOk;
    uint8_t* record = TakeReplacement(step, context, step->Length);
    if (record == nullptr) return kRTNoMemory;
    std::memcpy(record, step->Record, step->Length);
    // Only this word differs. The length stays the same, so EmitLength is not set.
    plat::PutU16(record + kBeginEndWrappedAt, kSigLinkExport2);
    step->EmitRecord = record;
    MarkModified(context);
  }
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// Border, formula, popup, files

RTStatus BorderGet(const AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered || !IsHotspotBegin(step->Signature)) return kRTOk;
  std::snprintf(context->session->WorkText, sizeof context->session->WorkText, "%s",
                (HotspotFlags(step) & kFlagNoBorder) == 0 ? "TRUE" : "FALSE");
  context->answered = 1;
  return kRTOk;
}

// Applies to each hotspot it is called for, without regard to answered. The length check makes
// sure that the four flag bytes written below lie inside the record.
RTStatus BorderSet(AlterActionStep* step, AlterContext_Info* context) {
  if (!IsHotspotBegin(step->Signature) || step->Length < kHotspotFlagsAt + 4) return kRTOk;
  uint8_t* record = TakeReplacement(step, context, step->Length);
  if (record == nullptr) return kRTNoMemory;
  std::memcpy(record, step->Record, step->Length);
  uint32_t flags = plat::GetU32(record + kHotspotFlagsAt);
  flags = context->number2 == 0 ? flags | kFlagNoBorder : flags & ~kFlagNoBorder;
  plat::PutU32(record + kHotspotFlagsAt, flags);
  step->EmitRecord = record;
  MarkModified(context);
  return kRTOk;
}

// A button's data counts as a formula even when the formula flag is clear; other hotspot types
// need the flag.
bool HoldsFormula(const AlterActionStep* step) {
  return IsHotspotBegin(step->Signature) &&
         (HotspotType(step) == kTypeButton || (HotspotFlags(step) & kFlagFormula) != 0);
}

RTStatus FormulaGet(const AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered || !HoldsFormula(step)) return kRTOk;
  const uint8_t* data = nullptr;
  uint32_t n = HotspotData(step, &data);
  LSXLsiSession* session = context->session;
  // A formula that does not fit is cut, leaving one byte for the zero.
  if (n > sizeof session->TextBuffer - 1) n = sizeof session->TextBuffer - 1;
  std::memcpy(session->TextBuffer, data, n);
  session->TextBuffer[n] = '\0';
  // The compiled formula is binary and may contain zero bytes, so users of TextBuffer must go by
  // this length and not by the terminator.
  session->TextLength = static_cast<uint16_t>(n);
  context->answered = 1;
  return kRTOk;
}

RTStatus FormulaSet(AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered || !HoldsFormula(step)) return kRTOk;
  context->answered = 1;
  LSXLsiSession* session = context->session;
  // Takes the compiled formula from the place where FormulaGet leaves one, so buffer and length
  // must be filled before the action runs. No zero byte is added.
  return RebuildHotspot(step, context, session->TextBuffer, session->TextLength, false);
}

// Hotspots whose popup text is computed by a formula are left out, because their data is compiled
// code and not text. At least one byte of data must be present.
bool IsPopup(const AlterActionStep* step) {
  const uint16_t type = HotspotType(step);
  return IsHotspotBegin(step->Signature) && (type == kTypePopup || type == kTypeMouseOver) &&
         (HotspotFlags(step) & kFlagFormula) == 0 && step->Length >= kHotspotDataAt + 1;
}

RTStatus PopupGet(const AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered || !IsPopup(step)) return kRTOk;
  const uint8_t* data = nullptr;
  // Trailing zero bytes are not part of the text: data of "Hi" and two zeros has a length of 4 and
  // is answered as 2 characters.
  uint32_t n = HotspotData(step, &data);
  while (n > 0 && data[n - 1] == 0) --n;
  LSXLsiSession* session = context->session;
  session->TextLength = static_cast<uint16_t>(CopyBoundedText(session->TextBuffer, sizeof session->TextBuffer, data, n));
  context->answered = 1;
  return kRTOk;
}

RTStatus PopupSet(AlterActionStep* step, AlterContext_Info* context) {
  if (!IsPopup(step)) return kRTOk;
  // The text must really have number2 bytes before any zero byte; a shorter one is refused, not
  // padded. A length of 0 is allowed, even with a null text, and empties the popup.
  if (context->number2 > 0 && (context->text1 == nullptr || strnlen(context->text1, context->number2) < context->number2))
    return kRTBadArgument;
  return RebuildHotspot(step, context, context->text1, context->number2, false);
}

// Writes the name into WorkText and stops at the first record that fits the property. A fitting
// record without a usable name still counts as the answer.
RTStatus FileName(const AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered) return kRTOk;
  LSXLsiSession* session = context->session;
  char* out = session->WorkText;
  const size_t cap = sizeof session->WorkText;
  const uint16_t id = context->number1;
  const uint16_t s = step->Signature;
  if (id == kPropFileName || id == kPropOLEFileName) {
    if (IsHotspotBegin(s) && HotspotType(step) == kTypeFile) {
      const uint8_t* data = nullptr;
      const uint32_t n = HotspotData(step, &data);
      const uint8_t* name = data;
      uint32_t length = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(data), n));
      if (id == kPropOLEFileName) {
        // The second text starts behind the first one's zero byte. For data of "a.doc", 0,
        // "b.tmp", 0 with n = 12, the first length is 5, the second text starts at 6 and may use
        // the remaining 6 bytes. Without that zero byte there is no second text and the result is
        // empty.
        name = length < n ? data + length + 1 : data + n;
        length = length < n ? static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(name), n - length - 1)) : 0;
      }
      Answer(out, cap, name, length);
      context->answered = 1;
    } else if (s == kSigStorageLink) {
      const uint16_t type = Word(step, kStorageTypeAt);
      out[0] = '\0';
      // Only these two storage types are read as holding a name here. The others answer with the
      // empty text set above.
      if ((type == 1 || type == 6) && step->Length > kStorageNameAt) {
        const uint32_t declared = Word(step, kStorageLengthAt);
        const uint32_t available = step->Length - kStorageNameAt;
        Answer(out, cap, step->Record + kStorageNameAt, declared < available ? declared : available);
      }
      context->answered = 1;
    }
  } else if (id == kPropObjectName && s == kSigOLEBegin) {
    out[0] = '\0';
    if (step->Length > kOLENameAt) {
      // As with hotspot data, the declared length is limited to what the record still holds.
      const uint32_t declared = Word(step, kOLENameLengthAt);
      const uint32_t available = step->Length - kOLENameAt;
      Answer(out, cap, step->Record + kOLENameAt, declared < available ? declared : available);
    }
    context->answered = 1;
  }
  return kRTOk;
}

// The attachment name of a file hotspot (its first text), or false.
bool AttachmentName(const AlterActionStep* step, char* out, size_t cap) {
  if (!IsHotspotBegin(step->Signature) || HotspotType(step) != kTypeFile) return false;
  const uint8_t* data = nullptr;
  const uint32_t n = HotspotData(step, &data);
  // Hotspots without data or with an empty name yield false, so no attachment lookup is made for
  // them.
  if (n == 0) return false;
  CopyBoundedText(out, cap, data, strnlen(reinterpret_cast<const char*>(data), n));
  return out[0] != '\0';
}

// Adds up over the file hotspots instead of stopping at the first, so answered is neither read nor
// set.
RTStatus FileSize(const AlterActionStep* step, AlterContext_Info* context) {
  char name[256];
  if (!AttachmentName(step, name, sizeof name)) return kRTOk;
  TavloRTItem* item = context->writer.Item;
  uint32_t size = 0;
  // An attachment whose size cannot be found counts as 0, and the sum goes on.
  if (GetAttachmentSize(item->Database, item->NoteHandle, name, &size, context->actionCode == kCodeStoredSize) != kRTOk)
    size = 0;
  LSXLsiSession* session = context->session;
  // The running sum lives as decimal text in PropertyText: "1200" and a file of 300 bytes give
  // "1500". The text must be empty or "0" before the first call, or old digits are added in.
  const long total = std::strtol(session->PropertyText, nullptr, 10) + static_cast<long>(size);
  std::snprintf(session->PropertyText, sizeof session->PropertyText, "%ld", total);
  return kRTOk;
}

RTStatus AttachmentTime(const AlterActionStep* step, AlterContext_Info* context) {
  char name[256];
  if (context->answered || !AttachmentName(step, name, sizeof name)) return kRTOk;
  // Set before the lookup, so the first named file hotspot decides the result even if its time
  // cannot be read; the error is then returned.
  context->answered = 1;
  return GetAttachmentTime(context->writer.Item->NoteHandle, name, &context->session->State->AttachmentTimeResult,
                           context->number1 == kPropModified ? 0 : 1);
}

// Inside a target that becomes a document link, the runs' own brackets and colours go, so that the
// link's font shows.
RTStatus InsideDocLink(AlterActionStep* step, AlterContext_Info* context) {
  const uint16_t s = step->Signature;
  if ((s == kSigBegin || s == kSigEnd) && Word(step, kBeginEndWrappedAt) == kSigTextRun) {
    // Here answered does not mean a result but that a text run's begin record has been dropped.
    // From then on colour records go too, while those before the first such bracket stay.
    if (s == kSigBegin) context->answered = 1;
    return DropRecord(step);
  }
  if (s == kSigColor && context->answered) return DropRecord(step);
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// ReplaceTextQuick on records other than text runs

// The replaced form of a text in the session's OptionValue; false when it does not fit.
bool ReplaceIn(AlterContext_Info* context, const uint8_t* text, uint32_t length, uint32_t* newLength) {
  // ReplaceTextMatches takes a 16-bit length, and a longer text would be cut by the cast.
  if (length > 0xFFFF) return false;
  const uint16_t n = ReplaceTextMatches(reinterpret_cast<const char*>(text), static_cast<uint16_t>(length), context);
  if (n == kReplaceResultTooLong) return false;
  *newLength = n;
  return true;
}

// A compiled formula turned back into text, replaced and compiled again into the session's text
// buffer; false (the record stays) when any step fails.
bool ReplaceInFormula(AlterContext_Info* context, const uint8_t* formula, uint32_t length, uint32_t* newLength) {
  LSXLsiSession* session = context->session;
  char* text = session->MessageBuffer;
  size_t textLength = 0;
  if (plat::FormulaDecompile(formula, length, text, sizeof session->MessageBuffer, &textLength) != plat::kOK) return false;
  uint32_t replaced = 0;
  if (!ReplaceIn(context, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(textLength), &replaced))
    return false;
  plat::MemHandle handle = plat::kNullHandle;
  uint16_t compiledLength = 0;
  if (plat::FormulaCompile(session->OptionValue, replaced, &handle, &compiledLength) != plat::kOK)
    return false;
  const auto* compiled = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, handle));
  const bool fits = compiled != nullptr && compiledLength < sizeof session->TextBuffer;
  if (fits) {
    std::memcpy(session->TextBuffer, compiled, compiledLength);
    session->TextLength = compiledLength;
    *newLength = compiledLength;
  }
  // Unlocking needs a successful lock, but the handle is freed in either case since the compiler
  // has handed it over.
  if (compiled != nullptr) plat::MemUnlock(plat::MemFamily::Block, handle);
  plat::MemFree(plat::MemFamily::Block, handle);
  return fits;
}

// The record with `length` bytes at `at` replaced by `data` (newLength bytes): the bytes before
// copied, those after carried behind the new ones, lengths new, even length.
RTStatus Splice(AlterActionStep* step, AlterContext_Info* context, uint32_t at, uint32_t length, const void* data,
                uint32_t newLength, size_t lengthField) {
  // The replaced range must lie inside the record, otherwise this subtraction wraps. With 40
  // bytes, 10 of them at 26 replaced by 13, the tail is 4 and the total 43, padded to 44.
  const uint32_t tail = step->Length - at - length;
  uint32_t total = at + newLength + tail;
  if (total & 1u) ++total;
  if (total > kMaxWordRecord) return kRTBadArgument;
  uint8_t* record = TakeReplacement(step, context, total);
  if (record == nullptr) return kRTNoMemory;
  std::memcpy(record, step->Record, at);
  std::memcpy(record + at, data, newLength);
  std::memcpy(record + at + newLength, step->Record + at + length, tail);
  // Only signatures from 0xFF00 up get their length written into the word at offset 2; for lower
  // ones the copied header is left alone.
  if (step->Signature >= 0xFF00) plat::PutU16(record + 2, static_cast<uint16_t>(total));
  // 0 stands for a record without a separate length field, whose text simply runs on to the end or
  // to a zero byte.
  if (lengthField != 0) plat::PutU16(record + lengthField, static_cast<uint16_t>(newLength));
  step->EmitRecord = record;
  step->EmitLength = total;
  MarkModified(context);
  return kRTOk;
}

RTStatus ReplaceNonText(AlterActionStep* step, AlterContext_Info* context) {
  if (context->text2 == nullptr || context->number2 == 0) return kRTOk;
  // A set of kPart bits that says which kinds of content may be changed; each branch below tests
  // its own bits.
  const uint16_t parts = context->number3;
  const uint16_t s = step->Signature;
  LSXLsiSession* session = context->session;
  uint32_t n = 0;
  if (IsHotspotBegin(s)) {
    const uint32_t flags = HotspotFlags(step);
    const uint16_t type = HotspotType(step);
    const uint8_t* data = nullptr;
    const uint32_t length = HotspotData(step, &data);
    // Must name the buffer the helper wrote to: ReplaceIn leaves its result in OptionValue,
    // ReplaceInFormula in TextBuffer.
    const void* replaced = session->OptionValue;
    bool done = false;
    // A URL stored as text needs kPartURL; popups, mouse-over texts and URL hotspots without the
    // text flag need kPartNonText; buttons and flagged formulas need kPartFormula.
    if ((parts & kPartURL) != 0 && type == kTypeURL && (flags & kFlagURLText) != 0 && (flags & kFlagFormula) == 0)
      done = ReplaceIn(context, data, length, &n);
    else if ((parts & kPartNonText) != 0 && (flags & (kFlagFormula | kFlagURLText)) == 0 &&
             (type == kTypePopup || type == kTypeURL || type == kTypeMouseOver))
      done = ReplaceIn(context, data, length, &n);
    else if ((parts & kPartFormula) != 0 && (type == kTypeButton || (flags & kFlagFormula) != 0)) {
      done = ReplaceInFormula(context, data, length, &n);
      replaced = session->TextBuffer;
    }
    // If the data comes out the same, the record is left alone. Rebuilding it would clear the
    // signed flag and mark the item as modified for nothing.
    if (!done || (n == length && std::memcmp(replaced, data, n) == 0)) return kRTOk;
    // Any change of the data leaves the signature over old data: the signed flag goes with it.
    return RebuildHotspot(step, context, replaced, n, false);
  }
  if (IsResourceRecord(s) && (parts & (kPartNonText | kPartURL)) != 0) {
    Resource r;
    if (!ReadResource(step, &r) || r.Type != kResourceURLType) return kRTOk;
    const bool formula = (r.Flags & kResourceFormula) != 0;
    const bool done = formula ? ReplaceInFormula(context, r.Data, r.DataLength, &n) : ReplaceIn(context, r.Data, r.DataLength, &n);
    if (!done) return kRTOk;
    const void* replaced = formula ? static_cast<const void*>(session->TextBuffer) : session->OptionValue;
    return Splice(step, context, static_cast<uint32_t>(r.Data - step->Record), r.DataLength, replaced, n,
                  kResourceNameLengthAt);
  }
  if (s == kSigSectionBar && (parts & (kPartNonText | kPartFormula)) != 0 && step->Length >= kBarTitleAt) {
    const uint32_t flags = Dword(step, kBarFlagsAt);
    const uint32_t at = static_cast<uint32_t>(kBarTitleAt) + ((flags & kBarWideTitle) != 0 ? 2 : 0);
    if (at > step->Length) return kRTOk;
    const uint32_t length = step->Length - at;
    if ((flags & kBarFormulaTitle) == 0) {
      if ((parts & kPartNonText) == 0) return kRTOk;
      // A plain title ends at its first zero byte. What follows it in the record is not searched,
      // and Splice carries it along behind the new title.
      const uint32_t title = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(step->Record + at), length));
      if (!ReplaceIn(context, step->Record + at, title, &n)) return kRTOk;
      return Splice(step, context, at, title, session->OptionValue, n, 0);
    }
    // A formula title is binary, so it is taken up to the end of the record and not to a zero
    // byte.
    if ((parts & kPartFormula) == 0 || !ReplaceInFormula(context, step->Record + at, length, &n)) return kRTOk;
    return Splice(step, context, at, length, session->TextBuffer, n, 0);
  }
  if (s == kSigPABHide && (parts & kPartHideWhen) != 0 && step->Length >= kHideFormulaAt) {
    if (!ReplaceInFormula(context, step->Record + kHideFormulaAt, step->Length - kHideFormulaAt, &n)) return kRTOk;
    return Splice(step, context, kHideFormulaAt, step->Length - kHideFormulaAt, session->TextBuffer, n, 0);
  }
  if (s == kSigButton && (parts & kPartNonText) != 0 && step->Length >= kButtonLabelAt + 1) {
    const uint32_t length = step->Length - kButtonLabelAt;
    if (!ReplaceIn(context, step->Record + kButtonLabelAt, length, &n)) return kRTOk;
    return Splice(step, context, kButtonLabelAt, length, session->OptionValue, n, 0);
  }
  if (s == kSigTableLabel && (parts & kPartNonText) != 0 && step->Length >= kLabelAt + kLabelMax + 1) {
    const uint8_t* label = step->Record + kLabelAt;
    if (!ReplaceIn(context, label, static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(label), kLabelMax + 1)), &n))
      return kRTOk;
    uint8_t* record = TakeReplacement(step, context, step->Length);
    if (record == nullptr) return kRTNoMemory;
    std::memcpy(record, step->Record, step->Length);
    // A label that grew past 127 bytes is cut, unlike the other records, which can get longer.
    // Clearing the whole field first removes the rest of a longer old label and supplies the zero
    // byte.
    const uint32_t kept = n < kLabelMax ? n : kLabelMax;
    std::memset(record + kLabelAt, 0, kLabelMax + 1);
    std::memcpy(record + kLabelAt, session->OptionValue, kept);
    step->EmitRecord = record;
    MarkModified(context);
  }
  return kRTOk;
}

// ChangeFont and Highlight on buttons and section bars.
RTStatus FontOfButtonOrBar(AlterActionStep* step, AlterContext_Info* context) {
  const uint16_t s = step->Signature;
  // Anything but a button gets the bar's offset here; the next check turns away records that are
  // neither.
  const size_t at = s == kSigButton ? kButtonFontAt : kBarFontAt;
  if ((s != kSigButton && s != kSigSectionBar) || step->Length < at + kFontIDSize) return kRTOk;
  // Entry 1 of the font arrays is the condition the present font must meet, entry 0 the change to
  // apply.
  if (!FontMatchesSpec(step->Record + at, &context->fontSpec[1], &context->fontMask[1])) return kRTOk;
  uint8_t* record = TakeReplacement(step, context, step->Length);
  if (record == nullptr) return kRTNoMemory;
  std::memcpy(record, step->Record, step->Length);
  RTSessionState* state = context->session->State;
  ColorValue color = 0;
  uint16_t highlight = 0;
  // Reset so that the test for a colour below sees what this record's change sets and not a value
  // left by an earlier one.
  state->TextColor = 0;
  ApplyFontSpec(record + at, &color, &highlight, &context->fontSpec[0], &context->fontMask[0]);
  if (context->fontMask[0].ColorGiven != 0) state->TextColor = context->fontSpec[0].Color;
  step->EmitRecord = record;
  MarkModified(context);
  const bool colored = state->TextColor != 0 || (s == kSigSectionBar && state->TextColorFlags != 0);
  const CDRecordNode* node = context->currentNode;
  // A button that already stands behind a begin record is only emitted with its new font and gets
  // no second bracket.
  const bool bracketed = node != nullptr && node->Prev != nullptr && node->Prev->Signature == kSigBegin;
  if (!colored || (s == kSigButton && bracketed)) return kRTOk;
  OutputStream_Info* w = &context->writer;
  // The colour has to stand inside a bracket with the record, so begin, record, colour and end are
  // written here in this order. The original is dropped afterwards, since its new form is already
  // in the output.
  RTStatus status = AppendBeginRecord(s, 0, w);
  if (status == kRTOk) status = AppendCDRecord(record, s, step->Length, w);
  if (status == kRTOk) status = AppendColorRecord(static_cast<uint8_t>(kSigColor), state->TextColor, state->TextColorFlags, w);
  if (status == kRTOk) status = AppendEndRecord(s, 0, w);
  if (status != kRTOk) return status;
  return DropRecord(step);
}

}  // namespace

// Font actions are ignored here when number1 is 0, so buttons and bars then stay as they are.
RTStatus ApplyNonTextFontAndText(AlterActionStep* step, AlterContext_Info* context) {
  switch (context->actionCode) {
    case kActionChangeFont:
    case kActionHighlight:
      return context->number1 != 0 ? FontOfButtonOrBar(step, context) : kRTOk;
    case kActionReplaceText:
    case kCodeReplacementFont:
      return ReplaceNonText(step, context);
    default:
      return kRTOk;
  }
}

// Codes not listed return kRTOk and leave the step as it is, so this may be called for actions
// that do not concern hotspots.
RTStatus ApplyHotspotAction(AlterActionStep* step, AlterContext_Info* context) {
  switch (context->actionCode) {
    case kCodePopupGet:
      return PopupGet(step, context);
    case kCodePopupSet:
      return PopupSet(step, context);
    case kCodeFileName:
      return FileName(step, context);
    case kCodeLinkGet:
      return LinkGet(step, context);
    case kCodeBorderGet:
      return BorderGet(step, context);
    case kCodeBorderSet:
      return BorderSet(step, context);
    case kCodeFormulaGet:
      return FormulaGet(step, context);
    case kCodeFormulaSet:
      return FormulaSet(step, context);
    case kCodeLinkURLSet:
      return LinkURLSet(step, context);
    case kCodeAttachmentTime:
      return AttachmentTime(step, context);
    case kCodeFileSize:
    case kCodeStoredSize:
      return FileSize(step, context);
    case kCodeDocLink:
    case kCodeDocLinkAlt:
      return InsideDocLink(step, context);
    case kCodeLinkSet:
      return LinkSet(step, context);
    default:
      return kRTOk;
  }
}

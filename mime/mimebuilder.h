// The MIME builder: turns the rich text of one item into a MIME message, in one of three forms:
//   note form    native MIME part items under the target name in the item's note, with "MIME_Version"
//                and "$MessageID" renewed and the note stamped ("$NoteHasNativeMIME", "$MsgTrackFlags",
//                "$MIMETrack");
//   file form    a message file (.eml, .mht) beginning with RFC 822 header lines;
//   buffer form  the same text in the caller's buffer, handed to an output callback at flush points.
// TavloRTItem::SaveAsMimeInternal runs the road; the entry methods are in mime/mimeentry.h.
//
// One pass over the records decides the structure: mixed (attachments) holds related (pictures and
// icons) holds alternative (the text/plain and HTML parts); a container that is not needed is left
// out. Every boundary carries the boundary key, the last 16 hexadecimal digits of the note's
// universal id, so converting the same note twice gives the same boundaries.
//
// After the body parts come the image parts inside the related container and the attachment parts
// inside the mixed one (mime/imageparts.h).
//
// The note form never leaves a note without its body: the new part items are appended behind the
// old target item and the old item is deleted only once every part is in place; any failure removes
// what the call added (parts and the attachments made for them) and keeps the rich text, unstamped
// and unsaved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "mime/bodyparts.h"
#include "platform/notesdb.h"
#include "store/hostapi.h"
#include "store/recordlist.h"
#include "store/signatures.h"

// ---------------------------------------------------------------------------------------------
// Boundary key

constexpr size_t kMimeKeyDigits = 32;

// The note's universal id as 32 upper-case hexadecimal digits: file part high and low words, then
// note part high and low words, 8 digits each. The boundary key is the last 16, the short key the
// last 8 (the note part's low word).
struct MimeKey_Info {
  char Digits[kMimeKeyDigits + 1] = {};
  const char* BoundaryKey() const { return Digits + 16; }
  const char* ShortKey() const { return Digits + 24; }
};

void FormatMimeKey(const plat::UniversalNoteId& unid, MimeKey_Info* key);
// Reads the note's originator identity and formats it. The status of the read (the key is then all
// zeros); kRTBadArgument for no key.
RTStatus ReadMimeKey(plat::NoteHandle note, MimeKey_Info* key);

// ---------------------------------------------------------------------------------------------
// Pre-scan

// What the records ask for besides the body parts.
constexpr uint32_t kMimeHasPicture = 0x01;        // a picture (inline or in an attachment) outside a file hotspot
constexpr uint32_t kMimeHasAttachment = 0x02;     // a file-attachment hotspot
constexpr uint32_t kMimeHasBuiltInIcon = 0x04;    // section twisty, tab, checked and unchecked list icons
constexpr uint32_t kMimeHasLinkIcon = 0x08;       // a Notes link (document, view, database or anchor icon)
constexpr uint32_t kMimeHasImageResource = 0x10;  // a shared image resource

// The structure flags and the scan state.
struct MimeStructure_Info {
  uint32_t Mixed = 0;              // attachment parts: multipart/mixed is the outermost container
  uint32_t Related = 0;            // image parts: multipart/related holds the alternative container
  uint32_t Alternative = 0;        // the body parts stand in a multipart/alternative container
  uint32_t InsideFileHotspot = 0;  // between a file-attachment hotspot's begin and end: its icon
  uint32_t Found = 0;              // kMimeHas* bits
  // The note whose attachments storage links name (0: such links are not looked at), and the names
  // looked at so far (ASCII lower case): a picture kept in an attachment is a part of its own.
  plat::NoteHandle Note = 0;
  std::unordered_set<std::string> LinksSeen;
  AttachmentIndex Attachments;  // the note's attachments, read at the first storage link
};

// Record tests the pre-scan and the image pass share.
// The 16-bit field at offset, when the record holds it.
bool MimeRecordField16(const CDRecordNode* node, size_t offset, uint16_t* value);
// 0xFFF6, 0xFF71, 0xFF78, 0xFF5A (and 0xFF5B with withFF5B): records in the resource layout.
bool IsMimeResourceRecord(CDRecordSignature signature, bool withFF5B);
// The list icon a paragraph definition asks for: 1 unchecked, 2 checked, 0 none (a bullet list, not
// numbered, with the check-box bits and none of the bits that exclude them).
int MimeListIconOf(const CDRecordNode* node);

// One record: sets the flags of the first row of the pre-scan table whose signature and test fit.
// Fields are read only when the record is long enough to hold them.
void ScanMimeRecord(const CDRecordNode* node, MimeStructure_Info* scan);
// Every record of the list, first to last (a null list scans nothing). The whole list is read, so
// that Found names every kind of part the message would need.
void ScanMimeStructure(const CDRecordList_Info* list, MimeStructure_Info* scan);

// Whether a file export writes attachment parts: without ".eml" in the path only when "FileHandling="
// holds "PLACE", with ".eml" unless it holds "DISK" (without regard to case; no option is an empty value).
int FileFormWritesAttachments(const char* path, const char* options);

// ---------------------------------------------------------------------------------------------
// Containers

enum MimeContainer : uint16_t { kMimeMixed = 0, kMimeRelated = 1, kMimeAlternative = 2 };

constexpr const char kMimePrologueText[] = "This is a multipart message in MIME format.";

// The heads of the multipart block in the form of the parts:
//   note form   prologue part items: the mixed head (mixed), the related head (related), the
//               alternative head (always), each nested one carrying the delimiter of its container;
//   file form   the outermost head with the prologue text, the related head under mixed, the
//               alternative head;
//   buffer form the related head with the prologue text (written right behind the header lines).
// Failures are recorded in the parts (RecordMimeFailure); an append is not tried after a failure.
void WriteMimePrologue(MimeBodyParts_Info* parts, uint32_t mixed, uint32_t related);

// The closing line of a container: an epilogue part item (note form) or the closing line with an
// empty line behind it (file form; the buffer form closes only the related container). A closing line
// that follows rendered text begins on a line of its own: in the file and buffer forms it always
// carries a line end in front (which belongs to the delimiter, so the text comes back exactly), in
// the note form only when the last part's text does not already end with one.
void WriteMimeEpilogue(MimeBodyParts_Info* parts, uint16_t container);

// 1 when the last item of the name in the note ends with a line feed (or there is none), else 0.
// lastSeen (may be null): the last item of the name an earlier call found, where the search goes on
// (a null position: from the first); it receives the last one found. A build appends its parts and
// deletes none until it ends, so that the search over all parts is not made again for each.
int LastMimePartEndsWithLineEnd(plat::NoteHandle note, const char* itemName, plat::ItemInfo* lastSeen = nullptr);

// ---------------------------------------------------------------------------------------------
// Stamps

constexpr const char kNativeMimeItem[] = "$NoteHasNativeMIME";
constexpr const char kMsgTrackFlagsItem[] = "$MsgTrackFlags";
constexpr const char kMimeTrackItem[] = "$MIMETrack";

// The text of "$MIMETrack": the "MimeTrack=" value; else, when the current user's name cannot be read
// or put into its canonical and then its abbreviated form, "Itemized by <generator>"; else with a
// "ProcName=" value "Itemized by <generator> in '<process>' on <user>"; else "Itemized by <generator>
// on <user>". Cut at cap - 1 bytes (whole characters); its length.
size_t BuildMimeTrackText(const char* options, char* out, size_t cap);

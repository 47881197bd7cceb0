// A received message file (RFC 822, .eml) stored in a note as a mail server stores one: the header
// items "From", "SendTo", "CopyTo", "Subject" and "PostedDate", and the body as native MIME part items
// in the builder's shapes (mime/mimeparts.h): one item per entity piece, each with the raw delimiter
// line of its container, its raw header lines and its body still transfer-encoded. A body too large
// for an item goes into a "$FILE" attachment of the note and its part names it (flag 0x4).
//
// Putting the boundary, headers and body of every part together again gives the message's MIME body
// back byte for byte (with CR LF line ends; the body of a text part in UTF-16 or UTF-32 sent without
// base64 or quoted-printable is no lines, and keeps its bytes as they came).
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/notesdb.h"
#include "store/hostapi.h"

// Deepest nesting of multipart containers the loader follows; a deeper one is kept as a leaf.
constexpr int kEmlMaxNesting = 16;

// The loader's limits, which bound its memory and time by the message: the message's bytes, its
// parts (part items, preambles and epilogues counted), a header line (without its line end), the
// message's own header block, and a header block kept in a part item. The message's own block goes
// into the note's header items, of which only its Content-* lines are kept in the first part item:
// mail to a list of thousands has a block of hundreds of kilobytes. Each part item holds its header
// text whole, beside its delimiter line, in one value of at most 65,394 bytes (only a body moves into
// an attachment): a part's block, and the message's Content-* lines, within kEmlMaxPartHeaderBlock
// always fit with a delimiter line of the longest boundary a header line can name.
constexpr size_t kEmlMaxMessageSize = size_t{64} << 20;
constexpr size_t kEmlMaxParts = 10000;
constexpr size_t kEmlMaxHeaderLine = 8192;
constexpr size_t kEmlMaxHeaderBlock = size_t{1} << 20;
constexpr size_t kEmlMaxPartHeaderBlock = 30720;
// A message past one of the limits: nothing of its body is stored, and a log line and the host
// message name the limit.
constexpr RTStatus kEmlLimitExceeded = 5082;

// Stores the message bytes in the note under the body item name. A header item whose text or list is
// longer than an item value holds keeps what fits (whole entries of a list), and a log line says so. 0; kRTBadArgument for a message
// without a header block; kEmlLimitExceeded; or the status of an item append or an attach.
RTStatus LoadEmlIntoNote(std::string_view message, plat::NoteHandle note, const char* bodyItem);

// Message header lines: a MIME message exported to a file or a buffer begins with RFC 822 header lines
// built from the caller's options, from the note's mail items ("UseMailFields=Yes") or from fixed
// defaults, sixteen of them in a fixed order (Received, From, To, Cc, Bcc, MIME-Version, Subject, Date,
// Delivery-date, X-MSMail-Priority, X-Priority, Importance, X-MIMETrack, X-Unsent, X-MimeOLE,
// Precedence). A message kept in the note as part items needs none: the note's items are its headers.
//
// Every line stays one header line: values taken from items (and from options) have their line breaks
// folded into blanks, so a value cannot start a header of its own or end the header block, and a list
// whose entries become lines of their own gets the header name in front of each.
//
// Every line is written whole and readable by any mail reader: text other than printable ASCII goes
// out as RFC 2047 encoded words (the address of a From, To, Cc or Bcc entry never: only its display
// name), and long lines are folded at white space. A line that cannot be written so (an address that
// is not ASCII, a word too long for any line) fails the export; nothing is ever cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/notesdb.h"
#include "platform/timedate.h"
#include "store/hostapi.h"

class LSXLsiSession;

// Where the text of the file and buffer forms goes: a file, or the caller's buffer at Buffer + Used
// (Capacity bytes in all, the NUL that always follows the text included).
struct MimeTextOutput_Info {
  FILE* File = nullptr;
  char* Buffer = nullptr;
  uint32_t Capacity = 0;
  uint32_t Used = 0;
};

// Writes length bytes of text to the output. kRTErrorNumberSet (257) when the file takes fewer bytes,
// kRTNoMemory when the buffer cannot hold them and the NUL (nothing is written then), kRTBadArgument
// when the output has neither a file nor a buffer.
RTStatus WriteMimeText(MimeTextOutput_Info* out, const char* text, size_t length);

constexpr size_t kAddressLookupSize = 256;     // the Internet address of a From name
constexpr size_t kRFC822DateSize = 40;         // "Fri,  7 Mar 2003 09:05:03 -0500" and its NUL
constexpr const char kNotRetrieved[] = "<Not successfully retrieved>";
// The end-of-instances status some hosts give for a next instance that is still valid.
constexpr RTStatus kHostNextInstanceValid = 772;

// Writes the header lines of the file and buffer forms, each followed by a line feed (which also
// joins the lines of a folded field), for the note whose item itemName is exported (the default
// Subject names it), under the options; "charset=" names the set preferred for encoded words. Values
// are read whole, whatever their length. No header failure stops the lines: the result is 0,
// kRTErrorNumberSet when a file write failed, kRTNoMemory when the output cannot take a line,
// kRTBadArgument when a line cannot be written whole (FormatHeaderField; that line is left out, later
// ones still tried), when an address item (From, SendTo, CopyTo, BlindCopyTo and their Internet forms)
// holds a line break (its line is left out, a log line names the item), or without a session or an
// output.
// A message converted in its note keeps its address items, from which the router writes its header
// lines: kRTBadArgument (and a log line naming the item) when one of them (From, SendTo, CopyTo,
// BlindCopyTo or their Internet forms) holds a line break, which would be folded into another line.
RTStatus CheckAddressItems(plat::NoteHandle note);

RTStatus WriteMimeHeaderLines(LSXLsiSession* session, plat::NoteHandle note, const char* itemName,
                              const char* options, MimeTextOutput_Info* out);

// Every instance of the item as header text into out (cap bytes, NUL-terminated, cut at a whole
// character): the instance separator before each instance but the first, then the prefix and the value
// by data type (text; text list entries joined by listSeparator; RFC 822 text: its native value; time
// list or range: the times, then the pairs, joined by listSeparator; number "%g"; number range "%g" of
// its first number; time as text; any other type the default text). A separator that holds a line
// break is followed by the prefix again, so every line it starts is a header line of its own; line
// breaks inside a value are folded into blanks. A note without the item leaves out untouched and gives
// 0. Otherwise 0, or the status of a next-instance step that failed otherwise than by the end of the
// instances; kRTBadArgument for no out or cap 0.
RTStatus GetItemHeaderText(plat::NoteHandle note, const char* itemName, const char* prefix,
                           const char* listSeparator, const char* instanceSeparator, const char* defaultText,
                           char* out, size_t cap);

// Copies the key into out (cut to outSize), looks it up in the server's address book through the view
// and, when found, replaces out with the text of the item of the matching person (at most outSize - 1
// bytes). 0 when found; 1028 (not found) for every failure, with the key left in out.
RTStatus LookupAddressBookItem(const char* server, const char* view, const char* itemName, const char* key,
                               char* out, size_t outSize);

// Writes the time as an RFC 822 date in its own zone, such as "Fri,  7 Mar 2003 09:05:03 -0500" (the
// day blank-padded, the time fields zero-padded), into out (cap bytes). The zone is the standard offset
// plus one hour under daylight saving, written as a sign and four digits of hours and minutes for any
// offset of -12:00 .. +15:00 in quarter hours. 1 when written; 0 with an empty out when the time cannot
// be split into fields or cap is below kRFC822DateSize.
int FormatRFC822Date(const plat::TimeDate& time, char* out, size_t cap);

// How a field's value is read: unstructured text (Subject, Received, X-...), or a list of addresses
// (From, To, Cc, Bcc), each an address or a display name with its address in angle brackets.
enum class HeaderFieldKind : uint8_t { Text, AddressList };

constexpr size_t kHeaderFoldColumns = 78;  // a line is folded to this length where white space allows
constexpr size_t kHeaderLineLimit = 998;   // and is never longer, its line end not counted

// Writes the field "name: value" (value in LMBCS) as it goes into a message, into out, without a
// final line end:
//   - text other than printable ASCII (and words that would read as encoded words) as RFC 2047
//     encoded words, in the charset named by `charset` when that set holds every character of the
//     field, else in UTF-8; a run of such words becomes one encoded text;
//   - in an address list each display name that needs it encoded (or quoted when it holds
//     specials), the address itself as it stands;
//   - folded before white space between tokens (never inside a quoted string or angle brackets),
//     each line at most kHeaderFoldColumns where a fold point allows, continuation lines joined with
//     lineEnd.
// kRTOk; kRTBadArgument when the field cannot be written whole: an address holding other than
// printable ASCII, or a piece between fold points that keeps a line over kHeaderLineLimit (out is
// then empty).
RTStatus FormatHeaderField(std::string_view name, std::string_view value, HeaderFieldKind kind,
                           const char* charset, std::string_view lineEnd, std::string* out);

// Folds the line breaks of a header value in place: every run of break characters (CR, LF, NUL, and
// multi-byte characters that hold a CR or LF byte) becomes one blank, and such runs at the start or the end are removed. Returns the new length;
// the text is NUL-terminated when a NUL fits behind it (length < cap).
size_t FoldHeaderValue(char* text, size_t length, size_t cap);

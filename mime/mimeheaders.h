// Message header lines: a MIME message exported to a file or a buffer begins with RFC 822 header lines
// built from the caller's options, from the note's mail items ("UseMailFields=Yes") or from fixed
// defaults, sixteen of them in a fixed order (Received, From, To, Cc, Bcc, MIME-Version, Subject, Date,
// Delivery-date, X-MSMail-Priority, X-Priority, Importance, X-MIMETrack, X-Unsent, X-MimeOLE,
// Precedence). A message kept in the note as part items needs none: the note's items are its headers.
//
// Every line stays one header line: values taken from items (and from options) have their line breaks
// folded into blanks, so a value cannot start a header of its own or end the header block, and a list
// whose entries become lines of their own gets the header name in front of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

constexpr size_t kHeaderLineSize = 4096;       // a header line is built in this many bytes, NUL included
constexpr size_t kAddressLookupSize = 256;     // the Internet address of a From name
constexpr size_t kRFC822DateSize = 40;         // "Fri,  7 Mar 2003 09:05:03 -0500" and its NUL
constexpr const char kNotRetrieved[] = "<Not successfully retrieved>";
// The end-of-instances status some hosts give for a next instance that is still valid.
constexpr RTStatus kHostNextInstanceValid = 772;

// Writes the header lines of the file and buffer forms, each followed by a line feed, for the note
// whose item itemName is exported (the default Subject names it), under the options. Lines are built
// in the session's line buffer (WorkText) from values read into its value buffer (OptionValue); a line
// or value longer than those 4,096 bytes is cut at a whole character. No header failure stops the
// lines: the result is 0, kRTErrorNumberSet when a file write failed, kRTNoMemory when a line did not
// fit the buffer (that line is left out, later ones still tried), kRTBadArgument without a session or
// an output.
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

// Folds the line breaks of a header value in place: every run of break characters (CR, LF, NUL, and
// multi-byte characters that hold a CR or LF byte) becomes one blank, and such runs at the start or the end are removed. Returns the new length;
// the text is NUL-terminated when a NUL fits behind it (length < cap).
size_t FoldHeaderValue(char* text, size_t length, size_t cap);

// The MIME readers: a received message kept in a note as native MIME part items is read back as the
// HTML text of its HTML part (ReadMimeHtmlBody), the GIF and JPEG pictures its HTML refers to by
// "cid:" (ReadMimeImages), and its inline application parts as attachments of the note
// (ImportMimeAttachments). CollectItemText reads the text or the stored file of a rich-text item.
//
// The HTML text comes back as the HTML import takes it: transfer encoding undone, each line end a
// blank and a NUL (MimeHtmlLineEnds makes them line ends again), bytes of a declared character set
// other than UTF-8 and ASCII translated into UTF-8 ("Charset='UTF-8" in InboundCharsetOptions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mime/outsidepicture.h"
#include "platform/notesdb.h"
#include "store/filename.h"
#include "store/hostapi.h"

class LSXLsiSession;

// The reader's statuses.
constexpr RTStatus kMimeExternalImageRefused = 5081;  // a picture is loaded from outside the message (outsidepicture.h)
constexpr RTStatus kMimeRenderingSkipped = kRTRenderingSkipped;  // 14409: PNG, SVG or another image kind
// Characters of an object part's body that name its attachment.
constexpr size_t kMimeObjectNameMax = 31;

// The option text the HTML reader leaves for the HTML import of the same conversion: empty, or
// "Charset='<name>" (no closing apostrophe) or "CharEncoding='raw' ". At most 29 characters.
constexpr size_t kInboundCharsetOptionsMax = 29;
extern char InboundCharsetOptions[kInboundCharsetOptionsMax + 1];

// The first part item of the name whose headers hold wantedType (any part with headers when it is
// empty or null), decoded (DecodeMimeHtmlPart). 0 with the text (a plat::HeapAllocate block the
// caller frees with plat::HeapFree, NUL after its length); 0 and no text when the note has no item of
// the name; 546 when no part qualifies or the item is not a MIME part; the first other status of a
// part. kRTBadArgument for a missing output.
RTStatus ReadMimeHtmlBody(plat::NoteHandle note, const char* itemName, const char* wantedType, char** text,
                          uint32_t* length);

// Who refuses a text whose elements load a picture from outside the message when the note does not
// allow it (5081): the reader, which reads the decoded text's elements for it, or a caller that reads
// them anyway (the page of a received message) and decides on each as it goes.
enum class OutsidePictureCheck : uint8_t { ByReader, ByCaller };

// One part item (the value behind its data-type word: valueLength bytes at value):
//   0      the decoded text in *text (as ReadMimeHtmlBody gives it);
//   546    not a body part with headers, or its headers lack wantedType, or "iVornastelInboundRendering"
//          above 1 and no generator marker in the body;
//   5081   (check by the reader) an element of the decoded text loads a picture from outside the
//          message (FindOutsidePicture) and the note does not allow that (NoteAllowsOutsidePictures);
//          the first such picture in *refused (may be null);
//   257    the declared character set is unknown;
//   263    out of memory; or the status of reading the attachment that holds the body (flag 0x4).
RTStatus DecodeMimeHtmlPart(plat::NoteHandle note, const uint8_t* value, uint32_t valueLength, const char* wantedType,
                            char** text, uint32_t* length, OutsidePictureCheck check = OutsidePictureCheck::ByReader,
                            OutsidePicture_Info* refused = nullptr);

// The reader's line-end marks made line ends again, in place: each NUL, with the blank the reader put
// before it, becomes a line feed, which the HTML parser reads as a blank outside preformatted text
// and keeps inside it. Answers the new length (the text only shrinks).
uint32_t MimeHtmlLineEnds(char* text, uint32_t length);

// One picture of a received message.
struct MimeImage_Info {
  uint8_t* ImageData = nullptr;  // the bytes (plat::HeapAllocate); null when they could not be read
  uint32_t ImageSize = 0;
  uint16_t ImageKind = 0;        // 1 GIF, 2 JPEG (as the bytes say, whatever the part's label)
  char* ContentId = nullptr;     // without angle brackets (plat::HeapAllocate); null without one
  MimeImage_Info* NextImage = nullptr;
  int Part = -1;                 // the part's index in the message read (InboundMessage_Info::Parts)
  // What became of the picture: 0 not shown (yet), 1 shown in the text, 2 refused by the import (its
  // bytes make no picture there). The import sets it through the const list it is handed.
  mutable uint16_t Shown = 0;
  // The stored name the part's own file name asks for (as its attachment would be named, LMBCS);
  // empty when the part names no file.
  std::string FileName;
};
constexpr uint16_t kMimeImageShown = 1;
constexpr uint16_t kMimeImageRefused = 2;

struct MimeImageList_Info {
  LSXLsiSession* Session = nullptr;
  MimeImage_Info* FirstImage = nullptr;
  const char* WantedHeaderText = nullptr;  // a part's headers must hold it (none: every image part)
  MimeImage_Info* LastImage = nullptr;     // where the next picture goes
};

// The status of a message whose HTML part lies deeper than the loader follows multipart containers
// (kEmlMaxNesting): it is not found, and the refusal says why.
constexpr RTStatus kMimeNestedTooDeep = kRTNestingError;  // 1027

// One part item of a received message as the readers see it. The parts of a message form a tree:
// a multipart container is its prologue part (its own headers), then its children, then its
// epilogue; the delimiter line of each part names the container it belongs to.
struct InboundPart_Info {
  uint8_t PartType = 0;       // kMimePartProlog (a container), kMimePartBody (a leaf), kMimePartEpilog
  uint32_t Flags = 0;
  std::string Value;          // the item value (descriptor, boundary, headers, body), as the item holds it
  std::string Headers;
  std::string Type;           // "text/html", lower case; "text/plain" when the part names none
  std::string Boundary;       // of a container
  std::string Disposition;    // "attachment", "inline" or empty, lower case
  std::string FileName;       // UTF-8, from filename*, filename, name* or name; RFC 2231 and 2047 decoded
  std::string ContentId;      // without angle brackets
  std::string Encoding;       // the transfer encoding, lower case
  int Parent = -1;            // the container's index, -1 for the message itself
  std::vector<int> Children;  // of a container, in order
};

// Texts kept for the life of a message read, in blocks that never move (views into them hold):
// one allocation for many short texts.
class InboundTextArena {
 public:
  std::string_view Keep(std::string_view text, bool lower);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
  size_t room_ = 0;
};

// One "cid:" address the body's HTML names: as written, and as looked up (ASCII lower case), with
// its %XX escapes undone too (empty when it has none). Views into the message's arena.
struct ContentIdReference_Info {
  std::string_view Written;
  std::string_view Key;
  std::string_view UnescapedKey;
};

// A received message read once for every walk of one conversion (the body, the pictures, the
// attachments).
struct InboundMessage_Info {
  std::vector<InboundPart_Info> Parts;
  int Body = -1;                  // the message's own HTML part, -1 when it has none
  bool NestedTooDeep = false;     // a container the loader kept as a leaf stood where the body was sought
  bool ShownRead = false;         // the body's HTML has been read for its "cid:" addresses
  std::vector<ContentIdReference_Info> References;  // the "cid:" addresses the HTML names, each once
  std::unordered_set<std::string_view> Shown;        // their keys, both forms
  InboundTextArena Texts;                            // what the views hold
  OutsidePicture_Info OutsidePicture;                // what refused the body's text (5081), when it was refused
};

// Reads every part item of the name into the message's tree and finds its own HTML part: a text/html
// part not marked attachment, reached through the top-level structure (an alternative's richest
// choice, a related container's root, a mixed container's first part that is no attachment), never
// an attached page or a forwarded message. With shown set, the body's HTML is decoded once to learn
// the "cid:" addresses it shows (InboundCharsetOptions is left as it was). 0; 546 when the note has
// no such item or it is not a MIME part; 263; or the status of a failing step to the next instance.
RTStatus ReadInboundMessage(plat::NoteHandle note, const char* itemName, bool shown, InboundMessage_Info* message);

// The message's HTML part decoded (as ReadMimeHtmlBody gives it), and the "cid:" addresses it names
// learnt from that same text. 0; 546 (1027 for a body deeper than the loader follows) when the
// message has no HTML part; or DecodeMimeHtmlPart's status (5081 with the picture in OutsidePicture).
RTStatus ReadMimeHtmlBody(plat::NoteHandle note, InboundMessage_Info* message, char** text, uint32_t* length,
                          OutsidePictureCheck check = OutsidePictureCheck::ByReader);

// Whether the HTML names the address (either form, without regard to ASCII case).
bool ShowsContentId(const InboundMessage_Info& message, std::string_view id);

// The decoded bytes of a leaf part: transfer encoding undone, a body kept in an attachment read.
RTStatus InboundPartBytes(plat::NoteHandle note, const InboundPart_Info& part, std::string* bytes);

// The "cid:" addresses an HTML text names, as written (after "cid:", up to a quote, blank, '>', ')'),
// each followed by its unescaped form where that differs; each text once.
std::vector<std::string> CollectContentIdReferences(std::string_view html);
// The same into the message: its references, each once, and the index of both forms.
void CollectContentIdReferences(std::string_view html, InboundMessage_Info* message);

// A header's text with its RFC 2047 encoded words decoded, as UTF-8 (text outside them that is not
// UTF-8 is read as windows-1252).
std::string DecodeHeaderWords(std::string_view text);
// The unfolded value of the first header field of the name in a header block; empty when none.
std::string HeaderFieldValue(std::string_view headers, std::string_view name);
// A parameter of a header value ("attachment; filename*=UTF-8''%C3%A9t%C3%A9.pdf"): RFC 2231 forms
// (extended, continued) before the plain one, decoded into UTF-8; encoded words in a plain value are
// decoded too (mail programs write them there). Empty when the value has no such parameter.
std::string HeaderParameter(std::string_view value, std::string_view name);

// What a part's bytes are, by their signature.
enum class PictureSignature : uint8_t { None, Gif, Jpeg, Png, Svg };
PictureSignature SniffPicture(std::string_view bytes);

// The pictures the message's HTML part shows by "cid:", in part order, into a new list (null only
// when the list itself cannot be made; *status 263 then), one DecodeMimeImagePart a part. Pictures
// the HTML does not show are attachments (ImportMimeAttachments), not pictures. *status: 0, 14409, or
// the status of reading the message; left as it was when the item is not a MIME part. Free with
// FreeMimeImageList.
MimeImageList_Info* ReadMimeImages(plat::NoteHandle note, const char* itemName, const char* wantedHeaderText,
                                   RTStatus* status, LSXLsiSession* session);
// The same over a message read already (its HTML read for the addresses it names).
MimeImageList_Info* ReadMimeImages(plat::NoteHandle note, const InboundMessage_Info& message,
                                   const char* wantedHeaderText, RTStatus* status, LSXLsiSession* session);
void FreeMimeImageList(MimeImageList_Info* list);

// One part of the message as a picture of the list. The kind comes from the bytes: a GIF or JPEG
// picture the import can show is added at the end of the list; a PNG or SVG picture stops the
// conversion (the log and the host message say so); bytes that make no picture (none of those kinds,
// or a JPEG without its frame, cut or damaged) are left out with a log line, and the part is then an
// attachment. 0 (added, or nothing to add); 546 when the part is no leaf the HTML shows by "cid:" (or
// its headers lack the list's wanted text); 14409; 263; or the status of reading a body kept in an
// attachment.
RTStatus DecodeMimeImagePart(plat::NoteHandle note, const InboundMessage_Info& message, size_t index,
                             MimeImageList_Info* list);

// Attaches to the note, as files, every leaf part of the message other than its text (the HTML part
// and the plain or rich text alternatives beside it) and the pictures it shows: the name from the part
// (filename*, filename, name), cleaned to a plain file name ("file001" with the extension of the
// part's type when it has none), "Att0"... with its extension where the note holds the name already.
// The stored names go to *names (may be null), in part order. 0, or the first failing attach (every
// part is still tried); 0 at once when the item is missing or not a MIME part.
RTStatus ImportMimeAttachments(plat::NoteHandle note, const char* itemName, LSXLsiSession* session,
                               std::vector<std::string>* names = nullptr);
// The same over a message read already, once its pictures went through the import: a picture of the
// list is a picture of the body only when the import showed it (Shown); every other one is attached
// too. One warning line (ReportImportWarning) for each part the text names by "cid:" and does not
// show, and for each address no part carries. pictures may be null (no picture shown).
RTStatus ImportMimeAttachments(plat::NoteHandle note, const InboundMessage_Info& message,
                               const MimeImageList_Info* pictures, std::vector<std::string>* names);
// The names the files of the message ask for when ImportMimeAttachments attaches them (each leaf part
// that is not the text, a picture's included: which pictures the text shows is known only after its
// import), in part order. What the import stores before them takes none of these names.
std::vector<std::string> MessageFileNames(const InboundMessage_Info& message);

// One leaf part of the message as a file attached to the note (ImportMimeAttachments' step). *stored
// receives the name it is stored under. 546 when the part is no leaf or is the message's text; 0; or
// the status of reading its body or of the attach call.
RTStatus ImportMimeAttachmentPart(plat::NoteHandle note, const InboundMessage_Info& message, size_t index,
                                  AttachmentNameSet* taken, std::string* stored);

// The state of one CollectItemText pass.
struct ItemTextCollector_Info {
  uint32_t FileMode = 0;         // collect the stored file (file header and segments), not the text
  uint32_t ParagraphBlanks = 0;  // a blank for every paragraph record
  uint32_t Length = 0;           // collected so far (counting pass) or written (copying pass)
  uint32_t Capacity = 0;         // room of Output (the counted length); nothing is written past it
  char* Output = nullptr;        // null while counting
};

// Every instance of the rich-text item, read into one new buffer (plat::HeapAllocate, NUL after its
// length): the text of its text records (a blank for each paragraph with paragraphBlanks), or with
// fileMode the bytes of the file its file-header and file-segment records hold. 0 (no buffer when the
// note has no such item), kRTErrorNumberSet (257) for an instance that is not rich text, kRTNoMemory
// for a missing output or memory, or the status of a failing record walk.
RTStatus CollectItemText(plat::NoteHandle note, const char* itemName, char** buffer, uint32_t* length,
                         bool paragraphBlanks, bool fileMode);
// The record routine of that walk: 0 to go on, 546 to end the walk of the instance.
plat::Status CollectItemTextRecord(const uint8_t* record, uint16_t signature, uint32_t length, void* collector);

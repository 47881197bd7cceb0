// The MIME readers: a received message kept in a note as native MIME part items is read back as the
// HTML text of its HTML part (ReadMimeHtmlBody), the GIF and JPEG pictures its HTML refers to by
// "cid:" (ReadMimeImages), and its inline application parts as attachments of the note
// (ImportMimeAttachments). CollectItemText reads the text or the stored file of a rich-text item.
//
// The HTML text comes back as the HTML import takes it: transfer encoding undone, each line end a
// blank (none after '>') and a NUL, bytes of a declared character set other than UTF-8 and ASCII
// translated into LMBCS ("CharEncoding='raw' " in InboundCharsetOptions tells the import so).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/notesdb.h"
#include "store/hostapi.h"

class LSXLsiSession;

// The reader's statuses.
constexpr RTStatus kMimeExternalImageRefused = 5081;  // an image is loaded from outside the message
constexpr RTStatus kMimeRenderingSkipped = kRTRenderingSkipped;  // 14409: PNG, SVG or another image kind
// Parts whose bodies are this long or longer are passed over by the image and attachment readers.
constexpr uint32_t kMimeReaderBodyLimit = 65342;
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

// One part item (the value behind its data-type word: valueLength bytes at value):
//   0      the decoded text in *text (as ReadMimeHtmlBody gives it);
//   546    not a body part with headers, or its headers lack wantedType, or "iVornastelInboundRendering"
//          above 1 and no generator marker in the body;
//   5081   an image is loaded from outside the message and the note's "$DelayedImagesOK" is not "ok";
//   257    the declared character set is unknown;
//   263    out of memory; or the status of reading the attachment that holds the body (flag 0x4).
RTStatus DecodeMimeHtmlPart(plat::NoteHandle note, const uint8_t* value, uint32_t valueLength, const char* wantedType,
                            char** text, uint32_t* length);

// One picture of a received message.
struct MimeImage_Info {
  uint8_t* ImageData = nullptr;  // the bytes (plat::HeapAllocate); null when they could not be read
  uint32_t ImageSize = 0;
  uint16_t ImageKind = 0;        // 1 GIF, 2 JPEG
  char* ContentId = nullptr;     // without angle brackets (plat::HeapAllocate); null without one
  MimeImage_Info* NextImage = nullptr;
};

struct MimeImageList_Info {
  LSXLsiSession* Session = nullptr;
  MimeImage_Info* FirstImage = nullptr;
  const char* WantedHeaderText = nullptr;  // a part's headers must hold it (none: every image part)
};

// The GIF and JPEG parts of the item, in order, into a new list (null only when the list itself
// cannot be made; *status 263 then). *status: 0 at the end of the parts, 14409 when a PNG, SVG or
// other image kind stopped the walk (the pictures before it stay), or the status of a failing step to
// the next part; left as it was when the item is not a MIME part. Free with FreeMimeImageList.
MimeImageList_Info* ReadMimeImages(plat::NoteHandle note, const char* itemName, const char* wantedHeaderText,
                                   RTStatus* status, LSXLsiSession* session);
void FreeMimeImageList(MimeImageList_Info* list);
// One part into the list: 0 (an entry added, or nothing to add), 546 (not an image part), 14409,
// 263, or the status of reading the attachment that holds the bytes.
RTStatus DecodeMimeImagePart(plat::NoteHandle note, const uint8_t* value, uint32_t valueLength,
                             MimeImageList_Info* list);

// Attaches every inline application part of the item to the note as a file. 0, or the status of a
// failing step to the next part; 0 at once when the item is missing or not a MIME part.
RTStatus ImportMimeAttachments(plat::NoteHandle note, const char* itemName, LSXLsiSession* session);
// One part: 546 when it is no inline application part with its bytes in the item, else 0 or the
// status of the attach.
RTStatus ImportMimeAttachmentPart(plat::NoteHandle note, const uint8_t* value, uint32_t valueLength);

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

// Body parts of a MIME message: the HTML part, rendered from the item by the HTML generation, and
// the optional text/plain alternative rendered from another item of the same note ("AltMimeField=").
// Both stand in the alternative container, the plain part first. In the builder's other mode the body
// part is instead a file attached to the note or the plain-text rendering of the item.
//
// The MIME builder fills one MimeBodyParts_Info per message and calls WriteAltTextPart and
// WriteHtmlPart in turn; the parts go into the note as part items (note form), into the export file
// (file form) or into the caller's buffer, handed on at flush points (buffer form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "htmlgen/xmlgen.h"
#include "mime/mimeheaders.h"
#include "store/chunkevents.h"
#include "store/hooks.h"
#include "platform/notesdb.h"
#include "store/attach.h"
#include "store/hostapi.h"

class LSXLsiSession;
class TavloRTItem;

// The builder's three forms.
constexpr uint16_t kMimeFormNote = 0;
constexpr uint16_t kMimeFormFile = 1;
constexpr uint16_t kMimeFormBuffer = 2;

// HTML-part modes: the HTML rendering by the writer format, or an attached file / plain text.
constexpr uint16_t kHtmlPartAttachedOrPlain = 0;
constexpr uint16_t kHtmlPartRendered = 1;

// Part numbers handed to the generation.
constexpr uint16_t kRenderPlainAlternative = 1;
constexpr uint16_t kRenderHtmlPart = 2;
constexpr uint16_t kRenderPlainOfItem = 3;

constexpr size_t kMimeHeaderTextSize = 256;     // a default header text, NUL included
constexpr size_t kAltMimeFieldMax = 32;         // bytes of the alternative item's name
constexpr size_t kBoundaryKeySize = 16;         // hexadecimal digits of the boundary key
// Room for the rendered text of a file-form part.
constexpr uint32_t kFileFormRenderRoom = 64382;
constexpr uint16_t kMimeBuilderError = 20014;   // the item's error number for every builder failure
constexpr const char kRestartMarker[] = "Event Restart";

class MimeOutputHold;
class PictureParts_Info;

struct MimeBodyParts_Info {
  LSXLsiSession* Session = nullptr;
  TavloRTItem* Item = nullptr;          // the converted item; its default chunk renders the HTML part
  plat::NoteHandle Note = 0;
  uint16_t Form = kMimeFormNote;
  uint16_t HtmlPartMode = kHtmlPartRendered;
  const char* Target = nullptr;         // note form: name of the part items; handed to the generation
  const char* BoundaryKey = nullptr;    // 16 upper-case hexadecimal digits
  const char* Options = nullptr;        // the builder's options and their length (0: none)
  uint16_t OptionsLength = 0;
  const char* WriterFormat = nullptr;   // "HTML", ...
  // Generation options of the HTML part and their length, led by the transfer encoding its header
  // settled (PartRenderOptions); the same for the plain rendering of HTML-part mode 0.
  const char* WriterOptions = nullptr;
  uint16_t WriterOptionsLength = 0;
  const char* PlainRenderOptions = nullptr;
  uint16_t PlainRenderOptionsLength = 0;
  // Header lines of the HTML part, without their final line end, settled (SettlePartHeader).
  const char* HtmlHeader = nullptr;
  const char* PlainHeader = nullptr;    // header lines of the text/plain part, or none
  uint32_t Alternative = 0;             // the body parts carry the alternative delimiter
  // Note form: the HTML part's delimiter begins with a CR LF of its own, because the part before it
  // did not end its text with a line end (a delimiter must begin a line).
  uint32_t LineEndBeforeDelimiter = 0;
  const char* AttachedFileName = nullptr;  // HTML-part mode 0: the attachment that is the body, or none
  uint8_t* PartBuffer = nullptr;        // the builder's part buffer (kMimePartBufferSize bytes)
  size_t PartBufferSize = 0;
  MimeTextOutput_Info Output;           // file and buffer forms
  ActOnTextFn OutputCallback = nullptr; // receives the buffer at flush points and the generation's text
  QueryLinkDataFn QueryLinkData = nullptr;
  uint32_t LinkIcons[4] = {};           // document, view, database, anchor link icons the text uses
  uint32_t TwistyIcon = 0;
  uint32_t TabIcon = 0;                 // the table-tab icon the text uses
  // The embedded pictures by their bytes (the related container's): a picture shown at many places
  // goes out once, in the part of the first graphic that shows it. Null: every graphic its own part.
  const PictureParts_Info* Pictures = nullptr;
  // The last item of the target this build found (LastMimePartEndsWithLineEnd): the next search
  // starts behind it.
  plat::ItemInfo LastPart{};
  // The note's attachments by name, read at the first attachment or stored picture the image and
  // attachment passes look up (each further look-up walks no items).
  AttachmentIndex Attachments;
  RTStatus LastStatus = kRTOk;          // the status of the last failing step
  // The HTML part's body goes out as it is (7bit, 8bit, binary or an attached file), not encoded.
  bool HtmlBodyUnencoded = false;
  // A body that goes out as it is holds a line that begins as one of the message's delimiters: the
  // key is predictable (the note's id), so the message is built again under another one.
  bool DelimiterInBody = false;
  // Buffer form: what the output callback is given is held here until the body has been checked
  // (null when nothing is held).
  MimeOutputHold* Hold = nullptr;
};

// The buffer form of a body that goes out as it is: the message's key stands in its first lines, and
// the body may still prove it unusable, so nothing reaches the caller's output callback until the body
// has been checked. Meanwhile the hold takes the callback's place and keeps each piece with its chunk
// and the restart marker it came with; released, it hands them on in order, as they would have gone,
// and lets the rest of the message pass; dropped, the caller never sees them. It holds the text up to
// the end of the body, no more.
class MimeOutputHold {
 public:
  MimeOutputHold() = default;
  MimeOutputHold(const MimeOutputHold&) = delete;
  MimeOutputHold& operator=(const MimeOutputHold&) = delete;
  ~MimeOutputHold();

  // Takes the place of the parts' output callback (one hold at a time on a thread).
  void Begin(MimeBodyParts_Info* parts);
  bool Holding() const { return parts_ != nullptr; }
  // Memory for a piece could not be had: the message is not to be handed on.
  bool Failed() const { return failed_; }
  size_t Size() const { return text_.size(); }
  std::string_view TextFrom(size_t offset) const;
  // Hands every piece to the caller's callback and gives the callback back.
  void Release();
  // Forgets every piece and gives the callback back.
  void Drop();

 private:
  static uint16_t Take(TavloRTChunk* chunk, const char* text, uint16_t length);
  struct Piece {
    TavloRTChunk* Chunk;
    bool Restart;
    size_t Offset;
    uint16_t Length;
  };
  MimeBodyParts_Info* parts_ = nullptr;
  ActOnTextFn callback_ = nullptr;
  std::string text_;
  std::vector<Piece> pieces_;
  bool failed_ = false;
};

// Whether the text holds a line (after CR, LF or at its start) that begins as a delimiter or closing
// line of the boundary key does: "--=_<mixed|related|alternative> KEY_=".
bool HoldsDelimiterLine(std::string_view text, const char* key);

// The default header of the HTML part: "Content-Type: text/html; charset=\"us-ascii\""; with
// "QuotedPrintable=Yes" or a "charset=" other than "us-ascii", the charset (default "us-ascii") and a
// "Content-Transfer-Encoding: quoted-printable" line after CR LF. kRTNoMemory (empty text) when it does
// not fit in cap, kRTBadArgument for no buffer.
RTStatus BuildDefaultHtmlHeader(const char* options, char* out, size_t cap);
// A part's header lines made fit for its body and form:
//   - every line end (CR LF, CR or LF) becomes lineEnd, the one line end of the output; empty lines,
//     which would end the header block early, and a final line end are dropped;
//   - for a body that the generation writes (generatedBody), the transfer encoding is settled: the one the header declares, "quoted-printable" or,
//     for a body that goes out as generated, "7bit", "8bit" or "binary"; without one,
//     quoted-printable, declared by a "Content-Transfer-Encoding" line added to the header: the
//     header goes out before the body is generated, and only quoted-printable carries every text
//     the generation can give (lines of any length) to the reader unchanged.
//     A body that is an attached file keeps the header's encoding as the caller gave it.
// kRTOk with *quotedPrintable set; kRTBadArgument for another encoding (the generation writes none
// other), out then empty.
RTStatus SettlePartHeader(std::string_view header, std::string_view lineEnd, bool generatedBody, std::string* out,
                          bool* quotedPrintable);

// The options of a part's generation: "ContentTransferEncoding=" with the settled encoding in front
// of the given options (a key's first value is the one read), so that the body is encoded exactly
// as the header says whatever the options hold. kRTNoMemory when the result passes 65,535 bytes.
RTStatus PartRenderOptions(bool quotedPrintable, const char* options, uint16_t length, std::string* out);

// The default header of the text/plain part: the "AltMimeHeader=" value; without it
// "Content-Type: text/plain; charset=\"us-ascii\"", with "QuotedPrintable=Yes" the charset and the
// quoted-printable line, or with a "charset=" other than "us-ascii" that charset alone. Errors as above.
RTStatus BuildDefaultPlainHeader(const char* options, char* out, size_t cap);
// The "AltMimeField=" value cut to kAltMimeFieldMax bytes (whole characters) into out; its length, 0
// when the option is absent or empty.
size_t GetAltMimeFieldName(const char* options, char* out, size_t cap);

// The body name of HTML-part mode 0: the "UseAttachedFile=" value (an attachment the note already has)
// or, without that option, the file of the "AttachedFile=" path attached to the note under the part of
// the path behind its last '\' or '/'. Empty when neither is given. 0, or the status of the attach (the
// name is set all the same); kRTBadArgument when the path names no file (empty name).
RTStatus ReadAttachedFileOption(plat::NoteHandle note, const char* options, char* name, size_t cap);

// The text/plain alternative part (note form only): with a plain header (given, or built because
// "AltMimeField=" is present), a non-empty alternative name and an item of that name in the note, the
// item is rendered as plain text by a second item on the same note and appended as a part with the
// alternative delimiter. 0 in every case but one: kRTNoMemory when the second item cannot be made, and
// then the builder ends the call without further parts and without recording a status.
RTStatus WriteAltTextPart(MimeBodyParts_Info* parts);

// The HTML part in the form of the call (left out in the note and file forms with "SkipHTML=Yes").
// Failures are recorded (RecordMimeFailure) and the part is given up; the next part is the builder's.
void WriteHtmlPart(MimeBodyParts_Info* parts);

// Buffer form: when an output callback is given and the buffer holds bytes, hands them to the
// callback with the item's default chunk (the restart marker in the session's third text buffer
// meanwhile), then empties the buffer.
void MimeFlushPoint(MimeBodyParts_Info* parts);

// Records a failing step: the status in LastStatus and as the item's last status, error 20014.
void RecordMimeFailure(MimeBodyParts_Info* parts, RTStatus status);

// The rendering entry the body parts call; tests may put another in its place, null restores the
// chunk's GenerateHTMLToMime (reached through its hook, store/hooks.h).
using MimeRenderFn = RenderHTMLToMimeFn;
void SetMimeRenderEntry(MimeRenderFn entry);

#include "mime/bodyparts.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <strings.h>

#include "mime/mimeparts.h"
#include "store/attach.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/lmbcs.h"
#include "store/propstr.h"

namespace {

MimeRenderFn g_renderEntry = nullptr;

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kHeadersEnd = "\r\n\r\n";
constexpr std::string_view kPlainWriterFormat = "Plain Text";
constexpr std::string_view kUsAscii = "us-ascii";
constexpr size_t kCharsetValueSize = 128;
constexpr size_t kBoundaryLineSize = 64;

MimeRenderFn RenderEntry() { return g_renderEntry != nullptr ? g_renderEntry : &CallRenderHTMLToMime; }

bool IsUsAscii(const char* charset) { return strcasecmp(charset, kUsAscii.data()) == 0; }

bool OptionIsYes(const char* options, const char* key) {
  char value[8];
  return GetYesNoOption(options, key, value, sizeof value, 0) == 1;
}

// The "charset=" value (default "us-ascii") with its line breaks folded away.
void ReadCharset(const char* options, char* charset, size_t cap) {
  if (!GetOptionValue(options, "charset=", charset, cap) || charset[0] == '\0')
    std::snprintf(charset, cap, "%s", kUsAscii.data());
  FoldHeaderValue(charset, std::strlen(charset), cap);
}

RTStatus FormatHeader(char* out, size_t cap, const char* format, const char* charset) {
  if (out == nullptr || cap == 0) return kRTBadArgument;
  const int n = std::snprintf(out, cap, format, charset);
  if (n < 0 || static_cast<size_t>(n) >= cap) {
    out[0] = '\0';
    return kRTNoMemory;
  }
  return kRTOk;
}

bool SpillNameSet(const char* spillName) {
  return spillName[0] != 0 || spillName[1] != 0 || spillName[2] != 0 || spillName[3] != 0;
}

std::string_view SpillNameText(const char* spillName) { return {spillName, strnlen(spillName, kMimeSpillNameSize)}; }

std::string_view OrEmpty(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

// "--=_<kind> KEY_=" and the line end, with the lead (a line end of its own, or nothing) in front.
std::string_view FormatDelimiter(char* line, size_t cap, const char* kind, const char* key, std::string_view lineEnd,
                                 std::string_view lead = {}) {
  // A string_view need not be terminated (nor, when empty, point anywhere): every text goes by length.
  const int n = std::snprintf(line, cap, "%.*s--=_%s %.*s_=%.*s", static_cast<int>(lead.size()),
                              lead.empty() ? "" : lead.data(), kind, static_cast<int>(kBoundaryKeySize),
                              key != nullptr ? key : "", static_cast<int>(lineEnd.size()),
                              lineEnd.empty() ? "" : lineEnd.data());
  if (n < 0 || static_cast<size_t>(n) >= cap) return {};
  return {line, static_cast<size_t>(n)};
}

// The head of a note-form part laid into the part buffer behind the room of the descriptor: the
// boundary, the headers with their closing empty line and the CR LF that begins the body. The
// offset of the body's text and the room left for it.
struct PlacedHead {
  bool Fits = false;
  size_t BoundaryLength = 0;
  size_t HeadersLength = 0;
  size_t BodyOffset = 0;   // where the CR LF of the body begins
  uint32_t TextRoom = 0;   // bytes of room for the text behind that CR LF
};

PlacedHead PlaceHead(MimeBodyParts_Info* parts, std::string_view boundary, std::string_view header) {
  PlacedHead head;
  const size_t headers = header.size() + kHeadersEnd.size();
  const size_t used = kMimePartDescSize + boundary.size() + headers + kCrLf.size();
  const size_t limit = parts->PartBufferSize < kMimePartValueLimit ? parts->PartBufferSize : kMimePartValueLimit;
  if (parts->PartBuffer == nullptr || used > limit) return head;
  uint8_t* at = parts->PartBuffer + kMimePartDescSize;
  if (!boundary.empty()) std::memcpy(at, boundary.data(), boundary.size());
  at += boundary.size();
  if (!header.empty()) std::memcpy(at, header.data(), header.size());
  at += header.size();
  std::memcpy(at, kHeadersEnd.data(), kHeadersEnd.size());
  at += kHeadersEnd.size();
  std::memcpy(at, kCrLf.data(), kCrLf.size());
  head.Fits = true;
  head.BoundaryLength = boundary.size();
  head.HeadersLength = headers;
  head.BodyOffset = kMimePartDescSize + boundary.size() + headers;
  head.TextRoom = static_cast<uint32_t>(limit - used);
  return head;
}

// The name of the "$FILE" object that holds the body, in place of the body. False when it does not fit
// the room of the body.
bool PlaceObjectName(MimeBodyParts_Info* parts, const PlacedHead& head, std::string_view name, uint32_t* flags,
                     size_t* bodyLength) {
  if (name.size() > head.TextRoom + kCrLf.size()) return false;
  std::memcpy(parts->PartBuffer + head.BodyOffset, name.data(), name.size());
  *flags |= kMimePartBodyInObject;
  *bodyLength = name.size();
  return true;
}

// The body of a placed part: CR LF and the rendered text, or the spill attachment's name alone. False
// when the name does not fit the room of the body.
bool PlaceBody(MimeBodyParts_Info* parts, const PlacedHead& head, uint32_t textLength, const char* spillName,
               uint32_t* flags, size_t* bodyLength) {
  if (spillName != nullptr && SpillNameSet(spillName))
    return PlaceObjectName(parts, head, SpillNameText(spillName), flags, bodyLength);
  *bodyLength = kCrLf.size() + textLength;
  return true;
}

// Notes a placed body that holds a delimiter line of the message: its text, or the bytes of the
// attachment that holds it.
void CheckPlacedBody(MimeBodyParts_Info* parts, const PlacedHead& head, uint32_t flags, size_t bodyLength) {
  const char* body = reinterpret_cast<const char*>(parts->PartBuffer + head.BodyOffset);
  if ((flags & kMimePartBodyInObject) == 0) {
    if (HoldsDelimiterLine({body, bodyLength}, parts->BoundaryKey)) parts->DelimiterInBody = true;
    return;
  }
  const std::string name(body, bodyLength);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  if (ReadAttachment(parts->Note, name.c_str(), &data, &size) == kRTOk &&
      HoldsDelimiterLine({reinterpret_cast<const char*>(data), size}, parts->BoundaryKey))
    parts->DelimiterInBody = true;
  if (data != nullptr) plat::HeapFree(data);
}

RTStatus AppendPlacedPart(MimeBodyParts_Info* parts, const PlacedHead& head, uint32_t flags, size_t bodyLength) {
  MimePartDesc_Info desc;
  desc.Flags = flags;
  desc.PartType = kMimePartBody;
  desc.ByteCount = static_cast<uint16_t>(head.BoundaryLength + head.HeadersLength + bodyLength);
  desc.BoundaryLength = static_cast<uint16_t>(head.BoundaryLength);
  desc.HeadersLength = static_cast<uint16_t>(head.HeadersLength);
  WriteMimePartDesc(desc, parts->PartBuffer, parts->PartBufferSize);
  const uint32_t length = static_cast<uint32_t>(head.BodyOffset + bodyLength);
  return plat::ItemAppend(parts->Note, kMimePartItemFlags, OrEmpty(parts->Target), plat::kTypeMimePart,
                          parts->PartBuffer, length);
}

// Renders a chunk through the entry; the length it reports is held to the room it was given.
uint32_t Render(MimeBodyParts_Info* parts, TavloRTChunk* chunk, std::string_view format, const char* options,
                uint16_t optionsLength, char* output, uint32_t room, uint16_t partNumber, char* spillName,
                FILE* file) {
  uint32_t length = room;
  // The tab icon's flag travels in the chunk's state, beside the flags the rendering takes.
  if (chunk != nullptr && chunk->State != nullptr) chunk->State->UsedTabIcon = parts->TabIcon;
  RenderEntry()(chunk, 0, 1, format.data(), options, optionsLength, output, &length, partNumber, spillName,
                kMimeSpillNameSize, file, parts->Target, parts->OutputCallback, parts->QueryLinkData, parts->LinkIcons,
                &parts->TwistyIcon);
  if (chunk != nullptr && chunk->State != nullptr) parts->TabIcon = chunk->State->UsedTabIcon;
  return length <= room ? length : room;
}

// The default chunk of the item when it can render: attached, the item's own and connected.
TavloRTChunk* RenderableDefaultChunk(TavloRTItem* item) {
  if (item == nullptr) return nullptr;
  TavloRTChunk* chunk = AttachDefaultChunk(item);
  if (chunk == nullptr || chunk->Item != item || item->IsConnected == 0) return nullptr;
  return chunk;
}

// The options of the plain rendering of HTML-part mode 0: the settled ones when the builder made
// them, else the builder's own.
const char* PlainOptions(const MimeBodyParts_Info* parts) {
  return parts->PlainRenderOptions != nullptr ? parts->PlainRenderOptions : parts->Options;
}
uint16_t PlainOptionsLength(const MimeBodyParts_Info* parts) {
  return parts->PlainRenderOptions != nullptr ? parts->PlainRenderOptionsLength : parts->OptionsLength;
}

void ClearIconFlags(MimeBodyParts_Info* parts) {
  for (uint32_t& flag : parts->LinkIcons) flag = 0;
  parts->TwistyIcon = 0;
  parts->TabIcon = 0;
}

RTStatus WriteOut(MimeBodyParts_Info* parts, std::string_view text) {
  const RTStatus st = WriteMimeText(&parts->Output, text.data(), text.size());
  if (st != kRTOk) RecordMimeFailure(parts, st);
  return st;
}

// The head of a file- or buffer-form part: the delimiter line, the header and the empty line.
RTStatus WriteStreamHead(MimeBodyParts_Info* parts, const char* kind) {
  char line[kBoundaryLineSize];
  const std::string_view delimiter = FormatDelimiter(line, sizeof line, kind, parts->BoundaryKey, "\n");
  if (const RTStatus st = WriteOut(parts, delimiter)) return st;
  if (const RTStatus st = WriteOut(parts, OrEmpty(parts->HtmlHeader))) return st;
  return WriteOut(parts, "\n\n");
}

void WriteNoteHtmlPart(MimeBodyParts_Info* parts) {
  char line[kBoundaryLineSize];
  const std::string_view boundary =
      parts->Alternative ? FormatDelimiter(line, sizeof line, "alternative", parts->BoundaryKey, kCrLf,
                                           parts->LineEndBeforeDelimiter ? kCrLf : std::string_view())
                         : std::string_view();
  const PlacedHead head = PlaceHead(parts, boundary, OrEmpty(parts->HtmlHeader));
  if (!head.Fits) {
    RecordMimeFailure(parts, kRTNoMemory);
    return;
  }
  uint32_t flags = kMimePartHasHeaders | (parts->Alternative ? kMimePartHasBoundary : 0);
  char* text = reinterpret_cast<char*>(parts->PartBuffer + head.BodyOffset + kCrLf.size());
  char spillName[kMimeSpillNameSize] = {};
  uint32_t textLength = 0;
  size_t bodyLength = kCrLf.size();

  if (parts->HtmlPartMode == kHtmlPartRendered) {
    if (TavloRTChunk* chunk = RenderableDefaultChunk(parts->Item)) {
      textLength = Render(parts, chunk, OrEmpty(parts->WriterFormat), parts->WriterOptions, parts->WriterOptionsLength,
                          text, head.TextRoom, kRenderHtmlPart, spillName, nullptr);
      if (!PlaceBody(parts, head, textLength, spillName, &flags, &bodyLength)) RecordMimeFailure(parts, kRTNoMemory);
    }
  } else if (parts->AttachedFileName != nullptr && parts->AttachedFileName[0] != '\0') {
    if (!PlaceObjectName(parts, head, parts->AttachedFileName, &flags, &bodyLength)) {
      RecordMimeFailure(parts, kRTNoMemory);
      return;
    }
  } else {
    if (parts->Item != nullptr && parts->Item->DefaultChunk != nullptr) {
      textLength = Render(parts, parts->Item->DefaultChunk, kPlainWriterFormat, PlainOptions(parts),
                          PlainOptionsLength(parts), text, head.TextRoom, kRenderPlainOfItem, spillName, nullptr);
      if (!PlaceBody(parts, head, textLength, spillName, &flags, &bodyLength)) RecordMimeFailure(parts, kRTNoMemory);
    }
    ClearIconFlags(parts);
  }

  if (parts->LastStatus != kRTOk) return;
  if (parts->HtmlBodyUnencoded) CheckPlacedBody(parts, head, flags, bodyLength);
  if (const RTStatus st = AppendPlacedPart(parts, head, flags, bodyLength)) RecordMimeFailure(parts, st);
}

// Notes a body the generation wrote into the export file, from the offset on, that holds a delimiter
// line of the message: the file is read back by its name.
void CheckWrittenBody(MimeBodyParts_Info* parts, long from) {
  FILE* file = parts->Output.File;
  if (from < 0 || std::fflush(file) != 0) {
    RecordMimeFailure(parts, kRTErrorNumberSet);
    return;
  }
  const long to = std::ftell(file);
  FILE* back = to >= from ? std::fopen(parts->Target, "rb") : nullptr;
  if (back == nullptr || std::fseek(back, from, SEEK_SET) != 0) {
    if (back != nullptr) std::fclose(back);
    RecordMimeFailure(parts, kRTErrorNumberSet);
    return;
  }
  std::string body(static_cast<size_t>(to - from), '\0');
  const bool read = std::fread(body.data(), 1, body.size(), back) == body.size();
  std::fclose(back);
  if (!read) RecordMimeFailure(parts, kRTErrorNumberSet);
  else if (HoldsDelimiterLine(body, parts->BoundaryKey)) parts->DelimiterInBody = true;
}

void WriteFileHtmlPart(MimeBodyParts_Info* parts) {
  if (WriteStreamHead(parts, "alternative") != kRTOk) return;
  FILE* file = parts->Output.File;
  if (std::fflush(file) != 0) RecordMimeFailure(parts, kRTErrorNumberSet);
  if (parts->PartBuffer == nullptr) {
    RecordMimeFailure(parts, kRTNoMemory);
    return;
  }
  const uint32_t room = parts->PartBufferSize < kFileFormRenderRoom ? static_cast<uint32_t>(parts->PartBufferSize)
                                                                     : kFileFormRenderRoom;
  char* work = reinterpret_cast<char*>(parts->PartBuffer);
  char spillName[kMimeSpillNameSize] = {};
  const long bodyStart = std::ftell(file);
  if (parts->HtmlPartMode == kHtmlPartRendered) {
    if (TavloRTChunk* chunk = RenderableDefaultChunk(parts->Item))
      Render(parts, chunk, OrEmpty(parts->WriterFormat), parts->WriterOptions, parts->WriterOptionsLength, work, room,
             kRenderHtmlPart, spillName, file);
  } else if (parts->AttachedFileName == nullptr || parts->AttachedFileName[0] == '\0') {
    // An attached-file body adds nothing to the file.
    if (parts->Item != nullptr && parts->Item->DefaultChunk != nullptr)
      Render(parts, parts->Item->DefaultChunk, kPlainWriterFormat, PlainOptions(parts), PlainOptionsLength(parts), work,
             room, kRenderPlainOfItem, spillName, file);
    ClearIconFlags(parts);
  }
  if (parts->HtmlBodyUnencoded) CheckWrittenBody(parts, bodyStart);
}

// The generation ends the lines of text it keeps in a buffer with CR LF, and the buffer form's
// lines end in a line feed: each CR LF becomes a line feed, in place. The new length.
uint32_t ToLineFeeds(char* text, uint32_t length) {
  uint32_t write = 0;
  for (uint32_t read = 0; read < length; ++read) {
    if (text[read] == '\r' && read + 1 < length && text[read + 1] == '\n') continue;
    text[write++] = text[read];
  }
  return write;
}

// Notes a buffer-form body that holds a delimiter line of the message: the text held since the body
// began and what the buffer still holds from its start on. A body without one lets the held message go.
void CheckBufferBody(MimeBodyParts_Info* parts, size_t heldFrom, uint32_t bufferFrom) {
  MimeOutputHold* hold = parts->Hold;
  if (hold != nullptr && hold->Failed()) {
    RecordMimeFailure(parts, kRTNoMemory);
    return;
  }
  const MimeTextOutput_Info& out = parts->Output;
  const std::string_view inBuffer(out.Buffer + bufferFrom, out.Used > bufferFrom ? out.Used - bufferFrom : 0);
  bool holds;
  if (hold == nullptr) {
    holds = HoldsDelimiterLine(inBuffer, parts->BoundaryKey);
  } else if (inBuffer.empty()) {
    holds = HoldsDelimiterLine(hold->TextFrom(heldFrom), parts->BoundaryKey);
  } else {
    std::string body(hold->TextFrom(heldFrom));
    body.append(inBuffer);
    holds = HoldsDelimiterLine(body, parts->BoundaryKey);
  }
  if (holds) {
    parts->DelimiterInBody = true;
  } else if (hold != nullptr) {
    hold->Release();
  }
}

// Takes the text the generation spilled into an attachment out of the note: its bytes, and the
// attachment is removed again (the buffer form leaves the note as it was). The attachment is the item
// the generation wrote, not the first of its name: the note may hold another of that name.
RTStatus TakeSpilledText(MimeBodyParts_Info* parts, const TavloRTChunk* chunk, std::string* text) {
  const plat::BlockId written = chunk->State != nullptr ? chunk->State->SpillItem : plat::kNullBlockId;
  if (plat::IsNullBlockId(written)) return kRTNotFound;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  RTStatus st = ReadAttachmentAt(parts->Note, written, &data, &size);
  if (st == kRTOk) {
    try {
      text->assign(reinterpret_cast<const char*>(data), size);
    } catch (const std::bad_alloc&) {
      st = kRTNoMemory;
    }
  }
  if (data != nullptr) plat::HeapFree(data);
  DeleteAttachmentAt(parts->Note, written);
  return st;
}

// Puts the text behind what the output holds, in the line-feed convention: with a callback in pieces
// the buffer can take (each handed on at a flush point), without one whole or not at all.
RTStatus PutBodyText(MimeBodyParts_Info* parts, std::string_view text) {
  MimeTextOutput_Info& out = parts->Output;
  while (!text.empty()) {
    const uint32_t room = out.Used + 1 < out.Capacity ? out.Capacity - out.Used - 1 : 0;
    if (parts->OutputCallback == nullptr && text.size() > room) return kRTNoMemory;
    if (room < 2 && room < text.size()) {
      if (out.Used == 0) return kRTNoMemory;
      MimeFlushPoint(parts);
      continue;
    }
    // A CR LF is not split between two pieces, so that it becomes one line feed.
    size_t n = std::min<size_t>(text.size(), room);
    if (n < text.size() && text[n - 1] == '\r' && text[n] == '\n') --n;
    std::memcpy(out.Buffer + out.Used, text.data(), n);
    out.Used += ToLineFeeds(out.Buffer + out.Used, static_cast<uint32_t>(n));
    out.Buffer[out.Used] = '\0';
    text.remove_prefix(n);
    if (!text.empty()) MimeFlushPoint(parts);
  }
  return kRTOk;
}

void WriteBufferHtmlPart(MimeBodyParts_Info* parts) {
  if (parts->Output.Buffer == nullptr) {
    RecordMimeFailure(parts, kRTBadArgument);
    return;
  }
  if (WriteStreamHead(parts, "related") != kRTOk) return;
  MimeFlushPoint(parts);
  MimeTextOutput_Info& out = parts->Output;
  const uint32_t bodyInBuffer = out.Used;  // without a callback the buffer keeps everything
  const size_t bodyHeld = parts->Hold != nullptr ? parts->Hold->Size() : 0;
  const uint32_t room = out.Used + 1 < out.Capacity ? out.Capacity - out.Used - 1 : 0;
  char spillName[kMimeSpillNameSize] = {};
  if (TavloRTChunk* chunk = RenderableDefaultChunk(parts->Item)) {
    const uint32_t length = Render(parts, chunk, OrEmpty(parts->WriterFormat), parts->WriterOptions,
                                   parts->WriterOptionsLength, out.Buffer + out.Used, room, kRenderHtmlPart,
                                   spillName, nullptr);
    if (SpillNameSet(spillName)) {
      // What did not fit went into an attachment first, and what the buffer kept came after it.
      std::string text;
      RTStatus st = TakeSpilledText(parts, chunk, &text);
      if (st == kRTOk) {
        try {
          text.append(out.Buffer + out.Used, length);
        } catch (const std::bad_alloc&) {
          st = kRTNoMemory;
        }
      }
      if (st == kRTOk) st = PutBodyText(parts, text);
      if (st != kRTOk) {
        RecordMimeFailure(parts, st);
        return;
      }
    } else {
      out.Used += ToLineFeeds(out.Buffer + out.Used, length);
      if (out.Used < out.Capacity) out.Buffer[out.Used] = '\0';
    }
  }
  MimeFlushPoint(parts);
  if (parts->HtmlBodyUnencoded) CheckBufferBody(parts, bodyHeld, bodyInBuffer);
}

}  // namespace

void SetMimeRenderEntry(MimeRenderFn entry) { g_renderEntry = entry; }

namespace {

// The hold that the output callback's place is given to (the callback carries no context of its own).
thread_local MimeOutputHold* t_hold = nullptr;

}  // namespace

MimeOutputHold::~MimeOutputHold() { Drop(); }

void MimeOutputHold::Begin(MimeBodyParts_Info* parts) {
  if (parts == nullptr || parts->OutputCallback == nullptr || parts_ != nullptr || t_hold != nullptr) return;
  parts_ = parts;
  callback_ = parts->OutputCallback;
  parts->OutputCallback = &MimeOutputHold::Take;
  parts->Hold = this;
  t_hold = this;
}

std::string_view MimeOutputHold::TextFrom(size_t offset) const {
  return offset < text_.size() ? std::string_view(text_).substr(offset) : std::string_view();
}

uint16_t MimeOutputHold::Take(TavloRTChunk* chunk, const char* text, uint16_t length) {
  MimeOutputHold* hold = t_hold;
  if (hold == nullptr || hold->failed_) return 0;
  const LSXLsiSession* session = hold->parts_->Session;
  const bool restart = session != nullptr && strncasecmp(session->PropertyText, kRestartMarker, sizeof kRestartMarker - 1) == 0;
  try {
    hold->pieces_.push_back({chunk, restart, hold->text_.size(), length});
    if (text != nullptr && length > 0) hold->text_.append(text, length);
    else hold->pieces_.back().Length = 0;
  } catch (const std::bad_alloc&) {
    hold->failed_ = true;
  }
  return 0;
}

void MimeOutputHold::Release() {
  if (parts_ == nullptr) return;
  MimeBodyParts_Info* parts = parts_;
  const ActOnTextFn callback = callback_;
  char* marker = parts->Session != nullptr ? parts->Session->PropertyText : nullptr;
  for (const Piece& piece : pieces_) {
    // Each piece goes as it came: a flush point's with the restart marker, as MimeFlushPoint hands it.
    if (piece.Restart && marker != nullptr) std::snprintf(marker, kSessionTextSize, "%s", kRestartMarker);
    callback(piece.Chunk, piece.Length > 0 ? text_.data() + piece.Offset : nullptr, piece.Length);
    if (piece.Restart && marker != nullptr) std::memset(marker, 0, sizeof kRestartMarker);
  }
  Drop();
}

void MimeOutputHold::Drop() {
  if (parts_ == nullptr) return;
  parts_->OutputCallback = callback_;
  parts_->Hold = nullptr;
  parts_ = nullptr;
  callback_ = nullptr;
  if (t_hold == this) t_hold = nullptr;
  std::string().swap(text_);
  std::vector<Piece>().swap(pieces_);
}

bool HoldsDelimiterLine(std::string_view text, const char* key) {
  if (key == nullptr) return false;
  const std::string_view digits(key, strnlen(key, kBoundaryKeySize));
  constexpr std::string_view kLead = "--=_";
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find_first_of("\r\n", at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.substr(0, kLead.size()) == kLead) {
      line.remove_prefix(kLead.size());
      for (const std::string_view kind : {"mixed", "related", "alternative"}) {
        const std::string_view rest = line.substr(0, kind.size()) == kind ? line.substr(kind.size()) : std::string_view();
        if (rest.size() >= 1 + digits.size() + 2 && rest[0] == ' ' && rest.substr(1, digits.size()) == digits &&
            rest.substr(1 + digits.size(), 2) == "_=")
          return true;
      }
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

void RecordMimeFailure(MimeBodyParts_Info* parts, RTStatus status) {
  if (parts == nullptr || status == kRTOk) return;
  parts->LastStatus = status;
  if (parts->Item != nullptr) {
    parts->Item->LastStatus = status;
    parts->Item->ErrorNumber = kMimeBuilderError;
  }
}

RTStatus SettlePartHeader(std::string_view header, std::string_view lineEnd, bool generatedBody, std::string* out,
                          bool* quotedPrintable) {
  if (out == nullptr || quotedPrintable == nullptr) return kRTBadArgument;
  out->clear();
  *quotedPrintable = true;
  bool declared = false;
  while (!header.empty()) {
    const size_t end = header.find_first_of("\r\n");
    const std::string_view line = header.substr(0, end);
    header.remove_prefix(end == std::string_view::npos ? header.size() : end);
    while (!header.empty() && (header.front() == '\r' || header.front() == '\n')) header.remove_prefix(1);
    if (line.empty()) continue;
    if (!out->empty()) out->append(lineEnd);
    out->append(line);
    constexpr std::string_view kField = "Content-Transfer-Encoding:";
    if (!generatedBody || declared || line.size() < kField.size() || strncasecmp(line.data(), kField.data(), kField.size()) != 0)
      continue;
    declared = true;
    std::string_view value = line.substr(kField.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    const auto is = [value](const char* word) {
      return value.size() == std::strlen(word) && strncasecmp(value.data(), word, value.size()) == 0;
    };
    if (is("quoted-printable")) {
      *quotedPrintable = true;
    } else if (is("7bit") || is("8bit") || is("binary")) {
      *quotedPrintable = false;
    } else {
      out->clear();
      return kRTBadArgument;
    }
  }
  if (generatedBody && !declared) {
    if (!out->empty()) out->append(lineEnd);
    out->append("Content-Transfer-Encoding: quoted-printable");
  }
  return kRTOk;
}

RTStatus PartRenderOptions(bool quotedPrintable, const char* options, uint16_t length, std::string* out) {
  if (out == nullptr) return kRTBadArgument;
  // The generation encodes for any value but "quoted-printable" nothing.
  *out = quotedPrintable ? "ContentTransferEncoding=quoted-printable" : "ContentTransferEncoding=none";
  if (options != nullptr) {
    const size_t n = strnlen(options, length != 0 ? length : 0xFFFFu);
    if (n > 0) {
      out->push_back(' ');
      out->append(options, n);
    }
  }
  if (out->size() > 0xFFFFu) {
    out->clear();
    return kRTNoMemory;
  }
  return kRTOk;
}

RTStatus BuildDefaultHtmlHeader(const char* options, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return kRTBadArgument;
  char charset[kCharsetValueSize];
  ReadCharset(options, charset, sizeof charset);
  if (OptionIsYes(options, "QuotedPrintable=") || !IsUsAscii(charset))
    return FormatHeader(out, cap, "Content-Type: text/html; charset=\"%s\"\r\nContent-Transfer-Encoding: quoted-printable",
                        charset);
  return FormatHeader(out, cap, "Content-Type: text/html; charset=\"%s\"", kUsAscii.data());
}

RTStatus BuildDefaultPlainHeader(const char* options, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return kRTBadArgument;
  char given[kSessionTextSize];
  if (GetOptionValue(options, "AltMimeHeader=", given, sizeof given) && given[0] != '\0') {
    FoldHeaderValue(given, std::strlen(given), sizeof given);
    return FormatHeader(out, cap, "%s", given);
  }
  char charset[kCharsetValueSize];
  ReadCharset(options, charset, sizeof charset);
  if (OptionIsYes(options, "QuotedPrintable="))
    return FormatHeader(out, cap,
                        "Content-Type: text/plain; charset=\"%s\"\r\nContent-Transfer-Encoding: quoted-printable",
                        charset);
  if (!IsUsAscii(charset)) return FormatHeader(out, cap, "Content-Type: text/plain; charset=\"%s\"", charset);
  return FormatHeader(out, cap, "Content-Type: text/plain; charset=\"%s\"", kUsAscii.data());
}

size_t GetAltMimeFieldName(const char* options, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return 0;
  out[0] = '\0';
  char value[kSessionTextSize];
  if (!GetOptionValue(options, "AltMimeField=", value, sizeof value)) return 0;
  size_t length = 0;
  const size_t limit = cap - 1 < kAltMimeFieldMax ? cap - 1 : kAltMimeFieldMax;
  const size_t total = std::strlen(value);
  while (length < total) {
    const size_t n = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(value) + length, total - length);
    if (n == 0 || length + n > limit) break;
    length += n;
  }
  std::memcpy(out, value, length);
  out[length] = '\0';
  return length;
}

RTStatus ReadAttachedFileOption(plat::NoteHandle note, const char* options, char* name, size_t cap) {
  if (name == nullptr || cap == 0) return kRTBadArgument;
  name[0] = '\0';
  char value[kSessionTextSize];
  if (GetOptionValue(options, "UseAttachedFile=", value, sizeof value)) {
    std::snprintf(name, cap, "%s", value);
    return kRTOk;
  }
  if (!GetOptionValue(options, "AttachedFile=", value, sizeof value) || value[0] == '\0') return kRTOk;
  const char* base = value;
  for (const char* p = value; *p != '\0'; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  if (*base == '\0') return kRTBadArgument;
  const int n = std::snprintf(name, cap, "%s", base);
  if (n < 0 || static_cast<size_t>(n) >= cap) {
    name[0] = '\0';
    return kRTNoMemory;
  }
  return plat::AttachFromFile(note, value, base);
}

RTStatus WriteAltTextPart(MimeBodyParts_Info* parts) {
  if (parts == nullptr || parts->Form != kMimeFormNote || parts->Session == nullptr) return kRTOk;
  char altName[kAltMimeFieldMax + 1];
  const bool altGiven = GetAltMimeFieldName(parts->Options, altName, sizeof altName) > 0;
  char builtHeader[kMimeHeaderTextSize];
  std::string_view given = OrEmpty(parts->PlainHeader);
  if (given.empty() && altGiven && BuildDefaultPlainHeader(parts->Options, builtHeader, sizeof builtHeader) == kRTOk)
    given = builtHeader;
  if (given.empty() || !altGiven || !plat::ItemIsPresent(parts->Note, altName)) return kRTOk;
  // The part's header and its body agree on the transfer encoding, as the HTML part's do.
  std::string header;
  std::string renderOptions;
  bool quotedPrintable = true;
  if (const RTStatus st = SettlePartHeader(given, kCrLf, true, &header, &quotedPrintable); st != kRTOk) {
    RecordMimeFailure(parts, st);
    return kRTOk;
  }
  if (const RTStatus st = PartRenderOptions(quotedPrintable, parts->Options, parts->OptionsLength, &renderOptions);
      st != kRTOk) {
    RecordMimeFailure(parts, st);
    return kRTOk;
  }

  TavloRTItem* second = new (std::nothrow) TavloRTItem(parts->Session);
  if (second == nullptr) return kRTNoMemory;
  if (second->State == nullptr) {
    delete second;
    return kRTNoMemory;
  }
  second->ConnectBackendInternal(parts->Item, altName);

  char line[kBoundaryLineSize];
  const std::string_view boundary = FormatDelimiter(line, sizeof line, "alternative", parts->BoundaryKey, kCrLf);
  const PlacedHead head = PlaceHead(parts, boundary, header);
  if (!head.Fits) {
    delete second;
    RecordMimeFailure(parts, kRTNoMemory);
    return kRTOk;
  }
  uint32_t flags = kMimePartHasBoundary | kMimePartHasHeaders;
  char spillName[kMimeSpillNameSize] = {};
  uint32_t textLength = 0;
  if (second->IsConnected != 0 && second->DefaultChunk != nullptr) {
    char* text = reinterpret_cast<char*>(parts->PartBuffer + head.BodyOffset + kCrLf.size());
    textLength = Render(parts, second->DefaultChunk, kPlainWriterFormat, renderOptions.c_str(),
                        static_cast<uint16_t>(renderOptions.size()), text, head.TextRoom, kRenderPlainAlternative,
                        spillName, nullptr);
  }
  delete second;
  size_t bodyLength = 0;
  if (!PlaceBody(parts, head, textLength, spillName, &flags, &bodyLength)) RecordMimeFailure(parts, kRTNoMemory);
  if (parts->LastStatus != kRTOk) return kRTOk;
  if (!quotedPrintable) CheckPlacedBody(parts, head, flags, bodyLength);
  if (const RTStatus st = AppendPlacedPart(parts, head, flags, bodyLength)) RecordMimeFailure(parts, st);
  return kRTOk;
}

void WriteHtmlPart(MimeBodyParts_Info* parts) {
  if (parts == nullptr) return;
  if (parts->Form != kMimeFormBuffer && OptionIsYes(parts->Options, "SkipHTML=")) return;
  switch (parts->Form) {
    case kMimeFormNote:
      WriteNoteHtmlPart(parts);
      break;
    case kMimeFormFile:
      if (parts->Output.File == nullptr) {
        RecordMimeFailure(parts, kRTBadArgument);
        return;
      }
      WriteFileHtmlPart(parts);
      break;
    case kMimeFormBuffer:
      WriteBufferHtmlPart(parts);
      break;
    default:
      RecordMimeFailure(parts, kRTBadArgument);
      break;
  }
}

void MimeFlushPoint(MimeBodyParts_Info* parts) {
  if (parts == nullptr || parts->OutputCallback == nullptr) return;
  MimeTextOutput_Info& out = parts->Output;
  if (out.Buffer == nullptr || out.Used == 0) return;
  char* marker = parts->Session != nullptr ? parts->Session->PropertyText : nullptr;
  if (marker != nullptr) std::snprintf(marker, kSessionTextSize, "%s", kRestartMarker);
  TavloRTChunk* chunk = parts->Item != nullptr ? parts->Item->DefaultChunk : nullptr;
  // The callback takes 16-bit lengths: a longer buffer goes in pieces.
  for (uint32_t done = 0; done < out.Used;) {
    const uint32_t piece = out.Used - done < 0xFFFFu ? out.Used - done : 0xFFFFu;
    parts->OutputCallback(chunk, out.Buffer + done, static_cast<uint16_t>(piece));
    done += piece;
  }
  if (marker != nullptr) std::memset(marker, 0, sizeof kRestartMarker);
  std::memset(out.Buffer, 0, out.Used);
  out.Used = 0;
}

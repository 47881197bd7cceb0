// The link, anchor and popup builders: a hotspot bracket (BEGIN 0xFFAD), the link's records and its
// visible text. The composite forms close the hotspot again; the others leave it open for the caller.
#include "builders/links.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "builders/buildersigs.h"
#include "builders/buildutil.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "platform/views.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/hooks.h"
#include "store/noteids.h"
#include "store/propstr.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

// Letters for the replica, view and note parts of the link EmitDocLink last parsed: 'Y' when the
// part was read, else 'N'. There is no terminating zero, so this cannot be used as a C string.
char LinkPartFlags[3] = {'N', 'N', 'N'};

using buildutil::Append;
using buildutil::kNoteLinkSize;
using buildutil::Option;

namespace {

constexpr uint16_t kHotspotTypeLink = 11;
constexpr uint32_t kLinkHotspotFlags = 0x0008;
// The link flag 0x0008 with 0x1000 added.
constexpr uint32_t kURLHotspotFlags = 0x1008;
constexpr uint16_t kHotspotTypePopup = 1;
constexpr uint16_t kHotspotTypeMouseOver = 22;
constexpr uint32_t kPopupFlags = 0x0004;
// EmitPopup adds this to 0x0004, so "Highlight" ends as 0x10000C and "None" as 0x000C.
constexpr uint32_t kPopupHighlightFlags = 0x100008;
constexpr uint32_t kPopupNoStyleFlags = 0x0008;
constexpr size_t kMarkerSize = 12;
constexpr uint16_t kMarkerType = 32;
constexpr size_t kURLResourceFixedSize = 26;
constexpr char kDefaultComment[] = "Click here to view...";
constexpr char kDefaultPopupFont[] = "Highlight";
// The work block of EmitTextLink.
constexpr size_t kTextLinkBlockSize = 65406;

// Null becomes an empty view whose data pointer is also null, which is why the copying code tests
// empty() before memcpy.
std::string_view ViewOf(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

// The first `length` bytes of text (0: all of it), never past its terminating zero.
std::string_view Measured(const char* text, size_t length) {
  if (text == nullptr) return {};
  // The text must be zero-terminated even when a length is given. For "abc", a length of 0 or 10
  // gives "abc" and a length of 2 gives "ab".
  const size_t own = std::strlen(text);
  return {text, length == 0 ? own : std::min(own, length)};
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True for an empty text too, so IsReplicaText checks the sizes first.
bool AllHex(std::string_view text) { return std::all_of(text.begin(), text.end(), IsHexDigit); }

// A replica id as the link strings give it: 16 hexadecimal digits, or 8 digits, ':' and 8 digits (the
// form AppendLink passes on, since it takes only targets holding ':').
bool IsReplicaText(std::string_view target) {
  if (target.size() == 16) return AllHex(target);
  // The size test comes first, so reading index 8 and both substrings stays in range: 8 digits,
  // the colon at index 8, then 8 digits from index 9.
  return target.size() == 17 && target[8] == ':' && AllHex(target.substr(0, 8)) && AllHex(target.substr(9));
}

// A fixed 12-byte record without text. The link builders that use it place it straight after the
// opening BEGIN and before the resource record.
RTStatus AppendMarker(AlterContext_Info* context) {
  uint8_t marker[kMarkerSize] = {};
  plat::PutU16(marker, kSigV5HotspotBegin);
  plat::PutU16(marker + 2, kMarkerSize);
  plat::PutU16(marker + kHotspotTypeAt, kMarkerType);
  plat::PutU32(marker + kHotspotFlagsAt, kLinkHotspotFlags);
  return Append(context, marker, kSigV5HotspotBegin, sizeof marker);
}

// CDLINKEXPORT2: the note link, then each text with its terminating zero.
RTStatus AppendLinkExport(AlterContext_Info* context, const uint8_t noteLink[kNoteLinkSize],
                          std::initializer_list<std::string_view> texts) {
  // An empty text still costs its terminator: "abc" and "" add 4 + 1 = 5 bytes to the fixed part.
  size_t length = kLinkExportTextsAt;
  for (std::string_view t : texts) length += t.size() + 1;
  // Tested before the size is narrowed to the 16-bit length field and before a block is requested.
  if (length > kMaxAppendRecord) return kRTNoMemory;
  buildutil::RecordBuffer buffer(context->session);
  RTStatus st = buffer.Allocate(length);
  if (st != kRTOk) return st;
  uint8_t* r = buffer.Data();
  plat::PutU16(r, kSigLinkExport2);
  plat::PutU16(r + 2, static_cast<uint16_t>(length));
  std::memcpy(r + kLinkExportNoteLinkAt, noteLink, kNoteLinkSize);
  uint8_t* at = r + kLinkExportTextsAt;
  for (std::string_view t : texts) {
    // The terminator is stepped over, not stored, so the code relies on the buffer starting out
    // zeroed. An empty text still moves one byte on, which keeps the later texts in their places.
    if (!t.empty()) std::memcpy(at, t.data(), t.size());
    at += t.size() + 1;
  }
  return Append(context, r, kSigLinkExport2, static_cast<uint32_t>(length));
}

// While an HTML import runs, its current text node is the link's text: true when the import wrote
// it. *linkFont receives the import's link font text.
bool ImportWroteText(AlterContext_Info* context, RTStatus* status, const char** linkFont) {
  *status = kRTOk;
  *linkFont = nullptr;
  // Without an import the status is success and the font stays null, so callers go on to write the
  // text themselves.
  if (context->writer.ImportContext == nullptr) return false;
  int written = 0;
  *status = CallImportLinkText(context, &written, linkFont);
  return written != 0;
}

// The format must hold a single "%.*s". Text is cut at 400 bytes so that the words around it still
// fit the 512-byte message, and the explicit length allows views that are not zero-terminated.
void HostMessage(const char* format, std::string_view text) {
  char message[512];
  std::snprintf(message, sizeof message, format, static_cast<int>(std::min<size_t>(text.size(), 400)), text.data());
  ShowHostMessage(message);
}

// The note link to a document of the session's cached database, from its note id.
RTStatus CachedNoteLink(AlterContext_Info* context, uint32_t noteId, uint8_t noteLink[kNoteLinkSize]) {
  // The note is opened just to read its originator id; the replica id and the view part come from
  // the session state.
  RTSessionState* state = context->session->State;
  plat::NoteHandle note = 0;
  plat::Status st = plat::NoteOpen(state->CachedDatabase, noteId, 0, &note);
  plat::OriginatorId oid{};
  // Closing happens in the same branch as the open, so the handle is released even when reading
  // the originator id fails.
  if (st == plat::kOK) {
    st = plat::NoteGetOriginatorId(note, &oid);
    plat::NoteClose(note);
  }
  if (st != plat::kOK) return static_cast<RTStatus>(st & plat::kStatusMask);
  // Forty bytes in three parts: the replica id at 0 to 7, the view at 8 to 23, the note's UNID at
  // 24 to 39. EmitDocLink builds the same layout.
  std::memcpy(noteLink, state->CachedDatabaseReplica, 8);
  std::memcpy(noteLink + 8, state->LinkViewOID, 16);
  PutUnid(noteLink + 24, plat::UnidOf(oid));
  return kRTOk;
}

// The texts of an HTML attribute record, in its field order.
struct AnchorAttributes {
  Option Id, Class, Style, Title, Other, Name;
};

// Writes six length words followed by the texts run together without terminators. A reader can
// separate them by the lengths alone, so words and texts must keep the same order.
RTStatus AppendAnchorAttributes(AlterContext_Info* context, const char* properties, std::string_view text,
                                std::string_view label) {
  AnchorAttributes a;
  RTStatus st = a.Id.Read(properties, "ID=");
  if (st == kRTOk) st = a.Class.Read(properties, "Class=");
  if (st == kRTOk) st = a.Style.Read(properties, "Style=");
  if (st == kRTOk) st = a.Title.Read(properties, "Title=");
  if (st == kRTOk) st = a.Other.Read(properties, "Other=");
  if (st == kRTOk) st = a.Name.Read(properties, "Name=");
  if (st != kRTOk) return st;
  // The class is kept as two pieces to avoid building a joined copy. For "WikiLink$3" with "Home"
  // in text2 the record holds "WikiLinkHome", 12 bytes.
  std::string_view classParts[2] = {a.Class.View(), {}};
  if (plat::TextEqualNoCase(a.Class.Text(), "WikiLink$3")) {
    classParts[0] = "WikiLink";
    classParts[1] = ViewOf(context->text2);
  }
  std::string_view title = a.Title.View();
  // The placeholders count when they are the whole title: "$1" becomes the visible text and "$2"
  // the label, whereas "See $1" is written as it stands.
  if (title == "$1") title = text;
  else if (title == "$2") title = label;
  const size_t classLength = classParts[0].size() + classParts[1].size();
  const std::string_view parts[6] = {a.Id.View(), {}, a.Style.View(), title, a.Other.View(), a.Name.View()};
  size_t length = kHTMLAttributesTextAt + classLength;
  for (std::string_view p : parts) length += p.size();
  if (length > kMaxAppendRecord) return kRTNoMemory;
  buildutil::RecordBuffer buffer(context->session);
  if ((st = buffer.Allocate(length)) != kRTOk) return st;
  uint8_t* r = buffer.Data();
  plat::PutU16(r, kSigHTMLAttributes);
  plat::PutU16(r + 2, static_cast<uint16_t>(length));
  uint8_t* at = r + kHTMLAttributesTextAt;
  for (size_t i = 0; i < 6; ++i) {
    // The class fills one length word from two pieces. With an id of 2 bytes and a class of 12,
    // the style text starts 14 bytes into the text area.
    if (i == 1) {
      plat::PutU16(r + kHTMLAttributesLengthAt + 2 * i, static_cast<uint16_t>(classLength));
      for (std::string_view c : classParts) {
        if (!c.empty()) std::memcpy(at, c.data(), c.size());
        at += c.size();
      }
      continue;
    }
    plat::PutU16(r + kHTMLAttributesLengthAt + 2 * i, static_cast<uint16_t>(parts[i].size()));
    if (!parts[i].empty()) std::memcpy(at, parts[i].data(), parts[i].size());
    at += parts[i].size();
  }
  return Append(context, r, kSigHTMLAttributes, static_cast<uint32_t>(length));
}

}  // namespace

// The URL is stored twice, in the resource record and in the hotspot's begin record, so both have
// to stay within the append limit.
bool URLLinkFits(size_t urlLength) {
  return kURLResourceFixedSize + urlLength <= kMaxAppendRecord &&
         buildsig::kHotspotBeginFixedSize + urlLength + 3 <= kMaxAppendRecord;
}

RTStatus EmitURLLink(const char* text, uint16_t textLength, const char* url, uint16_t urlLength,
                     AlterContext_Info* context, int hotspotSwitch) {
  if (!buildutil::ContextReady(context) || url == nullptr) return kRTBadArgument;
  const std::string_view link = Measured(url, urlLength);
  const std::string_view visible = Measured(text, textLength);
  // Checked before the BEGIN, so a URL that is too long leaves nothing written.
  if (!URLLinkFits(link.size())) return kRTNoMemory;
  OutputStream_Info* w = &context->writer;
  RTStatus st = AppendBeginRecord(kSigV4HotspotBegin, 0, w);
  if (st == kRTOk) st = AppendMarker(context);
  if (st != kRTOk) return st;
  buildutil::ResourceRecord resource;
  resource.Signature = kSigResource;
  resource.Type = 1;
  resource.WithReplica = false;
  resource.Name = link;
  // A bad-argument refusal is reported as kRTNoMemory, the same status the length check above
  // gives.
  if ((st = buildutil::AppendResource(context, resource)) != kRTOk) return st == kRTBadArgument ? kRTNoMemory : st;
  if ((st = buildutil::AppendTextHotspotBegin(context, kSigV4HotspotBegin, kHotspotTypeLink, kURLHotspotFlags, link,
                                              2)) != kRTOk)
    return st;
  // With hotspotSwitch at 0 the visible text has three possible sources in this order: the
  // context's text writer, a running import, the text argument. A non-zero switch writes none of
  // them and leaves the text to the caller.
  if (hotspotSwitch == 0 && context->linkTextWriter != nullptr) {
    if ((st = context->linkTextWriter(context, context->linkTextArgument)) != kRTOk) return st;
  } else if (hotspotSwitch == 0) {
    const char* importFont = nullptr;
    if (!ImportWroteText(context, &st, &importFont)) {
      if (st != kRTOk) return st;
      const TavloRTItem* item = w->Item;
      const char* font = FontTextOr(importFont, item->URLFontOrDefault());
      // The font supplied by the import is offered first, with the item's URL font as the
      // fallback.
      uint8_t run[8];
      buildutil::StyledTextTemplate(context, font, run);
      if ((st = buildutil::AppendColoredText(context, visible.data(), visible.size(), run)) != kRTOk) return st;
    }
  }
  // The attribute record depends on the word "HTML" appearing anywhere in the session options, in
  // either case. It follows the visible text and is written whatever hotspotSwitch says.
  const char* options = context->session->State->OptionsText;
  if (options != nullptr && FindNoCase(options, "HTML") != nullptr)
    st = buildutil::AppendHTMLAttributes(context, kSigHTMLAttributes, "", options, false);
  return st;
}

// Input comes from the chunk's text slots: 1 target, 2 view, 3 note, 4 comment, 5 server, 6
// anchor. Kind 4 becomes a URL link and kind 3 a hotspot with visible text; other kinds write just
// the link export unless hotspotSwitch asks for a hotspot.
RTStatus EmitDocLink(const char* text, uint16_t textLength, AlterContext_Info* context, int /*unused*/,
                     int hotspotSwitch) {
  if (!buildutil::ContextReady(context) || context->chunk == nullptr) return kRTBadArgument;
  TavloRTChunk* chunk = context->chunk;
  RTSessionState* state = context->session->State;
  const std::string_view target = ViewOf(chunk->GetEventRetString(1));
  if (target.empty()) return kRTBadArgument;
  // A non-zero length counts as text even if the first character is zero; with length 0 the first
  // character decides.
  const bool textGiven = text != nullptr && (textLength != 0 ? true : text[0] != '\0');
  uint16_t word = chunk->CallKind;
  const bool replica = IsReplicaText(target);
  // A target of 8 digits, a colon and 8 digits with kind 4 is turned back into kind 3 when text
  // was given, else into kind 1.
  if (replica) {
    // A replica id is never a URL, whatever the method that filled the slots made of its ':'.
    if (word == 4) word = textGiven ? 3 : 1;
  } else if (textGiven && target.find_first_of(":/.") != std::string_view::npos) {
    // A colon, slash or dot makes a target that is no replica id a URL, provided there is text to
    // show: "docs/readme" becomes kind 4, while "docs" keeps the kind it came with.
    word = 4;
  }
  // Clearing the letters and the replica id first keeps parts of an earlier link from showing
  // through when this call returns early.
  std::memset(LinkPartFlags, 'N', sizeof LinkPartFlags);
  std::memset(state->LinkReplicaID, 0, sizeof state->LinkReplicaID);
  if (word != 4) {
    // Whatever is neither a replica id nor a URL stops here, before a record is written.
    if (!replica) return kRTErrorNumberSet;
    PutReplica(state->LinkReplicaID, ReadReplicaId(chunk->GetEventRetString(1)));
    LinkPartFlags[0] = 'Y';
  }
  // The final kind is written back because EmitDocLinkHotspot reads it afterwards to decide
  // whether a hotspot has to be closed.
  chunk->CallKind = word;
  // The length of 0 makes EmitURLLink measure the target itself.
  if (word == 4) return EmitURLLink(text, textLength, chunk->GetEventRetString(1), 0, context, hotspotSwitch);

  const char* viewText = chunk->GetEventRetString(2);
  const char* noteText = chunk->GetEventRetString(3);
  std::memset(state->LinkViewUNID, 0, sizeof state->LinkViewUNID);
  std::memset(state->LinkNoteUNID, 0, sizeof state->LinkNoteUNID);
  bool documentStage = false;
  // The note slot is looked at just when the view slot is not empty. A view text that is not 32
  // characters long leaves the view part zero and its letter 'N', yet a 32-character note is still
  // read.
  if (viewText != nullptr && viewText[0] != '\0') {
    if (std::strlen(viewText) == 32) {
      PutUnid(state->LinkViewUNID, ReadUnid(viewText));
      LinkPartFlags[1] = 'Y';
    }
    if (noteText != nullptr && std::strlen(noteText) == 32) {
      PutUnid(state->LinkNoteUNID, ReadUnid(noteText));
      documentStage = true;
      LinkPartFlags[2] = 'Y';
    }
  }

  // The texts, with the lengths the call gave (0: the text's own length, written back).
  const char* commentText = chunk->GetEventRetString(4);
  // An empty comment gets the default text, and a server starting with "*NONE*" counts as no
  // server. An anchor is kept only if a note was read, since it marks a place inside a document.
  if (commentText == nullptr || commentText[0] == '\0') commentText = kDefaultComment;
  const char* serverText = chunk->GetEventRetString(5);
  if (serverText == nullptr || plat::TextStartsWithNoCase(serverText, "*NONE*")) serverText = "";
  const char* anchorText = chunk->GetEventRetString(6);
  if (anchorText == nullptr || !documentStage) anchorText = "";
  auto measure = [](const char* t, uint16_t* given) {
    // For the default comment and number2 at 0 the view has 21 characters and number2 becomes 21.
    // With number2 at 10 the comment is cut to "Click here" and the number stays.
    std::string_view v = Measured(t, *given);
    if (*given == 0) *given = static_cast<uint16_t>(std::min<size_t>(v.size(), UINT16_MAX));
    return v;
  };
  const std::string_view comment = measure(commentText, &context->number2);
  const std::string_view server = measure(serverText, &context->number3);
  const std::string_view anchor = measure(anchorText, &context->number4);

  uint8_t noteLink[kNoteLinkSize];
  std::memcpy(noteLink, state->LinkReplicaID, 8);
  std::memcpy(noteLink + 8, state->LinkViewUNID, 16);
  std::memcpy(noteLink + 24, state->LinkNoteUNID, 16);

  OutputStream_Info* w = &context->writer;
  RTStatus st = kRTOk;
  // Kind 1 with a zero switch skips this block, so its output is just the export record inside its
  // own bracket.
  if (word == 3 || hotspotSwitch != 0) {
    if ((st = AppendBeginRecord(kSigV4HotspotBegin, 0, w)) != kRTOk) return st;
    if ((st = AppendMarker(context)) != kRTOk) return st;
    if ((st = buildutil::AppendNoteLinkResource(context, kSigResource, server, comment, noteLink, anchor)) != kRTOk)
      return st;
    if ((st = buildutil::AppendTextHotspotBegin(context, kSigV4HotspotBegin, kHotspotTypeLink, kLinkHotspotFlags,
                                                comment)) != kRTOk)
      return st;
  }
  if ((st = AppendBeginRecord(kSigLinkExport2, 0, w)) != kRTOk) return st;
  // The anchor is added as a third text when there is one; without it the record ends after the
  // server's terminator.
  st = anchor.empty() ? AppendLinkExport(context, noteLink, {comment, server})
                      : AppendLinkExport(context, noteLink, {comment, server, anchor});
  if (st != kRTOk) return st;
  if ((st = AppendEndRecord(kSigLinkExport2, 0, w)) != kRTOk) return st;

  // The remaining combinations leave the visible text to the caller.
  if (word == 3 && hotspotSwitch == 0) {
    const char* importFont = nullptr;
    RTStatus imported = kRTOk;
    // The import's own text writer's status is not this link's.
    if (!ImportWroteText(context, &imported, &importFont)) {
      const TavloRTItem* item = w->Item;
      const char* font = item->HyperlinkFontOrDefault();
      uint8_t run[8];
      buildutil::StyledTextTemplate(context, font, run);
      const std::string_view visible = Measured(text, textLength);
      // The limit leaves 8 bytes for the text record's head and is tested before the size is
      // narrowed to int.
      if (visible.size() > kMaxAppendRecord - 8) return kRTNoMemory;
      if ((st = AppendTextRecord(visible.data(), static_cast<int>(visible.size()), run, w)) != kRTOk) return st;
    }
  }
  // A hotspot opened above is still open at this point; EmitDocLinkHotspot is the form that closes
  // it.
  return kRTOk;
}

// Properties decide the shape. With them the link gets a bracket, marker, resource and attribute
// record; without them it is a begin record, the export, the text and a bare end record.
RTStatus EmitAnchorLink(const char* text, const char* label, uint32_t noteId, const char* properties,
                        AlterContext_Info* context) {
  if (!buildutil::ContextReady(context) || text == nullptr) return kRTBadArgument;
  const std::string_view visible(text);
  const std::string_view name = label != nullptr && label[0] != '\0' ? std::string_view(label) : visible;
  uint8_t noteLink[kNoteLinkSize];
  // Resolving the note comes first, so one that cannot be opened leaves the stream unchanged.
  RTStatus st = CachedNoteLink(context, noteId, noteLink);
  if (st != kRTOk) return st;
  if (SuppressMessagesFlag == 0) HostMessage("Adding hypertext link to %.*s...", visible);
  const bool withProperties = properties != nullptr && properties[0] != '\0';
  Option anchor;
  if ((st = anchor.Read(properties, "Anchor=")) != kRTOk) return st;
  OutputStream_Info* w = &context->writer;
  if (withProperties) {
    if ((st = AppendBeginRecord(kSigV4HotspotBegin, 0, w)) != kRTOk) return st;
    if ((st = AppendMarker(context)) != kRTOk) return st;
    if ((st = buildutil::AppendNoteLinkResource(context, kSigResource, {}, name, noteLink, anchor.View())) != kRTOk)
      return st;
  }
  if ((st = buildutil::AppendTextHotspotBegin(context, kSigV4HotspotBegin, kHotspotTypeLink, kLinkHotspotFlags,
                                              visible)) != kRTOk)
    return st;
  // The export carries the label, or the visible text when there is no label. An anchor, if given,
  // follows as a second text.
  st = anchor.Given() ? AppendLinkExport(context, noteLink, {name, anchor.View()})
                      : AppendLinkExport(context, noteLink, {name});
  if (st != kRTOk) return st;
  if (context->linkTextWriter != nullptr) {
    if ((st = context->linkTextWriter(context, context->linkTextArgument)) != kRTOk) return st;
  } else {
    uint8_t run[8];
    buildutil::StyledTextTemplate(context, nullptr, run);
    if ((st = buildutil::AppendColoredText(context, visible.data(), visible.size(), run)) != kRTOk) return st;
  }
  // Attributes go after the visible text and before the end record, so they lie inside the
  // hotspot. The raw label is passed, so "$2" without a label gives an empty title.
  if (withProperties && (st = AppendAnchorAttributes(context, properties, visible, ViewOf(label))) != kRTOk) return st;
  const uint8_t end[2] = {static_cast<uint8_t>(kSigV4HotspotEnd), 2};
  if ((st = Append(context, end, kSigV4HotspotEnd, sizeof end)) != kRTOk) return st;
  // The outer bracket was opened only with properties, so it is closed under the same condition.
  if (withProperties) return AppendEndRecord(kSigV4HotspotEnd, 0, w);
  return kRTOk;
}

// Writes one complete hotspot per matching note, all showing the key as their text. The label, or
// the key if there is none, goes into the export.
RTStatus EmitTextLink(const char* selection, const char* key, const char* label, AlterContext_Info* context) {
  if (!buildutil::ContextReady(context) || selection == nullptr || key == nullptr) return kRTBadArgument;
  LSXLsiSession* session = context->session;
  RTSessionState* state = session->State;
  const std::string_view keyText(key);
  const std::string_view name = label != nullptr && label[0] != '\0' ? std::string_view(label) : keyText;
  uint32_t table = 0;
  RTStatus st = CallCollectMatchingNotes(session, state->CachedDatabase, selection, key, &table, 0);
  if (st != kRTOk) return st;
  // Frees the table on every way out once the search has succeeded, including the early returns
  // below.
  struct TableGuard {
    uint32_t Handle;
    ~TableGuard() {
      if (Handle != plat::kNullHandle) plat::IdTableFree(Handle);
    }
  } guard{table};
  buildutil::RecordBuffer work(session);
  if (work.Allocate(kTextLinkBlockSize) != kRTOk) return kRTNoMemory;
  const auto* ids = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, table));
  if (ids == nullptr) return kRTBadArgument;
  const uint32_t size = plat::MemSize(plat::MemFamily::Block, table);
  // The block starts with a 4-byte count followed by 4-byte ids. The stored count is capped by the
  // block's real size: 20 bytes have room for (20 - 4) / 4 = 4 ids even if the count says 9. Below
  // 4 bytes the result is 0, which avoids an unsigned underflow.
  const uint32_t count = size >= 4 ? std::min<uint32_t>(plat::GetU32(ids), (size - 4) / 4) : 0;
  for (uint32_t i = 0; i < count && st == kRTOk; ++i) {
    uint8_t noteLink[kNoteLinkSize];
    // A note whose link cannot be built is passed over without changing st, so the others still
    // get their links. A refused append does set st and ends the loop.
    if (CachedNoteLink(context, plat::GetU32(ids + 4 + 4 * i), noteLink) != kRTOk) continue;
    if (SuppressMessagesFlag == 0) HostMessage("Adding hypertext link to %.*s...", keyText);
    st = buildutil::AppendTextHotspotBegin(context, kSigV4HotspotBegin, kHotspotTypeLink, kLinkHotspotFlags, keyText);
    if (st == kRTOk) st = AppendLinkExport(context, noteLink, {name});
    if (st == kRTOk) {
      uint8_t run[8];
      buildutil::StyledTextTemplate(context, nullptr, run);
      st = buildutil::AppendColoredText(context, keyText.data(), keyText.size(), run);
    }
    if (st == kRTOk) {
      const uint8_t end[2] = {static_cast<uint8_t>(kSigV4HotspotEnd), 2};
      st = Append(context, end, kSigV4HotspotEnd, sizeof end);
    }
  }
  // Append failures reach this line because the loop records them instead of returning. The lock
  // has to be released before the guard frees the table.
  plat::MemUnlock(plat::MemFamily::Block, table);
  return st;
}

RTStatus EmitPopup(const char* visible, const char* popupText, const char* properties, AlterContext_Info* context,
                   int hotspotSwitch) {
  if (!buildutil::ContextReady(context)) return kRTBadArgument;
  const std::string_view shown = ViewOf(visible);
  const std::string_view popup = ViewOf(popupText);
  HostMessage("Adding popup text to %.*s...", shown);
  Option kind, style;
  RTStatus st = kind.Read(properties, "Hotspot=");
  if (st == kRTOk) st = style.Read(properties, "Style=");
  if (st != kRTOk) return st;
  // A missing or unknown "Hotspot=" value gives the ordinary popup type.
  const uint16_t type = plat::TextEqualNoCase(kind.Text(), "Mouseover") ? kHotspotTypeMouseOver : kHotspotTypePopup;
  uint32_t flags = kPopupFlags;
  if (plat::TextEqualNoCase(style.Text(), "Highlight")) flags |= kPopupHighlightFlags;
  else if (plat::TextEqualNoCase(style.Text(), "None")) flags |= kPopupNoStyleFlags;
  OutputStream_Info* w = &context->writer;
  if ((st = AppendBeginRecord(kSigV4HotspotBegin, 0, w)) != kRTOk) return st;
  if ((st = buildutil::AppendTextHotspotBegin(context, kSigHotspotBegin, type, flags, popup)) != kRTOk) return st;
  // The popup text is already in the begin record at this point; the caller supplies the visible
  // text and the end.
  if (hotspotSwitch != 0) return kRTOk;
  const TavloRTItem* item = w->Item;
  // An item without its own popup font, null or empty, uses the default one.
  const char* font = item->PopUpFont != nullptr && item->PopUpFont[0] != '\0' ? item->PopUpFont : kDefaultPopupFont;
  uint8_t run[8];
  buildutil::StyledTextTemplate(context, font, run);
  return buildutil::AppendColoredText(context, shown.data(), shown.size(), run);
}

RTStatus EmitHotspotEnd(AlterContext_Info* context, uint16_t signature, int /*unused*/) {
  if (context == nullptr) return kRTBadArgument;
  const uint8_t end[2] = {static_cast<uint8_t>(kSigV4HotspotEnd), 2};
  // The end record precedes the closing END, mirroring the builders, which open with the BEGIN and
  // then write the hotspot's begin record.
  const RTStatus st = Append(context, end, signature, sizeof end);
  if (st != kRTOk) return st;
  return AppendEndRecord(signature, 0, &context->writer);
}

RTStatus EmitDocLinkHotspot(const char* text, uint16_t textLength, AlterContext_Info* context, int unused) {
  const RTStatus st = EmitDocLink(text, textLength, context, unused, 0);
  // Kind 1 opened no hotspot, so closing one would leave an unmatched end. Reading the chunk is
  // valid here because EmitDocLink succeeds only with a non-null one.
  if (st != kRTOk || context->chunk->CallKind == 1) return st;
  return EmitHotspotEnd(context, kSigV4HotspotEnd, 0);
}

RTStatus EmitURLLinkHotspot(const char* text, uint16_t textLength, const char* url, uint16_t urlLength,
                            AlterContext_Info* context) {
  // A switch of 0 has the visible text written before the end is appended. On failure the end is
  // omitted and the first status is returned.
  const RTStatus st = EmitURLLink(text, textLength, url, urlLength, context, 0);
  if (st != kRTOk) return st;
  return EmitHotspotEnd(context, kSigV4HotspotEnd, 0);
}

RTStatus EmitPopupHotspot(const char* visible, const char* popupText, const char* properties,
                          AlterContext_Info* context) {
  // The same order holds for popups: begin record and visible text from EmitPopup, then the end
  // record and the closing bracket.
  const RTStatus st = EmitPopup(visible, popupText, properties, context, 0);
  if (st != kRTOk) return st;
  return EmitHotspotEnd(context, kSigV4HotspotEnd, 0);
}

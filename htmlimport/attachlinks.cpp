// Links to attachments: an `a` whose href names a "$File" of the current note becomes a file hotspot
// over the element's content; one that names a file of a note kept under a key in the image view
// (where web editors store uploads) gets that file copied into the current note, a file hotspot and
// an icon: the built-in one, a captioned file-type icon, or the note's own "icon.gif".
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/designcollection.h"
#include "htmlimport/internal.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "htmlparser/passes.h"
#include "images/images.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "platform/views.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/attach.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/rtitem.h"
#include "store/signatures.h"

// 13 x 11 pixels, four colours: a paper clip.
const uint8_t kAttachmentIconGif[139] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x0D, 0x00, 0x0B, 0x00, 0x81, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80,
    0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x00, 0x21, 0xFE, 0x0F, 0x61, 0x74, 0x74, 0x61, 0x63, 0x68, 0x65, 0x64, 0x20, 0x66,
    0x69, 0x6C, 0x65, 0x20, 0x31, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x0B, 0x00, 0x00, 0x02, 0x51, 0x04,
    0x08, 0x30, 0x61, 0xC2, 0x80, 0x00, 0x01, 0x02, 0x0C, 0x08, 0x10, 0x60, 0x40, 0x80, 0x00, 0x03, 0x22, 0x4C, 0x08,
    0x30, 0x20, 0x40, 0x84, 0x08, 0x01, 0x22, 0x44, 0x08, 0x10, 0x60, 0xC0, 0x80, 0x00, 0x03, 0x06, 0x04, 0x88, 0x10,
    0x21, 0x42, 0x84, 0x08, 0x01, 0x02, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x80, 0x00, 0x11, 0x22, 0x44, 0x08, 0x10, 0x21,
    0x40, 0x80, 0x01, 0x03, 0x22, 0x4C, 0x08, 0x10, 0x20, 0x42, 0x84, 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x21, 0x40,
    0x80, 0x00, 0x01, 0xA2, 0x00, 0x3B};

namespace {

constexpr std::string_view kFileMarker = "$File";
constexpr std::string_view kFileMarkerSlash = "$File/";
constexpr size_t kNameChars = 31;            // characters of the hotspot's first text and of the key
constexpr uint16_t kHotspotTypeFile = 4;
constexpr uint32_t kHotspotFlagsFile = 0x0008;
constexpr uint16_t kDeleteNoStub = 0x0200;
constexpr uint16_t kImageGif = 1;
// The captioned icon's work buffer.
constexpr uint32_t kCaptionedIconRoom = 65342;
constexpr size_t kOptionValueMax = 512;
using plat::FindNoCaseIn;
using plat::HoldsNoCase;

// The first `chars` characters of an LMBCS text.
std::string FirstChars(const std::string& text, size_t chars) {
  return text.substr(0, plat::LmbcsPrefixLength(text.data(), text.size(), chars));
}

void Trace(const char* line, RTStatus status = kRTOk) {
  if (EngineTraceLevel > 2) ServerLog("%s", status, line);
}

// What the chain of first children below the element holds: its first non-empty text (LMBCS, cut to
// 31 characters) and whether an img stands on it (captioned: its source is the captioned file icon).
struct FirstChildChain {
  std::string Text;
  bool HasText = false;
  bool Image = false;
  bool Captioned = false;
};

FirstChildChain ReadFirstChildChain(const HTMLImport_Info* import, HTMLNode_Info* element) {
  FirstChildChain chain;
  for (HTMLNode_Info* n = element->firstChild; n != nullptr; n = n->firstChild) {
    if (n->nodeType == kHTMLText) {
      if (n->textStart < n->textEnd && import->Lexer != nullptr) {
        chain.Text = FirstChars(ImportTextToLmbcs(import, NodeText(import->Lexer, n)), kNameChars);
        chain.HasText = true;
      }
      break;
    }
    if (n->elementName != nullptr && CompareTextNoCase(n->elementName, "img") == 0) {
      chain.Image = true;
      const HTMLAttr_Info* src = FindAttribute(n, "src");
      chain.Captioned = src != nullptr && src->value != nullptr && HoldsNoCase(src->value, "vwicn005.gif");
    }
  }
  return chain;
}

// The begin bracket and the file hotspot's begin record: the first text, then the file name.
RTStatus WriteFileHotspot(AlterContext_Info* walk, const std::string& first, const std::string& file) {
  const size_t data = first.size() + 1 + file.size() + 1;
  const size_t length = kHotspotDataAt + data;
  if (length > kMaxAppendRecord) return kRTNoMemory;
  std::vector<uint8_t> record((length + 1) & ~size_t{1}, 0);
  plat::PutU16(record.data(), kSigHotspotBegin);
  plat::PutU16(record.data() + 2, static_cast<uint16_t>(length));
  plat::PutU16(record.data() + kHotspotTypeAt, kHotspotTypeFile);
  plat::PutU32(record.data() + kHotspotFlagsAt, kHotspotFlagsFile);
  plat::PutU16(record.data() + kHotspotDataLengthAt, static_cast<uint16_t>(data));
  std::memcpy(record.data() + kHotspotDataAt, first.data(), first.size());
  std::memcpy(record.data() + kHotspotDataAt + first.size() + 1, file.data(), file.size());
  RTStatus st = AppendBeginRecord(kSigV4HotspotBegin, 0, &walk->writer);
  if (st == kRTOk)
    st = AppendCDRecord(record.data(), kSigHotspotBegin, static_cast<uint32_t>(record.size()), &walk->writer);
  return st;
}

// The built-in icon: graphic, image header and one segment with the GIF's bytes, in its own size.
RTStatus WriteBuiltInIcon(AlterContext_Info* walk) {
  return EmbedImageData(kAttachmentIconGif, sizeof kAttachmentIconGif, kImageGif, walk, 0, 0, nullptr);
}

// The attachment already in the current note: a hotspot over the element's content.
RTStatus CurrentNoteAttachment(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node,
                               const std::string& file) {
  const FirstChildChain chain = ReadFirstChildChain(import, node);
  const std::string first = chain.HasText ? chain.Text : FirstChars(file, kNameChars);
  const RTStatus st = WriteFileHotspot(walk, first, file);
  if (st == kRTOk) import->HotspotOpen = 1;
  return st;
}

// A note opened for one attachment link, closed on every way out.
struct OpenNote {
  plat::NoteHandle Handle = 0;
  plat::NoteId Id = 0;
  ~OpenNote() { Close(); }
  void Close() {
    if (Handle != 0) plat::NoteClose(Handle);
    Handle = 0;
  }
};

// The captioned file-type icon: the base icon from "FileIcon=" or by the caption's extension, the
// caption drawn under it.
RTStatus WriteCaptionedIcon(AlterContext_Info* walk, HTMLImport_Info* import, plat::DbHandle db,
                            const std::string& caption) {
  char resource[kOptionValueMax] = {};
  const size_t dot = caption.rfind('.');
  const std::string extension = dot != std::string::npos && dot + 1 < caption.size() ? caption.substr(dot + 1) : "";
  if (import->OptionsText == nullptr || GetOptionValue(import->OptionsText, "FileIcon=", resource) == 0 ||
      resource[0] == '\0') {
    resource[0] = '\0';
    if (!extension.empty()) {
      const std::string name = "custom/fileicon/" + extension + ".gif";
      if (name.size() < sizeof resource) std::memcpy(resource, name.c_str(), name.size() + 1);
    }
  }
  char* base = resource[0] != '\0' && db != 0 ? GetImageResourceBase64(import->Session, db, resource, nullptr, "CUSTOM,", 0, 0)
                                              : nullptr;
  std::vector<uint8_t> gif(kCaptionedIconRoom);
  unsigned int length = kCaptionedIconRoom;
  const std::string dottedExtension = extension.empty() ? std::string() : "." + extension;
  const int drawn = AnnotateGifToBuffer(base, caption.c_str(), gif.data(), &length, 1, 12,
                                        dottedExtension.empty() ? nullptr : dottedExtension.c_str(), nullptr);
  if (base != nullptr) FreePoolMemory(import->Session, base);
  if (drawn != 0 || length == 0 || length > kCaptionedIconRoom) return kRTErrorNumberSet;
  return EmbedImageData(gif.data(), length, kImageGif, walk, 0, 0, nullptr);
}

// The attachment of a note found in the image view under the key the href holds.
RTStatus ImageViewAttachment(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node,
                             std::string_view href, std::string_view view) {
  RTStatus reported = kRTOk;
  auto report = [&](RTStatus st) {
    if (st != kRTOk && reported == kRTOk) reported = st;
  };
  const plat::DbHandle db = ImportDatabase(walk);
  const plat::NoteHandle current = ImportNote(walk);

  // 1. The key between the view name (and the character after it) and the character before "$File".
  std::string key;
  const size_t viewAt = FindNoCaseIn(href, view);
  const size_t fileAt = FindNoCaseIn(href, kFileMarker);
  const bool ordered = viewAt != std::string_view::npos && fileAt != std::string_view::npos &&
                       viewAt + view.size() + 1 <= fileAt && fileAt >= 1;
  const size_t keyAt = ordered ? viewAt + view.size() + 1 : 0;
  if (ordered && keyAt <= fileAt - 1) {
    key = FirstChars(ImportTextToLmbcs(import, href.substr(keyAt, fileAt - 1 - keyAt)), kNameChars);
  } else {
    report(kRTErrorNumberSet);
  }

  // 2. The note of the key, and a copy of its attachment in the current note.
  OpenNote found;
  char copied[kAttachmentNameOut] = {};
  bool copyFailed = false;
  if (!key.empty() && db != 0) {
    uint32_t table = 0;
    const std::string viewName = ImportTextToLmbcs(import, view);
    const RTStatus st = CollectMatchingNotes(import->Session, db, viewName.c_str(), key.c_str(), &table, 0);
    CloseCachedCollection(import->Session);
    if (st == kRTOk) {
      Trace("File Resolved as note id");
      const std::vector<plat::NoteId> ids = plat::IdTableEntries(table);
      if (ids.empty()) {
        Trace("Resolved as note id but no note id");
      } else if (plat::NoteOpen(db, ids.front(), 0, &found.Handle) == plat::kOK) {
        found.Id = ids.front();
        char name[kAttachmentNameOut] = {};
        if (AttachmentExists(found.Handle, name, sizeof name, 1) != 0 && current != 0) {
          Trace("Resolved to generate inline");
          const RTStatus copy = CopyAttachmentsFromNote(db, found.Handle, current, name, copied);
          if (copy != kRTOk) {
            copied[0] = '\0';
            copyFailed = true;
            report(copy);
          }
        }
      } else {
        found.Handle = 0;
      }
    } else {
      Trace("Resolved as note id but error", st);
      report(st);
    }
    if (table != 0) plat::IdTableFree(table);
  }

  // 3. The file name after "$File/" and what the element's first children hold.
  const size_t slash = FindNoCaseIn(href, kFileMarkerSlash);
  const std::string file = slash != std::string_view::npos
                               ? FirstChars(ImportTextToLmbcs(import, href.substr(slash + kFileMarkerSlash.size())), kNameChars)
                               : std::string();
  const FirstChildChain chain = ReadFirstChildChain(import, node);
  if (chain.Image) import->CaptionedIcon = chain.Captioned ? 1 : 0;

  // 4. The hotspot.
  RTStatus st = WriteFileHotspot(walk, copied, file);
  if (st != kRTOk) {
    report(st);
    return reported;
  }
  import->HotspotOpen = 1;

  // 5. The icon.
  if (!chain.Image) {
    report(WriteBuiltInIcon(walk));
  } else if (import->CaptionedIcon != 0) {
    st = WriteCaptionedIcon(walk, import, db, chain.Text);
    if (st == kRTOk) {
      DiscardChildren(node);
    } else {
      import->CaptionedIcon = 0;
      report(st);
    }
  } else if (found.Handle != 0) {
    st = EmbedAttachedImage(db, found.Handle, "icon.gif", kImageGif, walk, 0, 0, chain.Text.c_str(), nullptr, nullptr,
                            nullptr, nullptr);
    found.Close();
    report(st);
    // The img stands for the icon just embedded: it is not converted a second time.
    if (st == kRTOk) import->SkipNextImage = 1;
    // The note goes only when what it held is safely in the current note.
    if (import->PreserveImageNotes == 0 && st == kRTOk && !copyFailed) {
      const plat::Status deleted = plat::NoteDelete(db, found.Id, kDeleteNoStub);
      if (deleted != plat::kOK) report(static_cast<RTStatus>(deleted & plat::kStatusMask));
    }
  }
  // 6. A note still open is closed by `found`.
  return reported;
}

}  // namespace

bool ImportAttachmentLink(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, std::string_view href,
                          std::string_view noteUnid, RTStatus* status) {
  *status = kRTOk;
  const plat::NoteHandle note = ImportNote(walk);
  const size_t fileAt = FindNoCaseIn(href, kFileMarkerSlash);
  if (note != 0 && fileAt != std::string_view::npos && href.find('?') == std::string_view::npos &&
      HoldsNoCase(href, noteUnid)) {
    const std::string file = ImportTextToLmbcs(import, href.substr(fileAt + kFileMarkerSlash.size()));
    std::vector<char> probe(file.begin(), file.end());
    probe.push_back('\0');
    if (!file.empty() && AttachmentExists(note, probe.data(), probe.size(), 0) != 0) {
      *status = CurrentNoteAttachment(walk, import, node, file);
      return true;
    }
  }
  const std::string_view view(import->ImageView, strnlen(import->ImageView, kImageViewSize));
  const std::string_view base(import->BasePathname, strnlen(import->BasePathname, kBasePathnameSize));
  if (!view.empty() && HoldsNoCase(href, kFileMarker) && HoldsNoCase(href, view) && !base.empty() &&
      HoldsNoCase(href, base)) {
    *status = ImageViewAttachment(walk, import, node, href, view);
    return true;
  }
  return false;
}

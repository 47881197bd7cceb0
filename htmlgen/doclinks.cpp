// The document-link writer: a Notes link (doclink, view link, database link) becomes the start of an
// HTML anchor to the URL its NOTELINK names, or the one the caller's QueryLinkData answers, with the
// link icon when it stands on its own. Also the URL and anchor-name writers every link writer shares.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "htmlgen/dispatch.h"
#include "htmlgen/escape.h"
#include "htmlgen/links.h"
#include "htmlgen/pabindex.h"
#include "htmlgen/tagstack.h"
#include "htmlgen/writers.h"
#include "htmlparser/xmltext.h"
#include "images/images.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/formula.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "store/dbaccess.h"
#include "store/partimages.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

constexpr char kBrokenLinksMessage[] = "ORVEL: Broken $Links reference";
constexpr char kBrokenIndexMessage[] = "ORVEL: Broken $Links reference - not in list";
// A resource record names a note link with type 2; flag 0x2 says the NOTELINK is in the record.
constexpr uint16_t kResourceNoteLink = 2;
constexpr uint32_t kResourceHoldsNoteLink = 0x2;
constexpr size_t kResourceFlagsAt = 4;
constexpr size_t kResourceHintsAt = 26;
// A "$KeepSent" value names the note it was sent as from this byte on (the note part of a UNID).
constexpr size_t kKeepSentNoteAt = 12;
// The event part of a view or note in a QueryLinkData call is a UNID at most.
constexpr size_t kLinkPartMax = 32;

bool XHTML(const XMLGen_Info* ctx) { return ctx->GenerationMode != kGenerationHTML; }

void Put(XMLGen_Info* ctx, std::string_view text) { AppendOutput(ctx, text.data(), text.size()); }

RTStatus Status(const XMLGen_Info* ctx) { return ctx->OutputOverflow ? kRTNoMemory : kRTOk; }

const char* OrDefault(const char* text, const char* fallback) {
  return text != nullptr && text[0] != '\0' ? text : fallback;
}

uint16_t Word(const uint8_t* p, size_t at) { return plat::GetU16(p + at); }

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.8X", value);
  return text;
}

// A UNID as text: file part second word, first word, note part second word, first word.
std::string UnidText(const uint8_t* unid) {
  return Hex8(plat::GetU32(unid + 4)) + Hex8(plat::GetU32(unid)) + Hex8(plat::GetU32(unid + 12)) +
         Hex8(plat::GetU32(unid + 8));
}
std::string ReplicaText(const uint8_t* replica) { return Hex8(plat::GetU32(replica + 4)) + Hex8(plat::GetU32(replica)); }

// The bytes of a character that could end an attribute or a tag if written as it stands.
bool UnsafeInAttribute(uint8_t b) { return b < 0x20 || b == 0x7F || b == '"' || b == '\'' || b == '<' || b == '>'; }

void PutPercent(std::string* out, uint8_t b) {
  char hex[4];
  std::snprintf(hex, sizeof hex, "%%%02X", b);
  *out += hex;
}

// The text of a URL written into a quoted attribute. A character beyond ASCII is written as its
// character reference, which a browser reads back as the character the author wrote: the URL's own
// bytes are LMBCS, which no page declares, and the page stays ASCII.
std::string URLAttributeText(std::string_view url) {
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(url.data());
  for (size_t at = 0; at < url.size();) {
    size_t n = plat::LmbcsCharLength(p + at, url.size() - at);
    if (n == 0) n = 1;
    if (n > 1 || p[at] >= 0x80) {
      char32_t c = plat::LmbcsDecodeChar(p + at, n, nullptr);
      at += n;
      if (c >= 0xD800 && c <= 0xDBFF && at < url.size()) {
        // A character beyond the Basic Multilingual Plane comes as two halves: one reference.
        size_t m = plat::LmbcsCharLength(p + at, url.size() - at);
        if (m == 0) m = 1;
        const char32_t low = plat::LmbcsDecodeChar(p + at, m, nullptr);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          at += m;
        }
      }
      char ref[16];
      std::snprintf(ref, sizeof ref, "&#%u;", static_cast<unsigned>(PageChar(c)));
      out += ref;
      continue;
    }
    const uint8_t b = p[at++];
    if (b == '\\')
      out += '/';
    else if (b == ' ')
      out += "%20";
    else if (b == '&')
      out += "&amp;";
    else if (UnsafeInAttribute(b))
      PutPercent(&out, b);
    else
      out += static_cast<char>(b);
  }
  return out;
}

// An anchor name (LMBCS) as the fragment of an address: the name in UTF-8, what lies beyond ASCII
// percent-encoded (a browser decodes the fragment as UTF-8 to find the anchor), the rest as in any
// address (URLAttributeText). The page stays ASCII, whatever the name holds.
std::string FragmentText(std::string_view name) {
  const std::string utf8 = plat::LmbcsToUtf8(name);
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x80)
      PutPercent(&out, b);
    else
      out += URLAttributeText(std::string_view(&c, 1));
  }
  return out;
}

// The NOTELINK names no document (its UNID is zero): a link made where the document had no id yet,
// such as the in-page links of a page imported before the message was stored.
bool NamesNoNote(const uint8_t* noteLink) {
  const uint8_t* note = noteLink + kNoteLinkNoteAt;
  return std::all_of(note, note + 16, [](uint8_t b) { return b == 0; });
}

bool TokenCharacter(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.' || b == '-' ||
         b == ':';
}

// An anchor name as an XHTML name token (see links.h).
std::string NameToken(std::string_view name) {
  if (name.empty()) return "_";
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(name.data());
  char code[16];
  for (size_t at = 0; at < name.size();) {
    size_t n = plat::LmbcsCharLength(p + at, name.size() - at);
    if (n == 0) n = 1;
    uint32_t c = p[at];
    if (n > 1 || c >= 0x80) c = static_cast<uint32_t>(plat::LmbcsDecodeChar(p + at, n, nullptr));
    at += n;
    if (c < 0x80 && TokenCharacter(static_cast<uint8_t>(c))) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(code, sizeof code, c < 0x80 ? "_%02X" : "_u%04X", static_cast<unsigned>(c));
      out += code;
    }
  }
  return out;
}

// The three texts of a link record from `at` to the record's end: each ends with a zero; the second
// exists when the first ends before the record does, the third when two more bytes follow.
struct LinkTexts {
  std::string_view Comment, Server, Anchor;
};

std::string_view TextAt(const uint8_t* data, size_t end, size_t* at) {
  if (*at >= end) return {};
  const char* text = reinterpret_cast<const char*>(data + *at);
  const size_t length = strnlen(text, end - *at);
  *at += length + 1;
  return {text, length};
}

LinkTexts ReadTexts(const CDRecordNode* node, size_t at) {
  LinkTexts texts;
  const size_t end = node->Length;
  if (node->Data == nullptr || at >= end) return texts;
  texts.Comment = TextAt(node->Data, end, &at);
  if (at < end) texts.Server = TextAt(node->Data, end, &at);
  if (at + 2 <= end) texts.Anchor = TextAt(node->Data, end, &at);
  return texts;
}

bool IsResourceRecord(CDRecordSignature s) {
  return s == kSigResource || s == kSigHref2 || s == kSigTableCellHref || s == kSigCellBackground;
}

// The link of the record: its NOTELINK when found (else *found false) and its texts. A missing
// "$Links" or an index outside it is shown to the user, and the link is written broken.
struct LinkRecord {
  uint8_t NoteLink[kNoteLinkSize] = {};
  bool Found = false;
  LinkTexts Texts;
};

bool LinkFromList(const XMLGen_Info* ctx, uint16_t index, uint8_t* out) {
  const plat::NoteHandle note = ctx->Item != nullptr ? ctx->Item->NoteHandle : 0;
  plat::ItemInfo info{};
  if (note == 0 || (plat::ItemInfoFirst(note, "$Links", &info) != plat::kOK &&
                    plat::ItemInfoFirst(note, "$FormLinks", &info) != plat::kOK)) {
    ReportImportWarning(kBrokenLinksMessage, kBrokenLinksMessage);
    return false;
  }
  const uint8_t* value = plat::LockValue(info.Value);
  bool found = false;
  if (value != nullptr && info.ValueLength >= 4) {
    const uint16_t count = Word(value, 2);
    const size_t at = 4 + static_cast<size_t>(index) * kNoteLinkSize;
    // The count is believed only as far as the value holds its entries.
    if (index < count && at + kNoteLinkSize <= info.ValueLength) {
      std::memcpy(out, value + at, kNoteLinkSize);
      found = true;
    }
  }
  if (value != nullptr) plat::UnlockValue(info.Value);
  if (!found) ReportImportWarning(kBrokenIndexMessage, kBrokenIndexMessage);
  return found;
}

LinkRecord ReadLink(const XMLGen_Info* ctx, const CDRecordNode* node) {
  LinkRecord link;
  const size_t length = node->Data != nullptr ? node->Length : 0;
  if (node->Signature == kSigLink2) {
    if (length >= kLink2TextsAt) link.Found = LinkFromList(ctx, Word(node->Data, kLink2IndexAt), link.NoteLink);
    link.Texts = ReadTexts(node, kLink2TextsAt);
  } else if (node->Signature == kSigLinkExport2) {
    if (length >= kLinkExportTextsAt) {
      std::memcpy(link.NoteLink, node->Data + kLinkExportNoteLinkAt, kNoteLinkSize);
      link.Found = true;
    }
    link.Texts = ReadTexts(node, kLinkExportTextsAt);
  } else if (IsResourceRecord(node->Signature) && length >= kResourceHintsAt &&
             Word(node->Data, kResourceTypeAt) == kResourceNoteLink) {
    const uint8_t* r = node->Data;
    const size_t server = Word(r, kResourceServerHintAt), file = Word(r, kResourceFileHintAt);
    const size_t anchor = Word(r, kResourceNameLengthAt);
    size_t at = kResourceHintsAt;
    auto take = [&](size_t n) -> std::string_view {
      if (at > length) return {};
      const size_t have = std::min(n, length - at);
      const char* text = reinterpret_cast<const char*>(r + at);
      at += n;
      return {text, strnlen(text, have)};
    };
    link.Texts.Server = take(server);
    link.Texts.Comment = take(file);
    if ((plat::GetU32(r + kResourceFlagsAt) & kResourceHoldsNoteLink) != 0) {
      if (at + kNoteLinkSize <= length) {
        std::memcpy(link.NoteLink, r + at, kNoteLinkSize);
        link.Found = true;
      }
      at += kNoteLinkSize;
    } else {
      if (at + 2 <= length) link.Found = LinkFromList(ctx, Word(r, at), link.NoteLink);
      at += 2;
    }
    link.Texts.Anchor = take(anchor);
  }
  return link;
}

// The built-in icons by link kind.
enum class LinkIcon { Broken, Database, View, Document, Anchor };

struct IconRow {
  char* XMLGen_Info::*graphic;
  const char* fallback;
  uint32_t XMLGen_Info::*used;
  uint16_t icon;
  const char* fileName;
};
const IconRow* IconOf(LinkIcon kind) {
  static constexpr IconRow kRows[] = {
      {&XMLGen_Info::DBLinkGraphic, "/icons/dblink.gif", &XMLGen_Info::UsedDBLinkIcon, kIconDbLink, "dblink.gif"},
      {&XMLGen_Info::ViewLinkGraphic, "/icons/viewlink.gif", &XMLGen_Info::UsedViewLinkIcon, kIconViewLink,
       "viewlink.gif"},
      {&XMLGen_Info::DoclinkGraphic, "/icons/doclink.gif", &XMLGen_Info::UsedDoclinkIcon, kIconDocLink,
       "doclink.gif"},
      {&XMLGen_Info::AnchorLinkGraphic, "/icons/textlink.gif", &XMLGen_Info::UsedAnchorLinkIcon, kIconAnchorLink,
       "textlink.gif"},
  };
  switch (kind) {
    case LinkIcon::Database: return &kRows[0];
    case LinkIcon::View: return &kRows[1];
    case LinkIcon::Document: return &kRows[2];
    case LinkIcon::Anchor: return &kRows[3];
    default: return nullptr;
  }
}

// The built-in GIF of a link kind, written once per run as a file of its own beside the pictures
// (in "ImageDirectory=", else in a new folder the engine makes for the rendering in its temporary
// folder): never through a link planted under the name, and under a new name when a file holds it,
// which the icon's source then names.
RTStatus WriteIconFile(XMLGen_Info* ctx, const IconRow& row) {
  std::string folder;
  if (ctx->ImageDirectory != nullptr && ctx->ImageDirectory[0] != '\0') {
    if (ctx->ImageDirectoryReady == 0 && CreateDirectoryPath(ctx->ImageDirectory) != 0) ctx->ImageDirectoryReady = 1;
    folder = ctx->ImageDirectory;
  } else {
    if (ctx->RenderingFolder == nullptr) {
      if (EngineTempDirectory[0] == '\0') SelectEngineTempDirectory();
      std::string made;
      if (!plat::CreateFreshFolder(EngineTempDirectory, "rendering", &made)) return kRTBadArgument;
      ctx->RenderingFolder = DuplicatePoolText(ctx->Session, POOL_HERE, made.c_str(), made.size());
      if (ctx->RenderingFolder == nullptr) return kRTNoMemory;
    }
    folder = ctx->RenderingFolder;
  }
  const std::vector<uint8_t> bytes = BuiltInIconBytes(row.icon);
  std::string chosen;
  PictureFileTarget target;
  target.Folder = folder;
  target.Name = row.fileName;
  target.Chosen = &chosen;
  const RTStatus st = WritePictureFile(target, bytes.data(), bytes.size());
  if (st != kRTOk) return st;
  char** field = &(ctx->*row.graphic);
  if (*field != nullptr && chosen != *field) {
    char* renamed = DuplicatePoolText(ctx->Session, POOL_HERE, chosen.c_str(), chosen.size());
    if (renamed == nullptr) return kRTNoMemory;
    FreePoolMemory(ctx->Session, *field);
    *field = renamed;
  }
  return kRTOk;
}

// The alternative text of a link icon, by its URL.
std::string IconAltWord(const char* url) {
  if (FindNoCase(url, "doclink") != nullptr) return "doclink";
  if (FindNoCase(url, "textlink") != nullptr) return "anchor link";
  if (FindNoCase(url, "dblink") != nullptr) return "database link";
  if (FindNoCase(url, "viewlink") != nullptr) return "viewbase link";
  const char* slash = std::strrchr(url, '/');
  return slash != nullptr ? slash + 1 : url;
}

// The view and note parts of a built URL, split after the database name at the next '/' characters.
struct URLParts {
  std::string Database, View, Note;
};
URLParts SplitAfterDatabase(const std::string& url) {
  URLParts parts;
  const char* ns = FindNoCase(url.c_str(), ".ns");
  if (ns == nullptr) return parts;
  const size_t slash = url.find('/', static_cast<size_t>(ns - url.c_str()));
  if (slash == std::string::npos) return parts;
  const size_t next = url.find('/', slash + 1);
  parts.View = url.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
  if (next != std::string::npos) parts.Note = url.substr(next + 1);
  return parts;
}
// The database, view and note parts of a built URL after its leading '/' characters, as the link
// event hands them on (view and note cut to a UNID's length).
URLParts SplitForEvent(const std::string& url) {
  URLParts parts;
  size_t at = url.find_first_not_of('/');
  if (at == std::string::npos) return parts;
  const size_t first = url.find('/', at);
  parts.Database = url.substr(at, first == std::string::npos ? std::string::npos : first - at);
  if (first == std::string::npos) return parts;
  const size_t second = url.find('/', first + 1);
  parts.View = url.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (second != std::string::npos) parts.Note = url.substr(second + 1);
  if (parts.View.size() > kLinkPartMax) parts.View.resize(kLinkPartMax);
  if (parts.Note.size() > kLinkPartMax) parts.Note.resize(kLinkPartMax);
  return parts;
}

std::string Joined(const char* directory, const std::string& url) {
  std::string out = directory != nullptr ? directory : "";
  if (!out.empty() && out.back() == '/' && !url.empty() && url.front() == '/') return out + url.substr(1);
  return out + url;
}

// The link goes to an anchor of the page being written: a link to the rendered note (with the preset
// one always; otherwise when the anchor stands in the body), or a link that names no document and
// whose anchor stands in the body. Any other link keeps its address.
bool AnchorInPage(XMLGen_Info* ctx, const LinkRecord& link, plat::NoteHandle note, bool preset) {
  const std::string_view anchor = link.Texts.Anchor;
  if (anchor.empty()) return false;
  const bool current = IsLinkToCurrentNote(note, link.NoteLink) != 0;
  if (preset && current) return true;
  return (current || NamesNoNote(link.NoteLink)) && AnchorNamedInList(ctx, ctx->CurrentRecord, anchor);
}

}  // namespace

RTStatus WriteURLAttribute(XMLGen_Info* ctx, const char* url, size_t length) {
  if (ctx == nullptr) return kRTBadArgument;
  if (url != nullptr && length > 0) Put(ctx, URLAttributeText(std::string_view(url, length)));
  return Status(ctx);
}

RTStatus WriteAnchorName(XMLGen_Info* ctx, const char* name, size_t length) {
  if (ctx == nullptr) return kRTBadArgument;
  const std::string_view text(name != nullptr ? name : "", name != nullptr ? length : 0);
  if (XHTML(ctx)) {
    Put(ctx, NameToken(text));
  } else if (!text.empty()) {
    WriteEscapedText(ctx, text.data(), static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF)), 1, 0, 0);
  }
  return Status(ctx);
}

RTStatus WriteAnchorFragment(XMLGen_Info* ctx, const char* name, size_t length) {
  if (ctx == nullptr) return kRTBadArgument;
  const std::string_view text(name != nullptr ? name : "", name != nullptr ? length : 0);
  Put(ctx, "#");
  Put(ctx, XHTML(ctx) ? NameToken(text) : FragmentText(text));
  return Status(ctx);
}

RTStatus FormulaText(XMLGen_Info* ctx, const char* formula, size_t length, char* out, size_t cap,
                     size_t* textLength) {
  if (textLength != nullptr) *textLength = 0;
  if (out == nullptr || cap == 0) return kRTBadArgument;
  out[0] = '\0';
  std::vector<char> buffer(kFormulaBufferSize);
  uint16_t n = 0;
  const RTStatus st =
      EvaluateFormulaToText(ctx, formula, static_cast<uint16_t>(std::min<size_t>(length, 0xFFFF)), buffer.data(), &n);
  // A formula that fails leaves an empty text (its compiled form is nothing to show), and the element
  // is written without it: one formula does not stop the rendering.
  if (st != kRTOk) return kRTOk;
  const size_t kept = std::min<size_t>(strnlen(buffer.data(), n), cap - 1);
  std::memcpy(out, buffer.data(), kept);
  out[kept] = '\0';
  if (textLength != nullptr) *textLength = kept;
  return kRTOk;
}

RTStatus BuildLinkURL(const uint8_t* noteLink, char* out, size_t cap, uint16_t kind, uint16_t /*generationMode*/,
                      const XMLGen_Info* ctx, int suffixless) {
  if (out == nullptr || cap == 0) return kRTOk;
  out[0] = '\0';
  if (noteLink == nullptr) return kRTOk;
  const uint8_t* view = noteLink + kNoteLinkViewAt;
  const uint8_t* note = noteLink + kNoteLinkNoteAt;
  std::string url;
  switch (kind) {
    case kLinkTextNoteUNID: url = UnidText(note); break;
    case kLinkTextReplica: url = ReplicaText(noteLink); break;
    case kLinkTextViewUNID: url = UnidText(view); break;
    case kLinkTextURL:
    case kLinkTextURLToo: {
      const auto suffix = [&](char* XMLGen_Info::*field, const char* fallback) {
        if (!suffixless) url += OrDefault(ctx != nullptr ? ctx->*field : nullptr, fallback);
      };
      plat::TimeDate replica{{plat::GetU32(noteLink), plat::GetU32(noteLink + 4)}};
      if (ctx != nullptr && ctx->BasePathname[0] != '\0' &&
          std::memcmp(&replica, &ctx->ReplicaInfo, sizeof replica) == 0) {
        url = std::string("/") + ctx->BasePathname;
      } else {
        url = "__" + ReplicaText(noteLink) + ".NSF";
      }
      const bool hasView = Word(view, 0) != 0 || Word(view, 4) != 0;
      if (Word(view, 0) != 0 || Word(note, 0) != 0) {
        url += "/";
        url += hasView ? UnidText(view) : std::string("0");
        if (Word(note, 0) != 0) {
          url += "/" + UnidText(note);
          suffix(&XMLGen_Info::OpenDocumentString, "?OpenDocument");
        } else {
          suffix(&XMLGen_Info::OpenViewString, "?OpenView");
        }
      } else {
        suffix(&XMLGen_Info::OpenDatabaseString, "?OpenDatabase");
      }
      break;
    }
    default: break;
  }
  const size_t n = std::min(url.size(), cap - 1);
  std::memcpy(out, url.data(), n);
  out[n] = '\0';
  return kRTOk;
}

int IsLinkToCurrentNote(plat::NoteHandle note, const uint8_t* noteLink) {
  if (note == 0 || noteLink == nullptr) return 0;
  const uint8_t* linked = noteLink + kNoteLinkNoteAt + 8;
  plat::OriginatorId oid{};
  if (plat::NoteGetOriginatorId(note, &oid) == plat::kOK) {
    uint8_t own[8];
    plat::PutU32(own, oid.Note.Innards[0]);
    plat::PutU32(own + 4, oid.Note.Innards[1]);
    if (std::memcmp(own, linked, sizeof own) == 0) return 1;
  }
  plat::ItemInfo info{};
  if (plat::ItemInfoFirst(note, "$KeepSent", &info) != plat::kOK || info.ValueLength < kKeepSentNoteAt + 8) return 0;
  const uint8_t* value = plat::LockValue(info.Value);
  const int same = value != nullptr && std::memcmp(value + kKeepSentNoteAt, linked, 8) == 0 ? 1 : 0;
  if (value != nullptr) plat::UnlockValue(info.Value);
  return same;
}

RTStatus ProcessXMLDoclink(XMLGen_Info* ctx, uint16_t /*stopSignature*/, uint16_t /*depth*/, uint16_t withIcon,
                           uint32_t* anchorWithinPage) {
  if (anchorWithinPage != nullptr) *anchorWithinPage = 0;
  if (ctx == nullptr || ctx->CurrentRecord == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr)
    return kRTBadArgument;
  const bool preset = (ctx->FeatureFlags & FeatureFlags::PresetMode) != 0;
  const bool wai = (ctx->OutputFlags & OutputFlags::WAICompliant) != 0;
  CompleteAutoLink(ctx);
  Put(ctx, "<a href=\"");

  const LinkRecord link = ReadLink(ctx, ctx->CurrentRecord);
  const LinkTexts& t = link.Texts;
  LinkIcon kind = LinkIcon::Broken;
  const plat::NoteHandle note = ctx->Item != nullptr ? ctx->Item->NoteHandle : 0;
  if (!link.Found) {
    const char* broken = OrDefault(ctx->BrokenLinkURL, "/");
    WriteURLAttribute(ctx, broken, std::strlen(broken));
  } else if (AnchorInPage(ctx, link, note, preset)) {
    // The anchor stands in the page being written.
    WriteAnchorFragment(ctx, t.Anchor.data(), t.Anchor.size());
    if (anchorWithinPage != nullptr) *anchorWithinPage = 1;
    kind = LinkIcon::Anchor;
  } else {
    std::string url;
    if ((ctx->StyleFlags & StyleFlags::DoclinksRelative) != 0)
      url.clear();
    else if (t.Server.empty() || preset)
      url = "//";
    else
      url = "/" + std::string(t.Server) + "/";
    char built[kLinkURLSize];
    BuildLinkURL(link.NoteLink, built, sizeof built, kLinkTextURL, ctx->GenerationMode, ctx, preset ? 1 : 0);
    const std::string path = built;
    url += path;
    URLParts parts;
    TavloRTChunk* chunk = ctx->Chunk;
    bool written = false;
    if ((ctx->OutputFlags & OutputFlags::RaiseLinkEventDoc) != 0 && chunk != nullptr) {
      // The parts are taken from the database on, whatever the server part says.
      parts = SplitForEvent(path);
      chunk->CleanupEventRetString(1);
      const std::string comment(t.Comment), server(t.Server), anchor(t.Anchor);
      chunk->RaiseQueryLinkData("", 0, 0, parts.Database.c_str(), parts.View.c_str(), parts.Note.c_str(),
                                comment.c_str(), server.c_str(), anchor.c_str());
      const char* answer = chunk->GetEventRetString(1);
      if (answer != nullptr && answer[0] != '\0') {
        written = true;
        const uint16_t code = chunk->CallKind;
        if (code == 4 || code == 2) {
          WriteURLAttribute(ctx, answer, std::strlen(answer));
        } else if (code == 0) {
          std::string href = ctx->LinkURLDirectory != nullptr ? ctx->LinkURLDirectory : "";
          if (href.empty() || href.back() != '/') href += "/";
          href += answer;
          const char* second = chunk->GetEventRetString(2);
          const char* third = chunk->GetEventRetString(3);
          if (!parts.Note.empty()) {
            href += "/" + std::string(second != nullptr ? second : "") + "/" + (third != nullptr ? third : "");
            href += OrDefault(ctx->OpenDocumentString, "?OpenDocument");
          } else if (!parts.View.empty()) {
            href += "/" + std::string(second != nullptr ? second : "");
            href += OrDefault(ctx->OpenViewString, "?OpenView");
          } else {
            href += OrDefault(ctx->OpenDatabaseString, "?OpenDatabase");
          }
          WriteURLAttribute(ctx, href.data(), href.size());
          if (!t.Anchor.empty()) WriteAnchorFragment(ctx, t.Anchor.data(), t.Anchor.size());
        }
      }
    } else {
      parts = SplitAfterDatabase(path);
    }
    if (!written) {
      // Without an answer the link goes where it points.
      const std::string href = Joined(ctx->LinkURLDirectory, url);
      WriteURLAttribute(ctx, href.data(), href.size());
      if (!t.Anchor.empty()) WriteAnchorFragment(ctx, t.Anchor.data(), t.Anchor.size());
    }
    if (parts.Note.empty() && parts.View.empty())
      kind = LinkIcon::Database;
    else if (parts.Note.empty())
      kind = LinkIcon::View;
    else
      kind = t.Anchor.empty() ? LinkIcon::Document : LinkIcon::Anchor;
  }

  // The icon: the kind's used flag, reported to the MIME builder, and its file when asked. Both only
  // when the icon is drawn: a link shown as its text refers to no picture, and a message would carry
  // a part that nothing names.
  RTStatus status = kRTOk;
  const IconRow* row = IconOf(kind);
  if (row != nullptr && withIcon != 0) {
    const bool first = ctx->*row->used == 0;
    ctx->*row->used = 1;
    if (first && ctx->LocalDominoSymbols != 0) status = WriteIconFile(ctx, *row);
  }
  // Read after the file is written, whose name it may have become.
  const char* icon = row != nullptr ? OrDefault(ctx->*row->graphic, row->fallback)
                                    : OrDefault(ctx->BrokenLinkGraphic, "/icons/actn116.gif");

  if (!t.Comment.empty() && (wai || preset)) {
    Put(ctx, "\" title=\"");
    WriteEscapedText(ctx, t.Comment.data(), static_cast<uint16_t>(t.Comment.size()), 1, 0, 0);
  }
  if (withIcon == 0) {
    Put(ctx, "\">");
  } else {
    Put(ctx, "\"><img src=\"");
    WriteURLAttribute(ctx, icon, std::strlen(icon));
    Put(ctx, "\" alt=\"");
    if (wai || preset) {
      const std::string alt = IconAltWord(icon);
      WriteEscapedText(ctx, alt.data(), static_cast<uint16_t>(std::min<size_t>(alt.size(), 0xFFFF)), 1, 0, 0);
      Put(ctx, " icon");
    }
    Put(ctx, "\" border=\"0\"");
    Put(ctx, XHTML(ctx) ? " /></a>" : "></a>");
  }
  if (status == kRTOk) status = Status(ctx);
  return status;
}

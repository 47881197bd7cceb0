// Images: an img element (or an office export's v:imagedata) becomes a picture in the rich text. Its
// size, alignment, spacing, border and alternate text are worked out first; then its address is
// resolved to the best source there is, in a fixed order: the engine's own link and attachment icons,
// image resources of the database, a file beside the page, a "cid:" part of the message being
// imported, pictures kept in notes of the database, and last a URL image that the reader loads when
// the document is shown. Nothing is ever fetched from the network here.
//
// Outside text never steers a property string: every value placed in one is quoted so that it reads
// back whole, and a value that could still be read as a key of its own (it holds '=') stays out of
// the string and is written as its own record.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "builders/builders.h"
#include "htmlimport/imageimport.h"
#include "htmlimport/internal.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "images/images.h"
#include "mime/mimereader.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "platform/settings.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/base64.h"
#include "store/elemprops.h"
#include "store/filename.h"
#include "store/hooks.h"
#include "store/propstr.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

constexpr std::string_view kTabIcon = "cid:_a_tabletab";
// The icons a Notes link draws itself: inside a link they are dropped.
constexpr std::string_view kLinkIcons[] = {"/icons/doclink.gif",  "/icons/viewlink.gif", "/icons/dblink.gif",
                                           "/icons/textlink.gif", "cid:_a_doclink",      "cid:_a_viewlink",
                                           "cid:_a_dblink",       "cid:_a_textlink"};
constexpr const char* kAttachIcon = "icons/fileatt.gif";
constexpr const char* kSmallAttachIcon = "icons/fileattsm.gif";
constexpr uint16_t kResourceType = 3;
constexpr uint16_t kResourceClass = 19;
constexpr uint16_t kURLImage = 2;       // a picture loaded from its URL
constexpr uint16_t kAttachedImage = 3;  // a picture loaded from an attachment of the note
constexpr int32_t kDefaultLength = 0;  // a length that is none ("auto"): no size, the picture's own
constexpr uint16_t kImageResourceClass = plat::kNoteClassForm;
constexpr const char* kImageResourcePattern = "+i";
constexpr uint16_t kGraphicBracketVersion = 0;
constexpr size_t kBorderStyleAt = 8;
constexpr size_t kBorderWidthAt[] = {10, 12, 14, 16};
constexpr size_t kOtherAttributesPart = 4;
// A picture of the message that the text shows at most this often is embedded at each place, as any
// picture is: an author's logo twice, a bullet four times. One shown more often goes once into an
// attachment of the note, and each place links it, so that a thousand places of a picture cost the
// body a thousand links and the picture once, not a thousand pictures: the size of the body stays a
// small multiple of the message's, whatever the sender makes of its pictures and their places.
constexpr uint32_t kInlineShows = 4;
// A picture no larger than this is embedded at each place however often it is shown: its records
// cost about what a link to a stored one does.
constexpr uint32_t kInlinePictureSize = 128;

using plat::FindNoCaseIn;

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && plat::EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// A copy of a parser string, freed with the parser's release routine.
std::string TakeParserText(char* text) {
  if (text == nullptr) return {};
  std::string out(text);
  FreeParserMemory(text);
  return out;
}

// The attribute's value; *present tells whether the element has the attribute at all.
std::string AttributeText(const HTMLNode_Info* node, const char* name, bool* present) {
  const HTMLAttr_Info* attr = FindAttribute(node, name);
  *present = attr != nullptr;
  return attr != nullptr && attr->value != nullptr ? std::string(attr->value) : std::string();
}

// The CSS width or height, else the attribute, in pixels. A leading 0 is a size only when zero sizes
// are allowed; a text that is no length gives the default.
uint16_t ReadImageLength(HTMLImport_Info* import, HTMLNode_Info* node, const char* property, bool* set) {
  *set = false;
  std::string text = TakeParserText(ImportStyleValue(import, node, property));
  if (text.empty()) {
    bool present = false;
    text = AttributeText(node, property, &present);
  }
  if (text.empty()) return 0;
  const bool digit = std::isdigit(static_cast<unsigned char>(text[0])) != 0;
  int32_t pixels = digit && std::strtod(text.c_str(), nullptr) == 0 ? 0
                                                                     : CSSLengthToPixels(import, text.c_str(), kDefaultLength);
  pixels = std::clamp<int32_t>(pixels, 0, UINT16_MAX);
  *set = pixels != 0 || (digit && import->AllowZeroSize != 0);
  return static_cast<uint16_t>(pixels);
}

// What the CSS "float" an element inherits holds, found climbing: none, left, right or another word.
enum FloatWord : uint8_t { kFloatNone = 0, kFloatLeft = 1, kFloatRight = 2, kFloatOther = 3 };

// What the image import learns about the tree once and keeps for the rest of the import, so that many
// pictures cost no walk over the tree each: the float word each element inherits, and the map
// elements by name (the first of each name in document order).
struct ImageCache {
  std::unordered_map<const HTMLNode_Info*, uint8_t> Floats;
  std::unordered_map<std::string, HTMLNode_Info*> Maps;
  bool MapsIndexed = false;
  // The message's pictures by their address in ASCII lower case (the first of a repeated one), for
  // the list PicturesOf.
  std::unordered_map<std::string, const MimeImage_Info*> Pictures;
  const MimeImage_Info* PicturesOf = nullptr;
  // How many pictures of the tree name each picture of the message (counted once, over the whole
  // tree, at the first that names one), and the attachment each picture shown more often than
  // kInlineShows went into, once.
  std::unordered_map<const MimeImage_Info*, uint32_t> Shows;
  bool ShowsCounted = false;
  std::unordered_map<const MimeImage_Info*, std::string> Stored;
  AttachmentNameSet Names;
  bool NamesLoaded = false;
  size_t PictureNumber = 0;  // the last n of a "Picture<n>" name tried
};

ImageCache* CacheOf(HTMLImport_Info* import) {
  if (import->ImageCache == nullptr) import->ImageCache = new (std::nothrow) ImageCache;
  return static_cast<ImageCache*>(import->ImageCache);
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "%XX" escapes undone (an address may name its part escaped).
std::string Unescaped(std::string_view text) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The picture of the message that the address (after "cid:") names; null when none does. Looked up
// through an index of the list, made on first use: a message's references cost one look-up each.
const MimeImage_Info* MessagePicture(HTMLImport_Info* import, const MimeImage_Info* first, std::string_view id) {
  ImageCache* cache = CacheOf(import);
  if (cache == nullptr) return nullptr;
  if (cache->PicturesOf != first) {
    cache->Pictures.clear();
    for (const MimeImage_Info* part = first; part != nullptr; part = part->NextImage)
      if (part->ContentId != nullptr && part->ImageData != nullptr)
        cache->Pictures.emplace(AsciiLower(part->ContentId), part);
    cache->PicturesOf = first;
  }
  auto found = cache->Pictures.find(AsciiLower(id));
  if (found == cache->Pictures.end() && id.find('%') != std::string_view::npos)
    found = cache->Pictures.find(AsciiLower(Unescaped(id)));
  return found == cache->Pictures.end() ? nullptr : found->second;
}

// The float word of the nearest element at or above the node that gives one. A climb stops at the
// first element an earlier climb already answered.
FloatWord InheritedFloat(HTMLImport_Info* import, HTMLNode_Info* node) {
  ImageCache* cache = CacheOf(import);
  std::vector<HTMLNode_Info*> climbed;
  uint8_t found = kFloatNone;
  for (HTMLNode_Info* n = node; n != nullptr; n = n->parent) {
    if (cache != nullptr) {
      const auto hit = cache->Floats.find(n);
      if (hit != cache->Floats.end()) {
        found = hit->second;
        break;
      }
    }
    const std::string value = TakeParserText(ImportStyleValue(import, n, CSSProperty::Float));
    if (!value.empty()) {
      found = plat::HoldsNoCase(value, "left") ? kFloatLeft : plat::HoldsNoCase(value, "right") ? kFloatRight : kFloatOther;
      if (cache != nullptr) cache->Floats[n] = found;
      break;
    }
    climbed.push_back(n);
  }
  if (cache != nullptr)
    for (HTMLNode_Info* n : climbed) cache->Floats[n] = found;
  return static_cast<FloatWord>(found);
}

bool IsElementNamed(const HTMLNode_Info* node, const char* name) {
  return node != nullptr && (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag) &&
         node->elementName != nullptr && plat::TextEqualNoCase(node->elementName, name);
}

bool ShowsPicture(const HTMLNode_Info* node) {
  return IsElementNamed(node, "img") || (TagVImagedata != nullptr && node->tagDef == TagVImagedata);
}

// How many pictures of the tree name the picture by "cid:", the places rule 7 embeds it at: counted
// for every picture of the message in one walk over the tree, made on first use.
uint32_t ShowsOf(HTMLImport_Info* import, const MimeImage_Info* first, const MimeImage_Info* part) {
  ImageCache* cache = CacheOf(import);
  if (cache == nullptr) return 0;
  if (!cache->ShowsCounted) {
    cache->ShowsCounted = true;
    for (const HTMLNode_Info* n = import->Root; n != nullptr;) {
      if (ShowsPicture(n)) {
        bool present = false;
        const std::string address = BrowserAddress(AttributeText(n, "src", &present));
        if (StartsNoCase(address, "cid:"))
          if (const MimeImage_Info* shown = MessagePicture(import, first, std::string_view(address).substr(4)))
            ++cache->Shows[shown];
      }
      if (n->firstChild != nullptr) {
        n = n->firstChild;
        continue;
      }
      while (n != nullptr && n->nextSibling == nullptr) n = n->parent;
      if (n != nullptr) n = n->nextSibling;
    }
  }
  const auto found = cache->Shows.find(part);
  return found == cache->Shows.end() ? 0 : found->second;
}

// The attachment of the note that keeps a picture shown more than kInlineShows times, attached at its
// first place; empty when the picture is embedded at each place (shown less often, small, or when no
// attachment can be had: the text is then written as it always was).
std::string StoredPictureOf(AlterContext_Info* walk, HTMLImport_Info* import, const MimeImage_Info* part) {
  if (part->ImageSize <= kInlinePictureSize || ShowsOf(import, walk->ImportImageParts, part) <= kInlineShows) return {};
  ImageCache* cache = CacheOf(import);
  const plat::NoteHandle note = walk->noteHandle;
  if (cache == nullptr || note == 0) return {};
  if (const auto found = cache->Stored.find(part); found != cache->Stored.end()) return found->second;
  if (!cache->NamesLoaded) {
    if (cache->Names.Load(note) != kRTOk) return {};
    // The message's own files are attached later under the names they ask for.
    const RTChunkState* chunk = walk->chunk != nullptr ? walk->chunk->State : nullptr;
    for (size_t i = 0; chunk != nullptr && chunk->MessageFileNames != nullptr && i < chunk->MessageFileNameCount; ++i)
      cache->Names.Reserve(chunk->MessageFileNames[i]);
    cache->NamesLoaded = true;
  }
  const char* extension = part->ImageKind == kImageTypeJPEG ? ".jpg" : ".gif";
  std::string name;
  // A picture whose part names its file keeps that name: the name was kept for the part's attachment,
  // which this one is now (a picture shown is not attached again).
  if (!part->FileName.empty() && cache->Names.TakeReserved(part->FileName)) {
    name = part->FileName;
  } else {
    // The next "Picture<n>" no file has: each number is tried once in the whole import, so the names
    // the files hold cost a look-up each, however many there are.
    std::string wanted;
    do {
      wanted = "Picture" + std::to_string(++cache->PictureNumber) + extension;
    } while (cache->Names.Holds(wanted));
    name = cache->Names.Take(wanted, extension);
  }
  if (name.empty() || plat::AttachBytes(note, name, part->ImageData, part->ImageSize, plat::kNoTime, plat::kNoTime) !=
                          plat::kOK)
    return {};
  cache->Stored.emplace(part, name);
  return name;
}

// A w:wrap of type "square" right behind the office picture floats it left.
bool WrapsSquare(const HTMLNode_Info* sibling) {
  if (!IsElementNamed(sibling, "w:wrap")) return false;
  bool present = false;
  return plat::TextEqualNoCase(AttributeText(sibling, "type", &present).c_str(), "square");
}

void ReadAlignment(HTMLImport_Info* import, HTMLNode_Info* node, ImageRequest_Info* image) {
  image->Alignment = AttributeText(node, "align", &image->HasAlignment);
  const bool office = TagVImagedata != nullptr && node->tagDef == TagVImagedata;
  if (office && !image->HasAlignment && node->nextSibling != nullptr &&
      (WrapsSquare(node->nextSibling) || WrapsSquare(node->nextSibling->nextSibling))) {
    image->Alignment = "left";
    image->HasAlignment = true;
    return;
  }
  const FloatWord side = InheritedFloat(import, node);
  if (side == kFloatLeft || side == kFloatRight) {
    image->Alignment = side == kFloatLeft ? "left" : "right";
    image->HasAlignment = true;
  }
}

// The text with each run of blanks and control characters (of an ASCII-based page: other bytes are
// left as they are) made one blank, and none at either end, as a browser draws an alternate text.
std::string FoldedBlanks(std::string_view text) {
  std::string out;
  bool blank = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

void ReadRequest(HTMLImport_Info* import, HTMLNode_Info* node, ImageRequest_Info* image) {
  image->Width = ReadImageLength(import, node, "width", &image->WidthSet);
  image->Height = ReadImageLength(import, node, "height", &image->HeightSet);
  image->Border = AttributeText(node, "border", &image->HasBorder);
  // The width a border record can hold, whatever number the page wrote.
  image->BorderWidth =
      image->HasBorder ? static_cast<int32_t>(std::clamp<long>(std::strtol(image->Border.c_str(), nullptr, 10), 0, UINT16_MAX))
                       : 0;
  // The builders read the border as a number: they are handed the one it gives.
  if (image->HasBorder) image->Border = std::to_string(image->BorderWidth);
  const std::string alt = AttributeText(node, "alt", &image->HasAlt);
  image->AltText = ImportTextToLmbcs(import, alt);
  CutLongName(import, "picture's alternate text", alt, &image->AltText);
  // Only an img's: a browser draws no other element's (an office picture's fallback img says it).
  if (IsElementNamed(node, "img")) image->Words = ImportTextToLmbcs(import, FoldedBlanks(alt));
  if (image->Words.size() > kMaxKeptNameBytes)
    image->Words.resize(plat::LmbcsFitLength(image->Words.data(), image->Words.size(), kMaxKeptNameBytes));
  // A picture without alternate text gets the blank one; one whose sender wrote alt="" (a picture
  // that says nothing, as a spacer) keeps it empty unless the caller asked for the blank one.
  const bool saysNothing = image->HasAlt && alt.empty() && import->BlankAltAsked == 0;
  if (image->AltText.empty() && !saysNothing && import->BlankAltString != nullptr && import->BlankAltString[0] != '\0') {
    image->AltText = import->BlankAltString;
    image->HasAlt = true;
  }
  image->HSpace = ImportTextToLmbcs(import, AttributeText(node, "hspace", &image->HasHSpace));
  image->VSpace = ImportTextToLmbcs(import, AttributeText(node, "vspace", &image->HasVSpace));
  ReadAlignment(import, node, image);
}

// The border string the element's CSS and attributes give.
void ReadBorderSet(HTMLImport_Info* import, HTMLNode_Info* node, ImageRequest_Info* image) {
  char set[1024] = {};
  CalcBorderSetFromHTML(import, node, set, sizeof set, 1);
  set[sizeof set - 1] = '\0';
  image->BorderSet = set;
}

const char* OrNull(const std::string& text, bool present) { return present ? text.c_str() : nullptr; }

// "Key=<q>value<q> " for an outside value, when it can stand in a property string: quoted with a
// quote it does not hold, and without '=' (the reader could take what follows a blank inside the
// value for a key of its own). False when the value was kept out.
bool AppendPropertyValue(std::string* text, const char* key, const std::string& value) {
  if (value.find('=') != std::string::npos || value.find('\0') != std::string::npos) return false;
  const char quote = ChoosePropertyQuote(value.c_str());
  if (quote == 0) return false;
  *text += key;
  *text += quote;
  *text += value;
  *text += quote;
  *text += ' ';
  return true;
}

std::string DeferredProperties(const ImageRequest_Info& image) {
  // A picture loaded when the document is shown has no bytes here to measure: without a size of the
  // page's it is recorded without one (0), and the reader's browser sizes it, instead of a made-up box.
  std::string text = "LoadType='Deferred' ";
  char number[64];
  std::snprintf(number, sizeof number, "ImageWidth='%d' ImageHeight='%d' ", image.Width, image.Height);
  text += number;
  return text;
}


// An alternate text kept out of the property string goes into the URL image's wrapper, ahead of its
// end record (the last record the builder wrote).
RTStatus InsertAltBeforeEnd(AlterContext_Info* walk, HTMLImport_Info* import, const std::string& alt) {
  CDRecordNode* end = import->LastAppended;
  if (end == nullptr || end->Signature != kSigEnd) return kRTOk;
  CDRecordNode* const resume = import->InsertionPoint;
  import->InsertionPoint = end->Prev;
  const RTStatus status = AppendAltTextRecord(walk, alt);
  // The next record follows the end record, wherever the list was being written.
  import->InsertionPoint = resume;
  return status;
}

// The URL image of rules 8 and 12.
RTStatus EmitDeferredImage(AlterContext_Info* walk, HTMLImport_Info* import, uint16_t kind, const std::string& url,
                           const ImageRequest_Info& image, bool withAttributes) {
  std::string properties = DeferredProperties(image);
  bool altKeptOut = false;
  // The alternate text is every picture's, whatever else the kind keeps.
  if (image.HasAlt && !image.AltText.empty() && !AppendPropertyValue(&properties, "AltText=", image.AltText))
    altKeptOut = image.AltText.find('\0') == std::string::npos;
  if (withAttributes) {
    // The builder reads none of these three: a value that cannot stand in the string is left out.
    if (image.HasHSpace) AppendPropertyValue(&properties, "HSpace=", image.HSpace);
    if (image.HasVSpace) AppendPropertyValue(&properties, "VSpace=", image.VSpace);
    if (image.HasBorder) AppendPropertyValue(&properties, "Border=", image.Border);
  }
  const std::string target = ImportTextToLmbcs(import, url);
  if (!URLImageFits(target.size())) {
    // No record holds the address: what the reader would see in its place is the alternate text.
    if (!image.HasAlt || image.AltText.empty()) {
      WarnNotKept(import, "picture", url, "left out: its address is too long for its record, and it has no alternate text");
      return kRTOk;
    }
    WarnNotKept(import, "picture", url, "left out: its address is too long for its record; its alternate text stands in its place");
    std::string alt = image.AltText;
    if (alt.size() > kMaxAppendRecord - kTextRunFixedSize)
      alt.resize(plat::LmbcsFitLength(alt.data(), alt.size(), kMaxAppendRecord - kTextRunFixedSize));
    return AppendPendingText(alt.data(), static_cast<uint16_t>(alt.size()), ImportTextTemplate(walk), import);
  }
  const PendingMark mark = MarkPending(import);
  RTStatus status = EmitURLImage(kind, target.c_str(), properties.c_str(), walk);
  if (status == kRTOk && altKeptOut) status = InsertAltBeforeEnd(walk, import, image.AltText);
  if (status != kRTOk) RollBackPending(import, mark);
  return status;
}

RTStatus EmitResourceGraphic(AlterContext_Info* walk, HTMLImport_Info* import, const char* name,
                             const ImageRequest_Info& image) {
  const PendingMark mark = MarkPending(import);
  const RTStatus status =
      EmitGraphic(kResourceType, kResourceClass, name, "", 0, walk, image.Width, image.Height,
                  OrNull(image.AltText, image.HasAlt), OrNull(image.Alignment, image.HasAlignment),
                  OrNull(image.HSpace, image.HasHSpace), OrNull(image.VSpace, image.HasVSpace),
                  OrNull(image.Border, image.HasBorder));
  if (status != kRTOk) RollBackPending(import, mark);
  return status;
}

bool ResourceExists(AlterContext_Info* walk, const std::string& name) {
  if (name.empty()) return false;
  return GetImageResourceSize(walk->session, ImportDatabase(walk), name.c_str(), nullptr, nullptr) != 0;
}

// A drive path ("c:...") or one beginning with '\'.
bool IsDriveOrBackslashPath(std::string_view path) {
  return (!path.empty() && path[0] == '\\') || (path.size() > 1 && path[1] == ':');
}

// "name:" before any '/', '?' or '#', of two or more letters, digits, '+', '-' or '.' (one letter
// is a drive).
bool HasScheme(std::string_view address) {
  const size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(address[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Rule 7: a part of the message being imported, bracketed with the image's own records; the picture
// itself inline, or as a link to the attachment `stored` names.
RTStatus EmbedMessagePart(AlterContext_Info* walk, HTMLImport_Info* import, const MimeImage_Info* part,
                          const ImageRequest_Info& image, const std::string& stored) {
  const bool bracket = !image.BorderSet.empty() || image.HasAlt || image.HasAlignment || image.HasHSpace ||
                       image.HasVSpace;
  const PendingMark mark = MarkPending(import);
  RTStatus status = bracket ? AppendPendingBegin(kSigGraphic, kGraphicBracketVersion, import) : kRTOk;
  const char* alignment = OrNull(image.Alignment, image.HasAlignment);
  if (status == kRTOk)
    status = stored.empty() ? EmbedImageData(part->ImageData, part->ImageSize, part->ImageKind, walk, image.Width,
                                             image.Height, alignment)
                            : EmbedStoredPicture(part->ImageData, part->ImageSize, part->ImageKind, stored, walk,
                                                 image.Width, image.Height, alignment);
  if (status == kRTOk && bracket) {
    if (!image.BorderSet.empty()) {
      uint8_t border[kBorderRecordSize] = {};
      plat::PutU16(border, kSigBorderInfo);
      plat::PutU16(border + 2, static_cast<uint16_t>(kBorderRecordSize));
      import->LastStatus = ReadBorderProperties(walk->session, kSigBorderInfo, border, sizeof border,
                                                image.BorderSet.c_str(), 0);
      status = AppendCDRecord(border, kSigBorderInfo, sizeof border, &walk->writer);
    }
    if (status == kRTOk && image.HasAlt) status = AppendAltTextRecord(walk, image.AltText);
    uint16_t vertical = 0;
    if (status == kRTOk && VerticalAlignmentOf(image.Alignment, &vertical))
      status = AppendWordRecord(walk, static_cast<uint8_t>(kSigVerticalAlign), vertical);
    if (const uint16_t side = FloatSideOf(image.Alignment); status == kRTOk && side != 0)
      status = AppendWordRecord(walk, static_cast<uint8_t>(kSigFloat), side);
    if (status == kRTOk && (image.HasHSpace || image.HasVSpace))
      status = AppendHTMLAttributesRecord(walk, SpacingAttributes(image));
    if (status == kRTOk) status = AppendPendingEnd(kSigGraphic, kGraphicBracketVersion, import);
  }
  if (status != kRTOk) RollBackPending(import, mark);
  return status;
}

// What a file beside the page holds, by its first bytes (its name may say otherwise).
enum class LocalPicture { Gif, Jpeg, Png, Folder, Unreadable, Other };

LocalPicture ProbeLocalPicture(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return LocalPicture::Unreadable;
  if (S_ISDIR(st.st_mode)) return LocalPicture::Folder;
  if (!S_ISREG(st.st_mode)) return LocalPicture::Other;
  unsigned char head[8] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return LocalPicture::Unreadable;
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (got >= 6 && std::memcmp(head, "GIF8", 4) == 0 && (head[4] == '7' || head[4] == '9') && head[5] == 'a')
    return LocalPicture::Gif;
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return LocalPicture::Jpeg;
  if (got == 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return LocalPicture::Png;
  return LocalPicture::Other;
}

// Rule 6 for a file import: the file beside the page, when the address may name one.
RTStatus EmbedLocalFile(AlterContext_Info* walk, HTMLImport_Info* import, const std::string& path,
                        const ImageRequest_Info& image) {
  // A file the picture import cannot take (a PNG, a text or a folder named as a picture) does not fail
  // the page: the picture stays a reference to the address the author wrote, with its alternate text,
  // as a remote picture does, and the host hears why.
  const LocalPicture kind = ProbeLocalPicture(path);
  const char* why = nullptr;
  switch (kind) {
    case LocalPicture::Gif:
    case LocalPicture::Jpeg: break;
    case LocalPicture::Png: why = "kept as a link to its address: it is a PNG picture, and only GIF and JPEG pictures are embedded"; break;
    case LocalPicture::Folder: why = "kept as a link to its address: it names a folder, not a picture file"; break;
    case LocalPicture::Unreadable: why = "kept as a link to its address: the file cannot be read"; break;
    case LocalPicture::Other: why = "kept as a link to its address: the file holds no GIF or JPEG picture"; break;
  }
  if (why == nullptr) {
    const uint16_t type = kind == LocalPicture::Gif ? kImageTypeGIF : kImageTypeJPEG;
    const PendingMark mark = MarkPending(import);
    const RTStatus status =
        EmbedImageFile(path.c_str(), type, walk, image.Width, image.Height, OrNull(image.AltText, image.HasAlt),
                       OrNull(image.Alignment, image.HasAlignment), OrNull(image.HSpace, image.HasHSpace),
                       OrNull(image.VSpace, image.HasVSpace), OrNull(image.Border, image.HasBorder),
                       image.BorderSet.c_str());
    if (status == kRTOk) return status;
    RollBackPending(import, mark);
    char reason[96];
    std::snprintf(reason, sizeof reason, "kept as a link to its address: the picture could not be embedded (status %u)",
                  static_cast<unsigned>(status));
    WarnNotKept(import, "picture", image.Address, reason);
  } else {
    WarnNotKept(import, "picture", image.Address, why);
  }
  return EmitDeferredImage(walk, import, kURLImage, image.Address, image, false);
}

// The map element of that name (compared byte for byte), indexed in one walk over the tree.
HTMLNode_Info* FindMap(HTMLImport_Info* import, const std::string& name) {
  ImageCache* cache = CacheOf(import);
  if (cache == nullptr) return FindDescendantWithAttribute(import->Root, "map", "name", name.c_str());
  if (!cache->MapsIndexed) {
    cache->MapsIndexed = true;
    for (HTMLNode_Info* n = import->Root; n != nullptr;) {
      if (IsElementNamed(n, "map")) {
        const HTMLAttr_Info* attr = FindAttribute(n, "name");
        if (attr != nullptr && attr->value != nullptr) cache->Maps.emplace(attr->value, n);
      }
      if (n->firstChild != nullptr) {
        n = n->firstChild;
        continue;
      }
      while (n != nullptr && n->nextSibling == nullptr) n = n->parent;
      if (n != nullptr) n = n->nextSibling;
    }
  }
  const auto found = cache->Maps.find(name);
  return found != cache->Maps.end() ? found->second : nullptr;
}

// Step 7: the areas of the image map offered to the chunk's script replacement. The chunk answers 0
// to every offer, so no area becomes a hotspot.
RTStatus OfferImageMapAreas(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  bool present = false;
  const std::string usemap = AttributeText(node, "usemap", &present);
  if (usemap.size() < 2 || usemap[0] != '#' || import->Root == nullptr) return kRTOk;
  HTMLNode_Info* map = FindMap(import, usemap.substr(1));
  if (map == nullptr) return kRTOk;
  char attribute[64] = "onclick";
  if (import->OptionsText != nullptr) {
    char value[512] = {};
    if (GetOptionValue(import->OptionsText, "UseForOnClick=", value, sizeof value) != 0 && value[0] != '\0' &&
        std::strlen(value) < sizeof attribute) {
      std::strcpy(attribute, value);
    }
  }
  RTStatus status = kRTOk;
  // The map's elements in document order, without recursion.
  for (HTMLNode_Info* n = map->firstChild; n != nullptr;) {
    if (IsElementNamed(n, "area")) {
      const HTMLAttr_Info* script = FindAttribute(n, attribute);
      if (script != nullptr && script->value != nullptr) {
        const RTStatus offered = CallReplaceHTMLScripting(walk->chunk, "area", attribute, "Javascript", script->value,
                                                          import->OptionsText);
        if (offered == kRTNotAvailable) status = offered;
      }
    }
    if (n->firstChild != nullptr) {
      n = n->firstChild;
      continue;
    }
    while (n != nullptr && n != map && n->nextSibling == nullptr) n = n->parent;
    if (n == nullptr || n == map) break;
    n = n->nextSibling;
  }
  return status;
}

void ImageTraceText(const char* format, const std::string& text) {
  if (EngineTraceLevel > 2) ServerLog(format, kRTOk, text.c_str());
}

// Step 6: the address resolved to the best source, rules 1 to 12 in order.
RTStatus ResolveImage(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node,
                      ImageRequest_Info& image) {
  const std::string& address = image.Address;
  const std::string base = import->BasePathname;
  ImageTrace("Resolving an image address");
  ImageTraceText("%s", address);
  if (!base.empty()) ImageTraceText("%s", base);

  const bool inLink = import->HotspotOpen != 0;
  if (inLink) ImageTrace("Test 1 passed");
  const bool attachIcon = plat::HoldsNoCase(address, "/icons/fileattsm.gif") || plat::HoldsNoCase(address, "/icons/vwicn005.gif");
  if (attachIcon) ImageTrace("Test 2 passed");
  const bool resolveLocal = import->ResolveLocalResources != 0;
  if (resolveLocal) ImageTrace("Test 3 passed");

  // 1. The icon of a Notes link: the link draws its own.
  if (inLink && IsElementNamed(node->parent, "a")) {
    for (std::string_view icon : kLinkIcons) {
      if (plat::HoldsNoCase(address, icon)) {
        ImageTrace("Inside first condition");
        return kRTOk;
      }
    }
  }
  // 2. and 3. Attachment icons inside a link, from the database's own image resources.
  if (inLink && resolveLocal && plat::HoldsNoCase(address, "/icons/fileatt.gif") && ResourceExists(walk, kAttachIcon)) {
    ImageTrace("Inside second condition");
    return EmitResourceGraphic(walk, import, kAttachIcon, image);
  }
  if (inLink && resolveLocal && attachIcon) {
    const bool smallIcon = ResourceExists(walk, kSmallAttachIcon);
    if (smallIcon) ImageTrace("Test 4 passed");
    if (smallIcon) {
      ImageTrace("Inside third condition");
      return import->CaptionedIcon != 0 ? kRTOk : EmitResourceGraphic(walk, import, kSmallAttachIcon, image);
    }
  }
  // 4. An image resource under the local resource prefix.
  const std::string prefix = import->LocalResourcePrefix != nullptr ? import->LocalResourcePrefix : "";
  if (resolveLocal && !prefix.empty()) {
    const size_t at = address.find(prefix);
    if (at != std::string::npos) {
      std::string name = address.substr(at + 1);
      if (!ResourceExists(walk, name)) name = address.substr(at + prefix.size());
      if (ResourceExists(walk, name)) {
        ImageTrace("Inside fourth condition");
        return EmitResourceGraphic(walk, import, name.c_str(), image);
      }
    }
  }
  // 5. An image resource opened through the database's own path.
  if (resolveLocal && !base.empty() && address.size() > base.size() + 2 && address[0] == '/' && address[1] != '/' &&
      plat::HoldsNoCase(address, "OpenImageResource") && address.compare(1, base.size(), base) == 0 &&
      address[1 + base.size()] == '/') {
    const std::string name = address.substr(base.size() + 2);
    if (ResourceExists(walk, name)) {
      ImageTrace("Inside fifth condition");
      return EmitResourceGraphic(walk, import, name.c_str(), image);
    }
  }
  // 6. A file on disk. Only the file import reads one, and only a plain relative address below the
  // page's own folder; every other address that names a path becomes a deferred URL image.
  const bool fileImport = import->FileImport != 0;
  if (IsDriveOrBackslashPath(address) || IsDriveOrBackslashPath(base) || (fileImport && !HasScheme(address))) {
    ImageTrace("Inside sixth condition");
    std::string path;
    if (fileImport && ResolveLocalImagePath(base, address, &path)) return EmbedLocalFile(walk, import, path, image);
    return EmitDeferredImage(walk, import, kURLImage, address, image, false);
  }
  // 7. A part of the message being imported. A received message's picture that no part carries is
  // left out (the reader of the message says so), never kept as an address of nothing; the words a
  // browser draws in its place, its alternate text, stay there as text of the line around it.
  if (StartsNoCase(address, "cid:") && (walk->ImportImageParts != nullptr || import->ReceivedMail != 0)) {
    ImageTrace("cid condition");
    const MimeImage_Info* part = MessagePicture(import, walk->ImportImageParts, std::string_view(address).substr(4));
    // One that says nothing of itself (alt="") is drawn by a browser as an empty box, which keeps the
    // blanks around it apart: the text after it is told.
    if (part == nullptr || !ImageDataMakesPicture(part->ImageData, part->ImageSize, part->ImageKind)) {
      if (image.HasAlt && image.AltText.empty()) import->UnseenPictureLeftOut = node;
    }
    if (part == nullptr) return EmitPictureWords(walk, import, node, image.Words);
    // Bytes that make no picture leave the text without it, not the message without its text: the
    // reader of the message keeps the part as a file and says so.
    if (!ImageDataMakesPicture(part->ImageData, part->ImageSize, part->ImageKind)) {
      if (part->Shown != kMimeImageShown) part->Shown = kMimeImageRefused;
      return EmitPictureWords(walk, import, node, image.Words);
    }
    const RTStatus status = EmbedMessagePart(walk, import, part, image, StoredPictureOf(walk, import, part));
    if (status == kRTOk) part->Shown = kMimeImageShown;
    return status;
  }
  // 8. An attachment of the page's own note, loaded when the document is shown.
  const size_t file = FindNoCaseIn(address, "$File");
  if (file != std::string::npos && plat::HoldsNoCase(address, "?OpenElement") && !plat::HoldsNoCase(address, "FieldElemFormat")) {
    const size_t start = std::min(address.size(), file + 6);
    const size_t end = std::min(address.find('/', start), address.size());
    return EmitDeferredImage(walk, import, kAttachedImage, address.substr(start, end - start), image, true);
  }
  const bool picture = plat::HoldsNoCase(address, ".gif") || plat::HoldsNoCase(address, ".jp");
  // 9. An attachment of the note of a universal id.
  if (file != std::string::npos && file >= 36 && address.compare(file - 36, 3, "/0/") == 0 && picture &&
      !base.empty() && address.find(base) != std::string::npos) {
    return ImportProfileImage(walk, import, image);
  }
  // 10. An attachment of a note found through the image view.
  const std::string view = import->ImageView;
  if (!view.empty() && address.find(view) != std::string::npos && file != std::string::npos && picture &&
      !base.empty() && address.find(base) != std::string::npos) {
    return ImportImageViewNote(walk, import, image);
  }
  // 11. A graphic of a rich-text field.
  ImageTrace("Resolved another way");
  bool copied = false;
  const RTStatus status = CopyFieldGraphic(walk, import, image, &copied);
  if (copied) return status;
  // 12. A URL image, loaded when the document is shown.
  return EmitDeferredImage(walk, import, kURLImage, address, image, false);
}

}  // namespace

// ---- Shared with the notes resolutions --------------------------------------------------------------

void ImageTrace(const char* line) {
  if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, line);
}

std::string EscapeAttributeValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\'': out += "&#39;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\0': break;
      default: out += c;
    }
  }
  return out;
}

std::string SpacingAttributes(const ImageRequest_Info& image) {
  std::string text;
  if (image.HasHSpace) text += "hspace='" + EscapeAttributeValue(image.HSpace) + "' ";
  if (image.HasVSpace) text += "vspace='" + EscapeAttributeValue(image.VSpace) + "'";
  return text;
}

RTStatus AppendAltTextRecord(AlterContext_Info* walk, std::string_view text) {
  if (text.empty()) return kRTOk;
  const size_t room = kMaxAppendRecord - kAltTextFixedSize - 1;
  if (text.size() > room) text = text.substr(0, plat::LmbcsFitLength(text.data(), text.size(), room));
  std::vector<uint8_t> record(kAltTextFixedSize + text.size() + 1, 0);
  plat::PutU16(record.data(), kSigAltText);
  plat::PutU16(record.data() + 2, static_cast<uint16_t>(kAltTextFixedSize + text.size()));
  plat::PutU16(record.data() + 4, static_cast<uint16_t>(text.size()));
  std::memcpy(record.data() + kAltTextFixedSize, text.data(), text.size());
  return AppendCDRecord(record.data(), kSigAltText, static_cast<uint32_t>(kAltTextFixedSize + text.size()),
                        &walk->writer);
}

bool VerticalAlignmentOf(std::string_view alignment, uint16_t* value) {
  if (plat::HoldsNoCase(alignment, "top")) *value = 2;
  else if (plat::HoldsNoCase(alignment, "middle")) *value = 1;
  else if (plat::HoldsNoCase(alignment, "bottom")) *value = 5;
  else if (plat::HoldsNoCase(alignment, "baseline")) *value = 0;
  else return false;
  return true;
}

uint16_t FloatSideOf(std::string_view alignment) {
  if (plat::HoldsNoCase(alignment, "left")) return 1;
  if (plat::HoldsNoCase(alignment, "right")) return 2;
  return 0;
}

RTStatus AppendWordRecord(AlterContext_Info* walk, uint8_t signature, uint16_t value) {
  uint8_t record[4] = {signature, 4};
  plat::PutU16(record + 2, value);
  return AppendCDRecord(record, signature, sizeof record, &walk->writer);
}

RTStatus AppendHTMLAttributesRecord(AlterContext_Info* walk, std::string_view text) {
  const size_t room = kMaxAppendRecord - kHTMLAttributesFixedSize - 1;
  if (text.size() > room) text = text.substr(0, room);
  const size_t length = kHTMLAttributesFixedSize + text.size();
  std::vector<uint8_t> record(length + 1, 0);
  plat::PutU16(record.data(), kSigHTMLAttributes);
  plat::PutU16(record.data() + 2, static_cast<uint16_t>(length + (length & 1u)));
  plat::PutU16(record.data() + 4 + 2 * kOtherAttributesPart, static_cast<uint16_t>(text.size()));
  std::memcpy(record.data() + kHTMLAttributesFixedSize, text.data(), text.size());
  return AppendCDRecord(record.data(), kSigHTMLAttributes, static_cast<uint32_t>(length + (length & 1u)),
                        &walk->writer);
}

RTStatus AppendBorderWidthRecord(AlterContext_Info* walk, int32_t width) {
  uint8_t record[kBorderRecordSize] = {};
  plat::PutU16(record, kSigBorderInfo);
  plat::PutU16(record + 2, static_cast<uint16_t>(kBorderRecordSize));
  const auto thickness = static_cast<uint16_t>(std::clamp<int32_t>(width, 0, UINT16_MAX));
  plat::PutU16(record + kBorderStyleAt, thickness != 0 ? 1 : 0);
  for (size_t at : kBorderWidthAt) plat::PutU16(record + at, thickness);
  return AppendCDRecord(record, kSigBorderInfo, sizeof record, &walk->writer);
}

namespace {

struct ResourceSize {
  uint16_t Width = 0;
  uint16_t Height = 0;
};

void ReadResourceHeader(const CDRecordNode* header, void* context) {
  if (header == nullptr || header->Data == nullptr || header->Length < kImageHeaderSize) return;
  auto* size = static_cast<ResourceSize*>(context);
  size->Width = plat::GetU16(header->Data + kImageHeaderWidth);
  size->Height = plat::GetU16(header->Data + kImageHeaderHeight);
}

}  // namespace

int GetImageResourceSize(LSXLsiSession* session, plat::DbHandle database, const char* name, uint16_t* width,
                         uint16_t* height) {
  if (name == nullptr || name[0] == '\0' || database == 0) return 0;
  std::string lookup(name);
  size_t cut = lookup.rfind('?');
  if (cut == std::string::npos) cut = lookup.rfind('!');
  if (cut != std::string::npos) lookup.resize(cut);
  plat::NoteId id = 0;
  if (plat::DesignFindByName(database, lookup, kImageResourceClass, kImageResourcePattern, &id) != plat::kOK) return 0;
  if (width != nullptr && height != nullptr && (*width == 0 || *height == 0) && session != nullptr) {
    ResourceSize size;
    if (VisitImageResourceHeader(session, database, lookup.c_str(), &ReadResourceHeader, &size)) {
      if (*width == 0) *width = size.Width;
      if (*height == 0) *height = size.Height;
    }
  }
  return 1;
}

void ReleaseImageCache(HTMLImport_Info* import) {
  if (import == nullptr) return;
  delete static_cast<ImageCache*>(import->ImageCache);
  import->ImageCache = nullptr;
}

void WarnNotKept(const HTMLImport_Info* import, const char* what, std::string_view address, std::string_view why) {
  constexpr size_t kShownBytes = 100;
  std::string_view shown = address;
  if (shown.size() > kShownBytes) {
    // Cut between characters of a UTF-8 page (a continuation byte never starts the rest).
    size_t cut = kShownBytes;
    while (cut > 0 && (static_cast<unsigned char>(address[cut]) & 0xC0) == 0x80) --cut;
    shown = address.substr(0, cut);
  }
  // One line, whatever the address holds (the page's control characters become blanks before the
  // text turns LMBCS, whose group bytes lie below 0x20).
  std::string page(shown);
  for (char& c : page)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  std::string line = what != nullptr ? what : "element";
  line += " '";
  line += ImportTextToLmbcs(import, page);
  if (shown.size() < address.size()) line += "...' (" + std::to_string(address.size()) + " bytes) ";
  else line += "' ";
  line += why;
  // Of one kind: the same thing not kept, for the same reason.
  ReportImportWarning(line.c_str(), std::string(what != nullptr ? what : "element") + " " + std::string(why));
}

void CutLongName(const HTMLImport_Info* import, const char* what, std::string_view pageValue, std::string* value) {
  if (value == nullptr || value->size() <= kMaxKeptNameBytes) return;
  value->resize(plat::LmbcsFitLength(value->data(), value->size(), kMaxKeptNameBytes));
  static const std::string why =
      "cut at a whole character to at most " + std::to_string(kMaxKeptNameBytes) + " bytes, all the conversions carry";
  WarnNotKept(import, what, pageValue, why);
}

RTStatus ImportImage(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (walk == nullptr || import == nullptr || node == nullptr) return kRTBadArgument;
  ImageRequest_Info image;
  ReadRequest(import, node, &image);
  bool hasSource = false;
  // The picture is the one a browser would load: whatever blanks the page writes around its address
  // (a received message's part, too).
  image.Address = BrowserAddress(AttributeText(node, "src", &hasSource));
  if (!hasSource) return OfferImageMapAreas(walk, import, node);
  if (image.Address == kTabIcon) return kRTOk;
  if (image.Address.compare(0, 6, "../../") == 0 && import->OptionsText != nullptr) {
    char editor[64] = {};
    if (GetOptionValue(import->OptionsText, "QuorEditor=", editor, sizeof editor) != 0 &&
        plat::TextEqualNoCase(editor, "FCKeditor"))
      image.Address.erase(0, 5);
  }
  EngineTraceLevel = static_cast<int>(plat::SettingNumber("QuorEditDebug"));
  ReadBorderSet(import, node, &image);
  const RTStatus status = ResolveImage(walk, import, node, image);
  const RTStatus offered = OfferImageMapAreas(walk, import, node);
  return status != kRTOk ? status : offered;
}

PendingMark MarkPending(const HTMLImport_Info* import) {
  if (import->InsertionPoint != nullptr) return {import->InsertionPoint, true};
  return {import->PendingTail, false};
}

void RollBackPending(HTMLImport_Info* import, const PendingMark& mark) {
  CDRecordNode* last = mark.Inserting ? import->InsertionPoint : import->PendingTail;
  if (last == nullptr || last == mark.Before) return;
  CDRecordNode* node = mark.Before != nullptr ? mark.Before->Next : import->PendingHead;
  while (node != nullptr) {
    const bool end = node == last;
    node = DeletePendingNode(import, node);
    if (end) break;
  }
  if (mark.Inserting) import->InsertionPoint = mark.Before;
}

// The image writer: one picture of the rich text (a graphic record and the records behind it up to
// its END record) as an img element, with the source the "ImageHandling=" option asks for: a URL into
// the web server's view of the note, the Content-ID of the picture's MIME part, a file written into a
// folder, or a new image resource note.
#include "htmlgen/pictures.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "htmlgen/attachments.h"
#include "htmlgen/cellrecord.h"
#include "htmlgen/escape.h"
#include "htmlgen/markupout.h"
#include "htmlgen/tagstack.h"
#include "htmlgen/writers.h"
#include "images/images.h"
#include "images/imagerecords.h"
#include "platform/bytes.h"
#include "platform/nocase.h"
#include "store/partimages.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

using namespace markupout;

namespace {

// Alternative text (CDALTTEXT): its length, then the text.
constexpr size_t kAltTextLengthAt = 4;
constexpr size_t kAltTextAt = 12;
// Bitmap header: the destination size.
constexpr size_t kBitmapDestWidthAt = 6;
constexpr size_t kBitmapDestHeightAt = 8;
// Storage link: type 1 a picture in an attachment, type 4 a picture at a URL; the text at +24.
constexpr uint16_t kStorageLinkAttachment = 1;
constexpr uint16_t kStorageLinkURL = 4;
constexpr size_t kStorageLinkTextAt = 24;
// Resource record: flags, type 3 and class 19 name an image resource; the hints, then a replica id,
// then the name.
constexpr size_t kResourceFlagsAt = 4;
constexpr uint32_t kResourceNameIsFormula = 0x1;
constexpr size_t kResourceHintsAt = 26;
constexpr size_t kReplicaIdSize = 8;
constexpr uint16_t kResourceTypeReference = 3;
constexpr uint16_t kResourceClassImage = 19;
// Border record fields: style, widths top/left/bottom/right, flags, outer widths.
constexpr size_t kBorderStyleAt = 8;
constexpr size_t kBorderLeftWidthAt = 12;
constexpr size_t kBorderFlagsAt = 22;
constexpr size_t kBorderOuterAt = 34;
constexpr uint16_t kBorderDropShadow = 0x0001;
constexpr uint16_t kImageTypeJpeg = 2;
// Longest URL or name this writer builds from record texts.
constexpr size_t kNameMax = 4095;

bool IsPictureRecord(CDRecordSignature s) {
  switch (s) {
    case kSigGraphic:
    case kSigImageHeader:
    case kSigImageSegment:
    case kSigStorageLink:
    case kSigBitmapHeader:
    case kSigBitmapSegment:
    case kSigMetafile:
    case kSigColorTable:
    case kSigPatternTable:
      return true;
    default:
      return false;
  }
}

bool EndsPictureScan(CDRecordSignature s) {
  return s == kSigEnd || s == kSigTextRun || s == kSigBidiTextRun || s == kSigGraphic;
}

std::string_view Bytes(const CDRecordNode* node, size_t at, size_t length) {
  if (node == nullptr || node->Data == nullptr || node->Length <= at) return {};
  if (length > node->Length - at) length = node->Length - at;
  if (length > kNameMax) length = kNameMax;
  return std::string_view(reinterpret_cast<const char*>(node->Data + at), length);
}

// The value of an attribute in the author's other-attributes text, its quotes taken off.
bool AttributeValue(const std::string& text, const char* key, std::string* value) {
  char buffer[256];
  if (text.empty() || GetOptionValue(text.c_str(), key, buffer, sizeof buffer) == 0) return false;
  std::string_view v(buffer);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  *value = std::string(v);
  return true;
}

// What the scans of one picture found.
struct Picture {
  CDRecordNode* Graphic = nullptr;
  const CDRecordNode* ImageHeader = nullptr;
  const CDRecordNode* BitmapHeader = nullptr;
  CDRecordNode* BitmapNode = nullptr;
  const CDRecordNode* AltText = nullptr;
  const CDRecordNode* Float = nullptr;
  const CDRecordNode* VerticalAlign = nullptr;
  const CDRecordNode* StorageLink = nullptr;
  const CDRecordNode* Attributes = nullptr;  // the first HTML-attributes record with a name
  std::string Other;                         // the other-attributes text, processed
  bool HasOther = false;
  bool AuthorStyle = false;
  bool SeenAttributes = false;  // the HTML attributes written hold a style of their own
  bool SourceWritten = false;
  bool HeightWritten = false;
  bool WidthWritten = false;
  bool BorderWritten = false;
  bool AltWritten = false;
  RTStatus Status = kRTOk;
};

bool Jpeg(const Picture& p) { return p.ImageHeader != nullptr && NodeU16(p.ImageHeader, kImageHeaderType) == kImageTypeJpeg; }
const char* Extension(const Picture& p) { return Jpeg(p) ? "jpg" : "gif"; }
const char* AltWord(const Picture& p) { return Jpeg(p) ? "jpeg" : "gif"; }

bool WAI(const XMLGen_Info* ctx) { return (ctx->OutputFlags & OutputFlags::WAICompliant) != 0; }

// Alt texts the sources name are written with "WAICompliant=" only, and only when the picture has
// no alternative text of its own.
void SourceAlt(XMLGen_Info* ctx, Picture* p, std::string_view text) {
  if (!WAI(ctx) || p->AltText != nullptr || p->AltWritten) return;
  Put(ctx, " alt=\"");
  PutEscaped(ctx, text);
  Put(ctx, "\"");
  p->AltWritten = true;
}

const char* ItemName(const XMLGen_Info* ctx) {
  return ctx->Item != nullptr && ctx->Item->ItemName != nullptr ? ctx->Item->ItemName : "Body";
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }
const char* OpenImageResource(const XMLGen_Info* ctx) {
  return ctx->OpenImageResourceString != nullptr ? ctx->OpenImageResourceString : "?OpenImageResource";
}

// F and S of the file and resource forms: "file://" before a drive letter, "/" after a directory.
const char* FilePrefix(const XMLGen_Info* ctx) {
  const char* dir = ctx->ImageURLDirectory;
  return dir != nullptr && dir[0] != '\0' && dir[1] == ':' ? "file://" : "";
}
const char* DirectorySeparator(const XMLGen_Info* ctx) {
  return ctx->ImageURLDirectory != nullptr && ctx->ImageURLDirectory[0] != '\0' ? "/" : "";
}

bool NoImageDirectory(const XMLGen_Info* ctx) { return ctx->ImageDirectory == nullptr || ctx->ImageDirectory[0] == '\0'; }

// The folder the DISK forms write into: ImageDirectory, created once per run, else the engine's
// temporary folder. Empty when ImageDirectory cannot be created.
std::string ImageFolder(XMLGen_Info* ctx, Picture* /*p*/) {
  if (NoImageDirectory(ctx)) return EngineTempFolder();
  if (ctx->ImageDirectoryReady == 0 && MakeFolder(ctx->ImageDirectory)) ctx->ImageDirectoryReady = 1;
  return ctx->ImageDirectoryReady != 0 ? std::string(ctx->ImageDirectory) : std::string();
}

// The item instance and offset of a node: from its extra block when it has one, else counted in the
// loaded item from the node.
void InstanceAndOffset(XMLGen_Info* ctx, const CDRecordNode* extraOf, const CDRecordNode* countFrom,
                       unsigned* instance, unsigned* offset) {
  if (const GraphicExtra* extra = GraphicExtraOf(extraOf)) {
    *instance = extra->Instance;
    *offset = extra->Offset;
    return;
  }
  *instance = 0;
  *offset = countFrom != nullptr ? GetRecordItemOffset(nullptr, countFrom, &ctx->PictureOffset, &ctx->RecordsWalked) : 0;
}

// The source of a file the picture was written to, as `relative` ("sub/name") below ImageDirectory.
void PutDiskSource(XMLGen_Info* ctx, std::string_view relative) {
  Put(ctx, " src=\"");
  const bool urlFolder = ctx->ImageURLDirectory != nullptr && ctx->ImageURLDirectory[0] != '\0';
  if (urlFolder) Put(ctx, FilePrefix(ctx));
  // A file of the temporary folder is named bare, without a URL folder to put it in.
  if (NoImageDirectory(ctx) && !urlFolder)
    PutURLPart(ctx, relative);
  else
    PutWrittenFileURL(ctx, ctx->ImageURLDirectory, OrEmpty(ctx->ImageDirectory), relative);
  Put(ctx, "\"");
}

// Writes the picture into a file of its own in folder/sub (sub may be empty), named `name` or, when a
// file holds that name, a new one; with "ImageOverwrite=No" an existing file of the name is kept and
// named instead. The file holds `bytes` when given, else the picture's records exported. Answers what
// the source names below the folder ("sub/chosen"), or empty when nothing was written (a host message
// has said why).
std::string WritePictureInto(XMLGen_Info* ctx, Picture* p, const std::string& folder, const std::string& sub,
                             const std::string& name, const std::string* bytes = nullptr) {
  const std::string within = sub.empty() ? folder : folder + "/" + sub;
  const std::string prefix = sub.empty() ? std::string() : sub + "/";
  if ((ctx->ImageFlags & ImageFlags::ImageNoOverwrite) != 0 && ::access((within + "/" + name).c_str(), F_OK) == 0)
    return prefix + name;
  std::string chosen;
  PictureFileTarget target;
  target.Folder = within;
  target.Name = name;
  target.Chosen = &chosen;
  const RTStatus st = bytes != nullptr ? WritePictureFile(target, bytes->data(), bytes->size())
                                       : ExportGraphicToTarget(ctx->Session, target, p->Graphic);
  if (st != kRTOk) {
    // A picture whose bytes cannot be written (damaged, not kept in the note, or a bitmap past the
    // rendering's budget, whose own line told so) is shown without a source, with its alternative text,
    // rather than linked to a file that is not there; the rest of the page is written.
    if (st == kRTBitmapLeftOut) return std::string();
    const std::string message = "A picture could not be written to " + within + " (status " + std::to_string(st) +
                                "); it is shown without its source";
    ReportImportWarning(message.c_str(), "picture shown without its source: its file could not be written");
    return std::string();
  }
  return prefix + chosen;
}

// The picture's name from its HTML attributes ("ImageUseName="), made a plain file name.
std::string UseName(const XMLGen_Info* ctx, const Picture& p) {
  if ((ctx->ImageFlags & ImageFlags::ImageUseName) == 0 || p.Attributes == nullptr) return {};
  const AttributeText name = HTMLAttributeText(p.Attributes, kAttributeName);
  return PlainFileName(std::string_view(name.Text != nullptr ? name.Text : "", name.Length));
}

// The subfolder of ImageDirectory the DISK forms write a picture into: the note's id with
// "ImageUNIDAsFolder=", else DefaultSubdirectory (none without it).
std::string DiskSubfolder(const XMLGen_Info* ctx) {
  return (ctx->ImageFlags & ImageFlags::ImageUNIDAsFolder) != 0 ? NoteUnidText(ctx)
                                                                : DiskFileName(OrEmpty(ctx->DefaultSubdirectory));
}

}  // namespace

// A picture kept once in an attachment of the note, as this rendering found it: read once, and in
// the DISK form written into a file once, which every graphic showing it links.
struct StoredPictures_Info {
  struct Entry {
    uint16_t Kind = 0;       // 1 GIF, 2 JPEG; 0: the note holds no such picture
    RTStatus Status = kRTOk; // of reading it
    bool Written = false;    // the DISK form's file has been tried (or its absence told)
    std::string Source;      // what links it below ImageDirectory; empty when it could not be written
  };
  std::unordered_map<std::string, Entry> ByName;  // by the name in ASCII lower case
};

void ReleaseStoredPictures(XMLGen_Info* ctx) {
  if (ctx == nullptr) return;
  delete ctx->StoredPictures;
  ctx->StoredPictures = nullptr;
}

namespace {

// The rendering's entry for the attachment a picture's storage link names, read on first use (its
// bytes into *bytes when asked for then); null without a name, an item or memory.
StoredPictures_Info::Entry* StoredPictureEntry(XMLGen_Info* ctx, const Picture& p, std::string* name,
                                               std::string* bytes) {
  *name = StorageLinkAttachmentName(p.StorageLink);
  if (name->empty() || ctx->Item == nullptr) return nullptr;
  if (ctx->StoredPictures == nullptr) ctx->StoredPictures = new (std::nothrow) StoredPictures_Info;
  if (ctx->StoredPictures == nullptr) return nullptr;
  const auto [entry, added] = ctx->StoredPictures->ByName.try_emplace(FoldedName(*name));
  if (added)
    entry->second.Status = ReadStoredPicture(NoteAttachments(ctx), ctx->Item->NoteHandle, *name, bytes, &entry->second.Kind);
  return &entry->second;
}

// A picture kept in an attachment the note does not hold as a picture: every graphic of it is shown
// without a source (a web address of the note would lead a reader nowhere), said at its first graphic,
// counted with the rendering's other such lines (a sender may name thousands of them).
void TellStoredPictureMissing(StoredPictures_Info::Entry* entry, const std::string& name) {
  if (entry->Written) return;
  entry->Written = true;
  const std::string message = "The picture kept in the attachment " + name + " could not be read (status " +
                              std::to_string(entry->Status) + "); it is shown without its source";
  ReportImportWarning(message.c_str(), "picture shown without its source: the attachment that keeps it could not be read");
}

// The DISK form of a picture kept in an attachment: its file, written at the first graphic that shows
// it, linked from each. One the note does not hold as a picture leaves every graphic of it without a
// source, said once. False without a name (the picture is then written as any other).
bool WriteStoredDiskSource(XMLGen_Info* ctx, Picture* p) {
  std::string name, bytes;
  StoredPictures_Info::Entry* entry = StoredPictureEntry(ctx, *p, &name, &bytes);
  if (entry == nullptr) return false;
  if (entry->Kind == 0) {
    TellStoredPictureMissing(entry, name);
    return true;
  }
  if (!entry->Written) {
    entry->Written = true;
    const std::string folder = ImageFolder(ctx, p);
    if (!folder.empty())
      entry->Source = WritePictureInto(ctx, p, folder, DiskSubfolder(ctx), DiskFileName(name), &bytes);
  }
  // A file that could not be written leaves every graphic of it without a source (said once).
  if (entry->Source.empty()) return true;
  PutDiskSource(ctx, entry->Source);
  p->SourceWritten = true;
  SourceAlt(ctx, p, std::string("Unidentified ") + (entry->Kind == kImageTypeJPEG ? "jpeg" : "gif") + " image");
  return true;
}

// The MIME form of a picture kept in an attachment: the Content-ID of the one part the MIME builder
// makes of it (mime/imageparts.cpp), or no source when the note holds no such picture. False without
// a name (the picture is then written as any other).
bool WriteStoredPartSource(XMLGen_Info* ctx, Picture* p) {
  std::string name;
  StoredPictures_Info::Entry* entry = StoredPictureEntry(ctx, *p, &name, nullptr);
  if (entry == nullptr) return false;
  if (entry->Kind == 0) {
    TellStoredPictureMissing(entry, name);
    return true;
  }
  const std::string id = StoredPictureContentId(name, NoteContentKey(ctx).c_str());
  if (id.empty()) return false;
  Put(ctx, " src=\"cid:");
  Put(ctx, id);
  Put(ctx, "\"");
  p->SourceWritten = true;
  SourceAlt(ctx, p, std::string("Unidentified ") + (entry->Kind == kImageTypeJPEG ? "jpeg" : "gif") + " image");
  return true;
}

bool EndsExportSearch(CDRecordSignature s) { return s == kSigTextRun || s == kSigParagraph || s == kSigPABReference; }
bool InBitmapRun(CDRecordSignature s) {
  return s == kSigBitmapHeader || s == kSigBitmapSegment || s == kSigColorTable || s == kSigPatternTable ||
         s == kSigTransparentTable;
}

// What the file of a graphic's picture is made of, as the graphic export finds it: the first image or
// bitmap header at or behind the graphic before the next text or paragraph, with the records of its
// picture behind it (an image's segments, a bitmap's run), each as its signature, length and bytes.
// Two graphics of the same records make the same file. Empty without a header.
std::string PictureFileKey(const CDRecordNode* graphic) {
  const CDRecordNode* header = nullptr;
  for (const CDRecordNode* n = graphic; n != nullptr && !EndsExportSearch(n->Signature); n = n->Next)
    if (n->Signature == kSigBitmapHeader || n->Signature == kSigImageHeader) {
      header = n;
      break;
    }
  std::string key;
  if (header == nullptr) return key;
  const bool image = header->Signature == kSigImageHeader;
  for (const CDRecordNode* n = header; n != nullptr; n = n->Next) {
    if (n != header && (image ? n->Signature != kSigImageSegment : !InBitmapRun(n->Signature))) break;
    const uint32_t length = n->Data != nullptr ? n->Length : 0;
    char head[6];
    plat::PutU16(reinterpret_cast<uint8_t*>(head), n->Signature);
    plat::PutU32(reinterpret_cast<uint8_t*>(head) + 2, length);
    key.append(head, sizeof head);
    key.append(reinterpret_cast<const char*>(n->Data), length);
  }
  return key;
}

// Writes the picture's file through `write` once for each distinct picture of the rendering (by the name
// asked for and the records it is made of): a picture that many graphics show is one file, which
// every one of them links. Answers what links the file, empty when it could not be written.
template <typename Write>
std::string WrittenOnce(XMLGen_Info* ctx, const Picture& p, const std::string& name, Write write) {
  std::string key = PictureFileKey(p.Graphic);
  DiskCopies_Info* copies = key.empty() ? nullptr : DiskCopies(ctx);
  if (copies == nullptr) return write();
  std::string* source = nullptr;
  try {
    key.insert(0, name + '\0');
    const auto [entry, added] = copies->Pictures.try_emplace(std::move(key));
    if (!added) return entry->second;
    source = &entry->second;
  } catch (const std::bad_alloc&) {
    return write();
  }
  *source = write();
  return *source;
}

void WriteDiskSource(XMLGen_Info* ctx, Picture* p) {
  unsigned instance = 0, offset = 0;
  InstanceAndOffset(ctx, nullptr, p->Graphic, &instance, &offset);
  const std::string folder = ImageFolder(ctx, p);
  if (folder.empty()) return;
  const std::string item = PlainFileName(ItemName(ctx));
  char file[512];
  std::string name = UseName(ctx, *p);
  std::string written;
  if (!name.empty()) {
    if (name.size() < 4 || name.find('.') == std::string::npos) name += Jpeg(*p) ? ".jpg" : ".gif";
    written = WrittenOnce(ctx, *p, name,
                          [&] { return WritePictureInto(ctx, p, folder, std::string(), DiskFileName(name)); });
    if (written.empty()) return;
    PutDiskSource(ctx, written);
    p->SourceWritten = true;
    SourceAlt(ctx, p, "Unidentified image: " + name);
    return;
  }
  // The first graphic of a picture names its file.
  std::snprintf(file, sizeof file, "%s_%u_%x.%s", DiskFileName(item).c_str(), instance, offset, Extension(*p));
  written = WrittenOnce(ctx, *p, std::string(), [&] { return WritePictureInto(ctx, p, folder, DiskSubfolder(ctx), file); });
  if (written.empty()) return;
  PutDiskSource(ctx, written);
  p->SourceWritten = true;
  SourceAlt(ctx, p, std::string("Unidentified ") + AltWord(*p) + " image");
}

void WriteResourceSource(XMLGen_Info* ctx, Picture* p) {
  unsigned instance = 0, offset = 0;
  InstanceAndOffset(ctx, nullptr, p->Graphic, &instance, &offset);
  std::string name = UseName(ctx, *p);
  if (name.empty()) {
    char text[512];
    std::snprintf(text, sizeof text, "%s_%s_%u_%x.%s", NoteUnidText(ctx).c_str(), PlainFileName(ItemName(ctx)).c_str(),
                  instance, offset, Extension(*p));
    name = text;
  }
  const RTStatus st = CreateImageResourceNote(name.c_str(), p->Graphic, ctx->ImageDatabase,
                                              (ctx->ImageFlags & ImageFlags::ImageNoOverwrite) == 0);
  if (st != kRTOk) p->Status = st;
  Put(ctx, " src=\"");
  Put(ctx, FilePrefix(ctx));
  PutOptionURL(ctx, OrEmpty(ctx->ImageURLDirectory));
  Put(ctx, DirectorySeparator(ctx));
  PutURLPart(ctx, name);
  PutOptionURL(ctx, OpenImageResource(ctx));
  Put(ctx, "\"");
  p->SourceWritten = true;
  SourceAlt(ctx, p, "Image resource " + name);
}

// The base of web URLs: InPlaceImageURLDirectory, else "/" and the database path.
void PutWebBase(XMLGen_Info* ctx) {
  if (ctx->InPlaceImageURLDirectory != nullptr) {
    PutOptionURL(ctx, ctx->InPlaceImageURLDirectory);
    return;
  }
  Put(ctx, "/");
  PutURLPart(ctx, DatabaseURLPath(ctx, true));
}

bool RelativeToPage(const XMLGen_Info* ctx) { return (ctx->StyleFlags & StyleFlags::ImageRelativeToPage) != 0; }

// A picture stored in the note: its web URL, or in a MIME part the Content-ID of the part the MIME
// builder makes of it.
void WriteStoredSource(XMLGen_Info* ctx, Picture* p) {
  if (p->StorageLink != nullptr) {
    const uint16_t type = NodeU16(p->StorageLink, kStorageLinkType);
    const std::string_view text = Bytes(p->StorageLink, kStorageLinkTextAt, NodeU16(p->StorageLink, kStorageLinkDataLength));
    if (type == kStorageLinkURL) {
      Put(ctx, " src=\"");
      PutAuthorURL(ctx, text);
      Put(ctx, "\"");
      p->SourceWritten = true;
      return;
    }
    if (type == kStorageLinkAttachment) {
      if (ctx->MimeMode != 0 && WriteStoredPartSource(ctx, p)) return;
      Put(ctx, " src=\"");
      if (!RelativeToPage(ctx)) {
        PutWebBase(ctx);
        Put(ctx, "/0/");
      }
      Put(ctx, NoteUnidText(ctx));
      Put(ctx, "/$File/");
      PutURLPart(ctx, text);
      Put(ctx, "/");
      PutURLPart(ctx, text);
      Put(ctx, ".gif?OpenElement\"");
      p->SourceWritten = true;
      return;
    }
  }

  const bool bitmap = p->ImageHeader == nullptr && p->BitmapHeader != nullptr;
  unsigned instance = 0, offset = 0;
  if (bitmap)
    InstanceAndOffset(ctx, p->BitmapNode, p->BitmapNode != nullptr ? p->BitmapNode->Prev : nullptr, &instance, &offset);
  else
    InstanceAndOffset(ctx, p->Graphic, p->Graphic, &instance, &offset);

  // The MIME builder makes a part of a stored picture with an image header whose graphic it can
  // place, an attachment's icon included; a Notes bitmap gets none (the conversion to GIF comes first),
  // so it keeps its web URL rather than name a part that is not there.
  if (ctx->MimeMode != 0 && !bitmap && GraphicExtraOf(p->Graphic) != nullptr) {
    char id[64];
    const std::string key = NoteContentKey(ctx);
    // A picture shown at many places goes out once: every place names the part of the first graphic
    // that shows the same picture (the MIME builder's index).
    uint16_t partInstance = static_cast<uint16_t>(instance);
    uint32_t partOffset = offset;
    if (ctx->Item != nullptr && ctx->Item->State != nullptr && ctx->Item->State->MimePictures != nullptr)
      ctx->Item->State->MimePictures->CarrierOf(partInstance, partOffset, &partInstance, &partOffset);
    if (FormatPictureContentId(id, sizeof id, Jpeg(*p), partInstance, partOffset, key.c_str()) != 0) {
      // The message carries the part because this place names it.
      if (ctx->Item != nullptr && ctx->Item->State != nullptr && ctx->Item->State->MimePictures != nullptr)
        ctx->Item->State->MimePictures->MarkShown(partInstance, partOffset);
      // Quoted in both modes: an unquoted value may not hold "_" or ":" in the document types.
      Put(ctx, " src=\"cid:");
      Put(ctx, id);
      Put(ctx, "\"");
      p->SourceWritten = true;
      SourceAlt(ctx, p, std::string("Unidentified ") + AltWord(*p) + " image");
      return;
    }
  }

  char tail[128];
  const char* open = ctx->OpenElementString != nullptr ? ctx->OpenElementString : "?OpenElement&amp;FieldElemFormat=";
  Put(ctx, " src=\"");
  if (RelativeToPage(ctx)) {
    const size_t before = static_cast<size_t>(ctx->OutputCursor - ctx->OutputBuffer);
    PutWebBase(ctx);
    if (static_cast<size_t>(ctx->OutputCursor - ctx->OutputBuffer) != before) Put(ctx, "/");
  } else {
    PutWebBase(ctx);
    Put(ctx, "/0/");
    Put(ctx, NoteUnidText(ctx));
    Put(ctx, "/");
  }
  PutURLPart(ctx, ItemName(ctx));
  std::snprintf(tail, sizeof tail, "/%u.%x", instance, offset);
  Put(ctx, tail);
  PutOptionURL(ctx, open);
  Put(ctx, bitmap ? "gif" : Extension(*p));
  Put(ctx, "\"");
  p->SourceWritten = true;
  SourceAlt(ctx, p, std::string("Unidentified ") + (bitmap ? "gif" : AltWord(*p)) + " image");
}

void WriteGraphicSource(XMLGen_Info* ctx, Picture* p) {
  // A picture kept by its address has no bytes to write: every form links the address.
  if (p->StorageLink != nullptr && NodeU16(p->StorageLink, kStorageLinkType) == kStorageLinkURL &&
      ctx->ImageHandling == kHandlingDisk) {
    WriteStoredSource(ctx, p);
    return;
  }
  switch (ctx->ImageHandling) {
    case kHandlingDisk:
      if (p->StorageLink != nullptr && NodeU16(p->StorageLink, kStorageLinkType) == kStorageLinkAttachment &&
          WriteStoredDiskSource(ctx, p))
        break;
      WriteDiskSource(ctx, p);
      break;
    case kImageHandlingResource:
      WriteResourceSource(ctx, p);
      break;
    default:
      WriteStoredSource(ctx, p);
      break;
  }
}

// The replica's own words, for the alt text of a resource in a MIME part.
const char* SpecialReplicaText(uint32_t word) {
  switch (word) {
    case 0x0E00: return "from user mail file";
    case 0x0E01: return "from address book";
    case 0x0E02: return "from headlines";
    case 0x0E03: return "from bookmark db";
    default: return nullptr;
  }
}

// A reference to an image resource design note.
void WriteResourceReference(XMLGen_Info* ctx, Picture* p, const CDRecordNode* resource) {
  std::string name;
  const RTStatus st = ReadImageResourceName(ctx->Session, ctx->Item, resource, &name);
  const bool formula = (NodeU32(resource, kResourceFlagsAt) & kResourceNameIsFormula) != 0;
  // A name formula that cannot be evaluated names nothing: the picture is written without this
  // source (the evaluator logged why), and the rendering goes on.
  if (st != kRTOk && formula) return;
  if (st != kRTOk) p->Status = st;
  if (!formula) name = name.substr(0, name.find('|'));
  if (name.size() > kNameMax) name.resize(kNameMax);

  if (ctx->MimeMode != 0) {
    const std::string id = CleanImageResourceName(name);
    Put(ctx, " src=\"cid:");
    PutURLPart(ctx, id);
    Put(ctx, "\"");
    p->SourceWritten = true;
    if (p->AltText != nullptr) return;
    const size_t replicaAt = kResourceHintsAt + NodeU16(resource, kResourceServerHintAt) + NodeU16(resource, kResourceFileHintAt);
    const uint32_t low = NodeU32(resource, replicaAt), high = NodeU32(resource, replicaAt + 4);
    char text[64] = "";
    if (const char* special = SpecialReplicaText(low))
      std::snprintf(text, sizeof text, " %s", special);
    else if (low != 0 || high != 0)
      std::snprintf(text, sizeof text, " from __%08lX%08lX.nsf", static_cast<unsigned long>(high),
                    static_cast<unsigned long>(low));
    SourceAlt(ctx, p, id + text);
    return;
  }

  if (ctx->ImageHandling == kHandlingDisk && (ctx->ImageFlags & ImageFlags::ImageResourceToDisk) != 0) {
    const std::string file = DiskFileName(name);
    const std::string folder = ImageFolder(ctx, p);
    if (folder.empty() || file.empty()) return;
    const char* server = ctx->Item != nullptr ? ctx->Item->Server : nullptr;
    const char* database = ctx->Item != nullptr ? ctx->Item->DatabasePath : nullptr;
    std::string chosen;
    PictureFileTarget target;
    target.Folder = folder;
    target.Name = file;
    target.Chosen = &chosen;
    const RTStatus exported = ExportImageResourceToTarget(ctx->Session, server, database, name.c_str(), target);
    if (exported != kRTOk) {
      // As a picture of the note: no source rather than one that names no file; the page goes on.
      const std::string message = "The image resource " + name + " could not be written to " + folder + " (status " +
                                  std::to_string(exported) + "); it is shown without its source";
      ReportImportWarning(message.c_str(), "image resource shown without its source: its file could not be written");
      return;
    }
    PutDiskSource(ctx, chosen);
    p->SourceWritten = true;
    return;
  }

  const std::string path = DatabaseURLPath(ctx, true);
  Put(ctx, " src=\"");
  if (!path.empty()) {
    if (ctx->InPlaceImageURLDirectory != nullptr)
      PutOptionURL(ctx, ctx->InPlaceImageURLDirectory);
    else {
      Put(ctx, "/");
      PutURLPart(ctx, path);
    }
    Put(ctx, "/");
  }
  PutURLPart(ctx, name);
  PutOptionURL(ctx, OpenImageResource(ctx));
  Put(ctx, "\"");
  p->SourceWritten = true;
}

void WriteBorder(XMLGen_Info* ctx, Picture* p, const CDRecordNode* border) {
  const bool none = NodeU16(border, kBorderStyleAt) == 0 && (NodeU16(border, kBorderFlagsAt) & kBorderDropShadow) == 0;
  if (none)
    Put(ctx, " border=\"0\"");
  else
    PutFormat(ctx, " border=\"%u\"", static_cast<unsigned>(NodeU16(border, kBorderLeftWidthAt)));
  const unsigned top = NodeU16(border, kBorderOuterAt), left = NodeU16(border, kBorderOuterAt + 2),
                 bottom = NodeU16(border, kBorderOuterAt + 4), right = NodeU16(border, kBorderOuterAt + 6);
  if (top + bottom != 0) PutFormat(ctx, " vspace=\"%u\"", top > bottom ? top : bottom);
  if (left + right != 0) PutFormat(ctx, " hspace=\"%u\"", left > right ? left : right);
  // One style attribute: the author's, when the HTML attributes bring one.
  char style[1024];
  if (!p->AuthorStyle && WriteBorderStyle(border->Data, border->Length, ctx, style, sizeof style) == kRTOk && style[0] != '\0') {
    Put(ctx, " style=\"");
    Put(ctx, style);
    Put(ctx, "\"");
  }
  p->BorderWritten = true;
}

// Height or width from the author's text, written by this writer and taken out of the text, so that
// the attribute stands once in the element.
bool SizeFromText(XMLGen_Info* ctx, Picture* p, const char* key, const char* attribute) {
  std::string value;
  if (!AttributeValue(p->Other, key, &value)) return false;
  Put(ctx, attribute);
  PutEscaped(ctx, value);
  Put(ctx, "\"");
  std::string text = p->Other;
  RemoveOption(text.data(), key);
  p->Other = text.c_str();
  return true;
}

void WriteHeightWidth(XMLGen_Info* ctx, Picture* p, unsigned height, unsigned width) {
  if (!p->HeightWritten) {
    if (SizeFromText(ctx, p, "height=", " height=\"")) {
      p->HeightWritten = true;
    } else if (height != 0) {
      PutFormat(ctx, " height=\"%u\"", height);
      p->HeightWritten = true;
    }
  }
  if (!p->WidthWritten) {
    if (SizeFromText(ctx, p, "width=", " width=\"")) {
      p->WidthWritten = true;
    } else if (width != 0) {
      PutFormat(ctx, " width=\"%u\"", width);
      p->WidthWritten = true;
    }
  }
}

unsigned GraphicSize(const CDRecordNode* graphic, size_t at) {
  if (NodeU16(graphic, kGraphicResize) == 0) return 0;
  const unsigned size = NodeU16(graphic, at);
  return (NodeU8(graphic, kGraphicFlags) & kGraphicSizeInPixels) != 0 ? size : size / 15;
}

}  // namespace

RTStatus ReadImageResourceName(LSXLsiSession* session, TavloRTItem* item, const CDRecordNode* resource,
                               std::string* name) {
  if (name == nullptr) return kRTBadArgument;
  name->clear();
  const size_t server = NodeU16(resource, kResourceServerHintAt), file = NodeU16(resource, kResourceFileHintAt);
  const size_t length = NodeU16(resource, kResourceNameLengthAt);
  const size_t at = kResourceHintsAt + server + file + kReplicaIdSize;
  if (resource == nullptr || resource->Data == nullptr || resource->Length < at + length) return kRTBadArgument;
  const char* bytes = reinterpret_cast<const char*>(resource->Data + at);
  if ((NodeU32(resource, kResourceFlagsAt) & kResourceNameIsFormula) == 0) {
    name->assign(bytes, length);
    return kRTOk;
  }
  auto buffer = std::make_unique<char[]>(kFormulaBufferSize);
  XMLGen_Info ctx{};
  ctx.Session = session;
  ctx.Item = item;
  uint16_t textLength = 0;
  const RTStatus st = EvaluateFormulaToText(&ctx, bytes, static_cast<uint16_t>(length), buffer.get(), &textLength);
  if (st != kRTOk) return st;
  name->assign(buffer.get(), textLength);
  return kRTOk;
}

RTStatus PXMLGr(XMLGen_Info* ctx, uint16_t /*stopSignature*/, uint16_t /*depth*/) {
  if (ctx == nullptr || ctx->CurrentRecord == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr)
    return kRTBadArgument;
  if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, "PXMLGr - IN");
  CDRecordNode* graphic = ctx->CurrentRecord;

  // An attachment's icon under the mail preset: the attachment writer wrote its note instead.
  if ((ctx->FeatureFlags & FeatureFlags::PresetMode) != 0 && ctx->AttachmentHotspotOpen != 0) {
    while (ctx->CurrentRecord->Next != nullptr && IsPictureRecord(ctx->CurrentRecord->Next->Signature))
      ctx->CurrentRecord = ctx->CurrentRecord->Next;
    return kRTOk;
  }
  if (ctx->ImageHandling == kHandlingIgnore ||
      (ctx->MimeMode != 0 && ctx->AttachmentHotspotOpen != 0 && ctx->AttachmentHandling == kAttachmentHandlingName &&
       ctx->AttachmentGraphic != nullptr))
    return kRTOk;
  if ((ctx->ContentFlags & ContentFlags::SuppressImages) != 0 && ctx->AttachmentHotspotOpen == 0) {
    if (EngineTraceLevel != 0) ServerLog("%s", kRTOk, "Image suppressed due to SuppressImages setting");
    CDRecordNode* node = graphic->Next;
    while (node != nullptr && node->Next != nullptr) {
      const CDRecordSignature s = node->Signature;
      if (s == kSigEnd || s == kSigTextRun || s == kSigBidiTextRun || s == kSigHotspotEnd || s == kSigV4HotspotEnd ||
          s == kSigV5HotspotEnd || IsTableCell(s) || IsTableEnd(s))
        break;
      node = node->Next;
    }
    if (node != nullptr && node->Prev != nullptr) ctx->CurrentRecord = node->Prev;
    return kRTOk;
  }

  char* const start = ctx->OutputCursor;
  Picture p;
  p.Graphic = graphic;
  Put(ctx, "<img");

  // First scan: what the picture is made of, and the author's other attributes.
  for (CDRecordNode* node = graphic->Next; node != nullptr && !EndsPictureScan(node->Signature); node = node->Next) {
    switch (node->Signature) {
      case kSigImageHeader: p.ImageHeader = node; break;
      case kSigBitmapHeader:
        p.BitmapHeader = node;
        p.BitmapNode = node;
        break;
      case kSigAltText: p.AltText = node; break;
      case kSigFloat: p.Float = node; break;
      case kSigVerticalAlign: p.VerticalAlign = node; break;
      case kSigStorageLink: p.StorageLink = node; break;
      case kSigHTMLAttributes:
      case kSigCellHTMLAttributes: {
        const AttributeText name = HTMLAttributeText(node, kAttributeName);
        if (p.Attributes == nullptr && name.Length > 0) p.Attributes = node;
        if (!p.SeenAttributes) p.AuthorStyle = HTMLAttributeText(node, kAttributeStyle).Length > 0;
        p.SeenAttributes = true;
        const AttributeText other = HTMLAttributeText(node, kAttributeOther);
        if (!p.HasOther && other.Length > 0) {
          p.Other.assign(other.Text, other.Length);
          p.Other = p.Other.c_str();  // a NUL inside ends the text
          p.HasOther = true;
        }
        break;
      }
      default: break;
    }
  }

  // The author's own source.
  std::string source;
  if (AttributeValue(p.Other, "src=", &source)) {
    Put(ctx, " src=\"");
    PutAuthorURL(ctx, source);
    Put(ctx, "\"");
    std::string text = p.Other;
    RemoveOption(text.data(), "src=");
    p.Other = text.c_str();
    while (!p.Other.empty() && p.Other.back() == ' ') p.Other.pop_back();
    p.SourceWritten = true;
  }

  // Second scan: a reference to an image resource.
  for (const CDRecordNode* node = graphic->Next; node != nullptr && !EndsPictureScan(node->Signature) && !p.SourceWritten;
       node = node->Next) {
    if (node->Signature == kSigResource && NodeU16(node, kResourceTypeAt) == kResourceTypeReference &&
        NodeU16(node, kResourceClassAt) == kResourceClassImage)
      WriteResourceReference(ctx, &p, node);
  }

  // Third scan, in list order.
  bool attributesWritten = false;
  for (CDRecordNode* node = graphic; node != nullptr; node = node->Next) {
    if (node != graphic && EndsPictureScan(node->Signature)) break;
    switch (node->Signature) {
      case kSigAltText: {
        const std::string_view text = Bytes(node, kAltTextAt, NodeU16(node, kAltTextLengthAt));
        Put(ctx, " alt=\"");
        const bool blank = ctx->BlankAltString != nullptr && text == std::string_view(ctx->BlankAltString);
        if (!blank) PutEscaped(ctx, text);
        Put(ctx, "\"");
        p.AltWritten = true;
        break;
      }
      case kSigBorderInfo:
        if (!p.BorderWritten) WriteBorder(ctx, &p, node);
        break;
      case kSigHTMLAttributes:
      case kSigCellHTMLAttributes:
        // The author's text is written once, with the keys this writer wrote taken out.
        if (!attributesWritten) {
          WriteHTMLAttributes(node->Data, node->Length, ctx, p.Other.data());
          attributesWritten = true;
        }
        break;
      case kSigImageHeader:
        WriteHeightWidth(ctx, &p, NodeU16(node, kImageHeaderHeight), NodeU16(node, kImageHeaderWidth));
        break;
      case kSigBitmapHeader:
        WriteHeightWidth(ctx, &p, NodeU16(node, kBitmapDestHeightAt), NodeU16(node, kBitmapDestWidthAt));
        break;
      case kSigGraphic: {
        const bool hasContent = p.ImageHeader != nullptr || p.BitmapHeader != nullptr || p.StorageLink != nullptr;
        if (graphic->Next == nullptr || (!hasContent && ctx->ImageHandling != kHandlingDefault)) {
          if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, "PXMLGr - Step 17");
          ctx->OutputCursor = start;
          *start = '\0';
          return p.Status;
        }
        if (!p.SourceWritten) WriteGraphicSource(ctx, &p);
        unsigned height = GraphicSize(node, kGraphicDestHeight), width = GraphicSize(node, kGraphicDestWidth);
        if (height == 0 && p.BitmapHeader != nullptr) height = NodeU16(p.BitmapHeader, kBitmapHeight);
        if (width == 0 && p.BitmapHeader != nullptr) width = NodeU16(p.BitmapHeader, kBitmapWidth);
        WriteHeightWidth(ctx, &p, height, width);
        break;
      }
      default: break;
    }
  }

  if (!p.BorderWritten) Put(ctx, " border=\"0\"");
  if (p.Float != nullptr) {
    Put(ctx, NodeU16(p.Float, 2) == 1 ? " align='left'" : " align='right'");
  } else if (p.VerticalAlign != nullptr) {
    switch (NodeU16(p.VerticalAlign, 2)) {
      case 1: Put(ctx, " align='middle'"); break;
      case 2: Put(ctx, " align='top'"); break;
      case 5: Put(ctx, " align='bottom'"); break;
      default: break;
    }
  }
  // A picture without size information is written without one: the browser takes the picture's own.
  WriteHeightWidth(ctx, &p, 0, 0);
  // The document types require a src and an alt on every img.
  if (!p.SourceWritten) Put(ctx, " src=\"\"");
  if (!p.AltWritten) Put(ctx, " alt=\"\"");
  Put(ctx, EmptyEnd(ctx));
  if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, "PXMLGr - OUT");
  if (ctx->OutputOverflow) return kRTNoMemory;
  return p.Status;
}

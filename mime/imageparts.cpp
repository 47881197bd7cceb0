#include "mime/imageparts.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "htmlgen/escape.h"
#include "htmlgen/pictures.h"
#include "htmlgen/xmlgen.h"
#include "images/images.h"
#include "mime/mimebuilder.h"
#include "mime/mimeparts.h"
#include "platform/bytes.h"
#include "platform/dbsearch.h"
#include "platform/files.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "platform/settings.h"
#include "store/attach.h"
#include "store/base64.h"
#include "store/dbaccess.h"
#include "store/partimages.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kHeadersEnd = "\r\n\r\n";
constexpr uint16_t kHotspotTypeFile = 4;
constexpr uint16_t kTabLabelIconFlag = 0x0002;
constexpr uint16_t kResourceNoteLink = 2;
constexpr uint16_t kResourceNamedElement = 3;
constexpr uint16_t kResourceClassSharedImage = 19;
constexpr int kSpillFileTries = 100;
constexpr size_t kContentIdSize = 64;



bool IsFileHotspot(const CDRecordNode* node) {
  uint16_t type = 0, length = 0;
  return node->Signature == kSigHotspotBegin && MimeRecordField16(node, kHotspotTypeAt, &type) && type == kHotspotTypeFile &&
         MimeRecordField16(node, kHotspotDataLengthAt, &length) && length > 0;
}



bool IsTokenChar(unsigned char c) {
  return c > 0x20 && c < 0x7F && std::strchr("()<>@,;:\\\"/[]?=*'%", c) == nullptr;
}

// A part item. Its delimiter begins a line of its own: behind a part whose body does not end with a
// line end (an attachment's name) it carries the CR LF in front, as a closing line does.
void Append(MimeBodyParts_Info* parts, uint32_t flags, std::string_view boundary, std::string_view headers,
            std::string_view body) {
  if (parts->LastStatus != kRTOk) return;
  if (parts->PartBuffer == nullptr || parts->Target == nullptr) {
    RecordMimeFailure(parts, kRTBadArgument);
    return;
  }
  std::string delimiter;
  if (LastMimePartEndsWithLineEnd(parts->Note, parts->Target, &parts->LastPart) == 0) delimiter = kCrLf;
  delimiter += boundary;
  const RTStatus st = AppendMimePart(parts->Note, parts->Target, parts->PartBuffer, parts->PartBufferSize, flags,
                                     kMimePartBody, delimiter, headers, body);
  if (st != kRTOk) RecordMimeFailure(parts, st);
}

void Write(MimeBodyParts_Info* parts, std::string_view text) {
  if (text.empty()) return;
  const RTStatus st = WriteMimeText(&parts->Output, text.data(), text.size());
  if (st != kRTOk) RecordMimeFailure(parts, st);
}

std::string Delimiter(const MimeBodyParts_Info* parts, const char* kind, std::string_view lineEnd) {
  std::string line = "--=_";
  line += kind;
  line += ' ';
  line.append(parts->BoundaryKey != nullptr ? parts->BoundaryKey : "", 0, kBoundaryKeySize);
  line += "_=";
  line += lineEnd;
  return line;
}

// Moves base64 text into a spill file attached to the note: the file is created exclusively, attached
// under its own name and removed from the disk. The attachment's name, or the status of the step that
// failed (a part never names an attachment the note does not hold).
RTStatus SpillToAttachment(MimeBodyParts_Info* parts, long number, const char* shortKey, const char* extension,
                           std::string_view text, std::string* attachmentName) {
  std::string path;
  FILE* file = CreateMimeSpillFile(number, shortKey, extension, &path, attachmentName);
  if (file == nullptr) return plat::kErrFileIo;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  RTStatus st = written && closed ? static_cast<RTStatus>(kRTOk) : static_cast<RTStatus>(plat::kErrFileIo);
  if (st == kRTOk) st = plat::AttachFromFile(parts->Note, path.c_str(), *attachmentName);
  ::unlink(path.c_str());
  return st;
}

// Sends a part whose body is base64 text in the form of the call. noteHeaders: the header lines of
// the part item; fileHeaders: those of the file and buffer forms (line feeds, empty line included).
// The text ends every line with CR LF; the file and buffer forms write line feeds.
void SendImagePart(MimeBodyParts_Info* parts, std::string_view noteHeaders, std::string_view fileHeaders,
                   std::string_view base64, const char* shortKey, long spillNumber, const char* spillExtension) {
  if (parts->Form == kMimeFormNote) {
    const std::string boundary = Delimiter(parts, "related", kCrLf);
    if (base64.size() > kMimeImageSpillLimit) {
      std::string name;
      const RTStatus st = SpillToAttachment(parts, spillNumber, shortKey, spillExtension, base64, &name);
      if (st != kRTOk) {
        RecordMimeFailure(parts, st);
        return;
      }
      Append(parts, kMimePartHasBoundary | kMimePartHasHeaders | kMimePartBodyInObject, boundary, noteHeaders, name);
      return;
    }
    Append(parts, kMimePartHasBoundary | kMimePartHasHeaders, boundary, noteHeaders, base64);
    return;
  }
  // In the buffer form the part follows the rendered text, which need not end its last line.
  std::string text = parts->Form == kMimeFormBuffer ? "\n" : "";
  text += Delimiter(parts, "related", "\n");
  text += fileHeaders;
  text.reserve(text.size() + base64.size());
  for (size_t i = 0; i < base64.size(); ++i)
    if (!(base64[i] == '\r' && i + 1 < base64.size() && base64[i + 1] == '\n')) text += base64[i];
  if (parts->Form == kMimeFormBuffer) {
    // A part goes into the buffer only when it fits with room to spare, and leaves at a flush point.
    if (parts->Output.Used + text.size() + kMimeBufferPartRoom >= parts->Output.Capacity) return;
    Write(parts, text);
    MimeFlushPoint(parts);
    return;
  }
  Write(parts, text);
}

std::string IconNoteHeaders(const BuiltInIcon_Info& icon) {
  return "Content-Type: image/gif; name=\"" + std::string(icon.FileName) + "\"\r\nContent-ID: " + icon.ContentId +
         "\r\nContent-Transfer-Encoding: base64" + std::string(kHeadersEnd);
}

std::string IconFileHeaders(const BuiltInIcon_Info& icon, bool named) {
  std::string head = "Content-Type: image/gif";
  if (named) head += "; name=\"" + std::string(icon.FileName) + "\"";
  return head + "\nContent-Transfer-Encoding: base64\nContent-ID: " + icon.ContentId + "\n\n";
}

void SendIcon(MimeBodyParts_Info* parts, uint16_t which, const char* shortKey) {
  const BuiltInIcon_Info* icon = GetBuiltInIcon(which);
  if (icon == nullptr) return;
  // The buffer form carries only the link icons.
  if (parts->Form == kMimeFormBuffer && which < kIconDocLink) return;
  SendImagePart(parts, IconNoteHeaders(*icon), IconFileHeaders(*icon, which < kIconDocLink),
                BuiltInIconBase64(which, kCrLf), shortKey, 0, "gif");
}

void SendPicture(MimeBodyParts_Info* parts, const CDRecordList_Info* list, const CDRecordNode* graphic,
                 const char* shortKey, bool attachmentIcon) {
  // The buffer form carries no embedded pictures.
  if (parts->Form == kMimeFormBuffer) return;
  const GraphicExtra* extra = GraphicExtraOf(graphic);
  if (extra == nullptr) return;
  // A picture that an earlier graphic shows as well travels in that graphic's part, which the HTML
  // names at every place of it.
  if (parts->Pictures != nullptr && parts->Pictures->Repeats(graphic)) return;
  // An attachment's icon that the rendered HTML does not name (the mail preset writes the attachment
  // as a note, and a message that carries the file leaves the icon out) would travel for nobody.
  if (attachmentIcon && parts->HtmlPartMode == kHtmlPartRendered && parts->Pictures != nullptr &&
      !parts->Pictures->Shown(graphic))
    return;
  const CDRecordNode* header = EmbeddedPictureHeader(list, graphic);
  if (header == nullptr) return;
  uint16_t type = 0;
  const bool jpeg = MimeRecordField16(header, kImageHeaderType, &type) && type == kImageTypeJPEG;
  char id[kContentIdSize];
  if (FormatPictureContentId(id, sizeof id, jpeg, extra->Instance, extra->Offset, parts->BoundaryKey) == 0) {
    RecordMimeFailure(parts, kRTBadArgument);
    return;
  }
  const char* kind = jpeg ? "jpeg" : "gif";
  const uint32_t length = Base64ImageLength(header, 0, 1);
  if (length == 0) return;
  std::string base64(length + 1, '\0');
  RTStatus st = kRTOk;
  const uint32_t written = Base64EncodeImage(base64.data(), base64.size(), header, nullptr, 0, 1, &st);
  if (st != kRTOk || written == 0) {
    RecordMimeFailure(parts, st != kRTOk ? st : kRTBadArgument);
    return;
  }
  base64.resize(written);
  const std::string noteHeaders = std::string("Content-Type: image/") + kind + "\r\nContent-ID: <" + id +
                                  ">\r\nContent-Transfer-Encoding: base64" + std::string(kHeadersEnd);
  const std::string fileHeaders = std::string("Content-Type: image/") + kind +
                                  "\nContent-Transfer-Encoding: base64\nContent-ID: <" + id + ">\n\n";
  SendImagePart(parts, noteHeaders, fileHeaders, base64, shortKey, header->Sequence, jpeg ? "jpg" : "gif");
}

// The key that decrypts the note's attachments, or null when the item has none.
const plat::AttachmentKey* AttachmentKeyOf(const MimeBodyParts_Info* parts) {
  const uint8_t* key = parts->Item != nullptr ? parts->Item->AttachmentKey : nullptr;
  bool keySet = false;
  for (size_t i = 0; key != nullptr && i < plat::kAttachmentKeySize; ++i) keySet = keySet || key[i] != 0;
  return keySet ? reinterpret_cast<const plat::AttachmentKey*>(key) : nullptr;
}

// The base64 text of the note's attachment of that name into the file, found through the build's
// index of the attachments.
void WriteAttachmentBase64(MimeBodyParts_Info* parts, const std::string& name) {
  const NoteAttachment* found = nullptr;
  RTStatus st = parts->Attachments.Find(parts->Note, name, &found);
  // As the look-up by name answered: no attachment of the name is a bad argument.
  if (st == kRTNotFound) st = kRTBadArgument;
  if (st == kRTOk)
    Base64EncodeListedAttachment(parts->Note, *found, AttachmentKeyOf(parts), parts->Output.File, 1, &st);
  if (st != kRTOk) RecordMimeFailure(parts, st);
}

// A picture kept once in an attachment of the note (images/images.h): one part at the first graphic
// that names it, under the Content-ID the HTML writer gives every graphic of it. The note form refers
// to the attachment itself, as an attachment part does, so that the picture travels once and the note
// holds no copy of it besides; the file form writes its base64 text. A name that holds no GIF or JPEG
// picture gives no part (its graphics keep their web address).
void SendStoredPicture(MimeBodyParts_Info* parts, const CDRecordNode* graphic, std::unordered_set<std::string>* sent) {
  if (parts->Form == kMimeFormBuffer) return;
  const std::string name = StoredPictureName(graphic);
  if (name.empty()) return;
  std::string folded = name;
  for (char& c : folded) c = static_cast<char>(plat::FoldAscii(c));
  if (!sent->insert(folded).second) return;
  uint16_t kind = 0;
  if (ReadStoredPicture(&parts->Attachments, parts->Note, name, nullptr, &kind) != kRTOk) return;
  const std::string id = StoredPictureContentId(name, parts->BoundaryKey);
  if (id.empty()) return;
  const std::string type = kind == kImageTypeJPEG ? "image/jpeg" : "image/gif";
  if (parts->Form == kMimeFormNote) {
    Append(parts, kMimePartHasBoundary | kMimePartHasHeaders | kMimePartBodyInObject | kMimePartSharedObject,
           Delimiter(parts, "related", kCrLf),
           "Content-Type: " + type + "\r\nContent-ID: <" + id + ">\r\nContent-Transfer-Encoding: binary" +
               std::string(kHeadersEnd),
           name);
    return;
  }
  Write(parts, Delimiter(parts, "related", "\n") + "Content-Type: " + type +
                   "\nContent-Transfer-Encoding: base64\nContent-ID: <" + id + ">\n\n");
  if (parts->LastStatus != kRTOk) return;
  WriteAttachmentBase64(parts, name);
}

// The name of an image resource reference as stored, or the text of its formula evaluated on the
// note, read exactly as the HTML image writer reads it; empty when it cannot be read.
std::string ResourceName(MimeBodyParts_Info* parts, const CDRecordNode* node) {
  std::string name;
  if (ReadImageResourceName(parts->Session, parts->Item, node, &name) != kRTOk) return {};
  return name;
}

struct EmittedResource {
  std::string Name;
  uint8_t ReplicaId[8];
};

bool NameEndsWithKind(const std::string& name, const char* kind) { return FindNoCase(name.c_str(), kind) != nullptr; }

void SendResource(MimeBodyParts_Info* parts, const CDRecordNode* node, std::vector<EmittedResource>* emitted,
                  const char* shortKey) {
  const std::string stored = ResourceName(parts, node);
  const std::string name = CleanImageResourceName(stored);
  if (name.empty()) return;
  for (const EmittedResource& e : *emitted)
    if (e.Name == name) return;
  const char* kind = "gif";
  if (NameEndsWithKind(name, ".gif"))
    kind = "gif";
  else if (NameEndsWithKind(name, ".jpg") || NameEndsWithKind(name, ".jpeg"))
    kind = "jpeg";
  else if (NameEndsWithKind(name, ".png"))
    kind = "png";
  else if (NameEndsWithKind(name, ".bmp"))
    kind = "bmp";
  else if (NameEndsWithKind(name, ".svg"))
    kind = "svg+xml";  // every cid: the HTML writes names a part, whatever the picture's type

  bool opened = false;
  plat::DbHandle db = OpenResourceDatabase(node, &opened);
  if (db == 0) plat::NoteGetDatabase(parts->Note, &db);
  // The name as stored in the database (the alias cut off, slashes kept) finds the resource.
  const std::string lookup = stored.substr(0, stored.find('|'));
  uint32_t length = Base64ImageResourceLength(parts->Session, db, lookup.c_str(), 0, 1);
  char* text = length > 0 ? GetImageResourceBase64(parts->Session, db, lookup.c_str(), &length, nullptr, 0, 1)
                          : nullptr;
  if (opened) plat::DbClose(db);
  // A resource that cannot be read gives no part.
  if (text == nullptr) return;
  const std::string base64(text, length);
  FreePoolMemory(parts->Session, text);

  EmittedResource entry{name, {}};
  uint16_t server = 0, file = 0;
  if (MimeRecordField16(node, kResourceServerHintAt, &server) && MimeRecordField16(node, kResourceFileHintAt, &file) &&
      node->Length >= kResourceHintsAt + server + file + 8)
    std::memcpy(entry.ReplicaId, node->Data + kResourceHintsAt + server + file, 8);
  emitted->push_back(entry);

  const std::string nameParameter = MimeNameParameter("name", name);
  const std::string noteHeaders = std::string("Content-Type: image/") + kind + "; " + nameParameter +
                                  "\r\nContent-ID: <" + name + ">\r\nContent-Transfer-Encoding: base64" +
                                  std::string(kHeadersEnd);
  const std::string fileHeaders = std::string("Content-Type: image/") + kind + "; " + nameParameter +
                                  "\nContent-Transfer-Encoding: base64\nContent-ID: <" + name + ">\n\n";
  SendImagePart(parts, noteHeaders, fileHeaders, base64, shortKey, node->Sequence, nullptr);
}

// The fixed database of a special replica code, or empty.
std::string SpecialDatabase(uint32_t code) {
  switch (code) {
    case kReplicaUserMailFile: {
      char server[plat::kMaxPath + 1];
      char file[plat::kMaxPath + 1];
      if (!plat::SettingText("MailFile", file, sizeof file)) return {};
      plat::SettingText("MailServer", server, sizeof server);
      return server[0] != '\0' ? std::string(server) + "!!" + file : std::string(file);
    }
    case kReplicaAddressBook:
      return "names.nsf";
    case kReplicaHeadlines:
      return "Headline.nsf";
    case kReplicaBookmarks:
      return "bookmark.nsf";
    default:
      return {};
  }
}

}  // namespace

std::string MimeNameParameter(std::string_view parameter, std::string_view lmbcsName) {
  const std::string utf8 = plat::LmbcsToUtf8(lmbcsName);
  bool ascii = true;
  for (unsigned char c : utf8)
    if (c >= 0x80) ascii = false;
  std::string out(parameter);
  if (ascii) {
    out += "=\"";
    for (char c : utf8) {
      if (c == '\r' || c == '\n' || c == '\0') continue;
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  out += "*=utf-8''";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : utf8) {
    if (IsTokenChar(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

FILE* CreateMimeSpillFile(long number, const char* shortKey, const char* extension, std::string* path,
                          std::string* name) {
  if (EngineTempDirectory[0] == '\0') SelectEngineTempDirectory();
  for (int n = 0; n < kSpillFileTries; ++n) {
    char file[kMimeImageSpillNameSize];
    const int length = extension != nullptr
                           ? std::snprintf(file, sizeof file, "mime%ld_%.8s.%s", number + n, shortKey, extension)
                           : std::snprintf(file, sizeof file, "mime%ld_%.8s", number + n, shortKey);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof file) return nullptr;
    std::string full;
    FILE* stream = plat::CreateFileExclusive(EngineTempDirectory, file, &full, nullptr, plat::TakenName::Fail);
    if (stream == nullptr) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    *path = full;
    *name = file;
    return stream;
  }
  return nullptr;
}

plat::DbHandle OpenResourceDatabase(const CDRecordNode* node, bool* opened) {
  *opened = false;
  uint16_t server = 0, file = 0;
  if (!MimeRecordField16(node, kResourceServerHintAt, &server) || !MimeRecordField16(node, kResourceFileHintAt, &file)) return 0;
  if (node->Length < kResourceHintsAt + server + file) return 0;
  plat::DbHandle db = 0;
  if (file > 0) {
    // The server hint is not used: the database is read where this process finds it.
    const std::string path(reinterpret_cast<const char*>(node->Data + kResourceHintsAt + server), file);
    if (path.find('\0') == std::string::npos && plat::DbOpen(path, &db) == plat::kOK) *opened = true;
    return *opened ? db : 0;
  }
  if (node->Length < kResourceHintsAt + server + file + 8) return 0;
  const uint8_t* id = node->Data + kResourceHintsAt + server + file;
  plat::TimeDate replica{{plat::GetU32(id), plat::GetU32(id + 4)}};
  std::string path = SpecialDatabase(replica.Innards[0]);
  if (path.empty()) {
    char found[plat::kMaxPath + 1];
    if (plat::DbFindByReplicaId(replica, found, sizeof found) == plat::kOK) {
      path = found;
    } else {
      char name[32];
      std::snprintf(name, sizeof name, "__%.8lX%.8lX.nsf", static_cast<unsigned long>(replica.Innards[1]),
                    static_cast<unsigned long>(replica.Innards[0]));
      path = name;
    }
  }
  if (plat::DbOpen(path, &db) == plat::kOK) *opened = true;
  return *opened ? db : 0;
}

void WriteMimeImageParts(MimeBodyParts_Info* parts, const CDRecordList_Info* list, const char* shortKey) {
  if (parts == nullptr || list == nullptr) return;
  bool tabDone = false, checkedDone = false, uncheckedDone = false, linkIconsDone = false, insideFileHotspot = false;
  std::vector<EmittedResource> emitted;
  std::unordered_set<std::string> stored;  // the pictures kept in attachments sent, by folded name
  for (const CDRecordNode* node = NextCDRecord(list, nullptr); node != nullptr; node = NextCDRecord(list, node)) {
    const CDRecordSignature signature = node->Signature;
    uint16_t value = 0;
    if (signature == kSigHotspotBegin || signature == kSigHotspotEnd) {
      // The records between a file-attachment hotspot's begin and end are the attachment's icon.
      insideFileHotspot = signature == kSigHotspotBegin && IsFileHotspot(node);
      continue;
    }
    if (signature == kSigSectionBar) {
      if (parts->TwistyIcon != 0) {
        parts->TwistyIcon = 0;
        SendIcon(parts, kIconCollapse, shortKey);
      }
      continue;
    }
    if (signature == kSigTableLabel) {
      if (!tabDone && parts->TabIcon != 0 && MimeRecordField16(node, kTableLabelFlagsAt, &value) &&
          (value & kTabLabelIconFlag) != 0) {
        tabDone = true;
        SendIcon(parts, kIconTableTab, shortKey);
      }
      continue;
    }
    if (signature == kSigPABDefinition) {
      const int icon = MimeListIconOf(node);
      if (icon == 1 && !uncheckedDone) {
        uncheckedDone = true;
        SendIcon(parts, kIconUnchecked, shortKey);
      } else if (icon == 2 && !checkedDone) {
        checkedDone = true;
        SendIcon(parts, kIconChecked, shortKey);
      }
      continue;
    }
    if (signature == kSigGraphic) {
      // An attachment's icon is a picture of the message as any other, when the HTML shows it.
      SendPicture(parts, list, node, shortKey, insideFileHotspot);
      SendStoredPicture(parts, node, &stored);
      continue;
    }
    const bool resource = IsMimeResourceRecord(signature, false);
    if (!resource && signature != kSigLink2 && signature != kSigLinkExport2) continue;
    uint16_t type = 0, cls = 0, nameLength = 0;
    if (resource && MimeRecordField16(node, kResourceTypeAt, &type) && type == kResourceNamedElement &&
        MimeRecordField16(node, kResourceClassAt, &cls) && cls == kResourceClassSharedImage &&
        MimeRecordField16(node, kResourceNameLengthAt, &nameLength) && nameLength > 0) {
      SendResource(parts, node, &emitted, shortKey);
      continue;
    }
    if (linkIconsDone || (resource && type != kResourceNoteLink)) continue;
    bool any = false;
    for (uint32_t used : parts->LinkIcons) any = any || used != 0;
    if (!any) continue;
    linkIconsDone = true;
    for (uint16_t i = 0; i < 4; ++i)
      if (parts->LinkIcons[i] != 0) SendIcon(parts, static_cast<uint16_t>(kIconDocLink + i), shortKey);
  }
}

void WriteMimeAttachmentParts(MimeBodyParts_Info* parts, const CDRecordList_Info* list) {
  if (parts == nullptr || list == nullptr || parts->Form == kMimeFormBuffer) return;
  for (const CDRecordNode* node = NextCDRecord(list, nullptr); node != nullptr; node = NextCDRecord(list, node)) {
    if (!IsFileHotspot(node)) continue;
    uint16_t dataLength = 0;
    MimeRecordField16(node, kHotspotDataLengthAt, &dataLength);
    const size_t available = node->Length > kHotspotDataAt ? node->Length - kHotspotDataAt : 0;
    const size_t length = dataLength < available ? dataLength : available;
    const char* data = reinterpret_cast<const char*>(node->Data + kHotspotDataAt);
    const size_t objectLength = strnlen(data, length);
    const std::string object(data, objectLength);
    std::string fileName;
    if (objectLength + 1 < length) fileName.assign(data + objectLength + 1, strnlen(data + objectLength + 1, length - objectLength - 1));
    if (fileName.empty()) fileName = object;
    const NoteAttachment* found = nullptr;
    if (object.empty() || parts->Attachments.Find(parts->Note, object, &found) != kRTOk) {
      RecordMimeFailure(parts, kRTNotFound);
      continue;
    }
    const std::string typeLine = "Content-Type: application/octet-stream; " + MimeNameParameter("name", object);
    const std::string dispositionLine = "Content-Disposition: attachment; " + MimeNameParameter("filename", fileName);
    if (parts->Form == kMimeFormNote) {
      Append(parts, kMimePartHasBoundary | kMimePartHasHeaders | kMimePartBodyInObject | kMimePartSharedObject,
             Delimiter(parts, "mixed", kCrLf),
             typeLine + "\r\n" + dispositionLine + "\r\nContent-Transfer-Encoding: binary" + std::string(kHeadersEnd),
             object);
      continue;
    }
    Write(parts, Delimiter(parts, "mixed", "\n") + typeLine + "\n" + dispositionLine +
                     "\nContent-Transfer-Encoding: base64\n\n");
    if (parts->LastStatus != kRTOk) continue;
    WriteAttachmentBase64(parts, object);
  }
}

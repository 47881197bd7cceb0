// LSXLsiSession::CreateDesignElement: a design note created or found, and an item connected to its
// body; image and file resources get their picture or file from a source file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "images/images.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "store/dbaccess.h"
#include "store/designelements.h"
#include "store/editorfilter.h"
#include "store/propstr.h"
#include "store/signatures.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/librarylock.h"

namespace {

// The bytes of a picture file measured before it is taken (as many as the embed measures).
constexpr size_t kPictureHead = 65406;

RTStatus ConnectByKind(TavloRTItem* item, DesignKind kind, const char* server, const char* database,
                       const char* name) {
  switch (kind) {
    case DesignKind::Form: return item->ConnectForm(server, database, name, nullptr);
    case DesignKind::Page: return item->ConnectPage(server, database, name, nullptr);
    case DesignKind::Subform: return item->ConnectSubform(server, database, name, nullptr);
    case DesignKind::SharedField: return item->ConnectSharedField(server, database, name, nullptr);
    case DesignKind::ImageResource: return item->ConnectImageResource(server, database, name, nullptr);
    case DesignKind::FileResource: return item->ConnectFileResource(server, database, name, nullptr);
  }
  return kRTBadArgument;
}

bool OptionIsYes(LSXLsiSession* session, const char* options, const char* key) {
  return GetOptionValue(options, key, session->OptionValue) != 0 && plat::EqualNoCase(session->OptionValue, "Yes");
}

// Puts the source file's picture into the image resource's body, which the caller has made blank.
RTStatus PutPicture(TavloRTItem* item, const std::string& source, bool bare, const char* options,
                    const std::string& name) {
  std::unique_ptr<TavloRTChunk> old(item->DefineChunk("Graphic 1"));
  if (old != nullptr && old->Exists()) old->Remove();
  old.reset();
  std::unique_ptr<TavloRTChunk> everything(item->DefineChunk(kRichTextEverything));
  if (everything == nullptr) return kRTNoMemory;
  const RTStatus status = everything->AppendGraphic("File", source.c_str(), bare ? "" : options);
  if (status == kRTOk && !bare && FindNoCase(source.c_str(), ".bmp") != nullptr &&
      FindNoCase(name.c_str(), ".bmp") == nullptr)
    everything->ConvertBitmaps("");
  return status;
}

void Say(LSXLsiSession* session, const std::string& text) {
  if (SuppressMessagesFlag != 0) return;
  std::snprintf(session->MessageBuffer, sizeof session->MessageBuffer, "%s", text.c_str());
  ShowHostMessage(session->MessageBuffer);
}

bool EndsWithNoCase(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && plat::EqualNoCase(std::string_view(text).substr(text.size() - end.size()), end);
}

// Whether the source file can become the element, checked whole before anything is created or
// replaced: a regular file this user may read (opened without waiting, so that a FIFO or a device
// cannot hold the call); a file resource's at most kMaxFileResourceSize bytes; an image resource's a
// picture the graphic import takes: one an editor import filter reads by its extension, a .CD file, or
// a GIF, JPEG or BMP file that is the picture its extension names. The message that says why not,
// else empty.
std::string SourceRefusal(LSXLsiSession* session, DesignKind kind, const std::string& source) {
  const std::string quoted = "'" + source + "'";
  const int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    return "the file " + quoted + " cannot be read (status " + std::to_string(kRTFileOpenFailed) + ")";
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return "the file " + quoted + " is not a regular file (status " + std::to_string(kRTFileOpenFailed) + ")";
  }
  // The head a picture is measured by (EmbedImageFile sniffs as much).
  std::vector<uint8_t> head(kind == DesignKind::ImageResource ? kPictureHead : 0);
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (kind == DesignKind::FileResource) {
    if (st.st_size > static_cast<off_t>(kMaxFileResourceSize))
      return "the file " + quoted + " holds " + std::to_string(st.st_size) + " bytes, more than the " +
             std::to_string(kMaxFileResourceSize) + " a file resource holds (status " + std::to_string(kRTNoMemory) +
             ")";
    return {};
  }
  EditorFilter_Info filter{};
  if (FindEditorFilter(session, source.c_str(), &filter, true, false) != 0 || EndsWithNoCase(source, ".CD")) return {};
  const uint16_t type = PictureFileType(source.c_str());
  if (type == 0)
    return "the file " + quoted + " is no picture an image resource takes: GIF, JPEG or BMP, or one an import " +
           "filter reads (status " + std::to_string(kRTBadArgument) + ")";
  const bool gif = got >= 6 && (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
  const bool jpeg = got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  const bool bmp = got >= 2 && head[0] == 'B' && head[1] == 'M';
  struct Picture {
    uint16_t Type;
    const char* Name;
    bool Is;
  };
  const Picture pictures[] = {{kImageTypeGIF, "GIF", gif}, {kImageTypeJPEG, "JPEG", jpeg}, {kImageTypeBMP, "BMP", bmp}};
  for (const Picture& p : pictures) {
    if (p.Type != type) continue;
    // A GIF or JPEG is also measured as the embed measures it (a JPEG without its frame is none).
    const bool whole = type == kImageTypeBMP || ImageDataMakesPicture(head.data(), static_cast<uint32_t>(got), type);
    if (!p.Is || !whole)
      return "the file " + quoted + " is not the " + p.Name + " picture its name says (status " +
             std::to_string(kRTBadArgument) + ")";
  }
  return {};
}

// A note this call created goes again when the element could not be made whole: a later create
// would find it and keep it as it is.
void RemoveCreatedNote(LSXLsiSession* session, const char* server, const char* database, uint32_t id) {
  if (id == 0) return;
  plat::DbHandle db = 0;
  if (OpenDatabaseByName(session, server != nullptr ? server : "", database != nullptr ? database : "", &db) != kRTOk)
    return;
  plat::NoteDelete(db, id, 0);
  plat::DbClose(db);
}

}  // namespace

TavloRTItem* LSXLsiSession::CreateDesignElement(const char* kind, const char* server, const char* database,
                                                const char* name, const char* options) {
  const LibraryGuard guard;
  std::unique_ptr<TavloRTItem> item(new (std::nothrow) TavloRTItem(this));
  if (item == nullptr || item->State == nullptr) return nullptr;
  if (name == nullptr || name[0] == '\0') return nullptr;
  if (options == nullptr) options = "";

  std::string elementName = name;
  if (OptionIsYes(this, options, "URLEncode=")) {
    for (char& c : elementName) {
      if (c == '\\') c = '/';
      else if (c == ' ') c = '+';
      else if (c == ':') c = '_';
    }
  }
  // A text without '=' is the path of a source file, which also asks for an existing element to be
  // overwritten.
  const bool barePath = options[0] != '\0' && std::strchr(options, '=') == nullptr;
  const bool overwrite = barePath || OptionIsYes(this, options, "Overwrite=");
  std::string source = barePath ? options : "";
  if (!barePath && GetOptionValue(options, "SourceFile=", OptionValue) != 0) source = OptionValue;
  const bool overrideSave = OptionIsYes(this, options, "OverrideSave=");

  const DesignKind_Info* row = FindDesignKind(kind);
  if (row == nullptr) {
    item->LastStatus = kRTFileOpenFailed;
    return nullptr;
  }
  const bool resource = row->Kind == DesignKind::FileResource || row->Kind == DesignKind::ImageResource;
  const bool withSource = resource && !source.empty();
  const std::string said = std::string("ORVEL: ") + row->Name + " '" + elementName + "' was not created: ";
  // A source that cannot become the element is refused before anything is created or overwritten.
  if (withSource) {
    const std::string refusal = SourceRefusal(this, row->Kind, source);
    if (!refusal.empty()) {
      Say(this, said + refusal + ".");
      return nullptr;
    }
  }
  uint32_t created = 0;
  bool found = false;
  DesignNoteArgs args;
  args.Kind = row;
  args.Server = server;
  args.Database = database;
  args.Name = elementName.c_str();
  args.Overwrite = overwrite;
  // A resource's new body is made in the connected note and stored only once it is whole: the
  // stored body stays until then.
  args.KeepBody = withSource;
  args.Created = &created;
  args.Found = &found;
  if (CreateDesignNote(this, args) != kRTOk) return nullptr;

  // A file resource without a file is created, not connected.
  if (row->Kind == DesignKind::FileResource && source.empty()) return item.release();
  if (ConnectByKind(item.get(), row->Kind, server, database, elementName.c_str()) != kRTOk) {
    item.reset();
    RemoveCreatedNote(this, server, database, created);
    return nullptr;
  }
  // An element that is there already and not to be overwritten is answered as it stands (the
  // message said so): its picture or file is not touched.
  if (!withSource || (found && !overwrite)) return item.release();

  RTStatus status = kRTOk;
  if (row->Kind == DesignKind::ImageResource) {
    // Overwriting, the body starts blank, as a new element's does.
    if (found) status = item->CreateBlankRichTextItem();
    if (status == kRTOk) status = PutPicture(item.get(), source, barePath, options, elementName);
  } else {
    const char* dot = std::strrchr(elementName.c_str(), '.');
    const std::string extension = dot != nullptr ? dot + 1 : "txt";
    status = item->CreateFileResourceRichTextItem(extension.c_str(), source.c_str());
  }
  // Both kinds store themselves unless the caller saves.
  if (status == kRTOk && !overrideSave) status = item->Save();
  if (status == kRTOk) return item.release();
  // The stored element is as it was: the connected note, never saved, goes.
  item.reset();
  RemoveCreatedNote(this, server, database, created);
  Say(this, said + "the file '" + source + "' could not be stored in it (status " + std::to_string(status) + ").");
  return nullptr;
}

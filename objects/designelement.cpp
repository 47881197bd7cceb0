// LSXLsiSession::CreateDesignElement: a design note created or found, and an item connected to its
// body; image and file resources get their picture or file from a source file.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "images/images.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "store/dbaccess.h"
#include "store/designelements.h"
#include "store/propstr.h"
#include "store/signatures.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/librarylock.h"

namespace {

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

// Replaces the image resource's picture by the source file's.
RTStatus PutPicture(LSXLsiSession* session, TavloRTItem* item, const std::string& source, bool bare,
                    const char* options, const std::string& name) {
  std::unique_ptr<TavloRTChunk> old(item->DefineChunk("Graphic 1"));
  if (old != nullptr && old->Exists()) old->Remove();
  old.reset();
  std::unique_ptr<TavloRTChunk> everything(item->DefineChunk(kRichTextEverything));
  if (everything == nullptr) return kRTNoMemory;
  const RTStatus status = everything->AppendGraphic("File", source.c_str(), bare ? "" : options);
  if (status == kRTOk && !bare && FindNoCase(source.c_str(), ".bmp") != nullptr &&
      FindNoCase(name.c_str(), ".bmp") == nullptr)
    everything->ConvertBitmaps("");
  (void)session;
  return status;
}

void Say(LSXLsiSession* session, const std::string& text) {
  if (SuppressMessagesFlag != 0) return;
  std::snprintf(session->MessageBuffer, sizeof session->MessageBuffer, "%s", text.c_str());
  ShowHostMessage(session->MessageBuffer);
}

// Whether the source file can become the element: a file resource's at most kMaxFileResourceSize
// bytes; an image resource's a picture of the type its extension names (GIF, JPEG, BMP; other
// pictures are left to the editor's import filters). The message that says why not, else empty.
std::string SourceRefusal(DesignKind kind, const std::string& source) {
  const std::string quoted = "'" + source + "'";
  std::FILE* file = std::fopen(source.c_str(), "rb");
  struct stat st {};
  if (file == nullptr || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (file != nullptr) std::fclose(file);
    return "the file " + quoted + " cannot be read (status " + std::to_string(kRTFileOpenFailed) + ")";
  }
  uint8_t head[8] = {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (kind == DesignKind::FileResource) {
    if (st.st_size > static_cast<off_t>(kMaxFileResourceSize))
      return "the file " + quoted + " holds " + std::to_string(st.st_size) + " bytes, more than the " +
             std::to_string(kMaxFileResourceSize) + " a file resource holds (status " + std::to_string(kRTNoMemory) +
             ")";
    return {};
  }
  const uint16_t type = PictureFileType(source.c_str());
  const bool gif = got >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
  const bool jpeg = got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  const bool bmp = got >= 2 && head[0] == 'B' && head[1] == 'M';
  struct Picture {
    uint16_t Type;
    const char* Name;
    bool Is;
  };
  const Picture pictures[] = {{kImageTypeGIF, "GIF", gif}, {kImageTypeJPEG, "JPEG", jpeg}, {kImageTypeBMP, "BMP", bmp}};
  for (const Picture& p : pictures)
    if (p.Type == type && !p.Is)
      return "the file " + quoted + " is not the " + p.Name + " picture its name says (status " +
             std::to_string(kRTBadArgument) + ")";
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
  // A source that cannot become the element is refused before anything is created or overwritten.
  if (!source.empty() && (row->Kind == DesignKind::FileResource || row->Kind == DesignKind::ImageResource)) {
    const std::string refusal = SourceRefusal(row->Kind, source);
    if (!refusal.empty()) {
      Say(this, std::string("ORVEL: ") + row->Name + " '" + elementName + "' was not created: " + refusal + ".");
      return nullptr;
    }
  }
  uint32_t created = 0;
  DesignNoteArgs args;
  args.Kind = row;
  args.Server = server;
  args.Database = database;
  args.Name = elementName.c_str();
  args.Overwrite = overwrite;
  args.Created = &created;
  if (CreateDesignNote(this, args) != kRTOk) return nullptr;

  // A file resource without a file is created, not connected.
  if (row->Kind == DesignKind::FileResource && source.empty()) return item.release();
  if (ConnectByKind(item.get(), row->Kind, server, database, elementName.c_str()) != kRTOk) {
    item.reset();
    RemoveCreatedNote(this, server, database, created);
    return nullptr;
  }

  RTStatus status = kRTOk;
  if (row->Kind == DesignKind::ImageResource && !source.empty()) {
    status = PutPicture(this, item.get(), source, barePath, options, elementName);
  } else if (row->Kind == DesignKind::FileResource) {
    const char* dot = std::strrchr(elementName.c_str(), '.');
    const std::string extension = dot != nullptr ? dot + 1 : "txt";
    status = item->CreateFileResourceRichTextItem(extension.c_str(), source.c_str());
    if (status == kRTOk && !overrideSave) status = item->Save();
  }
  if (status == kRTOk) return item.release();
  item.reset();
  RemoveCreatedNote(this, server, database, created);
  return nullptr;
}

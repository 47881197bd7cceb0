// LSXLsiSession::CreateDesignElement: a design note created or found, and an item connected to its
// body; image and file resources get their picture or file from a source file.
#include <cstring>
#include <memory>
#include <string>

#include "platform/nocase.h"
#include "store/designelements.h"
#include "store/propstr.h"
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
  DesignNoteArgs args;
  args.Kind = row;
  args.Server = server;
  args.Database = database;
  args.Name = elementName.c_str();
  args.Overwrite = overwrite;
  if (CreateDesignNote(this, args) != kRTOk) return nullptr;

  // A file resource without a file is created, not connected.
  if (row->Kind == DesignKind::FileResource && source.empty()) return item.release();
  if (ConnectByKind(item.get(), row->Kind, server, database, elementName.c_str()) != kRTOk) return nullptr;

  RTStatus status = kRTOk;
  if (row->Kind == DesignKind::ImageResource && !source.empty()) {
    status = PutPicture(this, item.get(), source, barePath, options, elementName);
  } else if (row->Kind == DesignKind::FileResource) {
    const char* dot = std::strrchr(elementName.c_str(), '.');
    const std::string extension = dot != nullptr ? dot + 1 : "txt";
    status = item->CreateFileResourceRichTextItem(extension.c_str(), source.c_str());
    if (status == kRTOk && !overrideSave) status = item->Save();
  }
  return status == kRTOk ? item.release() : nullptr;
}

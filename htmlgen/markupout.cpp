/*
 * Turns document text, file names and note identifiers into pieces of markup and appends them at
 * the output cursor. Put and PutEscaped are the two ways out to the writers in escape and
 * tagstack; the URL writers share one replacing loop and differ only in which bytes they exchange.
 * The functions that return strings build paths and identifiers without writing anything, so their
 * callers must still escape the result, as PutWrittenFileURL does with WrittenFileAddress. Appends
 * report no status here; a full buffer shows only in the context's overflow flag.
 */
#include "htmlgen/markupout.h"

#include <strings.h>

#include <filesystem>

#include "htmlgen/escape.h"
#include "htmlgen/tagstack.h"
#include "platform/lmbcs.h"
#include "platform/notesdb.h"
#include "platform/settings.h"
#include "store/dbaccess.h"
#include "store/filename.h"
#include "store/rtitem.h"
#include "store/session.h"

namespace markupout {

namespace {

bool PlainURLByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/' || c == ':';
}

plat::UniversalNoteId OwnUnid(const XMLGen_Info* ctx) {
  plat::OriginatorId oid{};
  // A failed lookup may leave the id partly filled, so it is reset and the caller gets all zeros.
  if (ctx->Item == nullptr || ctx->Item->NoteHandle == 0 ||
      plat::NoteGetOriginatorId(ctx->Item->NoteHandle, &oid) != plat::kOK)
    oid = plat::OriginatorId{};
  return plat::UnidOf(oid);
}

}  // namespace

void Put(XMLGen_Info* ctx, std::string_view text) {
  if (!text.empty()) AppendOutput(ctx, text.data(), text.size());
}

// The length is passed on as 16 bits, so text beyond 65535 bytes is cut rather than wrapped to a
// small count.
void PutEscaped(XMLGen_Info* ctx, std::string_view text) {
  if (!text.empty())
    WriteEscapedText(ctx, text.data(), static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF)), 1, 0, 0);
}

namespace {

// Writes the text with each byte that `replace` gives a replacement for (a non-empty view, which may
// live in `hex`) written as that replacement.
template <typename Replace>
void PutReplacing(XMLGen_Info* ctx, std::string_view text, Replace replace) {
  // Start of the stretch not yet written. Unchanged bytes go out in whole stretches, just before a
  // replacement and once after the loop.
  size_t run = 0;
  char hex[4];
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string_view with = replace(static_cast<unsigned char>(text[i]), hex);
    if (with.empty()) continue;
    Put(ctx, text.substr(run, i - run));
    Put(ctx, with);
    run = i + 1;
  }
  Put(ctx, text.substr(run));
}

// The view points into hex, which holds "%XX" and its terminator, so it must be written before the
// next byte reuses the buffer.
std::string_view Percent(unsigned char c, char* hex) {
  std::snprintf(hex, 4, "%%%02X", c);
  return std::string_view(hex, 3);
}

}  // namespace

void PutURLPart(XMLGen_Info* ctx, std::string_view text) {
  PutReplacing(ctx, text, [](unsigned char c, char* hex) -> std::string_view {
    if (PlainURLByte(c)) return {};
    // "my docs\a&b" comes out as "my%20docs/a%26b".
    return c == '\\' ? std::string_view("/") : Percent(c, hex);
  });
}

void PutAuthorURL(XMLGen_Info* ctx, std::string_view url) {
  PutReplacing(ctx, url, [](unsigned char c, char* hex) -> std::string_view {
    if (c == '&') return "&amp;";
    // "%" passes unchanged, so escapes already in the URL are not encoded a second time.
    const bool unsafe = c <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == 0x7F;
    return unsafe ? Percent(c, hex) : std::string_view();
  });
}

void PutOptionURL(XMLGen_Info* ctx, std::string_view text) {
  PutReplacing(ctx, text, [](unsigned char c, char* hex) -> std::string_view {
    // Unlike in PutAuthorURL, "&" and the blank stay: the text may already carry entities, and
    // "&amp;" must not become "&amp;amp;".
    const bool unsafe = c < ' ' || c == '"' || c == '\'' || c == '<' || c == '>';
    return unsafe ? Percent(c, hex) : std::string_view();
  });
}

std::string PlainFileName(std::string_view name) {
  const size_t cut = name.find('\0');
  if (cut != std::string_view::npos) name = name.substr(0, cut);
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string plain;
  // The cast keeps bytes beyond ASCII, which a signed char would make negative and drop. Colons go
  // too: "C:\tmp\a:b.txt" gives "ab.txt". The dot test has to follow, since ":.." only becomes
  // ".." here.
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= ' ' && c != 0x7F && c != ':') plain += c;
  if (plain == "." || plain == "..") plain.clear();
  return plain;
}

std::string DatabaseURLPath(const XMLGen_Info* ctx, bool withinFile) {
  std::string path = ctx->Item != nullptr && ctx->Item->DatabasePath != nullptr ? ctx->Item->DatabasePath : "";
  char data[1024];
  size_t length = 0;
  if (plat::GetDataDirectory(data, sizeof data, &length) == plat::kOK && length > 0 && length < sizeof data) {
    std::string_view dir(data, length);
    while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.remove_suffix(1);
    size_t at = 0;
    // A path may have a leading separator that the directory lacks: "/C:/data/mail/x.nsf" under
    // "C:/data" is compared from its second character and gives "mail/x.nsf".
    if (!path.empty() && (path[0] == '/' || path[0] == '\\') && !(dir.size() > 0 && (dir[0] == '/' || dir[0] == '\\')))
      at = 1;
    // The match ignores case and must end at a separator or the end of the path, so "/data" is not
    // taken off "/database/x.nsf".
    if (!dir.empty() && path.size() >= at + dir.size() &&
        strncasecmp(path.c_str() + at, std::string(dir).c_str(), dir.size()) == 0 &&
        (path.size() == at + dir.size() || path[at + dir.size()] == '/' || path[at + dir.size()] == '\\')) {
      path.erase(0, at + dir.size());
      if (!path.empty() && (path[0] == '/' || path[0] == '\\')) path.erase(0, 1);
    }
  }
  for (char& c : path)
    if (c == '\\') c = '/';
  if (withinFile) {
    const size_t bang = path.find("!!");
    if (bang != std::string::npos) path.erase(0, bang + 2);
  }
  while (!path.empty() && path[0] == '/') path.erase(0, 1);
  return path;
}

std::string NoteUnidText(const XMLGen_Info* ctx) {
  const plat::UniversalNoteId unid = ctx->UseUNIDValid != 0 ? ctx->UseUNID : OwnUnid(ctx);
  char text[40];
  std::snprintf(text, sizeof text, "%08lx%08lx%08lx%08lx", static_cast<unsigned long>(unid.File[1]),
                static_cast<unsigned long>(unid.File[0]), static_cast<unsigned long>(unid.Note.Innards[1]),
                static_cast<unsigned long>(unid.Note.Innards[0]));
  return text;
}

// Ignores UseUNID, unlike NoteUnidText, so the key stays that of the note itself.
std::string NoteContentKey(const XMLGen_Info* ctx) {
  const plat::UniversalNoteId unid = OwnUnid(ctx);
  char text[24];
  std::snprintf(text, sizeof text, "%08lX%08lX", static_cast<unsigned long>(unid.Note.Innards[1]),
                static_cast<unsigned long>(unid.Note.Innards[0]));
  return text;
}

bool MakeFolder(const char* path) { return path != nullptr && *path != '\0' && CreateDirectoryPath(path) == 1; }

std::string DiskFileName(std::string_view lmbcsName) { return DiskFileNameOf(lmbcsName); }

std::string WrittenFileAddress(const XMLGen_Info* ctx, std::string_view folder, std::string_view name) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path file = fs::path(folder) / fs::path(name);
  // A null page folder means the page is no file; an empty one means the current directory.
  if (ctx->PageFolder != nullptr) {
    const fs::path page = fs::absolute(ctx->PageFolder[0] != '\0' ? fs::path(ctx->PageFolder) : fs::path("."), error);
    const fs::path whole = fs::absolute(file, error);
    if (!error) {
      // Purely textual, so neither path has to exist. A page in "/out/pages" and a file
      // "/out/img/a.gif" give "../img/a.gif"; the result is empty when no relative path can be
      // formed, and the folder then stays as given.
      const fs::path relative = whole.lexically_normal().lexically_relative(page.lexically_normal());
      if (!relative.empty()) file = relative;
    }
  }
  std::string address = file.lexically_normal().generic_string();
  // A first segment with a ":" would read as a URL scheme.
  const size_t colon = address.find(':');
  // With no "/" at all, find returns the largest value, so "a:b.gif" also becomes "./a:b.gif".
  if (colon != std::string::npos && colon < address.find('/') && address[0] != '/') address.insert(0, "./");
  return address;
}

void PutWrittenFileURL(XMLGen_Info* ctx, const char* urlFolder, std::string_view folder, std::string_view name) {
  if (urlFolder != nullptr && urlFolder[0] != '\0') {
    // The folder is a URL already and keeps its escapes, while the name is raw and gets
    // percent-encoded.
    PutOptionURL(ctx, urlFolder);
    Put(ctx, "/");
    PutURLPart(ctx, name);
    return;
  }
  PutURLPart(ctx, WrittenFileAddress(ctx, folder, name));
}

std::string EngineTempFolder() {
  // The directory is chosen on first use. The loop below stops at one character so that "/"
  // survives.
  if (EngineTempDirectory[0] == '\0') SelectEngineTempDirectory();
  std::string folder(EngineTempDirectory);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace markupout

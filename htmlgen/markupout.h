// Output helpers that the picture, layer and attachment writers share: texts and formatted texts at
// OutputCursor, attribute values escaped, URL parts percent-encoded, file names made safe for a path,
// and the note's identifiers and database path as the URLs into the web server's view of a note give
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "htmlgen/xmlgen.h"
#include "store/hostapi.h"

namespace markupout {

inline bool XHTML(const XMLGen_Info* ctx) { return ctx->GenerationMode != kGenerationHTML; }
inline const char* EmptyEnd(const XMLGen_Info* ctx) { return XHTML(ctx) ? " />" : ">"; }

void Put(XMLGen_Info* ctx, std::string_view text);

template <typename... Args>
void PutFormat(XMLGen_Info* ctx, const char* format, Args... args) {
  char text[512];
  const int n = std::snprintf(text, sizeof text, format, args...);
  if (n > 0) Put(ctx, std::string_view(text, n < static_cast<int>(sizeof text) ? static_cast<size_t>(n) : sizeof text - 1));
}

// Text or an attribute value: markup characters and quotes as references, line ends dropped.
void PutEscaped(XMLGen_Info* ctx, std::string_view text);

// A URL part from document text: letters, digits and "-._~/:" as they are, a backslash as "/", every
// other byte (blank, quote, "&", "<", "#", "?", non-ASCII ...) as "%XX", so that it can end neither
// the attribute nor the path.
void PutURLPart(XMLGen_Info* ctx, std::string_view text);
// A URL the author gave whole (a picture at a web address): kept as written but that each byte which
// could end the attribute or the tag, a control or a blank is written as "%XX", and "&" as "&amp;".
void PutAuthorURL(XMLGen_Info* ctx, std::string_view url);

// A URL text of the caller's options (a directory, an "?Open..." suffix): written as given, its
// entities kept, but that a quote, "<" or ">" is written as "%XX".
void PutOptionURL(XMLGen_Info* ctx, std::string_view text);

// The last part of a name taken from a document, for a path on this machine: what follows the last
// "/" or "\", without controls; empty for "", "." and "..", so that a name never leaves its folder.
std::string PlainFileName(std::string_view name);

// 0, or 263 once an append has not fitted.
inline RTStatus OutputStatus(const XMLGen_Info* ctx) { return ctx->OutputOverflow ? kRTNoMemory : kRTOk; }

// The rendered item's database path for URLs: without the data directory it lies in (and the
// separator behind it), backslashes as "/"; with withinFile, only what follows "!!" when it holds one.
std::string DatabaseURLPath(const XMLGen_Info* ctx, bool withinFile);

// The note's universal id in URL form, 32 lower-case digits (file part, then note part, each word
// high first): the "UseUNID=" id when given, else the note's own.
std::string NoteUnidText(const XMLGen_Info* ctx);

// The 16 upper-case digits of the note part of the note's own id, which the MIME builder keys its
// Content-IDs with; zeros when the note cannot say.
std::string NoteContentKey(const XMLGen_Info* ctx);

// Creates the folder and its missing parents; true when it exists afterwards.
bool MakeFolder(const char* path);

// A name from a document made the name of a file on this machine (DiskFileNameOf): in UTF-8, the
// characters it shows in the page and the caption, cut to what a file system takes.
std::string DiskFileName(std::string_view lmbcsName);

// Where a link finds a file written into `folder` as `name` (a name, or "sub/name"), for a page
// without a URL folder for it: relative to the page's folder when the page is a file, else the folder
// as given and the name. Not yet URL-escaped.
std::string WrittenFileAddress(const XMLGen_Info* ctx, std::string_view folder, std::string_view name);

// The link to a written file: below the URL folder when one is given (not empty), else
// WrittenFileAddress; each part escaped as a URL.
void PutWrittenFileURL(XMLGen_Info* ctx, const char* urlFolder, std::string_view folder, std::string_view name);

// The engine's temporary folder without its trailing separator: where the DISK forms write when no
// folder is named. Every file written there is one of its own (made exclusively, never through a
// link, mode 0600, renamed on a clash), and the source names the file written.
std::string EngineTempFolder();

}  // namespace markupout

/*
 * Runs the filter modules named in the settings, which convert foreign files to CD files and back,
 * and reads plain text into an item. A search of the numbered settings entries supplies a module
 * and its text; the import and export calls load that module, run it on a context holding the CD
 * file's name, and show its failure text. After an import, the output of a JPEG or GIF filter can
 * be rebuilt around the original image bytes. Text import needs no module and writes records
 * straight to the item's writer. The search and the failure text share the session's WorkText, so
 * each overwrites the other's content.
 */
#include "store/editorfilter.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/nocase.h"
#include "platform/ods.h"
#include "platform/settings.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/propstr.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

constexpr uint16_t kOdsGraphic = 166;
constexpr uint16_t kOdsBitmapHeader = 162;
constexpr uint16_t kOdsImageHeader = 705;
constexpr uint16_t kOdsImageSegment = 706;
// A long-form header is a two-byte signature followed by a four-byte length.
constexpr size_t kLongHeaderSize = 6;
constexpr size_t kGraphicVersionOffset = 24;  // the byte after the resize word
constexpr size_t kBitmapWidthOffset = 22;
constexpr size_t kBitmapHeightOffset = 24;
// A text run holds at most this many bytes of text: an imported line of 31,999 characters of
// several bytes each is split into runs of whole characters.
constexpr size_t kMaxRunText = 32000;

// Splits a settings value at commas; fields[i] are views into value.
std::vector<std::string_view> SplitFields(std::string_view value) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  // Runs one step past the end so that the last field is added too: "a,,b" gives "a", an empty
  // field and "b", and an empty value gives one empty field. The views die with the text they
  // point into.
  for (size_t i = 0; i <= value.size(); ++i) {
    if (i == value.size() || value[i] == ',') {
      fields.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

bool CopyField(std::string_view field, char* out, size_t cap) {
  // Equal length is refused as well, because the terminator needs a byte; out is then left
  // unchanged.
  if (field.size() >= cap) return false;
  std::memcpy(out, field.data(), field.size());
  out[field.size()] = '\0';
  return true;
}

// The filter's module is released whatever happens to the call.
class LoadedModule {
 public:
  ~LoadedModule() {
    if (handle_ != 0) plat::ModuleFree(handle_);
  }
  plat::Status Load(const char* name) { return plat::ModuleLoad(name, &handle_, &entry_); }
  plat::ModuleHandle Handle() const { return handle_; }
  plat::FilterEntryFn Entry() const { return entry_; }

 private:
  // 0 means that nothing is loaded, and the destructor then has nothing to release.
  plat::ModuleHandle handle_ = 0;
  plat::FilterEntryFn entry_ = nullptr;
};

// Calls the module on the context; shows the module's text for a failure, prefixed as asked.
RTStatus CallFilter(LSXLsiSession* session, const FilterRun_Info& run, plat::FilterContext* context,
                    const char* messagePrefix, LoadedModule* module) {
  if (run.Filter == nullptr || run.Path == nullptr) return kRTBadArgument;
  // The module object belongs to the caller, so the library stays loaded until the caller's
  // function ends, past the status text fetched below.
  if (module->Load(run.Filter->Module) != plat::kOK) return kRTBadArgument;
  const RTStatus status =
      module->Entry()(context, plat::kFilterConvert, module->Handle(), run.Filter->Text, run.Path);
  if (status != kRTOk) {
    const size_t prefix = std::strlen(messagePrefix);
    // Copied without its terminator: the module's text is written directly behind the prefix, into
    // what is left of WorkText.
    std::memcpy(session->WorkText, messagePrefix, prefix);
    plat::ModuleStatusText(module->Handle(), status, session->WorkText + prefix, sizeof session->WorkText - prefix);
    ShowHostMessage(session->WorkText);
  }
  return status;
}

bool ReadExactly(std::FILE* file, void* out, size_t n) { return std::fread(out, 1, n, file) == n; }

// Reads a long-form record header at the file's position: its signature and length.
bool ReadLongHeader(std::FILE* file, uint8_t* header, uint16_t* signature, uint32_t* length) {
  // The six bytes stay in the caller's buffer, so the rest of the record can be read in behind
  // them.
  if (!ReadExactly(file, header, kLongHeaderSize)) return false;
  *signature = plat::GetU16(header);
  *length = plat::GetU32(header + 2);
  return true;
}

// Takes the data-type word and the picture record from the filter's file, adds an image header,
// and fills the segments with the bytes of the original image. The filter's own bitmap supplies
// the width and height and is otherwise dropped. The caller opens and closes the three files.
RTStatus WrapImage(std::FILE* image, long imageSize, std::FILE* filter, std::FILE* out, uint16_t imageType) {
  uint8_t word[2];
  if (!ReadExactly(filter, word, sizeof word)) return kRTBadArgument;

  // The filter's picture record, then its bitmap header: each checked before it is used.
  const uint16_t graphicSize = plat::OdsLength(kOdsGraphic);
  const uint16_t bitmapSize = plat::OdsLength(kOdsBitmapHeader);
  std::vector<uint8_t> graphic(graphicSize);
  uint16_t signature = 0;
  uint32_t length = 0;
  // The signature and length are checked before the rest is read, so a record shorter than the
  // expected structure is refused.
  if (!ReadLongHeader(filter, graphic.data(), &signature, &length) || signature != kSigGraphic || length < graphicSize ||
      !ReadExactly(filter, graphic.data() + kLongHeaderSize, graphicSize - kLongHeaderSize))
    return kRTBadArgument;
  // Records start at even offsets. After the two-byte word, a picture record of 191 bytes puts the
  // bitmap at 2 + 191 + 1 = 194, one of 190 bytes at 192. Data beyond the known structure is
  // skipped too.
  const long bitmapAt = static_cast<long>(sizeof word + length + (length & 1u));
  std::vector<uint8_t> bitmap(bitmapSize);
  if (std::fseek(filter, bitmapAt, SEEK_SET) != 0 || !ReadLongHeader(filter, bitmap.data(), &signature, &length) ||
      signature != kSigBitmapHeader || length < bitmapSize ||
      !ReadExactly(filter, bitmap.data() + kLongHeaderSize, bitmapSize - kLongHeaderSize))
    return kRTBadArgument;

  // Just the fixed structure is written out, so the length must no longer count extra bytes the
  // filter may have added.
  plat::PutU32(graphic.data() + 2, graphicSize);
  graphic[kGraphicVersionOffset] = 2;

  const uint32_t size = static_cast<uint32_t>(imageSize);
  // Rounds up, so a single byte beyond a full segment gets a segment of its own.
  const uint32_t segments = (size + kImageSegmentData - 1) / kImageSegmentData;
  std::vector<uint8_t> header(plat::OdsLength(kOdsImageHeader), 0);
  plat::PutU16(header.data(), kSigImageHeader);
  plat::PutU32(header.data() + 2, static_cast<uint32_t>(header.size()));
  plat::PutU16(header.data() + 6, imageType);
  plat::PutU16(header.data() + 8, plat::GetU16(bitmap.data() + kBitmapWidthOffset));
  plat::PutU16(header.data() + 10, plat::GetU16(bitmap.data() + kBitmapHeightOffset));
  plat::PutU32(header.data() + 12, size);
  plat::PutU32(header.data() + 16, segments);

  bool ok = std::fwrite(word, 1, sizeof word, out) == sizeof word &&
            std::fwrite(graphic.data(), 1, graphic.size(), out) == graphic.size() &&
            std::fwrite(header.data(), 1, header.size(), out) == header.size();

  const uint16_t segmentHeader = plat::OdsLength(kOdsImageSegment);
  // One byte more than a full segment, for the padding of an odd one.
  std::vector<uint8_t> segment(segmentHeader + kImageSegmentData + 1);
  for (uint32_t left = size; ok && left > 0;) {
    const uint32_t dataSize = left < kImageSegmentData ? left : kImageSegmentData;
    const uint32_t padded = dataSize + (dataSize & 1u);
    std::fill(segment.begin(), segment.end(), 0);
    plat::PutU16(segment.data(), kSigImageSegment);
    plat::PutU32(segment.data() + 2, segmentHeader + padded);
    plat::PutU16(segment.data() + 6, static_cast<uint16_t>(dataSize));
    plat::PutU16(segment.data() + 8, static_cast<uint16_t>(padded));
    // A short read or write ends the loop, and the function reports failure; the caller then
    // removes the output.
    ok = ReadExactly(image, segment.data() + segmentHeader, dataSize) &&
         std::fwrite(segment.data(), 1, segmentHeader + padded, out) == segmentHeader + padded;
    left -= dataSize;
  }
  return ok ? kRTOk : kRTBadArgument;
}

// Takes the name the filter left in the context: only a name terminated inside the field counts.
bool TakeFilterName(const plat::FilterContext& context, char* out, size_t cap) {
  // The filter may have written over the whole field, so the terminator is looked for within its
  // bounds before the name is used as a string.
  const void* end = std::memchr(context.FileName, '\0', sizeof context.FileName);
  if (end == nullptr || context.FileName[0] == '\0') return false;
  return CopyField(context.FileName, out, cap);
}

// Appends text (LMBCS) as runs of at most kMaxRunText bytes of whole characters.
RTStatus AppendRuns(const std::string& text, const uint8_t* font, AlterContext_Info* context) {
  size_t at = 0;
  // The body runs at least once, so an empty line still gets a text run of length 0.
  do {
    size_t n = text.size() - at;
    if (n > kMaxRunText) {
      n = plat::LmbcsPrefixLength(text.data() + at, kMaxRunText, kMaxRunText);
      // When no whole character fits the limit, the text is cut at the limit, because a step of 0
      // would repeat forever.
      if (n == 0) n = kMaxRunText;
    }
    const RTStatus st = AppendTextRecord(text.data() + at, static_cast<int>(n), font, &context->writer);
    if (st != kRTOk) return st;
    at += n;
  } while (at < text.size());
  return kRTOk;
}

}  // namespace

// Tries the entries in number order and takes the first that fits, so a lower number wins. A 0
// means none; the filter may then hold parts of a rejected entry and must not be used.
int FindEditorFilter(LSXLsiSession* session, const char* name, EditorFilter_Info* filter, bool import, bool byName) {
  if (session == nullptr || name == nullptr || filter == nullptr) return 0;
  std::string wanted;
  if (byName) {
    wanted = name;
  } else {
    const char* file = std::strrchr(name, '/');
    // The dot is searched in the last path part, so "v1.2/readme" has no extension and finds
    // nothing.
    file = file != nullptr ? file + 1 : name;
    const char* dot = std::strrchr(file, '.');
    if (dot == nullptr) return 0;
    // Keeps the dot: "/tmp/pic.jpeg" is searched as ".JPEG".
    for (const char* p = dot; *p != '\0'; ++p) wanted.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
  }
  if (wanted.empty()) return 0;

  char key[16];
  for (int i = 1; i <= kEditorFilterEntries; ++i) {
    std::snprintf(key, sizeof key, import ? "EDITIMP%d" : "EDITEXP%d", i);
    if (!plat::SettingText(key, session->WorkText, sizeof session->WorkText)) continue;
    // The text may stand anywhere in the entry, not in one particular field.
    if (FindNoCase(session->WorkText, wanted.c_str()) == nullptr) continue;
    // The fourth field must be followed by a comma: an entry with fewer fields is not a filter.
    const std::vector<std::string_view> fields = SplitFields(session->WorkText);
    if (fields.size() < 5) continue;
    // Counting from zero, field 2 is the module and field 3 its text. An entry whose parts do not
    // fit is passed over and the search goes on.
    if (fields[2].empty() || !CopyField(fields[2], filter->Module, sizeof filter->Module) ||
        !CopyField(fields[3], filter->Text, sizeof filter->Text))
      continue;
    return 1;
  }
  return 0;
}

RTStatus MakeExchangeFileName(const char* name, char* out, size_t cap, bool* temporary) {
  if (temporary != nullptr) *temporary = false;
  if (name == nullptr || name[0] == '\0' || out == nullptr || cap == 0) return kRTBadArgument;
  // A name with a path is used as it is: no file is created and temporary stays false.
  if (std::strchr(name, '/') != nullptr) return CopyField(name, out, cap) ? kRTOk : kRTBadArgument;
  // "tavlo-XXXXXX-" + name: the name stays at the end, so its extension still tells what it is.
  std::string path = std::string(EngineTempDirectory) + "tavlo-XXXXXX-" + name;
  // Checked before the file is made, so a path that does not fit leaves nothing behind.
  if (path.size() >= cap) return kRTBadArgument;
  // The suffix covers the name and the '-' before it: "CONVRTED.CD" has 11 characters, so 12 are
  // kept and the X's before them are replaced.
  const int fd = mkstemps(path.data(), static_cast<int>(std::strlen(name) + 1));
  if (fd < 0) return kRTFileOpenFailed;
  // The empty file stays on disk and holds the name until it is written to.
  close(fd);
  std::memcpy(out, path.c_str(), path.size() + 1);
  if (temporary != nullptr) *temporary = true;
  return kRTOk;
}

// On success CDPath names the file to read, and Temporary tells the caller whether it was made
// here and has to be removed after use. On failure after the arguments are accepted, CDPath is
// empty.
RTStatus RunImportFilter(LSXLsiSession* session, FilterRun_Info* run) {
  if (session == nullptr || run == nullptr) return kRTBadArgument;
  run->CDPath[0] = '\0';
  run->Temporary = false;
  plat::FilterContext context{};
  bool temporary = false;
  if (const RTStatus st = MakeExchangeFileName(run->CDName, context.FileName, sizeof context.FileName, &temporary);
      st != kRTOk)
    return st;
  // Kept apart because the filter may write another name over the one in the context.
  const std::string proposed = context.FileName;
  context.Flags = plat::kFilterContextFlags;

  LoadedModule module;
  RTStatus status = CallFilter(session, *run, &context, "", &module);
  if (status == kRTOk && !TakeFilterName(context, run->CDPath, sizeof run->CDPath)) status = kRTBadArgument;
  // The name this call made must not stay behind when the filter wrote elsewhere or failed.
  if (temporary && (status != kRTOk || proposed != run->CDPath)) std::remove(proposed.c_str());
  if (status != kRTOk) {
    run->CDPath[0] = '\0';
    return status;
  }
  run->Temporary = temporary && proposed == run->CDPath;

  const char* moduleName = run->Filter->Module;
  const bool jpeg = FindNoCase(moduleName, "IJPEG") != nullptr;
  if (run->RewrapImages && (jpeg || FindNoCase(moduleName, "IGIF") != nullptr)) {
    char wrapped[plat::kFilterFileNameSize];
    // A failed rewrap is not an error: the filter's own file stays in CDPath and the import still
    // succeeds.
    if (MakeExchangeFileName("CONVRTED.CD", wrapped, sizeof wrapped, nullptr) == kRTOk &&
        WrapImageAsCDFile(run->Path, run->CDPath, wrapped, jpeg ? kImageTypeJPEG : kImageTypeGIF) == kRTOk) {
      // Removed after the wrapped file is complete, so one usable file exists throughout.
      std::remove(run->CDPath);
      // Copies the whole array, so CDPath must be at least kFilterFileNameSize bytes long.
      std::memcpy(run->CDPath, wrapped, sizeof wrapped);
      run->Temporary = true;
    }
  }
  return kRTOk;
}

RTStatus RunExportFilter(LSXLsiSession* session, FilterRun_Info* run) {
  if (session == nullptr || run == nullptr || run->CDName == nullptr) return kRTBadArgument;
  plat::FilterContext context{};
  // Here the name is the filter's input and is passed as given, without a temporary file; the
  // target is run->Path, which CallFilter hands to the module.
  if (!CopyField(run->CDName, context.FileName, sizeof context.FileName)) return kRTBadArgument;
  context.Flags = plat::kFilterContextFlags;
  LoadedModule module;
  return CallFilter(session, *run, &context, "ORVEL: ", &module);
}

RTStatus WrapImageAsCDFile(const char* imagePath, const char* filterCDPath, const char* outPath, uint16_t imageType) {
  if (imagePath == nullptr || filterCDPath == nullptr || outPath == nullptr) return kRTBadArgument;
  std::FILE* out = std::fopen(outPath, "wb");
  if (out == nullptr) return kRTBadArgument;
  std::FILE* filter = std::fopen(filterCDPath, "rb");
  std::FILE* image = std::fopen(imagePath, "rb");
  RTStatus status = kRTBadArgument;
  if (filter != nullptr && image != nullptr && std::fseek(image, 0, SEEK_END) == 0) {
    const long size = std::ftell(image);
    // An empty image is refused, and the upper limit is there because the image header stores the
    // size in 32 bits.
    if (size > 0 && size <= static_cast<long>(UINT32_MAX) && std::fseek(image, 0, SEEK_SET) == 0)
      status = WrapImage(image, size, filter, out, imageType);
  }
  if (image != nullptr) std::fclose(image);
  if (filter != nullptr) std::fclose(filter);
  // Closing writes out buffered data, so an error here also means an incomplete file.
  if (std::fclose(out) != 0 && status == kRTOk) status = kRTBadArgument;
  // Keeps a partial file from being taken for a finished one.
  if (status != kRTOk) std::remove(outPath);
  return status;
}

uint16_t ImportLineLength(const char* options) {
  char value[32];
  if (GetOptionValue(options, "LineLength=", value, sizeof value) == 0) return kDefaultImportLineLength;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  // A value that does not start with a number reads as 0 and gives the default, as does one out of
  // range; "80x" counts as 80.
  return n >= 1 && n <= kMaxImportLineLength ? static_cast<uint16_t>(n) : kDefaultImportLineLength;
}

// Turns each line, or each piece of an overlong line, into text runs, with a paragraph record and
// a paragraph reference between pieces. The item must have its State set, since the font comes
// from there.
RTStatus ImportTextFile(const char* path, uint16_t lineLength, AlterContext_Info* context) {
  if (path == nullptr || context == nullptr || context->writer.Item == nullptr) return kRTBadArgument;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    if (context->chunk != nullptr) context->chunk->ErrorNumber = kChunkErrorCannotOpenFile;
    return kRTFileOpenFailed;
  }
  TavloRTItem* item = context->writer.Item;
  // Each piece takes lineLength - 1 characters, as a read into a buffer of lineLength does; a length
  // of 1 still takes one character, so that the file is read to its end.
  const size_t perPiece = lineLength > 1 ? lineLength - 1u : 1u;
  std::string utf8;
  RTStatus status = kRTOk;
  // One byte is read ahead throughout, so the end of a piece already shows whether more text
  // follows.
  int c = std::getc(file);
  while (status == kRTOk && c != EOF) {
    utf8.clear();
    size_t characters = 0;
    while (c != EOF) {
      // Tested before the length: with four characters a piece, "abcd" and its line break make one
      // piece, not a second empty one.
      if (c == '\n') {
        c = std::getc(file);
        break;
      }
      // Carriage returns are dropped wherever they stand, so both common line endings read alike.
      if (c == '\r') {
        c = std::getc(file);
        continue;
      }
      // A piece ends before a lead byte, never inside a character.
      const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
      if (!continuation && characters == perPiece) break;
      if (!continuation) ++characters;
      utf8.push_back(static_cast<char>(c));
      c = std::getc(file);
    }
    status = AppendRuns(plat::Utf8ToLmbcs(utf8), item->State->TextTemplate, context);
    // Separators go between pieces, so a line break at the very end of the file adds no empty
    // paragraph.
    if (status == kRTOk && c != EOF) {
      status = AppendCDRecord(context->paragraphRecord, kSigParagraph, sizeof context->paragraphRecord, &context->writer);
      if (status == kRTOk)
        status = AppendCDRecord(context->currentPABRef, kSigPABReference, sizeof context->currentPABRef, &context->writer);
    }
  }
  // getc returns EOF for an error as well as for the end, and the error flag has to be read before
  // the file is closed.
  const bool readFailed = std::ferror(file) != 0;
  std::fclose(file);
  if (status == kRTOk && readFailed) status = kRTFileOpenFailed;
  // Set after a complete import; records written before a failure do not set it.
  if (status == kRTOk) item->Modified = 1;
  return status;
}

void ClearChunkCallbacks(TavloRTChunk* chunk) {
  // Clears both pointers, which must happen before the module they point into is unloaded.
  if (chunk == nullptr || chunk->State == nullptr) return;
  chunk->State->ActOnText = nullptr;
  chunk->State->QueryLinkData = nullptr;
}

// The address is stored in the chunk's state, so the module must stay loaded for as long as the
// callback can be called. A refused call leaves an earlier binding in place.
RTStatus BindChunkCallback(TavloRTChunk* chunk, plat::ModuleHandle module, const char* callback, const char* procedure) {
  if (chunk == nullptr || chunk->State == nullptr || callback == nullptr) return kRTBadArgument;
  const bool actOnText = plat::EqualNoCase(callback, "ActOnText");
  if (!actOnText && !plat::EqualNoCase(callback, "QueryLinkData")) return kRTBadArgument;
  // Without a procedure name the fixed spelling is looked up, not the caller's: "actontext"
  // searches for "ActOnText".
  const char* name = procedure != nullptr && procedure[0] != '\0' ? procedure : (actOnText ? "ActOnText" : "QueryLinkData");
  void* found = plat::ModuleProcedure(module, name);
  if (found == nullptr) return kRTBadArgument;
  // The cast cannot check the signature; the procedure must match the type of the callback it is
  // bound to.
  if (actOnText)
    chunk->State->ActOnText = reinterpret_cast<ActOnTextFn>(found);
  else
    chunk->State->QueryLinkData = reinterpret_cast<QueryLinkDataFn>(found);
  return kRTOk;
}

#include "fuzz/targets.h"

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "addin/addin.h"
#include "fuzz/places.h"
#include "htmlimport/htmlimport.h"
#include "htmlparser/elementparsers.h"
#include "htmlparser/htmlparser.h"
#include "htmlparser/passes.h"
#include "mime/emlloader.h"
#include "mime/mimereader.h"
#include "objects/cdfile.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/sanitizer.h"
#include "store/arena.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"

namespace fuzz {
namespace {

// Far more than any finding needs; keeps one run within the fuzzer's time per input.
constexpr size_t kMaxInput = 1 << 20;
constexpr const char kDatabase[] = "fuzz/target.nsf";

// A fresh database and note for one input, removed afterwards.
class ScratchNote {
 public:
  ScratchNote() {
    plat::DbDelete(kDatabase);
    if (plat::DbCreate(kDatabase, "Fuzz") == plat::kOK && plat::DbOpen(kDatabase, &db_) == plat::kOK)
      plat::NoteCreate(db_, &note_);
  }
  ~ScratchNote() {
    if (note_ != 0) plat::NoteClose(note_);
    if (db_ != 0) plat::DbClose(db_);
    plat::DbDelete(kDatabase);
  }
  ScratchNote(const ScratchNote&) = delete;
  ScratchNote& operator=(const ScratchNote&) = delete;
  plat::NoteHandle Note() const { return note_; }

 private:
  plat::DbHandle db_ = 0;
  plat::NoteHandle note_ = 0;
};

void Quiet() {
  static const bool done = [] {
    plat::SetLogSink([](std::string_view) {});
    return true;
  }();
  (void)done;
}

// The parse of ParseHtml and ParseInCharset: the first byte chooses the options (and, with
// `encodings`, the input's character set), the rest is the page.
int ParsePage(const uint8_t* data, size_t size, bool encodings) {
  if (size > kMaxInput) return kRefused;
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  if (const RTStatus prepared = PrepareHTMLParser(1); prepared != kRTOk) return prepared;
  PrepareHTMLParser(0);
  int answer = kRefused;
  const uint8_t choice = size > 0 ? data[0] : 0;
  ParserOptions.clean = choice & 1;
  ParserOptions.dropFontTags = (choice >> 1) & 1;
  ParserOptions.outputXml = (choice >> 2) & 1;
  if (encodings) ParserOptions.charEncoding = (choice >> 3) % (kEncodingMac + 1);
  DeriveDependentOptions();
  std::string text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  HTMLInput_Info* in = OpenMemoryInput(text.data(), static_cast<uint32_t>(text.size()));
  HTMLLexer_Info* lexer = in != nullptr ? CreateHTMLLexer(in) : nullptr;
  if (lexer != nullptr) {
    in->lexer = lexer;
    if (HTMLNode_Info* root = BuildHTMLTree(lexer)) {
      answer = 0;
      if (!VerifyTreeLinks(root)) __builtin_trap();
      MergeNestedEmphasis(root);
      UnwrapBareDivParagraph(root);
      ConvertImplicitListToBlockquote(root);
      ConvertBlockquoteToDiv(root);
      PruneConditionalSections(lexer, root);
      CleanOfficeMarkup(lexer, root);
      UnwrapRowGroups(root);
      DropRedundantBreaks(lexer, root);
      RepairRowSpans(lexer, root);
      RemoveFormElements(lexer, root);
      ConvertToLogicalEmphasis(root);
      ReplacePresentationalMarkup(lexer, root);
      if (!VerifyTreeLinks(root)) __builtin_trap();
      FreeNodeChain(root);
    }
    DestroyHTMLLexer(lexer);
  }
  FreeParserMemory(in);
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  return answer;
}

// The first failing status of an item's last call (a save that found nothing to write is none).
int ItemAnswer(const TavloRTItem& item) {
  if (item.LastStatus != 0 && item.LastStatus != kRTNothingToSave) return item.LastStatus;
  return item.ErrorNumber;
}

// A temporary folder of this process for the files a target reads, removed at exit.
const std::string& WorkFolder() {
  // Held to the end of the process: the exit handler that removes the folder reads the name.
  static const std::string* const folder = [] {
    auto* name = new std::string((std::filesystem::temp_directory_path() / "tavlo-fuzz-XXXXXX").string());
    if (mkdtemp(name->data()) == nullptr) {
      name->clear();
      return name;
    }
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(WorkFolder(), error);
    });
    return name;
  }();
  return *folder;
}

bool WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

// A .CD file's records as the Body of a scratch note, connected to an item; false when they do not
// load.
bool ConnectCd(const uint8_t* data, size_t size, const ScratchNote& scratch, TavloRTItem* item) {
  if (scratch.Note() == 0) return false;
  if (LoadCDImageIntoNote(std::span<const uint8_t>(data, size), scratch.Note(), "Body", nullptr) != kRTOk) return false;
  return item->ConnectBackend(scratch.Note(), "Body", 0) == kRTOk && item->IsConnected == 1;
}

// The HTML appended (from a text or a file, as AppendHTML's type says) to a new rich-text item of the
// scratch note, which is saved.
int AppendAndSave(const ScratchNote& scratch, const char* type, const std::string& source) {
  LSXLsiSession session;
  auto* item = new TavloRTItem(&session);  // owned by the session
  if (const RTStatus created = item->CreateBackend(scratch.Note(), "Body", 1); created != kRTOk) return created;
  if (item->DefaultChunk == nullptr) return kRefused;
  if (const RTStatus appended = item->DefaultChunk->AppendHTML(type, source.c_str(), ""); appended != kRTOk)
    return appended;
  const RTStatus saved = item->Save();
  return saved == kRTNothingToSave ? 0 : saved;
}

}  // namespace

int ParseHtml(const uint8_t* data, size_t size) { return ParsePage(data, size, false); }

int ParseInCharset(const uint8_t* data, size_t size) { return ParsePage(data, size, true); }

int ImportHtml(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return kRefused;
  Quiet();
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  // The page as a text: it ends at its first zero, as a text in memory does.
  const std::string page(reinterpret_cast<const char*>(data), size);
  ScratchNote scratch;
  if (scratch.Note() == 0) return kRefused;
  const int answer = AppendAndSave(scratch, "IN", page);
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  return answer;
}

int ReadEml(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return kRefused;
  Quiet();
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  ScratchNote scratch;
  if (scratch.Note() == 0) return kRefused;
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  int answer = LoadEmlIntoNote(message, scratch.Note(), "Body");
  if (answer == kRTOk) {
    LSXLsiSession session;
    auto* item = new TavloRTItem(&session);  // owned by the session
    answer = item->ConnectBackend(scratch.Note(), "Body", 0);
    if (answer == kRTOk && item->IsConnected != 1) answer = kRefused;
    if (answer == kRTOk) {
      const RTStatus saved = item->Save();
      answer = saved == kRTNothingToSave ? 0 : saved;
    }
  }
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  return answer;
}

namespace {

// The .CD input rendered into an item of the given form ("HTML" or "XHTML").
int RenderCdAs(const uint8_t* data, size_t size, const char* form) {
  if (size > kMaxInput) return kRefused;
  Quiet();
  ScratchNote scratch;
  LSXLsiSession session;
  auto* item = new TavloRTItem(&session);  // owned by the session
  if (!ConnectCd(data, size, scratch, item)) return kRefused;
  item->LastStatus = 0;
  item->ErrorNumber = 0;
  item->ConvertToHTML("BodyHTML", form, "", 0, nullptr);
  return ItemAnswer(*item);
}

}  // namespace

int RenderCd(const uint8_t* data, size_t size) { return RenderCdAs(data, size, "HTML"); }

int DefineChunk(const uint8_t* data, size_t size) {
  // A definition is at most a session's work text; the body is a sample whose elements nest.
  if (size > kSessionTextSize) return kRefused;
  Quiet();
  ScratchNote scratch;
  if (scratch.Note() == 0) return kRefused;
  const std::string body = std::string(TAVLO_FUZZ_SAMPLES) + "/navigation.cd";
  if (LoadCDFileIntoNote(body.c_str(), scratch.Note(), "Body", nullptr) != kRTOk) return kRefused;
  LSXLsiSession session;
  auto* item = new TavloRTItem(&session);  // owned by the session
  if (item->ConnectBackend(scratch.Note(), "Body", 0) != kRTOk) return kRefused;
  const std::string definition(reinterpret_cast<const char*>(data), size);
  TavloRTChunk* chunk = item->DefineChunk(definition.c_str());
  if (chunk == nullptr) return kRTBadArgument;
  // What a caller asks of a chunk, then a change of every kind: a count, a text, a font, the removal.
  chunk->Exists();
  chunk->GetCount("Paragraph");
  char text[4096];
  chunk->GetText(nullptr, text, sizeof text, 1, "|");
  chunk->ChangeParagraph("Justify=Right", "", 0);
  chunk->ChangeFont("+Bold", "", 0);
  const RTStatus removed = chunk->Remove();
  return removed == kRTNotFound ? kRTOk : removed;
}

int RenderXhtml(const uint8_t* data, size_t size) { return RenderCdAs(data, size, "XHTML"); }

int ConvertCdToMime(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return kRefused;
  Quiet();
  ScratchNote scratch;
  LSXLsiSession session;
  auto* item = new TavloRTItem(&session);  // owned by the session
  if (!ConnectCd(data, size, scratch, item)) return kRefused;
  // The add-in's road, with the options it passes (the body it converts is there, so they allow
  // writing over it): the bitmaps become GIF pictures, then the body becomes the message's parts.
  char options[kOptionsMax + 256];
  BuildConversionOptions("Router", options, sizeof options);
  if (item->DefaultChunk != nullptr) item->DefaultChunk->ConvertBitmaps("");
  item->LastStatus = 0;
  item->ErrorNumber = 0;
  item->ConvertToMIME("Body", kHtmlPartHeader, nullptr, "HTML", options, 0, options, 0, nullptr);
  return ItemAnswer(*item);
}

int ReadEmlPage(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return kRefused;
  Quiet();
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  ScratchNote scratch;
  if (scratch.Note() == 0) return kRefused;
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  if (const RTStatus loaded = LoadEmlIntoNote(message, scratch.Note(), "Body"); loaded != kRTOk) return loaded;
  // As `tavlo html IN.eml` reads it: the pictures, the attachments, then the HTML text as a page.
  LSXLsiSession session;
  RTStatus status = kRTOk;
  FreeMimeImageList(ReadMimeImages(scratch.Note(), "Body", nullptr, &status, &session));
  int answer = status;
  const RTStatus attached = ImportMimeAttachments(scratch.Note(), "Body", &session);
  if (answer == kRTOk) answer = attached;
  char* text = nullptr;
  uint32_t length = 0;
  InboundCharsetOptions[0] = '\0';
  const RTStatus read = ReadMimeHtmlBody(scratch.Note(), "Body", "text/html", &text, &length);
  if (answer == kRTOk) answer = read;
  if (text != nullptr) {
    const uint32_t page = MimeHtmlLineEnds(text, length);
    WriteReceivedPage(std::string_view(text, page), scratch.Note(), [](std::string_view) { return true; });
    plat::HeapFree(text);
  }
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  return answer;
}

int ImportHtmlFile(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return kRefused;
  Quiet();
  // The pictures the sample pages show lie beside the page, as a saved page's do.
  static const bool ready = [] {
    if (WorkFolder().empty()) return false;
    std::error_code error;
    for (const char* picture : {"images-flags.gif", "images-squares.jpg"})
      std::filesystem::copy_file(std::filesystem::path(TAVLO_FUZZ_PICTURES) / picture,
                                 std::filesystem::path(WorkFolder()) / picture,
                                 std::filesystem::copy_options::overwrite_existing, error);
    return true;
  }();
  const std::string page = WorkFolder() + "/page.html";
  if (!ready || !WriteFile(page, std::string_view(reinterpret_cast<const char*>(data), size))) return kRefused;
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  ScratchNote scratch;
  if (scratch.Note() == 0) return kRefused;
  const int answer = AppendAndSave(scratch, "FILE", page);
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  return answer;
}

int PlaceWords(const uint8_t* data, size_t size) {
  if (size > 4096) return kRefused;  // the page's choices: a few hundred bytes build the largest
  Quiet();
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  PlacesOptions options;
  options.Lists = size > 0 && (data[0] & 1) != 0;
  options.Overlaps = size > 0 && (data[0] & 2) != 0;
  options.ListsInCells = size > 0 && (data[0] & 4) != 0;
  options.Blocks = size > 0 && (data[0] & 8) != 0;
  options.Blanks = size > 0 && (data[0] & 0x80) != 0;
  const int road = size > 0 ? (data[0] >> 4) & 3 : 0;
  options.Way = road == 1 ? PlacesOptions::Road::kMail : road == 2 ? PlacesOptions::Road::kReceived : PlacesOptions::Road::kPage;
  const std::string misplaced = MisplacedWords(data, size, options);
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  if (misplaced.empty()) return 0;
  std::fprintf(stderr, "places: %s\n", misplaced.c_str());
  return kMisplaced;
}

bool PoisoningIsOn() {
#if TAVLO_ADDRESS_SANITIZER
  // A released arena block.
  Arena arena;
  auto* block = static_cast<uint8_t*>(ArenaAllocate(&arena, 24));
  if (block == nullptr) return false;
  ArenaRelease(&arena);
  if (__asan_address_is_poisoned(block) == 0) return false;
  // A parse node freed while its lexer lives on.
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  if (PrepareHTMLParser(1) != kRTOk) return false;
  PrepareHTMLParser(0);
  std::string text = "<p class=a>x";
  bool poisoned = false;
  HTMLInput_Info* in = OpenMemoryInput(text.data(), static_cast<uint32_t>(text.size()));
  HTMLLexer_Info* lexer = in != nullptr ? CreateHTMLLexer(in) : nullptr;
  if (lexer != nullptr) {
    in->lexer = lexer;
    if (HTMLNode_Info* node = ReadNextToken(lexer, kReadMixedContent)) {
      FreeNodeChain(node);
      poisoned = __asan_address_is_poisoned(node) != 0;
    }
    DestroyHTMLLexer(lexer);
  }
  FreeParserMemory(in);
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  return poisoned;
#else
  return false;
#endif
}

const Target kTargets[] = {
    {"parse", &ParseHtml},
    {"import", &ImportHtml},
    {"eml", &ReadEml},
    {"render", &RenderCd},
    {"emlpage", &ReadEmlPage},
    {"mime", &ConvertCdToMime},
    {"importfile", &ImportHtmlFile},
    {"xhtml", &RenderXhtml},
    {"charset", &ParseInCharset},
    {"places", &PlaceWords},
    {"chunk", &DefineChunk},
    {nullptr, nullptr},
};

const Target* TargetOf(int (*run)(const uint8_t*, size_t)) {
  for (const Target* t = kTargets; t->Name != nullptr; ++t)
    if (t->Run == run) return t;
  return nullptr;
}

std::string KeptInputFolder(const std::string& data, const Target& target) {
  return (std::filesystem::path(data) / "fuzz" / target.Name).string();
}

std::vector<std::string> FilesOf(const std::vector<std::string>& folders) {
  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    const size_t first = files.size();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path().string());
    std::sort(files.begin() + static_cast<std::ptrdiff_t>(first), files.end());
  }
  return files;
}

std::string FirstFileThrough(const Target& target, const std::vector<std::string>& files, std::string* answers) {
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int answer = in.bad() ? kRefused : target.Run(bytes.data(), bytes.size());
    if (answers != nullptr) *answers += file + ": " + std::to_string(answer) + "\n";
    if (answer == 0) return file;
  }
  return {};
}

}  // namespace fuzz

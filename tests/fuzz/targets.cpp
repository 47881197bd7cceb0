#include "fuzz/targets.h"

#include <span>
#include <string>

#include "htmlparser/elementparsers.h"
#include "htmlparser/htmlparser.h"
#include "htmlparser/passes.h"
#include "mime/emlloader.h"
#include "objects/cdfile.h"
#include "platform/log.h"
#include "platform/notesdb.h"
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

}  // namespace

void ParseHtml(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return;
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  if (PrepareHTMLParser(1) != kRTOk) return;
  PrepareHTMLParser(0);
  // The first byte chooses the options, the rest is the page.
  const uint8_t choice = size > 0 ? data[0] : 0;
  ParserOptions.clean = choice & 1;
  ParserOptions.dropFontTags = (choice >> 1) & 1;
  ParserOptions.outputXml = (choice >> 2) & 1;
  DeriveDependentOptions();
  std::string text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  HTMLInput_Info* in = OpenMemoryInput(text.data(), static_cast<uint32_t>(text.size()));
  HTMLLexer_Info* lexer = in != nullptr ? CreateHTMLLexer(in) : nullptr;
  if (lexer != nullptr) {
    in->lexer = lexer;
    if (HTMLNode_Info* root = BuildHTMLTree(lexer)) {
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
}

void ImportHtml(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return;
  Quiet();
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  // The page as a text: it ends at its first zero, as a text in memory does.
  const std::string page(reinterpret_cast<const char*>(data), size);
  ScratchNote scratch;
  if (scratch.Note() == 0) return;
  {
    LSXLsiSession session;
    auto* item = new TavloRTItem(&session);  // owned by the session
    if (item->CreateBackend(scratch.Note(), "Body", 1) == kRTOk && item->DefaultChunk != nullptr) {
      if (item->DefaultChunk->AppendHTML("IN", page.c_str(), "") == kRTOk) item->Save();
    }
  }
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
}

void ReadEml(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return;
  Quiet();
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
  ScratchNote scratch;
  if (scratch.Note() == 0) return;
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  if (LoadEmlIntoNote(message, scratch.Note(), "Body") != kRTOk) return;
  {
    LSXLsiSession session;
    auto* item = new TavloRTItem(&session);  // owned by the session
    if (item->ConnectBackend(scratch.Note(), "Body", 0) == kRTOk && item->IsConnected == 1) item->Save();
  }
  ReleaseHTMLParserTables();
  ParserOptions = HTMLParserOptions_Info{};
}

void RenderCd(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return;
  Quiet();
  ScratchNote scratch;
  if (scratch.Note() == 0) return;
  if (LoadCDImageIntoNote(std::span<const uint8_t>(data, size), scratch.Note(), "Body", nullptr) != kRTOk) return;
  LSXLsiSession session;
  auto* item = new TavloRTItem(&session);  // owned by the session
  if (item->ConnectBackend(scratch.Note(), "Body", 0) != kRTOk || item->IsConnected != 1) return;
  item->ConvertToHTML("BodyHTML", "HTML", "", 0, nullptr);
}

const Target kTargets[] = {
    {"parse", &ParseHtml},
    {"import", &ImportHtml},
    {"eml", &ReadEml},
    {"render", &RenderCd},
    {nullptr, nullptr},
};

}  // namespace fuzz

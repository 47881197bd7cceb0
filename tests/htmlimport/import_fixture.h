// Shared set-up of the import's tests: fresh parser tables, a zero-filled import context with the
// conversion driver's unit factors and font sizes, a page parsed into a tree the context holds, and the
// elements of that tree found by name; for the walk's families, a note's item the walk writes into.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "htmlimport/htmlimport.h"
#include "htmlimport/internal.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlparser/htmlparser.h"
#include "htmlparser/parser_fixture.h"  // the parser tests' set-up: fresh tables and option defaults
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/altercontext.h"
#include "store/hostapi.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

// A look-up result freed with the parser's release routine.
struct ParserTextFree {
  void operator()(char* text) const { FreeParserMemory(text); }
};
using ParserText = std::unique_ptr<char, ParserTextFree>;

// The text of a look-up, "(null)" for none.
inline std::string Text(char* value) {
  const ParserText owned(value);
  return owned != nullptr ? std::string(owned.get()) : std::string("(null)");
}

// The lines of what the import could not keep, heard while the capture lives.
class ImportWarnings {
 public:
  ImportWarnings() {
    Lines().clear();
    InstallImportWarningSink(&Hear);
  }
  ~ImportWarnings() { InstallImportWarningSink(nullptr); }
  ImportWarnings(const ImportWarnings&) = delete;
  ImportWarnings& operator=(const ImportWarnings&) = delete;
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }

 private:
  static void Hear(const char* text) { Lines().emplace_back(text); }
};

class ImportTest : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    import_ = std::make_unique<HTMLImport_Info>();
    import_->PixelMultiplier = 15;
    import_->EMMultiplier = 0.15f;
    import_->CentimetreFactor = 0.39370078f;
    import_->MillimetreFactor = 0.03937008f;
    import_->PointFactor = 0.013888889f;
    const uint8_t sizes[8] = {10, 8, 10, 12, 14, 18, 24, 32};
    std::copy(sizes, sizes + 8, import_->FontSizes);
  }
  void TearDown() override {
    // The page colour a body gave (the walk keeps it in the context).
    plat::HeapFree(import_->PaperColorRecord);
    import_->PaperColorRecord = nullptr;
    plat::HeapFree(import_->TableGrids);
    import_->TableGrids = nullptr;
    FreeCSSRuleList(&import_->RuleListA);
    FreeCSSRuleList(&import_->RuleListB);
    FreeTree();
    ParserTest::TearDown();
  }

  // Parses the page (in the given encoding) into the context's tree; returns the root.
  HTMLNode_Info* Parse(std::string_view html, int32_t encoding = kEncodingUtf8) {
    FreeTree();
    PrepareHTMLParser(0);
    ParserOptions.charEncoding = encoding;
    source_ = std::string(html);
    input_ = OpenMemoryInput(source_.data(), static_cast<uint32_t>(source_.size()));
    import_->Lexer = CreateHTMLLexer(input_);
    input_->lexer = import_->Lexer;
    import_->Lexer->keepStyledWhiteSpace = 1;  // as the import's parse reads a page, its sheets too
    {
      SheetWhiteSpace sheets(import_.get());
      sheets.Attach(import_->Lexer);
      import_->Root = BuildHTMLTree(import_->Lexer);
      SheetWhiteSpace::Detach(import_->Lexer);
    }
    // As the conversion driver reads the page's mode from its document type.
    import_->StandardsPage = import_->Lexer->documentMode != kModeQuirks ? 1 : 0;
    return import_->Root;
  }

  // The n-th element of that name in document order, or null.
  HTMLNode_Info* Find(const char* name, int n = 0) {
    for (HTMLNode_Info* node = import_->Root; node != nullptr;) {
      if (node->elementName != nullptr && CompareTextNoCase(node->elementName, name) == 0 &&
          node->nodeType != kHTMLEndTag && n-- == 0) {
        return node;
      }
      if (node->firstChild != nullptr) {
        node = node->firstChild;
        continue;
      }
      while (node != nullptr && node->nextSibling == nullptr) node = node->parent;
      if (node != nullptr) node = node->nextSibling;
    }
    return nullptr;
  }

  void Sheet(std::string_view css) { ParseStyleSheet(import_.get(), css.data(), css.size()); }

  // FindStyleValue with the context's rules.
  std::string Style(HTMLNode_Info* node, const char* property) {
    return Text(FindStyleValue(node, property, import_->RuleListA, import_->RuleListB));
  }

  std::unique_ptr<HTMLImport_Info> import_;

 private:
  void FreeTree() {
    // The paragraph steps', the text writer's, the border look-ups', the image import's and the in-page targets' caches name
    // nodes of the tree: they go with it.
    ReleaseParagraphCache(import_.get());
    ReleaseTextStyleCache(import_.get());
    ReleaseBorderCache(import_.get());
    ReleaseImageCache(import_.get());
    ReleaseInPageTargets(import_.get());
    ForgetStyleMatches(import_.get());
    FreeNodeChain(import_ != nullptr ? import_->Root : nullptr);
    if (import_ != nullptr) {
      import_->Root = nullptr;
      DestroyHTMLLexer(import_->Lexer);
      import_->Lexer = nullptr;
    }
    FreeParserMemory(input_);
    input_ = nullptr;
  }

  std::string source_;
  HTMLInput_Info* input_ = nullptr;
};

// The walk's families: a note in a stand-in database with a blank rich-text "Body", an item connected
// to it, and a walk context that writes into that item in the text template and font the walk starts
// with. The fixture diverts the walk into the import's pending list itself, after its own settings.
class WalkTest : public ImportTest {
 protected:
  void OpenWalk(const char* database) {
    testsupport::ResetPlatform();
    db_ = std::make_unique<testsupport::NotesDb>(database);
    session_ = std::make_unique<LSXLsiSession>();
    ASSERT_EQ(plat::kOK, plat::NoteCreate(db_->Handle(), &note_));
    ASSERT_EQ(plat::kOK, plat::ItemAppend(note_, 0, "Body", plat::kTypeRichText, nullptr, 0));
    item_ = new TavloRTItem(session_.get());
    ASSERT_EQ(kRTOk, item_->ConnectBackend(note_, "Body", 0));
    walk_ = std::make_unique<AlterContext_Info>();
    walk_->session = session_.get();
    walk_->noteHandle = note_;
    walk_->writer.Session = session_.get();
    walk_->writer.Item = item_;
    const uint8_t textTemplate[8] = {0x85, 0xFF, 8, 0, 1, 0, 0, 10};
    std::memcpy(item_->State->TextTemplate, textTemplate, sizeof textTemplate);
    import_->Session = session_.get();
    const uint8_t start[4] = {1, 0, 0, 10};
    std::memcpy(import_->FontStack[0], start, sizeof start);
  }
  void TearDown() override {
    CloseWalk();
    ImportTest::TearDown();
    testsupport::ResetPlatform();
  }

  // Paragraph records the walk writes start from the engine's paragraph record.
  void UseParagraphRecord() {
    walk_->paragraphRecord[0] = static_cast<uint8_t>(kSigParagraph);
    walk_->paragraphRecord[1] = 2;
  }

  // The diversion and what it holds, the walk context, the session (with the item it owns), the note
  // and the database, in that order.
  void CloseWalk() {
    ClearDiversion(walk_.get());
    FreePendingList(import_.get());
    walk_.reset();
    session_.reset();
    plat::NoteClose(note_);
    db_.reset();
  }

  std::unique_ptr<testsupport::NotesDb> db_;
  std::unique_ptr<LSXLsiSession> session_;
  std::unique_ptr<AlterContext_Info> walk_;
  plat::NoteHandle note_ = 0;
  TavloRTItem* item_ = nullptr;
};

// Shared set-up of the import's style and look-up tests: fresh parser tables, a zero-filled import
// context with the conversion driver's unit factors and font sizes, a page parsed into a tree the
// context holds, and the elements of that tree found by name.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "htmlimport/htmlimport.h"
#include "htmlimport/internal.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlparser/htmlparser.h"
#include "htmlparser/parser_fixture.h"  // the parser tests' set-up: fresh tables and option defaults
#include "platform/memory.h"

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
    import_->Root = BuildHTMLTree(import_->Lexer);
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
    // The paragraph steps', the border look-ups' and the image import's caches name nodes of the tree: they go with it.
    ReleaseParagraphCache(import_.get());
    ReleaseBorderCache(import_.get());
    ReleaseImageCache(import_.get());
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

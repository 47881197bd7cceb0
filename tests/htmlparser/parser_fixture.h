// Shared set-up of the HTML parser tests: every test starts from freshly built tables and the option
// defaults, and leaves no table behind; TokenDump runs the lexer over a text and writes its tokens in
// a compact readable form that the tests compare with expected strings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "htmlparser/htmlparser.h"
#include "platform/faults.h"

class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseHTMLParserTables();
    ParserOptions = HTMLParserOptions_Info{};
    ASSERT_EQ(PrepareHTMLParser(1), kRTOk);
    PrepareHTMLParser(0);
  }
  void TearDown() override {
    plat::ClearFaults();
    ReleaseHTMLParserTables();
    ParserOptions = HTMLParserOptions_Info{};
  }
};

// A lexer on its own copy of a memory text, freed with its stream.
struct LexerRun {
  std::string text;
  HTMLInput_Info* input = nullptr;
  HTMLLexer_Info* lexer = nullptr;
  explicit LexerRun(std::string_view html) : text(html) {
    input = OpenMemoryInput(text.data(), static_cast<uint32_t>(text.size()));
    lexer = input != nullptr ? CreateHTMLLexer(input) : nullptr;
    if (lexer != nullptr) input->lexer = lexer;
  }
  ~LexerRun() {
    DestroyHTMLLexer(lexer);
    FreeParserMemory(input);
  }
  LexerRun(const LexerRun&) = delete;
  LexerRun& operator=(const LexerRun&) = delete;
};

// One token: "<p a=x b>" (attributes in list order, "b" without a value), "<br/>" for the empty form,
// "</p>", "'text'", "<!--text-->", "<!DOCTYPE text>", "<?text?>", "<![CDATA[text]]>", "<![text]>",
// "<%text%>", "<#text#>", and "<?php ...?>" as "<?" + its text + "?>".
inline std::string DumpToken(const HTMLLexer_Info* lexer, const HTMLNode_Info* t) {
  const std::string text(NodeText(lexer, t));
  switch (t->nodeType) {
    case kHTMLStartTag:
    case kHTMLEmptyTag: {
      std::string s = "<" + std::string(t->elementName);
      for (const HTMLAttr_Info* a = t->attributes; a != nullptr; a = a->next) {
        if (a->name == nullptr) {
          const HTMLNode_Info* block = a->aspNode != nullptr ? a->aspNode : a->phpNode;
          s += " {" + (block != nullptr ? std::string(NodeText(lexer, block)) : std::string()) + "}";
          continue;
        }
        s += " " + std::string(a->name);
        if (a->value != nullptr) s += "=" + std::string(a->value);
      }
      return s + (t->nodeType == kHTMLEmptyTag ? "/>" : ">");
    }
    case kHTMLEndTag: return "</" + std::string(t->elementName) + ">";
    case kHTMLText: return "'" + text + "'";
    case kHTMLComment: return "<!--" + text + "-->";
    case kHTMLDoctype: return "<!DOCTYPE " + text + ">";
    case kHTMLProcInstr: return "<?" + text + "?>";
    case kHTMLCData: return "<![CDATA[" + text + "]]>";
    case kHTMLSection: return "<![" + text + "]>";
    case kHTMLAsp: return "<%" + text + "%>";
    case kHTMLJste: return "<#" + text + "#>";
    case kHTMLPhp: return "<?" + text + "?>";
    default: return "?";
  }
}

// Every token of the lexer, joined by "|"; script and style content read as the element parser does.
inline std::string DumpTokens(HTMLLexer_Info* lexer, int32_t mode = kReadMixedContent) {
  std::string out;
  while (HTMLNode_Info* t = ReadNextToken(lexer, mode)) {
    if (!out.empty()) out += "|";
    out += DumpToken(lexer, t);
    if (t->nodeType == kHTMLStartTag && t->tagDef != nullptr && t->tagDef->parseContent == ParseScriptContent) {
      if (HTMLNode_Info* content = ReadScriptContent(lexer, t)) {
        out += "|" + DumpToken(lexer, content);
        FreeNodeChain(content);
      }
    }
    FreeNodeChain(t);
  }
  return out;
}

inline std::string TokenDump(std::string_view html, int32_t mode = kReadMixedContent) {
  LexerRun run(html);
  return DumpTokens(run.lexer, mode);
}

// The element parsers that the tag table's rows name: each reads the content of one element from the
// lexer and builds its subtree. The tree builder that calls them is not written yet, so their bodies
// are empty for now and nothing calls them; the tag rows already point at them so that the table is
// complete.
#pragma once

#include <cstdint>

struct HTMLLexer_Info;
struct HTMLNode_Info;

void ParseHtmlElement(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseHeadElement(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseTitleElement(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseScriptContent(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseBodyElement(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseFramesetElement(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseNoFramesElement(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseInlineContent(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseBlockContent(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseListElement(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseDefinitionList(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParsePreformatted(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseTableElement(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseColumnGroup(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseRowGroup(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseTableRow(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseSelectElement(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseOptionGroup(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
void ParseTextContent(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);

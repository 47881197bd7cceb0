#include "htmlparser/elementparsers.h"

// Placeholders until the tree builder arrives: nothing calls them yet, and an element whose parser
// did nothing keeps no content, which is what an unbuilt tree would show.
void ParseHtmlElement(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseHeadElement(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseTitleElement(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseScriptContent(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseBodyElement(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseFramesetElement(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseNoFramesElement(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseInlineContent(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseBlockContent(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseListElement(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseDefinitionList(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParsePreformatted(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseTableElement(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseColumnGroup(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseRowGroup(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseTableRow(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseSelectElement(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseOptionGroup(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}
void ParseTextContent(HTMLLexer_Info*, HTMLNode_Info*, int32_t) {}

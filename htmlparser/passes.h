// The passes over a finished tree: the simplifications the import drivers run (nested emphasis,
// lists and blockquotes used for indentation, Word 2000's export, row groups, redundant breaks, row
// spans, form elements), the cleaner that replaces presentational markup by CSS, and the style
// lists. Each pass changes the tree in place, frees what it discards at once, and does nothing when
// given none.
#pragma once

#include <cstddef>
#include <cstdint>

struct HTMLLexer_Info;
struct HTMLNode_Info;
struct StyleProp_Info;

// ---- Passes ------------------------------------------------------------------------------------------

void MergeNestedEmphasis(HTMLNode_Info* node);
void UnwrapBareDivParagraph(HTMLNode_Info* node);
// Writes the quotation marks a browser draws around each q element's content as text of it: double
// marks outside, single ones in a quotation inside another.
void AddQuotationMarks(HTMLLexer_Info* lexer, HTMLNode_Info* node);
// Cuts each merged cell at the end of its row group as a browser does (a rowspan of 0 reaches there),
// moves the first header group first and the first footer group last, and unwraps the groups.
void UnwrapRowGroups(HTMLNode_Info* node);
void DropRedundantBreaks(HTMLLexer_Info* lexer, HTMLNode_Info* node);
HTMLNode_Info* DiscardChildren(HTMLNode_Info* node);
void ConvertToLogicalEmphasis(HTMLNode_Info* node);
void ConvertImplicitListToBlockquote(HTMLNode_Info* node);
bool HasOneChild(const HTMLNode_Info* node);
void ConvertBlockquoteToDiv(HTMLNode_Info* node);
void PruneConditionalSections(HTMLLexer_Info* lexer, HTMLNode_Info* node);
bool IsOfficeHTMLExport(const HTMLNode_Info* root);
// With keepLooks the style elements and the spans stay (their attributes purged as every element's):
// what they say is how the page looks to a reader, a reply's colour and its sheet's class rules.
void CleanOfficeMarkup(HTMLLexer_Info* lexer, HTMLNode_Info* node, bool keepLooks = false);
void PurgeOfficeAttributes(HTMLNode_Info* element);
void NormalizeNonBreakingSpaces(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void RepairRowSpans(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void RemoveFormElements(HTMLLexer_Info* lexer, HTMLNode_Info* node);
// The head of the root's html element (the doctype step's FindHeadElement), and its body.
HTMLNode_Info* LocateHeadElement(const HTMLNode_Info* root);
HTMLNode_Info* LocateBodyElement(const HTMLNode_Info* root);
// Decodes one sequence of at most the bytes before end (a sequence cut there stays as its lead
// byte's value); returns the number of continuation bytes read.
int32_t DecodeUTF8Char(const unsigned char* bytes, const unsigned char* end, uint32_t* c);
unsigned char* EncodeUTF8Char(unsigned char* at, uint32_t c);

// The passes the file import runs, in its order (the cleaner only with "clean" or "drop-font-tags").
void RunFileImportPasses(HTMLLexer_Info* lexer, HTMLNode_Info* root);

// ---- Cleaner and style lists --------------------------------------------------------------------------

// Reads "name: value" pairs separated by ';'; comments count as blanks (see BlankCSSComments).
StyleProp_Info* ParseStyleDeclarations(StyleProp_Info* list, const char* text);
// Overwrites each CSS comment ("/*" to the next "*/", or to the end when none follows) with blanks, in
// place: the text keeps its length and every other byte its position. A "/*" inside a quoted string or
// an unquoted url(...) starts no comment; a string that is not closed ends at its line, as in CSS.
void BlankCSSComments(char* text, size_t length);
StyleProp_Info* InsertStyleProp(StyleProp_Info* list, const char* name, const char* value);
// A new text the caller frees with FreeParserMemory.
char* FormatStyleProps(const StyleProp_Info* list);
char* MergeStyleText(const char* a, const char* b);
void AddStyleDeclaration(HTMLNode_Info* element, const char* text);
void ReplacePresentationalMarkup(HTMLLexer_Info* lexer, HTMLNode_Info* root);
HTMLNode_Info* CleanElementChain(HTMLLexer_Info* lexer, HTMLNode_Info* node);
// The children take the node's place; the node is freed alone. Returns where a walk goes on: the
// former first child, else the former next sibling.
HTMLNode_Info* UnwrapNode(HTMLNode_Info* node);
// The only child is freed after its children became the element's.
void AbsorbOnlyChild(HTMLNode_Info* element);
void AddGeneratedStyleElement(HTMLLexer_Info* lexer, HTMLNode_Info* root);
void BodyAttributesToRules(HTMLLexer_Info* lexer, HTMLNode_Info* body);

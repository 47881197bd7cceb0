// The tree builder and the element parsers: the document-level parsers (html, head, body, frameset,
// noframes), the general block and inline parsers, the parsers of lists, tables, preformatted text,
// form fields, title and script, the inline stack that carries open inline elements into the blocks
// that follow them, and the shared repairs (moving to head, trimming blanks, pruning empty elements).
//
// Each element parser reads the content of one element from the lexer and builds its subtree; every
// call to one goes through ParseElementContent, which keeps the nesting depth: elements deeper than
// kMaxParseDepth are appended without content (code 6) and their content goes to the enclosing one,
// so no input can make the parsers or the walks over the tree recurse without bound.
#pragma once

#include <cstdint>

struct HTMLLexer_Info;
struct HTMLNode_Info;
struct TagDef_Info;

// Elements nested deeper than this are appended unparsed.
constexpr int32_t kMaxParseDepth = 512;
// Open inline elements carried into later blocks; more are not re-opened.
constexpr uint32_t kMaxInlineStack = 32;

// ---- Trees --------------------------------------------------------------------------------------

// The root of a new HTML document tree (never none while memory lasts): doctype, html, head, body or
// frameset, with every element the input leaves out inferred.
HTMLNode_Info* BuildHTMLTree(HTMLLexer_Info* lexer);
// The root of a generic XML tree, without content models.
HTMLNode_Info* BuildXMLTree(HTMLLexer_Info* lexer);
void ParseXMLElementContent(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
bool PreservesXMLWhitespace(const HTMLNode_Info* element);
// 1 when every link of the subtree agrees (siblings point back, parents list their children); it
// walks without recursion, in time linear in the nodes.
bool VerifyTreeLinks(const HTMLNode_Info* root);
// Reports code 29 and moves the doctype in front of the html element above element.
void MoveDoctypeBeforeHtml(HTMLLexer_Info* lexer, HTMLNode_Info* element, HTMLNode_Info* doctype);

// ---- Shared repairs -------------------------------------------------------------------------------

void ParseElementContent(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
// Appends comments, processing instructions, sections and server blocks; false for other nodes.
bool AppendMiscNode(HTMLNode_Info* element, HTMLNode_Info* node);
void MoveElementToHead(HTMLLexer_Info* lexer, HTMLNode_Info* element, HTMLNode_Info* node);
void TrimElementSpaces(HTMLLexer_Info* lexer, HTMLNode_Info* element);
void TrimLeadingBlank(HTMLLexer_Info* lexer, HTMLNode_Info* element, HTMLNode_Info* text);
void TrimTrailingBlank(HTMLLexer_Info* lexer, HTMLNode_Info* element, HTMLNode_Info* text);
bool IsPrunable(const HTMLNode_Info* element);
// Discards an empty element that may go (code 18); an empty p that must stay becomes two br.
void PruneEmptyElement(HTMLLexer_Info* lexer, HTMLNode_Info* element);
// Takes out the line break an empty block after words left last in the element (kImpliedBlockEdge):
// nothing followed it.
void DropTrailingBlockEdge(HTMLNode_Info* element);
void WrapNodeIn(HTMLNode_Info* node, HTMLNode_Info* wrapper);
// Adds a class name to the node's "class" attribute (made when missing).
void AppendClassName(HTMLNode_Info* node, const char* className);

// ---- Inline stack -----------------------------------------------------------------------------------

void PushInlineElement(HTMLLexer_Info* lexer, const HTMLNode_Info* element);
// With an a: pops up to and including the topmost a entry (nothing when none). With another inline
// element: pops the topmost entry of its tag, or nothing. Without a node: pops the top entry.
void PopInlineElement(HTMLLexer_Info* lexer, const HTMLNode_Info* node);
bool IsInlineTagPushed(const HTMLLexer_Info* lexer, const HTMLNode_Info* node);
// The number of entries the current frame re-opens (0 when the copy budget is spent); above 0 the
// lexer delivers their implied copies and then the node.
uint32_t ScheduleInlineReopen(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void CancelInlineReopen(HTMLLexer_Info* lexer);
// Copies of elements (re-opened or split) have a budget: a multiple of the input read so far. False
// when the copy of this many bytes would pass it; the copy is then not made.
bool SpendCopyBudget(HTMLLexer_Info* lexer, uint64_t bytes);
// Starts a parse's budget.
void ResetCopyBudget();

// ---- Element parsers (the tag table's rows name them) ------------------------------------------------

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

// Links the node in front of the nearest table above container, under the table's parent.
void MoveBeforeEnclosingTable(HTMLNode_Info* container, HTMLNode_Info* node);
// Gives a row without cells an implied td (code 7).
void FillEmptyRow(HTMLLexer_Info* lexer, HTMLNode_Info* row);

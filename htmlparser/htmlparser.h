// The HTML parser's front door: the parse-tree node and its attribute values, the parser's memory and
// text routines and its life cycle, the input streams (a file, a text in memory, the text records of
// a record list), the lexer that turns characters into tokens, the tag and attribute tables with their
// checks, the option variables with the counted reports, and the doctype step.
//
// Everything here is process-wide and unguarded, used by one parse at a time: PrepareHTMLParser(1)
// builds the tables once, PrepareHTMLParser(0) starts each parse, ReleaseHTMLParserTables frees the
// tables. Bad markup never fails a parse: it is repaired and counted (warnings, errors). Only memory
// can fail one: FatalParserError marks the parse failed, every later read is the end of the input,
// the routines unwind by their end-of-input rules, and GetParserFault() gives kRTNoMemory with the
// byte offset of the input where it happened.
//
// Other folders include only this header (it brings the entity table along).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "htmlparser/entities.h"
#include "store/arena.h"
#include "store/hostapi.h"

struct CDRecordList_Info;
struct HTMLNode_Info;
struct HTMLAttr_Info;
struct HTMLLexer_Info;
struct HTMLInput_Info;
struct TagDef_Info;
struct AttrDef_Info;

// ---- Nodes -------------------------------------------------------------------------------------

// Kinds of parse-tree node; the HTML import switches on them.
enum HTMLNodeType : int32_t {
  kHTMLRoot = 0,
  kHTMLDoctype = 1,
  kHTMLComment = 2,
  kHTMLProcInstr = 3,
  kHTMLText = 4,
  kHTMLStartTag = 5,
  kHTMLEndTag = 6,
  kHTMLEmptyTag = 7,  // the "/>" form
  kHTMLCData = 8,
  kHTMLSection = 9,   // a marked section other than CDATA, such as a conditional comment
  kHTMLAsp = 10,
  kHTMLJste = 11,
  kHTMLPhp = 12,
};

// One CSS declaration of a node's parsed "style" attribute; a list keeps names in byte order, once.
struct StyleProp_Info {
  char* name;
  char* value;
  StyleProp_Info* next;
  // The list keeps names in order: 1 + how many declarations its text gave before this one, so that
  // the cascade of a shorthand and its longhands can tell which came last; 0 when not known.
  uint32_t position;
};

// One class rule the clean pass generates from a style attribute.
struct ClassStyle_Info {
  char* tagName;
  char* className;
  char* styleText;
  ClassStyle_Info* next;
};

// Where a node or an attribute value and its texts live (bits of `storage`). Zero, as CreateNode and
// CreateAttributeValue leave it, is the heap: the node owns its name (and the value its name and value)
// and frees them with itself. What a lexer makes comes from its parse's arena (the lexer's parseArena) and
// is given back all at once when the lexer is destroyed: freeing one alone hands it to the lexer's next
// node or value (marked dead while the parse is checked by the sanitizer).
enum ParserStorageBits : uint8_t {
  kStorageArena = 1,      // the node or value itself lies in a parse's arena
  kStorageNameKept = 2,   // elementName or name is not its own: a table's name or arena text
  kStorageValueKept = 4,  // value is not its own (arena text)
};

// One node of the parse tree; it owns its attributes, name, style list and children. Text lies in
// the lexer's buffer as offsets (the buffer moves as it grows). The small fields lie together at the
// end, so that a node takes 112 bytes.
// The `implied` of a line break that stands for an empty block the parser dropped after words: it
// ends their line, as the block did; the parser takes it out again when nothing follows it.
constexpr uint8_t kImpliedBlockEdge = 2;

struct HTMLNode_Info {
  HTMLNode_Info* parent;
  HTMLNode_Info* prevSibling;
  HTMLNode_Info* nextSibling;
  HTMLNode_Info* firstChild;
  HTMLNode_Info* lastChild;
  StyleProp_Info* styleList;
  HTMLAttr_Info* attributes;   // the lexer builds it in reverse source order
  char* elementName;           // lower case unless the input is XML; none for non-elements
  const TagDef_Info* formerTag;
  const TagDef_Info* tagDef;   // none for names the tag table does not hold
  void* importRecord;          // the HTML import's; the parser sets it to none and never reads it
  uint32_t textStart;
  uint32_t textEnd;
  // The HTML import's, which the parser sets to 0 and never reads: the number its text writer gave
  // the node (0: none yet), under which it keeps what the node's text inherits.
  uint32_t importSlot;
  // The HTML import's, which the parser sets to 0 and never reads: the number under which the
  // import keeps the element's computed style (0: none made yet).
  uint32_t styleSlot;
  uint32_t parse;              // the lexer whose arena holds the node (its parse number), 0 for none
  int8_t nodeType;             // HTMLNodeType
  uint8_t closedByEndTag;
  uint8_t implied;             // no tag for it stood in the input (kImpliedBlockEdge: see there)
  uint8_t lineBreakAfter;
  uint8_t storage;             // ParserStorageBits
  // The HTML import's, which the parser sets to 0 and never reads: whether styleList holds what the
  // node's "style" attribute declares (perhaps nothing), so that the attribute is looked for once.
  uint8_t styleRead;
  // How the white space of a text node was read, for a lexer that keeps styled white space
  // (keepStyledWhiteSpace): 0 folded, 1 kept (a pre, "white-space: pre", "pre-wrap", "break-spaces"),
  // 2 kept line ends ("pre-line"; its blanks are the reader's to fold).
  uint8_t whiteSpace;
};

// One attribute value of a node.
struct HTMLAttr_Info {
  HTMLAttr_Info* next;
  const AttrDef_Info* attrDef;  // none for names the attribute table does not hold
  HTMLNode_Info* aspNode;       // an ASP block that stood in the tag in place of an attribute
  HTMLNode_Info* phpNode;       // a PHP block likewise
  char* name;                   // none for ASP and PHP blocks
  char* value;                  // references decoded; none when the attribute stood without a value
  uint32_t parse;               // the lexer whose arena holds the value (its parse number), 0 for none
  uint8_t quoteChar;            // 34 or 39; 34 for unquoted values; 0 in a value just made
  uint8_t storage;              // ParserStorageBits
};

HTMLNode_Info* CreateNode();
HTMLNode_Info* CloneInlineNode(HTMLLexer_Info* lexer, const HTMLNode_Info* element);
HTMLAttr_Info* CreateAttributeValue();
void FreeAttributeValue(HTMLAttr_Info* value);
void FreeNodeAttributes(HTMLNode_Info* node);
void RemoveNodeAttribute(HTMLNode_Info* node, HTMLAttr_Info* value);
// Frees the node, its subtree and every following sibling; unlink a node to free it alone. Nodes of a
// parse's arena must be freed before their lexer is destroyed.
void FreeNodeChain(HTMLNode_Info* node);

// Nodes, attribute values and texts of the lexer's parse: one the parse freed, else new from its arena
// (all fields zero but nodeType, text, and the storage and parse marks; none after a fault). Without
// a lexer they come from the heap as CreateNode and CreateAttributeValue make them.
HTMLNode_Info* CreateParseNode(HTMLLexer_Info* lexer);
HTMLAttr_Info* CreateParseAttribute(HTMLLexer_Info* lexer);
// A zero-terminated copy of the text in the lexer's arena, or none (the parse then failed).
char* CopyParseText(HTMLLexer_Info* lexer, std::string_view text);
// The name the lexer's nodes and values use for these bytes: the table's own for a known tag or
// attribute, else a copy in the arena (marked kept either way); false when memory failed.
bool NameParseNode(HTMLLexer_Info* lexer, HTMLNode_Info* node, std::string_view name);
// Renames the node after the tag: its elementName becomes the table's own name, kept.
void SetElementNameFromTag(HTMLNode_Info* node, const TagDef_Info* tag);
// Give the value a new name or value text of its own (a heap block, or none); the old one is freed
// when it was its own.
void SetAttributeNameText(HTMLAttr_Info* value, char* text);
void SetAttributeValueText(HTMLAttr_Info* value, char* text);

// Tree edit primitives; none fails, none frees unless said.
HTMLNode_Info* UnlinkNode(HTMLNode_Info* node);
// Unlinks and frees the node with its subtree; returns its former next sibling.
HTMLNode_Info* DiscardNode(HTMLNode_Info* node);
void PrependChild(HTMLNode_Info* parent, HTMLNode_Info* node);
void AppendChild(HTMLNode_Info* parent, HTMLNode_Info* node);
void InsertSiblingBefore(HTMLNode_Info* node, HTMLNode_Info* newNode);
HTMLNode_Info* InsertSiblingAfter(HTMLNode_Info* node, HTMLNode_Info* newNode);
// Turns the node into an implied start tag of another element, keeping its old tag in formerTag.
void RetagNode(HTMLLexer_Info* lexer, HTMLNode_Info* node, const TagDef_Info* tag);
bool HasAncestorWithTag(const HTMLNode_Info* node, const TagDef_Info* tag);
bool IsDeclaredTagNode(const HTMLNode_Info* node);
// name and id must agree (attribute report 11); with XML output a lone name gains an id.
void CheckAnchorIdentity(HTMLLexer_Info* lexer, HTMLNode_Info* node);

// A copy of an attribute list in the same order, without ASP and PHP nodes; none for none.
HTMLAttr_Info* CopyAttributeList(const HTMLAttr_Info* first);
// The same copy in the lexer's arena (on the heap without a lexer). shareValues: the copies point at
// the values of the list, which must be arena texts of the same parse that nothing edits.
HTMLAttr_Info* CopyParseAttributes(HTMLLexer_Info* lexer, const HTMLAttr_Info* first, bool shareValues = false);
// The name a node of the tag takes: the tag's own when it is the same, else a copy in the lexer's
// arena; none for none or when memory failed.
char* ShareParseName(HTMLLexer_Info* lexer, const TagDef_Info* tag, const char* name);
// The next token while re-opened inline elements are pending (the inline stack's queue).
HTMLNode_Info* NextReopenedToken(HTMLLexer_Info* lexer);
void FreeStylePropList(StyleProp_Info* list);
void FreeClassStyleRules(HTMLLexer_Info* lexer);
// 1 when a script element counts as JavaScript: no attributes, or a language or type value that
// holds "javascript" (any case).
bool IsJavaScriptElement(const HTMLNode_Info* element);

// ---- Life cycle, memory and text ------------------------------------------------------------------

// 1 builds the tables (again from nothing when called twice, so nothing leaks); 0 starts a parse:
// clears the run totals, the per-run options, the failed mark, and also "assume-xml-procins" and
// "enclose-text", and sets "char-encoding" to utf8, so that no parse inherits another's XML mode.
// Returns kRTOk, or kRTNoMemory when a table could not be built (the tables are then empty).
RTStatus PrepareHTMLParser(int32_t build);
void ReleaseHTMLParserTables();

// The text buffer, and any single block, never grows past this: reaching it is an allocation failure.
constexpr size_t kMaxParserBlock = 256u * 1024u * 1024u;

// Writes "Fatal error: %s\n" to standard error and marks the parse failed. It closes nothing: the
// caller owns the input file.
void FatalParserError(const char* message);
// The outcome of the current parse: kRTOk, or kRTNoMemory and the input byte offset where it failed.
struct HTMLParseFault_Info {
  RTStatus status;
  uint64_t offset;
};
HTMLParseFault_Info GetParserFault();
// True once FatalParserError ran in this parse: every read is then the end of the input.
extern bool HTMLParseFailed;
inline bool ParserHasFailed() { return HTMLParseFailed; }
// The lexer of the running parse (set by CreateHTMLLexer, cleared when destroyed): a fault reports its
// input position, and the nodes and values of its arena freed alone go back to it.
void SetFaultLexer(HTMLLexer_Info* lexer);

void* AllocParserMemory(size_t size);
void* ResizeParserMemory(void* block, size_t size);
void FreeParserMemory(void* block);
void ClearParserMemory(void* block, size_t size);
char* DuplicateParserString(const char* text);
char* DuplicateParserText(const char* text, int64_t n);
void CopyParserText(char* target, const char* text, int64_t n);
void CopyParserString(char* target, const char* text);
void AppendParserString(char* target, const char* text);
size_t ParserTextLength(const char* text);
int CompareText(const char* a, const char* b);
int CompareTextN(const char* a, const char* b, size_t n);
int CompareTextNoCase(const char* a, const char* b);
int CompareTextNoCaseN(const char* a, const char* b, size_t n);
bool ContainsTextNoCase(std::string_view text, std::string_view part);

// Where WriteOutputChar writes: a file, in an encoding, with the ISO-2022 escape state it tracks.
struct HTMLOutput_Info {
  FILE* file;
  int32_t encoding;      // InputEncoding
  int32_t iso2022State;
};
// Writes a character as UTF-8 (one byte in the raw encoding); for ISO-2022 it follows the escape
// sequences and writes the low seven bits of the characters of a two-byte run.
void WriteOutputChar(HTMLOutput_Info* out, int32_t c);

// ---- Character classes -----------------------------------------------------------------------------

enum CharClassBits : uint8_t {
  kCharDigit = 1,
  kCharLetter = 2,
  kCharNameChar = 4,   // letters, digits, "-", ".", ":", "_"
  kCharWhite = 8,      // blank, tab, CR, LF, FF
  kCharLineEnd = 16,   // CR, LF, FF
  kCharLower = 32,
  kCharUpper = 64,
};
void InitCharClasses();
// The table InitCharClasses fills: CharClassBits of each ASCII character.
extern uint8_t HTMLCharClasses[128];
inline uint8_t CharClassOf(int32_t c) { return (c >= 0 && c < 128) ? HTMLCharClasses[c] : 0; }
inline bool IsWhiteChar(int32_t c) { return (CharClassOf(c) & kCharWhite) != 0; }
inline bool IsDigitChar(int32_t c) { return (CharClassOf(c) & kCharDigit) != 0; }
inline bool IsLetterChar(int32_t c) { return (CharClassOf(c) & kCharLetter) != 0; }
inline bool IsNameChar(int32_t c) { return (CharClassOf(c) & kCharNameChar) != 0; }
inline int32_t ToLowerChar(int32_t c) { return (CharClassOf(c) & kCharUpper) ? c + ('a' - 'A') : c; }
inline int32_t ToUpperChar(int32_t c) { return (CharClassOf(c) & kCharLower) ? c - ('a' - 'A') : c; }
// ToLowerChar unless the input is XML.
int32_t FoldCaseChar(int32_t c);

// ---- Input streams -------------------------------------------------------------------------------

constexpr int32_t kEndOfInput = -1;

enum InputEncoding : int32_t {
  kEncodingRaw = 0,
  kEncodingAscii = 1,
  kEncodingLatin1 = 2,
  kEncodingUtf8 = 3,
  kEncodingIso2022 = 4,
  kEncodingMac = 5,
};

struct HTMLInput_Info {
  int32_t iso2022State;
  int32_t charPushed;
  int32_t keptBlank;         // the last character was a 0xFF byte read as a blank to keep
  int32_t pushedChar;
  int32_t pendingTabBlanks;
  int32_t lastColumn;
  int32_t column;
  int32_t line;
  int32_t encoding;          // InputEncoding, fixed at open
  FILE* file;
  const uint8_t* memText;
  uint32_t memLength;
  uint32_t memPosition;
  CDRecordList_Info* recordList;
  int32_t recordListArg;     // kept, not used
  HTMLLexer_Info* lexer;     // set by the parse driver; counts replaced characters
  // A byte that ended a UTF-8 sequence it did not belong to; it is read again (-2: none).
  int32_t pendingByte;
  // Bytes taken from the source so far, for the offset of a fault.
  uint64_t byteOffset;
  // A tab reads as itself, its column moved on to the next stop, instead of as blanks up to that
  // stop: preformatted text that keeps its tabs. The reader may change it between tokens.
  int32_t keepTabs;
  // The last character read was the first blank of a tab: pushed back, the tab goes back, and is read
  // again by the rule then in force.
  int32_t tabBlank;
};

// The caller keeps the file and closes it; FreeParserMemory frees a stream.
HTMLInput_Info* OpenFileInput(FILE* file);
// length 0: the text is zero-terminated.
HTMLInput_Info* OpenMemoryInput(const char* text, uint32_t length);
HTMLInput_Info* OpenRecordListInput(CDRecordList_Info* list, int32_t value);
int32_t ReadInputChar(HTMLInput_Info* in);
// True when the next characters may be taken straight from a memory text: nothing pushed back or
// pending, no escape state; each printable ASCII byte (32 to 126) is then one character of one column.
inline bool CanReadBytesDirectly(const HTMLInput_Info* in) {
  return !in->charPushed && in->pendingTabBlanks == 0 && in->memText != nullptr && in->file == nullptr &&
         in->recordList == nullptr && in->pendingByte == -2 && in->memPosition < in->memLength && !HTMLParseFailed &&
         (in->encoding != kEncodingIso2022 || in->iso2022State == 0);
}
// Takes n bytes that CanReadBytesDirectly allowed and that are all printable ASCII, as n calls of
// ReadInputChar would.
inline void SkipDirectBytes(HTMLInput_Info* in, uint32_t n) {
  if (n == 0) return;
  in->memPosition += n;
  in->byteOffset += n;
  in->keptBlank = 0;
  in->tabBlank = 0;
  in->column += static_cast<int32_t>(n);
  in->lastColumn = in->column - 1;
}
int32_t ReadRawInputChar(HTMLInput_Info* in);
void UngetInputChar(int32_t c, HTMLInput_Info* in);
bool IsInputAtEnd(const HTMLInput_Info* in);

// ---- Lexer ---------------------------------------------------------------------------------------

// Read modes of ReadNextToken.
enum ReadMode : int32_t {
  kReadIgnoreWhitespace = 0,  // white space at the start dropped, other white space collapsed
  kReadMixedContent = 1,      // white space collapsed to one blank
  kReadPreformatted = 2,      // white space kept
  kReadIgnoreMarkup = 3,      // only end tags are markup; references not decoded
};

// An open inline element to carry into later blocks; the name and the values lie in the parse's
// arena or are the tables' own (none is freed with the entry), and the copies re-opened from it
// share its values.
struct InlineStackEntry_Info {
  const TagDef_Info* tagDef;
  char* tagName;
  HTMLAttr_Info* attributes;
};

// What HTMLLexer_Info::sheetWhiteSpace answers for an element the style sheets give no white space.
constexpr uint8_t kNoSheetWhiteSpace = 0xFF;

struct HTMLLexer_Info {
  HTMLInput_Info* input;
  FILE* errorStream;          // always none in this system
  uint32_t accessFlags;       // 1 img without alt, 2 area without alt, 4 table without summary, ...
  uint32_t layoutFlags;
  uint32_t encodingFlags;
  uint32_t formFlags;
  uint32_t warningCount;
  uint32_t errorCount;        // at most 7
  int32_t line;               // where the current token starts
  int32_t column;
  int32_t lastWasWhite;
  int32_t tokenPushed;
  int32_t insertSpace;
  int32_t excludeBlocks;
  int32_t movedOutOfTable;
  int32_t isXHTML;
  uint32_t versions;          // HTMLVersionFlags the markup still allows
  uint32_t doctypeVersion;
  int32_t badDoctype;
  uint32_t textStart;
  uint32_t textEnd;
  int32_t lexState;
  HTMLNode_Info* token;       // the last token returned
  char* textBuffer;           // all token text, zero-terminated
  uint32_t bufferCapacity;
  uint32_t textLength;
  HTMLNode_Info* deferredNode;
  InlineStackEntry_Info* insertPoint;
  InlineStackEntry_Info* inlineStack;
  uint32_t inlineStackCapacity;
  uint32_t inlineStackCount;
  uint32_t inlineStackBase;
  ClassStyle_Info* classRules;
  // The comment being read held a "--" before its end.
  int32_t commentHadDashes;
  // The attribute name just read ended the tag with "/>".
  int32_t tagClosedBySlash;
  // The token handed back and read again, and how often in a row: past what the nesting depth can
  // explain, no parser is going to take it, and it is dropped (code 3).
  HTMLNode_Info* repeatedToken;
  uint32_t repeatCount;
  // The parse's nodes, attribute values and their texts; given back when the lexer is destroyed.
  Arena parseArena;
  // The number that marks the nodes and values of this parse (never 0), and those of them freed
  // while the parse goes on, linked through their first field, for the next ones to take.
  uint32_t parse;
  HTMLNode_Info* freeNodes;
  HTMLAttr_Info* freeAttributes;
  // A non-breaking space stays one ("&nbsp;", "&#160;" and "&#xa0;" give U+00A0, not a blank): set
  // by readers of mail, where senders align amounts and keep empty lines with them. Not in the raw
  // encoding, whose buffer holds the bytes as read.
  int32_t keepNbsp;
  // Set by readers of mail: the content of a template element is passed over, up to the template's
  // own end tag (the templates inside it counted), and the tokens come from after it; and the text a
  // browser reads after the start tag of an element as text
  // (BrowserRawTextOf; not script and style, whose own parser reads them) is read by the browser's
  // rule, whatever parser takes the tokens: the next tokens are that text (no markup in it) and the
  // element's end tag. A "/>" of such a tag changes nothing, as in a browser.
  int32_t browserRawText;
  // The element whose text is due next (its name, and the RawTextKind), and whether its end tag is
  // due after it.
  char rawTextElement[16];
  uint8_t rawTextKind;
  uint8_t rawTextEndDue;
  // Called with each start and empty tag as the lexer reads it (never again for a tag handed back or
  // re-opened), before any parser takes it: for a reader that decides on the elements of the input
  // as the parse reads them. None by default.
  void (*tagRead)(void* context, const HTMLNode_Info* tag);
  void* tagReadContext;
  // For a reader that keeps styled white space (keepStyledWhiteSpace) and reads the page's style
  // sheets as a browser does: sheetRead is called with each style element (outside a template) once its
  // text is its child, and sheetWhiteSpace with each element whose content is about to be read, linked
  // to its parent: the whiteSpace value the sheets give it, or kNoSheetWhiteSpace where they give none
  // (its style attribute still goes over either). None by default.
  void (*sheetRead)(void* context, const HTMLNode_Info* style);
  uint8_t (*sheetWhiteSpace)(void* context, const HTMLNode_Info* element);
  void* sheetContext;
  // The first fault that counted an error: its report (kFirstErrorAttribute or kFirstErrorReport, 0
  // while none counted), its code, and the byte of the source where it lies; so that a caller that
  // refuses the page on errors can say why and where.
  int32_t firstErrorReport;
  int32_t firstErrorCode;
  uint64_t firstErrorOffset;
  // The template elements open around the tokens being read while a reader of mail passes over a
  // template's content (0 outside one): a browser keeps that content inert, never shown, and neither
  // a parser nor the reader of tags (tagRead) is given any of it.
  uint32_t templateDepth;
  // Set by readers that show a page as a browser does (the import): an element whose style attribute
  // says "white-space: pre", "pre-wrap", "break-spaces" or "pre-line" keeps the white space of its
  // text, and of its descendants' that say nothing else, as a pre does; tabs in kept white space read
  // as tabs (a reader that counts columns puts them at their stops), and each text node says how
  // it was read (HTMLNode_Info::whiteSpace). The white space the element's content inherits (a
  // whiteSpace value) and the one the tokens read now keep (none inside a table's or a list's own
  // structure, which holds no text).
  int32_t keepStyledWhiteSpace;
  uint8_t inheritedWhiteSpace;
  uint8_t styledWhiteSpace;
  // The mode a browser lays the page out in (a DocumentMode), as the tree builder finds the
  // document's leading document type: quirks mode without one.
  int32_t documentMode;
};

// How a browser's tokeniser reads what follows the start tag of an element (a self-closing "/"
// changes nothing for these): as text up to the element's own end tag, with character references
// (title, textarea) or without (style, script, xmp, iframe, noembed, noframes), or as text to the
// end of the input (plaintext).
enum class RawTextKind : uint8_t { kNone, kReferences, kPlain, kToEnd };
RawTextKind BrowserRawTextOf(std::string_view name);
// The text of such an element, read on from the input by the browser's rule: up to "</", the
// element's name in any case, then a blank, "/" or ">" (the rest of that end tag, quoted values
// whole, is read and dropped), or up to the end of the input (always for kToEnd). NUL characters are
// dropped, a carriage return is a line end. With decode set, character references are read as in
// text (only for kReferences). A text node (the caller's), or none when the text is empty; *ended
// tells whether the end tag came.
HTMLNode_Info* ReadRawTextContent(HTMLLexer_Info* lexer, std::string_view name, RawTextKind kind, bool decode,
                                  bool* ended);

HTMLLexer_Info* CreateHTMLLexer(HTMLInput_Info* input);
// The lexers made since the process began: one for each reading of a text.
uint64_t LexersCreated();
void DestroyHTMLLexer(HTMLLexer_Info* lexer);
// The next token (a node the caller owns), or none at the end of the input.
HTMLNode_Info* ReadNextToken(HTMLLexer_Info* lexer, int32_t mode);
void PushBackToken(HTMLLexer_Info* lexer);
// The content of a script or style element up to its end tag, as one text node; none when empty.
HTMLNode_Info* ReadScriptContent(HTMLLexer_Info* lexer, HTMLNode_Info* element);
void ParseEntityReference(HTMLLexer_Info* lexer, int32_t mode);
int32_t ReadTagName(HTMLLexer_Info* lexer);
bool IsInputAtEnd(const HTMLLexer_Info* lexer);
void AppendCharToBuffer(HTMLLexer_Info* lexer, int32_t c);
void AppendByteToBuffer(HTMLLexer_Info* lexer, uint8_t byte);
void AppendTextToBuffer(HTMLLexer_Info* lexer, const char* text);
void ReplaceLastBufferChar(HTMLLexer_Info* lexer, uint8_t byte);
bool ExpectsContent(const HTMLNode_Info* node);
// The bytes of a node's text in the lexer's buffer.
std::string_view NodeText(const HTMLLexer_Info* lexer, const HTMLNode_Info* node);

HTMLNode_Info* CreateTextNode(HTMLLexer_Info* lexer);
HTMLNode_Info* CreateCommentNode(HTMLLexer_Info* lexer);
HTMLNode_Info* CreateDoctypeNode(HTMLLexer_Info* lexer);
HTMLNode_Info* CreateProcInstrNode(HTMLLexer_Info* lexer);
HTMLNode_Info* CreateSectionNode(HTMLLexer_Info* lexer);
HTMLNode_Info* CreateCDataNode(HTMLLexer_Info* lexer);
HTMLNode_Info* CreateAspNode(HTMLLexer_Info* lexer);
HTMLNode_Info* CreateJsteNode(HTMLLexer_Info* lexer);
HTMLNode_Info* CreatePhpNode(HTMLLexer_Info* lexer);
HTMLNode_Info* CreateTagNode(HTMLLexer_Info* lexer, int32_t type);
HTMLNode_Info* CreateImpliedElement(HTMLLexer_Info* lexer, const char* name);
HTMLNode_Info* CreateNewlineTextNode(HTMLLexer_Info* lexer);

// Tag attribute reading. Names and values read lie in the lexer's arena (a known name is the
// attribute table's own, given in *def); they are not freed on their own.
HTMLAttr_Info* ReadTagAttributes(HTMLLexer_Info* lexer, int32_t* empty);
char* ReadAttributeName(HTMLLexer_Info* lexer, int32_t* empty, HTMLNode_Info** asp, HTMLNode_Info** php,
                        const AttrDef_Info** def);
char* ReadAttributeValue(HTMLLexer_Info* lexer, const char* name, int32_t foldCase, int32_t* empty,
                         int32_t* quote);
int32_t ReadValueInAngles(HTMLLexer_Info* lexer);
HTMLNode_Info* ReadAspInAttribute(HTMLLexer_Info* lexer);
HTMLNode_Info* ReadPhpInAttribute(HTMLLexer_Info* lexer);
bool IsValidAttributeName(const char* name);

// ---- Tag table -----------------------------------------------------------------------------------

using HTMLVersionFlags = uint32_t;
constexpr HTMLVersionFlags kVersionHTML20 = 1;
constexpr HTMLVersionFlags kVersionHTML32 = 2;
constexpr HTMLVersionFlags kVersionHTML40Strict = 4;
constexpr HTMLVersionFlags kVersionHTML40Loose = 8;
constexpr HTMLVersionFlags kVersionHTML40Frames = 16;
constexpr HTMLVersionFlags kVersionXML = 32;
constexpr HTMLVersionFlags kVersionNetscape = 64;
constexpr HTMLVersionFlags kVersionMicrosoft = 128;
constexpr HTMLVersionFlags kVersionSun = 256;
constexpr HTMLVersionFlags kVersionsStandard = 0x1F;
constexpr HTMLVersionFlags kVersionsProprietary = 0x1C0;
constexpr HTMLVersionFlags kVersionsAllButXML = 0x1DF;

enum TagModelFlags : uint32_t {
  ModelEmpty = 0x1,               // no content and no end tag
  ModelHtml = 0x2,                // html, head, body, frameset
  ModelHead = 0x4,                // allowed in head
  ModelBlock = 0x8,
  ModelInline = 0x10,
  ModelList = 0x20,               // li
  ModelDefList = 0x40,            // dt, dd
  ModelTable = 0x80,
  ModelRowGroup = 0x100,          // thead, tbody, tfoot
  ModelRow = 0x200,               // td, th
  ModelField = 0x400,             // select, option, optgroup, textarea
  ModelObject = 0x800,            // object, applet, servlet
  ModelParamContainer = 0x1000,
  ModelFrames = 0x2000,
  ModelHeading = 0x4000,
  ModelOptionalEnd = 0x8000,
  ModelImage = 0x10000,
  ModelMixed = 0x20000,           // allowed in head and body
  ModelNoIndent = 0x40000,
  ModelObsolete = 0x80000,
  ModelDeclared = 0x100000,       // declared through the options
  ModelOptionalStart = 0x200000,
  ModelLineBlock = 0x400000,      // p, h1-h6, ul, ol, pre, blockquote, div, align, center
  ModelOfficeTag = 0x800000,      // v:imagedata, w:wrap
};

using ParseContentRoutine = void (*)(HTMLLexer_Info* lexer, HTMLNode_Info* element, int32_t mode);
using CheckAttributesRoutine = void (*)(HTMLLexer_Info* lexer, HTMLNode_Info* element);
using CheckValueRoutine = void (*)(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value);

struct TagDef_Info {
  TagDef_Info* hashNext;
  char* name;
  HTMLVersionFlags versions;
  uint32_t model;                          // TagModelFlags
  ParseContentRoutine parseContent;        // none for empty elements
  CheckAttributesRoutine checkAttributes;  // none: each value gets its own check
};

// One built-in row of the tag table.
struct TagRow_Info {
  const char* name;
  HTMLVersionFlags versions;
  uint32_t model;
  ParseContentRoutine parseContent;
  CheckAttributesRoutine checkAttributes;
};
constexpr size_t kTagRowCount = 117;
constexpr uint32_t kTagBucketCount = 397;
extern const TagRow_Info TagRows[kTagRowCount];

// The descriptors the parser compares nodes with, taken after each build (none before).
extern const TagDef_Info *TagHtml, *TagHead, *TagBody, *TagFrameset, *TagFrame, *TagNoframes, *TagMeta,
    *TagTitle, *TagBase, *TagHr, *TagPre, *TagListing, *TagH1, *TagH2, *TagH3, *TagH4, *TagH5, *TagH6,
    *TagP, *TagUl, *TagOl, *TagDir, *TagLi, *TagDl, *TagDt, *TagDd, *TagTd, *TagTh, *TagTr, *TagCol,
    *TagBr, *TagA, *TagLink, *TagB, *TagI, *TagStrong, *TagEm, *TagBig, *TagSmall, *TagParam,
    *TagOption, *TagOptgroup, *TagImg, *TagMap, *TagArea, *TagInput, *TagNobr, *TagWbr, *TagFont,
    *TagTt, *TagSpacer, *TagLayer, *TagCenter, *TagStyle, *TagScript, *TagNoscript, *TagTable,
    *TagCaption, *TagForm, *TagTextarea, *TagBlockquote, *TagApplet, *TagObject, *TagDiv, *TagSpan,
    *TagTbody, *TagThead, *TagTfoot, *TagColgroup, *TagVImagedata, *TagWWrap;
// The descriptor every element of XML input gets.
extern const TagDef_Info* TagXmlGeneric;

RTStatus InitTagTable();
void FreeTagTable();
uint32_t HashTagName(std::string_view name);
const TagDef_Info* FindTagDef(std::string_view name);
const TagDef_Info* InstallTagDef(std::string_view name, HTMLVersionFlags versions, uint32_t model,
                                 ParseContentRoutine parser, CheckAttributesRoutine checker);
// Gives the node its descriptor; false (field untouched) for no name or a name the table lacks.
bool AssignTagDef(HTMLNode_Info* node);
ParseContentRoutine FindTagParser(const HTMLNode_Info* node);
const TagDef_Info* DeclareEmptyTag(std::string_view name);
const TagDef_Info* DeclareInlineTag(std::string_view name);
const TagDef_Info* DeclareBlockTag(std::string_view name);
const TagDef_Info* DeclarePreTag(std::string_view name);
// For tests: descriptors installed in the buckets.
size_t CountTagDefs();

// ---- Attribute table and checks -------------------------------------------------------------------

struct AttrDef_Info {
  AttrDef_Info* hashNext;
  char* name;
  int32_t noWrap;
  int32_t literal;
  HTMLVersionFlags versions;
  CheckValueRoutine checkValue;
};

struct AttrRow_Info {
  const char* name;
  HTMLVersionFlags versions;
  CheckValueRoutine checkValue;
};
constexpr size_t kAttrRowCount = 150;
constexpr uint32_t kAttrBucketCount = 397;
extern const AttrRow_Info AttrRows[kAttrRowCount];

extern const AttrDef_Info *AttrHref, *AttrSrc, *AttrId, *AttrName, *AttrSummary, *AttrAlt, *AttrLongdesc,
    *AttrUsemap, *AttrIsmap, *AttrLanguage, *AttrType, *AttrTitle, *AttrXmlns, *AttrDatafld, *AttrValue,
    *AttrContent, *AttrWidth, *AttrHeight;

RTStatus InitAttributeTable();
void FreeAttributeTable();
uint32_t HashAttributeName(std::string_view name);
const AttrDef_Info* FindAttributeDef(std::string_view name);
const AttrDef_Info* FindAttrDefForValue(const HTMLAttr_Info* value);
const AttrDef_Info* InstallAttributeDef(std::string_view name, HTMLVersionFlags versions, CheckValueRoutine checker);
void SetAttributeNoWrap(const AttrDef_Info* def);
void DeclareLiteralAttribute(std::string_view name);
bool IsURLAttribute(const char* name);
bool IsScriptAttribute(const char* name);
bool IsLiteralAttribute(const char* name);
bool IsBooleanAttribute(const HTMLAttr_Info* value);
HTMLAttr_Info* FindNodeAttributeByName(const HTMLNode_Info* node, const char* name);
HTMLAttr_Info* AddNodeAttribute(HTMLNode_Info* node, const char* name, const char* value);
const AttrDef_Info* CheckAttribute(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value);
void CheckAllAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void ReportRepeatedAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void CountRepeatedAttribute(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value);
size_t CountAttrDefs();

void CheckURLValue(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value);
void CheckAlignValue(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value);
void CheckVAlignValue(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value);
void CheckScriptValue(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value);
void CheckNameValue(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value);
void CheckIdValue(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value);
void CheckBooleanValue(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value);

void CheckHtmlAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void CheckImageAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void CheckAreaAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void CheckTableAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void CheckCellAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void CheckCaptionAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void CheckScriptAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void CheckStyleAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void CheckLinkAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void CheckRuleAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void CheckAnchorAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node);
void CheckMapAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node);

// ---- Options and reports ----------------------------------------------------------------------------

enum DoctypeMode : int32_t { kDoctypeOmit = 0, kDoctypeAuto = 1, kDoctypeStrict = 2, kDoctypeLoose = 3, kDoctypeUser = 4 };

// The option variables, with their defaults at load.
struct HTMLParserOptions_Info {
  int32_t indentSpaces = 2;
  int32_t wrap = 68;
  int32_t wrapAttributes = 0;
  int32_t wrapScriptLiterals = 0;
  int32_t wrapSections = 1;
  int32_t wrapAsp = 1;
  int32_t wrapJste = 1;
  int32_t wrapPhp = 1;
  int32_t literalAttributes = 0;
  int32_t tabSize = 4;
  int32_t onlyErrors = 0;        // "markup", inverted
  int32_t quiet = 1;
  int32_t cleanedUpMark = 1;
  int32_t indent = 0;
  int32_t smartIndent = 0;
  int32_t indentAttributes = 0;
  int32_t hideEndtags = 0;
  int32_t inputXml = 0;
  int32_t outputXml = 0;
  int32_t outputXhtml = 0;
  int32_t addXmlDecl = 0;        // "add-xml-pi" and "add-xml-decl"
  int32_t assumeXmlProcins = 0;
  int32_t raw = 0;
  int32_t uppercaseTags = 0;
  int32_t uppercaseAttributes = 0;
  int32_t clean = 0;
  int32_t logicalEmphasis = 0;
  int32_t word2000 = 1;
  int32_t dropEmptyParas = 1;
  int32_t dropFontTags = 0;
  int32_t encloseText = 0;
  int32_t encloseBlockText = 0;
  char* altText = nullptr;
  int32_t addXmlSpace = 0;
  int32_t fixBadComments = 1;
  int32_t split = 0;
  int32_t breakBeforeBr = 0;
  int32_t numericEntities = 0;
  int32_t quoteMarks = 0;
  int32_t quoteNbsp = 1;
  int32_t quoteAmpersand = 1;
  int32_t writeBack = 0;
  int32_t keepTime = 1;
  int32_t showWarnings = 0;
  char* errorFile = nullptr;
  char* slideStyle = nullptr;
  int32_t charEncoding = kEncodingUtf8;
  int32_t doctypeMode = kDoctypeAuto;
  char* doctypeText = nullptr;
  int32_t fixBackslash = 1;
  int32_t gnuEmacs = 0;
};
extern HTMLParserOptions_Info ParserOptions;

// Totals of all parses since the last PrepareHTMLParser(0), and option-value errors.
struct ParserTotals_Info {
  uint32_t warnings;
  uint32_t errors;
  uint32_t optionErrors;
};
extern ParserTotals_Info ParserTotals;

// Value parsers read from the option reader's current character; each takes the variable and the
// option's name.
using ParseOptionRoutine = void (*)(void* variable, const char* optionName);
struct ParserOption_Info {
  const char* name;
  void* variable;
  ParseOptionRoutine parser;
};
constexpr size_t kOptionRowCount = 54;
constexpr uint32_t kOptionBucketCount = 137;
// The rows in table order (built at first use, since they point at the variables).
const ParserOption_Info* ParserOptionRows();
struct OptionEntry_Info {
  char* name;
  void* variable;
  ParseOptionRoutine parser;
  OptionEntry_Info* next;
};

RTStatus InitParserOptions();
RTStatus InstallParserOption(const char* name, void* variable, ParseOptionRoutine parser);
uint32_t HashOptionName(std::string_view name);
const OptionEntry_Info* FindParserOption(std::string_view name);
void FreeParserOptions();
// Applies the implications between options; the "o:p" descriptor when it declared it.
const TagDef_Info* DeriveDependentOptions();
// Reads an option file; false when it cannot be opened ("Can't open ..." on standard error).
bool ReadOptionFile(const char* path);
// Reads option lines from a text, as ReadOptionFile does from a file.
void ReadOptionText(std::string_view text);

void ParseIntegerOption(void* variable, const char* optionName);
void ParseBooleanOption(void* variable, const char* optionName);
void ParseInvertedBooleanOption(void* variable, const char* optionName);
void ParseNameOption(void* variable, const char* optionName);
void ParseStringOption(void* variable, const char* optionName);
void ParseTagListOption(void* variable, const char* optionName);
void ParseEncodingOption(void* variable, const char* optionName);
void ParseIndentOption(void* variable, const char* optionName);
void ParseDoctypeOption(void* variable, const char* optionName);
// An encoding name ("ascii", "latin1", "raw", "utf8" or "utf-8", "iso2022", "mac", any case), or -1.
int32_t EncodingFromName(std::string_view name);

// Report codes of ReportWarning.
enum WarningCode : int32_t {
  kWarnMissingEndTag = 1,
  kWarnMissingEndTagBefore = 2,
  kWarnDiscardingUnexpected = 3,
  kWarnNestedEmphasis = 4,
  kWarnReplacingUnexpected = 5,
  kWarnNotAllowedIn = 6,
  kWarnMissingStartTag = 7,
  kWarnUnexpectedEndTag = 8,
  kWarnUsingBr = 9,
  kWarnInsertingTag = 10,
  kWarnInsertingTitle = 12,
  kWarnCantBeNested = 14,
  kWarnObsoleteElement = 15,
  kWarnProprietaryElement = 16,
  kWarnUnknownElement = 17,
  kWarnTrimmingEmpty = 18,
  kWarnCoerceToEndTag = 19,
  kWarnShouldntBeNested = 20,
  kWarnNotInsideNoframes = 21,
  kWarnContentAfterBody = 22,
  kWarnInconsistentVersion = 23,
  kWarnMalformedComment = 24,
  kWarnBadCommentChars = 25,
  kWarnBadXmlComment = 26,
  kWarnBadCdataContent = 27,
  kWarnInconsistentNamespace = 28,
  kWarnDoctypeAfterTags = 29,
  kWarnMalformedDoctype = 30,
  kWarnUnexpectedEndOfFile = 31,
  kWarnDtypeNotUpperCase = 32,
  kWarnTooMany = 33,
};
// Codes of ReportAttributeError.
enum AttributeReportCode : int32_t {
  kAttrUnknownAttribute = 1,
  kAttrMissingAttribute = 2,
  kAttrMissingValue = 3,
  kAttrBadValue = 4,
  kAttrUnexpectedGt = 5,      // an error
  kAttrProprietaryValue = 6,
  kAttrRepeated = 7,
  kAttrMissingImageMap = 8,
  kAttrXmlAttribute = 9,
  kAttrUnexpectedQuote = 10,
  kAttrIdNameMismatch = 11,
  kAttrUnexpectedEndOfFile = 31,
};
// Codes of ReportError and of the entity and encoding reports.
constexpr int32_t kErrorMissingQuotemark = 11;
constexpr int32_t kErrorDuplicateFrameset = 13;
constexpr int32_t kErrorUnknownElement = 17;
constexpr int32_t kEntityMissingSemicolon = 1;
constexpr int32_t kEntityUnknown = 2;
constexpr int32_t kEntityUnescapedAmpersand = 3;
constexpr int32_t kEncodingReplaced = 1;

// Which report counted the first error (HTMLLexer_Info::firstErrorReport).
constexpr int32_t kFirstErrorAttribute = 1;  // ReportAttributeError
constexpr int32_t kFirstErrorReport = 2;     // ReportError
// The first counted error in words ("missing quotemark for attribute value"), empty while none counted.
std::string FirstErrorText(const HTMLLexer_Info* lexer);

void ReportWarning(HTMLLexer_Info* lexer, const HTMLNode_Info* element, const HTMLNode_Info* node, int32_t code);
void ReportAttributeError(HTMLLexer_Info* lexer, const HTMLNode_Info* node, const char* attribute, int32_t code);
void ReportError(HTMLLexer_Info* lexer, const HTMLNode_Info* element, const HTMLNode_Info* node, int32_t code);
void ReportEntityError(HTMLLexer_Info* lexer, int32_t code, const char* reference, int32_t c);
void ReportEncodingError(HTMLLexer_Info* lexer, int32_t code, int32_t c);
void ReportBadOptionValue(const char* optionName);
void ReportBadOptionName(const char* optionName);
void WriteParserMessage(FILE* stream, const char* format, ...);
void ReportPosition(HTMLLexer_Info* lexer);
void ReportTagName(HTMLLexer_Info* lexer, const HTMLNode_Info* node);
void ReportMarkupAdvice(HTMLLexer_Info* lexer);
void ReportParsingBanner(FILE* stream, const char* release, const char* inputName);
void ReportDetectedVersion(FILE* stream, HTMLLexer_Info* lexer, const char* inputName, const HTMLNode_Info* doctype);
void ReportDocumentNeedsFixing(FILE* stream);
void ReportSummaryInfo(FILE* stream, HTMLLexer_Info* lexer);
void ReportWarningCount(FILE* stream, HTMLLexer_Info* lexer);

// ---- Doctypes --------------------------------------------------------------------------------------

struct DoctypeVersion_Info {
  const char* htmlName;
  const char* xhtmlName;
  const char* xhtmlSystemId;
  HTMLVersionFlags version;
};
constexpr size_t kDoctypeVersionCount = 8;
extern const DoctypeVersion_Info DoctypeVersions[kDoctypeVersionCount];
extern const char kXhtmlNamespace[];
extern const char kXhtmlStrictPublicId[];
extern const char kXhtmlTransitionalPublicId[];

HTMLVersionFlags FindGivenDoctype(HTMLLexer_Info* lexer, HTMLNode_Info* doctype);
bool IsDoctypeKeywordCaseOK(HTMLLexer_Info* lexer, const HTMLNode_Info* doctype);
bool FindMisCasedKeyword(const char* keyword, const char* text, size_t length);
HTMLVersionFlags ChooseHTMLVersion(const HTMLLexer_Info* lexer);
HTMLVersionFlags ApparentHTMLVersion(HTMLLexer_Info* lexer);
const char* DetectedVersionName(HTMLLexer_Info* lexer);
HTMLNode_Info* GetDoctypeNode(const HTMLNode_Info* root);
HTMLNode_Info* FindHtmlElement(const HTMLNode_Info* root);
HTMLNode_Info* FindHeadElement(const HTMLNode_Info* root);
bool ApplyHTMLDoctype(HTMLLexer_Info* lexer, HTMLNode_Info* root);
bool ApplyXHTMLDoctype(HTMLLexer_Info* lexer, HTMLNode_Info* root);
void SetHtmlNamespace(HTMLLexer_Info* lexer, HTMLNode_Info* root, const char* ns);
bool EnsureXMLDeclaration(HTMLLexer_Info* lexer, HTMLNode_Info* root);
bool AddGeneratorMeta(HTMLLexer_Info* lexer, HTMLNode_Info* root);

// The mode a browser lays a page out in, as its document type decides: a page without one (the form
// of most mail) or with an old one is in quirks mode, where a browser drops the margins of its own
// style sheet at the top of the body and of a table cell; limited-quirks mode lays blocks out as
// no-quirks mode does.
enum DocumentMode : int32_t { kModeQuirks = 0, kModeLimitedQuirks = 1, kModeNoQuirks = 2 };
// The mode of a declaration's text after its keyword ("html PUBLIC ..."), as the HTML standard's
// table of document types gives it.
DocumentMode DoctypeDocumentMode(std::string_view declaration);

// The tree builder and the element parsers the tag rows name.
#include "htmlparser/elementparsers.h"
// The passes over a finished tree and the cleaner.
#include "htmlparser/passes.h"

// The HTML import's front door: the import context, the three front ends (a file, a text in memory,
// the text records of a rich-text item), the parser drivers and the conversion driver, and the
// pending record list into which the record appender diverts every record while an import converts.
//
// An import runs inside one command-engine walk (AlterContext_Info). A front end makes the context,
// points the walk's output stream at it (ImportContext and the AppendPendingRecord hook), parses,
// walks the tree into the pending list, replays the list through AppendCDRecord and releases the
// context; the stream's diversion is cleared on every way out.
//
// Statuses: kRTOk; kRTErrorNumberSet (257) when the parser counted errors or the tree lost its
// integrity; kRTFileOpenFailed (259) when there is no source (the chunk's error number becomes
// kImportNoSourceError); kRTNoMemory (263); kRTRenderingSkipped (14409) when HTML that loads images
// from the web is refused; else the status of the last record-producing call of the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/notesdb.h"
#include "store/arena.h"
#include "store/hostapi.h"
#include "store/recordlist.h"

class LSXLsiSession;
struct OutsidePicture_Info;
struct AlterContext_Info;
struct CDRecordList_Info;
struct HTMLLexer_Info;
struct HTMLNode_Info;
struct CSSRule_Info;  // a style-sheet rule, htmlimport/stylesheet.h

// ---- Limits ------------------------------------------------------------------------------------------

constexpr size_t kImportFaceSlots = 10;
constexpr size_t kImportFaceNameSize = 33;
constexpr size_t kImportTableLevels = 10;
// Lists nest at most this deep in the rich text an import builds; deeper lists go on at the deepest
// level. Browsers bound the tree they build instead (512 elements in Blink and WebKit, which the
// parser keeps, kMaxParseDepth): within it a page still nests some 250 lists, and a level past the
// 50th has neither a definition of its own left to the import nor a nesting left to the renderer.
constexpr size_t kImportListLevels = 50;
constexpr size_t kImportPABImageSize = 90;  // a paragraph definition image, as the walk keeps it
constexpr size_t kImportFontSizeSlots = 8;
// The points of HTML font sizes 1 to 7 (entry 0: the size of any other), unless the options say
// otherwise.
constexpr uint8_t kImportDefaultFontSizes[kImportFontSizeSlots] = {10, 8, 10, 12, 14, 18, 24, 32};
constexpr size_t kImportFontLevels = 10;
constexpr size_t kBasePathnameSize = 512;     // 511 characters and the NUL
constexpr size_t kImageViewSize = 32;         // 31 characters and the NUL
constexpr size_t kFontColorTextSize = 64;     // 63 characters and the NUL
constexpr size_t kDefaultViewIDSize = 42;
constexpr size_t kSpanGridSize = 64;          // rows and columns of one table level's span grid
constexpr size_t kDoclinkTextMax = 64;        // characters of the exported doclinks' text

// The chunk's error number when an import has no source (a file that cannot be opened, no text, no
// source records).
constexpr uint16_t kImportNoSourceError = 20032;

// Span-grid flags.
constexpr uint16_t kSpanStart = 0x0002;       // the span's first row and first column
constexpr uint16_t kSpanHiddenAcross = 0x0004;
constexpr uint16_t kSpanHiddenDown = 0x0008;

// What stands on a grid position besides its span flags.
constexpr uint8_t kGridCellOfPage = 1;  // a cell of the page (a position no cell reaches is drawn empty)
constexpr uint8_t kGridCarried = 2;     // a merged cell of the part above goes on over it
// A slot of a merged cell of the page that runs into a merged cell from the rows above: the cell stops
// before that one, the slots it leaves stand empty and no later cell takes them.
constexpr uint8_t kGridOverrun = 3;

// The row and column spans of one table level, by grid row and grid column.
struct SpanGrid_Info {
  uint8_t ColSpan[kSpanGridSize][kSpanGridSize];
  uint8_t RowSpan[kSpanGridSize][kSpanGridSize];
  uint16_t SpanFlags[kSpanGridSize][kSpanGridSize];
  uint8_t Covered[kSpanGridSize][kSpanGridSize];
};

// A table of more rows than the grid holds is written as tables of the grid's rows one after
// another, of the same columns and look: the parts. The level's grid holds the part being filled.
constexpr size_t kTableEntriesSize = 2304;  // the table's own option entries, kept for its later parts
struct TablePart_Info {
  int32_t FirstRow;         // the table's row that the grid's row 0 stands for
  uint8_t Rows;             // the rows the part was written with
  uint8_t Columns;          // the table's columns, the same in every part
  uint8_t Continues;        // rows follow in a part after this one
  uint8_t Tabbed;
  uint32_t FitToWindow;     // the table's, as its first part found it
  uint16_t FixedWidth;      // as the width step found it for the first part
  int32_t Left;             // the first part's left edge and extent, in twips
  int32_t Extent;
  char ContentWidth[48];    // the table's width text for a browser as its first part found it
  // Merged cells that go on below the part, by their first column: the rows and columns they still
  // cover in the next part.
  uint16_t CarriedRows[kSpanGridSize];
  uint8_t CarriedColumns[kSpanGridSize];
  // Per column: the rows of the next part that merged cells running into others still take there,
  // and the record of the merged cell they belong to (at its last position in this part; null when
  // none is known), whose borders and background those slots take.
  uint16_t OverrunRows[kSpanGridSize];
  const CDRecordNode* OverrunCells[kSpanGridSize];
  char Entries[kTableEntriesSize];  // empty when they did not fit: made again
};

// The grids of the open tables, by level: over half a megabyte, made when the first table opens
// (a page without tables never pays for them) and cleared level by level as each table opens.
// Where the look-ups of a level's table placed a row and a cell last: the walk asks for the cells of
// a row one after another, and each is placed from the one before rather than from the row's start,
// as each row is counted from the row before rather than from the table's first child (whatever
// stands between them, columns or text, is stepped over once). Cleared as the level's grid is filled.
struct TableCursor_Info {
  const HTMLNode_Info* Table;
  const HTMLNode_Info* Row;
  int32_t RowIndex;          // the rows of the table before Row
  int32_t RowsThrough;       // the same, Row included when it counts
  uint32_t SkipTabRows;      // whether the tab rows of a tabbed table were left out of the counts
  const HTMLNode_Info* Cell; // a cell of Row, or null
  int32_t ColumnBefore;      // the running grid position before Cell; -1 past the grid
};

struct ImportTableGrids_Info {
  SpanGrid_Info SpanGrid[kImportTableLevels];
  // The records the table emission wrote for each level's cells, by grid position.
  CDRecordNode* CellRecords[kImportTableLevels][kSpanGridSize][kSpanGridSize];
  TableCursor_Info Cursors[kImportTableLevels];
  TablePart_Info Parts[kImportTableLevels];
};

// ---- The import context ----------------------------------------------------------------------------

// One import: zero-filled when made, one heap block; the table grids are a block of their own. Texts
// are LMBCS unless said otherwise; an owned text belongs to the context and is freed with it.
struct HTMLImport_Info {
  LSXLsiSession* Session;             // the walk context's session: its pool and scratch texts
  HTMLLexer_Info* Lexer;              // its buffer holds the text the text nodes point into
  HTMLNode_Info* Root;                // the parsed tree
  void* WalkerScratch;                // an attribute the walker keeps between steps
  HTMLNode_Info* LinkTextNode;        // the text node that became a link's text
  uint32_t WalkerCounter;
  // The pending record list.
  CDRecordNode* InsertionPoint;       // the next record goes after it (and it advances); null: at the end
  CDRecordNode* PendingTail;          // the last node, kept at the true end
  CDRecordNode* PendingHead;          // the first node
  CDRecordNode* LastAppended;         // the node linked last, wherever it stands
  CDRecordNode* HeadInsertion;        // the removed insertion point was the first node: with no
                                      // insertion point set since, the next record goes ahead of this head
  uint16_t CharsetID;                 // character set of the source text; 0 means 171 (UTF-8)
  uint32_t InPre;
  // Preformatted text counts its columns (for its tabs' stops) from the last line break: the column
  // reached after the text written last, and that text's last record (the count starts again when
  // anything else was written since).
  uint32_t PreformattedColumn;
  CDRecordNode* PreformattedAfter;
  uint32_t ResolveLocalResources;
  uint32_t ResolveDoclinks;
  uint32_t InPassthru;                // inside a span of class NotesPassthruHTML
  uint32_t AutoAttachFiles;
  uint32_t SuppressBlackBackground;
  uint32_t CaptionedIcon;             // the attachment hotspot's icon is a captioned file-type icon
  uint32_t AllowZeroSize;             // bare numbers of 0 or below count as lengths
  uint32_t RightToLeft;               // text records are made as bidirectional text
  uint32_t OfficeHTML;                // the source is an Office document export
  // The page's document type puts it in no-quirks or limited-quirks mode, where a browser keeps the
  // margins of its own style sheet at the top of the page and at a cell's top and bottom (0: quirks
  // mode, the page without a document type that most mail is).
  uint32_t StandardsPage;
  uint16_t CellBorderAttr;            // border width from a cell's own border attribute
  uint32_t TableLevel;                // 0 outside tables, 1 for the outermost
  // The outermost open table went inside what this import had written before (a section, a layer, a
  // quoted message), not at the end: what follows that table goes right behind it too. (Set as each
  // outermost table opens, so a walk that failed inside one leaves nothing for the next table.)
  uint8_t OuterTableInserted;
  char* OptionsText;                  // owned: the caller's options (the field import appends " indent")
  char* BlankAltString;               // owned; text import only
  uint8_t BlankAltAsked;              // the caller gave BlankAltString: it stands for an empty alt too
  uint32_t InStyleSheet;
  uint32_t CellBorderSet;
  uint32_t ContinueFirstParagraph;    // the body's first block wrote no paragraph record
  RTStatus LastStatus;                // of the walk's last record-producing call: the result
  double PaperColorNumber;            // stored as "$PaperColor"
  char FaceNames[kImportFaceSlots][kImportFaceNameSize];
  uint8_t FaceIDs[kImportFaceSlots];
  uint16_t FaceCount;
  uint8_t TableRows;
  uint8_t TableColumns;
  ImportTableGrids_Info* TableGrids;  // owned; null until the first table opens
  uint32_t TabbedTable[kImportTableLevels];
  uint16_t TablePABID[kImportTableLevels];
  char BasePathname[kBasePathnameSize];  // base of relative local resources
  uint32_t FileImport;                // the file import: a picture may be read from beside the page
  // The HTML of a received message (the walk's ImportReceivedMail): its sender is not its author, so
  // a span of the pass-through class is an ordinary span and a link keeps only the schemes a reader
  // may follow safely.
  uint32_t ReceivedMail;
  // The walk's ImportRefusedPicture, for the parse: the first element the lexer reads that loads a
  // picture from outside the message (LoadsOutsidePicture) is kept there, and the parse answers 5081.
  OutsidePicture_Info* RefusedPicture;
  void* ImageCache;                   // what the image import learnt of the tree (images.cpp), freed with it
  char ImageView[kImageViewSize];
  CDRecordNode* ListDefinitions[kImportListLevels];  // per list level, its pending definition record
  uint16_t ListLevel;
  // Lists open inside the deepest level the import builds (kImportListLevels): they make no level of
  // their own, their items are items of that level; and whether the host has been told so.
  uint32_t ListsPastDeepest;
  uint32_t ListNestingWarned;
  // Per open list level (the entries of ListDefinitions): the reference id and the walk's definition
  // in force when the list opened, which its end returns to; whether the list took over its table
  // cell's own definition (its end then has no earlier definition to return to); and the definition
  // of the paragraphs that go on inside an item of the level after a list nested in it (0: none yet).
  uint16_t ListSavedReference[kImportListLevels];
  uint8_t ListSavedDefinition[kImportListLevels][kImportPABImageSize];
  uint8_t ListTookCell[kImportListLevels];
  uint16_t ListContinuationID[kImportListLevels];
  // Per open list level: the definition of the last paragraph that goes on in an item further in
  // than the item's text (a description, a quote), and how far in, in twips (0: none yet); and how
  // far in the paragraph the walk writes in the open item stands (0: at the item's text).
  uint16_t ListIndentedID[kImportListLevels];
  uint16_t ListIndentedTwips[kImportListLevels];
  // The definitions written for the paragraphs that go on inside a list item (after a block, a
  // table, a description or a nested list in it), one bit per id: they were in force in that item
  // alone, so no later list takes one for what stood before it.
  uint8_t ItemParagraphIDs[(UINT16_MAX + 1) / 8];
  uint16_t ItemIndentTwips;
  // The alignment of its own the paragraph the walk writes in the open item has, plus one (0: none,
  // the item's): a centred block in an item is a centred paragraph of it.
  uint16_t ItemJustify;
  // The start an ol gave (plus one; 0: none), until its first item takes it.
  uint32_t ListStart[kImportListLevels];
  // Per open list level: the reference id of the list's plain items (0: none yet), which an item of
  // a type of its own does not change for the items after it; the mark the list's items show when
  // the list names none (an index of the item marks, 0: the list's own type); and for a reversed ol
  // the number of its next item (ListCountsDown set).
  uint16_t ListItemID[kImportListLevels];
  uint8_t ListItemMark[kImportListLevels];
  uint8_t ListCountsDown[kImportListLevels];
  int32_t ListNextNumber[kImportListLevels];
  uint32_t PreserveImageNotes;
  uint32_t SkipChildren;              // walk flags the handlers set and the walker reads and clears
  uint32_t InHead;
  uint32_t HotspotOpen;
  uint32_t LinkLookKept;  // the open link's own background is kept on its anchor: its text keeps its colour
  uint32_t SkipNextImage;
  uint32_t LinkTextTaken;
  // A received message's picture with an empty alternate text that no part carries, left out: a
  // browser draws it as nothing, but the blanks on either side of it stay two.
  const HTMLNode_Info* UnseenPictureLeftOut;
  uint32_t ReuseCellDefinition;
  uint16_t CellBorderValue;
  char FontColorText[kFontColorTextSize];
  char* LocalResourcePrefix;          // owned
  CSSRule_Info* RuleListA;            // the style-sheet rules
  CSSRule_Info* RuleListB;            // never filled; released with A
  uint8_t* PaperColorRecord;          // owned: the page colour record in on-disk form ...
  uint32_t PaperColorLength;          // ... and its length, stored as "$PaperColorEx"
  uint16_t BasePABID;                 // paragraph-definition id in force when the import began
  uint8_t FontSizes[kImportFontSizeSlots];  // 0: 10 points; 1 to 7: HTML sizes 1 to 7
  uint8_t FontStack[kImportFontLevels][4];  // FONTIDs: 0 the import's start font, then per open font element
  uint16_t FontStackDepth;            // index of the top entry, 0 to 9
  uint32_t ParagraphBytes;            // text bytes of the current paragraph, each run counted with 20 more
  uint16_t HeadingSize;               // point size of the heading being written; 0 outside headings
  float PixelMultiplier;              // twips per pixel
  float EMMultiplier;                 // inches per em
  float CentimetreFactor;             // inches per unit
  float MillimetreFactor;
  float PointFactor;
  char DefaultViewID[kDefaultViewIDSize];
  char* PassthruStart;                // owned, only during the field parse
  char* PassthruEnd;
  char* DoclinkText;                  // owned; text import only
  CDRecordList_Info* SourceList;      // field import only: the source records ...
  int32_t SourceValue;                // ... and their companion value
  // What the link builders read of a running import.
  HTMLNode_Info* CurrentNode;         // the node being converted
  const char* LinkFontText;           // the link text's font text; null or empty: none
  // What the lexer's buffer holds: UTF-8 (0), or the bytes as read (the raw encoding), in the set
  // the options or the page declare (kRawDeclared) or in LMBCS, as the mail reader leaves them
  // (kRawLmbcs).
  uint32_t RawText;
  // The paragraph steps' own: the item's highest paragraph-definition id has been read (once per
  // conversion), and the owned per-node cache of the margins and styles blocks inherit (freed with
  // the tree, ReleaseParagraphCache).
  uint32_t HighestPABIDRead;
  uint16_t FirstImportPABID;          // the first paragraph-definition id the import gave out, or 0
  struct ParagraphCache_Info* ParagraphCache;
  // The text writer's own: what each element's text inherits from it and its ancestors (freed with
  // the tree, ReleaseTextStyleCache).
  struct TextStyleCache_Info* TextStyleCache;
  // The elements' computed styles (htmlimport/computedstyle.h): forgotten with the text writer's
  // answers when a sheet adds rules, freed with them and the tree (ReleaseTextStyleCache).
  struct ComputedStyles_Info* ComputedStyles;
  // The links' own: the fragments the page's in-page links name ("#top"), gathered on first need, so
  // that an element whose id one names gets a named anchor there (freed with the tree,
  // ReleaseInPageTargets).
  struct InPageTargets_Info* InPageTargets;
  // Tables opened deeper than the record store nests, whose rows and cells become paragraphs of the
  // enclosing cell; the innermost open tables are always these.
  uint32_t FlattenedTables;
  // The records the table emission wrote for the open table of each level, so that a cell's place
  // is found without a walk over the table: the table, its cells by grid position (in TableGrids)
  // and its end.
  HTMLNode_Info* IndexedTables[kImportTableLevels];
  CDRecordNode* TableEndRecords[kImportTableLevels];
  CDRecordNode* PreTableRecords[kImportTableLevels];
  // The caption each open table's open step wrote ahead of the table (the walk passes it over).
  HTMLNode_Info* WalkedCaptions[kImportTableLevels];
  // The pending nodes and their records, given back at once when the list is freed.
  Arena PendingArena;
  // A record the pending list could not take for want of memory: the import fails with kRTNoMemory
  // whatever later steps leave in LastStatus, since the page would otherwise lose it unseen.
  uint32_t RecordLost;
  // The status of the first text that did not translate into LMBCS (ImportTextToLmbcs), which left it
  // out: the import fails with it whatever later steps leave in LastStatus. The text look-ups, which
  // read the import as const, set it.
  mutable RTStatus TextNotTranslated;
};

constexpr uint32_t kRawDeclared = 1;
constexpr uint32_t kRawLmbcs = 2;

// ---- Front ends ---------------------------------------------------------------------------------------

// Text-import modes.
enum class ImportMode : int32_t {
  ParseAndConvert = 0,
  ParseOnly = 1,   // the parse stays in the caller's context
  ConvertKept = 2, // converts a context a ParseOnly call filled
};

// An HTML file on disk.
RTStatus ImportHTMLFile(const char* path, const char* options, AlterContext_Info* walk);
// HTML text in memory (length 0: up to its NUL). kept: the caller's context (ParseOnly fills it,
// ConvertKept converts and releases what it holds but not the context); null makes one of its own.
RTStatus ImportHTMLText(const char* text, uint32_t length, const char* options, AlterContext_Info* walk,
                        HTMLImport_Info* kept, ImportMode mode);
// HTML written as the text records of a rich-text item.
RTStatus ImportHTMLField(CDRecordList_Info* source, int32_t value, const char* options, AlterContext_Info* walk);

// Frees what a context holds: tree, lexer, rules, pending nodes and owned texts (not the context).
void ReleaseImportContents(HTMLImport_Info* import);

// ---- Parser drivers and the conversion driver ------------------------------------------------------

// kRTOk; kRTFileOpenFailed without a source; kRTErrorNumberSet when the tree lost its integrity.
RTStatus ParseHTMLFile(const char* path, const char* words, HTMLImport_Info* import);
// Also kRTNoMemory when pass-through marking lacks a delimiter.
RTStatus ParseHTMLFromField(CDRecordList_Info* source, int32_t value, const char* words, HTMLImport_Info* import);
// Also kRTNoMemory when the doclink text cannot be kept, kRTRenderingSkipped for web images.
RTStatus ParseHTMLText(const char* text, uint32_t length, const char* words, HTMLImport_Info* import);

// Result of ConvertParsedHTML beyond a status: the parser only warned (a success), or counted errors.
constexpr RTStatus kConvertWarned = 1;
constexpr RTStatus kConvertErrors = 2;
// Walks the tree into the pending list, frees the tree, the lexer and the rules, and replays the list
// through the appender. kConvertErrors, else the walk's failure, else kConvertWarned or kRTOk.
RTStatus ConvertParsedHTML(const char* words, AlterContext_Info* walk, HTMLImport_Info* import);

// 1 when an img element of the list or below it has a first "src" value not beginning "cid:" (as a
// browser reads the address, BrowserAddress).
int HasExternalImageSource(const HTMLNode_Info* list);

// The scheme a browser finds in the address, lowered, or empty when it has none (a relative address).
// Read as a browser reads it, and then some: character references stand for their characters, and
// blanks and control characters anywhere are passed over (browsers drop tabs and line ends inside and
// blanks at the ends), so "jav&#x61;script:" and " java<TAB>script:" both name "javascript".
std::string AddressScheme(std::string_view href);
// Whether a received message may link to the address: no scheme, or one of the few a reader may
// follow safely (the web, mail, files and news, the message's own parts, the database's links). The
// one list of them, for the import and for the page of a received message alike.
bool MailMayLinkTo(std::string_view href);

// The page of a received message's HTML part (decoded to UTF-8), written for a browser in pieces
// through write. It keeps the message's look (style sheets, tables, fonts, pictures by "cid:") under
// the import's rules for received mail: links keep only the schemes MailMayLinkTo keeps, and nothing
// runs, frames, submits or loads from outside (no script or noscript, event attribute, frame, object,
// form, base, meta refresh or charset; of style sheets and style attributes the at-rules and
// declarations with expressions, bindings or outside addresses, KeptCss; the elements and attributes
// kept are a short list of look and structure). The page is read by the
// parser's lexer and every token is written anew in one plain form, so that a browser reads what is
// written here whatever the sender's bytes were. The page declares UTF-8 (kUtf8PageDeclaration, first
// in its head). A picture from outside the message (LoadsOutsidePicture, of an element the page reads)
// refuses the page, as it refuses the import, unless the note allows such pictures
// (NoteAllowsOutsidePictures). 0; 5081 (kMimeExternalImageRefused, the picture in *refused when it is
// given); 259 when write answered false; 263.
RTStatus WriteReceivedPage(std::string_view page, plat::NoteHandle note, const std::function<bool(std::string_view)>& write,
                           OutsidePicture_Info* refused = nullptr);
// The link types a received message's link is written with, on its page and in a body its import
// makes: the sender's, each once (compared without regard to case), but "opener"; a link that opens a
// new window gets "noopener noreferrer" first, so that the page it opens gets no hold on the reader's,
// nor learns where it came from. Empty when there are none.
std::string ReceivedLinkTypes(std::string_view senders, bool newWindow);
// 1 with the character set a meta element of head declares copied into out (cut to capacity), else
// 0 with out empty.
int FindMetaCharset(const HTMLNode_Info* root, char* out, size_t capacity);

// The node walker: writes the sibling chain from node, and everything below it, into the pending list.
// Each step's status goes to LastStatus; the walk itself answers kRTOk.
RTStatus WalkHTMLNodes(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth);

// ---- The pending record list -----------------------------------------------------------------------

// Copies the record into a new node of the context's arena (an even-sized, zero-padded buffer; the
// node's length stays as given) and links it in. kRTOk or kRTNoMemory. The stream's AppendPendingRecord hook.
RTStatus AppendPendingRecord(const uint8_t* record, uint16_t signature, uint32_t length, HTMLImport_Info* import);
// A text record (bidirectional while RightToLeft is set) in the template's font (null: face 1, 12
// points), linked in; ParagraphBytes grows by length + 20. kRTOk or kRTNoMemory.
RTStatus AppendPendingText(const char* text, uint16_t length, const uint8_t* fontTemplate, HTMLImport_Info* import);
// A 6-byte begin or end record bracketing the construct of that signature.
RTStatus AppendPendingBegin(uint16_t signature, uint16_t version, HTMLImport_Info* import);
RTStatus AppendPendingEnd(uint16_t signature, uint16_t version, HTMLImport_Info* import);
// A new unlinked text-run node (0xFF85, or 0xFFE4 when rightToLeft), or null without memory.
CDRecordNode* MakeTextRecord(const char* text, uint16_t length, const uint8_t* fontTemplate, bool rightToLeft);
// The same copy as AppendPendingRecord, linked after the list's last node (or made its first).
RTStatus AppendRecordToList(const uint8_t* record, uint16_t signature, uint32_t length, CDRecordList_Info* list);
// Takes the node out of the pending list, keeping the head, tail, insertion point and last-appended
// pointers valid, and frees it. Returns the node that followed it.
CDRecordNode* DeletePendingNode(HTMLImport_Info* import, CDRecordNode* node);
// Frees every pending node and gives the arena's blocks back; the four pointers become null.
void FreePendingList(HTMLImport_Info* import);
// The first pending record (the head of the list the tail belongs to), or null.
CDRecordNode* FirstPendingRecord(const HTMLImport_Info* import);
// Numbers the pending records from 1 in list order, hands each to replay (with context) and frees
// it, whatever replay answers; the arena's blocks go back as soon as every record in them has been
// handed over, so that the list and what replay copies it into are not held whole at once. The list
// is then empty, as FreePendingList leaves it. Returns the first answer that was not kRTOk, else
// kRTOk.
RTStatus ReplayPendingList(HTMLImport_Info* import, RTStatus (*replay)(const CDRecordNode* node, void* context),
                           void* context);

// Installs the import into the engine's hook (store/hooks.h); runs once as the library loads.
void InstallImportHooks();

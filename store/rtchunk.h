// A chunk: a caller's handle on a part of one rich-text item, selected by a definition such as
// "Graphic 1" or «Inside Table 2; Row 3». Every chunk method reaches the command engine through one
// gateway, AlterRichText, with an action code (RTAction).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "store/chunkevents.h"
#include "platform/export.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/hostapi.h"

// Statuses and error numbers of the chunk methods, which the builders they feed set too.
constexpr uint16_t kChunkErrorArgument = 20017;    // a refused argument or definition; a formula that does not compile
constexpr uint16_t kChunkErrorNotesCall = 20014;   // a Notes call failed
constexpr uint16_t kChunkErrorRowTarget = 20016;   // AppendRow needs a Table or Row chunk
constexpr uint16_t kChunkErrorSortTarget = 20023;  // SortByRow needs a Table chunk

class LSXLsiSession;
class TavloRTItem;
struct chunkdef_info;
struct RowKey_Info;
struct XMLGen_Info;
struct GenerationArgs;
struct MimeImage_Info;
struct ChunkSelection_Info;  // engine/chunkindex.h

// ---------------------------------------------------------------------------------------------
// Action codes of the command engine

using RTAction = uint16_t;

constexpr RTAction kActionPresence = 1;              // presence test; number1 is a presence sub-code
constexpr RTAction kActionGetProperty = 9;           // number1 = property id
constexpr RTAction kActionSetProperty = 10;
constexpr RTAction kActionCollectSortKeys = 11;      // one column's keys into the chunk's row keys
constexpr RTAction kActionPrepareInsertion = 37;     // load the records, record AppendPABID
constexpr RTAction kActionSetPassthruHTML = 48;      // its get action is 47
constexpr RTAction kActionRemoveEmptyText = 49;      // empty runs, wrappers and pass-through brackets
constexpr RTAction kActionSetGraphicStorage = 68;    // number1 = 2367, text1 = "inline"
// number3 of kActionSetGraphicStorage "inline": every graphic of the target whose picture is kept in an
// attachment comes back inline in the one walk, and one that cannot is left as it stands (it alone
// would fail its own walk); a walk that brings none back leaves the item as it was (kRTNothingToSave).
constexpr uint16_t kStorageInlineEach = 1;
constexpr RTAction kActionExpandPabDefs = 69;
constexpr RTAction kActionAppendAnchor = 2351;
constexpr RTAction kActionAppendGraphicFile = 2352;  // a graphic from a file, or an import-filter file
constexpr RTAction kActionAppendLink = 2353;
constexpr RTAction kActionAppendNewLines = 2354;
constexpr RTAction kActionAppendRow = 2355;
constexpr RTAction kActionAppendRTChunk = 2356;
constexpr RTAction kActionAppendRTItem = 2357;
constexpr RTAction kActionAppendSubformBody = 2358;
constexpr RTAction kActionAppendTable = 2359;
constexpr RTAction kActionAppendTabs = 2360;
constexpr RTAction kActionAppendText = 2361;
constexpr RTAction kActionChangeFont = 2363;
constexpr RTAction kActionChangeParagraph = 2364;
constexpr RTAction kActionRemove = 2366;
constexpr RTAction kActionExportGraphic = 2367;
constexpr RTAction kActionFontInUse = 2368;
constexpr RTAction kActionHighlight = 2372;
constexpr RTAction kActionHighlightText = 2373;
// number3 of kActionHighlightText: the text inside hotspots (a sender's links, popups and buttons) is
// left in its own font.
constexpr uint16_t kHighlightOutsideHotspots = 1;
constexpr RTAction kActionLinkMatching = 2386;       // number1 = a link-matching mode
constexpr RTAction kActionRemoveHotspots = 2389;
constexpr RTAction kActionRemoveLinks = 2390;
constexpr RTAction kActionRemoveSections = 2391;
constexpr RTAction kActionReplaceText = 2392;
constexpr RTAction kActionSortRows = 2396;
constexpr RTAction kActionGetCellBorder = 2407;
constexpr RTAction kActionAppendPageBreak = 2409;
constexpr RTAction kActionChangeTable = 2413;
constexpr RTAction kActionGetTableProperties = 2414;
constexpr RTAction kActionAppendParagraph = 2417;
constexpr RTAction kActionRender = 2419;
constexpr RTAction kActionGetHTMLValue = 2421;
constexpr RTAction kActionAppendHotspot = 2423;
constexpr RTAction kActionRemoveFields = 2430;
constexpr RTAction kActionGetTargetProperties = 2436;
constexpr RTAction kActionAppendGraphic = 2438;      // by URL or from an attached file
constexpr RTAction kActionAppendLayer = 2442;
constexpr RTAction kActionSetImageHotspot = 2447;
constexpr RTAction kActionAppendHTML = 2448;
constexpr RTAction kActionConvertBitmaps = 2807;
constexpr RTAction kActionAppendFormBody = 2808;
constexpr RTAction kActionAppendPageBody = 2809;
constexpr RTAction kActionAppendFileAttachment = 2812;
constexpr RTAction kActionRefreshAttachmentIcon = 2814;
constexpr RTAction kActionRenameAttachment = 2815;
constexpr RTAction kActionWikiMatching = 2816;       // number1 = 2816
// Reserved for regular-expression matching; their methods never call the gateway.
constexpr RTAction kActionRegexHighlight = 2817;
constexpr RTAction kActionRegexKeywords = 2818;
constexpr RTAction kActionRegexLink = 2819;
constexpr RTAction kActionRegexPopup = 2820;
constexpr RTAction kActionRegexReplace = 2821;

// Sub-codes passed as number1.
constexpr uint16_t kPresenceProbe = 0;
constexpr uint16_t kPresenceExists = 2315;
constexpr uint16_t kPresenceFirstRecord = 2316;
constexpr uint16_t kPresenceLastRecord = 2321;       // also the attachment pre-scan of Remove
constexpr uint16_t kPresenceLocate = 2427;
constexpr uint16_t kPresenceCount = 2429;           // counts the last clause's instances from the index, no walk
constexpr uint16_t kPresenceMarkTargets = 2428;     // marks the targets' records (kNodeInTarget) for a removal
constexpr uint16_t kPropertyIdText = 2332;           // the Text chunk property
constexpr uint16_t kLinkMatchAppend = 2801;
constexpr uint16_t kLinkMatchHighlight = 2802;
constexpr uint16_t kLinkMatchInsert = 2803;
constexpr uint16_t kLinkMatchKeyword = 2804;         // walks without changing the item
constexpr uint16_t kLinkMatchPopup = 2805;
constexpr uint16_t kLinkMatchReplace = 2806;

// Which codes rebuild the item: one row per code of 2351-2449 and of 2801-2821 (code, modifies
// flag, 0, category; the category is not read).
struct CommandAttribute_Info {
  uint16_t Code;
  uint16_t Modifies;
  uint16_t Reserved;
  uint16_t Category;
};
constexpr uint16_t kCommandAttributeLowFirst = 2351;
constexpr size_t kCommandAttributeLowRows = 99;      // 2351-2449
constexpr uint16_t kCommandAttributeHighFirst = 2801;
constexpr size_t kCommandAttributeHighRows = 21;     // 2801-2821
struct CommandAttributeTable_Info {
  CommandAttribute_Info Low[kCommandAttributeLowRows];
  CommandAttribute_Info High[kCommandAttributeHighRows];
};
extern const CommandAttributeTable_Info CommandAttributeTable;

// The row of a code; null for a code that has none (below 2351, 2450-2800, above 2821).
const CommandAttribute_Info* FindCommandAttribute(RTAction code);
// 1 when the action rebuilds the item: below 2351 a fixed list decides, above it the code's row; a
// code without a row does not modify, nor does keyword matching (2386 with number1 2804) or its
// regular-expression twin (2819 with number1 2818).
int ActionModifies(RTAction code, uint16_t number1);

// ---------------------------------------------------------------------------------------------
// The chunk's state block

constexpr uint16_t kChunkStateTag = 2633;
constexpr size_t kChunkEventBlocks = 5;
constexpr size_t kEventRetStringSlots = 6;  // slots 1-6

// A block handed to the chunk to keep: its data (general heap) is freed with the state.
struct ChunkOwnedNode {
  void* Data;
  ChunkOwnedNode* Next;
};

struct RTChunkState {
  uint16_t Tag;
  chunkdef_info* Clauses;
  uint32_t SimpleDefinition;        // every clause is simple: the engine may stop after the first target
  ActOnTextFn ActOnText;
  QueryLinkDataFn QueryLinkData;
  XMLGen_Info* GenContext;          // while HTML generation runs
  ChunkOwnedNode* OwnedNodes;
  uint16_t PoolBlockCount;          // pool data blocks to release with the chunk,
  void** PoolBlocks;                // listed in a pool block of their own
  void* OwnedBlock1;                // general-heap blocks freed with the chunk
  void* OwnedBlock2;
  // Working fields of the command engine for one call.
  uint32_t MatchAgain;              // a matching pass changed something
  plat::MemHandle EventBlockHandles[kChunkEventBlocks];
  uint8_t* EventBlocks[kChunkEventBlocks];
  uint16_t RowKeyCount;             // row keys collected by action 11 for action 2396; a key's text is
  RowKey_Info* RowKeys;             // a pool block of its own when its length is above 0
  // A style sheet an HTML import of this chunk reads before the page's own rules (general heap,
  // freed with the state): its text and length.
  char* StyleSheetText;
  uint32_t StyleSheetLength;
  // The pictures of the received message whose HTML an import of this chunk converts (the first of
  // their chain): the import resolves "cid:" addresses against them. Not owned: the MIME conversion
  // that places them frees them and clears this pointer when its import is done.
  const MimeImage_Info* MimeImages;
  // An import of this chunk converts the HTML of a received message: its sender is a stranger, so
  // what the import keeps only because an author asked for it (pass-through HTML, any link scheme) is
  // not kept. Set and cleared by the MIME conversion around its import.
  uint32_t ReceivedMail;
  // The attachments of a received message that one AppendFileAttachment walk shows at the end of the
  // rich text, each attached to the note already: their names there, in order (a walk per attachment
  // would write the whole body again for each). Not owned: set and cleared by the MIME conversion
  // around that call.
  const char* const* ReceivedAttachments;
  size_t ReceivedAttachmentCount;
  // The names the files of a received message will ask for when they are attached after the import
  // of its HTML: a picture the import keeps in an attachment takes none of them. Not owned: set and
  // cleared by the MIME conversion around its import.
  const std::string* MessageFileNames;
  size_t MessageFileNameCount;
  // The "$FILE" item the last MIME rendering of this chunk spilled its text into (none: a null
  // position): the MIME builder finds the text by the item written, never by its name.
  plat::BlockId SpillItem;
  // The built-in table-tab icon ("cid:_a_tabletab") shown by the MIME renderings of this chunk: a
  // rendering starts its flag from here and leaves it here, as it does the link icons and the twisty
  // with its caller's flags. The MIME builder sets it before a part and reads it after.
  uint32_t UsedTabIcon;
  // A call that changes the body in several walks keeps one selection across them while
  // CarriesSelection is set: the selection the last walk acted on, over the records that walk left
  // (owned; the engine's SelectionAcrossWalks frees it when the call ends).
  uint32_t CarriesSelection;
  ChunkSelection_Info* CarriedSelection;

  RTChunkState() { Clear(); }
  ~RTChunkState();
  RTChunkState(const RTChunkState&) = delete;
  RTChunkState& operator=(const RTChunkState&) = delete;

  // Sets the tag and forgets everything else; frees nothing (for a fresh or emptied state).
  void Clear();
  // Takes a general-heap block to free with the state. False when the node cannot be had (the
  // block is then not taken).
  bool AdoptNode(void* data);
};

// ---------------------------------------------------------------------------------------------
// The chunk

class TAVLO_EXPORT TavloRTChunk {
 public:
  LSXLsiSession* Session = nullptr;
  TavloRTItem* Item = nullptr;
  TavloRTChunk* Next = nullptr;
  char* Definition = nullptr;            // normalised definition
  char* UnzoomedDefinition = nullptr;    // saved by the first ZoomIn; null when not zoomed
  uint16_t LastTargetType = 0;
  RTStatus Status = 0;
  uint16_t ErrorNumber = 0;
  uint16_t AccentSensitive = 1;
  uint16_t CaseSensitive = 0;
  uint16_t RegularExpression = 0;
  uint16_t SearchWordBoundaries = 0;
  uint16_t SetImpliedProperties = 0;
  uint16_t TextWildcards = 0;
  uint32_t AppendAtEnd = 1;
  uint16_t CallKind = 0;
  uint16_t EngineFlag = 0;
  char* EventRetStrings[kEventRetStringSlots] = {};  // slots 1-6
  RTChunkState* State = nullptr;

  TavloRTChunk(LSXLsiSession* session, TavloRTItem* item);
  ~TavloRTChunk();
  TavloRTChunk(const TavloRTChunk&) = delete;
  TavloRTChunk& operator=(const TavloRTChunk&) = delete;

  // Prints a clause list in normalised form into output (capacity bytes, always terminated). 0; 263
  // when it does not fit (output then empty); 1028 for no output.
  static RTStatus CalculateDefinition(const chunkdef_info* clauses, char* output, size_t capacity);

  // Replaces the clause list by the parsed definition (no context clause) and reprints Definition
  // and LastTargetType. 0; on failure (1028 bad definition, 263 no memory or no room to print) the
  // chunk is unchanged.
  RTStatus Redefine(const char* definition);

  // A new chunk of the same item: this chunk's clauses followed by the extra definition's. Null when
  // the extra definition does not parse.
  TavloRTChunk* DefineSubChunk(const char* definition);
  // Narrows the chunk by the extra definition: 1, or 0 with the chunk unchanged.
  int ZoomIn(const char* definition);
  // Back to the definition before the first ZoomIn.
  void ZoomOut();

  // Stores a copy of length bytes of the text in slot 1-6 (a null text is empty). Any other slot
  // stores nothing and lowers CallKind by one (1028). 263 when the copy cannot be had.
  RTStatus SetEventRetString(int slot, const char* text, uint16_t length);
  void CleanupEventRetString(int slot);
  // The text in slot 1-6; null when empty or for any other slot.
  const char* GetEventRetString(int slot) const;

  // The caller's events: nothing happens when the callback is not set.
  void RaiseActOnText(const char* text, uint16_t length);
  // The first two arguments are not used. The replica identity is read from the replica text when it
  // is 16 hexadecimal digits, 8 digits, a colon and 8 digits, or "_", any character and 16 digits (the
  // form of a generated link address); UNID texts convert when they are 32 hexadecimal digits.
  void RaiseQueryLinkData(const char* text, uint16_t value, uint16_t linkKind, const char* replicaText,
                          const char* viewUnidText, const char* noteUnidText, const char* textA, const char* textB,
                          const char* textC);

  // HTML rendering of the chunk (the work is in objects/genentry.h).
  void GenerateXML(const GenerationArgs& args);
  char* GenerateHTML(const char* extraDefinition, const char* generationMode, const char* options,
                     uint16_t optionsLength, ActOnTextFn actOnText, QueryLinkDataFn queryLinkData,
                     uint32_t* length = nullptr);
  // The rendering for a MIME part; spillName has room for kMimeSpillNameSize bytes (htmlgen/xmlgen.h).
  // The outcome is in Status; the table-tab icon flag in the state (UsedTabIcon).
  void GenerateHTMLToMime(int32_t first, int32_t mimeSwitch, const char* generationMode, const char* options,
                          uint16_t optionsLength, char* output, uint32_t* outputLength, uint16_t partNumber,
                          char* spillName, FILE* outputFile, const char* fileName, ActOnTextFn actOnText,
                          QueryLinkDataFn queryLinkData, uint32_t iconFlags[4], uint32_t* collapseFlag);

  // The gateway to the command engine (objects/chunkgateway.cpp): runs the action on the chunk's
  // target (with the extra definition's clauses behind the chunk's own for this call) when the item
  // is in its note or was replaced by MIME. The outcome is in Status; a successful modifying call
  // saves the note when the item's AutoSave is on, and a save that fails is the call's status.
  void AlterRichText(RTAction code, uint16_t a, uint16_t b, uint16_t c, uint16_t d, const char* text1,
                     const char* text2, const char* definition, TavloRTChunk* secondChunk);

  // --- Chunk methods (objects/chunkmethods.cpp). Each checks and prepares its arguments in the session
  // (OptionsText, TextBuffer, CellProperties, ...), hands one action or a few to AlterRichText and
  // returns the status word as the last call left it, unless said otherwise. A refusal sets the status
  // word to the value it returns. Texts are LMBCS; a length of 0 means up to the terminating zero
  // where a method measures its text.
  RTStatus AppendAnchor(const char* name, uint16_t w);
  RTStatus AppendText(const char* text, uint16_t length, const char* fontSpec);
  RTStatus AppendNewLines(uint16_t count, uint16_t newParagraph);
  RTStatus AppendTabs(uint16_t count);
  RTStatus AppendPageBreak();
  // 257 when the formula does not compile (nothing appended).
  RTStatus AppendParagraph(const char* style, const char* style2, const char* formula, uint16_t formulaLength);
  // rows 1..255, columns 1..64 (else 20017); columnSpecs holds specCount cell property strings (may be null).
  RTStatus AppendTable(uint16_t rows, uint16_t columns, uint16_t fitToWindow, const char* options,
                       const char* const* columnSpecs, uint16_t specCount);
  // Repeats row `row` (1 when 0) of a Table chunk, or the Row chunk's row, with up to 20 cell texts.
  RTStatus AppendRow(uint16_t skipTexts, uint16_t row, const char* const* cellTexts, uint16_t cellCount);
  // Returns the formula's compile status (0 without a formula); the append's outcome is in Status.
  RTStatus AppendLayer(const char* top, const char* left, const char* height, const char* width, uint16_t zIndex,
                       const char* layerOptions, const char* extra, const char* formula, uint16_t formulaLength);
  // 0 (the append's outcome is in Status), 1028 for a target without ':', 263 when a slot cannot be had.
  RTStatus AppendLink(const char* text, uint16_t textLength, const char* target, const char* view, const char* note,
                      const char* comment, uint16_t commentLength, const char* server, uint16_t serverLength,
                      const char* anchor, uint16_t anchorLength);
  RTStatus AppendHotspot(const char* type, const char* code, uint16_t codeLength, const char* text, const char* label,
                         uint16_t labelLength);
  RTStatus SetImageHotspot(const char* codeType, const char* code, uint16_t codeLength, const char* shapes,
                           const char* name, uint16_t w);
  // type "FILE" (or empty), "URL" or "ATTACHMENT"; a file with "Attach=" is attached to the note first.
  RTStatus AppendGraphic(const char* type, const char* source, const char* options);
  RTStatus AppendImportFile(const char* path, const char* filter);
  RTStatus AppendFileAttachment(const char* path, const char* name, uint16_t flag, const char* options);
  RTStatus AppendHTML(const char* type, const char* source, const char* options);
  RTStatus AppendRTItem(const char* server, const char* database, uint32_t noteID, const char* itemName);
  RTStatus AppendRTChunk(const char* server, const char* database, uint32_t noteID, const char* itemName,
                         const char* definition, uint16_t keepPABs);
  RTStatus AppendFormBody(const char* name);
  RTStatus AppendPageBody(const char* name);
  RTStatus AppendSubformBody(const char* name);
  RTStatus ChangeFont(const char* fontSpec, const char* fontSpec2, uint16_t flag);
  RTStatus ChangeParagraph(const char* style, const char* style2, uint16_t flag);
  RTStatus ChangeTable(const char* options, uint16_t length);
  void ConvertBitmaps(const char* options);
  void ExpandPabDefs(const char* options);
  RTStatus ExportGraphic(const char* path, const char* options);
  // 1 when the font text is used in the target, else 0.
  int FontInUse(const char* fontSpec);
  RTStatus Highlight(uint16_t flag);
  RTStatus HighlightText(const char* text, uint16_t length);
  RTStatus ReplaceTextQuick(const char* find, uint16_t findLength, const char* replacement,
                            uint16_t replacementLength, const char* scope);
  RTStatus Remove();
  RTStatus RemoveFields(const char* names, uint16_t length);
  RTStatus RemoveHotspots();
  RTStatus RemoveSections();
  RTStatus RemoveLinks(uint16_t flag);
  RTStatus RefreshAttachmentIcon(uint16_t flag, const char* options);
  RTStatus RenameAttachment(const char* newName, uint16_t flag, const char* options);
  // The target's text into buffer (capacity bytes with the terminating zero); the bytes copied. A line
  // break inside a paragraph reads as a line feed. A text cut short, by the capacity or by the 65,340
  // bytes the session's result holds, leaves Status kRTNoMemory. Capacity 0 writes nothing.
  uint16_t GetText(const char* definition, char* buffer, size_t capacity, uint16_t flag, const char* options);
  RTStatus SetText(const char* definition, const char* text, uint16_t length, const char* text2);
  // Query methods: the answer is the session's TextBuffer (empty when there is none).
  const char* GetCellBorder(const char* side);
  const char* GetHTMLValue(const char* attribute, const char* kind);
  const char* GetTableProperties(const char* property);
  const char* GetTargetProperties(const char* kindName, const char* property);
  RTStatus SortByRow(uint16_t column, uint16_t titleRows, uint16_t numeric, uint16_t reverse, const char* options);
  // Does nothing.
  RTStatus RaiseReplaceHTMLScripting(const char* text1, const char* text2, const char* text3, const char* text4,
                                     const char* text5);

  // --- Keyword and wiki matching (objects/matching.cpp). Texts are NUL-terminated; an empty or null
  // server is the local one. The view may be a selection formula ("SELECT " with '@' or '=').
  // LinkMatching: 0 when the passes ran (a pass's failure is left in Status); 20017 for a missing
  // database path, view or reference field, or a reference formula that does not compile; 20014 for
  // a properties or options formula that does not compile; 263 when memory runs out; else the status
  // of the failing host call. mode: 2386 link (any unknown mode), 2801 append, 2802 highlight,
  // 2803 insert, 2804 keyword report (the keywords go to the session's TextBuffer and TextLength;
  // the item is not changed), 2805 popup, 2806 replace.
  RTStatus LinkMatching(const char* server, const char* database, const char* view, const char* field,
                        const char* properties, const char* options, uint16_t mode);
  RTStatus AppendMatching(const char* server, const char* database, const char* view, const char* field,
                          const char* properties, const char* options);
  RTStatus HighlightMatching(const char* server, const char* database, const char* view, const char* field,
                             const char* properties, const char* options);
  RTStatus InsertMatching(const char* server, const char* database, const char* view, const char* field,
                          const char* properties, const char* options);
  RTStatus KeywordMatching(const char* server, const char* database, const char* view, const char* field,
                           const char* properties, const char* options);
  RTStatus PopupMatching(const char* server, const char* database, const char* view, const char* field,
                         const char* properties, const char* options);
  RTStatus ReplaceMatching(const char* server, const char* database, const char* view, const char* field,
                           const char* properties, const char* options);
  // Regular-expression matching is not offered: these return 0 and change nothing.
  RTStatus RegexLink(const char* text1, const char* text2, const char* text3, uint16_t mode);
  RTStatus RegexHighlight(const char* text1, const char* text2, const char* text3);
  RTStatus RegexKeywords(const char* text1, const char* text2, const char* text3);
  RTStatus RegexPopup(const char* text1, const char* text2, const char* text3);
  RTStatus RegexReplace(const char* text1, const char* text2, const char* text3);
  // Wiki names ((Target|Label)) become links to the documents of the view that they name, URL links,
  // or buttons that compose a new document. 0 after the steps; 20017 for a missing database path,
  // view or reference field; 263 when memory runs out; else the status of the failing host call.
  RTStatus WikiMatching(const char* server, const char* database, const char* view, const char* field,
                        const char* properties, const char* options);

  // --- Navigation and search (objects/chunknav.cpp). The stepping methods change the index list of
  // the last clause and reprint Definition; all of them overwrite QueryResult and QueryResult2.
  // 1 when the target exists.
  int Exists();
  int GetNextTarget(int ignored);
  int GetPreviousTarget(int ignored);
  int GetLastTarget(int ignored);
  // Instances of the kind within the target ("Row" on a table: its rows); -1 when the kind text
  // does not parse, and -1 with Status kRTNoMemory (the answer does not hold the count) and a host
  // message when there are more than 32,767. The chunk is left as it was.
  int16_t GetCount(const char* kindText);
  // The instance number (counted from the start of the item) of the first element of the kind whose
  // name, or of the first text run whose text and font, match by mode, within the target or after
  // it; 0 when there is none (Status 20017 for a definition unsuited to searching; Status 1026 for an
  // instance past 65,535, which the answer cannot hold).
  uint16_t FindNamedChunk(int within, const char* kindName, const char* name, uint16_t nameLength, const char* mode,
                          const char* unused);
  uint16_t FindTextChunk(int within, const char* text, uint16_t textLength, const char* mode, const char* fontSpec);

  // --- Properties by name (objects/chunkprops.cpp, table ChunkPropertyTable). Names compare without
  // regard to case. The reader empties the buffer (when given), answers text properties into it
  // (at most maxLength - 1 bytes of whole characters and a terminating zero) and returns the
  // characters copied; number properties go to *number (when given) or, with asNumber 0, into the
  // buffer as text, and the reader returns 0. An unknown name gives 0, an empty text and leaves
  // *number alone.
  uint16_t GetPropertyInternal(const char* name, char* buffer, uint16_t maxLength, double* number, int asNumber);
  uint16_t GetPropertyText(const char* name, char* buffer, uint16_t maxLength);
  // A text property reads as its text taken as a decimal number.
  double GetPropertyNumber(const char* name);
  // 1 when the property was set, else 0. A null text makes the name a property string: the first
  // row of the table with a set action whose name appears in it is set, and only that one.
  int SetPropertyText(const char* name, const char* text, uint16_t length);
  int SetPropertyNumber(const char* name, double number);

  // Detaches the chunk from its item: frees its clauses, its first owned block, its definition texts
  // and its event strings; the chunk object stays.
  void Detach();

 private:
  // Takes the clause list when its printed form can be had; otherwise leaves the chunk as it was.
  RTStatus Install(chunkdef_info* clauses, uint32_t simple);
  char* PrintDefinition(const chunkdef_info* clauses, RTStatus* status);
};

// Gives the item an attached "Everything" default chunk when the item is connected: the one it has
// is attached again and redefined, else a new one is defined. A default chunk whose definition
// cannot be parsed again is left detached. Returns the default chunk (null when there is none).
TavloRTChunk* AttachDefaultChunk(TavloRTItem* item);

// The command engine's entry as the gateway calls it. Tests may put a recorder in its place; null
// restores AlterRichTextInternal.
using AlterRichTextEntry = RTStatus (*)(TavloRTChunk* chunk, uint32_t noteHandle, const char* itemName,
                                        RTAction code, uint16_t number1, uint16_t number2, uint16_t number3,
                                        uint16_t number4, const char* text1, const char* text2,
                                        const char* unusedDefinition, chunkdef_info* extraClauses,
                                        TavloRTChunk* secondChunk);
void SetAlterRichTextEntry(AlterRichTextEntry entry);

// Named properties of chunks and items: the row type shared by both property tables, the chunk's
// table of 64 properties (its target's text, fonts, paragraph style, link data, graphic facts, table
// cell facts, the chunk's own search switches and facts about the selection), the look-up by name,
// and the two messages a refused set shows.
//
// Most chunk properties are answered by the command engine: the getter clears the place that the
// row's storage kind names, runs the row's get action with the property id as first number and reads
// the answer from there. A few ("local" rows) are served by the chunk itself.
#pragma once

#include <cstddef>
#include <cstdint>

class LSXLsiSession;

// Value types (the host's item type codes).
constexpr uint16_t kPropertyNumber = 0x0300;
constexpr uint16_t kPropertyText = 0x0500;

// Storage kinds: where the engine leaves the answer of a get action, and how it is read.
enum : uint16_t {
  kStorageTextBuffer = 0,         // session TextBuffer, its length in TextLength
  kStorageWorkText = 1,           // session WorkText
  kStoragePropertyText = 3,       // session PropertyText
  kStorageItemNumber = 7,         // a number the item holds (item properties only)
  kStorageWorkTextTrue = 11,      // WorkText holding "TRUE" (1) or anything else (0)
  kStoragePropertyTextTrue = 13,  // PropertyText holding "TRUE" (1) or not (0)
  kStorageQueryValue = 14,        // session state QueryValue
  kStorageQueryResult = 15,       // QueryResult (QueryResult2 cleared with it)
  kStorageQueryResult2 = 16,      // QueryResult2 (QueryResult cleared with it)
  kStorageChunkFlag = 17,         // the chunk's own switch of the same name
  kStorageQueryRecordType = 18,   // session state QueryRecordType
  kStoragePropertyNumber = 19,    // PropertyText read as a decimal number
  kStorageAppendPABID = 20,       // session state AppendPABID
};

// Property ids that the chunk serves itself.
// The graphic storage property, which the engine serves (kActionSetGraphicStorage sets it).
constexpr uint16_t kPropGraphicStorage = 2630;

constexpr uint16_t kPropActionFormula = 2301;
constexpr uint16_t kPropDefinition = 2306;
constexpr uint16_t kPropExists = 2315;
constexpr uint16_t kPropTargetColumn = 2602;
constexpr uint16_t kPropTargetRow = 2603;
constexpr uint16_t kPropCaseSensitive = 2611;
constexpr uint16_t kPropPassthruHTML = 2612;
constexpr uint16_t kPropSearchWordBoundaries = 2613;
constexpr uint16_t kPropSetImpliedProperties = 2616;
constexpr uint16_t kPropAccentSensitive = 2622;
constexpr uint16_t kPropTargetNth = 2623;
constexpr uint16_t kPropRegularExpression = 2632;
constexpr uint16_t kPropTextWildcards = 2334;
constexpr uint16_t kPropUnzoomedDefinition = 2335;
constexpr uint16_t kPropTargetType = 2348;
constexpr uint16_t kPropFont = 2317;
constexpr uint16_t kPropFontFace = 2319;
constexpr uint16_t kPropCellColor = 2606;
constexpr uint16_t kPropUnformattedText = 2610;
constexpr uint16_t kPropSimpleParagraphStyle = 2614;
// The link properties the chunk serves through the link actions (LinkURL is not local).
constexpr uint16_t kPropLinkNoteUniversalID = 2322;
constexpr uint16_t kPropLinkReplicaID = 2323;
constexpr uint16_t kPropLinkViewUniversalID = 2324;
constexpr uint16_t kPropLinkAnchorText = 2338;
constexpr uint16_t kPropLinkHintServer = 2339;
constexpr uint16_t kPropLinkPopupText = 2340;  // also PopupText

// Engine actions the local rows use.
constexpr uint16_t kActionGetFormula = 20;
constexpr uint16_t kActionSetFormula = 21;
constexpr uint16_t kActionPassthruHTMLEnd = 49;

// One property: a null name ends a table.
struct PropertyDef_Info {
  const char* Name;
  uint16_t ValueType;    // kPropertyNumber or kPropertyText
  uint16_t StorageKind;
  uint16_t PropertyId;   // first number of the get and set actions
  uint16_t GetAction;    // 0: none
  uint16_t SetAction;    // 0: none
  uint32_t ReadOnly;
  uint32_t Flag;         // item switches carry 1; not read by the property operations
  uint32_t Local;        // served by the chunk or item itself
};

// Rows sorted by name without regard to case, then the end row.
constexpr size_t kChunkPropertyCount = 64;
extern const PropertyDef_Info ChunkPropertyTable[kChunkPropertyCount + 1];

// Look-ups stop at the first row whose name sorts after the name; more than this many rows are
// never scanned.
constexpr size_t kMaxPropertyScan = 999;

// The row of a property name, compared without regard to case; null for a null or unknown name.
// Stops at the end row, at the first row that sorts after the name, or after 999 rows.
const PropertyDef_Info* FindChunkPropertyDef(const char* name);
// The same over any table closed by a null name (the item table uses it).
const PropertyDef_Info* FindPropertyDef(const PropertyDef_Info* table, const char* name);

// "@Orvel: Unable to set read-only property '%s'" and "@Orvel: No handler enabled to set property
// '%s'": formatted into the session's TextBuffer (a buffer of its own without a session) and shown
// through the host's message routine (dropped when there is none).
void ShowReadOnlyPropertyMessage(LSXLsiSession* session, const char* name);
void ShowNoHandlerPropertyMessage(LSXLsiSession* session, const char* name);

// Truncates toward zero to a 32-bit integer; NaN and values beyond its range give 0.
int32_t TruncatePropertyNumber(double value);

// The session: root object of the engine, owner of the shared text buffers, the item and chunk lists
// and the per-session state block with the memory pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/export.h"
#include "platform/memory.h"
#include "platform/timedate.h"

class TavloRTItem;
class TavloRTChunk;
class PoolBlock;
struct KeywordIndex;
struct HTMLImport_Info;

constexpr size_t kTextBufferSize = 65342;
constexpr size_t kMessageBufferSize = 512;
constexpr size_t kSessionTextSize = 4096;
constexpr size_t kRecordScratchSize = 65406;
constexpr uint32_t kCachedBlockCapacity = 1048576;
constexpr size_t kMaxSavedPABDefinitions = 1000;
constexpr size_t kMaxTableCells = 64;
constexpr size_t kColumnWidthSlots = 640;
// Table levels of an HTML import whose width the session keeps (level n in entry n - 1).
constexpr size_t kTableWidthLevels = 10;

// One 1 MiB output block of the session, used for paged output.
struct CachedBlock_Info {
  uint32_t Capacity = kCachedBlockCapacity;
  uint32_t Used = 0;
  uint8_t* Data = nullptr;
  CachedBlock_Info* Next = nullptr;
  // In the first block: an HTML parse kept for a later conversion (the mail reader's), or null.
  HTMLImport_Info* KeptImport = nullptr;
};

// Keywords one index holds at most, and the most keyword lists.
constexpr size_t kMaxKeywords = 16350;
constexpr size_t kKeywordLists = 10;
constexpr size_t kKeywordNoteIdBlockSize = 65406;
// The report buffer of KeywordMatching: the keywords found, separated, NUL-terminated.
constexpr size_t kKeywordReportSize = 65406;

// The keyword index of link matching (engine/ builds it, objects/ keeps it as the session's cache).
// Keywords are numbered across the lists in order; every array below is indexed by that number.
struct KeywordIndex {
  class LSXLsiSession* Session = nullptr;
  plat::MemHandle TextLists[kKeywordLists] = {};  // text lists of the keywords (general blocks)
  plat::MemHandle ExtraHandle = 0;                 // the note-id block (kKeywordNoteIdBlockSize bytes)
  // Pool blocks: [0] keywordUsed (one DWORD per keyword), [1] firstLetters (kMaxKeywords bytes: the
  // lower-cased first character of each keyword that begins with a letter, else 0).
  void* PoolData[2] = {};
  uint32_t* NoteIds = nullptr;     // the note-id block locked: the document each keyword came from
  uint16_t KeywordCount = 0;
  uint16_t ShortestKeyword = 0;
  uint16_t MatchMode = 1;          // 1 whole word, 2 starts a word, 3 ends a word, 4 anywhere
  int32_t SingleMatch = 0;         // each keyword is used once
  int32_t ReplaceExtra = 0;        // the match grows over the rest of the word
  uint16_t LetterSlots[26] = {};   // per letter a-z: first offset in the run being matched

  uint32_t* KeywordUsed() const { return static_cast<uint32_t*>(PoolData[0]); }
  uint8_t* FirstLetters() const { return static_cast<uint8_t*>(PoolData[1]); }
  // Frees the lists, the note-id block and the two pool blocks; the index stays, empty.
  void ReleaseHandles();
  ~KeywordIndex() { ReleaseHandles(); }
};

struct RTSessionState {
  void* CharsetInfo;
  KeywordIndex* KeywordCache;
  uint16_t CachedCollection;            // a view's collection left open by the note collections,
  uint32_t CachedCollectionDatabase;    // with the database and the view note it belongs to
  uint32_t CachedCollectionView;
  char KeywordServer[256];
  char KeywordDatabase[256];
  char KeywordView[256];
  char KeywordFormula[64];
  char KeywordExtra[64];
  uint16_t KeywordCount;
  uint8_t KeywordViewOID[28];
  uint32_t KeywordBuilt;
  char RecordScratch[kRecordScratchSize];
  uint16_t TextColorFlags;
  uint16_t FontRemapCount;
  uint8_t FontRemapFrom[255];
  uint8_t FontRemapTo[255];
  uint16_t AppendPABID;
  uint16_t HotspotType;
  uint32_t HotspotFlags;
  char* OptionsText;
  // WikiMatching's compose buttons, for the call: the database part of the formula (a server formula,
  // or the quoted server and path) and the form between double quotes, each already escaped.
  const char* WikiComposeDatabase;
  const char* WikiComposeForm;
  uint32_t MatchFormulaCompute;
  uint32_t MatchPropertiesCompute;
  uint32_t TextColor;
  uint16_t TableBaseWidth;
  uint16_t ColumnWidths[kColumnWidthSlots];
  uint16_t ColumnWidths2[kColumnWidthSlots];
  // The width of the HTML import's table at each level (twips); the next level reads the one above.
  uint16_t TableWidth[kTableWidthLevels];
  char* CellProperties[kMaxTableCells];
  uint32_t CachedDatabase;
  uint8_t CachedDatabaseReplica[20];
  uint32_t OpenNote;
  plat::TimeDate AttachmentTimeResult;  // an attachment's creation or modification time
  uint16_t CellMarginResult[2];   // cell margins: left and right (twips)
  uint16_t ParsedColorIndex;
  uint32_t ParsedColor;
  char OutputScratch[kRecordScratchSize];
  uint16_t QueryValue;
  char* AppendSource;
  uint32_t QueryResult;   // record numbers: first and last record of the target found
  uint32_t QueryResult2;
  uint32_t QueryLastTarget;  // a probe: the first record of the last target it found
  uint16_t QueryRecordType;
  // During the one walk of a count or a last-target search: the clause whose instances are noted, and
  // the notes (store/chunkdef.h); null otherwise.
  const struct chunkdef_info* NotedClause;
  struct InstanceNotes_Info* NotedInstances;
  // A count answered from the index of instances (kPresenceCount): the instances of the chain's last
  // clause's kind in its targets, and whether the index answered at all.
  uint32_t IndexedCount;
  int32_t IndexedCountAnswered;
  uint32_t MarkAppendedRecords;
  uint8_t* SavedPABDefinitions[kMaxSavedPABDefinitions];
  uint32_t SavedPABCount;
  uint8_t LinkReplicaID[8];
  uint8_t LinkViewUNID[16];
  uint8_t LinkNoteUNID[16];
  uint8_t EmptyLinkTarget[40];
  uint8_t LinkViewOID[28];
  TavloRTChunk* OutputChunk;
  CachedBlock_Info* CachedBlockList;
  PoolBlock* PoolList;
};

class TAVLO_EXPORT LSXLsiSession {
 public:
  uint16_t TextLength = 0;
  char TextBuffer[kTextBufferSize] = {};
  char MessageBuffer[kMessageBufferSize] = {};
  char WorkText[kSessionTextSize] = {};
  char OptionValue[kSessionTextSize] = {};
  char PropertyText[kSessionTextSize] = {};
  TavloRTItem* ItemList = nullptr;
  TavloRTChunk* ChunkList = nullptr;
  RTSessionState* State = nullptr;

  LSXLsiSession();
  ~LSXLsiSession();
  LSXLsiSession(const LSXLsiSession&) = delete;
  LSXLsiSession& operator=(const LSXLsiSession&) = delete;

  void AddToRTITEMList(TavloRTItem* item);
  void RemoveFromRTITEMList(TavloRTItem* item);
  void AddToRTCHUNKList(TavloRTChunk* chunk);
  void RemoveFromRTCHUNKList(TavloRTChunk* chunk);
  // Appends a fresh zero-filled 1 MiB block; null when it cannot be allocated.
  CachedBlock_Info* CreateCachedStuff();
  void CleanUpCachedStuff();
  // Creates (or finds) a design element of a database: kind "Form", "Page", "Subform", "Shared
  // Field", "Image Resource" or "File Resource" (any case), and returns an item connected to its
  // body, or null. options: "URLEncode=", "Overwrite=", "SourceFile=", "OverrideSave=", or a bare
  // path of a source file (which also overwrites). The caller deletes the item.
  TavloRTItem* CreateDesignElement(const char* kind, const char* server, const char* database, const char* name,
                                   const char* options);
};

// Process-wide values filled at session start-up.
constexpr size_t kTempDirectoryMax = 256;
constexpr size_t kGeneratorTextMax = 67;
extern char EngineTempDirectory[kTempDirectoryMax + 1];
extern uint16_t EngineTempDirectoryLength;
extern char GeneratorText[kGeneratorTextMax + 1];

// Fills EngineTempDirectory from "$OrvelTempDirectory", TEMP, TMP or the default, always ending in '/'.
void SelectEngineTempDirectory();
// A new empty keyword index of the session; null when it cannot be had.
KeywordIndex* InitKeywordIndex(LSXLsiSession* session);
// Frees a keyword index and what it owns.
void DeleteKeywordIndex(LSXLsiSession* session, KeywordIndex* index);

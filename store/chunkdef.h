// The chunk definition language: a definition such as «Inside Table 2; Row 3» parsed into a list of
// clauses, printed back in normalised form, and the text comparison by match mode with which a
// clause's match text is tested against an element.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/elementkind.h"
#include "store/hostapi.h"

class LSXLsiSession;
class TavloRTChunk;

// How a clause relates to the element it names.
using ChunkRelation = uint16_t;
enum : ChunkRelation {
  kRelationEverything = 1,
  kRelationContains = 2,
  kRelationInside = 3,
  kRelationOutside = 4,
  kRelationBefore = 5,
  kRelationAfter = 6,
  kRelationStartsWith = 7,
  kRelationEndsWith = 8,
};

// How a clause's match text is compared with an element. Modes 1-4 compare with the element's first
// non-empty text run; ID and name with the HTML id or name of its HTML-attribute record. Mode 5 has
// no word and matches everything.
using ChunkMatchMode = uint16_t;
enum : ChunkMatchMode {
  kMatchNone = 0,
  kMatchExact = 1,
  kMatchStarts = 2,
  kMatchEnds = 3,
  kMatchSubstring = 4,
  kMatchID = 6,
  kMatchName = 7,
};

constexpr size_t kMaxClauseIndexes = 100;
// Indexes are 16-bit: an instance counted past this one can be walked over but not named.
constexpr uint16_t kHighestClauseIndex = 0xFFFF;

// One clause of a definition. The parser fills the first part and leaves the walk state zero; the
// command engine resets and uses the walk state during one walk.
struct chunkdef_info {
  ChunkRelation Relation;
  ChunkTargetType TargetType;
  uint16_t IndexCount;                     // entries in use; 0 selects every index ("*")
  uint16_t IndexStart[kMaxClauseIndexes];
  uint16_t IndexEnd[kMaxClauseIndexes];    // not above its start: the single index start
  char* MatchText;                         // owned, as the caller wrote it; null when none
  ChunkMatchMode MatchMode;
  chunkdef_info* Next;

  // Walk state of the element tests.
  uint32_t matchCount;                     // element instance last counted for this clause
  uint8_t runFont[4];                      // FONTID of the text run that started the element
  chunkdef_info* chainNext;                // neighbours in the walk chain
  chunkdef_info* chainPrev;
};

// The notes of the one walk behind a count or a last-target search, a bit per instance number of the
// noted clause. That walk names no instance (every index 0); a walk naming some instances passes the
// records as it does up to the first record where one of them makes it decide otherwise.
constexpr size_t kInstanceNoteBytes = (size_t{kHighestClauseIndex} + 1) / 8;
struct InstanceNotes_Info {
  uint8_t Reached[kInstanceNoteBytes];  // the clause's start test reached the instance
  uint8_t Found[kInstanceNoteBytes];    // a walk naming it finds a target where this walk goes on
};

inline bool InstanceNoted(const uint8_t* bits, uint32_t n) {
  return n <= kHighestClauseIndex && (bits[n >> 3] & (1u << (n & 7))) != 0;
}
inline void NoteInstanceBit(uint8_t* bits, uint32_t n) {
  if (n <= kHighestClauseIndex) bits[n >> 3] = static_cast<uint8_t>(bits[n >> 3] | (1u << (n & 7)));
}

// Parses a definition into a new clause list. The context clause (may be null) stands before the
// first clause for the Row and Column tests. *simple (may be null) becomes 1 only when every clause
// is simple: Contains with one single index. Null when the definition does not parse (also when it
// does not fit the session's 4,096-byte work text, or has more than 100 index entries in a clause);
// *status (may be null) then gets 1028, or 263 when memory ran out.
chunkdef_info* ParseChunkDefinition(LSXLsiSession* session, chunkdef_info* context, const char* definition,
                                    uint32_t* simple, RTStatus* status = nullptr);

// The parser of the older form of the language: relations, type words and index lists as above, no
// match modes; only a Text clause takes a match text, after its index list (or right after the type
// word, with index 1), between single quotes or between "{" and "}". The text is upper-cased, its
// trailing blanks dropped, and kept in the scratch buffer (and as the clause's own copy).
chunkdef_info* ParseChunkDefinitionTwin(char* scratch, size_t scratchCapacity, chunkdef_info* context,
                                        const char* definition, uint32_t* simple, RTStatus* status = nullptr);

// Frees a clause list with its match texts.
void FreeChunkClauses(chunkdef_info* clauses);

// A copy of a clause list (relation, type, index entries, match mode, own copies of the match texts;
// walk state zero). Null for an empty list or when memory ran out.
chunkdef_info* CopyChunkClauses(const chunkdef_info* clauses);

// The last clause of a list; null for an empty list.
chunkdef_info* LastChunkClause(chunkdef_info* clauses);

// True when the clause is Contains with exactly one single index.
bool IsSimpleClause(const chunkdef_info& clause);

// The clause list of a chunk; null for a null chunk or a chunk without state.
chunkdef_info* GetChunkClauseList(TavloRTChunk* chunk);

// Compares an element's text with a clause's match text by mode: 1 on a match, 0 otherwise. Mode 0
// and modes 5 and above always match; an empty pattern sits at position 0 with length 0. Mode 1
// needs a match at 0 covering the whole text, 2 a match at 0, 3 a match ending with the text, 4 any
// match. Flags are the chunk's search flags. *matchLength (may be null) gets the matched byte count
// in every case. The character-set handle is the session's; LMBCS text needs none here.
int MatchTextByMode(const char* text, uint16_t textLength, const char* pattern, uint16_t patternLength,
                    ChunkMatchMode mode, uint16_t textWildcards, uint16_t caseSensitive, uint16_t accentSensitive,
                    uint16_t searchWordBoundaries, uint16_t regularExpression, uint16_t* matchLength,
                    const void* charsetHandle);

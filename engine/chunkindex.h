// The chunk's selection read from an index of the body's instances: one walk in reader order lists
// each kind's instances (the records each holds), and a definition is arithmetic on those lists. The
// walk then acts on the records so marked; counts and presence tests read the same selection.
#pragma once

#include <cstdint>
#include <vector>

struct AlterContext_Info;
struct chunkdef_info;

// Marks of a record in a selection.
constexpr uint8_t kSelectedRecord = 0x01;   // the record lies in a target
constexpr uint8_t kSelectedStart = 0x02;    // a target begins here (one may have ended right before)
constexpr uint8_t kSelectedOwnEnd = 0x04;   // a target ends with this record, its own
constexpr uint8_t kSelectedInnerEnd = 0x08; // an instance nested in an open target ends with this record
constexpr uint8_t kSelectedGoesOn = 0x10;   // the instance goes on after a gap (a paragraph around a layer)
constexpr uint8_t kSelectedResumes = 0x20;  // the instance goes on here after such a gap, or a table that
                                            // the chosen paragraphs take whole begins

// A chunk's selection: the marks of each record, read by the walk at every record.
struct ChunkSelection_Info {
  std::vector<uint8_t> Marks;  // by record number
  uint32_t LastMarked = 0;     // the last record the marks select (0: none)
  uint32_t Selected = 0;
  uint32_t MostInAContext = 0;
};

// Whether every clause of the chain is one the index answers: a clause of any kind with any relation
// and match text, Everything among others, a row or column of a table a plain or Inside clause names.
bool IndexAnswers(const chunkdef_info* first);
// The same for a clause list as parsed (linked by Next), before a walk chains it, where the index's
// count of the last clause's instances is the chunk's count: Everything among the clauses too, where it
// stands for its context (the count is the count without it), but not Everything counted itself.
bool IndexAnswersClauses(const chunkdef_info* first);

// The selection of the context's clause chain over the item's working list (without one, the records
// from the context's current node on), walked from its first node as the walk will; null when the
// index does not answer the chain or memory ran out. The listing walk stops where nothing after can
// change the selection (a first clause naming its first instances); records after it are unmarked.
// Cost: the records read times the clauses, and the instances each context holds.
ChunkSelection_Info* SelectByIndex(AlterContext_Info* context);
void ReleaseSelection(ChunkSelection_Info* selection);

// The records the index walks have read, process-wide (a cost counter for tests).
uint64_t RecordsIndexed();

// The marks of record `record` (counted from 1 as the walk counts).
inline uint8_t SelectionMarks(const ChunkSelection_Info& selection, uint32_t record) {
  return record < selection.Marks.size() ? selection.Marks[record] : 0;
}
// The instances of the last clause's kind that the selection holds, each counted once.
uint32_t SelectedInstanceCount(const ChunkSelection_Info& selection);
// The last record the selection marks (0: none).
uint32_t LastSelectedRecord(const ChunkSelection_Info& selection);

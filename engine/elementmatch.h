// Element start and end tests: whether a record begins or ends an instance of the element a clause
// names, answered from the record, the one before it, the walk's nesting state, the clause and its
// row of the element-kind table. The tests also keep the clause's instance count.
#pragma once

#include <cstddef>
#include <cstdint>

struct AlterContext_Info;
struct chunkdef_info;

// 1 when the record begins a counted instance of the clause's element that lies in the clause's
// index ranges, else 0. The clause is one kind's plain clause, as the index lists instances: what a
// relation, a neighbouring clause, a row or a column, an ID or a name selects is the index's to say.
// *singleRecord (may be null) is set on a match when the instance is this one record. The record
// is `length` bytes with its header; no field beyond that length is read.
int MatchElementStart(chunkdef_info* clause, const uint8_t* record, uint16_t signature, uint32_t length,
                      uint16_t prevSignature, int32_t* singleRecord, AlterContext_Info* context);

// 1 when the record ends the clause's current instance (for counted kinds only when that instance
// lies in the clause's ranges), else 0. Not for paragraphs: one ends where a reader sees the next
// begin, which the start test says. startMatched says MatchElementStart matched this record.
// *closeBefore (may be null) says the target closes before this record (it is not part of the
// instance).
int MatchElementEnd(chunkdef_info* clause, const uint8_t* record, uint16_t signature, uint32_t length,
                    uint16_t prevSignature, int startMatched, int32_t* closeBefore, AlterContext_Info* context);

// True when the text run `record` (`length` bytes with its header) passes the clause's match text
// (exact, start, end or substring; no match text: every run).
bool RunMatchesText(const chunkdef_info& clause, const uint8_t* record, uint32_t length);
// True when the ID and name record `record` (`length` bytes with its header) holds the clause's match
// text whole as its ID (match mode ID) or its name (mode Name), case counting.
bool IdNameRecordMatches(const chunkdef_info& clause, const uint8_t* record, uint32_t length);
// True when instance number n lies in the clause's index ranges (no ranges: every instance).
bool InstanceInRanges(const chunkdef_info& clause, uint32_t n);

// One matched span of a source text: [Start, End) byte offsets.
struct MatchSpan_Info {
  uint16_t Start;
  uint16_t End;
};

// Fills a replacement template: "$N" (N decimal, at most 33 and at most the span count) stands for
// span N of the source (span 0 is the whole match), "$" without digits for the whole match in place
// of itself and the character after it, "\$" is kept as written. With no template (null or empty)
// the whole match is copied. Writes at most capacity - 1 bytes and a terminating NUL (nothing when
// capacity is 0) and returns the bytes written before the NUL; what does not fit is cut.
size_t SubstituteMatchReferences(char* output, size_t capacity, const char* source, const MatchSpan_Info* spans,
                                 uint16_t spanCount, const char* tmpl);

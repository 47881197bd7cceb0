// Chunk navigation and search: whether a chunk's target exists, stepping the last clause from one
// instance of its kind to the next, previous or last, counting instances, and finding the instance
// whose name or text matches. Every answer comes from the engine's presence action, which leaves the
// first and last record numbers of the target in the session state (QueryResult, QueryResult2).
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "store/chunkdef.h"
#include "objects/chunkmethods.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/textcopy.h"
#include "store/elementkind.h"
#include "store/fontspec.h"
#include "store/hostapi.h"
#include "store/textsearch.h"
#include "store/librarylock.h"
#include "engine/chunkindex.h"
#include "engine/routing.h"

namespace {

constexpr uint16_t kHighestIndex = kHighestClauseIndex;

bool Ready(const TavloRTChunk* chunk) {
  return chunk->Session != nullptr && chunk->Session->State != nullptr && chunk->Item != nullptr &&
         chunk->State != nullptr;
}

// The presence action: true when the engine found a first record of the target.
bool Present(TavloRTChunk* chunk, uint16_t subCode) {
  RTSessionState* st = chunk->Session->State;
  st->QueryResult = 0;
  st->QueryResult2 = 0;
  chunk->AlterRichText(kActionPresence, subCode, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return st->QueryResult != 0;
}

// The index list of a clause, kept to put back when a step cannot be completed.
struct SavedIndexes {
  uint16_t Start[kMaxClauseIndexes];
  uint16_t End[kMaxClauseIndexes];
  explicit SavedIndexes(const chunkdef_info& c) {
    std::memcpy(Start, c.IndexStart, sizeof Start);
    std::memcpy(End, c.IndexEnd, sizeof End);
  }
  void Restore(chunkdef_info* c) const {
    std::memcpy(c->IndexStart, Start, sizeof Start);
    std::memcpy(c->IndexEnd, End, sizeof End);
  }
};

// Counting and stepping to the last instance ask "does instance n exist" for n = 1, 2, ... A clause
// whose only relation to the chunk is Contains, with a single index, reads that index in its start test
// alone: up to instance n, the walk for index n passes the records exactly as a walk whose index no
// instance has. One such walk, noting every instance number the start test reaches, answers them all.
bool AnswersInOneWalk(const chunkdef_info& c) {
  return c.Relation == kRelationContains && c.IndexCount == 1 && c.IndexEnd[0] <= c.IndexStart[0];
}

// A Contains clause with several indexes, or with a range, reads them in its start test alone too: the
// walk for such a list passes the records as one that names no instance, up to the first instance of
// the list that it reaches. A presence test of the list finds a target exactly when the one walk
// reached an instance that one of its ranges names. A last clause Before, After or Outside an element
// is answered from the one walk too: the index notes for each instance whether a walk naming it
// finds a target, so that a list finds a target where the one walk does, or where one of its
// instances does.
bool AnswersAnyListInOneWalk(const chunkdef_info& c) {
  const bool related = c.Relation == kRelationContains || c.Relation == kRelationBefore ||
                       c.Relation == kRelationAfter || c.Relation == kRelationOutside;
  return related && c.Next == nullptr && c.IndexCount >= 1 && c.IndexCount <= kMaxClauseIndexes;
}

class ReachedInstances {
 public:
  // The one walk, with every index of the clause set to 0 meanwhile. False when there is no memory for
  // the notes (nothing was walked).
  bool Walk(TavloRTChunk* chunk, chunkdef_info* clause) {
    notes_ = std::unique_ptr<InstanceNotes_Info>(new (std::nothrow) InstanceNotes_Info());
    if (!notes_) return false;
    RTSessionState* st = chunk->Session->State;
    const SavedIndexes saved(*clause);
    std::memset(clause->IndexStart, 0, sizeof clause->IndexStart);
    std::memset(clause->IndexEnd, 0, sizeof clause->IndexEnd);
    st->NotedClause = clause;
    st->NotedInstances = notes_.get();
    // A Before clause's walk goes on to the item's end: the instances it reaches tell which lists
    // name an element that is there.
    walkFound_ = Present(chunk, clause->Relation == kRelationBefore ? kPresenceLastRecord : kPresenceExists);
    st->NotedClause = nullptr;
    st->NotedInstances = nullptr;
    saved.Restore(clause);
    return true;
  }
  bool Reached(uint32_t n) const { return InstanceNoted(notes_->Reached, n); }

  // The running counts of the notes, so that a range is answered at once whatever its length. False
  // when there is no memory for them.
  bool CountRanges(ChunkRelation relation) {
    relation_ = relation;
    const bool contains = relation == kRelationContains;
    found_ = RunningCounts(contains ? notes_->Reached : notes_->Found);
    // Nothing lies before an element that is not there: a Before list finds a target only where one
    // of its instances is.
    if (relation == kRelationBefore) reached_ = RunningCounts(notes_->Reached);
    return found_ != nullptr && (relation != kRelationBefore || reached_ != nullptr);
  }
  // After CountRanges: 1 when a presence test of the clause's index list as it stands finds a target,
  // 0 when it finds none.
  int Answer(const chunkdef_info& c) const {
    if (relation_ == kRelationContains) return AnyInRanges(c, found_.get()) ? 1 : 0;
    if (NothingLiesBefore(c)) return 0;
    if (relation_ == kRelationBefore && !AnyInRanges(c, reached_.get())) return 0;
    return walkFound_ || AnyInRanges(c, found_.get()) ? 1 : 0;
  }

 private:
  static std::unique_ptr<uint32_t[]> RunningCounts(const uint8_t* bits) {
    auto sums = std::unique_ptr<uint32_t[]>(new (std::nothrow) uint32_t[kHighestIndex + 2]);
    if (!sums) return sums;
    sums[0] = 0;
    for (uint32_t n = 0; n <= kHighestIndex; ++n) sums[n + 1] = sums[n] + (InstanceNoted(bits, n) ? 1 : 0);
    return sums;
  }
  // Whether an instance that one of the clause's ranges names is counted (a range as the engine reads
  // it: from its start to its end when the end lies above the start, else its start alone).
  static bool AnyInRanges(const chunkdef_info& c, const uint32_t* sums) {
    for (uint16_t i = 0; i < c.IndexCount && i < kMaxClauseIndexes; ++i) {
      const uint32_t from = c.IndexStart[i];
      const uint32_t to = c.IndexEnd[i] > c.IndexStart[i] ? c.IndexEnd[i] : c.IndexStart[i];
      if (sums[to + 1] - sums[from] != 0) return true;
    }
    return false;
  }

  std::unique_ptr<InstanceNotes_Info> notes_;
  bool walkFound_ = false;
  ChunkRelation relation_ = kRelationContains;
  std::unique_ptr<uint32_t[]> found_;
  std::unique_ptr<uint32_t[]> reached_;
};

// Every start one up, and with it each end that is not below the new start (ranges move whole).
// False, with nothing changed, when a start is already the highest index.
bool StepUp(chunkdef_info* c, bool moveEnds) {
  for (uint16_t i = 0; i < c->IndexCount; ++i)
    if (c->IndexStart[i] == kHighestIndex) return false;
  for (uint16_t i = 0; i < c->IndexCount; ++i) {
    ++c->IndexStart[i];
    if (moveEnds && c->IndexEnd[i] >= c->IndexStart[i] && c->IndexEnd[i] != kHighestIndex) ++c->IndexEnd[i];
  }
  return true;
}

// Every start above 0 one down, and each end above 0 that is not below its new start.
void StepDown(chunkdef_info* c, bool moveEnds) {
  for (uint16_t i = 0; i < c->IndexCount; ++i) {
    if (c->IndexStart[i] > 0) --c->IndexStart[i];
    if (moveEnds && c->IndexEnd[i] > 0 && c->IndexEnd[i] >= c->IndexStart[i]) --c->IndexEnd[i];
  }
}

// The finders answer in 16 bits: an instance past that is refused (0, Status kRTBadTarget) rather
// than answered as a smaller number that names another element.
uint16_t InstanceAnswer(TavloRTChunk* chunk, uint32_t instance) {
  if (instance <= kHighestIndex) return static_cast<uint16_t>(instance);
  chunk->Status = kRTBadTarget;
  return 0;
}

// Prints the clause list into Definition; false (Definition unchanged) when it cannot be printed.
bool Reprint(TavloRTChunk* chunk) {
  char* buffer = chunk->Session->WorkText;
  if (TavloRTChunk::CalculateDefinition(chunk->State->Clauses, buffer, kSessionTextSize) != kRTOk) return false;
  char* copy = CopyText(buffer);
  if (copy == nullptr) return false;
  delete[] chunk->Definition;
  chunk->Definition = copy;
  return true;
}

// One step of the last clause, then the presence test.
int Step(TavloRTChunk* chunk, bool up) {
  if (!Ready(chunk)) return 0;
  chunkdef_info* last = LastChunkClause(chunk->State->Clauses);
  if (last == nullptr || last->IndexCount == 0) return 0;
  const SavedIndexes saved(*last);
  if (up) {
    if (!StepUp(last, true)) return 0;
  } else {
    StepDown(last, true);
  }
  if (!Reprint(chunk)) {
    saved.Restore(last);
    return 0;
  }
  return Present(chunk, kPresenceExists) ? 1 : 0;
}

// A definition the finders can search from: a lone Everything clause, or clauses that each are
// Everything, Contains, After, or Inside with a clause after it, every one but Everything naming
// exactly one index.
bool Searchable(const chunkdef_info* clauses) {
  if (clauses != nullptr && clauses->Next == nullptr && clauses->Relation == kRelationEverything) return true;
  for (const chunkdef_info* c = clauses; c != nullptr; c = c->Next) {
    const bool related = c->Relation == kRelationEverything || c->Relation == kRelationContains ||
                         c->Relation == kRelationAfter || (c->Relation == kRelationInside && c->Next != nullptr);
    if (!related) return false;
    if (c->Relation != kRelationEverything && c->IndexCount != 1) return false;
  }
  return true;
}

bool BeginsNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    const char a = (*text >= 'a' && *text <= 'z') ? static_cast<char>(*text - 32) : *text;
    if (a != *prefix) return false;
  }
  return true;
}

// The finders' mode words: "EXACT" or "ENTIRe" 1 (the whole text), "STARTS" 2, "ENDS" 3, "SUBSTR" 4,
// "EVENT" 5 (every candidate); anything else 0 (every candidate, no text compared).
uint16_t SearchMode(const char* word) {
  if (word == nullptr) return 0;
  struct ModeWord {
    const char* Prefix;
    uint16_t Mode;
  };
  static constexpr ModeWord kModes[] = {{"EXACT", 1}, {"ENTIR", 1}, {"STARTS", 2}, {"ENDS", 3}, {"SUBSTR", 4}, {"EVENT", 5}};
  for (const ModeWord& m : kModes)
    if (BeginsNoCase(word, m.Prefix)) return m.Mode;
  return 0;
}

}  // namespace

int TavloRTChunk::Exists() {
  const LibraryGuard guard;
  if (!Ready(this)) {
    Status = kRTBadArgument;
    return 0;
  }
  return Present(this, kPresenceExists) ? 1 : 0;
}

int TavloRTChunk::GetNextTarget(int /*ignored*/) { const LibraryGuard guard; return Step(this, true); }

int TavloRTChunk::GetPreviousTarget(int /*ignored*/) { const LibraryGuard guard; return Step(this, false); }

int TavloRTChunk::GetLastTarget(int /*ignored*/) {
  const LibraryGuard guard;
  if (!Ready(this)) return 0;
  chunkdef_info* last = LastChunkClause(State->Clauses);
  if (last == nullptr || last->IndexCount == 0) return 0;
  const SavedIndexes saved(*last);
  int found = 0;
  ReachedInstances reached;
  if (AnswersInOneWalk(*last) && reached.Walk(this, last)) {
    // The steps below, answered from the notes; the walk of the index found gives the session state.
    const uint16_t end = last->IndexEnd[0];
    uint32_t n = last->IndexStart[0];
    while (n < kHighestIndex && reached.Reached(n + 1)) ++n;
    if (n < kHighestIndex) ++n;
    // Going down, a start at or below the clause's end makes the index a range up to the end: it is
    // found when any instance of the range was reached.
    bool inRange = false;
    for (;;) {
      if (n > 0) --n;
      if (n == 0) break;
      inRange = inRange || (n <= end && reached.Reached(n));
      if (n <= end ? inRange : reached.Reached(n)) {
        found = 1;
        break;
      }
    }
    last->IndexStart[0] = static_cast<uint16_t>(n);
    if (found) Present(this, kPresenceExists);
  } else {
    // Up past the last instance that exists, then back down onto it: each step answered from the one
    // walk's notes where they answer it, else by a walk of its own.
    const bool noted =
        AnswersAnyListInOneWalk(*last) && reached.Walk(this, last) && reached.CountRanges(last->Relation);
    auto exists = [&]() {
      const int answer = noted ? reached.Answer(*last) : -1;
      return answer >= 0 ? answer != 0 : Present(this, kPresenceExists);
    };
    while (StepUp(last, false) && exists()) {
    }
    for (;;) {
      StepDown(last, false);
      if (last->IndexStart[0] == 0) break;
      if (exists()) {
        found = 1;
        break;
      }
    }
    // The walk of the indexes found gives the session state.
    if (noted && found) Present(this, kPresenceExists);
  }
  if (!Reprint(this)) {
    saved.Restore(last);
    return 0;
  }
  return found;
}

namespace {

// A row holds one row, itself, and a column one column: counted in its own kind, a chunk of rows or
// of columns ("Table 1; Row 1-2" GetCount Row) answers how many it selects, which the language cannot
// say as a clause (a row is looked for in a table, not in a row).
bool CountsItsOwnCells(LSXLsiSession* session, const chunkdef_info* last, const char* kindText) {
  if (last == nullptr || (last->TargetType != kKindRow && last->TargetType != kKindColumn)) return false;
  chunkdef_info table{};
  table.Relation = kRelationContains;
  table.TargetType = kKindTable;
  chunkdef_info* counted = ParseChunkDefinition(session, &table, kindText, nullptr);
  const bool same = counted != nullptr && counted->Next == nullptr && counted->TargetType == last->TargetType;
  FreeChunkClauses(counted);
  return same;
}

int16_t CountOwnCells(TavloRTChunk* chunk) {
  RTSessionState* st = chunk->Session->State;
  if (!IndexAnswersClauses(chunk->State->Clauses)) {
    chunk->Status = kRTBadArgument;
    return -1;
  }
  st->IndexedCountAnswered = 0;
  Present(chunk, kPresenceCount);
  // Rows and columns number at most 255 in a table, and a count of them in every table of a body is
  // still a count a 16-bit answer may not hold.
  const uint32_t found = st->IndexedCountAnswered != 0 ? st->IndexedCount : 0;
  if (found > INT16_MAX) {
    chunk->Status = kRTNoMemory;
    ShowHostMessage("Orvel: GetCount: the count is past 32,767, more than the answer holds");
    return -1;
  }
  return static_cast<int16_t>(found);
}

}  // namespace

int16_t TavloRTChunk::GetCount(const char* kindText) {
  const LibraryGuard guard;
  if (!Ready(this) || kindText == nullptr) return -1;
  std::string text(kindText, strnlen(kindText, kSessionTextSize));
  // Everything is the whole body, which takes no number.
  std::string word = text.substr(0, text.find_last_not_of(' ') + 1);
  word.erase(0, word.find_first_not_of(' '));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (word != "EVERYTHING") text += " 1";
  chunkdef_info* last = LastChunkClause(State->Clauses);
  uint32_t simple = 0;
  chunkdef_info* extra = ParseChunkDefinition(Session, last, text.c_str(), &simple);
  if (extra == nullptr && CountsItsOwnCells(Session, last, text.c_str())) return CountOwnCells(this);
  if (extra == nullptr) return -1;

  const uint16_t savedType = LastTargetType;
  const uint32_t savedSimple = State->SimpleDefinition;
  if (last != nullptr)
    last->Next = extra;
  else
    State->Clauses = extra;
  State->SimpleDefinition = savedSimple != 0 && simple != 0 ? 1 : 0;
  chunkdef_info* counted = LastChunkClause(extra);
  LastTargetType = counted->TargetType;

  // Counted one past what the answer holds, so that a count too large for it is told apart.
  uint32_t found = 0;
  // Every instance the chunk's targets hold, each once, whatever contexts they lie in: read from the
  // index of instances where it answers the definition.
  RTSessionState* st = Session->State;
  bool indexed = false;
  if (IndexAnswersClauses(State->Clauses)) {
    const uint16_t countedIndexes = counted->IndexCount;
    counted->IndexCount = 0;
    st->IndexedCountAnswered = 0;
    Present(this, kPresenceCount);
    counted->IndexCount = countedIndexes;
    indexed = st->IndexedCountAnswered != 0;
    if (indexed) found = st->IndexedCount;
  }
  ReachedInstances reached;
  if (!indexed && counted->IndexCount != 0 && AnswersInOneWalk(*counted) && reached.Walk(this, counted)) {
    // Instances from the first index on, as long as each exists.
    for (uint32_t n = counted->IndexStart[0]; n <= kHighestIndex && reached.Reached(n); ++n) {
      found = n;
      if (n > INT16_MAX) break;
    }
  } else if (!indexed && counted->IndexCount != 0) {
    // Each step answered from the one walk's notes where they answer it, else by a walk of its own.
    const bool noted = AnswersAnyListInOneWalk(*counted) && reached.Walk(this, counted) &&
                       reached.CountRanges(counted->Relation);
    bool walked = false;  // the last answer came from a walk of its own, which left its session state
    auto exists = [&]() {
      const int answer = noted ? reached.Answer(*counted) : -1;
      walked = answer < 0;
      return answer >= 0 ? answer != 0 : Present(this, kPresenceExists);
    };
    bool more = false;
    while ((more = exists())) {
      found = counted->IndexStart[0];
      if (found > INT16_MAX || !StepUp(counted, false)) break;
    }
    // A count that ends on an index that finds nothing leaves the state of a search that found nothing.
    if (noted && !walked && !more) {
      Session->State->QueryResult = 0;
      Session->State->QueryResult2 = 0;
    }
  }
  int16_t count = static_cast<int16_t>(found <= INT16_MAX ? found : 0);
  if (found > INT16_MAX) {
    // The answer is 16-bit: a larger count is refused, not cut to a smaller one, with the status of
    // an answer that does not fit (kRTNoMemory, as a text cut short) and a message that says so.
    Status = kRTNoMemory;
    ShowHostMessage("Orvel: GetCount: the count is past 32,767, more than the answer holds");
    count = -1;
  }

  // The counted clauses were the chunk's for the count only.
  if (last != nullptr) {
    last->Next = nullptr;
    if (last->chainNext == extra) last->chainNext = nullptr;
  } else {
    State->Clauses = nullptr;
  }
  FreeChunkClauses(extra);
  LastTargetType = savedType;
  State->SimpleDefinition = savedSimple;
  return count;
}

uint16_t TavloRTChunk::FindNamedChunk(int within, const char* kindName, const char* name, uint16_t nameLength,
                                      const char* mode, const char* unused) {
  const LibraryGuard guard;
  if (!Ready(this)) return 0;
  if (!Searchable(State->Clauses)) {
    Status = kChunkErrorArgument;
    return 0;
  }
  const ChunkTargetType kind = FindChunkKindByName(kindName);
  const uint16_t searchMode = SearchMode(mode);
  if (!Present(this, kPresenceLocate)) return 0;
  const RTSessionState* st = Session->State;
  return InstanceAnswer(this, FindNamedChunkTarget(this, within, st->QueryResult, st->QueryResult2, name, nameLength,
                                                   searchMode, kind, unused));
}

uint16_t TavloRTChunk::FindTextChunk(int within, const char* text, uint16_t textLength, const char* mode,
                                     const char* fontSpec) {
  const LibraryGuard guard;
  if (!Ready(this)) return 0;
  if (!Searchable(State->Clauses)) {
    Status = kChunkErrorArgument;
    return 0;
  }
  const uint16_t searchMode = SearchMode(mode);
  FontSpec_Info specs[2] = {};
  FontSpecMask_Info masks[2] = {};
  if (ParseFontSpec(fontSpec != nullptr ? fontSpec : "", nullptr, Item, specs, masks) != kRTOk) return 0;
  Present(this, kPresenceLocate);
  const RTSessionState* st = Session->State;
  return InstanceAnswer(this, FindTextChunkTarget(this, within, st->QueryResult, st->QueryResult2, text, textLength,
                                                  searchMode, &specs[0], &masks[0]));
}

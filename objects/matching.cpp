// Keyword and wiki matching, the chunk methods: LinkMatching and its six modes gather the keywords of
// a view's documents into the session's keyword index (kept as a cache within the hour) and run the
// walk's matching pass until a pass changes nothing; WikiMatching turns delimited names into links
// and compose buttons. The per-record work is the engine's (engine/matching.cpp).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/alterrichtext.h"
#include "engine/designcollection.h"
#include "engine/matching.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "platform/textlist.h"
#include "platform/views.h"
#include "store/dbaccess.h"
#include "store/hostapi.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/librarylock.h"

namespace {

// Validates a matching request, opens the keyword database, and leaves in the session state what
// the engine's walk over the chunk reads: options, compute handles, link identities and the
// keyword index. LinkMatching reuses the session's index or has BuildIndex fill it, then repeats
// AlterRichText; its named variants differ only in the mode they pass. WikiMatching needs no index
// and runs a fixed series of walks instead. MatchingCall and KeptSwitches change shared session,
// item and chunk fields for one call and put them back on every return, so they must be created
// before the walks and outlive them.
constexpr RTStatus kMatchArgument = 20017;
// Given when a properties or options formula does not compile. A field formula that does not
// compile gives kMatchArgument instead, the same as a missing argument.
constexpr RTStatus kMatchFormula = 20014;
// Upper bound on the repeated walks of one LinkMatching call, so text that keeps asking for
// another pass cannot loop forever.
constexpr int kMaxPasses = 50;
constexpr size_t kMaxValueText = 65341;   // a document's value as text
// Longer keywords are cut to this many bytes, not dropped.
constexpr size_t kMaxKeyword = 80;
// Used when no MinLength option is given, and also when the option is above 132.
constexpr uint16_t kDefaultMinLength = 3;
constexpr size_t kWikiArea = 256;

// Pairs an action code with the method name shown in the host messages.
struct ModeName {
  uint16_t Mode;
  const char* Name;
};
// Also the list of accepted modes: LinkMatching turns a code that is not here into
// kActionLinkMatching.
constexpr ModeName kModes[] = {{kActionLinkMatching, "LinkMatching"},    {kLinkMatchAppend, "AppendMatching"},
                               {kLinkMatchHighlight, "HighlightMatching"}, {kLinkMatchInsert, "InsertMatching"},
                               {kLinkMatchKeyword, "KeywordMatching"},    {kLinkMatchPopup, "PopupMatching"},
                               {kLinkMatchReplace, "ReplaceMatching"}};

// Keeps only the bits of a platform status under kStatusMask, so it can be returned as an
// RTStatus.
RTStatus Low(plat::Status st) { return static_cast<RTStatus>(st & plat::kStatusMask); }
bool Empty(const char* text) { return text == nullptr || text[0] == '\0'; }
// Decides by the first character whether a text is a formula: Subject is a plain field name, while
// @Trim(Subject) or a quoted text is compiled. Null and empty text count as plain.
bool IsFormulaText(const char* text) { return text != nullptr && (text[0] == '"' || text[0] == '@' || text[0] == '('); }

// The format must hold exactly one %s, which takes the method name. A message over 511 characters
// is cut.
void ShowFormatted(const char* format, const char* name) {
  char text[512];
  std::snprintf(text, sizeof text, format, name);
  ShowHostMessage(text);
}

// A compiled formula started as a computation; stopped when it goes.
class Computation {
 public:
  ~Computation() { Stop(); }
  // Compiles the text, locks the compiled block just long enough to start the computation, then
  // frees the block whether or not the start worked. The handle stays 0 if compiling fails. Start
  // it once per object, or call Stop first, because a second start overwrites the handle without
  // stopping the old one.
  plat::Status Start(const char* text) {
    plat::MemHandle formula = plat::kNullHandle;
    uint16_t length = 0;
    plat::Status st = plat::FormulaCompile(text, std::strlen(text), &formula, &length);
    if (st != plat::kOK) return st;
    const void* bytes = plat::MemLock(plat::MemFamily::Block, formula);
    st = plat::ComputeStart(bytes, length, &handle_);
    plat::MemUnlock(plat::MemFamily::Block, formula);
    plat::MemFree(plat::MemFamily::Block, formula);
    return st;
  }
  // Clearing the handle makes a second call do nothing, so the destructor may follow an explicit
  // Stop.
  void Stop() {
    if (handle_ != 0) plat::ComputeStop(handle_);
    handle_ = 0;
  }
  plat::ComputeHandle Handle() const { return handle_; }

 private:
  plat::ComputeHandle handle_ = 0;
};

// The keyword database and what the call set in the session for it; everything undone when it goes.
class MatchingCall {
 public:
  // Saves the three session fields that Open, ReadReplica and UseViewIdentity overwrite, so that
  // they can be put back when the call ends.
  explicit MatchingCall(LSXLsiSession* session) : session_(session), state_(session->State) {
    keptDatabase_ = state_->CachedDatabase;
    std::memcpy(keptReplica_, state_->CachedDatabaseReplica, sizeof keptReplica_);
    std::memcpy(keptViewOID_, state_->LinkViewOID, sizeof keptViewOID_);
  }
  // The order matters: the collection is closed while its database is still open, and the
  // session's options pointer is cleared before the text behind it is freed. The caller's database
  // handle, replica and view identity come back last, after this call's own database is closed.
  ~MatchingCall() {
    CloseCachedCollection(session_);
    FreeCollectedNoteIds();
    state_->MatchPropertiesCompute = 0;
    state_->MatchFormulaCompute = 0;
    state_->OptionsText = nullptr;
    if (options_ != nullptr) FreePoolMemory(session_, options_);
    if (db_ != 0) plat::DbClose(db_);
    state_->CachedDatabase = keptDatabase_;
    std::memcpy(state_->CachedDatabaseReplica, keptReplica_, sizeof keptReplica_);
    std::memcpy(state_->LinkViewOID, keptViewOID_, sizeof keptViewOID_);
  }
  MatchingCall(const MatchingCall&) = delete;
  MatchingCall& operator=(const MatchingCall&) = delete;

  // Gives the session a pool copy of the options, owned by this object. Empty text succeeds and
  // leaves the session pointer alone, so false means only that the copy could not be made. Call it
  // once, since a second copy would replace the pointer to the first without freeing it.
  bool SetOptions(const char* text) {
    if (Empty(text)) return true;
    options_ = DuplicatePoolText(session_, POOL_HERE, text, 0);
    state_->OptionsText = options_;
    return options_ != nullptr;
  }
  // Records the handle only on success, so the destructor closes just what was opened here. Until
  // it has succeeded, ReadReplica and ReadViewIdentity have no database to read from.
  RTStatus Open(const char* server, const char* path) {
    plat::DbHandle db = 0;
    const RTStatus st = OpenDatabaseByName(session_, server, path, &db);
    if (st != kRTOk) return st;
    db_ = db;
    state_->CachedDatabase = db;
    return kRTOk;
  }
  // The replica id of the database, for the links written.
  RTStatus ReadReplica() {
    plat::TimeDate replica{};
    const plat::Status st = plat::DbGetReplicaId(db_, &replica);
    if (st != plat::kOK) return Low(st);
    // The whole slot is cleared first, so that no bytes of an earlier id remain behind the new
    // one.
    std::memset(state_->CachedDatabaseReplica, 0, sizeof state_->CachedDatabaseReplica);
    std::memcpy(state_->CachedDatabaseReplica, &replica, sizeof replica);
    return kRTOk;
  }
  // The identity of the view note (its originator id), for the links written; an empty identity for
  // a selection formula, which names no view.
  RTStatus ReadViewIdentity(const char* view, uint8_t oid[28]) {
    // Clearing comes first so that the caller holds an all-zero identity on failure as well.
    std::memset(oid, 0, 28);
    if (IsSelectionFormula(view)) return kRTOk;
    plat::NoteId viewId = 0;
    plat::Status st = plat::DesignFindByName(db_, view, plat::kNoteClassView, kViewDesignPattern, &viewId);
    plat::NoteHandle note = 0;
    if (st == plat::kOK) st = plat::NoteOpen(db_, viewId, 0, &note);
    plat::OriginatorId id{};
    if (st == plat::kOK) {
      // The note is closed before the status is tested, so a failed read of the id does not leave
      // it open.
      st = plat::NoteGetOriginatorId(note, &id);
      plat::NoteClose(note);
    }
    if (st != plat::kOK) return Low(st);
    std::memcpy(oid, &id, 28);
    return kRTOk;
  }
  // Kept apart from reading the identity because a cached call has no need to look up the view: it
  // passes the identity saved with the index.
  void UseViewIdentity(const uint8_t oid[28]) { std::memcpy(state_->LinkViewOID, oid, sizeof state_->LinkViewOID); }
  plat::DbHandle Db() const { return db_; }

 private:
  LSXLsiSession* session_;
  RTSessionState* state_;
  plat::DbHandle db_ = 0;
  char* options_ = nullptr;
  uint32_t keptDatabase_ = 0;
  uint8_t keptReplica_[20] = {};
  uint8_t keptViewOID_[28] = {};
};

// The item's and chunk's switches a matching call changes, restored when it goes.
class KeptSwitches {
 public:
  // Turns record caching on and text merging off for the walks. The wildcard switch is only saved
  // here; WikiMatching changes it later. The chunk must have an item, which both callers check
  // beforehand.
  explicit KeptSwitches(TavloRTChunk* chunk)
      : chunk_(chunk),
        cacheRecords_(chunk->Item->CacheRecords),
        autoMerge_(chunk->Item->AutoMergeText),
        wildcards_(chunk->TextWildcards) {
    chunk->Item->CacheRecords = 1;
    chunk->Item->AutoMergeText = 0;
  }
  ~KeptSwitches() { RestoreAll(); }
  KeptSwitches(const KeptSwitches&) = delete;
  KeptSwitches& operator=(const KeptSwitches&) = delete;
  // First half of the restore, used while records must stay cached. It puts back the caller's
  // merge switch, which LinkMatching tests right afterwards, and the wildcard switch.
  void RestoreMerge() {
    chunk_->Item->AutoMergeText = autoMerge_;
    chunk_->TextWildcards = wildcards_;
  }
  // Only writes saved values back, so the destructor can repeat it after an explicit call without
  // effect.
  void RestoreAll() {
    RestoreMerge();
    chunk_->Item->CacheRecords = cacheRecords_;
  }

 private:
  TavloRTChunk* chunk_;
  uint16_t cacheRecords_;
  uint16_t autoMerge_;
  uint16_t wildcards_;
};

// Compares local clock hours, not elapsed time: an index built at 10:01 still counts at 10:58, but
// one built at 10:59 is stale at 11:00. A time that cannot be converted counts as a different
// hour.
bool SameHour(uint32_t built, time_t now) {
  const time_t then = static_cast<time_t>(built);
  struct tm a {};
  struct tm b {};
  if (localtime_r(&then, &a) == nullptr || localtime_r(&now, &b) == nullptr) return false;
  return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday && a.tm_hour == b.tm_hour;
}

// Stores null as an empty string and cuts longer text to cap - 1 bytes, so the slot is always
// terminated.
void CopyKey(char* to, size_t cap, const char* text) {
  const size_t n = Empty(text) ? 0 : std::min(std::strlen(text), cap - 1);
  if (n > 0) std::memcpy(to, text, n);
  to[n] = '\0';
}

// A key fits its cache slot whole; a longer one never gives a cache hit.
bool KeyFits(const char* text, size_t cap) { return Empty(text) || std::strlen(text) < cap; }

// The zero build time alone makes CacheValid refuse the index. The index memory is not touched
// here.
void ClearCacheKeys(RTSessionState* state) {
  state->KeywordServer[0] = state->KeywordDatabase[0] = state->KeywordView[0] = '\0';
  state->KeywordFormula[0] = state->KeywordExtra[0] = '\0';
  state->KeywordBuilt = 0;
}

// The index can be reused only if the item allows caching, its first text list and note id block
// still exist, it was built within the current clock hour, and the keys match without regard to
// case. The handle checks matter because ReleaseHandles can leave the index object in place with
// nothing in it.
bool CacheValid(const TavloRTChunk* chunk, const char* server, const char* database, const char* view,
                const char* field, const char* properties) {
  const RTSessionState* state = chunk->Session->State;
  const KeywordIndex* index = state->KeywordCache;
  if (chunk->Item->CacheLinkMatching == 0 || index == nullptr || index->TextLists[0] == 0 || index->ExtraHandle == 0)
    return false;
  if (state->KeywordBuilt == 0 || !SameHour(state->KeywordBuilt, std::time(nullptr))) return false;
  if (!KeyFits(field, sizeof state->KeywordFormula) || !KeyFits(properties, sizeof state->KeywordExtra)) return false;
  const auto same = [](const char* cached, const char* given) { return plat::EqualNoCase(cached, given ? given : ""); };
  return same(state->KeywordServer, server) && same(state->KeywordDatabase, database) &&
         same(state->KeywordView, view) && same(state->KeywordFormula, field) &&
         (Empty(properties) || same(state->KeywordExtra, properties));
}

// Adds one keyword to the index: the text lists (a new one when the current is full), the first
// letter and the note id. False when the index is full.
bool AddKeyword(KeywordIndex* index, size_t* list, std::string_view piece, plat::NoteId noteId) {
  // A piece must not be empty, because its first byte is read below.
  if (index->KeywordCount >= kMaxKeywords) return false;
  plat::Status st = plat::TextListAddEntry(index->TextLists[*list], false, piece);
  // A failed add is taken to mean that the current list is full, so the next list is created and
  // the piece tried once more. The list number belongs to the caller, so later keywords go on in
  // the new list.
  if (st != plat::kOK) {
    if (*list + 1 >= kKeywordLists) return false;
    ++*list;
    if (plat::TextListCreate(plat::kMaxTextListSize, false, &index->TextLists[*list]) != plat::kOK) return false;
    if (plat::TextListAddEntry(index->TextLists[*list], false, piece) != plat::kOK) return false;
  }
  // First letters and note ids are parallel arrays indexed by keyword number, so both are written
  // before the count goes up. Apple is stored as a, while 3D is stored as 0 because it does not
  // start with a letter.
  const auto first = static_cast<unsigned char>(piece[0]);
  index->FirstLetters()[index->KeywordCount] =
      std::isalpha(first) != 0 ? static_cast<uint8_t>(std::tolower(first)) : 0;
  index->NoteIds[index->KeywordCount] = noteId;
  ++index->KeywordCount;
  // Zero means that no keyword has been added yet, so the first piece always sets the shortest
  // length.
  if (index->ShortestKeyword == 0 || piece.size() < index->ShortestKeyword)
    index->ShortestKeyword = static_cast<uint16_t>(piece.size());
  return true;
}

// The value of the reference field (or formula) on a document as text; values separated by '`'.
std::string DocumentValue(plat::NoteHandle note, const char* field, plat::ComputeHandle reference) {
  // A compiled formula takes precedence over the field name. Without one, a field that cannot be
  // converted gives an empty string, which BuildIndex skips because its minimum length is at least
  // 1.
  if (reference != 0) return EvaluateAsText(reference, note);
  std::string text(kMaxValueText + 1, '\0');
  size_t len = 0;
  if (plat::ItemToText(note, field, '`', text.data(), text.size(), &len) != plat::kOK) return {};
  text.resize(len);
  return text;
}

// Refills the session's keyword index from the documents of the view. Documents that cannot be
// opened or whose value is too short are passed over, and a full index ends the build with
// success, keeping what was gathered. On failure the caller deletes the index, so a half-built one
// is never matched against.
RTStatus BuildIndex(TavloRTChunk* chunk, MatchingCall* call, const char* view, const char* field,
                    plat::ComputeHandle reference, uint16_t minLength) {
  LSXLsiSession* session = chunk->Session;
  RTSessionState* state = session->State;
  uint32_t table = 0;
  RTStatus st = CollectMatchingNotes(session, call->Db(), view, nullptr, &table, 1);
  if (st != kRTOk) return st;
  // Only the collected note id list is read below, so the table can go at once.
  plat::IdTableFree(table);

  if (state->KeywordCache == nullptr && (state->KeywordCache = InitKeywordIndex(session)) == nullptr)
    return kRTNoMemory;
  KeywordIndex* index = state->KeywordCache;
  // The index object is reused between builds, so the handles of the previous one are released
  // before new blocks are stored in their place.
  index->ReleaseHandles();
  index->PoolData[1] = AllocatePoolMemory(session, POOL_HERE, kMaxKeywords, 1);
  if (index->PoolData[1] == nullptr) return kRTNoMemory;
  std::memset(index->PoolData[1], 0, kMaxKeywords);
  plat::Status pst = plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, kKeywordNoteIdBlockSize,
                                       &index->ExtraHandle);
  if (pst == plat::kOK) {
    index->NoteIds = static_cast<uint32_t*>(plat::MemLock(plat::MemFamily::Block, index->ExtraHandle));
    pst = plat::TextListCreate(plat::kMaxTextListSize, false, &index->TextLists[0]);
  }
  // Covers both the note id block and the first text list. The session pointer is cleared along
  // with the delete so that nothing later uses the freed index.
  if (pst != plat::kOK) {
    DeleteKeywordIndex(session, index);
    state->KeywordCache = nullptr;
    return Low(pst);
  }

  size_t list = 0;
  std::unordered_set<plat::NoteId> seen;
  bool full = false;
  for (uint16_t i = 0; i < CollectedNoteCount && !full; ++i) {
    const plat::NoteId id = CollectedNoteIds[i];
    // A note id collected more than once is read only the first time, so its keywords are not
    // added again.
    if (!seen.insert(id).second) continue;
    plat::NoteHandle note = 0;
    if (plat::NoteOpen(call->Db(), id, 0, &note) != plat::kOK) continue;
    const std::string value = DocumentValue(note, field, reference);
    plat::NoteClose(note);
    if (value.size() < minLength) continue;
    size_t from = 0;
    // Splits the value at each backquote. With Apple`Pear` (11 bytes) the pieces are bytes 0 to 4,
    // bytes 6 to 9, and an empty one at 11, which is skipped; from then becomes 12 and the loop
    // ends. The start moves on before the checks, so a skipped piece cannot stall the loop.
    while (from <= value.size() && !full) {
      size_t to = value.find('`', from);
      if (to == std::string::npos) to = value.size();
      std::string_view piece(value.data() + from, to - from);
      from = to + 1;
      if (piece.size() > kMaxKeyword) piece = piece.substr(0, kMaxKeyword);
      if (piece.size() < minLength || piece.empty()) continue;
      // When the search respects word boundaries, a keyword must begin and end with a letter: C++
      // is left out, Java is taken.
      if (chunk->SearchWordBoundaries != 0 && (std::isalpha(static_cast<unsigned char>(piece.front())) == 0 ||
                                               std::isalpha(static_cast<unsigned char>(piece.back())) == 0))
        continue;
      full = !AddKeyword(index, &list, piece, id);
    }
  }
  state->KeywordCount = index->KeywordCount;
  return kRTOk;
}

}  // namespace

// Runs one matching call in numbered steps: check the arguments, compile the formulas, reuse or
// build the index, walk the chunk, then keep or drop the index. The outcome of the walks and of
// the commit is left in Status; the return value is kRTOk once the walks have been reached, so
// callers must look at both.
RTStatus TavloRTChunk::LinkMatching(const char* server, const char* database, const char* view, const char* field,
                                    const char* properties, const char* options, uint16_t mode) {
  const LibraryGuard guard;
  if (Session == nullptr || Session->State == nullptr || Item == nullptr) return Status = kRTBadArgument;
  LSXLsiSession* session = Session;
  RTSessionState* state = session->State;
  const char* name = "LinkMatching";
  bool known = false;
  for (const ModeName& m : kModes)
    if (m.Mode == mode) name = m.Name, known = true;
  // An unknown mode is treated as plain link matching and not refused.
  if (!known) mode = kActionLinkMatching;

  // 1-2. The report buffer and the arguments.
  std::vector<char> report;
  if (mode == kLinkMatchKeyword) report.assign(kKeywordReportSize, '\0');
  // Common exit for failures. Zeroing the build time makes the next call build its index again. A
  // null format ends the call without a message from here.
  const auto refuse = [&](const char* format, RTStatus status) {
    if (format != nullptr) ShowFormatted(format, name);
    state->KeywordBuilt = 0;
    return Status = status;
  };
  if (Empty(database)) return refuse("ORVEL: %s method passed an invalid database filepath.", kMatchArgument);
  if (Empty(view)) return refuse("ORVEL: %s method passed an invalid view name.", kMatchArgument);
  if (Empty(field)) return refuse("ORVEL: %s missing reference fieldname.", kMatchArgument);

  // Declared before the computations and so destroyed after them: its destructor then clears the
  // session's copies of their handles.
  MatchingCall call(session);
  // 3-5. The formulas.
  Computation reference;
  Computation propertiesFormula;
  Computation optionsFormula;
  if (IsFormulaText(field) && reference.Start(field) != plat::kOK) {
    ShowFormatted(mode == kActionLinkMatching ? "ORVEL: %s URL fieldname formula failed to compile."
                                              : "ORVEL: %s result fieldname formula failed to compile.",
                  name);
    state->KeywordBuilt = 0;
    Status = kMatchArgument;
    return kMatchArgument;
  }
  // Properties are always compiled as a formula, unlike field and options, which may be plain
  // text.
  if (!Empty(properties)) {
    if (propertiesFormula.Start(properties) != plat::kOK) return refuse("ORVEL: %s properties formula failed to compile.", kMatchFormula);
    state->MatchPropertiesCompute = propertiesFormula.Handle();
  }
  if (IsFormulaText(options)) {
    if (optionsFormula.Start(options) != plat::kOK) {
      ShowHostMessage("ORVEL: LinkMatching properties formula failed to compile.");
      return refuse(nullptr, kMatchFormula);
    }
    state->MatchFormulaCompute = optionsFormula.Handle();
  } else if (!call.SetOptions(options)) {
    return Status = kRTNoMemory;
  }

  // 6. The shortest keyword taken.
  char value[kSessionTextSize];
  // Zero, negative or non-numeric values give 1, and values above 132 fall back to 3: MinLength=5
  // gives 5, MinLength=0 gives 1, MinLength=200 gives 3.
  uint16_t minLength = kDefaultMinLength;
  if (GetOptionValue(state->OptionsText, "MinLength=", value, sizeof value)) {
    const long n = std::strtol(value, nullptr, 10);
    minLength = n <= 0 ? 1 : n > 132 ? kDefaultMinLength : static_cast<uint16_t>(n);
  }

  // 7. The cache.
  const bool cached = CacheValid(this, server, database, view, field, properties);
  // The keys are cleared now and written again only after the walks, so a call that returns in
  // between leaves nothing that looks like a valid cache.
  if (!cached) {
    if (state->KeywordCache != nullptr) state->KeywordCache->ReleaseHandles();
    ClearCacheKeys(state);
  }

  // 8. The keyword database.
  RTStatus st = call.Open(server, database);
  if (st != kRTOk) return refuse(nullptr, st);

  // 9-10. The index and the view identity.
  uint8_t viewOID[28] = {};
  if (!cached) {
    st = BuildIndex(this, &call, view, field, reference.Handle(), minLength);
    // The replica id and view identity serve the links written when no properties formula is
    // given. With one, the identity stays all zero and neither is read.
    if (st == kRTOk && Empty(properties)) {
      st = call.ReadReplica();
      if (st == kRTOk) st = call.ReadViewIdentity(view, viewOID);
    }
    if (st != kRTOk) {
      DeleteKeywordIndex(session, state->KeywordCache);
      state->KeywordCache = nullptr;
      return refuse(nullptr, st);
    }
  } else {
    // The replica id is read again even on a cache hit, because the previous call restored the
    // session's old value when it ended. The view identity was saved with the index, which spares
    // finding and opening the view note.
    if ((st = call.ReadReplica()) != kRTOk) return refuse(nullptr, st);
    std::memcpy(viewOID, state->KeywordViewOID, sizeof viewOID);
  }
  call.UseViewIdentity(viewOID);

  // 11. The call's matching switches.
  KeywordIndex* index = state->KeywordCache;
  // A cached index still carries this block from the call before, so it is replaced and zeroed for
  // the new walks. It holds 4 bytes per keyword, 2000 for 500 keywords, and at least 4 so that an
  // empty index does not ask for a zero-sized block.
  if (index->PoolData[0] != nullptr) FreePoolMemory(session, index->PoolData[0]);
  index->PoolData[0] = AllocatePoolMemory(session, POOL_HERE, std::max<uint32_t>(index->KeywordCount, 1) * 4u, 1);
  if (index->PoolData[0] == nullptr) return refuse(nullptr, kRTNoMemory);
  std::memset(index->PoolData[0], 0, std::max<uint32_t>(index->KeywordCount, 1) * 4u);
  index->MatchMode = 1;
  index->ReplaceExtra = 0;
  // Only the start of the value is compared, so StartsWith also selects 2; other values keep 1.
  // ReplaceExtra is considered only when MatchText is present, and it is read after the
  // comparisons because it overwrites the same buffer.
  if (GetOptionValue(state->OptionsText, "MatchText=", value, sizeof value)) {
    if (plat::StartsWithNoCase(value, "Starts")) index->MatchMode = 2;
    else if (plat::StartsWithNoCase(value, "Ends")) index->MatchMode = 3;
    else if (plat::StartsWithNoCase(value, "Substr")) index->MatchMode = 4;
    index->ReplaceExtra = GetOptionValue(state->OptionsText, "ReplaceExtra=", value, sizeof value) &&
                          plat::EqualNoCase(value, "Yes");
  }
  // Single matching is on by default for keyword reports and off for the other modes. The option
  // overrides this either way, and any value but Yes turns it off.
  index->SingleMatch = mode == kLinkMatchKeyword ? 1 : 0;
  if (GetOptionValue(state->OptionsText, "SingleMatch=", value, sizeof value))
    index->SingleMatch = plat::EqualNoCase(value, "Yes") ? 1 : 0;

  // 12-13. The passes.
  Status = kRTOk;
  {
    KeptSwitches switches(this);
    for (int pass = 0; pass < kMaxPasses; ++pass) {
      // Cleared before each walk, so that a nonzero value afterwards can only come from that walk
      // and asks for another one.
      State->MatchAgain = 0;
      AlterRichText(kActionLinkMatching, mode, 0, 0, 0, properties, report.empty() ? nullptr : report.data(), nullptr,
                    nullptr);
      // A pass after one that linked reads the chunk's definition afresh: a run named by its text is
      // no longer that text once a word of it is linked, and then nothing is left to match.
      if (pass > 0 && Status == kRTNotFound) Status = kRTOk;
      if (State->MatchAgain == 0 || Status != kRTOk) break;
    }
    // Must come before the test below, which needs the caller's merge switch; with the temporary 0
    // still in place the removal of empty text would never run. Records stay cached during that
    // removal.
    switches.RestoreMerge();
    const RTStatus passes = Status;
    if (mode != kLinkMatchKeyword && Item->AutoMergeText != 0 && passes == kRTOk)
      AlterRichText(kActionRemoveEmptyText, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Brings back the caller's record caching before it is tested: an item that was already
    // caching records is not committed here.
    switches.RestoreAll();
    if (mode != kLinkMatchKeyword && Item->CacheRecords == 0 && passes == kRTOk) Status = Item->Commit();
    if (passes != kRTOk) Status = passes;
  }

  // 14. The cache for the next call.
  if (!cached) {
    if (Item->CacheLinkMatching != 0) {
      // The index now passes to the session for later calls. Stamping it only here means its hour
      // is that of the end of the walks, not of the build.
      state->KeywordBuilt = static_cast<uint32_t>(std::time(nullptr));
      CopyKey(state->KeywordServer, sizeof state->KeywordServer, server);
      CopyKey(state->KeywordDatabase, sizeof state->KeywordDatabase, database);
      CopyKey(state->KeywordView, sizeof state->KeywordView, view);
      CopyKey(state->KeywordFormula, sizeof state->KeywordFormula, field);
      CopyKey(state->KeywordExtra, sizeof state->KeywordExtra, properties);
      std::memcpy(state->KeywordViewOID, viewOID, sizeof viewOID);
      // Keys too long for their slots are kept empty with no time: the next call builds again.
      if (!KeyFits(field, sizeof state->KeywordFormula) || !KeyFits(properties, sizeof state->KeywordExtra) ||
          !KeyFits(server, sizeof state->KeywordServer) || !KeyFits(database, sizeof state->KeywordDatabase) ||
          !KeyFits(view, sizeof state->KeywordView))
        ClearCacheKeys(state);
    } else {
      // With caching switched off, the index lives for this one call only.
      DeleteKeywordIndex(session, state->KeywordCache);
      state->KeywordCache = nullptr;
    }
  }

  // 15. The keywords reported.
  if (mode == kLinkMatchKeyword) {
    // Text beyond kTextBufferSize - 1 bytes is cut to leave room for the terminator, and the
    // stored length does not count it.
    const size_t n = std::min(std::strlen(report.data()), kTextBufferSize - 1);
    std::memcpy(session->TextBuffer, report.data(), n);
    session->TextBuffer[n] = '\0';
    session->TextLength = static_cast<uint16_t>(n);
  }
  return kRTOk;
}

// The guard is taken here and again in LinkMatching, so it has to allow nesting. The same holds
// for the five variants below.
RTStatus TavloRTChunk::AppendMatching(const char* server, const char* database, const char* view, const char* field,
                                      const char* properties, const char* options) {
  const LibraryGuard guard;
  return LinkMatching(server, database, view, field, properties, options, kLinkMatchAppend);
}
RTStatus TavloRTChunk::HighlightMatching(const char* server, const char* database, const char* view, const char* field,
                                         const char* properties, const char* options) {
  const LibraryGuard guard;
  return LinkMatching(server, database, view, field, properties, options, kLinkMatchHighlight);
}
RTStatus TavloRTChunk::InsertMatching(const char* server, const char* database, const char* view, const char* field,
                                      const char* properties, const char* options) {
  const LibraryGuard guard;
  return LinkMatching(server, database, view, field, properties, options, kLinkMatchInsert);
}
RTStatus TavloRTChunk::KeywordMatching(const char* server, const char* database, const char* view, const char* field,
                                       const char* properties, const char* options) {
  const LibraryGuard guard;
  return LinkMatching(server, database, view, field, properties, options, kLinkMatchKeyword);
}
RTStatus TavloRTChunk::PopupMatching(const char* server, const char* database, const char* view, const char* field,
                                     const char* properties, const char* options) {
  const LibraryGuard guard;
  return LinkMatching(server, database, view, field, properties, options, kLinkMatchPopup);
}
RTStatus TavloRTChunk::ReplaceMatching(const char* server, const char* database, const char* view, const char* field,
                                       const char* properties, const char* options) {
  const LibraryGuard guard;
  return LinkMatching(server, database, view, field, properties, options, kLinkMatchReplace);
}

RTStatus TavloRTChunk::RegexLink(const char*, const char*, const char*, uint16_t) { const LibraryGuard guard; return kRTOk; }
RTStatus TavloRTChunk::RegexHighlight(const char* a, const char* b, const char* c) {
  const LibraryGuard guard;
  RegexLink(a, b, c, kActionRegexHighlight);
  return kRTOk;
}
RTStatus TavloRTChunk::RegexKeywords(const char* a, const char* b, const char* c) {
  const LibraryGuard guard;
  RegexLink(a, b, c, kActionRegexKeywords);
  return kRTOk;
}
RTStatus TavloRTChunk::RegexPopup(const char* a, const char* b, const char* c) {
  const LibraryGuard guard;
  RegexLink(a, b, c, kActionRegexPopup);
  return kRTOk;
}
RTStatus TavloRTChunk::RegexReplace(const char* a, const char* b, const char* c) {
  const LibraryGuard guard;
  RegexLink(a, b, c, kActionRegexReplace);
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// Wiki matching

namespace {

// Delimiters are two characters plus a terminator, which stays in place when WikiMatching copies
// two bytes over the defaults. Server and Database only point at the caller's strings, so the
// setup must not outlive the call.
struct WikiSetup {
  char Open[3] = "((";
  char Close[3] = "))";
  std::string Tag;     // without its ':'; empty: no tag
  std::string Form;
  const char* Server = "";
  const char* Database = "";
};

}  // namespace

// Works in a fixed order: turn earlier wiki hotspots back into names, give the names plain
// formatting, then resolve them in a single walk. Undoing first lets a repeated call start from
// names again. Failures before the walks are returned; after them the return value is kRTOk and
// Status holds what the engine left.
RTStatus TavloRTChunk::WikiMatching(const char* server, const char* database, const char* view, const char* field,
                                    const char* properties, const char* options) {
  const LibraryGuard guard;
  if (Session == nullptr || Session->State == nullptr || Item == nullptr) return Status = kRTBadArgument;
  LSXLsiSession* session = Session;
  RTSessionState* state = session->State;
  const auto refuse = [&](const char* message) {
    ShowHostMessage(message);
    state->KeywordBuilt = 0;
    return Status = kMatchArgument;
  };
  if (Empty(database)) return refuse("ORVEL: WikiMatching method passed an invalid database filepath.");
  if (Empty(view)) return refuse("ORVEL: WikiMatching method passed an invalid view name.");
  if (Empty(field)) return refuse("ORVEL: WikiMatching missing reference fieldname.");

  MatchingCall call(session);
  if (!call.SetOptions(options)) return Status = kRTNoMemory;
  WikiSetup setup;
  setup.Server = server != nullptr ? server : "";
  setup.Database = database;
  char value[kSessionTextSize];
  const char* opts = state->OptionsText;
  // The value must be exactly four characters, the opening pair followed by the closing pair: [[]]
  // gives [[ and ]]. Any other length keeps the double parentheses.
  if (GetOptionValue(opts, "WikiDelimiters=", value, sizeof value) && std::strlen(value) == 4) {
    std::memcpy(setup.Open, value, 2);
    std::memcpy(setup.Close, value + 2, 2);
  }
  // A tag over 31 characters is ignored. One trailing colon is dropped, so Topic: and Topic mean
  // the same, and a lone colon leaves no tag.
  if (GetOptionValue(opts, "Tag=", value, sizeof value) && value[0] != '\0' && std::strlen(value) <= 31) {
    setup.Tag = value;
    if (setup.Tag.back() == ':') setup.Tag.pop_back();
  }
  // The form for new documents is taken from the Form option, else the tag, else the Form item of
  // the note that holds this rich text, else the name Document.
  if (GetOptionValue(opts, "Form=", value, sizeof value) && value[0] != '\0') {
    setup.Form = value;
  } else if (!setup.Tag.empty()) {
    setup.Form = setup.Tag;
  } else {
    char form[kWikiArea] = {};
    size_t len = 0;
    if (plat::ItemGetText(Item->NoteHandle, "Form", form, sizeof form, &len) == plat::kOK && len > 0)
      setup.Form.assign(form, len);
    else
      setup.Form = "Document";
  }

  // A server text starting with @ is a formula for the compose buttons and not a server name, so
  // the database is opened with an empty server name.
  RTStatus st = call.Open(setup.Server[0] == '@' ? "" : setup.Server, database);
  if (st != kRTOk) {
    state->KeywordBuilt = 0;
    return Status = st;
  }
  uint8_t viewOID[28] = {};
  // Without a properties formula the links need both the replica id and the view identity, so
  // failing to read either ends the call.
  if (Empty(properties)) {
    st = call.ReadReplica();
    if (st == kRTOk) st = call.ReadViewIdentity(view, viewOID);
    if (st != kRTOk) {
      DeleteKeywordIndex(session, state->KeywordCache);
      state->KeywordCache = nullptr;
      ClearCacheKeys(state);
      return Status = st;
    }
  } else if (call.ReadReplica() != kRTOk) {
    // With a properties formula a missing replica id is tolerated, but the slot is cleared so that
    // the walks do not pick up an id left from before.
    std::memset(state->CachedDatabaseReplica, 0, sizeof state->CachedDatabaseReplica);
  }
  call.UseViewIdentity(viewOID);

  Status = kRTOk;
  {
    KeptSwitches switches(this);
    // The names the formatting cuts out of a run are still the chunk's when they are linked.
    const SelectionAcrossWalks oneSelection(this);
    // Steps 1 and 2: earlier wiki buttons and links back to names, in one walk.
    AlterRichText(kActionWikiMatching, kActionWikiMatching, 1, 0, 0, view, setup.Tag.empty() ? nullptr : setup.Tag.c_str(),
                  nullptr, nullptr);

    // Step 3: the names in plain formatting; a name inside a sender's link, popup or button is no
    // name and keeps the look of the hotspot it stands in.
    char* keptFont = Item->HighlightFont;
    char plain[] = "-Underline Black";
    Item->HighlightFont = plain;
    // Makes the star in the pattern match the text between the delimiters. RestoreMerge puts the
    // caller's setting back.
    TextWildcards = 1;
    char pattern[8];
    // With the default delimiters this gives ((*)), 5 characters and a terminator, which fits the
    // 8 bytes; the walk is passed the length 5.
    std::snprintf(pattern, sizeof pattern, "%s*%s", setup.Open, setup.Close);
    AlterRichText(kActionHighlightText, 0, static_cast<uint16_t>(std::strlen(pattern)), kHighlightOutsideHotspots, 0,
                  nullptr, pattern, nullptr, nullptr);
    Item->HighlightFont = keptFont;

    // Step 4: one walk resolves the names; a name no document answers to becomes a compose button.
    if (!GetOptionValue(opts, "ResolveTags=", value, sizeof value) || plat::EqualNoCase(value, "yes")) {
      // Builds formula source, not a path: server Alpha and database wiki.nsf become
      // "Alpha":"wiki.nsf", a list of two texts. Both parts are escaped so that a quote or
      // backslash in them cannot end the literal early. A server formula is used as it stands and
      // supplies the whole value.
      const std::string composeDatabase =
          setup.Server[0] == '@' ? std::string(setup.Server)
                                 : "\"" + EscapedForFormula(setup.Server) + "\":\"" + EscapedForFormula(setup.Database) + "\"";
      const std::string composeForm = EscapedForFormula(setup.Form);
      // The session borrows these pointers from the two local strings, so they are set just before
      // the walk and cleared right after it, while the strings still exist.
      state->WikiComposeDatabase = composeDatabase.c_str();
      state->WikiComposeForm = composeForm.c_str();
      State->MatchAgain = 0;
      AlterRichText(kActionWikiMatching, kActionWikiMatching, 0, 0, 0, view,
                    setup.Tag.empty() ? nullptr : setup.Tag.c_str(), nullptr, nullptr);
      state->WikiComposeDatabase = nullptr;
      state->WikiComposeForm = nullptr;
    }
    switches.RestoreMerge();

    // Commits whatever the caller's record caching setting is, unlike LinkMatching. Records are
    // still cached at this point; that switch returns to the caller's value when the block ends.
    Item->Commit();
  }
  return kRTOk;
}

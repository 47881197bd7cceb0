#include "engine/alterrichtext.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "builders/richtextcopy.h"
#include "engine/actionfamilies.h"
#include "store/altercontext.h"
#include "engine/alterwalk.h"
#include "engine/chunkindex.h"
#include "engine/insertion.h"
#include "engine/pabhelpers.h"
#include "engine/paragraphs.h"
#include "engine/removal.h"
#include "engine/tables.h"
#include "store/signatures.h"
#include "htmlgen/dispatch.h"
#include "htmlgen/xmlgen.h"
#include "images/images.h"
#include "store/chunkdef.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/appender.h"
#include "store/color.h"
#include "store/fontspec.h"
#include "store/hostapi.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/recordlist.h"

namespace {

// Records a rebuilding walk refuses: too long for any instance, or of no known kind.
constexpr uint32_t kMaxWalkRecord = 65536;
constexpr uint16_t kLowestWalkSignature = 0x59;
// Status of a rebuilding walk over records it must not write back.
constexpr RTStatus kRTBadRecords = kRTErrorNumberSet;
constexpr uint32_t kEventBlockSize = 65406;
constexpr uint16_t kMaxNodeTableEntries = 255;
constexpr uint16_t kInsertionPABBase = 50;

// Codes with their own preparation.
constexpr uint16_t kActionWrapInSection = 2404;
constexpr uint16_t kActionAppendHotspotCode = 2423;
constexpr uint16_t kActionCollectRowKeys = 2;
constexpr uint16_t kActionCellBorderTest = 2405;
constexpr uint16_t kActionEventBlocks = 2416;
constexpr uint16_t kActionInsertField = 2411;
constexpr uint16_t kActionHighlightWords = 2395;
constexpr uint16_t kActionReplacementFont = 2399;
constexpr uint16_t kActionMatchKeywords = 2398;
constexpr uint16_t kActionSetHideFormula = 25;

RTStatus KeepFirstFailure(RTStatus current, RTStatus next) { return current != kRTOk ? current : next; }

void FreeRowKeys(LSXLsiSession* session, RowKey_Info*& keys, uint16_t& count) {
  if (keys != nullptr) {
    for (uint16_t i = 0; i < count; ++i)
      if (keys[i].KeyLength > 0) FreePoolMemory(session, keys[i].KeyText);
    FreePoolMemory(session, keys);
  }
  keys = nullptr;
  count = 0;
}

void EmptySavedPABs(LSXLsiSession* session) {
  RTSessionState* state = session->State;
  const uint32_t count = state->SavedPABCount < kMaxSavedPABDefinitions ? state->SavedPABCount
                                                                        : static_cast<uint32_t>(kMaxSavedPABDefinitions);
  for (uint32_t i = 0; i < count; ++i) {
    FreePoolMemory(session, state->SavedPABDefinitions[i]);
    state->SavedPABDefinitions[i] = nullptr;
  }
  state->SavedPABCount = 0;
}

// The chunk's event blocks, all five, freed: nothing takes them over from the chunk, and a block left
// behind would be lost to the process.
void ReleaseEventBlocks(RTChunkState* state) {
  for (size_t i = 0; i < kChunkEventBlocks; ++i) {
    if (state->EventBlockHandles[i] != plat::kNullHandle) {
      if (state->EventBlocks[i] != nullptr) plat::MemUnlock(plat::MemFamily::Block, state->EventBlockHandles[i]);
      plat::MemFree(plat::MemFamily::Block, state->EventBlockHandles[i]);
    }
    state->EventBlockHandles[i] = plat::kNullHandle;
    state->EventBlocks[i] = nullptr;
  }
}

RTStatus AllocateEventBlocks(RTChunkState* state) {
  RTStatus status = kRTOk;
  for (size_t i = 0; i < kChunkEventBlocks; ++i) {
    plat::MemHandle handle = plat::kNullHandle;
    status = plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, kEventBlockSize, &handle);
    state->EventBlockHandles[i] = status == plat::kOK ? handle : plat::kNullHandle;
    state->EventBlocks[i] = nullptr;
    if (status != plat::kOK) continue;
    auto* data = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, handle));
    if (data != nullptr) std::memset(data, 0, kEventBlockSize);
    state->EventBlocks[i] = data;
  }
  return status;
}

// Links the chunk's clauses and the call's extra clauses into the walk chain with their walk state
// reset. Returns the first clause of the chain.
chunkdef_info* PrepareClauseChain(chunkdef_info* clauses, chunkdef_info* extra) {
  chunkdef_info* first = clauses != nullptr ? clauses : extra;
  chunkdef_info* previous = nullptr;
  bool extraReached = false;
  for (chunkdef_info* list : {clauses, extra}) {
    // Extra clauses already hanging behind the chunk's own are not chained twice.
    if (list == extra && extraReached) break;
    for (chunkdef_info* clause = list; clause != nullptr; clause = clause->Next) {
      if (clause == extra) extraReached = true;
      clause->matchCount = 0;
      std::memset(clause->runFont, 0, sizeof clause->runFont);
      clause->chainPrev = previous;
      clause->chainNext = nullptr;
      if (previous != nullptr) previous->chainNext = clause;
      previous = clause;
    }
  }
  return first;
}

chunkdef_info* LastOfChain(chunkdef_info* first) {
  chunkdef_info* last = first;
  while (last != nullptr && last->chainNext != nullptr) last = last->chainNext;
  return last;
}

void PresetParagraphState(AlterContext_Info* context) {
  uint8_t* pab = context->currentPAB;
  plat::PutU16(pab, kSigPABDefinition);
  plat::PutU16(pab + 2, 82);
  plat::PutU16(pab + 4, 1);
  plat::PutU16(pab + 14, 1440);  // left margin
  plat::PutU16(pab + 18, 1440);  // first-line left margin
  plat::PutU16(pab + 22, 720);   // first tab position
  plat::PutU16(pab + 62, 0x0100);
  plat::PutU16(pab + 68, 0x0494);
  const uint16_t words[6] = {1440, 0, 1440, 0, 0, 100};
  for (size_t i = 0; i < 6; ++i) plat::PutU16(pab + 70 + 2 * i, words[i]);
  context->haveCurrentPAB = 1;
  context->currentPABRef[0] = static_cast<uint8_t>(kSigPABReference);
  context->currentPABRef[1] = 4;
  plat::PutU16(context->currentPABRef + 2, 1);
  context->paragraphRecord[0] = static_cast<uint8_t>(kSigParagraph);
  context->paragraphRecord[1] = 2;
}

void PresetTextTemplate(TavloRTItem* item) {
  uint8_t* t = item->State->TextTemplate;
  plat::PutU16(t, kSigTextRun);
  plat::PutU16(t + 2, 8);
  t[4] = 1;
  t[5] = 0;
  t[6] = 0;
  t[7] = 10;
}

void SetWikiDelimiters(AlterContext_Info* context) {
  char value[kSessionTextSize];
  const char* options = context->session->State->OptionsText;
  if (GetOptionValue(options, "WikiDelimiters=", value, sizeof value) && std::strlen(value) == 4) {
    std::memcpy(context->wikiOpen, value, 2);
    std::memcpy(context->wikiClose, value + 2, 2);
  } else {
    std::memcpy(context->wikiOpen, "((", 2);
    std::memcpy(context->wikiClose, "))", 2);
  }
  context->wikiOpen[2] = context->wikiClose[2] = '\0';
}

void ParseFont(AlterContext_Info* context, const char* text) {
  ParseFontSpec(text != nullptr ? text : "", nullptr, context->writer.Item, context->fontSpec, context->fontMask);
}

RTStatus ParseParagraphs(AlterContext_Info* context, const char* text1, const char* text2) {
  ParagraphChanges_Info& changes = context->pabChanges;
  for (_CDPABDEFEXT& record : changes.Records) {
    record.Flags = 0;
    record.Flags2 = 0;
  }
  return context->writer.Item->ParseParagraphString(text1, text2, &changes);
}

// The preparation a code needs before its walk. A non-zero status ends the call.
RTStatus PrepareForCode(AlterContext_Info* context, chunkdef_info* extraClauses) {
  TavloRTItem* item = context->writer.Item;
  TavloRTChunk* chunk = context->chunk;
  RTSessionState* state = context->session->State;
  const uint16_t code = context->actionCode;
  switch (code) {
    case kActionSetProperty:
    case kActionAppendNewLines:
    case kActionAppendTabs:
    case kActionAppendText:
    case kActionReplaceText:
    case kActionHighlightWords:
    case kActionReplacementFont:
      if ((code == kActionSetProperty || code == kActionAppendText) && context->text2 != nullptr)
        ParseFont(context, context->text2);
      else if (item->PermanentPen != 0)
        ParseFont(context, item->PermanentPenFontOrDefault());
      else
        ParseFont(context, "");
      break;
    case kActionLinkMatching:
    case kActionWikiMatching:
    case kActionRegexLink:
      context->keywordIndex = state->KeywordCache;
      if (context->modifies) {
        if (state->MatchPropertiesCompute != 0)
          ParseFont(context, item->URLFontOrDefault());
        else if (context->number1 == kActionLinkMatching || context->number1 == kActionWikiMatching ||
                 context->number1 == kActionRegexLink)
          ParseFont(context, item->HyperlinkFontOrDefault());
        else
          ParseFont(context, FontTextOr(item->HighlightFont, "BLUE"));
      }
      break;
    case kActionHighlight:
    case kActionHighlightText:
      ParseFont(context, item->HighlightFontOrDefault());
      break;
    case kActionAppendHotspotCode:
      ParseFont(context, item->ActionHotspotFontOrDefault());
      break;
    case kActionChangeFont:
      ParseFontSpec(context->text1, context->text2, item, context->fontSpec, context->fontMask);
      break;
    case kActionChangeParagraph:
      return ParseParagraphs(context, context->text1, context->text2);
    case kActionAppendParagraph:
      ParseParagraphs(context, context->text1, context->text2);
      ParseFont(context, context->text2);
      break;
    case kActionAppendLayer: {
      const char* text = context->text2;
      const char* after = nullptr;
      int separators = 0;
      for (const char* p = text; p != nullptr && *p != '\0'; ++p)
        if (*p == ';' && ++separators == 4) {
          after = p + 1;
          break;
        }
      if (after != nullptr) {
        ParseParagraphs(context, after, nullptr);
        ParseFont(context, text);
      }
      break;
    }
    case kActionFontInUse:
      return ParseFontSpec(context->text1, context->text1, item, context->fontSpec, context->fontMask);
    case kActionAppendRow:
      context->writer.appendRowMode = 1;
      break;
    case kActionWrapInSection:
      ParseFont(context, context->text2);
      break;
    case kActionRemove:
      // The range of the preceding query; the objects it names are deleted by the removal itself.
      if (state->QueryResult > 0) {
        context->resultFirst = state->QueryResult;
        context->resultLast = state->QueryResult2;
      }
      break;
    case kActionRender:
      if (chunk->State->GenContext != nullptr) {
        const chunkdef_info* last = LastOfChain(context->firstClause);
        if (last != nullptr && (last->Relation == kRelationContains || last->Relation == kRelationStartsWith))
          chunk->State->GenContext->WalkWord = last->TargetType;
        if (extraClauses != nullptr) context->renderWithExtraDefinition = 1;
      }
      break;
    case kActionEventBlocks:
      ReleaseEventBlocks(chunk->State);
      return AllocateEventBlocks(chunk->State);
    case kActionInsertField:
      break;
    default:
      // Blocks of an earlier 2416 that no insertion used: freed rather than forgotten.
      ReleaseEventBlocks(chunk->State);
      break;
  }
  return kRTOk;
}

// The generation context's tables of the item's paragraph definitions and style names. The context
// keeps no count of its style names: their table is filled from slot 1 on and ends at the first
// empty slot.
void FillRenderNodeTables(AlterContext_Info* context) {
  XMLGen_Info* gen = context->chunk->State->GenContext;
  CDRecordList_Info* list = WorkingRecordList(context);
  if (gen == nullptr) return;
  if (gen->PABDefinitionCount < kPABDefinitionSlots) gen->PABDefinitionNodes[gen->PABDefinitionCount++] = nullptr;
  uint16_t styleNames = 0;
  gen->StyleNameNodes[styleNames++] = nullptr;
  for (CDRecordNode* node = list != nullptr ? list->FirstNode : nullptr; node != nullptr; node = node->Next) {
    if (node->Signature == kSigPABDefinition && gen->PABDefinitionCount <= kMaxNodeTableEntries)
      gen->PABDefinitionNodes[gen->PABDefinitionCount++] = node;
    else if (node->Signature == kSigStyleName && styleNames <= kMaxNodeTableEntries)
      gen->StyleNameNodes[styleNames++] = node;
  }
  if (gen->PABDefinitionCount > kMaxNodeTableEntries) gen->PABDefinitionCount = kMaxNodeTableEntries;
}

// A text answer is made of its targets' records alone: its walk reads the body only as far as the
// selection and the walk need it, and stops behind the last target.
bool ReadsInSteps(const AlterContext_Info* context) {
  return context->actionCode == kActionGetProperty && context->number1 == kPropertyIdText && !context->modifies;
}

// Loads the item's working list when it has none and its stored value is there (for a text answer in
// steps, `inSteps` then set). A list left pending by such a call is read whole first. 0, or the
// status of a load that failed (nothing is kept of it).
RTStatus ReadyWorkingList(AlterContext_Info* context, bool* inSteps = nullptr) {
  TavloRTItem* item = context->writer.Item;
  RTItemState* state = item->State;
  if (inSteps != nullptr) *inSteps = false;
  if (state->CachedRecords == nullptr && state->ReplacedByMime != 2) {
    RTStatus status = kRTOk;
    const bool steps = inSteps != nullptr && ReadsInSteps(context);
    CDRecordList_Info* list = steps ? LoadCDRecordListInSteps(item, RecordLoadStep(), &status)
                                    : LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr, &status);
    if (list == nullptr) return status != kRTOk ? status : kRTBadArgument;
    if (status != kRTOk) {
      FreeListAndHead(context->session, list);
      return status;
    }
    state->CachedRecords = list;
    if (inSteps != nullptr) *inSteps = RecordsPending(list);
  } else if (RecordsPending(state->CachedRecords)) {
    const RTStatus status = LoadMoreRecords(state->CachedRecords, UINT32_MAX);
    if (status != kRTOk) {
      FreeListAndHead(context->session, state->CachedRecords);
      return status;
    }
  }
  context->currentNode = state->CachedRecords != nullptr ? state->CachedRecords->FirstNode : nullptr;
  context->prevSignature = 0;
  return kRTOk;
}

// Finishes the HTML of a render that came with an extra definition.
RTStatus FinishRender(AlterContext_Info* context, RTStatus status) {
  XMLGen_Info* gen = context->chunk->State->GenContext;
  if ((gen->StyleFlags & StyleFlags::ConsolidatePABIDS) != 0)
    status = KeepFirstFailure(status, FindDuplicatePABDefinitions(context, gen));
  // The output stage translates through the platform by CharsetNum; a set it does not know cannot
  // be finished.
  const bool charsetKnown =
      gen->CharsetNum == plat::kCharsetLmbcs || plat::CharsetConverterName(gen->CharsetNum) != nullptr;
  TavloRTItem* item = context->writer.Item;
  if (item->Database != 0) plat::DbGetReplicaId(item->Database, &gen->ReplicaInfo);
  if (charsetKnown) status = KeepFirstFailure(status, PrXMLStr(gen, 0, 0, kXMLFinishOnly));
  return status;
}

// Drops the output a failed or refused rebuilding walk built.
void DiscardOutput(AlterContext_Info* context) {
  FreeOutputHandles(&context->writer, 0);
  FreeListAndHead(context->session, context->writer.Item->State->OutputList);
}

// The extra clauses are the chunk's for one call only: the chain lets go of them when the call ends.
struct ExtraClauseLink {
  chunkdef_info* OwnLast;
  chunkdef_info* Extra;
  ExtraClauseLink(chunkdef_info* ownLast, chunkdef_info* extra) : OwnLast(ownLast), Extra(extra) {}
  ExtraClauseLink(const ExtraClauseLink&) = delete;
  ExtraClauseLink& operator=(const ExtraClauseLink&) = delete;
  ~ExtraClauseLink() {
    if (OwnLast != nullptr && OwnLast->chainNext == Extra) OwnLast->chainNext = nullptr;
  }
};

// A header cell's data flags lie below the lowest signature a rebuilding walk writes, yet the HTML
// import writes them for every header cell: in the form it writes them they are written back as
// they are, else a change to any item with such a table would be refused.
bool IsCellDataFlags(const CDRecordNode& node) {
  return node.Signature == kSigCellDataFlags && node.Length == kCellDataFlagsSize;
}

// The reason a rebuilding walk refuses the item goes to the log: the status alone does not say which
// record stood in the way.
void LogRefusedRecord(const AlterContext_Info* context, const CDRecordNode& node) {
  ServerLog("Tavlo: a change of item %s was refused: record %u (signature 0x%04X, %u bytes) cannot be written back",
            kRTOk, context->itemName != nullptr ? context->itemName : "", context->recordCounter + 1,
            static_cast<unsigned>(node.Signature), static_cast<unsigned>(node.Length));
}

// A list a call read in steps and left short of the item's end goes with the call: every other reader
// of the item's list takes it for the whole body, and the next call reads it again from the note.
struct PendingListDrop {
  TavloRTItem* Item;
  LSXLsiSession* Session;
  bool Armed = false;
  ~PendingListDrop() {
    if (Armed && RecordsPending(Item->State->CachedRecords)) FreeListAndHead(Session, Item->State->CachedRecords);
  }
};

struct ContextDeleter {
  void operator()(AlterContext_Info* context) const {
    if (context != nullptr) {
      delete context->attachments;
      ReleaseRecordRewrites(context);
      ReleaseSelection(context->selection);
    }
    delete context;
  }
};

// A removal marks the records of its targets in the working list (kNodeInTarget) from its one
// selection, so that its plan can tell which rows of a table lie whole in them; the walk then acts on
// the same selection. Without clauses the whole item is the target. The walk stops at a record of
// length 0, and so do the marks.
void MarkRemovalTargets(const AlterContext_Info& context, CDRecordList_Info* list) {
  if (list == nullptr) return;
  const ChunkSelection_Info* selection = context.selection;
  const uint32_t last = selection != nullptr ? LastSelectedRecord(*selection) : UINT32_MAX;
  uint32_t n = 1;
  for (CDRecordNode* node = list->FirstNode; node != nullptr && node->Length > 0 && node->Data != nullptr && n <= last;
       node = node->Next, ++n)
    if (selection == nullptr || (SelectionMarks(*selection, n) & kSelectedRecord) != 0) node->Flags |= kNodeInTarget;
}

std::atomic<uint32_t> g_walksBegun{0};

// A large paragraph's mark in a target: the writer follows it whether the action wrote it or not (a
// removal that takes the begin mark and leaves the paragraph record that carries the paragraph over
// a cut of the values), so that the records that only carry the one paragraph on go where the marks
// go, and none begins a paragraph of its own.
void FollowLargeParagraphMark(const CDRecordNode& node, AlterContext_Info* context) {
  if (context->writer.Item->State->SkipFF68Records == 0 || node.Length < kLargeParagraphFlagsAt + 2) return;
  const uint16_t flags = plat::GetU16(node.Data + kLargeParagraphFlagsAt);
  if ((flags & 0x0002) != 0)
    context->writer.InLargeParagraph = 0;
  else if ((flags & 0x0001) != 0)
    context->writer.InLargeParagraph = 1;
}

// The selection the next walk of a call that keeps one acts on: the records this walk wrote for its
// targets, marked as the index marks them (a target begins behind a record of no target and ends
// before the next such record). Null when memory ran out; the marks go from the records either way.
ChunkSelection_Info* SelectionOfWrittenTargets(CDRecordList_Info* list) {
  ChunkSelection_Info* selection = new (std::nothrow) ChunkSelection_Info();
  try {
    uint32_t n = 0;
    bool before = false;
    for (CDRecordNode* node = list != nullptr ? list->FirstNode : nullptr; node != nullptr; node = node->Next) {
      ++n;
      const bool marked = (node->Flags & kNodeWrittenInTarget) != 0;
      node->Flags &= static_cast<uint16_t>(~kNodeWrittenInTarget);
      if (selection == nullptr) continue;
      if (selection->Marks.size() <= n) selection->Marks.resize(static_cast<size_t>(n) + 1 + n / 2, 0);
      if (marked) {
        selection->Marks[n] = static_cast<uint8_t>(kSelectedRecord | (before ? 0 : kSelectedStart));
        if (!before) ++selection->Selected;
        selection->LastMarked = n;
      }
      before = marked;
    }
    if (selection != nullptr) selection->Marks.resize(static_cast<size_t>(n) + 2, 0);
  } catch (const std::bad_alloc&) {
    delete selection;
    selection = nullptr;
  }
  return selection;
}

// What a walk of a call that keeps its selection leaves to the next: the selection of what it wrote
// for its targets once it replaced the records, else the one it acted on, over the records it left as
// they were (none when its records were not kept: the next walk reads the definition afresh).
struct SelectionPassedOn {
  bool Carries;
  RTChunkState* State;
  AlterContext_Info* Context;
  ChunkSelection_Info* Carried;  // taken from the walk before and not yet the context's
  ChunkSelection_Info* Written = nullptr;
  bool Replaced = false;
  SelectionPassedOn(bool carries, RTChunkState* state, AlterContext_Info* context, ChunkSelection_Info* carried)
      : Carries(carries), State(state), Context(context), Carried(carried) {}
  SelectionPassedOn(const SelectionPassedOn&) = delete;
  SelectionPassedOn& operator=(const SelectionPassedOn&) = delete;
  ~SelectionPassedOn() {
    ChunkSelection_Info* next = nullptr;
    if (Carries && Replaced) {
      if (Context->writer.Item->State->CachedRecords != nullptr) std::swap(next, Written);
    } else if (Carries && Context->writer.Item->State->CachedRecords != nullptr) {
      std::swap(next, Carried != nullptr ? Carried : Context->selection);
    }
    ReleaseSelection(Written);
    ReleaseSelection(Carried);
    if (Carries) State->CarriedSelection = next;
  }
};

}  // namespace

SelectionAcrossWalks::SelectionAcrossWalks(TavloRTChunk* chunk) : Chunk(chunk) {
  if (Chunk != nullptr && Chunk->State != nullptr) Chunk->State->CarriesSelection = 1;
}

SelectionAcrossWalks::~SelectionAcrossWalks() {
  if (Chunk == nullptr || Chunk->State == nullptr) return;
  Chunk->State->CarriesSelection = 0;
  ReleaseSelection(Chunk->State->CarriedSelection);
  Chunk->State->CarriedSelection = nullptr;
}

uint32_t AlterWalksBegun() { return g_walksBegun.load(std::memory_order_relaxed); }

RTStatus AlterRichTextInternal(TavloRTChunk* chunk, uint32_t noteHandle, const char* itemName, uint16_t actionCode,
                               uint16_t number1, uint16_t number2, uint16_t number3, uint16_t number4,
                               const char* text1, const char* text2, const char* /*unusedDefinition*/,
                               chunkdef_info* extraClauses, TavloRTChunk* secondChunk) {
  if (chunk == nullptr) return kRTBadArgument;
  chunk->ErrorNumber = 0;
  TavloRTItem* item = chunk->Item;
  LSXLsiSession* session = chunk->Session;
  if (item == nullptr || item->State == nullptr || session == nullptr || session->State == nullptr ||
      chunk->State == nullptr)
    return kRTBadArgument;
  RTSessionState* sessionState = session->State;
  g_walksBegun.fetch_add(1, std::memory_order_relaxed);
  // One walk is one rendering or conversion: its bitmaps share one budget of pixels, and of each kind
  // of warning it tells the first lines and a count (a walk inside another counts with the outer).
  const BitmapBudgetScope pixels;
  const ImportWarningScope warnings;

  // 1-4: the walk chain, the pending text colour, the context.
  chunkdef_info* ownClauses = chunk->State->Clauses;
  chunkdef_info* first = PrepareClauseChain(ownClauses, extraClauses);
  const ExtraClauseLink link{LastChunkClause(ownClauses), extraClauses};
  sessionState->TextColor = 0;
  sessionState->TextColorFlags = 0;

  std::unique_ptr<AlterContext_Info, ContextDeleter> owned(new (std::nothrow) AlterContext_Info{});
  if (owned == nullptr) return kRTNoMemory;
  AlterContext_Info* context = owned.get();
  context->session = session;
  context->writer.Session = session;
  context->writer.Item = item;
  context->noteHandle = noteHandle;
  context->itemName = itemName;
  context->chunk = chunk;
  context->otherChunk = secondChunk;
  context->ImportImageParts = chunk->State->MimeImages;
  context->ImportReceivedMail = chunk->State->ReceivedMail;
  context->actionCode = actionCode;
  context->number1 = number1;
  context->number2 = number2;
  context->number3 = number3;
  context->number4 = number4;
  context->text1 = text1;
  context->text2 = text2;
  context->textWildcards = chunk->TextWildcards;
  context->setImpliedProperties = chunk->SetImpliedProperties;
  context->firstClause = first;
  context->currentClause = first;
  context->writer.CurrentPABID = 1;
  PresetParagraphState(context);
  PresetTextTemplate(item);
  const uint32_t keepMargins = actionCode == kActionAppendRTChunk || actionCode == kActionAppendRTItem ? 0 : 1;
  context->writer.mergeRuns = keepMargins;
  context->writer.KeepCellMargins = keepMargins;

  // 5-6
  ClientPreferenceFlag = item->State->ClientPreference;
  SetWikiDelimiters(context);

  // 7: the insertion base, answered before any walk.
  if (actionCode == kActionPrepareInsertion) {
    const RTStatus status = ReadyWorkingList(context);
    if (status != kRTOk) return status;
    SelectCurrentPABDefinition(kSelectAnyPABID, kSelectForward, context);
    const uint16_t highest = plat::GetU16(context->selectedPAB + 4);
    sessionState->AppendPABID = highest != 0 ? highest : kInsertionPABBase;
    return kRTOk;
  }

  // 8: row keys to place.
  if (actionCode == kActionSortRows) {
    context->rowKeys = chunk->State->RowKeys;
    context->rowKeyCount = chunk->State->RowKeyCount;
    chunk->State->RowKeys = nullptr;
    chunk->State->RowKeyCount = 0;
    bool anyText = false;
    for (uint16_t i = 0; i < context->rowKeyCount; ++i)
      if (context->rowKeys[i].KeyLength > 0) anyText = true;
    RTStatus status = context->rowKeyCount < 2 || !anyText ? kRTBadTarget : SortRowKeys(context);
    if (status != kRTOk) {
      FreeRowKeys(session, context->rowKeys, context->rowKeyCount);
      return status;
    }
  }

  // 9-12
  EmptySavedPABs(session);
  context->modifies = ActionModifies(actionCode, number1);
  // A call that keeps its selection across its walks: this walk acts on the one the walk before left
  // (the first reads it from the index), and leaves its own for the next.
  RTChunkState* const chunkState = chunk->State;
  const bool carries = chunkState->CarriesSelection != 0 && extraClauses == nullptr && first != nullptr;
  ChunkSelection_Info* carried = carries ? chunkState->CarriedSelection : nullptr;
  chunkState->CarriedSelection = nullptr;
  if (carries && context->modifies) context->marksTargetOutput = 1;
  SelectionPassedOn passOn{carries, chunkState, context, carried};
  if ((actionCode == kActionHighlightText || actionCode == kActionReplaceText || actionCode == kActionMatchKeywords ||
       actionCode == kActionReplacementFont) &&
      context->textWildcards && (text2 == nullptr || std::strpbrk(text2, "*?") == nullptr))
    context->textWildcards = 0;

  RTStatus status = PrepareForCode(context, extraClauses);

  // 13-14: nothing is walked or written when the output cannot be opened or the item not read.
  if (status == kRTOk && context->modifies) {
    FreeListAndHead(session, item->State->OutputList);
    status = OpenOutputSegment(&context->writer);
  }
  context->recordCounter = 0;
  PendingListDrop pendingDrop{item, session};
  if (status == kRTOk) status = ReadyWorkingList(context, &pendingDrop.Armed);
  CDRecordList_Info* working = WorkingRecordList(context);
  // A list that lost records while loading is not written back: the item would lose them.
  if (status == kRTOk && context->modifies && working != nullptr && working->Truncated) status = kRTBadRecords;
  if (status == kRTOk && actionCode == kActionPresence && number1 == kPresenceMarkTargets) ClearRemovalMarks(working);
  if (status == kRTOk && actionCode == kActionRemove) {
    // The selection is read once: the plan reads its marks, the walk acts on it.
    ClearRemovalMarks(working);
    if (context->firstClause != nullptr) context->selection = SelectByIndex(context);
    if (context->selection != nullptr || context->firstClause == nullptr) MarkRemovalTargets(*context, working);
    status = PlanRemoval(context);
  }
  if (status == kRTOk && actionCode == kActionAppendRow) status = PlanAppendRow(context);
  if (status != kRTOk) {
    if (actionCode == kActionRemove) ClearRemovalMarks(working);
    if (context->modifies) DiscardOutput(context);
    FreeRowKeys(session, context->rowKeys, context->rowKeyCount);
    return status;
  }

  // 15
  if (actionCode == kActionSetHideFormula || actionCode == kActionChangeParagraph ||
      actionCode == kActionAppendParagraph) {
    SelectCurrentPABDefinition(kSelectAnyPABID, kSelectForward, context);
    context->nextPABID = plat::GetU16(context->selectedPAB + 4);
  } else if (actionCode == kActionRender) {
    FillRenderNodeTables(context);
  } else if (actionCode == kActionRemoveEmptyText) {
    CleanUpPassThrough(context);
  }

  // The chunk's targets, read from the index of the body's instances where it answers the definition.
  if (context->selection == nullptr && passOn.Carried != nullptr) {
    context->selection = passOn.Carried;
    passOn.Carried = nullptr;
  }
  if (status == kRTOk && context->selection == nullptr) context->selection = SelectByIndex(context);
  if (actionCode == kActionPresence && number1 == kPresenceCount) {
    // A count reads the index alone; a definition it does not answer is counted walk by walk.
    sessionState->IndexedCountAnswered = context->selection != nullptr ? 1 : 0;
    sessionState->IndexedCount = context->selection != nullptr ? SelectedInstanceCount(*context->selection) : 0;
    chunk->Status = kRTNothingToSave;
    return kRTOk;
  }

  // The walk. A walk reading in steps ends behind the selection's last record, once no target is open.
  const uint32_t lastSelected =
      pendingDrop.Armed && context->selection != nullptr ? LastSelectedRecord(*context->selection) : UINT32_MAX;
  bool stoppedAtEmptyRecord = false;
  while (status == kRTOk && context->currentNode != nullptr) {
    const CDRecordNode* node = context->currentNode;
    const uint16_t signature = node->Signature;
    if (node->Length == 0 || node->Data == nullptr) {
      stoppedAtEmptyRecord = true;
      break;
    }
    if (context->recordCounter == UINT32_MAX) {
      // No list that fits in memory gets here; a number that would wrap must not answer for an
      // earlier record.
      status = kRTBadRecords;
      break;
    }
    if (context->modifies) {
      if (node->Length > kMaxWalkRecord || (signature < kLowestWalkSignature && !IsCellDataFlags(*node))) {
        LogRefusedRecord(context, *node);
        status = kRTBadRecords;
        break;
      }
    } else if (IsTableBegin(signature)) {
      // Counted past the deepest level too, so that every end finds its own begin.
      ++context->writer.OutputTableDepth;
    }
    const bool wasInside = context->insideTarget != 0;
    status = ProcessAlterRecord(node->Data, signature, node->Length, context);
    const bool inTarget = wasInside || context->insideTarget != 0 || context->recordConsumed != 0;
    NoteOutputWritten(context, inTarget);
    if (inTarget && signature == kSigLargeParagraph) FollowLargeParagraphMark(*node, context);
    if (status != kRTOk) break;
    if (!context->modifies && IsTableEnd(signature) && context->writer.OutputTableDepth > 0)
      --context->writer.OutputTableDepth;
    context->prevSignature = signature;
    if (context->recordCounter > lastSelected && context->insideTarget == 0 &&
        context->paragraphChangePending != kParagraphReferenceOwed)
      break;
    // An action may have moved the walk on; it goes on behind the node it is at.
    CDRecordNode* const at = context->currentNode;
    context->currentNode = at == nullptr ? nullptr : RecordsPending(working) ? NextLoadingRecord(working, at) : at->Next;
  }
  // A step that could not read the records the walk needed fails the call as a load that failed.
  if (status == kRTOk && working != nullptr && working->StepFailure != kRTOk) status = working->StepFailure;
  // A record of length 0 ends the walk as the list's end would; a rebuilding walk would then drop
  // everything behind it, so it refuses instead.
  if (stoppedAtEmptyRecord && context->modifies && status == kRTOk) {
    LogRefusedRecord(context, *context->currentNode);
    status = kRTBadRecords;
  }

  // An answer that stops a rebuilding walk early must not cost the item the records the walk did
  // not reach: the tail pass writes them from the record it stopped at.
  if (status == kRTNotFound && context->modifies && context->pendingStart == 0 && context->recordCounter > 0)
    context->pendingStart = context->recordCounter;

  // The tail pass.
  if ((status == kRTOk || status == kRTNotFound) && context->modifies && context->pendingStart >= 1 &&
      context->pendingStart <= context->recordCounter) {
    const RTStatus tail = WritePendingRecords(context, 0, 1);
    if (tail != kRTOk) status = tail;
  }

  // Finish.
  if (status == kRTNotFound) status = kRTOk;
  if (status == kRTOk && context->insideTarget) {
    status = AlterCommandAtEnd(item->State->TextTemplate, kSigTextRun, kTextRunFixedSize, context);
    NoteOutputWritten(context, true);
  }
  if (actionCode == kActionRender && context->renderWithExtraDefinition && chunk->State->GenContext != nullptr)
    status = FinishRender(context, status);
  if (actionCode == kActionCellBorderTest && !context->answered) status = KeepFirstFailure(status, kRTErrorNumberSet);
  // A walk over many graphics that brought none back inline has nothing to write back.
  if (status == kRTOk && actionCode == kActionSetGraphicStorage && number3 == kStorageInlineEach && !context->answered)
    status = kRTNothingToSave;

  // A call that found no target changes nothing: the item is not rebuilt, which would join or drop
  // its empty text runs. The caller learns that it did nothing ("Paragraph 0", an index past the last
  // instance): a change that changed nothing does not answer success.
  CDRecordList_Info* walked = WorkingRecordList(context);
  if (status == kRTOk && context->modifies && context->targetsBegun == 0 && actionCode != kActionRemoveEmptyText &&
      walked != nullptr && walked->FirstNode != nullptr) {
    DiscardOutput(context);
    ClearRemovalMarks(walked);
    context->modifies = 0;
    status = kRTNotFound;
  }
  if (context->modifies) {
    const bool anythingWritten = context->writer.anythingWritten != 0 ||
                                 (item->State->OutputList != nullptr && item->State->OutputList->FirstNode != nullptr);
    if (status == kRTOk && !anythingWritten) status = AppendTextRecord("", 0, item->State->TextTemplate, &context->writer);
    if (status == kRTOk) {
      ReleaseEventBlocks(chunk->State);
      status = CloseOutputSegment(&context->writer);
    }
    // The objects the removed records name are read from the note before the commit replaces them.
    RemovedObjects removed;
    const bool deleteObjects = status == kRTOk && actionCode == kActionRemove && context->resultFirst > 0 &&
                               CollectRemovedObjects(chunk, context, &removed) == kRTOk;
    if (status == kRTOk) {
      FreeListAndHead(session, item->State->CachedRecords);
      item->State->CachedRecords = item->State->OutputList;
      item->State->OutputList = nullptr;
      if (context->marksTargetOutput != 0) passOn.Written = SelectionOfWrittenTargets(item->State->CachedRecords);
      if (item->CacheRecords == 0) {
        status = item->Commit();
        // The note keeps its item when the write fails; the next call reads it from there again.
        if (status != kRTOk) FreeListAndHead(session, item->State->CachedRecords);
      }
      passOn.Replaced = true;
      // The objects the removed records named go only once the removal holds: a failed walk must
      // not leave hotspots that name deleted files. Their deletion's status is not the call's.
      if (status == kRTOk && deleteObjects) DeleteCollectedObjects(item->NoteHandle, removed);
    } else {
      DiscardOutput(context);
    }
    // Removal marks of a walk that did not commit would drop those records in the next walk.
    if (status != kRTOk) ClearRemovalMarks(WorkingRecordList(context));
  }

  if (status == kRTOk && (actionCode == kActionCollectRowKeys || actionCode == kActionCollectSortKeys)) {
    FreeRowKeys(session, chunk->State->RowKeys, chunk->State->RowKeyCount);
    chunk->State->RowKeys = context->rowKeys;
    chunk->State->RowKeyCount = context->rowKeyCount;
    context->rowKeys = nullptr;
    context->rowKeyCount = 0;
  }
  if (!context->modifies && (status == kRTOk || chunk->Status == kRTOk)) chunk->Status = kRTNothingToSave;
  if (context->writer.ErrorNumber != 0) chunk->ErrorNumber = context->writer.ErrorNumber;
  EmptySavedPABs(session);
  FreeRowKeys(session, context->rowKeys, context->rowKeyCount);
  return status;
}

#include "htmlgen/pabindex.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "store/pabdef.h"
#include "store/pool.h"
#include "platform/bytes.h"
#include "store/recordlist.h"

namespace {

constexpr int32_t kNone = -1;
constexpr size_t kDefinitionIDOffset = 4;

// The walk the record index stands for, for a node it does not know.
bool WalkBackForDefinition(const CDRecordNode* node, uint16_t id, _CDPABDEFEXT* def) {
  for (const CDRecordNode* n = node != nullptr ? node->Prev : nullptr; n != nullptr; n = n->Prev) {
    if (n->Signature != kSigPABDefinition) continue;
    _CDPABDEFEXT candidate;
    if (ReadDefinitionRecord(n, &candidate) && candidate.PABID == id) {
      *def = candidate;
      return true;
    }
  }
  return false;
}

const CDRecordNode* FirstOfList(const CDRecordNode* node, uint64_t* walked) {
  for (; node->Prev != nullptr; node = node->Prev) ++*walked;
  return node;
}

// The name of a named anchor record, cut to the record.
std::string_view AnchorNameOf(const CDRecordNode* anchor) {
  if (anchor->Data == nullptr || anchor->Length < kAnchorNameAt) return {};
  const size_t length = std::min<size_t>(plat::GetU16(anchor->Data + kAnchorNameLengthAt), anchor->Length - kAnchorNameAt);
  return std::string_view(reinterpret_cast<const char*>(anchor->Data + kAnchorNameAt), length);
}

}  // namespace

struct PABLookups {
  struct Definition {
    const CDRecordNode* Node;
    _CDPABDEFEXT Def;
  };
  struct Reference {
    uint32_t DefinitionsBefore;  // readable definitions before the reference
    bool ListParagraph;          // its own definition is there and is a list
    uint16_t Indent;             // that definition's list indent
    int32_t Smaller;             // the nearest earlier reference of the same run of list paragraphs
                                 // with a smaller indent, or kNone
  };

  // Record index.
  bool Built = false;
  std::vector<Definition> Definitions;                          // in list order
  std::unordered_map<uint16_t, std::vector<uint32_t>> ById;     // positions in Definitions, ascending
  std::vector<Reference> References;                            // in list order
  std::vector<std::pair<const CDRecordNode*, uint32_t>> ByNode;  // position in References, by node

  // Slot index: the slots of PABDefinitionNodes by id, ascending, for the first SlotsSeen slots.
  uint16_t SlotsSeen = 0;
  std::unordered_map<uint16_t, std::vector<uint16_t>> SlotsById;

  // List-definition index.
  size_t ListSlotsSeen = 0;
  std::unordered_map<uint16_t, uint32_t> ListById;  // slot of ListPABDefinitions
  std::vector<_CDPABDEFEXT> ListDefinitions;        // parsed, by slot (unreadable ones unused)
  // The definitions registered once every slot was taken, numbered on from the last slot: a digest
  // of a few hundred lists keeps its bullets after its hundredth list.
  std::vector<CDRecordNode*> MoreLists;
  std::unordered_set<const CDRecordNode*> MoreListNodes;

  // Anchor index.
  bool AnchorsBuilt = false;
  std::unordered_set<std::string> AnchorNames;

  void Build(const CDRecordNode* anyNode);
  void BuildAnchors(const CDRecordNode* anyNode, uint64_t* walked);
  int32_t ReferenceAt(const CDRecordNode* node) const;
  const _CDPABDEFEXT* Before(uint32_t definitionsBefore, uint16_t id) const;
  void FollowRegistrations(const XMLGen_Info* ctx);
  void RegisterMore(const XMLGen_Info* ctx, CDRecordNode* node);
  void FollowSlots(const XMLGen_Info* ctx, uint16_t count);
};

void PABLookups::RegisterMore(const XMLGen_Info* ctx, CDRecordNode* node) {
  FollowRegistrations(ctx);
  if (!MoreListNodes.insert(node).second) return;
  MoreLists.push_back(node);
  _CDPABDEFEXT def;
  const bool readable = ReadDefinitionRecord(node, &def);
  ListDefinitions.push_back(def);
  if (readable) ListById.try_emplace(def.PABID, static_cast<uint32_t>(ListDefinitions.size() - 1));
}

void PABLookups::FollowSlots(const XMLGen_Info* ctx, uint16_t count) {
  // The table is filled once, from slot 1 on, before the paragraphs are written.
  if (count < SlotsSeen) {
    SlotsSeen = 0;
    SlotsById.clear();
  }
  for (uint16_t i = static_cast<uint16_t>(SlotsSeen + 1); i <= count; ++i) {
    const CDRecordNode* node = ctx->PABDefinitionNodes[i];
    if (node == nullptr || node->Data == nullptr || node->Length < kDefinitionIDOffset + 2) continue;
    SlotsById[plat::GetU16(node->Data + kDefinitionIDOffset)].push_back(i);
  }
  SlotsSeen = count;
}

void PABLookups::Build(const CDRecordNode* anyNode) {
  Built = true;
  const CDRecordNode* first = anyNode;
  while (first->Prev != nullptr) first = first->Prev;

  // Sized to the list first: a large body's index is made without growing (and copying) it.
  size_t definitions = 0;
  size_t references = 0;
  for (const CDRecordNode* n = first; n != nullptr; n = n->Next) {
    if (n->Signature == kSigPABDefinition) ++definitions;
    if (n->Signature == kSigPABReference) ++references;
  }
  Definitions.reserve(definitions);
  References.reserve(references);
  ByNode.reserve(references);

  // The definition each id names at this point of the pass, as the walk back would find it.
  std::unordered_map<uint16_t, uint32_t> current;
  std::vector<int32_t> rising;  // references of the current run of list paragraphs, indents rising
  for (const CDRecordNode* n = first; n != nullptr; n = n->Next) {
    if (n->Signature == kSigPABDefinition) {
      _CDPABDEFEXT def;
      if (!ReadDefinitionRecord(n, &def)) continue;
      const auto at = static_cast<uint32_t>(Definitions.size());
      Definitions.push_back({n, def});
      ById[def.PABID].push_back(at);
      current[def.PABID] = at;
    } else if (n->Signature == kSigPABReference) {
      Reference r{static_cast<uint32_t>(Definitions.size()), false, 0, kNone};
      uint16_t id = 0;
      if (PABReferenceID(n, &id)) {
        const auto found = current.find(id);
        if (found != current.end() && (Definitions[found->second].Def.Flags & kPABListBits) != 0) {
          r.ListParagraph = true;
          r.Indent = ListIndentOf(Definitions[found->second].Def);
        }
      }
      const auto at = static_cast<int32_t>(References.size());
      if (!r.ListParagraph) {
        rising.clear();
      } else {
        while (!rising.empty() && References[static_cast<size_t>(rising.back())].Indent >= r.Indent) rising.pop_back();
        r.Smaller = rising.empty() ? kNone : rising.back();
        rising.push_back(at);
      }
      References.push_back(r);
      ByNode.emplace_back(n, static_cast<uint32_t>(at));
    }
  }
  std::sort(ByNode.begin(), ByNode.end());
}

void PABLookups::BuildAnchors(const CDRecordNode* anyNode, uint64_t* walked) {
  AnchorsBuilt = true;
  for (const CDRecordNode* n = FirstOfList(anyNode, walked); n != nullptr; n = n->Next) {
    ++*walked;
    if (n->Signature == kSigAnchor) AnchorNames.emplace(AnchorNameOf(n));
  }
}

int32_t PABLookups::ReferenceAt(const CDRecordNode* node) const {
  const auto it = std::lower_bound(ByNode.begin(), ByNode.end(), std::make_pair(node, uint32_t{0}));
  return it != ByNode.end() && it->first == node ? static_cast<int32_t>(it->second) : kNone;
}

const _CDPABDEFEXT* PABLookups::Before(uint32_t definitionsBefore, uint16_t id) const {
  const auto found = ById.find(id);
  if (found == ById.end()) return nullptr;
  const std::vector<uint32_t>& positions = found->second;
  const auto after = std::lower_bound(positions.begin(), positions.end(), definitionsBefore);
  return after == positions.begin() ? nullptr : &Definitions[*(after - 1)].Def;
}

void PABLookups::FollowRegistrations(const XMLGen_Info* ctx) {
  // Registrations only fill the next empty slot, so the slots seen so far stay as they were.
  while (ListSlotsSeen < kListPABDefinitionSlots && ctx->ListPABDefinitions[ListSlotsSeen] != nullptr) {
    _CDPABDEFEXT def;
    const bool readable = ReadDefinitionRecord(ctx->ListPABDefinitions[ListSlotsSeen], &def);
    ListDefinitions.push_back(def);
    if (readable) ListById.try_emplace(def.PABID, static_cast<uint32_t>(ListSlotsSeen));
    ++ListSlotsSeen;
  }
}

namespace {

PABLookups* LookupsOf(const XMLGen_Info* ctx) {
  if (ctx->Lookups == nullptr) ctx->Lookups = new (std::nothrow) PABLookups();
  return ctx->Lookups;
}

// The index's position of the reference, building the record index on first use; kNone for a node
// it does not know (or when memory ran out).
int32_t IndexedReference(const XMLGen_Info* ctx, const CDRecordNode* node, PABLookups** lookups) {
  if (ctx == nullptr || node == nullptr || node->Signature != kSigPABReference) return kNone;
  PABLookups* l = LookupsOf(ctx);
  if (l == nullptr) return kNone;
  try {
    if (!l->Built) l->Build(node);
  } catch (const std::bad_alloc&) {
    ReleasePABLookups(const_cast<XMLGen_Info*>(ctx));
    return kNone;
  }
  *lookups = l;
  return l->ReferenceAt(node);
}

}  // namespace

bool ReadDefinitionRecord(const CDRecordNode* node, _CDPABDEFEXT* def) {
  if (node == nullptr || node->Signature != kSigPABDefinition || node->Data == nullptr) return false;
  return ReadPABDefinition(node->Data, node->Length, def) == kRTOk;
}

bool PABReferenceID(const CDRecordNode* node, uint16_t* id) {
  if (node == nullptr || node->Signature != kSigPABReference || node->Data == nullptr || node->Length < 4)
    return false;
  *id = plat::GetU16(node->Data + 2);
  return true;
}

uint16_t ListIndentOf(const _CDPABDEFEXT& def) {
  return (def.Flags2 & kPAB2LeftOffset) != 0 ? def.LeftMarginOffset : def.LeftMargin;
}

bool DefinitionBeforeNode(const XMLGen_Info* ctx, const CDRecordNode* node, uint16_t id, _CDPABDEFEXT* def) {
  PABLookups* l = nullptr;
  const int32_t at = IndexedReference(ctx, node, &l);
  if (at == kNone) return WalkBackForDefinition(node, id, def);
  const _CDPABDEFEXT* found = l->Before(l->References[static_cast<size_t>(at)].DefinitionsBefore, id);
  if (found == nullptr) return false;
  *def = *found;
  return true;
}

bool SmallerListIndentBefore(const XMLGen_Info* ctx, const CDRecordNode* reference, uint16_t indent,
                             uint32_t* difference) {
  PABLookups* l = nullptr;
  const int32_t at = IndexedReference(ctx, reference, &l);
  if (at == kNone) {
    for (const CDRecordNode* n = reference->Prev; n != nullptr; n = n->Prev) {
      if (n->Signature != kSigPABReference) continue;
      uint16_t otherID = 0;
      _CDPABDEFEXT other;
      if (!PABReferenceID(n, &otherID) || !WalkBackForDefinition(n, otherID, &other) ||
          (other.Flags & kPABListBits) == 0)
        return false;
      const uint16_t otherIndent = ListIndentOf(other);
      if (otherIndent < indent) {
        *difference = static_cast<uint32_t>(indent - otherIndent);
        return true;
      }
    }
    return false;
  }
  // The references in between have an indent no smaller than the one jumped from.
  int32_t j = at - 1;
  if (j < 0 || !l->References[static_cast<size_t>(j)].ListParagraph) return false;
  while (j != kNone) {
    const PABLookups::Reference& r = l->References[static_cast<size_t>(j)];
    if (r.Indent < indent) {
      *difference = static_cast<uint32_t>(indent - r.Indent);
      return true;
    }
    j = r.Smaller;
  }
  return false;
}

uint16_t DefinitionSlotBefore(const XMLGen_Info* ctx, const CDRecordNode* reference, uint16_t id) {
  const uint16_t count = ctx->PABDefinitionCount < kPABDefinitionSlots
                             ? ctx->PABDefinitionCount
                             : static_cast<uint16_t>(kPABDefinitionSlots - 1);
  PABLookups* l = LookupsOf(ctx);
  try {
    if (l != nullptr) l->FollowSlots(ctx, count);
  } catch (const std::bad_alloc&) {
    ReleasePABLookups(const_cast<XMLGen_Info*>(ctx));
    l = nullptr;
  }
  if (l == nullptr) {
    // Without memory for the index: the scan it stands for.
    for (uint16_t i = count; i >= 1; --i) {
      const CDRecordNode* node = ctx->PABDefinitionNodes[i];
      if (node == nullptr || node->Data == nullptr || node->Length < kDefinitionIDOffset + 2) continue;
      if (node->Sequence < reference->Sequence && plat::GetU16(node->Data + kDefinitionIDOffset) == id) return i;
    }
    return 0;
  }
  const auto found = l->SlotsById.find(id);
  if (found == l->SlotsById.end()) return 0;
  for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
    if (ctx->PABDefinitionNodes[*it]->Sequence < reference->Sequence) return *it;
  return 0;
}

CDRecordNode* RegisteredDefinition(const XMLGen_Info* ctx, uint16_t id, _CDPABDEFEXT* def) {
  if (ctx == nullptr) return nullptr;
  PABLookups* l = LookupsOf(ctx);
  try {
    if (l != nullptr) l->FollowRegistrations(ctx);
  } catch (const std::bad_alloc&) {
    ReleasePABLookups(const_cast<XMLGen_Info*>(ctx));
    l = nullptr;
  }
  if (l == nullptr) {
    // Without memory for the index: the scan it stands for.
    for (CDRecordNode* node : ctx->ListPABDefinitions) {
      if (node == nullptr) break;
      if (ReadDefinitionRecord(node, def) && def->PABID == id) return node;
    }
    return nullptr;
  }
  const auto found = l->ListById.find(id);
  if (found == l->ListById.end()) return nullptr;
  *def = l->ListDefinitions[found->second];
  return found->second < kListPABDefinitionSlots ? ctx->ListPABDefinitions[found->second]
                                                 : l->MoreLists[found->second - kListPABDefinitionSlots];
}

void RegisterListDefinitionPastSlots(XMLGen_Info* ctx, CDRecordNode* definition) {
  if (ctx == nullptr || definition == nullptr) return;
  PABLookups* l = LookupsOf(ctx);
  if (l == nullptr) return;
  try {
    l->RegisterMore(ctx, definition);
  } catch (const std::bad_alloc&) {
    // Without memory the definition goes unregistered, as past the slots it always did.
    ReleasePABLookups(ctx);
  }
}

bool AnchorNamedInList(XMLGen_Info* ctx, const CDRecordNode* node, std::string_view name) {
  if (ctx == nullptr || node == nullptr) return false;
  PABLookups* l = LookupsOf(ctx);
  if (l != nullptr) {
    try {
      if (!l->AnchorsBuilt) l->BuildAnchors(node, &ctx->RecordsWalked);
      return l->AnchorNames.count(std::string(name)) != 0;
    } catch (const std::bad_alloc&) {
      l->AnchorsBuilt = false;
      l->AnchorNames.clear();
    }
  }
  // Without memory for the index: the walk it stands for.
  for (const CDRecordNode* n = FirstOfList(node, &ctx->RecordsWalked); n != nullptr; n = n->Next) {
    ++ctx->RecordsWalked;
    if (n->Signature == kSigAnchor && AnchorNameOf(n) == name) return true;
  }
  return false;
}

void ReleasePABLookups(XMLGen_Info* ctx) {
  if (ctx == nullptr) return;
  delete ctx->Lookups;
  ctx->Lookups = nullptr;
}

// ---- Class rules -------------------------------------------------------------------------------------

struct PABClassIndex {
  // The rules past the slots, on the heap: the session's pool finds its blocks by walking them all.
  std::vector<std::pair<uint16_t, std::string>> More;
  std::unordered_map<uint16_t, const char*> ById;  // the first rule of each id
  uint16_t SlotsSeen = 0;                          // slots followed into ById
  size_t MoreSeen = 0;                             // rules past the slots followed into ById

  void Follow(const XMLGen_Info* ctx) {
    const uint16_t slots = ctx->PABClassCount < kMaxPABClassRules ? ctx->PABClassCount : kMaxPABClassRules;
    if (slots < SlotsSeen) {
      // The slots were emptied and filled again: the index starts over.
      ById.clear();
      SlotsSeen = 0;
      MoreSeen = 0;
    }
    for (; SlotsSeen < slots; ++SlotsSeen) ById.emplace(ctx->PABClassIDs[SlotsSeen], ctx->PABClassRules[SlotsSeen]);
    for (; MoreSeen < More.size(); ++MoreSeen) ById.emplace(More[MoreSeen].first, More[MoreSeen].second.c_str());
  }
};

namespace {

PABClassIndex* ClassIndexOf(const XMLGen_Info* ctx) {
  if (ctx->ClassIndex == nullptr) ctx->ClassIndex = new (std::nothrow) PABClassIndex();
  return ctx->ClassIndex;
}

}  // namespace

RTStatus KeepClassRule(XMLGen_Info* ctx, uint16_t id, const char* rule) {
  if (ctx == nullptr || rule == nullptr) return kRTBadArgument;
  if (ctx->PABClassCount < kMaxPABClassRules) {
    char* copy = DuplicatePoolText(ctx->Session, POOL_HERE, rule, 0);
    if (copy == nullptr) return kRTNoMemory;
    ctx->PABClassRules[ctx->PABClassCount] = copy;
    ctx->PABClassIDs[ctx->PABClassCount] = id;
    ++ctx->PABClassCount;
    return kRTOk;
  }
  PABClassIndex* x = ClassIndexOf(ctx);
  if (x == nullptr) return kRTNoMemory;
  try {
    x->More.emplace_back(id, rule);
  } catch (const std::bad_alloc&) {
    return kRTNoMemory;
  }
  return kRTOk;
}

const char* ClassRuleOf(const XMLGen_Info* ctx, uint16_t id) {
  if (ctx == nullptr) return nullptr;
  PABClassIndex* x = ClassIndexOf(ctx);
  if (x != nullptr) {
    try {
      x->Follow(ctx);
      const auto found = x->ById.find(id);
      if (found == x->ById.end()) return nullptr;
      return found->second != nullptr ? found->second : "";
    } catch (const std::bad_alloc&) {
      x->ById.clear();
      x->SlotsSeen = 0;
      x->MoreSeen = 0;
    }
  }
  // Without memory for the index: the scan it stands for.
  const uint16_t slots = ctx->PABClassCount < kMaxPABClassRules ? ctx->PABClassCount : kMaxPABClassRules;
  for (uint16_t i = 0; i < slots; ++i)
    if (ctx->PABClassIDs[i] == id) return ctx->PABClassRules[i] != nullptr ? ctx->PABClassRules[i] : "";
  if (x != nullptr)
    for (const auto& [ruleID, rule] : x->More)
      if (ruleID == id) return rule.c_str();
  return nullptr;
}

size_t ClassRulesPastSlots(const XMLGen_Info* ctx) {
  return ctx != nullptr && ctx->ClassIndex != nullptr ? ctx->ClassIndex->More.size() : 0;
}

const char* ClassRulePastSlots(const XMLGen_Info* ctx, size_t index) {
  return index < ClassRulesPastSlots(ctx) ? ctx->ClassIndex->More[index].second.c_str() : nullptr;
}

void ReleaseClassIndex(XMLGen_Info* ctx) {
  if (ctx == nullptr) return;
  delete ctx->ClassIndex;
  ctx->ClassIndex = nullptr;
}

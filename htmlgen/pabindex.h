// Paragraph-definition look-ups of one rendering, answered through indexes instead of walks.
//
// A paragraph reference uses the nearest readable definition with its id that comes before it in the
// record list; a definition with the same id further on replaces it for the references after it.
// The record index keeps, in one pass over the list, every readable definition (parsed once) and
// every reference with the number of definitions before it, so that "the definition of id before
// this reference" is a binary search among that id's definitions, and the walk back over the list
// that the list writer makes (the nearest earlier reference with a smaller indent, within the run of
// list paragraphs) jumps along a chain of smaller indents.
//
// The slot index follows the context's table of the item's definitions (PABDefinitionNodes) and keeps
// each id's slots, so that a paragraph's definition is found among its own id's definitions only.
//
// The list-definition index follows the context's ListPABDefinitions as the style sheet registers
// them: the first registered definition of an id answers for that id.
//
// The anchor index holds the names of the named anchors (0xFFCB) of the list the first asking link
// belongs to, read in one pass, so that a link can tell whether its anchor stands in the page.
//
// The generation context owns them all (XMLGen_Info::Lookups), made on first use and dropped by
// ReleaseGenerationContext; the record index is made from the list the first asking reference
// belongs to, and stays valid while that list's definitions and references stay as they are, as they
// do for the length of one rendering. A node the index does not know is answered by the walk.
#pragma once

#include <cstdint>
#include <string_view>

#include "htmlgen/xmlgen.h"

struct CDRecordNode;
struct _CDPABDEFEXT;

// The paragraph definition a node holds; false for a node that is not a readable definition.
bool ReadDefinitionRecord(const CDRecordNode* node, _CDPABDEFEXT* def);
// The id a paragraph reference names; false when the node holds none.
bool PABReferenceID(const CDRecordNode* node, uint16_t* id);

// The nearest readable definition with the id before the node (a paragraph reference); false when
// there is none.
bool DefinitionBeforeNode(const XMLGen_Info* ctx, const CDRecordNode* node, uint16_t id, _CDPABDEFEXT* def);

// What the list writer needs of the paragraph references before `reference`, going back while each
// one's own definition is a list: whether one has a list indent below `indent` (then *difference is
// indent minus its indent). The run ends at a reference that is not a list paragraph.
bool SmallerListIndentBefore(const XMLGen_Info* ctx, const CDRecordNode* reference, uint16_t indent,
                             uint32_t* difference);

// The slot of the context's PABDefinitionNodes (1 up to PABDefinitionCount, at most 255) that holds
// the reference's definition of id: the highest slot whose definition has the id and a lower sequence
// number than the reference; 0 when there is none.
uint16_t DefinitionSlotBefore(const XMLGen_Info* ctx, const CDRecordNode* reference, uint16_t id);

// The first registered list definition (ListPABDefinitions, then those registered past its slots)
// whose id is `id`, or null.
CDRecordNode* RegisteredDefinition(const XMLGen_Info* ctx, uint16_t id, _CDPABDEFEXT* def);

// Registers a list definition once every slot of ListPABDefinitions is taken (once per node).
void RegisterListDefinitionPastSlots(XMLGen_Info* ctx, CDRecordNode* definition);

// The list indent of a definition: the left margin offset when the definition uses it.
uint16_t ListIndentOf(const _CDPABDEFEXT& def);

// Whether the record list that node belongs to holds a named anchor of that name (the name's bytes
// as the records hold them). Without memory for the index, the walk over the list it stands for.
// The records either visits count in the context's RecordsWalked.
bool AnchorNamedInList(XMLGen_Info* ctx, const CDRecordNode* node, std::string_view name);

// Frees the context's look-up indexes.
void ReleasePABLookups(XMLGen_Info* ctx);

// The class rules of the style sheet by definition id. The first kMaxPABClassRules rules stand in the
// context's slots (PABClassRules, PABClassIDs); the rules of later definitions are kept past them,
// so that a long digest's later paragraphs keep their margins too. A paragraph finds its rule through
// an index by id that follows the slots, never by a search of them.
//
// Keeps a copy of the rule of the definition id: a pool copy in the next slot, or past the slots;
// kRTNoMemory when it cannot be kept.
RTStatus KeepClassRule(XMLGen_Info* ctx, uint16_t id, const char* rule);
// The text of the first rule kept for the id ("" for a slot without one), or null when none was.
const char* ClassRuleOf(const XMLGen_Info* ctx, uint16_t id);
// The rules kept past the slots, in the order they were kept.
size_t ClassRulesPastSlots(const XMLGen_Info* ctx);
const char* ClassRulePastSlots(const XMLGen_Info* ctx, size_t index);
// Frees the rules kept past the slots and the index (not the slots' rules).
void ReleaseClassIndex(XMLGen_Info* ctx);

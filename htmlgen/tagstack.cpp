/*
 * Keeps the stacks of closing tags that are still owed while HTML is generated, and helps the
 * writer with output, nesting levels, paragraph definitions and record lists. Opening a tag pushes
 * its closing text onto the main or the side stack. Closing pops from the top until the wanted tag
 * is reached and writes each popped text to that stack's own buffer or to one the caller supplies.
 * Nearly all state lives in the shared XMLGen_Info: stack tops, cursors, depths and the overflow
 * flag. MarkDelimitedHTMLRecords works apart from this, rewriting a record list so that delimited
 * stretches sit between begin and end records.
 */
#include "htmlgen/tagstack.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "htmlgen/pabindex.h"
#include "store/pabdef.h"
#include "platform/nocase.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

constexpr size_t kPassthruRecordSize = 8;
// With this cap a rewritten run is at most 8 + 1024 + 1 = 1033 bytes, so its text length fits the
// 16-bit field that ReplaceTextRunData fills.
constexpr size_t kMaxDelimiterMarker = 1024;

// Tags are short and the stacks are asked many times per run: compared here, without a library call.
bool SameTag(const char* a, const char* b) {
  // A null matches nothing, not even another null. Callers rely on this to pass null for an unused
  // barrier or for "no particular tag".
  if (a == nullptr || b == nullptr) return false;
  if (a == b) return true;
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  // The loop stops at the first difference or at the end of a, so the texts are equal only if both
  // stand on their terminator here. The comparison is case-sensitive.
  return *a == *b;
}


bool IsOneOfNoCase(const char* tag, std::initializer_list<const char*> tags) {
  for (const char* t : tags)
    if (plat::TextEqualNoCase(tag, t)) return true;
  return false;
}

// Returns a reference to the context's own pointer, so assigning through it pushes or pops
// directly. Any stack number other than kMainTagStack selects the side stack.
CloseTagNode_Info*& StackTop(XMLGen_Info* ctx, uint16_t stack) {
  return stack == kMainTagStack ? ctx->OpenTags : ctx->SideOpenTags;
}
const CloseTagNode_Info* StackTop(const XMLGen_Info* ctx, uint16_t stack) {
  return stack == kMainTagStack ? ctx->OpenTags : ctx->SideOpenTags;
}

// Appends to a terminated text of at most cap bytes; false (nothing written) when it does not fit.
bool AppendBounded(char* text, size_t cap, const char* add) {
  if (text == nullptr || cap == 0) return false;
  // strnlen keeps the scan inside the buffer when no terminator is found; used then equals cap and
  // the append is refused.
  const size_t used = strnlen(text, cap);
  const size_t n = std::strlen(add);
  // The terminator needs a byte too. With "</b>" in the buffer, adding "</i>" takes 5 more bytes,
  // so a cap of 9 just fits and a cap of 8 is refused.
  if (used >= cap || n + 1 > cap - used) return false;
  std::memcpy(text + used, add, n + 1);
  return true;
}

// Appends at the side cursor, inside the side buffer.
bool AppendSide(XMLGen_Info* ctx, const char* text, size_t length) {
  // A failure here leaves OutputOverflow alone, unlike AppendOutput; CloseTagsInto sets the flag
  // itself when a write fails.
  if (ctx->SideBufferStart == nullptr || ctx->SideCursor < ctx->SideBufferStart) return false;
  const size_t used = static_cast<size_t>(ctx->SideCursor - ctx->SideBufferStart);
  if (used >= ctx->SideBufferSize || length + 1 > ctx->SideBufferSize - used) return false;
  std::memcpy(ctx->SideCursor, text, length);
  ctx->SideCursor += length;
  *ctx->SideCursor = '\0';
  return true;
}

bool AppendOwnOutput(XMLGen_Info* ctx, uint16_t stack, const char* text) {
  const size_t n = std::strlen(text);
  if (stack == kMainTagStack) return AppendOutput(ctx, text, n) == kRTOk;
  return AppendSide(ctx, text, n);
}

bool StackHolds(const CloseTagNode_Info* top, const char* tag) {
  for (const CloseTagNode_Info* e = top; e != nullptr; e = e->next)
    if (SameTag(e->closingTag, tag)) return true;
  return false;
}

bool StackHoldsAnyNoCase(const CloseTagNode_Info* top, std::initializer_list<const char*> tags) {
  for (const CloseTagNode_Info* e = top; e != nullptr; e = e->next)
    if (IsOneOfNoCase(e->closingTag, tags)) return true;
  return false;
}

// The paragraph definition a node holds; false for a node that is not a readable definition.
bool ReadDefinition(const CDRecordNode* node, _CDPABDEFEXT* def) { return ReadDefinitionRecord(node, def); }

// The id a paragraph reference names; false when the node holds none.
bool ReferenceID(const CDRecordNode* node, uint16_t* id) { return PABReferenceID(node, id); }

// The id goes through the consolidation map before the lookup. A definition that is found but
// lacks the wanted list bit counts as not found.
CDRecordNode* FindListPAB(const XMLGen_Info* ctx, uint16_t id, uint16_t listBit) {
  _CDPABDEFEXT def;
  CDRecordNode* node = RegisteredDefinition(ctx, MapPABID(ctx, id), &def);
  return node != nullptr && (def.Flags & listBit) != 0 ? node : nullptr;
}

// A pass-through record of its own: the signature, the length 8 and four zero bytes.
CDRecordNode* NewPassthruNode(CDRecordSignature signature, uint32_t sequence) {
  CDRecordNode* node = NewCDRecordNode();
  if (node == nullptr) return nullptr;
  node->Data = static_cast<uint8_t*>(plat::HeapAllocate(kPassthruRecordSize));
  if (node->Data == nullptr) {
    FreeCDRecordNode(node);
    return nullptr;
  }
  std::memset(node->Data, 0, kPassthruRecordSize);
  plat::PutU16(node->Data, signature);
  plat::PutU16(node->Data + 2, static_cast<uint16_t>(kPassthruRecordSize));
  // Signature and length are kept both in the record bytes and in the node, and the two must
  // agree.
  node->Signature = signature;
  node->Length = kPassthruRecordSize;
  node->Sequence = sequence;
  // Marks the heap block as belonging to the node; ReplaceTextRunData looks at this flag before it
  // frees old data.
  node->Flags = kNodeOwnsData;
  return node;
}

// New record bytes for a text run: its 8-byte fixed part followed by the text.
uint8_t* NewTextRunData(const CDRecordNode* node, const char* first, const char* second, uint32_t* length) {
  const size_t a = std::strlen(first);
  const size_t b = std::strlen(second);
  // The length excludes padding. The default start marker has 21 characters, so with "<" the total
  // is 8 + 21 + 1 = 30. The allocation uses the padded size, and the zero fill keeps padding bytes
  // defined.
  const uint32_t total = static_cast<uint32_t>(kTextRunFixedSize + a + b);
  auto* data = static_cast<uint8_t*>(plat::HeapAllocate(PaddedRecordLength(total)));
  if (data == nullptr) return nullptr;
  std::memset(data, 0, PaddedRecordLength(total));
  std::memcpy(data, node->Data, kTextRunFixedSize);
  std::memcpy(data + kTextRunFixedSize, first, a);
  std::memcpy(data + kTextRunFixedSize + a, second, b);
  // The copied fixed part still carries the old record's length, so it has to be overwritten after
  // the copy.
  WriteCDRecordLength(data, total);
  *length = total;
  return data;
}

// Takes ownership of data. The new bytes must be built beforehand, because NewTextRunData copies
// the fixed part out of the node's old data, which is freed here.
void ReplaceTextRunData(CDRecordNode* node, uint8_t* data, uint32_t length) {
  if ((node->Flags & kNodeOwnsData) != 0) plat::HeapFree(node->Data);
  node->Data = data;
  node->Length = length;
  node->Flags |= kNodeOwnsData;
  if (TextRunExtra* extra = TextRunExtraOf(node)) {
    if ((node->Flags & kNodeOwnsText) != 0) plat::HeapFree(extra->Text);
    // The text now points into the record block rather than at an allocation of its own. If the
    // flag stayed set, a later free would be given an address in the middle of that block.
    node->Flags &= static_cast<uint16_t>(~kNodeOwnsText);
    extra->Text = reinterpret_cast<char*>(data + kTextRunFixedSize);
    extra->Length = static_cast<uint16_t>(length - kTextRunFixedSize);
  }
}

// Matches only a run whose whole text is these two characters; a delimiter inside a longer run is
// not recognised. The length is tested before the bytes are read.
bool IsTwoCharRun(const CDRecordNode* node, const char* chars) {
  return node->Signature == kSigTextRun && node->Length == kTextRunFixedSize + 2 && node->Data != nullptr &&
         node->Data[kTextRunFixedSize] == static_cast<uint8_t>(chars[0]) &&
         node->Data[kTextRunFixedSize + 1] == static_cast<uint8_t>(chars[1]);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Output

RTStatus AppendOutput(XMLGen_Info* ctx, const char* text, size_t length) {
  if (ctx == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor < ctx->OutputBuffer) return kRTBadArgument;
  const size_t used = static_cast<size_t>(ctx->OutputCursor - ctx->OutputBuffer);
  // One byte is kept for the terminator. Text that does not fit is dropped whole, never cut, and
  // the flag records the loss for callers that ignore the status.
  if (used >= ctx->OutputSize || length + 1 > ctx->OutputSize - used) {
    ctx->OutputOverflow = 1;
    return kRTNoMemory;
  }
  if (length > 0) std::memcpy(ctx->OutputCursor, text, length);
  ctx->OutputCursor += length;
  *ctx->OutputCursor = '\0';
  return kRTOk;
}

RTStatus AppendOutputText(XMLGen_Info* ctx, const char* text) {
  return text == nullptr ? kRTOk : AppendOutput(ctx, text, std::strlen(text));
}

// ---------------------------------------------------------------------------------------------
// Stacks

RTStatus PushCloseTagValue(XMLGen_Info* ctx, uint16_t stack, const char* closingTag, uint16_t value) {
  if (ctx == nullptr || closingTag == nullptr) return kRTBadArgument;
  auto* entry = static_cast<CloseTagNode_Info*>(plat::HeapAllocate(sizeof(CloseTagNode_Info)));
  if (entry == nullptr) {
    ServerLog("Out of memory at %d in %s", kRTNoMemory, __LINE__, "tagstack");
    return kRTNoMemory;
  }
  // Only the pointer to the tag text is stored, so the text must outlive the entry; string
  // literals do. Nothing in the stack code frees it.
  CloseTagNode_Info*& top = StackTop(ctx, stack);
  entry->closingTag = closingTag;
  entry->value = value;
  entry->next = top;
  top = entry;
  return kRTOk;
}

RTStatus PushCloseTag(XMLGen_Info* ctx, uint16_t stack, const char* closingTag) {
  return PushCloseTagValue(ctx, stack, closingTag, 0);
}

// Returns 1 if at least one entry was popped, otherwise 0; it is not a count. Checks that refuse
// the call run before the first pop, so a refusal leaves stack and output untouched. Without
// mustBeOpen, a tag that is not on the stack and passes the checks empties the whole stack. A null
// closingTag pops just the top entry, or nothing when mustBeOpen is set.
int CloseTagsInto(XMLGen_Info* ctx, uint16_t stack, const char* closingTag, int write, int mustBeOpen,
                  char* target, size_t targetCap, int stopBefore, int tableContext, int boundary) {
  if (ctx == nullptr) return 0;
  CloseTagNode_Info*& top = StackTop(ctx, stack);
  if (top == nullptr) return 0;
  if (mustBeOpen && !StackHolds(top, closingTag)) return 0;

  // Refuses a closing tag whose enclosing table parts are not open anywhere on the stack. For
  // example, "</td>" with only "</p>" stacked returns 0, while with "</tr>" further down it goes
  // on.
  if (tableContext && closingTag != nullptr) {
    if (IsOneOfNoCase(closingTag, {"</td>", "</th>"})) {
      if (!StackHoldsAnyNoCase(top, {"</tr>", "</table>"})) return 0;
    } else if (plat::TextEqualNoCase(closingTag, "</tr>")) {
      if (!StackHoldsAnyNoCase(top, {"</table>"})) return 0;
    } else if (IsOneOfNoCase(closingTag, {"</li>", "</div>", "</p>"})) {
      if (!StackHoldsAnyNoCase(top, {"</td>", "</th>", "</tr>", "</table>"})) return 0;
    }
  }

  // Keeps a block close from reaching out of its table cell. From the top, "</b>", "</td>", "</p>"
  // refuses "</p>" because the cell comes first; "</b>", "</p>", "</td>" closes the bold and the
  // paragraph and leaves the cell open.
  if (boundary && closingTag != nullptr && IsOneOfNoCase(closingTag, {"</li>", "</ul>", "</ol>", "</div>", "</p>"})) {
    for (const CloseTagNode_Info* e = top; e != nullptr; e = e->next) {
      if (plat::TextEqualNoCase(e->closingTag, closingTag)) break;
      if (IsOneOfNoCase(e->closingTag, {"</td>", "</th>", "</tr>", "</table>"})) return 0;
    }
  }

  const bool lineFeeds = (ctx->OutputFlags & (OutputFlags::AddNewlinesNL | OutputFlags::AddNewlinesCRLF)) != 0 &&
                         (ctx->EncodingFlags & EncodingFlags::QuotedPrintable) == 0;
  int popped = 0;
  while (top != nullptr) {
    CloseTagNode_Info* entry = top;
    // With stopBefore the wanted entry stays on the stack and only what was opened inside it is
    // closed.
    if (stopBefore && SameTag(entry->closingTag, closingTag)) break;
    top = entry->next;
    if (write) {
      bool ok;
      if (target != nullptr) {
        ok = AppendBounded(target, targetCap, entry->closingTag);
      } else {
        ok = AppendOwnOutput(ctx, stack, entry->closingTag);
        // Line feeds follow block-level tags only, and only in the context's own output; text
        // collected in target gets none.
        if (ok && lineFeeds &&
            IsOneOfNoCase(entry->closingTag, {"</table>", "</tr>", "</body>", "</ul>", "</ol>", "</div>", "</p>"}))
          ok = AppendOwnOutput(ctx, stack, "\n");
      }
      // A failed write does not stop the popping, so the stack still ends where the caller expects
      // and the flag reports the lost text.
      if (!ok) ctx->OutputOverflow = 1;
    }
    // Has to be worked out before the entry is freed, since it reads the entry's tag.
    const bool reached = closingTag == nullptr || SameTag(entry->closingTag, closingTag);
    plat::HeapFree(entry);
    popped = 1;
    if (reached) break;
  }
  return popped;
}

int CloseTags(XMLGen_Info* ctx, uint16_t stack, const char* closingTag, int write, int mustBeOpen, int stopBefore,
              int tableContext, int boundary) {
  return CloseTagsInto(ctx, stack, closingTag, write, mustBeOpen, nullptr, 0, stopBefore, tableContext, boundary);
}

// Pops everything above entry and leaves entry itself on top. A null entry, or one not on this
// stack, empties the stack. A null buffer discards the tags. When a tag does not fit, popping goes
// on and the status reports it.
RTStatus PopCloseTagsToNode(XMLGen_Info* ctx, uint16_t stack, const CloseTagNode_Info* entry, char* buffer,
                            size_t cap) {
  if (ctx == nullptr) return kRTBadArgument;
  CloseTagNode_Info*& top = StackTop(ctx, stack);
  RTStatus status = kRTOk;
  while (top != nullptr && top != entry) {
    CloseTagNode_Info* popped = top;
    top = popped->next;
    if (buffer != nullptr && !AppendBounded(buffer, cap, popped->closingTag)) status = kRTNoMemory;
    plat::HeapFree(popped);
  }
  return status;
}

// Drops the entries without writing any closing tags. Both tops end up null, so a second call does
// nothing.
void FreeCloseTagStacks(XMLGen_Info* ctx) {
  if (ctx == nullptr) return;
  for (CloseTagNode_Info** top : {&ctx->OpenTags, &ctx->SideOpenTags}) {
    while (*top != nullptr) {
      CloseTagNode_Info* entry = *top;
      *top = entry->next;
      plat::HeapFree(entry);
    }
  }
}

int IsTagOpen(const XMLGen_Info* ctx, uint16_t stack, const char* closingTag, int topOnly) {
  if (ctx == nullptr) return 0;
  for (const CloseTagNode_Info* e = StackTop(ctx, stack); e != nullptr; e = e->next) {
    if (SameTag(e->closingTag, closingTag)) return 1;
    if (topOnly) break;
  }
  return 0;
}

// An entry with value 0 counts as carrying no value, so the search passes it and may return the
// value of an outer entry with the same tag. Zero is also the answer when nothing is found.
uint16_t FindOpenTagValue(const XMLGen_Info* ctx, uint16_t stack, const char* closingTag, int topOnly) {
  if (ctx == nullptr) return 0;
  for (const CloseTagNode_Info* e = StackTop(ctx, stack); e != nullptr; e = e->next) {
    if (SameTag(e->closingTag, closingTag) && e->value != 0) return e->value;
    if (topOnly) break;
  }
  return 0;
}

int IsTagOpenBefore(const XMLGen_Info* ctx, uint16_t stack, const char* closingTag, const char* barrier,
                    const char* barrier2) {
  return IsTagOpenBeforeAny(ctx, stack, closingTag, barrier, barrier2, nullptr);
}

int IsTagOpenBeforeAny(const XMLGen_Info* ctx, uint16_t stack, const char* closingTag, const char* barrier1,
                       const char* barrier2, const char* barrier3) {
  if (ctx == nullptr) return 0;
  for (const CloseTagNode_Info* e = StackTop(ctx, stack); e != nullptr; e = e->next) {
    // The tag is tested before the barriers, so an entry that is both counts as open. Null
    // barriers match nothing.
    if (SameTag(e->closingTag, closingTag)) return 1;
    if (SameTag(e->closingTag, barrier1) || SameTag(e->closingTag, barrier2) || SameTag(e->closingTag, barrier3))
      return 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Nesting levels

RTStatus EnterTableLevel(XMLGen_Info* ctx) {
  // A refused entry leaves the depth unchanged, so the caller must not pair it with
  // LeaveTableLevel.
  if (ctx->TableDepth >= kMaxTableLevels) return kRTNestingError;
  ++ctx->TableDepth;
  return kRTOk;
}

void LeaveTableLevel(XMLGen_Info* ctx) {
  if (ctx->TableDepth > 0) --ctx->TableDepth;
}

RTStatus EnterLayerLevel(XMLGen_Info* ctx) {
  if (ctx->LayerDepth >= kMaxBeginDepth) return kRTNestingError;
  ++ctx->LayerDepth;
  return kRTOk;
}

void LeaveLayerLevel(XMLGen_Info* ctx) {
  if (ctx->LayerDepth > 0) --ctx->LayerDepth;
}

RTStatus PushListLevel(XMLGen_Info* ctx, CDRecordNode* definition) {
  if (ctx->ListDepth >= kMaxListLevels) return kRTNestingError;
  // The depth is raised first, so levels occupy indexes 1 to kMaxListLevels and depth 0 means no
  // list is open.
  ctx->ListLevels[++ctx->ListDepth] = definition;
  ctx->ListItemOpen[ctx->ListDepth] = 0;
  return kRTOk;
}

// Hands back the innermost definition, or null when no list is open. A level pushed with a null
// definition gives null as well, so ListDepth is what tells the two apart.
CDRecordNode* PopListLevel(XMLGen_Info* ctx) {
  if (ctx->ListDepth == 0) return nullptr;
  CDRecordNode* definition = ctx->ListLevels[ctx->ListDepth];
  ctx->ListItemOpen[ctx->ListDepth] = 0;
  ctx->ListLevels[ctx->ListDepth--] = nullptr;
  return definition;
}

// ---------------------------------------------------------------------------------------------
// Writer helpers

uint16_t GetHTMLFontSize(const XMLGen_Info* ctx, uint8_t pointSize) {
  // The first threshold not below the point size decides: a size above the first two thresholds
  // and equal to the third gives 3. The thresholds therefore have to ascend.
  for (size_t i = 0; i < kFontSizeThresholdCount; ++i)
    if (pointSize <= ctx->FontSizeThresholds[i]) return static_cast<uint16_t>(i + 1);
  return 7;
}

uint16_t MapPABID(const XMLGen_Info* ctx, uint16_t id) {
  // The count is limited to the array size, so a larger stored count cannot run the loop past the
  // slots.
  const size_t count = ctx->ConsolidatedPABIDCount < kConsolidatedPABIDSlots ? ctx->ConsolidatedPABIDCount
                                                                             : kConsolidatedPABIDSlots;
  // One step only: if 5 maps to 7 and 7 maps to 9, looking up 5 gives 7.
  for (size_t i = 0; i < count; ++i)
    if (ctx->ConsolidatedPABIDFrom[i] == id) return ctx->ConsolidatedPABIDTo[i];
  return id;
}

void RegisterPABDefinition(XMLGen_Info* ctx, CDRecordNode* definition) {
  if (definition == nullptr) return;
  // Slots fill from the front, and the first empty one ends the search for duplicates. Clearing a
  // slot in the middle would let a definition further on be registered twice.
  for (CDRecordNode*& slot : ctx->ListPABDefinitions) {
    if (slot == definition) return;
    if (slot == nullptr) {
      slot = definition;
      return;
    }
  }
  RegisterListDefinitionPastSlots(ctx, definition);
}

CDRecordNode* FindNumberedListPAB(const XMLGen_Info* ctx, uint16_t id) {
  return FindListPAB(ctx, id, kPABNumberedList);
}

CDRecordNode* FindBulletListPAB(const XMLGen_Info* ctx, uint16_t id) { return FindListPAB(ctx, id, kPABBulletList); }

// Expects the opening tag to stand already at OutputCursor, terminated but not yet passed by the
// cursor. It may swap that tag for a typed one, then moves past it and appends the padding and
// margin that styleText does not supply. The early returns write nothing and leave the cursor
// where it was.
void OpenBulletList(XMLGen_Info* ctx, const CDRecordNode* reference, const char* styleText) {
  if (ctx == nullptr || reference == nullptr || ctx->OutputCursor == nullptr) return;
  const bool hasPadding = styleText != nullptr && FindNoCase(styleText, "padding-left") != nullptr;
  const bool hasMargin = styleText != nullptr && FindNoCase(styleText, "margin-left") != nullptr;
  if (hasPadding && hasMargin) return;

  uint16_t id = 0;
  _CDPABDEFEXT def;
  if (!ReferenceID(reference, &id) || !DefinitionBeforeNode(ctx, reference, id, &def) ||
      (def.Flags & kPABListBits) == 0)
    return;

  static constexpr char kPlain[] = "<ul style=\"";
  const size_t room = static_cast<size_t>(ctx->OutputBuffer + ctx->OutputSize - ctx->OutputCursor);
  // The room test comes first so that reading the byte after the tag stays inside the buffer. Only
  // a pending text that is exactly the plain tag is replaced; one with further attributes is kept.
  if (room > sizeof kPlain - 1 && ctx->OutputCursor[sizeof kPlain - 1] == '\0' &&
      plat::TextEqualNoCase(ctx->OutputCursor, kPlain)) {
    const char* typed = nullptr;
    if ((def.Flags2 & 0x2000) != 0)
      typed = "<ul type=\"circle\" style=\"";
    else if ((def.Flags2 & 0x0002) != 0)
      typed = "<ul type=\"disc\" style=\"";
    if (typed != nullptr) {
      const size_t n = std::strlen(typed);
      if (n + 1 <= room)
        std::memcpy(ctx->OutputCursor, typed, n + 1);
      else
        ctx->OutputOverflow = 1;
    }
  }

  const uint16_t indent = ListIndentOf(def);
  uint32_t difference = 0;
  // Level 2 means an earlier list with a smaller indent was found; its difference then replaces
  // the full indent, so the inner list is placed relative to the outer one.
  const int level = SmallerListIndentBefore(ctx, reference, indent, &difference) ? 2 : 1;

  // Steps over the pending tag so that the appended styles follow it rather than overwrite it.
  ctx->OutputCursor += strnlen(ctx->OutputCursor, room);
  // The list's own margin, in whichever words its definition holds it.
  const uint32_t v = level == 2 ? difference : indent;
  double padding;
  double margin;
  if (ctx->TableDepth > 0 || ctx->LayerDepth > 0 || level == 2) {
    // Units are 1440 to the inch. The first 180 go to padding and the rest to margin: v = 900
    // gives padding 180/1440 = 0.125 and margin 720/1440 = 0.5.
    padding = static_cast<double>(v < 180 ? v : 180) / 1440.0;
    margin = static_cast<double>(v >= 180 ? v - 180 : 0) / 1440.0;
  } else {
    // Padding cannot be negative: a list left of one inch starts at the window's edge.
    padding = (static_cast<double>(v < 1440 ? 1440 : v < 1800 ? v : 1800) - 1440.0) / 1440.0;
    // Outside tables and layers the first 1440 are not counted, the next 360 become padding and
    // the rest margin: v = 2520 gives padding 0.25 and margin 0.5.
    margin = static_cast<double>(v >= 1800 ? v - 1800 : 0) / 1440.0;
  }
  char text[64];
  if (!hasPadding) {
    std::snprintf(text, sizeof text, "padding-left: %4.2fin; ", padding);
    AppendOutputText(ctx, text);
  }
  if (!hasMargin) {
    std::snprintf(text, sizeof text, "margin-left: %4.2fin; ", margin);
    AppendOutputText(ctx, text);
  }
}

// The first paragraph definition or reference after the cell decides, and later ones are not
// looked at. No such record, or one that cannot be resolved, counts as plain; a node that is not a
// cell gives 0.
int IsCellParagraphPlain(const XMLGen_Info* ctx, const CDRecordNode* cell) {
  if (cell == nullptr || (cell->Signature != kSigTableCell && cell->Signature != kSigLayoutTableCell)) return 0;
  _CDPABDEFEXT def;
  bool found = false;
  for (const CDRecordNode* n = cell->Next; n != nullptr; n = n->Next) {
    if (n->Signature == kSigPABDefinition) {
      found = ReadDefinition(n, &def);
      break;
    }
    if (n->Signature == kSigPABReference) {
      uint16_t id = 0;
      // A reference is resolved against definitions before it in the list, after its id has gone
      // through the consolidation map.
      found = ReferenceID(n, &id) && DefinitionBeforeNode(ctx, n, MapPABID(ctx, id), &def);
      break;
    }
  }
  if (!found) return 1;
  if ((def.Flags2 & kPAB2LeftOffset) != 0 && def.LeftMarginOffset <= 20) return 1;
  if ((def.Flags2 & kPAB2KeepLeft) != 0 && (def.Flags2 & kPAB2KeepRight) != 0 && (def.Flags & kPABListBits) == 0)
    return 1;
  return 0;
}

// Knows only the nodes, not the list: when node is the first one, the caller has to update the
// list's FirstNode. Returns node, not the inserted one.
CDRecordNode* InsertRecordNodeBefore(CDRecordNode* node, CDRecordNode* newNode) {
  if (node == nullptr || newNode == nullptr) return node;
  newNode->Next = node;
  newNode->Prev = node->Prev;
  if (node->Prev != nullptr) node->Prev->Next = newNode;
  node->Prev = newNode;
  return node;
}

// A "[<" run becomes a begin record followed by a run of the start marker and "<"; a ">]" run
// becomes ">" and the end marker, followed by an end record. The square brackets are dropped.
// Begin and end records already in the list switch the state too, so a "[<" inside such a stretch
// stays plain text. After a memory failure, earlier replacements remain in place.
RTStatus MarkDelimitedHTMLRecords(LSXLsiSession* /*session*/, CDRecordList_Info* list, const char* startMarker,
                                  const char* endMarker) {
  if (list == nullptr) return kRTOk;
  const char* start = startMarker != nullptr ? startMarker : "<!--DelimitedStart-->";
  const char* end = endMarker != nullptr ? endMarker : "<!--DelimitedEnd-->";
  if (std::strlen(start) > kMaxDelimiterMarker || std::strlen(end) > kMaxDelimiterMarker) return kRTBadArgument;

  bool inside = false;
  CDRecordNode* last = nullptr;
  for (CDRecordNode* node = list->FirstNode; node != nullptr; node = node->Next) {
    last = node;
    if (node->Signature == kSigHTMLBegin) {
      inside = true;
    } else if (node->Signature == kSigHTMLEnd) {
      inside = false;
    } else if (!inside && IsTwoCharRun(node, "[<")) {
      // Both allocations are made before anything is linked, so a failure leaves this node and its
      // links as they were.
      CDRecordNode* begin = NewPassthruNode(kSigHTMLBegin, node->Sequence);
      uint32_t length = 0;
      uint8_t* data = begin != nullptr ? NewTextRunData(node, start, "<", &length) : nullptr;
      if (data == nullptr) {
        FreeCDRecordNode(begin);
        return kRTNoMemory;
      }
      InsertRecordNodeBefore(node, begin);
      if (list->FirstNode == node) list->FirstNode = begin;
      ReplaceTextRunData(node, data, length);
      // The begin record sits before the current node and the loop will not visit it, so the state
      // is set by hand. The end record goes after the node, is visited next and clears the state
      // there.
      inside = true;
    } else if (inside && IsTwoCharRun(node, ">]")) {
      CDRecordNode* closing = NewPassthruNode(kSigHTMLEnd, node->Sequence);
      uint32_t length = 0;
      uint8_t* data = closing != nullptr ? NewTextRunData(node, ">", end, &length) : nullptr;
      if (data == nullptr) {
        FreeCDRecordNode(closing);
        return kRTNoMemory;
      }
      node->InsertAfter(closing);
      if (list->LastNode == node) list->LastNode = closing;
      ReplaceTextRunData(node, data, length);
    }
  }
  // A stretch still open at the end of the list gets its end record after the last node, without
  // an end marker text, so begin and end records stay paired.
  if (inside && last != nullptr) {
    CDRecordNode* closing = NewPassthruNode(kSigHTMLEnd, last->Sequence);
    if (closing == nullptr) return kRTNoMemory;
    last->InsertAfter(closing);
    list->LastNode = closing;
  }
  return kRTOk;
}

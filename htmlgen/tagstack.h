// The open-tag stacks of the HTML writers and the small helpers they share.
//
// A writer that emits a start tag whose end comes later (often many records later) pushes the end
// tag it owes; it closes by popping down to that tag, under rules that keep a list item, a division
// or a paragraph from being closed across a table cell or table. Stack 0 closes into the main output
// at OutputCursor, stack 1 into the side output at SideCursor.
//
// Every write into an output stays inside its buffer (OutputSize, SideBufferSize, or the capacity
// the caller gives); a write that does not fit is left out whole and sets OutputOverflow, which the
// writers turn into 263.
#pragma once

#include <cstddef>
#include <cstdint>

#include "htmlgen/xmlgen.h"
#include "store/hostapi.h"

struct CDRecordList_Info;
class LSXLsiSession;

// One entry of an open-tag stack: an end tag owed, with a number the writer keeps with it.
struct CloseTagNode_Info {
  const char* closingTag;    // always a constant text, never owned
  uint16_t value;
  CloseTagNode_Info* next;   // the entry below
};

// Stack selectors: 0 the main output, any other value the side output.
constexpr uint16_t kMainTagStack = 0;
constexpr uint16_t kSideTagStack = 1;

// ---------------------------------------------------------------------------------------------
// Output

// Appends length bytes at OutputCursor (advancing it) and keeps the text terminated. 0, or 263 when
// the text and its terminator do not fit in OutputSize (nothing is written, OutputOverflow is set).
RTStatus AppendOutput(XMLGen_Info* ctx, const char* text, size_t length);
RTStatus AppendOutputText(XMLGen_Info* ctx, const char* text);

// ---------------------------------------------------------------------------------------------
// Stacks

// Pushes an entry; 263 when it cannot be allocated (the push is not made).
RTStatus PushCloseTagValue(XMLGen_Info* ctx, uint16_t stack, const char* closingTag, uint16_t value);
RTStatus PushCloseTag(XMLGen_Info* ctx, uint16_t stack, const char* closingTag);

// Pops entries, writing their end tags when asked, and answers 1 when at least one was popped.
//   closingTag   the end tag to close down to; null pops exactly one entry
//   write        write each popped end tag: to target when given (appended to its text, at most
//                targetCap bytes with the terminator), else to the stack's own output
//   mustBeOpen   do nothing unless an entry holds the end tag
//   stopBefore   stop before popping an entry equal to the end tag
//   tableContext the end tag must belong inside an open row or table ("</td>", "</th>", "</tr>",
//                "</li>", "</div>", "</p>"), else nothing happens
//   boundary     "</li>", "</ul>", "</ol>", "</div>" and "</p>" are not closed across a cell,
//                row or table entry
// With AddNewlinesNL or AddNewlinesCRLF and without quoted-printable, block end tags written to the
// stack's own output are followed by a line feed.
int CloseTagsInto(XMLGen_Info* ctx, uint16_t stack, const char* closingTag, int write, int mustBeOpen,
                  char* target, size_t targetCap, int stopBefore, int tableContext, int boundary);
// CloseTagsInto writing to the stack's own output.
int CloseTags(XMLGen_Info* ctx, uint16_t stack, const char* closingTag, int write, int mustBeOpen, int stopBefore,
              int tableContext, int boundary);

// Pops entries until `entry` is on top or the stack is empty, appending each end tag to buffer (a
// terminated text, at most cap bytes with the terminator). 0, or 263 when some end tag did not fit
// (it is left out; the entries are popped all the same).
RTStatus PopCloseTagsToNode(XMLGen_Info* ctx, uint16_t stack, const CloseTagNode_Info* entry, char* buffer,
                            size_t cap);

// Frees every entry of both stacks.
void FreeCloseTagStacks(XMLGen_Info* ctx);

// Queries, reading from the top; they change nothing.
int IsTagOpen(const XMLGen_Info* ctx, uint16_t stack, const char* closingTag, int topOnly);
uint16_t FindOpenTagValue(const XMLGen_Info* ctx, uint16_t stack, const char* closingTag, int topOnly);
// 1 when an entry holds the end tag and neither barrier (each may be null) stands above it.
int IsTagOpenBefore(const XMLGen_Info* ctx, uint16_t stack, const char* closingTag, const char* barrier,
                    const char* barrier2);
// 1 when an entry holds the end tag and none of the barriers (each may be null) stands above it.
int IsTagOpenBeforeAny(const XMLGen_Info* ctx, uint16_t stack, const char* closingTag, const char* barrier1,
                       const char* barrier2, const char* barrier3);

// ---------------------------------------------------------------------------------------------
// Nesting levels of the writers. Each refuses a level beyond its limit with 1027 and leaves the
// depth unchanged; leaving never goes below 0.

RTStatus EnterTableLevel(XMLGen_Info* ctx);
void LeaveTableLevel(XMLGen_Info* ctx);
RTStatus EnterLayerLevel(XMLGen_Info* ctx);
void LeaveLayerLevel(XMLGen_Info* ctx);
// Opens list level ListDepth + 1 for the definition node, no item of it open yet.
RTStatus PushListLevel(XMLGen_Info* ctx, CDRecordNode* definition);
// Closes the innermost list level; its definition node, or null when no level is open.
CDRecordNode* PopListLevel(XMLGen_Info* ctx);

// ---------------------------------------------------------------------------------------------
// Writer helpers

// The HTML font size 1..7 of a point size, by FontSizeThresholds.
uint16_t GetHTMLFontSize(const XMLGen_Info* ctx, uint8_t pointSize);

// The paragraph-definition id that id was judged equal to, else id.
uint16_t MapPABID(const XMLGen_Info* ctx, uint16_t id);

// Remembers a paragraph-definition node (once): in ListPABDefinitions, past its slots in the look-ups.
void RegisterPABDefinition(XMLGen_Info* ctx, CDRecordNode* definition);
// The remembered definition of the (mapped) id when it is a numbered (bullet) list, else null.
CDRecordNode* FindNumberedListPAB(const XMLGen_Info* ctx, uint16_t id);
CDRecordNode* FindBulletListPAB(const XMLGen_Info* ctx, uint16_t id);

// Completes a bullet list start tag: the writer has put "<ul style=" and a double quote at
// OutputCursor without advancing. Chooses the bullet type, advances over the tag and writes the
// list's indentation as padding-left and margin-left (unless styleText already sets them).
void OpenBulletList(XMLGen_Info* ctx, const CDRecordNode* reference, const char* styleText);

// 1 when the table cell node starts with a plain paragraph (no list, no real indent).
int IsCellParagraphPlain(const XMLGen_Info* ctx, const CDRecordNode* cell);

// Makes every "[<" ... ">]" run of text records outside pass-through HTML into pass-through HTML
// framed by the markers (defaults "<!--DelimitedStart-->" and "<!--DelimitedEnd-->"). 0, or 263
// when a record cannot be allocated; 1028 for a marker longer than 1,024 bytes (nothing is changed).
RTStatus MarkDelimitedHTMLRecords(LSXLsiSession* session, CDRecordList_Info* list, const char* startMarker,
                                  const char* endMarker);

// Links newNode in right before node; returns node.
CDRecordNode* InsertRecordNodeBefore(CDRecordNode* node, CDRecordNode* newNode);

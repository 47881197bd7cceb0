// What the import's own files share beyond the front door: owned texts, the diversion of the walk's
// stream, dropping a parse, and the note and database the walk writes into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <string_view>

#include "htmlimport/htmlimport.h"
#include "platform/notesdb.h"

// A heap copy of the first length bytes of text with a NUL; null without memory. Freed with
// plat::HeapFree, as every owned text of the context is.
char* CopyOwnedText(const char* text, size_t length);

// Points the walk's stream at the import (every record goes to its pending list) or clears it.
void SetDiversion(AlterContext_Info* walk, HTMLImport_Info* import);
void ClearDiversion(AlterContext_Info* walk);

// Frees the tree and destroys the lexer of a parse.
void DropParse(HTMLImport_Info* import);

// Frees the style-sheet rules of both lists.
void ReleaseRules(HTMLImport_Info* import);

// The paragraph steps' remembered margins and styles per node: forgotten when a style sheet adds
// rules (a rule read later may give an ancestor a margin it did not have).
void ForgetParagraphAnswers(HTMLImport_Info* import);
// The text writer's remembered answers per element (what its text inherits): forgotten when a style
// sheet adds rules, freed with the tree.
void ForgetTextStyleAnswers(HTMLImport_Info* import);
void ReleaseTextStyleCache(HTMLImport_Info* import);
void ReleaseInPageTargets(HTMLImport_Info* import);
// Frees the paragraph steps' per-node cache; it holds node pointers, so it goes whenever the tree does.
void ReleaseParagraphCache(HTMLImport_Info* import);
// The border look-ups' remembered answers per node, kept with the computed styles: forgotten when a
// style sheet adds rules, freed with the tree.
void ForgetBorderAnswers(HTMLImport_Info* import);
void ReleaseBorderCache(HTMLImport_Info* import);
// Frees what the image import learnt about the tree's elements (images.cpp); runs when the tree is
// freed.
void ReleaseImageCache(HTMLImport_Info* import);

// The note the walk writes into (the item's, else the walk context's) and its database; 0 for none.
plat::NoteHandle ImportNote(const AlterContext_Info* walk);
plat::DbHandle ImportDatabase(const AlterContext_Info* walk);

// Takes out of the parsed tree every element a browser would not show (display: none, inline or by
// the page's CSS style sheets, read in document order), as the walk would pass it over. For the clean-up
// of Office pages, which strips the spans and style elements that say so; the rules read here are
// forgotten again.
void DropHiddenElements(HTMLImport_Info* import);

// Takes out of the parsed tree the empty divs the parser kept for their class whose border the
// page's style sheets (read in document order, then forgotten) do not draw (UndrawnEmptyClassDiv):
// the walk then meets what it met before such divs were kept. The sheets are read only for a page
// that holds such a div.
void DropUndrawnEmptyDivs(HTMLImport_Info* import);

// Tells the host of a picture or link that the import could not keep as the page has it, and goes
// on: one line naming what (`what`: "picture" or "link"), its address as the page wrote it (long ones
// shortened, with their length) and why.
void WarnNotKept(const HTMLImport_Info* import, const char* what, std::string_view address, std::string_view why);

// An anchor's name, the anchor an in-page link goes to, a link's target frame and a picture's
// alternate text are kept up to this many bytes (LMBCS, as stored). The renderers write such a value
// whole into one output buffer, escaped and, for mail, encoded again: a value near a record's size
// does not fit there. The picture writer writes no more of a picture's texts than this.
constexpr size_t kMaxKeptNameBytes = 4095;

// Cuts the value (LMBCS) to kMaxKeptNameBytes at a whole character, and when it does, tells the host
// in one line (WarnNotKept) what (`what`) with its value as the page wrote it (`pageValue`).
void CutLongName(const HTMLImport_Info* import, const char* what, std::string_view pageValue, std::string* value);

// A pending empty run that stands for a line its sender draws with a line break alone in its block:
// the paragraph that holds it is drawn, empty as it is (a bit the store's node flags leave free).
constexpr uint16_t kNodeSenderLine = 0x8000;
// Takes out of the finished pending list each paragraph that holds nothing a browser draws a line
// for and that another paragraph follows in the same place (htmlimport/emptylines.cpp).
void DropUndrawnParagraphs(HTMLImport_Info* import);

// Hands the pending list's records to the appender one by one, leaving out a paragraph definition
// equal to one handed over before and pointing the references to it at that one
// (htmlimport/pabsharing.cpp). Made before the first record goes, from the whole list (first: its
// first record).
struct CSSRule_Info;
struct HTMLLexer_Info;
struct HTMLNode_Info;

// What the page's style sheets say of white space, read as the parse meets them: a browser keeps the
// white space of an element a sheet styles "white-space: pre" as it does that of one styled so inline,
// and the parse folds the rest as it reads it. Only the sheets that name white space are read here;
// the walk reads every sheet again for the rest of the page's look. Attach it to the import's lexer
// for the parse (it must outlive the parse) and detach it after.
class SheetWhiteSpace {
 public:
  explicit SheetWhiteSpace(HTMLImport_Info* import) : import_(import) {}
  ~SheetWhiteSpace();
  SheetWhiteSpace(const SheetWhiteSpace&) = delete;
  SheetWhiteSpace& operator=(const SheetWhiteSpace&) = delete;

  void Attach(HTMLLexer_Info* lexer);
  static void Detach(HTMLLexer_Info* lexer);

 private:
  void Read(const HTMLNode_Info* style);
  // A whiteSpace value, or kNoSheetWhiteSpace.
  uint8_t Of(const HTMLNode_Info* element);

  HTMLImport_Info* import_;
  CSSRule_Info* rules_ = nullptr;
};

class DefinitionSharing {
 public:
  DefinitionSharing(const HTMLImport_Info* import, const AlterContext_Info* walk, const CDRecordNode* first);
  // The appender's answer for the record, or 0 for a definition left out.
  RTStatus HandOver(const CDRecordNode* node, OutputStream_Info* writer);

 private:
  bool Shareable(uint16_t id, const OutputStream_Info* writer) const;
  // The id is the last one and the list holds more than one definition of it (the import ran out of ids).
  bool Repeated(uint16_t id) const;
  // The paragraph of the id is the one open now: those at its margin or deeper are closed.
  void Open(uint16_t id);
  // After Open of an item of a mark of its own: the items it closed at its margin are open again.
  void KeepListOpen();
  void Forget(uint16_t id);
  // The appender's answer, or no memory once sharing ran out of it.
  RTStatus Appended(RTStatus appended) const;

  bool on_ = false;
  bool failed_ = false;  // memory ran out: the body is not the one sharing would write
  uint16_t firstID_ = 0;                                // the first id this import gave out
  uint16_t lastReference_ = 0;                          // the id the last paragraph handed over uses
  // The paragraphs still open around the next one (see pabsharing.cpp), by margin; what the last
  // reference closed, to open again should it be an item of a mark of its own.
  struct OpenParagraph {
    uint16_t Margin;
    uint16_t List;  // 1 for a list's paragraph
    uint16_t ID;
  };
  std::vector<OpenParagraph> open_;
  std::unordered_map<uint16_t, uint32_t> openCount_;  // per id, its entries in open_
  std::vector<OpenParagraph> closed_;
  bool opened_ = false;                                // the last reference was entered in open_
  bool afterReference_ = false;                        // the record handed over last was a reference
  struct Look {
    uint16_t Margin = 0;  // the first line's
    uint16_t List = 0;    // 1 for a list's
  };
  std::unordered_map<uint16_t, Look> margins_;  // per id handed over
  std::unordered_map<uint16_t, uint32_t> definitions_;  // per id, the definitions the list holds
  std::unordered_set<uint16_t> pinned_;                 // ids named otherwise than by references
  uint16_t walkNames_[2] = {};                          // the ids the walk goes on with after the import
  std::unordered_map<uint16_t, const CDRecordNode*> lastOfID_;  // per id, its last definition of the list
  std::unordered_map<uint16_t, std::string> inForce_;   // per repeated id, the bytes but the id written last
  std::unordered_map<std::string, std::vector<uint16_t>> looks_;  // a definition's bytes but its id
  std::unordered_map<uint16_t, uint16_t> shared_;       // an id left out, and the id used instead
};

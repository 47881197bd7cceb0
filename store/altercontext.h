// The walk context of one command-engine call: created zero-filled at the start of the call, freed
// at its end. The engine, the element builders, the rich-text copy and the HTML import all reach it,
// each through the fields it needs; nothing keeps a pointer to it after the call.
//
// Builders name some fields differently from the engine; each such field exists once, under the
// engine's name:
//   Session = session, the output stream = writer, NoteHandle = noteHandle,
//   ActionArgs = actionCode and number1 .. number4, ElementProperties = text1, ActionText2 = text2,
//   RecordCounter = recordCounter, CurrentNode = currentNode, InputTableDepth = openTables,
//   RecordRange = resultFirst and resultLast, PreviousSignature = prevSignature,
//   Modifies = modifies, ParagraphTemplate = paragraphRecord, MaxPABID = nextPABID,
//   ParagraphChanges = pabChanges, FontSpecWork and FontSpecWorkMask = fontSpec[0] and fontMask[0]
//   (the row copy and the field builder use entries 1 and 2), Chunk = chunk, SecondChunk = otherChunk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/elemprops.h"
#include "store/pabdef.h"
#include "store/fontspec.h"
#include "store/outputstream.h"
#include "store/session.h"

class LSXLsiSession;
class TavloRTChunk;
struct CDRecordNode;
struct chunkdef_info;
struct ChunkSelection_Info;  // engine/chunkindex.h
struct KeywordIndex;
struct MimeImage_Info;  // a picture of a MIME message being imported (mime/mimereader.h)
struct OutsidePicture_Info;  // a picture that loads from outside a message (mime/outsidepicture.h)

constexpr size_t kWalkPABImageSize = 90;    // a paragraph definition image with room for 90 bytes
constexpr size_t kBeginStackSlots = 51;     // entries 1 .. 50 are used
constexpr size_t kWalkFontSpecs = 4;
constexpr size_t kRecordWorkAreaSize = 4096;
// Paragraph definitions one walk renumbers for its target: as many as the session keeps replaced
// definitions of (past them a definition is changed under its own id, with the host told).
constexpr size_t kPABRemapSlots = kMaxSavedPABDefinitions;

// A definition renumbered for the target: the id it had, the id it has there.
struct PABRemap_Info {
  uint16_t From;
  uint16_t To;
};

// One row key of a table being sorted (an array of them in one pool block).
struct RowKey_Info {
  uint32_t FirstRecord;  // number of the record at which the row starts
  uint32_t LastRecord;   // number of its last record
  char* KeyText;         // pool text; an empty shared text until a key is read
  uint16_t KeyLength;
  int32_t TitleRow;
};

struct AlterContext_Info {
  LSXLsiSession* session;
  OutputStream_Info writer;           // the record appender's stream; begins with the session again
  uint32_t noteHandle;                // the item's note
  const char* itemName;
  uint8_t currentPAB[kWalkPABImageSize];  // paragraph definition in force at the current record
  uint8_t currentPABRef[4];               // paragraph reference in force (0x83, 4, PAB id)
  uint16_t actionCode;
  uint16_t number1;
  uint16_t number2;
  uint16_t number3;
  uint16_t number4;
  const char* text1;                  // the action's first text: the element's property string or title
  uint32_t recordCounter;             // 1-based number of the record being processed
  uint32_t lastRecordNumber;
  uint16_t prevSignature;             // signature of the record before
  uint16_t rowKeyCount;
  uint16_t rowKeyCursor;
  RowKey_Info* rowKeys;
  uint32_t resultFirst;               // record range: first record (0 = no range) ...
  uint32_t resultLast;                // ... and last record
  int32_t hotspotDepth;
  int32_t layerDepth;
  int32_t beginDepth;
  int32_t openTables;                 // tables entered so far in the walked records
  uint16_t inFF68Stretch;
  uint16_t beginStack[kBeginStackSlots];
  int32_t preTableOpen;
  int32_t answered;
  int32_t skipThroughSequence;
  const char* text2;                  // the action's second text
  int32_t insideTarget;
  uint32_t pendingStart;
  // Where WritePendingRecords stopped in the working list: the node of that record number (null:
  // none yet) and the signature of the record before it, so that the next call goes on from there
  // rather than counting from the first record again.
  CDRecordNode* pendingCursor;
  uint32_t pendingCursorNumber;
  uint16_t pendingCursorPrevSignature;
  chunkdef_info* firstClause;
  chunkdef_info* currentClause;
  uint8_t paragraphRecord[2];         // a paragraph record: 0x81, 2
  int32_t haveCurrentPAB;
  uint16_t nextPABID;                 // highest paragraph-definition id known in the item
  uint8_t selectedPAB[kWalkPABImageSize];
  uint16_t selectPABID;
  int32_t textWildcards;
  int32_t setImpliedProperties;
  int32_t modifies;                   // this call changes the item
  int32_t recordConsumed;
  int32_t skipAction;
  int32_t routingDone;
  ChunkSelection_Info* selection;     // the chunk's selection read from the index of instances (owned)
  // The call keeps its selection across its walks: the records written for the targets are marked
  // (kNodeWrittenInTarget), those up to outputNoted already told apart.
  int32_t marksTargetOutput;
  CDRecordNode* outputNoted;
  uint32_t dbHandle;                  // database and note of the item scans
  uint32_t scanNoteHandle;
  FontSpecMask_Info fontMask[kWalkFontSpecs];
  FontSpec_Info fontSpec[kWalkFontSpecs];
  ParagraphChanges_Info pabChanges;   // the change and criteria records, their flag words, shifts
                                      // and was-set matrix, as ParseParagraphString fills them
  char wikiOpen[3];
  char wikiClose[3];
  int32_t wikiSelectionSearched;      // a wiki view given as a selection formula was searched in this walk ...
  uint32_t wikiSelectionFirst;        // ... and the first document it selected (0 none)
  KeywordIndex* keywordIndex;
  CDRecordNode* currentNode;          // the node being walked
  TavloRTChunk* chunk;
  TavloRTChunk* otherChunk;           // the call's second chunk (the source of AppendRTChunk)
  int32_t atTargetStart;              // the record came through AlterCommandAtStart in this step
  int32_t renderWithExtraDefinition;  // render: extra clauses came with the call; the walk finishes the HTML

  // The actions' own state for one walk.
  int32_t targetTableDepth;           // table depth where the target starts (AppendRow, RowLabel set)
  int32_t passThruClosedAtStart;      // a pass-through region must be reopened after the target
  uint16_t restorePABID;              // paragraph id in force before a hide-when definition
  uint16_t newPABID;                  // id given to the last renumbered definition
  CDRecordNode* changedParagraphReference;  // the written reference a paragraph change gave a new id
  uint8_t paragraphChangePending;     // a paragraph change's target began inside a paragraph not yet shown
  uint16_t changedPABID;              // id given in the current step of ChangeParagraph
  uint16_t minLeftMargin;             // smallest left margin met in the target (twips) ...
  uint16_t maxRightMargin;            // ... and largest right margin
  uint16_t marginsSeen;               // a margin was met: a left margin of 0 is then a real one
  uint16_t pabIdsGiven;               // new paragraph ids given in this walk
  uint16_t pabRemapCount;             // definitions renumbered for the target ...
  PABRemap_Info pabRemap[kPABRemapSlots];  // ... in the order of their old ids
  uint16_t rowKeyCapacity;            // keys the row-key array has room for
  int32_t preTableAnswered;           // GetTableProperties answered for the pre-table record
  int32_t targetHasAltText;           // target properties set: the target holds such a record already
  int32_t targetHasCaption;
  int32_t targetHasHTMLAttributes;
  int32_t targetHasBorder;
  int32_t targetHasLayerHTML;
  int32_t targetWritten;              // ... a target record was inserted
  int32_t idNameWritten;              // ... an HTML-attribute record was inserted
  int32_t graphicBracketOpened;       // ... a BEGIN bracket was opened in front of a graphic
  WrittenKeys_Info tablePropertyState;  // the property writers' written keys
  char iconCaption[131];              // the caption of the file icon being rebuilt (at most 130 bytes)
  int32_t mergePending;               // merge: the merged cell's paragraph is being replaced
  int32_t fitToWindow[kOutputTableDepths];    // fit-to-window set: the table at this depth fits
  uint16_t fitLastRight[kOutputTableDepths];  // ... and the right margin of its last cell
  // A text match that began in one text record and runs on into the next: that next record and the
  // bytes at its start that the match took (null: none).
  const CDRecordNode* matchCarryNode;
  uint32_t matchCarryBytes;
  // While a matching action writes a link around text it cut from the item's own runs, the link
  // builders leave the visible text to it: they call this where they would write that text.
  RTStatus (*linkTextWriter)(AlterContext_Info* context, void* argument);
  void* linkTextArgument;

  // Kept for the builders, the copier and the replay routines.
  uint16_t WrappedSignature;          // the signature wrapped by the last BEGIN record
  uint16_t CurrentColumn;             // AppendRow: the text slot of the cell being built (the cells
  uint16_t VisibleCellsBuilt;         // a reader sees, counted from 0; none for a covered one) ...
  int32_t FirstParagraphInCell;       // ... and whether its first paragraph,
  int32_t FirstPABRefInCell;          // first paragraph reference
  int32_t FirstTextInCell;            // and first text are still to come
  uint16_t NestedTableCount;
  const char* CopyProperties;         // read while an image resource is copied inline
  uint16_t PABShift;                  // added to the paragraph ids of copied rich text
  uint32_t SourceNote;                // the current copy's source note
  uint16_t LastPABHideID;             // last definition that received a hide-when record ...
  int32_t PABHideWritten;             // ... and that it was written
  uint8_t RecordWorkArea[kRecordWorkAreaSize];
  CDRecordNode* PendingWrapperList;   // records around the text run being replaced, in order
  const char* FindText;               // text replacement: find text and length (0: to its NUL),
  uint16_t FindTextLength;
  const char* ReplacementText;        // the replacement and its length (0: to its NUL),
  uint16_t ReplacementTextLength;
  int32_t FindWildcards;              // and the call's wildcard switch

  // The HTML import's: three paragraph-definition images (a definition and 8 bytes of extension)
  // that an import of an item's own HTML starts from.
  uint8_t importPABTemplates[3][kWalkPABImageSize];
  // The pictures of the MIME message whose HTML is being imported, for its "cid:" addresses (null:
  // none); not owned.
  const MimeImage_Info* ImportImageParts;
  // The HTML being imported is a received message's (the chunk's ReceivedMail): 1, else 0.
  uint32_t ImportReceivedMail;
  // Set for the parse of a received message whose note does not allow pictures from outside it: the
  // parse refuses the text for the first element that loads one, which it keeps here; not owned.
  OutsidePicture_Info* ImportRefusedPicture;
  // ConvertBitmaps: the bitmap being walked was left out of the budget and stays as it is, its tables
  // and segments with it: 1, else 0.
  int32_t keepBitmapRun;
  // The note's attachments by name, for the walk's look-ups of pictures kept in attachments (made by
  // the first action that asks; owned by the walk, which deletes it; null: each look-up walks the
  // note's items).
  class AttachmentIndex* attachments;
  // 1 once the walk met a record of a target.
  uint32_t targetsBegun;
  // AppendRow: the first record of the target the walk is in.
  uint32_t targetFirstRecord;
  // Remove: the current target dropped a paragraph record or reference, so the paragraph state in
  // force behind it must be written again.
  int32_t droppedParagraphMark;
  // Remove: the current target starts the item's text (only definitions lie in front of it).
  int32_t removalAtItemStart;
  // Remove: the node of the last record the removal took (dropped or kept), which tells whether the
  // record a target closed at was its own.
  CDRecordNode* lastRemovedNode;
  // Remove and AppendRow: the records the walk writes changed in place of the working list's own
  // (renumbered cells, shorter spans, pre-table row counts); owned by the walk; null: none.
  struct RecordRewrites_Info* recordRewrites;
};

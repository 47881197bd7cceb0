// One rich-text item of one document, seen through a session: connected to an item of a note (opened
// by the item itself or borrowed from the caller), worked on through chunks, and saved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/chunkevents.h"
#include "platform/export.h"
#include "store/hostapi.h"

class LSXLsiSession;
class TavloRTChunk;
struct ParagraphChanges_Info;
class PoolBlock;
struct CDRecordList_Info;
struct _StyleMapping_Info;
class PictureParts_Info;

constexpr size_t kConversionBufferSize = 65406;
constexpr size_t kFaceTableSlots = 255;
constexpr size_t kFaceEntrySize = 34;
// Server, database path and item name arguments: 1 to 256 characters.
constexpr size_t kMaxNameArgument = 256;
constexpr uint16_t kErrorBadName = 20013;
// The definition of an item's default chunk.
constexpr const char* kRichTextEverything = "Everything";

// The fonts (font texts) an item starts with for what the engine writes in its own look: links to
// URLs and documents, action hotspots (buttons), highlights and the permanent pen.
inline constexpr char kDefaultLinkFont[] = "BLUE +UNDERLINE";
inline constexpr char kDefaultButtonFont[] = "DARKGREEN +UNDERLINE";
inline constexpr char kDefaultHighlightFont[] = "RED +BOLD";
inline constexpr char kDefaultPermanentPenFont[] = "BLUE +BOLD";

// A font text the item holds, or the fallback where it holds none (null or empty).
inline const char* FontTextOr(const char* font, const char* fallback) {
  return font != nullptr && font[0] != '\0' ? font : fallback;
}

// Silences four engine messages (opening a note, creating a design note, two link builders) while
// set. Process-wide: every new item sets it from its own SuppressMessages (0).
extern uint16_t SuppressMessagesFlag;

// A pool block held with its data pointer.
struct PoolBuffer {
  PoolBlock* Block = nullptr;
  uint8_t* Data = nullptr;
};

struct RTItemState {
  uint16_t ReplacedByMime = 0;
  uint32_t BorrowedHandles = 0;
  PoolBuffer ConversionBuffer;
  PoolBuffer ConversionInput;
  CDRecordList_Info* CachedRecords = nullptr;
  // Set by a caller that only reads the item and replaces none of its stored instances while its
  // records are loaded (a one-shot conversion): the loaded list then points into the stored values,
  // which it keeps locked until it is freed, instead of holding a second copy of the whole item. A
  // delete or replace of such an instance meanwhile fails as locked rather than leaving the list
  // pointing at freed bytes. The caller frees the list before it closes the note.
  uint16_t BorrowStoredRecords = 0;
  // The embedded pictures of the records by their bytes, lent by the MIME builder while its HTML part
  // is rendered: each picture's "cid:" names the one part that carries it (store/partimages.h). Not
  // owned; null at every other time.
  PictureParts_Info* MimePictures = nullptr;
  CDRecordList_Info* OutputList = nullptr;
  CDRecordList_Info* ImportList1 = nullptr;
  CDRecordList_Info* ImportList2 = nullptr;
  uint8_t FaceTable[kFaceTableSlots][kFaceEntrySize] = {};
  uint16_t FaceCount = 0;
  _StyleMapping_Info* StyleMappingList0 = nullptr;
  _StyleMapping_Info* StyleMappingList1 = nullptr;
  uint16_t ForceToWindow = 0;
  uint8_t TextTemplate[8] = {};
  uint32_t DesignBody = 0;
  uint32_t ImageResourceItem = 0;
  uint32_t EmptyTextInWrapper = 0;
  uint32_t ClientPreference = 0;
  uint32_t SkipFF68Records = 1;
};

class TAVLO_EXPORT TavloRTItem {
 public:
  LSXLsiSession* Session = nullptr;
  TavloRTItem* Next = nullptr;
  TavloRTChunk* DefaultChunk = nullptr;
  char* Server = nullptr;        // heap copies; null is an empty text
  char* DatabasePath = nullptr;
  char* ItemName = nullptr;
  uint32_t Database = 0;
  uint32_t NoteID = 0;
  uint32_t NoteHandle = 0;
  char* ActionHotspotFont = nullptr;
  uint16_t AutoDecrypt = 1;
  uint16_t AutoMergeText = 1;
  uint16_t AutoSave = 0;
  uint16_t CacheRecords = 0;
  uint16_t CacheLinkMatching = 1;
  uint16_t ImportNativeImages = 1;
  char* URLFont = nullptr;
  char* HyperlinkFont = nullptr;
  char* HighlightFont = nullptr;
  char* PermanentPenFont = nullptr;
  char* PopUpFont = nullptr;
  // The item's font of links, buttons, highlights and the permanent pen, or the one it starts with
  // where it holds none.
  const char* URLFontOrDefault() const { return FontTextOr(URLFont, kDefaultLinkFont); }
  const char* HyperlinkFontOrDefault() const { return FontTextOr(HyperlinkFont, kDefaultLinkFont); }
  const char* ActionHotspotFontOrDefault() const { return FontTextOr(ActionHotspotFont, kDefaultButtonFont); }
  const char* HighlightFontOrDefault() const { return FontTextOr(HighlightFont, kDefaultHighlightFont); }
  const char* PermanentPenFontOrDefault() const { return FontTextOr(PermanentPenFont, kDefaultPermanentPenFont); }
  uint16_t PermanentPen = 0;
  char* ImportExportFile = nullptr;
  uint16_t SuppressMessages = 0;
  uint8_t DefaultFontSize = 10;
  uint8_t DefaultFontColor = 0;
  uint8_t DefaultFontAttributes = 0;
  uint8_t DefaultFontFace = 1;
  uint16_t DefaultTableWidth = 8640;
  uint16_t IsConnected = 0;
  uint16_t Modified = 0;
  uint16_t LastStatus = 0;
  uint16_t ErrorNumber = 0;
  uint8_t AttachmentKey[19] = {};
  RTItemState* State = nullptr;

  explicit TavloRTItem(LSXLsiSession* session);
  ~TavloRTItem();
  TavloRTItem(const TavloRTItem&) = delete;
  TavloRTItem& operator=(const TavloRTItem&) = delete;

  // Opens the database and note itself and attaches to the item; create: make a blank rich-text
  // item when it is missing.
  RTStatus Connect(const char* server, const char* databasePath, uint32_t noteID, const char* itemName,
                   uint16_t create);
  // Opens them and creates the item (replace: also when it exists).
  RTStatus Create(const char* server, const char* databasePath, uint32_t noteID, const char* itemName,
                  uint16_t replace);
  // Borrow the caller's open note.
  RTStatus ConnectBackend(uint32_t note, const char* itemName, uint16_t create);
  RTStatus CreateBackend(uint32_t note, const char* itemName, uint16_t replace);
  // Borrows the note of another item.
  RTStatus ConnectBackendInternal(TavloRTItem* other, const char* itemName);
  // Opens a design note (by name, class pattern, optionally as a clone) and attaches to one of its items.
  RTStatus ConnectFormBody(const char* server, const char* databasePath, const char* designName,
                           const char* cloneName, const char* classPattern, const char* itemName);
  RTStatus ConnectForm(const char* server, const char* databasePath, const char* designName, const char* cloneName);
  RTStatus ConnectFileResource(const char* server, const char* databasePath, const char* designName,
                               const char* cloneName);
  RTStatus ConnectFrameSet(const char* server, const char* databasePath, const char* designName,
                           const char* cloneName);
  RTStatus ConnectImageResource(const char* server, const char* databasePath, const char* designName,
                                const char* cloneName);
  RTStatus ConnectPage(const char* server, const char* databasePath, const char* designName, const char* cloneName);
  RTStatus ConnectSharedField(const char* server, const char* databasePath, const char* designName,
                              const char* cloneName);
  RTStatus ConnectSubform(const char* server, const char* databasePath, const char* designName,
                          const char* cloneName);
  // Checks its arguments and opens the item's own database and note again; copies nothing.
  RTStatus CopyItem(const char* server, const char* databasePath, uint32_t noteID, const char* itemName,
                    uint16_t option);
  // Copies this item's rich text into an item of the given note.
  RTStatus CopyBackend(uint32_t note, const char* itemName, uint16_t replace);
  // The item's work on other items of its note (objects/formulaitem.h says what each does): the
  // formula text of a formula item, a formula item replaced, the print header or footer replaced, the
  // checksum digits of the item, and the release of argument buffers (there is nothing to release).
  uint16_t GetFormulaItem(const char* itemName, char* buffer, size_t capacity);
  RTStatus SetFormulaItem(const char* itemName, const char* formulaText, uint16_t length);
  RTStatus ResetHeaderFooter(uint16_t isHeader, const char* text, uint32_t fontID, const char* fontName);
  RTStatus CalculateRTItemCRC(char* buffer, size_t capacity, uint16_t sizeDigits, uint16_t sumDigits);
  void CleanupArgBuffer(uint16_t number);
  // A new chunk of this item selected by the definition, or null.
  TavloRTChunk* DefineChunk(const char* definition);
  // HTML rendering of the item (the work is in objects/genentry.h).
  void SaveAsHTMLInternal(const char* target, const char* generationMode, const char* options,
                          uint16_t optionsLength, char* outputBuffer, size_t outputCapacity, int32_t toFile,
                          ActOnTextFn actOnText, QueryLinkDataFn queryLinkData);
  void ConvertToHTML(const char* itemName, const char* generationMode, const char* options, uint16_t optionsLength,
                     QueryLinkDataFn queryLinkData);
  void ExportToHTML(const char* fileName, const char* generationMode, const char* options, uint16_t optionsLength,
                    QueryLinkDataFn queryLinkData);
  // Writes the cached records back as the item's instances; 0, or the failing status with the
  // cached records and the stored item as they were.
  RTStatus Commit();
  // Parses a paragraph style string (and its criteria text) into a change set; see store/pabdef.h.
  RTStatus ParseParagraphString(const char* text1, const char* text2, ParagraphChanges_Info* changes);
  // Commits when records are cached, then updates the note.
  RTStatus Save();
  // Disconnects the item and frees what it holds, keeping the item object.
  void CleanupTraces();

  // Record conversion between the on-disk and the host layout, in the item's conversion buffers.
  uint16_t CanonicalLength(uint16_t signature, uint16_t length);
  uint16_t NonCanonicalLength(uint16_t signature, uint16_t length);
  uint8_t* ConvertFromCanonicalData(const uint8_t* record, uint16_t signature, uint32_t* length);
  uint8_t* ConvertToCanonicalData(const uint8_t* record, uint16_t signature, uint32_t* length);

  // Replaces the item by the smallest valid rich text (one paragraph definition and reference, one
  // empty text run in the template font), appended with no item flags; the former instances are
  // deleted only once it is in. 0, 263 without memory, or the host's status.
  RTStatus CreateBlankRichTextItem();
  // Replaces the item by the file at path as a file resource's value (a file header with the
  // extension, segments of 10,240 bytes) and sets "$FileSize". 259 when the file cannot be opened or
  // read whole, 263 above 64,382 bytes, or the host's status.
  RTStatus CreateFileResourceRichTextItem(const char* extension, const char* path);
  // Writes the item as a .CD file at targetPath, or through an editor export filter (found by
  // filterHint, else by the target's extension) into targetPath. Nothing is written, and 0 returned,
  // for a target neither a filter nor ".CD" names. 0, the filter's status, 20029 for an item with an
  // instance that is not rich text, or the failing status (objects/cdfile.h).
  RTStatus Export(const char* targetPath, const char* filterHint);
  // --- Imports into the item (objects/itemimport.cpp). Both replace the item's value by the rich
  // text the HTML import makes on the item's default chunk, which they define anew; the item keeps
  // its former value when the conversion fails.
  // The HTML held in sourceItem of the item's own note (the note argument is not used), styled by
  // the file resource "UseCSSFile=" names (absent: "fck_editorarea.css"; empty: none). prefix
  // (prefixLength bytes; 0: none) becomes the options' "LocalResourcePrefix="; options is then cut
  // to optionsLength bytes when that is not 0. 0; 257 when a working item cannot be made, connected
  // or loaded; else the default chunk's error number (20032: no source).
  RTStatus ConvertFromHTMLBackend(uint32_t note, const char* sourceItem, const char* options,
                                  uint16_t optionsLength, const char* prefix, uint16_t prefixLength);
  // The HTML part of the item's native MIME value mimeItem, with its GIF and JPEG pictures (found by
  // "cid:") and its inline application parts (attached to the note as files). options: the import's
  // (empty: the part's character set). 0 when converted, or when the note has no such item (the
  // item is then not rich text); 14409 when the message holds pictures that cannot be rendered;
  // 257 when the HTML loads pictures from outside and the note does not allow that; 546 when there is
  // no HTML part; 263 without memory; else the import's status. Only a success changes the note.
  RTStatus ConvertFromMIMEBackend(uint32_t note, const char* mimeItem, const char* options, uint16_t unused1,
                                  const char* unusedText, uint16_t unused2);
  // Does nothing: 0.
  RTStatus ConvertFromHTML(const char* text1, const char* text2, uint16_t number1, const char* text3,
                           const char* text4, uint16_t number2);
  // Empties style-mapping list 1 (non-zero) or list 0.
  void ClearStyleMappings(int list);
  // Appends a mapping made by the HTML writer (flags 0x10) to list 1: the opening text cut to 127
  // bytes, the closing text to 31 (null texts are empty). Nothing happens without a state block or
  // memory.
  void CreateInternalStyleMapping(const char* openText, const char* closeText, uint32_t fontID);
  // The first node of list 1 (list non-zero) or list 0 marked 0x04 or 0x10 with that FONTID; null
  // when there is none.
  _StyleMapping_Info* GetStyleMappingByFontID(uint32_t fontID, int list);

  // --- MIME conversion (mime/mimebuilder.cpp, mime/mimeentry.cpp). None returns a result: the
  // outcome is left in LastStatus and ErrorNumber (20014 for a failing step).
  // The builder. target: note form, the name of the part items (empty: the item's own name); file
  // form, the file path (empty: "export.mht"); buffer form, the page number as decimal text. The
  // buffer form is chosen when a buffer and a target are given and the target's value is 0 or more;
  // otherwise toFile chooses the file or the note form. htmlHeader: the HTML part's header lines
  // without their last line end (empty: built from the options); plainHeader: the text/plain part's,
  // or none. An options length of 0 measures the text. length: in, the buffer's capacity; out, the
  // bytes still held in it. htmlPartMode 1: the HTML rendering is the body and the note is saved
  // only with "ForceSave=YES"; 0: an attached file or the plain-text rendering, saved unless
  // "OverrideSave=YES".
  void SaveAsMimeInternal(const char* target, const char* htmlHeader, const char* plainHeader,
                          const char* writerFormat, const char* options, uint16_t optionsLength,
                          const char* writerOptions, uint16_t writerOptionsLength, char* buffer, uint32_t* length,
                          int htmlPartMode, int toFile, ActOnTextFn outputCallback, QueryLinkDataFn queryLinkData);
  // The note form into the item named by target.
  void ConvertToMIME(const char* target, const char* htmlHeader, const char* plainHeader, const char* writerFormat,
                     const char* options, uint16_t optionsLength, const char* writerOptions,
                     uint16_t writerOptionsLength, QueryLinkDataFn queryLinkData);
  // The file form into the file at path.
  void ExportToMIME(const char* path, const char* htmlHeader, const char* plainHeader, const char* writerFormat,
                    const char* options, uint16_t optionsLength, const char* writerOptions,
                    uint16_t writerOptionsLength, QueryLinkDataFn queryLinkData);
  // The buffer form, paged: page 0 is as much of the message as fits, page N its N-th output block
  // (see mime/mimeentry.h). length: in, the buffer's capacity; out, the page's length; the page is
  // NUL-terminated. Without a callback the session's output blocks collect the pages.
  void GenerateMIMEForRTItem(uint16_t page, const char* htmlHeader, const char* plainHeader,
                             const char* writerFormat, const char* options, uint16_t optionsLength,
                             const char* writerOptions, uint16_t writerOptionsLength, char* buffer,
                             uint32_t* length, ActOnTextFn outputCallback, QueryLinkDataFn queryLinkData);

  // --- Properties by name (objects/itemprops.cpp, table ItemPropertyTable); names compare without
  // regard to case. A switch or a number reads as its value; a text property or an unknown name as 0.
  double GetPropertyNumber(const char* name);
  // Always 0. Read-only rows show "@Orvel: Unable to set read-only property '%s'" and change nothing.
  uint16_t SetPropertyNumber(const char* name, double value);
  // Every property reads as an empty text: the buffer (when it has room) is emptied; 0.
  uint16_t GetPropertyText(const char* name, char* buffer, uint16_t capacity);
  // 1 when a property was set, else 0. A length of 0 takes the value up to its terminating zero; a
  // null value makes the name an option string, accepted (1) when it holds '=' and applied to no row.
  uint16_t SetPropertyText(const char* name, const char* value, uint16_t length);

 private:
  void AttachNote(uint32_t database, uint32_t note, int borrowed);
  void ReleaseNote();
  RTStatus OpenOwnNote(const char* server, const char* databasePath, uint32_t noteID, const char* itemName,
                       uint32_t* note);
  void DropRecordLists();
  void ConnectFontTable();
  RTStatus ConnectResult() const;
  RTStatus BorrowNote(uint32_t note);
  int ConnectExisting(uint32_t note, int reportOtherTypes);
};

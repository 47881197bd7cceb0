// The mail-conversion add-in: the extension manager's entry points (MainEntryPoint, EMHandlerProc),
// start-up and shutdown, the event handler with its conversion road, the conversion mutex, the
// message filters, the link pass's tracked blocks, the open and update paths, and the small text and
// file services. It is a client of the exported classes; the one front door of addin/.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "addin/linkcontext.h"
#include "addin/linkrewrite.h"
#include "platform/export.h"
#include "platform/extmgr.h"
#include "platform/namedmutex.h"
#include "platform/notesdb.h"
#include "store/hostapi.h"

class LSXLsiSession;
class TavloRTItem;

// ---------------------------------------------------------------------------------------------
// Entry points (exported with C linkage)

extern "C" {
// The extension manager's start-up entry: runs once per process, before any event.
TAVLO_EXPORT uint16_t MainEntryPoint();
// The handler of every registered event.
TAVLO_EXPORT uint16_t EMHandlerProc(plat::EmRecord* record);
}

// Load and unload of the module; reason kDllProcessAttach, kDllProcessDetach, kDllThreadAttach or
// kDllThreadDetach. Always 1. Called by the module's constructor and destructor.
constexpr uint32_t kDllProcessDetach = 0;
constexpr uint32_t kDllProcessAttach = 1;
constexpr uint32_t kDllThreadAttach = 2;
constexpr uint32_t kDllThreadDetach = 3;
int DllMain(void* module, uint32_t reason, void* reserved);

// ---------------------------------------------------------------------------------------------
// Process-wide values

constexpr const char* kProductText = "iVornastel Gateway";
constexpr const char* kVersionText = "tavlo 1.0";
constexpr const char* kNoticeText = "converts outgoing rich-text mail into MIME";
// The words of the log line that says why a conversion failed, between the product's name with the
// process and the reason: "iVornastel Gateway (Router): conversion failed (status 7: ...)".
constexpr const char* kConversionFailedWords = "): conversion failed (";
// What a debug setting ("iVornastelDebug") has the add-in hand the host message routine, by how each
// line begins: the start of a conversion ("iVornastel: Converting email ..."), its end ("Converted to
// MIME by iVornastel ...") and the send flags ("EM_MAILSENDNOTE: ..."). A host that tells its user
// what went wrong tells these apart: they trace what was asked for, and say nothing wrong.
constexpr std::string_view kDebugMessageBeginnings[] = {"iVornastel: Converting ", "Converted to MIME by iVornastel",
                                                        "EM_MAILSENDNOTE: "};
inline bool IsDebugMessage(std::string_view text) {
  for (const std::string_view beginning : kDebugMessageBeginnings)
    if (text.substr(0, beginning.size()) == beginning) return true;
  return false;
}
constexpr uint16_t kContinueStatus = 725;
constexpr size_t kProcessKindSize = 16;
constexpr size_t kProcessTextSize = 128;
constexpr size_t kHostPathMax = 1024;

// One row of the event table.
struct EventRegistration_Info {
  uint16_t EventId;
  uint16_t RegistrationFlags;
  uint32_t RegistrationHandle;
  const char* EventName;
};
// The rows: 164 and 83, both before the host acts, then the end row (no name).
extern EventRegistration_Info EventRegistrationTable[3];

// Written by event threads, hence atomic.
extern std::atomic<uint16_t> AddinDebugLevel;
extern std::atomic<uint16_t> RecipientFilterMode;
extern std::atomic<int> OutboundRenderingState;

extern uint32_t AddinEnabled;
extern int32_t HandlerReturnCode;
extern char ProcessKind[kProcessKindSize];
extern uint32_t ServerSideProcess;
extern uint16_t RecursionId;
// Serialises conversions in the process; made on process attach.
extern std::mutex* ConversionLock;
// Guards the named mutex's creation, wait and release; made at start-up.
extern std::mutex* ConversionMutexGuard;
// The one process-wide engine session.
extern LSXLsiSession* AddinSession;

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

// Registers the handler for one table row, as the process may; 0 for the end row and skipped rows.
uint16_t RegisterEventHandlers(int row);
// The same filter, then the deregistration of the row's handle.
uint16_t DeregisterEventHandlers(int row);
// Undoes start-up when it accepted the process.
void ShutdownAddin();
// Installed by start-up. For SIGSEGV, SIGILL and SIGFPE (a fault of the running code) it restores the
// default action and raises the signal again, so the faulting instruction is never resumed; for the
// others it re-installs itself and returns.
void SignalHandler(int signal);

// Host and text helpers.
int GetHostExecutablePath(char* buffer, size_t size);
int GetHostExecutableUpper(char* buffer, size_t size);
// The part after the last '\' and then after the last '/'.
const char* GetFileNamePart(const char* path);
void UpperCaseText(char* text);
// At most size - 1 characters and a terminator; size 0 writes nothing.
void CopyTextBounded(char* target, const char* source, size_t size);
// First position of pattern in text, case ignored; null when either is null or no match.
const char* ContainsNoCase(const char* text, const char* pattern);
void DebugHook();

// The HTML parser's tables (built at start-up, freed at shutdown) come from htmlparser/htmlparser.h.

// ---------------------------------------------------------------------------------------------
// The conversion road

// The fixed options every conversion adds after "iVornastelMIMEProperies".
constexpr const char* kFixedOptions = "iVornastel='Yes' charset='iso-8859-1' Overwrite='Yes' ForceSave='No' ";
constexpr const char* kHtmlPartHeader = "Content-Type: text/html; charset=\"iso-8859-1\"";
constexpr size_t kOptionsMax = 2047;

// Builds the options text: the notes.ini value (a blank added when it does not end in one), the
// fixed options, and " ProcName='%s' ". The result is cut at capacity - 1.
void BuildConversionOptions(const char* processText, char* options, size_t capacity);

// The link pass over an outgoing message, run before its conversion: reads the pass's settings into
// the context, and holds, copies or rewrites the message's links as they ask. 1 when the message is
// to be converted (the modified flag, when given, is then set to 1 if the pass ran), 0 when it is to
// be left alone (held, or not in a limited database).
int RunLinkPass(plat::DbHandle db, plat::NoteHandle note, const char* processText, uint32_t* modifiedFlag,
                LinkContext_Info* context);

// Shared steps of the conversion paths (user messages go through ShowHostMessage, store/hostapi.h):
// whether the note's "Body" is native MIME (data type 25); every graphic whose picture is kept in an
// attachment made inline, in one walk over the item (one graphic that cannot be is left as it stands,
// as a walk of its own on it would fail; an item that has none is left unwritten).
bool BodyIsNativeMime(plat::NoteHandle note);
void SetAttachedGraphicsInline(TavloRTItem* item);

// ---------------------------------------------------------------------------------------------
// The message as it came, kept around its conversion

// What a conversion path answers when a failed conversion could not put the message back: any
// answer but the continue status stops the router's save, so a damaged message is never sent.
constexpr uint16_t kMessageNotRestored = 263;

// How often a restore is tried before the message is given up as not restored: a failure on the way
// may be passing (a memory block the host could not give this once).
constexpr int kRestoreAttempts = 3;

// The items of a note as they stood (names, flags, data types and values, in order).
class MessageSnapshot {
 public:
  // Copies every item; false when one could not be read or the copy could not be had (the note is
  // then not to be converted).
  bool Take(plat::NoteHandle note) noexcept;
  // Puts the saved items back. They are appended first and only then are the items the note holds
  // now deleted, so a failing append leaves the note as it was before the restore (the appended ones
  // taken out again). Up to kRestoreAttempts attempts, each appending the whole saved message behind
  // whatever the note holds then, so that what an earlier attempt left goes with the rest. false when
  // every attempt failed.
  bool Restore(plat::NoteHandle note) const noexcept;
  size_t ItemCount() const { return items_.size(); }

 private:
  bool PutBack(plat::NoteHandle note) const;
  struct Item {
    std::string Name;
    uint16_t Flags;
    uint16_t DataType;
    std::vector<uint8_t> Data;  // without the data-type word
  };
  std::vector<Item> items_;
  bool taken_ = false;
};

enum class SnapshotOutcome {
  Converted,    // the conversion succeeded
  Restored,     // it failed (or threw) and the message is back as it came
  NotRestored,  // it failed and the message could not be put back: it must not be saved
  NoSnapshot,   // the message could not be copied first, so it was not converted
};

// Runs convert(state) on the note under a snapshot taken first: when it answers false or throws, the
// note is restored. Every outcome but Converted is logged with the process text; keptBody names what
// the message keeps on a restore ("rich-text", "MIME").
using SnapshotConversion = bool (*)(void* state);
SnapshotOutcome RunUnderSnapshot(plat::NoteHandle note, const char* processText, const char* keptBody,
                                 SnapshotConversion convert, void* state) noexcept;
template <typename Convert>
SnapshotOutcome ConvertUnderSnapshot(plat::NoteHandle note, const char* processText, const char* keptBody,
                                     Convert& convert) noexcept {
  return RunUnderSnapshot(
      note, processText, keptBody, [](void* f) { return static_cast<bool>((*static_cast<Convert*>(f))()); },
      &convert);
}

// The add-in's own record of the messages it converted or whose links it rewrote in this process, by
// universal id. It takes the place of looking for "iVornastelStamp" (still written), which a message
// could bring with it to switch the add-in off. It holds the last kProcessedRecordSize messages; one
// that has left it is declined all the same once its "Body" is native MIME.
constexpr size_t kProcessedRecordSize = 4096;
void RecordProcessed(plat::NoteHandle note);
bool WasProcessed(plat::NoteHandle note);
void ForgetProcessed();

// Whether the engine's conversion into native MIME succeeded on the note: no failure in the item or
// its default chunk, a native MIME "Body", and the version and message id items (the builder goes on
// past an item it could not write; a message without them would leave half-converted).
bool MimeConversionSucceeded(const TavloRTItem* item, plat::NoteHandle note);

// An engine item, its default chunk deleted with it.
struct EngineItemDeleter {
  void operator()(TavloRTItem* item) const noexcept;
};
using EngineItem = std::unique_ptr<TavloRTItem, EngineItemDeleter>;

// A test hook called with the note just before the conversion and after it (phase 0 and 1).
using ConversionObserver = void (*)(plat::NoteHandle note, int phase);
void SetConversionObserver(ConversionObserver observer);

// ---------------------------------------------------------------------------------------------
// Conversion mutex

constexpr const char* kConversionMutexName = "iVornastel";
// Tests scope the name so that parallel runs never meet (empty restores kConversionMutexName).
void SetConversionMutexName(const char* name);
// 1 when the mutex is held (*handle set), 0 when not (*handle 0).
int LockConversionMutex(plat::NamedMutexHandle* handle);
// Releases and closes; 0.
int UnlockConversionMutex(plat::NamedMutexHandle* handle, int taken);

// ---------------------------------------------------------------------------------------------
// Message filters

int HasInternetRecipient(plat::NoteHandle note, uint16_t mode, uint32_t processFlag);
int PassesDatabaseFilter(plat::DbHandle db, plat::NoteHandle note, const char* processText, int requireBox,
                         uint32_t serverSide);
int ProbeDocBeingEdited(plat::NoteHandle note);

// ---------------------------------------------------------------------------------------------
// Tracked blocks of the link pass

constexpr uint32_t kTrackedBlockMax = 65374;

struct TrackedBlock_Info {
  uint32_t Size;
  uint32_t UseCount;
  uint16_t OwnerLine;
  char SourceTag[10];
  uint32_t MemoryHandle;
  void* LockedPointer;
  TrackedBlock_Info* NextBlock;
};

// A block of at least size bytes, tagged with its holder; null when it cannot be had, and for a
// request larger than kTrackedBlockMax (a smaller block would be overrun by its caller).
TrackedBlock_Info* GetTrackedBlock(LinkContext_Info* context, int line, const char* file, uint32_t size);
void ReleaseTrackedBlock(LinkContext_Info* context, TrackedBlock_Info* block);
void ReleaseTrackedPointer(LinkContext_Info* context, void* address);
TrackedBlock_Info* NewTrackedBlock(LinkContext_Info* context, uint32_t size);
void FreeTrackedBlock(LinkContext_Info* context, TrackedBlock_Info* block);
void DeallocateAllTracked(LinkContext_Info* context);

// ---------------------------------------------------------------------------------------------
// Hold and trace copies

// Holds the message in the mail box ("RoutingState" "HOLD", the old state kept in "QUORRoutingState")
// unless the add-in processed it already (WasProcessed) or its "Body" is native MIME. Always 0.
uint16_t HoldMessage(plat::NoteHandle note);
// Copies every item of the source into the target but objects (data type 3, the "$FILE" items). 0.
uint16_t CopyAllItems(plat::NoteHandle source, plat::NoteHandle target);
// A held copy of the message, with its universal id, saved into the database at the path; 0 or the
// failing host status (the open and create failures are logged).
uint16_t CopyToTraceDatabase(plat::NoteHandle note, const char* databasePath);

// ---------------------------------------------------------------------------------------------
// The link pass

// The remaining settings, the guards against processing a message twice, the rewrite, the stamp and
// the NDL attachments. 0, or the status of the rewrite.
uint16_t ProcessLinks(LinkContext_Info* context, plat::NoteHandle note);
// 1 when count is over the link limit (a held copy then goes to "iVornastelLogDb"), else 0.
int CheckDocLinkLimit(LinkContext_Info* context, plat::NoteHandle note, uint32_t count);
// The banner lines in front of the rewritten body; the status of the last record written.
uint16_t PrependLinkBanner(LinkRewrite_Info* rewrite);
// 1 when "iVornastelPreventMultipleProcessing" is set and an attachment's name ends in ".ndl" (any case).
int HasNDLAttachment(LinkContext_Info* context, plat::NoteHandle note);
// 1 when the message passes the compiled formula; no formula passes, and so does one that cannot be
// computed (the limit is then not applied rather than every message refused).
int MatchesLimitUsageFormula(LinkContext_Info* context, plat::NoteHandle note, plat::MemHandle formula);

// Output segments. Each answers 0, 263 (a line logged) or a host status.
uint16_t AddRewriteSegment(LinkRewrite_Info* rewrite);
uint16_t CloseRewriteSegment(LinkRewrite_Info* rewrite);
// Replaces the note's items of the name by one item per segment. The new items are appended before
// the old ones are deleted, and a failure undoes what was done: the note never holds part of a body.
uint16_t ReplaceItemWithSegments(LinkRewrite_Info* rewrite, const char* itemName);
uint16_t FreeRewriteSegments(LinkRewrite_Info* rewrite);
// Copies a record into the segments (an odd length gets one zero byte); records never span segments.
uint16_t AppendRewriteRecord(const uint8_t* record, uint32_t length, LinkRewrite_Info* rewrite);
uint16_t StagePendingRecord(const uint8_t* record, uint32_t length, uint16_t signature, LinkRewrite_Info* rewrite);
// Writes the pending records out unchanged and empties the buffer.
uint16_t FlushPendingRecord(LinkRewrite_Info* rewrite);
// A text run of the text and zeroCount zero bytes (line breaks); styled: blue and underlined.
uint16_t AppendLinkTextRecord(const char* text, LinkRewrite_Info* rewrite, uint16_t zeroCount, bool styled);
// A URL hotspot (type 11, flags 0x1008) around the link text as a styled run, between empty runs.
uint16_t AppendURLHotspot(const char* linkText, const char* url, LinkRewrite_Info* rewrite);

// The record walk: counts the links (when a banner or a limit asks), then copies every record of the
// item's instances into segments with each link replaced as decided, and replaces the items. 0, 257
// (not valid rich text), 263 (memory) or a host status; on a failure the items stay as they were.
uint16_t RewriteBodyLinks(LinkContext_Info* context, plat::NoteHandle note, const char* itemName);
uint16_t CountItemLinks(plat::NoteHandle note, plat::BlockId item, plat::BlockId value, uint32_t valueLength,
                        LinkRewrite_Info* rewrite);
uint16_t RewriteItemLinks(plat::NoteHandle note, plat::BlockId item, plat::BlockId value, uint32_t valueLength,
                          LinkRewrite_Info* rewrite);
uint16_t CountLinkRecord(const uint8_t* record, uint16_t signature, uint32_t length, LinkRewrite_Info* rewrite);
uint16_t RewriteLinkRecord(const uint8_t* record, uint16_t signature, uint32_t length, LinkRewrite_Info* rewrite);

// What the decision does with one link, told before anything is written (the banner says it): left
// to the MIME rendering; excluded by the server lists; else the database mapping that applies (-1:
// none), whether it has a URL template, whether a URL is written, and whether an NDL file is made.
struct LinkPlan {
  bool Left = false;
  bool Excluded = false;
  int Map = -1;
  bool Template = false;
  bool Url = false;
  bool Ndl = false;
};
// The plan of the link with the context's settings and the link type; log: the server-list
// comparisons are logged at debug level 3 (the decision's own reading, not the count's).
LinkPlan PlanLink(LinkContext_Info* context, uint16_t type, const char* server, const NoteLink_Info& link, bool log);

// Decides one collected link and writes its replacement; the status of the last record written.
uint16_t DecideLinkTarget(LinkRewrite_Info* rewrite, const char* server, const char* comment, const char* anchor,
                          const NoteLink_Info& link);

// Link kinds: 1 database, 2 view, 3 document, 4 document with an anchor.
int LinkKind(const NoteLink_Info& link, const char* anchor);
// The Notes URL text form ("Doc-Link (comment) notes:///replica/view/note "), at most capacity - 1
// bytes; a document link with an anchor is written as a document link. 0.
uint16_t BuildLinkURLText(const char* server, const char* comment, const char* anchor, const NoteLink_Info& link,
                          char* output, size_t capacity);
// Builds the link's NDL text and stores it in the context's table; *ndlNumber is its 1-based number,
// 0 when the table was full. 0 or 263.
uint16_t BuildNDLText(LinkContext_Info* context, plat::NoteHandle note, uint32_t linkNumber, uint16_t* ndlNumber,
                      const char* server, const char* comment, const char* anchor, const NoteLink_Info& link,
                      const char* forcedView);
// Attaches every stored NDL text as "<AttachmentText><n>.ndl"; 0 or the first failing status.
uint16_t AttachNDLFiles(LinkContext_Info* context, plat::NoteHandle note);
// The number in base 26, 'a' to 'z', least significant first (0: empty); output holds 8 bytes.
int EncodeBase26(uint32_t number, char* output);
// "prefix middle number _ time" with random letters and the extension, at most 255 characters; output
// holds 256 bytes. The length.
size_t MakeUniqueFileName(const char* prefix, const char* middle, uint16_t number, const char* extension,
                          char* output);
// Adds the name to the text list "iVornastelAttachments" (no duplicates) and counts its entries.
uint16_t CountAttachmentsList(plat::NoteHandle note, const char* name, uint16_t* count);

// ---------------------------------------------------------------------------------------------
// Open and update paths (events 5, 7, 10, 47, 64, 102; not in the event table)

// Each converts under a snapshot of the message (RunUnderSnapshot): 0, or kMessageNotRestored when a
// failed conversion could not put the message back (the handler then answers it instead of 725).
int HandleOpenEvent(plat::DbHandle db, plat::NoteHandle note, const char* processText, uint32_t serverSide);
int HandleUpdateEvent(plat::DbHandle db, plat::NoteHandle note, const char* processText, uint32_t serverSide);

// ---------------------------------------------------------------------------------------------
// Id texts, settings and temporary files

constexpr uint16_t kTempFileCreateFailed = 264;
constexpr uint16_t kTempFileIoFailed = 270;

void FormatTimedateHex(uint32_t low, uint32_t high, char* target);       // 17 bytes
void FormatTimedateColon(uint32_t low, uint32_t high, char* target);     // 18 bytes
// 33 bytes (hexadecimal form) or 39 (originator form).
void FormatUNIDText(uint32_t fileLow, uint32_t fileHigh, uint32_t noteLow, uint32_t noteHigh, char* target,
                    int originatorForm, int emptyWhenZero);
// The notes.ini text of key (at most 255 characters) from ISO-8859-1 into LMBCS, at most size - 1
// bytes and a terminator; its length, 0 for an absent key.
size_t GetIniText(const char* key, char* target, size_t size);
uint16_t ReadConfigurationDatabase(const char* path, LinkContext_Info* context);
uint16_t CreateTempFile(FILE** file, const char* path);
uint16_t WriteTempFile(FILE* file, const char* text);
uint16_t CloseTempFile(FILE** file);
uint16_t DeleteTempFile(const char* path);

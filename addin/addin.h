// The mail-conversion add-in: the extension manager's entry points (MainEntryPoint, EMHandlerProc),
// start-up and shutdown, the event handler with its conversion road, the conversion mutex, the
// message filters, the link pass's tracked blocks, the open and update paths, and the small text and
// file services. It is a client of the exported classes; the one front door of addin/.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "addin/linkcontext.h"
#include "platform/export.h"
#include "platform/extmgr.h"
#include "platform/namedmutex.h"
#include "platform/notesdb.h"
#include "store/hostapi.h"

class LSXLsiSession;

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

// The link pass (built with the link rewriting): 1 when "iVornastelDocLinkType" is 0; otherwise it
// logs that the pass is not available and answers 0, so the message is left as it is.
int RunLinkPass(plat::DbHandle db, plat::NoteHandle note, const char* processText, uint32_t* modifiedFlag,
                LinkContext_Info* context);

// Shared steps of the conversion paths (user messages go through ShowHostMessage, store/hostapi.h):
// whether the note's "Body" is native MIME (data type 25); the graphic loop
// that makes every graphic stored as an attachment inline, reading the storage text in a buffer of
// storageRoom bytes.
bool BodyIsNativeMime(plat::NoteHandle note);
class TavloRTItem;
void SetAttachedGraphicsInline(TavloRTItem* item, size_t storageRoom);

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
// Open and update paths (events 5, 7, 10, 47, 64, 102; not in the event table)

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

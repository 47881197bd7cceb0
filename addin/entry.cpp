// Load and unload, start-up and shutdown, the event table and its registration, and the host and
// text helpers they use.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "addin/addin.h"
#include "htmlparser/htmlparser.h"
#include "platform/log.h"
#include "platform/nocase.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "store/hostapi.h"
#include "store/librarylock.h"
#include "store/session.h"

// The module's load creates the conversion lock and stores the handler's address; the host's later
// call of MainEntryPoint reads the settings, classifies the process by its executable's file name
// and registers the handler for the table's rows. Each row keeps the handle its registration
// returned, and shutdown walks the same table to give the handles back. AddinEnabled links the two
// halves: ShutdownAddin acts only when start-up accepted the process. The text helpers at the end
// serve the name tests and tolerate null pointers.
EventRegistration_Info EventRegistrationTable[3] = {
    {164, plat::kEmRegisterBefore, 0, "EM_NSFNOTEUPDATEMAILBOX"},
    {83, plat::kEmRegisterBefore, 0, "EM_MAILSENDNOTE"},
    {0, 0, 0, nullptr},
};

std::atomic<uint16_t> AddinDebugLevel{0};
std::atomic<uint16_t> RecipientFilterMode{0};
std::atomic<int> OutboundRenderingState{0};
// 0 until start-up has accepted a router or server process, and 0 again after ShutdownAddin.
uint32_t AddinEnabled = 0;
int32_t HandlerReturnCode = 0;
char ProcessKind[kProcessKindSize] = {};
uint32_t ServerSideProcess = 0;
uint16_t RecursionId = 0;
std::mutex* ConversionLock = nullptr;
std::mutex* ConversionMutexGuard = nullptr;
LSXLsiSession* AddinSession = nullptr;

namespace {

// Set on the first start and not cleared by shutdown, so a later MainEntryPoint call returns 0
// without registering the rows twice.
bool g_startup_ran = false;
plat::EmHandler g_handler_address = nullptr;

// The module's load and unload are its process attach and detach.
__attribute__((constructor)) void ModuleAttach() { DllMain(nullptr, kDllProcessAttach, nullptr); }
__attribute__((destructor)) void ModuleDetach() { DllMain(nullptr, kDllProcessDetach, nullptr); }

// The host file name, lower-cased (empty when the path cannot be had).
void LowerHostFileName(char* out, size_t size) {
  // A failed lookup leaves path empty, so its result needs no test here. size must be at least 1,
  // or out would be read without a terminator.
  char path[kHostPathMax];
  GetHostExecutablePath(path, sizeof path);
  CopyTextBounded(out, GetFileNamePart(path), size);
  for (char* p = out; *p != '\0'; ++p) *p = static_cast<char>(plat::FoldAscii(*p));
}

// The name tests look for substrings and the first match decides. Events 164 and 83 stand in all
// four lists, so the present table passes in any process; the lists matter once a row for another
// event is added. Event 7, for example, would pass only under "lnotes".
bool RowAllowed(uint16_t event, const char* lowerName) {
  static constexpr uint16_t kClient[] = {5, 7, 10, 47, 64, 83, 102, 164};
  static constexpr uint16_t kHttp[] = {5, 10, 47, 64, 83, 102, 164};
  static constexpr uint16_t kServer[] = {5, 10, 64, 83, 164};
  static constexpr uint16_t kOther[] = {83, 164};
  auto listed = [event](const uint16_t* begin, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (begin[i] == event) return true;
    return false;
  };
  if (std::strstr(lowerName, "lnotes") != nullptr) return listed(kClient, std::size(kClient));
  // Tested before "server": a name holding both words gets this list, which also has 47 and 102.
  if (std::strstr(lowerName, "http") != nullptr) return listed(kHttp, std::size(kHttp));
  if (std::strstr(lowerName, "server") != nullptr) return listed(kServer, std::size(kServer));
  return listed(kOther, std::size(kOther));
}

}  // namespace

// The thread reasons match neither branch and change nothing.
int DllMain(void* /*module*/, uint32_t reason, void* /*reserved*/) {
  if (reason == kDllProcessAttach) {
    ConversionLock = new std::mutex;
    g_handler_address = &EMHandlerProc;
  } else if (reason == kDllProcessDetach) {
    // The handlers are deregistered before the lock that serialises conversions is deleted.
    ShutdownAddin();
    delete ConversionLock;
    ConversionLock = nullptr;
  }
  return 1;
}

namespace {

// Status 0 does not prove that handlers were registered: a client, an excluded process and a
// missing directory return 0 as well, so that the host sees no error.
uint16_t StartAddin() {
  if (g_startup_ran) return 0;
  g_startup_ran = true;

  AddinDebugLevel = static_cast<uint16_t>(plat::SettingNumber("iVornastelDebug"));
  // At most four characters, taken by their leading decimal digits: "12345" is 1234, "abc" 0.
  char rc[5];
  if (plat::SettingText("iVornastelForceRC", rc, sizeof rc)) {
    // Four digits at most keep the value at or below 9999, so the sum cannot overflow.
    int32_t value = 0;
    for (const char* p = rc; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
    HandlerReturnCode = value;
  } else {
    HandlerReturnCode = kContinueStatus;
  }

  // path has to outlive fileName, which points into it; the closing log line prints that name in
  // its original case, while the tests use the lowered copy.
  char path[kHostPathMax];
  GetHostExecutablePath(path, sizeof path);
  const char* fileName = GetFileNamePart(path);
  char lower[kHostPathMax];
  CopyTextBounded(lower, fileName, sizeof lower);
  for (char* p = lower; *p != '\0'; ++p) *p = static_cast<char>(plat::FoldAscii(*p));

  if (AddinDebugLevel >= 2) plat::LogWrite(0, "%s: Extension-Manager Init for '%s'...", kProductText, lower);

  // "router" is tested first, so a name with both "router" and "server" counts as a router.
  if (std::strstr(lower, "router") != nullptr) {
    CopyTextBounded(ProcessKind, "Router", sizeof ProcessKind);
  } else if (std::strstr(lower, "server") != nullptr) {
    CopyTextBounded(ProcessKind, "Server", sizeof ProcessKind);
  } else if (std::strstr(lower, "lnotes") != nullptr) {
    CopyTextBounded(ProcessKind, "Client", sizeof ProcessKind);
    plat::LogWrite(0, "%s: Product not intended for Notes client use!", kProductText);
    AddinEnabled = 0;
    return 0;
  } else {
    AddinEnabled = 0;
    if (AddinDebugLevel >= 2) plat::LogWrite(0, "%s: Extension-Manager for '%s' excluded", kProductText, lower);
    return 0;
  }

  char signals[5];
  // Absent or non-numeric text gives 0 and installs nothing; 1 installs all the handlers below but
  // the one for SIGSEGV, and 2 or more adds that one.
  const long signalMode = plat::SettingText("iVornastelSignalHandling", signals, sizeof signals)
                              ? std::strtol(signals, nullptr, 10)
                              : 0;
  if (signalMode > 0) {
    plat::InstallSignalHandler(SIGABRT, &SignalHandler);
    plat::InstallSignalHandler(SIGFPE, &SignalHandler);
    plat::InstallSignalHandler(SIGILL, &SignalHandler);
    plat::InstallSignalHandler(SIGINT, &SignalHandler);
    if (signalMode > 1) plat::InstallSignalHandler(SIGSEGV, &SignalHandler);
    plat::InstallSignalHandler(SIGTERM, &SignalHandler);
  }

  const bool serverOrClient = std::strstr(lower, "server") != nullptr || std::strstr(lower, "lnotes") != nullptr;
  if (serverOrClient || AddinDebugLevel >= 2)
    plat::LogWrite(0, "%s %s: %s", kProductText, kVersionText, kNoticeText);

  // Set before the steps that can fail, so that rows registered ahead of a failure are still
  // deregistered at unload.
  AddinEnabled = 1;

  char directory[256];
  // An empty setting counts as absent and falls back to the data directory. Start-up only needs
  // one of them to exist; the text is not used further down.
  bool haveDirectory = plat::SettingText("iVornastelDirectory", directory, sizeof directory) && directory[0] != '\0';
  if (!haveDirectory)
    haveDirectory = plat::GetDataDirectory(directory, sizeof directory, nullptr) == plat::kOK && directory[0] != '\0';
  if (!haveDirectory) {
    plat::LogWrite(0, "%s: Cannot read Notes directory location", kProductText);
    return 0;
  }

  plat::EmRecursionId recursion = 0;
  uint16_t status = plat::EmCreateRecursionId(&recursion);
  // Must be stored before the loop, since RegisterEventHandlers passes it with each registration.
  RecursionId = recursion;
  if (AddinDebugLevel != 0) DebugHook();
  if (status == 0) {
    // Made before the first registration, so the guard exists by the time a handler can be called.
    if (ConversionMutexGuard == nullptr) ConversionMutexGuard = new std::mutex;
    for (int row = 0; EventRegistrationTable[row].EventName != nullptr; ++row) {
      status = RegisterEventHandlers(row);
      // Rows already registered stay so until ShutdownAddin.
      if (status != 0) break;
    }
  }
  if (status != 0) {
    plat::LogWrite(status, "%s: General Error Initializing Extension Manager", kProductText);
    PrepareHTMLParser(1);
    return status;
  }
  if (AddinDebugLevel >= 2)
    plat::LogWrite(0, "%s: Extension-Manager Init for '%s' successful", kProductText, fileName);
  if (AddinSession == nullptr) AddinSession = new LSXLsiSession();
  PrepareHTMLParser(1);
  return 0;
}

}  // namespace

extern "C" uint16_t MainEntryPoint() {
  const LibraryGuard guard;
  // Nothing may leave into the host: a start-up that ran out of memory is told by a status and a line.
  try {
    return StartAddin();
  } catch (...) {
    LogStoppedEntry("MainEntryPoint");
    return kRTNoMemory;
  }
}

uint16_t RegisterEventHandlers(int row) {
  // Written on each call, even for a row that is then skipped; only a file name containing
  // "lnotes" turns it to 0.
  ServerSideProcess = 1;
  EventRegistration_Info& entry = EventRegistrationTable[row];
  if (entry.EventName == nullptr) return 0;
  char lower[kHostPathMax];
  LowerHostFileName(lower, sizeof lower);
  if (std::strstr(lower, "lnotes") != nullptr) ServerSideProcess = 0;
  if (!RowAllowed(entry.EventId, lower)) return 0;
  plat::EmHandle handle = 0;
  const plat::Status st =
      plat::EmRegister(entry.EventId, entry.RegistrationFlags, g_handler_address, RecursionId, &handle);
  // Kept for DeregisterEventHandlers, which has no other way to name the registration.
  entry.RegistrationHandle = handle;
  return st;
}

uint16_t DeregisterEventHandlers(int row) {
  EventRegistration_Info& entry = EventRegistrationTable[row];
  if (entry.EventName == nullptr) return 0;
  char lower[kHostPathMax];
  LowerHostFileName(lower, sizeof lower);
  // Must answer as it did at registration, or a registered row would be passed over and keep its
  // handler.
  if (!RowAllowed(entry.EventId, lower)) return 0;
  const plat::Status st = plat::EmDeregister(entry.RegistrationHandle);
  entry.RegistrationHandle = 0;
  return st;
}

void ShutdownAddin() {
  if (AddinEnabled == 0) return;
  // The statuses are ignored so that one failing row does not keep the others registered. This
  // comes before the session and the guard are deleted.
  for (int row = 0; EventRegistrationTable[row].EventName != nullptr; ++row) DeregisterEventHandlers(row);
  ReleaseHTMLParserTables();
  delete AddinSession;
  AddinSession = nullptr;
  delete ConversionMutexGuard;
  ConversionMutexGuard = nullptr;
  AddinEnabled = 0;
}

void SignalHandler(int signal) {
  if (signal == SIGSEGV || signal == SIGILL || signal == SIGFPE) {
    // Returning would run the faulting instruction again: end the process as the signal would.
    plat::ResetSignalHandler(signal);
    // Where a signal is blocked while its handler runs, the POSIX default, the raised one is
    // delivered on return and then meets the default action.
    std::raise(signal);
    return;
  }
  // Needed where delivery resets the action to the default. SIGINT and SIGTERM are thus absorbed,
  // while abort() still ends the process after the handler returns.
  plat::InstallSignalHandler(signal, &SignalHandler);
}

int GetHostExecutablePath(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  if (plat::GetHostProgramPath(buffer, size, nullptr) != plat::kOK) {
    // Callers that ignore the result then read an empty name, which start-up treats as an excluded
    // process.
    buffer[0] = '\0';
    return 0;
  }
  return 1;
}

int GetHostExecutableUpper(char* buffer, size_t size) {
  if (GetHostExecutablePath(buffer, size) == 0) return 0;
  UpperCaseText(buffer);
  return 1;
}

// The result points into path and lives no longer than it. "a\b/c" becomes "b/c" and then "c"; a
// path ending in a separator gives an empty text.
const char* GetFileNamePart(const char* path) {
  if (path == nullptr) return nullptr;
  const char* part = path;
  if (const char* back = std::strrchr(part, '\\')) part = back + 1;
  if (const char* slash = std::strrchr(part, '/')) part = slash + 1;
  return part;
}

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
void UpperCaseText(char* text) {
  if (text == nullptr) return;
  for (char* p = text; *p != '\0'; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

void CopyTextBounded(char* target, const char* source, size_t size) {
  if (target == nullptr || size == 0) return;
  size_t n = 0;
  // n + 1 keeps room for the terminator: size 5 turns "Router" into "Rout". A null source gives an
  // empty text.
  if (source != nullptr)
    while (n + 1 < size && source[n] != '\0') {
      target[n] = source[n];
      ++n;
    }
  target[n] = '\0';
}

const char* ContainsNoCase(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  const size_t n = std::strlen(pattern);
  for (const char* p = text;; ++p) {
    if (plat::StartsWithNoCase(p, std::string_view(pattern, n))) return p;
    // Checked after the comparison, so the position of the terminator is tried too before the
    // search gives up.
    if (*p == '\0') return nullptr;
  }
}

// Does nothing; start-up calls it at a non-zero debug level, just before the rows are registered.
void DebugHook() {}

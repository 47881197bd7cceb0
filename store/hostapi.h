// The engine's side of the host conventions: statuses, the two message channels, status texts and
// the process-wide values every module reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/status.h"

using RTStatus = uint16_t;

// The engine's own statuses; any other non-zero value is a host status passed through unchanged.
constexpr RTStatus kRTOk = 0;
constexpr RTStatus kRTErrorNumberSet = 257;   // an error number was set; also parser panic and interrupt
constexpr RTStatus kRTFileOpenFailed = 259;
constexpr RTStatus kRTTargetExists = 260;
constexpr RTStatus kRTNoMemory = 263;         // out of memory or output buffer full
constexpr RTStatus kRTNotFound = 546;         // not found; also the end of an item's instances
constexpr RTStatus kRTBadTarget = 1026;
constexpr RTStatus kRTNestingError = 1027;
constexpr RTStatus kRTBadArgument = 1028;
constexpr RTStatus kRTNothingToSave = 1298;   // success, do not save the note
constexpr RTStatus kRTNotAvailable = 1299;    // a higher layer's service whose hook is not installed
constexpr RTStatus kRTRenderingSkipped = 14409;

// Error number of a scanned item instance that is not rich text.
constexpr uint16_t kErrorNotRichText = 20029;

// Host statuses that callers test by value.
constexpr RTStatus kHostNoSuchItem = plat::kErrNoSuchItem;  // 546
constexpr RTStatus kHostNotFound = plat::kErrNotFound;      // 1028

// The host's message routine: called with the text and 6. Null when the host gives none.
using HostMessageFn = void (*)(const char* text, int code);
HostMessageFn HostMessageRoutine();
// Shows a user-facing message through the host's routine; dropped when there is none.
void ShowHostMessage(const char* text);

// What an import that went on could not keep (a picture it could not embed, a link too long for its
// record), and what a rendering or conversion that went on left out (a bitmap it could not decode or
// had no budget for, a picture it could not write): one LMBCS line each. The host's message routine shows each line; a program that wants them
// as a list installs a sink (null: none), which hears each line as well.
using ImportWarningFn = void (*)(const char* text);
void InstallImportWarningSink(ImportWarningFn sink);
// kind names what the line tells ("picture left out: no part of the message carries it"): while a
// scope is open on the thread, only the first kImportWarningsShown lines of each kind are told, and
// when the scope ends one more line of each kind counts the rest. Without a kind, or without a
// scope, the line is told as it is.
void ReportImportWarning(const char* text, std::string_view kind = {});

// Of each kind of warning, the lines one message or one import tells before it only counts: a
// stranger's message with 200,000 missing pictures gets 20 lines and one count, not 200,000 lines.
constexpr size_t kImportWarningsShown = 20;

// The warnings of one received message, one import or one walk of the engine (a rendering, a
// conversion). Scopes nest: an inner scope (the HTML import inside a message's conversion) counts with
// the outer one, which alone tells the counts.
class ImportWarningScope {
 public:
  ImportWarningScope();
  ~ImportWarningScope();
  ImportWarningScope(const ImportWarningScope&) = delete;
  ImportWarningScope& operator=(const ImportWarningScope&) = delete;

 private:
  bool outer_;
};

// Writes a server log line: a printf format, a status whose text is added when non-zero, the arguments.
void ServerLog(const char* format, RTStatus status, ...) __attribute__((format(printf, 1, 3)));

// Loads the text of a status (its low 14 bits) into buf; at most 1,024 characters are ever written.
constexpr size_t kStatusTextMax = 1024;
size_t LoadStatusText(RTStatus status, char* buf, size_t cap);

// Step traces of the engine ("QuorEditDebug"): above 2 the step lines, above 3 also the CSS look-ups.
extern int EngineTraceLevel;

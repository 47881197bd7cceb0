// The host's two message channels: the server log and the host message routine.
#pragma once

#include <cstdarg>
#include <functional>
#include <string_view>

#include "platform/status.h"

namespace plat {

// Writes one line to the server log: the formatted text and, for a non-zero status, ": " and the
// status text. Lines go to the installed sink, standard error when none is installed.
void LogWriteV(Status status, const char* format, va_list args);
void LogWrite(Status status, const char* format, ...) __attribute__((format(printf, 2, 3)));

using LogSink = std::function<void(std::string_view line)>;
// Installs a sink for log lines (tests capture them); an empty function restores standard error.
// Answers the sink it replaces, so that a caller may pass lines on to it and put it back.
LogSink SetLogSink(LogSink sink);

// The host's message routine, handed out by the runtime for selector 3. It receives the text and a
// display code. Null until the host installs one: messages are then dropped.
using MessageRoutine = void (*)(const char* text, int code);
constexpr int kMessageRoutineSelector = 3;
void InstallMessageRoutine(MessageRoutine routine);
// Returns the runtime routine for a selector, null for unknown selectors or when none is installed.
MessageRoutine QueryRuntimeRoutine(int selector);

}  // namespace plat

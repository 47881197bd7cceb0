/*
 * Builds one line per call and hands it to the installed sink, or to standard error without one.
 * LogWrite forwards to LogWriteV, which formats outside the lock and then holds SinkLock through
 * the write, so lines from several threads do not mix. A sink must therefore not log or call
 * SetLogSink itself.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace plat {
namespace {

std::mutex& SinkLock() {
  static std::mutex m;
  return m;
}
LogSink& Sink() {
  static LogSink sink;
  return sink;
}
std::atomic<MessageRoutine> g_message_routine{nullptr};

}  // namespace

void LogWriteV(Status status, const char* format, va_list args) {
  std::string line;
  if (format != nullptr) {
    // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the second pass.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
      // vsnprintf also writes a terminator: for n = 5 the string grows to 6, then drops back to 5.
      line.resize(static_cast<size_t>(n) + 1);
      std::vsnprintf(line.data(), line.size(), format, args);
      line.resize(static_cast<size_t>(n));
    }
  }
  if (status != kOK) {
    char text[kStatusTextMax];
    StatusText(status, text, sizeof text);
    line += ": ";
    line += text;
  }
  std::lock_guard<std::mutex> g(SinkLock());
  if (Sink()) {
    Sink()(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void LogWrite(Status status, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogWriteV(status, format, args);
  va_end(args);
}

LogSink SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> g(SinkLock());
  LogSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

void InstallMessageRoutine(MessageRoutine routine) { g_message_routine.store(routine); }

MessageRoutine QueryRuntimeRoutine(int selector) {
  if (selector != kMessageRoutineSelector) return nullptr;
  return g_message_routine.load();
}

}  // namespace plat

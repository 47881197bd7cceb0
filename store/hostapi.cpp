#include "store/hostapi.h"

#include <atomic>
#include <cstdarg>

#include "platform/log.h"

int EngineTraceLevel = 0;

HostMessageFn HostMessageRoutine() { return plat::QueryRuntimeRoutine(plat::kMessageRoutineSelector); }

void ShowHostMessage(const char* text) {
  const HostMessageFn routine = HostMessageRoutine();
  if (routine != nullptr && text != nullptr) routine(text, 6);
}

namespace {
std::atomic<ImportWarningFn> gImportWarningSink{nullptr};
}  // namespace

void InstallImportWarningSink(ImportWarningFn sink) { gImportWarningSink.store(sink); }

void ReportImportWarning(const char* text) {
  if (text == nullptr) return;
  ShowHostMessage(text);
  if (const ImportWarningFn sink = gImportWarningSink.load(); sink != nullptr) sink(text);
}

void ServerLog(const char* format, RTStatus status, ...) {
  va_list args;
  va_start(args, status);
  plat::LogWriteV(status, format, args);
  va_end(args);
}

size_t LoadStatusText(RTStatus status, char* buf, size_t cap) {
  if (cap > kStatusTextMax + 1) cap = kStatusTextMax + 1;
  return plat::StatusText(status & plat::kStatusMask, buf, cap);
}

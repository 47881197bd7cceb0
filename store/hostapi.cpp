#include "store/hostapi.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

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

namespace {

void TellImportWarning(const char* text) {
  ShowHostMessage(text);
  if (const ImportWarningFn sink = gImportWarningSink.load(); sink != nullptr) sink(text);
}

// The kinds an open scope has met, in the order met, with their counts. The kinds are the engine's
// own few texts, so a look-up walks a short list.
struct WarningCounts {
  std::vector<std::pair<std::string, size_t>> Kinds;
};
thread_local WarningCounts* gWarningCounts = nullptr;
constexpr size_t kImportWarningKindsCounted = 64;

}  // namespace

void ReportImportWarning(const char* text, std::string_view kind) {
  if (text == nullptr) return;
  if (WarningCounts* counts = gWarningCounts; counts != nullptr && !kind.empty()) {
    try {
      auto found = std::find_if(counts->Kinds.begin(), counts->Kinds.end(),
                                [kind](const auto& entry) { return entry.first == kind; });
      if (found == counts->Kinds.end()) {
        // The engine has a few kinds; should a caller ever pass many, the rest are told uncounted.
        if (counts->Kinds.size() >= kImportWarningKindsCounted) {
          TellImportWarning(text);
          return;
        }
        counts->Kinds.emplace_back(std::string(kind), 0);
        found = counts->Kinds.end() - 1;
      }
      if (++found->second > kImportWarningsShown) return;
    } catch (const std::bad_alloc&) {
      // Without room to count, the line is told: a warning is never lost for want of memory.
    }
  }
  TellImportWarning(text);
}

ImportWarningScope::ImportWarningScope() : outer_(gWarningCounts == nullptr) {
  if (outer_) gWarningCounts = new (std::nothrow) WarningCounts;
}

ImportWarningScope::~ImportWarningScope() {
  if (!outer_ || gWarningCounts == nullptr) return;
  std::unique_ptr<WarningCounts> counts(gWarningCounts);
  gWarningCounts = nullptr;
  for (const auto& [kind, count] : counts->Kinds) {
    if (count <= kImportWarningsShown) continue;
    try {
      const std::string line = "... and " + std::to_string(count - kImportWarningsShown) + " more: " + kind;
      TellImportWarning(line.c_str());
    } catch (const std::bad_alloc&) {
    }
  }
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

/*
 * Routes log lines and host messages into vectors a test can read, and resets global platform
 * state between tests. A LogCapture keeps its own lines, while all MessageCaptures share two
 * file-level vectors that RecordMessage fills.
 */
#include "support/capture.h"

#include "platform/faults.h"
#include "platform/log.h"
#include "platform/notesdb.h"
#include "platform/ods.h"
#include "platform/settings.h"
#include "store/hostapi.h"
#include "store/pool.h"

namespace testsupport {
namespace {

// Entry i of both vectors belongs to the same message, so they are appended and cleared together.
std::vector<std::string> g_messages;
std::vector<int> g_codes;

void RecordMessage(const char* text, int code) {
  g_messages.emplace_back(text);
  g_codes.push_back(code);
}

}  // namespace

LogCapture::LogCapture() {
  // The sink holds this object's address, so the destructor must replace it before lines_ is gone.
  plat::SetLogSink([this](std::string_view line) { lines_.emplace_back(line); });
}

LogCapture::~LogCapture() { plat::SetLogSink({}); }

MessageCapture::MessageCapture() {
  Clear();
  plat::InstallMessageRoutine(&RecordMessage);
}

MessageCapture::~MessageCapture() { plat::InstallMessageRoutine(nullptr); }

const std::vector<std::string>& MessageCapture::Messages() const { return g_messages; }
const std::vector<int>& MessageCapture::Codes() const { return g_codes; }
void MessageCapture::Clear() {
  g_messages.clear();
  g_codes.clear();
}

void ResetPlatform() {
  plat::SettingsClear();
  plat::ClearFaults();
  plat::OdsClearOverrides();
  plat::ResetNotesDb();
  EngineTraceLevel = 0;
}

bool PoolAllFree(const PoolBlock* first) {
  for (const PoolBlock* b = first; b != nullptr; b = b->Next)
    if (!b->IsFree()) return false;
  return true;
}

}  // namespace testsupport

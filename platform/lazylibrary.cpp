/*
 * Tries library names in turn, then fills the caller's address array from the first that opens,
 * reporting failures as the caller's log settings ask.
 */
#include "platform/lazylibrary.h"

#include <dlfcn.h>

#include "platform/log.h"

namespace plat {

bool OpenLibraryEntries(std::span<const char* const> names, std::span<const char* const> symbols, void** addresses,
                        const LibraryLog& log) {
  void* library = nullptr;
  const char* opened = nullptr;
  for (const char* name : names) {
    // RTLD_NOW resolves the library's own references here, so an unresolvable function fails this
    // name and the next is tried, instead of failing at a later call.
    library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
      opened = name;
      break;
    }
    const char* why = dlerror();
    if (log.Label != nullptr)
      LogWrite(log.LogStatus, "%s library %s not loaded (%s)", log.Label, name, why != nullptr ? why : "");
  }
  if (library == nullptr) return false;
  bool complete = true;
  for (size_t i = 0; i < symbols.size(); ++i) {
    addresses[i] = dlsym(library, symbols[i]);
    if (addresses[i] != nullptr) continue;
    // The search goes on after a miss, so with NameEachEntry one load logs every absent symbol.
    complete = false;
    if (log.Label != nullptr && log.NameEachEntry)
      LogWrite(log.LogStatus, "%s entry point %s not found", log.Label, symbols[i]);
  }
  if (!complete && log.Label != nullptr && !log.NameEachEntry)
    LogWrite(log.LogStatus, "%s library %s lacks an entry point", log.Label, opened);
  return complete;
}

}  // namespace plat

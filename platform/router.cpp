/*
 * Loads add-in modules with dlopen and runs mail events around the saving of a note. Loaded
 * modules sit in a table keyed by handle, which shares one mutex with the text of the last load
 * failure. A send passes through RouterMailSend, then RouterDeposit, then NoteUpdate, and handlers
 * can stop it before either of the last two steps.
 */
#include "platform/router.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/nocase.h"

namespace plat {
namespace {

std::mutex& RouterLock() {
  static std::mutex m;
  return m;
}
std::map<AddinHandle, void*>& Modules() {
  static std::map<AddinHandle, void*> table;
  return table;
}
AddinHandle g_next_addin = 1;
std::string& LoadError() {
  static std::string text;
  return text;
}

}  // namespace

// kOK means that the module is loaded, whatever its entry answered. A caller that dislikes
// *entryStatus still holds a live handle and must unload it.
Status RouterLoadAddin(const char* path, AddinHandle* addin, Status* entryStatus) {
  if (addin != nullptr) *addin = 0;
  if (entryStatus != nullptr) *entryStatus = 0;
  if (path == nullptr || addin == nullptr) return kErrBadArgument;
  // RTLD_NOW makes unresolved functions fail here rather than at their first call. RTLD_LOCAL
  // keeps one add-in's symbols from resolving references in modules loaded later.
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    std::lock_guard<std::mutex> g(RouterLock());
    LoadError() = why != nullptr ? why : "unknown";
    return kErrFileIo;
  }
  auto entry = reinterpret_cast<AddinEntry>(dlsym(module, kAddinEntryName));
  if (entry == nullptr) {
    dlclose(module);
    std::lock_guard<std::mutex> g(RouterLock());
    LoadError() = std::string(path) + " has no " + kAddinEntryName;
    return kErrNotFound;
  }
  {
    std::lock_guard<std::mutex> g(RouterLock());
    *addin = g_next_addin++;
    Modules()[*addin] = module;
  }
  // The entry runs after the lock is released, since it may call back into this router and the
  // mutex is not recursive.
  const Status st = entry();
  if (entryStatus != nullptr) *entryStatus = st;
  return kOK;
}

const char* RouterLoadError() {
  std::lock_guard<std::mutex> g(RouterLock());
  // The pointer leads into the shared string, so it must be used before another failed load
  // replaces the text.
  return LoadError().c_str();
}

Status RouterUnloadAddin(AddinHandle addin) {
  void* module = nullptr;
  {
    std::lock_guard<std::mutex> g(RouterLock());
    auto it = Modules().find(addin);
    if (it == Modules().end()) return kErrBadHandle;
    module = it->second;
    Modules().erase(it);
  }
  // The handle is already gone from the table, so a second unload gets kErrBadHandle. The module's
  // destructors can run inside dlclose, hence outside the lock.
  return dlclose(module) == 0 ? kOK : kErrFileIo;
}

Status RouterDeposit(NoteHandle note, uint16_t updateFlags) {
  const EmArgument args[2] = {note, updateFlags};
  Status st = EmRaise(kEmNoteUpdateMailBox, kEmBefore, kOK, args, 2);
  // Only kEmContinue leads to the save; any other answer is returned as it is, and no after event
  // is raised.
  if (st != kEmContinue) return st;
  // updateFlags is for the handlers alone; the save itself is always forced.
  st = NoteUpdate(note, kUpdateForce);
  EmRaise(kEmNoteUpdateMailBox, kEmAfter, st, args, 2);
  return st;
}

Status RouterMailSend(NoteHandle note, uint16_t sendFlags, bool* modified) {
  uint32_t modifiedFlag = 0;
  const EmArgument args[4] = {note, 0, sendFlags, reinterpret_cast<EmArgument>(&modifiedFlag)};
  if (modified != nullptr) *modified = false;
  const Status st = EmRaise(kEmMailSendNote, kEmBefore, kOK, args, 4);
  // The flag is reported even when a handler stopped the send, because the note may have been
  // changed before that.
  if (modified != nullptr) *modified = modifiedFlag != 0;
  if (st != kEmContinue) return st;
  return RouterDeposit(note, kDepositFlags);
}

bool RouterHolds(NoteHandle note) {
  char state[16];
  size_t len = 0;
  // A missing item, or any other failure to read it, counts as not held.
  if (ItemGetText(note, "RoutingState", state, sizeof state, &len) != kOK) return false;
  return EqualNoCase(std::string_view(state, len), "HOLD");
}

}  // namespace plat

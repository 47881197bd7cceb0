/*
 * Loads filter libraries with dlopen and gives them out as numeric handles. ModuleLoad stores the
 * library in g_modules, ModuleProcedure and ModuleStatusText reach it through the handle, and
 * ModuleFree takes it out and closes it. g_mutex guards the map and the last handle, but is not
 * held during dlopen or dlclose, which can run the module's own start and end code.
 */
#include "platform/modules.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace plat {
namespace {

std::mutex g_mutex;
std::map<ModuleHandle, void*> g_modules;
ModuleHandle g_lastHandle = 0;

// The caller must hold g_mutex.
void* LookUp(ModuleHandle module) {
  const auto it = g_modules.find(module);
  return it == g_modules.end() ? nullptr : it->second;
}

}  // namespace

Status ModuleLoad(const char* name, ModuleHandle* module, FilterEntryFn* entry) {
  if (module == nullptr || entry == nullptr) return kErrBadArgument;
  *module = 0;
  *entry = nullptr;
  if (name == nullptr || name[0] == '\0') return kErrNotFound;
  // A bare name is the system loader's to find; "libN.so" keeps it out of the current folder.
  const std::string file = std::strchr(name, '/') != nullptr ? std::string(name) : "lib" + std::string(name) + ".so";
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return kErrNotFound;
  auto* found = reinterpret_cast<FilterEntryFn>(dlsym(library, kFilterEntryName));
  if (found == nullptr) {
    dlclose(library);
    return kErrNotFound;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  // Refusing at the top value keeps the counter from wrapping to 0, which means no module, and
  // from giving out a handle twice.
  if (g_lastHandle == UINT32_MAX) {
    dlclose(library);
    return kErrNoMemory;
  }
  *module = ++g_lastHandle;
  g_modules[*module] = library;
  *entry = found;
  return kOK;
}

void* ModuleProcedure(ModuleHandle module, const char* name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  void* library = LookUp(module);
  // The address is good only while the module stays loaded.
  return library != nullptr ? dlsym(library, name) : nullptr;
}

size_t ModuleStatusText(ModuleHandle module, Status status, char* buf, size_t cap) {
  if (buf == nullptr || cap == 0) return 0;
  buf[0] = '\0';
  auto* text = reinterpret_cast<FilterStatusTextFn>(ModuleProcedure(module, kFilterStatusTextName));
  if (text != nullptr) {
    size_t n = text(status, buf, cap);
    // The module's answer is not trusted to stay inside the buffer's terminator.
    buf[cap - 1] = '\0';
    // The length is measured again from the buffer, so the result matches the text even if the
    // module cut it or reported another number.
    n = std::strlen(buf);
    if (n > 0) return n;
  }
  return StatusText(status, buf, cap);
}

Status ModuleFree(ModuleHandle module) {
  void* library = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_modules.find(module);
    if (it == g_modules.end()) return kErrBadHandle;
    library = it->second;
    g_modules.erase(it);
  }
  dlclose(library);
  return kOK;
}

size_t LoadedModuleCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_modules.size();
}

}  // namespace plat

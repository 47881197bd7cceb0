// The lazy load of minizip: dlopen by the soname the build found, every entry point looked up before
// any is used.
#include "platform/minizip.h"

#include <dlfcn.h>

#include <atomic>

#include "platform/log.h"

#ifndef TAVLO_MINIZIP_SONAME
#error "the build names the minizip library to load (TAVLO_MINIZIP_SONAME)"
#endif

namespace plat {
namespace {

MinizipApi gApi;
std::atomic<bool> gTried{false};

const MinizipApi* Load() {
  // RTLD_LOCAL: the library's symbols serve only these pointers; it stays loaded for the process.
  void* library = dlopen(TAVLO_MINIZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    LogWrite(kErrNotSupported, "zip library %s not loaded (%s)", TAVLO_MINIZIP_SONAME, why != nullptr ? why : "");
    return nullptr;
  }
  MinizipApi api{};
  bool complete = true;
#define TAVLO_MINIZIP_LOOKUP(name)                                              \
  api.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));        \
  complete = complete && api.name != nullptr;
  TAVLO_MINIZIP_ENTRIES(TAVLO_MINIZIP_LOOKUP)
#undef TAVLO_MINIZIP_LOOKUP
  if (!complete) {
    LogWrite(kErrNotSupported, "zip library %s lacks an entry point", TAVLO_MINIZIP_SONAME);
    return nullptr;
  }
  gApi = api;
  return &gApi;
}

}  // namespace

const MinizipApi* Minizip() {
  static const MinizipApi* const loaded = [] {
    gTried = true;
    return Load();
  }();
  return loaded;
}

bool MinizipLoaded() { return gTried.load() && Minizip() != nullptr; }

}  // namespace plat

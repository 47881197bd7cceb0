// The lazy load of MagickCore: dlopen by the soname the build found, every entry point looked up
// before any is used, then the library's one set-up.
#include "platform/magick.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#ifndef TAVLO_MAGICKCORE_SONAME
#error "the build names the MagickCore library to load (TAVLO_MAGICKCORE_SONAME)"
#endif

namespace plat {
namespace {

MagickApi gApi;
const MagickApi* gLoaded = nullptr;
std::atomic<bool> gTried{false};

const MagickApi* Load() {
  // RTLD_LOCAL: the library's symbols serve only these pointers; it stays loaded for the process.
  void* library = dlopen(TAVLO_MAGICKCORE_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  MagickApi api{};
  bool complete = true;
#define TAVLO_MAGICK_LOOKUP(name)                                               \
  api.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));        \
  complete = complete && api.name != nullptr;
  TAVLO_MAGICK_ENTRIES(TAVLO_MAGICK_LOOKUP)
#undef TAVLO_MAGICK_LOOKUP
  if (!complete) return nullptr;
  gApi = api;
  gApi.MagickCoreGenesis(nullptr, MagickFalse);
  return &gApi;
}

}  // namespace

const MagickApi* Magick() {
  static std::once_flag once;
  std::call_once(once, [] {
    gLoaded = Load();
    gTried = true;
  });
  return gLoaded;
}

bool MagickLoaded() { return gTried.load() && gLoaded != nullptr; }

}  // namespace plat

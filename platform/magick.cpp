// The lazy load of MagickCore: opened by the soname the build found, every entry point looked up
// before any is used, then the library's one set-up.
#include "platform/magick.h"

#include "platform/lazylibrary.h"

#ifndef TAVLO_MAGICKCORE_SONAME
#error "the build names the MagickCore library to load (TAVLO_MAGICKCORE_SONAME)"
#endif

namespace plat {
namespace {

constexpr const char* kNames[] = {TAVLO_MAGICKCORE_SONAME};
constexpr const char* kSymbols[] = {TAVLO_MAGICK_ENTRIES(TAVLO_ENTRY_NAME)};
// A missing picture library shows as the status of the picture that needed it, not in the log.
constexpr LibraryLog kLog{};

MagickApi gApi;
constinit LazyLibrary<MagickApi> gLoad;

}  // namespace

const MagickApi* Magick() {
  return gLoad.Get([]() -> const MagickApi* {
    if (!OpenLibraryInto(kNames, kSymbols, kLog, &gApi)) return nullptr;
    gApi.MagickCoreGenesis(nullptr, MagickFalse);
    return &gApi;
  });
}

bool MagickLoaded() { return gLoad.Loaded(); }

}  // namespace plat

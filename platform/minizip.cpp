// The lazy load of minizip: opened by the soname the build found, every entry point looked up before
// any is used.
#include "platform/minizip.h"

#include "platform/lazylibrary.h"

#ifndef TAVLO_MINIZIP_SONAME
#error "the build names the minizip library to load (TAVLO_MINIZIP_SONAME)"
#endif

namespace plat {
namespace {

constexpr const char* kNames[] = {TAVLO_MINIZIP_SONAME};
constexpr const char* kSymbols[] = {TAVLO_MINIZIP_ENTRIES(TAVLO_ENTRY_NAME)};
constexpr LibraryLog kLog{.Label = "zip", .LogStatus = kErrNotSupported};

MinizipApi gApi;
constinit LazyLibrary<MinizipApi> gLoad;

}  // namespace

const MinizipApi* Minizip() {
  return gLoad.Get([]() -> const MinizipApi* { return OpenLibraryInto(kNames, kSymbols, kLog, &gApi) ? &gApi : nullptr; });
}

bool MinizipLoaded() { return gLoad.Loaded(); }

}  // namespace plat

// The lazy load of ICU: opened by the sonames the build found, every entry point looked up by its
// versioned name before any is used.
#include "platform/icu.h"

#include <mutex>
#include <string>

#include "platform/lazylibrary.h"

#ifndef TAVLO_ICU_COMMON_SONAME
#error "the build names the ICU libraries to load (TAVLO_ICU_COMMON_SONAME, TAVLO_ICU_COLLATION_SONAME)"
#endif

// ICU's headers rename each entry point to carry the library's version ("ucnv_open_72"): the name is
// taken after that expansion, so it always matches the headers the code was built against.
#define TAVLO_ICU_TEXT(name) #name
#define TAVLO_ICU_ENTRY_NAME(name) TAVLO_ICU_TEXT(name),

namespace plat {
namespace {

constexpr const char* kCommonSymbols[] = {TAVLO_ICU_COMMON_ENTRIES(TAVLO_ICU_ENTRY_NAME)};
constexpr const char* kCollationSymbols[] = {TAVLO_ICU_COLLATION_ENTRIES(TAVLO_ICU_ENTRY_NAME)};
constexpr LibraryLog kLog{.Label = "ICU", .LogStatus = kErrNoCharsetLibrary, .NameEachEntry = true};

std::mutex gNamesLock;
// The names to load; the tests' own names are kept in the strings.
const char* gCommonName = TAVLO_ICU_COMMON_SONAME;
const char* gCollationName = TAVLO_ICU_COLLATION_SONAME;
std::string gCommonOverride;
std::string gCollationOverride;
IcuCommon gCommon;
IcuCollation gCollation;
constinit LazyLibrary<IcuCommon> gCommonLoad;
constinit LazyLibrary<IcuCollation> gCollationLoad;

std::string LibraryName(const char* const& name) {
  std::lock_guard<std::mutex> hold(gNamesLock);
  return name;
}

}  // namespace

const IcuCommon* Icu() {
  return gCommonLoad.Get([]() -> const IcuCommon* {
    const std::string name = LibraryName(gCommonName);
    const char* const names[] = {name.c_str()};
    return OpenLibraryInto(names, kCommonSymbols, kLog, &gCommon) ? &gCommon : nullptr;
  });
}

const IcuCollation* IcuCollator() {
  return gCollationLoad.Get([]() -> const IcuCollation* {
    if (Icu() == nullptr) return nullptr;
    const std::string name = LibraryName(gCollationName);
    const char* const names[] = {name.c_str()};
    return OpenLibraryInto(names, kCollationSymbols, kLog, &gCollation) ? &gCollation : nullptr;
  });
}

bool IcuLoaded() { return gCommonLoad.Loaded(); }

bool SetIcuLibraryNames(const char* common, const char* collation) {
  std::lock_guard<std::mutex> hold(gNamesLock);
  if (gCommonLoad.Started() || gCollationLoad.Started() || common == nullptr || collation == nullptr) return false;
  gCommonOverride = common;
  gCollationOverride = collation;
  gCommonName = gCommonOverride.c_str();
  gCollationName = gCollationOverride.c_str();
  return true;
}

}  // namespace plat

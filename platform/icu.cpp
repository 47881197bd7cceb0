// The lazy load of ICU: dlopen by the sonames the build found, every entry point looked up by its
// versioned name before any is used.
#include "platform/icu.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/log.h"

#ifndef TAVLO_ICU_COMMON_SONAME
#error "the build names the ICU libraries to load (TAVLO_ICU_COMMON_SONAME, TAVLO_ICU_COLLATION_SONAME)"
#endif

// ICU's headers rename each entry point to carry the library's version ("ucnv_open_72"): the name is
// taken after that expansion, so it always matches the headers the code was built against.
#define TAVLO_ICU_TEXT(name) #name
#define TAVLO_ICU_SYMBOL(name) TAVLO_ICU_TEXT(name)

namespace plat {
namespace {

std::mutex gNamesLock;
// The names to load; the tests' own names are kept in the strings.
const char* gCommonName = TAVLO_ICU_COMMON_SONAME;
const char* gCollationName = TAVLO_ICU_COLLATION_SONAME;
std::string gCommonOverride;
std::string gCollationOverride;
std::atomic<bool> gCommonTried{false};
std::atomic<bool> gCollationTried{false};
IcuCommon gCommon;
IcuCollation gCollation;

std::string LibraryName(const char* const& name) {
  std::lock_guard<std::mutex> hold(gNamesLock);
  return name;
}

// RTLD_LOCAL: the library's symbols serve only these pointers; it stays loaded for the process.
void* OpenLibrary(const std::string& name) {
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    LogWrite(kErrNoCharsetLibrary, "ICU library %s not loaded (%s)", name.c_str(), why != nullptr ? why : "");
  }
  return library;
}

template <typename Pointer>
bool Lookup(void* library, const char* symbol, Pointer* out) {
  *out = reinterpret_cast<Pointer>(dlsym(library, symbol));
  if (*out == nullptr) LogWrite(kErrNoCharsetLibrary, "ICU entry point %s not found", symbol);
  return *out != nullptr;
}

const IcuCommon* LoadCommon() {
  void* library = OpenLibrary(LibraryName(gCommonName));
  if (library == nullptr) return nullptr;
  IcuCommon api{};
  bool complete = true;
#define TAVLO_ICU_LOOKUP(name) complete = Lookup(library, TAVLO_ICU_SYMBOL(name), &api.name) && complete;
  TAVLO_ICU_COMMON_ENTRIES(TAVLO_ICU_LOOKUP)
  if (!complete) return nullptr;
  gCommon = api;
  return &gCommon;
}

const IcuCollation* LoadCollation() {
  if (Icu() == nullptr) return nullptr;
  void* library = OpenLibrary(LibraryName(gCollationName));
  if (library == nullptr) return nullptr;
  IcuCollation api{};
  bool complete = true;
  TAVLO_ICU_COLLATION_ENTRIES(TAVLO_ICU_LOOKUP)
#undef TAVLO_ICU_LOOKUP
  if (!complete) return nullptr;
  gCollation = api;
  return &gCollation;
}

}  // namespace

const IcuCommon* Icu() {
  static const IcuCommon* const loaded = [] {
    gCommonTried = true;
    return LoadCommon();
  }();
  return loaded;
}

const IcuCollation* IcuCollator() {
  static const IcuCollation* const loaded = [] {
    gCollationTried = true;
    return LoadCollation();
  }();
  return loaded;
}

bool IcuLoaded() { return gCommonTried.load() && Icu() != nullptr; }

bool SetIcuLibraryNames(const char* common, const char* collation) {
  std::lock_guard<std::mutex> hold(gNamesLock);
  if (gCommonTried.load() || gCollationTried.load() || common == nullptr || collation == nullptr) return false;
  gCommonOverride = common;
  gCollationOverride = collation;
  gCommonName = gCommonOverride.c_str();
  gCollationName = gCollationOverride.c_str();
  return true;
}

}  // namespace plat

// ICU, loaded when text first needs it. Loading and relocating ICU's libraries costs a process more
// than everything else it does at start, and many runs never translate anything but ASCII and UTF-8
// (`tavlo --help`, a message in plain text): so nothing links ICU, and the entry points the platform
// uses are looked up once, by their versioned names, on the first call. Only the platform's text
// services (lmbcs.cpp, collate.cpp, formula.cpp) call these; every other layer reaches ICU through them.
//
// The converters and character properties come from the common library; the collator, used only for
// sorting, from the internationalisation library, loaded on its own first use.
#pragma once

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>

namespace plat {

// The entry points used here, by ICU's own names (its headers append the version to each).
#define TAVLO_ICU_COMMON_ENTRIES(X)                                                                        \
  X(ucnv_open) X(ucnv_close) X(ucnv_reset) X(ucnv_setSubstString) X(ucnv_toUChars)                         \
  X(ucnv_getName) X(ucnv_getCanonicalName) X(ucnv_compareNames) X(ucnv_getMaxCharSize)                    \
  X(ucnv_getMinCharSize) X(ucnv_toUnicode) X(ucnv_fromUnicode)                                             \
  X(ucnv_getNextUChar) X(u_foldCase) X(u_charType) X(u_isalnum) X(u_tolower) X(u_toupper)                 \
  X(unorm2_getNFDInstance) X(unorm2_getDecomposition)
#define TAVLO_ICU_COLLATION_ENTRIES(X) \
  X(ucol_open) X(ucol_close) X(ucol_setStrength) X(ucol_setAttribute) X(ucol_strcoll)

struct IcuCommon {
#define TAVLO_ICU_FIELD(name) decltype(&::name) name;
  TAVLO_ICU_COMMON_ENTRIES(TAVLO_ICU_FIELD)
};
struct IcuCollation {
  TAVLO_ICU_COLLATION_ENTRIES(TAVLO_ICU_FIELD)
#undef TAVLO_ICU_FIELD
};

// The common library's entry points, loaded on the first call (thread-safe); null when the library or
// one of its entry points cannot be found: the text services then answer kErrNoCharsetLibrary (or
// their documented fallback), and write one log line the first time.
const IcuCommon* Icu();
// The collator's entry points, loaded on the first call; null when they cannot be found.
const IcuCollation* IcuCollator();

// Whether this process has loaded the common library through Icu() yet (for the tests of the lazy load).
bool IcuLoaded();

// Names the libraries to load instead of the ones the build found, before the first load only (false
// after it): the tests' way to see the services without ICU.
bool SetIcuLibraryNames(const char* common, const char* collation);

}  // namespace plat

// MagickCore, loaded when a picture first needs it. The library and the two dozen libraries behind it
// cost a process several milliseconds to load and relocate, and most runs (a message without
// pictures, `tavlo --help`) never draw: so nothing links it, and its entry points are looked up once,
// on the first call of Magick(), which also sets the library up (it is never torn down: another user
// in the process may be drawing).
#pragma once

#include <magick/MagickCore.h>

namespace plat {

// The entry points used here, by their own names and types.
#define TAVLO_MAGICK_ENTRIES(X)                                                                            \
  X(MagickCoreGenesis) X(AcquireExceptionInfo) X(DestroyExceptionInfo) X(ClearMagickException)              \
  X(InheritException) X(CloneImageInfo) X(DestroyImageInfo) X(DestroyImage) X(CopyMagickString)            \
  X(ReadInlineImage) X(CloneImage)                                                                                        \
  X(CloneDrawInfo) X(DestroyDrawInfo) X(CloneString) X(GetTypeMetrics) X(GetTypeInfoByFamily)              \
  X(LocaleCompare) X(QueryColorDatabase) X(SpliceImage) X(DrawImage) X(SetImageOption) X(ExportImagePixels)

struct MagickApi {
#define TAVLO_MAGICK_FIELD(name) decltype(&::name) name;
  TAVLO_MAGICK_ENTRIES(TAVLO_MAGICK_FIELD)
#undef TAVLO_MAGICK_FIELD
};

// The library's entry points, loaded and set up on the first call (thread-safe); null when the
// library or one of its entry points cannot be found: pictures then fail with a status, nothing else.
const MagickApi* Magick();

// Whether this process has loaded the library yet (for the tests of the lazy load).
bool MagickLoaded();

}  // namespace plat

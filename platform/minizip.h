// minizip (and zlib behind it), loaded when the first zip archive is opened or made. Few runs touch an
// archive, and the two libraries would otherwise be loaded and relocated at every start: so nothing
// links them, and the entry points used here are looked up once, on the first call of Minizip().
#pragma once

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace plat {

// The entry points used here, by their own names and types.
#define TAVLO_MINIZIP_ENTRIES(X)                                                                           \
  X(zipOpen2) X(zipOpenNewFileInZip) X(zipWriteInFileInZip) X(zipCloseFileInZip) X(zipClose) X(unzOpen2)   \
  X(unzClose) X(unzGoToFirstFile) X(unzGoToNextFile) X(unzLocateFile) X(unzGetCurrentFileInfo)            \
  X(unzOpenCurrentFilePassword) X(unzReadCurrentFile) X(unzCloseCurrentFile)

struct MinizipApi {
#define TAVLO_MINIZIP_FIELD(name) decltype(&::name) name;
  TAVLO_MINIZIP_ENTRIES(TAVLO_MINIZIP_FIELD)
#undef TAVLO_MINIZIP_FIELD
};

// The library's entry points, loaded on the first call (thread-safe); null when the library or one of
// its entry points cannot be found: archives then cannot be opened or made (a status, nothing else),
// and one log line names the library.
const MinizipApi* Minizip();

// Whether this process has loaded the library through Minizip() yet (for the tests of the lazy load).
bool MinizipLoaded();

}  // namespace plat

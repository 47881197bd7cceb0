// MagickCore's one set-up per process.
#include <magick/MagickCore.h>

#include <mutex>

#include "images/images.h"

void EnsureMagickCore() {
  static std::once_flag once;
  std::call_once(once, [] { MagickCoreGenesis(nullptr, MagickFalse); });
}

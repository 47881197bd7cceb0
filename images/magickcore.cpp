// MagickCore's one load and set-up per process, on the first picture that needs it.
#include "images/images.h"
#include "platform/magick.h"

const plat::MagickApi* EnsureMagickCore() { return plat::Magick(); }

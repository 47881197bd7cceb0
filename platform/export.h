// Visibility of the public surface of the loadable module.
#pragma once

#define TAVLO_EXPORT __attribute__((visibility("default")))

#include "support/validators.h"

#include <cstdlib>
#include <cstring>

namespace testsupport {

bool ValidatorsRequired() {
  const char* value = std::getenv("TAVLO_REQUIRE_VALIDATORS");
  return value != nullptr && std::strcmp(value, "0") != 0 && value[0] != '\0';
}

}  // namespace testsupport

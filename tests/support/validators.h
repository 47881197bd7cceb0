// Independent validators (onsgmls, xmllint and their catalogs) that tests hold outputs against. Where
// the test run requires them (bash dev.sh test, and so CI, sets TAVLO_REQUIRE_VALIDATORS=1) a missing
// validator fails the test; elsewhere it skips it.
#pragma once

#include <gtest/gtest.h>

namespace testsupport {

// True when the run requires the validators.
bool ValidatorsRequired();

}  // namespace testsupport

// Ends the test when the validator is not available: a failure where validators are required, a skip
// elsewhere. `what` names what is missing.
#define TAVLO_REQUIRE_VALIDATOR(available, what)                     \
  if (available) {                                                   \
  } else if (testsupport::ValidatorsRequired()) {                    \
    FAIL() << what << " is missing, and this run requires it";       \
  } else                                                             \
    GTEST_SKIP() << what << " is not installed"

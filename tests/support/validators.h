// Independent validators (onsgmls, xmllint and their catalogs) that tests hold outputs against. Where
// the test run requires them (bash dev.sh test, and so CI, sets TAVLO_REQUIRE_VALIDATORS=1) a missing
// validator fails the test; elsewhere it skips it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// True when the run requires the validators.
bool ValidatorsRequired();

// onsgmls with the HTML 4.01 DTDs (sgml-data) is installed.
bool HaveHtml401Validator();
// xmllint and the XML catalog with the XHTML 1.0 DTDs (w3c-sgml-lib) are installed.
bool HaveXhtmlValidator();

// The findings of the validator on an HTML 4.01 file (onsgmls) or an XHTML 1.0 file (xmllint, first
// for well-formedness, then --valid), one a line, less those the writers make on purpose: attributes
// that the output carries for mail programs and the DTDs lack (border and background on td and th;
// vspace and hspace on table, p and div; color on hr). Empty when the file passes.
std::vector<std::string> HtmlFindings(const std::string& path, bool xhtml);

}  // namespace testsupport

// Ends the test when the validator is not available: a failure where validators are required, a skip
// elsewhere. `what` names what is missing.
#define TAVLO_REQUIRE_VALIDATOR(available, what)                     \
  if (available) {                                                   \
  } else if (testsupport::ValidatorsRequired()) {                    \
    FAIL() << what << " is missing, and this run requires it";       \
  } else                                                             \
    GTEST_SKIP() << what << " is not installed"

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

// What Python's XML parser (expat, which reads no DTD) says of a file: empty when the file is
// well-formed XML, else the parser's complaint. Every XHTML page a test writes is held against it:
// it needs only python3, which every test run has, so a missing parser fails rather than skips.
std::string XmlWellFormedness(const std::string& path);

// The page written by a command line of `tavlo` that renders XHTML: the value of its "-o", when the
// arguments hold "--xhtml", else empty; given as the arguments, or as the shell words of one text.
std::string XhtmlOutputOf(const std::vector<std::string>& args);
std::string XhtmlOutputOf(const std::string& commandLine);

// Holds the XHTML page that a run of `tavlo` wrote (when it wrote one: an empty name, or a run that
// failed, holds nothing) against XmlWellFormedness; a relative name is read in the folder.
inline void ExpectWellFormedPage(int exit, const std::string& page, const std::string& folder) {
  if (exit != 0 || page.empty()) return;
  const std::string path = page.front() == '/' ? page : folder + "/" + page;
  EXPECT_EQ("", XmlWellFormedness(path)) << path;
}

}  // namespace testsupport

// Ends the test when the validator is not available: a failure where validators are required, a skip
// elsewhere. `what` names what is missing.
#define TAVLO_REQUIRE_VALIDATOR(available, what)                     \
  if (available) {                                                   \
  } else if (testsupport::ValidatorsRequired()) {                    \
    FAIL() << what << " is missing, and this run requires it";       \
  } else                                                             \
    GTEST_SKIP() << what << " is not installed"

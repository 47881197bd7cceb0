// Finding a part of a text without regard to case: only ASCII letters fold; an empty part is found
// nowhere, and the search starts where it is told.
#include <gtest/gtest.h>

#include "platform/nocase.h"

TEST(NoCase, FindsPartsCaseIgnored) {
  struct Case {
    const char* text;
    const char* part;
    size_t from;
    size_t at;
    bool holds;  // anywhere in the text
  };
  constexpr size_t npos = std::string_view::npos;
  const Case cases[] = {
      {"/db.NSF/0/abc?OpenDocument", ".nsf", 0, 3, true},
      {"/db.nsf/x.NSF", ".nsf", 4, 9, true},
      {"abc", "", 0, npos, false},
      {"ab", "abc", 0, npos, false},
      {"\xC4\xE4", "\xE4", 0, 1, true},  // bytes above 127 compare as they stand
      {"\xC4", "\xE4", 0, npos, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plat::FindNoCaseIn(c.text, c.part, c.from), c.at);
    EXPECT_EQ(plat::HoldsNoCase(c.text, c.part), c.holds);
  }
}

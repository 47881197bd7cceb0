/*
 * Checks the lookup that turns a charset name into a number, and the ordered rule table behind it.
 * One group of tests calls CharsetNameToID with names and a default to fall back on; the other
 * reads CharsetRules directly to pin row positions, numbers and match kinds.
 */
#include "store/charset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr uint16_t kDefault = 171;

struct NameCase {
  const char* name;
  uint16_t number;
};

TEST(CharsetNameToID, MapsNamesToNumbers) {
  const NameCase cases[] = {
      {"utf-8", 171},
      {"UTF8", 171},
      {"Iso-8859-1", 32},
      {"iso88591", 32},
      {"windows-1252", 82},
      {"cp1252", 82},
      {"windows-1251", 81},
      {"x-anything-1250-y", 80},
      {"ISO-8859-2", kDefault},  // hyphenated forms other than Latin-1 are not listed
      {"ISO88592", 33},
      {"KOI8-R", kDefault},
      {"KOI8", 3308},
      {"ISO88598I", 3356},
      {"ISO88598i", 3356},
      {"iso88598E", 3357},
      {"ascii", 31},
      {"Shift_JIS", kDefault},
      {"LMBCS", 256},
      {"lmbcs12", 258},
      {"", kDefault},
      {nullptr, kDefault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(CharsetNameToID(c.name, kDefault), c.number);
  }
  // A second default shows that the fallback is the caller's argument and not a fixed number.
  EXPECT_EQ(CharsetNameToID("unknown", 32), 32);
  EXPECT_EQ(CharsetNameToID(nullptr, 32), 32);
}

TEST(CharsetNameToID, EveryWholeNameRuleReachesItsNumber) {
  // No rule may be shadowed by an earlier one.
  for (const CharsetRule& rule : CharsetRules()) {
    SCOPED_TRACE(rule.name);
    // With 0xFFFF as the default, a rule that is missed cannot pass by returning 171.
    EXPECT_EQ(CharsetNameToID(rule.name, 0xFFFF), rule.number);
  }
}

// Position of a name in the rule table, -1 when it is not there.
long RowOf(const char* name) {
  auto rules = CharsetRules();
  for (size_t i = 0; i < rules.size(); ++i) {
    if (std::strcmp(rules[i].name, name) == 0) return static_cast<long>(i);
  }
  return -1;
}

// A rule with contains set matches inside a longer name, which is how x-anything-1250-y reaches
// 80. The others need the whole name, so Shift_JIS does not match through a part of it.
struct RowCase {
  const char* name;
  long row;
  uint16_t number;
  bool contains;
};

TEST(CharsetRules, TableHoldsTheRulesInOrder) {
  auto rules = CharsetRules();
  ASSERT_EQ(rules.size(), 67u);
  const RowCase rows[] = {
      {"UTF8", 0, 171, false},
      {"1252", 12, 82, true},
      {"1251", 13, 81, true},
      {"1250", 14, 80, true},
      {"ISO88592", 20, 33, false},
      {"ISO88596", 24, 37, false},
      {"LMBCS10", 34, 256, false},
      {"LMBCS12", 36, 258, false},
      {"LMBCS", 37, 256, false},
      {"EACC", 42, 3275, false},
      {"CCCII", 45, 3278, false},
      {"JIS2", 46, 3300, false},
      {"EUCT", 48, 3302, false},
      {"EUCC", 49, 3304, false},
      {"VISCII2", 61, 3316, false},
      {"ISO88598i", 64, 3356, false},
      {"ISCII", 66, 3358, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Stops the test on a wrong position before the row is used as an index.
    ASSERT_EQ(RowOf(r.name), r.row);
    EXPECT_EQ(rules[r.row].number, r.number);
    EXPECT_EQ(rules[r.row].contains, r.contains);
  }
}

}  // namespace

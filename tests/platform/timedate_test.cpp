/*
 * Checks the conversions between calendar time, the two-word time value, broken-down fields and
 * text, mostly as round trips over tables of cases. The first word counts hundredths of a second
 * since midnight UTC; the second holds a day number, with the zone in its top byte. A value takes
 * the zone in force when it is made from a calendar time and keeps it, so later zone changes do
 * not alter its text. The zone setting and the fixed clock are shared by all tests, and the
 * fixture puts both back after each one.
 */
#include "platform/timedate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace {

using plat::TimeDate;
using plat::TimeFields;

class TimeDateTest : public ::testing::Test {
 protected:
  void TearDown() override {
    plat::SetTimeZone(0, false);
    plat::ClearFixedNow();
  }
};

// Makes the value in the zone set at the time of the call. It uses EXPECT because a fatal
// assertion cannot be used in a function that returns a value, so the test goes on after a
// failure.
TimeDate FromTime(time_t t) {
  TimeDate td = plat::kNoTime;
  EXPECT_EQ(plat::TimeDateFromTime(t, &td), plat::kOK) << t;
  return td;
}

TEST_F(TimeDateTest, CalendarTimeRoundTripsWithText) {
  struct Case {
    int64_t t;
    const char* text;  // in UTC
    int weekday;
  };
  // Weekdays run from 1 for Sunday to 7 for Saturday: 1970-01-01 was a Thursday, hence 5. The rows
  // include both ends of the accepted range, the years 1 and 9999, and a second before 1970.
  const Case cases[] = {
      {0, "1970-01-01 00:00:00", 5},
      {86399, "1970-01-01 23:59:59", 5},
      {86400, "1970-01-02 00:00:00", 6},
      {-1, "1969-12-31 23:59:59", 4},
      {951782400, "2000-02-29 00:00:00", 3},
      {1797235200, "2026-12-14 08:00:00", 2},
      {1797236045, "2026-12-14 08:14:05", 2},
      {-2208988800, "1900-01-01 00:00:00", 2},
      {-11644473600, "1601-01-01 00:00:00", 2},
      {-62135596800, "0001-01-01 00:00:00", 2},
      {253402300799, "9999-12-31 23:59:59", 6},
      {4102444800, "2100-01-01 00:00:00", 6},
  };
  for (const Case& c : cases) {
    const TimeDate td = FromTime(static_cast<time_t>(c.t));
    time_t back = 0;
    EXPECT_EQ(plat::TimeDateToTime(td, &back), plat::kOK);
    EXPECT_EQ(static_cast<int64_t>(back), c.t);
    EXPECT_EQ(plat::TimeDateText(td), c.text);
    TimeFields f{};
    ASSERT_EQ(plat::TimeDateToFields(td, &f), plat::kOK);
    EXPECT_EQ(f.weekday, c.weekday) << c.text;
    TimeDate again = plat::kNoTime;
    // Going through the fields must lose nothing, so both words are compared and not only the
    // text.
    ASSERT_EQ(plat::TimeDateFromFields(f, &again), plat::kOK);
    EXPECT_EQ(again.Innards[0], td.Innards[0]);
    EXPECT_EQ(again.Innards[1], td.Innards[1]);
  }
}

TEST_F(TimeDateTest, EncodingOfTheWords) {
  TimeDate td = FromTime(0);
  EXPECT_EQ(td.Innards[0], 0u);
  EXPECT_EQ(td.Innards[1], 2440588u);
  // 90,001 seconds is one day and 3,601 seconds, which gives 360,100 hundredths on the day after
  // 2440588.
  td = FromTime(86400 + 3600 + 1);
  EXPECT_EQ(td.Innards[0], 360100u);
  EXPECT_EQ(td.Innards[1], 2440589u);

  struct Zone {
    int32_t minutes;
    bool daylight;
    uint32_t highByte;
  };
  // The low seven bits hold the offset in quarter hours as a two's complement number, and the top
  // bit is the daylight flag. For example, -300 minutes is -20 quarters, 128 - 20 = 108 = 0x6C,
  // and with daylight time 0xEC.
  const Zone zones[] = {{60, false, 0x04}, {-300, false, 0x6C}, {-300, true, 0xEC}, {840, false, 0x38},
                        {-720, false, 0x50}, {330, true, 0x96}};
  for (const Zone& z : zones) {
    ASSERT_EQ(plat::SetTimeZone(z.minutes, z.daylight), plat::kOK);
    td = FromTime(0);
    // The time and day stay in UTC in every zone; only the top byte changes.
    EXPECT_EQ(td.Innards[0], 0u) << z.minutes;
    EXPECT_EQ(td.Innards[1], 2440588u | (z.highByte << 24)) << z.minutes;
  }
}

TEST_F(TimeDateTest, TextAndFieldsAreLocalToTheZoneOfTheValue) {
  struct Case {
    int32_t zone;
    bool daylight;
    const char* text;
  };
  const int64_t t = 1797236045;  // 2026-12-14 08:14:05 UTC
  // Daylight time adds an hour to the offset: 60 minutes with daylight turns 08:14:05 into
  // 10:14:05. The row for -600 crosses midnight and so falls on the previous date.
  const Case cases[] = {
      {0, false, "2026-12-14 08:14:05"},  {60, false, "2026-12-14 09:14:05"},
      {60, true, "2026-12-14 10:14:05"},  {-300, false, "2026-12-14 03:14:05"},
      {-480, true, "2026-12-14 01:14:05"}, {-600, false, "2026-12-13 22:14:05"},
      {840, false, "2026-12-14 22:14:05"}, {345, false, "2026-12-14 13:59:05"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(plat::SetTimeZone(c.zone, c.daylight), plat::kOK);
    const TimeDate td = FromTime(static_cast<time_t>(t));
    plat::SetTimeZone(0, false);  // the value keeps its own zone
    EXPECT_EQ(plat::TimeDateText(td), c.text);
    TimeFields f{};
    ASSERT_EQ(plat::TimeDateToFields(td, &f), plat::kOK);
    // The fields give the standard offset, without the daylight hour, which is reported only by
    // the flag.
    EXPECT_EQ(f.zoneMinutes, c.zone);
    EXPECT_EQ(f.daylight, c.daylight);
    time_t back = 0;
    ASSERT_EQ(plat::TimeDateToTime(td, &back), plat::kOK);
    EXPECT_EQ(static_cast<int64_t>(back), t);
    // The right-hand value is made in UTC, so equality here means that the comparison ignores the
    // zone.
    EXPECT_EQ(plat::CompareTimeDate(td, FromTime(static_cast<time_t>(t))), 0);
  }
}

TEST_F(TimeDateTest, FieldsToTime) {
  TimeFields f{};
  f.year = 2026;
  f.month = 12;
  f.day = 14;
  f.hour = 9;
  f.minute = 14;
  f.second = 5;
  f.hundredth = 37;
  f.zoneMinutes = 60;
  TimeDate td = plat::kNoTime;
  ASSERT_EQ(plat::TimeDateFromFields(f, &td), plat::kOK);
  // 09:14:05 at one hour east is 08:14:05 UTC, that is 29,645 seconds, or 2,964,537 hundredths
  // with the 37 added.
  EXPECT_EQ(td.Innards[0], (8u * 3600 + 14 * 60 + 5) * 100 + 37);
  time_t t = 0;
  ASSERT_EQ(plat::TimeDateToTime(td, &t), plat::kOK);
  EXPECT_EQ(static_cast<int64_t>(t), 1797236045);
  TimeFields back{};
  ASSERT_EQ(plat::TimeDateToFields(td, &back), plat::kOK);
  EXPECT_EQ(back.hour, 9);
  EXPECT_EQ(back.hundredth, 37);
  // The weekday was left at 0 in the input; it is worked out from the date.
  EXPECT_EQ(back.weekday, 2);

  // Before 1970 the hundredths still count forward from the second.
  f = TimeFields{1969, 12, 31, 0, 23, 59, 59, 50, 0, false};
  ASSERT_EQ(plat::TimeDateFromFields(f, &td), plat::kOK);
  ASSERT_EQ(plat::TimeDateToTime(td, &t), plat::kOK);
  // Half a second before 1970 rounds down to -1; cutting towards zero would give 0.
  EXPECT_EQ(static_cast<int64_t>(t), -1);
}

TEST_F(TimeDateTest, BadFieldsAndValues) {
  const TimeFields good{2024, 2, 29, 0, 12, 0, 0, 0, 0, false};
  TimeDate td = plat::kNoTime;
  ASSERT_EQ(plat::TimeDateFromFields(good, &td), plat::kOK);
  struct Case {
    const char* what;
    TimeFields f;
  };
  // Each row breaks one rule. An offset of 855 is a whole number of quarters but one past the
  // limit of 840. In the last row 00:30 at one hour east is 23:30 UTC on the day before year 1.
  const Case cases[] = {
      {"no leap day", {2023, 2, 29, 0, 12, 0, 0, 0, 0, false}},
      {"century without leap day", {1900, 2, 29, 0, 12, 0, 0, 0, 0, false}},
      {"month 13", {2024, 13, 1, 0, 12, 0, 0, 0, 0, false}},
      {"month 0", {2024, 0, 1, 0, 12, 0, 0, 0, 0, false}},
      {"day 31 of April", {2024, 4, 31, 0, 12, 0, 0, 0, 0, false}},
      {"hour 24", {2024, 1, 1, 0, 24, 0, 0, 0, 0, false}},
      {"second 60", {2024, 1, 1, 0, 1, 0, 60, 0, 0, false}},
      {"hundredth 100", {2024, 1, 1, 0, 1, 0, 0, 100, 0, false}},
      {"year 0", {0, 1, 1, 0, 12, 0, 0, 0, 0, false}},
      {"year 10000", {10000, 1, 1, 0, 12, 0, 0, 0, 0, false}},
      {"zone of 7 minutes", {2024, 1, 1, 0, 12, 0, 0, 0, 7, false}},
      {"zone beyond +14:00", {2024, 1, 1, 0, 12, 0, 0, 0, 855, false}},
      {"before year 1 in UTC", {1, 1, 1, 0, 0, 30, 0, 0, 60, false}},
  };
  for (const Case& c : cases) {
    // The value is made valid again before each row, so the check below proves that the failure
    // itself empties it.
    td = FromTime(0);
    EXPECT_EQ(plat::TimeDateFromFields(c.f, &td), plat::kErrBadArgument) << c.what;
    EXPECT_TRUE(plat::TimeDateIsEmpty(td)) << c.what;
  }

  // One second before the earliest and one after the latest time in the round-trip table.
  EXPECT_EQ(plat::TimeDateFromTime(static_cast<time_t>(-62135596801LL), &td), plat::kErrBadArgument);
  EXPECT_EQ(plat::TimeDateFromTime(static_cast<time_t>(253402300800LL), &td), plat::kErrBadArgument);
  EXPECT_EQ(plat::TimeDateFromTime(0, nullptr), plat::kErrBadArgument);

  // In turn: a time of day equal to a whole day, a day number far before year 1, and a zone of 63
  // quarters, or 945 minutes, beyond the limit of 840.
  const TimeDate malformed[] = {{{plat::kHundredthsPerDay, 2440588}}, {{0, 5}}, {{0, 2440588u | (0x3Fu << 24)}}};
  for (const TimeDate& m : malformed) {
    time_t t = 0;
    EXPECT_EQ(plat::TimeDateToTime(m, &t), plat::kErrBadArgument);
    TimeFields f{};
    EXPECT_EQ(plat::TimeDateToFields(m, &f), plat::kErrBadArgument);
    char buf[32];
    EXPECT_EQ(plat::TimeDateToText(m, buf, sizeof buf, nullptr), plat::kErrBadArgument);
    EXPECT_STREQ(buf, "");
  }

  EXPECT_EQ(plat::SetTimeZone(7, false), plat::kErrBadArgument);
  // A whole number of quarters, but one step past -720, the westernmost offset.
  EXPECT_EQ(plat::SetTimeZone(-735, false), plat::kErrBadArgument);
  int32_t zone = 1;
  bool daylight = true;
  // Both outputs start with other values, so this shows that the refused calls left the zone at
  // UTC.
  plat::GetTimeZone(&zone, &daylight);
  EXPECT_EQ(zone, 0);
  EXPECT_FALSE(daylight);
}

TEST_F(TimeDateTest, EmptyTime) {
  EXPECT_TRUE(plat::TimeDateIsEmpty(plat::kNoTime));
  EXPECT_EQ(plat::TimeDateText(plat::kNoTime), "");
  char buf[4] = "xyz";
  size_t len = 9;
  // The empty time has a text, the empty string, and that counts as success; converting it to a
  // calendar time is refused below.
  EXPECT_EQ(plat::TimeDateToText(plat::kNoTime, buf, sizeof buf, &len), plat::kOK);
  EXPECT_EQ(len, 0u);
  EXPECT_STREQ(buf, "");
  time_t t = 5;
  EXPECT_EQ(plat::TimeDateToTime(plat::kNoTime, &t), plat::kErrBadArgument);
  // The empty time sorts before even the earliest valid one.
  EXPECT_LT(plat::CompareTimeDate(plat::kNoTime, FromTime(-62135596800LL)), 0);
}

TEST_F(TimeDateTest, TextBuffers) {
  const TimeDate td = FromTime(1797236045);
  char buf[64];
  std::memset(buf, 'Z', sizeof buf);
  size_t len = 0;
  // The text has 19 characters, so 19 bytes lack room for the terminator and 20 are just enough.
  // The filler shows that a refusal writes the first byte and leaves the next one alone.
  EXPECT_EQ(plat::TimeDateToText(td, buf, 19, &len), plat::kErrBufferTooSmall);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], 'Z');
  EXPECT_EQ(plat::TimeDateToText(td, buf, 20, &len), plat::kOK);
  EXPECT_EQ(len, 19u);
  EXPECT_STREQ(buf, "2026-12-14 08:14:05");
  EXPECT_EQ(plat::TimeDateToText(td, nullptr, 20, &len), plat::kErrBadArgument);

  EXPECT_EQ(plat::TimeDatePairToText(FromTime(0), td, buf, sizeof buf, &len), plat::kOK);
  EXPECT_STREQ(buf, "1970-01-01 00:00:00 - 2026-12-14 08:14:05");
  // Two texts of 19 and a separator of 3 make 41, so the buffer of 41 below is one byte short.
  EXPECT_EQ(len, 41u);
  EXPECT_EQ(plat::TimeDatePairToText(FromTime(0), td, buf, 41, &len), plat::kErrBufferTooSmall);
}

TEST_F(TimeDateTest, OrderByInstant) {
  // About 200 years before 1970. The product passes 32 bits, hence the LL.
  const TimeDate early = FromTime(-86400 * 365LL * 200);
  const TimeDate mid = FromTime(1000);
  TimeDate later = plat::kNoTime;
  TimeFields f{1970, 1, 1, 0, 0, 16, 40, 1, 0, false};  // 1000 s and a hundredth
  ASSERT_EQ(plat::TimeDateFromFields(f, &later), plat::kOK);
  EXPECT_LT(plat::CompareTimeDate(early, mid), 0);
  EXPECT_GT(plat::CompareTimeDate(later, mid), 0);
  EXPECT_EQ(plat::CompareTimeDate(mid, mid), 0);
}

TEST_F(TimeDateTest, NowCanBeFixed) {
  plat::SetFixedNow(static_cast<time_t>(1797236045));
  EXPECT_EQ(plat::TimeDateText(plat::Now()), "2026-12-14 08:14:05");
  plat::SetTimeZone(120, false);
  // The fixed clock holds an instant; the zone is applied when Now is called.
  EXPECT_EQ(plat::TimeDateText(plat::Now()), "2026-12-14 10:14:05");
  plat::ClearFixedNow();

  // Reading the system clock on both sides brackets the value, and a second of slack each way
  // allows for rounding between the clocks.
  const time_t before = std::time(nullptr);
  const TimeDate now = plat::Now();
  const time_t after = std::time(nullptr);
  time_t t = 0;
  ASSERT_EQ(plat::TimeDateToTime(now, &t), plat::kOK);
  EXPECT_GE(t, before - 1);
  EXPECT_LE(t, after + 1);
  TimeFields f{};
  ASSERT_EQ(plat::TimeDateToFields(now, &f), plat::kOK);
  EXPECT_EQ(f.zoneMinutes, 120);
}

}  // namespace

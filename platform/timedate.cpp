/*
 * Converts times between the packed two-word value, calendar time, calendar fields and text. The
 * conversions meet in one signed number, hundredths of a second since 1970-01-01 UTC: Make packs
 * it, Split checks a value and unpacks it, and both refuse days outside the years 1 to 9999. The
 * zone travels beside the instant and shifts it only when local fields or text are made or read.
 * The current zone and the optional fixed time are process-wide atomics, read when a new time is
 * stamped.
 */
#include "platform/timedate.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ratio>

namespace plat {
namespace {

constexpr int64_t kJulianDayOf1970 = 2440588;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kHundredthsPerDay64 = kHundredthsPerDay;
constexpr uint32_t kJulianDayMask = 0x00FFFFFF;
constexpr uint32_t kDaylightBit = 0x80000000;
constexpr int32_t kZoneMinMinutes = -12 * 60;
constexpr int32_t kZoneMaxMinutes = 14 * 60;

std::atomic<int32_t> gZoneMinutes{0};
std::atomic<bool> gDaylight{false};
std::atomic<bool> gFixedNowSet{false};
std::atomic<int64_t> gFixedNow{0};

// C++ division cuts toward zero, which would put times before 1970 on the wrong day. FloorDiv(-1,
// 8640000) is -1 and FloorMod gives 8,639,999: the last hundredth of the day before.
constexpr int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
constexpr int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so that a leap day comes last; January and February belong to
  // the year before. For 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe 135,080,
  // and 4 * 146,097 + 135,080 - 719,468 = 0.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int32_t* year, int32_t* month, int32_t* day) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of a
  // 400-year era: doe 146,096 gives 145,999 / 365 = 399, where without it the result would be 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int32_t>(m);
  *year = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table unchecked.
int32_t DaysInMonth(int32_t y, int32_t m) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

constexpr int64_t kMinDay = DaysFromCivil(1, 1, 1);
constexpr int64_t kMaxDay = DaysFromCivil(9999, 12, 31);

bool ValidZone(int32_t zoneMinutes) {
  // The value stores the offset in quarter hours, so other offsets could not be kept.
  return zoneMinutes >= kZoneMinMinutes && zoneMinutes <= kZoneMaxMinutes && zoneMinutes % 15 == 0;
}

int32_t ZoneOf(const TimeDate& td) {
  int32_t q = static_cast<int32_t>((td.Innards[1] >> 24) & 0x7F);
  // Restores the sign of the 7-bit number: -5:00 is stored as 0x6C, or 108, and 108 - 128 = -20
  // quarter hours, or -300 minutes.
  if (q & 0x40) q -= 0x80;
  return q * 15;
}

bool DaylightOf(const TimeDate& td) { return (td.Innards[1] & kDaylightBit) != 0; }

// A time from hundredths since 1970-01-01 UTC; false outside the years 1 .. 9999.
bool Make(int64_t utcHundredths, int32_t zoneMinutes, bool daylight, TimeDate* out) {
  const int64_t days = FloorDiv(utcHundredths, kHundredthsPerDay64);
  // On failure out keeps what it held; callers set it to kNoTime beforehand.
  if (days < kMinDay || days > kMaxDay) return false;
  const auto jdn = static_cast<uint32_t>(days + kJulianDayOf1970);
  // The mask keeps the upper bits of a negative offset out of the daylight bit.
  const auto zone = static_cast<uint32_t>(zoneMinutes / 15) & 0x7F;
  out->Innards[0] = static_cast<uint32_t>(FloorMod(utcHundredths, kHundredthsPerDay64));
  out->Innards[1] = jdn | (zone << 24) | (daylight ? kDaylightBit : 0);
  return true;
}

// Hundredths since 1970-01-01 UTC of a time; false for an empty or malformed one.
bool Split(const TimeDate& td, int64_t* utcHundredths) {
  if (TimeDateIsEmpty(td) || td.Innards[0] >= kHundredthsPerDay) return false;
  const int64_t days = static_cast<int64_t>(td.Innards[1] & kJulianDayMask) - kJulianDayOf1970;
  // Rejects stored offsets that 7 bits can hold but no zone uses, such as 60 quarter hours.
  if (days < kMinDay || days > kMaxDay || !ValidZone(ZoneOf(td))) return false;
  *utcHundredths = days * kHundredthsPerDay64 + td.Innards[0];
  return true;
}

// Daylight saving adds an hour to the standard offset: zone 60 with daylight gives 120 minutes, or
// 720,000 hundredths.
int64_t LocalOffsetHundredths(int32_t zoneMinutes, bool daylight) {
  return (static_cast<int64_t>(zoneMinutes) + (daylight ? 60 : 0)) * 60 * 100;
}

Status PutText(const char* text, size_t len, char* buf, size_t cap, size_t* outLen) {
  if (outLen != nullptr) *outLen = 0;
  if (buf == nullptr) return kErrBadArgument;
  if (len + 1 > cap) {
    if (cap > 0) buf[0] = '\0';
    return kErrBufferTooSmall;
  }
  std::memcpy(buf, text, len);
  buf[len] = '\0';
  if (outLen != nullptr) *outLen = len;
  return kOK;
}

// The text of a time into a buffer of kTimeDateTextMax bytes; false for a malformed time.
bool FormatText(const TimeDate& td, char (&text)[kTimeDateTextMax], size_t* len) {
  *len = 0;
  text[0] = '\0';
  // An empty time succeeds with an empty text, which sets it apart from a malformed one.
  if (TimeDateIsEmpty(td)) return true;
  TimeFields f{};
  if (TimeDateToFields(td, &f) != kOK) return false;
  const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(f.year),
                              static_cast<int>(f.month), static_cast<int>(f.day), static_cast<int>(f.hour),
                              static_cast<int>(f.minute), static_cast<int>(f.second));
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) return false;
  *len = static_cast<size_t>(n);
  return true;
}

}  // namespace

bool TimeDateIsEmpty(const TimeDate& td) { return td.Innards[0] == 0 && td.Innards[1] == 0; }

int CompareTimeDate(const TimeDate& a, const TimeDate& b) {
  const bool emptyA = TimeDateIsEmpty(a), emptyB = TimeDateIsEmpty(b);
  // Yields -1 when only a is empty, 1 when only b is, and 0 when both are.
  if (emptyA || emptyB) return static_cast<int>(emptyB) - static_cast<int>(emptyA);
  // Masking drops the zone and daylight bits, so the same instant taken in two zones compares
  // equal.
  const uint32_t dayA = a.Innards[1] & kJulianDayMask, dayB = b.Innards[1] & kJulianDayMask;
  if (dayA != dayB) return dayA < dayB ? -1 : 1;
  if (a.Innards[0] != b.Innards[0]) return a.Innards[0] < b.Innards[0] ? -1 : 1;
  return 0;
}

Status SetTimeZone(int32_t zoneMinutes, bool daylight) {
  // A refused offset leaves the zone in force unchanged.
  if (!ValidZone(zoneMinutes)) return kErrBadArgument;
  gZoneMinutes = zoneMinutes;
  gDaylight = daylight;
  return kOK;
}

void GetTimeZone(int32_t* zoneMinutes, bool* daylight) {
  if (zoneMinutes != nullptr) *zoneMinutes = gZoneMinutes;
  if (daylight != nullptr) *daylight = gDaylight;
}

Status TimeDateFromTime(time_t t, TimeDate* out) {
  if (out == nullptr) return kErrBadArgument;
  *out = kNoTime;
  const auto seconds = static_cast<int64_t>(t);
  const int64_t days = FloorDiv(seconds, kSecondsPerDay);
  // The range is tested in seconds first, because a huge time_t could overflow when multiplied by
  // 100.
  if (days < kMinDay || days > kMaxDay) return kErrBadArgument;
  return Make(seconds * 100, gZoneMinutes, gDaylight, out) ? kOK : kErrBadArgument;
}

Status TimeDateToTime(const TimeDate& td, time_t* out) {
  if (out == nullptr) return kErrBadArgument;
  *out = 0;
  int64_t h = 0;
  // On failure *out is 0, which is also the valid time 1970-01-01, so callers must look at the
  // status.
  if (!Split(td, &h)) return kErrBadArgument;
  *out = static_cast<time_t>(FloorDiv(h, 100));
  return kOK;
}

Status TimeDateFromFields(const TimeFields& f, TimeDate* out) {
  if (out == nullptr) return kErrBadArgument;
  *out = kNoTime;
  // The month is tested before DaysInMonth uses it as an index; the order of these tests matters.
  if (f.year < 1 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1 ||
      f.day > DaysInMonth(f.year, f.month) || f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 ||
      f.second < 0 || f.second > 59 || f.hundredth < 0 || f.hundredth > 99 || !ValidZone(f.zoneMinutes))
    return kErrBadArgument;
  const int64_t local = DaysFromCivil(f.year, f.month, f.day) * kHundredthsPerDay64 +
                        ((static_cast<int64_t>(f.hour) * 60 + f.minute) * 60 + f.second) * 100 + f.hundredth;
  // Local time less its offset is UTC: 09:00 in zone 60 becomes 08:00. Valid fields can still fail
  // here, as midnight of 0001-01-01 in zone 60 falls in the year 0 in UTC.
  return Make(local - LocalOffsetHundredths(f.zoneMinutes, f.daylight), f.zoneMinutes, f.daylight, out)
             ? kOK
             : kErrBadArgument;
}

Status TimeDateToFields(const TimeDate& td, TimeFields* out) {
  if (out == nullptr) return kErrBadArgument;
  *out = TimeFields{};
  int64_t utc = 0;
  if (!Split(td, &utc)) return kErrBadArgument;
  const int32_t zone = ZoneOf(td);
  const bool daylight = DaylightOf(td);
  const int64_t local = utc + LocalOffsetHundredths(zone, daylight);
  const int64_t days = FloorDiv(local, kHundredthsPerDay64);
  int64_t rest = FloorMod(local, kHundredthsPerDay64);
  CivilFromDays(days, &out->year, &out->month, &out->day);
  // Day 0 gives 4 + 1 = 5, Thursday when Sunday is 1; FloorMod keeps days before 1970 in the range
  // 1 to 7.
  out->weekday = static_cast<int32_t>(FloorMod(days + 4, 7) + 1);  // 1970-01-01 was a Thursday
  out->hundredth = static_cast<int32_t>(rest % 100);
  rest /= 100;
  out->second = static_cast<int32_t>(rest % 60);
  rest /= 60;
  out->minute = static_cast<int32_t>(rest % 60);
  out->hour = static_cast<int32_t>(rest / 60);
  out->zoneMinutes = zone;
  out->daylight = daylight;
  return kOK;
}

Status TimeDateToText(const TimeDate& td, char* buf, size_t cap, size_t* outLen) {
  if (outLen != nullptr) *outLen = 0;
  char text[kTimeDateTextMax];
  size_t len = 0;
  if (buf == nullptr || !FormatText(td, text, &len)) {
    if (buf != nullptr && cap > 0) buf[0] = '\0';
    return kErrBadArgument;
  }
  return PutText(text, len, buf, cap, outLen);
}

Status TimeDatePairToText(const TimeDate& from, const TimeDate& to, char* buf, size_t cap, size_t* outLen) {
  if (outLen != nullptr) *outLen = 0;
  char a[kTimeDateTextMax], b[kTimeDateTextMax];
  size_t lenA = 0, lenB = 0;
  if (buf == nullptr || !FormatText(from, a, &lenA) || !FormatText(to, b, &lenB)) {
    if (buf != nullptr && cap > 0) buf[0] = '\0';
    return kErrBadArgument;
  }
  // An empty time leaves its side blank, so two empty times give just " - ".
  std::string text(a, lenA);
  text += " - ";
  text.append(b, lenB);
  return PutText(text.data(), text.size(), buf, cap, outLen);
}

std::string TimeDateText(const TimeDate& td) {
  char text[kTimeDateTextMax];
  size_t len = 0;
  // Empty and malformed times look alike here; TimeDateToText tells them apart by its status.
  if (!FormatText(td, text, &len)) return std::string();
  return std::string(text, len);
}

TimeDate Now() {
  TimeDate td = kNoTime;
  if (gFixedNowSet) {
    // A fixed time outside the years 1 to 9999 makes this return kNoTime.
    TimeDateFromTime(static_cast<time_t>(gFixedNow.load()), &td);
    return td;
  }
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // floor rounds toward the past, as the other conversions do.
  const int64_t h = std::chrono::floor<std::chrono::duration<int64_t, std::centi>>(since).count();
  Make(h, gZoneMinutes, gDaylight, &td);
  return td;
}

void SetFixedNow(time_t t) {
  // The value is stored before the flag, so a Now() that sees the flag set does not read the
  // initial 0.
  gFixedNow = static_cast<int64_t>(t);
  gFixedNowSet = true;
}

void ClearFixedNow() { gFixedNowSet = false; }

}  // namespace plat

// Time services of the stand-in host platform: the 8-byte TimeDate value, its calendar fields and
// text, the local zone, and the current time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/status.h"

namespace plat {

// An instant to the hundredth of a second, with the zone it was taken in.
//   Innards[0]: hundredths of a second since midnight UTC, 0 .. 8,639,999.
//   Innards[1]: bits 0-23  Julian day number of the UTC date (2,440,588 is 1970-01-01; proleptic
//                          Gregorian calendar, years 1 .. 9999 are accepted);
//               bits 24-30 standard offset of the zone east of UTC in quarter hours, 7-bit two's
//                          complement (-48 .. +56, i.e. -12:00 .. +14:00);
//               bit 31     daylight saving was in effect (local time is one hour later still).
// Both words 0: no time. Two values of the same instant in different zones are the same time.
struct TimeDate {
  uint32_t Innards[2];
};
static_assert(sizeof(TimeDate) == 8, "TimeDate is two 32-bit words");

constexpr TimeDate kNoTime = {{0, 0}};
constexpr uint32_t kHundredthsPerDay = 8640000;

// Calendar fields of a time in a zone.
struct TimeFields {
  int32_t year;        // 1 .. 9999
  int32_t month;       // 1 .. 12
  int32_t day;         // 1 .. 31
  int32_t weekday;     // 1 Sunday .. 7 Saturday (ignored on input)
  int32_t hour;        // 0 .. 23
  int32_t minute;      // 0 .. 59
  int32_t second;      // 0 .. 59
  int32_t hundredth;   // 0 .. 99
  int32_t zoneMinutes; // standard offset east of UTC, a multiple of 15 in -720 .. 840
  bool daylight;       // daylight saving in effect: the fields are one hour later than standard time
};

bool TimeDateIsEmpty(const TimeDate& td);
// Orders two times by instant (the zones do not matter); an empty time sorts first.
int CompareTimeDate(const TimeDate& a, const TimeDate& b);

// The zone in which local times are made (process-wide; UTC without daylight saving at start).
// kErrBadArgument when the offset is outside -12:00 .. +14:00 or not a multiple of 15 minutes.
Status SetTimeZone(int32_t zoneMinutes, bool daylight);
void GetTimeZone(int32_t* zoneMinutes, bool* daylight);

// Calendar time (seconds since 1970-01-01 UTC) to a time stamped with the current zone.
// kErrBadArgument outside the years 1 .. 9999 or for a null out.
Status TimeDateFromTime(time_t t, TimeDate* out);
// A time to calendar time; hundredths are dropped (rounded toward the past).
// kErrBadArgument for an empty or malformed time.
Status TimeDateToTime(const TimeDate& td, time_t* out);

// Local fields (in their own zone) to a time; kErrBadArgument for a field out of range.
Status TimeDateFromFields(const TimeFields& fields, TimeDate* out);
// A time to its local fields in the zone it carries; kErrBadArgument for an empty or malformed time.
Status TimeDateToFields(const TimeDate& td, TimeFields* out);

// Text of a time, local in the zone it carries: "YYYY-MM-DD HH:MM:SS" (19 characters, 24-hour
// clock, no zone); an empty time gives an empty text. buf receives the text and a NUL;
// *outLen (may be null) its length. kErrBufferTooSmall when cap cannot hold text and NUL (nothing is
// written but an empty text when cap > 0), kErrBadArgument for a malformed time or null buf.
constexpr size_t kTimeDateTextMax = 80;
Status TimeDateToText(const TimeDate& td, char* buf, size_t cap, size_t* outLen);
// Text of a range: the two texts joined by " - ".
Status TimeDatePairToText(const TimeDate& from, const TimeDate& to, char* buf, size_t cap, size_t* outLen);
// The text as a string; empty for an empty or malformed time.
std::string TimeDateText(const TimeDate& td);

// The current time, stamped with the current zone; the fixed time instead while one is set.
TimeDate Now();
void SetFixedNow(time_t t);
void ClearFixedNow();

}  // namespace plat

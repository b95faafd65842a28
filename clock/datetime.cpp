#include "datetime.h"

#include <cmath>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr std::int64_t MillisecondsPerDay = 86'400'000;

// Days from 1 January 1970 to the given civil date (proleptic Gregorian),
// after Howard Hinnant's days_from_civil.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// 30 December 1899 lies this many days before 1 January 1970.
constexpr std::int64_t EpochOffsetDays = 25569;

// Milliseconds since midnight. Readings hold whole milliseconds, so rounding
// recovers them exactly; the fraction of a second is then dropped by the
// callers' integer division.
std::int64_t millisecondOfDay(TDateTime t)
{
    const auto ms = std::llround(t * static_cast<double>(MillisecondsPerDay));
    const auto r = ms % MillisecondsPerDay;
    return r < 0 ? r + MillisecondsPerDay : r;
}

#ifndef _WIN32
// localtime_r reads the system's time zone once per process; tzset looks at
// it again (one stat of /etc/localtime) and re-reads it when it has changed,
// as when the user sets another zone or a travelling laptop does it for them.
// Once per wall-clock second is enough for a clock that ticks once a second.
void followZoneChanges(time_t second)
{
    static time_t lastLooked = -1;
    if (second != lastLooked) {
        lastLooked = second;
        tzset();
    }
}
#endif

} // namespace

TDateTime EncodeDateTime(int year, int month, int day,
                         int hour, int minute, int second, int millisecond)
{
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month),
                                            static_cast<unsigned>(day)) + EpochOffsetDays;
    const std::int64_t ms = ((std::int64_t(hour) * 60 + minute) * 60 + second) * 1000
                            + millisecond;
    return static_cast<double>(days) + static_cast<double>(ms) / MillisecondsPerDay;
}

#ifdef _WIN32
// GetLocalTime applies the system's current time zone and daylight-saving
// rules on every call, so a change of zone shows at the next tick.
TDateTime Now()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return EncodeDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}
#else
TDateTime Now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    followZoneChanges(ts.tv_sec);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          local.tm_hour, local.tm_min, local.tm_sec,
                          static_cast<int>(ts.tv_nsec / 1'000'000));
}
#endif

int HourOf(TDateTime t) { return static_cast<int>(millisecondOfDay(t) / 3'600'000); }
int MinuteOf(TDateTime t) { return static_cast<int>(millisecondOfDay(t) / 60'000 % 60); }
int SecondOf(TDateTime t) { return static_cast<int>(millisecondOfDay(t) / 1000 % 60); }
int MilliSecondOf(TDateTime t) { return static_cast<int>(millisecondOfDay(t) % 1000); }

#pragma once

#include <cstdint>

// Local date and time as a count of days since 30 December 1899, the
// fraction being the time of day. All readings carry whole milliseconds.
using TDateTime = double;

// The computer's local date and time (time zone and daylight-saving rules
// applied), to the millisecond.
TDateTime Now();

// Builds a TDateTime from calendar fields; months and days count from 1.
TDateTime EncodeDateTime(int year, int month, int day,
                         int hour, int minute, int second, int millisecond = 0);

// Fields of the time of day. The fraction of the second is dropped, never
// carried: 10:10:37.999 has second 37, and 23:59:59.999 is still hour 23.
int HourOf(TDateTime t);
int MinuteOf(TDateTime t);
int SecondOf(TDateTime t);
int MilliSecondOf(TDateTime t);

/*
 * Subtracts the reading's milliseconds from 1005, so waits run from 6 (at .999) to 1005 (at .000).
 */
#include "ticktiming.h"

int TickTiming::delayAfter(TDateTime reading)
{
    return Interval - MilliSecondOf(reading) + LeadPastTheSecond;
}

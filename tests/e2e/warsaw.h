#pragma once

// Europe/Warsaw, the zone the clock-jump tests run in: a named zone with
// daylight-saving time, which in 2026 begins on 29 March and ends on
// 25 October at 01:00 UTC.

#include <QString>
#include <QTimeZone>

namespace e2e {

const QTimeZone &warsaw();

// "yyyy-MM-dd hh:mm:ss" read as Warsaw's wall clock, in seconds since the epoch.
qint64 warsawEpoch(const QString &wallClock);
int warsawSecondOfDay(qint64 epoch);
// "2026-03-29 03:00:00 CEST", for messages.
QString warsawText(qint64 epoch);

} // namespace e2e

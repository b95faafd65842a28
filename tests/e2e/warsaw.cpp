/*
 * Converts between Warsaw wall-clock text and epoch seconds through one shared zone object,
 * whatever the machine's own zone.
 */
#include "warsaw.h"

#include <QDateTime>

namespace e2e {

const QTimeZone &warsaw()
{
    static const QTimeZone zone("Europe/Warsaw");
    return zone;
}

qint64 warsawEpoch(const QString &wallClock)
{
    // QDateTime::fromString reads the test process's own zone; the text is
    // Warsaw's.
    QDateTime t = QDateTime::fromString(wallClock, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    t.setTimeZone(warsaw());
    return t.toSecsSinceEpoch();
}

int warsawSecondOfDay(qint64 epoch)
{
    // Wall-clock seconds, not elapsed ones: 01:00:00 UTC on 29 March 2026 reads 03:00:00 here and
    // gives 10800.
    return QDateTime::fromSecsSinceEpoch(epoch, warsaw()).time().msecsSinceStartOfDay() / 1000;
}

QString warsawText(qint64 epoch)
{
    return QDateTime::fromSecsSinceEpoch(epoch, warsaw()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss t"));
}

} // namespace e2e

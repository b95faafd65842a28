/*
 * Rebuilds the clock's face for a given second of the day and compares pictures with it pixel by
 * pixel, so a test can tell which time a picture shows. `timeShown` drives this: it asks
 * `expectedFace` for each candidate's face and accepts the first that `largestDifference` finds
 * close enough. Built faces stay in a cache shared by later calls.
 */
#include "face.h"

#include "handplacement.h"
#include "pictures.h"

#include <QDir>
#include <QHash>
#include <QPainter>
#include <QTime>

#include <climits>
#include <cstdlib>

namespace e2e {

QString clockText(int secondOfDay)
{
    return QStringLiteral("%1:%2:%3")
        .arg(secondOfDay / 3600, 2, 10, QLatin1Char('0'))
        .arg(secondOfDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secondOfDay % 60, 2, 10, QLatin1Char('0'));
}

// Text after the first space must be a valid time; otherwise the result is 0, the same as
// midnight.
int secondOfDayOf(const QString &dateTime)
{
    const QTime time = QTime::fromString(dateTime.section(QLatin1Char(' '), 1), QStringLiteral("HH:mm:ss"));
    return time.msecsSinceStartOfDay() / 1000;
}

QImage expectedFace(int secondOfDay, int scale)
{
    static QHash<int, QImage> faces;
    // Keeps scales 0 to 3 apart for each second: 36637 gives 146549 at scale 1 and 146550 at scale
    // 2.
    const int key = secondOfDay * 4 + scale;
    if (const auto found = faces.constFind(key); found != faces.cend())
        return *found;

    const int h = secondOfDay / 3600, m = secondOfDay / 60 % 60, s = secondOfDay % 60;
    const GemPosition second = positionAt(SecondOrbit, s);
    // The minute stone moves every 15 seconds and the hour stone every 6 minutes: 10:10:37 gives
    // steps 42 and 101.
    const GemPosition minute = positionAt(MinuteOrbit, 4 * m + s / 15);
    const GemPosition hour = positionAt(HourOrbit, 10 * (h % 12) + m / 6);

    // Bottom to top, as the window paints them.
    const struct { const char *name; int left, top; } layers[] = {
        {"Cyferblat", 0, 0},
        {"o_Granat", 113, 113},
        {"Ametyst", 7, 205},
        {"Topaz", 205, 7},
        {"Rubin", 205, 205},
        {"Peridot", 7, 7},
        {"g_Tanzanit", hour.left, hour.top},
        {"m_Szafir", minute.left, minute.top},
        {"s_Brylant", second.left, second.top},
    };
    QImage face(250 * scale, 250 * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and source-over would blend with them.
    face.fill(Qt::black);
    QPainter painter(&face);
    for (const auto &layer : layers) {
        QImage picture = Pictures::picture(QString::fromLatin1(layer.name), scale);
        picture.setDevicePixelRatio(1);  // pixel for pixel on this canvas
        painter.drawImage(layer.left * scale, layer.top * scale, picture);
    }
    painter.end();
    return faces[key] = face.convertToFormat(QImage::Format_RGB32);
}

int largestDifference(const QImage &a, const QImage &b)
{
    // Two null images have equal sizes but still count as different.
    if (a.size() != b.size() || a.isNull())
        return INT_MAX;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            largest = std::max({largest, std::abs(qRed(p[col]) - qRed(q[col])),
                                std::abs(qGreen(p[col]) - qGreen(q[col])),
                                std::abs(qBlue(p[col]) - qBlue(q[col]))});
        }
    }
    return largest;
}

std::optional<int> timeShown(const QImage &picture, const QList<int> &candidates, int scale)
{
    // Order matters: 10:10:37 and 22:10:37 have the same face, so the earlier in the list wins.
    for (int t : candidates)
        if (largestDifference(picture, expectedFace(t, scale)) <= 2)
            return t;
    return std::nullopt;
}

QString keep(const QImage &picture, const QString &name)
{
    const QString dir = QDir::temp().filePath(QStringLiteral("tavrel-e2e"));
    // `save` doesn't create missing directories. A picture of the same name is overwritten.
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    picture.save(path);
    return path;
}

} // namespace e2e

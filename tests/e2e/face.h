#pragma once

// What the clock's window should look like at a time of day, worked out
// independently of the window: the nine pictures at 1×, composited
// source-over in painting order at the positions the time gives.

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace e2e {

// "10:10:37" for a second of the day.
QString clockText(int secondOfDay);
// The second of the day of a faked start, "2026-12-15 10:10:37".
int secondOfDayOf(const QString &dateTime);

// At scale 2 the face is 500 × 500 pixels, made of the 2× pictures.
QImage expectedFace(int secondOfDay, int scale = 1);

// The largest difference in any colour channel (alpha ignored); INT_MAX
// when the sizes differ.
int largestDifference(const QImage &a, const QImage &b);

// Which of the candidate times (seconds of the day) the picture shows, to
// within 2 per channel.
std::optional<int> timeShown(const QImage &picture, const QList<int> &candidates, int scale = 1);

// Keeps a picture for a failed test to look at; returns its path.
QString keep(const QImage &picture, const QString &name);

} // namespace e2e

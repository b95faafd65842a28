#pragma once

// The face as a screen of fractional scale s shows it, worked out
// independently of the window: the 2x face (face.h) averaged down, each
// screen pixel the mean of the 2x pixels under its square, (x/s, y/s) to
// ((x+1)/s, (y+1)/s) in the window's own pixels, clipped to the face. The
// window is round(250 · s) screen pixels on a side.

#include "face.h"

#include <QHash>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace e2e {

inline QImage scaledFace(int secondOfDay, double s)
{
    static QHash<QPair<int, int>, QImage> faces;
    const QPair<int, int> key(secondOfDay, int(std::lround(s * 100)));
    if (const auto found = faces.constFind(key); found != faces.cend())
        return *found;

    const QImage face = expectedFace(secondOfDay, 2);
    const double k = 2 / s, side2x = face.width();
    const int side = int(std::lround(250 * s));
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        const double y0 = y * k, y1 = std::min((y + 1) * k, side2x);
        for (int x = 0; x < side; ++x) {
            const double x0 = x * k, x1 = std::min((x + 1) * k, side2x);
            double r = 0, g = 0, b = 0, weight = 0;
            for (int v = int(y0); v < y1; ++v) {
                const double wy = std::min(y1, v + 1.0) - std::max(y0, double(v));
                const QRgb *row = reinterpret_cast<const QRgb *>(face.constScanLine(v));
                for (int u = int(x0); u < x1; ++u) {
                    const double w = wy * (std::min(x1, u + 1.0) - std::max(x0, double(u)));
                    r += qRed(row[u]) * w;
                    g += qGreen(row[u]) * w;
                    b += qBlue(row[u]) * w;
                    weight += w;
                }
            }
            image.setPixel(x, y, qRgb(int(std::lround(r / weight)), int(std::lround(g / weight)),
                                      int(std::lround(b / weight))));
        }
    }
    return faces[key] = image;
}

// Which of the candidate times the picture shows at scale s, to within 3
// per channel (the 2x face's own rounding, then the average's).
inline std::optional<int> timeShownScaled(const QImage &picture, const QList<int> &candidates, double s)
{
    for (int t : candidates)
        if (largestDifference(picture, scaledFace(t, s)) <= 3)
            return t;
    return std::nullopt;
}

// The share of pixels in which any colour channel differs by more than
// `by`; 1 when the sizes differ.
inline double shareOff(const QImage &a, const QImage &b, int by)
{
    if (a.size() != b.size() || a.isNull())
        return 1;
    long long off = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            off += std::abs(qRed(p[x]) - qRed(q[x])) > by || std::abs(qGreen(p[x]) - qGreen(q[x])) > by
                   || std::abs(qBlue(p[x]) - qBlue(q[x])) > by;
    }
    return double(off) / (qint64(a.width()) * a.height());
}

// Which of the candidate times a compositor's picture shows at scale s:
// at most 0.2 % of its pixels off by more than 8, as a compositor that
// resamples a buffer drawn for another scale is not.
inline std::optional<int> timeShownByCompositor(const QImage &picture, const QList<int> &candidates, double s)
{
    // At whole scales the face is the pictures of that scale as they are.
    const bool whole = s == std::floor(s);
    for (int t : candidates) {
        const QImage face = whole ? expectedFace(t, int(s)) : scaledFace(t, s);
        if (shareOff(picture, face.convertToFormat(picture.format()), 8) <= 0.002)
            return t;
    }
    return std::nullopt;
}

} // namespace e2e

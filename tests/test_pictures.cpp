// The clock's pictures as the window gets them: decoded from the embedded
// PNGs through Pictures::picture, at both scales.
#include "catalogue.h"
#include "icon.h"
#include "pictures.h"
#include "stones.h"

#include <QFile>
#include <QtEndian>
#include <QtMath>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A gem's shape and tones at 1× as the stone table asks for them (at 2×
// every count grows fourfold).
struct Gem
{
    QString name;
    int side;
    int opaque, soft, clear;
    QRgb shadow, body, light;
    double hueDeg;
};

QRgb rgbOf(const Colour8 &c)
{
    return qRgb(qRound(c.r), qRound(c.g), qRound(c.b));
}

Gem gem(const QString &name)
{
    const Stone &stone = *findStone(name.toStdString());
    const int side = Catalogue::sideOf(stone.name);
    const int opaque = qRound(stone.opaquePixels), soft = qRound(stone.softPixels);
    return {name, side, opaque, soft, side * side - opaque - soft, rgbOf(stone.tones.shadow),
            rgbOf(stone.tones.body), rgbOf(stone.tones.light), stone.tones.hueDeg};
}

// Every stone of the window's component table: each picture but the dial's.
QStringList stoneNames()
{
    QStringList names;
    for (const Catalogue::Component &c : Catalogue::components)
        if (findStone(c.name))
            names << QString::fromLatin1(c.name.data(), qsizetype(c.name.size()));
    return names;
}

QImage load(const QString &name, int scale)
{
    return Pictures::picture(name, scale);
}

double luminance(QRgb c)
{
    return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c);
}

// Shadow / body / light: the opaque pixels at the 10th, 50th and 90th
// percentile of luminance; main hue: the chroma-weighted circular mean of
// the opaque pixels' hues.
struct Tones
{
    QRgb shadow, body, light;
    double hueDeg;
};

Tones measure(const QImage &image)
{
    QList<QRgb> opaque;
    double sx = 0, sy = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) != 255)
                continue;
            opaque.append(p & 0xffffff);
            const QColor c = QColor::fromRgb(p);
            const int chroma = std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)});
            if (chroma > 0) {
                const double h = qDegreesToRadians(c.hsvHueF() * 360.0);
                sx += chroma * std::cos(h);
                sy += chroma * std::sin(h);
            }
        }
    }
    std::sort(opaque.begin(), opaque.end(), [](QRgb a, QRgb b) {
        const double la = luminance(a), lb = luminance(b);
        return la != lb ? la < lb : a < b;
    });
    const auto at = [&](double p) { return opaque[qRound(p * (opaque.size() - 1))]; };
    double hue = qRadiansToDegrees(std::atan2(sy, sx));
    if (hue < 0)
        hue += 360;
    return {at(0.1), at(0.5), at(0.9), hue};
}

int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

double hueDistance(double a, double b)
{
    return std::abs(std::fmod(a - b + 540.0, 360.0) - 180.0);
}

QString hex(QRgb c)
{
    return QStringLiteral("#%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0')).toUpper();
}

// Distance of a pixel's centre from the ring centre, in 1× pixels.
constexpr double kRingX = 125.6, kRingY = 124.4;
double ringRadius(int x, int y, int scale)
{
    return std::hypot((x + 0.5) / scale - kRingX, (y + 0.5) / scale - kRingY);
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void everyPictureDecodesAtItsSize_data();
    void everyPictureDecodesAtItsSize();
    void storedAsPlainRgbaPng_data();
    void storedAsPlainRgbaPng();
    void unknownNameGivesNoPicture();
    void gemIsACentredSoftEdgedDisc_data();
    void gemIsACentredSoftEdgedDisc();
    void stoneShowsItsColours_data();
    void stoneShowsItsColours();
    void garnetIsAQuarterNearBlack_data();
    void garnetIsAQuarterNearBlack();
    void stoneIsLitByOneLampAtTheUpperLeft_data();
    void stoneIsLitByOneLampAtTheUpperLeft();
    void stoneHasNoHardDot_data();
    void stoneHasNoHardDot();
    void stoneIsLighterOnTheLampSide_data();
    void stoneIsLighterOnTheLampSide();
    void stoneHasNoCrumbs_data();
    void stoneHasNoCrumbs();
    void dialHasItsFlatColoursAndMarks_data();
    void dialHasItsFlatColoursAndMarks();
    void dialZonesSitAtTheirRadii_data();
    void dialZonesSitAtTheirRadii();
    void dialIsLitFromTheUpperLeft_data();
    void dialIsLitFromTheUpperLeft();
    void iconComesInEverySize();
};

void TestPictures::everyPictureDecodesAtItsSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("scale");
    // Any ratio above 1, fractional ones included, takes the 2× art.
    for (const Catalogue::Component &c : Catalogue::components) {
        const QString name = QString::fromLatin1(c.name.data(), qsizetype(c.name.size()));
        for (qreal ratio : {0.5, 1.0, 1.25, 2.0, 3.0})
            QTest::addRow("%s@%g", qPrintable(name), ratio) << name << ratio << c.side << (ratio > 1 ? 2 : 1);
    }
}

void TestPictures::everyPictureDecodesAtItsSize()
{
    QFETCH(QString, name);
    QFETCH(qreal, ratio);
    QFETCH(int, side);
    QFETCH(int, scale);
    const QImage image = Pictures::picture(name, ratio);
    QCOMPARE(image.size(), QSize(side * scale, side * scale));
    QCOMPARE(image.devicePixelRatio(), qreal(scale));
    QCOMPARE(image.format(), QImage::Format_ARGB32);
}

void TestPictures::storedAsPlainRgbaPng_data()
{
    QTest::addColumn<QString>("resource");
    for (const char *scale : {"1x", "2x"})
        for (const Catalogue::Component &c : Catalogue::components) {
            const QString name = QString::fromLatin1(c.name.data(), qsizetype(c.name.size()));
            QTest::addRow("%s/%s", scale, qPrintable(name)) << QStringLiteral(":/pictures/%1/%2.png").arg(scale, name);
        }
    for (int size : Pictures::iconSizes())
        QTest::addRow("icon-%d", size) << QStringLiteral(":/pictures/icons/icon-%1.png").arg(size);
}

// 8-bit RGBA, not interlaced, and no chunk that would make a decoder
// convert colours.
void TestPictures::storedAsPlainRgbaPng()
{
    QFETCH(QString, resource);
    QFile file(resource);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    QCOMPARE(png.mid(12, 4), QByteArray("IHDR"));
    QCOMPARE(int(png[24]), 8); // bit depth
    QCOMPARE(int(png[25]), 6); // colour type: RGBA
    QCOMPARE(int(png[28]), 0); // no interlace
    QStringList chunks;
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        chunks << QString::fromLatin1(png.mid(at + 4, 4));
        at += 12 + length;
    }
    QCOMPARE(chunks.last(), QStringLiteral("IEND"));
    for (const char *colourChunk : {"gAMA", "cHRM", "iCCP", "sRGB"})
        QVERIFY2(!chunks.contains(QLatin1String(colourChunk)), colourChunk);
}

void TestPictures::unknownNameGivesNoPicture()
{
    QVERIFY(Pictures::picture(u"Szmaragd", 1).isNull());
    QVERIFY(Pictures::picture(u"", 2).isNull());
}

void TestPictures::gemIsACentredSoftEdgedDisc_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("scale");
    for (const QString &name : stoneNames())
        for (int scale : {1, 2})
            QTest::addRow("%s@%dx", qPrintable(name), scale) << name << scale;
}

void TestPictures::gemIsACentredSoftEdgedDisc()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    const Gem g = gem(name);
    const QImage image = load(name, scale);
    const int side = image.width();
    QCOMPARE(side, g.side * scale);
    const auto alpha = [&](int x, int y) { return qAlpha(image.pixel(x, y)); };

    int opaque = 0, soft = 0, clear = 0;
    double cx = 0, cy = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int a = alpha(x, y);
            if (a == 255) {
                ++opaque;
                cx += x + 0.5;
                cy += y + 0.5;
            } else if (a > 0) {
                ++soft;
            } else {
                ++clear;
            }
        }
    }
    const int area = scale * scale;
    const auto within10Percent = [](int got, int want) { return std::abs(got - want) <= 0.1 * want; };
    QVERIFY2(within10Percent(opaque, g.opaque * area), qPrintable(QStringLiteral("opaque %1").arg(opaque)));
    QVERIFY2(within10Percent(soft, g.soft * area), qPrintable(QStringLiteral("soft %1").arg(soft)));
    QVERIFY2(within10Percent(clear, g.clear * area), qPrintable(QStringLiteral("clear %1").arg(clear)));

    // The opaque disc is centred to within a third of a (1×) pixel.
    const double centre = side / 2.0;
    QVERIFY(std::abs(cx / opaque - centre) <= scale / 3.0);
    QVERIFY(std::abs(cy / opaque - centre) <= scale / 3.0);
    // A disc: its opaque core and soft rim fill the picture's side, give
    // or take the rim.
    const double opaqueDiameter = 2 * std::sqrt(opaque / M_PI) / scale;
    const double discDiameter = 2 * std::sqrt((opaque + soft) / M_PI) / scale;
    QVERIFY2(opaqueDiameter > g.side - 5 && opaqueDiameter <= g.side && discDiameter > g.side - 2
                 && discDiameter <= g.side + 1.5,
             qPrintable(QStringLiteral("%1 opaque, %2 with the rim").arg(opaqueDiameter).arg(discDiameter)));

    // Clear corners; the disc reaches all four sides, through a soft edge of
    // 1 to 2 px (1× pixels) measured along the middle rows and columns, where
    // the square's side may cut it short.
    for (const QPoint &corner : {QPoint(0, 0), QPoint(side - 1, 0), QPoint(0, side - 1), QPoint(side - 1, side - 1)})
        QCOMPARE(alpha(corner.x(), corner.y()), 0);
    const int mid = side / 2;
    const QList<QList<QPoint>> inward = [&] {
        QList<QList<QPoint>> lines(4);
        for (int k = 0; k < mid; ++k) {
            lines[0] << QPoint(k, mid);
            lines[1] << QPoint(side - 1 - k, mid);
            lines[2] << QPoint(mid, k);
            lines[3] << QPoint(mid, side - 1 - k);
        }
        return lines;
    }();
    for (const QList<QPoint> &line : inward) {
        QVERIFY(alpha(line[0].x(), line[0].y()) > 0);
        int softRun = 0;
        for (const QPoint &p : line) {
            const int a = alpha(p.x(), p.y());
            if (a == 255)
                break;
            softRun += a > 0;
        }
        QVERIFY2(softRun >= 1 && softRun <= 2 * scale, qPrintable(QStringLiteral("soft run %1").arg(softRun)));
    }
}

void TestPictures::stoneShowsItsColours_data()
{
    gemIsACentredSoftEdgedDisc_data();
}

void TestPictures::stoneShowsItsColours()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    const Gem g = gem(name);
    const QImage image = load(name, scale);
    const Tones t = measure(image);
    const QString got = QStringLiteral("%1 / %2 / %3, hue %4").arg(hex(t.shadow), hex(t.body), hex(t.light)).arg(t.hueDeg, 0, 'f', 1);
    QVERIFY2(channelDistance(t.shadow, g.shadow) <= 16, qPrintable(got));
    QVERIFY2(channelDistance(t.body, g.body) <= 10, qPrintable(got));
    QVERIFY2(channelDistance(t.light, g.light) <= 16, qPrintable(got));
    QVERIFY2(hueDistance(t.hueDeg, g.hueDeg) <= 6, qPrintable(got));
    qInfo("%s@%dx: %s", qPrintable(g.name), scale, qPrintable(got));

    // Its brightest glints (the top 2 % by luminance, averaged) are near
    // white or of its own hue, never another colour: a violet stone's
    // glints once came out mint.
    QList<QRgb> opaque;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                opaque << image.pixel(x, y);
    std::sort(opaque.begin(), opaque.end(), [](QRgb a, QRgb b) { return luminance(a) < luminance(b); });
    const qsizetype top = std::max<qsizetype>(1, opaque.size() / 50);
    double r = 0, gr = 0, b = 0;
    for (qsizetype i = opaque.size() - top; i < opaque.size(); ++i) {
        r += qRed(opaque[i]);
        gr += qGreen(opaque[i]);
        b += qBlue(opaque[i]);
    }
    const QColor glint = QColor::fromRgb(qRound(r / top), qRound(gr / top), qRound(b / top));
    const int chroma = std::max({glint.red(), glint.green(), glint.blue()}) - std::min({glint.red(), glint.green(), glint.blue()});
    const QString glints = QStringLiteral("glints %1, hue %2").arg(hex(glint.rgb())).arg(glint.hueF() * 360, 0, 'f', 1);
    QVERIFY2(chroma < 16 || hueDistance(glint.hueF() * 360, g.hueDeg) <= 30, qPrintable(glints));
}

void TestPictures::garnetIsAQuarterNearBlack_data()
{
    dialHasItsFlatColoursAndMarks_data();
}

// The cabochon's lower right lies in its own shade.
void TestPictures::garnetIsAQuarterNearBlack()
{
    QFETCH(int, scale);
    const QImage garnet = load(QStringLiteral("o_Granat"), scale);
    int opaque = 0, nearBlack = 0;
    for (int y = 0; y < garnet.height(); ++y) {
        for (int x = 0; x < garnet.width(); ++x) {
            const QRgb p = garnet.pixel(x, y);
            if (qAlpha(p) != 255)
                continue;
            ++opaque;
            nearBlack += std::max({qRed(p), qGreen(p), qBlue(p)}) < 48;
        }
    }
    const double share = double(nearBlack) / opaque;
    QVERIFY2(share > 0.2 && share < 0.3, qPrintable(QString::number(share)));
}

void TestPictures::stoneIsLitByOneLampAtTheUpperLeft_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("scale");
    QTest::addColumn<double>("maxRotationalLikeness");
    // A cut stone under one lamp shows a pattern that changes with the
    // lamp's direction; a ring of light all round turns it into an eightfold
    // rosette, alike under a turn of 45°. The cabochon has no facets to
    // repeat, so it has no bound here.
    struct Row { const char *name; double maxLikeness; };
    const Row rows[] = {
        {"o_Granat", 1.0}, {"Ametyst", 0.8}, {"Topaz", 0.8}, {"Rubin", 0.8}, {"Peridot", 0.85},
        {"g_Tanzanit", 0.8}, {"m_Szafir", 0.8}, {"s_Brylant", 0.8},
    };
    for (const Row &r : rows)
        for (int scale : {1, 2})
            QTest::addRow("%s@%dx", r.name, scale) << QString::fromLatin1(r.name) << scale << r.maxLikeness;
}

// The brightest fifth of a stone's opaque pixels lies up and to the left of
// its centre, toward the lamp that lights the dial; and its pattern is no
// rosette: the correlation of its luminance with itself turned by 45°
// stays below the row's bound.
void TestPictures::stoneIsLitByOneLampAtTheUpperLeft()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    QFETCH(double, maxRotationalLikeness);
    const QImage image = load(name, scale);
    const int side = image.width();
    const double centre = side / 2.0, radius = side / 2.0;

    QList<double> levels;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                levels << luminance(image.pixel(x, y));
    std::sort(levels.begin(), levels.end());
    const double brightFifth = levels[qRound(0.8 * (levels.size() - 1))];
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (qAlpha(image.pixel(x, y)) == 255 && luminance(image.pixel(x, y)) >= brightFifth) {
                sx += x + 0.5 - centre;
                sy += y + 0.5 - centre;
                ++n;
            }
    const QPointF lit(sx / n / radius, sy / n / radius); // x right, y down, in radii
    QVERIFY2(lit.x() < -0.04 && lit.y() < -0.04, qPrintable(QStringLiteral("brightest fifth at (%1, %2)").arg(lit.x()).arg(lit.y())));

    // Within the opaque disc less 1.5 px, sampled bilinearly after the turn.
    const double inner = std::sqrt(levels.size() / M_PI) - 1.5;
    const auto levelAt = [&](double x, double y) {
        const int x0 = std::clamp(int(std::floor(x)), 0, side - 2), y0 = std::clamp(int(std::floor(y)), 0, side - 2);
        const double fx = std::clamp(x - x0, 0.0, 1.0), fy = std::clamp(y - y0, 0.0, 1.0);
        const auto l = [&](int px, int py) { return luminance(image.pixel(px, py)); };
        return l(x0, y0) * (1 - fx) * (1 - fy) + l(x0 + 1, y0) * fx * (1 - fy) + l(x0, y0 + 1) * (1 - fx) * fy
             + l(x0 + 1, y0 + 1) * fx * fy;
    };
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int m = 0;
    const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
            if (std::hypot(dx, dy) >= inner)
                continue;
            const double a = luminance(image.pixel(x, y));
            const double b = levelAt(centre + dx * c - dy * s - 0.5, centre + dx * s + dy * c - 0.5);
            sa += a; sb += b; saa += a * a; sbb += b * b; sab += a * b;
            ++m;
        }
    }
    const double likeness = (m * sab - sa * sb) / std::sqrt((m * saa - sa * sa) * (m * sbb - sb * sb));
    QVERIFY2(likeness < maxRotationalLikeness, qPrintable(QStringLiteral("alike under 45°: %1").arg(likeness)));
    qInfo("%s@%dx: brightest fifth at (%+.2f, %+.2f) radii, alike under 45° %.2f", qPrintable(name), scale, lit.x(),
          lit.y(), likeness);
}

void TestPictures::stoneHasNoHardDot_data()
{
    gemIsACentredSoftEdgedDisc_data();
}

// No dot of one to three pixels stands out from all its neighbours, or
// from everything two pixels around it, by more than 80 levels of
// luminance: every highlight has a core and a fall-off (a dead-pixel
// highlight stood some 160 above its surroundings).
void TestPictures::stoneHasNoHardDot()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    const QImage image = load(name, scale);
    const int side = image.width();
    const auto opaque = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < side && y < side && qAlpha(image.pixel(x, y)) == 255;
    };
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (!opaque(x, y))
                continue;
            double ring[2] = {-1, -1};
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int d = std::max(std::abs(dx), std::abs(dy));
                    if (d > 0 && opaque(x + dx, y + dy))
                        ring[d - 1] = std::max(ring[d - 1], luminance(image.pixel(x + dx, y + dy)));
                }
            const double around = std::min(ring[0], ring[1]);
            if (around < 0)
                continue;
            const double stands = luminance(image.pixel(x, y)) - around;
            QVERIFY2(stands <= 80, qPrintable(QStringLiteral("(%1, %2) stands %3 above its surroundings").arg(x).arg(y).arg(stands)));
        }
    }
}

void TestPictures::stoneIsLighterOnTheLampSide_data()
{
    gemIsACentredSoftEdgedDisc_data();
}

// One lamp at the upper left lights every stone alike: its opaque pixels
// above the anti-diagonal (x + y < side) are on average at least 1.2 times
// as bright as those below it, and no second light shows on the far side:
// none of the brightest twentieth lies below it. The hand stones once
// measured 1.0, and three of the set had their brightest glints on the
// lower right.
void TestPictures::stoneIsLighterOnTheLampSide()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    const QImage image = load(name, scale);
    const int side = image.width();
    double near = 0, far = 0;
    int nearCount = 0, farCount = 0;
    QList<QPair<double, bool>> opaque; // luminance, below the anti-diagonal
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) != 255)
                continue;
            const double l = luminance(p);
            if (x + y < side - 1) {
                near += l;
                ++nearCount;
            } else if (x + y > side - 1) {
                far += l;
                ++farCount;
            }
            opaque.append({l, x + y > side - 1});
        }
    }
    const double ratio = (near / nearCount) / (far / farCount);
    std::sort(opaque.begin(), opaque.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    const qsizetype brightest = opaque.size() / 20;
    const qsizetype farBright = std::count_if(opaque.begin(), opaque.begin() + brightest, [](const auto &p) { return p.second; });
    const double farShare = double(farBright) / brightest;
    qInfo("%s@%dx: lamp side %.2f times the far side; %.0f %% of the brightest twentieth on the far side", qPrintable(name),
          scale, ratio, 100 * farShare);
    QVERIFY2(ratio >= 1.2, qPrintable(QString::number(ratio)));
    QVERIFY2(farShare <= 0.05, qPrintable(QString::number(farShare)));
}

void TestPictures::stoneHasNoCrumbs_data()
{
    gemIsACentredSoftEdgedDisc_data();
}

// At true size a lone speck reads as dirt: at most 1 % of the pixels within
// 0.85 of the disc's radius differ by more than 60 levels of luminance from
// the median of their 3 × 3 neighbourhood (the second gem once had 6 %).
void TestPictures::stoneHasNoCrumbs()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    const QImage image = load(name, scale);
    const int side = image.width();
    const double centre = side / 2.0, reach = 0.85 * side / 2.0; // the disc reaches the square's sides
    int inside = 0, crumbs = 0;
    for (int y = 1; y + 1 < side; ++y) {
        for (int x = 1; x + 1 < side; ++x) {
            if (std::hypot(x + 0.5 - centre, y + 0.5 - centre) > reach)
                continue;
            std::array<double, 9> around;
            for (int k = 0; k < 9; ++k)
                around[k] = luminance(image.pixel(x + k % 3 - 1, y + k / 3 - 1));
            std::nth_element(around.begin(), around.begin() + 4, around.end());
            ++inside;
            crumbs += std::abs(luminance(image.pixel(x, y)) - around[4]) > 60;
        }
    }
    const double share = double(crumbs) / inside;
    qInfo("%s@%dx: crumbs %.2f %%", qPrintable(name), scale, 100 * share);
    QVERIFY2(share <= 0.01, qPrintable(QString::number(share)));
}

void TestPictures::dialHasItsFlatColoursAndMarks_data()
{
    QTest::addColumn<int>("scale");
    QTest::addRow("1x") << 1;
    QTest::addRow("2x") << 2;
}

void TestPictures::dialHasItsFlatColoursAndMarks()
{
    QFETCH(int, scale);
    const QImage dial = load(QStringLiteral("Cyferblat"), scale);
    const int side = dial.width();
    const auto rgb = [&](int x, int y) { return dial.pixel(x, y) & 0xffffff; };

    // Opaque everywhere; the cord border in neutral greys only.
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const QRgb p = dial.pixel(x, y);
            QCOMPARE(qAlpha(p), 255);
            if (std::min({x, y, side - 1 - x, side - 1 - y}) < 4 * scale)
                QVERIFY2(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p), qPrintable(hex(p)));
        }
    }

    // Pixels no gem ever covers keep these values; the cord's is a pixel of
    // its pattern, which at 2× is drawn finer.
    struct Exact { int x, y; QRgb colour; bool flat; };
    for (const Exact &e : {Exact{0, 0, 0xA3A3A3, false}, Exact{4, 125, 0xE6DFA9, true}, Exact{125, 110, 0xAFAD7B, true}})
        if (e.flat || scale == 1)
            QCOMPARE(hex(rgb(e.x * scale, e.y * scale)), hex(e.colour));

    // The pale-gold line: every pixel of the closed rectangle one (1×) pixel
    // wide just inside the cord.
    int line = 0;
    for (int y = 4 * scale; y < 246 * scale; ++y)
        for (int x = 4 * scale; x < 246 * scale; ++x)
            if (std::min({x, y, side - 1 - x, side - 1 - y}) < 5 * scale) {
                QCOMPARE(hex(rgb(x, y)), QStringLiteral("#E6DFA9"));
                ++line;
            }
    QCOMPARE(line, 964 * scale * scale);

    // The flat centre disc.
    int centre = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            centre += rgb(x, y) == 0xAFAD7B;
    QVERIFY2(std::abs(centre - 9602 * scale * scale) <= 0.02 * 9602 * scale * scale, qPrintable(QString::number(centre)));

    // Quarter bars: solid black on their exact boxes, and nothing black
    // just outside them along the radius.
    struct Box { int x0, y0, x1, y1; };
    for (const Box &b : {Box{124, 16, 126, 24}, Box{226, 123, 234, 125}, Box{123, 224, 125, 232}, Box{16, 122, 24, 124}})
        for (int y = b.y0 * scale; y < (b.y1 + 1) * scale; ++y)
            for (int x = b.x0 * scale; x < (b.x1 + 1) * scale; ++x)
                QCOMPARE(hex(rgb(x, y)), QStringLiteral("#000000"));
    QVERIFY(rgb(125 * scale, 15 * scale) != 0);
    QVERIFY(rgb(125 * scale, 25 * scale) != 0);

    // Eight hour dots of 15 to 19 black pixels (four times that at 2×);
    // minute ticks dark navy on the track between them.
    for (int hour = 1; hour < 12; ++hour) {
        if (hour % 3 == 0)
            continue;
        const double a = qDegreesToRadians(hour * 30.0);
        const int cx = int((kRingX + 106.5 * std::sin(a)) * scale), cy = int((kRingY - 106.5 * std::cos(a)) * scale);
        int black = 0;
        for (int y = cy - 5 * scale; y <= cy + 5 * scale; ++y)
            for (int x = cx - 5 * scale; x <= cx + 5 * scale; ++x)
                black += rgb(x, y) == 0;
        QVERIFY2(black >= 15 * scale * scale && black <= 19 * scale * scale, qPrintable(QString::number(black)));
    }
    for (int minute = 0; minute < 60; ++minute) {
        if (minute % 5 == 0)
            continue;
        const double a = qDegreesToRadians(minute * 6.0);
        const int cx = int((kRingX + 106.6 * std::sin(a)) * scale), cy = int((kRingY - 106.6 * std::cos(a)) * scale);
        QRgb darkest = 0xffffff;
        for (int y = cy - 1; y <= cy + 1; ++y)
            for (int x = cx - 1; x <= cx + 1; ++x)
                if (luminance(rgb(x, y)) < luminance(darkest))
                    darkest = rgb(x, y);
        QVERIFY2(qBlue(darkest) > qRed(darkest) && luminance(darkest) < 80,
                 qPrintable(QStringLiteral("minute %1: %2").arg(minute).arg(hex(darkest))));
    }
}

void TestPictures::dialZonesSitAtTheirRadii_data()
{
    dialHasItsFlatColoursAndMarks_data();
}

// Walking outward from the ring centre between the marks, each zone's
// character holds from one pixel inside its inner radius to one pixel
// inside its outer radius.
void TestPictures::dialZonesSitAtTheirRadii()
{
    QFETCH(int, scale);
    const QImage dial = load(QStringLiteral("Cyferblat"), scale);
    struct Zone { const char *name; double inner, outer; bool (*looks)(QRgb); };
    const Zone zones[] = {
        {"centre disc", 0, 55, [](QRgb p) { return (p & 0xffffff) == 0xAFAD7B; }},
        {"chapter ring", 64.5, 104.7 - 0.75, [](QRgb p) { return qBlue(p) > qRed(p) + 10 && luminance(p) > 170; }},
        {"outer gold ring", 112, 120, [](QRgb p) { return qRed(p) > qBlue(p) + 15; }},
    };
    for (int step = 0; step < 72; ++step) {
        const double a = qDegreesToRadians(3.0 + step * 5.0);
        for (const Zone &z : zones) {
            for (double r = z.inner + 1; r <= z.outer - 1; r += 0.5 / scale) {
                const int x = int((kRingX + r * std::sin(a)) * scale), y = int((kRingY - r * std::cos(a)) * scale);
                if (std::abs(ringRadius(x, y, scale) - r) > 1)
                    continue;
                QVERIFY2(z.looks(dial.pixel(x, y)),
                         qPrintable(QStringLiteral("%1 at r %2, %3°: %4").arg(z.name).arg(r).arg(3 + step * 5).arg(hex(dial.pixel(x, y)))));
            }
        }
    }
}

void TestPictures::dialIsLitFromTheUpperLeft_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<QPointF>("at"); // 1× client pixel
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<int>("tolerance");
    struct Sample { const char *where; QPointF at; QRgb colour; int tolerance; };
    const Sample samples[] = {
        {"plate, upper left", {6, 6}, 0xFFFAC7, 12},
        {"plate, upper right", {243, 6}, 0xBDB88D, 12},
        {"plate, lower left", {6, 243}, 0xE6E0B0, 12},
        {"plate, lower right", {243, 243}, 0x958F62, 12},
        {"chapter ring, top", {125, 30}, 0xD3EBFD, 12},
        {"chapter ring, bottom", {125, 215}, 0xB9CFDC, 12},
        {"bezel band, left", {125.6 - 60, 124.4}, 0x3B370F, 12},
        {"bezel band, right", {125.6 + 60, 124.4}, 0xAFB5A5, 12},
    };
    for (int scale : {1, 2})
        for (const Sample &s : samples)
            QTest::addRow("%s@%dx", s.where, scale) << scale << s.at << s.colour << s.tolerance;
}

void TestPictures::dialIsLitFromTheUpperLeft()
{
    QFETCH(int, scale);
    QFETCH(QPointF, at);
    QFETCH(QRgb, colour);
    QFETCH(int, tolerance);
    const QImage dial = load(QStringLiteral("Cyferblat"), scale);
    const QRgb got = dial.pixel(int(at.x() * scale), int(at.y() * scale));
    QVERIFY2(channelDistance(got, colour) <= tolerance, qPrintable(hex(got)));
}

void TestPictures::iconComesInEverySize()
{
    const QIcon icon = Pictures::applicationIcon();
    QVERIFY(!icon.isNull());
    QCOMPARE(Pictures::iconSizes(), QList<int>({16, 22, 24, 32, 48, 64, 128, 256}));
    for (int size : Pictures::iconSizes()) {
        QCOMPARE(icon.pixmap(size, size).size(), QSize(size, size));
        // Opaque in the middle, and not one flat colour.
        const QImage image(QStringLiteral(":/pictures/icons/icon-%1.png").arg(size));
        QCOMPARE(image.size(), QSize(size, size));
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
        QVERIFY(image.pixel(0, 0) != image.pixel(size / 2, size / 2));
        if (size >= 48)
            continue;
        // The small sizes are drawn for their size: each stone of the
        // design (the four corners, the centre garnet, the hour and the
        // minute gem) keeps its own colour at its place, not a blur of the
        // face.
        for (const SmallIconGem &g : kSmallIconGems) {
            const QPoint at(int(g.x * size), int(g.y * size));
            const QColor colour = QColor::fromRgb(image.pixel(at));
            const QColor own = QColor::fromRgb(findStone(g.stone)->iconColour);
            QVERIFY2(colour.hsvSaturation() > 120 && hueDistance(colour.hsvHue(), own.hsvHue()) < 30,
                     qPrintable(QStringLiteral("%1 at %2 px, (%3, %4): %5, not near %6")
                                    .arg(QLatin1String(g.stone.data(), qsizetype(g.stone.size()))).arg(size)
                                    .arg(at.x()).arg(at.y()).arg(hex(colour.rgb()), hex(own.rgb()))));
        }
    }
}

QTEST_MAIN(TestPictures)
#include "test_pictures.moc"

// The Windows build against the Linux build: at the same faked time the two
// windows hold the same pixels, at 1x and at 2x (Wine at 200 %, 500 × 500
// from the 2x pictures), and both show the face the pictures make at that
// time. The Windows window's first painted frame already shows it.

#include "face.h"
#include "wine.h"
#include "xsession.h"

#include <QTest>
#include <QTime>

using namespace e2e;

namespace {

const QSize Screen(1920, 1080);

QRect centred(int scale)
{
    const int side = 250 * scale;
    return QRect((Screen.width() - side) / 2, (Screen.height() - side) / 2, side, side);
}

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += (a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff);
    return count;
}

} // namespace

class Face : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sameAsLinux_data();
    void sameAsLinux();

private:
    // The first painted frame of a clock standing still at `time`.
    bool firstFrame(Clock &clock, const QString &time, int scale, QImage *frame);

    XServer m_x;
    int m_wineScale = 0;
};

void Face::initTestCase()
{
    QString missing;
    QVERIFY2(wine::ready(&missing), qPrintable(missing));
    QVERIFY2(m_x.start(Screen, true), qPrintable(m_x.error()));
}

void Face::cleanupTestCase()
{
    wine::setScale(m_x, 100);
    wine::endServer(m_x);
}

void Face::sameAsLinux_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("scale");

    for (int scale : {1, 2}) {
        const auto row = [scale](const char *name, const char *time) {
            QTest::addRow("%s at %dx", name, scale) << QString::fromLatin1(time) << scale;
        };
        row("second gem over the topaz, step 7", "10:10:07");
        row("second gem over the topaz, step 8", "10:10:08");
        row("second gem over the minute gem, 08:08", "10:08:08");
        row("all hands at twelve", "00:00:00");
        row("hands spread, gems near the corners", "19:37:52");
    }
}

bool Face::firstFrame(Clock &clock, const QString &time, int scale, QImage *frame)
{
    // Without "@" libfaketime holds the wall clock at that moment, so both
    // programs show exactly that second however long they take to start.
    clock.setEnvironment(QStringLiteral("FAKETIME"), QStringLiteral("2026-12-15 ") + time);
    if (!clock.start(QStringLiteral("2026-12-15 ") + time)) {
        qWarning("%s", qPrintable(clock.error()));
        return false;
    }
    Clock::Frame painted;
    if (!clock.waitForPaintedFrame(&painted, 30000))
        return false;
    if (clock.geometry() != centred(scale)) {
        qWarning("the window is at %d,%d %dx%d", clock.geometry().x(), clock.geometry().y(),
                 clock.geometry().width(), clock.geometry().height());
        return false;
    }
    *frame = painted.image;
    return true;
}

void Face::sameAsLinux()
{
    QFETCH(QString, time);
    QFETCH(int, scale);
    const int second = QTime::fromString(time, QStringLiteral("hh:mm:ss")).msecsSinceStartOfDay() / 1000;
    const QImage expected = expectedFace(second, scale);

    if (m_wineScale != scale) {
        QVERIFY2(wine::setScale(m_x, 100 * scale), "cannot set Wine's display scale");
        m_wineScale = scale;
    }

    QImage onWine;
    {
        Clock clock(m_x);
        wine::launchThroughWine(clock);
        QVERIFY2(firstFrame(clock, time, scale, &onWine), "the Windows clock did not show centred");
        // The very first frame shows the time: the hands were placed before
        // the window was first painted.
        QVERIFY2(timeShown(onWine, {second}, scale) == second,
                 qPrintable(QStringLiteral("the first Windows frame is not %1; see %2")
                                .arg(time, keep(onWine, QStringLiteral("wine-first-%1-%2x").arg(second).arg(scale)))));
    }

    QImage onLinux;
    {
        Clock clock(m_x);
        if (scale != 1)
            clock.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        QVERIFY2(firstFrame(clock, time, scale, &onLinux), "the Linux clock did not show centred");
        // A second look, past any repaint still under way.
        onLinux = clock.frame().image;
        QVERIFY2(timeShown(onLinux, {second}, scale) == second,
                 qPrintable(QStringLiteral("the Linux clock does not show %1; see %2")
                                .arg(time, keep(onLinux, QStringLiteral("linux-%1-%2x").arg(second).arg(scale)))));
    }

    const int differing = differingPixels(onWine, onLinux);
    qInfo("%s at %dx: %d of %d pixels differ, largest channel difference %d", qPrintable(time), scale, differing,
          int(onWine.width() * onWine.height()), largestDifference(onWine, onLinux));
    QVERIFY2(differing == 0,
             qPrintable(QStringLiteral("%1 pixels differ; see %2 and %3")
                            .arg(differing)
                            .arg(keep(onWine, QStringLiteral("wine-%1-%2x").arg(second).arg(scale)),
                                 keep(onLinux, QStringLiteral("linux-%1-%2x").arg(second).arg(scale)))));
}

QTEST_GUILESS_MAIN(Face)
#include "test_wine_face.moc"

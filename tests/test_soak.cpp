// A long run of the real clock window on Qt's offscreen platform: every
// second of a day, then a long random walk of clock readings with repeats,
// skipped seconds and jumps both ways. After every tick each hand gem must
// stand where its current step puts it, and the process must not grow.

#include "tokno.h"
#include "ttimer.h"

#include <QGuiApplication>
#include <QFile>
#include <QTest>

#include <cmath>
#include <cstddef>
#include <memory>
#include <random>

#ifdef __SANITIZE_ADDRESS__
// From the sanitizer runtime; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr int SecondsPerDay = 24 * 60 * 60;

// Resident set size of this process in KiB, or -1 where it cannot be read.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Under AddressSanitizer the resident size also holds its quarantine of
// freed blocks, hundreds of MiB by design; there the bytes the program
// still holds are what shows a leak.
long heldKiB()
{
#ifdef __SANITIZE_ADDRESS__
    return long(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return residentKiB();
#endif
}

#ifdef __SANITIZE_ADDRESS__
constexpr bool HeldIsHeap = true;
#else
constexpr bool HeldIsHeap = false;
#endif
const char *const HeldName = HeldIsHeap ? "heap in use" : "VmRSS";

QPoint expectedPlace(const Orbit &orbit, int step)
{
    const GemPosition p = positionAt(orbit, step);
    return {p.left, p.top};
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everySecondOfADay();
    void randomReadings();
    void memoryStaysFlat();

private:
    // One tick at the given reading, then the check of all three gems;
    // false (with the test failed) when a gem stands anywhere else.
    bool tickAndCheck(TDateTime reading);

    std::shared_ptr<TDateTime> m_reading = std::make_shared<TDateTime>(0);
    TickState m_state;
    std::unique_ptr<TOkno> m_window;
    long m_calls = 0;
    long m_rssBefore = -1;
    long m_heldBefore = -1;
};

void TestSoak::initTestCase()
{
    *m_reading = EncodeDateTime(2026, 12, 14, 23, 59, 30);
    m_window = std::make_unique<TOkno>([r = m_reading] { return *r; }, &m_state);
    Okno = m_window.get();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Let the first paints and the pictures' caches settle before the
    // figure that the end of the run is measured against.
    QTest::qWait(50);
    m_rssBefore = residentKiB();
    m_heldBefore = heldKiB();
    QVERIFY(m_rssBefore > 0);
    QVERIFY(m_heldBefore > 0);
}

bool TestSoak::tickAndCheck(TDateTime reading)
{
    *m_reading = reading;
    m_window->TimerTimer(m_window->Timer);
    ++m_calls;
    // Repaints and the window's own timer get their turn now and then, as
    // in the running program.
    if (m_calls % 64 == 0)
        QCoreApplication::processEvents();

    const int h = HourOf(reading), m = MinuteOf(reading), s = SecondOf(reading);
    const int steps[3] = {s, 4 * m + s / 15, 10 * (h % 12) + m / 6};
    const Orbit orbits[3] = {SecondOrbit, MinuteOrbit, HourOrbit};
    const TImage *gems[3] = {&m_window->s_Brylant, &m_window->m_Szafir, &m_window->g_Tanzanit};
    for (int i = 0; i < 3; ++i) {
        const QPoint want = expectedPlace(orbits[i], steps[i]);
        const Rect box = gems[i]->BoundsRect();
        if (QPoint(box.x, box.y) != want) {
            QTest::qFail(qPrintable(QStringLiteral("call %1 at %2:%3:%4: %5 stands at (%6, %7), step %8 is at (%9, %10)")
                                        .arg(m_calls).arg(h).arg(m).arg(s)
                                        .arg(QLatin1String(gems[i]->Name))
                                        .arg(box.x).arg(box.y)
                                        .arg(steps[i]).arg(want.x()).arg(want.y())),
                         __FILE__, __LINE__);
            return false;
        }
    }
    return true;
}

void TestSoak::everySecondOfADay()
{
    // The fraction of the second wanders over the whole second, so readings
    // just before a turn (…:44.999) come up as often as any other.
    const long start = m_calls;
    for (int i = 0; i < SecondsPerDay; ++i) {
        const int ms = (i * 379) % 1000;
        const TDateTime reading = EncodeDateTime(2026, 12, 15, i / 3600, i / 60 % 60, i % 60, ms);
        if (!tickAndCheck(reading))
            return;
    }
    qInfo("a day, second by second: %ld calls", m_calls - start);
}

void TestSoak::randomReadings()
{
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> milliseconds(0, 999);
    std::uniform_int_distribution<int> skip(1, 5);
    // Jumps from a minute to ten days, spread evenly over the orders of
    // magnitude so that short and long ones both come up often.
    std::uniform_real_distribution<double> jumpLog(std::log(60.0), std::log(10.0 * SecondsPerDay));

    const long start = m_calls;
    long repeats = 0, skips = 0, forward = 0, back = 0;
    // Whole seconds since the start of 2026-12-15, then a fraction.
    long long second = 3 * SecondsPerDay / 2;
    for (int i = 0; i < 60000; ++i) {
        const int k = kind(random);
        if (k == 0) {
            ++repeats;  // the same second again
        } else if (k <= 5) {
            second += 1;
        } else if (k <= 7) {
            second += skip(random);
            ++skips;
        } else {
            const long long jump = static_cast<long long>(std::exp(jumpLog(random)));
            // Backwards as often as forwards, but never before the start.
            if (k == 8 && second > jump) {
                second -= jump;
                ++back;
            } else {
                second += jump;
                ++forward;
            }
        }
        const TDateTime reading = EncodeDateTime(2026, 12, 15, 0, 0, 0)
                                  + (second * 1000 + milliseconds(random)) / (1000.0 * SecondsPerDay);
        if (!tickAndCheck(reading))
            return;
    }
    qInfo("random readings: %ld calls (%ld repeats, %ld skips of 1-5 s, %ld jumps forward, %ld back)",
          m_calls - start, repeats, skips, forward, back);
}

void TestSoak::memoryStaysFlat()
{
    QCoreApplication::processEvents();
    const long rssAfter = residentKiB();
    const long heldAfter = heldKiB();
    qInfo("%ld calls; VmRSS before %ld KiB, after %ld KiB, growth %ld KiB",
          m_calls, m_rssBefore, rssAfter, rssAfter - m_rssBefore);
    if (HeldIsHeap)
        qInfo("%s before %ld KiB, after %ld KiB, growth %ld KiB",
              HeldName, m_heldBefore, heldAfter, heldAfter - m_heldBefore);
    // Generous: allocator noise stays far below it, while a leak of about
    // a hundred bytes a call would pass it over the run.
    QVERIFY2(heldAfter - m_heldBefore < 16 * 1024,
             qPrintable(QStringLiteral("%1 grew by more than 16 MiB").arg(QLatin1String(HeldName))));
}

QTEST_MAIN(TestSoak)
#include "test_soak.moc"

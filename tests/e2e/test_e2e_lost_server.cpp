// The X server dies under the running clock: the clock must end soon, with
// a non-zero status of its own, neither hanging nor dumping core.

#include "xsession.h"

#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace e2e;

class LostServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clockEndsWithTheServer_data();
    void clockEndsWithTheServer();
};

void LostServer::initTestCase()
{
    // Inherited by the clock: a crash must show as a signal here, never
    // leave a core file behind.
    const rlimit noCore{0, 0};
    QCOMPARE(::setrlimit(RLIMIT_CORE, &noCore), 0);
}

void LostServer::clockEndsWithTheServer_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("windowManager");

    // SIGKILL: the server vanishes with the connection half-used; SIGTERM:
    // it shuts down in order and closes its clients' connections first.
    QTest::newRow("server killed, window manager") << int(SIGKILL) << true;
    QTest::newRow("server killed, no window manager") << int(SIGKILL) << false;
    QTest::newRow("server terminated, window manager") << int(SIGTERM) << true;
    QTest::newRow("server terminated, no window manager") << int(SIGTERM) << false;
}

void LostServer::clockEndsWithTheServer()
{
    QFETCH(int, signal);
    QFETCH(bool, windowManager);

    XServer x;
    QVERIFY2(x.start(QSize(1024, 768), windowManager), qPrintable(x.error()));
    Clock clock(x);
    QVERIFY2(clock.start(QStringLiteral("2026-12-15 10:10:37")), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY2(clock.waitForPaintedFrame(&painted), "the window was never painted");
    // A few ticks, so the clock is in its steady running when the server goes.
    QTest::qWait(1500);
    QVERIFY(clock.isRunning());

    QElapsedTimer sinceLoss;
    QCOMPARE(::kill(pid_t(x.processId()), signal), 0);
    sinceLoss.start();
    // Waited for far longer than allowed, so a slow end shows as a figure,
    // a hang as a failure of its own.
    const bool ended = clock.waitForExit(20000);
    const qint64 took = sinceLoss.elapsed();
    const QString err = QString::fromLocal8Bit(clock.standardError());
    QVERIFY2(ended, qPrintable(QStringLiteral("the clock still runs 20 s after losing its server; stderr: ") + err));
    qInfo("the clock ended %lld ms after the server, status %d", took, clock.exitCode());

    QVERIFY2(clock.exitStatus() == QProcess::NormalExit,
             qPrintable(QStringLiteral("the clock died of signal %1; stderr: %2").arg(clock.exitCode()).arg(err)));
    QVERIFY2(clock.exitCode() != 0, qPrintable(QStringLiteral("status 0 after losing the server; stderr: ") + err));
    QVERIFY2(took <= 2000, qPrintable(QStringLiteral("the clock took %1 ms to end").arg(took)));
    // Under the sanitizers a report would also end the clock with status 1.
    QVERIFY2(!err.contains(QLatin1String("Sanitizer")) && !err.contains(QLatin1String("runtime error")),
             qPrintable(err));
}

QTEST_GUILESS_MAIN(LostServer)
#include "test_e2e_lost_server.moc"

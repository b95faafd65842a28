// The clock as a blind user meets it: the screen reader Orca itself, on a
// session bus of the test's own with the accessibility bus enabled, speaks
// through speech-dispatcher into a silent sound device, and the test
// presses the user's keys and listens to what Orca says (orca_speech.py
// prints each utterance). One Orca serves every case.

#include "sessionbus.h"
#include "xsession.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace e2e;

namespace {

// Orca on the test's display and bus, and everything it has said.
class Orca
{
public:
    ~Orca()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();  // orca_speech.py kills Orca, which ignores SIGTERM
            if (!m_process.waitForFinished(10000))
                m_process.kill();
        }
    }

    bool start(QProcessEnvironment env)
    {
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("LANGUAGE"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(TAVREL_ORCA_SPEECH), {m_home.path()});
        // "ready" once Orca listens to the accessibility bus.
        return m_process.waitForStarted(10000) && waitUntil([&] { return ready(); }, 90000);
    }

    // Utterances so far; the next one said has index count().
    qsizetype count()
    {
        read();
        return m_spoken.size();
    }

    // Waits for an utterance from `from` on that holds every word.
    bool waitForSpeech(qsizetype from, const QStringList &words, int timeoutMs = 20000)
    {
        return waitUntil([&] {
            read();
            for (qsizetype i = from; i < m_spoken.size(); ++i) {
                if (std::all_of(words.begin(), words.end(), [&](const QString &w) { return m_spoken[i].contains(w); }))
                    return true;
            }
            return false;
        }, timeoutMs);
    }

    // What was said from `from` on, for a failure's message.
    QString spokenSince(qsizetype from)
    {
        read();
        return QStringLiteral("Orca said: \"%1\"").arg(m_spoken.mid(from).join(QStringLiteral("\" \"")));
    }

private:
    bool ready()
    {
        read();
        return m_ready;
    }

    void read()
    {
        m_process.waitForReadyRead(50);
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
            if (line == QLatin1String("ready"))
                m_ready = true;
            else if (line.startsWith(QLatin1String("spoken ")))
                m_spoken << line.mid(7).trimmed();
        }
    }

    QTemporaryDir m_home;
    QProcess m_process;
    QStringList m_spoken;
    bool m_ready = false;
};

} // namespace

class OrcaReads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void speaksAndClosesFromTheKeyboard_data();
    void speaksAndClosesFromTheKeyboard();
    void keysDoNothingWithoutAScreenReader();

private:
    void startClock(Clock &clock);

    SessionBus m_bus;
    XServer m_x;
    Orca m_orca;
};

void OrcaReads::initTestCase()
{
    QVERIFY2(m_bus.start(), "cannot start a session bus (scripts/setup.sh installs dbus)");
    // The session of every program the test starts: the clocks, Orca.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toLocal8Bit());
    QVERIFY2(m_bus.enableAccessibility(true), qPrintable(m_bus.error()));
    QVERIFY2(m_x.start(QSize(1920, 1080), true), qPrintable(m_x.error()));
    QVERIFY2(m_orca.start(m_x.environment()), "Orca did not start (scripts/setup.sh installs orca and speech-dispatcher)");
}

void OrcaReads::startClock(Clock &clock)
{
    // Under the sanitizers, a clock that ends is checked for leaks: with
    // the libraries' frames recorded, which the suppressions name.
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
        clock.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                             qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":fast_unwind_on_malloc=0"));
    clock.setEnvironment(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    clock.removeEnvironment(QStringLiteral("LANGUAGE"));
    // The minute does not turn while the keys are pressed.
    QVERIFY2(clock.start(QStringLiteral("2026-12-15 10:10:07")), qPrintable(clock.error()));
    QVERIFY(clock.waitForFocus());
}

void OrcaReads::speaksAndClosesFromTheKeyboard_data()
{
    QTest::addColumn<QString>("press");  // the key that presses Close
    QTest::newRow("Return") << QStringLiteral("Return");
    QTest::newRow("space") << QStringLiteral("space");
}

void OrcaReads::speaksAndClosesFromTheKeyboard()
{
    QFETCH(QString, press);
    qsizetype from = m_orca.count();
    Clock clock(m_x);
    startClock(clock);

    // As the window comes up: the program, then the face, which has the
    // focus, with the time it shows and what it is.
    QVERIFY2(m_orca.waitForSpeech(from, {QStringLiteral("tavrel")}), qPrintable(m_orca.spokenSince(from)));
    QVERIFY2(m_orca.waitForSpeech(from, {QStringLiteral("10:10"), QStringLiteral("image")}),
             qPrintable(m_orca.spokenSince(from)));
    QVERIFY2(m_orca.waitForSpeech(from, {QStringLiteral("Analog clock")}), qPrintable(m_orca.spokenSince(from)));

    // The ticks say nothing.
    from = m_orca.count();
    QVERIFY2(!m_orca.waitForSpeech(from, {}, 3000), qPrintable(m_orca.spokenSince(from)));

    // Each key, and what Orca says to it: Tab to Close, "where am I"
    // (KP_Enter) there, back to the face, and "where am I" there.
    const struct
    {
        const char *key;
        QStringList words;
    } steps[] = {
        {"Tab", {QStringLiteral("Close"), QStringLiteral("push button")}},
        {"KP_Enter", {QStringLiteral("Close"), QStringLiteral("push button")}},
        {"shift+Tab", {QStringLiteral("10:10"), QStringLiteral("image")}},
        {"KP_Enter", {QStringLiteral("10:10"), QStringLiteral("image"), QStringLiteral("Analog clock")}},
        {"Tab", {QStringLiteral("Close"), QStringLiteral("push button")}},
    };
    for (const auto &step : steps) {
        from = m_orca.count();
        const Result pressed = clock.gesture(QStringLiteral("key ") + QLatin1String(step.key));
        QVERIFY2(pressed.ok(), qPrintable(pressed.describe()));
        QVERIFY2(m_orca.waitForSpeech(from, step.words),
                 qPrintable(QLatin1String(step.key) + QStringLiteral(": ") + m_orca.spokenSince(from)));
    }

    const Result pressed = clock.gesture(QStringLiteral("key ") + press);
    QVERIFY2(pressed.ok(), qPrintable(pressed.describe()));
    QVERIFY2(clock.waitForExit(), "the clock is still running after Close was pressed from the keyboard");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QVERIFY2(clock.exitCode() == 0, qPrintable(QStringLiteral("status %1: %2").arg(clock.exitCode())
                                                  .arg(QString::fromLocal8Bit(clock.standardError()))));
}

// On a desktop whose screen reader is off (a session bus whose
// accessibility bus is not enabled), keys do nothing, as ever.
void OrcaReads::keysDoNothingWithoutAScreenReader()
{
    SessionBus bus;
    QVERIFY2(bus.start(), "cannot start a session bus");
    Clock clock(m_x);
    clock.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    startClock(clock);
    const Result pressed = clock.gesture(QStringLiteral("key Tab; key Return; key space; key shift+Tab; key Return; key KP_Enter; key space"));
    QVERIFY2(pressed.ok(), qPrintable(pressed.describe()));
    QVERIFY2(!clock.waitForExit(2000), "a key closed the clock with no screen reader on");
}

QTEST_GUILESS_MAIN(OrcaReads)
#include "test_e2e_orca.moc"

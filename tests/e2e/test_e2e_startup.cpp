// Start-up failures other than a missing display, with a working X display
// at hand: the clock says in one line what actually failed, in Qt's and the
// loader's own terms, and ends with status 1, never with an abort.

#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace e2e;

class Startup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void saysWhatFailed_data();
    void saysWhatFailed();

private:
    XServer m_x;
    QTemporaryDir m_brokenLibraries;
};

void Startup::initTestCase()
{
    QVERIFY2(m_x.start(QSize(1024, 768), false), qPrintable(m_x.error()));
    // An empty file where the X platform plugin's own library should be: the
    // plugin is found, but the loader cannot load what it needs.
    QFile empty(m_brokenLibraries.filePath(QStringLiteral("libQt6XcbQpa.so.6")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
}

void Startup::saysWhatFailed_data()
{
    QTest::addColumn<QStringList>("environment");  // NAME=value over the X display's
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("said");         // parts the one line must hold

    QTest::newRow("unknown platform in QT_QPA_PLATFORM")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=bogus")} << QStringList()
        << QStringList{QStringLiteral("no Qt platform \"bogus\""), QStringLiteral("available: "),
                       QStringLiteral("xcb"), QStringLiteral("offscreen")};
    QTest::newRow("unknown platform on the command line")
        << QStringList() << QStringList{QStringLiteral("-platform"), QStringLiteral("bogus")}
        << QStringList{QStringLiteral("no Qt platform \"bogus\""), QStringLiteral("xcb")};
    QTest::newRow("X platform plugin cannot load its library")
        << QStringList{QStringLiteral("LD_LIBRARY_PATH=") + m_brokenLibraries.path()} << QStringList()
        << QStringList{QStringLiteral("the Qt platform plugin \"xcb\" was found but could not be loaded"),
                       QStringLiteral("libQt6XcbQpa.so.6: file too short")};
    QTest::newRow("Wayland chosen, its display does not answer")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland"), QStringLiteral("WAYLAND_DISPLAY=nowhere")}
        << QStringList() << QStringList{QStringLiteral("cannot open the Wayland display \"nowhere\"")};
}

void Startup::saysWhatFailed()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, said);

    QProcessEnvironment env = m_x.environment();
    for (const QString &setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    QProcess tavrel;
    tavrel.setProcessEnvironment(env);
    tavrel.setWorkingDirectory(QDir::tempPath());
    tavrel.start(program(), arguments);
    QVERIFY(tavrel.waitForFinished(30000));

    const QString err = QString::fromLocal8Bit(tavrel.readAllStandardError());
    QCOMPARE(tavrel.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tavrel.exitCode() == 1, qPrintable(QStringLiteral("status %1: %2").arg(tavrel.exitCode()).arg(err)));
    QVERIFY2(err.startsWith(QLatin1String("tavrel: ")), qPrintable(err));
    QVERIFY2(err.endsWith(QLatin1Char('\n')) && err.count(QLatin1Char('\n')) == 1, qPrintable(err));
    for (const QString &part : said)
        QVERIFY2(err.contains(part), qPrintable(QStringLiteral("\"%1\" not in: %2").arg(part, err)));
    // The X display works: never blamed.
    QVERIFY2(!err.contains(m_x.display()), qPrintable(err));
    QCOMPARE(tavrel.readAllStandardOutput(), QByteArray());
}

QTEST_GUILESS_MAIN(Startup)
#include "test_e2e_startup.moc"

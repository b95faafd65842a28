// The Windows installer under Wine: a silent install puts tavrel.exe in
// Program Files\Tavrel with a Start-menu entry and an uninstaller; the
// installed clock runs and closes with status 0; the uninstaller takes it
// all away again.

#include "face.h"
#include "wine.h"
#include "xsession.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTest>

using namespace e2e;

namespace {

QString driveC()
{
    return QStringLiteral(TAVREL_WINE_PREFIX "/drive_c");
}

// Files below drive C: named `name`, as Unix paths.
QStringList found(const QString &name)
{
    QStringList paths;
    QDirIterator it(driveC(), {name}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    return paths;
}

} // namespace

class Installer : public QObject
{
    Q_OBJECT

private slots:
    void installRunUninstall();
};

void Installer::installRunUninstall()
{
    QString missing;
    QVERIFY2(wine::ready(&missing), qPrintable(missing));
    const QString setup = QFileInfo(wine::program()).dir().filePath(QStringLiteral("tavrel-setup.exe"));
    QVERIFY2(QFileInfo::exists(setup), qPrintable(setup + QStringLiteral(" is missing: scripts/build-windows.sh builds it")));

    XServer x;
    QVERIFY2(x.start(QSize(1024, 768), true), qPrintable(x.error()));
    QVERIFY(wine::setScale(x, 100));

    const Result installed = wine::run(x, QStringLiteral(TAVREL_WINE), {setup, QStringLiteral("/S")});
    QVERIFY2(installed.ok(), qPrintable(installed.describe()));
    const QString folder = driveC() + QStringLiteral("/Program Files/Tavrel");
    QVERIFY2(QFileInfo::exists(folder + QStringLiteral("/tavrel.exe")), qPrintable(folder));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Uninstall.exe")));
    QCOMPARE(found(QStringLiteral("Tavrel.lnk")).size(), 1);
    QVERIFY2(found(QStringLiteral("Tavrel.lnk")).constFirst().contains(QLatin1String("/Start Menu/Programs/")),
             qPrintable(found(QStringLiteral("Tavrel.lnk")).constFirst()));

    // The installed program is the clock.
    {
        Clock clock(x);
        wine::launchThroughWine(clock);
        clock.setProgram(QStringLiteral(TAVREL_WINE), {folder + QStringLiteral("/tavrel.exe")});
        QVERIFY2(clock.start(QStringLiteral("2026-12-15 10:10:37")), qPrintable(clock.error()));
        QVERIFY2(wine::waitUntilReady(x, clock), "the installed clock was never painted and focused");
        QCOMPARE(clock.geometry(), QRect(387, 259, 250, 250));
        const Clock::Frame f = clock.frame();
        QVERIFY(timeShown(f.image, clock.possibleTimes(f)).has_value());
        const Result closed = x.run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), clock.window()});
        QVERIFY2(closed.ok(), qPrintable(closed.describe()));
        QVERIFY2(clock.waitForExit(), "the installed clock did not end on a close request");
        QCOMPARE(clock.exitCode(), 0);
    }

    // The uninstaller hands over to a copy of itself and returns; Wine's
    // server ends once that copy, its last program, has.
    const Result removed = wine::run(x, QStringLiteral(TAVREL_WINE),
                                     {folder + QStringLiteral("/Uninstall.exe"), QStringLiteral("/S")});
    QVERIFY2(removed.ok(), qPrintable(removed.describe()));
    QVERIFY(wine::run(x, QStringLiteral("wineserver"), {QStringLiteral("-w")}).ok());
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/tavrel.exe")));
    QCOMPARE(found(QStringLiteral("Tavrel.lnk")), QStringList());
    wine::endServer(x);
}

QTEST_GUILESS_MAIN(Installer)
#include "test_wine_installer.moc"

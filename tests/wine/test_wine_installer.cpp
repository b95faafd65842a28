// The Windows installer under Wine: a silent install puts tavrel.exe in
// Program Files\Tavrel with a Start-menu entry, an uninstaller and an
// uninstall entry that tells its size; the installed clock runs and closes
// with status 0; the uninstaller takes it all away again, registry keys
// too, and nothing of itself in %TEMP%. The uninstall entry is written as
// Windows reads it. The program and the installer name their maker,
// copyright and version as the uninstall entry does; the program keeps
// Windows' address randomisation and no-execute data, and records no link
// time; the installer is drawn at the screen's scale.

#include "face.h"
#include "wine.h"
#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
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

// What an NSIS uninstaller leaves of itself below drive C: the folder of
// the copy it runs ("~nsu1.tmp") and what that holds.
QStringList leftInTemp()
{
    QStringList paths;
    QDirIterator it(driveC(), {QStringLiteral("~nsu*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    return paths;
}

const QString uninstallKey = QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrel");

// A value of a registry key as `reg query` prints it: its type
// ("REG_DWORD") and its value ("0x3d8"); empty when the key or the value is
// missing.
struct RegistryValue
{
    QString type;
    QString value;
};

RegistryValue registryEntry(const XServer &x, const QString &key, const QString &name)
{
    const Result r = wine::run(x, QStringLiteral(TAVREL_WINE),
                               {QStringLiteral("reg"), QStringLiteral("query"), key, QStringLiteral("/v"), name});
    const QRegularExpression line(QStringLiteral("^\\s+%1\\s+(REG_\\w+)\\s+(.*?)\\s*$").arg(name),
                                  QRegularExpression::MultilineOption);
    if (!r.ok())
        return {};
    const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(r.out));
    return {m.captured(1), m.captured(2)};
}

QString registryValue(const XServer &x, const QString &key, const QString &name)
{
    return registryEntry(x, key, name).value;
}

bool keyExists(const XServer &x, const QString &key)
{
    return wine::run(x, QStringLiteral(TAVREL_WINE), {QStringLiteral("reg"), QStringLiteral("query"), key}).ok();
}

// What a MinGW tool (objdump, windres) prints about a Windows program;
// empty if it is missing or fails.
QString mingwTool(const QString &tool, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-") + tool);
    if (path.isEmpty())
        return QString();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));  // objdump's times
    process.setProcessEnvironment(environment);
    process.start(path, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The strings of a Windows program's version resource, as the MinGW
// resource compiler reads them back.
QMap<QString, QString> versionStrings(const QString &exe)
{
    QMap<QString, QString> strings;
    const QString rc = mingwTool(QStringLiteral("windres"), {QStringLiteral("--input"), exe, QStringLiteral("--output-format"), QStringLiteral("rc")});
    const QRegularExpression value(QStringLiteral("VALUE \"(\\w+)\", \"([^\"]*)\""));
    for (auto it = value.globalMatch(rc); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        strings.insert(m.captured(1), m.captured(2));
    }
    return strings;
}

} // namespace

class Installer : public QObject
{
    Q_OBJECT

private slots:
    void versionResources_data();
    void versionResources();
    void programHeader();
    void installerDpiAware();
    void installRunUninstall();
};

void Installer::versionResources_data()
{
    QTest::addColumn<QString>("exe");
    const QDir builds = QFileInfo(wine::program()).dir();
    QTest::newRow("program") << wine::program();
    QTest::newRow("installer") << builds.filePath(QStringLiteral("tavrel-setup.exe"));
}

// The maker, copyright and version Windows shows in a file's properties:
// the same in both files, the copyright the maker's.
void Installer::versionResources()
{
    QFETCH(QString, exe);
    QVERIFY2(QFileInfo::exists(exe), qPrintable(exe + QStringLiteral(" is missing: scripts/build-windows.sh builds it")));
    const QMap<QString, QString> strings = versionStrings(exe);
    QVERIFY2(!strings.isEmpty(), qPrintable(exe + QStringLiteral(": no version resource (or no x86_64-w64-mingw32-windres)")));
    const QMap<QString, QString> program = versionStrings(wine::program());
    for (const char *name : {"CompanyName", "LegalCopyright", "ProductName", "ProductVersion", "FileVersion"}) {
        const QString key = QString::fromLatin1(name);
        QVERIFY2(!strings.value(key).isEmpty(), name);
        QCOMPARE(strings.value(key), program.value(key));
    }
    QVERIFY2(strings.value(QStringLiteral("LegalCopyright")).endsWith(strings.value(QStringLiteral("CompanyName"))),
             qPrintable(strings.value(QStringLiteral("LegalCopyright"))));
}

// The program loads at a random address anywhere in the 64-bit space and
// runs no data as code; its header records no link time, so that the same
// sources give the same program.
void Installer::programHeader()
{
    const QString header = mingwTool(QStringLiteral("objdump"), {QStringLiteral("-p"), wine::program()});
    QVERIFY2(!header.isEmpty(), "x86_64-w64-mingw32-objdump could not read the program");
    for (const char *flag : {"DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT"})
        QVERIFY2(header.contains(QRegularExpression(QStringLiteral("^\\s+%1$").arg(QLatin1String(flag)),
                                                    QRegularExpression::MultilineOption)), flag);
    QVERIFY2(header.contains(QRegularExpression(QStringLiteral("^Time/Date\\s+Thu Jan  1 00:00:00 1970$"),
                                                QRegularExpression::MultilineOption)),
             "the program's header records its link time");
}

// The installer draws its pages at the screen's scale, as its manifest
// tells Windows, rather than at 96 dpi enlarged and blurred.
void Installer::installerDpiAware()
{
    const QString setup = QFileInfo(wine::program()).dir().filePath(QStringLiteral("tavrel-setup.exe"));
    QFile file(setup);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(setup + QStringLiteral(" is missing: scripts/build-windows.sh builds it")));
    const QByteArray bytes = file.readAll();
    const qsizetype begin = bytes.indexOf("<assembly ");
    const qsizetype end = bytes.indexOf("</assembly>", begin);
    QVERIFY2(begin >= 0 && end > begin, "the installer carries no manifest");
    const QString manifest = QString::fromUtf8(bytes.mid(begin, end - begin));
    QVERIFY2(manifest.contains(QRegularExpression(QStringLiteral("<dpiAware[^>]*>true</dpiAware>"))), qPrintable(manifest));
}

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

    // The uninstall entry: the size of what was installed, in KiB, and the
    // maker and version the program names.
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files))
        bytes += file.size();
    bool isNumber = false;
    const qint64 estimated = registryValue(x, uninstallKey, QStringLiteral("EstimatedSize")).toLongLong(&isNumber, 16);
    QVERIFY2(isNumber, "the uninstall entry has no EstimatedSize");
    QVERIFY2(qAbs(estimated - bytes / 1024) <= 4, qPrintable(QStringLiteral("EstimatedSize %1 KiB for %2 bytes").arg(estimated).arg(bytes)));
    const QMap<QString, QString> program = versionStrings(wine::program());
    QCOMPARE(registryValue(x, uninstallKey, QStringLiteral("Publisher")), program.value(QStringLiteral("CompanyName")));
    QCOMPARE(registryValue(x, uninstallKey, QStringLiteral("DisplayVersion")), program.value(QStringLiteral("ProductVersion")));
    // What Windows' list of programs reads besides: numbers as numbers (a
    // string there reads as no value), where the clock lies and how to
    // remove it without a question.
    for (const char *name : {"NoModify", "NoRepair"}) {
        const RegistryValue value = registryEntry(x, uninstallKey, QString::fromLatin1(name));
        QCOMPARE(value.type + QLatin1Char(' ') + value.value, QStringLiteral("REG_DWORD 0x1"));
    }
    const QString windowsFolder = QStringLiteral("C:\\Program Files\\Tavrel");
    QCOMPARE(registryValue(x, uninstallKey, QStringLiteral("InstallLocation")), windowsFolder);
    QCOMPARE(registryValue(x, uninstallKey, QStringLiteral("QuietUninstallString")),
             QStringLiteral("\"%1\\Uninstall.exe\" /S").arg(windowsFolder));
    const QString vendorKey = QStringLiteral("HKLM\\Software\\") + program.value(QStringLiteral("CompanyName"));
    QVERIFY2(keyExists(x, vendorKey + QStringLiteral("\\Tavrel")), qPrintable(vendorKey));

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
    QVERIFY2(!keyExists(x, uninstallKey), qPrintable(uninstallKey));
    QVERIFY2(!keyExists(x, vendorKey), qPrintable(vendorKey + QStringLiteral(" is left after the uninstall")));
    // Nor the copy of itself that the uninstaller ran from %TEMP%.
    QCOMPARE(leftInTemp(), QStringList());
    wine::endServer(x);
}

QTEST_GUILESS_MAIN(Installer)
#include "test_wine_installer.moc"

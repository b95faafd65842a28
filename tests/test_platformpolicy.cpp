// The platform the clock starts on, from what the start found out.

#include "platformpolicy.h"

#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<int>)

class TestPlatformPolicy : public QObject
{
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void platformOption_data();
    void platformOption();
};

void TestPlatformPolicy::choice_data()
{
    QTest::addColumn<bool>("waylandDisplay");
    QTest::addColumn<bool>("xDisplay");
    QTest::addColumn<bool>("platformGiven");
    QTest::addColumn<std::optional<int>>("largestOutputScale");
    QTest::addColumn<double>("xftDpi");
    QTest::addColumn<QString>("platforms");  // empty: Qt's own choice
    QTest::addColumn<bool>("probed");

    const std::optional<int> silent;
    QTest::newRow("X session") << false << true << false << silent << 0.0 << "" << false;
    QTest::newRow("no display at all") << false << false << false << silent << 0.0 << "" << false;
    QTest::newRow("user's choice in a Wayland session") << true << true << true << std::optional(2) << 0.0 << ""
                                                        << false;
    QTest::newRow("Wayland without X") << true << false << false << silent << 0.0 << "wayland" << false;
    QTest::newRow("every output at scale 1") << true << true << false << std::optional(1) << 0.0 << "xcb;wayland"
                                             << true;
    QTest::newRow("a silent compositor") << true << true << false << silent << 0.0 << "xcb;wayland" << true;
    QTest::newRow("scale 2, Xft.dpi unset") << true << true << false << std::optional(2) << 0.0 << "wayland;xcb"
                                            << true;
    // 96 is the unscaled dpi: only above it do X clients scale themselves.
    QTest::newRow("scale 2, Xft.dpi 96") << true << true << false << std::optional(2) << 96.0 << "wayland;xcb"
                                         << true;
    QTest::newRow("scale 2, Xft.dpi 96.5") << true << true << false << std::optional(2) << 96.5 << "xcb;wayland"
                                           << true;
    QTest::newRow("scale 2, Xft.dpi 192") << true << true << false << std::optional(2) << 192.0 << "xcb;wayland"
                                          << true;
    QTest::newRow("scale 3, Xft.dpi 144") << true << true << false << std::optional(3) << 144.0 << "xcb;wayland"
                                          << true;
}

void TestPlatformPolicy::choice()
{
    QFETCH(bool, waylandDisplay);
    QFETCH(bool, xDisplay);
    QFETCH(bool, platformGiven);
    QFETCH(std::optional<int>, largestOutputScale);
    QFETCH(double, xftDpi);
    QFETCH(QString, platforms);
    QFETCH(bool, probed);

    PlatformFacts facts;
    facts.waylandDisplay = waylandDisplay;
    facts.xDisplay = xDisplay;
    facts.platformGiven = platformGiven;
    QCOMPARE(platformChoiceNeedsProbes(facts), probed);
    if (probed) {
        facts.largestOutputScale = largestOutputScale;
        facts.xftDpi = xftDpi;
    }
    QCOMPARE(QString::fromStdString(platformChoice(facts)), platforms);
}

void TestPlatformPolicy::platformOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("given");
    QTest::newRow("none") << QStringList{"tavrel"} << false;
    QTest::newRow("-platform") << QStringList{"tavrel", "-platform", "wayland"} << true;
    QTest::newRow("--platform") << QStringList{"tavrel", "--platform", "xcb"} << true;
    QTest::newRow("other options") << QStringList{"tavrel", "-display", ":1"} << false;
    // The program's own name is not an option.
    QTest::newRow("named -platform") << QStringList{"-platform"} << false;
}

void TestPlatformPolicy::platformOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, given);
    std::vector<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes.push_back(argument.toUtf8());
    std::vector<const char *> argv;
    for (const QByteArray &b : bytes)
        argv.push_back(b.constData());
    QCOMPARE(hasPlatformOption(int(argv.size()), argv.data()), given);
}

QTEST_APPLESS_MAIN(TestPlatformPolicy)
#include "test_platformpolicy.moc"

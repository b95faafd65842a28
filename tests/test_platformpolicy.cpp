// The platform the clock starts on, from what the start found out.

#include "platformpolicy.h"

#include <QTest>

#include <optional>

// Table-driven checks of platformChoiceNeedsProbes, platformChoice and hasPlatformOption. Qt Test
// runs each test slot once for every row that the slot's _data partner adds. The choice test goes
// in two steps: three flags decide whether the probes are needed, and only then are the measured
// values filled in and the platform list compared. The metatype declaration lets
// std::optional<int> travel through a test column and QFETCH.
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
    // 0.0 stands for an unset Xft.dpi.
    QTest::addColumn<double>("xftDpi");
    QTest::addColumn<long long>("outputPixels");   // 0: not measured
    QTest::addColumn<long long>("xScreenPixels");  // 0: not measured
    // The list is compared as a whole string, so the order counts: "xcb;wayland" and "wayland;xcb"
    // are different results.
    QTest::addColumn<QString>("platforms");  // empty: Qt's own choice
    // True in just those rows that have both displays and no platform given.
    QTest::addColumn<bool>("probed");

    // A typed empty optional, because a row's value must have exactly its column's type; a bare
    // std::nullopt would not match.
    const std::optional<int> silent;
    QTest::newRow("X session")
        << false << true << false << silent << 0.0 << 0LL << 0LL << "" << false;
    QTest::newRow("no display at all")
        << false << false << false << silent << 0.0 << 0LL << 0LL << "" << false;
    // The scale of 2 never reaches the facts here: choice() copies measurements only when probed
    // is true.
    QTest::newRow("user's choice in a Wayland session")
        << true << true << true << std::optional(2) << 0.0 << 0LL << 0LL << "" << false;
    QTest::newRow("Wayland without X")
        << true << false << false << silent << 0.0 << 0LL << 0LL << "wayland" << false;
    QTest::newRow("every output at scale 1")
        << true << true << false << std::optional(1) << 0.0 << 0LL << 0LL << "xcb;wayland" << true;
    QTest::newRow("a silent compositor")
        << true << true << false << silent << 0.0 << 0LL << 0LL << "xcb;wayland" << true;
    QTest::newRow("scale 2, Xft.dpi unset")
        << true << true << false << std::optional(2) << 0.0 << 0LL << 0LL << "wayland;xcb" << true;
    // 96 is the unscaled dpi: only above it do X clients scale themselves.
    QTest::newRow("scale 2, Xft.dpi 96")
        << true << true << false << std::optional(2) << 96.0 << 0LL << 0LL << "wayland;xcb" << true;
    // Just above the limit, so the order flips compared with the row at 96.
    QTest::newRow("scale 2, Xft.dpi 96.5")
        << true << true << false << std::optional(2) << 96.5 << 0LL << 0LL << "xcb;wayland" << true;
    QTest::newRow("scale 2, Xft.dpi 192")
        << true << true << false << std::optional(2) << 192.0 << 0LL << 0LL << "xcb;wayland" << true;
    // The dpi need not match the scale: 144 is 1.5 times 96, below the output's 3, and xcb still
    // comes first.
    QTest::newRow("scale 3, Xft.dpi 144")
        << true << true << false << std::optional(3) << 144.0 << 0LL << 0LL << "xcb;wayland" << true;
    // Xft.dpi against what the compositor does with X clients' pixels, seen
    // in the size of its X screen: at scale 1.5 on a 1920 x 1080 output,
    // 1280 x 720 where the compositor enlarges them (sway), 1920 x 1080
    // where it lets them scale themselves (KWin).
    const long long output = 1920 * 1080, logical = 1280 * 720;
    // 1280 x 720 is 921600 pixels against 2073600 for the output. The dpi is the same as in the
    // next row, so the pixel counts alone turn the order.
    QTest::newRow("Xft.dpi 144, X screen in logical pixels")
        << true << true << false << std::optional(2) << 144.0 << output << logical << "wayland;xcb" << true;
    QTest::newRow("Xft.dpi 144, X screen in output pixels")
        << true << true << false << std::optional(2) << 144.0 << output << output << "xcb;wayland" << true;
    // An X screen larger than the outputs: a layout with gaps between them.
    QTest::newRow("Xft.dpi 144, X screen beyond the outputs")
        << true << true << false << std::optional(2) << 144.0 << output << output + 1 << "xcb;wayland" << true;
    // Equal pixel counts do not bring xcb forward by themselves; without a raised Xft.dpi wayland
    // stays first.
    QTest::newRow("Xft.dpi unset, X screen in output pixels")
        << true << true << false << std::optional(2) << 0.0 << output << output << "wayland;xcb" << true;
}

void TestPlatformPolicy::choice()
{
    QFETCH(bool, waylandDisplay);
    QFETCH(bool, xDisplay);
    QFETCH(bool, platformGiven);
    QFETCH(std::optional<int>, largestOutputScale);
    QFETCH(double, xftDpi);
    QFETCH(long long, outputPixels);
    QFETCH(long long, xScreenPixels);
    QFETCH(QString, platforms);
    QFETCH(bool, probed);

    PlatformFacts facts;
    facts.waylandDisplay = waylandDisplay;
    facts.xDisplay = xDisplay;
    facts.platformGiven = platformGiven;
    // Asked while the measured fields still hold their defaults, since the answer has to come
    // before anything is measured.
    QCOMPARE(platformChoiceNeedsProbes(facts), probed);
    // Rows without probes leave those defaults in place, so platformChoice is called with the
    // flags alone set.
    if (probed) {
        facts.largestOutputScale = largestOutputScale;
        facts.xftDpi = xftDpi;
        facts.outputPixels = outputPixels;
        facts.xScreenPixels = xScreenPixels;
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
    // Owns the UTF-8 text that argv points into, so it has to live until the call below returns.
    std::vector<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes.push_back(argument.toUtf8());
    // No null pointer ends this array, so hasPlatformOption has to stop at the count it is given.
    std::vector<const char *> argv;
    for (const QByteArray &b : bytes)
        argv.push_back(b.constData());
    QCOMPARE(hasPlatformOption(int(argv.size()), argv.data()), given);
}

// Runs the slots without creating an application object, so no platform plugin is loaded and no
// display is needed.
QTEST_APPLESS_MAIN(TestPlatformPolicy)
#include "test_platformpolicy.moc"

// The line a failed start ends with, worded from what Qt and the libraries
// under it said on the way, as Qt 6.4 says it; and, where Qt says something
// the clock has no row for, Qt's own words.

#include "startupmessages.h"

#include <QTest>

// Checks the functions that turn captured messages, Qt's fatal text and the displays tried into
// the one line a user reads. Small helpers build the messages and displays, the `_data` slots put
// them into table rows, and the matching test slots fetch a row by column name and compare the
// resulting text in full. The two metatype declarations let the table columns hold these types.
// Displays are passed in as values, except in the command line test, which sets environment
// variables for the whole process. No display is opened anywhere here.
Q_DECLARE_METATYPE(StartupMessage)
Q_DECLARE_METATYPE(DisplaysTried)

namespace {

// StartupMessage takes its text before its type, so the last two arguments change places in the
// braces.
StartupMessage qt(const char *category, QtMsgType type, const char *text)
{
    return {QString::fromLatin1(category), QString::fromUtf8(text), type};
}

// A line a library wrote to standard error itself.
StartupMessage library(const char *text)
{
    // The null category is what marks a line as not Qt's. The type is fixed, since text written
    // straight to standard error carries none.
    return {QString(), QString::fromUtf8(text), QtWarningMsg};
}

// The message that closes the attempt at one platform. In the rows below, what stands before it is
// that platform's account of its failure.
StartupMessage gaveUp(const char *platform)
{
    return {QStringLiteral("qt.qpa.plugin"),
            QStringLiteral("Could not load the Qt platform plugin \"%1\" in \"\" even though it was found.")
                .arg(QLatin1String(platform)),
            QtInfoMsg};
}

// The list after "Available platform plugins are:" turns up again in the "there is no Qt platform"
// rows, there without the full stop and the newline.
const char NoPlatform[] = "This application failed to start because no Qt platform plugin could be initialized. "
                          "Reinstalling the application may fix this problem.\n\n"
                          "Available platform plugins are: wayland-egl, xcb, offscreen.\n";

// A null `runtime` stands for a variable that is not set. The default is an absolute path, so a
// row that leaves it out does not get the runtime directory named as the cause.
DisplaysTried tried(const char *x, const char *wayland, const char *runtime = "/run/user/0")
{
    DisplaysTried d;
    d.x = x;
    d.wayland = wayland;
    // Unset and badly set have different wordings, so the flag is kept beside the value: null
    // leads to "is not set", "run" to "is not an absolute path".
    d.runtimeDirectorySet = runtime != nullptr;
    d.runtimeDirectory = runtime;
    return d;
}

} // namespace

// QTest runs the private slots in the order declared and, before each test, calls the slot of the
// same name ending in `_data`. That pairing is by name alone, so a test and its table must be
// renamed together.
class StartupMessages : public QObject
{
    Q_OBJECT

private slots:
    void failedStart_data();
    void failedStart();
    void qtEndsTheProcess_data();
    void qtEndsTheProcess();
    void noScreen_data();
    void noScreen();
    void lostDisplay();
    void displaysFromTheCommandLine();
    void wordings_data();
    void wordings();
};

// Every row streams its values in the order of the columns, and failedStart() fetches them by
// these names and types. A column added or moved here has to be followed in all the rows.
void StartupMessages::failedStart_data()
{
    QTest::addColumn<QList<StartupMessage>>("said");
    QTest::addColumn<QString>("fatal");
    QTest::addColumn<DisplaysTried>("displays");
    QTest::addColumn<QString>("loaderSays");
    QTest::addColumn<QString>("line");

    // Names both an X and a Wayland display, so the rows that expect ":5" also show which of the
    // two is reported.
    const DisplaysTried x5 = tried(":5", "wayland-1");
    const QString fatal = QString::fromLatin1(NoPlatform);

    // The line is put together from two sources: the name "bogus" from the warning, the available
    // platforms from the fatal text.
    QTest::newRow("no such platform")
        << QList{qt("qt.qpa.plugin", QtWarningMsg, "Could not find the Qt platform plugin \"bogus\" in \"\"")}
        << fatal << x5 << QString()
        << QStringLiteral("there is no Qt platform \"bogus\"; available: wayland-egl, xcb, offscreen");
    QTest::newRow("X display does not answer")
        << QList{qt("qt.qpa.xcb", QtWarningMsg, "could not connect to display :5"), gaveUp("xcb")} << fatal << x5
        << QString() << QStringLiteral("cannot open the display \":5\"");
    // Here the message ends in a space with no name after it, and the line names the unset
    // variable instead of showing empty quotes.
    QTest::newRow("DISPLAY not set")
        << QList{qt("qt.qpa.xcb", QtWarningMsg, "could not connect to display "), gaveUp("xcb")} << fatal
        << tried("", "") << QString() << QStringLiteral("cannot open the display (DISPLAY is not set)");
    // The message gives only a system error, so the name "nowhere" can come only from the displays
    // tried.
    QTest::newRow("Wayland display does not answer")
        << QList{qt("default", QtCriticalMsg, "Failed to create wl_display (No such file or directory)"),
                 gaveUp("wayland")}
        << fatal << tried("", "nowhere") << QString() << QStringLiteral("cannot open the Wayland display \"nowhere\"");

    // libwayland's own line names the cause; Qt's that follows does not.
    const QList<StartupMessage> noRuntime{
        library("error: XDG_RUNTIME_DIR is invalid or not set in the environment."),
        qt("default", QtCriticalMsg, "Failed to create wl_display (No such file or directory)"), gaveUp("wayland")};
    // This row and the next share the same messages. Only the runtime directory in DisplaysTried
    // tells them apart.
    QTest::newRow("XDG_RUNTIME_DIR not set")
        << noRuntime << fatal << tried("", "nowhere", nullptr) << QString()
        << QStringLiteral("cannot open the Wayland display \"nowhere\": the runtime directory XDG_RUNTIME_DIR is not set");
    QTest::newRow("XDG_RUNTIME_DIR relative")
        << noRuntime << fatal << tried("", "nowhere", "run") << QString()
        << QStringLiteral("cannot open the Wayland display \"nowhere\": the runtime directory XDG_RUNTIME_DIR "
                          "(\"run\") is not an absolute path");

    // Each platform Qt gave up on, in the order it tried them.
    QTest::newRow("X, then Wayland")
        << QList{qt("qt.qpa.xcb", QtWarningMsg, "could not connect to display :5"), gaveUp("xcb"),
                 library("error: XDG_RUNTIME_DIR is invalid or not set in the environment."),
                 qt("default", QtCriticalMsg, "Failed to create wl_display (No such file or directory)"),
                 gaveUp("wayland")}
        << fatal << tried(":5", "w", nullptr) << QString()
        << QStringLiteral("cannot open the display \":5\"; cannot open the Wayland display \"w\": "
                          "the runtime directory XDG_RUNTIME_DIR is not set");

    // A platform that fails in its own words: the last before Qt gave up.
    QTest::newRow("X platform's own words")
        << QList{qt("default", QtWarningMsg, "Qt: failed to retrieve the virtual modifier map from XKB"),
                 qt("qt.qpa.xkeyboard", QtWarningMsg, "failed to compile a keymap"), gaveUp("xcb")}
        << fatal << x5 << QStringLiteral("never asked")
        << QStringLiteral("the Qt platform plugin \"xcb\" was found but could not be loaded: failed to compile a keymap");
    // The QStandardPaths warning does not count as a reason, though it comes before the giving up.
    // With nothing else said, the loader is asked and its answer follows the colon.
    QTest::newRow("nothing said, the loader says why")
        << QList{qt("default", QtWarningMsg, "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/r'"),
                 gaveUp("xcb")}
        << fatal << x5 << QStringLiteral("libQt6XcbQpa.so.6: file too short")
        << QStringLiteral("the Qt platform plugin \"xcb\" was found but could not be loaded: "
                          "libQt6XcbQpa.so.6: file too short");
    // With no reason from either side the sentence ends after "loaded", without a dangling colon.
    QTest::newRow("nothing said, nor by the loader")
        << QList{gaveUp("xcb")} << fatal << x5 << QString()
        << QStringLiteral("the Qt platform plugin \"xcb\" was found but could not be loaded");

    // Xlib's own line before it exits: Qt has no fatal message then.
    QTest::newRow("Xlib's I/O error")
        << QList{library("XIO:  fatal IO error 11 (Resource temporarily unavailable) on X server \":5\""),
                 library("      after 6 requests (6 known processed) with 0 events remaining.")}
        << QString() << x5 << QString() << QStringLiteral("lost the display \":5\"");
    QTest::newRow("Xlib's broken connection")
        << QList{library("X connection to :5 broken (explicit kill or server shutdown).")} << QString() << x5
        << QString() << QStringLiteral("lost the display \":5\"");

    // What no row knows, in Qt's own words.
    QTest::newRow("Qt rewords the X message")
        << QList{qt("qt.qpa.xcb", QtWarningMsg, "no X server answers at :5"), gaveUp("xcb")} << fatal << x5
        << QString()
        << QStringLiteral("the Qt platform plugin \"xcb\" was found but could not be loaded: no X server answers at :5");
    // The giving-up message is not recognised in these words, yet the connection warning before it
    // is enough for the usual line.
    QTest::newRow("Qt rewords its giving up")
        << QList{qt("qt.qpa.xcb", QtWarningMsg, "could not connect to display :5"),
                 qt("qt.qpa.plugin", QtInfoMsg, "Failed to load the xcb platform")}
        << fatal << x5 << QString() << QStringLiteral("cannot open the display \":5\"");
    // The fatal text is used although ":5" is set, because it is not the advice to reinstall. Its
    // trailing newline is dropped.
    QTest::newRow("a fatal message alone")
        << QList<StartupMessage>{} << QStringLiteral("Could not find DRM device!\n") << x5 << QString()
        << QStringLiteral("Could not find DRM device!");
    // With neither a fatal text nor a giving up, the first message wins, even over the critical
    // one after it. Where Qt gives up on a platform, the last one before that is taken.
    QTest::newRow("no fatal message: the platform's first word")
        << QList{qt("qt.qpa.fonts", QtWarningMsg, "no fonts"), qt("qt.qpa.vnc", QtCriticalMsg, "port in use\nretry"),
                 qt("default", QtWarningMsg, "second")}
        << QString() << x5 << QString() << QStringLiteral("no fonts");
    // Logging rules that keep Qt's platform messages in leave only Qt's
    // advice to reinstall: the display that could not be opened instead.
    QTest::newRow("platform messages ruled out, X") << QList<StartupMessage>() << fatal << x5 << QString()
                                                     << QStringLiteral("cannot open the display \":5\"");
    // With no X display named the Wayland one is reported. The row above, with both named, reports
    // X.
    QTest::newRow("platform messages ruled out, Wayland alone")
        << QList<StartupMessage>() << fatal << tried("", "wayland-1") << QString()
        << QStringLiteral("cannot open the Wayland display \"wayland-1\"");
    DisplaysTried bogus = x5;
    // What follows the colon is an option for the plugin, so the line must name "bogus" and not
    // "bogus:option".
    bogus.platforms = "bogus:option";
    QTest::newRow("platform messages ruled out, no such platform")
        << QList<StartupMessage>() << fatal << bogus << QString()
        << QStringLiteral("there is no Qt platform \"bogus\"; available: wayland-egl, xcb, offscreen");
    // Streaming a value into a row copies it, so changing `bogus` here leaves the row above as it
    // was.
    bogus.platforms = "bogus";
    QTest::newRow("platform messages ruled out, no such platform, no options")
        << QList<StartupMessage>() << fatal << bogus << QString()
        << QStringLiteral("there is no Qt platform \"bogus\"; available: wayland-egl, xcb, offscreen");
    // "xcb" is in the fatal text's list of available platforms, so the platform is not at fault
    // and the line falls back to the display.
    bogus.platforms = "xcb";
    QTest::newRow("platform messages ruled out, a platform Qt has")
        << QList<StartupMessage>() << fatal << bogus << QString() << QStringLiteral("cannot open the display \":5\"");
    // Neither message qualifies: the first is a warning outside the platform categories, the
    // second is from the platform but merely informative. The same "no fonts" under qt.qpa.fonts
    // is used in a row above.
    QTest::newRow("nothing at all")
        << QList{qt("qt.text.font.db", QtWarningMsg, "no fonts"), qt("qt.qpa.xcb", QtInfoMsg, "hello")}
        << QString() << x5 << QString() << QStringLiteral("Qt ended the start without saying why");
}

void StartupMessages::failedStart()
{
    QFETCH(QList<StartupMessage>, said);
    QFETCH(QString, fatal);
    QFETCH(DisplaysTried, displays);
    QFETCH(QString, loaderSays);
    QFETCH(QString, line);

    QStringList asked;
    // The lambda takes the loader's place: it notes which plugin it was asked about and gives the
    // row's answer, so no library is loaded.
    const QString made = startupFailure(said, fatal, displays, [&](const QString &plugin) {
        asked.append(plugin);
        return loaderSays;
    });
    // QCOMPARE returns from the slot on a mismatch, so the check on `asked` is reached only once
    // the line is right.
    QCOMPARE(made, line);
    // The loader is asked only about a platform nothing else explained.
    if (loaderSays == QLatin1String("never asked"))
        QCOMPARE(asked, QStringList());
}

void StartupMessages::qtEndsTheProcess_data()
{
    QTest::addColumn<StartupMessage>("message");
    QTest::addColumn<QString>("line");  // empty: Qt goes on

    // The X wording drops the details: this row and the next differ after "broke" and give the
    // same line.
    QTest::newRow("X connection broke")
        << qt("default", QtWarningMsg, "The X11 connection broke (error 1). Did the X11 server die?")
        << QStringLiteral("lost the display \":1\"");
    QTest::newRow("X connection broke, from Xlib's handler")
        << qt("default", QtWarningMsg, "The X11 connection broke: I/O error (code 1)")
        << QStringLiteral("lost the display \":1\"");
    QTest::newRow("Wayland connection broke")
        << qt("default", QtWarningMsg, "The Wayland connection broke. Did the Wayland compositor die?")
        << QStringLiteral("lost the Wayland display \"wayland-1\"");
    // Unlike the row above, this message states a cause, and the part after "fatal error: " is
    // carried into the line.
    QTest::newRow("Wayland protocol error")
        << qt("default", QtWarningMsg, "The Wayland connection experienced a fatal error: Protocol error")
        << QStringLiteral("lost the Wayland display \"wayland-1\": Protocol error");
    // A failure to connect is not an end, since Qt may still go on to another platform.
    QTest::newRow("a display that does not answer") << qt("qt.qpa.xcb", QtWarningMsg, "could not connect to display :1")
                                                    << QString();
    // It has the same category and type as the endings above, so the words must decide.
    QTest::newRow("a warning") << qt("default", QtWarningMsg, "QStandardPaths: XDG_RUNTIME_DIR not set") << QString();
    // The known words stand in the middle of the text and the category is null, so this must not
    // be taken for Qt's own message.
    QTest::newRow("the words, quoted in a library's line")
        << library("said: The X11 connection broke") << QString();
}

void StartupMessages::qtEndsTheProcess()
{
    QFETCH(StartupMessage, message);
    QFETCH(QString, line);

    // The display names in the expected lines come from this call, not from the rows. A null and
    // an empty QString compare equal, so either may stand for "Qt goes on".
    QCOMPARE(endingLine(message, tried(":1", "wayland-1")), line);
}

void StartupMessages::noScreen_data()
{
    QTest::addColumn<QList<StartupMessage>>("said");
    QTest::addColumn<QString>("line");

    // The first message is passed over as noise. Of the two left the earlier is quoted, which
    // names the cause, while the last merely reports the outcome.
    QTest::newRow("linuxfb, no framebuffer")
        << QList{qt("default", QtWarningMsg, "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/r'"),
                 qt("default", QtWarningMsg, "Unable to figure out framebuffer device. Specify it manually."),
                 qt("default", QtWarningMsg, "linuxfb: Failed to initialize screen")}
        << QStringLiteral("the Qt platform \"linuxfb\" has no screen: "
                          "Unable to figure out framebuffer device. Specify it manually.");
    // A warning from another category and an informative platform message are both left out, so
    // the line has no colon and no reason.
    QTest::newRow("nothing the platform's own")
        << QList{qt("qt.text.font.db", QtWarningMsg, "no fonts"), qt("qt.qpa.input", QtInfoMsg, "no mouse")}
        << QStringLiteral("the Qt platform \"linuxfb\" has no screen");
}

void StartupMessages::noScreen()
{
    QFETCH(QList<StartupMessage>, said);
    QFETCH(QString, line);

    QCOMPARE(noScreenLine(QStringLiteral("linuxfb"), said), line);
}

void StartupMessages::lostDisplay()
{
    // Both displays are named in this call and the next, so the kind alone picks which one is
    // reported.
    QCOMPARE(lostDisplayLine(DisplayKind::X, tried(":3", "w")), QStringLiteral("lost the display \":3\""));
    QCOMPARE(lostDisplayLine(DisplayKind::Wayland, tried(":3", "w")), QStringLiteral("lost the Wayland display \"w\""));
    QCOMPARE(lostDisplayLine(DisplayKind::Wayland, tried(":3", "")),
             QStringLiteral("lost the Wayland display (WAYLAND_DISPLAY is not set)"));
    // A signal while starting names the display being opened: X where one is named.
    QCOMPARE(signalLine(tried(":3", "w")), QStringLiteral("ended by a signal while starting on the display \":3\""));
    QCOMPARE(signalLine(tried("", "w")), QStringLiteral("ended by a signal while starting on the Wayland display \"w\""));
    // With neither display named the wording falls back to X and its variable.
    QCOMPARE(signalLine(tried("", "")), QStringLiteral("ended by a signal while starting on the display (DISPLAY is not set)"));
    // A compositor that never answers.
    QCOMPARE(silentCompositorLine(tried("", "wayland-1")), QStringLiteral("the Wayland display \"wayland-1\" does not answer"));
    // Never passed on, from a start that fails or one that succeeds.
    QVERIFY(isNoise(qt("default", QtWarningMsg, "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/r'")));
    QVERIFY(!isNoise(qt("qt.qpa.xcb", QtWarningMsg, "could not connect to display :5")));
    // What a start that succeeds passes on begins after the last of these.
    QVERIFY(givesUpOnAPlatform(gaveUp("xcb")));
    // The reason for a failure is not the giving up itself. Were it taken for one, the messages
    // passed on would begin too early.
    QVERIFY(!givesUpOnAPlatform(qt("qt.qpa.xcb", QtWarningMsg, "could not connect to display :5")));
}

// Checks where the values come from: the environment, unless the arguments name a display. The
// variables set here stay set for the slots that follow, which pass their displays explicitly.
void StartupMessages::displaysFromTheCommandLine()
{
    qputenv("DISPLAY", ":7");
    qputenv("WAYLAND_DISPLAY", "wayland-2");
    qunsetenv("XDG_RUNTIME_DIR");
    // An argument vector holds pointers to writable characters, which string literals do not
    // convert to, hence the named arrays.
    char program[] = "tavrel", display[] = "-display", one[] = ":8", display2[] = "--display", two[] = ":9",
         other[] = "-platform", xcb[] = "xcb";
    {
        char *argv[] = {program, other, xcb, nullptr};
        // The count is three: the program, "-platform" and its value. The closing null is not
        // counted.
        const DisplaysTried d = DisplaysTried::fromCommandLine(2 + 1, argv);
        QCOMPARE(d.platforms, QByteArray("xcb"));
        // No "-display" is given here, so the value is the one from the environment.
        QCOMPARE(d.x, QByteArray(":7"));
        QCOMPARE(d.wayland, QByteArray("wayland-2"));
        QVERIFY(!d.runtimeDirectorySet);
    }
    {
        // As Qt reads it: the last one counts; a trailing one has no value.
        char *argv[] = {program, display, one, display2, two, display, nullptr};
        // The sixth argument is a "-display" followed by the closing null. It must neither be read
        // past nor clear the ":9" found before it, and ":9" also overrides the ":7" in the
        // environment.
        QCOMPARE(DisplaysTried::fromCommandLine(6, argv).x, QByteArray(":9"));
    }
}

void StartupMessages::wordings_data()
{
    QTest::addColumn<QString>("wording");
    QTest::addColumn<QString>("line");
    // The quotation marks come with the name that is filled in, they are not part of the wording.
    QTest::newRow("names filled in") << "on {display} and {wayland}" << "on \":3\" and \"w\"";
    // An unknown name is replaced by nothing and the spaces on both sides stay, so two remain in a
    // row.
    QTest::newRow("a name it does not know") << "on {screen} now" << "on  now";
    // Such a wording once made the line loop for ever.
    QTest::newRow("a brace not closed") << "on {display and more" << "on {display and more";
    // A finished name is still filled in when a later brace is left open, and the rest is copied
    // as it stands.
    QTest::newRow("closed only after a name") << "{display} {wayland" << "\":3\" {wayland";
    QTest::newRow("a closing brace alone") << "a } b" << "a } b";
}

void StartupMessages::wordings()
{
    QFETCH(QString, wording);
    QFETCH(QString, line);
    // The temporary from toLatin1() lives until the whole expression ends, so the pointer stays
    // valid during the call. Kept in a variable for later use, it would dangle.
    QCOMPARE(wordedLine(wording.toLatin1().constData(), tried(":3", "w")), line);
}

// The guiless main creates a QCoreApplication, so the tests need no platform plugin and run where
// no display exists.
QTEST_GUILESS_MAIN(StartupMessages)
#include "test_startupmessages.moc"

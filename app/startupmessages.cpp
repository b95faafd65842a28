#include "startupmessages.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// The display connection lost, whoever noticed it.
const char LostX[] = "lost the display {display}";
const char LostWayland[] = "lost the Wayland display {wayland}";
const char CannotOpenX[] = "cannot open the display {display}";
const char CannotOpenWayland[] = "cannot open the Wayland display {wayland}";
// A compositor that takes the connection and never answers, which Qt
// would wait on for ever.
const char SilentWayland[] = "the Wayland display {wayland} does not answer";
// A signal ended the start, a crash in a library most likely.
const char EndedBySignal[] = "ended by a signal while starting on the display {display}";
const char EndedBySignalOnWayland[] = "ended by a signal while starting on the Wayland display {wayland}";

enum class Role {
    Reason,          // why the platform being tried could not start
    PlatformGaveUp,  // Qt gave up on the platform %1; the reason, if any, was said before
    Ends,            // Qt ends the process right after saying this
    Noise,           // never a reason, even where nothing else is said
};

// What a message means, one row each. The first row that matches a message
// is its meaning; where several messages about one platform match, the
// earlier row wins. Wordings take %1, %2 from the pattern's captures and
// name what was tried with {display}, {wayland} and {runtime}; {available}
// lists the platforms Qt has, as its fatal message gives them.
struct Wording
{
    const char *category;  // Qt's logging category; "" a library's own line; null any
    const char *pattern;
    const char *wording;
    Role role;
};

const Wording Wordings[] = {
    // A platform asked for that Qt does not have.
    {"qt.qpa.plugin", R"re(Could not find the Qt platform plugin "([^"]*)")re",
     "there is no Qt platform \"%1\"{available}", Role::Reason},
    // A display that is missing or does not answer. libwayland's own line
    // comes before Qt's and names the cause.
    {"", "XDG_RUNTIME_DIR is invalid or not set", "cannot open the Wayland display {wayland}: {runtime}",
     Role::Reason},
    {nullptr, "Failed to create wl_display|Failed to create wayland connection", CannotOpenWayland, Role::Reason},
    {"qt.qpa.xcb", "could not connect to display", CannotOpenX, Role::Reason},
    // A display connection lost: Xlib's own lines before it exits, Qt's
    // before it ends the process.
    {"", R"re(X connection to \S* broken|XIO: +fatal IO error)re", LostX, Role::Reason},
    {nullptr, "^The X11 connection broke", LostX, Role::Ends},
    {nullptr, R"re(^The Wayland connection experienced a fatal error: (.*))re",
     "lost the Wayland display {wayland}: %1", Role::Ends},
    {nullptr, "^The Wayland connection broke", LostWayland, Role::Ends},
    // Qt gave up on a platform it found, having said why before, or not.
    {"qt.qpa.plugin", R"re(Could not load the Qt platform plugin "([^"]*)")re",
     "the Qt platform plugin \"%1\" was found but could not be loaded", Role::PlatformGaveUp},
    // Said on the way to any start, and never why one failed.
    {nullptr, "^QStandardPaths: ", nullptr, Role::Noise},
};

struct Meaning
{
    const Wording *row = nullptr;
    QRegularExpressionMatch match;
    int rank() const { return row ? int(row - std::begin(Wordings)) : int(std::size(Wordings)); }
};

// Compiled as the program loads, so that they outlive anything that words
// a line at exit().
const QList<QRegularExpression> Patterns = [] {
    QList<QRegularExpression> compiled;
    for (const Wording &row : Wordings)
        compiled.append(QRegularExpression(QString::fromLatin1(row.pattern)));
    return compiled;
}();
const QRegularExpression NoPlatformStarted(QStringLiteral("no Qt platform plugin could be initialized"));
const QRegularExpression AvailablePlatforms(QStringLiteral("Available platform plugins are: ([^\\n]*?)\\.?\\s*$"),
                                            QRegularExpression::MultilineOption);

Meaning meaningOf(const StartupMessage &message)
{
    for (std::size_t i = 0; i < std::size(Wordings); ++i) {
        const Wording &row = Wordings[i];
        if (row.category && message.category != QLatin1String(row.category))
            continue;
        QRegularExpressionMatch match = Patterns[qsizetype(i)].match(message.text);
        if (match.hasMatch())
            return {&row, match};
    }
    return {};
}

QString quotedOr(const QByteArray &name, const char *variable)
{
    return name.isEmpty() ? QStringLiteral("(%1 is not set)").arg(QLatin1String(variable))
                          : QLatin1Char('"') + QString::fromLocal8Bit(name) + QLatin1Char('"');
}

// "Available platform plugins are: a, b, c." from Qt's fatal message.
QString availablePlatforms(const QString &fatal)
{
    const QRegularExpressionMatch m = AvailablePlatforms.match(fatal);
    return m.hasMatch() ? QStringLiteral("; available: ") + m.captured(1).trimmed() : QString();
}

QString expanded(const char *wording, const QRegularExpressionMatch &match, const DisplaysTried &displays,
                 const QString &fatal)
{
    const auto placeholder = [&](QStringView name) -> QString {
        if (name == u"display")
            return quotedOr(displays.x, "DISPLAY");
        if (name == u"wayland")
            return quotedOr(displays.wayland, "WAYLAND_DISPLAY");
        if (name == u"runtime")
            return displays.runtimeDirectorySet
                       ? QStringLiteral("the runtime directory XDG_RUNTIME_DIR (\"%1\") is not an absolute path")
                             .arg(QString::fromLocal8Bit(displays.runtimeDirectory))
                       : QStringLiteral("the runtime directory XDG_RUNTIME_DIR is not set");
        if (name == u"available")
            return availablePlatforms(fatal);
        return QString();
    };
    const QString text = QString::fromLatin1(wording);
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const qsizetype end = c == QLatin1Char('{') ? text.indexOf(QLatin1Char('}'), i) : -1;
        if (end > i) {
            line += placeholder(QStringView(text).mid(i + 1, end - i - 1));
            i = end;
        } else if (c == QLatin1Char('%') && i + 1 < text.size() && text[i + 1].isDigit()) {
            line += match.captured(text[++i].digitValue());
        } else {
            line += c;
        }
    }
    return line;
}

QString firstLine(const QString &text)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    }
    return QString();
}

// The platform's own words where no row knows them: a warning (or worse)
// from Qt's platform code or a line from a library under it.
bool platformsOwnWord(const StartupMessage &m)
{
    const bool fromPlatform = m.category.isEmpty() || m.category == QLatin1String("default")
                              || m.category.startsWith(QLatin1String("qt.qpa"));
    const bool serious = m.type == QtWarningMsg || m.type == QtCriticalMsg || m.type == QtFatalMsg;
    return fromPlatform && serious && !meaningOf(m).row && !firstLine(m.text).isEmpty();
}

// The first or the last of the platform's own words in said[from, to).
QString ownWord(const QList<StartupMessage> &said, qsizetype from, qsizetype to, bool last)
{
    for (qsizetype n = from; n < to; ++n) {
        const StartupMessage &m = said[last ? to - 1 - (n - from) : n];
        if (platformsOwnWord(m))
            return firstLine(m.text);
    }
    return QString();
}

} // namespace

StartupMessage StartupMessage::fromQt(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    return {QString::fromLatin1(context.category ? context.category : "default"), text, type};
}

QList<StartupMessage> StartupMessage::fromLibrary(const QByteArray &written)
{
    QList<StartupMessage> lines;
    for (const QByteArray &line : written.split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.append({QString(), QString::fromLocal8Bit(line), QtWarningMsg});
    }
    return lines;
}

DisplaysTried DisplaysTried::fromCommandLine(int argc, char *argv[])
{
    DisplaysTried tried;
    // As Qt's X platform reads its command line: the last one counts.
    tried.x = qgetenv("DISPLAY");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            tried.x = argv[++i];
    }
    tried.platforms = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            tried.platforms = argv[++i];
    }
    tried.wayland = qgetenv("WAYLAND_DISPLAY");
    tried.runtimeDirectorySet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    tried.runtimeDirectory = qgetenv("XDG_RUNTIME_DIR");
    return tried;
}

QString startupFailure(const QList<StartupMessage> &said, const QString &fatal, const DisplaysTried &displays,
                       const std::function<QString(const QString &plugin)> &loaderSays)
{
    // Qt tries the platforms one after another; each that it gives up on
    // gets its reason, the most telling one said about it.
    QStringList lines;
    Meaning reason;
    qsizetype attemptStart = 0;
    const auto add = [&lines](const QString &line) {
        if (!line.isEmpty() && !lines.contains(line))
            lines.append(line);
    };
    for (qsizetype i = 0; i < said.size(); ++i) {
        const Meaning meaning = meaningOf(said[i]);
        if (!meaning.row)
            continue;
        switch (meaning.row->role) {
        case Role::Reason:
        case Role::Ends:
            if (meaning.rank() < reason.rank())
                reason = meaning;
            break;
        case Role::PlatformGaveUp:
            if (reason.row) {
                add(expanded(reason.row->wording, reason.match, displays, fatal));
            } else {
                QString line = expanded(meaning.row->wording, meaning.match, displays, fatal);
                // What the platform said last before Qt gave up on it.
                QString why = ownWord(said, attemptStart, i, true);
                if (why.isEmpty() && loaderSays)
                    why = loaderSays(meaning.match.captured(1));
                add(why.isEmpty() ? line : line + QStringLiteral(": ") + why);
            }
            reason = {};
            attemptStart = i + 1;
            break;
        case Role::Noise:
            break;
        }
    }
    if (reason.row)
        add(expanded(reason.row->wording, reason.match, displays, fatal));
    if (!lines.isEmpty())
        return lines.join(QStringLiteral("; "));

    // Nothing known, as where logging rules keep Qt's platform messages in:
    // Qt's fatal message then advises reinstalling, which is wrong, as no
    // platform could open its display.
    if (NoPlatformStarted.match(fatal).hasMatch()) {
        const QStringList available =
            AvailablePlatforms.match(fatal).captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QByteArray &asked : displays.platforms.split(';')) {
            const QString name = QString::fromLocal8Bit(asked.split(':').first()).trimmed();
            if (!name.isEmpty() && !available.isEmpty()
                && !std::any_of(available.cbegin(), available.cend(), [&](const QString &a) { return a.trimmed() == name; }))
                return QStringLiteral("there is no Qt platform \"%1\"").arg(name) + availablePlatforms(fatal);
        }
        return expanded(displays.x.isEmpty() && !displays.wayland.isEmpty() ? CannotOpenWayland : CannotOpenX, {},
                        displays, fatal);
    }
    // Else Qt's own words, so that a message Qt rewords still gives an
    // honest line.
    if (const QString line = firstLine(fatal); !line.isEmpty())
        return line;
    if (const QString line = ownWord(said, 0, said.size(), false); !line.isEmpty())
        return line;
    return QStringLiteral("Qt ended the start without saying why");
}

QString endingLine(const StartupMessage &message, const DisplaysTried &displays)
{
    const Meaning meaning = meaningOf(message);
    if (!meaning.row || meaning.row->role != Role::Ends)
        return QString();
    return expanded(meaning.row->wording, meaning.match, displays, QString());
}

QString noScreenLine(const QString &platform, const QList<StartupMessage> &said)
{
    const QString line = QStringLiteral("the Qt platform \"%1\" has no screen").arg(platform);
    const QString why = ownWord(said, 0, said.size(), false);
    return why.isEmpty() ? line : line + QStringLiteral(": ") + why;
}

QString lostDisplayLine(DisplayKind display, const DisplaysTried &displays)
{
    return expanded(display == DisplayKind::X ? LostX : LostWayland, {}, displays, QString());
}

bool isNoise(const StartupMessage &message)
{
    const Meaning meaning = meaningOf(message);
    return meaning.row && meaning.row->role == Role::Noise;
}

bool givesUpOnAPlatform(const StartupMessage &message)
{
    const Meaning meaning = meaningOf(message);
    return meaning.row && meaning.row->role == Role::PlatformGaveUp;
}

QString signalLine(const DisplaysTried &displays)
{
    // The X display where one is named: the clock has Qt try X first.
    const char *wording = displays.x.isEmpty() && !displays.wayland.isEmpty() ? EndedBySignalOnWayland : EndedBySignal;
    return expanded(wording, {}, displays, QString());
}

QString silentCompositorLine(const DisplaysTried &displays)
{
    return expanded(SilentWayland, {}, displays, QString());
}

QString wordedLine(const char *wording, const DisplaysTried &displays)
{
    return expanded(wording, {}, displays, QString());
}

QByteArray ownLine(const QString &why)
{
    QByteArray line = "tavrel: ";
    for (const char c : why.toLocal8Bit()) {
        char escaped[sizeof "\\x7f"];
        const bool control = (c >= 0 && c < ' ') || c == 0x7f;
        if (control)
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(c));
        line += control ? QByteArray(escaped) : QByteArray(1, c);
    }
    return line + '\n';
}

#include "startupfailure.h"

#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>

#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace {

QtMessageHandler qtHandler = nullptr;

struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage> heldMessages;

// Names the displays that could not be opened: X's, Wayland's or both.
QString displaysNotOpened(bool x, bool wayland, const QByteArray &display, const QByteArray &waylandDisplay)
{
    const auto named = [](const char *what, const char *variable, const QByteArray &name) {
        return name.isEmpty() ? QStringLiteral("%1 (%2 is not set)").arg(QLatin1String(what), QLatin1String(variable))
                              : QStringLiteral("%1 \"%2\"").arg(QLatin1String(what), QString::fromLocal8Bit(name));
    };
    if (x && !wayland && display.isEmpty())
        return QStringLiteral("cannot open a display: DISPLAY is not set");
    if (x && wayland)
        return QStringLiteral("cannot open ") + named("the display", "DISPLAY", display) + QStringLiteral(" nor ")
               + named("the Wayland display", "WAYLAND_DISPLAY", waylandDisplay);
    if (x)
        return QStringLiteral("cannot open ") + named("the display", "DISPLAY", display);
    return QStringLiteral("cannot open ") + named("the Wayland display", "WAYLAND_DISPLAY", waylandDisplay);
}

// "Available platform plugins are: a, b, c." from Qt's fatal message.
QString availablePlatforms(const QString &fatal)
{
    static const QRegularExpression list(QStringLiteral("Available platform plugins are: ([^\\n]*?)\\.?\\s*$"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = list.match(fatal);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

QString firstLine(const QString &text)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    }
    return QStringLiteral("Qt could not start");
}

// Qt says only that a platform plugin "could not be loaded"; the dynamic
// loader says why, such as a library it needs that is missing or broken.
QString whyNotLoaded(const QString &platform)
{
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath)
                           + QStringLiteral("/platforms/libq%1.so").arg(platform);
    if (!QFileInfo::exists(plugin))
        return QString();
    void *handle = dlopen(QFile::encodeName(plugin).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle) {
        dlclose(handle);
        return QString();
    }
    return QString::fromLocal8Bit(dlerror());
}

void startupMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        QList<StartupMessage> said;
        for (const HeldMessage &held : std::as_const(heldMessages))
            said.append({QString::fromLatin1(held.category), held.text});
        const StartupFailure failure = startupFailure(said, message, qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"));
        QString line = failure.line;
        if (!failure.unexplainedPlugin.isEmpty()) {
            const QString why = whyNotLoaded(failure.unexplainedPlugin);
            if (!why.isEmpty())
                line += QStringLiteral(": ") + why;
        }
        std::fprintf(stderr, "tavrel: %s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        _exit(1);
    }
    heldMessages.append({type, context.category ? context.category : "default", message});
}

} // namespace

StartupFailure startupFailure(const QList<StartupMessage> &said, const QString &fatal,
                              const QByteArray &display, const QByteArray &waylandDisplay)
{
    static const QRegularExpression notFound(QStringLiteral("Could not find the Qt platform plugin \"([^\"]*)\""));
    static const QRegularExpression notLoaded(
        QStringLiteral("Could not load the Qt platform plugin \"([^\"]*)\""));
    static const QRegularExpression noX(QStringLiteral("could not connect to display"));
    static const QRegularExpression noWayland(
        QStringLiteral("Failed to create wl_display|Failed to create wayland connection"));

    // A platform asked for that does not exist: name it and what there is.
    for (const StartupMessage &m : said) {
        const QRegularExpressionMatch match = notFound.match(m.text);
        if (match.hasMatch()) {
            const QString available = availablePlatforms(fatal);
            return {QStringLiteral("there is no Qt platform \"%1\"").arg(match.captured(1))
                        + (available.isEmpty() ? QString() : QStringLiteral("; available: ") + available),
                    {}};
        }
    }
    // A display that is missing or does not answer.
    bool xFailed = false, waylandFailed = false;
    for (const StartupMessage &m : said) {
        xFailed = xFailed || noX.match(m.text).hasMatch();
        waylandFailed = waylandFailed || noWayland.match(m.text).hasMatch();
    }
    if (xFailed || waylandFailed)
        return {displaysNotOpened(xFailed, waylandFailed, display, waylandDisplay), {}};
    // A platform plugin that is there but cannot be loaded, as when one of
    // its libraries is missing or broken; with what its loader said, if
    // anything.
    for (qsizetype i = 0; i < said.size(); ++i) {
        const QRegularExpressionMatch match = notLoaded.match(said[i].text);
        if (!match.hasMatch())
            continue;
        const QString plugin = match.captured(1);
        const QString line = QStringLiteral("the Qt platform plugin \"%1\" was found but could not be loaded").arg(plugin);
        if (i > 0 && !said[i - 1].category.startsWith(QLatin1String("qt.qpa.plugin")))
            return {line + QStringLiteral(": ") + firstLine(said[i - 1].text), {}};
        return {line, plugin};
    }
    return {firstLine(fatal), {}};
}

void holdStartupMessages()
{
    qtHandler = qInstallMessageHandler(startupMessageHandler);
}

void passOnStartupMessages()
{
    qInstallMessageHandler(qtHandler);
    for (const HeldMessage &held : std::as_const(heldMessages)) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        qtHandler(held.type, context, held.text);
    }
    heldMessages.clear();
}

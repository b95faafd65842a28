#include "accessibility.h"

#include "platformwindow.h"
#include "tokno.h"
#include "xgeometry.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <QTranslator>

#include <unistd.h>

namespace {

// The time the hands show, in the user's locale's short time format, to
// the minute: the C locale's short format carries seconds, which a value
// told once a minute would only get wrong.
QString timeText(const ClockFace &face)
{
    static const QString format = QLocale().timeFormat(QLocale::ShortFormat)
                                      .remove(QRegularExpression(QStringLiteral("[:.]?s+")));
    const ClockFace::TimeShown shown = face.timeShown();
    return QLocale().toString(QTime(shown.hour, shown.minute), format);
}

// Qt's own word for its standard Close button, in the user's language where
// Qt's translations are installed. Loaded the first time it is asked for,
// so a clock that nobody reads out opens no translation file.
QString closeText()
{
    static const QString text = [] {
        auto *qt = new QTranslator(QCoreApplication::instance());
        if (qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qt);
        return QCoreApplication::translate("QPlatformTheme", "Close");
    }();
    return text;
}

// The window's top-left corner in the screen's own pixels. Qt 6.4's AT-SPI
// bridge passes rectangles on as they are, so an assistive technology gets
// screen pixels: what a magnifier looks at and where a pointer must go.
QPoint screenOrigin(const TOkno *window)
{
    return xWindowOrigin(const_cast<TOkno *>(window))
        .value_or(window->handle() ? platformGeometry(window).topLeft() : window->position());
}

// A box of the face (logical pixels) on the screen.
QRect onScreen(const TOkno *window, const Rect &logical)
{
    const Rect device = window->scale().deviceRect(logical);
    return QRect(screenOrigin(window) + QPoint(device.x, device.y), QSize(device.width, device.height));
}

// A part of the face that has no QObject of its own: its window and its
// place among the window's children.
class FacePart : public QAccessibleInterface
{
public:
    FacePart(TOkno *window, QAccessibleInterface *parent) : m_window(window), m_parent(parent) {}

    bool isValid() const override { return true; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_window; }
    QAccessibleInterface *parent() const override { return m_parent; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::State state() const override { return {}; }

protected:
    TOkno *const m_window;

private:
    QAccessibleInterface *const m_parent;
};

// The dial with its hands: a clock whose name and value are the time shown.
class FaceAccessible : public FacePart
{
public:
    using FacePart::FacePart;

    QAccessible::Role role() const override { return QAccessible::Clock; }
    QRect rect() const override { return onScreen(m_window, m_window->Cyferblat.BoundsRect()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
        case QAccessible::Value:
            m_minuteHeard = m_window->timeShown().minuteOfDay();
            return timeText(*m_window);
        case QAccessible::Description:
            return QStringLiteral("Analog clock");
        default:
            return {};
        }
    }

    // True, once, when the time shown is not the one last heard.
    bool minuteChanged()
    {
        const int minute = m_window->timeShown().minuteOfDay();
        if (minute == m_minuteHeard)
            return false;
        m_minuteHeard = minute;
        return true;
    }

private:
    mutable int m_minuteHeard = m_window->timeShown().minuteOfDay();
};

// The Topaz: the one control, a button that closes the clock.
class TopazAccessible : public FacePart, public QAccessibleActionInterface
{
public:
    using FacePart::FacePart;

    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QRect rect() const override { return onScreen(m_window, m_window->Topaz.BoundsRect()); }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? closeText() : QString(); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        // The handler a click runs, with the Topaz as the object that raised it.
        if (name == pressAction() && m_window->Topaz.OnClick)
            m_window->Topaz.OnClick(&m_window->Topaz);
    }
};

// The clock's window: a frame named by the program, holding the face and
// the Topaz.
class WindowAccessible : public QAccessibleObject
{
public:
    explicit WindowAccessible(TOkno *window)
        : QAccessibleObject(window)
        , m_window(window)
        , m_face(new FaceAccessible(window, this))
        , m_topaz(new TopazAccessible(window, this))
    {
        // Qt's cache owns every interface it has handed out.
        QAccessible::registerAccessibleInterface(m_face);
        QAccessible::registerAccessibleInterface(m_topaz);
    }
    ~WindowAccessible() override
    {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(m_face));
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(m_topaz));
    }

    FaceAccessible *face() const { return m_face; }

    QWindow *window() const override { return m_window; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_window->title() : QString(); }
    QRect rect() const override { return onScreen(m_window, m_window->Cyferblat.BoundsRect()); }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.active = m_window->isActive();
        s.invisible = !m_window->isVisible();
        return s;
    }

    int childCount() const override { return 2; }
    QAccessibleInterface *child(int index) const override
    {
        switch (index) {
        case 0: return m_face;
        case 1: return m_topaz;
        default: return nullptr;
        }
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child == m_face ? 0 : child == m_topaz ? 1 : -1;
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    // The Topaz where a click would reach it, the face elsewhere.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint at = QPoint(x, y) - screenOrigin(m_window);
        if (m_window->controlAt(at.x(), at.y()) == &m_window->Topaz)
            return m_topaz;
        return rect().contains(x, y) ? m_face : nullptr;
    }

private:
    TOkno *const m_window;
    FaceAccessible *const m_face;
    TopazAccessible *const m_topaz;
};

QAccessibleInterface *clockAccessible(const QString &, QObject *object)
{
    if (auto *window = qobject_cast<TOkno *>(object))
        return new WindowAccessible(window);
    return nullptr;
}

} // namespace

void installClockAccessibility()
{
    // Outside a desktop session there is no session bus, and libdbus would
    // launch one for the X display (dbus-launch) that stays behind the
    // clock. No assistive technology can listen then; so the bridge looks
    // only where the user's own bus would be, as libdbus first does.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS")) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime.isEmpty() ? "/run/user/" + QByteArray::number(getuid()) : runtime) + "/bus");
    }
    QAccessible::installFactory(clockAccessible);
}

void announceTimeShown(TOkno *window)
{
    if (!QAccessible::isActive())
        return;
    auto *tree = dynamic_cast<WindowAccessible *>(QAccessible::queryAccessibleInterface(window));
    if (!tree || !tree->face()->minuteChanged())
        return;
    QAccessibleEvent changed(tree->face(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

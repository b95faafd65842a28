#include "accessibility.h"

#include "clockface.h"
#include "platformwindow.h"
#include "xgeometry.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <QTranslator>
#include <QWindow>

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
QPoint screenOrigin(QWindow *window)
{
    return xWindowOrigin(window).value_or(window->handle() ? platformGeometry(window).topLeft() : window->position());
}

// The clock's window, which shows a face: what every accessible part of it
// reads from.
struct ClockWindow
{
    QWindow *window;
    ClockFace *face;

    // A box of the face (logical pixels) on the screen.
    QRect onScreen(const Rect &logical) const
    {
        const Rect device = face->scale().deviceRect(logical);
        const QPoint origin = screenOrigin(window) + window->property(FaceOrigin).toPoint();
        return QRect(origin + QPoint(device.x, device.y), QSize(device.width, device.height));
    }
};

// A part of the face that has no QObject of its own: its window and its
// place among the window's children. While an assistive technology is on,
// each part takes the keyboard focus in turn (the window's focusChild()).
class FacePart : public QAccessibleInterface
{
public:
    FacePart(ClockWindow clock, QAccessibleInterface *parent) : m_clock(clock), m_parent(parent) {}

    bool isValid() const override { return true; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_clock.window; }
    QAccessibleInterface *parent() const override { return m_parent; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = QAccessible::isActive();
        s.focused = s.focusable && m_clock.window->isActive() && m_parent->focusChild() == this;
        return s;
    }

protected:
    const ClockWindow m_clock;

private:
    QAccessibleInterface *const m_parent;
};

// The dial with its hands, a picture whose name is the time it shows.
// Orca 43 says "10:10 image." and then "Analog clock.": Qt 6.4 has no
// AT-SPI role for a clock (Orca would say no role at all) and passes a
// value on only as a number, which Orca reads out as one ("610, 42
// percent"), so the face has no value here.
class FaceAccessible : public FacePart
{
public:
    using FacePart::FacePart;

    QAccessible::Role role() const override { return QAccessible::Graphic; }
    QRect rect() const override { return m_clock.onScreen(m_clock.face->Cyferblat.BoundsRect()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
        case QAccessible::Value:
            m_minuteHeard = m_clock.face->timeShown().minuteOfDay();
            return timeText(*m_clock.face);
        case QAccessible::Description:
            return QStringLiteral("Analog clock");
        default:
            return {};
        }
    }

    // True, once, when the time shown is not the one last heard.
    bool minuteChanged()
    {
        const int minute = m_clock.face->timeShown().minuteOfDay();
        if (minute == m_minuteHeard)
            return false;
        m_minuteHeard = minute;
        return true;
    }

private:
    mutable int m_minuteHeard = m_clock.face->timeShown().minuteOfDay();
};

// The Topaz: the one control, a button that closes the clock.
class TopazAccessible : public FacePart, public QAccessibleActionInterface
{
public:
    using FacePart::FacePart;

    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QRect rect() const override { return m_clock.onScreen(m_clock.face->Topaz.BoundsRect()); }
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
        TImage &topaz = m_clock.face->Topaz;
        if (name == pressAction() && topaz.OnClick)
            topaz.OnClick(&topaz);
    }
};

// The clock's window: a frame named by the program, holding the face and
// the Topaz, one of which has the focus, the face first.
class WindowAccessible : public QAccessibleObject
{
public:
    explicit WindowAccessible(ClockWindow clock)
        : QAccessibleObject(clock.window)
        , m_clock(clock)
        , m_face(new FaceAccessible(clock, this))
        , m_topaz(new TopazAccessible(clock, this))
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
    TopazAccessible *topaz() const { return m_topaz; }

    QWindow *window() const override { return m_clock.window; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_clock.window->title() : QString(); }
    QRect rect() const override { return m_clock.onScreen(m_clock.face->Cyferblat.BoundsRect()); }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.active = m_clock.window->isActive();
        s.invisible = !m_clock.window->isVisible();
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
    QAccessibleInterface *focusChild() const override { return QAccessible::isActive() ? child(m_focused) : nullptr; }
    // The Topaz where a click would reach it, the face elsewhere.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint at = QPoint(x, y) - screenOrigin(m_clock.window) - m_clock.window->property(FaceOrigin).toPoint();
        if (m_clock.face->controlAt(at.x(), at.y()) == &m_clock.face->Topaz)
            return m_topaz;
        return rect().contains(x, y) ? m_face : nullptr;
    }

    // Tells the assistive technology which part has the focus.
    void tellFocus()
    {
        QAccessibleEvent focused(child(m_focused), QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
    void moveFocus(int step)
    {
        m_focused = (m_focused + step + childCount()) % childCount();
        tellFocus();
    }

private:
    const ClockWindow m_clock;
    FaceAccessible *const m_face;
    TopazAccessible *const m_topaz;
    int m_focused = 0;
};

QAccessibleInterface *clockAccessible(const QString &, QObject *object)
{
    auto *window = qobject_cast<QWindow *>(object);
    if (auto *face = dynamic_cast<ClockFace *>(window))
        return new WindowAccessible({window, face});
    return nullptr;
}

// The clock window's tree, while an assistive technology is on.
WindowAccessible *treeOf(QWindow *window)
{
    if (!QAccessible::isActive())
        return nullptr;
    return dynamic_cast<WindowAccessible *>(QAccessible::queryAccessibleInterface(window));
}

// Qt's bridge joins the accessibility bus a while after the start, and
// the window may have been activated before it did, when nothing was told.
// Then the screen reader hears the activation and the focus once the
// bridge is on: it tells Qt it is on before it can pass anything, so only
// after that, from the event loop.
class LateActivation : public QAccessible::ActivationObserver
{
public:
    void accessibilityActiveChanged(bool active) override
    {
        if (active)
            QMetaObject::invokeMethod(qApp, tellActiveWindow, Qt::QueuedConnection);
    }

private:
    static void tellActiveWindow()
    {
        QWindow *window = QGuiApplication::focusWindow();
        WindowAccessible *tree = window ? treeOf(window) : nullptr;
        if (!tree)
            return;
        QAccessible::State activated;
        activated.active = true;
        QAccessibleStateChangeEvent changed(window, activated);
        QAccessible::updateAccessibility(&changed);
        tree->tellFocus();
    }
};

} // namespace

void installClockAccessibility()
{
    QAccessible::installFactory(clockAccessible);
    static LateActivation lateActivation;
    QAccessible::installActivationObserver(&lateActivation);
}

void announceTimeShown(QWindow *window)
{
    WindowAccessible *tree = treeOf(window);
    if (!tree || !tree->face()->minuteChanged())
        return;
    QAccessibleEvent changed(tree->face(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void tellReaderFocus(QWindow *window)
{
    if (WindowAccessible *tree = treeOf(window))
        tree->tellFocus();
}

bool moveReaderFocus(QWindow *window, int step)
{
    WindowAccessible *tree = treeOf(window);
    if (tree)
        tree->moveFocus(step);
    return tree;
}

bool readerFocusIsOnClose(QWindow *window)
{
    WindowAccessible *tree = treeOf(window);
    return tree && tree->focusChild() == tree->topaz();
}

#pragma once

#include "clockface.h"
#include "datetime.h"
#include "handplacement.h"
#include "windowplacement.h"

#include <QImage>
#include <QList>
#include <QWindow>

#include <functional>
#include <memory>

class ExactSizeHints;
class XEventWatch;
class Surface;
class TTimer;
class WaylandPreferredScale;

// The clock's window on Qt: one borderless top-level QWindow that paints
// itself, with no widgets. The face (layers, compositing, hit-testing,
// clicks) is ClockFace, shared with the other platforms. The window keeps
// one frame, the whole face in screen pixels: a tick composites the moved
// boxes into it, a scale change makes it anew, and the screen only ever
// gets copies of its rectangles (Surface).
class TOkno : public QWindow, public ClockFace
{
    Q_OBJECT

public:
    // `now` reads the local time and `state` keeps the tick's state; tests
    // pass their own, the program the real clock and the program-wide state.
    explicit TOkno(std::function<TDateTime()> now = Now, TickState *state = &tickState);
    ~TOkno() override;

    // The handlers: one tick of the hands, and the close on a Topaz click.
    // Both ignore the object that raised the event.
    void TimerTimer(TObject *Sender);
    void TopazClick(TObject *Sender);

    // Centres the window on the whole screen in the screen's own pixels,
    // before it is shown, so it is never seen anywhere else.
    void placeCentredOn(QScreen *screen);
    // Why the face cannot be shown (a display without a visual Qt can
    // paint, a screen at a scale factor the face cannot be drawn at), or
    // empty when it can.
    QString whyFaceCannotBeShown() const;

    TTimer *Timer = nullptr;

    // What an assistive technology reads of the window (accessibility.h).
    QAccessibleInterface *accessibleRoot() const override;

signals:
    // The clock cannot go on: its window was destroyed by another program,
    // or it landed on a screen whose scale factor the face cannot be drawn
    // at. The program ends with this one line.
    void cannotGoOn(const QString &why);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void exposeEvent(QExposeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class TOknoProbe;  // the tests' view of the frame and the surface

    static QString whyScaleCannotBeShown(double factor, const QScreen *screen);
    void chooseVisual();
    PlacementEvent placementEvent(PlacementCause cause) const;
    void place(PlacementCause cause);
    void keepQtSizeHintsAt(int side);
    double exactWaylandFactor() const;
    QPointF facePosition(QPointF position) const;
    ScreenScale platformScale() const;
    void putOnScreen(const Region &device);
    QPoint facePixelUnder(QPointF position) const;
    void surfaceCreated();
    void surfaceAboutToBeDestroyed();
    bool screenReaderKey(const QKeyEvent *event);

    QImage m_frame;  // the whole face in screen pixels, always current
    std::unique_ptr<Surface> m_surface;
    std::unique_ptr<XEventWatch> m_destroyWatch;  // on X
    std::unique_ptr<ExactSizeHints> m_sizeHints;  // on X
    WindowPlacement m_placement;  // where the window goes and at which scale
    int m_windowWidth = 0, m_windowHeight = 0;  // device pixels, as another program may hold it; 0 before
    QPoint m_faceOrigin;  // where the face's (0, 0) lies in the window, in device pixels
    std::unique_ptr<WaylandPreferredScale> m_preferredScale;  // natively on Wayland
};

// The one clock window of the program, from its creation to the end.
extern TOkno *Okno;

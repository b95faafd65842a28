#pragma once

#include "clockface.h"
#include "datetime.h"
#include "handplacement.h"

#include <QImage>
#include <QRegion>
#include <QWindow>

#include <functional>
#include <memory>

class QAbstractNativeEventFilter;
class QBackingStore;
class TTimer;
class XcbSurface;

// The clock's window on Qt: one borderless top-level QWindow that paints
// itself, with no widgets. The face (layers, compositing, hit-testing,
// clicks) is ClockFace, shared with the other platforms; this class only
// connects it to Qt's events, timer and screen. On X the window keeps its
// own pixels and puts the repainted rectangles straight into the window
// (XcbSurface); elsewhere (Wayland, offscreen) it paints through a
// QBackingStore.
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

    // Where a window of `side` pixels goes on a screen of the given
    // geometry, both in the same pixels: centred, odd differences truncated.
    static QPoint centredOn(const QRect &screenGeometry, int side = Side);
    // Centres the window on the screen in the screen's own pixels, before
    // it is shown.
    void placeCentredOn(QScreen *screen);
    // Why the created window cannot show the face (a display without a
    // visual Qt can paint, such as 8-bit colour maps), or empty when it can.
    QString whyFaceCannotBeShown() const;

    TTimer *Timer = nullptr;

    // What the window's pixels hold, in screen pixels, and what the last
    // tick repainted (for tests and the benchmark).
    QImage grabFace();
    const Region &lastRepaint() const { return m_lastRepaint; }
    // The backing store, where the window paints through one (null on X).
    QBackingStore *backingStore() { return m_store.get(); }
    // Screen pixels put into the X window since its surface was made.
    long long pixelsPutOnX() const;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void exposeEvent(QExposeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void chooseVisual();
    void followScale();
    void followScreen();
    int nativeSide(qreal platformRatio) const;
    void surfaceCreated();
    void surfaceAboutToBeDestroyed();
    void prepareSurface();
    void repaint(const Region &device);
    void put(const Region &device);
    QRegion logicalCover(const Region &device) const;

    std::unique_ptr<XcbSurface> m_xcb;
    std::unique_ptr<QBackingStore> m_store;
    QImage m_frame;  // the face, where the backing store holds other pixels
    std::unique_ptr<QAbstractNativeEventFilter> m_destroyWatch;
    Region m_lastRepaint;
    bool m_shownOnce = false;
    bool m_activatedOnce = false;
    bool m_needsFullPaint = true;
    int m_surfaceSide = 0;  // the side, in screen pixels, the surface was sized for
};

// The one clock window of the program, from its creation to the end.
extern TOkno *Okno;

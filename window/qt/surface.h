#pragma once

#include "clockface.h"
#include "pixels.h"

#include <QImage>

#include <memory>

class QWindow;

// Where the window's finished frame goes on the screen. A surface only
// copies rectangles of the frame (device pixels, the frame's (0, 0) at the
// window's top-left corner); it never paints. Made for one frame size: the
// window makes another when the scale changes or its platform window is
// made anew, and the first copy into a new surface is the whole frame, as
// the window's pixels hold nothing of it yet.
class Surface
{
public:
    // Straight into the X window where its visual takes the frame's words
    // (XcbSurface), into buffers of the clock's own natively on Wayland
    // (WaylandSurface); through Qt's backing store anywhere else.
    static std::unique_ptr<Surface> create(QWindow *window, const ScreenScale &scale);
    virtual ~Surface() = default;

    void copy(const QImage &frame, const Region &device);

    // The window's size in device pixels, which another program (a tiling
    // window manager) may hold at another than the frame's. Where the
    // surface can (on X), the frame then lies centred in the window, on the
    // dial's ground, and the next copy is the whole frame and the ground;
    // elsewhere the frame stays at the top-left corner.
    void setWindowSize(int width, int height);
    // Where the frame's (0, 0) lies in the window, in device pixels, and
    // whether the ground shows around it.
    int originX() const { return m_originX; }
    int originY() const { return m_originY; }
    bool showsGround() const { return m_showsGround; }

    // What the last copy sent, and every pixel sent so far.
    const Region &lastCopied() const { return m_lastCopied; }
    long long pixelsCopied() const { return m_pixelsCopied; }

protected:
    Surface() = default;
    // Copies the frame's rectangles to the window, at the origin.
    virtual void put(const QImage &frame, const Region &device) = 0;
    // Fills window rectangles with DialGround, where the surface can
    // centre the frame.
    virtual bool centresFrame() const { return false; }
    virtual void fillGround(const Region &) {}

private:
    bool m_holdsFrame = false;
    int m_windowWidth = 0, m_windowHeight = 0;  // 0: the frame's
    int m_originX = 0, m_originY = 0;
    bool m_showsGround = false;
    Region m_lastCopied;
    long long m_pixelsCopied = 0;
};

// Qt's backing store, for Wayland, offscreen and X visuals other than the
// frame's own words (16- and 30-bit colour, other byte orders). It takes
// logical regions, which the scale covers.
class BackingStoreSurface : public Surface
{
public:
    BackingStoreSurface(QWindow *window, const ScreenScale &scale);
    ~BackingStoreSurface() override;

private:
    friend class TOknoProbe;  // the tests' view of the store
    void put(const QImage &frame, const Region &device) override;

    std::unique_ptr<class QBackingStore> m_store;
    ScreenScale m_scale;
};

#pragma once

#include "pixels.h"
#include "surface.h"

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWindow;

// How an X visual's pixels look, as the server describes them.
struct XVisualFormat
{
    enum Class : std::uint8_t { StaticGray, GrayScale, StaticColor, PseudoColor, TrueColor, DirectColor };
    std::uint32_t id = 0;
    Class visualClass = TrueColor;
    std::uint8_t depth = 24;
    std::uint32_t redMask = 0xff0000, greenMask = 0xff00, blueMask = 0xff;
    std::uint8_t bitsPerPixel = 32;  // of the Z-pixmap format of its depth
    std::uint8_t scanlinePad = 32;
    bool lsbFirst = true;            // the server's image byte order
};

// What the clock can paint into a window of a visual.
enum class XVisualUse {
    OwnPixels,     // 0xXXRRGGBB words put as they are: XcbSurface
    BackingStore,  // a colour layout Qt's backing store converts to
    Unusable,      // colour maps or depths Qt cannot paint: the face cannot be shown
};
XVisualUse useOf(const XVisualFormat &visual);

// The X visuals of the window's screen, the screen's default first.
std::vector<XVisualFormat> screenVisuals(QWindow *window);
// The visual of the window as created, if it is on X.
std::optional<XVisualFormat> windowVisual(QWindow *window);

// Resizes the window on its X server to `side` screen pixels, leaving
// where it stands to the server and the window manager; false when the
// window is not on X.
bool resizeXWindow(QWindow *window, int side);

// Hands each X event of one type to `seen` while it lives, as Qt reads
// them from the server; `seen` takes the xcb event and tells whether it was
// the clock's alone, which Qt then does not see.
class XEventWatch : public QAbstractNativeEventFilter
{
public:
    XEventWatch(std::uint8_t eventType, std::function<bool(const void *event)> seen);
    ~XEventWatch() override;
    XEventWatch(const XEventWatch &) = delete;
    XEventWatch &operator=(const XEventWatch &) = delete;

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override;

private:
    const std::uint8_t m_eventType;
    const std::function<bool(const void *)> m_seen;
};

// The window's WM_NORMAL_HINTS stating its size exactly: `side` screen
// pixels, least and largest, with no resize increment and no base size.
// Qt states the hints from the window's logical size, and at a scale s it
// adds a resize increment of round(s) from a base size that it scales too
// (-2 at 1.5, for none): then only even sizes fit, and a window manager
// that honours increments makes a 375-pixel face 374 or 376. Qt writes
// its hints at the creation, at each resize and at each show; these are
// written after it, and again whenever the hints change to anything else.
// Null when the window is not on X.
class ExactSizeHints
{
public:
    static std::unique_ptr<ExactSizeHints> create(QWindow *window);
    ~ExactSizeHints();
    ExactSizeHints(const ExactSizeHints &) = delete;
    ExactSizeHints &operator=(const ExactSizeHints &) = delete;

    // States `side` now and from now on, the window at `position`.
    void state(int side, QPoint position);

private:
    ExactSizeHints() = default;
    void restateIfChanged();

    std::unique_ptr<XEventWatch> m_watch;
    QWindow *m_window = nullptr;
    std::uint32_t m_id = 0;
    int m_side = 0;
    QPoint m_position;
};

// The window's geometry on the X screen, asked of the server: Qt's may be
// some events behind. Nothing when the window is not on X.
std::optional<QRect> xWindowGeometry(QWindow *window);

// Where the window's top-left corner is on the X screen, asked of the
// server (under a window manager's frame Qt may know only the frame's
// offset); nothing when the window is not on X.
std::optional<QPoint> xWindowOrigin(QWindow *window);

// The frame put straight into the X window: one PutImage request per
// rectangle and nothing else. Qt's backing store would first upload into a
// pixmap on the server and then copy it, under clip changes: five or more
// requests a tick, and a pixmap the size of the window held on the server.
class XcbSurface : public Surface
{
public:
    // Null when the window is not on X, or when its visual does not take
    // the frame's words as they are (useOf).
    static std::unique_ptr<XcbSurface> create(QWindow *window);
    ~XcbSurface() override;
    XcbSurface(const XcbSurface &) = delete;
    XcbSurface &operator=(const XcbSurface &) = delete;

private:
    XcbSurface() = default;
    void put(const QImage &frame, const Region &device) override;

    void *m_connection = nullptr;  // xcb_connection_t, owned by Qt
    std::uint32_t m_window = 0;
    std::uint32_t m_gc = 0;
    std::uint8_t m_depth = 24;
    std::size_t m_maxRequestBytes = 0;
    std::vector<std::uint32_t> m_rows;  // a rectangle's rows, packed for sending
};

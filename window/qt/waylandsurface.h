#pragma once

#include "surface.h"

#include <functional>
#include <cstdint>
#include <memory>

class QScreen;
class QWindow;
struct wl_buffer;
struct wl_display;
struct wl_surface;
struct wp_fractional_scale_v1;
struct wp_viewport;

// Natively on Wayland, where the compositor shows a buffer at any size
// (wp_viewporter), the clock draws its face at the output's exact scale
// into buffers of its own and shows them at the face's logical size, as Qt
// would draw at the next whole scale and leave the compositor to shrink
// it. Then the window's logical pixels are the compositor's, and the
// face's scale is the output's, not Qt's.
bool drawsOwnWaylandBuffers();

// The scale of the output a screen stands for, from its current mode in
// pixels against its logical size (xdg_output), to the compositor's own
// 1/120 steps; 0 where the compositor does not say.
double waylandOutputScale(const QScreen *screen);

// The scale the compositor would have the window's surface drawn at
// (wp_fractional_scale_v1), told again whenever it changes.
class WaylandPreferredScale
{
public:
    // Null where the compositor does not offer it.
    static std::unique_ptr<WaylandPreferredScale> create(QWindow *window, std::function<void()> changed);
    ~WaylandPreferredScale();

    double factor() const { return m_factor; }  // 0 until told

private:
    WaylandPreferredScale() = default;
    static void preferred(void *data, wp_fractional_scale_v1 *, uint32_t scale);

    wp_fractional_scale_v1 *m_object = nullptr;
    std::function<void()> m_changed;
    double m_factor = 0;
};

// The frame in one wl_shm buffer attached to Qt's own wl_surface, at
// buffer scale 1, shown through a viewport at the face's logical size.
// Each copy is drawn into that buffer in place, only the copied boxes
// damaged, and committed at once.
//
// One buffer, attached again at each tick, stays the surface's: the
// compositor never releases it, so at idle nothing comes back over the
// connection and Qt's Wayland threads sleep, where a second buffer would
// be released at every tick and wake three threads. The compositor reads
// the buffer after a commit, and a tick writes into it a second later, for
// some microseconds; at worst a repaint of the compositor's in those
// microseconds shows a box half drawn, for one frame, until the commit
// that follows.
class WaylandSurface : public Surface
{
public:
    // Null unless drawsOwnWaylandBuffers(), or where the buffer cannot be
    // made.
    static std::unique_ptr<Surface> create(QWindow *window, const ScreenScale &scale);
    ~WaylandSurface() override;

private:
    WaylandSurface(wl_display *display, wl_surface *surface, const ScreenScale &scale);
    bool makeBuffer();
    void put(const QImage &frame, const Region &device) override;

    wl_display *m_display;
    wl_surface *m_surface;
    wp_viewport *m_viewport = nullptr;
    ScreenScale m_scale;
    int m_side;
    wl_buffer *m_buffer = nullptr;
    std::uint32_t *m_pixels = nullptr;
};

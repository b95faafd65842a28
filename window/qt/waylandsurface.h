#pragma once

#include "surface.h"

#include <functional>
#include <memory>
#include <vector>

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

// The frame in wl_shm buffers attached to Qt's own wl_surface, at buffer
// scale 1, shown through a viewport at the face's logical size. Only the
// copied boxes are damaged, and each copy is committed at once.
class WaylandSurface : public Surface
{
public:
    // Null unless drawsOwnWaylandBuffers().
    static std::unique_ptr<Surface> create(QWindow *window, const ScreenScale &scale);
    ~WaylandSurface() override;

private:
    struct Buffer
    {
        wl_buffer *buffer = nullptr;
        std::uint32_t *pixels = nullptr;
        bool busy = false;  // the compositor's until it releases it
        Region stale;       // copied to the screen since this buffer was last written
    };

    WaylandSurface(wl_display *display, wl_surface *surface, const ScreenScale &scale);
    void put(const QImage &frame, const Region &device) override;
    Buffer &freeBuffer();
    static void released(void *data, wl_buffer *buffer);

    wl_display *m_display;
    wl_surface *m_surface;
    wp_viewport *m_viewport = nullptr;
    ScreenScale m_scale;
    int m_side;
    std::vector<std::unique_ptr<Buffer>> m_buffers;
};

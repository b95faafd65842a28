/*
 * Shows the clock's face on native Wayland from a shared-memory buffer of its own and finds the
 * exact scale to draw it at. The first query binds the compositor's globals on Qt's connection,
 * reads the outputs' sizes and caches the result for the rest of the run. A window's scale then
 * comes from the compositor's preferred-scale events or, failing those, from the ratio of an
 * output's pixels to its logical size. WaylandSurface maps a buffer at that scale, copies changed
 * rectangles of the frame into it and lets a viewport fit it to the face's logical size. Off
 * Wayland the globals stay null, and the functions here answer false, 0 or null.
 */
#include "waylandsurface.h"

#include "platformwindow.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The fractional-scale protocol's unit, to which output scales are rounded.
constexpr double ScaleSteps = 120;

// Filled by the listeners below, which get its address as their data; the numbers outlive the
// proxies, which bindGlobals destroys.
struct Output
{
    wl_output *output = nullptr;
    uint32_t version = 2;
    zxdg_output_v1 *xdg = nullptr;
    int modeWidth = 0, modeHeight = 0;  // the current mode, in pixels
    int transform = WL_OUTPUT_TRANSFORM_NORMAL;
    int x = 0, y = 0, logicalWidth = 0, logicalHeight = 0;

    // Screen pixels per logical unit across the output, or 0 when the mode or the logical size was
    // not received. Odd transform values are the quarter turns, flipped or not; the logical size
    // is already turned, the mode is not. Rounding undoes the whole-number logical width: 2560
    // pixels over 1707 units is 1.4997, or 179.96 steps, which becomes 180 steps, exactly 1.5.
    double scale() const
    {
        // A quarter turn lies the mode across the logical box.
        const int across = (transform & 1) ? modeHeight : modeWidth;
        if (across <= 0 || logicalWidth <= 0)
            return 0;
        return std::round(double(across) / logicalWidth * ScaleSteps) / ScaleSteps;
    }
};

// What the clock needs of the compositor, bound once on Qt's connection.
// The outputs are read once, as the clock starts.
struct Globals
{
    wl_display *display = nullptr;
    wl_shm *shm = nullptr;
    wp_viewporter *viewporter = nullptr;
    wp_fractional_scale_manager_v1 *fractionalScale = nullptr;
    zxdg_output_manager_v1 *xdgOutputs = nullptr;
    std::vector<Output> outputs;
};

void outputGeometry(void *data, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *,
                    const char *, int32_t transform)
{
    static_cast<Output *>(data)->transform = transform;
}
void outputMode(void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    // An output may list modes it is not using; their sizes would spoil the scale.
    if (!(flags & WL_OUTPUT_MODE_CURRENT))
        return;
    auto *output = static_cast<Output *>(data);
    output->modeWidth = width;
    output->modeHeight = height;
}
// Events of no interest still need a function, as libwayland calls through the listener's entry
// for each event that arrives.
void outputDone(void *, wl_output *) {}
void outputScale(void *, wl_output *, int32_t) {}
// Bound at version 3 at most: the later events never come.
const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone, outputScale, nullptr, nullptr};

void logicalPosition(void *data, zxdg_output_v1 *, int32_t x, int32_t y)
{
    auto *output = static_cast<Output *>(data);
    output->x = x;
    output->y = y;
}
void logicalSize(void *data, zxdg_output_v1 *, int32_t width, int32_t height)
{
    auto *output = static_cast<Output *>(data);
    output->logicalWidth = width;
    output->logicalHeight = height;
}
void xdgDone(void *, zxdg_output_v1 *) {}
void xdgName(void *, zxdg_output_v1 *, const char *) {}
void xdgDescription(void *, zxdg_output_v1 *, const char *) {}
const zxdg_output_v1_listener xdgOutputListener = {logicalPosition, logicalSize, xdgDone, xdgName, xdgDescription};

// Runs for each global the compositor announces. Version checks come before binding because asking
// for a higher version than the one announced is a protocol error.
void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *g = static_cast<Globals *>(data);
    const auto bind = [&](const wl_interface *wanted, uint32_t at) {
        // The new proxy inherits the registry's queue, so its first events arrive on the private
        // queue too.
        return wl_registry_bind(registry, name, wanted, at);
    };
    if (std::strcmp(interface, wl_shm_interface.name) == 0)
        g->shm = static_cast<wl_shm *>(bind(&wl_shm_interface, 1));
    else if (std::strcmp(interface, wp_viewporter_interface.name) == 0)
        g->viewporter = static_cast<wp_viewporter *>(bind(&wp_viewporter_interface, 1));
    else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0)
        g->fractionalScale = static_cast<wp_fractional_scale_manager_v1 *>(
            bind(&wp_fractional_scale_manager_v1_interface, 1));
    else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && version >= 2)
        g->xdgOutputs = static_cast<zxdg_output_manager_v1 *>(bind(&zxdg_output_manager_v1_interface, 2));
    else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
        // From version 3 released: the compositor then forgets it too, and
        // names only Qt's own when the window enters the output.
        Output output;
        output.version = std::min(version, 3u);
        output.output = static_cast<wl_output *>(bind(&wl_output_interface, output.version));
        g->outputs.push_back(output);
    }
}
void globalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

// Needs two round trips: the first brings the announcements that global() binds, the second the
// events of the outputs bound by then.
Globals bindGlobals()
{
    Globals g;
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return g;
    g.display = static_cast<wl_display *>(platformResource("display"));
    if (!g.display)
        return g;
    // Read on a queue of the clock's own, so that Qt's events wait on Qt's
    // queue; what is kept then moves to Qt's, which Qt dispatches.
    wl_event_queue *queue = wl_display_create_queue(g.display);
    wl_registry *registry = wl_display_get_registry(g.display);
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(registry), queue);
    wl_registry_add_listener(registry, &registryListener, &g);
    wl_display_roundtrip_queue(g.display, queue);
    for (Output &output : g.outputs) {
        // Listeners are added here and not in global(), because they keep the element's address
        // and a growing vector would move its elements.
        wl_output_add_listener(output.output, &outputListener, &output);
        if (g.xdgOutputs) {
            output.xdg = zxdg_output_manager_v1_get_xdg_output(g.xdgOutputs, output.output);
            zxdg_output_v1_add_listener(output.xdg, &xdgOutputListener, &output);
        }
    }
    wl_display_roundtrip_queue(g.display, queue);
    // The outputs are not followed: their events would only pile up.
    for (Output &output : g.outputs) {
        if (output.xdg)
            zxdg_output_v1_destroy(output.xdg);
        if (output.version >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(output.output);
        else
            wl_output_destroy(output.output);
        output.xdg = nullptr;
        output.output = nullptr;
    }
    if (g.xdgOutputs)
        zxdg_output_manager_v1_destroy(g.xdgOutputs);
    g.xdgOutputs = nullptr;
    // These outlive the private queue, so they move to the default one before it is destroyed.
    // Objects made from them later inherit that queue, which is how preferred-scale events come to
    // be dispatched by Qt.
    for (void *proxy : {static_cast<void *>(g.shm), static_cast<void *>(g.viewporter),
                        static_cast<void *>(g.fractionalScale)})
        if (proxy)
            wl_proxy_set_queue(static_cast<wl_proxy *>(proxy), nullptr);
    wl_registry_destroy(registry);
    wl_event_queue_destroy(queue);
    return g;
}

// Bound at the first call, whatever the outcome: a result without globals is kept as well, so the
// first call must come after Qt has its platform connection.
const Globals &globals()
{
    static const Globals g = bindGlobals();
    return g;
}

wl_surface *surfaceOf(QWindow *window)
{
    return static_cast<wl_surface *>(platformWindowResource("surface", window));
}

} // namespace

// Both are needed: shm for the buffer and the viewporter to show it at a fractional scale. The
// preferred-scale manager is optional. The answer stays the same for the whole run.
bool drawsOwnWaylandBuffers()
{
    const Globals &g = globals();
    return g.shm && g.viewporter;
}

double waylandOutputScale(const QScreen *screen)
{
    // With a single output there is nothing to tell apart, so its position is not compared.
    const std::vector<Output> &outputs = globals().outputs;
    if (outputs.size() == 1)
        return outputs.front().scale();
    const QPoint at = screen ? screen->geometry().topLeft() : QPoint();
    for (const Output &output : outputs) {
        if (output.x == at.x() && output.y == at.y())
            return output.scale();
    }
    // No output matched; TOkno::exactWaylandFactor then falls back to Qt's own ratio.
    return 0;
}

// Null without the manager or a surface. The protocol allows one such object per surface, so an
// earlier one must be destroyed before another is made for the same window.
std::unique_ptr<WaylandPreferredScale> WaylandPreferredScale::create(QWindow *window, std::function<void()> changed)
{
    wl_surface *surface = globals().fractionalScale ? surfaceOf(window) : nullptr;
    if (!surface)
        return nullptr;
    std::unique_ptr<WaylandPreferredScale> scale(new WaylandPreferredScale);
    scale->m_changed = std::move(changed);
    scale->m_object = wp_fractional_scale_manager_v1_get_fractional_scale(globals().fractionalScale, surface);
    static const wp_fractional_scale_v1_listener listener = {preferred};
    // The listener keeps the raw address, so the object must stay where it is until its destructor
    // ends the events.
    wp_fractional_scale_v1_add_listener(scale->m_object, &listener, scale.get());
    return scale;
}

WaylandPreferredScale::~WaylandPreferredScale()
{
    wp_fractional_scale_v1_destroy(m_object);
}

void WaylandPreferredScale::preferred(void *data, wp_fractional_scale_v1 *, uint32_t scale)
{
    auto *self = static_cast<WaylandPreferredScale *>(data);
    // The event counts in 120ths: 180 means 1.5.
    const double factor = scale / ScaleSteps;
    if (factor == self->m_factor)
        return;
    // Stored before the callback, which places the window anew and asks for this factor.
    self->m_factor = factor;
    self->m_changed();
}

std::unique_ptr<Surface> WaylandSurface::create(QWindow *window, const ScreenScale &scale)
{
    if (!drawsOwnWaylandBuffers())
        return nullptr;
    wl_surface *surface = surfaceOf(window);
    if (!surface)
        return nullptr;
    // If makeBuffer fails, the destructor frees whatever part was made.
    std::unique_ptr<WaylandSurface> own(new WaylandSurface(globals().display, surface, scale));
    if (!own->makeBuffer())
        return nullptr;
    return own;
}

// The side is fixed for the object's life; a new scale takes a new object, which TOkno::place
// brings about by dropping the old one.
WaylandSurface::WaylandSurface(wl_display *display, wl_surface *surface, const ScreenScale &scale)
    : m_display(display)
    , m_surface(surface)
    , m_scale(scale)
    , m_side(scale.side())
{
}

WaylandSurface::~WaylandSurface()
{
    // The viewport goes with the next commit; the compositor keeps what
    // it shows until then.
    if (m_viewport)
        wp_viewport_destroy(m_viewport);
    if (m_buffer)
        wl_buffer_destroy(m_buffer);
    // Must be the same byte count as makeBuffer mapped.
    if (m_pixels)
        munmap(m_pixels, std::size_t(m_side) * m_side * 4);
}

// Four bytes a pixel with no padding between rows: a side of 150 gives a stride of 600 and 90000
// bytes.
bool WaylandSurface::makeBuffer()
{
    const int stride = m_side * 4;
    const std::size_t bytes = std::size_t(stride) * m_side;
    const int fd = memfd_create("tavrel-face", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    // A new memfd is empty, so it gets its length first; touching mapped pages past the end of the
    // file would raise SIGBUS.
    void *pixels = ftruncate(fd, off_t(bytes)) == 0 ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                                    : MAP_FAILED;
    if (pixels != MAP_FAILED) {
        m_pixels = static_cast<std::uint32_t *>(pixels);
        wl_shm_pool *pool = wl_shm_create_pool(globals().shm, fd, int(bytes));
        m_buffer = wl_shm_pool_create_buffer(pool, 0, m_side, m_side, stride, WL_SHM_FORMAT_XRGB8888);
        // The buffer keeps the pool's memory alive on the compositor's side.
        wl_shm_pool_destroy(pool);
        m_viewport = wp_viewporter_get_viewport(globals().viewporter, m_surface);
        // The destination is in logical units, so all m_side pixels are shown across FaceSide
        // units.
        wp_viewport_set_destination(m_viewport, FaceSide, FaceSide);
    }
    // The mapping and the descriptor sent to the compositor do not depend on this one.
    close(fd);
    return m_buffer;
}

void WaylandSurface::put(const QImage &frame, const Region &device)
{
    // XRGB8888 is the frame's own 0xXXRRGGBB words.
    const QRect bounds = QRect(0, 0, m_side, m_side) & frame.rect();
    for (const Rect &r : device.rects()) {
        // Clipped to both buffer and frame: with x -2 and width 10, columns 0 to 7 are copied, 32
        // bytes a row. An empty overlap has its bottom above its top, so the loop does not run.
        const QRect area = QRect(r.x, r.y, r.width, r.height) & bounds;
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::memcpy(m_pixels + std::size_t(y) * m_side + area.x(), frame.constScanLine(y) + area.x() * 4,
                        std::size_t(area.width()) * 4);
    }

    // Attachment, scale and damage are pending state that takes effect together at the commit.
    wl_surface_attach(m_surface, m_buffer, 0, 0);
    // Qt sets its own whole scale on the surface; the viewport sizes it.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy *>(m_surface)) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        wl_surface_set_buffer_scale(m_surface, 1);
    // Older surfaces take damage in surface units, not buffer pixels, so the rectangles are
    // converted to logical ones.
    const bool inBufferPixels =
        wl_proxy_get_version(reinterpret_cast<wl_proxy *>(m_surface)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
    for (const Rect &r : device.rects()) {
        if (inBufferPixels) {
            wl_surface_damage_buffer(m_surface, r.x, r.y, r.width, r.height);
        } else {
            const Rect logical = m_scale.logicalCover(r);
            wl_surface_damage(m_surface, logical.x, logical.y, logical.width, logical.height);
        }
    }
    wl_surface_commit(m_surface);
    // Requests wait in the client's own buffer; flushing sends the tick now and not with Qt's next
    // traffic.
    wl_display_flush(m_display);
}

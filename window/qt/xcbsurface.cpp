/*
 * Sends changed rectangles of a 32-bit frame to an X window as PutImage requests over Qt's
 * connection. create() accepts only a visual that useOf() rates OwnPixels, because put() passes
 * the frame's words on without converting them. Both drawing methods share one graphics context;
 * fillGround() changes its foreground, which a Z-pixmap PutImage does not read, so neither
 * disturbs the other.
 */
#include "xcbsurface.h"

#include "xgeometry.h"
#include "xvisuals.h"

#include <QImage>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>

namespace {

xcb_connection_t *connectionOf(void *c)
{
    return static_cast<xcb_connection_t *>(c);
}

} // namespace

std::unique_ptr<XcbSurface> XcbSurface::create(QWindow *window)
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return nullptr;
    const std::optional<XVisualFormat> visual = windowVisual(window);
    if (!visual || useOf(*visual) != XVisualUse::OwnPixels)
        return nullptr;

    std::unique_ptr<XcbSurface> surface(new XcbSurface);
    surface->m_connection = c;
    surface->m_window = static_cast<xcb_window_t>(window->winId());
    surface->m_depth = visual->depth;
    surface->m_gc = xcb_generate_id(c);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, surface->m_gc, surface->m_window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    // The maximum length counts 4-byte units, and the request header comes out of it. With 65535
    // units, 262140 - 24 leaves 262116 bytes for pixels.
    surface->m_maxRequestBytes = std::size_t(xcb_get_maximum_request_length(c)) * 4 - sizeof(xcb_put_image_request_t);
    return surface;
}

// Takes rectangles in window coordinates, so no origin is added as in put(). The fill is only
// queued here; it goes out with a later flush of the connection.
void XcbSurface::fillGround(const Region &window)
{
    xcb_connection_t *c = connectionOf(m_connection);
    // The visual takes the frame's words as they are (useOf), opaque.
    const std::uint32_t ground = DialGround;
    xcb_change_gc(c, m_gc, XCB_GC_FOREGROUND, &ground);
    std::vector<xcb_rectangle_t> rects;
    for (const Rect &r : window.rects())
        rects.push_back({std::int16_t(r.x), std::int16_t(r.y), std::uint16_t(r.width), std::uint16_t(r.height)});
    xcb_poly_fill_rectangle(c, m_window, m_gc, std::uint32_t(rects.size()), rects.data());
}

XcbSurface::~XcbSurface()
{
    xcb_free_gc(connectionOf(m_connection), m_gc);
}

void XcbSurface::put(const QImage &frame, const Region &region)
{
    xcb_connection_t *c = connectionOf(m_connection);
    const auto *pixels = reinterpret_cast<const std::uint32_t *>(frame.constBits());
    const int stride = int(frame.bytesPerLine() / 4);
    for (const Rect &r : region.rects()) {
        const std::size_t rowBytes = std::size_t(r.width) * 4;
        // A 375-pixel row is 1500 bytes, so 262116 bytes hold 174 rows. The floor of one row keeps
        // the loop below advancing.
        const int rowsPerRequest = std::max(1, int(m_maxRequestBytes / rowBytes));
        for (int y = r.y; y < r.bottom(); y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, r.bottom() - y);
            const std::uint32_t *data = pixels + std::size_t(y) * stride + r.x;
            if (r.width != stride) {  // rows of the frame are not contiguous
                m_rows.resize(std::size_t(r.width) * rows);
                for (int i = 0; i < rows; ++i)
                    std::copy_n(data + std::size_t(i) * stride, r.width, m_rows.data() + std::size_t(i) * r.width);
                data = m_rows.data();
            }
            // The origin shifts only the destination; the source pixels were picked in frame
            // coordinates.
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, std::uint16_t(r.width), std::uint16_t(rows),
                          std::int16_t(r.x + originX()), std::int16_t(y + originY()), 0, m_depth, std::uint32_t(rowBytes * rows),
                          reinterpret_cast<const std::uint8_t *>(data));
        }
    }
    xcb_flush(c);
}

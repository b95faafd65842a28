#include "xcbsurface.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace {

xcb_connection_t *connectionOf(void *c)
{
    return static_cast<xcb_connection_t *>(c);
}

} // namespace

std::unique_ptr<XcbSurface> XcbSurface::create(QWindow *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return nullptr;
    xcb_connection_t *c = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());

    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (!geometry)
        return nullptr;
    const std::uint8_t depth = geometry->depth;
    std::free(geometry);

    // Z-pixmap pixels of this depth must be 32 bits wide, least significant
    // byte first: 0xXXRRGGBB words in memory, as the compositor writes them.
    const xcb_setup_t *setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (depth != 24 && depth != 32))
        return nullptr;
    bool wordPixels = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            wordPixels = it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    if (!wordPixels)
        return nullptr;

    std::unique_ptr<XcbSurface> surface(new XcbSurface);
    surface->m_connection = c;
    surface->m_window = id;
    surface->m_depth = depth;
    surface->m_gc = xcb_generate_id(c);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, surface->m_gc, id, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    surface->m_maxRequestBytes = std::size_t(xcb_get_maximum_request_length(c)) * 4 - sizeof(xcb_put_image_request_t);
    return surface;
}

XcbSurface::~XcbSurface()
{
    xcb_free_gc(connectionOf(m_connection), m_gc);
}

void XcbSurface::resize(int side)
{
    m_side = side;
    m_pixels.assign(std::size_t(side) * side, 0xff000000u);
}

PixelView XcbSurface::view()
{
    return {m_pixels.data(), m_side, m_side, m_side};
}

void XcbSurface::put(const Region &region)
{
    xcb_connection_t *c = connectionOf(m_connection);
    for (const Rect &r : region.rects()) {
        const std::size_t rowBytes = std::size_t(r.width) * 4;
        const int rowsPerRequest = std::max(1, int(m_maxRequestBytes / rowBytes));
        for (int y = r.y; y < r.bottom(); y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, r.bottom() - y);
            const std::uint32_t *data = m_pixels.data() + std::size_t(y) * m_side + r.x;
            if (r.width != m_side) {  // rows of the window are not contiguous
                m_rows.resize(std::size_t(r.width) * rows);
                for (int i = 0; i < rows; ++i)
                    std::copy_n(data + std::size_t(i) * m_side, r.width, m_rows.data() + std::size_t(i) * r.width);
                data = m_rows.data();
            }
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, std::uint16_t(r.width), std::uint16_t(rows),
                          std::int16_t(r.x), std::int16_t(y), 0, m_depth, std::uint32_t(rowBytes * rows),
                          reinterpret_cast<const std::uint8_t *>(data));
        }
    }
    xcb_flush(c);
}

#pragma once

#include "pixels.h"

#include <cstdint>
#include <memory>
#include <vector>

class QWindow;

// The window's pixels on an X server, kept by the clock itself and put
// straight into the window: one PutImage request per repainted rectangle
// and nothing else. Qt's backing store would first upload into a pixmap on
// the server and then copy it, under clip changes: five or more requests
// a tick, and a pixmap the size of the window held on the server.
class XcbSurface
{
public:
    // Null when the window is not on X, or when its pixels are not 24-bit
    // colour in 32-bit little-endian words, the compositor's own layout.
    static std::unique_ptr<XcbSurface> create(QWindow *window);
    ~XcbSurface();
    XcbSurface(const XcbSurface &) = delete;
    XcbSurface &operator=(const XcbSurface &) = delete;

    void resize(int side);
    PixelView view();
    // Sends these rectangles of the pixels to the window.
    void put(const Region &region);

private:
    XcbSurface() = default;

    void *m_connection = nullptr;  // xcb_connection_t, owned by Qt
    std::uint32_t m_window = 0;
    std::uint32_t m_gc = 0;
    std::uint8_t m_depth = 24;
    std::size_t m_maxRequestBytes = 0;
    int m_side = 0;
    std::vector<std::uint32_t> m_pixels;
    std::vector<std::uint32_t> m_rows;  // a rectangle's rows, packed for sending
};

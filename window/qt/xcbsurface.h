#pragma once

#include "pixels.h"
#include "surface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QWindow;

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
    bool centresFrame() const override { return true; }
    void fillGround(const Region &window) override;

    void *m_connection = nullptr;  // xcb_connection_t, owned by Qt
    std::uint32_t m_window = 0;
    std::uint32_t m_gc = 0;
    std::uint8_t m_depth = 24;
    std::size_t m_maxRequestBytes = 0;
    std::vector<std::uint32_t> m_rows;  // a rectangle's rows, packed for sending
};

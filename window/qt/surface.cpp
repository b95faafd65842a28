/*
 * Picks how the finished frame reaches the window and decides what each copy sends. copy() places
 * the frame and sends all of it the first time and after a new window size, then only the
 * rectangles given; put(), which each kind of surface supplies, moves the pixels. The backing
 * store's put() tells Qt the logical cover of those rectangles but writes device pixels.
 */
#include "surface.h"

#include "waylandsurface.h"
#include "xcbsurface.h"

#include <QBackingStore>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cstring>

std::unique_ptr<Surface> Surface::create(QWindow *window, const ScreenScale &scale)
{
    // The order counts: a null result passes the window on to the next kind, and the backing store
    // takes what is left.
    if (std::unique_ptr<Surface> x = XcbSurface::create(window))
        return x;
    if (std::unique_ptr<Surface> wayland = WaylandSurface::create(window, scale))
        return wayland;
    return std::make_unique<BackingStoreSurface>(window, scale);
}

void Surface::setWindowSize(int width, int height)
{
    // An unchanged size must leave m_holdsFrame alone, or a repeated call would cost a whole
    // frame.
    if (!centresFrame() || (width == m_windowWidth && height == m_windowHeight))
        return;
    m_windowWidth = width;
    m_windowHeight = height;
    m_holdsFrame = false;
}

void Surface::copy(const QImage &frame, const Region &device)
{
    if (!m_holdsFrame) {
        // Set before the nested copy() below, which would otherwise come back here without end.
        m_holdsFrame = true;
        const Rect window{0, 0, m_windowWidth > 0 ? m_windowWidth : frame.width(),
                          m_windowHeight > 0 ? m_windowHeight : frame.height()};
        // Centred, an odd difference truncated toward zero, and before the
        // window's corner where the window is the smaller.
        m_originX = (window.width - frame.width()) / 2;
        m_originY = (window.height - frame.height()) / 2;
        const Rect face{m_originX, m_originY, frame.width(), frame.height()};
        m_showsGround = !(face == window);
        if (m_showsGround) {
            // The bands above and below the face, and beside it.
            Region ground;
            // With a 250 × 250 frame in a 300 × 250 window, m_originX is 25: the bands above and
            // below are empty, those beside are 25 wide, at 0 and 275. In a window 200 wide the
            // origin is -25 and both side widths come out negative, so isEmpty() drops them.
            const int top = std::max(face.y, 0), bottom = std::min(face.bottom(), window.height);
            for (const Rect &band : {Rect{0, 0, window.width, top}, Rect{0, bottom, window.width, window.height - bottom},
                                     Rect{0, top, face.x, bottom - top},
                                     Rect{face.right(), top, window.width - face.right(), bottom - top}}) {
                if (!band.isEmpty())
                    ground.add(band);
            }
            if (!ground.isEmpty())
                fillGround(ground);
        }
        // Replaces whatever `device` held; the nested call does the counting, so the frame is
        // counted once.
        Region whole;
        whole.add({0, 0, frame.width(), frame.height()});
        return copy(frame, whole);
    }
    m_lastCopied = device;
    if (device.isEmpty())
        return;
    m_pixelsCopied += device.area();
    put(frame, device);
}

BackingStoreSurface::BackingStoreSurface(QWindow *window, const ScreenScale &scale)
    : m_store(std::make_unique<QBackingStore>(window))
    , m_scale(scale)
{
    m_store->resize(QSize(FaceSide, FaceSide));
}

// Defined here, where QBackingStore is a complete type, as unique_ptr needs to delete it.
BackingStoreSurface::~BackingStoreSurface() = default;

void BackingStoreSurface::put(const QImage &frame, const Region &device)
{
    QRegion logical;
    for (const Rect &r : device.rects()) {
        const Rect cover = m_scale.logicalCover(r);
        logical += QRect(cover.x, cover.y, cover.width, cover.height);
    }
    m_store->beginPaint(logical);
    QPaintDevice *paintDevice = m_store->paintDevice();
    if (paintDevice && paintDevice->devType() == QInternal::Image) {
        // The store's own pixels, device pixel for device pixel: written
        // where they lie, as Qt may share the image it hands out.
        const auto *stored = static_cast<const QImage *>(paintDevice);
        // memcpy does not clip, so rectangles are cut to the store first; one wholly outside gives
        // an empty QRect, whose bottom() lies above its top(), and no row is copied.
        const QRect bounds(0, 0, stored->width(), stored->height());
        const bool sameWords = stored->format() == QImage::Format_RGB32
                               || stored->format() == QImage::Format_ARGB32_Premultiplied
                               || stored->format() == QImage::Format_ARGB32;
        if (sameWords) {
            auto *to = const_cast<uchar *>(stored->constBits());
            const uchar *from = frame.constBits();
            const qsizetype toStride = stored->bytesPerLine(), fromStride = frame.bytesPerLine();
            for (const Rect &r : device.rects()) {
                const QRect area = QRect(r.x, r.y, r.width, r.height) & bounds;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    std::memcpy(to + y * toStride + area.x() * 4, from + y * fromStride + area.x() * 4,
                                std::size_t(area.width()) * 4);
            }
        } else {
            // Other colour layouts: Qt converts.
            QImage pixels(const_cast<uchar *>(stored->constBits()), stored->width(), stored->height(),
                          stored->bytesPerLine(), stored->format());
            QPainter painter(&pixels);
            // Replaces the stored pixels instead of blending over them.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const Rect &r : device.rects()) {
                const QRect area(r.x, r.y, r.width, r.height);
                painter.drawImage(area, frame, area);
            }
        }
    }
    m_store->endPaint();
    m_store->flush(logical);
}

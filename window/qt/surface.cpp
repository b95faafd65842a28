#include "surface.h"

#include "xcbsurface.h"

#include <QBackingStore>
#include <QPainter>
#include <QRegion>

#include <cstring>

std::unique_ptr<Surface> Surface::create(QWindow *window, const ScreenScale &scale)
{
    if (std::unique_ptr<Surface> x = XcbSurface::create(window))
        return x;
    return std::make_unique<BackingStoreSurface>(window, scale);
}

void Surface::copy(const QImage &frame, const Region &device)
{
    if (m_holdsFrame && device.isEmpty())
        return;
    Region area;
    if (!m_holdsFrame) {
        area.add({0, 0, frame.width(), frame.height()});
        m_holdsFrame = true;
    } else {
        for (const Rect &r : device.rects())
            area.add(r.intersected({0, 0, frame.width(), frame.height()}));
    }
    m_lastCopied = area;
    if (area.isEmpty())
        return;
    m_pixelsCopied += area.area();
    put(frame, area);
}

BackingStoreSurface::BackingStoreSurface(QWindow *window, const ScreenScale &scale)
    : m_store(std::make_unique<QBackingStore>(window))
    , m_scale(scale)
{
    m_store->resize(QSize(FaceSide, FaceSide));
}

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
        QImage pixels(const_cast<uchar *>(stored->constBits()), stored->width(), stored->height(), stored->bytesPerLine(), stored->format());
        const bool sameWords = pixels.format() == QImage::Format_RGB32
                               || pixels.format() == QImage::Format_ARGB32_Premultiplied
                               || pixels.format() == QImage::Format_ARGB32;
        if (sameWords) {
            for (const Rect &r : device.rects()) {
                const Rect within = r.intersected({0, 0, pixels.width(), pixels.height()});
                for (int y = within.y; y < within.bottom(); ++y)
                    std::memcpy(pixels.scanLine(y) + within.x * 4, frame.constScanLine(y) + within.x * 4,
                                std::size_t(within.width) * 4);
            }
        } else {
            // Other colour layouts: Qt converts.
            QPainter painter(&pixels);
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

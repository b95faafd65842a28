#include "surface.h"

#include "waylandsurface.h"
#include "xcbsurface.h"

#include <QBackingStore>
#include <QPainter>
#include <QRegion>

#include <cstring>

std::unique_ptr<Surface> Surface::create(QWindow *window, const ScreenScale &scale)
{
    if (std::unique_ptr<Surface> x = XcbSurface::create(window))
        return x;
    if (std::unique_ptr<Surface> wayland = WaylandSurface::create(window, scale))
        return wayland;
    return std::make_unique<BackingStoreSurface>(window, scale);
}

void Surface::copy(const QImage &frame, const Region &device)
{
    if (!m_holdsFrame) {
        Region whole;
        whole.add({0, 0, frame.width(), frame.height()});
        m_holdsFrame = true;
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

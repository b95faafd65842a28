/*
 * Turns PNGs held in Qt resources into pixel buffers, images and icons. A picture request is
 * checked against the table's names and the two scales, decoded by libpng into 32-bit words and,
 * for Qt callers, copied into a QImage. Icons skip that check: their engine holds a list of sizes
 * and decodes on request. A failed lookup or decode travels on as an empty result instead of an
 * error.
 */
#include "pictures.h"

#include "catalogue.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QResource>
#include <QString>

#include <png.h>

#include <cstring>

namespace {

// The PNGs carry no gamma or colour-profile chunks, so libpng hands the
// stored 8-bit values over as they are. B, G, R, A in memory is one
// 0xAARRGGBB word on the little-endian machines the clock runs on.
Pictures::Pixels decode(const QString &resource)
{
    const QResource file(resource);
    if (!file.isValid())
        return {};
    // Gives the PNG bytes whether or not the resource is stored compressed; they must outlive both
    // libpng calls, which read from this buffer.
    const QByteArray bytes = file.uncompressedData();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.constData(), std::size_t(bytes.size())))
        return {};
    // Set between the two reads: the first fills in the file's own format, the second converts to
    // this one, four bytes per pixel.
    image.format = PNG_FORMAT_BGRA;
    Pictures::Pixels out;
    out.argb.resize(std::size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, out.argb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    out.width = int(image.width);
    out.height = int(image.height);
    return out;
}

QImage toImage(Pictures::Pixels pixels)
{
    if (pixels.isNull())
        return {};
    // Straight alpha, as libpng delivers it here, so not the premultiplied format. The image owns
    // its memory and can outlive the vector copied into it.
    QImage image(pixels.width, pixels.height, QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height; ++y)
        std::memcpy(image.scanLine(y), pixels.argb.data() + std::size_t(y) * pixels.width, 4 * std::size_t(pixels.width));
    return image;
}

bool known(std::string_view component)
{
    for (const Catalogue::Component &c : Catalogue::components)
        if (component == c.name)
            return true;
    return false;
}

// An icon whose sizes are decoded one by one, the first time each is asked
// for, and scaled from the nearest larger size for any other.
class LazyIconEngine : public QIconEngine
{
public:
    explicit LazyIconEngine(QList<int> sizes) : m_sizes(std::move(sizes)) {}

    QIconEngine *clone() const override { return new LazyIconEngine(*this); }
    QString key() const override { return QStringLiteral("TavrelIcon"); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int s : m_sizes)
            sizes.append(QSize(s, s));
        return sizes;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return {};
        // The smallest rendered size at least as large, or the largest.
        int source = m_sizes.last();
        // The first match wins, so sizes must be ascending, and last() needs at least one. With
        // 16, 32 and 48, a side of 20 takes 32, while 64 keeps 48 and is enlarged.
        for (int s : m_sizes) {
            if (s >= side) {
                source = s;
                break;
            }
        }
        QImage image = toImage(decode(QStringLiteral(":/pictures/icons/icon-%1.png").arg(source)));
        if (source != side)
            image = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return QPixmap::fromImage(std::move(image));
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

private:
    QList<int> m_sizes;
};

} // namespace

namespace Pictures {

Pixels pixels(std::string_view component, int scale)
{
    if (!known(component) || (scale != 1 && scale != 2))
        return {};
    return decode(QStringLiteral(":/pictures/%1x/%2.png")
                      .arg(scale)
                      .arg(QLatin1String(component.data(), qsizetype(component.size()))));
}

QImage picture(QStringView component, qreal devicePixelRatio)
{
    // Fractional ratios such as 1.25 take the 2× picture, to be shrunk rather than enlarged;
    // ratios above 2 take it too.
    const int scale = devicePixelRatio > 1 ? 2 : 1;
    const QByteArray name = component.toLatin1();
    QImage image = toImage(pixels(std::string_view(name.constData(), std::size_t(name.size())), scale));
    // Tagged with the picture's scale, not the screen's ratio, so the logical size stays the 1×
    // side: 48 pixels at scale 2 measure 24.
    if (!image.isNull())
        image.setDevicePixelRatio(scale);
    return image;
}

QIcon applicationIcon()
{
    // The QIcon takes ownership of the engine.
    return QIcon(new LazyIconEngine(iconSizes()));
}

QIcon windowIcon()
{
    return QIcon(new LazyIconEngine({16, 32, 48}));
}

QList<int> iconSizes()
{
    return QList<int>(Catalogue::iconSizes.begin(), Catalogue::iconSizes.end());
}

} // namespace Pictures

#include "pictures.h"

#include "catalogue.h"

#include <QImageReader>
#include <QString>

namespace {

QImage decode(const QString &resource)
{
    // The PNGs carry no gamma or colour-profile chunks, and the reader is
    // asked for none, so the stored 8-bit values arrive as they are.
    QImageReader reader(resource, "png");
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        return image;
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool known(QStringView component)
{
    for (const Catalogue::Component &c : Catalogue::components)
        if (component == QLatin1String(c.name.data(), qsizetype(c.name.size())))
            return true;
    return false;
}

} // namespace

namespace Pictures {

QImage picture(QStringView component, qreal devicePixelRatio)
{
    if (!known(component))
        return {};
    const int scale = devicePixelRatio > 1 ? 2 : 1;
    QImage image = decode(QStringLiteral(":/pictures/%1x/%2.png").arg(scale).arg(component));
    image.setDevicePixelRatio(scale);
    return image;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : iconSizes())
        icon.addFile(QStringLiteral(":/pictures/icons/icon-%1.png").arg(size), QSize(size, size));
    return icon;
}

QList<int> iconSizes()
{
    return QList<int>(Catalogue::iconSizes.begin(), Catalogue::iconSizes.end());
}

} // namespace Pictures

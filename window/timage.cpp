#include "timage.h"

#include "pictures.h"

#include <QMouseEvent>
#include <QPainter>

TImage::TImage(const QString &pictureName, QWidget *parent)
    : QWidget(parent)
    , m_pictureName(pictureName)
{
    loadPictureFor(devicePixelRatioF());
}

namespace {

bool isOpaque(const QImage &argb32)
{
    if (argb32.format() != QImage::Format_ARGB32)
        return false;
    for (int y = 0; y < argb32.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(argb32.constScanLine(y));
        for (int x = 0; x < argb32.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return false;
        }
    }
    return true;
}

} // namespace

void TImage::commitPosition()
{
    move(m_left, m_top);  // no-op, and no repaint, when nothing changed
}

void TImage::loadPictureFor(qreal devicePixelRatio)
{
    QImage picture = Pictures::picture(m_pictureName, devicePixelRatio);
    // A picture without a single translucent pixel (the dial) is the same
    // bytes as an opaque image: Qt then copies it instead of blending, and
    // needs neither a converted copy nor its helper threads to convert it.
    if (isOpaque(picture)) {
        picture.reinterpretAsFormat(QImage::Format_RGB32);
        m_picture = picture;
        return;
    }
    // Premultiplied once here, so that every repaint is a plain blend.
    m_picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void TImage::paintEvent(QPaintEvent *)
{
    // The window may have moved to a screen of another scale since the
    // picture was decoded.
    const qreal ratio = devicePixelRatioF();
    if ((ratio > 1) != (m_picture.devicePixelRatio() > 1))
        loadPictureFor(ratio);

    QPainter painter(this);
    // Only fractional scales resample; at 1× and 2× the picture is copied 1:1.
    if (ratio != m_picture.devicePixelRatio())
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QPointF(0, 0), m_picture);
}

void TImage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The control now holds the mouse until the button is released.
    m_leftButtonDown = true;
}

void TImage::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_leftButtonDown) {
        event->ignore();
        return;
    }
    m_leftButtonDown = false;
    if (rect().contains(event->position().toPoint()))
        emit clicked(this);
}

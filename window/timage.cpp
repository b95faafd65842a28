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

void TImage::commitPosition()
{
    move(m_left, m_top);  // no-op, and no repaint, when nothing changed
}

void TImage::loadPictureFor(qreal devicePixelRatio)
{
    // Premultiplied once here, so that every repaint is a plain blend.
    m_picture = Pictures::picture(m_pictureName, devicePixelRatio)
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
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

#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// A picture control: shows one of the clock's pictures at its natural size,
// composited over what lies beneath by its alpha, and reports a left click
// (press and release inside its own box). Hit-testing is by box, so the
// transparent corners of a gem's box belong to the gem.
class TImage : public QWidget
{
    Q_OBJECT

public:
    TImage(const QString &pictureName, QWidget *parent);

    // Left and Top take effect on screen when commitPosition() moves the
    // control, so a gem is never drawn between its Left and its Top write.
    int Left() const { return m_left; }
    int Top() const { return m_top; }
    void setLeft(int left) { m_left = left; }
    void setTop(int top) { m_top = top; }
    void commitPosition();

    // The picture as painted, for the screen's current scale.
    const QImage &picture() const { return m_picture; }

signals:
    void clicked(QObject *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void loadPictureFor(qreal devicePixelRatio);

    QString m_pictureName;
    QImage m_picture;
    int m_left = 0;
    int m_top = 0;
    bool m_leftButtonDown = false;
};

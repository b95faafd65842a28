#include "tokno.h"

#include "components.h"
#include "timage.h"
#include "ttimer.h"

#include <QCoreApplication>
#include <QEvent>

TOkno *Okno = nullptr;

TOkno::TOkno(std::function<TDateTime()> now, TickState *state)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_now(std::move(now))
    , m_state(state)
{
    setObjectName(QStringLiteral("Okno"));
    // Shown nowhere: the taskbar carries the program's name.
    setAccessibleName(QStringLiteral("Tavrel"));
    setWindowTitle(QCoreApplication::applicationName());
    setFixedSize(Side, Side);
    // The dial covers every pixel, so the window itself never paints.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);

    for (const Component &row : Components) {
        switch (row.type) {
        case Component::Class::TImage: {
            auto *image = new TImage(QString::fromLatin1(row.name), this);
            image->setObjectName(QString::fromLatin1(row.name));
            image->setGeometry(row.left, row.top, row.width, row.height);
            image->setLeft(row.left);
            image->setTop(row.top);
            if (row.handler)
                connect(image, &TImage::clicked, this, row.handler);
            this->*row.field = image;
            break;
        }
        case Component::Class::TTimer:
            Timer = new TTimer(m_now, this);
            Timer->setObjectName(QString::fromLatin1(row.name));
            connect(Timer, &TTimer::timeout, this, row.handler);
            break;
        }
    }
    // The opaque dial spares Qt painting anything beneath it.
    Cyferblat->setAttribute(Qt::WA_OpaquePaintEvent);
}

QPoint TOkno::centredOn(const QRect &screenGeometry)
{
    return screenGeometry.topLeft()
           + QPoint((screenGeometry.width() - Side) / 2, (screenGeometry.height() - Side) / 2);
}

void TOkno::TimerTimer(QObject *)
{
    tick(*m_state, m_now, *this);
    for (TImage *gem : {s_Brylant, m_Szafir, g_Tanzanit})
        gem->commitPosition();
}

void TOkno::TopazClick(QObject *)
{
    if (Okno)
        Okno->close();
}

void TOkno::showEvent(QShowEvent *event)
{
    // The hands are placed as the window is first shown, before its first
    // paint, so the first frame already shows the time.
    if (!m_shownOnce) {
        m_shownOnce = true;
        TimerTimer(this);
    }
    QWidget::showEvent(event);
}

bool TOkno::event(QEvent *event)
{
    // The first activation ticks once; later ones change nothing.
    if (event->type() == QEvent::WindowActivate && !m_activatedOnce) {
        m_activatedOnce = true;
        TimerTimer(this);
    }
    return QWidget::event(event);
}

TImage *TOkno::control(HandGem gem) const
{
    switch (gem) {
    case HandGem::Second: return s_Brylant;
    case HandGem::Minute: return m_Szafir;
    case HandGem::Hour: break;
    }
    return g_Tanzanit;
}

void TOkno::setLeft(HandGem gem, std::int32_t left) { control(gem)->setLeft(left); }
void TOkno::setTop(HandGem gem, std::int32_t top) { control(gem)->setTop(top); }

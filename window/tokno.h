#pragma once

#include "datetime.h"
#include "handplacement.h"

#include <QWidget>

#include <functional>

class TImage;
class TTimer;

// The clock's window: a borderless 250 × 250 square holding the dial, eight
// gems and the one-second timer, built from the component table.
class TOkno : public QWidget, private HandGems
{
    Q_OBJECT

public:
    static constexpr int Side = 250;

    // `now` reads the local time and `state` keeps the tick's state; tests
    // pass their own, the program the real clock and the program-wide state.
    explicit TOkno(std::function<TDateTime()> now = Now, TickState *state = &tickState);

    // The handlers: one tick of the hands, and the close on a Topaz click.
    // Both ignore the object that raised the event.
    void TimerTimer(QObject *Sender);
    void TopazClick(QObject *Sender);

    // Where the window goes on a screen of the given geometry: centred,
    // odd differences truncated.
    static QPoint centredOn(const QRect &screenGeometry);

    TImage *Cyferblat = nullptr;
    TImage *o_Granat = nullptr;
    TImage *s_Brylant = nullptr;
    TImage *m_Szafir = nullptr;
    TImage *g_Tanzanit = nullptr;
    TImage *Peridot = nullptr;
    TImage *Topaz = nullptr;
    TImage *Ametyst = nullptr;
    TImage *Rubin = nullptr;
    TTimer *Timer = nullptr;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setLeft(HandGem gem, std::int32_t left) override;
    void setTop(HandGem gem, std::int32_t top) override;
    TImage *control(HandGem gem) const;

    std::function<TDateTime()> m_now;
    TickState *m_state;
    bool m_shownOnce = false;
    bool m_activatedOnce = false;
};

// The one clock window of the program, from its creation to the end.
extern TOkno *Okno;

#pragma once

#include "datetime.h"

#include <QObject>
#include <QTimer>

#include <functional>

// The clock's one-second timer, locked to the turn of the wall-clock second:
// each tick re-arms it to fire a few milliseconds after the next turn, so
// every tick reads a new second. Ticks that fall due while the thread is busy
// arrive as one; nothing is replayed. It runs from creation to the end.
class TTimer : public QObject
{
    Q_OBJECT

public:
    static constexpr int Interval = 1000;       // milliseconds between ticks
    static constexpr int LeadPastTheSecond = 5; // milliseconds after the turn

    TTimer(std::function<TDateTime()> now, QObject *parent);

    // Milliseconds from a reading to the moment this timer aims for: just
    // after the next turn of the second.
    static int delayAfter(TDateTime reading);

signals:
    void timeout(QObject *sender);

private:
    void fire();
    void arm();

    std::function<TDateTime()> m_now;
    QTimer m_timer;
};

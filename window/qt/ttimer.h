#pragma once

#include "clockface.h"
#include "datetime.h"
#include "ticktiming.h"

#include <QObject>
#include <QTimer>

#include <functional>

// The clock's one-second timer, locked to the turn of the wall-clock second:
// each tick re-arms it to fire a few milliseconds after the next turn
// (TickTiming), so every tick reads a new second. Ticks that fall due while
// the thread is busy arrive as one; nothing is replayed. It runs from
// creation to the end.
class TTimer : public QObject, public TObject
{
    Q_OBJECT

public:
    TTimer(std::function<TDateTime()> now, QObject *parent);

    // The tick's handler, bound from the component table.
    TNotifyEvent OnTimer;

signals:
    void timeout(QObject *sender);

private:
    void fire();
    void arm();

    std::function<TDateTime()> m_now;
    QTimer m_timer;
};

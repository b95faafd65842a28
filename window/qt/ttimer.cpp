/*
 * Makes a steady tick from a single-shot timer, its delay worked out anew from the clock at each
 * firing.
 */
#include "ttimer.h"

TTimer::TTimer(std::function<TDateTime()> now, QObject *parent)
    : QObject(parent)
    , m_now(std::move(now))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire early
    connect(&m_timer, &QTimer::timeout, this, &TTimer::fire);
    arm();
}

void TTimer::arm()
{
    m_timer.start(TickTiming::delayAfter(m_now()));
}

void TTimer::fire()
{
    // First, so the handler's running time does not hold up the arming.
    arm();
    if (OnTimer)
        OnTimer(this);
    emit timeout(this);
}

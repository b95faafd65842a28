/*
 * Start arms one interval and each Fire arms the next, until Stop clears the window.
 */
#include "ttimer.h"

TTimer::TTimer(std::function<TDateTime()> now)
    : m_now(std::move(now))
{
}

bool TTimer::Start(HWND window)
{
    m_window = window;
    return arm();
}

void TTimer::Stop()
{
    if (m_window)
        KillTimer(m_window, Id);
    m_window = nullptr;
}

bool TTimer::arm()
{
    // Setting the same id again replaces the pending interval.
    return SetTimer(m_window, Id, static_cast<UINT>(TickTiming::delayAfter(m_now())), nullptr) != 0;
}

void TTimer::Fire()
{
    // KillTimer leaves already queued ticks, which must not re-arm after Stop.
    if (!m_window)
        return;
    // Arming before the handler lets a Stop inside OnTimer hold.
    arm();
    if (OnTimer)
        OnTimer(this);
}

#pragma once

#include "clockface.h"
#include "datetime.h"
#include "ticktiming.h"

#include <windows.h>

#include <functional>

// The clock's one-second timer on Win32, locked to the turn of the
// wall-clock second: each tick re-arms it for just after the next turn.
// Its ticks are WM_TIMER messages, which the system posts only while the
// queue holds no other, so ticks that fall due while the thread is busy
// arrive as one and nothing is replayed.
class TTimer : public TObject
{
public:
    explicit TTimer(std::function<TDateTime()> now);

    // Starts ticking into `window`'s message queue; false when the system
    // cannot supply a timer.
    bool Start(HWND window);
    void Stop();

    // The window's WM_TIMER for this timer: re-arm, then OnTimer.
    static constexpr UINT_PTR Id = 1;
    void Fire();

    TNotifyEvent OnTimer;

private:
    bool arm();

    std::function<TDateTime()> m_now;
    HWND m_window = nullptr;
};

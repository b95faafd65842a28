#pragma once

#include "accessibleclock.h"
#include "clockface.h"
#include "datetime.h"
#include "handplacement.h"
#include "ttimer.h"
#include "windowplacement.h"

#include <windows.h>

#include <functional>

// The clock's window on Win32: one borderless top-level window whose face
// lives in a 32-bit DIB section. The face (layers, compositing, hit-testing,
// clicks) is ClockFace, shared with the other platforms; this class only
// connects it to window messages, the timer and the screen, and, through
// AccessibleClock, to screen readers.
class TOkno : public ClockFace
{
public:
    // Creates the system window, still hidden, and starts the timer; throws
    // StartupError when any of it cannot be had, and then leaves no window
    // behind. `now` reads the local time and `state` keeps the tick's state.
    explicit TOkno(HINSTANCE instance, std::function<TDateTime()> now = Now, TickState *state = &tickState);
    ~TOkno() override;

    // Centres the window on the primary display, shows it and gives it the
    // focus, which raises the first activation.
    void Show();
    // What a Topaz click and the system's close requests do: destroy the
    // window and end the message loop.
    void Close();

    // The handlers: one tick of the hands, and the close on a Topaz click.
    // Both ignore the object that raised the event.
    void TimerTimer(TObject *Sender);
    void TopazClick(TObject *Sender);

    HWND Handle() const { return m_window; }

    TTimer Timer;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    TNotifyEvent handlerNamed(const char *name);

    // The window's pixels for a display of `dpi` dots per inch.
    void followDpi(UINT dpi);
    // Carries out where WindowPlacement put the window.
    void moveTo(const Rect &placed);
    void repaint(const Region &device);
    void paintWindow();
    void mouse(bool press, MouseButton button, LPARAM at);
    // The client area as a screen reader reads it, made when first asked for.
    LRESULT answerAccessibility(WPARAM wParam);
    void releaseAccessibility();
    bool screenReaderKey(WPARAM key, LPARAM flags);
    // Detaches and destroys the window and frees the pixels.
    void release();

    HINSTANCE m_instance;
    HWND m_window = nullptr;
    HDC m_pixelsDc = nullptr;    // the DIB section's memory DC
    HBITMAP m_pixels = nullptr;  // the face, 0xAARRGGBB words, top row first
    HGDIOBJ m_previousBitmap = nullptr;
    PixelView m_view;
    AccessibleClock *m_accessible = nullptr;  // none until a client asks
    WindowPlacement m_placement;              // where the window goes and at which scale
};

// The one clock window of the program, from its creation to the end.
extern TOkno *Okno;

// The window's side on a display of `dpi`: the face's own size at the scale
// dpi / 96 (a dpi of 0 counts as 96).
int sideAtDpi(UINT dpi);

#pragma once

#include <QPoint>

#include <cstdint>
#include <memory>

class QWindow;
class XEventWatch;

// The window's WM_NORMAL_HINTS stating its size exactly: `side` screen
// pixels, least and largest, with no resize increment and no base size.
// Qt states the hints from the window's logical size, and at a scale s it
// adds a resize increment of round(s) from a base size that it scales too
// (-2 at 1.5, for none): then only even sizes fit, and a window manager
// that honours increments makes a 375-pixel face 374 or 376. Qt writes
// its hints at the creation, at each resize, at each show and on each
// monitor of another scale; these are written after it, and again whenever
// the hints change to anything else. Null when the window is not on X.
class ExactSizeHints
{
public:
    static std::unique_ptr<ExactSizeHints> create(QWindow *window);
    ~ExactSizeHints();
    ExactSizeHints(const ExactSizeHints &) = delete;
    ExactSizeHints &operator=(const ExactSizeHints &) = delete;

    // States `side` now and from now on, the window at `position`.
    void state(int side, QPoint position);

private:
    ExactSizeHints() = default;
    void restateIfChanged();

    std::unique_ptr<XEventWatch> m_watch;
    std::uint32_t m_id = 0;
    int m_side = 0;
    QPoint m_position;
};

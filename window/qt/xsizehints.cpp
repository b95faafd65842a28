#include "xsizehints.h"

#include "xeventwatch.h"
#include "xgeometry.h"

#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// WM_SIZE_HINTS as ICCCM lays it out: eighteen 32-bit fields.
using SizeHints = std::array<std::uint32_t, 18>;
enum SizeHintField { Flags, X, Y, Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight, WinGravity = 17 };
enum SizeHintFlag : std::uint32_t {
    UserPosition = 1, UserSize = 2, MinSize = 16, MaxSize = 32, Gravity = 512
};

SizeHints exactHints(QPoint position, int side)
{
    SizeHints hints{};
    // The position is the clock's own choice (it centres itself), as Qt
    // says too; static gravity, as it names the window itself.
    hints[Flags] = UserPosition | UserSize | MinSize | MaxSize | Gravity;
    hints[X] = std::uint32_t(position.x());
    hints[Y] = std::uint32_t(position.y());
    hints[Width] = hints[Height] = hints[MinWidth] = hints[MinHeight] = hints[MaxWidth] = hints[MaxHeight] =
        std::uint32_t(side);
    hints[WinGravity] = XCB_GRAVITY_STATIC;
    return hints;
}

// The same size hints, whatever position they name.
bool sameSize(SizeHints a, SizeHints b)
{
    a[X] = a[Y] = b[X] = b[Y] = 0;
    return a == b;
}

} // namespace

std::unique_ptr<ExactSizeHints> ExactSizeHints::create(QWindow *window)
{
    if (!x11Connection() || !window->handle())
        return nullptr;
    std::unique_ptr<ExactSizeHints> hints(new ExactSizeHints);
    hints->m_id = static_cast<xcb_window_t>(window->winId());
    // Told whenever the hints change, by Qt or by the clock; Qt follows
    // its properties too.
    hints->m_watch = std::make_unique<XEventWatch>(XCB_PROPERTY_NOTIFY, [h = hints.get()](const void *event) {
        const auto *notify = static_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window == h->m_id && notify->atom == XCB_ATOM_WM_NORMAL_HINTS)
            h->restateIfChanged();
        return false;
    });
    return hints;
}

ExactSizeHints::~ExactSizeHints() = default;

void ExactSizeHints::state(int side, QPoint position)
{
    m_side = side;
    m_position = position;
    restateIfChanged();
}

void ExactSizeHints::restateIfChanged()
{
    xcb_connection_t *c = x11Connection();
    if (m_side <= 0 || !c)
        return;
    const SizeHints wanted = exactHints(m_position, m_side);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, wanted.size()),
        nullptr);
    SizeHints stated{};
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == int(sizeof stated))
        std::copy_n(static_cast<const std::uint32_t *>(xcb_get_property_value(reply)), stated.size(), stated.begin());
    std::free(reply);
    if (sameSize(stated, wanted))
        return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        std::uint32_t(wanted.size()), wanted.data());
    xcb_flush(c);
}

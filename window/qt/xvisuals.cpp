/*
 * Lists the visuals the X server offers and sorts them by how the clock can paint into them.
 * formatOf() joins a visual with the server-wide facts it lacks, the byte order and the pixel
 * layout of its depth, so that useOf() can decide from the XVisualFormat alone, without asking the
 * server. screenVisuals() covers one screen, while windowVisual() looks up the visual a created
 * window really has.
 */
#include "xvisuals.h"

#include "xgeometry.h"

#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

XVisualFormat formatOf(const xcb_setup_t *setup, std::uint8_t depth, const xcb_visualtype_t &v)
{
    XVisualFormat f;
    f.id = v.visual_id;
    f.visualClass = static_cast<XVisualFormat::Class>(v._class);
    f.depth = depth;
    f.redMask = v.red_mask;
    f.greenMask = v.green_mask;
    f.blueMask = v.blue_mask;
    f.lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // Replaces the struct's default of 32, so a depth with no pixmap format keeps 0 and useOf()
    // calls it Unusable.
    f.bitsPerPixel = 0;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth) {
            f.bitsPerPixel = it.data->bits_per_pixel;
            f.scanlinePad = it.data->scanline_pad;
        }
    }
    return f;
}

std::vector<XVisualFormat> visualsOf(const xcb_setup_t *setup, const xcb_screen_t *screen)
{
    std::vector<XVisualFormat> visuals;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            XVisualFormat f = formatOf(setup, d.data->depth, *v.data);
            // The root's visual goes to the front wherever the server lists it; the others keep
            // the server's order.
            if (f.id == screen->root_visual)
                visuals.insert(visuals.begin(), f);
            else
                visuals.push_back(f);
        }
    }
    return visuals;
}

} // namespace

// A TrueColor visual of depth 24 at 32 bits a pixel with the usual masks is OwnPixels. Swap its
// red and blue masks, or take depth 16 or 30, and it becomes BackingStore. PseudoColor is Unusable
// at any depth.
XVisualUse useOf(const XVisualFormat &v)
{
    // Qt paints true colour of these depths only; colour maps and fewer
    // bits have no image format of its own.
    const bool qtPaints = v.visualClass == XVisualFormat::TrueColor
                          && (v.depth == 15 || v.depth == 16 || v.depth == 24 || v.depth == 30 || v.depth == 32)
                          && v.bitsPerPixel != 0;
    if (!qtPaints)
        return XVisualUse::Unusable;
    // The compositor's words unchanged: red, green and blue bytes in that
    // order from the top, 32 bits a pixel, least significant byte first.
    const bool ownWords = (v.depth == 24 || v.depth == 32) && v.bitsPerPixel == 32 && v.scanlinePad == 32
                          && v.lsbFirst && v.redMask == 0xff0000 && v.greenMask == 0xff00 && v.blueMask == 0xff;
    // Every condition must hold together, since XcbSurface sends the words with no conversion; one
    // mismatch would show wrong colours or a broken layout.
    return ownWords ? XVisualUse::OwnPixels : XVisualUse::BackingStore;
}

std::vector<XVisualFormat> screenVisuals(QWindow *window)
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return {};
    const xcb_screen_t *screen = xScreenOf(c, window);
    return screen ? visualsOf(xcb_get_setup(c), screen) : std::vector<XVisualFormat>();
}

std::optional<XVisualFormat> windowVisual(QWindow *window)
{
    xcb_connection_t *c = x11Connection();
    if (!c || !window->handle())
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    if (!attributes)
        return std::nullopt;
    // The id is copied out because the reply is freed before the search.
    const xcb_visualid_t visual = attributes->visual;
    std::free(attributes);
    // The reply names the visual only by id, so every screen's visuals are searched for its depth
    // and masks.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        for (const XVisualFormat &f : visualsOf(xcb_get_setup(c), it.data))
            if (f.id == visual)
                return f;
    return std::nullopt;
}

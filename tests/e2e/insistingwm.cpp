// A window manager that insists on its own size, as a tiling one does:
// every window it manages is 100 x 100, whatever the window asks; a
// request is granted for a moment and then taken back. It prints
// "ready" once it manages the screen, then "requests N" after each
// configure request a window makes, N counting them all.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr std::uint32_t Side = 100;

void insist(xcb_connection_t *c, xcb_window_t window)
{
    const std::uint32_t size[] = {Side, Side};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
}

} // namespace

int main()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_generic_error_t *error =
            xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &events))) {
        std::free(error);
        return 1;  // another window manager runs
    }
    std::printf("ready\n");
    std::fflush(stdout);

    long requests = 0;
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        switch (event->response_type & 0x7f) {
        case XCB_MAP_REQUEST: {
            const auto *map = reinterpret_cast<xcb_map_request_event_t *>(event);
            insist(c, map->window);
            xcb_map_window(c, map->window);
            break;
        }
        case XCB_CONFIGURE_REQUEST: {
            const auto *request = reinterpret_cast<xcb_configure_request_event_t *>(event);
            std::printf("requests %ld\n", ++requests);
            std::fflush(stdout);
            // Granted for a moment, then taken back, as a tiling manager
            // lays its tiles out again: the size stays the manager's.
            const std::uint32_t granted[] = {std::uint32_t(request->x), std::uint32_t(request->y), request->width,
                                             request->height};
            xcb_configure_window(c, request->window,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                     | XCB_CONFIG_WINDOW_HEIGHT,
                                 granted);
            xcb_flush(c);
            usleep(300 * 1000);
            insist(c, request->window);
            break;
        }
        default:
            break;
        }
        std::free(event);
        xcb_flush(c);
    }
    return 0;
}

// A small window manager that answers size requests in its own way, one
// mode per run (the first argument, "insist" unless given):
//   grant      grants every request as asked, and only counts them;
//   insist     holds every window to 100 x 100, as a tiling manager holds
//              windows to their tiles: a request is granted for a moment,
//              then taken back;
//   alternate  answers each request with a size of its own, 100 and 120
//              by turns;
//   cycle      likewise through 100, 120 and 140.
// It prints "ready" once it manages the screen, then "requests N" after
// each configure request that any client makes, N counting them all.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

struct Mode
{
    const char *name;
    bool grants;                          // grants the request first
    std::vector<std::uint32_t> answers;   // then answers with these sides by turns
};

const Mode Modes[] = {
    {"grant", true, {}},
    {"insist", true, {100}},
    {"alternate", false, {100, 120}},
    {"cycle", false, {100, 120, 140}},
};

void resize(xcb_connection_t *c, xcb_window_t window, std::uint32_t side)
{
    const std::uint32_t size[] = {side, side};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
}

} // namespace

int main(int argc, char **argv)
{
    const char *wanted = argc > 1 ? argv[1] : "insist";
    const Mode *mode = nullptr;
    for (const Mode &m : Modes)
        if (std::strcmp(m.name, wanted) == 0)
            mode = &m;
    if (!mode) {
        std::fprintf(stderr, "insistingwm: no mode %s\n", wanted);
        return 2;
    }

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
    std::size_t turn = 0;
    const auto answer = [&](xcb_window_t window) {
        if (!mode->answers.empty())
            resize(c, window, mode->answers[turn++ % mode->answers.size()]);
    };
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        switch (event->response_type & 0x7f) {
        case XCB_MAP_REQUEST: {
            const auto *map = reinterpret_cast<xcb_map_request_event_t *>(event);
            answer(map->window);
            xcb_map_window(c, map->window);
            break;
        }
        case XCB_CONFIGURE_REQUEST: {
            const auto *request = reinterpret_cast<xcb_configure_request_event_t *>(event);
            std::printf("requests %ld\n", ++requests);
            std::fflush(stdout);
            if (mode->grants) {
                const std::uint32_t granted[] = {std::uint32_t(request->x), std::uint32_t(request->y),
                                                 request->width, request->height};
                xcb_configure_window(c, request->window,
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                         | XCB_CONFIG_WINDOW_HEIGHT,
                                     granted);
                xcb_flush(c);
                if (!mode->answers.empty())
                    usleep(300 * 1000);  // taken back, as a tiling manager lays its tiles out again
            }
            answer(request->window);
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

/* xfloor: the least an X clock can cost. A bare 250 x 250 window, filled
 * once, and then once a second a 24 x 24 square put into it with one
 * PutImage request, as the clock does for its second gem: no toolkit, no
 * compositing. What it and its X server spend is the floor that any clock
 * redrawing once a second pays on this machine.
 */
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xcb/xcb.h>

int main(void)
{
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 835, 415, 250, 250, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, 0, NULL);
    xcb_map_window(c, w);
    xcb_flush(c);

    static uint32_t square[24 * 24];
    struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
    for (unsigned n = 0;; ++n) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        poll(&pfd, 1, (int)(1000 - now.tv_nsec / 1000000) + 5);
        xcb_generic_event_t *e;
        while ((e = xcb_poll_for_event(c)))
            free(e);
        if (xcb_connection_has_error(c))
            return 0;
        for (int i = 0; i < 24 * 24; ++i)
            square[i] = n * 0x010203u;
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, 24, 24, (int16_t)(n % 200), 100, 0, screen->root_depth,
                      sizeof square, (const uint8_t *)square);
        xcb_flush(c);
    }
}

// Real input for the Wayland tests, sent to the compositor as a device of
// its own: wlroots' virtual pointer (sway) or KWin's fake input. The
// device lives as long as the program, so that clients started meanwhile
// find a pointer on the seat. Commands come one a line on standard input:
//
//   click X Y [right]   a click at (X, Y) in the session's logical pixels
//   keys CODE...        evdev keys pressed in order and let go in reverse
//                       (KWin only)
//
// Each is answered "ok" once the compositor has taken its events; the
// program says "ready" when the device is up, and ends at the end of its
// input, or with status 1 when the compositor is gone or refuses.

#ifdef TAVREL_KWIN_FAKE_INPUT
#include "fake-input-client-protocol.h"
#endif
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct Output
{
    wl_output *output = nullptr;
    zxdg_output_v1 *xdg = nullptr;
    int x = 0, y = 0, width = 0, height = 0;  // logical
};

struct Session
{
    zwlr_virtual_pointer_manager_v1 *virtualPointers = nullptr;
#ifdef TAVREL_KWIN_FAKE_INPUT
    org_kde_kwin_fake_input *fakeInput = nullptr;
#else
    void *fakeInput = nullptr;
#endif
    zxdg_output_manager_v1 *xdgOutputs = nullptr;
    std::vector<Output *> outputs;
};

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *s = static_cast<Session *>(data);
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        s->virtualPointers = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
#ifdef TAVREL_KWIN_FAKE_INPUT
    else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        s->fakeInput = static_cast<org_kde_kwin_fake_input *>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
#endif
    else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0)
        s->xdgOutputs = static_cast<zxdg_output_manager_v1 *>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, 1));
    else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto *output = new Output;
        output->output = static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        s->outputs.push_back(output);
    }
}
void globalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

void logicalPosition(void *data, zxdg_output_v1 *, int32_t x, int32_t y)
{
    static_cast<Output *>(data)->x = x;
    static_cast<Output *>(data)->y = y;
}
void logicalSize(void *data, zxdg_output_v1 *, int32_t width, int32_t height)
{
    static_cast<Output *>(data)->width = width;
    static_cast<Output *>(data)->height = height;
}
void ignoreDone(void *, zxdg_output_v1 *) {}
const zxdg_output_v1_listener xdgListener = {logicalPosition, logicalSize, ignoreDone, nullptr, nullptr};

int fail(const char *why)
{
    std::fprintf(stderr, "waylandinput: %s\n", why);
    return 1;
}

} // namespace

namespace {

struct Device
{
    wl_display *display = nullptr;
    Session session;
    zwlr_virtual_pointer_v1 *pointer = nullptr;
};

// As a hand rests between moving and pressing: the compositor has taken
// the motion, and the window under the pointer has had a moment to take
// its own (a window just mapped under a pointer that stands elsewhere).
void settleAfterMotion(Device &d)
{
    wl_display_roundtrip(d.display);
    ::usleep(100 * 1000);
}

bool click(Device &d, int x, int y, uint32_t button)
{
    if (d.pointer) {
        // Absolute positions span the outputs' logical layout, as it is now
        // (the outputs' events come with each command's answer).
        int width = 0, height = 0;
        for (const Output *o : d.session.outputs) {
            width = std::max(width, o->x + o->width);
            height = std::max(height, o->y + o->height);
        }
        zwlr_virtual_pointer_v1_motion_absolute(d.pointer, 0, uint32_t(x), uint32_t(y), uint32_t(width),
                                                uint32_t(height));
        zwlr_virtual_pointer_v1_frame(d.pointer);
        settleAfterMotion(d);
        zwlr_virtual_pointer_v1_button(d.pointer, 1, button, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(d.pointer);
        zwlr_virtual_pointer_v1_button(d.pointer, 2, button, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(d.pointer);
        return true;
    }
#ifdef TAVREL_KWIN_FAKE_INPUT
    org_kde_kwin_fake_input *fake = d.session.fakeInput;
    org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int(x), wl_fixed_from_int(y));
    settleAfterMotion(d);
    org_kde_kwin_fake_input_button(fake, button, WL_POINTER_BUTTON_STATE_PRESSED);
    org_kde_kwin_fake_input_button(fake, button, WL_POINTER_BUTTON_STATE_RELEASED);
    return true;
#else
    return false;
#endif
}

bool keys(Device &d, const std::vector<uint32_t> &codes)
{
#ifdef TAVREL_KWIN_FAKE_INPUT
    if (!d.session.fakeInput)
        return false;
    for (uint32_t code : codes)
        org_kde_kwin_fake_input_keyboard_key(d.session.fakeInput, code, WL_KEYBOARD_KEY_STATE_PRESSED);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        org_kde_kwin_fake_input_keyboard_key(d.session.fakeInput, *code, WL_KEYBOARD_KEY_STATE_RELEASED);
    return true;
#else
    (void)d;
    (void)codes;
    return false;
#endif
}

} // namespace

int main()
{
    Device d;
    d.display = wl_display_connect(nullptr);
    if (!d.display)
        return fail("no Wayland display");
    Session &s = d.session;
    wl_registry *registry = wl_display_get_registry(d.display);
    wl_registry_add_listener(registry, &registryListener, &s);
    wl_display_roundtrip(d.display);

    if (s.virtualPointers && s.xdgOutputs) {
        for (Output *o : s.outputs) {
            o->xdg = zxdg_output_manager_v1_get_xdg_output(s.xdgOutputs, o->output);
            zxdg_output_v1_add_listener(o->xdg, &xdgListener, o);
        }
        d.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(s.virtualPointers, nullptr);
#ifdef TAVREL_KWIN_FAKE_INPUT
    } else if (s.fakeInput) {
        org_kde_kwin_fake_input_authenticate(s.fakeInput, "tavrel tests", "clicks and keys for the clock");
#endif
    } else {
        return fail("the compositor offers neither a virtual pointer nor fake input");
    }
    if (wl_display_roundtrip(d.display) < 0)
        return fail("the compositor refused the device");
    std::puts("ready");
    std::fflush(stdout);

    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        std::vector<std::string> words;
        for (char *word = std::strtok(line, " \t\n"); word; word = std::strtok(nullptr, " \t\n"))
            words.emplace_back(word);
        // The outputs as they are now.
        if (wl_display_roundtrip(d.display) < 0)
            return fail("the compositor is gone");
        bool understood = false;
        if (words.size() >= 3 && words[0] == "click")
            understood = click(d, std::atoi(words[1].c_str()), std::atoi(words[2].c_str()),
                               words.size() > 3 && words[3] == "right" ? BTN_RIGHT : BTN_LEFT);
        else if (words.size() >= 2 && words[0] == "keys") {
            std::vector<uint32_t> codes;
            for (std::size_t i = 1; i < words.size(); ++i)
                codes.push_back(uint32_t(std::atoi(words[i].c_str())));
            understood = keys(d, codes);
        }
        if (!understood)
            return fail("not a command this compositor can take");
        if (wl_display_roundtrip(d.display) < 0)
            return fail("the compositor refused the events");
        std::puts("ok");
        std::fflush(stdout);
    }
    wl_display_disconnect(d.display);
    return 0;
}

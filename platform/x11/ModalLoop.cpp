/*
 * Shows a window that takes over pointer and keyboard, pumps the display's events while it is
 * open, and copies finished images to it. A caller grabs first, then enters the loop, and releases
 * the grab itself, since the loop returns without doing so.
 */
#include "platform/x11/ModalLoop.h"

#include <cairo-xlib.h>
#include <poll.h>

#include <chrono>
#include <thread>

namespace zur::x11 {

namespace {

constexpr int kGrabAttempts = 20;
constexpr auto kGrabRetry = std::chrono::milliseconds(10);

}  // namespace

bool mapAndGrab(Display* display, Window window) {
    XMapRaised(display, window);
    // The server refuses a grab on a window that is not viewable, so the map request must be
    // processed before the first try.
    XSync(display, False);
    for (int attempt = 0; attempt < kGrabAttempts; ++attempt) {
        const int pointer =
            XGrabPointer(display, window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                         GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (pointer == GrabSuccess &&
            XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess)
            return true;
        // Gives back a pointer won without the keyboard, so a failed call leaves nothing held.
        // Twenty tries 10 ms apart block the thread for about 200 ms at worst.
        XUngrabPointer(display, CurrentTime);
        std::this_thread::sleep_for(kGrabRetry);
    }
    return false;
}

void releaseGrab(Display* display) {
    XUngrabPointer(display, CurrentTime);
    XUngrabKeyboard(display, CurrentTime);
}

void runModal(Display* display, Window window, const ModalOwner& owner,
              const std::function<bool(XEvent&)>& handle) {
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.xany.window == window) {
                if (handle(event)) return;
            } else if (event.type != KeyPress && event.type != KeyRelease) {
                if (owner.otherEvent) owner.otherEvent(event);
            }
            if (owner.gone && owner.gone()) return;
        }
        const int wait = owner.idle ? owner.idle() : -1;
        // The owner's idle work may have read events into Xlib's queue, where poll on the socket
        // would not notice them.
        if (XPending(display)) continue;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        ::poll(&connection, 1, wait);
    }
}

void present(Display* display, Window window, cairo_surface_t* image, int width, int height) {
    cairo_surface_flush(image);
    const int screen = DefaultScreen(display);
    cairo_surface_t* target =
        cairo_xlib_surface_create(display, window, DefaultVisual(display, screen), width, height);
    cairo_t* out = cairo_create(target);
    // Replaces the window's pixels instead of blending with them.
    cairo_set_operator(out, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(out, image, 0, 0);
    cairo_paint(out);
    cairo_destroy(out);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    XFlush(display);
}

}  // namespace zur::x11

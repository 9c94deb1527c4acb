#include "platform/x11/PopupMenu.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/draw/CairoCanvas.h"
#include "platform/draw/Canvas.h"
#include "platform/draw/Path.h"
#include "platform/draw/Text.h"

namespace zur::x11 {

namespace {

constexpr double kRowHeight = 22;
constexpr double kTextSize = 13;
constexpr double kPadding = 8;
constexpr double kCheckColumn = 22;
constexpr int kGrabAttempts = 20;
constexpr auto kGrabRetry = std::chrono::milliseconds(10);
const draw::Font kFont{"HelveticaNeue-Medium", kTextSize, false};
const draw::Color kBackground{0.13, 0.135, 0.15, 1};
const draw::Color kBorder{0, 0, 0, 1};
const draw::Color kText{0.93, 0.89, 0.81, 1};
const draw::Color kHighlight{0.79, 0.64, 0.36, 1};
const draw::Color kHighlightText{0.07, 0.07, 0.08, 1};
constexpr const char* kCheckMark = "\u2713";

}  // namespace

PopupMenu::PopupMenu(Display* display, const std::vector<std::string>& items, int marked, XRectangle anchor,
                     double pixelsPerUnit)
    : display_(display),
      items_(items),
      marked_(marked >= 0 && marked < int(items.size()) ? marked : -1),
      unit_(pixelsPerUnit),
      highlighted_(marked_) {
    layOut(anchor);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            KeyPressMask | LeaveWindowMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), x_, y_, unsigned(width_),
                            unsigned(height_), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWSaveUnder | CWBackPixmap | CWEventMask, &attributes);
}

PopupMenu::~PopupMenu() {
    XUngrabPointer(display_, CurrentTime);
    XUngrabKeyboard(display_, CurrentTime);
    XDestroyWindow(display_, window_);
    XFlush(display_);
}

// Wide enough for the longest item and the anchor; below the anchor when it fits on the screen.
void PopupMenu::layOut(XRectangle anchor) {
    double widest = 0;
    for (const std::string& item : items_) widest = std::max(widest, draw::measureText(item, kFont, 0).width);
    width_ = std::max(int(anchor.width), int(std::ceil((widest + kCheckColumn + 2 * kPadding) * unit_)));
    height_ = std::max(1, int(std::ceil((double(items_.size()) * kRowHeight + 2) * unit_)));
    const int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
    const int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
    x_ = std::clamp(int(anchor.x), 0, std::max(0, screenWidth - width_));
    const int below = anchor.y + anchor.height;
    y_ = below + height_ <= screenHeight ? below : std::max(0, anchor.y - height_);
}

// Every pointer event goes to the menu while it is open, in its own coordinates, so a press outside it
// dismisses it and never reaches the panel. Another client may hold the pointer for a moment (a window
// manager finishing a click), so a few tries.
bool PopupMenu::grab() {
    for (int attempt = 0; attempt < kGrabAttempts; ++attempt) {
        const int pointer =
            XGrabPointer(display_, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                         GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (pointer == GrabSuccess &&
            XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess)
            return true;
        XUngrabPointer(display_, CurrentTime);
        std::this_thread::sleep_for(kGrabRetry);
    }
    return false;
}

int PopupMenu::run(const Owner& owner) {
    XMapRaised(display_, window_);
    XSync(display_, False);
    if (!grab()) return -1;
    draw();
    for (;;) {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.xany.window == window_) {
                if (handle(event)) return chosen_;
            } else if (event.type != KeyPress && event.type != KeyRelease) {
                if (owner.otherEvent) owner.otherEvent(event);
            }
        }
        const int wait = owner.idle ? owner.idle() : -1;
        if (XPending(display_)) continue;
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&connection, 1, wait);
    }
}

bool PopupMenu::handle(XEvent& event) {
    switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) draw();
            return false;
        case MotionNotify:
            highlight(itemAt(event.xmotion.x, event.xmotion.y));
            return false;
        case ButtonPress:
            // A press outside the menu dismisses it; inside, the release chooses.
            return itemAt(event.xbutton.x, event.xbutton.y) < 0 &&
                   (event.xbutton.x < 0 || event.xbutton.y < 0 || event.xbutton.x >= width_ ||
                    event.xbutton.y >= height_);
        case ButtonRelease: {
            const int item = itemAt(event.xbutton.x, event.xbutton.y);
            if (item < 0) return false;
            chosen_ = item;
            return true;
        }
        case KeyPress:
            return key(event.xkey);
        default:
            return false;
    }
}

bool PopupMenu::key(XKeyEvent& event) {
    const KeySym symbol = XLookupKeysym(&event, 0);
    const int last = int(items_.size()) - 1;
    switch (symbol) {
        case XK_Escape:
            return true;
        case XK_Return:
        case XK_KP_Enter:
        case XK_space:
            chosen_ = highlighted_;
            return true;
        case XK_Up:
        case XK_KP_Up:
            highlight(highlighted_ < 0 ? last : std::max(0, highlighted_ - 1));
            return false;
        case XK_Down:
        case XK_KP_Down:
            highlight(std::min(last, highlighted_ + 1));
            return false;
        case XK_Home:
            highlight(last >= 0 ? 0 : -1);
            return false;
        case XK_End:
            highlight(last);
            return false;
        default:
            return false;
    }
}

void PopupMenu::highlight(int index) {
    if (index == highlighted_) return;
    highlighted_ = index;
    draw();
}

int PopupMenu::itemAt(int x, int y) const {
    if (x < 0 || x >= width_ || y < 0) return -1;
    const int row = int(std::floor((y / unit_ - 1) / kRowHeight));
    return row >= 0 && row < int(items_.size()) ? row : -1;
}

// Drawn into an image first and copied to the window in one step, so the menu never shows half drawn.
void PopupMenu::draw() {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    cairo_t* cr = cairo_create(image);
    {
        draw::CairoCanvas canvas(cr);
        canvas.scale(unit_, unit_);
        const double w = width_ / unit_, h = height_ / unit_;
        canvas.fill(draw::Path::rect({0, 0, w, h}), kBorder);
        canvas.fill(draw::Path::rect({1, 1, w - 2, h - 2}), kBackground);
        const double lineHeight = draw::measureText("Ag", kFont, 0).height;
        for (size_t i = 0; i < items_.size(); ++i) {
            const double top = 1 + double(i) * kRowHeight;
            const bool lit = int(i) == highlighted_;
            if (lit) canvas.fill(draw::Path::rect({1, top, w - 2, kRowHeight}), kHighlight);
            const draw::Color ink = lit ? kHighlightText : kText;
            const double textTop = top + (kRowHeight - lineHeight) / 2;
            if (int(i) == marked_) canvas.drawText(kCheckMark, kFont, {kPadding, textTop}, ink, 0);
            canvas.drawText(items_[i], kFont, {kPadding + kCheckColumn, textTop}, ink, 0);
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(image);

    const int screen = DefaultScreen(display_);
    cairo_surface_t* target =
        cairo_xlib_surface_create(display_, window_, DefaultVisual(display_, screen), width_, height_);
    cairo_t* out = cairo_create(target);
    cairo_set_operator(out, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(out, image, 0, 0);
    cairo_paint(out);
    cairo_destroy(out);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    cairo_surface_destroy(image);
    XFlush(display_);
}

}  // namespace zur::x11

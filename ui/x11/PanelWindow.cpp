#include "ui/x11/PanelWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/draw/CairoBitmap.h"
#include "platform/draw/Canvas.h"
#include "platform/foundation/MainQueue.h"
#include "platform/x11/PopupMenu.h"
#include "platform/x11/SmoothScroll.h"
#include "platform/x11/TextField.h"
#include "ui/PanelCompositor.h"

namespace zur::x11 {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollPeriod = std::chrono::microseconds(1'000'000 / 30);
constexpr double kReferenceDpi = 96;
constexpr double kLowestBacking = 0.5;
constexpr double kHighestBacking = 4;
constexpr unsigned kLeftButton = 1, kRightButton = 3, kWheelUp = 4, kWheelDown = 5;
// A smooth device reports ten points per notch; the controller takes a tenth of a precise delta, so one
// notch of either kind moves a knob equally far.
constexpr double kPointsPerNotch = 10;
constexpr double kPreciseFactor = 0.1;
constexpr double kLineDelta = 1.0;
constexpr Time kDoubleClickMs = 400;
constexpr double kDoubleClickSlop = 4;
// Scales closer than this are the same scale (as the controller's grip counts them).
constexpr double kScaleStep = 0.004;
// What shows around a panel in a window larger than it: the faceplate's dark plate.
constexpr double kMarginGrey = 0x17 / 255.0;
// Without a timer to wait for, run() still looks at keepGoing this often.
constexpr int kIdleWaitMs = 100;
// A grip drag whose pointer has not moved for this long gets a sharp frame at the scale reached.
constexpr auto kResizeRest = std::chrono::milliseconds(150);

// Xft.dpi from the screen's resource database as it stands now (the copy Xlib keeps from the connection's
// start goes stale when the desktop changes it); 0 when it names none.
double screenDpi(Display* display) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, 0, 1 << 20, False,
                           XA_STRING, &type, &format, &count, &after, &data) != Success ||
        data == nullptr)
        return 0;
    const std::string resources(reinterpret_cast<char*>(data), count);
    XFree(data);
    for (size_t at = 0; at < resources.size();) {
        size_t end = resources.find('\n', at);
        if (end == std::string::npos) end = resources.size();
        const std::string line = resources.substr(at, end - at);
        at = end + 1;
        if (line.rfind("Xft.dpi:", 0) != 0) continue;
        const double dpi = std::strtod(line.c_str() + std::strlen("Xft.dpi:"), nullptr);
        if (std::isfinite(dpi) && dpi > 0) return dpi;
    }
    return 0;
}

// The part of the screen windows may take, in pixels: the window manager's work area on the current
// desktop when it publishes one, else the whole screen.
std::pair<int, int> workArea(Display* display) {
    const Window root = DefaultRootWindow(display);
    const int screen = DefaultScreen(display);
    std::pair<int, int> area{DisplayWidth(display, screen), DisplayHeight(display, screen)};
    auto cardinals = [&](const char* name, std::vector<long>& out) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom(display, name, True);
        if (atom == None || XGetWindowProperty(display, root, atom, 0, 1024, False, XA_CARDINAL, &type,
                                               &format, &count, &after, &data) != Success)
            return false;
        if (data && format == 32)
            out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data) XFree(data);
        return !out.empty();
    };
    std::vector<long> areas, desktop;
    if (!cardinals("_NET_WORKAREA", areas)) return area;
    size_t current = cardinals("_NET_CURRENT_DESKTOP", desktop) ? size_t(desktop[0]) : 0;
    if (4 * current + 3 >= areas.size()) current = 0;
    if (areas[4 * current + 2] > 0 && areas[4 * current + 3] > 0)
        area = {int(areas[4 * current + 2]), int(areas[4 * current + 3])};
    return area;
}

double backingOf(Display* display) {
    const double dpi = screenDpi(display);
    if (dpi <= 0) return 1;
    return std::clamp(dpi / kReferenceDpi, kLowestBacking, kHighestBacking);
}

draw::Size viewSizeOf(const ui::PanelController& c) {
    return {std::round(c.size.width * c.uiScale), std::round((c.size.height + c.topBarHeight) * c.uiScale)};
}

}  // namespace

struct PanelWindow::Impl {
    Display* display = nullptr;
    Window window = 0;
    bool topLevel = false;
    Atom wmProtocols = None, wmDelete = None;
    std::unique_ptr<ui::PanelController> controller;
    std::optional<ui::PanelCompositor> compositor;
    std::optional<SmoothScroll> scrolling;
    WindowOptions options;
    double backing = 1;
    int pixelWidth = 0, pixelHeight = 0;    // the panel
    int windowWidth = 0, windowHeight = 0;  // the window: larger than the panel where a host made it so
    int hostWidth = 0, hostHeight = 0;      // the host's window we are embedded in
    cairo_surface_t* target = nullptr;      // the window
    bool mapped = false, closed = false, destroyed = false, needsDraw = false, menuRan = false;
    bool exposed = true;  // the window lost its pixels: the whole frame is copied again
    Clock::time_point lastMotion;
    bool buttonDown = false;
    std::optional<Clock::time_point> nextPoll;
    Stats stats;
    Time lastClickTime = 0;
    draw::Point lastClickPoint;
    int clickCount = 0;
    Cursor resizeCursor = None;
    bool resizeCursorShown = false;

    ~Impl();
    draw::Size viewSize() const;
    void updatePixelSize();
    void createWindow();
    void describeTopLevel();
    void fixSizeHints();
    void resize();
    void setBacking(double scale);
    void fitScreen();

    void handle(XEvent& event);
    void handleInput(XGenericEventCookie& cookie);
    void press(unsigned button, draw::Point pixel, Time time, bool shift, bool emulated);
    void release(unsigned button);
    void motion(draw::Point pixel, bool shift);
    void key(XKeyEvent& event);
    void showResizeCursor(bool shown);
    // The modal windows' loop: the panel goes on being shown and polled while they are open; its input
    // waits.
    ModalOwner modalOwner();
    XRectangle rootRectangle(draw::Rect viewFrame) const;
    draw::Point viewPoint(draw::Point pixel) const {
        return {(pixel.x - panelX()) / backing, (pixel.y - panelY()) / backing};
    }
    // Where the panel sits in a window larger than it: centred.
    int panelX() const { return std::max(0, (windowWidth - pixelWidth) / 2); }
    int panelY() const { return std::max(0, (windowHeight - pixelHeight) / 2); }
    void fitWindow();
    void followHost(int width, int height);
    void paintMargins(cairo_t* out);
    int countClick(draw::Point view, Time time);

    void startTimer();
    void pollIfDue();
    int millisecondsToPoll() const;
    void drawPanel();
    void sharpenResting();
    void processEvents();
};

PanelWindow::Impl::~Impl() {
    compositor.reset();
    controller.reset();
    if (target) cairo_surface_destroy(target);
    if (display && resizeCursor != None) XFreeCursor(display, resizeCursor);
    if (display) {
        if (window && !destroyed) XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
}

// View units: round(width * uiScale) x round((height + bar) * uiScale), half away from zero.
draw::Size PanelWindow::Impl::viewSize() const {
    return viewSizeOf(*controller);
}

void PanelWindow::Impl::updatePixelSize() {
    std::tie(pixelWidth, pixelHeight) = pixelSize(*controller, backing);
}

void PanelWindow::Impl::createWindow() {
    const int screen = DefaultScreen(display);
    const Window parent = options.parent ? Window(options.parent) : RootWindow(display, screen);
    XSetWindowAttributes attributes{};
    // No background: the panel covers every pixel, and a cleared window would flash before each draw.
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | LeaveWindowMask;
    if (!scrolling->available())
        attributes.event_mask |= ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    windowWidth = pixelWidth;
    windowHeight = pixelHeight;
    window =
        XCreateWindow(display, parent, 0, 0, unsigned(pixelWidth), unsigned(pixelHeight), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
    scrolling->selectPointerEvents(window);
    if (options.parent) {
        // The host's window: its size is the size the host wants the editor to have.
        XSelectInput(display, parent, StructureNotifyMask);
        XWindowAttributes host{};
        if (XGetWindowAttributes(display, parent, &host)) hostWidth = host.width, hostHeight = host.height;
    }
    // The screen's resources carry Xft.dpi (a change there is a change of the backing scale) and the
    // window manager's work area.
    XSelectInput(display, RootWindow(display, screen), PropertyChangeMask);
    if (topLevel) describeTopLevel();
    target =
        cairo_xlib_surface_create(display, window, DefaultVisual(display, screen), pixelWidth, pixelHeight);
}

void PanelWindow::Impl::describeTopLevel() {
    XStoreName(display, window, options.title.c_str());
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(options.title.data()), int(options.title.size()));
    XClassHint classHint{const_cast<char*>("vostral"), const_cast<char*>("Vostral")};
    XSetClassHint(display, window, &classHint);
    // Input true: the window manager gives the window focus, and the click that does so reaches the panel.
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(display, window, &hints);
    wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    wmDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &wmDelete, 1);
    fixSizeHints();
}

// The panel decides its size (the grip); the window manager is asked not to offer another.
void PanelWindow::Impl::fixSizeHints() {
    XSizeHints* size = XAllocSizeHints();
    size->flags = PMinSize | PMaxSize | PSize;
    size->min_width = size->max_width = size->width = pixelWidth;
    size->min_height = size->max_height = size->height = pixelHeight;
    XSetWMNormalHints(display, window, size);
    XFree(size);
}

void PanelWindow::Impl::resize() {
    const int oldWidth = pixelWidth, oldHeight = pixelHeight;
    updatePixelSize();
    needsDraw = true;
    if (pixelWidth == oldWidth && pixelHeight == oldHeight) return;
    if (topLevel) fixSizeHints();
    fitWindow();
}

// A top-level window is the panel's size. An embedded one is at least as large as the host's window, so
// that a panel made smaller than a host that does not shrink is shown centred on a painted window rather
// than over what the host left there.
void PanelWindow::Impl::fitWindow() {
    const int width = topLevel ? pixelWidth : std::max(pixelWidth, hostWidth);
    const int height = topLevel ? pixelHeight : std::max(pixelHeight, hostHeight);
    exposed = true;
    needsDraw = true;
    if (width == windowWidth && height == windowHeight) return;
    windowWidth = width;
    windowHeight = height;
    XResizeWindow(display, window, unsigned(width), unsigned(height));
    cairo_xlib_surface_set_size(target, width, height);
}

// The host gave its window a new size: the panel takes the largest scale that fits it, and keeps it as
// a grip drag would. The host's answer to our own resize request changes nothing.
void PanelWindow::Impl::followHost(int width, int height) {
    if (width == hostWidth && height == hostHeight) return;
    hostWidth = width;
    hostHeight = height;
    ui::PanelController& c = *controller;
    // Until the panel has been shown, the host is still settling on the size the panel asked for.
    if (stats.draws > 0 && !(width == pixelWidth && height == pixelHeight) && !c.resizing) {
        const double fits =
            std::min(width / (backing * c.size.width), height / (backing * (c.size.height + c.topBarHeight)));
        const double scale = std::clamp(std::floor(fits * 1000) / 1000, c.minScale, c.largestScale());
        if (std::fabs(scale - c.uiScale) >= kScaleStep) {
            c.uiScale = scale;
            c.saveScale();
            updatePixelSize();
        }
    }
    fitWindow();
}

// A new backing scale renders the static artwork again at the new resolution, and the window keeps its
// size in view units.
void PanelWindow::Impl::setBacking(double scale) {
    backing = scale;
    stats.backingScale = scale;
    controller->backingScale = scale;
    controller->staticCache.reset();
    if (compositor) compositor->invalidate();
    fitScreen();
    resize();
}

// The grip stops where the window would outgrow the screen's work area; a stored scale too large for
// this screen is shown at the largest that fits, and stays stored until the user resizes.
void PanelWindow::Impl::fitScreen() {
    ui::PanelController& c = *controller;
    const auto [width, height] = workArea(display);
    const double fits =
        std::min(width / (backing * c.size.width), height / (backing * (c.size.height + c.topBarHeight)));
    c.maxScale = std::floor(fits * 1000) / 1000;
    if (c.uiScale > c.largestScale()) c.uiScale = c.largestScale();
}

void PanelWindow::Impl::startTimer() {
    // One deadline, replaced and never added to: exactly one timer whatever the maps and unmaps.
    nextPoll = Clock::now() + kPollPeriod;
    stats.timerRunning = true;
    ++stats.timerStarts;
}

void PanelWindow::Impl::pollIfDue() {
    if (!nextPoll || Clock::now() < *nextPoll) return;
    *nextPoll += kPollPeriod;
    // A late tick does not bring a burst of catching up.
    if (*nextPoll < Clock::now()) *nextPoll = Clock::now() + kPollPeriod;
    foundation::MainQueue::drain();
    ++stats.polls;
    if (controller->poll()) needsDraw = true;
}

int PanelWindow::Impl::millisecondsToPoll() const {
    if (!nextPoll) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*nextPoll - Clock::now()).count();
    return int(std::max<long long>(0, left) + 1);
}

// The compositor brings its frame up to date; what changed (all of it after an expose) is copied to the
// window.
void PanelWindow::Impl::drawPanel() {
    needsDraw = false;
    if (!mapped || destroyed) return;
    std::vector<ui::PanelCompositor::PixelRect> changed = compositor->update();
    const auto* frame = dynamic_cast<const draw::CairoBitmap*>(compositor->frame());
    if (frame == nullptr) return;
    if (exposed) changed = {{0, 0, frame->pixelWidth(), frame->pixelHeight()}};
    if (changed.empty() && !exposed) return;
    cairo_surface_flush(frame->surface());
    cairo_t* out = cairo_create(target);
    if (exposed) paintMargins(out);
    exposed = false;
    const int x = panelX(), y = panelY();
    for (const auto& r : changed) cairo_rectangle(out, x + r.x, y + r.y, r.width, r.height);
    cairo_clip(out);
    cairo_set_operator(out, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(out, frame->surface(), x, y);
    cairo_paint(out);
    cairo_destroy(out);
    cairo_surface_flush(target);
    XFlush(display);
    ++stats.draws;
}

// A grip drag draws stretched frames while the pointer moves, and a sharp one once it rests.
void PanelWindow::Impl::sharpenResting() {
    if (!controller->resizing || !compositor->stretchWhileResizing) return;
    if (Clock::now() - lastMotion < kResizeRest) return;
    compositor->stretchWhileResizing = false;
    needsDraw = true;
}

// Every pixel of the window around the panel, so nothing of an earlier, larger panel stays behind.
void PanelWindow::Impl::paintMargins(cairo_t* out) {
    const int x = panelX(), y = panelY();
    cairo_save(out);
    cairo_rectangle(out, 0, 0, windowWidth, windowHeight);
    cairo_rectangle(out, x, y, pixelWidth, pixelHeight);
    cairo_set_fill_rule(out, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgb(out, kMarginGrey, kMarginGrey, kMarginGrey);
    cairo_fill(out);
    cairo_restore(out);
}

int PanelWindow::Impl::countClick(draw::Point view, Time time) {
    const bool again = clickCount > 0 && time - lastClickTime <= kDoubleClickMs &&
                       std::abs(view.x - lastClickPoint.x) <= kDoubleClickSlop &&
                       std::abs(view.y - lastClickPoint.y) <= kDoubleClickSlop;
    clickCount = again ? clickCount + 1 : 1;
    lastClickTime = time;
    lastClickPoint = view;
    return clickCount;
}

// Presses act whether or not the window has the focus: the first click into an inactive window already
// turns a knob.
void PanelWindow::Impl::press(unsigned button, draw::Point pixel, Time time, bool shift, bool emulated) {
    const draw::Point view = viewPoint(pixel);
    if (button == kLeftButton) {
        buttonDown = true;
        menuRan = false;
        controller->mouseDown(view, countClick(view, time), shift);
        // A menu opened by the press took its release.
        if (menuRan) buttonDown = false;
        needsDraw = true;
    } else if (button == kRightButton && !buttonDown) {
        menuRan = false;
        controller->contextClick(view);
        needsDraw = true;
    } else if ((button == kWheelUp || button == kWheelDown) && !emulated) {
        controller->scroll(view, button == kWheelUp ? kLineDelta : -kLineDelta, shift);
        needsDraw = true;
    }
}

void PanelWindow::Impl::release(unsigned button) {
    if (button != kLeftButton || !buttonDown) return;
    buttonDown = false;
    controller->mouseUp();
    needsDraw = true;
}

void PanelWindow::Impl::motion(draw::Point pixel, bool shift) {
    if (!buttonDown) {
        showResizeCursor(controller->onGrip(viewPoint(pixel)));
        controller->mouseMoved(viewPoint(pixel));
        needsDraw = true;
        return;
    }
    lastMotion = Clock::now();
    compositor->stretchWhileResizing = true;
    controller->mouseDragged(viewPoint(pixel), shift);
    needsDraw = true;
}

// Keys act on the control under the pointer.
void PanelWindow::Impl::key(XKeyEvent& event) {
    using Key = ui::PanelController::Key;
    std::optional<Key> k;
    const KeySym symbol = XLookupKeysym(&event, 0);
    if (event.state & ControlMask) {
        const bool shift = (event.state & ShiftMask) != 0;
        bool stepped = false;
        if (symbol == XK_z) stepped = shift ? controller->redo() : controller->undo();
        if (symbol == XK_y) stepped = controller->redo();
        if (stepped) needsDraw = true;
        return;
    }
    switch (symbol) {
        case XK_Up:
            k = Key::Up;
            break;
        case XK_Down:
            k = Key::Down;
            break;
        case XK_Page_Up:
            k = Key::PageUp;
            break;
        case XK_Page_Down:
            k = Key::PageDown;
            break;
        case XK_Home:
            k = Key::Home;
            break;
        case XK_End:
            k = Key::End;
            break;
        case XK_Delete:
        case XK_BackSpace:
            k = Key::Default;
            break;
        default:
            return;
    }
    if (controller->keyDown(*k, (event.state & ShiftMask) != 0)) needsDraw = true;
}

void PanelWindow::Impl::showResizeCursor(bool shown) {
    if (shown == resizeCursorShown) return;
    resizeCursorShown = shown;
    if (shown && resizeCursor == None) resizeCursor = XCreateFontCursor(display, XC_bottom_right_corner);
    if (shown)
        XDefineCursor(display, window, resizeCursor);
    else
        XUndefineCursor(display, window);
}

void PanelWindow::Impl::handleInput(XGenericEventCookie& cookie) {
    if (cookie.evtype == XI_DeviceChanged) {
        scrolling->refresh();
        return;
    }
    const auto* e = static_cast<const XIDeviceEvent*>(cookie.data);
    if (cookie.evtype == XI_Enter) {
        scrolling->refresh();
        return;
    }
    const draw::Point pixel{e->event_x, e->event_y};
    const bool shift = (e->mods.effective & ShiftMask) != 0;
    switch (cookie.evtype) {
        case XI_ButtonPress:
            press(unsigned(e->detail), pixel, e->time, shift, (e->flags & XIPointerEmulated) != 0);
            break;
        case XI_ButtonRelease:
            if (!(e->flags & XIPointerEmulated)) release(unsigned(e->detail));
            break;
        case XI_Motion: {
            const auto notches = scrolling->notches(e->sourceid, e->valuators.values, e->valuators.mask,
                                                    e->valuators.mask_len);
            if (notches && *notches != 0) {
                controller->scroll(viewPoint(pixel), *notches * kPointsPerNotch * kPreciseFactor, shift);
                needsDraw = true;
            }
            motion(pixel, shift);
            break;
        }
        default:
            break;
    }
}

void PanelWindow::Impl::handle(XEvent& event) {
    if (event.type == GenericEvent && event.xcookie.extension == scrolling->opcode()) {
        if (XGetEventData(display, &event.xcookie)) {
            handleInput(event.xcookie);
            XFreeEventData(display, &event.xcookie);
        }
        return;
    }
    if (event.type == PropertyNotify) {
        if (event.xproperty.atom == XA_RESOURCE_MANAGER && options.backingScale <= 0)
            setBacking(backingOf(display));
        if (event.xproperty.atom == XInternAtom(display, "_NET_WORKAREA", False)) {
            const double before = controller->uiScale;
            fitScreen();
            if (controller->uiScale != before) resize();
        }
        return;
    }
    if (event.type == ConfigureNotify && options.parent &&
        event.xconfigure.window == Window(options.parent)) {
        followHost(event.xconfigure.width, event.xconfigure.height);
        return;
    }
    if (event.xany.window != window) return;
    switch (event.type) {
        case Expose:
            exposed = true;
            if (event.xexpose.count == 0) needsDraw = true;
            break;
        case MapNotify:
            mapped = true;
            exposed = true;
            controller->backingScale = backing;
            startTimer();
            needsDraw = true;
            break;
        case UnmapNotify:
            // A panel that is not shown polls nothing.
            mapped = false;
            nextPoll.reset();
            stats.timerRunning = false;
            break;
        case DestroyNotify:
            destroyed = true;
            closed = true;
            mapped = false;
            nextPoll.reset();
            stats.timerRunning = false;
            break;
        case ClientMessage:
            if (event.xclient.message_type == wmProtocols && Atom(event.xclient.data.l[0]) == wmDelete)
                closed = true;
            break;
        case ButtonPress:
            press(event.xbutton.button, {double(event.xbutton.x), double(event.xbutton.y)},
                  event.xbutton.time, (event.xbutton.state & ShiftMask) != 0, false);
            break;
        case ButtonRelease:
            release(event.xbutton.button);
            break;
        case MotionNotify:
            motion({double(event.xmotion.x), double(event.xmotion.y)},
                   (event.xmotion.state & ShiftMask) != 0);
            break;
        case KeyPress:
            key(event.xkey);
            break;
        case LeaveNotify:
            controller->mouseExited();
            needsDraw = true;
            break;
        default:
            break;
    }
}

void PanelWindow::Impl::processEvents() {
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        handle(event);
    }
}

std::shared_ptr<PanelWindow> PanelWindow::open(std::unique_ptr<ui::PanelController> controller,
                                               const WindowOptions& options, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return std::shared_ptr<PanelWindow>();
    };
    if (!controller) return fail("There is no panel to show.");
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        return fail(std::string("Cannot open the X display \"") + (name ? name : "") +
                    "\"; the editor needs a running X server.");
    }
    auto impl = std::make_unique<Impl>();
    impl->display = display;
    impl->options = options;
    impl->topLevel = options.parent == 0;
    impl->controller = std::move(controller);
    impl->scrolling.emplace(display);
    impl->backing = options.backingScale > 0 ? options.backingScale : backingOf(display);
    impl->stats.backingScale = impl->backing;
    impl->fitScreen();
    impl->compositor.emplace(*impl->controller);
    impl->updatePixelSize();
    impl->createWindow();

    std::shared_ptr<PanelWindow> window(new PanelWindow(std::move(impl)));
    ui::PanelController& c = *window->impl_->controller;
    c.poll();
    c.view = std::static_pointer_cast<ui::PanelView>(window);
    std::weak_ptr<PanelWindow> weak = window;
    c.onResize = [weak] {
        if (const auto shown = weak.lock()) {
            shown->impl_->resize();
            if (shown->onSizeChange) shown->onSizeChange(shown->impl_->pixelWidth, shown->impl_->pixelHeight);
        }
    };
    XMapRaised(display, window->impl_->window);
    XFlush(display);
    return window;
}

PanelWindow::PanelWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::pair<int, int> PanelWindow::pixelSize(const ui::PanelController& c, double backing) {
    const draw::Size view = viewSizeOf(c);
    return {std::max(1, int(std::lround(view.width * backing))),
            std::max(1, int(std::lround(view.height * backing)))};
}

PanelWindow::~PanelWindow() = default;

unsigned long PanelWindow::windowId() const {
    return impl_->window;
}

int PanelWindow::connectionFd() const {
    return ConnectionNumber(impl_->display);
}

ui::PanelController& PanelWindow::controller() {
    return *impl_->controller;
}

bool PanelWindow::idle() {
    impl_->processEvents();
    impl_->pollIfDue();
    impl_->sharpenResting();
    if (impl_->needsDraw) impl_->drawPanel();
    return !impl_->closed;
}

void PanelWindow::run(const std::function<bool()>& keepGoing) {
    while (idle()) {
        if (keepGoing && !keepGoing()) return;
        int wait = impl_->millisecondsToPoll();
        if (keepGoing && (wait < 0 || wait > kIdleWaitMs)) wait = kIdleWaitMs;
        XFlush(impl_->display);
        if (XEventsQueued(impl_->display, QueuedAlready) > 0) continue;
        pollfd connection{connectionFd(), POLLIN, 0};
        ::poll(&connection, 1, wait);
    }
}

PanelWindow::Stats PanelWindow::stats() const {
    return impl_->stats;
}

XRectangle PanelWindow::Impl::rootRectangle(draw::Rect frame) const {
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display),
                          panelX() + int(std::lround(frame.x * backing)),
                          panelY() + int(std::lround(frame.y * backing)), &rootX, &rootY, &child);
    return {short(rootX), short(rootY), static_cast<unsigned short>(std::lround(frame.width * backing)),
            static_cast<unsigned short>(std::lround(frame.height * backing))};
}

ModalOwner PanelWindow::Impl::modalOwner() {
    ModalOwner owner;
    owner.otherEvent = [this](XEvent& event) {
        if (event.type == GenericEvent || event.type == ButtonPress || event.type == ButtonRelease ||
            event.type == MotionNotify)
            return;
        handle(event);
    };
    owner.idle = [this] {
        pollIfDue();
        if (needsDraw) drawPanel();
        return millisecondsToPoll();
    };
    owner.gone = [this] { return closed || destroyed; };
    return owner;
}

int PanelWindow::popUpMenu(const std::vector<MenuItem>& items, int selected, draw::Rect frame) {
    Impl& d = *impl_;
    d.menuRan = true;
    std::vector<PopupMenu::Item> shown;
    shown.reserve(items.size());
    for (const MenuItem& item : items) shown.push_back({item.title, item.enabled});
    PopupMenu menu(d.display, shown, selected, d.rootRectangle(frame), d.controller->uiScale * d.backing);
    return menu.run(d.modalOwner());
}

bool PanelWindow::editText(const std::string& text, draw::Rect frame, const TextCheck& apply) {
    Impl& d = *impl_;
    d.menuRan = true;
    TextField field(d.display, text, d.rootRectangle(frame), d.controller->uiScale * d.backing);
    const bool applied = field.run(d.modalOwner(), apply);
    d.needsDraw = true;
    return applied;
}

}  // namespace zur::x11

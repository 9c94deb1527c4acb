/*
 * Lets the user pick one row from a list in a borderless window placed at an anchor rectangle. The
 * constructor fixes size and position, and run then grabs the input and feeds events to handle
 * until one of them ends the loop. Mouse and keyboard both move a single highlighted index, and
 * each change of it repaints the whole menu. An item with an empty title is a separator. Layout is
 * in drawing units, while the window and its events are in pixels, with unit_ converting between
 * them.
 */
#include "platform/x11/PopupMenu.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/draw/CairoCanvas.h"
#include "platform/draw/Canvas.h"
#include "platform/draw/Path.h"
#include "platform/draw/Text.h"
#include "platform/x11/ModalLoop.h"
#include "platform/x11/PopupStyle.h"

namespace zur::x11 {

namespace {

using namespace popup_style;

constexpr double kRowHeight = 22;
constexpr double kSeparatorHeight = 9;
constexpr double kCheckColumn = 22;
constexpr const char* kCheckMark = "\u2713";

}  // namespace

// An out-of-range mark becomes -1. The highlight starts on the marked row if that can be chosen;
// choosable reads items_, so items_ and marked_ must be initialized before highlighted_.
PopupMenu::PopupMenu(Display* display, const std::vector<Item>& items, int marked, XRectangle anchor,
                     double pixelsPerUnit)
    : display_(display),
      items_(items),
      marked_(marked >= 0 && marked < int(items.size()) ? marked : -1),
      unit_(pixelsPerUnit),
      highlighted_(choosable(marked_) ? marked_ : -1) {
    layOut(anchor);
    XSetWindowAttributes attributes{};
    // Keeps the window manager from placing or decorating the menu.
    attributes.override_redirect = True;
    attributes.save_under = True;
    // With no background the server does not clear the window before a repaint, which would
    // flicker.
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            KeyPressMask | LeaveWindowMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), x_, y_, unsigned(width_),
                            unsigned(height_), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWSaveUnder | CWBackPixmap | CWEventMask, &attributes);
}

PopupMenu::~PopupMenu() {
    // The grab is released here and not in run, so it lasts as long as the object.
    releaseGrab(display_);
    XDestroyWindow(display_, window_);
    XFlush(display_);
}

// Wide enough for the longest item and the anchor; below the anchor when it fits on the screen.
void PopupMenu::layOut(XRectangle anchor) {
    double widest = 0;
    for (const Item& item : items_) widest = std::max(widest, draw::measureText(item.title, kFont, 0).width);
    width_ = std::max(int(anchor.width), int(std::ceil((widest + kCheckColumn + 2 * kPadding) * unit_)));
    // The extra unit is the bottom border. Two rows and a separator end at 1 + 22 + 22 + 9 = 54,
    // so 55 units, or 83 pixels at 1.5 pixels per unit.
    height_ = std::max(1, int(std::ceil((rowTop(int(items_.size())) + 1) * unit_)));
    const int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
    const int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow; a
    // menu wider than the screen starts at its left edge.
    x_ = std::clamp(int(anchor.x), 0, std::max(0, screenWidth - width_));
    const int below = anchor.y + anchor.height;
    // On a 1080-pixel screen, a 110-pixel menu for an anchor at 1000 with height 20 would end at
    // 1130, so it goes above, at 890.
    y_ = below + height_ <= screenHeight ? below : std::max(0, anchor.y - height_);
}

int PopupMenu::run(const ModalOwner& owner) {
    if (!mapAndGrab(display_, window_)) return -1;
    draw();
    runModal(display_, window_, owner, [this](XEvent& event) { return handle(event); });
    return chosen_;
}

bool PopupMenu::handle(XEvent& event) {
    switch (event.type) {
        case Expose:
            // Each paint covers the whole menu, so only the last of a series of exposures needs
            // one.
            if (event.xexpose.count == 0) draw();
            return false;
        case MotionNotify:
            highlight(itemAt(event.xmotion.x, event.xmotion.y));
            return false;
        // The bounds are tested too because itemAt also answers -1 on the top and bottom border,
        // where a press must not dismiss.
        case ButtonPress:
            // A press outside the menu dismisses it; inside, the release chooses.
            return itemAt(event.xbutton.x, event.xbutton.y) < 0 &&
                   (event.xbutton.x < 0 || event.xbutton.y < 0 || event.xbutton.x >= width_ ||
                    event.xbutton.y >= height_);
        case ButtonRelease: {
            const int item = itemAt(event.xbutton.x, event.xbutton.y);
            // A release outside, on a separator or on a disabled row leaves the menu open.
            if (!choosable(item)) return false;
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
            // Without a highlight this stores -1 and still closes the menu.
            chosen_ = highlighted_;
            return true;
        case XK_Up:
        case XK_KP_Up:
            // With nothing highlighted, Up starts one past the end so that the last row is
            // examined first; Down gets the same effect at the top from -1.
            highlight(nextChoosable(highlighted_ < 0 ? last + 1 : highlighted_, -1));
            return false;
        case XK_Down:
        case XK_KP_Down:
            highlight(nextChoosable(highlighted_, +1));
            return false;
        case XK_Home:
            highlight(nextChoosable(-1, +1));
            return false;
        case XK_End:
            highlight(nextChoosable(last + 1, -1));
            return false;
        default:
            return false;
    }
}

// Keeps highlighted_ either -1 or choosable, and skips the repaint when pointer motion stays
// within one row.
void PopupMenu::highlight(int index) {
    if (!choosable(index)) index = -1;
    if (index == highlighted_) return;
    highlighted_ = index;
    draw();
}

bool PopupMenu::choosable(int index) const {
    return index >= 0 && index < int(items_.size()) && !items_[size_t(index)].title.empty() &&
           items_[size_t(index)].enabled;
}

// Skips separators and disabled rows and does not wrap: at the last choosable row, Down stays
// there. The start itself may lie just outside the list, and then -1 means nothing can be chosen.
int PopupMenu::nextChoosable(int from, int step) const {
    for (int i = from + step; i >= 0 && i < int(items_.size()); i += step)
        if (choosable(i)) return i;
    return choosable(from) ? from : -1;
}

// Starts below the one-unit border. Heights 22, 9 and 22 give tops 1, 23 and 32; an index equal to
// the item count gives the bottom edge, 54.
double PopupMenu::rowTop(int index) const {
    double top = 1;
    for (int i = 0; i < index && i < int(items_.size()); ++i)
        top += items_[size_t(i)].title.empty() ? kSeparatorHeight : kRowHeight;
    return top;
}

// Rows include their top edge but not their bottom one: at 2 pixels per unit, y 45 is 22.5 and
// hits row 0, y 46 is 23 and hits row 1. Separators are returned too, so callers check choosable.
int PopupMenu::itemAt(int x, int y) const {
    if (x < 0 || x >= width_ || y < 0) return -1;
    const double at = y / unit_;
    for (int i = 0; i < int(items_.size()); ++i)
        if (at >= rowTop(i) && at < rowTop(i + 1)) return i;
    return -1;
}

// Drawn into an image first and copied to the window in one step, so the menu never shows half drawn.
void PopupMenu::draw() {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    cairo_t* cr = cairo_create(image);
    {
        // The inner scope ends the canvas before the context it draws on is destroyed.
        draw::CairoCanvas canvas(cr);
        canvas.scale(unit_, unit_);
        const double w = width_ / unit_, h = height_ / unit_;
        // Filling everything and then an area one unit smaller on each side leaves the border as a
        // frame.
        canvas.fill(draw::Path::rect({0, 0, w, h}), kBorder);
        canvas.fill(draw::Path::rect({1, 1, w - 2, h - 2}), kBackground);
        // One sample height serves all rows, so the text offset does not vary with a title's
        // letters.
        const double lineHeight = draw::measureText("Ag", kFont, 0).height;
        for (size_t i = 0; i < items_.size(); ++i) {
            const double top = rowTop(int(i));
            if (items_[i].title.empty()) {
                // The line sits at floor(9 / 2) = 4, leaving four units above and below it.
                canvas.fill(
                    draw::Path::rect({kPadding, top + std::floor(kSeparatorHeight / 2), w - 2 * kPadding, 1}),
                    kSeparator);
                continue;
            }
            const bool lit = int(i) == highlighted_;
            if (lit) canvas.fill(draw::Path::rect({1, top, w - 2, kRowHeight}), kHighlight);
            // A lit row needs no test for enabled, since the highlight only ever rests on
            // choosable rows.
            const draw::Color ink = lit ? kHighlightText : items_[i].enabled ? kText : kDisabledText;
            const double textTop = top + (kRowHeight - lineHeight) / 2;
            if (int(i) == marked_) canvas.drawText(kCheckMark, kFont, {kPadding, textTop}, ink, 0);
            canvas.drawText(items_[i].title, kFont, {kPadding + kCheckColumn, textTop}, ink, 0);
        }
    }
    cairo_destroy(cr);
    present(display_, window_, image, width_, height_);
    cairo_surface_destroy(image);
}

}  // namespace zur::x11

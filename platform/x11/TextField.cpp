/*
 * Keeps the edited text, its layout and its window in step. The constructor lays the field out and
 * creates the window with that size; run maps it, takes the grab and passes events to handle,
 * which sends key presses to key. After an edit or a refused Return, key lays out, resizes and
 * redraws, in that order, since drawing uses the new size. The selection flag is shared by editing
 * and drawing, and the message by the check, the layout and the drawing.
 */
#include "platform/x11/TextField.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/draw/CairoCanvas.h"
#include "platform/draw/Canvas.h"
#include "platform/draw/Path.h"
#include "platform/draw/Text.h"
#include "platform/x11/PopupStyle.h"

namespace zur::x11 {

namespace {

using namespace popup_style;

// These sizes are in layout units; unit_ turns them into pixels.
constexpr double kMinWidth = 160;
constexpr double kMinFieldHeight = 26;
constexpr double kMessageHeight = 22;
constexpr double kCaretWidth = 1.5;
constexpr size_t kMaxBytes = 256;  // more than any value or preset name needs
const draw::Color kField{0.05, 0.055, 0.06, 1};

// X hands typed characters over as Latin-1; the text is kept in UTF-8.
std::string utf8FromLatin1(const char* bytes, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const auto ch = static_cast<unsigned char>(bytes[i]);
        // Control characters and DEL are dropped, so a key such as Tab adds nothing.
        if (ch < 0x20 || ch == 0x7F) continue;
        if (ch < 0x80) {
            out += char(ch);
        } else {
            // Latin-1 codes from 0x80 up take two bytes: 0xE9 (é) becomes 0xC3 0xA9.
            out += char(0xC0 | (ch >> 6));
            out += char(0x80 | (ch & 0x3F));
        }
    }
    return out;
}

}  // namespace

TextField::TextField(Display* display, std::string text, XRectangle anchor, double pixelsPerUnit)
    : display_(display), text_(std::move(text)), anchor_(anchor), unit_(pixelsPerUnit) {
    // An empty text has nothing to highlight, so the field then opens with the caret showing.
    selected_ = !text_.empty();
    // Must come before the window is created: X refuses a window of zero width or height.
    layOut();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    // Without a background the server paints nothing of its own before draw fills the window.
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask | ButtonPressMask | KeyPressMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), x_, y_, unsigned(width_),
                            unsigned(height_), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWSaveUnder | CWBackPixmap | CWEventMask, &attributes);
}

TextField::~TextField() {
    releaseGrab(display_);
    XDestroyWindow(display_, window_);
    // Sends the queued requests now, so the window disappears even if no further X call follows
    // soon.
    XFlush(display_);
}

// Over the anchor, as wide as the anchor, the text or the message needs, and kept on the screen.
void TextField::layOut() {
    const double textWidth = draw::measureText(text_, kFont, 0).width;
    const double messageWidth = message_.empty() ? 0 : draw::measureText(message_, kFont, 0).width;
    // The minimum applies before the padding, so the narrowest field is 160 + 16 = 176 units, or
    // 352 pixels at a scale of 2.
    const double units = std::max({kMinWidth, textWidth, messageWidth}) + 2 * kPadding;
    const int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
    const int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
    width_ = std::min(screenWidth, std::max(int(anchor_.width), int(std::ceil(units * unit_))));
    fieldHeight_ = std::max(int(anchor_.height), int(std::ceil(kMinFieldHeight * unit_)));
    height_ = fieldHeight_ + (message_.empty() ? 0 : int(std::ceil(kMessageHeight * unit_)));
    // Centred on the anchor, then moved onto the screen: an anchor at x 10, 60 wide, under a field
    // 176 wide gives 10 + 30 - 88 = -48, which becomes 0. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp requires.
    x_ = std::clamp(int(anchor_.x) + int(anchor_.width) / 2 - width_ / 2, 0,
                    std::max(0, screenWidth - width_));
    y_ = std::clamp(int(anchor_.y), 0, std::max(0, screenHeight - height_));
}

bool TextField::run(const ModalOwner& owner, const Check& check) {
    // A failure here reads like a dismissal to the caller, and the check is not called.
    if (!mapAndGrab(display_, window_)) return false;
    // Borrowed from the caller for this call only; key dereferences it on Return, so it must be
    // set before the loop starts.
    check_ = &check;
    draw();
    runModal(display_, window_, owner, [this](XEvent& event) { return handle(event); });
    check_ = nullptr;
    // handle answers true both for an accepted text and for a dismissal; this flag tells them
    // apart.
    return accepted_;
}

bool TextField::handle(XEvent& event) {
    switch (event.type) {
        case Expose:
            // Expose events come in runs, and count says how many still follow; one full redraw at
            // the last is enough.
            if (event.xexpose.count == 0) draw();
            return false;
        case ButtonPress: {
            const bool inside = event.xbutton.x >= 0 && event.xbutton.y >= 0 && event.xbutton.x < width_ &&
                                event.xbutton.y < height_;
            // A press inside only drops the selection: the text stays and the caret appears at its
            // end.
            if (inside && selected_) {
                selected_ = false;
                draw();
            }
            return !inside;
        }
        case KeyPress:
            return key(event.xkey);
        default:
            return false;
    }
}

bool TextField::key(XKeyEvent& event) {
    char bytes[16];
    KeySym symbol = NoSymbol;
    // The bytes are not null-terminated, so the count has to go along with them.
    const int count = XLookupString(&event, bytes, sizeof bytes, &symbol, nullptr);
    switch (symbol) {
        case XK_Escape:
            return true;
        case XK_Return:
        case XK_KP_Enter: {
            // The answer replaces the previous message. Typing does not clear it, so a refusal
            // stays visible until the next Return.
            message_ = (*check_)(text_);
            if (message_.empty()) {
                accepted_ = true;
                return true;
            }
            break;
        }
        case XK_BackSpace:
        case XK_Delete:
            erase();
            break;
        default:
            // Control combinations leave text, selection and layout untouched.
            if (event.state & ControlMask) return false;
            type(utf8FromLatin1(bytes, count));
            break;
    }
    layOut();
    XMoveResizeWindow(display_, window_, x_, y_, unsigned(width_), unsigned(height_));
    draw();
    return false;
}

void TextField::type(const std::string& typed) {
    if (typed.empty()) return;
    if (selected_) text_.clear();
    selected_ = false;
    // Input that does not fit is dropped whole, so no UTF-8 sequence is cut: 255 bytes plus a
    // two-byte é would make 257, and the é is left out.
    if (text_.size() + typed.size() <= kMaxBytes) text_ += typed;
}

// One character back, a whole UTF-8 sequence at a time; the whole text while it is selected.
void TextField::erase() {
    if (selected_) {
        text_.clear();
        selected_ = false;
        return;
    }
    while (!text_.empty()) {
        const auto last = static_cast<unsigned char>(text_.back());
        text_.pop_back();
        // Bytes of the form 10xxxxxx continue a sequence, so popping goes on until a lead or ASCII
        // byte is gone: for 0xC3 0xA9 both bytes go.
        if ((last & 0xC0) != 0x80) break;
    }
}

void TextField::draw() {
    // Drawn off screen and presented in one step, so half-drawn states do not show. The inner
    // block ends the canvas before its cairo context is destroyed.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    cairo_t* cr = cairo_create(image);
    {
        draw::CairoCanvas canvas(cr);
        canvas.scale(unit_, unit_);
        const double w = width_ / unit_, h = height_ / unit_, field = fieldHeight_ / unit_;
        canvas.fill(draw::Path::rect({0, 0, w, h}), kBorder);
        canvas.fill(draw::Path::rect({1, 1, w - 2, h - 2}), kBackground);
        canvas.fill(draw::Path::rect({3, 3, w - 6, field - 6}), kField);
        const draw::Size measured = draw::measureText(text_, kFont, 0);
        // Measured on a fixed sample, so the line keeps its height and place even when the text is
        // empty.
        const double lineHeight = draw::measureText("Ag", kFont, 0).height;
        const double textTop = (field - lineHeight) / 2;
        if (selected_ && !text_.empty())
            canvas.fill(draw::Path::rect({kPadding - 1, textTop, measured.width + 2, lineHeight}),
                        kHighlight);
        canvas.drawText(text_, kFont, {kPadding, textTop}, selected_ ? kHighlightText : kText, 0);
        if (!selected_)
            canvas.fill(draw::Path::rect({kPadding + measured.width + 1, textTop, kCaretWidth, lineHeight}),
                        kHighlight);
        if (!message_.empty())
            canvas.drawText(message_, kFont, {kPadding, field + (kMessageHeight - lineHeight) / 2 - 2},
                            kHighlight, 0);
    }
    cairo_destroy(cr);
    present(display_, window_, image, width_, height_);
    cairo_surface_destroy(image);
}

}  // namespace zur::x11

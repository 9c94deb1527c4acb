// The drawing helpers every painter of the panel shares.
#include "ui/Artwork.h"

#include <algorithm>
#include <cmath>

#include "ui/PanelTables.h"

namespace zur::ui {

namespace {

using draw::Color;
using draw::GradientStop;
using draw::Path;
using draw::Point;
using draw::Rect;

// Streaks of a brushed plate: one every 0.75 units, half a unit wide.
constexpr double kStreakPitch = 0.75;
constexpr double kStreakWidth = 0.5;
constexpr uint32_t kStreakSpread = 1000;

// The seed must not be zero: shifts and xors keep zero at zero, and all streaks would come out
// alike.
uint32_t xorshift(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Counts the lead bytes of UTF-8 text: a two-byte "é" adds one unit, a four-byte emoji two.
size_t utf16Length(const std::string& s) {
    size_t units = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += c >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
    }
    return units;
}

// The same seed gives the same streaks on each redraw, so the metal does not flicker. One
// generator step per streak supplies both its opacity and its colour; at strength 1 white streaks
// range from 0.03 to 0.10 and black ones from 0.03 to 0.09.
void brushStreaks(Rect rect, uint32_t seed, double strength) {
    uint32_t x = seed;
    for (double y = rect.y + 0.5; y < rect.y + rect.height; y += kStreakPitch) {
        xorshift(x);
        const double u = (x % kStreakSpread) / double(kStreakSpread);
        const bool white = (x & 1) != 0;
        const double alpha = white ? (0.07 * u + 0.03) * strength : (0.06 * u + 0.03) * strength;
        line({rect.x, y}, {rect.x + rect.width, y}, kStreakWidth, rgb(white ? 0xFFFFFF : 0x000000, alpha));
    }
}

}  // namespace

draw::Canvas& cg() {
    return draw::CurrentCanvas::get();
}

draw::Color rgb(int32_t c, double alpha) {
    return Color::fromRGB(c, alpha);
}

int32_t lightened(int32_t c, int n) {
    // Clamps before shifting back, so no channel carries into its neighbour: 0x10F080 with n = 32
    // becomes 0x30FFA0.
    auto channel = [&](int shift) { return std::clamp(((c >> shift) & 255) + n, 0, 255) << shift; };
    return channel(16) | channel(8) | channel(0);
}

void line(Point from, Point to, double width, Color color) {
    cg().stroke(Path::segment(from, to), width, color, draw::LineCap::Round);
}

void textFont(const std::string& text, const std::string& fontName, Point centre, double size, Color color,
              double tracking) {
    const draw::Font font{fontName, size, false};
    const draw::Size box = draw::measureText(text, font, tracking);
    // Centres the measured box, then moves it right by half the tracking to balance the gap behind
    // the last letter. A box 40 wide with tracking 2 around x = 100 starts at 81.
    cg().drawText(text, font, {centre.x - box.width / 2 + tracking / 2, centre.y - box.height / 2}, color,
                  tracking);
}

double textW(const std::string& text, const std::string& fontName, double size, double tracking) {
    const draw::Size bare = draw::measureText(text, draw::Font{fontName, size, false}, 0);
    // Tracking counts once per UTF-16 unit, the last included: "GAIN" with tracking 2 adds 8.
    return bare.width + tracking * double(utf16Length(text));
}

void engravedText(const std::string& text, const std::string& fontName, Point centre, double size,
                  double tracking, int32_t c) {
    // Dark print gets a white copy slightly below it, light print a black copy slightly above. The
    // copy goes first so that the print covers it and just a thin rim shows.
    if (panel::isDark(c))
        textFont(text, fontName, {centre.x + 0.5, centre.y + 0.8}, size, rgb(0xFFFFFF, 0.65), tracking);
    else
        textFont(text, fontName, {centre.x + 0.5, centre.y - 0.8}, size, rgb(0x000000, 0.8), tracking);
    textFont(text, fontName, centre, size, rgb(c, 0.96), tracking);
}

void shadowed(double dy, double blur, double alpha, const std::function<void()>& block) {
    // Saving and restoring keeps the shadow to the block; without it, later drawing would cast one
    // too.
    cg().save();
    cg().setShadow({0, dy}, blur, rgb(0x000000, alpha));
    block();
    cg().restore();
}

std::vector<GradientStop> goldG() {
    return {{0, Color::fromBytes(255, 240, 184)},
            {0.35, Color::fromBytes(217, 174, 85)},
            {0.65, Color::fromBytes(138, 100, 36)},
            {1, Color::fromBytes(232, 198, 114)}};
}

void bloom(Point centre, double rx, double ry, int32_t c, double alpha) {
    // The outer stop keeps the colour at zero opacity, so the glow fades without changing hue.
    cg().fillRadialGradient(Path::ellipse({centre.x - rx, centre.y - ry, 2 * rx, 2 * ry}),
                            {{0, rgb(c, alpha)}, {0.5, rgb(c, 0.35 * alpha)}, {1, rgb(c, 0)}}, {0, 0});
}

void earSlot(Point p) {
    const Path slot = Path::roundedRect({p.x - 12, p.y - 7, 24, 14}, 7);
    cg().fillLinearGradient(slot, {{0, rgb(0x000000)}, {1, Color::fromBytes(28, 29, 32)}}, 90);
    cg().stroke(slot, 0.8, rgb(0xFFFFFF, 0.3), draw::LineCap::Butt);
    shadowed(1.5, 2.5, 0.8, [&] {
        cg().fillLinearGradient(Path::disk(p, 5.5),
                                {{0, Color::fromBytes(208, 209, 212)}, {1, Color::fromBytes(75, 76, 80)}},
                                -60);
        // The screw's groove reaches about 4.3 from the centre, which with its round caps stays
        // inside the 5.5 radius of the head.
        line({p.x - 3.85, p.y - 1.925}, {p.x + 3.85, p.y + 1.925}, 1.3, Color::fromBytes(18, 18, 20));
    });
}

// BOXES and SK are read with the same index, so their orders must match. Edges count as inside and
// the first hit wins, so a point on a shared edge takes the ink of the earlier box. A point
// outside the boxes gets the ink for dark ground.
int32_t inkAt(double x, double y) {
    for (size_t i = 0; i < panel::BOXES.size(); ++i) {
        const panel::Box& b = panel::BOXES[i];
        if (x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height)
            return panel::isDark(panel::SK[i]) ? panel::kPrintOnDark : panel::kPrintOnLight;
    }
    return panel::kPrintOnDark;
}

namespace rack {

void brushedPlate(const Path& path, Rect rect, int32_t lightColor, int32_t midColor, int32_t darkColor,
                  uint32_t seed, double strength) {
    cg().save();
    // The gradients and streaks cover the whole rect, so the clip is what gives the plate its
    // shape. The rect must cover the path, or part of it stays unpainted.
    cg().clip(path);
    cg().fillLinearGradient(Path::rect(rect),
                            {{0, rgb(lightColor)}, {0.5, rgb(midColor)}, {1, rgb(darkColor)}}, -90);
    brushStreaks(rect, seed, strength);
    // The sheen runs across the plate, with light bands at 30% and 78% of the width, and comes
    // last so that it lies over the streaks.
    cg().fillLinearGradient(Path::rect(rect),
                            {{0, rgb(0xFFFFFF, 0)},
                             {0.3, rgb(0xFFFFFF, 0.06 * strength)},
                             {0.5, rgb(0xFFFFFF, 0)},
                             {0.78, rgb(0xFFFFFF, 0.035 * strength)},
                             {1, rgb(0xFFFFFF, 0)}},
                            0);
    cg().restore();
}

}  // namespace rack

}  // namespace zur::ui

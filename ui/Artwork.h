// The drawing helpers every painter of the panel shares, and the static faceplate painter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/draw/Canvas.h"

namespace zur::ui {

class PanelController;

// The canvas painters draw into.
draw::Canvas& cg();

// 0xRRGGBB at an opacity.
draw::Color rgb(int32_t rgb, double alpha = 1.0);
// A straight line with round caps.
void line(draw::Point from, draw::Point to, double width, draw::Color color);
// One line of text centred on `centre`, in the named face (the system font of that size when missing).
void textFont(const std::string& text, const std::string& fontName, draw::Point centre, double size,
              draw::Color color, double tracking);
// Runs `block` under a black drop shadow dy down.
void shadowed(double dy, double blur, double alpha, const std::function<void()>& block);

// The width of `text` as the layout counts it: measured without tracking, plus tracking per character.
double textW(const std::string& text, const std::string& fontName, double size, double tracking);
// Text with a one-sided relief: shadow below for dark print, highlight above for light print.
void engravedText(const std::string& text, const std::string& fontName, draw::Point centre, double size,
                  double tracking, int32_t rgb);
// The four-stop gold gradient.
std::vector<draw::GradientStop> goldG();
// An elliptical glow fading from `rgb` at `alpha` in the middle to nothing at the edge.
void bloom(draw::Point centre, double rx, double ry, int32_t rgb, double alpha);
// One rack-ear slot with its screw.
void earSlot(draw::Point centre);
// The print colour for a module-grid point: the contrasting ink of the box it lies on.
int32_t inkAt(double x, double y);
// 0xRRGGBB with n added to every channel (n < 0 darkens), each clamped to 0..255.
int32_t lightened(int32_t rgb, int n);

namespace rack {
// Fills `path` with brushed metal: a vertical gradient, seeded streaks and a sheen, over `rect`.
void brushedPlate(const draw::Path& path, draw::Rect rect, int32_t lightColor, int32_t midColor,
                  int32_t darkColor, uint32_t seed, double strength);
}  // namespace rack

// The static painter: everything on the faceplate that never changes, in faceplate units.
void drawStatic(PanelController& controller);

}  // namespace zur::ui

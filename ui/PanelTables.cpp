/*
 * Holds the shared knob and button lists, supplies the fixed button table and sorts box colours
 * into dark and light by their luma.
 */
#include "ui/PanelTables.h"

namespace zur::ui::panel {

namespace {

constexpr double kDarkBelow = 125;

}  // namespace

std::vector<KP>& kps() {
    static std::vector<KP> list;
    return list;
}

std::vector<Btn>& btns() {
    static std::vector<Btn> list;
    return list;
}

// COMP and LIMIT share one parameter and stand for its values 0 and 1.
std::vector<Btn> faceplateButtons() {
    return {
        {124, 256, 56, "PHASE", VostralParam::kPhase, 1, 0xF0483A},
        {619, 242, 50, "LISTEN", VostralParam::kDeEssListen, 1, 0xE9B949},
        {980, 172, 56, "COMP", VostralParam::kOptoMode, 0, 0xE9B949},
        {980, 208, 56, "LIMIT", VostralParam::kOptoMode, 1, 0xF0483A},
        {1122, 436, 180, "LIMITER", VostralParam::kLimiter, 1, 0xE9B949},
        {1074, 484, 84, "BYPASS", VostralParam::kBypass, 1, 0xF0483A},
        {1170, 484, 84, "MONITOR", VostralParam::kMonitor, 1, 0xE9B949},
    };
}

double luma(int32_t rgb) {
    return 0.3 * ((rgb >> 16) & 255) + 0.59 * ((rgb >> 8) & 255) + 0.11 * (rgb & 255);
}

bool isDark(int32_t rgb) {
    // 0xB8955A gives 55.2 + 87.91 + 9.9 = 153.01, so it is light.
    return luma(rgb) < kDarkBelow;
}

}  // namespace zur::ui::panel

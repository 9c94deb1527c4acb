// The faceplate's geometry: module boxes, their switches and colours, the preset display, VU and tube
// windows, and the knob and button lists the panel build fills. Module-grid points (x, y) lie at faceplate
// (x, y + kModuleGridTop); kLcd, kVu and kTube are faceplate rectangles.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/draw/Geometry.h"
#include "protocol/VostralProtocol.h"

namespace zur::ui::panel {

constexpr double kFaceplateWidth = 1280;
constexpr double kFaceplateHeight = 624;
constexpr double kModuleGridTop = 54;
constexpr double kTopBarHeight = 36;

struct Box {
    const char* title;
    double x, y, width, height;  // module grid
};

// clang-format off
inline constexpr std::array<Box, 11> BOXES{{
    {"PREAMP",              58,  58, 282, 242},
    {"GATE",               348,  58, 150, 242},
    {"DE-ESSER",           506,  58, 150, 242},
    {"OPTO",               664,  58, 350, 242},
    {"EQ",                  58, 308, 248, 242},
    {"3-TUBE SATURATION",  314, 308, 232, 242},
    {"DENSITY",            554, 308, 110, 242},
    {"MID-SIDE",           672, 308, 118, 242},
    {"REVERB",             798, 308, 104, 242},
    {"DELAY",              910, 308, 104, 242},
    {"OUTPUT",            1022,  58, 200, 492},
}};

// Fill colour of each box, in BOXES order.
inline constexpr std::array<int32_t, 11> SK{
    0x2A2B2F, 0x25262A, 0x25262A, 0x2E2B26, 0x25272B, 0x35291A,
    0x2C2522, 0x25262A, 0x20262C, 0x20262C, 0xB8955A,
};

// clang-format on

// The on/off parameter of boxes 0 to 9; the output box has none.
inline constexpr std::array<AudioUnitParameterID, 10> kModulePid{
    VostralParam::kPreamp, VostralParam::kGate,         VostralParam::kDeEsser, VostralParam::kOpto,
    VostralParam::kEq,     VostralParam::kThreeTubeSat, VostralParam::kDensity, VostralParam::kMidSide,
    VostralParam::kReverb, VostralParam::kDelay,
};

inline constexpr draw::Rect kLcd{525, 42, 230, 28};
inline constexpr draw::Rect kVu{1044, 150, 156, 90};
inline constexpr draw::Rect kTube{402, 395, 56, 104};

constexpr int32_t kPrintOnDark = 0xE9D7A6;   // cream print on the dark boxes
constexpr int32_t kPrintOnLight = 0x1E1F24;  // dark print on the light output box

// One knob's well: centre and radius in module-grid units.
struct KP {
    double x, y, r;
};

// One faceplate button: centre (module grid), width, caption, the parameter it shows and the value it
// stands for (lit while the parameter lies within 0.25 of it), and its LED colour.
struct Btn {
    double x, y, width;
    std::string caption;
    uint32_t paramID;
    float value;
    uint32_t color;
};

// Process-wide; every panel build refills them, so several open editors share one identical list.
std::vector<KP>& kps();
std::vector<Btn>& btns();

// The seven faceplate buttons in their order.
std::vector<Btn> faceplateButtons();

// Luma 0.3R + 0.59G + 0.11B of 0xRRGGBB, 8-bit channels; below 125 a box is dark.
double luma(int32_t rgb);
bool isDark(int32_t rgb);

}  // namespace zur::ui::panel

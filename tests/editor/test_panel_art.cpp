// The panel's painters, read back from what they draw: knob geometry, meter laws, the live face's
// decisions, the static artwork's repeatability, the typefaces, and golden images of the finished pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/draw/RecordingCanvas.h"
#include "platform/draw/Text.h"
#include "support/GoldenImage.h"
#include "support/TestHost.h"
#include "ui/Artwork.h"
#include "ui/Knob.h"
#include "ui/LiveFace.h"
#include "ui/Meters.h"
#include "ui/PanelController.h"
#include "ui/PanelTables.h"
#include "ui/Theme.h"
#include "ui/VostralPanel.h"

namespace {

using namespace zur;
using draw::Color;
using draw::Point;
using draw::Rect;
using Kind = draw::RecordingCanvas::Kind;
using Record = draw::RecordingCanvas::Record;

// Registers the bundled fonts before the first test runs. Anything here that measures or draws
// text needs them, because moduleLedCentre and the golden images depend on real glyph widths.
class Fonts : public testing::Environment {
  public:
    void SetUp() override { draw::addFontFolder(BUNDLE_RESOURCES); }
};
// googletest owns the environment and deletes it. The variable exists so that registration happens
// during static initialisation, ahead of RUN_ALL_TESTS.
const auto* const fonts = testing::AddGlobalTestEnvironment(new Fonts);

// Compares each channel, alpha included, with a strict bound. The default of 0.002 is less than
// one 8-bit step (1/255 is about 0.0039), so colours one byte apart count as different.
bool sameColour(Color a, Color b, double within = 0.002) {
    return std::abs(a.r - b.r) < within && std::abs(a.g - b.g) < within && std::abs(a.b - b.b) < within &&
           std::abs(a.a - b.a) < within;
}

// The static painter reads nothing from its controller; any one will do.
ui::PanelController& someController() {
    // Built on the first call and then shared by every test that asks for it, so a test must not
    // leave changes in it.
    static ui::PanelController c{nullptr, draw::Size{1280, 624}, "TEST"};
    return c;
}

// A straight segment's ends in polar form about a centre: radii and the angle clockwise from straight up.
struct Spoke {
    // Follows drawing order: `from` is the radius of the segment's first point and `to` that of
    // its second. The angle is taken from the second point alone.
    double from, to, degrees;
};

// Two elements are a start and one further point. Check this before calling spokeOf, which reads
// elements 0 and 1 without testing that they exist.
bool isSegment(const Record& r) {
    return r.path.elements().size() == 2;
}

Spoke spokeOf(const Record& r, Point c) {
    const Point a = r.path.elements()[0].points[0], b = r.path.elements()[1].points[0];
    const double ra = std::hypot(a.x - c.x, a.y - c.y), rb = std::hypot(b.x - c.x, b.y - c.y);
    // Swapping the atan2 arguments and negating y puts zero at straight up on a canvas whose y
    // grows downwards. A point directly right of the centre gives 90, one directly left gives -90.
    const double deg = std::atan2(b.x - c.x, -(b.y - c.y)) * 180 / std::numbers::pi;
    return {ra, rb, deg};
}

// Segment strokes of one width, as spokes about `c`.
std::vector<Spoke> spokes(const draw::RecordingCanvas& rec, Point c, double width) {
    // Spokes keep the order in which they were drawn, which lets the tests compare them by index
    // with a list of expected angles.
    std::vector<Spoke> out;
    // Stroke width is what tells the parts of a knob apart: on a small knob 1.0 selects the major
    // ticks, 0.8 would select minor ones and 0.6 selects the knurl.
    for (const Record& r : rec.of(Kind::Stroke))
        if (isSegment(r) && std::abs(r.width - width) < 1e-9) out.push_back(spokeOf(r, c));
    return out;
}

// Where `text` (or `zur::ui::textFont`) centred the string of a text record.
Point textCentre(const Record& r) {
    return {r.bounds.x + r.bounds.width / 2 - r.tracking / 2, r.bounds.y + r.bounds.height / 2};
}

// Records of a painter run on a fresh recording canvas.
template <class F>
draw::RecordingCanvas record(F&& paint) {
    draw::RecordingCanvas rec;
    // The painters take no canvas argument and draw on whichever one is current, so the scope has
    // to be in place before paint() runs. It ends when record returns.
    draw::CurrentCanvas::Scope scope(rec);
    paint();
    return rec;
}

// The number of labels sets the number of major ticks. Five labels over a 270 degree sweep lie
// 67.5 degrees apart, and the seven below lie 45 apart.
const std::vector<std::string> kFiveLabels{"-12", "-6", "0", "+6", "+12"};
const std::vector<std::string> kDriveLabels{"0", "10", "20", "30", "40", "50", "60"};

TEST(KnobArt, SmallKnobTicksAndLabelsSitOnTheirRadii) {
    const Point c{100, 100};
    const auto rec = record([&] { ui::drawKnob(c, 22, 0.5f, kFiveLabels, 135); });
    const auto ticks = spokes(rec, c, 1.0);
    // An ASSERT rather than an EXPECT, because the loop below indexes five entries and must not
    // run on a shorter list.
    ASSERT_EQ(ticks.size(), 5u);
    const double angles[] = {-135, -67.5, 0, 67.5, 135};
    for (size_t i = 0; i < 5; ++i) {
        // Ticks start 3 outside the knob's radius (22 + 3 = 25) and run for 0.16 of that radius
        // (3.52), ending at 28.52.
        EXPECT_NEAR(ticks[i].from, 25, 1e-9);
        EXPECT_NEAR(ticks[i].to, 28.52, 1e-9);
        EXPECT_NEAR(ticks[i].degrees, angles[i], 1e-9);
    }
    const auto labels = rec.of(Kind::Text);
    ASSERT_EQ(labels.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(labels[i].text, kFiveLabels[i]);
        EXPECT_DOUBLE_EQ(labels[i].font.size, 7.5);
        const Point p = textCentre(labels[i]);
        EXPECT_NEAR(std::hypot(p.x - c.x, p.y - c.y), 35.645, 1e-6);
        EXPECT_NEAR(std::atan2(p.x - c.x, -(p.y - c.y)) * 180 / std::numbers::pi, angles[i], 1e-6);
        EXPECT_TRUE(sameColour(labels[i].color, ui::tickColor()));
    }
    EXPECT_TRUE(spokes(rec, c, 0.8).empty()) << "a small knob has no minor ticks";
    // The width rule max(0.016 r, 0.6) gives 0.352 for r = 22, so the lower limit of 0.6 applies
    // here.
    EXPECT_EQ(spokes(rec, c, 0.6).size(), 60u) << "knurl lines";
}

TEST(KnobArt, DriveKnobHasThreeMinorTicksPerIntervalAnd110KnurlLines) {
    const Point c{124, 224};
    const auto rec = record([&] { ui::drawKnob(c, 40, 0, kDriveLabels, 135); });
    const auto minor = spokes(rec, c, 0.8);
    // Seven labels leave six intervals, with three minor ticks in each.
    ASSERT_EQ(minor.size(), 18u);
    for (size_t k = 0; k < minor.size(); ++k) {
        EXPECT_NEAR(minor[k].from, 43, 1e-9);
        EXPECT_NEAR(minor[k].to, 46.2, 1e-9);
        // Minor ticks come interval by interval, at quarters of the 45 degree step. For k = 4 the
        // interval is 1 and j is 2, so the angle is (1 + 2/4) * 45 - 135 = -67.5.
        const size_t interval = k / 3, j = k % 3 + 1;
        EXPECT_NEAR(minor[k].degrees, (interval + j / 4.0) * 45 - 135, 1e-9);
    }
    EXPECT_EQ(spokes(rec, c, 0.64).size(), 110u);  // width max(0.016 r, 0.6)
    EXPECT_EQ(spokes(rec, c, 1.4).size(), 7u);     // major ticks of a large knob
}

TEST(KnobArt, OutputKnobCapAndPointer) {
    const Point c{1122, 360};
    const auto rec = record([&] { ui::drawKnob(c, 72, 0.5f, kFiveLabels, 135); });
    // The size checks sit inside a colour match and would pass without testing anything if no fill
    // had the cap's colour, so the match itself is recorded and checked.
    bool capFound = false;
    for (const Record& r : rec.of(Kind::Fill))
        if (sameColour(r.color, ui::rgb(0x26272B))) {
            capFound = true;
            EXPECT_NEAR(r.bounds.width / 2, 53.28, 1e-9);
            EXPECT_NEAR(r.bounds.midX(), c.x, 1e-9);
        }
    EXPECT_TRUE(capFound);
    const auto pointer = spokes(rec, c, 3.6);
    ASSERT_EQ(pointer.size(), 1u);
    // Both radii are fractions of the cap's radius of 53.28: the pointer runs from 0.5 of it to
    // 0.93 of it. Position 0.5 is the middle of the sweep, hence the angle of zero.
    EXPECT_NEAR(pointer[0].from, 26.64, 1e-9);
    EXPECT_NEAR(pointer[0].to, 49.5504, 1e-9);
    EXPECT_NEAR(pointer[0].degrees, 0, 1e-9);
}

TEST(KnobArt, PointerStopsAtTheEndsOfTravelButTheScaleDoesNot) {
    const Point c{50, 50};
    // One position below the 0 to 1 range and one above it. Without a limit they would point at
    // -270 and 324 degrees, which spokeOf reads as 90 and -36, so either would fail the check
    // against the end stops.
    for (float p : {-0.5f, 1.7f}) {
        // Empty strings still count as scale positions, so the ticks are drawn although there is
        // no text to put beside them.
        const auto rec = record([&] { ui::drawKnob(c, 22, p, {"", "", ""}, 135); });
        const auto pointer = spokes(rec, c, 1.8);
        ASSERT_EQ(pointer.size(), 1u);
        EXPECT_NEAR(pointer[0].degrees, p < 0 ? -135 : 135, 1e-9);
        EXPECT_EQ(spokes(rec, c, 1.0).size(), 3u) << "three ticks";
        EXPECT_TRUE(rec.of(Kind::Text).empty()) << "empty labels draw no text";
    }
}

// A controller with no unit: its parameter values come from the cached controls and meters set here.
struct Face {
    ui::PanelController c{nullptr, draw::Size{1280, 624}, "TEST"};
    explicit Face(std::initializer_list<std::pair<uint32_t, float>> values) {
        // The button list is shared state that outlives this object, and litButtons walks it
        // later. Filling it here gives every Face the same faceplate, whatever an earlier test
        // left behind.
        ui::panel::btns() = ui::panel::faceplateButtons();
        // Resting values for the watched ids. These and the control ids below do not overlap, so
        // each id has one place where its value lives.
        c.watched = {{46, -60.f}, {47, 0.f}, {48, -30.f}, {49, 0.f}};
        for (uint32_t id :
             {0u, 5u, 9u, 13u, 18u, 25u, 26u, 27u, 28u, 29u, 32u, 36u, 39u, 4u, 12u, 17u, 43u, 44u, 45u}) {
            ui::Control s;
            s.kind = ui::Control::kState;
            s.paramID = id;
            s.enabled = [](const ui::PanelController&) { return false; };
            c.controls.push_back(s);
        }
        // Must follow the filling of both lists, since setValue only changes entries that already
        // exist.
        for (auto [id, v] : values) setValue(id, v);
    }
    // An id found in neither list is ignored without any error, so a new test that needs another
    // parameter has to add its id to the constructor first.
    void setValue(uint32_t id, float v) {
        for (auto& w : c.watched)
            if (w.first == id) w.second = v;
        for (auto& k : c.controls)
            if (k.paramID == id) k.value = v;
    }
    draw::RecordingCanvas paint() {
        return record([&] { ui::drawFace(c); });
    }
};

bool near(Point a, Point b, double within = 1e-6) {
    return std::hypot(a.x - b.x, a.y - b.y) < within;
}

TEST(LiveFace, TubeIsCoveredWhenSaturationIsOffAndGlowsFullyAtTen) {
    const Rect tube = ui::panel::kTube;
    // The three amounts stay at 10 while the switch, parameter 25, is off. The cover must
    // therefore come from the switch and not from low settings.
    Face off({{25, 0}, {26, 10}, {27, 10}, {28, 10}});
    bool covered = false;
    for (const Record& r : off.paint().of(Kind::Fill))
        if (std::abs(r.bounds.x - tube.x) < 1e-9 && std::abs(r.bounds.width - tube.width) < 1e-9 &&
            std::abs(r.bounds.height - tube.height) < 1e-9)
            covered = covered || sameColour(r.color, Color{0, 0, 0, 0.72});
    EXPECT_TRUE(covered);

    Face full({{25, 1}, {26, 10}, {27, 10}, {28, 10}});
    // Counting the glows, rather than noting that one was seen, also catches a glow painted twice,
    // which would look too bright.
    int glows = 0;
    for (const Record& r : full.paint().of(Kind::RadialGradient))
        if (near(r.bounds.centre(), {tube.midX(), tube.y + 0.42 * tube.height})) {
            ++glows;
            EXPECT_NEAR(r.bounds.width, 2 * 1.2 * tube.width, 1e-9);
            EXPECT_NEAR(r.bounds.height, 2 * 0.75 * tube.height, 1e-9);
            EXPECT_NEAR(r.stops.front().color.a, 0.85, 1e-9);
        }
    EXPECT_EQ(glows, 1);
}

// The LED sits to the left of a centred title, so its position depends on the measured title
// width. A title 60 wide puts it 30 + 12 = 42 left of the box's middle. The 54 shifts table
// coordinates down to canvas coordinates, as it does for buttons and knob wells.
Point moduleLedCentre(size_t box) {
    const auto& b = ui::panel::BOXES[box];
    const double t = ui::textW(b.title, "AvenirNext-DemiBold", 12, 1.2);
    return {b.x + b.width / 2 - t / 2 - 12, b.y + 54 + 18};
}

// True when the module LED of `box` is drawn lit (a gradient) rather than dark.
bool ledLit(const draw::RecordingCanvas& rec, size_t box) {
    const Point c = moduleLedCentre(box);
    for (const Record& r : rec.of(Kind::RadialGradient))
        if (near(r.bounds.centre(), c) && std::abs(r.bounds.width - 8) < 1e-9) return true;
    return false;
}

TEST(LiveFace, MidSideLedStaysDarkWhileTheSourceIsMono) {
    // Parameter 32 is the switch of box 7, parameter 0 that of box 0, and watched value 49 marks a
    // mono source. Both switches are on, so only the mono flag can keep box 7 dark.
    Face mono({{32, 1}, {49, 1}, {0, 1}});
    const auto rec = mono.paint();
    EXPECT_FALSE(ledLit(rec, 7));
    EXPECT_TRUE(ledLit(rec, 0)) << "other modules still show their switch";
    Face stereo({{32, 1}, {49, 0}});
    EXPECT_TRUE(ledLit(stereo.paint(), 7));
}

// Buttons whose halo is drawn, by caption.
std::vector<std::string> litButtons(const draw::RecordingCanvas& rec) {
    // Captions come out in button-list order, once per matching gradient. A halo made of two
    // gradients round the same centre would list its button twice.
    std::vector<std::string> lit;
    for (const auto& b : ui::panel::btns())
        for (const Record& r : rec.of(Kind::RadialGradient))
            if (near(r.bounds.centre(), {b.x, b.y + 54})) lit.push_back(b.caption);
    return lit;
}

TEST(LiveFace, CompAndLimitAreNeverBothLit) {
    // The values bracket both thresholds: 0.2 lights COMP and 0.8 lights LIMIT, while 0.25 and
    // 0.75 themselves light neither.
    const struct {
        float mode;
        std::vector<std::string> lit;
    } cases[] = {{0, {"COMP"}}, {0.2f, {"COMP"}},  {0.25f, {}},   {0.5f, {}},
                 {0.75f, {}},   {0.8f, {"LIMIT"}}, {1, {"LIMIT"}}};
    for (const auto& k : cases) {
        Face f({{17, k.mode}});
        auto lit = litButtons(f.paint());
        // Other buttons may be lit by the resting values, so they are dropped before the
        // comparison.
        std::erase_if(lit, [](const std::string& s) { return s != "COMP" && s != "LIMIT"; });
        EXPECT_EQ(lit, k.lit) << "OPTO MODE " << k.mode;
    }
}

// The POWER lens's inner colour: hot when lit, the dimmed base when dark.
bool powerLit(const draw::RecordingCanvas& rec) {
    // The lit centre is the amber base mixed 35 percent of the way to white.
    const Color hot = ui::rgb(0xF0A02A).blended(ui::rgb(0xFFFFFF), 0.35);
    for (const Record& r : rec.of(Kind::RadialGradient))
        if (near(r.bounds.centre(), {1215, 56}) && std::abs(r.bounds.width - 2 * 0.72 * 7) < 1e-9)
            return sameColour(r.stops.front().color, hot);
    // Returning false alone would let the tests that expect a dark lamp pass when no lamp was
    // drawn, so the failure is reported as well.
    ADD_FAILURE() << "no POWER lens drawn";
    return false;
}

TEST(LiveFace, PowerIsDarkUnderBypassOrWithoutAudio) {
    Face running({{44, 0}});
    // No unit drives this controller, so the flag is set by hand, and it must be set before
    // paint().
    running.c.live = true;
    EXPECT_TRUE(powerLit(running.paint()));
    Face bypassed({{44, 1}});
    bypassed.c.live = true;
    EXPECT_FALSE(powerLit(bypassed.paint()));
    Face stalled({{44, 0}});
    stalled.c.live = false;  // host bypass or no render for 0.6 s: the controller's poll clears `live`
    EXPECT_FALSE(powerLit(stalled.paint()));
}

TEST(LiveFace, PresetDisplayText) {
    // Only a hyphen with spaces round it is widened to two spaces each side. One inside a word, as
    // in "De-Ess", stays as it is.
    const std::string plain = "Rap Vocal", spaced = "Lead Vocal - Warm", unspaced = "De-Ess";
    EXPECT_EQ(ui::presetDisplayText(&plain), "RAP VOCAL");
    EXPECT_EQ(ui::presetDisplayText(&spaced), "LEAD VOCAL  -  WARM");
    EXPECT_EQ(ui::presetDisplayText(&unspaced), "DE-ESS");
    EXPECT_EQ(ui::presetDisplayText(nullptr), "\u2014");
}

TEST(LiveFace, WithoutAUnitThePresetNameIsADash) {
    Face f({});
    bool dash = false;
    for (const Record& r : f.paint().of(Kind::Text))
        dash = dash || (r.text == "\u2014" && near(textCentre(r), ui::panel::kLcd.centre(), 1e-6));
    EXPECT_TRUE(dash);
}

TEST(Meters, VuLaw) {
    EXPECT_NEAR(ui::vuPosition(-20), 0, 1e-9);
    EXPECT_NEAR(ui::vuAngle(ui::vuPosition(-20)), -39, 1e-9);
    // The scale is linear in amplitude, not in decibels: position is (10^(dB/20) - 0.1) / (10^0.15
    // - 0.1). At 0 dB that is 0.9 / 1.3125 = 0.6857, and the angle is -39 + 78 * 0.6857 = 14.48.
    EXPECT_NEAR(ui::vuPosition(0), 0.6857, 1e-4);
    EXPECT_NEAR(ui::vuAngle(ui::vuPosition(0)), 14.48, 0.01);
    EXPECT_NEAR(ui::vuPosition(3), 1, 1e-6);
    EXPECT_NEAR(ui::vuAngle(ui::vuPosition(3)), 39, 1e-4);
    // Beyond the scale the needle runs on slightly and then stops. At -30 dB the law would give
    // about -0.052, which is held at -0.03, and at 6 dB about 1.44, held at 1.04.
    EXPECT_DOUBLE_EQ(ui::vuPosition(-30), -0.03);
    EXPECT_DOUBLE_EQ(ui::vuPosition(6), 1.04);
    // These readings lie just inside the stops, at about -0.0298 here and 1.038 for 3.3 dB, so
    // limiting that set in too early would show.
    EXPECT_GT(ui::vuPosition(-24.3), -0.03);
    EXPECT_LT(ui::vuPosition(3.3), 1.04);
}

TEST(Meters, VuNeedleIsDrawnAtTheLawsAngle) {
    const Rect r = ui::panel::kVu;
    for (double dB : {-20.0, 0.0, 3.0}) {
        const auto rec = record([&] { ui::drawVU({r.x, r.y, 156 * 1.5, 156}, float(dB), ui::VUStyle{}); });
        const Rect face = Rect{r.x, r.y, 156 * 1.5, 156}.insetBy(8);
        // The pivot lies below the visible face. The face is 156 - 16 = 140 high, so the pivot is
        // 44.8 under its lower edge and the needle's nominal length is 142.8.
        const Point pivot{face.midX(), face.maxY() + 0.32 * face.height};
        std::vector<Spoke> needle;
        for (const Record& s : rec.of(Kind::Stroke))
            if (isSegment(s) && sameColour(s.color, Color::fromBytes(244, 238, 226)))
                needle.push_back(spokeOf(s, pivot));
        ASSERT_EQ(needle.size(), 1u);
        EXPECT_NEAR(needle[0].degrees, ui::vuAngle(ui::vuPosition(dB)), 1e-9);
        EXPECT_NEAR(needle[0].from, 0.35 * 1.02 * face.height, 1e-9);
        EXPECT_NEAR(needle[0].to, 1.02 * face.height + 14, 1e-9);
    }
}

TEST(Meters, BarFractions) {
    // The bar follows its printed scale, whose marks are evenly spaced but not evenly valued. -21
    // is halfway between -24 and -18, so it lies 1.5 of 6 intervals up, which is 0.25.
    EXPECT_FLOAT_EQ(ui::inputFraction(true, -21), 0.25f);
    EXPECT_FLOAT_EQ(ui::inputFraction(true, -40), 0);
    EXPECT_FLOAT_EQ(ui::inputFraction(true, 6), 1);
    EXPECT_FLOAT_EQ(ui::inputFraction(true, 7), 1);
    EXPECT_FLOAT_EQ(ui::inputFraction(false, 0), 0);
    // The same rule on the GR scale: 3 dB of reduction is halfway between the marks 2 and 4, again
    // 1.5 of 6 intervals.
    EXPECT_FLOAT_EQ(ui::grFraction(true, -3), 0.25f);
    EXPECT_FLOAT_EQ(ui::grFraction(true, 0), 0);
    EXPECT_FLOAT_EQ(ui::grFraction(true, -25), 1);
    EXPECT_FLOAT_EQ(ui::grFraction(false, -10), 0);
}

// The rows (0 = top) of a bar's left column drawn lit.
std::vector<int> litRows(const draw::RecordingCanvas& rec, double x) {
    // Column offset, segment height and full opacity together pick out the lit segments. Rows are
    // 6.25 apart starting at y = 163, so a segment at 275.5 is row 18.
    std::vector<int> rows;
    for (const Record& r : rec.of(Kind::Fill))
        if (std::abs(r.bounds.x - (x + 5)) < 1e-9 && std::abs(r.bounds.height - 4.6) < 1e-9 &&
            r.color.a == 1.0)
            rows.push_back(int(std::lround((r.bounds.y - 163) / 6.25)));
    return rows;
}

TEST(Meters, LedBarsLightFromTheBottomOrFromTheTop) {
    const auto input = record([] { ui::ledBar(281, "INPUT", {}, false, 0.25f, 0.25f, 0xE9D7A6); });
    // A quarter of 24 rows is six. The input bar fills them upwards from row 23, and the GR bar,
    // with the flag set, downwards from row 0.
    EXPECT_EQ(litRows(input, 281), (std::vector<int>{18, 19, 20, 21, 22, 23}));
    const auto gr = record([] { ui::ledBar(893, "GR", {}, true, 0.25f, 0.25f, 0xE9D7A6); });
    EXPECT_EQ(litRows(gr, 893), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    const auto none = record([] { ui::ledBar(281, "INPUT", {}, false, 0, 0, 0xE9D7A6); });
    EXPECT_TRUE(litRows(none, 281).empty());
}

TEST(Artwork, InkFollowsTheBoxUnderAPoint) {
    // The dark ink reaches from corner (1022, 58) to corner (1222, 550) with the edges included.
    // One unit further right, at x = 1223, the light ink returns.
    const struct {
        double x, y;
        int32_t ink;
    } cases[] = {{10, 10, 0xE9D7A6},   {58, 58, 0xE9D7A6},    {340, 300, 0xE9D7A6},  {1122, 306, 0x1E1F24},
                 {1022, 58, 0x1E1F24}, {1222, 550, 0x1E1F24}, {1223, 306, 0xE9D7A6}, {124, 170, 0xE9D7A6}};
    for (const auto& c : cases) EXPECT_EQ(ui::inkAt(c.x, c.y), c.ink) << c.x << "," << c.y;
}

TEST(Artwork, KnobWellsFollowTheKnobList) {
    // The knob list is shared by the whole process, so it is emptied before the reference drawing
    // and again at the end.
    ui::panel::kps().clear();
    const auto none = record([] { ui::drawStatic(someController()); });
    ui::panel::kps().push_back({232, 237, 22});
    const auto one = record([] { ui::drawStatic(someController()); });
    ui::panel::kps().clear();
    // The list entry's y of 237 plus the 54 shift gives 291.
    const Point c{232, 291};
    int wells = 0;
    for (const Record& r : one.of(Kind::LinearGradient))
        if (near(r.bounds.centre(), c)) {
            ++wells;
            EXPECT_NEAR(r.bounds.width / 2, 1.06 * 22 + 2, 1e-9);
            EXPECT_EQ(r.angle, 45);
        }
    EXPECT_EQ(wells, 1);
    // One knob adds exactly two records, the gradient found above and one more. Comparing totals
    // shows that the list changes nothing else in the artwork.
    EXPECT_EQ(one.records().size(), none.records().size() + 2);
}

std::shared_ptr<draw::Bitmap> renderStatic(double k) {
    // Rounding up keeps the last partly covered row and column when the scale is fractional.
    auto bitmap = draw::Bitmap::create(int(std::ceil(1280 * k)), int(std::ceil(624 * k)));
    auto canvas = bitmap->canvas();
    canvas->scale(k, k);
    // The canvas is declared before the scope, so it is still alive when the scope ends.
    draw::CurrentCanvas::Scope scope(*canvas);
    ui::drawStatic(someController());
    return bitmap;
}

TEST(Artwork, TwoStaticRendersAreIdenticalPixelForPixel) {
    ui::panel::kps().clear();
    // Both renders happen in one process, so any texture that continued a random sequence instead
    // of restarting it would differ here.
    const auto a = renderStatic(1), b = renderStatic(1);
    long differing = 0;
    for (int y = 0; y < a->pixelHeight(); ++y)
        for (int x = 0; x < a->pixelWidth(); ++x) differing += a->pixel(x, y) != b->pixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST(Artwork, StaticArtworkMatchesItsGolden) {
    ui::panel::kps().clear();
    testing_support::expectMatchesGolden(*renderStatic(1), "static_scale1");
}

TEST(Typefaces, EveryPanelFaceResolvesToItsBundledStandIn) {
    const struct {
        const char* name;
        const char* family;
    } faces[] = {{"Futura-Bold", "League Spartan"},
                 {"AvenirNext-DemiBold", "League Spartan"},
                 {"AvenirNext-Regular", "League Spartan"},
                 {"HelveticaNeue-Medium", "TeX Gyre Heros"},
                 {"HelveticaNeue-Bold", "TeX Gyre Heros"}};
    for (const auto& f : faces) {
        EXPECT_TRUE(draw::hasFace(f.name)) << f.name << " would fall back to the system font";
        // Checked separately from hasFace, because a name may be found and still lead to the wrong
        // family.
        EXPECT_EQ(draw::faceFamily(f.name), f.family) << f.name;
    }
    EXPECT_FALSE(draw::hasFace("Futura-Oblique")) << "an unmapped name must not count as found";
}

// Ink of a few strokes in a face: heavier cuts lay down more.
double inkOf(const std::string& face) {
    auto bitmap = draw::Bitmap::create(200, 60);
    bitmap->canvas()->drawText("IIII", draw::Font{face, 40, false}, {10, 5}, Color{1, 1, 1, 1}, 0);
    double ink = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) ink += (bitmap->pixel(x, y) >> 24) / 255.0;
    return ink;
}

TEST(Typefaces, EachNameGetsItsWeight) {
    // Resolving to the right cut, not merely to the family.
    EXPECT_GT(inkOf("HelveticaNeue-Bold"), 1.3 * inkOf("HelveticaNeue-Medium"));
    // These three names share one family, so the family check cannot tell them apart. If two of
    // them resolved to the same cut, their ink would be equal and the required ratio would fail.
    EXPECT_GT(inkOf("Futura-Bold"), 1.15 * inkOf("AvenirNext-DemiBold"));
    EXPECT_GT(inkOf("AvenirNext-DemiBold"), 1.1 * inkOf("AvenirNext-Regular"));
}

// A knob and the meters, each as the face shows them, on small bitmaps.
TEST(Goldens, OutputKnob) {
    auto bitmap = draw::Bitmap::create(240, 240);
    auto canvas = bitmap->canvas();
    canvas->fill(draw::Path::rect({0, 0, 240, 240}), ui::rgb(0xB8955A));
    draw::CurrentCanvas::Scope scope(*canvas);
    // The theme is global. It is copied before the dark ink is set and put back after the drawing,
    // so that later tests see the colours they expect.
    const ui::Theme saved = ui::theme();
    ui::theme().tick = ui::theme().silk = 0x1E1F24;
    ui::drawKnob({120, 120}, 72, 0.5f, kFiveLabels, 135);
    ui::theme() = saved;
    testing_support::expectMatchesGolden(*bitmap, "knob_output");
}

TEST(Goldens, Meters) {
    auto bitmap = draw::Bitmap::create(460, 220);
    auto canvas = bitmap->canvas();
    canvas->fill(draw::Path::rect({0, 0, 460, 220}), ui::rgb(0x25262A));
    draw::CurrentCanvas::Scope scope(*canvas);
    canvas->save();
    // The bars are painted at panel coordinates, so the canvas is moved instead. This brings x =
    // 281 to 10.
    canvas->translate(-271, -140);
    ui::ledBar(281, "INPUT", {"+6", "0", "-6", "-12", "-18", "-24", "-40"}, false, 0.25f, 0.25f, 0xE9D7A6);
    // Adds to the translation above: -271 - 542 = -813, which brings x = 893 to 80, 70 right of
    // the first bar.
    canvas->translate(-893 + 281 + 70, 0);
    ui::ledBar(893, "GR", {"0", "2", "4", "6", "10", "15", "20"}, true, 0.25f, 0.25f, 0xE9D7A6);
    canvas->restore();
    canvas->save();
    // Starts afresh from the restored state and moves panel point (1044, 150) to (170, 20).
    canvas->translate(-1044 + 170, -150 + 20);
    ui::drawVU(ui::panel::kVu, -3, ui::VUStyle{});
    canvas->restore();
    ui::drawJewel({400, 180}, 1, 0xF0A02A, std::nullopt, 7);
    ui::drawJewel({430, 180}, 0, 0xF0A02A, std::string("OFF"), 7);
    testing_support::expectMatchesGolden(*bitmap, "meters");
}

// A controller with one knob and nothing else.
struct OneKnob {
    ui::PanelController c{nullptr, draw::Size{1280, 624}, "TEST"};
    OneKnob(Point centre, double r, std::vector<std::string> labels, double labelSize, int32_t ink) {
        ui::Control k;
        k.paramID = VostralParam::kOutput;
        k.center = centre;
        k.size = r;
        k.label = "CAPTION";
        k.scaleLabels = std::move(labels);
        k.minValue = -12;
        k.maxValue = 12;
        k.labelSize = labelSize;
        k.ink = ink;
        c.controls.push_back(k);
        // The controller draws its content below this bar, so the expected y positions in the
        // tests add 36 to the knob's own centre.
        c.topBarHeight = 36;
    }
};

TEST(ControllerDrawing, KnobInkColoursTicksLabelsAndCaptionAndIsRestored) {
    OneKnob k({1122, 360}, 72, kFiveLabels, 13, 0x1E1F24);
    // Drawing swaps the knob's ink into the global theme, so the earlier values are kept to show
    // that they return.
    const ui::Theme before = ui::theme();
    const auto rec = record([&] { k.c.draw(); });
    const Color ink = ui::rgb(0x1E1F24);
    const Point c{1122, 360 + 36};
    const auto ticks = spokes(rec, c, 1.4);
    ASSERT_EQ(ticks.size(), 5u);
    for (const Record& r : rec.of(Kind::Stroke)) {
        if (isSegment(r) && std::abs(r.width - 1.4) < 1e-9) {
            EXPECT_TRUE(sameColour(r.color, ink));
        }
    }
    int captions = 0;
    for (const Record& r : rec.of(Kind::Text)) {
        if (r.bounds.maxY() < 36) continue;  // the brand bar's names
        EXPECT_TRUE(sameColour(r.color, ink)) << r.text;
        captions += r.text == "CAPTION";
    }
    EXPECT_EQ(captions, 1);
    EXPECT_EQ(ui::theme().silk, before.silk);
    EXPECT_EQ(ui::theme().tick, before.tick);
}

TEST(ControllerDrawing, SmallKnobCaptionSits37Point202BelowItsCentre) {
    OneKnob k({232, 291}, 22, kFiveLabels, 9.5, 0xE9D7A6);
    const auto rec = record([&] { k.c.draw(); });
    for (const Record& r : rec.of(Kind::Text))
        if (r.text == "CAPTION") {
            EXPECT_DOUBLE_EQ(r.font.size, 9.5);
            EXPECT_EQ(r.font.name, ui::theme().boldFontName);
            EXPECT_NEAR(textCentre(r).y - (291 + 36), 37.202, 1e-4);
            EXPECT_NEAR(textCentre(r).x, 232, 1e-9);
            // Stops at the first caption. Reaching the end of the loop means none was drawn, which
            // is reported as a failure.
            return;
        }
    ADD_FAILURE() << "no caption drawn";
}

TEST(ControllerDrawing, DrawOrderBrandBarCacheFaceKnobsShadeGrip) {
    OneKnob k({200, 200}, 22, kFiveLabels, 9.5, 0xE9D7A6);
    // The knob is locked while watched value 49 is set, which is what makes the shade appear in
    // the recording.
    k.c.controls[0].lockParam = 49;
    k.c.watched = {{49, 1.f}};
    std::vector<std::string> order;
    // The static painter runs into the cache bitmap, so the main recording shows it only as one
    // Bitmap record. The order list proves that it ran first.
    k.c.staticPainter = [&](ui::PanelController&) { order.push_back("static"); };
    k.c.facePainter = [&](ui::PanelController&) {
        order.push_back("face");
        // A grey square that serves as a marker, so the face's place among the records can be
        // found.
        ui::cg().fill(draw::Path::rect({0, 0, 1, 1}), Color{0.5, 0.5, 0.5, 1});
    };
    k.c.uiScale = 2;
    k.c.backingScale = 1;
    const auto rec = record([&] { k.c.draw(); });
    const auto& all = rec.records();
    ASSERT_FALSE(all.empty());
    // Brand bar first, at the view's scale: the whole width, 36 units high.
    EXPECT_EQ(all[0].kind, Kind::LinearGradient);
    EXPECT_NEAR(all[0].bounds.width, 2560, 1e-9);
    EXPECT_NEAR(all[0].bounds.height, 72, 1e-9);
    EXPECT_EQ(all[0].angle, -90);
    // Each index keeps the last match. Index 0 is the brand bar's gradient, so a value still at 0
    // means that nothing was found.
    size_t bitmap = 0, face = 0, shade = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].kind == Kind::Bitmap) bitmap = i;
        if (all[i].kind == Kind::Fill && sameColour(all[i].color, Color{0.5, 0.5, 0.5, 1})) face = i;
        if (all[i].kind == Kind::Fill && sameColour(all[i].color, Color{0, 0, 0, 0.5})) shade = i;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"static", "face"}));
    EXPECT_LT(bitmap, face);
    EXPECT_GT(shade, face);
    EXPECT_NEAR(all[bitmap].bounds.y, 72, 1e-9);
    EXPECT_NEAR(all[bitmap].bounds.width, 2560, 1e-9);
    EXPECT_NEAR(all[shade].bounds.width, 2 * (2 * 22 + 6), 1e-9);  // lock shade r + 3 round, at scale 2
    // The grip's three lines close the drawing.
    for (size_t i = all.size() - 3; i < all.size(); ++i) EXPECT_EQ(all[i].kind, Kind::Stroke);
}

TEST(ControllerDrawing, StaticCacheIsRenderedOncePerScalePairAtDeviceResolution) {
    OneKnob k({200, 200}, 22, kFiveLabels, 9.5, 0xE9D7A6);
    int renders = 0;
    k.c.staticPainter = [&](ui::PanelController&) { ++renders; };
    k.c.uiScale = 1.5;
    k.c.backingScale = 2;
    draw::RecordingCanvas rec;
    draw::CurrentCanvas::Scope scope(rec);
    k.c.draw();
    k.c.draw();
    EXPECT_EQ(renders, 1);
    ASSERT_NE(k.c.staticCache, nullptr);
    // The width is 1280 * 1.5 * 2 and the height 624 * 1.5 * 2 = 1872. The brand bar is not part
    // of the cache.
    EXPECT_EQ(k.c.staticCache->pixelWidth(), 3840);
    EXPECT_EQ(k.c.staticCache->pixelHeight(), 1872);
    // Changing either scale makes the cache stale, so the backing scale and the view scale are
    // each changed on their own.
    k.c.backingScale = 1;
    k.c.draw();
    EXPECT_EQ(renders, 2);
    k.c.uiScale = 0.61;
    k.c.draw();
    EXPECT_EQ(renders, 3);
    // 1280 * 0.61 is 780.8, so the cache is 781 pixels wide.
    EXPECT_EQ(k.c.staticCache->pixelWidth(), int(std::ceil(1280 * 0.61)));
    EXPECT_EQ(k.c.cacheScale, 0.61);
    EXPECT_EQ(k.c.cacheBacking, 1);
}

// The whole panel through the controller on the real bundle: a preset that switches the metered modules on,
// meters at known readings.
std::shared_ptr<draw::Bitmap> renderPanel(double scale) {
    // Declared before the panel built on it, so it is destroyed after the panel.
    testing_support::TestUnit unit;
    auto panel = ui::buildVostralPanel(unit);
    panel->selectPreset(4);
    // The readings are set after the preset is chosen and just before drawing, so the meters show
    // fixed values in the golden.
    for (auto& [id, value] : panel->watched) {
        if (id == 46) value = -12;
        if (id == 47) value = -6;
        if (id == 48) value = -3;
    }
    panel->uiScale = scale;
    panel->backingScale = 1;
    // The height of 660 is the 624 of artwork plus the 36 of the brand bar. At scale 0.6 the
    // bitmap is 768 by 396.
    auto bitmap = draw::Bitmap::create(int(std::lround(1280 * scale)), int(std::lround(660 * scale)));
    auto canvas = bitmap->canvas();
    draw::CurrentCanvas::Scope scope(*canvas);
    panel->draw();
    return bitmap;
}

TEST(Goldens, WholePanelAtThreeScales) {
    for (double scale : {0.6, 1.0, 2.0}) {
        char name[32];
        // %g drops trailing zeros, so the golden names end in 0.6, 1 and 2.
        std::snprintf(name, sizeof name, "panel_scale%g", scale);
        testing_support::expectMatchesGolden(*renderPanel(scale), name);
    }
}

}  // namespace

// The editor's X11 window against the loaded bundle on a private Xvfb: its size from the stored UI scale,
// the grip, the poll timer across unmap and map, redraws only on change, the wheel, the pop-up menu,
// closing, and the picture against `vostral panel`.
#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/draw/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "protocol/VostralProtocol.h"
#include "support/ChildProcess.h"
#include "support/DisplayServer.h"
#include "support/IsolatedSettings.h"
#include "support/TestHost.h"
#include "ui/PanelTables.h"
#include "ui/VostralPanel.h"
#include "ui/x11/PanelWindow.h"

// After GoogleTest: Xlib defines macros (None, Bool) that its headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace testing_support;
using zur::x11::PanelWindow;
using Clock = std::chrono::steady_clock;

using enum VostralParam::Id;
// Tests seed this key before opening a window and read it back afterwards. TearDown removes it,
// even after a failed assertion, so a stored scale never reaches the next test.
const std::string kScaleKey = "ZURANO.VOSTRAL.uiScale";

const testing_support::IsolatedSettings settings("panel_window");

zur::foundation::UserDefaults& defaults() {
    return zur::foundation::UserDefaults::standard();
}

// One window on a private display, watched through a second connection as another client sees it.
class PanelWindowTest : public ::testing::Test {
  protected:
    // GoogleTest still calls TearDown after a skip or a failed assertion here, so observer can be
    // null there.
    void SetUp() override {
        if (!server.ready()) GTEST_SKIP() << server.why();
        zur::draw::addFontFolder(vostralBundlePath() + "/Contents/Resources");
        // A null name makes Xlib take the display from the environment, so the private server has
        // to be up before this call.
        observer = XOpenDisplay(nullptr);
        ASSERT_NE(observer, nullptr);
    }
    void TearDown() override {
        // The panel was built on unit, so the window goes while unit still exists.
        window.reset();
        if (observer) XCloseDisplay(observer);
        defaults().remove(kScaleKey);
    }

    // The stored scale must be set before this call, because the window takes its size from it on
    // opening. The run at the end gives the window time to appear and draw before a test measures
    // anything.
    void open(double backing = 1) {
        zur::x11::WindowOptions options;
        options.backingScale = backing;
        std::string error;
        window = PanelWindow::open(zur::ui::buildVostralPanel(unit), options, &error);
        ASSERT_TRUE(window) << error;
        runFor(std::chrono::milliseconds(300));
    }

    // Runs the window's loop as a host does, for a while.
    void runFor(std::chrono::milliseconds span) {
        const auto end = Clock::now() + span;
        // The loop goes on while the predicate is true; it can also return earlier, on a close
        // request.
        window->run([&] { return Clock::now() < end; });
    }

    // Asks the X server over the observer's connection, so it reports the size the window really
    // has, not the one its own object believes in.
    std::pair<int, int> size() const {
        XWindowAttributes a{};
        XGetWindowAttributes(observer, Window(window->windowId()), &a);
        return {a.width, a.height};
    }

    // xdotool on the window, then time for the window to take the events.
    void xdotool(const std::string& arguments) {
        // std::system blocks until xdotool exits, and the window's loop stands still meanwhile.
        // The events wait in its connection until runFor takes them.
        const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        runFor(std::chrono::milliseconds(150));
    }

    // Pointer position in window pixels over a faceplate point.
    std::string at(zur::draw::Point faceplate) const {
        // Returns only the mousemove part, so that callers can chain a click or key onto the same
        // xdotool command. Faceplate points start below the top bar: with a bar of 36 units at
        // scale 1, {1275, 619} becomes pixel (1275, 655). The current scale is used, so a position
        // computed before a resize no longer fits after it.
        const auto& c = window->controller();
        const double k = c.uiScale * window->stats().backingScale;
        return "mousemove --window " + std::to_string(window->windowId()) + " " +
               std::to_string(int(std::lround(faceplate.x * k))) + " " +
               std::to_string(int(std::lround((faceplate.y + c.topBarHeight) * k)));
    }

    zur::ui::Control& control(AudioUnitParameterID id) {
        for (auto& c : window->controller().controls)
            if (c.paramID == id) return c;
        // ASSERT macros need a void function, so this records a failure and returns the first
        // control just to have a valid reference.
        ADD_FAILURE() << "no control " << id;
        return window->controller().controls.front();
    }

    // One server serves the whole suite, while unit, observer and window are new for each test.
    static DisplayServer server;
    TestUnit unit;
    Display* observer = nullptr;
    std::shared_ptr<PanelWindow> window;
};
DisplayServer PanelWindowTest::server;

TEST_F(PanelWindowTest, SizeFollowsTheStoredScaleAndTheBackingScale) {
    struct Case {
        // A stored value of 0 stands for no stored scale: the key is then left absent.
        double stored, backing;
        int width, height;
    };
    // The screen is 2400 x 1400: a stored 2.0 at backing 2 would not fit, and opens at the largest scale
    // that does (0.937), while the stored value stays for a larger screen.
    for (const Case& k :
         {Case{0, 1, 1280, 660}, Case{1.5, 1, 1920, 990}, Case{1, 1.5, 1920, 990}, Case{2, 2, 2398, 1236}}) {
        if (k.stored > 0) defaults().set(kScaleKey, k.stored);
        open(k.backing);
        // The last case rounds in units before the backing scale is applied: 1280 x 0.937 =
        // 1199.36 gives 1199, doubled 2398; 660 x 0.937 = 618.42 gives 618, doubled 1236.
        EXPECT_EQ(size(), std::make_pair(k.width, k.height))
            << "stored " << k.stored << ", backing " << k.backing;
        // Closed before the stored value is read, so a write made on closing would be noticed too.
        window.reset();
        if (k.stored > 0) {
            EXPECT_EQ(defaults().doubleForKey(kScaleKey), k.stored) << "the stored scale stays";
        }
        defaults().remove(kScaleKey);
    }
}

TEST_F(PanelWindowTest, GripDragResizesAndStoresTheScaleOnRelease) {
    open();
    const std::string id = std::to_string(window->windowId());
    xdotool(at({1275, 619}) + " mousedown 1");
    xdotool("mousemove_relative -- 320 0");
    EXPECT_EQ(size(), std::make_pair(1600, 825)) << "a quarter of the width more: scale 1.25";
    // Asks whether the key exists at all, which works because nothing was stored before the drag.
    EXPECT_FALSE(defaults().object(kScaleKey).has_value()) << "not stored while dragging";
    xdotool("mouseup 1");
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(kScaleKey), 1.25);
    EXPECT_DOUBLE_EQ(window->controller().uiScale, 1.25);
}

TEST_F(PanelWindowTest, PollStopsWhileUnmappedAndResumesWithOneTimer) {
    open();
    EXPECT_TRUE(window->stats().timerRunning);
    EXPECT_EQ(window->stats().timerStarts, 1u);
    XUnmapWindow(observer, Window(window->windowId()));
    // XSync returns once the server has handled the unmap, so the notification is already on its
    // way to the window when its loop runs again.
    XSync(observer, False);
    runFor(std::chrono::milliseconds(100));
    // Taken after 100 ms, so polls made before the window noticed the unmap do not count against
    // it.
    const auto hidden = window->stats();
    EXPECT_FALSE(hidden.timerRunning);
    runFor(std::chrono::milliseconds(500));
    EXPECT_EQ(window->stats().polls, hidden.polls) << "a panel that is not shown polls nothing";

    XMapWindow(observer, Window(window->windowId()));
    XSync(observer, False);
    runFor(std::chrono::milliseconds(100));
    const auto shown = window->stats();
    EXPECT_TRUE(shown.timerRunning);
    EXPECT_EQ(shown.timerStarts, 2u);
    runFor(std::chrono::milliseconds(1000));
    // Counted from the second snapshot, over one second. Two timers at 30 a second would give
    // about 60, well above the upper limit.
    const auto polls = window->stats().polls - shown.polls;
    EXPECT_GE(polls, 15u) << "30 polls a second, less when the machine is busy";
    EXPECT_LE(polls, 31u) << "one timer, not two";
}

TEST_F(PanelWindowTest, AnIdlePanelIsNotRedrawn) {
    open();
    // The first polls report the update check and the dark POWER lamp once the 0.6 s heartbeat lapses.
    runFor(std::chrono::milliseconds(1000));
    const auto before = window->stats();
    runFor(std::chrono::milliseconds(2000));
    const auto after = window->stats();
    EXPECT_EQ(after.draws, before.draws) << "no input, no audio: nothing to draw";
    EXPECT_GE(after.polls - before.polls, 30u) << "while the poll kept running";
}

TEST_F(PanelWindowTest, AWheelNotchMovesAKnobOneHundredFiftiethOfItsTravel) {
    open();
    struct Case {
        const char* keys;
        int button;
        double travel;
    };
    // X reports the wheel as clicks of button 4 (up) and 5 (down). Shift makes a notch ten times
    // finer.
    for (const Case& k : {Case{"", 4, 1.0 / 150}, Case{"", 5, -1.0 / 150}, Case{"shift", 4, 1.0 / 1500}}) {
        const zur::ui::Control& drive = control(kDrive);
        // Compared as a position along the knob's travel, not as a parameter value, so the
        // expected step does not depend on the knob's scale.
        const double before = drive.positionOf(unit.parameter(kDrive));
        const std::string down = *k.keys ? std::string(" keydown ") + k.keys : "";
        const std::string up = *k.keys ? std::string(" keyup ") + k.keys : "";
        // The modifier goes down before the click and is released in the same command, so it
        // cannot stay held for later input.
        xdotool(at(drive.center) + down + " click " + std::to_string(k.button) + up);
        const double after = drive.positionOf(unit.parameter(kDrive));
        EXPECT_NEAR(after - before, k.travel, 1e-5) << "button " << k.button << " " << k.keys;
    }
    EXPECT_EQ(window->stats().timerStarts, 1u);
}

TEST_F(PanelWindowTest, ADragOnAKnobSetsItAndTheFirstClickActs) {
    open();
    // No window manager, no focus given: the first press already turns the knob.
    const zur::ui::Control& output = control(kOutput);
    const double before = output.positionOf(unit.parameter(kOutput));
    xdotool(at(output.center) + " mousedown 1");
    // The double dash ends xdotool's options; without it -90 would be read as one. At scale 1 and
    // backing 1 a pixel is a unit, so 180 units make the full travel.
    xdotool("mousemove_relative -- 0 -90");
    xdotool("mouseup 1");
    EXPECT_NEAR(output.positionOf(unit.parameter(kOutput)) - before, 0.5, 1e-4)
        << "90 units up: half the travel";
}

TEST_F(PanelWindowTest, ThePresetMenuOpensAtTheDisplayAndTakesTheKeyboard) {
    open();
    auto& c = window->controller();
    c.selectPreset(4);  // "Rap Vocal"
    struct Case {
        const char* keys;
        int expected;
    };
    // Each case starts from the preset the one before left: Escape keeps 4, two steps down give 6,
    // one step up from there gives 5. The menu must therefore open with the current preset marked.
    for (const Case& k : {Case{"Escape", 4}, Case{"Down Down Return", 6}, Case{"Up Return", 5}}) {
        // The menu is modal: the keys come from another process while it is open.
        const std::string keys = std::string("(sleep 0.8; xdotool key ") + k.keys + ") >/dev/null 2>&1 &";
        // The trailing ampersand lets this return at once. The keys arrive 0.8 s later, when the
        // click below has opened the menu; sent after the click they would never come, since that
        // call waits for the menu to close.
        ASSERT_EQ(std::system(keys.c_str()), 0);
        xdotool(at({zur::ui::panel::kLcd.midX(), zur::ui::panel::kLcd.midY()}) + " click 1");
        runFor(std::chrono::milliseconds(200));
        EXPECT_EQ(c.currentPresetIndex(), k.expected) << k.keys;
    }
}

TEST_F(PanelWindowTest, ClosingATopLevelWindowEndsItsLoop) {
    open();
    // No window manager runs here, so the test builds the close request one would send. Format 32
    // means the data is read as longs, with the protocol atom in the first.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = Window(window->windowId());
    close.xclient.message_type = XInternAtom(observer, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(observer, "WM_DELETE_WINDOW", False));
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(observer, Window(window->windowId()), False, NoEventMask, &close);
    XSync(observer, False);
    const auto start = Clock::now();
    // Five seconds is only a limit against hanging; the check below wants the loop to end well
    // before it.
    window->run([&] { return Clock::now() - start < std::chrono::seconds(5); });
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "run() returned on the close request";
    EXPECT_FALSE(window->idle());
}

// The window's pixels against `vostral panel` with the same settings: the same drawing reaches the screen.
TEST_F(PanelWindowTest, TheWindowShowsWhatVostralPanelDraws) {
    struct Case {
        double scale;
        SInt32 preset;
    };
    for (const Case& k : {Case{1, 4}, Case{0.75, 10}}) {
        defaults().set(kScaleKey, k.scale);
        const std::string png = (settings.folder() / "panel.png").string();
        ChildProcess panel({VOSTRAL_CLI, "panel", png, "--scale", std::to_string(k.scale), "--preset",
                            std::to_string(k.preset)});
        ASSERT_EQ(panel.wait(), 0) << panel.output();
        // open() replaces the pointer only once the new window exists, so without this reset two
        // windows would share the unit for a moment.
        window.reset();
        // Set on the unit, as a host would do it, before the panel is built.
        ASSERT_EQ(unit.set(kAudioUnitProperty_PresentPreset, AUPreset{k.preset, nullptr}), noErr);
        open();
        runFor(std::chrono::milliseconds(900));  // the POWER lamp settles dark, as in a picture without audio

        const auto [width, height] = size();
        // XGetImage needs the window mapped and wholly on the screen, or the server answers with
        // an error.
        XImage* shot = XGetImage(observer, Window(window->windowId()), 0, 0, unsigned(width),
                                 unsigned(height), AllPlanes, ZPixmap);
        ASSERT_NE(shot, nullptr);
        cairo_surface_t* expected = cairo_image_surface_create_from_png(png.c_str());
        // Cairo returns a surface object even when the file cannot be read, so the status has to
        // be checked, not the pointer.
        ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS);
        // The loop below indexes both pictures with the window's size, so equal sizes are a
        // precondition for reading the pixels.
        ASSERT_EQ(cairo_image_surface_get_width(expected), width);
        ASSERT_EQ(cairo_image_surface_get_height(expected), height);
        const unsigned char* data = cairo_image_surface_get_data(expected);
        const int stride = cairo_image_surface_get_stride(expected);
        int worst = 0;
        long off = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long got = XGetPixel(shot, x, y);
                // Rows are stride bytes apart, which may be more than width x 4. Cairo keeps a
                // pixel as a native 32-bit word with blue lowest, the layout the shifts below also
                // expect from the X image; the top byte is left out because it holds no colour.
                const uint32_t want = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
                int d = 0;
                for (int shift : {0, 8, 16})
                    d = std::max(d, std::abs(int((got >> shift) & 255) - int((want >> shift) & 255)));
                worst = std::max(worst, d);
                off += d > 3;
            }
        XDestroyImage(shot);
        cairo_surface_destroy(expected);
        std::printf("scale %g: largest difference %d of 255, %ld pixels over 3\n", k.scale, worst, off);
        // The worst channel decides; the pixel count only tells whether a failure is a stray edge
        // or a whole area.
        EXPECT_LE(worst, 3) << "scale " << k.scale << ": " << off << " pixels differ by more than 3 of 255";
    }
}

}  // namespace

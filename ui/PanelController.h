#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/au/AudioComponent.h"
#include "platform/draw/Canvas.h"
#include "platform/draw/Geometry.h"
#include "ui/Control.h"
#include "ui/Layers.h"
#include "ui/PanelView.h"
#include "ui/Readout.h"

namespace zur::ui {

// The platform-neutral heart of the editor: owns the controls and click regions, turns mouse and wheel
// input into parameter changes a host can record, follows the plug-in by polling it, decides when to
// redraw, draws the panel in its fixed order and keeps the user's UI scale. It reaches the plug-in only
// through the host-side calls on `au` (get/set parameter, get property, event notify).
//
// Threads: everything, construction included, on the main thread (the thread that owns the window).
// Coordinates: view points are panel units times uiScale; faceplate points are view / uiScale minus the
// brand bar.
class PanelController {
  public:
    struct HotSpot {
        draw::Rect rect;  // faceplate coordinates
        std::function<void(PanelController&, draw::Point)> onClick;
        std::function<bool(const PanelController&)> enabled;  // empty: always
        int32_t paramID = -1;  // the switch the region stands for, whose readout it shows; -1 for none
    };

    // Registers the bundle fonts, reads the stored UI scale (kept when in [0.4, 2.0]) and starts the
    // update check.
    PanelController(AudioComponentInstance au, draw::Size size, const char* name);

    // ---- state: the unit and the faceplate, the panel's contents, the view and its cached artwork,
    // then what polling and the pointer keep between calls ----
    AudioComponentInstance au;
    draw::Size size;  // faceplate, panel units
    double uiScale = 1.0;
    double minScale = 1.0;
    // Largest scale the view's screen has room for (its work area); the view sets it. A grip drag stops
    // there, and at 2.0 in any case.
    double maxScale = 2.0;
    std::string name;
    std::vector<Control> controls;
    std::vector<std::pair<uint32_t, float>> watched;  // read-only parameters and their last values
    std::function<void(PanelController&)> facePainter;
    std::function<void(PanelController&)> staticPainter;
    // The face painter's steps, for frames that redraw only what moved (empty: the face is one step).
    std::function<void(PanelController&, Layers&)> faceLayers;
    std::function<void()> onResize;
    double topBarHeight = 0;
    std::vector<HotSpot> hotSpots;
    std::weak_ptr<PanelView> view;
    double backingScale = 2.0;
    std::shared_ptr<draw::Bitmap> staticCache;
    double cacheScale = 0;
    double cacheBacking = 0;
    int32_t seenGeneration = -1;
    int32_t seenPreset = -1;          // the present preset's number at the last poll
    std::vector<float> presetValues;  // every control's value as the present preset set it
    int32_t lastRenderCount = 0;
    double lastRenderTime = 0;
    bool live = true;
    int32_t activeControl = -1;
    bool resizing = false;
    double dragStartY = 0;
    draw::Point resizeStart;
    double resizeStartScale = 1.0;
    float dragStartNorm = 0;
    // The control the pointer rests on (-1 for none), since when, and for a switch the region it points
    // at; its readout shows once the pointer has rested there long enough.
    int32_t pointed = -1;
    double pointedSince = 0;
    draw::Rect pointedRegion;
    bool readoutShown = false;                 // at the last poll
    std::map<uint32_t, ParameterWords> words;  // read from the unit on first use
    // The values one user action changed, before and after.
    struct Edit {
        uint32_t paramID;
        float before, after;
    };
    struct Action {
        std::vector<Edit> edits;
        bool wheel = false;  // a wheel burst, which later notches on the same control extend
        double at = 0;       // when it was last extended
    };
    std::vector<Action> undoHistory, redoHistory;  // the newest last; bounded
    std::vector<float> actionStart;                // every control's value when the present action began
    void beginAction();
    void endAction(bool wheel = false);

    // ---- operations ----
    // True when the panel needs a redraw.
    bool poll();
    // Draws the whole panel into the current canvas (CurrentCanvas), scaled by uiScale.
    void draw();

    void mouseDown(draw::Point viewPoint, int clickCount, bool fine);
    void mouseDragged(draw::Point viewPoint, bool fine);
    void mouseUp();
    void scroll(draw::Point viewPoint, double delta, bool fine);
    // Keys that act on the control under the pointer: a wheel notch (fine with Shift), a tenth of the
    // travel, the ends, the default.
    enum class Key { Up, Down, PageUp, PageDown, Home, End, Default };
    // True when a control took the key; the change is one gesture.
    bool keyDown(Key key, bool fine);
    // Undo and redo step through whole user actions (a drag, a click, a wheel burst, a key, a preset
    // chosen in the menu); false when there is nothing to step to. Each restored value is one gesture.
    bool undo();
    bool redo();
    // A right-click: on a control, its menu (typed value, default, undo, redo); on the grip, the scales
    // that fit the screen.
    void contextClick(draw::Point viewPoint);
    // True over the grip, where the window shows a resize cursor.
    bool onGrip(draw::Point viewPoint) const;
    // Opens the edit field for a control's value over its readout; true when a value was applied, as one
    // gesture and one step of the history.
    bool enterValue(int32_t index);
    // Applies a UI scale as the grip would (within minScale and largestScale()) and keeps it.
    void applyScale(double scale);
    // The pointer moved without a button held, or left the view.
    void mouseMoved(draw::Point viewPoint);
    void mouseExited();
    // Points at the control of a parameter as if the pointer had rested on it; false when none shows it.
    bool pointAt(uint32_t paramID);
    // The control whose readout shows (the one being turned, else the one rested on), or -1.
    int32_t readoutControl() const;
    // The plug-in's name and value text for a parameter.
    const ParameterWords& wordsFor(uint32_t paramID);

    // Index of the control under a faceplate point, or -1.
    int32_t hit(draw::Point p) const;
    // As hit(), but a click region that stands for a switch answers that switch's control (and its
    // rectangle in `region`); a region that stands for none answers -1.
    int32_t controlAt(draw::Point p, draw::Rect* region = nullptr) const;
    // The cached value of a parameter: watched entry, else control, else read from the unit (0 on failure).
    float paramValue(uint32_t paramID) const;

    void set(Control& c, float value);
    void gesture(const Control& c, bool begin);
    void setParamFromUI(uint32_t paramID, float value);
    void saveScale();
    // The largest scale a grip drag may reach: 2.0, or less where the screen is smaller (never below
    // minScale).
    double largestScale() const;

    // Drawing steps of draw().
    void drawBrandBar();
    void drawControl(const Control& c);
    // drawControl without the pointer, and the caption alone.
    void drawKnobArtAndCaption(const Control& c);
    void caption(const Control& c);
    // The steps of draw() after the static artwork: the face, every control and its lock shade, the grip.
    void liveLayers(Layers& out);
    void renderStatic();
    double cachePhase() const;
    void drawLockShade(const Control& c);
    void drawGrip();
    // The readout step: drawn last, wherever the readout is.
    Layer readoutLayer();

    // The menus contextClick opens.
    void controlMenu(int32_t index, draw::Point viewPoint);
    void scaleMenu(draw::Point viewPoint);
    // The state differs from what the present preset loaded.
    bool modified() const;
    // Factory presets through the host's preset properties.
    std::vector<std::pair<int32_t, std::string>> factoryPresets() const;
    int32_t currentPresetIndex() const;
    void selectPreset(int32_t index);
    void popupPresetMenu(draw::Rect faceplateRect);
    // The user's own presets, kept as files (see zur::au::UserPresets): their names, loading one as one
    // step of the history, and saving the present state under a name the user types ("Save Preset...").
    std::vector<std::string> userPresetNames() const;
    bool loadUserPreset(const std::string& presetName);
    bool saveUserPreset(const std::string& presetName, std::string& why);
    void savePresetFromMenu(draw::Rect viewFrame);

    // The user-defaults key of this panel's UI scale.
    std::string scaleKey() const;
    // View point -> faceplate point.
    draw::Point toFaceplate(draw::Point viewPoint) const;
};

namespace detail {
// Tests only: replaces the absolute-time clock (seconds) that poll() times renders with; an empty
// function restores the system clock. Main thread.
void setPanelClock(std::function<double()> clock);
}  // namespace detail

}  // namespace zur::ui

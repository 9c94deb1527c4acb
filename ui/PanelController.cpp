/*
 * Turns pointer, wheel and key input into parameter changes on an audio unit, and polls that unit
 * so that the panel shows its present values. poll() refreshes the caches that hit-testing,
 * dragging and the modified mark work from, and reports whether a redraw is due. User changes go
 * through set(), which updates the cache and the unit together, while beginAction() and
 * endAction() compare snapshots of the cache to build undo steps. A press on a control opens a
 * gesture and an action that mouseUp() closes; activeControl marks that span, and keys, undo and
 * redo are refused during it.
 */
#include "ui/PanelController.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/au/AudioToolbox.h"
#include "platform/au/AudioUnitUtilities.h"
#include "platform/cf/CoreFoundation.h"
#include "platform/foundation/UserDefaults.h"
#include "protocol/VostralProtocol.h"
#include "ui/support/BundleFonts.h"
#include "ui/support/UpdateCheck.h"

namespace zur::ui {

namespace {

// Longer than this without a render and the face shows the audio as stopped.
constexpr double kRenderTimeout = 0.6;
// Meters move constantly; smaller movements are not worth a redraw.
constexpr float kWatchedThreshold = 0.01f;

constexpr double kStoredScaleMin = 0.4;
constexpr double kMaxScale = 2.0;
constexpr double kScaleStep = 0.004;  // smaller scale changes are not applied
constexpr double kGripSize = 18;      // the bottom-right corner that resizes
constexpr double kHitMargin = 6;      // a knob takes clicks this far outside its radius
// Faceplate units, not view units: at uiScale 2 the pointer crosses 360 view units for the same
// travel.
constexpr double kDragTravel = 180;   // panel units for the whole travel
constexpr double kFineDragTravel = 1600;
constexpr double kScrollTravel = 150;  // wheel lines for the whole travel
constexpr double kFineScrollTravel = 1500;
constexpr float kLockThreshold = 0.5f;
// The pointer rests this long on a control before its readout shows.
constexpr double kReadoutRest = 0.5;
constexpr float kPageStep = 0.1f;       // of the travel, for Page Up and Page Down
constexpr size_t kHistoryLength = 100;  // user actions kept for undo
constexpr double kWheelBurstGap = 1.0;  // notches closer than this on one control are one action

// A function-local static exists from its first use, and the reference lets setPanelClock replace
// the clock in place.
std::function<double()>& clockOverride() {
    static std::function<double()> clock;
    return clock;
}

// Time in seconds. The render timeout, the readout rest and the wheel bursts all read it here, so
// a replaced clock drives them together.
double now() {
    const auto& clock = clockOverride();
    return clock ? clock() : CFAbsoluteTimeGetCurrent();
}

AudioUnitParameter parameterOf(AudioComponentInstance au, uint32_t paramID) {
    return AudioUnitParameter{au, paramID, kAudioUnitScope_Global, 0};
}

// The present preset's number, -1 for none or when the unit cannot say.
int32_t presentPresetNumber(AudioComponentInstance au) {
    AUPreset present{-1, nullptr};
    UInt32 size = sizeof present;
    if (au == nullptr || AudioUnitGetProperty(au, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                                              &present, &size) != noErr)
        return -1;
    // The unit hands over a reference to the name with the preset, so it is released here; without
    // this each poll would leak one.
    if (present.presetName != nullptr) CFRelease(present.presetName);
    return present.presetNumber;
}

// The unit's record of what the present preset set, for each control in turn; false when the unit keeps
// none (an older build, a proxy that cannot say) or it does not cover every control.
bool readPresetBaseline(AudioComponentInstance au, const std::vector<Control>& controls,
                        std::vector<float>& out) {
    UInt32 size = 0;
    Boolean writable = false;
    if (au == nullptr || AudioUnitGetPropertyInfo(au, VostralProperty::kPresetBaseline,
                                                  kAudioUnitScope_Global, 0, &size, &writable) != noErr)
        return false;
    std::vector<Float32> baseline(size / sizeof(Float32));
    // Rounded down to whole floats, so the read is never offered more bytes than the buffer holds.
    size = static_cast<UInt32>(baseline.size() * sizeof(Float32));
    if (baseline.empty() || AudioUnitGetProperty(au, VostralProperty::kPresetBaseline, kAudioUnitScope_Global,
                                                 0, baseline.data(), &size) != noErr)
        return false;
    // The read may return fewer bytes than announced; only the floats really delivered count.
    baseline.resize(size / sizeof(Float32));
    std::vector<float> values;
    values.reserve(controls.size());
    for (const Control& c : controls) {
        // The record is indexed by parameter ID, not by position in `controls`. One ID past its
        // end rejects the whole record, and `out` is still untouched at that point.
        if (c.paramID >= baseline.size()) return false;
        values.push_back(baseline[c.paramID]);
    }
    out = std::move(values);
    return true;
}

// On failure `value` keeps what the caller put there.
bool readParameter(AudioComponentInstance au, uint32_t paramID, float& value) {
    AudioUnitParameterValue v = 0;
    if (AudioUnitGetParameter(au, paramID, kAudioUnitScope_Global, 0, &v) != noErr) return false;
    value = v;
    return true;
}

}  // namespace

namespace detail {
void setPanelClock(std::function<double()> clock) {
    clockOverride() = std::move(clock);
}
}  // namespace detail

PanelController::PanelController(AudioComponentInstance au, draw::Size size, const char* name)
    : au(au), size(size), name(name) {
    registerBundleFonts();
    const double stored = foundation::UserDefaults::standard().doubleForKey(scaleKey());
    // A stored scale outside the range is ignored rather than clamped: 0.3 leaves uiScale at its
    // initial value, 2.0 is still taken.
    if (stored >= kStoredScaleMin && stored <= kMaxScale) uiScale = stored;
    update::check();
}

std::string PanelController::scaleKey() const {
    return "ZURANO." + name + ".uiScale";
}

// The scale is undone before the top bar is subtracted, because the bar's height is in unscaled
// units. With uiScale 2 and a bar of 30, a view y of 200 becomes 200 / 2 - 30 = 70.
draw::Point PanelController::toFaceplate(draw::Point viewPoint) const {
    return {viewPoint.x / uiScale, viewPoint.y / uiScale - topBarHeight};
}

bool PanelController::poll() {
    bool changed = false;

    const int32_t generation = update::generation();
    if (generation != seenGeneration) {
        seenGeneration = generation;
        changed = true;
    }

    // A host may report a preset apart from the values it set (an LV2 host carries it a cycle later), and
    // the preset display shows its name.
    const int32_t preset = presentPresetNumber(au);
    // Remembered beyond this block: the preset reference further down is retaken on it when the
    // unit keeps no record of its own.
    const bool presetLoaded = preset != seenPreset;
    if (presetLoaded) {
        seenPreset = preset;
        changed = true;
    }

    // A unit that cannot report its render status counts as live, so the face does not go dark for
    // lack of an answer.
    bool nowLive = true;
    uint32_t status[2] = {0, 0};
    UInt32 statusSize = sizeof status;
    if (au != nullptr && AudioUnitGetProperty(au, VostralProperty::kRenderStatus, kAudioUnitScope_Global, 0,
                                              status, &statusSize) == noErr) {
        const double t = now();
        const auto count = static_cast<int32_t>(status[0]);
        // Only a difference matters, not the direction, so a counter that wraps around still
        // counts as rendering.
        if (count != lastRenderCount) {
            lastRenderCount = count;
            lastRenderTime = t;
        }
        // A nonzero second word stops the face at once; otherwise the age of the last new count
        // decides. With the count last seen changing at 10.0 s, a poll at 10.5 s is still live and
        // one at 10.7 s is not.
        nowLive = status[1] == 0 && t - lastRenderTime < kRenderTimeout;
    }
    if (nowLive != live) {
        live = nowLive;
        changed = true;
    }

    // The readout appears because time passes, not because of an event, so polling has to notice
    // the moment and ask for the redraw.
    const bool shown = readoutControl() >= 0;
    if (shown != readoutShown) {
        readoutShown = shown;
        changed = true;
    }

    // Controls follow any difference, with no threshold, so the cache equals what the unit
    // reports. This runs before the preset reference is taken, since the fallback there copies
    // these values.
    for (Control& c : controls) {
        float v = 0;
        if (readParameter(au, c.paramID, v) && !(v == c.value)) {
            c.value = v;
            changed = true;
        }
    }
    // The display's modified mark compares with what the present preset set. The unit keeps that, so it
    // survives a closed editor and a reloaded session; a unit that keeps none leaves the values a preset
    // brought while this editor watched.
    std::vector<float> baseline;
    if (readPresetBaseline(au, controls, baseline)) {
        if (baseline != presetValues) changed = true;
        presetValues = std::move(baseline);
    } else if (presetLoaded || presetValues.size() != controls.size()) {
        // The size test covers the first poll, when no reference exists yet: the values found then
        // become the reference, and the panel starts out unmodified.
        presetValues.clear();
        for (const Control& c : controls) presetValues.push_back(c.value);
    }
    // The cached value moves only when the threshold is passed, so slow drift adds up instead of
    // getting lost: two steps of 0.006 are ignored once, then reported as 0.012.
    for (auto& [paramID, cached] : watched) {
        float v = 0;
        if (readParameter(au, paramID, v) && std::fabs(v - cached) > kWatchedThreshold) {
            cached = v;
            changed = true;
        }
    }
    return changed;
}

// Looks in the watched values, then the controls, and asks the unit only for a parameter in
// neither. A watched value can lag the unit by up to kWatchedThreshold, and a failed read gives 0.
float PanelController::paramValue(uint32_t paramID) const {
    for (const auto& [id, value] : watched)
        if (id == paramID) return value;
    for (const Control& c : controls)
        if (c.paramID == paramID) return c.value;
    float v = 0;
    return readParameter(au, paramID, v) ? v : 0.0f;
}

// Returns the index of the first control that takes the point, or -1. Disabled and locked controls
// are passed over, so a later one at the same place can take it.
int32_t PanelController::hit(draw::Point p) const {
    for (size_t i = 0; i < controls.size(); ++i) {
        const Control& c = controls[i];
        if (c.enabled && !c.enabled(*this)) continue;
        if (c.lockParam >= 0 && paramValue(static_cast<uint32_t>(c.lockParam)) >= kLockThreshold) continue;
        // A knob of radius 20 takes points up to and including 26 units from its centre.
        if (c.kind == Control::kKnob && std::hypot(p.x - c.center.x, p.y - c.center.y) > c.size + kHitMargin)
            continue;
        return static_cast<int32_t>(i);
    }
    return -1;
}

// Click regions come first, then the resize grip, then the controls. A region's click is a
// complete action by itself, while a press on a control stays open until mouseUp.
void PanelController::mouseDown(draw::Point viewPoint, int clickCount, bool /*fine*/) {
    const draw::Point p = toFaceplate(viewPoint);

    // The last region in the list wins where regions overlap.
    for (auto spot = hotSpots.rbegin(); spot != hotSpots.rend(); ++spot) {
        if (!spot->rect.contains(p) || (spot->enabled && !spot->enabled(*this))) continue;
        // The snapshot is taken around the callback, so everything the click changes in the
        // controls becomes a single undo step. The region uses up the click even when it has no
        // callback.
        beginAction();
        if (spot->onClick) spot->onClick(*this, p);
        endAction();
        return;
    }

    if (onGrip(viewPoint)) {
        // A double click on the grip returns to normal size without setting `resizing`, so a drag
        // that follows does not resize.
        if (clickCount >= 2) {
            applyScale(1.0);
            return;
        }
        resizing = true;
        resizeStart = viewPoint;
        resizeStartScale = uiScale;
        return;
    }

    activeControl = hit(p);
    if (activeControl < 0) return;
    beginAction();
    Control& c = controls[static_cast<size_t>(activeControl)];
    gesture(c, true);
    if (clickCount >= 2) set(c, c.defaultValue);  // the gesture stays open for a drag that follows
    // Taken after a possible reset to the default, so a drag after a double click starts from the
    // default position.
    dragStartY = p.y;
    dragStartNorm = c.positionOf(c.value);
    pointed = activeControl;
    pointedRegion = {};
    // Backdated by the full rest, so the readout stays up after the button is released instead of
    // waiting again.
    pointedSince = now() - kReadoutRest;
}

void PanelController::mouseDragged(draw::Point viewPoint, bool fine) {
    if (resizing) {
        const double dx = viewPoint.x - resizeStart.x;
        // Vertical movement is converted to width units by the panel's proportions, and the axis
        // that moved further decides. On a 1000 by 500 panel, 100 across and 20 down compare as
        // 100 and 40, so a start scale of 1.0 becomes 1.1.
        const double dy = (viewPoint.y - resizeStart.y) * size.width / size.height;
        const double d = std::fabs(dy) <= std::fabs(dx) ? dx : dy;
        const double scale = std::clamp(resizeStartScale + d / size.width, minScale, largestScale());
        // The scale is computed from where the drag began, so skipped small steps are not lost:
        // they take effect once their sum reaches the threshold.
        if (std::fabs(scale - uiScale) >= kScaleStep) {
            uiScale = scale;
            if (onResize) onResize();
        }
        return;
    }
    if (activeControl < 0) return;
    Control& c = controls[static_cast<size_t>(activeControl)];
    // Measured from where the drag started, so that no rounding accumulates over the events.
    const double y = viewPoint.y / uiScale - topBarHeight;
    const double travel = fine ? kFineDragTravel : kDragTravel;
    // y grows downwards, so moving up raises the position: 90 units up from 0.25 gives 0.25 + 90 /
    // 180 = 0.75.
    const float position =
        std::clamp(dragStartNorm + static_cast<float>((dragStartY - y) / travel), 0.0f, 1.0f);
    set(c, c.valueAt(position));
}

// Tested in faceplate units, so the grip grows with the panel: 18 units are 36 in the view at
// uiScale 2.
bool PanelController::onGrip(draw::Point viewPoint) const {
    const draw::Point p = toFaceplate(viewPoint);
    return p.x > size.width - kGripSize && p.y > size.height - kGripSize && p.x <= size.width &&
           p.y <= size.height;
}

void PanelController::applyScale(double scale) {
    const double target = std::clamp(scale, minScale, largestScale());
    if (std::fabs(target - uiScale) >= kScaleStep) {
        uiScale = target;
        if (onResize) onResize();
    }
    saveScale();
}

// Never below minScale, even when maxScale is. std::clamp needs its lower bound not to exceed the
// upper one, and the callers pass minScale as the lower.
double PanelController::largestScale() const {
    return std::max(minScale, std::min(kMaxScale, maxScale));
}

void PanelController::mouseUp() {
    if (resizing) {
        resizing = false;
        saveScale();
        return;
    }
    if (activeControl < 0) return;
    // The gesture needs the control's index, so it is closed before activeControl is cleared. It
    // balances the one mouseDown opened.
    gesture(controls[static_cast<size_t>(activeControl)], false);
    activeControl = -1;
    endAction();
}

void PanelController::scroll(draw::Point viewPoint, double delta, bool fine) {
    const int32_t index = hit(toFaceplate(viewPoint));
    if (index < 0) return;
    Control& c = controls[static_cast<size_t>(index)];
    if (c.kind != Control::kKnob) return;
    const double travel = fine ? kFineScrollTravel : kScrollTravel;
    // A turning wheel shows the value at once.
    pointed = index;
    pointedRegion = {};
    pointedSince = now() - kReadoutRest;
    beginAction();
    // Each event starts from the present value, not from a remembered start: 3 lines move the knob
    // by 3 / 150 = 0.02 of its travel.
    const float position = std::clamp(c.positionOf(c.value) + static_cast<float>(delta / travel), 0.0f, 1.0f);
    set(c, c.valueAt(position));
    // Marked as a wheel action, so endAction may join it to the previous notch.
    endAction(true);
}

// The one place where the panel changes a control. A value that equals the cached one after
// constraining sends nothing to the unit. The cache is updated at once because endAction reads it
// before the next poll.
void PanelController::set(Control& c, float value) {
    const float v = c.constrained(value);
    if (v == c.value) return;
    c.value = v;
    const AudioUnitParameter parameter = parameterOf(au, c.paramID);
    AUParameterSet(nullptr, nullptr, &parameter, v, 0);
}

// Tells listeners that a user's change of this parameter starts or ends, so a host can group the
// values in between. Each begin needs its matching end.
void PanelController::gesture(const Control& c, bool begin) {
    AudioUnitEvent event{};
    event.mEventType =
        begin ? kAudioUnitEvent_BeginParameterChangeGesture : kAudioUnitEvent_EndParameterChangeGesture;
    event.mArgument.mParameter = parameterOf(au, c.paramID);
    AUEventListenerNotify(nullptr, nullptr, &event);
}

// Sets a control in a complete gesture of its own; an ID without a control is ignored. It records
// no history itself, which undo and redo rely on.
void PanelController::setParamFromUI(uint32_t paramID, float value) {
    const auto c = std::find_if(controls.begin(), controls.end(),
                                [paramID](const Control& control) { return control.paramID == paramID; });
    if (c == controls.end()) return;
    gesture(*c, true);
    set(*c, value);
    gesture(*c, false);
}

void PanelController::saveScale() {
    foundation::UserDefaults::standard().set(scaleKey(), uiScale);
}

}  // namespace zur::ui

namespace zur::ui {

// The control the pointer is over, or -1. `region` is written only when a click region stands for
// the control, so for a knob hit directly it keeps the caller's value.
int32_t PanelController::controlAt(draw::Point p, draw::Rect* region) const {
    // Regions take clicks before controls, so they take the pointer first as well.
    const auto spot = std::find_if(hotSpots.rbegin(), hotSpots.rend(), [&](const HotSpot& s) {
        return s.rect.contains(p) && (!s.enabled || s.enabled(*this));
    });
    if (spot == hotSpots.rend()) return hit(p);
    // A region without a parameter still covers what lies beneath it.
    if (spot->paramID < 0) return -1;
    const auto c = std::find_if(controls.begin(), controls.end(), [&](const Control& control) {
        return control.paramID == uint32_t(spot->paramID);
    });
    if (c == controls.end()) return -1;
    if (region) *region = spot->rect;
    return int32_t(c - controls.begin());
}

void PanelController::mouseMoved(draw::Point viewPoint) {
    draw::Rect region;
    const int32_t target = controlAt(toFaceplate(viewPoint), &region);
    // Several regions can stand for one parameter, so moving between them restarts the rest even
    // though the control is the same. Movement inside one region or knob does not restart it.
    const bool sameRegion = region.x == pointedRegion.x && region.y == pointedRegion.y;
    if (target == pointed && sameRegion) return;
    pointed = target;
    pointedRegion = region;
    pointedSince = now();
}

void PanelController::mouseExited() {
    // activeControl is left alone, so a drag goes on when the pointer leaves the panel.
    pointed = -1;
}

// Points at a control without a pointer event. A control that is not a knob needs a click region
// to point at; without one the result is false and the present pointing stays.
bool PanelController::pointAt(uint32_t paramID) {
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].paramID != paramID) continue;
        const Control& c = controls[i];
        if (c.kind != Control::kKnob) {
            const auto spot = std::find_if(hotSpots.begin(), hotSpots.end(),
                                           [&](const HotSpot& s) { return s.paramID == int32_t(paramID); });
            if (spot == hotSpots.end()) return false;
            pointedRegion = spot->rect;
        }
        pointed = int32_t(i);
        // The rest then counts as over whatever the clock reads.
        pointedSince = -std::numeric_limits<double>::infinity();
        return true;
    }
    return false;
}

// A control being dragged takes precedence over the pointed one and needs no rest.
int32_t PanelController::readoutControl() const {
    if (activeControl >= 0) return activeControl;
    if (pointed >= 0 && now() - pointedSince >= kReadoutRest) return pointed;
    return -1;
}

// Read from the unit at the first request for a parameter and kept for later ones.
const ParameterWords& PanelController::wordsFor(uint32_t paramID) {
    auto found = words.find(paramID);
    if (found == words.end()) found = words.emplace(paramID, ParameterWords::read(au, paramID)).first;
    return found->second;
}

}  // namespace zur::ui

namespace zur::ui {

// Acts on the knob pointed at; false means the key was not used. A key that leaves the value as it
// is, such as Home at the minimum, still returns true but adds no undo step.
bool PanelController::keyDown(Key key, bool fine) {
    if (pointed < 0 || activeControl >= 0) return false;
    Control& c = controls[size_t(pointed)];
    if (c.kind != Control::kKnob) return false;
    const float notch = float(1 / (fine ? kFineScrollTravel : kScrollTravel));
    const float position = c.positionOf(c.value);
    // Steps are taken along the knob's travel and then converted, so they follow its taper. Home,
    // End and Default set values directly.
    const auto moved = [&](float by) { return c.valueAt(std::clamp(position + by, 0.0f, 1.0f)); };
    float target = c.value;
    switch (key) {
        case Key::Up:
            target = moved(notch);
            break;
        case Key::Down:
            target = moved(-notch);
            break;
        case Key::PageUp:
            target = moved(kPageStep);
            break;
        case Key::PageDown:
            target = moved(-kPageStep);
            break;
        case Key::Home:
            target = c.minValue;
            break;
        case Key::End:
            target = c.maxValue;
            break;
        case Key::Default:
            target = c.defaultValue;
            break;
    }
    beginAction();
    gesture(c, true);
    set(c, target);
    gesture(c, false);
    endAction();
    pointedSince = now() - kReadoutRest;  // the readout follows the keys at once
    return true;
}

}  // namespace zur::ui

namespace zur::ui {

void PanelController::beginAction() {
    actionStart.clear();
    for (const Control& c : controls) actionStart.push_back(c.value);
}

// What the action changed becomes one step of the history; a wheel notch on the control the last burst
// turned, soon after it, extends that step.
void PanelController::endAction(bool wheel) {
    // Without a matching beginAction the snapshot does not fit the controls, and nothing is
    // recorded.
    if (actionStart.size() != controls.size()) return;
    Action action{{}, wheel, now()};
    for (size_t i = 0; i < controls.size(); ++i)
        if (!(controls[i].value == actionStart[i]))
            action.edits.push_back({controls[i].paramID, actionStart[i], controls[i].value});
    actionStart.clear();
    if (action.edits.empty()) return;
    // Only an action that changed something drops the redo steps; an empty one has already
    // returned.
    redoHistory.clear();
    if (wheel && !undoHistory.empty()) {
        Action& last = undoHistory.back();
        if (last.wheel && last.edits.size() == 1 && action.edits.size() == 1 &&
            last.edits[0].paramID == action.edits[0].paramID && action.at - last.at < kWheelBurstGap) {
            // The step keeps its first `before`: notches 0.2 to 0.3 and 0.3 to 0.35 become one
            // step from 0.2 to 0.35. Its time moves along, so notches at 0, 0.8 and 1.6 s all join
            // although the whole burst lasts longer than the gap.
            last.edits[0].after = action.edits[0].after;
            last.at = action.at;
            return;
        }
    }
    undoHistory.push_back(std::move(action));
    // Beyond the limit the oldest step is forgotten.
    if (undoHistory.size() > kHistoryLength) undoHistory.erase(undoHistory.begin());
}

bool PanelController::undo() {
    if (undoHistory.empty() || activeControl >= 0) return false;
    Action action = std::move(undoHistory.back());
    undoHistory.pop_back();
    // Edits are taken back in the reverse of the order redo applies them in. The action moves to
    // the redo list with both its values, so it can go either way again.
    for (auto edit = action.edits.rbegin(); edit != action.edits.rend(); ++edit)
        setParamFromUI(edit->paramID, edit->before);
    redoHistory.push_back(std::move(action));
    return true;
}

bool PanelController::redo() {
    if (redoHistory.empty() || activeControl >= 0) return false;
    Action action = std::move(redoHistory.back());
    redoHistory.pop_back();
    for (const Edit& edit : action.edits) setParamFromUI(edit.paramID, edit.after);
    action.wheel = false;  // a redone burst is not extended by later notches
    // Pushed directly rather than through endAction, which would clear the remaining redo steps.
    undoHistory.push_back(std::move(action));
    return true;
}

}  // namespace zur::ui

namespace zur::ui {

bool PanelController::modified() const {
    // Until there is a reference for every control, nothing counts as modified.
    if (presetValues.size() != controls.size()) return false;
    for (size_t i = 0; i < controls.size(); ++i)
        if (!(controls[i].value == presetValues[i])) return true;
    return false;
}

}  // namespace zur::ui

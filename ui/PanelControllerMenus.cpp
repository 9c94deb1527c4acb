// The controller's right-click menus: a control's (a typed value, its default, undo and redo) and the
// grip's (the UI scales that fit the screen).
#include <cmath>
#include <cstdio>

#include "ui/PanelController.h"
#include "ui/ValueEntry.h"

namespace zur::ui {

namespace {

constexpr const char* kEnterValue = "Enter value\u2026";
constexpr const char* kResetToDefault = "Reset to default";
constexpr const char* kUndo = "Undo";
constexpr const char* kRedo = "Redo";
constexpr double kScaleChoices[] = {0.75, 1.0, 1.25, 1.5, 2.0};
constexpr double kScaleTolerance = 0.005;

// A zero-sized frame at the pointer: the menu opens where the click was.
draw::Rect atPointer(draw::Point viewPoint) {
    return {viewPoint.x, viewPoint.y, 0, 0};
}

}  // namespace

// A click during a knob drag or a resize is ignored. The grip is tested first, in view units;
// controls are then looked up in faceplate units, hence the conversion. A click that hits neither
// opens nothing.
void PanelController::contextClick(draw::Point viewPoint) {
    if (activeControl >= 0 || resizing) return;
    if (onGrip(viewPoint)) {
        scaleMenu(viewPoint);
        return;
    }
    const int32_t index = controlAt(toFaceplate(viewPoint));
    if (index >= 0) controlMenu(index, viewPoint);
}

// The menu runs until the user chooses, and the choice is then carried out on `controls[index]`.
void PanelController::controlMenu(int32_t index, draw::Point viewPoint) {
    const std::shared_ptr<PanelView> shown = view.lock();
    if (!shown) return;
    // The separator takes up an index too: the entries are 0 and 1, the separator 2, undo 3 and
    // redo 4. The cases below depend on this order, so a new item shifts them.
    const std::vector<PanelView::MenuItem> items{
        {kEnterValue}, {kResetToDefault}, {""}, {kUndo, !undoHistory.empty()}, {kRedo, !redoHistory.empty()}};
    switch (shown->popUpMenu(items, -1, atPointer(viewPoint))) {
        case 0:
            enterValue(index);
            break;
        case 1: {
            Control& c = controls[size_t(index)];
            // The value changes inside a gesture, and the gesture inside an action. enterValue
            // keeps the same nesting; each begin needs its end.
            beginAction();
            gesture(c, true);
            set(c, c.defaultValue);
            gesture(c, false);
            endAction();
            break;
        }
        case 3:
            undo();
            break;
        case 4:
            redo();
            break;
        default:
            break;
    }
}

// Returns true once a typed value was applied, false when the view is gone, the index is out of
// range or the user cancelled.
bool PanelController::enterValue(int32_t index) {
    const std::shared_ptr<PanelView> shown = view.lock();
    if (!shown || index < 0 || size_t(index) >= controls.size()) return false;
    const uint32_t paramID = controls[size_t(index)].paramID;
    const ParameterWords& w = wordsFor(paramID);
    const Control& c = controls[size_t(index)];
    draw::Rect anchor{c.center.x - c.size, c.center.y - c.size, 2 * c.size, 2 * c.size};
    // A switch is shown by its click region.
    for (const HotSpot& spot : hotSpots)
        if (c.kind != Control::kKnob && spot.paramID == int32_t(paramID)) anchor = spot.rect;
    const std::string text = w.valueText(c.value);
    const draw::Rect at = readoutRect(anchor, size, w.name, text);
    // From faceplate to view units: the brand bar's height is added before scaling, because it
    // scales along with the rest.
    const draw::Rect frame{at.x * uiScale, (at.y + topBarHeight) * uiScale, at.width * uiScale,
                           at.height * uiScale};
    // An answer that isn't empty keeps the field open with that sentence under it, so text that
    // fails to parse changes nothing and the user can try again.
    return shown->editText(text, frame, [this, index, &w](const std::string& typed) {
        std::string why;
        const std::optional<float> value = ValueEntry::parse(typed, w, why);
        if (!value) return why;
        Control& target = controls[size_t(index)];
        beginAction();
        gesture(target, true);
        set(target, *value);
        gesture(target, false);
        endAction();
        return std::string();
    });
}

void PanelController::scaleMenu(draw::Point viewPoint) {
    const std::shared_ptr<PanelView> shown = view.lock();
    if (!shown) return;
    std::vector<PanelView::MenuItem> items;
    int marked = -1;
    // A scale that doesn't fit is listed but disabled rather than left out, so a menu index is
    // also an index into kScaleChoices.
    for (double scale : kScaleChoices) {
        char title[16];
        std::snprintf(title, sizeof title, "%.0f %%", scale * 100);
        const bool fits = scale >= minScale - kScaleTolerance && scale <= largestScale() + kScaleTolerance;
        // Compared with a tolerance because the present scale need not be one of the choices:
        // 1.003 marks "100 %", while 1.1 marks nothing.
        if (std::fabs(scale - uiScale) < kScaleTolerance) marked = int(items.size());
        items.push_back({title, fits});
    }
    const int chosen = shown->popUpMenu(items, marked, atPointer(viewPoint));
    if (chosen >= 0 && chosen < int(items.size()) && items[size_t(chosen)].enabled)
        applyScale(kScaleChoices[chosen]);
}

}  // namespace zur::ui

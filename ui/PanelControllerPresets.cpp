// The controller's preset operations: the factory list and the present preset, through the host's
// preset properties, and the menu the preset display opens.
#include <vector>

#include "platform/au/AudioToolbox.h"
#include "ui/PanelController.h"

namespace zur::ui {

namespace {

std::string stringOf(CFStringRef s) {
    if (s == nullptr) return {};
    if (const char* direct = CFStringGetCStringPtr(s, kCFStringEncodingUTF8)) return direct;
    std::vector<char> buffer(
        static_cast<size_t>(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8)) +
        1);
    if (!CFStringGetCString(s, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8))
        return {};
    return buffer.data();
}

}  // namespace

std::vector<std::pair<int32_t, std::string>> PanelController::factoryPresets() const {
    std::vector<std::pair<int32_t, std::string>> list;
    CFArrayRef presets = nullptr;
    UInt32 size = sizeof presets;
    if (AudioUnitGetProperty(au, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &presets,
                             &size) != noErr ||
        presets == nullptr)
        return list;
    const CFIndex count = CFArrayGetCount(presets);
    for (CFIndex i = 0; i < count; ++i) {
        const auto* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, i));
        list.emplace_back(preset->presetNumber, stringOf(preset->presetName));
    }
    CFRelease(presets);
    return list;
}

int32_t PanelController::currentPresetIndex() const {
    AUPreset present{-1, nullptr};
    UInt32 size = sizeof present;
    AudioUnitGetProperty(au, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &present, &size);
    if (present.presetName != nullptr) CFRelease(present.presetName);
    // Matched by number: a restored state (number -1) selects nothing even when its name is a factory name.
    const auto list = factoryPresets();
    int32_t index = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].first == present.presetNumber) index = static_cast<int32_t>(i);
    return index;
}

void PanelController::selectPreset(int32_t index) {
    const auto list = factoryPresets();
    if (list.empty()) return;
    const auto count = static_cast<int32_t>(list.size());
    const auto& [number, name] = list[static_cast<size_t>((count + index % count) % count)];
    CFStringRef presetName = CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
    const AUPreset preset{number, presetName};
    AudioUnitSetProperty(au, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                         sizeof preset);
    if (presetName != nullptr) CFRelease(presetName);
    presetValues.clear();  // the same preset chosen again is loaded again: the mark goes
    poll();                // the knobs show the preset's values without waiting for the next tick
}

void PanelController::popupPresetMenu(draw::Rect faceplateRect) {
    const std::shared_ptr<PanelView> shown = view.lock();
    if (!shown) return;
    const auto list = factoryPresets();
    std::vector<std::string> items;
    items.reserve(list.size());
    for (const auto& entry : list) items.push_back(entry.second);
    const int32_t present = currentPresetIndex();
    const draw::Rect frame{faceplateRect.x * uiScale, (faceplateRect.y + topBarHeight) * uiScale,
                           faceplateRect.width * uiScale, faceplateRect.height * uiScale};
    const int chosen = shown->popUpMenu(items, present, frame);
    if (chosen >= 0 && chosen != present && chosen < static_cast<int>(items.size())) selectPreset(chosen);
}

}  // namespace zur::ui

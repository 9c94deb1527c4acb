// The controller's preset operations: the factory list and the present preset, through the host's
// preset properties; the user's own presets, kept as files; and the menu the preset display opens.
#include <optional>
#include <vector>

#include "platform/au/AudioToolbox.h"
#include "platform/au/UserPresets.h"
#include "platform/cf/CFPropertyList.h"
#include "platform/cf/CFRef.h"
#include "protocol/VostralProtocol.h"
#include "ui/PanelController.h"

namespace zur::ui {

namespace {

constexpr const char* kSavePreset = "Save Preset\u2026";

// Builds a fresh store object on each call, so the helpers and methods below share no store
// between them; they agree on the folder because they all go through here.
au::UserPresets userPresets() {
    return au::UserPresets(VostralComponent::kPresetFolder);
}

// The unit's state as preset bytes, named `name`: its class-info dictionary as an XML property list.
std::optional<std::string> presetBytes(AudioComponentInstance au, const std::string& name) {
    CFPropertyListRef info = nullptr;
    UInt32 size = sizeof info;
    // The host hands back a reference the caller must release. The failure return comes before
    // `ownedInfo` exists, so from there on each exit releases it.
    if (AudioUnitGetProperty(au, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info, &size) !=
            noErr ||
        info == nullptr)
        return std::nullopt;
    const CFRef<CFPropertyListRef> ownedInfo(info);
    // The property is typed as a general property list, so the type is checked before the cast
    // below; a non-dictionary yields no bytes.
    if (CFGetTypeID(info) != CFDictionaryGetTypeID()) return std::nullopt;
    const auto dict = static_cast<CFDictionaryRef>(info);
    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    // The entries go into a new mutable dictionary, which leaves the one received from the unit
    // unchanged. The extra slot is for a name the state may not have had.
    const CFRef<CFMutableDictionaryRef> named(CFDictionaryCreateMutable(
        nullptr, count + 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    const CFRef<CFStringRef> nameKey(CFStringCreateWithCString(nullptr, "name", kCFStringEncodingUTF8));
    const CFRef<CFStringRef> nameValue(
        CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8));
    if (!named || !nameKey || !nameValue) return std::nullopt;
    // The unit's entries go in first and the name last, so a "name" already in the state is
    // replaced: a state named "A" saved as "B" is written as "B".
    for (CFIndex i = 0; i < count; ++i) CFDictionarySetValue(named.get(), keys[size_t(i)], values[size_t(i)]);
    CFDictionarySetValue(named.get(), nameKey.get(), nameValue.get());
    const CFRef<CFDataRef> xml(
        CFPropertyListCreateData(nullptr, named.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    if (!xml) return std::nullopt;
    // The string copies the bytes out with an explicit length before `xml` releases its buffer.
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(xml.get())),
                       size_t(CFDataGetLength(xml.get())));
}

// Tells the unit that its present values are the user's preset `name`: the display shows that name,
// and the modified mark compares with these values even where the name is also a factory preset's.
void nameUserPreset(AudioComponentInstance au, CFStringRef name) {
    // The number -1 matches no factory entry in currentPresetIndex(), so popupPresetMenu() goes on
    // to look for the name among the user's presets.
    const AUPreset preset{-1, name};
    AudioUnitSetProperty(au, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                         sizeof preset);
}

// Strips spaces and tabs at both ends and keeps inner ones. For "  My Bass " the first kept
// character is at 2 and the last at 8, giving 8 - 2 + 1 = 7 characters. Blank text gives an empty
// string.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Returns (preset number, name) pairs in the host's order. A position in this list is the index
// the other preset methods use, and it need not equal the preset's number. An empty list stands
// for failure as well as for no presets.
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
        // The array holds plain AUPreset pointers, not CF objects. They are valid while the array
        // lives, so number and name are copied before the release below.
        const auto* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, i));
        list.emplace_back(preset->presetNumber, toStdString(preset->presetName));
    }
    CFRelease(presets);
    return list;
}

int32_t PanelController::currentPresetIndex() const {
    // These starting values stay in place if the call fails, and the result is then -1, as for a
    // state that is no factory preset.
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
    // An empty list must leave here, since the wrap below divides by the count.
    if (list.empty()) return;
    const auto count = static_cast<int32_t>(list.size());
    // Wraps the index at both ends so that stepping past the list goes round. With 10 presets, -1
    // gives (10 - 1) % 10 = 9 and 10 gives 0.
    const auto& [number, name] = list[static_cast<size_t>((count + index % count) % count)];
    CFStringRef presetName = CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
    const AUPreset preset{number, presetName};
    AudioUnitSetProperty(au, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                         sizeof preset);
    if (presetName != nullptr) CFRelease(presetName);
    presetValues.clear();  // the same preset chosen again is loaded again: the mark goes
    poll();                // the knobs show the preset's values without waiting for the next tick
}

std::vector<std::string> PanelController::userPresetNames() const {
    return userPresets().names();
}

bool PanelController::loadUserPreset(const std::string& presetName) {
    const std::optional<std::string> bytes = userPresets().read(presetName);
    if (!bytes) return false;
    const CFRef<CFDataRef> data(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes->data()), CFIndex(bytes->size())));
    // Parsing is skipped when the data object could not be made; the null state is then turned
    // away by the check below.
    const CFRef<CFPropertyListRef> state(
        data ? CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, nullptr, nullptr)
             : nullptr);
    CFPropertyListRef info = state.get();
    if (info == nullptr || CFGetTypeID(info) != CFDictionaryGetTypeID()) return false;
    // The property's value is the reference itself, so the address of a local holding it is
    // passed, with the size of a pointer.
    if (AudioUnitSetProperty(au, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info,
                             sizeof info) != noErr)
        return false;
    AUPreset present{-1, nullptr};
    UInt32 size = sizeof present;
    // The name is read back from the unit after the restore rather than taken from `presetName`,
    // then set again as a user preset. Without a name that step is skipped and the load still
    // succeeds.
    AudioUnitGetProperty(au, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &present, &size);
    const CFRef<CFStringRef> restoredName(present.presetName);
    if (restoredName) nameUserPreset(au, restoredName.get());
    presetValues.clear();
    poll();
    return true;
}

bool PanelController::saveUserPreset(const std::string& presetName, std::string& why) {
    const std::optional<std::string> bytes = presetBytes(au, presetName);
    if (!bytes) {
        why = "The plug-in did not hand over its state.";
        return false;
    }
    // The file is written before the unit is renamed, so a failed write leaves the displayed name
    // and the stored comparison values as they were.
    if (!userPresets().write(presetName, *bytes, &why)) return false;
    // The display shows the saved name without the modified mark, as after loading it.
    const CFRef<CFStringRef> name(
        CFStringCreateWithCString(nullptr, presetName.c_str(), kCFStringEncodingUTF8));
    nameUserPreset(au, name.get());
    presetValues.clear();
    poll();
    return true;
}

void PanelController::savePresetFromMenu(draw::Rect viewFrame) {
    const std::shared_ptr<PanelView> shown = view.lock();
    if (!shown) return;
    const au::UserPresets presets = userPresets();
    std::string confirmed;  // a name whose replacement the user has been asked about
    // The callback answers with an empty string once the preset is saved, or with the message to
    // show. It borrows `presets` and `confirmed` by reference, so it has to run before this
    // function returns.
    shown->editText("", viewFrame, [&](const std::string& typed) {
        const std::string wanted = trimmed(typed);
        if (!au::UserPresets::validName(wanted))
            return std::string(wanted.empty()
                                   ? "Type a name for the preset."
                                   : "A preset name has no slashes and does not start with a dot.");
        // The question is tied to one trimmed name: a second Return on "Lead" replaces it, but
        // changing the text to another existing name asks again.
        if (presets.exists(wanted) && wanted != confirmed) {
            confirmed = wanted;
            return "\u201c" + wanted + "\u201d exists; Return again replaces it.";
        }
        std::string why;
        return saveUserPreset(wanted, why) ? std::string() : why;
    });
}

void PanelController::popupPresetMenu(draw::Rect faceplateRect) {
    const std::shared_ptr<PanelView> shown = view.lock();
    if (!shown) return;
    const auto factory = factoryPresets();
    const auto user = userPresetNames();
    std::vector<PanelView::MenuItem> items;
    for (const auto& entry : factory) items.push_back({entry.second});
    // The blank entry added next takes an index too, hence the + 1. With 3 factory and 2 user
    // presets, factory entries are 0 to 2, blanks 3 and 6, user entries 4 and 5, and the save
    // entry 7.
    const int firstUser = int(items.size()) + 1;
    items.push_back({""});
    for (const std::string& name : user) items.push_back({name});
    if (!user.empty()) items.push_back({""});
    const int saveItem = int(items.size());
    items.push_back({kSavePreset});

    // Factory entries come first in the menu, so a factory index is also its menu position. User
    // presets share the number -1 and are told apart by name below.
    int marked = currentPresetIndex();
    if (marked < 0) {
        AUPreset present{-1, nullptr};
        UInt32 size = sizeof present;
        AudioUnitGetProperty(au, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &present,
                             &size);
        const CFRef<CFStringRef> ownedName(present.presetName);
        const std::string presentName = toStdString(present.presetName);
        for (size_t i = 0; i < user.size(); ++i)
            if (user[i] == presentName) marked = firstUser + int(i);
    }
    // Faceplate to view: the brand bar is added before scaling. At uiScale 0.5 with a bar of 36, a
    // top edge at 42 lands at (42 + 36) * 0.5 = 39.
    const draw::Rect frame{faceplateRect.x * uiScale, (faceplateRect.y + topBarHeight) * uiScale,
                           faceplateRect.width * uiScale, faceplateRect.height * uiScale};
    const int chosen = shown->popUpMenu(items, marked, frame);
    // A negative result means nothing was picked. Picking the marked entry changes nothing, so
    // edits made since it was loaded stay.
    if (chosen < 0 || chosen == marked) return;
    if (chosen < int(factory.size())) {
        selectPreset(chosen);
    } else if (chosen == saveItem) {
        savePresetFromMenu(frame);
    } else if (chosen >= firstUser && chosen < firstUser + int(user.size())) {
        loadUserPreset(user[size_t(chosen - firstUser)]);
    }
}

}  // namespace zur::ui

#pragma once

#include <lv2/ui/ui.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/ParamDef.h"
#include "lv2/VostralPorts.h"
#include "platform/au/AUComponent.h"
#include "platform/au/AudioUnitUtilities.h"
#include "platform/au/ComponentRecords.h"
#include "platform/cf/CFPropertyList.h"

namespace zur::lv2 {

// What the LV2 host gives its UI to reach the plug-in: port writes and, when offered, touch gestures.
struct LV2HostLink {
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    const LV2UI_Touch* touch = nullptr;  // null: the host records no gestures
};

// A component instance that stands for the plug-in inside its editor, which an LV2 host may load in
// another process than the plug-in. Its dispatch answers the editor's host calls from what the host
// carries: parameter values from port events, parameter sets as port writes, gestures as ui:touch, the
// render status from the heartbeat port, the present preset from the preset port, parameter names, units
// and value strings from the plug-in's own table, and the factory
// presets from the plug-in's own table (chosen ones are written as the port values a host's preset load
// sets), and saved states (the user's presets) from and to the port values. The preset baseline is the
// present factory preset's table, or the values of the state this editor restored or saved; a state the
// host restored leaves it unanswered. Main thread only.
class LV2ProxyUnit {
  public:
    LV2ProxyUnit(uint32_t channels, const LV2HostLink& host, std::vector<ParamDef> params,
                 std::vector<PresetDef> presets);
    ~LV2ProxyUnit();
    LV2ProxyUnit(const LV2ProxyUnit&) = delete;
    LV2ProxyUnit& operator=(const LV2ProxyUnit&) = delete;

    // The handle the editor's controller calls through.
    AudioComponentInstance instance() { return &record_; }
    // A float port event from the host; other formats are not subscribed to and are ignored.
    void portEvent(uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer);

  private:
    struct Dispatch {
        AudioComponentPlugInInterface interface;  // first: the record's plugIn points here
        LV2ProxyUnit* self;
    };
    static AudioComponentMethod lookup(SInt16 selector);
    static LV2ProxyUnit& of(void* interface);
    static OSStatus open(void*, AudioComponentInstance);
    static OSStatus close(void*);
    static OSStatus getParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                 AudioUnitElement element, AudioUnitParameterValue* value);
    static OSStatus setParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                 AudioUnitElement element, AudioUnitParameterValue value, UInt32 offset);
    static OSStatus getPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                    AudioUnitElement element, UInt32* size, Boolean* writable);
    static OSStatus getProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                AudioUnitElement element, void* data, UInt32* size);
    static OSStatus setProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                AudioUnitElement element, const void* data, UInt32 size);
    static void gestureHeard(void* self, void* object, const AudioUnitEvent* event, UInt64 time,
                             AudioUnitParameterValue value);

    OSStatus copyFactoryPresets(void* data, UInt32* size) const;
    OSStatus copyPresentPreset(void* data, UInt32* size) const;
    OSStatus copyClassInfo(void* data, UInt32* size) const;
    bool knowsBaseline() const;
    OSStatus copyPresetBaseline(void* data, UInt32* size) const;
    OSStatus copyParameterInfo(AudioUnitElement id, void* data, UInt32* size) const;
    OSStatus copyValueStrings(AudioUnitElement id, void* data, UInt32* size) const;
    OSStatus restoreClassInfo(CFPropertyListRef state);
    OSStatus choosePreset(int32_t number);
    void writePort(uint32_t port, float value);
    void touch(uint32_t port, bool grabbed);
    void listenForGestures();

    uint32_t channels_;
    LV2HostLink host_;
    std::vector<ParamDef> params_;
    std::vector<PresetDef> presets_;
    std::vector<AUPreset> presetList_;  // names owned here, handed out in the factory-presets array
    std::array<float, VostralPorts::kFirstMeter + VostralPorts::kMeters> values_{};
    decltype(values_) loaded_{};  // the values when the present preset became present
    uint32_t heartbeat_ = 0;
    int32_t presentPreset_ = -1;
    int32_t presetPort_ = -2;     // the preset port's last value; -2 before the first
    std::string userPresetName_;  // the name of the state this editor last restored or saved
    Dispatch dispatch_;
    ComponentInstanceRecord record_;
    AUEventListenerRef gestures_ = nullptr;
};

}  // namespace zur::lv2

#pragma once

#include <vector>

#include "platform/au/AudioToolbox.h"

namespace testing_support {

// What a host hears from an editor: every parameter value change and gesture on one unit, in order, through
// an event listener registered for any parameter of that unit.
class EventRecorder {
  public:
    struct Event {
        AudioUnitEventType type;
        AudioUnitParameterID paramID;
        float value;  // read back from the unit when the event was delivered
        bool operator==(const Event&) const = default;
    };

    explicit EventRecorder(AudioUnit unit);
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    std::vector<Event> events;

    void clear() { events.clear(); }
    int count(AudioUnitEventType type, AudioUnitParameterID paramID) const;

    static Event begin(AudioUnitParameterID id) {
        return {kAudioUnitEvent_BeginParameterChangeGesture, id, 0};
    }
    static Event end(AudioUnitParameterID id) { return {kAudioUnitEvent_EndParameterChangeGesture, id, 0}; }
    static Event change(AudioUnitParameterID id, float v) {
        return {kAudioUnitEvent_ParameterValueChange, id, v};
    }

  private:
    static void heard(void* self, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value);
    AUEventListenerRef listener_ = nullptr;
};

}  // namespace testing_support

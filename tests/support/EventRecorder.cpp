/*
 * Records the parameter events of one audio unit in the order they are delivered. The constructor
 * registers the static callback heard() with this object as its user data, and each delivery
 * appends to `events`. The listener keeps that raw pointer, so the object must stay in place until
 * its destructor disposes of the listener.
 */
#include "support/EventRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace testing_support {

EventRecorder::EventRecorder(AudioUnit unit) {
    // Zero interval and zero granularity ask for events without added delay or merging of close
    // value changes.
    EXPECT_EQ(AUEventListenerCreate(heard, this, nullptr, nullptr, 0, 0, &listener_), noErr);
    for (const AudioUnitEventType type :
         {kAudioUnitEvent_ParameterValueChange, kAudioUnitEvent_BeginParameterChangeGesture,
          kAudioUnitEvent_EndParameterChangeGesture}) {
        AudioUnitEvent event{};
        event.mEventType = type;
        // The wildcard covers every parameter in one registration, but only in the global scope,
        // element 0.
        event.mArgument.mParameter = {unit, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
        EXPECT_EQ(AUEventListenerAddEventType(listener_, nullptr, &event), noErr);
    }
}

EventRecorder::~EventRecorder() {
    if (listener_) AUListenerDispose(listener_);
}

int EventRecorder::count(AudioUnitEventType type, AudioUnitParameterID paramID) const {
    // Values are ignored; only type and parameter have to match.
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const Event& e) {
        return e.type == type && e.paramID == paramID;
    }));
}

void EventRecorder::heard(void* self, void*, const AudioUnitEvent* event, UInt64,
                          AudioUnitParameterValue value) {
    const bool gesture = event->mEventType != kAudioUnitEvent_ParameterValueChange;
    // Gestures carry no meaningful value; storing 0 lets them compare equal to what begin() and
    // end() build.
    static_cast<EventRecorder*>(self)->events.push_back(
        {event->mEventType, event->mArgument.mParameter.mParameterID, gesture ? 0.0f : value});
}

}  // namespace testing_support

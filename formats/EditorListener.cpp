/*
 * Creates one event listener and registers it for three event types, value change, gesture begin
 * and gesture end, so a single callback hears them all.
 */
#include "formats/EditorListener.h"

#include <initializer_list>

namespace zur::formats {

AUEventListenerRef listenToEditor(AudioComponentInstance unit, AUEventListenerProc proc, void* userData) {
    AUEventListenerRef listener = nullptr;
    if (AUEventListenerCreate(proc, userData, nullptr, nullptr, 0, 0, &listener) != noErr) return nullptr;
    for (AudioUnitEventType type :
         {kAudioUnitEvent_ParameterValueChange, kAudioUnitEvent_BeginParameterChangeGesture,
          kAudioUnitEvent_EndParameterChangeGesture}) {
        AudioUnitEvent event{};
        event.mEventType = type;
        // The wildcard parameter ID lets one registration per event type cover every parameter in
        // the global scope, element 0.
        event.mArgument.mParameter =
            AudioUnitParameter{unit, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
        AUEventListenerAddEventType(listener, userData, &event);
    }
    return listener;
}

}  // namespace zur::formats

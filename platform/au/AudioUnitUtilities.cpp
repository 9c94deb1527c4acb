// The process's parameter and event listener registry.
#include "platform/au/AudioUnitUtilities.h"

#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Behind both kinds of listener handle. Exactly one of the two procs is set, since
// AUListenerCreate and AUEventListenerCreate each fill one and refuse a null. notify depends on
// that: it tests parameterProc and otherwise calls eventProc without a test.
struct AUListenerBase {
    AUParameterListenerProc parameterProc = nullptr;  // set for a parameter listener
    AUEventListenerProc eventProc = nullptr;          // set for an event listener
    void* userData = nullptr;
};

namespace {

using Listener = std::shared_ptr<AUListenerBase>;

// One row per successful add. Duplicates are not merged: a listener that adds the same object and
// parameter twice is called twice per notification, and a single remove then erases both rows.
struct Registration {
    Listener listener;
    // Handed back to the callback and compared by address only. Together with the listener it also
    // identifies the sender that notify skips.
    void* object;
    AudioUnitEventType type;
    AudioUnitParameter parameter;
};

// Registrations are copied out before listeners are called, and the copies keep their listeners alive,
// so a listener may be disposed while a notification to it is on its way.
struct Registry {
    // Guards both containers. It is not recursive, so no listener may be called while it is held:
    // a callback that registers or disposes would lock it again on the same thread.
    std::mutex lock;
    // Keyed by address, so a handle from a caller is looked up before anything is read through it.
    // A null or already disposed handle is simply not found.
    std::map<AUListenerBase*, Listener> listeners;
    // In order of registration, which is also the order in which notify calls the targets.
    std::vector<Registration> registrations;
};

Registry& registry() {
    static auto* r = new Registry;  // lives with the process: plug-ins may notify during teardown
    return *r;
}

// Exact match, with no special treatment of the any-parameter ID. remove uses it, so a
// registration for any parameter goes away only when the same ID, scope and element are passed
// again, not when one particular parameter is removed.
bool sameParameter(const AudioUnitParameter& a, const AudioUnitParameter& b) {
    return a.mAudioUnit == b.mAudioUnit && a.mParameterID == b.mParameterID && a.mScope == b.mScope &&
           a.mElement == b.mElement;
}

// A registration for any parameter hears every parameter of its unit, and a notification for any
// parameter reaches every registration on its unit.
bool covers(const AudioUnitParameter& registered, const AudioUnitParameter& notified) {
    // The unit is tested first, so the any-parameter ID never reaches across units.
    if (registered.mAudioUnit != notified.mAudioUnit) return false;
    // Scope and element are not compared on this path: a registration for any parameter in scope 0
    // also hears parameter 7 in scope 1 of the same unit.
    if (registered.mParameterID == kAUParameterListener_AnyParameter ||
        notified.mParameterID == kAUParameterListener_AnyParameter)
        return true;
    return sameParameter(registered, notified);
}

// The gate for every call that takes an AudioUnitEvent. Its argument is a union, and mParameter is
// the member to read only for these three types; a property change holds mProperty there.
bool isParameterEvent(AudioUnitEventType type) {
    return type == kAudioUnitEvent_ParameterValueChange ||
           type == kAudioUnitEvent_BeginParameterChangeGesture ||
           type == kAudioUnitEvent_EndParameterChangeGesture;
}

// Nanoseconds on the monotonic clock, so setting the wall clock does not move it. Seconds are
// widened before multiplying: 2 s and 5 ns give 2000000005.
UInt64 hostTime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return UInt64(now.tv_sec) * 1000000000u + UInt64(now.tv_nsec);
}

// Takes ownership of the listener in every case, which is why it is deleted here when there is
// nowhere to return the handle.
OSStatus create(AUListenerBase* listener, AUParameterListenerRef* out) {
    if (out == nullptr) {
        delete listener;
        return paramErr;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    // The first owner of the listener. Every other owner must be a copy of this shared_ptr; a
    // second one built from the raw pointer would delete the listener twice.
    r.listeners.emplace(listener, Listener(listener));
    *out = listener;
    return noErr;
}

OSStatus add(AUListenerBase* listener, void* object, AudioUnitEventType type, const AudioUnitParameter& p) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto found = r.listeners.find(listener);
    if (found == r.listeners.end()) return paramErr;
    r.registrations.push_back({found->second, object, type, p});
    return noErr;
}

// Fails only for an unknown listener. Removing a registration that was never made returns noErr.
OSStatus remove(AUListenerBase* listener, void* object, AudioUnitEventType type,
                const AudioUnitParameter& p) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.listeners.count(listener) == 0) return paramErr;
    std::erase_if(r.registrations, [&](const Registration& g) {
        return g.listener.get() == listener && g.object == object && g.type == type &&
               sameParameter(g.parameter, p);
    });
    return noErr;
}

// Delivers one parameter event to every registration it concerns, except the sender's own.
void notify(AUListenerBase* sendingListener, void* sendingObject, AudioUnitEventType type,
            const AudioUnitParameter& notified) {
    std::vector<Registration> targets;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        for (const Registration& g : r.registrations) {
            // Both listener and object must match for a row to be skipped. If one listener is
            // registered with objects A and B and sends as A, B's row is still called. A null
            // sending listener excludes nobody.
            const bool sender = sendingListener != nullptr && g.listener.get() == sendingListener &&
                                g.object == sendingObject;
            if (g.type == type && !sender && covers(g.parameter, notified)) targets.push_back(g);
        }
    }
    // Read once, so all event listeners of one notification get the same time.
    const UInt64 time = hostTime();
    for (const Registration& g : targets) {
        // A notification for every parameter is delivered as the parameter the listener asked about.
        const AudioUnitParameter& p =
            notified.mParameterID == kAUParameterListener_AnyParameter ? g.parameter : notified;
        // Read from the unit separately for each target, because after an any-parameter
        // notification each may concern a different parameter. It stays 0 when the registration is
        // for any parameter too, as there is then no single value to read.
        AudioUnitParameterValue value = 0;
        if (p.mParameterID != kAUParameterListener_AnyParameter)
            AudioUnitGetParameter(p.mAudioUnit, p.mParameterID, p.mScope, p.mElement, &value);
        if (g.listener->parameterProc != nullptr) {
            g.listener->parameterProc(g.listener->userData, g.object, &p, value);
        } else {
            AudioUnitEvent event{};
            event.mEventType = type;
            event.mArgument.mParameter = p;
            g.listener->eventProc(g.listener->userData, g.object, &event, time, value);
        }
    }
}

}  // namespace

OSStatus AUListenerCreate(AUParameterListenerProc inProc, void* inUserData, CFRunLoopRef, CFStringRef,
                          Float32, AUParameterListenerRef* outListener) {
    if (inProc == nullptr) return paramErr;
    return create(new AUListenerBase{inProc, nullptr, inUserData}, outListener);
}

OSStatus AUEventListenerCreate(AUEventListenerProc inProc, void* inUserData, CFRunLoopRef, CFStringRef,
                               Float32, Float32, AUEventListenerRef* outListener) {
    if (inProc == nullptr) return paramErr;
    return create(new AUListenerBase{nullptr, inProc, inUserData}, outListener);
}

// Drops the map's reference, then those held by the registrations. A notify already running may
// still hold copies, so the callback can be called after this returns, and the listener is freed
// with the last copy. After the erase the handle is only compared, not followed.
OSStatus AUListenerDispose(AUParameterListenerRef inListener) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.listeners.erase(inListener) == 0) return paramErr;
    std::erase_if(r.registrations, [&](const Registration& g) { return g.listener.get() == inListener; });
    return noErr;
}

// Stored as a value-change registration, the same row an event listener gets for that type. Either
// notify function therefore reaches both kinds of listener.
OSStatus AUListenerAddParameter(AUParameterListenerRef inListener, void* inObject,
                                const AudioUnitParameter* inParameter) {
    if (inParameter == nullptr) return paramErr;
    return add(inListener, inObject, kAudioUnitEvent_ParameterValueChange, *inParameter);
}

OSStatus AUListenerRemoveParameter(AUParameterListenerRef inListener, void* inObject,
                                   const AudioUnitParameter* inParameter) {
    if (inParameter == nullptr) return paramErr;
    return remove(inListener, inObject, kAudioUnitEvent_ParameterValueChange, *inParameter);
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* inObject,
                                     const AudioUnitEvent* inEvent) {
    if (inEvent == nullptr || !isParameterEvent(inEvent->mEventType)) return paramErr;
    return add(inListener, inObject, inEvent->mEventType, inEvent->mArgument.mParameter);
}

OSStatus AUEventListenerRemoveEventType(AUEventListenerRef inListener, void* inObject,
                                        const AudioUnitEvent* inEvent) {
    if (inEvent == nullptr || !isParameterEvent(inEvent->mEventType)) return paramErr;
    return remove(inListener, inObject, inEvent->mEventType, inEvent->mArgument.mParameter);
}

// The unit must be set before notify runs, because listeners receive the value read back from the
// unit and not inValue.
OSStatus AUParameterSet(AUParameterListenerRef inSendingListener, void* inSendingObject,
                        const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue,
                        UInt32 inBufferOffsetInFrames) {
    if (inParameter == nullptr) return paramErr;
    const OSStatus status =
        AudioUnitSetParameter(inParameter->mAudioUnit, inParameter->mParameterID, inParameter->mScope,
                              inParameter->mElement, inValue, inBufferOffsetInFrames);
    if (status == noErr)
        notify(inSendingListener, inSendingObject, kAudioUnitEvent_ParameterValueChange, *inParameter);
    return status;
}

OSStatus AUParameterListenerNotify(AUParameterListenerRef inSendingListener, void* inSendingObject,
                                   const AudioUnitParameter* inParameter) {
    if (inParameter == nullptr) return paramErr;
    notify(inSendingListener, inSendingObject, kAudioUnitEvent_ParameterValueChange, *inParameter);
    return noErr;
}

OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener, void* inSendingObject,
                               const AudioUnitEvent* inEvent) {
    if (inEvent == nullptr || !isParameterEvent(inEvent->mEventType)) return paramErr;
    notify(inSendingListener, inSendingObject, inEvent->mEventType, inEvent->mArgument.mParameter);
    return noErr;
}

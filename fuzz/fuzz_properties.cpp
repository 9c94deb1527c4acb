// Drives the whole host surface of one unit from the fuzz bytes: property info, get and set with random
// IDs, scopes, elements and sizes (raw bytes where a property holds plain values, valid objects or null
// where it holds pointers, as the interface demands), parameters, scheduled events, the lifecycle calls,
// listeners, render notifies and render itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz/FuzzHost.h"

namespace {

// clang-format off
constexpr AudioUnitPropertyID kKnownProperties[] = {
    0,  1,  2,  3,  4,  8,  11, 12, 13, 14, 16, 20, 21, 22, 23, 24, 25, 27, 29, 30, 31, 36, 37, 40, 51,
    VostralProperty::kRenderStatus, VostralProperty::kReplacedInput};
// clang-format on
constexpr UInt32 kMaxFrames = 1024;
constexpr UInt32 kMaxBuffers = 3;
// Both the size of the value buffers and the largest size claimed to the unit, so a call that
// keeps to the claimed size stays inside the buffer.
constexpr size_t kValueBytes = 256;

// The host's side of things the unit calls back into.
struct Host {
    // Refilled by render before each render call. pull copies as many samples as it is asked for,
    // so a request must not exceed the 1024 held here.
    std::vector<float> input = std::vector<float>(kMaxFrames);
    OSStatus inputStatus = noErr;
    Float64 tempo = 120.0;
    OSStatus tempoStatus = noErr;
    int notifications = 0;

    static OSStatus pull(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                         UInt32 frames, AudioBufferList* data) {
        auto& host = *static_cast<Host*>(self);
        // Each buffer gets the same signal, and gets it even when inputStatus is an error, so a
        // failed pull still leaves real samples behind.
        for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
            std::memcpy(data->mBuffers[c].mData, host.input.data(), frames * sizeof(float));
        return host.inputStatus;
    }
    static OSStatus beatAndTempo(void* self, Float64* beat, Float64* tempo) {
        auto& host = *static_cast<Host*>(self);
        if (beat) *beat = 0.0;
        if (tempo) *tempo = host.tempo;
        return host.tempoStatus;
    }
    static void listener(void* self, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
        ++static_cast<Host*>(self)->notifications;
    }
    static OSStatus notified(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                             AudioBufferList*) {
        ++static_cast<Host*>(self)->notifications;
        return noErr;
    }
};

// Initialised with braces in member order: the three references, then the host, while hostName
// takes its default. What the references name must outlive the session, and the host must stay put
// while callbacks hold its address.
struct Session {
    FuzzedDataProvider& in;
    fuzzing::FuzzUnit& unit;
    fuzzing::FuzzUnit& upstream;  // a second unit, the only valid source a connection may name
    Host host;
    CFStringRef hostName = CFStringCreateWithCString(nullptr, "Host preset", kCFStringEncodingUTF8);

    ~Session() { CFRelease(hostName); }

    // Half the draws name a listed property and half are any 32-bit number, so both the handlers
    // and the refusal of unknown IDs are exercised; scope and element split their draws the same
    // way.
    AudioUnitPropertyID propertyID() {
        return in.ConsumeBool()
                   ? kKnownProperties[in.ConsumeIntegralInRange<size_t>(0, std::size(kKnownProperties) - 1)]
                   : in.ConsumeIntegral<UInt32>();
    }
    AudioUnitScope scope() {
        return in.ConsumeBool() ? in.ConsumeIntegralInRange<UInt32>(0, 4) : in.ConsumeIntegral<UInt32>();
    }
    AudioUnitElement element() {
        return in.ConsumeBool() ? in.ConsumeIntegralInRange<UInt32>(0, 60) : in.ConsumeIntegral<UInt32>();
    }

    void propertyInfo() {
        UInt32 size = 0;
        Boolean writable = false;
        AudioUnitGetPropertyInfo(unit, propertyID(), scope(), element(), in.ConsumeBool() ? &size : nullptr,
                                 in.ConsumeBool() ? &writable : nullptr);
    }

    // Whatever a successful get handed over that the host owns.
    static void releaseResult(AudioUnitPropertyID id, const void* data) {
        // Reached only after a successful get. The buffer starts zeroed, so a call with null data,
        // which merely reports a size, leaves null references here and nothing is released.
        switch (id) {
            case kAudioUnitProperty_ClassInfo:
            case kAudioUnitProperty_ParameterValueStrings:
            case kAudioUnitProperty_FactoryPresets:
                if (auto ref = *static_cast<const CFTypeRef*>(data)) CFRelease(ref);
                break;
            case kAudioUnitProperty_PresentPreset:
                if (auto name = static_cast<const AUPreset*>(data)->presetName) CFRelease(name);
                break;
            case kAudioUnitProperty_CocoaUI: {
                const auto* view = static_cast<const AudioUnitCocoaViewInfo*>(data);
                if (view->mCocoaAUViewBundleLocation) CFRelease(view->mCocoaAUViewBundleLocation);
                if (view->mCocoaAUViewClass[0]) CFRelease(view->mCocoaAUViewClass[0]);
                break;
            }
            default:
                break;
        }
    }

    void getProperty() {
        const AudioUnitPropertyID id = propertyID();
        // Aligned because releaseResult reads it back as pointers and structs.
        alignas(16) UInt8 data[kValueBytes] = {};
        UInt32 size = in.ConsumeIntegralInRange<UInt32>(0, kValueBytes);
        const bool nullData = in.ConsumeIntegralInRange(0, 15) == 0;
        const bool nullSize = in.ConsumeIntegralInRange(0, 15) == 0;
        if (AudioUnitGetProperty(unit, id, scope(), element(), nullData ? nullptr : data,
                                 nullSize ? nullptr : &size) == noErr)
            releaseResult(id, data);
    }

    // A value for a property that holds pointers: null or something valid, never raw bytes.
    UInt32 pointerValue(AudioUnitPropertyID id, UInt8* data, CFTypeRef& made) {
        // Writes the value into data and returns the size to claim. What lands in made is a
        // reference the caller releases after the set; the other cases lend pointers that live as
        // long as the session.
        switch (id) {
            case kAudioUnitProperty_ClassInfo: {
                CFTypeRef state = nullptr;
                // Half the time the unit's own current state, a quarter a string where a
                // dictionary belongs, a quarter null. A failed get leaves state null as well.
                if (in.ConsumeBool()) {
                    UInt32 size = sizeof state;
                    AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, &state, &size);
                } else if (in.ConsumeBool()) {
                    state = CFRetain(hostName);
                }
                made = state;
                std::memcpy(data, &state, sizeof state);
                return sizeof state;
            }
            case kAudioUnitProperty_MakeConnection: {
                // The unit is null or upstream, but both element numbers are raw, so a connection
                // can name a bus that does not exist.
                const AudioUnitConnection c{in.ConsumeBool() ? upstream.unit() : nullptr,
                                            in.ConsumeIntegral<UInt32>(), in.ConsumeIntegral<UInt32>()};
                std::memcpy(data, &c, sizeof c);
                return sizeof c;
            }
            case kAudioUnitProperty_SetRenderCallback: {
                const AURenderCallbackStruct c{in.ConsumeBool() ? Host::pull : nullptr, &host};
                std::memcpy(data, &c, sizeof c);
                return sizeof c;
            }
            case kAudioUnitProperty_HostCallbacks: {
                HostCallbackInfo c{};
                c.hostUserData = &host;
                if (in.ConsumeBool()) c.beatAndTempoProc = Host::beatAndTempo;
                std::memcpy(data, &c, sizeof c);
                // A size cut inside a pointer would hand over half an address. A draw of 2 claims
                // 16 bytes: the user data and the tempo callback, nothing after.
                return 8 * in.ConsumeIntegralInRange<UInt32>(0, sizeof c / 8);  // whole pointers only
            }
            default: {  // present preset
                // The name is lent, not given: made stays null, so the unit has to take its own
                // reference if it keeps the name.
                const AUPreset p{in.ConsumeIntegral<SInt32>(), in.ConsumeBool() ? hostName : nullptr};
                std::memcpy(data, &p, sizeof p);
                return in.ConsumeBool() ? sizeof p : in.ConsumeIntegralInRange<UInt32>(0, sizeof p);
            }
        }
    }

    // Has to list the same IDs as pointerValue, which takes any other for a preset; a pointer
    // property missing here would be sent raw bytes as an address.
    static bool holdsPointers(AudioUnitPropertyID id) {
        return id == kAudioUnitProperty_ClassInfo || id == kAudioUnitProperty_MakeConnection ||
               id == kAudioUnitProperty_SetRenderCallback || id == kAudioUnitProperty_HostCallbacks ||
               id == kAudioUnitProperty_PresentPreset;
    }

    void setProperty() {
        const AudioUnitPropertyID id = propertyID();
        alignas(16) UInt8 data[kValueBytes] = {};
        CFTypeRef made = nullptr;
        UInt32 size = 0;
        if (holdsPointers(id)) {
            size = pointerValue(id, data, made);
        } else {
            const std::vector<UInt8> bytes = in.ConsumeBytes<UInt8>(in.ConsumeIntegralInRange<size_t>(0, 64));
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
            // Either the true length or any claim up to 256. With 10 bytes drawn and 40 claimed,
            // the last 30 are zeros from the buffer.
            size = in.ConsumeBool() ? static_cast<UInt32>(bytes.size())
                                    : in.ConsumeIntegralInRange<UInt32>(0, kValueBytes);
        }
        const bool nullData = in.ConsumeIntegralInRange(0, 15) == 0;
        AudioUnitSetProperty(unit, id, scope(), element(), nullData ? nullptr : data, size);
        // Kept until the set has returned, as data holds the bare pointer.
        if (made) CFRelease(made);
    }

    AudioUnitParameterID parameterID() {
        return in.ConsumeBool() ? in.ConsumeIntegralInRange<UInt32>(0, 52) : in.ConsumeIntegral<UInt32>();
    }
    AudioUnitScope parameterScope() {
        // Seven draws in eight are global outright, so a scope check seldom ends the call early.
        return in.ConsumeIntegralInRange(0, 7) == 0 ? scope() : kAudioUnitScope_Global;
    }
    float anyFloat() {
        // Raw bits can reach NaN and the infinities, which a range draw does not; the other half
        // stays within 30000 of zero. The bits are consumed in both cases.
        const UInt32 bits = in.ConsumeIntegral<UInt32>();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return in.ConsumeBool() ? v : in.ConsumeFloatingPointInRange<float>(-30000.0f, 30000.0f);
    }

    void parameter() {
        if (in.ConsumeBool()) {
            float v = 0.0f;
            AudioUnitGetParameter(unit, parameterID(), parameterScope(), element(),
                                  in.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : &v);
        } else {
            AudioUnitSetParameter(unit, parameterID(), parameterScope(), element(), anyFloat(),
                                  in.ConsumeIntegral<UInt32>());
        }
    }

    void schedule() {
        AudioUnitParameterEvent events[4] = {};
        const UInt32 count = in.ConsumeIntegralInRange<UInt32>(0, 4);
        for (UInt32 k = 0; k < count; ++k) {
            events[k].scope = parameterScope();
            events[k].element = element();
            events[k].parameter = parameterID();
            // Immediate is 1 and ramped is 2, so 0 and 3 are types that do not exist.
            events[k].eventType = in.ConsumeIntegralInRange<UInt32>(0, 3);
            // Filling the ramp covers the whole union; an immediate event reads its value from the
            // bits of the duration, so that too can be any float.
            events[k].eventValues.ramp = {in.ConsumeIntegral<SInt32>(), in.ConsumeIntegral<UInt32>(),
                                          anyFloat(), anyFloat()};
        }
        AudioUnitScheduleParameters(unit, count ? events : nullptr, count);
    }

    void render() {
        const UInt32 frames = in.ConsumeIntegralInRange<UInt32>(0, kMaxFrames);
        const UInt32 buffers = in.ConsumeIntegralInRange<UInt32>(0, kMaxBuffers);
        const bool nullPointers = in.ConsumeBool();
        // Each buffer holds 1024 samples even when fewer frames are asked for; the list declares
        // frames times 4 bytes, so 256 frames give 1024 bytes.
        std::vector<std::vector<float>> samples(buffers, std::vector<float>(kMaxFrames));
        // AudioBufferList ends in an array declared with one element, so the room for more buffers
        // has to be allocated by hand.
        std::vector<UInt8> storage(sizeof(AudioBufferList) + kMaxBuffers * sizeof(AudioBuffer));
        auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
        list->mNumberBuffers = buffers;
        for (UInt32 c = 0; c < buffers; ++c)
            list->mBuffers[c] = {1, frames * 4, nullPointers ? nullptr : samples[c].data()};
        // Finite input: what a non-finite sample does is the subject of its own test.
        const float level = in.ConsumeFloatingPointInRange<float>(0.0f, 4.0f);
        for (UInt32 i = 0; i < kMaxFrames; ++i)
            host.input[i] = level * std::sin(0.05f * static_cast<float>(i));
        // Set before the render call because pull and beatAndTempo read these fields from inside
        // it.
        host.inputStatus = in.ConsumeIntegralInRange(0, 15) == 0 ? -1 : noErr;
        host.tempo = in.ConsumeBool() ? 120.0 : in.ConsumeFloatingPoint<double>();
        host.tempoStatus = in.ConsumeIntegralInRange(0, 7) == 0 ? -1 : noErr;
        AudioTimeStamp time{};
        AudioUnitRenderActionFlags flags = 0;
        // The time stamp and the list are each null one time in sixteen, and the bus is 0 in at
        // least seven draws of eight.
        AudioUnitRender(unit, in.ConsumeBool() ? &flags : nullptr,
                        in.ConsumeIntegralInRange(0, 15) ? &time : nullptr,
                        in.ConsumeIntegralInRange(0, 7) ? 0 : in.ConsumeIntegral<UInt32>(), frames,
                        in.ConsumeIntegralInRange(0, 15) ? list : nullptr);
    }

    void lifecycle() {
        // No order is kept: a unit can be initialized twice, or uninitialized and reset before it
        // was ever initialized.
        switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0:
                AudioUnitInitialize(unit);
                break;
            case 1:
                AudioUnitUninitialize(unit);
                break;
            case 2:
                AudioUnitReset(unit, scope(), element());
                break;
            default:
                MusicDeviceMIDIEvent(unit, in.ConsumeIntegral<UInt32>(), in.ConsumeIntegral<UInt32>(),
                                     in.ConsumeIntegral<UInt32>(), in.ConsumeIntegral<UInt32>());
                break;
        }
    }

    void registrations() {
        // Removals can come without an addition and additions can repeat. One listener removal
        // matches by function alone, the other by function and user data.
        switch (in.ConsumeIntegralInRange(0, 4)) {
            case 0:
                AudioUnitAddPropertyListener(unit, propertyID(), Host::listener, &host);
                break;
            case 1:
                AudioUnitRemovePropertyListener(unit, propertyID(), Host::listener);
                break;
            case 2:
                AudioUnitRemovePropertyListenerWithUserData(unit, propertyID(), Host::listener, &host);
                break;
            case 3:
                AudioUnitAddRenderNotify(unit, Host::notified, &host);
                break;
            default:
                AudioUnitRemoveRenderNotify(unit, Host::notified, &host);
                break;
        }
    }

    void run() {
        // Stops at 64 steps or when the bytes run out, since every later draw would then return
        // its lowest value and repeat the same call.
        for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
            switch (in.ConsumeIntegralInRange(0, 8)) {
                case 0:
                    propertyInfo();
                    break;
                case 1:
                case 2:
                    getProperty();
                    break;
                case 3:
                case 4:
                    setProperty();
                    break;
                case 5:
                    parameter();
                    break;
                case 6:
                    schedule();
                    break;
                case 7:
                    render();
                    break;
                default:
                    in.ConsumeBool() ? lifecycle() : registrations();
                    break;
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzzing::FuzzUnit unit, upstream;
    {
        // The inner block ends the session, and its host, before the units. The range check sits
        // inside it so that the host is still alive should the unit call back.
        Session session{in, unit, upstream, {}};
        session.run();
        fuzzing::requireParametersInRange(unit);
    }
    return 0;
}

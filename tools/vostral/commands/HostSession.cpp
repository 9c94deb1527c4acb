/*
 * Drives one audio unit instance through the component interface, from loading its bundle to
 * rendering blocks. The constructor opens the instance and caches its parameter and preset
 * descriptions; presets, state and parameter values can then be set, `start` configures the stream
 * and initialises the unit, and `render` follows once per block. `tempo_` is shared with the unit:
 * `render` updates the position in it and the unit reads it back through `beatAndTempo`. Calls
 * that change the unit mostly turn a refusal into a UserError, while queries fall back to empty or
 * zero values.
 */
#include "commands/HostSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>

#include "UserError.h"
#include "platform/au/ComponentBundle.h"
#include "protocol/VostralProtocol.h"

namespace vostral {

namespace {

constexpr AudioUnitScope kGlobal = kAudioUnitScope_Global;

// Rates a file is likely to have; the search for the accepted range starts from whichever is taken.
constexpr double kCommonRates[] = {8000,  11025, 16000, 22050,  32000, 44100,
                                   48000, 88200, 96000, 176400, 192000};
constexpr double kHighestRateTried = 10'000'000;

std::string hz(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", rate);
    return text;
}

}  // namespace

// Beside the program in the build folder; installed, in the private library folder next to bin/. Both
// are found from the program's own place, so a staged or moved installation works as it is.
std::string HostSession::defaultBundlePath() {
    // `readlink` does not terminate what it writes, so the string below is built from the returned
    // length.
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // Without the program's own path, the bundle is looked for in the current directory.
    if (n <= 0) return "Vostral.component";
    const std::string path(self, static_cast<size_t>(n));
    const std::string folder = path.substr(0, path.find_last_of('/'));
    const std::string beside = folder + "/Vostral.component";
    const std::string installed = folder + "/../lib/vostral/Vostral.component";
    // The installed path wins only when it exists and the one beside the program does not. When
    // neither exists the path beside the program is returned, and loading it reports the error. A
    // program at /usr/bin/vostral gets /usr/bin/../lib/vostral/Vostral.component as its installed
    // path.
    struct stat st {};
    if (::stat(beside.c_str(), &st) != 0 && ::stat(installed.c_str(), &st) == 0) return installed;
    return beside;
}

HostSession::HostSession(const std::string& bundlePath) {
    char message[512] = "";
    AudioComponent component = zurAudioComponentLoadBundle(bundlePath.c_str(), message, sizeof message);
    if (component == nullptr) throw UserError(message);
    AudioComponentGetDescription(component, &description_);
    const OSStatus status = AudioComponentInstanceNew(component, &unit_);
    if (status != noErr)
        throw UserError("The component in " + bundlePath + " did not open (status " + std::to_string(status) +
                        ").");
    // Both lists are read once, here, and later calls such as `choosePreset` use the cached
    // copies.
    readParameters();
    readPresets();
}

HostSession::~HostSession() {
    if (unit_ == nullptr) return;
    AudioUnitUninitialize(unit_);
    AudioComponentInstanceDispose(unit_);
}

void HostSession::failed(const std::string& what, OSStatus status) const {
    throw UserError("The strip refused " + what + " (status " + std::to_string(status) + ").");
}

// Asks for the size of the ID list, then the list, then each parameter's description. A unit that
// gives no list leaves `parameters_` empty, and a parameter without a description is skipped, so
// neither stops the session from opening.
void HostSession::readParameters() {
    UInt32 size = 0;
    if (AudioUnitGetPropertyInfo(unit_, kAudioUnitProperty_ParameterList, kGlobal, 0, &size, nullptr) !=
        noErr)
        return;
    // The size is in bytes: with 4-byte IDs, 24 bytes mean six parameters.
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    if (ids.empty() ||
        AudioUnitGetProperty(unit_, kAudioUnitProperty_ParameterList, kGlobal, 0, ids.data(), &size) != noErr)
        return;
    for (AudioUnitParameterID id : ids) {
        // For this property the element argument carries the parameter's ID. The size is passed in
        // and written back, so it is set afresh for each parameter.
        AudioUnitParameterInfo info{};
        UInt32 infoSize = sizeof info;
        if (AudioUnitGetProperty(unit_, kAudioUnitProperty_ParameterInfo, kGlobal, id, &info, &infoSize) !=
            noErr)
            continue;
        ParameterInfo p;
        p.id = id;
        p.name = (info.flags & kAudioUnitParameterFlag_HasCFNameString) && info.cfNameString
                     ? toStdString(info.cfNameString)
                     : std::string(info.name);
        // This flag passes ownership of the name to the caller, so it is released here, after the
        // text has been copied out of it.
        if (info.flags & kAudioUnitParameterFlag_CFNameRelease) CFRelease(info.cfNameString);
        p.minValue = info.minValue;
        p.maxValue = info.maxValue;
        p.defaultValue = info.defaultValue;
        p.unit = info.unit;
        p.readOnly = (info.flags & kAudioUnitParameterFlag_IsWritable) == 0;
        p.valueStrings = valueStrings(id);
        parameters_.push_back(std::move(p));
    }
}

// Returns an empty list when the parameter has no named values, which is the normal case for a
// continuous control.
std::vector<std::string> HostSession::valueStrings(AudioUnitParameterID id) const {
    CFArrayRef array = nullptr;
    UInt32 size = sizeof array;
    if (AudioUnitGetProperty(unit_, kAudioUnitProperty_ParameterValueStrings, kGlobal, id, &array, &size) !=
            noErr ||
        array == nullptr)
        return {};
    CFRef<CFArrayRef> owned(array);
    std::vector<std::string> strings;
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
        strings.push_back(toStdString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, i))));
    return strings;
}

// The array's elements are pointers to AUPreset structures, not CF objects. Number and name are
// copied into `presets_` while `owned` still holds the array, so nothing points into it
// afterwards.
void HostSession::readPresets() {
    CFArrayRef array = nullptr;
    UInt32 size = sizeof array;
    if (AudioUnitGetProperty(unit_, kAudioUnitProperty_FactoryPresets, kGlobal, 0, &array, &size) != noErr ||
        array == nullptr)
        return;
    CFRef<CFArrayRef> owned(array);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        const auto* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(array, i));
        presets_.push_back({preset->presetNumber, toStdString(preset->presetName)});
    }
}

// A number not found in `presets_` is still sent, with a null name, and the unit decides whether
// to accept it.
void HostSession::choosePreset(SInt32 number) {
    AUPreset preset{number, nullptr};
    for (const PresetInfo& p : presets_)
        if (p.number == number)
            preset.presetName = CFStringCreateWithCString(nullptr, p.name.c_str(), kCFStringEncodingUTF8);
    // Takes over the string created above and keeps it alive until the property call has returned.
    CFRef<CFStringRef> name(preset.presetName);
    const OSStatus status =
        AudioUnitSetProperty(unit_, kAudioUnitProperty_PresentPreset, kGlobal, 0, &preset, sizeof preset);
    if (status != noErr) failed("factory preset " + std::to_string(number), status);
}

// The property's value is the dictionary reference itself, so its address and the size of a
// pointer are passed. The status is returned rather than thrown, leaving the caller to word the
// error.
OSStatus HostSession::restoreState(CFPropertyListRef state) {
    return AudioUnitSetProperty(unit_, kAudioUnitProperty_ClassInfo, kGlobal, 0, &state, sizeof state);
}

CFRef<CFPropertyListRef> HostSession::copyState() const {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    const OSStatus status =
        AudioUnitGetProperty(unit_, kAudioUnitProperty_ClassInfo, kGlobal, 0, &state, &size);
    // A null state counts as a failure even when the status is 0. Past this point the caller owns
    // the reference through the CFRef.
    if (status != noErr || state == nullptr) failed("to hand over its state", status);
    return CFRef<CFPropertyListRef>(state);
}

void HostSession::setParameter(AudioUnitParameterID id, float value) {
    const OSStatus status = AudioUnitSetParameter(unit_, id, kGlobal, 0, value, 0);
    if (status != noErr) failed("parameter " + std::to_string(id), status);
}

// The status is not reported: a parameter the unit does not fill in reads as 0.
float HostSession::parameter(AudioUnitParameterID id) const {
    AudioUnitParameterValue value = 0.0f;
    AudioUnitGetParameter(unit_, id, kGlobal, 0, &value);
    return value;
}

// The samples are non-interleaved, so the byte counts describe one channel's buffer and stay at 4
// per frame whatever the channel count. A stereo block of 512 frames is two buffers of 2048 bytes.
void HostSession::setFormat(AudioUnitScope scope, double sampleRate, UInt32 channels) {
    AudioStreamBasicDescription format{};
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    format.mBytesPerPacket = sizeof(float);
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = sizeof(float);
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 32;
    const OSStatus status =
        AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
    if (status == kAudioUnitErr_FormatNotSupported)
        throw UserError("The strip does not run at " + hz(sampleRate) + " Hz; it takes " + acceptedRates() +
                        ".");
    if (status != noErr) failed("the stream format", status);
}

// The unit says only yes or no to a rate, so the accepted range is found by asking: first the common
// rates, then a bisection outwards from the lowest and highest of them that it took.
std::string HostSession::acceptedRates() {
    // Asking means setting: each probe that succeeds changes the unit's output rate. That is
    // acceptable because the only caller is already about to throw.
    auto takes = [this](double rate) {
        return AudioUnitSetProperty(unit_, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &rate,
                                    sizeof rate) == noErr;
    };
    double lowest = 0, highest = 0;
    // The table ascends, so the first rate taken is the lowest and the last one taken is the
    // highest.
    for (double rate : kCommonRates) {
        if (!takes(rate)) continue;
        if (lowest == 0) lowest = rate;
        highest = rate;
    }
    if (lowest == 0) return "none of the common rates";
    // `lowest` is always a rate the unit took and `below` one it refused, or the starting 0. If
    // the limit is 4000 and 8000 was taken, 4000 is taken next, 2000 and 3000 are refused, and the
    // gap closes on 4000 to the nearest hertz. This holds only if the accepted rates form one
    // unbroken range.
    for (double below = 0; lowest - below > 1;) {
        const double mid = std::floor((below + lowest) / 2);
        (takes(mid) ? lowest : below) = mid;
    }
    if (takes(kHighestRateTried)) return hz(lowest) + " Hz and above";
    // The same search upwards, with `above` the refused end. From 192000 the first probe is
    // 5096000, and about 24 probes narrow the gap to 1 Hz.
    for (double above = kHighestRateTried; above - highest > 1;) {
        const double mid = std::floor((highest + above) / 2);
        (takes(mid) ? highest : above) = mid;
    }
    return hz(lowest) + " to " + hz(highest) + " Hz";
}

// Everything is set before Initialize, and the first refusal throws, leaving the unit
// uninitialised. `inputRefCon` must stay valid for as long as `render` is called.
void HostSession::start(const StreamSetup& setup, AURenderCallback input, void* inputRefCon) {
    setFormat(kAudioUnitScope_Input, setup.sampleRate, setup.channels);
    setFormat(kAudioUnitScope_Output, setup.sampleRate, setup.channels);
    OSStatus status = AudioUnitSetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice, kGlobal, 0,
                                           &setup.maxFrames, sizeof setup.maxFrames);
    if (status != noErr) failed("blocks of " + std::to_string(setup.maxFrames) + " frames", status);
    const UInt32 offline = setup.offline ? 1 : 0;
    status =
        AudioUnitSetProperty(unit_, kAudioUnitProperty_OfflineRender, kGlobal, 0, &offline, sizeof offline);
    if (status != noErr) failed("offline rendering", status);

    // Filled in before the unit receives its address, so a callback never sees values from an
    // earlier setup. The unit keeps reading this member, which is one reason a session cannot be
    // copied.
    tempo_ = {setup.tempo, setup.sampleRate, 0.0};
    HostCallbackInfo callbacks{};
    callbacks.hostUserData = &tempo_;
    callbacks.beatAndTempoProc = &HostSession::beatAndTempo;
    status = AudioUnitSetProperty(unit_, kAudioUnitProperty_HostCallbacks, kGlobal, 0, &callbacks,
                                  sizeof callbacks);
    if (status != noErr) failed("the host callbacks", status);

    const AURenderCallbackStruct callback{input, inputRefCon};
    status = AudioUnitSetProperty(unit_, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                  &callback, sizeof callback);
    if (status != noErr) failed("the input callback", status);

    status = AudioUnitInitialize(unit_);
    if (status != noErr) failed("to start with " + std::to_string(setup.channels) + " channels", status);
}

// At 120 bpm and 48000 Hz, sample 96000 is 2 s in, which is beat 4. The unit may pass null for a
// value it does not want.
OSStatus HostSession::beatAndTempo(void* userData, Float64* beat, Float64* tempo) {
    const auto* t = static_cast<const Tempo*>(userData);
    if (beat) *beat = t->sampleTime / t->sampleRate * t->bpm / 60.0;
    if (tempo) *tempo = t->bpm;
    return noErr;
}

// Returns 0 when the unit does not offer the property, so a missing latency or tail counts as
// none.
double HostSession::doubleProperty(AudioUnitPropertyID id) const {
    Float64 value = 0.0;
    UInt32 size = sizeof value;
    if (AudioUnitGetProperty(unit_, id, kGlobal, 0, &value, &size) != noErr) return 0.0;
    return value;
}

UInt64 HostSession::replacedInputSamples() const {
    UInt64 count = 0;
    UInt32 size = sizeof count;
    if (AudioUnitGetProperty(unit_, VostralProperty::kReplacedInput, kGlobal, 0, &count, &size) != noErr)
        return 0;
    return count;
}

double HostSession::latencySeconds() const {
    return doubleProperty(kAudioUnitProperty_Latency);
}

double HostSession::tailSeconds() const {
    return doubleProperty(kAudioUnitProperty_TailTime);
}

OSStatus HostSession::render(const AudioTimeStamp& time, UInt32 frames, AudioBufferList* output) {
    // Must precede AudioUnitRender, because the unit may call `beatAndTempo` during that call and
    // should get the position of this block.
    tempo_.sampleTime = time.mSampleTime;
    AudioUnitRenderActionFlags flags = 0;
    return AudioUnitRender(unit_, &flags, &time, 0, frames, output);
}

}  // namespace vostral

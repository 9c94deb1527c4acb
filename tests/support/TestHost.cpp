/*
 * Plays the host's part for Audio Unit tests. Bundles are loaded once and kept in static
 * variables, a TestUnit opens one instance of a component, and renderThrough joins the two buffer
 * helpers: InputFeed supplies input when the unit pulls it, and HostBuffers receives the output.
 * Failed loads and opens are non-fatal test failures, so code after them still has to cope with
 * null.
 */
#include "support/TestHost.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/au/ComponentBundle.h"

namespace testing_support {

namespace {

// Returns null after recording the loader's message as a test failure; callers check for it.
AudioComponent load(const std::string& bundle) {
    char error[512] = {};
    AudioComponent component = zurAudioComponentLoadBundle(bundle.c_str(), error, sizeof error);
    EXPECT_NE(component, nullptr) << error;
    return component;
}

}  // namespace

std::string vostralBundlePath() {
    return std::string(VOSTRAL_BUILD_DIR) + "/Vostral.component";
}

AudioComponent vostralComponent() {
    // The static keeps a null result as well, so a failed load is not tried again.
    static AudioComponent component = load(vostralBundlePath());
    return component;
}

// The load yields one component of the bundle. Its subtype and manufacturer, combined with the
// requested type, then find the sibling of that type; the zero flags mask leaves flags out of the
// match.
AudioComponent probeComponent(OSType type) {
    static AudioComponent first = load(std::string(VOSTRAL_BUILD_DIR) + "/tests/MidiProbe.component");
    if (!first) return nullptr;
    AudioComponentDescription wanted{type, 0, 0, 0, 0};
    AudioComponentDescription found{};
    AudioComponentGetDescription(first, &found);
    wanted.componentSubType = found.componentSubType;
    wanted.componentManufacturer = found.componentManufacturer;
    return AudioComponentFindNext(nullptr, &wanted);
}

AudioComponentFactoryFunction vostralFactory() {
    if (!vostralComponent()) return nullptr;
    const std::string image = vostralBundlePath() + "/Contents/MacOS/Vostral";
    // RTLD_NOLOAD gives a handle only to an image already in the process, which is why
    // vostralComponent is called first.
    void* handle = dlopen(image.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    auto factory = reinterpret_cast<AudioComponentFactoryFunction>(dlsym(handle, "VostralFactory"));
    dlclose(handle);  // the loader keeps its own reference
    return factory;
}

TestUnit::TestUnit(AudioComponent component) {
    EXPECT_NE(component, nullptr);
    if (component) {
        EXPECT_EQ(AudioComponentInstanceNew(component, &unit_), noErr);
    }
}

TestUnit::~TestUnit() {
    if (unit_) AudioComponentInstanceDispose(unit_);
}

float TestUnit::parameter(AudioUnitParameterID id) const {
    float value = 0.0f;
    EXPECT_EQ(AudioUnitGetParameter(unit_, id, kAudioUnitScope_Global, 0, &value), noErr);
    return value;
}

OSStatus TestUnit::setParameter(AudioUnitParameterID id, float value) {
    return AudioUnitSetParameter(unit_, id, kAudioUnitScope_Global, 0, value, 0);
}

// Without interleaving, a packet and a frame describe one channel's single 4-byte sample, so the
// byte counts stay 4 for any number of channels.
AudioStreamBasicDescription TestUnit::floatFormat(double sampleRate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = sampleRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

OSStatus TestUnit::setFormat(AudioUnitScope scope, double sampleRate, UInt32 channels) {
    return set(kAudioUnitProperty_StreamFormat, floatFormat(sampleRate, channels), scope);
}

OSStatus TestUnit::setInputCallback(AURenderCallback proc, void* refCon) {
    const AURenderCallbackStruct callback{proc, refCon};
    return set(kAudioUnitProperty_SetRenderCallback, callback, kAudioUnitScope_Input);
}

// AudioBuffer elements give the list suitable alignment. With 64-bit pointers, two channels need
// an 8-byte header and two 16-byte buffers, 40 bytes, and the three elements hold 48.
HostBuffers::HostBuffers(UInt32 channels, UInt32 frames)
    : samples_(channels, std::vector<float>(frames, 0.0f)), storage_(channels + 1) {
    list()->mNumberBuffers = channels;
}

// Rewrites the count, sizes and pointers on every call, since a render may have changed them. For
// 512 frames each buffer gets 2048 bytes. The caller keeps offset + frames within the length given
// at construction.
AudioBufferList* HostBuffers::point(UInt32 frames, UInt32 offset) {
    AudioBufferList* l = list();
    l->mNumberBuffers = channels();
    for (UInt32 c = 0; c < channels(); ++c)
        l->mBuffers[c] = {1, frames * static_cast<UInt32>(sizeof(float)), samples_[c].data() + offset};
    return l;
}

AudioBufferList* HostBuffers::nullPointers(UInt32 frames) {
    AudioBufferList* l = point(frames);
    for (UInt32 c = 0; c < channels(); ++c) l->mBuffers[c].mData = nullptr;
    return l;
}

// The unit is handed this object's address, so the feed must not move or go away while the unit
// can still pull from it.
OSStatus InputFeed::attach(TestUnit& unit) {
    return unit.setInputCallback(render, this);
}

OSStatus InputFeed::render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* data) {
    auto* feed = static_cast<InputFeed*>(refCon);
    ++feed->calls;
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        // When the unit asks for more channels than the input has, the last one is repeated, so
        // mono input feeds both sides. The input needs at least one channel.
        const std::vector<float>& source = feed->input_[std::min<size_t>(c, feed->input_.size() - 1)];
        auto* out = static_cast<float*>(data->mBuffers[c].mData);
        for (UInt32 i = 0; i < frames; ++i) {
            const size_t at = feed->position + i;
            // Past the end of the input the unit gets silence.
            out[i] = at < source.size() ? source[at] : 0.0f;
        }
    }
    // Advanced once per call, after all channels have read the same frames; the timestamp plays no
    // part.
    feed->position += frames;
    return noErr;
}

std::vector<std::vector<float>> renderThrough(TestUnit& unit, const std::vector<std::vector<float>>& input,
                                              UInt32 outputChannels, UInt32 blockSize) {
    InputFeed feed(input);
    EXPECT_EQ(feed.attach(unit), noErr);
    const size_t total = input[0].size();
    // Sized for the whole render, so each block lands directly in its final place. A total of 1000
    // with blocks of 512 renders 512 frames at 0 and 488 at 512.
    HostBuffers output(outputChannels, static_cast<UInt32>(total));
    for (size_t at = 0; at < total; at += blockSize) {
        const auto frames = static_cast<UInt32>(std::min<size_t>(blockSize, total - at));
        const AudioTimeStamp time = timeStampAt(static_cast<double>(at));
        AudioUnitRenderActionFlags flags = 0;
        const OSStatus status =
            AudioUnitRender(unit, &flags, &time, 0, frames, output.point(frames, static_cast<UInt32>(at)));
        EXPECT_EQ(status, noErr) << "block at " << at;
        // The result keeps its full length after a failure, with zeros in the blocks never
        // rendered.
        if (status != noErr) break;
    }
    std::vector<std::vector<float>> result;
    for (UInt32 c = 0; c < outputChannels; ++c) result.push_back(output.samples(c));
    return result;
}

AudioTimeStamp timeStampAt(double sampleTime) {
    AudioTimeStamp t{};
    t.mSampleTime = sampleTime;
    t.mFlags = kAudioTimeStampSampleTimeValid;
    return t;
}

}  // namespace testing_support

#pragma once

#include <string>
#include <vector>

#include "platform/au/AudioToolbox.h"

namespace testing_support {

// A small host: loads component bundles from the build folder through the platform loader and talks to
// their instances only through the host calls, which go through each component's own Lookup.

// build/Vostral.component, loaded once per process. Fails the calling test when it cannot be loaded.
AudioComponent vostralComponent();
// The test probe bundle (a music effect and a music device over the same framework), or null.
AudioComponent probeComponent(OSType type);
// The bundle's exported factory, found in the loaded executable as a host finds it.
AudioComponentFactoryFunction vostralFactory();
std::string vostralBundlePath();

// One open instance; disposed with the object.
class TestUnit {
  public:
    explicit TestUnit(AudioComponent component = vostralComponent());
    ~TestUnit();
    TestUnit(const TestUnit&) = delete;
    TestUnit& operator=(const TestUnit&) = delete;

    AudioUnit unit() const { return unit_; }
    operator AudioUnit() const { return unit_; }

    template <class T>
    OSStatus get(AudioUnitPropertyID id, T& value, AudioUnitScope scope = kAudioUnitScope_Global,
                 AudioUnitElement element = 0) const {
        UInt32 size = sizeof value;
        return AudioUnitGetProperty(unit_, id, scope, element, &value, &size);
    }
    template <class T>
    OSStatus set(AudioUnitPropertyID id, const T& value, AudioUnitScope scope = kAudioUnitScope_Global,
                 AudioUnitElement element = 0) {
        return AudioUnitSetProperty(unit_, id, scope, element, &value, sizeof value);
    }

    float parameter(AudioUnitParameterID id) const;
    OSStatus setParameter(AudioUnitParameterID id, float value);

    // Float, non-interleaved, as a host offers it.
    static AudioStreamBasicDescription floatFormat(double sampleRate, UInt32 channels);
    OSStatus setFormat(AudioUnitScope scope, double sampleRate, UInt32 channels);
    OSStatus setInputCallback(AURenderCallback proc, void* refCon);

  private:
    AudioUnit unit_ = nullptr;
};

// Planar audio the host owns, with a buffer list pointing into it (or with null data pointers).
class HostBuffers {
  public:
    HostBuffers(UInt32 channels, UInt32 frames);
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(storage_.data()); }
    // Points the list at this object's samples for `frames` frames from `offset` on.
    AudioBufferList* point(UInt32 frames, UInt32 offset = 0);
    // Leaves every data pointer null, as a host asking for the unit's own buffers does.
    AudioBufferList* nullPointers(UInt32 frames);
    float* channel(UInt32 c) { return samples_[c].data(); }
    std::vector<float>& samples(UInt32 c) { return samples_[c]; }
    UInt32 channels() const { return static_cast<UInt32>(samples_.size()); }

  private:
    std::vector<std::vector<float>> samples_;
    std::vector<AudioBuffer> storage_;  // room for the list header and one buffer per channel
};

// Feeds planar input to a unit through its render callback, frame position by frame position.
class InputFeed {
  public:
    explicit InputFeed(std::vector<std::vector<float>> input) : input_(std::move(input)) {}
    // Installs the callback on the unit.
    OSStatus attach(TestUnit& unit);
    static OSStatus render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus,
                           UInt32 frames, AudioBufferList* data);
    size_t position = 0;
    int calls = 0;

  private:
    std::vector<std::vector<float>> input_;
};

// Renders `input` (planar) through the unit in blocks of `blockSize`, returning the planar output.
std::vector<std::vector<float>> renderThrough(TestUnit& unit, const std::vector<std::vector<float>>& input,
                                              UInt32 outputChannels, UInt32 blockSize);

AudioTimeStamp timeStampAt(double sampleTime);

}  // namespace testing_support

// A unit over the same framework as the plug-in that shows what the render cycle hands to its
// virtual operations: every process call (frames, whether an input array came) and every handled MIDI
// event land in a log, read back through a custom property. Registered as a music effect and as a
// music device, so the tests reach the MIDI split and the instrument path through a loaded bundle.
#include <algorithm>
#include <cstring>

#include "framework/Dispatch.h"
#include "support/MidiProbeLog.h"

namespace {

class MidiProbe : public zur::AudioUnitBase {
  public:
    MidiProbe(AudioComponentInstance instance, const AudioComponentDescription& description)
        : AudioUnitBase(instance, description, {gainParameter()}, {}, {{-1, -1}}) {}

    void prepare(double, UInt32, UInt32) override {}
    void reset() override { log_.resets += 1; }

    // Passes the input through (silence for an instrument) and logs the call.
    void process(const float* const* inputs, float* const* outputs, UInt32 channels, UInt32 frames) override {
        for (UInt32 c = 0; c < channels; ++c) {
            if (inputs)
                std::memmove(outputs[c], inputs[c], frames * sizeof(float));
            else
                std::fill(outputs[c], outputs[c] + frames, 0.0f);
        }
        append({testing_support::MidiProbeLog::kProcess, frames, inputs ? 1u : 0u});
    }
    void handleMIDI(const zur::MIDIEvent& e) override {
        log_.handled += 1;
        append({testing_support::MidiProbeLog::kMIDI, e.offsetSampleFrame,
                UInt32{e.status} << 16 | UInt32{e.data1} << 8 | e.data2});
    }
    UInt32 customPropertySize(AudioUnitPropertyID id) const override {
        return id == testing_support::MidiProbeLog::kProperty ? sizeof log_ : 0;
    }
    // Reading the log empties it.
    bool customProperty(AudioUnitPropertyID id, void* data) override {
        if (id != testing_support::MidiProbeLog::kProperty) return false;
        std::memcpy(data, &log_, sizeof log_);
        const UInt32 resets = log_.resets;
        log_ = {};
        log_.resets = resets;
        return true;
    }

  private:
    static zur::ParamDef gainParameter() {
        zur::ParamDef gain;
        gain.name = "GAIN";
        return gain;
    }
    void append(const testing_support::MidiProbeLog::Entry& e) {
        if (log_.count < testing_support::MidiProbeLog::kCapacity) log_.entries[log_.count++] = e;
    }

    testing_support::MidiProbeLog log_{};
};

}  // namespace

extern "C" ZUR_EXPORT AudioComponentPlugInInterface* MidiProbeFactory(const AudioComponentDescription* d) {
    return zur::Dispatch<MidiProbe>::Factory(d);
}

// The command-line host's streaming render against the render it replaced, which held the whole file in
// memory: for every factory preset, offline and live, aligned or not, and at block sizes from a single
// frame to 4096, the file written a block at a time holds exactly the samples of the in-memory render.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/AudioFile.h"
#include "commands/FileRender.h"
#include "commands/HostSession.h"
#include "support/Signals.h"
#include "support/TemporaryFolder.h"

using namespace vostral;
namespace fs = std::filesystem;

namespace {

const std::string kBundle = VOSTRAL_BUILD_DIR "/Vostral.component";
constexpr double kRate = 48000.0;
constexpr size_t kFrames = 12000;

// AudioBufferList declares an array of one buffer, so this struct repeats its layout with room for
// two and is cast to it for the render call. Input with more than two channels would write past
// mBuffers.
struct BufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[2];
};

// The whole-file render: the input and the silence after it in one buffer, rendered block by block,
// the input pulled by sample time, and the latency cut from the front afterwards.
class InMemoryRender {
  public:
    // Hands the session a pointer to a local object as the callback's refCon, so the session must
    // not pull input again once this returns.
    static AudioData run(HostSession& session, const AudioData& input, const RenderOptions& options) {
        InMemoryRender self(input);
        StreamSetup setup;
        setup.sampleRate = input.sampleRate;
        setup.channels = static_cast<UInt32>(input.channels.size());
        setup.maxFrames = options.blockFrames;
        setup.offline = !options.monitor;
        setup.tempo = options.tempo;
        session.start(setup, &InMemoryRender::supply, &self);
        const auto latency = static_cast<size_t>(std::lround(session.latencySeconds() * input.sampleRate));
        const size_t tail =
            options.monitor ? static_cast<size_t>(std::lround(session.tailSeconds() * input.sampleRate)) : 0;
        // The input must be followed by at least the latency in silence, or its last frames would
        // stay inside the unit. With 12000 input frames, a latency of 480 and no tail, 12480
        // frames are rendered, and aligning brings them back to 12000.
        const size_t total = input.frames() + latency + tail;
        std::vector<std::vector<float>> output(input.channels.size(), std::vector<float>(total));
        // The last block may be short: 12480 frames in blocks of 4096 make three full blocks and
        // one of 192.
        for (size_t at = 0; at < total;) {
            const auto frames = static_cast<UInt32>(std::min<size_t>(options.blockFrames, total - at));
            AudioTimeStamp time{};
            time.mSampleTime = static_cast<Float64>(at);
            time.mFlags = kAudioTimeStampSampleTimeValid;
            BufferList buffers{};
            buffers.mNumberBuffers = static_cast<UInt32>(output.size());
            // Each buffer holds one channel and points straight into the output at the current
            // position, so the vectors must keep their full size until the loop ends.
            for (size_t c = 0; c < output.size(); ++c)
                buffers.mBuffers[c] = {1, frames * static_cast<UInt32>(sizeof(float)), output[c].data() + at};
            EXPECT_EQ(session.render(time, frames, reinterpret_cast<AudioBufferList*>(&buffers)), noErr);
            at += frames;
        }
        if (options.align)
            for (auto& channel : output)
                channel.erase(channel.begin(), channel.begin() + static_cast<long>(latency));
        AudioData result;
        result.sampleRate = input.sampleRate;
        result.channels = std::move(output);
        return result;
    }

  private:
    explicit InMemoryRender(const AudioData& input) : input_(&input) {}
    // Keeps no read position of its own: the sample time alone says which input frames are wanted,
    // so it must count from zero at the first input frame.
    static OSStatus supply(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp* time, UInt32,
                           UInt32 frames, AudioBufferList* data) {
        const AudioData& input = *static_cast<InMemoryRender*>(refCon)->input_;
        const auto start = static_cast<size_t>(time->mSampleTime);
        // The comparison comes first because the subtraction is unsigned and would wrap once start
        // passes the end. For 12000 input frames, a pull of 4096 at 8192 copies 3808 frames and
        // fills 288 with zeros.
        const size_t available =
            start < input.frames() ? std::min<size_t>(frames, input.frames() - start) : 0;
        for (UInt32 c = 0; c < data->mNumberBuffers && c < input.channels.size(); ++c) {
            auto* out = static_cast<float*>(data->mBuffers[c].mData);
            std::copy_n(input.channels[c].data() + start, available, out);
            std::fill(out + available, out + frames, 0.0f);
        }
        return noErr;
    }

    // Borrowed, so the input must outlive the render.
    const AudioData* input_;
};

// Gives both renders the same signal, one from memory and one from disk. The file is float WAV, so
// no rounding to integers comes between them.
class StreamingRender : public testing::Test {
  protected:
    void SetUp() override {
        input.sampleRate = kRate;
        input.fileFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        for (int c = 0; c < 2; ++c) {
            std::vector<float> x = signals::sine(180.0 * (c + 1), kRate, kFrames, 0.5);
            const std::vector<float> n = signals::whiteNoise(kFrames, 0.1, 3u + static_cast<unsigned>(c));
            // The first half is tone plus noise, the second the tone alone at a tenth of its
            // level, so level-dependent processing has a sudden drop to follow. Pitch and noise
            // seed differ by channel, which makes swapped channels show up.
            for (size_t i = 0; i < x.size(); ++i) x[i] = i < kFrames / 2 ? x[i] + n[i] : 0.1f * x[i];
            input.channels.push_back(std::move(x));
        }
        AudioFile::write((dir / "in.wav").string(), input, input.fileFormat);
    }

    testing_support::TemporaryFolder scratch{"vostral-stream"};
    // Must stay below scratch, since members are initialised in the order they are declared.
    const fs::path dir = scratch.path();
    AudioData input;
};

}  // namespace

TEST_F(StreamingRender, EqualsTheInMemoryRenderForEveryPresetModeAndBlockSize) {
    const std::vector<PresetInfo> presets = HostSession(kBundle).presets();
    // Pins the count, so that an empty or shortened preset list cannot let the loops pass with
    // little or nothing compared.
    ASSERT_EQ(presets.size(), 13u);
    struct Mode {
        bool monitor, align;
    };
    // Offline renders run aligned only; live ones run both ways. That makes nine comparisons for
    // each preset.
    for (const PresetInfo& preset : presets)
        for (const UInt32 block : {1u, 512u, 4096u})
            for (const Mode mode : {Mode{false, true}, Mode{true, true}, Mode{true, false}}) {
                RenderOptions options;
                options.blockFrames = block;
                options.monitor = mode.monitor;
                options.align = mode.align;
                options.tempo = 100.0;
                // A new session for each case keeps filter and gain state from an earlier render
                // out of the expected samples.
                HostSession session(kBundle);
                session.choosePreset(preset.number);
                const AudioData expected = InMemoryRender::run(session, input, options);

                FileRender::Job job;
                job.input = (dir / "in.wav").string();
                job.output = (dir / "out.wav").string();
                job.settings.preset = std::to_string(preset.number);
                job.options = options;
                FileRender(kBundle, job).run();
                const AudioData streamed = AudioFile::read(job.output);
                // Compares the nested vectors whole, so a different channel count or length fails
                // as well as a single differing sample. There is no tolerance.
                ASSERT_EQ(streamed.channels, expected.channels)
                    << preset.name << ", block " << block << (mode.monitor ? ", monitor" : "")
                    << (mode.align ? "" : ", not aligned");
            }
}

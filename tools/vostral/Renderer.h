#pragma once

#include <functional>

#include "AudioFile.h"
#include "HostSession.h"

namespace vostral {

struct RenderOptions {
    UInt32 blockFrames = 512;
    bool monitor = false;  // render as a live host does (offline render off), tail included
    bool align = true;     // remove the reported latency from the start and flush it at the end
    double tempo = 120.0;
};

struct RenderResult {
    AudioData audio;
    size_t latencyFrames = 0;
    size_t tailFrames = 0;
    float lowestGainReductionDb = 0.0f;  // the most negative GR METER reading seen (0: none)
    double cpuSeconds = 0.0;
    double renderedSeconds = 0.0;  // audio pushed through the unit, latency and tail included
};

// Streams a file through the unit's render call in blocks, the input pulled through the render
// callback as a host would feed it, and collects the output.
class Renderer {
  public:
    using Progress = std::function<void(double fraction)>;

    Renderer(HostSession& session, const RenderOptions& options);
    // Starts the session (formats, render mode, tempo, Initialize) and renders the whole input.
    RenderResult run(const AudioData& input, const Progress& progress = {});

  private:
    static OSStatus supplyInput(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                                UInt32 bus, UInt32 frames, AudioBufferList* data);
    void renderBlocks(std::vector<std::vector<float>>& output, RenderResult& result,
                      const Progress& progress);

    HostSession& session_;
    RenderOptions options_;
    const AudioData* input_ = nullptr;
    int grMeter_ = -1;
};

}  // namespace vostral

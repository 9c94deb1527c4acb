#pragma once

#include <functional>

#include "commands/HostSession.h"

namespace vostral {

struct RenderOptions {
    UInt32 blockFrames = 512;
    bool monitor = false;  // render as a live host does (offline render off), tail included
    bool align = true;     // remove the reported latency from the start and flush it at the end
    double tempo = 120.0;
};

struct RenderResult {
    size_t inputFrames = 0;
    size_t outputFrames = 0;
    size_t latencyFrames = 0;
    size_t tailFrames = 0;
    float lowestGainReductionDb = 0.0f;  // the most negative GR METER reading seen (0: none)
    double cpuSeconds = 0.0;
    double renderedSeconds = 0.0;  // audio pushed through the unit, latency and tail included
};

// Streams audio through the unit's render call in blocks, the input pulled through the render
// callback as a host would feed it: the input, then silence to flush the latency and let the tail ring
// out. Only one block is held at a time, so memory does not grow with the length.
class Renderer {
  public:
    // Fills up to `frames` frames of each channel from the start of the buffers and returns how many it
    // filled; fewer means the input has ended.
    using Source = std::function<size_t(float* const* channels, size_t frames)>;
    // Takes `frames` rendered frames of each channel.
    using Sink = std::function<void(const float* const* channels, size_t frames)>;
    using Progress = std::function<void(double fraction)>;

    struct Stream {
        double sampleRate = 48000.0;
        unsigned channels = 2;
        size_t expectedFrames = 0;  // for the progress only; the source decides where the input ends
    };

    Renderer(HostSession& session, const RenderOptions& options);
    // Starts the session (formats, render mode, tempo, Initialize) and renders the whole source.
    RenderResult run(const Stream& stream, const Source& source, const Sink& sink,
                     const Progress& progress = {});

  private:
    struct Block;
    struct Length {
        size_t total;  // frames to render: the input, the latency and the tail
        bool inputEnded;
    };
    static OSStatus supplyInput(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                                UInt32 bus, UInt32 frames, AudioBufferList* data);
    UInt32 fill(Block& block, const Source& source, Length& length, RenderResult& result);
    void renderBlock(Block& block, UInt32 frames, RenderResult& result);
    void deliver(Block& block, size_t frames, const Sink& sink, RenderResult& result);

    HostSession& session_;
    RenderOptions options_;
    Block* block_ = nullptr;  // the block being rendered, for the input callback
    int grMeter_ = -1;
};

}  // namespace vostral

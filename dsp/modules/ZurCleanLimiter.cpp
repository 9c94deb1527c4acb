#include "dsp/modules/ZurCleanLimiter.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/DspMath.h"
#include "dsp/core/SoftSaturator.h"
#include "dsp/core/VectorMath.h"

namespace zur {

namespace {

constexpr int kMinLookahead = 4;
constexpr int kMaxLookahead = 512;

// The soft clipper is linear up to t = -1 dB below the ceiling and bends the last r = 1 - t
// asymptotically onto the ceiling with a tanh knee.
constexpr float kClipKnee = 0.8912509f;   // 10^(-1/20)
constexpr float kClipRange = 0.1087491f;  // 1 - kClipKnee
// Room for the rounding of the upsampler's float sums (about 33 · 2^-24 relative) in its gain bound,
// and for that of the division by the ceiling in the clipper.
constexpr float kRoundingMargin = 1.001f;

// The look-ahead stage aims this far above the ceiling; the clipper takes care of the rest.
constexpr float kLookaheadMarginDb = 1.0f;
// The program envelopes aim this far below the ceiling, so sustained hot material is levelled
// before it reaches the clipper's knee.
constexpr float kProgramMarginDb = 1.05f;

// Below this share of a limit's linear value, gainToDb stays clearly under the limit in dB.
constexpr float kClearlyBelow = 0.999f;

constexpr float kDbPerNeper = 8.6858896380650366f;  // 20 / ln 10

// The reduction (dB, never positive) that brings each of `count` levels down to `limitDb`, on the
// lanes of V; `level` and `out` hold count rounded up to V's width. Levels below `quiet`, the limit's
// linear value times kClearlyBelow, need none, and vectors of only such levels cost no logarithm.
template <class V>
void requiredDb(float limitDb, float quiet, const float* level, float* out, int count) {
    for (int i = 0; i < count; i += simd::kLanes<V>) {
        const V x = simd::load<V>(level + i);
        const auto loud = x >= quiet;
        bool any = false;
        for (int k = 0; k < simd::kLanes<V>; ++k) any |= loud[k] != 0;
        if (!any) {
            simd::store(out + i, V{});
            continue;
        }
        const V db = kDbPerNeper * simd::log(simd::max(simd::splatAs<V>(1e-9f), x + 1e-12f));
        simd::store(out + i, loud ? simd::min(V{}, limitDb - db) : V{});
    }
}

// The clipping residual of upsampled samples on the lanes of V: a sample under the knee leaves exactly
// zero.
template <class V>
inline void clipLanes(const float* up, float ceiling, float* residual) {
    const V u = simd::load<V>(up), v = u / ceiling;
    const V clipped = softClip(v, kClipKnee, kClipRange);
    simd::store(residual, simd::abs(v) <= kClipKnee ? V{} : ceiling * clipped - u);
}

double sinc(double x) {
    return std::fabs(x) < 1e-9 ? 1.0 : std::sin(kPi * x) / (kPi * x);
}

}  // namespace

float ZurCleanLimiter::timeCoef(double seconds, double sampleRate) {
    return static_cast<float>(onePoleCoefficient(seconds * sampleRate));
}

int ZurCleanLimiter::lookaheadAt(float rate, float lookaheadSeconds) {
    const double wanted = std::round(static_cast<double>(lookaheadSeconds) * rate);
    return wanted > kMinLookahead ? static_cast<int>(std::min<double>(wanted, kMaxLookahead)) : kMinLookahead;
}

void ZurCleanLimiter::prepare(float rate, float lookaheadSeconds, kernel::Path path) {
    path_ = path;
    sampleRate = rate;
    lookaheadSamples = lookaheadAt(rate, lookaheadSeconds);
    smoothA_ = lookaheadSamples / 2;
    smoothB_ = lookaheadSamples - lookaheadSamples / 2 + 1;
    delaySamples = lookaheadSamples + kLatencyBeyondLookahead;

    // Four-phase interpolator over an eight-sample history: phase p evaluates the signal at 3 + p/4,
    // with a cos²-windowed sinc normalised to unity gain; phase 0 returns history[3] itself.
    for (int p = 0; p < 4; ++p) {
        std::array<float, kPeakTaps> h{};
        double sum = 0.0;
        for (int j = 0; j < kPeakTaps; ++j) {
            const double x = (j - 3) - 0.25 * p;
            const double w = std::cos(kPi * x / 9.0);
            h[static_cast<size_t>(j)] = static_cast<float>(sinc(x) * w * w);
            sum += h[static_cast<size_t>(j)];
        }
        for (int j = 0; j < kPeakTaps; ++j)
            peakTaps_[static_cast<size_t>(j)][p] = static_cast<float>(h[static_cast<size_t>(j)] / sum);
    }
    for (int j = 0; j < kPeakTaps; ++j)
        for (int p = 0; p < 4; ++p)
            peakTapsStereo_[static_cast<size_t>(j)][p] = peakTapsStereo_[static_cast<size_t>(j)][p + 4] =
                peakTaps_[static_cast<size_t>(j)][p];

    releaseCoef = timeCoef(0.006, rate);
    slowAttackCoef = timeCoef(0.275, rate);
    slowReleaseCoef = timeCoef(0.4, rate);
    holdSamples_ = std::max(1, static_cast<int>(0.0005 * rate));
    peakDecay_ = static_cast<float>(onePoleDecay(0.015 * rate));
    fastUpCoef_ = fastDownCoef_ = timeCoef(0.03, rate);

    for (auto& os : oversampler_) os.design(kOversampling);
    setCeiling(ceilingDb_);
    // The audio rings run a whole block at a time, so they keep a block more than their length.
    for (auto& line : audioDelay_) {
        line.setLength(delaySamples);
        line.allocate(delaySamples + kMaxBlock);
    }
    scaleDelay_.setLength(delaySamples);
    scaleDelay_.allocate(delaySamples + kMaxBlock);
    for (auto& line : clipDelay_) {
        line.setLength(kOversamplerDelay);
        line.allocate(kOversamplerDelay + kMaxBlock);
    }
    smoothRingA_.setLength(smoothA_);
    smoothRingA_.allocate(smoothA_ + kMaxBlock);
    smoothRingB_.setLength(smoothB_);
    smoothRingB_.allocate(smoothB_ + kMaxBlock);

    // Between two ticks the deque holds at most L entries; one more while a tick appends.
    int capacity = 1;
    while (capacity < lookaheadSamples + 1) capacity <<= 1;
    window_.assign(static_cast<size_t>(capacity), WindowEntry{0, 0.0f});
    windowMask_ = capacity - 1;

    reset();
}

void ZurCleanLimiter::reset() {
    for (auto& h : history_) h.fill(0.0f);
    historyNewest_.fill(0);
    for (auto& line : audioDelay_) line.clear();
    scaleDelay_.clear(1.0f);
    windowHead_ = windowSize_ = 0;
    counter_ = 0;
    smoothRingA_.clear();
    smoothRingB_.clear();
    smoothSumA_ = smoothSumB_ = 0.0;
    peakHold_ = fastEnv_ = slowEnv_ = reductionDb_ = 0.0f;
    holdCounter_ = 0;
    smoothedGain_ = 1.0f;
    for (auto& os : oversampler_) os.clear();
    for (auto& line : clipDelay_) line.clear();
    quietRun_.fill(0);
}

inline const float* ZurCleanLimiter::pushHistory(int ch, float x) {
    auto& ring = history_[static_cast<size_t>(ch)];
    int& newest = historyNewest_[static_cast<size_t>(ch)];
    newest = (newest + 1) & (kPeakTaps - 1);
    ring[static_cast<size_t>(newest)] = ring[static_cast<size_t>(newest + kPeakTaps)] = x;
    return ring.data() + newest + 1;  // oldest first
}

inline float ZurCleanLimiter::truePeak(const float* frame, int channels) {
    simd::Float4 largest{};
    for (int c = 0; c < channels; ++c) {
        const float* h = pushHistory(c, frame[c]);
        // The four phases side by side, each summed in tap order.
        simd::Float4 v{};
#pragma GCC unroll 8
        for (int j = 0; j < kPeakTaps; ++j) v += peakTaps_[static_cast<size_t>(j)] * h[j];
        // The estimate goes second, so a NaN one is passed by and asks for nothing.
        largest = simd::max(simd::abs(v), largest);
    }
    return std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
}

// truePeak() of a stereo frame with both channels' four phases on the eight lanes of one vector: each
// lane sums its taps in the same order, so the estimate is the same to the bit.
inline float ZurCleanLimiter::truePeakStereo(float left, float right) {
    const float* a = pushHistory(0, left);
    const float* b = pushHistory(1, right);
    simd::Float8 v{};
#pragma GCC unroll 8
    for (int j = 0; j < kPeakTaps; ++j)
        v += peakTapsStereo_[static_cast<size_t>(j)] *
             simd::Float8{a[j], a[j], a[j], a[j], b[j], b[j], b[j], b[j]};
    const simd::Float8 m = simd::max(simd::abs(v), simd::Float8{});  // a NaN lane asks for nothing
    const float low = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
    const float high = std::max(std::max(m[4], m[5]), std::max(m[6], m[7]));
    return std::max(low, high);
}

// Pushes this tick's required gain and returns the smallest one of the last L ticks. Entries that
// can never be the minimum again (not smaller than the newcomer) leave from the back, entries older
// than the window from the front, so the front always holds the minimum.
inline float ZurCleanLimiter::windowMinimum(float req) {
    const auto at = [this](int k) -> WindowEntry& {
        return window_[static_cast<size_t>((windowHead_ + k) & windowMask_)];
    };
    while (windowSize_ > 0 && at(windowSize_ - 1).db >= req) --windowSize_;
    at(windowSize_++) = WindowEntry{counter_, req};
    while (at(0).index <= counter_ - lookaheadSamples) {
        windowHead_ = (windowHead_ + 1) & windowMask_;
        --windowSize_;
    }
    const float windowMin = at(0).db;
    ++counter_;
    return windowMin;
}

inline void ZurCleanLimiter::followProgram(float req2) {
    slowEnv_ += (req2 - slowEnv_) * (slowEnv_ <= req2 ? slowReleaseCoef : slowAttackCoef);
    fastEnv_ += (req2 - fastEnv_) * (fastEnv_ <= req2 ? fastUpCoef_ : fastDownCoef_);
}

// Instant attack to the window minimum, then a hold, then a release towards the slow envelope;
// never less reduction than either program envelope asks for.
inline void ZurCleanLimiter::updateReduction(float windowMin) {
    float candidate;
    if (reductionDb_ >= windowMin) {
        candidate = windowMin;
        holdCounter_ = holdSamples_;
    } else if (holdCounter_ > 0) {
        --holdCounter_;
        candidate = reductionDb_;
    } else {
        candidate = reductionDb_ + (std::min(slowEnv_, windowMin) - reductionDb_) * releaseCoef;
    }
    reductionDb_ = std::min({slowEnv_, fastEnv_, candidate});
}

// Runs y through the oversampled clipper and returns the decimated clipping residual. Samples below
// the knee contribute exactly nothing, so material under the knee passes bit for bit. While every
// input the upsampler reads is too small for any of its outputs to reach the knee, or its peak
// bound shows none of them does, the residual is known to be zero without computing them.
// `windowPeak` is the largest input magnitude the upsampler reads once y is in (windowPeaks()).
inline float ZurCleanLimiter::clipResidual(Oversampler& os, int& quietRun, float y, float windowPeak,
                                           float ceiling) {
    quietRun = std::fabs(y) <= clipQuiet_ ? std::min(quietRun + 1, Oversampler::kHistory) : 0;
    os.push(y);
    if (quietRun >= Oversampler::kHistory || os.peakBoundFor(windowPeak) <= clipSafe_) return os.downZeros();

    alignas(16) float up[kOversampling];
    if (path_ != kernel::Path::baseline)
        os.phasesSplit(up);
    else
        os.phases(up);
    alignas(16) float residual[kOversampling];
    clipLanes<simd::Float4>(up, ceiling, residual);  // the four phases on the lanes of one vector
    return os.down(residual);
}

// clipResidual() of a stereo frame. Where both channels need the clipper, both upsamplers run on the
// lanes of one vector and both residuals are decimated side by side; each channel's arithmetic is
// clipResidual()'s own, so the result is the same to the bit.
inline simd::Float2 ZurCleanLimiter::clipResidualStereo(const float* y, const float* windowPeak,
                                                        float ceiling) {
    Oversampler& a = oversampler_[0];
    Oversampler& b = oversampler_[1];
    bool loud[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        int& quietRun = quietRun_[static_cast<size_t>(c)];
        quietRun = std::fabs(y[c]) <= clipQuiet_ ? std::min(quietRun + 1, Oversampler::kHistory) : 0;
        oversampler_[static_cast<size_t>(c)].push(y[c]);
        loud[c] = quietRun < Oversampler::kHistory;
    }
    bool clips[kChannels];
    if (loud[0] && loud[1]) {
        const simd::Float2 bounds = Oversampler::peakBoundsOfPair(a, windowPeak[0], b, windowPeak[1]);
        clips[0] = bounds[0] > clipSafe_;
        clips[1] = bounds[1] > clipSafe_;
    } else {
        clips[0] = loud[0] && a.peakBoundFor(windowPeak[0]) > clipSafe_;
        clips[1] = loud[1] && b.peakBoundFor(windowPeak[1]) > clipSafe_;
    }
    if (!clips[0] && !clips[1]) return simd::Float2{a.downZeros(), b.downZeros()};

    alignas(32) float up[2 * kOversampling] = {};
    alignas(32) float residual[2 * kOversampling];
    const bool split = path_ != kernel::Path::baseline;  // the baseline keeps its sums' order
    if (clips[0] && clips[1]) {
        if (split)
            Oversampler::fourPhasesOfPairSplit(a, b, up, up + kOversampling);
        else
            Oversampler::fourPhasesOfPair(a, b, up, up + kOversampling);
        // Both channels on one vector where the path has eight lanes; the baseline takes four at a time.
        kernel::atLaneWidth(path_, [&](auto lanes) {
            using V = decltype(lanes);
            for (int at = 0; at < 2 * kOversampling; at += simd::kLanes<V>)
                clipLanes<V>(up + at, ceiling, residual + at);
        });
    } else {
        const int at = clips[0] ? 0 : kOversampling;
        Oversampler& os = clips[0] ? a : b;
        if (split)
            os.phasesSplit(up + at);
        else
            os.phases(up + at);
        clipLanes<simd::Float4>(up + at, ceiling, residual + at);
        std::fill_n(residual + (kOversampling - at), kOversampling, 0.0f);  // the other channel adds zeros
    }
    return Oversampler::downPair(a, residual, b, residual + kOversampling);
}

void ZurCleanLimiter::setCeiling(float ceilingDb) {
    ceilingDb_ = ceilingDb;
    ceiling_ = std::pow(10.0f, ceilingDb / 20.0f);
    clipSafe_ = kClipKnee * ceiling_ / kRoundingMargin;
    clipQuiet_ = kClipKnee * ceiling_ / (oversampler_[0].upGain() * kRoundingMargin);
    lookaheadQuiet_ = kClearlyBelow * std::pow(10.0f, (ceilingDb + kLookaheadMarginDb) / 20.0f);
    programQuiet_ = kClearlyBelow * std::pow(10.0f, (ceilingDb - kProgramMarginDb) / 20.0f);
}

void ZurCleanLimiter::tick(float* frame, int channels, float ceilingDb, float scale) {
    float* io[kChannels] = {frame, frame + 1};
    process(io, channels, 1, ceilingDb, scale);
}

void ZurCleanLimiter::process(float* const* io, int channels, int n, float ceilingDb, float scale) {
    const int c = std::clamp(channels, 0, kChannels);
    if (ceilingDb != ceilingDb_) setCeiling(ceilingDb);
    for (int at = 0; at < n; at += kMaxBlock) {
        const int m = std::min(kMaxBlock, n - at);
        float* part[kChannels] = {c > 0 ? io[0] + at : nullptr, c > 1 ? io[1] + at : nullptr};
        kernel::run(path_, [&] { render(part, c, m, scale); });
    }
}

// The gain path runs frame by frame over the block first; it reads the input only through the true
// peak, so each channel's audio path can then run its whole block on its own.
inline void ZurCleanLimiter::render(float* const* io, int channels, int n, float scale) {
    float gains[kMaxBlock];
    computeGains(io, channels, n, scale, gains);
    if (channels == kChannels) return limitStereo(io, n, gains);
    for (int ch = 0; ch < kChannels; ++ch) {
        if (ch < channels)
            limitChannel(ch, io[ch], n, gains);
        else
            skipChannel(ch, n);
    }
}

// The gain path in stages over the block, each a loop of its own so the processor overlaps what does
// not depend on the frame before: the true peaks and the held peak, the required reductions on lanes
// (a logarithm only for vectors with a loud frame), the reduction itself (the one chain that runs
// frame after frame), its two moving averages and their exponentials on lanes.
inline void ZurCleanLimiter::computeGains(float* const* io, int channels, int n, float scale, float* gains) {
    // The per-frame stages run on whole vectors: the arrays hold the block rounded up to eight.
    alignas(32) float tp[kMaxBlock], held[kMaxBlock], req[kMaxBlock], programReq[kMaxBlock];
    float reduction[kMaxBlock];
    for (int i = 0; i < n; ++i) {
        if (channels == kChannels) {
            tp[i] = truePeakStereo(io[0][i], io[1][i]);
        } else {
            const float frame[1] = {channels > 0 ? io[0][i] : 0.0f};
            tp[i] = truePeak(frame, channels);
        }
    }
    for (int i = 0; i < n; ++i) held[i] = peakHold_ = std::max(peakHold_ * peakDecay_, tp[i]);
    const int padded = (n + kLaneMultiple - 1) / kLaneMultiple * kLaneMultiple;
    for (int i = n; i < padded; ++i) tp[i] = held[i] = 0.0f;
    kernel::atLaneWidth(path_, [&](auto lanes) {
        using V = decltype(lanes);
        requiredDb<V>(ceilingDb_ + kLookaheadMarginDb, lookaheadQuiet_, tp, req, padded);
        requiredDb<V>(ceilingDb_ - kProgramMarginDb, programQuiet_, held, programReq, padded);
    });
    for (int i = 0; i < n; ++i) {
        const float windowMin = windowMinimum(req[i]);
        followProgram(programReq[i]);
        updateReduction(windowMin);
        reduction[i] = reductionDb_;
    }
    smoothGains(reduction, n, gains);

    float scales[kMaxBlock], delayedScales[kMaxBlock];
    std::fill_n(scales, n, scale);
    scaleDelay_.runBlock(scales, delayedScales, n);
    for (int i = 0; i < n; ++i) gains[i] *= delayedScales[i];
}

// Two moving averages (L/2 and L/2 + 1 long) make a triangular window about L ticks long: the
// instant attack becomes a smooth ramp that is complete by the time the peak leaves the delay.
inline void ZurCleanLimiter::smoothGains(const float* reduction, int n, float* gains) {
    // The running sum gains what enters and loses what the ring hands back from `length` ticks ago.
    auto average = [n](DelayLine& ring, double& sum, int length, const float* in, float* out) {
        float leaving[kMaxBlock];
        ring.runBlock(in, leaving, n);
        double running = sum;
        for (int i = 0; i < n; ++i) {
            running += in[i] - leaving[i];
            out[i] = static_cast<float>(running / length);
        }
        sum = running;
    };
    float a[kMaxBlock];
    alignas(32) float b[kMaxBlock];
    average(smoothRingA_, smoothSumA_, smoothA_, reduction, a);
    average(smoothRingB_, smoothSumB_, smoothB_, a, b);
    const int padded = (n + kLaneMultiple - 1) / kLaneMultiple * kLaneMultiple;
    for (int i = n; i < padded; ++i) b[i] = 0.0f;
    // exp of the gain in nepers costs half a pow of ten and differs from it only in the last bits.
    kernel::atLaneWidth(path_, [&](auto lanes) {
        using V = decltype(lanes);
        simd::mapLanes<V>(b, padded,
                          [](V db) { return db >= 0.0f ? V{} + 1.0f : simd::exp(db * kNepersPerDb); });
    });
    std::copy_n(b, n, gains);
    if (n > 0) smoothedGain_ = gains[n - 1];
}

inline void ZurCleanLimiter::limitChannel(int ch, float* io, int n, const float* gains) {
    auto& delay = audioDelay_[static_cast<size_t>(ch)];
    auto& aligned = clipDelay_[static_cast<size_t>(ch)];
    auto& os = oversampler_[static_cast<size_t>(ch)];
    int& quietRun = quietRun_[static_cast<size_t>(ch)];
    const float ceiling = ceiling_;
    float y[kMaxBlock], peaks[kMaxBlock], residual[kMaxBlock], dry[kMaxBlock];
    delay.runBlock(io, y, n);
    for (int i = 0; i < n; ++i) y[i] *= gains[i];
    os.windowPeaks(y, n, peaks);
    for (int i = 0; i < n; ++i) residual[i] = clipResidual(os, quietRun, y[i], peaks[i], ceiling);
    aligned.runBlock(y, dry, n);
    for (int i = 0; i < n; ++i) {
        float out = dry[i] + residual[i];
        if (std::fabs(out) > ceiling) out = std::copysign(ceiling, out);
        io[i] = out;
    }
}

// limitChannel() of both channels, their clippers frame by frame side by side.
inline void ZurCleanLimiter::limitStereo(float* const* io, int n, const float* gains) {
    const float ceiling = ceiling_;
    float y[kChannels][kMaxBlock], peaks[kChannels][kMaxBlock], residual[kChannels][kMaxBlock],
        dry[kMaxBlock];
    for (int ch = 0; ch < kChannels; ++ch) {
        audioDelay_[static_cast<size_t>(ch)].runBlock(io[ch], y[ch], n);
        for (int i = 0; i < n; ++i) y[ch][i] *= gains[i];
        oversampler_[static_cast<size_t>(ch)].windowPeaks(y[ch], n, peaks[ch]);
    }
    for (int i = 0; i < n; ++i) {
        const float frame[kChannels] = {y[0][i], y[1][i]}, framePeaks[kChannels] = {peaks[0][i], peaks[1][i]};
        const simd::Float2 r = clipResidualStereo(frame, framePeaks, ceiling);
        residual[0][i] = r[0];
        residual[1][i] = r[1];
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        clipDelay_[static_cast<size_t>(ch)].runBlock(y[ch], dry, n);
        for (int i = 0; i < n; ++i) {
            float out = dry[i] + residual[ch][i];
            if (std::fabs(out) > ceiling) out = std::copysign(ceiling, out);
            io[ch][i] = out;
        }
    }
}

// A channel not given this block keeps its lines' contents but moves on in time with the others.
inline void ZurCleanLimiter::skipChannel(int ch, int n) {
    for (int i = 0; i < n; ++i) {
        audioDelay_[static_cast<size_t>(ch)].skip();
        clipDelay_[static_cast<size_t>(ch)].skip();
    }
}

}  // namespace zur

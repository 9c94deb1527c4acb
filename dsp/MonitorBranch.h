#pragma once

#include "dsp/Block.h"
#include "dsp/VostralParams.h"

namespace zur {

// The monitor-only returns: the finished record signal feeds a plate reverb and a ping-pong delay,
// whose outputs, each with its own fading level, are summed into wet(). The chain adds wet() to its
// output only while rendering live with MONITOR on; the record signal itself is never changed here.
class MonitorBranch {
public:
    void prepare(float sampleRate);
    void reset();

    void process(const Block& work, int channels, int n, const VostralParams& params, bool active);

    const Block& wet() const { return wet_; }

private:
    Block wet_{};
};

}  // namespace zur

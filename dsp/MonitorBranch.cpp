/*
 * Fills wet_ with silence over the channels and frames asked for; reset() clears the whole block.
 */
#include "dsp/MonitorBranch.h"

namespace zur {

void MonitorBranch::prepare(float) {}

void MonitorBranch::reset() { wet_ = Block{}; }

void MonitorBranch::process(const Block&, int channels, int n, const VostralParams&, bool) {
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i) wet_[c][i] = 0.0f;
}

}  // namespace zur

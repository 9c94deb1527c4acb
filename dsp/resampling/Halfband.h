#pragma once

// The twice-oversampling pair that every nonlinear stage runs through.
#include "dsp/resampling/HalfbandDecimator.h"
#include "dsp/resampling/HalfbandInterpolator.h"

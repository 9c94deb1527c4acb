#pragma once

// The twice-oversampling pair that every nonlinear stage runs through.
#include "dsp/HalfbandDecimator.h"
#include "dsp/HalfbandInterpolator.h"

#pragma once

#include <cairo.h>

namespace zur::draw {

// Blurs an A8 image surface in place with three box passes each way, which together come within a few
// per cent of a Gaussian of standard deviation `sigma` pixels.
void blurAlpha(cairo_surface_t* a8, double sigma);

}  // namespace zur::draw

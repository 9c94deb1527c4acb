// A bitmap on a Cairo image surface (premultiplied ARGB32).
#pragma once

#include <cairo.h>

#include "platform/draw/Canvas.h"

namespace zur::draw {

class CairoBitmap final : public Bitmap {
  public:
    // Takes over one reference to `surface`.
    explicit CairoBitmap(cairo_surface_t* surface);
    ~CairoBitmap() override;
    CairoBitmap(const CairoBitmap&) = delete;
    CairoBitmap& operator=(const CairoBitmap&) = delete;

    int pixelWidth() const override;
    int pixelHeight() const override;
    std::unique_ptr<Canvas> canvas() override;
    uint32_t pixel(int x, int y) const override;
    bool writePng(const std::string& path) const override;

    cairo_surface_t* surface() const { return surface_; }

  private:
    cairo_surface_t* surface_;
};

}  // namespace zur::draw

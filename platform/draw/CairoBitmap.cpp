/*
 * Holds pixels in a Cairo image surface and offers them for drawing, for reading single pixels and
 * for saving as PNG. The bitmap owns one surface reference; a canvas made from it holds its own
 * Cairo context. Saving goes through a temporary file that is renamed over the target only after
 * every step has succeeded, so a failed save leaves an earlier file at the path as it was.
 */
#include "platform/draw/CairoBitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/draw/CairoCanvas.h"

namespace zur::draw {

namespace {

// Cairo hands over the PNG in chunks, and write may accept only part of one, so the loop continues
// from the first unwritten byte.
cairo_status_t writeAll(void* closure, const unsigned char* data, unsigned int length) {
    const int fd = *static_cast<int*>(closure);
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        // A signal that interrupts the call before anything was written is no failure; the same
        // bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
        data += n;
        length -= unsigned(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

// A private temporary file beside `path`, so the final rename stays on one file system.
int createTemporary(const std::string& path, std::string& temporary) {
    const size_t slash = path.find_last_of('/');
    // "out/a.png" gives the pattern "out/.a.png.XXXXXX"; a bare "a.png" uses ".", and a slash at
    // position 0 keeps "/" as the folder.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder + "/." + file + ".XXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) temporary = name.data();
    return fd;
}

// mkstemp makes the file private; the finished picture gets the permissions any new file would get.
void applyUmask(int fd) {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives mode
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
}

}  // namespace

std::shared_ptr<Bitmap> Bitmap::create(int pixelWidth, int pixelHeight) {
    if (pixelWidth <= 0 || pixelHeight <= 0) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
    // Cairo reports failure through the status of the returned surface, not a null pointer, and
    // that error object may be destroyed like any other.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::make_shared<CairoBitmap>(surface);
}

CairoBitmap::CairoBitmap(cairo_surface_t* surface) : surface_(surface) {}

CairoBitmap::~CairoBitmap() {
    cairo_surface_destroy(surface_);
}

int CairoBitmap::pixelWidth() const {
    return cairo_image_surface_get_width(surface_);
}

int CairoBitmap::pixelHeight() const {
    return cairo_image_surface_get_height(surface_);
}

std::unique_ptr<Canvas> CairoBitmap::canvas() {
    cairo_t* cr = cairo_create(surface_);
    auto canvas = std::make_unique<CairoCanvas>(cr);
    // The canvas has taken its own reference, so the one from cairo_create is released here.
    cairo_destroy(cr);
    return canvas;
}

uint32_t CairoBitmap::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return 0;
    cairo_surface_flush(surface_);
    const unsigned char* row =
        cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    // Each ARGB32 pixel is a native-endian 32-bit value, so shifts find the channels on any byte
    // order.
    const uint32_t premultiplied = reinterpret_cast<const uint32_t*>(row)[x];
    const uint32_t a = premultiplied >> 24;
    if (a == 0) return 0;
    auto channel = [&](int shift) {
        const uint32_t c = (premultiplied >> shift) & 255;
        // Undoes the premultiplication with rounding: a stored 64 at alpha 128 becomes (16320 +
        // 64) / 128 = 128. The cap keeps a channel larger than its alpha from spilling into its
        // neighbour.
        return std::min<uint32_t>(255, (c * 255 + a / 2) / a);
    };
    return a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

bool CairoBitmap::writePng(const std::string& path) const {
    std::string temporary;
    int fd = createTemporary(path, temporary);
    if (fd < 0) return false;
    applyUmask(fd);
    cairo_surface_flush(surface_);
    bool ok = cairo_surface_write_to_png_stream(surface_, writeAll, &fd) == CAIRO_STATUS_SUCCESS;
    // close stands first so that the descriptor is released even after a failed write, and its own
    // error also prevents the rename.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace zur::draw

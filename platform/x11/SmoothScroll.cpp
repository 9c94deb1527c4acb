/*
 * Turns the absolute positions of XInput2 scroll valuators into wheel notches. The constructor
 * negotiates the extension and, once that succeeds, has refresh read the axes; on failure opcode_
 * stays negative, and selection and refreshing return at once. The stored positions are the shared
 * state: refresh sets them and notches measures each event against them, so a stale position would
 * come out as one large jump.
 */
#include "platform/x11/SmoothScroll.h"

#include <X11/extensions/XInput2.h>

#include <cmath>

namespace zur::x11 {

namespace {
constexpr int kMajor = 2;
constexpr int kMinorWithScrolling = 1;
}  // namespace

SmoothScroll::SmoothScroll(Display* display) : display_(display) {
    int event = 0, error = 0, opcode = 0;
    if (!XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) return;
    int major = kMajor, minor = kMinorWithScrolling;
    if (XIQueryVersion(display_, &major, &minor) != Success) return;
    if (major < kMajor || (major == kMajor && minor < kMinorWithScrolling)) return;
    // Set after both version checks and before refresh, which returns early while the opcode is
    // negative.
    opcode_ = opcode;
    refresh();
}

void SmoothScroll::selectPointerEvents(Window window) const {
    if (!available()) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    for (int type : {XI_ButtonPress, XI_ButtonRelease, XI_Motion, XI_Enter}) XISetMask(bits, type);
    XISelectEvents(display_, window, &mask, 1);
    unsigned char changeBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(changeBits, XI_DeviceChanged);
    XIEventMask changes{XIAllDevices, sizeof changeBits, changeBits};
    XISelectEvents(display_, window, &changes, 1);
}

void SmoothScroll::refresh() {
    if (!available()) return;
    axes_.clear();
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    for (int d = 0; d < count; ++d) {
        const XIDeviceInfo& device = devices[d];
        std::map<int, double> positions;
        // Valuator values come first because a scroll class carries only its valuator's number,
        // and it may precede that valuator in the list.
        for (int c = 0; c < device.num_classes; ++c)
            if (device.classes[c]->type == XIValuatorClass) {
                const auto* v = reinterpret_cast<const XIValuatorClassInfo*>(device.classes[c]);
                positions[v->number] = v->value;
            }
        for (int c = 0; c < device.num_classes; ++c) {
            if (device.classes[c]->type != XIScrollClass) continue;
            const auto* s = reinterpret_cast<const XIScrollClassInfo*>(device.classes[c]);
            // notches divides by the increment, so an axis with none is left out.
            if (s->scroll_type != XIScrollTypeVertical || s->increment == 0) continue;
            axes_[{device.deviceid, s->number}] = {s->increment, positions[s->number]};
        }
    }
    XIFreeDeviceInfo(devices);
}

std::optional<double> SmoothScroll::notches(int sourceDevice, const double* values, const unsigned char* mask,
                                            int maskLength) {
    std::optional<double> moved;
    const double* value = values;
    for (int bit = 0; bit < maskLength * 8; ++bit) {
        if (!XIMaskIsSet(mask, bit)) continue;
        // Values are packed, one per set bit: with bits 0 and 3 set, the second value belongs to
        // valuator 3. The pointer must therefore advance for valuators that are no scroll axis
        // too.
        const double now = *value++;
        const auto axis = axes_.find({sourceDevice, bit});
        if (axis == axes_.end()) continue;
        // With an increment of 15, going from 100 to 130 gives -2: two notches down.
        const double delta = now - axis->second.position;
        axis->second.position = now;
        // A valuator growing scrolls down, towards the user.
        moved = moved.value_or(0) - delta / axis->second.increment;
    }
    return moved;
}

}  // namespace zur::x11

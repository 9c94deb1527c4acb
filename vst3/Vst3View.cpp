/*
 * Presents one editor panel to a VST3 host through hand-built interface tables. The host holds
 * pointers to small table-and-owner pairs inside the view, and the static functions turn such a
 * pointer back into the view before working on the panel. The three interfaces share one reference
 * count, and the view is deleted when a release brings it to zero. Polling needs both an open
 * panel and a run loop obtained from the host's frame, so attaching and setting the frame may come
 * in either order: each tries to start the timer, and the one that completes the pair succeeds.
 */
#include "vst3/Vst3View.h"

#include <algorithm>
#include <cstring>

#include "vst3/VostralVst3.h"

namespace zur::vst3 {

namespace {

// An interface of the host's object, with the reference it hands out; null if it has none.
void* hostInterface(void* object, const v3_tuid iid) {
    void* found = nullptr;
    // A host object is a pointer to a pointer to its function table, so one dereference reaches
    // query_interface, while the call itself still takes the undereferenced object.
    auto* unknown = *static_cast<v3_funknown**>(object);
    if (unknown->query_interface(object, iid, &found) != V3_OK) return nullptr;
    return found;
}

bool isX11(const char* type) {
    return type != nullptr && std::strcmp(type, V3_VIEW_PLATFORM_TYPE_X11) == 0;
}

}  // namespace

// The order of entries must match the slots of the travesty structs, since the host calls by
// position. onKey appears twice because it serves both key down and key up.
const v3_plugin_view_cpp Vst3View::kView{
    {&queryInterface, &addRef, &release},
    {&platformTypeSupported, &attached, &removed, &onWheel, &onKey, &onKey, &getSize, &onSize, &onFocus,
     &setFrame, &canResize, &checkSizeConstraint}};
const v3_plugin_view_content_scale_cpp Vst3View::kScale{{&queryInterface, &addRef, &release},
                                                        {&setContentScale}};
const v3_timer_handler_cpp Vst3View::kTimer{{&queryInterface, &addRef, &release}, {&onTimer}};

Vst3View::Vst3View(VostralVst3& owner) : owner_(owner), panel_(owner.instance()) {
    owner_.ref();
}

// The window holds the controller, which calls the unit: it goes before the instance may.
Vst3View::~Vst3View() {
    // The timer must be unregistered while loop_ is still held, so detaching comes before
    // releasing the frame. The owner's reference goes last because panel_ was built on its
    // instance.
    detach();
    releaseFrame();
    owner_.viewClosed(this);
    owner_.unref();
}

Vst3View& Vst3View::of(void* self) {
    // The cast works because the host's pointer is the address of a Face, whichever of the three
    // it is.
    return *static_cast<Face*>(self)->owner;
}

v3_plugin_view** Vst3View::plugView() {
    // The count starts at zero, so this first reference belongs to whoever receives the pointer.
    refs_.fetch_add(1);
    return reinterpret_cast<v3_plugin_view**>(&view_);
}

void Vst3View::detach() {
    stopTimer();
    panel_.close();
}

v3_result Vst3View::queryInterface(void* self, const v3_tuid iid, void** out) {
    if (out == nullptr) return V3_INVALID_ARG;
    Vst3View& view = of(self);
    *out = nullptr;
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_view_iid))
        *out = &view.view_;
    else if (v3_tuid_match(iid, v3_plugin_view_content_scale_iid))
        *out = &view.scale_;
    else if (v3_tuid_match(iid, v3_timer_handler_iid))
        *out = &view.timer_;
    if (*out == nullptr) return V3_NO_INTERFACE;
    // Counted only on a match, so a refused query leaves nothing to release.
    view.refs_.fetch_add(1);
    return V3_OK;
}

uint32_t Vst3View::addRef(void* self) {
    return of(self).refs_.fetch_add(1) + 1;
}

uint32_t Vst3View::release(void* self) {
    Vst3View& view = of(self);
    // fetch_sub returns the value before the subtraction: a count of 1 gives 0 left, and the view
    // is deleted. The result is kept in a local because the view can't be read after that.
    const uint32_t left = view.refs_.fetch_sub(1) - 1;
    if (left == 0) delete &view;
    return left;
}

v3_result Vst3View::platformTypeSupported(void*, const char* type) {
    return isX11(type) ? V3_OK : V3_FALSE;
}

v3_result Vst3View::attached(void* self, void* parent, const char* type) {
    Vst3View& view = of(self);
    if (!isX11(type) || parent == nullptr) return V3_FALSE;
    const auto window = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent));
    if (!view.panel_.open(window, [&view](int width, int height) { view.askFrameForSize(width, height); }))
        return V3_FALSE;
    view.startTimer();
    return V3_OK;
}

v3_result Vst3View::removed(void* self) {
    of(self).detach();
    return V3_OK;
}

// The panel takes its keys and wheel from its own window.
v3_result Vst3View::onWheel(void*, float) {
    return V3_FALSE;
}

v3_result Vst3View::onKey(void*, int16_t, int16_t, int16_t) {
    return V3_FALSE;
}

v3_result Vst3View::getSize(void* self, v3_view_rect* rect) {
    uint32_t width = 0, height = 0;
    if (rect == nullptr || !of(self).panel_.size(width, height)) return V3_FALSE;
    *rect = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    return V3_OK;
}

// The window follows its parent's size by itself once the host has resized it.
v3_result Vst3View::onSize(void*, v3_view_rect* rect) {
    return rect != nullptr ? V3_OK : V3_INVALID_ARG;
}

v3_result Vst3View::onFocus(void*, v3_bool) {
    return V3_OK;
}

// The frame is where the grip's sizes go and where the run loop for the poll comes from.
v3_result Vst3View::setFrame(void* self, v3_plugin_frame** frame) {
    Vst3View& view = of(self);
    // Setting the same frame again leaves its references and the running timer untouched.
    if (frame == view.frame_) return V3_OK;
    const bool polling = view.timerRunning_;
    // The timer is registered with the old loop, so it must stop before that loop is released.
    view.stopTimer();
    view.releaseFrame();
    if (frame == nullptr) return V3_OK;
    v3_cpp_obj_ref(frame);
    view.frame_ = frame;
    view.loop_ = static_cast<v3_run_loop**>(hostInterface(frame, v3_run_loop_iid));
    if (polling || view.panel_.isOpen()) view.startTimer();
    return V3_OK;
}

v3_result Vst3View::canResize(void*) {
    return V3_TRUE;
}

v3_result Vst3View::checkSizeConstraint(void* self, v3_view_rect* rect) {
    if (rect == nullptr) return V3_INVALID_ARG;
    // An empty or inverted rectangle counts as 1 pixel, which keeps the unsigned conversion from
    // wrapping. The top left corner stays put: with left 100 and an adjusted width of 380, right
    // becomes 480.
    auto width = static_cast<uint32_t>(std::max(rect->right - rect->left, 1));
    auto height = static_cast<uint32_t>(std::max(rect->bottom - rect->top, 1));
    of(self).panel_.adjust(width, height);
    rect->right = rect->left + static_cast<int32_t>(width);
    rect->bottom = rect->top + static_cast<int32_t>(height);
    return V3_OK;
}

v3_result Vst3View::setContentScale(void* self, float factor) {
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!(factor > 0)) return V3_INVALID_ARG;
    of(self).panel_.setScale(factor);
    return V3_OK;
}

void Vst3View::onTimer(void* self) {
    of(self).panel_.idle();
}

void Vst3View::askFrameForSize(int width, int height) {
    if (frame_ == nullptr) return;
    v3_view_rect rect{0, 0, width, height};
    v3_cpp_obj(frame_)->resize_view(frame_, reinterpret_cast<v3_plugin_view**>(&view_), &rect);
}

void Vst3View::startTimer() {
    // Repeated calls register only one timer. If the host refuses, the flag stays false and a
    // later call can try again.
    if (timerRunning_ || loop_ == nullptr || !panel_.isOpen()) return;
    auto** handler = reinterpret_cast<v3_timer_handler**>(&timer_);
    timerRunning_ =
        v3_cpp_obj(loop_)->register_timer(loop_, handler, formats::EmbeddedEditor::kPollPeriodMs) == V3_OK;
}

void Vst3View::stopTimer() {
    if (!timerRunning_) return;
    timerRunning_ = false;
    v3_cpp_obj(loop_)->unregister_timer(loop_, reinterpret_cast<v3_timer_handler**>(&timer_));
}

void Vst3View::releaseFrame() {
    if (loop_ != nullptr) v3_cpp_obj_unref(loop_);
    if (frame_ != nullptr) v3_cpp_obj_unref(frame_);
    loop_ = nullptr;
    frame_ = nullptr;
}

}  // namespace zur::vst3

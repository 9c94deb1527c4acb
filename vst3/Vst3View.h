#pragma once

#include <travesty/view.h>

#include <atomic>
#include <cstdint>

#include "formats/EmbeddedEditor.h"

namespace zur::vst3 {

class VostralVst3;

// The editor of one VST3 instance: the embedded panel in the host's X11 window, polled at 30 Hz on the
// host's run loop (found through the frame the host sets), sized from the host's content scale, keeping
// the panel's proportions when the host resizes it, and asking the frame to resize when the grip changes
// the scale. It holds a reference on its instance, so the panel's unit outlives it. Main thread; the
// reference count may move on any thread.
class Vst3View {
  public:
    explicit Vst3View(VostralVst3& owner);
    ~Vst3View();
    Vst3View(const Vst3View&) = delete;
    Vst3View& operator=(const Vst3View&) = delete;

    // The view the host is given, with the reference it owns.
    v3_plugin_view** plugView();
    // The instance is going away from the host: the window and the timer go now.
    void detach();

  private:
    struct Face {
        const void* table;
        Vst3View* owner;
    };
    static Vst3View& of(void* self);

    // FUnknown, shared by every face. Any thread.
    static v3_result queryInterface(void* self, const v3_tuid iid, void** out);
    static uint32_t addRef(void* self);
    static uint32_t release(void* self);
    // IPlugView. Main thread.
    static v3_result platformTypeSupported(void* self, const char* type);
    static v3_result attached(void* self, void* parent, const char* type);
    static v3_result removed(void* self);
    static v3_result onWheel(void* self, float distance);
    static v3_result onKey(void* self, int16_t character, int16_t code, int16_t modifiers);
    static v3_result getSize(void* self, v3_view_rect* rect);
    static v3_result onSize(void* self, v3_view_rect* rect);
    static v3_result onFocus(void* self, v3_bool on);
    static v3_result setFrame(void* self, v3_plugin_frame** frame);
    static v3_result canResize(void* self);
    static v3_result checkSizeConstraint(void* self, v3_view_rect* rect);
    // IPlugViewContentScaleSupport. Main thread.
    static v3_result setContentScale(void* self, float factor);
    // ITimerHandler, from the host's run loop. Main thread.
    static void onTimer(void* self);

    static const v3_plugin_view_cpp kView;
    static const v3_plugin_view_content_scale_cpp kScale;
    static const v3_timer_handler_cpp kTimer;

    void askFrameForSize(int width, int height);
    void startTimer();
    void stopTimer();
    void releaseFrame();

    Face view_{&kView, this};
    Face scale_{&kScale, this};
    Face timer_{&kTimer, this};
    std::atomic<uint32_t> refs_{0};
    VostralVst3& owner_;
    formats::EmbeddedEditor panel_;
    v3_plugin_frame** frame_ = nullptr;
    v3_run_loop** loop_ = nullptr;
    bool timerRunning_ = false;
};

}  // namespace zur::vst3

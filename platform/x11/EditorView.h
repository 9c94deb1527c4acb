// How a host opens a component's editor on X11. The component's view property names its bundle and a
// view factory; the factory is a function exported with C linkage under that name from the component's
// executable or a library beside it in Contents/MacOS, with the signature below. A host finds it without
// knowing the component, and drives the view only through this interface.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/au/AudioComponent.h"
#include "platform/x11/ViewStats.h"

namespace zur::x11 {

struct ViewRequest {
    unsigned long parent = 0;  // X window to embed into; 0 for a top-level window
    double backingScale = 0;   // 0: from the screen
    const char* title = nullptr;
};

// One editor window for one instance. Everything on the thread that opened it.
class EditorView {
  public:
    virtual ~EditorView() = default;
    virtual unsigned long windowId() const = 0;
    virtual int connectionFd() const = 0;
    virtual bool idle() = 0;
    virtual void run(const std::function<bool()>& keepGoing) = 0;
    virtual ViewStats stats() const = 0;
};

// Returns a view the caller deletes, or null with one sentence in `error` (when not null).
using ViewFactoryFunction = EditorView* (*)(AudioComponentInstance unit, const ViewRequest* request,
                                            char* error, size_t errorSize);

}  // namespace zur::x11

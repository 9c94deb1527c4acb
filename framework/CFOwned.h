#pragma once

#include <new>

#include "platform/cf/CoreFoundation.h"

namespace zur {

// One reference to a Core Foundation object, released when the holder goes away: a value built in
// several steps is not leaked when a later step runs out of memory. A null reference (a create call
// that failed) counts as running out of memory.
template <class Ref>
class CFOwned {
  public:
    explicit CFOwned(Ref ref) : ref_(ref) {
        if (!ref_) throw std::bad_alloc();
    }
    ~CFOwned() {
        if (ref_) CFRelease(ref_);
    }
    CFOwned(const CFOwned&) = delete;
    CFOwned& operator=(const CFOwned&) = delete;

    Ref get() const { return ref_; }
    // Hands the reference to the caller.
    Ref release() {
        Ref r = ref_;
        ref_ = nullptr;
        return r;
    }

  private:
    Ref ref_;
};

}  // namespace zur

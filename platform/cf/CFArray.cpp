/*
 * Implements the CFArray calls as an ordered vector of opaque pointers. Each call on an existing
 * array first turns its reference into an Array through array or mutableArray, which check type
 * and mutability, then checks the index if it takes one, and works on the vector. The array owns
 * one retain for each stored value, taken through its callbacks when the value enters and given
 * back when it leaves or the array is destroyed. No lock is taken, so threads that share an array
 * being changed must coordinate themselves.
 */
#include <memory>
#include <vector>

#include "platform/cf/CFRuntime.h"

namespace zur::cf {
namespace {

class Array final : public Object {
  public:
    // The callbacks are copied, so the caller's struct need not outlive the call. With a null
    // struct every callback is null: values are stored as bare pointers, never retained, and
    // compared by address.
    Array(const CFArrayCallBacks* cb, bool isMutable)
        : Object(kArrayTypeID, false), callBacks(cb ? *cb : CFArrayCallBacks{}), mutable_(isMutable) {}

    ~Array() override {
        for (const void* v : values) release(v);
    }

    // The cast is unchecked, so the caller must already know that the other object is an array.
    // Order counts, and elements are compared with this array's equal callback, not the other's.
    bool equals(const Object& other) const override {
        const auto& o = static_cast<const Array&>(other);
        if (values.size() != o.values.size()) return false;
        for (size_t i = 0; i < values.size(); ++i)
            if (!same(values[i], o.values[i])) return false;
        return true;
    }

    // The count alone is enough for equal arrays to hash alike, and the callbacks offer no way to
    // hash an element. Arrays of the same length all collide, and the hash of a mutable array
    // changes as it grows.
    CFHashCode hash() const override { return values.size(); }

    // Callers must store the returned pointer rather than the one passed in, since a retain
    // callback may hand back a different one.
    const void* retain(const void* v) const { return callBacks.retain ? callBacks.retain(nullptr, v) : v; }
    void release(const void* v) const {
        if (callBacks.release) callBacks.release(nullptr, v);
    }
    bool same(const void* a, const void* b) const {
        return a == b || (callBacks.equal && callBacks.equal(a, b));
    }

    const CFArrayCallBacks callBacks;
    const bool mutable_;
    std::vector<const void*> values;
};

Array& array(CFTypeRef ref, const char* caller) {
    return checked<Array>(ref, kArrayTypeID, caller);
}

Array& mutableArray(CFTypeRef ref, const char* caller) {
    Array& a = array(ref, caller);
    if (!a.mutable_) fail(caller, "immutable array");
    return a;
}

// extra is 0 when the index must name an existing value and 1 when the end is allowed too. With
// three values that accepts 0 to 2, or 0 to 3.
void checkIndex(const Array& a, CFIndex index, size_t extra, const char* caller) {
    if (index < 0 || size_t(index) >= a.values.size() + extra) fail(caller, "index out of range");
}

}  // namespace
}  // namespace zur::cf

using namespace zur::cf;

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retainObject, releaseObject, nullptr, CFEqual};

CFTypeID CFArrayGetTypeID(void) {
    return kArrayTypeID;
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks) {
    if (numValues < 0 || (values == nullptr && numValues > 0)) fail("CFArrayCreate", "bad value range");
    // Until handOut the unique_ptr owns the array, so a failed reserve frees it.
    std::unique_ptr<Array> a(new Array(callBacks, false));
    a->values.reserve(size_t(numValues));  // the only step that can run out of memory
    for (CFIndex i = 0; i < numValues; ++i) a->values.push_back(a->retain(values[i]));
    return handOut<CFArrayRef>(a.release());
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* callBacks) {
    std::unique_ptr<Array> a(new Array(callBacks, true));
    // A hint for the first allocation, not a limit; zero or a negative capacity reserves nothing.
    if (capacity > 0) a->values.reserve(size_t(capacity));
    return handOut<CFMutableArrayRef>(a.release());
}

CFIndex CFArrayGetCount(CFArrayRef a) {
    return CFIndex(array(a, "CFArrayGetCount").values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef a, CFIndex index) {
    const Array& arr = array(a, "CFArrayGetValueAtIndex");
    checkIndex(arr, index, 0, "CFArrayGetValueAtIndex");
    // Returned without a retain. A caller that keeps the value beyond its removal or the array's
    // life must retain it.
    return arr.values[size_t(index)];
}

void CFArrayAppendValue(CFMutableArrayRef a, const void* value) {
    Array& arr = mutableArray(a, "CFArrayAppendValue");
    arr.values.reserve(arr.values.size() + 1);  // room first, so running out of memory retains nothing
    arr.values.push_back(arr.retain(value));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef a, CFIndex index, const void* value) {
    Array& arr = mutableArray(a, "CFArrayInsertValueAtIndex");
    checkIndex(arr, index, 1, "CFArrayInsertValueAtIndex");
    arr.values.reserve(arr.values.size() + 1);
    arr.values.insert(arr.values.begin() + index, arr.retain(value));
}

void CFArraySetValueAtIndex(CFMutableArrayRef a, CFIndex index, const void* value) {
    Array& arr = mutableArray(a, "CFArraySetValueAtIndex");
    checkIndex(arr, index, 1, "CFArraySetValueAtIndex");
    arr.values.reserve(arr.values.size() + 1);
    const void* retained = arr.retain(value);  // before the release, in case both are the same object
    // Setting at the index equal to the count appends, so there is no old value to release.
    if (size_t(index) == arr.values.size()) {
        arr.values.push_back(retained);
        return;
    }
    arr.release(arr.values[size_t(index)]);
    arr.values[size_t(index)] = retained;
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef a, CFIndex index) {
    Array& arr = mutableArray(a, "CFArrayRemoveValueAtIndex");
    checkIndex(arr, index, 0, "CFArrayRemoveValueAtIndex");
    const void* removed = arr.values[size_t(index)];
    arr.values.erase(arr.values.begin() + index);
    // Released after the erase, because a release can run a destructor, and code that looks at the
    // array from there must not find the dead pointer.
    arr.release(removed);
}

void CFArrayRemoveAllValues(CFMutableArrayRef a) {
    Array& arr = mutableArray(a, "CFArrayRemoveAllValues");
    std::vector<const void*> removed;
    // The array is already empty when the first release runs, for the same reason as in removing a
    // single value.
    removed.swap(arr.values);
    for (const void* v : removed) arr.release(v);
}
